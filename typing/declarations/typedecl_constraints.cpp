/*
 * Builds a type declaration from a signature constraint, and makes and checks the declarations
 * used for recursive modules. The constraint path translates the source in the outer environment,
 * unifies it with an instance of the signature's declaration, merges the two, then computes
 * variance, immediacy and separability on the result. Type variables are created between
 * Ctype::begin_def and Ctype::end_def and generalised just after, so the order of those calls
 * matters. Failures leave as Typedecl::Error, with errors of the variance and separability passes
 * wrapped on the way.
 */
#include "tavik/typing/declarations/typedecl_constraints.h"

#include "tavik/parsing/location.h"
#include "tavik/typing/algebra/ctype_closed.h"
#include "tavik/typing/algebra/ctype_failures.h"
#include "tavik/typing/algebra/ctype_instance.h"
#include "tavik/typing/algebra/ctype_levels.h"
#include "tavik/typing/algebra/ctype_unify.h"
#include "tavik/typing/declarations/typedecl_checks.h"
#include "tavik/typing/declarations/typedecl_errors.h"
#include "tavik/typing/declarations/typedecl_groups.h"
#include "tavik/typing/declarations/typedecl_immediacy.h"
#include "tavik/typing/declarations/typedecl_separability.h"
#include "tavik/typing/declarations/typedecl_transl.h"
#include "tavik/typing/declarations/typedecl_variance.h"
#include "tavik/typing/declarations/typetexp.h"
#include "tavik/typing/env/env.h"
#include "tavik/typing/types/btype.h"
#include "tavik/typing/types/ident.h"
#include "tavik/typing/types/path.h"

