/*
 * Makes fresh instances of constructors, labels and polymorphic types, copying the parts of one
 * request through one copy_scope so that a variable shared between them keeps one copy.
 * Polymorphic bodies go through separate_copy, which rebuilds what can mention a universal
 * variable and queues ordinary copies of closed generic parts in delayed_copies; instance_poly_
 * runs that queue before it returns, while the scope is still open. The queue and the name
 * counters are globals that outlive a call. Abstract existentials go through env_needs, so the
 * environment's operations must have been filled in first.
 */
#include "tavik/typing/algebra/ctype_instance_poly.h"

#include <unordered_map>

#include "tavik/parsing/asttypes.h"
#include "tavik/typing/algebra/ctype_env.h"
#include "tavik/typing/algebra/ctype_instance.h"
#include "tavik/typing/algebra/ctype_levels.h"
#include "tavik/typing/algebra/ctype_limited.h"
#include "tavik/typing/types/path.h"
#include "tavik/typing/types/shape_uid.h"
#include "tavik/typing/types/type_immediacy.h"
#include "tavik/typing/types/types_decls.h"
#include "tavik/utils/exn.h"
#include "tavik/utils/stack_check.h"

namespace tavik::Ctype {

using namespace Types;
using Btype::generic_level;
using Btype::For_copy::copy_scope;

namespace {
// Keyed by base name; the value is the last number handed out, and it keeps growing across calls
// until a reset clears the map.
std::unordered_map<std::string, int> abstract_name_counters;

using Typing_arena::arena;

// Works like newconstr without arguments, but at a level the caller chooses.
type_expr* fresh_constr(int level, const Path::t* p) {
  return newty3(level, 0,
                make_desc(Tconstr{.path = p,
                                  .args = {},
                                  .abbrev = arena().make<abbrev_memo_cell>(
                                      constant_node<Memo_empty>())}));
}
}  // namespace

// The closures keep a raw pointer to the copy_scope they were queued under, so they have to be run
// or dropped before that scope closes.
std::vector<std::function<void()>> delayed_copies;

void reset_reified_var_counter() { abstract_name_counters.clear(); }

std::string get_new_abstract_name(std::string_view s) {
  auto [it, fresh] = abstract_name_counters.try_emplace(std::string(s), 0);
  // try_emplace leaves an existing count alone, so a repeated name is the one case that
  // increments: "$C" gives "$C", then "$C1", while "$" gives "$0", then "$1".
  if (!fresh) ++it->second;
  int i = it->second;
  if (i == 0 && !s.empty() && s.back() != '$') return std::string(s);
  return std::string(s) + std::to_string(i);
}

const type_declaration* new_local_type(Location::t loc,
                                       std::optional<std::pair<type_expr*, int>> manifest_and_scope) {
  std::optional<type_expr*> manifest;
  // The scope stays 0 unless a manifest brings its own. The kind below is abstract even with a
  // manifest, so is_datatype is false for the result.
  int scope = 0;
  if (manifest_and_scope) std::tie(manifest, scope) = *manifest_and_scope;
  return arena().make(type_declaration{.type_params = {},
                                       .type_arity = 0,
                                       .type_kind = constant_node<Type_abstract>(),
                                       .type_private = Asttypes::private_flag::Public,
                                       .type_manifest = manifest,
                                       .type_variance = {},
                                       .type_separability = {},
                                       .type_is_newtype = true,
                                       .type_expansion_scope = scope,
                                       .type_loc = loc,
                                       .type_attributes = {},
                                       .type_immediate = Type_immediacy::t::Unknown,
                                       .type_unboxed_default = false,
                                       .type_uid = Shape::Uid::mk(env_needs::get_unit_name())});
}

// An unnamed variable adds no suffix: two unnamed existentials of C both give "$C" here, and
// get_new_abstract_name tells them apart as "$C" and "$C1".
std::string existential_name(const constructor_description* cstr, type_expr* ty) {
  auto* v = dyn_as<Tvar>(get_desc(ty));
  std::string name = "$" + cstr->cdesc_name.str();
  if (v && v->name) name += "_'" + v->name->str();
  return name;
}

// Abstract existentials are settled before the result and arguments are copied. As cp works in one
// scope, a later cp of an existential yields the copy made first, by then linked to its abstract
// type. The flexible treatment skips that step and leaves plain variable copies.
std::tuple<std::vector<type_expr*>, type_expr*, std::vector<type_expr*>> instance_constructor(
    existential_treatment existentials, const constructor_description* cstr) {
  return Btype::with_scope([&](copy_scope& scope) {
    auto cp = [&](type_expr* t) { return copy(nullptr, false, scope, t); };
    if (auto* abstract = std::get_if<Make_existentials_abstract>(&existentials)) {
      for (type_expr* ex : cstr->cdesc_existentials) {
        const type_declaration* decl = new_local_type();
        std::string name = get_new_abstract_name(existential_name(cstr, ex));
        // The environment is read and rewritten on each turn, so every existential is entered on
        // top of the previous ones; with no existentials the caller's environment is untouched.
        auto [id, env] = env_needs::enter_type(name, decl, *abstract->env, abstract->scope);
        *abstract->env = env;
        type_expr* node = fresh_constr(*current_level, Path::ident(id));
        type_expr* c = cp(ex);
        TAVIK_ASSERT(get_desc(c)->kind == Tvar::kind_v);
        // The link goes on the copy, not on the existential itself, so the description can be
        // instantiated again.
        link_type(c, node);
      }
    }
    type_expr* res = cp(cstr->cdesc_res);
    std::vector<type_expr*> args, exs;
    for (type_expr* t : cstr->cdesc_args) args.push_back(cp(t));
    for (type_expr* t : cstr->cdesc_existentials) exs.push_back(cp(t));
    return std::tuple{std::move(args), res, std::move(exs)};
  });
}

// ---- Polymorphic types ----

namespace {

// Persistent lists on the stack of the copy: the universal variables bound on the way down,
// newest first, and the nodes copied on the way down with the bound list of that time.
struct bound_list {
  type_expr* var;
  const bound_list* next;
};
// Entries live in stack frames and local vectors of copy_sep_start, so a pointer to one is good
// only until the call that made it returns. The queued copies therefore capture none.
struct copied_list {
  int64_t id;
  type_expr* copy;
  const bound_list* bound;
  const copied_list* next;
};

// The variables bound since `then`, which must be a suffix of `now`.
std::vector<type_expr*> diff_list(const bound_list* now, const bound_list* then) {
  std::vector<type_expr*> out;
  // The end is found by list node, not by variable: with c, b, a bound now and b, a then, the
  // result is {c}. Running off the end means `then` was not a suffix.
  for (; now != then; now = now->next) {
    if (!now) throw Invalid_argument("Ctype.diff_list");
    out.push_back(now->var);
  }
  return out;
}

bool conflicts(const Btype::Node_set::t& free, const std::vector<type_expr*>& bound) {
  for (type_expr* b : bound)
    if (Btype::exists([&](type_expr* f) { return get_id(f) == get_id(b); }, free)) return true;
  return false;
}

// Copies a polymorphic body so that occurrences under different binders can become different
// nodes. Visited nodes are known along the path from the root only: a node met again below itself
// can close a cycle, whereas one that mentions a universal variable and sits in two sibling
// branches is copied twice.
struct separate_copy {
  copy_scope& scope;
  bool fixed;
  const std::function<Btype::Node_set::t(type_expr*)>& univars;

