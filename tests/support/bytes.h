// Bytes as hexadecimal text, and the text of a failure, for tests of readers and writers.
#pragma once

#include <functional>
#include <string>
#include <string_view>

namespace tavik::test {

// "A0 41 40": two upper-case digits per byte, separated by blanks.
std::string hex(std::string_view bytes);
// The bytes of such a text (blanks ignored).
std::string unhex(std::string_view text);
// The data part of a serialised value with a 20-byte header, as hex.
std::string data_hex(std::string_view value);
// The text of the Failure that f raises, or "<no failure>".
std::string failure_of(const std::function<void()>& f);

}  // namespace tavik::test
