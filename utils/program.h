// Ending the process the way the language's run time does, and running work on a large stack.
#pragma once

#include <cstddef>
#include <functional>

namespace tavik {

// Registers a function to run when the program ends through `exit` or an escaping exception;
// the newest runs first. Flushing standard output and standard error is registered by default.
void at_exit(std::function<void()> f);

// Runs the exit functions, then ends the process with this status.
[[noreturn]] void exit(int status);

// Runs the exit functions (once); used by exit and by the program wrapper.
void run_at_exit();

// Whether the library was initialised (`tavik::initialise`, which `run_program` calls first).
bool initialised();
void mark_initialised();
// Whether the program is ending: past the return of main or a call of exit, when the destructors
// of static objects run (set from the first start-up on).
bool program_ending();
// Ends the process with status 2 and a message naming `entry` and what to call first when the
// library is not initialised: an entry point used before start-up would fail deep inside it.
void require_initialised(const char* entry);

// The stack the library's deep recursion needs: 1 GiB reserved, committed only as used. The
// depth limits of the readers of outside data assume it.
inline constexpr size_t large_stack_size = size_t{1} << 30;

// Runs work on a thread with a stack of `bytes`, and waits for it (on the calling thread when no
// thread can be made). Exceptions of work pass to the caller.
void run_with_stack(size_t bytes, const std::function<void()>& work);

// The same with a stack of large_stack_size.
inline void run_with_large_stack(const std::function<void()>& work) {
  run_with_stack(large_stack_size, work);
}

}  // namespace tavik
