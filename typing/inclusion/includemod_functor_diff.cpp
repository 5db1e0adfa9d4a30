/*
 * Explains why functor parameters or arguments fail to line up, by handing two sequences to a
 * diffing engine together with a weight, a test and an update for its changes. The engine's state
 * carries the environment and substitution that the test reads and the update extends, so a pair
 * is compared with what earlier changes brought into scope. When the rest of the functor type is a
 * name or an alias, the update also hands back the parameters it stands for, and the sequence
 * grows during the walk: the left one for inclusion, the right one for application.
 */
#include "tavik/typing/inclusion/includemod_functor_diff.h"

#include "tavik/typing/algebra/ctype_levels.h"
#include "tavik/typing/env/env.h"
#include "tavik/typing/inclusion/includemod_check.h"
#include "tavik/typing/inclusion/mtype.h"
#include "tavik/typing/typedtree/typedtree.h"
#include "tavik/typing/types/path.h"
#include "tavik/typing/types/shape.h"
#include "tavik/typing/types/subst.h"

namespace tavik::Includemod {

std::optional<const Types::module_type*> keep_expansible_param(const Types::module_type* mty) {
  if (mty->kind == Types::Mty_ident::kind_v || mty->kind == Types::Mty_alias::kind_v) return mty;
  return std::nullopt;
}

namespace {

using params = std::vector<const Types::functor_parameter*>;

// The explanation of a mismatch between functor types or of an application keeps an
// environment and a substitution per cell of its table (some 2 KB): past this many cells (360
// parameters against 360) it pairs the parameters in order instead.
constexpr size_t functor_max_cells = size_t{1} << 17;

// The identifier of a named parameter; none for the unit parameter and an unnamed one.
std::optional<const Ident::t*> param_name(const Types::functor_parameter* p) {
  if (const auto* n = dyn_as<Types::Param_named>(p)) return n->id;
  return std::nullopt;
}

const Types::module_type* functor_subst_keep(const Subst::t* s, const Types::module_type* mty) {
  return Subst::modtype(Subst::Scope_keep{}, s, mty);
}

coercion identity_coercion() { return constant_node<Typedtree::Coerce_identity>(); }

}  // namespace

namespace Functor_inclusion_diff {

// The rest is passed on untouched. The module type is rewritten first because it may mention
// parameters that earlier pairs have replaced.
functor_diff_state bind(const Ident::t* id, const Types::module_type* mty,
                        const functor_diff_state& st) {
  return {st.res,
          Env::add_module(id, Types::module_presence::Mod_present,
                          functor_subst_keep(st.subst, mty), st.env),
          st.subst};
}

// Nothing comes back both when no rest is kept and when the rest resolves to no parameter, so
// expand_params treats the two alike. The new rest is filtered again, which ends the growth once
// it is a plain signature.
std::optional<std::pair<std::optional<const Types::module_type*>, params>> lookup_expansion(
    const functor_diff_state& st) {
  if (!st.res) return std::nullopt;
  auto [ps, final_mty] = retrieve_functor_params(st.env, *st.res);
  if (ps.empty()) return std::nullopt;
  return std::make_pair(keep_expansible_param(final_mty), std::move(ps));
}

std::pair<functor_diff_state, params> expand_params(const functor_diff_state& st) {
  if (auto e = lookup_expansion(st)) return {{e->first, st.env, st.subst}, std::move(e->second)};
  return {st, {}};
}

namespace {

struct ops {
  static constexpr size_t max_cells = functor_max_cells;
  static int weight(const change& c) {
    // A kept pair costs 0 when the names agree or are both missing and 1 otherwise, against 10 for
    // another change. Two kept pairs with differing names (2) thus beat a single deletion (10).
    if (const auto* k = std::get_if<Engine::Kept>(&c)) {
      std::optional<const Ident::t*> n1 = param_name(k->left), n2 = param_name(k->right);
      if (!n1 && !n2) return 0;
      return n1 && n2 && (*n1)->name == (*n2)->name ? 0 : 1;
    }
    return 10;
  }
  static result<coercion, functor_param_symptom> test(const functor_diff_state& st,
                                                      const Types::functor_parameter* l,
                                                      const Types::functor_parameter* r) {
    return std::move(
        Workers::functor_param(false, Location::none, st.env, mark::Neither, st.subst, l, r).arg);
  }
  // An inserted or deleted parameter comes into scope.
  static std::pair<functor_diff_state, params> one_side(const Types::functor_parameter* p,
                                                        const functor_diff_state& st) {
    const auto* n = dyn_as<Types::Param_named>(p);
    // Nothing later can refer to a unit or unnamed parameter, so there is nothing to bind.
    if (!n || !n->id) return {st, {}};
    return expand_params(bind(*n->id, n->mty, st));
  }
  static std::pair<functor_diff_state, params> update(const change& c, const functor_diff_state& st) {
    if (const auto* d = std::get_if<Engine::Removed>(&c)) return one_side(d->left, st);
    if (const auto* a = std::get_if<Engine::Added>(&c)) return one_side(a->right, st);
    if (const auto* k = std::get_if<Engine::Kept>(&c)) {
      const auto* n1 = dyn_as<Types::Param_named>(k->left);
      const auto* n2 = dyn_as<Types::Param_named>(k->right);
      if (!n1 || !n2) return {st, {}};
      // The module type handed over for both names is the expected side's, already rewritten by
      // the substitution so far.
      auto [env, subst] = Workers::equate_one_functor_param(
          st.subst, st.env, functor_subst_keep(st.subst, n2->mty), n1->id, n2->id);
      return expand_params({st.res, env, subst});
    }
    const auto& alt = std::get<Engine::Altered>(c);
    // A mismatched pair acts as a deletion followed by an insertion: the right parameter is bound
    // in the state that binding the left one gives.
    functor_diff_state after_deletion = one_side(alt.left, st).first;
    return one_side(alt.right, after_deletion);
  }
};

}  // namespace

patch diff(const Env::t* env, const functor_params_and_result& got,
           const functor_params_and_result& expected) {
  functor_diff_state init{keep_expansible_param(got.second), env, Subst::identity};
  return Engine::Make_left_extensible<ops>::diff(init, got.first, expected.first);
}

}  // namespace Functor_inclusion_diff

namespace Functor_app_diff {

namespace {

struct ops {
  static constexpr size_t max_cells = functor_max_cells;
  static int weight(const change& c) {
    const auto* k = std::get_if<Engine::Kept>(&c);
    if (!k) return 10;
    std::optional<const Ident::t*> name = param_name(k->right);
    const functor_arg_descr& arg = k->left.first;
    // An argument that is not a path has no name to compare, so it fits an unnamed parameter best
    // (0). A path weighs 0 only when it is a bare identifier with the parameter's name: X for a
    // parameter X gives 0, A.X gives 1.
    if (std::holds_alternative<Anonymous_argument>(arg) || std::holds_alternative<Unit_argument>(arg))
      return name ? 1 : 0;
    const Path::t* p = std::get<Path_argument>(arg).path;
    if (const auto* i = dyn_as<Path::Path_ident>(p); i && name && i->ident->name == (*name)->name)
      return 0;
    return 1;
  }
  static result<coercion, functor_param_symptom> test(const functor_diff_state& st,
                                                      const argument& arg,
                                                      const Types::functor_parameter* param) {
    const auto* named = dyn_as<Types::Param_named>(param);
    const bool unit_arg = std::holds_alternative<Unit_argument>(arg.first);
    // The condition holds when both sides are unit or neither is. Two units match without
    // comparing module types; one unit against a non-unit fails at once. Past this test named is
    // therefore not null.
    if (unit_arg == (named == nullptr)) {
      if (unit_arg) return Ok(identity_coercion());
    } else {
      return tavik::Error(functor_param_symptom(Incompatible_parameter{arg.first, param}));
    }
    auto r = Workers::modtypes(false, Location::none, st.env, mark::Neither, st.subst, arg.second,
                               named->mty, Shape::empty_struct);
    if (r.is_ok()) return Ok(r.value().first);
    return tavik::Error(functor_param_symptom(Parameter_mismatch{std::move(r.error())}));
  }
  static functor_diff_state bind_arg(const Ident::t* id, const Types::module_type* mty,
                                     const functor_diff_state& st) {
    return {st.res,
            Env::add_module(id, Types::module_presence::Mod_present,
                            functor_subst_keep(st.subst, mty), st.env, true),
            st.subst};
  }
  static std::pair<functor_diff_state, params> param_in_scope(const Types::functor_parameter* p,
                                                              const functor_diff_state& st) {
    const auto* n = dyn_as<Types::Param_named>(p);
    if (!n || !n->id) return {st, {}};
    return Functor_inclusion_diff::expand_params(bind_arg(*n->id, n->mty, st));
  }
  static std::pair<functor_diff_state, params> update(const change& c, const functor_diff_state& st) {
    // A surplus argument brings no parameter into scope.
    if (std::holds_alternative<Engine::Removed>(c)) return {st, {}};
    if (const auto* a = std::get_if<Engine::Added>(&c)) return param_in_scope(a->right, st);
    // Unlike in the inclusion walk, only the right side is bound: an argument has no identifier of
    // its own.
    if (const auto* alt = std::get_if<Engine::Altered>(&c)) return param_in_scope(alt->right, st);
    const auto& k = std::get<Engine::Kept>(c);
    const auto* n = dyn_as<Types::Param_named>(k.right);
    if (!n || !n->id) return {st, {}};
    const Ident::t* id = *n->id;
    if (const auto* p = std::get_if<Path_argument>(&k.left.first)) {
      // The parameter is replaced by the argument's path, both in the rest and, through the
      // substitution, in later parameters; the environment needs no entry for it. The rest starts
      // from the identity because earlier path arguments were already replaced in it.
      std::optional<const Types::module_type*> res = st.res;
      if (res)
        res = Subst::modtype(Subst::Scope_rescope{Ctype::create_scope()},
                             Subst::add_module_path(Path::ident(id), p->path, Subst::identity), *res);
      return Functor_inclusion_diff::expand_params(
          {res, st.env, Subst::add_module_path(Path::ident(id), p->path, st.subst)});
    }
    if (std::holds_alternative<Anonymous_argument>(k.left.first)) {
      // Without a path to put in its place, the parameter is bound to the argument's own module
      // type and then erased from the rest. A rest X.S, for a parameter X, becomes the definition
      // that the argument gives to S.
      functor_diff_state bound = bind_arg(id, k.left.second, st);
      if (bound.res) {
        const Ident::t* ids[] = {id};
        bound.res = Mtype::nondep_supertype(bound.env, ids, *bound.res);
      }
      return Functor_inclusion_diff::expand_params(bound);
    }
    // A kept unit argument cannot get here: test accepts it only against a unit parameter, which
    // has returned above.
    return {st, {}};
  }
};

}  // namespace

// The arguments are fixed and the parameters may grow, so a functor with one listed parameter can
// still take two arguments if its rest names another functor type.
patch diff(const Env::t* env, const Types::module_type* mty_f, const std::vector<argument>& args) {
  auto [ps, final_mty] = retrieve_functor_params(env, mty_f);
  functor_diff_state init{keep_expansible_param(final_mty), env, Subst::identity};
  return Engine::Make_right_extensible<ops>::diff(init, args, ps);
}

}  // namespace Functor_app_diff

}  // namespace tavik::Includemod
