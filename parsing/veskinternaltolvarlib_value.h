// The semantic values of generated parsers: what a token carries and what a reduction builds.
// Apart from the engine so that a token type, and the lexers that make tokens, need not see the
// engine's templates.
#pragma once

#include <cstdint>
#include <cstring>
#include <type_traits>

namespace tavik::VeskinternalTolvarLib {

// The unit value, the value of tokens without payload and of nonterminals without a type.
struct unit {
  bool operator==(const unit&) const = default;
};

// A semantic value with its type erased: any trivially copyable value of at most two words
// (parse-tree nodes are arena pointers, identifiers string views). The all-zero value is unit.
class Semantic_value {
 public:
  constexpr Semantic_value() = default;

  template <class T>
  static constexpr bool fits = std::is_trivially_copyable_v<T> && sizeof(T) <= 16 && alignof(T) <= 8;

  template <class T>
  static Semantic_value of(const T& v) {
    static_assert(fits<T>, "a semantic value must be trivially copyable and at most 16 bytes");
    Semantic_value s;
    std::memcpy(s.words_, &v, sizeof(T));
    return s;
  }

  template <class T>
  T get() const {
    static_assert(fits<T>, "a semantic value must be trivially copyable and at most 16 bytes");
    static_assert(std::is_default_constructible_v<T>);
    T v;
    std::memcpy(&v, words_, sizeof(T));
    return v;
  }

  bool is_unit() const { return words_[0] == 0 && words_[1] == 0; }

 private:
  uint64_t words_[2] = {0, 0};
};

}  // namespace tavik::VeskinternalTolvarLib
