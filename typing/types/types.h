// The type graph: mutable nodes (`type_expr`) holding immutable descriptions, and the change log
// that lets a snapshot undo what was changed since.
//
// A node is `type_expr{desc, level, scope, id}`, an arena object held by `type_expr*` (never
// const: `repr` compresses paths even on reads). Descriptions are immutable arena nodes of the
// `type_desc` family: changing a node stores another description pointer, so "the very same
// description" is pointer equality. Cells the graph shares (field kinds, commutations, the
// extension of either-fields, abbreviation memos, object names) have identity: a constructor that
// is a cell (`Fk_cell`, `Commu_cell`) has a `mutable` member, the others are `ref<T>` records
// held by pointer. Everything here is trivially destructible, so the arena registers nothing.
//
// Only this module writes the fields of nodes (a CTest check refuses `->desc =`, `->level =`,
// ... elsewhere): through the logged setters, or through `Writable_node` for code that builds or
// copies nodes. docs/architecture.md ("Type nodes") has the layout rules and the change log.
//
// Included nearly everywhere: keep it light.
#pragma once

#include <cstdint>
#include <optional>
#include <type_traits>
#include <utility>
#include <variant>
#include <vector>

#include "tavik/typing/types/types_variance.h"
#include "tavik/typing/types/typing_arena.h"
#include "tavik/utils/arena.h"
#include "tavik/utils/exn.h"
#include "tavik/utils/interned_string.h"
#include "tavik/utils/layout.h"
#include "tavik/utils/local_store.h"

namespace tavik {
namespace Path {
struct t;
}
namespace Longident {
struct t;
}
namespace Asttypes {
struct arg_label;
enum class private_flag : uint8_t;
}  // namespace Asttypes
}  // namespace tavik

namespace tavik::Types {

struct type_expr;
struct type_desc;
struct row_desc;
struct row_field;
struct field_kind;
struct commutable;
struct abbrev_memo;
struct fixed_explanation;

// A mutable cell with identity, held by pointer; stored as a one-field block.
template <class T>
struct ref {
  T contents;
  TAVIK_FIELDS(contents)
};

// The abbreviation an object or a row is known by: a path and its arguments.
struct abbrev_name {
  const Path::t* path;
  arena_list<type_expr*> args;
  TAVIK_FIELDS(path, args)
};

using abbrev_memo_cell = ref<const abbrev_memo*>;
using object_name_cell = ref<std::optional<const abbrev_name*>>;
using row_field_cell = ref<const row_field*>;
using univar_cell = ref<std::optional<type_expr*>>;

// ---- Nodes ----

struct type_expr {
  const type_desc* desc;
  int32_t level;  // the generic level means generalised; below 0 while a traversal marks it
  int32_t scope;  // 0: none
  int64_t id;     // unique among nodes made by newty3, never changed
  TAVIK_FIELDS(desc, level, scope, id)

