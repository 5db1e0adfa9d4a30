// Terms compared and hashed as plain values, by one walk over the declared layouts: constructor
// position first (constants before constructors with arguments), then the fields in order.
// Typing environments compare by identity and type nodes by their ids; everything else a term
// holds (identifiers, paths, locations, primitive descriptions, constants) by structure.
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <utility>
#include <variant>
#include <vector>

#include "tavik/lambda/lambda.h"
#include "tavik/typing/types/path.h"
#include "tavik/typing/types/types.h"
#include "tavik/typing/types/types_decls.h"
#include "tavik/utils/layout_traits.h"
#include "tavik/utils/stack_check.h"

namespace tavik::Lambda {

namespace {

template <class T>
int sign(const T& a, const T& b) {
  return (b < a) - (a < b);
}

// string_view::compare may return an int of any size; this keeps its sign, so the result is -1, 0
// or 1 as from `sign`. A proper prefix comes first: "ab" against "abc" gives -1.
int texts(std::string_view a, std::string_view b) {
  int c = a.compare(b);
  return (c > 0) - (c < 0);
}

// The position of each constructor of a family in the order of plain values: constants by
// number, then the others by tag.
template <class Base>
int position(typename Base::kind_t k) {
  // The null pointer is never read; its type alone picks the family's overload of
  // `tavik_constructors`, which must list the constructors in the order of `kind_t`, since line by
  // line `ranks` is indexed by the kind's number.
  static constexpr auto constant = tavik_constructors(static_cast<const Base*>(nullptr));
  // Built at compile time in two passes, because the number of constants is known only after the
  // first. With constant flags {no, yes, no, yes} the first pass gives 0, 0, 1, 1 and the second
  // moves the others past the two constants: 2, 0, 3, 1.
  static constexpr auto ranks = [] {
    std::array<int, constant.size()> r{};
    int constants = 0, blocks = 0;
    for (size_t i = 0; i < constant.size(); ++i) r[i] = constant[i] ? constants++ : blocks++;
    for (size_t i = 0; i < constant.size(); ++i)
      if (!constant[i]) r[i] += constants;
    return r;
  }();
  return ranks[static_cast<size_t>(k)];
}

// The structural order. `values` picks a case from the static type, `pointees`, `fields`, `tuples`
// and `alternatives` recurse back into it, and the first non-zero result decides. Results are -1,
// 0 or 1. `hasher` below must take its cases in step with this: what compares as 0 here must mix
// the same values there.
struct comparer {
  template <class T>
  static int values(const T& a, const T& b) {
    if constexpr (std::is_same_v<T, bool> || std::is_arithmetic_v<T> || std::is_enum_v<T>) {
      return sign(a, b);
    } else if constexpr (std::is_same_v<T, std::string> || std::is_same_v<T, arena_string> ||
                         std::is_same_v<T, interned_string>) {
      return texts(a, b);
    } else if constexpr (std::is_same_v<T, boxed_int32> || std::is_same_v<T, boxed_int64> ||
                         std::is_same_v<T, boxed_nativeint>) {
      return sign(a.value, b.value);
    } else if constexpr (std::is_same_v<T, const Env::t*>) {
      // This test and the next stand before the general pointer case, which would otherwise walk
      // into environments and types. std::less orders unrelated pointers, which plain `<` does not
      // promise; the order follows addresses, so it can differ from run to run.
      return a == b ? 0 : std::less<const Env::t*>()(a, b) ? -1 : 1;
    } else if constexpr (std::is_same_v<T, Types::type_expr*>) {
      return sign(a->id, b->id);
    } else if constexpr (std::is_pointer_v<T>) {
      return pointees(a, b);
    } else if constexpr (Layout::stored_as_record<T>) {
      return values(a.tavik_store(), b.tavik_store());
    } else if constexpr (Layout::is_optional<T>::value) {
      // Absent comes before present, and two absent values are equal; past this line both can be
      // dereferenced.
      if (!a || !b) return sign(a.has_value(), b.has_value());
      return values(*a, *b);
    } else if constexpr (Layout::is_list<T>::value) {
      auto ia = a.begin(), ib = b.begin();
      for (; ia != a.end() && ib != b.end(); ++ia, ++ib)
        if (int c = values(*ia, *ib)) return c;
      // Reached when one list has run out with no difference found: the shorter comes first. For
      // [1, 2] against [1, 2, 3] this is sign(false, true), that is -1.
      return sign(ia != a.end(), ib != b.end());
    } else if constexpr (Layout::is_tuple<T>::value) {
      return tuples(a, b, std::make_index_sequence<std::tuple_size_v<T>>());
    } else if constexpr (Layout::is_variant<T>::value) {
      if (a.index() != b.index()) return sign(a.index(), b.index());
      return alternatives(a, b, std::make_index_sequence<std::variant_size_v<T>>());
    } else if constexpr (Layout::has_fields<T>) {
      return fields(a, b);
    } else {
      // A type that matches no case above must be empty, so two of its values cannot differ;
      // anything else stops the build here instead of comparing as equal.
      static_assert(std::is_empty_v<T>, "a type of terms without a declared layout");
      return 0;
    }
  }

  template <class P>
  static int pointees(const P* a, const P* b) {
    // Shared sub-terms end the walk here without being read, and so do two null pointers.
    if (a == b) return 0;
    check_stack();
    if constexpr (Layout::family<P>) {
      if (a->kind != b->kind) return sign(position<P>(a->kind), position<P>(b->kind));
      int c = 0;
      // The dispatch recovers the concrete type of `*a`; the cast of `*b` to that type is valid
      // because the kinds were just found equal. Constructors without fields leave `c` at 0.
      tavik_dispatch(*a, [&](const auto& x) {
        using C = std::remove_cvref_t<decltype(x)>;
        if constexpr (Layout::has_fields<C>) c = fields(x, static_cast<const C&>(*b));
      });
      return c;
    } else {
      return fields(*a, *b);
    }
  }

