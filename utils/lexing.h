// The lexing engine's position record and lexing buffer.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include "tavik/utils/interned_string.h"
#include "tavik/utils/layout.h"

namespace tavik {
class in_channel;
}

namespace tavik::Lexing {

// The numbers of a position are kept in 32 bits, as every tree holds so many positions: a source
// longer than `max_offset` bytes, or a line number beyond it, is refused (`out_of_range`).
struct position {
  interned_string file_name;  // one shared object per name: see interned_string.h
  int32_t line_number;        // 1 for the first line, 0 when unknown
  int32_t line_start;         // offset of the first character of the line
  int32_t char_offset;        // offset of the position, -1 when unknown

  bool operator==(const position&) const = default;
  TAVIK_FIELDS(file_name, line_number, line_start, char_offset)
};

inline constexpr int64_t max_offset = INT32_MAX;

// Raises Failure: the source is longer than max_offset bytes, or a line number goes beyond it.
[[noreturn]] void out_of_range();

inline constexpr position dummy_pos{interned_string(), 0, 0, -1};

// ---- The lexing buffer ----
//
// The input of a lexer: a contiguous byte buffer that the lexer scans in place. Bytes
// lex_buffer[0 .. lex_buffer.size()) are the input from absolute offset lex_abs_pos on, and
// lex_buffer.data()[lex_buffer.size()] is always '\0', a sentinel that lets a scanner test for
// the end with the character it reads anyway. The current lexeme runs from lex_start_pos to
// lex_curr_pos (indices into the buffer). A lexer that reaches the end of the buffer while
// lex_eof_reached is false calls `refill`, which appends what the source gives and keeps every
// index valid (pointers into the buffer may move), so the scan goes on where it stopped; the
// bytes before the lexeme are dropped later, by `compact`, where the lexer holds no index.
//
// lex_start_p and lex_curr_p are the positions of the start and of the end of the last lexeme;
// the lexer keeps them up to date (line numbers through `new_line`).
struct lexbuf {
  std::string lex_buffer;
  int64_t lex_abs_pos = 0;   // absolute offset of lex_buffer[0]
  size_t lex_start_pos = 0;  // start of the current lexeme, in lex_buffer
  size_t lex_curr_pos = 0;   // end of the current lexeme, in lex_buffer
  size_t lex_drop_pos = 0;   // the bytes before it go at the next `compact`
  bool lex_eof_reached = false;
  position lex_start_p;
  position lex_curr_p;
  // Reads up to n bytes into the array and returns how many; 0 at the end of the input.
  // Empty for a buffer made from a string.
  std::function<size_t(char*, size_t)> read;
};

// A buffer over the whole text (no refill), positions at the start of the unnamed file. A text
// longer than max_offset bytes is refused (out_of_range), as is a source that grows beyond it.
lexbuf from_string(std::string text);
// A buffer refilled from `read` on demand.
lexbuf from_function(std::function<size_t(char*, size_t)> read);
// A buffer refilled from the channel, which must outlive it.
lexbuf from_channel(in_channel& ic);

// Appends the next bytes from the source; false (and lex_eof_reached set) when the source had
// nothing more. Nothing moves but the bytes themselves, so every index stays valid; what lies
// before the current lexeme is marked for the next `compact`. The buffer grows by doubling, so
// a lexeme read in n small pieces costs O(n) in all.
bool refill(lexbuf& lb);

// Drops the bytes before the lexeme that was current at the last refill, if any, and moves the
// indices with them (lex_abs_pos keeps absolute offsets right). For where the lexer holds no
// index into the buffer but lex_start_pos and lex_curr_pos.
void compact(lexbuf& lb);

// The text of the current lexeme and its absolute offsets.
std::string_view lexeme(const lexbuf& lb);
int64_t lexeme_start(const lexbuf& lb);
int64_t lexeme_end(const lexbuf& lb);

// Counts a line end at the current position: the next line starts here.
void new_line(lexbuf& lb);
// The line number after `line` (out_of_range past max_offset).
inline int32_t next_line(int32_t line) {
  if (line == INT32_MAX) [[unlikely]]
    out_of_range();
  return line + 1;
}

}  // namespace tavik::Lexing
