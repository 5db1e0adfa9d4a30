// Suspended computations whose forcing can be recorded in an undo log and undone.
//
// A cell holds the argument of a computation not yet run, the value it produced, or the
// exception it raised; the function is given when the cell is forced. Cells and logs are
// references, as in the language: copies share the same cell or log.
//
// Two kinds of cell: `t`, a counted reference, and `arena_t`, an object of an arena held by
// `const arena_t<A, B>*` (its state changes through that pointer, as a reference cell's does).
// An arena cell whose argument and value are trivially destructible is too, so the arena runs
// nothing for it: the types layer keeps its lazy cells among its other arena nodes. Its failure
// is kept in an object of the cell's own arena, which outlives any arena current when it is
// forced. `force`, `get_arg` and `get_contents` take either kind.
#pragma once

#include <exception>
#include <memory>
#include <optional>
#include <utility>
#include <variant>
#include <vector>

#include "tavik/utils/arena.h"
#include "tavik/utils/result.h"

namespace tavik::Lazy_backtrack {

template <class A, class B>
class t {
 public:
  struct Value_ready {
    B value;
  };
  struct Failed_with {
    std::exception_ptr exn;
  };
  struct Pending_argument {
    A arg;
  };
  using state = std::variant<Value_ready, Failed_with, Pending_argument>;

  explicit t(state s) : cell_(std::make_shared<state>(std::move(s))) {}

  state& contents() const { return *cell_; }
  bool operator==(const t& o) const { return cell_ == o.cell_; }

  Failed_with failed(std::exception_ptr e) const { return {std::move(e)}; }
  static const std::exception_ptr& exn_of(const Failed_with& f) { return f.exn; }

 private:
  std::shared_ptr<state> cell_;
};

template <class A, class B>
class arena_t {
  static_assert(std::is_trivially_destructible_v<A> && std::is_trivially_destructible_v<B>,
                "an arena cell runs no destructor");

 public:
  struct Value_ready {
    B value;
  };
  struct Failed_with {
    const std::exception_ptr* exn;
  };
  struct Pending_argument {
    A arg;
  };
  using state = std::variant<Value_ready, Failed_with, Pending_argument>;

  arena_t(Arena& owner, state s) : owner_(&owner), state_(std::move(s)) {}

  state& contents() const { return state_; }
  // The arena the cell lives in: what its forcing makes must live there too.
  Arena& owner() const { return *owner_; }

  Failed_with failed(std::exception_ptr e) const {
    return {owner_->make<std::exception_ptr>(std::move(e))};
  }
  static const std::exception_ptr& exn_of(const Failed_with& f) { return *f.exn; }

 private:
  Arena* owner_;
  mutable state state_;
};

template <class A, class B>
t<A, B> create(A arg) {
  return t<A, B>(typename t<A, B>::Pending_argument{std::move(arg)});
}
template <class A, class B>
t<A, B> create_forced(B value) {
  return t<A, B>(typename t<A, B>::Value_ready{std::move(value)});
}
template <class A, class B>
t<A, B> create_failed(std::exception_ptr e) {
  return t<A, B>(typename t<A, B>::Failed_with{std::move(e)});
}

// The same in arena `a`.
template <class A, class B>
const arena_t<A, B>* create(Arena& a, A arg) {
  using T = arena_t<A, B>;
  return a.make<T>(a, typename T::state(typename T::Pending_argument{std::move(arg)}));
}
template <class A, class B>
const arena_t<A, B>* create_forced(Arena& a, B value) {
  using T = arena_t<A, B>;
  return a.make<T>(a, typename T::state(typename T::Value_ready{std::move(value)}));
}
template <class A, class B>
const arena_t<A, B>* create_failed(Arena& a, std::exception_ptr e) {
  using T = arena_t<A, B>;
  return a.make<T>(
      a, typename T::state(typename T::Failed_with{a.make<std::exception_ptr>(std::move(e))}));
}

namespace detail {
// What a cell of an arena is given when forced lives as long as the cell: no region open on its
// arena may give it back (Arena::region).
template <class A, class B>
void keep_forcing(const arena_t<A, B>& cell) {
  cell.owner().pin();
}
template <class A, class B>
void keep_forcing(const t<A, B>&) {}

template <class Cell>
auto force(auto&& f, const Cell& cell) {
  typename Cell::state& s = cell.contents();
  if (auto* ready = std::get_if<typename Cell::Value_ready>(&s)) return ready->value;
  if (auto* failed = std::get_if<typename Cell::Failed_with>(&s))
    std::rethrow_exception(Cell::exn_of(*failed));
  keep_forcing(cell);
  auto arg = std::get<typename Cell::Pending_argument>(s).arg;
  try {
    auto v = f(arg);
    s = typename Cell::Value_ready{v};
    return v;
  } catch (...) {
    s = cell.failed(std::current_exception());
    throw;
  }
}

template <class A, class Cell>
std::optional<A> get_arg(const Cell& cell) {
  if (auto* p = std::get_if<typename Cell::Pending_argument>(&cell.contents())) return p->arg;
  return std::nullopt;
}

template <class A, class B, class Cell>
std::variant<A, B> get_contents(const Cell& cell) {
  const typename Cell::state& s = cell.contents();
  if (auto* p = std::get_if<typename Cell::Pending_argument>(&s))
    return std::variant<A, B>(std::in_place_index<0>, p->arg);
  if (auto* ready = std::get_if<typename Cell::Value_ready>(&s))
    return std::variant<A, B>(std::in_place_index<1>, ready->value);
  std::rethrow_exception(Cell::exn_of(std::get<typename Cell::Failed_with>(s)));
}
}  // namespace detail

// The value; the first forcing runs f on the argument and keeps what it gives or raises.
template <class A, class B, class F>
B force(F&& f, const t<A, B>& cell) {
  return detail::force(f, cell);
}
template <class A, class B, class F>
B force(F&& f, const arena_t<A, B>* cell) {
  return detail::force(f, *cell);
}

// The argument of a cell not yet forced.
template <class A, class B>
std::optional<A> get_arg(const t<A, B>& cell) {
  return detail::get_arg<A>(cell);
}
template <class A, class B>
std::optional<A> get_arg(const arena_t<A, B>* cell) {
  return detail::get_arg<A>(*cell);
}

// The argument (first alternative) or the value (second); a failed cell raises its exception.
template <class A, class B>
std::variant<A, B> get_contents(const t<A, B>& cell) {
  return detail::get_contents<A, B>(cell);
}
template <class A, class B>
std::variant<A, B> get_contents(const arena_t<A, B>* cell) {
  return detail::get_contents<A, B>(*cell);
}

// An undo log: the cells whose forcing ended in an error result, newest first, each with the
// argument it held before.
class log {
 public:
  log() : entries_(std::make_shared<std::vector<std::unique_ptr<entry>>>()) {}

