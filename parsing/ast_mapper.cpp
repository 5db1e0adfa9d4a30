// The default mapper. Each operation maps the fields of its node from the last to the first (the
// order in which a user's operations see them), then rebuilds the node through its builder.
#include "tavik/parsing/ast_mapper.h"

#include "tavik/parsing/ast_helper.h"
#include "tavik/utils/stack_check.h"

namespace tavik::Ast_mapper {

using namespace Parsetree;
namespace H = Ast_helper;

namespace {

// The elements through f, first to last, into a new list.
template <class T, class F>
arena_list<T> map_list(const arena_list<T>& list, F&& f) {
  // Lists run forwards although the fields of a node run backwards. For `let a = 1 and b = 2 in c`
  // the operations therefore see c first, then the binding of a, then the binding of b.
  return H::arena().map_list(list, std::forward<F>(f));
}

// Stores a freshly built node in the arena, for the cases below that fill in a record directly
// instead of calling a builder. The argument has to be a temporary: for a named variable T would
// be deduced as a reference, and the return type, a pointer to a reference, could not be formed.
template <class T>
const T* make(T&& value) {
  return H::arena().make(std::forward<T>(value));
}

// Calls of the record's operations, for the lambdas below.
#define TAVIK_SUB(op) [&m](const auto& x) { return m.op(m, x); }
// Both macros capture a variable called m, so they work only where the mapper has that name. The
// operation is read from m at the moment of the call, which is how a replaced operation is reached
// at any depth. Use this one for a located name and TAVIK_SUB(location) for a bare location.
#define TAVIK_LOC [&m](const auto& x) { return map_loc(m, x); }

using labelled_args = arena_list<std::pair<const Asttypes::arg_label*, const expression*>>;

// Serves both function application and class application. Only the expression in each pair is
// mapped; the label pointer is carried over, so the old and the new tree share the label.
labelled_args map_args(const mapper& m, const labelled_args& args) {
  return map_list(args, [&m](const auto& a) { return map_snd(TAVIK_SUB(expression), a); });
}

// ---- Node families with a description, a location and attributes ----

const core_type* map_core_type(const mapper& m, const core_type* t) {
  // The mapping recurses once per level of nesting, so the stack is checked before any other work
  // on the level. Helpers such as map_case or map_payload have no check of their own: with the
  // default operations, a recursion through them comes back to one of the functions that do.
  check_stack();
  // Location first, then attributes, then the description: the node families in this section all
  // keep this order. An operation with state of its own thus sees the attributes of a node before
  // its sub-nodes.
  Location::t loc = m.location(m, t->ptyp_loc);
  H::opts o{.loc = loc, .attrs = m.attributes(m, t->ptyp_attributes)};
  const core_type_desc* d = t->ptyp_desc;
  switch (d->kind) {
    // Kinds without sub-nodes are rebuilt as well, because the location or the attributes may have
    // been replaced.
    case Ptyp_any::kind_v: return H::Core_type::any(o);
    case Ptyp_var::kind_v: return H::Core_type::var(as<Ptyp_var>(d)->name, o);
    case Ptyp_arrow::kind_v: {
      auto& x = *as<Ptyp_arrow>(d);
      // Each sub-node but the last to be mapped gets its own statement, because C++ leaves the
      // order in which call arguments are evaluated open. For `int -> string` this fixes the order
      // as string, then int. The rule holds throughout the file: a builder call contains at most
      // one mapping call among its arguments, and that one runs last.
      auto res = m.core_type(m, x.res);
      auto arg = m.core_type(m, x.arg);
      return H::Core_type::arrow(x.label, arg, res, o);
    }
    case Ptyp_tuple::kind_v:
      return H::Core_type::tuple(map_list(as<Ptyp_tuple>(d)->types, TAVIK_SUB(core_type)), o);
    case Ptyp_constr::kind_v: {
      auto& x = *as<Ptyp_constr>(d);
      // The type arguments come before the path: for `(int, string) t` the order is int, string,
      // then the location of t.
      auto args = map_list(x.args, TAVIK_SUB(core_type));
      return H::Core_type::constr(map_loc(m, x.lid), args, o);
    }
    case Ptyp_object::kind_v: {
      auto& x = *as<Ptyp_object>(d);
      // object_field is a fixed routine and not an operation of the record, so a user cannot
      // replace it. It receives m, however, so the types inside the field still go through the
      // user's operations.
      auto fields = map_list(x.fields, [&m](auto f) { return object_field(m, f); });
      return H::Core_type::object_(fields, x.closed, o);
    }
    case Ptyp_class::kind_v: {
      auto& x = *as<Ptyp_class>(d);
      auto args = map_list(x.args, TAVIK_SUB(core_type));
      return H::Core_type::class_(map_loc(m, x.lid), args, o);
    }
    case Ptyp_alias::kind_v: {
      auto& x = *as<Ptyp_alias>(d);
      // The alias name is plain text without a location, so it is copied and no operation sees it.
      return H::Core_type::alias(m.core_type(m, x.type), x.name, o);
    }
    case Ptyp_variant::kind_v: {
      auto& x = *as<Ptyp_variant>(d);
      auto fields = map_list(x.fields, [&m](auto f) { return row_field(m, f); });
      // The closed flag and the label list hold nothing that can be mapped and are copied as they
      // are.
      return H::Core_type::variant(fields, x.closed, x.labels, o);
    }
    case Ptyp_poly::kind_v: {
      auto& x = *as<Ptyp_poly>(d);
      // The body is mapped before the variables it mentions. The variables are located names, so
      // their locations reach the location operation, whereas the default iterator does not visit
      // them.
      auto body = m.core_type(m, x.type);
      return H::Core_type::poly(map_list(x.vars, TAVIK_LOC), body, o);
    }
    case Ptyp_package::kind_v: {
      // A package is a path with a list of constraints, each a located name and a type. The
      // reference binds into the old node, which stays unchanged.
      auto& [lid, constraints] = as<Ptyp_package>(d)->package;
      auto cs = map_list(constraints, [&m](const auto& c) {
        return map_tuple(TAVIK_LOC, TAVIK_SUB(core_type), c);
      });
      return H::Core_type::package(map_loc(m, lid), cs, o);
    }
    case Ptyp_extension::kind_v:
      return H::Core_type::extension(m.extension(m, as<Ptyp_extension>(d)->ext), o);
  }
  // Reached only for a kind that has no case above. The node then comes back as it was, so a new
  // kind needs a case here or its sub-nodes are never mapped.
  return t;
}

// Patterns are entered from expressions, cases, bindings and class structures, and lead back to
// expressions only through attributes and extensions under the default operations.
const pattern* map_pattern(const mapper& m, const pattern* p) {
  check_stack();
  Location::t loc = m.location(m, p->ppat_loc);
  H::opts o{.loc = loc, .attrs = m.attributes(m, p->ppat_attributes)};
  const pattern_desc* d = p->ppat_desc;
  namespace B = H::Pattern;
  switch (d->kind) {
    case Ppat_any::kind_v: return B::any(o);
    case Ppat_var::kind_v: return B::var(map_loc(m, as<Ppat_var>(d)->name), o);
    case Ppat_alias::kind_v: {
      auto& x = *as<Ppat_alias>(d);
      // The bound name goes before the pattern it names: for `(x, y) as p` the order is p, then x,
      // then y.
      auto name = map_loc(m, x.name);
      return B::alias(m.pattern(m, x.pat), name, o);
    }
    // Constants have an operation of their own, so a user can rewrite literals in patterns and
    // expressions with a single replacement.
    case Ppat_constant::kind_v: return B::constant(m.constant(m, as<Ppat_constant>(d)->value), o);
    case Ppat_interval::kind_v: {
      auto& x = *as<Ppat_interval>(d);
      // The upper bound goes first: `'a'..'z'` hands 'z' to the constant operation, then 'a'.
      auto high = m.constant(m, x.high);
      return B::interval(m.constant(m, x.low), high, o);
    }
    case Ppat_tuple::kind_v: return B::tuple(map_list(as<Ppat_tuple>(d)->pats, TAVIK_SUB(pattern)), o);
    case Ppat_construct::kind_v: {
      auto& x = *as<Ppat_construct>(d);
      // When present, the argument is a pair: a list of located names and the pattern. Only the
      // names' locations pass through an operation. A constructor without an argument keeps an
      // empty optional, and the pattern operation is not called.
      auto arg = map_opt(
          [&m](const auto& a) { return map_tuple([&m](auto names) { return map_list(names, TAVIK_LOC); },
                                                 TAVIK_SUB(pattern), a); },
          x.arg);
      return B::construct(map_loc(m, x.lid), arg, o);
    }
    case Ppat_variant::kind_v: {
      auto& x = *as<Ppat_variant>(d);
      // The tag is plain text and is copied. In a variant type, by contrast, the label is located,
      // and row_field maps its location.
      return B::variant(x.tag, map_opt(TAVIK_SUB(pattern), x.arg), o);
    }
    case Ppat_record::kind_v: {
      auto& x = *as<Ppat_record>(d);
      auto fields = map_list(x.fields, [&m](const auto& f) {
        return map_tuple(TAVIK_LOC, TAVIK_SUB(pattern), f);
      });
      return B::record(fields, x.closed, o);
    }
    case Ppat_array::kind_v: return B::array(map_list(as<Ppat_array>(d)->pats, TAVIK_SUB(pattern)), o);
    case Ppat_or::kind_v: {
      auto& x = *as<Ppat_or>(d);
      // Right alternative first: `A | B | C`, which nests as `(A | B) | C`, is seen as C, then B,
      // then A after the enclosing or-patterns.
      auto right = m.pattern(m, x.right);
      return B::or_(m.pattern(m, x.left), right, o);
    }
    case Ppat_constraint::kind_v: {
      auto& x = *as<Ppat_constraint>(d);
      auto type = m.core_type(m, x.type);
      return B::constraint_(m.pattern(m, x.pat), type, o);
    }
    case Ppat_type::kind_v: return B::type_(map_loc(m, as<Ppat_type>(d)->lid), o);
    case Ppat_lazy::kind_v: return B::lazy_(m.pattern(m, as<Ppat_lazy>(d)->pat), o);
    case Ppat_unpack::kind_v: return B::unpack(map_loc(m, as<Ppat_unpack>(d)->name), o);
    case Ppat_exception::kind_v: return B::exception_(m.pattern(m, as<Ppat_exception>(d)->pat), o);
    case Ppat_extension::kind_v: return B::extension(m.extension(m, as<Ppat_extension>(d)->ext), o);
    case Ppat_open::kind_v: {
      auto& x = *as<Ppat_open>(d);
      // The pattern comes before the path that is opened around it, so an operation that tracks
      // opened modules has not yet seen the path when it gets the pattern.
      auto pat = m.pattern(m, x.pat);
      return B::open_(map_loc(m, x.lid), pat, o);
    }
  }
  return p;
}

// The largest of the families and the hub of the recursion: types, patterns, modules and classes
// are all entered from here. A replaced expression operation that still wants the sub-expressions
// mapped has to call the default one with its own m, not with default_mapper, or its replacements
// stop at this level.
const expression* map_expression(const mapper& m, const expression* e) {
  check_stack();
  Location::t loc = m.location(m, e->pexp_loc);
  H::opts o{.loc = loc, .attrs = m.attributes(m, e->pexp_attributes)};
  const expression_desc* d = e->pexp_desc;
  namespace B = H::Expression;
  switch (d->kind) {
    case Pexp_ident::kind_v: return B::ident(map_loc(m, as<Pexp_ident>(d)->lid), o);
    case Pexp_constant::kind_v: return B::constant(m.constant(m, as<Pexp_constant>(d)->value), o);
    case Pexp_let::kind_v: {
      auto& x = *as<Pexp_let>(d);
      // The body precedes the bindings, and map_value_binding takes the expression before the
      // pattern. For `let x = 1 in y` the order is y, 1, x. An operation that keeps a table of
      // scopes therefore cannot count on meeting a binder before its uses.
      auto body = m.expression(m, x.body);
      return B::let_(x.rec, map_list(x.bindings, TAVIK_SUB(value_binding)), body, o);
    }
    // The whole list goes to the cases operation, which calls case_ once per element by default.
    // Function, match and try share this route, so one replacement covers all three.
    case Pexp_function::kind_v: return B::function_(m.cases(m, as<Pexp_function>(d)->cases), o);
    case Pexp_fun::kind_v: {
      auto& x = *as<Pexp_fun>(d);
      // Body, pattern, default value: for `fun ?(x = 1) -> y` the order is y, x, 1. The label is
      // copied, and without a default the expression operation is not called for it.
      auto body = m.expression(m, x.body);
      auto pat = m.pattern(m, x.pat);
      return B::fun_(x.label, map_opt(TAVIK_SUB(expression), x.default_), pat, body, o);
    }
    case Pexp_apply::kind_v: {
      auto& x = *as<Pexp_apply>(d);
      // Arguments run left to right but ahead of the function: `f a b` is seen as a, b, f.
      auto args = map_args(m, x.args);
      return B::apply(m.expression(m, x.fn), args, o);
    }
    case Pexp_match::kind_v: {
      auto& x = *as<Pexp_match>(d);
      // The cases are finished before the matched expression is looked at, and try below does the
      // same with its handlers.
      auto cases = m.cases(m, x.cases);
      return B::match_(m.expression(m, x.exp), cases, o);
    }
    case Pexp_try::kind_v: {
      auto& x = *as<Pexp_try>(d);
      auto cases = m.cases(m, x.cases);
      return B::try_(m.expression(m, x.exp), cases, o);
    }
    case Pexp_tuple::kind_v:
      return B::tuple(map_list(as<Pexp_tuple>(d)->exps, TAVIK_SUB(expression)), o);
    case Pexp_construct::kind_v: {
      auto& x = *as<Pexp_construct>(d);
      auto arg = map_opt(TAVIK_SUB(expression), x.arg);
      return B::construct(map_loc(m, x.lid), arg, o);
    }
    case Pexp_variant::kind_v: {
      auto& x = *as<Pexp_variant>(d);
      return B::variant(x.tag, map_opt(TAVIK_SUB(expression), x.arg), o);
    }
    case Pexp_record::kind_v: {
      auto& x = *as<Pexp_record>(d);
      // The optional base record comes first, so `{ r with x = 1; y = 2 }` is seen as r, then
      // field x, then field y.
      auto base = map_opt(TAVIK_SUB(expression), x.base);
      auto fields = map_list(x.fields, [&m](const auto& f) {
        return map_tuple(TAVIK_LOC, TAVIK_SUB(expression), f);
      });
      return B::record(fields, base, o);
    }
    case Pexp_field::kind_v: {
      auto& x = *as<Pexp_field>(d);
      auto field = map_loc(m, x.field);
      return B::field(m.expression(m, x.exp), field, o);
    }
    case Pexp_setfield::kind_v: {
      auto& x = *as<Pexp_setfield>(d);
      // For `a.x <- v` the order is v, the location of x, then a, while the builder takes record,
      // field and value.
      auto value = m.expression(m, x.value);
      auto field = map_loc(m, x.field);
      return B::setfield(m.expression(m, x.record), field, value, o);
    }
    case Pexp_array::kind_v:
      return B::array(map_list(as<Pexp_array>(d)->exps, TAVIK_SUB(expression)), o);
    case Pexp_ifthenelse::kind_v: {
      auto& x = *as<Pexp_ifthenelse>(d);
      // Else, then, condition. A missing else branch stays missing and is not turned into a unit
      // expression.
      auto else_exp = map_opt(TAVIK_SUB(expression), x.else_exp);
      auto then_exp = m.expression(m, x.then_exp);
      return B::ifthenelse(m.expression(m, x.cond), then_exp, else_exp, o);
    }
    case Pexp_sequence::kind_v: {
      auto& x = *as<Pexp_sequence>(d);
      auto second = m.expression(m, x.second);
      return B::sequence(m.expression(m, x.first), second, o);
    }
    case Pexp_while::kind_v: {
      auto& x = *as<Pexp_while>(d);
      auto body = m.expression(m, x.body);
      return B::while_(m.expression(m, x.cond), body, o);
    }
    case Pexp_for::kind_v: {
      auto& x = *as<Pexp_for>(d);
      // For `for i = 1 to 9 do e done` the order is e, 9, 1, i: the loop variable is seen last.
      // The direction is a flag and is copied.
      auto body = m.expression(m, x.body);
      auto stop = m.expression(m, x.stop);
      auto start = m.expression(m, x.start);
      return B::for_(m.pattern(m, x.pat), start, stop, x.direction, body, o);
    }
    case Pexp_constraint::kind_v: {
      auto& x = *as<Pexp_constraint>(d);
      auto type = m.core_type(m, x.type);
      return B::constraint_(m.expression(m, x.exp), type, o);
    }
    case Pexp_coerce::kind_v: {
      auto& x = *as<Pexp_coerce>(d);
      // `(e : a :> b)` is seen as b, a, e. In the short form `(e :> b)` the source type is absent,
      // and the core_type operation is called once only.
      auto to = m.core_type(m, x.to);
      auto from = map_opt(TAVIK_SUB(core_type), x.from);
      return B::coerce(m.expression(m, x.exp), from, to, o);
    }
    case Pexp_send::kind_v: {
      auto& x = *as<Pexp_send>(d);
      // The method name of a `#` call is a located name, and its location is mapped here. The
      // default iterator skips it, so a location operation can see more places in this mapper than
      // in that walk.
      auto method = map_loc(m, x.method);
      return B::send(m.expression(m, x.exp), method, o);
    }
    case Pexp_new::kind_v: return B::new_(map_loc(m, as<Pexp_new>(d)->lid), o);
    case Pexp_setinstvar::kind_v: {
      auto& x = *as<Pexp_setinstvar>(d);
      auto value = m.expression(m, x.value);
      return B::setinstvar(map_loc(m, x.name), value, o);
    }
    case Pexp_override::kind_v: {
      // Each field is a located name with its new value, in written order. Unlike a record
      // expression there is no base to map.
      auto fields = map_list(as<Pexp_override>(d)->fields, [&m](const auto& f) {
        return map_tuple(TAVIK_LOC, TAVIK_SUB(expression), f);
      });
      return B::override(fields, o);
    }
    case Pexp_letmodule::kind_v: {
      auto& x = *as<Pexp_letmodule>(d);
      // Body, module, name: for `let module X = M in e` the order is e, M, X, so e is seen before
      // the module it refers to.
      auto body = m.expression(m, x.body);
      auto mod = m.module_expr(m, x.mod);
      return B::letmodule(map_loc(m, x.name), mod, body, o);
    }
    case Pexp_letexception::kind_v: {
      auto& x = *as<Pexp_letexception>(d);
      auto body = m.expression(m, x.body);
      return B::letexception(m.extension_constructor(m, x.constructor), body, o);
    }
    case Pexp_assert::kind_v: return B::assert_(m.expression(m, as<Pexp_assert>(d)->exp), o);
    case Pexp_lazy::kind_v: return B::lazy_(m.expression(m, as<Pexp_lazy>(d)->exp), o);
    case Pexp_poly::kind_v: {
      auto& x = *as<Pexp_poly>(d);
      // The type is optional. When it is present it is mapped before the expression, as in a plain
      // constraint.
      auto type = map_opt(TAVIK_SUB(core_type), x.type);
      return B::poly(m.expression(m, x.exp), type, o);
    }
    case Pexp_object::kind_v: return B::object_(m.class_structure(m, as<Pexp_object>(d)->body), o);
    case Pexp_newtype::kind_v: {
      auto& x = *as<Pexp_newtype>(d);
      // The name of the locally abstract type has a location, which is mapped after the body. The
      // default iterator does not visit it.
      auto body = m.expression(m, x.body);
      return B::newtype(map_loc(m, x.name), body, o);
    }
    case Pexp_pack::kind_v: return B::pack(m.module_expr(m, as<Pexp_pack>(d)->mod), o);
    case Pexp_open::kind_v: {
      auto& x = *as<Pexp_open>(d);
      auto body = m.expression(m, x.body);
      // An open in an expression holds a whole module expression and goes through
      // open_declaration. Class types and class expressions open a path only and use
      // open_description.
      return B::open_(m.open_declaration(m, x.decl), body, o);
    }
    case Pexp_letop::kind_v: {
      // The operator form keeps its parts in a separate record behind a pointer. For `let* a = x
      // and* b = y in z` the order is z, the `and*` binding, then the `let*` binding.
      auto& x = *as<Pexp_letop>(d)->op;
      auto body = m.expression(m, x.body);
      auto ands = map_list(x.ands, TAVIK_SUB(binding_op));
      return B::letop(m.binding_op(m, x.let_), ands, body, o);
    }
    case Pexp_extension::kind_v:
      return B::extension(m.extension(m, as<Pexp_extension>(d)->ext), o);
    // There is nothing below this kind, but its location and attributes are still renewed.
    case Pexp_unreachable::kind_v: return B::unreachable(o);
  }
  return e;
}

const module_type* map_module_type(const mapper& m, const module_type* t) {
  check_stack();
  Location::t loc = m.location(m, t->pmty_loc);
  H::opts o{.loc = loc, .attrs = m.attributes(m, t->pmty_attributes)};
  const module_type_desc* d = t->pmty_desc;
  namespace B = H::Module_type;
  switch (d->kind) {
    case Pmty_ident::kind_v: return B::ident(map_loc(m, as<Pmty_ident>(d)->lid), o);
    case Pmty_signature::kind_v: return B::signature(m.signature(m, as<Pmty_signature>(d)->items), o);
    case Pmty_functor::kind_v: {
      auto& x = *as<Pmty_functor>(d);
      // For `functor (X : S) -> T` the order is T, S, X. The parameter goes through a fixed
      // routine, because a `()` parameter has nothing to map.
      auto result = m.module_type(m, x.result);
      return B::functor_(map_functor_param(m, x.param), result, o);
    }
    case Pmty_with::kind_v: {
      auto& x = *as<Pmty_with>(d);
      // All constraints are mapped, in written order, before the module type they apply to.
      auto constraints = map_list(x.constraints, TAVIK_SUB(with_constraint));
      return B::with_(m.module_type(m, x.mty), constraints, o);
    }
    // Here the walk crosses from module types to module expressions; a functor parameter or a
    // constraint in map_module_expr leads back.
    case Pmty_typeof::kind_v: return B::typeof_(m.module_expr(m, as<Pmty_typeof>(d)->mod), o);
    case Pmty_extension::kind_v:
      return B::extension(m.extension(m, as<Pmty_extension>(d)->ext), o);
    case Pmty_alias::kind_v: return B::alias(map_loc(m, as<Pmty_alias>(d)->lid), o);
  }
  return t;
}

const module_expr* map_module_expr(const mapper& m, const module_expr* e) {
  check_stack();
  Location::t loc = m.location(m, e->pmod_loc);
  H::opts o{.loc = loc, .attrs = m.attributes(m, e->pmod_attributes)};
  const module_expr_desc* d = e->pmod_desc;
  namespace B = H::Module_expr;
  switch (d->kind) {
    case Pmod_ident::kind_v: return B::ident(map_loc(m, as<Pmod_ident>(d)->lid), o);
    case Pmod_structure::kind_v: return B::structure(m.structure(m, as<Pmod_structure>(d)->items), o);
    case Pmod_functor::kind_v: {
      auto& x = *as<Pmod_functor>(d);
      auto body = m.module_expr(m, x.body);
      return B::functor_(map_functor_param(m, x.param), body, o);
    }
    case Pmod_apply::kind_v: {
      auto& x = *as<Pmod_apply>(d);
      // For `F(X)` the order is X, then F, the same as for arguments and function in an
      // expression.
      auto argument = m.module_expr(m, x.argument);
      return B::apply(m.module_expr(m, x.functor), argument, o);
    }
    case Pmod_constraint::kind_v: {
      auto& x = *as<Pmod_constraint>(d);
      auto mty = m.module_type(m, x.mty);
      return B::constraint_(m.module_expr(m, x.mod), mty, o);
    }
    // Together with the pack case of map_expression this makes expressions and modules mutually
    // recursive, which is why both functions check the stack.
    case Pmod_unpack::kind_v: return B::unpack(m.expression(m, as<Pmod_unpack>(d)->exp), o);
    case Pmod_extension::kind_v:
      return B::extension(m.extension(m, as<Pmod_extension>(d)->ext), o);
  }
  return e;
}

const class_type* map_class_type(const mapper& m, const class_type* t) {
  check_stack();
  Location::t loc = m.location(m, t->pcty_loc);
  H::opts o{.loc = loc, .attrs = m.attributes(m, t->pcty_attributes)};
  const class_type_desc* d = t->pcty_desc;
  namespace B = H::Class_type;
  switch (d->kind) {
    case Pcty_constr::kind_v: {
      auto& x = *as<Pcty_constr>(d);
      auto args = map_list(x.args, TAVIK_SUB(core_type));
      return B::constr(map_loc(m, x.lid), args, o);
    }
    case Pcty_signature::kind_v:
      return B::signature(m.class_signature(m, as<Pcty_signature>(d)->body), o);
    case Pcty_arrow::kind_v: {
      auto& x = *as<Pcty_arrow>(d);
      // The class type to the right of the arrow goes first and the argument type second, as in
      // map_core_type; the label is copied.
      auto res = m.class_type(m, x.res);
      return B::arrow(x.label, m.core_type(m, x.arg), res, o);
    }
    case Pcty_extension::kind_v:
      return B::extension(m.extension(m, as<Pcty_extension>(d)->ext), o);
    case Pcty_open::kind_v: {
      auto& x = *as<Pcty_open>(d);
      auto body = m.class_type(m, x.body);
      return B::open_(m.open_description(m, x.decl), body, o);
    }
  }
  return t;
}

const class_type_field* map_class_type_field(const mapper& m, const class_type_field* f) {
  check_stack();
  Location::t loc = m.location(m, f->pctf_loc);
  H::opts o{.loc = loc, .attrs = m.attributes(m, f->pctf_attributes)};
  const class_type_field_desc* d = f->pctf_desc;
  namespace B = H::Class_type_field;
  switch (d->kind) {
    case Pctf_inherit::kind_v: return B::inherit_(m.class_type(m, as<Pctf_inherit>(d)->type), o);
    case Pctf_val::kind_v: {
      // The names bind to the parts of the tuple by position, so their order has to match the
      // tuple's declaration. The two flags are copied; the type is mapped before the label, whose
      // location the default iterator skips.
      auto& [label, mut, virt, type] = as<Pctf_val>(d)->value;
      auto t = m.core_type(m, type);
      return B::val_(map_loc(m, label), mut, virt, t, o);
    }
    case Pctf_method::kind_v: {
      auto& [label, priv, virt, type] = as<Pctf_method>(d)->value;
      auto t = m.core_type(m, type);
      return B::method_(map_loc(m, label), priv, virt, t, o);
    }
    case Pctf_constraint::kind_v: {
      auto& [t1, t2] = as<Pctf_constraint>(d)->value;
      // For `constraint 'a = int` the order is int, then 'a.
      auto second = m.core_type(m, t2);
      return B::constraint_(m.core_type(m, t1), second, o);
    }
    // The field's own attributes were mapped above and are dropped.
    case Pctf_attribute::kind_v:
      return B::attribute(m.attribute(m, as<Pctf_attribute>(d)->attr), {.loc = loc});
    case Pctf_extension::kind_v:
      return B::extension(m.extension(m, as<Pctf_extension>(d)->ext), o);
  }
  return f;
}

const class_expr* map_class_expr(const mapper& m, const class_expr* e) {
  check_stack();
  Location::t loc = m.location(m, e->pcl_loc);
  H::opts o{.loc = loc, .attrs = m.attributes(m, e->pcl_attributes)};
  const class_expr_desc* d = e->pcl_desc;
  namespace B = H::Class_expr;
  switch (d->kind) {
    case Pcl_constr::kind_v: {
      auto& x = *as<Pcl_constr>(d);
      auto args = map_list(x.args, TAVIK_SUB(core_type));
      return B::constr(map_loc(m, x.lid), args, o);
    }
    case Pcl_structure::kind_v:
      return B::structure(m.class_structure(m, as<Pcl_structure>(d)->body), o);
    case Pcl_fun::kind_v: {
      auto& x = *as<Pcl_fun>(d);
      // The same order as for `fun` in map_expression: body, pattern, default value. Only the body
      // differs, being a class expression.
      auto body = m.class_expr(m, x.body);
      auto pat = m.pattern(m, x.pat);
      return B::fun_(x.label, map_opt(TAVIK_SUB(expression), x.default_), pat, body, o);
    }
    case Pcl_apply::kind_v: {
      auto& x = *as<Pcl_apply>(d);
      auto args = map_args(m, x.args);
      return B::apply(m.class_expr(m, x.fn), args, o);
    }
    case Pcl_let::kind_v: {
      auto& x = *as<Pcl_let>(d);
      // The class body comes before the bindings around it. Those use the same value_binding
      // operation as bindings in expressions and structures.
      auto body = m.class_expr(m, x.body);
      return B::let_(x.rec, map_list(x.bindings, TAVIK_SUB(value_binding)), body, o);
    }
    case Pcl_constraint::kind_v: {
      auto& x = *as<Pcl_constraint>(d);
      auto type = m.class_type(m, x.type);
      return B::constraint_(m.class_expr(m, x.cl), type, o);
    }
    case Pcl_extension::kind_v:
      return B::extension(m.extension(m, as<Pcl_extension>(d)->ext), o);
    case Pcl_open::kind_v: {
      auto& x = *as<Pcl_open>(d);
      auto body = m.class_expr(m, x.body);
      return B::open_(m.open_description(m, x.decl), body, o);
    }
  }
  return e;
}

const class_field* map_class_field(const mapper& m, const class_field* f) {
  check_stack();
  Location::t loc = m.location(m, f->pcf_loc);
  H::opts o{.loc = loc, .attrs = m.attributes(m, f->pcf_attributes)};
  const class_field_desc* d = f->pcf_desc;
  namespace B = H::Class_field;
  switch (d->kind) {
    case Pcf_inherit::kind_v: {
      auto& x = *as<Pcf_inherit>(d);
      // An `inherit ... as x` name has its location mapped here, ahead of the class expression.
      // The default iterator does not visit it.
      auto alias = map_opt(TAVIK_LOC, x.alias);
      return B::inherit_(x.override, m.class_expr(m, x.cl), alias, o);
    }
    case Pcf_val::kind_v: {
      auto& [label, mut, kind] = as<Pcf_val>(d)->value;
      // The kind is either a type, for a virtual field, or an expression, for a concrete one.
      // map_kind sorts that out for values and methods alike, before the label is mapped.
      auto k = map_kind(m, kind);
      return B::val_(map_loc(m, label), mut, k, o);
    }
    case Pcf_method::kind_v: {
      auto& [label, priv, kind] = as<Pcf_method>(d)->value;
      auto k = map_kind(m, kind);
      return B::method_(map_loc(m, label), priv, k, o);
    }
    case Pcf_constraint::kind_v: {
      auto& [t1, t2] = as<Pcf_constraint>(d)->value;
      auto second = m.core_type(m, t2);
      return B::constraint_(m.core_type(m, t1), second, o);
    }
    case Pcf_initializer::kind_v:
      return B::initializer_(m.expression(m, as<Pcf_initializer>(d)->exp), o);
    // The field's own attributes were mapped above and are dropped.
    case Pcf_attribute::kind_v:
      return B::attribute(m.attribute(m, as<Pcf_attribute>(d)->attr), {.loc = loc});
    case Pcf_extension::kind_v:
      return B::extension(m.extension(m, as<Pcf_extension>(d)->ext), o);
  }
  return f;
}

// ---- Items ----

const signature_item* map_signature_item(const mapper& m, const signature_item* i) {
  check_stack();
  Location::t loc = m.location(m, i->psig_loc);
  // Items have no attributes of their own, so the usual options carry the location alone. The
  // extension case below keeps attributes in its description and builds fuller options from them.
  H::loc_only o{.loc = loc};
  const signature_item_desc* d = i->psig_desc;
  namespace B = H::Signature_item;
  switch (d->kind) {
    case Psig_value::kind_v: return B::value(m.value_description(m, as<Psig_value>(d)->decl), o);
    case Psig_type::kind_v: {
      auto& x = *as<Psig_type>(d);
      return B::type_(x.rec, map_list(x.decls, TAVIK_SUB(type_declaration)), o);
    }
    // Substitutions use the same type_declaration operation as ordinary declarations. A user who
    // has to tell `:=` from `=` must replace signature_item, where the kind is still visible.
    case Psig_typesubst::kind_v:
      return B::type_subst(map_list(as<Psig_typesubst>(d)->decls, TAVIK_SUB(type_declaration)), o);
    case Psig_typext::kind_v:
      return B::type_extension(m.type_extension(m, as<Psig_typext>(d)->decl), o);
    case Psig_exception::kind_v:
      return B::exception_(m.type_exception(m, as<Psig_exception>(d)->decl), o);
    case Psig_module::kind_v:
      return B::module_(m.module_declaration(m, as<Psig_module>(d)->decl), o);
    case Psig_modsubst::kind_v:
      return B::mod_subst(m.module_substitution(m, as<Psig_modsubst>(d)->decl), o);
    case Psig_recmodule::kind_v:
      return B::rec_module(map_list(as<Psig_recmodule>(d)->decls, TAVIK_SUB(module_declaration)), o);
    case Psig_modtype::kind_v:
      return B::modtype(m.module_type_declaration(m, as<Psig_modtype>(d)->decl), o);
    // This also shares its operation with the case above, so module_type_declaration cannot tell
    // which of the two it is called for.
    case Psig_modtypesubst::kind_v:
      return B::modtype_subst(m.module_type_declaration(m, as<Psig_modtypesubst>(d)->decl), o);
    case Psig_open::kind_v: return B::open_(m.open_description(m, as<Psig_open>(d)->decl), o);
    case Psig_include::kind_v:
      return B::include_(m.include_description(m, as<Psig_include>(d)->decl), o);
    case Psig_class::kind_v:
      return B::class_(map_list(as<Psig_class>(d)->decls, TAVIK_SUB(class_description)), o);
    case Psig_class_type::kind_v:
      return B::class_type(
          map_list(as<Psig_class_type>(d)->decls, TAVIK_SUB(class_type_declaration)), o);
    case Psig_attribute::kind_v: return B::attribute(m.attribute(m, as<Psig_attribute>(d)->attr), o);
    case Psig_extension::kind_v: {
      auto& x = *as<Psig_extension>(d);
      // The attributes come before the extension itself, in keeping with the order of the families
      // above, even though they sit in the description here.
      auto attrs = m.attributes(m, x.attrs);
      return B::extension(m.extension(m, x.ext), {.loc = loc, .attrs = attrs});
    }
  }
  return i;
}

// The counterpart for structures. Where a signature item holds a description, the structure item
// often holds a declaration with a body: module_binding, open_declaration, include_declaration and
// class_declaration replace the signature's operations, while types, exceptions and module types
// use the same ones.
const structure_item* map_structure_item(const mapper& m, const structure_item* i) {
  check_stack();
  Location::t loc = m.location(m, i->pstr_loc);
  H::loc_only o{.loc = loc};
  const structure_item_desc* d = i->pstr_desc;
  namespace B = H::Structure_item;
  switch (d->kind) {
    case Pstr_eval::kind_v: {
      auto& x = *as<Pstr_eval>(d);
      // A bare expression item has attributes separate from those of the expression. They are
      // mapped first and passed on beside the location, so the two sets are not merged.
      auto attrs = m.attributes(m, x.attrs);
      return B::eval(m.expression(m, x.exp), {.loc = loc, .attrs = attrs});
    }
    case Pstr_value::kind_v: {
      auto& x = *as<Pstr_value>(d);
      return B::value(x.rec, map_list(x.bindings, TAVIK_SUB(value_binding)), o);
    }
    case Pstr_primitive::kind_v:
      // An external uses the same operation as a `val` in a signature; map_value_description
      // carries the primitive texts over.
      return B::primitive(m.value_description(m, as<Pstr_primitive>(d)->decl), o);
    case Pstr_type::kind_v: {
      auto& x = *as<Pstr_type>(d);
      return B::type_(x.rec, map_list(x.decls, TAVIK_SUB(type_declaration)), o);
    }
    case Pstr_typext::kind_v:
      return B::type_extension(m.type_extension(m, as<Pstr_typext>(d)->decl), o);
    case Pstr_exception::kind_v:
      return B::exception_(m.type_exception(m, as<Pstr_exception>(d)->decl), o);
    case Pstr_module::kind_v: return B::module_(m.module_binding(m, as<Pstr_module>(d)->binding), o);
    case Pstr_recmodule::kind_v:
      return B::rec_module(map_list(as<Pstr_recmodule>(d)->bindings, TAVIK_SUB(module_binding)), o);
    case Pstr_modtype::kind_v:
      return B::modtype(m.module_type_declaration(m, as<Pstr_modtype>(d)->decl), o);
    case Pstr_open::kind_v: return B::open_(m.open_declaration(m, as<Pstr_open>(d)->decl), o);
    case Pstr_class::kind_v:
      return B::class_(map_list(as<Pstr_class>(d)->decls, TAVIK_SUB(class_declaration)), o);
    case Pstr_class_type::kind_v:
      return B::class_type(
          map_list(as<Pstr_class_type>(d)->decls, TAVIK_SUB(class_type_declaration)), o);
    case Pstr_include::kind_v:
      return B::include_(m.include_declaration(m, as<Pstr_include>(d)->decl), o);
    case Pstr_attribute::kind_v: return B::attribute(m.attribute(m, as<Pstr_attribute>(d)->attr), o);
    case Pstr_extension::kind_v: {
      auto& x = *as<Pstr_extension>(d);
      auto attrs = m.attributes(m, x.attrs);
      return B::extension(m.extension(m, x.ext), {.loc = loc, .attrs = attrs});
    }
  }
  return i;
}

// ---- Declarations and small records ----

const attribute* map_attribute(const mapper& m, const attribute* a) {
  // An attribute has no attributes of its own, so the location is its only option. After it comes
  // the payload, then the name: `[@a 1]` is seen as 1, then a.
  Location::t loc = m.location(m, a->attr_loc);
  auto payload = m.payload(m, a->attr_payload);
  return H::Attribute::mk(map_loc(m, a->attr_name), payload, {.loc = loc});
}

const binding_op* map_binding_op(const mapper& m, const binding_op* b) {
  // The order here is forwards: operator name, pattern, expression, location. For `let* a = x` the
  // pattern a is seen before x, the opposite of map_value_binding.
  auto op = map_loc(m, b->pbop_op);
  auto pat = m.pattern(m, b->pbop_pat);
  auto exp = m.expression(m, b->pbop_exp);
  return H::Expression::binding_op(op, pat, exp, m.location(m, b->pbop_loc));
}

const case_* map_case(const mapper& m, const case_* c) {
  // For `p when g -> e` the order is e, g, p. A case has neither location nor attributes, so
  // nothing is passed beyond the three parts.
  auto rhs = m.expression(m, c->pc_rhs);
  auto guard = map_opt(TAVIK_SUB(expression), c->pc_guard);
  return H::Expression::case_(m.pattern(m, c->pc_lhs), guard, rhs);
}

const constant* map_constant(const mapper& m, const constant* c) {
  // dyn_as gives null for a constant that is not a string. The old node is then returned and
  // shared by both trees, which works because nodes are const.
  auto* s = dyn_as<PConst_string>(c);
  if (!s) return c;  // integers, characters and floats carry no location
  Location::t loc = m.location(m, s->loc);
  // A new constant is made even if the location did not change; text and delimiter are copied.
  return H::Constant::string(s->text, {.quotation_delimiter = s->delimiter, .loc = loc});
}

const constructor_declaration* map_constructor_declaration(const mapper& m,
                                                           const constructor_declaration* c) {
  // The name goes first and the rest backwards: result, arguments, variables, attributes,
  // location. For `C : int -> t` that is C, t, int.
  auto name = map_loc(m, c->pcd_name);
  auto res = map_opt(TAVIK_SUB(core_type), c->pcd_res);
  auto args = map_constructor_arguments(m, c->pcd_args);
  auto vars = map_list(c->pcd_vars, TAVIK_LOC);
  auto attrs = m.attributes(m, c->pcd_attributes);
  Location::t loc = m.location(m, c->pcd_loc);
  return H::Type_declaration::constructor(
      name, {.loc = loc, .attrs = attrs, .vars = vars, .args = args, .res = res});
}

const extension_constructor* map_extension_constructor(const mapper& m,
                                                       const extension_constructor* e) {
  // Unlike map_constructor_declaration, this starts with location and attributes and ends with the
  // name. An operation that relies on the order must treat the two kinds of constructor
  // separately.
  Location::t loc = m.location(m, e->pext_loc);
  auto attrs = m.attributes(m, e->pext_attributes);
  auto kind = map_extension_constructor_kind(m, e->pext_kind);
  return H::Type_extension::constructor(map_loc(m, e->pext_name), kind,
                                        {.loc = loc, .attrs = attrs});
}

const label_declaration* map_label_declaration(const mapper& m, const label_declaration* l) {
  // Type, name, attributes, location; for `x : int` that is int, then x. Record types and inline
  // records of constructors both end up here.
  auto type = m.core_type(m, l->pld_type);
  auto name = map_loc(m, l->pld_name);
  auto attrs = m.attributes(m, l->pld_attributes);
  Location::t loc = m.location(m, l->pld_loc);
  return H::Type_declaration::field(name, type,
                                    {.loc = loc, .attrs = attrs, .mut = l->pld_mutable});
}

const payload* map_payload(const mapper& m, const payload* p) {
  // A payload is only a tagged value without location or attributes, so each case stores a new
  // record with make.
  switch (p->kind) {
    case Payload_structure::kind_v:
      return make(Payload_structure{.items = m.structure(m, as<Payload_structure>(p)->items)});
    case Payload_signature::kind_v:
      return make(Payload_signature{.items = m.signature(m, as<Payload_signature>(p)->items)});
    case Payload_type::kind_v:
      return make(Payload_type{.type = m.core_type(m, as<Payload_type>(p)->type)});
    case Payload_pattern::kind_v: {
      auto& x = *as<Payload_pattern>(p);
      // The guard comes before the pattern, as in map_case, and is optional.
      auto guard = map_opt(TAVIK_SUB(expression), x.guard);
      return make(Payload_pattern{.pat = m.pattern(m, x.pat), .guard = guard});
    }
  }
  return p;
}

// Each parameter pairs a type with further information that is copied untouched. Types, type
// extensions and class declarations share this helper.
type_parameters map_params(const mapper& m, const type_parameters& params) {
  return map_list(params, [&m](const auto& p) { return map_fst(TAVIK_SUB(core_type), p); });
}

const type_declaration* map_type_declaration(const mapper& m, const type_declaration* t) {
  Location::t loc = m.location(m, t->ptype_loc);
  auto attrs = m.attributes(m, t->ptype_attributes);
  // After location and attributes come name, right-hand type, kind, constraints and parameters.
  // For `type 'a t = 'a list` the order is t, the use of 'a in `'a list`, then the parameter 'a.
  auto name = map_loc(m, t->ptype_name);
  auto manifest = map_opt(TAVIK_SUB(core_type), t->ptype_manifest);
  auto kind = m.type_kind(m, t->ptype_kind);
  auto cstrs = map_list(t->ptype_cstrs, [&m](const auto& c) {
    // The third part of a constraint is a bare location and not a located name, so it goes
    // straight to the location operation.
    return map_tuple3(TAVIK_SUB(core_type), TAVIK_SUB(core_type), TAVIK_SUB(location), c);
  });
  auto params = map_params(m, t->ptype_params);
  return H::Type_declaration::mk(name, {.loc = loc,
                                        .attrs = attrs,
                                        .params = params,
                                        .cstrs = cstrs,
                                        .kind = kind,
                                        .priv = t->ptype_private,
                                        .manifest = manifest});
}

const type_kind* map_type_kind(const mapper& m, const type_kind* k) {
  switch (k->kind) {
    case Ptype_abstract::kind_v:
    // These two kinds have no sub-nodes, location or attributes, so the old node can be shared by
    // the new tree.
    case Ptype_open::kind_v: return k;
    case Ptype_variant::kind_v:
      return make(Ptype_variant{.constructors = map_list(as<Ptype_variant>(k)->constructors,
                                                         TAVIK_SUB(constructor_declaration))});
    case Ptype_record::kind_v:
      return make(Ptype_record{
          .labels = map_list(as<Ptype_record>(k)->labels, TAVIK_SUB(label_declaration))});
  }
  return k;
}

const type_extension* map_type_extension(const mapper& m, const type_extension* t) {
  Location::t loc = m.location(m, t->ptyext_loc);
  auto attrs = m.attributes(m, t->ptyext_attributes);
  // Constructors precede the extended path and the parameters. The private flag is copied.
  auto constructors = map_list(t->ptyext_constructors, TAVIK_SUB(extension_constructor));
  auto path = map_loc(m, t->ptyext_path);
  auto params = map_params(m, t->ptyext_params);
  return H::Type_extension::mk(
      path, constructors,
      {.loc = loc, .attrs = attrs, .params = params, .priv = t->ptyext_private});
}

const type_exception* map_type_exception(const mapper& m, const type_exception* t) {
  Location::t loc = m.location(m, t->ptyexn_loc);
  auto attrs = m.attributes(m, t->ptyexn_attributes);
  // An exception wraps a single extension constructor, which has its own location and attributes
  // besides those mapped above.
  auto constructor = m.extension_constructor(m, t->ptyext_constructor);
  return H::Type_extension::mk_exception(constructor, {.loc = loc, .attrs = attrs});
}

const value_binding* map_value_binding(const mapper& m, const value_binding* v) {
  // Expression, pattern, attributes, location, in contrast to the node families, which start with
  // the location.
  auto expr = m.expression(m, v->pvb_expr);
  auto pat = m.pattern(m, v->pvb_pat);
  auto attrs = m.attributes(m, v->pvb_attributes);
  Location::t loc = m.location(m, v->pvb_loc);
  return H::Value_binding::mk(pat, expr, {.loc = loc, .attrs = attrs});
}

const value_description* map_value_description(const mapper& m, const value_description* v) {
  auto type = m.core_type(m, v->pval_type);
  auto name = map_loc(m, v->pval_name);
  auto attrs = m.attributes(m, v->pval_attributes);
  Location::t loc = m.location(m, v->pval_loc);
  return H::Value_description::mk(name, type,
                                  {.loc = loc, .attrs = attrs, .prim = v->pval_prim});
}

const with_constraint* map_with_constraint(const mapper& m, const with_constraint* c) {
  // The six forms differ in what follows the path: a type declaration, another path or a module
  // type. Each case rebuilds the same form, so `=` and `:=` constraints are not mixed up, and the
  // path on the left is mapped last.
  switch (c->kind) {
    case Pwith_type::kind_v: {
      auto& x = *as<Pwith_type>(c);
      auto decl = m.type_declaration(m, x.decl);
      return make(Pwith_type{.lid = map_loc(m, x.lid), .decl = decl});
    }
    case Pwith_module::kind_v: {
      auto& x = *as<Pwith_module>(c);
      // Both sides are paths, so only locations change here, the right-hand one first.
      auto target = map_loc(m, x.target);
      return make(Pwith_module{.lid = map_loc(m, x.lid), .target = target});
    }
    case Pwith_modtype::kind_v: {
      auto& x = *as<Pwith_modtype>(c);
      auto mty = m.module_type(m, x.mty);
      return make(Pwith_modtype{.lid = map_loc(m, x.lid), .mty = mty});
    }
    case Pwith_modtypesubst::kind_v: {
      auto& x = *as<Pwith_modtypesubst>(c);
      auto mty = m.module_type(m, x.mty);
      return make(Pwith_modtypesubst{.lid = map_loc(m, x.lid), .mty = mty});
    }
    case Pwith_typesubst::kind_v: {
      auto& x = *as<Pwith_typesubst>(c);
      auto decl = m.type_declaration(m, x.decl);
      return make(Pwith_typesubst{.lid = map_loc(m, x.lid), .decl = decl});
    }
    case Pwith_modsubst::kind_v: {
      auto& x = *as<Pwith_modsubst>(c);
      auto target = map_loc(m, x.target);
      return make(Pwith_modsubst{.lid = map_loc(m, x.lid), .target = target});
    }
  }
  return c;
}

// Module declarations and bindings, include and open infos: the part, then the rest.
const module_binding* map_module_binding(const mapper& m, const module_binding* b) {
  auto expr = m.module_expr(m, b->pmb_expr);
  auto name = map_loc(m, b->pmb_name);
  auto attrs = m.attributes(m, b->pmb_attributes);
  Location::t loc = m.location(m, b->pmb_loc);
  return H::Module_binding::mk(name, expr, {.loc = loc, .attrs = attrs});
}

const module_declaration* map_module_declaration(const mapper& m, const module_declaration* d) {
  auto type = m.module_type(m, d->pmd_type);
  auto name = map_loc(m, d->pmd_name);
  auto attrs = m.attributes(m, d->pmd_attributes);
  Location::t loc = m.location(m, d->pmd_loc);
  return H::Module_declaration::mk(name, type, {.loc = loc, .attrs = attrs});
}

const module_substitution* map_module_substitution(const mapper& m, const module_substitution* s) {
  // The right-hand side is a path and not a module expression, so the module_expr operation is not
  // called.
  auto manifest = map_loc(m, s->pms_manifest);
  auto name = map_loc(m, s->pms_name);
  auto attrs = m.attributes(m, s->pms_attributes);
  Location::t loc = m.location(m, s->pms_loc);
  return H::Module_substitution::mk(name, manifest, {.loc = loc, .attrs = attrs});
}

const module_type_declaration* map_module_type_declaration(const mapper& m,
                                                           const module_type_declaration* d) {
  // The name comes before the type here, the reverse of the three functions above. An abstract
  // `module type S` has no type, and the module_type operation is then skipped.
  auto name = map_loc(m, d->pmtd_name);
  auto type = map_opt(TAVIK_SUB(module_type), d->pmtd_type);
  auto attrs = m.attributes(m, d->pmtd_attributes);
  Location::t loc = m.location(m, d->pmtd_loc);
  return H::Module_type_declaration::mk(name, {.loc = loc, .attrs = attrs, .typ = type});
}

// One body for both forms of open. The caller passes part, which maps what is opened: a module
// expression or a located path. The result type follows from what part returns, so it has to
// return the type it was given.
template <class Infos, class F>
auto map_open(const mapper& m, const Infos* o, F&& part) {
  auto expr = part(o->popen_expr);
  auto attrs = m.attributes(m, o->popen_attributes);
  Location::t loc = m.location(m, o->popen_loc);
  return H::Open_infos::mk(expr, {.loc = loc, .attrs = attrs, .override = o->popen_override});
}

// The same scheme for include, with a module expression in structures and a module type in
// signatures.
template <class Infos, class F>
auto map_include(const mapper& m, const Infos* i, F&& part) {
  auto mod = part(i->pincl_mod);
  auto attrs = m.attributes(m, i->pincl_attributes);
  Location::t loc = m.location(m, i->pincl_loc);
  return H::Include_infos::mk(mod, {.loc = loc, .attrs = attrs});
}

// Does the common work for class declarations, class descriptions and class type declarations. T
// is the type of the contents, and body has to map a T to a T so that the rebuilt record keeps its
// type. Contents come before name, and name before parameters.
template <class T, class F>
const P::class_infos<T>* map_class_infos(const mapper& m, const P::class_infos<T>* ci, F&& body) {
  Location::t loc = m.location(m, ci->pci_loc);
  auto attrs = m.attributes(m, ci->pci_attributes);
  auto expr = body(ci->pci_expr);
  auto name = map_loc(m, ci->pci_name);
  auto params = map_params(m, ci->pci_params);
  return H::Class_infos::mk(
      name, expr, {.loc = loc, .attrs = attrs, .virt = ci->pci_virt, .params = params});
}

const class_signature* map_class_signature(const mapper& m, const class_signature* s) {
  // Fields first, self type second; there is no location or attribute list to map.
  auto fields = map_list(s->pcsig_fields, TAVIK_SUB(class_type_field));
  return H::Class_signature::mk(m.core_type(m, s->pcsig_self), fields);
}

const class_structure* map_class_structure(const mapper& m, const class_structure* s) {
  // The self pattern is mapped after all fields. In `object (s) method m = s#x end` the use of s
  // is seen before the pattern that binds it.
  auto fields = map_list(s->pcstr_fields, TAVIK_SUB(class_field));
  return H::Class_structure::mk(m.pattern(m, s->pcstr_self), fields);
}

// Holds the only writable copy of the default table; init() fills it in. A mapper copied from it
// before that does not get the default operations, so init() has to run before users derive their
// own.
mapper the_default;

}  // namespace

// Users get a const view of the table. It refers to the object itself, so it shows the operations
// once init() has set them.
const mapper& default_mapper = the_default;

// ---- Fixed routines ----

const P::row_field* row_field(const mapper& m, const P::row_field* f) {
  // The type in the signature is written with its qualifier because in this namespace the plain
  // name finds this function.
  Location::t loc = m.location(m, f->prf_loc);
  auto attrs = m.attributes(m, f->prf_attributes);
  const row_field_desc* d = f->prf_desc;
  switch (d->kind) {
    case Rtag::kind_v: {
      auto& x = *as<Rtag>(d);
      auto types = map_list(x.types, TAVIK_SUB(core_type));
      // Replaces the local description pointer, so both kinds meet in the one builder call at the
      // end. The label's location is mapped after the types; the constant flag is copied.
      d = make(Rtag{.label = map_loc(m, x.label), .constant = x.constant, .types = types});
      break;
    }
    case Rinherit::kind_v: d = make(Rinherit{.type = m.core_type(m, as<Rinherit>(d)->type)}); break;
  }
  return H::Row_field::mk(d, {.loc = loc, .attrs = attrs});
}

const P::object_field* object_field(const mapper& m, const P::object_field* f) {
  Location::t loc = m.location(m, f->pof_loc);
  auto attrs = m.attributes(m, f->pof_attributes);
  const object_field_desc* d = f->pof_desc;
  switch (d->kind) {
    case Omethod::kind_v: {
      auto& x = *as<Omethod>(d);
      // Type first, then the label's location, which the default iterator leaves out.
      auto type = m.core_type(m, x.type);
      d = make(Omethod{.label = map_loc(m, x.label), .type = type});
      break;
    }
    case Oinherit::kind_v: d = make(Oinherit{.type = m.core_type(m, as<Oinherit>(d)->type)}); break;
  }
  return H::Object_field::mk(d, {.loc = loc, .attrs = attrs});
}

const functor_parameter* map_functor_param(const mapper& m, const functor_parameter* p) {
  switch (p->kind) {
    // The `()` parameter contains nothing to map, so the old node is reused.
    case Unit::kind_v: return p;
    case Named::kind_v: {
      auto& x = *as<Named>(p);
      // For `(X : S)` the order is S, then X.
      auto mty = m.module_type(m, x.mty);
      return make(Named{.name = map_loc(m, x.name), .mty = mty});
    }
  }
  return p;
}

const constructor_arguments* map_constructor_arguments(const mapper& m,
                                                       const constructor_arguments* a) {
  switch (a->kind) {
    case Pcstr_tuple::kind_v:
      return make(Pcstr_tuple{.types = map_list(as<Pcstr_tuple>(a)->types, TAVIK_SUB(core_type))});
    case Pcstr_record::kind_v:
      // An inline record such as `C of { x : int }` uses the same label_declaration operation as a
      // record type.
      return make(Pcstr_record{
          .labels = map_list(as<Pcstr_record>(a)->labels, TAVIK_SUB(label_declaration))});
  }
  return a;
}

const extension_constructor_kind* map_extension_constructor_kind(
    const mapper& m, const extension_constructor_kind* k) {
  switch (k->kind) {
    case Pext_decl::kind_v: {
      auto& x = *as<Pext_decl>(k);
      // Result, arguments, variables: fully backwards, like the corresponding part of
      // map_constructor_declaration.
      auto res = map_opt(TAVIK_SUB(core_type), x.res);
      auto args = map_constructor_arguments(m, x.args);
      return make(Pext_decl{.vars = map_list(x.vars, TAVIK_LOC), .args = args, .res = res});
    }
    // In `exception A = B` this is the B side: a path, of which only the location is mapped.
    case Pext_rebind::kind_v: return make(Pext_rebind{.lid = map_loc(m, as<Pext_rebind>(k)->lid)});
  }
  return k;
}

const class_field_kind* map_kind(const mapper& m, const class_field_kind* k) {
  switch (k->kind) {
    case Field_virtual::kind_v:
      return H::Class_field::virtual_(m.core_type(m, as<Field_virtual>(k)->type));
    case Field_concrete::kind_v: {
      // The override flag is copied; only the expression goes through an operation.
      auto& x = *as<Field_concrete>(k);
      return H::Class_field::concrete(x.override, m.expression(m, x.exp));
    }
  }
  return k;
}

// Two plain entry points to the template above, which is private to this file. Because they are
// not templates, the function for the contents comes in as a std::function; the rest of the
// declaration still goes through m.
const class_declaration* class_infos(
    const mapper& m, const class_declaration* ci,
    const std::function<const P::class_expr*(const P::class_expr*)>& body) {
  return map_class_infos(m, ci, body);
}
const class_type_declaration* class_infos(
    const mapper& m, const class_type_declaration* ci,
    const std::function<const P::class_type*(const P::class_type*)>& body) {
  return map_class_infos(m, ci, body);
}

void init() {
  // Start-up code writes to the table here and nowhere else in this file. The lambdas below
  // capture nothing themselves; the m used inside is the mapper they are called with, so a copy of
  // the table works with its own operations.
  mapper& d = the_default;
  d.attribute = map_attribute;
  d.attributes = [](const mapper& m, attributes l) { return map_list(l, TAVIK_SUB(attribute)); };
  d.binding_op = map_binding_op;
  d.case_ = map_case;
  // A replacement for cases that does not call case_ itself cuts off a user's case_ operation as
  // well.
  d.cases = [](const mapper& m, arena_list<const P::case_*> l) {
    return map_list(l, TAVIK_SUB(case_));
  };
  d.class_declaration = [](const mapper& m, const P::class_declaration* ci) {
    return map_class_infos(m, ci, TAVIK_SUB(class_expr));
  };
  // The same body as class_type_declaration below, but a separate entry, so a user can replace one
  // without the other.
  d.class_description = [](const mapper& m, const P::class_description* ci) {
    return map_class_infos(m, ci, TAVIK_SUB(class_type));
  };
  d.class_expr = map_class_expr;
  d.class_field = map_class_field;
  d.class_signature = map_class_signature;
  d.class_structure = map_class_structure;
  d.class_type = map_class_type;
  d.class_type_declaration = [](const mapper& m, const P::class_type_declaration* ci) {
    return map_class_infos(m, ci, TAVIK_SUB(class_type));
  };
  d.class_type_field = map_class_type_field;
  d.constant = map_constant;
  d.constructor_declaration = map_constructor_declaration;
  d.expression = map_expression;
  d.extension = [](const mapper& m, P::extension e) {
    // The payload is mapped before the extension's name.
    auto payload = m.payload(m, e.second);
    return P::extension{map_loc(m, e.first), payload};
  };
  d.extension_constructor = map_extension_constructor;
  d.include_declaration = [](const mapper& m, const P::include_declaration* i) {
    return map_include(m, i, TAVIK_SUB(module_expr));
  };
  d.include_description = [](const mapper& m, const P::include_description* i) {
    return map_include(m, i, TAVIK_SUB(module_type));
  };
  d.label_declaration = map_label_declaration;
  // Returns the location unchanged. Replacing this one entry is enough to move or blank the
  // locations of a whole tree, since the functions above send locations and located names through
  // it.
  d.location = [](const mapper&, Location::t l) { return l; };
  d.module_binding = map_module_binding;
  d.module_declaration = map_module_declaration;
  d.module_substitution = map_module_substitution;
  d.module_expr = map_module_expr;
  d.module_type = map_module_type;
  d.module_type_declaration = map_module_type_declaration;
  d.open_declaration = [](const mapper& m, const P::open_declaration* o) {
    return map_open(m, o, TAVIK_SUB(module_expr));
  };
  d.open_description = [](const mapper& m, const P::open_description* o) {
    // The opened thing is a located path here, so only its location is mapped.
    return map_open(m, o, TAVIK_LOC);
  };
  d.pattern = map_pattern;
  d.payload = map_payload;
  // The default produces one item for each item. To add or drop items, replace this operation or
  // structure, as signature_item and structure_item have to return exactly one.
  d.signature = [](const mapper& m, P::signature s) {
    return map_list(s, TAVIK_SUB(signature_item));
  };
  d.signature_item = map_signature_item;
  d.structure = [](const mapper& m, P::structure s) {
    return map_list(s, TAVIK_SUB(structure_item));
  };
  d.structure_item = map_structure_item;
  d.core_type = map_core_type;
  d.type_declaration = map_type_declaration;
  d.type_extension = map_type_extension;
  d.type_exception = map_type_exception;
  d.type_kind = map_type_kind;
  d.value_binding = map_value_binding;
  d.value_description = map_value_description;
  d.with_constraint = map_with_constraint;
  // Called after the assignments above, when the default table is complete.
  detail::init_rewriter();
}

}  // namespace tavik::Ast_mapper
