/*
 * Prepares types for error reports and supplies the helpers that unification with local equations
 * leans on. The expansion functions all pair types through expand_type, then wrap the mapped trace
 * as a unification, equality or moregen error. deep_occur searches a type graph by marking nodes,
 * and has to unmark them before it returns or throws. reify walks a type and links its free
 * variables to fresh abstract types, extending the caller's environment as it goes. The closing
 * predicates read declarations to decide how unify3_cases and unify_rec_cases treat a constructor.
 */
#include "tavik/typing/algebra/ctype_trace.h"

#include <string>
#include <unordered_set>

#include "tavik/parsing/asttypes.h"
#include "tavik/typing/algebra/ctype_env.h"
#include "tavik/typing/algebra/ctype_expand.h"
#include "tavik/typing/algebra/ctype_instance_poly.h"
#include "tavik/typing/algebra/ctype_levels.h"
#include "tavik/typing/types/btype.h"
#include "tavik/typing/types/path.h"
#include "tavik/typing/types/predef.h"
#include "tavik/typing/types/types_decls.h"
#include "tavik/utils/exn.h"
#include "tavik/utils/stack_check.h"

namespace tavik::Ctype {

using namespace Types;
using Errortrace::expanded_type;

// unify_rec_cases asks this before linking two argument-less constructors of the same path: a
// cached expansion on either side sends the pair through unify2 instead.
bool has_cached_expansion(const Path::t* p, const abbrev_memo* memo) {
  for (;;) {
    switch (memo->kind) {
      case Memo_empty::kind_v: return false;
      case Memo_link::kind_v: memo = as<Memo_link>(memo)->cell->contents; continue;
      case Memo_entry::kind_v: {
        auto* e = as<Memo_entry>(memo);
        if (Path::same(e->path, p)) return true;
        memo = e->rest;
        continue;
      }
    }
  }
}

// ---- Traces ----

expanded_type expand_type(const Env::t* env, type_expr* ty) {
  // The type as written stays first in the pair, so a report can show both forms.
  return {ty, full_expand(true, env, ty)};
}

Errortrace::trace<expanded_type> expand_trace(const Env::t* env,
                                              const Errortrace::trace<type_expr*>& trace) {
  return expand_any_trace(
      [](auto&& f, const Errortrace::trace<type_expr*>& t) { return Errortrace::map(f, t); }, env,
      trace);
}

Errortrace::Subtype::trace<expanded_type> expand_subtype_trace(
    const Env::t* env, const Errortrace::Subtype::trace<type_expr*>& trace) {
  return expand_any_trace(
      [](auto&& f, const Errortrace::Subtype::trace<type_expr*>& t) {
        return Errortrace::Subtype::map(f, t);
      },
      env, trace);
}

// unify_cell passes the environment as it stands at the failure, possibly already extended with
// equations and reified types, so the expansions are computed with those in view.
Errortrace::unification_error expand_to_unification_error(
    const Env::t* env, const Errortrace::trace<type_expr*>& trace) {
  return Errortrace::unification_error_of(expand_trace(env, trace));
}

Errortrace::equality_error expand_to_equality_error(
    const Env::t* env, const Errortrace::trace<type_expr*>& trace,
    std::vector<std::pair<type_expr*, type_expr*>> subst) {
  return Errortrace::equality_error_of(expand_trace(env, trace), std::move(subst));
}

Errortrace::moregen_error expand_to_moregen_error(const Env::t* env,
                                                  const Errortrace::trace<type_expr*>& trace) {
  return Errortrace::moregen_error_of(expand_trace(env, trace));
}

Errortrace::elt<expanded_type> expanded_diff(const Env::t* env, type_expr* got,
                                             type_expr* expected) {
  expanded_type g = expand_type(env, got);
  expanded_type e = expand_type(env, expected);
  return Errortrace::Diff<expanded_type>{{g, e}};
}

// Takes no environment, so unlike expanded_diff it cannot look up an abbreviation.
Errortrace::elt<expanded_type> unexpanded_diff(type_expr* got, type_expr* expected) {
  return Errortrace::Diff<expanded_type>{
      {Errortrace::trivial_expansion(got), Errortrace::trivial_expansion(expected)}};
}

// ---- Deep occurrence ----

namespace {
// `settled`: t0 is reachable from no settled node, so that the walk, which would mark and find
// nothing below one, stops there.
bool occurs_in(type_expr* t0, int level, bool settled, type_expr* ty) {
  // A loop along the fields of an object.
  while (ty) {
    check_stack();
    // The mark comes last, so a node pruned by level or as settled is never marked here. A node
    // already marked was entered before, which also ends the walk on cyclic types.
    if (get_level(ty) < level || (settled && known_settled(repr(ty))) || !Btype::try_mark_node(ty))
      return false;
    if (eq_type(ty, t0)) return true;
    bool found = false;
    ty = Btype::iter_type_expr_but_rest(
        [&](type_expr* s) {
          // The iterator goes on after a hit, so the test on `found` makes the remaining siblings
          // cost nothing.
          if (!found) found = occurs_in(t0, level, settled, s);
        },
        ty);
    if (found) return true;
  }
  return false;
}
}  // namespace

bool deep_occur(type_expr* t0, type_expr* ty) {
  // Pruning by level relies on a node not holding sub-types of a higher level than its own: with
  // t0 at level 5, a node at level 3 cannot contain it and is skipped.
  const int level = get_level(t0);
  type_expr* r = repr(ty);
  const type_desc* d = r->desc;
  if (d->kind == Tvar::kind_v || d->kind == Tunivar::kind_v || d->kind == Tnil::kind_v ||
      (d->kind == Tconstr::kind_v && as<Tconstr>(d)->args.empty())) {
    // What the walk and the unmarking below come to on a node without sub-types (unification
    // asks about `int` all the time): it is the node sought (whose level is the one asked) unless
    // marked already, and it ends unmarked.
    const bool found = r->level >= 0 && eq_type(r, t0);
    if (r->level < 0) Btype::flip_mark_node(r);
    return found;
  }
  // get_level took t0's representative: reading it again changes nothing.
  const bool settled = any_settled() && !may_be_settled(repr(t0));
  if (settled && r->level >= 0 && known_settled(r)) return false;
  bool found;
  // The stack check in the walk can throw on deep types. Marks live in the nodes themselves, so
  // they must be cleared on that path too, or later walks would take those nodes for visited.
  try {
    found = occurs_in(t0, level, settled, ty);
  } catch (...) {
    Btype::unmark_type(ty);
    throw;
  }
  Btype::unmark_type(ty);
  return found;
}

// ---- Reification ----

std::optional<int> gadt_equations_level;

// unify_gadt sets the level before it starts, and its cleaner resets it even when unification
// throws, so calling reify outside such a run fails the assertion.
int get_gadt_equations_level() {
  TAVIK_ASSERT(gadt_equations_level.has_value());
  return *gadt_equations_level;
}

namespace {
// State of one reify call. `env` points at the caller's environment pointer, so each new type is
// visible to later lookups and to the caller; `visited` holds node ids, so shared and cyclic nodes
// are handled once.
struct reification {
  const Env::t** env;
  int equations_level;
  std::unordered_set<int64_t> visited;

