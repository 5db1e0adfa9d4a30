// The balanced binary search trees behind the persistent Map::t and Set::t.
//
// Trees are height-balanced with a slack of 2 (the heights of two siblings differ by at most 2),
// the rule of the language's own maps and sets, so a map built by the same operations has the
// same shape, and iterates in increasing key order. Every operation returns a new tree and leaves
// its arguments alone: unchanged subtrees are shared between versions, so copying a map is a
// pointer copy and adding a binding allocates only the O(log n) nodes of one path.
//
// Nodes are reference-counted (not atomically: a tree is used by one thread at a time) and freed
// when the last version holding them goes. Freeing recurses only as deep as the tree is high.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

#include "tavik/utils/exn.h"

namespace tavik::Balanced_tree {

// The language's structural order for keys of the built-in types: integers numerically, texts
// byte by byte (a prefix first), pairs component by component.
struct compare {
  template <class T>
  int operator()(const T& a, const T& b) const {
    if constexpr (std::is_same_v<T, std::string>) {
      int c = a.compare(b);
      return (c > 0) - (c < 0);
    } else {
      return a < b ? -1 : (b < a ? 1 : 0);
    }
  }
};

// The value held by the nodes of a set.
struct unit {
  bool operator==(const unit&) const = default;
};

template <class K, class V>
struct node;

// A (possibly empty) tree: a counted reference to its root node.
template <class K, class V>
class tree {
 public:
  using node_type = node<K, V>;
  tree() = default;
  // Takes over a node just made, whose count is 1.
  explicit tree(const node_type* fresh) : p_(fresh) {}
  tree(const tree& o) : p_(o.p_) {
    if (p_) ++p_->refs;
  }
  tree(tree&& o) noexcept : p_(o.p_) { o.p_ = nullptr; }
  tree& operator=(tree o) noexcept {
    std::swap(p_, o.p_);
    return *this;
  }
  ~tree() {
    if (p_ && --p_->refs == 0) delete p_;
  }

  explicit operator bool() const { return p_ != nullptr; }
  const node_type* operator->() const { return p_; }
  const node_type& operator*() const { return *p_; }
  const node_type* get() const { return p_; }

 private:
  const node_type* p_ = nullptr;
};

template <class K, class V>
struct node {
  node(tree<K, V> l, K k, V v, tree<K, V> r, int h)
      : height(h),
        left(std::move(l)),
        key(std::move(k)),
        value(std::move(v)),
        right(std::move(r)) {}

