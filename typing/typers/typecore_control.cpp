// The control, data and structuring forms of expressions: let, match, try, tuples, variants,
// arrays, conditionals, sequences, loops, local modules and exceptions, assertions, lazy,
// packing, opens, let-operators, extensions and unreachable branches. Most hand the heavy work
// to the let, case, statement and module typers; what is fixed here is what is typed against
// what, in which order, at which level, and which node results.
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "tavik/parsing/builtin_attributes.h"
#include "tavik/parsing/longident.h"
#include "tavik/parsing/parsetree.h"
#include "tavik/typing/algebra/ctype_expand.h"
#include "tavik/typing/algebra/ctype_failures.h"
#include "tavik/typing/algebra/ctype_generalize.h"
#include "tavik/typing/algebra/ctype_instance.h"
#include "tavik/typing/algebra/ctype_levels.h"
#include "tavik/typing/algebra/ctype_unify.h"
#include "tavik/typing/declarations/typedecl_extensions.h"
#include "tavik/typing/declarations/typetexp_scopes.h"
#include "tavik/typing/env/env_add.h"
#include "tavik/typing/env/env_lookup.h"
#include "tavik/typing/inclusion/mtype.h"
#include "tavik/typing/typers/typecore_cases.h"
#include "tavik/typing/typers/typecore_expansive.h"
#include "tavik/typing/typers/typecore_forms.h"
#include "tavik/typing/typers/typecore_functions.h"
#include "tavik/typing/typers/typecore_ident.h"
#include "tavik/typing/typers/typecore_let.h"
#include "tavik/typing/typers/typecore_modules.h"
#include "tavik/typing/typers/typecore_recursive.h"
#include "tavik/typing/typers/typecore_scans.h"
#include "tavik/typing/typers/typecore_shared.h"
#include "tavik/typing/typers/typecore_statements.h"
#include "tavik/typing/types/btype.h"
#include "tavik/typing/types/ident.h"
#include "tavik/typing/types/predef.h"
#include "tavik/typing/types/shape.h"
#include "tavik/typing/types/typing_arena.h"
#include "tavik/utils/clflags.h"
#include "tavik/utils/misc_fatal.h"
#include "tavik/utils/warnings.h"

