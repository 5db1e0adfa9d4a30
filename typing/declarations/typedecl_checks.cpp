/*
 * Rejects type declarations that are cyclic, recursive at changing arguments, in breach of the
 * constraints on type parameters, or at odds with the type they claim to equal. Each of these
 * checks is a function of its own, and the first three walk the type graph. The walks work on
 * representatives, remember the nodes they met, since types may be cyclic, and follow the fields
 * of an object in a loop. A violation is thrown as `Error` with the location given by the caller
 * or found in the written declaration.
 */
#include "tavik/typing/declarations/typedecl_checks.h"

#include <exception>
#include <optional>
#include <string>
#include <string_view>

#include "tavik/typing/algebra/ctype_equal.h"
#include "tavik/typing/algebra/ctype_expand.h"
#include "tavik/typing/algebra/ctype_failures.h"
#include "tavik/typing/algebra/ctype_instance.h"
#include "tavik/typing/algebra/ctype_instance_poly.h"
#include "tavik/typing/algebra/ctype_levels.h"
#include "tavik/typing/algebra/ctype_moregen.h"
#include "tavik/typing/algebra/ctype_unify.h"
#include "tavik/typing/declarations/typedecl_errors.h"
#include "tavik/typing/env/env.h"
#include "tavik/typing/inclusion/includecore_decls.h"
#include "tavik/typing/types/btype.h"
#include "tavik/typing/types/ident.h"
#include "tavik/typing/types/path.h"
#include "tavik/typing/types/subst.h"
#include "tavik/utils/clflags.h"
#include "tavik/utils/hashtbl.h"
#include "tavik/utils/stack_check.h"

namespace tavik::Typedecl {

using namespace Types;
namespace P = Parsetree;
using Btype::Node_set::t;

namespace {

using Typing_arena::arena;

bool subset(const Btype::Node_set::t& a, const Btype::Node_set::t& b) { return a.subset(b); }

// ---- Well-foundedness ----

struct well_founded {
  // The walk is depth first. `parents` holds the nodes on the way down that may not be met again,
  // and is emptied below a node through which recursion is allowed. Meeting a node that is among
  // its own parents is a cycle.
  const Env::t* env;
  const Location::t& loc;
  const Path::t* path;
  // Selects the constructors whose expansion is always followed; others are expanded only after a
  // failure among their arguments.
  const to_check_t& to_check;
  // Each node met to the parents it was met under.
  Btype::Node_map::t<Btype::Node_set::t> visited;

  // The fields of an object in a loop, each the parent of its rest; then the node after them.
  void check(type_expr* ty0, Btype::Node_set::t parents, type_expr* ty) {
    // What `visited` held once the first field was recorded. A throw goes back to this state: that
    // field stays recorded, and whatever the later ones added is forgotten.
    std::optional<Btype::Node_map::t<Btype::Node_set::t>> first_after;
    try {
      for (;;) {
        check_stack();
        ty = repr(ty);
        auto* f = dyn_as<Tfield>(ty->desc);
        if (!f) break;
        if (Btype::Node_set::mem(ty, parents)) cycle(ty0);
        if (const Btype::Node_set::t* prev = visited.find_opt(ty)) {
          // Nothing new can be found under parents already tried. A node walked under {a, b} is
          // skipped when met under {a}; met under {c} it is walked again, with {a, b, c}.
          if (subset(parents, *prev)) return;
          parents = parents.union_(*prev);
        }
        visited = visited.add(ty, parents);
        if (!first_after) first_after = visited;
        // With recursive types enabled a loop through a field is legal, so nothing above the field
        // is forbidden below it.
        Btype::Node_set::t inner =
            Clflags::recursive_types ? Btype::Node_set::t() : Btype::Node_set::add(ty, parents);
        check(ty0, inner, f->type);
        // The rest of the row lies below this field, so it gets the same parents as the field's
        // type.
        parents = std::move(inner);
        ty = f->rest;
      }
      check_node(ty0, std::move(parents), ty);
    } catch (...) {
      // What the frames of a recursion along the fields would leave on their way out.
      if (first_after) visited = *first_after;
      throw;
    }
  }

  // When the walk started from the declared constructor itself, the declaration is an abbreviation
  // of itself, as in `type t = t`; otherwise the error shows the type ty0 in which the cycle was
  // found.
  [[noreturn]] void cycle(type_expr* ty0) {
    const auto* c = dyn_as<Tconstr>(get_desc(ty0));
    if (c && Path::same(c->path, path))
      throw Error(loc, Cyclic_abbreviation{.name = Path::name(path)});
    throw Error(loc, Cycle_in_definition{.name = Path::name(path), .type = ty0});
  }

