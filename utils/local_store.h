// Resettable global state.
//
// Modules register their mutable global cells here once, at initialisation, with the value (or
// the table constructor) they start from. A store made by `fresh` holds one value per registered
// cell; `with_store` installs a store around a computation and keeps what the computation did
// in it, so a driver can switch between independent units. `reset` puts starting state back
// into every registered cell.
//
// Cells stay ordinary variables of their modules, read and written directly; only the store
// operations go through this module. Misuse (registering after the first `fresh`, nesting
// `with_store`, `reset` without a store) fails an internal assertion.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <type_traits>
#include <utility>
#include <vector>

namespace tavik::Local_store {

namespace detail {

// One registered cell, type-erased.
class binding {
 public:
  virtual ~binding() = default;
  // A store's value for the cell: its starting state. A value binding first takes the cell's
  // current content as its starting value when `freeze` is set (the first `fresh`).
  virtual std::shared_ptr<void> make_slot(bool freeze) = 0;
  virtual void install(void* slot) = 0;  // cell := slot
  virtual void save(void* slot) = 0;     // slot := cell
  virtual void reset() = 0;              // cell := starting state
};

template <class T>
class value_binding final : public binding {
 public:
  value_binding(T& cell, T start) : cell_(cell), start_(std::move(start)) {}
  std::shared_ptr<void> make_slot(bool freeze) override {
    if (freeze) start_ = cell_;
    return std::make_shared<T>(start_);
  }
  // The slot is written back on uninstall, so installing may take its value.
  void install(void* slot) override { cell_ = std::move(*static_cast<T*>(slot)); }
  void save(void* slot) override { *static_cast<T*>(slot) = cell_; }
  void reset() override { cell_ = start_; }

 private:
  T& cell_;
  T start_;
};

template <class T>
class table_binding final : public binding {
 public:
  table_binding(T& cell, std::function<T()> create) : cell_(cell), create_(std::move(create)) {}
  std::shared_ptr<void> make_slot(bool) override { return std::make_shared<T>(create_()); }
  void install(void* slot) override { cell_ = std::move(*static_cast<T*>(slot)); }
  void save(void* slot) override { *static_cast<T*>(slot) = cell_; }
  void reset() override { cell_ = create_(); }

 private:
  T& cell_;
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

// Sets `cell` to `value` and registers it; a store starts it from the value it holds at the
// first `fresh`.
template <class T>
void s_ref(T& cell, std::type_identity_t<T> value) {
  auto b = std::make_unique<detail::value_binding<T>>(cell, value);
  detail::add(std::move(b));
  cell = std::move(value);
}

// Sets `cell` to create(size) and registers it; every store and every reset starts it from a
// new create(size).
template <class T, class Create>
void s_table(T& cell, Create create, size_t size) {
  std::function<T()> fresh_table = [create, size] { return create(size); };
  detail::add(std::make_unique<detail::table_binding<T>>(cell, fresh_table));
  cell = fresh_table();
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
