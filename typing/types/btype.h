// The basic toolbox over the type graph: level constants, generic nodes, containers keyed by
// nodes, rows, the hash of variant tags and method names, abbreviation memos, argument labels,
// class types, marking, traversals (folds over one node, the iterator record over whole
// declarations) and copying.
//
// Marking flips a node's level to -1 - level (marked while negative) and the walk that marks
// must unmark before another marking walk starts. The iterator record is an open recursion of
// plain function pointers with a data pointer (the Ast_iterator idiom): copy `type_iterators`,
// replace a few operations; every operation reaches sub-parts through the record it was given.
// Only the types module writes node fields: this one goes through `Types::Writable_node` and the
// logged setters.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "tavik/typing/types/types.h"
#include "tavik/typing/types/types_decls.h"
#include "tavik/utils/exn.h"
#include "tavik/utils/function_ref.h"
#include "tavik/utils/misc_cleanup.h"
#include "tavik/utils/misc_text.h"
#include "tavik/utils/small_vector.h"

namespace tavik::Format {
class formatter;
}

namespace tavik::Btype {

using Types::type_expr;

// ---- Levels ----

inline constexpr int generic_level = 100000000;  // generalised nodes
inline constexpr int lowest_level = 0;
inline constexpr int pivot_level = -1;  // marking maps a level l to pivot_level - l
// A placeholder method name put into class signatures by the type algebra.
inline constexpr std::string_view dummy_method = "*dummy method*";

// ---- Nodes and predicates ----

// A node at the generic level, scope 0.
type_expr* newgenty(const Types::type_desc* desc);
type_expr* newgenvar(std::optional<interned_string> name = std::nullopt);
// An unnamed variable at the generic level, to be filled with Writable_node::set_stub_desc.
type_expr* newgenstub(int scope);
bool is_Tvar(type_expr* t);
bool is_Tunivar(type_expr* t);
bool is_Tconstr(type_expr* t);

// ---- Containers keyed by nodes ----
//
// Keys are representatives, ordered or hashed by id, compared by identity: never structurally,
// so cyclic graphs are fine.

struct node_order {
  int operator()(const type_expr* a, const type_expr* b) const {
    int64_t d = Types::Node_ops::compare(a, b);
    return (d > 0) - (d < 0);
  }
};
struct node_hash {
  int64_t operator()(const type_expr* t) const { return Types::Node_ops::hash(t); }
};
struct node_equal {
  bool operator()(const type_expr* a, const type_expr* b) const { return a == b; }
};

namespace Node_set {
using t = Set::t<type_expr*, node_order>;
inline t add(type_expr* x, const t& s) { return s.add(Types::repr(x)); }
inline bool mem(type_expr* x, const t& s) { return s.mem(Types::repr(x)); }
inline t singleton(type_expr* x) { return t::singleton(Types::repr(x)); }
}  // namespace Node_set
template <class P>
bool exists(P&& p, const Node_set::t& s) {
  return s.exists(p);
}
// In increasing id order.
inline std::vector<type_expr*> elements(const Node_set::t& s) { return s.elements(); }

namespace Node_map {
template <class V>
using t = Map::t<type_expr*, V, node_order>;
template <class V>
t<V> add(type_expr* k, const V& v, const t<V>& m) {
  return m.add(Types::repr(k), v);
}
// Not_found when absent.
template <class V>
const V& find(type_expr* k, const t<V>& m) {
  return m.find(Types::repr(k));
}
}  // namespace Node_map
template <class V>
Node_map::t<V> singleton(type_expr* k, V v) {
  return Node_map::t<V>::singleton(Types::repr(k), std::move(v));
}
// f(key, value, accumulator) in increasing id order.
template <class V, class A, class F>
A fold(F&& f, const Node_map::t<V>& m, A init) {
  return m.fold(f, std::move(init));
}

namespace Node_table {
template <class V>
using t = Hashtbl::t<type_expr*, V, node_hash, node_equal>;
template <class V>
void add(t<V>& tbl, type_expr* k, V v) {
  tbl.add(Types::repr(k), std::move(v));
}
// Not_found when absent.
template <class V>
const V& find(const t<V>& tbl, type_expr* k) {
  return tbl.find(Types::repr(k));
}
// f(key, value), in the order the bindings were added.
template <class V, class F>
void iter(F&& f, const t<V>& tbl) {
  tbl.iter(f);
}
}  // namespace Node_table

// Pairs of nodes, remembered in the order they were first added. Most checks add a few pairs
// and drop the table: up to `linear_pairs` are searched in a list inside the table, and only a
// table that grows past them gets a hash index (the size asked at creation).
namespace Node_pairs {
using pair = std::pair<type_expr*, type_expr*>;
struct pair_hash {
  int64_t operator()(const pair& p) const { return p.first->id + 93 * p.second->id; }
};
struct pair_equal {
  bool operator()(const pair& a, const pair& b) const {
    return a.first == b.first && a.second == b.second;
  }
};
struct unit {};
inline constexpr size_t linear_pairs = 8;
struct t {
  explicit t(size_t n) : index_size(n) {}
  small_vector<pair, linear_pairs> pairs;  // oldest first
  // Once there are more than linear_pairs: the same pairs, hashed.
  std::optional<Hashtbl::t<pair, unit, pair_hash, pair_equal>> index;
  size_t index_size;
};
// The pair of representatives (b's taken first), unless it is there already.
void add(t& tbl, type_expr* a, type_expr* b);
void clear(t& tbl);
// f(pair), oldest first.
template <class F>
void iter(F&& f, const t& tbl) {
  for (const pair& p : tbl.pairs) f(p);
}
}  // namespace Node_pairs
// An empty table of pairs whose hash index, if it needs one, starts with room for n.
inline Node_pairs::t create(size_t n) { return Node_pairs::t(n); }
bool mem(const Node_pairs::t& tbl, type_expr* a, type_expr* b);

// ---- Rows ----

using explanation = std::optional<const Types::fixed_explanation*>;
// The stronger explanation: Univar, Fixed_private, Reified, Rigid, then none; the first of two
// of a kind.
explanation merge_fixed_explanation(explanation e1, explanation e2);
// The last row's explanation, or one from its row variable.
explanation fixed_explanation(const Types::row_desc* row);
bool is_fixed(const Types::row_desc* row);
bool has_fixed_explanation(const Types::row_desc* row);
// Closed, and no field of the chain is still undecided.
bool static_row(const Types::row_desc* row);
// The node standing for an open type's row: an open variant's row variable, the end of an
// object's field chain (as reached), else the type itself.
type_expr* proxy(type_expr* ty);
type_expr* row_of_type(type_expr* ty);
bool has_constr_row(type_expr* ty);
// Longer than four characters and ending with "#row".
bool is_row_name(std::string_view name);
bool is_constr_row(bool allow_ident, type_expr* ty);
// When the manifest is a static variant, names its row after the declaration (logged).
void set_static_row_name(const Types::type_declaration* decl, const Path::t* path);

// ---- Hash of variant tags and method names ----

// Between -2^30 and 2^30 - 1; fixes the run-time representation of tags and method numbers.
int hash_variant(std::string_view label);

// ---- The change log, with the memos emptied on every effective backtrack ----

using snapshot = Types::snapshot;
inline snapshot snapshot_now() { return Types::snapshot_now(); }
void backtrack(const snapshot& s);

// ---- Abbreviation memos ----

// Records an expansion in the cell (unlogged) and remembers the cell for cleanup_abbrev; not in
// the cell of a kept unit's type other than the one being typed (Typing_arena::kept_elsewhere).
void memorize_abbrev(Types::abbrev_memo_cell* mem, Asttypes::private_flag priv, const Path::t* path,
                     type_expr* abbrev, type_expr* expansion);
// The expansion of the first entry for the path that the requested flag admits.
std::optional<type_expr*> find_expans(Asttypes::private_flag priv, const Path::t* path,
                                      const Types::abbrev_memo* memo);
// The first entry for the path, or the first public one; null when there is none.
const Types::Memo_entry* find_memo_entry(const Path::t* path, const Types::abbrev_memo* memo,
                                         bool public_only);
// False only for a public request against a private entry.
bool lte_public(Asttypes::private_flag requested, Asttypes::private_flag recorded);
// Empties every memo remembered since the last clean-up.
void cleanup_abbrev();
// Removes the first entry for the path; at a link, only the linked cell changes.
void forget_abbrev(Types::abbrev_memo_cell* mem, const Path::t* path);

// ---- Labels ----

bool is_optional(const Asttypes::arg_label* l);
// "" for no label.
std::string_view label_name(const Asttypes::arg_label* l);
// "~name" or "?name"; "" for no label.
std::string prefixed_label_name(const Asttypes::arg_label* l);

template <class T>
using labelled = std::pair<const Asttypes::arg_label*, T>;
template <class T>
struct extracted_label {
  const Asttypes::arg_label* label;
  T value;
  bool skipped;                     // some pairs came before it
  std::vector<labelled<T>> others;  // in their order
};
// The first pair whose label's name is `name` ("" selects the first unlabelled pair).
template <class T>
std::optional<extracted_label<T>> extract_label(std::string_view name,
                                                const std::vector<labelled<T>>& l) {
  for (size_t i = 0; i < l.size(); ++i) {
    if (label_name(l[i].first) != name) continue;
    extracted_label<T> out{l[i].first, l[i].second, i > 0, {}};
    for (size_t j = 0; j < l.size(); ++j)
      if (j != i) out.others.push_back(l[j]);
    return out;
  }
  return std::nullopt;
}

// ---- Class types and signatures ----

const Types::class_signature* signature_of_class_type(const Types::class_type* cty);
const Types::class_type* class_body(const Types::class_type* cty);
const Types::class_type* scrape_class_type(const Types::class_type* cty);
int class_type_arity(const Types::class_type* cty);
// The same arrows around Cty_constr (path, args, the innermost class type).
const Types::class_type* abbreviate_class_type(const Path::t* path, arena_list<type_expr*> args,
                                               const Types::class_type* cty);
type_expr* self_type(const Types::class_type* cty);
type_expr* self_type_row(const Types::class_type* cty);
// These five in decreasing name order.
std::vector<interned_string> methods(const Types::class_signature* sign);
std::vector<interned_string> instance_vars(const Types::class_signature* sign);
std::vector<interned_string> virtual_methods(const Types::class_signature* sign);
std::vector<interned_string> virtual_instance_vars(const Types::class_signature* sign);
std::vector<interned_string> public_methods(const Types::class_signature* sign);
Misc::Stdlib::String::Set concrete_methods(const Types::class_signature* sign);
Misc::Stdlib::String::Set concrete_instance_vars(const Types::class_signature* sign);
// An assertion failure when missing.
type_expr* method_type(std::string_view name, const Types::class_signature* sign);
type_expr* instance_variable_type(std::string_view name, const Types::class_signature* sign);

// The path of a constructor's result type (a constructor application).
const Path::t* cstr_type_path(const Types::constructor_description* cstr);

// ---- Marking ----

bool not_marked_node(type_expr* ty);
void flip_mark_node(type_expr* ty);
void logged_mark_node(type_expr* ty);
bool try_mark_node(type_expr* ty);
bool try_logged_mark_node(type_expr* ty);
// Marks every node reachable, each once.
void mark_type(type_expr* ty);
// The sub-types, not the node itself.
void mark_type_params(type_expr* ty);
void unmark_type(type_expr* ty);

// Runs `unmark` when it goes, so that a walk that marks nodes leaves none marked on any way out,
// the error it found or the stack running short included: the nodes may belong to a loaded
// interface that later units read. While a failure unwinds, an unmarking that raises in turn
// (an unmarking iterator short of stack) stops there and the walk's own exception goes on.
template <class F>
struct unmarking {
  F unmark;
  int unwinding = std::uncaught_exceptions();
  ~unmarking() noexcept(false) { Misc::run_on_exit(unwinding, unmark); }
};
template <class F>
unmarking(F) -> unmarking<F>;

// The type printer's raw printer of nodes, filled at its start-up; an assertion failure before.
extern void (*raw_type_printer_ref)(Format::formatter& ppf, type_expr* ty);

// ---- Traversals of one node ----

// The immediate sub-types, in the order copies are made: Tarrow argument then result; Tobject
// the field chain, then the arguments of its name; Tfield the type, then the rest; Tvariant the
// row's types, then the last row's more; Tpoly the body, then the variables. Tlink and Tsubst
// are assertion failures.
void iter_type_expr(function_ref<void(type_expr*)> f, type_expr* ty);
// iter_type_expr but for the rest of a Tfield, which it returns instead (nullptr for the other
// nodes): a recursive walk continues along the chain of an object's fields in a loop, since
// the parser keeps the methods of an object type flat and nothing bounds their number.
type_expr* iter_type_expr_but_rest(function_ref<void(type_expr*)> f, type_expr* ty);
template <class A, class F>
A fold_type_expr(F&& f, A init, type_expr* ty) {
  iter_type_expr([&](type_expr* t) { init = f(std::move(init), t); }, ty);
  return init;
}
// The present and undecided fields' types, then the name's arguments (not the row variable).
void iter_row(function_ref<void(type_expr*)> f, const Types::row_desc* row);
template <class A, class F>
A fold_row(F&& f, A init, const Types::row_desc* row) {
  iter_row([&](type_expr* t) { init = f(std::move(init), t); }, row);
  return init;
}
// The abbreviated type, then the expansion, of every entry.
void iter_abbrev(function_ref<void(type_expr*)> f, const Types::abbrev_memo* memo);
void iter_type_expr_cstr_args(function_ref<void(type_expr*)> f,
                              const Types::constructor_arguments* args);
const Types::constructor_arguments* map_type_expr_cstr_args(
    function_ref<type_expr*(type_expr*)> f, const Types::constructor_arguments* args);
void iter_type_expr_kind(function_ref<void(type_expr*)> f, const Types::type_kind* kind);

// ---- The iterator record ----

struct iterators;
template <class T>
using it_op = void (*)(const iterators& it, T value);

// Sixteen operations in this order, and the walk's own data. The path operation takes the
// record too, so that a replacement can reach the data.
struct iterators {
  it_op<Types::signature> it_signature;
  it_op<const Types::signature_item*> it_signature_item;
  it_op<const Types::value_description*> it_value_description;
  it_op<const Types::type_declaration*> it_type_declaration;
  it_op<const Types::extension_constructor*> it_extension_constructor;
  it_op<const Types::module_declaration*> it_module_declaration;
  it_op<const Types::modtype_declaration*> it_modtype_declaration;
  it_op<const Types::class_declaration*> it_class_declaration;
  it_op<const Types::class_type_declaration*> it_class_type_declaration;
  it_op<const Types::functor_parameter*> it_functor_param;
  it_op<const Types::module_type*> it_module_type;
  it_op<const Types::class_type*> it_class_type;
  it_op<const Types::type_kind*> it_type_kind;
  it_op<type_expr*> it_do_type_expr;  // visits the node's parts
  it_op<type_expr*> it_type_expr;     // where every type met enters
  it_op<const Path::t*> it_path;
  void* data;
};

// The default operations.
void it_signature(const iterators& it, Types::signature sg);
void it_signature_item(const iterators& it, const Types::signature_item* item);
void it_value_description(const iterators& it, const Types::value_description* vd);
void it_type_declaration(const iterators& it, const Types::type_declaration* td);
void it_extension_constructor(const iterators& it, const Types::extension_constructor* ext);
void it_module_declaration(const iterators& it, const Types::module_declaration* md);
void it_modtype_declaration(const iterators& it, const Types::modtype_declaration* mtd);
void it_class_declaration(const iterators& it, const Types::class_declaration* cd);
void it_class_type_declaration(const iterators& it, const Types::class_type_declaration* ctd);
void it_functor_param(const iterators& it, const Types::functor_parameter* p);
void it_module_type(const iterators& it, const Types::module_type* mty);
void it_class_type(const iterators& it, const Types::class_type* cty);
void it_type_kind(const iterators& it, const Types::type_kind* kind);
void it_do_type_expr(const iterators& it, type_expr* ty);
void it_path(const iterators& it, const Path::t* p);
// The marking form of it_type_expr: marks the node and, when it was not marked, visits its parts.
void it_type_expr(const iterators& it, type_expr* ty);

// The defaults (it_type_expr is it_do_type_expr; it_path does nothing), the marking record and
// the unmarking record (it_type_expr unmarks the node and all it reaches).
extern const iterators type_iterators;
extern const iterators mark_iterators;
extern const iterators unmark_iterators;

void unmark_type_decl(const Types::type_declaration* decl);
void unmark_class_type(const Types::class_type* cty);
void unmark_extension_constructor(const Types::extension_constructor* ext);
void unmark_class_signature(const Types::class_signature* sign);

// ---- Copying ----

// A new description whose sub-types are f of the old ones, f called in the order of the
// description's sub-types but for Tarrow (result first), Tobject (the name's arguments first),
// Tfield (the rest first) and Tpoly (the variables first). Not for Tsubst or Tvariant.
const Types::type_desc* copy_type_desc(function_ref<type_expr*(type_expr*)> f,
                                       const Types::type_desc* desc, bool keep_names = false);
const Types::commutable* copy_commu(const Types::commutable* c);
// The description of a field's copy: f of its type, and the copy of its rest.
const Types::type_desc* copy_field_desc(function_ref<type_expr*(type_expr*)> f,
                                        const Types::Tfield* field, type_expr* rest);

// The copiers copy a field's rest before its type, and the methods of an object type are a
// flat list nothing bounds: a copy goes along the chain of fields in a loop instead. A
// copier's `start(ty)` does its work on a node up to the copies of the node's sub-types: for
// a field whose copy it leaves to the loop, it makes the copy's stub and returns it with the
// field; for any other node it returns the finished copy (field nullptr).
struct field_copy_start {
  type_expr* copy;
  const Types::Tfield* field;
};
// The copy of a field whose stub `start` made: the fields along the rest are started one after
// the other, then each is finished, innermost first, by `finish(stub, field, copy of the rest)`,
// as the recursion along the rest would.
type_expr* copy_field_chain(
    field_copy_start first, function_ref<field_copy_start(type_expr*)> start,
    function_ref<void(type_expr*, const Types::Tfield*, type_expr*)> finish);
// A copy of the whole chain as one row whose more is `more`; either-fields share the source's
// extension cells when `keep`, and take `fixed` as their matched flag when the row is fixed.
const Types::row_desc* copy_row(function_ref<type_expr*(type_expr*)> f, bool fixed,
                                const Types::row_desc* row, bool keep, type_expr* more);

namespace For_copy {
// The redirections of one copy: those made since `mark` on a stack shared by nested scopes.
// The Tsubst descriptions live in that stack, not in the arena: they are dropped, and their
// room reused, when the scope ends.
struct copy_scope {
  copy_scope();
  copy_scope(const copy_scope&) = delete;
  copy_scope& operator=(const copy_scope&) = delete;
  size_t mark;
  copy_scope* outer;  // only the innermost live scope redirects
};
// Puts the saved descriptions back, newest first.
void restore(copy_scope& scope);

namespace detail {
// The redirections of the live copy scopes, oldest first, in chunks that never move: a Tsubst
// description stays where it is while nodes point at it. Inline: every node copied pushes one.
// The chunks are pages of their own (Pages::map), not the C heap's: what the copy of a very
// large signature took goes back to the system when they are released.
struct redirection {
  type_expr* node;
  const Types::type_desc* old;
  Types::Tsubst subst;
};
inline constexpr size_t redirection_chunk = 16384;
struct redirection_stack {
  std::vector<redirection*> chunks;
  size_t top = 0;
  size_t capacity = 0;  // chunks.size() * redirection_chunk
  redirection_stack() = default;
  redirection_stack(const redirection_stack&) = delete;
  redirection_stack& operator=(const redirection_stack&) = delete;
  ~redirection_stack() { release_above(0); }
  redirection& push() {
    if (top == capacity) [[unlikely]]
      grow();
    size_t i = top++;
    return *::new (static_cast<void*>(&chunks[i / redirection_chunk][i % redirection_chunk]))
        redirection();
  }
  redirection& at(size_t i) { return chunks[i / redirection_chunk][i % redirection_chunk]; }
  void grow();
  // Gives back the chunks past the first `keep` while no scope is live.
  void release_above(size_t keep);
};
extern redirection_stack redirections;
extern copy_scope* innermost_scope;
}  // namespace detail
}  // namespace For_copy

// Points the representative of ty at Tsubst{copy, other} until the scope ends (unlogged).
inline void redirect_to_copy(For_copy::copy_scope& scope, type_expr* ty, type_expr* copy,
                             std::optional<type_expr*> other = std::nullopt) {
  TAVIK_ASSERT(For_copy::detail::innermost_scope == &scope);
  type_expr* t = Types::repr(ty);
  For_copy::detail::redirection& r = For_copy::detail::redirections.push();
  r.node = t;
  r.old = t->desc;
  r.subst.type = copy;
  r.subst.other = other;
  Types::Writable_node::set_desc(t, &r.subst);
}
// f(scope) in a new scope; its redirections are undone when f returns or raises.
template <class F>
decltype(auto) with_scope(F&& f) {
  struct guard {
    For_copy::copy_scope scope;
    ~guard() { For_copy::restore(scope); }
  } g;
  return f(g.scope);
}

// The description of every unnamed stub: a stub's description is replaced, never changed, so
// all stubs may share one.
inline constexpr Types::Tvar unnamed_stub_var{};

// Start-up: registers the memo list with the resettable store.
void init();
// Drops the indexes of long memos (the memos themselves are registered cells).
void reset();
// Between units: cleanup_abbrev, and the memory of the copies' redirections beyond what a small
// unit needs (saving a large unit's signature redirects every node of it at once).
void between_units();

}  // namespace tavik::Btype
