// Identifiers: a name, with whatever makes the binding unique; and the identifier table
// `Ident::tbl`, the persistent name-keyed map the environment's name tables stand on.
//
// Identifiers are immutable arena nodes held by `const Ident::t*` (allocated in the types
// layer's current arena, typing/types/typing_arena.h); their names are interned, so a node is
// trivially destructible and copying a name copies a pointer.
#pragma once

#include <algorithm>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

#include "tavik/typing/types/typing_arena.h"
#include "tavik/utils/exn.h"
#include "tavik/utils/identifiable.h"
#include "tavik/utils/interned_string.h"
#include "tavik/utils/layout.h"
#include "tavik/utils/small_vector.h"

namespace tavik::Ident {

// Every kind has the name as its first field; the kinds' order is the stored tag.
#define TAVIK_IDENT_CONSTRUCTORS(X) X(Local) X(Scoped) X(Global) X(Predef)
struct t {
  enum class kind_t : uint8_t { TAVIK_IDENT_CONSTRUCTORS(TAVIK_ENUMERATOR) };
  kind_t kind;
  interned_string name;
};
// A binding that carries no scope.
struct Local : node<t, t::kind_t::Local> {
  int64_t stamp = 0;
  TAVIK_FIELDS(name, stamp)
};
// A binding that records the scope it was introduced at.
struct Scoped : node<t, t::kind_t::Scoped> {
  int64_t stamp = 0;
  int64_t scope = 0;
  TAVIK_FIELDS(name, stamp, scope)
};
// A compilation unit, by name alone.
struct Global : node<t, t::kind_t::Global> {
  TAVIK_FIELDS(name)
};
// A predefined type or exception.
struct Predef : node<t, t::kind_t::Predef> {
  int64_t stamp = 0;
  TAVIK_FIELDS(name, stamp)
};
TAVIK_FAMILY(t, TAVIK_IDENT_CONSTRUCTORS)

// The scope of local identifiers, and that of global and predefined ones.
inline constexpr int64_t highest_scope = 100000000;
inline constexpr int64_t lowest_scope = 0;

// ---- Creation ----

const t* create_scoped(int64_t scope, interned_string name);
const t* create_scoped(int64_t scope, std::string_view name);
const t* create_local(interned_string name);
const t* create_local(std::string_view name);
const t* create_predef(interned_string name);
const t* create_predef(std::string_view name);
// Carries no stamp: two calls with one name give identifiers that are `same`.
const t* create_persistent(interned_string name);
const t* create_persistent(std::string_view name);
// A new local identifier of the same name; an internal error for global and predefined ones.
const t* rename(const t* id);
// The first call records the local stamp counter; later calls set it back to that value.
void reinit();
// The stamp counter, for a unit started from another's continuation to give the outer unit's
// back when it ends.
int64_t stamp_counter();
void set_stamp_counter(int64_t stamp);

// Keys for structural keys of terms: applied to a local or scoped identifier, a new local
// identifier with an empty name and the stamps 1, 0, -1, ... in turn.
class key_generator {
 public:
  const t* operator()(const t* id);