namespace tavik::Typedecl {

using namespace Types;
namespace P = Parsetree;
namespace T = Typedtree;

namespace {
using Typing_arena::arena;
}  // namespace

// The parameters, constraints and manifest come from sdecl, while the kind and the unboxed default
// come from sig_decl when the arities agree and a manifest is given. Types are translated in
// outer_env, but unification and the later computations use sig_env.
const T::type_declaration* transl_with_constraint(const Ident::t* id,
                                                  std::optional<const Path::t*> fixed_row_path,
                                                  const Env::t* sig_env,
                                                  const type_declaration* sig_decl,
                                                  const Env::t* outer_env,
                                                  const P::type_declaration* sdecl) {
  Env::mark_type_used(sig_decl->type_uid);
  Typetexp::reset_type_variables();
  // Opens the level that end_def closes near the end. Variables made in between belong to it,
  // which is what lets generalize_decl generalise them afterwards; an Error thrown in between
  // leaves without reaching that end_def.
  Ctype::begin_def();
  T::type_parameters tparams = make_params(outer_env, sdecl->ptype_params);
  std::vector<type_expr*> param_types;
  for (const typed_param& p : tparams) param_types.push_back(p.first->ctyp_type);
  arena_list<type_expr*> params = arena().make_list(param_types);
  int arity = static_cast<int>(param_types.size());
  std::vector<std::tuple<const T::core_type*, const T::core_type*, Location::t>> cstrs;
  for (const auto& [sty, sty2, loc] : sdecl->ptype_cstrs) {
    const T::core_type* left = Typetexp::transl_simple_type(outer_env, std::nullopt, false, sty);
    const T::core_type* right = Typetexp::transl_simple_type(outer_env, std::nullopt, false, sty2);
    cstrs.emplace_back(left, right, loc);
  }
  std::optional<const T::core_type*> tman;
  std::optional<type_expr*> man;
  if (sdecl->ptype_manifest) {
    // The flag is false for a fixed type and true for the others, whereas both sides of a
    // constraint are translated with false.
    tman = Typetexp::transl_simple_type(outer_env, std::nullopt, !is_fixed_type(sdecl),
                                        *sdecl->ptype_manifest);
    man = (*tman)->ctyp_type;
  }
  // Unification below changes type variables in place, so it works on a fresh instance and leaves
  // the signature's own declaration as it was.
  const type_declaration* inst = Ctype::instance_declaration(sig_decl);
  // A different arity raises nothing here. With one parameter against two, the unification loop is
  // skipped, the kind stays abstract and the privacy is the one written in the source.
  bool arity_ok = arity == inst->type_arity;
  if (arity_ok) {
    for (size_t i = 0; i < param_types.size(); ++i) {
      try {
        // Ties the i-th source parameter to the i-th instance parameter, so that the constructors
        // or labels taken from inst speak of the new parameters. A failure is reported at the
        // parameter concerned.
        Ctype::unify_var(sig_env, param_types[i], inst->type_params[i]);
      } catch (const Ctype::Unify& e) {
        throw Error(tparams[i].first->ctyp_loc,
                    Inconsistent_constraints{.env = sig_env, .trace = e.error});
      }
    }
  }
  // Constraints come after the parameters, so each is checked against what the signature already
  // imposes on them. A clash is located at the constraint itself.
  for (const auto& [left, right, loc] : cstrs) {
    try {
      Ctype::unify(sig_env, left->ctyp_type, right->ctyp_type);
    } catch (const Ctype::Unify& e) {
      throw Error(loc, Inconsistent_constraints{.env = sig_env, .trace = e.error});
    }
  }
  bool concrete = arity_ok && inst->type_kind->kind != Type_abstract::kind_v;
  Asttypes::private_flag priv = sdecl->ptype_private;
  // Privacy is inherited from a concrete signature type: if that one is private and the constraint
  // says nothing, the result is private. Writing private against a concrete type is accepted, with
  // a deprecation warning.
  if (priv != Asttypes::private_flag::Private && concrete) priv = inst->type_private;
  if (concrete && sdecl->ptype_private == Asttypes::private_flag::Private)
    Location::deprecated(sdecl->ptype_loc, "spurious use of private");
  const type_kind* kind = constant_node<Type_abstract>();
  bool unboxed_default = false;
  if (arity_ok && man) {
    kind = inst->type_kind;
    unboxed_default = inst->type_unboxed_default;
  }
  type_declaration merged = new_declaration({.params = params,
                                             .kind = kind,
                                             .priv = priv,
                                             .manifest = man,
                                             .loc = sdecl->ptype_loc,
                                             .attributes = sdecl->ptype_attributes,
                                             .unboxed_default = unboxed_default,
                                             .uid = fresh_uid()});
  merged.type_variance = {};  // computed below
  const type_declaration* decl = arena().make(std::move(merged));
  // Must come before the closedness test, which has to see the declaration with its private row
  // already set.
  if (fixed_row_path) set_private_row(sig_env, sdecl->ptype_loc, *fixed_row_path, decl);
  if (std::optional<type_expr*> ty = Ctype::closed_type_decl(decl))
    throw Error(sdecl->ptype_loc, Unbound_variable_in_declaration{.var = *ty, .decl = decl});
  decl = name_recursion(sdecl, id, decl);
  // The three passes below all read decl and store their results in this copy, so none of them
  // sees what another has computed.
  type_declaration final_decl = *decl;
  try {
    final_decl.type_variance = arena().make_list(Typedecl_variance::compute_decl(
        sig_env, true, decl, Typedecl_variance::variance_of_params(sdecl->ptype_params)));
  } catch (const Typedecl_variance::Error& e) {
    throw Error(e.loc(), Variance_violation{.err = e.err()});
  }
  final_decl.type_immediate = Typedecl_immediacy::compute_decl(sig_env, decl);
  try {
    final_decl.type_separability =
        arena().make_list(Typedecl_separability::check_def(sig_env, decl));
  } catch (const Typedecl_separability::Error& e) {
    throw Error(e.loc(), Separability_violation{.err = e.err()});
  }
  decl = arena().make(std::move(final_decl));
  // The level is closed before generalising, as generalize_decl acts on variables deeper than the
  // current level.
  Ctype::end_def();
  generalize_decl(decl);
  // The typed tree keeps what was written: an abstract kind and the source's private flag, even
  // where typ_type holds the signature's kind or an inherited privacy.
  return arena().make(T::type_declaration{.typ_id = id,
                                          .typ_name = sdecl->ptype_name,
                                          .typ_params = tparams,
                                          .typ_type = decl,
                                          .typ_cstrs = arena().make_list(cstrs),
                                          .typ_kind = constant_node<T::Ttype_abstract>(),
                                          .typ_private = sdecl->ptype_private,
                                          .typ_manifest = tman,
                                          .typ_loc = sdecl->ptype_loc,
                                          .typ_attributes = sdecl->ptype_attributes});
}

const type_declaration* abstract_type_decl(bool injective, int arity) {
  Ctype::begin_def();
  std::vector<type_expr*> params(arity);
  // Variables are created from last to first but stored at their own index: for arity 2, params[1]
  // is made before params[0], and the list still reads in order. Arity 0 gives an empty list.
  for (int i = arity - 1; i >= 0; --i) params[i] = Ctype::newvar();
  const type_declaration* decl =
      arena().make(new_declaration({.params = arena().make_list(params),
                                    .kind = constant_node<Type_abstract>(),
                                    .priv = Asttypes::private_flag::Public,
                                    .manifest = std::nullopt,
                                    .loc = Location::none,
                                    .attributes = {},
                                    .unboxed_default = false,
                                    .uid = Shape::Uid::internal,
                                    .injective = injective}));
  Ctype::end_def();
  generalize_decl(decl);
  return decl;
}

std::vector<std::pair<const Ident::t*, const type_declaration*>> approx_type_decl(
    const std::vector<const P::type_declaration*>& sdecls) {
  // One scope is shared by all the identifiers of the group.
  int scope = Ctype::create_scope();
  std::vector<std::pair<const Ident::t*, const type_declaration*>> out;
  for (const P::type_declaration* sdecl : sdecls) {
    // An abbreviation has an abstract kind in the syntax tree, so `type t = int` gives false like
    // a plain `type t`, while `type t = A` gives true.
    bool injective = sdecl->ptype_kind->kind != P::Ptype_abstract::kind_v;
    const type_declaration* decl =
        abstract_type_decl(injective, static_cast<int>(sdecl->ptype_params.size()));
    out.emplace_back(Ident::create_scoped(scope, sdecl->ptype_name.txt.view()), decl);
  }
  return out;
}

void check_recmod_typedecl(const Env::t* env, const Location::t& loc,
                           std::span<const Ident::t* const> recmod_ids, const Path::t* path,
                           const type_declaration* decl) {
  // Accepts a path when it mentions one of recmod_ids. The lambda copies the span, not the
  // identifiers, so it must not outlive the caller's array.
  to_check_t to_check = [recmod_ids](const Path::t* p) {
    return Path::find_free_opt(recmod_ids, p).has_value();
  };
  check_well_founded_decl(env, loc, path, decl, to_check);
  // There is no separate original environment here, so env is given for both.
  check_recursion(env, env, loc, path, decl, to_check);
  check_coherence(env, loc, path, decl);
}

}  // namespace tavik::Typedecl
