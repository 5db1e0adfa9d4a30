/*
 * Checks how source locations are printed, how the source lines they cover are quoted, and how
 * errors, warnings, alerts and exceptions become printed reports. Small helpers build positions
 * from raw offsets and render the result to a string, which is compared with the exact expected
 * text. Much of the behaviour depends on process-wide settings such as the input name, the error
 * style and the warning options, so the fixtures start from fresh state and the tests set these
 * before printing. Checks that need a process of their own, for once-read settings or the standard
 * streams, run in a forked child and compare its captured output.
 */
#include "tavik/parsing/location.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <initializer_list>
#include <stdexcept>
#include <string>
#include <vector>

#include "tests/parsing/parsed_dump.h"
#include "tests/support/global_state.h"
#include "tests/support/process.h"
#include "tavik/utils/channels.h"
#include "tavik/utils/clflags.h"
#include "tavik/utils/exn.h"
#include "tavik/utils/format.h"
#include "tavik/utils/misc_color.h"
#include "tavik/utils/parsing.h"
#include "tavik/utils/sys.h"
#include "tavik/utils/warnings.h"

namespace tavik {
namespace {

using Location::report;
using Location::t;

Lexing::position pos(std::string_view file, int32_t line, int32_t line_start, int32_t offset) {
  return {interned_string(file), line, line_start, offset};
}

t span_at(std::string_view file, int64_t line1, int64_t bol1, int64_t off1, int64_t line2,
          int64_t bol2, int64_t off2) {
  return {pos(file, line1, bol1, off1), pos(file, line2, bol2, off2), false};
}

// Printing goes through Location::print_report, so the text depends on the settings at the time of
// this call and not on those in force when the report was built.
std::string printed_report(const report& r) {
  return test::dump([&](Format::formatter& f) { Location::print_report(f, r); });
}

using LocationTest = test::Fresh_state;

// ---- Locations in their fixed layouts ----

TEST_F(LocationTest, PrintLocLayouts) {
  struct {
    const char* input_name;
    t loc;
    const char* text;
  } cases[] = {
      {"_none_", span_at("a.qx", 3, 10, 14, 3, 10, 19), "File \"a.qx\", line 3, characters 4-9"},
      {"", span_at("", 3, 10, 14, 3, 10, 19), "Line 3, characters 4-9"},
      {"b.qx", span_at("", 3, 10, 14, 3, 10, 19), "File \"b.qx\", line 3, characters 4-9"},
      {"_none_", span_at("//toplevel//", 3, 10, 14, 3, 10, 19), "Line 3, characters 4-9"},
      {"_none_", span_at("a.qx", 3, 10, 14, 5, 30, 32), "File \"a.qx\", lines 3-5, characters 4-2"},
      {"_none_", Location::none, "File \"_none_\", line 1"},
      {"_none_", span_at("a.qx", 0, 0, 4, 0, 0, 6), "File \"a.qx\", line 1, characters 4-6"},
      {"_none_", span_at("a.qx", 4, 0, 4, 0, 0, 6), "File \"a.qx\", line 4, characters 4-6"},
      // A column of exactly -1 drops the characters part; other negative columns are printed.
      {"_none_", span_at("a.qx", 2, 10, 9, 2, 10, 12), "File \"a.qx\", line 2"},
      {"_none_", span_at("a.qx", 2, 10, 10, 2, 10, 9), "File \"a.qx\", line 2"},
      {"_none_", span_at("a.qx", 2, 10, 8, 2, 10, 12), "File \"a.qx\", line 2, characters -2-2"},
  };
  for (const auto& c : cases) {
    // The fallback name is global, so each row sets it; otherwise a row would inherit the name of
    // the row before.
    Location::input_name = c.input_name;
    EXPECT_EQ(test::dump([&](Format::formatter& f) { Location::print_loc(f, c.loc); }), c.text);
  }
}

TEST_F(LocationTest, PrintLocs) {
  auto locs = [](const std::vector<t>& l) {
    return test::dump(
        [&](Format::formatter& f) { Format::fprintf(f, "@[%a@]", Location::print_locs, l); });
  };
  // An empty list prints nothing at all, not even a separator.
  EXPECT_EQ(locs({}), "");
  EXPECT_EQ(locs({span_at("a.qx", 1, 0, 0, 1, 0, 1), Location::none}),
            "File \"a.qx\", line 1, characters 0-1, File \"_none_\", line 1");
}

// The prefix map is read once per process, on the first relative path made absolute: these
// tests look at absolute paths in children.
TEST_F(LocationTest, AbsolutePaths) {
  // Read in the parent: the forked child starts in the same directory, so the expected text can be
  // built here.
  const std::string cwd = Sys::getcwd();
  test::process_result r = test::run_forked([] {
    // Dot segments are resolved textually, as none of these directories need exist: a/./b/../c
    // becomes a/c under the current directory. Going up from /x leaves "/", and "./" is the
    // current directory without a trailing slash.
    for (const char* path : {"a/./b/../c", "/", "/x/./y/../z", "/x/..", "./"})
      std_out().output_string(Location::absolute_path(path) + "\n");
  });
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out, cwd + "/a/c\n/\n/x/z\n/\n" + cwd + "\n");
}

TEST_F(LocationTest, FileNamesUnderAbsname) {
  const std::string cwd = Sys::getcwd();
  test::process_result r = test::run_forked([] {
    // With absname still unset the name comes back exactly as given.
    std_out().output_string(Location::show_filename("a/b.qx") + "\n");
    Clflags::absname = true;
    std_out().output_string(Location::show_filename("a/./b/../c.qx") + "\n");
    // print_loc shows its file name under the same flag, so x.qx gets the current directory in
    // front. It ends without a newline, which is why the expected output has none either.
    Location::print_loc(Format::std_formatter(), Location::in_file("x.qx"));
  });
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out, "a/b.qx\n" + cwd + "/a/c.qx\nFile \"" + cwd + "/x.qx\", line 1");
}

