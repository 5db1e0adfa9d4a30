// Generic walks over any type whose layout is declared (utils/layout.h), for tests of trees:
// structural comparison with the path to the first difference, and a sampler that builds values
// using every constructor of every family and enum it meets.
//
// Template-heavy: include it only in the one file that instantiates it for a tree
// (tests/support/parsetree_compare.cpp and parsetree_sample.cpp).
#pragma once

#include <cxxabi.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <stdexcept>
#include <string>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <typeindex>
#include <typeinfo>
#include <unordered_map>
#include <utility>
#include <variant>
#include <vector>

#include "tavik/utils/arena.h"
#include "tavik/utils/interned_string.h"
#include "tavik/utils/layout.h"
#include "tavik/utils/layout_traits.h"

namespace tavik::test::layout_walk {

using Layout::family;
using Layout::is_arena_array_ptr;
using Layout::is_list;
using Layout::is_optional;
using Layout::is_tree_map;
using Layout::is_tree_set;
using Layout::is_tuple;
using Layout::is_variant;
template <class T>
concept sized_enum = std::is_enum_v<T> && requires(const T* p) {
  tavik_enum_size(p);
};

inline std::string type_name(const std::type_info& t) {
  int status = 0;
  char* s = abi::__cxa_demangle(t.name(), nullptr, nullptr, &status);
  std::string name = status == 0 ? s : t.name();
  std::free(s);
  return name;
}

// ---- structural comparison ----

// Compares two values field by field, following pointers (the same pointer is equal to itself
// without a look). `path` then names where they first differ: list indexes, field numbers and
// the constructors met on the way. Graphs may have cycles (type graphs do): a pair of objects
// met again while they are compared, or after, counts as equal.
//
// Pointers to an `Opaque` type are equal when they are the same pointer; their targets are never
// looked at (nor need be complete): the environments of typed trees, say.
template <class... Opaque>
class basic_comparer {
 public:
  basic_comparer() = default;
  // `Skip` is a type whose values, and lists of them, are left out of the comparison (the
  // source locations, for trees read back from printed text).
  template <class Skip>
  static basic_comparer skipping() {
    basic_comparer c;
    c.skip_ = &typeid(Skip);
    return c;
  }
  // Also requires the same sharing: objects held by pointer correspond one to one (an object
  // reached twice on one side is one object reached twice on the other), for a value read back.
  static basic_comparer with_sharing() {
    basic_comparer c;
    c.sharing_ = true;
    return c;
  }

  template <class T>
  bool equal(const T& a, const T& b) {
    if (!differs_) compare(a, b);
    return !differs_;
  }
  const std::string& difference() const { return difference_; }

 private:
  // One step of the path from the root: a field or tuple element, a list element, or the
  // constructor of a node. Kept plain so that each type's comparison stays small; the text is
  // made only when a difference is found.
  struct step {
    enum { field, element, constructor } kind;
    size_t index;
    const std::type_info* type;
  };

  template <class R>
  void compare_fields(const R& a, const R& b) {
    Layout::zip_fields(a, b, [this](size_t n, const auto& x, const auto& y) {
      if (differs_) return;
      path_.push_back({step::field, n, nullptr});
      compare(x, y);
      if (!differs_) path_.pop_back();
    });
  }

  void fail(const std::string& what) {
    differs_ = true;
    std::string where;
    for (const step& s : path_) {
      switch (s.kind) {
        case step::field: where += "." + std::to_string(s.index); break;
        case step::element: where += "[" + std::to_string(s.index) + "]"; break;
        case step::constructor: where += "(" + type_name(*s.type) + ")"; break;
      }
    }
    difference_ = (where.empty() ? "at the root" : "at " + where) + ": " + what;
  }
  void fail_texts(std::string_view a, std::string_view b) {
    fail("texts \"" + std::string(a) + "\" and \"" + std::string(b) + "\"");
  }


  template <class T>
  bool skipped() const {
    if constexpr (is_list<T>::value) return skipped<typename T::value_type>();
    else return skip_ && typeid(T) == *skip_;
  }