 private:
  int64_t next_ = 1;
};
key_generator make_key_generator();

// ---- Accessors and tests ----

inline interned_string name(const t* id) { return id->name; }
// 0 for global and predefined identifiers.
int64_t stamp(const t* id);
int64_t scope(const t* id);
inline bool persistent(const t* id) { return id->kind == t::kind_t::Global; }
inline bool global(const t* id) {
  return id->kind == t::kind_t::Global || id->kind == t::kind_t::Predef;
}
inline bool is_predef(const t* id) { return id->kind == t::kind_t::Predef; }
std::string unique_name(const t* id);
std::string unique_toplevel_name(const t* id);

// Identity of bindings.
bool same(const t* a, const t* b);
// Equality by name (by stamp for predefined identifiers); false across kinds.
bool equal(const t* a, const t* b);
// Equality of the records: the same kind, name, stamp and scope (two nodes of one binding).
bool structurally_equal(const t* a, const t* b);
// A total order: predefined < global < scoped < local; stamps compare by their difference.
int64_t compare(const t* a, const t* b);
// The first character's code exclusive-or the stamp; 0 for an empty name.
int64_t hash(const t* id);

// ---- Printing ----

void print(Format::formatter& ppf, const t* id);
void print_with_scope(Format::formatter& ppf, const t* id);
// `unique_name`.
void output(out_channel& oc, const t* id);

// ---- Sets, maps and hash tables (keyed by binding identity, ordered by `compare`) ----

namespace detail {
struct ops {
  using t = const Ident::t*;
  static bool equal(const t& a, const t& b) { return same(a, b); }
  static int64_t hash(const t& a) { return Ident::hash(a); }
  static int compare(const t& a, const t& b) {
    int64_t c = Ident::compare(a, b);
    return (c > 0) - (c < 0);
  }
  static void output(out_channel& oc, const t& a) { Ident::output(oc, a); }
  static void print(Format::formatter& ppf, const t& a) { Ident::print(ppf, a); }
};
}  // namespace detail
using Set = Identifiable::Make_set<detail::ops>;
using Map = Identifiable::Make_map<detail::ops>;
using Tbl = Identifiable::Make_tbl<detail::ops>;

// ---- Identifier tables ----
//
// A height-balanced search tree by name (siblings' heights differ by at most 1), one node per
// name; a node's entry is the newest binding of the name, whose chain of previous entries holds
// the older ones. Nodes and entries live in the types layer's current arena and are shared
// between versions; nothing is counted or freed. The tree operations do not depend on the data
// type, so they are compiled once (ident.cpp); the templates below only add the data.

namespace tbl_detail {
struct entry {
  const t* ident;
  const entry* previous;  // null: none
};
template <class T>
struct typed_entry : entry {
  T data;
};
// The entries' name is kept in the node as its first 8 bytes, big-endian and zero-padded, and
// its length: a descent then compares inside the node, and reads the text (through the newest
// entry) only when two names longer than 8 bytes share their first 8. The node keeps its
// subtrees' heights rather than its own, so that rebalancing a path never reads the siblings
// off it.
struct node {
  const node* left;  // null: empty
  const entry* data;
  const node* right;
  uint64_t prefix;
  uint32_t size;
  uint8_t left_height, right_height;  // 0: empty
};
inline int height(const node* n) {
  return n ? std::max(n->left_height, n->right_height) + 1 : 0;
}
// The node's name.
inline interned_string name(const node* n) { return n->data->ident->name; }

// What a node keeps of a name (see `node`): the first 8 bytes, big-endian and zero-padded.
uint64_t name_prefix(std::string_view name);

// Binds `name` to make(previous entry of the name or null, ctx).
using make_entry = const entry* (*)(const entry* previous, void* ctx);
const node* add(interned_string name, make_entry make, void* ctx, const node* root);
// The same adds one after the other, in order: the very tree they give, allocating only the
// nodes of that last version (entries are made by `make` wherever it makes them).
struct run_add {
  interned_string name;
  make_entry make;
  void* ctx;
};
const node* add_all(const run_add* adds, size_t n, const node* root);
// The very same root when nothing is removed.
const node* remove(interned_string name, const node* root);
const node* find(std::string_view name, const node* root);
// The newest entry of `id`'s name that holds an identifier `same` as id, or null.
const entry* find_same(const t* id, const node* root);

// The nodes in the folds' order: a node, then its right subtree, then its left subtree.
class fold_cursor {
 public:
  explicit fold_cursor(const node* root) : current_(root) {}
  const node* next();

 private:
  const node* current_;
  std::vector<const node*> pending_;  // left subtrees still to visit
};
// The nodes in increasing order of names.
void in_order(const node* root, void (*f)(const node*, void*), void* ctx);
}  // namespace tbl_detail

// A table binding names to data of type T (trivially destructible, as all arena data).
template <class T>
class tbl {
  static_assert(std::is_trivially_destructible_v<T>, "arena data registers no destructors");

 public:
  constexpr tbl() = default;
  explicit tbl(const tbl_detail::node* root) : root_(root) {}
  bool is_empty() const { return root_ == nullptr; }
  // The tree, for tests and writers: null when empty.
  const tbl_detail::node* root() const { return root_; }
  // Whether two tables are the very same value.
  bool operator==(const tbl&) const = default;