  // A new abstract type entered into the environment, and a node of it.
  std::pair<const Path::t*, type_expr*> fresh_abstract(int level,
                                                       std::optional<interned_string> name) {
    // A variable named a gives the base "$'a", an unnamed one gives "$".
    std::string base = name ? "$'" + name->str() : std::string("$");
    const type_declaration* decl = new_local_type();
    std::string unique = get_new_abstract_name(base);
    auto [id, extended] = env_needs::enter_type(unique, decl, *env, equations_level);
    *env = extended;
    const Path::t* p = Path::ident(id);
    // The node takes the level of the variable it replaces, so linking leaves that level as it
    // was.
    type_expr* node = newty3(
        level, 0,
        make_desc(Tconstr{.path = p,
                          .args = {},
                          .abbrev = Typing_arena::current().make<abbrev_memo_cell>(
                              constant_node<Memo_empty>())}));
    return {p, node};
  }

  outcome<void, trace_failure> escaped(const Path::t* p) {
    return trace_failure{trace_exn::Unify_exn,
                         raw_trace(Errortrace::Escape<type_expr*>{escape(Errortrace::Constructor{p})})};
  }

  outcome<void, trace_failure> walk_children(type_expr* ty) {
    return until_failure<trace_failure>(Btype::iter_type_expr, ty,
                                        [&](type_expr* s) { return walk(s); });
  }

  outcome<void, trace_failure> walk_row(const row_desc* row) {
    return until_failure<trace_failure>(Btype::iter_row, row,
                                        [&](type_expr* s) { return walk(s); });
  }

  outcome<void, trace_failure> walk(type_expr* ty) {
    // A loop along the fields of an object.
    type_expr* t = repr(ty);
    while (auto* f = dyn_as<Tfield>(t->desc)) {
      check_stack();
      // Meeting a known field ends the whole walk, not just this step: whoever entered it first
      // also takes care of its rest.
      if (!visited.insert(t->id).second) return {};
      if (auto r = walk(f->type); r.failed()) return r;
      t = repr(f->rest);
    }
    return walk_node(t);
  }

