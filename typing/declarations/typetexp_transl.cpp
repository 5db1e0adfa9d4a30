/*
 * Turns parsed type expressions into typed nodes that pair a description with the checker's own
 * type. transl_type opens the warning scope of a node's attributes and hands the node to the
 * translator, which dispatches on its kind and comes back through transl_type for the nested
 * expressions. The policy decides what an unknown variable or an open row becomes: an ordinary
 * variable, an error, or a variable queued to be made universal. Names are resolved through cells
 * shared by the whole translation, so sub-expressions must be visited in source order, and the
 * entry points in typetexp_scopes.h are expected to settle those cells afterwards.
 */
#include "tavik/typing/declarations/typetexp_transl.h"

#include <algorithm>
#include <unordered_map>

#include "tavik/parsing/ast_helper.h"
#include "tavik/parsing/builtin_attributes.h"
#include "tavik/parsing/location.h"
#include "tavik/parsing/longident.h"
#include "tavik/parsing/parsetree.h"
#include "tavik/typing/algebra/ctype_equal.h"
#include "tavik/typing/algebra/ctype_expand.h"
#include "tavik/typing/algebra/ctype_failures.h"
#include "tavik/typing/algebra/ctype_generalize.h"
#include "tavik/typing/algebra/ctype_instance.h"
#include "tavik/typing/algebra/ctype_levels.h"
#include "tavik/typing/algebra/ctype_rows.h"
#include "tavik/typing/algebra/ctype_trace.h"
#include "tavik/typing/algebra/ctype_unify.h"
#include "tavik/typing/declarations/typetexp_errors.h"
#include "tavik/typing/declarations/typetexp_scopes.h"
#include "tavik/typing/env/env_lookup.h"
#include "tavik/typing/env/env_modules.h"
#include "tavik/typing/types/btype.h"
#include "tavik/typing/types/predef.h"
#include "tavik/typing/types/typing_arena.h"
#include "tavik/utils/clflags.h"
#include "tavik/utils/exn.h"
#include "tavik/utils/misc_fatal.h"
#include "tavik/utils/stack_check.h"