  template <class T>
  void compare(const T& a, const T& b) {
    if (skipped<T>()) return;
    if constexpr (std::is_arithmetic_v<T> || std::is_enum_v<T>) {
      if (a != b) fail("values differ");
    } else if constexpr (std::is_same_v<T, arena_string> || std::is_same_v<T, std::string> ||
                         std::is_same_v<T, interned_string>) {
      if (std::string_view(a) != std::string_view(b)) fail_texts(a, b);
    } else if constexpr (std::is_same_v<T, boxed_int32> || std::is_same_v<T, boxed_int64> ||
                         std::is_same_v<T, boxed_nativeint>) {
      if (a.value != b.value) fail("values differ");
    } else if constexpr (is_list<T>::value) {
      // Counted once: a cons list counts its cells.
      const size_t n = a.size();
      if (n != b.size()) return fail("lengths differ");
      auto x = a.begin(), y = b.begin();
      for (size_t i = 0; i < n && !differs_; ++i, ++x, ++y) {
        path_.push_back({step::element, i, nullptr});
        compare(*x, *y);
        if (!differs_) path_.pop_back();
      }
    } else if constexpr (is_optional<T>::value) {
      if (a.has_value() != b.has_value()) return fail("one option is empty");
      if (a) compare(*a, *b);
    } else if constexpr (is_tree_map<T>::value) {
      compare(a.bindings, b.bindings);
    } else if constexpr (is_tree_set<T>::value) {
      compare(a.elements, b.elements);
    } else if constexpr (is_tuple<T>::value) {
      compare_tuple(a, b, std::make_index_sequence<std::tuple_size_v<T>>{});
    } else if constexpr (is_variant<T>::value) {
      if (a.index() != b.index()) return fail("constructors differ");
      std::visit(
          [&](const auto& x) {
            using C = std::remove_cvref_t<decltype(x)>;
            if constexpr (Layout::has_fields<C>) compare_fields(x, std::get<C>(b));
          },
          a);
    } else if constexpr (std::is_pointer_v<T>) {
      using P = std::remove_cv_t<std::remove_pointer_t<T>>;
      if (sharing_ && a && b) {
        // Also an object that stands for itself: it must do so everywhere.
        const void* x = a;
        const void* y = b;
        auto f = forward_.try_emplace(x, y).first;
        auto g = backward_.try_emplace(y, x).first;
        if (f->second != y || g->second != x) return fail("sharing differs");
      }
      if (a == b) return;
      if (!a || !b) return fail("a null pointer");
      if (!seen_.insert(a, b)) return;
      if constexpr ((std::is_same_v<P, Opaque> || ...)) {
        fail("opaque pointers differ");
      } else if constexpr (is_arena_array_ptr<T>::value) {
        if (a->size() != b->size()) return fail("lengths differ");
        for (size_t i = 0; i < a->size() && !differs_; ++i) {
          path_.push_back({step::element, i, nullptr});
          compare((*a)[i], (*b)[i]);
          if (!differs_) path_.pop_back();
        }
      } else if constexpr (family<P>) {
        if (a->kind != b->kind) return fail("constructors differ");
        tavik_dispatch(*a, [&](const auto& x) {
          using C = std::remove_cvref_t<decltype(x)>;
          path_.push_back({step::constructor, 0, &typeid(C)});
          if constexpr (Layout::has_fields<C>) compare_fields(x, static_cast<const C&>(*b));
          if (!differs_) path_.pop_back();
        });
      } else if constexpr (Layout::stored_apart<P>()) {
        compare_fields(P::tavik_store(*a), P::tavik_store(*b));
      } else {
        compare_fields(*a, *b);
      }
    } else if constexpr (Layout::stored_as_record<T>) {
      compare_fields(a.tavik_store(), b.tavik_store());
    } else if constexpr (Layout::has_fields<T>) {
      compare_fields(a, b);
    } else {
      static_assert(sizeof(T) == 0, "no declared layout for this type");
    }
  }

  template <class T, size_t... I>
  void compare_tuple(const T& a, const T& b, std::index_sequence<I...>) {
    auto one = [&](size_t n, const auto& x, const auto& y) {
      if (differs_) return;
      path_.push_back({step::field, n, nullptr});
      compare(x, y);
      if (!differs_) path_.pop_back();
    };
    (one(I, std::get<I>(a), std::get<I>(b)), ...);
  }

