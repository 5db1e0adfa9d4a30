/*
 * Walks a parsed program and gathers in free_structure_names the outside module names it refers
 * to. A scope maps locally bound modules to nodes, each holding the names its use costs and its
 * known submodules; walkers pass scopes down, extend them at binders and look paths up in them. A
 * path with an unbound head costs that head, while a bound one costs what its node says, which
 * lets an alias defer its cost until it is used. Names pile up across calls, so init has to run
 * before an unrelated unit is walked.
 */
#include "tavik/parsing/depend.h"

#include <algorithm>

#include "tavik/parsing/builtin_attributes.h"
#include "tavik/parsing/location.h"
#include "tavik/utils/clflags.h"
#include "tavik/utils/exn.h"
#include "tavik/utils/stack_check.h"

namespace tavik::Depend {

using namespace Parsetree;

// Stands for a module that is bound but costs nothing: a path through it is found, so its head is
// not recorded, and the free set found is empty. Functor parameters, recursive modules and
// unpacked modules are bound to it.
const module_node empty_node{};

// add_names only unions into this set, so duplicates collapse, and a walk cut short by an
// exception leaves the names gathered up to then.
name_set free_structure_names;
// Result of the pattern walk in progress. add_pattern reseeds it, so one pattern walk must end
// before another starts; add_pattern_inner keeps to this because nothing it calls walks an
// expression.
scope pattern_bv;

// The reset that matters between units is that of free_structure_names, since add_pattern reseeds
// pattern_bv on its own.
void init() {
  free_structure_names = {};
  pattern_bv = {};
}

// Using the node costs name, and it has no known submodules. With M bound to a leaf of A, the path
// M.B.C stops at M and costs A.
module_node make_leaf(const std::string& name) { return {name_set::singleton(name), {}}; }

// The node's own free set is empty, so reaching it costs nothing; only a path going on into a
// member can cost something.
module_node make_node(const scope& members) { return {{}, members}; }

// Builds a new tree with w in the free set of the node and of all its descendants, so a path
// ending at any depth costs w too. With w = {X}, a node {A} with member M of {B} becomes {X, A}
// with M of {X, B}.
module_node weaken_map(const name_set& w, const module_node& node) {
  check_stack();
  return {w.union_(node.free),
          node.members.map([&](const module_node& m) { return weaken_map(w, m); })};
}

const scope& get_map(const module_node& node) { return node.members; }

// Unites the free sets of the whole tree: a node {X} with a member M of {A} gives {X, A}. This
// settles the costs that aliases deferred into member nodes.
name_set collect_free(const module_node& node) {
  check_stack();
  name_set acc = node.free;
  node.members.iter(
      [&](const std::string&, const module_node& m) { acc = acc.union_(collect_free(m)); });
  return acc;
}

namespace {

// The free names of the deepest node reached along path, or none when its first component is
// unbound.
const name_set* lookup_free_opt(const std::vector<std::string>& path, const scope& s) {
  // Each step that succeeds overwrites found, so a path bound only part way still gives a result.
  // If A has free set {X} and a member B with {Y}, then A.B.C gives {Y}, as C is missing, and A.C
  // gives {X}. The pointer leads into s and must not outlive it.
  const scope* current = &s;
  const name_set* found = nullptr;
  for (const std::string& name : path) {
    const module_node* n = current->find_opt(name);
    if (!n) break;
    found = &n->free;
    current = &n->members;
  }
  return found;
}

// s with every member added, a member replacing a binding of the same name.
scope add_members(const scope& s, const scope& members) {
  return s.union_([](const std::string&, const module_node&,
                     const module_node& m) { return std::optional<module_node>(m); },
                  members);
}

scope bind_name(const scope& s, const loc<std::optional<arena_string>>& name,
                const module_node& n) {
  // A module written as _ has no name and binds nothing, so s comes back unchanged.
  return name.txt ? s.add(name.txt->str(), n) : s;
}

}  // namespace

// Throws when the first component is unbound or the path is empty. A path bound only part way does
// not throw but gives the set of the last node found.
name_set lookup_free(const std::vector<std::string>& path, const scope& s) {
  if (const name_set* r = lookup_free_opt(path, s)) return *r;
  throw Not_found();
}

const module_node* lookup_map_opt(const Longident::t* lid, const scope& s) {
  check_stack();
  switch (lid->kind) {
    case Longident::Lid_simple::kind_v:
      return s.find_opt(as<Longident::Lid_simple>(lid)->name.str());
    case Longident::Lid_dot::kind_v: {
      auto* d = as<Longident::Lid_dot>(lid);
      const module_node* prefix = lookup_map_opt(d->prefix, s);
      return prefix ? prefix->members.find_opt(d->name.str()) : nullptr;
    }
    case Longident::Lid_apply::kind_v: return nullptr;
  }
  return nullptr;
}

// For callers that treat an unbound path as an error; the reference lives no longer than s.
const module_node& lookup_map(const Longident::t* lid, const scope& s) {
  if (const module_node* n = lookup_map_opt(lid, s)) return *n;
  throw Not_found();
}

void add_names(const name_set& names) { free_structure_names = names.union_(free_structure_names); }

// Records what a module path costs. With an unbound head only the head counts, so A.B.C records A.
// With a bound head, the free set of the deepest node found is recorded in its place.
void add_path(const scope& s, const Longident::t* lid, const std::vector<std::string>& suffix) {
  check_stack();
  // The dotted components down to the head, innermost last.
  std::vector<std::string> components;
  const Longident::t* head = lid;
  while (auto* d = dyn_as<Longident::Lid_dot>(head)) {
    components.push_back(d->name.str());
    head = d->prefix;
  }
  switch (head->kind) {
    case Longident::Lid_simple::kind_v: {
      const std::string name = as<Longident::Lid_simple>(head)->name.str();
      components.push_back(name);
      // For A.B.C the loop pushed C and B, and A was added last, while lookup_free_opt wants the
      // head first. The suffix continues the path inwards, so it is appended after the reversal.
      std::reverse(components.begin(), components.end());
      components.insert(components.end(), suffix.begin(), suffix.end());
      const name_set* found = lookup_free_opt(components, s);
      // A set that is found but empty differs from none: it marks a local module, and recording
      // its name would report an outside dependency that does not exist.
      add_names(found ? *found : name_set::singleton(name));
      break;
    }
    case Longident::Lid_apply::kind_v: {
      // The components after an application cost nothing of their own.
      auto* a = as<Longident::Lid_apply>(head);
      // F(X).M records F and X, each as a path of its own, so either may be local or outside
      // independently of the other. The suffix plays no part here.
      add_path(s, a->functor);
      add_path(s, a->argument);
      break;
    }
    case Longident::Lid_dot::kind_v: break;  // not reached: the loop above took every dot
  }
}

// Meant for paths whose last component is not a module, such as a value, type, constructor or
// label: A.B.x costs the path A.B, and a bare x costs nothing.
void add_parent(const scope& s, const loc<const Longident::t*>& lid) {
  if (auto* d = dyn_as<Longident::Lid_dot>(lid.txt)) add_path(s, d->prefix);
}

// Here the last component is a module and counts too: a bare A records A, where add_parent would
// record nothing.
void add_module_path(const scope& s, const loc<const Longident::t*>& lid) { add_path(s, lid.txt); }

// The error extension ends the walk by throwing. Other extensions are passed over together with
// their payload, so names inside them are not recorded.
void handle_extension(const extension& ext) {
  const std::string_view name = ext.first.txt;
  if (name == "error" || name == "tavik.error")
    throw Location::Error(Builtin_attributes::error_of_extension(ext));
}

// Returns the scope seen after the open. A bound module costs its free set and lends its members.
// An unbound one costs its path and leaves s as it was, so a later B.x with B unbound still
// records B, whether or not the opened module has a B.
scope open_module(const scope& s, const Longident::t* lid) {
  if (const module_node* n = lookup_map_opt(lid, s)) {
    add_names(n->free);
    return add_members(s, n->members);
  }
  add_path(s, lid);
  return s;
}

// ---- Types ----

void add_type(const scope& s, const core_type* ty) {
  // Types bind no modules, so one scope serves the whole walk. Costs come from qualified names:
  // A.t list costs A, while t list and type variables cost nothing.
  check_stack();
  const core_type_desc* d = ty->ptyp_desc;
  switch (d->kind) {
    case Ptyp_any::kind_v:
    case Ptyp_var::kind_v: break;
    case Ptyp_arrow::kind_v: {
      auto* a = as<Ptyp_arrow>(d);
      add_type(s, a->arg);
      add_type(s, a->res);
      break;
    }
    case Ptyp_tuple::kind_v:
      for (const core_type* t : as<Ptyp_tuple>(d)->types) add_type(s, t);
      break;
    case Ptyp_constr::kind_v: {
      auto* c = as<Ptyp_constr>(d);
      add_parent(s, c->lid);
      for (const core_type* t : c->args) add_type(s, t);
      break;
    }
    case Ptyp_object::kind_v:
      for (const object_field* f : as<Ptyp_object>(d)->fields) {
        switch (f->pof_desc->kind) {
          case Omethod::kind_v: add_type(s, as<Omethod>(f->pof_desc)->type); break;
          case Oinherit::kind_v: add_type(s, as<Oinherit>(f->pof_desc)->type); break;
        }
      }
      break;
    case Ptyp_class::kind_v: {
      auto* c = as<Ptyp_class>(d);
      add_parent(s, c->lid);
      for (const core_type* t : c->args) add_type(s, t);
      break;
    }
    case Ptyp_alias::kind_v: add_type(s, as<Ptyp_alias>(d)->type); break;
    case Ptyp_variant::kind_v:
      for (const row_field* f : as<Ptyp_variant>(d)->fields) {
        switch (f->prf_desc->kind) {
          case Rtag::kind_v:
            for (const core_type* t : as<Rtag>(f->prf_desc)->types) add_type(s, t);
            break;
          case Rinherit::kind_v: add_type(s, as<Rinherit>(f->prf_desc)->type); break;
        }
      }
      break;
    case Ptyp_poly::kind_v: add_type(s, as<Ptyp_poly>(d)->type); break;
    case Ptyp_package::kind_v: add_package_type(s, as<Ptyp_package>(d)->package); break;
    case Ptyp_extension::kind_v: handle_extension(as<Ptyp_extension>(d)->ext); break;
  }
}

void add_package_type(const scope& s, const package_type& pt) {
  // (module A.S with type t = B.t) costs A and B. The constrained name on the left is not looked
  // up.
  add_parent(s, pt.first);
  for (const auto& [name, type] : pt.second) add_type(s, type);
}

void add_constructor_arguments(const scope& s, const constructor_arguments* args) {
  switch (args->kind) {
    case Pcstr_tuple::kind_v:
      for (const core_type* t : as<Pcstr_tuple>(args)->types) add_type(s, t);
      break;
    case Pcstr_record::kind_v:
      for (const label_declaration* l : as<Pcstr_record>(args)->labels) add_type(s, l->pld_type);
      break;
  }
}

void add_constructor_decl(const scope& s, const constructor_declaration* decl) {
  add_constructor_arguments(s, decl->pcd_args);
  add_opt(add_type, s, decl->pcd_res);
}

void add_type_declaration(const scope& s, const type_declaration* decl) {
  // Both sides of a constraint count, so constraint 'a = A.t costs A. The manifest and the kind
  // are separate and can both be there: type t = A.t = C of B.u costs A through the manifest and B
  // through the constructor.
  for (const auto& [t1, t2, l] : decl->ptype_cstrs) {
    add_type(s, t1);
    add_type(s, t2);
  }
  add_opt(add_type, s, decl->ptype_manifest);
  const type_kind* k = decl->ptype_kind;
  switch (k->kind) {
    case Ptype_abstract::kind_v:
    case Ptype_open::kind_v: break;
    case Ptype_variant::kind_v:
      for (const constructor_declaration* c : as<Ptype_variant>(k)->constructors)
        add_constructor_decl(s, c);
      break;
    case Ptype_record::kind_v:
      for (const label_declaration* l : as<Ptype_record>(k)->labels) add_type(s, l->pld_type);
      break;
  }
}

void add_extension_constructor(const scope& s, const extension_constructor* ext) {
  const extension_constructor_kind* k = ext->pext_kind;
  // A new constructor costs what its argument and result types cost. A rebinding such as exception
  // E = A.F costs only the prefix of the old name, here A.
  switch (k->kind) {
    case Pext_decl::kind_v: {
      auto* d = as<Pext_decl>(k);
      add_constructor_arguments(s, d->args);
      add_opt(add_type, s, d->res);
      break;
    }
    case Pext_rebind::kind_v: add_parent(s, as<Pext_rebind>(k)->lid); break;
  }
}

void add_type_extension(const scope& s, const type_extension* ext) {
  // type A.t += C of B.u costs A for the type being extended and B for the argument.
  add_parent(s, ext->ptyext_path);
  for (const extension_constructor* c : ext->ptyext_constructors) add_extension_constructor(s, c);
}

void add_type_exception(const scope& s, const type_exception* exn) {
  add_extension_constructor(s, exn->ptyext_constructor);
}

// ---- Patterns ----

namespace {

// Unpacked modules go to pattern_bv; a module opened in the pattern serves only its sub-pattern.
void add_pattern_inner(const scope& w, const pattern* pat) {
  // Lookups use w while new bindings go to pattern_bv, so a module unpacked in one part of a
  // pattern is not seen by its other parts: in ((module M), (x : M.t)) the M of M.t is looked up
  // in w.
  check_stack();
  const pattern_desc* d = pat->ppat_desc;
  switch (d->kind) {
    case Ppat_any::kind_v:
    case Ppat_var::kind_v:
    case Ppat_constant::kind_v:
    case Ppat_interval::kind_v: break;
    case Ppat_alias::kind_v: add_pattern_inner(w, as<Ppat_alias>(d)->pat); break;
    case Ppat_tuple::kind_v:
      for (const pattern* p : as<Ppat_tuple>(d)->pats) add_pattern_inner(w, p);
      break;
    case Ppat_array::kind_v:
      for (const pattern* p : as<Ppat_array>(d)->pats) add_pattern_inner(w, p);
      break;
    case Ppat_construct::kind_v: {
      auto* c = as<Ppat_construct>(d);
      add_parent(w, c->lid);
      if (c->arg) add_pattern_inner(w, c->arg->second);
      break;
    }
    case Ppat_variant::kind_v:
      if (auto arg = as<Ppat_variant>(d)->arg) add_pattern_inner(w, *arg);
      break;
    case Ppat_record::kind_v:
      for (const auto& [label, p] : as<Ppat_record>(d)->fields) {
        // A label may carry a module path: { A.x = p } costs A, and a bare label costs nothing.
        add_parent(w, label);
        add_pattern_inner(w, p);
      }
      break;
    case Ppat_or::kind_v: {
      auto* o = as<Ppat_or>(d);
      add_pattern_inner(w, o->left);
      add_pattern_inner(w, o->right);
      break;
    }
    case Ppat_constraint::kind_v: {
      auto* c = as<Ppat_constraint>(d);
      add_pattern_inner(w, c->pat);
      add_type(w, c->type);
      break;
    }
    case Ppat_type::kind_v: add_parent(w, as<Ppat_type>(d)->lid); break;
    case Ppat_lazy::kind_v: add_pattern_inner(w, as<Ppat_lazy>(d)->pat); break;
    case Ppat_exception::kind_v: add_pattern_inner(w, as<Ppat_exception>(d)->pat); break;
    case Ppat_unpack::kind_v:
      // (module _) binds nothing. A named module is bound to empty_node, so M.x in the code under
      // the pattern costs nothing; its package type, if written, is charged by the constraint
      // around it.
      if (const auto& name = as<Ppat_unpack>(d)->name.txt)
        pattern_bv = pattern_bv.add(name->str(), empty_node);
      break;
    case Ppat_open::kind_v: {
      auto* o = as<Ppat_open>(d);
      add_pattern_inner(open_module(w, o->lid.txt), o->pat);
      break;
    }
    case Ppat_extension::kind_v: handle_extension(as<Ppat_extension>(d)->ext); break;
  }
}

// `[%extension_constructor C]` names the constructor C, which costs its prefix.
bool add_extension_constructor_name(const scope& s, const extension& ext) {
  // Succeeds only for a payload of one item that is an expression and a constructor without
  // argument; A.C then costs A. On false nothing has been recorded, and add_expr hands the
  // extension to handle_extension.
  const std::string_view name = ext.first.txt;
  if (name != "extension_constructor" && name != "tavik.extension_constructor") return false;
  auto* str = dyn_as<Payload_structure>(ext.second);
  // The size test has to come before items[0] is read, since a payload can be empty.
  if (!str || str->items.size() != 1) return false;
  auto* eval = dyn_as<Pstr_eval>(str->items[0]->pstr_desc);
  if (!eval) return false;
  auto* c = dyn_as<Pexp_construct>(eval->exp->pexp_desc);
  if (!c || c->arg) return false;
  add_parent(s, c->lid);
  return true;
}

}  // namespace

// Returns s extended by the modules that pat unpacks. Seeding with s makes the result complete
// even for a pattern that binds nothing, and returning by value lets callers keep it across later
// pattern walks.
scope add_pattern(const scope& s, const pattern* pat) {
  pattern_bv = s;
  add_pattern_inner(s, pat);
  return pattern_bv;
}

// ---- Expressions ----

void add_expr(const scope& s, const expression* exp) {
  // A binder builds an extended scope and passes it to its body, so sibling expressions still see
  // s. Ordinary variables are not entered, because only module names decide what a path costs.
  check_stack();
  const expression_desc* d = exp->pexp_desc;
  switch (d->kind) {
    case Pexp_ident::kind_v: add_parent(s, as<Pexp_ident>(d)->lid); break;
    case Pexp_constant::kind_v:
    case Pexp_unreachable::kind_v: break;
    case Pexp_let::kind_v: {
      auto* l = as<Pexp_let>(d);
      add_expr(add_bindings(l->rec, s, l->bindings), l->body);
      break;
    }
    case Pexp_function::kind_v: add_cases(s, as<Pexp_function>(d)->cases); break;
    case Pexp_fun::kind_v: {
      auto* f = as<Pexp_fun>(d);
      // The default value lies outside the parameter's pattern, so it is walked in s; modules the
      // pattern unpacks are seen by the body alone.
      add_opt(add_expr, s, f->default_);
      add_expr(add_pattern(s, f->pat), f->body);
      break;
    }
    case Pexp_apply::kind_v: {
      auto* a = as<Pexp_apply>(d);
      add_expr(s, a->fn);
      for (const auto& [label, arg] : a->args) add_expr(s, arg);
      break;
    }
    case Pexp_match::kind_v: {
      auto* m = as<Pexp_match>(d);
      add_expr(s, m->exp);
      add_cases(s, m->cases);
      break;
    }
    case Pexp_try::kind_v: {
      auto* t = as<Pexp_try>(d);
      add_expr(s, t->exp);
      add_cases(s, t->cases);
      break;
    }
    case Pexp_tuple::kind_v:
      for (const expression* e : as<Pexp_tuple>(d)->exps) add_expr(s, e);
      break;
    case Pexp_array::kind_v:
      for (const expression* e : as<Pexp_array>(d)->exps) add_expr(s, e);
      break;
    case Pexp_construct::kind_v: {
      auto* c = as<Pexp_construct>(d);
      add_parent(s, c->lid);
      add_opt(add_expr, s, c->arg);
      break;
    }
    case Pexp_variant::kind_v: add_opt(add_expr, s, as<Pexp_variant>(d)->arg); break;
    case Pexp_record::kind_v: {
      auto* r = as<Pexp_record>(d);
      for (const auto& [label, e] : r->fields) {
        add_parent(s, label);
        add_expr(s, e);
      }
      add_opt(add_expr, s, r->base);
      break;
    }
    case Pexp_field::kind_v: {
      auto* f = as<Pexp_field>(d);
      add_expr(s, f->exp);
      add_parent(s, f->field);
      break;
    }
    case Pexp_setfield::kind_v: {
      auto* f = as<Pexp_setfield>(d);
      add_expr(s, f->record);
      add_parent(s, f->field);
      add_expr(s, f->value);
      break;
    }
    case Pexp_ifthenelse::kind_v: {
      auto* i = as<Pexp_ifthenelse>(d);
      add_expr(s, i->cond);
      add_expr(s, i->then_exp);
      add_opt(add_expr, s, i->else_exp);
      break;
    }
    case Pexp_sequence::kind_v: {
      auto* q = as<Pexp_sequence>(d);
      add_expr(s, q->first);
      add_expr(s, q->second);
      break;
    }
    case Pexp_while::kind_v: {
      auto* w = as<Pexp_while>(d);
      add_expr(s, w->cond);
      add_expr(s, w->body);
      break;
    }
    case Pexp_for::kind_v: {
      // The index is a pattern like any binder's: walked, and what it unpacks seen by the body.
      auto* f = as<Pexp_for>(d);
      const scope body_scope = add_pattern(s, f->pat);
      // The bounds are evaluated outside the loop's binder, so they get s and not body_scope.
      add_expr(s, f->start);
      add_expr(s, f->stop);
      add_expr(body_scope, f->body);
      break;
    }
    case Pexp_constraint::kind_v: {
      auto* c = as<Pexp_constraint>(d);
      add_expr(s, c->exp);
      add_type(s, c->type);
      break;
    }
    case Pexp_coerce::kind_v: {
      auto* c = as<Pexp_coerce>(d);
      add_expr(s, c->exp);
      add_opt(add_type, s, c->from);
      add_type(s, c->to);
      break;
    }
    case Pexp_send::kind_v: add_expr(s, as<Pexp_send>(d)->exp); break;
    case Pexp_new::kind_v: add_parent(s, as<Pexp_new>(d)->lid); break;
    case Pexp_setinstvar::kind_v: add_expr(s, as<Pexp_setinstvar>(d)->value); break;
    case Pexp_override::kind_v:
      for (const auto& [name, e] : as<Pexp_override>(d)->fields) add_expr(s, e);
      break;
    case Pexp_letmodule::kind_v: {
      auto* l = as<Pexp_letmodule>(d);
      // The module is walked before its name is bound, so it cannot refer to itself. With
      // transparent_modules set, let module M = A in M.x binds M to a leaf of A, and M.x then
      // records A; a body that never uses M leaves A unrecorded.
      const module_node n = add_module_binding(s, l->mod);
      add_expr(bind_name(s, l->name, n), l->body);
      break;
    }
    case Pexp_letexception::kind_v: {
      // The local exception's declaration is walked as a structure's would be.
      auto* l = as<Pexp_letexception>(d);
      add_extension_constructor(s, l->constructor);
      add_expr(s, l->body);
      break;
    }
    case Pexp_assert::kind_v: add_expr(s, as<Pexp_assert>(d)->exp); break;
    case Pexp_lazy::kind_v: add_expr(s, as<Pexp_lazy>(d)->exp); break;
    case Pexp_poly::kind_v: {
      auto* p = as<Pexp_poly>(d);
      add_expr(s, p->exp);
      add_opt(add_type, s, p->type);
      break;
    }
    case Pexp_object::kind_v: {
      const class_structure* body = as<Pexp_object>(d)->body;
      // The self pattern is walked first because its scope is the one the fields need.
      const scope inner = add_pattern(s, body->pcstr_self);
      for (const class_field* f : body->pcstr_fields) add_class_field(inner, f);
      break;
    }
    // The name bound here is a type, which has no entry in a scope, so s still fits the body.
    case Pexp_newtype::kind_v: add_expr(s, as<Pexp_newtype>(d)->body); break;
    case Pexp_pack::kind_v: add_module_expr(s, as<Pexp_pack>(d)->mod); break;
    case Pexp_open::kind_v: {
      auto* o = as<Pexp_open>(d);
      add_expr(open_declaration(s, o->decl), o->body);
      break;
    }
    case Pexp_letop::kind_v: {
      const letop* op = as<Pexp_letop>(d)->op;
      // The right-hand sides all see s while the patterns build up in acc. In let* p1 = e1 and* p2
      // = e2 in e, the expression e2 does not see modules unpacked by p1, but e sees those of
      // both.
      scope acc = add_binding_op(s, s, op->let_);
      for (const binding_op* b : op->ands) acc = add_binding_op(s, acc, b);
      add_expr(acc, op->body);
      break;
    }
    case Pexp_extension::kind_v: {
      const extension& ext = as<Pexp_extension>(d)->ext;
      if (!add_extension_constructor_name(s, ext)) handle_extension(ext);
      break;
    }
  }
}

void add_cases(const scope& s, const arena_list<const case_*>& cases) {
  for (const case_* c : cases) add_case(s, c);
}

void add_case(const scope& s, const case_* c) {
  // The guard and the right-hand side both see what the pattern unpacks. Starting again from s for
  // each case keeps one case's modules out of the next.
  const scope inner = add_pattern(s, c->pc_lhs);
  add_opt(add_expr, inner, c->pc_guard);
  add_expr(inner, c->pc_rhs);
}

scope add_bindings(Asttypes::rec_flag rec, const scope& s,
                   const arena_list<const value_binding*>& bindings) {
  // Patterns come first because a recursive group's expressions may use modules from any of its
  // patterns. Without rec the expressions get s: in let (module M) = e and x = M.y, the M of M.y
  // is an outer one and is recorded if unbound. The returned scope is for the code after the
  // bindings.
  scope extended = s;
  for (const value_binding* vb : bindings) extended = add_pattern(extended, vb->pvb_pat);
  const scope& for_exprs = rec == Asttypes::rec_flag::Rec ? extended : s;
  for (const value_binding* vb : bindings) add_expr(for_exprs, vb->pvb_expr);
  return extended;
}

scope add_binding_op(const scope& outer, const scope& acc, const binding_op* op) {
  add_expr(outer, op->pbop_exp);
  return add_pattern(acc, op->pbop_pat);
}

// ---- Classes ----

void add_class_expr(const scope& s, const class_expr* ce) {
  // A class is not a module, so inheriting from A.c costs A and a bare c nothing. The scope
  // changes only at a self pattern, a parameter, a let or an open.
  check_stack();
  const class_expr_desc* d = ce->pcl_desc;
  switch (d->kind) {
    case Pcl_constr::kind_v: {
      auto* c = as<Pcl_constr>(d);
      add_parent(s, c->lid);
      for (const core_type* t : c->args) add_type(s, t);
      break;
    }
    case Pcl_structure::kind_v: {
      const class_structure* body = as<Pcl_structure>(d)->body;
      const scope inner = add_pattern(s, body->pcstr_self);
      for (const class_field* f : body->pcstr_fields) add_class_field(inner, f);
      break;
    }
    case Pcl_fun::kind_v: {
      auto* f = as<Pcl_fun>(d);
      // As for an ordinary function, the default value does not see the parameter's own modules.
      add_opt(add_expr, s, f->default_);
      add_class_expr(add_pattern(s, f->pat), f->body);
      break;
    }
    case Pcl_apply::kind_v: {
      auto* a = as<Pcl_apply>(d);
      add_class_expr(s, a->fn);
      for (const auto& [label, arg] : a->args) add_expr(s, arg);
      break;
    }
    case Pcl_let::kind_v: {
      auto* l = as<Pcl_let>(d);
      add_class_expr(add_bindings(l->rec, s, l->bindings), l->body);
      break;
    }
    case Pcl_constraint::kind_v: {
      auto* c = as<Pcl_constraint>(d);
      add_class_expr(s, c->cl);
      add_class_type(s, c->type);
      break;
    }
    case Pcl_extension::kind_v: handle_extension(as<Pcl_extension>(d)->ext); break;
    case Pcl_open::kind_v: {
      auto* o = as<Pcl_open>(d);
      add_class_expr(open_description(s, o->decl), o->body);
      break;
    }
  }
}

void add_class_field(const scope& s, const class_field* field) {
  check_stack();
  const class_field_desc* d = field->pcf_desc;
  // Shared by values and methods: a virtual one has only a type to walk, a concrete one an
  // expression. In both tuples the kind is the third part.
  auto add_field_kind = [&](const class_field_kind* k) {
    switch (k->kind) {
      case Field_virtual::kind_v: add_type(s, as<Field_virtual>(k)->type); break;
      case Field_concrete::kind_v: add_expr(s, as<Field_concrete>(k)->exp); break;
    }
  };
  switch (d->kind) {
    case Pcf_inherit::kind_v: add_class_expr(s, as<Pcf_inherit>(d)->cl); break;
    case Pcf_val::kind_v: add_field_kind(std::get<2>(as<Pcf_val>(d)->value)); break;
    case Pcf_method::kind_v: add_field_kind(std::get<2>(as<Pcf_method>(d)->value)); break;
    case Pcf_constraint::kind_v: {
      const auto& [t1, t2] = as<Pcf_constraint>(d)->value;
      add_type(s, t1);
      add_type(s, t2);
      break;
    }
    case Pcf_initializer::kind_v: add_expr(s, as<Pcf_initializer>(d)->exp); break;
    case Pcf_attribute::kind_v: break;
    case Pcf_extension::kind_v: handle_extension(as<Pcf_extension>(d)->ext); break;
  }
}

void add_class_type(const scope& s, const class_type* ct) {
  check_stack();
  const class_type_desc* d = ct->pcty_desc;
  switch (d->kind) {
    case Pcty_constr::kind_v: {
      auto* c = as<Pcty_constr>(d);
      add_parent(s, c->lid);
      for (const core_type* t : c->args) add_type(s, t);
      break;
    }
    case Pcty_signature::kind_v: {
      const class_signature* sig = as<Pcty_signature>(d)->body;
      add_type(s, sig->pcsig_self);
      for (const class_type_field* f : sig->pcsig_fields) add_class_type_field(s, f);
      break;
    }
    case Pcty_arrow::kind_v: {
      auto* a = as<Pcty_arrow>(d);
      // The argument is a plain type but the result is a class type again, so A.t -> B.c costs A
      // and B.
      add_type(s, a->arg);
      add_class_type(s, a->res);
      break;
    }
    case Pcty_extension::kind_v: handle_extension(as<Pcty_extension>(d)->ext); break;
    case Pcty_open::kind_v: {
      auto* o = as<Pcty_open>(d);
      add_class_type(open_description(s, o->decl), o->body);
      break;
    }
  }
}

void add_class_type_field(const scope& s, const class_type_field* field) {
  const class_type_field_desc* d = field->pctf_desc;
  switch (d->kind) {
    case Pctf_inherit::kind_v: add_class_type(s, as<Pctf_inherit>(d)->type); break;
    // In a class type the type to walk is the fourth part of the tuple, unlike class fields, which
    // keep their kind third.
    case Pctf_val::kind_v: add_type(s, std::get<3>(as<Pctf_val>(d)->value)); break;
    case Pctf_method::kind_v: add_type(s, std::get<3>(as<Pctf_method>(d)->value)); break;
    case Pctf_constraint::kind_v: {
      const auto& [t1, t2] = as<Pctf_constraint>(d)->value;
      add_type(s, t1);
      add_type(s, t2);
      break;
    }
    case Pctf_attribute::kind_v: break;
    case Pctf_extension::kind_v: handle_extension(as<Pctf_extension>(d)->ext); break;
  }
}

void add_class_declaration(const scope& s, const class_declaration* decl) {
  add_class_expr(s, decl->pci_expr);
}

void add_class_description(const scope& s, const class_description* decl) {
  add_class_type(s, decl->pci_expr);
}

void add_class_type_declaration(const scope& s, const class_type_declaration* decl) {
  add_class_type(s, decl->pci_expr);
}

// ---- Module types and module expressions ----

module_node add_module_alias(const scope& s, const loc<const Longident::t*>& lid) {
  // With transparent_modules set, a lone unbound A records nothing here and comes back as a leaf,
  // so module M = A costs A only once M is used. With the flag clear, A is recorded at once. The
  // flag is read at each alias, so it must not change during a walk.
  if (Clflags::transparent_modules)
    add_parent(s, lid);
  else
    add_module_path(s, lid);
  // An alias of a local module takes over its node, members included, so M.N.x costs the same
  // through the alias as through the original.
  if (const module_node* n = lookup_map_opt(lid.txt, s)) return *n;
  if (auto* simple = dyn_as<Longident::Lid_simple>(lid.txt)) return make_leaf(simple->name.str());
  // A leaf holds one plain name, so this path cannot be deferred. For F(X) under the flag this is
  // the first recording, since add_parent passes over applications; for A.B with A unbound it
  // records A a second time, which the set absorbs.
  add_module_path(s, lid);
  return empty_node;
}

// Returns what a name bound to mod stands for. Identifiers and structures give a node with costs
// and members. The other forms have no members known here, so they are walked for their costs at
// once and their later use costs nothing more.
module_node add_module_binding(const scope& s, const module_expr* mod) {
  const module_expr_desc* d = mod->pmod_desc;
  switch (d->kind) {
    case Pmod_ident::kind_v: return add_module_alias(s, as<Pmod_ident>(d)->lid);
    case Pmod_structure::kind_v:
      // Goes through add_structure_binding and not add_structure so that deferred costs stay in
      // the members. Under transparent_modules, after module M = struct module N = A end, M.N.x
      // records A while M.y records nothing.
      return make_node(add_structure_binding(s, as<Pmod_structure>(d)->items).d);
    case Pmod_functor::kind_v:
    case Pmod_apply::kind_v:
    case Pmod_constraint::kind_v:
    case Pmod_unpack::kind_v:
    case Pmod_extension::kind_v: break;
  }
  add_module_expr(s, mod);
  return empty_node;
}

// Does for a module's declared type what add_module_binding does for its body, as signatures and
// aliases also show which submodules exist. A named type such as A.S costs A and yields
// empty_node, its members being unknown here.
module_node add_modtype_binding(const scope& s, const module_type* mty) {
  const module_type_desc* d = mty->pmty_desc;
  switch (d->kind) {
    case Pmty_signature::kind_v:
      return make_node(add_signature_binding(s, as<Pmty_signature>(d)->items));
    case Pmty_alias::kind_v: return add_module_alias(s, as<Pmty_alias>(d)->lid);
    case Pmty_typeof::kind_v: return add_module_binding(s, as<Pmty_typeof>(d)->mod);
    case Pmty_ident::kind_v:
    case Pmty_functor::kind_v:
    case Pmty_with::kind_v:
    case Pmty_extension::kind_v: break;
  }
  add_modtype(s, mty);
  return empty_node;
}

namespace {

// The scope a functor's body or result is walked in, after its parameter's module type.
scope functor_parameter_scope(const scope& s, const functor_parameter* param) {
  switch (param->kind) {
    case Unit::kind_v: return s;
    case Named::kind_v: {
      auto* n = as<Named>(param);
      // The type is walked before the name is bound, so in functor (X : X.S) the second X is an
      // outer module and is recorded if unbound. Inside the body X is local and costs nothing.
      add_modtype(s, n->mty);
      return bind_name(s, n->name, empty_node);
    }
  }
  return s;
}

}  // namespace

void add_module_expr(const scope& s, const module_expr* mod) {
  check_stack();
  const module_expr_desc* d = mod->pmod_desc;
  switch (d->kind) {
    // No node is returned that could carry a deferred cost, so the path is recorded now, even with
    // transparent_modules set.
    case Pmod_ident::kind_v: add_module_path(s, as<Pmod_ident>(d)->lid); break;
    case Pmod_structure::kind_v: add_structure(s, as<Pmod_structure>(d)->items); break;
    case Pmod_functor::kind_v: {
      auto* f = as<Pmod_functor>(d);
      add_module_expr(functor_parameter_scope(s, f->param), f->body);
      break;
    }
    case Pmod_apply::kind_v: {
      auto* a = as<Pmod_apply>(d);
      add_module_expr(s, a->functor);
      add_module_expr(s, a->argument);
      break;
    }
    case Pmod_constraint::kind_v: {
      auto* c = as<Pmod_constraint>(d);
      add_module_expr(s, c->mod);
      add_modtype(s, c->mty);
      break;
    }
    case Pmod_unpack::kind_v: add_expr(s, as<Pmod_unpack>(d)->exp); break;
    case Pmod_extension::kind_v: handle_extension(as<Pmod_extension>(d)->ext); break;
  }
}

void add_modtype(const scope& s, const module_type* mty) {
  check_stack();
  const module_type_desc* d = mty->pmty_desc;
  switch (d->kind) {
    // A module type is not itself a module, so A.S costs A and a bare S costs nothing.
    case Pmty_ident::kind_v: add_parent(s, as<Pmty_ident>(d)->lid); break;
    case Pmty_signature::kind_v: add_signature(s, as<Pmty_signature>(d)->items); break;
    case Pmty_functor::kind_v: {
      auto* f = as<Pmty_functor>(d);
      add_modtype(functor_parameter_scope(s, f->param), f->result);
      break;
    }
    case Pmty_with::kind_v: {
      auto* w = as<Pmty_with>(d);
      add_modtype(s, w->mty);
      // Constraints are walked in s and not in a scope with the signature's members, so a path in
      // them is looked up as if it stood outside the signature.
      for (const with_constraint* c : w->constraints) {
        switch (c->kind) {
          case Pwith_type::kind_v: add_type_declaration(s, as<Pwith_type>(c)->decl); break;
          case Pwith_typesubst::kind_v:
            add_type_declaration(s, as<Pwith_typesubst>(c)->decl);
            break;
          case Pwith_module::kind_v: add_module_path(s, as<Pwith_module>(c)->target); break;
          case Pwith_modsubst::kind_v: add_module_path(s, as<Pwith_modsubst>(c)->target); break;
          case Pwith_modtype::kind_v: add_modtype(s, as<Pwith_modtype>(c)->mty); break;
          case Pwith_modtypesubst::kind_v: add_modtype(s, as<Pwith_modtypesubst>(c)->mty); break;
        }
      }
      break;
    }
    case Pmty_typeof::kind_v: add_module_expr(s, as<Pmty_typeof>(d)->mod); break;
    case Pmty_extension::kind_v: handle_extension(as<Pmty_extension>(d)->ext); break;
    case Pmty_alias::kind_v: add_module_path(s, as<Pmty_alias>(d)->lid); break;
  }
}

// Opening counts as a use, so a deferred cost falls due. Under transparent_modules, open A with A
// unbound gives a leaf of A, and add_names is what records it; the leaf has no members, so the
// scope does not grow.
scope open_description(const scope& s, const Parsetree::open_description* od) {
  const module_node n = add_module_alias(s, od->popen_expr);
  add_names(n.free);
  return add_members(s, n.members);
}

// Accepts any module expression. Under transparent_modules, open struct module M = A end records
// nothing yet, as the structure's own free set is empty; M enters the scope with its cost still
// deferred.
scope open_declaration(const scope& s, const Parsetree::open_declaration* od) {
  const module_node n = add_module_binding(s, od->popen_expr);
  add_names(n.free);
  return add_members(s, n.members);
}

// ---- Signatures ----

bound_pair add_sig_item(const bound_pair& p, const signature_item* item) {
  // In the pair, s is the scope for the items that follow and d holds the modules declared so far,
  // which end up as the members of the enclosing node. An item that binds no module returns p as
  // it is; a declared module must go into both halves.
  check_stack();
  const scope& s = p.s;
  const signature_item_desc* d = item->psig_desc;
  switch (d->kind) {
    case Psig_value::kind_v: add_type(s, as<Psig_value>(d)->decl->pval_type); return p;
    case Psig_type::kind_v:
      for (const type_declaration* t : as<Psig_type>(d)->decls) add_type_declaration(s, t);
      return p;
    case Psig_typesubst::kind_v:
      for (const type_declaration* t : as<Psig_typesubst>(d)->decls) add_type_declaration(s, t);
      return p;
    case Psig_typext::kind_v: add_type_extension(s, as<Psig_typext>(d)->decl); return p;
    case Psig_exception::kind_v:
      add_extension_constructor(s, as<Psig_exception>(d)->decl->ptyext_constructor);
      return p;
    case Psig_module::kind_v: {
      const module_declaration* md = as<Psig_module>(d)->decl;
      const module_node n = add_modtype_binding(s, md->pmd_type);
      // The module's type was walked in s, before this binding, so it cannot refer to the module
      // itself. One named _ enters neither half.
      return {bind_name(s, md->pmd_name, n), bind_name(p.d, md->pmd_name, n)};
    }
    case Psig_modsubst::kind_v: {
      const module_substitution* ms = as<Psig_modsubst>(d)->decl;
      const module_node n = add_module_alias(s, ms->pms_manifest);
      const std::string name = ms->pms_name.txt.str();
      return {s.add(name, n), p.d.add(name, n)};
    }
    case Psig_recmodule::kind_v: {
      const auto& decls = as<Psig_recmodule>(d)->decls;
      bound_pair next = p;
      // All names of the group are bound before any type is walked, because each type may refer to
      // every module of the group. Binding them one by one would record a module declared later in
      // the group as an outside one.
      for (const module_declaration* md : decls) {
        next.s = bind_name(next.s, md->pmd_name, empty_node);
        next.d = bind_name(next.d, md->pmd_name, empty_node);
      }
      for (const module_declaration* md : decls) add_modtype(next.s, md->pmd_type);
      return next;
    }
    case Psig_modtype::kind_v:
      add_opt(add_modtype, s, as<Psig_modtype>(d)->decl->pmtd_type);
      return p;
    case Psig_modtypesubst::kind_v:
      add_opt(add_modtype, s, as<Psig_modtypesubst>(d)->decl->pmtd_type);
      return p;
    // An open changes what later items see but declares nothing, so d stays the same.
    case Psig_open::kind_v: return {open_description(s, as<Psig_open>(d)->decl), p.d};
    case Psig_include::kind_v: {
      const module_node n = add_modtype_binding(s, as<Psig_include>(d)->decl->pincl_mod);
      add_names(n.free);
      // Included modules are both visible to later items and members of this signature, so both
      // halves grow.
      return {add_members(s, n.members), add_members(p.d, n.members)};
    }
    case Psig_class::kind_v:
      for (const class_description* c : as<Psig_class>(d)->decls) add_class_description(s, c);
      return p;
    case Psig_class_type::kind_v:
      for (const class_type_declaration* c : as<Psig_class_type>(d)->decls)
        add_class_type_declaration(s, c);
      return p;
    case Psig_attribute::kind_v: return p;
    case Psig_extension::kind_v: handle_extension(as<Psig_extension>(d)->ext); return p;
  }
  return p;
}

// Starts with no declared modules and hands each item's pair to the next, so an item sees modules
// declared before it but none declared after it.
scope add_signature_binding(const scope& s, const signature& sg) {
  bound_pair p{s, {}};
  for (const signature_item* item : sg) p = add_sig_item(p, item);
  return p.d;
}

// Run for what it records; the members are dropped, along with any cost still deferred in them.
void add_signature(const scope& s, const signature& sg) { add_signature_binding(s, sg); }

// ---- Structures ----

bound_pair add_struct_item(const bound_pair& p, const structure_item* item) {
  check_stack();
  const scope& s = p.s;
  const structure_item_desc* d = item->pstr_desc;
  switch (d->kind) {
    case Pstr_eval::kind_v: add_expr(s, as<Pstr_eval>(d)->exp); return p;
    case Pstr_value::kind_v: {
      auto* v = as<Pstr_value>(d);
      // let (module M) = e lets later items use M, but M is not a member of the structure, so only
      // s grows.
      return {add_bindings(v->rec, s, v->bindings), p.d};
    }
    case Pstr_primitive::kind_v: add_type(s, as<Pstr_primitive>(d)->decl->pval_type); return p;
    case Pstr_type::kind_v:
      for (const type_declaration* t : as<Pstr_type>(d)->decls) add_type_declaration(s, t);
      return p;
    case Pstr_typext::kind_v: add_type_extension(s, as<Pstr_typext>(d)->decl); return p;
    case Pstr_exception::kind_v:
      add_extension_constructor(s, as<Pstr_exception>(d)->decl->ptyext_constructor);
      return p;
    case Pstr_module::kind_v: {
      const module_binding* mb = as<Pstr_module>(d)->binding;
      const module_node n = add_module_binding(s, mb->pmb_expr);
      return {bind_name(s, mb->pmb_name, n), bind_name(p.d, mb->pmb_name, n)};
    }
    case Pstr_recmodule::kind_v: {
      const auto& bindings = as<Pstr_recmodule>(d)->bindings;
      bound_pair next = p;
      // As in a signature, the whole group is bound before any body is walked. The modules stay
      // bound to empty_node, so their bodies go through add_module_expr, which records costs at
      // once and defers none.
      for (const module_binding* mb : bindings) {
        next.s = bind_name(next.s, mb->pmb_name, empty_node);
        next.d = bind_name(next.d, mb->pmb_name, empty_node);
      }
      for (const module_binding* mb : bindings) add_module_expr(next.s, mb->pmb_expr);
      return next;
    }
    case Pstr_modtype::kind_v:
      add_opt(add_modtype, s, as<Pstr_modtype>(d)->decl->pmtd_type);
      return p;
    case Pstr_open::kind_v: return {open_declaration(s, as<Pstr_open>(d)->decl), p.d};
    case Pstr_class::kind_v:
      for (const class_declaration* c : as<Pstr_class>(d)->decls) add_class_declaration(s, c);
      return p;
    case Pstr_class_type::kind_v:
      for (const class_type_declaration* c : as<Pstr_class_type>(d)->decls)
        add_class_type_declaration(s, c);
      return p;
    case Pstr_include::kind_v: {
      const module_node n = add_module_binding(s, as<Pstr_include>(d)->decl->pincl_mod);
      // With the flag set, only the node's own set falls due, and members keep theirs until used.
      // With it clear, the members' sets are recorded too: for a node without names of its own and
      // a member M of {A}, the first records nothing and the second A.
      add_names(Clflags::transparent_modules ? n.free : collect_free(n));
      return {add_members(s, n.members), add_members(p.d, n.members)};
    }
    case Pstr_attribute::kind_v: return p;
    case Pstr_extension::kind_v: handle_extension(as<Pstr_extension>(d)->ext); return p;
  }
  return p;
}

// Returns both halves because callers need different ones: a node is made from d, while a script
// goes on with s.
bound_pair add_structure_binding(const scope& s, const structure& str) {
  bound_pair p{s, {}};
  for (const structure_item* item : str) p = add_struct_item(p, item);
  return p;
}

// For a structure whose members are not handed to the caller, so deferred costs are settled here:
// struct module M = A end records A even if M is never used. The returned scope lets a script's
// next phrase see M.
scope add_structure(const scope& s, const structure& str) {
  bound_pair p = add_structure_binding(s, str);
  add_names(collect_free(make_node(p.d)));
  return p.s;
}

// Does not settle deferred costs, so under transparent_modules a top-level module M = A that is
// never used leaves A out of free_structure_names.
void add_implementation(const scope& s, const structure& str) { add_structure_binding(s, str); }

// Has the same effect on free_structure_names as add_implementation, but the returned nodes still
// carry the deferred names, which collect_free or a later lookup can read.
scope add_implementation_binding(const scope& s, const structure& str) {
  return add_structure_binding(s, str).d;
}

// ---- Scripts ----

scope add_top_phrase(const scope& s, const toplevel_phrase* phrase) {
  // A definition passes on the scope it built, so its modules are local to the next phrase; a
  // directive records and binds nothing.
  switch (phrase->kind) {
    case Ptop_def::kind_v: return add_structure(s, as<Ptop_def>(phrase)->items);
    case Ptop_dir::kind_v: return s;
  }
  return s;
}

// Threads the scope through the phrases: if the first defines module M, an M.x in the second is
// not recorded as an outside name. The last scope is dropped, and the result is what
// free_structure_names gained.
void add_use_file(const scope& s, const arena_list<const toplevel_phrase*>& phrases) {
  scope current = s;
  for (const toplevel_phrase* phrase : phrases) current = add_top_phrase(current, phrase);
}

}  // namespace tavik::Depend
