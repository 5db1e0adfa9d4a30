// General utilities shared by the whole library.
#pragma once

#include <cstdint>
#include <exception>
#include <functional>
#include <initializer_list>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <unordered_map>
#include <utility>
#include <variant>
#include <vector>

#include "utils/channels.h"
#include "utils/exn.h"
#include "utils/hashtbl.h"
#include "utils/misc_color.h"
#include "utils/misc_fatal.h"
#include "utils/misc_prefix_map.h"
#include "utils/misc_print.h"
#include "utils/printf.h"
#include "utils/result.h"

namespace tavik {
class in_channel;
}

namespace tavik::Misc {

// ---- Exception-safe helpers ----

struct cleanup {
  std::function<void()> always;         // runs whether work returns or raises
  std::function<void()> exceptionally;  // runs once, after `always`, when anything escapes
};

namespace detail {
void finally_after_success(const cleanup& c);
[[noreturn]] void finally_after_failure(const cleanup& c, std::exception_ptr e);
}  // namespace detail

// Runs work and returns its result, with the clean-up actions of `c`. An exception of work or
// of `always` escapes unchanged (the later one wins); `exceptionally` runs exactly once whenever
// one does, after `always`.
template <class Work>
std::invoke_result_t<Work> try_finally(const cleanup& c, Work&& work) {
  using R = std::invoke_result_t<Work>;
  if constexpr (std::is_void_v<R>) {
    try {
      work();
    } catch (...) {
      detail::finally_after_failure(c, std::current_exception());
    }
    detail::finally_after_success(c);
  } else {
    std::optional<R> result;
    try {
      result.emplace(work());
    } catch (...) {
      detail::finally_after_failure(c, std::current_exception());
    }
    detail::finally_after_success(c);
    return std::move(*result);
  }
}

// Inside a handler of `e`: runs clean-up, then raises the same exception object again, so it
// keeps its origin. An exception of the clean-up escapes instead.
[[noreturn]] void reraise_preserving_backtrace(std::exception_ptr e,
                                               const std::function<void()>& clean_up);

// A mutable cell and the value it holds for the duration of `with_temporary_refs`. Cells of
// different types may stand in one list.
class ref_setting {
 public:
  template <class T>
  ref_setting(T& cell, std::type_identity_t<T> value)
      : impl_(std::make_unique<impl<T>>(cell, std::move(value))) {}

  void save() const { impl_->save(); }
  void set() const { impl_->set(); }
  void restore() const { impl_->restore(); }