  std::vector<step> path_;
  const std::type_info* skip_ = nullptr;
  bool sharing_ = false;
  // The pairs of objects met so far: open addressing in one array, as trees of a million nodes
  // are compared and the tests' own code is not optimised.
  class pair_set {
   public:
    // Whether the pair of non-null pointers is new; it is in the set after.
    bool insert(const void* a, const void* b) {
      if (2 * (count_ + 1) > slots_.size()) grow();
      const size_t mask = slots_.size() - 1;
      for (size_t i = slot_of(a, b) & mask;; i = (i + 1) & mask) {
        slot& s = slots_[i];
        if (s.a == nullptr) {
          s = {a, b};
          ++count_;
          return true;
        }
        if (s.a == a && s.b == b) return false;
      }
    }

   private:
    struct slot {
      const void* a = nullptr;
      const void* b = nullptr;
    };
    static size_t slot_of(const void* a, const void* b) {
      uint64_t h = (reinterpret_cast<uintptr_t>(a) * 0x9E3779B97F4A7C15ull) ^
                   reinterpret_cast<uintptr_t>(b);
      h *= 0xFF51AFD7ED558CCDull;
      return static_cast<size_t>(h ^ (h >> 32));
    }
    void grow() {
      std::vector<slot> old(std::max<size_t>(1024, 2 * slots_.size()));
      old.swap(slots_);
      count_ = 0;
      for (const slot& s : old)
        if (s.a != nullptr) insert(s.a, s.b);
    }
    std::vector<slot> slots_;
    size_t count_ = 0;
  };

  std::unordered_map<const void*, const void*> forward_, backward_;
  bool differs_ = false;
  std::string difference_;
  pair_set seen_;
};
using comparer = basic_comparer<>;

// ---- sampling ----

// Builds values of declared types in an arena, so that repeated samples use every constructor
// of every family and enum reachable from the types sampled.
//
// The types form a graph: a node per family, per record held by pointer and per enum, an edge
// from each constructor (or record) to the nodes its fields hold directly. Each sample follows
// one path through it to the nearest constructor not used yet (by distances in the graph) and
// takes it; everything off the path is the smallest value: empty lists, no options, and for a
// family the constructor that holds the fewest pointers. So every sample is finite and uses at
// least one new constructor while any is left. Variants count as families of their
// alternatives.
//
// Lists and options of pointers to a `LeftOut` type stay empty and pointers to it stay null, and
// the sampler never looks into that type (nor instantiates anything for it): the parse tree's
// attributes, say, for a tree that only carries them. Unless the type is given a source of
// values (`provide`): real leaves of another layer, such as the type nodes of a typed tree.
template <class... LeftOut>
class basic_sampler {
 public:
  explicit basic_sampler(Arena& a) : arena_(a) {}

  // From now on pointers to the left-out type P are `next()`, and lists and options of them hold
  // one such pointer: a source that hands out the same few objects makes trees share them.
  template <class P>
  void provide(std::function<P*()> next) {
    providers_[provider_key<std::remove_cv_t<P>>()] = [next] {
      return const_cast<void*>(static_cast<const void*>(next()));
    };
  }

  // A new value of T (nodes in the arena).
  template <class T>
  T sample() {
    T out{};
    fill(out, reach_dist(refs_of<T>().all), 0);
    return out;
  }

  // Registers the types reachable from T, so that complete() and missing() account for them.
  template <class T>
  void reach() {
    refs_of<T>();
  }

  // Whether every constructor registered was used.
  bool complete() const { return used_count_ == constructors(); }
  size_t used() const { return used_count_; }
  // "<type>: <numbers of the constructors never used>", for each family or enum that has some.
  std::vector<std::string> missing() const {
    std::vector<std::string> out;
    for (const node& g : nodes_) {
      std::string unused;
      for (size_t k = 0; k < g.used.size(); ++k)
        if (!g.used[k]) unused += " " + std::to_string(k);
      if (!unused.empty()) out.push_back(g.name + ":" + unused);
    }
    return out;
  }
  size_t families() const { return count(node_kind::family); }
  size_t enums() const { return count(node_kind::enumeration); }
  size_t constructors() const {
    size_t n = 0;
    for (const node& g : nodes_) n += g.used.size();
    return n;
  }

 private:
  static constexpr int unreachable = 1 << 30;

