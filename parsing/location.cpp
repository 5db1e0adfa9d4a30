/*
 * Locates, formats and prints diagnostics: it turns positions into "File ..., line ..." headers,
 * quotes the source under them and converts exceptions, warnings and alerts into reports. A report
 * goes to `print_report`, which asks `report_printer` for a table of operations and hands that
 * table to its own `pp`, so a variant can replace one operation and keep the others. Quoting
 * gathers the lines from the phrase text, the lexing buffer or the file, and an `interval_set`
 * decides which characters are marked. The globals set up by `init()` are shared by these paths,
 * and it must run before anything is reported, since it installs the printers, the reporters and
 * the warning formatter.
 */
#include "tavik/parsing/location.h"

#include <algorithm>
#include <cctype>

#include "tavik/utils/build_path_prefix_map.h"
#include "tavik/utils/channels.h"
#include "tavik/utils/clflags.h"
#include "tavik/utils/filename.h"
#include "tavik/utils/misc_color.h"
#include "tavik/utils/misc_prefix_map.h"
#include "tavik/utils/misc_print.h"
#include "tavik/utils/parsing.h"
#include "tavik/utils/sys.h"
#include "tavik/utils/warnings.h"

namespace tavik::Location {

std::string input_name = "_none_";
// A borrowed pointer, as is `input_phrase_text`: the buffer has to outlive its use here, or the
// option has to be reset first.
std::optional<Lexing::lexbuf*> input_lexer_buffer;
std::optional<const std::string*> input_phrase_text;
Terminfo::status terminal_status = Terminfo::status::Unprobed;
// Newlines written below the phrase since the last `reset()`. `highlight_terminfo` relies on it to
// know how far up the screen the phrase stands.
int printed_line_count = 0;

// ---- Locations and positions ----

t curr(const Lexing::lexbuf& lb) { return {lb.lex_start_p, lb.lex_curr_p, false}; }

void init(Lexing::lexbuf& lb, std::string_view fname) {
  lb.lex_curr_p = {interned_string(fname), 1, 0, 0};
}

t symbol_rloc() { return {Parsing::symbol_start_pos(), Parsing::symbol_end_pos(), false}; }
t symbol_gloc() { return {Parsing::symbol_start_pos(), Parsing::symbol_end_pos(), true}; }
t rhs_loc(int n) { return {Parsing::rhs_start_pos(n), Parsing::rhs_end_pos(n), false}; }
// Runs from the start of right-hand-side item m to the end of item n, so m is expected not to come
// after n. Like its neighbours it reads the parser's current state and makes sense only inside a
// semantic action.
t rhs_interval(int m, int n) { return {Parsing::rhs_start_pos(m), Parsing::rhs_end_pos(n), false}; }

// The column is counted in bytes from the start of the line: offset 25 on a line that starts at 20
// gives 5. The first operand is widened before the subtraction. The file name is a view, not a
// copy.
pos_info get_pos_info(const Lexing::position& p) {
  return {p.file_name.view(), p.line_number, int64_t{p.char_offset} - p.line_start};
}

// ---- Interactive counters ----

void setup_terminal() {
  // The terminal is probed once; later calls keep the answer until `init()` puts the status back
  // to Unprobed.
  if (terminal_status == Terminfo::status::Unprobed) terminal_status = Terminfo::setup(std_out());
}

void reset() { printed_line_count = 0; }

void echo_eof() {
  std_out().output_char('\n');
  std_out().flush();
  // This newline goes straight to the channel, past the counting done in
  // `print_updating_num_loc_lines`, so it has to be counted by hand.
  ++printed_line_count;
}

// Counts the newlines `print` produces by wrapping the formatter's `out_string` for the length of
// the call. The wrapper holds its own copy of the old function, so it doesn't depend on the
// formatter's state while it is installed.
void print_updating_num_loc_lines(Format::formatter& ppf,
                                  const std::function<void(Format::formatter&)>& print) {
  const Format::formatter_out_functions saved = Format::pp_get_formatter_out_functions(ppf);
  Format::formatter_out_functions counting = saved;
  counting.out_string = [out = saved.out_string](std::string_view s) {
    printed_line_count += static_cast<int>(std::count(s.begin(), s.end(), '\n'));
    out(s);
  };
  Format::pp_set_formatter_out_functions(ppf, counting);
  // A printer that raises must not leave the formatter counting.
  struct restore {
    Format::formatter& ppf;
    const Format::formatter_out_functions& saved;
    ~restore() { Format::pp_set_formatter_out_functions(ppf, saved); }
  } guard{ppf, saved};
  print(ppf);
  // Flushes while the counting function is still in place. Text left queued in the formatter would
  // otherwise come out after the guard has restored the old functions, and its newlines would be
  // missed.
  Format::pp_print_flush(ppf);
}

void setup_colors() { Misc::Color::setup_formatters(Clflags::color); }

// ---- File names and locations ----

std::string rewrite_absolute_path(std::string_view path) {
  // Without a prefix map in the environment the path comes back as it is.
  const std::optional<Build_path_prefix_map::map>& map = Misc::env_build_path_prefix_map();
  return map ? Build_path_prefix_map::rewrite(*map, path) : std::string(path);
}

namespace {

// Drops "." components and resolves ".." against the component before it.
std::string normalise(const std::string& path) {
  // Works on the text alone, from the last component backwards, without asking the file system, so
  // symbolic links are not followed. "/a/./b/../c" becomes "/a/c": "c" is put aside, ".." takes
  // the parent of the normalised "/a/b", and "c" is joined to "/a".
  std::string dir = Filename::dirname(path);
  // The recursion ends where a path is its own parent, as "/" is.
  if (dir == path) return dir;
  std::string base = Filename::basename(path);
  if (base == Filename::current_dir_name) return normalise(dir);
  if (base == "..") return Filename::dirname(normalise(dir));
  return Filename::concat(normalise(dir), base);
}

}  // namespace

// The prefix map is applied only to a path made absolute here from the working directory; one that
// is already absolute is just normalised. Rewriting comes before normalising, so the map sees the
// joined path with its dots still in it.
std::string absolute_path(std::string_view path) {
  if (!Filename::is_relative(path)) return normalise(std::string(path));
  return normalise(rewrite_absolute_path(Filename::concat(Sys::getcwd(), path)));
}

std::string show_filename(std::string_view fname) {
  return Clflags::absname ? absolute_path(fname) : std::string(fname);
}

void print_filename(Format::formatter& ppf, std::string_view fname) {
  Format::pp_print_string(ppf, show_filename(fname));
}

// The parts present, in order, separated by ", ", the first one capitalised:
//   File "a.qx", line 3, characters 4-9      File "a.qx", lines 3-5, characters 4-2
//   Line 3, characters 4-9   (no file name, or interactive input)
//   File "_none_", line 1    (Location::none: unknown line and offsets)
// Columns are relative to each position's own line; a column of -1 drops the characters part.
void print_loc(Format::formatter& ppf, const t& loc) {
  // Has to come before the first tag is printed, so that the formatter knows how to render
  // "@{<loc>".
  setup_colors();
  const Lexing::position start = loc.start_pos(), end = loc.end_pos();
  std::string_view file =
      start.file_name.empty() ? std::string_view(input_name) : start.file_name.view();
  bool first = true;
  auto word = [&first](std::string w) {
    if (first) w[0] = static_cast<char>(std::toupper(static_cast<unsigned char>(w[0])));
    first = false;
    return w;
  };
  auto separator = [&] {
    if (!first) Format::fprintf(ppf, ", ");
  };
  Format::fprintf(ppf, "@{<loc>");
  if (!file.empty() && file != "//toplevel//")
    Format::fprintf(ppf, "%s \"%a\"", word("file"), print_filename, file);
  separator();
  int64_t start_line = start.line_number > 0 ? start.line_number : 1;
  int64_t end_line = end.line_number > 0 ? end.line_number : start_line;
  if (start_line == end_line)
    Format::fprintf(ppf, "%s %i", word("line"), start_line);
  else
    Format::fprintf(ppf, "%s %i-%i", word("lines"), start_line, end_line);
  // With a line start of 20 and offsets 24 and 29 this prints "characters 4-9": the first column
  // is included, the last is not.
  int64_t start_char = int64_t{start.char_offset} - start.line_start;
  int64_t end_char = int64_t{end.char_offset} - end.line_start;
  if (start_char != -1 && end_char != -1) {
    separator();
    Format::fprintf(ppf, "%s %i-%i", word("characters"), start_char, end_char);
  }
  Format::fprintf(ppf, "@}");
}

void print_locs(Format::formatter& ppf, const std::vector<t>& locs) {
  Format::pp_print_list(ppf, locs, print_loc,
                        [](Format::formatter& f) { Format::fprintf(f, ",@ "); });
}

// ---- Source-line quoting ----

bool is_dummy_loc(const t& loc) { return loc.start_offset() == -1 || loc.end_offset() == -1; }

// Quoting reads the text back from the current input, so both ends must lie in the file named by
// `input_name`. A location whose two ends are in different files is refused.
bool is_quotable_loc(const t& loc) {
  return !is_dummy_loc(loc) && loc.start_file() == std::string_view(input_name) &&
         loc.end_file() == std::string_view(input_name);
}

// Builds sorted, disjoint intervals, closed at both ends, by sweeping over start and end events in
// offset order. [1,3] and [3,5] merge into [1,5], while [1,3] and [4,5] stay apart. `extrema`
// relies on that order.
interval_set interval_set::of_intervals(const std::vector<interval>& intervals) {
  struct event {
    const bound* b;
    bool is_start;
  };
  std::vector<event> events;
  for (const interval& i : intervals) {
    // Drops empty intervals. A zero-width location at offset 7 arrives as [7,6], and its end would
    // sort before its start and trip the assertion below.
    if (i.first.second > i.second.second) continue;
    events.push_back({&i.first, true});
    events.push_back({&i.second, false});
  }
  // At the same offset a start comes first, so that touching intervals merge.
  std::stable_sort(events.begin(), events.end(), [](const event& a, const event& b) {
    if (a.b->second != b.b->second) return a.b->second < b.b->second;
    return a.is_start && !b.is_start;
  });
  interval_set set;
  const bound* entered = nullptr;  // the start of the interval being built, when inside one
  // Counts the intervals open besides the outermost one, so nested or overlapping ones close
  // without ending the interval being built. For [1,9] and [3,5], the end at 5 brings depth from 1
  // to 0 and the end at 9 emits [1,9].
  int depth = 0;
  for (const event& e : events) {
    if (e.is_start) {
      if (entered)
        ++depth;
      else
        entered = e.b;
    } else {
      TAVIK_ASSERT(entered);
      if (depth > 0) {
        --depth;
      } else {
        set.intervals_.push_back({*entered, *e.b});
        entered = nullptr;
      }
    }
  }
  TAVIK_ASSERT(!entered);
  return set;
}

// Both ends count as inside, because the bounds are inclusive.
bool interval_set::mem(int64_t offset) const {
  return std::any_of(intervals_.begin(), intervals_.end(), [offset](const interval& i) {
    return i.first.second <= offset && offset <= i.second.second;
  });
}

// Gives the first bound with an offset in [a, b], both included. `highlight_quote` uses its
// position to learn a line's number; for an empty line b is a - 1, so nothing matches.
std::optional<interval_set::bound> interval_set::find_bound_in(int64_t a, int64_t b) const {
  for (const interval& i : intervals_) {
    if (a <= i.first.second && i.first.second <= b) return i.first;
    if (a <= i.second.second && i.second.second <= b) return i.second;
  }
  return std::nullopt;
}

std::optional<Lexing::position> interval_set::is_start(int64_t offset) const {
  for (const interval& i : intervals_)
    if (i.first.second == offset) return i.first.first;
  return std::nullopt;
}

std::optional<Lexing::position> interval_set::is_end(int64_t offset) const {
  for (const interval& i : intervals_)
    if (i.second.second == offset) return i.second.first;
  return std::nullopt;
}

std::optional<interval_set::interval> interval_set::extrema() const {
  if (intervals_.empty()) return std::nullopt;
  // The first and last intervals are enough because the list is sorted and disjoint.
  return interval{intervals_.front().first, intervals_.back().second};
}

// Fills in missing numbers from the known ones, on the assumption that lines are consecutive.
// {unknown, 5, unknown} has offset 4 and becomes {4, 5, 6}. {3, unknown, 9} contradicts itself, as
// index 2 should be 5, so the list is returned unchanged, as it is when no number is known.
std::vector<numbered_line> infer_line_numbers(std::vector<numbered_line> lines) {
  std::optional<int64_t> offset;  // line number minus index, from the first known number
  bool consistent = true;
  for (size_t i = 0; i < lines.size(); ++i) {
    const std::optional<int64_t>& n = lines[i].first;
    if (!n) continue;
    int64_t index = static_cast<int64_t>(i);
    if (!offset)
      offset = *n - index;
    else if (*n != *offset + index)
      consistent = false;
  }
  if (offset && consistent)
    for (size_t i = 0; i < lines.size(); ++i) lines[i].first = *offset + static_cast<int64_t>(i);
  return lines;
}

namespace {

void open_tag(Format::formatter& ppf, const std::string& tag) {
  Format::fprintf(ppf, "@{<%s>", tag);
}

// One line underlined: the carets stand under the marked characters, and blanks (tabs under
// tabs, so that the carets align) under the others up to the last marked one.
void quote_single_line(Format::formatter& ppf, const interval_set& set, int64_t rightmost,
                       const std::string& tag, const std::string& line, const std::string& number,
                       int64_t start) {
  Format::fprintf(ppf, "%s | %s@,", number, line);
  // Pads by the width of the number plus three blanks, the width of " | ", so that the first caret
  // column falls under the first character of the line.
  Format::fprintf(ppf, "%*s   ", static_cast<int>(number.size()), "");
  for (size_t i = 0; i < line.size(); ++i) {
    int64_t p = start + static_cast<int64_t>(i);
    // The tag opens before the caret of an interval's first character and closes after that of its
    // last, so the colour covers the carets and not the blanks between two intervals.
    if (set.is_start(p)) open_tag(ppf, tag);
    if (set.mem(p))
      Format::fprintf(ppf, "^");
    else if (p < rightmost)
      Format::pp_print_char(ppf, line[i] == '\t' ? '\t' : ' ');
    if (set.is_end(p)) Format::fprintf(ppf, "@}");
  }
  // Closes a tag still open when the marked text runs past the line's end.
  Format::fprintf(ppf, "@}@,");
}

}  // namespace

// Quotes the lines that the locations cover. A single line gets carets beneath it; several lines
// are printed in two columns with the unmarked characters replaced by dots. Dummy and zero-width
// locations are left out, and if none remain nothing is printed, not even the box.
void highlight_quote(Format::formatter& ppf, const line_getter& get_lines,
                     const std::string& highlight_tag, const std::vector<t>& locs, int max_lines) {
  // A location covers its characters from its start offset up to its end offset excluded.
  std::vector<interval_set::interval> intervals;
  for (const t& loc : locs)
    if (loc.start_offset() != -1 && loc.end_offset() != -1)
      intervals.push_back(
          {{loc.start_pos(), loc.start_offset()}, {loc.end_pos(), int64_t{loc.end_offset()} - 1}});
  const interval_set set = interval_set::of_intervals(intervals);
  std::optional<interval_set::interval> extrema = set.extrema();
  if (!extrema) return;
  const Lexing::position& leftmost = extrema->first.first;
  const Lexing::position& rightmost = extrema->second.first;

  std::vector<numbered_line> lines;
  for (input_line& line : get_lines(leftmost, rightmost)) {
    int64_t end = line.start_offset + static_cast<int64_t>(line.text.size()) - 1;
    std::optional<interval_set::bound> b = set.find_bound_in(line.start_offset, end);
    std::optional<int64_t> number;
    // A line's number is known only if a bound falls on it. The lines between two bounds get
    // theirs from `infer_line_numbers`.
    if (b) number = b->first.line_number;
    lines.emplace_back(number, std::move(line));
  }
  lines = infer_line_numbers(std::move(lines));
  auto number_text = [](const std::optional<int64_t>& n) {
    return n ? std::to_string(*n) : std::string();
  };

  Format::fprintf(ppf, "@[<v>");
  if (lines.size() == 1 && !lines[0].second.text.empty()) {
    const input_line& line = lines[0].second;
    quote_single_line(ppf, set, rightmost.char_offset, highlight_tag, line.text,
                      number_text(lines[0].first), line.start_offset);
  } else if (lines.size() > 1) {
    std::vector<std::pair<std::string, std::string>> columns;
    for (const auto& [number, line] : lines) {
      std::string marked = line.text;
      for (size_t i = 0; i < marked.size(); ++i)
        if (!set.mem(line.start_offset + static_cast<int64_t>(i))) marked[i] = '.';
      columns.emplace_back(number_text(number), std::move(marked));
    }
    Misc::pp_two_columns(ppf, columns, "|", max_lines);
  }
  Format::fprintf(ppf, "@]");
}

// Reads whole lines, from the one holding `start` to the one holding the last byte before `end`.
// With "ab\ncd\n" at offset 10 and an end offset of 14, it reads "ab" (start 10), sees that 13 is
// still below 14, reads "cd" (start 13), and stops at 16.
std::vector<input_line> lines_around(const Lexing::position& start, const Lexing::position& end,
                                     const std::function<void(int64_t)>& seek,
                                     const std::function<std::optional<char>()>& read_char) {
  std::vector<input_line> lines;
  seek(start.line_start);
  int64_t offset = start.line_start;  // of the next character
  int64_t line_start = offset;
  std::string text;
  auto close_line = [&] {
    // True when at least one byte was consumed, so a blank line is kept, as its newline counts,
    // but end of input right after a newline adds no extra line.
    if (line_start < offset) {
      lines.push_back({std::move(text), line_start});
      // A moved-from string has an unspecified value, so it is cleared before the next line is
      // collected.
      text.clear();
      line_start = offset;
    }
  };
  while (line_start < end.char_offset) {
    std::optional<char> c = read_char();
    if (!c) {
      close_line();
      break;
    }
    // Counts bytes dropped from the text too, both '\r' and '\n', so the start of the next line
    // remains a true offset into the input.
    ++offset;
    if (*c == '\r') continue;
    if (*c == '\n')
      close_line();
    else
      text += *c;
  }
  return lines;
}

// Buffer indices are absolute offsets less the offset of the buffer's first byte; the lines
// keep absolute offsets, like the positions they are compared with.
std::vector<input_line> lines_around_from_lexbuf(const Lexing::position& start,
                                                 const Lexing::position& end,
                                                 const Lexing::lexbuf& lb) {
  // The start of the first line has already been discarded from the buffer, so the empty result
  // lets the caller turn to the file. Past this test the index is never negative.
  if (start.line_start - lb.lex_abs_pos < 0) return {};
  const std::string& buffer = lb.lex_buffer;
  int64_t index = 0;
  return lines_around(
      start, end, [&](int64_t offset) { index = offset - lb.lex_abs_pos; },
      [&]() -> std::optional<char> {
        if (index >= static_cast<int64_t>(buffer.size())) return std::nullopt;
        return buffer[index++];
      });
}

std::vector<input_line> lines_around_from_phrasebuf(const Lexing::position& start,
                                                    const Lexing::position& end,
                                                    const std::string& phrase) {
  // A phrase starts at offset 0, so offsets serve directly as indices; the range test in the
  // reader covers a negative line start.
  int64_t index = 0;
  return lines_around(
      start, end, [&](int64_t offset) { index = offset; },
      [&]() -> std::optional<char> {
        if (index < 0 || index >= static_cast<int64_t>(phrase.size())) return std::nullopt;
        return phrase[index++];
      });
}

std::vector<input_line> lines_around_from_file(const Lexing::position& start,
                                               const Lexing::position& end,
                                               const std::string& fname) {
  try {
    // Opened in binary mode, so that offsets are byte offsets and no line-ending translation
    // shifts them.
    std::unique_ptr<in_channel> ic = open_in_bin(fname);
    std::vector<input_line> lines = lines_around(
        start, end, [&](int64_t offset) { ic->seek(offset); },
        [&]() -> std::optional<char> {
          char c;
          if (ic->input(&c, 1) == 0) return std::nullopt;
          return c;
        });
    ic->close();
    return lines;
  } catch (const Sys_error&) {
    // If the source can't be opened or read, the message is still printed, just without the quoted
    // lines.
    return {};
  }
}

// Tries the sources in order: the phrase text in interactive use, then the lexing buffer, then the
// file on disk. The file is reached only when the buffer is absent or gave no lines, and the
// special input names, which stand for no file, stop before it.
std::vector<input_line> lines_around_from_current_input(const Lexing::position& start,
                                                        const Lexing::position& end) {
  if (input_phrase_text && input_name == "//toplevel//")
    return lines_around_from_phrasebuf(start, end, **input_phrase_text);
  if (input_lexer_buffer) {
    std::vector<input_line> lines = lines_around_from_lexbuf(start, end, **input_lexer_buffer);
    if (!lines.empty()) return lines;
  }
  if (input_name == "//toplevel//" || input_name == "_none_" || input_name.empty()) return {};
  return lines_around_from_file(start, end, input_name);
}

// Goes back up to the phrase on the screen, prints it again over itself with the located parts in
// standout mode, and returns below what had been printed. It does nothing if the phrase has left
// the buffer or the screen.
void highlight_terminfo(const Lexing::lexbuf& lb, Format::formatter& ppf,
                        const std::vector<t>& locs) {
  Format::pp_print_flush(ppf);
  // The phrase starts at this index of the buffer; it is gone when the index is negative.
  const int64_t pos0 = -lb.lex_abs_pos;
  if (pos0 < 0) return;
  const std::string& buffer = lb.lex_buffer;
  const int64_t size = static_cast<int64_t>(buffer.size());
  // The distance up to the phrase: the newlines printed since, plus those in the phrase. With 3
  // printed and 2 in the phrase the cursor goes up 5, and after the reprint `resume` needs only
  // the 3.
  int lines = printed_line_count;
  for (int64_t i = pos0; i < size; ++i)
    if (buffer[i] == '\n') ++lines;
  out_channel& out = std_out();
  // The cursor can't reach a line that has scrolled away, so on a 24-line screen the highlighting
  // is given up from 22 lines on.
  if (lines >= Terminfo::num_lines(out) - 2) return;
  out.flush();
  Terminfo::backup(out, lines);
  out.output_string("# ");
  for (int64_t pos = 0; pos < size - pos0; ++pos) {
    // Each continuation line is indented by two blanks, the width of the "# " printed first, to
    // keep the columns aligned.
    if (pos > 0 && buffer[pos0 + pos - 1] == '\n') out.output_string("  ");
    auto starts_here = [pos](const t& l) { return l.start_offset() == pos; };
    auto ends_here = [pos](const t& l) { return l.end_offset() == pos; };
    if (std::any_of(locs.begin(), locs.end(), starts_here)) Terminfo::standout(out, true);
    if (std::any_of(locs.begin(), locs.end(), ends_here)) Terminfo::standout(out, false);
    out.output_char(buffer[pos0 + pos]);
  }
  Terminfo::standout(out, false);
  Terminfo::resume(out, printed_line_count);
  out.flush();
}

// ---- Reports ----

report_printer_ops batch_report_printer;
std::function<report_printer_ops()> report_printer;

report mkerror(const t& loc, std::vector<msg> sub, text_printer txt) {
  return {{report_kind::Report_error, {}}, {std::move(txt), loc}, std::move(sub)};
}

report error(report_opts o, std::string text) {
  return mkerror(o.loc, std::move(o.sub), msg_of_str(std::move(text)));
}

report error(std::string text) { return error({}, std::move(text)); }

void print_report(Format::formatter& ppf, const report& r) {
  // The printer is chosen anew for each report, so it follows the current input and terminal. The
  // local copy outlives the call, which matters because the operations keep references to it.
  const report_printer_ops printer = report_printer();
  printer.pp(printer, ppf, r);
}

void report_error(Format::formatter& ppf, const report& r) { print_report(ppf, r); }

Misc::Error_style::setting error_style() {
  return Clflags::error_style.value_or(Misc::Error_style::setting::Contextual);
}

namespace {

// The argument of "%a" for the printers that need none.
struct unit {};
void open_tbox(Format::formatter& ppf, unit) { Format::pp_open_tbox(ppf); }
void set_tab(Format::formatter& ppf, unit) { Format::pp_set_tab(ppf); }
void close_tbox(Format::formatter& ppf, unit) { Format::pp_close_tbox(ppf); }

bool is_error_kind(const report_kind& k) {
  switch (k.tag) {
    case report_kind::Report_error:
    case report_kind::Report_warning_as_error:
    case report_kind::Report_alert_as_error: return true;
    case report_kind::Report_warning:
    case report_kind::Report_alert: return false;
  }
  // Reached only for a tag outside the enumeration, which is then treated as an error.
  return true;
}

// The source lines under a location line, in the contextual style and for the current input.
void quote_source(Format::formatter& ppf, const report& r, const t& loc) {
  if (error_style() == Misc::Error_style::setting::Short || !is_quotable_loc(loc)) return;
  highlight_quote(ppf, lines_around_from_current_input, is_error_kind(r.kind) ? "error" : "warning",
                  {loc});
}

void print_loc_and_quote(Format::formatter& ppf, const report& r, const t& loc) {
  Format::fprintf(
      ppf, "@[<v>%a:@ %a@]", print_loc, loc,
      [&r](Format::formatter& f, const t& l) -> void { quote_source(f, r, l); }, loc);
}

// Binds an operation of the printer to the printer and the report, as "%a" wants it.
template <class X>
auto bound(const report_printer_ops& self, const report& r,
           report_printer_ops::op<X> report_printer_ops::*operation) {
  // Holds the printer and the report by reference, so the result must not be kept beyond the
  // printing call that made it.
  return [&self, &r, operation](Format::formatter& f, const X& x) -> void {
    (self.*operation)(self, r, f, x);
  };
}

// Prints location, kind and main text, then the submessages. The parts are reached through `self`
// and not called directly, so a table that replaces one of them, as the terminal printer does, has
// its version used here.
void batch_pp(const report_printer_ops& self, Format::formatter& ppf, const report& r) {
  setup_colors();
  print_updating_num_loc_lines(ppf, [&](Format::formatter& f) {
    auto main_loc = bound<t>(self, r, &report_printer_ops::pp_main_loc);
    auto kind = bound<report_kind>(self, r, &report_printer_ops::pp_report_kind);
    auto main_txt = bound<text_printer>(self, r, &report_printer_ops::pp_main_txt);
    auto submsgs = bound<std::vector<msg>>(self, r, &report_printer_ops::pp_submsgs);
    // The tab is set just after "Error: ", at the column where the main text begins. The trailing
    // "@." ends the line and flushes.
    Format::fprintf(f, "@[<v>%a%a%a: %a%a%a%a@]@.", open_tbox, unit{}, main_loc, r.main.loc, kind,
                    r.kind, set_tab, unit{}, main_txt, r.main.txt, submsgs, r.sub, close_tbox,
                    unit{});
  });
}

// A warning or alert turned into an error is headed as an error, with its origin in brackets: with
// id "8", "Warning 8" becomes "Error (warning 8)".
void batch_pp_report_kind(const report_printer_ops&, const report&, Format::formatter& ppf,
                          const report_kind& k) {
  switch (k.tag) {
    case report_kind::Report_error: Format::fprintf(ppf, "@{<error>Error@}"); break;
    case report_kind::Report_warning: Format::fprintf(ppf, "@{<warning>Warning@} %s", k.id); break;
    case report_kind::Report_warning_as_error:
      Format::fprintf(ppf, "@{<error>Error@} (warning %s)", k.id);
      break;
    case report_kind::Report_alert: Format::fprintf(ppf, "@{<warning>Alert@} %s", k.id); break;
    case report_kind::Report_alert_as_error:
      Format::fprintf(ppf, "@{<error>Error@} (alert %s)", k.id);
      break;
  }
}

void batch_pp_main_loc(const report_printer_ops&, const report& r, Format::formatter& ppf,
                       const t& loc) {
  print_loc_and_quote(ppf, r, loc);
}

void batch_pp_txt(const report_printer_ops&, const report&, Format::formatter& ppf,
                  const text_printer& txt) {
  Format::fprintf(ppf, "@[%t@]", txt);
}

void batch_pp_submsgs(const report_printer_ops& self, const report& r, Format::formatter& ppf,
                      const std::vector<msg>& msgs) {
  for (const msg& m : msgs)
    Format::fprintf(ppf, "@,%a", bound<msg>(self, r, &report_printer_ops::pp_submsg), m);
}

void batch_pp_submsg(const report_printer_ops& self, const report& r, Format::formatter& ppf,
                     const msg& m) {
  Format::fprintf(ppf, "@[%a  %a@]", bound<t>(self, r, &report_printer_ops::pp_submsg_loc), m.loc,
                  bound<text_printer>(self, r, &report_printer_ops::pp_submsg_txt), m.txt);
}

void batch_pp_submsg_loc(const report_printer_ops&, const report& r, Format::formatter& ppf,
                         const t& loc) {
  // A ghost location prints nothing, leaving only the two blanks and the text of the submessage.
  if (!loc.ghost()) print_loc_and_quote(ppf, r, loc);
}

report_printer_ops make_batch_report_printer() {
  return {.pp = batch_pp,
          .pp_report_kind = batch_pp_report_kind,
          .pp_main_loc = batch_pp_main_loc,
          .pp_main_txt = batch_pp_txt,
          .pp_submsgs = batch_pp_submsgs,
          .pp_submsg = batch_pp_submsg,
          .pp_submsg_loc = batch_pp_submsg_loc,
          .pp_submsg_txt = batch_pp_txt};
}

}  // namespace

// Keeps a reference to the buffer in the returned operations, so the buffer must outlive the
// printer.
report_printer_ops terminfo_toplevel_printer(const Lexing::lexbuf& lb) {
  report_printer_ops printer = batch_report_printer;
  printer.pp = [&lb](const report_printer_ops& self, Format::formatter& ppf, const report& r) {
    setup_colors();
    std::vector<t> locs;
    if (is_quotable_loc(r.main.loc)) locs.push_back(r.main.loc);
    for (const msg& m : r.sub)
      if (is_quotable_loc(m.loc)) locs.push_back(m.loc);
    highlight_terminfo(lb, ppf, locs);
    // Calls the batch `pp` but passes `self`, this modified table, so the empty `pp_main_loc`
    // below takes effect. Passing `batch_report_printer` instead would print the main location as
    // well.
    batch_report_printer.pp(self, ppf, r);
  };
  // The highlighting shows the main location.
  printer.pp_main_loc = [](const report_printer_ops&, const report&, Format::formatter&, const t&) {
  };
  printer.pp_submsg_loc = [](const report_printer_ops&, const report&, Format::formatter& ppf,
                             const t& loc) {
    if (!loc.ghost()) Format::fprintf(ppf, "%a:@ ", print_loc, loc);
  };
  return printer;
}

report_printer_ops best_toplevel_printer() {
  setup_terminal();
  // Highlighting needs both a capable terminal and the buffer holding the phrase; lacking either,
  // the batch form is used.
  if (terminal_status == Terminfo::status::Good_terminal && input_lexer_buffer)
    return terminfo_toplevel_printer(**input_lexer_buffer);
  return batch_report_printer;
}

report_printer_ops default_report_printer() {
  if (input_name == "//toplevel//") return best_toplevel_printer();
  return batch_report_printer;
}

// ---- Exceptions to reports ----

std::vector<error_converter> error_printers;

std::string Error::to_string() const { return exn_form("Location.Error", {Exn_arg::opaque()}); }

void register_error_of_exn(error_converter f) {
  // Inserted at the front, so the converter registered last is asked first and can take precedence
  // over earlier ones.
  error_printers.insert(error_printers.begin(), std::move(f));
}

std::optional<error_of_exn_result> error_of_exn(const Exn& e) {
  // `Already_displayed` tells the caller that there is nothing left to print; the registered
  // converters are not consulted.
  if (dynamic_cast<const Warnings::Errors*>(&e)) return Already_displayed{};
  for (const error_converter& convert : error_printers)
    if (std::optional<report> r = convert(e)) return std::move(*r);
  return std::nullopt;
}

// Prints the report of an exception, or rethrows it when no converter knows it. What is rethrown
// is `current`, which may be an exception raised by a converter and not the one passed in.
void report_exception(Format::formatter& ppf, const std::exception_ptr& e) {
  std::exception_ptr current = e;
  // Allows five restarts: a converter that raises on the first attempt is tried again with budget
  // 4, and so on down to 0, where a sixth failure is let through. This keeps converters that
  // always raise from looping for ever.
  for (int budget = 5;; --budget) {
    std::optional<error_of_exn_result> answer;
    try {
      // Two nested blocks are needed because a handler doesn't catch what is thrown by its
      // sibling: the inner one sorts the exception, the outer one catches what a converter throws
      // while handling it.
      try {
        std::rethrow_exception(current);
      } catch (const Exn& x) {
        answer = error_of_exn(x);
      } catch (...) {
        // Not one of the language's exceptions: no converter knows it.
      }
    } catch (...) {
      // A converter raised: start again with what it raised, while the budget lasts.
      if (budget == 0) throw;
      current = std::current_exception();
      continue;
    }
    if (!answer) std::rethrow_exception(current);
    if (const report* r = std::get_if<report>(&*answer)) print_report(ppf, *r);
    return;
  }
}

// ---- Warnings and alerts ----

std::function<std::optional<report>(const t&, const Warnings::t&)> warning_reporter;
std::function<std::optional<report>(const t&, const Warnings::alert&)> alert_reporter;
Format::formatter* warning_formatter = nullptr;

text_printer msg_of_str(std::string text) {
  return [text = std::move(text)](Format::formatter& ppf) { Format::pp_print_string(ppf, text); };
}

template <class Item>
std::optional<report> default_warning_alert_reporter(describer<Item> describe, kind_maker mk,
                                                     const t& loc, const Item& x) {
  std::optional<Warnings::reporting_information> info = describe(x);
  // No description means that nothing is to be reported, and the print functions then stay silent.
  if (!info) return std::nullopt;
  std::vector<msg> sub;
  for (auto& [sub_loc, text] : info->sub_locs)
    sub.push_back({msg_of_str(std::move(text)), sub_loc});
  return report{
      mk(info->is_error, info->id), {msg_of_str(std::move(info->message)), loc}, std::move(sub)};
}

// The template is defined in this source file, so the two forms are instantiated here for other
// translation units to link against.
template std::optional<report> default_warning_alert_reporter(describer<Warnings::t>, kind_maker,
                                                              const t&, const Warnings::t&);
template std::optional<report> default_warning_alert_reporter(describer<Warnings::alert>,
                                                              kind_maker, const t&,
                                                              const Warnings::alert&);

std::optional<report> default_warning_reporter(const t& loc, const Warnings::t& w) {
  return default_warning_alert_reporter<Warnings::t>(
      Warnings::report,
      [](bool is_error, const std::string& id) {
        return report_kind{
            is_error ? report_kind::Report_warning_as_error : report_kind::Report_warning, id};
      },
      loc, w);
}

std::optional<report> default_alert_reporter(const t& loc, const Warnings::alert& a) {
  return default_warning_alert_reporter<Warnings::alert>(
      Warnings::report_alert,
      [](bool is_error, const std::string& id) {
        return report_kind{
            is_error ? report_kind::Report_alert_as_error : report_kind::Report_alert, id};
      },
      loc, a);
}

std::optional<report> report_warning(const t& loc, const Warnings::t& w) {
  // Goes through the replaceable hook, not straight to the default, so an installed reporter can
  // change a warning or suppress it by returning nothing.
  return warning_reporter(loc, w);
}

void print_warning(const t& loc, Format::formatter& ppf, const Warnings::t& w) {
  if (std::optional<report> r = report_warning(loc, w)) print_report(ppf, *r);
}

void prerr_warning(const t& loc, const Warnings::t& w) {
  // Dereferences a pointer that is null until `init()` has set it.
  print_warning(loc, *warning_formatter, w);
}

std::optional<report> report_alert(const t& loc, const Warnings::alert& a) {
  return alert_reporter(loc, a);
}

void print_alert(const t& loc, Format::formatter& ppf, const Warnings::alert& a) {
  if (std::optional<report> r = report_alert(loc, a)) print_report(ppf, *r);
}

void prerr_alert(const t& loc, const Warnings::alert& a) {
  print_alert(loc, *warning_formatter, a);
}

void alert(alert_opts o, const std::string& kind, const t& loc, const std::string& message) {
  prerr_alert(loc, Warnings::alert{kind, message, o.def, o.use});
}

void alert(const std::string& kind, const t& loc, const std::string& message) {
  alert({}, kind, loc, message);
}

void deprecated(alert_opts o, const t& loc, const std::string& message) {
  // A deprecation is an ordinary alert of a fixed kind, so it passes through `alert_reporter` like
  // the others.
  alert(std::move(o), "deprecated", loc, message);
}

void deprecated(const t& loc, const std::string& message) { deprecated({}, loc, message); }

// ---- Start-up ----

void init() {
  input_name = "_none_";
  input_lexer_buffer.reset();
  input_phrase_text.reset();
  terminal_status = Terminfo::status::Unprobed;
  printed_line_count = 0;

  batch_report_printer = make_batch_report_printer();
  report_printer = default_report_printer;

  warning_reporter = default_warning_reporter;
  warning_formatter = &Format::err_formatter();
  alert_reporter = default_alert_reporter;
  // Empties the whole registry, so other modules must register their converters after this
  // function has run, and again after each later call.
  error_printers.clear();

  // `input_name` is read when an error is converted, not at registration, so the report names the
  // input current at that time.
  register_error_of_exn([](const Exn& e) -> std::optional<report> {
    if (auto* s = dynamic_cast<const Sys_error*>(&e))
      return errorf({.loc = in_file(input_name)}, "I/O error: %s", s->text());
    return std::nullopt;
  });
  // Registered last, hence asked before the I/O converter. The report is already inside the
  // exception and is handed over as it is.
  register_error_of_exn([](const Exn& e) -> std::optional<report> {
    if (auto* err = dynamic_cast<const Error*>(&e)) return err->get();
    return std::nullopt;
  });
}

}  // namespace tavik::Location
