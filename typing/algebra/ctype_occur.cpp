#include "tavik/typing/algebra/ctype_occur.h"

#include <algorithm>
#include <cstdint>
#include <functional>
#include <optional>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

#include "tavik/typing/algebra/ctype_closed.h"
#include "tavik/typing/algebra/ctype_env.h"
#include "tavik/typing/algebra/ctype_expand.h"
#include "tavik/typing/algebra/ctype_instance.h"
#include "tavik/typing/algebra/ctype_levels.h"
#include "tavik/typing/types/btype.h"
#include "tavik/typing/types/path.h"
#include "tavik/typing/types/types_decls.h"
#include "tavik/typing/types/typing_arena.h"
#include "tavik/utils/clflags.h"
#include "tavik/utils/exn.h"
#include "tavik/utils/stack_check.h"

namespace tavik::Ctype {

using namespace Types;

bool type_changed = false;
univar_pairs_t univar_pairs;

namespace {

expand_outcome safe_expansion(const Env::t* env, type_expr* ty) {
  if (std::optional<type_expr*> t = try_expand_safe(env, ty)) return *t;
  return expand_failure{};
}
expand_outcome safe_expansion_opt(const Env::t* env, type_expr* ty) {
  if (std::optional<type_expr*> t = try_expand_safe_opt(env, ty)) return *t;
  return expand_failure{};
}

bool contains(const std::vector<type_expr*>& v, type_expr* t) {
  return std::find(v.begin(), v.end(), t) != v.end();
}

// ---- Occur check ----

// What one occur walk knows of the nodes it met: whether a node is on the path from the root
// (the constructors and other nodes there are the walk's "visited", per path, not per walk),
// and whether its walk found nothing without meeting a node of the path. The second is the
// same on any path (only the path set can make one node's answer differ), so such a node is
// not walked again: a graph that shares its nodes costs one visit per node, not per path.
// An open-addressed table whose entries belong to one walk by a generation number: starting a
// walk clears it in constant time, and the walks of one thread share its memory.
class walk_marks {
 public:
  // Settled: Clean, and what the walk met below it settles the node.
  enum mark : uint8_t { Met = 0, On_path = 1, Clean = 2, Settled = 3 };

  walk_marks() {
    if (shared_in_use) {
      table_ = &own_;
    } else {
      table_ = &shared;
      shared_in_use = true;
    }
    if (++table_->generation == 0) {  // wrapped: forget every entry
      std::fill(table_->entries.begin(), table_->entries.end(), entry{});
      table_->generation = 1;
    }
    table_->size = 0;
    if (table_->entries.empty()) table_->entries.resize(64);
  }
  ~walk_marks() {
    if (table_ == &shared) shared_in_use = false;
  }
  walk_marks(const walk_marks&) = delete;
  walk_marks& operator=(const walk_marks&) = delete;

  // The node's mark, Met when first asked; valid until the entries move (moves() changes).
  mark& at(type_expr* t) { return slot(t)->state; }
  // How many times the entries moved (the table grew) in this thread.
  uint64_t moves() const { return table_->moves; }

 private:
  struct entry {
    type_expr* key = nullptr;
    uint32_t generation = 0;
    mark state = Met;
  };
  struct table {
    std::vector<entry> entries;
    uint32_t generation = 0;
    size_t size = 0;
    uint64_t moves = 0;
  };
  static thread_local table shared;
  static thread_local bool shared_in_use;
  table own_;
  table* table_;

