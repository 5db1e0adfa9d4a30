// The constructor form of expressions (Pexp_construct): a variant or extension constructor
// applied to its arguments, chosen by name and by the expected type.
#include "tavik/typing/typers/typecore_constructs.h"

#include <tuple>
#include <vector>

#include "tavik/parsing/builtin_attributes.h"
#include "tavik/parsing/longident.h"
#include "tavik/parsing/parsetree.h"
#include "tavik/typing/algebra/ctype_generalize.h"
#include "tavik/typing/algebra/ctype_instance.h"
#include "tavik/typing/algebra/ctype_instance_poly.h"
#include "tavik/typing/algebra/ctype_levels.h"
#include "tavik/typing/env/env_core.h"
#include "tavik/typing/typers/typecore_disambiguate.h"
#include "tavik/typing/typers/typecore_forms.h"
#include "tavik/typing/typers/typecore_functions.h"
#include "tavik/typing/typers/typecore_shared.h"
#include "tavik/typing/types/typing_arena.h"
#include "tavik/utils/clflags.h"
#include "tavik/utils/small_vector.h"

namespace tavik::Typecore {

namespace {

namespace P = Parsetree;
namespace T = Typedtree;
using Typing_arena::arena;

using arguments = small_vector<const P::expression*, 4>;

// The arguments as written: a tuple stands for several when the constructor takes several or
// the application says so.
arguments construct_arguments(std::optional<const P::expression*> sarg, int arity,
                              const P::attributes& attrs) {
  // With arity 2, `C (1, 2)` gives two arguments; with arity 1 it gives one argument, the tuple.
  // `C x` with arity 2 gives one, and `C (1, 2)` with arity 3 gives two: the caller compares the
  // count with the arity and reports the mismatch.
  if (!sarg) return {};
  if (const auto* t = dyn_as<P::Pexp_tuple>((*sarg)->pexp_desc);
      t && (arity > 1 || Builtin_attributes::explicit_arity(attrs)))
    return arguments(t->exps.begin(), t->exps.end());
  return {*sarg};
}

// The one argument of a constructor with an inline record: an identifier, or a record whose base
// is none or an identifier.
bool is_inlined_record_argument(const P::expression* e) {
  // Only the shape of the syntax is tested: `C r`, `C {x = 1}` and `C {r with x = 1}` pass, `C (f
  // ())` and `C {(f ()) with x = 1}` do not.
  if (e->pexp_desc->kind == P::Pexp_ident::kind_v) return true;
  const auto* r = dyn_as<P::Pexp_record>(e->pexp_desc);
  return r && (!r->base || (*r->base)->pexp_desc->kind == P::Pexp_ident::kind_v);
}

const T::expression* retyped(const T::expression* e, type_expr* ty) {
  // Works on a copy because the node passed in has already been recorded and must keep its type.
  // The copy serves only for the unification.
  T::expression copy = *e;
  copy.exp_type = ty;
  return arena().make<T::expression>(copy);
}

const T::expression* type_construct_form(const expression_form& f) {
  const auto* d = as<P::Pexp_construct>(f.sexp->pexp_desc);
  return type_construct(f.env, f.sexp->pexp_loc, d->lid, d->arg, f.expected,
                        f.sexp->pexp_attributes);
}

}  // namespace

const T::expression* type_construct(const Env::t* env, const Location::t& loc,
                                    const Asttypes::loc<const Longident::t*>& lid,
                                    std::optional<const P::expression*> sarg,
                                    const type_expected& expected, const P::attributes& attrs) {
  // Stays empty when the expected type is not yet known to be a variant or something else. The
  // constructor is then chosen without help from the type.
  std::optional<choice_expected> expected_type;
  const concrete_variant variant = extract_concrete_variant(env, expected.ty);
  if (const auto* c = std::get_if<Concrete_variant>(&variant))
    expected_type = choice_expected{c->path, c->decl_path, is_principal(expected.ty)};
  else if (std::holds_alternative<No_variant>(variant))
    throw Error(loc, env,
                Wrong_expected_kind{
                    .sort = wrong_kind_sort_of_constructor(lid.txt),
                    .context = {.kind = wrong_kind_context::kind_t::Expression,
                                .explanation = expected.explanation},
                    .expected = expected.ty});
  const constructor_choice::lookup_result candidates =
      Env::lookup_all_constructors(lid.loc, Env::constructor_usage::Constr_construct, lid.txt, env);
  const Types::constructor_description* constr =
      wrap_disambiguate("This variant expression is expected to have", expected, [&] {
        return Constructor_choice.disambiguate(std::nullopt, std::nullopt,
                                               Env::constructor_usage::Constr_construct, lid, env,
                                               expected_type, candidates);
      });
  // How a tuple is read depends on the arity, so the arguments can be split only once the
  // constructor has been chosen.
  const arguments sargs = construct_arguments(sarg, constr->cdesc_arity, attrs);
  if (static_cast<int>(sargs.size()) != constr->cdesc_arity)
    throw Error(loc, env,
                Constructor_arity_mismatch{.lid = lid.txt,
                                           .expected = constr->cdesc_arity,
                                           .given = static_cast<int>(sargs.size())});

  // In these modes it matters which parts of a type were known beforehand, so the instance is made
  // two levels deep and generalised in two steps: the inner level closes before the result meets
  // the expected type, the outer one after.
  const bool separate = Clflags::principal || Env::has_local_constraints(env);
  if (separate) {
    Ctype::begin_def();
    Ctype::begin_def();
  }
  std::vector<type_expr*> ty_args;
  type_expr* ty_res = nullptr;
  // Arguments and result come from one instance and share its variables. For `Some`, of type `'a
  // -> 'a option`, unifying the result with `int option` makes the argument's type `int` before
  // the argument is typed.
  std::tie(ty_args, ty_res, std::ignore) =
      Ctype::instance_constructor(Ctype::Keep_existentials_flexible{}, constr);
  const T::expression* texp =
      re(arena().make(T::expression{.exp_desc = arena().make(T::Texp_construct{
                                        .lid = lid, .desc = constr, .args = {}}),
                                    .exp_loc = loc,
                                    .exp_extra = {},
                                    .exp_type = ty_res,
                                    .exp_env = env,
                                    .exp_attributes = attrs}));
  // Keeps the nodes of the first instance. When separate is set, ty_args is replaced below by a
  // second instance while these become the generalised originals; otherwise both hold the same
  // types. type_argument takes one of each.
  const small_vector<type_expr*, 4> ty_args_generic(ty_args.begin(), ty_args.end());
  if (separate) {
    Ctype::end_def();
    Ctype::generalize_structure(ty_res);
    with_explanation(expected.explanation, [&] {
      // Unifies a fresh instance of the result, so that ty_res itself, now generic in its
      // structure, is not bound directly.
      unify_exp(env, retyped(texp, Ctype::instance(ty_res)), Ctype::instance(expected.ty));
    });
    Ctype::end_def();
    for (type_expr* t : ty_args) Ctype::generalize_structure(t);
    Ctype::generalize_structure(ty_res);
    small_vector<type_expr*, 4> all{ty_res};
    all.insert(all.end(), ty_args.begin(), ty_args.end());
    // Result and arguments are instantiated in one call to keep the variables they share. With two
    // arguments the list is result, first, second: index 0 goes back to ty_res and the rest to
    // ty_args.
    const arena_list<type_expr*> inst = Ctype::instance_list(arena().make_list(all));
    ty_res = inst[0];
    ty_args.assign(inst.begin() + 1, inst.end());
  } else {
    with_explanation(expected.explanation, [&] {
      unify_exp(env, retyped(texp, ty_res), Ctype::instance(expected.ty));
    });
  }

  const bool inlined = constr->cdesc_inlined.has_value();
  // Comes after the result has met the expected type, so a clash between those two is reported
  // before a badly shaped inline record.
  if (inlined && !(sargs.size() == 1 && is_inlined_record_argument(sargs[0])))
    throw Error(loc, env, Inlined_record_expected{});
  const inlined_record_use recarg =
      inlined ? inlined_record_use::Inlined_required : inlined_record_use::Inlined_rejected;
  small_vector<const T::expression*, 4> args;
  args.reserve(sargs.size());
  // Index i is valid in all three sequences, because the arity check has made the number of
  // arguments equal to the constructor's arity.
  for (size_t i = 0; i < sargs.size(); ++i)
    args.push_back(
        type_argument(env, sargs[i], ty_args_generic[i], ty_args[i], std::nullopt, recarg));

  // Left until the arguments are typed, so an error inside an argument is reported first. An
  // extension constructor is named in the error itself; for an ordinary one the type is named.
  if (constr->cdesc_private == Asttypes::private_flag::Private) {
    if (constr->cdesc_tag->kind == Types::Tag_extension::kind_v)
      throw Error(loc, env,
                  Private_constructor{.constructor = std::string(constr->cdesc_name.view()),
                                      .type = ty_res});
    throw Error(loc, env, Private_type{.type = ty_res});
  }
  // The recorded node has no arguments, so the result is a copy completed with the typed arguments
  // and the final result type.
  T::expression out = *texp;
  out.exp_desc =
      arena().make(T::Texp_construct{.lid = lid, .desc = constr, .args = arena().make_list(args)});
  out.exp_type = ty_res;
  return arena().make<T::expression>(out);
}

void register_construct_forms() {
  // The handler is local to this file, so this registration is the only way expressions reach it.
  register_form(P::Pexp_construct::kind_v, type_construct_form);
}

}  // namespace tavik::Typecore
