// Typing arbitrary bytes as a compilation unit is typed: what parses is typed in the initial
// environment (no library) and its signature printed as "-i" prints it, or the report of its
// first error printed, with the warnings met meanwhile. Anything else is a finding and aborts:
// an exception no report knows (an internal assertion, an internal error, a stack overflow that
// no typer turned into a located error), a crash, a leak, a hang.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <string>
#include <typeinfo>

#include "driver/startup.h"
#include "fuzz/large_stack_thread.h"
#include "parsing/ast_helper.h"
#include "parsing/lexer.h"
#include "parsing/location.h"
#include "parsing/parse.h"
#include "parsing/syntaxerr.h"
#include "typing/env.h"
#include "typing/printtyp_env.h"
#include "typing/printtyp_modules.h"
#include "typing/typemod.h"
#include "typing/typing_arena.h"
#include "utils/arena.h"
#include "utils/exn.h"
#include "utils/format.h"
#include "utils/lexing.h"

namespace fuzz_support {

enum class unit_kind { implementation, interface };

inline void type_unit(const uint8_t* data, size_t size, unit_kind kind) {
  using namespace tavik;
  static bool started = [] {
    initialise();
    return true;
  }();
  (void)started;
  const std::string source(reinterpret_cast<const char*>(data), size);
  // The typers recurse as deep as the program nests; the programs give them the large stack.
  large_stack_thread::get().run([&] {
    std::string out;
    Format::formatter ppf(out);
    Format::formatter* const saved_warnings = Location::warning_formatter;
    Location::warning_formatter = &ppf;
    {
      Arena arena;
      Lexer::use_arena(arena);
      Ast_helper::arena_scope in_tree_arena(arena);
      Typing_arena::scope in_typing_arena(arena);
      try {
        Lexing::lexbuf lb = Lexing::from_string(source);
        Location::input_name = "fuzz.qx";
        Location::init(lb, "fuzz.qx");
        const Env::t* env = Typemod::initial_env(Location::none, true, std::nullopt, {});
        if (kind == unit_kind::implementation) {
          const Parsetree::structure str = Parse::implementation(lb);
          Typemod::structure_result r = Typemod::type_structure(false, false, std::nullopt, env, str);
          Printtyp::wrap_printing_env(false, env, [&] {
            Printtyp::signature(ppf, Typemod::simplify(r.env, r.names, r.sig));
          });
        } else {
          const Parsetree::signature sg = Parse::interface(lb);
          const Typedtree::signature* tsg = Typemod::transl_signature(env, sg);
          Printtyp::wrap_printing_env(false, env, [&] { Printtyp::signature(ppf, tsg->sig_type); });
        }
      } catch (...) {
        try {
          Location::report_exception(ppf, std::current_exception());
        } catch (const Exn& e) {
          std::fprintf(stderr, "finding: exception %s\n", e.to_string().c_str());
          std::abort();
        } catch (const std::exception& e) {
          std::fprintf(stderr, "finding: %s (%s)\n", e.what(), typeid(e).name());
          std::abort();
        }
      }
      Format::pp_print_flush(ppf);
      Lexer::use_default_arena();
      // Nothing may point into the arena once it is dropped: every cache back to its start.
      for (const startup_module& m : startup_modules())
        if (m.reset) m.reset();
    }
    Location::warning_formatter = saved_warnings;
  });
}

}  // namespace fuzz_support
