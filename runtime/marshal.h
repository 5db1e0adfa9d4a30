// The one converter between the system's typed data and serialised values.
//
// Every type whose layout is declared (utils/layout.h) and every standard shape maps onto the
// value model by the same rules: integers, characters, booleans and enums are immediates;
// std::string, arena_string and interned_string are strings, double a float; std::vector,
// arena_list and cons_list are lists (a cons list's cells are data held by value: lists that
// share a tail each write it, as arrays would), tavik::array an array (of doubles: a float array);
// an arena_array held by pointer an array object, shared as records held by pointer are;
// tree_map and arena_tree_map the balanced tree of their bindings, arena_tree_set that of its
// elements; std::optional is
// none (0) or a one-field block; std::tuple and std::pair are tag-0 blocks; records are tag-0
// blocks of their fields; node families and std::variant number their constant and non-constant
// constructors apart; boxed integers are custom blocks; Obj::t is carried as it is. A type kept
// in a compact form of its own (Layout::stored_as_record) is written and read as its record.
//
// Objects held by pointer keep their sharing both ways: one C++ object written twice is one
// serialised object, and one serialised object read twice is one C++ object (cycles included).
// An interned string is written once and referred to after; a constant constructor of a node
// family reads as its one shared node (constant_node).
// Reading checks every shape and fails with a Failure naming what was expected.
//
// Include this header only where artefacts are read or written: it is template-heavy.
#pragma once

#include <cstddef>
#include <algorithm>
#include <array>
#include <cstring>
#include <cstdint>
#include <limits>
#include <memory>
#include <optional>
#include <string>
#include <tuple>
#include <type_traits>
#include <unordered_map>
#include <utility>
#include <variant>
#include <vector>

#include "tavik/runtime/custom.h"
#include "tavik/runtime/extern.h"
#include "tavik/runtime/intern.h"
#include "tavik/runtime/marshal_fwd.h"
#include "tavik/runtime/obj.h"
#include "tavik/utils/arena.h"
#include "tavik/utils/channels.h"
#include "tavik/utils/exn.h"
#include "tavik/utils/interned_string.h"
#include "tavik/utils/layout.h"
#include "tavik/utils/layout_traits.h"
#include "tavik/utils/pages.h"
#include "tavik/utils/stack_check.h"

namespace tavik::Marshal {

namespace detail {

// The converters through value graphs recurse: past this depth (which the large stack the
// programs run on holds, utils/program.h), or where the caller's stack runs short first, a read
// or write fails cleanly instead of exhausting the stack. The converters straight to and from
// bytes keep their pending work on a stack of their own.
inline constexpr int kMaxDepth = 200000;

[[noreturn]] void shape_error(const char* expected, Obj::t found);
[[noreturn]] void too_deep(bool reading);
[[noreturn]] void too_large();

// Counts one level of nesting for as long as it lives; past kMaxDepth, or on a short stack, the
// read or write fails.
template <bool Reading>
struct depth_guard {
  int& d;
  explicit depth_guard(int& depth) : d(depth) {
    if (++d > kMaxDepth || stack_is_short()) too_deep(Reading);
  }
  ~depth_guard() { --d; }
};

// The most pending work the writer straight to bytes keeps, as the value writer's pending
// fields: past it the write fails with Out_of_memory.
inline constexpr size_t kMaxPending = 104857600;
// How many levels the converters straight to and from bytes take in place (recursing) before
// they leave the rest as pending work.
inline constexpr int kInline = 32;

// The work a typed read of an input of this many bytes or words may take.
inline uint64_t read_budget(uint64_t input_size) { return 16 * input_size + (uint64_t{1} << 18); }
[[noreturn]] void shared_type_clash();
[[noreturn]] void null_pointer();

template <class T>
struct is_vector : std::false_type {};
template <class T, class A>
struct is_vector<std::vector<T, A>> : std::true_type {};
template <class T>
struct is_arena_list : std::false_type {};
template <class T>
struct is_arena_list<arena_list<T>> : std::true_type {};
template <class T>
struct is_arena_list<cons_list<T>> : std::true_type {};
template <class T>
struct is_cons_list : std::false_type {};
template <class T>
struct is_cons_list<cons_list<T>> : std::true_type {};

// Where a list held in an arena is read: n elements in one block, built in order by `emplace`,
// then the list over them (an array, or cells linked in that order).
template <class L>
struct arena_list_storage;
template <class E>
struct arena_list_storage<arena_list<E>> {
  E* items;
  arena_list_storage(Arena& arena, size_t n) : items(arena.list_storage<E>(n)) {}
  E& emplace(size_t i, size_t, E&& e) { return *new (items + i) E(std::move(e)); }
  arena_list<E> list(size_t) const { return arena_list<E>::of_storage(items); }
};
template <class E>
struct arena_list_storage<cons_list<E>> {
  list_cell<E>* cells;
  arena_list_storage(Arena& arena, size_t n)
      : cells(static_cast<list_cell<E>*>(
            arena.allocate(n * sizeof(list_cell<E>), alignof(list_cell<E>)))) {}
  E& emplace(size_t i, size_t n, E&& e) {
    return (new (cells + i) list_cell<E>{std::move(e), i + 1 < n ? cells + i + 1 : nullptr})->head;
  }
  cons_list<E> list(size_t) const { return cons_list<E>(cells); }
};
template <class T>
struct is_array : std::false_type {};
template <class T>
struct is_array<array<T>> : std::true_type {};
using Layout::is_tree_map;
template <class T>
struct is_arena_tree_map : std::false_type {};
template <class K, class V>
struct is_arena_tree_map<arena_tree_map<K, V>> : std::true_type {};
template <class T>
struct is_arena_tree_set : std::false_type {};
template <class K>
struct is_arena_tree_set<arena_tree_set<K>> : std::true_type {};
template <class T>
struct is_arena_array : std::false_type {};
template <class T>
struct is_arena_array<arena_array<T>> : std::true_type {};
using Layout::family;
using Layout::is_optional;
using Layout::is_tuple;
using Layout::is_variant;

template <class T>
concept sized_enum = std::is_enum_v<T> && requires(const T* p) { tavik_enum_size(p); };

// Ordinal of constructor k among the constructors of its kind (constant or not).
template <size_t N>
constexpr int ordinal(const std::array<bool, N>& constant, size_t k) {
  int n = 0;
  for (size_t i = 0; i < k; ++i)
    if (constant[i] == constant[k]) ++n;
  return n;
}
// The index of each constructor by its kind (constant or not) and its ordinal among them, -1
// past the last: reading a node looks it up instead of counting.
template <auto Constant>
inline constexpr auto constructor_table = [] {
  constexpr size_t N = Constant.size();
  std::array<std::array<int16_t, N>, 2> t{};
  for (auto& row : t) row.fill(-1);
  size_t n[2] = {0, 0};
  for (size_t i = 0; i < N; ++i) {
    const size_t kind = Constant[i] ? 1 : 0;
    t[kind][n[kind]++] = static_cast<int16_t>(i);
  }
  return t;
}();
// Index of the constructor with this ordinal among those of its kind; -1 when there is none.
template <auto Constant>
int constructor_index(bool want_constant, int ord) {
  if (ord < 0 || static_cast<size_t>(ord) >= Constant.size()) return -1;
  return constructor_table<Constant>[want_constant ? 1 : 0][static_cast<size_t>(ord)];
}

template <class V>
constexpr auto variant_constants() {
  return []<size_t... I>(std::index_sequence<I...>) {
    return std::array<bool, sizeof...(I)>{!Layout::has_fields<std::variant_alternative_t<I, V>>...};
  }(std::make_index_sequence<std::variant_size_v<V>>{});
}

// A unique address per C++ type, to tell apart the types one shared object is read as.
template <class T>
inline const char type_tag = 0;

struct field_count {
  size_t n = 0;
  template <class F>
  void operator()(const F& f) {
    if constexpr (std::is_same_v<F, more_fields>) n += f.values.size();
    else ++n;
  }
};

// Whether a record's last field is more_fields (it then takes any further fields).
struct last_field_probe {
  bool open = false;
  template <class F>
  void operator()(const F&) {
    open = std::is_same_v<F, more_fields>;
  }
};

// Checked where a record's layout is used: a member left out of TAVIK_FIELDS would silently be
// left out of the serialised form.
template <class T>
inline constexpr bool fields_checked = Layout::fields_cover_members<T>;

template <class T>
size_t block_size(const T& x) {
  field_count c;
  x.tavik_fields(c);
  return c.n;
}

// Whether a block of `size` fields holds a C: exactly its fields, or at least those before its
// more_fields.
template <class C>
bool fits(const C& c, uint64_t size) {
  constexpr size_t n = C::tavik_field_count;
  last_field_probe p;
  c.tavik_fields(p);
  return p.open ? size + 1 >= n : size == n;
}

// A small number per C++ type read through a pointer, to tell apart the types one shared object
// is read as (the kinds of Obj::decoder's table entries).
uint64_t next_type_id();
template <class T>
uint64_t type_id() {
  static const uint64_t id = next_type_id();
  return id;
}

// Whether the converters straight to and from bytes take a T in one go: its layout reaches no
// object held by pointer and no balanced tree, so converting it recurses only as deep as its
// type nests. Anything else is pending work on their own stack.
template <class T>
struct shallow;
template <class T>
inline constexpr bool shallow_v = shallow<T>::value;

template <class M>
struct member_type;
template <class F, class C>
struct member_type<F C::*> {
  using type = F;
};
template <class... M>
constexpr bool members_shallow(Layout::members<void, M...>*) {
  return (shallow_v<std::remove_cv_t<typename member_type<M>::type>> && ...);
}
template <class T>
constexpr bool record_shallow() {
  return members_shallow(
      static_cast<decltype(std::declval<const T&>().tavik_members())*>(nullptr));
}
template <class T, size_t... I>
constexpr bool tuple_shallow(std::index_sequence<I...>) {
  return (shallow_v<std::tuple_element_t<I, T>> && ...);
}
template <class C>
constexpr bool alternative_shallow() {
  if constexpr (Layout::has_fields<C>) return record_shallow<C>();
  else return true;
}
template <class T, size_t... I>
constexpr bool variant_shallow(std::index_sequence<I...>) {
  return (alternative_shallow<std::variant_alternative_t<I, T>>() && ...);
}

template <class T>
struct shallow {
  static constexpr bool compute() {
    if constexpr (Layout::stored_as_record<T>) {
      return shallow_v<typename T::tavik_stored>;
    } else if constexpr (std::is_arithmetic_v<T> || std::is_enum_v<T> ||
                         std::is_same_v<T, std::string> || std::is_same_v<T, arena_string> ||
                         std::is_same_v<T, interned_string> || std::is_same_v<T, Obj::t> ||
                         std::is_same_v<T, boxed_int32> || std::is_same_v<T, boxed_int64> ||
                         std::is_same_v<T, boxed_nativeint> || std::is_same_v<T, more_fields>) {
      return true;
    } else if constexpr (is_vector<T>::value || is_arena_list<T>::value || is_array<T>::value ||
                         is_optional<T>::value) {
      return shallow_v<typename T::value_type>;
    } else if constexpr (is_tuple<T>::value) {
      return tuple_shallow<T>(std::make_index_sequence<std::tuple_size_v<T>>{});
    } else if constexpr (is_variant<T>::value) {
      return variant_shallow<T>(std::make_index_sequence<std::variant_size_v<T>>{});
    } else if constexpr (std::is_pointer_v<T> || is_tree_map<T>::value ||
                         is_arena_tree_map<T>::value || is_arena_tree_set<T>::value) {
      return false;
    } else if constexpr (Layout::has_fields<T>) {
      return record_shallow<T>();
    } else {
      return false;
    }
  }
  static constexpr bool value = compute();
};

}  // namespace detail

class writer {
 public:
  explicit writer(Obj::heap& h) : h_(h) {}

