// The lexer: source bytes to the parser's tokens.
//
// A hand-written scanner over the lexing buffer: each lexeme is the longest match of the current
// rule's patterns (the first listed wins a tie), found with a switch on its first byte and a
// table of character classes. Six rules: `token` (the main one), `directive` (line-number
// directives), `comment` (nested), `string`, `quoted_string` and `skip_hash_bang`. Matching
// reads the buffer in place; a lexeme that runs into the end of a buffer that can still be
// refilled refills it and goes on, so a lexeme costs its length however it is read.
//
// `token` below is what the parser reads: the token loop drops comments and newlines, records
// every comment in `comments()`, and files documentation comments by position with Docstrings
// for the grammar to attach. Texts of tokens go to `arena()`.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "tavik/parsing/parser_tokens.h"
#include "tavik/utils/exn.h"
#include "tavik/utils/lexing.h"
#include "tavik/utils/location_t.h"

namespace tavik {
class Arena;
}
namespace tavik::Location {
struct report;
}

namespace tavik::Lexer {

// ---- Errors ----

struct Unclosed_string {};
struct Empty_char_literal {};
struct Illegal_char {
  char c;
};
struct Bad_escape {
  std::string text;  // the escape as written
  std::optional<std::string> reason;
};
struct Reserved_char_sequence {
  std::string text;
  std::optional<std::string> explanation;
};
struct Unclosed_comment {
  Location::t start;  // the outermost comment's opening
};
struct String_in_unclosed_comment {
  Location::t comment_start;  // the outermost comment's opening
  Location::t string_start;
};
struct Keyword_label {
  std::string keyword;
};
struct Bad_literal {
  std::string text;
};
struct Bad_line_directive {
  std::string text;
  std::optional<std::string> explanation;
};
using error = std::variant<Unclosed_string, Empty_char_literal, Illegal_char, Bad_escape,
                           Reserved_char_sequence, Unclosed_comment, String_in_unclosed_comment,
                           Keyword_label, Bad_literal, Bad_line_directive>;

// "Lexer.Error": a lexical error and where it lies.
class Error : public Exn {
 public:
  Error(Lexer::error e, const Location::t& loc) : error_(std::move(e)), loc_(loc) {}
  const Lexer::error& err() const { return error_; }
  const Location::t& loc() const { return loc_; }
  std::string to_string() const override;

 private:
  Lexer::error error_;
  Location::t loc_;
};

// Raise Error at the current lexeme, or at a given location.
[[noreturn]] void error_curr(const Lexing::lexbuf& lb, error e);
[[noreturn]] void error_loc(const Location::t& loc, error e);
// The report of an error at a location. The converter the lexer registers at start-up gives it
// for Lexer::Error.
Location::report prepare_error(const Location::t& loc, const error& e);

// ---- Keywords ----

// The 56 keywords, each with its token (the seven operator keywords, "lor" or "asr", give an
// operator token carrying their own text). Case-sensitive.
std::optional<Parser::token> find_keyword(std::string_view text);
bool is_keyword(std::string_view text);

// ---- Settings, kept for the whole run ----

// When false, "(*)" draws no comment-start warning.
extern bool print_warnings;
// When false, documentation comments come as COMMENT tokens, their text starting with a star.
extern bool handle_docstrings;
// When true, a backslash before a newline continues the line (set by set_preprocessor).
extern bool escaped_newlines;

// The raw `token` rule, as a preprocessor's filter is given it.
using rule = Parser::token (*)(Lexing::lexbuf&);
struct preprocessor_t {
  std::function<void()> init;
  std::function<Parser::token(rule, Lexing::lexbuf&)> filter;
};
extern std::optional<preprocessor_t> preprocessor;

// Sets escaped_newlines and installs the preprocessor: its init runs at each init(), and its
// filter stands in for the `token` rule in token_with_comments.
void set_preprocessor(std::function<void()> init,
                      std::function<Parser::token(rule, Lexing::lexbuf&)> filter);

// ---- Memory of token texts ----

// Where the texts of tokens, literal records and comment texts are allocated. They must live as
// long as what is built from them, so a parse points this at the arena of its tree. By default
// the lexer's own arena, which lasts for the whole run.
Arena& arena();
void use_arena(Arena& a);
void use_default_arena();

// ---- Per parse ----

// Every comment read since the last init(), oldest first; a documentation comment stands with
// its text prefixed by a star. The design's `comment_list` is this list read backwards.
extern std::vector<Parser::comment> comment_list;

// Clears the in-string flag, the comment nesting and the comment list, then runs the
// preprocessor's init. Called before every parse.
void init();
// Between units: the same per-parse state emptied (the comment list holds texts of the last
// unit's memory), without the preprocessor's init; a very long list gives its memory back.
void between_units();
// The comment list in source order.
const std::vector<Parser::comment>& comments();
void add_comment(const Parser::comment& c);
// Adds (a star followed by the body, the location).
void add_docstring_comment(const Docstrings::docstring& ds);

// Inside a comment / a string (also when the string is inside a comment).
bool in_comment();
bool in_string();

// ---- Tokens ----

// The next significant token: never COMMENT, DOC_COMMENT or END_OF_LINE. Comments go to the
// comment list; documentation comments are registered and filed with Docstrings.
Parser::token token(Lexing::lexbuf& lb);
// One raw token of the `token` rule, or of the preprocessor's filter when one is installed.
Parser::token token_with_comments(Lexing::lexbuf& lb);
// Skips a script's first line "#!..." (or its first three lines when the third is "!#").
void skip_hash_bang(Lexing::lexbuf& lb);

// Replaces the current position: the file name when given, the line (absolute, or relative to
// the current one), and the line start `chars` bytes before the current offset.
void update_loc(Lexing::lexbuf& lb, const std::optional<interned_string>& file, int64_t line,
                bool absolute, int64_t chars);

// ---- Start-up and tests ----

// Start-up (the module's own; `init` is the per-parse reset above): registers the error
// converter and puts settings, preprocessor, arena and per-parse state in their first state.
// Also the module's reset, after the location module's, which empties the registry.
void init_module();

}  // namespace tavik::Lexer