  void check_node(type_expr* ty0, Btype::Node_set::t parents, type_expr* ty) {
    check_stack();
    ty = repr(ty);
    if (Btype::Node_set::mem(ty, parents)) cycle(ty0);
    // A node with nothing below it and nothing to expand ends here: the parents the steps
    // below would record for it are read only by a later visit of the same node, which ends
    // here too. (A variable met from each of the many methods of an object would otherwise be
    // recorded under parents one method larger each time.)
    if (const type_desc* d = ty->desc;
        d->kind == Tvar::kind_v || d->kind == Tunivar::kind_v || d->kind == Tnil::kind_v)
      return;
    // Without arguments no failure can come from below, and a constructor outside `to_check` is
    // expanded only after such a failure.
    if (const auto* c = dyn_as<Tconstr>(ty->desc); c && c->args.empty() && !to_check(c->path))
      return;
    if (const Btype::Node_set::t* prev = visited.find_opt(ty)) {
      if (subset(parents, *prev)) return;
      parents = parents.union_(*prev);
    }
    const type_desc* d = ty->desc;
    // Whether a cycle may pass through this node. Objects and polymorphic variants allow it in any
    // mode; a constructor needs recursive types enabled and has to be contractive; tuples, arrows
    // and the like depend on the option alone.
    bool rec_ok;
    if (const auto* c = dyn_as<Tconstr>(d))
      rec_ok = Clflags::recursive_types && Ctype::is_contractive(env, c->path);
    else if (d->kind == Tobject::kind_v || d->kind == Tvariant::kind_v)
      rec_ok = true;
    else
      rec_ok = Clflags::recursive_types;
    Btype::Node_map::t<Btype::Node_set::t> after = visited.add(ty, parents);
    visited = after;
    Btype::Node_set::t inner = rec_ok ? Btype::Node_set::t() : Btype::Node_set::add(ty, parents);
    // A failure in the arguments is held back, because expanding the constructor may make the
    // argument disappear: with `type 'a u = int`, a cycle inside the argument of `u` is gone once
    // `u` is expanded.
    std::exception_ptr arg_exn;
    try {
      Btype::iter_type_expr([&](type_expr* t) { check(ty0, inner, t); }, ty);
    } catch (...) {
      // The interrupted walk has recorded nodes it did not finish; left in place, they would make
      // a later visit skip them.
      visited = after;
      arg_exn = std::current_exception();
    }
    const auto* c = dyn_as<Tconstr>(d);
    // The walk ends here for anything but a constructor, and for a constructor outside `to_check`
    // whose arguments passed.
    if (!c || !(arg_exn || to_check(c->path))) {
      if (arg_exn) std::rethrow_exception(arg_exn);
      return;
    }
    if (to_check(c->path)) {
      // For the constructors under check a failure in an argument stands, whatever the expansion
      // would do with it.
      if (arg_exn) std::rethrow_exception(arg_exn);
    } else {
      // Tries the arguments again with no parents. A cycle lying wholly inside an argument throws
      // once more and leaves this function; one that needed the nodes above does not show up, and
      // the expansion decides on it.
      Btype::iter_type_expr([&](type_expr* t) { check(ty0, {}, t); }, ty);
    }
    // A constructor that does not expand ends the walk without a throw: most of those met are.
    Ctype::expand_outcome e = Ctype::try_expand_once_opt(env, ty);
    if (e.failed()) {
      if (e.failure().escape) throw Ctype::Escape(*e.failure().escape);
      // There is no expansion that could drop the argument, so its failure stands.
      if (arg_exn) std::rethrow_exception(arg_exn);
      return;
    }
    try {
      // The node joins the parents here even if `rec_ok` holds: recursion allowed below a type
      // does not extend to an expansion leading back to the type itself. With empty parents, at
      // the start or just below a node that allows recursion, ty becomes the type that errors
      // show. If this walk succeeds, a held-back failure is dropped.
      check(parents.is_empty() ? ty : ty0, Btype::Node_set::add(ty, parents), e.value());
    } catch (const Ctype::Cannot_expand&) {
      if (arg_exn) std::rethrow_exception(arg_exn);
    }
  }
};

// ---- Regularity ----

struct regularity {
  // Looks for uses of `path` at arguments other than those of its definition, following the
  // abbreviations selected by `to_check`. `env` serves to look up expansions; `orig_env` is the
  // one in which types are compared and unified and in which errors are reported.
  const Env::t* orig_env;
  const Env::t* env;
  const Location::t& loc;
  const Path::t* path;
  const to_check_t& to_check;
  // A node is walked once in the whole check, however many paths lead to it; this also ends the
  // walk on cyclic types.
  Btype::Node_set::t visited;

