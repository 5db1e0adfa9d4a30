// Declaring the layout of the system's data types, once, beside each type.
//
// The serialised format stores a record as a tag-0 block of its fields in order, a constructor
// without arguments as an immediate numbered among the constant constructors of its type, and a
// constructor with arguments as a block tagged by its index among the others. So a type's layout
// is fully given by its field order and its constructor order:
//
//   struct position { std::string file_name; int64_t line_number; ...
//                     TAVIK_FIELDS(file_name, line_number, ...) };
//
// A node family (a variant whose values are held by pointer) lists its constructors once in an
// X-macro; the list gives the kind enum and, after the constructor structs, the family layout:
//
//   #define TAVIK_LONGIDENT_CONSTRUCTORS(X) X(Lid_simple) X(Lid_dot) X(Lid_apply)
//   struct t { enum class kind_t : uint8_t { TAVIK_LONGIDENT_CONSTRUCTORS(TAVIK_ENUMERATOR) };
//              kind_t kind; };
//   struct Lid_dot : tavik::node<t, t::kind_t::Lid_dot> { const t* prefix; std::string name;
//                                                          TAVIK_FIELDS(prefix, name) };
//   TAVIK_FAMILY(t, TAVIK_LONGIDENT_CONSTRUCTORS)
//
// A constructor struct without TAVIK_FIELDS is a constant constructor. Code dispatches on
// `x.kind` with a switch; `as<Lid_dot>(x)` is the checked cast. Small sums may instead be a
// std::variant of constructor structs, and all-constant ones an enum class with TAVIK_ENUM_SIZE.
// runtime/marshal.h holds the one converter between these types and serialised values.
#pragma once

#include <array>
#include <cstdint>
#include <type_traits>
#include <utility>
#include <vector>

#include "utils/exn.h"

