// The round trip of the source printer over arbitrary bytes: what parses is printed, the text is
// parsed again, and the raw dumps of both trees without locations must be the same; printing the
// second tree must give the same text. Anything else aborts: a text that does not read back, a
// failure other than a syntax or lexer error, a crash.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <optional>
#include <string>

#include "tavik/driver/startup.h"
#include "fuzz/large_stack_thread.h"
#include "tavik/parsing/ast_helper.h"
#include "tavik/parsing/lexer.h"
#include "tavik/parsing/location.h"
#include "tavik/parsing/parse.h"
#include "tavik/parsing/syntaxerr.h"
#include "tavik/utils/arena.h"
#include "tavik/utils/clflags.h"
#include "tavik/utils/format.h"
#include "tavik/utils/lexing.h"
#include "tavik/utils/warnings.h"

namespace fuzz_support {

// The text printer(ppf) writes.
template <class Printer>
std::string show(Printer printer) {
  std::string out;
  tavik::Format::formatter ppf(out);
  printer(ppf);
  tavik::Format::pp_print_flush(ppf);
  return out;
}

// The source printer's text of a tree, or nothing for the one tree it refuses: a binding whose
// type reuses a locally abstract type's name as a variable.
template <class Print, class Tree>
std::optional<std::string> source_text(Print print, const Tree& tree) {
  try {
    return show([&](tavik::Format::formatter& f) { print(f, tree); });
  } catch (const tavik::Syntaxerr::Error&) {
    return std::nullopt;
  }
}

// One kind of source: `parse` reads a buffer, `print` is the source printer, `dump` the raw one.
template <class Parse, class Print, class Dump>
void check_round_trip(const uint8_t* data, size_t size, Parse parse, Print print, Dump dump) {
  using namespace tavik;
  static bool started = [] {
    initialise();
    Warnings::warnings_disabled = true;
    Clflags::locations = false;
    return true;
  }();
  (void)started;
  const std::string source(reinterpret_cast<const char*>(data), size);
  // The printers recurse as deep as the tree nests; the programs give them the large stack.
  large_stack_thread::get().run([&] {
    Arena arena;
    Lexer::use_arena(arena);
    Ast_helper::arena_scope scope(arena);
    auto read = [&](const std::string& text) {
      Lexing::lexbuf lb = Lexing::from_string(text);
      Location::init(lb, "fuzz.qx");
      return parse(lb);
    };
    decltype(read(source)) first;
    try {
      first = read(source);
    } catch (const Syntaxerr::Error&) {
      return Lexer::use_default_arena();
    } catch (const Lexer::Error&) {
      return Lexer::use_default_arena();
    }
    const std::optional<std::string> text = source_text(print, first);
    if (!text) return Lexer::use_default_arena();
    auto second = read(*text);  // a failure here escapes: a finding
    if (show([&](Format::formatter& f) { dump(f, first); }) !=
        show([&](Format::formatter& f) { dump(f, second); }))
      std::abort();
    if (show([&](Format::formatter& f) { print(f, second); }) != *text) std::abort();
    Lexer::use_default_arena();
  });
}

}  // namespace fuzz_support
