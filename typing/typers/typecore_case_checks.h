// Questions the case and let typers ask of patterns and types (part of `Typecore`): whether a
// parse-tree pattern names a polymorphic variant, whether a typed pattern uses a constructor
// with type equations, whether a type still holds an undecided variant tag, and the checks of
// a match's cases against the matched type: tags a closed row cannot have, exhaustiveness and
// unused cases, whose candidate patterns are confirmed by typing them.
#pragma once

#include <optional>
#include <vector>

#include "tavik/typing/algebra/ctype_levels.h"
#include "tavik/typing/declarations/parmatch_matrix.h"
#include "tavik/typing/typedtree/typedtree.h"
#include "tavik/typing/typers/typecore_patterns.h"
#include "tavik/typing/types/types.h"

namespace tavik::Typecore {

// Some sub-pattern is a variant tag or a `#t` pattern.
bool contains_polymorphic_variant(const Parsetree::pattern* p);
// Some sub-pattern is a constructor declared with its own result type.
bool contains_gadt(const Typedtree::pattern* p);
// Some polymorphic-variant type in ty, with a row that is not fixed, holds an undecided tag.
bool contains_variant_either(Types::type_expr* ty);
// A pattern-typing error at the first variant-tag pattern of p that names a tag its closed or
// fixed row cannot have.
void check_absent_variant(const Env::t* env, const Typedtree::pattern* p);

// What the typer saves around a candidate that may be abandoned.
struct typing_state {
  Ctype::levels levels;
  Types::snapshot snapshot;
  const Env::t* env;
};
typing_state save_state(const Env::t*& env);
void set_state(const typing_state& state, const Env::t*& env);

// The candidate typed as a value pattern at `level` in counter-example mode, or none when it
// does not type; the typing state is restored either way, so only the shape of the answer is
// meaningful. With a budget, the check may give up (alternatives_scope).
std::optional<const Typedtree::pattern*> partial_pred(
    int level, splitting_mode splitting, int explode, const Env::t* env, Types::type_expr* expected,
    const Parmatch::constructor_table& constructors, const Parmatch::label_table& labels,
    const Parsetree::pattern* candidate, std::optional<size_t> budget = std::nullopt);
// Exhaustiveness of the cases over `expected` (warnings 8 and 4).
Typedtree::partial check_partial(std::optional<int> level, const Env::t* env,
                                 Types::type_expr* expected, const Location::t& loc,
                                 const std::vector<const Typedtree::case_*>& cases);
// The same for one case (a let binding's).
Typedtree::partial check_partial(std::optional<int> level, const Env::t* env,
                                 Types::type_expr* expected, const Location::t& loc,
                                 const Typedtree::case_* single);
// Unused cases (warnings 11, 12, 56); a refutation case whose candidate types raises
// Error (Unrefuted_pattern).
void check_unused(std::optional<int> level, const Env::t* env, Types::type_expr* expected,
                  const std::vector<const Typedtree::case_*>& cases);

}  // namespace tavik::Typecore
