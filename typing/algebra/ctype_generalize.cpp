#include "tavik/typing/algebra/ctype_generalize.h"

#include <unordered_map>

#include "tavik/typing/algebra/ctype_env.h"
#include "tavik/typing/algebra/ctype_levels.h"
#include "tavik/typing/types/btype.h"
#include "tavik/typing/types/path.h"
#include "tavik/typing/types/subst.h"
#include "tavik/typing/types/types_decls.h"
#include "tavik/utils/clflags.h"
#include "tavik/utils/exn.h"
#include "tavik/utils/stack_check.h"

namespace tavik::Ctype {

using namespace Types;
using Btype::generic_level;

namespace {

using escape_failure = Errortrace::escape<type_expr*>;

void empty_memo(abbrev_memo_cell* memo) { memo->contents = constant_node<Memo_empty>(); }

void forget_simple_abbrevs() { empty_memo(simple_abbrevs); }

Errortrace::escape<type_expr*> escape_of(Errortrace::escape_kind<type_expr*> kind) {
  return escape(std::move(kind));
}

// The variances of p's parameters, or none when the environment does not know p.
const type_declaration* declaration_of(const Path::t* p, const Env::t* env) {
  return env_needs::find_type(p, env);
}

}  // namespace

// ---- Generalisation ----

namespace {
// The walks below go along the fields of an object in a loop (Btype::iter_type_expr_but_rest).
void generalize_rec(type_expr* ty) {
  while (ty) {
    check_stack();
    int level = get_level(ty);
    if (level <= *current_level || level == generic_level) return;
    set_level(ty, generic_level);
    if (auto* c = dyn_as<Tconstr>(get_desc(ty)))
      Btype::iter_abbrev(generalize_rec, c->abbrev->contents);
    ty = Btype::iter_type_expr_but_rest(generalize_rec, ty);
  }
}

void generalize_structure_rec(type_expr* ty) {
  while (ty) {
    check_stack();
    int level = get_level(ty);
    if (level == generic_level || level <= *current_level) return;
    const type_desc* d = get_desc(ty);
    if (d->kind == Tvar::kind_v) {
      set_level(ty, *current_level);
      return;
    }
    if (auto* c = dyn_as<Tconstr>(d)) {
      if (is_object_type(c->path)) return;
      empty_memo(c->abbrev);
    }
    set_level(ty, generic_level);
    ty = Btype::iter_type_expr_but_rest(generalize_structure_rec, ty);
  }
}
}  // namespace

namespace {
// Runs a walk that changes levels under a snapshot: when the stack runs short inside it (a
// type too deep for the thread), no node keeps the level the walk gave it.
template <class Walk>
void levels_undone_on_overflow(Walk&& walk) {
  Btype::snapshot snap = Btype::snapshot_now();
  try {
    walk();
  } catch (const Stack_overflow&) {
    Btype::backtrack(snap);
    throw;
  }
}
}  // namespace

void generalize(type_expr* ty) {
  forget_simple_abbrevs();
  // A type at the current level or below, or generic already, has nothing to generalise: the
  // walk would stop at once, leaving only its snapshot's move of the last-snapshot id.
  const int level = get_level(ty);
  if (level <= *current_level || level == generic_level) return move_snapshot_point();
  levels_undone_on_overflow([&] { generalize_rec(ty); });
}

void generalize_structure(type_expr* ty) {
  forget_simple_abbrevs();
  levels_undone_on_overflow([&] { generalize_structure_rec(ty); });
}

void generalize_spine(type_expr* ty) {
  check_stack();
  int level = get_level(ty);
  if (level < *current_level || level == generic_level) return;
  const type_desc* d = get_desc(ty);
  switch (d->kind) {
    case Tarrow::kind_v: {
      auto* a = as<Tarrow>(d);
      set_level(ty, generic_level);
      generalize_spine(a->arg);
      generalize_spine(a->res);
      return;
    }
    case Ttuple::kind_v:
      set_level(ty, generic_level);
      for (type_expr* t : as<Ttuple>(d)->types) generalize_spine(t);
      return;
    case Tconstr::kind_v: {
      auto* c = as<Tconstr>(d);
      if (is_object_type(c->path)) return;
      set_level(ty, generic_level);
      empty_memo(c->abbrev);
      for (type_expr* t : c->args) generalize_spine(t);
      return;
    }
    case Tpoly::kind_v:
      set_level(ty, generic_level);
      generalize_spine(as<Tpoly>(d)->body);
      return;
    case Tpackage::kind_v:
      set_level(ty, generic_level);
      for (auto& [name, t] : as<Tpackage>(d)->constraints) generalize_spine(t);
      return;
    default: return;
  }
}

// ---- Package paths ----

const Path::t* normalize_package_path(const Env::t* env, const Path::t* p) {
  for (;;) {
    const modtype_declaration* decl = env_needs::find_modtype(p, env);
    if (decl && decl->mtd_type)
      if (auto* id = dyn_as<Mty_ident>(*decl->mtd_type)) {
        p = id->path;
        continue;
      }
    auto* dot = dyn_as<Path::Path_dot>(p);
    if (!dot) return p;
    const Path::t* prefix = env_needs::normalize_module_path(env, dot->prefix);
    if (Path::same(prefix, dot->prefix)) return p;
    p = Path::dot(prefix, dot->name);
  }
}

// ---- Scope checks ----

namespace {
escape_outcome check_scope_escape_walk(const Env::t* env, int level, type_expr* ty) {
  // A loop along the fields of an object and through expansions.
  for (;;) {
    check_stack();
    int orig_level = get_level(ty);
    if (!Btype::try_logged_mark_node(ty)) return {};
    if (level < get_scope(ty)) return escape_of(Errortrace::Equation<type_expr*>{ty});
    const type_desc* d = get_desc(ty);
    if (auto* c = dyn_as<Tconstr>(d); c && Path::scope(c->path) > level) {
      std::optional<type_expr*> expanded = try_expand_safe_ref(env, ty);
      if (!expanded) return escape_of(Errortrace::Constructor{c->path});
      ty = *expanded;
      continue;
    }
    if (auto* pk = dyn_as<Tpackage>(d); pk && Path::scope(pk->path) > level) {
      const Path::t* p = normalize_package_path(env, pk->path);
      if (Path::same(p, pk->path)) return escape_of(Errortrace::Module_type{pk->path});
      ty = newty3(orig_level, 0, make_desc(Tpackage{.path = p, .constraints = pk->constraints}));
      continue;
    }
    if (auto* f = dyn_as<Tfield>(d)) {
      if (escape_outcome r = check_scope_escape_walk(env, level, f->type); r.failed()) return r;
      ty = f->rest;
      continue;
    }
    return until_failure<escape_failure>(Btype::iter_type_expr, ty, [&](type_expr* t) {
      return check_scope_escape_walk(env, level, t);
    });
  }
}
}  // namespace

namespace {
// What check_scope_escape_walk and the backtrack after it come to on a node without sub-types
// reached through at most one link (nothing compressed): none of it stays, but the mark the walk
// logs makes the backtrack empty the abbreviation memos, unless the node was marked already.
// False when the walk must run.
bool scope_escape_of_leaf(int level, type_expr* ty) {
  type_expr* t = ty;
  if (t->desc->kind == Tlink::kind_v) t = as<Tlink>(t->desc)->type;
  const type_desc* d = t->desc;
  if (d->kind == Tvar::kind_v) {
    // A variable's level and scope are all the walk reads.
  } else if (auto* c = dyn_as<Tconstr>(d); c && c->args.empty()) {
    if (t->level >= 0 && Path::scope(c->path) > level) return false;
  } else {
    return false;
  }
  if (t->level < 0) return true;
  if (level < t->scope) return false;
  Btype::cleanup_abbrev();
  return true;
}
}  // namespace

escape_outcome check_scope_escape_res(const Env::t* env, int level, type_expr* ty) {
  if (scope_escape_of_leaf(level, ty)) return {};
  Btype::snapshot snap = Btype::snapshot_now();
  escape_outcome r;
  try {
    r = check_scope_escape_walk(env, level, ty);
  } catch (...) {
    Btype::backtrack(snap);
    throw;
  }
  Btype::backtrack(snap);
  if (r.failed()) r.failure().context = ty;
  return r;
}

void check_scope_escape(const Env::t* env, int level, type_expr* ty) {
  if (auto r = check_scope_escape_res(env, level, ty); r.failed())
    throw Escape(std::move(r.failure()));
}

escape_outcome update_scope(int scope, type_expr* ty) {
  // A loop along the fields of an object.
  for (;;) {
    check_stack();
    if (get_scope(ty) >= scope) return {};
    if (get_level(ty) < scope) return escape_of(Errortrace::Equation<type_expr*>{ty});
    set_scope(ty, scope);
    if (!Clflags::principal) return {};
    if (auto* f = dyn_as<Tfield>(get_desc(ty))) {
      if (escape_outcome r = update_scope(scope, f->type); r.failed()) return r;
      ty = f->rest;
      continue;
    }
    return until_failure<escape_failure>(Btype::iter_type_expr, ty,
                                         [&](type_expr* t) { return update_scope(scope, t); });
  }
}

namespace {
outcome<void, trace_failure> as_trace_failure(trace_exn exn, escape_outcome r) {
  if (r.ok()) return {};
  return trace_failure{exn, raw_trace(Errortrace::Escape<type_expr*>{std::move(r.failure())})};
}
}  // namespace

outcome<void, trace_failure> update_scope_for(trace_exn exn, int scope, type_expr* ty) {
  if (get_scope(ty) >= scope) return {};  // update_scope's own first test, without its outcome
  return as_trace_failure(exn, update_scope(scope, ty));
}

// ---- Level updates ----

namespace {
struct level_update {
  const Env::t* env;
  int level;
  bool expand_all;

