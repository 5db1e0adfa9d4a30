/*
 * Translates extensions of open types and exception declarations from parsed to typed form, and
 * hands back an environment that holds the new constructors. Both routes create a scope, reset the
 * type variables, open a definition level, translate through transl_extension_constructor, close
 * the level, generalize and then look for unbound variables, in that order. A constructor is
 * either declared afresh or bound to an existing one, and the second case goes through rebind. The
 * type extension route also compares the written parameters with the declaration before
 * translating, and checks variance after generalizing.
 */
#include "tavik/typing/declarations/typedecl_extensions.h"

#include "tavik/parsing/builtin_attributes.h"
#include "tavik/typing/algebra/ctype_closed.h"
#include "tavik/typing/algebra/ctype_equal.h"
#include "tavik/typing/algebra/ctype_failures.h"
#include "tavik/typing/algebra/ctype_generalize.h"
#include "tavik/typing/algebra/ctype_instance.h"
#include "tavik/typing/algebra/ctype_instance_poly.h"
#include "tavik/typing/algebra/ctype_levels.h"
#include "tavik/typing/algebra/ctype_unify.h"
#include "tavik/typing/declarations/typedecl_errors.h"
#include "tavik/typing/declarations/typedecl_transl.h"
#include "tavik/typing/declarations/typedecl_variance.h"
#include "tavik/typing/declarations/typetexp.h"
#include "tavik/typing/env/env.h"
#include "tavik/typing/types/btype.h"
#include "tavik/typing/types/ident.h"
#include "tavik/typing/types/path.h"
#include "tavik/typing/types/predef.h"

