/*
 * Parses source text, types it in an environment extended from interface text, and prints the
 * resulting signature. The function typed chains these steps inside report_of, so building the
 * environment, typing and printing all feed one report. parse_structure overwrites the global
 * Location::input_name and leaves it set afterwards.
 */
#include "tests/support/module_source.h"

#include "tavik/parsing/location.h"
#include "tavik/parsing/parse.h"
#include "tests/support/typing_source.h"
#include "tavik/typing/env/env.h"
#include "tavik/typing/printing/printtyp_env.h"
#include "tavik/typing/printing/printtyp_modules.h"
#include "tavik/typing/typers/typemod.h"
#include "tavik/utils/format.h"
#include "tavik/utils/lexing.h"

namespace tavik::test::module_source {

Parsetree::structure parse_structure(std::string_view text) {
  Location::input_name = "a.qx";
  Lexing::lexbuf lb = Lexing::from_string(std::string(text));
  Location::init(lb, "a.qx");
  return Parse::implementation(lb);
}

const Env::t* env_with(std::string_view declarations) {
  const Env::t* env = Typemod::initial_env(Location::none, true, std::nullopt, {});
  // Without declarations nothing is parsed and the initial environment itself is returned.
  if (declarations.empty()) return env;
  return Env::add_signature(
      Typemod::transl_signature(env, parse_interface(declarations))->sig_type, env);
}

Typemod::structure_result type_source(const Env::t* env, std::string_view source) {
  return Typemod::type_structure(false, false, std::nullopt, env, parse_structure(source));
}

std::string print_signature(const Env::t* env, const Types::signature& sg) {
  std::string out;
  Format::formatter f(out);
  Printtyp::wrap_printing_env(false, env, [&] { Printtyp::signature(f, sg); });
  // The formatter can still hold pending text, so it is flushed before out is returned.
  Format::pp_print_flush(f);
  return out;
}

std::string typed(std::string_view source, std::string_view declarations) {
  std::string out;
  std::string report = report_of([&] {
    const Env::t* env = env_with(declarations);
    Typemod::structure_result r = type_source(env, source);
    out = print_signature(env, Typemod::simplify(r.env, r.names, r.sig));
  });
  // A non-empty report wins even when out was filled, so a warning alone replaces the signature.
  return report.empty() ? out : report;
}

}  // namespace tavik::test::module_source
