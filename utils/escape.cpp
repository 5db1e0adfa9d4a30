/*
 * Turns raw bytes into printable literal text: one loop escapes them, and the string and character
 * forms add their own quotes around its output.
 */
#include "tavik/utils/escape.h"

namespace tavik {

void append_escaped(std::string& out, std::string_view s, char quote) {
  // Unsigned, so bytes from 128 up cannot turn negative and spoil the digit arithmetic below.
  for (unsigned char c : s) {
    switch (c) {
      case '\\': out += "\\\\"; break;
      case '\n': out += "\\n"; break;
      case '\t': out += "\\t"; break;
      case '\r': out += "\\r"; break;
      case '\b': out += "\\b"; break;
      default:
        if (c == static_cast<unsigned char>(quote)) {
          out += '\\';
          out += static_cast<char>(c);
        } else if (c < 32 || c > 126) {
          out += '\\';
          // Always three digits, zero-padded: byte 7 gives \007 and byte 200 gives \200.
          out += static_cast<char>('0' + c / 100);
          out += static_cast<char>('0' + c / 10 % 10);
          out += static_cast<char>('0' + c % 10);
        } else {
          out += static_cast<char>(c);
        }
    }
  }
}

std::string string_literal(std::string_view s) {
  std::string out;
  out.reserve(s.size() + 2);
  out += '"';
  append_escaped(out, s, '"');
  out += '"';
  return out;
}

std::string char_literal(char c) {
  std::string out = "'";
  append_escaped(out, std::string_view(&c, 1), '\'');
  out += '\'';
  return out;
}

}  // namespace tavik