namespace tavik::Typetexp {

using namespace Types;
namespace P = Parsetree;
namespace T = Typedtree;

// Not consulted while a type is being translated: a name first gets an entry in used_variables,
// and the binder of globalize_used_variables later ties that entry to this table.
Misc::Stdlib::String::Map<type_expr*> named_variables;
// Searched from the front with the first match winning, so a nested polymorphic type shadows outer
// names by putting its own bindings first.
univar_bindings universal_bindings;
// Filled under the Universal policy with new variables and with the row variables of open types,
// in order of creation. The code here only appends; making them universal is left to the entry
// point.
std::vector<type_expr*> pending_universals;
// Name to variable, with the location where the name was first met. The location is what a later
// unbound or mismatch error points at, so an existing entry is not overwritten by a second use.
Misc::Stdlib::String::Map<std::pair<type_expr*, Location::t>> used_variables;

namespace {
// Default targets of the two references below. They stop at an assertion rather than return a null
// that package() would dereference or store.
const Path::t* transl_modtype_longident_placeholder(const Location::t&, const Env::t*,
                                                    const Longident::t*) {
  TAVIK_ASSERT(!"Typetexp.transl_modtype_longident_ref is not filled");
  return nullptr;
}
const T::module_type* transl_modtype_placeholder(const Env::t*, const P::module_type*) {
  TAVIK_ASSERT(!"Typetexp.transl_modtype_ref is not filled");
  return nullptr;
}
}  // namespace

// package() reaches the translation of module types through this pointer and the next one. Both
// must be filled before the first package type is translated.
const Path::t* (*transl_modtype_longident_ref)(const Location::t&, const Env::t*,
                                               const Longident::t*) =
    transl_modtype_longident_placeholder;
const T::module_type* (*transl_modtype_ref)(const Env::t*, const P::module_type*) =
    transl_modtype_placeholder;

// Both references go back together; a package type translated after this call asserts until they
// are filled again.
void detail::unfill_forward_references() {
  transl_modtype_longident_ref = transl_modtype_longident_placeholder;
  transl_modtype_ref = transl_modtype_placeholder;
}

// ---- Variables ----

namespace {

// Whether a variable name may be kept: it starts with a letter or an underscore.
bool strict_ident(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_'; }

}  // namespace

// A name that may not be kept gives an anonymous variable, not an error. Only the first character
// decides: "a1" is kept, while "1a" and the empty name yield nullopt.
std::optional<interned_string> validate_name(std::optional<std::string_view> name) {
  if (!name || name->empty() || !strict_ident((*name)[0])) return std::nullopt;
  return interned_string(*name);
}

type_expr* newvar(std::optional<std::string_view> name) {
  return Ctype::newvar(validate_name(name));
}

type_expr* new_global_var(std::optional<std::string_view> name) {
  return Ctype::new_global_var(validate_name(name));
}

// Queues the variable as well as making it. A variable made with plain newvar under the Universal
// policy would be missed when the queue is turned into universals.
type_expr* new_pre_univar(std::optional<std::string_view> name) {
  type_expr* v = newvar(name);
  pending_universals.push_back(v);
  return v;
}

// ---- Package types ----

int compare_longident(const Longident::t* a, const Longident::t* b) {
  using namespace Longident;
  // Identifiers of different shapes are ordered by kind alone, which keeps the order total and
  // lets the cases below cast both sides to the same shape.
  if (a->kind != b->kind) return a->kind < b->kind ? -1 : 1;
  switch (a->kind) {
    case Lid_simple::kind_v:
      return as<Lid_simple>(a)->name.view().compare(as<Lid_simple>(b)->name.view());
    case Lid_dot::kind_v: {
      // The recursion is as deep as the path the user wrote, hence the stack check before going
      // down.
      check_stack();
      auto* x = as<Lid_dot>(a);
      auto* y = as<Lid_dot>(b);
      // The prefix outranks the name: M.b sorts before N.a because M and N already differ, and the
      // last names are compared only under equal prefixes.
      if (int c = compare_longident(x->prefix, y->prefix)) return c;
      return x->name.view().compare(y->name.view());
    }
    case Lid_apply::kind_v: {
      check_stack();
      auto* x = as<Lid_apply>(a);
      auto* y = as<Lid_apply>(b);
      if (int c = compare_longident(x->functor, y->functor)) return c;
      return compare_longident(x->argument, y->argument);
    }
  }
  Layout::bad_kind();
}

// Builds the module type "S with type ..." for a package, along with its constraints sorted by
// name. The sorted list is what package() goes on to use, so two packages written with their
// constraints in a different order get the same sequence. With `fake`, the declarations carry no
// manifest, which leaves the constraint types to be translated by the caller.
std::pair<std::vector<package_constraint>, const P::module_type*> create_package_mty(
    bool fake, const Location::t& loc, const Env::t* env,
    const std::pair<Asttypes::loc<const Longident::t*>, arena_list<package_constraint>>& package) {
  std::vector<package_constraint> l(package.second.begin(), package.second.end());
  std::stable_sort(l.begin(), l.end(), [](const package_constraint& x, const package_constraint& y) {
    return compare_longident(x.first.txt, y.first.txt) < 0;
  });
  // A comparison sort compares every two neighbours of its result, so equal names meet here.
  for (size_t i = 1; i < l.size(); ++i)
    if (compare_longident(l[i - 1].first.txt, l[i].first.txt) == 0)
      throw Error(loc, env, Multiple_constraints{.lid = l[i].first.txt});
  namespace H = Ast_helper;
  // Points Ast_helper at the typing arena while the syntax below is built, since these nodes do
  // not come from the parser.
  H::arena_scope in_unit(Typing_arena::current());
  const P::module_type* mty = H::Module_type::ident(package.first, {.loc = loc});
  for (const auto& [name, type] : l) {
    // The declaration takes the last component while the constraint keeps the whole path: for M.t
    // the declaration is named t and the constraint's identifier stays M.t.
    const P::type_declaration* decl = H::Type_declaration::mk(
        {Longident::last(name.txt), name.loc},
        {.loc = loc, .manifest = fake ? std::nullopt : std::optional<const P::core_type*>(type)});
    const P::with_constraint* c =
        H::arena().make(P::Pwith_type{.lid = {name.txt, loc}, .decl = decl});
    // Wraps what was built so far, so n constraints give n nested nodes with the greatest name
    // outermost. An empty list returns the bare identifier.
    mty = H::Module_type::with_(mty, H::arena().make_list({c}), {.loc = loc});
  }
  return {std::move(l), mty};
}

// ---- Translation ----

namespace {

using Typing_arena::arena;

template <class D>
const typename D::tavik_family* tdesc(D&& d) {
  return arena().make(std::forward<D>(d));
}

// Location and attributes come from the source node, so a typed node reports the place the user
// wrote even when its type was built elsewhere.
const T::core_type* ctyp(const T::core_type_desc* desc, type_expr* type, const Env::t* env,
                         const P::core_type* styp) {
  return arena().make(T::core_type{.ctyp_desc = desc,
                                   .ctyp_type = type,
                                   .ctyp_env = env,
                                   .ctyp_loc = styp->ptyp_loc,
                                   .ctyp_attributes = styp->ptyp_attributes});
}

// The same typed node with another type.
const T::core_type* with_type(const T::core_type* c, type_expr* type) {
  T::core_type copy = *c;
  copy.ctyp_type = type;
  return arena().make(std::move(copy));
}

type_expr* newty(const type_desc* d) { return Ctype::newty(d); }

// Unification of a declaration's parameter with an argument, failing as Instance_mismatch
// at the argument.
template <class Unifier>
void unify_param(Unifier unifier, const Env::t* env, type_expr* param, type_expr* arg,
                 const Location::t& loc) {
  // The unifier receives the parameter first, but the user thinks in terms of the argument, so the
  // trace is swapped before it is reported at the argument's location.
  try {
    unifier(env, param, arg);
  } catch (const Ctype::Unify& e) {
    throw Error(loc, env,
                Instance_mismatch{.trace = Errortrace::swap_unification_error(e.error)});
  }
}

// Whether the abbreviation stands for a static polymorphic variant, through other
// abbreviations; Not_found when not.
void check_variant_abbrev(const Env::t* env, const Types::type_declaration* decl) {
  // Follows manifests one abbreviation at a time. With a = b and b = [ `A ], the first pass finds
  // the constructor b and moves to its declaration, and the second finds a static row and returns.
  // Not_found is the signal on which class_ falls back to class types.
  for (;;) {
    check_stack();
    if (!decl->type_manifest) throw Not_found();
    type_expr* ty = *decl->type_manifest;
    const type_desc* d = get_desc(ty);
    // A variant whose row is not static does not return here; it is no constructor either, so it
    // ends in Not_found below.
    if (auto* v = dyn_as<Tvariant>(d); v && Btype::static_row(v->row)) return;
    auto* c = dyn_as<Tconstr>(d);
    if (!c) throw Not_found();
    decl = Env::find_type_data(c->path, env)->declaration;
  }
}

// The long identifier of the type of a class type: '#' before its last name.
const Longident::t* hash_name(const Longident::t* lid) {
  using namespace Longident;
  // Only the last name is marked: M.c becomes M.#c, with the prefix shared and not copied.
  auto hashed = [](arena_string s) { return arena().make_string("#" + std::string(s.view())); };
  switch (lid->kind) {
    case Lid_simple::kind_v:
      return arena().make(Lid_simple{.name = hashed(as<Lid_simple>(lid)->name)});
    case Lid_dot::kind_v: {
      auto* d = as<Lid_dot>(lid);
      return arena().make(Lid_dot{.prefix = d->prefix, .name = hashed(d->name)});
    }
    case Lid_apply::kind_v: Misc::fatal_error("Typetexp.transl_type");
  }
  Layout::bad_kind();
}

// Holds just the environment and the policy, so it is cheap to rebuild for each node. State that
// must survive from one sub-expression to the next lives in the cells at the top.
struct translator {
  const Env::t* env;
  variable_policy policy;