  size_t home(type_expr* t) const {
    return static_cast<size_t>((reinterpret_cast<uintptr_t>(t) >> 3) * 0x9E3779B97F4A7C15ull >>
                               32) &
           (table_->entries.size() - 1);
  }
  const entry* find(type_expr* t) const {
    const std::vector<entry>& es = table_->entries;
    for (size_t i = home(t);; i = (i + 1) & (es.size() - 1)) {
      const entry& e = es[i];
      if (e.generation != table_->generation) return nullptr;
      if (e.key == t) return &e;
    }
  }
  entry* slot(type_expr* t) {
    if (entry* e = const_cast<entry*>(find(t))) return e;
    if (2 * (table_->size + 1) > table_->entries.size()) grow();
    std::vector<entry>& es = table_->entries;
    size_t i = home(t);
    while (es[i].generation == table_->generation) i = (i + 1) & (es.size() - 1);
    ++table_->size;
    es[i] = entry{t, table_->generation, Met};
    return &es[i];
  }
  void grow() {
    ++table_->moves;
    std::vector<entry> old = std::move(table_->entries);
    table_->entries.assign(old.size() * 2, entry{});
    uint32_t g = table_->generation;
    for (const entry& e : old) {
      if (e.generation != g) continue;
      size_t i = home(e.key);
      while (table_->entries[i].generation == g) i = (i + 1) & (table_->entries.size() - 1);
      table_->entries[i] = e;
    }
  }
};
thread_local walk_marks::table walk_marks::shared;
thread_local bool walk_marks::shared_in_use = false;

// True when ty0 is found. On the way it notes the settled nodes it walks (Types, "Settled
// nodes"), and stops at those noted before when ty0 is reachable from none of them.
struct occur_walk {
  const Env::t* env;
  bool allow_rec;
  type_expr* ty0;
  bool stop_at_settled;
  walk_marks marks;
  // How many times the walk met a node of the path: an answer found without meeting one holds
  // on every path.
  uint64_t path_hits = 0;
  // How many times it met what settles no node above it (a node of another kind, a chain of
  // links, a marked node, a part it did not walk): a node below which it met none is settled.
  uint64_t unsettled = 0;
  // The nodes walked, a settled node not walked again counting as `note_weight`: only a node
  // with that much below it is noted, so that small types cost no table entries; and only the
  // walk's root and the nodes it reached through a link, where a variable's binding is shared
  // by other types, so that a type walked level by level costs one entry per walk.
  uint64_t weight = 0;
  static constexpr uint64_t note_weight = 8;

  bool any_of(arena_list<type_expr*> ts) {
    for (type_expr* s : ts)
      if (walk(s)) return true;
    return false;
  }

  // The sub-types in the order of Btype::iter_type_expr; the common kinds without its callback,
  // since unification runs this walk at every level it descends.
  bool subterms(type_expr* t) {
    const type_desc* d = t->desc;
    switch (d->kind) {
      case Tarrow::kind_v: return walk(as<Tarrow>(d)->arg) || walk(as<Tarrow>(d)->res);
      case Ttuple::kind_v: return any_of(as<Ttuple>(d)->types);
      case Tconstr::kind_v: return any_of(as<Tconstr>(d)->args);
      case Tvar::kind_v:
      case Tunivar::kind_v:
      case Tnil::kind_v: return false;
      default: {
        bool found = false;
        Btype::iter_type_expr(
            [&](type_expr* s) {
              if (!found) found = walk(s);
            },
            t);
        return found;
      }
    }
  }

  bool walk(type_expr* ty) {
    // The fields of an object in a loop, each on the path until the end of the chain, whose
    // answer is theirs: a field's type is walked first, and when it holds no occurrence the
    // field answers as its rest does.
    std::vector<std::pair<type_expr*, uint64_t>> fields;  // a field and path_hits before it
    bool found;
    for (;;) {
      std::optional<bool> answer = walk_node(ty, fields);
      if (answer) {
        found = *answer;
        break;
      }
      if (walk(as<Tfield>(fields.back().first->desc)->type)) {
        found = true;
        break;
      }
      ty = as<Tfield>(fields.back().first->desc)->rest;
    }
    for (auto it = fields.rbegin(); it != fields.rend(); ++it)
      marks.at(it->first) = !found && it->second == path_hits ? walk_marks::Clean : walk_marks::Met;
    return found;
  }

