// Literals of the language: the texts that "%S" and "%C" print.
#pragma once

#include <string>
#include <string_view>

namespace tavik {

// `s` escaped for a literal whose quote is `quote`: backslash and the quote get a backslash,
// \n \t \r \b their letters, other bytes outside 32..126 three decimal digits.
void append_escaped(std::string& out, std::string_view s, char quote);

// "\"...\"", the form of "%S".
std::string string_literal(std::string_view s);

// "'c'", the form of "%C".
std::string char_literal(char c);

}  // namespace tavik
