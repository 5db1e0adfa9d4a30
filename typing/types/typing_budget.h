// The memory a unit's typing may take. A few shapes of program cost the typers memory in the
// square of their size (the README lists them), so that a few hundred kilobytes of source could
// otherwise take gigabytes. While a unit is typed, the arena it is typed in hands out at most the
// larger of `floor` and `per_source_byte` bytes for each byte of its source; past that the arena
// refuses any allocation (Arena_limit_reached), at the same one whatever the arena held before.
// What an Arena::uncounted scope takes (a compiled interface decoded for the unit because the
// shared reader is full) is not counted.
// The typers' frames for the constructs a user writes (Typing_depth::located) turn the refusal
// into a located error at the innermost one, and raise it again on the way out when a refusal
// was caught and dropped below them, so that a unit that ran out never ends in a result.
#pragma once

#include <cstddef>

#include "tavik/parsing/location.h"
#include "tavik/utils/arena.h"

namespace tavik::Parsetree {
struct structure_item;
struct signature_item;
}  // namespace tavik::Parsetree

namespace tavik::Typing_budget {

struct limits_t {
  size_t floor = size_t{768} << 20;
  size_t per_source_byte = 3072;
};
// The limits of the units typed from now on. Ordinary code takes some 250 bytes per source byte.
extern limits_t limits;

// While it lives, the current typing arena is bounded for a unit whose source spans
// `source_bytes` bytes (a bound already in force and tighter stays).
class scope {
 public:
  explicit scope(size_t source_bytes);
  ~scope();
  scope(const scope&) = delete;
  scope& operator=(const scope&) = delete;

  // Whether the arena refused an allocation since the scope began.
  bool exhausted() const { return arena_->refusals() != refusals_; }
  // The located error of the unit that ran out. The first time, the arena is given some room
  // past the bound, for the report and for what handles it (once: a typer that catches the
  // error and tries again must not get more each time).
  [[noreturn]] void raise_exhausted(const Location::t& loc);

 private:
  friend size_t refusals();
  friend void forget_refusals(size_t before);
  Arena* arena_;
  size_t saved_limit_, refusals_, allowance_;
  bool room_given_ = false;
  scope* saved_;
};

namespace detail {
extern scope* innermost;
}

// Whether the arena of the unit being typed refused an allocation: a test per construct.
inline bool exhausted() { return detail::innermost != nullptr && detail::innermost->exhausted(); }

// How many allocations the arena of the unit being typed refused (0 outside any unit).
size_t refusals();
// The refusals since `before` (an answer of `refusals`) were of an attempt whose memory went
// back (Typing_arena::attempt) and that raised nothing: the unit has not run out.
void forget_refusals(size_t before);

// The error of the unit being typed, which ran out of its allowance; outside any scope, the
// refusal of a limit the caller set is raised again as it was.
[[noreturn]] void raise_exhausted(const Location::t& loc);

// The error at loc when the unit being typed ran out: a frame's test once its work is done.
inline void check(const Location::t& loc) {
  if (exhausted()) [[unlikely]]
    raise_exhausted(loc);
}

// The bytes a unit's source spans: up to the end of its last item.
size_t source_bytes(const arena_list<const Parsetree::structure_item*>& items);
size_t source_bytes(const arena_list<const Parsetree::signature_item*>& items);

}  // namespace tavik::Typing_budget