  template <class T>
  Obj::t write(const T& x);

 private:
  using depth_guard = detail::depth_guard<false>;

  struct filler {
    writer& w;
    Obj::object* o;
    size_t i = 0;
    template <class F>
    void operator()(const F& f) {
      if constexpr (std::is_same_v<F, more_fields>) {
        for (Obj::t v : f.values) o->fields()[i++] = v;
      } else {
        Obj::t v = w.write(f);
        o->fields()[i++] = v;
      }
    }
  };

  // A constructor or record as a block of `tag`, filled after it is registered (cycles).
  template <class C>
  Obj::t fields_block(uint8_t tag, const C& c, const void* key) {
    static_assert(detail::fields_checked<C>,
                  "TAVIK_FIELDS must name every data member of the struct, in order");
    size_t n = detail::block_size(c);
    if (n == 0) return Obj::atom(tag);
    Obj::object* o = h_.block(tag, n);
    Obj::t v = Obj::t::of_object(o);
    if (key) shared_[key] = v;
    filler f{*this, o};
    c.tavik_fields(f);
    return v;
  }

  // The items [lo, hi) as a balanced tree, its height to `height`: a map's bindings (nodes of
  // left subtree, key, value, right subtree, height) or a set's elements (no value).
  template <bool Map, class Items>
  Obj::t write_tree(const Items& b, size_t lo, size_t hi, int64_t& height) {
    if (lo == hi) {
      height = 0;
      return Obj::t::of_int(0);
    }
    depth_guard g(depth_);
    size_t mid = lo + (hi - lo) / 2;
    int64_t hl, hr;
    Obj::t l = write_tree<Map>(b, lo, mid, hl);
    if constexpr (Map) {
      Obj::t k = write(b[mid].first);
      Obj::t v = write(b[mid].second);
      Obj::t r = write_tree<Map>(b, mid + 1, hi, hr);
      height = std::max(hl, hr) + 1;
      return h_.block_of(0, {l, k, v, r, Obj::t::of_int(height)});
    } else {
      Obj::t k = write(b[mid]);
      Obj::t r = write_tree<Map>(b, mid + 1, hi, hr);
      height = std::max(hl, hr) + 1;
      return h_.block_of(0, {l, k, r, Obj::t::of_int(height)});
    }
  }

  template <class Base, class C>
  Obj::t write_constructor(const C& c, const void* key) {
    constexpr auto constant = tavik_constructors(static_cast<const Base*>(nullptr));
    constexpr size_t k = static_cast<size_t>(C::kind_v);
    constexpr int ord = detail::ordinal(constant, k);
    if constexpr (!Layout::has_fields<C>) return Obj::t::of_int(ord);
    else return fields_block(static_cast<uint8_t>(ord), c, key);
  }

  Obj::heap& h_;
  std::unordered_map<const void*, Obj::t> shared_;
  int depth_ = 0;
};

class reader {
 public:
  // `budget` bounds the work of one read (values visited, bytes copied): parts of a file that
  // are shared but read by value are copied at each use, and a small hostile file could
  // otherwise expand without end (a cyclic list, or a long list shared by many records).
  reader(Arena& a, uint64_t budget) : arena_(a), budget_(budget) {}

  template <class T>
  void read(Obj::t v, T& out);

  // Whether an Obj::t of the input was kept in the result (its heap must then live on).
  bool kept_values() const { return kept_values_; }

 private:
  using depth_guard = detail::depth_guard<true>;

  struct field_reader {
    reader& r;
    const Obj::object* o;
    size_t i = 0;
    template <class F>
    void operator()(F& f) {
      if constexpr (std::is_same_v<F, more_fields>) {
        f.values.assign(o->fields() + i, o->fields() + o->size());
        r.kept_values_ = true;
        i = o->size();
      } else {
        r.read(o->fields()[i++], f);
      }
    }
  };

  // Checks that v is a block of `tag` whose size fits the fields of C, then reads them.
  template <class C>
  void read_fields(Obj::t v, uint8_t tag, C& c, const char* what) {
    static_assert(detail::fields_checked<C>,
                  "TAVIK_FIELDS must name every data member of the struct, in order");
    if (v.is_int()) detail::shape_error(what, v);
    const Obj::object* o = v.obj();
    if (o->tag() != tag) detail::shape_error(what, v);
    constexpr size_t n = C::tavik_field_count;
    detail::last_field_probe p;
    c.tavik_fields(p);
    if (p.open ? o->size() < n - 1 : o->size() != n) detail::shape_error(what, v);
    field_reader fr{*this, o};
    c.tavik_fields(fr);
  }

  // The object already read for this serialised object, as the same C++ type.
  template <class T>
  T* seen(const Obj::object* o) {
    auto it = shared_.find(o);
    if (it == shared_.end()) return nullptr;
    if (it->second.second != &detail::type_tag<T>) detail::shared_type_clash();
    return static_cast<T*>(it->second.first);
  }
  template <class T>
  void remember(const Obj::object* o, T* p) {
    shared_[o] = {p, &detail::type_tag<T>};
  }

  template <class Base>
  const Base* read_family(Obj::t v);

  // The bindings of a balanced tree in key order, by an in-order walk with an explicit stack;
  // a node reached twice (a cycle or a shared subtree) is not a tree.
  template <class K, class V>
  void read_tree(Obj::t v, std::vector<std::pair<K, V>>& out) {
    out.clear();
    walk_tree(v, 5, "a map", "a map node", [&](const Obj::object* o) {
      out.emplace_back();
      read(o->fields()[1], out.back().first);
      read(o->fields()[2], out.back().second);
    });
  }
  // A set's elements in order: nodes of left subtree, element, right subtree, height.
  template <class K>
  void read_set_tree(Obj::t v, std::vector<K>& out) {
    out.clear();
    walk_tree(v, 4, "a set", "a set node", [&](const Obj::object* o) {
      out.emplace_back();
      read(o->fields()[1], out.back());
    });
  }
  // Calls `each` on the nodes of a tree whose nodes have `width` fields (left subtree first,
  // right subtree and height last), in order.
  template <class F>
  void walk_tree(Obj::t v, size_t width, const char* what, const char* node_what, F&& each) {
    std::vector<const Obj::object*> pending;
    std::unordered_map<const Obj::object*, bool> visited;
    auto node_of = [&](Obj::t n) -> const Obj::object* {
      if (n.is_int()) {
        if (n.to_int() != 0) detail::shape_error(what, n);
        return nullptr;
      }
      const Obj::object* o = n.obj();
      if (o->tag() != 0 || o->size() != width || !o->fields()[width - 1].is_int())
        detail::shape_error(node_what, n);
      if (!visited.emplace(o, true).second) detail::shape_error(node_what, n);
      return o;
    };
    for (const Obj::object* cur = node_of(v); cur || !pending.empty();) {
      for (; cur; cur = node_of(cur->fields()[0])) pending.push_back(cur);
      const Obj::object* o = pending.back();
      pending.pop_back();
      each(o);
      cur = node_of(o->fields()[width - 2]);
    }
  }

  void spend(uint64_t work) {
    if (work > budget_ - used_) detail::too_large();
    used_ += work;
  }

