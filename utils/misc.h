// General utilities shared by the whole library.
#pragma once

#include <exception>
#include <functional>
#include <initializer_list>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <type_traits>
#include <unordered_map>
#include <utility>
#include <variant>
#include <vector>

#include "utils/channels.h"
#include "utils/exn.h"
#include "utils/printf.h"
#include "utils/result.h"

namespace tavik {
class in_channel;
}

namespace tavik::Misc {

// ---- Internal errors ----

// Raised only after ">> Fatal error: " and the message went to standard error; nothing in the
// library catches it.
class Fatal_error : public Constant_exn {
 public:
  Fatal_error() : Constant_exn("Misc.Fatal_error") {}
};

// Flushes standard error, prints ">> Fatal error: " and the message, raises Fatal_error.
[[noreturn]] void fatal_error(std::string_view msg);

template <class... A>
[[noreturn]] void fatal_errorf(std::string_view fmt, const A&... a) {
  fatal_error(Printf::sprintf(fmt, a...));
}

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

// ---- Long byte strings ----

// ---- Edit distance and spelling hints ----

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
