/*
 * Types function literals and applications and builds their typed nodes. Both literal forms end in
 * type_function, which splits the expected type into parameter and result and hands the cases to
 * type_cases; a `fun` is first turned into a single case, with a default rewritten as a match. An
 * application types its function, then walks the function's type to pair arguments with
 * parameters, and types the arguments only after that pairing is done. Arguments with a known
 * parameter go through type_argument, which can wrap a function so that its optional parameters
 * receive None. The typers are reached through the registrations at the end.
 */
#include "tavik/typing/typers/typecore_functions.h"

#include <algorithm>
#include <array>
#include <string>
#include <tuple>

#include "tavik/parsing/location.h"
#include "tavik/parsing/longident.h"
#include "tavik/parsing/parsetree.h"
#include "tavik/typing/algebra/ctype_expand.h"
#include "tavik/typing/algebra/ctype_failures.h"
#include "tavik/typing/algebra/ctype_filters.h"
#include "tavik/typing/algebra/ctype_generalize.h"
#include "tavik/typing/algebra/ctype_instance.h"
#include "tavik/typing/algebra/ctype_levels.h"
#include "tavik/typing/algebra/ctype_unify.h"
#include "tavik/typing/env/env_add.h"
#include "tavik/typing/env/env_core.h"
#include "tavik/typing/printing/printtyp_raw.h"
#include "tavik/typing/typers/typecore_cases.h"
#include "tavik/typing/typers/typecore_forms.h"
#include "tavik/typing/typers/typecore_shared.h"
#include "tavik/typing/typers/typecore_statements.h"
#include "tavik/typing/types/btype.h"
#include "tavik/typing/types/ident.h"
#include "tavik/typing/types/path.h"
#include "tavik/typing/types/primitive.h"
#include "tavik/typing/types/shape.h"
#include "tavik/typing/types/typing_arena.h"
#include "tavik/utils/clflags.h"
#include "tavik/utils/misc_fatal.h"
#include "tavik/utils/small_vector.h"
#include "tavik/utils/stack_check.h"
#include "tavik/utils/warnings.h"

namespace tavik::Typecore {

using namespace Types;
namespace P = Parsetree;
namespace T = Typedtree;
using Asttypes::arg_label;

namespace {

using Typing_arena::arena;

const arg_label* nolabel() { return constant_node<Asttypes::Nolabel>(); }

// The kind is compared as well as the name, so `~x` and `?x` differ here. match_parameter compares
// names alone, because there a plain argument may fill an optional parameter of the same name.
bool same_label(const arg_label* a, const arg_label* b) {
  return a->kind == b->kind && Btype::label_name(a) == Btype::label_name(b);
}

// ---- Functions ----

[[noreturn]] void raise_filter_failure(const Env::t* env, const enclosing_function& fn,
                                       bool nested, const type_expected& expected,
                                       const Ctype::filter_arrow_failure& failure) {
  namespace F = Ctype::Filter_arrow;
  if (auto* u = std::get_if<F::Arrow_unification_failed>(&failure))
    throw Error(fn.loc, env,
                Expr_type_clash{.trace = u->error,
                                .explanation = expected.explanation,
                                .expression = std::nullopt});
  if (auto* m = std::get_if<F::Arrow_label_mismatch>(&failure))
    throw Error(fn.loc, env,
                First_argument_label_mismatch{.found = m->got,
                                              .expected_label = m->expected,
                                              .expected = m->expected_type,
                                              .explanation = expected.explanation});
  // Any other failure means no arrow could be taken from the expected type. If an enclosing
  // function was given, outer parameters were already accepted, so the complaint is about their
  // number. Location and type come from fn, the outermost function: `fun x y -> x` against `int ->
  // int` is reported with that whole type, not with the `int` left for the inner function.
  if (nested)
    throw Error(fn.loc, env, Too_many_arguments{.expected = fn.ty, .explanation = expected.explanation});
  throw Error(fn.loc, env, Not_a_function{.expected = fn.ty, .explanation = expected.explanation});
}

const P::expression* pexp(const P::expression_desc* d, const Location::t& loc,
                          P::attributes attrs = {}) {
  return arena().make(P::expression{
      .pexp_desc = d, .pexp_loc = loc, .pexp_loc_stack = {}, .pexp_attributes = attrs});
}
const P::pattern* ppat(const P::pattern_desc* d, const Location::t& loc) {
  return arena().make(
      P::pattern{.ppat_desc = d, .ppat_loc = loc, .ppat_loc_stack = {}, .ppat_attributes = {}});
}
const P::case_* pcase(const P::pattern* lhs, const P::expression* rhs) {
  return arena().make(P::case_{.pc_lhs = lhs, .pc_guard = std::nullopt, .pc_rhs = rhs});
}
Asttypes::loc<arena_string> unlocated(const char* name) {
  return {.txt = arena().make_string(name), .loc = Location::none};
}
const P::pattern* pvar(const char* name, const Location::t& loc) {
  return ppat(arena().make(P::Ppat_var{.name = unlocated(name)}), loc);
}
const P::expression* pident(const char* name, const Location::t& loc) {
  const Longident::t* lid = arena().make(Longident::Lid_simple{.name = arena().make_string(name)});
  return pexp(arena().make(P::Pexp_ident{.lid = {.txt = lid, .loc = Location::none}}), loc);
}
// The predefined constructor `name`, written so that no definition in scope can hide it.
const P::pattern* ppredef(const char* name, std::optional<const P::pattern*> arg,
                          const Location::t& loc) {
  const Longident::t* predef =
      arena().make(Longident::Lid_simple{.name = arena().make_string("*predef*")});
  const Longident::t* lid =
      arena().make(Longident::Lid_dot{.prefix = predef, .name = arena().make_string(name)});
  std::optional<std::pair<arena_list<Asttypes::loc<arena_string>>, const P::pattern*>> a;
  if (arg) a.emplace(arena_list<Asttypes::loc<arena_string>>{}, *arg);
  return ppat(arena().make(P::Ppat_construct{.lid = {.txt = lid, .loc = Location::none}, .arg = a}),
              loc);
}

// `fun ?l:(p = d) -> b` as `fun ?l:*opt* -> let p = match *opt* with Some *sth* -> *sth* | None
// -> d in b`, the let marked as the expansion of a default.
const P::case_* expand_default(const P::expression* sexp, const P::Pexp_fun* f,
                               const P::expression* d) {
  // The names `*opt*` and `*sth*` cannot be written as identifiers in source, so neither the
  // default d nor the function's body can capture them by accident. The default sits in the None
  // branch, so it is evaluated only when the caller gave no value, and it is typed outside the
  // scope of the pattern p.
  const Location::t& dl = d->pexp_loc;
  const Location::t& loc = sexp->pexp_loc;
  const P::case_* some = pcase(ppredef("Some", pvar("*sth*", dl), dl), pident("*sth*", dl));
  const P::case_* none = pcase(ppredef("None", std::nullopt, dl), d);
  const Location::t sl(f->pat->ppat_loc.start_pos(), dl.end_pos(), true);
  const P::expression* smatch = pexp(
      arena().make(P::Pexp_match{.exp = pident("*opt*", loc), .cases = arena().make_list({some, none})}),
      sl);
  const P::value_binding* vb = arena().make(P::value_binding{
      .pvb_pat = f->pat, .pvb_expr = smatch, .pvb_attributes = {}, .pvb_loc = Location::none});
  const P::attribute* mark = arena().make(P::attribute{
      .attr_name = unlocated("#default"),
      .attr_payload = arena().make(P::Payload_structure{.items = {}}),
      .attr_loc = Location::none});
  // The let is not recursive, so a variable bound by the pattern is visible in the body but not in
  // its own default: in `fun ?(x = x) -> x` the default reads an outer x.
  const P::expression* body = pexp(
      arena().make(P::Pexp_let{.rec = Asttypes::rec_flag::Nonrec,
                               .bindings = arena().make_list({vb}),
                               .body = f->body}),
      loc, arena().make_list({mark}));
  return pcase(pvar("*opt*", sl), body);
}

// A `function` has no label on its parameter and may have several cases, which are passed on as
// they stand.
const T::expression* type_function_form(const expression_form& f) {
  auto* d = as<P::Pexp_function>(f.sexp->pexp_desc);
  return type_function(f.in_function, f.sexp->pexp_loc, f.sexp->pexp_attributes, f.env,
                       f.expected, nolabel(), d->cases);
}

// A `fun` has one parameter and becomes a function of exactly one case. For `fun x y -> e` the
// case's body is itself a `fun`, typed in turn with the outer one as its enclosing function.
const T::expression* type_fun_form(const expression_form& f) {
  auto* d = as<P::Pexp_fun>(f.sexp->pexp_desc);
  const P::case_* c;
  if (d->default_) {
    // A default makes sense only for `?l`, since the expansion matches the parameter against Some
    // and None. Any other label here means a malformed tree, which is an internal error and not a
    // user's mistake.
    if (!Btype::is_optional(d->label)) Misc::fatal_error("Typecore.type_expect: default without optional label");
    c = expand_default(f.sexp, d, *d->default_);
  } else {
    c = pcase(d->pat, d->body);
  }
  return type_function(f.in_function, f.sexp->pexp_loc, f.sexp->pexp_attributes, f.env,
                       f.expected, d->label, arena().make_list({c}));
}

// ---- Applications ----

// The arrows already met on a walk down a chain of arrows (a recursive type can loop back to
// one). Chains are short, so the first few are kept in place: walking the type of every
// applied function allocates nothing.
class arrows_seen {
 public:
  // Arrows are compared by address, so callers must add and look up nodes that are already
  // expanded. count_ counts every arrow added, including those in more_, hence the clamp: after
  // ten additions count_ is 10, eight are in place and two are in more_.
  bool contains(type_expr* t) const {
    const auto in_place_end = in_place_.begin() + std::min(count_, in_place_.size());
    return std::find(in_place_.begin(), in_place_end, t) != in_place_end ||
           std::find(more_.begin(), more_.end(), t) != more_.end();
  }
  void add(type_expr* t) {
    if (count_ < in_place_.size())
      in_place_[count_] = t;
    else
      more_.push_back(t);
    ++count_;
  }

