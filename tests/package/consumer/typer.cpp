// A program outside the tree that uses the installed library: types the implementation file named
// on its command line in the initial environment (the predefined types; no standard library) and
// prints its inferred signature, or the report of its first error on standard error (status 2).
#include <cstdio>
#include <exception>
#include <optional>
#include <string>

#include <tavik/driver/pparse.h>
#include <tavik/driver/startup.h>
#include <tavik/parsing/location.h>
#include <tavik/typing/printing/printtyp_env.h>
#include <tavik/typing/printing/printtyp_modules.h>
#include <tavik/typing/typers/typemod.h>
#include <tavik/utils/format.h>
#include <tavik/utils/program.h>

int main(int argc, char** argv) {
  using namespace tavik;
  if (argc != 2) {
    std::fprintf(stderr, "usage: %s <file.qx>\n", argv[0]);
    return 2;
  }
  const std::string source = argv[1];
  // Initialises the library and runs the work on a large stack, as the toolchain's programs do.
  return run_program(argc, argv, [&] {
    try {
      Parsetree::structure ast = Pparse::parse_implementation("typer", source);
      const Env::t* env = Typemod::initial_env(Location::none, true, std::nullopt, {});
      Typemod::structure_result typed =
          Typemod::type_structure(false, false, std::nullopt, env, ast);
      Types::signature sg = Typemod::simplify(typed.env, typed.names, typed.sig);
      Printtyp::wrap_printing_env(false, env, [&] {
        Format::formatter& out = Format::std_formatter();
        Printtyp::printed_signature(source, out, sg);
        Format::pp_print_newline(out);
      });
    } catch (...) {
      // Raises again what has no report.
      Location::report_exception(Format::err_formatter(), std::current_exception());
      Format::eprintf("@.");
      tavik::exit(2);
    }
  });
}
