#include "tavik/parsing/lexer.h"

#include <array>
#include <cstdint>
#include <cstring>

#include "tavik/parsing/docstrings.h"
#include "tavik/parsing/location.h"
#include "tavik/utils/arena.h"
#include "tavik/utils/escape.h"
#include "tavik/utils/format.h"
#include "tavik/utils/printf.h"
#include "tavik/utils/warnings.h"

namespace tavik::Lexer {

bool print_warnings = true;
bool handle_docstrings = true;
bool escaped_newlines = false;
std::optional<preprocessor_t> preprocessor;
std::vector<Parser::comment> comment_list;

namespace {

using Parser::terminal;
using Parser::token;

// ---- Per-parse state ----

Arena default_arena;
Arena* current_arena = &default_arena;

// The contents of the string or comment being read.
std::string string_buffer;
constexpr size_t initial_string_buffer_size = 256;
// Past this the buffer gives its memory back when reset, so one huge literal does not keep it.
constexpr size_t kept_string_buffer_size = size_t{1} << 20;
// Past this many comments, the comment list gives its memory back between units.
constexpr size_t kept_comment_count = size_t{1} << 14;

// The opening delimiter of the string being read; unterminated strings are reported there.
Location::t string_start_loc = Location::none;
bool is_in_string = false;
// The openings of the comments being read, innermost last.
std::vector<Location::t> comment_start_loc;

using Location::curr;

void warn(const Location::t& loc, const Warnings::t& w) { Location::prerr_warning(loc, w); }

void warn_latin1(const Lexing::lexbuf& lb) {
  Location::deprecated(curr(lb), "ISO-Latin1 characters in identifiers");
}

// ---- Character classes ----

enum : uint32_t {
  c_blank = 1 << 0,         // space, tab, form feed
  c_lower = 1 << 1,         // a-z _
  c_upper = 1 << 2,         // A-Z
  c_ident = 1 << 3,         // A-Z a-z _ ' 0-9
  c_latin1_lower = 1 << 4,  // lowercase, 223-246, 248-255
  c_latin1_upper = 1 << 5,  // uppercase, 192-214, 216-222
  c_latin1_ident = 1 << 6,  // identifier characters, 192-214, 216-246, 248-255
  c_symbol = 1 << 7,        // ! $ % & * + - . / : < = > ? @ ^ | ~
  c_hash_symbol = 1 << 8,   // a symbol character or #
  c_dot_symbol = 1 << 9,    // ! $ % & * + - / : = > ? @ ^ |
  c_kwop = 1 << 10,         // $ & * + - / < = > @ ^ |
  c_digit = 1 << 11,
  c_hex = 1 << 12,
  c_modifier = 1 << 13,  // G-Z g-z
  c_underscore = 1 << 14,
  c_octal = 1 << 15,
  c_layout = 1 << 16,  // a blank or a line feed
};

// The byte that stands for the end of the input: no class.
constexpr int end_of_input = 256;

constexpr std::array<uint32_t, 257> make_classes() {
  std::array<uint32_t, 257> t{};
  auto add = [&](const char* chars, uint32_t cls) {
    for (const char* p = chars; *p; ++p) t[static_cast<unsigned char>(*p)] |= cls;
  };
  auto range = [&](int lo, int hi, uint32_t cls) {
    for (int c = lo; c <= hi; ++c) t[static_cast<size_t>(c)] |= cls;
  };
  add(" \t\f", c_blank | c_layout);
  add("\n", c_layout);
  range('a', 'z', c_lower | c_ident | c_latin1_lower | c_latin1_ident);
  add("_", c_lower | c_ident | c_latin1_lower | c_latin1_ident);
  range('A', 'Z', c_upper | c_ident | c_latin1_upper | c_latin1_ident);
  range('0', '9', c_ident | c_latin1_ident | c_digit | c_hex);
  range('0', '7', c_octal);
  add("_", c_underscore);
  add("'", c_ident | c_latin1_ident);
  range('a', 'f', c_hex);
  range('A', 'F', c_hex);
  range('g', 'z', c_modifier);
  range('G', 'Z', c_modifier);
  range(223, 246, c_latin1_lower | c_latin1_ident);
  range(248, 255, c_latin1_lower | c_latin1_ident);
  range(192, 214, c_latin1_upper | c_latin1_ident);
  range(216, 222, c_latin1_upper | c_latin1_ident);
  add("!$%&*+-./:<=>?@^|~", c_symbol | c_hash_symbol);
  add("#", c_hash_symbol);
  add("!$%&*+-/:=>?@^|", c_dot_symbol);
  add("$&*+-/<=>@^|", c_kwop);
  return t;
}
constexpr std::array<uint32_t, 257> classes = make_classes();

constexpr bool is(int c, uint32_t cls) { return (classes[static_cast<size_t>(c)] & cls) != 0; }

// ---- Reading the buffer ----

// The bytes of the buffer as a matcher reads them. The byte after the last is a NUL sentinel,
// so a byte is read before the end is checked. A matcher that reads past what the buffer holds
// refills it there and goes on: a refill moves no index, so nothing is matched twice.
struct input {
  Lexing::lexbuf& lb;
  mutable const unsigned char* s;
  mutable size_t size;