 private:
  std::array<type_expr*, 8> in_place_{};
  size_t count_ = 0;
  std::vector<type_expr*> more_;
};

// f(arrow) for the arrows of ty in order, each head expanded; whether the type after the last
// arrow is a type variable.
template <class F>
bool for_each_arrow(const Env::t* env, type_expr* ty, F&& f) {
  // For `int -> 'a` the walk calls f once and returns true; for `int -> int` it returns false.
  // Meeting an arrow a second time also returns false, so a recursive type ends the walk and f
  // never sees the same arrow twice. a->res is read after f, so f may unify the parameter, as
  // lower_args does, but must leave the arrow itself in place.
  arrows_seen seen;
  for (;;) {
    ty = Ctype::expand_head(env, ty);
    if (seen.contains(ty)) return false;
    auto* a = dyn_as<Tarrow>(get_desc(ty));
    if (a == nullptr) return get_desc(ty)->kind == Tvar::kind_v;
    f(a);
    seen.add(ty);
    ty = a->res;
  }
}

// f(label) for the arrows of ty in order; whether the type after the last arrow is a type
// variable.
template <class F>
bool for_each_arrow_label(const Env::t* env, type_expr* ty, F&& f) {
  return Ctype::wrap_trace_gadt_instances(
      env, [&] { return for_each_arrow(env, ty, [&](const Tarrow* a) { f(a->label); }); });
}

// Lowers the variables of the parameters of ty's arrows to the current level.
void lower_args(const Env::t* env, type_expr* ty) {
  // The fresh variable takes the current level, and unifying it with a parameter brings the
  // parameter's own variables down to that level. A fresh variable should unify with any type, so
  // a failure is an internal error.
  for_each_arrow(env, ty, [&](const Tarrow* a) {
    try {
      Ctype::unify_fresh_var(env, a->arg);
    } catch (const Ctype::Unify&) {
      Misc::fatal_error("Typecore.type_expect: lowering an argument failed");
    }
  });
}

// The function of an application, one level up (two with -principal), its parameters' variables
// lowered again so that an application that never returns does not keep them generalisable.
const T::expression* type_sfunct(const Env::t* env, const P::expression* sfunct) {
  // Each begin_def needs its end_def: the inner pair exists only with -principal, where the
  // structure of the function's type is generalised before an instance is taken. The lowering must
  // come after the last end_def, because lower_args takes its target level from the current one;
  // run earlier, it would leave the variables at the inner level.
  Ctype::begin_def();
  if (Clflags::principal) Ctype::begin_def();
  const T::expression* funct = type_exp(env, sfunct);
  if (Clflags::principal) {
    Ctype::end_def();
    Ctype::generalize_structure(funct->exp_type);
  }
  type_expr* ty = Ctype::instance(funct->exp_type);
  Ctype::end_def();
  Ctype::wrap_trace_gadt_instances(env, [&] { lower_args(env, ty); });
  return funct;
}

// The primitive funct is bound to, with its declared type.
const value_description* primitive_of(const T::expression* funct, std::string_view name) {
  // Null if funct is not an identifier, if its value is not a primitive, or if the primitive has
  // another name, so callers can test the result directly. The name is that of the primitive, so a
  // value bound to it under any identifier is recognised.
  auto* id = dyn_as<T::Texp_ident>(funct->exp_desc);
  if (id == nullptr) return nullptr;
  auto* p = dyn_as<Val_primitive>(id->desc->val_kind);
  return p != nullptr && p->prim->name == name ? id->desc : nullptr;
}

const T::expression* type_apply_form(const expression_form& f) {
  auto* d = as<P::Pexp_apply>(f.sexp->pexp_desc);
  TAVIK_ASSERT(!d->args.empty());
  const T::expression* funct = type_sfunct(f.env, d->fn);
  auto sargs = d->args;
  auto unlabelled_pair = [&] {
    return sargs.size() == 2 && sargs[0].first->kind == arg_label::kind_t::Nolabel &&
           sargs[1].first->kind == arg_label::kind_t::Nolabel;
  };
  // `x |> f` is typed as `f x` and `f @@ x` as `f x`, so the real function's labels and optional
  // parameters are seen by the argument matching. The operator's own typed node is dropped and the
  // real function is typed in its place. The reversed form also asks that the function be an
  // inferred form; otherwise the operator is applied like any other function.
  if (const value_description* v = primitive_of(funct, "%revapply");
      v && unlabelled_pair() && is_inferred(sargs[1].second) &&
      check_apply_prim_type(apply_prim::Revapply, v->val_type)) {
    funct = type_sfunct(f.env, sargs[1].second);
    sargs = arena().make_list({sargs[0]});
  } else if (const value_description* v = primitive_of(funct, "%apply");
             v && unlabelled_pair() && check_apply_prim_type(apply_prim::Apply, v->val_type)) {
    funct = type_sfunct(f.env, sargs[0].second);
    sargs = arena().make_list({sargs[1]});
  }
  // The arguments are typed one level up. After end_def the fresh variable belongs to the outer
  // level, and unifying it with the function's type brings that type down too, so its variables
  // are not left at a level that has been closed.
  Ctype::begin_def();
  auto [args, ty_res] = type_application(f.env, funct, sargs);
  Ctype::end_def();
  Ctype::unify_var(f.env, Ctype::newvar(), funct->exp_type);
  const T::expression* exp = f.node(arena().make(T::Texp_apply{.fn = funct, .args = args}), ty_res);
  try {
    return f.record_and_check(exp);
  } catch (const Error& e) {
    // A clash between the result and the expected type is often caused by a missing argument, so
    // the node is first examined as a partial application and the same error is then rethrown.
    // Other kinds of error pass through without this check.
    if (e.err->kind != error::kind_t::Expr_type_clash) throw;
    check_partial_application(false, exp);
    throw;
  }
}

// One argument of an application, typed only once every argument has found its parameter.
struct delayed_arg {
  enum class how : uint8_t {
    Omitted,   // the parameter is not given
    Argument,  // type_argument against the parameter (its option's argument if wrap_some)
    Absent,    // None for an eliminated optional parameter
    Unknown,   // beyond the known parameters
  };
  // Which of the following fields are set depends on kind: Argument has sarg, ty_generic and ty;
  // Absent has ty_generic only; Unknown has sarg and ty; Omitted has nothing beyond the label.
  // ty_generic comes from the function's own type and ty from its instance, and force must read
  // only those that its kind fills.
  const arg_label* label;
  how kind;
  bool wrap_some = false;
  const P::expression* sarg = nullptr;
  type_expr* ty_generic = nullptr;
  type_expr* ty = nullptr;
};

// A parameter taken off the function's type, with the level of its arrow so that result_type can
// rebuild that arrow at the same level. The same record serves for eliminated optional parameters.
struct omitted_param {
  const arg_label* label;
  type_expr* ty;
  int level;
};

// Wraps ty in arrows of the omitted parameters, the first omitted outermost; `more` (given
// newest first too) goes outside them.
type_expr* result_type(const std::vector<omitted_param>& omitted, type_expr* ty,
                       const std::vector<omitted_param>* more = nullptr) {
  // The walk runs backwards so that the oldest entry is wrapped last and ends up outermost. With
  // omitted holding `a:int` then `b:bool` and ty being `string`, the first step gives `b:bool ->
  // string` and the second `a:int -> b:bool -> string`.
  auto wrap = [&](const std::vector<omitted_param>& ps) {
    for (auto it = ps.rbegin(); it != ps.rend(); ++it)
      ty = newty2(it->level, make_desc(Tarrow{.label = it->label, .arg = it->ty, .res = ty, .commu = commu_ok}));
  };
  wrap(omitted);
  if (more) wrap(*more);
  return ty;
}

using sarg_t = Btype::labelled<const P::expression*>;
// An application's arguments, few enough to stay in place.
using sargs_t = small_vector<sarg_t, 4>;

// The state of a single application: type_args is meant to run once per object, since args_,
// omitted_ and eliminated_ only grow. Matching fills these lists and force reads args_ afterwards,
// so a label error is raised before any argument expression has been typed.
class application {
 public:
  application(const Env::t* env, const T::expression* funct) : env_(env), funct_(funct) {}

