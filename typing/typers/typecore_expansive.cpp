/*
 * Decides expansiveness by one recursive walk over the typed tree. Expressions and modules call
 * each other: a let-module or pack goes from expression to module, a structure item or unpack goes
 * back. The answer is false as soon as one relevant part is expansive, and kinds that cannot be
 * judged by their parts are answered outright. The walk reads the tree and keeps no state. The
 * level check at the end is separate: it visits a type graph and uses the marks on its nodes,
 * which it must clear again.
 */
#include "tavik/typing/typers/typecore_expansive.h"

#include <algorithm>
#include <vector>

#include "tavik/typing/typedtree/typedtree_patterns.h"
#include "tavik/typing/typers/typecore_statements.h"
#include "tavik/typing/types/btype.h"
#include "tavik/utils/stack_check.h"

namespace tavik::Typecore {

using namespace Types;
namespace T = Typedtree;
using kind = T::expression_desc::kind_t;

namespace {

bool all_nonexpansive(const arena_list<const T::expression*>& es) {
  return std::all_of(es.begin(), es.end(), is_nonexpansive);
}

// An argument whose second component is empty was left out of the call. With its first argument
// missing the application cannot run the function body yet, so the function and the arguments that
// are given decide. With the first argument present the body may run, and only the raising
// primitives are accepted.
bool nonexpansive_apply(const T::Texp_apply* a) {
  const auto& args = a->args;
  if (!args.empty() && !args[0].second) {
    // A partial application leaving out its first parameter.
    return is_nonexpansive(a->fn) &&
           std::all_of(args.begin(), args.end(), [](const T::argument& x) {
             return is_nonexpansive_opt(x.second);
           });
  }
  // Raising returns no value, so the result cannot hold fresh state. The size test comes before
  // args[0] is read, which keeps an empty argument list from being indexed.
  const bool raises = is_prim("%raise", a->fn) || is_prim("%reraise", a->fn) ||
                      is_prim("%raise_notrace", a->fn);
  return raises && args.size() == 1 && args[0].first->kind == Asttypes::arg_label::kind_t::Nolabel &&
         args[0].second && is_nonexpansive(*args[0].second);
}

bool has_exception_pattern(const T::pattern* p) {
  return T::exists_general_pattern(
      [](const T::pattern* q) { return q->pat_desc->kind == T::pattern_desc::kind_t::Tpat_exception; },
      p);
}

// Every variable of the object is one of its own fields, immutable, and every initial value
// and initializer is non-expansive.
bool nonexpansive_object(const T::class_structure* body) {
  // The count goes up for each variable the body declares and down for each one in the class
  // signature, so it ends at zero only when the two numbers agree. Two declared and three in the
  // signature leave -1, and the object is expansive.
  int count = 0;
  for (const T::class_field* f : body->cstr_fields) {
    const T::class_field_desc* d = f->cf_desc;
    switch (d->kind) {
      case T::class_field_desc::kind_t::Tcf_inherit: return false;
      case T::class_field_desc::kind_t::Tcf_val: {
        ++count;
        // A variable without a concrete value has nothing to check here, but it has already been
        // counted.
        if (auto* c = dyn_as<T::Tcfk_concrete>(as<T::Tcf_val>(d)->kind_))
          if (!is_nonexpansive(c->exp)) return false;
        break;
      }
      case T::class_field_desc::kind_t::Tcf_initializer:
        if (!is_nonexpansive(as<T::Tcf_initializer>(d)->exp)) return false;
        break;
      // Methods run only when they are called, so their bodies are not examined.
      case T::class_field_desc::kind_t::Tcf_method:
      case T::class_field_desc::kind_t::Tcf_constraint:
      case T::class_field_desc::kind_t::Tcf_attribute: break;
    }
  }
  for (const auto& [name, var] : body->cstr_type->csig_vars.bindings) {
    (void)name;
    --count;
    if (std::get<0>(var) == Asttypes::mutable_flag::Mutable) return false;
  }
  return count == 0;
}

bool nonexpansive_item(const T::structure_item* item) {
  const T::structure_item_desc* d = item->str_desc;
  using K = T::structure_item_desc::kind_t;
  switch (d->kind) {
    // An evaluated item binds no name in the structure, so its expression is not examined. The
    // other kinds in this group declare things without computing a value.
    case K::Tstr_eval:
    case K::Tstr_primitive:
    case K::Tstr_type:
    case K::Tstr_modtype:
    case K::Tstr_class_type:
    case K::Tstr_attribute: return true;
    case K::Tstr_value: {
      const auto& vbs = as<T::Tstr_value>(d)->bindings;
      return std::all_of(vbs.begin(), vbs.end(),
                         [](const T::value_binding* vb) { return is_nonexpansive(vb->vb_expr); });
    }
    case K::Tstr_module: return is_nonexpansive_mod(as<T::Tstr_module>(d)->binding->mb_expr);
    case K::Tstr_open: return is_nonexpansive_mod(as<T::Tstr_open>(d)->decl->open_expr);
    case K::Tstr_include: return is_nonexpansive_mod(as<T::Tstr_include>(d)->decl->incl_mod);
    case K::Tstr_recmodule: {
      const auto& mbs = as<T::Tstr_recmodule>(d)->bindings;
      return std::all_of(mbs.begin(), mbs.end(), [](const T::module_binding* mb) {
        return is_nonexpansive_mod(mb->mb_expr);
      });
    }
    // Declaring a new exception creates a fresh constructor each time the structure is evaluated;
    // a rebinding only gives another name to an existing one. Type extensions below follow the
    // same rule for each of their constructors.
    case K::Tstr_exception:
      return as<T::Tstr_exception>(d)->decl->tyexn_constructor->ext_kind->kind ==
             T::extension_constructor_kind::kind_t::Text_rebind;
    case K::Tstr_typext: {
      const auto& cs = as<T::Tstr_typext>(d)->decl->tyext_constructors;
      return std::all_of(cs.begin(), cs.end(), [](const T::extension_constructor* c) {
        return c->ext_kind->kind == T::extension_constructor_kind::kind_t::Text_rebind;
      });
    }
    case K::Tstr_class: return false;
  }
  return false;
}

}  // namespace

bool is_nonexpansive(const T::expression* e) {
  // The recursion is as deep as the expression nests, so the stack is checked on every entry.
  check_stack();
  const T::expression_desc* d = e->exp_desc;
  switch (d->kind) {
    case kind::Texp_ident:
    case kind::Texp_constant:
    case kind::Texp_unreachable:
    case kind::Texp_function: return true;
    // An empty array has no cell that could be written, while one with elements is fresh mutable
    // storage.
    case kind::Texp_array: return as<T::Texp_array>(d)->exps.empty();
    case kind::Texp_let: {
      auto* l = as<T::Texp_let>(d);
      return std::all_of(l->bindings.begin(), l->bindings.end(),
                         [](const T::value_binding* vb) { return is_nonexpansive(vb->vb_expr); }) &&
             is_nonexpansive(l->body);
    }
    case kind::Texp_apply: return nonexpansive_apply(as<T::Texp_apply>(d));
    // A case with an exception pattern also handles what the scrutinee raises, so the match is
    // refused just as Texp_try is below.
    case kind::Texp_match: {
      auto* m = as<T::Texp_match>(d);
      return is_nonexpansive(m->exp) &&
             std::all_of(m->cases.begin(), m->cases.end(), [](const T::case_* c) {
               return is_nonexpansive_opt(c->c_guard) && is_nonexpansive(c->c_rhs) &&
                      !has_exception_pattern(c->c_lhs);
             });
    }
    case kind::Texp_tuple: return all_nonexpansive(as<T::Texp_tuple>(d)->exps);
    case kind::Texp_construct: return all_nonexpansive(as<T::Texp_construct>(d)->args);
    case kind::Texp_variant: return is_nonexpansive_opt(as<T::Texp_variant>(d)->arg);
    case kind::Texp_record: {
      auto* r = as<T::Texp_record>(d);
      for (const auto& [label, def] : *r->fields) {
        auto* o = dyn_as<T::Overridden>(def);
        if (o == nullptr) continue;
        // An overridden mutable field makes the record a fresh mutable cell, however simple its
        // initial value is.
        if (label->ldesc_mut == Asttypes::mutable_flag::Mutable || !is_nonexpansive(o->exp))
          return false;
      }
      return is_nonexpansive_opt(r->extended);
    }
    case kind::Texp_field: return is_nonexpansive(as<T::Texp_field>(d)->record);
    case kind::Texp_assert: return is_nonexpansive(as<T::Texp_assert>(d)->exp);
    case kind::Texp_lazy: return is_nonexpansive(as<T::Texp_lazy>(d)->exp);
    case kind::Texp_ifthenelse: {
      auto* i = as<T::Texp_ifthenelse>(d);
      // The condition is not examined, since only the branches give the result. A sequence
      // likewise looks at its second part alone.
      return is_nonexpansive(i->then_exp) && is_nonexpansive_opt(i->else_exp);
    }
    case kind::Texp_sequence: return is_nonexpansive(as<T::Texp_sequence>(d)->second);
    // With parameters still to come, new gives a function and builds nothing yet. At arity 0 the
    // object is created at once, so the answer is false.
    case kind::Texp_new: return Btype::class_type_arity(as<T::Texp_new>(d)->decl->cty_type) > 0;
    case kind::Texp_object: return nonexpansive_object(as<T::Texp_object>(d)->body);
    case kind::Texp_letmodule: {
      auto* l = as<T::Texp_letmodule>(d);
      return is_nonexpansive_mod(l->mod) && is_nonexpansive(l->body);
    }
    case kind::Texp_open: {
      auto* o = as<T::Texp_open>(d);
      return is_nonexpansive_mod(o->decl->open_expr) && is_nonexpansive(o->body);
    }
    case kind::Texp_pack: return is_nonexpansive_mod(as<T::Texp_pack>(d)->mod);
    case kind::Texp_try:
    case kind::Texp_setfield:
    case kind::Texp_while:
    case kind::Texp_for:
    case kind::Texp_send:
    case kind::Texp_instvar:
    case kind::Texp_setinstvar:
    case kind::Texp_override:
    case kind::Texp_letexception:
    case kind::Texp_letop:
    case kind::Texp_extension_constructor: return false;
  }
  // The switch has no default, and a kind outside it gets the cautious answer, which only costs
  // generality.
  return false;
}

bool is_nonexpansive_mod(const T::module_expr* m) {
  check_stack();
  const T::module_expr_desc* d = m->mod_desc;
  using K = T::module_expr_desc::kind_t;
  switch (d->kind) {
    case K::Tmod_ident:
    case K::Tmod_functor: return true;
    // Applying a functor runs its body, whereas naming a functor or defining one does not.
    case K::Tmod_apply: return false;
    case K::Tmod_constraint: return is_nonexpansive_mod(as<T::Tmod_constraint>(d)->mod);
    case K::Tmod_unpack: return is_nonexpansive(as<T::Tmod_unpack>(d)->exp);
    case K::Tmod_structure: {
      const auto& items = as<T::Tmod_structure>(d)->str->str_items;
      return std::all_of(items.begin(), items.end(), nonexpansive_item);
    }
  }
  return false;
}

bool is_nonexpansive_opt(std::optional<const T::expression*> e) {
  return !e || is_nonexpansive(*e);
}

bool maybe_expansive(const T::expression* e) { return !is_nonexpansive(e); }

bool generalizable(int level, type_expr* ty) {
  // An explicit stack: type graphs from outside may be deep.
  std::vector<type_expr*> todo{ty};
  bool ok = true;
  while (ok && !todo.empty()) {
    type_expr* t = repr(todo.back());
    todo.pop_back();
    // Skipping marked nodes makes shared parts cheap and lets the loop end on cyclic types. It
    // relies on no node of ty being marked on entry.
    if (!Btype::not_marked_node(t)) continue;
    // The comparison is strict: for level 3, a node at level 3 fails and one at level 4 passes.
    if (get_level(t) <= level) {
      ok = false;
      break;
    }
    Btype::flip_mark_node(t);
    Btype::iter_type_expr([&](type_expr* c) { todo.push_back(c); }, t);
  }
  // This runs after an early stop too. Marks left behind would make a later walk skip those nodes.
  Btype::unmark_type(ty);
  return ok;
}

}  // namespace tavik::Typecore
