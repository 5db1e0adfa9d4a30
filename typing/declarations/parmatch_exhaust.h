// Exhaustiveness (part of `Parmatch`): whether the cases of a match cover every value of the
// matched type; when they do not, one value no unguarded case matches, confirmed well typed by
// the caller and reported with warning 8; when they do, whether the match would stay exhaustive
// with more constructors in the types it names (warning 4, fragile matches).
//
// Counter-examples are searched lazily: the search hands them to the consumer one at a time, in
// a fixed order, and stops as soon as the consumer has one it accepts.
#pragma once

#include <functional>
#include <optional>
#include <string_view>
#include <vector>

#include "tavik/typing/declarations/parmatch_matrix.h"
#include "tavik/utils/function_ref.h"

namespace tavik::Parmatch {

// The tag of a counter-example in a row fixed by a reason the match cannot see.
inline constexpr std::string_view private_tag_name = "<some private tag>";

// The typer's check of a counter-example: (constructor table, label table, candidate) gives
// the candidate typed, or none when it does not type; it may give up instead
// (Candidate_given_up), and the candidate, which may have values, is then the counter-example.
using partial_predicate = function_ref<std::optional<const pattern*>(
    const constructor_table& constructors, const label_table& labels,
    const Parsetree::pattern* candidate)>;

// Partial, with warning 8 and a counter-example the predicate accepts, or Total (then warning 4
// for each type that would leave it exhaustive with one more constructor). Reads the cases'
// patterns and whether they have a guard.
Typedtree::partial check_partial(const partial_predicate& pred, const Location::t& loc,
                                 const std::vector<const Typedtree::case_*>& cases);

// The counter-examples of width n that no row matches, handed to `yield` in order until it
// answers true (the answer of the search). With `ext`, the constructors of that type count as
// an incomplete signature, the missing one `new_constructor_pat`.
bool exhaust(const Path::t* ext, const matrix& m, int n, function_ref<bool(const row&)> yield);

// Whether some row matches the vector.
bool do_match(const matrix& m, const row& v);

// One pattern matching values that no group covers.
const pattern* build_other(const Path::t* ext, const std::vector<group>& groups);

}  // namespace tavik::Parmatch