  int at(size_t i) const {
    unsigned char c = s[i];
    if (c == 0 && i >= size) [[unlikely]]
      return past_end(i);
    return c;
  }
  // The byte at i, at or past the end of what the buffer held: refills until it holds it.
  [[gnu::noinline, gnu::cold]] int past_end(size_t i) const {
    while (i >= size) {
      if (!Lexing::refill(lb)) return end_of_input;
      s = reinterpret_cast<const unsigned char*>(lb.lex_buffer.data());
      size = lb.lex_buffer.size();
    }
    return s[i];
  }
};

// Runs `match` (input, start index) -> result from the current position, refilling the buffer
// as the lexeme needs. The bytes before the lexeme that a refill kept go first: the caller set
// lex_start_pos and holds no other index.
template <class Match>
[[gnu::always_inline]] inline auto scan(Lexing::lexbuf& lb, Match match) {
  if (lb.lex_drop_pos != 0) [[unlikely]]
    Lexing::compact(lb);
  const input in{lb, reinterpret_cast<const unsigned char*>(lb.lex_buffer.data()),
                 lb.lex_buffer.size()};
  return match(in, lb.lex_curr_pos);
}

// Starts a lexeme at the current position.
inline void start_lexeme(Lexing::lexbuf& lb) { lb.lex_start_pos = lb.lex_curr_pos; }

// The lexeme now ends at `end`: the start position moves to the old current one.
inline void accept(Lexing::lexbuf& lb, size_t end) {
  lb.lex_start_p = lb.lex_curr_p;
  lb.lex_curr_pos = end;
  lb.lex_curr_p.char_offset = static_cast<int32_t>(lb.lex_abs_pos + static_cast<int64_t>(end));
}

// The current lexeme, in the buffer.
inline std::string_view lexeme_of(const Lexing::lexbuf& lb) {
  return std::string_view(lb.lex_buffer.data() + lb.lex_start_pos,
                          lb.lex_curr_pos - lb.lex_start_pos);
}

// A run of bytes that each start no pattern but "any other byte": as many one-byte lexemes,
// taken at once. Ends before the buffer's end, so it never needs a refill.
template <class Plain>
[[gnu::always_inline]] inline size_t plain_run(const Lexing::lexbuf& lb, Plain plain) {
  const unsigned char* s = reinterpret_cast<const unsigned char*>(lb.lex_buffer.data());
  const size_t size = lb.lex_buffer.size();
  size_t i = lb.lex_curr_pos;
  while (i < size && plain(s[i])) ++i;
  return i;
}

// The end of a newline (carriage returns, then a line feed) starting at i, or 0.
size_t newline_end(const input& in, size_t i) {
  while (in.at(i) == '\r') ++i;
  return in.at(i) == '\n' ? i + 1 : 0;
}

// ---- The string buffer ----

void reset_string_buffer() {
  if (string_buffer.capacity() > kept_string_buffer_size) {
    string_buffer = std::string();
    string_buffer.reserve(initial_string_buffer_size);
  }
  string_buffer.clear();
}

arena_string get_stored_string() { return current_arena->make_string(string_buffer); }

void store_string_char(char c) { string_buffer += c; }
void store_string(std::string_view s) { string_buffer += s; }
void store_lexeme(const Lexing::lexbuf& lb) { string_buffer += lexeme_of(lb); }

void store_string_utf_8_uchar(uint32_t u) {
  auto byte = [](uint32_t b) { string_buffer += static_cast<char>(b); };
  if (u < 0x80) {
    byte(u);
  } else if (u < 0x800) {
    byte(0xC0 | (u >> 6));
    byte(0x80 | (u & 0x3F));
  } else if (u < 0x10000) {
    byte(0xE0 | (u >> 12));
    byte(0x80 | ((u >> 6) & 0x3F));
    byte(0x80 | (u & 0x3F));
  } else {
    byte(0xF0 | (u >> 18));
    byte(0x80 | ((u >> 12) & 0x3F));
    byte(0x80 | ((u >> 6) & 0x3F));
    byte(0x80 | (u & 0x3F));
  }
}

// Inside a comment an escape stays as written.
void store_escaped_char(const Lexing::lexbuf& lb, char c) {
  if (in_comment())
    store_lexeme(lb);
  else
    store_string_char(c);
}

// The next lexeme of a body rule (a string's, a comment's): a run of plain bytes, which is
// stored at once (nothing then), or the lexeme `match` finds.
template <class Run, class Match>
auto body_lexeme(Lexing::lexbuf& lb, Run run, Match match)
    -> std::optional<decltype(scan(lb, match))> {
  start_lexeme(lb);
  if (size_t end = run(lb); end > lb.lex_curr_pos) {
    accept(lb, end);
    store_lexeme(lb);
    return std::nullopt;
  }
  auto m = scan(lb, match);
  accept(lb, m.end);
  return m;
}

// ---- Escapes ----

char char_for_backslash(char c) {
  switch (c) {
    case 'n': return '\n';
    case 'r': return '\r';
    case 'b': return '\b';
    case 't': return '\t';
    default: return c;
  }
}

int digit_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  TAVIK_ASSERT(false);
}

// The digits of the lexeme from index first to last, inclusive, in base `base`.
int num_value(const Lexing::lexbuf& lb, int base, size_t first, size_t last) {
  std::string_view s = lexeme_of(lb);
  int value = 0;
  for (size_t i = first; i <= last; ++i) {
    int d = digit_value(s[i]);
    TAVIK_ASSERT(d < base);
    value = value * base + d;
  }
  return value;
}

[[noreturn]] void illegal_escape(const Lexing::lexbuf& lb, std::string reason) {
  error_curr(lb, Bad_escape{std::string(lexeme_of(lb)), std::move(reason)});
}

char char_for_decimal_code(const Lexing::lexbuf& lb, size_t i) {
  int c = num_value(lb, 10, i, i + 2);
  if (c <= 255) return static_cast<char>(c);
  if (in_comment()) return 'x';  // the caller stores the lexeme anyway
  illegal_escape(lb, Printf::sprintf("%d is outside the range of legal characters (0-255).", c));
}

char char_for_octal_code(const Lexing::lexbuf& lb, size_t i) {
  int c = num_value(lb, 8, i, i + 2);
  if (c <= 255) return static_cast<char>(c);
  if (in_comment()) return 'x';
  illegal_escape(
      lb, Printf::sprintf("o%o (=%d) is outside the range of legal characters (0-255).", c, c));
}

char char_for_hexadecimal_code(const Lexing::lexbuf& lb, size_t i) {
  return static_cast<char>(num_value(lb, 16, i, i + 1));
}

bool is_scalar_value(int u) { return (u >= 0 && u <= 0xD7FF) || (u >= 0xE000 && u <= 0x10FFFF); }

// The code point of "\u{...}", the lexeme.
uint32_t uchar_for_uchar_escape(const Lexing::lexbuf& lb) {
  const size_t len = lexeme_of(lb).size();
  if (len - 4 > 6) illegal_escape(lb, "too many digits, expected 1 to 6 hexadecimal digits");
  int u = num_value(lb, 16, 3, len - 2);
  if (!is_scalar_value(u))
    illegal_escape(lb, Printf::sprintf("%X is not a Unicode scalar value", u));
  return static_cast<uint32_t>(u);
}

// ---- Keywords ----

struct keyword {
  std::string_view text;
  terminal kind;  // for the operator keywords, the token carries the text
};

constexpr keyword keywords[] = {
    {"and", terminal::KW_AND},
    {"as", terminal::KW_AS},
    {"assert", terminal::KW_ASSERT},
    {"begin", terminal::KW_BEGIN},
    {"class", terminal::KW_CLASS},
    {"constraint", terminal::KW_CONSTRAINT},
    {"do", terminal::KW_DO},
    {"done", terminal::KW_DONE},
    {"downto", terminal::KW_DOWNTO},
    {"else", terminal::KW_ELSE},
    {"end", terminal::KW_END},
    {"exception", terminal::KW_EXCEPTION},
    {"external", terminal::KW_EXTERNAL},
    {"false", terminal::KW_FALSE},
    {"for", terminal::KW_FOR},
    {"fun", terminal::KW_FUN},
    {"function", terminal::KW_FUNCTION},
    {"functor", terminal::KW_FUNCTOR},
    {"if", terminal::KW_IF},
    {"in", terminal::KW_IN},
    {"include", terminal::KW_INCLUDE},
    {"inherit", terminal::KW_INHERIT},
    {"initializer", terminal::KW_INITIALIZER},
    {"lazy", terminal::KW_LAZY},
    {"let", terminal::KW_LET},
    {"match", terminal::KW_MATCH},
    {"method", terminal::KW_METHOD},
    {"module", terminal::KW_MODULE},
    {"mutable", terminal::KW_MUTABLE},
    {"new", terminal::KW_NEW},
    {"nonrec", terminal::KW_NONREC},
    {"object", terminal::KW_OBJECT},
    {"of", terminal::KW_OF},
    {"open", terminal::KW_OPEN},
    {"or", terminal::KW_OR},
    {"private", terminal::KW_PRIVATE},
    {"rec", terminal::KW_REC},
    {"sig", terminal::KW_SIG},
    {"struct", terminal::KW_STRUCT},
    {"then", terminal::KW_THEN},
    {"to", terminal::KW_TO},
    {"true", terminal::KW_TRUE},
    {"try", terminal::KW_TRY},
    {"type", terminal::KW_TYPE},
    {"val", terminal::KW_VAL},
    {"virtual", terminal::KW_VIRTUAL},
    {"when", terminal::KW_WHEN},
    {"while", terminal::KW_WHILE},
    {"with", terminal::KW_WITH},
    {"lor", terminal::INFIX_MULTIPLICATIVE},
    {"lxor", terminal::INFIX_MULTIPLICATIVE},
    {"mod", terminal::INFIX_MULTIPLICATIVE},
    {"land", terminal::INFIX_MULTIPLICATIVE},
    {"lsl", terminal::INFIX_POWER},
    {"lsr", terminal::INFIX_POWER},
    {"asr", terminal::INFIX_POWER},
};
constexpr size_t keyword_count = sizeof(keywords) / sizeof(keywords[0]);
static_assert(keyword_count == 56);

// Open addressing over a power of two well above the keyword count, so that a miss (most
// identifiers) usually stops at the first empty slot.
constexpr size_t keyword_slots = 256;
constexpr size_t max_keyword_length = 11;  // "initializer"

// From the length and three characters, not a loop over all: identifiers are most tokens. At
// least two characters.
constexpr size_t keyword_hash(std::string_view s) {
  const auto byte = [&](size_t i) {
    return static_cast<uint32_t>(static_cast<unsigned char>(s[i]));
  };
  const uint32_t h =
      byte(0) * 37 + byte(1) * 11 + byte(s.size() - 1) * 3 + static_cast<uint32_t>(s.size()) * 101;
  return (h ^ (h >> 6)) & (keyword_slots - 1);
}

// Slot -> keyword index + 1; 0 is empty.
constexpr std::array<uint8_t, keyword_slots> make_keyword_slots() {
  std::array<uint8_t, keyword_slots> slots{};
  for (size_t k = 0; k < keyword_count; ++k) {
    size_t h = keyword_hash(keywords[k].text);
    while (slots[h] != 0) h = (h + 1) & (keyword_slots - 1);
    slots[h] = static_cast<uint8_t>(k + 1);
  }
  return slots;
}
constexpr std::array<uint8_t, keyword_slots> keyword_slot_table = make_keyword_slots();

[[gnu::always_inline]] inline const keyword* lookup_keyword(std::string_view s) {
  if (s.size() < 2 || s.size() > max_keyword_length) return nullptr;
  for (size_t h = keyword_hash(s);; h = (h + 1) & (keyword_slots - 1)) {
    uint8_t k = keyword_slot_table[h];
    if (k == 0) return nullptr;
    const std::string_view text = keywords[k - 1].text;
    if (text.size() != s.size() || text[0] != s[0]) continue;
    size_t i = 1;
    while (i < s.size() && text[i] == s[i]) ++i;
    if (i == s.size()) return &keywords[k - 1];
  }
}

token keyword_token(const keyword& k) {
  // The operator keywords' payload is their own text, a literal that lives for the whole run.
  arena_string text(k.text.data(), k.text.size());
  switch (k.kind) {
    case terminal::INFIX_MULTIPLICATIVE: return token::INFIX_MULTIPLICATIVE(text);
    case terminal::INFIX_POWER: return token::INFIX_POWER(text);
    default: return token{k.kind, {}};
  }
}

void check_label_name(const Lexing::lexbuf& lb, std::string_view name) {
  if (lookup_keyword(name) != nullptr) error_curr(lb, Keyword_label{std::string(name)});
}

// ---- Wrappers of body rules ----

struct body {
  arena_string text;
  Location::t loc;
};

// Reads a string body with `rule`, which returns the position of the closing delimiter. The
// token then spans the whole literal; the contents' location excludes the delimiters.
template <class Rule>
body wrap_string_lexer(Rule rule, Lexing::lexbuf& lb) {
  const Lexing::position contents_start = lb.lex_curr_p;
  reset_string_buffer();
  is_in_string = true;
  const Lexing::position literal_start = lb.lex_start_p;
  string_start_loc = curr(lb);
  const Lexing::position contents_end = rule(lb);
  is_in_string = false;
  lb.lex_start_p = literal_start;
  return {get_stored_string(), Location::t{contents_start, contents_end, false}};
}

// Reads a comment body with `rule`, which returns the location of the final "*)".
template <class Rule>
body wrap_comment_lexer(Rule rule, Lexing::lexbuf& lb) {
  const Location::t opening = curr(lb);
  comment_start_loc.assign(1, opening);
  reset_string_buffer();
  const Location::t closing = rule(lb);
  arena_string text = get_stored_string();
  reset_string_buffer();
  return {text, Location::t::spanning(opening, closing).with_ghost(opening.ghost())};
}

// The location of the extension name in "{%name|" (shift 2) or "{%%name|" (shift 3).
Location::t compute_quoted_string_idloc(const Location::t& orig, int64_t shift,
                                        std::string_view name) {
  // Within the source, so within the range of offsets.
  Lexing::position start = orig.start_pos();
  start.char_offset = static_cast<int32_t>(start.char_offset + shift);
  Lexing::position end = start;
  end.char_offset = static_cast<int32_t>(end.char_offset + static_cast<int64_t>(name.size()));
  return {start, end, false};
}

// ---- Escapes as written ----

enum class escape_form : uint8_t { none, simple, decimal, octal, hexadecimal };

struct escape_match {
  escape_form form;
  size_t end;
};

// The escape whose backslash is at i, among those strings and character literals share:
// "\n"-like, "\ddd", "\oOOO" and "\xhh".
escape_match match_escape(const input& in, size_t i) {
  using enum escape_form;
  switch (in.at(i + 1)) {
    case '\\':
    case '\'':
    case '"':
    case 'n':
    case 't':
    case 'b':
    case 'r':
    case ' ': return {simple, i + 2};
    case 'o':
      if (is(in.at(i + 2), c_octal) && is(in.at(i + 3), c_octal) && is(in.at(i + 4), c_octal))
        return {octal, i + 5};
      break;
    case 'x':
      if (is(in.at(i + 2), c_hex) && is(in.at(i + 3), c_hex)) return {hexadecimal, i + 4};
      break;
    default:
      if (is(in.at(i + 1), c_digit) && is(in.at(i + 2), c_digit) && is(in.at(i + 3), c_digit))
        return {decimal, i + 4};
      break;
  }
  return {none, i + 1};
}

// The end of a character literal "'\...'" whose backslash is at i, or none.
escape_match match_char_escape(const input& in, size_t i) {
  const escape_match e = match_escape(in, i);
  if (e.form != escape_form::none && in.at(e.end) == '\'') return {e.form, e.end + 1};
  return {escape_form::none, i + 1};
}

// ---- Rule `string` ----

enum class string_pattern : uint8_t {
  close,
  backslash_newline,
  escape,
  decimal,
  octal,
  hexadecimal,
  unicode,
  bad_escape,
  newline,
  eof,
  other,
};

struct string_match {
  string_pattern p;
  size_t end;
  size_t blanks = 0;  // backslash_newline: the spaces and tabs after the newline
};

string_match match_string(const input& in, size_t i) {
  using enum string_pattern;
  int c = in.at(i);
  switch (c) {
    case end_of_input: return {eof, i};
    case '"': return {close, i + 1};
    case '\\': {
      if (size_t j = newline_end(in, i + 1)) {
        size_t k = j;
        while (in.at(k) == ' ' || in.at(k) == '\t') ++k;
        return {backslash_newline, k, k - j};
      }
      const escape_match e = match_escape(in, i);
      switch (e.form) {
        case escape_form::simple: return {escape, e.end};
        case escape_form::decimal: return {decimal, e.end};
        case escape_form::octal: return {octal, e.end};
        case escape_form::hexadecimal: return {hexadecimal, e.end};
        case escape_form::none: break;
      }
      const int d = in.at(i + 1);
      if (d == 'u' && in.at(i + 2) == '{' && is(in.at(i + 3), c_hex)) {
        size_t j = i + 4;
        while (is(in.at(j), c_hex)) ++j;
        if (in.at(j) == '}') return {unicode, j + 1};
      }
      if (d == end_of_input) return {other, i + 1};
      return {bad_escape, i + 2};
    }
    case '\r':
    case '\n':
      if (size_t j = newline_end(in, i)) return {newline, j};
      return {other, i + 1};
    default: return {other, i + 1};
  }
}

bool string_plain(unsigned char c) {
  return c != '"' && c != '\\' && c != '\n' && c != '\r' && c != 0;
}

// After the opening quote; returns the position of the closing one. Inside a comment escapes
// are kept as written and draw no warning.
Lexing::position rule_string(Lexing::lexbuf& lb) {
  for (;;) {
    const std::optional<string_match> m = body_lexeme(
        lb, [](const Lexing::lexbuf& b) { return plain_run(b, string_plain); }, match_string);
    if (!m) continue;
    switch (m->p) {
      case string_pattern::close: return lb.lex_start_p;
      case string_pattern::backslash_newline:
        update_loc(lb, std::nullopt, 1, false, static_cast<int64_t>(m->blanks));
        if (in_comment()) store_lexeme(lb);
        break;
      case string_pattern::escape:
        store_escaped_char(lb, char_for_backslash(lexeme_of(lb)[1]));
        break;
      case string_pattern::decimal: store_escaped_char(lb, char_for_decimal_code(lb, 1)); break;
      case string_pattern::octal: store_escaped_char(lb, char_for_octal_code(lb, 2)); break;
      case string_pattern::hexadecimal:
        store_escaped_char(lb, char_for_hexadecimal_code(lb, 2));
        break;
      case string_pattern::unicode: {
        // Checked even inside a comment, where it is then kept as written.
        const uint32_t u = uchar_for_uchar_escape(lb);
        if (in_comment())
          store_lexeme(lb);
        else
          store_string_utf_8_uchar(u);
        break;
      }
      case string_pattern::bad_escape:
        if (!in_comment()) warn(curr(lb), Warnings::Illegal_backslash{});
        store_lexeme(lb);
        break;
      case string_pattern::newline:
        if (!in_comment()) warn(curr(lb), Warnings::Eol_in_string{});
        update_loc(lb, std::nullopt, 1, false, 0);
        store_lexeme(lb);
        break;
      case string_pattern::eof:
        is_in_string = false;
        error_loc(string_start_loc, Unclosed_string{});
      case string_pattern::other: store_lexeme(lb); break;
    }
  }
}

// ---- Rule `quoted_string` ----

enum class quoted_pattern : uint8_t { newline, eof, bar_tag_brace, other };

struct quoted_match {
  quoted_pattern p;
  size_t end;
};

quoted_match match_quoted_string(const input& in, size_t i) {
  using enum quoted_pattern;
  int c = in.at(i);
  switch (c) {
    case end_of_input: return {eof, i};
    case '\r':
    case '\n':
      if (size_t j = newline_end(in, i)) return {newline, j};
      return {other, i + 1};
    case '|': {
      size_t j = i + 1;
      while (is(in.at(j), c_lower)) ++j;
      if (in.at(j) == '}') return {bar_tag_brace, j + 1};
      return {other, i + 1};
    }
    default: return {other, i + 1};
  }
}

bool quoted_plain(unsigned char c) { return c != '|' && c != '\n' && c != '\r' && c != 0; }

// After the opening "{tag|"; returns the position of the closing "|tag}".
Lexing::position rule_quoted_string(Lexing::lexbuf& lb, std::string_view tag) {
  for (;;) {
    const std::optional<quoted_match> m = body_lexeme(
        lb, [](const Lexing::lexbuf& b) { return plain_run(b, quoted_plain); },
        match_quoted_string);
    if (!m) continue;
    switch (m->p) {
      case quoted_pattern::newline:
        update_loc(lb, std::nullopt, 1, false, 0);
        store_lexeme(lb);
        break;
      case quoted_pattern::eof:
        is_in_string = false;
        error_loc(string_start_loc, Unclosed_string{});
      case quoted_pattern::bar_tag_brace: {
        std::string_view s = lexeme_of(lb);
        if (s.substr(1, s.size() - 2) == tag) return lb.lex_start_p;
        store_lexeme(lb);
        break;
      }
      case quoted_pattern::other: store_lexeme(lb); break;
    }
  }
}

// ---- Rule `comment` ----

enum class comment_pattern : uint8_t {
  open,
  close,
  string,
  quoted_string,
  char_literal,
  char_newline,
  eof,
  newline,
  word,
  other,
};

struct comment_match {
  comment_pattern p;
  size_t end;
  size_t tag_start = 0, tag_end = 0;  // quoted_string: the tag, as indices into the buffer
};

// An extension name from i: words of a letter and identifier characters, joined by dots. The
// end, or 0 when none starts there.
size_t extension_name_end(const input& in, size_t i) {
  if (!is(in.at(i), c_lower | c_upper)) return 0;
  size_t j = i + 1;
  for (;;) {
    while (is(in.at(j), c_ident)) ++j;
    if (in.at(j) != '.' || !is(in.at(j + 1), c_lower | c_upper)) return j;
    j += 2;
  }
}

// The length of a character literal starting at i (an apostrophe) as the comment rule knows
// them: "'x'", "'\n'" escapes, "'\ddd'", "'\oOOO'", "'\xhh'"; 0 when none.
size_t char_literal_end(const input& in, size_t i) {
  int d = in.at(i + 1);
  if (d == '\\') {
    const escape_match e = match_char_escape(in, i + 1);
    return e.form == escape_form::none ? 0 : e.end;
  }
  if (d == end_of_input || d == '\'' || d == '\n' || d == '\r') return 0;
  return in.at(i + 2) == '\'' ? i + 3 : 0;
}

comment_match match_comment(const input& in, size_t i) {
  using enum comment_pattern;
  int c = in.at(i);
  switch (c) {
    case end_of_input: return {eof, i};
    case '(':
      if (in.at(i + 1) == '*') return {open, i + 2};
      return {other, i + 1};
    case '*':
      if (in.at(i + 1) == ')') return {close, i + 2};
      return {other, i + 1};
    case '"': return {string, i + 1};
    case '{': {
      // "{" optionally ("%", maybe "%", an extension name, blanks), a tag, "|".
      size_t j = i + 1;
      if (in.at(j) == '%') {
        ++j;
        if (in.at(j) == '%') ++j;
        j = extension_name_end(in, j);
        if (j == 0) return {other, i + 1};
        while (is(in.at(j), c_blank)) ++j;
      }
      size_t tag = j;
      while (is(in.at(j), c_lower)) ++j;
      if (in.at(j) == '|') return {quoted_string, j + 1, tag, j};
      return {other, i + 1};
    }
    case '\'': {
      if (in.at(i + 1) == '\'') return {char_literal, i + 2};
      if (size_t j = newline_end(in, i + 1); j && in.at(j) == '\'') return {char_newline, j + 1};
      if (size_t j = char_literal_end(in, i)) return {char_literal, j};
      return {other, i + 1};
    }
    case '\r':
    case '\n':
      if (size_t j = newline_end(in, i)) return {newline, j};
      return {other, i + 1};
    default:
      if (is(c, c_lower | c_upper)) {
        size_t j = i + 1;
        while (is(in.at(j), c_ident)) ++j;
        return {word, j};
      }
      return {other, i + 1};
  }
}

// Bytes that start no pattern of the comment rule but "any other byte".
constexpr std::array<bool, 256> make_comment_plain() {
  std::array<bool, 256> t{};
  for (int c = 0; c < 256; ++c) t[static_cast<size_t>(c)] = !is(c, c_lower | c_upper);
  for (unsigned char c : {'(', '*', '"', '{', '\'', '\r', '\n', '\0'}) t[c] = false;
  return t;
}
constexpr std::array<bool, 256> comment_plain = make_comment_plain();

// The end of a run of plain bytes and whole words; a word that reaches the end of the buffer
// may go on after a refill, so the run stops before it.
size_t comment_run(const Lexing::lexbuf& lb) {
  const unsigned char* s = reinterpret_cast<const unsigned char*>(lb.lex_buffer.data());
  const size_t size = lb.lex_buffer.size();
  size_t i = lb.lex_curr_pos;
  for (;;) {
    if (i < size && comment_plain[s[i]]) {
      ++i;
    } else if (i < size && is(s[i], c_lower | c_upper)) {
      size_t j = i + 1;
      while (is(s[j], c_ident)) ++j;  // the NUL sentinel ends it
      if (j >= size && !lb.lex_eof_reached) return i;
      i = j;
    } else {
      return i;
    }
  }
}

// An unterminated string inside a comment: reported at the innermost comment's opening.
[[noreturn]] void string_in_comment_error(const Location::t& string_start) {
  TAVIK_ASSERT(!comment_start_loc.empty());
  const Location::t innermost = comment_start_loc.back();
  const Location::t outermost = comment_start_loc.front();
  comment_start_loc.clear();
  error_loc(innermost, String_in_unclosed_comment{outermost, string_start});
}

// Reads a string inside a comment with `rule`; its unterminated error becomes the comment's.
template <class Rule>
void string_in_comment(Lexing::lexbuf& lb, Rule rule) {
  is_in_string = true;
  try {
    rule(lb);
  } catch (const Error& e) {
    if (!std::holds_alternative<Unclosed_string>(e.err())) throw;
    string_in_comment_error(e.loc());
  }
  is_in_string = false;
}

// After the opening "(*" (whose location the nesting holds); returns the location of the
// final "*)". The text is stored as written, nested delimiters included.
Location::t rule_comment(Lexing::lexbuf& lb) {
  for (;;) {
    const std::optional<comment_match> m = body_lexeme(lb, comment_run, match_comment);
    if (!m) continue;
    switch (m->p) {
      case comment_pattern::open:
        comment_start_loc.push_back(curr(lb));
        store_lexeme(lb);
        break;
      case comment_pattern::close:
        TAVIK_ASSERT(!comment_start_loc.empty());
        comment_start_loc.pop_back();
        if (comment_start_loc.empty()) return curr(lb);
        store_lexeme(lb);
        break;
      case comment_pattern::string:
        string_start_loc = curr(lb);
        store_string_char('"');
        string_in_comment(lb, rule_string);
        store_string_char('"');
        break;
      case comment_pattern::quoted_string: {
        string_start_loc = curr(lb);
        store_lexeme(lb);
        const std::string tag = lb.lex_buffer.substr(m->tag_start, m->tag_end - m->tag_start);
        string_in_comment(lb, [&](Lexing::lexbuf& b) { return rule_quoted_string(b, tag); });
        store_string_char('|');
        store_string(tag);
        store_string_char('}');
        break;
      }
      case comment_pattern::char_newline:
        update_loc(lb, std::nullopt, 1, false, 1);
        store_lexeme(lb);
        break;
      case comment_pattern::eof: {
        TAVIK_ASSERT(!comment_start_loc.empty());
        const Location::t innermost = comment_start_loc.back();
        const Location::t outermost = comment_start_loc.front();
        comment_start_loc.clear();
        error_loc(innermost, Unclosed_comment{outermost});
      }
      case comment_pattern::newline:
        update_loc(lb, std::nullopt, 1, false, 0);
        store_lexeme(lb);
        break;
      case comment_pattern::char_literal:
      case comment_pattern::word:
      case comment_pattern::other: store_lexeme(lb); break;
    }
  }
}

// ---- Rule `directive` ----

struct directive_match {
  size_t end = 0;  // 0: no match
  size_t number_start, number_end, name_start, name_end;
};

// After a hash sign at the start of a line: blanks, a number, blanks, a quoted file name, then
// the rest of the line.
directive_match match_directive(const input& in, size_t i) {
  directive_match m;
  size_t j = i;
  while (in.at(j) == ' ' || in.at(j) == '\t') ++j;
  m.number_start = j;
  while (is(in.at(j), c_digit)) ++j;
  if (j == m.number_start) return m;
  m.number_end = j;
  while (in.at(j) == ' ' || in.at(j) == '\t') ++j;
  if (in.at(j) != '"') return m;
  m.name_start = ++j;
  for (int c = in.at(j); c != '"'; c = in.at(++j))
    if (c == '\n' || c == '\r' || c == end_of_input) return m;
  m.name_end = j++;
  for (int c = in.at(j); c != '\n' && c != '\r' && c != end_of_input; c = in.at(++j)) {
  }
  m.end = j;
  return m;
}

// The line number of a directive: decimal digits, within the range positions keep (32 bits,
// utils/lexing.h; the native integer would allow 63).
std::optional<int64_t> line_number_of(std::string_view digits) {
  constexpr int64_t max_int = Lexing::max_offset;
  int64_t n = 0;
  for (char c : digits) {
    int d = c - '0';
    if (n > (max_int - d) / 10) return std::nullopt;
    n = n * 10 + d;
  }
  return n;
}

// Tries the directive after the hash sign just read: true when it was one and the position now
// names its file and line. Otherwise nothing moves.
bool rule_directive(Lexing::lexbuf& lb) {
  // The hash sign stays the lexeme's start, so that a refill keeps it.
  directive_match m = scan(lb, match_directive);
  if (m.end == 0) return false;
  const std::string_view s(lb.lex_buffer);
  const std::string_view directive = s.substr(lb.lex_curr_pos, m.name_end + 1 - lb.lex_curr_pos);
  std::optional<int64_t> line =
      line_number_of(s.substr(m.number_start, m.number_end - m.number_start));
  interned_string name(s.substr(m.name_start, m.name_end - m.name_start));
  std::string text = "#" + std::string(directive);
  lb.lex_start_pos = lb.lex_curr_pos;
  accept(lb, m.end);
  if (!line) error_curr(lb, Bad_line_directive{std::move(text), "line number out of range"});
  update_loc(lb, name, *line - 1, true, 0);
  return true;
}

// ---- Rule `token` ----

enum class token_pattern : uint8_t {
  escaped_newline,
  newline,
  blanks,
  underscore,
  tilde,
  reserved_dot_tilde,
  tilde_label,
  tilde_label_latin1,
  question,
  optional_label,
  optional_label_latin1,
  lower,
  lower_latin1,
  upper,
  upper_latin1,
  int_literal,
  int_modified,
  float_literal,
  float_modified,
  bad_literal,
  string,
  quoted_string,
  quoted_expr_extension,
  quoted_item_extension,
  char_newline,
  char_plain,
  char_escape,
  char_decimal,
  char_octal,
  char_hexadecimal,
  char_bad_escape,
  empty_char,
  comment,
  doc_comment,
  stars_comment,
  comment_start_warning,
  stars_only_comment,
  star_rparen,
  hash,
  fixed,
  dot_operator,
  prefix_operator,
  infix_comparison,
  infix_concat,
  infix_additive,
  infix_power,
  infix_multiplicative,
  hash_operator,
  let_operator,
  and_operator,
  eof,
  illegal,
};

// Two words, returned in registers: every token goes through one.
struct token_match {
  token_match(token_pattern p_, size_t end_, terminal fixed_ = terminal::error)
      : p(p_), fixed(fixed_), end(end_) {}
  token_pattern p;
  terminal fixed;  // `fixed`: the punctuation's token
  size_t end;
};

// The name and the tag in the opening of a quoted extension, "{%name tag|" or "{%%name|"
// (`prefix` the length of "{%" or "{%%"), or the tag of a quoted string's "{tag|" (prefix 1, no
// name), as the matcher took them: the name ends at a blank or the bar.
struct quoted_opening {
  std::string_view name, tag;
};
quoted_opening quoted_opening_of(std::string_view lexeme, size_t prefix, bool named) {
  const std::string_view body = lexeme.substr(prefix, lexeme.size() - prefix - 1);
  if (!named) return {{}, body};
  size_t name_end = 0;
  while (name_end < body.size() && !is(static_cast<unsigned char>(body[name_end]), c_blank))
    ++name_end;
  size_t tag_start = name_end;
  while (tag_start < body.size() && is(static_cast<unsigned char>(body[tag_start]), c_blank))
    ++tag_start;
  return {body.substr(0, name_end), body.substr(tag_start)};
}

// The NUL sentinel is in no class, so the end of what the buffer holds is looked at only where a
// run stops.
[[gnu::always_inline]] inline size_t run_of(const input& in, size_t i, uint32_t cls) {
  for (;;) {
    while (is(in.s[i], cls)) ++i;
    if (in.s[i] != 0 || i < in.size || in.past_end(i) == end_of_input) return i;
  }
}

// A literal starting with a digit at i: the longest of an integer, an integer with a modifier,
// a float, a float with a modifier, and any of those followed by identifier characters (an
// error); the first of these wins a tie.
token_match match_number(const input& in, size_t i) {
  using enum token_pattern;
  const size_t dec = run_of(in, i + 1, c_digit | c_underscore);
  // The prefixed forms 0x, 0o, 0b with at least one digit of their base.
  size_t prefixed = 0;
  bool hex = false;
  if (in.at(i) == '0') {
    int x = in.at(i + 1);
    auto digits = [&](uint32_t digit) {
      return is(in.at(i + 2), digit) ? run_of(in, i + 3, digit | c_underscore) : 0;
    };
    if (x == 'x' || x == 'X') {
      prefixed = digits(c_hex);
      hex = prefixed != 0;
    } else if (x == 'o' || x == 'O') {
      prefixed = digits(c_octal);
    } else if ((x == 'b' || x == 'B') && (in.at(i + 2) == '0' || in.at(i + 2) == '1')) {
      size_t j = i + 3;
      for (int d = in.at(j); d == '0' || d == '1' || d == '_'; d = in.at(++j)) {
      }
      prefixed = j;
    }
  }
  const size_t int_end = prefixed > dec ? prefixed : dec;
  size_t int_modified_end = is(in.at(dec), c_modifier) ? dec + 1 : 0;
  if (prefixed != 0 && is(in.at(prefixed), c_modifier)) int_modified_end = prefixed + 1;

  // Floats: the digits, an optional fraction, an optional complete exponent.
  auto fraction_exponent = [&](size_t j, uint32_t fraction_digits, char e_lower, char e_upper) {
    if (in.at(j) == '.') j = run_of(in, j + 1, fraction_digits | c_underscore);
    int e = in.at(j);
    if (e == e_lower || e == e_upper) {
      size_t k = j + 1;
      if (in.at(k) == '+' || in.at(k) == '-') ++k;
      if (is(in.at(k), c_digit)) j = run_of(in, k + 1, c_digit | c_underscore);
    }
    return j;
  };
  size_t float_end = fraction_exponent(dec, c_digit, 'e', 'E');
  if (hex) {
    size_t hex_float_end = fraction_exponent(prefixed, c_hex, 'p', 'P');
    if (hex_float_end > float_end) float_end = hex_float_end;
  }
  const size_t float_modified_end = is(in.at(float_end), c_modifier) ? float_end + 1 : 0;
  const size_t literal_end = float_end > int_end ? float_end : int_end;
  const size_t bad_end = is(in.at(literal_end), c_ident) ? run_of(in, literal_end, c_ident) : 0;

  token_match m{int_literal, int_end};
  auto longer = [&](token_pattern p, size_t end) {
    if (end > m.end) m = {p, end};
  };
  longer(int_modified, int_modified_end);
  longer(float_literal, float_end);
  longer(float_modified, float_modified_end);
  longer(bad_literal, bad_end);
  return m;
}

// A fixed punctuation token against an operator class starting with the same byte: the
// operator wins only when strictly longer.
token_match fixed_or(token_pattern op, size_t op_end, terminal fixed, size_t fixed_end) {
  if (op_end > fixed_end) return {op, op_end};
  return {token_pattern::fixed, fixed_end, fixed};
}

// A label "~name:" or "?name:" (the sign at i), else the sign alone or a prefix operator.
token_match match_label(const input& in, size_t i, token_pattern sign, token_pattern label,
                        token_pattern label_latin1) {
  using enum token_pattern;
  int d = in.at(i + 1);
  if (is(d, c_latin1_lower)) {
    size_t j = run_of(in, i + 2, c_ident);
    if (in.at(j) == ':' && is(d, c_lower)) return {label, j + 1};
    j = run_of(in, j, c_latin1_ident);
    if (in.at(j) == ':') return {label_latin1, j + 1};
    return {sign, i + 1};
  }
  if (is(d, c_hash_symbol)) return {prefix_operator, run_of(in, i + 2, c_hash_symbol)};
  return {sign, i + 1};
}

// "{": a quoted string "{tag|", a quoted extension "{%name|", "{%name tag|", "{%%name|",
// "{%%name tag|", or "{<", or "{".
token_match match_brace(const input& in, size_t i) {
  using enum token_pattern;
  int d = in.at(i + 1);
  if (d == '%') {
    const bool item = in.at(i + 2) == '%';
    const size_t name_start = i + (item ? 3 : 2);
    if (size_t name_end = extension_name_end(in, name_start)) {
      const token_pattern p = item ? quoted_item_extension : quoted_expr_extension;
      if (in.at(name_end) == '|') return {p, name_end + 1};
      if (is(in.at(name_end), c_blank)) {
        size_t tag_start = run_of(in, name_end + 1, c_blank);
        size_t tag_end = run_of(in, tag_start, c_lower);
        if (in.at(tag_end) == '|') return {p, tag_end + 1};
      }
    }
    return {fixed, i + 1, terminal::LEFT_BRACE};
  }
  if (d == '<') return {fixed, i + 2, terminal::LEFT_BRACE_LESS};
  size_t tag_end = run_of(in, i + 1, c_lower);
  if (in.at(tag_end) == '|') return {quoted_string, tag_end + 1};
  return {fixed, i + 1, terminal::LEFT_BRACE};
}

token_match match_apostrophe(const input& in, size_t i) {
  using enum token_pattern;
  int d = in.at(i + 1);
  if (d == '\\') {
    const escape_match e = match_char_escape(in, i + 1);
    switch (e.form) {
      case escape_form::simple: return {char_escape, e.end};
      case escape_form::decimal: return {char_decimal, e.end};
      case escape_form::octal: return {char_octal, e.end};
      case escape_form::hexadecimal: return {char_hexadecimal, e.end};
      case escape_form::none: break;
    }
    if (in.at(i + 2) != end_of_input) return {char_bad_escape, i + 3};
    return {fixed, i + 1, terminal::QUOTE};
  }
  if (d == '\'') return {empty_char, i + 2};
  if (size_t j = newline_end(in, i + 1); j && in.at(j) == '\'') return {char_newline, j + 1};
  if (d != end_of_input && d != '\n' && d != '\r' && in.at(i + 2) == '\'')
    return {char_plain, i + 3};
  return {fixed, i + 1, terminal::QUOTE};
}

token_match match_paren(const input& in, size_t i) {
  using enum token_pattern;
  if (in.at(i + 1) != '*') return {fixed, i + 1, terminal::LEFT_PAREN};
  int e = in.at(i + 2);
  if (e == ')') return {comment_start_warning, i + 3};
  if (e != '*') return {comment, i + 2};
  size_t j = i + 3;
  while (in.at(j) == '*') ++j;
  if (in.at(j) == ')') return {stars_only_comment, j + 1};
  return {j == i + 3 ? doc_comment : stars_comment, j};
}

// A lowercase identifier from i (its first byte read): a keyword, an identifier, a Latin-1 one,
// or the operators "let*" and "and+" with their dot-symbol tails.
// An identifier starting with an upper-case letter (Latin-1 included) at i.
token_match match_upper(const input& in, size_t i, int c) {
  using enum token_pattern;
  const size_t j = run_of(in, i + 1, c_ident);
  if (is(c, c_upper) && !is(in.at(j), c_latin1_ident)) return {upper, j};
  return {upper_latin1, run_of(in, j, c_latin1_ident)};
}

[[gnu::always_inline]] inline token_match match_lower(const input& in, size_t i, int c) {
  using enum token_pattern;
  const size_t j = run_of(in, i + 1, c_ident);
  const int d = in.at(j);
  if (is(d, c_latin1_ident)) return {lower_latin1, run_of(in, j, c_latin1_ident)};
  if (j == i + 3 && is(d, c_kwop)) {
    const bool let = c == 'l' && in.at(i + 1) == 'e' && in.at(i + 2) == 't';
    const bool and_ = c == 'a' && in.at(i + 1) == 'n' && in.at(i + 2) == 'd';
    if (let || and_) return {let ? let_operator : and_operator, run_of(in, j + 1, c_dot_symbol)};
  }
  if (j == i + 1 && c == '_') return {underscore, j};
  return {lower, j};
}

token_match match_token(const input& in, size_t i) {
  using enum token_pattern;
  const int c = in.at(i);
  auto symbols = [&](size_t from) { return run_of(in, from, c_symbol); };
  auto next_is = [&](char x) { return in.at(i + 1) == x; };
  switch (c) {
    case end_of_input: return {eof, i};
    case '\\':
      if (size_t j = newline_end(in, i + 1)) return {escaped_newline, j};
      return {illegal, i + 1};
    case '\r':
      if (size_t j = newline_end(in, i)) return {newline, j};
      return {illegal, i + 1};
    case '\n': return {newline, i + 1};
    case ' ':
    case '\t':
    case '\f': return {blanks, run_of(in, i + 1, c_blank)};
    case '~': return match_label(in, i, tilde, tilde_label, tilde_label_latin1);
    case '?': return match_label(in, i, question, optional_label, optional_label_latin1);
    case '.': {
      int d = in.at(i + 1);
      if (d == '~') return {reserved_dot_tilde, i + 2};
      if (d == '.') return {fixed, i + 2, terminal::DOT_DOT};
      if (is(d, c_dot_symbol)) return {dot_operator, symbols(i + 2)};
      return {fixed, i + 1, terminal::DOT};
    }
    case '"': return {string, i + 1};
    case '{': return match_brace(in, i);
    case '\'': return match_apostrophe(in, i);
    case '(': return match_paren(in, i);
    case '*':
      if (next_is(')')) return {star_rparen, i + 2};
      if (next_is('*')) return {infix_power, symbols(i + 2)};
      return fixed_or(infix_multiplicative, symbols(i + 1), terminal::STAR, i + 1);
    case '#': {
      size_t j = run_of(in, i + 1, c_hash_symbol);
      if (j > i + 1) return {hash_operator, j};
      return {hash, i + 1};
    }
    case '&':
      return fixed_or(infix_comparison, symbols(i + 1),
                      next_is('&') ? terminal::AMPERSAND_AMPERSAND : terminal::AMPERSAND,
                      next_is('&') ? i + 2 : i + 1);
    case '`': return {fixed, i + 1, terminal::BACKQUOTE};
    case ')': return {fixed, i + 1, terminal::RIGHT_PAREN};
    case ',': return {fixed, i + 1, terminal::COMMA};
    case '-':
      if (next_is('>')) return fixed_or(infix_additive, symbols(i + 1), terminal::ARROW, i + 2);
      if (next_is('.')) return fixed_or(infix_additive, symbols(i + 1), terminal::MINUS_DOT, i + 2);
      return fixed_or(infix_additive, symbols(i + 1), terminal::MINUS, i + 1);
    case '+':
      if (next_is('.')) return fixed_or(infix_additive, symbols(i + 1), terminal::PLUS_DOT, i + 2);
      if (next_is('='))
        return fixed_or(infix_additive, symbols(i + 1), terminal::PLUS_EQUAL, i + 2);
      return fixed_or(infix_additive, symbols(i + 1), terminal::PLUS, i + 1);
    case ':':
      if (next_is(':')) return {fixed, i + 2, terminal::COLON_COLON};
      if (next_is('=')) return {fixed, i + 2, terminal::COLON_EQUAL};
      if (next_is('>')) return {fixed, i + 2, terminal::COLON_GREATER};
      return {fixed, i + 1, terminal::COLON};
    case ';':
      if (next_is(';')) return {fixed, i + 2, terminal::DOUBLE_SEMICOLON};
      return {fixed, i + 1, terminal::SEMICOLON};
    case '<':
      if (next_is('-'))
        return fixed_or(infix_comparison, symbols(i + 1), terminal::LEFT_ARROW, i + 2);
      return fixed_or(infix_comparison, symbols(i + 1), terminal::LESS, i + 1);
    case '=': return fixed_or(infix_comparison, symbols(i + 1), terminal::EQUAL, i + 1);
    case '>':
      if (next_is(']')) return {fixed, i + 2, terminal::GREATER_RIGHT_BRACKET};
      if (next_is('}')) return {fixed, i + 2, terminal::GREATER_RIGHT_BRACE};
      return fixed_or(infix_comparison, symbols(i + 1), terminal::GREATER, i + 1);
    case '|':
      if (next_is(']')) return {fixed, i + 2, terminal::BAR_RIGHT_BRACKET};
      if (next_is('|')) return fixed_or(infix_comparison, symbols(i + 1), terminal::BAR_BAR, i + 2);
      return fixed_or(infix_comparison, symbols(i + 1), terminal::BAR, i + 1);
    case '$': return {infix_comparison, symbols(i + 1)};
    case '[': {
      int d = in.at(i + 1);
      switch (d) {
        case '|': return {fixed, i + 2, terminal::LEFT_BRACKET_BAR};
        case '<': return {fixed, i + 2, terminal::LEFT_BRACKET_LESS};
        case '>': return {fixed, i + 2, terminal::LEFT_BRACKET_GREATER};
        case '@':
          if (in.at(i + 2) != '@') return {fixed, i + 2, terminal::LEFT_BRACKET_AT};
          if (in.at(i + 3) != '@') return {fixed, i + 3, terminal::LEFT_BRACKET_AT_AT};
          return {fixed, i + 4, terminal::LEFT_BRACKET_AT_AT_AT};
        case '%':
          if (in.at(i + 2) == '%') return {fixed, i + 3, terminal::LEFT_BRACKET_PERCENT_PERCENT};
          return {fixed, i + 2, terminal::LEFT_BRACKET_PERCENT};
        default: return {fixed, i + 1, terminal::LEFT_BRACKET};
      }
    }
    case ']': return {fixed, i + 1, terminal::RIGHT_BRACKET};
    case '}': return {fixed, i + 1, terminal::RIGHT_BRACE};
    case '!': {
      size_t prefix_end = run_of(in, i + 1, c_hash_symbol);
      if (next_is('=') && prefix_end <= i + 2) return {infix_comparison, i + 2};
      if (prefix_end > i + 1) return {prefix_operator, prefix_end};
      return {fixed, i + 1, terminal::BANG};
    }
    case '@':
    case '^': return {infix_concat, symbols(i + 1)};
    case '%': return fixed_or(infix_multiplicative, symbols(i + 1), terminal::PERCENT, i + 1);
    case '/': return {infix_multiplicative, symbols(i + 1)};
    case '0':
    case '1':
    case '2':
    case '3':
    case '4':
    case '5':
    case '6':
    case '7':
    case '8':
    case '9': return match_number(in, i);
    default:
      if (is(c, c_latin1_lower)) {
        if (is(c, c_lower)) return match_lower(in, i, c);
        return {lower_latin1, run_of(in, i + 1, c_latin1_ident)};
      }
      if (is(c, c_latin1_upper)) return match_upper(in, i, c);
      return {illegal, i + 1};
  }
}

// match_token, with identifiers, most tokens, sent straight to their matcher.
[[gnu::always_inline]] inline token_match match_any(const input& in, size_t i) {
  const int c = in.s[i];  // the sentinel, when at the end, is neither
  if (is(c, c_lower)) return match_lower(in, i, c);
  if (is(c, c_upper)) return match_upper(in, i, c);
  return match_token(in, i);
}

// A payload token's text, copied into the arena. Mostly a name of a few bytes: copied with two
// overlapping loads and stores of fixed size rather than a call.
arena_string text_of(std::string_view s) {
  const size_t n = s.size();
  if (n == 0 || n > 16) return current_arena->make_string(s);
  char* p = static_cast<char*>(current_arena->allocate(n + 1, 1));
  const char* from = s.data();
  if (n < 4) {
    p[0] = from[0];
    p[n / 2] = from[n / 2];
    p[n - 1] = from[n - 1];
  } else if (n >= 8) {
    std::memcpy(p, from, 8);
    std::memcpy(p + n - 8, from + n - 8, 8);
  } else {
    std::memcpy(p, from, 4);
    std::memcpy(p + n - 4, from + n - 4, 4);
  }
  p[n] = '\0';
  return {p, n};
}

const Parser::number_literal* number_of(std::string_view text, std::optional<char> modifier) {
  return current_arena->make(Parser::number_literal{text_of(text), modifier});
}

// The token rule: one raw token (comments and newlines included). Blanks and line directives
// are skipped here.
// The action of the rule `token` on a lexeme just accepted: false when the lexeme yields no
// token (blanks, an escaped line end, a line directive) and the rule scans again. Out of line:
// the common lexemes are acted on in `rule_token` itself.
[[gnu::noinline]] bool act_on_token(Lexing::lexbuf& lb, const token_match& m, token& out);

// The rule `token`: one raw token (comments and newlines included). Blanks and line directives
// are skipped here. Identifiers and punctuation, most tokens, are acted on here; the rest in
// act_on_token. Inlined into the token loop, so that a token costs few calls.
[[gnu::always_inline]] inline token rule_token_here(Lexing::lexbuf& lb) {
  for (;;) {
    start_lexeme(lb);
    // Most tokens follow a blank: skip the blanks as the lexeme they are without a full match.
    if (is(static_cast<unsigned char>(lb.lex_buffer.data()[lb.lex_curr_pos]), c_blank)) {
      accept(lb, plain_run(lb, [](unsigned char c) { return is(c, c_blank); }));
      start_lexeme(lb);
    }
    // Identifiers go straight to their matcher: what match_token would do for them.
    const token_match m = scan(lb, match_any);
    accept(lb, m.end);
    switch (m.p) {
      case token_pattern::lower: {
        const std::string_view s = lexeme_of(lb);
        if (const keyword* k = lookup_keyword(s)) return keyword_token(*k);
        return token::LOWER_IDENT(text_of(s));
      }
      case token_pattern::upper: return token::UPPER_IDENT(text_of(lexeme_of(lb)));
      case token_pattern::fixed: return token{m.fixed, {}};
      default: {
        token t;
        if (act_on_token(lb, m, t)) return t;
      }
    }
  }
}

token rule_token(Lexing::lexbuf& lb) { return rule_token_here(lb); }

bool act_on_token(Lexing::lexbuf& lb, const token_match& m, token& out) {
  const std::string_view s = lexeme_of(lb);
  // Each case gives the token, or yields none.
  out = [&]() -> token {
    switch (m.p) {
      using enum token_pattern;
      case escaped_newline:
        if (!escaped_newlines) error_curr(lb, Illegal_char{'\\'});
        update_loc(lb, std::nullopt, 1, false, 0);
        return token{terminal::error, {}};
      case newline: update_loc(lb, std::nullopt, 1, false, 0); return token::END_OF_LINE();
      case blanks: return token{terminal::error, {}};
      case underscore: return token::UNDERSCORE();
      case tilde: return token::TILDE();
      case question: return token::QUESTION();
      case reserved_dot_tilde:
        error_curr(lb, Reserved_char_sequence{".~", "is reserved for use in MetaTavik"});
      case tilde_label:
      case optional_label: {
        const std::string_view name = s.substr(1, s.size() - 2);
        check_label_name(lb, name);
        return m.p == tilde_label ? token::TILDE_LABEL(text_of(name))
                                  : token::OPTIONAL_LABEL(text_of(name));
      }
      case tilde_label_latin1:
      case optional_label_latin1: {
        warn_latin1(lb);
        const arena_string name = text_of(s.substr(1, s.size() - 2));
        return m.p == tilde_label_latin1 ? token::TILDE_LABEL(name) : token::OPTIONAL_LABEL(name);
      }
      case lower:
        if (const keyword* k = lookup_keyword(s)) return keyword_token(*k);
        return token::LOWER_IDENT(text_of(s));
      case lower_latin1: warn_latin1(lb); return token::LOWER_IDENT(text_of(s));
      case upper: return token::UPPER_IDENT(text_of(s));
      case upper_latin1: warn_latin1(lb); return token::UPPER_IDENT(text_of(s));
      case int_literal: return token::INT_LITERAL(number_of(s, std::nullopt));
      case int_modified: return token::INT_LITERAL(number_of(s.substr(0, s.size() - 1), s.back()));
      case float_literal: return token::FLOAT_LITERAL(number_of(s, std::nullopt));
      case float_modified:
        return token::FLOAT_LITERAL(number_of(s.substr(0, s.size() - 1), s.back()));
      case bad_literal: error_curr(lb, Bad_literal{std::string(s)});
      case string: {
        const body b = wrap_string_lexer(rule_string, lb);
        return token::STRING_LITERAL(
            current_arena->make(Parser::string_literal{b.text, b.loc, std::nullopt}));
      }
      case quoted_string: {
        const arena_string tag = text_of(quoted_opening_of(s, 1, false).tag);
        const body b =
            wrap_string_lexer([&](Lexing::lexbuf& x) { return rule_quoted_string(x, tag); }, lb);
        return token::STRING_LITERAL(
            current_arena->make(Parser::string_literal{b.text, b.loc, tag}));
      }
      case quoted_expr_extension:
      case quoted_item_extension: {
        const Location::t opening = curr(lb);
        const bool item = m.p == quoted_item_extension;
        const quoted_opening parts = quoted_opening_of(s, item ? 3 : 2, true);
        const arena_string name = text_of(parts.name);
        const arena_string tag = text_of(parts.tag);
        const body b =
            wrap_string_lexer([&](Lexing::lexbuf& x) { return rule_quoted_string(x, tag); }, lb);
        const Location::t name_loc = compute_quoted_string_idloc(opening, item ? 3 : 2, name);
        const Parser::quoted_extension* q =
            current_arena->make(Parser::quoted_extension{name, name_loc, b.text, b.loc, tag});
        return item ? token::QUOTED_ITEM_EXTENSION(q) : token::QUOTED_EXPR_EXTENSION(q);
      }
      case char_newline:
        update_loc(lb, std::nullopt, 1, false, 1);
        return token::CHAR_LITERAL('\n');
      case char_plain: return token::CHAR_LITERAL(s[1]);
      case char_escape: return token::CHAR_LITERAL(char_for_backslash(s[2]));
      case char_decimal: return token::CHAR_LITERAL(char_for_decimal_code(lb, 2));
      case char_octal: return token::CHAR_LITERAL(char_for_octal_code(lb, 3));
      case char_hexadecimal: return token::CHAR_LITERAL(char_for_hexadecimal_code(lb, 3));
      case char_bad_escape: error_curr(lb, Bad_escape{std::string(s.substr(1, 2)), std::nullopt});
      case empty_char: error_curr(lb, Empty_char_literal{});
      case comment: {
        const body b = wrap_comment_lexer(rule_comment, lb);
        return token::COMMENT(current_arena->make(Parser::comment{b.text, b.loc}));
      }
      case doc_comment: {
        const body b = wrap_comment_lexer(rule_comment, lb);
        if (handle_docstrings) return token::DOC_COMMENT(Docstrings::docstring_of(b.text, b.loc));
        return token::COMMENT(
            current_arena->make(Parser::comment{text_of("*" + b.text.str()), b.loc}));
      }
      case stars_comment: {
        // The text starts with the stars after "(*".
        const std::string stars(s.substr(2));
        const body b = wrap_comment_lexer(
            [&](Lexing::lexbuf& x) {
              store_string(stars);
              return rule_comment(x);
            },
            lb);
        return token::COMMENT(current_arena->make(Parser::comment{b.text, b.loc}));
      }
      case comment_start_warning: {
        if (print_warnings) warn(curr(lb), Warnings::Comment_start{});
        const body b = wrap_comment_lexer(rule_comment, lb);
        return token::COMMENT(current_arena->make(Parser::comment{b.text, b.loc}));
      }
      case stars_only_comment: {
        const std::string_view stars = s.substr(2, s.size() - 4);
        if (handle_docstrings && stars.empty())
          return token::DOC_COMMENT(Docstrings::docstring_of(arena_string(), curr(lb)));
        return token::COMMENT(current_arena->make(Parser::comment{text_of(stars), curr(lb)}));
      }
      case star_rparen:
        warn(curr(lb), Warnings::Comment_not_end{});
        // The parenthesis is read again.
        lb.lex_curr_pos -= 1;
        lb.lex_curr_p.char_offset -= 1;
        return token::STAR();
      case hash:
        if (lb.lex_start_p.char_offset == lb.lex_start_p.line_start && rule_directive(lb))
          return token{terminal::error, {}};
        return token::HASH();
      case fixed: return token{m.fixed, {}};
      case dot_operator: return token::DOT_OPERATOR(text_of(s.substr(1)));
      case prefix_operator: return token::PREFIX_OPERATOR(text_of(s));
      case infix_comparison: return token::INFIX_COMPARISON(text_of(s));
      case infix_concat: return token::INFIX_CONCAT(text_of(s));
      case infix_additive: return token::INFIX_ADDITIVE(text_of(s));
      case infix_power: return token::INFIX_POWER(text_of(s));
      case infix_multiplicative: return token::INFIX_MULTIPLICATIVE(text_of(s));
      case hash_operator: return token::HASH_OPERATOR(text_of(s));
      case let_operator: return token::LET_OPERATOR(text_of(s));
      case and_operator: return token::AND_OPERATOR(text_of(s));
      case eof: return token::END_OF_INPUT();
      case illegal: error_curr(lb, Illegal_char{s[0]});
    }
    TAVIK_ASSERT(false);
  }();
  // `error`, the terminal no lexeme gives, stands for none here.
  return out.kind != terminal::error;
}

// ---- The token loop's state ----

enum class line_state : uint8_t {
  No_newline,   // no newline since the last token, comment or documentation comment
  One_newline,  // exactly one
  Blank_line,   // a blank line; survives ordinary comments
};

// Documentation comments waiting for the next token. Lists are in source order (the newest
// last).
struct pending_docs {
  enum { No_docs, Docs_after_only, Docs_split } state = No_docs;
  Docstrings::text
      after;  // Docs_after_only's list, or Docs_split's A: no blank line since the last token
  Docstrings::text floating;  // F: separated on both sides, and stop markers
  Docstrings::text before;    // B: since the last blank line, before the next token
};

void append(Docstrings::text& to, const Docstrings::text& from) {
  to.insert(to.end(), from.begin(), from.end());
}

// Lists built while filing comments, kept from call to call for their memory: filing is on
// every documented item's path, and the tables copy what they keep.
Docstrings::text reversed_scratch, joined_scratch;

// The list backwards, in `reversed_scratch`.
const Docstrings::text& reversed(const Docstrings::text& l) {
  reversed_scratch.assign(l.rbegin(), l.rend());
  return reversed_scratch;
}

void add_doc(pending_docs& docs, line_state lines, Docstrings::docstring* d) {
  if (docs.state == pending_docs::No_docs) {
    docs.after.clear();
    docs.floating.clear();
    docs.before.clear();
  }
  if (d->body == "/*") {  // a stop marker
    if (docs.state == pending_docs::Docs_split) {
      append(docs.floating, docs.before);
      docs.before.clear();
    }
    docs.state = pending_docs::Docs_split;
    docs.floating.push_back(d);
  } else if (lines != line_state::Blank_line) {
    if (docs.state == pending_docs::Docs_split)
      docs.before.push_back(d);
    else {
      docs.state = pending_docs::Docs_after_only;
      docs.after.push_back(d);
    }
  } else {
    if (docs.state == pending_docs::Docs_split) {
      append(docs.floating, docs.before);
      docs.before.clear();
    }
    docs.state = pending_docs::Docs_split;
    docs.before.push_back(d);
  }
}

// Files the pending comments around the token that starts at `next`; the previous token ended
// at `prev`.
void attach(const pending_docs& docs, line_state lines, const Lexing::position& prev,
            const Lexing::position& next) {
  using namespace Docstrings;
  switch (docs.state) {
    case pending_docs::No_docs: return;
    case pending_docs::Docs_after_only:
      set_post_docstrings(prev, docs.after);
      if (lines == line_state::Blank_line)
        set_pre_extra_docstrings(next, docs.after);
      else
        set_pre_docstrings(next, reversed(docs.after));
      return;
    case pending_docs::Docs_split: {
      text& floating_then_before = joined_scratch;
      floating_then_before.assign(docs.floating.begin(), docs.floating.end());
      append(floating_then_before, docs.before);
      set_post_docstrings(prev, docs.after);
      set_post_extra_docstrings(prev, floating_then_before);
      set_floating_docstrings(
          next, lines == line_state::Blank_line ? floating_then_before : docs.floating);
      set_pre_extra_docstrings(next, docs.after);
      if (lines != line_state::Blank_line) set_pre_docstrings(next, reversed(docs.before));
      return;
    }
  }
}

}  // namespace

