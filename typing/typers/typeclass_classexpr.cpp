/*
 * Types class expressions by recursion over their syntax, carrying two environments side by side.
 * Expressions evaluated while the class is applied are typed in val_env; met_env goes along to the
 * class structure and shows let-bound names as instance variables. Each case gets both in one
 * context, types its parts, and returns a typed node whose class type the enclosing case consumes:
 * a function puts an arrow in front of it, an application walks its arrows, a constraint matches
 * it against a written type. Level changes are global state, so each raise must be closed in the
 * same case before it returns normally.
 */
#include "tavik/typing/typers/typeclass_classexpr.h"

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "tavik/parsing/ast_helper.h"
#include "tavik/parsing/builtin_attributes.h"
#include "tavik/parsing/location.h"
#include "tavik/typing/algebra/ctype_classmatch.h"
#include "tavik/typing/algebra/ctype_failures.h"
#include "tavik/typing/algebra/ctype_filters.h"
#include "tavik/typing/algebra/ctype_generalize.h"
#include "tavik/typing/algebra/ctype_instance.h"
#include "tavik/typing/algebra/ctype_levels.h"
#include "tavik/typing/algebra/ctype_limited.h"
#include "tavik/typing/algebra/ctype_unify.h"
#include "tavik/typing/declarations/typetexp.h"
#include "tavik/typing/declarations/typetexp_scopes.h"
#include "tavik/typing/env/env.h"
#include "tavik/typing/printing/printtyp_raw.h"
#include "tavik/typing/typedtree/typedtree_patterns.h"
#include "tavik/typing/typers/typeclass_classtype.h"
#include "tavik/typing/typers/typeclass_signature.h"
#include "tavik/typing/typers/typeclass_structure.h"
#include "tavik/typing/typers/typecore_case_checks.h"
#include "tavik/typing/typers/typecore_expr.h"
#include "tavik/typing/typers/typecore_functions.h"
#include "tavik/typing/typers/typecore_let.h"
#include "tavik/typing/typers/typecore_patterns.h"
#include "tavik/typing/typers/typecore_recursive.h"
#include "tavik/typing/typers/typecore_shared.h"
#include "tavik/typing/types/btype.h"
#include "tavik/typing/types/path.h"
#include "tavik/typing/types/typing_arena.h"
#include "tavik/utils/clflags.h"
#include "tavik/utils/misc_fatal.h"
#include "tavik/utils/stack_check.h"