  template <class R>
  static int fields(const R& a, const R& b) {
    int c = 0;
    // The lambda has no way to stop the visit, so the test on `c` keeps the first difference and
    // spares the later fields a deep comparison.
    Layout::zip_fields(a, b, [&](size_t, const auto& x, const auto& y) {
      if (c == 0) c = values(x, y);
    });
    return c;
  }

  template <class T, size_t... I>
  static int tuples(const T& a, const T& b, std::index_sequence<I...>) {
    int c = 0;
    (void)((c = values(std::get<I>(a), std::get<I>(b))) || ...);
    return c;
  }

  template <class V, size_t... I>
  static int alternatives(const V& a, const V& b, std::index_sequence<I...>) {
    // The comma ends in `true` so that the fold stops at the active alternative even when it
    // compares as 0. std::get runs just for that index, which the caller has found to be the same
    // on both sides.
    int c = 0;
    (void)((a.index() == I && (c = values(std::get<I>(a), std::get<I>(b)), true)) || ...);
    return c;
  }
};

// A hash that reads at most `kTotal` items and mixes at most `kMeaningful` leaves (numbers and
// texts), in the walk's order, so that big terms cost a bounded time. Equal values walk alike.
class hasher {
 public:
  // Keeps the low 30 bits, so the result is never negative.
  int64_t result() const { return static_cast<int64_t>(h_ & 0x3FFFFFFF); }

  template <class T>
  void value(const T& a) {
    if (done()) return;
    ++total_;
    if constexpr (std::is_same_v<T, bool> || std::is_integral_v<T> || std::is_enum_v<T>) {
      leaf(static_cast<uint64_t>(a));
    } else if constexpr (std::is_floating_point_v<T>) {
      // std::hash gives equal keys equal hashes, so 0.0 and -0.0, which compare as equal, also
      // hash alike.
      leaf(std::hash<T>()(a));
    } else if constexpr (std::is_same_v<T, std::string> || std::is_same_v<T, arena_string> ||
                         std::is_same_v<T, interned_string>) {
      leaf(std::hash<std::string_view>()(std::string_view(a)));
    } else if constexpr (std::is_same_v<T, boxed_int32> || std::is_same_v<T, boxed_int64> ||
                         std::is_same_v<T, boxed_nativeint>) {
      leaf(static_cast<uint64_t>(a.value));
    } else if constexpr (std::is_same_v<T, const Env::t*>) {
      leaf(reinterpret_cast<uintptr_t>(a));
    } else if constexpr (std::is_same_v<T, Types::type_expr*>) {
      leaf(static_cast<uint64_t>(a->id));
    } else if constexpr (std::is_pointer_v<T>) {
      pointee(a);
    } else if constexpr (Layout::stored_as_record<T>) {
      value(a.tavik_store());
    } else if constexpr (Layout::is_optional<T>::value) {
      mix(a.has_value());
      if (a) value(*a);
    } else if constexpr (Layout::is_list<T>::value) {
      for (const auto& x : a) value(x);
      // An end mark, so that nesting shows: [[a], [b]] and [[a, b], []] hold the same leaves but
      // mix them differently.
      mix(0x4c15);
    } else if constexpr (Layout::is_tuple<T>::value) {
      std::apply([&](const auto&... x) { (value(x), ...); }, a);
    } else if constexpr (Layout::is_variant<T>::value) {
      mix(a.index());
      std::visit([&](const auto& x) { value(x); }, a);
    } else if constexpr (Layout::has_fields<T>) {
      a.tavik_fields(*this);
    }
  }
  // The field visitor of `tavik_fields`.
  template <class T>
  void operator()(const T& field) {
    value(field);
  }

 private:
  // Terms that differ only after the tenth leaf get the same hash, so a match must still be
  // confirmed with `equal`.
  static constexpr int kMeaningful = 10;
  static constexpr int kTotal = 100;

  bool done() const { return meaningful_ >= kMeaningful || total_ >= kTotal; }
  void mix(uint64_t x) {
    h_ = (h_ ^ x) * 0x100000001b3ULL;
    // Multiplication carries bits only upwards; the shift brings high bits back down to the low
    // ones that `result` keeps.
    h_ ^= h_ >> 29;
  }
  void leaf(uint64_t x) {
    ++meaningful_;
    mix(x);
  }

  template <class P>
  void pointee(const P* a) {
    check_stack();
    if constexpr (Layout::family<P>) {
      // Mixed directly, not through `leaf`, so the constructor does not use up the budget of
      // meaningful leaves.
      mix(position<P>(a->kind) + 1);
      tavik_dispatch(*a, [&](const auto& x) {
        using C = std::remove_cvref_t<decltype(x)>;
        if constexpr (Layout::has_fields<C>) x.tavik_fields(*this);
      });
    } else {
      a->tavik_fields(*this);
    }
  }

  uint64_t h_ = 0xcbf29ce484222325ULL;
  int meaningful_ = 0;
  int total_ = 0;
};

}  // namespace

int compare(const lambda* a, const lambda* b) { return comparer::values(a, b); }
int compare(const primitive* a, const primitive* b) { return comparer::values(a, b); }
int compare(const structured_constant* a, const structured_constant* b) {
  return comparer::values(a, b);
}
bool equal(const lambda* a, const lambda* b) { return compare(a, b) == 0; }

int64_t hash(const lambda* l) {
  hasher h;
  h.value(l);
  return h.result();
}
int64_t hash(const primitive* p) {
  hasher h;
  h.value(p);
  return h.result();
}

}  // namespace tavik::Lambda