  escape_outcome expand_and_walk(type_expr* ty, type_expr* expanded) {
    link_type(ty, expanded);
    return walk(expanded);
  }

  escape_outcome default_step(type_expr* ty) {
    set_level(ty, level);
    // The sub-types in the order of Btype::iter_type_expr; the common kinds without its
    // callback, since unification runs this walk at every variable it binds.
    const type_desc* d = get_desc(ty);
    switch (d->kind) {
      case Tvar::kind_v:
      case Tunivar::kind_v:
      case Tnil::kind_v: return {};
      case Tarrow::kind_v:
        if (escape_outcome r = walk(as<Tarrow>(d)->arg); r.failed()) return r;
        return walk(as<Tarrow>(d)->res);
      case Ttuple::kind_v: return walk_all(as<Ttuple>(d)->types);
      case Tconstr::kind_v: return walk_all(as<Tconstr>(d)->args);
      default:
        return until_failure<escape_failure>(Btype::iter_type_expr, ty,
                                             [&](type_expr* t) { return walk(t); });
    }
  }
  escape_outcome walk_all(arena_list<type_expr*> ts) {
    for (type_expr* t : ts)
      if (escape_outcome r = walk(t); r.failed()) return r;
    return {};
  }

  // Whether some argument of empty variance is above the level.
  bool hides_a_young_argument(const Path::t* p, arena_list<type_expr*> args) {
    const type_declaration* decl = declaration_of(p, env);
    if (!decl) return false;  // unknown variance everywhere: never empty
    TAVIK_ASSERT(decl->type_variance.size() == args.size());
    for (size_t i = 0; i < args.size(); ++i)
      if (decl->type_variance[i] == Variance::null && get_level(args[i]) > level) return true;
    return false;
  }