TEST_F(LocationTest, PrefixMapRewritesOnlyRelativePaths) {
  const std::string cwd = Sys::getcwd();
  // The variable is set inside the child and before the first path is made absolute, because the
  // map is not read again later. An entry has the form target=source, so here the current
  // directory is replaced by /src.
  test::process_result r = test::run_forked([&] {
    ::setenv("BUILD_PATH_PREFIX_MAP", ("/src=" + cwd).c_str(), 1);
    // The first path is relative, so it is normalized, made absolute and then mapped to /src/b.qx.
    // The second names the same file but is absolute already, and absolute_path leaves it alone.
    for (const std::string& path : {std::string("a/../b.qx"), cwd + "/b.qx"})
      std_out().output_string(Location::absolute_path(path) + "\n");
    // Unlike absolute_path, this call does map a path that is already absolute. One outside the
    // mapped directory comes back unchanged.
    std_out().output_string(Location::rewrite_absolute_path(cwd + "/c.qx") + "\n");
    std_out().output_string(Location::rewrite_absolute_path("/elsewhere/c.qx") + "\n");
  });
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out, "/src/b.qx\n" + cwd + "/b.qx\n/src/c.qx\n/elsewhere/c.qx\n");
}

TEST_F(LocationTest, PositionsAndLexerBuffers) {
  // The column is derived from the two offsets: 10 - 4 = 6.
  Location::pos_info info = Location::get_pos_info(pos("a.qx", 2, 4, 10));
  EXPECT_EQ(info.file_name, "a.qx");
  EXPECT_EQ(info.line_number, 2);
  EXPECT_EQ(info.column, 6);

  Lexing::lexbuf lb = Lexing::from_string("abc");
  Location::init(lb, "m.qx");
  EXPECT_EQ(lb.lex_curr_p, pos("m.qx", 1, 0, 0));
  lb.lex_start_p = pos("m.qx", 1, 0, 1);
  // curr pairs the two lexer positions as they stand. Here the start, offset 1, lies after the
  // end, offset 0, and they are neither swapped nor checked.
  EXPECT_EQ(Location::curr(lb), (t{pos("m.qx", 1, 0, 1), pos("m.qx", 1, 0, 0), false}));

  EXPECT_EQ(Location::mkloc(7, Location::none).txt, 7);
  EXPECT_TRUE(Location::is_none(Location::mknoloc(std::string("x")).loc));
}

TEST_F(LocationTest, LocationsOfTheRuleBeingReduced) {
  // A symbol spanning offsets 2 to 9, made of two right-hand side items at 2-4 and 5-9.
  Parsing::reduction r{
      pos("g.qx", 1, 0, 2),
      pos("g.qx", 1, 0, 9),
      {{pos("g.qx", 1, 0, 2), pos("g.qx", 1, 0, 4)}, {pos("g.qx", 1, 0, 5), pos("g.qx", 1, 0, 9)}}};
  // The location functions below take no reduction as argument; they read the one made current
  // here, so this object has to exist before they are called.
  Parsing::reducing during(r);
  EXPECT_EQ(Location::symbol_rloc(), (t{r.symbol_start, r.symbol_end, false}));
  EXPECT_TRUE(Location::symbol_gloc().ghost());
  // Items are counted from 1 as in a grammar rule, so item 2 is rhs[1].
  EXPECT_EQ(Location::rhs_loc(2), (t{r.rhs[1].first, r.rhs[1].second, false}));
  // The interval runs from the start of item 1 to the end of item 2, offsets 2 to 9, and includes
  // the gap between them.
  EXPECT_EQ(Location::rhs_interval(1, 2), (t{r.rhs[0].first, r.rhs[1].second, false}));
  // With two items the valid numbers are 1 and 2; both neighbours, 3 and 0, raise instead of
  // reading outside the vector.
  EXPECT_THROW(Location::rhs_loc(3), Invalid_argument);
  EXPECT_THROW(Location::rhs_loc(0), Invalid_argument);
}

TEST_F(LocationTest, CountsPrintedLines) {
  std::string out;
  Format::formatter ppf(out);
  // The extra argument 1 is handed on to the printer. Its vertical box turns each @, into a
  // newline, which gives two lines and a count of 2.
  Location::print_updating_num_loc_lines(
      ppf, [](Format::formatter& f, int n) { Format::fprintf(f, "@[<v>%d@,%d@,@]", n, n + 1); }, 1);
  EXPECT_EQ(out, "1\n2\n");
  EXPECT_EQ(Location::printed_line_count, 2);
  // The counting ends with the printer, also when the printer raises.
  EXPECT_THROW(Location::print_updating_num_loc_lines(
                   ppf, [](Format::formatter&) -> void { throw Not_found(); }),
               Not_found);
  // Two more newlines go through the same formatter after the printer has raised. If the counting
  // hook had been left in place, the count would now be 4 and not 2.
  Format::fprintf(ppf, "@\n@\n");
  Format::pp_print_flush(ppf);
  EXPECT_EQ(Location::printed_line_count, 2);
  Location::reset();
  EXPECT_EQ(Location::printed_line_count, 0);
}

