// Usefulness and refutation (part of `Parmatch`): the cases of a match that no value can
// select, the or-alternatives that never select one, and the cases whose values the types rule
// out; refutation cases (`-> .`) checked to be unreachable; the patterns that cover a type; and
// the precision order on patterns, which match compilation shares.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <unordered_map>
#include <variant>
#include <vector>

#include "tavik/typing/declarations/parmatch_compare.h"
#include "tavik/typing/declarations/parmatch_matrix.h"
#include "tavik/utils/function_ref.h"

namespace tavik::Parmatch {

// Whether some value is matched by the vector and by no row of the matrix.
bool satisfiable(const matrix& m, const row& v);

// p matches every value that q matches.
bool le_pat(const pattern* p, const pattern* q);
// Pairwise while both lists have elements.
bool le_pats(pattern_list ps, pattern_list qs);
bool irrefutable(const pattern* p);

// The elements that no other element is below by `le`, in their order.
template <class T, class Le>
std::vector<T> get_mins(Le&& le, const std::vector<T>& list) {
  // One pass keeps the elements no later element is below, last first; a second over that
  // result puts them back in order and drops those an earlier one is below.
  auto select_rec = [&](const std::vector<T>& ps) {
    std::vector<T> kept;
    for (size_t i = 0; i < ps.size(); ++i) {
      bool dominated = false;
      for (size_t j = i + 1; j < ps.size() && !dominated; ++j) dominated = le(ps[j], ps[i]);
      if (!dominated) kept.push_back(ps[i]);
    }
    return std::vector<T>(kept.rbegin(), kept.rend());
  };
  return select_rec(select_rec(list));
}

// Rows numbered in the order they are added, indexed by the key of their first pattern.
class first_column_index {
 public:
  void add(const row& r);
  // The rows numbered `from` on that r may meet or be ordered with by their first patterns (the
  // others are `keys_apart` from it), by increasing number.
  std::vector<size_t> near(const row& r, size_t from) const;

 private:
  static constexpr size_t none = SIZE_MAX;
  size_t size_ = 0;
  std::vector<size_t> unkeyed_;
  // The rows of a key chained from its latest one: most keys have one row, and a vector each
  // would be an allocation per constructor of a large variant.
  std::unordered_map<head_key, size_t, head_key_hash> latest_of_key_;
  // Per row: the row before it of its key, or none (also past the end: grown at a repeat only).
  std::vector<size_t> earlier_of_key_;
  std::array<std::vector<size_t>, 8> by_kind_;  // the keyed rows, by their head kind
};

// get_mins of the rows by le_pats, without comparing rows whose first patterns are keys_apart.
matrix row_mins(matrix m);

// The typer's check of a case: (refutation case, constructor table, label table, candidate)
// gives the candidate typed, or none when no value of it exists. It may give up instead,
// raising Candidate_given_up (past its budget, for a case that is no refutation, or past the
// memory the unit has left): a case that is no refutation is then taken as reachable.
struct Candidate_given_up {};
// A refutation whose values could not all be searched or checked within the memory the unit has
// left: it cannot be taken as right. `example` is a pattern of the values left unchecked, `loc`
// the case's.
struct Refutation_unchecked {
  const Typedtree::pattern* example;
  Location::t loc;
};
using unused_predicate = function_ref<std::optional<const pattern*>(
    bool refute, const constructor_table& constructors, const label_table& labels,
    const Parsetree::pattern* candidate)>;

// Warns about unused cases (11), unused or-alternatives (12) and unreachable cases (56);
// raises Refutation_unchecked.
void check_unused(const unused_predicate& pred, const std::vector<const Typedtree::case_*>& cases);

// The patterns covering the values of a type.
enum class pattern_cover_split : uint8_t { single, several_cases };
struct Empty_type {};
struct Any_type {};
struct Pattern_cover {
  pattern_cover_split split;
  converted cover;
};
using pattern_of_type = std::variant<Empty_type, Any_type, Pattern_cover>;
pattern_of_type ppat_of_type(Typedtree::environment env, Types::type_expr* ty);
// One pattern per constructor of a variant (with `force`, or when it has one at most, or when
// every one has an explicit result type), a tuple, a record of wildcards, or a wildcard.
std::vector<const pattern*> pats_of_type(bool force, Typedtree::environment env,
                                         Types::type_expr* ty);

// The vectors describing every value matched by the vector and by no row.
matrix list_satisfying_vectors(const matrix& m, const row& v);

}  // namespace tavik::Parmatch
