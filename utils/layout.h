// Declaring the layout of the system's data types, once, beside each type.
//
// The serialised format stores a record as a tag-0 block of its fields in order, a constructor
// without arguments as an immediate numbered among the constant constructors of its type, and a
// constructor with arguments as a block tagged by its index among the others. So a type's layout
// is fully given by its field order and its constructor order:
//
//   struct position { interned_string file_name; int64_t line_number; ...
//                     TAVIK_FIELDS(file_name, line_number, ...) };
//
// A node family (a variant whose values are held by pointer) lists its constructors once in an
// X-macro; the list gives the kind enum and, after the constructor structs, the family layout:
//
//   #define TAVIK_LONGIDENT_CONSTRUCTORS(X) X(Lid_simple) X(Lid_dot) X(Lid_apply)
//   struct t { enum class kind_t : uint8_t { TAVIK_LONGIDENT_CONSTRUCTORS(TAVIK_ENUMERATOR) };
//              kind_t kind; };
//   struct Lid_dot : tavik::node<t, t::kind_t::Lid_dot> { const t* prefix; arena_string name;
//                                                          TAVIK_FIELDS(prefix, name) };
//   TAVIK_FAMILY(t, TAVIK_LONGIDENT_CONSTRUCTORS)
//
// A constructor struct without TAVIK_FIELDS is a constant constructor: it has one shared node,
// `constant_node<C>()`. Code dispatches with `switch (x->kind) { case Lid_dot::kind_v: ... }`;
// `as<Lid_dot>(x)` is the checked cast and `dyn_as<Lid_dot>(x)` the one that answers null. Small
// sums may instead be a std::variant of constructor structs, and all-constant ones an enum class
// with TAVIK_ENUM_SIZE. runtime/marshal.h holds the one converter between these types and
// serialised values; it checks that TAVIK_FIELDS names every data member, in order.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <type_traits>
#include <utility>
#include <vector>

// ---- preprocessor iteration ----
// clang-format off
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
// clang-format on
#define TAVIK_PP_CAT(a, b) TAVIK_PP_CAT_(a, b)
#define TAVIK_PP_CAT_(a, b) a##b
#define TAVIK_PP_FOR_EACH(M, ...) \
  TAVIK_PP_CAT(TAVIK_PP_FE_, TAVIK_PP_NARGS(__VA_ARGS__))(M, __VA_ARGS__)

// ---- records and constructor arguments ----

#define TAVIK_PP_VISIT_FIELD(f) tavik_v(f);
#define TAVIK_PP_MEMBER_TYPE(f) , decltype(&tavik_self::f)
// Names the fields of a record or constructor struct, in layout order: every data member, in
// declaration order (fields of the family base, if any, first). The converter checks this.
#define TAVIK_FIELDS(...)                                                                         \
  static constexpr int tavik_field_count = TAVIK_PP_NARGS(__VA_ARGS__);                           \
  template <class V>                                                                              \
  void tavik_fields(V& tavik_v) {                                                                 \
    TAVIK_PP_FOR_EACH(TAVIK_PP_VISIT_FIELD, __VA_ARGS__)                                          \
  }                                                                                               \
  template <class V>                                                                              \
  void tavik_fields(V& tavik_v) const {                                                           \
    TAVIK_PP_FOR_EACH(TAVIK_PP_VISIT_FIELD, __VA_ARGS__)                                          \
  }                                                                                               \
  auto tavik_members() const {                                                                    \
    using tavik_self = std::remove_cvref_t<decltype(*this)>;                                      \
    return ::tavik::Layout::members<void TAVIK_PP_FOR_EACH(TAVIK_PP_MEMBER_TYPE, __VA_ARGS__)>{}; \
  }

// ---- node families ----