// ---- preprocessor iteration ----
#define TAVIK_PP_NARGS(...) TAVIK_PP_NARGS_(__VA_ARGS__, 40, 39, 38, 37, 36, 35, 34, 33, 32, 31, 30, 29, 28, 27, 26, 25, 24, 23, 22, 21, 20, 19, 18, 17, 16, 15, 14, 13, 12, 11, 10, 9, 8, 7, 6, 5, 4, 3, 2, 1)
#define TAVIK_PP_NARGS_(_1, _2, _3, _4, _5, _6, _7, _8, _9, _10, _11, _12, _13, _14, _15, _16, _17, _18, _19, _20, _21, _22, _23, _24, _25, _26, _27, _28, _29, _30, _31, _32, _33, _34, _35, _36, _37, _38, _39, _40, N, ...) N
#define TAVIK_PP_FE_1(M, a) M(a)
#define TAVIK_PP_FE_2(M, a, ...) M(a) TAVIK_PP_FE_1(M, __VA_ARGS__)
#define TAVIK_PP_FE_3(M, a, ...) M(a) TAVIK_PP_FE_2(M, __VA_ARGS__)
#define TAVIK_PP_FE_4(M, a, ...) M(a) TAVIK_PP_FE_3(M, __VA_ARGS__)
#define TAVIK_PP_FE_5(M, a, ...) M(a) TAVIK_PP_FE_4(M, __VA_ARGS__)
#define TAVIK_PP_FE_6(M, a, ...) M(a) TAVIK_PP_FE_5(M, __VA_ARGS__)
#define TAVIK_PP_FE_7(M, a, ...) M(a) TAVIK_PP_FE_6(M, __VA_ARGS__)
#define TAVIK_PP_FE_8(M, a, ...) M(a) TAVIK_PP_FE_7(M, __VA_ARGS__)
#define TAVIK_PP_FE_9(M, a, ...) M(a) TAVIK_PP_FE_8(M, __VA_ARGS__)
#define TAVIK_PP_FE_10(M, a, ...) M(a) TAVIK_PP_FE_9(M, __VA_ARGS__)
#define TAVIK_PP_FE_11(M, a, ...) M(a) TAVIK_PP_FE_10(M, __VA_ARGS__)
#define TAVIK_PP_FE_12(M, a, ...) M(a) TAVIK_PP_FE_11(M, __VA_ARGS__)
#define TAVIK_PP_FE_13(M, a, ...) M(a) TAVIK_PP_FE_12(M, __VA_ARGS__)
#define TAVIK_PP_FE_14(M, a, ...) M(a) TAVIK_PP_FE_13(M, __VA_ARGS__)
#define TAVIK_PP_FE_15(M, a, ...) M(a) TAVIK_PP_FE_14(M, __VA_ARGS__)
#define TAVIK_PP_FE_16(M, a, ...) M(a) TAVIK_PP_FE_15(M, __VA_ARGS__)
#define TAVIK_PP_FE_17(M, a, ...) M(a) TAVIK_PP_FE_16(M, __VA_ARGS__)
#define TAVIK_PP_FE_18(M, a, ...) M(a) TAVIK_PP_FE_17(M, __VA_ARGS__)
#define TAVIK_PP_FE_19(M, a, ...) M(a) TAVIK_PP_FE_18(M, __VA_ARGS__)
#define TAVIK_PP_FE_20(M, a, ...) M(a) TAVIK_PP_FE_19(M, __VA_ARGS__)
#define TAVIK_PP_FE_21(M, a, ...) M(a) TAVIK_PP_FE_20(M, __VA_ARGS__)
#define TAVIK_PP_FE_22(M, a, ...) M(a) TAVIK_PP_FE_21(M, __VA_ARGS__)
#define TAVIK_PP_FE_23(M, a, ...) M(a) TAVIK_PP_FE_22(M, __VA_ARGS__)
#define TAVIK_PP_FE_24(M, a, ...) M(a) TAVIK_PP_FE_23(M, __VA_ARGS__)
#define TAVIK_PP_FE_25(M, a, ...) M(a) TAVIK_PP_FE_24(M, __VA_ARGS__)
#define TAVIK_PP_FE_26(M, a, ...) M(a) TAVIK_PP_FE_25(M, __VA_ARGS__)
#define TAVIK_PP_FE_27(M, a, ...) M(a) TAVIK_PP_FE_26(M, __VA_ARGS__)
#define TAVIK_PP_FE_28(M, a, ...) M(a) TAVIK_PP_FE_27(M, __VA_ARGS__)
#define TAVIK_PP_FE_29(M, a, ...) M(a) TAVIK_PP_FE_28(M, __VA_ARGS__)
#define TAVIK_PP_FE_30(M, a, ...) M(a) TAVIK_PP_FE_29(M, __VA_ARGS__)
#define TAVIK_PP_FE_31(M, a, ...) M(a) TAVIK_PP_FE_30(M, __VA_ARGS__)
#define TAVIK_PP_FE_32(M, a, ...) M(a) TAVIK_PP_FE_31(M, __VA_ARGS__)
#define TAVIK_PP_FE_33(M, a, ...) M(a) TAVIK_PP_FE_32(M, __VA_ARGS__)
#define TAVIK_PP_FE_34(M, a, ...) M(a) TAVIK_PP_FE_33(M, __VA_ARGS__)
#define TAVIK_PP_FE_35(M, a, ...) M(a) TAVIK_PP_FE_34(M, __VA_ARGS__)
#define TAVIK_PP_FE_36(M, a, ...) M(a) TAVIK_PP_FE_35(M, __VA_ARGS__)
#define TAVIK_PP_FE_37(M, a, ...) M(a) TAVIK_PP_FE_36(M, __VA_ARGS__)
#define TAVIK_PP_FE_38(M, a, ...) M(a) TAVIK_PP_FE_37(M, __VA_ARGS__)
#define TAVIK_PP_FE_39(M, a, ...) M(a) TAVIK_PP_FE_38(M, __VA_ARGS__)
#define TAVIK_PP_FE_40(M, a, ...) M(a) TAVIK_PP_FE_39(M, __VA_ARGS__)
#define TAVIK_PP_CAT(a, b) TAVIK_PP_CAT_(a, b)
#define TAVIK_PP_CAT_(a, b) a##b
#define TAVIK_PP_FOR_EACH(M, ...) \
  TAVIK_PP_CAT(TAVIK_PP_FE_, TAVIK_PP_NARGS(__VA_ARGS__))(M, __VA_ARGS__)

// ---- records and constructor arguments ----

#define TAVIK_PP_VISIT_FIELD(f) tavik_v(f);
#define TAVIK_FIELDS(...)                                                \
  static constexpr int tavik_field_count = TAVIK_PP_NARGS(__VA_ARGS__); \
  template <class V>                                                     \
  void tavik_fields(V& tavik_v) {                                        \
    TAVIK_PP_FOR_EACH(TAVIK_PP_VISIT_FIELD, __VA_ARGS__)                 \
  }                                                                      \
  template <class V>                                                     \
  void tavik_fields(V& tavik_v) const {                                  \
    TAVIK_PP_FOR_EACH(TAVIK_PP_VISIT_FIELD, __VA_ARGS__)                 \
  }

