/*
 * Provides the low-level toolkit over type nodes: building and classifying them, reading rows,
 * caching abbreviation expansions, marking, walking and copying. Walks rest on iter_type_expr,
 * which visits the direct children of one node; the marking functions and the iterator records add
 * the recursion and the stop on shared or cyclic nodes. Expansions go into memo cells through
 * memorize_abbrev and come back through find_expans, with hash indexes built beside long memos,
 * and cleanup_abbrev empties cells and indexes together. Copying takes a callback for the
 * children, while copy scopes keep a stack of redirected nodes that restore undoes. init has to
 * run before the memo list is used, and between_units drops what one unit leaves behind.
 */
#include "tavik/typing/types/btype.h"

#include <memory>
#include <unordered_map>
#include <vector>

#include "tavik/parsing/asttypes.h"
#include "tavik/typing/types/ident.h"
#include "tavik/typing/types/path.h"
#include "tavik/typing/types/typing_arena.h"
#include "tavik/utils/exn.h"
#include "tavik/utils/local_store.h"
#include "tavik/utils/pages.h"
#include "tavik/utils/stack_check.h"

namespace tavik::Btype {

using namespace Types;

namespace {

using Typing_arena::arena;

// Every memo cell written since the last clean-up, newest last.
Local_store::cell<std::vector<abbrev_memo_cell*>> memo;

// Fails if a raw print is asked for before raw_type_printer_ref has been pointed at a real
// printer.
void raw_printer_placeholder(Format::formatter&, type_expr*) { TAVIK_ASSERT(false); }

}  // namespace

void (*raw_type_printer_ref)(Format::formatter& ppf, type_expr* ty) = raw_printer_placeholder;

// ---- Nodes and predicates ----

type_expr* newgenty(const type_desc* desc) { return newty3(generic_level, 0, desc); }
type_expr* newgenvar(std::optional<interned_string> name) {
  return newgenty(make_desc(Tvar{.name = name}));
}
// All stubs share the one static descriptor unnamed_stub_var, so only the node itself is allocated
// here.
type_expr* newgenstub(int scope) { return newty3(generic_level, scope, &unnamed_stub_var); }
bool is_Tvar(type_expr* t) { return get_desc(t)->kind == Tvar::kind_v; }
bool is_Tunivar(type_expr* t) { return get_desc(t)->kind == Tunivar::kind_v; }
bool is_Tconstr(type_expr* t) { return get_desc(t)->kind == Tconstr::kind_v; }

// ---- Pairs ----

namespace {
// Once an index exists it alone is consulted, so it has to hold exactly the pairs of the vector.
// Without one, the scan is bounded by linear_pairs.
bool has_pair(const Node_pairs::t& tbl, const Node_pairs::pair& p) {
  if (tbl.index) return tbl.index->find_opt(p) != nullptr;
  for (const Node_pairs::pair& q : tbl.pairs)
    if (q == p) return true;
  return false;
}
}  // namespace

// Both sides are reduced with repr first, so two nodes linked to one representative count as the
// same. A pair already present is dropped.
void Node_pairs::add(t& tbl, type_expr* a, type_expr* b) {
  type_expr* rb = repr(b);
  pair p{repr(a), rb};
  if (has_pair(tbl, p)) return;
  tbl.pairs.push_back(p);
  if (tbl.index) {
    tbl.index->add(p, unit{});
  } else if (tbl.pairs.size() > linear_pairs) {
    // The pair that crosses the limit is already in the vector, so the loop below puts it into the
    // index along with the older ones.
    tbl.index.emplace(tbl.index_size);
    for (const pair& q : tbl.pairs) tbl.index->add(q, unit{});
  }
}

// The index is emptied but kept, so after a clear even the first new pair goes straight into it
// and look-ups stay hashed.
void Node_pairs::clear(t& tbl) {
  tbl.pairs.clear();
  if (tbl.index) tbl.index->clear();
}

bool mem(const Node_pairs::t& tbl, type_expr* a, type_expr* b) {
  type_expr* rb = repr(b);
  return has_pair(tbl, {repr(a), rb});
}

// ---- Rows ----

namespace {
// Ranks explanations, with the lowest number winning; a missing explanation ranks 4 and so loses
// to every real one.
int strength(const explanation& e) {
  if (!e) return 4;
  switch ((*e)->kind) {
    case Univar::kind_v: return 0;
    case Fixed_private::kind_v: return 1;
    case Reified::kind_v: return 2;
    case Rigid::kind_v: return 3;
  }
  Layout::bad_kind();
}
}  // namespace

// The comparison is strict, so a tie keeps e1. Merging Rigid (3) with Univar (0) gives the Univar
// in either order, and merging nothing (4) with Rigid gives the Rigid.
explanation merge_fixed_explanation(explanation e1, explanation e2) {
  return strength(e2) < strength(e1) ? e2 : e1;
}

// An explanation recorded in the row wins; otherwise one is derived from the kind of the row's
// tail. A variable or Tnil tail means the row is not fixed, a Tunivar or Tconstr tail makes a new
// explanation, and other kinds cannot end a row.
explanation fixed_explanation(const row_desc* row) {
  if (explanation e = row_fixed(row)) return e;
  type_expr* more = row_more(row);
  const type_desc* d = get_desc(more);
  switch (d->kind) {
    case Tvar::kind_v:
    case Tnil::kind_v: return std::nullopt;
    case Tunivar::kind_v: return arena().make(Univar{.type = more});
    case Tconstr::kind_v: return arena().make(Reified{.path = as<Tconstr>(d)->path});
    case Tarrow::kind_v:
    case Ttuple::kind_v:
    case Tobject::kind_v:
    case Tfield::kind_v:
    case Tlink::kind_v:
    case Tsubst::kind_v:
    case Tvariant::kind_v:
    case Tpoly::kind_v:
    case Tpackage::kind_v: break;
  }
  TAVIK_ASSERT(false);
  return std::nullopt;
}

// Looks at the recorded explanation only. A row with nothing recorded but a Tunivar tail is not
// fixed here, yet has_fixed_explanation answers true for it.
bool is_fixed(const row_desc* row) { return row_fixed(row).has_value(); }
bool has_fixed_explanation(const row_desc* row) { return fixed_explanation(row).has_value(); }

// A row is static when it is closed and no field is still a Row_either, that is, undecided between
// present and absent. A closed row without fields passes.
bool static_row(const row_desc* row) {
  if (!row_closed(row)) return false;
  for (auto& [label, f] : row_fields(row))
    if (std::holds_alternative<Row_either>(row_field_repr(f))) return false;
  return true;
}

// Finds the node that stands for the identity of a type: the tail of an open variant row or of an
// object's field chain, and the type itself in all other cases. A static variant has no row
// variable that matters, so it also stands for itself.
type_expr* proxy(type_expr* ty) {
  const type_desc* d = get_desc(ty);
  if (auto* v = dyn_as<Tvariant>(d)) return static_row(v->row) ? ty : row_more(v->row);
  if (auto* o = dyn_as<Tobject>(d)) {
    for (type_expr* t = o->fields;;) {
      const type_desc* fd = get_desc(t);
      switch (fd->kind) {
        case Tfield::kind_v: t = as<Tfield>(fd)->rest; break;
        case Tvar::kind_v:
        case Tunivar::kind_v:
        case Tconstr::kind_v:
        case Tnil::kind_v: return t;
        case Tarrow::kind_v:
        case Ttuple::kind_v:
        case Tobject::kind_v:
        case Tlink::kind_v:
        case Tsubst::kind_v:
        case Tvariant::kind_v:
        case Tpoly::kind_v:
        case Tpackage::kind_v: TAVIK_ASSERT(false);
      }
    }
  }
  return ty;
}

// Differs from proxy in that a static variant yields its row tail too, and the end of an object's
// field chain is returned whatever its kind.
type_expr* row_of_type(type_expr* ty) {
  const type_desc* d = get_desc(ty);
  if (auto* o = dyn_as<Tobject>(d)) {
    type_expr* t = o->fields;
    while (auto* f = dyn_as<Tfield>(get_desc(t))) t = f->rest;
    return t;
  }
  if (auto* v = dyn_as<Tvariant>(d)) return row_more(v->row);
  return ty;
}

// row_of_type returns the type itself when it has no row, so a plain Tconstr must be ruled out
// first or it would count as its own row.
bool has_constr_row(type_expr* ty) { return !is_Tconstr(ty) && is_Tconstr(row_of_type(ty)); }

// The size test rejects the bare suffix: "t#row" is a row name, "#row" alone is not.
bool is_row_name(std::string_view name) { return name.size() > 4 && name.ends_with("#row"); }

// A dotted path is judged by its last component whatever allow_ident says; that flag matters only
// for a plain identifier. A functor application never names a row.
bool is_constr_row(bool allow_ident, type_expr* ty) {
  auto* c = dyn_as<Tconstr>(get_desc(ty));
  if (!c) return false;
  switch (c->path->kind) {
    case Path::Path_ident::kind_v:
      return allow_ident && is_row_name(Ident::name(as<Path::Path_ident>(c->path)->ident));
    case Path::Path_dot::kind_v: return is_row_name(as<Path::Path_dot>(c->path)->name);
    case Path::Path_apply::kind_v: return false;
  }
  Layout::bad_kind();
}

// Does nothing unless the declaration has a manifest that is a static variant. The manifest node
// is then given a new descriptor whose row carries the declared path and parameters as its name,
// so the change is seen wherever that node is shared.
void set_static_row_name(const type_declaration* decl, const Path::t* path) {
  if (!decl->type_manifest) return;
  type_expr* ty = *decl->type_manifest;
  auto* v = dyn_as<Tvariant>(get_desc(ty));
  if (!v || !static_row(v->row)) return;
  const abbrev_name* name = arena().make(abbrev_name{.path = path, .args = decl->type_params});
  set_type_desc(ty, make_desc(Tvariant{.row = set_row_name(v->row, name)}));
}

// ---- Hash ----

int hash_variant(std::string_view label) {
  // Unsigned arithmetic wraps modulo 2^32, which leaves the low 31 bits exact. Results above
  // 0x3FFFFFFF are then shifted down by 2^31, giving the range -2^30 to 2^30 - 1. For example "ab"
  // gives 223 * 97 + 98 = 21729, and an empty label gives 0.
  uint32_t h = 0;
  for (unsigned char c : label) h = 223 * h + c;
  h &= 0x7FFFFFFF;
  return h > 0x3FFFFFFF ? static_cast<int>(static_cast<int64_t>(h) - (int64_t{1} << 31))
                        : static_cast<int>(h);
}

// ---- The change log ----

void backtrack(const snapshot& s) { Types::backtrack(cleanup_abbrev, s); }

// ---- Abbreviation memos ----

namespace {
// Grows at every write into a memo, which is not logged: an attempt that wrote any has its
// memos emptied before its memory goes.
uint64_t memo_writes = 0;
}  // namespace

// The new entry goes in front with the old contents as its rest, so it hides older entries for the
// same path without changing them.
void memorize_abbrev(abbrev_memo_cell* mem, Asttypes::private_flag priv, const Path::t* path,
                     type_expr* abbrev, type_expr* expansion) {
  // A kept unit's type expanded after the unit (a look-up between later units): the expansion is
  // made in memory that goes sooner than the memo, which then stays as it is.
  if (Typing_arena::kept_elsewhere(mem)) return;
  ++memo_writes;
  mem->contents = arena().make(Memo_entry{
      .priv = priv, .path = path, .abbrev = abbrev, .expansion = expansion, .rest = mem->contents});
  // A cell is pushed once per write and may appear several times; clean-up then just empties it
  // again.
  memo->push_back(mem);
}

// A private request accepts any recorded entry, while a public request accepts only one recorded
// as public.
bool lte_public(Asttypes::private_flag requested, Asttypes::private_flag recorded) {
  return requested == Asttypes::private_flag::Private || recorded == Asttypes::private_flag::Public;
}

namespace {
// Every simple abbreviation expanded in one environment shares one memo, which grows by an entry
// per expansion until the next clean-up, and each expansion looks its path up there first: a
// chain of n abbreviations expanded whole cost n^2 comparisons of paths. A memo whose entries
// run long before a link or its end gets an index of those entries, keyed by the memo's first
// entry. Entries never change, so an index stays true for as long as its entries live; when
// entries are added in front, the index moves to the new first entry.
struct path_hash {
  // The map needs paths that path_same calls equal to hash alike, so a change to one of the two
  // functors must be matched in the other.
  static size_t of(const Path::t* p) {
    switch (p->kind) {
      case Path::Path_ident::kind_v:
        return static_cast<size_t>(Ident::hash(as<Path::Path_ident>(p)->ident));
      case Path::Path_dot::kind_v: {
        auto* d = as<Path::Path_dot>(p);
        // Hashes the identity of the interned name rather than its text, so the cost does not
        // depend on the length of the name.
        return of(d->prefix) * 31 + std::hash<const void*>()(d->name.identity());
      }
      case Path::Path_apply::kind_v: {
        auto* a = as<Path::Path_apply>(p);
        // The functor and the argument get different multipliers, so F(A) and A(F) do not collide
        // merely by having the same parts.
        return of(a->functor) * 961 + of(a->argument) * 7 + 1;
      }
    }
    Layout::bad_kind();
  }
  size_t operator()(const Path::t* p) const { return of(p); }
};
struct path_same {
  bool operator()(const Path::t* a, const Path::t* b) const { return Path::same(a, b); }
};

// Answers for a run of entries what a walk from its front would find: the newest entry for a path,
// and the newest public one. If the newest entry for a path is private and the next is public,
// `any` is the first and `pub` the second.
struct memo_index {
  struct firsts {
    const Memo_entry* any = nullptr;
    const Memo_entry* pub = nullptr;
  };
  std::unordered_map<const Path::t*, firsts, path_hash, path_same> by_path;
  const abbrev_memo* tail = nullptr;  // the link or the end after the indexed entries
  // Adds entries older than those indexed.
  void add_older(const Memo_entry* e) {
    // Entries arrive from newest to oldest here, so a slot that is already filled holds a newer
    // entry and must not be overwritten.
    firsts& f = by_path[e->path];
    if (!f.any) f.any = e;
    if (!f.pub && e->priv == Asttypes::private_flag::Public) f.pub = e;
  }
  // Gives null for an unknown path, and also when public_only is set and the path has private
  // entries only.
  const Memo_entry* first(const Path::t* path, bool public_only) const {
    auto it = by_path.find(path);
    if (it == by_path.end()) return nullptr;
    return public_only ? it->second.pub : it->second.any;
  }
  // Adds an entry newer than those indexed.
  void add_newer(const Memo_entry* e) {
    // The reverse of add_older: the added entry hides the earlier ones, so it overwrites. A
    // private entry leaves `pub` alone, since a public search must still pass over it.
    firsts& f = by_path[e->path];
    f.any = e;
    if (e->priv == Asttypes::private_flag::Public) f.pub = e;
  }
};

// Shorter runs are searched entry by entry.
constexpr size_t kIndexedRun = 16;
// Keyed by the address of an entry and owning the indexes. It must be cleared before those
// entries' memory is given back, or a new entry at the same address could pick up a stale index.
std::unordered_map<const abbrev_memo*, std::unique_ptr<memo_index>> memo_indexes;

// The index of the entries starting at m if it has one, or if the entry after m has one (which
// then moves to m).
memo_index* indexed_at(const Memo_entry* m) {
  // Only m and the entry just after it are tried, which covers the common case of one write since
  // the last search at the cost of two hash look-ups. An index farther down the run is found by
  // index_of.
  if (auto it = memo_indexes.find(m); it != memo_indexes.end()) return it->second.get();
  if (m->rest->kind != Memo_entry::kind_v) return nullptr;
  auto it = memo_indexes.find(m->rest);
  if (it == memo_indexes.end()) return nullptr;
  std::unique_ptr<memo_index> ix = std::move(it->second);
  memo_indexes.erase(it);
  ix->add_newer(m);
  // Moving the unique_ptr into the map does not move the index itself, so this pointer holds until
  // the index is erased or the map cleared.
  memo_index* raw = ix.get();
  memo_indexes.emplace(m, std::move(ix));
  return raw;
}

// The index of the run of entries starting at m, made or moved here when the run is long.
memo_index* index_of(const Memo_entry* m) {
  // Collects entries from m until the run ends or an already indexed entry turns up. In the second
  // case that index is extended and moved to m, so the entries it covers are not hashed again.
  if (auto it = memo_indexes.find(m); it != memo_indexes.end()) return it->second.get();
  std::vector<const Memo_entry*> run;
  const abbrev_memo* at = m;
  std::unique_ptr<memo_index> older;
  for (;;) {
    if (at->kind != Memo_entry::kind_v) break;
    if (auto it = memo_indexes.find(at); it != memo_indexes.end() && !run.empty()) {
      older = std::move(it->second);
      memo_indexes.erase(it);
      break;
    }
    run.push_back(as<Memo_entry>(at));
    at = as<Memo_entry>(at)->rest;
  }
  std::unique_ptr<memo_index> ix;
  if (older) {
    ix = std::move(older);
    // The run was collected newest first, so it is added backwards; add_newer overwrites, and the
    // newest entry has to come last. The tail stays as it was, because entries were only added in
    // front.
    for (size_t i = run.size(); i-- > 0;) ix->add_newer(run[i]);
  } else {
    if (run.size() < kIndexedRun) return nullptr;
    ix = std::make_unique<memo_index>();
    // `at` stopped at the first node that is not an entry, and that is where a search goes on
    // after a miss.
    ix->tail = at;
    for (const Memo_entry* e : run) ix->add_older(e);
  }
  memo_index* raw = ix.get();
  memo_indexes.emplace(m, std::move(ix));
  return raw;
}
}  // namespace

// Searches the memo from its newest entry on and through links, returning null only at Memo_empty.
// With 40 entries and a match in the 30th, sixteen are compared, then the whole run is indexed and
// the match comes from the hash table; with exactly 16 entries no index is made.
const Memo_entry* find_memo_entry(const Path::t* path, const abbrev_memo* m, bool public_only) {
  for (;;) {
    switch (m->kind) {
      case Memo_empty::kind_v: return nullptr;
      case Memo_entry::kind_v: {
        auto* e = as<Memo_entry>(m);
        // A memo indexed before, perhaps one entry ago, is searched through its index at once.
        if (memo_index* ix = memo_indexes.empty() ? nullptr : indexed_at(e)) {
          // m moves past the indexed run before the look-up, so on a miss the loop carries on at
          // the link or the end.
          m = ix->tail;
          if (const Memo_entry* f = ix->first(path, public_only)) return f;
          break;
        }
        // Short memos, the usual case, need no index.
        size_t seen = 0;
        const abbrev_memo* at = m;
        for (; at->kind == Memo_entry::kind_v && seen < kIndexedRun; ++seen) {
          auto* x = as<Memo_entry>(at);
          // When public_only is set, a private entry for the path is passed over instead of ending
          // the search, so an older public entry can still answer.
          if (Path::same(path, x->path) &&
              (!public_only || x->priv == Asttypes::private_flag::Public))
            return x;
          at = x->rest;
        }
        // The whole run was shorter than or equal to the limit and had no match, so the search
        // goes on at its link or end.
        if (at->kind != Memo_entry::kind_v) {
          m = at;
          break;
        }
        memo_index* ix = index_of(e);
        if (!ix) {
          m = at;
          break;
        }
        m = ix->tail;
        if (const Memo_entry* f = ix->first(path, public_only)) return f;
        break;
      }
      case Memo_link::kind_v: m = as<Memo_link>(m)->cell->contents; break;
    }
  }
}

// A request for Public sees public entries only; a request for Private takes the newest entry
// whatever its flag.
std::optional<type_expr*> find_expans(Asttypes::private_flag priv, const Path::t* path,
                                      const abbrev_memo* m) {
  if (const Memo_entry* e = find_memo_entry(path, m, priv == Asttypes::private_flag::Public))
    return e->expansion;
  return std::nullopt;
}

// Empties all cells written since the last clean-up. The indexes go too, because their keys are
// entries that the cells no longer reach.
void cleanup_abbrev() {
  std::vector<abbrev_memo_cell*>& cells = *memo;
  for (size_t i = cells.size(); i-- > 0;) cells[i]->contents = constant_node<Memo_empty>();
  cells.clear();
  memo_indexes.clear();
}

namespace {
// The memo without its first entry for the path, or nothing once a link was met (the linked
// cell is then updated, and nothing before it).
std::optional<const abbrev_memo*> forget(const abbrev_memo* m, const Path::t* path) {
  // Entries are never changed, so those in front of the dropped one are copied and those behind it
  // are shared: forgetting B in A, B, C gives a new A followed by the old C. Only the newest entry
  // for the path goes, which lets an older one show again. The recursion is as deep as the entries
  // passed.
  switch (m->kind) {
    case Memo_empty::kind_v: return m;
    case Memo_entry::kind_v: {
      auto* e = as<Memo_entry>(m);
      if (Path::same(path, e->path)) return e->rest;
      std::optional<const abbrev_memo*> rest = forget(e->rest, path);
      // A link was met further down and its cell dealt with there, so the entries in front stay as
      // they are and nothing is copied.
      if (!rest) return std::nullopt;
      return arena().make(Memo_entry{.priv = e->priv,
                                     .path = e->path,
                                     .abbrev = e->abbrev,
                                     .expansion = e->expansion,
                                     .rest = *rest});
    }
    case Memo_link::kind_v: {
      abbrev_memo_cell* cell = as<Memo_link>(m)->cell;
      // With A in front of a link to a cell holding B, C, forgetting B sets that cell to C and
      // leaves A untouched. If the cell itself runs into another link, the inner call returns
      // nothing and only the innermost cell is written.
      if (std::optional<const abbrev_memo*> r = forget(cell->contents, path)) cell->contents = *r;
      return std::nullopt;
    }
  }
  Layout::bad_kind();
}
}  // namespace

void forget_abbrev(abbrev_memo_cell* mem, const Path::t* path) {
  // Counted like any other memo write, since the cell may now point at entries made during the
  // current attempt.
  ++memo_writes;
  if (std::optional<const abbrev_memo*> m = forget(mem->contents, path)) mem->contents = *m;
}

// ---- Labels ----

bool is_optional(const Asttypes::arg_label* l) { return l->kind == Asttypes::Optional::kind_v; }

// Gives the bare name without its "~" or "?", and an empty view for Nolabel. A labelled and an
// optional argument of the same name are not told apart.
std::string_view label_name(const Asttypes::arg_label* l) {
  switch (l->kind) {
    case Asttypes::Nolabel::kind_v: return {};
    case Asttypes::Labelled::kind_v: return as<Asttypes::Labelled>(l)->name.view();
    case Asttypes::Optional::kind_v: return as<Asttypes::Optional>(l)->name.view();
  }
  Layout::bad_kind();
}

// For a name x this gives "~x" when labelled and "?x" when optional.
std::string prefixed_label_name(const Asttypes::arg_label* l) {
  switch (l->kind) {
    case Asttypes::Nolabel::kind_v: return "";
    case Asttypes::Labelled::kind_v: return "~" + as<Asttypes::Labelled>(l)->name.str();
    case Asttypes::Optional::kind_v: return "?" + as<Asttypes::Optional>(l)->name.str();
  }
  Layout::bad_kind();
}

// ---- Class types and signatures ----

const class_signature* signature_of_class_type(const class_type* cty) {
  // Passes through both arrows and abbreviations, in whatever order they are nested, until the
  // signature is reached.
  for (;;) {
    switch (cty->kind) {
      case Cty_constr::kind_v: cty = as<Cty_constr>(cty)->abbrev; break;
      case Cty_signature::kind_v: return as<Cty_signature>(cty)->sign;
      case Cty_arrow::kind_v: cty = as<Cty_arrow>(cty)->res; break;
    }
  }
}

// Strips arrows only, so the result may still be an abbreviation; scrape_class_type strips
// abbreviations only and may stop at an arrow.
const class_type* class_body(const class_type* cty) {
  while (auto* a = dyn_as<Cty_arrow>(cty)) cty = a->res;
  return cty;
}

const class_type* scrape_class_type(const class_type* cty) {
  while (auto* c = dyn_as<Cty_constr>(cty)) cty = c->abbrev;
  return cty;
}

// Arrows behind an abbreviation count too: one arrow in front of an abbreviation that expands to a
// second arrow gives 2.
int class_type_arity(const class_type* cty) {
  int n = 0;
  for (;;) {
    switch (cty->kind) {
      case Cty_constr::kind_v: cty = as<Cty_constr>(cty)->abbrev; break;
      case Cty_signature::kind_v: return n;
      case Cty_arrow::kind_v:
        ++n;
        cty = as<Cty_arrow>(cty)->res;
        break;
    }
  }
}

// Puts the abbreviation underneath the arrows: a -> b -> body becomes a -> b -> path(args), with
// body as its expansion. The arrows are rebuilt, so the given class type is not changed.
const class_type* abbreviate_class_type(const Path::t* path, arena_list<type_expr*> args,
                                        const class_type* cty) {
  if (auto* a = dyn_as<Cty_arrow>(cty))
    return arena().make(Cty_arrow{
        .label = a->label, .arg = a->arg, .res = abbreviate_class_type(path, args, a->res)});
  return arena().make(Cty_constr{.path = path, .args = args, .abbrev = cty});
}

type_expr* self_type(const class_type* cty) { return signature_of_class_type(cty)->csig_self; }
type_expr* self_type_row(const class_type* cty) {
  return signature_of_class_type(cty)->csig_self_row;
}

namespace {
// The names whose entry passes `keep`, each put in front of the list (decreasing name order).
template <class V, class Keep>
std::vector<interned_string> names(const arena_tree_map<interned_string, V>& m, Keep&& keep) {
  std::vector<interned_string> out;
  for (size_t i = m.bindings.size(); i-- > 0;)
    if (keep(m.bindings[i].second)) out.push_back(m.bindings[i].first);
  return out;
}
template <class V, class Keep>
Misc::Stdlib::String::Set name_set(const arena_tree_map<interned_string, V>& m, Keep&& keep) {
  // Adding returns a new set, so the result has to be assigned back.
  Misc::Stdlib::String::Set out;
  for (auto& [name, v] : m.bindings)
    if (keep(v)) out = out.add(name.str());
  return out;
}
// Methods and instance variables are tuples with the virtual flag at index 1 and the type at index
// 2, so these predicates serve both.
template <class V>
bool is_virtual(const V& v) {
  return std::get<1>(v) == Asttypes::virtual_flag::Virtual;
}
template <class V>
bool is_concrete(const V& v) {
  return std::get<1>(v) == Asttypes::virtual_flag::Concrete;
}
constexpr auto all = [](const auto&) { return true; };
}  // namespace

std::vector<interned_string> methods(const class_signature* sign) {
  return names(sign->csig_meths, all);
}
std::vector<interned_string> instance_vars(const class_signature* sign) {
  return names(sign->csig_vars, all);
}
std::vector<interned_string> virtual_methods(const class_signature* sign) {
  return names(sign->csig_meths, is_virtual<method_info>);
}
std::vector<interned_string> virtual_instance_vars(const class_signature* sign) {
  return names(sign->csig_vars, is_virtual<instance_variable>);
}
std::vector<interned_string> public_methods(const class_signature* sign) {
  return names(sign->csig_meths,
               [](const method_info& m) { return std::get<0>(m)->kind == Meth_public::kind_v; });
}
Misc::Stdlib::String::Set concrete_methods(const class_signature* sign) {
  return name_set(sign->csig_meths, is_concrete<method_info>);
}
Misc::Stdlib::String::Set concrete_instance_vars(const class_signature* sign) {
  return name_set(sign->csig_vars, is_concrete<instance_variable>);
}

// The method has to exist in the signature: a missing name fails the assertion and is not reported
// to the caller.
type_expr* method_type(std::string_view name, const class_signature* sign) {
  const method_info* m = sign->csig_meths.find_opt(interned_string(name), compare_text);
  TAVIK_ASSERT(m);
  return std::get<2>(*m);
}
type_expr* instance_variable_type(std::string_view name, const class_signature* sign) {
  const instance_variable* v = sign->csig_vars.find_opt(interned_string(name), compare_text);
  TAVIK_ASSERT(v);
  return std::get<2>(*v);
}

// Requires the constructor's result type to be a Tconstr after links are followed.
const Path::t* cstr_type_path(const constructor_description* cstr) {
  auto* c = dyn_as<Tconstr>(get_desc(cstr->cdesc_res));
  TAVIK_ASSERT(c);
  return c->path;
}

// ---- Marking ----

bool not_marked_node(type_expr* ty) { return get_level(ty) >= 0; }

// The formula undoes itself: a level l becomes pivot_level - l, and a second flip gives
// pivot_level - (pivot_level - l) = l. The level is thus kept while the node is marked, but it
// must not be read as a real level until the mark is gone.
void flip_mark_node(type_expr* ty) {
  type_expr* t = repr(ty);
  Writable_node::set_level(t, pivot_level - t->level);
}

// Uses the same formula as flip_mark_node but writes through set_level, not through the direct
// Writable_node write.
void logged_mark_node(type_expr* ty) {
  type_expr* t = repr(ty);
  set_level(t, pivot_level - t->level);
}

// True only on the first visit since the node was last unmarked, which is what lets a walk end on
// cyclic types.
bool try_mark_node(type_expr* ty) {
  if (!not_marked_node(ty)) return false;
  flip_mark_node(ty);
  return true;
}

bool try_logged_mark_node(type_expr* ty) {
  if (!not_marked_node(ty)) return false;
  logged_mark_node(ty);
  return true;
}

namespace {
// Flips the mark of every node reachable from ty that is unmarked (or, from_marked, marked),
// with the nodes still to look at on a stack of its own: a type as deep as memory allows is
// marked or unmarked whole on any thread, never left half done.
void flip_reachable(type_expr* ty, bool from_marked) {
  // Kept between calls to reuse its capacity. There is one stack per thread and it is cleared on
  // entry, so this function must not be re-entered while it runs; the callback below only pushes.
  static thread_local std::vector<type_expr*> todo;
  todo.clear();
  todo.push_back(ty);
  while (!todo.empty()) {
    type_expr* t = repr(todo.back());
    todo.pop_back();
    // A node already in the wanted state is skipped along with what lies behind it. This ends the
    // walk on cycles, and it also means unmarking does not get past an unmarked node to marked
    // ones reachable only through it.
    if ((t->level < 0) != from_marked) continue;
    flip_mark_node(t);
    iter_type_expr([](type_expr* s) { todo.push_back(s); }, t);
  }
}
}  // namespace

void mark_type(type_expr* ty) { flip_reachable(ty, false); }

// Marks what the children reach but not ty itself, unless a child leads back to it.
void mark_type_params(type_expr* ty) { iter_type_expr(mark_type, ty); }

void unmark_type(type_expr* ty) { flip_reachable(ty, true); }

// ---- Traversals of one node ----

void iter_row(function_ref<void(type_expr*)> f, const row_desc* row) {
  // Visits the types in the fields and the arguments of the row's name, but not the row's tail;
  // iter_type_expr adds that. Absent fields carry no types and are skipped.
  check_stack();
  for (auto& [label, field] : row_fields(row)) {
    row_field_view v = row_field_repr(field);
    if (auto* p = std::get_if<Row_present>(&v)) {
      if (p->type) f(*p->type);
    } else if (auto* e = std::get_if<Row_either>(&v)) {
      for (type_expr* t : e->arg_types) f(t);
    }
  }
  switch (get_desc(row_more(row))->kind) {
    case Tvar::kind_v:
    case Tconstr::kind_v:
    case Tsubst::kind_v:
    case Tunivar::kind_v:
    case Tnil::kind_v: break;
    case Tarrow::kind_v:
    case Ttuple::kind_v:
    case Tobject::kind_v:
    case Tfield::kind_v:
    case Tlink::kind_v:
    case Tvariant::kind_v:
    case Tpoly::kind_v:
    case Tpackage::kind_v: TAVIK_ASSERT(false);
  }
  if (std::optional<const abbrev_name*> name = row_name(row))
    for (type_expr* t : (*name)->args) f(t);
}

// Calls f on the direct children only and does no marking, so a recursive caller must stop itself
// on cycles. A Tconstr gives its arguments and not the expansions held in its memo.
void iter_type_expr(function_ref<void(type_expr*)> f, type_expr* ty) {
  check_stack();
  const type_desc* d = get_desc(ty);
  switch (d->kind) {
    case Tvar::kind_v:
    case Tunivar::kind_v:
    case Tnil::kind_v: return;
    case Tarrow::kind_v: {
      auto* a = as<Tarrow>(d);
      f(a->arg);
      f(a->res);
      return;
    }
    case Ttuple::kind_v:
      for (type_expr* t : as<Ttuple>(d)->types) f(t);
      return;
    case Tconstr::kind_v:
      for (type_expr* t : as<Tconstr>(d)->args) f(t);
      return;
    case Tobject::kind_v: {
      auto* o = as<Tobject>(d);
      f(o->fields);
      // The arguments of an object's name are children as well; a walk that missed them would
      // leave them unmarked or uncopied.
      if (o->name->contents)
        for (type_expr* t : (*o->name->contents)->args) f(t);
      return;
    }
    case Tfield::kind_v: {
      auto* fd = as<Tfield>(d);
      f(fd->type);
      f(fd->rest);
      return;
    }
    case Tvariant::kind_v: {
      const row_desc* row = as<Tvariant>(d)->row;
      iter_row(f, row);
      f(row_more(row));
      return;
    }
    case Tpoly::kind_v: {
      auto* p = as<Tpoly>(d);
      f(p->body);
      for (type_expr* t : p->univars) f(t);
      return;
    }
    case Tpackage::kind_v:
      for (auto& [lid, t] : as<Tpackage>(d)->constraints) f(t);
      return;
    // get_desc has followed links already, and a Tsubst must not be met by an ordinary walk.
    case Tlink::kind_v:
    case Tsubst::kind_v: TAVIK_ASSERT(false);
  }
}

// For a field, hands back the rest instead of visiting it, so the caller can loop along a long
// field chain rather than recurse once per field. Null means there is nothing left to follow.
type_expr* iter_type_expr_but_rest(function_ref<void(type_expr*)> f, type_expr* ty) {
  if (auto* fd = dyn_as<Tfield>(get_desc(ty))) {
    f(fd->type);
    return fd->rest;
  }
  iter_type_expr(f, ty);
  return nullptr;
}

// Follows links into other cells as well, so f may see entries that belong to a memo shared by
// several types.
void iter_abbrev(function_ref<void(type_expr*)> f, const abbrev_memo* m) {
  for (;;) {
    switch (m->kind) {
      case Memo_empty::kind_v: return;
      case Memo_entry::kind_v: {
        auto* e = as<Memo_entry>(m);
        f(e->abbrev);
        f(e->expansion);
        m = e->rest;
        break;
      }
      case Memo_link::kind_v: m = as<Memo_link>(m)->cell->contents; break;
    }
  }
}

void iter_type_expr_cstr_args(function_ref<void(type_expr*)> f, const constructor_arguments* args) {
  switch (args->kind) {
    case Args_tuple::kind_v:
      for (type_expr* t : as<Args_tuple>(args)->types) f(t);
      return;
    case Args_record::kind_v:
      for (const label_declaration* l : as<Args_record>(args)->labels) f(l->ld_type);
      return;
  }
}

// Keeps the kind and order of the arguments. For a record, each label declaration is copied and
// only its type replaced, so the original labels are not changed.
const constructor_arguments* map_type_expr_cstr_args(function_ref<type_expr*(type_expr*)> f,
                                                     const constructor_arguments* args) {
  switch (args->kind) {
    case Args_tuple::kind_v: {
      std::vector<type_expr*> ts;
      for (type_expr* t : as<Args_tuple>(args)->types) ts.push_back(f(t));
      return arena().make(Args_tuple{.types = arena().make_list(ts)});
    }
    case Args_record::kind_v: {
      std::vector<const label_declaration*> ls;
      for (const label_declaration* l : as<Args_record>(args)->labels) {
        label_declaration copy = *l;
        copy.ld_type = f(l->ld_type);
        ls.push_back(arena().make(std::move(copy)));
      }
      return arena().make(Args_record{.labels = arena().make_list(ls)});
    }
  }
  Layout::bad_kind();
}

void iter_type_expr_kind(function_ref<void(type_expr*)> f, const type_kind* kind) {
  switch (kind->kind) {
    case Type_abstract::kind_v:
    case Type_open::kind_v: return;
    case Type_record::kind_v:
      for (const label_declaration* l : as<Type_record>(kind)->labels) f(l->ld_type);
      return;
    case Type_variant::kind_v:
      for (const constructor_declaration* c : as<Type_variant>(kind)->cstrs) {
        iter_type_expr_cstr_args(f, c->cd_args);
        // A constructor has its own result type only when one was declared, and that type may hold
        // variables found nowhere else in the constructor.
        if (c->cd_res) f(*c->cd_res);
      }
      return;
  }
}

// ---- The iterator record ----

void it_signature(const iterators& it, signature sg) {
  for (const signature_item* item : sg) it.it_signature_item(it, item);
}

// Handlers call each other through `it` and not directly, so replacing one entry of the record
// affects the whole walk.
void it_signature_item(const iterators& it, const signature_item* item) {
  check_stack();
  switch (item->kind) {
    case Sig_value::kind_v: it.it_value_description(it, as<Sig_value>(item)->decl); return;
    case Sig_type::kind_v: it.it_type_declaration(it, as<Sig_type>(item)->decl); return;
    case Sig_typext::kind_v: it.it_extension_constructor(it, as<Sig_typext>(item)->ext); return;
    case Sig_module::kind_v: it.it_module_declaration(it, as<Sig_module>(item)->decl); return;
    case Sig_modtype::kind_v: it.it_modtype_declaration(it, as<Sig_modtype>(item)->decl); return;
    case Sig_class::kind_v: it.it_class_declaration(it, as<Sig_class>(item)->decl); return;
    case Sig_class_type::kind_v:
      it.it_class_type_declaration(it, as<Sig_class_type>(item)->decl);
      return;
  }
}

void it_value_description(const iterators& it, const value_description* vd) {
  it.it_type_expr(it, vd->val_type);
}

// Parameters are visited before the manifest and the kind, so a visitor that numbers or marks
// variables meets the declared parameters first.
void it_type_declaration(const iterators& it, const type_declaration* td) {
  for (type_expr* t : td->type_params) it.it_type_expr(it, t);
  if (td->type_manifest) it.it_type_expr(it, *td->type_manifest);
  it.it_type_kind(it, td->type_kind);
}

void it_extension_constructor(const iterators& it, const extension_constructor* ext) {
  it.it_path(it, ext->ext_type_path);
  for (type_expr* t : ext->ext_type_params) it.it_type_expr(it, t);
  iter_type_expr_cstr_args([&](type_expr* t) { it.it_type_expr(it, t); }, ext->ext_args);
  if (ext->ext_ret_type) it.it_type_expr(it, *ext->ext_ret_type);
}

void it_module_declaration(const iterators& it, const module_declaration* md) {
  it.it_module_type(it, md->md_type);
}

// An abstract module type has no body and nothing to visit.
void it_modtype_declaration(const iterators& it, const modtype_declaration* mtd) {
  if (mtd->mtd_type) it.it_module_type(it, *mtd->mtd_type);
}

void it_class_declaration(const iterators& it, const class_declaration* cd) {
  for (type_expr* t : cd->cty_params) it.it_type_expr(it, t);
  it.it_class_type(it, cd->cty_type);
  if (cd->cty_new) it.it_type_expr(it, *cd->cty_new);
  it.it_path(it, cd->cty_path);
}

void it_class_type_declaration(const iterators& it, const class_type_declaration* ctd) {
  for (type_expr* t : ctd->clty_params) it.it_type_expr(it, t);
  it.it_class_type(it, ctd->clty_type);
  it.it_path(it, ctd->clty_path);
}

void it_functor_param(const iterators& it, const functor_parameter* p) {
  if (auto* named = dyn_as<Param_named>(p)) it.it_module_type(it, named->mty);
}

// An identifier or alias reports its path only; the module type it refers to is not looked up or
// entered.
void it_module_type(const iterators& it, const module_type* mty) {
  check_stack();
  switch (mty->kind) {
    case Mty_ident::kind_v: it.it_path(it, as<Mty_ident>(mty)->path); return;
    case Mty_alias::kind_v: it.it_path(it, as<Mty_alias>(mty)->path); return;
    case Mty_signature::kind_v: it.it_signature(it, as<Mty_signature>(mty)->sig); return;
    case Mty_functor::kind_v: {
      auto* f = as<Mty_functor>(mty);
      it.it_functor_param(it, f->param);
      it.it_module_type(it, f->res);
      return;
    }
  }
}

// An abbreviation is walked in full: its path, its arguments and also the class type it expands
// to.
void it_class_type(const iterators& it, const class_type* cty) {
  check_stack();
  switch (cty->kind) {
    case Cty_constr::kind_v: {
      auto* c = as<Cty_constr>(cty);
      it.it_path(it, c->path);
      for (type_expr* t : c->args) it.it_type_expr(it, t);
      it.it_class_type(it, c->abbrev);
      return;
    }
    case Cty_signature::kind_v: {
      const class_signature* sign = as<Cty_signature>(cty)->sign;
      it.it_type_expr(it, sign->csig_self);
      it.it_type_expr(it, sign->csig_self_row);
      for (auto& [name, v] : sign->csig_vars.bindings) it.it_type_expr(it, std::get<2>(v));
      for (auto& [name, m] : sign->csig_meths.bindings) it.it_type_expr(it, std::get<2>(m));
      return;
    }
    case Cty_arrow::kind_v: {
      auto* a = as<Cty_arrow>(cty);
      it.it_type_expr(it, a->arg);
      it.it_class_type(it, a->res);
      return;
    }
  }
}

void it_type_kind(const iterators& it, const type_kind* kind) {
  iter_type_expr_kind([&](type_expr* t) { it.it_type_expr(it, t); }, kind);
}

// Walks the children through the record first and then reports the path the node itself mentions.
// For objects and variants that path comes from the optional name.
void it_do_type_expr(const iterators& it, type_expr* ty) {
  iter_type_expr([&](type_expr* t) { it.it_type_expr(it, t); }, ty);
  const type_desc* d = get_desc(ty);
  switch (d->kind) {
    case Tconstr::kind_v: it.it_path(it, as<Tconstr>(d)->path); return;
    case Tobject::kind_v:
      if (auto& name = as<Tobject>(d)->name->contents) it.it_path(it, (*name)->path);
      return;
    case Tpackage::kind_v: it.it_path(it, as<Tpackage>(d)->path); return;
    case Tvariant::kind_v:
      if (auto name = row_name(as<Tvariant>(d)->row)) it.it_path(it, (*name)->path);
      return;
    case Tvar::kind_v:
    case Tarrow::kind_v:
    case Ttuple::kind_v:
    case Tfield::kind_v:
    case Tnil::kind_v:
    case Tlink::kind_v:
    case Tsubst::kind_v:
    case Tunivar::kind_v:
    case Tpoly::kind_v: return;
  }
}

void it_path(const iterators&, const Path::t*) {}

// Enters a node only if it was unmarked, so shared nodes are visited once and cycles end. The
// marks stay set, and the caller has to remove them afterwards.
void it_type_expr(const iterators& it, type_expr* ty) {
  if (try_mark_node(ty)) it.it_do_type_expr(it, ty);
}

namespace {
// unmark_type already covers all that ty reaches through marked nodes, so this entry does not go
// on to it_do_type_expr.
void unmark_type_expr(const iterators&, type_expr* ty) { unmark_type(ty); }
}  // namespace

// The values are positional and must stay in the order of the members of `iterators`. The three
// records below differ only in the entry for type expressions.
#define TAVIK_BTYPE_ITERATORS(TYPE_EXPR)                                                   \
  {                                                                                        \
    it_signature, it_signature_item, it_value_description, it_type_declaration,            \
        it_extension_constructor, it_module_declaration, it_modtype_declaration,           \
        it_class_declaration, it_class_type_declaration, it_functor_param, it_module_type, \
        it_class_type, it_type_kind, it_do_type_expr, TYPE_EXPR, it_path, nullptr          \
  }
// Does not mark, so children are entered again each time they are met. A record built from it
// needs its own it_type_expr if the types may be cyclic.
constinit const iterators type_iterators = TAVIK_BTYPE_ITERATORS(it_do_type_expr);
// After a walk with this record, the same item should be walked with unmark_iterators, or later
// marking walks will skip its types.
constinit const iterators mark_iterators = TAVIK_BTYPE_ITERATORS(it_type_expr);
constinit const iterators unmark_iterators = TAVIK_BTYPE_ITERATORS(unmark_type_expr);
#undef TAVIK_BTYPE_ITERATORS

void unmark_type_decl(const type_declaration* decl) {
  unmark_iterators.it_type_declaration(unmark_iterators, decl);
}

void unmark_class_type(const class_type* cty) {
  unmark_iterators.it_class_type(unmark_iterators, cty);
}

// Covers the same types as it_extension_constructor, without the path.
void unmark_extension_constructor(const extension_constructor* ext) {
  for (type_expr* t : ext->ext_type_params) unmark_type(t);
  iter_type_expr_cstr_args(unmark_type, ext->ext_args);
  if (ext->ext_ret_type) unmark_type(*ext->ext_ret_type);
}

void unmark_class_signature(const class_signature* sign) {
  unmark_type(sign->csig_self);
  unmark_type(sign->csig_self_row);
  for (auto& [name, v] : sign->csig_vars.bindings) unmark_type(std::get<2>(v));
  for (auto& [name, m] : sign->csig_meths.bindings) unmark_type(std::get<2>(m));
}

// ---- Copying ----

const commutable* copy_commu(const commutable* c) {
  // An undecided commutable gets a fresh variable, so settling it in the copy does not settle it
  // in the original.
  return is_commu_ok(c) ? commu_ok : commu_var();
}

namespace {
// Filled in place, first to last: f may allocate in the arena meanwhile.
arena_list<type_expr*> map_list(function_ref<type_expr*(type_expr*)> f, arena_list<type_expr*> ts) {
  type_expr** out = arena().list_storage<type_expr*>(ts.size());
  for (size_t i = 0; i < ts.size(); ++i) out[i] = f(ts[i]);
  return arena_list<type_expr*>::of_storage(out);
}
}  // namespace

// `rest` must be copied already; only the field's own type is passed to f here.
const type_desc* copy_field_desc(function_ref<type_expr*(type_expr*)> f, const Tfield* field,
                                 type_expr* rest) {
  type_expr* type = f(field->type);
  return make_desc(Tfield{.name = field->name,
                          .kind = field_kind_internal_repr(field->kind),
                          .type = type,
                          .rest = rest});
}

// Copies a chain of fields without recursing along it. For f1, f2, Tnil, start is called on f2 and
// on Tnil, then finish completes f2 with the copy of Tnil, and f1 with the copy of f2. `first`
// must hold a field, and its copy is the result.
type_expr* copy_field_chain(field_copy_start first,
                            function_ref<field_copy_start(type_expr*)> start,
                            function_ref<void(type_expr*, const Tfield*, type_expr*)> finish) {
  std::vector<field_copy_start> pending{first};
  type_expr* copy;
  for (;;) {
    field_copy_start next = start(pending.back().field->rest);
    // No field here means the end of the chain, or a node whose copy is complete as returned.
    if (!next.field) {
      copy = next.copy;
      break;
    }
    pending.push_back(next);
  }
  // Runs from last to first because finish needs the copy of what follows each field.
  for (auto it = pending.rbegin(); it != pending.rend(); ++it) {
    finish(it->copy, it->field, copy);
    copy = it->copy;
  }
  return copy;
}

// Copies one level and leaves the children to f, which also decides about sharing and cycles.
// Variables get a new descriptor without a name unless keep_names is set, while Tnil and Tunivar
// descriptors are reused as they are.
const type_desc* copy_type_desc(function_ref<type_expr*(type_expr*)> f, const type_desc* desc,
                                bool keep_names) {
  check_stack();
  switch (desc->kind) {
    case Tvar::kind_v: return keep_names ? desc : make_desc(Tvar{});
    case Tarrow::kind_v: {
      auto* a = as<Tarrow>(desc);
      const commutable* commu = copy_commu(a->commu);
      // The result is copied before the argument; where f has side effects, such as creating or
      // numbering nodes, this order shows in the outcome.
      type_expr* res = f(a->res);
      type_expr* arg = f(a->arg);
      return make_desc(Tarrow{.label = a->label, .arg = arg, .res = res, .commu = commu});
    }
    case Ttuple::kind_v: return make_desc(Ttuple{.types = map_list(f, as<Ttuple>(desc)->types)});
    case Tconstr::kind_v: {
      auto* c = as<Tconstr>(desc);
      // The copy starts with an empty memo cell of its own, because the cached expansions were
      // made for the original's arguments.
      return make_desc(
          Tconstr{.path = c->path,
                  .args = map_list(f, c->args),
                  .abbrev = arena().make<abbrev_memo_cell>(constant_node<Memo_empty>())});
    }
    case Tobject::kind_v: {
      auto* o = as<Tobject>(desc);
      std::optional<const abbrev_name*> name;
      if (o->name->contents) {
        const abbrev_name* n = *o->name->contents;
        name = arena().make(abbrev_name{.path = n->path, .args = map_list(f, n->args)});
      }
      type_expr* fields = f(o->fields);
      // A new name cell keeps a later change to the copy's name from reaching the original.
      return make_desc(Tobject{.fields = fields, .name = arena().make<object_name_cell>(name)});
    }
    case Tfield::kind_v: {
      auto* fd = as<Tfield>(desc);
      return copy_field_desc(f, fd, f(fd->rest));
    }
    case Tnil::kind_v: return desc;
    case Tlink::kind_v: return copy_type_desc(f, get_desc(as<Tlink>(desc)->type));
    case Tunivar::kind_v: return desc;
    case Tpoly::kind_v: {
      auto* p = as<Tpoly>(desc);
      // The bound variables go through f before the body, so an f that remembers its copies will
      // use the same ones inside the body.
      arena_list<type_expr*> univars = map_list(f, p->univars);
      type_expr* body = f(p->body);
      return make_desc(Tpoly{.body = body, .univars = univars});
    }
    case Tpackage::kind_v: {
      auto* p = as<Tpackage>(desc);
      std::vector<std::pair<const Longident::t*, type_expr*>> cs;
      for (auto& [lid, t] : p->constraints) cs.emplace_back(lid, f(t));
      return make_desc(Tpackage{.path = p->path, .constraints = arena().make_list(cs)});
    }
    // A variant has to be copied with copy_row, which needs the new row tail from the caller. A
    // Tsubst node must be resolved before it gets here.
    case Tsubst::kind_v:
    case Tvariant::kind_v: TAVIK_ASSERT(false);
  }
  Layout::bad_kind();
}

// `more` is the finished tail of the new row and is used as given; the fields and the arguments of
// the row's name go through f. Whether the row is closed carries over.
const row_desc* copy_row(function_ref<type_expr*(type_expr*)> f, bool fixed, const row_desc* row,
                         bool keep, type_expr* more) {
  check_stack();
  const row_desc* r = row_repr(row);
  const bool row_is_fixed = is_fixed(row);
  std::vector<std::pair<interned_string, const row_field*>> fields;
  fields.reserve(r->row_fields.size());
  for (auto& [label, field] : r->row_fields) {
    row_field_view v = row_field_repr(field);
    const row_field* copy;
    if (auto* p = std::get_if<Row_present>(&v)) {
      std::optional<type_expr*> t;
      if (p->type) t = f(*p->type);
      copy = rf_present(t);
    } else if (auto* e = std::get_if<Row_either>(&v)) {
      // With keep set, the new field is tied to the original one through use_ext_of; without it
      // the two are decided separately.
      std::optional<const row_field*> use_ext_of;
      if (keep) use_ext_of = field;
      // If the original row is fixed, the flag follows `fixed`; otherwise the field keeps its own.
      // Copying a fixed row with fixed = false thus clears matched, while a matched field of an
      // unfixed row stays matched.
      bool matched = row_is_fixed ? fixed : e->matched;
      copy = rf_either(use_ext_of, e->is_constant, map_list(f, e->arg_types), matched);
    } else {
      copy = rf_absent;
    }
    fields.emplace_back(label, copy);
  }
  std::optional<const abbrev_name*> name;
  if (r->row_name) {
    const abbrev_name* n = *r->row_name;
    name = arena().make(abbrev_name{.path = n->path, .args = map_list(f, n->args)});
  }
  // The recorded explanation is kept only for a copy that is to stay fixed.
  return create_row(arena().make_list(fields), more, r->row_closed,
                    fixed ? r->row_fixed : std::nullopt, name);
}

namespace For_copy::detail {
// One stack serves all copy scopes, and a scope owns the part above its mark.
redirection_stack redirections;
copy_scope* innermost_scope = nullptr;

void redirection_stack::grow() {
  // Room in the vector is reserved before mapping, so push_back cannot fail and lose a chunk that
  // was just mapped. Existing chunks do not move, so their entries keep their addresses.
  chunks.reserve(chunks.size() + 1);
  chunks.push_back(static_cast<redirection*>(Pages::map(redirection_chunk * sizeof(redirection))));
  capacity += redirection_chunk;
}

void redirection_stack::release_above(size_t keep) {
  // Works only on an empty stack, since entries still in use might lie in the chunks to be
  // unmapped.
  if (top != 0 || chunks.size() <= keep) return;
  for (size_t i = keep; i < chunks.size(); ++i)
    Pages::unmap(chunks[i], redirection_chunk * sizeof(redirection));
  chunks.resize(keep);
  chunks.shrink_to_fit();
  capacity = keep * redirection_chunk;
}
}  // namespace For_copy::detail

using For_copy::detail::innermost_scope;
using For_copy::detail::redirections;

// Remembers where the stack stood on entry and which scope was open, so that restore can put both
// back.
For_copy::copy_scope::copy_scope() : mark(redirections.top), outer(innermost_scope) {
  innermost_scope = this;
}

// Scopes must be closed in the reverse order of their opening, which the assertion checks. With
// mark 3 and top 5, entries 4 and 3 are undone and entries 0 to 2 stay for the outer scopes.
void For_copy::restore(copy_scope& scope) {
  TAVIK_ASSERT(innermost_scope == &scope);
  // Newest first, so a node redirected twice within the scope ends with the descriptor it had
  // before the first redirection.
  for (size_t i = redirections.top; i-- > scope.mark;) {
    For_copy::detail::redirection& r = redirections.at(i);
    Writable_node::restore_redirected(r.node, r.old);
  }
  redirections.top = scope.mark;
  innermost_scope = scope.outer;
}

// ---- Start-up ----

void init() {
  Local_store::s_ref(memo, {});
  // The write count is taken when an attempt starts and compared when it is dropped. Any
  // difference empties all memos recorded so far, not just those of the attempt; this costs cached
  // expansions but leaves no cell pointing into released memory.
  Typing_arena::watch_attempts(
      {.mark = [] { return memo_writes; },
       .forget = [](uint64_t marked, const Arena::region&) {
         if (memo_writes != marked) cleanup_abbrev();
       }});
}

void between_units() {
  // Memos must not carry entries from one unit into the next.
  cleanup_abbrev();
  // Up to 2 MiB of redirection chunks stay mapped for reuse; the division rounds down to whole
  // chunks, and what is above that is unmapped if no redirection is live.
  constexpr size_t kept_bytes = size_t{2} << 20;
  using For_copy::detail::redirection;
  redirections.release_above(kept_bytes /
                             (sizeof(redirection) * For_copy::detail::redirection_chunk));
}

// Drops the indexes only; memo cells keep their entries, and an index is built again when a long
// memo is next searched.
void reset() { memo_indexes.clear(); }

}  // namespace tavik::Btype
