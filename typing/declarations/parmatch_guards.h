// Two more analyses of a match's cases (part of `Parmatch`): guards reading a variable that an
// or-pattern binds at different places in its alternatives (warning 57), and variant pressure,
// which closes the polymorphic-variant types whose tags the patterns cover completely.
#pragma once

#include <vector>

#include "tavik/typing/declarations/parmatch_matrix.h"
#include "tavik/typing/types/ident.h"

namespace tavik::Parmatch {

// Warns, for each guarded case, about the variables of its guard that its or-pattern binds at
// different places, unless earlier unguarded cases take the values where they differ.
void check_guard_ambiguity(const std::vector<const Typedtree::case_*>& cases);

// Closes the rows of the polymorphic-variant types that the patterns cover completely.
void pressure_variants(Typedtree::environment env, const std::vector<const pattern*>& patterns);
// The same over the value parts of computation patterns, then over their exception parts.
void pressure_variants_in_computation_pattern(Typedtree::environment env,
                                              const std::vector<const pattern*>& patterns);

// The identifiers of the expression's values, the heads of their paths, for the guard check: a
// module unpacked by a pattern counts as its source only where the module is used.
Ident::Set::t all_rhs_idents(const Typedtree::expression* e);

}  // namespace tavik::Parmatch