  Arena& arena_;
  uint64_t budget_;
  uint64_t used_ = 0;
  std::unordered_map<const Obj::object*, std::pair<void*, const void*>> shared_;
  // The latest string read as an interned name: a tree's names are mostly one shared object.
  const Obj::object* last_name_obj_ = nullptr;
  interned_string last_name_;
  int depth_ = 0;
  bool kept_values_ = false;
};

// ---- writing ----

template <class T>
Obj::t writer::write(const T& x) {
  using namespace detail;
  if constexpr (Layout::stored_as_record<T>) {
    return write(x.tavik_store());
  } else if constexpr (std::is_same_v<T, bool>) {
    return Obj::t::of_int(x ? 1 : 0);
  } else if constexpr (std::is_same_v<T, char>) {
    return Obj::t::of_int(static_cast<unsigned char>(x));
  } else if constexpr (std::is_integral_v<T>) {
    return Obj::t::of_int(static_cast<int64_t>(x));
  } else if constexpr (std::is_enum_v<T>) {
    return Obj::t::of_int(static_cast<int64_t>(x));
  } else if constexpr (std::is_same_v<T, double>) {
    return Obj::t::of_object(h_.float_(x));
  } else if constexpr (std::is_same_v<T, std::string>) {
    return h_.of_string(x);
  } else if constexpr (std::is_same_v<T, arena_string>) {
    return h_.of_string(x.view());
  } else if constexpr (std::is_same_v<T, interned_string>) {
    // One string object per name: the name is written once, then referred to.
    auto [it, fresh] = shared_.try_emplace(x.identity());
    if (fresh) it->second = h_.of_string(x.view());
    return it->second;
  } else if constexpr (std::is_same_v<T, Obj::t>) {
    return x;
  } else if constexpr (std::is_same_v<T, boxed_int32>) {
    return Obj::box_int32(h_, x.value);
  } else if constexpr (std::is_same_v<T, boxed_int64>) {
    return Obj::box_int64(h_, x.value);
  } else if constexpr (std::is_same_v<T, boxed_nativeint>) {
    return Obj::box_nativeint(h_, x.value);
  } else if constexpr (is_cons_list<T>::value) {
    // Linked from the last element back, as the cells of the value are.
    std::vector<const typename T::value_type*> items;
    items.reserve(x.size());
    for (const auto& item : x) items.push_back(&item);
    Obj::t list = Obj::t::of_int(0);
    for (size_t i = items.size(); i-- > 0;) {
      Obj::t head = write(*items[i]);
      list = h_.block_of(0, {head, list});
    }
    return list;
  } else if constexpr (is_vector<T>::value || is_arena_list<T>::value) {
    Obj::t list = Obj::t::of_int(0);
    for (size_t i = x.size(); i-- > 0;) {
      Obj::t head = write(x[i]);
      list = h_.block_of(0, {head, list});
    }
    return list;
  } else if constexpr (is_array<T>::value) {
    if constexpr (std::is_same_v<typename T::value_type, double>) {
      if (x.empty()) return Obj::atom(0);
      Obj::object* o = h_.float_array(x.size());
      for (size_t i = 0; i < x.size(); ++i) o->doubles()[i] = x[i];
      return Obj::t::of_object(o);
    } else {
      if (x.empty()) return Obj::atom(0);
      Obj::object* o = h_.block(0, x.size());
      depth_guard g(depth_);
      for (size_t i = 0; i < x.size(); ++i) {
        Obj::t v = write(x[i]);
        o->fields()[i] = v;
      }
      return Obj::t::of_object(o);
    }
  } else if constexpr (is_tree_map<T>::value) {
    int64_t height;
    return write_tree<true>(x.bindings, 0, x.bindings.size(), height);
  } else if constexpr (is_arena_tree_set<T>::value) {
    int64_t height;
    return write_tree<false>(x.elements, 0, x.elements.size(), height);
  } else if constexpr (is_optional<T>::value) {
    if (!x) return Obj::t::of_int(0);
    depth_guard g(depth_);
    Obj::t v = write(*x);
    return h_.block_of(0, {v});
  } else if constexpr (is_tuple<T>::value) {
    depth_guard g(depth_);
    return std::apply(
        [&](const auto&... e) {
          Obj::object* o = h_.block(0, sizeof...(e));
          size_t i = 0;
          ((o->fields()[i++] = write(e)), ...);
          return Obj::t::of_object(o);
        },
        x);
  } else if constexpr (is_variant<T>::value) {
    depth_guard g(depth_);
    constexpr auto constant = variant_constants<T>();
    return std::visit(
        [&](const auto& c) -> Obj::t {
          using C = std::remove_cvref_t<decltype(c)>;
          const int ord = ordinal(constant, x.index());
          static_assert(Layout::has_fields<C> || std::is_empty_v<C>,
                        "a constructor struct with members needs TAVIK_FIELDS");
          if constexpr (!Layout::has_fields<C>) return Obj::t::of_int(ord);
          else return fields_block(static_cast<uint8_t>(ord), c, nullptr);
        },
        x);
  } else if constexpr (std::is_pointer_v<T>) {
    using P = std::remove_cv_t<std::remove_pointer_t<T>>;
    if (!x) null_pointer();
    auto it = shared_.find(x);
    if (it != shared_.end()) return it->second;
    depth_guard g(depth_);
    if constexpr (is_arena_array<P>::value) {
      // An array held by pointer: one object, entered before its elements (which may lead back).
      if (x->empty()) return Obj::atom(0);
      Obj::object* o = h_.block(0, x->size());
      Obj::t v = Obj::t::of_object(o);
      shared_[x] = v;
      for (size_t i = 0; i < x->size(); ++i) {
        Obj::t e = write((*x)[i]);
        o->fields()[i] = e;
      }
      return v;
    } else if constexpr (family<P>) {
      return tavik_dispatch(*x, [&](const auto& c) {
        using C = std::remove_cvref_t<decltype(c)>;
        return write_constructor<P, C>(c, x);
      });
    } else if constexpr (Layout::has_stored_form<P>) {
      return fields_block(0, P::tavik_store(*x), x);
    } else {
      return fields_block(0, *x, x);
    }
  } else if constexpr (Layout::has_fields<T>) {
    depth_guard g(depth_);
    return fields_block(0, x, nullptr);
  } else {
    static_assert(sizeof(T) == 0, "no serialised layout for this type");
  }
}

// ---- reading ----

template <class Base>
const Base* reader::read_family(Obj::t v) {
  constexpr auto constant = tavik_constructors(static_cast<const Base*>(nullptr));
  if (v.is_int()) {
    int64_t n = v.to_int();
    int k = n < 0 || n > 255 ? -1 : detail::constructor_index<constant>(true, static_cast<int>(n));
    if (k < 0) detail::shape_error("a constant constructor", v);
    const Base* node = nullptr;
    tavik_dispatch_kind(static_cast<typename Base::kind_t>(k), [&](auto* type) {
      using C = std::remove_pointer_t<decltype(type)>;
      if constexpr (!Layout::has_fields<C>) node = constant_node<C>();
    });
    return node;
  }
  const Obj::object* o = v.obj();
  int k = detail::constructor_index<constant>(false, o->tag());
  if (k < 0) detail::shape_error("a constructor block", v);
  const Base* node = nullptr;
  tavik_dispatch_kind(static_cast<typename Base::kind_t>(k), [&](auto* type) {
    using C = std::remove_pointer_t<decltype(type)>;
    if constexpr (Layout::has_fields<C>) {
      if (C* prev = seen<C>(o)) {
        node = prev;
        return;
      }
      C* c = arena_.make<C>();
      remember(o, c);
      read_fields(v, o->tag(), *c, "a constructor block");
      node = c;
    }
  });
  return node;
}

template <class T>
void reader::read(Obj::t v, T& out) {
  using namespace detail;
  if constexpr (!Layout::stored_as_record<T>) spend(1);  // the record spends it
  if constexpr (Layout::stored_as_record<T>) {
    typename T::tavik_stored stored{};
    read(v, stored);
    out = T::tavik_load(stored);
  } else if constexpr (std::is_same_v<T, bool>) {
    if (!v.is_int() || (v.to_int() != 0 && v.to_int() != 1)) shape_error("a boolean", v);
    out = v.to_int() == 1;
  } else if constexpr (std::is_same_v<T, char>) {
    if (!v.is_int() || v.to_int() < 0 || v.to_int() > 255) shape_error("a character", v);
    out = static_cast<char>(v.to_int());
  } else if constexpr (std::is_integral_v<T>) {
    if (!v.is_int()) shape_error("an integer", v);
    int64_t n = v.to_int();
    if constexpr (sizeof(T) < sizeof(int64_t)) {
      if (n < static_cast<int64_t>(std::numeric_limits<T>::min()) ||
          n > static_cast<int64_t>(std::numeric_limits<T>::max()))
        shape_error("an integer in range", v);
    }
    out = static_cast<T>(n);
  } else if constexpr (std::is_enum_v<T>) {
    static_assert(sized_enum<T>, "an enum read from a file declares its size (TAVIK_ENUM_SIZE)");
    if (!v.is_int() || v.to_int() < 0 || v.to_int() >= tavik_enum_size(static_cast<const T*>(nullptr)))
      shape_error("a constant constructor", v);
    out = static_cast<T>(v.to_int());
  } else if constexpr (std::is_same_v<T, double>) {
    if (Obj::tag_of(v) != Obj::Double_tag) shape_error("a float", v);
    out = v.obj()->doubles()[0];
  } else if constexpr (std::is_same_v<T, std::string>) {
    if (Obj::tag_of(v) != Obj::String_tag) shape_error("a string", v);
    spend(v.obj()->size() / 16);
    out.assign(v.obj()->str());
  } else if constexpr (std::is_same_v<T, arena_string>) {
    if (Obj::tag_of(v) != Obj::String_tag) shape_error("a string", v);
    spend(v.obj()->size() / 16);
    out = arena_.make_string(v.obj()->str());
  } else if constexpr (std::is_same_v<T, interned_string>) {
    if (Obj::tag_of(v) != Obj::String_tag) shape_error("a string", v);
    if (v.obj() != last_name_obj_) {
      spend(v.obj()->size() / 16);
      last_name_ = interned_string(v.obj()->str());
      last_name_obj_ = v.obj();
    }
    out = last_name_;
  } else if constexpr (std::is_same_v<T, Obj::t>) {
    out = v;
    kept_values_ = true;
  } else if constexpr (std::is_same_v<T, boxed_int32> || std::is_same_v<T, boxed_int64> ||
                       std::is_same_v<T, boxed_nativeint>) {
    const Obj::custom_ops* want = std::is_same_v<T, boxed_int32>   ? &Obj::int32_ops
                                  : std::is_same_v<T, boxed_int64> ? &Obj::int64_ops
                                                                   : &Obj::nativeint_ops;
    if (Obj::tag_of(v) != Obj::Custom_tag || v.obj()->ops() != want)
      shape_error("a boxed integer", v);
    out.value = static_cast<decltype(out.value)>(Obj::unbox_integer(v.obj()));
  } else if constexpr (is_vector<T>::value) {
    out.clear();
    while (v.is_block()) {
      const Obj::object* cell = v.obj();
      if (cell->tag() != 0 || cell->size() != 2) shape_error("a list", v);
      out.emplace_back();
      read(cell->fields()[0], out.back());
      v = cell->fields()[1];
    }
    if (v.to_int() != 0) shape_error("a list", v);
  } else if constexpr (is_arena_list<T>::value) {
    // Counted first, so that the elements take one block of the arena.
    using E = typename T::value_type;
    static_assert(std::is_trivially_destructible_v<E>, "arena lists run no destructors");
    size_t n = 0;
    Obj::t c = v;
    for (; c.is_block(); c = c.obj()->fields()[1], ++n) {
      if (c.obj()->tag() != 0 || c.obj()->size() != 2) shape_error("a list", c);
      spend(1);
    }
    if (c.to_int() != 0) shape_error("a list", c);
    if (n == 0) {
      out = T();
      return;
    }
    arena_list_storage<T> storage(arena_, n);
    c = v;
    for (size_t i = 0; i < n; ++i, c = c.obj()->fields()[1])
      read(c.obj()->fields()[0], storage.emplace(i, n, E{}));
    out = storage.list(n);
  } else if constexpr (is_array<T>::value) {
    out.clear();
    if (v.is_int()) shape_error("an array", v);
    const Obj::object* o = v.obj();
    if constexpr (std::is_same_v<typename T::value_type, double>) {
      if (o->tag() == 0 && o->size() == 0) return;
      if (o->tag() != Obj::Double_array_tag) shape_error("a float array", v);
      out.assign(o->doubles(), o->doubles() + o->size());
    } else {
      if (o->tag() != 0) shape_error("an array", v);
      depth_guard g(depth_);
      out.resize(o->size());
      for (size_t i = 0; i < o->size(); ++i) read(o->fields()[i], out[i]);
    }
  } else if constexpr (is_arena_tree_map<T>::value) {
    std::vector<typename decltype(out.bindings)::value_type> b;
    read_tree(v, b);
    out.bindings = arena_.make_list(b);
  } else if constexpr (is_arena_tree_set<T>::value) {
    std::vector<typename decltype(out.elements)::value_type> e;
    read_set_tree(v, e);
    out.elements = arena_.make_list(e);
  } else if constexpr (is_tree_map<T>::value) {
    read_tree(v, out.bindings);
  } else if constexpr (is_optional<T>::value) {
    if (v.is_int()) {
      if (v.to_int() != 0) shape_error("an option", v);
      out.reset();
      return;
    }
    const Obj::object* o = v.obj();
    if (o->tag() != 0 || o->size() != 1) shape_error("an option", v);
    depth_guard g(depth_);
    out.emplace();
    read(o->fields()[0], *out);
  } else if constexpr (is_tuple<T>::value) {
    constexpr size_t n = std::tuple_size_v<T>;
    if (v.is_int() || v.obj()->tag() != 0 || v.obj()->size() != n) shape_error("a tuple", v);
    depth_guard g(depth_);
    const Obj::object* o = v.obj();
    std::apply(
        [&](auto&... e) {
          size_t i = 0;
          (read(o->fields()[i++], e), ...);
        },
        out);
  } else if constexpr (is_variant<T>::value) {
    constexpr auto constant = variant_constants<T>();
    int k;
    if (v.is_int()) {
      int64_t n = v.to_int();
      k = n < 0 || n > 255 ? -1 : constructor_index<constant>(true, static_cast<int>(n));
    } else {
      k = constructor_index<constant>(false, v.obj()->tag());
    }
    if (k < 0) shape_error("a constructor", v);
    depth_guard g(depth_);
    [&]<size_t... I>(std::index_sequence<I...>) {
      ((I == static_cast<size_t>(k)
            ? (void)[&] {
                using C = std::variant_alternative_t<I, T>;
                C& c = out.template emplace<I>();
                if constexpr (Layout::has_fields<C>)
                  read_fields(v, v.obj()->tag(), c, "a constructor block");
              }()
            : (void)0),
       ...);
    }(std::make_index_sequence<std::variant_size_v<T>>{});
  } else if constexpr (std::is_pointer_v<T>) {
    using P = std::remove_cv_t<std::remove_pointer_t<T>>;
    depth_guard g(depth_);
    if constexpr (is_arena_array<P>::value) {
      using E = typename P::value_type;
      if (v.is_int() || v.obj()->tag() != 0) shape_error("an array", v);
      const Obj::object* o = v.obj();
      if (o->size() == 0) {
        out = arena_.make_array<E>(0);
        return;
      }
      if (P* prev = seen<P>(o)) {
        out = prev;
        return;
      }
      P* p = arena_.make_array<E>(o->size());
      remember(o, p);
      for (size_t i = 0; i < o->size(); ++i) read(o->fields()[i], (*p)[i]);
      out = p;
    } else if constexpr (family<P>) {
      out = const_cast<P*>(read_family<P>(v));
    } else {
      if (v.is_int()) shape_error("a record", v);
      if (P* prev = seen<P>(v.obj())) {
        out = prev;
        return;
      }
      P* p = arena_.make<P>();
      remember(v.obj(), p);
      if constexpr (Layout::has_stored_form<P>) {
        // Files hold another form of this record.
        typename P::tavik_stored stored{};
        read_fields(v, 0, stored, "a record");
        P::tavik_load(stored, *p);
      } else {
        read_fields(v, 0, *p, "a record");
      }
      out = p;
    }
  } else if constexpr (Layout::has_fields<T>) {
    depth_guard g(depth_);
    read_fields(v, 0, out, "a record");
  } else {
    static_assert(sizeof(T) == 0, "no serialised layout for this type");
  }
}

// ---- writing straight to bytes ----
//
// The writer above builds values; this one writes the items of the same values, in the same
// order, straight into an encoder. Only what can be shared is entered in the sharing table:
// objects held by pointer, interned strings and values carried as they are (Obj::t). Everything
// held by value is written in full, as the values built above would be, fresh objects that no
// other reference reaches.
//
// Depth first, fields left to right. Items are written in place down to kInline levels below
// the work being done; deeper, what is left (the item, then the rest of what holds it) becomes
// pending work on a stack of the writer's own: the recursion is bounded by a constant, and a
// tree as deep as memory allows is written whole. The one exception is an object whose file
// form is a temporary (a type node): it is written whole before the temporary goes, so a chain
// of them recurses once per link, checking the stack (Stack_overflow past it).
//
// `Form` makes the file form of an object held by pointer that has one (`tavik_stored`): by
// default the type's own `tavik_store`. A caller that measures values as they would be written
// in other circumstances gives its own (the elision of inclusion reports measures type nodes
// with the ids of a unit typed alone); the choice is made when the writer is compiled, so the
// ordinary writer pays nothing for it.

struct declared_form {
  template <class P>
  auto operator()(const P& x) const {
    return P::tavik_store(x);
  }
};

template <class Form = declared_form>
class basic_byte_writer : public Obj::encoder {
 public:
  explicit basic_byte_writer(Form form = {}) : form_(form) {}

