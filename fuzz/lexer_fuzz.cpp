// Feeds arbitrary bytes to the lexer's token loop, from a buffer holding them whole and from one
// refilled a few bytes at a time (the first byte picks how many): both must give the same
// tokens, spans and error, and spans must never run backwards or past the input.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "tavik/driver/startup.h"
#include "tavik/parsing/docstrings.h"
#include "tavik/parsing/lexer.h"
#include "tavik/utils/arena.h"
#include "tavik/utils/warnings.h"

namespace {

using namespace tavik;

// The token kinds with their spans, then the error's location, as text.
std::string lex(Lexing::lexbuf& lb, int64_t size) {
  Arena arena;
  Lexer::use_arena(arena);
  Docstrings::init();
  Lexer::init();
  std::string out;
  auto span = [&](const Location::t& l) {
    const Lexing::position s = l.start_pos(), e = l.end_pos();
    out += std::to_string(s.line_number) + ":" + std::to_string(s.char_offset) + "-" +
           std::to_string(e.line_number) + ":" + std::to_string(e.char_offset) + " ";
  };
  try {
    Lexer::skip_hash_bang(lb);
    for (;;) {
      Parser::token t = Lexer::token(lb);
      if (lb.lex_start_p.char_offset > lb.lex_curr_p.char_offset ||
          lb.lex_curr_p.char_offset > size)
        abort();
      out += std::to_string(static_cast<int>(t.kind)) + "@";
      span(Location::t{lb.lex_start_p, lb.lex_curr_p, false});
      if (t.kind == Parser::terminal::END_OF_INPUT) break;
    }
  } catch (const Lexer::Error& e) {
    out += "error@";
    span(e.loc());
  }
  for (const Parser::comment& c : Lexer::comments()) {
    out += c.text.str();
    span(c.loc);
  }
  Lexer::use_default_arena();
  return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static bool started = [] {
    initialise();
    Warnings::warnings_disabled = true;
    return true;
  }();
  (void)started;
  if (size == 0) return 0;
  const size_t chunk = data[0] % 7 + 1;
  const std::string text(reinterpret_cast<const char*>(data) + 1, size - 1);
  const int64_t n = static_cast<int64_t>(text.size());

  Lexing::lexbuf whole = Lexing::from_string(text);
  const std::string a = lex(whole, n);
  size_t at = 0;
  Lexing::lexbuf pieces = Lexing::from_function([&](char* buf, size_t max) {
    size_t k = std::min({max, chunk, text.size() - at});
    text.copy(buf, k, at);
    at += k;
    return k;
  });
  const std::string b = lex(pieces, n);
  if (a != b) abort();
  return 0;
}
