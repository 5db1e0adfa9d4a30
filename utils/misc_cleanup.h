// Clean-up that survives failures, and temporary settings of global cells. Part of Misc
// (utils/misc.h).
#pragma once

#include <exception>
#include <functional>
#include <initializer_list>
#include <memory>
#include <optional>
#include <type_traits>
#include <utility>

namespace tavik::Misc {

struct cleanup {
  std::function<void()> always;         // runs whether work returns or raises
  std::function<void()> exceptionally;  // runs once, after `always`, when anything escapes
};

namespace detail {
void finally_after_success(const cleanup& c);
[[noreturn]] void finally_after_failure(const cleanup& c, std::exception_ptr e);
}  // namespace detail

// Runs work and returns its result, with the clean-up actions of `c`. An exception of work or
// of `always` escapes unchanged (the later one wins); `exceptionally` runs exactly once whenever
// one does, after `always`.
template <class Work>
std::invoke_result_t<Work> try_finally(const cleanup& c, Work&& work) {
  using R = std::invoke_result_t<Work>;
  if constexpr (std::is_void_v<R>) {
    try {
      work();
    } catch (...) {
      detail::finally_after_failure(c, std::current_exception());
    }
    detail::finally_after_success(c);
  } else {
    std::optional<R> result;
    try {
      result.emplace(work());
    } catch (...) {
      detail::finally_after_failure(c, std::current_exception());
    }
    detail::finally_after_success(c);
    return std::move(*result);
  }
}

// A destructor's clean-up: runs `action` as it is when its owner goes by a normal way out; while
// an exception raised after the owner was made unwinds, drops what the action raises, so that
// the first exception goes on (a second would end the process). `unwinding` is
// std::uncaught_exceptions() when the owner was made; the destructor is `noexcept(false)`.
template <class F>
void run_on_exit(int unwinding, F&& action) {
  if (std::uncaught_exceptions() == unwinding) {
    action();
    return;
  }
  try {
    action();
  } catch (...) {
  }
}

// Inside a handler of `e`: runs clean-up, then raises the same exception object again, so it
// keeps its origin. An exception of the clean-up escapes instead.
[[noreturn]] void reraise_preserving_backtrace(std::exception_ptr e,
                                               const std::function<void()>& clean_up);

// A mutable cell and the value it holds for the duration of `with_temporary_refs`. Cells of
// different types may stand in one list.
class ref_setting {
 public:
  template <class T>
  ref_setting(T& cell, std::type_identity_t<T> value)
      : impl_(std::make_unique<impl<T>>(cell, std::move(value))) {}

  void save() const { impl_->save(); }
  void set() const { impl_->set(); }
  void restore() const { impl_->restore(); }

 private:
  struct base {
    virtual ~base() = default;
    virtual void save() = 0;
    virtual void set() = 0;
    virtual void restore() = 0;
  };
  template <class T>
  struct impl final : base {
    impl(T& c, T v) : cell(c), value(std::move(v)) {}
    void save() override { saved.emplace(cell); }
    void set() override { cell = value; }
    void restore() override { cell = std::move(*saved); }
    T& cell;
    T value;
    std::optional<T> saved;
  };
  std::unique_ptr<base> impl_;
};

// Records every cell's content (all before any change), stores the given values in list order,
// runs work, and puts the recorded contents back in list order whether work returns or raises.
template <class Work>
std::invoke_result_t<Work> with_temporary_refs(std::initializer_list<ref_setting> settings,
                                               Work&& work) {
  for (const ref_setting& s : settings) s.save();
  for (const ref_setting& s : settings) s.set();
  return try_finally({.always = [&] {
                       for (const ref_setting& s : settings) s.restore();
                     }},
                     std::forward<Work>(work));
}

}  // namespace tavik::Misc
