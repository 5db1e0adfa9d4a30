/*
 * Types a whole structure or interface from source text and returns its signature as text, with
 * warnings before it, or the report of the error that stopped it. Both entry points do their work
 * inside outcome_of, so an error in the declarations text comes back as a report just like one in
 * the source.
 */
#include "tests/support/unit_source.h"

#include "parsing/location.h"
#include "parsing/parse.h"
#include "tests/support/typing_source.h"
#include "typing/env.h"
#include "typing/printtyp_env.h"
#include "typing/printtyp_modules.h"
#include "typing/typemod.h"
#include "utils/format.h"
#include "utils/lexing.h"

namespace tavik::test::unit_source {

namespace {

std::string printed_signature(const Env::t* env, Types::signature sg) {
  std::string out;
  Format::formatter f(out);
  Printtyp::wrap_printing_env(false, env, [&] { Printtyp::signature(f, sg); });
  // Moves what the formatter still holds into `out` before it is returned.
  Format::pp_print_flush(f);
  return out;
}

}  // namespace

const Env::t* env_with(std::string_view declarations) {
  const Env::t* env = Typemod::initial_env(Location::none, true, std::nullopt, {});
  if (declarations.empty()) return env;
  return Env::add_signature(Typemod::transl_signature(env, parse_interface(declarations))->sig_type,
                            env);
}

std::string structure(std::string_view source, std::string_view declarations) {
  return outcome_of([&] {
    const Env::t* env = env_with(declarations);
    Location::input_name = "a.qx";
    Lexing::lexbuf lb = Lexing::from_string(std::string(source));
    Location::init(lb, "a.qx");
    Typemod::structure_result r =
        Typemod::type_structure(false, false, std::nullopt, env, Parse::implementation(lb));
    // Simplified in the environment that typing produced, but printed in the one from before it.
    return printed_signature(env, Typemod::simplify(r.env, r.names, r.sig));
  });
}

std::string interface(std::string_view source, std::string_view declarations) {
  return outcome_of([&] {
    const Env::t* env = env_with(declarations);
    const Typedtree::signature* sg = Typemod::transl_signature(env, parse_interface(source));
    return printed_signature(env, sg->sig_type);
  });
}

}  // namespace tavik::test::unit_source