  // The answer for the node, or none for a field put on the path (pushed on `fields`), whose
  // sub-types the caller walks.
  std::optional<bool> walk_node(type_expr* ty,
                                std::vector<std::pair<type_expr*, uint64_t>>& fields) {
    if (ty == ty0) return true;
    const uint64_t unsettled_before = unsettled;
    type_expr* t = repr(ty);
    if (!settled_edge(ty)) ++unsettled;  // the edge as repr left it: one link at most
    if (t == repr(ty0)) return true;
    check_stack();
    const type_desc* d = t->desc;
    switch (d->kind) {
      // Nothing below them: never on the path, nothing to find, whatever their mark says.
      case Tvar::kind_v:
      case Tunivar::kind_v:
      case Tnil::kind_v: return false;
      case Tconstr::kind_v:
        if (as<Tconstr>(d)->args.empty()) return false;
        break;
      case Tobject::kind_v:
      case Tvariant::kind_v: return false;
      default: break;
    }
    if (stop_at_settled && known_settled(t)) {
      weight += note_weight;
      return false;
    }
    walk_marks::mark* m = &marks.at(t);
    if (*m == walk_marks::Settled) return false;
    if (*m == walk_marks::Clean) {
      ++unsettled;
      return false;
    }
    if (t->level < 0) ++unsettled;
    const uint64_t hits = path_hits, weight_before = weight++;
    bool found;
    if (d->kind == Tconstr::kind_v) {
      if (allow_rec && is_contractive(env, as<Tconstr>(d)->path)) {
        ++unsettled;
        return false;
      }
      if (*m == walk_marks::On_path) {
        ++path_hits;
        return true;
      }
      *m = walk_marks::On_path;
      found = subterms_marked(t, m);
      *m = walk_marks::Met;
      if (found) {
        ++unsettled;  // the walk below stopped where it found
        // The occurrence may go away with the abbreviation (a dropped parameter).
        expand_outcome e = try_expand_head(safe_expansion, env, t);
        found = e.failed() || walk(e.value());
        m = &marks.at(t);
      }
    } else {
      if (allow_rec) {
        ++unsettled;
        return false;
      }
      if (*m == walk_marks::On_path) {
        ++path_hits;
        return false;
      }
      *m = walk_marks::On_path;
      if (d->kind == Tfield::kind_v) {
        fields.emplace_back(t, hits);
        return std::nullopt;
      }
      found = subterms_marked(t, m);
    }
    const bool clean = !found && hits == path_hits;
    if (clean && unsettled == unsettled_before) {
      *m = walk_marks::Settled;
      if ((weight_before == 0 || ty != t) && weight - weight_before >= note_weight) note_settled(t);
    } else {
      *m = clean ? walk_marks::Clean : walk_marks::Met;
    }
    return found;
  }

  // subterms(t), with m (t's mark) found again if the walk below moved the table's entries.
  bool subterms_marked(type_expr* t, walk_marks::mark*& m) {
    uint64_t moves = marks.moves();
    bool found = subterms(t);
    if (marks.moves() != moves) m = &marks.at(t);
    return found;
  }
};

// Restores a true type_changed on every exit.
struct type_changed_keeper {
  bool was = type_changed;
  ~type_changed_keeper() {
    if (was) type_changed = true;
  }
};

bool occurs(const Env::t* env, type_expr* ty0, type_expr* ty) {
  bool allow_rec = recursive_types_allowed();
  type_changed_keeper keep;
  for (;;) {
    type_changed = false;
    if (!eq_type(ty0, ty)) {
      // eq_type took ty0's representative: reading it again changes nothing.
      occur_walk w{env, allow_rec, ty0, !allow_rec && any_settled() && !may_be_settled(repr(ty0))};
      if (w.walk(ty)) return true;
    }
    if (!type_changed) return false;
  }
}

// ---- Local equations ----

struct abbrev_walk {
  const Env::t* env;
  bool allow_rec;
  const Path::t* p;
  std::vector<int64_t> visited;