// ---- Errors ----

std::string Error::to_string() const {
  // Constant kinds print as their numbers, the others as `_`, as the run time prints values.
  Exn_arg kind = std::holds_alternative<Unclosed_string>(error_)      ? Exn_arg(0)
                 : std::holds_alternative<Empty_char_literal>(error_) ? Exn_arg(1)
                                                                      : Exn_arg::opaque();
  return exn_form("Lexer.Error", {kind, Exn_arg::opaque()});
}

void error_curr(const Lexing::lexbuf& lb, error e) { throw Error(std::move(e), curr(lb)); }

void error_loc(const Location::t& loc, error e) { throw Error(std::move(e), loc); }

namespace {

// ": text" (with `separator` ": " or " ") when there is a text, nothing otherwise.
Location::text_printer optional_text(const char* separator,
                                     const std::optional<std::string>& text) {
  return [separator, text](Format::formatter& ppf) {
    if (text) Format::fprintf(ppf, "%s%s", separator, *text);
  };
}

struct report_of {
  const Location::t& loc;

  Location::report operator()(const Unclosed_string&) const {
    return Location::errorf({.loc = loc}, "String literal not terminated");
  }
  Location::report operator()(const Empty_char_literal&) const {
    return Location::errorf(
        {.loc = loc, .sub = {Location::msgf("Hint: Did you mean ' ' or a type variable 'a?")}},
        "Illegal empty character literal ''");
  }
  Location::report operator()(const Illegal_char& e) const {
    std::string escaped;
    append_escaped(escaped, std::string_view(&e.c, 1), '\'');
    return Location::errorf({.loc = loc}, "Illegal character (%s)", escaped);
  }
  Location::report operator()(const Bad_escape& e) const {
    return Location::errorf({.loc = loc}, "Illegal backslash escape in string or character (%s)%t",
                            e.text, optional_text(": ", e.reason));
  }
  Location::report operator()(const Reserved_char_sequence& e) const {
    return Location::errorf({.loc = loc}, "Reserved character sequence: %s%t", e.text,
                            optional_text(" ", e.explanation));
  }
  Location::report operator()(const Unclosed_comment&) const {
    return Location::errorf({.loc = loc}, "Comment not terminated");
  }
  Location::report operator()(const String_in_unclosed_comment& e) const {
    return Location::errorf(
        {.loc = loc, .sub = {Location::msgf(e.string_start, "String literal begins here")}},
        "This comment contains an unterminated string literal");
  }
  Location::report operator()(const Keyword_label& e) const {
    return Location::errorf({.loc = loc}, "`%s' is a keyword, it cannot be used as label name",
                            e.keyword);
  }
  Location::report operator()(const Bad_literal& e) const {
    return Location::errorf({.loc = loc}, "Invalid literal %s", e.text);
  }
  Location::report operator()(const Bad_line_directive& e) const {
    return Location::errorf({.loc = loc}, "Invalid lexer directive %S%t", e.text,
                            optional_text(": ", e.explanation));
  }
};

}  // namespace

