// Typed patterns and match cases from source text, for the tests of the match analyses, until
// the typers exist: a small typer of type declarations, type expressions, patterns and guards
// over the real environment (the initial one, then the declarations of the test).
//
// It covers what those tests write: variant, record (mutable fields too), abbreviation,
// extensible and GADT declarations with parameters (records of floats stored flat, `[@@unboxed]`
// types unboxed), type extensions, exceptions and externals; types made
// of variables, constructors, tuples, arrows and polymorphic variants (`[ ]`, `[> ]`, `[< > ]`);
// every value pattern but intervals, unpacking, `#t` and local opens; `exception p`; guards made
// of identifiers, constants, applications and tuples. A constructor or label is chosen among
// those of the expected type when it has them, else by its name alone. The variables of both
// sides of an or-pattern are one identifier each, as the typer makes them. Record fields come
// sorted by position, as the typer sorts them. A candidate's constructors and labels are looked up
// in the tables of the analysis that made it.
//
// Nodes go to the types layer's current arena; types at the current level, declarations at the
// generic one. A form it does not know raises Failure naming it.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "tavik/typing/declarations/parmatch_matrix.h"
#include "tavik/typing/typedtree/typedtree.h"

namespace tavik::Parsetree {
struct core_type;
struct value_description;
}  // namespace tavik::Parsetree

namespace tavik::test {

class pattern_typer {
 public:
  // The initial environment.
  pattern_typer();

  // Adds the type declarations, type extensions and exceptions of `source`.
  void declare(std::string_view source);
  // The type `source` at the current level.
  Types::type_expr* type(std::string_view source);
  Types::type_expr* type_of(const Parsetree::core_type* t);
  // `source` typed against `expected`.
  const Typedtree::pattern* pattern(std::string_view source, Types::type_expr* expected);
  const Typedtree::pattern* pattern(std::string_view source, std::string_view expected) {
    return pattern(source, type(expected));
  }
  // A parsed pattern typed against `expected`, in `env` (the typer's own by default).
  const Typedtree::pattern* pattern_of(const Parsetree::pattern* p, Types::type_expr* expected,
                                       const Env::t* in = nullptr);
  // The cases of `match e with ...`, `function ...` or `try e with ...`, their patterns typed
  // against `expected`; `.` is the refutation mark, any other right-hand side `()`.
  std::vector<const Typedtree::case_*> cases(std::string_view source, Types::type_expr* expected);
  std::vector<const Typedtree::case_*> cases(std::string_view source, std::string_view expected) {
    return cases(source, type(expected));
  }

  // A candidate of the match analyses typed against `expected`, its fresh names read in the
  // tables, as the typer checks counter-examples: none when it does not type, and every change
  // to the types undone either way.
  std::optional<const Typedtree::pattern*> candidate(const Parsetree::pattern* p,
                                                     Types::type_expr* expected,
                                                     const Parmatch::constructor_table& constructors,
                                                     const Parmatch::label_table& labels);

  const Env::t* env;

 private:
  void declare_external(const Parsetree::value_description* v);
};

}  // namespace tavik::test