#define TAVIK_ENUMERATOR(C) C,
// clang-format off
#define TAVIK_PP_DISPATCH_CASE(C) case C::kind_v: return tavik_f(static_cast<Q<C>&>(tavik_n));
#define TAVIK_PP_KIND_CASE(C) case C::kind_v: return tavik_f(static_cast<C*>(nullptr));
// clang-format on
#define TAVIK_PP_IS_CONSTANT(C) !::tavik::Layout::has_fields<C>,
#define TAVIK_PP_COUNT(C) +1
#define TAVIK_PP_CHECK_KIND(C)                                                      \
  static_assert(C::kind_v == std::remove_cvref_t<decltype(C::kind_v)>::C,           \
                "the constructor struct " #C " carries the kind of another constructor"); \
  static_assert(::tavik::Layout::has_fields<C> ||                                   \
                    sizeof(C) == sizeof(typename C::tavik_family),                   \
                "the constructor struct " #C " has members but no TAVIK_FIELDS");

// After the constructor structs of family `Base`: dispatch on the kind to the constructor's type,
// and the list of constructors in declaration order (constant or not). Several families may share
// a namespace: every function takes the family's base (or its kind) to tell them apart.
#define TAVIK_FAMILY(Base, LIST)                                                 \
  LIST(TAVIK_PP_CHECK_KIND)                                                      \
  template <template <class> class Q, class N, class F>                          \
  decltype(auto) tavik_dispatch_as(const Base*, N& tavik_n, F&& tavik_f) {       \
    switch (tavik_n.kind) { LIST(TAVIK_PP_DISPATCH_CASE) }                       \
    ::tavik::Layout::bad_kind();                                                 \
  }                                                                              \
  template <class F>                                                             \
  decltype(auto) tavik_dispatch(const Base& n, F&& f) {                          \
    return tavik_dispatch_as<::tavik::Layout::add_const>(&n, n, f);              \
  }                                                                              \
  template <class F>                                                             \
  decltype(auto) tavik_dispatch(Base& n, F&& f) {                                \
    return tavik_dispatch_as<::tavik::Layout::keep>(&n, n, f);                   \
  }                                                                              \
  template <class F>                                                             \
  decltype(auto) tavik_dispatch_kind(Base::kind_t tavik_k, F&& tavik_f) {        \
    switch (tavik_k) { LIST(TAVIK_PP_KIND_CASE) }                                \
    ::tavik::Layout::bad_kind();                                                 \
  }                                                                              \
  [[maybe_unused]] constexpr auto tavik_constructors(const Base*) {              \
    return std::array<bool, 0 LIST(TAVIK_PP_COUNT)>{LIST(TAVIK_PP_IS_CONSTANT)}; \
  }

// An enum class of constant constructors declares how many there are.
#define TAVIK_ENUM_SIZE(E, N) \
  [[maybe_unused]] inline constexpr int tavik_enum_size(const E*) { return N; }

namespace tavik {

namespace Layout {
template <class T>
concept has_fields = requires { T::tavik_field_count; };
// A record written in another form, S (which has fields): it declares `using tavik_stored = S;`,
// `static S tavik_store(const T&)` and `static void tavik_load(const S&, T&)`. Held by pointer
// only; the stored form is what its files hold (an environment is written reduced to its
// summary, its tables holding functions).
template <class T>
concept has_stored_form = requires { typename T::tavik_stored; };
template <class T>
using add_const = const T;
template <class T>
using keep = T;
[[noreturn]] void bad_kind();

// The member pointer types of the fields TAVIK_FIELDS names, after a leading void.
template <class... M>
struct members {};

// A type whose members are a compact form of its fields (Location::t) declares the record it is
// stored as, `using tavik_stored = R;`, with `R tavik_store() const` and
// `static T tavik_load(const R&)`; the layout is R's, and every walk of layouts goes through R.
template <class T>
concept stored_as_record = requires {
  typename T::tavik_stored;
};
}  // namespace Layout

// The base of a family's constructor struct: sets the kind. Constructor structs are aggregates,
// so builders may use designated initialisers: `Pexp_ident{.txt = ...}`.
template <class Base, auto K>
struct node : Base {
  using tavik_family = Base;
  static constexpr auto kind_v = K;
  constexpr node() { this->kind = K; }
};

// The base of a family whose values are built, used and dropped, never stored (no layout):
// its kind, and a copy that only the constructor structs deriving from it may make, so that a
// value is never sliced to its kind. Outcome trees and the typers' errors are such families.
#define TAVIK_UNSTORED_FAMILY(Name, LIST)                   \
  struct Name {                                             \
    enum class kind_t : uint8_t { LIST(TAVIK_ENUMERATOR) }; \
    kind_t kind;                                            \
                                                            \
   protected:                                               \
    Name() = default;                                       \
    Name(const Name&) = default;                            \
    Name& operator=(const Name&) = default;                 \
  }

namespace Layout {
template <class C>
concept constructor = requires { typename C::tavik_family; C::kind_v; };
template <class C>
concept constant_constructor =
    constructor<C> && !has_fields<C> && sizeof(C) == sizeof(typename C::tavik_family);
template <constant_constructor C>
inline constexpr C constant_node_v{};

// ---- the check that TAVIK_FIELDS names every data member, in order ----
//
// An aggregate with members of types F1..Fn is initialised by n initialisers that convert to
// exactly F1..Fn, and not by one more. So probing with such initialisers tells whether the
// fields named are the struct's members (types checked in order). Constructor structs have
// their node as first element; the fields of the family base, if named, come first and are
// checked against the base's members after `kind`.
template <class F>
struct exactly {
  template <class U>
    requires std::is_same_v<U, F>
  operator U() const;
};
template <class T, class... F>
concept aggregate_of = requires { T{exactly<F>{}...}; } && !requires { T{exactly<F>{}..., {}}; };
template <class T, class... F>
concept node_aggregate_of =
    requires { T{{}, exactly<F>{}...}; } && !requires { T{{}, exactly<F>{}..., {}}; };

template <class M>
struct member_pointer;
template <class F, class C>
struct member_pointer<F C::*> {
  using owner = C;
  using type = F;
};

template <size_t I, class F, class... R>
struct type_at : type_at<I - 1, R...> {};
template <class F, class... R>
struct type_at<0, F, R...> {
  using type = F;
};

template <class T, class... M>
constexpr bool covers(members<void, M...>) {
  if constexpr (!constructor<T>) {
    return (std::is_same_v<typename member_pointer<M>::owner, T> && ...) &&
           aggregate_of<T, typename member_pointer<M>::type...>;
  } else {
    using Base = typename T::tavik_family;
    constexpr bool own[] = {std::is_same_v<typename member_pointer<M>::owner, T>..., true};
    constexpr bool in_base[] = {std::is_same_v<typename member_pointer<M>::owner, Base>..., true};
    constexpr size_t n_base =
        (size_t{0} + ... + !std::is_same_v<typename member_pointer<M>::owner, T>);
    for (size_t i = 0; i < sizeof...(M); ++i)
      if (i < n_base ? !in_base[i] : !own[i]) return false;
    auto split = []<size_t... B, size_t... O>(std::index_sequence<B...>,
                                              std::index_sequence<O...>) {
      return aggregate_of<Base, decltype(Base::kind),
                          typename type_at<B, typename member_pointer<M>::type...>::type...> &&
             node_aggregate_of<
                 T, typename type_at<n_base + O, typename member_pointer<M>::type...>::type...>;
    };
    return split(std::make_index_sequence<n_base>{},
                 std::make_index_sequence<sizeof...(M) - n_base>{});
  }
}

template <class T>
concept fields_cover_members =
    has_fields<T> && covers<T>(decltype(std::declval<const T&>().tavik_members()){});
}  // namespace Layout

// The one node of a constant constructor. Nodes of constant constructors are never allocated
// apart (nor read from files as fresh nodes), so they compare by identity as immediates do.
template <Layout::constant_constructor C>
constexpr const C* constant_node() {
  return &Layout::constant_node_v<C>;
}

// The checked cast from a family's base to one of its constructors, by reference or pointer
// (a null pointer is refused too).
template <class C, class Base>
  requires std::is_class_v<Base>
const C& as(const Base& n) {
  if (n.kind != C::kind_v) Layout::bad_kind();
  return static_cast<const C&>(n);
}
template <class C, class Base>
  requires std::is_class_v<Base>
C& as(Base& n) {
  if (n.kind != C::kind_v) Layout::bad_kind();
  return static_cast<C&>(n);
}
template <class C, class Base>
const C* as(const Base* n) {
  if (!n || n->kind != C::kind_v) Layout::bad_kind();
  return static_cast<const C*>(n);
}
template <class C, class Base>
C* as(Base* n) {
  if (!n || n->kind != C::kind_v) Layout::bad_kind();
  return static_cast<C*>(n);
}

// The node as constructor C, or null when it is another constructor (or null): for nested
// matches, `if (auto* app = dyn_as<Pexp_apply>(e->pexp_desc)) ...`.
template <class C, class Base>
const C* dyn_as(const Base* n) {
  return n && n->kind == C::kind_v ? static_cast<const C*>(n) : nullptr;
}
template <class C, class Base>
C* dyn_as(Base* n) {
  return n && n->kind == C::kind_v ? static_cast<C*>(n) : nullptr;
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