  void check(const Path::t* cpath, arena_list<type_expr*> args,
             const std::vector<const Path::t*>& prev_exp,
             const std::vector<std::pair<type_expr*, type_expr*>>& prev_expansions,
             type_expr* ty) {
    // A loop along the fields of an object.
    for (;;) {
      check_stack();
      ty = repr(ty);
      auto* f = dyn_as<Tfield>(ty->desc);
      if (!f) break;
      if (Btype::Node_set::mem(ty, visited)) return;
      visited = Btype::Node_set::add(ty, visited);
      check(cpath, args, prev_exp, prev_expansions, f->type);
      ty = f->rest;
    }
    if (Btype::Node_set::mem(ty, visited)) return;
    visited = Btype::Node_set::add(ty, visited);
    const type_desc* d = ty->desc;
    if (const auto* c = dyn_as<Tconstr>(d)) {
      if (Path::same(c->path, path)) {
        // With `type 'a t = <m : 'a list t>` the walk holds `'a` as the argument of `t` and meets
        // `'a list`: the two are not equal, so the recursion is irregular.
        if (!Ctype::is_equal(orig_env, false, args, c->args)) {
          // The expansions are kept latest first; the error lists them from the outermost on.
          std::vector<std::pair<type_expr*, type_expr*>> steps(prev_expansions.rbegin(),
                                                               prev_expansions.rend());
          throw Error(loc, Irregular_recursive_type{.irregular_path = path,
                                                    .type_as_used = ty,
                                                    .type_as_defined = Ctype::newconstr(path, args),
                                                    .expansion_steps = std::move(steps)});
        }
      } else if (to_check(c->path) && !seen(prev_exp, c->path)) {
        try {
          // Throws Not_found when the constructor has no expansion. That is no error: the handler
          // below is empty and the arguments are still visited.
          auto [params0, body0, scope] = Env::find_type_expansion(c->path, env);
          auto [params, body] = Ctype::instance_parameterized_type(false, params0, body0);
          // The loop below pairs parameters and arguments by index.
          if (params.size() != c->args.size()) throw Invalid_argument("List.iter2");
          for (size_t i = 0; i < params.size(); ++i) {
            try {
              // Unifying the instance's parameters with the actual arguments makes `body` the
              // expansion of this very use. A failure means that the arguments break a constraint
              // of the abbreviation.
              Ctype::unify(orig_env, params[i], c->args[i]);
            } catch (const Ctype::Unify& e) {
              throw Error(loc, Constraints_not_satisfied{.env = orig_env, .trace = e.error});
            }
          }
          // The path joins the front of the list, and `seen` keeps it from being expanded again
          // further down this chain. Without that, abbreviations that expand to each other at ever
          // larger arguments would go on producing new nodes, which `visited` cannot stop.
          std::vector<const Path::t*> exp2{c->path};
          exp2.insert(exp2.end(), prev_exp.begin(), prev_exp.end());
          std::vector<std::pair<type_expr*, type_expr*>> expansions2{{ty, body}};
          expansions2.insert(expansions2.end(), prev_expansions.begin(), prev_expansions.end());
          // `args` stays as it was: it holds the arguments of `path`, against which later uses are
          // compared, not those of the constructor just expanded.
          check(c->path, args, exp2, expansions2, body);
        } catch (const Not_found&) {
        }
      }
      // The arguments are walked in any case, since a use of `path` may sit in one that the
      // expansion drops.
      for (type_expr* a : c->args) check(cpath, args, prev_exp, prev_expansions, a);
      return;
    }
    if (const auto* p = dyn_as<Tpoly>(d)) {
      auto [vars, body] = Ctype::instance_poly(true, false, p->univars, p->body);
      check(cpath, args, prev_exp, prev_expansions, body);
      return;
    }
    Btype::iter_type_expr([&](type_expr* t) { check(cpath, args, prev_exp, prev_expansions, t); },
                          ty);
  }
  static bool seen(const std::vector<const Path::t*>& l, const Path::t* p) {
    for (const Path::t* q : l)
      if (Path::compare(p, q) == 0) return true;
    return false;
  }
};

// ---- Constraints ----

// The nodes already checked (only added to: a mutable set, not a persistent one), in an index
// without a node per entry (a record may have thousands of fields).
struct node_hash {
  // Hashes the address, so a node must be replaced by its representative before it is looked up or
  // added; otherwise one type could be visited under several addresses.
  int64_t operator()(type_expr* t) const { return Hashtbl::hash(reinterpret_cast<uintptr_t>(t)); }
};
using checked_nodes = Hashtbl::t<type_expr*, bool, node_hash>;

// Checks that each constructor application below ty respects the constraints in the constructor's
// declaration. With `type 'a t constraint 'a = int`, a use `bool t` is an error at `loc`.
void check_constraints_rec(const Env::t* env, const Location::t& loc, checked_nodes& visited,
                           type_expr* ty) {
  // A loop along the fields of an object.
  for (;;) {
    check_stack();
    ty = repr(ty);
    if (visited.mem(ty)) return;
    // Recorded before going down, so that a cyclic type ends the walk at the second meeting.
    visited.add(ty, true);
    auto* f = dyn_as<Tfield>(ty->desc);
    if (!f) break;
    check_constraints_rec(env, loc, visited, f->type);
    ty = f->rest;
  }
  const type_desc* d = ty->desc;
  if (const auto* c = dyn_as<Tconstr>(d)) {
    const type_declaration* decl;
    try {
      decl = Env::find_type(c->path, env);
    } catch (const Not_found&) {
      throw Error(loc, Unavailable_definition{.path = c->path});
    }
    // A type without parameters constrains nothing (and has no arguments to visit).
    if (decl->type_params.empty()) return;
    // Fresh instances of the parameters still carry their constraints, as in `int t` for the
    // example above, and matching against them leaves the declaration itself unchanged.
    type_expr* ty2 = Ctype::newconstr(c->path, Ctype::instance_list(decl->type_params));
    try {
      Ctype::matches(true, env, ty, ty2);
    } catch (const Ctype::Matches_failure& e) {
      throw Error(loc, Constraints_not_satisfied{.env = e.env, .trace = e.error});
    }
    // The match concerns this application alone; constructors within the arguments have
    // constraints of their own.
    for (type_expr* a : c->args) check_constraints_rec(env, loc, visited, a);
    return;
  }
  if (const auto* p = dyn_as<Tpoly>(d)) {
    auto [vars, body] = Ctype::instance_poly(false, false, p->univars, p->body);
    check_constraints_rec(env, loc, visited, body);
    return;
  }
  Btype::iter_type_expr([&](type_expr* t) { check_constraints_rec(env, loc, visited, t); }, ty);
}

// Pairs typed labels with written ones to report an error at the type of the field concerned.
void check_constraints_labels(const Env::t* env, checked_nodes& visited,
                              arena_list<const label_declaration*> labels,
                              arena_list<const P::label_declaration*> slabels) {
  // The written labels come in the same order: look at the next one first, so that a record of
  // n fields costs n, not n^2.
  auto next = slabels.begin();
  for (const label_declaration* l : labels) {
    const std::string_view name = Ident::name(l->ld_id).view();
    const P::label_declaration* found = nullptr;
    if (next != slabels.end() && (*next)->pld_name.txt.view() == name) {
      found = *next;
      ++next;
    } else {
      // Out of step, so the whole list is searched. `next` does not move, and the quick test picks
      // up again at the label that has that name.
      for (const P::label_declaration* sl : slabels)
        if (sl->pld_name.txt.view() == name) {
          found = sl;
          break;
        }
    }
    TAVIK_ASSERT(found);
    check_constraints_rec(env, found->pld_type->ptyp_loc, visited, l->ld_type);
  }
}

}  // namespace

void check_well_founded(const Env::t* env, const Location::t& loc, const Path::t* path,
                        const to_check_t& to_check, type_expr* ty) {
  well_founded w{env, loc, path, to_check, {}};
  // An `Escape` met while expanding is not reported from here: the changes made to types since
  // this point are undone and the check counts as passed. `Error` goes through to the caller.
  Btype::snapshot snap = Btype::snapshot_now();
  try {
    Ctype::wrap_trace_gadt_instances(env, [&] { w.check(ty, {}, ty); });
  } catch (const Ctype::Escape&) {
    Btype::backtrack(snap);
  }
}

void check_well_founded_manifest(const Env::t* env, const Location::t& loc, const Path::t* path,
                                 const type_declaration* decl) {
  if (!decl->type_manifest) return;
  std::vector<type_expr*> args;
  // The constructor is applied to fresh variables, as many as it has parameters, and the walk
  // reaches the manifest by expanding that application.
  for (size_t i = 0; i < decl->type_params.size(); ++i) args.push_back(Ctype::newvar());
  // Only `path` itself is under check here, so other constructors are not expanded unless one of
  // their arguments fails.
  check_well_founded(
      env, loc, path, [path](const Path::t* p) { return Path::same(p, path); },
      Ctype::newconstr(path, arena().make_list(args)));
}

namespace {
struct decl_walk {
  const Env::t* env;
  const Location::t& loc;
  const Path::t* path;
  const to_check_t& to_check;
};
}  // namespace

void check_well_founded_decl(const Env::t* env, const Location::t& loc, const Path::t* path,
                             const type_declaration* decl, const to_check_t& to_check) {
  decl_walk walk{env, loc, path, to_check};
  // The generic iterator finds the types in the declaration, and the replaced `it_type_expr`
  // starts a separate walk from each type it is given. It does not call the default one, because
  // the walk goes down the type by itself.
  Btype::iterators it = Btype::type_iterators;
  // Points to a local, which is enough because the iteration ends before this function returns.
  it.data = &walk;
  it.it_type_expr = [](const Btype::iterators& self, type_expr* ty) {
    const auto* w = static_cast<const decl_walk*>(self.data);
    check_well_founded(w->env, w->loc, w->path, w->to_check, ty);
  };
  it.it_type_declaration(it, Ctype::generic_instance_declaration(decl));
}

void check_recursion(const Env::t* orig_env, const Env::t* env, const Location::t& loc,
                     const Path::t* path, const type_declaration* decl,
                     const to_check_t& to_check) {
  // Without parameters all uses have the same, empty arguments; without a manifest there is no
  // body to walk.
  if (decl->type_params.empty() || !decl->type_manifest) return;
  regularity r{orig_env, env, loc, path, to_check, {}};
  // The arguments and the body are instantiated together and share their variables, so a regular
  // use such as `'a t` in the body compares equal to `args`.
  auto [args, body] =
      Ctype::instance_parameterized_type(true, decl->type_params, *decl->type_manifest);
  for (type_expr* a : args) r.check(path, args, {}, {}, a);
  r.check(path, args, {}, {}, body);
}

// `at` is where the caller expects the declaration in `locs`. It is tested first and, if the
// identifier differs, the list is searched, so a wrong position costs time but not correctness. An
// identifier found nowhere raises Not_found.
void check_abbrev_recursion(const Env::t* orig_env, const Env::t* env, const id_locs& locs,
                            const to_check_t& to_check, const Typedtree::type_declaration* tdecl,
                            size_t at) {
  // The identifiers of a group are distinct: the one found is the first.
  const Location::t* loc =
      at < locs.size() && locs[at].first == tdecl->typ_id ? &locs[at].second : nullptr;
  for (size_t i = 0; !loc && i < locs.size(); ++i)
    if (locs[i].first == tdecl->typ_id) loc = &locs[i].second;
  if (!loc) throw Not_found();
  check_recursion(orig_env, env, *loc, Path::ident(tdecl->typ_id), tdecl->typ_type, to_check);
}

// Goes through the typed and the written declaration side by side, because the types to check are
// in the first and the locations for errors in the second. The two must have the same shape; the
// assertions and size tests enforce it. One set of visited nodes serves the whole declaration, so
// a type node shared by several places is checked, and reported, at the first.
void check_constraints(const Env::t* env, const P::type_declaration* sdecl,
                       std::pair<const Ident::t*, const type_declaration*> id_decl) {
  const type_declaration* decl = id_decl.second;
  checked_nodes visited;
  if (sdecl->ptype_params.size() != decl->type_params.size()) throw Invalid_argument("List.iter2");
  for (size_t i = 0; i < decl->type_params.size(); ++i)
    check_constraints_rec(env, sdecl->ptype_params[i].first->ptyp_loc, visited,
                          decl->type_params[i]);
  switch (decl->type_kind->kind) {
    case Type_abstract::kind_v:
    case Type_open::kind_v: break;
    case Type_variant::kind_v: {
      const auto* sv = dyn_as<P::Ptype_variant>(sdecl->ptype_kind);
      TAVIK_ASSERT(sv);
      // Indexed by name so that a variant with n constructors does not cost n searches of the
      // list. The keys are views of the names in the written declaration.
      Hashtbl::t<std::string_view, const P::constructor_declaration*> by_name(
          sv->constructors.size());
      for (const P::constructor_declaration* sc : sv->constructors)
        by_name.replace(sc->pcd_name.txt.view(), sc);
      for (const constructor_declaration* c : as<Type_variant>(decl->type_kind)->cstrs) {
        const P::constructor_declaration* const* found =
            by_name.find_opt(Ident::name(c->cd_id).view());
        TAVIK_ASSERT(found != nullptr);
        const P::constructor_declaration* sc = *found;
        const auto* tup = dyn_as<Args_tuple>(c->cd_args);
        const auto* stup = dyn_as<P::Pcstr_tuple>(sc->pcd_args);
        // Either both sides list plain arguments or both have an inline record; a mix fails the
        // assertion below.
        if (tup && stup) {
          if (tup->types.size() != stup->types.size()) throw Invalid_argument("List.iter2");
          for (size_t i = 0; i < tup->types.size(); ++i)
            check_constraints_rec(env, stup->types[i]->ptyp_loc, visited, tup->types[i]);
        } else {
          const auto* rec = dyn_as<Args_record>(c->cd_args);
          const auto* srec = dyn_as<P::Pcstr_record>(sc->pcd_args);
          TAVIK_ASSERT(rec && srec);
          check_constraints_labels(env, visited, rec->labels, srec->labels);
        }
        // Present for constructors that state their result type, whose own arguments have to
        // respect the constraints as well.
        if (sc->pcd_res && c->cd_res)
          check_constraints_rec(env, (*sc->pcd_res)->ptyp_loc, visited, *c->cd_res);
      }
      break;
    }
    case Type_record::kind_v: {
      const auto* sr = dyn_as<P::Ptype_record>(sdecl->ptype_kind);
      TAVIK_ASSERT(sr);
      check_constraints_labels(env, visited, as<Type_record>(decl->type_kind)->labels, sr->labels);
      break;
    }
  }
  if (decl->type_manifest) {
    TAVIK_ASSERT(sdecl->ptype_manifest.has_value());
    check_constraints_rec(env, (*sdecl->ptype_manifest)->ptyp_loc, visited, *decl->type_manifest);
  }
}

// Concerns declarations with both a definition and a manifest, such as `type t = u = A | B`: the
// definition must agree with that of `u`. With one of the two missing there is nothing to compare.
void check_coherence(const Env::t* env, const Location::t& loc, const Path::t* dpath,
                     const type_declaration* decl) {
  if (decl->type_kind->kind == Type_abstract::kind_v || !decl->type_manifest) return;
  type_expr* ty = *decl->type_manifest;
  const auto* c = dyn_as<Tconstr>(get_desc(ty));
  // A tuple, an arrow or a variable has no declaration to compare with, so the mismatch is left
  // empty.
  if (!c) throw Error(loc, Manifest_definition_mismatch{.manifest = ty, .env = env, .mismatch = {}});
  std::optional<Includecore::type_mismatch> err;
  try {
    const type_declaration* decl2 = Env::find_type(c->path, env);
    if (c->args.size() != decl->type_params.size()) {
      err = Includecore::Arity_differs{};
    } else {
      try {
        // The manifest must take the parameters unchanged and in order: `type ('a, 'b) t = ('b,
        // 'a) u = ...` is refused as differing in its parameters.
        Ctype::equal(env, false, c->args, decl->type_params);
        // Uses of the new type within its own definition are read as uses of the manifest's. In
        // `type t = u = C of t` the argument becomes `u`, which then agrees with `type u = C of
        // u`.
        const Subst::t* s = Subst::add_type_path(dpath, c->path, Subst::identity);
        err = Includecore::type_declarations(loc, env, true, Path::last(c->path).view(), decl2,
                                             dpath, Subst::type_declaration(s, decl), true);
      } catch (const Ctype::Equality& e) {
        err = Includecore::Parameters_differ{.error = e.error};
      }
    }
  } catch (const Not_found&) {
    throw Error(loc, Unavailable_definition{.path = c->path});
  }
  if (err) throw Error(loc, Manifest_definition_mismatch{.manifest = ty, .env = env, .mismatch = err});
}

void check_abbrev(const Env::t* env, const P::type_declaration* sdecl,
                  std::pair<const Ident::t*, const type_declaration*> decl) {
  check_coherence(env, sdecl->ptype_loc, Path::ident(decl.first), decl.second);
}

}  // namespace tavik::Typedecl
