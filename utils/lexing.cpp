#include "tavik/utils/lexing.h"

#include <algorithm>
#include <utility>

#include "tavik/utils/channels.h"
#include "tavik/utils/exn.h"

namespace tavik::Lexing {

void out_of_range() {
  throw Failure("Lexing: source positions are limited to " + std::to_string(max_offset) +
                " bytes and lines");
}

static position start_of_input() { return position{interned_string(), 1, 0, 0}; }

lexbuf from_string(std::string text) {
  if (text.size() > static_cast<uint64_t>(max_offset)) out_of_range();
  lexbuf lb;
  lb.lex_buffer = std::move(text);
  lb.lex_eof_reached = true;
  lb.lex_start_p = lb.lex_curr_p = start_of_input();
  return lb;
}

lexbuf from_function(std::function<size_t(char*, size_t)> read) {
  lexbuf lb;
  lb.read = std::move(read);
  lb.lex_start_p = lb.lex_curr_p = start_of_input();
  return lb;
}

lexbuf from_channel(in_channel& ic) {
  return from_function([&ic](char* buf, size_t n) { return ic.input(buf, n); });
}

bool refill(lexbuf& lb) {
  if (lb.lex_eof_reached || !lb.read) {
    lb.lex_eof_reached = true;
    return false;
  }
  lb.lex_drop_pos = lb.lex_start_pos;
  // Read aside and appended: reading into the string's own room would have it zero-fill the
  // whole request first, which a source that gives a byte at a time pays again each call.
  char chunk[4096];
  size_t n = lb.read(chunk, sizeof chunk);
  if (n == 0) {
    lb.lex_eof_reached = true;
    return false;
  }
  if (lb.lex_abs_pos + static_cast<int64_t>(lb.lex_buffer.size() + n) > max_offset) out_of_range();
  lb.lex_buffer.append(chunk, n);
  return true;
}

void compact(lexbuf& lb) {
  // Never past the current lexeme's start, wherever a lexer has moved it since the refill.
  const size_t drop = std::min(lb.lex_drop_pos, lb.lex_start_pos);
  lb.lex_drop_pos = 0;
  if (drop == 0) return;
  lb.lex_buffer.erase(0, drop);
  lb.lex_abs_pos += static_cast<int64_t>(drop);
  lb.lex_start_pos -= drop;
  lb.lex_curr_pos -= drop;
}

std::string_view lexeme(const lexbuf& lb) {
  return std::string_view(lb.lex_buffer).substr(lb.lex_start_pos, lb.lex_curr_pos - lb.lex_start_pos);
}

int64_t lexeme_start(const lexbuf& lb) {
  return lb.lex_abs_pos + static_cast<int64_t>(lb.lex_start_pos);
}

int64_t lexeme_end(const lexbuf& lb) {
  return lb.lex_abs_pos + static_cast<int64_t>(lb.lex_curr_pos);
}

void new_line(lexbuf& lb) {
  lb.lex_curr_p.line_number = next_line(lb.lex_curr_p.line_number);
  lb.lex_curr_p.line_start = lb.lex_curr_p.char_offset;
}

}  // namespace tavik::Lexing
