// Typing any bytes: parsed as a unit, typed with the initial environment, then its inferred
// signature printed, or else the located report of its error. Any other end (an exception no
// report converter knows, an internal assertion, a crash, a hang) is a finding.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "driver/startup.h"
#include "fuzz/large_stack_thread.h"
#include "parsing/ast_helper.h"
#include "parsing/lexer.h"
#include "parsing/location.h"
#include "typing/env.h"
#include "typing/printtyp_env.h"
#include "typing/printtyp_modules.h"
#include "typing/typemod.h"
#include "typing/typing_arena.h"
#include "utils/arena.h"
#include "utils/clflags.h"
#include "utils/exn.h"
#include "utils/format.h"
#include "utils/lexing.h"
#include "utils/warnings.h"

namespace fuzz_support {

// Every module of the library back to its state after start-up.
inline void reset_all() {
  for (const tavik::startup_module& m : tavik::startup_modules())
    if (m.reset) m.reset();
}

// `type_unit(env, lexbuf)` parses and types one unit, giving its signature.
template <class Type_unit>
void check_typing(const uint8_t* data, size_t size, Type_unit type_unit) {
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
    {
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
        const Env::t* env = Typemod::initial_env(Location::none, true, std::nullopt, {});
        Types::signature sg = type_unit(env, lb);
        Printtyp::wrap_printing_env(false, env, [&] { Printtyp::signature(ppf, sg); });
      } catch (const Exn& e) {
        // Every error meant for a user has a report; anything else escaped by mistake.
        if (!Location::error_of_exn(e)) std::abort();
        Location::report_exception(ppf, std::current_exception());
      }
      Format::pp_print_flush(ppf);
      Lexer::use_default_arena();
    }
    // Nothing may point into the dropped arena: every cache and counter back to its start.
    reset_all();
  });
}

}  // namespace fuzz_support
