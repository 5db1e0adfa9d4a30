// Start-up of the library and the shared wrapper of the programs.
#pragma once

#include <functional>

namespace tavik {

// Initialises every module of the library once, in dependency order: tables, defaults, error
// converters and forward references. Called first by every program and by the test main.
void initialise();

// The shape of every program's main: records the command line, initialises the library and runs
// `program` on a large stack, with SIGXFSZ ignored so that a write past the file-size limit fails
// with Sys_error. An exception that escapes runs the exit functions (standard output is
// flushed), prints "Fatal error: exception " and the exception on standard error, and ends with
// status 2. Returns the status of a normal end (0).
int run_program(int argc, char** argv, const std::function<void()>& program);

}  // namespace tavik