  mutable uint32_t refs = 1;
  int height;
  tree<K, V> left;
  K key;
  [[no_unique_address]] V value;
  tree<K, V> right;
};

namespace detail {

template <class K, class V>
int height(const tree<K, V>& t) {
  return t ? t->height : 0;
}

template <class K, class V>
tree<K, V> create(tree<K, V> l, K k, V v, tree<K, V> r) {
  int hl = height(l), hr = height(r);
  int h = (hl >= hr ? hl : hr) + 1;
  return tree<K, V>(new node<K, V>(std::move(l), std::move(k), std::move(v), std::move(r), h));
}

template <class K, class V>
tree<K, V> singleton(K k, V v) {
  return tree<K, V>(new node<K, V>({}, std::move(k), std::move(v), {}, 1));
}

// create, rebalanced by one single or double rotation when the heights of l and r differ by more
// than 2 (they never differ by more than 3 here).
template <class K, class V>
tree<K, V> bal(tree<K, V> l, K k, V v, tree<K, V> r) {
  int hl = height(l), hr = height(r);
  if (hl > hr + 2) {
    const node<K, V>& ln = *l;
    if (height(ln.left) >= height(ln.right))
      return create(ln.left, ln.key, ln.value,
                    create(ln.right, std::move(k), std::move(v), std::move(r)));
    const node<K, V>& lr = *ln.right;
    return create(create(ln.left, ln.key, ln.value, lr.left), lr.key, lr.value,
                  create(lr.right, std::move(k), std::move(v), std::move(r)));
  }
  if (hr > hl + 2) {
    const node<K, V>& rn = *r;
    if (height(rn.right) >= height(rn.left))
      return create(create(std::move(l), std::move(k), std::move(v), rn.left), rn.key, rn.value,
                    rn.right);
    const node<K, V>& rl = *rn.left;
    return create(create(std::move(l), std::move(k), std::move(v), rl.left), rl.key, rl.value,
                  create(rl.right, rn.key, rn.value, rn.right));
  }
  return create(std::move(l), std::move(k), std::move(v), std::move(r));
}

// Adds a binding. On an equal key, a map replaces the key and value; a set keeps its element
// and returns the tree itself.
template <class Cmp, bool keep_existing, class K, class V>
tree<K, V> add(const K& x, const V& data, const tree<K, V>& m) {
  if (!m) return detail::singleton(x, data);
  const node<K, V>& n = *m;
  int c = Cmp{}(x, n.key);
  if (c == 0) {
    if constexpr (keep_existing)
      return m;
    else
      return tree<K, V>(new node<K, V>(n.left, x, data, n.right, n.height));
  }
  if (c < 0) {
    tree<K, V> l = add<Cmp, keep_existing>(x, data, n.left);
    if (l.get() == n.left.get()) return m;
    return bal(std::move(l), n.key, n.value, n.right);
  }
  tree<K, V> r = add<Cmp, keep_existing>(x, data, n.right);
  if (r.get() == n.right.get()) return m;
  return bal(n.left, n.key, n.value, std::move(r));
}

template <class Cmp, class K, class V>
const node<K, V>* find_node(const K& x, const tree<K, V>& m) {
  const node<K, V>* n = m.get();
  while (n) {
    int c = Cmp{}(x, n->key);
    if (c == 0) return n;
    n = c < 0 ? n->left.get() : n->right.get();
  }
  return nullptr;
}

template <class K, class V>
const node<K, V>* min_node(const tree<K, V>& t) {
  const node<K, V>* n = t.get();
  if (n)
    while (n->left) n = n->left.get();
  return n;
}

template <class K, class V>
const node<K, V>* max_node(const tree<K, V>& t) {
  const node<K, V>* n = t.get();
  if (n)
    while (n->right) n = n->right.get();
  return n;
}

template <class K, class V>
tree<K, V> add_min(const K& k, const V& v, const tree<K, V>& t) {
  if (!t) return detail::singleton(k, v);
  return bal(add_min(k, v, t->left), t->key, t->value, t->right);
}

template <class K, class V>
tree<K, V> add_max(const K& k, const V& v, const tree<K, V>& t) {
  if (!t) return detail::singleton(k, v);
  return bal(t->left, t->key, t->value, add_max(k, v, t->right));
}

// The tree without its least binding; t is not empty.
template <class K, class V>
tree<K, V> remove_min(const tree<K, V>& t) {
  if (!t->left) return t->right;
  return bal(remove_min(t->left), t->key, t->value, t->right);
}

// l, a binding above every key of l and below every key of r, and r, as one tree, whatever
// their heights.
template <class K, class V>
tree<K, V> join(const tree<K, V>& l, const K& k, const V& v, const tree<K, V>& r) {
  if (!l) return add_min(k, v, r);
  if (!r) return add_max(k, v, l);
  if (l->height > r->height + 2) return bal(l->left, l->key, l->value, join(l->right, k, v, r));
  if (r->height > l->height + 2) return bal(join(l, k, v, r->left), r->key, r->value, r->right);
  return create(l, k, v, r);
}

// Two trees whose heights differ by at most 2, every key of t1 below every key of t2.
template <class K, class V>
tree<K, V> merge(const tree<K, V>& t1, const tree<K, V>& t2) {
  if (!t1) return t2;
  if (!t2) return t1;
  const node<K, V>* m = min_node(t2);
  return bal(t1, m->key, m->value, remove_min(t2));
}

// The same for any heights.
template <class K, class V>
tree<K, V> concat(const tree<K, V>& t1, const tree<K, V>& t2) {
  if (!t1) return t2;
  if (!t2) return t1;
  const node<K, V>* m = min_node(t2);
  return join(t1, m->key, m->value, remove_min(t2));
}

template <class K, class V>
tree<K, V> concat_or_join(const tree<K, V>& t1, const K& k, const std::optional<V>& v,
                          const tree<K, V>& t2) {
  return v ? join(t1, k, *v, t2) : concat(t1, t2);
}

template <class Cmp, class K, class V>
tree<K, V> remove(const K& x, const tree<K, V>& m) {
  if (!m) return m;
  const node<K, V>& n = *m;
  int c = Cmp{}(x, n.key);
  if (c == 0) return merge(n.left, n.right);
  if (c < 0) {
    tree<K, V> l = remove<Cmp>(x, n.left);
    if (l.get() == n.left.get()) return m;
    return bal(std::move(l), n.key, n.value, n.right);
  }
  tree<K, V> r = remove<Cmp>(x, n.right);
  if (r.get() == n.right.get()) return m;
  return bal(n.left, n.key, n.value, std::move(r));
}

// The bindings below x, the value bound to x (pointing into t), the bindings above x.
template <class K, class V>
struct split_result {
  tree<K, V> below;
  const V* present;
  tree<K, V> above;
};

template <class Cmp, class K, class V>
split_result<K, V> split(const K& x, const tree<K, V>& t) {
  if (!t) return {{}, nullptr, {}};
  int c = Cmp{}(x, t->key);
  if (c == 0) return {t->left, &t->value, t->right};
  if (c < 0) {
    split_result<K, V> s = split<Cmp>(x, t->left);
    return {std::move(s.below), s.present, join(s.above, t->key, t->value, t->right)};
  }
  split_result<K, V> s = split<Cmp>(x, t->right);
  return {join(t->left, t->key, t->value, s.below), s.present, std::move(s.above)};
}

// f(key, value) in increasing key order.
template <class K, class V, class F>
void iter(F& f, const tree<K, V>& t) {
  for (const node<K, V>* n = t.get(); n; n = n->right.get()) {
    iter(f, n->left);
    f(n->key, n->value);
  }
}

template <class K, class V, class F, class A>
A fold(F& f, const tree<K, V>& t, A acc) {
  for (const node<K, V>* n = t.get(); n; n = n->right.get()) {
    acc = fold(f, n->left, std::move(acc));
    acc = f(n->key, n->value, std::move(acc));
  }
  return acc;
}

// Whether p(key, value) holds for every binding, in increasing key order, stopping at the
// first failure.
template <class K, class V, class P>
bool for_all(P& p, const tree<K, V>& t) {
  for (const node<K, V>* n = t.get(); n; n = n->right.get())
    if (!for_all(p, n->left) || !p(n->key, n->value)) return false;
  return true;
}

template <class K, class V>
int64_t cardinal(const tree<K, V>& t) {
  int64_t n = 0;
  for (const node<K, V>* p = t.get(); p; p = p->right.get()) n += cardinal(p->left) + 1;
  return n;
}

// The bindings for which p(key, value) holds; t itself when that is all of them.
template <class K, class V, class P>
tree<K, V> filter(P& p, const tree<K, V>& t) {
  if (!t) return t;
  tree<K, V> l = filter(p, t->left);
  bool keep = p(t->key, t->value);
  tree<K, V> r = filter(p, t->right);
  if (!keep) return concat(l, r);
  if (l.get() == t->left.get() && r.get() == t->right.get()) return t;
  return join(l, t->key, t->value, r);
}

template <class K, class V, class P>
std::pair<tree<K, V>, tree<K, V>> partition(P& p, const tree<K, V>& t) {
  if (!t) return {};
  auto [lt, lf] = partition(p, t->left);
  bool yes = p(t->key, t->value);
  auto [rt, rf] = partition(p, t->right);
  if (yes) return {join(lt, t->key, t->value, rt), concat(lf, rf)};
  return {concat(lt, rt), join(lf, t->key, t->value, rf)};
}

// The same shape with f(key, value) for every value, computed in increasing key order.
template <class K, class V, class F, class W = std::invoke_result_t<F&, const K&, const V&>>
tree<K, W> mapi(F& f, const tree<K, V>& t) {
  if (!t) return {};
  tree<K, W> l = mapi(f, t->left);
  W v = f(t->key, t->value);
  tree<K, W> r = mapi(f, t->right);
  return tree<K, W>(new node<K, W>(std::move(l), t->key, std::move(v), std::move(r), t->height));
}

// The bindings (k, w) for which f(key, value) gives w.
template <class K, class V, class F,
          class W = typename std::invoke_result_t<F&, const K&, const V&>::value_type>
tree<K, W> filter_map(F& f, const tree<K, V>& t) {
  if (!t) return {};
  tree<K, W> l = filter_map(f, t->left);
  std::optional<W> v = f(t->key, t->value);
  tree<K, W> r = filter_map(f, t->right);
  return concat_or_join(l, t->key, v, r);
}

// The language's Map.merge: f(key, value in a or null, value in b or null) for every key of
// either tree, in increasing key order; the bindings where it gives a value.
template <class Cmp, class K, class A, class B, class F,
          class W = typename std::invoke_result_t<F&, const K&, const A*, const B*>::value_type>
tree<K, W> merge_with(F& f, const tree<K, A>& a, const tree<K, B>& b) {
  if (!a && !b) return {};
  if (a && a->height >= height(b)) {
    split_result<K, B> s = split<Cmp>(a->key, b);
    tree<K, W> l = merge_with<Cmp>(f, a->left, s.below);
    std::optional<W> v = f(a->key, &a->value, s.present);
    tree<K, W> r = merge_with<Cmp>(f, a->right, s.above);
    return concat_or_join(l, a->key, v, r);
  }
  split_result<K, A> s = split<Cmp>(b->key, a);
  tree<K, W> l = merge_with<Cmp>(f, s.below, b->left);
  std::optional<W> v = f(b->key, s.present, &b->value);
  tree<K, W> r = merge_with<Cmp>(f, s.above, b->right);
  return concat_or_join(l, b->key, v, r);
}

// The language's Map.union: for a key in both trees, f(key, value in a, value in b) decides
// (none drops the key). f runs in increasing key order.
template <class Cmp, class K, class V, class F>
tree<K, V> union_with(F& f, const tree<K, V>& a, const tree<K, V>& b) {
  if (!a) return b;
  if (!b) return a;
  if (a->height >= b->height) {
    split_result<K, V> s = split<Cmp>(a->key, b);
    tree<K, V> l = union_with<Cmp>(f, a->left, s.below);
    std::optional<V> v = s.present ? f(a->key, a->value, *s.present) : std::optional<V>(a->value);
    tree<K, V> r = union_with<Cmp>(f, a->right, s.above);
    return concat_or_join(l, a->key, v, r);
  }
  split_result<K, V> s = split<Cmp>(b->key, a);
  tree<K, V> l = union_with<Cmp>(f, s.below, b->left);
  std::optional<V> v = s.present ? f(b->key, *s.present, b->value) : std::optional<V>(b->value);
  tree<K, V> r = union_with<Cmp>(f, s.above, b->right);
  return concat_or_join(l, b->key, v, r);
}

// Walks a tree in increasing key order, one node at a time, with an explicit stack.
template <class K, class V>
class cursor {
 public:
  explicit cursor(const tree<K, V>& t) { descend(t.get()); }
  const node<K, V>* current() const { return stack_.empty() ? nullptr : stack_.back(); }
  void next() {
    const node<K, V>* n = stack_.back();
    stack_.pop_back();
    descend(n->right.get());
  }