  // Files hold the same fields; reading goes through tavik_load, which notes the largest id
  // read (take_largest_id_read), so that a reader can number new nodes above a file's.
  using tavik_stored = type_expr;
  static type_expr tavik_store(const type_expr& t) { return t; }
  static void tavik_load(const type_expr& s, type_expr& t);
};

// ---- Descriptions ----

#define TAVIK_TYPE_DESC_CONSTRUCTORS(X)                                                      \
  X(Tnil)                                                                                    \
  X(Tvar) X(Tarrow) X(Ttuple) X(Tconstr) X(Tobject) X(Tfield) X(Tlink) X(Tsubst) X(Tvariant) \
      X(Tunivar) X(Tpoly) X(Tpackage)
struct type_desc {
  enum class kind_t : uint8_t { TAVIK_TYPE_DESC_CONSTRUCTORS(TAVIK_ENUMERATOR) };
  kind_t kind;
};
// The end of an object's field chain.
struct Tnil : node<type_desc, type_desc::kind_t::Tnil> {};
struct Tvar : node<type_desc, type_desc::kind_t::Tvar> {
  std::optional<interned_string> name;
  TAVIK_FIELDS(name)
};
struct Tarrow : node<type_desc, type_desc::kind_t::Tarrow> {
  const Asttypes::arg_label* label;
  type_expr* arg;
  type_expr* res;
  const commutable* commu;
  TAVIK_FIELDS(label, arg, res, commu)
};
struct Ttuple : node<type_desc, type_desc::kind_t::Ttuple> {
  arena_list<type_expr*> types;
  TAVIK_FIELDS(types)
};
struct Tconstr : node<type_desc, type_desc::kind_t::Tconstr> {
  const Path::t* path;
  arena_list<type_expr*> args;
  abbrev_memo_cell* abbrev;
  TAVIK_FIELDS(path, args, abbrev)
};
// `fields`: a chain of Tfield nodes ending in Tnil, a variable or a constructor row.
struct Tobject : node<type_desc, type_desc::kind_t::Tobject> {
  type_expr* fields;
  object_name_cell* name;
  TAVIK_FIELDS(fields, name)
};
struct Tfield : node<type_desc, type_desc::kind_t::Tfield> {
  interned_string name;
  const field_kind* kind;
  type_expr* type;
  type_expr* rest;
  TAVIK_FIELDS(name, kind, type, rest)
};
// This node stands for `type`.
struct Tlink : node<type_desc, type_desc::kind_t::Tlink> {
  type_expr* type;
  TAVIK_FIELDS(type)
};
// A temporary marker of the copying algorithms.
struct Tsubst : node<type_desc, type_desc::kind_t::Tsubst> {
  type_expr* type;
  std::optional<type_expr*> other;
  TAVIK_FIELDS(type, other)
};
struct Tvariant : node<type_desc, type_desc::kind_t::Tvariant> {
  const row_desc* row;
  TAVIK_FIELDS(row)
};
struct Tunivar : node<type_desc, type_desc::kind_t::Tunivar> {
  std::optional<interned_string> name;
  TAVIK_FIELDS(name)
};
struct Tpoly : node<type_desc, type_desc::kind_t::Tpoly> {
  type_expr* body;
  arena_list<type_expr*> univars;
  TAVIK_FIELDS(body, univars)
};
struct Tpackage : node<type_desc, type_desc::kind_t::Tpackage> {
  const Path::t* path;
  arena_list<std::pair<const Longident::t*, type_expr*>> constraints;
  TAVIK_FIELDS(path, constraints)
};
TAVIK_FAMILY(type_desc, TAVIK_TYPE_DESC_CONSTRUCTORS)

// ---- Rows ----

// The last row of a chain (reached through `row_more` nodes whose representative is a
// Tvariant) supplies more, closed, fixed and name; the fields are those of the whole chain.
struct row_desc {
  arena_list<std::pair<interned_string, const row_field*>> row_fields;
  type_expr* row_more;
  bool row_closed;
  std::optional<const fixed_explanation*> row_fixed;
  std::optional<const abbrev_name*> row_name;
  TAVIK_FIELDS(row_fields, row_more, row_closed, row_fixed, row_name)
};

#define TAVIK_ROW_FIELD_CONSTRUCTORS(X) X(RFabsent) X(RFnone) X(RFpresent) X(RFeither)
struct row_field {
  enum class kind_t : uint8_t { TAVIK_ROW_FIELD_CONSTRUCTORS(TAVIK_ENUMERATOR) };
  kind_t kind;
};
struct RFabsent : node<row_field, row_field::kind_t::RFabsent> {};
// Only ever the content of an extension cell not filled yet.
struct RFnone : node<row_field, row_field::kind_t::RFnone> {};
struct RFpresent : node<row_field, row_field::kind_t::RFpresent> {
  std::optional<type_expr*> type;
  TAVIK_FIELDS(type)
};
// Filling `extension` makes the field stand for the field stored there; two either-fields may
// share one cell.
struct RFeither : node<row_field, row_field::kind_t::RFeither> {
  bool is_constant;
  arena_list<type_expr*> arg_types;
  bool matched;
  row_field_cell* extension;
  TAVIK_FIELDS(is_constant, arg_types, matched, extension)
};
TAVIK_FAMILY(row_field, TAVIK_ROW_FIELD_CONSTRUCTORS)

#define TAVIK_FIXED_EXPLANATION_CONSTRUCTORS(X) X(Fixed_private) X(Rigid) X(Univar) X(Reified)
struct fixed_explanation {
  enum class kind_t : uint8_t { TAVIK_FIXED_EXPLANATION_CONSTRUCTORS(TAVIK_ENUMERATOR) };
  kind_t kind;
};
struct Fixed_private : node<fixed_explanation, fixed_explanation::kind_t::Fixed_private> {};
struct Rigid : node<fixed_explanation, fixed_explanation::kind_t::Rigid> {};
struct Univar : node<fixed_explanation, fixed_explanation::kind_t::Univar> {
  type_expr* type;
  TAVIK_FIELDS(type)
};
struct Reified : node<fixed_explanation, fixed_explanation::kind_t::Reified> {
  const Path::t* path;
  TAVIK_FIELDS(path)
};
TAVIK_FAMILY(fixed_explanation, TAVIK_FIXED_EXPLANATION_CONSTRUCTORS)

// ---- Field kinds and commutations ----

#define TAVIK_FIELD_KIND_CONSTRUCTORS(X) X(Fk_private) X(Fk_public) X(Fk_absent) X(Fk_cell)
struct field_kind {
  enum class kind_t : uint8_t { TAVIK_FIELD_KIND_CONSTRUCTORS(TAVIK_ENUMERATOR) };
  kind_t kind;
};
// Only inside a cell: a cell holding it is unresolved.
struct Fk_private : node<field_kind, field_kind::kind_t::Fk_private> {};
struct Fk_public : node<field_kind, field_kind::kind_t::Fk_public> {};
struct Fk_absent : node<field_kind, field_kind::kind_t::Fk_absent> {};
struct Fk_cell : node<field_kind, field_kind::kind_t::Fk_cell> {
  mutable const field_kind* contents;
  TAVIK_FIELDS(contents)
};
TAVIK_FAMILY(field_kind, TAVIK_FIELD_KIND_CONSTRUCTORS)

enum class field_kind_view : uint8_t { Fprivate, Fpublic, Fabsent };

#define TAVIK_COMMUTABLE_CONSTRUCTORS(X) X(Cok) X(Cunknown) X(Commu_cell)
struct commutable {
  enum class kind_t : uint8_t { TAVIK_COMMUTABLE_CONSTRUCTORS(TAVIK_ENUMERATOR) };
  kind_t kind;
};
struct Cok : node<commutable, commutable::kind_t::Cok> {};
// Only inside a cell: a cell holding it is unresolved.
struct Cunknown : node<commutable, commutable::kind_t::Cunknown> {};
struct Commu_cell : node<commutable, commutable::kind_t::Commu_cell> {
  mutable const commutable* contents;
  TAVIK_FIELDS(contents)
};
TAVIK_FAMILY(commutable, TAVIK_COMMUTABLE_CONSTRUCTORS)

// ---- Abbreviation memos ----

#define TAVIK_ABBREV_MEMO_CONSTRUCTORS(X) X(Memo_empty) X(Memo_entry) X(Memo_link)
struct abbrev_memo {
  enum class kind_t : uint8_t { TAVIK_ABBREV_MEMO_CONSTRUCTORS(TAVIK_ENUMERATOR) };
  kind_t kind;
};
struct Memo_empty : node<abbrev_memo, abbrev_memo::kind_t::Memo_empty> {};
struct Memo_entry : node<abbrev_memo, abbrev_memo::kind_t::Memo_entry> {
  Asttypes::private_flag priv;
  const Path::t* path;
  type_expr* abbrev;
  type_expr* expansion;
  const abbrev_memo* rest;
  TAVIK_FIELDS(priv, path, abbrev, expansion, rest)
};
// The memo continues in the cell.
struct Memo_link : node<abbrev_memo, abbrev_memo::kind_t::Memo_link> {
  abbrev_memo_cell* cell;
  TAVIK_FIELDS(cell)
};
TAVIK_FAMILY(abbrev_memo, TAVIK_ABBREV_MEMO_CONSTRUCTORS)

namespace detail {
template <class... T>
inline constexpr bool all_trivially_destructible = (std::is_trivially_destructible_v<T> && ...);
}
static_assert(detail::all_trivially_destructible<
                  type_expr, Tnil, Tvar, Tarrow, Ttuple, Tconstr, Tobject, Tfield, Tlink, Tsubst,
                  Tvariant, Tunivar, Tpoly, Tpackage, row_desc, RFabsent, RFnone, RFpresent,
                  RFeither, Fixed_private, Rigid, Univar, Reified, Fk_private, Fk_public, Fk_absent,
                  Fk_cell, Cok, Cunknown, Commu_cell, Memo_empty, Memo_entry, Memo_link,
                  abbrev_name, abbrev_memo_cell, object_name_cell, row_field_cell, univar_cell>,
              "the arena registers no destructors for the type graph");

// ---- The state of this module (all of it in the resettable store) ----

namespace detail {
extern Local_store::cell<int64_t> new_id;         // the last id given; -1 at first
extern Local_store::cell<int64_t> last_snapshot;  // the id counter at the latest snapshot
type_expr* repr_chain(type_expr* t);
// A node is about to hold d (see "Nodes that reach no universal variable").
void desc_written(const type_desc* d);
// The same for the first description of a copy's stub n.
void stub_desc_written(const type_expr* n, const type_desc* d);
// A description other than a compression is about to be stored into n (see "Settled nodes").
void settled_written_slow(const type_expr* n);
inline void settled_written(const type_expr* n);
}  // namespace detail

// ---- Creation ----

// A description of constructor D in the current arena: `newty2(level, make_desc(Tvar{}))`.
template <class D>
const type_desc* make_desc(D&& d) {
  return Typing_arena::current().make(std::forward<D>(d));
}

// A new node with the next id.
// Always inlined: called for every node made, and otherwise left as a call in the big functions
// of the algebra (the copies).
[[gnu::always_inline]] inline type_expr* newty3(int level, int scope, const type_desc* desc) {
  return Typing_arena::current().make<type_expr>(desc, level, scope, ++*detail::new_id);
}
inline type_expr* newty2(int level, const type_desc* desc) { return newty3(level, 0, desc); }
// The id of a node that a computation may do without, taken as newty3 would take it, so that the
// ids of the nodes made after it are the same whether it is made or not.
inline int64_t take_node_id() { return ++*detail::new_id; }
// The node whose id take_node_id gave.
inline type_expr* newty_with_id(int64_t id, int level, int scope, const type_desc* desc) {
  return Typing_arena::current().make<type_expr>(desc, level, scope, id);
}
// The id of the latest node made: the same after a computation that made no node.
inline int64_t last_node_id() { return *detail::new_id; }

// ---- Ids as a unit alone has them ----
//
// Ids count on from unit to unit for the whole run (nodes of earlier units and of loaded
// interfaces keep theirs). What the user reads must not depend on that: the size of the module
// types that decides whether an inclusion report elides them (Includemod_errorprinter::is_big)
// takes each node of the current unit with the id it would have had, had the unit been the
// first of the run.

// A unit starts: the nodes made from now on are its own. The first call of a run (or after
// `reset`) marks where the run's first unit starts.
void unit_starts();
struct unit_mark;
// While it lives, a unit started from another's continuation is the current unit, measured from
// its own start; when it goes, the outer unit is current again, and the ids its nested unit took
// are left out of the outer unit's own, so that each measures what it measures alone.
class nested_unit {
 public:
  nested_unit();
  ~nested_unit();
  nested_unit(const nested_unit&) = delete;
  nested_unit& operator=(const nested_unit&) = delete;

