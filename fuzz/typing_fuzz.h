// Typing any bytes: parsed as a unit, typed with the initial environment, then its inferred
// signature printed, or else the located report of its error. Any other end (an exception no
// report converter knows, an internal assertion, a crash, a hang) is a finding.
//
// What parses is also printed by the source printer, and that text parsed and typed again with
// the same flags and the library's state reset in between: both must give the same signature
// text, or both fail with the same report text, locations aside (see report_text). A difference,
// or a printed text that does not parse, aborts. The source printer's round trip itself is the
// parsing targets' property (source_round_trip.h); this one finds what the typers read that the
// raw tree's dump does not show, and typing that depends on where things are.
#pragma once

#include <cctype>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <optional>
#include <string>
#include <string_view>

#include "tavik/driver/startup.h"
#include "fuzz/large_stack_thread.h"
#include "fuzz/source_round_trip.h"
#include "tavik/parsing/ast_helper.h"
#include "tavik/parsing/lexer.h"
#include "tavik/parsing/location.h"
#include "tavik/typing/env/env.h"
#include "tavik/typing/printing/printtyp_env.h"
#include "tavik/typing/printing/printtyp_modules.h"
#include "tavik/typing/typers/typemod.h"
#include "tavik/typing/types/typing_arena.h"
#include "tavik/utils/arena.h"
#include "tavik/utils/clflags.h"
#include "tavik/utils/exn.h"
#include "tavik/utils/format.h"
#include "tavik/utils/lexing.h"
#include "tavik/utils/warnings.h"

