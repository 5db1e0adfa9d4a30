// Settings that may differ from one optimisation round to the next (rounds count from 0).
//
// A setting has two layers: a base layer that the program sets (built-in defaults and presets)
// and a user layer that options set; each has a default for all rounds and overrides for single
// rounds. Any user setting hides the whole base layer; a user override for one round hides the
// user default for that round only. The user layer is written in the options' text form
// "<n> | <round>=<n>[,...]".
#pragma once

#include <exception>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "tavik/utils/exn.h"

namespace tavik::Arg_helper {

// Prints the text and a newline on standard error, then ends the program with status 2.
[[noreturn]] void fatal(std::string_view err);

namespace detail {
// The comma-separated items of a setting's text, empty ones left out.
std::vector<std::string_view> items(std::string_view text);
}  // namespace detail

// Over S::Key (type t, of_string, and an ordered map template Map<V>) and S::Value (type t and
// of_string). Each of_string may raise any exception to refuse its text.
template <class S>
struct Make {
  using key = typename S::Key::t;
  using value = typename S::Value::t;
  using map = typename S::Key::template Map<value>;

  struct parsed {
    value base_default;
    map base_overrides;
    std::optional<value> user_default;
    map user_overrides;
  };

  struct Ok {};
  struct Failed {
    std::exception_ptr exn;  // what the conversion raised
  };
  using parse_result = std::variant<Ok, Failed>;

  static parsed default_(value v) { return {std::move(v), {}, std::nullopt, {}}; }
  static parsed set_base_default(value v, parsed p) {
    p.base_default = std::move(v);
    return p;
  }
  static parsed add_base_override(const key& k, value v, parsed p) {
    p.base_overrides.insert_or_assign(k, std::move(v));
    return p;
  }
  static parsed reset_base_overrides(parsed p) {
    p.base_overrides.clear();
    return p;
  }
  static parsed set_user_default(value v, parsed p) {
    p.user_default = std::move(v);
    return p;
  }
  static parsed add_user_override(const key& k, value v, parsed p) {
    p.user_overrides.insert_or_assign(k, std::move(v));
    return p;
  }

  // Parses text into the cell; on failure prints "<exception>: <help>" on standard error and
  // ends the program with status 2.
  static void parse(std::string_view text, std::string_view help, parsed& cell) {
    parse_result r = parse_no_error(text, cell);
    if (auto* f = std::get_if<Failed>(&r))
      fatal(exn_to_string(f->exn) + ": " + std::string(help));
  }

  // Parses text into the cell. A failure leaves the cell as it was and carries the exception
  // the failing conversion raised.
  static parse_result parse_no_error(std::string_view text, parsed& cell) {
    try {
      cell = parse_exn(text, cell);
      return Ok{};
    } catch (const Parse_failure& f) {
      return Failed{f.exn};
    }
  }

  // The value for a round: the user override, the user default, the base override, the base
  // default, whichever comes first.
  static value get(const key& k, const parsed& p) {
    if (auto it = p.user_overrides.find(k); it != p.user_overrides.end()) return it->second;
    if (p.user_default) return *p.user_default;
    if (auto it = p.base_overrides.find(k); it != p.base_overrides.end()) return it->second;
    return p.base_default;
  }

 private:
  struct Parse_failure : Exn {
    explicit Parse_failure(std::exception_ptr e) : exn(std::move(e)) {}
    std::string to_string() const override {
      return exn_form("Arg_helper.Make(S).Parse_failure", {Exn_arg::opaque()});
    }
    std::exception_ptr exn;
  };

  template <class Convert>
  static auto convert(Convert&& of_string, std::string_view text) {
    try {
      return of_string(text);
    } catch (...) {
      throw Parse_failure(std::current_exception());
    }
  }

  // Items apply left to right, so later ones win.
  static parsed parse_exn(std::string_view text, parsed p) {
    for (std::string_view item : detail::items(text)) {
      size_t eq = item.find('=');
      if (eq == std::string_view::npos) {
        p = set_user_default(convert(S::Value::of_string, item), std::move(p));
        continue;
      }
      if (eq == 0)
        throw Parse_failure(
            std::make_exception_ptr(Failure("Missing key in argument specification")));
      key k = convert(S::Key::of_string, item.substr(0, eq));
      value v = convert(S::Value::of_string, item.substr(eq + 1));
      p = add_user_override(k, std::move(v), std::move(p));
    }
    return p;
  }
};

}  // namespace tavik::Arg_helper
