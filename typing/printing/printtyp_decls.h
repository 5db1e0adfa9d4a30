// Outcome trees of type, extension and value declarations, and their printers. Each builder
// resets the variable names and loop marks, prepares every type of the declaration, then builds
// the trees, so that parameters are named first and keep their names throughout. Part of
// Printtyp (typing/printing/printtyp.h).
#pragma once

#include <optional>
#include <utility>
#include <vector>

#include "tavik/typing/types/outcometree.h"
#include "tavik/utils/format.h"

namespace tavik {
namespace Ident {
struct t;
}
namespace Types {
struct type_expr;
struct type_declaration;
struct constructor_declaration;
struct constructor_arguments;
struct label_declaration;
struct extension_constructor;
struct value_description;
enum class rec_status : uint8_t;
enum class ext_status : uint8_t;
}  // namespace Types
}  // namespace tavik

namespace tavik::Printtyp {

namespace O = Outcometree;

O::out_type_decl tree_of_type_decl(const Ident::t* id, const Types::type_declaration* decl);
std::vector<O::ptr<O::out_type>> tree_of_constructor_arguments(
    const Types::constructor_arguments* args);
O::out_constr tree_of_constructor(const Types::constructor_declaration* cd);
O::out_label tree_of_label(const Types::label_declaration* l);
// The declaration's item as it stands. The exported `tree_of_type_declaration`
// (typing/printing/printtyp_trace.h) builds it with the declared identifier hidden; signatures hide
// their recursive groups themselves and call this one.
O::ptr<O::out_sig_item> tree_of_type_declaration_unhidden(const Ident::t* id,
                                                          const Types::type_declaration* decl,
                                                          Types::rec_status rs);
void constructor(Format::formatter& ppf, const Types::constructor_declaration* cd);
void label(Format::formatter& ppf, const Types::label_declaration* l);
void type_declaration(const Ident::t* id, Format::formatter& ppf,
                      const Types::type_declaration* decl);
// No reset: the caller has prepared the arguments.
void constructor_arguments(Format::formatter& ppf, const Types::constructor_arguments* args);
std::pair<std::vector<O::ptr<O::out_type>>, std::optional<O::ptr<O::out_type>>>
extension_constructor_args_and_ret_type_subtree(const Types::constructor_arguments* args,
                                                std::optional<Types::type_expr*> ret);
O::ptr<O::out_sig_item> tree_of_extension_constructor(const Ident::t* id,
                                                      const Types::extension_constructor* ext,
                                                      Types::ext_status es);
void extension_constructor(const Ident::t* id, Format::formatter& ppf,
                           const Types::extension_constructor* ext);
void extension_only_constructor(const Ident::t* id, Format::formatter& ppf,
                                const Types::extension_constructor* ext);
O::ptr<O::out_sig_item> tree_of_value_description(const Ident::t* id,
                                                  const Types::value_description* decl);
void value_description(const Ident::t* id, Format::formatter& ppf,
                       const Types::value_description* decl);

}  // namespace tavik::Printtyp