Location::report prepare_error(const Location::t& loc, const error& e) {
  return std::visit(report_of{loc}, e);
}

// ---- Keywords ----

std::optional<Parser::token> find_keyword(std::string_view text) {
  if (const keyword* k = lookup_keyword(text)) return keyword_token(*k);
  return std::nullopt;
}

bool is_keyword(std::string_view text) { return lookup_keyword(text) != nullptr; }

// ---- Settings and memory ----

void set_preprocessor(std::function<void()> init,
                      std::function<Parser::token(rule, Lexing::lexbuf&)> filter) {
  escaped_newlines = true;
  preprocessor = preprocessor_t{std::move(init), std::move(filter)};
}

Arena& arena() { return *current_arena; }
void use_arena(Arena& a) { current_arena = &a; }
void use_default_arena() { current_arena = &default_arena; }

// ---- Per parse ----

void init() {
  is_in_string = false;
  comment_start_loc.clear();
  comment_list.clear();
  if (preprocessor) preprocessor->init();
}

void between_units() {
  is_in_string = false;
  comment_start_loc.clear();
  if (comment_list.capacity() > kept_comment_count)
    std::vector<Parser::comment>().swap(comment_list);
  comment_list.clear();
}

const std::vector<Parser::comment>& comments() { return comment_list; }

