// Start-up of the library and the shared wrapper of the programs.
#pragma once

#include <functional>
#include <span>

namespace tavik {

// A module of the library with a start-up or state of its own: one entry of the start-up list.
struct startup_module {
  void (*init)();   // tables, defaults, error converters, forward references; null if none
  void (*reset)();  // back to its state after start-up; null if it has no state of its own
  // Between units: drops what the module keeps of the units typed so far (it may point into
  // their memory, which goes) and what a failed unit left half done; run-wide counters stay.
  // Null if it keeps nothing of a unit past the unit's end.
  void (*between_units)() = nullptr;
};

// The start-up list, in dependency order: `initialise` runs its inits, the tests' reset of all
// global state its resets, Compile_common::forget_units its between-units steps. A new stateful
// module adds its entry here (driver/startup.cpp).
std::span<const startup_module> startup_modules();

// Initialises every module of the library once, running the start-up list's inits. Called first
// by every program and by the test main.
void initialise();

// The shape of every program's main: records the command line, initialises the library and runs
// `program` on a large stack, with SIGXFSZ ignored so that a write past the file-size limit fails
// with Sys_error. An exception that escapes runs the exit functions (standard output is
// flushed), prints "Fatal error: exception " and the exception on standard error, and ends with
// status 2. Returns the status of a normal end (0).
int run_program(int argc, char** argv, const std::function<void()>& program);

}  // namespace tavik
