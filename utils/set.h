// The language's persistent ordered set: a balanced tree of elements under a total order, shared
// between versions (see balanced_tree.h). Every operation returns a new set; a copy costs a
// pointer. Iteration, folds and lists are in increasing order.
//
// Cmp is a function object giving a negative, zero or positive integer; the default orders
// integers numerically and texts byte by byte.
#pragma once

#include "tavik/utils/balanced_tree.h"

namespace tavik::Set {

namespace detail = Balanced_tree::detail;

template <class K, class Cmp = Balanced_tree::compare>
class t {
  using unit = Balanced_tree::unit;
  using tree = Balanced_tree::tree<K, unit>;
  using node = typename tree::node_type;

 public:
  using element_type = K;
  using compare_type = Cmp;

  // The empty set.
  t() = default;
  static t singleton(K x) { return t(detail::singleton(std::move(x), unit{})); }

  bool is_empty() const { return !root_; }
  bool mem(const K& x) const { return detail::find_node<Cmp>(x, root_) != nullptr; }
  // The element of the set equal to x; Not_found when there is none.
  const K& find(const K& x) const { return checked(detail::find_node<Cmp>(x, root_)); }
  const K* find_opt(const K& x) const { return opt(detail::find_node<Cmp>(x, root_)); }

  // The set with x; the set itself when it already holds an equal element.
  t add(const K& x) const { return t(detail::add<Cmp, true>(x, unit{}, root_)); }
  t remove(const K& x) const { return t(detail::remove<Cmp>(x, root_)); }

  t union_(const t& o) const { return t(union_trees(root_, o.root_)); }
  t inter(const t& o) const { return t(inter_trees(root_, o.root_)); }
  t diff(const t& o) const { return t(diff_trees(root_, o.root_)); }
  // Whether every element of this set is in o.
  bool subset(const t& o) const { return subset_trees(root_, o.root_); }
  bool disjoint(const t& o) const { return disjoint_trees(root_, o.root_); }

  int compare(const t& o) const {
    auto same = [](unit, unit) { return 0; };
    return detail::compare_trees<Cmp>(same, root_, o.root_);
  }
  bool equal(const t& o) const { return compare(o) == 0; }

  // f(element) in increasing order.
  template <class F>
  void iter(F&& f) const {
    auto g = [&](const K& x, unit) { f(x); };
    detail::iter(g, root_);
  }
  // f(element, accumulator) in increasing order.
  template <class A, class F>
  A fold(F&& f, A init) const {
    auto g = [&](const K& x, unit, A acc) { return f(x, std::move(acc)); };
    return detail::fold(g, root_, std::move(init));
  }
  template <class P>
  bool for_all(P&& p) const {
    auto g = [&](const K& x, unit) { return static_cast<bool>(p(x)); };
    return detail::for_all(g, root_);
  }
  template <class P>
  bool exists(P&& p) const {
    auto g = [&](const K& x, unit) { return !p(x); };
    return !detail::for_all(g, root_);
  }
  template <class P>
  t filter(P&& p) const {
    auto g = [&](const K& x, unit) { return static_cast<bool>(p(x)); };
    return t(detail::filter(g, root_));
  }
  template <class P>
  std::pair<t, t> partition(P&& p) const {
    auto g = [&](const K& x, unit) { return static_cast<bool>(p(x)); };
    auto [yes, no] = detail::partition(g, root_);
    return {t(std::move(yes)), t(std::move(no))};
  }

  int64_t cardinal() const { return detail::cardinal(root_); }
  // The tree itself (its nodes are left, key, value, right and height), for writers of the
  // serialised form and for tests of the shape.
  const tree& root() const { return root_; }
  std::vector<K> elements() const {
    std::vector<K> out;
    iter([&](const K& x) { out.push_back(x); });
    return out;
  }

  // The least and greatest elements; Not_found on the empty set.
  const K& min_elt() const { return checked(detail::min_node(root_)); }
  const K& max_elt() const { return checked(detail::max_node(root_)); }
  const K* min_elt_opt() const { return opt(detail::min_node(root_)); }
  const K* max_elt_opt() const { return opt(detail::max_node(root_)); }
  const K& choose() const { return min_elt(); }
  const K* choose_opt() const { return min_elt_opt(); }

  // The elements below x, whether x is present, the elements above x.
  struct split_result {
    t below;
    bool present;
    t above;
  };
  split_result split(const K& x) const {
    auto s = detail::split<Cmp>(x, root_);
    return {t(std::move(s.below)), s.present != nullptr, t(std::move(s.above))};
  }

 private:
  explicit t(tree root) : root_(std::move(root)) {}

  static const K& checked(const node* n) {
    if (!n) throw Not_found();
    return n->key;
  }
  static const K* opt(const node* n) { return n ? &n->key : nullptr; }

  // The set algorithms split the lower tree at the root of the higher one; a one-element tree
  // is simply added.
  static tree union_trees(const tree& a, const tree& b) {
    if (!a) return b;
    if (!b) return a;
    if (a->height >= b->height) {
      if (b->height == 1) return detail::add<Cmp, true>(b->key, unit{}, a);
      auto s = detail::split<Cmp>(a->key, b);
      return detail::join(union_trees(a->left, s.below), a->key, unit{},
                          union_trees(a->right, s.above));
    }
    if (a->height == 1) return detail::add<Cmp, true>(a->key, unit{}, b);
    auto s = detail::split<Cmp>(b->key, a);
    return detail::join(union_trees(s.below, b->left), b->key, unit{},
                        union_trees(s.above, b->right));
  }

  static tree inter_trees(const tree& a, const tree& b) {
    if (!a || !b) return {};
    auto s = detail::split<Cmp>(a->key, b);
    tree l = inter_trees(a->left, s.below);
    tree r = inter_trees(a->right, s.above);
    return s.present ? detail::join(l, a->key, unit{}, r) : detail::concat(l, r);
  }

  static tree diff_trees(const tree& a, const tree& b) {
    if (!a || !b) return a;
    auto s = detail::split<Cmp>(a->key, b);
    tree l = diff_trees(a->left, s.below);
    tree r = diff_trees(a->right, s.above);
    return s.present ? detail::concat(l, r) : detail::join(l, a->key, unit{}, r);
  }

  static bool subset_trees(const tree& a, const tree& b) {
    if (!a) return true;
    if (!b) return false;
    int c = Cmp{}(a->key, b->key);
    if (c == 0) return subset_trees(a->left, b->left) && subset_trees(a->right, b->right);
    if (c < 0)
      return subset_trees(detail::create(a->left, a->key, unit{}, tree()), b->left) &&
             subset_trees(a->right, b);
    return subset_trees(detail::create(tree(), a->key, unit{}, a->right), b->right) &&
           subset_trees(a->left, b);
  }

  static bool disjoint_trees(const tree& a, const tree& b) {
    if (!a || !b) return true;
    if (a.get() == b.get()) return false;
    auto s = detail::split<Cmp>(a->key, b);
    return !s.present && disjoint_trees(a->left, s.below) && disjoint_trees(a->right, s.above);
  }

  tree root_;
};

}  // namespace tavik::Set
