// Ordered sets, ordered maps and hash tables over any type that can be compared, hashed and
// printed, with the extra operations and printers the library relies on.
//
// A type module T is a struct with
//   using t = ...;
//   static bool equal(const t&, const t&);
//   static int64_t hash(const t&);
//   static int compare(const t&, const t&);        // a total order
//   static void output(out_channel&, const t&);    // as text
//   static void print(Format::formatter&, const t&);
// and Identifiable::Make<T> is T with Set (Make_set<T>), Map (Make_map<T>) and Tbl (Make_tbl<T>)
// added: Make<T>::Set::t is a persistent set (utils/set.h), Make<T>::Map::t<V> a persistent map
// (utils/map.h), Make<T>::Tbl::t<V> a Hashtbl (utils/hashtbl.h), all keyed through T; the
// extras are static functions beside them (Make<T>::Set::print(ppf, s)).
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "tavik/utils/channels.h"
#include "tavik/utils/format.h"
#include "tavik/utils/hashtbl.h"
#include "tavik/utils/map.h"
#include "tavik/utils/misc.h"
#include "tavik/utils/set.h"

namespace tavik::Identifiable {

// T's operations as the function objects the containers take.
template <class T>
struct compare_of {
  int operator()(const typename T::t& a, const typename T::t& b) const { return T::compare(a, b); }
};
template <class T>
struct hash_of {
  int64_t operator()(const typename T::t& a) const { return T::hash(a); }
};
template <class T>
struct equal_of {
  bool operator()(const typename T::t& a, const typename T::t& b) const { return T::equal(a, b); }
};

template <class T>
struct Make_set {
  using elt = typename T::t;
  using t = Set::t<elt, compare_of<T>>;

  // " ( ", each element in increasing order followed by a space, then ")".
  static void output(out_channel& oc, const t& s) {
    oc.output_string(" ( ");
    s.iter([&](const elt& e) {
      T::output(oc, e);
      oc.output_char(' ');
    });
    oc.output_char(')');
  }

  // Laid out flat: "{ a b }"; the empty set is "{ }".
  static void print(Format::formatter& ppf, const t& s) {
    auto elements = [](Format::formatter& f, const t& set) {
      set.iter([&](const elt& e) { Format::fprintf(f, "@ %a", T::print, e); });
    };
    Format::fprintf(ppf, "@[<1>{@[%a@ @]}@]", elements, s);
  }

  static std::string to_string(const t& s) { return Format::asprintf("%a", print, s); }

  // Duplicates are dropped: the first element makes a singleton, the others are added in order.
  static t of_list(const std::vector<elt>& l) {
    if (l.empty()) return t();
    t s = t::singleton(l[0]);
    for (size_t i = 1; i < l.size(); ++i) s = s.add(l[i]);
    return s;
  }

  // f of every element, in increasing order; results that compare equal are merged.
  template <class F>
  static t map(F&& f, const t& s) {
    std::vector<elt> images;
    s.iter([&](const elt& e) { images.push_back(f(e)); });
    return of_list(images);
  }
};

template <class T>
struct Make_map {
  using key = typename T::t;
  template <class V>
  using t = Map::t<key, V, compare_of<T>>;
  using set = typename Make_set<T>::t;

  // The pairs added from first to last: a later pair for a key replaces an earlier one.
  template <class V>
  static t<V> of_list(const std::vector<std::pair<key, V>>& l) {
    t<V> m;
    for (const auto& [k, v] : l) m = m.add(k, v);
    return m;
  }

  // How disjoint_union treats a key bound in both maps: with `eq`, values it finds equal are
  // accepted (the first map's is kept); anything else is an internal error, whose message shows
  // both values when `print` is given.
  template <class V>
  struct disjoint_union_options {
    std::function<bool(const V&, const V&)> eq;
    std::function<void(Format::formatter&, const V&)> print;
  };

  // The union of two maps expected to bind no key in common.
  template <class V>
  static t<V> disjoint_union(const t<V>& m1, const t<V>& m2,
                             const disjoint_union_options<V>& options = {}) {
    return m1.union_(
        [&](const key& k, const V& x, const V& y) {
          if (!options.eq || !options.eq(x, y)) {
            if (options.print)
              Misc::fatal_errorf("Map.disjoint_union %a => %a <> %a", T::print, k, options.print, x,
                                 options.print, y);
            Misc::fatal_errorf("Map.disjoint_union %a", T::print, k);
          }
          return std::optional<V>(x);
        },
        m2);
  }

  // For a key in both maps the second map's value wins.
  template <class V>
  static t<V> union_right(const t<V>& m1, const t<V>& m2) {
    return m1.union_([](const key&, const V&, const V& y) { return std::optional<V>(y); }, m2);
  }
  // For a key in both maps the first map's value wins.
  template <class V>
  static t<V> union_left(const t<V>& m1, const t<V>& m2) {
    return union_right(m2, m1);
  }
  // For a key in both maps, f(m1's value, m2's value); f runs for those keys only.
  template <class V, class F>
  static t<V> union_merge(F&& f, const t<V>& m1, const t<V>& m2) {
    return m1.union_([&](const key&, const V& x, const V& y) { return std::optional<V>(f(x, y)); },
                     m2);
  }