// ---- Quoting source lines ----

using bound = Location::interval_set::bound;

// A bound carries a position together with its offset. The position is a dummy apart from that
// offset, since the set tests compare offsets alone.
bound at(int64_t offset) { return {pos("", 1, 0, offset), offset}; }

std::string intervals_of(const Location::interval_set& s) {
  std::string out;
  for (const auto& [a, b] : s.intervals())
    out += "[" + std::to_string(a.second) + "," + std::to_string(b.second) + "]";
  return out;
}

TEST(IntervalSet, Merging) {
  // Both ends of an interval are inclusive, so 3 to 3 holds one character. Intervals merge when
  // they share an offset, as 1-4 and 4-8 do; 1-2 and 3-4 are neighbours without a shared offset
  // and stay apart.
  struct {
    std::vector<Location::interval_set::interval> intervals;
    const char* set;
  } cases[] = {
      {{}, ""},
      {{{at(5), at(3)}}, ""},                            // ends before it starts
      {{{at(3), at(3)}}, "[3,3]"},                       // one character
      {{{at(1), at(4)}, {at(3), at(8)}}, "[1,8]"},       // overlapping
      {{{at(1), at(4)}, {at(4), at(8)}}, "[1,8]"},       // touching
      {{{at(1), at(9)}, {at(2), at(3)}}, "[1,9]"},       // nested
      {{{at(6), at(7)}, {at(1), at(2)}}, "[1,2][6,7]"},  // apart, in any order
      {{{at(1), at(2)}, {at(6), at(5)}, {at(3), at(4)}}, "[1,2][3,4]"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(intervals_of(Location::interval_set::of_intervals(c.intervals)), c.set);
}

TEST(IntervalSet, Queries) {
  auto s = Location::interval_set::of_intervals({{at(2), at(4)}, {at(8), at(9)}});
  // Membership includes both ends: 2 and 4 belong to the first interval, 1 and 5 lie just outside
  // it.
  EXPECT_FALSE(s.mem(1));
  EXPECT_TRUE(s.mem(2));
  EXPECT_TRUE(s.mem(4));
  EXPECT_FALSE(s.mem(5));
  EXPECT_EQ(s.find_bound_in(3, 8)->second, 4);  // the end of the first comes before the second
  // The searched range includes its upper limit, so 0 to 2 finds the start at 2. The range 5 to 7
  // falls in the gap between the intervals and finds nothing.
  EXPECT_EQ(s.find_bound_in(0, 2)->second, 2);
  EXPECT_FALSE(s.find_bound_in(5, 7));
  EXPECT_EQ(s.is_start(8)->char_offset, 8);
  // Offset 9 is in the set but ends its interval, and is_start tells the two apart.
  EXPECT_FALSE(s.is_start(9));
  EXPECT_EQ(s.is_end(4)->char_offset, 4);
  EXPECT_EQ(s.extrema()->first.second, 2);
  EXPECT_EQ(s.extrema()->second.second, 9);
  // An empty set has no extremes, so the result is empty and has to be checked before use.
  EXPECT_FALSE(Location::interval_set::of_intervals({}).extrema());
}

TEST(Quoting, InferLineNumbers) {
  // Each entry is a known line number or none; the line's text and offset are dummies. Numbers
  // still missing afterwards are shown as an underscore.
  auto numbers = [](std::vector<std::optional<int64_t>> known) {
    std::vector<Location::numbered_line> lines;
    for (auto n : known) lines.push_back({n, {"", 0}});
    std::string out;
    for (const auto& [n, line] : Location::infer_line_numbers(lines))
      out += (n ? std::to_string(*n) : "_") + " ";
    return out;
  };
  // One known number fixes the others by their distance from it: 7 at index 1 gives 6 before and 8
  // after.
  EXPECT_EQ(numbers({std::nullopt, 7, std::nullopt}), "6 7 8 ");
  EXPECT_EQ(numbers({3, std::nullopt, 5}), "3 4 5 ");
  EXPECT_EQ(numbers({3, std::nullopt, 9}), "3 _ 9 ");
  EXPECT_EQ(numbers({std::nullopt, std::nullopt}), "_ _ ");
}

// Each line shows as its start offset, a colon and its text, closed by a bar, so an empty line is
// still visible, as in "7:|".
std::string lines_text(const std::vector<Location::input_line>& lines) {
  std::string out;
  for (const auto& l : lines) out += std::to_string(l.start_offset) + ":" + l.text + "|";
  return out;
}

TEST(Quoting, LinesAround) {
  const std::string text = "ab\r\ncd\n\nef";  // lines at 0, 4, 7, 8
  // The start position supplies the offset where its line begins and the end position supplies
  // just an offset; the other fields of the end are dummies.
  auto around = [&](int64_t bol, int64_t end) {
    return lines_text(
        Location::lines_around_from_phrasebuf(pos("", 1, bol, bol), pos("", 1, 0, end), text));
  };
  // Reading stops with the line that holds the end offset. The carriage return is cut from the
  // text but still counts in offsets, so the second line starts at 4.
  EXPECT_EQ(around(0, 1), "0:ab|");
  EXPECT_EQ(around(0, 5), "0:ab|4:cd|");
  EXPECT_EQ(around(4, 9), "4:cd|7:|8:ef|");
  EXPECT_EQ(around(8, 40), "8:ef|");  // past the end of the text
  // The text is 10 characters long, so a line start of 12 lies beyond it and yields no lines.
  EXPECT_EQ(around(12, 14), "");
}

TEST(Quoting, LinesFromALexerBufferKeepAbsoluteOffsets) {
  Lexing::lexbuf lb = Lexing::from_string("cd\nef\n");
  // Positions are absolute, so they are shifted by this base to index the buffer: the line start
  // 103 is index 3, where "ef" begins. The returned offset is absolute again.
  lb.lex_abs_pos = 100;  // the buffer holds the input from offset 100 on
  EXPECT_EQ(lines_text(
                Location::lines_around_from_lexbuf(pos("", 2, 103, 104), pos("", 2, 103, 105), lb)),
            "103:ef|");
  // A line starting at 90 begins before the buffer's first offset, 100, so its text is no longer
  // there and the result is empty.
  EXPECT_EQ(
      lines_text(Location::lines_around_from_lexbuf(pos("", 1, 90, 95), pos("", 1, 90, 96), lb)),
      "");
}

TEST(Quoting, LinesFromAFile) {
  test::temp_dir dir;
  test::write_file(dir.file("a.qx"), "one\ntwo\n");
  EXPECT_EQ(lines_text(Location::lines_around_from_file(pos("", 2, 4, 5), pos("", 2, 4, 6),
                                                        dir.file("a.qx"))),
            "4:two|");
  // A file that cannot be read gives no lines and raises nothing, so a report can still be printed
  // without its quote.
  EXPECT_EQ(lines_text(Location::lines_around_from_file(pos("", 2, 4, 5), pos("", 2, 4, 6),
                                                        dir.file("missing.qx"))),
            "");
}

TEST_F(LocationTest, LinesFromTheCurrentInput) {
  test::temp_dir dir;
  test::write_file(dir.file("a.qx"), "from the file\n");
  const std::string phrase = "from the phrase\n";
  Lexing::lexbuf lb = Lexing::from_string("from the buffer\n");
  Lexing::position start = pos("", 1, 0, 0), end = pos("", 1, 0, 4);
  // Takes no source argument: the text is chosen from the global input name, phrase and lexer
  // buffer, which the steps below change one at a time.
  auto current = [&] { return lines_text(Location::lines_around_from_current_input(start, end)); };

  Location::input_name = dir.file("a.qx");
  EXPECT_EQ(current(), "0:from the file|");
  Location::input_phrase_text = &phrase;  // used only for interactive input
  EXPECT_EQ(current(), "0:from the file|");
  // For an input with a real file name the lexer buffer is preferred to the file on disk.
  Location::input_lexer_buffer = &lb;
  EXPECT_EQ(current(), "0:from the buffer|");
  // Under the interactive name the phrase comes first, ahead of the lexer buffer that is still
  // set.
  Location::input_name = "//toplevel//";
  EXPECT_EQ(current(), "0:from the phrase|");
  Location::input_phrase_text.reset();
  lb.lex_abs_pos = 50;  // the buffer no longer holds the line, and there is no file to read
  EXPECT_EQ(current(), "");
  // The placeholder name is not opened as a file either.
  Location::input_name = "_none_";
  EXPECT_EQ(current(), "");
}

// The quote of locations over `text` (lines numbered from 1, one position per offset).
std::string quote(const std::string& text, const std::vector<std::pair<int64_t, int64_t>> spans,
                  int max_lines = 10) {
  auto position = [&](int64_t offset) {
    int64_t line = 1, bol = 0;
    for (int64_t i = 0; i < offset && i < static_cast<int64_t>(text.size()); ++i)
      if (text[i] == '\n') ++line, bol = i + 1;
    return pos("", line, bol, offset);
  };
  std::vector<t> locs;
  for (auto [a, b] : spans) locs.push_back({position(a), position(b), false});
  return test::dump([&](Format::formatter& f) {
    // highlight_quote gets its source through the callback, so the quoted text comes from this
    // string and no global input is involved.
    Location::highlight_quote(
        f,
        [&](const Lexing::position& s, const Lexing::position& e) {
          return Location::lines_around_from_phrasebuf(s, e, text);
        },
        "error", locs, max_lines);
  });
}

TEST(Quoting, HighlightQuote) {
  // Span ends are exclusive, so 8 to 11 gives three carets. They are indented by 4 columns for "1
  // | " and 8 for the text before the span.
  EXPECT_EQ(quote("let x = foo\n", {{8, 11}}), "1 | let x = foo\n            ^^^\n");
  // Tabs stay under tabs so that the carets align.
  EXPECT_EQ(quote("\tx =\tfoo\n", {{5, 8}}), "1 | \tx =\tfoo\n    \t   \t^^^\n");
  // Overlapping locations make one run of carets.
  EXPECT_EQ(quote("abcdefgh\n", {{1, 4}, {3, 6}}), "1 | abcdefgh\n     ^^^^^\n");
  // Empty locations and unknown offsets cover nothing.
  EXPECT_EQ(quote("abc\n", {{1, 1}}), "");
  // An offset of -1 stands for an unknown one and removes the whole span, although its other end
  // is inside the text.
  EXPECT_EQ(quote("abc\n", {{-1, 2}}), "");
  // A span running past its line is marked up to the line's end.
  EXPECT_EQ(quote("ab\ncd\n", {{1, 30}}), "1 | .b\n2 | cd\n");
  // All within one line, so carets are used, and they stop at the end of the text: offsets 1 and 2
  // give two carets, not 29.
  EXPECT_EQ(quote("abc", {{1, 30}}), "1 | abc\n     ^^\n");
  // Carriage returns never reach the quote.
  EXPECT_EQ(quote("a\r\nbc\r\n", {{0, 5}}), "1 | a\n2 | bc\n");
}

TEST(Quoting, LongQuotesAreElided) {
  // Twelve lines exceed the limit of 10, so the quote keeps the first 5, a line of dots and the
  // last 4, which makes 10 rows. Numbers are padded to the width of the largest, hence " 1" beside
  // "10".
  std::string text;
  for (int i = 1; i <= 12; ++i) text += "l" + std::to_string(i) + "\n";
  EXPECT_EQ(quote(text, {{0, static_cast<int64_t>(text.size()) - 1}}),
            " 1 | l1\n 2 | l2\n 3 | l3\n 4 | l4\n 5 | l5\n...\n 9 | l9\n10 | l10\n11 | l11\n"
            "12 | l12\n");
  // With a limit of 2, one line and the dots already fill the quote, so no closing lines follow.
  EXPECT_EQ(quote("a\nb\nc\n", {{0, 5}}, 2), "1 | a\n...\n");
}

// ---- Whole reports on a small source file ----

// Offsets: line 1 from 0, line 2 from 10 ("foo" at 18-20), line 3 from 22, line 4 from 30,
// line 5 from 36, end of file at 42.
const char* const source = "let x = 1\nlet y = foo\nlet z =\n  bar\n  baz\n";

// Gives each test a small source file in a directory of its own and makes it the current input,
// which is what lets reports quote it. The helpers build locations in that file and the header
// text expected for them.
class ReportTest : public test::Fresh_state {
 protected:
  void SetUp() override {
    // The base set-up runs first, so the input name assigned below is the one the test body sees.
    test::Fresh_state::SetUp();
    file = dir.file("a.qx");
    test::write_file(file, source);
    Location::input_name = file;
  }

  t loc(int64_t line1, int64_t col1, int64_t line2, int64_t col2) const {
    static const int64_t bol[] = {0, 0, 10, 22, 30, 36, 42, 43};
    return span_at(file, line1, bol[line1], bol[line1] + col1, line2, bol[line2],
                   bol[line2] + col2);
  }

  // Leaves out the closing colon, because in coloured output the bold part ends before it.
  std::string place(const std::string& where) const { return "File \"" + file + "\", " + where; }
  std::string located(const std::string& where) const { return place(where) + ":\n"; }

  test::temp_dir dir;
  std::string file;
};

TEST_F(ReportTest, ErrorInBothStyles) {
  report r = Location::errorf({.loc = loc(2, 8, 2, 11)}, "Unbound value %s", "foo");
  const std::string contextual = located("line 2, characters 8-11") +
                                 "2 | let y = foo\n"
                                 "            ^^^\n"
                                 "Error: Unbound value foo\n";
  EXPECT_EQ(printed_report(r), contextual);
  // The same report object is printed again after the change, so the style must be read while
  // printing. The short style keeps the header and message and drops the quote.
  Clflags::error_style = Misc::Error_style::setting::Short;
  EXPECT_EQ(printed_report(r), located("line 2, characters 8-11") + "Error: Unbound value foo\n");
  Clflags::error_style = Misc::Error_style::setting::Contextual;
  EXPECT_EQ(printed_report(r), contextual);
}

TEST_F(ReportTest, WarningInBothStyles) {
  // Repeats the same warning under whatever options are set at the moment of the call.
  auto warning = [&] {
    return test::dump([&](Format::formatter& f) {
      Location::print_warning(loc(1, 4, 1, 5), f, Warnings::Unused_var{.name = "x"});
    });
  };
  EXPECT_EQ(warning(), located("line 1, characters 4-5") +
                           "1 | let x = 1\n"
                           "        ^\n"
                           "Warning 26 [unused-var]: unused variable x.\n");
  Clflags::error_style = Misc::Error_style::setting::Short;
  EXPECT_EQ(warning(),
            located("line 1, characters 4-5") + "Warning 26 [unused-var]: unused variable x.\n");
  // Turns warning 26 into an error, which changes its label. The style is still Short, so there is
  // no quote.
  Warnings::parse_options(true, "+26");
  EXPECT_EQ(warning(), located("line 1, characters 4-5") +
                           "Error (warning 26 [unused-var]): unused variable x.\n");
  // The error is counted; its failure is reported already and prints nothing.
  try {
    // Raises because the warning above was printed as an error; the next line is reached just when
    // that fails to happen.
    Warnings::check_fatal();
    ADD_FAILURE() << "no failure";
  } catch (const Warnings::Errors&) {
    EXPECT_EQ(test::dump([](Format::formatter& f) {
                Location::report_exception(f, std::current_exception());
              }),
              "");
  }
  // A disabled warning prints nothing at all.
  Warnings::parse_options(false, "-26");
  // Disabling wins over the error setting made earlier: the warning is neither printed nor
  // labelled as an error.
  EXPECT_EQ(warning(), "");
}

TEST_F(ReportTest, MultiLineSpan) {
  report r = Location::errorf({.loc = loc(3, 4, 5, 5)}, "Mismatch");
  EXPECT_EQ(printed_report(r), located("lines 3-5, characters 4-5") +
                                   "3 | ....z =\n"
                                   "4 |   bar\n"
                                   "5 |   baz\n"
                                   "Error: Mismatch\n");
}

TEST_F(ReportTest, SpansPastTheEndOfTheFile) {
  // Offsets 38 to 60 in a file of 42 characters. The header keeps the columns as given, while the
  // carets cover just the three characters of baz.
  t beyond = loc(5, 2, 5, 24);
  EXPECT_EQ(printed_report(Location::errorf({.loc = beyond}, "Runs off")),
            located("line 5, characters 2-24") +
                "5 |   baz\n"
                "      ^^^\n"
                "Error: Runs off\n");
  EXPECT_EQ(printed_report(Location::errorf({.loc = loc(7, 0, 7, 3)}, "Far off")),
            located("line 7, characters 0-3") + "Error: Far off\n");
}

TEST_F(ReportTest, SubMessages) {
  // Only the current input is quoted, even when another file exists.
  const std::string other = dir.file("b.qx");
  test::write_file(other, source);
  report r =
      Location::errorf({.loc = loc(2, 8, 2, 11),
                        .sub = {Location::msgf(loc(1, 4, 1, 5), "%s defined here", "first"),
                                Location::msgf(span_at(other, 1, 0, 0, 1, 0, 2), "elsewhere"),
                                Location::msgf("a hint")}},
                       "Unbound value foo");
  // Sub-messages follow the main message in the order given, indented by two spaces. One with a
  // location has its own header first; the hint without a location has none.
  EXPECT_EQ(printed_report(r), located("line 2, characters 8-11") +
                                   "2 | let y = foo\n"
                                   "            ^^^\n"
                                   "Error: Unbound value foo\n" +
                                   located("line 1, characters 4-5") +
                                   "1 | let x = 1\n"
                                   "        ^\n"
                                   "  first defined here\n"
                                   "File \"" +
                                   other +
                                   "\", line 1, characters 0-2:\n"
                                   "  elsewhere\n"
                                   "  a hint\n");
}

TEST_F(ReportTest, NoLocationAndFileLevelReports) {
  // A report made without a location uses the empty one, which prints as _none_ and has nothing to
  // quote.
  EXPECT_EQ(printed_report(Location::error("Nothing here")),
            "File \"_none_\", line 1:\nError: Nothing here\n");
  auto pp_int = [](Format::formatter& f, int n) { Format::fprintf(f, "code %d", n); };
  // The location is made from the current input name, so it names the file but has no columns and
  // no quote.
  EXPECT_EQ(printed_report(Location::error_of_printer_file(pp_int, 3)),
            located("line 1") + "Error: code 3\n");
}

TEST_F(ReportTest, Colours) {
  report r = Location::errorf({.loc = loc(2, 8, 2, 11)}, "Unbound value %s", "foo");
  auto coloured = [&] {
    return test::dump([&](Format::formatter& f) {
      // Colours are attached as format tags, and this formatter has to be told to turn them into
      // escape sequences before anything is printed.
      Misc::Color::set_color_tag_handling(f);
      Location::print_report(f, r);
      Location::print_warning(loc(1, 4, 1, 5), f, Warnings::Unused_var{.name = "x"});
    });
  };
  Clflags::color = Misc::Color::setting::Always;
  // Locations are bold, errors bold red and warnings bold magenta. In each case the reset comes
  // right after the marked words, before the colon or the number.
  const std::string bold = "\x1b[1m", red = "\x1b[1;31m", magenta = "\x1b[1;35m", reset = "\x1b[0m";
  auto lines = [](std::initializer_list<std::string> l) {
    std::string text;
    for (const std::string& line : l) text += line + "\n";
    return text;
  };
  EXPECT_EQ(coloured(), lines({
                            bold + place("line 2, characters 8-11") + reset + ":",
                            "2 | let y = foo",
                            "            " + red + "^^^" + reset,
                            red + "Error" + reset + ": Unbound value foo",
                            bold + place("line 1, characters 4-5") + reset + ":",
                            "1 | let x = 1",
                            "        " + magenta + "^" + reset,
                            magenta + "Warning" + reset + " 26 [unused-var]: unused variable x.",
                        }));
  test::reset_global_state();
  // Set again after the reset, since the quotes below are found through the input name.
  Location::input_name = file;
  Clflags::color = Misc::Color::setting::Never;
  EXPECT_EQ(coloured(), located("line 2, characters 8-11") +
                            "2 | let y = foo\n"
                            "            ^^^\n"
                            "Error: Unbound value foo\n" +
                            located("line 1, characters 4-5") +
                            "1 | let x = 1\n"
                            "        ^\n"
                            "Warning 26 [unused-var]: unused variable x.\n");
}

TEST_F(ReportTest, FormattingIsDeferredToPrinting) {
  int calls = 0;
  auto pp_counted = [&calls](Format::formatter& f, const std::string& s) {
    ++calls;
    Format::pp_print_string(f, s);
  };
  // The string argument is a temporary that is gone after this statement, yet it is printed below,
  // so the report has to keep its own value.
  report r = Location::errorf("Bad %a", pp_counted, std::string("thing"));
  EXPECT_EQ(calls, 0);
  EXPECT_EQ(printed_report(r), "File \"_none_\", line 1:\nError: Bad thing\n");
  EXPECT_EQ(printed_report(r), "File \"_none_\", line 1:\nError: Bad thing\n");
  // The text is not cached: each of the two printings ran the printer once.
  EXPECT_EQ(calls, 2);
  // A printer given as a function.
  EXPECT_EQ(printed_report(Location::errorf("At %a", Location::print_loc, Location::none)),
            "File \"_none_\", line 1:\nError: At File \"_none_\", line 1\n");
}

TEST_F(ReportTest, ReplacedOperationsAreCalledThroughThePrinter) {
  // report_printer is a function that returns a table of operations, and print_report prints
  // through that table. Starting from the batch printer's table means that what is not replaced
  // keeps its usual behaviour, such as the ": " after the kind and the indentation of
  // sub-messages.
  Location::report_printer = [] {
    Location::report_printer_ops p = Location::batch_report_printer;
    p.pp_report_kind = [](const Location::report_printer_ops&, const report&, Format::formatter& f,
                          const Location::report_kind&) { Format::fprintf(f, "Oops"); };
    // The operations receive the table as their first argument, so the batch code reaches
    // replacements like this one when it prints a sub-message.
    p.pp_submsg_txt = [](const Location::report_printer_ops&, const report&, Format::formatter& f,
                         const Location::text_printer& txt) { Format::fprintf(f, "<%t>", txt); };
    return p;
  };
  report r = Location::errorf({.sub = {Location::msgf("sub")}}, "main");
  EXPECT_EQ(printed_report(r), "File \"_none_\", line 1:\nOops: main\n  <sub>\n");
}

TEST_F(ReportTest, Alerts) {
  auto alert = [&](Location::alert_opts o) {
    std::string out;
    Format::formatter ppf(out);
    // Alerts take no formatter argument but write to this global one, so each call points it at
    // its own string.
    Location::warning_formatter = &ppf;
    Location::deprecated(o, loc(2, 8, 2, 11), "use bar instead");
    return out;
  };
  const std::string main = located("line 2, characters 8-11") +
                           "2 | let y = foo\n"
                           "            ^^^\n"
                           "Alert deprecated: use bar instead\n";
  EXPECT_EQ(alert({}), main);
  // A definition and a use each add a sub-message with a fixed text. They lie in b.qx, which is
  // not the current input, so they get a header but no quote.
  EXPECT_EQ(
      alert({.def = span_at("b.qx", 1, 0, 4, 1, 0, 5), .use = span_at("b.qx", 2, 6, 6, 2, 6, 9)}),
      main +
          "File \"b.qx\", line 1, characters 4-5:\n  Definition\n"
          "File \"b.qx\", line 2, characters 0-3:\n  Expected signature\n");
  // The @ prefix makes the alert an error, which changes the label and leaves the location and
  // quote as they were.
  Warnings::parse_alert_option("@deprecated");
  EXPECT_EQ(alert({}), located("line 2, characters 8-11") +
                           "2 | let y = foo\n"
                           "            ^^^\n"
                           "Error (alert deprecated): use bar instead\n");
}

TEST_F(LocationTest, WarningsGoToStandardErrorByDefault) {
  // Run in a child so that standard output and standard error are captured separately: the warning
  // must be in the second and the first must stay empty.
  test::process_result r = test::run_forked([] {
    Location::prerr_warning(Location::in_file("a.qx"), Warnings::Unused_var{.name = "x"});
  });
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(r.err, "File \"a.qx\", line 1:\nWarning 26 [unused-var]: unused variable x.\n");
}

TEST_F(LocationTest, TerminalPrinterHighlightsTheEchoedPhrase) {
  test::process_result r = test::run_forked([] {
    Location::input_name = "//toplevel//";
    Lexing::lexbuf lb = Lexing::from_string("let x = foo;;\n");
    report rep = Location::errorf({.loc = span_at("//toplevel//", 1, 0, 8, 1, 0, 11),
                                   .sub = {Location::msgf(span_at("a.qx", 1, 0, 0, 1, 0, 1), "s")}},
                                  "Unbound value foo");
    std::string text;
    Format::formatter ppf(text);
    // The printer is tied to this lexer buffer, from which it takes the phrase to redraw.
    Location::report_printer_ops printer = Location::terminfo_toplevel_printer(lb);
    printer.pp(printer, ppf, rep);
    // The report's text was collected in a string and is written in brackets after the fact, while
    // the redrawn phrase went straight to standard output and so comes first. That part moves the
    // cursor up one row, repeats the prompt and underlines foo. The text then omits the main
    // location, and its two newlines give the final count of 2.
    std_out().output_string("[" + text + "]" + std::to_string(Location::printed_line_count));
  });
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out,
            "\x1b[1A# let x = \x1b[4mfoo\x1b[0m;;\n\x1b[0m"
            "[Error: Unbound value foo\nFile \"a.qx\", line 1, characters 0-1:   s\n]2");
}

TEST_F(LocationTest, InteractiveInputOffATerminalUsesTheBatchPrinter) {
  test::process_result r = test::run_forked([] {
    Location::input_name = "//toplevel//";
    Lexing::lexbuf lb = Lexing::from_string("1 +;;\n");
    // The input name is not a real file, so the quoted line comes from this buffer.
    Location::input_lexer_buffer = &lb;
    Location::print_report(
        Format::std_formatter(),
        Location::errorf({.loc = span_at("//toplevel//", 1, 0, 2, 1, 0, 3)}, "Syntax"));
  });
  EXPECT_EQ(r.status, 0);
  // The child's output is captured and not a terminal, so the phrase is quoted with a caret under
  // column 2 instead of being redrawn.
  EXPECT_EQ(r.out, "Line 1, characters 2-3:\n1 | 1 +;;\n      ^\nError: Syntax\n");
}

// ---- Exceptions to reports ----

// A fresh unknown exception, numbered.
class Numbered : public Exn {
 public:
  explicit Numbered(int n) : n(n) {}
  std::string to_string() const override { return exn_form("Numbered", {n}); }
  int n;
};

// An exception that has no report leaves this function again with its own type, so callers can
// wrap it in EXPECT_THROW or a try block.
std::string reported(const std::exception_ptr& e) {
  return test::dump([&](Format::formatter& f) { Location::report_exception(f, e); });
}

// Builds the exception pointer without a throw and catch at the call site; the stored type is the
// type of the argument.
template <class E>
std::exception_ptr exn(E e) {
  return std::make_exception_ptr(std::move(e));
}

TEST_F(LocationTest, ReportException) {
  EXPECT_EQ(reported(exn(Location::Error(Location::error("Boom")))),
            "File \"_none_\", line 1:\nError: Boom\n");
  // An I/O error carries no location of its own, so its report is placed in the current input
  // file.
  Location::input_name = "in.qx";
  EXPECT_EQ(reported(exn(Sys_error("in.qx: No such file or directory"))),
            "File \"in.qx\", line 1:\nError: I/O error: in.qx: No such file or directory\n");
  EXPECT_EQ(reported(exn(Warnings::Errors())), "");
  // Unknown exceptions are raised again, the language's and others alike.
  EXPECT_THROW(reported(exn(Failure("x"))), Failure);
  // This type does not derive from Exn, so it cannot be offered to the converters, and it still
  // passes through unchanged.
  EXPECT_THROW(reported(exn(std::runtime_error("x"))), std::runtime_error);
}

TEST_F(LocationTest, NewerConvertersComeFirst) {
  auto converter = [](std::string text) {
    // The text is captured by value because the converter outlives the call that made it. An empty
    // result means "not mine" and lets the next converter try.
    return [text](const Exn& e) -> std::optional<report> {
      if (dynamic_cast<const Numbered*>(&e)) return Location::error(text);
      return std::nullopt;
    };
  };
  Location::register_error_of_exn(converter("older"));
  Location::register_error_of_exn(converter("newer"));
  EXPECT_EQ(reported(exn(Numbered(1))), "File \"_none_\", line 1:\nError: newer\n");
  // Both converters above decline this one, so the conversion of system errors is still in reach
  // behind them. Failure has no converter, and the result is empty.
  ASSERT_TRUE(Location::error_of_exn(Sys_error("s")));
  EXPECT_FALSE(Location::error_of_exn(Failure("f")));
}

TEST_F(LocationTest, ConvertersThatRaise) {
  // A converter that raises an exception with a report: that report is printed.
  Location::register_error_of_exn([](const Exn& e) -> std::optional<report> {
    // Restricted to number 0, so the exception raised here is declined on the retry and its own
    // report can be used.
    if (auto* n = dynamic_cast<const Numbered*>(&e); n && n->n == 0)
      throw Location::Error(Location::error("converted on the retry"));
    return std::nullopt;
  });
  EXPECT_EQ(reported(exn(Numbered(0))),
            "File \"_none_\", line 1:\nError: converted on the retry\n");

  // A converter that keeps raising: six tries in all, then the last exception propagates.
  int tries = 0;
  // Registered last, so it is asked first and raises for whatever it is given. Each exception it
  // raises becomes the input of the next try: the numbers run from 101 to 106.
  Location::register_error_of_exn([&tries](const Exn&) -> std::optional<report> {
    ++tries;
    throw Numbered(100 + tries);
  });
  try {
    reported(exn(Failure("first")));
    ADD_FAILURE() << "no exception";
  } catch (const Numbered& e) {
    // The number 106 belongs to the sixth try, so it is the latest exception that comes out and
    // not the original Failure.
    EXPECT_EQ(e.n, 106);
  }
  EXPECT_EQ(tries, 6);
}

}  // namespace
}  // namespace tavik
