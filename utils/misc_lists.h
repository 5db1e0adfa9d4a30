// Helpers over lists (vectors), arrays, options, tuples and references, in the language's order of
// calls. Part of Misc (utils/misc.h).
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <tuple>
#include <utility>
#include <vector>

#include "tavik/utils/exn.h"
#include "tavik/utils/hashtbl.h"

namespace tavik::Format {
class formatter;
}

namespace tavik::Misc {

// Lists are vectors here; the helpers keep the language's order of calls, which callers with
// side-effecting functions observe.

// f applied to every element of l, followed by tail; f runs from the last element to the first.
template <class T, class F, class R = std::invoke_result_t<F&, const T&>>
std::vector<R> map_end(F&& f, const std::vector<T>& l, std::vector<R> tail) {
  std::vector<R> reversed;
  reversed.reserve(l.size());
  for (size_t i = l.size(); i-- > 0;) reversed.push_back(f(l[i]));
  std::vector<R> out;
  out.reserve(l.size() + tail.size());
  for (size_t i = reversed.size(); i-- > 0;) out.push_back(std::move(reversed[i]));
  for (R& t : tail) out.push_back(std::move(t));
  return out;
}

// A map whose f runs from the first element to the last.
template <class T, class F, class R = std::invoke_result_t<F&, const T&>>
std::vector<R> map_left_right(F&& f, const std::vector<T>& l) {
  std::vector<R> out;
  out.reserve(l.size());
  for (const T& x : l) out.push_back(f(x));
  return out;
}

// Whether p holds for every pair, walking both lists together and stopping at the first false;
// lists of different lengths give false once the shorter one ends.
template <class A, class B, class P>
bool for_all2(P&& p, const std::vector<A>& l1, const std::vector<B>& l2) {
  size_t n = l1.size() < l2.size() ? l1.size() : l2.size();
  for (size_t i = 0; i < n; ++i)
    if (!p(l1[i], l2[i])) return false;
  return l1.size() == l2.size();
}

// count copies of v; none for a count of 0 or less.
template <class T>
std::vector<T> replicate_list(const T& v, int64_t count) {
  return count <= 0 ? std::vector<T>() : std::vector<T>(static_cast<size_t>(count), v);
}

// l without its first element equal to v.
template <class T>
std::vector<T> list_remove(const T& v, const std::vector<T>& l) {
  std::vector<T> out;
  out.reserve(l.size());
  bool removed = false;
  for (const T& x : l) {
    if (!removed && x == v) {
      removed = true;
      continue;
    }
    out.push_back(x);
  }
  return out;
}

// All but the last element, and the last; the list must not be empty.
template <class T>
std::pair<std::vector<T>, T> split_last(const std::vector<T>& l) {
  TAVIK_ASSERT(!l.empty());
  return {std::vector<T>(l.begin(), l.end() - 1), l.back()};
}

// A hash table holding every pair, added in list order. A key given twice keeps both bindings;
// a look-up finds the later one.
template <class K, class V>
Hashtbl::t<K, V> create_hashtable(size_t size, const std::vector<std::pair<K, V>>& l) {
  Hashtbl::t<K, V> table(size);
  for (const auto& [k, v] : l) table.add(k, v);
  return table;
}

template <class A, class B, class C>
const A& fst3(const std::tuple<A, B, C>& t) {
  return std::get<0>(t);
}
template <class A, class B, class C>
const B& snd3(const std::tuple<A, B, C>& t) {
  return std::get<1>(t);
}
template <class A, class B, class C>
const C& thd3(const std::tuple<A, B, C>& t) {
  return std::get<2>(t);
}
template <class A, class B, class C, class D>
const A& fst4(const std::tuple<A, B, C, D>& t) {
  return std::get<0>(t);
}
template <class A, class B, class C, class D>
const B& snd4(const std::tuple<A, B, C, D>& t) {
  return std::get<1>(t);
}
template <class A, class B, class C, class D>
const C& thd4(const std::tuple<A, B, C, D>& t) {
  return std::get<2>(t);
}
template <class A, class B, class C, class D>
const D& for4(const std::tuple<A, B, C, D>& t) {
  return std::get<3>(t);
}

// The list the cell held; the cell is left empty.
template <class T>
std::vector<T> get_ref(std::vector<T>& cell) {
  std::vector<T> l = std::move(cell);
  cell.clear();
  return l;
}

// Stores f(x) in the cell when f gives a value; otherwise the cell keeps what it held.
template <class T, class F, class X>
void set_or_ignore(F&& f, std::optional<T>& cell, const X& x) {
  if (auto v = f(x)) cell = std::move(*v);
}

namespace Stdlib::List {

// Lexicographic with cmp; a proper prefix is smaller.
template <class T, class C>
int compare(C&& cmp, const std::vector<T>& l1, const std::vector<T>& l2) {
  size_t n = l1.size() < l2.size() ? l1.size() : l2.size();
  for (size_t i = 0; i < n; ++i)
    if (int c = cmp(l1[i], l2[i]); c != 0) return c;
  if (l1.size() == l2.size()) return 0;
  return l1.size() < l2.size() ? -1 : 1;
}

// Same length and eq element by element, stopping at the first difference.
template <class T, class E>
bool equal(E&& eq, const std::vector<T>& l1, const std::vector<T>& l2) {
  return for_all2(eq, l1, l2);
}

template <class R, class B>
struct map2_prefix_result {
  std::vector<R> mapped;
  std::vector<B> rest;
};

// f over l1 and the elements of l2 at the same positions, in order, and what is left of l2.
// l2 shorter than l1 raises Invalid_argument("map2_prefix") (after f ran on the common part).
template <class A, class B, class F, class R = std::invoke_result_t<F&, const A&, const B&>>
map2_prefix_result<R, B> map2_prefix(F&& f, const std::vector<A>& l1, const std::vector<B>& l2) {
  map2_prefix_result<R, B> out;
  out.mapped.reserve(l1.size());
  for (size_t i = 0; i < l1.size(); ++i) {
    if (i == l2.size()) throw Invalid_argument("map2_prefix");
    out.mapped.push_back(f(l1[i], l2[i]));
  }
  out.rest.assign(l2.begin() + l1.size(), l2.end());
  return out;
}

// The contents when every element is present.
template <class T>
std::optional<std::vector<T>> some_if_all_elements_are_some(
    const std::vector<std::optional<T>>& l) {
  std::vector<T> out;
  out.reserve(l.size());
  for (const auto& x : l) {
    if (!x) return std::nullopt;
    out.push_back(*x);
  }
  return out;
}

// The first n elements and the rest; Invalid_argument("split_at") unless 0 <= n <= length.
template <class T>
std::pair<std::vector<T>, std::vector<T>> split_at(int64_t n, const std::vector<T>& l) {
  if (n < 0 || static_cast<uint64_t>(n) > l.size()) throw Invalid_argument("split_at");
  return {std::vector<T>(l.begin(), l.begin() + n), std::vector<T>(l.begin() + n, l.end())};
}

// Whether l is an element-wise prefix of of_.
template <class T, class E>
bool is_prefix(E&& eq, const std::vector<T>& l, const std::vector<T>& of_) {
  size_t n = l.size() < of_.size() ? l.size() : of_.size();
  for (size_t i = 0; i < n; ++i)
    if (!eq(l[i], of_[i])) return false;
  return l.size() <= of_.size();
}

template <class T>
struct longest_common_prefix_result {
  std::vector<T> longest_common_prefix;  // elements taken from the first list
  std::vector<T> first_without_longest_common_prefix;
  std::vector<T> second_without_longest_common_prefix;
};

template <class T, class E>
longest_common_prefix_result<T> find_and_chop_longest_common_prefix(E&& eq,
                                                                    const std::vector<T>& first,
                                                                    const std::vector<T>& second) {
  size_t n = 0;
  while (n < first.size() && n < second.size() && eq(first[n], second[n])) ++n;
  return {std::vector<T>(first.begin(), first.begin() + n),
          std::vector<T>(first.begin() + n, first.end()),
          std::vector<T>(second.begin() + n, second.end())};
}

}  // namespace Stdlib::List

namespace Stdlib::Array {

// Whether p holds for some pair at the same index, tried from index 0 up. Arrays of different
// lengths raise Invalid_argument before p runs.
template <class A, class B, class P>
bool exists2(P&& p, const std::vector<A>& a1, const std::vector<B>& a2) {
  if (a1.size() != a2.size()) throw Invalid_argument("Misc.Stdlib.Array.exists2");
  for (size_t i = 0; i < a1.size(); ++i)
    if (p(a1[i], a2[i])) return true;
  return false;
}

// Whether p(index, element) holds for every element, from index 0 up; stops at the first false.
template <class T, class P>
bool for_alli(P&& p, const std::vector<T>& a) {
  for (size_t i = 0; i < a.size(); ++i)
    if (!p(static_cast<int64_t>(i), a[i])) return false;
  return true;
}

// The contents when every element is present.
template <class T>
std::optional<std::vector<T>> all_somes(const std::vector<std::optional<T>>& a) {
  return List::some_if_all_elements_are_some(a);
}

}  // namespace Stdlib::Array

namespace Stdlib::Option {

namespace detail {
// "None" when contents is null, else "@[(Some@ %t)@]" with contents as the printer.
void print(Format::formatter& ppf, const std::function<void(Format::formatter&)>* contents);
}  // namespace detail

// "None", or "(Some", a break hint, the contents and ")" in one box.
template <class T, class P>
void print(const P& pp_contents, Format::formatter& ppf, const std::optional<T>& opt) {
  if (!opt) return detail::print(ppf, nullptr);
  const std::function<void(Format::formatter&)> contents = [&](Format::formatter& f) {
    pp_contents(f, *opt);
  };
  detail::print(ppf, &contents);
}

}  // namespace Stdlib::Option

// Empties a standard unordered container in time proportional to what it holds: clear() zeroes
// every bucket, and a container keeps the buckets of the most it ever held, so one emptied at
// every item of a list after it once held many elements would cost that many at each item.
template <class C>
void clear_unordered(C& c) {
  if (c.empty()) return;
  if (c.bucket_count() > 4 * c.size() + 16)
    c = C();
  else
    c.clear();
}

}  // namespace tavik::Misc