void add_comment(const Parser::comment& c) { comment_list.push_back(c); }

void add_docstring_comment(const Docstrings::docstring& ds) {
  // "*" and the body, written straight into the arena: no string on the way.
  const size_t n = ds.body.size() + 1;
  char* text = static_cast<char*>(current_arena->allocate(n + 1, 1));
  text[0] = '*';
  std::memcpy(text + 1, ds.body.data(), ds.body.size());
  text[n] = '\0';
  add_comment(Parser::comment{arena_string(text, n), ds.location});
}

bool in_comment() { return !comment_start_loc.empty(); }
bool in_string() { return is_in_string; }

// ---- Tokens ----

Parser::token token_with_comments(Lexing::lexbuf& lb) {
  if (preprocessor) return preprocessor->filter(rule_token, lb);
  return rule_token(lb);
}

namespace {

// Blanks and line feeds from the current position, taken here as the rule `token` would take
// them (a lexeme of blanks, an END_OF_LINE that counts the line) and the token loop would count
// the lines, without a trip through the rule for each: most tokens follow layout. Stops before
// anything else, the end of what the buffer holds included.
// The rule then starts its lexeme where this stopped, from lex_curr_p, which is all it reads.
void skip_layout(Lexing::lexbuf& lb, line_state& lines) {
  const unsigned char* s = reinterpret_cast<const unsigned char*>(lb.lex_buffer.data());
  size_t i = lb.lex_curr_pos;
  if (!is(s[i], c_layout)) return;
  for (;; ++i) {
    const unsigned char c = s[i];
    if (c == '\n') {
      lines = lines == line_state::No_newline ? line_state::One_newline : line_state::Blank_line;
      Lexing::position& p = lb.lex_curr_p;
      p.char_offset = static_cast<int32_t>(lb.lex_abs_pos + static_cast<int64_t>(i) + 1);
      p.line_number = Lexing::next_line(p.line_number);
      p.line_start = p.char_offset;
    } else if (!is(c, c_blank)) {
      break;
    }
  }
  lb.lex_curr_pos = i;
  lb.lex_curr_p.char_offset = static_cast<int32_t>(lb.lex_abs_pos + static_cast<int64_t>(i));
}

// One list set for all calls: a token costs no construction of lists.
pending_docs token_docs;

}  // namespace