  // The bytes of x, in one piece valid while the writer lives.
  template <class T>
  std::string_view bytes_of(const T& x) {
    todo_.clear();
    write_now(x);
    return finish();
  }

 private:
  // A piece of work still to do: an item to write (`obj` as the type `run` was made for), the
  // rest of a record's fields, of a list or of an array from position `at`, the rest of a
  // balanced tree's items [at, end), or an integer.
  struct task {
    void (*run)(basic_byte_writer&, const task&);
    const void* obj;
    size_t at = 0, end = 0;
  };

  void add(const task& t) {
    if (todo_.size() >= detail::kMaxPending) throw Out_of_memory();
    todo_.push_back(t);
  }
  // Runs the work above `floor`, the last pushed first.
  void drain(size_t floor) {
    while (todo_.size() > floor) {
      task t = todo_.back();
      todo_.pop_back();
      t.run(*this, t);
    }
  }
  // x and everything under it, before this returns: for a temporary, which its pending work
  // must not outlive.
  template <class T>
  void write_now(const T& x) {
    check_stack();
    size_t floor = todo_.size();
    write(x);
    drain(floor);
  }
  // Writes x at its turn, in place while the levels allow. When part of x is left pending, the
  // work after x (`rest`, when there is some) goes below it, and this returns false: the caller
  // stops there.
  template <class T>
  bool write_then(const T& x, const task& rest, bool has_rest) {
    if (depth_ >= detail::kInline) {
      if (has_rest) add(rest);
      add({&item_task<T>, &x});
      return false;
    }
    size_t mark = todo_.size();
    ++depth_;
    write(x);
    --depth_;
    if (todo_.size() == mark) return true;
    if (has_rest) todo_.insert(todo_.begin() + static_cast<ptrdiff_t>(mark), rest);
    return false;
  }

  template <class T>
  static void item_task(basic_byte_writer& w, const task& t) {
    w.write(*static_cast<const T*>(t.obj));
  }
  static void int_task(basic_byte_writer& w, const task& t) {
    w.write_int(static_cast<int64_t>(t.at));
  }
  // The cells of a list from position `at` (a cons list: from the cell at `at`).
  template <class L>
  static void list_task(basic_byte_writer& w, const task& t) {
    const L& l = *static_cast<const L*>(t.obj);
    if constexpr (detail::is_cons_list<L>::value) {
      using E = typename L::value_type;
      for (auto* cell = reinterpret_cast<const list_cell<E>*>(t.at); cell; cell = cell->tail) {
        w.write_block_header(0, 2);
        if (!w.write_then(cell->head, {&list_task<L>, &l, reinterpret_cast<size_t>(cell->tail)},
                          true))
          return;
      }
    } else {
      for (size_t i = t.at; i < l.size(); ++i) {
        w.write_block_header(0, 2);
        if (!w.write_then(l[i], {&list_task<L>, &l, i + 1}, true)) return;
      }
    }
    w.write_int(0);
  }
  // The elements of an array (held by value or by pointer) from position `at`.
  template <class A>
  static void array_task(basic_byte_writer& w, const task& t) {
    const A& a = *static_cast<const A*>(t.obj);
    for (size_t i = t.at; i < a.size(); ++i)
      if (!w.write_then(a[i], {&array_task<A>, &a, i + 1}, i + 1 < a.size())) return;
  }
  // The items [at, end) as a balanced tree (as the value writer's): nodes of left subtree,
  // item, right subtree, height. A tree is as deep as the logarithm of its size: its nodes
  // nest in place, only the items may leave work pending.
  template <bool Map, class Items>
  static void tree_task(basic_byte_writer& w, const task& t) {
    const Items& b = *static_cast<const Items*>(t.obj);
    size_t lo = t.at, hi = t.end;
    if (lo == hi) {
      w.write_int(0);
      return;
    }
    size_t mid = lo + (hi - lo) / 2;
    w.write_block_header(0, Map ? 5 : 4);
    // Pending, in the order they run: the left subtree, the item, the right subtree, the height.
    w.add({&int_task, nullptr, static_cast<size_t>(tree_height(hi - lo))});
    w.add({&tree_task<Map, Items>, &b, mid + 1, hi});
    if constexpr (Map) {
      w.add({&item_task<typename Items::value_type::second_type>, &b[mid].second});
      w.add({&item_task<typename Items::value_type::first_type>, &b[mid].first});
    } else {
      w.add({&item_task<typename Items::value_type>, &b[mid]});
    }
    w.add({&tree_task<Map, Items>, &b, lo, mid});
  }
  // The height of the tree the writer makes of n items: the left part is the larger.
  static int64_t tree_height(size_t n) {
    int64_t h = 0;
    for (; n > 0; n /= 2) ++h;
    return h;
  }

