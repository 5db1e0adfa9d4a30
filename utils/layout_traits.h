// What the generic walks over declared layouts (utils/layout.h) ask of a field's type: which
// container or sum it is, and whether a pointer leads to a node family or to a record stored in
// another form. Shared by the serialised-value converter, the cache key of rebuilt environments
// and the tests' layout walks.
#pragma once

#include <cstddef>
#include <optional>
#include <tuple>
#include <type_traits>
#include <utility>
#include <variant>
#include <vector>

#include "tavik/utils/arena.h"
#include "tavik/utils/layout.h"

namespace tavik::Layout {

// The lists of the layouts: arena lists and cons lists, vectors, the language's arrays.
template <class T>
struct is_list : std::false_type {};
template <class T>
struct is_list<arena_list<T>> : std::true_type {};
template <class T>
struct is_list<cons_list<T>> : std::true_type {};
template <class T, class A>
struct is_list<std::vector<T, A>> : std::true_type {};
template <class T>
struct is_list<array<T>> : std::true_type {};

template <class T>
struct is_optional : std::false_type {};
template <class T>
struct is_optional<std::optional<T>> : std::true_type {};

template <class T>
struct is_tuple : std::false_type {};
template <class... T>
struct is_tuple<std::tuple<T...>> : std::true_type {};
template <class A, class B>
struct is_tuple<std::pair<A, B>> : std::true_type {};

template <class T>
struct is_variant : std::false_type {};
template <class... T>
struct is_variant<std::variant<T...>> : std::true_type {};

// Ordered maps and sets stored as balanced trees of their bindings.
template <class T>
struct is_tree_map : std::false_type {};
template <class K, class V>
struct is_tree_map<tree_map<K, V>> : std::true_type {};
template <class K, class V>
struct is_tree_map<arena_tree_map<K, V>> : std::true_type {};
template <class T>
struct is_tree_set : std::false_type {};
template <class K>
struct is_tree_set<arena_tree_set<K>> : std::true_type {};

template <class T>
struct is_arena_array_ptr : std::false_type {};
template <class T>
struct is_arena_array_ptr<const arena_array<T>*> : std::true_type {};
template <class T>
struct is_arena_array_ptr<arena_array<T>*> : std::true_type {};

// The base of a node family declared with TAVIK_FAMILY.
template <class T>
concept family = requires(const T* p) {
  p->kind;
  tavik_constructors(p);
};

// A record held by pointer whose files hold another record.
template <class P>
constexpr bool stored_apart() {
  if constexpr (has_stored_form<P>)
    return !std::is_same_v<typename P::tavik_stored, P>;
  else
    return false;
}

namespace detail {
// The addresses of a record's N fields, in order: on the stack, as comparisons of whole trees
// zip every record of them.
template <size_t N>
struct field_addresses {
  const void* fields[N];
  size_t count = 0;
  template <class F>
  void operator()(const F& f) {
    fields[count++] = &f;
  }
};
template <class Fn>
struct field_pairs {
  const void* const* left;
  Fn& fn;
  size_t i = 0;
  template <class F>
  void operator()(const F& right) {
    const size_t n = i++;
    fn(n, *static_cast<const F*>(left[n]), right);
  }
};
}  // namespace detail

// Calls fn(index, field of a, field of b) on the fields of two records of one type, in order.
template <class R, class Fn>
void zip_fields(const R& a, const R& b, Fn&& fn) {
  if constexpr (R::tavik_field_count > 0) {
    detail::field_addresses<R::tavik_field_count> left;
    a.tavik_fields(left);
    detail::field_pairs<std::remove_reference_t<Fn>> pairs{left.fields, fn};
    b.tavik_fields(pairs);
  }
}

}  // namespace tavik::Layout
