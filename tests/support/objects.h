// Bytecode object files and libraries for tests, written with the library's own writers.
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "tavik/bytecomp/instruct.h"
#include "tavik/bytecomp/zqo_format.h"
#include "tavik/utils/arena.h"

namespace tavik::test {

// One compilation unit: its code, relocations, defined primitives and, when `debug` is set,
// its debug events.
struct object_unit {
  std::string code;
  std::vector<std::pair<Zqo_format::reloc_info, int64_t>> relocs;
  std::vector<std::string> primitives;
  bool debug = false;
  std::vector<Instruct::debug_event> events;
};

// Writes ".zqo": magic, descriptor offset, code, debug information, descriptor.
void write_object_file(const std::string& path, const object_unit& unit);
// Writes ".zqa": magic, descriptor offset, each unit's code, the library descriptor.
void write_library(const std::string& path, const std::vector<object_unit>& units);

// Builders of the values that descriptors hold, allocated in `a`.
const Ident::t* global_ident(Arena& a, const std::string& name);
const Ident::t* local_ident(Arena& a, const std::string& name, int64_t stamp);
const Lambda::structured_constant* base_constant(Arena& a, Asttypes::constant c);
const Lambda::structured_constant* block_constant(
    Arena& a, int64_t tag, std::vector<const Lambda::structured_constant*> fields);
Instruct::debug_event event(int64_t pos, const Location::t& loc);
Location::t loc(const std::string& file, int32_t line, int32_t line_start, int32_t start,
                int32_t end);

// Little-endian code words.
std::string words(const std::vector<int64_t>& ws);

}  // namespace tavik::test