  // The components of a tuple from position `at`.
  template <class T>
  static void tuple_task(basic_byte_writer& w, const task& t) {
    const T& x = *static_cast<const T*>(t.obj);
    constexpr size_t n = std::tuple_size_v<T>;
    [&]<size_t... I>(std::index_sequence<I...>) {
      bool left = false;
      auto one = [&](size_t i, const auto& e) {
        if (left || i < t.at) return;
        left = !w.write_then(e, {&tuple_task<T>, &x, i + 1}, i + 1 < n);
      };
      (one(I, std::get<I>(x)), ...);
    }(std::make_index_sequence<n>{});
  }

  template <class T>
  void write(const T& x);

  // The fields of a record or constructor from field `from` on, in order.
  template <class C>
  struct field_writer {
    basic_byte_writer& w;
    const C& c;
    size_t from;
    size_t i = 0;
    bool left = false;  // the rest is pending
    template <class F>
    void operator()(const F& f) {
      const size_t k = i++;
      if (left || k < from) return;
      if constexpr (std::is_same_v<F, more_fields>) {
        for (Obj::t v : f.values) w.write_value(v);
      } else if constexpr (detail::shallow_v<F>) {
        w.write(f);
      } else {
        left = !w.write_then(f, {&fields_task<C>, &c, k + 1}, k + 1 < C::tavik_field_count);
      }
    }
  };
  template <class C>
  static void fields_task(basic_byte_writer& w, const task& t) {
    const C& c = *static_cast<const C*>(t.obj);
    field_writer<C> f{w, c, t.at};
    c.tavik_fields(f);
  }

  // A constructor or record held by value: a block of `tag` and its `n` fields.
  template <class C>
  void fields_block(uint8_t tag, const C& c, size_t n) {
    static_assert(detail::fields_checked<C>,
                  "TAVIK_FIELDS must name every data member of the struct, in order");
    if (n == 0) {
      write_atom(tag);
      return;
    }
    write_block_header(tag, n);
    field_writer<C> f{*this, c, 0};
    c.tavik_fields(f);
  }

  // A constructor or record held by pointer: written once, then referred to.
  template <class C>
  void shared_block(uint8_t tag, const C& c, const void* key) {
    size_t n = detail::block_size(c);
    if (n != 0) {
      if (int64_t pos = find_or_add(key); pos >= 0) {
        write_shared(static_cast<uint64_t>(pos));
        return;
      }
    }
    fields_block(tag, c, n);
  }

  void write_boxed(const Obj::custom_ops& ops, int64_t n) {
    Obj::boxed_integer box(ops, n);
    write_custom(box.obj());
  }

  [[no_unique_address]] Form form_;
  int depth_ = 0;  // levels written in place below the work being done
  std::vector<task> todo_;
  // The latest interned name and its number: a tree's names are mostly one.
  const void* last_name_ = nullptr;
  uint64_t last_name_pos_ = 0;
};

using byte_writer = basic_byte_writer<>;

template <class Form>
template <class T>
void basic_byte_writer<Form>::write(const T& x) {
  using namespace detail;
  if constexpr (Layout::stored_as_record<T>) {
    write_now(x.tavik_store());
  } else if constexpr (std::is_same_v<T, bool>) {
    write_int(x ? 1 : 0);
  } else if constexpr (std::is_same_v<T, char>) {
    write_int(static_cast<unsigned char>(x));
  } else if constexpr (std::is_integral_v<T> || std::is_enum_v<T>) {
    write_int(static_cast<int64_t>(x));
  } else if constexpr (std::is_same_v<T, double>) {
    write_double(x);
  } else if constexpr (std::is_same_v<T, std::string> || std::is_same_v<T, arena_string>) {
    write_string(x);
  } else if constexpr (std::is_same_v<T, interned_string>) {
    // One string object per name: the name is written once, then referred to.
    const void* id = x.identity();
    if (id != last_name_) {
      uint64_t next = objects();
      int64_t seen = find_or_add(id);
      last_name_ = id;
      last_name_pos_ = seen >= 0 ? static_cast<uint64_t>(seen) : next;
      if (seen < 0) {
        write_string(x);
        return;
      }
    }
    write_shared(last_name_pos_);
  } else if constexpr (std::is_same_v<T, Obj::t>) {
    write_value(x);
  } else if constexpr (std::is_same_v<T, boxed_int32>) {
    write_boxed(Obj::int32_ops, x.value);
  } else if constexpr (std::is_same_v<T, boxed_int64>) {
    write_boxed(Obj::int64_ops, x.value);
  } else if constexpr (std::is_same_v<T, boxed_nativeint>) {
    write_boxed(Obj::nativeint_ops, x.value);
  } else if constexpr (is_vector<T>::value || is_arena_list<T>::value) {
    if constexpr (shallow_v<typename T::value_type>) {
      for (const auto& item : x) {
        write_block_header(0, 2);
        write(item);
      }
      write_int(0);
    } else if constexpr (is_cons_list<T>::value) {
      list_task<T>(*this, {&list_task<T>, &x, reinterpret_cast<size_t>(x.cells())});
    } else {
      list_task<T>(*this, {&list_task<T>, &x, 0});
    }
  } else if constexpr (is_array<T>::value) {
    if (x.empty()) {
      write_atom(0);
    } else if constexpr (std::is_same_v<typename T::value_type, double>) {
      write_float_array(x.data(), x.size());
    } else {
      write_block_header(0, x.size());
      if constexpr (shallow_v<typename T::value_type>) {
        for (const auto& item : x) write(item);
      } else {
        array_task<T>(*this, {&array_task<T>, &x, 0});
      }
    }
  } else if constexpr (is_tree_map<T>::value) {
    add({&tree_task<true, decltype(x.bindings)>, &x.bindings, 0, x.bindings.size()});
  } else if constexpr (is_arena_tree_set<T>::value) {
    add({&tree_task<false, decltype(x.elements)>, &x.elements, 0, x.elements.size()});
  } else if constexpr (is_optional<T>::value) {
    if (!x) {
      write_int(0);
      return;
    }
    write_block_header(0, 1);
    write(*x);
  } else if constexpr (is_tuple<T>::value) {
    constexpr size_t n = std::tuple_size_v<T>;
    if (n == 0) write_atom(0);
    else write_block_header(0, n);
    if constexpr (shallow_v<T>) {
      std::apply([&](const auto&... e) { (write(e), ...); }, x);
    } else {
      tuple_task<T>(*this, {&tuple_task<T>, &x, 0});
    }
  } else if constexpr (is_variant<T>::value) {
    constexpr auto constant = variant_constants<T>();
    std::visit(
        [&](const auto& c) {
          using C = std::remove_cvref_t<decltype(c)>;
          const int ord = ordinal(constant, x.index());
          static_assert(Layout::has_fields<C> || std::is_empty_v<C>,
                        "a constructor struct with members needs TAVIK_FIELDS");
          if constexpr (!Layout::has_fields<C>) write_int(ord);
          else fields_block(static_cast<uint8_t>(ord), c, block_size(c));
        },
        x);
  } else if constexpr (std::is_pointer_v<T>) {
    using P = std::remove_cv_t<std::remove_pointer_t<T>>;
    if (!x) null_pointer();
    if constexpr (is_arena_array<P>::value) {
      if (x->empty()) {
        write_atom(0);
        return;
      }
      if (int64_t pos = find_or_add(x); pos >= 0) {
        write_shared(static_cast<uint64_t>(pos));
        return;
      }
      write_block_header(0, x->size());
      if constexpr (shallow_v<typename P::value_type>) {
        for (const auto& item : *x) write(item);
      } else {
        array_task<P>(*this, {&array_task<P>, x, 0});
      }
    } else if constexpr (family<P>) {
      tavik_dispatch(*x, [&](const auto& c) {
        using C = std::remove_cvref_t<decltype(c)>;
        constexpr auto constant = tavik_constructors(static_cast<const P*>(nullptr));
        constexpr int ord = ordinal(constant, static_cast<size_t>(C::kind_v));
        if constexpr (!Layout::has_fields<C>) write_int(ord);
        else shared_block(static_cast<uint8_t>(ord), c, x);
      });
    } else if constexpr (Layout::has_stored_form<P>) {
      // A temporary: written whole before it goes.
      const auto stored = form_(*x);
      check_stack();
      size_t floor = todo_.size();
      shared_block(0, stored, x);
      drain(floor);
    } else {
      shared_block(0, *x, x);
    }
  } else if constexpr (Layout::has_fields<T>) {
    fields_block(0, x, block_size(x));
  } else {
    static_assert(sizeof(T) == 0, "no serialised layout for this type");
  }
}

// ---- reading straight from bytes ----
//
// The reader above converts a value graph that the checked value reader built. This one reads
// the items of the data part straight into C++ objects, with the same checks (the decoder's
// counts, and the shapes above). It numbers every object as the value reader does, but can only
// take a back-reference to what it holds by identity: objects held by pointer (read as the same
// type), interned strings and values carried as they are. Any other back-reference, and any
// input it cannot take, it refuses (a failure too): the input is then read through values,
// whose result (success, or the failure reported) is the one of record. Files written by this
// system's writer never need that.
//
// Like the writer, it reads in place down to kInline levels, and keeps deeper work pending on
// a stack of its own (every destination is in place before its items are read): the recursion
// is bounded by a constant, and a tree as deep as memory allows is read whole. As in the
// writer, a chain of objects read through a temporary form (type nodes) recurses once per link;
// past the stack, the input is read through values, which fail cleanly.

class byte_reader : public Obj::decoder {
 public:
  byte_reader(const Obj::decoder& d, Arena& a) : Obj::decoder(d), arena_(a) {}

