// Module expressions and functor applications.
#include "tavik/typing/typers/typemod_modexpr.h"

#include <algorithm>

#include "tavik/parsing/builtin_attributes.h"
#include "tavik/parsing/location.h"
#include "tavik/typing/algebra/ctype.h"
#include "tavik/typing/env/env.h"
#include "tavik/typing/inclusion/includemod_check.h"
#include "tavik/typing/inclusion/mtype.h"
#include "tavik/typing/typers/typecore_errors.h"
#include "tavik/typing/typers/typecore_expansive.h"
#include "tavik/typing/typers/typecore_expr.h"
#include "tavik/typing/typers/typemod_checks.h"
#include "tavik/typing/typers/typemod_errors.h"
#include "tavik/typing/typers/typemod_modtypes.h"
#include "tavik/typing/typers/typemod_names.h"
#include "tavik/typing/typers/typemod_package.h"
#include "tavik/typing/typers/typemod_structure.h"
#include "tavik/typing/types/btype.h"
#include "tavik/typing/types/ident.h"
#include "tavik/typing/types/path.h"
#include "tavik/typing/types/subst.h"
#include "tavik/utils/clflags.h"
#include "tavik/utils/misc_fatal.h"
#include "tavik/utils/stack_check.h"
#include "tavik/utils/warnings.h"

