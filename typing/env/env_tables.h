// The environment's name tables (part of `Env`): one per namespace, binding names to data, with
// layers for opened modules and for mappings over everything below.
//
// A table is a stack: `current` holds the bindings made since the last layer (a `local_table`,
// an `Ident::tbl` whose newest few adds wait in a list: several bindings of one name coexist and
// the newest wins by name); under it, an open (the
// opened module's components, visible by their names) or a mapping (a function applied to all
// data found below it), down to the bottom. Name tables (`Name_table`, six namespaces) give one
// binding per name; component tables (`Component_table`, constructors and labels) give every
// candidate of a name, each with a use action. Tables are values of two words held in the
// environment record; layers are arena objects shared by every table above them.
//
// Generic over the table's data T, a small trivially copyable value; an opened module holds raw
// data R, which the searches turn into table data with the namespace's wrapping function.
// Look-ups that usually miss return an optional; the Not_found forms raise at the interface.
#pragma once

#include <algorithm>
#include <cstdint>
#include <functional>
#include <optional>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

#include "tavik/typing/types/ident.h"
#include "tavik/typing/types/path.h"
#include "tavik/typing/types/typing_arena.h"
#include "tavik/utils/exn.h"
#include "tavik/utils/small_vector.h"

namespace tavik::Env {

struct shadowing_report;
// Run when a name is found through an open: the name and what the open hides.
using use_callback = std::function<void(interned_string name, const shadowing_report& report)>;
// A function of no argument that a caller runs on the candidate it chooses.
using use_action = std::function<void()>;

// Names to data in increasing name order (byte order): an opened module's components.
template <class R>
struct name_map {
  arena_list<std::pair<interned_string, R>> bindings;

  const R* find_opt(std::string_view name) const {
    const std::pair<interned_string, R>* b = find_binding_opt(name);
    return b ? &b->second : nullptr;
  }
  // The binding itself, whose name is interned already.
  const std::pair<interned_string, R>* find_binding_opt(std::string_view name) const {
    auto it = std::lower_bound(bindings.begin(), bindings.end(), name,
                               [](const std::pair<interned_string, R>& b, std::string_view n) {
                                 return b.first.view() < n;
                               });
    return it != bindings.end() && it->first.view() == name ? &*it : nullptr;
  }
};

namespace table_detail {
// An add not yet made in the tree, the newest of a run of them over the same tree.
template <class T>
struct pending {
  const Ident::t* id;
  T data;
  uint64_t prefix;       // of the name, as tree nodes keep it
  const pending* older;  // null: the oldest of the run
  Ident::tbl<T> base;    // the tree the run waits over
  uint32_t count;        // this add and the older ones
  const Arena* home;     // where the cell lives
  // The base with the run's adds up to this one made, once someone needed it; kept only when
  // built in the cell's own arena, so that it lives as long as the cell.
  mutable Ident::tbl<T> merged;
};
}  // namespace table_detail

// The bindings made since the last layer: an `Ident::tbl` whose newest adds (fewer than
// `max_pending`) wait in a list instead of copying a path of the tree each. An environment made
// for one expression (a let's body, a pattern's variables) and dropped never builds its adds
// into the tree. Every search looks at the waiting adds first, newest first, then at the tree,
// which answers as the tree with every add made would; what needs the tree itself (folds,
// removals) makes the waiting adds in order, so the tree and its fold order are exactly those of
// adding one by one. A value of one word: a tree root, or the newest waiting add with the low
// bit set.
template <class T>
class local_table {
 public:
  static constexpr uint32_t max_pending = 8;

  constexpr local_table() = default;
  explicit local_table(const Ident::tbl<T>& tree)
      : rep_(reinterpret_cast<uintptr_t>(tree.root())) {}
  bool is_empty() const { return rep_ == 0; }
  // Whether two tables are the very same value.
  bool operator==(const local_table&) const = default;
  // The word that stands for this value (equal words: the very same value).
  uintptr_t identity() const { return rep_; }