  // The image of k under the renaming, or k itself.
  static key rename(const t<key>& m, const key& k) {
    const key* image = m.find_opt(k);
    return image ? *image : k;
  }

  // Every key replaced by f of it; when two keys meet, the larger one's binding wins.
  template <class V, class F>
  static t<V> map_keys(F&& f, const t<V>& m) {
    std::vector<std::pair<key, V>> l;
    m.iter([&](const key& k, const V& v) { l.emplace_back(f(k), v); });
    return of_list(l);
  }

  // Laid out flat: "{ (a 1) (b 2) }"; the empty map is "{ }".
  template <class V, class P>
  static void print(const P& print_value, Format::formatter& ppf, const t<V>& m) {
    auto bindings = [&](Format::formatter& f, const t<V>& map) {
      map.iter([&](const key& k, const V& v) {
        Format::fprintf(f, "@ (@[%a@ %a@])", T::print, k, print_value, v);
      });
    };
    Format::fprintf(ppf, "@[<1>{@[%a@ @]}@]", bindings, m);
  }

  template <class V>
  static set keys(const t<V>& m) {
    return m.fold([](const key& k, const V&, set s) { return s.add(k); }, set());
  }
  // The values in increasing key order.
  template <class V>
  static std::vector<V> data(const t<V>& m) {
    std::vector<V> out;
    m.iter([&](const key&, const V& v) { out.push_back(v); });
    return out;
  }
  // Every element e of the set bound to f(e).
  template <class F, class V = std::invoke_result_t<F&, const key&>>
  static t<V> of_set(F&& f, const set& s) {
    return s.fold([&](const key& e, t<V> m) { return m.add(e, f(e)); }, t<V>());
  }
  // Each value bound to its key; of keys sharing a value, the largest wins.
  static t<key> transpose_keys_and_data(const t<key>& m) {
    return m.fold([](const key& k, const key& v, t<key> out) { return out.add(v, k); }, t<key>());
  }
  // Each value bound to the set of its keys.
  static t<set> transpose_keys_and_data_set(const t<key>& m) {
    return m.fold(
        [](const key& k, const key& v, t<set> out) {
          const set* keys = out.find_opt(v);
          return out.add(v, keys ? keys->add(k) : set::singleton(k));
        },
        t<set>());
  }
};

template <class T>
struct Make_tbl {
  using key = typename T::t;
  template <class V>
  using t = Hashtbl::t<key, V, hash_of<T>, equal_of<T>>;
  template <class V>
  using map_t = typename Make_map<T>::template t<V>;

  // Every binding, hidden ones included, in the table's iteration order.
  template <class V>
  static std::vector<std::pair<key, V>> to_list(const t<V>& tbl) {
    std::vector<std::pair<key, V>> out;
    tbl.iter([&](const key& k, const V& v) { out.emplace_back(k, v); });
    return out;
  }
  // A new table (initial size 42) with the pairs added in list order.
  template <class V>
  static t<V> of_list(const std::vector<std::pair<key, V>>& l) {
    t<V> tbl(42);
    for (const auto& [k, v] : l) tbl.add(k, v);
    return tbl;
  }
  // Every binding added in iteration order, so for a key with several bindings the newest wins.
  template <class V>
  static map_t<V> to_map(const t<V>& tbl) {
    return tbl.fold([](const key& k, const V& v, map_t<V> m) { return m.add(k, v); }, map_t<V>());
  }
  template <class V>
  static t<V> of_map(const map_t<V>& m) {
    t<V> tbl(static_cast<size_t>(m.cardinal()));
    m.iter([&](const key& k, const V& v) { tbl.add(k, v); });
    return tbl;
  }
  // The value bound to k, computed by f and added on the first request.
  template <class V, class F>
  static V memoize(t<V>& tbl, F&& f, const key& k) {
    if (const V* v = tbl.find_opt(k)) return *v;
    V v = f(k);
    tbl.add(k, v);
    return v;
  }
  template <class V, class F, class W = std::invoke_result_t<F&, const V&>>
  static t<W> map(const t<V>& tbl, F&& f) {
    return Make_tbl::of_map<W>(to_map(tbl).map(f));
  }
};

template <class T>
struct Make : T {
  using Set = Make_set<T>;
  using Map = Make_map<T>;
  using Tbl = Make_tbl<T>;
};

// The five operations over pairs of two type modules: ordered by A, then by B.
template <class A, class B>
struct Pair {
  using t = std::pair<typename A::t, typename B::t>;

  static int compare(const t& x, const t& y) {
    int c = A::compare(x.first, y.first);
    return c != 0 ? c : B::compare(x.second, y.second);
  }
  static bool equal(const t& x, const t& y) {
    return A::equal(x.first, y.first) && B::equal(x.second, y.second);
  }
  static int64_t hash(const t& x) {
    return Hashtbl::hash_pair(A::hash(x.first), B::hash(x.second));
  }
  // " (a, b)".
  static void output(out_channel& oc, const t& x) {
    oc.output_string(" (");
    A::output(oc, x.first);
    oc.output_string(", ");
    B::output(oc, x.second);
    oc.output_char(')');
  }
  static void print(Format::formatter& ppf, const t& x) {
    Format::fprintf(ppf, " (%a, @ %a)", A::print, x.first, B::print, x.second);
  }
};

}  // namespace tavik::Identifiable
