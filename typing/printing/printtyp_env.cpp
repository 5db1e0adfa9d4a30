// The printing environment and short paths.
#include <algorithm>

#include "tavik/parsing/longident.h"
#include "tavik/typing/env/env.h"
#include "tavik/typing/printing/printtyp_env.h"
#include "tavik/typing/printing/printtyp_paths.h"
#include "tavik/typing/types/btype.h"
#include "tavik/typing/types/ident.h"
#include "tavik/typing/types/types.h"
#include "tavik/typing/types/typing_arena.h"
#include "tavik/utils/clflags.h"
#include "tavik/utils/exn.h"
#include "tavik/utils/misc_cleanup.h"

namespace tavik::Printtyp {

// Keeps the environment that types are printed in and finds, for a type path, the shortest
// unambiguous path known to reach the same type there. set_printing_env starts a table from
// normalised paths to the paths that lead to them, and best_type_path extends it level by level,
// only as far as a lookup needs. The short_path variables form one cache and must change together:
// table, depth and pending continuations belong to the environment and the set of units recorded
// beside them. Parameter correspondences say how arguments are rearranged when one path replaces
// another.
const Env::t* short_path_env = Env::empty();
Misc::Stdlib::String::Set short_path_units;
short_path_map_t short_path_map;
int short_path_depth = 0;
std::vector<std::function<void()>> short_path_conts;

void reset_short_paths() {
  short_path_env = Env::empty();
  short_path_units = {};
  short_path_map = {};
  short_path_depth = 0;
  // Continuations left over from the old environment would go on adding its paths to the new
  // table.
  short_path_conts.clear();
}

// ---- Parameter correspondences ----

int index(const std::vector<Types::type_expr*>& l, Types::type_expr* t) {
  for (size_t i = 0; i < l.size(); ++i)
    if (Types::eq_type(l[i], t)) return static_cast<int>(i);
  // Part of normal control flow: normalize_type_path catches this and falls back to the path
  // without a correspondence.
  throw Not_found();
}

// Works on its own copy, as it sorts: {3, 1, 3} becomes {1, 3, 3}, whose equal neighbours give
// false. An empty list is unique.
bool uniq(std::vector<int64_t> l) {
  std::sort(l.begin(), l.end());
  return std::adjacent_find(l.begin(), l.end()) == l.end();
}

namespace {

// The element of l at n; a correspondence that does not fit its list is an internal fault.
template <class T>
const T& nth(const std::vector<T>& l, int n) {
  if (n < 0 || static_cast<size_t>(n) >= l.size())
    throw Invalid_argument("Printtyp.apply_subst");
  return l[n];
}

}  // namespace

// l1 gives the original position of each argument of the intermediate type, and s2 selects among
// those. With l1 = {2, 0}, a Subst_map of {1, 0} becomes {0, 2}, and a Subst_nth of 1 becomes
// Subst_nth of 0.
param_subst compose(const std::vector<int>& l1, const param_subst& s2) {
  if (std::holds_alternative<Subst_id>(s2)) return Subst_map{l1};
  if (auto* m = std::get_if<Subst_map>(&s2)) {
    std::vector<int> l;
    l.reserve(m->l.size());
    for (int j : m->l) l.push_back(nth(l1, j));
    return Subst_map{std::move(l)};
  }
  return Subst_nth{nth(l1, std::get<Subst_nth>(s2).n)};
}

std::vector<Types::type_expr*> apply_subst(const param_subst& s,
                                           const std::vector<Types::type_expr*>& args) {
  // A type without arguments has nothing to rearrange; this test comes first because an index into
  // the empty list would make nth throw.
  if (args.empty()) return {};
  if (std::holds_alternative<Subst_id>(s)) return args;
  if (auto* m = std::get_if<Subst_map>(&s)) {
    std::vector<Types::type_expr*> r;
    r.reserve(m->l.size());
    for (int j : m->l) r.push_back(nth(args, j));
    return r;
  }
  return {nth(args, std::get<Subst_nth>(s).n)};
}

bool is_nth(const param_subst& s) { return std::holds_alternative<Subst_nth>(s); }

// ---- Path sizes ----

int penalty(std::string_view name) {
  // A leading or double underscore makes a name a last resort: _t costs 10, while A.B.t costs only
  // 3.
  if (!name.empty() && name[0] == '_') return 10;
  return find_double_underscore(name) ? 10 : 1;
}

// Pairs compare by length first, then by negated scope, so of two equally long paths the one whose
// root has the higher scope is smaller. M.t has length 2 and F(X).t has 3. The underscore penalty
// applies to root identifiers only, since a dot adds 1 whatever name follows it.
std::pair<int, int64_t> path_size(const Path::t* p) {
  switch (p->kind) {
    case Path::Path_ident::kind_v: {
      const Ident::t* id = as<Path::Path_ident>(p)->ident;
      return {penalty(Ident::name(id).view()), -Ident::scope(id)};
    }
    case Path::Path_dot::kind_v: {
      auto [w, s] = path_size(as<Path::Path_dot>(p)->prefix);
      return {w + 1, s};
    }
    case Path::Path_apply::kind_v: {
      auto* a = as<Path::Path_apply>(p);
      auto [w1, s] = path_size(a->functor);
      return {w1 + path_size(a->argument).first, s};
    }
  }
  Layout::bad_kind();
}

// Keeps names only, so paths through different identifiers of the same name give equal results,
// which is_unambiguous relies on. The nodes live in the current typing arena.
const Longident::t* lid_of_path(const Path::t* p) {
  Arena& a = Typing_arena::current();
  switch (p->kind) {
    case Path::Path_ident::kind_v:
      return a.make(Longident::Lid_simple{
          .name = a.make_string(Ident::name(as<Path::Path_ident>(p)->ident).view())});
    case Path::Path_dot::kind_v: {
      auto* d = as<Path::Path_dot>(p);
      return a.make(
          Longident::Lid_dot{.prefix = lid_of_path(d->prefix), .name = a.make_string(d->name.view())});
    }
    case Path::Path_apply::kind_v: {
      auto* ap = as<Path::Path_apply>(p);
      return a.make(Longident::Lid_apply{.functor = lid_of_path(ap->functor),
                                         .argument = lid_of_path(ap->argument)});
    }
  }
  Layout::bad_kind();
}

// ---- Normalisation ----

std::pair<const Path::t*, param_subst> normalize_type_path(bool cache, const Env::t* env,
                                                           const Path::t* p) {
  try {
    auto [params_list, body, scope] = Env::find_type_expansion(p, env);
    (void)scope;
    std::vector<Types::type_expr*> params(params_list.begin(), params_list.end());
    auto* c = dyn_as<Types::Tconstr>(Types::get_desc(body));
    // For type 'a t = 'a the body is parameter 0, which gives Subst_nth of 0. A body of another
    // shape, such as an arrow, is not among the parameters, so index throws and the handler below
    // answers.
    if (!c) return {p, Subst_nth{index(params, body)}};
    std::vector<Types::type_expr*> args(c->args.begin(), c->args.end());
    bool renaming = params.size() == args.size();
    for (size_t i = 0; renaming && i < args.size(); ++i)
      renaming = Types::eq_type(args[i], params[i]);
    // An abbreviation such as type ('a, 'b) t = ('a, 'b) u passes its parameters on unchanged, so
    // the search simply continues from u.
    if (renaming) return normalize_type_path(cache, env, c->path);
    std::vector<int64_t> ids;
    for (Types::type_expr* a : args) ids.push_back(Types::get_id(a));
    // With cache set, only pure renamings are followed. Otherwise the search goes on if the body
    // drops parameters and repeats none: type ('a, 'b) t = 'b u gives l1 = {1}. An argument that
    // is not itself a parameter makes index throw.
    if (cache || params.size() <= args.size() || !uniq(ids)) return {p, Subst_id{}};
    std::vector<int> l1;
    for (Types::type_expr* a : args) l1.push_back(index(params, a));
    auto [p2, s2] = normalize_type_path(cache, env, c->path);
    return {p2, compose(l1, s2)};
  } catch (const Not_found&) {
    return {Env::normalize_type_path(std::nullopt, env, p), Subst_id{}};
  }
}

// ---- The printing environment ----

bool same_printing_env(const Env::t* env) {
  // The units are compared too, because loading another one can make more types reachable while
  // the environment stays the same.
  return Env::same_types(env, short_path_env) && short_path_units.equal(Env::used_persistent());
}

namespace {

// Records p as a path reaching the type declared at p2, unless reaching it needs the parameters
// rearranged.
void add_short_path(const Env::t* env, const Path::t* p, const Path::t* p2) {
  auto [p1, s1] = normalize_type_path(true, env, p2);
  // In cache mode the only other result is Subst_nth, for an abbreviation that stands for one of
  // its own parameters and so has no fixed target to file it under.
  if (!std::holds_alternative<Subst_id>(s1)) return;
  auto it = short_path_map.find(p1);
  if (it == short_path_map.end()) {
    short_path_map.emplace(p1, std::make_shared<path_candidates>(Candidates{{p}}));
    return;
  }
  path_candidates& cell = *it->second;
  if (auto* c = std::get_if<Candidates>(&cell))
    c->paths.insert(c->paths.begin(), p);
  else
    cell = Candidates{{p, std::get<Chosen>(cell).path}};  // a new candidate reopens the choice
}

std::vector<std::function<void()>> continuations(
    std::vector<std::pair<const Path::t*, Env::iter_cont>> pairs) {
  std::vector<std::function<void()>> conts;
  conts.reserve(pairs.size());
  for (auto& [_, c] : pairs) conts.push_back(std::move(c));
  return conts;
}

}  // namespace

void set_printing_env(const Env::t* env) {
  printing_env = env;
  // Setting the empty environment leaves the cache alone, so wrap_printing_env_erased can clear
  // the printing environment after each use and a later call for the same types finds the table
  // ready.
  if (Clflags::full_paths || env == Env::empty() || same_printing_env(env)) return;
  short_path_env = env;
  short_path_units = Env::used_persistent();
  short_path_map = {};
  short_path_depth = 0;
  // The environment's own types now; the modules below it as the continuations of the walk.
  Env::type_visitor step = [env](const Path::t* p,
                                 std::pair<const Path::t*, const Types::type_declaration*> d) {
    add_short_path(env, p, d.first);
  };
  short_path_conts = continuations(Env::run_iter_cont({[&] { Env::iter_types(step)(env); }}));
}

void wrap_printing_env_erased(bool error, const Env::t* env, const std::function<void()>& f) {
  auto body = [&] {
    // The printing environment ends up empty, not at its earlier value, even when set_printing_env
    // or f throws.
    Misc::try_finally({.always = [] { set_printing_env(Env::empty()); }},
                      [&] {
                        set_printing_env(env);
                        reset_naming_context();
                        f();
                      });
  };
  if (error)
    Env::without_zqis(body);
  else
    body();
}

// ---- Short paths ----

bool is_unambiguous(const Path::t* path, const Env::t* env) {
  std::vector<const Path::t*> l = Env::find_shadowed_types(path, env);
  if (l.empty()) return true;
  for (const Path::t* q : l)
    if (Path::same(q, path)) return true;
  const Path::t* q = l.front();
  auto normalize = [env](const Path::t* p) { return normalize_type_path(true, env, p).first; };
  const Path::t* nq = normalize(q);
  // Shadowing does no harm when all the entries normalise to the same type.
  if (std::all_of(l.begin() + 1, l.end(),
                  [&](const Path::t* p) { return Path::same(normalize(p), nq); }))
    return true;
  // The last chance is a name defined again and again, as in a toplevel session: all entries must
  // be spelled alike, and that spelling must resolve to the first of them.
  const Longident::t* lid = lid_of_path(q);
  return std::all_of(l.begin() + 1, l.end(),
                     [&](const Path::t* p) { return Longident::equal(lid_of_path(p), lid); }) &&
         Path::same(q, Env::find_type_by_name(lid, env).first);
}

const Path::t* get_best_path(path_candidates& cell) {
  for (;;) {
    if (auto* c = std::get_if<Chosen>(&cell)) return c->path;
    std::vector<const Path::t*> l = std::get<Candidates>(cell).paths;
    if (l.empty()) throw Not_found();
    // Emptied before the scan, so if no candidate is accepted the next turn throws Not_found. The
    // cell then stays empty, and later lookups fail at once until add_short_path adds a candidate.
    cell = Candidates{};
    for (const Path::t* p : l) {
      if (auto* c = std::get_if<Chosen>(&cell); c && !(path_size(p) < path_size(c->path)))
        continue;  // on a tie the earlier candidate stays
      if (is_unambiguous(p, printing_env)) cell = Chosen{p};
    }
  }
}

std::pair<const Path::t*, param_subst> best_type_path(const Path::t* p) {
  if (printing_env == Env::empty() || Clflags::full_paths) return {p, Subst_id{}};
  auto [p2, s] = normalize_type_path(false, printing_env, p);
  auto get_path = [p2 = p2]() -> const Path::t* {
    auto it = short_path_map.find(p2);
    if (it == short_path_map.end()) return nullptr;
    try {
      return get_best_path(*it->second);
    } catch (const Not_found&) {
      return nullptr;
    }
  };
  for (;;) {
    if (short_path_conts.empty()) break;
    const Path::t* best = get_path();
    // Stops once the best name is no longer than the number of levels walked. At depth 0 nothing
    // qualifies, as the smallest length is 1, so a first lookup walks at least one level if any is
    // pending. A missing or ambiguous name keeps the walk going until no continuations remain.
    if (best && path_size(best).first <= short_path_depth) break;
    short_path_conts = continuations(Env::run_iter_cont(short_path_conts));
    ++short_path_depth;
  }
  // Asked again because the last step may have added candidates; if there is still none, the
  // normalised path is used.
  const Path::t* best = get_path();
  return {best ? best : p2, s};
}

// ---- Small predicates ----

Types::type_expr* proxy(Types::type_expr* ty) { return Types::repr(Btype::proxy(ty)); }

bool is_non_gen(print_mode mode, Types::type_expr* ty) {
  return mode == print_mode::Scheme_mode && Btype::is_Tvar(ty) &&
         Types::get_level(ty) != Btype::generic_level;
}

bool nameable_row(const Types::row_desc* row) {
  if (!Types::row_name(row)) return false;
  bool closed = Types::row_closed(row);
  for (const auto& [_, f] : Types::row_fields(row)) {
    Types::row_field_view v = Types::row_field_repr(f);
    if (auto* e = std::get_if<Types::Row_either>(&v)) {
      size_t n = e->arg_types.size();
      // A field of this form needs a closed row, and either no argument types if constant or
      // exactly one if not. A constant field that also has one argument type therefore rules the
      // name out.
      if (!closed || (e->is_constant ? n != 0 : n != 1)) return false;
    }
  }
  return true;
}

}  // namespace tavik::Printtyp