  // A full run makes its adds but the newest in the tree (kept in its newest cell, which every
  // environment sharing that run finds), and the newest and this one wait over it: the tree
  // then grows by runs, whose adds share the top of their paths, and an environment that
  // overflows a run and is dropped (a function's parameters over a long run of definitions)
  // builds nothing that the definitions will not use.
  local_table add(const Ident::t* id, const T& data) const {
    const table_detail::pending<T>* p = recent();
    const uint32_t count = p ? p->count : 0;
    if (count + 1 < max_pending) return of_cell(push(id, data, p, p ? p->base : base()));
    const Ident::tbl<T> older = p->older ? made(p->older) : p->base;
    return of_cell(push(id, data, push(p->id, p->data, nullptr, older), older));
  }

  // The tree with every waiting add made.
  Ident::tbl<T> tree() const {
    const table_detail::pending<T>* p = recent();
    return p ? made(p) : base();
  }

  // The newest binding of the name.
  struct binding {
    const Ident::t* id;  // null: none
    const T* data;
  };
  binding find_name(std::string_view name) const {
    const table_detail::pending<T>* p = recent();
    if (p) {
      const uint64_t prefix = Ident::tbl_detail::name_prefix(name);
      for (; p; p = p->older)
        if (p->prefix == prefix && p->id->name.view() == name) return {p->id, &p->data};
      p = recent();
    }
    if (auto* e = Ident::find_name_opt(name, p ? p->base : base())) return {e->ident, &e->data};
    return {nullptr, nullptr};
  }

  // The data bound to exactly this identifier, or null.
  const T* find_same(const Ident::t* id) const {
    const table_detail::pending<T>* p = recent();
    for (; p; p = p->older)
      if (p->id->name == id->name && Ident::same(p->id, id)) return &p->data;
    p = recent();
    return Ident::find_same_opt(id, p ? p->base : base());
  }

  // Every binding of the name, newest first.
  Ident::bindings<T> find_all(std::string_view name) const {
    const table_detail::pending<T>* p = recent();
    if (!p) return Ident::find_all(name, base());
    Ident::bindings<T> out;
    const uint64_t prefix = Ident::tbl_detail::name_prefix(name);
    for (const table_detail::pending<T>* q = p; q; q = q->older)
      if (q->prefix == prefix && q->id->name.view() == name) out.emplace_back(q->id, q->data);
    for (auto& b : Ident::find_all(name, p->base)) out.push_back(b);
    return out;
  }

  // f on each waiting add, newest first, and then on the tree they wait over (or the tree when
  // none waits): for the check of what kept units reach.
  template <class F, class G>
  void walk(F&& cell, G&& tree) const {
    const table_detail::pending<T>* p = recent();
    for (const table_detail::pending<T>* q = p; q; q = q->older) cell(q);
    tree(p ? p->base : base());
  }

  // Drops the newest binding of id's name; the very same table when the name is absent.
  local_table remove(const Ident::t* id) const {
    if (!find_name(id->name.view()).id) return *this;
    return local_table(Ident::remove(id, tree()));
  }

 private:
  explicit local_table(uintptr_t rep) : rep_(rep) {}
  const table_detail::pending<T>* recent() const {
    return rep_ & 1 ? reinterpret_cast<const table_detail::pending<T>*>(rep_ & ~uintptr_t{1})
                    : nullptr;
  }
  // The tree when nothing waits.
  Ident::tbl<T> base() const {
    return Ident::tbl<T>(reinterpret_cast<const Ident::tbl_detail::node*>(rep_));
  }

  static local_table of_cell(const table_detail::pending<T>* cell) {
    return local_table(reinterpret_cast<uintptr_t>(cell) | 1);
  }
  // A cell for one more add after `older` (null: the first of a run over `base`).
  static const table_detail::pending<T>* push(const Ident::t* id, const T& data,
                                              const table_detail::pending<T>* older,
                                              Ident::tbl<T> base) {
    Arena& arena = Typing_arena::current();
    return arena.make<table_detail::pending<T>>(table_detail::pending<T>{
        .id = id,
        .data = data,
        .prefix = Ident::tbl_detail::name_prefix(id->name.view()),
        .older = older,
        .base = base,
        .count = older ? older->count + 1 : 1,
        .home = &arena,
        .merged = {}});
  }