  // Lists and options of pointers to a left-out type (always empty), and such pointers (null).
  template <class T>
  static constexpr bool left_out() {
    if constexpr (is_list<T>::value || is_optional<T>::value) {
      using E = typename T::value_type;
      if constexpr (std::is_pointer_v<E>)
        return (std::is_same_v<std::remove_cv_t<std::remove_pointer_t<E>>, LeftOut> || ...);
      else
        return false;
    } else if constexpr (std::is_pointer_v<T>) {
      return (std::is_same_v<std::remove_cv_t<std::remove_pointer_t<T>>, LeftOut> || ...);
    } else {
      return false;
    }
  }
  enum class node_kind { family, record, enumeration };
  // The nodes a value refers to directly: all of them, and those it must hold (not through a
  // list or an option).
  struct refs {
    std::vector<int> all, required;
    void add(const refs& r) {
      all.insert(all.end(), r.all.begin(), r.all.end());
      required.insert(required.end(), r.required.begin(), r.required.end());
    }
  };
  struct node {
    std::string name;
    node_kind kind;
    std::vector<bool> used;   // families and enums, per constructor
    std::vector<refs> edges;  // per constructor; a record has one
    size_t next = 0;          // enums off the path take their constructors in turn
  };

  size_t count(node_kind k) const {
    size_t n = 0;
    for (const node& g : nodes_) n += g.kind == k;
    return n;
  }

  // The node of a family, record or enum, registered (with its edges) on first use.
  template <class P>
  int node_of() {
    auto [it, fresh] = ids_.try_emplace(typeid(P), static_cast<int>(nodes_.size()));
    int id = it->second;
    if (!fresh) return id;
    nodes_.push_back({type_name(typeid(P)), node_kind::record, {}, {}, 0});
    std::vector<refs> edges;
    if constexpr (std::is_enum_v<P>) {
      nodes_[id].kind = node_kind::enumeration;
      nodes_[id].used.assign(tavik_enum_size(static_cast<const P*>(nullptr)), false);
    } else if constexpr (is_variant<P>::value) {
      nodes_[id].kind = node_kind::family;
      nodes_[id].used.assign(std::variant_size_v<P>, false);
      edges.resize(std::variant_size_v<P>);
      [&]<size_t... I>(std::index_sequence<I...>) {
        auto one = [&](size_t k, auto* type) {
          using C = std::remove_pointer_t<decltype(type)>;
          if constexpr (Layout::has_fields<C>) edges[k] = field_refs<C>();
        };
        (one(I, static_cast<std::variant_alternative_t<I, P>*>(nullptr)), ...);
      }
      (std::make_index_sequence<std::variant_size_v<P>>{});
    } else if constexpr (family<P>) {
      constexpr auto constant = tavik_constructors(static_cast<const P*>(nullptr));
      nodes_[id].kind = node_kind::family;
      nodes_[id].used.assign(constant.size(), false);
      edges.resize(constant.size());
      for (size_t k = 0; k < constant.size(); ++k)
        tavik_dispatch_kind(static_cast<typename P::kind_t>(k), [&](auto* type) {
          using C = std::remove_pointer_t<decltype(type)>;
          if constexpr (Layout::has_fields<C>) edges[k] = field_refs<C>();
        });
    } else {
      edges.push_back(field_refs<P>());
    }
    nodes_[id].edges = std::move(edges);
    ++epoch_;
    return id;
  }

  template <class T>
  const refs& refs_of() {
    auto it = refs_.find(typeid(T));
    if (it != refs_.end()) return it->second;
    refs out;
    if constexpr (left_out<T>()) {
    } else if constexpr (is_list<T>::value || is_optional<T>::value) {
      out.all = refs_of<typename T::value_type>().all;
    } else if constexpr (is_tree_map<T>::value) {
      out.all = refs_of<typename decltype(T::bindings)::value_type>().all;
    } else if constexpr (is_tree_set<T>::value) {
      out.all = refs_of<typename decltype(T::elements)::value_type>().all;
    } else if constexpr (is_arena_array_ptr<T>::value) {
      out.all = refs_of<typename std::remove_pointer_t<T>::value_type>().all;
    } else if constexpr (is_variant<T>::value) {
      int id = node_of<T>();
      out.all.push_back(id);
      out.required.push_back(id);
    } else if constexpr (is_tuple<T>::value) {
      [&]<size_t... I>(std::index_sequence<I...>) {
        (out.add(refs_of<std::tuple_element_t<I, T>>()), ...);
      }
      (std::make_index_sequence<std::tuple_size_v<T>>{});
    } else if constexpr (sized_enum<T>) {
      out.all.push_back(node_of<T>());
    } else if constexpr (std::is_pointer_v<T>) {
      int id = node_of<std::remove_cv_t<std::remove_pointer_t<T>>>();
      out.all.push_back(id);
      out.required.push_back(id);
    } else if constexpr (Layout::stored_as_record<T>) {
      out = field_refs<typename T::tavik_stored>();
    } else if constexpr (Layout::has_fields<T>) {
      out = field_refs<T>();
    }
    return refs_.insert_or_assign(typeid(T), std::move(out)).first->second;
  }