  outcome<void, trace_failure> walk_node(type_expr* t) {
    check_stack();
    // Recorded before the children are walked, so a recursive type terminates.
    if (!visited.insert(t->id).second) return {};
    const type_desc* d = t->desc;
    switch (d->kind) {
      case Tvar::kind_v: {
        int level = t->level;
        auto [p, node] = fresh_abstract(level, as<Tvar>(d)->name);
        // Linked before the level test, so the variable is replaced even when the walk then fails.
        // With equations at level 5, a variable at level 3 becomes an abstract type and reports
        // that type's path as escaping; one at level 5 succeeds.
        link_type(t, node);
        if (level < equations_level) return escaped(p);
        return {};
      }
      case Tconstr::kind_v:
        // The children of the constructor itself are just its arguments; expanding first reaches
        // the variables inside the object, such as its row variable.
        if (is_object_type(as<Tconstr>(d)->path)) return walk_children(full_expand(false, *env, t));
        return walk_children(t);
      case Tvariant::kind_v: {
        const row_desc* row = as<Tvariant>(d)->row;
        // A static row has no row variable to replace, so its contents alone are walked.
        if (Btype::static_row(row)) return walk_row(row);
        // A fixed row is not given a new abstract type for its row; whatever stands in its row
        // variable's place is walked as an ordinary type.
        if (row_fixed(row)) {
          if (auto r = walk(row_more(row)); r.failed()) return r;
          return walk_row(row);
        }
        type_expr* more = row_more(row);
        auto* v = dyn_as<Tvar>(get_desc(more));
        TAVIK_ASSERT(v);
        int level = get_level(more);
        auto [p, c] = fresh_abstract(level, v->name);
        // The open row's variable becomes a variant without tags of its own, whose row variable is
        // the fresh abstract type and which is fixed as Reified. The original keeps its tags and
        // the closed flag and name carry over, so the row can no longer gain tags by
        // instantiation.
        link_type(more, newty3(level, 0,
                               make_desc(Tvariant{.row = create_row(
                                                      {}, c, row_closed(row),
                                                      Typing_arena::current().make(Reified{.path = p}),
                                                      row_name(row))})));
        if (level < equations_level) return escaped(p);
        // `row` was read before the link, but its tags are unchanged, and variables in their
        // arguments still need reifying.
        return walk_row(row);
      }
      default: return walk_children(t);
    }
  }
};
}  // namespace

// Each call starts with an empty visited set. When reify_both runs it on two types sharing a
// variable, the second call follows the link left by the first and creates no second abstract
// type.
outcome<void, trace_failure> reify(const Env::t** env, type_expr* ty) {
  return reification{env, get_gadt_equations_level(), {}}.walk(ty);
}

// ---- Locally abstract types ----

bool is_newtype(const Env::t* env, const Path::t* p) {
  const type_declaration* decl = env_needs::find_type(p, env);
  // An unknown path has a null declaration and answers false, here and in is_instantiable.
  return decl && decl->type_expansion_scope != 0 &&
         decl->type_kind->kind == Type_abstract::kind_v &&
         decl->type_private == Asttypes::private_flag::Public;
}

bool non_aliasable(const Path::t* p, const type_declaration* decl) {
  return in_current_module(p) && !decl->type_is_newtype;
}

// Guards add_gadt_equation in unify3_cases. An equation is attached to a bare path, hence the
// arity of 0, and an existing manifest rules it out because the type already has a definition.
bool is_instantiable(const Env::t* env, const Path::t* p) {
  const type_declaration* decl = env_needs::find_type(p, env);
  return decl && decl->type_kind->kind == Type_abstract::kind_v &&
         decl->type_private == Asttypes::private_flag::Public && decl->type_arity == 0 &&
         !decl->type_manifest && !non_aliasable(p, decl);
}

bool compatible_paths(const Path::t* p1, const Path::t* p2) {
  if (Path::same(p1, p2)) return true;
  return (Path::same(p1, Predef::path_bytes) && Path::same(p2, Predef::path_string)) ||
         (Path::same(p1, Predef::path_string) && Path::same(p2, Predef::path_bytes));
}

// unify_constr_args uses a true answer to unify arguments directly instead of checking injectivity
// parameter by parameter.
bool expands_to_datatype(const Env::t* env, type_expr* ty) {
  auto* c = dyn_as<Tconstr>(get_desc(ty));
  if (!c) return false;
  const type_declaration* decl = env_needs::find_type(c->path, env);
  if (!decl) return false;
  if (decl->type_kind->kind != Type_abstract::kind_v) return true;
  // Given `type t = u` where u is a variant, t has an abstract kind, so it is expanded and the
  // question is asked again of u, which answers true. An abstract type that cannot be expanded
  // ends the recursion with false.
  std::optional<type_expr*> e = try_expand_safe(env, ty);
  return e && expands_to_datatype(env, *e);
}

}  // namespace tavik::Ctype
