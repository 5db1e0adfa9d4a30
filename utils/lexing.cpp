#include "utils/lexing.h"

#include <utility>

#include "utils/channels.h"

namespace tavik::Lexing {

static position start_of_input() { return position{interned_string(), 1, 0, 0}; }

lexbuf from_string(std::string text) {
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
  // Drop what lies before the current lexeme; its bytes are never read again.
  if (lb.lex_start_pos > 0) {
    lb.lex_buffer.erase(0, lb.lex_start_pos);
    lb.lex_abs_pos += static_cast<int64_t>(lb.lex_start_pos);
    lb.lex_curr_pos -= lb.lex_start_pos;
    lb.lex_start_pos = 0;
  }
  size_t chunk = lb.lex_buffer.size() < 4096 ? 4096 : lb.lex_buffer.size();
  size_t old = lb.lex_buffer.size();
  lb.lex_buffer.resize(old + chunk);
  size_t n = lb.read(lb.lex_buffer.data() + old, chunk);
  lb.lex_buffer.resize(old + n);
  if (n == 0) lb.lex_eof_reached = true;
  return n > 0;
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
  lb.lex_curr_p.line_number += 1;
  lb.lex_curr_p.line_start = lb.lex_curr_p.char_offset;
}

}  // namespace tavik::Lexing