 private:
  void descend(const node<K, V>* n) {
    for (; n; n = n->left.get()) stack_.push_back(n);
  }
  std::vector<const node<K, V>*> stack_;
};

// Lexicographic comparison of the bindings in key order: keys by Cmp, then values by cmp_v; a
// tree whose bindings are a prefix of the other's is smaller.
template <class Cmp, class K, class V, class C>
int compare_trees(C& cmp_v, const tree<K, V>& a, const tree<K, V>& b) {
  if (a.get() == b.get()) return 0;
  cursor<K, V> x(a), y(b);
  for (;; x.next(), y.next()) {
    const node<K, V>* p = x.current();
    const node<K, V>* q = y.current();
    if (!p) return q ? -1 : 0;
    if (!q) return 1;
    if (int c = Cmp{}(p->key, q->key); c != 0) return c;
    if (int c = cmp_v(p->value, q->value); c != 0) return c;
  }
}

template <class Cmp, class K, class V, class E>
bool equal_trees(E& eq_v, const tree<K, V>& a, const tree<K, V>& b) {
  if (a.get() == b.get()) return true;
  cursor<K, V> x(a), y(b);
  for (;; x.next(), y.next()) {
    const node<K, V>* p = x.current();
    const node<K, V>* q = y.current();
    if (!p || !q) return !p && !q;
    if (Cmp{}(p->key, q->key) != 0 || !eq_v(p->value, q->value)) return false;
  }
}

}  // namespace detail

}  // namespace tavik::Balanced_tree
