#include "tavik/utils/local_store.h"

#include "tavik/utils/exn.h"

namespace tavik::Local_store {

namespace {

struct registry {
  std::vector<std::unique_ptr<detail::binding>> bindings;  // in registration order
  bool frozen = false;                                     // set by the first fresh
  bool bound = false;                                      // a store is installed
};

registry& global() {
  static registry r;
  return r;
}

}  // namespace

namespace detail {

void add(std::unique_ptr<binding> b) {
  registry& r = global();
  TAVIK_ASSERT(!r.frozen);
  r.bindings.push_back(std::move(b));
}

namespace {
registry saved_registry;
}

scoped_registry::scoped_registry() { saved_registry = std::exchange(global(), registry{}); }
scoped_registry::~scoped_registry() { global() = std::exchange(saved_registry, registry{}); }

}  // namespace detail

store fresh() {
  registry& r = global();
  std::vector<store::slot> slots;
  slots.reserve(r.bindings.size());
  for (auto& b : r.bindings) slots.push_back({b.get(), b->make_slot(!r.frozen)});
  r.frozen = true;
  return store(std::move(slots));
}

void with_store(const store& s, const std::function<void()>& work) {
  registry& r = global();
  TAVIK_ASSERT(!r.bound);
  r.bound = true;
  // The slots give their values up while installed, so that a cell holds the only handle.
  for (store::slot& sl : s.slots()) sl.binding->install(std::move(sl.value));
  auto uninstall = [&] {
    for (store::slot& sl : s.slots()) sl.value = sl.binding->share();
    r.bound = false;
  };
  try {
    work();
  } catch (...) {
    uninstall();
    throw;
  }
  uninstall();
}

void reset() {
  registry& r = global();
  TAVIK_ASSERT(r.bound);
  for (auto& b : r.bindings) b->install(b->start());
}

bool is_bound() { return global().bound; }

}  // namespace tavik::Local_store