  std::pair<arena_list<T::argument>, type_expr*> type_args(sargs_t sargs) {
    // With -nolabels the second test is not run, so its warning is not given either.
    bool ignore_labels = Clflags::no_labels || labels_omitted(sargs);
    args_.reserve(sargs.size());
    type_expr* ty_fun = funct_->exp_type;
    // The instance is the function's type itself where that is not generic (always, without
    // -principal): each head is then expanded once and that expansion repeated for the instance.
    type_expr* ty_fun0 = Ctype::instance(ty_fun);
    std::optional<expanded_head> x0;  // the instance's last expansion
    for (;;) {
      const expanded_head x(env_, ty_fun);
      type_expr* t = x.head();
      x0.emplace(ty_fun0 == ty_fun ? x : expanded_head(env_, ty_fun0));
      type_expr* t0 = ty_fun0 == ty_fun ? x0->again() : x0->head();
      auto* a = dyn_as<Tarrow>(get_desc(t));
      auto* a0 = dyn_as<Tarrow>(get_desc(t0));
      // The loop stops at an arrow whose commutation flag is not ok, such as one that
      // type_unknown_arg built from an earlier use of a function of unknown type. The order of its
      // labels is not settled, so its arguments must follow it exactly, in the second loop. When
      // the arguments run out, the parameters left over simply stay in the result: `f 1` with `f :
      // int -> int -> int` has type `int -> int`.
      if (sargs.empty() || !a || !a0 || !is_commu_ok(a->commu)) break;
      match_parameter(ignore_labels, t, a, a0->arg, sargs);
      ty_fun = a->res;
      ty_fun0 = a0->res;
    }
    // The first argument beyond the known parameters expands the instance's last type again.
    for (size_t i = 0; i < sargs.size(); ++i)
      ty_fun0 = type_unknown_arg(i == 0 ? x0->again() : Ctype::expand_head(env_, ty_fun0), sargs[i]);
    // Typed straight into the list's storage, in order.
    T::argument* out = arena().list_storage<T::argument>(args_.size());
    // Typing waits until here so that every argument has its parameter type, including those that
    // type_unknown_arg creates by unification. It follows parameter order, not the order written:
    // for `f ~y:a ~x:b` with x declared first, b is typed before a.
    for (size_t i = 0; i < args_.size(); ++i)
      new (out + i) T::argument(args_[i].label, force(args_[i]));
    // Skipped parameters come back as arrows around what remains. With `f : a:int -> b:bool ->
    // string`, `f ~b:true` records a as omitted, uses b, stops at `string`, and returns `a:int ->
    // string`.
    return {arena_list<T::argument>::of_storage(out),
            Ctype::instance(result_type(omitted_, ty_fun0))};
  }