namespace tavik::Typecore {

namespace {

namespace P = Parsetree;
namespace T = Typedtree;
using Types::type_expr;
using Typing_arena::arena;

// ---- Helpers ----

// A generic `path arg` for the predefined one-parameter types (array, lazy).
type_expr* generic_unary(const Path::t* path, type_expr* arg) {
  // Each type gets a memo cell of its own, so an expansion remembered for one does not reach
  // another. With path_array and a variable `'e` the result is `'e array`.
  return Btype::newgenty(Types::make_desc(Types::Tconstr{
      .path = path,
      .args = arena().make_list({arg}),
      .abbrev = arena().make<Types::abbrev_memo_cell>(constant_node<Types::Memo_empty>())}));
}

// Unifies the generic skeleton `shape` with a generic instance of the expected type, under the
// form's explanation: a container whose element types are then read from `shape`.
void unify_skeleton(const expression_form& f, type_expr* shape) {
  // With `'e array` as shape and `int list array` expected, `'e` becomes `int list`. The expected
  // type takes part through an instance, and an error is placed on the whole form.
  with_explanation(f.explanation, [&] {
    unify_exp_types(f.sexp->pexp_loc, f.env, shape, Ctype::generic_instance(f.ty_expected));
  });
}

// Leaves out the explanation, since the reason why the whole form has its expected type does not
// apply to a component of it.
type_expected expected_type_only(type_expr* ty) { return mk_expected(std::nullopt, ty); }

// ---- let, match, try ----

// `let p = e in b` as `match e with p -> b`, so that constructors with type equations in p can
// bring them into b.
const P::expression* let_as_match(const P::expression* sexp, const P::value_binding* vb,
                                  const P::expression* body) {
  // The binding's own attributes have no place in a case and would be lost, which is why
  // type_let_form comes here only when there are none.
  const P::case_* c =
      arena().make(P::case_{.pc_lhs = vb->pvb_pat, .pc_guard = std::nullopt, .pc_rhs = body});
  return arena().make(P::expression{
      .pexp_desc = arena().make(P::Pexp_match{.exp = vb->pvb_expr, .cases = arena().make_list({c})}),
      .pexp_loc = sexp->pexp_loc,
      .pexp_loc_stack = sexp->pexp_loc_stack,
      .pexp_attributes = sexp->pexp_attributes});
}

const T::expression* type_let_form(const expression_form& f) {
  auto* d = as<P::Pexp_let>(f.sexp->pexp_desc);
  // Only a single, non-recursive binding without attributes can become a match: a case cannot
  // express several bindings made side by side, or a name used in its own definition.
  if (d->rec == Asttypes::rec_flag::Nonrec && d->bindings.size() == 1 &&
      d->bindings[0]->pvb_attributes.empty() && may_contain_gadts(d->bindings[0]->pvb_pat))
    return type_expect(f.env, let_as_match(f.sexp, d->bindings[0], d->body), f.expected,
                       f.in_function);
  const bool rec = d->rec == Asttypes::rec_flag::Rec;
  // Tells type_let why existential types cannot be opened here: `let rec` gives In_rec, `let p = a
  // and q = b` gives In_group. A single binding left over gives With_attributes, since one without
  // attributes gets here only if its pattern has no such constructor.
  const existential_restriction restriction =
      rec ? existential_restriction::In_rec
          : d->bindings.size() > 1 ? existential_restriction::In_group
                                   : existential_restriction::With_attributes;
  let_result l = type_let(restriction, f.env, d->rec, d->bindings, true);
  const T::expression* body = type_unpacks(f.in_function, l.env, l.unpacks, d->body, f.expected);
  // Run on the typed bindings after the body, so type errors in the body come before a refused
  // recursive definition.
  if (rec) check_recursive_bindings(f.env, l.bindings);
  return f.record(
      f.node(arena().make(T::Texp_let{.rec = d->rec, .bindings = l.bindings, .body = body}),
             body->exp_type));
}

const T::expression* type_match_form(const expression_form& f) {
  auto* d = as<P::Pexp_match>(f.sexp->pexp_desc);
  // The matched expression is typed one level deeper, so that its type can be generalised after
  // end_def, as type_cases requires.
  Ctype::begin_def();
  const T::expression* arg = type_exp(f.env, d->exp);
  Ctype::end_def();
  // An expression such as `ref []` may create mutable state. Variables in positions that are not
  // covariant are first lowered to the current level, so the generalisation that follows skips
  // them. Without this, `'a list ref` could be used at a different type in each place.
  if (!is_nonexpansive(arg)) Ctype::lower_contravariant(f.env, arg->exp_type);
  Ctype::generalize(arg->exp_type);
  // Computation patterns may contain `exception` cases as well as value cases. The null says that
  // the bodies do not continue an enclosing function's parameters.
  typed_cases c = type_cases(T::pattern_category::Computation, nullptr, f.env, arg->exp_type,
                             f.expected, true, f.sexp->pexp_loc, d->cases);
  return f.record(f.node(
      arena().make(T::Texp_match{.exp = arg, .cases = c.cases, .partial = c.partial}),
      Ctype::instance(f.ty_expected)));
}

const T::expression* type_try_form(const expression_form& f) {
  auto* d = as<P::Pexp_try>(f.sexp->pexp_desc);
  const T::expression* body = type_expect(f.env, d->exp, f.expected);
  // Handlers match the exception as an ordinary value, hence the Value category. No exhaustiveness
  // is asked for, because an exception that no handler matches goes on to the caller; the partial
  // flag is therefore not used.
  typed_cases c = type_cases(T::pattern_category::Value, nullptr, f.env, Predef::type_exn,
                             f.expected, false, f.sexp->pexp_loc, d->cases);
  return f.record(
      f.node(arena().make(T::Texp_try{.exp = body, .cases = c.cases}), body->exp_type));
}

// ---- Data ----

const T::expression* type_tuple_form(const expression_form& f) {
  auto* d = as<P::Pexp_tuple>(f.sexp->pexp_desc);
  // One or zero components do not make a tuple. The code below relies on the parsed form keeping
  // to this.
  TAVIK_ASSERT(d->exps.size() >= 2);
  std::vector<type_expr*> vars;
  vars.reserve(d->exps.size());
  // One generic variable per component. For `(1, "a")` expected at `int * string`, unifying the
  // skeleton turns the two variables into `int` and `string`, and each component is then typed
  // against its own. Three components against that type fail at the skeleton, before any component
  // is typed.
  for (size_t i = 0; i < d->exps.size(); ++i) vars.push_back(Btype::newgenvar());
  unify_skeleton(f, Btype::newgenty(Types::make_desc(Types::Ttuple{.types = arena().make_list(vars)})));
  std::vector<const T::expression*> exps;
  std::vector<type_expr*> tys;
  exps.reserve(vars.size());
  tys.reserve(vars.size());
  for (size_t i = 0; i < vars.size(); ++i) {
    exps.push_back(type_expect(f.env, d->exps[i], expected_type_only(vars[i])));
    // The node's type is rebuilt from the types the components ended up with, not taken from the
    // expected type.
    tys.push_back(exps.back()->exp_type);
  }
  return f.record(f.node(arena().make(T::Texp_tuple{.exps = arena().make_list(exps)}),
                         Ctype::newty(Types::make_desc(Types::Ttuple{.types = arena().make_list(tys)}))));
}

// The argument type of the tag when ty, head expanded, is a variant type where it is present
// with an argument.
std::optional<type_expr*> present_tag_argument(const Env::t* env, type_expr* ty,
                                               interned_string tag) {
  // The head is expanded first so that an abbreviation for a variant type is seen through.
  auto* v = dyn_as<Types::Tvariant>(Types::get_desc(Ctype::expand_head(env, ty)));
  if (v == nullptr) return std::nullopt;
  Types::row_field_view rf = Types::row_field_repr(Types::get_row_field(tag, v->row));
  auto* present = std::get_if<Types::Row_present>(&rf);
  if (present == nullptr) return std::nullopt;
  // May itself be empty: a tag present without an argument gives the same answer as an absent tag,
  // and the caller then takes its general path.
  return present->type;
}

const T::expression* type_variant_form(const expression_form& f) {
  auto* d = as<P::Pexp_variant>(f.sexp->pexp_desc);
  type_expr* ty_expected0 = Ctype::instance(f.ty_expected);
  if (d->arg) {
    const interned_string tag(d->tag.view());
    // The argument's type is read twice, from the expected type and from its instance, because
    // type_argument needs both. If the tag is present in both, the argument is typed with that
    // knowledge and the node simply takes the instance as its type.
    std::optional<type_expr*> ta = present_tag_argument(f.env, f.ty_expected, tag);
    std::optional<type_expr*> ta0 = present_tag_argument(f.env, ty_expected0, tag);
    if (ta && ta0) {
      const T::expression* arg = type_argument(f.env, *d->arg, *ta, *ta0);
      return f.record(f.node(arena().make(T::Texp_variant{.tag = d->tag, .arg = arg}), ty_expected0));
    }
  }
  // Without a known type for the tag, the argument is typed on its own. A constant tag also comes
  // this way, with arg and arg_ty left empty.
  std::optional<const T::expression*> arg;
  std::optional<type_expr*> arg_ty;
  if (d->arg) {
    arg = type_exp(f.env, *d->arg);
    arg_ty = (*arg)->exp_type;
  }
  // Builds a row with this one tag present and a fresh variable for the rest. The type owes
  // nothing to the expected one, so the node goes through record_and_check, not record.
  const Types::row_desc* row = Types::create_row(
      arena().make_list({std::pair(interned_string(d->tag.view()), Types::rf_present(arg_ty))}), Ctype::newvar(), false,
      std::nullopt, std::nullopt);
  return f.record_and_check(f.node(arena().make(T::Texp_variant{.tag = d->tag, .arg = arg}),
                                   Ctype::newty(Types::make_desc(Types::Tvariant{.row = row}))));
}

const T::expression* type_array_form(const expression_form& f) {
  auto* d = as<P::Pexp_array>(f.sexp->pexp_desc);
  // One variable serves all the elements. Against `int array` it becomes `int` before the first
  // element is typed, so an error falls on the element that does not fit. With `[||]` the loop
  // does nothing and the expected type alone gives the result.
  type_expr* elt = Btype::newgenvar();
  unify_skeleton(f, generic_unary(Predef::path_array, elt));
  std::vector<const T::expression*> exps;
  exps.reserve(d->exps.size());
  for (const P::expression* e : d->exps) exps.push_back(type_expect(f.env, e, expected_type_only(elt)));
  return f.record(f.node(arena().make(T::Texp_array{.exps = arena().make_list(exps)}),
                         Ctype::instance(f.ty_expected)));
}

const T::expression* type_lazy_form(const expression_form& f) {
  auto* d = as<P::Pexp_lazy>(f.sexp->pexp_desc);
  type_expr* v = Btype::newgenvar();
  // Works like the array form with a single component: against `int lazy_t` the variable becomes
  // `int`, and the suspended expression is typed with that.
  unify_skeleton(f, generic_unary(Predef::path_lazy_t, v));
  const T::expression* e = type_expect(f.env, d->exp, expected_type_only(v));
  return f.record(f.node(arena().make(T::Texp_lazy{.exp = e}), Ctype::instance(f.ty_expected)));
}

// ---- Control ----

const T::expression* type_ifthenelse_form(const expression_form& f) {
  auto* d = as<P::Pexp_ifthenelse>(f.sexp->pexp_desc);
  const T::expression* cond = type_expect(
      f.env, d->cond, mk_expected(type_expected_explanation::If_conditional, Predef::type_bool));
  // Without an else branch the value would be missing when the condition is false, so the then
  // branch must have type unit. The expected type is not passed down; the node is checked against
  // it afterwards.
  if (!d->else_exp) {
    const T::expression* then_exp = type_expect(
        f.env, d->then_exp,
        mk_expected(type_expected_explanation::If_no_else_branch, Predef::type_unit));
    return f.record_and_check(f.node(
        arena().make(T::Texp_ifthenelse{.cond = cond, .then_exp = then_exp, .else_exp = std::nullopt}),
        then_exp->exp_type));
  }
  const T::expression* then_exp = type_expect(f.env, d->then_exp, f.expected);
  const T::expression* else_exp = type_expect(f.env, *d->else_exp, f.expected);
  // Both branches were typed against the expected type, but where that leaves something open they
  // may have settled on different types. This makes them agree, and a clash is reported on the
  // else branch.
  unify_exp(f.env, else_exp, then_exp->exp_type);
  return f.record(f.node(
      arena().make(T::Texp_ifthenelse{.cond = cond, .then_exp = then_exp, .else_exp = else_exp}),
      then_exp->exp_type));
}

const T::expression* type_sequence_form(const expression_form& f) {
  // The value on the left is dropped, so it is typed as a statement. Only the right side sees the
  // expected type, and it gives the node its type.
  auto* d = as<P::Pexp_sequence>(f.sexp->pexp_desc);
  const T::expression* first =
      type_statement(type_expected_explanation::Sequence_left_hand_side, f.env, d->first);
  const T::expression* second = type_expect(f.env, d->second, f.expected);
  return f.record(f.node(arena().make(T::Texp_sequence{.first = first, .second = second}),
                         second->exp_type));
}

const T::expression* type_while_form(const expression_form& f) {
  auto* d = as<P::Pexp_while>(f.sexp->pexp_desc);
  const T::expression* cond = type_expect(
      f.env, d->cond, mk_expected(type_expected_explanation::While_loop_conditional, Predef::type_bool));
  // The body's value is dropped at each turn, so the body is a statement and the loop itself has
  // type unit.
  const T::expression* body =
      type_statement(type_expected_explanation::While_loop_body, f.env, d->body);
  return f.record_and_check(f.node(arena().make(T::Texp_while{.cond = cond, .body = body}),
                                   Ctype::instance(Predef::type_unit)));
}

const T::expression* type_for_form(const expression_form& f) {
  auto* d = as<P::Pexp_for>(f.sexp->pexp_desc);
  // Both bounds are typed in f.env, before the index is added, so neither can refer to the index.
  const T::expression* start = type_expect(
      f.env, d->start, mk_expected(type_expected_explanation::For_loop_start_index, Predef::type_int));
  const T::expression* stop = type_expect(
      f.env, d->stop, mk_expected(type_expected_explanation::For_loop_stop_index, Predef::type_int));
  const Ident::t* id;
  const Env::t* env = f.env;
  if (d->pat->ppat_desc->kind == P::Ppat_any::kind_v) {
    // The typed node needs an identifier even for `_`. This one is not entered in the environment,
    // so the body cannot name it.
    id = Ident::create_local(std::string_view("_for"));
  } else if (auto* v = dyn_as<P::Ppat_var>(d->pat->ppat_desc)) {
    // The index is entered as a plain value of type int, with a warning of its own kind if the
    // body never uses it.
    const Types::value_description* desc = arena().make(Types::value_description{
        .val_type = Ctype::instance(Predef::type_int),
        .val_kind = constant_node<Types::Val_regular>(),
        .val_loc = f.sexp->pexp_loc,
        .val_attributes = {},
        .val_uid = Shape::Uid::mk(Env::Current_unit::name())});
    std::tie(id, env) =
        Env::enter_value(v->name.txt.view(), desc, f.env, Env::unused_warning::Unused_for_index);
  } else {
    // Only a name or `_` is accepted; a pattern that could fail or take the index apart has no use
    // here.
    throw Error(d->pat->ppat_loc, f.env, Invalid_for_loop_index{});
  }
  const T::expression* body =
      type_statement(type_expected_explanation::For_loop_body, env, d->body);
  return f.record_and_check(
      f.node(arena().make(T::Texp_for{.id = id, .pat = d->pat, .start = start, .stop = stop,
                                      .direction = d->direction, .body = body}),
             Ctype::instance(Predef::type_unit)));
}

// Tests the syntax only: `false` written plainly, without argument or module path. `M.false` and
// `not true` do not count.
bool is_false_constructor(const P::expression* e) {
  auto* c = dyn_as<P::Pexp_construct>(e->pexp_desc);
  if (c == nullptr || c->arg) return false;
  auto* s = dyn_as<Longident::Lid_simple>(c->lid.txt);
  return s != nullptr && s->name.view() == "false";
}

const T::expression* type_assert_form(const expression_form& f) {
  auto* d = as<P::Pexp_assert>(f.sexp->pexp_desc);
  const T::expression* cond = type_expect(
      f.env, d->exp, mk_expected(type_expected_explanation::Assert_condition, Predef::type_bool));
  // `assert false` never returns, so it may stand where any type is expected; every other
  // assertion has type unit. The condition is typed as a bool in both cases.
  type_expr* ty = is_false_constructor(d->exp) ? Ctype::instance(f.ty_expected)
                                               : Ctype::instance(Predef::type_unit);
  return f.record_and_check(f.node(arena().make(T::Texp_assert{.exp = cond}), ty));
}

// ---- Modules and exceptions inside expressions ----

const T::expression* type_letmodule_form(const expression_form& f) {
  auto* d = as<P::Pexp_letmodule>(f.sexp->pexp_desc);
  // Created before begin_def, so its level is that of the surroundings. It is used after the body
  // to detect a type that depends on the local module.
  type_expr* ty = Ctype::newvar();
  Ctype::begin_def();
  // Sets aside the scope of named type variables while the module is typed; widen restores it
  // before the body, so names introduced in the module do not leak into it.
  const Typetexp::narrowed context = Typetexp::narrow();
  auto [modl, shape] = type_module_ref(f.env, d->mod);
  // Variables of the module's type that cannot be generalised are lowered to the outer level,
  // since they may still be shared with code outside this expression.
  Mtype::lower_nongen(Types::get_level(ty), modl->mod_type);
  // A module that is only an alias of another needs no value of its own, so it is marked absent.
  const Types::module_presence presence = modl->mod_type->kind == Types::Mty_alias::kind_v
                                              ? Types::module_presence::Mod_absent
                                              : Types::module_presence::Mod_present;
  // The scope is created after the module is typed and belongs to the new identifier. Types that
  // name the module carry it, which lets the unification with ty fail for them.
  const int scope = Ctype::create_scope();
  const Types::module_declaration* md = arena().make(Types::module_declaration{
      .md_type = modl->mod_type,
      .md_attributes = {},
      .md_loc = d->name.loc,
      .md_uid = Shape::Uid::mk(Env::Current_unit::name())});
  // Stays empty for `let module _ = ...`: the module is typed and kept in the node, but the body
  // is typed in the unchanged environment.
  std::optional<const Ident::t*> id;
  const Env::t* env = f.env;
  if (d->name.txt) {
    auto [i, e] = Env::enter_module_declaration(scope, d->name.txt->view(), presence, md, f.env,
                                                false, shape);
    id = i;
    env = e;
  }
  Typetexp::widen(context);
  const T::expression* body = type_expect(env, d->body, f.expected);
  Ctype::end_def();
  try {
    // For `let module M = struct type t = A end in M.A` the body has type `M.t`, which ty cannot
    // take because it is older than M. If the unification succeeds, ty holds the body's type and
    // becomes the node's type.
    Ctype::unify_var(env, ty, body->exp_type);
  } catch (const Ctype::Unify&) {
    // The body's type names the local module, which does not exist outside.
    throw Error(f.sexp->pexp_loc, env,
                Let_module_escape{.module = d->name.txt ? std::string(d->name.txt->view()) : "_",
                                  .type = body->exp_type});
  }
  return f.record(f.node(arena().make(T::Texp_letmodule{.id = id,
                                                        .name = d->name,
                                                        .presence = presence,
                                                        .mod = modl,
                                                        .body = body}),
                         ty));
}

const T::expression* type_letexception_form(const expression_form& f) {
  auto* d = as<P::Pexp_letexception>(f.sexp->pexp_desc);
  // The returned environment is used for the body alone. A local exception only adds a constructor
  // to the existing exception type, so unlike a local module it gives the body's type no new name
  // to let out.
  auto [cd, env] = Typedecl::transl_exception(f.env, d->constructor);
  const T::expression* body = type_expect(env, d->body, f.expected);
  return f.record(f.node(arena().make(T::Texp_letexception{.constructor = cd, .body = body}),
                         body->exp_type));
}

const T::expression* type_open_form(const expression_form& f) {
  auto* d = as<P::Pexp_open>(f.sexp->pexp_desc);
  // Created before the open, so it cannot take a type that the opened structure defines. It serves
  // only for that test; the node keeps the body's own type.
  type_expr* ty = Ctype::newvar();
  open_decl_typed o = type_open_decl_ref(nullptr, f.env, d->decl);
  const T::expression* body = type_expect(o.env, d->body, f.expected);
  try {
    Ctype::unify_var(o.env, ty, body->exp_type);
  } catch (const Ctype::Unify& u) {
    // A type defined by the opened structure escapes through the body's type.
    throw Error(f.sexp->pexp_loc, o.env,
                Expr_type_clash{.trace = u.error, .explanation = std::nullopt,
                                .expression = std::nullopt});
  }
  return f.record(
      f.node(arena().make(T::Texp_open{.decl = o.decl, .body = body}), body->exp_type));
}

const T::expression* type_pack_form(const expression_form& f) {
  auto* d = as<P::Pexp_pack>(f.sexp->pexp_desc);
  // The signature to pack comes from the expected type, so that type must be known here. It is
  // instantiated and its head expanded to see a package type behind an abbreviation.
  type_expr* expected = Ctype::expand_head(f.env, Ctype::instance(f.ty_expected));
  const Types::type_desc* desc = Types::get_desc(expected);
  if (auto* pk = dyn_as<Types::Tpackage>(desc)) {
    // Looks at the expected type itself, not at the instance above. A level below generic means
    // the package type was found by inference that depends on typing order, which deserves a
    // warning but not an error.
    if (Clflags::principal &&
        Types::get_level(Ctype::expand_head(f.env, f.ty_expected)) < Btype::generic_level)
      Location::prerr_warning(f.sexp->pexp_loc,
                              Warnings::Not_principal{.what = "this module packing"});
    package_constraints fl(pk->constraints.begin(), pk->constraints.end());
    auto [modl, found] = type_package_ref(f.env, d->mod, pk->path, fl);
    // The node's type is rebuilt with the constraints found while the module was typed, then
    // checked against the expected type.
    return f.record_and_check(f.node(
        arena().make(T::Texp_pack{.mod = modl}),
        Ctype::newty(Types::make_desc(
            Types::Tpackage{.path = pk->path, .constraints = arena().make_list(found)}))));
  }
  // A plain variable means nothing is known about the signature yet; any other type is known and
  // is not a package. The two get different errors.
  if (desc->kind == Types::Tvar::kind_v)
    throw Error(f.sexp->pexp_loc, f.env, Cannot_infer_signature{});
  throw Error(f.sexp->pexp_loc, f.env, Not_a_packed_module{.expected = f.ty_expected});
}

// ---- Binding operators ----

const P::pattern* ghost_tuple_pattern(const P::pattern* a, const P::pattern* b,
                                      const Location::t& loc) {
  // The pattern is not in the source, so its location is marked as ghost while keeping the given
  // positions.
  return arena().make(P::pattern{
      .ppat_desc = arena().make(P::Ppat_tuple{.pats = arena().make_list({a, b})}),
      .ppat_loc = Location::t(loc.start_pos(), loc.end_pos(), true),
      .ppat_loc_stack = {},
      .ppat_attributes = {}});
}

type_expr* unlabelled_arrow(type_expr* arg, type_expr* res) {
  return Ctype::newty(Types::make_desc(Types::Tarrow{
      .label = constant_node<Asttypes::Nolabel>(), .arg = arg, .res = res,
      .commu = Types::commu_ok}));
}

const T::expression* type_letop_form(const expression_form& f) {
  const P::letop* op = as<P::Pexp_letop>(f.sexp->pexp_desc)->op;
  const P::binding_op* slet = op->let_;
  if (Clflags::principal) Ctype::begin_def();
  auto [let_path, let_desc] = type_binding_op_ident(f.env, slet->pbop_op);
  type_expr* op_type = Ctype::instance(let_desc->val_type);
  const P::pattern* spat = slet->pbop_pat;
  type_expr* ty_params = Ctype::newvar();
  // Nests to the left. For `let* x = a and* y = b and* z = c` the pattern becomes `((x, y), z)`
  // and the parameter type `((t0 * t1) * t2)`. Without any `and`, the pattern and the single
  // variable stay as they are.
  for (const P::binding_op* a : op->ands) {
    spat = ghost_tuple_pattern(spat, a->pbop_pat, slet->pbop_loc);
    ty_params = Ctype::newty(Types::make_desc(
        Types::Ttuple{.types = arena().make_list({ty_params, Ctype::newvar()})}));
  }
  type_expr* ty_func_result = Ctype::newvar();
  type_expr* ty_result = Ctype::newvar();
  type_expr* ty_andops = Ctype::newvar();
  try {
    // The operator must have the form `andops -> (params -> func_result) -> result`. For one of
    // type `'a list -> ('a -> 'b list) -> 'b list`, andops becomes `'a list`, params `'a`, and
    // both results `'b list`. A clash is reported at the operator's name.
    Ctype::unify(f.env, op_type, unlabelled_arrow(ty_andops, unlabelled_arrow(unlabelled_arrow(ty_params, ty_func_result), ty_result)));
  } catch (const Ctype::Unify& u) {
    throw Error(slet->pbop_op.loc, f.env,
                Letop_type_clash{.op = std::string(slet->pbop_op.txt.view()), .trace = u.error});
  }
  // Closes the level opened before the operator was looked up. The structure learned from the
  // operator's type becomes generic, so it counts as known when the operands and the body are
  // typed.
  if (Clflags::principal) {
    Ctype::end_def();
    for (type_expr* t : {ty_andops, ty_params, ty_func_result, ty_result})
      Ctype::generalize_structure(t);
  }
  // The bound expressions are typed only now, so that they profit from what the operator's type
  // says about them.
  auto [let_arg, ands] = type_andops(f.env, slet->pbop_exp, op->ands, ty_andops);
  // The body becomes the one case of a function over the combined pattern, which lets type_cases
  // bind the variables and check that the pattern covers all values.
  const P::case_* scase =
      arena().make(P::case_{.pc_lhs = spat, .pc_guard = std::nullopt, .pc_rhs = op->body});
  typed_cases c = type_cases(T::pattern_category::Value, nullptr, f.env, ty_params,
                             expected_type_only(ty_func_result), true, f.sexp->pexp_loc,
                             arena().make_list({scase}));
  // type_cases returns one typed case for each case it is given, so a different count would be an
  // internal error. The node below relies on this when it takes the first case.
  if (c.cases.size() != 1) Misc::fatal_error("Typecore.type_expect: a let-operator with several cases");
  const T::binding_op* let_ = arena().make(T::binding_op{.bop_op_path = let_path,
                                                         .bop_op_name = slet->pbop_op,
                                                         .bop_op_val = let_desc,
                                                         .bop_op_type = op_type,
                                                         .bop_exp = let_arg,
                                                         .bop_loc = slet->pbop_loc});
  return f.record_and_check(f.node(arena().make(T::Texp_letop{.let_ = let_,
                                                              .ands = ands,
                                                              .param = name_cases("param", c.cases),
                                                              .body = c.cases[0],
                                                              .partial = c.partial}),
                                   Ctype::instance(ty_result)));
}

// ---- Extensions, unreachable ----

// The constructor of `[%extension_constructor C]`: one evaluated item, a constructor without
// argument.
const P::Pexp_construct* extension_constructor_payload(const P::payload* payload) {
  // Each mismatch gives null: another kind of payload, no item or several, an item that is not an
  // expression, an expression that is not a constructor, or a constructor with an argument. The
  // caller reports them all as one error.
  auto* s = dyn_as<P::Payload_structure>(payload);
  if (s == nullptr || s->items.size() != 1) return nullptr;
  auto* eval = dyn_as<P::Pstr_eval>(s->items[0]->pstr_desc);
  if (eval == nullptr) return nullptr;
  auto* c = dyn_as<P::Pexp_construct>(eval->exp->pexp_desc);
  return c != nullptr && !c->arg ? c : nullptr;
}

const T::expression* type_extension_form(const expression_form& f) {
  const P::extension& ext = as<P::Pexp_extension>(f.sexp->pexp_desc)->ext;
  const std::string_view name = ext.first.txt.view();
  // Two spellings of one extension are understood here. With another name, the node is turned into
  // an error built from the extension itself, before its payload is looked at.
  if (name != "extension_constructor" && name != "tavik.extension_constructor")
    throw Error_forward(Builtin_attributes::error_of_extension(ext));
  const P::Pexp_construct* c = extension_constructor_payload(ext.second);
  if (c == nullptr) throw Error(f.sexp->pexp_loc, f.env, Invalid_extension_constructor_payload{});
  const Types::constructor_description* cd = Env::lookup_constructor(
      c->lid.loc, Env::constructor_usage::Constr_construct, c->lid.txt, f.env);
  // Only constructors of extensible types, exceptions among them, have a path of their own to
  // refer to. An ordinary constructor such as `Some` is found by the lookup but refused here.
  auto* tag = dyn_as<Types::Tag_extension>(cd->cdesc_tag);
  if (tag == nullptr) throw Error(c->lid.loc, f.env, Not_an_extension_constructor{});
  return f.record_and_check(
      f.node(arena().make(T::Texp_extension_constructor{.lid = c->lid, .path = tag->path}),
             Ctype::instance(Predef::type_extension_constructor)));
}

const T::expression* type_unreachable_form(const expression_form& f) {
  // Takes any expected type because it never yields a value. That the case really cannot be
  // reached is not decided here but belongs to the checks on the cases.
  return f.record(f.node(constant_node<T::Texp_unreachable>(), Ctype::instance(f.ty_expected)));
}

}  // namespace

// The handlers are local to this file, so they are reached only through this table: a new form
// needs both a handler and a line here. Pexp_construct has its own registration in
// register_construct_forms.
void register_control_forms() {
  register_form(P::Pexp_let::kind_v, type_let_form);
  register_form(P::Pexp_match::kind_v, type_match_form);
  register_form(P::Pexp_try::kind_v, type_try_form);
  register_form(P::Pexp_tuple::kind_v, type_tuple_form);
  register_form(P::Pexp_variant::kind_v, type_variant_form);
  register_form(P::Pexp_array::kind_v, type_array_form);
  register_form(P::Pexp_ifthenelse::kind_v, type_ifthenelse_form);
  register_form(P::Pexp_sequence::kind_v, type_sequence_form);
  register_form(P::Pexp_while::kind_v, type_while_form);
  register_form(P::Pexp_for::kind_v, type_for_form);
  register_form(P::Pexp_letmodule::kind_v, type_letmodule_form);
  register_form(P::Pexp_letexception::kind_v, type_letexception_form);
  register_form(P::Pexp_assert::kind_v, type_assert_form);
  register_form(P::Pexp_lazy::kind_v, type_lazy_form);
  register_form(P::Pexp_pack::kind_v, type_pack_form);
  register_form(P::Pexp_open::kind_v, type_open_form);
  register_form(P::Pexp_letop::kind_v, type_letop_form);
  register_form(P::Pexp_extension::kind_v, type_extension_form);
  register_form(P::Pexp_unreachable::kind_v, type_unreachable_form);
}

}  // namespace tavik::Typecore
