/*
 * Holds the parts of the parser run-time that need no template: lending the per-thread cell arena,
 * printing traces, raising errors, and the text helpers for messages and lexer buffers. The arena
 * is shared state: a parse takes it when its Cell_memory is built and gives it back when that is
 * destroyed, and a nested parse is refused it. The engine templates call the trace and raise
 * functions, while code around a parser calls the helpers, for instance extracting a token's text,
 * then cleaning and shortening it for a message.
 */
#include "tavik/parsing/veskinternaltolvarlib.h"

#include <cctype>
#include <string>

#include "tavik/utils/channels.h"
#include "tavik/utils/exn.h"

namespace tavik::VeskinternalTolvarLib {

namespace {
thread_local Arena kept_cells;
// Per thread like the arena, so it needs no lock. It guards against an action that starts another
// parse, whose reset would wipe the cells of the outer one.
thread_local bool kept_cells_in_use = false;
}  // namespace

Arena* Cell_memory::take_kept() {
  if (kept_cells_in_use) return nullptr;
  kept_cells_in_use = true;
  // Resetting invalidates each cell of the previous parse, so no cell pointer may outlive the
  // Cell_memory it came from.
  kept_cells.reset();
  return &kept_cells;
}

// What the cells of a very long parse took beyond this goes back to the system when it ends.
constexpr size_t kKeptCellBytes = size_t{8} << 20;

void Cell_memory::give_back_kept() {
  kept_cells_in_use = false;
  kept_cells.reset(kKeptCellBytes);
}

namespace TableInterp::detail {

void index_out_of_bounds() { throw Invalid_argument("index out of bounds"); }

// Checks the index in release builds too, unlike the packed table reads.
static std::string_view name_of(std::span<const std::string_view> names, int i) {
  if (i < 0 || static_cast<size_t>(i) >= names.size()) index_out_of_bounds();
  return names[static_cast<size_t>(i)];
}

void trace_text(std::string_view text) {
  out_channel& err = std_err();
  err.output_string(text);
  // Flushed each time, so the trace is complete up to the last step if the program dies.
  err.flush();
}

void trace_state(const Trace&, int state) { trace_text("State " + std::to_string(state) + ":\n"); }

void trace_shift(const Trace& t, int terminal, int state) {
  trace_text("Shifting (" + std::string(name_of(t.terminals, terminal)) + ") to state " + std::to_string(state) +
             "\n");
}

void trace_reduce_or_accept(const Trace& t, int production) {
  trace_text(std::string(name_of(t.productions, production)) + "\n");
}

void trace_lookahead_token(const Trace& t, int terminal, const Lexing::position& s, const Lexing::position& e) {
  trace_text("Lookahead token is now " + std::string(name_of(t.terminals, terminal)) + " (" +
             std::to_string(s.char_offset) + "-" + std::to_string(e.char_offset) + ")\n");
}

void trace_handling_error(int state) { trace_text("Handling error in state " + std::to_string(state) + "\n"); }

}  // namespace TableInterp::detail

void nesting_too_deep(const Location::t& span) { throw Too_deep(span); }

namespace LrEngine::detail {
void invalid_argument(const char* what) { throw Invalid_argument(what); }
}  // namespace LrEngine::detail

namespace ErrorReports {

std::string show(const std::function<std::string(const item&)>& f, const buffer& b) {
  // An empty buffer is a caller's error: at least one token must have been read.
  TAVIK_ASSERT(b.last.has_value());
  if (!b.previous) return "before '" + f(*b.last) + "'";
  return "after '" + f(*b.previous) + "' and before '" + f(*b.last) + "'";
}

const item& last(const buffer& b) {
  TAVIK_ASSERT(b.last.has_value());
  return *b.last;
}

std::string extract(std::string_view text, const item& span) {
  int64_t s = span.first.char_offset, e = span.second.char_offset;
  // Equal offsets pass and give an empty string. Offsets 3 and 7 in a text of 10 bytes give the 4
  // bytes from index 3.
  if (s < 0 || e < s || e > static_cast<int64_t>(text.size())) return "???";
  return std::string(text.substr(static_cast<size_t>(s), static_cast<size_t>(e - s)));
}

std::string sanitize(std::string_view text) {
  std::string out(text);
  // The cast keeps bytes of 128 and up, negative where char is signed, from counting as control
  // characters.
  for (char& c : out)
    if (static_cast<unsigned char>(c) < 32) c = ' ';
  return out;
}

std::string compress(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  bool in_blank = false;
  for (char c : text) {
    bool blank = c == ' ' || c == '\t' || c == '\n' || c == '\r';
    // Only the first blank of a run adds a space, so leading and trailing runs shrink to one space
    // but do not vanish.
    if (!blank) out += c;
    else if (!in_blank) out += ' ';
    in_blank = blank;
  }
  return out;
}

std::string shorten(int64_t k, std::string_view text) {
  int64_t n = static_cast<int64_t>(text.size());
  // At 2k + 3 characters the cut form would be no shorter. With k = 3, nine characters stay whole
  // and "abcdefghij" becomes "abc...hij".
  if (n <= 2 * k + 3) return std::string(text);
  return std::string(text.substr(0, static_cast<size_t>(k))) + "..." +
         std::string(text.substr(static_cast<size_t>(n - k)));
}

std::string expand(const std::function<std::string(int64_t)>& f, std::string_view text) {
  std::string out;
  size_t i = 0;
  while (i < text.size()) {
    char c = text[i++];
    // j moves past the digits only after a "$", so j == i means a plain character or a "$" without
    // a number. In "a$12b" the digits run from i = 2 to j = 4 and f receives 12. What f returns is
    // not scanned again.
    size_t j = i;
    while (c == '$' && j < text.size() && std::isdigit(static_cast<unsigned char>(text[j]))) ++j;
    if (j == i) {
      out += c;
      continue;
    }
    int64_t number = 0;
    for (size_t k = i; k < j; ++k) {
      int digit = text[k] - '0';
      // Tested before multiplying, since signed overflow is undefined. The largest number accepted
      // is INT64_MAX itself.
      if (number > (INT64_MAX - digit) / 10) throw Failure("int_of_string");
      number = number * 10 + digit;
    }
    out += f(number);
    i = j;
  }
  return out;
}

}  // namespace ErrorReports

namespace LexbufUtils {

Lexing::lexbuf& init(const std::string& file_name, Lexing::lexbuf& lexbuf) {
  lexbuf.lex_curr_p = Lexing::position{interned_string(file_name), 1, 0, 0};
  return lexbuf;
}

std::pair<std::string, Lexing::lexbuf> read(const std::string& file_name) {
  std::unique_ptr<in_channel> ic = open_in(file_name);
  // A short read raises End_of_file rather than leaving bytes that were never read.
  std::string text = ic->really_input_string(static_cast<size_t>(ic->length()));
  ic->close();
  // The buffer must be made before text is moved into the result.
  Lexing::lexbuf lexbuf = Lexing::from_string(text);
  init(file_name, lexbuf);
  return {std::move(text), std::move(lexbuf)};
}

void newline(Lexing::lexbuf& lexbuf) { Lexing::new_line(lexbuf); }

std::string range(const Lexing::position& start, const Lexing::position& end) {
  // Compares addresses, so a copy of the dummy position is printed like any other.
  if (&start == &Lexing::dummy_pos || &end == &Lexing::dummy_pos) return "At an unknown location:\n";
  // Both columns count from the start's line: with that line at 20, offsets 25 and 32 print as
  // 5-12, even if the end lies on a later line.
  return "File \"" + start.file_name.str() + "\", line " + std::to_string(start.line_number) +
         ", characters " + std::to_string(int64_t{start.char_offset} - start.line_start) + "-" +
         std::to_string(int64_t{end.char_offset} - start.line_start) + ":\n";
}

}  // namespace LexbufUtils

}  // namespace tavik::VeskinternalTolvarLib
