// General utilities shared by the whole library.
#pragma once

#include <exception>
#include <functional>
#include <initializer_list>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <variant>
#include <vector>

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

namespace detail {
[[noreturn]] void fatal_errorv(std::string_view fmt, const Printf::arg* args, size_t nargs);
}

// The same with a message in the pretty-printer's notation (utils/format.h), printed on the
// standard-error formatter and ended by "@.".
template <class... A>
[[noreturn]] void fatal_errorf(std::string_view fmt, const A&... a) {
  const Printf::arg args[] = {Printf::arg(a)..., Printf::arg(false)};
  detail::fatal_errorv(fmt, args, sizeof...(A));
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

// ---- Files and search paths ----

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