 private:
  unit_mark* outer_;
};
// The id a node with this id would have in the run's first unit: a node of the current unit
// counts from the first unit's start, leaving out the ids of the units nested in it before the
// node; an older one (start-up, a loaded interface) keeps its id.
int64_t id_as_in_first_unit(int64_t id);

// ---- Representative and accessors ----

// Follows links (and fields whose kind is absent) to the node that stands for t; compresses a
// chain of more than one step (t and every link on it then point at the end), with log entries.
inline type_expr* repr(type_expr* t) {
  type_desc::kind_t k = t->desc->kind;
  if (k != type_desc::kind_t::Tlink && k != type_desc::kind_t::Tfield) return t;
  if (k == type_desc::kind_t::Tlink) {
    // One link to the end, the common chain: nothing to compress.
    type_expr* c = as<Tlink>(t->desc)->type;
    type_desc::kind_t kc = c->desc->kind;
    if (kc != type_desc::kind_t::Tlink && kc != type_desc::kind_t::Tfield) return c;
  }
  return detail::repr_chain(t);
}
inline const type_desc* get_desc(type_expr* t) { return repr(t)->desc; }
inline int get_level(type_expr* t) { return repr(t)->level; }
inline int get_scope(type_expr* t) { return repr(t)->scope; }
inline int64_t get_id(type_expr* t) { return repr(t)->id; }
inline bool eq_type(type_expr* t1, type_expr* t2) { return t1 == t2 || repr(t1) == repr(t2); }
// -1, 0 or 1 by the ids of the representatives.
inline int compare_type(type_expr* t1, type_expr* t2) {
  int64_t id2 = get_id(t2), id1 = get_id(t1);
  return (id1 > id2) - (id1 < id2);
}

// ---- The writable view: plain stores, for code that builds or copies nodes ----

namespace Writable_node {
using t = Types::type_expr*;
// A node with exactly these fields; the id counter is not touched.
inline t create(const type_desc* desc, int level, int scope, int64_t id) {
  return Typing_arena::current().make<Types::type_expr>(desc, level, scope, id);
}
inline void set_desc(t n, const type_desc* d) {
  // A redirection is put back by restore_redirected before anyone walks the graph again: the
  // nodes noted stay as they are.
  if (d->kind != type_desc::kind_t::Tsubst) {
    detail::desc_written(d);
    detail::settled_written(n);
  }
  n->desc = d;
}
// Puts back the description that a copy replaced by its `Tsubst` redirection.
inline void restore_redirected(t n, const type_desc* d) { n->desc = d; }
inline void set_level(t n, int level) { n->level = level; }
inline void set_scope(t n, int scope) { n->scope = scope; }
// The node must hold an unnamed variable (a stub); an assertion failure otherwise. Inline (after
// reaches_nothing, below): every node a copy makes gets its description this way. A variable is
// reachable from no settled node, so the settled nodes stay.
[[gnu::always_inline]] inline void set_stub_desc(t n, const type_desc* d);
inline t coerce(Types::type_expr* n) { return n; }
inline Types::type_expr* type_expr(t n) { return n; }
}  // namespace Writable_node

// ---- Node order (no representatives taken) ----

struct Node_ops {
  // The difference of the ids, any sign.
  static int64_t compare(const type_expr* a, const type_expr* b) { return a->id - b->id; }
  static int64_t hash(const type_expr* t) { return t->id; }
  static bool equal(const type_expr* a, const type_expr* b) { return a == b; }
};

// ---- Rows ----

const row_desc* create_row(arena_list<std::pair<interned_string, const row_field*>> fields,
                           type_expr* more, bool closed,
                           std::optional<const fixed_explanation*> fixed,
                           std::optional<const abbrev_name*> name);
// The fields of the whole chain, this row's first.
arena_list<std::pair<interned_string, const row_field*>> row_fields(const row_desc* row);
// The last row of the chain.
const row_desc* row_repr_no_fields(const row_desc* row);
inline type_expr* row_more(const row_desc* row) { return row_repr_no_fields(row)->row_more; }
inline bool row_closed(const row_desc* row) { return row_repr_no_fields(row)->row_closed; }
inline std::optional<const fixed_explanation*> row_fixed(const row_desc* row) {
  return row_repr_no_fields(row)->row_fixed;
}
inline std::optional<const abbrev_name*> row_name(const row_desc* row) {
  return row_repr_no_fields(row)->row_name;
}
// The field of the label in the chain, or RFabsent.
const row_field* get_row_field(interned_string label, const row_desc* row);
// One row: every field of the chain, and more, closed, fixed and name of its last row.
const row_desc* row_repr(const row_desc* row);
const row_desc* set_row_name(const row_desc* row, std::optional<const abbrev_name*> name);

// ---- Row fields ----

struct Row_absent {};
struct Row_present {
  std::optional<type_expr*> type;
};
struct Row_either {
  bool is_constant;
  arena_list<type_expr*> arg_types;
  bool matched;
};
using row_field_view = std::variant<Row_absent, Row_present, Row_either>;

const row_field* rf_present(std::optional<type_expr*> type);
inline constexpr const row_field* rf_absent = constant_node<RFabsent>();
// An either-field whose extension is the unfilled cell at the end of `use_ext_of`'s chain, or a
// new cell.
const row_field* rf_either(std::optional<const row_field*> use_ext_of, bool is_constant,
                           arena_list<type_expr*> arg_types, bool matched);
const row_field* rf_either_of(std::optional<type_expr*> type);
// What the field stands for after following extension cells.
row_field_view row_field_repr(const row_field* f);
// The unfilled extension cell at the end of an either-field's chain; a fatal error otherwise.
row_field_cell* row_field_ext(const row_field* f);
bool eq_row_field_ext(const row_field* f1, const row_field* f2);
// Runs action, then tells whether any of the fields' extension cells (taken before) was filled.
template <class Fields, class Action>
bool changed_row_field_exts(const Fields& fields, Action&& action) {
  std::vector<row_field_cell*> cells;
  for (const row_field* f : fields) cells.push_back(row_field_ext(f));
  action();
  for (row_field_cell* c : cells)
    if (c->contents->kind != row_field::kind_t::RFnone) return true;
  return false;
}
// absent(), present(type) or either(constant, argument types, matched, filled content or none);
// the extension cell is not followed further.
template <class Present, class Absent, class Either>
decltype(auto) match_row_field(Present&& present, Absent&& absent, Either&& either,
                               const row_field* f) {
  switch (f->kind) {
    case RFabsent::kind_v: return absent();
    case RFpresent::kind_v: return present(as<RFpresent>(f)->type);
    case RFeither::kind_v: {
      auto* e = as<RFeither>(f);
      const row_field* content = e->extension->contents;
      std::optional<const row_field*> ext;
      if (content->kind != row_field::kind_t::RFnone) ext = content;
      return either(e->is_constant, e->arg_types, e->matched, ext);
    }
    case RFnone::kind_v: break;
  }
  Layout::bad_kind();
}

// ---- Field kinds and commutations ----

// A new unresolved cell.
const field_kind* field_private();
inline constexpr const field_kind* field_public = constant_node<Fk_public>();
inline constexpr const field_kind* field_absent = constant_node<Fk_absent>();
// Follows cells; an unresolved cell is its own answer.
const field_kind* field_kind_internal_repr(const field_kind* k);
field_kind_view field_kind_repr(const field_kind* k);

inline constexpr const commutable* commu_ok = constant_node<Cok>();
// A new unresolved cell.
const commutable* commu_var();
bool is_commu_ok(const commutable* c);
// Follows cells; an unresolved cell is its own answer.
const commutable* commu_repr(const commutable* c);

// ---- The change log ----
//
// One recorded change: 32 bytes, no allocation, undone by a switch. The log is a vector of them;
// a snapshot is a position in it with the serial of the entry before it, so a snapshot that an
// earlier backtrack passed over is recognised as gone. Changes are recorded only while a
// snapshot is alive (none could be undone otherwise), and the log is emptied when the last one
// goes, so it never grows for a whole unit.

class change {
 public:
  enum class kind_t : uint8_t {
    Change_desc,
    Change_compress,
    Change_level,
    Change_scope,
    Change_name,
    Change_row_ext,
    Change_kind,
    Change_commu,
    Change_univar
  };
  static change Change_desc(type_expr* t, const type_desc* old);
  static change Change_compress(type_expr* t, const type_desc* old, const type_desc* new_desc);
  static change Change_level(type_expr* t, int old);
  static change Change_scope(type_expr* t, int old);
  static change Change_name(object_name_cell* cell, std::optional<const abbrev_name*> old);
  static change Change_row_ext(row_field_cell* cell);
  static change Change_kind(const Fk_cell* cell);
  static change Change_commu(const Commu_cell* cell);
  static change Change_univar(univar_cell* cell, std::optional<type_expr*> old);

