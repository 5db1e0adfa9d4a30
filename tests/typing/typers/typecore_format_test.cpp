// Format strings: the expression of the library's constructors that a format literal is rebuilt
// as, the notation the format parser reads, its legacy and strict modes, and its errors.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

#include "tavik/parsing/longident.h"
#include "tavik/parsing/parsetree.h"
#include "tests/support/expression_source.h"
#include "tests/support/global_state.h"
#include "tests/support/process.h"
#include "tests/support/typedecl_source.h"
#include "tests/support/typing_source.h"
#include "tests/typing/zqi_units.h"
#include "tavik/typing/env/env.h"
#include "tavik/typing/typers/typecore.h"
#include "tavik/typing/typers/typecore_format.h"
#include "tavik/typing/types/ident.h"
#include "tavik/utils/clflags.h"
#include "tavik/utils/load_path.h"

namespace tavik {
namespace {

namespace P = Parsetree;
namespace TC = Typecore;
namespace src = test::expression_source;

// The qualifier a rebuilt constructor must carry to be shown bare, and the name of the unit
// written to disk for the typed tests further down. The types expected there spell the same name
// out inside string literals, so a change here has to be made in those too.
constexpr std::string_view format_unit = "VeskinternalFormatBasics";

// Joins the parts of a path with dots, as in `VeskinternalFormatBasics.Int`. Unlike
// format_constructor_name it drops nothing, so the last test can compare full paths with it.
std::string lid_text(const Longident::t* lid) {
  std::string out;
  for (const std::string& n : Longident::flatten(lid)) out += (out.empty() ? "" : ".") + n;
  return out;
}

// The constructor's name: bare for the library's, "?Name" for an unqualified one other than the
// option constructors, so that a wrong qualification shows.
std::string format_constructor_name(const Longident::t* lid) {
  // Just a one-level path passes: the prefix must itself be a simple name equal to format_unit. A
  // deeper path such as `A.B.Int` has a dotted prefix, falls through both branches and is shown as
  // `?A.B.Int`.
  if (auto* d = dyn_as<Longident::Lid_dot>(lid)) {
    auto* unit = dyn_as<Longident::Lid_simple>(d->prefix);
    if (unit != nullptr && unit->name.view() == format_unit) return std::string(d->name.view());
  } else if (auto* s = dyn_as<Longident::Lid_simple>(lid)) {
    // The option constructors belong to no declaration of the format unit, so they are expected
    // without a qualifier and get no mark.
    if (s->name.view() == "None" || s->name.view() == "Some") return std::string(s->name.view());
  }
  // The leading '?' can't start a constructor's name, so it makes an expected description differ,
  // and the walk over the nodes tests for it as the first character.
  return "?" + lid_text(lid);
}

// Shows a string so that any byte can be read in a failure message: quotes and backslashes get a
// backslash, printable ASCII stays, and the rest becomes `\x` with two hexadecimal digits.
// Expected character sets go through it too, so both sides of a comparison are spelled the same
// way.
std::string escaped_text(std::string_view s) {
  std::string out = "\"";
  // The bytes are read as unsigned char. A signed char of 0xff would reach snprintf as -1 and
  // print as ffffffff rather than ff.
  for (unsigned char c : s) {
    if (c == '"' || c == '\\') {
      out += '\\';
      out += static_cast<char>(c);
    } else if (c >= 0x20 && c < 0x7f) {
      out += static_cast<char>(c);
    } else {
      // The text takes five bytes at most: backslash, x, two digits and the terminating zero,
      // since c is no more than 255.
      char buf[8];
      std::snprintf(buf, sizeof buf, "\\x%02x", c);
      out += buf;
    }
  }
  return out + "\"";
}

// The rebuilt expression, compactly: `Name`, `Name(arg)`, `Name(a, b)` for a tuple argument,
// `(a, b)` for a tuple elsewhere.
std::string shown_format(const P::expression* e) {
  // The recursion follows the constructor's argument. As the rest of a format is the last argument
  // of each conversion, the output nests to the right and ends in `End_of_format`.
  if (auto* c = dyn_as<P::Pexp_construct>(e->pexp_desc)) {
    std::string out = format_constructor_name(c->lid.txt);
    if (!c->arg) return out;
    // A tuple right under a constructor is printed here rather than by the recursive call, which
    // would add its own parentheses: `Lit_padding(Right, 5)`, not `Lit_padding((Right, 5))`.
    if (auto* t = dyn_as<P::Pexp_tuple>((*c->arg)->pexp_desc)) {
      out += "(";
      for (size_t i = 0; i < t->exps.size(); ++i) out += (i ? ", " : "") + shown_format(t->exps[i]);
      return out + ")";
    }
    return out + "(" + shown_format(*c->arg) + ")";
  }
  // Reached for a tuple that is an element of another tuple, such as the flag and kind of a float
  // conversion in `Float((Float_flag_, Float_f), ...)`.
  if (auto* t = dyn_as<P::Pexp_tuple>(e->pexp_desc)) {
    std::string out = "(";
    for (size_t i = 0; i < t->exps.size(); ++i) out += (i ? ", " : "") + shown_format(t->exps[i]);
    return out + ")";
  }
  if (auto* k = dyn_as<P::Pexp_constant>(e->pexp_desc)) {
    // An integer is shown by its literal text, sign included, so the -2 of a break appears as
    // `-2`.
    if (auto* i = dyn_as<P::PConst_int>(k->value)) return std::string(i->literal.view());
    if (auto* s = dyn_as<P::PConst_string>(k->value)) return escaped_text(s->text.view());
    if (auto* ch = dyn_as<P::PConst_char>(k->value)) return "'" + std::string(1, ch->value) + "'";
  }
  // A node of another kind gives a marker instead of stopping the test, so the comparison fails
  // with the rest of the description still readable.
  return "<unexpected node>";
}

// The 32-byte set of the characters given, as shown.
std::string char_set_text(std::string_view members, bool complement = false) {
  // One bit for each of the 256 character codes, 8 to a byte.
  std::string set(32, '\0');
  // The code's quotient by 8 picks the byte and its remainder the bit, lowest bit first. 'a' is
  // 97, so byte 12, bit 1; with 'b' and 'c' that byte becomes 0x0e. '_' is 95, so byte 11, bit 7,
  // or 0x80. The unsigned loop variable keeps the index from going negative.
  for (unsigned char c : members) set[c / 8] = static_cast<char>(set[c / 8] | (1 << (c % 8)));
  // The flip covers the whole 32 bytes, so codes above ASCII become members as well.
  if (complement)
    for (char& b : set) b = static_cast<char>(~b);
  return escaped_text(set);
}

// Shared by all the tests here. rebuilt gives the expression itself, for tests that look at the
// whole of it or at its nodes; description goes through rebuilt and gives text, which holds either
// the shown description or the error report, so one table row can state either outcome.
class Typecore_format : public test::Fresh_state {
 protected:
  // gtest makes a new fixture for each test, so env_ is obtained again each time, after the base's
  // set-up has run.
  void SetUp() override {
    Fresh_state::SetUp();
    env_ = src::env();
  }
  const P::expression* rebuilt(std::string_view text) {
    // The literal parsed here is not the format under test; it only lends its location. `"x"` is
    // three characters wide, so errors are reported at characters 0-3 whatever the length of text,
    // and the constant `invalid` relies on that.
    return TC::type_format(src::parse("\"x\"")->pexp_loc, text, env_);
  }
  // The description (the first argument of Format), or the error report.
  std::string description(std::string_view text) {
    // The callback assigns out as its last step. If type_format raises an error, out stays empty
    // and the report is returned instead, so an empty report is what marks success.
    std::string out;
    std::string report = test::report_of([&] {
      // The outermost node is `Format` applied to a pair of the description and the text, which is
      // why the argument is taken as present and as a tuple. The text half is dropped here.
      auto* c = as<P::Pexp_construct>(rebuilt(text)->pexp_desc);
      out = shown_format(as<P::Pexp_tuple>((*c->arg)->pexp_desc)->exps[0]);
    });
    return report.empty() ? out : report;
  }