Parser::token token(Lexing::lexbuf& lb) {
  const Lexing::position prev = lb.lex_curr_p;
  line_state lines = line_state::No_newline;
  pending_docs& docs = token_docs;
  docs.state = pending_docs::No_docs;
  for (;;) {
    Parser::token t;
    if (preprocessor) {
      t = preprocessor->filter(rule_token, lb);
    } else {
      skip_layout(lb, lines);
      t = rule_token_here(lb);
    }
    switch (t.kind) {
      case terminal::COMMENT:
        add_comment(*t.value.get<const Parser::comment*>());
        if (lines != line_state::Blank_line) lines = line_state::No_newline;
        break;
      case terminal::END_OF_LINE:
        lines = lines == line_state::No_newline ? line_state::One_newline : line_state::Blank_line;
        break;
      case terminal::DOC_COMMENT: {
        Docstrings::docstring* d = t.value.get<Docstrings::docstring*>();
        Docstrings::register_(d);
        add_docstring_comment(*d);
        add_doc(docs, lines, d);
        lines = line_state::No_newline;
        break;
      }
      default: attach(docs, lines, prev, lb.lex_start_p); return t;
    }
  }
}

namespace {

struct hash_bang_match {
  size_t end;
  int64_t lines;
};

// "#!" and the rest of its line; or that, the next line and a line "!#".
hash_bang_match match_hash_bang(const input& in, size_t i) {
  if (in.at(i) != '#' || in.at(i + 1) != '!') return {i, 0};
  auto line_end = [&](size_t j) {  // the index of the line feed ending the line at j, or 0
    for (int c = in.at(j); c != '\n'; c = in.at(++j))
      if (c == end_of_input) return size_t{0};
    return j;
  };
  size_t first = line_end(i + 2);
  if (first == 0) return {i, 0};
  if (size_t second = line_end(first + 1); second != 0 && in.at(second + 1) == '!' &&
                                           in.at(second + 2) == '#' && in.at(second + 3) == '\n')
    return {second + 4, 3};
  return {first + 1, 1};
}

}  // namespace

