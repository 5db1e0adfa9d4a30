/*
 * Decides whether the right-hand side of a recursive definition may be evaluated while the names
 * it defines are not ready yet. Judgements walk the typed tree from the outside in, carrying the
 * mode in which a term's value is used, and return a map from identifiers to the mode of their
 * use. Binding constructs work the other way: the scope is judged first, and its uses of a
 * variable give the mode for the bound expression. Separately, classify_expression sorts
 * expressions into static and dynamic size. is_valid_recursive_expression combines both answers,
 * while is_valid_class_expr needs only the modes.
 */
#include "tavik/typing/typers/rec_check.h"

#include <variant>

#include "tavik/typing/declarations/typeopt.h"
#include "tavik/typing/typedtree/typedtree_patterns.h"
#include "tavik/typing/types/lambda_kinds.h"
#include "tavik/typing/types/path.h"
#include "tavik/typing/types/primitive.h"
#include "tavik/utils/stack_check.h"

namespace tavik::Rec_check {

namespace T = Typedtree;
using enum Mode::t;
using Usage_env::ident;

// ---- Modes ----

Mode::t Mode::compose(t outer, t inner) {
  // An unused context wipes out what is inside it, and an unused term stays unused in whatever
  // context.
  if (outer == Unused || inner == Unused) return Unused;
  switch (outer) {
    // Under a delay the inner mode no longer matters: a field read inside a function body gives
    // Delayed, since nothing is read until the call. A dereferenced context likewise overrides
    // what is inside, so a function applied on the spot counts as Dereferenced and not as Delayed.
    case Delayed: return Delayed;
    case Dereferenced: return Dereferenced;
    case Returned: return inner;
    // A value returned into a guarded place is itself guarded, as x is in the tuple (x, 1).
    // Stronger or delayed uses keep their own mode: in (x.f, 1) the field is read while the tuple
    // is built, so x stays Dereferenced.
    case Guarded: return inner == Returned ? Guarded : inner;
    // Already handled before the switch; listed so that the cases cover the whole enumeration.
    case Unused: break;
  }
  return Unused;
}

// ---- Usage environments ----

Mode::t Usage_env::find(ident id, const t& env) {
  // An identifier missing from the map is one that is not used, so callers need not tell the two
  // apart.
  const Mode::t* m = env.find_opt(id);
  return m ? *m : Unused;
}

Usage_env::t Usage_env::join(const t& a, const t& b) {
  // An identifier used on both sides gets the join of its two modes.
  return a.union_([](ident, Mode::t x, Mode::t y) { return std::optional(Mode::join(x, y)); }, b);
}

Usage_env::t Usage_env::join_list(const std::vector<t>& envs) {
  t env;
  for (const t& e : envs) env = join(env, e);
  return env;
}

Usage_env::t Usage_env::compose(Mode::t m, const t& env) {
  // Composing under Unused keeps the identifiers in the map with the mode Unused, which find
  // reports just as it reports a missing one.
  return env.map([m](Mode::t inner) { return Mode::compose(m, inner); });
}

namespace {
template <class P>
std::vector<ident> filter_ids(const std::vector<ident>& ids, P keep) {
  // The result follows the order of ids, not that of the map.
  std::vector<ident> out;
  for (ident id : ids)
    if (keep(id)) out.push_back(id);
  return out;
}
}  // namespace

std::vector<ident> Usage_env::unguarded(const t& env, const std::vector<ident>& ids) {
  // The bound is strict: an identifier whose use is exactly Guarded is not listed.
  return filter_ids(ids, [&](ident id) { return Mode::rank(find(id, env)) > Mode::rank(Guarded); });
}

std::vector<ident> Usage_env::dependent(const t& env, const std::vector<ident>& ids) {
  return filter_ids(ids, [&](ident id) { return Mode::rank(find(id, env)) > Mode::rank(Unused); });
}

Usage_env::t Usage_env::remove_list(const std::vector<ident>& ids, const t& env) {
  t out = env;
  for (ident id : ids) out = out.remove(id);
  return out;
}

std::pair<Mode::t, Usage_env::t> Usage_env::take(ident id, const t& env) {
  // Gives the mode of the identifier in the scope and the scope without it, which is what a
  // binding construct needs of both.
  return {find(id, env), env.remove(id)};
}

bool Usage_env::equal(const t& a, const t& b) { return a.equal(Mode::equal, b); }

// ---- Combinators ----

term_judgement empty() {
  return [](Mode::t) { return Usage_env::empty(); };
}

term_judgement join(std::vector<term_judgement> js) {
  // The judgements are moved into the closure, so it can outlive the list it was built from. They
  // are all run in the same mode.
  return [js = std::move(js)](Mode::t m) {
    Usage_env::t env;
    for (const term_judgement& j : js) env = Usage_env::join(env, j(m));
    return env;
  };
}

term_judgement remove_id(const Ident::t* id, term_judgement j) {
  return [id, j = std::move(j)](Mode::t m) { return Usage_env::remove(id, j(m)); };
}

term_judgement remove_ids(std::vector<const Ident::t*> ids, term_judgement j) {
  return [ids = std::move(ids), j = std::move(j)](Mode::t m) {
    return Usage_env::remove_list(ids, j(m));
  };
}

term_judgement operator<<(term_judgement j, Mode::t inner) {
  // The mode on the right is the inner one: j << Guarded run in mode Delayed judges j in
  // compose(Delayed, Guarded), which is Delayed.
  return [j = std::move(j), inner](Mode::t m) { return j(Mode::compose(m, inner)); };
}

term_judgement operator>>(binding_judgement b, term_judgement j) {
  // The scope is judged first and its uses are then handed to the binding, which reads from them
  // how its variables are used and removes them.
  return [b = std::move(b), j = std::move(j)](Mode::t m) { return b(m, j(m)); };
}

Usage_env::t remove_pat(const T::pattern* p, const Usage_env::t& env) {
  return Usage_env::remove_list(T::pat_bound_idents(p), env);
}

Usage_env::t remove_patlist(const std::vector<const T::pattern*>& ps, const Usage_env::t& env) {
  Usage_env::t out = env;
  for (auto it = ps.rbegin(); it != ps.rend(); ++it) out = remove_pat(*it, out);
  return out;
}

// ---- Size classes ----

bool is_ref(const Types::value_description* vd) {
  // The test is on the primitive behind the value, not on the name by which it is called, so
  // another value with the same primitive counts as well.
  const auto* prim = dyn_as<Types::Val_primitive>(vd->val_kind);
  return prim && prim->prim->name == "%makemutable" && prim->prim->arity == 1;
}

// An argument without an expression is one the application leaves out, which makes the application
// partial.
bool is_abstracted_arg(const T::argument& arg) { return !arg.second.has_value(); }

namespace {

bool is_ref_ident(const T::expression* fn) {
  const auto* id = dyn_as<T::Texp_ident>(fn->exp_desc);
  return id && is_ref(id->desc);
}

bool has_abstracted_arg(const arena_list<T::argument>& args) {
  for (const T::argument& a : args)
    if (is_abstracted_arg(a)) return true;
  return false;
}

bool is_unboxed(const Types::constructor_description* c) {
  return c->cdesc_tag->kind == Types::Tag_unboxed::kind_v;
}

// The one given field of an unboxed record, if the record is one.
std::optional<const T::expression*> unboxed_field(const T::Texp_record* r) {
  // An unboxed record is its field at run time, so both callers would go wrong if they treated it
  // as a block of its own.
  if (r->representation->kind != Types::Record_unboxed::kind_v || r->fields->size() != 1)
    return std::nullopt;
  // A field kept from another record has no expression to classify here, and the caller then falls
  // back to its answer for ordinary records.
  if (const auto* o = dyn_as<T::Overridden>((*r->fields)[0].second)) return o->exp;
  return std::nullopt;
}

}  // namespace

size_class classify_path(const size_env& env, const Path::t* path) {
  // Only a plain identifier recorded in env can be better than Dynamic. A dotted path, or an
  // identifier bound outside the expression being classified, has an unknown size.
  if (const auto* p = dyn_as<Path::Path_ident>(path))
    if (const size_class* c = Ident::find_same_opt(p->ident, env)) return *c;
  return size_class::Dynamic;
}

size_env classify_value_bindings(Asttypes::rec_flag, const size_env& env,
                                 const arena_list<const T::value_binding*>& bindings) {
  // The right-hand sides are classified in env, not in out, and the recursion flag is ignored, so
  // bindings of one group do not see each other's class. Patterns other than a plain variable
  // record nothing, and their variables then count as Dynamic.
  size_env out = env;
  for (const T::value_binding* vb : bindings)
    if (const auto* v = dyn_as<T::Tpat_var>(vb->vb_pat->pat_desc))
      out = Ident::add(v->id, classify_expression(env, vb->vb_expr), out);
  return out;
}

size_class classify_expression(const size_env& env, const T::expression* e) {
  // The answer depends on the form of the expression alone: lets, opens and sequences take the
  // class of their last part. As an example, `let y = (1, 2) in y` records y as Static from the
  // tuple, and the body then finds it in env.
  check_stack();
  using enum size_class;
  const T::expression_desc* d = e->exp_desc;
  switch (d->kind) {
    case T::Texp_let::kind_v: {
      const auto* l = as<T::Texp_let>(d);
      return classify_expression(classify_value_bindings(l->rec, env, l->bindings), l->body);
    }
    case T::Texp_ident::kind_v: return classify_path(env, as<T::Texp_ident>(d)->path);
    case T::Texp_open::kind_v: return classify_expression(env, as<T::Texp_open>(d)->body);
    case T::Texp_letmodule::kind_v: return classify_expression(env, as<T::Texp_letmodule>(d)->body);
    case T::Texp_letexception::kind_v:
      return classify_expression(env, as<T::Texp_letexception>(d)->body);
    case T::Texp_sequence::kind_v: return classify_expression(env, as<T::Texp_sequence>(d)->second);
    case T::Texp_construct::kind_v: {
      const auto* c = as<T::Texp_construct>(d);
      // An unboxed constructor adds no block, so the value is its argument and has the class of
      // that argument.
      if (is_unboxed(c->desc) && c->args.size() == 1) return classify_expression(env, c->args[0]);
      return Static;
    }
    case T::Texp_record::kind_v: {
      if (auto field = unboxed_field(as<T::Texp_record>(d)))
        return classify_expression(env, *field);
      return Static;
    }
    case T::Texp_apply::kind_v: {
      const auto* a = as<T::Texp_apply>(d);
      // Making a reference builds a block, and a partial application builds a closure, so both are
      // Static. A full application returns whatever the function gives back.
      return is_ref_ident(a->fn) || has_abstracted_arg(a->args) ? Static : Dynamic;
    }
    case T::Texp_constant::kind_v:
    case T::Texp_function::kind_v:
    case T::Texp_tuple::kind_v:
    case T::Texp_variant::kind_v:
    case T::Texp_array::kind_v:
    case T::Texp_setfield::kind_v:
    case T::Texp_while::kind_v:
    case T::Texp_for::kind_v:
    case T::Texp_new::kind_v:
    case T::Texp_instvar::kind_v:
    case T::Texp_setinstvar::kind_v:
    case T::Texp_lazy::kind_v:
    case T::Texp_object::kind_v:
    case T::Texp_pack::kind_v:
    case T::Texp_extension_constructor::kind_v:
    case T::Texp_unreachable::kind_v: return Static;
    // These are Dynamic whatever their parts are: a conditional with a tuple in both branches is
    // not looked into.
    case T::Texp_match::kind_v:
    case T::Texp_try::kind_v:
    case T::Texp_field::kind_v:
    case T::Texp_ifthenelse::kind_v:
    case T::Texp_send::kind_v:
    case T::Texp_override::kind_v:
    case T::Texp_assert::kind_v:
    case T::Texp_letop::kind_v: return Dynamic;
  }
  Layout::bad_kind();
}

size_class classify_expression(const T::expression* e) { return classify_expression({}, e); }

// ---- Judgements of expressions, bindings and cases ----

namespace {

// The items joined from the first to the last, each judged by f in mode m.
template <class Items, class F>
Usage_env::t list_in(const Items& items, Mode::t m, F f) {
  // Starts from the empty map, so a list without items uses nothing.
  Usage_env::t env;
  for (const auto& x : items) env = Usage_env::join(env, f(x, m));
  return env;
}

Usage_env::t option_expression(std::optional<const T::expression*> e, Mode::t m) {
  return e ? expression(*e, m) : Usage_env::empty();
}

Usage_env::t expressions(const arena_list<const T::expression*>& es, Mode::t m) {
  return list_in(es, m, [](const T::expression* e, Mode::t m) { return expression(e, m); });
}

Usage_env::t case_envs(const arena_list<const T::case_*>& cases, Mode::t m) {
  return list_in(cases, m, [](const T::case_* c, Mode::t m) { return case_env(c, m); });
}

// Where a constructor puts its arguments: in its own block, or (unboxed) as its value.
Mode::t constructor_argument_mode(const Types::constructor_tag* tag) {
  // For an unboxed constructor the argument is returned as the value itself, so it must not count
  // as guarded.
  switch (tag->kind) {
    case Types::Tag_unboxed::kind_v: return Returned;
    case Types::Tag_constant::kind_v:
    case Types::Tag_block::kind_v:
    case Types::Tag_extension::kind_v: return Guarded;
  }
  Layout::bad_kind();
}

Mode::t record_field_mode(const Types::record_representation* repr) {
  switch (repr->kind) {
    case Types::Record_regular::kind_v:
    case Types::Record_inlined::kind_v:
    case Types::Record_extension::kind_v: return Guarded;
    case Types::Record_float::kind_v: return Dereferenced;  // the floats are copied out
    case Types::Record_unboxed::kind_v: return Returned;
  }
  Layout::bad_kind();
}

// Elements of a generic array may be floats to unbox, and a float array's always are.
Mode::t array_element_mode(const T::expression* e) {
  // The kind is found from the type of the whole array expression in its own environment, not from
  // the elements.
  switch (Typeopt::array_type_kind(e->exp_env, e->exp_type)) {
    case Lambda::array_kind::Address_array:
    case Lambda::array_kind::Int_array: return Guarded;
    case Lambda::array_kind::Generic_array:
    case Lambda::array_kind::Float_array: return Dereferenced;
  }
  Layout::bad_kind();
}

// A lazy body that is a value already is stored as it is; any other is evaluated on demand.
Mode::t lazy_mode(const T::expression* body) {
  return std::holds_alternative<Typeopt::Other>(Typeopt::classify_lazy_argument(body)) ? Delayed
                                                                                       : Returned;
}

Usage_env::t match(const T::Texp_match* mt, Mode::t m) {
  // The first slot is kept for the scrutinee, which can be judged only after the cases have told
  // in which mode it is used.
  std::vector<Usage_env::t> envs(1);
  Mode::t scrutinee_mode = Unused;
  for (const T::case_* c : mt->cases) {
    auto [env, mode] = case_(c, m);
    envs.push_back(std::move(env));
    // One case that looks into the scrutinee is enough to raise the mode for the whole match. With
    // the cases `_` and `(a, b)`, the first asks for Guarded and the second for Dereferenced, and
    // the join of the two is used.
    scrutinee_mode = Mode::join(scrutinee_mode, mode);
  }
  // The case modes are already composed with m.
  envs[0] = expression(mt->exp, scrutinee_mode);
  return Usage_env::join_list(envs);
}

// Making a reference with its argument present stores the argument in a fresh block without
// reading it, so in mode Returned the x of `ref x` comes out as Guarded. Through the general path
// below it would be Dereferenced.
Usage_env::t apply(const T::Texp_apply* a, Mode::t m) {
  if (is_ref_ident(a->fn) && a->args.size() == 1 && a->args[0].second)
    return expression(*a->args[0].second, Mode::compose(m, Guarded));
  // A partial application only builds a closure holding its arguments.
  const Mode::t inner = has_abstracted_arg(a->args) ? Guarded : Dereferenced;
  // The function itself is judged in the same mode as the arguments, so for a partial application
  // it is merely held in the closure.
  const Mode::t mi = Mode::compose(m, inner);
  return Usage_env::join(
      expression(a->fn, mi),
      list_in(a->args, mi, [](const T::argument& x, Mode::t m) { return arg(x, m); }));
}

Usage_env::t construct(const T::Texp_construct* c, Mode::t m) {
  // An extension constructor is a run-time value found through its path, so building with it reads
  // that path. For the other constructors this map stays empty.
  Usage_env::t access;
  if (const auto* ext = dyn_as<Types::Tag_extension>(c->desc->cdesc_tag))
    access = path(ext->path, Mode::compose(m, Dereferenced));
  return Usage_env::join(
      access,
      expressions(c->args, Mode::compose(m, constructor_argument_mode(c->desc->cdesc_tag))));
}

Usage_env::t record(const T::Texp_record* r, Mode::t m) {
  const Mode::t mf = Mode::compose(m, record_field_mode(r->representation));
  Usage_env::t fields =
      list_in(*r->fields, mf, [](const auto& f, Mode::t m) { return field(f.second, m); });
  // The fields that are not overridden are copied out of the extended record, which has to be
  // readable at that moment.
  return Usage_env::join(fields, option_expression(r->extended, Mode::compose(m, Dereferenced)));
}

Usage_env::t letop(const T::Texp_letop* l, Mode::t m) {
  // The operators are called right away with the bound expressions, while the body is passed to
  // them as a function and is therefore Delayed.
  const Mode::t md = Mode::compose(m, Dereferenced);
  Usage_env::t ops = binding_op(l->let_, md);
  for (const T::binding_op* b : l->ands) ops = Usage_env::join(ops, binding_op(b, md));
  return Usage_env::join(ops, case_env(l->body, Mode::compose(m, Delayed)));
}

}  // namespace

Usage_env::t expression(const T::expression* e, Mode::t m) {
  // The recursion follows the depth of the source expression, which has no fixed bound.
  check_stack();
  const auto deref = [m] { return Mode::compose(m, Dereferenced); };
  const auto guarded = [m] { return Mode::compose(m, Guarded); };
  const T::expression_desc* d = e->exp_desc;
  switch (d->kind) {
    case T::Texp_ident::kind_v: return path(as<T::Texp_ident>(d)->path, m);
    case T::Texp_constant::kind_v:
    case T::Texp_unreachable::kind_v: return Usage_env::empty();
    case T::Texp_let::kind_v: {
      const auto* l = as<T::Texp_let>(d);
      // The body is judged first and its uses become the scope from which value_bindings works out
      // the mode of the bound expressions.
      return value_bindings(l->rec, l->bindings, m, expression(l->body, m));
    }
    case T::Texp_function::kind_v:
      return case_envs(as<T::Texp_function>(d)->cases, Mode::compose(m, Delayed));
    case T::Texp_apply::kind_v: return apply(as<T::Texp_apply>(d), m);
    case T::Texp_match::kind_v: return match(as<T::Texp_match>(d), m);
    case T::Texp_try::kind_v: {
      const auto* t = as<T::Texp_try>(d);
      // Either the body or a handler gives the result, so both are judged in m. The mode that the
      // handlers' patterns ask for is dropped, because they match the exception and not the value
      // of the body.
      return Usage_env::join(expression(t->exp, m), case_envs(t->cases, m));
    }
    case T::Texp_tuple::kind_v: return expressions(as<T::Texp_tuple>(d)->exps, guarded());
    case T::Texp_construct::kind_v: return construct(as<T::Texp_construct>(d), m);
    case T::Texp_variant::kind_v: return option_expression(as<T::Texp_variant>(d)->arg, guarded());
    case T::Texp_record::kind_v: return record(as<T::Texp_record>(d), m);
    case T::Texp_field::kind_v: return expression(as<T::Texp_field>(d)->record, deref());
    case T::Texp_setfield::kind_v: {
      const auto* s = as<T::Texp_setfield>(d);
      return Usage_env::join(expression(s->record, deref()), expression(s->value, deref()));
    }
    case T::Texp_array::kind_v:
      // An array of addresses or integers guards its elements as a tuple does; for the other kinds
      // an element may be read to be unboxed.
      return expressions(as<T::Texp_array>(d)->exps, Mode::compose(m, array_element_mode(e)));
    case T::Texp_ifthenelse::kind_v: {
      const auto* i = as<T::Texp_ifthenelse>(d);
      // The condition is tested at once, while the branches pass their value on and so keep the
      // mode m. A missing else contributes nothing.
      return Usage_env::join_list({expression(i->cond, deref()), expression(i->then_exp, m),
                                   option_expression(i->else_exp, m)});
    }
    case T::Texp_sequence::kind_v: {
      const auto* s = as<T::Texp_sequence>(d);
      // The first value is thrown away but still computed, so it is judged as Guarded rather than
      // Unused. In `x.f; e` the read of x thus still shows as Dereferenced.
      return Usage_env::join(expression(s->first, guarded()), expression(s->second, m));
    }
    case T::Texp_while::kind_v: {
      const auto* w = as<T::Texp_while>(d);
      // The condition is inspected on each turn. The body's value is discarded, as is that of the
      // first part of a sequence.
      return Usage_env::join(expression(w->cond, deref()), expression(w->body, guarded()));
    }
    case T::Texp_for::kind_v: {
      const auto* f = as<T::Texp_for>(d);
      return Usage_env::join_list({expression(f->start, deref()), expression(f->stop, deref()),
                                   expression(f->body, guarded())});
    }
    case T::Texp_send::kind_v: return expression(as<T::Texp_send>(d)->obj, deref());
    case T::Texp_new::kind_v: return path(as<T::Texp_new>(d)->path, deref());
    case T::Texp_instvar::kind_v: {
      const auto* i = as<T::Texp_instvar>(d);
      // Reading an instance variable goes through the object, so self must be ready, while the
      // variable's own value is used as the context says.
      return Usage_env::join(path(i->self, deref()), path(i->var, m));
    }
    case T::Texp_setinstvar::kind_v: {
      const auto* s = as<T::Texp_setinstvar>(d);
      return Usage_env::join(path(s->self, deref()), expression(s->value, deref()));
    }
    case T::Texp_override::kind_v: {
      const auto* o = as<T::Texp_override>(d);
      // The copied object and the new values are all needed when the copy is made.
      return Usage_env::join(path(o->self, deref()),
                             list_in(o->fields, deref(), [](const auto& f, Mode::t m) {
                               return expression(std::get<2>(f), m);
                             }));
    }
    case T::Texp_letmodule::kind_v: {
      const auto* l = as<T::Texp_letmodule>(d);
      return module_binding(l->id, l->mod, m, expression(l->body, m));
    }
    case T::Texp_letexception::kind_v: {
      const auto* l = as<T::Texp_letexception>(d);
      // The exception is bound in the body, so uses of its identifier must not escape to the
      // outside.
      return Usage_env::remove(l->constructor->ext_id, expression(l->body, m));
    }
    case T::Texp_assert::kind_v: return expression(as<T::Texp_assert>(d)->exp, deref());
    case T::Texp_lazy::kind_v: {
      const T::expression* body = as<T::Texp_lazy>(d)->exp;
      // A body that is stored as it is passes its mode through: `lazy x` with x an identifier is
      // no delay when Typeopt does not class it as Other.
      return expression(body, Mode::compose(m, lazy_mode(body)));
    }
    case T::Texp_object::kind_v: return class_structure(as<T::Texp_object>(d)->body, m);
    case T::Texp_pack::kind_v: return modexp(as<T::Texp_pack>(d)->mod, m);
    case T::Texp_letop::kind_v: return letop(as<T::Texp_letop>(d), m);
    case T::Texp_extension_constructor::kind_v:
      return path(as<T::Texp_extension_constructor>(d)->path, deref());
    case T::Texp_open::kind_v: {
      const auto* o = as<T::Texp_open>(d);
      // As with let, the body comes first and its uses are the scope of the opened names.
      return open_declaration(o->decl, m, expression(o->body, m));
    }
  }
  Layout::bad_kind();
}

term_judgement expression(const T::expression* e) {
  return [e](Mode::t m) { return expression(e, m); };
}

Usage_env::t path(const Path::t* p, Mode::t m) {
  switch (p->kind) {
    // A bare identifier takes the mode of its context unchanged; this is where the entries of the
    // map come from.
    case Path::Path_ident::kind_v: return Usage_env::single(as<Path::Path_ident>(p)->ident, m);
    case Path::Path_dot::kind_v:
      // Reaching a component means reading the module that holds it. For M.N.x in mode Guarded,
      // the prefix M.N is judged in compose(Guarded, Dereferenced), and M ends up Dereferenced. In
      // mode Delayed it stays Delayed.
      return path(as<Path::Path_dot>(p)->prefix, Mode::compose(m, Dereferenced));
    case Path::Path_apply::kind_v: {
      const auto* a = as<Path::Path_apply>(p);
      const Mode::t md = Mode::compose(m, Dereferenced);
      return Usage_env::join(path(a->functor, md), path(a->argument, md));
    }
  }
  Layout::bad_kind();
}

term_judgement path(const Path::t* p) {
  return [p](Mode::t m) { return path(p, m); };
}

Usage_env::t binding_op(const T::binding_op* bop, Mode::t m) {
  // The operator and its operand share the mode given by letop.
  return Usage_env::join(path(bop->bop_op_path, m), expression(bop->bop_exp, m));
}

term_judgement binding_op(const T::binding_op* bop) {
  return [bop](Mode::t m) { return binding_op(bop, m); };
}

std::pair<Usage_env::t, Mode::t> case_(const T::case_* c, Mode::t m) {
  // A guard is evaluated to choose the case, so its uses are reads, while the right-hand side is
  // the result and keeps m.
  const Usage_env::t env = Usage_env::join(
      c->c_guard ? expression(*c->c_guard, Mode::compose(m, Dereferenced)) : Usage_env::empty(),
      expression(c->c_rhs, m));
  // The pattern reads its variables' uses before they are removed.
  const Mode::t mode = Mode::compose(m, pattern(c->c_lhs, env));
  // The pair is the uses outside the case, without the pattern's variables, and the mode in which
  // the case uses the matched value.
  return {remove_pat(c->c_lhs, env), mode};
}

Usage_env::t case_env(const T::case_* c, Mode::t m) { return case_(c, m).first; }

term_judgement case_env(const T::case_* c) {
  return [c](Mode::t m) { return case_env(c, m); };
}

// Tells whether matching has to look into the value. Wildcards and variables merely bind it, an
// alias or value pattern depends on the pattern it wraps, and an or-pattern looks if either side
// does.
bool is_destructuring_pattern(const T::pattern* p) {
  check_stack();
  const T::pattern_desc* d = p->pat_desc;
  switch (d->kind) {
    case T::Tpat_any::kind_v:
    case T::Tpat_var::kind_v:
    // An exception pattern matches what was raised, so it does not inspect the value of the
    // scrutinee.
    case T::Tpat_exception::kind_v: return false;
    case T::Tpat_alias::kind_v: return is_destructuring_pattern(as<T::Tpat_alias>(d)->pat);
    case T::Tpat_value::kind_v: return is_destructuring_pattern(as<T::Tpat_value>(d)->pat);
    case T::Tpat_or::kind_v: {
      const auto* o = as<T::Tpat_or>(d);
      return is_destructuring_pattern(o->left) || is_destructuring_pattern(o->right);
    }
    case T::Tpat_constant::kind_v:
    case T::Tpat_tuple::kind_v:
    case T::Tpat_construct::kind_v:
    case T::Tpat_variant::kind_v:
    case T::Tpat_record::kind_v:
    case T::Tpat_array::kind_v:
    case T::Tpat_lazy::kind_v: return true;
  }
  Layout::bad_kind();
}

Mode::t pattern(const T::pattern* p, const Usage_env::t& scope) {
  // Even a pattern whose variables are not used asks for Guarded, because the matched expression
  // is evaluated anyway. For `_` the result is Guarded joined with Unused, hence Guarded; for a
  // tuple pattern the join starts from Dereferenced.
  Mode::t uses = Unused;
  for (ident id : T::pat_bound_idents(p)) uses = Mode::join(uses, Usage_env::find(id, scope));
  return Mode::join(is_destructuring_pattern(p) ? Dereferenced : Guarded, uses);
}

namespace {

std::vector<const T::pattern*> patterns_of(const arena_list<const T::value_binding*>& bindings) {
  std::vector<const T::pattern*> out;
  for (const T::value_binding* vb : bindings) out.push_back(vb->vb_pat);
  return out;
}

// The uses of mutually recursive bindings, closed under their uses of each other: binding i
// uses binding j in mode mdef[i][j], so whatever j uses, i uses composed under that mode.
std::vector<Usage_env::t> transitive_closure(const std::vector<std::vector<Mode::t>>& mdef,
                                             const std::vector<Usage_env::t>& immediate) {
  // The first round starts from the direct uses, and each further round can carry a use one
  // binding further along a chain. The loop ends when a round changes nothing.
  std::vector<Usage_env::t> current = immediate;
  for (;;) {
    std::vector<Usage_env::t> next;
    bool changed = false;
    for (size_t i = 0; i < immediate.size(); ++i) {
      Usage_env::t env = immediate[i];
      // If binding 0 uses binding 1 in mode Guarded and binding 1 uses z in mode Returned, this
      // step gives z the mode compose(Guarded, Returned), which is Guarded, in binding 0.
      for (size_t j = 0; j < immediate.size(); ++j)
        env = Usage_env::join(env, Usage_env::compose(mdef[i][j], current[j]));
      // The comparison is with the previous round, and one changed binding is enough to go on,
      // since others may depend on it.
      changed = changed || !Usage_env::equal(env, current[i]);
      next.push_back(std::move(env));
    }
    if (!changed) return next;
    current = std::move(next);
  }
}

Usage_env::t recursive_bindings(const arena_list<const T::value_binding*>& bindings, Mode::t m,
                                const Usage_env::t& scope) {
  const std::vector<const T::pattern*> pats = patterns_of(bindings);
  std::vector<std::vector<Mode::t>> mdef;
  std::vector<Usage_env::t> immediate;
  for (const T::value_binding* vb : bindings) {
    // The mode of a right-hand side comes from the uses of its variables in the scope; uses by
    // sibling bindings come in through the matrix instead.
    const Usage_env::t rhs = expression(vb->vb_expr, Mode::compose(m, pattern(vb->vb_pat, scope)));
    std::vector<Mode::t> row;
    // The row is read from rhs before the group's own variables are removed. As pattern gives at
    // least Guarded, so does an entry for a sibling that the right-hand side does not mention.
    for (const T::pattern* p : pats) row.push_back(pattern(p, rhs));
    mdef.push_back(std::move(row));
    // The names of the whole group go, since their uses are now held in the matrix and must not be
    // reported outside the definition.
    immediate.push_back(remove_patlist(pats, rhs));
  }
  return Usage_env::join_list(transitive_closure(mdef, immediate));
}

}  // namespace

Usage_env::t value_bindings(Asttypes::rec_flag rec,
                            const arena_list<const T::value_binding*>& bindings, Mode::t m,
                            const Usage_env::t& scope) {
  // The uses of the scope remain, minus the variables bound here; they are joined with the
  // bindings' own uses at the end.
  const Usage_env::t outer = remove_patlist(patterns_of(bindings), scope);
  Usage_env::t own;
  if (rec == Asttypes::rec_flag::Rec) {
    own = recursive_bindings(bindings, m, scope);
  } else {
    for (const T::value_binding* vb : bindings) {
      // In a plain let the bindings do not see each other, so each one is judged on its own from
      // the scope, without a matrix.
      const Mode::t mb = Mode::compose(m, pattern(vb->vb_pat, scope));
      own = Usage_env::join(own, remove_pat(vb->vb_pat, expression(vb->vb_expr, mb)));
    }
  }
  return Usage_env::join(own, outer);
}

binding_judgement value_bindings(Asttypes::rec_flag rec,
                                 arena_list<const T::value_binding*> bindings) {
  return [rec, bindings](Mode::t m, const Usage_env::t& scope) {
    return value_bindings(rec, bindings, m, scope);
  };
}

// An argument left out of a partial application uses nothing.
Usage_env::t arg(const T::argument& a, Mode::t m) { return option_expression(a.second, m); }

term_judgement arg(const T::argument& a) {
  return [a](Mode::t m) { return arg(a, m); };
}

Usage_env::t field(const T::record_label_definition* def, Mode::t m) {
  if (const auto* o = dyn_as<T::Overridden>(def)) return expression(o->exp, m);
  return Usage_env::empty();  // kept from the extended record
}

term_judgement field(const T::record_label_definition* def) {
  return [def](Mode::t m) { return field(def, m); };
}

// ---- Judgements of modules and classes ----

namespace {

std::vector<ident> signature_ids(const Types::signature& sig) {
  // These are the names that an open or an include puts in scope, and which must be removed from
  // the uses of what follows it.
  std::vector<ident> out;
  for (const Types::signature_item* item : sig) out.push_back(Types::signature_item_id(item));
  return out;
}

// Under a coercion, the mode in which the coerced module is used, and the aliased path that
// stands for the module under an alias coercion (the innermost one).
struct coerced {
  Mode::t mode;
  const Path::t* alias;
};
coerced through(const T::module_coercion* c) {
  // Alias coercions are peeled off one by one and the last path met replaces the earlier ones. An
  // alias to P around an alias to Q around an identity gives the mode Returned and the path Q.
  const Path::t* alias = nullptr;
  for (;;) {
    switch (c->kind) {
      case T::Coerce_identity::kind_v: return {Returned, alias};
      // Coercing to a structure or a functor builds a new module from the old one, whose contents
      // are read for that.
      case T::Coerce_structure::kind_v:
      case T::Coerce_functor::kind_v: return {Dereferenced, alias};
      case T::Coerce_primitive::kind_v: return {Unused, alias};
      case T::Coerce_alias::kind_v: {
        const auto* a = as<T::Coerce_alias>(c);
        alias = a->path;
        c = a->coercion;
        break;
      }
    }
  }
}

}  // namespace

Usage_env::t modexp(const T::module_expr* me, Mode::t m) {
  check_stack();
  const T::module_expr_desc* d = me->mod_desc;
  switch (d->kind) {
    case T::Tmod_ident::kind_v: return path(as<T::Tmod_ident>(d)->path, m);
    case T::Tmod_structure::kind_v: return structure(as<T::Tmod_structure>(d)->str, m);
    case T::Tmod_functor::kind_v:
      // The body of a functor runs when the functor is applied, like the body of a function.
      return modexp(as<T::Tmod_functor>(d)->body, Mode::compose(m, Delayed));
    case T::Tmod_apply::kind_v: {
      const auto* a = as<T::Tmod_apply>(d);
      const Mode::t md = Mode::compose(m, Dereferenced);
      return Usage_env::join(modexp(a->functor, md), modexp(a->argument, md));
    }
    case T::Tmod_constraint::kind_v: {
      const auto* c = as<T::Tmod_constraint>(d);
      const coerced k = through(c->coercion);
      // Under an alias coercion the path stands for the module, and the module expression that was
      // coerced is not judged at all.
      if (k.alias) return path(k.alias, Mode::compose(m, k.mode));
      return modexp(c->mod, Mode::compose(m, k.mode));
    }
    case T::Tmod_unpack::kind_v: return expression(as<T::Tmod_unpack>(d)->exp, m);
  }
  Layout::bad_kind();
}

term_judgement modexp(const T::module_expr* me) {
  return [me](Mode::t m) { return modexp(me, m); };
}

term_judgement coercion(const T::module_coercion* c, std::function<term_judgement(Mode::t)> k) {
  const coerced through_c = through(c);
  // With an alias the continuation is not called; otherwise it gets the mode that the coercion
  // puts on the module.
  if (through_c.alias) return path(through_c.alias) << through_c.mode;
  return k(through_c.mode);
}

Usage_env::t structure(const T::structure* s, Mode::t m) {
  // Copied into a vector so that the items can be walked from the last to the first: an item's
  // mode depends on how the later items use its names, so their uses must be known first.
  std::vector<const T::structure_item*> items(s->str_items.begin(), s->str_items.end());
  Usage_env::t env;
  for (auto it = items.rbegin(); it != items.rend(); ++it) env = structure_item(*it, m, env);
  return env;
}

Usage_env::t structure_item(const T::structure_item* item, Mode::t m, const Usage_env::t& scope) {
  check_stack();
  const T::structure_item_desc* d = item->str_desc;
  switch (d->kind) {
    case T::Tstr_eval::kind_v:
      // The value of a top-level expression is dropped, but the expression still runs when the
      // structure is evaluated.
      return Usage_env::join(expression(as<T::Tstr_eval>(d)->exp, Mode::compose(m, Guarded)),
                             scope);
    case T::Tstr_value::kind_v: {
      const auto* v = as<T::Tstr_value>(d);
      return value_bindings(v->rec, v->bindings, m, scope);
    }
    case T::Tstr_module::kind_v: {
      const T::module_binding* mb = as<T::Tstr_module>(d)->binding;
      return module_binding(mb->mb_id, mb->mb_expr, m, scope);
    }
    case T::Tstr_recmodule::kind_v: {
      std::vector<module_pair> pairs;
      for (const T::module_binding* mb : as<T::Tstr_recmodule>(d)->bindings)
        pairs.emplace_back(mb->mb_id, mb->mb_expr);
      return recursive_module_bindings(pairs, m, scope);
    }
    case T::Tstr_open::kind_v: return open_declaration(as<T::Tstr_open>(d)->decl, m, scope);
    case T::Tstr_typext::kind_v: {
      const auto& cs = as<T::Tstr_typext>(d)->decl->tyext_constructors;
      std::vector<ident> ids;
      for (const T::extension_constructor* c : cs) ids.push_back(c->ext_id);
      // The constructors are judged for paths they rebind, and their own names are taken out of
      // the scope, as they are defined here.
      return Usage_env::join(list_in(cs, m,
                                     [](const T::extension_constructor* c, Mode::t m) {
                                       return extension_constructor(c, m);
                                     }),
                             Usage_env::remove_list(ids, scope));
    }
    case T::Tstr_exception::kind_v: {
      const T::extension_constructor* c = as<T::Tstr_exception>(d)->decl->tyexn_constructor;
      return Usage_env::join(extension_constructor(c, m), Usage_env::remove(c->ext_id, scope));
    }
    case T::Tstr_class::kind_v: {
      const auto& decls = as<T::Tstr_class>(d)->decls;
      std::vector<ident> ids;
      // The classes of one declaration may refer to each other, so the identifiers of the whole
      // group are removed from each class as well as from the scope.
      for (const auto& [ci, methods] : decls) ids.push_back(class_id(ci));
      return Usage_env::join(list_in(decls, m,
                                     [&](const auto& decl, Mode::t m) {
                                       return class_declaration(ids, decl.first, m);
                                     }),
                             Usage_env::remove_list(ids, scope));
    }
    case T::Tstr_include::kind_v: {
      const auto* incl = as<T::Tstr_include>(d)->decl;
      // The included module is used as part of the structure, in mode m, whichever of its names
      // are used later.
      return Usage_env::join(modexp(incl->incl_mod, m),
                             Usage_env::remove_list(signature_ids(incl->incl_type), scope));
    }
    // These items contribute no uses of their own, so the scope passes through unchanged.
    case T::Tstr_primitive::kind_v:
    case T::Tstr_type::kind_v:
    case T::Tstr_modtype::kind_v:
    case T::Tstr_class_type::kind_v:
    case T::Tstr_attribute::kind_v: return scope;
  }
  Layout::bad_kind();
}

binding_judgement structure_item(const T::structure_item* item) {
  return [item](Mode::t m, const Usage_env::t& scope) { return structure_item(item, m, scope); };
}

Usage_env::t module_binding(std::optional<const Ident::t*> id, const T::module_expr* me, Mode::t m,
                            const Usage_env::t& scope) {
  // A module without a name cannot be used later, yet it is still evaluated, hence Guarded.
  if (!id) return Usage_env::join(modexp(me, Mode::compose(m, Guarded)), scope);
  auto [used, rest] = Usage_env::take(*id, scope);
  // Joining with Guarded sets a floor: a named module that nobody uses is evaluated just like an
  // unnamed one.
  return Usage_env::join(modexp(me, Mode::compose(m, Mode::join(used, Guarded))), rest);
}

binding_judgement module_binding(std::optional<const Ident::t*> id, const T::module_expr* me) {
  return
      [id, me](Mode::t m, const Usage_env::t& scope) { return module_binding(id, me, m, scope); };
}

Usage_env::t open_declaration(const T::open_declaration* od, Mode::t m, const Usage_env::t& scope) {
  return Usage_env::join(modexp(od->open_expr, m),
                         Usage_env::remove_list(signature_ids(od->open_bound_items), scope));
}

binding_judgement open_declaration(const T::open_declaration* od) {
  return [od](Mode::t m, const Usage_env::t& scope) { return open_declaration(od, m, scope); };
}

Usage_env::t binding(const std::vector<const Ident::t*>& ids, const module_pair& b, Mode::t m,
                     const Usage_env::t& scope) {
  // The mode is read from the scope before recursive_module_bindings removes the group's names
  // from it, with the same floor as for a single module.
  const Mode::t used = b.first ? Mode::join(Usage_env::find(*b.first, scope), Guarded) : Guarded;
  return Usage_env::remove_list(ids, modexp(b.second, Mode::compose(m, used)));
}

Usage_env::t recursive_module_bindings(const std::vector<module_pair>& bindings, Mode::t m,
                                       const Usage_env::t& scope) {
  std::vector<ident> ids;
  for (const module_pair& b : bindings)
    if (b.first) ids.push_back(*b.first);
  // The names of the group are removed both from each module's uses, by binding, and from the
  // scope.
  return Usage_env::join(
      list_in(bindings, m,
              [&](const module_pair& b, Mode::t m) { return binding(ids, b, m, scope); }),
      Usage_env::remove_list(ids, scope));
}

binding_judgement recursive_module_bindings(std::vector<module_pair> bindings) {
  return [bindings = std::move(bindings)](Mode::t m, const Usage_env::t& scope) {
    return recursive_module_bindings(bindings, m, scope);
  };
}

Usage_env::t class_expr(const T::class_expr* ce, Mode::t m) {
  check_stack();
  const T::class_expr_desc* d = ce->cl_desc;
  switch (d->kind) {
    case T::Tcl_ident::kind_v:
      // Naming a class reads it, whatever the context does with the result, unless that context is
      // delayed or unused.
      return path(as<T::Tcl_ident>(d)->path, Mode::compose(m, Dereferenced));
    case T::Tcl_structure::kind_v: return class_structure(as<T::Tcl_structure>(d)->body, m);
    case T::Tcl_fun::kind_v: {
      const auto* f = as<T::Tcl_fun>(d);
      std::vector<ident> ids;
      for (const auto& [id, e] : f->bound) ids.push_back(id);
      // The body waits for the arguments, so it is Delayed. The identifiers bound for the
      // parameters are local to it.
      return Usage_env::remove_list(ids, class_expr(f->body, Mode::compose(m, Delayed)));
    }
    case T::Tcl_apply::kind_v: {
      const auto* a = as<T::Tcl_apply>(d);
      const Mode::t md = Mode::compose(m, Dereferenced);
      return Usage_env::join(
          class_expr(a->cl, md),
          list_in(a->args, md, [](const T::argument& x, Mode::t m) { return arg(x, m); }));
    }
    case T::Tcl_let::kind_v: {
      const auto* l = as<T::Tcl_let>(d);
      // The class body is the scope of the let, as with expressions, and gives the modes of the
      // bound values.
      return value_bindings(l->rec, l->bindings, m, class_expr(l->body, m));
    }
    case T::Tcl_constraint::kind_v: return class_expr(as<T::Tcl_constraint>(d)->cl, m);
    case T::Tcl_open::kind_v: return class_expr(as<T::Tcl_open>(d)->body, m);
  }
  Layout::bad_kind();
}

term_judgement class_expr(const T::class_expr* ce) {
  return [ce](Mode::t m) { return class_expr(ce, m); };
}

Usage_env::t class_structure(const T::class_structure* cs, Mode::t m) {
  // The fields are judged side by side and not as scopes of one another.
  return list_in(cs->cstr_fields, m,
                 [](const T::class_field* f, Mode::t m) { return class_field(f, m); });
}

Usage_env::t class_field(const T::class_field* cf, Mode::t m) {
  const T::class_field_desc* d = cf->cf_desc;
  switch (d->kind) {
    case T::Tcf_inherit::kind_v:
      // The parent class is read in order to build this one.
      return class_expr(as<T::Tcf_inherit>(d)->cl, Mode::compose(m, Dereferenced));
    case T::Tcf_val::kind_v: return class_field_kind(as<T::Tcf_val>(d)->kind_, m);
    case T::Tcf_method::kind_v: return class_field_kind(as<T::Tcf_method>(d)->kind_, m);
    case T::Tcf_initializer::kind_v:
      return expression(as<T::Tcf_initializer>(d)->exp, Mode::compose(m, Dereferenced));
    case T::Tcf_constraint::kind_v:
    case T::Tcf_attribute::kind_v: return Usage_env::empty();
  }
  Layout::bad_kind();
}

Usage_env::t class_field_kind(const T::class_field_kind* k, Mode::t m) {
  // A virtual field has no expression and so uses nothing. A concrete one is judged as
  // Dereferenced, for methods and instance variables alike.
  if (const auto* c = dyn_as<T::Tcfk_concrete>(k))
    return expression(c->exp, Mode::compose(m, Dereferenced));
  return Usage_env::empty();
}

Usage_env::t extension_constructor(const T::extension_constructor* ext, Mode::t m) {
  // Rebinding, as in `exception A = B`, uses the existing constructor; a fresh declaration refers
  // to no earlier value.
  if (const auto* r = dyn_as<T::Text_rebind>(ext->ext_kind)) return path(r->path, m);
  return Usage_env::empty();
}

const Ident::t* class_id(const T::class_infos<const T::class_expr*>* ci) { return ci->ci_id_class; }

Usage_env::t class_declaration(const std::vector<const Ident::t*>& ids,
                               const T::class_infos<const T::class_expr*>* ci, Mode::t m) {
  return Usage_env::remove_list(ids, class_expr(ci->ci_expr, m));
}

// ---- Acceptance ----

bool is_valid_recursive_expression(const std::vector<const Ident::t*>& ids,
                                   const T::expression* e) {
  // A function is accepted without a walk over its body, which runs only when the function is
  // called.
  if (e->exp_desc->kind == T::Texp_function::kind_v) return true;
  const Usage_env::t uses = expression(e, Returned);
  // One identifier used more strongly than Guarded is enough to refuse. In `let rec x = f x` the
  // full application dereferences x, so the test stops here.
  if (!Usage_env::unguarded(uses, ids).empty()) return false;
  switch (classify_expression(e)) {
    case size_class::Static: return true;
    // A dynamic expression must not use the identifiers at all. `let rec x = 1 :: x` is Static
    // with x Guarded and passes, while `let rec x = if c then (1, x) else (2, x)` also has x
    // Guarded but is Dynamic and is refused.
    case size_class::Dynamic: return Usage_env::dependent(uses, ids).empty();
  }
  Layout::bad_kind();
}

namespace {

// Only the `let`s that lead a class expression are evaluated when the class is defined.
Usage_env::t class_level(const T::class_expr* ce, Mode::t m) {
  check_stack();
  const T::class_expr_desc* d = ce->cl_desc;
  switch (d->kind) {
    case T::Tcl_let::kind_v: {
      const auto* l = as<T::Tcl_let>(d);
      // The same rule as in class_expr, except that the body is judged by this function, so only
      // further leading lets add uses.
      return value_bindings(l->rec, l->bindings, m, class_level(l->body, m));
    }
    case T::Tcl_constraint::kind_v: return class_level(as<T::Tcl_constraint>(d)->cl, m);
    case T::Tcl_open::kind_v: return class_level(as<T::Tcl_open>(d)->body, m);
    // Here class_expr would go on into the body or the arguments; this walk stops, and uses below
    // this point do not count against the definition.
    case T::Tcl_ident::kind_v:
    case T::Tcl_structure::kind_v:
    case T::Tcl_fun::kind_v:
    case T::Tcl_apply::kind_v: return Usage_env::empty();
  }
  Layout::bad_kind();
}

}  // namespace

bool is_valid_class_expr(const std::vector<const Ident::t*>& ids, const T::class_expr* ce) {
  // No size class is asked for, unlike for expressions: a guarded use of the identifiers is
  // accepted in each case.
  return Usage_env::unguarded(class_level(ce, Returned), ids).empty();
}

}  // namespace tavik::Rec_check
