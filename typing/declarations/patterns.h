// The vocabulary of the match analyses (parmatch.h) and of match compilation over typed
// patterns: the wildcard, views of a pattern in which the cases an analysis ignores are gone,
// and the head of a pattern (its outermost constructor, constant, tuple, record, variant tag,
// array length or laziness) apart from its arguments.
//
// Views and heads are records of the typed pattern's six fields whose description is of
// another type. Everything here is pure: a view or head is a new value sharing its sub-patterns
// with the pattern it comes from; no pattern is changed. Patterns built here go to the types
// layer's current arena.
#pragma once

#include <cstdint>
#include <iterator>
#include <utility>
#include <vector>

#include "tavik/typing/typedtree/typedtree.h"
#include "tavik/utils/small_vector.h"

namespace tavik::Patterns {

// The fields every view and head keeps from the pattern it was made from, with a description
// of its own type.
template <class Desc>
struct pattern_data {
  Desc pat_desc;
  Location::t pat_loc;
  decltype(Typedtree::pattern::pat_extra) pat_extra;
  Types::type_expr* pat_type;
  Typedtree::environment pat_env;
  Typedtree::attributes pat_attributes;
};

// ---- Views ----

// The alternatives of the general view, one per value-pattern description. The three views
// share them: a novar view has no Var or Alias, a simple view no Var, Alias or Or.
enum class view_kind : uint8_t {
  Any,        // Tpat_any
  Var,        // Tpat_var
  Alias,      // Tpat_alias
  Constant,   // Tpat_constant
  Tuple,      // Tpat_tuple
  Construct,  // Tpat_construct, read without its existential annotation
  Variant,    // Tpat_variant
  Record,     // Tpat_record
  Array,      // Tpat_array
  Lazy,       // Tpat_lazy
  Or,         // Tpat_or
};

// An alternative and the typed description holding its content (`as<Typedtree::Tpat_tuple>
// (d.node)->pats`); `node` is of the description named beside the alternative above.
struct view_desc {
  view_kind kind;
  const Typedtree::pattern_desc* node;
};

using general_view = pattern_data<view_desc>;
using novar_view = general_view;   // never Var nor Alias
using simple_view = general_view;  // never Var, Alias nor Or

// ---- Heads ----

enum class head_kind : uint8_t { Any, Lazy, Construct, Constant, Tuple, Record, Variant, Array };

// A head: its alternative with the content that alternative has; the other fields are unused.
struct head_desc {
  head_kind kind = head_kind::Any;
  const Types::constructor_description* constructor = nullptr;  // Construct
  const Asttypes::constant* constant = nullptr;                 // Constant
  int size = 0;                                                 // Tuple, Array
  arena_list<const Types::label_description*> labels;           // Record, in field order
  Asttypes::label tag;                                          // Variant
  bool has_arg = false;                                         // Variant
  Typedtree::row_cell* cstr_row = nullptr;                      // Variant: the pattern's row
};

using head = pattern_data<head_desc>;

// A row of the match compiler: its first element apart from the rest.
template <class T>
struct non_empty_row {
  T first;
  std::vector<const Typedtree::pattern*> rest;
};

// ---- Wildcards ----

// `_` with the placeholder type in the empty environment, located nowhere; built at start-up.
extern const Typedtree::pattern* omega;
// A short list of patterns: the arguments of one pattern, a row of the exhaustiveness check.
using pattern_list = small_vector<const Typedtree::pattern*, 4>;

pattern_list omegas(int n);  // none for n < 1
// The list as a vector, for the match compiler's rows.
inline std::vector<const Typedtree::pattern*> vector_of(const pattern_list& l) {
  return {l.begin(), l.end()};
}
template <class List>
pattern_list omega_list(const List& l) {
  return omegas(static_cast<int>(std::size(l)));
}

// ---- Non-empty rows ----

// Assert_failure on an empty list.
non_empty_row<const Typedtree::pattern*> of_initial(const std::vector<const Typedtree::pattern*>& ps);
template <class T, class F>
auto map_first(F&& f, non_empty_row<T> row) {
  using U = decltype(f(row.first));
  return non_empty_row<U>{f(row.first), std::move(row.rest)};
}

// ---- Views ----

// omega's simple view.
extern simple_view simple_omega;

// The description of a value pattern in its view; Assert_failure on a computation pattern.
view_desc view_desc_of(const Typedtree::pattern_desc* d);
// The description back: a constructor comes back without its existential annotation.
const Typedtree::pattern_desc* erase_desc(const view_desc& d);

general_view view(const Typedtree::pattern* p);
const Typedtree::pattern* erase(const general_view& v);
// A variable becomes `_`; an alias is replaced by its pattern, stripped in turn.
novar_view strip_vars(const general_view& v);

// ---- Heads ----

int arity(const head& h);
// The head of a simple view and its argument patterns.
std::pair<head, pattern_list> deconstruct(const simple_view& q);
// The pattern of the head's shape with wildcards below it.
const Typedtree::pattern* to_omega_pattern(const head& h);
// The row of a variant head's type (expanded in the head's environment); Assert_failure when
// that type is not a polymorphic variant.
const Types::row_desc* type_row(const head& h);

// omega's head.
extern head omega_head;

// Start-up: the wildcards above, in the process arena (after the type algebra's).
void init();

}  // namespace tavik::Patterns
