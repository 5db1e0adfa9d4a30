// Room left on the stack, for the recursions whose depth comes from outside data (parse trees,
// values read from files): a tree deeper than the stack allows ends in a clean Stack_overflow
// instead of a crash, on whatever stack the caller runs.
//
// The check compares the frame's address with a floor kept per thread: the lowest address of
// the thread's stack plus a reserve (an eighth of the stack, at least 64 KiB and at most 1 MiB,
// never more than half of it), which must hold the deepest work between two checks and the
// unwinding. A thread's first check finds the floor; a frame outside the thread's own stack
// (a stack of the caller's making that the thread library does not know) is not checked.
//
// The system places the top of a process's first stack at a random distance from where its
// frames begin, so a floor counted from the stack's end would stop the same program at a
// different depth in each run. A `stack_scope` counts from its own frame instead, so that a
// unit's typing stops at the same construct every time on a stack of the same size.
#pragma once

#include <cstdint>

namespace tavik {

namespace stack_check_detail {
// Below this address the stack is short; the largest address until the thread's first check.
extern constinit thread_local uintptr_t stack_floor;
// Whether the frame is below the floor, finding the floor on the thread's first call.
bool below_stack_floor(uintptr_t here);
[[noreturn]] void raise_stack_overflow();
}  // namespace stack_check_detail

// Whether less than the reserve is left on the calling thread's stack; a comparison when there
// is room. For recursions that stop by unwinding rather than by raising.
inline bool stack_is_short() {
  const auto here = reinterpret_cast<uintptr_t>(__builtin_frame_address(0));
  return here < stack_check_detail::stack_floor && stack_check_detail::below_stack_floor(here);
}

// Raises Stack_overflow when the stack is short: call it once per level of a recursion.
inline void check_stack() {
  if (stack_is_short()) [[unlikely]]
    stack_check_detail::raise_stack_overflow();
}

// While it lives, the stack counts as short once the frames below the scope's own take more
// than a depth fixed by the stack's size alone: the size, less the reserve, less a sixteenth
// (at least 16 KiB) for the frames above the scope and the system's random offset. When more
// than that sixteenth lies above the scope, the floor of the stack's end stays. Scopes nest: the
// outermost one counts.
class stack_scope {
 public:
  stack_scope() noexcept;
  ~stack_scope();
  stack_scope(const stack_scope&) = delete;
  stack_scope& operator=(const stack_scope&) = delete;

 private:
  uintptr_t saved_floor_, saved_scoped_;
};

}  // namespace tavik