  kind_t kind() const { return static_cast<kind_t>(head_ & 0xff); }
  // The node or cell changed.
  const void* target() const { return target_; }

 private:
  friend struct change_access;
  change(kind_t k, const void* target, uint64_t old_value, uint64_t new_value)
      : head_(static_cast<uint64_t>(k)), target_(target), old_(old_value), new_(new_value) {}

  uint64_t head_;  // the kind in the low byte; above it, the log's own marks
  const void* target_;
  uint64_t old_;
  uint64_t new_;
};
static_assert(sizeof(change) == 32 && std::is_trivially_copyable_v<change>);

// A point in the log to come back to. Copies count as held snapshots; the log is emptied when the
// last one goes. A snapshot belongs to the store installed when it was taken.
class snapshot {
 public:
  snapshot(const snapshot& o)
      : position_(o.position_), serial_(o.serial_), old_id_(o.old_id_), held_(o.held_) {
    if (held_) ++live;
  }
  snapshot(snapshot&& o) noexcept
      : position_(o.position_),
        serial_(o.serial_),
        old_id_(o.old_id_),
        held_(std::exchange(o.held_, false)) {}
  snapshot& operator=(snapshot o) noexcept {
    std::swap(position_, o.position_);
    std::swap(serial_, o.serial_);
    std::swap(old_id_, o.old_id_);
    std::swap(held_, o.held_);
    return *this;
  }
  ~snapshot() {
    if (held_ && --live == 0) forget_log();
  }

