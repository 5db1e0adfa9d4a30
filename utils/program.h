// Ending the process the way the language's run time does, and running work on a large stack.
#pragma once

#include <functional>

namespace tavik {

// Registers a function to run when the program ends through `exit` or an escaping exception;
// the newest runs first. Flushing standard output and standard error is registered by default.
void at_exit(std::function<void()> f);

// Runs the exit functions, then ends the process with this status.
[[noreturn]] void exit(int status);

// Runs the exit functions (once); used by exit and by the program wrapper.
void run_at_exit();

// Runs work on a thread whose stack is large enough for the library's deep recursion (1 GiB
// reserved, committed only as used), and waits for it. Exceptions of work pass to the caller.
void run_with_large_stack(const std::function<void()>& work);

}  // namespace tavik