 private:
  // Labels are ignored when every argument is unlabelled and they match the non-optional
  // parameters one for one, some of which are labelled (warning 6).
  bool labels_omitted(const sargs_t& sargs) {
    // With `f : x:int -> y:int -> int`, `f 1 2` gives required = 2 and two labels, so the warning
    // lists both and the labels are ignored. A type ending in a variable is refused because it
    // could take more arguments, so the count proves nothing. The warning is printed as part of
    // the test, so this should be called once per application.
    std::vector<std::string> labelled;
    size_t required = 0;
    const bool ends_in_var = for_each_arrow_label(env_, funct_->exp_type, [&](const arg_label* l) {
      if (Btype::is_optional(l)) return;
      ++required;
      if (l->kind != arg_label::kind_t::Nolabel) labelled.push_back(Printtyp::string_of_label(l));
    });
    if (ends_in_var || required != sargs.size() || labelled.empty()) return false;
    for (const sarg_t& s : sargs)
      if (s.first->kind != arg_label::kind_t::Nolabel) return false;
    Location::prerr_warning(funct_->exp_loc, Warnings::Labels_omitted{.labels = std::move(labelled)});
    return true;
  }

  // At most one principality warning per application.
  void may_warn(int level, const Location::t& loc, const Warnings::t& w) {
    // Only -principal asks for these warnings. An arrow at the generic level is fully known before
    // the arguments are typed, so choices based on its labels do not depend on the order of
    // inference.
    if (warned_ || !Clflags::principal || level == Btype::generic_level) return;
    warned_ = true;
    Location::prerr_warning(loc, w);
  }