namespace tavik::Typemod {

using Typing_arena::arena;
using Typing_arena::make;

namespace {

using typed_module = std::pair<const Typedtree::module_expr*, const Shape::t*>;

// Allocates the typed node through make. The node keeps the environment it was typed in next to
// its type, so later readers can interpret the paths in mod_type.
const Typedtree::module_expr* module_node(const Typedtree::module_expr_desc* desc,
                                          const Location::t& loc, const Types::module_type* mty,
                                          const Env::t* env, Typedtree::attributes attrs) {
  return make(Typedtree::module_expr{
      .mod_desc = desc, .mod_loc = loc, .mod_type = mty, .mod_env = env, .mod_attributes = attrs});
}

// Nodes are shared and const, so a new type goes onto a shallow copy; the description, location,
// environment and attributes stay those of m.
const Typedtree::module_expr* with_type(const Typedtree::module_expr* m,
                                        const Types::module_type* mty) {
  Typedtree::module_expr copy = *m;
  copy.mod_type = mty;
  return make(std::move(copy));
}

// The flag becomes all or nothing: true marks both sides of the inclusion check, false neither.
// Explicit constraints pass true, the coercion to a simplified structure signature passes false.
Includemod::mark mark_of(bool mark) {
  return mark ? Includemod::mark::Both : Includemod::mark::Neither;
}

constexpr const char* functor_application_context = "the signature of this functor application";

// ---- Paths ----

typed_module type_module_path(const type_module_context& ctx, const Env::t* env,
                              const Parsetree::module_expr* smod, const Parsetree::Pmod_ident* i) {
  const Location::t& loc = smod->pmod_loc;
  // In alias mode the lookup does not ask for the module to be loaded, since an alias needs only
  // the path and not the module's contents.
  const Path::t* path = Env::lookup_module_path(loc, /*load=*/!ctx.alias, i->lid.txt, env);
  // The node starts out with the type "alias of path". That is already the final answer in alias
  // mode; otherwise the type is replaced at the end through with_type.
  const Typedtree::module_expr* md =
      module_node(make(Typedtree::Tmod_ident{.path = path, .lid = i->lid}), loc,
                  make(Types::Mty_alias{.path = path}), env, smod->pmod_attributes);
  // A functor parameter must not be aliased, so inside functor (X : S) -> struct module Y = X end
  // the module Y gets the type of X even when the caller allowed an alias. The flag also goes to
  // the strengthening below.
  const bool aliasable = !Env::is_functor_arg(path, env);
  const Shape::t* shape = Env::shape_of_path(Shape::Sig_component_kind::t::Module, env, path);
  if (ctx.alias && aliasable) {
    // Returning early skips finding the module's type, so the head of the path is recorded here as
    // a global the unit requires.
    Env::add_required_global(Path::head(path));
    return {md, shape};
  }
  const Types::module_type* mty = ctx.strengthen
                                      ? Env::find_strengthened_module(aliasable, path, env)
                                      : Env::find_module(path, env)->md_type;
  // The module found may itself be an alias: with module N = M, using N outside alias mode finds
  // the type "alias of M". The alias is normalized and expanded to a real module type, and the
  // node is wrapped in an implicit constraint whose Coerce_alias coercion keeps the path that was
  // looked up.
  if (const auto* a = dyn_as<Types::Mty_alias>(mty); a && !ctx.alias) {
    const Path::t* p1 = Env::normalize_module_path(loc, env, a->path);
    const Types::module_type* expanded = Includemod::expand_module_alias(ctx.strengthen, env, p1);
    const Typedtree::module_coercion* coercion = make(Typedtree::Coerce_alias{
        .env = env, .path = path, .coercion = constant_node<Typedtree::Coerce_identity>()});
    return {module_node(make(Typedtree::Tmod_constraint{
                            .mod = md,
                            .mty = expanded,
                            .constraint = constant_node<Typedtree::Tmodtype_implicit>(),
                            .coercion = coercion}),
                        loc, expanded, env, smod->pmod_attributes),
            shape};
  }
  return {with_type(md, mty), shape};
}

// ---- Structures and functors ----

typed_module type_module_structure(const type_module_context& ctx, const Env::t* env,
                                   const Parsetree::module_expr* smod,
                                   const Parsetree::structure& items) {
  // The anchor is passed on only here and through constraints; functor bodies, functor arguments
  // and applied functors are typed with none.
  structure_result r = type_structure(false, ctx.in_functor_body, ctx.anchor, env, items);
  const Typedtree::module_expr* md =
      module_node(make(Typedtree::Tmod_structure{.str = r.str}), smod->pmod_loc,
                  make(Types::Mty_signature{.sig = r.sig}), env, smod->pmod_attributes);
  Types::signature simplified = simplify(r.env, r.names, r.sig);
  // Simplifying only drops items, so equal sizes mean that nothing was shadowed and the node can
  // be returned without a coercion. With three items of which one is shadowed, 2 differs from 3
  // and the structure is wrapped.
  if (simplified.size() == r.sig.size()) return {md, r.shape};
  // Shadowed items are dropped: the structure is coerced to what is left of its signature.
  return wrap_constraint_with_shape(env, /*mark=*/false, md,
                                    make(Types::Mty_signature{.sig = simplified}), r.shape,
                                    constant_node<Typedtree::Tmodtype_implicit>());
}

// Takes no context, because nothing of the surrounding one reaches the body: strengthening is on,
// aliasing is off, and whether the body is applicative depends on this functor's own parameter
// alone. A generative functor nested in an applicative one therefore types its body with
// in_functor_body false.
typed_module type_module_functor(const Env::t* env, const Parsetree::module_expr* smod,
                                 const Parsetree::Pmod_functor* f) {
  // The parameter is built twice, once for the typed tree and once for the functor's type. Both
  // branches must set both, and the two must agree on the identifier.
  const Typedtree::functor_parameter* tparam;
  const Types::functor_parameter* param;
  const Ident::t* shape_param = Shape::unnamed_functor_param;
  const Env::t* body_env = env;
  bool in_body = false;  // a generative functor's body may create types
  if (const auto* named = dyn_as<Parsetree::Named>(f->param)) {
    const Typedtree::module_type* arg = transl_modtype_functor_arg(env, named->mty);
    const int scope = Ctype::create_scope();
    // Stays empty for a parameter written as _. The body is then typed in the outer environment
    // and the shape keeps the unnamed parameter, but the functor still counts as applicative.
    std::optional<const Ident::t*> id;
    if (named->name.txt) {
      const Types::Uid uid = Shape::Uid::mk(Env::Current_unit::name());
      const Types::module_declaration* md = make(Types::module_declaration{
          .md_type = arg->mty_type, .md_attributes = {}, .md_loc = named->name.loc, .md_uid = uid});
      const Ident::t* ident = Ident::create_scoped(scope, named->name.txt->view());
      // The same uid goes into the declaration and the shape variable, so the two refer to one
      // definition. The arg flag records the identifier as a functor parameter, which is what
      // type_module_path asks about before it makes an alias.
      body_env = Env::add_module_declaration(/*check=*/true, ident, Types::module_presence::Mod_present,
                                             md, env, /*arg=*/true, Shape::var(uid, ident));
      id = ident;
      shape_param = ident;
    }
    tparam = make(Typedtree::Named{.id = id, .name = named->name, .mty = arg});
    param = make(Types::Param_named{.id = id, .mty = arg->mty_type});
    in_body = true;
  } else {
    tparam = constant_node<Typedtree::Unit>();
    param = constant_node<Types::Param_unit>();
  }
  // The body is typed in body_env, where the parameter is visible, while the functor's own node
  // below records env, where it is not.
  auto [body, body_shape] = type_module(
      {.alias = false, .strengthen = true, .in_functor_body = in_body, .anchor = std::nullopt},
      body_env, f->body);
  return {module_node(make(Typedtree::Tmod_functor{.param = tparam, .body = body}), smod->pmod_loc,
                      make(Types::Mty_functor{.param = param, .res = body->mod_type}), env,
                      smod->pmod_attributes),
          Shape::abs(std::nullopt, shape_param, body_shape)};
}

// ---- Constraints and unpacking ----

typed_module type_module_constraint(const type_module_context& ctx, const Env::t* env,
                                    const Parsetree::module_expr* smod,
                                    const Parsetree::Pmod_constraint* c) {
  // Strengthening is forced on whatever the context says, so that the argument's types stay tied
  // to its path when they are compared with the constraint.
  auto [arg, arg_shape] = type_module({.alias = ctx.alias,
                                       .strengthen = true,
                                       .in_functor_body = ctx.in_functor_body,
                                       .anchor = ctx.anchor},
                                      env, c->mod);
  // The module type is translated after the argument is typed, so an error in the argument is
  // reported before one in the constraint.
  const Typedtree::module_type* mty = transl_modtype(env, c->mty);
  auto [constrained, shape] = wrap_constraint_with_shape(
      env, /*mark=*/true, arg, mty->mty_type, arg_shape,
      make(Typedtree::Tmodtype_explicit{.mty = mty}));
  // The wrapper gives its node the argument's location and no attributes. Here the constraint was
  // written in the source, so both are replaced by those of the whole expression.
  Typedtree::module_expr copy = *constrained;
  copy.mod_loc = smod->pmod_loc;
  copy.mod_attributes = smod->pmod_attributes;
  return {make(std::move(copy)), shape};
}

typed_module type_module_unpack(const type_module_context& ctx, const Env::t* env,
                                const Parsetree::module_expr* smod,
                                const Parsetree::Pmod_unpack* u) {
  const Location::t& loc = smod->pmod_loc;
  // In principal mode the expression is typed one level deeper and the structure of its type is
  // then generalized. The check further down relies on this: a type that is still not
  // generalizable was not known for certain, and the warning is given. Both blocks must depend on
  // the same flag.
  if (Clflags::principal) Ctype::begin_def();
  const Typedtree::expression* exp = Typecore::type_exp(env, u->exp);
  if (Clflags::principal) {
    Ctype::end_def();
    Ctype::generalize_structure(exp->exp_type);
  }
  // Expanding the head lets an abbreviation for a package type be unpacked too. The errors below
  // carry the type before expansion, as the expression had it.
  Types::type_expr* expanded = Ctype::expand_head(env, exp->exp_type);
  const Types::module_type* mty = nullptr;
  switch (Types::get_desc(expanded)->kind) {
    case Types::Tpackage::kind_v: {
      const auto* pk = as<Types::Tpackage>(Types::get_desc(expanded));
      // Each type given in the package's constraints must be closed: (module S with type t = int)
      // passes, while a constraint such as type t = 'a is refused.
      for (const auto& c : pk->constraints)
        if (!Ctype::free_variables(std::nullopt, c.second).empty())
          throw Error(loc, env, Packed_module_type_has_variables{.type = exp->exp_type});
      if (Clflags::principal && !Typecore::generalizable(Btype::generic_level - 1, exp->exp_type))
        Location::prerr_warning(loc, Warnings::Not_principal{.what = "this module unpacking"});
      mty = modtype_of_package(env, loc, pk->path, pk->constraints);
      break;
    }
    // A bare variable means that the type is not known yet, so the report says that the signature
    // cannot be inferred, not that the expression is no packed module.
    case Types::Tvar::kind_v: throw Typecore::Error(loc, env, Typecore::Cannot_infer_signature{});
    default: throw Error(loc, env, Not_a_packed_module{.type = exp->exp_type});
  }
  // Unpacking can bring in new abstract types each time it runs, whereas an applicative functor
  // must give equal types for equal arguments. Only a module type without such types is accepted
  // in its body.
  if (ctx.in_functor_body && Mtype::contains_type(env, mty))
    throw Error(loc, env, Fresh_types_in_applicative_functor{});
  // The module comes from a run-time value, so there is no definition for the shape to point to.
  return {module_node(make(Typedtree::Tmod_unpack{.exp = exp, .mty = mty}), loc, mty, env,
                      smod->pmod_attributes),
          Shape::uidless_leaf};
}

typed_module type_module_aux(const type_module_context& ctx, const Env::t* env,
                             const Parsetree::module_expr* smod) {
  // Nested module expressions come back here through type_module, so the depth of the recursion
  // follows the source and the stack is checked at each level.
  check_stack();
  const Parsetree::module_expr_desc* d = smod->pmod_desc;
  switch (d->kind) {
    case Parsetree::Pmod_ident::kind_v:
      return type_module_path(ctx, env, smod, as<Parsetree::Pmod_ident>(d));
    case Parsetree::Pmod_structure::kind_v:
      return type_module_structure(ctx, env, smod, as<Parsetree::Pmod_structure>(d)->items);
    case Parsetree::Pmod_functor::kind_v:
      return type_module_functor(env, smod, as<Parsetree::Pmod_functor>(d));
    case Parsetree::Pmod_apply::kind_v:
      return type_application(smod->pmod_loc, ctx.strengthen, ctx.in_functor_body, env, smod);
    case Parsetree::Pmod_constraint::kind_v:
      return type_module_constraint(ctx, env, smod, as<Parsetree::Pmod_constraint>(d));
    case Parsetree::Pmod_unpack::kind_v:
      return type_module_unpack(ctx, env, smod, as<Parsetree::Pmod_unpack>(d));
    case Parsetree::Pmod_extension::kind_v:
      throw Error_forward(
          Builtin_attributes::error_of_extension(as<Parsetree::Pmod_extension>(d)->ext));
  }
  // Reached only by a description of a kind that has no case above, since every case returns or
  // throws.
  Misc::fatal_error("Typemod.type_module");
}

// Looks at the syntax alone: only a literal structure without items counts. A path to an empty
// module does not, nor does (struct end : sig end), whose outer node is a constraint. This decides
// whether a generative functor may be applied.
bool is_empty_structure(const Parsetree::module_expr* smod) {
  const auto* s = dyn_as<Parsetree::Pmod_structure>(smod->pmod_desc);
  return s && s->items.empty();
}

}  // namespace

// ---- Entry points ----

typed_module type_module(const type_module_context& ctx, const Env::t* env,
                         const Parsetree::module_expr* smod) {
  // Warning settings among the expression's attributes cover the typing of the whole expression,
  // nested ones included, because all the work is done inside the callback.
  return Builtin_attributes::warning_scope(smod->pmod_attributes,
                                           [&] { return type_module_aux(ctx, env, smod); });
}

// For callers that need neither a context nor the shape: no alias, strengthened, outside any
// functor body, without an anchor.
const Typedtree::module_expr* type_module(const Env::t* env, const Parsetree::module_expr* smod) {
  return type_module(
             {.alias = false, .strengthen = true, .in_functor_body = false, .anchor = std::nullopt},
             env, smod)
      .first;
}

// ---- Applications ----

typed_module type_application(const Location::t& loc, bool strengthen, bool in_functor_body,
                              const Env::t* env, const Parsetree::module_expr* sapp) {
  // Unfolded from the outside in; the arguments end up first applied first.
  small_vector<application, 2> args;  // most chains apply one or two functors
  const Parsetree::module_expr* sfunct = sapp;
  // F(A)(B) is parsed as the application of F(A) to B. The first round takes B and moves to F(A),
  // the second takes A and moves to F, which ends the loop with [B, A]; the reversal gives [A, B].
  // The arguments are thus typed last one first, and all of them before the functor.
  while (const auto* a = dyn_as<Parsetree::Pmod_apply>(sfunct->pmod_desc)) {
    check_stack();
    auto [arg, arg_shape] = type_module(
        {.alias = false, .strengthen = true, .in_functor_body = in_functor_body, .anchor = std::nullopt},
        env, a->argument);
    // Each entry keeps the location and attributes of its own partial application: in F(A)(B) the
    // entry of A has those of F(A), and its f_loc is that of F.
    args.push_back({.loc = sfunct->pmod_loc,
                    .attrs = sfunct->pmod_attributes,
                    .f_loc = a->functor->pmod_loc,
                    .arg_is_syntactic_unit = is_empty_structure(a->argument),
                    .arg = arg,
                    .arg_path = path_of_module(arg),
                    .arg_shape = arg_shape});
    sfunct = a->functor;
  }
  std::reverse(args.begin(), args.end());
  bool all_paths = true;
  // A single argument without a path, as in F(A)(struct end), turns off the strengthening of the
  // functor for the whole chain.
  for (const application& app : args) all_paths = all_paths && app.arg_path.has_value();
  typed_module funct = type_module({.alias = false,
                                    .strengthen = strengthen && all_paths,
                                    .in_functor_body = in_functor_body,
                                    .anchor = std::nullopt},
                                   env, sfunct);
  // The context keeps the innermost functor and the full argument list for error reports, while
  // funct moves on with each step. It points at the local args, which must not change or go away
  // while it is in use.
  const application_context ctx{.loc = loc, .sfunct = sfunct, .funct = funct.first, .args = &args};
  for (const application& app : args) funct = type_one_application(ctx, in_functor_body, env, funct, app);
  return funct;
}

std::pair<Includemod::functor_arg_descr, const Types::module_type*> simplify_app_summary(
    const application& app) {
  const Types::module_type* mty = app.arg->mod_type;
  if (app.arg_is_syntactic_unit) return {Includemod::Unit_argument{}, mty};
  if (app.arg_path) return {Includemod::Path_argument{.path = *app.arg_path}, mty};
  return {Includemod::Anonymous_argument{}, mty};
}

namespace {

// Describes the whole chain whichever step failed: if F(A)(B) fails at B, the report still has the
// type of F and a summary of both A and B.
[[noreturn]] void raise_apply_error(const application_context& ctx, const Env::t* env) {
  Includemod::apply_error err{
      .loc = ctx.loc, .env = env, .lid_app = std::nullopt, .mty_f = ctx.funct->mod_type, .args = {}};
  for (const application& app : *ctx.args) err.args.push_back(simplify_app_summary(app));
  throw Includemod::Apply_error(std::move(err));
}

// The result type of applying a functor to an argument that has no path: the parameter bound to
// the argument's type, then eliminated from the result.
const Types::module_type* eliminate_parameter(const Env::t* env, const application& app,
                                              const Ident::t* param,
                                              const Types::module_type* mty_functor,
                                              const Types::module_type* mty_res) {
  // The parameter is bound to the argument's actual type, not to the type the functor declares for
  // it, so that equations known only from the argument can be used to remove the parameter.
  const Env::t* env_arg = Env::add_module_declaration(/*check=*/false, param,
                                                      Types::module_presence::Mod_present,
                                                      Env::md(app.arg->mod_type), env, /*arg=*/true);
  check_well_formed_module(env_arg, app.loc, functor_application_context, mty_res);
  const Types::module_type* nondep;
  try {
    const Ident::t* ids[] = {param};
    // For a result sig val x : X.t end and an argument with type t = int, X.t becomes int and X is
    // gone. If a type that depends on the parameter has no such equation to replace it, the
    // elimination can fail, and the error is raised in env_arg, where the parameter can still be
    // printed.
    nondep = Mtype::nondep_supertype(env_arg, ids, mty_res);
  } catch (const Ctype::Nondep_cannot_erase&) {
    throw Error(app.loc, env_arg, Parameter_not_eliminable{.mty = mty_functor});
  }
  try {
    const Typedtree::module_coercion* c =
        Includemod::modtypes(app.loc, env_arg, Includemod::mark::Neither, mty_res, nondep);
    // A check on the elimination itself: the new type must include the old one without any change
    // of layout, since the application node records only the argument's coercion and nothing would
    // convert the result. A failure here is an internal error, not the user's.
    if (c->kind != Typedtree::Coerce_identity::kind_v)
      Misc::fatal_error("unexpected coercion from original module type to nondep_supertype one");
  } catch (const Includemod::Error&) {
    Misc::fatal_error("nondep_supertype not included in original module type");
  }
  return nondep;
}

}  // namespace

typed_module type_one_application(const application_context& ctx, bool in_functor_body,
                                  const Env::t* env, typed_module funct, const application& app) {
  const Typedtree::module_expr* f = funct.first;
  // A functor type with a named parameter is its own scraping. Scraping it would give a copy,
  // which an application to a path only reads (its result is substituted, its parameter
  // compared), so the type itself serves; a copy is kept only where a part of it is returned.
  const auto* own = dyn_as<Types::Mty_functor>(f->mod_type);
  const Types::module_type* scraped =
      own && own->param->kind == Types::Param_named::kind_v && app.arg_path
          ? f->mod_type
          : Env::scrape_alias(env, f->mod_type);
  switch (scraped->kind) {
    case Types::Mty_functor::kind_v: break;
    case Types::Mty_alias::kind_v:
      // The alias survived scraping, so its target could not be reached and it is unknown whether
      // it is a functor.
      throw Error(app.f_loc, env, Alias_target_missing{.path = as<Types::Mty_alias>(scraped)->path});
    case Types::Mty_ident::kind_v:
    case Types::Mty_signature::kind_v: raise_apply_error(ctx, env);
  }
  const auto* fn = as<Types::Mty_functor>(scraped);
  const Shape::t* shape = Shape::app(std::nullopt, funct.second, app.arg_shape);
  const auto* named = dyn_as<Types::Param_named>(fn->param);
  // A generative functor takes only a literal struct end. The reverse is not required: a functor
  // with a named parameter may be given struct end, which then goes through the ordinary inclusion
  // check.
  if (!named) {
    if (!app.arg_is_syntactic_unit)
      throw Error(app.f_loc, env, Generative_functor_applied_to_module{});
    // Each generative application creates its abstract types anew, so within an applicative body
    // it is allowed only if the functor's type contains none.
    if (in_functor_body && Mtype::contains_type(env, f->mod_type))
      throw Error(ctx.loc, env, Fresh_types_in_applicative_functor{});
    return {module_node(make(Typedtree::Tmod_apply{
                            .functor = f,
                            .argument = app.arg,
                            .coercion = constant_node<Typedtree::Coerce_identity>()}),
                        f->mod_loc, fn->res, env, app.attrs),
            shape};
  }
  const Typedtree::module_coercion* coercion;
  try {
    // The argument may have more than the parameter asks for; the coercion found here turns it
    // into what the functor expects and is stored in the application node.
    coercion = Includemod::modtypes(app.arg->mod_loc, env, Includemod::mark::Both,
                                    app.arg->mod_type, named->mty);
  } catch (const Includemod::Error&) {
    raise_apply_error(ctx, env);
  }
  const Types::module_type* mty_appl;
  if (app.arg_path) {
    const int scope = Ctype::create_scope();
    // The argument's path replaces the parameter in the result: applying functor (X : S) -> sig
    // type t = X.t end to M gives type t = M.t. An unnamed parameter leaves nothing to replace,
    // but the result is still rescoped to the new scope.
    const Subst::t* subst =
        named->id ? Subst::add_module_path(Path::ident(*named->id), *app.arg_path, Subst::identity)
                  : Subst::identity;
    mty_appl = Subst::modtype(Subst::Scope_rescope{scope}, subst, fn->res);
  } else if (!named->id) {
    // Without a name the parameter cannot occur in the result, so there is nothing to eliminate.
    mty_appl = fn->res;
  } else {
    mty_appl = eliminate_parameter(env, app, *named->id, scraped, fn->res);
  }
  // Substitution or elimination has made a new module type, so it is checked again before it
  // becomes the type of the application.
  check_well_formed_module(env, ctx.loc, functor_application_context, mty_appl);
  return {module_node(make(Typedtree::Tmod_apply{.functor = f, .argument = app.arg, .coercion = coercion}),
                      app.loc, mty_appl, env, app.attrs),
          shape};
}

// ---- Paths of modules ----

std::optional<const Path::t*> path_of_module(const Typedtree::module_expr* mexp) {
  check_stack();
  const Typedtree::module_expr_desc* d = mexp->mod_desc;
  switch (d->kind) {
    case Typedtree::Tmod_ident::kind_v: return as<Typedtree::Tmod_ident>(d)->path;
    case Typedtree::Tmod_constraint::kind_v:
      // A constraint does not hide the path: (M : S) still has the path M. This also sees through
      // the implicit constraint that type_module_path puts around an expanded alias.
      return path_of_module(as<Typedtree::Tmod_constraint>(d)->mod);
    case Typedtree::Tmod_apply::kind_v: {
      // An application has a path only if functors are applicative and both its parts have one:
      // F(A) gives the path of F applied to that of A, F(struct end) gives none. With the flag
      // off, even F(A) is treated as an argument without a path.
      if (!Clflags::applicative_functors) return std::nullopt;
      const auto* a = as<Typedtree::Tmod_apply>(d);
      std::optional<const Path::t*> arg = path_of_module(a->argument);
      if (!arg) return std::nullopt;
      std::optional<const Path::t*> fn = path_of_module(a->functor);
      if (!fn) return std::nullopt;
      return Path::apply(*fn, *arg);
    }
    case Typedtree::Tmod_structure::kind_v:
    case Typedtree::Tmod_functor::kind_v:
    case Typedtree::Tmod_unpack::kind_v: break;
  }
  return std::nullopt;
}

// ---- Constraints ----

const Typedtree::module_expr* wrap_constraint(const Env::t* env, bool mark,
                                              const Typedtree::module_expr* arg,
                                              const Types::module_type* mty,
                                              const Typedtree::module_type_constraint* constraint) {
  const Typedtree::module_coercion* coercion;
  try {
    // Both types first go through an identity substitution that keeps their scopes, so the
    // inclusion check works on its results and not on the types passed in. The new node still
    // carries mty itself.
    coercion = Includemod::modtypes(
        arg->mod_loc, env, mark_of(mark),
        Subst::modtype(Subst::Scope_keep{}, Subst::identity, arg->mod_type),
        Subst::modtype(Subst::Scope_keep{}, Subst::identity, mty));
  } catch (const Includemod::Error& e) {
    throw Error(arg->mod_loc, env, Signature_mismatch{.explanation = e.expl});
  }
  return module_node(make(Typedtree::Tmod_constraint{
                         .mod = arg, .mty = mty, .constraint = constraint, .coercion = coercion}),
                     arg->mod_loc, mty, env, {});
}

// Like wrap_constraint, but it compares the types as they are and also passes the shape through
// the check. Callers must go on with the returned shape, which matches the constrained type, and
// not with the one they passed in.
std::pair<const Typedtree::module_expr*, const Shape::t*> wrap_constraint_with_shape(
    const Env::t* env, bool mark, const Typedtree::module_expr* arg, const Types::module_type* mty,
    const Shape::t* shape, const Typedtree::module_type_constraint* constraint) {
  std::pair<Includemod::coercion, Includemod::shape> r;
  try {
    r = Includemod::modtypes_with_shape(shape, arg->mod_loc, env, mark_of(mark), arg->mod_type, mty);
  } catch (const Includemod::Error& e) {
    throw Error(arg->mod_loc, env, Signature_mismatch{.explanation = e.expl});
  }
  return {module_node(make(Typedtree::Tmod_constraint{
                          .mod = arg, .mty = mty, .constraint = constraint, .coercion = r.first}),
                      arg->mod_loc, mty, env, {}),
          r.second};
}

}  // namespace tavik::Typemod
