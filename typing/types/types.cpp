#include "tavik/typing/types/types.h"

#include <algorithm>
#include <iterator>
#include <limits>
#include <utility>
#include <vector>

#include "tavik/utils/exn.h"
#include "tavik/utils/local_store.h"
#include "tavik/utils/misc_fatal.h"

namespace tavik::Types {

Local_store::cell<int64_t> detail::new_id;
Local_store::cell<int64_t> detail::last_snapshot;

namespace {
int64_t largest_id_read = std::numeric_limits<int64_t>::min();
}  // namespace

void type_expr::tavik_load(const type_expr& s, type_expr& t) {
  t = s;
  largest_id_read = std::max(largest_id_read, s.id);
}

// Where a unit started (the last id given before it) and the units nested in it so far, in the
// order they ran; a nested one also keeps the last id it took and how many ids the nested units
// up to it took, its own included.
struct unit_mark {
  int64_t start;
  std::vector<unit_mark> nested;
  int64_t last = 0, taken = 0;
};

namespace {
// Before any unit, no id is moved.
constexpr int64_t kNoUnit = std::numeric_limits<int64_t>::min();
unit_mark current_unit{kNoUnit, {}};
int64_t first_unit_start = kNoUnit;

// The id of a node of u (id past u's start) as u alone has it: the ids its nested units took
// before it left out, a node of a nested unit taken as that unit alone has it.
int64_t as_alone(const unit_mark& u, int64_t id) {
  const auto after = std::lower_bound(u.nested.begin(), u.nested.end(), id,
                                      [](const unit_mark& n, int64_t i) { return n.last < i; });
  if (after != u.nested.end() && id > after->start) return as_alone(*after, id);
  const int64_t taken = after == u.nested.begin() ? 0 : std::prev(after)->taken;
  return id - taken - (u.start - first_unit_start);
}
}  // namespace

void unit_starts() {
  current_unit = unit_mark{*detail::new_id, {}};
  if (first_unit_start == kNoUnit) first_unit_start = current_unit.start;
}

nested_unit::nested_unit() : outer_(new unit_mark(std::move(current_unit))) { unit_starts(); }

nested_unit::~nested_unit() {
  unit_mark inner = std::exchange(current_unit, std::move(*outer_));
  delete outer_;
  inner.last = *detail::new_id;
  if (inner.last <= inner.start || current_unit.start == kNoUnit) return;
  const std::vector<unit_mark>& before = current_unit.nested;
  inner.taken = (before.empty() ? 0 : before.back().taken) + (inner.last - inner.start);
  current_unit.nested.push_back(std::move(inner));
}

int64_t id_as_in_first_unit(int64_t id) {
  return id > current_unit.start ? as_alone(current_unit, id) : id;
}

int64_t take_largest_id_read() {
  return std::exchange(largest_id_read, std::numeric_limits<int64_t>::min());
}

void move_ids_above(int64_t id) {
  if (*detail::new_id < id) *detail::new_id = id;
}

namespace {

// The installed log. Each entry carries, above its kind, the log's epoch when it was recorded;
// the epoch grows at every backtrack that drops entries (and when the log is emptied), so the
// entry before a snapshot's position is the one it saw exactly when their epochs agree. An entry
// taken out by undo_compress stays in place, marked removed.
struct change_log {
  std::vector<change> entries;
  uint64_t epoch = 1;
};
Local_store::cell<change_log> trail;

// Nodes known to reach no universal variable, or known settled: each with its id (an address may
// be reused by a node of a later arena) and the round it was noted in; forgetting them all starts
// a round. An open-addressed table keyed by address: looked up at every link, it allocates
// nothing per node, and entries of past rounds are dropped when it grows.
struct node_notes {
  struct entry {
    const type_expr* node = nullptr;  // null: a free slot
    int64_t id = 0;
    uint64_t round = 0;
  };
  std::vector<entry> slots;  // empty or a power of two long
  size_t used = 0;           // slots holding a node, of any round
  uint64_t round = 1;
  bool any = false;  // something was noted in this round
  int64_t last_note_id = 0;  // the id counter when a node was last noted
  unsigned long arena_generation = 0;

