/*
 * Replaces a constructor that abbreviates a type by its definition, either one step or until the
 * head no longer expands. The steps meet in expand_abbrev_gen, which asks the constructor's memo,
 * then a table of remembered misses, then the environment, and substitutes the arguments into the
 * body found. A failure is either cannot_expand, the normal end of expansion, or an escape. The
 * safe forms turn both into an empty result and undo the graph changes after an escape, while
 * expand_head_unif hands the escape on as a unification failure. The last functions classify the
 * declarations behind types and paths.
 */
#include "tavik/typing/algebra/ctype_expand.h"

#include <algorithm>
#include <array>
#include <cstdint>

#include "tavik/typing/algebra/ctype_generalize.h"
#include "tavik/typing/algebra/ctype_instance.h"
#include "tavik/typing/algebra/ctype_levels.h"
#include "tavik/typing/types/btype.h"
#include "tavik/typing/types/path.h"
#include "tavik/typing/types/subst.h"
#include "tavik/typing/types/types_decls.h"
#include "tavik/typing/types/typing_arena.h"
#include "tavik/utils/exn.h"

namespace tavik::Ctype {

using namespace Types;
using Asttypes::private_flag;
using Btype::generic_level;

namespace {
// The failure that carries no escape; escaped makes the other kind.
const expand_failure cannot_expand{};
expand_failure escaped(Errortrace::escape<type_expr*> e) { return {std::move(e)}; }

// Look-ups of an expansion that found none, by finder, environment and path: most constructors
// expanded are no abbreviation (`int`, data types), asked about again and again in the same
// environment. Only paths of the current module are kept: their miss depends on the environment
// alone, which never changes, and normalising them gives them back (a path through a module may
// reach a unit loaded later). Direct-mapped; dropped when an arena scope begins or ends, since
// the keys are addresses.
class expansion_misses {
 public:
  static bool keeps(const Path::t* path) { return path->kind == Path::Path_ident::kind_v; }
  bool known(expansion_finder finder, const Env::t* env, const Path::t* path) {
    // Slots are shared by many keys, so the whole key is compared: a collision can lose a miss but
    // never invent one. An empty slot has a null finder and matches no real look-up.
    const entry& e = slots_[home(env, path)];
    return e.env == env && e.path == path && e.finder == finder &&
           generation_ == Typing_arena::generation();
  }
  void note(expansion_finder finder, const Env::t* env, const Path::t* path) {
    // Old entries must go before the new generation is adopted; otherwise addresses from an ended
    // arena scope would count as current again.
    if (generation_ != Typing_arena::generation()) {
      clear();
      generation_ = Typing_arena::generation();
    }
    slots_[home(env, path)] = {finder, env, path};
  }
  void clear() { slots_.fill(entry{}); }