  template <class T>
  void read(T& out) {
    read_now(out);
  }

  // After a read: checks the words counted against the header, and keeps in the arena the
  // objects of values the result refers to.
  void finish() {
    if (words > whsize) more_words();
    if (kept_values_ && heap_) arena_.make<std::unique_ptr<Obj::heap>>(std::move(heap_));
  }

 private:
  using decoder = Obj::decoder;

  // A piece of work still to do: an item to read into `out` (as the type `run` was made for),
  // the rest of a record's fields, of a list, of an array or of a tuple, or a balanced tree's
  // node, item or height.
  struct task {
    void (*run)(byte_reader&, const task&);
    void* out;
    uint64_t at = 0, size = 0;
  };

  void add(const task& t) { todo_.push_back(t); }
  template <class T>
  void push(T& out) {
    add({&item_task<T>, &out});
  }
  void drain(size_t floor) {
    while (todo_.size() > floor) {
      task t = todo_.back();
      todo_.pop_back();
      t.run(*this, t);
    }
  }
  void in_order(size_t mark) {
    std::reverse(todo_.begin() + static_cast<ptrdiff_t>(mark), todo_.end());
  }
  // Reads into out at its turn, in place while the levels allow. When part of it is left
  // pending, the work after it (`rest`, when there is some) goes below that, and this returns
  // false: the caller stops there.
  template <class T>
  bool read_then(T& out, const task& rest, bool has_rest) {
    if (depth_ >= detail::kInline) {
      if (has_rest) add(rest);
      push(out);
      return false;
    }
    size_t mark = todo_.size();
    ++depth_;
    read_item(out);
    --depth_;
    if (todo_.size() == mark) return true;
    if (has_rest) todo_.insert(todo_.begin() + static_cast<ptrdiff_t>(mark), rest);
    return false;
  }
  // out and everything under it, before this returns: for a temporary.
  template <class T>
  void read_now(T& out) {
    check_stack();
    size_t floor = todo_.size();
    read_item(out);
    drain(floor);
  }

  template <class T>
  static void item_task(byte_reader& r, const task& t) {
    r.read_item(*static_cast<T*>(t.out));
  }
  void read_values(more_fields& f, uint64_t from, uint64_t size) {
    values();
    for (uint64_t i = from; i < size; ++i) f.values.push_back(Obj::read_value(*this));
    kept_values_ = true;
  }

  [[noreturn]] static void refuse() { throw Obj::direct_read_refused(); }

  static bool is_int(uint8_t c) {
    return (c >= Obj::PREFIX_SMALL_INT && c < Obj::PREFIX_SMALL_BLOCK) || c <= Obj::CODE_INT64;
  }
  static bool is_shared(uint8_t c) {
    return (c >= Obj::CODE_SHARED8 && c <= Obj::CODE_SHARED32) || c == Obj::CODE_SHARED64;
  }
  // The integer of an integer item whose code is c.
  int64_t integer(uint8_t c) {
    if (c >= Obj::PREFIX_SMALL_INT && c < Obj::PREFIX_SMALL_BLOCK) return c & 0x3F;
    switch (c) {
      case Obj::CODE_INT8: return static_cast<int8_t>(be<1>());
      case Obj::CODE_INT16: return static_cast<int16_t>(be<2>());
      case Obj::CODE_INT32: return static_cast<int32_t>(be<4>());
      case Obj::CODE_INT64: return static_cast<int64_t>(be<8>());
      default: refuse();
    }
  }
  // Most integers of a file are small: read in place, the rest through integer().
  [[gnu::always_inline]] int64_t next_integer() {
    if (src != end && *src >= Obj::PREFIX_SMALL_INT && *src < Obj::PREFIX_SMALL_BLOCK)
      return *src++ & 0x3F;
    return integer(code());
  }
  // The entry of the object a back-reference item names.
  [[gnu::always_inline]] uint64_t shared_entry(uint8_t c) {
    switch (c) {
      case Obj::CODE_SHARED8: return shared(be<1>());
      case Obj::CODE_SHARED16: return shared(be<2>());
      case Obj::CODE_SHARED32: return shared(be<4>());
      default: return shared(be<8>());
    }
  }
  // The tag and size of a block item (false when c is another item); a block with fields has
  // its words counted, not its number.
  [[gnu::always_inline]] bool block(uint8_t c, uint8_t& tag, uint64_t& size) {
    if (c >= Obj::PREFIX_SMALL_BLOCK) [[likely]] {
      tag = c & 0xF;
      size = (c >> 4) & 0x7;
      if (size != 0) {
        need(size);
        count_words(1 + size);
      }
      return true;
    }
    return long_block(c, tag, size);
  }
  bool long_block(uint8_t c, uint8_t& tag, uint64_t& size) {
    if (c == Obj::CODE_BLOCK32 || c == Obj::CODE_BLOCK64) {
      uint64_t hd = c == Obj::CODE_BLOCK32 ? be<4>() : be<8>();
      tag = hd & 0xFF;
      size = hd >> 10;
      if (tag >= Obj::String_tag) refuse();
    } else {
      return false;
    }
    if (size != 0) {
      need(size);
      count_words(1 + size);
    }
    return true;
  }
  // A block item of `tag` with fields: numbered as data held by value.
  uint64_t block_of(uint8_t tag) {
    uint8_t t;
    uint64_t size;
    if (!block(code(), t, size) || t != tag) refuse();
    if (size != 0) number(decoder::Entry_none);
    return size;
  }
  // The bytes of a string item, whose number the caller gives.
  std::string_view string(uint8_t c) {
    uint64_t len;
    if (c >= Obj::PREFIX_SMALL_STRING && c < Obj::PREFIX_SMALL_INT) len = c & 0x1F;
    else if (c == Obj::CODE_STRING8) len = be<1>();
    else if (c == Obj::CODE_STRING32) len = be<4>();
    else if (c == Obj::CODE_STRING64) len = be<8>();
    else refuse();
    need(len);
    count_words(1 + (len + 8) / 8);
    std::string_view s(reinterpret_cast<const char*>(src), len);
    src += len;
    return s;
  }
  Obj::heap& values() {
    if (!heap_) heap_ = std::make_unique<Obj::heap>();
    h = heap_.get();
    return *heap_;
  }
  // The cell of a list: true for a cell (two fields, head first), false for the empty list.
  bool next_cell() {
    uint8_t c = code();
    if (c == 0xA0) {  // the usual short form
      need(2);
      count_words(3);
    } else if (is_int(c)) {
      if (integer(c) != 0) refuse();
      return false;
    } else {
      uint8_t tag;
      uint64_t size;
      if (!block(c, tag, size) || tag != 0 || size != 2) refuse();
    }
    number(decoder::Entry_none);
    return true;
  }

  // The fields of a record or constructor from field `from` on, in order.
  template <class C>
  struct field_reader {
    byte_reader& r;
    C& c;
    uint64_t size;
    size_t from;
    size_t i = 0;
    bool left = false;  // the rest is pending
    template <class F>
    void operator()(F& f) {
      const size_t k = i++;
      if (left || k < from) return;
      if constexpr (std::is_same_v<F, more_fields>) {
        r.read_values(f, k, size);
      } else if constexpr (detail::shallow_v<F>) {
        r.read_item(f);
      } else {
        left = !r.read_then(f, {&fields_task<C>, &c, k + 1, size}, k + 1 < C::tavik_field_count);
      }
    }
  };
  template <class C>
  static void fields_task(byte_reader& r, const task& t) {
    C& c = *static_cast<C*>(t.out);
    field_reader<C> fr{r, c, t.size, t.at};
    c.tavik_fields(fr);
  }
  template <class C>
  void read_fields(C& c, uint64_t size) {
    static_assert(detail::fields_checked<C>,
                  "TAVIK_FIELDS must name every data member of the struct, in order");
    if (!detail::fits(c, size)) refuse();
    field_reader<C> fr{*this, c, size, 0};
    c.tavik_fields(fr);
  }

  // A node of a family held by pointer.
  template <class Base>
  const Base* read_node() {
    constexpr auto constant = tavik_constructors(static_cast<const Base*>(nullptr));
    uint8_t c = code();
    if (is_int(c)) {
      int64_t n = integer(c);
      int k =
          n < 0 || n > 255 ? -1 : detail::constructor_index<constant>(true, static_cast<int>(n));
      if (k < 0) refuse();
      const Base* node = nullptr;
      tavik_dispatch_kind(static_cast<typename Base::kind_t>(k), [&](auto* type) {
        using C = std::remove_pointer_t<decltype(type)>;
        if constexpr (!Layout::has_fields<C>) node = constant_node<C>();
      });
      return node;
    }
    if (is_shared(c)) return shared_object<Base>(c);
    uint8_t tag;
    uint64_t size;
    // An atom is no object of its own to share: leave it to the reader of values.
    if (!block(c, tag, size) || size == 0) refuse();
    int k = detail::constructor_index<constant>(false, tag);
    if (k < 0) refuse();
    const Base* node = nullptr;
    tavik_dispatch_kind(static_cast<typename Base::kind_t>(k), [&](auto* type) {
      using C = std::remove_pointer_t<decltype(type)>;
      if constexpr (Layout::has_fields<C>) {
        C* n = arena_.make_default<C>();
        number(decoder::entry(n, detail::type_id<Base>()));
        read_fields(*n, size);
        node = n;
      }
    });
    return node;
  }

