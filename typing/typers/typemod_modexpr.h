// Module expressions (part of `Typemod`): paths, structures, functors, applications, constraints
// and unpacked first-class modules typed into module expressions with their module types and
// shapes.
//
// - `type_module` is the entry; its context says whether a path may stay an alias, whether paths
//   get strengthened types, and whether the expression is inside the body of an applicative
//   functor (where creating fresh types is refused).
// - A chain of applications `F(X)(Y)` types every argument before the functor, then applies
//   one argument at a time (`type_one_application`): an argument with a path is substituted for
//   the parameter, the parameter of an anonymous argument is eliminated from the result.
// - `wrap_constraint` coerces a module to a module type (the inclusion check's coercion).
#pragma once

#include <optional>
#include <utility>
#include <vector>

#include "tavik/parsing/parsetree.h"
#include "tavik/typing/inclusion/includemod_types.h"
#include "tavik/typing/typedtree/typedtree.h"
#include "tavik/typing/types/shape.h"
#include "tavik/typing/types/types_decls.h"
#include "tavik/utils/small_vector.h"

namespace tavik::Typemod {

// Where a module expression is typed.
struct type_module_context {
  bool alias;  // a module path may keep its alias type
  bool strengthen;
  bool in_functor_body;
  std::optional<const Path::t*> anchor;
};

// The module expression and its shape. A path keeps its alias type only when ctx.alias is set
// and its head is not a functor parameter.
std::pair<const Typedtree::module_expr*, const Shape::t*> type_module(
    const type_module_context& ctx, const Env::t* env, const Parsetree::module_expr* smod);
// The form other typers use: no alias, strengthened, outside functor bodies, no anchor.
const Typedtree::module_expr* type_module(const Env::t* env, const Parsetree::module_expr* smod);

// One argument of a chain of applications, gathered before any application is typed.
struct application {
  Location::t loc;  // of `F(X)`
  Typedtree::attributes attrs;
  Location::t f_loc;  // of `F`
  bool arg_is_syntactic_unit;  // the argument is written `()` or `struct end`
  const Typedtree::module_expr* arg;
  std::optional<const Path::t*> arg_path;
  const Shape::t* arg_shape;
};
// What an application failure reports of every argument of its chain.
struct application_context {
  Location::t loc;  // of the whole chain
  const Parsetree::module_expr* sfunct;  // the innermost functor expression
  const Typedtree::module_expr* funct;  // its typing
  const small_vector<application, 2>* args;
};

std::pair<const Typedtree::module_expr*, const Shape::t*> type_application(
    const Location::t& loc, bool strengthen, bool in_functor_body, const Env::t* env,
    const Parsetree::module_expr* sapp);
std::pair<const Typedtree::module_expr*, const Shape::t*> type_one_application(
    const application_context& ctx, bool in_functor_body, const Env::t* env,
    std::pair<const Typedtree::module_expr*, const Shape::t*> funct, const application& app);
std::pair<Includemod::functor_arg_descr, const Types::module_type*> simplify_app_summary(
    const application& app);

// The path a module expression denotes (through constraints, and applications when functors
// are applicative), or none.
std::optional<const Path::t*> path_of_module(const Typedtree::module_expr* mexp);

// `Tmod_constraint` of arg to mty with the coercion of the inclusion, marking both sides used
// when `mark` is set; Signature_mismatch when arg's type is not included in mty.
const Typedtree::module_expr* wrap_constraint(const Env::t* env, bool mark,
                                              const Typedtree::module_expr* arg,
                                              const Types::module_type* mty,
                                              const Typedtree::module_type_constraint* constraint);
std::pair<const Typedtree::module_expr*, const Shape::t*> wrap_constraint_with_shape(
    const Env::t* env, bool mark, const Typedtree::module_expr* arg, const Types::module_type* mty,
    const Shape::t* shape, const Typedtree::module_type_constraint* constraint);

}  // namespace tavik::Typemod