  // Puts every logged cell back to its argument, newest entry first. The log stays as it is.
  void backtrack() const {
    for (size_t i = entries_->size(); i-- > 0;) (*entries_)[i]->undo();
  }

  template <class A, class B>
  void record(const t<A, B>& cell, A arg) const {
    entries_->push_back(std::make_unique<entry_of<A, B>>(cell, std::move(arg)));
  }
  template <class A, class B>
  void record(const arena_t<A, B>& cell, A arg) const {
    entries_->push_back(std::make_unique<arena_entry_of<A, B>>(&cell, std::move(arg)));
  }

 private:
  struct entry {
    virtual ~entry() = default;
    virtual void undo() = 0;
  };
  template <class A, class B>
  struct entry_of final : entry {
    entry_of(t<A, B> c, A a) : cell(std::move(c)), arg(std::move(a)) {}
    void undo() override { cell.contents() = typename t<A, B>::Pending_argument{arg}; }
    t<A, B> cell;
    A arg;
  };
  template <class A, class B>
  struct arena_entry_of final : entry {
    arena_entry_of(const arena_t<A, B>* c, A a) : cell(c), arg(std::move(a)) {}
    void undo() override { cell->contents() = typename arena_t<A, B>::Pending_argument{arg}; }
    const arena_t<A, B>* cell;
    A arg;
  };
  std::shared_ptr<std::vector<std::unique_ptr<entry>>> entries_;
};

inline void backtrack(const log& l) { l.backtrack(); }

// Like force for cells whose computation gives a result: an error result is kept as the value
// too, but the cell is also logged so that backtrack makes it compute afresh.
namespace detail {
template <class Cell>
auto force_logged(const log& l, auto&& f, const Cell& cell) {
  typename Cell::state& s = cell.contents();
  if (auto* ready = std::get_if<typename Cell::Value_ready>(&s)) return ready->value;
  if (auto* failed = std::get_if<typename Cell::Failed_with>(&s))
    std::rethrow_exception(Cell::exn_of(*failed));
  keep_forcing(cell);
  auto arg = std::get<typename Cell::Pending_argument>(s).arg;
  try {
    auto r = f(arg);
    s = typename Cell::Value_ready{r};
    if (r.is_error()) l.record(cell, std::move(arg));
    return r;
  } catch (...) {
    s = cell.failed(std::current_exception());
    throw;
  }
}
}  // namespace detail

template <class A, class R, class E, class F>
result<R, E> force_logged(const log& l, F&& f, const t<A, result<R, E>>& cell) {
  return detail::force_logged(l, f, cell);
}
template <class A, class R, class E, class F>
result<R, E> force_logged(const log& l, F&& f, const arena_t<A, result<R, E>>* cell) {
  return detail::force_logged(l, f, *cell);
}

}  // namespace tavik::Lazy_backtrack
