// The toolbox over typed patterns shared by pattern typing, the match analyses, the check of
// recursive definitions, match compilation and translation: the category of a pattern, its
// immediate sub-patterns, deep iteration and search, the variables it binds, renaming of its
// variables, and the split of a computation pattern into its value and exception parts.
//
// Patterns of both categories are one family (typedtree.h): a computation pattern is a
// `Tpat_value`, a `Tpat_exception`, or a `Tpat_or` of two computation patterns; everything else,
// an or-pattern of value patterns included, is a value pattern. Functions taken here accept
// patterns of either category; a transformation must give back a pattern of the category it got.
// New nodes are made in the types layer's current arena.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <utility>
#include <vector>

#include "tavik/typing/typedtree/typedtree.h"
#include "tavik/utils/function_ref.h"

namespace tavik::Typedtree {

enum class pattern_category : uint8_t { Value, Computation };
TAVIK_ENUM_SIZE(pattern_category, 2)  // stored in typed-tree files

using pattern_action = function_ref<void(const pattern*)>;
using pattern_transformation = function_ref<const pattern*(const pattern*)>;
using pattern_predicate = function_ref<bool(const pattern*)>;

// A variable a pattern binds, with the type of the pattern that binds it (the variable's own, or
// the alias's).
struct bound_ident {
  const Ident::t* id;
  loc<arena_string> name;
  Types::type_expr* type;
};

// A renaming of pattern variables; the first binding of an identifier counts.
using renaming = std::span<const std::pair<const Ident::t*, const Ident::t*>>;

// Located names for the tree's nodes.
template <class T>
loc<T> mkloc(T txt, const Location::t& l) {
  return {std::move(txt), l};
}
template <class T>
loc<T> mknoloc(T txt) {
  return {std::move(txt), Location::none};
}

// ---- Categories ----

// `Tpat_value` of p: p's location, type and environment, no extras, no attributes.
const pattern* as_computation_pattern(const pattern* p);
// The two sides of an or-pattern must agree; Assert_failure when they do not.
pattern_category classify_pattern_desc(const pattern_desc* d);
pattern_category classify_pattern(const pattern* p);

// ---- Immediate sub-patterns ----
// In order: the alias's pattern; the elements of a tuple or array; the arguments of a
// constructor; the argument of a variant when there is one; the patterns of a record's fields;
// the pattern under `lazy`, `Tpat_value` and `exception`; the left, then the right side of an
// or-pattern.

void shallow_iter_pattern_desc(pattern_action f, const pattern_desc* d);
// The description rebuilt with f applied to each immediate sub-pattern, every other field kept
// (lists front to back, an or-pattern right side first). A description without sub-patterns is
// returned as it is.
const pattern_desc* shallow_map_pattern_desc(pattern_transformation f, const pattern_desc* d);

// ---- Deep traversal: pre-order, left to right ----

void iter_general_pattern(pattern_action f, const pattern* p);
// f sees the value patterns only; computation patterns are traversed.
void iter_pattern(pattern_action f, const pattern* p);
// Stops at the first pattern satisfying f.
bool exists_general_pattern(pattern_predicate f, const pattern* p);
// Computation patterns count as false.
bool exists_pattern(pattern_predicate f, const pattern* p);

// ---- Bound variables ----
// In binding order: an alias binds after its pattern's variables; an or-pattern binds the
// variables of its left side.

void iter_bound_idents(function_ref<void(const bound_ident&)> f, const pattern* p);
std::vector<bound_ident> rev_pat_bound_idents_full(const pattern* p);
std::vector<bound_ident> pat_bound_idents_full(const pattern* p);
// The identifiers of `l`, last first.
std::vector<const Ident::t*> rev_only_idents(const std::vector<bound_ident>& l);
std::vector<const Ident::t*> pat_bound_idents(const pattern* p);
std::vector<bound_ident> rev_let_bound_idents_full(const arena_list<const value_binding*>& vbs);
std::vector<bound_ident> let_bound_idents_full(const arena_list<const value_binding*>& vbs);
std::vector<const Ident::t*> let_bound_idents(const arena_list<const value_binding*>& vbs);

// ---- Renaming ----

// The identifier `id` is renamed to (identifiers compare structurally); Not_found when none.
const Ident::t* alpha_var(renaming env, const Ident::t* id);
// p with its variables renamed by env: a variable env does not rename becomes `_`, and an alias
// env does not rename disappears, leaving its pattern.
const pattern* alpha_pat(renaming env, const pattern* p);

// ---- Splitting ----

// The value part and the exception part of a computation pattern; or-patterns of the parts take
// every field but the description from the or-pattern they come from.
std::pair<std::optional<const pattern*>, std::optional<const pattern*>> split_pattern(
    const pattern* cp);

}  // namespace tavik::Typedtree