 private:
  struct entry {
    expansion_finder finder = nullptr;
    const Env::t* env = nullptr;
    const Path::t* path = nullptr;
  };
  // The finder is left out of the hash, so the public and private look-ups of one path compete for
  // the same slot.
  static size_t home(const Env::t* env, const Path::t* path) {
    uint64_t k = reinterpret_cast<uintptr_t>(env) ^ (reinterpret_cast<uintptr_t>(path) << 7);
    // The top eight bits of the product give 0 to 255, exactly the indices of slots_; the shift
    // and the array size must change together.
    return static_cast<size_t>((k * 0x9E3779B97F4A7C15ull) >> 56);
  }
  std::array<entry, 256> slots_{};
  unsigned long generation_ = 0;
};
expansion_misses misses;
}  // namespace

void detail::forget_expansion_misses() { misses.clear(); }

void check_abbrev_env(const Env::t* env) {
  // Memoised expansions hold for one environment, compared by address. Switching to another drops
  // them all, so alternating between two environments loses the memos each time.
  if (env == abbrev_memo_env) return;
  Btype::cleanup_abbrev();
  abbrev_memo_env = env;
}

// The kind selects the memo entries that count and goes to subst with the new expansion, so it
// must fit the finder: Public with find_type_expansion, Private with find_type_expansion_opt, as
// the two wrappers below pair them.
expand_outcome expand_abbrev_gen(private_flag kind, expansion_finder finder, const Env::t* env,
                                 type_expr* ty) {
  check_abbrev_env(env);
  type_expr* r = repr(ty);
  auto* c = dyn_as<Tconstr>(r->desc);
  TAVIK_ASSERT(c);
  int level = r->level, scope = r->scope;
  abbrev_memo_cell* memo = proper_abbrevs(c->path, c->args, c->abbrev);
  // A hit is returned whatever the level and scope updates answer, so this path reports no escape.
  if (std::optional<type_expr*> e = Btype::find_expans(kind, c->path, memo->contents)) {
    // Made at some level: valid at or above it only.
    if (level != generic_level) (void)update_level(env, level, *e);
    (void)update_scope(scope, *e);
    return *e;
  }
  const bool kept = expansion_misses::keeps(c->path);
  if (kept && misses.known(finder, env, c->path)) return cannot_expand;
  std::optional<env_needs::type_expansion> found = finder(c->path, env);
  if (!found) {
    if (kept) {
      misses.note(finder, env, c->path);
      return cannot_expand;
    }
    // A path through a module gets a second chance under its normalised form. The constructor
    // returned has the same arguments and the same memo cell and counts as one step, so the
    // caller's next step looks up the normal path. An unchanged path means there is nothing more
    // to try, and failing here is what ends the loop in try_expand_head.
    const Path::t* normal = env_needs::normalize_type_path(env, c->path);
    if (Path::same(normal, c->path)) return cannot_expand;
    return newty3(level, 0, make_desc(Tconstr{.path = normal, .args = c->args, .abbrev = c->abbrev}));
  }
  // An empty result from subst is reported as a Constraint escape, not as cannot_expand, so
  // callers do not mistake it for the end of expansion.
  std::optional<type_expr*> e =
      subst(env, level, kind, c->abbrev, ty, found->params, c->args, found->body);
  if (!e) return escaped(escape(Errortrace::Constraint{}));
  // The abbreviation and its expansion both get the larger of the two scopes: a declaration of
  // scope 5 used in a type of scope 3 gives 5 for both. Either update may fail, and its escape is
  // passed on.
  int s = std::max(found->scope, scope);
  if (escape_outcome u = update_scope(s, ty); u.failed()) return escaped(std::move(u.failure()));
  if (escape_outcome u = update_scope(s, *e); u.failed()) return escaped(std::move(u.failure()));
  return *e;
}

namespace {
// Whether expand_abbrev_gen would fail at once with cannot_expand on the constructor ty: nothing
// memoised for its path and a miss remembered. What it does before it knows (the change of memo
// environment, the compression of ty) is done.
bool known_miss(private_flag kind, expansion_finder finder, const Env::t* env, type_expr* ty) {
  check_abbrev_env(env);
  type_expr* r = repr(ty);
  auto* c = as<Tconstr>(r->desc);
  // The cheap test comes first, but a remembered miss is not enough: expand_abbrev_gen asks the
  // memo before the misses, so a memoised expansion must win here too.
  if (!expansion_misses::keeps(c->path) || !misses.known(finder, env, c->path)) return false;
  abbrev_memo_cell* memo = proper_abbrevs(c->path, c->args, c->abbrev);
  return !Btype::find_expans(kind, c->path, memo->contents);
}
}  // namespace

expand_outcome expand_abbrev(const Env::t* env, type_expr* ty) {
  // The public view stops at private abbreviations: with `type t = private int` this leaves t
  // alone, while expand_abbrev_opt gives int.
  return expand_abbrev_gen(private_flag::Public, env_needs::find_type_expansion, env, ty);
}

expand_outcome expand_abbrev_opt(const Env::t* env, type_expr* ty) {
  return expand_abbrev_gen(private_flag::Private, env_needs::find_type_expansion_opt, env, ty);
}

type_expr* expand_head_once(const Env::t* env, type_expr* ty) {
  expand_outcome r = expand_abbrev(env, ty);
  // For callers that already know the type expands; either kind of failure trips the assertion.
  TAVIK_ASSERT(r.ok());
  return r.value();
}

expand_outcome try_expand_once(const Env::t* env, type_expr* ty) {
  // expand_abbrev_gen asserts that it gets a constructor, so other types are turned away first.
  if (get_desc(ty)->kind != Tconstr::kind_v) return cannot_expand;
  return expand_abbrev(env, ty);
}

expand_outcome try_expand_once_opt(const Env::t* env, type_expr* ty) {
  if (get_desc(ty)->kind != Tconstr::kind_v) return cannot_expand;
  return expand_abbrev_opt(env, ty);
}

std::optional<type_expr*> try_expand_safe(const Env::t* env, type_expr* ty) {
  // Only a constructor can expand; anything else needs no snapshot to come back to.
  if (get_desc(ty)->kind != Tconstr::kind_v) return std::nullopt;
  // Most constructors are no abbreviation, known as such: the snapshot, dropped unused, would
  // only have moved the last-snapshot id.
  if (known_miss(private_flag::Public, env_needs::find_type_expansion, env, ty)) {
    move_snapshot_point();
    return std::nullopt;
  }
  // Taken before the attempt because an escape can come after the substitution, when levels,
  // scopes and memos may already have changed.
  Btype::snapshot snap = Btype::snapshot_now();
  expand_outcome r = try_expand_once(env, ty);
  if (r.ok()) return r.value();
  // After cannot_expand there is nothing that needs undoing. After an escape the graph is rolled
  // back and the memos are dropped, so that a half-made expansion is not found again.
  if (!r.failure().cannot_expand()) {
    Btype::backtrack(snap);
    Btype::cleanup_abbrev();
  }
  return std::nullopt;
}

std::optional<type_expr*> try_expand_safe_opt(const Env::t* env, type_expr* ty) {
  if (get_desc(ty)->kind != Tconstr::kind_v) return std::nullopt;
  if (known_miss(private_flag::Private, env_needs::find_type_expansion_opt, env, ty)) {
    move_snapshot_point();
    return std::nullopt;
  }
  Btype::snapshot snap = Btype::snapshot_now();
  expand_outcome r = try_expand_once_opt(env, ty);
  if (r.ok()) return r.value();
  if (!r.failure().cannot_expand()) Btype::backtrack(snap);
  return std::nullopt;
}

// Tells whether one step succeeds and keeps its effects if so; any failure is rolled back,
// cannot_expand included. The type must be a constructor, as expand_abbrev is called without a
// test.
bool safe_abbrev(const Env::t* env, type_expr* ty) {
  Btype::snapshot snap = Btype::snapshot_now();
  expand_outcome r = expand_abbrev(env, ty);
  if (r.ok()) return true;
  Btype::backtrack(snap);
  if (!r.failure().cannot_expand()) Btype::cleanup_abbrev();
  return false;
}

bool safe_abbrev_opt(const Env::t* env, type_expr* ty) {
  Btype::snapshot snap = Btype::snapshot_now();
  if (expand_abbrev_opt(env, ty).ok()) return true;
  Btype::backtrack(snap);
  return false;
}

// Fails if the first step fails; after that it goes on until cannot_expand and returns the last
// type reached. With `t = u` and `u = int`, t gives u, then int, and int is returned. An escape at
// a later step replaces the result so far.
expand_outcome try_expand_head(expander once, const Env::t* env, type_expr* ty) {
  expand_outcome r = once(env, ty);
  if (r.failed()) return r;
  for (;;) {
    expand_outcome next = once(env, r.value());
    if (next.ok()) {
      r = std::move(next);
      continue;
    }
    if (next.failure().cannot_expand()) return r;
    return next;
  }
}

namespace {
// Gives try_expand_safe the shape of an expander. Escapes become cannot_expand here, so
// try_expand_head with this step stops at the last good type and never reports an escape.
expand_outcome safe_step(const Env::t* env, type_expr* ty) {
  if (std::optional<type_expr*> t = try_expand_safe(env, ty)) return *t;
  return cannot_expand;
}
expand_outcome safe_step_opt(const Env::t* env, type_expr* ty) {
  if (std::optional<type_expr*> t = try_expand_safe_opt(env, ty)) return *t;
  return cannot_expand;
}
}  // namespace

// Only a constructor expands (the safe step gives up at once on anything else): most calls
// are on arrows and variables.
type_expr* expand_head(const Env::t* env, type_expr* ty) {
  if (get_desc(ty)->kind != Tconstr::kind_v) return ty;
  expand_outcome r = try_expand_head(safe_step, env, ty);
  // A failure means that not even one step was possible, and the type is its own expansion.
  return r.ok() ? r.value() : ty;
}

type_expr* expand_head_opt(const Env::t* env, type_expr* ty) {
  if (get_desc(ty)->kind != Tconstr::kind_v) return ty;
  expand_outcome r = try_expand_head(safe_step_opt, env, ty);
  return r.ok() ? r.value() : ty;
}

outcome<type_expr*, trace_failure> expand_head_unif(const Env::t* env, type_expr* ty) {
  // Uses the plain step, not the safe one, because the unifier has to see an escape. Nothing is
  // rolled back here; that is left to the caller.
  expand_outcome r = try_expand_head(try_expand_once, env, ty);
  if (r.ok()) return r.value();
  if (r.failure().cannot_expand()) return ty;
  return trace_failure{trace_exn::Unify_exn,
                       raw_trace(Errortrace::Escape<type_expr*>{std::move(*r.failure().escape)})};
}

type_expr* full_expand(bool may_forget_scope, const Env::t* env, type_expr* ty) {
  type_expr* t;
  if (!may_forget_scope) {
    t = expand_head(env, ty);
  } else if (auto r = expand_head_unif(env, ty); r.ok()) {
    t = r.value();
  } else {
    // The expansion escapes its scope: expand a fresh copy made at the type's own level.
    struct definition {
      explicit definition(int level) {
        begin_def();
        init_def(level);
      }
      ~definition() { end_def(); }
    } at(get_level(ty));
    // Working on a copy keeps the attempt away from ty itself, and the safe step turns an escape
    // into a stop. If the copy does not expand, the original is returned, not the copy.
    expand_outcome e = try_expand_head(safe_step, env, Subst::type_expr(Subst::identity, ty));
    t = e.ok() ? e.value() : ty;
  }
  // An object whose recorded name has a variable as first argument is returned without that name.
  // A new node with an empty name cell is built around the same fields, so the original object
  // keeps its name.
  if (auto* o = dyn_as<Tobject>(get_desc(t)))
    if (std::optional<const abbrev_name*> name = o->name->contents;
        name && !(*name)->args.empty() && Btype::is_Tvar((*name)->args[0]))
      return newty3(get_level(t), 0,
                    make_desc(Tobject{.fields = o->fields,
                                      .name = Typing_arena::current().make<object_name_cell>(
                                          std::nullopt)}));
  return t;
}

typedecl_extraction extract_concrete_typedecl(const Env::t* env, type_expr* ty) {
  const type_desc* d = get_desc(ty);
  switch (d->kind) {
    case Tconstr::kind_v: {
      const Path::t* p = as<Tconstr>(d)->path;
      const type_declaration* decl = env_needs::find_type(p, env);
      if (!decl) return Undetermined_declaration{};
      // The declaration itself is concrete, so both paths are the one asked about.
      if (decl->type_kind->kind != Type_abstract::kind_v) return Concrete_declaration{p, p, decl};
      std::optional<type_expr*> e = try_expand_safe(env, ty);
      if (!e) return Undetermined_declaration{};
      typedecl_extraction r = extract_concrete_typedecl(env, *e);
      // The outermost path replaces the inner one on the way back: for `type t = u` with u a
      // record, the result holds t as its path, u as the concrete path and the declaration of u.
      if (auto* c = std::get_if<Concrete_declaration>(&r)) c->path = p;
      return r;
    }
    // Quantifiers do not matter here; the body decides.
    case Tpoly::kind_v: return extract_concrete_typedecl(env, as<Tpoly>(d)->body);
    case Tvar::kind_v:
    case Tunivar::kind_v: return Undetermined_declaration{};
    // Links are followed by get_desc before the switch, so neither kind is expected here.
    case Tlink::kind_v:
    case Tsubst::kind_v: TAVIK_ASSERT(false); return Undetermined_declaration{};
    default: return Not_a_constructor{};
  }
}

// False as well for an unknown, abstract or private type, for which the finder gives nothing.
bool generic_abbrev(const Env::t* env, const Path::t* path) {
  std::optional<env_needs::type_expansion> e = env_needs::find_type_expansion(path, env);
  return e && get_level(e->body) == generic_level;
}

bool generic_private_abbrev(const Env::t* env, const Path::t* path) {
  // Reads the declaration directly, since the public finder gives nothing for a private abstract
  // type. Each test guards the next, and the manifest is read only once it is known to exist.
  const type_declaration* decl = env_needs::find_type(path, env);
  return decl && decl->type_kind->kind == Type_abstract::kind_v &&
         decl->type_private == private_flag::Private && decl->type_manifest &&
         get_level(*decl->type_manifest) == generic_level;
}

bool is_contractive(const Env::t* env, const Path::t* path) {
  const type_declaration* decl = env_needs::find_type(path, env);
  if (!decl) return false;
  // Holds for in_pervasives types without a manifest, such as int, and for types whose declaration
  // is not abstract. An ordinary abbreviation gives false, as it may vanish on expansion, and so
  // do an abstract type from elsewhere and an unknown path.
  return (in_pervasives(path) && !decl->type_manifest) ||
         decl->type_kind->kind != Type_abstract::kind_v;
}

}  // namespace tavik::Ctype