  // Matches the parameter of the arrow t (expanded, generic) to an argument, or omits or
  // eliminates it; ty0 is the parameter's type in the instance.
  void match_parameter(bool ignore_labels, type_expr* t, const Tarrow* a, type_expr* ty0,
                       sargs_t& sargs) {
    const arg_label* l = a->label;
    const int lv = get_level(t);
    const std::string_view name = Btype::label_name(l);
    const bool optional = Btype::is_optional(l);
    auto use_arg = [&](const P::expression* sarg, const arg_label* l2) {
      // An optional parameter given `?x:e` takes the option as it is, and a parameter that is not
      // optional takes its argument directly. The remaining case is a plain value for an optional
      // parameter: for `?x:int` given `~x:3`, the argument is typed against `int`, taken out of
      // the option, and force then wraps the result in Some.
      if (!optional || Btype::is_optional(l2)) {
        args_.push_back({.label = l, .kind = delayed_arg::how::Argument, .sarg = sarg,
                         .ty_generic = a->arg, .ty = ty0});
        return;
      }
      may_warn(lv, sarg->pexp_loc, Warnings::Not_principal{.what = "using an optional argument here"});
      args_.push_back({.label = l, .kind = delayed_arg::how::Argument, .wrap_some = true,
                       .sarg = sarg, .ty_generic = extract_option_type(env_, a->arg),
                       .ty = extract_option_type(env_, ty0)});
    };
    // The caller must have seen an unlabelled argument still waiting, which is what makes an
    // optional parameter count as not given. The entry in args_ yields the None; the one in
    // eliminated_ serves to show the full function type in an error.
    auto eliminate_optional_arg = [&] {
      may_warn(lv, funct_->exp_loc,
               Warnings::Non_principal_labels{.what = "eliminated optional argument"});
      eliminated_.push_back({l, a->arg, lv});
      args_.push_back({.label = l, .kind = delayed_arg::how::Absent, .ty_generic = a->arg});
    };
    auto has_unlabelled = [](auto first, auto last) {
      return std::any_of(first, last, [](const sarg_t& s) {
        return s.first->kind == arg_label::kind_t::Nolabel;
      });
    };
    // Here arguments are taken strictly from the front, which relies on the caller's loop stopping
    // when none are left. A plain argument fills a labelled parameter but not an optional one. An
    // optional parameter is skipped if no later argument has its name and an unlabelled one
    // remains; anything else is a wrong label.
    if (ignore_labels) {
      const auto [l2, sarg] = sargs.front();
      if (name == Btype::label_name(l2) || (!optional && l2->kind == arg_label::kind_t::Nolabel)) {
        sargs.erase(sargs.begin());
        return use_arg(sarg, l2);
      }
      const bool named_later = std::any_of(sargs.begin() + 1, sargs.end(), [&](const sarg_t& s) {
        return Btype::label_name(s.first) == name;
      });
      if (optional && !named_later && has_unlabelled(sargs.begin(), sargs.end()))
        return eliminate_optional_arg();
      throw Error(sarg->pexp_loc, env_,
                  Apply_wrong_label{.function_type = t, .label = l2, .nolabels_commute = optional});
    }
    // The first argument of this label's name (the first unlabelled one for an unlabelled
    // parameter), taken out of the remaining ones in place.
    if (auto it = std::find_if(sargs.begin(), sargs.end(),
                               [&](const sarg_t& s) { return Btype::label_name(s.first) == name; });
        it != sargs.end()) {
      // Label and expression are copied out before the erase, which invalidates the iterator. The
      // erase keeps the others in order, so they can still be matched against later parameters.
      const auto [l2, sarg] = *it;
      if (it != sargs.begin())
        may_warn(lv, sarg->pexp_loc, Warnings::Not_principal{.what = "commuting this argument"});
      // Passing `?x:e` to a plain `~x` parameter is only warned about. use_arg then types e
      // against the parameter's own type, with no option added or removed.
      if (!optional && Btype::is_optional(l2))
        Location::prerr_warning(sarg->pexp_loc,
                                Warnings::Nonoptional_label{.label = Printtyp::string_of_label(l)});
      sargs.erase(it);
      return use_arg(sarg, l2);
    }
    // With `f : ?x:int -> y:int -> unit -> int`, `f ~y:1 ()` still has an unlabelled argument when
    // x is reached, so x becomes None. In `f ~y:1` there is none, so x is omitted and the result
    // is `?x:int -> unit -> int`.
    if (optional && has_unlabelled(sargs.begin(), sargs.end())) return eliminate_optional_arg();
    may_warn(lv, funct_->exp_loc, Warnings::Non_principal_labels{.what = "commuted an argument"});
    omitted_.push_back({l, a->arg, lv});
    args_.push_back({.label = l, .kind = delayed_arg::how::Omitted});
  }

  // An argument beyond the known parameters of a function type, expanded to t: the result type.
  type_expr* type_unknown_arg(type_expr* t, const sarg_t& s) {
    const auto [lbl, sarg] = s;
    type_expr* ty_arg;
    type_expr* ty_res;
    const type_desc* td = get_desc(t);
    auto* arrow = dyn_as<Tarrow>(td);
    // The result is still a variable, so the function is given one more parameter by unification.
    // The new arrow gets an undecided commutation flag, because its label order is known only from
    // this use.
    if (td->kind == Tvar::kind_v) {
      ty_arg = Ctype::newvar();
      ty_res = Ctype::newvar();
      // A variable at least as deep as a new one is tied to nothing outside, as with the result of
      // `raise`: the function cannot return, so the extra argument is useless. `%identity` is
      // exempt because its result has its argument's type, and that argument is not typed yet, so
      // the variable only looks free.
      if (get_level(t) >= get_level(ty_arg) && !is_prim("%identity", funct_))
        Location::prerr_warning(sarg->pexp_loc, Warnings::Ignored_extra_argument{});
      Ctype::unify(env_, t,
                   Ctype::newty(make_desc(Tarrow{.label = lbl, .arg = ty_arg, .res = ty_res, .commu = commu_var()})));
    } else if (arrow && (same_label(arrow->label, lbl) ||
                         (Clflags::no_labels && lbl->kind == arg_label::kind_t::Nolabel &&
                          !Btype::is_optional(arrow->label)))) {
      ty_arg = arrow->arg;
      ty_res = arrow->res;
    } else {
      // No arrow fits, so the type is rebuilt with its omitted and eliminated parameters for the
      // message. If `f : x:int -> int` is applied as `f 1 2`, x is omitted and `int` remains: the
      // rebuilt type is an arrow without a further unlabelled parameter, hence a wrong label. If
      // the label does occur later, the order is inconsistent. If no arrow comes out, as in `3 4`,
      // the thing applied is not a function.
      type_expr* ty = arrow ? Ctype::newty(td) : t;
      type_expr* res = result_type(omitted_, ty, &eliminated_);
      if (get_desc(res)->kind == Tarrow::kind_v) {
        if (Clflags::no_labels || !has_label(lbl, ty))
          throw Error(sarg->pexp_loc, env_,
                      Apply_wrong_label{.function_type = res, .label = lbl, .nolabels_commute = false});
        throw Error(funct_->exp_loc, env_, Inconsistent_argument_order{});
      }
      throw Error(funct_->exp_loc, env_,
                  Apply_non_function{.type = Ctype::expand_head(env_, funct_->exp_type)});
    }
    args_.push_back({.label = lbl, .kind = delayed_arg::how::Unknown, .sarg = sarg, .ty = ty_arg});
    return ty_res;
  }

  // A type ending in a variable counts as having the label, since the variable could still become
  // an arrow that carries it.
  bool has_label(const arg_label* l, type_expr* ty) {
    bool found = false;
    const bool ends_in_var = for_each_arrow_label(
        env_, ty, [&](const arg_label* m) { found = found || same_label(l, m); });
    return ends_in_var || found;
  }

