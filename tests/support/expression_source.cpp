/*
 * Turns source text into typed trees: parse builds the syntax tree, type_expression hands it to
 * Typecore with or without an expected type, and typed renders the type or the error as text. The
 * parsers set Location::input_name as well as the buffer's own position, so reports carry the name
 * that error_at spells out.
 */
#include "tests/support/expression_source.h"

#include <exception>

#include "tavik/parsing/lexer.h"
#include "tavik/parsing/location.h"
#include "tavik/parsing/parse.h"
#include "tests/support/typing_source.h"
#include "tavik/typing/algebra/ctype_levels.h"
#include "tavik/typing/declarations/typetexp.h"
#include "tavik/typing/env/env.h"
#include "tavik/typing/typers/typecore_shared.h"
#include "tavik/utils/lexing.h"

namespace tavik::test::expression_source {

const Env::t* env(std::string_view declarations) {
  return test::declare(Env::initial_safe_string(), declarations);
}

const Parsetree::expression* parse(std::string_view source) {
  Location::input_name = "a.qx";
  Lexing::lexbuf lb = Lexing::from_string(std::string(source));
  Location::init(lb, "a.qx");
  return Parse::expression(lb);
}

const Parsetree::pattern* parse_pattern(std::string_view source) {
  Location::input_name = "a.qx";
  Lexing::lexbuf lb = Lexing::from_string(std::string(source));
  Location::init(lb, "a.qx");
  return Parse::pattern(lb);
}

Types::type_expr* type(const Env::t* env, std::string_view type) {
  // Type variables named by an earlier call are forgotten first, so 'a here is not tied to an 'a
  // read before.
  Typetexp::reset_type_variables();
  return Typetexp::transl_simple_type(env, std::nullopt, false, test::parse_type(type))->ctyp_type;
}

const Typedtree::expression* type_expression(
    const Env::t* env, std::string_view source, std::string_view expected,
    std::optional<Typecore::type_expected_explanation> explanation) {
  const Parsetree::expression* e = parse(source);
  // An explanation travels with an expected type, so when only the explanation is given a fresh
  // variable serves as that type; type_exp runs only with neither.
  if (expected.empty() && !explanation) return Typecore::type_exp(env, e);
  Types::type_expr* ty = expected.empty() ? Ctype::newvar() : type(env, expected);
  return Typecore::type_expect(env, e, Typecore::mk_expected(explanation, ty));
}

std::string typed(const Env::t* env, std::string_view source, std::string_view expected,
                  std::optional<Typecore::type_expected_explanation> explanation) {
  return test::outcome_of([&] {
    return test::show_type(type_expression(env, source, expected, explanation)->exp_type);
  });
}

std::string error_at(int from, int to) {
  return "File \"a.qx\", line 1, characters " + std::to_string(from) + "-" + std::to_string(to) +
         ":\nError: ";
}

}  // namespace tavik::test::expression_source
