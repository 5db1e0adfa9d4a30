// Outcome trees of types and the ready-made type printers of messages. Variables are named on
// first meeting, nodes marked as aliased print once in full with their alias and later as the
// alias's variable, paths are shortened in the printing environment. Part of Printtyp
// (typing/printing/printtyp.h).
#pragma once

#include <optional>
#include <utility>
#include <vector>

#include "tavik/typing/printing/printtyp_env.h"
#include "tavik/typing/types/outcometree.h"
#include "tavik/utils/format.h"
#include "tavik/utils/interned_string.h"

namespace tavik::Types {
struct constructor_arguments;
struct abbrev_name;
struct row_field;
}  // namespace tavik::Types

namespace tavik::Printtyp {

namespace O = Outcometree;

// When false, non-optional argument labels are left out of the trees.
extern bool print_labels;

O::ptr<O::out_type> tree_of_typexp(print_mode mode, Types::type_expr* ty);
// The argument of an optional label: the tree of t for `t option`, else "<hidden>".
O::ptr<O::out_type> tree_of_optional_argument(print_mode mode, Types::type_expr* ty);
O::out_row_field tree_of_row_field(print_mode mode,
                                   const std::pair<interned_string, const Types::row_field*>& f);
std::vector<O::ptr<O::out_type>> tree_of_typlist(print_mode mode,
                                                 const std::vector<Types::type_expr*>& tyl);
O::ptr<O::out_type> tree_of_typobject(print_mode mode, Types::type_expr* fields,
                                      std::optional<const Types::abbrev_name*> name);
std::pair<std::vector<std::pair<std::string, O::ptr<O::out_type>>>, std::optional<bool>>
tree_of_typfields(print_mode mode, Types::type_expr* rest,
                  const std::vector<std::pair<std::string, Types::type_expr*>>& fields);

void typexp(print_mode mode, Format::formatter& ppf, Types::type_expr* ty);
// The caller has prepared the type.
void prepared_type_expr(Format::formatter& ppf, Types::type_expr* ty);
// The usual "%a" printer of types: names start again.
void type_expr(Format::formatter& ppf, Types::type_expr* ty);
// Keeps the names given so far and the reserved names.
void type_expr_with_reserved_names(Format::formatter& ppf, Types::type_expr* ty);
// Shares the names of the types printed before.
void shared_type_scheme(Format::formatter& ppf, Types::type_expr* ty);
void type_scheme(Format::formatter& ppf, Types::type_expr* ty);
O::ptr<O::out_type> tree_of_type_scheme(Types::type_expr* ty);
void type_path(Format::formatter& ppf, const Path::t* p);

// (parameter, what it stands for) for each parameter that is not a plain variable.
std::vector<std::pair<O::ptr<O::out_type>, O::ptr<O::out_type>>> tree_of_constraints(
    const std::vector<Types::type_expr*>& params);
// A repeated parameter becomes a fresh one-element tuple of it, so that each is named apart.
std::vector<Types::type_expr*> filter_params(const std::vector<Types::type_expr*>& params);
void prepare_type_constructor_arguments(const Types::constructor_arguments* args);

}  // namespace tavik::Printtyp
