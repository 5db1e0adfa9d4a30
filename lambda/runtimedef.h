// What the standard bytecode interpreter contains: its builtin exceptions, which take the first
// global slots of every bytecode executable (exception i is numbered -(i + 1)), and its builtin
// primitives, whose positions are their numbers in the interpreter's table of C functions (so
// the order is part of the format of every executable linked against it).
#pragma once

#include <string>
#include <vector>

namespace tavik::Runtimedef {

// Fresh copies made by init(); 12 and 403 names.
extern std::vector<std::string> builtin_exceptions;
extern std::vector<std::string> builtin_primitives;

void init();

}  // namespace tavik::Runtimedef