  escape_outcome walk(type_expr* ty) {
    // A loop along the fields of an object: a field's rest is the last of its sub-types.
    for (;;) {
      auto* f = dyn_as<Tfield>(get_desc(ty));
      if (!f || !walks_on(ty, f)) return walk_node(ty);
      set_level(ty, level);  // default_step, up to the field's rest
      if (escape_outcome r = walk(f->type); r.failed()) return r;
      ty = f->rest;
    }
  }

  // Whether walk_node would do no more on the field than default_step.
  bool walks_on(type_expr* ty, const Tfield* f) {
    check_stack();
    type_expr* r = repr(ty);
    if (r->level <= level || level < r->scope) return false;
    return !(f->name == Btype::dummy_method && get_scope(f->type) > level);
  }

  escape_outcome walk_node(type_expr* ty) {
    check_stack();
    type_expr* r = repr(ty);
    if (r->level <= level) return {};
    if (level < r->scope) return escape_of(Errortrace::Equation<type_expr*>{ty});
    const type_desc* d = r->desc;
    switch (d->kind) {
      case Tconstr::kind_v: {
        auto* c = as<Tconstr>(d);
        if (Path::scope(c->path) > level) {
          std::optional<type_expr*> expanded = try_expand_safe_ref(env, ty);
          if (!expanded) return escape_of(Errortrace::Constructor{c->path});
          return expand_and_walk(ty, *expanded);
        }
        if (!c->args.empty() && (expand_all || hides_a_young_argument(c->path, c->args)))
          if (std::optional<type_expr*> expanded = try_expand_safe_ref(env, ty))
            return expand_and_walk(ty, *expanded);
        return default_step(ty);
      }
      case Tobject::kind_v: {
        object_name_cell* name = as<Tobject>(d)->name;
        if (name->contents && Path::scope((*name->contents)->path) > level) {
          set_name(name, std::nullopt);
          return walk(ty);
        }
        return default_step(ty);
      }
      case Tfield::kind_v: {
        auto* f = as<Tfield>(d);
        if (f->name == Btype::dummy_method && get_scope(f->type) > level)
          return escape_of(Errortrace::Self{});
        return default_step(ty);
      }
      case Tvariant::kind_v: {
        const row_desc* row = as<Tvariant>(d)->row;
        if (std::optional<const abbrev_name*> n = row_name(row);
            n && Path::scope((*n)->path) > level)
          set_type_desc(ty, make_desc(Tvariant{.row = set_row_name(row, std::nullopt)}));
        return default_step(ty);
      }
      case Tpackage::kind_v: {
        auto* pk = as<Tpackage>(d);
        if (Path::scope(pk->path) > level) {
          const Path::t* p = normalize_package_path(env, pk->path);
          if (Path::same(p, pk->path)) return escape_of(Errortrace::Module_type{pk->path});
          set_type_desc(ty, make_desc(Tpackage{.path = p, .constraints = pk->constraints}));
          return walk(ty);
        }
        return default_step(ty);
      }
      default: return default_step(ty);
    }
  }
};
}  // namespace

escape_outcome update_level(const Env::t* env, int level, type_expr* ty) {
  if (get_level(ty) <= level) return {};
  Btype::snapshot snap = Btype::snapshot_now();
  try {
    if (escape_outcome r = level_update{env, level, false}.walk(ty); r.ok()) return r;
    Btype::backtrack(snap);
    return level_update{env, level, true}.walk(ty);
  } catch (const Stack_overflow&) {
    Btype::backtrack(snap);
    throw;
  }
}

outcome<void, trace_failure> update_level_for(trace_exn exn, const Env::t* env, int level,
                                              type_expr* ty) {
  if (get_level(ty) <= level) return {};  // update_level's own first test, without its outcome
  return as_trace_failure(exn, update_level(env, level, ty));
}

// ---- Lowering ----

namespace {
// The lower-all flag each node was last lowered with, by id. Most walks reach a handful of
// nodes: the first few are searched in place, without the hash table's allocations.
class lowered_flags {
 public:
  // The flag of the node with that id, and whether it was just added with `flag`.
  std::pair<bool*, bool> try_emplace(int64_t id, bool flag) {
    for (int i = 0; i < count_; ++i)
      if (few_[i].first == id) return {&few_[i].second, false};
    if (count_ < few) {
      few_[count_] = {id, flag};
      return {&few_[count_++].second, true};
    }
    auto [it, fresh] = more_.try_emplace(id, flag);
    return {&it->second, fresh};
  }