 private:
  const tbl_detail::node* root_ = nullptr;
};

template <class T>
inline constexpr tbl<T> empty{};

namespace tbl_detail {
template <class T>
const T& data_of(const entry* e) {
  return static_cast<const typed_entry<T>*>(e)->data;
}
}  // namespace tbl_detail

// The new binding hides, but keeps, every older binding of the name.
template <class T>
tbl<T> add(const t* id, const T& data, const tbl<T>& table) {
  struct ctx_t {
    const t* id;
    const T* data;
  } ctx{id, &data};
  auto make = [](const tbl_detail::entry* previous, void* c) -> const tbl_detail::entry* {
    auto* x = static_cast<ctx_t*>(c);
    return Typing_arena::current().make<tbl_detail::typed_entry<T>>(
        tbl_detail::entry{x->id, previous}, *x->data);
  };
  return tbl<T>(tbl_detail::add(id->name, make, &ctx, table.root()));
}

// The bindings (identifier, data) added in order, as that many `add`s would, without making
// the versions between them.
template <class T>
tbl<T> add_all(const std::pair<const t*, const T*>* bindings, size_t n, const tbl<T>& table) {
  auto make = [](const tbl_detail::entry* previous, void* c) -> const tbl_detail::entry* {
    auto* b = static_cast<const std::pair<const t*, const T*>*>(c);
    return Typing_arena::current().make<tbl_detail::typed_entry<T>>(
        tbl_detail::entry{b->first, previous}, *b->second);
  };
  small_vector<tbl_detail::run_add, 8> adds;
  for (size_t i = 0; i < n; ++i)
    adds.push_back({bindings[i].first->name, make,
                    const_cast<void*>(static_cast<const void*>(bindings + i))});
  return tbl<T>(tbl_detail::add_all(adds.data(), n, table.root()));
}

// Drops the newest binding of id's name, whatever identifier it holds; the very same table when
// the name is absent.
template <class T>
tbl<T> remove(const t* id, const tbl<T>& table) {
  return tbl<T>(tbl_detail::remove(id->name, table.root()));
}

// The data bound to exactly this identifier, or null.
template <class T>
const T* find_same_opt(const t* id, const tbl<T>& table) {
  const tbl_detail::entry* e = tbl_detail::find_same(id, table.root());
  return e ? &tbl_detail::data_of<T>(e) : nullptr;
}
// The data bound to exactly this identifier; Not_found when there is none.
template <class T>
const T& find_same(const t* id, const tbl<T>& table) {
  if (const T* d = find_same_opt(id, table)) return *d;
  throw Not_found();
}

// The newest binding of the name, or null.
template <class T>
const tbl_detail::typed_entry<T>* find_name_opt(std::string_view name, const tbl<T>& table) {
  const tbl_detail::node* n = tbl_detail::find(name, table.root());
  return n ? static_cast<const tbl_detail::typed_entry<T>*>(n->data) : nullptr;
}
// The newest binding of the name; Not_found when there is none.
template <class T>
std::pair<const t*, T> find_name(std::string_view name, const tbl<T>& table) {
  if (auto* e = find_name_opt(name, table)) return {e->ident, e->data};
  throw Not_found();
}

// The bindings of one name: most names have one or two.
template <class T>
using bindings = small_vector<std::pair<const t*, T>, 2>;

// Every binding of the name, newest first.
template <class T>
bindings<T> find_all(std::string_view name, const tbl<T>& table) {
  bindings<T> out;
  if (const tbl_detail::node* n = tbl_detail::find(name, table.root()))
    for (const tbl_detail::entry* e = n->data; e; e = e->previous)
      out.emplace_back(e->ident, tbl_detail::data_of<T>(e));
  return out;
}

// f(identifier, data) on the newest binding of every name, in increasing order of names.
template <class T, class F>
void iter(F&& f, const tbl<T>& table) {
  tbl_detail::in_order(
      table.root(),
      [](const tbl_detail::node* n, void* c) {
        (*static_cast<std::remove_reference_t<F>*>(c))(n->data->ident,
                                                       tbl_detail::data_of<T>(n->data));
      },
      const_cast<void*>(static_cast<const void*>(std::addressof(f))));
}

// f(identifier, data, accumulator) over the newest binding of every name, in the folds' order
// (a node, its right subtree, its left subtree).
template <class T, class F, class A>
A fold_name(F&& f, const tbl<T>& table, A acc) {
  tbl_detail::fold_cursor c(table.root());
  while (const tbl_detail::node* n = c.next())
    acc = f(n->data->ident, tbl_detail::data_of<T>(n->data), std::move(acc));
  return acc;
}

// The same over every binding, each name's chain from its oldest entry to its newest.
template <class T, class F, class A>
A fold_all(F&& f, const tbl<T>& table, A acc) {
  tbl_detail::fold_cursor c(table.root());
  std::vector<const tbl_detail::entry*> chain;
  while (const tbl_detail::node* n = c.next()) {
    chain.clear();
    for (const tbl_detail::entry* e = n->data; e; e = e->previous) chain.push_back(e);
    for (size_t i = chain.size(); i-- > 0;)
      acc = f(chain[i]->ident, tbl_detail::data_of<T>(chain[i]), std::move(acc));
  }
  return acc;
}

// ---- State ----

// Start-up: registers the stamp counters with the resettable store.
void init();
// The re-initialisation level back to unset (it is not in the store), for tests.
void reset();

}  // namespace tavik::Ident
