// Open declarations, `module type of`, and normalisation (part of `Typemod`).
//
// - `type_open_decl` opens a module expression: a path is opened in place (typemod_modtypes.h's
//   `type_open_`); any other expression is typed and its signature entered afresh, its items
//   becoming hidden items of the enclosing structure (or exported ones at toplevel).
// - `type_module_type_of` gives the module type of `module type of ME`, aliases kept unless ME
//   carries [@remove_aliases].
// - `normalize_signature` simplifies the value types of a signature in place before it is
//   written to a compiled interface.
#pragma once

#include <memory>
#include <optional>
#include <utility>

#include "tavik/parsing/parsetree.h"
#include "tavik/typing/typedtree/typedtree.h"
#include "tavik/typing/types/types_decls.h"

namespace tavik::Typemod {

struct repeated_names;

struct open_decl_result {
  const Typedtree::open_declaration* open;
  Types::signature bound_items;  // what the structure's signature gains
  const Env::t* env;
};

// `used`, when given, is set once a component the open brings is used. The opened items are
// recorded in `names` as opened (hidden) unless toplevel is given and true.
open_decl_result type_open_decl(std::shared_ptr<bool> used, std::optional<bool> toplevel,
                                bool in_functor_body, repeated_names& names, const Env::t* env,
                                const Parsetree::open_declaration* sod);
// The form for local opens in expressions: not at toplevel, outside functor bodies, a table of
// its own.
open_decl_result type_open_decl(std::shared_ptr<bool> used, const Env::t* env,
                                const Parsetree::open_declaration* sod);

// The typed expression and its module type; Ungeneralizable_module when that type keeps a weak
// type variable.
std::pair<const Typedtree::module_expr*, const Types::module_type*> type_module_type_of(
    const Env::t* env, const Parsetree::module_expr* smod);

void normalize_signature(const Types::signature& sg);
void normalize_modtype(const Types::module_type* mty);
void normalize_signature_item(const Types::signature_item* item);

}  // namespace tavik::Typemod
