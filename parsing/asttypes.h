// Small types shared by the parse tree and the typed tree.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <variant>

#include "parsing/location.h"
#include "utils/layout.h"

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

}  // namespace tavik::Asttypes
