// Object fields and polymorphic-variant rows in the forms the comparisons work on: field chains
// flattened into lists sorted by name and rebuilt, the members of two objects or rows paired by
// name, the row at the end of a chain, object names, and rows without their absent members.
//
// Names are ordered as byte strings. Walks read nodes through `Types::repr` (which skips absent
// fields), but the node they give back is the node as reached.
#pragma once

#include <span>
#include <tuple>
#include <utility>
#include <vector>

#include "tavik/typing/types/types.h"

namespace tavik::Ident {
struct t;
}

namespace tavik::Ctype {

using Types::type_expr;

// (method name, field kind, type).
using field = std::tuple<interned_string, const Types::field_kind*, type_expr*>;
// (method name, kind and type on the first side, kind and type on the second side).
using field_pair = std::tuple<interned_string, const Types::field_kind*, type_expr*,
                              const Types::field_kind*, type_expr*>;
// (tag, field), as a row holds them.
using row_field_entry = std::pair<interned_string, const Types::row_field*>;
// (tag, field on the first side, field on the second side).
using row_field_pair =
    std::tuple<interned_string, const Types::row_field*, const Types::row_field*>;

// The field chain of an object type; an internal assertion fails on any other type.
type_expr* object_fields(type_expr* ty);
// The fields of a chain sorted by name (fields of one name in the reverse of chain order), and
// the node the chain ends at.
std::pair<std::vector<field>, type_expr*> flatten_fields(type_expr* ty);
// A chain of new field nodes at `level` (scope 0), in the order of the list, ending in rest.
type_expr* build_fields(int level, std::span<const field> fields, type_expr* rest);
// Two lists sorted by name: (pairs of common names, fields only in the first, fields only in
// the second), each in name order.
std::tuple<std::vector<field_pair>, std::vector<field>, std::vector<field>> associate_fields(
    std::span<const field> fields1, std::span<const field> fields2);
// The node at the end of an object's field chain.
type_expr* object_row(type_expr* ty);
// Whether that node is a variable, a type constructor or a universal variable.
bool opened_object(type_expr* ty);
// Whether that node is not a variable.
bool concrete_object(type_expr* ty);
// The variable a field chain ends in; an internal assertion fails on any other end.
type_expr* fields_row_variable(type_expr* ty);
// Names an object type id(row variable, params...) (logged); nothing for a constructor
// application; a fatal error for any other type.
void set_object_name(const Ident::t* id, std::span<type_expr* const> params, type_expr* ty);
// Forgets the name of an object type (logged); nothing for a constructor application; a fatal
// error for any other type.
void remove_object_name(type_expr* ty);
// Sorted by tag, stable.
std::vector<row_field_entry> sort_fields_by_label(std::span<const row_field_entry> fields);
// (fields only in the first list, fields only in the second, pairs of common tags in
// descending tag order). Lists are sorted first, unless one of them is empty or holds a single
// tag the other lacks: then both come back as given, with no pairs.
std::tuple<std::vector<row_field_entry>, std::vector<row_field_entry>,
           std::vector<row_field_pair>>
merge_row_fields(std::span<const row_field_entry> fields1,
                 std::span<const row_field_entry> fields2);
// The fields that are not absent, in order. With erase, unmatched either-fields are made absent
// (logged, in every row sharing their extension) and dropped too.
std::vector<row_field_entry> filter_row_fields(bool erase, std::span<const row_field_entry> fields);

}  // namespace tavik::Ctype