namespace tavik::Typeclass {

namespace P = Parsetree;
namespace T = Typedtree;
using Asttypes::virtual_flag;

namespace {

// What every case of the class-expression typer reads.
struct class_expr_context {
  // Names the owning class in the instance variables that class_let adds. It is only a view, so
  // class_let interns it before storing it in a description.
  std::string_view cl_num;
  const Env::t* val_env;
  const Env::t* met_env;
  virtual_flag virt;
  int self_scope;
  // The node being typed. The shorter mkcl takes its location and attributes from here, so a case
  // that recurses must build a new context through class_expr rather than reuse this one.
  const P::class_expr* scl;
};

// A typed class expression, recorded among the saved parts.
template <class D>
const T::class_expr* mkcl(D desc, const Location::t& loc, const Types::class_type* cty,
                          const Env::t* env, const T::attributes& attrs) {
  return rc(Typing_arena::make(T::class_expr{.cl_desc = Typing_arena::make(std::move(desc)),
                                             .cl_loc = loc,
                                             .cl_type = cty,
                                             .cl_env = env,
                                             .cl_attributes = attrs}));
}
template <class D>
const T::class_expr* mkcl(const class_expr_context& cx, D desc, const Types::class_type* cty,
                          const Env::t* env) {
  return mkcl(std::move(desc), cx.scl->pcl_loc, cty, env, cx.scl->pcl_attributes);
}

// The names a class constraint records, in the typed tree's lists.
T::Tcl_constraint constraint_node(const T::class_expr* cl,
                                  std::optional<const T::class_type*> type,
                                  const Types::class_type* cty) {
  // The names are read from cty, which need not be the type of the node: class_constr passes the
  // expanded type while its node has the abbreviation, and class_constraint passes the written
  // type while its node has an instance of it.
  constraints c = extract_constraints(cty);
  Arena& a = Typing_arena::current();
  return T::Tcl_constraint{.cl = cl,
                           .type = type,
                           .vars = a.make_list(c.vars),
                           .meths = a.make_list(c.meths),
                           .concrete_meths = c.concrete_meths};
}

// Types a use of a named class. The declaration is instantiated, the written arguments are unified
// with the fresh parameters, and the result is an identifier node wrapped in a constraint node
// that records the members' names.
const T::class_expr* class_constr(const class_expr_context& cx) {
  const auto* d = as<P::Pcl_constr>(cx.scl->pcl_desc);
  const Location::t& loc = cx.scl->pcl_loc;
  auto [path, decl] = Env::lookup_class(loc, d->lid.txt, cx.val_env);
  // A class of the group being defined is bound to this placeholder path until its type is known,
  // so there is nothing to instantiate yet.
  if (Path::same(decl->cty_path, unbound_class))
    throw Error(loc, cx.val_env, Class_not_yet_defined{.lid = d->lid.txt});
  std::vector<const T::core_type*> args;
  args.reserve(d->args.size());
  for (const P::core_type* sty : d->args)
    args.push_back(Typetexp::transl_simple_type(cx.val_env, std::nullopt, false, sty));
  // Parameters and class type come from a single instantiation and share their variables. That is
  // how unifying params[i] with an argument below also refines clty and the abbreviation built
  // from it.
  auto [params, clty] = Ctype::instance_class(decl->cty_params, decl->cty_type);
  const Types::class_type* abbrev = Btype::abbreviate_class_type(path, params, clty);
  // This changes the signature in place, so it must be given the fresh instance and not the type
  // held by the declaration.
  Ctype::add_dummy_method(cx.val_env, cx.self_scope,
                          signature_in_place(Btype::signature_of_class_type(abbrev)));
  // The loop below indexes params by argument, so the counts must agree first: with two arguments
  // and one parameter it would read params[1], past the end.
  if (params.size() != args.size())
    throw Error(loc, cx.val_env,
                Class_arity_mismatch{.lid = d->lid.txt,
                                     .expected = static_cast<int>(params.size()),
                                     .given = static_cast<int>(args.size())});
  for (size_t i = 0; i < args.size(); ++i) {
    try {
      Ctype::unify(cx.val_env, args[i]->ctyp_type, params[i]);
    } catch (const Ctype::Unify& e) {
      // Reported at the argument that fails to unify, so that with several arguments the message
      // points at the right one.
      throw Error(args[i]->ctyp_loc, cx.val_env, Parameter_constraint_clash{.trace = e.error});
    }
  }
  check_virtual_clty(loc, cx.val_env, cx.virt, kind::Class, abbrev);
  const T::class_expr* ident = mkcl(
      cx,
      T::Tcl_ident{.path = path, .lid = d->lid, .args = Typing_arena::current().make_list(args)},
      abbrev, cx.val_env);
  // The source attributes are already on the inner identifier node; the wrapper gets an empty list
  // so that they appear once.
  return mkcl(constraint_node(ident, std::nullopt, clty), loc, abbrev, cx.val_env, {});
}

// The class type is the very signature that typing the body produced, wrapped without taking an
// instance.
const T::class_expr* class_structure_expr(const class_expr_context& cx) {
  const T::class_structure* body =
      class_structure(cx.cl_num, cx.virt, cx.self_scope, final::Not_final, cx.val_env,
                      cx.met_env, cx.scl->pcl_loc, as<P::Pcl_structure>(cx.scl->pcl_desc)->body);
  return mkcl(cx, T::Tcl_structure{.body = body},
              Typing_arena::make(Types::Cty_signature{.sign = body->cstr_type}), cx.val_env);
}

// Types a class expression under a written class type. Both sides are typed one level up,
// completed and generalized, and then compared. The result has an instance of the written type,
// not of the inferred one, so what the constraint leaves out is not seen by the enclosing
// expression.
const T::class_expr* class_constraint(const class_expr_context& cx) {
  const auto* d = as<P::Pcl_constraint>(cx.scl->pcl_desc);
  Ctype::begin_class_def();
  // Each side is typed between its own narrow and widen, so type variable names introduced by the
  // class expression are forgotten before the constraint is read. An 'a first met in both is two
  // different variables.
  Typetexp::narrowed saved = Typetexp::narrow();
  const T::class_expr* cl =
      class_expr(cx.cl_num, cx.val_env, cx.met_env, cx.virt, cx.self_scope, d->cl);
  complete_class_type(cl->cl_loc, cx.val_env, cx.virt, kind::Class, cl->cl_type);
  Typetexp::widen(saved);
  saved = Typetexp::narrow();
  const T::class_type* clty = class_type(cx.val_env, cx.virt, cx.self_scope, d->type);
  complete_class_type(clty->cltyp_loc, cx.val_env, cx.virt, kind::Class_type, clty->cltyp_type);
  Typetexp::widen(saved);
  Ctype::end_def();
  // Both types must be complete and the level closed by now: generalization takes the variables
  // created at the deeper level.
  Ctype::limited_generalize_class_type(
      Btype::signature_of_class_type(cl->cl_type)->csig_self_row, cl->cl_type);
  Ctype::limited_generalize_class_type(
      Btype::signature_of_class_type(clty->cltyp_type)->csig_self_row, clty->cltyp_type);
  // Failures are collected, not thrown, so that the error can show them together; an empty list
  // means that the class fits the constraint.
  std::vector<Ctype::class_match_failure> errs =
      Ctype::match_class_types(cx.val_env, cl->cl_type, clty->cltyp_type);
  if (!errs.empty())
    throw Error(cl->cl_loc, cx.val_env, Class_inclusion_failure{.mismatches = std::move(errs)});
  // The written type is generic after generalization and stays in the constraint node, so the
  // dummy method is added to a fresh instance and not to it.
  auto [_, inst] = Ctype::instance_class({}, clty->cltyp_type);
  Ctype::add_dummy_method(cx.val_env, cx.self_scope,
                          signature_in_place(Btype::signature_of_class_type(inst)));
  return mkcl(cx, constraint_node(cl, clty, clty->cltyp_type), inst, cx.val_env);
}

// The open is typed once for each environment, since both must gain the opened names. The two
// calls share one `used` flag, so they count as a single open, and only the first call's
// declaration goes into the typed tree.
const T::class_expr* class_open(const class_expr_context& cx) {
  const auto* d = as<P::Pcl_open>(cx.scl->pcl_desc);
  auto used = std::make_shared<bool>(false);
  auto [od, val_env] = type_open_descr_ref(used, cx.val_env, d->decl);
  const Env::t* met_env = type_open_descr_ref(used, cx.met_env, d->decl).second;
  const T::class_expr* body =
      class_expr(cx.cl_num, val_env, met_env, cx.virt, cx.self_scope, d->body);
  return mkcl(cx, T::Tcl_open{.decl = od, .body = body}, body->cl_type, cx.val_env);
}

// ---- Class applications ----

using class_arg = Btype::labelled<const P::expression*>;

// The labels of the arrows that are not optional, the last arrow's first.
std::vector<const Asttypes::arg_label*> nonopt_labels(const Types::class_type* cty) {
  // For `x:int -> ?y:int -> int -> c` this gives the unlabelled one and then x: optional y is left
  // out, and inserting at the front reverses the order.
  std::vector<const Asttypes::arg_label*> out;
  while (const auto* a = dyn_as<Types::Cty_arrow>(cty)) {
    if (!Btype::is_optional(a->label)) out.insert(out.begin(), a->label);
    cty = a->res;
  }
  return out;
}

bool is_nolabel(const Asttypes::arg_label* l) { return l->kind == Asttypes::Nolabel::kind_v; }

// The walk of an application's arguments along the function's class type and a fresh instance.
struct type_args_walk {
  const Env::t* val_env;
  // When true, arguments are consumed strictly in the order written; when false, each parameter
  // searches all the remaining arguments for its label.
  bool ignore_labels;

