/*
 * Walks signatures and module types with a copy of the Btype iterators whose hooks are replaced,
 * and throws at the first use or declaration that breaks a rule. Each entry point puts a
 * `walk_state` on its stack, switches on the tests it wants and starts the walk; the hooks reach
 * that state through the iterators' `data` pointer. On entering a signature or a functor's result,
 * a hook points the state at a new lazy environment in its own frame and puts the old one back
 * when it leaves. The small path functions at the top decide whether a path is touched by a
 * substitution.
 */
#include "tavik/typing/typers/typemod_checks.h"

#include <functional>
#include <optional>
#include <string_view>
#include <utility>
#include <vector>

#include "tavik/typing/declarations/typedecl_constraints.h"
#include "tavik/typing/declarations/typedecl_errors.h"
#include "tavik/typing/env/env.h"
#include "tavik/typing/inclusion/includemod_check.h"
#include "tavik/typing/inclusion/mtype.h"
#include "tavik/typing/typers/typemod_errors.h"
#include "tavik/typing/types/btype.h"
#include "tavik/typing/types/ident.h"
#include "tavik/typing/types/path.h"
#include "tavik/utils/misc_fatal.h"

namespace tavik::Typemod {

using namespace Types;

// Applications are reported after those inside their functor and argument: F(G(X)).t gives f(G, X)
// first, then f(F, G(X)). A dot only leads to its prefix, so the name after it plays no part.
void iter_path_apply(const Path::t* p,
                     const std::function<void(const Path::t*, const Path::t*)>& f) {
  switch (p->kind) {
    case Path::Path_ident::kind_v: return;
    case Path::Path_dot::kind_v: iter_path_apply(as<Path::Path_dot>(p)->prefix, f); return;
    case Path::Path_apply::kind_v: {
      const auto* a = as<Path::Path_apply>(p);
      iter_path_apply(a->functor, f);
      iter_path_apply(a->argument, f);
      f(a->functor, a->argument);
      return;
    }
  }
}

bool list_is_strict_prefix(const std::vector<interned_string>& l,
                           const std::vector<interned_string>& prefix) {
  size_t i = 0;
  for (;; ++i) {
    // Testing the end of the prefix first makes the answer strict: [A, B] against [A] stops at i =
    // 1 with 1 < 2, true, while [A, B] against [A, B] stops at i = 2 with 2 < 2, false. An empty
    // prefix fits any non-empty list.
    if (i == prefix.size()) return i < l.size();
    if (i == l.size()) return false;
    if (!(l[i] == prefix[i])) return false;
  }
}

bool is_strict_prefix_of_path(const Path::t* path, const Path::t* prefix) {
  auto fp = Path::flatten(path);
  auto fpre = Path::flatten(prefix);
  if (!fp || !fpre) return false;
  // Heads are compared as identifiers and the rest by name: M.N.t flattens to M and [N, t], so
  // M.N, with [N], is a strict prefix of it, and M.N.t itself is not.
  return Ident::same(fp->first, fpre->first) && list_is_strict_prefix(fp->second, fpre->second);
}

std::optional<Includemod::explanation> retype_applicative_functor_type(const Location::t& loc,
                                                                      const Env::t* env,
                                                                      const Path::t* funct,
                                                                      const Path::t* arg) {
  const module_type* mty_functor = Env::find_module(funct, env)->md_type;
  const module_type* mty_arg = Env::find_module(arg, env)->md_type;
  // The functor's declared type may be an alias, so it is scraped before the cast. Callers must
  // pass a functor with a named parameter; anything else, a unit parameter included, is a fatal
  // error and not a user report.
  const auto* f = dyn_as<Mty_functor>(Env::scrape_alias(env, mty_functor));
  const auto* named = f ? dyn_as<Param_named>(f->param) : nullptr;
  if (!named) Misc::fatal_error("Typemod.retype_applicative_functor_type");
  auto failure = Includemod::check_modtype_inclusion(loc, env, mty_arg, arg, named->mty);
  if (!failure) return std::nullopt;
  return failure->second;
}

// ---- Walks that follow the environment ----

namespace {

// The environment at a point of the walk, computed when a check first asks for it: the one
// below extended with a signature's items or a functor's parameter. Cells live in the frames of
// the walk, which asks for them only while they are alive.
class lazy_env {
 public:
  explicit lazy_env(const Env::t* env) : value_(env) {}
  lazy_env(const lazy_env* outer, signature sg) : outer_(outer), sg_(sg) {}
  lazy_env(const lazy_env* outer, const Ident::t* param, const module_type* mty)
      : outer_(outer), param_(param), mty_(mty) {}
  // Inner cells and the walk state hold the address of a cell, so a cell has to stay where it was
  // built.
  lazy_env(const lazy_env&) = delete;
  lazy_env& operator=(const lazy_env&) = delete;