// ---- node families ----

#define TAVIK_ENUMERATOR(C) C,
#define TAVIK_PP_DISPATCH_CASE(C) \
  case std::remove_cvref_t<decltype(tavik_n.kind)>::C: return tavik_f(static_cast<Q<C>&>(tavik_n));
#define TAVIK_PP_KIND_CASE(C) \
  case std::remove_cvref_t<decltype(tavik_k)>::C: return tavik_f(static_cast<C*>(nullptr));
#define TAVIK_PP_IS_CONSTANT(C) !::tavik::Layout::has_fields<C>,
#define TAVIK_PP_COUNT(C) +1

// After the constructor structs of family `Base`: dispatch on the kind to the constructor's type,
// and the list of constructors in declaration order (constant or not).
#define TAVIK_FAMILY(Base, LIST)                                                     \
  template <template <class> class Q, class N, class F>                              \
  decltype(auto) tavik_dispatch_as(N& tavik_n, F&& tavik_f) {                        \
    switch (tavik_n.kind) { LIST(TAVIK_PP_DISPATCH_CASE) }                           \
    ::tavik::Layout::bad_kind();                                                     \
  }                                                                                  \
  template <class F>                                                                 \
  decltype(auto) tavik_dispatch(const Base& n, F&& f) {                              \
    return tavik_dispatch_as<::tavik::Layout::add_const>(n, f);                      \
  }                                                                                  \
  template <class F>                                                                 \
  decltype(auto) tavik_dispatch(Base& n, F&& f) {                                    \
    return tavik_dispatch_as<::tavik::Layout::keep>(n, f);                           \
  }                                                                                  \
  template <class F>                                                                 \
  decltype(auto) tavik_dispatch_kind(Base::kind_t tavik_k, F&& tavik_f) {            \
    switch (tavik_k) { LIST(TAVIK_PP_KIND_CASE) }                                    \
    ::tavik::Layout::bad_kind();                                                     \
  }                                                                                  \
  constexpr auto tavik_constructors(const Base*) {                                   \
    return std::array<bool, 0 LIST(TAVIK_PP_COUNT)>{LIST(TAVIK_PP_IS_CONSTANT)};     \
  }

// An enum class of constant constructors declares how many there are.
#define TAVIK_ENUM_SIZE(E, N) \
  [[maybe_unused]] inline constexpr int tavik_enum_size(const E*) { return N; }

namespace tavik {

namespace Layout {
template <class T>
concept has_fields = requires { T::tavik_field_count; };
template <class T>
using add_const = const T;
template <class T>
using keep = T;
[[noreturn]] void bad_kind();
}  // namespace Layout

// The base of a family's constructor struct: sets the kind.
template <class Base, auto K>
struct node : Base {
  static constexpr auto kind_v = K;
  node() { this->kind = K; }
};

// The checked cast from a family's base to one of its constructors.
template <class C, class Base>
const C& as(const Base& n) {
  if (n.kind != C::kind_v) Layout::bad_kind();
  return static_cast<const C&>(n);
}
template <class C, class Base>
C& as(Base& n) {
  if (n.kind != C::kind_v) Layout::bad_kind();
  return static_cast<C&>(n);
}

// The language's arrays (lists are std::vector): a block of the elements; of floats, a float
// array.
template <class T>
struct array : std::vector<T> {
  using std::vector<T>::vector;
};

// The bindings of a balanced search tree as the language's ordered maps store it (empty: 0; a
// node: a tag-0 block of left subtree, key, value, right subtree, height), in key order. Read
// by walking the tree; written as a balanced tree of the bindings in the order given.
template <class K, class V>
struct tree_map {
  std::vector<std::pair<K, V>> bindings;
  bool operator==(const tree_map&) const = default;
};

// Boxed integers, stored as custom blocks ("_i", "_j", "_n").
struct boxed_int32 {
  int32_t value;
  bool operator==(const boxed_int32&) const = default;
};
struct boxed_int64 {
  int64_t value;
  bool operator==(const boxed_int64&) const = default;
};
struct boxed_nativeint {
  int64_t value;
  bool operator==(const boxed_nativeint&) const = default;
};

}  // namespace tavik
