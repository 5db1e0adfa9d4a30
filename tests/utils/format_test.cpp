#include "tavik/utils/format.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <utility>
#include <vector>

#include "tests/support/process.h"
#include "tavik/utils/misc_fatal.h"
#include "tavik/utils/program.h"

namespace tavik {
namespace {

using Format::formatter;

// The text of a format laid out at this margin, flushed at the end.
template <class... A>
std::string at_margin(int margin, Format::format_string<A...> fmt, const A&... a) {
  std::string out;
  formatter ppf(out);
  Format::pp_set_margin(ppf, margin);
  Format::fprintf(ppf, fmt, a...);
  Format::pp_print_flush(ppf);
  return out;
}

struct layout_case {
  const char* name;
  int margin;
  const char* fmt;
  const char* expected;
};

// clang-format off
const layout_case layout_cases[] = {
  // Each kind of box below, at and above the margin. Material that would reach the margin
  // exactly does not fit: a line holds at most margin - 1 characters where a hint can break it.
  {"hov below margin", 11, "@[<hov 2>aaaa@ bbbbb@]", "aaaa bbbbb"},
  {"hov at margin", 10, "@[<hov 2>aaaa@ bbbbb@]", "aaaa\n  bbbbb"},
  {"hov above margin", 10, "@[<hov 2>aaaa@ bbbbbb@]", "aaaa\n  bbbbbb"},
  {"hov fills lines", 10, "@[<hov 2>aa@ bb@ cc@ dd@ ee@ ff@]", "aa bb cc\n  dd ee\n  ff"},
  {"hov fills lines below margin", 11, "@[<hov 2>aa@ bb@ cc@ dd@ ee@ ff@]", "aa bb cc\n  dd ee ff"},
  {"hov without blank", 5, "@[<hov1>aaa@ bbb@]", "aaa\n bbb"},
  {"hv below margin", 15, "@[<hv 2>aaaa@ bbbb@ cccc@]", "aaaa bbbb cccc"},
  {"hv at margin", 14, "@[<hv 2>aaaa@ bbbb@ cccc@]", "aaaa\n  bbbb\n  cccc"},
  {"hv above margin", 13, "@[<hv 2>aaaa@ bbbb@ cccc@]", "aaaa\n  bbbb\n  cccc"},
  {"hov breaks only where needed", 10, "@[<hov 2>aa@ bb@ cccccccc@]", "aa bb\n  cccccccc"},
  {"hv breaks all or none", 10, "@[<hv 2>aa@ bb@ cccccccc@]", "aa\n  bb\n  cccccccc"},
  {"v breaks every hint", 78, "@[<v 2>aaaa@ bbbb@,cccc@]", "aaaa\n  bbbb\n  cccc"},
  {"v with spaced indentation", 78, "@[<v 0>a@ b@]", "a\nb"},
  {"h never breaks", 10, "@[<h>aaaa@ bbbb@ cccc@]", "aaaa bbbb cccc"},
  {"number alone is b", 5, "@[<2>aaa@ bbb@]", "aaa\n  bbb"},
  {"bare box is b 0", 5, "@[aaa@ bbb@]", "aaa\nbbb"},
  {"b breaks to a lesser indentation", 20, "@[<0>aaa@[<hov 2>bbbbbbbbb@ cccccccc@]@ dd@]",
   "aaabbbbbbbbb\n     cccccccc\ndd"},
  {"hov keeps filling", 20, "@[<hov 0>aaa@[<hov 2>bbbbbbbbb@ cccccccc@]@ dd@]",
   "aaabbbbbbbbb\n     cccccccc dd"},
  // Nesting.
  {"nested boxes", 78, "@[<v 2>head@ @[<hov 2>aaa@ bbb@]@ tail@]", "head\n  aaa bbb\n  tail"},
  {"inner h box inside broken hv", 11, "@[<hv 2>let@ @[<h>x = 1@]@ in@]", "let\n  x = 1\n  in"},
  {"inner box indents from its column", 12, "ab@[<hov 1>cccccc@ dddd@]", "abcccccc\n   dddd"},
  // Break hints with width and offset.
  {"negative offset", 12, "@[<hv 2>struct@ aaaaaa@;<1 -2>end@]", "struct\n  aaaaaa\nend"},
  {"negative offset fits", 78, "@[<hv 2>struct@ aaaaaa@;<1 -2>end@]", "struct aaaaaa end"},
  {"positive offset", 8, "@[<hv 0>f@;<1 2>argument@]", "f\n  argument"},
  {"width of a break", 78, "@[a@;<3 0>b@;<0 0>c@]", "a   bc"},
  {"width alone", 78, "@[a@;<3>b@]", "a   b"},
  {"spaces inside a break", 78, "@[a@;< 2  1 >b@]", "a  b"},
  {"plain @;", 78, "@[a@;b@]", "a b"},
  {"malformed break is @; and text", 78, "@[a@;<x>b@]", "a <x>b"},
  {"cut", 78, "@[a@,b@]", "ab"},
  // Forced newlines and flushes.
  {"forced newline", 78, "@[<hov 2>a@\nb@]", "a\n  b"},
  {"forced newline in h box", 78, "@[<h 1>a@\nb@]", "a\n b"},
  {"@. closes boxes and ends the line", 78, "@[<hov 2>a@ b@.c", "a b\nc"},
  {"@? closes boxes", 78, "@[<h>a@?@ b@]", "a\nb"},
  {"top-level hint pending at the end breaks", 78, "a@ b", "a\nb"},
  {"closing more boxes than opened", 78, "a@]@]b", "ab"},
  // Long unbreakable words go past the margin, whole.
  {"long word first", 10, "@[<hov 2>aaaaaaaaaaaaaaa@ b@]", "aaaaaaaaaaaaaaa\n  b"},
  {"long word inside", 10, "@[<hov 2>a@ bbbbbbbbbbbbbbb@ c@]", "a\n  bbbbbbbbbbbbbbb\n  c"},
  {"long word in h box", 5, "@[<h>aaaaaaaaaa@ bbbbbbbbbb@]", "aaaaaaaaaa bbbbbbbbbb"},
  // The maximum indentation (10 at margin 20).
  {"box beyond max indent starts a new line", 20, "aaaaaaaaaaaa@[<hov 0>bb@ cc@]",
   "aaaaaaaaaaaa\nbb cc"},
  {"indentation capped at max indent", 20, "@[<v 15>a@ b@]", "a\n          b"},
  // Literal characters.
  {"escaped characters", 78, "@@ %% %@ @%%", "@ % @ %"},
  {"other @ sequences are text", 78, "a@x @<b> @", "a@x @<b> @"},
  {"box without closing > is b 0", 78, "@[<hov 2 x", "<hov 2 x"},
  {"tags are silent by default", 78, "@{<loc>x@}y@{z@}", "xyz"},
};
// clang-format on

class FormatLayout : public testing::TestWithParam<layout_case> {};

TEST_P(FormatLayout, ExactText) {
  const layout_case& c = GetParam();
  EXPECT_EQ(at_margin(c.margin, Format::runtime(c.fmt)), c.expected)
      << c.fmt << " at margin " << c.margin;
  // The texts of the table are constants: read once and kept, a format lays out the same on its
  // first use and on the later ones.
  for (int use = 0; use < 2; ++use) {
    std::string out;
    formatter ppf(out);
    Format::pp_set_margin(ppf, c.margin);
    Format::vfprintf_constant(ppf, c.fmt, nullptr, 0);
    Format::pp_print_flush(ppf);
    EXPECT_EQ(out, c.expected) << c.fmt << " at margin " << c.margin << ", use " << use;
  }
}

INSTANTIATE_TEST_SUITE_P(Engine, FormatLayout, testing::ValuesIn(layout_cases),
                         [](const testing::TestParamInfo<layout_case>& info) {
                           std::string n;
                           for (const char* p = info.param.name; *p; ++p)
                             n += std::isalnum(static_cast<unsigned char>(*p)) ? *p : '_';
                           return n;
                         });

// Whatever the boxes, hints and margin, every character of the text comes out, in order:
// removing the blanks and newlines of the output leaves exactly the words printed. Long runs
// also exercise the reuse of the queue's storage.
TEST(Format, TextNeverGoesMissing) {
  std::mt19937 rng(20240601);
  auto pick = [&](int n) { return static_cast<int>(rng() % static_cast<unsigned>(n)); };
  for (int round = 0; round < 200; ++round) {
    std::string out, words;
    formatter ppf(out);
    Format::pp_set_margin(ppf, 4 + pick(80));
    Format::pp_set_mark_tags(ppf, pick(2) == 0);
    Format::pp_set_formatter_stag_functions(
        ppf, {[](const Format::stag&) { return std::string(); },
              [](const Format::stag&) { return std::string(); }, [](const Format::stag&) {},
              [](const Format::stag&) {}});
    int ops = round % 10 == 0 ? 20000 : 300;
    for (int i = 0; i < ops; ++i) {
      switch (pick(10)) {
        case 0: {
          static const char* kinds[] = {"h", "v", "hv", "hov", "b", ""};
          std::string spec =
              "@[<" + std::string(kinds[pick(6)]) + " " + std::to_string(pick(12)) + ">";
          Format::fprintf(ppf, Format::runtime(spec));
          break;
        }
        case 1: Format::pp_close_box(ppf); break;
        case 2: Format::pp_print_break(ppf, pick(4), pick(9) - 4); break;
        case 3: Format::fprintf(ppf, Format::runtime(pick(2) ? "@ " : "@,")); break;
        case 4: Format::fprintf(ppf, Format::runtime(pick(8) ? "@{<t>" : "@}")); break;
        case 5:
          if (pick(20) == 0) Format::fprintf(ppf, Format::runtime(pick(2) ? "@\n" : "@?"));
          break;
        default: {
          std::string w(static_cast<size_t>(1 + pick(pick(10) == 0 ? 40 : 6)), 'a' + pick(26));
          words += w;
          Format::fprintf(ppf, "%s", w);
        }
      }
    }
    Format::pp_print_flush(ppf);
    std::string kept;
    for (char c : out)
      if (c != ' ' && c != '\n') kept += c;
    ASSERT_EQ(kept, words) << "round " << round;
  }
  // A long flow of small boxes at the top level keeps the queue busy without ever emptying it.
  std::string out, words;
  formatter ppf(out);
  for (int i = 0; i < 50000; ++i) {
    std::string w(static_cast<size_t>(1 + i % 7), 'a' + i % 26);
    Format::fprintf(ppf, "@[<hov 2>%d:@ %s@]@ ", i, w);
    words += std::to_string(i) + ":" + w;
  }
  Format::pp_print_flush(ppf);
  std::string kept;
  size_t line_start = 0;
  for (size_t i = 0; i < out.size(); ++i) {
    if (out[i] == '\n') {
      EXPECT_LT(i - line_start, 78u);
      line_start = i + 1;
    } else if (out[i] != ' ') {
      kept += out[i];
    }
  }
  EXPECT_EQ(kept, words);
}

// Hundreds of tokens pending at once, behind a head that has moved (a long word forced the first
// boxes out): the queue outgrows its first storage while it wraps around. Zero-width tag markers
// pile up four tokens per column. Runtime formats copy their texts into the queue, constant ones
// are queued by reference: both lay out the same.
TEST(Format, ManyPendingTokens) {
  std::string items, unbroken = "ab", broken = "ab";
  for (int i = 0; i < 150; ++i) {
    items += "@{<t>x@}@,";
    unbroken += "<t>x</t>";
    broken += (i == 0 ? "" : "\n    ") + std::string("<t>x</t>");
  }
  const std::string word(100, 'w');
  // Kept for the program's life, as a constant format's text must be.
  static const std::string in_h = "@[<v 0>" + word + "@,ab@[<h 2>" + items + "y@]@]";
  static const std::string in_hv = "@[<v 0>" + word + "@,ab@[<hv 2>" + items + "y@]@]";
  const std::pair<const std::string*, std::string> cases[] = {
      {&in_h, word + "\n" + unbroken + "y"}, {&in_hv, word + "\n" + broken + "\n    y"}};
  for (const auto& [fmt, expected] : cases) {
    for (bool constant : {false, true}) {
      std::string out;
      formatter ppf(out);
      Format::pp_set_mark_tags(ppf, true);
      (constant ? Format::vfprintf_constant : Format::vfprintf)(ppf, *fmt, nullptr, 0);
      Format::pp_print_flush(ppf);
      EXPECT_EQ(out, expected) << *fmt << (constant ? ", constant" : "");
    }
  }
}

TEST(Format, DefaultGeometry) {
  std::string out;
  formatter ppf(out);
  EXPECT_EQ(Format::pp_get_margin(ppf), 78);
  EXPECT_EQ(Format::pp_get_max_indent(ppf), 68);
  Format::pp_set_margin(ppf, 20);
  EXPECT_EQ(Format::pp_get_max_indent(ppf), 10);
  Format::pp_set_max_indent(ppf, 15);
  EXPECT_EQ(Format::pp_get_max_indent(ppf), 15);
  Format::pp_set_max_indent(ppf, 25);  // not below the margin: ignored
  EXPECT_EQ(Format::pp_get_max_indent(ppf), 15);
  Format::pp_set_margin(ppf, 100);  // the maximum indentation still fits: kept
  EXPECT_EQ(Format::pp_get_max_indent(ppf), 15);
  // A 78-column line of words breaks before the margin, not after.
  std::string words;
  for (int i = 0; i < 30; ++i) words += "word@ ";
  std::string text = Format::asprintf(Format::runtime("@[<hov 0>" + words + "@]"));
  EXPECT_EQ(text.find('\n'), 74u) << text;
}

// Setting the geometry prints nothing by itself, whatever the values, on a fresh formatter and
// after flushed output alike; a box printed after a new margin opens where the line starts.
TEST(Format, SettingTheGeometryPrintsNothing) {
  struct setter {
    const char* what;
    void (*set)(formatter&, int);
  };
  const setter setters[] = {{"margin", Format::pp_set_margin},
                            {"maximum indentation", Format::pp_set_max_indent}};
  for (const setter& st : setters)
    for (int value : {-1, 0, 1, 2, 10, 68, 78, 146, 147, 200, 1000, 1000000, 2000000000})
      for (bool after_output : {false, true}) {
        std::string out;
        formatter ppf(out);
        if (after_output) Format::fprintf(ppf, "@[before@]@.");
        std::string before = out;
        st.set(ppf, value);
        EXPECT_EQ(out, before) << st.what << " " << value;
        // Once more from the new geometry, both of them.
        for (const setter& other : setters) other.set(ppf, value / 2);
        EXPECT_EQ(out, before) << st.what << " " << value << ", then the others";
      }
  for (int margin : {2, 20, 78, 146, 147, 200, 1000, 1000000})
    for (bool after_output : {false, true}) {
      std::string out;
      formatter ppf(out);
      if (after_output) Format::fprintf(ppf, "@[before@]@.");
      Format::pp_set_margin(ppf, margin);
      Format::fprintf(ppf, "@[ab@]");
      Format::pp_print_flush(ppf);
      EXPECT_EQ(out, after_output ? "before\nab" : "ab") << "margin " << margin;
    }
}

TEST(Format, ChangingTheMarginKeepsPendingText) {
  std::string out;
  formatter ppf(out);
  Format::fprintf(ppf, "@[<hov 2>pending@ text");
  Format::pp_set_margin(ppf, 5);
  Format::fprintf(ppf, "@[<hov 2>aaa@ bbb@]");
  Format::pp_print_flush(ppf);
  EXPECT_EQ(out, "pending textaaa\n  bbb");
}

TEST(Format, Conversions) {
  using Format::asprintf;
  const std::pair<std::string, std::string> cases[] = {
      {asprintf("%s|%5s|%-5s|%S", "ab", "ab", "ab", "a\"b'"), "ab|   ab|ab   |\"a\\\"b'\""},
      {asprintf("%d %i %u %x %X %o", -3, 4, 5u, 255, 255, 8), "-3 4 5 ff FF 10"},
      {asprintf("%ld %Ld %nd %li %Li %ni", 1, 2L, 3LL, 4, 5, 6), "1 2 3 4 5 6"},
      {asprintf("%5d|%-5d|%05d|%+d|% d|%02x|%02X|%#x", 42, 42, 42, 5, 5, 5, 255, 255),
       "   42|42   |00042|+5| 5|05|FF|0xff"},
      {asprintf("%c|%3c|%C|%C|%C|%C", 'x', 'y', '\n', '\'', '"', '\310'),
       "x|  y|'\\n'|'\\''|'\"'|'\\200'"},
      {asprintf("%S", std::string("t\tr\r\\\001")), "\"t\\tr\\r\\\\\\001\""},
      {asprintf("%B %b", true, false), "true false"},
      {asprintf("%f %.2f %.02f %e %g %.12g", 1.5, 2.0, 2.0, 1e10, 0.5, 0.1),
       "1.500000 2.00 2.00 1.000000e+10 0.5 0.1"},
      {asprintf("%F %F", 1.0, 0.5), "1. 0.5"},
      {asprintf("%*s|%-*d|%.*f|%0*.03f", 4, "x", 3, 7, 3, 1.23456, 9, 3.5),
       "   x|7  |1.235|00003.500"},
      {asprintf("a%!b"), "ab"},
      {asprintf("%s %d", std::string_view("view"), static_cast<unsigned char>(7)), "view 7"},
  };
  for (const auto& [got, expected] : cases) EXPECT_EQ(got, expected);
  // sprintf lays the notation out like asprintf.
  EXPECT_EQ(Format::sprintf("@[<v>%s@ %d@]", "a", 1), "a\n1");
}

struct point {
  int x, y;
};

void pp_point(formatter& ppf, const point& p) {
  Format::fprintf(ppf, "@[<1>(%d,@ %d)@]", p.x, p.y);
}
void pp_long(formatter& ppf, long n) { Format::fprintf(ppf, "#%ld", n); }
void pp_text(formatter& ppf, const std::string& s) { Format::fprintf(ppf, "'%s'", s); }
void pp_points(formatter& ppf, const std::vector<point>& ps) {
  Format::pp_print_list(ppf, ps, pp_point, [](formatter& f) { Format::fprintf(f, ";@ "); });
}

TEST(Format, Printers) {
  using Format::asprintf;
  point p{1, 2};
  int calls = 0;
  auto counted = [&calls](formatter& ppf) {
    ++calls;
    Format::pp_print_string(ppf, "t");
  };
  EXPECT_EQ(asprintf("%a %a %a", pp_point, p, pp_long, 7, pp_text, "lit"), "(1, 2) #7 'lit'");
  EXPECT_EQ(asprintf("[%t%t]", counted, counted), "[tt]");
  EXPECT_EQ(calls, 2);
  auto captured = [&p](formatter& ppf, const std::string& s) {
    Format::fprintf(ppf, "%s%d", s, p.x);
  };
  EXPECT_EQ(asprintf("%a", captured, std::string("x")), "x1");
  EXPECT_EQ(asprintf("%a", Format::pp_print_string, std::string("plain")), "plain");
  EXPECT_EQ(asprintf("%a", Format::pp_print_int, 12), "12");
  EXPECT_EQ(asprintf("%a", Format::pp_print_char, 'c'), "c");
  // A printer takes any value that converts to its parameter: a derived object, a pointer to
  // non-const, a narrower integer.
  struct labelled_point : point {
    const char* label;
  };
  auto pp_point_at = [](formatter& ppf, const point* q) { pp_point(ppf, *q); };
  EXPECT_EQ(asprintf("%a %a %a", pp_point, labelled_point{{5, 6}, "l"}, pp_point_at, &p, pp_long,
                     static_cast<short>(3)),
            "(5, 6) (1, 2) #3");
  // Printers lay out inside the caller's boxes.
  std::vector<point> ps{{1, 2}, {3, 4}, {5, 6}};
  EXPECT_EQ(at_margin(20, "@[<hov 2>points:@ %a@]", pp_points, ps),
            "points: (1, 2);\n  (3, 4); (5, 6)");
  EXPECT_EQ(asprintf("%a", pp_points, std::vector<point>{}), "");
  EXPECT_EQ(asprintf("%a", pp_points, std::vector<point>{{7, 8}}), "(7, 8)");
  // The default separator is a cut.
  std::vector<int> ns{1, 2, 3};
  std::string out;
  formatter ppf(out);
  Format::pp_open_hbox(ppf);
  Format::pp_print_list(ppf, ns, [](formatter& f, int n) { Format::pp_print_int(f, n); });
  Format::pp_close_box(ppf);
  Format::pp_print_flush(ppf);
  EXPECT_EQ(out, "123");
  // kfprintf and kasprintf pass on the formatter and the text.
  EXPECT_EQ(Format::kasprintf([](std::string s) { return s.size(); }, "%s!", "abc"), 4u);
  EXPECT_EQ(&Format::kfprintf([](formatter& f) -> formatter& { return f; }, ppf, "x"), &ppf);
}

// Constant formats of their own: one static array per N.
template <size_t N>
struct numbered_format {
  static constexpr char text[] = "%d@,%s";
};
template <size_t N>
void print_number(formatter& ppf) {
  Format::fprintf(ppf, numbered_format<N>::text, static_cast<int>(N), ";");
}
template <size_t... N>
void print_numbered(formatter& ppf, std::index_sequence<N...>) {
  for (auto print : {&print_number<N>...}) print(ppf);
}

TEST(Format, KeptFormatsTakeTheArgumentsOfEachUse) {
  // A box description made by conversions is laid out anew on every use of its format.
  const std::pair<const char*, const char*> boxes[] = {
      {"h", "aaaa bbbb cccc"}, {"v", "aaaa\n  bbbb\n  cccc"}, {"h", "aaaa bbbb cccc"}};
  for (const auto& [kind, expected] : boxes)
    EXPECT_EQ(at_margin(78, "@[<%s 2>aaaa@ bbbb@ %s@]", kind, "cccc"), expected) << kind;
  // A printer run in the middle of a format meets hundreds of formats not seen before: what is
  // kept of the outer one stays valid while the store of readings grows.
  auto many = [](formatter& ppf) { print_numbered(ppf, std::make_index_sequence<300>{}); };
  std::string numbers;
  for (int n = 0; n < 300; ++n) numbers += std::to_string(n) + ";";
  for (int use = 0; use < 2; ++use)
    EXPECT_EQ(Format::asprintf("@[<h>[%t]@ %s@]", many, "end"), "[" + numbers + "] end");
}

TEST(Format, PrintText) {
  std::string out;
  formatter ppf(out);
  Format::pp_set_margin(ppf, 20);
  Format::pp_open_box(ppf, 2);
  Format::pp_print_text(ppf, "one two three four\nfive");
  Format::pp_close_box(ppf);
  Format::pp_print_flush(ppf);
  // A hint's size runs past a forced newline up to the next hint: "four" goes down too.
  EXPECT_EQ(out, "one two three\n  four\n  five");
}

// A formatter over output functions that log what reaches them.
struct logged {
  std::string text;
  int flushes = 0;
  formatter ppf{[this](std::string_view s) { text += s; }, [this] { ++flushes; }};
};

TEST(Format, FlushesReachTheOutput) {
  logged l;
  Format::fprintf(l.ppf, "@[<hov 2>abc");
  EXPECT_EQ(l.text, "");  // pending until the box is decided
  EXPECT_EQ(l.flushes, 0);
  Format::fprintf(l.ppf, "@?");
  EXPECT_EQ(l.text, "abc");
  EXPECT_EQ(l.flushes, 1);
  Format::fprintf(l.ppf, "def@.");
  EXPECT_EQ(l.text, "abcdef\n");
  EXPECT_EQ(l.flushes, 2);
  Format::fprintf(l.ppf, "x%!");
  EXPECT_EQ(l.text, "abcdef\nx");
  EXPECT_EQ(l.flushes, 3);
}

TEST(Format, ReplacedOutputFunctions) {
  logged l;
  Format::formatter_out_functions out = Format::pp_get_formatter_out_functions(l.ppf);
  out.out_newline = [&l] { l.text += "<NL>"; };
  out.out_indent = [&l](int n) { l.text += "<" + std::to_string(n) + ">"; };
  Format::pp_set_formatter_out_functions(l.ppf, out);
  Format::fprintf(l.ppf, "@[<v 3>a@ b@]@.");
  EXPECT_EQ(l.text, "a<NL><3>b<NL>");
  // A buffer formatter leaves its buffer once its output is replaced.
  std::string buffer, other;
  formatter ppf(buffer);
  Format::pp_set_formatter_out_functions(ppf, {[&other](std::string_view s) { other += s; }});
  Format::fprintf(ppf, "@[x@ y@]@?");
  EXPECT_EQ(buffer, "");
  EXPECT_EQ(other, "x y");
}

// Wrapping only the string output must catch every byte: the default newline, blank and indent
// writers go through the string output the formatter has when they run, not the one it was made
// with.
TEST(Format, WrappedStringOutputSeesLineBreaksAndIndentation) {
  for (bool over_buffer : {false, true}) {
    std::string buffer;
    logged l;
    formatter buffer_ppf(buffer);
    formatter& ppf = over_buffer ? buffer_ppf : l.ppf;
    std::string seen;
    Format::formatter_out_functions out = Format::pp_get_formatter_out_functions(ppf);
    auto inner = out.out_string;
    out.out_string = [&seen, inner](std::string_view s) {
      seen += s;
      inner(s);
    };
    Format::pp_set_formatter_out_functions(ppf, out);
    Format::fprintf(ppf, "@[<v 2>a@ b@]@.");
    EXPECT_EQ(seen, "a\n  b\n") << (over_buffer ? "buffer" : "function");
    EXPECT_EQ(over_buffer ? buffer : l.text, "a\n  b\n");
  }
}

TEST(Format, MarkedTags) {
  std::string out;
  formatter ppf(out);
  Format::pp_set_margin(ppf, 11);
  Format::pp_set_mark_tags(ppf, true);
  // Markers take no width: the box still fits in eleven columns.
  Format::fprintf(ppf, "@[<hov 0>@{<t>aaaa@}@ bbbbb@]@?");
  EXPECT_EQ(out, "<t>aaaa</t> bbbbb");
  out.clear();
  // Replaced marker functions, with a fall-back for other tags, and a computed tag name.
  Format::formatter_stag_functions fns = Format::pp_get_formatter_stag_functions(ppf);
  auto open = fns.mark_open_stag, close = fns.mark_close_stag;
  fns.mark_open_stag = [open](const Format::stag& t) {
    auto* s = dynamic_cast<const Format::String_tag*>(&t);
    return s && s->name == "error" ? std::string("\033[1;31m") : open(t);
  };
  fns.mark_close_stag = [close](const Format::stag& t) {
    auto* s = dynamic_cast<const Format::String_tag*>(&t);
    return s && s->name == "error" ? std::string("\033[0m") : close(t);
  };
  Format::pp_set_formatter_stag_functions(ppf, fns);
  Format::fprintf(ppf, "@{<error>Error@}: @{<%s>x@}@}@?", "loc");
  EXPECT_EQ(out, "\033[1;31mError\033[0m: <loc>x</loc>");
  out.clear();
  Format::pp_set_mark_tags(ppf, false);
  Format::fprintf(ppf, "@{<error>Error@}@?");
  EXPECT_EQ(out, "Error");
}

struct custom_tag : Format::stag {
  int n;
  explicit custom_tag(int v) : n(v) {}
};

TEST(Format, PrintedTags) {
  std::string out;
  formatter ppf(out);
  std::vector<std::string> events;
  Format::formatter_stag_functions fns = Format::pp_get_formatter_stag_functions(ppf);
  fns.print_open_stag = [&](const Format::stag& t) {
    if (auto* s = dynamic_cast<const Format::String_tag*>(&t)) events.push_back("open " + s->name);
    if (auto* c = dynamic_cast<const custom_tag*>(&t))
      events.push_back("open #" + std::to_string(c->n));
  };
  fns.print_close_stag = [&](const Format::stag&) { events.push_back("close"); };
  Format::pp_set_formatter_stag_functions(ppf, fns);
  Format::pp_set_print_tags(ppf, true);
  EXPECT_TRUE(Format::pp_get_print_tags(ppf));
  EXPECT_FALSE(Format::pp_get_mark_tags(ppf));
  Format::fprintf(ppf, "@{<a>x@}");
  Format::pp_open_stag(ppf, std::make_shared<custom_tag>(3));
  Format::fprintf(ppf, "@{<b>y@.");  // the flush closes the open tags
  EXPECT_EQ(out, "xy\n");
  EXPECT_EQ(events,
            (std::vector<std::string>{"open a", "close", "open #3", "open b", "close", "close"}));
}

TEST(Format, TabulationBoxes) {
  std::string out;
  formatter ppf(out);
  Format::pp_open_tbox(ppf);
  Format::pp_set_tab(ppf);
  Format::pp_print_string(ppf, "name");
  Format::pp_print_string(ppf, "    ");
  Format::pp_set_tab(ppf);
  Format::pp_print_string(ppf, "value");
  Format::pp_print_tab(ppf);  // no stop further right: a new line at the first stop
  Format::pp_print_string(ppf, "x");
  Format::pp_print_tab(ppf);  // the next stop
  Format::pp_print_string(ppf, "1");
  Format::pp_print_tbreak(ppf, 2, 0);
  Format::pp_print_string(ppf, "y");
  Format::pp_print_tbreak(ppf, 2, 0);  // two blanks past the stop
  Format::pp_print_string(ppf, "2");
  Format::pp_close_tbox(ppf);
  Format::pp_print_flush(ppf);
  EXPECT_EQ(out, "name    value\nx       1\ny" + std::string(9, ' ') + "2");
}

TEST(Format, StandardFormatters) {
  auto r = test::run_forked([] {
    Format::printf("@[<hov 2>out@ put");
    Format::eprintf("err@ or@]");
    Format::fprintf(Format::str_formatter(), "@[<v>s@ f@]");
    std::string s = Format::flush_str_formatter();
    Format::printf("|%s|", s);
    Format::fprintf(Format::str_formatter(), "again");
    Format::printf("|%s|", Format::flush_str_formatter());
    // Pending material of the standard formatters is flushed by the exit functions, before
    // anything written to the channels afterwards.
    tavik::run_at_exit();
    std_out().output_string("#");
    std_err().output_string("#");
  });
  EXPECT_EQ(r.out, "out put|s\nf||again|#");
  EXPECT_EQ(r.err, "err\nor#");
}

TEST(Format, FatalErrorfLaysOutItsMessage) {
  auto r = test::run_forked([] {
    Format::eprintf("pending");
    try {
      Misc::fatal_errorf("@[<hv 2>%s:@ %a@]", "Typing", pp_point, point{3, 4});
    } catch (const Misc::Fatal_error&) {
      std_err().output_string("|raised");
    }
  });
  EXPECT_EQ(r.err, "pending>> Fatal error: Typing: (3, 4)\n|raised");
  auto long_message = test::run_forked([] {
    try {
      Misc::fatal_errorf("@[<hv 2>%s@ %s@]", std::string(60, 'a'), std::string(10, 'b'));
    } catch (const Misc::Fatal_error&) {
    }
  });
  // The box opens at column 16: continuation lines are indented by 18.
  EXPECT_EQ(long_message.err, ">> Fatal error: " + std::string(60, 'a') + "\n" +
                                  std::string(18, ' ') + "bbbbbbbbbb\n");
}

// Formats built at run time are checked when the call is made; a literal with any of these
// mistakes does not build (tests/compile_fail/).
TEST(Format, MisuseIsInternalError) {
  struct bad_case {
    void (*run)();
    const char* message;
  };
  using Format::runtime;
  const bad_case cases[] = {
      {+[] { Format::asprintf(runtime("%d"), "text"); },
       "Printf: argument of %d has the wrong type"},
      {+[] { Format::asprintf(runtime("%s"), 1); }, "Printf: argument of %s has the wrong type"},
      {+[] { Format::asprintf(runtime("%s %s"), "a"); }, "Format: too few arguments"},
      {+[] { Format::asprintf(runtime("%s"), "a", "b"); }, "Format: too many arguments"},
      {+[] { Format::asprintf(runtime("%a"), pp_point, 5); },
       "Printf: the argument after the printer of %a"},
      {+[] { Format::asprintf(runtime("%a"), 5, 5); }, "Format: argument of %a is not a printer"},
      {+[] { Format::asprintf(runtime("%a"), pp_point); }, "Format: too few arguments"},
      {+[] { Format::asprintf(runtime("%t"), pp_point, point{}); },
       "Format: argument of %t is not a printer"},
      {+[] { Format::asprintf(runtime("%t"), 1); }, "Format: argument of %t is not a printer"},
      {+[] { Format::asprintf(runtime("@[<hovv 2>")); },
       "Format: invalid box description \"hovv 2\""},
      {+[] { Format::asprintf(runtime("@[<hov 2x>")); },
       "Format: invalid box description \"hov 2x\""},
      {+[] { Format::asprintf(runtime("%")); }, "Printf: incomplete conversion"},
      {+[] { Format::asprintf(runtime("%q"), 1); }, "Printf: unknown conversion %q"},
      // A description made by a conversion is checked when printed, literal format or not.
      {+[] { Format::asprintf("@[<%s>", "hovv"); }, "Format: invalid box description \"hovv\""},
      {+[] {
         std::string out;
         formatter ppf(out);
         Format::vfprintf_constant(ppf, "@[<hovv 2>", nullptr, 0);
       },
       "Format: invalid box description \"hovv 2\""},
  };
  for (const bad_case& c : cases) {
    auto r = test::run_forked([&] {
      try {
        c.run();
      } catch (const Misc::Fatal_error&) {
        std_out().output_string("fatal");
      }
    });
    EXPECT_EQ(r.out, "fatal") << c.message;
    EXPECT_EQ(r.err.rfind(std::string(">> Fatal error: ") + c.message, 0), 0u) << r.err;
  }
}

}  // namespace
}  // namespace tavik