namespace fuzz_support {

// Every module of the library back to its state after start-up.
inline void reset_all() {
  for (const tavik::startup_module& m : tavik::startup_modules())
    if (m.reset) m.reset();
}

namespace detail {

// The end of the digits from i (i when there are none).
inline size_t skip_digits(std::string_view s, size_t i) {
  while (i < s.size() && s[i] >= '0' && s[i] <= '9') ++i;
  return i;
}

// The end of "line 3", "lines 3-5", either followed by ", characters 4-9", at i; npos if none.
inline size_t match_lines(std::string_view s, size_t i) {
  const std::string_view rest = s.substr(i);
  size_t j;
  if (rest.starts_with("line ") || rest.starts_with("Line "))
    j = i + 5;
  else if (rest.starts_with("lines ") || rest.starts_with("Lines "))
    j = i + 6;
  else
    return std::string_view::npos;
  const size_t first = skip_digits(s, j);
  if (first == j) return std::string_view::npos;
  j = first;
  if (j < s.size() && s[j] == '-' && skip_digits(s, j + 1) > j + 1) j = skip_digits(s, j + 1);
  constexpr std::string_view characters = ", characters ";
  if (s.substr(j).starts_with(characters)) {
    const size_t a = j + characters.size(), b = skip_digits(s, a);
    if (b > a && b < s.size() && s[b] == '-' && skip_digits(s, b + 1) > b + 1)
      j = skip_digits(s, b + 1);
  }
  return j;
}

// The end of a location as the location printer writes it, at i; npos if none there.
inline size_t match_location(std::string_view s, size_t i) {
  if (i > 0 && (std::isalnum(static_cast<unsigned char>(s[i - 1])) || s[i - 1] == '_'))
    return std::string_view::npos;
  if (s.substr(i).starts_with("File \"")) {
    const size_t close = s.find('"', i + 6);
    if (close == std::string_view::npos || !s.substr(close + 1).starts_with(", "))
      return std::string_view::npos;
    return match_lines(s, close + 3);
  }
  return match_lines(s, i);
}

}  // namespace detail

// A report's text with the locations some messages hold in their text ("Definition of type t"
// under its location, the line of a missing "rec") replaced by one mark. Where one was replaced,
// runs of white space become one space: the width of a location moves the line breaks around it.
inline std::string without_locations(std::string_view text) {
  std::string out;
  bool replaced = false;
  for (size_t i = 0; i < text.size();) {
    const size_t end = detail::match_location(text, i);
    if (end == std::string_view::npos) {
      out += text[i++];
      continue;
    }
    out += "<loc>";
    replaced = true;
    i = end;
  }
  if (!replaced) return out;
  std::string collapsed;
  for (char c : out) {
    const bool blank = c == ' ' || c == '\n' || c == '\t';
    if (!blank)
      collapsed += c;
    else if (!collapsed.empty() && collapsed.back() != ' ')
      collapsed += ' ';
  }
  if (!collapsed.empty() && collapsed.back() == ' ') collapsed.pop_back();
  return collapsed;
}

// The report of the exception being handled as the property compares it: printed without its
// main and sub-message locations (so that neither their text nor which of them are ghost
// counts), with no inclusion message elided (the elision measures the serialised module types,
// locations included), then without the locations left in its text.
inline std::string report_text(const std::exception_ptr& e) {
  using namespace tavik;
  Location::report_printer_ops printer = Location::batch_report_printer;
  printer.pp_main_loc = [](const Location::report_printer_ops&, const Location::report&,
                           Format::formatter&, const Location::t&) {};
  printer.pp_submsg_loc = printer.pp_main_loc;
  const auto report_printer = Location::report_printer;
  const int error_size = Clflags::error_size;
  Location::report_printer = [&printer] { return printer; };
  Clflags::error_size = 0;
  std::string text;
  try {
    text = show([&](Format::formatter& f) { Location::report_exception(f, e); });
  } catch (...) {
    Location::report_printer = report_printer;
    Clflags::error_size = error_size;
    throw;
  }
  Location::report_printer = report_printer;
  Clflags::error_size = error_size;
  return without_locations(text);
}

// One source typed as check_typing does, and what the property compares.
struct typing_outcome {
  bool parsed = false;
  std::optional<std::string> source_text;  // the source printer's text of the tree
  std::string compared;                    // the signature's text, or report_text
};

template <class Parse, class Print, class Type>
typing_outcome type_source(const std::string& source, Parse parse, Print print, Type type_unit) {
  using namespace tavik;
  typing_outcome outcome;
  Arena arena;  // what one unit's typing makes, dropped with it
  Typing_arena::scope in_arena(arena);
  Lexer::use_arena(arena);
  Ast_helper::arena_scope scope(arena);
  Warnings::warnings_disabled = true;
  std::string out;
  Format::formatter ppf(out);
  try {
    Lexing::lexbuf lb = Lexing::from_string(source);
    Location::init(lb, "fuzz.qx");
    const auto tree = parse(lb);
    outcome.parsed = true;
    try {
      outcome.source_text = source_text(print, tree);
    } catch (...) {
      std::abort();  // the source printer fails on a tree the parser made
    }
    const Env::t* env = Typemod::initial_env(Location::none, true, std::nullopt, {});
    Types::signature sg = type_unit(env, tree);
    Printtyp::wrap_printing_env(false, env, [&] { Printtyp::signature(ppf, sg); });
    Format::pp_print_flush(ppf);
    outcome.compared = out;
  } catch (const Exn& e) {
    // Every error meant for a user has a report; anything else escaped by mistake.
    if (!Location::error_of_exn(e)) std::abort();
    Location::report_exception(ppf, std::current_exception());
    Format::pp_print_flush(ppf);
    outcome.compared = outcome.parsed ? report_text(std::current_exception()) : out;
  }
  Lexer::use_default_arena();
  return outcome;
}

// `parse(lexbuf)` reads one unit, `print(ppf, tree)` is the source printer, and
// `type_unit(env, tree)` types the tree, giving its signature.
template <class Parse, class Print, class Type>
void check_typing(const uint8_t* data, size_t size, Parse parse, Print print, Type type_unit) {
  using namespace tavik;
  static bool started = [] {
    initialise();
    // The first reset fixes the starting values of the registered cells: it must see them as
    // start-up left them, not as the first input's typing did.
    reset_all();
    return true;
  }();
  (void)started;
  const std::string source(reinterpret_cast<const char*>(data), size);
  // The typers recurse as deep as the program nests; the programs give them the large stack.
  large_stack_thread::get().run([&] {
    const typing_outcome first = type_source(source, parse, print, type_unit);
    // Nothing may point into the dropped arena: every cache and counter back to its start, so
    // that the second typing starts from the same stamps as the first.
    reset_all();
    if (!first.source_text) return;
    const typing_outcome second = type_source(*first.source_text, parse, print, type_unit);
    reset_all();
    if (second.parsed && second.compared == first.compared) return;
    std::fprintf(stderr, "-- printed source:\n%s\n-- typed as:\n%s\n-- printed source %s:\n%s\n",
                 first.source_text->c_str(), first.compared.c_str(),
                 second.parsed ? "typed as" : "does not parse", second.compared.c_str());
    std::abort();
  });
}

}  // namespace fuzz_support