  // The object a back-reference item names, read before as a P.
  template <class P>
  P* shared_object(uint8_t c) {
    uint64_t e = shared_entry(c);
    if (decoder::entry_kind(e) != detail::type_id<P>()) refuse();
    return static_cast<P*>(decoder::entry_address(e));
  }

  // A record held by pointer.
  template <class P>
  P* read_record() {
    uint8_t c = code();
    if (is_shared(c)) return shared_object<P>(c);
    uint8_t tag;
    uint64_t size;
    if (!block(c, tag, size) || tag != 0 || size == 0) refuse();
    P* p = arena_.make_default<P>();
    number(decoder::entry(p, detail::type_id<P>()));
    if constexpr (Layout::has_stored_form<P>) {
      // Files hold another form of this record, a temporary: read whole before it goes.
      typename P::tavik_stored stored{};
      check_stack();
      size_t floor = todo_.size();
      read_fields(stored, size);
      drain(floor);
      P::tavik_load(stored, *p);
    } else {
      read_fields(*p, size);
    }
    return p;
  }

  // An array held by pointer (an atom: a new empty array).
  template <class P>
  P* read_array() {
    using E = typename P::value_type;
    uint8_t c = code();
    if (is_shared(c)) return shared_object<P>(c);
    uint8_t tag;
    uint64_t size;
    if (!block(c, tag, size) || tag != 0) refuse();
    P* p = arena_.make_array<E>(size);
    if (size == 0) return p;
    number(decoder::entry(p, detail::type_id<P>()));
    read_elements(*p);
    return p;
  }

  // The elements of an array whose size is set, in order.
  template <class A>
  void read_elements(A& a) {
    if constexpr (detail::shallow_v<typename A::value_type>) {
      for (auto& item : a) read_item(item);
    } else {
      add({&array_task<A>, &a, 0});
    }
  }
  template <class A>
  static void array_task(byte_reader& r, const task& t) {
    A& a = *static_cast<A*>(t.out);
    for (size_t i = t.at; i < a.size(); ++i)
      if (!r.read_then(a[i], {&array_task<A>, &a, i + 1}, i + 1 < a.size())) return;
  }
  // The components of a tuple from position `at`.
  template <class T>
  static void tuple_task(byte_reader& r, const task& t) {
    T& x = *static_cast<T*>(t.out);
    constexpr size_t n = std::tuple_size_v<T>;
    [&]<size_t... I>(std::index_sequence<I...>) {
      bool left = false;
      auto one = [&](size_t i, auto& e) {
        if (left || i < t.at) return;
        left = !r.read_then(e, {&tuple_task<T>, &x, i + 1}, i + 1 < n);
      };
      (one(I, std::get<I>(x)), ...);
    }(std::make_index_sequence<n>{});
  }

  // The cells of a vector after the ones read: each element is read in place (the vector grows
  // only once the elements before are whole).
  template <class V>
  static void vector_task(byte_reader& r, const task& t) {
    V& v = *static_cast<V*>(t.out);
    while (r.next_cell()) {
      v.emplace_back();
      if (!r.read_then(v.back(), {&vector_task<V>, &v}, true)) return;
    }
  }

  // The cells of an arena list after the `at` read: elements gather in the buffer of the list's
  // nesting `size` (lists inside an element gather in the next ones), then go to the arena in
  // one block.
  template <class L>
  static void arena_list_task(byte_reader& r, const task& t) {
    using E = typename L::value_type;
    L& out = *static_cast<L*>(t.out);
    size_t n = t.at;
    while (r.next_cell()) {
      E* slot = r.gather_slot<E>(t.size, n++);
      if (!r.read_then(*slot, {&arena_list_task<L>, &out, n, t.size}, true)) return;
    }
    r.finish_arena_list(out, t.size, n);
  }
  // The n elements gathered at this level, to the arena in one piece.
  template <class L>
  void finish_arena_list(L& out, size_t level, size_t n) {
    using E = typename L::value_type;
    if (n == 0) {
      out = L();
    } else {
      auto* items = reinterpret_cast<E*>(gathered_[level].data());
      detail::arena_list_storage<L> storage(arena_, n);
      for (size_t i = 0; i < n; ++i) storage.emplace(i, n, std::move(items[i]));
      out = storage.list(n);
    }
    --lists_open_;
  }
  // A new element, default-made, after the n gathered at this level (whose buffer grows only
  // here, when its elements are whole: none is being read).
  template <class E>
  E* gather_slot(size_t level, size_t n) {
    std::vector<unsigned char>& buffer = gathered_[level];
    auto* items = reinterpret_cast<E*>(buffer.data());
    if ((n + 1) * sizeof(E) > buffer.size()) {
      std::vector<unsigned char> bigger(std::max<size_t>(64, 2 * buffer.size()) + sizeof(E));
      auto* moved = reinterpret_cast<E*>(bigger.data());
      for (size_t i = 0; i < n; ++i) new (moved + i) E(std::move(items[i]));
      buffer.swap(bigger);
      items = moved;
    }
    return new (items + n) E{};
  }
  template <class L>
  void read_arena_list(L& out) {
    using E = typename L::value_type;
    static_assert(std::is_trivially_destructible_v<E>, "arena lists run no destructors");
    static_assert(alignof(E) <= __STDCPP_DEFAULT_NEW_ALIGNMENT__, "elements gather aligned");
    size_t level = lists_open_++;
    if (gathered_.size() <= level) gathered_.resize(level + 1);
    if constexpr (detail::shallow_v<E>) {
      // Lists inside an element gather at the next levels.
      size_t n = 0;
      while (next_cell()) read_item(*gather_slot<E>(level, n++));
      finish_arena_list(out, level, n);
    } else {
      arena_list_task<L>(*this, {&arena_list_task<L>, &out, 0, level});
    }
  }

  // A balanced tree's items in order into `out`, left subtree first: a map's bindings or a
  // set's elements. A node's task reads its block and leaves, in their order, its left
  // subtree, its item, its right subtree and its height to read.
  template <bool Map, class E>
  static void tree_task(byte_reader& r, const task& t) {
    auto& out = *static_cast<std::vector<E>*>(t.out);
    uint8_t c = r.code();
    if (is_int(c)) {
      if (r.integer(c) != 0) refuse();
      return;
    }
    uint8_t tag;
    uint64_t size;
    if (!r.block(c, tag, size) || tag != 0 || size != (Map ? 5 : 4)) refuse();
    r.number(decoder::Entry_none);
    size_t mark = r.todo_.size();
    r.add({&tree_task<Map, E>, &out});
    r.add({&tree_item_task<Map, E>, &out});
    r.add({&tree_task<Map, E>, &out});
    r.add({&height_task, nullptr});
    r.in_order(mark);
  }
  template <bool Map, class E>
  static void tree_item_task(byte_reader& r, const task& t) {
    auto& out = *static_cast<std::vector<E>*>(t.out);
    out.emplace_back();
    if constexpr (Map) {
      size_t mark = r.todo_.size();
      r.push(out.back().first);
      r.push(out.back().second);
      r.in_order(mark);
    } else {
      r.push(out.back());
    }
  }
  static void height_task(byte_reader& r, const task&) { r.next_integer(); }
  template <bool Map, class E>
  void read_tree(std::vector<E>& out) {
    add({&tree_task<Map, E>, &out});
  }
  // The items of a tree gathered in a temporary, read whole before it goes.
  template <bool Map, class E>
  std::vector<E> read_tree_now() {
    std::vector<E> items;
    check_stack();
    size_t floor = todo_.size();
    read_tree<Map>(items);
    drain(floor);
    return items;
  }

  template <class T>
  void read_item(T& out);