  // Goes through transl_type and not straight to node, so that nested expressions also get the
  // stack check and their own warning scope.
  const T::core_type* transl(const P::core_type* styp) { return transl_type(env, policy, styp); }

  // Left to right on purpose: the first occurrence of a name creates its variable and fixes the
  // location that errors cite.
  std::vector<const T::core_type*> transl_list(arena_list<const P::core_type*> stys) {
    std::vector<const T::core_type*> out;
    out.reserve(stys.size());
    for (const P::core_type* s : stys) out.push_back(transl(s));
    return out;
  }

  // Takes the type pointers out of the typed nodes without copying the types, so what unification
  // does to an argument shows in both places.
  static arena_list<type_expr*> types_of(const std::vector<const T::core_type*>& ctys) {
    type_expr** p = arena().list_storage<type_expr*>(ctys.size());
    for (size_t i = 0; i < ctys.size(); ++i) p[i] = ctys[i]->ctyp_type;
    return arena_list<type_expr*>::of_storage(p);
  }

  // The variable that ends an open row. Under the Universal policy it must be queued like a named
  // variable, or the row would stay open in a type meant to be polymorphic.
  type_expr* row_variable() { return policy == variable_policy::Universal ? new_pre_univar() : newvar(); }

  const T::core_type* node(const P::core_type* styp);
  const T::core_type* var(const P::core_type* styp, const P::Ptyp_var& v);
  const T::core_type* constr(const P::core_type* styp, const P::Ptyp_constr& c);
  const T::core_type* class_(const P::core_type* styp, const P::Ptyp_class& c);
  const T::core_type* alias(const P::core_type* styp, const P::Ptyp_alias& a);
  const T::core_type* variant(const P::core_type* styp, const P::Ptyp_variant& v);
  const T::core_type* poly(const P::core_type* styp, const P::Ptyp_poly& p);
  const T::core_type* package(const P::core_type* styp, const P::Ptyp_package& p);
  std::pair<type_expr*, arena_list<const T::object_field*>> fields(
      Asttypes::closed_flag closed, arena_list<const P::object_field*> fields);
};

const T::core_type* translator::node(const P::core_type* styp) {
  const P::core_type_desc* d = styp->ptyp_desc;
  switch (d->kind) {
    case P::Ptyp_any::kind_v: {
      type_expr* ty = nullptr;
      // A wildcard is never entered in used_variables, so two of them in one type are unrelated. A
      // closed translation has no variable to offer and refuses it.
      switch (policy) {
        case variable_policy::Universal: ty = new_pre_univar(); break;
        case variable_policy::Fixed:
          throw Error(styp->ptyp_loc, env, Unbound_variable{.name = "_"});
        case variable_policy::Extensible: ty = newvar(); break;
      }
      return ctyp(constant_node<T::Ttyp_any>(), ty, env, styp);
    }
    case P::Ptyp_var::kind_v: return var(styp, *as<P::Ptyp_var>(d));
    case P::Ptyp_arrow::kind_v: {
      auto* a = as<P::Ptyp_arrow>(d);
      const T::core_type* arg = transl(a->arg);
      const T::core_type* res = transl(a->res);
      type_expr* ty1 = arg->ctyp_type;
      // The arrow's type and the typed node differ here: for ?x:int -> t the arrow takes an int
      // option, while the Ttyp_arrow node keeps int as written. The label tells readers of the
      // node to expect this.
      if (Btype::is_optional(a->label))
        ty1 = newty(make_desc(Tconstr{.path = Predef::path_option,
                                      .args = arena().make_list({ty1}),
                                      .abbrev = arena().make<abbrev_memo_cell>(
                                          constant_node<Memo_empty>())}));
      type_expr* ty = newty(make_desc(
          Tarrow{.label = a->label, .arg = ty1, .res = res->ctyp_type, .commu = commu_ok}));
      return ctyp(tdesc(T::Ttyp_arrow{.label = a->label, .arg = arg, .res = res}), ty, env, styp);
    }
    case P::Ptyp_tuple::kind_v: {
      auto* t = as<P::Ptyp_tuple>(d);
      TAVIK_ASSERT(t->types.size() >= 2);
      std::vector<const T::core_type*> ctys = transl_list(t->types);
      type_expr* ty = newty(make_desc(Ttuple{.types = types_of(ctys)}));
      return ctyp(tdesc(T::Ttyp_tuple{.types = arena().make_list(ctys)}), ty, env, styp);
    }
    case P::Ptyp_constr::kind_v: return constr(styp, *as<P::Ptyp_constr>(d));
    case P::Ptyp_object::kind_v: {
      auto* o = as<P::Ptyp_object>(d);
      auto [chain, tfields] = fields(o->closed, o->fields);
      return ctyp(tdesc(T::Ttyp_object{.fields = tfields, .closed = o->closed}),
                  Ctype::newobj(chain), env, styp);
    }
    case P::Ptyp_class::kind_v: return class_(styp, *as<P::Ptyp_class>(d));
    case P::Ptyp_alias::kind_v: return alias(styp, *as<P::Ptyp_alias>(d));
    case P::Ptyp_variant::kind_v: return variant(styp, *as<P::Ptyp_variant>(d));
    case P::Ptyp_poly::kind_v: return poly(styp, *as<P::Ptyp_poly>(d));
    case P::Ptyp_package::kind_v: return package(styp, *as<P::Ptyp_package>(d));
    case P::Ptyp_extension::kind_v:
      // An extension that reaches this point has no translation; the error to report is made from
      // its own contents.
      throw Error_forward(Builtin_attributes::error_of_extension(as<P::Ptyp_extension>(d)->ext));
  }
  Layout::bad_kind();
}

const T::core_type* translator::var(const P::core_type* styp, const P::Ptyp_var& v) {
  std::string name(v.name.view());
  if (!valid_tyvar_name(name))
    throw Error(styp->ptyp_loc, env, Forbidden_variable_name{.name = "'" + name});
  type_expr* ty = nullptr;
  // Bound names are looked up before used ones, and a hit does not touch used_variables. A
  // quantified variable therefore stays out of the table that is later tied to global names.
  for (const auto& [n, u] : universal_bindings)
    if (n == name) {
      ty = Ctype::instance(u);
      break;
    }
  if (!ty) {
    if (const auto* used = used_variables.find_opt(name)) {
      ty = Ctype::instance(used->first);
    } else {
      ty = policy == variable_policy::Universal ? new_pre_univar(name) : newvar(name);
      // Recorded at once so that the next occurrence shares it: in 'a -> 'a the argument creates
      // the variable and the result finds it here.
      used_variables = used_variables.add(name, {ty, styp->ptyp_loc});
    }
  }
  return ctyp(tdesc(T::Ttyp_var{.name = v.name}), ty, env, styp);
}

const T::core_type* translator::constr(const P::core_type* styp, const P::Ptyp_constr& c) {
  auto [path, decl] = Env::lookup_type(c.lid.loc, c.lid.txt, env);
  arena_list<const P::core_type*> stl = c.args;
  // A single wildcard stands for all the parameters: with arity 3, _ t becomes three pointers to
  // the same syntax node. Each is translated separately, so they give three distinct variables
  // under the policies that accept a wildcard. Arity 0 is left alone and fails the check below.
  if (stl.size() == 1 && stl[0]->ptyp_desc->kind == P::Ptyp_any::kind_v && decl->type_arity > 1) {
    const P::core_type** copies = arena().list_storage<const P::core_type*>(decl->type_arity);
    std::fill_n(copies, decl->type_arity, stl[0]);
    stl = arena_list<const P::core_type*>::of_storage(copies);
  }
  if (static_cast<int>(stl.size()) != decl->type_arity)
    throw Error(styp->ptyp_loc, env,
                Arity_mismatch{.lid = c.lid.txt,
                               .expected = decl->type_arity,
                               .given = static_cast<int>(stl.size())});
  std::vector<const T::core_type*> args = transl_list(stl);
  // Works on an instance of the parameters, so that unifying them with these arguments does not
  // bind the declaration's own variables.
  arena_list<type_expr*> params = Ctype::instance_list(decl->type_params);
  // A manifest below the generic level belongs to a declaration that is not generalised yet, so
  // its parameters need not come back as fresh variables. General unification is used there, and
  // the cheaper unify_var otherwise.
  bool by_var = !decl->type_manifest || get_level(*decl->type_manifest) == Btype::generic_level;
  // This is where constraints on the parameters reach the arguments: a parameter constrained to a
  // pair forces its argument to be one, or fails at that argument.
  for (size_t i = 0; i < args.size(); ++i) {
    if (by_var)
      unify_param(Ctype::unify_var, env, params[i], args[i]->ctyp_type, stl[i]->ptyp_loc);
    else
      unify_param(Ctype::unify, env, params[i], args[i]->ctyp_type, stl[i]->ptyp_loc);
  }
  type_expr* ty = Ctype::newconstr(path, types_of(args));
  return ctyp(tdesc(T::Ttyp_constr{.path = path, .lid = c.lid, .args = arena().make_list(args)}),
              ty, env, styp);
}

// Translates #c. The name is tried first as an abbreviation of a static polymorphic variant, then
// as a class type; Not_found from any step of the first attempt leads to the second.
const T::core_type* translator::class_(const P::core_type* styp, const P::Ptyp_class& c) {
  const Path::t* path = nullptr;
  const Types::type_declaration* decl = nullptr;
  try {
    auto found = Env::find_type_by_name(c.lid.txt, env);
    check_variant_abbrev(env, found.second);
    // Reported only once the name is known to be a variant abbreviation, so an ordinary class type
    // does not trigger the warning.
    Location::deprecated(styp->ptyp_loc, "old syntax for polymorphic variant type");
    (void)Env::lookup_type(c.lid.loc, c.lid.txt, env);
    // Assigned last: if an earlier step raises Not_found, path and decl are still unset and the
    // handler fills them from the other lookup.
    std::tie(path, decl) = found;
  } catch (const Not_found&) {
    try {
      // The type that goes with class type c is stored under #c, so the identifier is rewritten
      // before the lookup, while the class type itself is looked up under the name as written.
      std::tie(path, decl) = Env::find_type_by_name(hash_name(c.lid.txt), env);
      (void)Env::lookup_cltype(c.lid.loc, c.lid.txt, env);
    } catch (const Not_found&) {
      (void)Env::lookup_cltype(c.lid.loc, c.lid.txt, env);
      // The lookup just above is made for the error it raises; arriving here means the class type
      // exists but its hashed type does not.
      TAVIK_ASSERT(!"Typetexp: an unknown class type was not reported");
    }
  }
  // A lone wildcard is not spread over several parameters here, unlike in constr.
  if (static_cast<int>(c.args.size()) != decl->type_arity)
    throw Error(styp->ptyp_loc, env,
                Arity_mismatch{.lid = c.lid.txt,
                               .expected = decl->type_arity,
                               .given = static_cast<int>(c.args.size())});
  std::vector<const T::core_type*> args = transl_list(c.args);
  arena_list<type_expr*> params = Ctype::instance_list(decl->type_params);
  for (size_t i = 0; i < args.size(); ++i)
    unify_param(Ctype::unify_var, env, params[i], args[i]->ctyp_type, c.args[i]->ptyp_loc);
  arena_list<type_expr*> ty_args = types_of(args);
  // The shape behind the name decides how the type is opened: a variant gets a new row, an object
  // keeps the row variable of its expansion.
  type_expr* ty = Ctype::expand_head(env, Ctype::newconstr(path, ty_args));
  const type_desc* d = get_desc(ty);
  if (auto* v = dyn_as<Tvariant>(d)) {
    arena_list<std::pair<interned_string, const row_field*>> old = row_fields(v->row);
    auto* fl = arena().list_storage<std::pair<interned_string, const row_field*>>(old.size());
    for (size_t i = 0; i < old.size(); ++i) {
      const row_field* f = old[i].second;
      row_field_view rv = row_field_repr(f);
      // A present tag becomes a possible one. For t = [ `A | `B of int ], #t has both tags as
      // either-fields in a closed row, that is [< `A | `B of int ], which later uses may narrow.
      if (auto* p = std::get_if<Row_present>(&rv)) f = rf_either_of(p->type);
      fl[i] = {old[i].first, f};
    }
    // A new row variable for this use, so narrowing one #t leaves the others as they were. The
    // path and arguments stay attached to the row as its name.
    type_expr* more = row_variable();
    ty = newty(make_desc(Tvariant{
        .row = create_row(arena_list<std::pair<interned_string, const row_field*>>::of_storage(fl),
                          more, true, std::nullopt,
                          arena().make(abbrev_name{.path = path, .args = ty_args}))}));
  } else if (auto* o = dyn_as<Tobject>(d)) {
    // This row variable came out of the expansion and not from row_variable(), so it has to be
    // queued by hand.
    if (policy == variable_policy::Universal)
      pending_universals.push_back(Ctype::flatten_fields(o->fields).second);
  } else {
    TAVIK_ASSERT(!"Typetexp: a class abbreviation expands to neither an object nor a variant");
  }
  return ctyp(tdesc(T::Ttyp_class{.path = path, .lid = c.lid, .args = arena().make_list(args)}),
              ty, env, styp);
}

// A name that is already bound makes the alias an equation with that binding. A new name is bound
// first and tied to its body afterwards, which is what permits recursive types.
const T::core_type* translator::alias(const P::core_type* styp, const P::Ptyp_alias& a) {
  std::string name(a.name.view());
  auto unify_alias = [&](type_expr* t, const T::core_type* cty) {
    try {
      Ctype::unify_var(env, t, cty->ctyp_type);
    } catch (const Ctype::Unify& e) {
      throw Error(styp->ptyp_loc, env,
                  Alias_mismatch{.trace = Errortrace::swap_unification_error(e.error)});
    }
  };
  type_expr* known = nullptr;
  for (const auto& [n, u] : universal_bindings)
    if (n == name) {
      known = u;
      break;
    }
  if (!known)
    if (const auto* used = used_variables.find_opt(name)) known = Ctype::instance(used->first);
  const T::core_type* cty;
  if (known) {
    // Nothing new is entered: the body is translated, then must unify with what the name already
    // means, or the alias is a mismatch.
    cty = transl(a.type);
    unify_alias(known, cty);
  } else {
    bool principal = Clflags::principal;
    // In principal mode the body is built one level deeper, so that generalize_structure can make
    // its structure generic and the instance taken below does not share it. The end_def must match
    // this call before the instance is taken.
    if (principal) Ctype::begin_def();
    type_expr* t = Ctype::newvar();
    // Entered before the body is translated: in < m : 'a > as 'a the inner 'a finds this variable,
    // and the unification that follows closes the cycle.
    used_variables = used_variables.add(name, {t, styp->ptyp_loc});
    const T::core_type* inner = transl(a.type);
    unify_alias(t, inner);
    if (principal) {
      Ctype::end_def();
      Ctype::generalize_structure(t);
    }
    t = Ctype::instance(t);
    // The alias name is given to what proxy returns, which for an open object or variant is its
    // row variable, so that printing can show it. A variable or universal that has a name already
    // keeps it.
    type_expr* px = Btype::proxy(t);
    const type_desc* pd = get_desc(px);
    interned_string iname(name);
    if (auto* v = dyn_as<Tvar>(pd); v && !v->name)
      set_type_desc(px, make_desc(Tvar{.name = iname}));
    else if (auto* u = dyn_as<Tunivar>(pd); u && !u->name)
      set_type_desc(px, make_desc(Tunivar{.name = iname}));
    // The inner node's type is replaced by the instance too, so the alias and its child do not
    // disagree about the type.
    cty = with_type(inner, t);
  }
  return ctyp(tdesc(T::Ttyp_alias{.type = cty, .name = a.name}), cty->ctyp_type, env, styp);
}

// The fields of one polymorphic variant type, one per tag, keyed by the tag's hash.
class tag_table {
 public:
  using entry = std::pair<interned_string, const row_field*>;
  // The variant's own location is used for hash collisions, which concern the whole type; a
  // mismatch is reported at the location passed to add.
  tag_table(const Env::t* env, const Location::t& variant_loc) : env_(env), loc_(variant_loc) {}

