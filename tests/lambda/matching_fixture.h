// The fixture of the match compiler's tests: typed patterns from source (the analyses' typer),
// terms printed as the term printer shows them (identifiers without stamps), and small builders
// of actions, arguments and clauses.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "tavik/lambda/lambda.h"
#include "tavik/lambda/matching_matrix.h"
#include "tavik/lambda/printlambda.h"
#include "tests/lambda/terms.h"
#include "tests/typing/pattern_fixture.h"
#include "tavik/utils/clflags.h"
#include "tavik/utils/format.h"

namespace tavik::test {

class Matching_test : public Pattern_test {
 protected:
  void SetUp() override {
    Pattern_test::SetUp();
    Clflags::unique_ids = false;
    declare(
        "type t = A | B | C | D of int | E of int * int\n"
        "type r = { a : int; b : int; mutable c : int; d : int; e : int }");
  }

  static std::string lam(const Lambda::lambda* l) {
    return Format::asprintf("%a", Printlambda::lam, l);
  }
  // The action of clause n: the integer n.
  static const Lambda::lambda* act(int64_t n) { return cint(n); }
  // A variable term named `name`.
  static const Lambda::lambda* arg_var(std::string_view name) {
    return var(Ident::create_local(name));
  }
  // A term that is not a variable: the first field of a variable.
  static const Lambda::lambda* field0(const Lambda::lambda* l) {
    return prim(Lambda::make(Lambda::Pfield{.index = 0}), {l});
  }
  Matching::typed_clause typed(std::string_view source, std::string_view type, int64_t action,
                               std::vector<const Typedtree::pattern*> rest = {}) {
    return {{pat(source, type), std::move(rest)}, act(action)};
  }
};

}  // namespace tavik::test