  // Turns a recorded argument into its typed node; nothing for an omitted parameter, which keeps
  // its place in the argument list.
  std::optional<const T::expression*> force(const delayed_arg& d) {
    switch (d.kind) {
      case delayed_arg::how::Omitted: return std::nullopt;
      case delayed_arg::how::Argument: {
        const T::expression* e = type_argument(env_, d.sarg, d.ty_generic, d.ty);
        return d.wrap_some ? option_some(env_, e) : e;
      }
      case delayed_arg::how::Absent:
        return option_none(env_, Ctype::instance(d.ty_generic), Location::none);
      case delayed_arg::how::Unknown: {
        const T::expression* e = type_expect(env_, d.sarg, mk_expected(std::nullopt, d.ty));
        // With `?x:e` for a parameter not known beforehand, the parameter's type was a bare
        // variable or an arrow's argument, so it is here that e is required to be an option.
        if (Btype::is_optional(d.label)) unify_exp(env_, e, type_option(Ctype::newvar()));
        return e;
      }
    }
    Misc::fatal_error("Typecore.type_application: bad argument");
  }

  const Env::t* env_;
  const T::expression* funct_;
  // Omitted and eliminated parameters have entries too, so positions line up with the function's
  // parameters.
  small_vector<delayed_arg, 4> args_;  // in parameter order, then the unknown ones
  std::vector<omitted_param> omitted_;     // oldest first
  std::vector<omitted_param> eliminated_;  // oldest first
  bool warned_ = false;
};

// ---- Arguments ----

// Unlabelled arrows only, ending in something other than a variable.
bool no_labels(const Env::t* env, type_expr* ty) {
  bool all_unlabelled = true;
  const bool ends_in_var = for_each_arrow_label(env, ty, [&](const arg_label* l) {
    all_unlabelled = all_unlabelled && l->kind == arg_label::kind_t::Nolabel;
  });
  return !ends_in_var && all_unlabelled;
}

// The local identifier `name` of type ty, as a pattern binding it in env and as an expression
// reading it.
std::pair<const T::pattern*, const T::expression*> var_pair(const Env::t* env, const char* name,
                                                            type_expr* ty) {
  // Pattern and expression share one identifier and one description, and the expression refers to
  // it by path. The pattern keeps the environment before the binding, the expression the one after
  // it.
  const Ident::t* id = Ident::create_local(std::string_view(name));
  const value_description* desc = arena().make(value_description{
      .val_type = ty,
      .val_kind = constant_node<Val_regular>(),
      .val_loc = Location::none,
      .val_attributes = {},
      .val_uid = Shape::Uid::mk(Env::Current_unit::name())});
  const Env::t* exp_env = Env::add_value(id, desc, env);
  const T::pattern* pat = arena().make(T::pattern{
      .pat_desc = arena().make(T::Tpat_var{.id = id, .name = unlocated(name)}),
      .pat_loc = Location::none,
      .pat_extra = {},
      .pat_type = ty,
      .pat_env = env,
      .pat_attributes = {}});
  const Longident::t* lid = arena().make(Longident::Lid_simple{.name = arena().make_string(name)});
  const T::expression* exp = arena().make(T::expression{
      .exp_desc = arena().make(T::Texp_ident{
          .path = Path::ident(id), .lid = {.txt = lid, .loc = Location::none}, .desc = desc}),
      .exp_loc = Location::none,
      .exp_extra = {},
      .exp_type = ty,
      .exp_env = exp_env,
      .exp_attributes = {}});
  return {pat, exp};
}

// Copies the node, so the original keeps its type and description. Location, environment and
// attributes carry over from e, which is why the nodes made from let_var below have its empty
// location.
const T::expression* with_type(const T::expression* e, type_expr* ty,
                               const T::expression_desc* desc = nullptr) {
  T::expression* copy = arena().make<T::expression>(*e);
  copy->exp_type = ty;
  if (desc) copy->exp_desc = desc;
  return copy;
}

}  // namespace

// ---- Functions ----

const T::expression* type_function(const enclosing_function* in_function, const Location::t& loc,
                                   const P::attributes& attrs, const Env::t* env,
                                   const type_expected& expected, const arg_label* label,
                                   arena_list<const P::case_*> cases) {
  // The outermost function is kept for error messages and passed on to type_cases, so nested
  // functions report the location and type of the whole.
  const enclosing_function fn =
      in_function ? *in_function : enclosing_function{loc, Ctype::instance(expected.ty)};
  // With -principal or local type equations, the expected arrow is split one level up and its two
  // halves are generalised, so that uses of them can be told apart from types still being
  // inferred. begin_def and end_def must both follow this same flag.
  const bool separate = Clflags::principal || Env::has_local_constraints(env);
  if (separate) Ctype::begin_def();
  type_expr* ty_arg;
  type_expr* ty_res;
  try {
    std::tie(ty_arg, ty_res) = Ctype::filter_arrow(env, Ctype::instance(expected.ty), label);
  } catch (const Ctype::Filter_arrow_failed& e) {
    raise_filter_failure(env, fn, in_function != nullptr, expected, *e.failure);
  }
  // Within the body an optional parameter has an option type. Unifying with a fresh option and
  // then using that option makes the shape explicit for the patterns, even if filter_arrow gave a
  // variable or an abbreviation.
  if (Btype::is_optional(label)) {
    type_expr* v = Ctype::newvar();
    try {
      Ctype::unify(env, ty_arg, type_option(v));
    } catch (const Ctype::Unify&) {
      Misc::fatal_error("Typecore.type_function: optional parameter of a non-option type");
    }
    ty_arg = type_option(v);
  }
  if (separate) {
    Ctype::end_def();
    Ctype::generalize_structure(ty_arg);
    Ctype::generalize_structure(ty_res);
  }
  typed_cases typed = type_cases(T::pattern_category::Value, &fn, env, ty_arg,
                                 mk_expected(std::nullopt, ty_res), true, loc, cases);
  // An optional parameter becomes None only when an unlabelled argument follows it, so `fun ?x ->
  // 3` can never drop x and is warned about, while `fun ?x () -> 3` is not. The test needs the
  // body typed first, since that is what fixes ty_res. A result ending in a variable may still
  // gain a parameter and is left alone. Reading the first case requires a case list that is not
  // empty; type_fun_form passes one case.
  if (Btype::is_optional(label)) {
    bool unlabelled_after = false;
    const bool ends_in_var = for_each_arrow_label(env, ty_res, [&](const arg_label* l) {
      unlabelled_after = unlabelled_after || l->kind == arg_label::kind_t::Nolabel;
    });
    if (!ends_in_var && !unlabelled_after)
      Location::prerr_warning(typed.cases[0]->c_lhs->pat_loc,
                              Warnings::Unerasable_optional_argument{});
  }
  // The arrow is built generic so that taking an instance also copies the halves generalised
  // above, which leaves ty_arg and ty_res themselves untouched.
  type_expr* ty = Ctype::instance(
      Btype::newgenty(make_desc(Tarrow{.label = label, .arg = ty_arg, .res = ty_res, .commu = commu_ok})));
  return re(arena().make(T::expression{
      .exp_desc = arena().make(T::Texp_function{.label = label,
                                                .param = name_cases("param", typed.cases),
                                                .cases = typed.cases,
                                                .partial = typed.partial}),
      .exp_loc = loc,
      .exp_extra = {},
      .exp_type = ty,
      .exp_env = env,
      .exp_attributes = attrs}));
}

// Tells whether the form of e yields its type without help from an expected type, so that it may
// be typed first and compared afterwards. A sequence or an open depends on its last part; a
// conditional needs an else and both branches inferred. The else branch continues the loop and
// only the then branch recurses, which check_stack guards. Literals and `fun` answer false.
bool is_inferred(const P::expression* e) {
  for (;;) {
    check_stack();
    const P::expression_desc* d = e->pexp_desc;
    switch (d->kind) {
      case P::Pexp_ident::kind_v:
      case P::Pexp_apply::kind_v:
      case P::Pexp_field::kind_v:
      case P::Pexp_constraint::kind_v:
      case P::Pexp_coerce::kind_v:
      case P::Pexp_send::kind_v:
      case P::Pexp_new::kind_v: return true;
      case P::Pexp_sequence::kind_v: e = as<P::Pexp_sequence>(d)->second; continue;
      case P::Pexp_open::kind_v: e = as<P::Pexp_open>(d)->body; continue;
      case P::Pexp_ifthenelse::kind_v: {
        auto* i = as<P::Pexp_ifthenelse>(d);
        if (!i->else_exp || !is_inferred(i->then_exp)) return false;
        e = *i->else_exp;
        continue;
      }
      default: return false;
    }
  }
}

// Apply must have exactly the shape `('a -> 'b) -> 'a -> 'b`, and Revapply `'a -> ('a -> 'b) ->
// 'b`. A declaration can bind the primitive at a narrower type, such as one with `int` for 'a, and
// rewriting the application would then lose that constraint. No abbreviation is expanded, so a
// type hidden behind one answers false.
bool check_apply_prim_type(apply_prim prim, type_expr* ty) {
  auto unlabelled_arrow = [](type_expr* t) -> const Tarrow* {
    auto* a = dyn_as<Tarrow>(get_desc(t));
    return a && a->label->kind == arg_label::kind_t::Nolabel ? a : nullptr;
  };
  const Tarrow* outer = unlabelled_arrow(ty);
  if (!outer) return false;
  const Tarrow* inner = unlabelled_arrow(outer->res);
  if (!inner) return false;
  type_expr* fn = prim == apply_prim::Apply ? outer->arg : inner->arg;
  type_expr* x = prim == apply_prim::Apply ? inner->arg : outer->arg;
  const Tarrow* f = unlabelled_arrow(fn);
  return f && Btype::is_Tvar(f->arg) && Btype::is_Tvar(f->res) && Btype::is_Tvar(x) &&
         Btype::is_Tvar(inner->res) && eq_type(f->arg, x) && eq_type(f->res, inner->res);
}

std::pair<arena_list<T::argument>, type_expr*> type_application(
    const Env::t* env, const T::expression* funct,
    arena_list<std::pair<const arg_label*, const P::expression*>> sargs) {
  // `ignore e` is handled apart so that e is checked as a partial application: discarding a
  // function that still waits for arguments is usually a mistake. If no plain arrow can be taken
  // from the type, the empty catch leaves arrow unset and the general path below reports the
  // error.
  if (sargs.size() == 1 && sargs[0].first->kind == arg_label::kind_t::Nolabel &&
      is_prim("%ignore", funct)) {
    std::optional<std::pair<type_expr*, type_expr*>> arrow;
    try {
      arrow = Ctype::filter_arrow(env, Ctype::instance(funct->exp_type), nolabel());
    } catch (const Ctype::Filter_arrow_failed&) {
    }
    if (arrow) {
      const T::expression* e = type_expect(env, sargs[0].second, mk_expected(std::nullopt, arrow->first));
      check_partial_application(false, e);
      return {arena().make_list({T::argument{nolabel(), e}}), arrow->second};
    }
  }
  // The arguments are copied into a vector because matching removes them one by one.
  return application(env, funct).type_args(sargs_t(sargs.begin(), sargs.end()));
}

// ---- Arguments ----

const T::expression* type_argument(const Env::t* env, const P::expression* sarg,
                                   type_expr* ty_expected_generic, type_expr* ty_expected,
                                   std::optional<type_expected_explanation> explanation,
                                   std::optional<inlined_record_use> recarg) {
  // Whether the argument may be given its optional parameters: (result has plain labels, level).
  std::optional<std::pair<bool, int>> coercible;
  // Only an inferred form can be typed before its expected type is used, and only a plain function
  // type is worth adapting to. For anything else coercible stays empty and the argument is typed
  // directly against what is expected.
  if (is_inferred(sarg)) {
    auto work = [&]() -> std::optional<std::pair<bool, int>> {
      type_expr* t = Ctype::expand_head(env, ty_expected_generic);
      auto* a = dyn_as<Tarrow>(get_desc(t));
      if (a == nullptr || a->label->kind != arg_label::kind_t::Nolabel) return std::nullopt;
      return std::pair{no_labels(env, a->res), get_level(t)};
    };
    // Expanding the expected type under local equations can change types, so those changes are
    // undone on both the normal and the failing path. Just the flag and the level are kept, and
    // they hold no reference to the types.
    if (Env::has_local_constraints(env)) {
      Btype::snapshot snap = Btype::snapshot_now();
      try {
        coercible = work();
      } catch (...) {
        Btype::backtrack(snap);
        throw;
      }
      Btype::backtrack(snap);
    } else {
      coercible = work();
    }
  }
  // The generic form guides the typing and the instance is unified afterwards, which ties the
  // argument to the other parameters of the application.
  if (!coercible) {
    const T::expression* texp =
        type_expect(env, sarg, mk_expected(explanation, ty_expected_generic), nullptr, recarg);
    unify_exp(env, texp, ty_expected);
    return texp;
  }
  const auto [safe_expect, lv] = *coercible;
  if (Clflags::principal) Ctype::begin_def();
  const T::expression* texp = type_exp(env, sarg);
  if (Clflags::principal) {
    Ctype::end_def();
    Ctype::generalize_structure(texp->exp_type);
  }
  // The optional parameters before the first unlabelled one, each given None.
  std::vector<T::argument> args;
  type_expr* ty_fun_found = texp->exp_type;
  bool simple_res = false;
  // For a found type `?x:int -> int -> int`, the first turn adds None for x, and the second stops
  // at `int -> int` with simple_res true. If the chain ends in something other than an unlabelled
  // arrow or a variable, as `?x:int -> int` does, the collected arguments are discarded and the
  // function is kept whole.
  for (type_expr* ty = texp->exp_type;;) {
    type_expr* t = Ctype::expand_head(env, ty);
    auto* a = dyn_as<Tarrow>(get_desc(t));
    if (a && Btype::is_optional(a->label)) {
      args.emplace_back(a->label, option_none(env, Ctype::instance(a->arg), sarg->pexp_loc));
      ty = a->res;
      continue;
    }
    if (a && (a->label->kind == arg_label::kind_t::Nolabel || Clflags::no_labels)) {
      ty_fun_found = ty;
      simple_res = no_labels(env, a->res);
    } else if (get_desc(t)->kind == Tvar::kind_v) {
      ty_fun_found = ty;
    } else {
      args.clear();
      ty_fun_found = texp->exp_type;
    }
    break;
  }
  texp = with_type(texp, Ctype::instance(texp->exp_type));
  // Unless the result on one side is known to be free of labels, removing optional parameters here
  // could be wrong, so the types are unified as they stand and any mismatch is reported normally.
  if (!simple_res && !safe_expect) {
    unify_exp(env, texp, ty_expected);
    return texp;
  }
  const bool warn = Clflags::principal &&
                    (lv != Btype::generic_level || get_level(ty_fun_found) != Btype::generic_level);
  type_expr* ty_fun = Ctype::instance(ty_fun_found);
  // coercible was set only for a plain arrow, and ty_expected is an instance of that same type, so
  // anything else here is an internal error.
  auto* expected = dyn_as<Tarrow>(get_desc(Ctype::expand_head(env, ty_expected)));
  if (expected == nullptr || expected->label->kind != arg_label::kind_t::Nolabel)
    Misc::fatal_error("Typecore.type_argument: the expected type is not a plain function type");
  type_expr* ty_arg = expected->arg;
  type_expr* ty_res = expected->res;
  // The expected type is matched with the function's type after its leading optional parameters.
  // When there were none, the expression already fits and needs no wrapper.
  unify_exp(env, with_type(texp, ty_fun), ty_expected);
  if (args.empty()) return texp;
  // Bound first, so that the argument is evaluated once, before the function is built.
  auto [eta_pat, eta_var] = var_pair(env, "eta", ty_arg);
  std::vector<std::string> labels;
  for (const auto& [l, _] : args) labels.push_back(Printtyp::string_of_label(l));
  Location::prerr_warning(texp->exp_loc,
                          Warnings::Eliminated_optional_arguments{.labels = std::move(labels)});
  if (warn)
    Location::prerr_warning(texp->exp_loc,
                            Warnings::Non_principal_labels{.what = "eliminated optional argument"});
  // For a function g of type `?x:int -> int -> int`, the result is `let arg = g in fun eta -> arg
  // ?x:None eta`. The eta variable goes last in the list because the optional parameters come
  // before the first unlabelled one.
  auto [let_pat, let_var] = var_pair(env, "arg", texp->exp_type);
  args.emplace_back(nolabel(), eta_var);
  const T::expression* applied = with_type(
      let_var, ty_res, arena().make(T::Texp_apply{.fn = let_var, .args = arena().make_list(args)}));
  arena_list<const T::case_*> cases = arena().make_list({case_(eta_pat, applied)});
  const T::expression* func = with_type(
      let_var, ty_fun,
      arena().make(T::Texp_function{.label = nolabel(),
                                    .param = name_cases("param", cases),
                                    .cases = cases,
                                    .partial = T::partial::Total}));
  const T::value_binding* vb = arena().make(T::value_binding{
      .vb_pat = let_pat, .vb_expr = texp, .vb_attributes = {}, .vb_loc = Location::none});
  return re(with_type(texp, ty_fun,
                      arena().make(T::Texp_let{.rec = Asttypes::rec_flag::Nonrec,
                                               .bindings = arena().make_list({vb}),
                                               .body = func})));
}

// ---- Parameter names ----

namespace {
// The identifier a variable or alias pattern binds.
const Ident::t* bound_name(const T::pattern* p) {
  // For `p as x` this is x, and the pattern beneath the alias is not searched.
  if (auto* v = dyn_as<T::Tpat_var>(p->pat_desc)) return v->id;
  if (auto* a = dyn_as<T::Tpat_alias>(p->pat_desc)) return a->id;
  return nullptr;
}
}  // namespace

const Ident::t* name_pattern(std::string_view default_name,
                             const std::vector<const T::pattern*>& patterns) {
  for (const T::pattern* p : patterns)
    if (const Ident::t* id = bound_name(p)) return id;
  return Ident::create_local(default_name);
}

// The first case that binds its whole argument supplies the name, and its identifier itself is
// reused: `function 0 -> a | n -> b` names the parameter n. If no case does, a new local
// identifier is made from the default name.
const Ident::t* name_cases(std::string_view default_name, arena_list<const T::case_*> cases) {
  for (const T::case_* c : cases)
    if (const Ident::t* id = bound_name(c->c_lhs)) return id;
  return Ident::create_local(default_name);
}

// Each typer casts the description to its own form without testing it, so a kind must be
// registered with the typer written for it.
void register_function_forms() {
  register_form(P::Pexp_function::kind_v, type_function_form);
  register_form(P::Pexp_fun::kind_v, type_fun_form);
  register_form(P::Pexp_apply::kind_v, type_apply_form);
}

}  // namespace tavik::Typecore