void skip_hash_bang(Lexing::lexbuf& lb) {
  start_lexeme(lb);
  const hash_bang_match m = scan(lb, match_hash_bang);
  accept(lb, m.end);
  if (m.lines > 0) update_loc(lb, std::nullopt, m.lines, false, 0);
}

void update_loc(Lexing::lexbuf& lb, const std::optional<interned_string>& file, int64_t line,
                bool absolute, int64_t chars) {
  Lexing::position& p = lb.lex_curr_p;
  if (file) p.file_name = *file;
  const int64_t number = absolute ? line : p.line_number + line;
  if (number > Lexing::max_offset) Lexing::out_of_range();
  p.line_number = static_cast<int32_t>(number);
  p.line_start = static_cast<int32_t>(p.char_offset - chars);
}

// ---- Start-up ----

void init_module() {
  Location::register_error_of_exn([](const Exn& e) -> std::optional<Location::report> {
    if (auto* err = dynamic_cast<const Error*>(&e)) return prepare_error(err->loc(), err->err());
    return std::nullopt;
  });
  print_warnings = true;
  handle_docstrings = true;
  escaped_newlines = false;
  preprocessor.reset();
  use_default_arena();
  string_buffer = std::string();
  string_buffer.reserve(initial_string_buffer_size);
  string_start_loc = Location::none;
  init();
}

}  // namespace tavik::Lexer
