// How code running inside the bytecode interpreter reaches the interpreter's data: its global
// data array and the sections linked into the running program. The programs of this system run
// without an interpreter, so every operation fails with Invalid_argument carrying its name.
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "tavik/runtime/obj.h"

namespace tavik::Meta {

// The global data array, one value per global slot.
[[noreturn]] Obj::t get_global_data();
// Grows the global data array to at least n slots.
[[noreturn]] void realloc_global(int64_t n);
// The sections of the running program, (name, value); Not_found when it carries none.
[[noreturn]] std::vector<std::pair<std::string, Obj::t>> get_section_table();
// Not used in this system.
[[noreturn]] Obj::t invoke_traced_function(Obj::t code, Obj::t env, Obj::t arg);
[[noreturn]] Obj::t reify_bytecode(Obj::t code, Obj::t debug_info, Obj::t digest);
[[noreturn]] void static_release_bytecode(Obj::t code);

}  // namespace tavik::Meta