  // Forcing a cell first forces the ones around it, and each keeps its result, so several checks
  // at one level extend the environment once. The outermost cell starts with its value and returns
  // it directly. A set `param_` tells a functor parameter from a signature.
  const Env::t* force() const {
    if (!value_)
      value_ = param_ ? Env::add_module(param_, module_presence::Mod_present, mty_, outer_->force(),
                                        /*arg=*/true)
                      : Env::add_signature(sg_, outer_->force());
    return value_;
  }

 private:
  // Mutable because the walk reaches cells through pointers to const, and `force` still has to
  // store the result.
  mutable const Env::t* value_ = nullptr;
  const lazy_env* outer_ = nullptr;
  signature sg_;
  const Ident::t* param_ = nullptr;
  const module_type* mty_ = nullptr;
};
using env_cell = const lazy_env*;

// One per walk, shared by its hooks. The flags start false, so a hook whose test was not asked for
// only passes the walk on.
struct walk_state {
  env_cell cell;
  Location::t loc;
  // Uses of a substituted item.
  bool check_substituted = false;
  std::vector<const Path::t*> paths;
  const Longident::t* lid = nullptr;
  // Package types naming a removed module type.
  bool check_modtypes = false;
  std::vector<const Path::t*> modtype_paths;
  // Both callers in this namespace pass a function that throws; if one returned, the walk would
  // simply go on.
  std::function<void(const Path::t*, const Env::t*)> raise_modtype;
  // Well-formedness: recursive groups of every signature met.
  bool well_formed = false;
  std::string_view context;
};

// Valid only for iterators made by `iterator_with_env`, which sets `data` to a walk_state.
walk_state& state(const Btype::iterators& it) { return *static_cast<walk_state*>(it.data); }

void check_recursive_groups(walk_state& w, env_cell cell, signature sg);

void walk_signature(const Btype::iterators& it, signature sg) {
  walk_state& w = state(it);
  env_cell keep = w.cell;
  // The signature's items are added to the environment as a whole, so its items can refer to one
  // another, which recursive groups need. The groups are given `&inner` explicitly because
  // `w.cell` is still the outer cell at that point.
  const lazy_env inner(keep, sg);
  if (w.well_formed) check_recursive_groups(w, &inner, sg);
  w.cell = &inner;
  Btype::it_signature(it, sg);
  // The old cell must be back before `inner` goes out of scope, or the state would point into a
  // dead frame.
  w.cell = keep;
}

void walk_module_type(const Btype::iterators& it, const module_type* mty) {
  const auto* f = dyn_as<Mty_functor>(mty);
  if (!f) {
    Btype::it_module_type(it, mty);
    return;
  }
  walk_state& w = state(it);
  env_cell keep = w.cell;
  // Declared at function level so that the cell lives until the result has been walked, beyond the
  // block that fills it.
  std::optional<lazy_env> with_param;
  if (const auto* named = dyn_as<Param_named>(f->param)) {
    // The parameter's type is walked in the outer environment, since the parameter is not in scope
    // in its own type; only the result sees it. A unit or anonymous parameter adds nothing.
    it.it_module_type(it, named->mty);
    if (named->id) w.cell = &with_param.emplace(keep, *named->id, named->mty);
  }
  it.it_module_type(it, f->res);
  w.cell = keep;
}

// Asks whether p lies strictly above one of the paths, meaning that the substitution changed the
// module p. With paths M.N.t and N.t, both M and M.N answer true, while M.N.t answers false.
bool strictly_prefixes_one(const Path::t* p, const std::vector<const Path::t*>& paths) {
  for (const Path::t* q : paths)
    if (is_strict_prefix_of_path(q, p)) return true;
  return false;
}

void walk_signature_item(const Btype::iterators& it, const signature_item* item) {
  walk_state& w = state(it);
  // After t is removed from M, an item `module A = M` would still promise the old M, so such an
  // alias is refused outright. The environment is computed only for the error.
  if (w.check_substituted)
    if (const auto* m = dyn_as<Sig_module>(item))
      if (const auto* alias = dyn_as<Mty_alias>(m->decl->md_type))
        if (strictly_prefixes_one(alias->path, w.paths))
          throw Error(w.loc, w.cell->force(),
                      With_constraint_changes_alias{.lid = w.lid, .id = m->id, .path = alias->path});
  Btype::it_signature_item(it, item);
}

void walk_path(const Btype::iterators& it, const Path::t* referenced) {
  walk_state& w = state(it);
  // A changed module may still be the argument of an applicative functor, as M in F(M).t, provided
  // it still fits F's parameter, so it is retyped instead of refused. The cheap prefix test comes
  // first, so the environment is forced only when an argument really changed. The error carries
  // the whole path, not just the failing application.
  if (w.check_substituted)
    iter_path_apply(referenced, [&](const Path::t* funct, const Path::t* arg) {
      if (!strictly_prefixes_one(arg, w.paths)) return;
      const Env::t* env = w.cell->force();
      if (auto expl = retype_applicative_functor_type(w.loc, env, funct, arg))
        throw Error(w.loc, env,
                    With_constraint_breaks_applicative_type{
                        .lid = w.lid, .path = referenced, .explanation = std::move(*expl)});
    });
  Btype::it_path(it, referenced);
}

void walk_do_type_expr(const Btype::iterators& it, type_expr* ty) {
  walk_state& w = state(it);
  // Here the path must be the same, not a prefix: the package type has to name the removed module
  // type itself.
  if (w.check_modtypes)
    if (const auto* pack = dyn_as<Tpackage>(get_desc(ty)))
      for (const Path::t* p : w.modtype_paths)
        if (Path::same(pack->path, p)) w.raise_modtype(p, w.cell->force());
  Btype::it_do_type_expr(it, ty);
}

// Stops the walk at type expressions. `check_well_formed_module` uses it because it only looks for
// recursive groups in signatures.
void skip_type_expr(const Btype::iterators&, type_expr*) {}

// The walk also rejects the uses of the paths that a substitution cannot express: an alias
// to a module under one of them, an applicative functor application to one.
void check_usage_of_path_of_substituted_item(walk_state& w, std::vector<const Path::t*> paths,
                                             const Longident::t* lid) {
  w.check_substituted = true;
  w.paths = std::move(paths);
  w.lid = lid;
}

// The walk also raises the error `raise` builds for a package type naming one of the paths.
void check_usage_of_module_types(walk_state& w,
                                 std::function<void(const Path::t*, const Env::t*)> raise,
                                 std::vector<const Path::t*> paths) {
  w.check_modtypes = true;
  w.modtype_paths = std::move(paths);
  w.raise_modtype = std::move(raise);
}

// The replaced hooks do their own test and then call the Btype function of the same name, which
// does the descent; dropping that call would cut off everything below. `w` must outlive the
// iterators, which keep only its address.
Btype::iterators iterator_with_env(walk_state& w) {
  Btype::iterators it = Btype::mark_iterators;
  it.it_signature = walk_signature;
  it.it_module_type = walk_module_type;
  it.it_signature_item = walk_signature_item;
  it.it_path = walk_path;
  it.it_do_type_expr = walk_do_type_expr;
  it.data = &w;
  return it;
}

}  // namespace

void do_check_after_substitution(const Env::t* env, const Location::t& loc,
                                 const Longident::t* lid, const std::vector<const Path::t*>& paths,
                                 std::optional<const module_type*> unpackable_mty, signature sg) {
  const lazy_env outer(env);
  walk_state w{.cell = &outer, .loc = loc, .lid = lid};
  // The last path names the component from inside its own signature, so it must be a bare
  // identifier: for t in M.N the list is M.N.t, N.t, t.
  if (paths.empty() || paths.back()->kind != Path::Path_ident::kind_v)
    Misc::fatal_error("Typemod.do_check_after_substitution");
  // The innermost path names the component itself, which the substitution replaces.
  if (paths.size() > 1)
    check_usage_of_path_of_substituted_item(
        w, std::vector<const Path::t*>(paths.begin(), paths.end() - 1), lid);
  if (unpackable_mty) {
    const module_type* mty = *unpackable_mty;
    // Unlike the test above, this one gets the complete list, because a package type may name the
    // module type by its innermost path.
    check_usage_of_module_types(
        w,
        [loc, mty](const Path::t* p, const Env::t* at) {
          throw Error(loc, at, With_constraint_breaks_package{.path = p, .mty = mty});
        },
        paths);
  }
  Btype::iterators it = iterator_with_env(w);
  // Set up before the walk because the hooks leave by throwing, and the marks must be cleared on
  // that way out too.
  Btype::unmarking done{[&] { Btype::unmark_iterators.it_signature(Btype::unmark_iterators, sg); }};
  it.it_signature(it, sg);
}

void check_usage_after_substitution(const Env::t* env, const Location::t& loc,
                                    const Longident::t* lid,
                                    const std::vector<const Path::t*>& paths,
                                    std::optional<const module_type*> unpackable_mty,
                                    signature sg) {
  // A lone path is a bare identifier, which has no strict prefix, so no alias or functor argument
  // can be affected.
  if (paths.size() == 1 && !unpackable_mty) return;
  do_check_after_substitution(env, loc, lid, paths, unpackable_mty, sg);
}

void check_package_paths_in_item(const Location::t& loc, const Env::t* env,
                                 const std::vector<const Path::t*>& paths,
                                 const signature_item* item) {
  const lazy_env outer(env);
  walk_state w{.cell = &outer, .loc = loc};
  check_usage_of_module_types(
      w,
      [loc](const Path::t* p, const Env::t* at) {
        throw Error(loc, at, Package_type_is_local_subst{.path = p});
      },
      paths);
  Btype::iterators it = iterator_with_env(w);
  Btype::unmarking done{
      [&] { Btype::unmark_iterators.it_signature_item(Btype::unmark_iterators, item); }};
  // Starts at the item and not at a signature, so the item itself is not added to the environment;
  // signatures nested in it still extend it.
  it.it_signature_item(it, item);
}

// ---- Recursive module groups ----

void check_recmod_typedecls(const Env::t* env, const recmod_decls& decls) {
  // The identifiers are collected before any check, because each type is checked against the whole
  // group, including members that come later.
  std::vector<const Ident::t*> recmod_ids;
  recmod_ids.reserve(decls.size());
  for (const auto& [id, md] : decls) recmod_ids.push_back(id);
  for (const auto& [id, md] : decls)
    for (const Path::t* path : Mtype::type_paths(env, Path::ident(id), md->md_type))
      Typedecl::check_recmod_typedecl(env, md->md_loc, recmod_ids, path,
                                      Env::find_type_data(path, env)->declaration);
}

// Stops at the first item that is not a module of status next: for B next, C next, type t, the
// group is B and C and the remainder starts at t. When no such module leads, the group is empty
// and the signature comes back whole.
std::pair<recmod_decls, signature> extract_next_modules(signature sg) {
  recmod_decls group;
  size_t i = 0;
  for (; i < sg.size(); ++i) {
    const auto* m = dyn_as<Sig_module>(sg[i]);
    if (!m || m->rec != rec_status::Rec_next) break;
    group.emplace_back(m->id, m->decl);
  }
  return {std::move(group), Typing_arena::current().drop(sg, i)};
}

namespace {

void check_recursive_groups(walk_state& w, env_cell cell, signature sg) {
  for (size_t i = 0; i < sg.size(); ++i) {
    const auto* m = dyn_as<Sig_module>(sg[i]);
    if (!m || m->rec != rec_status::Rec_first) continue;
    // The scan starts after the first member, which has status first and would end it at once;
    // that member is put back at the head of the group.
    auto [rest, after] = extract_next_modules(Typing_arena::current().drop(sg, i + 1));
    recmod_decls group;
    group.reserve(rest.size() + 1);
    group.emplace_back(m->id, m->decl);
    group.insert(group.end(), rest.begin(), rest.end());
    const Env::t* env = cell->force();
    try {
      check_recmod_typedecls(env, group);
    } catch (const Typedecl::Error& e) {
      // The report is placed at the location given for the whole walk. The context is copied into
      // a string, since the state holds only a view and the exception outlives the walk.
      throw Error(w.loc, env,
                  Declaration_error_in_signature{.context = std::string(w.context), .err = e.err});
    }
    // Together with the loop's own increment this lands just after the group: with the first
    // member at 1 and two more, i becomes 3 and then 4.
    i += rest.size();
  }
}

}  // namespace

void check_well_formed_module(const Env::t* env, const Location::t& loc, std::string_view context,
                              const module_type* mty) {
  const lazy_env outer(env);
  walk_state w{.cell = &outer, .loc = loc, .well_formed = true, .context = context};
  Btype::iterators it = iterator_with_env(w);
  // With type expressions left out, this walk sets up no unmarking guard, unlike the two above. A
  // change that lets it enter them has to clear the marks as well.
  it.it_type_expr = skip_type_expr;
  it.it_module_type(it, mty);
}

}  // namespace tavik::Typemod