  Arena& arena_;
  std::unique_ptr<Obj::heap> heap_;
  bool kept_values_ = false;
  std::vector<task> todo_;
  int depth_ = 0;  // levels read in place below the work being done
  // The elements of the arena lists being read, one buffer per list open around the one read.
  std::vector<std::vector<unsigned char>> gathered_;
  size_t lists_open_ = 0;
};

template <class T>
void byte_reader::read_item(T& out) {
  using namespace detail;
  if constexpr (Layout::stored_as_record<T>) {
    typename T::tavik_stored stored{};
    read_now(stored);
    out = T::tavik_load(stored);
  } else if constexpr (std::is_same_v<T, bool>) {
    int64_t n = next_integer();
    if (n != 0 && n != 1) refuse();
    out = n == 1;
  } else if constexpr (std::is_same_v<T, char>) {
    int64_t n = next_integer();
    if (n < 0 || n > 255) refuse();
    out = static_cast<char>(n);
  } else if constexpr (std::is_integral_v<T>) {
    int64_t n = next_integer();
    if constexpr (sizeof(T) < sizeof(int64_t)) {
      if (n < static_cast<int64_t>(std::numeric_limits<T>::min()) ||
          n > static_cast<int64_t>(std::numeric_limits<T>::max()))
        refuse();
    }
    out = static_cast<T>(n);
  } else if constexpr (std::is_enum_v<T>) {
    static_assert(sized_enum<T>, "an enum read from a file declares its size (TAVIK_ENUM_SIZE)");
    int64_t n = next_integer();
    if (n < 0 || n >= tavik_enum_size(static_cast<const T*>(nullptr))) refuse();
    out = static_cast<T>(n);
  } else if constexpr (std::is_same_v<T, double>) {
    uint8_t c = code();
    if (c != Obj::CODE_DOUBLE_LITTLE && c != Obj::CODE_DOUBLE_BIG) refuse();
    need(8);
    count_words(2);
    number(decoder::Entry_none);
    unsigned char b[8];
    for (int i = 0; i < 8; ++i) b[i] = src[c == Obj::CODE_DOUBLE_BIG ? 7 - i : i];
    std::memcpy(&out, b, 8);
    src += 8;
  } else if constexpr (std::is_same_v<T, std::string>) {
    out.assign(string(code()));
    number(decoder::Entry_none);
  } else if constexpr (std::is_same_v<T, arena_string>) {
    out = arena_.make_string(string(code()));
    number(decoder::Entry_none);
  } else if constexpr (std::is_same_v<T, interned_string>) {
    uint8_t c = code();
    if (is_shared(c)) {
      uint64_t e = shared_entry(c);
      if (decoder::entry_kind(e) != decoder::Entry_interned) refuse();
      out = interned_string::of_identity(decoder::entry_address(e));
      return;
    }
    out = interned_string(string(c));
    number(decoder::entry(out.identity(), decoder::Entry_interned));
  } else if constexpr (std::is_same_v<T, Obj::t>) {
    values();
    out = Obj::read_value(*this);
    kept_values_ = true;
  } else if constexpr (std::is_same_v<T, boxed_int32> || std::is_same_v<T, boxed_int64> ||
                       std::is_same_v<T, boxed_nativeint>) {
    const Obj::custom_ops* want = std::is_same_v<T, boxed_int32>   ? &Obj::int32_ops
                                  : std::is_same_v<T, boxed_int64> ? &Obj::int64_ops
                                                                   : &Obj::nativeint_ops;
    uint8_t c = code();
    if (c != Obj::CODE_CUSTOM && c != Obj::CODE_CUSTOM_LEN && c != Obj::CODE_CUSTOM_FIXED)
      refuse();
    values();
    const Obj::object* o = Obj::read_custom(*this, c);
    number(decoder::Entry_none);
    if (o->ops() != want) refuse();
    out.value = static_cast<decltype(out.value)>(Obj::unbox_integer(o));
  } else if constexpr (is_vector<T>::value) {
    out.clear();
    if constexpr (shallow_v<typename T::value_type>) {
      while (next_cell()) {
        out.emplace_back();
        read_item(out.back());
      }
    } else {
      vector_task<T>(*this, {&vector_task<T>, &out});
    }
  } else if constexpr (is_arena_list<T>::value) {
    read_arena_list(out);
  } else if constexpr (is_array<T>::value) {
    out.clear();
    uint8_t c = code();
    uint8_t tag;
    uint64_t size;
    if constexpr (std::is_same_v<typename T::value_type, double>) {
      if (block(c, tag, size)) {
        if (tag != 0 || size != 0) refuse();
        return;
      }
      uint64_t n;
      bool big_endian = false;
      switch (c) {
        case Obj::CODE_DOUBLE_ARRAY8_BIG: big_endian = true; [[fallthrough]];
        case Obj::CODE_DOUBLE_ARRAY8_LITTLE: n = be<1>(); break;
        case Obj::CODE_DOUBLE_ARRAY32_BIG: big_endian = true; [[fallthrough]];
        case Obj::CODE_DOUBLE_ARRAY32_LITTLE: n = be<4>(); break;
        case Obj::CODE_DOUBLE_ARRAY64_BIG: big_endian = true; [[fallthrough]];
        case Obj::CODE_DOUBLE_ARRAY64_LITTLE: n = be<8>(); break;
        default: refuse();
      }
      if (n > remaining() / 8) decoder::short_data();
      count_words(1 + n);
      number(decoder::Entry_none);
      out.resize(n);
      for (uint64_t i = 0; i < n; ++i) {
        unsigned char b[8];
        for (int j = 0; j < 8; ++j) b[j] = src[8 * i + (big_endian ? 7 - j : j)];
        std::memcpy(&out[i], b, 8);
      }
      src += 8 * n;
    } else {
      if (!block(c, tag, size) || tag != 0) refuse();
      if (size != 0) number(decoder::Entry_none);
      out.resize(size);
      read_elements(out);
    }
  } else if constexpr (is_arena_tree_map<T>::value) {
    out.bindings = arena_.make_list(read_tree_now<true, typename decltype(out.bindings)::value_type>());
  } else if constexpr (is_arena_tree_set<T>::value) {
    out.elements = arena_.make_list(read_tree_now<false, typename decltype(out.elements)::value_type>());
  } else if constexpr (is_tree_map<T>::value) {
    out.bindings.clear();
    read_tree<true>(out.bindings);
  } else if constexpr (is_optional<T>::value) {
    uint8_t c = code();
    if (is_int(c)) {
      if (integer(c) != 0) refuse();
      out.reset();
      return;
    }
    uint8_t tag;
    uint64_t size;
    if (!block(c, tag, size) || tag != 0 || size != 1) refuse();
    number(decoder::Entry_none);
    out.emplace();
    read_item(*out);
  } else if constexpr (is_tuple<T>::value) {
    constexpr size_t n = std::tuple_size_v<T>;
    if (block_of(0) != n) refuse();
    if constexpr (shallow_v<T>) {
      std::apply([&](auto&... e) { (read_item(e), ...); }, out);
    } else {
      tuple_task<T>(*this, {&tuple_task<T>, &out, 0});
    }
  } else if constexpr (is_variant<T>::value) {
    constexpr auto constant = variant_constants<T>();
    uint8_t c = code();
    int k;
    uint8_t tag = 0;
    uint64_t size = 0;
    if (is_int(c)) {
      int64_t n = integer(c);
      k = n < 0 || n > 255 ? -1 : constructor_index<constant>(true, static_cast<int>(n));
    } else if (block(c, tag, size)) {
      k = constructor_index<constant>(false, tag);
      if (size != 0) number(decoder::Entry_none);
    } else {
      refuse();
    }
    if (k < 0) refuse();
    [&]<size_t... I>(std::index_sequence<I...>) {
      ((I == static_cast<size_t>(k)
            ? (void)[&] {
                using C = std::variant_alternative_t<I, T>;
                C& alt = out.template emplace<I>();
                if constexpr (Layout::has_fields<C>) read_fields(alt, size);
              }()
            : (void)0),
       ...);
    }(std::make_index_sequence<std::variant_size_v<T>>{});
  } else if constexpr (std::is_pointer_v<T>) {
    using P = std::remove_cv_t<std::remove_pointer_t<T>>;
    if constexpr (is_arena_array<P>::value) out = read_array<P>();
    else if constexpr (family<P>) out = const_cast<P*>(read_node<P>());
    else out = read_record<P>();
  } else if constexpr (Layout::has_fields<T>) {
    uint8_t c = code();
    uint8_t tag;
    uint64_t size;
    if (!block(c, tag, size) || tag != 0) refuse();
    if (size != 0) number(decoder::Entry_none);
    read_fields(out, size);
  } else {
    static_assert(sizeof(T) == 0, "no serialised layout for this type");
  }
}

// ---- entry points ----

template <class T>
Obj::t to_value(Obj::heap& h, const T& x) {
  writer w(h);
  return w.write(x);
}

// A value of T from v; objects held by pointer are allocated in `a`.
template <class T>
T from_value(Obj::t v, Arena& a) {
  reader r(a, detail::read_budget(Obj::vesk_obj_reachable_words(v)));
  T out{};
  r.read(v, out);
  return out;
}

template <class T>
void output_value(out_channel& oc, const T& x) {
  byte_writer w;
  std::string_view bytes = w.bytes_of(x);
  oc.output(bytes.data(), bytes.size());
}

// The bytes of x with the file forms of its objects made by `form` (basic_byte_writer).
template <class Form, class T>
std::string to_bytes_with(Form form, const T& x) {
  basic_byte_writer<Form> w(form);
  return std::string(w.bytes_of(x));
}

template <class T>
std::string to_bytes(const T& x) {
  return to_bytes_with(declared_form{}, x);
}

namespace detail {
// Reads with `h`, then keeps h alive in `a` when the result refers to its objects.
template <class T>
T finish_read(std::unique_ptr<Obj::heap> h, Obj::t v, uint64_t input_bytes, Arena& a) {
  reader r(a, read_budget(input_bytes));
  T out{};
  r.read(v, out);
  if (r.kept_values()) a.make<std::unique_ptr<Obj::heap>>(std::move(h));
  return out;
}

// The value of T in the data part at `data` of a message of `message_size` bytes: straight from
// the bytes, or through values when the direct reader refuses or fails.
template <class T>
T read_message(Obj::read_scope& scope, const Obj::marshal_header& hd, const unsigned char* data,
               uint64_t message_size, Arena& a) {
  Obj::decoder d = scope.start(hd, data, nullptr);
  try {
    byte_reader r(d, a);
    T out{};
    r.read(out);
    r.finish();
    return out;
  } catch (const Obj::direct_read_refused&) {
  } catch (const Exn&) {
  }
  Obj::read_scope::rewind_fresh_ids(d);
  auto h = std::make_unique<Obj::heap>();
  Obj::decoder values = scope.start(hd, data, h.get());
  Obj::t v = Obj::read_value(values);
  return finish_read<T>(std::move(h), v, message_size, a);
}
}  // namespace detail

template <class T>
T input_value(in_channel& ic, Arena& a) {
  Obj::read_scope scope;
  std::string_view message = scope.input_message(ic);
  Obj::marshal_header hd = Obj::vesk_parse_header(message, "input_value");
  return detail::read_message<T>(
      scope, hd, reinterpret_cast<const unsigned char*>(message.data()) + hd.header_len,
      message.size(), a);
}

template <class T>
T from_bytes(std::string_view bytes, Arena& a) {
  Obj::marshal_header hd;
  const unsigned char* data = Obj::message_from_bytes(bytes, 0, hd);
  Obj::read_scope scope;
  return detail::read_message<T>(scope, hd, data, bytes.size(), a);
}

namespace detail {
// from_bytes without the direct reader, for the tests and the fuzz target that compare the two.
template <class T>
T from_bytes_through_values(std::string_view bytes, Arena& a) {
  auto h = std::make_unique<Obj::heap>();
  Obj::t v = Obj::vesk_input_val_from_bytes(bytes, 0, *h);
  return finish_read<T>(std::move(h), v, bytes.size(), a);
}

// from_bytes with the direct reader alone, for the tests that check it takes an input: throws
// Obj::direct_read_refused where from_bytes would read through values.
template <class T>
T from_bytes_direct(std::string_view bytes, Arena& a) {
  Obj::marshal_header hd;
  const unsigned char* data = Obj::message_from_bytes(bytes, 0, hd);
  Obj::read_scope scope;
  Obj::decoder d = scope.start(hd, data, nullptr);
  byte_reader r(d, a);
  T out{};
  r.read(out);
  r.finish();
  return out;
}
}  // namespace detail

}  // namespace tavik::Marshal
