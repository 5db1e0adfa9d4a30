// Expressions typed from source text, for the tests of the expression typer: the environment of
// the initial (predefined) types with no module opened plus what the test declares, the
// expression read by our parser and typed by `Typecore::type_expect`, and what a user sees.
//
//   const Env::t* env = expression_source::env("val f : int -> int");
//   EXPECT_EQ(expression_source::typed(env, "f 1"), "int");
//   EXPECT_EQ(expression_source::typed(env, "f"), "int -> int");
//   EXPECT_EQ(expression_source::typed(env, "\"a\"", "int"), "File \"a.qx\", ...");
//
// Sources are named "a.qx" and start at character 0 of line 1. Nodes go to the types layer's
// current arena.
#pragma once

#include <string>
#include <string_view>

#include "tavik/parsing/parsetree.h"
#include "tavik/typing/typedtree/typedtree.h"
#include "tavik/typing/typers/typecore_expr.h"

namespace tavik::test::expression_source {

// The initial environment, then the declarations of `declarations` as `test::declare` reads
// them (types, `val`s, class types, module types).
const Env::t* env(std::string_view declarations = {});

// The expression read from source.
const Parsetree::expression* parse(std::string_view source);
// The pattern read from source.
const Parsetree::pattern* parse_pattern(std::string_view source);
// The type written in `type`, its variables fresh, at the current level.
Types::type_expr* type(const Env::t* env, std::string_view type);

// `source` typed in env against the type written in `expected` (its variables fresh), or against
// a fresh variable when it is empty, with the explanation when one is given; errors pass.
const Typedtree::expression* type_expression(
    const Env::t* env, std::string_view source, std::string_view expected = {},
    std::optional<Typecore::type_expected_explanation> explanation = std::nullopt);

// The warnings printed while typing, then the expression's type (its variables named afresh),
// or then the error report.
std::string typed(const Env::t* env, std::string_view source, std::string_view expected = {},
                  std::optional<Typecore::type_expected_explanation> explanation = std::nullopt);

// The head of an error report on characters from-to of line 1 of a source, up to "Error: ".
std::string error_at(int from, int to);

}  // namespace tavik::test::expression_source