 private:
  struct base {
    virtual ~base() = default;
    virtual void save() = 0;
    virtual void set() = 0;
    virtual void restore() = 0;
  };
  template <class T>
  struct impl final : base {
    impl(T& c, T v) : cell(c), value(std::move(v)) {}
    void save() override { saved.emplace(cell); }
    void set() override { cell = value; }
    void restore() override { cell = std::move(*saved); }
    T& cell;
    T value;
    std::optional<T> saved;
  };
  std::unique_ptr<base> impl_;
};

// Records every cell's content (all before any change), stores the given values in list order,
// runs work, and puts the recorded contents back in list order whether work returns or raises.
template <class Work>
std::invoke_result_t<Work> with_temporary_refs(std::initializer_list<ref_setting> settings,
                                               Work&& work) {
  for (const ref_setting& s : settings) s.save();
  for (const ref_setting& s : settings) s.set();
  return try_finally({.always = [&] {
                       for (const ref_setting& s : settings) s.restore();
                     }},
                     std::forward<Work>(work));
}

// ---- Lists, arrays, options, tuples and references ----

// Lists are vectors here; the helpers keep the language's order of calls, which callers with
// side-effecting functions observe.

// f applied to every element of l, followed by tail; f runs from the last element to the first.
template <class T, class F, class R = std::invoke_result_t<F&, const T&>>
std::vector<R> map_end(F&& f, const std::vector<T>& l, std::vector<R> tail) {
  std::vector<R> reversed;
  reversed.reserve(l.size());
  for (size_t i = l.size(); i-- > 0;) reversed.push_back(f(l[i]));
  std::vector<R> out;
  out.reserve(l.size() + tail.size());
  for (size_t i = reversed.size(); i-- > 0;) out.push_back(std::move(reversed[i]));
  for (R& t : tail) out.push_back(std::move(t));
  return out;
}

// A map whose f runs from the first element to the last.
template <class T, class F, class R = std::invoke_result_t<F&, const T&>>
std::vector<R> map_left_right(F&& f, const std::vector<T>& l) {
  std::vector<R> out;
  out.reserve(l.size());
  for (const T& x : l) out.push_back(f(x));
  return out;
}

// Whether p holds for every pair, walking both lists together and stopping at the first false;
// lists of different lengths give false once the shorter one ends.
template <class A, class B, class P>
bool for_all2(P&& p, const std::vector<A>& l1, const std::vector<B>& l2) {
  size_t n = l1.size() < l2.size() ? l1.size() : l2.size();
  for (size_t i = 0; i < n; ++i)
    if (!p(l1[i], l2[i])) return false;
  return l1.size() == l2.size();
}

// count copies of v; none for a count of 0 or less.
template <class T>
std::vector<T> replicate_list(const T& v, int64_t count) {
  return count <= 0 ? std::vector<T>() : std::vector<T>(static_cast<size_t>(count), v);
}

// l without its first element equal to v.
template <class T>
std::vector<T> list_remove(const T& v, const std::vector<T>& l) {
  std::vector<T> out;
  out.reserve(l.size());
  bool removed = false;
  for (const T& x : l) {
    if (!removed && x == v) {
      removed = true;
      continue;
    }
    out.push_back(x);
  }
  return out;
}

// All but the last element, and the last; the list must not be empty.
template <class T>
std::pair<std::vector<T>, T> split_last(const std::vector<T>& l) {
  TAVIK_ASSERT(!l.empty());
  return {std::vector<T>(l.begin(), l.end() - 1), l.back()};
}

// A hash table holding every pair, added in list order. A key given twice keeps both bindings;
// a look-up finds the later one.
template <class K, class V>
Hashtbl::t<K, V> create_hashtable(size_t size, const std::vector<std::pair<K, V>>& l) {
  Hashtbl::t<K, V> table(size);
  for (const auto& [k, v] : l) table.add(k, v);
  return table;
}

template <class A, class B, class C>
const A& fst3(const std::tuple<A, B, C>& t) {
  return std::get<0>(t);
}
template <class A, class B, class C>
const B& snd3(const std::tuple<A, B, C>& t) {
  return std::get<1>(t);
}
template <class A, class B, class C>
const C& thd3(const std::tuple<A, B, C>& t) {
  return std::get<2>(t);
}
template <class A, class B, class C, class D>
const A& fst4(const std::tuple<A, B, C, D>& t) {
  return std::get<0>(t);
}
template <class A, class B, class C, class D>
const B& snd4(const std::tuple<A, B, C, D>& t) {
  return std::get<1>(t);
}
template <class A, class B, class C, class D>
const C& thd4(const std::tuple<A, B, C, D>& t) {
  return std::get<2>(t);
}
template <class A, class B, class C, class D>
const D& for4(const std::tuple<A, B, C, D>& t) {
  return std::get<3>(t);
}

// The list the cell held; the cell is left empty.
template <class T>
std::vector<T> get_ref(std::vector<T>& cell) {
  std::vector<T> l = std::move(cell);
  cell.clear();
  return l;
}

// Stores f(x) in the cell when f gives a value; otherwise the cell keeps what it held.
template <class T, class F, class X>
void set_or_ignore(F&& f, std::optional<T>& cell, const X& x) {
  if (auto v = f(x)) cell = std::move(*v);
}

namespace Stdlib::List {

// Lexicographic with cmp; a proper prefix is smaller.
template <class T, class C>
int compare(C&& cmp, const std::vector<T>& l1, const std::vector<T>& l2) {
  size_t n = l1.size() < l2.size() ? l1.size() : l2.size();
  for (size_t i = 0; i < n; ++i)
    if (int c = cmp(l1[i], l2[i]); c != 0) return c;
  if (l1.size() == l2.size()) return 0;
  return l1.size() < l2.size() ? -1 : 1;
}

// Same length and eq element by element, stopping at the first difference.
template <class T, class E>
bool equal(E&& eq, const std::vector<T>& l1, const std::vector<T>& l2) {
  return for_all2(eq, l1, l2);
}

template <class R, class B>
struct map2_prefix_result {
  std::vector<R> mapped;
  std::vector<B> rest;
};

// f over l1 and the elements of l2 at the same positions, in order, and what is left of l2.
// l2 shorter than l1 raises Invalid_argument("map2_prefix") (after f ran on the common part).
template <class A, class B, class F, class R = std::invoke_result_t<F&, const A&, const B&>>
map2_prefix_result<R, B> map2_prefix(F&& f, const std::vector<A>& l1, const std::vector<B>& l2) {
  map2_prefix_result<R, B> out;
  out.mapped.reserve(l1.size());
  for (size_t i = 0; i < l1.size(); ++i) {
    if (i == l2.size()) throw Invalid_argument("map2_prefix");
    out.mapped.push_back(f(l1[i], l2[i]));
  }
  out.rest.assign(l2.begin() + l1.size(), l2.end());
  return out;
}

// The contents when every element is present.
template <class T>
std::optional<std::vector<T>> some_if_all_elements_are_some(
    const std::vector<std::optional<T>>& l) {
  std::vector<T> out;
  out.reserve(l.size());
  for (const auto& x : l) {
    if (!x) return std::nullopt;
    out.push_back(*x);
  }
  return out;
}

// The first n elements and the rest; Invalid_argument("split_at") unless 0 <= n <= length.
template <class T>
std::pair<std::vector<T>, std::vector<T>> split_at(int64_t n, const std::vector<T>& l) {
  if (n < 0 || static_cast<uint64_t>(n) > l.size()) throw Invalid_argument("split_at");
  return {std::vector<T>(l.begin(), l.begin() + n), std::vector<T>(l.begin() + n, l.end())};
}

// Whether l is an element-wise prefix of of_.
template <class T, class E>
bool is_prefix(E&& eq, const std::vector<T>& l, const std::vector<T>& of_) {
  size_t n = l.size() < of_.size() ? l.size() : of_.size();
  for (size_t i = 0; i < n; ++i)
    if (!eq(l[i], of_[i])) return false;
  return l.size() <= of_.size();
}

template <class T>
struct longest_common_prefix_result {
  std::vector<T> longest_common_prefix;  // elements taken from the first list
  std::vector<T> first_without_longest_common_prefix;
  std::vector<T> second_without_longest_common_prefix;
};

template <class T, class E>
longest_common_prefix_result<T> find_and_chop_longest_common_prefix(E&& eq,
                                                                    const std::vector<T>& first,
                                                                    const std::vector<T>& second) {
  size_t n = 0;
  while (n < first.size() && n < second.size() && eq(first[n], second[n])) ++n;
  return {std::vector<T>(first.begin(), first.begin() + n),
          std::vector<T>(first.begin() + n, first.end()),
          std::vector<T>(second.begin() + n, second.end())};
}

}  // namespace Stdlib::List

namespace Stdlib::Array {

// Whether p holds for some pair at the same index, tried from index 0 up. Arrays of different
// lengths raise Invalid_argument before p runs.
template <class A, class B, class P>
bool exists2(P&& p, const std::vector<A>& a1, const std::vector<B>& a2) {
  if (a1.size() != a2.size()) throw Invalid_argument("Misc.Stdlib.Array.exists2");
  for (size_t i = 0; i < a1.size(); ++i)
    if (p(a1[i], a2[i])) return true;
  return false;
}

// Whether p(index, element) holds for every element, from index 0 up; stops at the first false.
template <class T, class P>
bool for_alli(P&& p, const std::vector<T>& a) {
  for (size_t i = 0; i < a.size(); ++i)
    if (!p(static_cast<int64_t>(i), a[i])) return false;
  return true;
}

// The contents when every element is present.
template <class T>
std::optional<std::vector<T>> all_somes(const std::vector<std::optional<T>>& a) {
  return List::some_if_all_elements_are_some(a);
}

}  // namespace Stdlib::Array

namespace Stdlib::Option {

namespace detail {
// "None" when contents is null, else "@[(Some@ %t)@]" with contents as the printer.
void print(Format::formatter& ppf, const std::function<void(Format::formatter&)>* contents);
}  // namespace detail

// "None", or "(Some", a break hint, the contents and ")" in one box.
template <class T, class P>
void print(const P& pp_contents, Format::formatter& ppf, const std::optional<T>& opt) {
  if (!opt) return detail::print(ppf, nullptr);
  const std::function<void(Format::formatter&)> contents = [&](Format::formatter& f) {
    pp_contents(f, *opt);
  };
  detail::print(ppf, &contents);
}

}  // namespace Stdlib::Option

// ---- Strings and text ----

namespace Stdlib::String {

// Texts ordered byte by byte, a prefix before its extensions (std::string's own order), with
// look-ups by string_view.
using Set = std::set<std::string, std::less<>>;
template <class V>
using Map = std::map<std::string, V, std::less<>>;
// Keyed by texts with byte equality and the standard hash of the text.
template <class V>
using Tbl = std::unordered_map<std::string, V>;

// Whether pred holds for every byte, checked from the first and stopping at the first failure.
template <class Pred>
bool for_all(Pred&& pred, std::string_view s) {
  for (char c : s)
    if (!pred(c)) return false;
  return true;
}

// The text as it is.
void print(Format::formatter& ppf, std::string_view s);

}  // namespace Stdlib::String

// The least position at or after start where pattern occurs in text; Not_found if none. The
// empty pattern is found at start itself.
size_t search_substring(std::string_view pattern, std::string_view text, size_t start);

// text with every occurrence of `before`, found left to right without overlaps, replaced by
// `after`. An empty `before` raises Invalid_argument.
std::string replace_substring(std::string_view before, std::string_view after,
                              std::string_view text);

// The words of s, last first; words are separated by spaces, tabs, carriage returns and line
// feeds.
std::vector<std::string> rev_split_words(std::string_view s);

// The texts before and after the first c in s; Not_found if c does not occur.
std::pair<std::string, std::string> cut_at(std::string_view s, char c);

// "st", "nd", "rd" or "th" for the English ordinal of n.
std::string_view ordinal_suffix(long n);

// s without any carriage return.
std::string normalise_eol(std::string_view s);

// s without the runs of spaces and tabs that end a line or the text.
std::string delete_eol_spaces(std::string_view s);

// ---- Files and search paths ----

// The first existing file for name: an implicit name is tried under each directory in order,
// any other name only as it is. Not_found if none exists.
std::string find_in_path(const std::vector<std::string>& path, std::string_view name);
// Every name is tried under each directory, the joined name simplified ("./lib/x.qx").
std::string find_in_path_rel(const std::vector<std::string>& path, std::string_view name);
// In each directory, the name with its first letter lowered, then the name as given.
std::string find_in_path_uncap(const std::vector<std::string>& path, std::string_view name);

// Removes the file if it exists, ignoring any system error.
void remove_file(const std::string& filename);

// "+name" is name under the standard directory std_dir; any other name is unchanged.
std::string expand_directory(std::string_view std_dir, std::string_view name);

// The directories of a search-path text, empty pieces included; none for the empty text. The
// separator defaults to the platform's (":").
std::vector<std::string> split_path_contents(std::string_view s,
                                             std::optional<char> sep = std::nullopt);

// The input to its end into the output.
void copy_file(in_channel& ic, out_channel& oc);
// Exactly len bytes (none when len <= 0); End_of_file, after writing what was read, when the
// input ends first.
void copy_file_chunk(in_channel& ic, out_channel& oc, int64_t len);
// The rest of the input as one text.
std::string string_of_file(in_channel& ic);

namespace detail {
void via_temporary(const std::string& filename, unsigned mode, int perms,
                   const std::function<void(const std::string&, out_channel&)>& writer);
}  // namespace detail

// Writes filename through a new temporary file in its directory, which replaces filename by a
// rename once writer(temporary name, channel) has returned; returns the writer's result. When
// the writer or the rename fails, the temporary file is removed and filename is untouched.
// The file is created with permissions `perms` less the process's mask.
template <class Writer>
std::invoke_result_t<Writer, const std::string&, out_channel&> output_to_file_via_temporary(
    const std::string& filename, Writer&& writer, unsigned mode = Open_text, int perms = 0666) {
  using R = std::invoke_result_t<Writer, const std::string&, out_channel&>;
  if constexpr (std::is_void_v<R>) {
    detail::via_temporary(filename, mode, perms, writer);
  } else {
    std::optional<R> result;
    detail::via_temporary(filename, mode, perms, [&](const std::string& name, out_channel& oc) {
      result.emplace(writer(name, oc));
    });
    return std::move(*result);
  }
}

// Opens filename for writing (binary, created, truncated, 0666 less the mask), runs writer on
// the channel and returns its result; the channel is always closed, and the file is removed
// when the writer or the closing fails.
template <class Writer>
std::invoke_result_t<Writer, out_channel&> protect_writing_to_file(const std::string& filename,
                                                                   Writer&& writer) {
  std::unique_ptr<out_channel> oc =
      open_out_gen(Open_wronly | Open_creat | Open_trunc | Open_binary, 0666, filename);
  return try_finally(
      {.always = [&] { oc->close(); }, .exceptionally = [&] { remove_file(filename); }},
      [&] { return writer(*oc); });
}

// name without everything from the first "." of its base part on.
std::string chop_extensions(std::string_view name);

// ---- Integers and integer literals ----

// The native integer is 63 bits wide (-2^62 to 2^62 - 1) and held in an int64_t; these helpers
// take values of that range and compute with wrap-around at 63 bits.

// The floor of the base-2 logarithm; 0 for n of 1 or less.
int64_t log2(int64_t n);
// n rounded to a multiple of a, a power of two: up for n >= 0, toward minus infinity below 0.
int64_t align(int64_t n, int64_t a);
// Whether the operation stays within the native integer.
bool no_overflow_add(int64_t a, int64_t b);
bool no_overflow_sub(int64_t a, int64_t b);
bool no_overflow_mul(int64_t a, int64_t b);
bool no_overflow_lsl(int64_t a, int64_t k);

// Integer literals of programs, at each width of the language. A literal without a sign may be
// the magnitude of the width's least value ("2147483648" is the least 32-bit integer). Accepts
// the prefixes 0x 0o 0b 0u (either case) and "_" after the first digit. Failure raises Failure
// with "int_of_string", "Int32.of_string", "Int64.of_string" or "Nativeint.of_string".
namespace Int_literal_converter {
int64_t int_(std::string_view s);  // the native 63-bit integer
int32_t int32(std::string_view s);
int64_t int64(std::string_view s);
int64_t nativeint(std::string_view s);  // the machine word: 64 bits
}  // namespace Int_literal_converter

// The platform's reading of a text as a native integer, as integer options and magic-number
// versions are read: an optional sign, then decimal digits or a prefix 0x 0o 0b 0u (either case)
// with digits of that base, "_" allowed after the first digit, nothing after. Signed decimal
// must fit the native range; a prefixed magnitude must be below 2^63 and keeps its low 63 bits
// ("0x7fff_ffff_ffff_ffff" is -1). Nothing for any other text.
std::optional<int64_t> int_of_string_opt(std::string_view s);
// The same reading at 32 or 64 bits (the platform's Int32.of_string and Int64.of_string): a
// prefixed magnitude must be below 2^bits and keeps its low bits.
std::optional<int64_t> int_of_string_opt(std::string_view s, int bits);

// ---- Long byte strings ----

// A mutable byte sequence that may pass the largest single string, held as chunks: every chunk
// but the last holds chunk_size bytes, the last the remainder (possibly none). Positions are
// checked: one outside raises Invalid_argument("index out of bounds").
namespace LongString {

// The platform's largest string: 2^57 - 9 bytes.
inline constexpr int64_t max_chunk_size = (int64_t{1} << 57) - 9;

struct t {
  std::vector<std::string> chunks;
  int64_t chunk_size = max_chunk_size;
};

// Contents are zero bytes. A negative size raises Invalid_argument("Bytes.create").
t create(int64_t size);
// The same layout over chunks of a given size (which must be positive); lets tests cross chunk
// boundaries without exabytes of memory.
t create(int64_t size, int64_t chunk_size);
int64_t length(const t& s);
char get(const t& s, int64_t i);
void set(t& s, int64_t i, char c);
// Copy count bytes one at a time from the lowest position up, so an overlapping copy to a higher
// position in the same string repeats its front. A position outside fails at that byte, after
// the bytes before it were copied.
void blit(const t& src, int64_t srcoff, t& dst, int64_t dstoff, int64_t count);
void blit_string(std::string_view src, int64_t srcoff, t& dst, int64_t dstoff, int64_t count);
void output(out_channel& oc, const t& s, int64_t pos, int64_t count);
// Reads into the chunks in order, each as full as it is or as count still allows; End_of_file
// when the input ends first.
void input_bytes_into(t& s, in_channel& ic, int64_t count);
t input_bytes(in_channel& ic, int64_t count);

}  // namespace LongString

// ---- Edit distance and spelling hints ----

// The optimal-string-alignment distance between a and b (insertions, deletions, substitutions
// and exchanges of adjacent bytes, no byte edited twice) when it is at most cutoff.
std::optional<int> edit_distance(std::string_view a, std::string_view b, int cutoff);

// The candidates closest to name, in increasing byte-wise order, when within the cut-off for the
// length of name (0 up to 2 bytes, 1 up to 4, 2 up to 6, 3 beyond or for the empty name).
std::vector<std::string> spellcheck(const std::vector<std::string>& candidates,
                                    std::string_view name);

// The three texts of the hint "Hint: Did you mean %s%s%s?" for a non-empty list of choices: all
// but the last joined with ", ", then " or " when there are several, then the last.
struct did_you_mean_parts {
  std::string all_but_last;
  std::string separator;
  std::string last;
};
did_you_mean_parts did_you_mean_hint(const std::vector<std::string>& choices);

// Flushes ppf, then asks for the choices; prints the hint above, on a new line and flushed, when
// there are any, and nothing otherwise.
void did_you_mean(Format::formatter& ppf, const std::function<std::vector<std::string>()>& choices);

// ---- Artefact magic numbers ----

namespace Magic_number {

struct native_obj_config {
  bool vorlim;
  bool operator==(const native_obj_config&) const = default;
};

// The kind of an artefact; the two native kinds carry the configuration they were built for.
struct kind {
  enum Tag : unsigned char { Exec, Zqi, Zqo, Zqa, Zqxs, Zqt, Ast_impl, Ast_intf, Zqx, Zqxa };
  Tag tag;
  native_obj_config config{false};  // meaningful for Zqx and Zqxa only