  // The tree with the adds of `p` and the older ones of its run made, kept in `p` when made
  // in its arena.
  static Ident::tbl<T> made(const table_detail::pending<T>* p) {
    const table_detail::pending<T>* newest = p;
    std::pair<const Ident::t*, const T*> run[max_pending];
    size_t n = 0;
    Ident::tbl<T> t = p->base;
    for (; p; p = p->older) {
      if (!p->merged.is_empty()) {
        t = p->merged;
        break;
      }
      run[n++] = {p->id, &p->data};
    }
    if (n == 0) return t;
    std::reverse(run, run + n);
    t = Ident::add_all(run, n, t);
    // Not into a cell older than the attempt under way, which may give the tree's memory back.
    if (newest->home == &Typing_arena::current() && !Typing_arena::outlives_attempt(newest))
      newest->merged = t;
    return t;
  }

  uintptr_t rep_ = 0;  // arena nodes are aligned: the low bit is free
};

// Turns what a finder may give (hidden data, found data) into a shadowing report.
template <class T>
using report_maker = shadowing_report (*)(const std::optional<std::pair<T, T>>& pair);

template <class T, class R>
struct name_layer;

namespace Name_table {

template <class T, class R = T>
struct t {
  local_table<T> current;
  const name_layer<T, R>* layer = nullptr;  // none: the bottom
};

template <class T, class R>
using wrap_fn = T (*)(R);

}  // namespace Name_table

// `Bottom` is the absence of a layer.
template <class T, class R>
struct name_layer {
  enum class kind_t : uint8_t { Opened, Mapped };
  kind_t kind;
};
template <class T, class R>
struct Opened : name_layer<T, R> {
  const Path::t* root;
  const name_map<R>* components;
  const use_callback* on_use;  // null: none
  report_maker<T> report;
  Name_table::t<T, R> outer;
};
// The function of a mapping: the data found below it, and whether that data is what a mapping
// further below returned rather than a binding (a transform whose results are fresh each time,
// held by nobody else, may then change it in place instead of copying it again).
template <class T>
using transform_fn = std::function<T(const T&, bool made_below)>;

template <class T, class R>
struct Mapped : name_layer<T, R> {
  const transform_fn<T>* transform;
  Name_table::t<T, R> outer;
};

namespace table_detail {
// Every identifier of `current`, in the folds' order, at the end of `rev` (a list kept reversed,
// so that pushing at its end puts in front).
template <class T>
void push_keys(const local_table<T>& current, std::vector<const Ident::t*>& rev) {
  Ident::fold_all(
      [&rev](const Ident::t* id, const T&, int acc) {
        rev.push_back(id);
        return acc;
      },
      current.tree(), 0);
}
}  // namespace table_detail

namespace Name_table {

template <class T, class R>
t<T, R> add(const Ident::t* id, const T& data, const t<T, R>& tbl) {
  return {tbl.current.add(id, data), tbl.layer};
}

// The newest binding of id's name goes from `current`.
template <class T, class R>
t<T, R> remove(const Ident::t* id, const t<T, R>& tbl) {
  return {tbl.current.remove(id), tbl.layer};
}

// An empty callback is none. The layer keeps its own copies of the callback and of the
// components' pointer in the current arena.
template <class T, class R>
t<T, R> add_open(use_callback on_use, std::type_identity_t<report_maker<T>> report,
                 const Path::t* root, const name_map<R>* components, const t<T, R>& tbl) {
  Arena& arena = Typing_arena::current();
  Opened<T, R> o;
  o.kind = name_layer<T, R>::kind_t::Opened;
  o.root = root;
  o.components = components;
  o.on_use = on_use ? arena.make<use_callback>(std::move(on_use)) : nullptr;
  o.report = report;
  o.outer = tbl;
  return {local_table<T>(), arena.make<Opened<T, R>>(o)};
}

// Everything found below the new layer goes through `transform`.
template <class T, class R>
t<T, R> map(std::type_identity_t<transform_fn<T>> transform, const t<T, R>& tbl) {
  Arena& arena = Typing_arena::current();
  Mapped<T, R> m;
  m.kind = name_layer<T, R>::kind_t::Mapped;
  m.transform = arena.make<transform_fn<T>>(std::move(transform));
  m.outer = tbl;
  return {local_table<T>(), arena.make<Mapped<T, R>>(m)};
}

// The table under the topmost layer, which must be the open of `root`, with the bindings made
// since that open on top.
template <class T, class R>
t<T, R> remove_last_open(const Path::t* root, const t<T, R>& tbl) {
  TAVIK_ASSERT((tbl.layer && tbl.layer->kind == name_layer<T, R>::kind_t::Opened));
  auto* o = static_cast<const Opened<T, R>*>(tbl.layer);
  TAVIK_ASSERT(Path::same(o->root, root));
  Ident::tbl<T> cur = Ident::fold_all(
      [](const Ident::t* id, const T& d, Ident::tbl<T> acc) { return Ident::add(id, d, acc); },
      tbl.current.tree(), o->outer.current.tree());
  return {local_table<T>(cur), o->outer.layer};
}

namespace detail {
// `mapped`: set when the data found is what a mapping returned.
template <class T, class R>
std::optional<T> find_same_opt(const Ident::t* id, const t<T, R>& tbl, bool& mapped) {
  if (const T* d = tbl.current.find_same(id)) return *d;
  if (!tbl.layer) return std::nullopt;
  if (tbl.layer->kind == name_layer<T, R>::kind_t::Opened)
    return find_same_opt(id, static_cast<const Opened<T, R>*>(tbl.layer)->outer, mapped);
  auto* m = static_cast<const Mapped<T, R>*>(tbl.layer);
  bool below = false;
  std::optional<T> r = find_same_opt(id, m->outer, below);
  if (!r) return r;
  mapped = true;
  return (*m->transform)(*r, below);
}
}  // namespace detail

template <class T, class R>
std::optional<T> find_same_opt(const Ident::t* id, const t<T, R>& tbl) {
  bool mapped = false;
  return detail::find_same_opt(id, tbl, mapped);
}

template <class T, class R>
T find_same(const Ident::t* id, const t<T, R>& tbl) {
  if (std::optional<T> d = find_same_opt(id, tbl)) return *d;
  throw Not_found();
}

template <class T>
using found = std::pair<const Path::t*, T>;

namespace detail {
// `mapped`: set when the data found is what a mapping returned.
template <class T, class R>
std::optional<found<T>> find_name_opt(wrap_fn<T, R> wrap, bool mark, std::string_view name,
                                      const t<T, R>& tbl, bool& mapped) {
  const t<T, R>* cur = &tbl;
  for (;;) {
    if (auto b = cur->current.find_name(name); b.id) return found<T>{Path::ident(b.id), *b.data};
    if (!cur->layer) return std::nullopt;
    if (cur->layer->kind == name_layer<T, R>::kind_t::Mapped) {
      auto* m = static_cast<const Mapped<T, R>*>(cur->layer);
      bool below = false;
      std::optional<found<T>> r = find_name_opt(wrap, mark, name, m->outer, below);
      if (r) {
        r->second = (*m->transform)(r->second, below);
        mapped = true;
      }
      return r;
    }
    auto* o = static_cast<const Opened<T, R>*>(cur->layer);
    if (const R* c = o->components->find_opt(name)) {
      T data = wrap(*c);
      if (mark && o->on_use) {
        bool hidden_mapped = false;
        std::optional<found<T>> hidden = find_name_opt(wrap, false, name, o->outer, hidden_mapped);
        std::optional<std::pair<T, T>> pair;
        if (hidden) pair.emplace(hidden->second, data);
        (*o->on_use)(interned_string(name), o->report(pair));
      }
      return found<T>{Path::dot(o->root, name), data};
    }
    cur = &o->outer;
  }
}
}  // namespace detail

// The innermost binding of the name. With `mark`, a name found through an open that has a use
// callback reports to it what the open hides (hidden data first).
template <class T, class R>
std::optional<found<T>> find_name_opt(wrap_fn<T, R> wrap, bool mark, std::string_view name,
                                      const t<T, R>& tbl) {
  bool mapped = false;
  return detail::find_name_opt(wrap, mark, name, tbl, mapped);
}

// The identifier of the innermost binding of the name when that binding is one of the tables
// (not a component of an opened module); null otherwise, or when the name is unbound. Makes no
// path: the printer asks it of every type constructor it prints.
template <class T, class R>
const Ident::t* find_ident_opt(std::string_view name, const t<T, R>& tbl) {
  const t<T, R>* cur = &tbl;
  for (;;) {
    if (auto b = cur->current.find_name(name); b.id) return b.id;
    if (!cur->layer) return nullptr;
    if (cur->layer->kind == name_layer<T, R>::kind_t::Mapped) {
      cur = &static_cast<const Mapped<T, R>*>(cur->layer)->outer;  // a mapping keeps the path
      continue;
    }
    auto* o = static_cast<const Opened<T, R>*>(cur->layer);
    if (o->components->find_opt(name)) return nullptr;
    cur = &o->outer;
  }
}

template <class T, class R>
found<T> find_name(wrap_fn<T, R> wrap, bool mark, std::string_view name, const t<T, R>& tbl) {
  if (auto r = find_name_opt(wrap, mark, name, tbl)) return *r;
  throw Not_found();
}

// Every binding of the name, innermost first.
template <class T, class R>
std::vector<found<T>> find_all(wrap_fn<T, R> wrap, std::string_view name, const t<T, R>& tbl) {
  std::vector<found<T>> out;
  for (auto& [id, d] : tbl.current.find_all(name)) out.emplace_back(Path::ident(id), d);
  if (!tbl.layer) return out;
  if (tbl.layer->kind == name_layer<T, R>::kind_t::Opened) {
    auto* o = static_cast<const Opened<T, R>*>(tbl.layer);
    if (const R* c = o->components->find_opt(name)) out.emplace_back(Path::dot(o->root, name), wrap(*c));
    for (auto& r : find_all(wrap, name, o->outer)) out.push_back(r);
  } else {
    auto* m = static_cast<const Mapped<T, R>*>(tbl.layer);
    // Copied afresh: which of these a mapping made is not kept.
    for (auto& [p, d] : find_all(wrap, name, m->outer))
      out.emplace_back(p, (*m->transform)(d, false));
  }
  return out;
}

namespace detail {
template <class T, class R, class F, class A>
A fold_name_mapped(wrap_fn<T, R> wrap, F& f, const t<T, R>& tbl, A acc,
                   const std::vector<const transform_fn<T>*>& maps) {
  auto through = [&maps](T d) {
    for (size_t i = maps.size(); i-- > 0;) d = (*maps[i])(d, i + 1 < maps.size());
    return d;
  };
  acc = Ident::fold_name(
      [&](const Ident::t* id, const T& d, A a) {
        return f(id->name, found<T>{Path::ident(id), through(d)}, std::move(a));
      },
      tbl.current.tree(), std::move(acc));
  if (!tbl.layer) return acc;
  if (tbl.layer->kind == name_layer<T, R>::kind_t::Opened) {
    auto* o = static_cast<const Opened<T, R>*>(tbl.layer);
    for (const auto& [name, c] : o->components->bindings)
      acc = f(name, found<T>{Path::dot(o->root, name), through(wrap(c))}, std::move(acc));
    return fold_name_mapped(wrap, f, o->outer, std::move(acc), maps);
  }
  auto* m = static_cast<const Mapped<T, R>*>(tbl.layer);
  std::vector<const transform_fn<T>*> inner = maps;
  inner.push_back(m->transform);
  return fold_name_mapped(wrap, f, m->outer, std::move(acc), inner);
}
}  // namespace detail

// f(name, (path, data), acc) over the newest binding of each name of `current`, then each
// layer's components in name order, down the stack; below a mapping, data are transformed.
template <class T, class R, class F, class A>
A fold_name(wrap_fn<T, R> wrap, F&& f, const t<T, R>& tbl, A acc) {
  return detail::fold_name_mapped(wrap, f, tbl, std::move(acc), {});
}

// The identifiers of every binding of `current` put in front of `acc` (a list, head first),
// then those of every table down the stack in front of that: the deepest bindings come first.
template <class T, class R>
std::vector<const Ident::t*> local_keys(const t<T, R>& tbl, std::vector<const Ident::t*> acc) {
  std::reverse(acc.begin(), acc.end());
  for (const t<T, R>* cur = &tbl;;) {
    table_detail::push_keys(cur->current, acc);
    if (!cur->layer) break;
    cur = cur->layer->kind == name_layer<T, R>::kind_t::Opened
              ? &static_cast<const Opened<T, R>*>(cur->layer)->outer
              : &static_cast<const Mapped<T, R>*>(cur->layer)->outer;
  }
  std::reverse(acc.begin(), acc.end());
  return acc;
}

namespace detail {
template <class T, class R, class F>
void iter_mapped(wrap_fn<T, R> wrap, F& f, const t<T, R>& tbl,
                 const std::vector<const transform_fn<T>*>& maps) {
  auto through = [&maps](T d) {
    for (size_t i = maps.size(); i-- > 0;) d = (*maps[i])(d, i + 1 < maps.size());
    return d;
  };
  Ident::iter([&](const Ident::t* id, const T& d) { f(id, found<T>{Path::ident(id), through(d)}); },
              tbl.current.tree());
  if (!tbl.layer) return;
  if (tbl.layer->kind == name_layer<T, R>::kind_t::Opened) {
    auto* o = static_cast<const Opened<T, R>*>(tbl.layer);
    const int64_t scope = Path::scope(o->root);
    for (const auto& [name, c] : o->components->bindings)
      f(Ident::create_scoped(scope, name), found<T>{Path::dot(o->root, name), through(wrap(c))});
    return iter_mapped(wrap, f, o->outer, maps);
  }
  auto* m = static_cast<const Mapped<T, R>*>(tbl.layer);
  std::vector<const transform_fn<T>*> inner = maps;
  inner.push_back(m->transform);
  iter_mapped(wrap, f, m->outer, inner);
}
}  // namespace detail

// f(identifier, (path, data)) for the newest binding of each name, then each open's components
// in name order (a fresh identifier of the component's name, at the scope of the open's root).
template <class T, class R, class F>
void iter(wrap_fn<T, R> wrap, F&& f, const t<T, R>& tbl) {
  detail::iter_mapped(wrap, f, tbl, {});
}

// The local bindings of tbl2 that tbl1 does not bind, in the order of `local_keys`.
template <class T, class R>
std::vector<const Ident::t*> diff_keys(const t<T, R>& tbl1, const t<T, R>& tbl2) {
  std::vector<const Ident::t*> out;
  for (const Ident::t* id : local_keys(tbl2, {}))
    if (!find_same_opt(id, tbl1)) out.push_back(id);
  return out;
}

}  // namespace Name_table

template <class T>
struct component_open;

namespace Component_table {

template <class T>
struct t {
  local_table<T> current;
  const component_open<T>* opened = nullptr;  // none: nothing below
};

}  // namespace Component_table

template <class T>
struct component_open {
  const name_map<arena_list<T>>* components;  // each name's data newest first
  const Path::t* root;
  const use_callback* on_use;  // null: none
  report_maker<T> report;
  Component_table::t<T> outer;
};

namespace Component_table {

template <class T>
t<T> add(const Ident::t* id, const T& data, const t<T>& tbl) {
  return {tbl.current.add(id, data), tbl.opened};
}

template <class T>
t<T> add_open(use_callback on_use, std::type_identity_t<report_maker<T>> report,
              const Path::t* root, const name_map<arena_list<T>>* components, const t<T>& tbl) {
  Arena& arena = Typing_arena::current();
  const use_callback* cb = on_use ? arena.make<use_callback>(std::move(on_use)) : nullptr;
  return {local_table<T>(),
          arena.make<component_open<T>>(component_open<T>{components, root, cb, report, tbl})};
}

template <class T>
t<T> remove_last_open(const Path::t* root, const t<T>& tbl) {
  TAVIK_ASSERT(tbl.opened && Path::same(tbl.opened->root, root));
  const t<T>& outer = tbl.opened->outer;
  Ident::tbl<T> cur = Ident::fold_all(
      [](const Ident::t* id, const T& d, Ident::tbl<T> acc) { return Ident::add(id, d, acc); },
      tbl.current.tree(), outer.current.tree());
  return {local_table<T>(cur), outer.opened};
}

template <class T>
std::optional<T> find_same_opt(const Ident::t* id, const t<T>& tbl) {
  for (const t<T>* cur = &tbl;; cur = &cur->opened->outer) {
    if (const T* d = cur->current.find_same(id)) return *d;
    if (!cur->opened) return std::nullopt;
  }
}

template <class T>
T find_same(const Ident::t* id, const t<T>& tbl) {
  if (std::optional<T> d = find_same_opt(id, tbl)) return *d;
  throw Not_found();
}

// The candidates of a name with their use actions: a name most often has one.
template <class T>
using candidates = small_vector<std::pair<T, use_action>, 2>;

// Every candidate of the name, innermost first, each with its use action: for one found through
// an open that has a use callback, the action (when `mark`) reports what the open hides (found
// data first).
template <class T>
candidates<T> find_all(bool mark, std::string_view name, const t<T>& tbl) {
  candidates<T> out;
  for (auto& [id, d] : tbl.current.find_all(name)) out.emplace_back(d, use_action([] {}));
  if (!tbl.opened) return out;
  const component_open<T>* o = tbl.opened;
  candidates<T> rest = find_all(mark, name, o->outer);
  if (const arena_list<T>* ds = o->components->find_opt(name)) {
    std::optional<T> hidden;
    if (!rest.empty()) hidden = rest.front().first;
    for (const T& d : *ds) {
      if (!mark || !o->on_use) {
        out.emplace_back(d, use_action([] {}));
        continue;
      }
      interned_string n(name);
      out.emplace_back(d, use_action([o, n, d, hidden] {
                         std::optional<std::pair<T, T>> pair;
                         if (hidden) pair.emplace(d, *hidden);
                         (*o->on_use)(n, o->report(pair));
                       }));
    }
  }
  for (auto& r : rest) out.push_back(std::move(r));
  return out;
}

// f(data, acc) over the newest binding of each name of `current`, then the open's components in
// name order (each name's list from its last element to its first), down the stack.
template <class T, class F, class A>
A fold_name(F&& f, const t<T>& tbl, A acc) {
  for (const t<T>* cur = &tbl;; cur = &cur->opened->outer) {
    acc = Ident::fold_name([&](const Ident::t*, const T& d, A a) { return f(d, std::move(a)); },
                           cur->current.tree(), std::move(acc));
    if (!cur->opened) return acc;
    for (const auto& [name, ds] : cur->opened->components->bindings)
      for (size_t i = ds.size(); i-- > 0;) acc = f(ds[i], std::move(acc));
  }
}

template <class T>
std::vector<const Ident::t*> local_keys(const t<T>& tbl, std::vector<const Ident::t*> acc) {
  std::reverse(acc.begin(), acc.end());
  for (const t<T>* cur = &tbl;; cur = &cur->opened->outer) {
    table_detail::push_keys(cur->current, acc);
    if (!cur->opened) break;
  }
  std::reverse(acc.begin(), acc.end());
  return acc;
}

// The local bindings of tbl2 whose data pass `is_local` and that tbl1 does not bind.
template <class T, class L>
std::vector<const Ident::t*> diff_keys(L&& is_local, const t<T>& tbl1, const t<T>& tbl2) {
  std::vector<const Ident::t*> out;
  for (const Ident::t* id : local_keys(tbl2, {}))
    if (is_local(find_same(id, tbl2)) && !find_same_opt(id, tbl1)) out.push_back(id);
  return out;
}

}  // namespace Component_table

}  // namespace tavik::Env
