/*
 * Stateless helpers that turn bytes and failures into strings, so tests can compare them with
 * EXPECT_EQ.
 */
#include "tests/support/bytes.h"

#include "tavik/utils/exn.h"

namespace tavik::test {

std::string hex(std::string_view bytes) {
  static const char digits[] = "0123456789ABCDEF";
  std::string out;
  // Unsigned, so that byte A0 indexes digits[10]; a signed char would give a negative index.
  for (unsigned char c : bytes) {
    if (!out.empty()) out += ' ';
    out += digits[c >> 4];
    out += digits[c & 15];
  }
  return out;
}

std::string unhex(std::string_view text) {
  std::string out;
  for (size_t i = 0; i < text.size();) {
    if (text[i] == ' ') {
      ++i;
      continue;
    }
    // Blanks may separate pairs but not split them; text that is not hex makes stoi throw.
    out += static_cast<char>(std::stoi(std::string(text.substr(i, 2)), nullptr, 16));
    i += 2;
  }
  return out;
}

std::string data_hex(std::string_view value) { return hex(value.substr(20)); }

// Exceptions other than Failure pass through to the caller.
std::string failure_of(const std::function<void()>& f) {
  try {
    f();
  } catch (const Failure& e) {
    return e.text();
  }
  return "<no failure>";
}

}  // namespace tavik::test
