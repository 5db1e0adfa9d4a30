/*
 * Bounds the arena memory that typing a unit may take, in proportion to its source size. A scope
 * caps the current arena's limit while it lives and puts the old one back when it ends. Scopes
 * nest through detail::innermost, which the free functions consult, so they must end in reverse
 * order.
 */
#include "tavik/typing/types/typing_budget.h"

#include <algorithm>
#include <cstdint>
#include <string>

#include "tavik/parsing/parsetree.h"
#include "tavik/typing/types/typing_arena.h"

namespace tavik::Typing_budget {

limits_t limits;

scope* detail::innermost = nullptr;

namespace {
// Room past the bound for the report of a unit that ran out, and for unwinding to it.
constexpr size_t kReportRoom = size_t{64} << 20;

size_t saturating_add(size_t a, size_t b) { return a > SIZE_MAX - b ? SIZE_MAX : a + b; }

// A size in the largest unit it holds at least one of, rounded down: "768 MB", "5 KB".
std::string shown_size(size_t bytes) {
  if (bytes >= size_t{1} << 20) return std::to_string(bytes >> 20) + " MB";
  if (bytes >= size_t{1} << 10) return std::to_string(bytes >> 10) + " KB";
  return std::to_string(bytes) + (bytes == 1 ? " byte" : " bytes");
}

size_t end_of(const Location::t& loc) {
  // A negative offset would become huge in the cast, so it counts as 0.
  return loc.end_offset() > 0 ? static_cast<size_t>(loc.end_offset()) : 0;
}
}  // namespace

size_t source_bytes(const Parsetree::structure& items) {
  return items.empty() ? 0 : end_of(items.back()->pstr_loc);
}
size_t source_bytes(const Parsetree::signature& items) {
  return items.empty() ? 0 : end_of(items.back()->psig_loc);
}

scope::scope(size_t source_bytes)
    : arena_(&Typing_arena::current()),
      saved_limit_(arena_->limit()),
      refusals_(arena_->refusals()),
      saved_(detail::innermost) {
  // Dividing first detects overflow without multiplying; `max` keeps the divisor from being zero.
  const size_t per_byte = source_bytes > SIZE_MAX / std::max<size_t>(limits.per_source_byte, 1)
                              ? SIZE_MAX
                              : source_bytes * limits.per_source_byte;
  allowance_ = std::max(limits.floor, per_byte);
  // Bytes already counted are added, so the allowance covers new allocation only. With 10 MB
  // counted, 50 MB allowed and a saved limit of 40 MB, the limit stays 40 MB: a nested scope can't
  // widen the outer one.
  arena_->set_limit(std::min(saved_limit_, saturating_add(arena_->counted_bytes(), allowance_)));
  detail::innermost = this;
}

scope::~scope() {
  arena_->set_limit(saved_limit_);
  detail::innermost = saved_;
}

void scope::raise_exhausted(const Location::t& loc) {
  // Room is granted once per scope, so repeated reports don't keep raising the limit.
  if (!room_given_) {
    room_given_ = true;
    arena_->set_limit(saturating_add(arena_->limit(), kReportRoom));
  }
  Location::raise_errorf({.loc = loc},
                         "The memory allowed for typing this unit (%s) ran out while typing "
                         "this construct.",
                         shown_size(allowance_));
}

size_t refusals() {
  return detail::innermost != nullptr ? detail::innermost->arena_->refusals() : 0;
}

void forget_refusals(size_t before) {
  scope* s = detail::innermost;
  if (s == nullptr) return;
  // Moves the baseline past the refusals since `before`: baseline 2, `before` 2 and a count of 5
  // give 5.
  s->refusals_ += s->arena_->refusals() - before;
}

void raise_exhausted(const Location::t& loc) {
  if (detail::innermost != nullptr) detail::innermost->raise_exhausted(loc);
  throw Arena_limit_reached();  // a limit of the caller's own: theirs to handle
}

}  // namespace tavik::Typing_budget
