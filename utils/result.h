// The language's result type: a value or an error.
#pragma once

#include <utility>
#include <variant>

namespace tavik {

// Ok and Error wrap a payload in a tag type, and result's implicit constructors turn that tag into
// the variant's index, so a function can return either one without spelling out the other type.
template <class T>
struct Ok_t {
  T value;
};
template <class E>
struct Error_t {
  E error;
};
template <class T>
Ok_t<T> Ok(T v) {
  return {std::move(v)};
}
inline Ok_t<std::monostate> Ok() { return {{}}; }
template <class E>
Error_t<E> Error(E e) {
  return {std::move(e)};
}

template <class T, class E>
class result {
 public:
  // Chosen by index, not type, so result<int, int> still tells Ok(1) from Error(1).
  template <class U>
  result(Ok_t<U> ok) : v_(std::in_place_index<0>, std::move(ok.value)) {}
  template <class F>
  result(Error_t<F> err) : v_(std::in_place_index<1>, std::move(err.error)) {}

  bool is_ok() const { return v_.index() == 0; }
  bool is_error() const { return v_.index() == 1; }
  // Check is_ok first: std::get throws std::bad_variant_access when the other alternative is held.
  const T& value() const { return std::get<0>(v_); }
  T& value() { return std::get<0>(v_); }
  const E& error() const { return std::get<1>(v_); }
  E& error() { return std::get<1>(v_); }

 private:
  std::variant<T, E> v_;
};

}  // namespace tavik
