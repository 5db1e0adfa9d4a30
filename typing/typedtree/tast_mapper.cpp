/*
 * Rebuilds a typed tree through a record of operations: a default copies its node, sends the
 * sub-nodes back through the record, stores the results in the copy and places the copy in the
 * typing arena. Control alternates between slots and helpers, as when `expr` maps the extras and
 * the environment itself and leaves the description to `expression_desc`, whose cases call the
 * slots again. Old nodes are not written to, and parts with nothing to map are shared, so the old
 * tree must live as long as the new one. A rebuilt node has a new address even when nothing below
 * it changed, so comparing pointers does not reveal a change. Visiting order often runs from later
 * parts to earlier ones, which an operation that keeps state can observe.
 */
#include "tavik/typing/typedtree/tast_mapper.h"

#include <new>

#include "tavik/typing/types/typing_arena.h"
#include "tavik/utils/stack_check.h"

namespace tavik::Tast_mapper {

using namespace Typedtree;

// Every default reaches sub-nodes through `self`, never directly, so that replaced operations
// apply at every depth. A rebuilt node starts as a copy of the old one: the fields that are not
// mapped keep their values, and the mapped ones are replaced in the order the walk fixes.

namespace {

using Typing_arena::make;

// f of each element, first to last, as a new list.
template <class E, class F>
arena_list<E> map_list(const arena_list<E>& l, F&& f) {
  // The storage is taken at its final size before the first call of f. f may map lists of its own,
  // so inner lists are allocated while this one is still being filled.
  E* p = Typing_arena::current().list_storage<E>(l.size());
  // The storage is raw, so each element is constructed in place rather than assigned, and slot i
  // must not be read before its turn. For [a, b, c] the calls are f(a), f(b), f(c); for an empty
  // list f is not called.
  for (size_t i = 0; i < l.size(); ++i) new (p + i) E(f(l[i]));
  return arena_list<E>::of_storage(p);
}

// An absent value stays absent and f is not called. Optional sub-nodes are handled this way
// throughout, so f can dereference what it gets without testing for null.
template <class E, class F>
std::optional<E> map_opt(const std::optional<E>& o, F&& f) {
  if (!o) return std::nullopt;
  return f(*o);
}

// The slot is read from `self` for each element, so a replaced `typ` also sees types that sit in
// argument lists. The three helpers that follow work alike for their own slots.
arena_list<const core_type*> each_typ(const mapper& self, const arena_list<const core_type*>& l) {
  return map_list(l, [&](const core_type* t) { return self.typ(self, t); });
}
arena_list<const expression*> each_expr(const mapper& self,
                                        const arena_list<const expression*>& l) {
  return map_list(l, [&](const expression* e) { return self.expr(self, e); });
}
arena_list<const pattern*> each_pat(const mapper& self, const arena_list<const pattern*>& l) {
  return map_list(l, [&](const pattern* p) { return self.pat(self, p); });
}
// `case_` is also the name of a function in this namespace, which hides the type brought in by the
// using directive. The type therefore needs its `Typedtree::` prefix, as do the other types that
// share a name with a function here.
arena_list<const Typedtree::case_*> each_case(const mapper& self,
                                              const arena_list<const Typedtree::case_*>& l) {
  return map_list(l, [&](const Typedtree::case_* c) { return self.case_(self, c); });
}
// Only the type in the first half of each pair is mapped; the second half is carried over.
type_parameters params(const mapper& self, const type_parameters& ps) {
  return map_list(ps, [&](const auto& p) { return std::pair{self.typ(self, p.first), p.second}; });
}
// An argument without an expression keeps its place and its label, so the result is as long as the
// input. For (a, e1), (b, none), (c, e2) only e1 and e2 go through `expr`, and three arguments
// come back.
arena_list<argument> present_arguments(const mapper& self, const arena_list<argument>& args) {
  return map_list(args, [&](const argument& a) {
    return argument{a.first,
                    map_opt(a.second, [&](const expression* e) { return self.expr(self, e); })};
  });
}
// The first half of each pair is kept and only the expression is mapped, so whatever refers to a
// binding by that half still matches.
class_bindings bound(const mapper& self, const class_bindings& bs) {
  return map_list(bs, [&](const auto& b) { return std::pair{b.first, self.expr(self, b.second)}; });
}

// Does the part of `expr` that depends on the kind. It has no slot, so a replacement acts on whole
// expressions, and the stack check is left to `expr`, its caller.
const Typedtree::expression_desc* expression_desc(const mapper& self,
                                                  const Typedtree::expression_desc* d) {
  switch (d->kind) {
    // These kinds hold nothing to map, so the old description itself becomes part of the new
    // expression.
    case Texp_unreachable::kind_v:
    case Texp_ident::kind_v:
    case Texp_constant::kind_v:
    case Texp_new::kind_v:
    case Texp_instvar::kind_v:
    case Texp_extension_constructor::kind_v: return d;
    // The flag and the bindings travel as one group, so a replaced `value_bindings` can change
    // both. The argument is built from the old values before std::tie assigns the new ones.
    // Bindings come before the body, unlike the many cases here that start with the body.
    case Texp_let::kind_v: {
      Texp_let n = *as<Texp_let>(d);
      std::tie(n.rec, n.bindings) = self.value_bindings(self, {n.rec, n.bindings});
      n.body = self.expr(self, n.body);
      return make(std::move(n));
    }
    case Texp_function::kind_v: {
      Texp_function n = *as<Texp_function>(d);
      n.cases = each_case(self, n.cases);
      return make(std::move(n));
    }
    // Arguments come before the function: for `f x y` the calls are x, y, f.
    case Texp_apply::kind_v: {
      Texp_apply n = *as<Texp_apply>(d);
      n.args = present_arguments(self, n.args);
      n.fn = self.expr(self, n.fn);
      return make(std::move(n));
    }
    // Cases come before the matched expression, and `case_` itself goes from right to left. For
    // `match s with p1 when g -> e1 | p2 -> e2` the calls reach e1, g, p1, e2, p2 and then s.
    case Texp_match::kind_v: {
      Texp_match n = *as<Texp_match>(d);
      n.cases = each_case(self, n.cases);
      n.exp = self.expr(self, n.exp);
      return make(std::move(n));
    }
    case Texp_try::kind_v: {
      Texp_try n = *as<Texp_try>(d);
      n.cases = each_case(self, n.cases);
      n.exp = self.expr(self, n.exp);
      return make(std::move(n));
    }
    case Texp_tuple::kind_v: {
      Texp_tuple n = *as<Texp_tuple>(d);
      n.exps = each_expr(self, n.exps);
      return make(std::move(n));
    }
    case Texp_construct::kind_v: {
      Texp_construct n = *as<Texp_construct>(d);
      n.args = each_expr(self, n.args);
      return make(std::move(n));
    }
    case Texp_variant::kind_v: {
      Texp_variant n = *as<Texp_variant>(d);
      n.arg = map_opt(n.arg, [&](const expression* e) { return self.expr(self, e); });
      return make(std::move(n));
    }
    // For a two-field record built as `{r with x = 1}`, the entry of x is `Overridden` and its
    // expression is mapped, the entry of the other field is copied as it is, and r is mapped last.
    case Texp_record::kind_v: {
      Texp_record n = *as<Texp_record>(d);
      // The fields form an array behind a pointer, not a list, so `map_list` does not apply. A new
      // array of the same size is filled by position, which keeps entry i belonging to the same
      // field.
      auto* fields =
          Typing_arena::current().make_array<record_fields::value_type>(n.fields->size());
      for (size_t i = 0; i < n.fields->size(); ++i) {
        // The binding copies the entry, so assigning to `def` below leaves the old array as it
        // was.
        auto [label, def] = (*n.fields)[i];
        // A definition of another kind has no expression to map and is shared with the old record.
        if (auto* o = dyn_as<Overridden>(def)) {
          Overridden changed = *o;
          changed.exp = self.expr(self, o->exp);
          def = make(std::move(changed));
        }
        (*fields)[i] = {label, def};
      }
      // Replaced only after the loop, which reads the old array through `n.fields` both for its
      // bound and for its entries.
      n.fields = fields;
      n.extended = map_opt(n.extended, [&](const expression* e) { return self.expr(self, e); });
      return make(std::move(n));
    }
    case Texp_field::kind_v: {
      Texp_field n = *as<Texp_field>(d);
      n.record = self.expr(self, n.record);
      return make(std::move(n));
    }
    // The new value comes before the record: for `r.x <- v` the calls are v, r.
    case Texp_setfield::kind_v: {
      Texp_setfield n = *as<Texp_setfield>(d);
      n.value = self.expr(self, n.value);
      n.record = self.expr(self, n.record);
      return make(std::move(n));
    }
    case Texp_array::kind_v: {
      Texp_array n = *as<Texp_array>(d);
      n.exps = each_expr(self, n.exps);
      return make(std::move(n));
    }
    // The branches come in reverse and the condition last: for `if c then t else e` the calls are
    // e, t, c. Without an else branch they are t, c.
    case Texp_ifthenelse::kind_v: {
      Texp_ifthenelse n = *as<Texp_ifthenelse>(d);
      n.else_exp = map_opt(n.else_exp, [&](const expression* e) { return self.expr(self, e); });
      n.then_exp = self.expr(self, n.then_exp);
      n.cond = self.expr(self, n.cond);
      return make(std::move(n));
    }
    // The second half comes first, so a chain is walked from its end. `a; b; c`, nested as a then
    // (b; c), gives c, b, a.
    case Texp_sequence::kind_v: {
      Texp_sequence n = *as<Texp_sequence>(d);
      n.second = self.expr(self, n.second);
      n.first = self.expr(self, n.first);
      return make(std::move(n));
    }
    case Texp_while::kind_v: {
      Texp_while n = *as<Texp_while>(d);
      n.body = self.expr(self, n.body);
      n.cond = self.expr(self, n.cond);
      return make(std::move(n));
    }
    // For `for i = 0 to 9 do b done` the calls are b, 9, 0: the body, the upper end, the start.
    case Texp_for::kind_v: {
      Texp_for n = *as<Texp_for>(d);
      n.body = self.expr(self, n.body);
      n.stop = self.expr(self, n.stop);
      n.start = self.expr(self, n.start);
      return make(std::move(n));
    }
    case Texp_send::kind_v: {
      Texp_send n = *as<Texp_send>(d);
      n.obj = self.expr(self, n.obj);
      return make(std::move(n));
    }
    case Texp_setinstvar::kind_v: {
      Texp_setinstvar n = *as<Texp_setinstvar>(d);
      n.value = self.expr(self, n.value);
      return make(std::move(n));
    }
    // Each entry keeps its first two components, and only the expression in the third is mapped.
    case Texp_override::kind_v: {
      Texp_override n = *as<Texp_override>(d);
      n.fields = map_list(n.fields, [&](const auto& f) {
        auto [id, name, e] = f;
        return std::tuple{id, name, self.expr(self, e)};
      });
      return make(std::move(n));
    }
    // The body is mapped before the module it can refer to. An operation that must see a
    // definition before its uses cannot rely on this walk for that and has to replace `expr` for
    // this kind.
    case Texp_letmodule::kind_v: {
      Texp_letmodule n = *as<Texp_letmodule>(d);
      n.body = self.expr(self, n.body);
      n.mod = self.module_expr(self, n.mod);
      return make(std::move(n));
    }
    // As with a local module, the body comes before the constructor that is declared for it.
    case Texp_letexception::kind_v: {
      Texp_letexception n = *as<Texp_letexception>(d);
      n.body = self.expr(self, n.body);
      n.constructor = self.extension_constructor(self, n.constructor);
      return make(std::move(n));
    }
    case Texp_assert::kind_v: {
      Texp_assert n = *as<Texp_assert>(d);
      n.exp = self.expr(self, n.exp);
      return make(std::move(n));
    }
    case Texp_lazy::kind_v: {
      Texp_lazy n = *as<Texp_lazy>(d);
      n.exp = self.expr(self, n.exp);
      return make(std::move(n));
    }
    // Leads from expressions into the class layer. Class fields hold expressions in turn, so the
    // two layers recurse into each other.
    case Texp_object::kind_v: {
      Texp_object n = *as<Texp_object>(d);
      n.body = self.class_structure(self, n.body);
      return make(std::move(n));
    }
    case Texp_pack::kind_v: {
      Texp_pack n = *as<Texp_pack>(d);
      n.mod = self.module_expr(self, n.mod);
      return make(std::move(n));
    }
    // The body is a single case, not an expression, so it goes through `case_`. The `ands` follow
    // in list order, and the leading operator comes last.
    case Texp_letop::kind_v: {
      Texp_letop n = *as<Texp_letop>(d);
      n.body = self.case_(self, n.body);
      n.ands = map_list(n.ands,
                        [&](const Typedtree::binding_op* b) { return self.binding_op(self, b); });
      n.let_ = self.binding_op(self, n.let_);
      return make(std::move(n));
    }
    // Body first, then the opened module, which `open_declaration` maps along with its
    // environment.
    case Texp_open::kind_v: {
      Texp_open n = *as<Texp_open>(d);
      n.body = self.expr(self, n.body);
      n.decl = self.open_declaration(self, n.decl);
      return make(std::move(n));
    }
  }
  // Reached when the kind matches no case, since each case returns. A new kind needs a case above,
  // or its expressions end up here.
  Layout::bad_kind();
}

}  // namespace

// ---- Fixed rebuilders ----

const Typedtree::class_declaration* class_infos(const mapper& self,
                                                op<const Typedtree::class_expr*> body,
                                                const Typedtree::class_declaration* ci) {
  // The body comes before the parameters, the reverse of the order that tast_iterator.h gives for
  // its `class_infos`. The operation for the body is passed in by the caller, which takes it from
  // `self`, so a replaced one is honoured.
  Typedtree::class_declaration n = *ci;
  n.ci_expr = body(self, n.ci_expr);
  n.ci_params = params(self, n.ci_params);
  return make(std::move(n));
}
// The same steps for infos whose body is a class type; it serves class descriptions as well as
// class type declarations.
const Typedtree::class_type_declaration* class_infos(const mapper& self,
                                                     op<const Typedtree::class_type*> body,
                                                     const Typedtree::class_type_declaration* ci) {
  Typedtree::class_type_declaration n = *ci;
  n.ci_expr = body(self, n.ci_expr);
  n.ci_params = params(self, n.ci_params);
  return make(std::move(n));
}

// Only the included module is mapped. Fields computed from it are not worked out again, so an
// operation that changes what the module exports must update the rest of the node itself.
const include_declaration* include_infos(const mapper& self, op<const Typedtree::module_expr*> f,
                                         const include_declaration* incl) {
  include_declaration n = *incl;
  n.incl_mod = f(self, n.incl_mod);
  return make(std::move(n));
}
// The counterpart for signatures, where the included part is a module type.
const include_description* include_infos(const mapper& self, op<const Typedtree::module_type*> f,
                                         const include_description* incl) {
  include_description n = *incl;
  n.incl_mod = f(self, n.incl_mod);
  return make(std::move(n));
}

// Labels have no slot: this is called directly from record types and record arguments, so a
// replacement can act on the label's type but not on the label.
const label_declaration* label_decl(const mapper& self, const label_declaration* ld) {
  label_declaration n = *ld;
  n.ld_type = self.typ(self, n.ld_type);
  return make(std::move(n));
}

// Shared by ordinary constructors and extension constructors. Tuple arguments are mapped as types,
// record arguments label by label.
const constructor_arguments* constructor_args(const mapper& self,
                                              const constructor_arguments* args) {
  switch (args->kind) {
    case Cstr_tuple::kind_v: {
      Cstr_tuple n = *as<Cstr_tuple>(args);
      n.types = each_typ(self, n.types);
      return make(std::move(n));
    }
    case Cstr_record::kind_v: {
      Cstr_record n = *as<Cstr_record>(args);
      n.labels =
          map_list(n.labels, [&](const label_declaration* ld) { return label_decl(self, ld); });
      return make(std::move(n));
    }
  }
  Layout::bad_kind();
}

// Arguments come first, then the result type if there is one. `extension_constructor` takes the
// two in the opposite order.
const constructor_declaration* constructor_decl(const mapper& self,
                                                const constructor_declaration* cd) {
  constructor_declaration n = *cd;
  n.cd_args = constructor_args(self, n.cd_args);
  n.cd_res = map_opt(n.cd_res, [&](const core_type* t) { return self.typ(self, t); });
  return make(std::move(n));
}

// Called by `pat` for the first component of each extra. An extra with nothing to map is returned
// as it is.
const Typedtree::pat_extra* pat_extra(const mapper& self, const Typedtree::pat_extra* extra) {
  switch (extra->kind) {
    case Tpat_extra_constraint::kind_v: {
      Tpat_extra_constraint n = *as<Tpat_extra_constraint>(extra);
      n.type = self.typ(self, n.type);
      return make(std::move(n));
    }
    // An open kept on a pattern carries an environment of its own besides the pattern's, so one
    // pattern can cause several calls of `env`.
    case Tpat_extra_open::kind_v: {
      Tpat_extra_open n = *as<Tpat_extra_open>(extra);
      n.env = self.env(self, n.env);
      return make(std::move(n));
    }
    case Tpat_extra_type::kind_v:
    case Tpat_extra_unpack::kind_v: return extra;
  }
  Layout::bad_kind();
}

// Called by `expr` for the first component of each extra, before the expression's environment and
// description are mapped.
const Typedtree::exp_extra* exp_extra(const mapper& self, const Typedtree::exp_extra* extra) {
  switch (extra->kind) {
    case Texp_constraint::kind_v: {
      Texp_constraint n = *as<Texp_constraint>(extra);
      n.type = self.typ(self, n.type);
      return make(std::move(n));
    }
    // The target comes before the source: `(e : t1 :> t2)` gives t2, t1, and `(e :> t2)` gives t2
    // alone.
    case Texp_coerce::kind_v: {
      Texp_coerce n = *as<Texp_coerce>(extra);
      n.to = self.typ(self, n.to);
      n.from = map_opt(n.from, [&](const core_type* t) { return self.typ(self, t); });
      return make(std::move(n));
    }
    // The type is optional, and the node is copied even when it is absent.
    case Texp_poly::kind_v: {
      Texp_poly n = *as<Texp_poly>(extra);
      n.type = map_opt(n.type, [&](const core_type* t) { return self.typ(self, t); });
      return make(std::move(n));
    }
    case Texp_newtype::kind_v: return extra;
  }
  Layout::bad_kind();
}

// Used for functors in module expressions and in module types alike. A unit parameter has no
// module type and is shared; a named one keeps its name and has its type mapped.
const Typedtree::functor_parameter* functor_parameter(const mapper& self,
                                                      const Typedtree::functor_parameter* p) {
  switch (p->kind) {
    case Unit::kind_v: return p;
    case Named::kind_v: {
      Named n = *as<Named>(p);
      n.mty = self.module_type(self, n.mty);
      return make(std::move(n));
    }
  }
  Layout::bad_kind();
}

// Serves both values and methods of a class. A virtual field has only a type to map, a concrete
// one only an expression.
const Typedtree::class_field_kind* class_field_kind(const mapper& self,
                                                    const Typedtree::class_field_kind* k) {
  switch (k->kind) {
    case Tcfk_virtual::kind_v: {
      Tcfk_virtual n = *as<Tcfk_virtual>(k);
      n.type = self.typ(self, n.type);
      return make(std::move(n));
    }
    case Tcfk_concrete::kind_v: {
      Tcfk_concrete n = *as<Tcfk_concrete>(k);
      n.exp = self.expr(self, n.exp);
      return make(std::move(n));
    }
  }
  Layout::bad_kind();
}

// ---- The default operations ----

const Typedtree::binding_op* binding_op(const mapper& self, const Typedtree::binding_op* x) {
  // The operator's own description is not among the mapped fields; only its expression changes.
  Typedtree::binding_op n = *x;
  n.bop_exp = self.expr(self, n.bop_exp);
  return make(std::move(n));
}

// Goes right to left: for `p when g -> e` the calls are e, g, p, so the pattern that binds the
// variables comes after their uses. An operation that gathers the bound variables first has to
// replace this slot.
const Typedtree::case_* case_(const mapper& self, const Typedtree::case_* x) {
  Typedtree::case_ n = *x;
  n.c_rhs = self.expr(self, n.c_rhs);
  n.c_guard = map_opt(n.c_guard, [&](const expression* e) { return self.expr(self, e); });
  n.c_lhs = self.pat(self, n.c_lhs);
  return make(std::move(n));
}

const Typedtree::class_declaration* class_declaration(const mapper& self,
                                                      const Typedtree::class_declaration* x) {
  return class_infos(self, self.class_expr, x);
}

// Takes the `class_infos` overload for class types, so a replaced `class_type` reaches class
// descriptions in signatures too.
const Typedtree::class_description* class_description(const mapper& self,
                                                      const Typedtree::class_description* x) {
  return class_infos(self, self.class_type, x);
}

const Typedtree::class_type_declaration* class_type_declaration(
    const mapper& self, const Typedtree::class_type_declaration* x) {
  return class_infos(self, self.class_type, x);
}

// The environment is mapped first, then the description by kind. The switch ends without
// `bad_kind`: a kind without a case would keep its old description, and its sub-nodes would be
// skipped silently.
const Typedtree::class_expr* class_expr(const mapper& self, const Typedtree::class_expr* x) {
  // Recursion is as deep as the tree, so the check comes before any work at this level. Defaults
  // without the call rely on others: no chain of default operations gets back to itself without
  // passing through one that makes it.
  check_stack();
  Typedtree::class_expr n = *x;
  n.cl_env = self.env(self, n.cl_env);
  // `d` goes on pointing at the old description while the cases below give `n.cl_desc` a new one.
  const class_expr_desc* d = n.cl_desc;
  switch (d->kind) {
    case Tcl_ident::kind_v: {
      Tcl_ident c = *as<Tcl_ident>(d);
      c.args = each_typ(self, c.args);
      n.cl_desc = make(std::move(c));
      break;
    }
    case Tcl_structure::kind_v: {
      Tcl_structure c = *as<Tcl_structure>(d);
      c.body = self.class_structure(self, c.body);
      n.cl_desc = make(std::move(c));
      break;
    }
    // From the inside out: the body, the bound expressions, then the parameter's pattern.
    case Tcl_fun::kind_v: {
      Tcl_fun c = *as<Tcl_fun>(d);
      c.body = self.class_expr(self, c.body);
      c.bound = bound(self, c.bound);
      c.pat = self.pat(self, c.pat);
      n.cl_desc = make(std::move(c));
      break;
    }
    case Tcl_apply::kind_v: {
      Tcl_apply c = *as<Tcl_apply>(d);
      c.args = present_arguments(self, c.args);
      c.cl = self.class_expr(self, c.cl);
      n.cl_desc = make(std::move(c));
      break;
    }
    // The bindings are mapped before the body here, and the list `bound` comes after both.
    case Tcl_let::kind_v: {
      Tcl_let c = *as<Tcl_let>(d);
      std::tie(c.rec, c.bindings) = self.value_bindings(self, {c.rec, c.bindings});
      c.body = self.class_expr(self, c.body);
      c.bound = bound(self, c.bound);
      n.cl_desc = make(std::move(c));
      break;
    }
    // The class type is optional; when it is present it is mapped before the class expression it
    // constrains.
    case Tcl_constraint::kind_v: {
      Tcl_constraint c = *as<Tcl_constraint>(d);
      c.type =
          map_opt(c.type, [&](const Typedtree::class_type* t) { return self.class_type(self, t); });
      c.cl = self.class_expr(self, c.cl);
      n.cl_desc = make(std::move(c));
      break;
    }
    // An open within a class uses `open_description`, whose default maps just the environment, and
    // not `open_declaration`, which would go on into a module expression.
    case Tcl_open::kind_v: {
      Tcl_open c = *as<Tcl_open>(d);
      c.body = self.class_expr(self, c.body);
      c.decl = self.open_description(self, c.decl);
      n.cl_desc = make(std::move(c));
      break;
    }
  }
  return make(std::move(n));
}

// Maps one member of a class body by its kind; the member itself is copied whatever the kind.
const Typedtree::class_field* class_field(const mapper& self, const Typedtree::class_field* x) {
  check_stack();
  Typedtree::class_field n = *x;
  const class_field_desc* d = n.cf_desc;
  switch (d->kind) {
    case Tcf_inherit::kind_v: {
      Tcf_inherit c = *as<Tcf_inherit>(d);
      c.cl = self.class_expr(self, c.cl);
      n.cf_desc = make(std::move(c));
      break;
    }
    // `kind_` is the virtual or concrete part of the field and is mapped; it is distinct from
    // `kind`, the tag the switch above tests.
    case Tcf_val::kind_v: {
      Tcf_val c = *as<Tcf_val>(d);
      c.kind_ = class_field_kind(self, c.kind_);
      n.cf_desc = make(std::move(c));
      break;
    }
    case Tcf_method::kind_v: {
      Tcf_method c = *as<Tcf_method>(d);
      c.kind_ = class_field_kind(self, c.kind_);
      n.cf_desc = make(std::move(c));
      break;
    }
    // Right side before left, so an equation t1 = t2 gives t2, t1.
    case Tcf_constraint::kind_v: {
      Tcf_constraint c = *as<Tcf_constraint>(d);
      c.right = self.typ(self, c.right);
      c.left = self.typ(self, c.left);
      n.cf_desc = make(std::move(c));
      break;
    }
    case Tcf_initializer::kind_v: {
      Tcf_initializer c = *as<Tcf_initializer>(d);
      c.exp = self.expr(self, c.exp);
      n.cf_desc = make(std::move(c));
      break;
    }
    // An attribute has no sub-nodes, so only the enclosing field is copied and the description is
    // shared.
    case Tcf_attribute::kind_v: break;
  }
  return make(std::move(n));
}

// The self type comes before the fields, and the fields follow in list order.
const Typedtree::class_signature* class_signature(const mapper& self,
                                                  const Typedtree::class_signature* x) {
  Typedtree::class_signature n = *x;
  n.csig_self = self.typ(self, n.csig_self);
  n.csig_fields = map_list(n.csig_fields, [&](const Typedtree::class_type_field* f) {
    return self.class_type_field(self, f);
  });
  return make(std::move(n));
}

// The self pattern comes before the fields, so an operation that records what it binds has done so
// by the time the methods are visited.
const Typedtree::class_structure* class_structure(const mapper& self,
                                                  const Typedtree::class_structure* x) {
  Typedtree::class_structure n = *x;
  n.cstr_self = self.pat(self, n.cstr_self);
  n.cstr_fields = map_list(
      n.cstr_fields, [&](const Typedtree::class_field* f) { return self.class_field(self, f); });
  return make(std::move(n));
}

// The environment comes first, then the parts of the description. Arrows and opens recurse through
// the slot, so a replacement sees each intermediate class type.
const Typedtree::class_type* class_type(const mapper& self, const Typedtree::class_type* x) {
  check_stack();
  Typedtree::class_type n = *x;
  n.cltyp_env = self.env(self, n.cltyp_env);
  const class_type_desc* d = n.cltyp_desc;
  switch (d->kind) {
    case Tcty_constr::kind_v: {
      Tcty_constr c = *as<Tcty_constr>(d);
      c.args = each_typ(self, c.args);
      n.cltyp_desc = make(std::move(c));
      break;
    }
    case Tcty_signature::kind_v: {
      Tcty_signature c = *as<Tcty_signature>(d);
      c.sig = self.class_signature(self, c.sig);
      n.cltyp_desc = make(std::move(c));
      break;
    }
    // The result comes before the argument: for `a -> b -> c` the calls reach c, b, a.
    case Tcty_arrow::kind_v: {
      Tcty_arrow c = *as<Tcty_arrow>(d);
      c.res = self.class_type(self, c.res);
      c.arg = self.typ(self, c.arg);
      n.cltyp_desc = make(std::move(c));
      break;
    }
    case Tcty_open::kind_v: {
      Tcty_open c = *as<Tcty_open>(d);
      c.body = self.class_type(self, c.body);
      c.decl = self.open_description(self, c.decl);
      n.cltyp_desc = make(std::move(c));
      break;
    }
  }
  return make(std::move(n));
}

// Maps one member of a class signature. Inheritance leads back to `class_type`, which is why the
// stack is checked here as well.
const Typedtree::class_type_field* class_type_field(const mapper& self,
                                                    const Typedtree::class_type_field* x) {
  check_stack();
  Typedtree::class_type_field n = *x;
  const class_type_field_desc* d = n.ctf_desc;
  switch (d->kind) {
    case Tctf_inherit::kind_v: {
      Tctf_inherit c = *as<Tctf_inherit>(d);
      c.type = self.class_type(self, c.type);
      n.ctf_desc = make(std::move(c));
      break;
    }
    case Tctf_val::kind_v: {
      Tctf_val c = *as<Tctf_val>(d);
      c.type = self.typ(self, c.type);
      n.ctf_desc = make(std::move(c));
      break;
    }
    case Tctf_method::kind_v: {
      Tctf_method c = *as<Tctf_method>(d);
      c.type = self.typ(self, c.type);
      n.ctf_desc = make(std::move(c));
      break;
    }
    // The two types are a pair inside `value`; the second is mapped before the first, as in the
    // constraints of class bodies.
    case Tctf_constraint::kind_v: {
      Tctf_constraint c = *as<Tctf_constraint>(d);
      c.value.second = self.typ(self, c.value.second);
      c.value.first = self.typ(self, c.value.first);
      n.ctf_desc = make(std::move(c));
      break;
    }
    case Tctf_attribute::kind_v: break;
  }
  return make(std::move(n));
}

// Returns the environment unchanged, yet it is called wherever a default meets one. Replacing this
// one slot is therefore enough to rewrite the environments that the defaults reach.
environment env(const mapper&, environment x) { return x; }

// Runs in three steps whose order an operation with state can see: extras, environment,
// description.
const expression* expr(const mapper& self, const expression* x) {
  check_stack();
  expression n = *x;
  // Each extra is a triple whose location and attributes are kept. The extras stay in the same
  // order and number, so the nesting of constraints around the expression is preserved.
  n.exp_extra = map_list(n.exp_extra, [&](const auto& e) {
    auto [extra, loc, attrs] = e;
    return std::tuple{exp_extra(self, extra), loc, attrs};
  });
  n.exp_env = self.env(self, n.exp_env);
  n.exp_desc = expression_desc(self, n.exp_desc);
  return make(std::move(n));
}

// Maps a constructor of an extensible type or an exception. Its callers are extensions, exceptions
// and local exceptions in expressions.
const Typedtree::extension_constructor* extension_constructor(
    const mapper& self, const Typedtree::extension_constructor* x) {
  Typedtree::extension_constructor n = *x;
  // Only a declared constructor has types to map. Another kind fails the cast and is kept,
  // although the constructor around it is still copied.
  if (auto* d = dyn_as<Text_decl>(n.ext_kind)) {
    Text_decl c = *d;
    // The result type comes before the arguments here, the reverse of `constructor_decl`.
    c.res = map_opt(c.res, [&](const core_type* t) { return self.typ(self, t); });
    c.args = constructor_args(self, c.args);
    n.ext_kind = make(std::move(c));
  }
  return make(std::move(n));
}

const Typedtree::module_binding* module_binding(const mapper& self,
                                                const Typedtree::module_binding* x) {
  Typedtree::module_binding n = *x;
  n.mb_expr = self.module_expr(self, n.mb_expr);
  return make(std::move(n));
}

// Coercions nest, so each inner one goes back through the slot. The identity, which has nothing
// inside, is returned as it is.
const Typedtree::module_coercion* module_coercion(const mapper& self,
                                                  const Typedtree::module_coercion* x) {
  check_stack();
  switch (x->kind) {
    case Coerce_identity::kind_v: return x;
    case Coerce_structure::kind_v: {
      Coerce_structure n = *as<Coerce_structure>(x);
      // The first half of each component is kept. The list keeps its length and order too, so
      // nothing that depends on a component's position is disturbed.
      n.components = map_list(n.components, [&](const auto& c) {
        return std::pair{c.first, self.module_coercion(self, c.second)};
      });
      n.aliases = map_list(n.aliases, [&](const auto& a) {
        auto [id, pos, c] = a;
        return std::tuple{id, pos, self.module_coercion(self, c)};
      });
      return make(std::move(n));
    }
    // The result's coercion comes before the argument's.
    case Coerce_functor::kind_v: {
      Coerce_functor n = *as<Coerce_functor>(x);
      n.res = self.module_coercion(self, n.res);
      n.arg = self.module_coercion(self, n.arg);
      return make(std::move(n));
    }
    // The primitive itself is kept; the node is rebuilt only because it holds an environment.
    case Coerce_primitive::kind_v: {
      Coerce_primitive n = *as<Coerce_primitive>(x);
      n.pc_env = self.env(self, n.pc_env);
      return make(std::move(n));
    }
    // The inner coercion comes before the environment, whereas the nodes of the tree proper map
    // their environment before their description.
    case Coerce_alias::kind_v: {
      Coerce_alias n = *as<Coerce_alias>(x);
      n.coercion = self.module_coercion(self, n.coercion);
      n.env = self.env(self, n.env);
      return make(std::move(n));
    }
  }
  Layout::bad_kind();
}

const Typedtree::module_declaration* module_declaration(const mapper& self,
                                                        const Typedtree::module_declaration* x) {
  Typedtree::module_declaration n = *x;
  n.md_type = self.module_type(self, n.md_type);
  return make(std::move(n));
}

// Hands back the node it was given, without a copy. The slot still exists, so a replacement can
// act on substitutions in signatures.
const Typedtree::module_substitution* module_substitution(const mapper&,
                                                          const Typedtree::module_substitution* x) {
  return x;
}

// Maps the environment, then the description by kind. Structures, functor bodies and unpacked
// expressions lead from here back into the other layers.
const Typedtree::module_expr* module_expr(const mapper& self, const Typedtree::module_expr* x) {
  check_stack();
  Typedtree::module_expr n = *x;
  n.mod_env = self.env(self, n.mod_env);
  const module_expr_desc* d = n.mod_desc;
  switch (d->kind) {
    // The description of a plain reference is shared, but the node is still copied because its
    // environment has been mapped.
    case Tmod_ident::kind_v: break;
    case Tmod_structure::kind_v: {
      Tmod_structure m = *as<Tmod_structure>(d);
      m.str = self.structure(self, m.str);
      n.mod_desc = make(std::move(m));
      break;
    }
    // The body comes before the parameter, so the parameter's module type is visited after the
    // uses of the parameter.
    case Tmod_functor::kind_v: {
      Tmod_functor m = *as<Tmod_functor>(d);
      m.body = self.module_expr(self, m.body);
      m.param = functor_parameter(self, m.param);
      n.mod_desc = make(std::move(m));
      break;
    }
    // For `F(X)` the calls are the coercion applied to X, then X, then F.
    case Tmod_apply::kind_v: {
      Tmod_apply m = *as<Tmod_apply>(d);
      m.coercion = self.module_coercion(self, m.coercion);
      m.argument = self.module_expr(self, m.argument);
      m.functor = self.module_expr(self, m.functor);
      n.mod_desc = make(std::move(m));
      break;
    }
    // The coercion comes first, then the constraint if it is written out, then the module.
    case Tmod_constraint::kind_v: {
      Tmod_constraint m = *as<Tmod_constraint>(d);
      m.coercion = self.module_coercion(self, m.coercion);
      // Only an explicit constraint holds a module type. When the cast fails, the old constraint
      // stays in the copy.
      if (auto* e = dyn_as<Tmodtype_explicit>(m.constraint)) {
        Tmodtype_explicit c = *e;
        c.mty = self.module_type(self, c.mty);
        m.constraint = make(std::move(c));
      }
      m.mod = self.module_expr(self, m.mod);
      n.mod_desc = make(std::move(m));
      break;
    }
    case Tmod_unpack::kind_v: {
      Tmod_unpack m = *as<Tmod_unpack>(d);
      m.exp = self.expr(self, m.exp);
      n.mod_desc = make(std::move(m));
      break;
    }
  }
  return make(std::move(n));
}

// The environment first, then the description; functor results, signatures and `with` constraints
// recurse from here.
const Typedtree::module_type* module_type(const mapper& self, const Typedtree::module_type* x) {
  check_stack();
  Typedtree::module_type n = *x;
  n.mty_env = self.env(self, n.mty_env);
  const module_type_desc* d = n.mty_desc;
  switch (d->kind) {
    // Neither a name nor an alias has a sub-node to map, so only the node and its environment are
    // renewed.
    case Tmty_ident::kind_v:
    case Tmty_alias::kind_v: break;
    case Tmty_signature::kind_v: {
      Tmty_signature m = *as<Tmty_signature>(d);
      m.sig = self.signature(self, m.sig);
      n.mty_desc = make(std::move(m));
      break;
    }
    case Tmty_functor::kind_v: {
      Tmty_functor m = *as<Tmty_functor>(d);
      m.result = self.module_type(self, m.result);
      m.param = functor_parameter(self, m.param);
      n.mty_desc = make(std::move(m));
      break;
    }
    // The constraints, in list order, come before the type they refine: `S with type t = int and
    // type u = bool` gives t's constraint, u's, then S. The path and the name beside each
    // constraint are kept.
    case Tmty_with::kind_v: {
      Tmty_with m = *as<Tmty_with>(d);
      m.constraints = map_list(m.constraints, [&](const auto& c) {
        auto [path, lid, constraint] = c;
        return std::tuple{path, lid, self.with_constraint(self, constraint)};
      });
      m.mty = self.module_type(self, m.mty);
      n.mty_desc = make(std::move(m));
      break;
    }
    case Tmty_typeof::kind_v: {
      Tmty_typeof m = *as<Tmty_typeof>(d);
      m.mod = self.module_expr(self, m.mod);
      n.mty_desc = make(std::move(m));
      break;
    }
  }
  return make(std::move(n));
}

// An abstract module type has no `mtd_type`; it stays absent and the declaration is still copied.
const Typedtree::module_type_declaration* module_type_declaration(
    const mapper& self, const Typedtree::module_type_declaration* x) {
  Typedtree::module_type_declaration n = *x;
  n.mtd_type = map_opt(n.mtd_type,
                       [&](const Typedtree::module_type* t) { return self.module_type(self, t); });
  return make(std::move(n));
}

// Only the type of each field is mapped; its name and the rest of the package are copied.
const Typedtree::package_type* package_type(const mapper& self, const Typedtree::package_type* x) {
  Typedtree::package_type n = *x;
  n.pack_fields = map_list(n.pack_fields, [&](const auto& f) {
    return std::pair{f.first, self.typ(self, f.second)};
  });
  return make(std::move(n));
}

// Maps the environment, the extras and the description, in that order. The same default serves
// value patterns and the patterns of whole cases, which may be exceptions.
const pattern* pat(const mapper& self, const pattern* x) {
  check_stack();
  pattern n = *x;
  n.pat_env = self.env(self, n.pat_env);
  // The environment has already been mapped at this point, whereas `expr` maps its extras before
  // its environment. Location and attributes of each extra are kept.
  n.pat_extra = map_list(n.pat_extra, [&](const auto& e) {
    auto [extra, loc, attrs] = e;
    return std::tuple{pat_extra(self, extra), loc, attrs};
  });
  const pattern_desc* d = n.pat_desc;
  switch (d->kind) {
    // These kinds contain no further pattern, so the description is shared with the old node.
    case Tpat_any::kind_v:
    case Tpat_var::kind_v:
    case Tpat_constant::kind_v: break;
    case Tpat_alias::kind_v: {
      Tpat_alias p = *as<Tpat_alias>(d);
      p.pat = self.pat(self, p.pat);
      n.pat_desc = make(std::move(p));
      break;
    }
    case Tpat_tuple::kind_v: {
      Tpat_tuple p = *as<Tpat_tuple>(d);
      p.pats = each_pat(self, p.pats);
      n.pat_desc = make(std::move(p));
      break;
    }
    case Tpat_array::kind_v: {
      Tpat_array p = *as<Tpat_array>(d);
      p.pats = each_pat(self, p.pats);
      n.pat_desc = make(std::move(p));
      break;
    }
    // The type that goes with the existentials, if there is one, is mapped before the arguments;
    // the first half of that pair is kept.
    case Tpat_construct::kind_v: {
      Tpat_construct p = *as<Tpat_construct>(d);
      if (p.existentials) p.existentials->second = self.typ(self, p.existentials->second);
      p.args = each_pat(self, p.args);
      n.pat_desc = make(std::move(p));
      break;
    }
    case Tpat_variant::kind_v: {
      Tpat_variant p = *as<Tpat_variant>(d);
      p.arg = map_opt(p.arg, [&](const pattern* a) { return self.pat(self, a); });
      n.pat_desc = make(std::move(p));
      break;
    }
    // The first two components of each field are kept and only the pattern is mapped. Fields that
    // the source left out are not added.
    case Tpat_record::kind_v: {
      Tpat_record p = *as<Tpat_record>(d);
      p.fields = map_list(p.fields, [&](const auto& f) {
        auto [lid, label, q] = f;
        return std::tuple{lid, label, self.pat(self, q)};
      });
      n.pat_desc = make(std::move(p));
      break;
    }
    case Tpat_lazy::kind_v: {
      Tpat_lazy p = *as<Tpat_lazy>(d);
      p.pat = self.pat(self, p.pat);
      n.pat_desc = make(std::move(p));
      break;
    }
    // Wraps a value pattern where a pattern for a whole case is expected; the inner pattern goes
    // through the same slot, so a replacement meets both layers.
    case Tpat_value::kind_v: {
      Tpat_value p = *as<Tpat_value>(d);
      p.pat = self.pat(self, p.pat);
      n.pat_desc = make(std::move(p));
      break;
    }
    case Tpat_exception::kind_v: {
      Tpat_exception p = *as<Tpat_exception>(d);
      p.pat = self.pat(self, p.pat);
      n.pat_desc = make(std::move(p));
      break;
    }
    // Right before left: for (A | B) | C the calls reach C, B, A.
    case Tpat_or::kind_v: {
      Tpat_or p = *as<Tpat_or>(d);
      p.right = self.pat(self, p.right);
      p.left = self.pat(self, p.left);
      n.pat_desc = make(std::move(p));
      break;
    }
  }
  return make(std::move(n));
}

// A tag can carry several types, mapped in list order, while an inherited row has exactly one. The
// tag's other data comes over with the copy.
const Typedtree::row_field* row_field(const mapper& self, const Typedtree::row_field* x) {
  Typedtree::row_field n = *x;
  switch (n.rf_desc->kind) {
    case Ttag::kind_v: {
      Ttag t = *as<Ttag>(n.rf_desc);
      t.types = each_typ(self, t.types);
      n.rf_desc = make(std::move(t));
      break;
    }
    case Tinherit::kind_v: {
      Tinherit t = *as<Tinherit>(n.rf_desc);
      t.type = self.typ(self, t.type);
      n.rf_desc = make(std::move(t));
      break;
    }
  }
  return make(std::move(n));
}

// Works like `row_field`, except that a tag here has a single type.
const Typedtree::object_field* object_field(const mapper& self, const Typedtree::object_field* x) {
  Typedtree::object_field n = *x;
  switch (n.of_desc->kind) {
    case OTtag::kind_v: {
      OTtag t = *as<OTtag>(n.of_desc);
      t.type = self.typ(self, t.type);
      n.of_desc = make(std::move(t));
      break;
    }
    case OTinherit::kind_v: {
      OTinherit t = *as<OTinherit>(n.of_desc);
      t.type = self.typ(self, t.type);
      n.of_desc = make(std::move(t));
      break;
    }
  }
  return make(std::move(n));
}

// Opens in structures and expressions can name any module expression, which is mapped after the
// environment.
const Typedtree::open_declaration* open_declaration(const mapper& self,
                                                    const Typedtree::open_declaration* x) {
  Typedtree::open_declaration n = *x;
  n.open_env = self.env(self, n.open_env);
  n.open_expr = self.module_expr(self, n.open_expr);
  return make(std::move(n));
}

// Renews only the environment; the opened path is left in the copy.
const Typedtree::open_description* open_description(const mapper& self,
                                                    const Typedtree::open_description* x) {
  Typedtree::open_description n = *x;
  n.open_env = self.env(self, n.open_env);
  return make(std::move(n));
}

// The final environment is mapped before the items, so an operation that gathers facts from the
// items does not have them yet when this call of `env` happens.
const Typedtree::signature* signature(const mapper& self, const Typedtree::signature* x) {
  Typedtree::signature n = *x;
  n.sig_final_env = self.env(self, n.sig_final_env);
  n.sig_items = map_list(n.sig_items, [&](const Typedtree::signature_item* item) {
    return self.signature_item(self, item);
  });
  return make(std::move(n));
}

// Each item's environment comes before its description, and the final environment of the signature
// has already been mapped by then.
const Typedtree::signature_item* signature_item(const mapper& self,
                                                const Typedtree::signature_item* x) {
  check_stack();
  Typedtree::signature_item n = *x;
  n.sig_env = self.env(self, n.sig_env);
  const signature_item_desc* d = n.sig_desc;
  switch (d->kind) {
    case Tsig_value::kind_v: {
      Tsig_value s = *as<Tsig_value>(d);
      s.decl = self.value_description(self, s.decl);
      n.sig_desc = make(std::move(s));
      break;
    }
    // Flag and declarations go through `type_declarations` as one group, so a replacement can also
    // change whether the group is recursive.
    case Tsig_type::kind_v: {
      Tsig_type s = *as<Tsig_type>(d);
      std::tie(s.rec, s.decls) = self.type_declarations(self, {s.rec, s.decls});
      n.sig_desc = make(std::move(s));
      break;
    }
    // The operation expects a flag, so `Nonrec` is supplied for the call. Only the declarations
    // are taken from the result, and a flag changed by a replacement is dropped.
    case Tsig_typesubst::kind_v: {
      Tsig_typesubst s = *as<Tsig_typesubst>(d);
      s.decls = self.type_declarations(self, {Asttypes::rec_flag::Nonrec, s.decls}).second;
      n.sig_desc = make(std::move(s));
      break;
    }
    case Tsig_typext::kind_v: {
      Tsig_typext s = *as<Tsig_typext>(d);
      s.decl = self.type_extension(self, s.decl);
      n.sig_desc = make(std::move(s));
      break;
    }
    case Tsig_exception::kind_v: {
      Tsig_exception s = *as<Tsig_exception>(d);
      s.decl = self.type_exception(self, s.decl);
      n.sig_desc = make(std::move(s));
      break;
    }
    case Tsig_module::kind_v: {
      Tsig_module s = *as<Tsig_module>(d);
      s.decl = self.module_declaration(self, s.decl);
      n.sig_desc = make(std::move(s));
      break;
    }
    case Tsig_modsubst::kind_v: {
      Tsig_modsubst s = *as<Tsig_modsubst>(d);
      s.decl = self.module_substitution(self, s.decl);
      n.sig_desc = make(std::move(s));
      break;
    }
    // Each member goes through `module_declaration` separately; no slot receives the recursive
    // group as a whole, so a replacement that needs it must act on the item.
    case Tsig_recmodule::kind_v: {
      Tsig_recmodule s = *as<Tsig_recmodule>(d);
      s.decls = map_list(s.decls, [&](const Typedtree::module_declaration* md) {
        return self.module_declaration(self, md);
      });
      n.sig_desc = make(std::move(s));
      break;
    }
    case Tsig_modtype::kind_v: {
      Tsig_modtype s = *as<Tsig_modtype>(d);
      s.decl = self.module_type_declaration(self, s.decl);
      n.sig_desc = make(std::move(s));
      break;
    }
    case Tsig_modtypesubst::kind_v: {
      Tsig_modtypesubst s = *as<Tsig_modtypesubst>(d);
      s.decl = self.module_type_declaration(self, s.decl);
      n.sig_desc = make(std::move(s));
      break;
    }
    case Tsig_open::kind_v: {
      Tsig_open s = *as<Tsig_open>(d);
      s.decl = self.open_description(self, s.decl);
      n.sig_desc = make(std::move(s));
      break;
    }
    // `self.module_type` is passed on as the operation for the included part, so a replaced one
    // applies to includes as well.
    case Tsig_include::kind_v: {
      Tsig_include s = *as<Tsig_include>(d);
      s.decl = include_infos(self, self.module_type, s.decl);
      n.sig_desc = make(std::move(s));
      break;
    }
    case Tsig_class::kind_v: {
      Tsig_class s = *as<Tsig_class>(d);
      s.decls = map_list(s.decls, [&](const Typedtree::class_description* c) {
        return self.class_description(self, c);
      });
      n.sig_desc = make(std::move(s));
      break;
    }
    case Tsig_class_type::kind_v: {
      Tsig_class_type s = *as<Tsig_class_type>(d);
      s.decls = map_list(s.decls, [&](const Typedtree::class_type_declaration* c) {
        return self.class_type_declaration(self, c);
      });
      n.sig_desc = make(std::move(s));
      break;
    }
    case Tsig_attribute::kind_v: break;
  }
  return make(std::move(n));
}

// Maps the final environment before the items, as `signature` does. The iterator of
// tast_iterator.h takes the items of a structure first, so a stateful operation moved from one to
// the other sees a different order.
const Typedtree::structure* structure(const mapper& self, const Typedtree::structure* x) {
  Typedtree::structure n = *x;
  n.str_final_env = self.env(self, n.str_final_env);
  n.str_items = map_list(n.str_items, [&](const Typedtree::structure_item* item) {
    return self.structure_item(self, item);
  });
  return make(std::move(n));
}

// Maps the item's environment, then its description. An attribute item keeps its description and
// only the item is copied.
const Typedtree::structure_item* structure_item(const mapper& self,
                                                const Typedtree::structure_item* x) {
  check_stack();
  Typedtree::structure_item n = *x;
  n.str_env = self.env(self, n.str_env);
  const structure_item_desc* d = n.str_desc;
  switch (d->kind) {
    case Tstr_eval::kind_v: {
      Tstr_eval s = *as<Tstr_eval>(d);
      s.exp = self.expr(self, s.exp);
      n.str_desc = make(std::move(s));
      break;
    }
    // The top-level form of `let`: the same group operation is used, but there is no body to
    // follow.
    case Tstr_value::kind_v: {
      Tstr_value s = *as<Tstr_value>(d);
      std::tie(s.rec, s.bindings) = self.value_bindings(self, {s.rec, s.bindings});
      n.str_desc = make(std::move(s));
      break;
    }
    case Tstr_primitive::kind_v: {
      Tstr_primitive s = *as<Tstr_primitive>(d);
      s.decl = self.value_description(self, s.decl);
      n.str_desc = make(std::move(s));
      break;
    }
    case Tstr_type::kind_v: {
      Tstr_type s = *as<Tstr_type>(d);
      std::tie(s.rec, s.decls) = self.type_declarations(self, {s.rec, s.decls});
      n.str_desc = make(std::move(s));
      break;
    }
    case Tstr_typext::kind_v: {
      Tstr_typext s = *as<Tstr_typext>(d);
      s.decl = self.type_extension(self, s.decl);
      n.str_desc = make(std::move(s));
      break;
    }
    case Tstr_exception::kind_v: {
      Tstr_exception s = *as<Tstr_exception>(d);
      s.decl = self.type_exception(self, s.decl);
      n.str_desc = make(std::move(s));
      break;
    }
    case Tstr_module::kind_v: {
      Tstr_module s = *as<Tstr_module>(d);
      s.binding = self.module_binding(self, s.binding);
      n.str_desc = make(std::move(s));
      break;
    }
    // As in signatures, the members are mapped one at a time in list order and the group has no
    // slot of its own.
    case Tstr_recmodule::kind_v: {
      Tstr_recmodule s = *as<Tstr_recmodule>(d);
      s.bindings = map_list(s.bindings, [&](const Typedtree::module_binding* mb) {
        return self.module_binding(self, mb);
      });
      n.str_desc = make(std::move(s));
      break;
    }
    case Tstr_modtype::kind_v: {
      Tstr_modtype s = *as<Tstr_modtype>(d);
      s.decl = self.module_type_declaration(self, s.decl);
      n.str_desc = make(std::move(s));
      break;
    }
    case Tstr_open::kind_v: {
      Tstr_open s = *as<Tstr_open>(d);
      s.decl = self.open_declaration(self, s.decl);
      n.str_desc = make(std::move(s));
      break;
    }
    // Only the declaration in the first half is mapped; the second half is kept beside it.
    case Tstr_class::kind_v: {
      Tstr_class s = *as<Tstr_class>(d);
      s.decls = map_list(s.decls, [&](const auto& c) {
        return std::pair{self.class_declaration(self, c.first), c.second};
      });
      n.str_desc = make(std::move(s));
      break;
    }
    // The id and the name stay as they were, so a replacement that renames a class type inside its
    // declaration must update this triple too.
    case Tstr_class_type::kind_v: {
      Tstr_class_type s = *as<Tstr_class_type>(d);
      s.decls = map_list(s.decls, [&](const auto& c) {
        auto [id, name, decl] = c;
        return std::tuple{id, name, self.class_type_declaration(self, decl)};
      });
      n.str_desc = make(std::move(s));
      break;
    }
    case Tstr_include::kind_v: {
      Tstr_include s = *as<Tstr_include>(d);
      s.decl = include_infos(self, self.module_expr, s.decl);
      n.str_desc = make(std::move(s));
      break;
    }
    case Tstr_attribute::kind_v: break;
  }
  return make(std::move(n));
}

// Maps the environment, then the parts of the description. Type nodes recurse directly and also by
// way of row fields, object fields and packages.
const core_type* typ(const mapper& self, const core_type* x) {
  check_stack();
  core_type n = *x;
  n.ctyp_env = self.env(self, n.ctyp_env);
  const core_type_desc* d = n.ctyp_desc;
  switch (d->kind) {
    // Nothing below to map: the description is shared and the node copied.
    case Ttyp_any::kind_v:
    case Ttyp_var::kind_v: break;
    // The result comes first, so `a -> b -> c` is reached as c, b, a. An operation that numbers
    // arguments must allow for this.
    case Ttyp_arrow::kind_v: {
      Ttyp_arrow t = *as<Ttyp_arrow>(d);
      t.res = self.typ(self, t.res);
      t.arg = self.typ(self, t.arg);
      n.ctyp_desc = make(std::move(t));
      break;
    }
    case Ttyp_tuple::kind_v: {
      Ttyp_tuple t = *as<Ttyp_tuple>(d);
      t.types = each_typ(self, t.types);
      n.ctyp_desc = make(std::move(t));
      break;
    }
    case Ttyp_constr::kind_v: {
      Ttyp_constr t = *as<Ttyp_constr>(d);
      t.args = each_typ(self, t.args);
      n.ctyp_desc = make(std::move(t));
      break;
    }
    case Ttyp_class::kind_v: {
      Ttyp_class t = *as<Ttyp_class>(d);
      t.args = each_typ(self, t.args);
      n.ctyp_desc = make(std::move(t));
      break;
    }
    case Ttyp_object::kind_v: {
      Ttyp_object t = *as<Ttyp_object>(d);
      t.fields = map_list(
          t.fields, [&](const Typedtree::object_field* f) { return self.object_field(self, f); });
      n.ctyp_desc = make(std::move(t));
      break;
    }
    case Ttyp_alias::kind_v: {
      Ttyp_alias t = *as<Ttyp_alias>(d);
      t.type = self.typ(self, t.type);
      n.ctyp_desc = make(std::move(t));
      break;
    }
    case Ttyp_variant::kind_v: {
      Ttyp_variant t = *as<Ttyp_variant>(d);
      t.fields = map_list(t.fields,
                          [&](const Typedtree::row_field* f) { return self.row_field(self, f); });
      n.ctyp_desc = make(std::move(t));
      break;
    }
    // Only the type under the quantifier is mapped; the variable names are kept, so a replacement
    // that renames variables must handle this node as well.
    case Ttyp_poly::kind_v: {
      Ttyp_poly t = *as<Ttyp_poly>(d);
      t.type = self.typ(self, t.type);
      n.ctyp_desc = make(std::move(t));
      break;
    }
    case Ttyp_package::kind_v: {
      Ttyp_package t = *as<Ttyp_package>(d);
      t.package = self.package_type(self, t.package);
      n.ctyp_desc = make(std::move(t));
      break;
    }
  }
  return make(std::move(n));
}

// Goes through the constraints, the kind, the manifest and finally the parameters, so the uses of
// a type variable are visited before the parameter that introduces it.
const Typedtree::type_declaration* type_declaration(const mapper& self,
                                                    const Typedtree::type_declaration* x) {
  Typedtree::type_declaration n = *x;
  n.typ_cstrs = map_list(n.typ_cstrs, [&](const auto& c) {
    auto [left, right, loc] = c;
    // A braced initializer evaluates from left to right, so mapping both types inside the tuple
    // would visit the left one first. The two locals put the right side first while the tuple
    // keeps its layout.
    const core_type* r = self.typ(self, right);
    const core_type* l = self.typ(self, left);
    return std::tuple{l, r, loc};
  });
  n.typ_kind = self.type_kind(self, n.typ_kind);
  n.typ_manifest = map_opt(n.typ_manifest, [&](const core_type* t) { return self.typ(self, t); });
  n.typ_params = params(self, n.typ_params);
  return make(std::move(n));
}

// The group is a by-value parameter, so replacing its list leaves the caller's pair alone. The
// flag in the first half is returned as it came.
type_declaration_group type_declarations(const mapper& self, type_declaration_group x) {
  x.second = map_list(x.second, [&](const Typedtree::type_declaration* d) {
    return self.type_declaration(self, d);
  });
  return x;
}

// The parameters come before the constructors here, while `type_declaration` leaves them until
// last.
const Typedtree::type_extension* type_extension(const mapper& self,
                                                const Typedtree::type_extension* x) {
  Typedtree::type_extension n = *x;
  n.tyext_params = params(self, n.tyext_params);
  n.tyext_constructors =
      map_list(n.tyext_constructors, [&](const Typedtree::extension_constructor* c) {
        return self.extension_constructor(self, c);
      });
  return make(std::move(n));
}

// An exception holds exactly one constructor, so the same slot is used as for each constructor of
// an extension.
const Typedtree::type_exception* type_exception(const mapper& self,
                                                const Typedtree::type_exception* x) {
  Typedtree::type_exception n = *x;
  n.tyexn_constructor = self.extension_constructor(self, n.tyexn_constructor);
  return make(std::move(n));
}

// Abstract and open kinds hold no types and are returned without a copy. Constructors and labels
// go through the fixed rebuilders, so a replacement sees their types but not the constructors or
// labels themselves.
const Typedtree::type_kind* type_kind(const mapper& self, const Typedtree::type_kind* x) {
  switch (x->kind) {
    case Ttype_abstract::kind_v:
    case Ttype_open::kind_v: return x;
    case Ttype_variant::kind_v: {
      Ttype_variant n = *as<Ttype_variant>(x);
      n.constructors = map_list(n.constructors, [&](const constructor_declaration* cd) {
        return constructor_decl(self, cd);
      });
      return make(std::move(n));
    }
    case Ttype_record::kind_v: {
      Ttype_record n = *as<Ttype_record>(x);
      n.labels =
          map_list(n.labels, [&](const label_declaration* ld) { return label_decl(self, ld); });
      return make(std::move(n));
    }
  }
  Layout::bad_kind();
}

// The pattern comes before the expression, the opposite of `case_`: `let x = 1` gives x, then 1.
const Typedtree::value_binding* value_binding(const mapper& self,
                                              const Typedtree::value_binding* x) {
  Typedtree::value_binding n = *x;
  n.vb_pat = self.pat(self, n.vb_pat);
  n.vb_expr = self.expr(self, n.vb_expr);
  return make(std::move(n));
}

// Maps the bindings in list order and passes the flag through. Local, top-level and class `let`
// all come here, so one replacement covers the three.
value_binding_group value_bindings(const mapper& self, value_binding_group x) {
  x.second = map_list(
      x.second, [&](const Typedtree::value_binding* vb) { return self.value_binding(self, vb); });
  return x;
}

const Typedtree::value_description* value_description(const mapper& self,
                                                      const Typedtree::value_description* x) {
  Typedtree::value_description n = *x;
  n.val_desc = self.typ(self, n.val_desc);
  return make(std::move(n));
}

// The type forms map a declaration and the module type forms a module type. The path being
// constrained is held by the enclosing `Tmty_with`, not here.
const Typedtree::with_constraint* with_constraint(const mapper& self,
                                                  const Typedtree::with_constraint* x) {
  switch (x->kind) {
    case Twith_type::kind_v: {
      Twith_type n = *as<Twith_type>(x);
      n.decl = self.type_declaration(self, n.decl);
      return make(std::move(n));
    }
    case Twith_typesubst::kind_v: {
      Twith_typesubst n = *as<Twith_typesubst>(x);
      n.decl = self.type_declaration(self, n.decl);
      return make(std::move(n));
    }
    case Twith_modtype::kind_v: {
      Twith_modtype n = *as<Twith_modtype>(x);
      n.mty = self.module_type(self, n.mty);
      return make(std::move(n));
    }
    case Twith_modtypesubst::kind_v: {
      Twith_modtypesubst n = *as<Twith_modtypesubst>(x);
      n.mty = self.module_type(self, n.mty);
      return make(std::move(n));
    }
    // These two kinds only refer to a module and are shared with the old tree.
    case Twith_module::kind_v:
    case Twith_modsubst::kind_v: return x;
  }
  Layout::bad_kind();
}

// The slot list is expanded into designated initializers, which C++ requires in the order of the
// members. Each slot is set to the function of the same name, so a slot added to the list needs a
// default so named in this namespace. One macro serves both sorts of slot because only the name
// matters here. `constinit` demands initialization at compile time, so the record can be used even
// while other globals are being constructed.
constinit const mapper default_ = {
#define TAVIK_TAST_DEFAULT(slot, type) .slot = slot,
    TAVIK_TAST_SLOTS(TAVIK_TAST_DEFAULT, TAVIK_TAST_DEFAULT)
#undef TAVIK_TAST_DEFAULT
    .data = nullptr,
};

}  // namespace tavik::Tast_mapper