  bool empty() const { return entries_.empty(); }
  const std::vector<entry>& entries() const { return entries_; }

  void add(const Location::t& loc, interned_string label, const row_field* f) {
    int h = Btype::hash_variant(label);
    // The map stores an index into entries_, and the size before insertion is the position the new
    // entry will take: the first tag maps to 0 and is then pushed at 0. entries_ keeps the order
    // in which tags were met.
    auto [it, fresh] = by_hash_.try_emplace(h, entries_.size());
    if (fresh) {
      entries_.emplace_back(label, f);
      return;
    }
    const auto& [label2, f2] = entries_[it->second];
    // Tags are told apart by hash, so two different names with one hash cannot live in the same
    // type even if their arguments agree.
    if (!(label2 == label))
      throw Error(loc_, env_, Tag_hash_collision{.label1 = label.str(), .label2 = label2.str()});
    type_expr* ty = one_tag(label, f);
    type_expr* ty2 = one_tag(label, f2);
    // A repeated tag never replaces the first entry; it only has to be compatible with it.
    // Equality is tried first because unification may bind variables: `A of 'a repeated as `A of
    // int passes only by making 'a an int, which also shows in the stored field.
    if (Ctype::is_equal(env_, false, fixed_list<type_expr*, 1>(ty), fixed_list<type_expr*, 1>(ty2)))
      return;
    try {
      Ctype::unify(env_, ty, ty2);
    } catch (const Ctype::Unify&) {
      throw Error(loc, env_, Tag_type_mismatch{.got = ty, .expected = ty2});
    }
  }

