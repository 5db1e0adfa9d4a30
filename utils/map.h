// The language's persistent ordered map: a balanced tree keyed by a total order, shared between
// versions (see balanced_tree.h). Every operation returns a new map and leaves its operands as
// they were; a copy costs a pointer. Iteration, folds and lists are in increasing key order.
//
// Cmp is a function object giving a negative, zero or positive integer, like the language's
// compare functions; the default orders integers numerically and texts byte by byte.
// Values handed out by reference or pointer (find, find_opt, min_binding) live as long as any
// version of the map holding them.
#pragma once

#include "tavik/utils/balanced_tree.h"

namespace tavik::Map {

namespace detail = Balanced_tree::detail;

template <class K, class V, class Cmp = Balanced_tree::compare>
class t {
  using tree = Balanced_tree::tree<K, V>;

 public:
  using key_type = K;
  using value_type = V;
  using compare_type = Cmp;

  // The empty map.
  t() = default;
  static t singleton(K k, V v) { return t(detail::singleton(std::move(k), std::move(v))); }

  bool is_empty() const { return !root_; }
  bool mem(const K& k) const { return find_opt(k) != nullptr; }
  // The value bound to k; Not_found when there is none.
  const V& find(const K& k) const {
    if (const V* v = find_opt(k)) return *v;
    throw Not_found();
  }
  const V* find_opt(const K& k) const {
    auto n = detail::find_node<Cmp>(k, root_);
    return n ? &n->value : nullptr;
  }

  // k bound to v, replacing a binding of k.
  t add(const K& k, const V& v) const { return t(detail::add<Cmp, false>(k, v, root_)); }
  t remove(const K& k) const { return t(detail::remove<Cmp>(k, root_)); }
  // f(current value of k or null) gives k's new value, or none to unbind it.
  template <class F>
  t update(const K& k, F&& f) const {
    const V* old = find_opt(k);
    std::optional<V> v = f(old);
    if (v) return add(k, *v);
    return old ? remove(k) : *this;
  }

  // The bindings of both maps; for a key bound in both, f(key, this map's value, other's value)
  // gives the value, or none to drop the key.
  template <class F>
  t union_(F&& f, const t& other) const {
    return t(detail::union_with<Cmp>(f, root_, other.root_));
  }
  // f(key, this map's value or null, other's value or null) for every key of either map, in
  // increasing order; the result binds the keys where f gives a value.
  template <class W, class F,
            class R = typename std::invoke_result_t<F&, const K&, const V*, const W*>::value_type>
  t<K, R, Cmp> merge(F&& f, const t<K, W, Cmp>& other) const {
    return t<K, R, Cmp>(detail::merge_with<Cmp>(f, root_, other.root_));
  }

  // Bindings compared in key order, keys by Cmp and values by cmp_v.
  template <class C>
  int compare(C&& cmp_v, const t& other) const {
    return detail::compare_trees<Cmp>(cmp_v, root_, other.root_);
  }
  template <class E>
  bool equal(E&& eq_v, const t& other) const {
    return detail::equal_trees<Cmp>(eq_v, root_, other.root_);
  }

  // f(key, value) in increasing key order.
  template <class F>
  void iter(F&& f) const {
    detail::iter(f, root_);
  }
  // f(key, value, accumulator), in increasing key order.
  template <class A, class F>
  A fold(F&& f, A init) const {
    return detail::fold(f, root_, std::move(init));
  }
  template <class P>
  bool for_all(P&& p) const {
    return detail::for_all(p, root_);
  }
  template <class P>
  bool exists(P&& p) const {
    auto not_p = [&](const K& k, const V& v) { return !p(k, v); };
    return !detail::for_all(not_p, root_);
  }
  template <class P>
  t filter(P&& p) const {
    return t(detail::filter(p, root_));
  }
  // The bindings (k, w) where f(k, v) gives w.
  template <class F, class R = typename std::invoke_result_t<F&, const K&, const V&>::value_type>
  t<K, R, Cmp> filter_map(F&& f) const {
    return t<K, R, Cmp>(detail::filter_map(f, root_));
  }
  // The bindings where p holds, and the others.
  template <class P>
  std::pair<t, t> partition(P&& p) const {
    auto [yes, no] = detail::partition(p, root_);
    return {t(std::move(yes)), t(std::move(no))};
  }
  template <class F, class R = std::invoke_result_t<F&, const V&>>
  t<K, R, Cmp> map(F&& f) const {
    auto g = [&](const K&, const V& v) { return f(v); };
    return t<K, R, Cmp>(detail::mapi(g, root_));
  }
  template <class F, class R = std::invoke_result_t<F&, const K&, const V&>>
  t<K, R, Cmp> mapi(F&& f) const {
    return t<K, R, Cmp>(detail::mapi(f, root_));
  }

  int64_t cardinal() const { return detail::cardinal(root_); }
  // The tree itself (its nodes are left, key, value, right and height), for writers of the
  // serialised form and for tests of the shape.
  const tree& root() const { return root_; }
  std::vector<std::pair<K, V>> bindings() const {
    std::vector<std::pair<K, V>> out;
    iter([&](const K& k, const V& v) { out.emplace_back(k, v); });
    return out;
  }

  using binding = std::pair<const K&, const V&>;
  // The least and greatest bindings; Not_found on the empty map.
  binding min_binding() const { return checked(detail::min_node(root_)); }
  binding max_binding() const { return checked(detail::max_node(root_)); }
  std::optional<binding> min_binding_opt() const { return opt(detail::min_node(root_)); }
  std::optional<binding> max_binding_opt() const { return opt(detail::max_node(root_)); }
  binding choose() const { return min_binding(); }
  std::optional<binding> choose_opt() const { return min_binding_opt(); }

  // The bindings below k, k's value, and the bindings above k.
  struct split_result {
    t below;
    std::optional<V> present;
    t above;
  };
  split_result split(const K& k) const {
    auto s = detail::split<Cmp>(k, root_);
    return {t(std::move(s.below)), s.present ? std::optional<V>(*s.present) : std::nullopt,
            t(std::move(s.above))};
  }

 private:
  template <class, class, class>
  friend class t;
  explicit t(tree root) : root_(std::move(root)) {}

  static binding checked(const typename tree::node_type* n) {
    if (!n) throw Not_found();
    return {n->key, n->value};
  }
  static std::optional<binding> opt(const typename tree::node_type* n) {
    if (!n) return std::nullopt;
    return binding{n->key, n->value};
  }

  tree root_;
};

}  // namespace tavik::Map