  size_t place(const type_expr* t) const {
    const size_t mask = slots.size() - 1;
    size_t i = static_cast<size_t>((reinterpret_cast<uintptr_t>(t) >> 4) * 0x9E3779B97F4A7C15ull) &
               mask;
    while (slots[i].node != nullptr && slots[i].node != t) i = (i + 1) & mask;
    return i;
  }
  bool noted(const type_expr* t) const {
    if (slots.empty()) return false;
    const entry& e = slots[place(t)];
    return e.node == t && e.id == t->id && e.round == round;
  }
  void note(const type_expr* t) {
    if (4 * (used + 1) > 3 * slots.size()) rebuild();
    entry& e = slots[place(t)];
    if (e.node == nullptr) ++used;
    e = {t, t->id, round};
  }
  // Keeps the entries of this round, in a table at most a quarter full afterwards; one of the
  // same size is reused.
  void rebuild() {
    std::vector<entry> live;
    for (const entry& e : slots)
      if (e.node != nullptr && e.round == round) live.push_back(e);
    size_t size = 1024;
    while (size < 4 * (live.size() + 1)) size *= 2;
    if (size == slots.size())
      std::fill(slots.begin(), slots.end(), entry{});
    else
      slots.assign(size, entry{});
    used = live.size();
    for (const entry& e : live) slots[place(e.node)] = e;
  }
};
Local_store::cell<node_notes> univar_free;
Local_store::cell<node_notes> settled;

// The table, emptied first when its nodes may belong to another arena.
node_notes& notes_now(Local_store::cell<node_notes>& cell) {
  node_notes& u = *cell;
  if (u.arena_generation != Typing_arena::generation()) {
    u.arena_generation = Typing_arena::generation();
    // Nodes are known by address: none of the table's may be looked up again.
    if (u.used != 0) {
      u.slots = {};
      u.used = 0;
    }
    ++u.round;
    u.any = false;
  }
  return u;
}

node_notes& univar_free_now() { return notes_now(univar_free); }

void forget(node_notes& u) {
  if (!u.any) return;
  ++u.round;
  u.any = false;
}

void forget_univar_free() { forget(*univar_free); }

constexpr uint64_t removed_bit = uint64_t{1} << 8;
constexpr int epoch_shift = 16;

}  // namespace

struct change_access {
  static uint64_t& head(change& c) { return c.head_; }
  static uint64_t head(const change& c) { return c.head_; }
  static uint64_t old_value(const change& c) { return c.old_; }
  static uint64_t new_value(const change& c) { return c.new_; }
};

struct snapshot_access {
  static uint64_t position(const snapshot& s) { return s.position_; }
  static uint64_t serial(const snapshot& s) { return s.serial_; }
  static int64_t old_id(const snapshot& s) { return s.old_id_; }
  static bool held(const snapshot& s) { return s.held_; }
};

namespace {

uint64_t epoch_of(const change& c) { return change_access::head(c) >> epoch_shift; }
bool removed(const change& c) { return change_access::head(c) & removed_bit; }

template <class T>
uint64_t bits(T* p) {
  return reinterpret_cast<uintptr_t>(p);
}
template <class T>
T* pointer(uint64_t v) {
  return reinterpret_cast<T*>(static_cast<uintptr_t>(v));
}
uint64_t bits(int v) { return static_cast<uint64_t>(static_cast<int64_t>(v)); }
int to_int(uint64_t v) { return static_cast<int>(static_cast<int64_t>(v)); }

type_expr* node_of(const change& c) {
  return const_cast<type_expr*>(static_cast<const type_expr*>(c.target()));
}

}  // namespace

// ---- Changes ----

change change::Change_desc(type_expr* t, const type_desc* old) {
  return change(kind_t::Change_desc, t, bits(old), 0);
}
change change::Change_compress(type_expr* t, const type_desc* old, const type_desc* new_desc) {
  return change(kind_t::Change_compress, t, bits(old), bits(new_desc));
}
change change::Change_level(type_expr* t, int old) {
  return change(kind_t::Change_level, t, bits(old), 0);
}
change change::Change_scope(type_expr* t, int old) {
  return change(kind_t::Change_scope, t, bits(old), 0);
}
// Options of pointers are stored as the pointer, null for none: a present pointer is never null.
change change::Change_name(object_name_cell* cell, std::optional<const abbrev_name*> old) {
  return change(kind_t::Change_name, cell, bits(old.value_or(nullptr)), 0);
}
change change::Change_row_ext(row_field_cell* cell) {
  return change(kind_t::Change_row_ext, cell, 0, 0);
}
change change::Change_kind(const Fk_cell* cell) { return change(kind_t::Change_kind, cell, 0, 0); }
change change::Change_commu(const Commu_cell* cell) {
  return change(kind_t::Change_commu, cell, 0, 0);
}
change change::Change_univar(univar_cell* cell, std::optional<type_expr*> old) {
  return change(kind_t::Change_univar, cell, bits(old.value_or(nullptr)), 0);
}

void undo_change(const change& c) {
  uint64_t old = change_access::old_value(c);
  // What an undone change puts back may reach what the graph reached before it.
  switch (c.kind()) {
    case change::kind_t::Change_desc: detail::desc_written(pointer<const type_desc>(old)); break;
    case change::kind_t::Change_name:
    case change::kind_t::Change_kind:
      if (old != 0 || c.kind() == change::kind_t::Change_kind) forget_univar_free();
      break;
    default: break;
  }
  switch (c.kind()) {
    case change::kind_t::Change_desc:
    case change::kind_t::Change_compress:
      detail::settled_written(node_of(c));
      node_of(c)->desc = pointer<const type_desc>(old);
      return;
    case change::kind_t::Change_level: node_of(c)->level = to_int(old); return;
    case change::kind_t::Change_scope: node_of(c)->scope = to_int(old); return;
    case change::kind_t::Change_name: {
      auto* cell = const_cast<object_name_cell*>(static_cast<const object_name_cell*>(c.target()));
      const abbrev_name* name = pointer<const abbrev_name>(old);
      cell->contents = name ? std::optional(name) : std::nullopt;
      return;
    }
    case change::kind_t::Change_row_ext:
      const_cast<row_field_cell*>(static_cast<const row_field_cell*>(c.target()))->contents =
          constant_node<RFnone>();
      return;
    case change::kind_t::Change_kind:
      static_cast<const Fk_cell*>(c.target())->contents = constant_node<Fk_private>();
      return;
    case change::kind_t::Change_commu:
      static_cast<const Commu_cell*>(c.target())->contents = constant_node<Cunknown>();
      return;
    case change::kind_t::Change_univar: {
      auto* cell = const_cast<univar_cell*>(static_cast<const univar_cell*>(c.target()));
      type_expr* t = pointer<type_expr>(old);
      cell->contents = t ? std::optional(t) : std::nullopt;
      return;
    }
  }
  Layout::bad_kind();
}

void log_change(const change& c) {
  if (snapshot::held() == 0) return;  // nothing could ever undo it
  change_log& log = *trail;
  change& e = log.entries.emplace_back(c);
  change_access::head(e) = (change_access::head(e) & 0xff) | (log.epoch << epoch_shift);
}

void log_type(type_expr* t) {
  if (t->id <= *detail::last_snapshot) log_change(change::Change_desc(t, t->desc));
}

// ---- Snapshots ----

void snapshot::forget_log() {
  change_log& log = *trail;
  log.entries.clear();
  ++log.epoch;
}

snapshot snapshot_now() {
  const std::vector<change>& entries = trail->entries;
  uint64_t position = entries.size();
  uint64_t serial = position == 0 ? 0 : epoch_of(entries[position - 1]);
  snapshot s(position, serial, *detail::last_snapshot);
  move_snapshot_point();
  return s;
}

void move_snapshot_point() { *detail::last_snapshot = *detail::new_id; }

namespace {

// Whether the snapshot's point is still in the log (no backtrack passed over it).
bool valid(const snapshot& s) {
  uint64_t p = snapshot_access::position(s);
  TAVIK_ASSERT(snapshot_access::held(s));
  if (p > trail->entries.size()) return false;
  return p == 0 || epoch_of(trail->entries[p - 1]) == snapshot_access::serial(s);
}

// The first entry at or after the snapshot's point that is still in the log, or the end.
size_t first_live_entry(const snapshot& s) {
  size_t i = snapshot_access::position(s);
  while (i < trail->entries.size() && removed(trail->entries[i])) ++i;
  return i;
}

}  // namespace

void backtrack(void (*cleanup)(), const snapshot& s) {
  if (!valid(s)) throw Failure("Types.backtrack");
  size_t p = snapshot_access::position(s);
  if (first_live_entry(s) == trail->entries.size()) {
    *detail::last_snapshot = snapshot_access::old_id(s);
    return;
  }
  if (cleanup) cleanup();
  for (size_t i = trail->entries.size(); i-- > p;)
    if (!removed(trail->entries[i])) undo_change(trail->entries[i]);
  trail->entries.erase(trail->entries.begin() + static_cast<ptrdiff_t>(p), trail->entries.end());
  ++trail->epoch;
  *detail::last_snapshot = snapshot_access::old_id(s);
}

void undo_first_change_after(const snapshot& s) {
  if (!valid(s)) return;
  size_t i = first_live_entry(s);
  if (i < trail->entries.size()) undo_change(trail->entries[i]);
}

void undo_compress(const snapshot& s) {
  if (!valid(s)) return;
  for (size_t i = trail->entries.size(); i-- > snapshot_access::position(s);) {
    change& e = trail->entries[i];
    if (removed(e) || e.kind() != change::kind_t::Change_compress) continue;
    type_expr* t = node_of(e);
    if (t->desc != pointer<const type_desc>(change_access::new_value(e))) continue;
    detail::settled_written(t);
    t->desc = pointer<const type_desc>(change_access::old_value(e));
    change_access::head(e) |= removed_bit;
  }
}

size_t detail::log_size() { return trail->entries.size(); }

// ---- Representative ----

namespace {

// The node t points to: the target of a link, the rest after a field whose kind is absent.
type_expr* points_to(type_expr* t) {
  const type_desc* d = t->desc;
  if (auto* l = dyn_as<Tlink>(d)) return l->type;
  if (auto* f = dyn_as<Tfield>(d);
      f && field_kind_internal_repr(f->kind)->kind == field_kind::kind_t::Fk_absent)
    return f->rest;
  return nullptr;
}

}  // namespace

type_expr* detail::repr_chain(type_expr* t) {
  type_expr* c = points_to(t);
  if (!c) return t;
  type_expr* next = points_to(c);
  if (!next) return c;
  const type_desc* d = c->desc;  // the description of the last node that pointed on
  while (type_expr* after = points_to(next)) {
    d = next->desc;
    next = after;
  }
  // t and the links after it then point at the end: a chain that many nodes enter at different
  // places (the result types of nested functions) is walked once, not once per entry. Absent
  // fields in the chain stay as they are. No settled node reaches a node changed here (each
  // points at a link or a field), so they stay settled.
  for (type_expr* n = t; n->desc != d;) {
    type_expr* after = points_to(n);
    if (n == t || n->desc->kind == type_desc::kind_t::Tlink) {
      log_change(change::Change_compress(n, n->desc, d));
      n->desc = d;
    }
    n = after;
  }
  return next;
}

// ---- Setters ----

void link_type(type_expr* t1, type_expr* t2) {
  type_expr* r1 = repr(t1);
  type_expr* r2 = repr(t2);
  if (r1 == r2) return;
  log_type(r1);
  const type_desc* old = r1->desc;
  if (!reaches_nothing(r2->desc) && !known_univar_free(r2) && !known_settled(r2))
    forget_univar_free();
  detail::settled_written(r1);
  r1->desc = make_desc(Tlink{.type = r2});
  auto* v1 = dyn_as<Tvar>(old);
  auto* v2 = dyn_as<Tvar>(r2->desc);
  if (v1 && v1->name && v2 && (!v2->name || r1->level < r2->level)) {
    log_type(r2);
    r2->desc = make_desc(Tvar{.name = v1->name});
  }
}

void set_type_desc(type_expr* t, const type_desc* desc) {
  type_expr* r = repr(t);
  if (desc == r->desc) return;
  log_type(r);
  detail::desc_written(desc);
  detail::settled_written(r);
  r->desc = desc;
}

void set_level(type_expr* t, int level) {
  type_expr* r = repr(t);
  if (level == r->level) return;
  if (r->id <= *detail::last_snapshot) log_change(change::Change_level(r, r->level));
  r->level = level;
}

void set_scope(type_expr* t, int scope) {
  type_expr* r = repr(t);
  if (scope == r->scope) return;
  if (r->id <= *detail::last_snapshot) log_change(change::Change_scope(r, r->scope));
  r->scope = scope;
}

void set_name(object_name_cell* cell, std::optional<const abbrev_name*> name) {
  if (name) forget_univar_free();
  log_change(change::Change_name(cell, cell->contents));
  cell->contents = name;
}

void set_univar(univar_cell* cell, type_expr* t) {
  log_change(change::Change_univar(cell, cell->contents));
  cell->contents = t;
}

void link_row_field_ext(const row_field* either, const row_field* f) {
  for (const row_field* x = either;;) {
    auto* e = dyn_as<RFeither>(x);
    if (!e) throw Invalid_argument("Types.link_row_field_ext");
    const row_field* content = e->extension->contents;
    if (content->kind == row_field::kind_t::RFnone) {
      forget_univar_free();
      log_change(change::Change_row_ext(e->extension));
      e->extension->contents = f;
      return;
    }
    x = content;
  }
}

namespace {
// The scheme of link_kind and link_commu: follow cells from `cell` to the first one holding the
// unresolved constant; store there `k` reduced by `reduce` (unless that is the cell itself).
// A constant met first (or given) is an Invalid_argument naming the operation.
template <class Cell, class Unresolved, class Base, class Reduce, class Record>
void link_cell(const Base* cell, const Base* k, Reduce reduce, Record record, const char* what) {
  for (const Base* x = cell;;) {
    auto* c = dyn_as<Cell>(x);
    if (!c) throw Invalid_argument(what);
    if (c->contents->kind == Unresolved::kind_v) {
      const Base* r = reduce(k);
      if (r == c) return;
      log_change(record(c));
      c->contents = r;
      return;
    }
    x = c->contents;
  }
}
}  // namespace

void link_kind(const field_kind* cell, const field_kind* k) {
  link_cell<Fk_cell, Fk_private>(cell, k, field_kind_internal_repr, change::Change_kind,
                                 "Types.link_kind");
}

void link_commu(const commutable* cell, const commutable* k) {
  link_cell<Commu_cell, Cunknown>(cell, k, commu_repr, change::Change_commu, "Types.link_commu");
}

void set_commu_ok(const commutable* cell) { link_commu(cell, commu_ok); }

// ---- Rows ----

const row_desc* create_row(arena_list<std::pair<interned_string, const row_field*>> fields,
                           type_expr* more, bool closed,
                           std::optional<const fixed_explanation*> fixed,
                           std::optional<const abbrev_name*> name) {
  return Typing_arena::current().make(row_desc{.row_fields = fields,
                                               .row_more = more,
                                               .row_closed = closed,
                                               .row_fixed = fixed,
                                               .row_name = name});
}

namespace {
// The row continuing this one, if its more is (after links) a variant.
const row_desc* next_row(const row_desc* row) {
  if (auto* v = dyn_as<Tvariant>(get_desc(row->row_more))) return v->row;
  return nullptr;
}
}  // namespace

arena_list<std::pair<interned_string, const row_field*>> row_fields(const row_desc* row) {
  // Unification leaves long chains whose links mostly add no field: when one row of the chain
  // holds every field, its list is the answer and nothing is copied.
  const row_desc* only = row;
  size_t with_fields = 0, total = 0;
  for (const row_desc* r = row; r; r = next_row(r))
    if (!r->row_fields.empty()) {
      if (with_fields++ == 0) only = r;
      total += r->row_fields.size();
    }
  if (with_fields <= 1) return only->row_fields;
  std::vector<std::pair<interned_string, const row_field*>> all;
  all.reserve(total);
  for (const row_desc* r = row; r; r = next_row(r))
    all.insert(all.end(), r->row_fields.begin(), r->row_fields.end());
  return Typing_arena::current().make_list(all);
}

const row_desc* row_repr_no_fields(const row_desc* row) {
  while (const row_desc* next = next_row(row)) row = next;
  return row;
}

const row_field* get_row_field(interned_string label, const row_desc* row) {
  for (; row; row = next_row(row))
    for (const auto& [l, f] : row->row_fields)
      if (l == label) return f;
  return rf_absent;
}

const row_desc* row_repr(const row_desc* row) {
  const row_desc* last = row_repr_no_fields(row);
  if (last == row) return row;  // a row alone is its own representative
  return create_row(row_fields(row), last->row_more, last->row_closed, last->row_fixed,
                    last->row_name);
}

const row_desc* set_row_name(const row_desc* row, std::optional<const abbrev_name*> name) {
  const row_desc* last = row_repr_no_fields(row);
  return create_row(row_fields(row), last->row_more, last->row_closed, last->row_fixed, name);
}

// ---- Row fields ----

const row_field* rf_present(std::optional<type_expr*> type) {
  return Typing_arena::current().make(RFpresent{.type = type});
}

const row_field* rf_either(std::optional<const row_field*> use_ext_of, bool is_constant,
                           arena_list<type_expr*> arg_types, bool matched) {
  row_field_cell* ext = use_ext_of
                            ? row_field_ext(*use_ext_of)
                            : Typing_arena::current().make<row_field_cell>(constant_node<RFnone>());
  return Typing_arena::current().make(RFeither{
      .is_constant = is_constant, .arg_types = arg_types, .matched = matched, .extension = ext});
}

const row_field* rf_either_of(std::optional<type_expr*> type) {
  if (!type) return rf_either(std::nullopt, true, {}, false);
  return rf_either(std::nullopt, false, Typing_arena::current().make_list({*type}), false);
}

row_field_view row_field_repr(const row_field* f) {
  std::vector<type_expr*> acc;
  for (;;) {
    switch (f->kind) {
      case RFabsent::kind_v: return Row_absent{};
      case RFpresent::kind_v: {
        auto* p = as<RFpresent>(f);
        if (!p->type && !acc.empty()) return Row_present{acc.front()};
        return Row_present{p->type};
      }
      case RFeither::kind_v: {
        auto* e = as<RFeither>(f);
        const row_field* content = e->extension->contents;
        if (content->kind == row_field::kind_t::RFnone) {
          if (acc.empty()) return Row_either{e->is_constant, e->arg_types, e->matched};
          acc.insert(acc.end(), e->arg_types.begin(), e->arg_types.end());
          return Row_either{e->is_constant, Typing_arena::current().make_list(acc), e->matched};
        }
        acc.insert(acc.end(), e->arg_types.begin(), e->arg_types.end());
        f = content;
        continue;
      }
      case RFnone::kind_v: TAVIK_ASSERT(false);  // never a field of a row
    }
    Layout::bad_kind();
  }
}

row_field_cell* row_field_ext(const row_field* f) {
  for (;;) {
    auto* e = dyn_as<RFeither>(f);
    if (!e) Misc::fatal_error("Types.row_field_ext ");
    const row_field* content = e->extension->contents;
    if (content->kind == row_field::kind_t::RFnone) return e->extension;
    f = content;
  }
}

bool eq_row_field_ext(const row_field* f1, const row_field* f2) {
  row_field_cell* c2 = row_field_ext(f2);
  return row_field_ext(f1) == c2;
}

// ---- Field kinds and commutations ----

const field_kind* field_private() {
  return Typing_arena::current().make(Fk_cell{.contents = constant_node<Fk_private>()});
}

namespace {
// Follows cells to a constant, or to the first cell holding the unresolved constant.
template <class Cell, class Unresolved, class Base>
const Base* follow_cells(const Base* x) {
  while (auto* c = dyn_as<Cell>(x)) {
    if (c->contents->kind == Unresolved::kind_v) return c;
    x = c->contents;
  }
  return x;
}
}  // namespace

const field_kind* field_kind_internal_repr(const field_kind* k) {
  return follow_cells<Fk_cell, Fk_private>(k);
}

field_kind_view field_kind_repr(const field_kind* k) {
  switch (field_kind_internal_repr(k)->kind) {
    case Fk_cell::kind_v: return field_kind_view::Fprivate;
    case Fk_absent::kind_v: return field_kind_view::Fabsent;
    case Fk_public::kind_v:
    case Fk_private::kind_v: return field_kind_view::Fpublic;
  }
  Layout::bad_kind();
}

const commutable* commu_var() {
  return Typing_arena::current().make(Commu_cell{.contents = constant_node<Cunknown>()});
}

const commutable* commu_repr(const commutable* c) { return follow_cells<Commu_cell, Cunknown>(c); }

bool is_commu_ok(const commutable* c) {
  while (auto* cell = dyn_as<Commu_cell>(c)) c = cell->contents;
  return c->kind == commutable::kind_t::Cok;
}

// ---- Nodes that reach no universal variable ----

void detail::desc_written(const type_desc* d) {
  if (reaches_nothing(d)) return;
  if (d->kind == type_desc::kind_t::Tlink) {
    type_expr* target = repr(as<Tlink>(d)->type);
    if (reaches_nothing(target->desc) || known_univar_free(target) || known_settled(target)) return;
  }
  forget_univar_free();
}

void detail::stub_desc_written(const type_expr* n, const type_desc* d) {
  // Until the copy that made the stub returns, only the copy's own nodes reach it (an original
  // does through its redirection, put back afterwards): no node noted before the stub was made
  // can reach what its description adds. Instances of a large type then keep the known nodes.
  const node_notes& u = univar_free_now();
  if (u.any && n->id <= u.last_note_id) desc_written(d);
}

bool known_univar_free(type_expr* t) {
  node_notes& u = univar_free_now();
  return u.any && u.noted(t);
}

void note_univar_free(type_expr* t) {
  node_notes& u = univar_free_now();
  u.note(t);
  u.any = true;
  u.last_note_id = *detail::new_id;
}

// ---- Settled nodes ----

bool may_be_settled(const type_expr* t) {
  if (auto* l = dyn_as<Tlink>(t->desc)) t = l->type;
  const type_desc* d = t->desc;
  switch (d->kind) {
    case type_desc::kind_t::Tconstr:
      for (const type_expr* a : as<Tconstr>(d)->args)
        if (!settled_edge(a)) return false;
      return true;
    case type_desc::kind_t::Tarrow:
      return settled_edge(as<Tarrow>(d)->arg) && settled_edge(as<Tarrow>(d)->res);
    case type_desc::kind_t::Ttuple:
      for (const type_expr* a : as<Ttuple>(d)->types)
        if (!settled_edge(a)) return false;
      return true;
    default: return false;
  }
}

void detail::settled_written_slow(const type_expr* n) {
  node_notes& s = *settled;
  if (s.any && may_be_settled(n)) forget(s);
}

bool known_settled(type_expr* t) {
  if (!settled->any) return false;  // the common case, without the arena's generation
  node_notes& s = notes_now(settled);
  return s.any && s.noted(t);
}

bool any_settled() { return settled->any && notes_now(settled).any; }

bool detail::note_settled_nodes = true;

void note_settled(type_expr* t) {
  if (!detail::note_settled_nodes) return;
  node_notes& s = notes_now(settled);
  s.note(t);
  s.any = true;
}

// ---- Start-up ----

void init() {
  Local_store::s_ref(detail::new_id, -1);
  Local_store::s_ref(detail::last_snapshot, 0);
  Local_store::s_table(
      trail, [](size_t) { return change_log{}; }, 0);
  Local_store::s_table(
      univar_free, [](size_t) { return node_notes{}; }, 0);
  Local_store::s_table(
      settled, [](size_t) { return node_notes{}; }, 0);
}

void reset() {
  current_unit = unit_mark{kNoUnit, {}};
  first_unit_start = kNoUnit;
}

}  // namespace tavik::Types