  constexpr kind(Tag t, native_obj_config c = {false}) : tag(t), config(c) {}
  bool operator==(const kind& o) const {
    return tag == o.tag && ((tag != Zqx && tag != Zqxa) || config == o.config);
  }
};

struct info {
  Magic_number::kind kind;
  int version;
};

struct parse_error {
  enum Tag : unsigned char { Truncated, Different_format } tag;
  std::string text;  // what was read
};

struct Kind_mismatch {
  kind expected;
  kind actual;
};
struct Version_mismatch {
  Magic_number::kind kind;
  int expected;
  int actual;
};
using unexpected_error = std::variant<Kind_mismatch, Version_mismatch>;

struct Parse_failed {
  parse_error error;
};
struct Unexpected_header {
  unexpected_error error;
};
using error = std::variant<Parse_failed, Unexpected_header>;

inline constexpr int magic_length = 12;
inline constexpr int kind_length = 9;
inline constexpr int version_length = 3;

// The configuration of this build (the type takes the plain name).
extern const native_obj_config native_obj_config_of_build;
const std::vector<native_obj_config>& all_native_obj_configs();
const std::vector<kind>& all_kinds();

std::string human_description_of_native_obj_config(const native_obj_config& c);
std::optional<kind> parse_kind(std::string_view prefix);
std::string raw_kind(const kind& k);
std::string string_of_kind(const kind& k);
std::string human_name_of_kind(const kind& k);

result<info, parse_error> parse(std::string_view text);
result<info, parse_error> read_info(in_channel& ic);
std::string raw(const info& i);
std::string current_raw(const kind& k);
int current_version(const kind& k);
result<std::monostate, unexpected_error> check_current(const kind& k, const info& i);
result<info, error> read_current_info(const std::optional<kind>& expected, in_channel& ic);

std::string explain_parse_error(const std::optional<kind>& expected, const parse_error& e);
std::string explain_unexpected_error(const unexpected_error& e);

}  // namespace Magic_number

}  // namespace tavik::Misc
