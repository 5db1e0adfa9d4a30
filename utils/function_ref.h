// A non-owning reference to something callable: two words, no allocation, one indirect call.
// For parameters of functions compiled once that call back (walks over graphs), where a template
// would be instantiated in every caller and a std::function may allocate. The callable must
// outlive the reference: pass a lambda or a function, do not keep the reference.
#pragma once

#include <memory>
#include <type_traits>
#include <utility>

namespace tavik {

template <class Sig>
class function_ref;

template <class R, class... A>
class function_ref<R(A...)> {
 public:
  template <class F>
  requires(!std::is_same_v<std::remove_cvref_t<F>, function_ref> &&
           std::is_invocable_r_v<R, F&, A...>) function_ref(F&& f)
  noexcept {  // NOLINT: converts implicitly, as a function pointer would
    using G = std::remove_reference_t<F>;
    if constexpr (std::is_function_v<G>) {
      target_.fn = reinterpret_cast<void (*)()>(&f);
      call_ = [](target t, A... a) -> R { return call(*reinterpret_cast<G*>(t.fn), a...); };
    } else {
      target_.obj = const_cast<void*>(static_cast<const void*>(std::addressof(f)));
      call_ = [](target t, A... a) -> R { return call(*static_cast<G*>(t.obj), a...); };
    }
  }

  R operator()(A... a) const { return call_(target_, std::forward<A>(a)...); }

 private:
  // A callable whose result is dropped may stand where none is wanted.
  template <class G>
  static R call(G& g, A&... a) {
    if constexpr (std::is_void_v<R>)
      g(std::forward<A>(a)...);
    else
      return g(std::forward<A>(a)...);
  }
  union target {
    void* obj;
    void (*fn)();
  };
  target target_;
  R (*call_)(target, A...);
};

}  // namespace tavik
