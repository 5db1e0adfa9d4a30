// Small types shared by the parse tree and the typed tree: located values, argument labels, the
// two-valued flags, variance and injectivity of type parameters, and the typed tree's literal
// constants. Their constructor order is part of the layout of tree files.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <variant>

#include "tavik/utils/arena.h"
#include "tavik/utils/layout.h"
#include "tavik/utils/location_t.h"

namespace tavik::Asttypes {

// The typed tree's literal constants.
struct Const_int {
  int64_t value;
  bool operator==(const Const_int&) const = default;
  TAVIK_FIELDS(value)
};
struct Const_char {
  char value;
  bool operator==(const Const_char&) const = default;
  TAVIK_FIELDS(value)
};
struct Const_string {
  std::string text;
  Location::t loc;                       // of the literal
  std::optional<std::string> delimiter;  // of a quoted string {id|...|id}
  bool operator==(const Const_string&) const = default;
  TAVIK_FIELDS(text, loc, delimiter)
};
struct Const_float {
  std::string literal;  // as written
  bool operator==(const Const_float&) const = default;
  TAVIK_FIELDS(literal)
};
struct Const_int32 {
  boxed_int32 value;
  bool operator==(const Const_int32&) const = default;
  TAVIK_FIELDS(value)
};
struct Const_int64 {
  boxed_int64 value;
  bool operator==(const Const_int64&) const = default;
  TAVIK_FIELDS(value)
};
struct Const_nativeint {
  boxed_nativeint value;
  bool operator==(const Const_nativeint&) const = default;
  TAVIK_FIELDS(value)
};
using constant = std::variant<Const_int, Const_char, Const_string, Const_float, Const_int32,
                              Const_int64, Const_nativeint>;

// A value with the location of its own source text: `loc<arena_string>` is a located name,
// `loc<const Longident::t*>` a located long identifier.
template <class T>
struct loc {
  T txt;
  Location::t loc;
  TAVIK_FIELDS(txt, loc)
};

// The name of a label, method, instance variable or polymorphic variant tag.
using label = arena_string;

// How a function argument is passed: `e`, `~name:e` or `?name:e`.
#define TAVIK_ARG_LABEL_CONSTRUCTORS(X) X(Nolabel) X(Labelled) X(Optional)
struct arg_label {
  enum class kind_t : uint8_t { TAVIK_ARG_LABEL_CONSTRUCTORS(TAVIK_ENUMERATOR) };
  kind_t kind;
};
struct Nolabel : node<arg_label, arg_label::kind_t::Nolabel> {};
struct Labelled : node<arg_label, arg_label::kind_t::Labelled> {
  arena_string name;
  TAVIK_FIELDS(name)
};
struct Optional : node<arg_label, arg_label::kind_t::Optional> {
  arena_string name;
  TAVIK_FIELDS(name)
};
TAVIK_FAMILY(arg_label, TAVIK_ARG_LABEL_CONSTRUCTORS)

enum class rec_flag : uint8_t { Nonrec, Rec };
TAVIK_ENUM_SIZE(rec_flag, 2)
// Of a for loop: `to` and `downto`.
enum class direction_flag : uint8_t { Up, Down };
TAVIK_ENUM_SIZE(direction_flag, 2)
enum class private_flag : uint8_t { Private, Public };
TAVIK_ENUM_SIZE(private_flag, 2)
enum class mutable_flag : uint8_t { Immutable, Mutable };
TAVIK_ENUM_SIZE(mutable_flag, 2)
enum class virtual_flag : uint8_t { Virtual, Concrete };
TAVIK_ENUM_SIZE(virtual_flag, 2)
// `Override` is written with a `!` after the keyword (`open!`, `method!`).
enum class override_flag : uint8_t { Override, Fresh };
TAVIK_ENUM_SIZE(override_flag, 2)
// An open object type or record pattern ends with `..` or `_`.
enum class closed_flag : uint8_t { Closed, Open };
TAVIK_ENUM_SIZE(closed_flag, 2)
// Of a type parameter: written `+`, `-` and nothing.
enum class variance : uint8_t { Covariant, Contravariant, NoVariance };
TAVIK_ENUM_SIZE(variance, 3)
// Of a type parameter: written `!` and nothing.
enum class injectivity : uint8_t { Injective, NoInjectivity };
TAVIK_ENUM_SIZE(injectivity, 2)

}  // namespace tavik::Asttypes