  type_expr* copy_sep(const bound_list* bound, bool may_share, const copied_list* visited,
                      type_expr* ty) {
    Btype::field_copy_start s = copy_sep_start(bound, may_share, visited, ty);
    if (!s.field) return s.copy;
    // Along the fields, the bound variables and the visited nodes stay those of the first.
    return Btype::copy_field_chain(
        s, [&](type_expr* t) { return copy_sep_start(bound, false, visited, t); },
        [&](type_expr* stub, const Tfield* f, type_expr* rest) {
          // The field's type may be shared, but the chain itself is copied with sharing off, even
          // where its tail mentions no universal variable.
          type_expr* type = copy_sep(bound, true, visited, f->type);
          Writable_node::set_stub_desc(stub,
                                       make_desc(Tfield{.name = f->name,
                                                        .kind = field_kind_internal_repr(f->kind),
                                                        .type = type,
                                                        .rest = rest}));
        });
  }

  // copy_sep, but for a field, whose stub it makes and leaves to Btype::copy_field_chain.
  Btype::field_copy_start copy_sep_start(const bound_list* bound, bool may_share,
                                         const copied_list* visited, type_expr* ty) {
    check_stack();
    type_expr* r = repr(ty);
    Btype::Node_set::t free = univars(r);
    // Without a free universal variable there is nothing to substitute, and a variable takes this
    // route whatever may_share says. A non-generic node is returned as it is; a generic one needs
    // an ordinary copy.
    if (r->desc->kind == Tvar::kind_v || (may_share && free.is_empty())) {
      if (r->level != generic_level) return {ty, nullptr};
      type_expr* stub = newstub(r->scope);
      copy_scope* s = &scope;
      // The caller can build parents on the stub at once; until the queue runs, it reads as an
      // unnamed variable.
      delayed_copies.push_back([s, r, stub] {
        Writable_node::set_stub_desc(stub, make_desc(Tlink{.type = copy(nullptr, false, *s, r)}));
      });
      return {stub, nullptr};
    }
    // The newest entry with this id decides, so an inner binding hides an outer one. A universal
    // variable takes its replacement directly. Another node reuses its copy only if no variable
    // bound since is free in it: copied before b was bound and met again under b, it is reused if
    // it does not mention b and copied afresh if it does.
    for (const copied_list* v = visited; v; v = v->next) {
      if (v->id != r->id) continue;
      std::vector<type_expr*> since;
      if (r->desc->kind != Tunivar::kind_v) since = diff_list(bound, v->bound);
      if (since.empty() || !conflicts(free, since)) return {v->copy, nullptr};
      break;
    }
    // Made before the children are copied, so that a recursive occurrence has a node to point to;
    // its description is set last.
    type_expr* t = newstub(r->scope);
    const type_desc* d = r->desc;
    if (auto* f = dyn_as<Tfield>(d)) return {t, f};
    copied_list self{r->id, t, bound, visited};
    switch (d->kind) {
      case Tarrow::kind_v:
      case Ttuple::kind_v:
      case Tconstr::kind_v:
      case Tobject::kind_v:
      case Tvariant::kind_v:
      case Tpackage::kind_v: visited = &self; break;
      case Tlink::kind_v:
      case Tsubst::kind_v: TAVIK_ASSERT(false); break;
      default: break;
    }
    // Built after the switch because it captures visited by value, and the children must see this
    // node in it.
    auto copy_rec = [&](bool share) {
      return [this, bound, share, visited](type_expr* s) {
        return copy_sep(bound, share, visited, s);
      };
    };
    const type_desc* nd;
    switch (d->kind) {
      case Tvariant::kind_v: {
        const row_desc* row = as<Tvariant>(d)->row;
        type_expr* more = row_more(row);
        type_desc::kind_t mk = get_desc(more)->kind;
        // A row variable that is not generic is not instantiated: the copy below returns that same
        // node, and keep tells copy_row so.
        bool keep = mk == Tvar::kind_v && get_level(more) != generic_level;
        type_expr* new_more = copy_rec(false)(more);
        bool fixed_row = fixed && (mk == Tvar::kind_v || mk == Tunivar::kind_v);
        nd = make_desc(
            Tvariant{.row = Btype::copy_row(copy_rec(true), fixed_row, row, keep, new_more)});
        break;
      }
      case Tpoly::kind_v: {
        auto* p = as<Tpoly>(d);
        std::vector<type_expr*> fresh;
        std::vector<bound_list> bound_nodes;
        // The list links are addresses of elements, which a reallocation would leave dangling; the
        // reserve covers exactly what is pushed, here and for visited_nodes.
        bound_nodes.reserve(p->univars.size());
        // Inner universal variables get new nodes with the old descriptions, so they stay
        // universal; only the outermost ones become plain variables, in instance_poly_.
        for (type_expr* v : p->univars) fresh.push_back(newty3(*current_level, 0, get_desc(v)));
        // vs followed by the current bound list.
        const bound_list* new_bound = bound;
        // Pushed from last to first: univars a, b over an outer list B give a, b, B.
        for (size_t i = p->univars.size(); i-- > 0;) {
          bound_nodes.push_back({p->univars[i], new_bound});
          new_bound = &bound_nodes.back();
        }
        std::vector<copied_list> visited_nodes;
        visited_nodes.reserve(p->univars.size());
        const copied_list* new_visited = visited;
        // A use of an old binder in the body now finds its fresh counterpart through the visited
        // search.
        for (size_t i = 0; i < p->univars.size(); ++i) {
          visited_nodes.push_back({get_id(p->univars[i]), fresh[i], new_bound, new_visited});
          new_visited = &visited_nodes.back();
        }
        type_expr* body = copy_sep(new_bound, true, new_visited, p->body);
        nd = make_desc(Tpoly{.body = body, .univars = arena().make_list(fresh)});
        break;
      }
      default: nd = Btype::copy_type_desc(copy_rec(true), d, false);
    }
    Writable_node::set_stub_desc(t, nd);
    return {t, nullptr};
  }
};

type_expr* copy_var(bool keep_names, type_expr* u) {
  auto* uv = dyn_as<Tunivar>(get_desc(u));
  TAVIK_ASSERT(uv);
  if (keep_names) return newty3(*current_level, 0, make_desc(Tvar{.name = uv->name}));
  return newvar();
}

}  // namespace

// Seeds the visited list with each universal variable and its new variable, so copy_sep replaces
// them by plain lookup; vars keeps the order of univars. The scope is the caller's, who may go on
// copying in it.
std::pair<std::vector<type_expr*>, type_expr*> instance_poly_(copy_scope& scope, bool keep_names,
                                                              bool fixed,
                                                              arena_list<type_expr*> univars,
                                                              type_expr* body) {
  std::vector<type_expr*> vars;
  for (type_expr* u : univars) vars.push_back(copy_var(keep_names, u));
  std::vector<copied_list> start;
  start.reserve(univars.size());
  const copied_list* visited = nullptr;
  for (size_t i = 0; i < univars.size(); ++i) {
    start.push_back({get_id(univars[i]), vars[i], nullptr, visited});
    visited = &start.back();
  }
  // There is one global queue, so a call must finish before another starts: entering again would
  // drop the copies still waiting.
  delayed_copies.clear();
  // Emptied again whatever happens.
  struct clear_on_exit {
    ~clear_on_exit() { delayed_copies.clear(); }
  } clear;
  std::function<Btype::Node_set::t(type_expr*)> free = compute_univars(body);
  type_expr* copied = separate_copy{scope, fixed, free}.copy_sep(nullptr, true, visited, body);
  // Newest first.
  for (size_t i = delayed_copies.size(); i-- > 0;) delayed_copies[i]();
  return {std::move(vars), copied};
}

std::pair<std::vector<type_expr*>, type_expr*> instance_poly(bool keep_names, bool fixed,
                                                             arena_list<type_expr*> univars,
                                                             type_expr* body) {
  return Btype::with_scope([&](copy_scope& scope) {
    return instance_poly_(scope, keep_names, fixed, univars, body);
  });
}

// One scope serves both types: for a field f : 'b. 'a -> 'b of 'a t, vars holds the variable for
// 'b, and 'a has the same copy in arg and in res.
std::tuple<std::vector<type_expr*>, type_expr*, type_expr*> instance_label(
    bool fixed, const label_description* lbl) {
  return Btype::with_scope([&](copy_scope& scope) {
    std::vector<type_expr*> vars;
    type_expr* arg;
    if (auto* p = dyn_as<Tpoly>(get_desc(lbl->ldesc_arg))) {
      std::tie(vars, arg) = instance_poly_(scope, false, fixed, p->univars, p->body);
    } else {
      arg = copy(nullptr, false, scope, lbl->ldesc_arg);
    }
    type_expr* res = copy(nullptr, false, scope, lbl->ldesc_res);
    return std::tuple{std::move(vars), arg, res};
  });
}

namespace detail {
void reset_instance_poly() {
  abstract_name_counters.clear();
  delayed_copies.clear();
}
}  // namespace detail

}  // namespace tavik::Ctype