 private:
  static constexpr int few = 16;
  std::pair<int64_t, bool> few_[few];
  int count_ = 0;
  std::unordered_map<int64_t, bool> more_;
};

struct lowering {
  const Env::t* env;
  int target;
  lowered_flags visited;

  void walk_variance(type_expr* ty, Variance::t v, bool lower_all) {
    if (v == Variance::null) return;
    walk(ty, lower_all || Variance::mem(Variance::Flag_may_weak, v));
  }

  void walk(type_expr* ty, bool lower_all) {
    // A loop along the fields of an object.
    while (ty) ty = walk_node(ty, lower_all);
  }

  // The rest of a field, to walk next; nullptr for the other nodes.
  type_expr* walk_node(type_expr* ty, bool lower_all) {
    check_stack();
    type_expr* t = repr(ty);
    if (t->level <= target) return nullptr;
    auto [flag, fresh] = visited.try_emplace(t->id, lower_all);
    if (!fresh) {
      if (!lower_all || *flag) return nullptr;
      *flag = true;
    }
    const type_desc* d = t->desc;
    switch (d->kind) {
      case Tvar::kind_v:
        if (lower_all) set_level(t, target);
        return nullptr;
      case Tarrow::kind_v: {
        auto* a = as<Tarrow>(d);
        walk(a->arg, true);
        walk(a->res, lower_all);
        return nullptr;
      }
      case Tconstr::kind_v: {
        auto* c = as<Tconstr>(d);
        if (c->args.empty()) return nullptr;
        const type_declaration* decl = declaration_of(c->path, env);
        if (decl) {
          TAVIK_ASSERT(decl->type_variance.size() == c->args.size());
          bool all_null = true;
          for (Variance::t v : decl->type_variance) all_null = all_null && v == Variance::null;
          if (all_null) return nullptr;
          if (decl->type_kind->kind == Type_abstract::kind_v)
            if (std::optional<type_expr*> expanded = try_expand_safe_ref(env, t)) {
              walk(*expanded, lower_all);
              return nullptr;
            }
          for (size_t i = 0; i < c->args.size(); ++i)
            walk_variance(c->args[i], decl->type_variance[i], lower_all);
        } else {
          for (type_expr* arg : c->args) walk_variance(arg, Variance::unknown, lower_all);
        }
        return nullptr;
      }
      case Tpackage::kind_v:
        for (auto& [name, ct] : as<Tpackage>(d)->constraints) walk(ct, true);
        return nullptr;
      default: return Btype::iter_type_expr_but_rest([&](type_expr* s) { walk(s, lower_all); }, t);
    }
  }
};
}  // namespace

void lower_contravariant(const Env::t* env, type_expr* ty) {
  forget_simple_abbrevs();
  lowering{env, *nongen_level, {}}.walk(ty, false);
}

void lower_variables_only(const Env::t* env, int level, type_expr* ty) {
  forget_simple_abbrevs();
  lowering{env, level, {}}.walk(ty, true);
}

// ---- Class types ----

void generalize_class_type_(function_ref<void(type_expr*)> gen, const class_type* cty) {
  for (;;) {
    switch (cty->kind) {
      case Cty_constr::kind_v: {
        auto* c = as<Cty_constr>(cty);
        for (type_expr* t : c->args) gen(t);
        cty = c->abbrev;
        continue;
      }
      case Cty_signature::kind_v: {
        const class_signature* sign = as<Cty_signature>(cty)->sign;
        gen(sign->csig_self);
        gen(sign->csig_self_row);
        for (auto& [name, var] : sign->csig_vars.bindings) gen(std::get<2>(var));
        for (auto& [name, meth] : sign->csig_meths.bindings) gen(std::get<2>(meth));
        return;
      }
      case Cty_arrow::kind_v: {
        auto* a = as<Cty_arrow>(cty);
        gen(a->arg);
        cty = a->res;
        continue;
      }
    }
  }
}

void generalize_class_type(const class_type* cty) { generalize_class_type_(generalize, cty); }

void generalize_class_type_structure(const class_type* cty) {
  generalize_class_type_(generalize_structure, cty);
}

type_expr* correct_levels(type_expr* ty) { return Subst::type_expr(Subst::identity, ty); }

}  // namespace tavik::Ctype