  // An optional parameter that is passed over for good receives an explicit None of its option
  // type.
  const T::expression* eliminate_optional_arg(type_expr* ty0) const {
    return Typecore::option_none(val_env, ty0, Location::none);
  }

  // ty comes from the function's own type and ty0 from its instance; both describe the same
  // parameter. For an optional parameter x of type int, `~x:3` is typed against int and wrapped in
  // Some, while `?x:e` is typed against the option type and passed as it is.
  const T::expression* use_arg(const Asttypes::arg_label* l, const Asttypes::arg_label* given,
                               const P::expression* sarg, type_expr* ty, type_expr* ty0) const {
    if (!Btype::is_optional(l) || Btype::is_optional(given))
      return Typecore::type_argument(val_env, sarg, ty, ty0);
    return Typecore::option_some(
        val_env, Typecore::type_argument(val_env, sarg, Typecore::extract_option_type(val_env, ty),
                                         Typecore::extract_option_type(val_env, ty0)));
  }

  // Steps along the arrows of fn's type and of its instance ty_fun0 together, one parameter a
  // turn, until the arguments or the arrows run out. Each arrow passed yields one entry, without
  // an expression if the parameter is still awaited. The type returned is what remains of the
  // instance with the awaited parameters put back in front.
  std::pair<std::vector<T::argument>, const Types::class_type*> type_args(
      const T::class_expr* fn, const Types::class_type* ty_fun0,
      std::vector<class_arg> sargs) const {
    std::vector<T::argument> args;
    std::vector<std::pair<const Asttypes::arg_label*, type_expr*>> missing;  // newest first
    const Types::class_type* ty_fun = fn->cl_type;
    while (!sargs.empty()) {
      const auto* a = dyn_as<Types::Cty_arrow>(ty_fun);
      const auto* a0 = dyn_as<Types::Cty_arrow>(ty_fun0);
      if (!a || !a0) break;
      const Asttypes::arg_label* l = a->label;
      const std::string_view name = Btype::label_name(l);
      const bool optional = Btype::is_optional(l);
      std::optional<const T::expression*> arg;
      if (ignore_labels) {
        const auto [given, sarg] = sargs.front();
        // The front argument fits if it carries the parameter's name, or if it has no label and
        // the parameter is not optional. An unlabelled argument thus never fills an optional
        // parameter.
        if (name == Btype::label_name(given) || (!optional && is_nolabel(given))) {
          arg = use_arg(l, given, sarg, a->arg, a0->arg);
          sargs.erase(sargs.begin());
        } else if (optional && !Btype::extract_label(name, sargs)) {
          // Skipped only when no remaining argument names this parameter; one that comes later in
          // the list is out of position and is rejected below.
          arg = eliminate_optional_arg(a0->arg);
        } else {
          throw Error(sarg->pexp_loc, val_env, Wrong_argument_label{.label = given});
        }
      } else if (auto found = Btype::extract_label(name, sargs)) {
        // Writing `?x:e` for a plain parameter x only gives a warning; use_arg then types e
        // directly against the parameter's type.
        if (!optional && Btype::is_optional(found->label)) {
          Warnings::Nonoptional_label w;
          w.label = Printtyp::string_of_label(l);
          Location::prerr_warning(found->value->pexp_loc, w);
        }
        arg = use_arg(l, found->label, found->value, a->arg, a0->arg);
        sargs = std::move(found->others);
      } else if (optional && Btype::extract_label("", sargs)) {
        // Omission is final only if an unlabelled argument is still waiting. With `?x:int -> y:int
        // -> unit -> c`, applying to `()` passes None for x, whereas applying to `~y:1` alone
        // leaves x awaited and gives `?x:int -> unit -> c`.
        arg = eliminate_optional_arg(a0->arg);
      } else {
        // The instance's parameter type is kept, because the arrow rebuilt for it below belongs to
        // the instance's result.
        missing.insert(missing.begin(), {l, a0->arg});
      }
      args.emplace_back(l, arg);
      ty_fun = a->res;
      ty_fun0 = a0->res;
    }
    if (!sargs.empty()) {
      // If a parameter was passed over, the first leftover label is taken to be the mistake; if
      // none was, the class simply takes fewer arguments than were given.
      if (!missing.empty())
        throw Error(sargs.front().second->pexp_loc, val_env,
                    Wrong_argument_label{.label = sargs.front().first});
      throw Error(fn->cl_loc, val_env, Not_a_class_function{.type = fn->cl_type});
    }
    // The newest is wrapped first, which restores the source order: after skipping x and then y
    // the list is y, x, so the result r becomes `y -> r` and then `x -> y -> r`.
    for (const auto& [l, ty0] : missing)
      ty_fun0 = Typing_arena::make(Types::Cty_arrow{.label = l, .arg = ty0, .res = ty_fun0});
    return {std::move(args), ty_fun0};
  }
};

// Types the applied class, decides whether labels count, and lets type_args pair the arguments
// with the parameters. A partial application is accepted and keeps arrows in its type.
const T::class_expr* class_apply(const class_expr_context& cx) {
  const auto* d = as<P::Pcl_apply>(cx.scl->pcl_desc);
  if (d->args.empty()) Misc::fatal_error("Typeclass: a class application without arguments");
  // begin_def here and end_def below depend on the same flag; changing one test without the other
  // would leave the level unbalanced for the code that follows.
  if (Clflags::principal) Ctype::begin_def();
  const T::class_expr* fn =
      class_expr(cx.cl_num, cx.val_env, cx.met_env, cx.virt, cx.self_scope, d->fn);
  if (Clflags::principal) {
    Ctype::end_def();
    Ctype::generalize_class_type_structure(fn->cl_type);
  }
  std::vector<class_arg> sargs(d->args.begin(), d->args.end());
  bool ignore_labels = Clflags::no_labels;
  if (!ignore_labels) {
    const std::vector<const Asttypes::arg_label*> labels = nonopt_labels(fn->cl_type);
    bool all_unlabelled = true;
    for (const class_arg& a : sargs) all_unlabelled = all_unlabelled && is_nolabel(a.first);
    std::vector<std::string> named;
    for (const Asttypes::arg_label* l : labels)
      if (!is_nolabel(l)) named.push_back(Printtyp::string_of_label(l));
    // Labels may be dropped only in a full application: as many arguments as non-optional
    // parameters, none of them labelled, and at least one parameter that has a label. For `x:int
    // -> y:int -> c`, two plain arguments pass with a warning, but a single one matches neither x
    // nor y and ends in a label error.
    ignore_labels = labels.size() == sargs.size() && all_unlabelled && !named.empty();
    if (ignore_labels) {
      Warnings::Labels_omitted w;
      w.labels = std::move(named);
      Location::prerr_warning(fn->cl_loc, w);
    }
  }
  auto [_, inst] = Ctype::instance_class({}, fn->cl_type);
  auto [args, cty] = type_args_walk{.val_env = cx.val_env, .ignore_labels = ignore_labels}.type_args(
      fn, inst, std::move(sargs));
  return mkcl(cx, T::Tcl_apply{.cl = fn, .args = Typing_arena::current().make_list(args)}, cty,
              cx.val_env);
}

// ---- Class functions and lets ----

// An identifier expression for a value bound by a class parameter or a class `let`, of an
// instance of the value's type.
const T::expression* bound_value_expr(const Env::t* env, const Ident::t* id,
                                      interned_string name) {
  // The identifier must already be bound in env, so callers pass the environment returned by
  // typing the pattern or the bindings. The type is instantiated at the current level, which is
  // why class_let raises the level around this call.
  const Path::t* path = Path::ident(id);
  const Types::value_description* desc = Env::find_value(path, env);
  Arena& a = Typing_arena::current();
  const Longident::t* lid = a.make(Longident::Lid_simple{.name = a.make_string(name)});
  return a.make(T::expression{
      .exp_desc = a.make(T::Texp_ident{
          .path = path, .lid = {.txt = lid, .loc = Location::none}, .desc = desc}),
      .exp_loc = Location::none,
      .exp_extra = {},
      .exp_type = Ctype::instance(desc->val_type),
      .exp_env = env,
      .exp_attributes = {}});
}

// `fun ?(p = d) -> body` as `fun ?*opt* -> let p = match *opt* with Some *sth* -> *sth* |
// None -> d in body`.
const P::class_expr* rewrite_default(const P::class_expr* scl, const P::Pcl_fun* d,
                                     const P::expression* dflt) {
  namespace H = Ast_helper;
  // Sends what Ast_helper builds to the typing arena for the duration of this function.
  H::arena_scope in_unit(Typing_arena::current());
  Arena& a = H::arena();
  const Location::t& loc = dflt->pexp_loc;
  const H::opts at{.loc = loc, .attrs = {}};
  // Names such as *opt* and *sth* cannot be written in source, so they neither capture nor hide a
  // name used in the default or the body.
  auto simple = [&](std::string_view name) -> H::lid {
    return {a.make(Longident::Lid_simple{.name = a.make_string(name)}), Location::none};
  };
  // Going through *predef* reaches the built-in option constructors even where the program defines
  // its own Some or None.
  auto predef = [&](std::string_view name) -> H::lid {
    const Longident::t* m = a.make(Longident::Lid_simple{.name = a.make_string("*predef*")});
    return {a.make(Longident::Lid_dot{.prefix = m, .name = a.make_string(name)}), Location::none};
  };
  auto name = [&](std::string_view n) -> H::str { return {a.make_string(n), Location::none}; };
  const P::pattern* some = H::Pattern::construct(
      predef("Some"), std::make_pair(arena_list<H::str>{}, H::Pattern::var(name("*sth*"), at)),
      at);
  const P::pattern* none = H::Pattern::construct(predef("None"), std::nullopt, at);
  // The default sits in the None branch, so it is evaluated only when the argument is omitted.
  const P::expression* match = H::Expression::match_(
      H::Expression::ident(simple("*opt*"), at),
      a.make_list(std::vector<const P::case_*>{
          H::Expression::case_(some, std::nullopt, H::Expression::ident(simple("*sth*"), at)),
          H::Expression::case_(none, std::nullopt, dflt)}),
      at);
  const H::opts here{.loc = scl->pcl_loc, .attrs = {}};
  const P::class_expr* body = H::Class_expr::let_(
      Asttypes::rec_flag::Nonrec,
      a.make_list(std::vector<const P::value_binding*>{H::Value_binding::mk(d->pat, match)}),
      d->body, here);
  // The label stays optional but the default is gone, so when class_fun meets this node it takes
  // the ordinary path and does not rewrite again.
  return H::Class_expr::fun_(d->label, std::nullopt, H::Pattern::var(name("*opt*"), at), body,
                             here);
}

// False exactly when following the arrows reaches an unlabelled one.
bool not_nolabel_function(const Types::class_type* cty) {
  while (const auto* a = dyn_as<Types::Cty_arrow>(cty)) {
    if (is_nolabel(a->label)) return false;
    cty = a->res;
  }
  return true;
}

// Types a class function in a fixed order: the parameter's pattern, the expressions that read its
// variables, the exhaustiveness check, and then the body in the environments that the pattern
// extended. The class type is one arrow in front of the body's.
const T::class_expr* class_fun(const class_expr_context& cx) {
  const auto* d = as<P::Pcl_fun>(cx.scl->pcl_desc);
  if (d->default_)
    return class_expr(cx.cl_num, cx.val_env, cx.met_env, cx.virt, cx.self_scope,
                      rewrite_default(cx.scl, d, *d->default_));
  if (Clflags::principal) Ctype::begin_def();
  const Typecore::typed_class_arg arg =
      Typecore::type_class_arg_pattern(cx.cl_num, cx.val_env, cx.met_env, d->label, d->pat);
  if (Clflags::principal) {
    Ctype::end_def();
    T::iter_pattern([](const T::pattern* p) { Ctype::generalize_structure(p->pat_type); },
                    arg.pat);
  }
  std::vector<std::pair<const Ident::t*, const T::expression*>> bound;
  bound.reserve(arg.ivars.size());
  // var_id is the variable bound in arg.val_env, from which the value is read; id is the
  // identifier recorded beside that reading expression.
  for (const auto& [id, var_id, _] : arg.ivars)
    bound.emplace_back(id, bound_value_expr(arg.val_env, var_id, Ident::name(id)));
  // Exhaustiveness of the parameter, as a single case in the function's own environment.
  const P::expression* unreachable;
  {
    Ast_helper::arena_scope in_unit(Typing_arena::current());
    unreachable = Ast_helper::Expression::unreachable();
  }
  // The unreachable right-hand side is there only to complete the case; the check is about whether
  // the pattern covers its type.
  const T::case_ single{.c_lhs = arg.pat,
                        .c_guard = std::nullopt,
                        .c_rhs = Typecore::type_exp(cx.val_env, unreachable)};
  const T::partial partial = Typecore::check_partial(
      Ctype::get_current_level(), cx.val_env, arg.pat->pat_type, arg.pat->pat_loc, {&single});
  // Opens a level for the body that the end_def after it closes.
  Ctype::raise_nongen_level();
  const T::class_expr* body =
      class_expr(cx.cl_num, arg.val_env, arg.met_env, cx.virt, cx.self_scope, d->body);
  Ctype::end_def();
  // An optional parameter can be left out only when an unlabelled argument follows it: `fun ?x ->
  // object end` gets the warning, `fun ?x () -> object end` does not.
  if (Btype::is_optional(d->label) && not_nolabel_function(body->cl_type))
    Location::prerr_warning(arg.pat->pat_loc, Warnings::Unerasable_optional_argument{});
  const Types::class_type* cty = Typing_arena::make(Types::Cty_arrow{
      .label = d->label, .arg = Ctype::instance(arg.pat->pat_type), .res = body->cl_type});
  return mkcl(cx,
              T::Tcl_fun{.label = d->label,
                         .pat = arg.pat,
                         .bound = Typing_arena::current().make_list(bound),
                         .body = body,
                         .partial = partial},
              cty, cx.val_env);
}

// The bindings are typed once, and then each bound name gets a second, fresh identifier in
// met_env, declared as an immutable instance variable. The pairs in `bound` link that identifier
// to an expression that reads the let's own variable.
const T::class_expr* class_let(const class_expr_context& cx) {
  const auto* d = as<P::Pcl_let>(cx.scl->pcl_desc);
  const auto [bindings, val_env] = Typecore::type_let(
      Typecore::existential_restriction::In_class_def, cx.val_env, d->rec, d->bindings);
  // From the last bound name to the first, so that the pairs come out in binding order.
  const std::vector<T::bound_ident> ids = T::rev_let_bound_idents_full(bindings);
  std::vector<std::pair<const Ident::t*, const T::expression*>> bound(ids.size());
  const Env::t* met_env = cx.met_env;
  const interned_string class_name(cx.cl_num);
  for (size_t i = 0; i < ids.size(); ++i) {
    const Ident::t* id = ids[i].id;
    // Each name is instantiated at its own deeper level and generalized, so a polymorphic binding
    // stays polymorphic in methods: with `let id = fun x -> x`, one method may use `id 1` and
    // another `id true`.
    Ctype::begin_def();
    const T::expression* e = bound_value_expr(val_env, id, Ident::name(id));
    Ctype::end_def();
    Ctype::generalize(e->exp_type);
    const Types::value_description* desc = as<T::Texp_ident>(e->exp_desc)->desc;
    const Ident::t* fresh = Ident::create_local(Ident::name(id));
    // Location and uid are those of the let's variable, so the instance variable still refers to
    // the original definition.
    met_env = Env::add_value(fresh,
                             Typing_arena::make(Types::value_description{
                                 .val_type = e->exp_type,
                                 .val_kind = Typing_arena::make(Types::Val_instance_var{
                                     .mut = Asttypes::mutable_flag::Immutable,
                                     .class_name = class_name}),
                                 .val_loc = desc->val_loc,
                                 .val_attributes = {},
                                 .val_uid = desc->val_uid}),
                             met_env);
    // With three names, i = 0 is the last one bound and goes to slot 2, and i = 2 goes to slot 0.
    bound[ids.size() - 1 - i] = {fresh, e};
  }
  const T::class_expr* body =
      class_expr(cx.cl_num, val_env, met_env, cx.virt, cx.self_scope, d->body);
  // Works on the typed bindings and runs after the body, so a type error in the body is reported
  // before an unacceptable recursive definition.
  if (d->rec == Asttypes::rec_flag::Rec) Typecore::check_recursive_bindings(val_env, bindings);
  return mkcl(cx,
              T::Tcl_let{.rec = d->rec,
                         .bindings = bindings,
                         .bound = Typing_arena::current().make_list(bound),
                         .body = body},
              body->cl_type, val_env);
}

const T::class_expr* class_expr_aux(const class_expr_context& cx) {
  switch (cx.scl->pcl_desc->kind) {
    case P::Pcl_constr::kind_v: return class_constr(cx);
    case P::Pcl_structure::kind_v: return class_structure_expr(cx);
    case P::Pcl_apply::kind_v: return class_apply(cx);
    case P::Pcl_constraint::kind_v: return class_constraint(cx);
    case P::Pcl_open::kind_v: return class_open(cx);
    case P::Pcl_extension::kind_v:
      // An extension still present at this point has no typing rule, so it is turned into the
      // error built from its contents.
      throw Error_forward(
          Builtin_attributes::error_of_extension(as<P::Pcl_extension>(cx.scl->pcl_desc)->ext));
    case P::Pcl_fun::kind_v: return class_fun(cx);
    case P::Pcl_let::kind_v: return class_let(cx);
  }
  // Each case above returns or throws, so only a kind outside the list gets here.
  Layout::bad_kind();
}

}  // namespace

// The cases above recurse through this function and not through class_expr_aux, so the stack check
// and the warning scope apply at each level of nesting.
const T::class_expr* class_expr(std::string_view cl_num, const Env::t* val_env,
                                const Env::t* met_env, virtual_flag virt, int self_scope,
                                const P::class_expr* scl) {
  check_stack();
  const class_expr_context cx{.cl_num = cl_num,
                              .val_env = val_env,
                              .met_env = met_env,
                              .virt = virt,
                              .self_scope = self_scope,
                              .scl = scl};
  // Warning attributes on a node are in force while the node and its sub-expressions are typed,
  // and end with it.
  return Builtin_attributes::warning_scope(scl->pcl_attributes,
                                           [&] { return class_expr_aux(cx); });
}

}  // namespace tavik::Typeclass
