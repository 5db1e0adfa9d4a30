// The module typer as the expression typer calls it (part of `Typecore`): cells filled at
// start-up by module typing, which is built after expression typing and depends on it. Until
// filled each holds a placeholder that fails an assertion.
#pragma once

#include <functional>
#include <memory>
#include <utility>
#include <vector>

#include "tavik/parsing/parsetree.h"
#include "tavik/typing/typedtree/typedtree.h"

namespace tavik::Shape {
struct t;
}

namespace tavik::Typecore {

// A module expression: the typed module and its shape (local modules, unpacked modules).
extern std::function<std::pair<const Typedtree::module_expr*, const Shape::t*>(
    const Env::t* env, const Parsetree::module_expr* smod)>
    type_module_ref;

// A local open declaration `let open M in e`: (used flag or none, environment, declaration) to
// (typed declaration, the items it brings into scope, environment with them). The flag is set
// once a component the open brings is used.
struct open_decl_typed {
  const Typedtree::open_declaration* decl;
  Types::signature items;
  const Env::t* env;
};
extern std::function<open_decl_typed(std::shared_ptr<bool> used, const Env::t* env,
                                     const Parsetree::open_declaration* sod)>
    type_open_decl_ref;

// A module packed at the package type (path, constraints): the typed module and, for each
// constrained name in order, the type found for it in the module.
using package_constraints = std::vector<std::pair<const Longident::t*, Types::type_expr*>>;
extern std::function<std::pair<const Typedtree::module_expr*, package_constraints>(
    const Env::t* env, const Parsetree::module_expr* smod, const Path::t* path,
    const package_constraints& constraints)>
    type_package_ref;

// Back to the placeholders (start-up of the expression typer).
void reset_module_refs();

}  // namespace tavik::Typecore
