// Comparisons of typed patterns shared by the match analyses, match compilation and
// translation (part of `Parmatch`): the order on constants, compatibility (some value matched by
// both), the least upper bound (the values matched by both, as one pattern), and whether a
// match's patterns leave mutable state alone.
#pragma once

#include <span>
#include <string>
#include <vector>

#include "tavik/parsing/asttypes.h"
#include "tavik/typing/declarations/patterns.h"
#include "tavik/typing/typedtree/typedtree.h"
#include "tavik/utils/exn.h"

namespace tavik::Parmatch {

using pattern_list = std::span<const Typedtree::pattern* const>;

// Two patterns have no common value.
class Empty : public Constant_exn {
 public:
  Empty() : Constant_exn("Parmatch.Empty") {}
};

// Strings by their text alone, floats numerically (NaN below every number, equal to itself),
// anything else structurally: kinds in declaration order, then values.
int const_compare(const Asttypes::constant& c1, const Asttypes::constant& c2);

// A float literal's value ("1_000.", "0x1p3"); NaN for a text that is not one.
double float_of_literal(const std::string& literal);

// Compatibility with constructors judged equal by `equal`.
using constructor_equality = bool (*)(const Types::constructor_description*,
                                      const Types::constructor_description*);
bool compat_with(constructor_equality equal, const Typedtree::pattern* p,
                 const Typedtree::pattern* q);
bool compats_with(constructor_equality equal, pattern_list ps, pattern_list qs);

// The compatibility test over a constructor equality `Constr::equal(c1, c2)`.
template <class Constr>
struct Compat {
  static bool compat(const Typedtree::pattern* p, const Typedtree::pattern* q) {
    return compat_with(&Constr::equal, p, q);
  }
  static bool compats(pattern_list ps, pattern_list qs) {
    return compats_with(&Constr::equal, ps, qs);
  }
};

// The analyses' own: constructors equal when their tags are.
bool compat(const Typedtree::pattern* p, const Typedtree::pattern* q);
bool compats(pattern_list ps, pattern_list qs);

// A pattern matching exactly the values both match; Empty when there is none. New patterns
// take p's type and environment.
const Typedtree::pattern* lub(const Typedtree::pattern* p, const Typedtree::pattern* q);
std::vector<const Typedtree::pattern*> lubs(pattern_list ps, pattern_list qs);

// Whether matching p in a total match reads no mutable state (no array, no lazy, no mutable
// field); false for a partial match.
bool inactive(Typedtree::partial partial, const Typedtree::pattern* p);

// ---- Shared by the analyses ----

// A list of sub-patterns as a pattern list.
inline pattern_list list_of(const arena_list<const Typedtree::pattern*>& l) {
  return {l.data(), l.size()};
}
// The pattern under every outer alias.
const Typedtree::pattern* unalias(const Typedtree::pattern* p);
// Two record patterns' fields, each by increasing position, as two pattern lists of one
// length: a label on one side only gets a wildcard on the other.
void records_args(const Typedtree::pattern* p, const Typedtree::pattern* q,
                  Patterns::pattern_list& r1, Patterns::pattern_list& r2);

// A pattern of that description, type and environment, located nowhere, without extras or
// attributes.
const Typedtree::pattern* make_pat(const Typedtree::pattern_desc* desc, Types::type_expr* type,
                                   Typedtree::environment env);

}  // namespace tavik::Parmatch
