// Resettable global state.
//
// Modules register their mutable global cells here once, at initialisation, with the value (or
// the table constructor) they start from. A store made by `fresh` holds one value per registered
// cell; `with_store` installs a store around a computation and keeps what the computation did
// in it, so a driver can switch between independent units. `reset` puts starting state back
// into every registered cell.
//
// A registered cell is a `cell<T>`, a namespace-scope variable of its module read and written
// through `*` and `->`: a handle to its value. Installing and saving a store move handles, never
// values, so switching stores costs the same whatever the size of the tables. Misuse
// (registering after the first `fresh`, nesting `with_store`, `reset` without a store) fails an
// internal assertion.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <type_traits>
#include <utility>
#include <vector>

namespace tavik::Local_store {

namespace detail {
class binding;
}

// A registered cell holding a T. Empty until registered (`s_ref`, `s_table`).
//
// After `with_store`, a cell and the store it kept its values in share them. A table stays
// shared, as a table is in the language: what is added to it later is in the store too. A value
// cell used before the next installation first takes a copy of its value, so that the store
// keeps what its computation left (once per installation, and never in a program, where no
// store is installed).
template <class T>
class cell {
 public:
  constexpr cell() = default;
  cell(const cell&) = delete;
  cell& operator=(const cell&) = delete;
  T& operator*() { return *get(); }
  T* operator->() { return get(); }

 private:
  friend class detail::binding;
  // Cells are read millions of times per unit (the type graph's counters and log): one load and
  // a test, the look at the handle's count only after the binding moved or shared the value.
  T* get() {
    if (void* v = own_) [[likely]]
      return static_cast<T*>(v);
    return take();
  }
  T* take() {
    if (!value_) return nullptr;
    if (!table_ && value_.use_count() > 1)
      value_ = std::make_shared<T>(*static_cast<const T*>(value_.get()));
    own_ = value_.get();
    return static_cast<T*>(own_);
  }
  // value_.get() once get has seen that the cell may write it in place (a table, or a value
  // whose only handle the cell holds); null again whenever the binding moves or shares value_.
  void* own_ = nullptr;
  std::shared_ptr<void> value_;
  bool table_ = false;
};

namespace detail {

// One registered cell, type-erased: its handle and how to make its starting state.
class binding {
 public:
  template <class T>
  binding(cell<T>& c, bool table) : value_(c.value_), own_(c.own_) {
    c.table_ = table;
  }
  virtual ~binding() = default;
  // A store's value for the cell: its starting state. A value binding first takes the cell's
  // current content as its starting value when `freeze` is set (the first `fresh`).
  virtual std::shared_ptr<void> make_slot(bool freeze) = 0;
  // A new starting value.
  virtual std::shared_ptr<void> start() = 0;
  // Puts v in the cell.
  void install(std::shared_ptr<void> v) {
    own_ = nullptr;
    value_ = std::move(v);
  }
  // Another handle to the cell's value (a value cell then copies it before its next use).
  std::shared_ptr<void> share() {
    own_ = nullptr;
    return value_;
  }
  const void* current() const { return value_.get(); }

 private:
  std::shared_ptr<void>& value_;
  void*& own_;
};

template <class T>
class value_binding final : public binding {
 public:
  value_binding(cell<T>& c, T start) : binding(c, false), start_(std::move(start)) {}
  std::shared_ptr<void> make_slot(bool freeze) override {
    if (freeze) start_ = *static_cast<const T*>(current());
    return start();
  }
  std::shared_ptr<void> start() override { return std::make_shared<T>(start_); }

 private:
  T start_;
};

template <class T>
class table_binding final : public binding {
 public:
  table_binding(cell<T>& c, std::function<T()> create)
      : binding(c, true), create_(std::move(create)) {}
  std::shared_ptr<void> make_slot(bool) override { return start(); }
  std::shared_ptr<void> start() override { return std::make_shared<T>(create_()); }

 private:
  std::function<T()> create_;
};

// Registers a binding; fails an internal assertion once the registry is frozen.
void add(std::unique_ptr<binding> b);

// For this module's own tests: swaps the process-wide registry with an empty one for the
// guard's lifetime.
class scoped_registry {
 public:
  scoped_registry();
  ~scoped_registry();
  scoped_registry(const scoped_registry&) = delete;
  scoped_registry& operator=(const scoped_registry&) = delete;
};

}  // namespace detail

// A set of values for the registered cells, one per binding that existed when it was made.
// Copies share their contents, as the language's stores do: what a computation leaves in a store
// is seen through every copy.
class store {
 public:
  struct slot {
    detail::binding* binding;
    std::shared_ptr<void> value;
  };
  explicit store(std::vector<slot> slots)
      : slots_(std::make_shared<std::vector<slot>>(std::move(slots))) {}
  std::vector<slot>& slots() const { return *slots_; }

 private:
  std::shared_ptr<std::vector<slot>> slots_;
};

// Registers `c` with `value` as its starting value and puts it in the cell; a store starts it
// from the value the cell holds at the first `fresh`.
template <class T>
void s_ref(cell<T>& c, std::type_identity_t<T> value) {
  auto b = std::make_unique<detail::value_binding<T>>(c, std::move(value));
  detail::binding& added = *b;
  detail::add(std::move(b));
  added.install(added.start());
}

// Registers `c` with create(size) as its starting state and puts one in the cell; every store
// and every reset starts it from a new create(size).
template <class T, class Create>
void s_table(cell<T>& c, Create create, size_t size) {
  auto b = std::make_unique<detail::table_binding<T>>(c, [create, size] { return create(size); });
  detail::binding& added = *b;
  detail::add(std::move(b));
  added.install(added.start());
}

// A new store holding starting state; freezes the registry.
store fresh();

// Installs s, runs work, saves the cells back into s and uninstalls it, whether work returns
// or raises. The cells keep the values work left in them.
void with_store(const store& s, const std::function<void()>& work);

template <class Work>
  requires(!std::is_void_v<std::invoke_result_t<Work>>)
std::invoke_result_t<Work> with_store(const store& s, Work&& work) {
  std::optional<std::invoke_result_t<Work>> result;
  with_store(s, std::function<void()>([&] { result.emplace(work()); }));
  return std::move(*result);
}

// Puts starting state into every registered cell; only while a store is installed.
void reset();

// Whether a store is installed.
bool is_bound();

}  // namespace tavik::Local_store