namespace tavik::Typedecl {

using namespace Types;
namespace P = Parsetree;
namespace T = Typedtree;

namespace {

using Typing_arena::arena;

// Makes a new cell on each call, so no two type nodes built here start with a shared memo.
abbrev_memo_cell* new_memo() { return arena().make<abbrev_memo_cell>(constant_node<Memo_empty>()); }

// Covers the arguments and the explicit result type only. The extension's own parameters are left
// to the caller, which must generalize them itself.
void generalize_constructor(const extension_constructor* ext) {
  Btype::iter_type_expr_cstr_args(Ctype::generalize, ext->ext_args);
  if (ext->ext_ret_type) Ctype::generalize(*ext->ext_ret_type);
}

// Raises on the variable that the closedness test returns, located at the constructor and not at
// the whole extension.
void check_closed(const T::extension_constructor* ext) {
  if (std::optional<type_expr*> ty = Ctype::closed_extension_constructor(ext->ext_type))
    throw Error(ext->ext_loc, Unbound_variable_in_extension{.var = *ty, .ext = ext->ext_type});
}

const Env::t* add_extension(const T::extension_constructor* ext, const Env::t* env) {
  return Env::add_extension(true, is_rebind(ext), ext->ext_id, ext->ext_type, env);
}

// The rebinding of an existing constructor: its path, arguments and result type.
struct rebinding {
  // Taken from the tag of the constructor found, not from the identifier as written.
  const Path::t* path;
  const constructor_arguments* args;
  // Set only when the existing constructor is generalized, that is, has its own result type.
  std::optional<type_expr*> ret;
};

// Looks the constructor up, fits an instance of it to the extended type, then checks type equality
// and privacy before building the arguments. The order matters: the argument types take their
// final form only through the unification.
rebinding rebind(const Env::t* env, const Path::t* type_path, arena_list<type_expr*> type_params,
                 arena_list<type_expr*> typext_params, Asttypes::private_flag priv,
                 const Asttypes::loc<const Longident::t*>& lid) {
  Env::constructor_usage usage = priv == Asttypes::private_flag::Public
                                     ? Env::constructor_usage::Constr_exported
                                     : Env::constructor_usage::Constr_exported_private;
  const constructor_description* cdescr = Env::lookup_constructor(lid.loc, usage, lid.txt, env);
  auto [args, cstr_res, existentials] =
      Ctype::instance_constructor(Ctype::Keep_existentials_flexible{}, cdescr);
  type_expr* res;
  std::optional<type_expr*> ret;
  // A generalized constructor gets fresh parameters, shared by res and ret, so unifying res also
  // refines ret. For a result type of int t, the fresh 'a t becomes int t in both. Otherwise the
  // extension's own parameters are used directly, which ties the argument types to them, and ret
  // stays empty.
  if (cdescr->cdesc_generalized) {
    arena_list<type_expr*> params = Ctype::instance_list(type_params);
    res = Ctype::newconstr(type_path, params);
    ret = Ctype::newconstr(type_path, params);
  } else {
    res = Ctype::newconstr(type_path, typext_params);
  }
  try {
    Ctype::unify(env, cstr_res, res);
  } catch (const Ctype::Unify& e) {
    throw Error(lid.loc, Rebound_constructor_type_clash{.lid = lid.txt, .env = env, .trace = e.error});
  }
  // Unification may have made a parameter written "_" the same variable as one inside the
  // arguments. For "type _ t += A = B", where B carries a value of its parameter type, that
  // variable is now used, so its "_" name is removed. The arguments are packed in a tuple so that
  // one call collects their variables, and the test has to follow the unification that joins them.
  if (!cdescr->cdesc_generalized) {
    std::vector<type_expr*> vars = Ctype::free_variables(
        std::nullopt, Btype::newgenty(make_desc(Ttuple{.types = arena().make_list(args)})));
    for (type_expr* ty : typext_params) {
      const auto* v = dyn_as<Tvar>(get_desc(ty));
      if (!v || !v->name || v->name->view() != "_") continue;
      for (type_expr* w : vars)
        if (eq_type(w, ty)) {
          set_type_desc(ty, make_desc(Tvar{.name = std::nullopt}));
          break;
        }
    }
  }
  const Path::t* cstr_type_path = Btype::cstr_type_path(cdescr);
  arena_list<type_expr*> cstr_type_params = Env::find_type(cstr_type_path, env)->type_params;
  // Puts the applied type in front of its parameters, so one parameter gives the list ['a t; 'a].
  // Comparing such lists in a single call makes the head and the parameters agree under the same
  // matching of variables.
  auto with_head = [](const Path::t* p, arena_list<type_expr*> params) {
    std::vector<type_expr*> l{
        Btype::newgenty(make_desc(Tconstr{.path = p, .args = params, .abbrev = new_memo()}))};
    l.insert(l.end(), params.begin(), params.end());
    return arena().make_list(l);
  };
  if (!Ctype::is_equal(env, true, with_head(cstr_type_path, cstr_type_params),
                       with_head(type_path, type_params)))
    throw Error(lid.loc, Rebound_constructor_type_mismatch{.lid = lid.txt,
                                                           .constructor_type = cstr_type_path,
                                                           .extended_type = type_path});
  // Only a private constructor rebound publicly is refused. Private to private, public to private
  // and public to public all pass.
  if (cdescr->cdesc_private == Asttypes::private_flag::Private &&
      priv == Asttypes::private_flag::Public)
    throw Error(lid.loc, Rebound_constructor_private{.lid = lid.txt});
  const auto* tag = dyn_as<Tag_extension>(cdescr->cdesc_tag);
  TAVIK_ASSERT(tag);
  const constructor_arguments* cargs;
  // An inline record reaches this point as one argument, a type constructor applied to the
  // record's parameters. Its declaration is instantiated and its parameters unified with those
  // arguments, so that the label types refer to this rebinding's variables. If the label x has the
  // declared type 'a and the argument is int, x ends up as int. The labels come from the instance,
  // so the stored declaration is not altered.
  if (!cdescr->cdesc_inlined) {
    cargs = arena().make(Args_tuple{.types = arena().make_list(args)});
  } else {
    TAVIK_ASSERT(args.size() == 1);
    const auto* c = dyn_as<Tconstr>(get_desc(args[0]));
    TAVIK_ASSERT(c);
    const type_declaration* decl = Ctype::instance_declaration(*cdescr->cdesc_inlined);
    TAVIK_ASSERT(decl->type_params.size() == c->args.size());
    for (size_t i = 0; i < c->args.size(); ++i) Ctype::unify(env, decl->type_params[i], c->args[i]);
    const auto* rec = dyn_as<Type_record>(decl->type_kind);
    TAVIK_ASSERT(rec && rec->repr->kind == Record_extension::kind_v);
    cargs = arena().make(Args_record{.labels = rec->labels});
  }
  return {tag->path, cargs, ret};
}

}  // namespace

bool is_rebind(const T::extension_constructor* ext) {
  return ext->ext_kind->kind == T::Text_rebind::kind_v;
}

// Builds the typed constructor but does not generalize it, check it for unbound variables or add
// it to an environment; callers do that after closing their level. type_params belong to the
// declaration of the extended type and serve only rebinding, while typext_params are those of the
// extension and are recorded in the result. The constructor's own attributes govern warnings
// throughout.
const T::extension_constructor* transl_extension_constructor(
    int scope, const Env::t* env, const Path::t* type_path, arena_list<type_expr*> type_params,
    arena_list<type_expr*> typext_params, Asttypes::private_flag priv,
    const P::extension_constructor* sext) {
  return Builtin_attributes::warning_scope(sext->pext_attributes, [&] {
    const Ident::t* id = Ident::create_scoped(scope, sext->pext_name.txt.view());
    const constructor_arguments* args;
    std::optional<type_expr*> ret;
    const T::extension_constructor_kind* kind;
    if (const auto* d = dyn_as<P::Pext_decl>(sext->pext_kind)) {
      constructor_translation tr = make_constructor(env, sext->pext_loc, type_path, typext_params,
                                                    d->vars, d->args, d->res);
      args = tr.args;
      ret = tr.res;
      kind = arena().make(T::Text_decl{.vars = d->vars, .args = tr.targs, .res = tr.tres});
    } else {
      // Any kind other than a declaration is taken to be a rebinding.
      const auto& lid = as<P::Pext_rebind>(sext->pext_kind)->lid;
      rebinding r = rebind(env, type_path, type_params, typext_params, priv, lid);
      args = r.args;
      ret = r.ret;
      kind = arena().make(T::Text_rebind{.path = r.path, .lid = lid});
    }
    const extension_constructor* ext =
        arena().make(extension_constructor{.ext_type_path = type_path,
                                           .ext_type_params = typext_params,
                                           .ext_args = args,
                                           .ext_ret_type = ret,
                                           .ext_private = priv,
                                           .ext_loc = sext->pext_loc,
                                           .ext_attributes = sext->pext_attributes,
                                           .ext_uid = fresh_uid()});
    return arena().make(T::extension_constructor{.ext_id = id,
                                                 .ext_name = sext->pext_name,
                                                 .ext_type = ext,
                                                 .ext_kind = kind,
                                                 .ext_loc = sext->pext_loc,
                                                 .ext_attributes = sext->pext_attributes});
  });
}

// The flag extend matters only for private types: when it is false, new constructors are accepted
// on them.
std::pair<const T::type_extension*, const Env::t*> transl_type_extension(
    bool extend, const Env::t* env, const Location::t& loc, const P::type_extension* styext) {
  return Builtin_attributes::warning_scope(styext->ptyext_attributes, [&] {
    // One scope serves all the constructors of the extension.
    int scope = Ctype::create_scope();
    Typetexp::reset_type_variables();
    Ctype::begin_def();
    auto [type_path, type_decl] =
        Env::lookup_type(styext->ptyext_path.loc, styext->ptyext_path.txt, env);
    if (type_decl->type_kind->kind != Type_open::kind_v)
      throw Error(loc, Type_not_extensible{.path = type_path});
    // Rebindings are let through even here; only freshly declared constructors are refused, at
    // their own location.
    if (type_decl->type_private == Asttypes::private_flag::Private && extend)
      for (const P::extension_constructor* sext : styext->ptyext_constructors)
        if (sext->pext_kind->kind == P::Pext_decl::kind_v)
          throw Error(sext->pext_loc, Private_type_extended{.path = type_path});
    // Turns the upper bounds of each parameter into the annotations it permits. The flags cross
    // over: being covariant means not occurring negatively. With co true and cn false the entry is
    // {true, false, false}; with both true it is all false, so neither annotation may be written.
    Typedecl_variance::req allowed;
    for (Variance::t v : type_decl->type_variance) {
      auto [co, cn] = Variance::get_upper(v);
      allowed.push_back({!cn, !co, false});
    }
    std::optional<Includecore::type_mismatch> mismatch;
    if (static_cast<size_t>(type_decl->type_arity) != styext->ptyext_params.size()) {
      mismatch = Includecore::Arity_differs{};
    } else {
      // A written annotation may be weaker than the declaration but not stronger, so leaving it
      // out is accepted. This follows the arity test, so the positions correspond.
      Typedecl_variance::req written = Typedecl_variance::variance_of_params(styext->ptyext_params);
      for (size_t i = 0; i < written.size() && i < allowed.size(); ++i)
        if ((written[i].covariant && !allowed[i].covariant) ||
            (written[i].contravariant && !allowed[i].contravariant)) {
          mismatch = Includecore::Variance_differs{};
          break;
        }
    }
    if (mismatch)
      throw Error(loc, Extension_definition_mismatch{.path = type_path, .env = env,
                                                     .mismatch = *mismatch});
    T::type_parameters ttype_params = make_params(env, styext->ptyext_params);
    std::vector<type_expr*> params;
    for (const typed_param& p : ttype_params) params.push_back(p.first->ctyp_type);
    arena_list<type_expr*> type_params = arena().make_list(params);
    // Unifying an instance of the declared parameters with the written ones passes on the
    // constraints of the declaration without binding its own variables.
    arena_list<type_expr*> instances = Ctype::instance_list(type_decl->type_params);
    if (instances.size() != type_params.size()) throw Invalid_argument("List.iter2");
    for (size_t i = 0; i < instances.size(); ++i)
      Ctype::unify_var(env, instances[i], type_params[i]);
    // Every constructor is translated in the original env, so a rebinding cannot name a
    // constructor introduced by the same extension.
    std::vector<const T::extension_constructor*> constructors;
    for (const P::extension_constructor* sext : styext->ptyext_constructors)
      constructors.push_back(transl_extension_constructor(scope, env, type_path,
                                                          type_decl->type_params, type_params,
                                                          styext->ptyext_private, sext));
    // The level must be closed before generalizing, since generalization applies to variables of a
    // deeper level than the current one. All parameters and constructors are generalized before
    // any is checked, as they share variables.
    Ctype::end_def();
    for (type_expr* p : type_params) Ctype::generalize(p);
    for (const T::extension_constructor* ext : constructors) generalize_constructor(ext->ext_type);
    for (const T::extension_constructor* ext : constructors) check_closed(ext);
    // Reuses the bounds computed from the declaration and turns a variance failure into this
    // typer's error, keeping the location it came with.
    for (const T::extension_constructor* ext : constructors) {
      try {
        Typedecl_variance::check_variance_extension(env, type_decl, ext, {allowed, loc});
      } catch (const Typedecl_variance::Error& e) {
        throw Error(e.loc(), Variance_violation{.err = e.err()});
      }
    }
    // Each step extends the previous environment, so the last one holds every constructor in
    // source order.
    const Env::t* new_env = env;
    for (const T::extension_constructor* ext : constructors) new_env = add_extension(ext, new_env);
    const T::type_extension* tyext =
        arena().make(T::type_extension{.tyext_path = type_path,
                                       .tyext_txt = styext->ptyext_path,
                                       .tyext_params = ttype_params,
                                       .tyext_constructors = arena().make_list(constructors),
                                       .tyext_private = styext->ptyext_private,
                                       .tyext_loc = styext->ptyext_loc,
                                       .tyext_attributes = styext->ptyext_attributes});
    return std::pair{tyext, new_env};
  });
}

// The exception type has no parameters, hence the two empty lists, and nothing is left to check
// for arity or variance. The constructor is treated as public, so rebinding a private one fails.
std::pair<const T::extension_constructor*, const Env::t*> transl_exception(
    const Env::t* env, const P::extension_constructor* sext) {
  int scope = Ctype::create_scope();
  Typetexp::reset_type_variables();
  Ctype::begin_def();
  const T::extension_constructor* ext = transl_extension_constructor(
      scope, env, Predef::path_exn, {}, {}, Asttypes::private_flag::Public, sext);
  Ctype::end_def();
  generalize_constructor(ext->ext_type);
  check_closed(ext);
  return {ext, add_extension(ext, env)};
}

// The attributes of the whole declaration apply around the translation, outside the scope that the
// constructor opens for its own.
std::pair<const T::type_exception*, const Env::t*> transl_type_exception(
    const Env::t* env, const P::type_exception* sexn) {
  Builtin_attributes::check_no_alert(sexn->ptyexn_attributes);
  auto [ext, new_env] = Builtin_attributes::warning_scope(
      sexn->ptyexn_attributes, [&] { return transl_exception(env, sexn->ptyext_constructor); });
  return {arena().make(T::type_exception{.tyexn_constructor = ext,
                                         .tyexn_loc = sexn->ptyexn_loc,
                                         .tyexn_attributes = sexn->ptyexn_attributes}),
          new_env};
}

}  // namespace tavik::Typedecl