  bool subterms(type_expr* t) {
    // A loop along the fields of an object, each on the path until the end of the chain.
    const size_t depth = visited.size();
    bool found = false;
    for (;;) {
      visited.push_back(t->id);
      type_expr* rest = Btype::iter_type_expr_but_rest(
          [&](type_expr* s) {
            if (!found) found = walk(true, s);
          },
          t);
      if (found || !rest) break;
      check_stack();
      t = repr(rest);
      if (std::find(visited.begin(), visited.end(), t->id) != visited.end()) break;
      if (t->desc->kind != Tfield::kind_v) {
        found = walk(true, t);
        break;
      }
    }
    visited.resize(depth);
    return found;
  }

  // True when p occurs (the equation would be recursive).
  bool walk(bool strict, type_expr* ty) {
    check_stack();
    type_expr* t = repr(ty);
    if (std::find(visited.begin(), visited.end(), t->id) != visited.end()) return false;
    switch (t->desc->kind) {
      case Tconstr::kind_v: {
        auto* c = as<Tconstr>(t->desc);
        if (Path::same(c->path, p)) return true;
        if (allow_rec && !strict && is_contractive(env, c->path)) return false;
        visited.push_back(t->id);
        bool found;
        expand_outcome e = try_expand_head(safe_expansion_opt, env, t);
        if (e.ok()) {
          found = walk(strict, e.value());
        } else {
          const type_declaration* decl = env_needs::find_type(c->path, env);
          arena_list<type_expr*> params = decl ? decl->type_params : c->args;
          found = false;
          for (size_t i = 0; i < c->args.size() && !found; ++i) {
            bool s = strict || i >= params.size() || !Btype::is_Tvar(params[i]);
            found = walk(s, c->args[i]);
          }
        }
        visited.pop_back();
        return found;
      }
      case Tobject::kind_v:
      case Tvariant::kind_v:
        if (!strict) return false;
        return subterms(t);
      default:
        if (!strict && allow_rec) return false;
        return subterms(t);
    }
  }
};

// ---- Escape of universal variables ----

// Sorted representatives.
using bound_set = std::vector<type_expr*>;

bool subset(const bound_set& a, const bound_set& b) {
  return std::includes(b.begin(), b.end(), a.begin(), a.end());
}

struct univar_walk {
  const Env::t* env;
  bool injective_only;
  std::unordered_map<type_expr*, bound_set> seen;
  std::optional<type_expr*> escaped;

  void walk(const bound_set& bound, type_expr* ty) {
    // A loop along the fields of an object.
    while (ty) {
      check_stack();
      if (escaped) return;
      type_expr* t = repr(ty);
      if (!Btype::not_marked_node(t)) return;
      if (bound.empty()) {
        Btype::flip_mark_node(t);
      } else if (auto it = seen.find(t); it == seen.end()) {
        seen.emplace(t, bound);
      } else {
        if (subset(it->second, bound)) return;
        bound_set inter;
        std::set_intersection(bound.begin(), bound.end(), it->second.begin(), it->second.end(),
                              std::back_inserter(inter));
        it->second = std::move(inter);
      }
      ty = examine(bound, t);
    }
  }

