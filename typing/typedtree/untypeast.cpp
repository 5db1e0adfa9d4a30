/*
 * Turns typed trees back into parse trees. Control starts at an untype function, which calls one
 * slot of the given mapper; that slot converts a node and calls back through the same mapper for
 * its children. The defaults pick a case by the kind of the description and build the result with
 * Ast_helper in its arena. Forms that typing reshaped, such as self parameters, extras and nested
 * operator patterns, are unfolded by small helpers first. The typed input is never altered: a
 * pattern that must differ is copied into the typing arena. default_mapper at the end ties the
 * slots to these functions.
 */
#include "tavik/typing/typedtree/untypeast.h"

#include <new>
#include <optional>
#include <type_traits>

#include "tavik/parsing/ast_helper.h"
#include "tavik/parsing/longident.h"
#include "tavik/typing/env/env_fold.h"
#include "tavik/typing/types/ident.h"
#include "tavik/typing/types/path.h"
#include "tavik/typing/types/typing_arena.h"
#include "tavik/utils/exn.h"
#include "tavik/utils/stack_check.h"

namespace tavik::Untypeast {

namespace H = Ast_helper;
using Asttypes::loc;

// Every default reaches sub-nodes through `self`, never directly, so that replaced operations
// apply at every depth. A node's location goes through `location` before its attributes go
// through `attributes`; its parts are converted after both, in field order.

namespace {

// The typed trees the class typer builds hold neither form that reaches this.
[[noreturn]] void impossible(int line) { throw Assert_failure("typing/untypeast", line, 0); }

// The parameter accepts rvalues only: for a named object N would be a reference type, and a
// pointer to a reference does not compile. The move therefore cannot empty an object a caller
// still uses.
template <class N>
const N* make(N&& n) {
  return H::arena().make(std::move(n));
}

// f of each element, first to last, as a new list of f's results.
template <class E, class F>
auto map_list(const arena_list<E>& l, F&& f) {
  using U = std::decay_t<decltype(f(std::declval<const E&>()))>;
  // The storage starts raw, so each element is built by placement new and U needs no default
  // constructor. f may allocate in the same arena between two elements, as it does when it
  // converts whole subtrees. The loop fixes the order of the calls, which a replaced operation
  // with side effects can observe.
  U* p = H::arena().list_storage<U>(l.size());
  for (size_t i = 0; i < l.size(); ++i) new (p + i) U(f(l[i]));
  return arena_list<U>::of_storage(p);
}

// An empty optional stays empty and f is not called, so slots used through this helper never have
// to handle an absent node.
template <class E, class F>
auto map_opt(const std::optional<E>& o, F&& f) -> std::optional<decltype(f(*o))> {
  if (!o) return std::nullopt;
  return f(*o);
}

// Some callers pass a view of a temporary, such as the string fresh_name returns, which dies at
// the end of the full expression. Tree nodes must hold the arena string given back here, not the
// view.
arena_string text(std::string_view s) { return H::arena().make_string(s); }

// A node's mapped location, then its mapped attributes.
H::opts located(const mapper& self, const Location::t& l, const T::attributes& attrs) {
  // Braced initializers are evaluated from left to right, which is what puts the location call
  // before the attributes call. Passing both as ordinary function arguments would leave their
  // order open.
  return H::opts{.loc = self.location(self, l), .attrs = self.attributes(self, attrs)};
}

// Both macros expect a variable named self in scope and capture it by reference. The lambdas are
// used up within the call they are passed to; one that was stored would outlive the reference. The
// generic parameter lets one macro serve every node type.
#define TAVIK_SUB(slot) [&self](const auto& x) { return self.slot(self, x); }
#define TAVIK_MAP_LOC [&self](const auto& x) { return map_loc(self, x); }

// Only the type of each parameter is converted. The second half of the pair is carried over
// unchanged.
P::type_parameters type_params(const mapper& self, const T::type_parameters& ps) {
  return map_list(ps, [&self](const auto& p) {
    return std::pair{self.core_type(self, p.first), p.second};
  });
}

// The arguments that carry an expression, in order.
H::Expression::labelled_args present_args(const mapper& self, const arena_list<T::argument>& args) {
  // An argument left out of an application has no expression and is dropped, label included. With
  // `~a` absent and `~b` given as 1, the list holds just `~b` and 1.
  std::vector<std::pair<const Asttypes::arg_label*, const P::expression*>> out;
  for (const T::argument& a : args)
    if (a.second) out.emplace_back(a.first, self.expression(self, *a.second));
  return H::arena().make_list(out);
}

// Called directly by constructor_declaration and extension_constructor rather than through the
// mapper, so a mapper cannot replace this step. It can still replace what happens to each type or
// field inside.
const P::constructor_arguments* constructor_arguments(const mapper& self,
                                                      const T::constructor_arguments* a) {
  switch (a->kind) {
    case T::Cstr_tuple::kind_v:
      return make(
          P::Pcstr_tuple{.types = map_list(as<T::Cstr_tuple>(a)->types, TAVIK_SUB(core_type))});
    case T::Cstr_record::kind_v:
      return make(P::Pcstr_record{
          .labels = map_list(as<T::Cstr_record>(a)->labels, TAVIK_SUB(label_declaration))});
  }
  impossible(__LINE__);
}

// The parameter's name goes in as it stands, so its location does not pass through the location
// slot. Only the module type is converted.
const P::functor_parameter* functor_parameter(const mapper& self, const T::functor_parameter* p) {
  switch (p->kind) {
    case T::Unit::kind_v: return constant_node<P::Unit>();
    case T::Named::kind_v: {
      auto& x = *as<T::Named>(p);
      return make(P::Named{.name = x.name, .mty = self.module_type(self, x.mty)});
    }
  }
  impossible(__LINE__);
}

// Both positions and the ghost flag.
bool same_location(const Location::t& a, const Location::t& b) {
  // The ghost flag counts as well: two equal ranges of which one is ghost are different here, and
  // the alias rule in pattern_of_desc then keeps the alias.
  return a.start_pos() == b.start_pos() && a.end_pos() == b.end_pos() && a.ghost() == b.ghost();
}

// Tests ASCII letters only and answers false for an empty name, so s[0] is never read out of
// range.
bool starts_with_capital(std::string_view s) { return !s.empty() && s[0] >= 'A' && s[0] <= 'Z'; }

// The pattern's description alone decides (the last rule of `pattern`).
const P::pattern* pattern_of_desc(const mapper& self, const T::pattern* pat, const H::opts& o) {
  namespace B = H::Pattern;
  // The location and attributes in o are already mapped, so this function must not map them again.
  // It does not look at the extras; pattern deals with those before it comes here.
  const T::pattern_desc* d = pat->pat_desc;
  switch (d->kind) {
    case T::Tpat_any::kind_v: return B::any(o);
    case T::Tpat_var::kind_v: {
      // A pattern variable with a capital name stands for an unpacked module: an identifier named
      // M becomes `(module M)`, one named m becomes the variable m. The test reads the
      // identifier's name, while the text written out is the one stored beside it.
      auto& x = *as<T::Tpat_var>(d);
      if (starts_with_capital(Ident::name(x.id).view()))
        return B::unpack({std::optional{x.name.txt}, x.name.loc}, o);
      return B::var(x.name, o);
    }
    case T::Tpat_alias::kind_v: {
      // A wildcard under an alias at the very same location stands for a plain variable. For a
      // written `_ as x` the wildcard covers only the first character and the alias all six, so
      // the locations differ and the alias stays. In the variable case the wildcard is not passed
      // to the pattern slot.
      auto& x = *as<T::Tpat_alias>(d);
      if (x.pat->pat_desc->kind == T::Tpat_any::kind_v &&
          same_location(x.pat->pat_loc, pat->pat_loc))
        return B::var(x.name, o);
      return B::alias(self.pattern(self, x.pat), x.name, o);
    }
    case T::Tpat_constant::kind_v: return B::constant(constant(as<T::Tpat_constant>(d)->value), o);
    case T::Tpat_tuple::kind_v:
      return B::tuple(map_list(as<T::Tpat_tuple>(d)->pats, TAVIK_SUB(pattern)), o);
    case T::Tpat_construct::kind_v: {
      auto& x = *as<T::Tpat_construct>(d);
      // A copy of the node's mapped location, shared by the tuple and constraint nodes made up
      // below, which have no location of their own in the typed tree.
      const Location::t l = *o.loc;
      auto lid = map_loc(self, x.lid);
      std::optional<std::pair<arena_list<H::str>, const P::pattern*>> arg;
      if (!x.args.empty()) {
        // One argument is used directly; two or more are gathered into a tuple, so arguments a and
        // b come out as `C (a, b)`. The tuple gets no attributes, as they belong to the construct
        // node. With no argument at all, arg stays empty.
        const P::pattern* a = x.args.size() == 1
                                  ? self.pattern(self, x.args[0])
                                  : B::tuple(map_list(x.args, TAVIK_SUB(pattern)), {.loc = l});
        // Bound type names go with a constraint around the whole argument, giving the shape `C
        // (type a) (p : t)`. The names come from identifiers and keep their own locations.
        if (x.existentials) {
          auto vars = map_list(x.existentials->first, [](const loc<const Ident::t*>& v) {
            return H::str{text(Ident::name(v.txt).view()), v.loc};
          });
          auto type = self.core_type(self, x.existentials->second);
          arg = std::pair{vars, B::constraint_(a, type, {.loc = l})};
        } else {
          arg = std::pair{arena_list<H::str>{}, a};
        }
      }
      return B::construct(lid, arg, o);
    }
    case T::Tpat_variant::kind_v: {
      auto& x = *as<T::Tpat_variant>(d);
      return B::variant(x.tag, map_opt(x.arg, TAVIK_SUB(pattern)), o);
    }
    case T::Tpat_record::kind_v: {
      auto& x = *as<T::Tpat_record>(d);
      // The middle element of each field, the label's description, is not used: the parse tree
      // needs just the written name and the pattern.
      auto fields = map_list(x.fields, [&self](const auto& f) {
        auto lid = map_loc(self, std::get<0>(f));
        return std::pair{lid, self.pattern(self, std::get<2>(f))};
      });
      return B::record(fields, x.closed, o);
    }
    case T::Tpat_array::kind_v:
      return B::array(map_list(as<T::Tpat_array>(d)->pats, TAVIK_SUB(pattern)), o);
    case T::Tpat_lazy::kind_v: return B::lazy_(self.pattern(self, as<T::Tpat_lazy>(d)->pat), o);
    // The wrapper has no syntax of its own, so only the description of the converted inner pattern
    // is taken. Location and attributes come from the wrapper through o.
    case T::Tpat_value::kind_v: {
      const P::pattern* inner = self.pattern(self, as<T::Tpat_value>(d)->pat);
      return B::mk(inner->ppat_desc, o);
    }
    case T::Tpat_exception::kind_v:
      return B::exception_(self.pattern(self, as<T::Tpat_exception>(d)->pat), o);
    case T::Tpat_or::kind_v: {
      auto& x = *as<T::Tpat_or>(d);
      // C++ leaves the evaluation order of function arguments open. Storing the left side first
      // makes the slots run left to right; the same habit explains the named locals before many
      // builder calls in this code.
      auto left = self.pattern(self, x.left);
      auto right = self.pattern(self, x.right);
      return B::or_(left, right, o);
    }
  }
  impossible(__LINE__);
}

// A method's body or an initializer without the self parameter typing wrapped it in.
const P::expression* without_self(const mapper& self, const T::expression* e) {
  // All conditions must hold: no label, a single case, a self pattern on its left and no guard.
  // Then `fun self-1 -> body` yields just body, and the function node's own location and
  // attributes go with the wrapper. Only one layer is removed; an inner function is ordinary code
  // and stays.
  if (auto* f = dyn_as<T::Texp_function>(e->exp_desc);
      f && f->label->kind == Asttypes::Nolabel::kind_v && f->cases.size() == 1 &&
      is_self_pat(f->cases[0]->c_lhs) && !f->cases[0]->c_guard)
    return self.expression(self, f->cases[0]->c_rhs);
  return self.expression(self, e);
}

// The method flag decides whether a concrete body is unwrapped: a method's body goes through
// without_self, an instance variable's value does not. A virtual field has only a type, so the
// flag plays no part.
const P::class_field_kind* field_kind(const mapper& self, const T::class_field_kind* k,
                                      bool method) {
  switch (k->kind) {
    case T::Tcfk_virtual::kind_v:
      return H::Class_field::virtual_(self.core_type(self, as<T::Tcfk_virtual>(k)->type));
    case T::Tcfk_concrete::kind_v: {
      auto& x = *as<T::Tcfk_concrete>(k);
      return H::Class_field::concrete(
          x.override, method ? without_self(self, x.exp) : self.expression(self, x.exp));
    }
  }
  impossible(__LINE__);
}

// An empty view means no label. function_ has already returned for that kind when it calls this,
// so the name it builds always starts from a real label.
std::string_view label_name(const Asttypes::arg_label* l) {
  switch (l->kind) {
    case Asttypes::Nolabel::kind_v: return {};
    case Asttypes::Labelled::kind_v: return as<Asttypes::Labelled>(l)->name;
    case Asttypes::Optional::kind_v: return as<Asttypes::Optional>(l)->name;
  }
  impossible(__LINE__);
}

const Longident::t* simple_lident(arena_string name) {
  return make(Longident::Lid_simple{.name = name});
}

// A function: `fun p -> e` for one case without a guard, `function` for the others without a
// label, and for a labelled one a fresh variable matched against its cases.
const P::expression* function_(const mapper& self, const T::expression* e,
                               const T::Texp_function& x, const H::opts& o) {
  namespace B = H::Expression;
  // `fun` has no place for a guard, so a single guarded case must take one of the routes below. An
  // empty case list also skips this branch, which matters because cases[0] is read here.
  if (x.cases.size() == 1 && !x.cases[0]->c_guard) {
    auto p = self.pattern(self, x.cases[0]->c_lhs);
    auto body = self.expression(self, x.cases[0]->c_rhs);
    return B::fun_(x.label, std::nullopt, p, body, o);
  }
  if (x.label->kind == Asttypes::Nolabel::kind_v)
    return B::function_(map_list(x.cases, TAVIK_SUB(case_)), o);
  const Location::t l = *o.loc;
  // For label x with several cases the result is `fun ~x:x0 -> match x0 with ...`, or x1 when x0
  // is already bound. The name is checked against the environment of the function itself, so it
  // hides no variable that the cases may use from outside.
  const arena_string name = text(fresh_name(label_name(x.label), e->exp_env));
  auto param = H::Pattern::var({name, l}, {.loc = l});
  // The parameter and this reference must use the same name string, since the match refers to the
  // parameter by name alone. Both sit at the function's location.
  auto scrutinee = B::ident({simple_lident(name), l}, {.loc = l});
  auto body = B::match_(scrutinee, map_list(x.cases, TAVIK_SUB(case_)), {.loc = l});
  return B::fun_(x.label, std::nullopt, param, body, o);
}

const P::expression* expression_of_desc(const mapper& self, const T::expression* e,
                                        const H::opts& o) {
  namespace B = H::Expression;
  // The extras of e are left to expression, which wraps the node returned here. Calling this
  // function alone would lose constraints and coercions.
  const T::expression_desc* d = e->exp_desc;
  switch (d->kind) {
    case T::Texp_unreachable::kind_v: return B::unreachable(o);
    case T::Texp_ident::kind_v: return B::ident(map_loc(self, as<T::Texp_ident>(d)->lid), o);
    case T::Texp_constant::kind_v: return B::constant(constant(as<T::Texp_constant>(d)->value), o);
    case T::Texp_let::kind_v: {
      auto& x = *as<T::Texp_let>(d);
      // The bindings are converted before the body, in source order, and kept in a local so that
      // the order does not depend on how the compiler evaluates arguments.
      auto bindings = map_list(x.bindings, TAVIK_SUB(value_binding));
      return B::let_(x.rec, bindings, self.expression(self, x.body), o);
    }
    case T::Texp_function::kind_v: return function_(self, e, *as<T::Texp_function>(d), o);
    case T::Texp_apply::kind_v: {
      auto& x = *as<T::Texp_apply>(d);
      auto fn = self.expression(self, x.fn);
      return B::apply(fn, present_args(self, x.args), o);
    }
    case T::Texp_match::kind_v: {
      auto& x = *as<T::Texp_match>(d);
      auto scrutinee = self.expression(self, x.exp);
      return B::match_(scrutinee, map_list(x.cases, TAVIK_SUB(case_)), o);
    }
    case T::Texp_try::kind_v: {
      auto& x = *as<T::Texp_try>(d);
      auto body = self.expression(self, x.exp);
      return B::try_(body, map_list(x.cases, TAVIK_SUB(case_)), o);
    }
    case T::Texp_tuple::kind_v:
      return B::tuple(map_list(as<T::Texp_tuple>(d)->exps, TAVIK_SUB(expression)), o);
    case T::Texp_construct::kind_v: {
      auto& x = *as<T::Texp_construct>(d);
      auto lid = map_loc(self, x.lid);
      std::optional<const P::expression*> arg;
      // No arguments leaves arg empty, one is passed bare, and more become a tuple at the node's
      // location, as for constructor patterns.
      if (x.args.size() == 1)
        arg = self.expression(self, x.args[0]);
      else if (x.args.size() > 1)
        arg = B::tuple(map_list(x.args, TAVIK_SUB(expression)), {.loc = *o.loc});
      return B::construct(lid, arg, o);
    }
    case T::Texp_variant::kind_v: {
      auto& x = *as<T::Texp_variant>(d);
      return B::variant(x.tag, map_opt(x.arg, TAVIK_SUB(expression)), o);
    }
    case T::Texp_record::kind_v: {
      // Only the fields given explicitly, in the reverse of the labels' order.
      auto& x = *as<T::Texp_record>(d);
      std::vector<std::pair<H::lid, const P::expression*>> fields;
      // The test reads i before the decrement, so a size of 3 visits 2, 1, 0 and a size of 0 never
      // enters the loop, although size_t cannot go below zero. Fields whose definition is not
      // Overridden are skipped; they come from the extended record, which is converted afterwards.
      for (size_t i = x.fields->size(); i-- > 0;)
        if (auto* f = dyn_as<T::Overridden>((*x.fields)[i].second))
          fields.emplace_back(f->lid, self.expression(self, f->exp));
      auto base = map_opt(x.extended, TAVIK_SUB(expression));
      return B::record(H::arena().make_list(fields), base, o);
    }
    case T::Texp_field::kind_v: {
      auto& x = *as<T::Texp_field>(d);
      auto record = self.expression(self, x.record);
      return B::field(record, map_loc(self, x.lid), o);
    }
    case T::Texp_setfield::kind_v: {
      auto& x = *as<T::Texp_setfield>(d);
      auto record = self.expression(self, x.record);
      auto lid = map_loc(self, x.lid);
      return B::setfield(record, lid, self.expression(self, x.value), o);
    }
    case T::Texp_array::kind_v:
      return B::array(map_list(as<T::Texp_array>(d)->exps, TAVIK_SUB(expression)), o);
    case T::Texp_ifthenelse::kind_v: {
      auto& x = *as<T::Texp_ifthenelse>(d);
      auto cond = self.expression(self, x.cond);
      auto then_exp = self.expression(self, x.then_exp);
      return B::ifthenelse(cond, then_exp, map_opt(x.else_exp, TAVIK_SUB(expression)), o);
    }
    case T::Texp_sequence::kind_v: {
      auto& x = *as<T::Texp_sequence>(d);
      auto first = self.expression(self, x.first);
      return B::sequence(first, self.expression(self, x.second), o);
    }
    case T::Texp_while::kind_v: {
      auto& x = *as<T::Texp_while>(d);
      auto cond = self.expression(self, x.cond);
      return B::while_(cond, self.expression(self, x.body), o);
    }
    case T::Texp_for::kind_v: {
      auto& x = *as<T::Texp_for>(d);
      auto start = self.expression(self, x.start);
      auto stop = self.expression(self, x.stop);
      // The loop's pattern is handed over as it is, not through the pattern slot, so a mapper that
      // replaces pattern does not see it.
      return B::for_(x.pat, start, stop, x.direction, self.expression(self, x.body), o);
    }
    case T::Texp_send::kind_v: {
      auto& x = *as<T::Texp_send>(d);
      auto obj = self.expression(self, x.obj);
      arena_string name;
      // The three method forms differ only in where the name is kept: as a string, or as the name
      // of an identifier. All come out as a plain method name, located at the whole expression.
      switch (x.method->kind) {
        case T::Tmeth_name::kind_v: name = as<T::Tmeth_name>(x.method)->name; break;
        case T::Tmeth_val::kind_v:
          name = text(Ident::name(as<T::Tmeth_val>(x.method)->id).view());
          break;
        case T::Tmeth_ancestor::kind_v:
          name = text(Ident::name(as<T::Tmeth_ancestor>(x.method)->id).view());
          break;
      }
      return B::send(obj, {name, *o.loc}, o);
    }
    case T::Texp_new::kind_v: return B::new_(map_loc(self, as<T::Texp_new>(d)->lid), o);
    case T::Texp_instvar::kind_v: {
      auto& x = *as<T::Texp_instvar>(d);
      // The variable is written from its path, not from a stored long identifier, and takes the
      // location of its name. The name's text is not used.
      return B::ident({lident_of_path(x.var), self.location(self, x.name.loc)}, o);
    }
    case T::Texp_setinstvar::kind_v: {
      auto& x = *as<T::Texp_setinstvar>(d);
      auto name = map_loc(self, x.name);
      return B::setinstvar(name, self.expression(self, x.value), o);
    }
    case T::Texp_override::kind_v: {
      // The first element of each triple is not needed; the name and the new value make up the
      // field.
      auto fields = map_list(as<T::Texp_override>(d)->fields, [&self](const auto& f) {
        auto name = map_loc(self, std::get<1>(f));
        return std::pair{name, self.expression(self, std::get<2>(f))};
      });
      return B::override(fields, o);
    }
    case T::Texp_letmodule::kind_v: {
      auto& x = *as<T::Texp_letmodule>(d);
      auto mod = self.module_expr(self, x.mod);
      return B::letmodule(x.name, mod, self.expression(self, x.body), o);
    }
    case T::Texp_letexception::kind_v: {
      auto& x = *as<T::Texp_letexception>(d);
      auto constructor = self.extension_constructor(self, x.constructor);
      return B::letexception(constructor, self.expression(self, x.body), o);
    }
    case T::Texp_assert::kind_v:
      return B::assert_(self.expression(self, as<T::Texp_assert>(d)->exp), o);
    case T::Texp_lazy::kind_v: return B::lazy_(self.expression(self, as<T::Texp_lazy>(d)->exp), o);
    case T::Texp_object::kind_v:
      return B::object_(self.class_structure(self, as<T::Texp_object>(d)->body), o);
    case T::Texp_pack::kind_v: return B::pack(self.module_expr(self, as<T::Texp_pack>(d)->mod), o);
    case T::Texp_letop::kind_v: {
      auto& x = *as<T::Texp_letop>(d);
      // Typing merges the patterns of `let*` and its `and*` parts into the one pattern on the left
      // of the body's case. They are taken apart here so that every operator gets its own back:
      // with two `and*`, `((p0, p1), p2)` gives p0 to the let and p1, p2 to the others.
      auto [first, rest] = extract_letop_patterns(static_cast<int>(x.ands.size()), x.body->c_lhs);
      auto let = self.binding_op(self, x.let_, first);
      std::vector<const P::binding_op*> ands;
      // extract_letop_patterns returns exactly as many patterns in rest as there are `and*` parts,
      // so the index is in range even when it had to fall back to wildcards.
      for (size_t i = 0; i < x.ands.size(); ++i)
        ands.push_back(self.binding_op(self, x.ands[i], rest[i]));
      auto body = self.expression(self, x.body->c_rhs);
      return B::letop(let, H::arena().make_list(ands), body, o);
    }
    case T::Texp_extension_constructor::kind_v: {
      // [%tavik.extension_constructor C]
      const Location::t l = *o.loc;
      auto c = B::construct(map_loc(self, as<T::Texp_extension_constructor>(d)->lid), std::nullopt,
                            {.loc = l});
      // The constructor travels as the payload of an extension node: a structure with a single
      // evaluated expression, all at the location of the outer node.
      const P::payload* payload = make(P::Payload_structure{
          .items = H::arena().make_list({H::Structure_item::eval(c, {.loc = l})})});
      return B::extension({{text("tavik.extension_constructor"), l}, payload}, o);
    }
    case T::Texp_open::kind_v: {
      auto& x = *as<T::Texp_open>(d);
      auto decl = self.open_declaration(self, x.decl);
      return B::open_(decl, self.expression(self, x.body), o);
    }
  }
  impossible(__LINE__);
}

}  // namespace

// ---- Helpers ----

const P::constant* constant(const Asttypes::constant& c) {
  namespace B = H::Constant;
  // The final else takes whatever alternative is left, which is how native integers are handled. A
  // new alternative added to the variant would land there too if its value has the same shape, so
  // it needs a branch of its own. Strings keep their quotation delimiter and the location stored
  // with them.
  return std::visit(
      [](const auto& k) -> const P::constant* {
        using K = std::decay_t<decltype(k)>;
        if constexpr (std::is_same_v<K, Asttypes::Const_int>)
          return B::int_(k.value);
        else if constexpr (std::is_same_v<K, Asttypes::Const_char>)
          return B::char_(k.value);
        else if constexpr (std::is_same_v<K, Asttypes::Const_string>)
          return B::string(text(k.text),
                           {.quotation_delimiter = map_opt(k.delimiter, text), .loc = k.loc});
        else if constexpr (std::is_same_v<K, Asttypes::Const_float>)
          return B::float_(text(k.literal));
        else if constexpr (std::is_same_v<K, Asttypes::Const_int32>)
          return B::int32(k.value.value);
        else if constexpr (std::is_same_v<K, Asttypes::Const_int64>)
          return B::int64(k.value.value);
        else
          return B::nativeint(k.value.value);
      },
      c);
}

// Each path step becomes one step of the long identifier: A.B.x gives a dot node over A.B, itself
// a dot node over A, and F(X).t gives a dot node over an application. Of an identifier only the
// name survives, so two identifiers with equal names give equal results.
const Longident::t* lident_of_path(const Path::t* p) {
  check_stack();
  switch (p->kind) {
    case Path::Path_ident::kind_v:
      return simple_lident(text(Ident::name(as<Path::Path_ident>(p)->ident).view()));
    case Path::Path_dot::kind_v: {
      auto& x = *as<Path::Path_dot>(p);
      return make(
          Longident::Lid_dot{.prefix = lident_of_path(x.prefix), .name = text(x.name.view())});
    }
    case Path::Path_apply::kind_v: {
      auto& x = *as<Path::Path_apply>(p);
      auto functor = lident_of_path(x.functor);
      return make(Longident::Lid_apply{.functor = functor, .argument = lident_of_path(x.argument)});
    }
  }
  impossible(__LINE__);
}

std::string fresh_name(std::string_view s, const Env::t* env) {
  // A number is always added, starting at 0: for "x" the candidates are x0, x1 and so on, and the
  // first one not bound in env is returned. The plain "x" is never tried. With an empty s the
  // result would be a bare number, so callers must pass a usable start of a name.
  for (int i = 0;; ++i) {
    std::string name = std::string(s) + std::to_string(i);
    if (!Env::bound_value(name, env)) return name;
  }
}

std::pair<const T::pattern*, std::vector<const T::pattern*>> extract_letop_patterns(
    int n, const T::pattern* p) {
  // Without `and*` parts the whole pattern belongs to the let, even if it happens to be a pair.
  if (n == 0) return {p, {}};
  if (auto* t = dyn_as<T::Tpat_tuple>(p->pat_desc); t && t->pats.size() == 2) {
    // The pairs nest to the left, so the recursion goes down the first element and appends the
    // second on the way back. For n = 2 and `((p0, p1), p2)` it reaches p0, then pushes p1, then
    // p2, which puts rest in source order.
    auto r = extract_letop_patterns(n - 1, t->pats[0]);
    r.second.push_back(t->pats[1]);
    return r;
  }
  // Reached when the pattern is not a pair although n more are expected. The wildcards keep every
  // other field of p, such as its location. With n = 2, `_` gives three wildcards, while `(_, p2)`
  // gives a wildcard for the let and `_`, p2 for the rest.
  auto wildcard = [p] {
    T::pattern w = *p;
    w.pat_desc = constant_node<T::Tpat_any>();
    return static_cast<const T::pattern*>(Typing_arena::current().make(std::move(w)));
  };
  std::pair<const T::pattern*, std::vector<const T::pattern*>> r{wildcard(), {}};
  for (int i = 0; i < n; ++i) r.second.push_back(wildcard());
  return r;
}

bool string_is_prefix(std::string_view prefix, std::string_view s) {
  // The length test makes a shorter s fail at once, and an empty prefix matches any s.
  return s.size() >= prefix.size() && s.substr(0, prefix.size()) == prefix;
}

const T::pattern* remove_self(const T::pattern* p) {
  // Aliases are peeled from the outside while their names begin with "selfpat-". The first alias
  // with another name ends the loop, so an alias the user wrote is kept along with everything
  // below it.
  while (auto* a = dyn_as<T::Tpat_alias>(p->pat_desc)) {
    if (!string_is_prefix("selfpat-", Ident::name(a->id).view())) break;
    p = a->pat;
  }
  return p;
}

bool is_self_pat(const T::pattern* p) {
  // Looks at the outermost alias only. The prefixes here and in remove_self exclude each other,
  // because after "self" one has a dash and the other a "p".
  auto* a = dyn_as<T::Tpat_alias>(p->pat_desc);
  return a && string_is_prefix("self-", Ident::name(a->id).view());
}

// ---- Entry points ----

P::structure untype_structure(const T::structure* str, const mapper& m) {
  // The mapper is passed to its own slot as self. A caller that replaced some slots thus has them
  // used below the root too, and not just at the first node.
  return m.structure(m, str);
}
P::signature untype_signature(const T::signature* sg, const mapper& m) {
  return m.signature(m, sg);
}
const P::expression* untype_expression(const T::expression* e, const mapper& m) {
  return m.expression(m, e);
}
const P::pattern* untype_pattern(const T::pattern* p, const mapper& m) { return m.pattern(m, p); }

// ---- The default operations ----

const P::attribute* attribute(const mapper& self, const T::attribute* a) {
  // Only the name goes through the location slot. The payload is already a parse tree and is
  // carried over untouched, as is the attribute's own location.
  return H::Attribute::mk(map_loc(self, a->attr_name), a->attr_payload, {.loc = a->attr_loc});
}

P::attributes attributes(const mapper& self, T::attributes attrs) {
  return map_list(attrs, TAVIK_SUB(attribute));
}

const P::binding_op* binding_op(const mapper& self, const T::binding_op* bop,
                                const T::pattern* pat) {
  // The typed node is accompanied by its pattern as a separate argument, since the patterns were
  // merged by typing and taken apart by the caller. The operator's name and location are used
  // without mapping.
  auto p = self.pattern(self, pat);
  return H::Expression::binding_op(bop->bop_op_name, p, self.expression(self, bop->bop_exp),
                                   bop->bop_loc);
}

const P::case_* case_(const mapper& self, const T::case_* c) {
  // Pattern, guard and body are converted in the order they are written. An absent guard stays
  // absent.
  auto lhs = self.pattern(self, c->c_lhs);
  auto guard = map_opt(c->c_guard, TAVIK_SUB(expression));
  return H::Expression::case_(lhs, guard, self.expression(self, c->c_rhs));
}

namespace {
// Shared by class declarations, class descriptions and class type declarations, which differ only
// in what their body is. The callback picks the slot for the body and runs last, after location,
// attributes, parameters and name.
template <class Body, class F>
auto class_infos_of(const mapper& self, const T::class_infos<Body>& ci, F&& body) {
  H::opts o = located(self, ci.ci_loc, ci.ci_attributes);
  auto params = type_params(self, ci.ci_params);
  auto name = map_loc(self, ci.ci_id_name);
  return H::Class_infos::mk(name, body(ci.ci_expr),
                            {.loc = o.loc, .attrs = o.attrs, .virt = ci.ci_virt, .params = params});
}
}  // namespace

const P::class_declaration* class_declaration(const mapper& self, const T::class_declaration* ci) {
  return class_infos_of(self, *ci, TAVIK_SUB(class_expr));
}

const P::class_description* class_description(const mapper& self, const T::class_description* ci) {
  return class_infos_of(self, *ci, TAVIK_SUB(class_type));
}

const P::class_expr* class_expr(const mapper& self, const T::class_expr* ce) {
  check_stack();
  namespace B = H::Class_expr;
  H::opts o = located(self, ce->cl_loc, ce->cl_attributes);
  const T::class_expr_desc* d = ce->cl_desc;
  switch (d->kind) {
    // A class name never arrives here by itself: it is expected under a constraint without a type,
    // and that case below reads it directly instead of calling this slot on it.
    case T::Tcl_ident::kind_v: impossible(__LINE__);
    case T::Tcl_structure::kind_v:
      return B::structure(self.class_structure(self, as<T::Tcl_structure>(d)->body), o);
    case T::Tcl_fun::kind_v: {
      auto& x = *as<T::Tcl_fun>(d);
      auto p = self.pattern(self, x.pat);
      return B::fun_(x.label, std::nullopt, p, self.class_expr(self, x.body), o);
    }
    case T::Tcl_apply::kind_v: {
      auto& x = *as<T::Tcl_apply>(d);
      auto cl = self.class_expr(self, x.cl);
      return B::apply(cl, present_args(self, x.args), o);
    }
    case T::Tcl_let::kind_v: {
      auto& x = *as<T::Tcl_let>(d);
      auto bindings = map_list(x.bindings, TAVIK_SUB(value_binding));
      return B::let_(x.rec, bindings, self.class_expr(self, x.body), o);
    }
    case T::Tcl_constraint::kind_v: {
      auto& x = *as<T::Tcl_constraint>(d);
      // With a type this is a constraint the source contains, and both halves are converted.
      if (x.type) {
        auto cl = self.class_expr(self, x.cl);
        return B::constraint_(cl, self.class_type(self, *x.type), o);
      }
      // Without a type the constraint only wraps a class name with its type arguments. The name
      // and arguments come from the inner node, location and attributes from the constraint.
      // Anything else underneath counts as a broken tree.
      auto* id = dyn_as<T::Tcl_ident>(x.cl->cl_desc);
      if (!id) impossible(__LINE__);
      auto lid = map_loc(self, id->lid);
      return B::constr(lid, map_list(id->args, TAVIK_SUB(core_type)), o);
    }
    case T::Tcl_open::kind_v: {
      auto& x = *as<T::Tcl_open>(d);
      auto decl = self.open_description(self, x.decl);
      return B::open_(decl, self.class_expr(self, x.body), o);
    }
  }
  impossible(__LINE__);
}

const P::class_field* class_field(const mapper& self, const T::class_field* cf) {
  namespace B = H::Class_field;
  H::opts o = located(self, cf->cf_loc, cf->cf_attributes);
  const T::class_field_desc* d = cf->cf_desc;
  switch (d->kind) {
    case T::Tcf_inherit::kind_v: {
      auto& x = *as<T::Tcf_inherit>(d);
      auto cl = self.class_expr(self, x.cl);
      // The alias is stored as a bare string, so it is given the location of the whole inherit
      // field.
      auto alias = map_opt(x.alias, [&o](arena_string a) { return H::str{a, *o.loc}; });
      return B::inherit_(x.override, cl, alias, o);
    }
    case T::Tcf_val::kind_v: {
      auto& x = *as<T::Tcf_val>(d);
      // The false keeps a function value whole. Only a method or an initializer carries the extra
      // self parameter that without_self looks for.
      return B::val_(x.name, x.mut, field_kind(self, x.kind_, false), o);
    }
    case T::Tcf_method::kind_v: {
      auto& x = *as<T::Tcf_method>(d);
      return B::method_(x.name, x.priv, field_kind(self, x.kind_, true), o);
    }
    case T::Tcf_constraint::kind_v: {
      auto& x = *as<T::Tcf_constraint>(d);
      auto left = self.core_type(self, x.left);
      return B::constraint_(left, self.core_type(self, x.right), o);
    }
    case T::Tcf_initializer::kind_v:
      // An initializer is wrapped in a self function just as a method is, so it is unwrapped the
      // same way.
      return B::initializer_(without_self(self, as<T::Tcf_initializer>(d)->exp), o);
    case T::Tcf_attribute::kind_v:
      // The attribute already has its parse tree form and is stored as it is; the attribute slot
      // is not called for it.
      return B::mk(make(P::Pcf_attribute{.attr = as<T::Tcf_attribute>(d)->attr}),
                   {.loc = o.loc, .attrs = o.attrs});
  }
  impossible(__LINE__);
}

const P::class_signature* class_signature(const mapper& self, const T::class_signature* cs) {
  // The self type is converted before the fields and without any unwrapping, unlike the self
  // pattern of a class structure.
  auto self_type = self.core_type(self, cs->csig_self);
  return H::Class_signature::mk(self_type, map_list(cs->csig_fields, TAVIK_SUB(class_type_field)));
}

const P::class_structure* class_structure(const mapper& self, const T::class_structure* cs) {
  // The aliases that begin with "selfpat-" are removed before the slot is called, so a replaced
  // pattern operation sees the pattern beneath them and no internal name ends up in the output.
  auto self_pat = self.pattern(self, remove_self(cs->cstr_self));
  return H::Class_structure::mk(self_pat, map_list(cs->cstr_fields, TAVIK_SUB(class_field)));
}

const P::class_type* class_type(const mapper& self, const T::class_type* ct) {
  check_stack();
  namespace B = H::Class_type;
  H::opts o = located(self, ct->cltyp_loc, ct->cltyp_attributes);
  const T::class_type_desc* d = ct->cltyp_desc;
  switch (d->kind) {
    case T::Tcty_constr::kind_v: {
      auto& x = *as<T::Tcty_constr>(d);
      auto lid = map_loc(self, x.lid);
      return B::constr(lid, map_list(x.args, TAVIK_SUB(core_type)), o);
    }
    case T::Tcty_signature::kind_v:
      return B::signature(self.class_signature(self, as<T::Tcty_signature>(d)->sig), o);
    case T::Tcty_arrow::kind_v: {
      auto& x = *as<T::Tcty_arrow>(d);
      auto arg = self.core_type(self, x.arg);
      return B::arrow(x.label, arg, self.class_type(self, x.res), o);
    }
    case T::Tcty_open::kind_v: {
      auto& x = *as<T::Tcty_open>(d);
      auto decl = self.open_description(self, x.decl);
      return B::open_(decl, self.class_type(self, x.body), o);
    }
  }
  impossible(__LINE__);
}

const P::class_type_declaration* class_type_declaration(const mapper& self,
                                                        const T::class_type_declaration* ci) {
  return class_infos_of(self, *ci, TAVIK_SUB(class_type));
}

const P::class_type_field* class_type_field(const mapper& self, const T::class_type_field* f) {
  namespace B = H::Class_type_field;
  H::opts o = located(self, f->ctf_loc, f->ctf_attributes);
  // Names of values and methods are bare strings in this node, so they share the mapped location
  // of the field.
  const Location::t l = *o.loc;
  const T::class_type_field_desc* d = f->ctf_desc;
  switch (d->kind) {
    case T::Tctf_inherit::kind_v:
      return B::inherit_(self.class_type(self, as<T::Tctf_inherit>(d)->type), o);
    case T::Tctf_val::kind_v: {
      auto& x = *as<T::Tctf_val>(d);
      return B::val_({x.name, l}, x.mut, x.virt, self.core_type(self, x.type), o);
    }
    case T::Tctf_method::kind_v: {
      auto& x = *as<T::Tctf_method>(d);
      return B::method_({x.name, l}, x.priv, x.virt, self.core_type(self, x.type), o);
    }
    case T::Tctf_constraint::kind_v: {
      // The two sides of the constraint are stored as a pair; they are bound by reference and
      // converted left, then right.
      auto& [left, right] = as<T::Tctf_constraint>(d)->value;
      auto t1 = self.core_type(self, left);
      return B::constraint_(t1, self.core_type(self, right), o);
    }
    case T::Tctf_attribute::kind_v:
      return B::mk(make(P::Pctf_attribute{.attr = as<T::Tctf_attribute>(d)->attr}),
                   {.loc = o.loc, .attrs = o.attrs});
  }
  impossible(__LINE__);
}

const P::constructor_declaration* constructor_declaration(const mapper& self,
                                                          const T::constructor_declaration* cd) {
  H::opts o = located(self, cd->cd_loc, cd->cd_attributes);
  auto name = map_loc(self, cd->cd_name);
  // The arguments and the result type are converted in source order and then passed as options. An
  // absent result type stays absent, which keeps `C of t` apart from `C : t -> r`. The variables
  // in cd_vars are copied without change.
  auto args = constructor_arguments(self, cd->cd_args);
  auto res = map_opt(cd->cd_res, TAVIK_SUB(core_type));
  return H::Type_declaration::constructor(
      name, {.loc = o.loc, .attrs = o.attrs, .vars = cd->cd_vars, .args = args, .res = res});
}

const P::expression* expression(const mapper& self, const T::expression* e) {
  check_stack();
  namespace B = H::Expression;
  H::opts o = located(self, e->exp_loc, e->exp_attributes);
  // The core node takes the expression's own location and attributes. The extras are then wrapped
  // around it one by one, each with a location and attributes of its own.
  const P::expression* r = expression_of_desc(self, e, o);
  // The first extra is the outermost node.
  for (size_t i = e->exp_extra.size(); i-- > 0;) {
    // Walking from last to first builds from the inside out: with the extras coercion, then
    // constraint, the constraint is put around the core first and the coercion around that.
    auto& [extra, extra_loc, extra_attrs] = e->exp_extra[i];
    H::opts eo = located(self, extra_loc, extra_attrs);
    switch (extra->kind) {
      case T::Texp_constraint::kind_v:
        r = B::constraint_(r, self.core_type(self, as<T::Texp_constraint>(extra)->type), eo);
        break;
      case T::Texp_coerce::kind_v: {
        auto& x = *as<T::Texp_coerce>(extra);
        auto from = map_opt(x.from, TAVIK_SUB(core_type));
        r = B::coerce(r, from, self.core_type(self, x.to), eo);
        break;
      }
      case T::Texp_poly::kind_v:
        // The type is optional here, so a poly node without one is still produced rather than
        // skipped.
        r = B::poly(r, map_opt(as<T::Texp_poly>(extra)->type, TAVIK_SUB(core_type)), eo);
        break;
      case T::Texp_newtype::kind_v:
        // The name of the type is a bare string and takes the location of its extra.
        r = B::newtype({as<T::Texp_newtype>(extra)->name, *eo.loc}, r, eo);
        break;
    }
  }
  return r;
}

const P::extension_constructor* extension_constructor(const mapper& self,
                                                      const T::extension_constructor* ext) {
  namespace B = H::Type_extension;
  H::opts o = located(self, ext->ext_loc, ext->ext_attributes);
  auto name = map_loc(self, ext->ext_name);
  const T::extension_constructor_kind* k = ext->ext_kind;
  // A declaration brings its own arguments and result. A rebinding only names another constructor,
  // so the mapped name is all it needs.
  switch (k->kind) {
    case T::Text_decl::kind_v: {
      auto& x = *as<T::Text_decl>(k);
      auto args = constructor_arguments(self, x.args);
      auto res = map_opt(x.res, TAVIK_SUB(core_type));
      return B::decl(name,
                     {.loc = o.loc, .attrs = o.attrs, .vars = x.vars, .args = args, .res = res});
    }
    case T::Text_rebind::kind_v:
      return B::rebind(name, map_loc(self, as<T::Text_rebind>(k)->lid),
                       {.loc = o.loc, .attrs = o.attrs});
  }
  impossible(__LINE__);
}

const P::include_declaration* include_declaration(const mapper& self,
                                                  const T::include_declaration* incl) {
  H::opts o = located(self, incl->incl_loc, incl->incl_attributes);
  return H::Include_infos::mk(self.module_expr(self, incl->incl_mod),
                              {.loc = o.loc, .attrs = o.attrs});
}

const P::include_description* include_description(const mapper& self,
                                                  const T::include_description* incl) {
  H::opts o = located(self, incl->incl_loc, incl->incl_attributes);
  return H::Include_infos::mk(self.module_type(self, incl->incl_mod),
                              {.loc = o.loc, .attrs = o.attrs});
}

const P::label_declaration* label_declaration(const mapper& self, const T::label_declaration* ld) {
  H::opts o = located(self, ld->ld_loc, ld->ld_attributes);
  auto name = map_loc(self, ld->ld_name);
  return H::Type_declaration::field(name, self.core_type(self, ld->ld_type),
                                    {.loc = o.loc, .attrs = o.attrs, .mut = ld->ld_mutable});
}

// Returns the location unchanged. Replacing this slot reaches the nodes that go through located or
// map_loc, but not the few names and attributes that are copied over directly.
Location::t location(const mapper&, Location::t l) { return l; }

const P::module_binding* module_binding(const mapper& self, const T::module_binding* mb) {
  H::opts o = located(self, mb->mb_loc, mb->mb_attributes);
  auto name = map_loc(self, mb->mb_name);
  return H::Module_binding::mk(name, self.module_expr(self, mb->mb_expr),
                               {.loc = o.loc, .attrs = o.attrs});
}

const P::module_declaration* module_declaration(const mapper& self,
                                                const T::module_declaration* md) {
  H::opts o = located(self, md->md_loc, md->md_attributes);
  auto name = map_loc(self, md->md_name);
  return H::Module_declaration::mk(name, self.module_type(self, md->md_type),
                                   {.loc = o.loc, .attrs = o.attrs});
}

const P::module_substitution* module_substitution(const mapper& self,
                                                  const T::module_substitution* ms) {
  H::opts o = located(self, ms->ms_loc, ms->ms_attributes);
  auto name = map_loc(self, ms->ms_name);
  return H::Module_substitution::mk(name, map_loc(self, ms->ms_txt),
                                    {.loc = o.loc, .attrs = o.attrs});
}

const P::module_expr* module_expr(const mapper& self, const T::module_expr* m) {
  check_stack();
  namespace B = H::Module_expr;
  H::opts o = located(self, m->mod_loc, m->mod_attributes);
  const T::module_expr_desc* d = m->mod_desc;
  switch (d->kind) {
    case T::Tmod_ident::kind_v: return B::ident(map_loc(self, as<T::Tmod_ident>(d)->lid), o);
    case T::Tmod_structure::kind_v:
      return B::structure(self.structure(self, as<T::Tmod_structure>(d)->str), o);
    case T::Tmod_functor::kind_v: {
      auto& x = *as<T::Tmod_functor>(d);
      // The parameter comes before the body, as in the source. For a generative functor the
      // parameter is a shared constant node and no slot is called.
      auto param = functor_parameter(self, x.param);
      return B::functor_(param, self.module_expr(self, x.body), o);
    }
    case T::Tmod_apply::kind_v: {
      auto& x = *as<T::Tmod_apply>(d);
      auto functor = self.module_expr(self, x.functor);
      return B::apply(functor, self.module_expr(self, x.argument), o);
    }
    case T::Tmod_constraint::kind_v: {
      // A constraint typing added is no node of its own: its location and attributes go.
      auto& x = *as<T::Tmod_constraint>(d);
      // Only an explicit module type was written by the user. In the other case the inner module
      // takes this node's place, although the location and attributes slots have already been
      // called for the constraint; a mapper that counts nodes will notice.
      auto* written = dyn_as<T::Tmodtype_explicit>(x.constraint);
      if (!written) return self.module_expr(self, x.mod);
      auto mod = self.module_expr(self, x.mod);
      return B::constraint_(mod, self.module_type(self, written->mty), o);
    }
    case T::Tmod_unpack::kind_v:
      return B::unpack(self.expression(self, as<T::Tmod_unpack>(d)->exp), o);
  }
  impossible(__LINE__);
}

const P::module_type* module_type(const mapper& self, const T::module_type* mt) {
  check_stack();
  namespace B = H::Module_type;
  H::opts o = located(self, mt->mty_loc, mt->mty_attributes);
  const T::module_type_desc* d = mt->mty_desc;
  switch (d->kind) {
    case T::Tmty_ident::kind_v: return B::ident(map_loc(self, as<T::Tmty_ident>(d)->lid), o);
    case T::Tmty_signature::kind_v:
      return B::signature(self.signature(self, as<T::Tmty_signature>(d)->sig), o);
    case T::Tmty_functor::kind_v: {
      auto& x = *as<T::Tmty_functor>(d);
      auto param = functor_parameter(self, x.param);
      return B::functor_(param, self.module_type(self, x.result), o);
    }
    case T::Tmty_with::kind_v: {
      auto& x = *as<T::Tmty_with>(d);
      // The base type is converted before its constraints, and the constraints keep their order,
      // because a later one may depend on an earlier one.
      auto mty = self.module_type(self, x.mty);
      return B::with_(mty, map_list(x.constraints, TAVIK_SUB(with_constraint)), o);
    }
    case T::Tmty_typeof::kind_v:
      return B::typeof_(self.module_expr(self, as<T::Tmty_typeof>(d)->mod), o);
    case T::Tmty_alias::kind_v: return B::alias(map_loc(self, as<T::Tmty_alias>(d)->lid), o);
  }
  impossible(__LINE__);
}

const P::module_type_declaration* module_type_declaration(const mapper& self,
                                                          const T::module_type_declaration* mtd) {
  H::opts o = located(self, mtd->mtd_loc, mtd->mtd_attributes);
  auto name = map_loc(self, mtd->mtd_name);
  // An absent type is passed on as absent, which is the abstract form `module type S`.
  return H::Module_type_declaration::mk(
      name,
      {.loc = o.loc, .attrs = o.attrs, .typ = map_opt(mtd->mtd_type, TAVIK_SUB(module_type))});
}

P::package_type package_type(const mapper& self, const T::package_type* pt) {
  auto lid = map_loc(self, pt->pack_txt);
  // The result is a pair held by value, not a node, since a package type has no location or
  // attributes of its own here. The names of the constrained types are copied without mapping;
  // only the types are converted.
  return {lid, map_list(pt->pack_fields, [&self](const auto& f) {
            return std::pair{f.first, self.core_type(self, f.second)};
          })};
}

const P::open_declaration* open_declaration(const mapper& self, const T::open_declaration* od) {
  H::opts o = located(self, od->open_loc, od->open_attributes);
  // The structure form opens any module expression, so its operand is converted like other
  // modules.
  return H::Open_infos::mk(self.module_expr(self, od->open_expr),
                           {.loc = o.loc, .attrs = o.attrs, .override = od->open_override});
}

const P::open_description* open_description(const mapper& self, const T::open_description* od) {
  H::opts o = located(self, od->open_loc, od->open_attributes);
  // The signature form opens a name only. The second half of the pair, the name as written, is
  // used without mapping its location.
  return H::Open_infos::mk(od->open_expr.second,
                           {.loc = o.loc, .attrs = o.attrs, .override = od->open_override});
}

const P::pattern* pattern(const mapper& self, const T::pattern* p) {
  check_stack();
  namespace B = H::Pattern;
  H::opts o = located(self, p->pat_loc, p->pat_attributes);
  const auto& extras = p->pat_extra;
  // These rules apply only when the extra stands alone. With unpack, a wildcard becomes `(module
  // _)` and a variable M becomes `(module M)`. A type extra stands for the whole pattern `#t`, so
  // the description below it is not looked at.
  if (extras.size() == 1) {
    auto& [extra, extra_loc, extra_attrs] = extras[0];
    if (extra->kind == T::Tpat_extra_unpack::kind_v) {
      if (p->pat_desc->kind == T::Tpat_any::kind_v) return B::unpack({std::nullopt, extra_loc}, o);
      if (auto* v = dyn_as<T::Tpat_var>(p->pat_desc))
        return B::unpack({std::optional{v->name.txt}, v->name.loc}, o);
    }
    if (auto* t = dyn_as<T::Tpat_extra_type>(extra)) return B::type_(map_loc(self, t->lid), o);
  }
  if (!extras.empty()) {
    // Constraints come off one at a time. Take a variable M with the extras constraint t, then
    // unpack: two extras skip the rules above, the constraint is split off, and the copy with one
    // extra left matches the unpack rule, giving `((module M) : t)`. Each round drops one extra,
    // so the recursion ends.
    if (auto* c = dyn_as<T::Tpat_extra_constraint>(std::get<0>(extras[0]))) {
      // The same pattern without its outermost extra, inside the constraint.
      T::pattern rest = *p;
      rest.pat_extra = Typing_arena::current().drop(extras, 1);
      auto inner = self.pattern(self, Typing_arena::current().make(std::move(rest)));
      return B::constraint_(inner, self.core_type(self, c->type), o);
    }
  }
  // Reached without extras, or with a first extra that no rule above took; such an extra leaves no
  // trace in the result.
  return pattern_of_desc(self, p, o);
}

const P::row_field* row_field(const mapper& self, const T::row_field* rf) {
  H::opts o = located(self, rf->rf_loc, rf->rf_attributes);
  const T::row_field_desc* d = rf->rf_desc;
  switch (d->kind) {
    case T::Ttag::kind_v: {
      // The label and the constant flag are copied. An empty list of types with the flag set is a
      // tag without an argument.
      auto& x = *as<T::Ttag>(d);
      return H::Row_field::tag(x.label, x.constant, map_list(x.types, TAVIK_SUB(core_type)), o);
    }
    case T::Tinherit::kind_v:
      return H::Row_field::mk(
          make(P::Rinherit{.type = self.core_type(self, as<T::Tinherit>(d)->type)}), o);
  }
  impossible(__LINE__);
}

const P::object_field* object_field(const mapper& self, const T::object_field* of) {
  H::opts o = located(self, of->of_loc, of->of_attributes);
  const T::object_field_desc* d = of->of_desc;
  switch (d->kind) {
    case T::OTtag::kind_v: {
      // The label is copied with the location it has; only the type goes through the mapper.
      auto& x = *as<T::OTtag>(d);
      return H::Object_field::tag(x.label, self.core_type(self, x.type), o);
    }
    case T::OTinherit::kind_v:
      return H::Object_field::mk(
          make(P::Oinherit{.type = self.core_type(self, as<T::OTinherit>(d)->type)}), o);
  }
  impossible(__LINE__);
}

P::signature signature(const mapper& self, const T::signature* sg) {
  return map_list(sg->sig_items, TAVIK_SUB(signature_item));
}

const P::signature_item* signature_item(const mapper& self, const T::signature_item* item) {
  namespace B = H::Signature_item;
  // Items carry a location but no attributes of their own, so located is not used. Attributes
  // belong to the declaration inside and are handled by its slot.
  const H::loc_only o{.loc = self.location(self, item->sig_loc)};
  const T::signature_item_desc* d = item->sig_desc;
  switch (d->kind) {
    case T::Tsig_value::kind_v:
      return B::value(self.value_description(self, as<T::Tsig_value>(d)->decl), o);
    case T::Tsig_type::kind_v: {
      auto& x = *as<T::Tsig_type>(d);
      return B::type_(x.rec, map_list(x.decls, TAVIK_SUB(type_declaration)), o);
    }
    case T::Tsig_typesubst::kind_v:
      return B::type_subst(map_list(as<T::Tsig_typesubst>(d)->decls, TAVIK_SUB(type_declaration)),
                           o);
    case T::Tsig_typext::kind_v:
      return B::type_extension(self.type_extension(self, as<T::Tsig_typext>(d)->decl), o);
    case T::Tsig_exception::kind_v:
      return B::exception_(self.type_exception(self, as<T::Tsig_exception>(d)->decl), o);
    case T::Tsig_module::kind_v:
      return B::module_(self.module_declaration(self, as<T::Tsig_module>(d)->decl), o);
    case T::Tsig_modsubst::kind_v:
      return B::mod_subst(self.module_substitution(self, as<T::Tsig_modsubst>(d)->decl), o);
    case T::Tsig_recmodule::kind_v:
      return B::rec_module(map_list(as<T::Tsig_recmodule>(d)->decls, TAVIK_SUB(module_declaration)),
                           o);
    case T::Tsig_modtype::kind_v:
      return B::modtype(self.module_type_declaration(self, as<T::Tsig_modtype>(d)->decl), o);
    case T::Tsig_modtypesubst::kind_v:
      return B::modtype_subst(self.module_type_declaration(self, as<T::Tsig_modtypesubst>(d)->decl),
                              o);
    case T::Tsig_open::kind_v:
      return B::open_(self.open_description(self, as<T::Tsig_open>(d)->decl), o);
    case T::Tsig_include::kind_v:
      return B::include_(self.include_description(self, as<T::Tsig_include>(d)->decl), o);
    case T::Tsig_class::kind_v:
      return B::class_(map_list(as<T::Tsig_class>(d)->decls, TAVIK_SUB(class_description)), o);
    // Here the declarations are plain list elements. In a structure the same declarations sit
    // inside tuples and must be picked out first.
    case T::Tsig_class_type::kind_v:
      return B::class_type(
          map_list(as<T::Tsig_class_type>(d)->decls, TAVIK_SUB(class_type_declaration)), o);
    case T::Tsig_attribute::kind_v: return B::attribute(as<T::Tsig_attribute>(d)->attr, o);
  }
  impossible(__LINE__);
}

P::structure structure(const mapper& self, const T::structure* str) {
  return map_list(str->str_items, TAVIK_SUB(structure_item));
}

const P::structure_item* structure_item(const mapper& self, const T::structure_item* item) {
  namespace B = H::Structure_item;
  const H::loc_only o{.loc = self.location(self, item->str_loc)};
  const T::structure_item_desc* d = item->str_desc;
  switch (d->kind) {
    case T::Tstr_eval::kind_v: {
      auto& x = *as<T::Tstr_eval>(d);
      // A bare expression is the one item here that has attributes of its own; they are already in
      // parse tree form and are passed on directly.
      return B::eval(self.expression(self, x.exp), {.loc = o.loc, .attrs = x.attrs});
    }
    case T::Tstr_value::kind_v: {
      auto& x = *as<T::Tstr_value>(d);
      return B::value(x.rec, map_list(x.bindings, TAVIK_SUB(value_binding)), o);
    }
    case T::Tstr_primitive::kind_v:
      return B::primitive(self.value_description(self, as<T::Tstr_primitive>(d)->decl), o);
    case T::Tstr_type::kind_v: {
      auto& x = *as<T::Tstr_type>(d);
      return B::type_(x.rec, map_list(x.decls, TAVIK_SUB(type_declaration)), o);
    }
    case T::Tstr_typext::kind_v:
      return B::type_extension(self.type_extension(self, as<T::Tstr_typext>(d)->decl), o);
    case T::Tstr_exception::kind_v:
      return B::exception_(self.type_exception(self, as<T::Tstr_exception>(d)->decl), o);
    case T::Tstr_module::kind_v:
      return B::module_(self.module_binding(self, as<T::Tstr_module>(d)->binding), o);
    case T::Tstr_recmodule::kind_v:
      return B::rec_module(map_list(as<T::Tstr_recmodule>(d)->bindings, TAVIK_SUB(module_binding)),
                           o);
    case T::Tstr_modtype::kind_v:
      return B::modtype(self.module_type_declaration(self, as<T::Tstr_modtype>(d)->decl), o);
    case T::Tstr_open::kind_v:
      return B::open_(self.open_declaration(self, as<T::Tstr_open>(d)->decl), o);
    case T::Tstr_class::kind_v:
      // Each element pairs the class with further data from typing; only the first half has a
      // counterpart in the parse tree.
      return B::class_(
          map_list(as<T::Tstr_class>(d)->decls,
                   [&self](const auto& c) { return self.class_declaration(self, c.first); }),
          o);
    case T::Tstr_class_type::kind_v:
      return B::class_type(map_list(as<T::Tstr_class_type>(d)->decls,
                                    [&self](const auto& c) {
                                      // The declaration is the third element of the tuple, and the
                                      // two before it are not used.
                                      return self.class_type_declaration(self, std::get<2>(c));
                                    }),
                           o);
    case T::Tstr_include::kind_v:
      return B::include_(self.include_declaration(self, as<T::Tstr_include>(d)->decl), o);
    case T::Tstr_attribute::kind_v: return B::attribute(as<T::Tstr_attribute>(d)->attr, o);
  }
  impossible(__LINE__);
}

const P::core_type* core_type(const mapper& self, const T::core_type* ct) {
  check_stack();
  namespace B = H::Core_type;
  H::opts o = located(self, ct->ctyp_loc, ct->ctyp_attributes);
  const T::core_type_desc* d = ct->ctyp_desc;
  switch (d->kind) {
    case T::Ttyp_any::kind_v: return B::any(o);
    case T::Ttyp_var::kind_v: return B::var(as<T::Ttyp_var>(d)->name, o);
    case T::Ttyp_arrow::kind_v: {
      auto& x = *as<T::Ttyp_arrow>(d);
      // The argument type is converted before the result, so nested arrows are visited in reading
      // order.
      auto arg = self.core_type(self, x.arg);
      return B::arrow(x.label, arg, self.core_type(self, x.res), o);
    }
    case T::Ttyp_tuple::kind_v:
      return B::tuple(map_list(as<T::Ttyp_tuple>(d)->types, TAVIK_SUB(core_type)), o);
    case T::Ttyp_constr::kind_v: {
      auto& x = *as<T::Ttyp_constr>(d);
      auto lid = map_loc(self, x.lid);
      return B::constr(lid, map_list(x.args, TAVIK_SUB(core_type)), o);
    }
    case T::Ttyp_object::kind_v: {
      auto& x = *as<T::Ttyp_object>(d);
      return B::object_(map_list(x.fields, TAVIK_SUB(object_field)), x.closed, o);
    }
    case T::Ttyp_class::kind_v: {
      auto& x = *as<T::Ttyp_class>(d);
      auto lid = map_loc(self, x.lid);
      return B::class_(lid, map_list(x.args, TAVIK_SUB(core_type)), o);
    }
    case T::Ttyp_alias::kind_v: {
      auto& x = *as<T::Ttyp_alias>(d);
      return B::alias(self.core_type(self, x.type), x.name, o);
    }
    case T::Ttyp_variant::kind_v: {
      auto& x = *as<T::Ttyp_variant>(d);
      return B::variant(map_list(x.fields, TAVIK_SUB(row_field)), x.closed, x.labels, o);
    }
    case T::Ttyp_poly::kind_v: {
      auto& x = *as<T::Ttyp_poly>(d);
      const Location::t l = *o.loc;
      // The quantified variables are bare strings, so all of them get the location of the poly
      // type. The lambda holds l by reference, which is fine because map_list has finished before
      // l goes out of scope.
      auto vars = map_list(x.vars, [&l](arena_string v) { return H::str{v, l}; });
      return B::poly(vars, self.core_type(self, x.type), o);
    }
    case T::Ttyp_package::kind_v: {
      // The package_type slot gives back a pair, which is unpacked here and joined with this
      // node's location and attributes.
      auto [lid, constraints] = self.package_type(self, as<T::Ttyp_package>(d)->package);
      return B::package(lid, constraints, o);
    }
  }
  impossible(__LINE__);
}

const P::type_declaration* type_declaration(const mapper& self, const T::type_declaration* td) {
  H::opts o = located(self, td->typ_loc, td->typ_attributes);
  auto name = map_loc(self, td->typ_name);
  auto params = type_params(self, td->typ_params);
  // A constraint `constraint t1 = t2` is a triple of two types and a location. The two types are
  // named first so that the left one is converted before the right one, and the location last.
  auto cstrs = map_list(td->typ_cstrs, [&self](const auto& c) {
    auto t1 = self.core_type(self, std::get<0>(c));
    auto t2 = self.core_type(self, std::get<1>(c));
    return std::tuple{t1, t2, self.location(self, std::get<2>(c))};
  });
  // The kind is converted before the manifest even though the manifest comes first in `type t = u
  // = A | B`. A mapper with side effects sees them in this order.
  auto kind = self.type_kind(self, td->typ_kind);
  auto manifest = map_opt(td->typ_manifest, TAVIK_SUB(core_type));
  return H::Type_declaration::mk(name, {.loc = o.loc,
                                        .attrs = o.attrs,
                                        .params = params,
                                        .cstrs = cstrs,
                                        .kind = kind,
                                        .priv = td->typ_private,
                                        .manifest = manifest});
}

const P::type_extension* type_extension(const mapper& self, const T::type_extension* te) {
  // Built at the default location: the typed extension's own is not used.
  auto attrs = self.attributes(self, te->tyext_attributes);
  auto lid = map_loc(self, te->tyext_txt);
  auto params = type_params(self, te->tyext_params);
  auto constructors = map_list(te->tyext_constructors, TAVIK_SUB(extension_constructor));
  return H::Type_extension::mk(lid, constructors,
                               {.attrs = attrs, .params = params, .priv = te->tyext_private});
}

const P::type_exception* type_exception(const mapper& self, const T::type_exception* te) {
  // Built at the default location, as type extensions are.
  auto attrs = self.attributes(self, te->tyexn_attributes);
  // The exception's constructor is an extension constructor, so its name, location and attributes
  // are handled by that slot. The attributes gathered here are those of the exception declaration
  // around it.
  return H::Type_extension::mk_exception(self.extension_constructor(self, te->tyexn_constructor),
                                         {.attrs = attrs});
}

const P::type_kind* type_kind(const mapper& self, const T::type_kind* k) {
  switch (k->kind) {
    // The abstract and open kinds carry no data, so a shared constant node serves every
    // declaration and nothing is allocated.
    case T::Ttype_abstract::kind_v: return constant_node<P::Ptype_abstract>();
    case T::Ttype_open::kind_v: return constant_node<P::Ptype_open>();
    case T::Ttype_variant::kind_v:
      return make(P::Ptype_variant{.constructors = map_list(as<T::Ttype_variant>(k)->constructors,
                                                            TAVIK_SUB(constructor_declaration))});
    case T::Ttype_record::kind_v:
      return make(P::Ptype_record{
          .labels = map_list(as<T::Ttype_record>(k)->labels, TAVIK_SUB(label_declaration))});
  }
  impossible(__LINE__);
}

const P::value_binding* value_binding(const mapper& self, const T::value_binding* vb) {
  H::opts o = located(self, vb->vb_loc, vb->vb_attributes);
  // The pattern is converted before the expression, in the order `let p = e` is written.
  // Attributes of the binding stay on the binding and are not moved to either half.
  auto pat = self.pattern(self, vb->vb_pat);
  return H::Value_binding::mk(pat, self.expression(self, vb->vb_expr),
                              {.loc = o.loc, .attrs = o.attrs});
}

const P::value_description* value_description(const mapper& self, const T::value_description* vd) {
  H::opts o = located(self, vd->val_loc, vd->val_attributes);
  auto name = map_loc(self, vd->val_name);
  // The primitive names in val_prim are copied unchanged; for an ordinary value description that
  // list is simply carried along empty.
  return H::Value_description::mk(name, self.core_type(self, vd->val_desc),
                                  {.loc = o.loc, .attrs = o.attrs, .prim = vd->val_prim});
}

const P::with_constraint* with_constraint(const mapper& self, const with_constraint_item& item) {
  // The path in the first element of the tuple is not used; the constraint is written with the
  // long identifier, whose location is mapped once here for all the forms below.
  auto lid = map_loc(self, std::get<1>(item));
  const T::with_constraint* c = std::get<2>(item);
  switch (c->kind) {
    case T::Twith_type::kind_v:
      return make(P::Pwith_type{.lid = lid,
                                .decl = self.type_declaration(self, as<T::Twith_type>(c)->decl)});
    case T::Twith_module::kind_v:
      return make(
          P::Pwith_module{.lid = lid, .target = map_loc(self, as<T::Twith_module>(c)->lid)});
    case T::Twith_modtype::kind_v:
      return make(P::Pwith_modtype{.lid = lid,
                                   .mty = self.module_type(self, as<T::Twith_modtype>(c)->mty)});
    // The substitution forms mirror the three above with the same operands. They need separate
    // nodes because `:=` removes the component from the signature while `=` keeps it.
    case T::Twith_typesubst::kind_v:
      return make(P::Pwith_typesubst{
          .lid = lid, .decl = self.type_declaration(self, as<T::Twith_typesubst>(c)->decl)});
    case T::Twith_modsubst::kind_v:
      return make(
          P::Pwith_modsubst{.lid = lid, .target = map_loc(self, as<T::Twith_modsubst>(c)->lid)});
    case T::Twith_modtypesubst::kind_v:
      return make(P::Pwith_modtypesubst{
          .lid = lid, .mty = self.module_type(self, as<T::Twith_modtypesubst>(c)->mty)});
  }
  impossible(__LINE__);
}

// The macro list expands to one `.slot = slot` per operation, so each slot needs a function of the
// same name in this namespace. Designated initializers must also follow the order in which mapper
// declares its members. constinit has the table filled at compile time, so other static
// initializers may use it. To change an operation, copy the table and replace that slot. None of
// the defaults here reads data, so null is enough for them.
constinit const mapper default_mapper = {
#define TAVIK_UNTYPEAST_DEFAULT(slot, result, ...) .slot = slot,
    TAVIK_UNTYPEAST_SLOTS(TAVIK_UNTYPEAST_DEFAULT)
#undef TAVIK_UNTYPEAST_DEFAULT
        .data = nullptr,
};

}  // namespace tavik::Untypeast
