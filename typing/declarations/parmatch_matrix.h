// Pattern matrices (part of `Parmatch`): the toolkit the match analyses and match compilation
// share. A matrix has one row per case and one column per position in the matched value; its
// first column is simplified into heads (or-patterns expanded), checked for coherence, and the
// rows are grouped by the head that admits them, each group's rows getting the head's arguments
// as new columns. Also the operations the other way: a pattern rebuilt from the front of a row,
// the constructors a set of rows misses, and typed patterns turned into parse-tree patterns with
// fresh names for expression typing to check.
//
// Every analysis carries its own kind of row (a pattern vector, a usefulness row, an ambiguity
// row): simplification and specialisation name a row by its index among the rows they were
// given (`rest`), and the analysis puts the arguments in front of that row's rest itself.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "tavik/typing/declarations/patterns.h"
#include "tavik/utils/hashtbl.h"

namespace tavik::Parsetree {
struct pattern;
}

namespace tavik::Parmatch {

using Typedtree::pattern;
using row = Patterns::pattern_list;  // a pattern vector
using matrix = std::vector<row>;

// `+` (a variable of that name), the constructor not defined yet of a fragility check.
extern const pattern* new_constructor_pat;
// The integer 0 with the placeholder type, for variant pressure.
extern Patterns::simple_view zero_pat;

// ---- Simplification and coherence ----

// A row of a simplified matrix: the head of its first pattern, that pattern's arguments, and
// the index of the row the rest comes from.
struct simplified_row {
  Patterns::head head;
  row args;
  size_t rest;
};
using simplified_matrix = std::vector<simplified_row>;

// The simplified rows of a first pattern: its variables stripped, an or-pattern expanded
// (left alternative first), each with `rest`.
void simplify_head_pat(const pattern* p, size_t rest, simplified_matrix& out);
// The first column of every row simplified by `simplify_head`, rest i for the row at i;
// Assert_failure on a row of width 0.
simplified_matrix simplify_first_col(const matrix& m,
                                     void (*simplify_head)(const pattern*, size_t,
                                                           simplified_matrix&) = simplify_head_pat);
std::vector<const Patterns::head*> first_column(const simplified_matrix& m);
bool all_coherent(std::span<const Patterns::head* const> column);
// Whether every pattern of r is a wildcard or a variable (aliased or not): r matches every
// value, and so does every row specialised or defaulted from it, so a matrix holding it stays
// one that covers every value all the way down a search.
bool all_wildcards(const row& r);
bool has_all_wildcards_row(const matrix& m);

// ---- Specialisation ----

// Whether d admits h: a wildcard always, otherwise a head of the same kind and identity.
bool simple_match(const Patterns::head& d, const Patterns::head& h);
// The arguments h gives under d: a record's fields in d's labels, wildcards shaped by d for a
// wildcard h.
row simple_match_args(const Patterns::head& d, const Patterns::head& h, const row& args);
// The head that discriminates the first column against q's: q's own, or for a wildcard or
// record q one refined by the rows' tuple, lazy or record heads.
Patterns::head discr_pat(const Patterns::simple_view& q, const simplified_matrix& m);

// What `simple_match` compares of a head when that alone decides it (constants, constructors of
// a variant, variant tags, array lengths): heads of one kind match exactly when their keys are
// equal.
struct head_key {
  Patterns::head_kind kind;
  uint8_t sub;            // the constant's kind, or the constructor tag's
  int64_t n;              // the value, tag number, length, or float bits
  std::string_view text;  // a string constant, a variant tag
  bool operator==(const head_key&) const = default;
};
struct head_key_hash {
  size_t operator()(const head_key& k) const;
};
std::optional<head_key> key_of(const Patterns::head& h);
// The key of a pattern under its aliases when it is a constant, a constructor of a variant or a
// variant tag.
std::optional<head_key> pattern_key(const pattern* p);
// Two patterns of these keys have no common value and neither is below the other: both keyed,
// of one kind, and different.
bool keys_apart(const std::optional<head_key>& a, const std::optional<head_key>& b);

// A row of a specialised matrix: the arguments to put in front of the rest of row `rest`.
struct specialized_row {
  row args;
  size_t rest;
};
std::vector<specialized_row> build_specialized_submatrix(const Patterns::head& d,
                                                         const simplified_matrix& m);
struct group {
  Patterns::head head;
  std::vector<specialized_row> rows;  // its own rows, then every default row
};
struct specialized_submatrices {
  std::vector<size_t> default_rows;  // the rows whose first pattern is a wildcard
  std::vector<group> groups;         // in the order of their first rows
};
specialized_submatrices build_specialized_submatrices(const Patterns::head& d,
                                                      const simplified_matrix& m);
// `args` followed by r from `from` on: the row extension of pattern matrices.
row extend(const row& args, const row& r, size_t from);
// The matrix of a specialisation of m: each row's arguments in front of the rest of m's row.
matrix specialized(const std::vector<specialized_row>& rows, const matrix& m);
// The default matrix of m: the rows at those indices without their first column.
matrix default_matrix(const std::vector<size_t>& rows, const matrix& m);

// Whether the groups' heads cover their type: with `closing`, a row not fixed counts its
// unmatched either-fields as covered.
bool full_match(bool closing, const std::vector<group>& groups);

// ---- Rebuilding a pattern from a row ----

// A pattern of q's shape made from the front of r, followed by the rest of r.
row do_set_args(bool erase_mutable, const pattern* q, const row& r);
row set_args(const pattern* q, const row& r);
// The same, with a wildcard for every mutable field of a record.
row set_args_erase_mutable(const pattern* q, const row& r);

// ---- Missing constructors ----

// A constructor with the other fields of the pattern it was read from.
using constructor_pattern = Patterns::pattern_data<const Types::constructor_description*>;
constructor_pattern constructor_pattern_of(const Patterns::head& h);

// The constructors of the type of `c` whose names are not among those used, constant ones
// first, each part in declaration order.
std::vector<const Types::constructor_description*> complete_constrs(
    const constructor_pattern& c, const std::vector<const Types::constructor_description*>& used);
// The example pattern as the constructor with wildcard arguments.
const pattern* pat_of_constr(const pattern* example, const Types::constructor_description* c);
// The or-pattern of the constructors over the example head; Empty for none.
const pattern* pat_of_constrs(const Patterns::head& example,
                              const std::vector<const Types::constructor_description*>& cs);
// p1 | (p2 | ...); Assert_failure for none.
const pattern* orify_many(std::span<const pattern* const> ps);
// The constructors no group covers, as one pattern; new_constructor_pat for an extension
// constructor or a head that is not a constructor.
const pattern* build_other_constrs(const std::vector<group>& groups, const Patterns::head& h);
std::vector<const Types::constructor_description*> get_variant_constructors(
    Typedtree::environment env, Types::type_expr* ty);
// The path of the type constructor the type expands to.
const Path::t* get_constructor_type_path(Types::type_expr* ty, Typedtree::environment env);
// A variant tag whose field in the head's row is absent.
bool is_absent_pat(const Patterns::head& h);

// ---- Parse-tree patterns for expression typing ----

using constructor_table = Hashtbl::t<std::string, const Types::constructor_description*>;
using label_table = Hashtbl::t<std::string, const Types::label_description*>;
// A pattern with the descriptions its fresh names stand for.
struct converted {
  const Parsetree::pattern* pat;
  constructor_table constructors{7};
  label_table labels{7};
};
// Constructor and label names become fresh names ("#$" name counter) bound in the tables;
// variables are wildcards, but for `*extension*`. Built with Ast_helper, at its default
// location.
converted conv(const pattern* p);

// ---- Start-up ----

// new_constructor_pat and zero_pat, in the process arena.
void init();
// The fresh-name counter back to 0 (for tests: the programs never reset it).
void reset();

}  // namespace tavik::Parmatch
