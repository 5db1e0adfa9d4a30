#include "tavik/typing/algebra/ctype_normalize.h"

#include <algorithm>
#include <optional>
#include <span>
#include <unordered_set>
#include <vector>

#include "tavik/typing/algebra/ctype_equal.h"
#include "tavik/typing/algebra/ctype_expand.h"
#include "tavik/typing/algebra/ctype_rows.h"
#include "tavik/typing/algebra/ctype_trace.h"
#include "tavik/typing/env/env_core.h"
#include "tavik/typing/types/path.h"
#include "tavik/typing/types/types_decls.h"
#include "tavik/typing/types/typing_arena.h"
#include "tavik/utils/exn.h"
#include "tavik/utils/misc_fatal.h"
#include "tavik/utils/stack_check.h"

namespace tavik::Ctype {

using namespace Types;

namespace {
using Typing_arena::arena;
abbrev_memo_cell* fresh_memo() { return arena().make<abbrev_memo_cell>(constant_node<Memo_empty>()); }
}  // namespace

// ---- Unaliasing ----

type_expr* unalias_object(type_expr* ty) {
  // The fields first, then the copies made from the end of the chain back, as a recursion
  // along the rest would make them, without a frame per field.
  std::vector<std::pair<int, const Tfield*>> fields;
  type_expr* r = repr(ty);
  while (auto* f = dyn_as<Tfield>(r->desc)) {
    fields.emplace_back(r->level, f);
    ty = f->rest;
    r = repr(ty);
  }
  int lv = r->level;
  const type_desc* d = r->desc;
  type_expr* copy;
  switch (d->kind) {
    case Tnil::kind_v:
    case Tvar::kind_v: copy = newty3(lv, 0, d); break;
    case Tconstr::kind_v: copy = newty3(lv, 0, make_desc(Tvar{})); break;
    case Tunivar::kind_v: copy = ty; break;
    default: TAVIK_ASSERT(false); copy = ty;
  }
  for (auto it = fields.rbegin(); it != fields.rend(); ++it) {
    auto [level, f] = *it;
    copy =
        newty3(level, 0,
               make_desc(Tfield{.name = f->name, .kind = f->kind, .type = f->type, .rest = copy}));
  }
  return copy;
}

type_expr* unalias(type_expr* ty) {
  type_expr* r = repr(ty);
  int lv = r->level;
  const type_desc* d = r->desc;
  switch (d->kind) {
    case Tvar::kind_v:
    case Tunivar::kind_v: return ty;
    case Tobject::kind_v: {
      auto* o = as<Tobject>(d);
      return newty3(lv, 0,
                    make_desc(Tobject{.fields = unalias_object(o->fields), .name = o->name}));
    }
    case Tvariant::kind_v: {
      const row_desc* row = row_repr(as<Tvariant>(d)->row);
      type_expr* more = row->row_more;
      type_expr* more_copy = newty3(get_level(more), 0, get_desc(more));
      return newty3(
          lv, 0,
          make_desc(Tvariant{.row = create_row(row->row_fields, more_copy, row->row_closed,
                                               row->row_fixed, row->row_name)}));
    }
    default: return newty3(lv, 0, d);
  }
}

int arity(type_expr* ty) {
  int n = 0;
  while (auto* a = dyn_as<Tarrow>(get_desc(ty))) {
    ++n;
    ty = a->res;
  }
  return n;
}

// ---- Non-generalisable variables ----

visited_nodes nongen_visited;

size_t visited_nodes::home(type_expr* t) const {
  return static_cast<size_t>(static_cast<uint64_t>(t->id) * 0x9E3779B97F4A7C15ull >> 32) &
         (index_.size() - 1);
}

bool visited_nodes::mem(type_expr* t) const {
  if (index_.empty()) return false;
  for (size_t i = home(t);; i = (i + 1) & (index_.size() - 1)) {
    const entry& e = index_[i];
    if (e.generation != generation_) return false;
    if (e.key->id == t->id)
      return e.position < trail_.size() && trail_[e.position]->id == t->id;
  }
}

void visited_nodes::add(type_expr* t) {
  if (2 * (used_ + 1) > index_.size()) grow();
  const auto position = static_cast<uint32_t>(trail_.size());
  trail_.push_back(t);
  for (size_t i = home(t);; i = (i + 1) & (index_.size() - 1)) {
    entry& e = index_[i];
    if (e.generation != generation_) {
      e = {t, generation_, position};
      ++used_;
      return;
    }
    if (e.key->id == t->id) {  // undone earlier, added again
      e.key = t;
      e.position = position;
      return;
    }
  }
}

void visited_nodes::grow() {
  std::vector<entry> old = std::move(index_);
  index_.assign(old.empty() ? 64 : 2 * old.size(), entry{});
  used_ = 0;
  const uint32_t g = generation_;
  generation_ = 1;
  for (const entry& e : old) {
    if (e.generation != g) continue;
    size_t i = home(e.key);
    while (index_[i].generation == generation_) i = (i + 1) & (index_.size() - 1);
    index_[i] = {e.key, generation_, e.position};
    ++used_;
  }
}

void visited_nodes::clear() {
  trail_.clear();
  used_ = 0;
  if (++generation_ == 0) {  // wrapped: forget every entry
    std::fill(index_.begin(), index_.end(), entry{});
    generation_ = 1;
  }
}

namespace {
expand_outcome expand_safely(const Env::t* env, type_expr* ty) {
  if (std::optional<type_expr*> e = try_expand_safe(env, ty)) return *e;
  return expand_failure{};
}

// True when a non-generic variable is found.
bool nongen_schema_rec(const Env::t* env, type_expr* ty) {
  // A loop through the last sub-type of a node: the rest of a field, the more of a row, an
  // expansion.
  for (;;) {
    check_stack();
    type_expr* t = repr(ty);
    if (nongen_visited.mem(t)) return false;
    nongen_visited.add(t);
    auto children = [&](type_expr* node) {
      bool found = false;
      Btype::iter_type_expr(
          [&](type_expr* s) {
            if (!found) found = nongen_schema_rec(env, s);
          },
          node);
      return found;
    };
    const type_desc* d = t->desc;
    switch (d->kind) {
      case Tvar::kind_v: return t->level != Btype::generic_level;
      case Tconstr::kind_v: {
        const size_t saved = nongen_visited.mark();
        if (!children(t)) return false;
        // The variable may sit in an argument the abbreviation drops: look at the expansion.
        nongen_visited.undo_to(saved);
        expand_outcome e = try_expand_head(expand_safely, env, t);
        if (e.failed()) return true;
        ty = e.value();
        continue;
      }
      case Tfield::kind_v: {
        auto* f = as<Tfield>(d);
        if (field_kind_repr(f->kind) == field_kind_view::Fpublic && nongen_schema_rec(env, f->type))
          return true;
        ty = f->rest;
        continue;
      }
      case Tvariant::kind_v: {
        const row_desc* row = as<Tvariant>(d)->row;
        bool found = false;
        Btype::iter_row(
            [&](type_expr* s) {
              if (!found) found = nongen_schema_rec(env, s);
            },
            row);
        if (found) return true;
        if (Btype::static_row(row)) return false;
        ty = row_more(row);
        continue;
      }
      default: return children(t);
    }
  }
}
}  // namespace

bool nongen_schema(const Env::t* env, type_expr* ty) {
  nongen_visited.clear();
  struct clear_visited {
    ~clear_visited() { nongen_visited.clear(); }
  } guard;
  return nongen_schema_rec(env, ty);
}

bool nongen_class_type(const class_type* cty) {
  const Env::t* env = Env::empty();
  switch (cty->kind) {
    case Cty_constr::kind_v:
      return std::ranges::any_of(as<Cty_constr>(cty)->args,
                                 [&](type_expr* t) { return nongen_schema(env, t); });
    case Cty_signature::kind_v: {
      const class_signature* sign = as<Cty_signature>(cty)->sign;
      if (nongen_schema(env, sign->csig_self) || nongen_schema(env, sign->csig_self_row))
        return true;
      for (auto& [name, m] : sign->csig_meths.bindings)
        if (nongen_schema(env, std::get<2>(m))) return true;
      for (auto& [name, v] : sign->csig_vars.bindings)
        if (nongen_schema(env, std::get<2>(v))) return true;
      return false;
    }
    case Cty_arrow::kind_v: {
      auto* a = as<Cty_arrow>(cty);
      return nongen_schema(env, a->arg) || nongen_class_type(a->res);
    }
  }
  Layout::bad_kind();
}

bool nongen_class_declaration(const class_declaration* decl) {
  const Env::t* env = Env::empty();
  return std::ranges::any_of(decl->cty_params,
                             [&](type_expr* t) { return nongen_schema(env, t); }) ||
         nongen_class_type(decl->cty_type);
}

// ---- Normalisation ----

namespace {
// The conjunctive types of an either-field without those equal to one kept before them; none
// when nothing was removed.
std::optional<arena_list<type_expr*>> without_duplicates(arena_list<type_expr*> types) {
  const Env::t* env = Env::empty();
  std::vector<type_expr*> kept{types[0]};
  for (size_t i = 1; i < types.size(); ++i) {
    type_expr* t = types[i];
    bool seen = std::ranges::any_of(kept, [&](type_expr* k) {
      return is_equal(env, false, fixed_list<type_expr*, 1>(k), fixed_list<type_expr*, 1>(t));
    });
    if (!seen) kept.push_back(t);
  }
  if (kept.size() == types.size()) return std::nullopt;
  return arena().make_list(kept);
}

// `later`: ty is a kept unit's type shown after the unit was typed (looked up between later
// units). Already in normal form, it is left as it is, so that showing it again and again adds
// nothing to the unit's memory, and the ids the rewriting would take are taken all the same, so
// that the nodes made after it have the ids they always have. Any other type is rewritten as
// always, in normal form already or not, so that the graphs the typers keep and save have the
// shape they always have.
void normalize_row(type_expr* ty, const row_desc* row, bool later) {
  const row_desc* view = row_repr(row);
  std::vector<std::pair<interned_string, const row_field*>> fields;
  for (auto& [label, f] : view->row_fields) {
    row_field_view v = row_field_repr(f);
    if (std::holds_alternative<Row_absent>(v)) continue;
    const row_field* kept = f;
    if (auto* e = std::get_if<Row_either>(&v); e && e->arg_types.size() >= 2)
      if (auto tys = without_duplicates(e->arg_types))
        kept = rf_either(f, e->is_constant, *tys, e->matched);
    fields.emplace_back(label, kept);
  }
  std::ranges::stable_sort(
      fields, [](const auto& a, const auto& b) { return a.first.view() < b.first.view(); });
  if (later && view == row && std::ranges::equal(fields, row->row_fields)) return;
  set_type_desc(ty, make_desc(Tvariant{.row = create_row(arena().make_list(fields), view->row_more,
                                                         view->row_closed, view->row_fixed,
                                                         view->row_name)}));
}

// Whether the chain of fields from ty is already what build_fields makes of `fields` and `rest`:
// one node after the other with no link between them, then `rest`.
bool flat_as(type_expr* ty, const std::vector<field>& fields, type_expr* rest) {
  for (size_t i = 0; i < fields.size(); ++i) {
    const auto* node = dyn_as<Tfield>(ty->desc);
    const auto& [name, kind, type] = fields[i];
    if (!node || node->name != name || node->kind != kind || node->type != type) return false;
    ty = node->rest;
    if (i + 1 < fields.size() ? repr(ty) != ty : ty != rest) return false;
  }
  return true;
}

void normalize_object(type_expr* ty, const Tobject* o, bool later) {
  if (std::optional<const abbrev_name*> name = o->name->contents) {
    const abbrev_name* n = *name;
    if (n->args.empty()) Misc::fatal_error("Ctype.normalize_type_rec");
    // The parameters, all but the row: a tuple of them is searched for ty, or, for a type shown
    // later, each of them in place.
    const auto params = std::span(n->args.data() + 1, n->args.size() - 1);
    std::optional<arena_list<type_expr*>> rest;
    bool occurs;
    if (later) {
      occurs = std::ranges::any_of(params, [ty](type_expr* p) { return deep_occur(ty, p); });
      (void)take_node_id();
    } else {
      rest = arena().make_list(params.data(), params.size());
      occurs = deep_occur(ty, Btype::newgenty(make_desc(Ttuple{.types = *rest})));
    }
    if (occurs) {
      set_name(o->name, std::nullopt);
    } else {
      switch (get_desc(n->args[0])->kind) {
        case Tnil::kind_v:
          // Closed: prints as its abbreviation.
          if (!rest) rest = arena().make_list(params.data(), params.size());
          set_type_desc(ty,
                        make_desc(Tconstr{.path = n->path, .args = *rest, .abbrev = fresh_memo()}));
          break;
        case Tvar::kind_v:
        case Tunivar::kind_v: break;
        default: set_name(o->name, std::nullopt);
      }
    }
  }
  type_expr* fields = repr(o->fields);
  if (fields->level >= 0) {
    auto [fs, rest] = flatten_fields(fields);
    if (later && flat_as(fields, fs, rest)) {
      for (size_t i = 0; i < fs.size(); ++i) (void)take_node_id();
    } else {
      set_type_desc(fields, get_desc(build_fields(fields->level, fs, rest)));
    }
  }
}

void normalize_type_rec(std::unordered_set<type_expr*>& visited, type_expr* ty) {
  // A loop along the fields of an object.
  while (ty) {
    check_stack();
    type_expr* t = repr(ty);
    if (!visited.insert(t).second) return;
    type_expr* tm = Btype::row_of_type(t);
    // What replaces a node's description is made in the node's own arena: the types printed may
    // be a kept unit's, printed between later units.
    if (!Btype::is_Tconstr(t) && Btype::is_constr_row(false, tm)) {
      auto* c = dyn_as<Tconstr>(get_desc(tm));
      auto* dot = c ? dyn_as<Path::Path_dot>(c->path) : nullptr;
      TAVIK_ASSERT(dot);
      std::string_view n = dot->name.view();
      Typing_arena::within(Typing_arena::owner_of(t), [&] {
        const Path::t* p = Path::dot(dot->prefix, n.substr(0, n.size() - 4));
        set_type_desc(t, make_desc(Tconstr{.path = p, .args = c->args, .abbrev = fresh_memo()}));
      });
    } else if (auto* v = dyn_as<Tvariant>(t->desc)) {
      const bool later = Typing_arena::kept_elsewhere(t);
      Typing_arena::within(Typing_arena::owner_of(t), [&] { normalize_row(t, v->row, later); });
    } else if (auto* o = dyn_as<Tobject>(t->desc)) {
      const bool later = Typing_arena::kept_elsewhere(t);
      Typing_arena::within(Typing_arena::owner_of(t), [&] { normalize_object(t, o, later); });
    }
    ty = Btype::iter_type_expr_but_rest([&](type_expr* s) { normalize_type_rec(visited, s); }, t);
  }
}
}  // namespace

void normalize_type(type_expr* ty) {
  std::unordered_set<type_expr*> visited;
  normalize_type_rec(visited, ty);
}

}  // namespace tavik::Ctype