  template <class R>
  refs field_refs() {
    refs out;
    R probe{};
    auto visit = [&](const auto& f) { out.add(refs_of<std::remove_cvref_t<decltype(f)>>()); };
    probe.tavik_fields(visit);
    return out;
  }

  // The distance of each node to the nearest constructor not used yet.
  const std::vector<int>& distances() {
    if (dist_epoch_ == epoch_ && dist_.size() == nodes_.size()) return dist_;
    dist_.assign(nodes_.size(), unreachable);
    for (size_t i = 0; i < nodes_.size(); ++i)
      for (bool u : nodes_[i].used)
        if (!u) dist_[i] = 0;
    for (bool changed = true; changed;) {
      changed = false;
      for (size_t i = 0; i < nodes_.size(); ++i)
        for (const refs& e : nodes_[i].edges)
          for (int j : e.all)
            if (dist_[j] + 1 < dist_[i]) dist_[i] = dist_[j] + 1, changed = true;
    }
    dist_epoch_ = epoch_;
    return dist_;
  }
  int reach_dist(const std::vector<int>& ids) {
    int d = unreachable;
    for (int j : ids) d = std::min(d, distances()[j]);
    return d;
  }

  // The constructor a family takes: on the path, one not used yet, or else the one nearest to
  // one; off the path, the one that must hold the fewest pointers.
  size_t choose(int id, bool on_path) {
    const node& g = nodes_[id];
    size_t best = 0;
    int best_score = unreachable + 1;
    for (size_t k = 0; k < g.used.size(); ++k) {
      // An enum's constructors hold nothing: they have no edges.
      const refs* e = k < g.edges.size() ? &g.edges[k] : nullptr;
      int score = !on_path     ? (e ? static_cast<int>(e->required.size()) : 0)
                  : !g.used[k] ? -1
                  : e          ? reach_dist(e->all)
                               : unreachable;
      if (score < best_score) best = k, best_score = score;
    }
    mark_used(id, best);
    return best;
  }

  // Fills the parts of a record, constructor or tuple. `target` is the distance to an unused
  // constructor that the path keeps to (unreachable: off the path); the first part at that
  // distance stays on the path.
  struct part_filler {
    basic_sampler& s;
    int target;
    int depth;
    bool pending = target != unreachable;
    template <class F>
    void operator()(F& f) {
      int d = pending ? s.reach_dist(s.template refs_of<F>().all) : unreachable;
      bool here = pending && d == target;
      if (here) pending = false;
      s.fill(f, here ? d : unreachable, depth);
    }
  };
  template <class R>
  void fill_fields(R& r, int target, int depth) {
    part_filler f{*this, target, depth};
    r.tavik_fields(f);
  }