  // The rest of a field, to walk next; nullptr for the other nodes.
  type_expr* examine(const bound_set& bound, type_expr* t) {
    switch (t->desc->kind) {
      case Tunivar::kind_v:
        if (!std::binary_search(bound.begin(), bound.end(), t)) escaped = t;
        return nullptr;
      case Tpoly::kind_v: {
        auto* p = as<Tpoly>(t->desc);
        bound_set b = bound;
        for (type_expr* v : p->univars) b.push_back(repr(v));
        std::sort(b.begin(), b.end());
        b.erase(std::unique(b.begin(), b.end()), b.end());
        walk(b, p->body);
        return nullptr;
      }
      case Tconstr::kind_v: {
        auto* c = as<Tconstr>(t->desc);
        if (c->args.empty()) return nullptr;
        const type_declaration* decl = env_needs::find_type(c->path, env);
        for (size_t i = 0; i < c->args.size(); ++i) {
          bool enter;
          if (!decl) {
            enter = !injective_only;
          } else {
            TAVIK_ASSERT(i < decl->type_variance.size());
            Variance::t v = decl->type_variance[i];
            enter = injective_only ? Variance::mem(Variance::Flag_inj, v) : v != Variance::null;
          }
          if (enter) walk(bound, c->args[i]);
        }
        return nullptr;
      }
      default: return Btype::iter_type_expr_but_rest([&](type_expr* s) { walk(bound, s); }, t);
    }
  }
};

// Whether no universal variable is reachable from ty at all: then no walk of the check below
// can find one escaping, whatever the bound set, the variances or the environment. A node
// found so is remembered by the types module until a change could make one reachable, and a
// later walk stops there: a variable bound to a type built around the previous one, level
// after level, is checked in constant time instead of walking every level again.
bool reaches_no_univar(type_expr* ty) {
  type_expr* root = repr(ty);
  // Nothing below to walk or to note (a marked one is left to the checks below).
  if (reaches_nothing(root->desc) && root->level >= 0) return true;
  const bool settled = any_settled();
  if (known_univar_free(root) || (settled && known_settled(root))) return true;
  walk_marks taken;  // a node is Clean once taken from the list
  static std::vector<type_expr*> todo;
  todo.clear();
  todo.push_back(root);
  while (!todo.empty()) {
    type_expr* t = repr(todo.back());
    todo.pop_back();
    walk_marks::mark& m = taken.at(t);
    const bool seen = m == walk_marks::Clean;
    m = walk_marks::Clean;
    if (seen || (t != root && (known_univar_free(t) || (settled && known_settled(t))))) continue;
    // A node marked by a walk in progress, or redirected by a copy, is not ours to judge.
    if (get_level(t) < 0) return false;
    switch (t->desc->kind) {
      case Tunivar::kind_v:
      case Tsubst::kind_v: return false;
      default: Btype::iter_type_expr([](type_expr* s) { todo.push_back(s); }, t);
    }
  }
  note_univar_free(root);
  return true;
}

}  // namespace

// ---- Occur checks ----

bool recursive_types_allowed() {
  return Clflags::recursive_types ||
         (unification_mode == unification_mode_t::Pattern && allow_recursive_equations_flag);
}

void occur(const Env::t* env, type_expr* ty0, type_expr* ty) {
  if (occurs(env, ty0, ty)) throw Occur();
}

outcome<void, trace_failure> occur_for(trace_exn exn, const Env::t* env, type_expr* ty0,
                                       type_expr* ty) {
  if (occurs(env, ty0, ty)) return trace_failure{exn, raw_trace(Errortrace::Rec_occur{ty0, ty})};
  return {};
}

bool occur_in(const Env::t* env, type_expr* ty0, type_expr* ty) { return occurs(env, ty0, ty); }

bool local_non_recursive_abbrev(const Env::t* env, const Path::t* p, type_expr* ty) {
  bool allow_rec = recursive_types_allowed();
  return wrap_trace_gadt_instances(env, [&] {
    abbrev_walk w{env, allow_rec, p, {}};
    return !w.walk(false, ty);
  });
}

// ---- Universal variables ----

Types::univar_cell* find_univ(type_expr* t, const univar_family& family) {
  for (const univar_binding& b : family)
    if (eq_type(b.first, t)) return b.second;
  return nullptr;
}

bool unify_univar(type_expr* t1, type_expr* t2, const univar_pairs_t& pairs) {
  for (const univar_pair& p : pairs) {
    univar_cell* c1 = find_univ(t1, p.left);
    univar_cell* c2 = find_univ(t2, p.right);
    if (!c1 && !c2) continue;
    if (!c1 || !c2) return false;
    if (c1->contents) return eq_type(*c1->contents, t2);
    if (c2->contents) return false;
    set_univar(c1, t2);
    set_univar(c2, t1);
    return true;
  }
  return false;
}

outcome<void, trace_failure> unify_univar_for(trace_exn exn, type_expr* t1, type_expr* t2,
                                              const univar_pairs_t& pairs) {
  if (unify_univar(t1, t2, pairs)) return {};
  return trace_failure{exn, raw_trace()};
}

univar_escape_outcome occur_univar_res(const Env::t* env, type_expr* ty, bool injective_only) {
  if (reaches_no_univar(ty)) return {};
  univar_walk w{env, injective_only, {}, std::nullopt};
  try {
    w.walk({}, ty);
  } catch (...) {
    Btype::unmark_type(ty);
    throw;
  }
  Btype::unmark_type(ty);
  if (w.escaped) return escape(Errortrace::Univ{*w.escaped});
  return {};
}

void occur_univar_found_none(type_expr* ty) {
  // reaches_no_univar without its walk, whose answer the caller knows.
  type_expr* root = repr(ty);
  if ((reaches_nothing(root->desc) && root->level >= 0) || known_univar_free(root)) return;
  note_univar_free(root);
}

void occur_univar(const Env::t* env, type_expr* ty, bool injective_only) {
  univar_escape_outcome r = occur_univar_res(env, ty, injective_only);
  if (r.failed()) throw Escape(std::move(r.failure()));
}

bool has_free_univars(const Env::t* env, type_expr* ty) {
  return occur_univar_res(env, ty, false).failed();
}

bool has_injective_univars(const Env::t* env, type_expr* ty) {
  return occur_univar_res(env, ty, true).failed();
}

outcome<void, trace_failure> occur_univar_for(trace_exn exn, const Env::t* env, type_expr* ty) {
  univar_escape_outcome r = occur_univar_res(env, ty, false);
  if (r.ok()) return {};
  return trace_failure{exn, raw_trace(Errortrace::Escape<type_expr*>{std::move(r.failure())})};
}

std::vector<type_expr*> get_univar_family(const univar_pairs_t& pairs,
                                          std::span<type_expr* const> vl) {
  std::vector<type_expr*> family;
  if (vl.empty()) return family;
  auto insert = [&](type_expr* t) {
    t = repr(t);
    if (!contains(family, t)) family.push_back(t);
  };
  for (type_expr* v : vl) insert(v);
  for (const univar_pair& p : pairs) {
    bool linked = std::any_of(p.left.begin(), p.left.end(), [&](const univar_binding& b) {
      return contains(family, repr(b.first));
    });
    if (linked)
      for (const univar_binding& b : p.right) insert(b.first);
  }
  return family;
}

univar_escape_outcome univars_escape(const Env::t* env, const univar_pairs_t& pairs,
                                     std::span<type_expr* const> vl, type_expr* ty) {
  std::vector<type_expr*> family = get_univar_family(pairs, vl);
  std::unordered_set<type_expr*> visited;
  std::optional<type_expr*> escaped;
  auto in_family = [&](type_expr* t) { return contains(family, repr(t)); };
  std::function<void(type_expr*)> walk = [&](type_expr* ty) {
    // A loop along the fields of an object.
    while (ty) {
      check_stack();
      type_expr* t = repr(ty);
      if (escaped || !visited.insert(t).second) return;
      switch (t->desc->kind) {
        case Tunivar::kind_v:
          if (in_family(t)) escaped = t;
          return;
        case Tpoly::kind_v: {
          auto* p = as<Tpoly>(t->desc);
          if (std::any_of(p->univars.begin(), p->univars.end(), in_family)) return;
          walk(p->body);
          return;
        }
        case Tconstr::kind_v: {
          auto* c = as<Tconstr>(t->desc);
          if (c->args.empty()) return;
          const type_declaration* decl = env_needs::find_type(c->path, env);
          for (size_t i = 0; i < c->args.size(); ++i)
            if (!decl ||
                (i < decl->type_variance.size() && decl->type_variance[i] != Variance::null))
              walk(c->args[i]);
          return;
        }
        default: ty = Btype::iter_type_expr_but_rest(walk, t);
      }
    }
  };
  walk(ty);
  if (escaped) return escape(Errortrace::Univ{*escaped});
  return {};
}

namespace detail {
outcome<univar_pairs_t, Errortrace::escape<type_expr*>> enter_poly_push(
    const Env::t* env, univar_pairs_t& cell, type_expr* t1, arena_list<type_expr*> tl1,
    type_expr* t2, arena_list<type_expr*> tl2) {
  univar_pairs_t old = cell;
  auto known = [&](type_expr* v) {
    for (const univar_pair& p : old)
      if (find_univ(v, p.left)) return true;
    return false;
  };
  if (std::any_of(tl1.begin(), tl1.end(), known)) {
    univar_escape_outcome r =
        univars_escape(env, old, tl1, newty(make_desc(Tpoly{.body = t2, .univars = tl2})));
    if (r.failed()) return std::move(r.failure());
  }
  if (std::any_of(tl2.begin(), tl2.end(), known)) {
    univar_escape_outcome r =
        univars_escape(env, old, tl2, newty(make_desc(Tpoly{.body = t1, .univars = tl1})));
    if (r.failed()) return std::move(r.failure());
  }
  auto family = [](arena_list<type_expr*> tl) {
    univar_family f;
    f.reserve(tl.size());
    for (type_expr* v : tl)
      f.emplace_back(v, Typing_arena::current().make<univar_cell>(std::optional<type_expr*>()));
    return f;
  };
  univar_family cl1 = family(tl1), cl2 = family(tl2);
  univar_pairs_t pushed;
  pushed.reserve(old.size() + 2);
  pushed.push_back({cl1, cl2});
  pushed.push_back({std::move(cl2), std::move(cl1)});
  pushed.insert(pushed.end(), old.begin(), old.end());
  cell = std::move(pushed);
  return old;
}
}  // namespace detail

// ---- Polymorphic types ----

std::optional<type_expr*> subst_univar(Btype::For_copy::copy_scope& scope, type_expr* ty) {
  type_expr* t = repr(ty);
  if (t->desc->kind != Tvar::kind_v || t->level != Btype::generic_level) return std::nullopt;
  type_expr* u = newty(make_desc(Tunivar{.name = as<Tvar>(t->desc)->name}));
  Btype::redirect_to_copy(scope, t, u);
  return u;
}

std::pair<type_expr*, bool> polyfy(const Env::t* env, type_expr* ty,
                                   std::span<type_expr* const> vars) {
  std::vector<type_expr*> expanded;
  expanded.reserve(vars.size());
  for (type_expr* v : vars) expanded.push_back(expand_head(env, v));
  return Btype::with_scope([&](Btype::For_copy::copy_scope& scope) {
    std::vector<type_expr*> univars;
    for (type_expr* v : expanded)
      if (std::optional<type_expr*> u = subst_univar(scope, v)) univars.push_back(*u);
    type_expr* body = copy(nullptr, false, scope, ty);
    type_expr* poly = newty2(
        get_level(body),
        make_desc(Tpoly{.body = body, .univars = Typing_arena::current().make_list(univars)}));
    return std::pair{poly, univars.size() == vars.size()};
  });
}

type_expr* reify_univars(const Env::t* env, type_expr* ty) {
  std::vector<type_expr*> vars = free_variables(std::nullopt, ty);
  return polyfy(env, ty, vars).first;
}

}  // namespace tavik::Ctype