  const Env::t* env_ = nullptr;
};

// The part of the report that is the same for every bad format. The callers add the quoted format,
// the message and a final newline.
const std::string invalid =
    "File \"a.qx\", line 1, characters 0-3:\nError: invalid format ";

// description leaves out the second argument of `Format`, so the text half is checked here on the
// whole expression. In the second case the backslash is an ordinary character of the format, and
// it is doubled in the expected string because escaped_text shows it that way.
TEST_F(Typecore_format, TheLiteralBecomesTheFormatOfItsDescriptionAndText) {
  EXPECT_EQ(shown_format(rebuilt("%d")),
            "Format(Int(Int_d, No_padding, No_precision, End_of_format), \"%d\")");
  // The text is kept as written, escapes and all.
  EXPECT_EQ(shown_format(rebuilt("a\\%%@.")),
            "Format(String_literal(\"a\\\\\", Char_literal('%', Formatting_lit(Flush_newline, "
            "End_of_format))), \"a\\\\%%@.\")");
}

TEST_F(Typecore_format, EveryNodeIsAGhostAtTheLiteralWithoutAttributes) {
  // Parsed for its location alone. The two leading spaces make it start at column 2, so a node
  // placed at the start of the line would be noticed.
  const Location::t loc = src::parse("  \"%s@[<v %d>%{%_5.2f%}@]\"")->pexp_loc;
  const P::expression* e = TC::type_format(loc, "%s@[<v %d>%{%_5.2f%}@]%[a]", env_);
  const Location::t ghost = loc.with_ghost(true);
  // A stack of nodes still to visit replaces recursion. The order of the visit doesn't matter, as
  // each check looks at a single node.
  std::vector<const P::expression*> todo{e};
  int constructors = 0;
  while (!todo.empty()) {
    const P::expression* x = todo.back();
    todo.pop_back();
    EXPECT_EQ(x->pexp_loc, ghost);
    EXPECT_TRUE(x->pexp_loc_stack.empty());
    EXPECT_TRUE(x->pexp_attributes.empty());
    if (auto* c = dyn_as<P::Pexp_construct>(x->pexp_desc)) {
      // Counted so that the test can't pass by walking almost nothing; the final check wants more
      // than 20.
      ++constructors;
      // The identifier has a location of its own, apart from the node's, and it must be the ghost
      // one too. The same holds for string constants below.
      EXPECT_EQ(c->lid.loc, ghost);
      EXPECT_NE(format_constructor_name(c->lid.txt)[0], '?') << lid_text(c->lid.txt);
      if (c->arg) todo.push_back(*c->arg);
    } else if (auto* t = dyn_as<P::Pexp_tuple>(x->pexp_desc)) {
      // A single argument is never a tuple of one.
      EXPECT_GE(t->exps.size(), 2u);
      for (const P::expression* y : t->exps) todo.push_back(y);
    } else if (auto* k = dyn_as<P::Pexp_constant>(x->pexp_desc)) {
      if (auto* s = dyn_as<P::PConst_string>(k->value)) {
        EXPECT_EQ(s->loc, ghost);
        EXPECT_FALSE(s->delimiter);
      }
      if (auto* i = dyn_as<P::PConst_int>(k->value)) {
        EXPECT_FALSE(i->suffix);
      }
    } else {
      // Constructors, tuples and constants are the three kinds of node a rebuilt format may hold.
      ADD_FAILURE() << "unexpected node kind";
    }
  }
  EXPECT_GT(constructors, 20);
}

// The rows run from plain text to counters. Text of one character gives `Char_literal` and longer
// text `String_literal`, and `%%` ends a run of text, which is why `ab%%c` gives three nodes. `%@`
// is a literal '@', while `%,` leaves no node at all.
TEST_F(Typecore_format, ConversionsPaddingsAndPrecisions) {
  struct row {
    std::string_view text, description;
  };
  const std::string end = "End_of_format";
  // Float rows carry a pair of flag and kind: `%+.2e` is `(Float_flag_p, Float_e)` with precision
  // 2. When no precision is written the node says `No_precision`; no default is filled in. The
  // letters l, n and L choose the integer's type when an integer conversion follows, as in
  // `%-3nx`.
  const row rows[] = {
      {"", "End_of_format"},
      {"a", "Char_literal('a', End_of_format)"},
      {"ab%%c", "String_literal(\"ab\", Char_literal('%', Char_literal('c', End_of_format)))"},
      {"%5d", "Int(Int_d, Lit_padding(Right, 5), No_precision, End_of_format)"},
      {"%-*.3x", "Int(Int_x, Arg_padding(Left), Lit_precision(3), End_of_format)"},
      {"%08.*o", "Int(Int_o, Lit_padding(Zeros, 8), Arg_precision, End_of_format)"},
      {"%+i%+d% d% i%#d%#i%#x%#X%#o%#u%X%u",
       "Int(Int_pi, No_padding, No_precision, Int(Int_pd, No_padding, No_precision, "
       "Int(Int_sd, No_padding, No_precision, Int(Int_si, No_padding, No_precision, "
       "Int(Int_Cd, No_padding, No_precision, Int(Int_Ci, No_padding, No_precision, "
       "Int(Int_Cx, No_padding, No_precision, Int(Int_CX, No_padding, No_precision, "
       "Int(Int_Co, No_padding, No_precision, Int(Int_Cu, No_padding, No_precision, "
       "Int(Int_X, No_padding, No_precision, Int(Int_u, No_padding, No_precision, "
       "End_of_format))))))))))))"},
      {"%ld%-3nx%Lu",
       "Int32(Int_d, No_padding, No_precision, Nativeint(Int_x, Lit_padding(Left, 3), "
       "No_precision, Int64(Int_u, No_padding, No_precision, End_of_format)))"},
      {"%f%+.2e% E%#F%F%*g%G%h%H",
       "Float((Float_flag_, Float_f), No_padding, No_precision, "
       "Float((Float_flag_p, Float_e), No_padding, Lit_precision(2), "
       "Float((Float_flag_s, Float_E), No_padding, No_precision, "
       "Float((Float_flag_, Float_CF), No_padding, No_precision, "
       "Float((Float_flag_, Float_F), No_padding, No_precision, "
       "Float((Float_flag_, Float_g), Arg_padding(Right), No_precision, "
       "Float((Float_flag_, Float_G), No_padding, No_precision, "
       "Float((Float_flag_, Float_h), No_padding, No_precision, "
       "Float((Float_flag_, Float_H), No_padding, No_precision, End_of_format)))))))))"},
      {"%s%10S%-*B%b",
       "String(No_padding, Vesk_string(Lit_padding(Right, 10), Bool(Arg_padding(Left), "
       "Bool(No_padding, End_of_format))))"},
      {"%c%C%0c", "Char(Vesk_char(Scan_next_char(End_of_format)))"},
      {"%a%t%r%!%@%,x", "Alpha(Theta(Reader(Flush(Char_literal('@', Char_literal('x', "
                        "End_of_format))))))"},
      // A counter unless an integer conversion follows.
      {"%l%n%N%L", "Scan_get_counter(Line_counter, Scan_get_counter(Char_counter, "
                   "Scan_get_counter(Token_counter, Scan_get_counter(Token_counter, "
                   "End_of_format))))"},
      {"%Nd", "Scan_get_counter(Token_counter, Char_literal('d', End_of_format))"},
  };
  // The format is added to the failure message because the source line is the same for every row.
  for (const row& r : rows) EXPECT_EQ(description(r.text), r.description) << r.text;
}

TEST_F(Typecore_format, CharacterSets) {
  // The range is expanded into a, b and c, and a missing width is shown as `None`.
  EXPECT_EQ(description("%[a-c_]"),
            "Scan_char_set(None, " + char_set_text("abc_") + ", End_of_format)");
  // ']' first is a member, '-' last too; '^' complements; the width is optional.
  EXPECT_EQ(description("%5[^]x-]"),
            "Scan_char_set(Some(5), " + char_set_text("]x-", true) + ", End_of_format)");
  // With '_' the set moves into `Ignored_scan_char_set` under `Ignored_param`. A lone '-' is a
  // member: its code 45 is byte 5, bit 5, or 0x20, so in the shown set it appears as a blank among
  // the escaped zeros.
  EXPECT_EQ(description("%_[-]"),
            "Ignored_param(Ignored_scan_char_set(None, " + char_set_text("-") + "), End_of_format)");
}

// A format nested in `%{ %}` or `%( %)` isn't kept as a format. It is reduced to a chain that
// names the type of each argument it would take, ending in `End_of_fmtty`.
TEST_F(Typecore_format, SubFormatsCarryTheTypeOfWhatTheyTake) {
  // Both conversions keep just their argument type, in order: `Int_ty` for `%d`, then `String_ty`
  // for `%s`.
  EXPECT_EQ(description("%{%d%s%}"),
            "Format_arg(None, Int_ty(String_ty(End_of_fmtty)), End_of_format)");
  // Widths and precisions taken as arguments come first; boxes count, text and flushes don't.
  EXPECT_EQ(description("%3(%*.*f@[<%c>%!@]%l%[x]%)"),
            "Format_subst(Some(3), Int_ty(Int_ty(Float_ty(Char_ty(Int_ty(String_ty("
            "End_of_fmtty)))))), End_of_format)");
  // Inside such a chain a nested `%( %)` lists its type twice, while `%{ %}` lists it once. `%_r`
  // still leaves `Ignored_reader_ty`, because a reader shows in the format's type even when its
  // value is ignored; `%_d` leaves nothing.
  EXPECT_EQ(description("%{%(%r%a%t%B%)%_r%_d%{%ld%nd%Ld%}%}"),
            "Format_arg(None, Format_subst_ty(Reader_ty(Alpha_ty(Theta_ty(Bool_ty(End_of_fmtty)))), "
            "Reader_ty(Alpha_ty(Theta_ty(Bool_ty(End_of_fmtty)))), Ignored_reader_ty("
            "Format_arg_ty(Int32_ty(Nativeint_ty(Int64_ty(End_of_fmtty))), End_of_fmtty))), "
            "End_of_format)");
}

// Each ignored conversion becomes `Ignored_param` over a small node and the rest of the format.
// That node holds at most what reading needs, with widths as options: `%_3lx` gives
// `Ignored_int32(Int_x, Some(3))`, and `%_5.2f` keeps 5 and 2 but not the kind of float.
TEST_F(Typecore_format, IgnoredConversions) {
  EXPECT_EQ(description("%_d%_3lx%_5.2f%_f%_s%_4S%_B%_c%_C%_0c%_r%_l%_{%d%}%_(%s%)"),
            "Ignored_param(Ignored_int(Int_d, None), "
            "Ignored_param(Ignored_int32(Int_x, Some(3)), "
            "Ignored_param(Ignored_float(Some(5), Some(2)), "
            "Ignored_param(Ignored_float(None, None), "
            "Ignored_param(Ignored_string(None), "
            "Ignored_param(Ignored_vesk_string(Some(4)), "
            "Ignored_param(Ignored_bool(None), "
            "Ignored_param(Ignored_char, "
            "Ignored_param(Ignored_vesk_char, "
            "Ignored_param(Ignored_scan_next_char, "
            "Ignored_param(Ignored_reader, "
            "Ignored_param(Ignored_scan_get_counter(Line_counter), "
            "Ignored_param(Ignored_format_arg(None, Int_ty(End_of_fmtty)), "
            "Ignored_param(Ignored_format_subst(None, String_ty(End_of_fmtty)), "
            "End_of_format))))))))))))))");
  // The two integer sizes not covered above. The 'u' after `%_n` makes it a native integer rather
  // than a counter.
  EXPECT_EQ(description("%_nu%_Ld"),
            "Ignored_param(Ignored_nativeint(Int_u, None), Ignored_param(Ignored_int64(Int_d, "
            "None), End_of_format))");
}

TEST_F(Typecore_format, FormattingIndications) {
  // Breaks and sizes keep their source text beside the numbers read from it, so `@;< 3 4 >` stays
  // spelled with its spaces while giving 3 and 4. An unknown character after '@', here x, gives
  // `Scan_indic`, and an '@' at the very end is plain text.
  EXPECT_EQ(description("@]@}@?@\n@.@@@%@,@ @;@;<1 -2>@;< 3 4 >@<5>@x@"),
            "Formatting_lit(Close_box, Formatting_lit(Close_tag, Formatting_lit(FFlush, "
            "Formatting_lit(Force_newline, Formatting_lit(Flush_newline, Formatting_lit("
            "Escaped_at, Formatting_lit(Escaped_percent, Formatting_lit(Break(\"@,\", 0, 0), "
            "Formatting_lit(Break(\"@ \", 1, 0), Formatting_lit(Break(\"@;\", 1, 0), "
            "Formatting_lit(Break(\"@;<1 -2>\", 1, -2), Formatting_lit(Break(\"@;< 3 4 >\", 3, "
            "4), Formatting_lit(Magic_size(\"@<5>\", 5), Formatting_lit(Scan_indic('x'), "
            "Char_literal('@', End_of_format)))))))))))))))");
  // A break or size not of the shape is read as the short form and text.
  EXPECT_EQ(description("@;<1>"),
            "Formatting_lit(Break(\"@;\", 1, 0), String_literal(\"<1>\", End_of_format))");
  // Without digits and a closing bracket this is no size, so '<' is treated like any other
  // character after '@' and the x stays text.
  EXPECT_EQ(description("@<x"),
            "Formatting_lit(Scan_indic('<'), Char_literal('x', End_of_format))");
  // Boxes and tags: the format of what is between the angle brackets, brackets included.
  EXPECT_EQ(description("@[<hov 2>x@]"),
            "Formatting_gen(Open_box(Format(String_literal(\"<hov 2>\", End_of_format), "
            "\"<hov 2>\")), Char_literal('x', Formatting_lit(Close_box, End_of_format)))");
  // What stands between the brackets is parsed as a format in its own right, so the `%s` in the
  // tag becomes a `String` conversion. A box opened without a '<' gets the empty format,
  // `Format(End_of_format, "")`.
  EXPECT_EQ(description("@{<%s>@}@[y"),
            "Formatting_gen(Open_tag(Format(Char_literal('<', String(No_padding, "
            "Char_literal('>', End_of_format))), \"<%s>\")), Formatting_lit(Close_tag, "
            "Formatting_gen(Open_box(Format(End_of_format, \"\")), Char_literal('y', "
            "End_of_format))))");
}

// These formats are wrong in both modes, with the same message, so each row is run twice.
TEST_F(Typecore_format, InvalidFormatsAreReportedAtTheLiteral) {
  struct row {
    std::string_view text, message;
  };
  // Positions count from 0. In `%z` number 1 is the z; in `ab%` number 3 is the end, one past the
  // last character; in `%{%d%)` number 4 is the '%' of the closing `%)`.
  const row rows[] = {
      {"%z", "\"%z\": at character number 1, invalid conversion \"%z\""},
      {"ab%", "\"ab%\": at character number 3, unexpected end of format"},
      {"%5.", "\"%5.\": at character number 3, unexpected end of format"},
      {"%{%d", "\"%{%d\": at character number 4, unexpected end of format, expecting \"%}\""},
      {"%{%d%)", "\"%{%d%)\": at character number 4, unexpected \"%)\", expecting \"%}\""},
      {"x%}", "\"x%}\": at character number 1, unexpected \"%}\""},
      {"@[<v%)", "\"@[<v%)\": at character number 4, unexpected \"%)\", expecting '>'"},
      {"@[<v 2", "\"@[<v 2\": at character number 6, unexpected end of format, expecting '>'"},
      {"%_a", "\"%_a\": at character number 1, '_' cannot be used with conversion 'a'"},
      {"%_*d", "\"%_*d\": at character number 2, '*' cannot be used with '_' in conversion 'd'"},
      {"%_.*f",
       "\"%_.*f\": at character number 2, '*' cannot be used with '_' in conversion 'f'"},
      {"%[b-a]", "\"%[b-a]\": at character number 2, invalid range in character set"},
      {"%[abc", "\"%[abc\": at character number 1, unexpected end of format, expecting ']'"},
      {"%3000000000d", "\"%3000000000d\": at character number 1, integer too large"},
  };
  for (const row& r : rows) {
    EXPECT_EQ(description(r.text), invalid + std::string(r.message) + "\n") << r.text;
    // The flag is global, so it is turned off again at the end of the round. EXPECT_EQ doesn't
    // leave the loop when it fails; an ASSERT_EQ would return before that line with the flag still
    // set.
    Clflags::strict_formats = true;
    EXPECT_EQ(description(r.text), invalid + std::string(r.message) + "\n") << r.text;
    Clflags::strict_formats = false;
  }
  // The error is at the ghost form of the literal's location.
  const Location::t loc = src::parse("\"%z\"")->pexp_loc;
  // The exception is caught directly, without report_of, because the ghost mark and the error's
  // kind can't be read from the printed report.
  try {
    TC::type_format(loc, "%z", env_);
    // Reached only when type_format returns normally, which would otherwise let the test pass
    // without checking anything.
    ADD_FAILURE() << "no error";
  } catch (const TC::Error& e) {
    EXPECT_EQ(e.loc, loc.with_ghost(true));
    EXPECT_EQ(e.err->kind, TC::error::kind_t::Invalid_format);
  }
}

// Each format is read twice: in legacy mode it gives a description, in strict mode an error. The
// strict column leaves out the common start of the report and the quoted format, which are added
// when the row is checked.
TEST_F(Typecore_format, LegacyFormatsAreRejectedWithStrictFormats) {
  struct row {
    std::string_view text, legacy, strict;
  };
  // The legacy column fixes which part gives way. '-' beats '0', so `%-05d` pads on the left; '+'
  // beats ' ' and '#', in either order. A flag, width or precision the conversion can't use is
  // dropped, as in `%+x`, `%5c` and `%.3s`; `%05s` keeps its width but pads with `Right` instead
  // of `Zeros`. A '.' without digits means precision 0.
  const row rows[] = {
      {"%--d", "Int(Int_d, No_padding, No_precision, End_of_format)",
       "at character number 2, repeated flag '-'"},
      {"%-05d", "Int(Int_d, Lit_padding(Left, 5), No_precision, End_of_format)",
       "at character number 2, flag '0' is incompatible with flag '-'"},
      {"%+ d", "Int(Int_pd, No_padding, No_precision, End_of_format)",
       "at character number 2, flag ' ' is incompatible with flag '+'"},
      {"%+#d", "Int(Int_pd, No_padding, No_precision, End_of_format)",
       "at character number 2, flag '#' is incompatible with flag '+'"},
      {"%+x", "Int(Int_x, No_padding, No_precision, End_of_format)",
       "at character number 1, flag '+' is incompatible with conversion 'x'"},
      {"% +f", "Float((Float_flag_p, Float_f), No_padding, No_precision, End_of_format)",
       "at character number 1, flag ' ' is incompatible with flag '+'"},
      {"%#e", "Float((Float_flag_, Float_e), No_padding, No_precision, End_of_format)",
       "at character number 1, flag '#' is incompatible with conversion 'e'"},
      {"%+s", "String(No_padding, End_of_format)",
       "at character number 1, flag '+' is incompatible with conversion 's'"},
      {"%05s", "String(Lit_padding(Right, 5), End_of_format)",
       "at character number 1, flag '0' is incompatible with conversion 's'"},
      {"%5c", "Char(End_of_format)",
       "at character number 1, padding is incompatible with conversion 'c'"},
      {"%.3s", "String(No_padding, End_of_format)",
       "at character number 1, precision is incompatible with conversion 's'"},
      {"%.d", "Int(Int_d, No_padding, Lit_precision(0), End_of_format)",
       "at character number 2, expected a precision after '.'"},
      {"%-!", "Flush(End_of_format)",
       "at character number 1, flag '-' is incompatible with conversion '!'"},
      {"%_-3d", "Ignored_param(Ignored_int(Int_d, Some(3)), End_of_format)",
       "at character number 2, flag '-' is incompatible with conversion 'd'"},
  };
  for (const row& r : rows) {
    // This relies on the flag being off, which the last statement of the previous round ensures.
    EXPECT_EQ(description(r.text), r.legacy) << r.text;
    Clflags::strict_formats = true;
    EXPECT_EQ(description(r.text),
              invalid + "\"" + std::string(r.text) + "\": " + std::string(r.strict) + "\n")
        << r.text;
    Clflags::strict_formats = false;
  }
}

// ---- Against the library's declarations ----

// The library's format types, in its constructor order: what a rebuilt format is typed against.
constexpr std::string_view format_basics_interface = R"(
type padty = Left | Right | Zeros
type int_conv =
  | Int_d | Int_pd | Int_sd | Int_i | Int_pi | Int_si | Int_x | Int_Cx
  | Int_X | Int_CX | Int_o | Int_Co | Int_u | Int_Cd | Int_Ci | Int_Cu
type float_flag_conv = Float_flag_ | Float_flag_p | Float_flag_s
type float_kind_conv =
  | Float_f | Float_e | Float_E | Float_g | Float_G | Float_F | Float_h | Float_H | Float_CF
type float_conv = float_flag_conv * float_kind_conv
type counter = Line_counter | Char_counter | Token_counter
type pad_option = int option
type prec_option = int option
type ('a, 'b) padding =
  | No_padding : ('a, 'a) padding
  | Lit_padding : padty * int -> ('a, 'a) padding
  | Arg_padding : padty -> (int -> 'a, 'a) padding
type ('a, 'b) precision =
  | No_precision : ('a, 'a) precision
  | Lit_precision : int -> ('a, 'a) precision
  | Arg_precision : (int -> 'a, 'a) precision
type formatting_lit =
  | Close_box | Close_tag | Break of string * int * int | FFlush | Force_newline
  | Flush_newline | Magic_size of string * int | Escaped_at | Escaped_percent
  | Scan_indic of char
type ('a, 'b, 'c, 'd, 'e, 'f) fmtty =
  | Char_ty : ('a, 'b, 'c, 'd, 'e, 'f) fmtty -> (char -> 'a, 'b, 'c, 'd, 'e, 'f) fmtty
  | String_ty : ('a, 'b, 'c, 'd, 'e, 'f) fmtty -> (string -> 'a, 'b, 'c, 'd, 'e, 'f) fmtty
  | Int_ty : ('a, 'b, 'c, 'd, 'e, 'f) fmtty -> (int -> 'a, 'b, 'c, 'd, 'e, 'f) fmtty
  | Int32_ty : ('a, 'b, 'c, 'd, 'e, 'f) fmtty -> (int32 -> 'a, 'b, 'c, 'd, 'e, 'f) fmtty
  | Nativeint_ty : ('a, 'b, 'c, 'd, 'e, 'f) fmtty -> (nativeint -> 'a, 'b, 'c, 'd, 'e, 'f) fmtty
  | Int64_ty : ('a, 'b, 'c, 'd, 'e, 'f) fmtty -> (int64 -> 'a, 'b, 'c, 'd, 'e, 'f) fmtty
  | Float_ty : ('a, 'b, 'c, 'd, 'e, 'f) fmtty -> (float -> 'a, 'b, 'c, 'd, 'e, 'f) fmtty
  | Bool_ty : ('a, 'b, 'c, 'd, 'e, 'f) fmtty -> (bool -> 'a, 'b, 'c, 'd, 'e, 'f) fmtty
  | Format_arg_ty : ('g, 'h, 'i, 'j, 'k, 'l) fmtty * ('a, 'b, 'c, 'd, 'e, 'f) fmtty
      -> (('g, 'h, 'i, 'j, 'k, 'l) format6 -> 'a, 'b, 'c, 'd, 'e, 'f) fmtty
  | Format_subst_ty : ('g, 'h, 'i, 'j, 'k, 'l) fmtty * ('g, 'h, 'i, 'j, 'k, 'l) fmtty
      * ('a, 'b, 'c, 'd, 'e, 'f) fmtty
      -> (('g, 'h, 'i, 'j, 'k, 'l) format6 -> 'a, 'b, 'c, 'd, 'e, 'f) fmtty
  | Alpha_ty : ('a, 'b, 'c, 'd, 'e, 'f) fmtty
      -> (('b -> 'x -> 'c) -> 'x -> 'a, 'b, 'c, 'd, 'e, 'f) fmtty
  | Theta_ty : ('a, 'b, 'c, 'd, 'e, 'f) fmtty -> (('b -> 'c) -> 'a, 'b, 'c, 'd, 'e, 'f) fmtty
  | Any_ty : ('a, 'b, 'c, 'd, 'e, 'f) fmtty -> ('x -> 'a, 'b, 'c, 'd, 'e, 'f) fmtty
  | Reader_ty : ('a, 'b, 'c, 'd, 'e, 'f) fmtty
      -> ('x -> 'a, 'b, 'c, ('b -> 'x) -> 'd, 'e, 'f) fmtty
  | Ignored_reader_ty : ('a, 'b, 'c, 'd, 'e, 'f) fmtty
      -> ('a, 'b, 'c, ('b -> 'x) -> 'd, 'e, 'f) fmtty
  | End_of_fmtty : ('f, 'b, 'c, 'd, 'd, 'f) fmtty
and ('a, 'b, 'c, 'd, 'e, 'f) ignored =
  | Ignored_char : ('a, 'b, 'c, 'd, 'd, 'a) ignored
  | Ignored_vesk_char : ('a, 'b, 'c, 'd, 'd, 'a) ignored
  | Ignored_string : pad_option -> ('a, 'b, 'c, 'd, 'd, 'a) ignored
  | Ignored_vesk_string : pad_option -> ('a, 'b, 'c, 'd, 'd, 'a) ignored
  | Ignored_int : int_conv * pad_option -> ('a, 'b, 'c, 'd, 'd, 'a) ignored
  | Ignored_int32 : int_conv * pad_option -> ('a, 'b, 'c, 'd, 'd, 'a) ignored
  | Ignored_nativeint : int_conv * pad_option -> ('a, 'b, 'c, 'd, 'd, 'a) ignored
  | Ignored_int64 : int_conv * pad_option -> ('a, 'b, 'c, 'd, 'd, 'a) ignored
  | Ignored_float : pad_option * prec_option -> ('a, 'b, 'c, 'd, 'd, 'a) ignored
  | Ignored_bool : pad_option -> ('a, 'b, 'c, 'd, 'd, 'a) ignored
  | Ignored_format_arg : pad_option * ('g, 'h, 'i, 'j, 'k, 'l) fmtty
      -> ('a, 'b, 'c, 'd, 'd, 'a) ignored
  | Ignored_format_subst : pad_option * ('g, 'h, 'i, 'j, 'k, 'l) fmtty
      -> ('a, 'b, 'c, 'd, 'd, 'a) ignored
  | Ignored_reader : ('a, 'b, 'c, ('b -> 'x) -> 'd, 'd, 'a) ignored
  | Ignored_scan_char_set : pad_option * string -> ('a, 'b, 'c, 'd, 'd, 'a) ignored
  | Ignored_scan_get_counter : counter -> ('a, 'b, 'c, 'd, 'd, 'a) ignored
  | Ignored_scan_next_char : ('a, 'b, 'c, 'd, 'd, 'a) ignored
and ('a, 'b, 'c, 'd, 'e, 'f) fmt =
  | Char : ('a, 'b, 'c, 'd, 'e, 'f) fmt -> (char -> 'a, 'b, 'c, 'd, 'e, 'f) fmt
  | Vesk_char : ('a, 'b, 'c, 'd, 'e, 'f) fmt -> (char -> 'a, 'b, 'c, 'd, 'e, 'f) fmt
  | String : ('x, string -> 'a) padding * ('a, 'b, 'c, 'd, 'e, 'f) fmt
      -> ('x, 'b, 'c, 'd, 'e, 'f) fmt
  | Vesk_string : ('x, string -> 'a) padding * ('a, 'b, 'c, 'd, 'e, 'f) fmt
      -> ('x, 'b, 'c, 'd, 'e, 'f) fmt
  | Int : int_conv * ('x, 'y) padding * ('y, int -> 'a) precision
      * ('a, 'b, 'c, 'd, 'e, 'f) fmt -> ('x, 'b, 'c, 'd, 'e, 'f) fmt
  | Int32 : int_conv * ('x, 'y) padding * ('y, int32 -> 'a) precision
      * ('a, 'b, 'c, 'd, 'e, 'f) fmt -> ('x, 'b, 'c, 'd, 'e, 'f) fmt
  | Nativeint : int_conv * ('x, 'y) padding * ('y, nativeint -> 'a) precision
      * ('a, 'b, 'c, 'd, 'e, 'f) fmt -> ('x, 'b, 'c, 'd, 'e, 'f) fmt
  | Int64 : int_conv * ('x, 'y) padding * ('y, int64 -> 'a) precision
      * ('a, 'b, 'c, 'd, 'e, 'f) fmt -> ('x, 'b, 'c, 'd, 'e, 'f) fmt
  | Float : float_conv * ('x, 'y) padding * ('y, float -> 'a) precision
      * ('a, 'b, 'c, 'd, 'e, 'f) fmt -> ('x, 'b, 'c, 'd, 'e, 'f) fmt
  | Bool : ('x, bool -> 'a) padding * ('a, 'b, 'c, 'd, 'e, 'f) fmt
      -> ('x, 'b, 'c, 'd, 'e, 'f) fmt
  | Flush : ('a, 'b, 'c, 'd, 'e, 'f) fmt -> ('a, 'b, 'c, 'd, 'e, 'f) fmt
  | String_literal : string * ('a, 'b, 'c, 'd, 'e, 'f) fmt -> ('a, 'b, 'c, 'd, 'e, 'f) fmt
  | Char_literal : char * ('a, 'b, 'c, 'd, 'e, 'f) fmt -> ('a, 'b, 'c, 'd, 'e, 'f) fmt
  | Format_arg : pad_option * ('g, 'h, 'i, 'j, 'k, 'l) fmtty * ('a, 'b, 'c, 'd, 'e, 'f) fmt
      -> (('g, 'h, 'i, 'j, 'k, 'l) format6 -> 'a, 'b, 'c, 'd, 'e, 'f) fmt
  | Format_subst : pad_option * ('g, 'h, 'i, 'j, 'k, 'l) fmtty * ('a, 'b, 'c, 'd, 'e, 'f) fmt
      -> (('g, 'h, 'i, 'j, 'k, 'l) format6 -> 'a, 'b, 'c, 'd, 'e, 'f) fmt
  | Alpha : ('a, 'b, 'c, 'd, 'e, 'f) fmt
      -> (('b -> 'x -> 'c) -> 'x -> 'a, 'b, 'c, 'd, 'e, 'f) fmt
  | Theta : ('a, 'b, 'c, 'd, 'e, 'f) fmt -> (('b -> 'c) -> 'a, 'b, 'c, 'd, 'e, 'f) fmt
  | Formatting_lit : formatting_lit * ('a, 'b, 'c, 'd, 'e, 'f) fmt
      -> ('a, 'b, 'c, 'd, 'e, 'f) fmt
  | Formatting_gen : ('a1, 'b, 'c, 'd1, 'e1, 'f1) formatting_gen
      * ('f1, 'b, 'c, 'e1, 'e2, 'f2) fmt -> ('a1, 'b, 'c, 'd1, 'e2, 'f2) fmt
  | Reader : ('a, 'b, 'c, 'd, 'e, 'f) fmt -> ('x -> 'a, 'b, 'c, ('b -> 'x) -> 'd, 'e, 'f) fmt
  | Scan_char_set : pad_option * string * ('a, 'b, 'c, 'd, 'e, 'f) fmt
      -> (string -> 'a, 'b, 'c, 'd, 'e, 'f) fmt
  | Scan_get_counter : counter * ('a, 'b, 'c, 'd, 'e, 'f) fmt
      -> (int -> 'a, 'b, 'c, 'd, 'e, 'f) fmt
  | Scan_next_char : ('a, 'b, 'c, 'd, 'e, 'f) fmt -> (char -> 'a, 'b, 'c, 'd, 'e, 'f) fmt
  | Ignored_param : ('a, 'b, 'c, 'd, 'y, 'x) ignored * ('x, 'b, 'c, 'y, 'e, 'f) fmt
      -> ('a, 'b, 'c, 'd, 'e, 'f) fmt
  | Custom : ('a, 'b, 'c, 'd, 'e, 'f) fmt -> ('a, 'b, 'c, 'd, 'e, 'f) fmt
  | End_of_format : ('f, 'b, 'c, 'e, 'e, 'f) fmt
and ('a, 'b, 'c, 'd, 'e, 'f) format6 = Format of ('a, 'b, 'c, 'd, 'e, 'f) fmt * string
and ('a, 'b, 'c, 'd, 'e, 'f) formatting_gen =
  | Open_tag : ('a, 'b, 'c, 'd, 'e, 'f) format6 -> ('a, 'b, 'c, 'd, 'e, 'f) formatting_gen
  | Open_box : ('a, 'b, 'c, 'd, 'e, 'f) format6 -> ('a, 'b, 'c, 'd, 'e, 'f) formatting_gen
)";

// The library's format types as the unit on the load path.
class Typecore_format_unit : public Typecore_format {
 protected:
  // Puts a compiled interface for the format types where the environment can find it. env_ is made
  // first, by the base, so the unit is looked up later, when a test first needs one of its names.
  void SetUp() override {
    Typecore_format::SetUp();
    // Typed once and kept in a member, because the last test also reads the declarations to list
    // the constructors.
    typed_ = test::typedecl_source::type_items(format_basics_interface);
    // The file is named after the unit with its first letter in lower case, while the contents
    // record the unit's own name, format_unit.
    test::zqi_units::write(
        dir_.file("veskinternalFormatBasics.zqi"),
        test::zqi_units::infos(std::string(format_unit),
                               test::zqi_units::tb::arena().make_list(typed_.items)));
    // The load path names the temporary directory, so the unit resolves to the file written just
    // above.
    Load_path::init({dir_.path()});
  }
  // A member rather than a local of SetUp, so that the directory lasts as long as the test that
  // loads from it.
  test::temp_dir dir_;
  test::typedecl_source::typed_items typed_;
};

// Types literals from source against the declarations above, so a wrong argument or order in a
// rebuilt node would show as a type error or as another type.
TEST_F(Typecore_format_unit, ALiteralIsTypedByTheConstructorsOfItsDescription) {
  // The expected type asks for a format and leaves its six parameters open, so what is printed was
  // inferred from the literal.
  const std::string format6 = "(_, _, _, _, _, _) VeskinternalFormatBasics.format6";
  struct row {
    std::string_view literal, type;
  };
  // For `%d`, `No_padding` and `No_precision` each equate their two parameters, so the first
  // parameter of the format is `int -> 'a`. `End_of_format` equates the remaining result with the
  // sixth parameter and the fourth with the fifth, hence `'d, 'd, 'a`. The two stars in `%*.*f`
  // each add an int before the float, and `%a` adds a printing function and then its value. The
  // newlines belong to the expected text.
  const row rows[] = {
      {"\"%d\"", "(int -> 'a, 'b, 'c, 'd, 'd, 'a) VeskinternalFormatBasics.format6"},
      {"\"%s = %*.*f@.\"",
       "(string -> int -> int -> float -> 'a, 'b, 'c, 'd, 'd, 'a)\n"
       "VeskinternalFormatBasics.format6"},
      {"\"@[<v %d>%a@]\"",
       "(int -> ('a -> 'b -> 'c) -> 'b -> 'd, 'a, 'c, 'e, 'e, 'd)\n"
       "VeskinternalFormatBasics.format6"},
  };
  for (const row& r : rows) EXPECT_EQ(src::typed(env_, r.literal, format6), r.type) << r.literal;
  // The format's type is checked like any other.
  EXPECT_TRUE(src::typed(env_, "\"%d\"",
                         "(string -> unit, unit, unit, unit, unit, unit) "
                         "VeskinternalFormatBasics.format6")
                  .starts_with("File \"a.qx\", line 1, characters 0-4:\nError: This expression"));
}

// Checks the rebuilt names and the declarations against each other: each constructor built must
// exist with the number of arguments it is given, and each one declared must be built, save for
// two.
TEST_F(Typecore_format_unit, EveryConstructorIsTheLibrarysWithItsArity) {
  const auto& typed = typed_;
  // The format is a collection meant to reach every constructor the parser can build. When one is
  // added to the declarations above, something that produces it has to be added here, or the final
  // comparison fails.
  const P::expression* e = rebuilt(
      "ab%%%5d%05d%-*.*lx%nd%Ld%+d% d%i%+i% i%#x%X%#X%o%#o%u%#d%#i%#u"
      "%+.3f%e% E%g%G%F%h%H%#F%s%S%B%c%C%0c%a%t%r%!%[a]%l%L"
      "%{%d%a%t%r%_r%{%}%(%)%}%(%ld%nd%Ld%S%B%c%f%)"
      "%_d%_5s%_S%_B%_c%_C%_0c%_r%_f%_ld%_nd%_Ld%_{%}%_(%)%_[a]%_n"
      "@]@}@?@\n@.@@@%@,@;<1 2>@<3>@x@[<v>@{<t>");
  std::vector<const P::expression*> todo{e};
  std::vector<std::string> seen;
  while (!todo.empty()) {
    const P::expression* x = todo.back();
    todo.pop_back();
    // Tuples carry no constructor of their own, so their elements are queued and the node is done.
    if (auto* t = dyn_as<P::Pexp_tuple>(x->pexp_desc)) {
      for (const P::expression* y : t->exps) todo.push_back(y);
      continue;
    }
    auto* c = dyn_as<P::Pexp_construct>(x->pexp_desc);
    // Constants have neither a constructor nor parts to visit.
    if (c == nullptr) continue;
    // The number of arguments as the declaration counts them: none, the size of a tuple, or one.
    // `End_of_format` gives 0, `Char` 1, `Format` 2 and `Int` 4.
    const int args = !c->arg ? 0
                     : (*c->arg)->pexp_desc->kind == P::Pexp_tuple::kind_v
                         ? static_cast<int>(as<P::Pexp_tuple>((*c->arg)->pexp_desc)->exps.size())
                         : 1;
    const std::string name = lid_text(c->lid.txt);
    // The option constructors aren't looked up, since the unit doesn't declare them, but they are
    // still recorded and expected in the final list.
    if (name != "None" && name != "Some") {
      // The lookup goes through the path as it stands in the rebuilt expression, so a wrong
      // qualifier fails here as well as a wrong name.
      const Types::constructor_description* d = Env::find_constructor_by_name(c->lid.txt, env_);
      // ASSERT_NE ends the test on a failed lookup, before the next line would read through a null
      // pointer.
      ASSERT_NE(d, nullptr) << name;
      EXPECT_EQ(d->cdesc_arity, args) << name;
    }
    seen.push_back(name);
    if (c->arg) todo.push_back(*c->arg);
  }
  // std::unique removes only equal neighbours, so the names must be sorted first.
  std::sort(seen.begin(), seen.end());
  seen.erase(std::unique(seen.begin(), seen.end()), seen.end());
  // Every constructor is used, but the custom printer's and Any_ty, which the parser never
  // builds.
  std::vector<std::string> declared{"None", "Some"};
  // Goes through the typed declarations rather than a second list kept by hand. Abbreviations such
  // as `float_conv` are no variants and are passed over.
  for (const Types::signature_item* item : typed.items)
    if (auto* t = dyn_as<Types::Sig_type>(item))
      if (auto* v = dyn_as<Types::Type_variant>(t->decl->type_kind))
        for (const Types::constructor_declaration* cd : v->cstrs)
          if (Ident::name(cd->cd_id).view() != "Custom" && Ident::name(cd->cd_id).view() != "Any_ty")
            declared.push_back("VeskinternalFormatBasics." + std::string(Ident::name(cd->cd_id).view()));
  // Put in the same order as seen, so the two lists can be compared directly. Duplicates aren't
  // removed here, so a constructor name declared twice in the unit would make the comparison fail.
  std::sort(declared.begin(), declared.end());
  EXPECT_EQ(seen, declared);
}

}  // namespace
}  // namespace tavik