  // `target` as for part_filler.
  template <class T>
  void fill(T& out, int target, int depth) {
    if (depth > 1000) throw std::logic_error("sampler: no finite value of this type");
    bool on_path = target != unreachable;
    ++counter_;
    if constexpr (std::is_same_v<T, bool>) {
      out = counter_ % 2 == 0;
    } else if constexpr (std::is_same_v<T, char>) {
      out = static_cast<char>('a' + counter_ % 26);
    } else if constexpr (std::is_integral_v<T>) {
      out = static_cast<T>(counter_ % 1000);
    } else if constexpr (std::is_same_v<T, boxed_int32> || std::is_same_v<T, boxed_int64> ||
                         std::is_same_v<T, boxed_nativeint>) {
      out.value = static_cast<decltype(out.value)>(counter_ % 1000);
    } else if constexpr (sized_enum<T>) {
      int id = node_of<T>();
      size_t k = on_path ? choose(id, true) : nodes_[id].next++ % nodes_[id].used.size();
      mark_used(id, k);
      out = static_cast<T>(k);
    } else if constexpr (left_out<T>()) {
      out = T();
      if constexpr (std::is_pointer_v<T>) {
        if (void* p = provided<std::remove_pointer_t<T>>()) out = static_cast<T>(p);
      } else {
        using E = typename T::value_type;
        if (void* p = provided<std::remove_pointer_t<E>>()) {
          E item = static_cast<E>(p);
          if constexpr (std::is_same_v<T, cons_list<E>>)
            out = arena_.cons(item, T());
          else if constexpr (std::is_same_v<T, std::vector<E>> || std::is_same_v<T, array<E>>)
            out = T{item};
          else if constexpr (is_list<T>::value)
            out = arena_.make_list(&item, 1);
          else
            out = T(item);
        }
      }
    } else if constexpr (std::is_same_v<T, arena_string>) {
      out = arena_.make_string("s" + std::to_string(counter_));
    } else if constexpr (std::is_same_v<T, std::string>) {
      out = "s" + std::to_string(counter_);
    } else if constexpr (is_tree_map<T>::value) {
      using B = typename decltype(T::bindings)::value_type;
      B item{};
      if (on_path) fill(item, target, depth);
      if constexpr (std::is_same_v<decltype(T::bindings), std::vector<B>>) {
        if (on_path) out.bindings.push_back(item);
      } else {
        out.bindings = on_path ? arena_.make_list(&item, 1) : decltype(T::bindings)();
      }
    } else if constexpr (is_tree_set<T>::value) {
      using E = typename decltype(T::elements)::value_type;
      E item{};
      if (on_path) fill(item, target, depth);
      out.elements = on_path ? arena_.make_list(&item, 1) : decltype(T::elements)();
    } else if constexpr (is_arena_array_ptr<T>::value) {
      using E = typename std::remove_pointer_t<T>::value_type;
      auto* a = arena_.make_array<E>(on_path ? 1 : 0);
      if (on_path) fill((*a)[0], target, depth);
      out = a;
    } else if constexpr (is_variant<T>::value) {
      int id = node_of<T>();
      size_t k = choose(id, on_path);
      int next = on_path ? reach_dist(nodes_[id].edges[k].all) : unreachable;
      [&]<size_t... I>(std::index_sequence<I...>) {
        auto one = [&](auto index) {
          constexpr size_t i = decltype(index)::value;
          if (i != k) return;
          auto& alt = out.template emplace<i>();
          using C = std::remove_cvref_t<decltype(alt)>;
          if constexpr (Layout::has_fields<C>) fill_fields(alt, next, depth + 1);
        };
        (one(std::integral_constant<size_t, I>{}), ...);
      }
      (std::make_index_sequence<std::variant_size_v<T>>{});
    } else if constexpr (std::is_same_v<T, interned_string>) {
      out = interned_string(counter_ % 2 ? "sample.tv" : "other.tv");
    } else if constexpr (is_list<T>::value || is_optional<T>::value) {
      using E = typename T::value_type;
      E item{};
      if (on_path) fill(item, target, depth);
      if constexpr (std::is_same_v<T, cons_list<E>>)
        out = on_path ? arena_.cons(item, T()) : T();
      else if constexpr (std::is_same_v<T, std::vector<E>> || std::is_same_v<T, array<E>>)
        out = on_path ? T{item} : T();
      else if constexpr (is_list<T>::value)
        out = on_path ? arena_.make_list(&item, 1) : T();
      else
        out = on_path ? T(item) : T();
    } else if constexpr (is_tuple<T>::value) {
      part_filler f{*this, target, depth};
      std::apply([&](auto&... e) { (f(e), ...); }, out);
    } else if constexpr (std::is_pointer_v<T>) {
      using P = std::remove_cv_t<std::remove_pointer_t<T>>;
      int id = node_of<P>();
      if constexpr (family<P>) {
        size_t k = choose(id, on_path);
        int next = on_path ? reach_dist(nodes_[id].edges[k].all) : unreachable;
        tavik_dispatch_kind(static_cast<typename P::kind_t>(k), [&](auto* type) {
          using C = std::remove_pointer_t<decltype(type)>;
          if constexpr (Layout::has_fields<C>) {
            C* c = arena_.make<C>();
            fill_fields(*c, next, depth + 1);
            out = c;
          } else {
            out = constant_node<C>();
          }
        });
      } else {
        P* p = arena_.make<P>();
        fill_fields(*p, on_path ? reach_dist(nodes_[id].edges[0].all) : unreachable, depth + 1);
        out = p;
      }
    } else if constexpr (Layout::stored_as_record<T>) {
      typename T::tavik_stored stored{};
      fill_fields(stored, target, depth);
      out = T::tavik_load(stored);
    } else if constexpr (Layout::has_fields<T>) {
      fill_fields(out, target, depth);
    } else {
      static_assert(sizeof(T) == 0, "no declared layout for this type");
    }
  }

