// The outcome-tree printer: references, identifiers, constants and values.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <limits>
#include <string>
#include <vector>

#include "tests/support/global_state.h"
#include "tests/support/scoped_env.h"
#include "tests/typing/outcome_builders.h"
#include "tavik/typing/printing/oprint.h"

namespace tavik {
namespace {

using namespace test::outcome;
using Format::formatter;

// gtest builds a new instance of this fixture for each TEST_F, so whatever the base class sets up
// runs again before each case.
class Oprint_test : public test::Fresh_state {};

// ---- references ----

TEST_F(Oprint_test, ReferencesHoldThePrintersAfterStartUp) {
  // These calls go through the replaceable references out_ident and out_value, not through
  // print_ident and print_out_value, so a reference left unset at start-up would fail here. The
  // test calls no init() of its own.
  EXPECT_EQ(show(Oprint::out_ident, *dot(ident("M"), "x")), "M.x");
  EXPECT_EQ(show(Oprint::out_value, *list({int_(1), ellipsis()})), "[1; ...]");
}

TEST_F(Oprint_test, AReplacedValuePrinterIsUsedByItsCallers) {
  // The replacement must take the same formatter and tree parameters as the printer it stands in
  // for. It ignores the tree, so "v" can only come from this lambda.
  Oprint::out_value = [](formatter& ppf, const O::out_value&) {
    Format::pp_print_string(ppf, "v");
  };
  EXPECT_EQ(show(Oprint::out_value, *int_(1)), "v");
  // init() puts the standard printers back. Without this call the lambda would stay in the
  // reference, and the same tree would print "v" again instead of "1".
  Oprint::init();
  EXPECT_EQ(show(Oprint::out_value, *int_(1)), "1");
}

// ---- identifiers ----

TEST_F(Oprint_test, Identifiers) {
  // "::" is put in parentheses both alone and as the last component of a path. Applications add no
  // spaces: dot(apply(F, M.N), "t") prints F, then (M.N), then .t.
  struct {
    ident_ptr id;
    std::string printed;
  } cases[] = {
      {ident("x"), "x"},
      {ident("::"), "(::)"},
      {dot(ident("List"), "::"), "List.(::)"},
      {dot(dot(ident("A"), "B"), "t"), "A.B.t"},
      {dot(apply(ident("F"), dot(ident("M"), "N")), "t"), "F(M.N).t"},
      {apply(apply(ident("F"), ident("X")), ident("Y")), "F(X)(Y)"},
  };
  for (auto& c : cases) EXPECT_EQ(show(Oprint::print_ident, *c.id), c.printed);
}

TEST_F(Oprint_test, ARenamedIdentifierPrintsItsNewNameEverywhere) {
  // The name is a shared object: id points to it and both arguments of C point to id. One write to
  // name_text therefore has to show in both places, which holds only while the printer reads the
  // name at each print and keeps no text of its own.
  auto name = std::make_shared<O::out_name>(O::out_name{"t"});
  ident_ptr id = O::make(O::Oident_name{.name = name});
  ident_ptr path = dot(ident("M"), "u");
  value v = constr("C", {O::make(O::Ovalue_constr{.id = id}), O::make(O::Ovalue_constr{.id = id})});
  EXPECT_EQ(show(Oprint::print_out_value, *v), "C (t, t)");
  name->name_text = "t/2";
  EXPECT_EQ(show(Oprint::print_out_value, *v), "C (t/2, t/2)");
  // path was built from other names, so it is the control: renaming t must leave it as it was.
  EXPECT_EQ(show(Oprint::print_ident, *path), "M.u");
}

TEST_F(Oprint_test, ValueNames) {
  // A name is parenthesized when it is an operator word such as "mod" or holds a character that
  // is_ident_char refuses, such as '.' in "a.b". The match on words is exact: "modx" stays bare.
  // The empty name prints as nothing, without parentheses. In the Latin-1 literals a hex escape
  // swallows all hex digits that follow it, so the letter after \xe9 or \xd7 must not be one of a
  // to f.
  struct {
    std::string name;
    std::string printed;
  } cases[] = {
      {"x", "x"},
      {"x'", "x'"},
      {"_1", "_1"},
      {"", ""},
      {"mod", "( mod )"},
      {"or", "( or )"},
      {"lsl", "( lsl )"},
      {"asr", "( asr )"},
      {"land", "( land )"},
      {"+", "( + )"},
      {"::", "( :: )"},
      {">>=", "( >>= )"},
      {"a.b", "( a.b )"},
      {"\xe9t\xe9", "\xe9t\xe9"},  // Latin-1 letters
      {"x\xd7y", "( x\xd7y )"},    // 215 and 247 are not letters
      {"x\xf7y", "( x\xf7y )"},
      {"modx", "modx"},
  };
  for (auto& c : cases) {
    EXPECT_EQ(show(Oprint::value_ident, c.name), c.printed) << c.name;
    // parenthesized_ident must agree with value_ident, so its expected answer is derived from the
    // table: true exactly when the printed text differs from the name.
    EXPECT_EQ(Oprint::parenthesized_ident(c.name), c.printed != c.name) << c.name;
  }
}

TEST_F(Oprint_test, IdentifierCharacters) {
  // The counter is an int because a char could never reach 256 and the loop would not end.
  for (int c = 0; c < 256; ++c) {
    bool expected = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
                    c == '_' || c == '\'' || (c >= 192 && c != 215 && c != 247);
    // Where char is signed, byte 200 arrives as -56, so is_ident_char has to compare the unsigned
    // value. The expectation above works on the int and does not have this problem.
    EXPECT_EQ(Oprint::is_ident_char(static_cast<char>(c)), expected) << c;
  }
  // An empty string has no offending character and so passes, in line with ValueNames, where ""
  // gets no parentheses.
  EXPECT_TRUE(Oprint::all_ident_chars(""));
  EXPECT_FALSE(Oprint::all_ident_chars("a b"));
}

// ---- constants ----

TEST_F(Oprint_test, Floats) {
  // The text must read back as the same double, so digits are added only when needed: 0.1 + 0.2
  // cut to 15 digits would read back as 0.3, a different number. Whole numbers get a final dot to
  // stay floats, as in "100000.", negative zero keeps its sign, and nan and the infinities print
  // as names.
  struct {
    double f;
    std::string text;
  } cases[] = {
      {0.1, "0.1"},
      {100000., "100000."},
      {-3., "-3."},
      {-0., "-0."},
      {0., "0."},
      {1e100, "1e+100"},
      {1.5e-7, "1.5e-07"},
      {1.23456789012345, "1.23456789012345"},  // needs "%.15g"
      {0.1 + 0.2, "0.300000000000000044"},     // needs "%.18g"
      {std::nan(""), "nan"},
      {std::numeric_limits<double>::infinity(), "infinity"},
      {-std::numeric_limits<double>::infinity(), "neg_infinity"},
  };
  // Comparing texts rather than numbers is what lets this loop check nan, which never equals
  // itself, and tell -0. from 0., which compare equal.
  for (auto& c : cases) EXPECT_EQ(Oprint::float_repres(c.f), c.text) << c.text;
}

TEST_F(Oprint_test, FloatLexemes) {
  // A dot is added only to text that would otherwise read as an integer, with or without a minus
  // sign. "1e+100" already has an exponent and "nan" is a word, so both stay.
  struct {
    std::string in, out;
  } cases[] = {{"12", "12."}, {"-3", "-3."}, {"0.5", "0.5"}, {"1e+100", "1e+100"}, {"nan", "nan"}};
  for (auto& c : cases) EXPECT_EQ(Oprint::valid_float_lexeme(c.in), c.out);
}

TEST_F(Oprint_test, EscapedStrings) {
  // Control characters without a short escape become a backslash and three decimal digits, not
  // octal: 0x1f is 31 and gives \031. The NUL case passes an explicit length, since building a
  // string from the bare literal would stop at the NUL and give an empty one. The single quote
  // stays as it is here, while a character value escapes it (see Values).
  struct {
    std::string in, out;
  } cases[] = {
      {"plain text", "plain text"},
      {"\xc8", "\xc8"},  // 200 stays
      {std::string("\x01", 1), "\\001"},
      {std::string("\0", 1), "\\000"},
      {"\x7f", "\\127"},
      {"\x1f", "\\031"},
      {"a\"b\\c", "a\\\"b\\\\c"},
      {"\n\t\r\b", "\\n\\t\\r\\b"},
      {"'", "'"},
  };
  for (auto& c : cases) EXPECT_EQ(Oprint::escape_string(c.in), c.out) << c.in;
}

TEST_F(Oprint_test, StringsFollowTheEnvironmentSetting) {
  // Only the exact text "false" turns on escaping of high bytes, so 200 prints as \200. Unset,
  // empty and "False" all keep the raw byte. The newline is escaped either way.
  struct {
    const char* setting;
    std::string printed;
  } cases[] = {
      {nullptr, "\"a\xc8\\n\""}, {"true", "\"a\xc8\\n\""},   {"", "\"a\xc8\\n\""},
      {"False", "\"a\xc8\\n\""}, {"false", "\"a\\200\\n\""},
  };
  for (auto& c : cases) {
    // The setting changes between iterations of one process, so the printer has to look it up at
    // each print; a value remembered from the first case would break the last one.
    test::scoped_env s("ZODIZIZU_VED_8", c.setting);
    EXPECT_EQ(show(Oprint::print_out_string, std::string("a\xc8\n")), c.printed)
        << (c.setting ? c.setting : "unset");
  }
}

// ---- values ----

value string_(std::string s, int64_t limit,
              O::out_string_kind k = O::out_string_kind::Ostring_string) {
  return O::make(O::Ovalue_string{.text = std::move(s), .limit = limit, .kind = k});
}
// With no argument the tree is a constant tag and prints as `A alone.
value variant(std::string tag, std::optional<value> arg = std::nullopt) {
  return O::make(O::Ovalue_variant{.tag = std::move(tag), .arg = std::move(arg)});
}
value record(std::vector<std::pair<std::string, value>> fields) {
  O::Ovalue_record r;
  // Fields are kept in the order given, which is also the order they print in.
  for (auto& [l, v] : fields) r.fields.push_back({ident(l), v});
  return O::make(std::move(r));
}

// An argument is parenthesized when it is negative, is itself applied to something, or is a byte
// sequence. Several arguments already sit in a tuple, so Pair (1, -2) needs no inner pair. The
// sign of a float counts, not a comparison with zero: -0. < 0 is false, yet the result is Some
// (-0.).
TEST_F(Oprint_test, Values) {
  // For strings, the limit is raised to at least 8 characters, so limits 5, 3 and -1 all show
  // eight. Cutting starts only when the length exceeds the limit: 20 characters under a limit of
  // 20 print whole, while 19 drops the last one. The trailing note gives the full length, and says
  // "string" for bytes too.
  const auto bytes = O::out_string_kind::Ostring_bytes;
  // In a list or tuple the ellipsis ends the output, so [1; ...] drops the 3 that follows it. In a
  // record it is only the value of one field, and the fields after it still print.
  struct {
    value v;
    std::string printed;
  } cases[] = {
      // Lists, arrays, tuples, and the ellipsis ending them.
      {list({}), "[]"},
      {O::make(O::Ovalue_array{}), "[||]"},
      {O::make(O::Ovalue_tuple{}), "()"},
      {list({int_(1), int_(2), ellipsis()}), "[1; 2; ...]"},
      {list({int_(1), ellipsis(), int_(3)}), "[1; ...]"},
      {O::make(O::Ovalue_array{.values = {int_(1), int_(2)}}), "[|1; 2|]"},
      {O::make(O::Ovalue_tuple{.values = {int_(1), constr("None")}}), "(1, None)"},
      {O::make(O::Ovalue_tuple{.values = {int_(1), ellipsis()}}), "(1, ...)"},
      {ellipsis(), "..."},
      // Constructors and their arguments.
      {constr("None"), "None"},
      {constr("Some", {int_(1)}), "Some 1"},
      {constr("Some", {int_(-1)}), "Some (-1)"},
      {constr("Some", {constr("Some", {int_(1)})}), "Some (Some 1)"},
      {constr("Some", {constr("None")}), "Some None"},
      {constr("Pair", {int_(1), int_(-2)}), "Pair (1, -2)"},
      {constr("Pair", {int_(1), ellipsis()}), "Pair (1, ...)"},
      {constr("Some", {list({int_(1)})}), "Some [1]"},
      {list({constr("Some", {int_(-1)})}), "[Some (-1)]"},
      // Numbers, negative ones in argument position.
      {constr("Some", {float_(-0.)}), "Some (-0.)"},
      {constr("Some", {float_(0.)}), "Some 0."},
      {constr("Some", {float_(-1.5)}), "Some (-1.5)"},
      {constr("Some", {float_(std::nan(""))}), "Some nan"},
      {float_(-2.), "-2."},
      {O::make(O::Ovalue_int32{.value = -3}), "-3l"},
      {constr("Some", {O::make(O::Ovalue_int32{.value = -3})}), "Some (-3l)"},
      {constr("Some", {O::make(O::Ovalue_int64{.value = 4})}), "Some 4L"},
      {constr("Some", {O::make(O::Ovalue_int64{.value = -4})}), "Some (-4L)"},
      {constr("Some", {O::make(O::Ovalue_nativeint{.value = -5})}), "Some (-5n)"},
      {O::make(O::Ovalue_nativeint{.value = 5}), "5n"},
      // Characters, strings and byte sequences.
      {O::make(O::Ovalue_char{.ch = 'a'}), "'a'"},
      {O::make(O::Ovalue_char{.ch = '\n'}), "'\\n'"},
      {O::make(O::Ovalue_char{.ch = '\''}), "'\\''"},
      {string_("ab", 10), "\"ab\""},
      {string_("ab", 10, bytes), "Bytes.of_string \"ab\""},
      {constr("Some", {string_("ab", 10, bytes)}), "Some (Bytes.of_string \"ab\")"},
      {constr("Some", {string_("ab", 10)}), "Some \"ab\""},
      {string_("abcdefghijklmnopqrst", 5), "\"abcdefgh\"... (* string length 20; truncated *)"},
      {string_("abcdefghijklmnopqrst", 30), "\"abcdefghijklmnopqrst\""},
      {string_("abcdefghijklmnopqrst", 20), "\"abcdefghijklmnopqrst\""},
      {string_("abcdefghijklmnopqrst", 19),
       "\"abcdefghijklmnopqrs\"... (* string length 20; truncated *)"},
      {string_("abcdefghi", -1), "\"abcdefgh\"... (* string length 9; truncated *)"},
      {string_("abcdefghijklm", 3, bytes),
       "Bytes.of_string \"abcdefgh\"... (* string length 13; truncated *)"},
      // Polymorphic variants.
      {variant("A"), "`A"},
      {variant("A", int_(1)), "`A 1"},
      {variant("A", int_(-1)), "`A (-1)"},
      {variant("A", variant("B", int_(1))), "`A (`B 1)"},
      {constr("Some", {variant("B", int_(1))}), "Some (`B 1)"},
      // Records.
      {record({{"a", int_(1)}, {"b", constr("Some", {int_(2)})}}), "{a = 1; b = Some 2}"},
      {record({{"a", int_(1)}, {"b", ellipsis()}, {"c", int_(3)}}), "{a = 1; b = ...; c = 3}"},
      {record({}), "{}"},
      // Text and printers.
      {O::make(O::Ovalue_text{.text = "<fun>"}), "<fun>"},
      {O::make(O::Ovalue_printer{.print = [](formatter& ppf) { Format::fprintf(ppf, "<%d>", 7); }}),
       "<7>"},
  };
  for (auto& c : cases) EXPECT_EQ(show(Oprint::print_out_value, *c.v), c.printed) << c.printed;
}

// A line may not reach the margin: the fifth number would end in column 40.
TEST_F(Oprint_test, LongValuesBreakInsideTheirBoxes) {
  std::vector<value> items;
  for (int i = 0; i < 8; ++i) items.push_back(int_(100000 + i));
  // The first line is 32 columns wide; a space, six digits and a semicolon would bring it to 40.
  // Continuation lines are indented by one to line up behind the bracket.
  EXPECT_EQ(show(Oprint::print_out_value, *list(items), 40),
            "[100000; 100001; 100002; 100003;\n"
            " 100004; 100005; 100006; 100007]");
  // The list does not fit after the constructor name, so the line breaks there first. The list
  // then starts one column in, and its own continuation lines move to two.
  EXPECT_EQ(show(Oprint::print_out_value, *constr("Some", {list(items)}), 40),
            "Some\n"
            " [100000; 100001; 100002; 100003;\n"
            "  100004; 100005; 100006; 100007]");
}

TEST_F(Oprint_test, OtherExceptionsPropagate) {
  // print_simple_tree reports an ellipsis by throwing, so a list printer must not mistake another
  // exception for that signal. The 1 comes first so that the throw happens in the middle of the
  // list.
  value v =
      list({int_(1), O::make(O::Ovalue_printer{.print = [](formatter&) { throw Not_found(); }})});
  EXPECT_THROW(show(Oprint::print_out_value, *v), Not_found);
}

TEST_F(Oprint_test, TheEllipsisExceptionHasItsName) {
  EXPECT_EQ(Oprint::Ellipsis().to_string(), "Oprint.Ellipsis");
  // Called directly, print_simple_tree throws on an ellipsis, where print_out_value prints "...".
  EXPECT_THROW(show(Oprint::print_simple_tree, *ellipsis()), Oprint::Ellipsis);
}

TEST_F(Oprint_test, GenericListPrinters) {
  auto num = [](formatter& ppf, int n) { Format::fprintf(ppf, "%d", n); };
  auto sep = [](formatter& ppf) { Format::pp_print_string(ppf, "|"); };
  // Runs both printers on the same list, with " / " between the results. print_list puts the
  // separator between elements, print_list_init puts it before each one, so {1} gives "1" and then
  // "|1".
  auto list_of = [&](const std::vector<int>& l) {
    std::string out;
    {
      formatter ppf(out);
      Oprint::print_list(num, sep, ppf, l);
      Format::pp_print_string(ppf, " / ");
      Oprint::print_list_init(num, sep, ppf, l);
      // Text may still be waiting in the formatter, so it is flushed before out is read. The inner
      // block also ends the formatter's life before out is returned.
      Format::pp_print_flush(ppf);
    }
    return out;
  };
  EXPECT_EQ(list_of({}), " / ");
  EXPECT_EQ(list_of({1}), "1 / |1");
  EXPECT_EQ(list_of({1, 2, 3}), "1|2|3 / |1|2|3");
}

}  // namespace
}  // namespace tavik