 private:
  // Fields cannot be compared on their own, so each is wrapped in a closed row holding just that
  // tag, under the same label on both sides.
  static type_expr* one_tag(interned_string label, const row_field* f) {
    return newty(make_desc(Tvariant{.row = create_row(arena().make_list({entry{label, f}}),
                                                      Ctype::newvar(), true, std::nullopt,
                                                      std::nullopt)}));
  }

  const Env::t* env_;
  Location::t loc_;
  std::vector<entry> entries_;
  std::unordered_map<int, size_t> by_hash_;
};

const T::core_type* translator::variant(const P::core_type* styp, const P::Ptyp_variant& v) {
  // The abbreviation the whole type may be printed as. It survives only when one inherited type
  // supplies everything: [ t ] keeps it, [ t | `A ] loses it at the tag, and [ `A | t ] never gets
  // it because the table is not empty by then.
  std::optional<const abbrev_name*> name;
  tag_table tags(env, styp->ptyp_loc);
  // Without a label list no tag is outside, so all are present. With one, a missing tag is merely
  // possible: in [< `A | `B > `A ], `A is present and `B is not guaranteed. An empty list puts all
  // tags outside.
  auto outside_lower_bound = [&](std::string_view label) {
    if (!v.labels) return false;
    for (const auto& l : *v.labels)
      if (l.view() == label) return false;
    return true;
  };
  std::vector<const T::row_field*> tfields;
  for (const P::row_field* rf : v.fields) {
    const T::row_field_desc* desc = nullptr;
    switch (rf->prf_desc->kind) {
      case P::Rtag::kind_v: {
        auto* tag = as<P::Rtag>(rf->prf_desc);
        name = std::nullopt;
        std::vector<const T::core_type*> tl = Builtin_attributes::warning_scope(
            rf->prf_attributes, [&] { return transl_list(tag->types); });
        interned_string label(tag->label.txt.view());
        const row_field* f;
        // A possible tag may carry several types at once, or be both constant and not, since the
        // conflict matters only if it is used. A present tag needs one definite form, so `A of int
        // & string is accepted here and refused in the other branch.
        if (outside_lower_bound(label)) {
          f = rf_either(std::nullopt, tag->constant, types_of(tl), false);
        } else {
          if (tl.size() > 1 || (tag->constant && !tl.empty()))
            throw Error(styp->ptyp_loc, env, Conjunctive_present_tag{.label = label.str()});
          f = rf_present(tl.empty() ? std::nullopt : std::optional(tl[0]->ctyp_type));
        }
        tags.add(styp->ptyp_loc, label, f);
        desc = tdesc(T::Ttag{.label = tag->label, .constant = tag->constant,
                             .types = arena().make_list(tl)});
        break;
      }
      case P::Rinherit::kind_v: {
        const P::core_type* sty = as<P::Rinherit>(rf->prf_desc)->type;
        const T::core_type* cty = transl(sty);
        // Taken before expansion, which would replace the constructor by its definition and lose
        // the path needed for the name and the error.
        std::optional<const abbrev_name*> nm;
        if (auto* c = dyn_as<Tconstr>(get_desc(cty->ctyp_type)))
          nm = arena().make(abbrev_name{.path = c->path, .args = c->args});
        name = tags.empty() ? nm : std::nullopt;
        const type_desc* ed = get_desc(Ctype::expand_head(env, cty->ctyp_type));
        // Only a static row can be inherited, because its list of tags is complete; an open one
        // could still gain tags after they were copied.
        if (auto* ev = dyn_as<Tvariant>(ed); ev && Btype::static_row(ev->row)) {
          for (const auto& [l, f] : row_fields(ev->row)) {
            const row_field* g = f;
            if (outside_lower_bound(l)) {
              row_field_view rv = row_field_repr(f);
              // The lower bound also applies to inherited tags: one it does not list is weakened
              // from present to possible.
              if (auto* p = std::get_if<Row_present>(&rv)) g = rf_either_of(p->type);
            }
            tags.add(sty->ptyp_loc, l, g);
          }
        } else if (ed->kind == Tvar::kind_v && nm) {
          throw Error(sty->ptyp_loc, env, Incomplete_type_constructor{.path = (*nm)->path});
        } else {
          throw Error(sty->ptyp_loc, env, Not_a_variant_type{.type = cty->ctyp_type});
        }
        desc = tdesc(T::Tinherit{.type = cty});
        break;
      }
    }
    tfields.push_back(arena().make(T::row_field{
        .rf_desc = desc, .rf_loc = rf->prf_loc, .rf_attributes = rf->prf_attributes}));
  }
  auto fields = arena().make_list(tags.entries());
  if (v.labels)
    for (const auto& l : *v.labels) {
      // The lower bound must lie within the tags collected, inherited ones included: [< `A > `B ]
      // fails on `B.
      bool found = false;
      for (const auto& e : tags.entries()) found = found || e.first == l.view();
      if (!found)
        throw Error(styp->ptyp_loc, env, Tag_missing_from_upper_bound{.label = l.str()});
    }
  bool closed = v.closed == Asttypes::closed_flag::Closed;
  auto make_row = [&](type_expr* more) {
    return create_row(fields, more, closed, std::nullopt, name);
  };
  // The row is first built with a throwaway variable, just to ask whether it is static. [ `A ] is,
  // and ends in Tnil; [> `A ] and [< `A ] are not, and get a row variable. Calling row_variable()
  // for the test would queue a useless universal under that policy.
  type_expr* more = Btype::static_row(make_row(newvar())) ? newty(constant_node<Tnil>())
                                                           : row_variable();
  type_expr* ty = newty(make_desc(Tvariant{.row = make_row(more)}));
  return ctyp(tdesc(T::Ttyp_variant{.fields = arena().make_list(tfields),
                                    .closed = v.closed,
                                    .labels = v.labels}),
              ty, env, styp);
}

const T::core_type* translator::poly(const P::core_type* styp, const P::Ptyp_poly& p) {
  // The quantified variables and the body are made one level deeper than the surroundings, so that
  // generalising after end_def reaches them and not the variables of the enclosing type.
  Ctype::begin_def();
  std::vector<std::string> names;
  for (const auto& v : p.vars) names.emplace_back(v.txt.view());
  univar_bindings new_univars = make_poly_univars(names);
  univar_bindings old_univars = universal_bindings;
  // The new names go in front of the old ones and last only while the body is translated.
  // new_univars is copied, not moved, because the check below still needs it.
  universal_bindings = new_univars;
  universal_bindings.insert(universal_bindings.end(), old_univars.begin(), old_univars.end());
  const T::core_type* cty = transl(p.type);
  type_expr* ty = cty->ctyp_type;
  universal_bindings = std::move(old_univars);
  Ctype::end_def();
  Ctype::generalize(ty);
  // Quantified variables absent from the body are left out of the type but not out of the node: 'a
  // 'b. 'a -> 'a gives a Tpoly over 'a alone, while Ttyp_poly lists both names. The check still
  // runs on all of them.
  std::vector<type_expr*> univars;
  for (type_expr* u : check_poly_univars(env, styp->ptyp_loc, new_univars))
    if (Ctype::deep_occur(u, ty)) univars.push_back(u);
  type_expr* ty2 = Btype::newgenty(make_desc(Tpoly{.body = ty, .univars = arena().make_list(univars)}));
  // The node was made at the generic level; unifying it with a fresh variable ties it to the level
  // of the enclosing type.
  Ctype::unify_fresh_var(env, ty2);
  auto* vars = arena().list_storage<arena_string>(p.vars.size());
  for (size_t i = 0; i < p.vars.size(); ++i) vars[i] = p.vars[i].txt;
  return ctyp(tdesc(T::Ttyp_poly{.vars = arena_list<arena_string>::of_storage(vars), .type = cty}),
              ty2, env, styp);
}

const T::core_type* translator::package(const P::core_type* styp, const P::Ptyp_package& p) {
  // The constraints are passed as fake so that their types are translated once, below, as part of
  // this type expression and with its variables.
  auto [l, mty] = create_package_mty(true, styp->ptyp_loc, env, p.package);
  // Translating a module type may disturb the named variables and the global level, so both are
  // saved around the call and restored before the constraint types are translated.
  narrowed z = narrow();
  const T::module_type* tmty = transl_modtype_ref(env, mty);
  widen(z);
  std::vector<std::pair<Asttypes::loc<const Longident::t*>, const T::core_type*>> ptys;
  ptys.reserve(l.size());
  for (const auto& [s, pty] : l) ptys.emplace_back(s, transl(pty));
  const Path::t* path = transl_modtype_longident_ref(styp->ptyp_loc, env, p.package.first.txt);
  auto* cstrs = arena().list_storage<std::pair<const Longident::t*, type_expr*>>(ptys.size());
  // Follows the sorted order of l, so the type and the typed node list the constraints alike.
  for (size_t i = 0; i < ptys.size(); ++i) cstrs[i] = {ptys[i].first.txt, ptys[i].second->ctyp_type};
  type_expr* ty = newty(make_desc(Tpackage{
      .path = path,
      .constraints =
          arena_list<std::pair<const Longident::t*, type_expr*>>::of_storage(cstrs)}));
  const T::package_type* pack = arena().make(T::package_type{.pack_path = path,
                                                              .pack_fields = arena().make_list(ptys),
                                                              .pack_type = tmty->mty_type,
                                                              .pack_txt = p.package.first});
  return ctyp(tdesc(T::Ttyp_package{.package = pack}), ty, env, styp);
}

std::pair<type_expr*, arena_list<const T::object_field*>> translator::fields(
    Asttypes::closed_flag closed, arena_list<const P::object_field*> sfields) {
  // Methods in the order first met, each with the type it was first given.
  std::vector<std::pair<interned_string, type_expr*>> methods;
  std::unordered_map<const void*, size_t> by_name;
  auto add = [&](const Location::t& loc, interned_string name, type_expr* ty) {
    // Keyed by the address of the characters, which works because equal interned names share their
    // storage. As with tags, the first type given to a method is kept and later ones must agree
    // with it.
    auto [it, fresh] = by_name.try_emplace(name.c_str(), methods.size());
    if (fresh) {
      methods.emplace_back(name, ty);
      return;
    }
    type_expr* ty2 = methods[it->second].second;
    if (Ctype::is_equal(env, false, fixed_list<type_expr*, 1>(ty), fixed_list<type_expr*, 1>(ty2)))
      return;
    try {
      Ctype::unify(env, ty, ty2);
    } catch (const Ctype::Unify&) {
      throw Error(loc, env, Method_type_mismatch{.method = name.str(), .type = ty, .expected = ty2});
    }
  };
  std::vector<const T::object_field*> tfields;
  for (const P::object_field* of : sfields) {
    const T::object_field_desc* desc = nullptr;
    switch (of->pof_desc->kind) {
      case P::Omethod::kind_v: {
        auto* m = as<P::Omethod>(of->pof_desc);
        // A method type is always handled as polymorphic, so a plain int becomes a Ptyp_poly with
        // no variables and all methods reach add in the same form. The inner block ends the arena
        // scope before the translation starts.
        const P::core_type* poly;
        {
          Ast_helper::arena_scope in_unit(arena());
          poly = Ast_helper::Core_type::force_poly(m->type);
        }
        const T::core_type* cty =
            Builtin_attributes::warning_scope(of->pof_attributes, [&] { return transl(poly); });
        add(cty->ctyp_loc, interned_string(m->label.txt.view()), cty->ctyp_type);
        desc = tdesc(T::OTtag{.label = m->label, .type = cty});
        break;
      }
      case P::Oinherit::kind_v: {
        const P::core_type* sty = as<P::Oinherit>(of->pof_desc)->type;
        const T::core_type* cty = transl(sty);
        std::optional<const Path::t*> nm;
        // Read before expansion, as for inherited variants, so that errors can name the
        // constructor.
        if (auto* c = dyn_as<Tconstr>(get_desc(cty->ctyp_type))) nm = c->path;
        type_expr* t = Ctype::expand_head(env, cty->ctyp_type);
        const type_desc* td = get_desc(t);
        auto* obj = dyn_as<Tobject>(td);
        type_desc::kind_t chain_kind = obj ? get_desc(obj->fields)->kind : type_desc::kind_t::Tnil;
        // An object with nothing but a row variable, such as < .. >, fails this test and is
        // reported as not an object type. One with methods and an open row passes it and is
        // refused as open.
        if (obj && (chain_kind == Tfield::kind_v || chain_kind == Tnil::kind_v)) {
          if (Ctype::opened_object(t)) throw Error(sty->ptyp_loc, env, Open_object_type{.path = nm});
          // Ends at Tnil because an open object was refused just above; the assertion holds the
          // loop to that. Inherited methods pass through add, so a clash with an earlier method
          // follows the same rule.
          for (type_expr* f = obj->fields;;) {
            const type_desc* fd = get_desc(f);
            if (fd->kind == Tnil::kind_v) break;
            auto* tf = dyn_as<Tfield>(fd);
            TAVIK_ASSERT(tf);
            add(sty->ptyp_loc, tf->name, tf->type);
            f = tf->rest;
          }
        } else if (td->kind == Tvar::kind_v && nm) {
          throw Error(sty->ptyp_loc, env, Incomplete_type_constructor{.path = *nm});
        } else {
          throw Error(sty->ptyp_loc, env, Not_an_object_type{.type = t});
        }
        desc = tdesc(T::OTinherit{.type = cty});
        break;
      }
    }
    tfields.push_back(arena().make(T::object_field{
        .of_desc = desc, .of_loc = of->pof_loc, .of_attributes = of->pof_attributes}));
  }
  // The end of the chain is made first because the fields are stacked in front of it. With no
  // methods it is the whole result.
  type_expr* chain = closed == Asttypes::closed_flag::Closed ? newty(constant_node<Tnil>())
                                                             : row_variable();
  // Put in front last first, so the chain lists the methods in source order.
  for (auto it = methods.rbegin(); it != methods.rend(); ++it)
    chain = newty(make_desc(
        Tfield{.name = it->first, .kind = field_public, .type = it->second, .rest = chain}));
  return {chain, arena().make_list(tfields)};
}

}  // namespace

const T::core_type* transl_type(const Env::t* env, variable_policy policy,
                                const P::core_type* styp) {
  // Nesting in the source becomes recursion through this function, so the check sits here, where
  // all nested expressions pass.
  check_stack();
  // Warning settings in the attributes cover this node and what is nested in it, and end when the
  // call returns.
  return Builtin_attributes::warning_scope(styp->ptyp_attributes, [&] {
    translator tr{env, policy};
    return tr.node(styp);
  });
}

}  // namespace tavik::Typetexp
