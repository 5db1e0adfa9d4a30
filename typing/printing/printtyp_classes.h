// Outcome trees of class types, class declarations and class type declarations, and their
// printers. A class type prints as the abbreviation that names it when that is faithful (the
// self row was not met before and every parameter is a variable), otherwise as its object
// signature: the self type when it is aliased, constraints, instance variables and methods in
// name order. Part of Printtyp (typing/printing/printtyp.h).
#pragma once

#include <string_view>
#include <utility>
#include <vector>

#include "tavik/parsing/asttypes.h"
#include "tavik/typing/printing/printtyp_env.h"
#include "tavik/typing/types/outcometree.h"
#include "tavik/typing/types/types_decls.h"
#include "tavik/utils/format.h"

namespace tavik::Printtyp {

namespace O = Outcometree;

// (body, bound variables): a public method of polymorphic type shows its body; any other method
// its whole type.
std::pair<Types::type_expr*, std::vector<Types::type_expr*>> method_type(
    const Types::method_privacy* priv, Types::type_expr* ty);
void prepare_method(std::string_view name, const Types::method_info& m);
O::ptr<O::out_class_sig_item> tree_of_method(print_mode mode, std::string_view name,
                                             const Types::method_info& m);

// Prepares the types the tree of the class type will show, and records its self rows among
// the visited objects (which then decides between abbreviation and signature).
void prepare_class_type(const std::vector<Types::type_expr*>& params, const Types::class_type* cty);
O::ptr<O::out_class_type> tree_of_class_type(print_mode mode,
                                             const std::vector<Types::type_expr*>& params,
                                             const Types::class_type* cty);
// Full reset, then the class type without parameters.
void class_type(Format::formatter& ppf, const Types::class_type* cty);

// The parameter's variable name ("?" when its tree is not a variable); a parameter that is not
// a variable loses its marks.
O::out_type_param tree_of_class_param(Types::type_expr* param,
                                      std::pair<Asttypes::variance, Asttypes::injectivity> marks);

// The parameter and variance lists must have the same length (Invalid_argument "List.combine").
O::ptr<O::out_sig_item> tree_of_class_declaration(const Ident::t* id,
                                                  const Types::class_declaration* cl,
                                                  Types::rec_status rs);
void class_declaration(const Ident::t* id, Format::formatter& ppf,
                       const Types::class_declaration* cl);
O::ptr<O::out_sig_item> tree_of_cltype_declaration(const Ident::t* id,
                                                   const Types::class_type_declaration* cl,
                                                   Types::rec_status rs);
void cltype_declaration(const Ident::t* id, Format::formatter& ppf,
                        const Types::class_type_declaration* cl);

}  // namespace tavik::Printtyp