  // A key per type, for types that may be incomplete (as left-out types may be).
  template <class P>
  static const void* provider_key() {
    static const char key = 0;
    return &key;
  }
  template <class P>
  void* provided() {
    auto it = providers_.find(provider_key<std::remove_cv_t<P>>());
    return it == providers_.end() ? nullptr : it->second();
  }

  void mark_used(int id, size_t k) {
    if (!nodes_[id].used[k]) {
      nodes_[id].used[k] = true;
      ++used_count_;
      ++epoch_;
    }
  }

  Arena& arena_;
  std::map<const void*, std::function<void*()>> providers_;
  std::vector<node> nodes_;
  std::map<std::type_index, int> ids_;
  std::map<std::type_index, refs> refs_;
  std::vector<int> dist_;
  uint64_t epoch_ = 0, dist_epoch_ = ~uint64_t{0};
  size_t used_count_ = 0;
  uint64_t counter_ = 0;
};

using sampler = basic_sampler<>;

// ---- finding the values of one type ----

// Finds every value of type Leaf in a value, in field order, with where it is held: the
// innermost record or constructor around it, and which field of that record holds it. Records
// for which `transparent` holds (located values, say) count as part of their holder.
template <class Leaf, template <class> class transparent>
class leaf_finder {
 public:
  struct found {
    const Leaf* leaf;
    std::string holder;  // the holder's type, without namespaces
    size_t field;
  };

  template <class T>
  void walk(const T& v) {
    visit(v);
  }
  const std::vector<found>& leaves() const { return found_; }

 private:
  template <class T>
  void visit(const T& v) {
    if constexpr (std::is_same_v<T, Leaf>) {
      const auto& [holder, field] = holders_.back();
      std::string name = type_name(*holder);
      size_t template_start = name.find('<');
      size_t last_colon = name.rfind("::", template_start);
      if (last_colon != std::string::npos) name.erase(0, last_colon + 2);
      found_.push_back({&v, name, field});
    } else if constexpr (is_list<T>::value) {
      for (const auto& e : v) visit(e);
    } else if constexpr (is_optional<T>::value) {
      if (v) visit(*v);
    } else if constexpr (is_tuple<T>::value) {
      std::apply([&](const auto&... e) { (visit(e), ...); }, v);
    } else if constexpr (is_tree_map<T>::value) {
      visit(v.bindings);
    } else if constexpr (is_tree_set<T>::value) {
      visit(v.elements);
    } else if constexpr (std::is_pointer_v<T>) {
      using P = std::remove_cv_t<std::remove_pointer_t<T>>;
      if constexpr (is_arena_array_ptr<T>::value)
        for (const auto& e : *v) visit(e);
      else if constexpr (family<P>)
        tavik_dispatch(*v, [&](const auto& c) { visit_record(c); });
      else if constexpr (Layout::has_fields<P>)
        visit_record(*v);
    } else if constexpr (Layout::has_fields<T>) {
      visit_record(v);
    }
  }

  template <class R>
  void visit_record(const R& r) {
    if constexpr (Layout::has_fields<R>) {
      if constexpr (transparent<R>::value) {
        r.tavik_fields(*this);
      } else {
        holders_.push_back({&typeid(R), 0});
        auto each = [&](const auto& f) {
          visit(f);
          ++holders_.back().second;
        };
        r.tavik_fields(each);
        holders_.pop_back();
      }
    }
  }

 public:
  // As the field visitor of transparent records.
  template <class F>
  void operator()(const F& f) {
    visit(f);
  }

 private:
  std::vector<std::pair<const std::type_info*, size_t>> holders_{{&typeid(void), 0}};
  std::vector<found> found_;
};

}  // namespace tavik::test::layout_walk
