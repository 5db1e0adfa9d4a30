// The lexing engine's position record.
#pragma once

#include <cstdint>
#include <string>

#include "runtime/layout.h"

namespace tavik::Lexing {

struct position {
  std::string file_name;
  int64_t line_number;  // 1 for the first line, 0 when unknown
  int64_t line_start;   // offset of the first character of the line
  int64_t char_offset;  // offset of the position, -1 when unknown

  bool operator==(const position&) const = default;
  TAVIK_FIELDS(file_name, line_number, line_start, char_offset)
};

inline const position dummy_pos{"", 0, 0, -1};

}  // namespace tavik::Lexing