  // Snapshots held now, in every store.
  static int64_t held() { return live; }

 private:
  friend snapshot snapshot_now();
  friend struct snapshot_access;
  snapshot(uint64_t position, uint64_t serial, int64_t old_id)
      : position_(position), serial_(serial), old_id_(old_id), held_(true) {
    ++live;
  }
  static void forget_log();

  uint64_t position_;  // entries before this point were recorded before the snapshot
  uint64_t serial_;    // the serial of the entry just before it (0 at the start of the log)
  int64_t old_id_;     // the last-snapshot id before this one was taken
  bool held_;          // false once moved from
  static inline int64_t live = 0;
};

// Records a change (when a snapshot is alive).
void log_change(const change& c);
// Records Change_desc of the node when it is not newer than the latest snapshot.
void log_type(type_expr* t);

// Makes the representative of t1 a link to that of t2 (a variable's name moves on to an unnamed
// or younger variable).
void link_type(type_expr* t1, type_expr* t2);
void set_type_desc(type_expr* t, const type_desc* desc);
void set_level(type_expr* t, int level);
void set_scope(type_expr* t, int scope);
void set_name(object_name_cell* cell, std::optional<const abbrev_name*> name);
void set_univar(univar_cell* cell, type_expr* t);
// Fills the unfilled extension cell at the end of the either-field's chain; Invalid_argument
// "Types.link_row_field_ext" when there is none.
void link_row_field_ext(const row_field* either, const row_field* f);
// Resolves the unresolved cell reached from `cell`; Invalid_argument "Types.link_kind" when
// there is none.
void link_kind(const field_kind* cell, const field_kind* k);
// The same for commutations; Invalid_argument "Types.link_commu".
void link_commu(const commutable* cell, const commutable* c);
void set_commu_ok(const commutable* cell);

// `Types.snapshot`: a snapshot of the log now; the last-snapshot id becomes the node id counter.
snapshot snapshot_now();
// What a snapshot taken now and dropped without a backtrack leaves behind: the last-snapshot id
// becomes the node id counter (the log is empty whenever no snapshot is alive, so dropping the
// last one has nothing more to clear).
void move_snapshot_point();
// Undoes everything recorded after the snapshot, newest first, calling `cleanup` (if not null)
// first when there is anything to undo; Failure "Types.backtrack" when an earlier backtrack passed
// over it.
void backtrack(void (*cleanup)(), const snapshot& s);
// Undoes the oldest change recorded after the snapshot; the log is left as it is.
void undo_first_change_after(const snapshot& s);
// Undoes the path compressions recorded after the snapshot that are still in force, and takes
// them out of the log.
void undo_compress(const snapshot& s);
void undo_change(const change& c);

// ---- Nodes that reach no universal variable ----

// Representatives from which a walk of every sub-type met no `Tunivar` node, so that the check
// for escaping universal variables can stop there instead of walking again what it walked when
// the types nested in it were built (a variable bound to a type holding the previous one, level
// after level). They are all forgotten at once by any change that could make a universal
// variable reachable from some node; linking to one of them or to a node that reaches nothing,
// storing a description without sub-types, giving a copy's node made since the latest note its
// first description, moving a path compression or taking edges away keeps them. Dropped when an
// arena scope begins or ends, since nodes are known by address. Nodes that reach nothing are
// never noted: the check answers them at once.
bool known_univar_free(type_expr* t);
void note_univar_free(type_expr* t);
// A description with no sub-type that is no universal variable (a variable, nil, a constant
// constructor): a node holding it reaches no universal variable, noted or not.
inline bool reaches_nothing(const type_desc* d) {
  switch (d->kind) {
    case type_desc::kind_t::Tvar:
    case type_desc::kind_t::Tnil: return true;
    case type_desc::kind_t::Tconstr: return as<Tconstr>(d)->args.empty();
    default: return false;
  }
}

// ---- Settled nodes ----

// Representatives from which every node reachable, found by following links, is a constructor, an
// arrow or a tuple (no variable of any kind, no object, row, field or polymorphic type), with no
// cycle, no chain of two links or more on any edge and no marked node when noted. A walk from one
// meets only such nodes, compresses nothing and finds nothing of which `may_be_settled` is false,
// so the occur checks stop there when the node they look for is such a one, and the check for
// universal variables stops there whatever it looks for: stopping changes no answer and no node.
// The occur check notes settled nodes it walks. A description stored into a node that may be
// reachable from a settled one forgets them all, apart from path compressions, which change no
// node a settled one reaches, and a copy's redirections, put back before any walk; dropped when
// an arena scope begins or ends, since nodes are known by address.
bool known_settled(type_expr* t);
void note_settled(type_expr* t);
// Whether some node is noted settled (then known_settled may say true): a walk asks once.
bool any_settled();
namespace detail {
// Whether the occur check notes settled nodes (tests turn it off to compare the two ways).
extern bool note_settled_nodes;
}  // namespace detail
// False when t is reachable from no settled node, as its own description shows: t (or the node
// its one link points to) is not a constructor, arrow or tuple, or one of its sub-types is not
// either, through one link at most. True says nothing.
bool may_be_settled(const type_expr* t);
// The kinds of node a settled node reaches: a constructor, an arrow or a tuple.
inline bool settled_kind(type_desc::kind_t k) {
  return k == type_desc::kind_t::Tconstr || k == type_desc::kind_t::Tarrow ||
         k == type_desc::kind_t::Ttuple;
}

// Only a link, a constructor, an arrow or a tuple may be reachable from a settled node.
inline void detail::settled_written(const type_expr* n) {
  if (n->desc->kind == type_desc::kind_t::Tlink || settled_kind(n->desc->kind))
    settled_written_slow(n);
}

// Whether t, met as a sub-type, may be on a settled node's way: a constructor, an arrow or a
// tuple, or one link to one (not a chain, which a walk would compress).
inline bool settled_edge(const type_expr* t) {
  if (t->desc->kind == type_desc::kind_t::Tlink) t = as<Tlink>(t->desc)->type;
  return settled_kind(t->desc->kind);
}

inline void Writable_node::set_stub_desc(t n, const type_desc* d) {
  auto* v = dyn_as<Tvar>(n->desc);
  TAVIK_ASSERT(v && !v->name);
  // desc_written answers at once what reaches nothing: only the rest calls it.
  if (!reaches_nothing(d)) detail::stub_desc_written(n, d);
  n->desc = d;
}

// ---- Nodes read from files ----

// The largest id of the nodes read from files since the last call (the smallest integer when
// none was read).
int64_t take_largest_id_read();
// Makes the ids of new nodes greater than `id`: read nodes keep the writer's ids, which the
// nodes made after must not take again.
void move_ids_above(int64_t id);

// Start-up: registers the id counter, the last-snapshot id and the log with the resettable store.
void init();
// Forgets where the run's units started (the registered cells are reset with the store).
void reset();

namespace detail {
// For tests: the entries in the installed log, and its oldest snapshot's last-snapshot id.
size_t log_size();
}  // namespace detail

}  // namespace tavik::Types
