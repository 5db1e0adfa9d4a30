/*
 * Checks warning and alert settings from the text of a specification to the final message and
 * error count. Small helpers turn the module's global state into something comparable: a flag
 * array becomes a string of ranges, a refused option becomes its failure text. Tests feed
 * parse_options or parse_alert_option and then read current_state or the activity queries; later
 * ones follow a report through error_count to check_fatal. That state is shared and mutable, so
 * the tests run on a common fixture, and the specification table calls Warnings::init before each
 * row.
 */
#include "tavik/utils/warnings.h"

#include <gtest/gtest.h>

#include <functional>
#include <set>
#include <string>
#include <vector>

#include "tests/support/global_state.h"
#include "tests/support/process.h"
#include "tavik/utils/arg.h"

namespace tavik {
namespace {

using namespace Warnings;

using WarningsTest = test::Fresh_state;

// The warnings whose entry is set, as "1..2 5 8..72". Entries 3 and 25 belong to no warning:
// they are not shown and do not break a run ("24..26" holds 24 and 26).
std::string numbers_set(const flags& f) {
  std::vector<int> numbers;
  for (int n = 1; n <= last_warning_number; ++n)
    if (n != 3 && n != 25) numbers.push_back(n);
  // Runs are found over positions in numbers, not over warning numbers. That is what makes 24 and
  // 26 neighbours: they sit at positions 22 and 23, since 3 and 25 were left out.
  std::string out;
  for (size_t i = 0; i < numbers.size(); ++i) {
    if (!f[static_cast<size_t>(numbers[i])]) continue;
    // j moves to the last set entry of the run that begins at i. With 1, 2 and 5 set, the first
    // run ends at 2 and gives "1..2"; the next has j equal to i and gives a bare "5".
    size_t j = i;
    while (j + 1 < numbers.size() && f[static_cast<size_t>(numbers[j + 1])]) ++j;
    if (!out.empty()) out += " ";
    out += std::to_string(numbers[i]);
    if (j > i) out += ".." + std::to_string(numbers[j]);
    // Continue after the run; the loop's own increment then steps past its last entry.
    i = j;
  }
  return out;
}

// The message of the command-line parser's bad-argument failure raised by f; "accepted" when f
// returns.
std::string bad_argument(const std::function<void()>& f) {
  // Only Arg::Bad is turned into text. Another exception leaves the helper and fails the calling
  // test, so a wrong kind of failure cannot pass for a refusal.
  try {
    f();
  } catch (const Arg::Bad& e) {
    return e.text();
  }
  return "accepted";
}

bool deprecated_enabled() {
  // The query takes a whole alert, so one is made up with nothing but its kind filled in. Warning
  // 3 has no flag shown by numbers_set; its effect is seen through this query and the next.
  return alert_is_active({"deprecated", "", Location::none, Location::none});
}
bool deprecated_error() {
  return alert_is_error({"deprecated", "", Location::none, Location::none});
}

// ---- The table and names ----

TEST_F(WarningsTest, NamesAndNumbers) {
  EXPECT_EQ(name_to_number("unused-var"), 26);
  EXPECT_EQ(name_to_number("tmc-breaks-tailcall"), 72);
  EXPECT_EQ(name_to_number("deprecated"), std::nullopt);  // 3 has no name
  // Mnemonic names are case-sensitive. The Specifications table relies on this: "+Unused-var" is
  // not taken as a name there but falls apart into letters.
  EXPECT_EQ(name_to_number("Unused-var"), std::nullopt);
  EXPECT_EQ(name_to_number(""), std::nullopt);
  ASSERT_EQ(descriptions.size(), 72u);
  // The table is dense and in order: the entry at index i describes warning i + 1. Numbers 3 and
  // 25 have entries too, which is why there are 72 of them.
  for (size_t i = 0; i < descriptions.size(); ++i) {
    EXPECT_EQ(descriptions[i].number, static_cast<int>(i + 1));
    // Each name listed in the table must lead back to the number of its own entry, so a name used
    // by two entries would fail here for one of them.
    for (const std::string& name : descriptions[i].names)
      EXPECT_EQ(name_to_number(name), descriptions[i].number) << name;
  }
  EXPECT_EQ(number(Partial_match{}), 8);
  // Two kinds share number 8, so a number does not identify a kind. Both are switched by the same
  // flag and both print as "8 [partial-match]".
  EXPECT_EQ(number(Guarded_partial_match{}), 8);
  EXPECT_EQ(id_name(Unused_var{.name = "x"}), "26 [unused-var]");
  EXPECT_EQ(id_name(Guarded_partial_match{}), "8 [partial-match]");
  EXPECT_EQ(id_name(Tmc_breaks_tailcall{}), "72 [tmc-breaks-tailcall]");
}

TEST_F(WarningsTest, Letters) {
  // The letter a stands for the full range from 1 to 72, including 3 and 25, which have no name.
  EXPECT_EQ(letter('a').size(), 72u);
  EXPECT_EQ(letter('a').front(), 1);
  EXPECT_EQ(letter('a').back(), 72);
  EXPECT_EQ(letter('k'), (std::vector<int>{32, 33, 34, 35, 36, 37, 38, 39}));
  EXPECT_EQ(letter('x'), (std::vector<int>{14, 15, 16, 17, 18, 19, 20, 21, 22, 23, 24, 30}));
  EXPECT_EQ(letter('d'), std::vector<int>{3});
  // Letters without warnings give an empty list and are still valid input, unlike capitals and
  // digits, which break an assertion below.
  for (char c : std::string("bghijnoqtw")) EXPECT_TRUE(letter(c).empty()) << c;
  // The argument has to be lower case. Tokens keep the case they were written in, as the Tokens
  // test shows, so a token such as 'B' must be lowered before its letter is looked up.
  EXPECT_THROW(letter('A'), Assert_failure);
  EXPECT_THROW(letter('1'), Assert_failure);
}

TEST_F(WarningsTest, HelpWarnings) {
  // Run in a child process so that its output and exit status can be captured and compared whole.
  auto r = test::run_forked(help_warnings);
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.err, "");
  // The expected text is exact, down to the space before the line break in entry 68. Entries
  // without a name, 3 and 25, show no brackets. The list of letters at the end leaves out those
  // with no warnings, and calls a letter with a single warning an alias.
  EXPECT_EQ(r.out,
            "  1 [comment-start] Suspicious-looking start-of-comment mark.\n"
            "  2 [comment-not-end] Suspicious-looking end-of-comment mark.\n"
            "  3 Deprecated synonym for the 'deprecated' alert.\n"
            "  4 [fragile-match] Fragile pattern matching: matching that will remain complete "
            "even\n"
            "    if additional constructors are added to one of the variant types\n"
            "    matched.\n"
            "  5 [ignored-partial-application] Partially applied function: expression whose "
            "result has function\n"
            "    type and is ignored.\n"
            "  6 [labels-omitted] Label omitted in function application.\n"
            "  7 [method-override] Method overridden.\n"
            "  8 [partial-match] Partial match: missing cases in pattern-matching.\n"
            "  9 [missing-record-field-pattern] Missing fields in a record pattern.\n"
            " 10 [non-unit-statement] Expression on the left-hand side of a sequence that "
            "doesn't have type\n"
            "    \"unit\" (and that is not a function, see warning number 5).\n"
            " 11 [redundant-case] Redundant case in a pattern matching (unused match case).\n"
            " 12 [redundant-subpat] Redundant sub-pattern in a pattern-matching.\n"
            " 13 [instance-variable-override] Instance variable overridden.\n"
            " 14 [illegal-backslash] Illegal backslash escape in a string constant.\n"
            " 15 [implicit-public-methods] Private method made public implicitly.\n"
            " 16 [unerasable-optional-argument] Unerasable optional argument.\n"
            " 17 [undeclared-virtual-method] Undeclared virtual method.\n"
            " 18 [not-principal] Non-principal type.\n"
            " 19 [non-principal-labels] Type without principality.\n"
            " 20 [ignored-extra-argument] Unused function argument.\n"
            " 21 [nonreturning-statement] Non-returning statement.\n"
            " 22 [preprocessor] Preprocessor warning.\n"
            " 23 [useless-record-with] Useless record \"with\" clause.\n"
            " 24 [bad-module-name] Bad module name: the source file name is not a valid Tavik "
            "module name.\n"
            " 25 Ignored: now part of warning 8.\n"
            " 26 [unused-var] Suspicious unused variable: unused variable that is bound\n"
            "    with \"let\" or \"as\", and doesn't start with an underscore (\"_\")\n"
            "    character.\n"
            " 27 [unused-var-strict] Innocuous unused variable: unused variable that is not "
            "bound with\n"
            "    \"let\" nor \"as\", and doesn't start with an underscore (\"_\")\n"
            "    character.\n"
            " 28 [wildcard-arg-to-constant-constr] Wildcard pattern given as argument to a "
            "constant constructor.\n"
            " 29 [eol-in-string] Unescaped end-of-line in a string constant (non-portable "
            "code).\n"
            " 30 [duplicate-definitions] Two labels or constructors of the same name are defined "
            "in two\n"
            "    mutually recursive types.\n"
            " 31 [module-linked-twice] A module is linked twice in the same executable.\n"
            " 32 [unused-value-declaration] Unused value declaration.\n"
            " 33 [unused-open] Unused open statement.\n"
            " 34 [unused-type-declaration] Unused type declaration.\n"
            " 35 [unused-for-index] Unused for-loop index.\n"
            " 36 [unused-ancestor] Unused ancestor variable.\n"
            " 37 [unused-constructor] Unused constructor.\n"
            " 38 [unused-extension] Unused extension constructor.\n"
            " 39 [unused-rec-flag] Unused rec flag.\n"
            " 40 [name-out-of-scope] Constructor or label name used out of scope.\n"
            " 41 [ambiguous-name] Ambiguous constructor or label name.\n"
            " 42 [disambiguated-name] Disambiguated constructor or label name (compatibility "
            "warning).\n"
            " 43 [nonoptional-label] Nonoptional label applied as optional.\n"
            " 44 [open-shadow-identifier] Open statement shadows an already defined "
            "identifier.\n"
            " 45 [open-shadow-label-constructor] Open statement shadows an already defined "
            "label or constructor.\n"
            " 46 [bad-env-variable] Error in environment variable.\n"
            " 47 [attribute-payload] Illegal attribute payload.\n"
            " 48 [eliminated-optional-arguments] Implicit elimination of optional arguments.\n"
            " 49 [no-zqi-file] Absent zqi file when looking up module alias.\n"
            " 50 [unexpected-docstring] Unexpected documentation comment.\n"
            " 51 [wrong-tailcall-expectation] Function call annotated with an incorrect "
            "@tailcall attribute\n"
            " 52 [fragile-literal-pattern] Fragile constant pattern.\n"
            " 53 [misplaced-attribute] Attribute cannot appear in this context.\n"
            " 54 [duplicated-attribute] Attribute used more than once on an expression.\n"
            " 55 [inlining-impossible] Inlining impossible.\n"
            " 56 [unreachable-case] Unreachable case in a pattern-matching (based on type "
            "information).\n"
            " 57 [ambiguous-var-in-pattern-guard] Ambiguous or-pattern variables under guard.\n"
            " 58 [no-zqx-file] Missing zqx file.\n"
            " 59 [vorlim-assignment-to-non-mutable-value] Assignment to non-mutable value.\n"
            " 60 [unused-module] Unused module declaration.\n"
            " 61 [unboxable-type-in-prim-decl] Unboxable type in primitive declaration.\n"
            " 62 [constraint-on-gadt] Type constraint on GADT type declaration.\n"
            " 63 [erroneous-printed-signature] Erroneous printed signature.\n"
            " 64 [unsafe-array-syntax-without-parsing] -unsafe used with a preprocessor "
            "returning a syntax tree.\n"
            " 65 [redefining-unit] Type declaration defining a new '()' constructor.\n"
            " 66 [unused-open-bang] Unused open! statement.\n"
            " 67 [unused-functor-parameter] Unused functor parameter.\n"
            " 68 [match-on-mutable-state-prevent-uncurry] Pattern-matching depending on mutable "
            "state prevents the remaining \n"
            "    arguments from being uncurried.\n"
            " 69 [unused-field] Unused record field.\n"
            " 70 [missing-qxi] Missing interface file.\n"
            " 71 [unused-tmc-attribute] Unused @tail_mod_cons attribute\n"
            " 72 [tmc-breaks-tailcall] A tail call is turned into a non-tail call by the "
            "@tail_mod_cons transformation.\n"
            "  A all warnings\n"
            "  C warnings 1, 2.\n"
            "  D Alias for warning 3.\n"
            "  E Alias for warning 4.\n"
            "  F Alias for warning 5.\n"
            "  K warnings 32, 33, 34, 35, 36, 37, 38, 39.\n"
            "  L Alias for warning 6.\n"
            "  M Alias for warning 7.\n"
            "  P Alias for warning 8.\n"
            "  R Alias for warning 9.\n"
            "  S Alias for warning 10.\n"
            "  U warnings 11, 12.\n"
            "  V Alias for warning 13.\n"
            "  X warnings 14, 15, 16, 17, 18, 19, 20, 21, 22, 23, 24, 30.\n"
            "  Y Alias for warning 26.\n"
            "  Z Alias for warning 27.\n");
}

// ---- Specifications ----

TEST_F(WarningsTest, Defaults) {
  // The run "10..26" passes over 25, which numbers_set leaves out. The last row but a few of the
  // Specifications table reaches this same set from "+a" followed by a list of removals.
  EXPECT_EQ(numbers_set(current_state.enabled),
            "1..2 5..6 8 10..26 28 31 43 46..47 49 51..59 61..65 71..72");
  // Warning 31 is the one default error. ReportAndCheckFatal depends on this when it uses
  // Module_linked_twice to raise the error count.
  EXPECT_EQ(numbers_set(current_state.as_error), "31");
  EXPECT_TRUE(deprecated_enabled());
  EXPECT_FALSE(deprecated_error());
  EXPECT_TRUE(is_active(Unused_var{}));
  EXPECT_FALSE(is_active(Unused_var_strict{}));
  EXPECT_TRUE(is_error(Module_linked_twice{}));
  EXPECT_FALSE(is_error(Unused_var{}));
}

// One specification applied to a known state: the enabled and error sets after it, and the
// alert "deprecated" (enabled, error).
struct spec_case {
  // Brings the flags to a starting point, for instance "+a" for rows that check what a
  // specification takes away. Left empty, the row starts with no warning set.
  std::string base_enabled;  // applied with the error flag false to a state with nothing set
  std::string spec;
  // When true, a plain name or a + acts on the error set in place of the enabled set: "unused-var"
  // leaves nothing enabled and puts 26 in the error set. An @ acts on both sets whatever this flag
  // says.
  bool errflag;
  std::string enabled;
  std::string as_error;
  // The two alert fields default to the state that init leaves behind, so a row needs to name them
  // only when its specification touches warning 3.
  bool dep_enabled = true;
  bool dep_error = false;
};

TEST_F(WarningsTest, Specifications) {
  // Without a sign, a capital letter sets and a small one clears. So "+Unused-var", not being a
  // known name, reads as +U, then n u s e d, then -v, then a r: +U sets 11 and 12, u clears them
  // again, and a clears everything, warning 3 with it. That is why the row expects empty sets and
  // the deprecated alert off. Numbers above 72 match no warning, so "+70..100" gives 70..72 and
  // "+100" gives nothing.
  const spec_case cases[] = {
      // mnemonic names, with and without sign
      {"", "unused-var", false, "26", ""},
      {"", "+unused-var", false, "26", ""},
      {"+a", "-unused-var", false, "1..24 27..72", ""},
      {"", "@unused-var", false, "26", "26"},
      {"", "@unused-var", true, "26", "26"},
      {"", "unused-var", true, "", "26"},
      // letters, signed and unsigned
      {"", "+a", false, "1..72", ""},
      {"+a", "a", false, "", "", false},
      {"", "+k", false, "32..39", ""},
      {"+a", "-x", false, "1..13 26..29 31..72", ""},
      {"", "AB", false, "1..72", ""},
      {"", "+Unused-var", false, "", "", false},
      {"+a", "not-principa", false, "", "", false},
      {"", "+P@U", false, "8 11..12", "11..12"},
      // numbers and ranges
      {"", "+8", false, "8", ""},
      {"", "+70..100", false, "70..72", ""},
      {"", "+100", false, "", ""},
      {"", "+99999999999999999999", false, "", ""},
      {"", "+71..99999999999999999999", false, "71..72", ""},
      {"", "+2..2", false, "2", ""},
      {"", "+007..08", false, "7..8", ""},
      {"", "+0..x", false, "", ""},  // a missing second number is 0; x then clears its list
      {"", "+4-6+30..32", false, "4 30..32", ""},
      {"", "@40..41", true, "40..41", "40..41"},
      {"", "+a-4-7-9-27-29-30-32..42-44-45-48-50-60-66..70", false,
       "1..2 5..6 8 10..26 28 31 43 46..47 49 51..59 61..65 71..72", ""},
      // 3 acts on the alert "deprecated"
      {"", "-3", false, "", "", false, false},
      {"", "+3", true, "", "", true, true},
      {"", "@3", false, "", "", true, true},
      {"", "-d", false, "", "", false, false},
      // nothing at all
      {"+8", "", false, "8", ""},
  };
  for (const spec_case& c : cases) {
    SCOPED_TRACE(c.spec);
    // The order matters. init brings the alerts back to their defaults but also the default
    // warnings, so the flag arrays are emptied after it. Emptying them first would let the
    // defaults return and mix with the row's own result.
    Warnings::init();
    current_state.enabled.fill(false);
    current_state.as_error.fill(false);
    // The base goes through the same parser with the flag false, so it can affect the enabled set
    // without touching errors, provided it uses + as the rows here do.
    parse_options(false, c.base_enabled);
    parse_options(c.errflag, c.spec);
    EXPECT_EQ(numbers_set(current_state.enabled), c.enabled);
    EXPECT_EQ(numbers_set(current_state.as_error), c.as_error);
    EXPECT_EQ(deprecated_enabled(), c.dep_enabled);
    EXPECT_EQ(deprecated_error(), c.dep_error);
  }
}

TEST_F(WarningsTest, IllFormedSpecifications) {
  // Among the refused forms are a number without a sign ("4"), a sign with nothing after it, a
  // range left open after a valid number, a name with an underscore, and ranges that run
  // backwards. In the last entry but one, both bounds are beyond INT_MAX and would be equal once
  // cut down to it; it is refused all the same, so their order is judged before that cut.
  for (const char* spec : {"+4..2", "+1..2..", "+0..", "+", "-", "@", "+unused_var", "+4..",
                           "+5..x", "4", "+a,", "a b", "+-3", "+99999999999999999999..3",
                           "+100000000000000000000..99999999999999999999", "+10..9"}) {
    SCOPED_TRACE(spec);
    // A copy taken before parsing. Both arrays must equal it afterwards, even for "+1..2..", which
    // begins with a valid item: a refused specification changes no flag. Alert options behave
    // differently, as IllFormedAlertOptions shows.
    state before = backup();
    EXPECT_EQ(bad_argument([&] { parse_options(false, spec); }), "Ill-formed list of warnings");
    EXPECT_EQ(current_state.enabled, before.enabled);
    EXPECT_EQ(current_state.as_error, before.as_error);
  }
}

TEST_F(WarningsTest, Tokens) {
  using M = modifier;
  // An unsigned letter carries no modifier and keeps its case, since the case decides later
  // whether it sets or clears. A single number becomes a range with equal ends, so "@4" is the
  // range from 4 to 4.
  EXPECT_EQ(parse_warnings("aB+c-1..3@4"),
            (std::vector<token>{Tok_letter{'a', std::nullopt}, Tok_letter{'B', std::nullopt},
                                Tok_letter{'c', M::Mod_set}, Tok_range{1, 3, M::Mod_clear},
                                Tok_range{4, 4, M::Mod_set_all}}));
  // A number too large for an int is cut down to INT_MAX instead of being refused. It then lies
  // above the last warning, so applying it has no effect.
  EXPECT_EQ(parse_warnings("+99999999999999999999"),
            (std::vector<token>{Tok_range{INT_MAX, INT_MAX, M::Mod_set}}));
  EXPECT_EQ(parse_warnings(""), std::vector<token>{});
}

// The deprecation alert of unsigned letter runs: its whole message, or none.
TEST_F(WarningsTest, LetterAlert) {
  // The opening shared by all the messages. The text that follows differs by row: an example run,
  // then the whole specification rewritten with signs.
  const std::string usage =
      "Setting a warning with a sequence of lowercase or uppercase letters,\n";
  const std::string prefix_hint =
      "Hint: Enabling or disabling a warning by its mnemonic name requires a + or - prefix.";
  // Begins with its own line break, because prefix_hint ends without one and is the end of the
  // message when this part is absent.
  const std::string spelling_hint =
      "\nHint: Did you make a spelling mistake when using a mnemonic name?";
  // An alert is raised when at least two unsigned letters stand together; "a+bc" has none, since b
  // belongs to the + and c is alone. The spelling hint goes with long runs: the five letters of
  // "abcde" or "nused" bring it, the two of "AB" or "xy" do not. In the signed form a small letter
  // gets -, a capital gets +, and a range with equal ends shrinks, so "-70..70" is written "-70".
  struct {
    const char* spec;
    std::optional<std::string> message;
  } cases[] = {
      {"+Unused-var", usage +
                          "like 'ar', is deprecated.\n"
                          "Use the equivalent signed form: +U-n-u-s-e-d-v-a-r.\n" +
                          prefix_hint + spelling_hint},
      {"AB",
       usage + "like 'AB', is deprecated.\nUse the equivalent signed form: +A+B.\n" + prefix_hint},
      {"not-principa", usage +
                           "like 'rincipa', is deprecated.\n"
                           "Use the equivalent signed form: -n-o-t-p-r-i-n-c-i-p-a.\n" +
                           prefix_hint + spelling_hint},
      // the last run is the example, the longest gives the hint
      {"abcde+1xy", usage +
                        "like 'xy', is deprecated.\n"
                        "Use the equivalent signed form: -a-b-c-d-e+1-x-y.\n" +
                        prefix_hint + spelling_hint},
      {"xy@3..5-70..70", usage +
                             "like 'xy', is deprecated.\n"
                             "Use the equivalent signed form: -x-y@3..5-70.\n" +
                             prefix_hint},
      {"a", std::nullopt},
      {"+a-b", std::nullopt},
      {"a+bc", std::nullopt},
      {"unused-var", std::nullopt},
      {"-unused-var", std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.spec);
    // parse_options returns the alert to its caller, so the message can be checked here without
    // capturing any output.
    std::optional<alert> a = parse_options(false, c.spec);
    // Has to stop the test on a mismatch, because the lines below read both optionals.
    ASSERT_EQ(a.has_value(), c.message.has_value());
    // Both are empty here, so the row expected no alert and there is nothing more to compare.
    if (!a) continue;
    EXPECT_EQ(a->message, *c.message);
    EXPECT_EQ(a->kind, "tavik_deprecated_cli");
    // The alert comes from an option and not from a source text, so neither location points
    // anywhere.
    EXPECT_TRUE(Location::is_none(a->def_loc));
    EXPECT_TRUE(Location::is_none(a->use_loc));
  }
}

// ---- State ----

TEST_F(WarningsTest, BackupIsASnapshot) {
  // Must be a copy: the changes below go to current_state, and the saved flag for 26 has to stay
  // set through them.
  state saved = backup();
  parse_options(false, "-a");
  parse_alert_option("-all");
  EXPECT_FALSE(is_active(Unused_var{}));
  EXPECT_TRUE(saved.enabled[26]);
  // Brings back the warning flags and the alert settings together, although they were changed
  // through two different parsers.
  restore(saved);
  EXPECT_TRUE(is_active(Unused_var{}));
  EXPECT_TRUE(deprecated_enabled());
}

// The module's reset (init, run again before each unit) undoes whatever came before: every
// kind of change, each alone and all together.
TEST_F(WarningsTest, InitUndoesEveryChange) {
  // Taken before the first change, so that it holds what init is expected to bring back.
  const state defaults = backup();
  // The changes go through the parsers as well as straight into the globals, since init has to
  // undo both. They cover the two flag arrays, the alert settings with their general polarity, the
  // switch that silences warnings, and the error count.
  const std::vector<std::function<void()>> changes = {
      [] { parse_options(false, "-a+4"); },
      [] { parse_options(true, "+a-31"); },
      [] { parse_alert_option("-all++foo"); },
      [] { parse_alert_option("--deprecated"); },
      [] { warnings_disabled = true; },
      [] { error_count = 3; },
      [] { current_state.enabled.fill(false); },
  };
  // Runs init and compares the state with the defaults piece by piece. The alert settings consist
  // of a polarity and a set of names, and both must match: equal names under the opposite polarity
  // would mean the opposite setting.
  auto check = [&] {
    Warnings::init();
    EXPECT_EQ(numbers_set(current_state.enabled), numbers_set(defaults.enabled));
    EXPECT_EQ(numbers_set(current_state.as_error), numbers_set(defaults.as_error));
    EXPECT_EQ(current_state.alert_enabled.names, defaults.alert_enabled.names);
    EXPECT_EQ(current_state.alert_enabled.polarity, defaults.alert_enabled.polarity);
    EXPECT_EQ(current_state.alert_as_error.names, defaults.alert_as_error.names);
    EXPECT_EQ(current_state.alert_as_error.polarity, defaults.alert_as_error.polarity);
    EXPECT_FALSE(warnings_disabled);
    EXPECT_EQ(error_count, 0);
    // The lookup of names has to go on working after a reset.
    EXPECT_EQ(name_to_number("unused-var"), 26);
  };
  for (size_t i = 0; i < changes.size(); ++i) {
    SCOPED_TRACE(i);
    // check ends with the defaults in place, so the next change starts from a clean state and each
    // is seen alone.
    changes[i]();
    check();
  }
  // No reset in between this time, so the changes pile up before a single init has to undo them
  // all.
  for (const auto& change : changes) change();
  check();
}

TEST_F(WarningsTest, WithStateAndWithoutWarnings) {
  // A separate copy is emptied; the current state is left as it is until with_state puts the copy
  // in its place for the length of one call.
  state quiet = backup();
  quiet.enabled.fill(false);
  // The callback's result is passed through, so the value read under the quiet state can be
  // compared out here.
  EXPECT_EQ(with_state(quiet, [] { return is_active(Unused_var{}); }), false);
  EXPECT_TRUE(is_active(Unused_var{}));
  // The former state has to come back when the callback throws too, otherwise the next line would
  // still see 26 switched off.
  EXPECT_THROW(with_state(quiet, [] { throw Not_found(); }), Not_found);
  EXPECT_TRUE(is_active(Unused_var{}));

  // Reads four answers at the moment it is called, so that the same probe can run inside and
  // outside without_warnings.
  auto probe = [] {
    return std::vector<bool>{is_active(Unused_var{}), is_error(Module_linked_twice{}),
                             deprecated_enabled(), deprecated_error()};
  };
  // Makes the deprecated alert an error, so that all four answers are true to begin with. Without
  // it the last one would be false anyway, and its being false inside without_warnings would show
  // nothing.
  parse_alert_option("++deprecated");
  EXPECT_EQ(without_warnings(probe), (std::vector<bool>{false, false, false, false}));
  EXPECT_EQ(probe(), (std::vector<bool>{true, true, true, true}));
  EXPECT_THROW(without_warnings([] { throw Not_found(); }), Not_found);
  // The switch is lowered again although the callback threw.
  EXPECT_FALSE(warnings_disabled);
  EXPECT_EQ(probe(), (std::vector<bool>{true, true, true, true}));
}

// A lazy check keeps the warning state of the moment it was made and puts it in place while it
// runs. The body runs at most once, and its outcome, be it a value or an exception, is kept for
// later calls.
TEST_F(WarningsTest, MkLazyRunsUnderItsCreationState) {
  int runs = 0;
  auto check = mk_lazy([&] {
    ++runs;
    return is_active(Unused_var{});
  });
  // Switches 26 off after the check was made but before it is forced. The check must still answer
  // true, while outside it the warning stays off.
  parse_options(false, "-26");
  EXPECT_TRUE(check.force());
  // The second call gives the stored answer; the counter stays at 1.
  EXPECT_TRUE(check.force());
  EXPECT_EQ(runs, 1);
  // Forcing must not leave the older state behind: 26 was switched off after the check was made,
  // and that later setting is the one in force again.
  EXPECT_FALSE(is_active(Unused_var{}));

  auto failing = mk_lazy([&] {
    ++runs;
    throw Not_found();
  });
  // A copy shares the outcome with the value it was copied from. The counter goes from 1 to 2 over
  // both calls below, so the body ran once and the copy raised the remembered exception.
  auto copy = failing;
  EXPECT_THROW(failing.force(), Not_found);
  EXPECT_THROW(copy.force(), Not_found);
  EXPECT_EQ(runs, 2);
  EXPECT_FALSE(is_active(Unused_var{}));
}

TEST_F(WarningsTest, ReportAndCheckFatal) {
  // Switches off a warning that is on by default, so that the report below has nothing to give.
  parse_options(false, "-26");
  // An inactive warning yields no report and leaves the error count alone.
  EXPECT_EQ(report(Unused_var{.name = "x"}), std::nullopt);
  EXPECT_EQ(error_count, 0);

  // Warning 6 is enabled but is not an error: it gives a full report and still does not count, so
  // check_fatal stays quiet.
  auto r = report(Labels_omitted{.labels = {"f"}});
  ASSERT_TRUE(r);
  EXPECT_EQ(r->id, "6 [labels-omitted]");
  EXPECT_EQ(r->message, "label f was omitted in the application of this function.");
  EXPECT_FALSE(r->is_error);
  EXPECT_TRUE(r->sub_locs.empty());
  EXPECT_EQ(error_count, 0);
  EXPECT_NO_THROW(check_fatal());

  r = report(Module_linked_twice{.module_name = "M", .first_file = "a", .second_file = "b"});
  ASSERT_TRUE(r);
  EXPECT_TRUE(r->is_error);
  // The result is not needed; the call is made for the count, which grows with each error
  // reported, even of the same warning.
  report(Module_linked_twice{});
  EXPECT_EQ(error_count, 2);
  // check_fatal sets the count back to zero before it throws, so the errors are raised once and
  // the next call passes.
  EXPECT_THROW(check_fatal(), Errors);
  EXPECT_EQ(error_count, 0);
  EXPECT_NO_THROW(check_fatal());

  report(Module_linked_twice{});
  // Drops the count without throwing. The error just reported is forgotten, and check_fatal
  // passes.
  reset_fatal();
  EXPECT_NO_THROW(check_fatal());
  EXPECT_EQ(Errors().to_string(), "Warnings.Errors");
}

// ---- Alerts ----

bool enabled(const char* kind) {
  return alert_is_active({kind, "", Location::none, Location::none});
}
bool alert_error(const char* kind) {
  return alert_is_error({kind, "", Location::none, Location::none});
}

TEST_F(WarningsTest, AlertOptions) {
  // A kind nobody has mentioned counts as enabled but not as an error.
  EXPECT_TRUE(enabled("foo"));
  EXPECT_FALSE(alert_error("foo"));

  // "all" changes the answer for kinds that are not named, so both the unknown foo and deprecated
  // go off.
  parse_alert_option("-all");
  EXPECT_FALSE(enabled("foo"));
  EXPECT_FALSE(enabled("deprecated"));
  // A name set after "all" is an exception to it: foo comes back while bar, still unnamed, stays
  // off.
  parse_alert_option("+foo");
  EXPECT_TRUE(enabled("foo"));
  EXPECT_FALSE(enabled("bar"));
  // A doubled sign acts on the error setting. After "++all", "--bar" takes bar alone out again and
  // foo remains an error.
  parse_alert_option("++all");
  EXPECT_TRUE(alert_error("bar"));
  parse_alert_option("--bar");
  EXPECT_FALSE(alert_error("bar"));
  EXPECT_TRUE(alert_error("foo"));

  Warnings::init();
  // Three items in one option. A single + or - acts on whether the alert is enabled, and @ makes
  // it enabled and an error at once. After the first letter a name may hold digits, underscores
  // and quotes, so "c'1_x" is one name.
  parse_alert_option("+a-b@c'1_x");
  EXPECT_TRUE(enabled("a"));
  EXPECT_FALSE(enabled("b"));
  EXPECT_TRUE(enabled("c'1_x"));
  EXPECT_TRUE(alert_error("c'1_x"));
  EXPECT_FALSE(alert_error("a"));

  // setting a name twice leaves the setting as after once
  parse_alert_option("-b");
  // The set holds the kinds that differ from the general polarity, not the enabled ones. With
  // alerts on by default, "-b" puts b in it, and a, though named with a +, is absent.
  EXPECT_EQ(current_state.alert_enabled.names, (std::set<std::string, std::less<>>{"b"}));
  parse_alert_option("+b+b");
  // Enabling b makes it follow the general setting again, so it leaves the set; doing so a second
  // time must not put it back.
  EXPECT_TRUE(current_state.alert_enabled.names.empty());
}

TEST_F(WarningsTest, IllFormedAlertOptions) {
  // Every item needs a sign followed by a name, so bare names are refused as well as lone signs,
  // and nothing but another item may follow a name.
  for (const char* spec : {"+", "+-", "x", "xy", "+foo,", "++", "-", "@", "+foo+"}) {
    SCOPED_TRACE(spec);
    EXPECT_EQ(bad_argument([&] { parse_alert_option(spec); }), "Ill-formed list of alert settings");
  }
  // items before the fault stay applied
  EXPECT_THROW(parse_alert_option("-foo+"), Arg::Bad);
  // The setting for foo took effect although the lone + after it was refused. Code that catches
  // Arg::Bad here cannot count on the settings being unchanged, whereas a refused warning
  // specification leaves the flags as they were.
  EXPECT_FALSE(enabled("foo"));
}

TEST_F(WarningsTest, ReportAlert) {
  Location::t def = Location::in_file("a.qx"), use = Location::in_file("b.qx");
  // Sub-locations are given when both locations are real, so the ghost mark is cleared on each.
  // Further down, marking the use alone as a ghost makes both entries disappear.
  def.set_ghost(false);
  use.set_ghost(false);
  alert a{"deprecated", "use g\r\ninstead", def, use};

  auto r = report_alert(a);
  ASSERT_TRUE(r);
  EXPECT_EQ(r->id, "deprecated");
  // The line break of two characters in the alert's message is reduced to a plain newline.
  EXPECT_EQ(r->message, "use g\ninstead");
  EXPECT_FALSE(r->is_error);
  ASSERT_EQ(r->sub_locs.size(), 2u);
  // The order is fixed: the definition comes first, then the place that expected it.
  EXPECT_EQ(r->sub_locs[0].first, def);
  EXPECT_EQ(r->sub_locs[0].second, "Definition");
  EXPECT_EQ(r->sub_locs[1].first, use);
  EXPECT_EQ(r->sub_locs[1].second, "Expected signature");
  EXPECT_EQ(error_count, 0);

  // One ghost location is enough to drop the whole list, the definition included.
  a.use_loc.set_ghost(true);
  r = report_alert(a);
  ASSERT_TRUE(r);
  EXPECT_TRUE(r->sub_locs.empty());

  // As an error the same alert adds to error_count, the counter that warnings use as well, so
  // check_fatal would see it.
  parse_alert_option("++deprecated");
  r = report_alert(a);
  ASSERT_TRUE(r);
  EXPECT_TRUE(r->is_error);
  EXPECT_EQ(error_count, 1);

  // The alert is still set as an error here, yet inside without_warnings it is neither reported
  // nor counted.
  EXPECT_EQ(without_warnings([&] { return report_alert(a); }), std::nullopt);
  parse_alert_option("-deprecated");
  EXPECT_EQ(report_alert(a), std::nullopt);
  // Still the one error from before: neither the silenced call nor the disabled alert added to it.
  EXPECT_EQ(error_count, 1);
}

// ---- Messages ----

struct message_case {
  // Kept beside the text so that the test can tell at the end which kinds had a row.
  kind_t kind;
  std::string message;
  std::string expected;
};

// The message is produced while the table is being built. If message breaks an assertion for a
// row, the exception leaves the table's initialiser and ends the whole test, not just that row.
message_case m(const t& w, std::string expected) { return {w.kind, message(w), expected}; }

TEST_F(WarningsTest, Messages) {
  using C = constructor_usage;
  using F = field_usage;
  // Spelled out here and joined to the rows that quote it. The last check compares it with
  // ref_manual_explanation, so a changed section number shows up there as well.
  const std::string manual = "(See manual section 11.5)";
  // Several kinds have a row for each form of their text. For overrides, a lone name is the method
  // or variable itself; with more, the first is the class, so {"c", "m1", "m2"} reads as m1 and m2
  // overridden by c. Lists switch between singular and plural, and the variables y and x come out
  // as "x, y". Texts passed in ready-made, such as "\n(exp)", bring their own line break and are
  // added as they are.
  const message_case cases[] = {
      m(Comment_start{},
        "this `(*' is the start of a comment.\n"
        "Hint: Did you forget spaces when writing the infix operator `( * )'?"),
      m(Comment_not_end{}, "this is not the end of a comment."),
      m(Fragile_match{}, "this pattern-matching is fragile."),
      m(Fragile_match{.type_name = "t"},
        "this pattern-matching is fragile.\n"
        "It will remain exhaustive when constructors are added to type t."),
      m(Ignored_partial_application{},
        "this function application is partial,\nmaybe some arguments are missing."),
      m(Labels_omitted{.labels = {"x"}},
        "label x was omitted in the application of this function."),
      m(Labels_omitted{.labels = {"x", "y"}},
        "labels x, y were omitted in the application of this function."),
      m(Method_override{.names = {"m"}}, "the method m is overridden."),
      m(Method_override{.names = {"c", "m1", "m2"}},
        "the following methods are overridden by the class c :\n  m1 m2"),
      m(Partial_match{}, "this pattern-matching is not exhaustive."),
      m(Partial_match{.example = "None"},
        "this pattern-matching is not exhaustive.\n"
        "Here is an example of a case that is not matched:\nNone"),
      m(Guarded_partial_match{},
        "this pattern-matching is not exhaustive.\n"
        "All clauses in this pattern-matching are guarded."),
      m(Missing_record_field_pattern{.labels = "a, b"},
        "the following labels are not bound in this record pattern:\na, b\n"
        "Either bind these labels explicitly or add '; _' to the pattern."),
      m(Non_unit_statement{}, "this expression should have type unit."),
      m(Redundant_case{}, "this match case is unused."),
      m(Redundant_subpat{}, "this sub-pattern is unused."),
      m(Instance_variable_override{.names = {"v"}}, "the instance variable v is overridden."),
      m(Instance_variable_override{.names = {"c", "v"}},
        "the following instance variables are overridden by the class c :\n  v"),
      m(Illegal_backslash{}, "illegal backslash escape in string."),
      m(Implicit_public_methods{.methods = {"m", "n"}},
        "the following private methods were made public implicitly:\n m n."),
      m(Unerasable_optional_argument{}, "this optional argument cannot be erased."),
      m(Undeclared_virtual_method{.name = "m"}, "the virtual method m is not declared."),
      m(Not_principal{.what = "this type-based constructor disambiguation"},
        "this type-based constructor disambiguation is not principal."),
      m(Non_principal_labels{.what = "applying a function"},
        "applying a function without principality."),
      m(Ignored_extra_argument{}, "this argument will not be used by the function."),
      m(Nonreturning_statement{}, "this statement never returns (or has an unsound type.)"),
      m(Preprocessor{.message = "as it comes"}, "as it comes"),
      m(Useless_record_with{},
        "all the fields are explicitly listed in this record:\nthe 'with' clause is useless."),
      m(Bad_module_name{.module_name = "a-b"},
        "bad source file name: \"a-b\" is not a valid module name."),
      m(Unused_var{.name = "x"}, "unused variable x."),
      m(Unused_var_strict{.name = "y"}, "unused variable y."),
      m(Wildcard_arg_to_constant_constr{},
        "wildcard pattern given as argument to a constant constructor"),
      m(Eol_in_string{}, "unescaped end-of-line in a string constant (non-portable code)"),
      m(
          Duplicate_definitions{
              .kind_name = "label", .name = "x", .first_type = "t", .second_type = "u"},
          "the label x is defined in both types t and u."),
      m(Module_linked_twice{.module_name = "M", .first_file = "a.zqo", .second_file = "b.zqo"},
        "files a.zqo and b.zqo both define a module named M"),
      m(Unused_value_declaration{.name = "v"}, "unused value v."),
      m(Unused_open{.name = "M"}, "unused open M."),
      m(Unused_type_declaration{.name = "t"}, "unused type t."),
      m(Unused_for_index{.name = "i"}, "unused for-loop index i."),
      m(Unused_ancestor{.name = "super"}, "unused ancestor variable super."),
      m(Unused_constructor{.name = "A", .usage = C::Constr_unused}, "unused constructor A."),
      m(Unused_constructor{.name = "A", .usage = C::Constr_not_built},
        "constructor A is never used to build values.\n"
        "(However, this constructor appears in patterns.)"),
      m(Unused_constructor{.name = "A", .usage = C::Constr_private_only},
        "constructor A is never used to build values.\n"
        "Its type is exported as a private type."),
      m(Unused_extension{.name = "E", .is_exception = true, .usage = C::Constr_unused},
        "unused exception E"),
      m(Unused_extension{.name = "E", .is_exception = false, .usage = C::Constr_not_built},
        "extension constructor E is never used to build values.\n"
        "(However, this constructor appears in patterns.)"),
      m(Unused_extension{.name = "E", .is_exception = true, .usage = C::Constr_private_only},
        "exception E is never used to build values.\n"
        "It is exported or rebound as a private extension."),
      m(Unused_rec_flag{}, "unused rec flag."),
      m(Name_out_of_scope{.type_name = "M.t", .names = {"A"}, .is_record = false},
        "A was selected from type M.t.\n"
        "It is not visible in the current scope, and will not \n"
        "be selected if the type becomes unknown."),
      m(Name_out_of_scope{.type_name = "M.r", .names = {"a", "b"}, .is_record = true},
        "this record of type M.r contains fields that are \n"
        "not visible in the current scope: a b.\n"
        "They will not be selected if the type becomes unknown."),
      m(Ambiguous_name{.names = {"A"}, .types = {"t", "u"}, .is_record = false, .expansion = ""},
        "A belongs to several types: t u\n"
        "The first one was selected. Please disambiguate if this is wrong."),
      m(
          Ambiguous_name{
              .names = {"a", "b"}, .types = {"r"}, .is_record = true, .expansion = "\n(exp)"},
          "these field labels belong to several types: r\n"
          "The first one was selected. Please disambiguate if this is wrong.\n(exp)"),
      m(Disambiguated_name{.name = "A"},
        "this use of A relies on type-directed disambiguation,\n"
        "it will not compile with Tavik 4.00 or earlier."),
      m(Nonoptional_label{.label = "x"}, "the label x is not optional."),
      m(Open_shadow_identifier{.kind_name = "value", .name = "x"},
        "this open statement shadows the value identifier x (which is later used)"),
      m(Open_shadow_label_constructor{.kind_name = "label", .name = "l"},
        "this open statement shadows the label l (which is later used)"),
      m(Bad_env_variable{.variable = "TAVIKPARAM", .message = "bad value"},
        "illegal environment variable TAVIKPARAM : bad value"),
      m(Attribute_payload{.attribute = "inline", .message = "bad"},
        "illegal payload for attribute 'inline'.\nbad"),
      m(Eliminated_optional_arguments{.labels = {"l"}},
        "implicit elimination of optional argument l"),
      m(Eliminated_optional_arguments{.labels = {"a", "b"}},
        "implicit elimination of optional arguments a, b"),
      m(No_zqi_file{.module_name = "M"}, "no zqi file was found in path for module M"),
      m(No_zqi_file{.module_name = "M", .message = "It is corrupt."},
        "no valid zqi file was found in path for module M. It is corrupt."),
      m(Unexpected_docstring{.unattached = true}, "unattached documentation comment (ignored)"),
      m(Unexpected_docstring{.unattached = false}, "ambiguous documentation comment"),
      m(Wrong_tailcall_expectation{.expected_tailcall = true}, "expected tailcall"),
      m(Wrong_tailcall_expectation{.expected_tailcall = false}, "expected non-tailcall"),
      m(Fragile_literal_pattern{},
        "Code should not depend on the actual values of\n"
        "this constructor's arguments. They are only for information\n"
        "and may change in future versions. " +
            manual),
      m(Misplaced_attribute{.attribute = "in\"line"},
        "the \"in\\\"line\" attribute cannot appear in this context"),
      m(Duplicated_attribute{.attribute = "inline"},
        "the \"inline\" attribute is used more than once on this expression"),
      m(Inlining_impossible{.reason = "too big"}, "Cannot inline: too big"),
      m(Unreachable_case{},
        "this match case is unreachable.\n"
        "Consider replacing it with a refutation case '<pat> -> .'"),
      m(Ambiguous_var_in_pattern_guard{.variables = {"x"}},
        "Ambiguous or-pattern variables under guard;\n"
        "variable x appears in different places in different or-pattern alternatives.\n"
        "Only the first match will be used to evaluate the guard expression.\n" +
            manual),
      m(Ambiguous_var_in_pattern_guard{.variables = {"y", "x"}},
        "Ambiguous or-pattern variables under guard;\n"
        "variables x, y appear in different places in different or-pattern alternatives.\n"
        "Only the first match will be used to evaluate the guard expression.\n" +
            manual),
      m(No_zqx_file{.module_name = "M"},
        "no zqx file was found in path for module M, and its interface was not compiled with "
        "-opaque"),
      m(Vorlim_assignment_to_non_mutable_value{},
        "A potential assignment to a non-mutable value was detected \n"
        "in this source file.  Such assignments may generate incorrect code \n"
        "when using Vorlim."),
      m(Unused_module{.name = "M"}, "unused module M."),
      m(Unboxable_type_in_prim_decl{.type_name = "t"},
        "This primitive declaration uses type t, whose representation\n"
        "may be either boxed or unboxed. Without an annotation to indicate\n"
        "which representation is intended, the boxed representation has been\n"
        "selected by default. This default choice may change in future\n"
        "versions of the compiler, breaking the primitive implementation.\n"
        "You should explicitly annotate the declaration of t\n"
        "with [@@boxed] or [@@unboxed], so that its external interface\n"
        "remains stable in the future."),
      m(Constraint_on_gadt{}, "Type constraints do not apply to GADT cases of variant types."),
      m(Erroneous_printed_signature{.explanations = "\n[x]"},
        "The printed interface differs from the inferred interface.\n"
        "The inferred interface contained items which could not be printed\n"
        "properly due to name collisions between identifiers.\n[x]\n"
        "Beware that this warning is purely informational and will not catch\n"
        "all instances of erroneous printed interface."),
      m(Unsafe_array_syntax_without_parsing{},
        "option -unsafe used with a preprocessor returning a syntax tree"),
      m(Redefining_unit{.type_name = "u"},
        "This type declaration is defining a new '()' constructor\n"
        "which shadows the existing one.\n"
        "Hint: Did you mean 'type u = unit'?"),
      m(Unused_open_bang{.name = "M"}, "unused open! M."),
      m(Unused_functor_parameter{.name = "X"}, "unused functor parameter X."),
      m(Match_on_mutable_state_prevent_uncurry{},
        "This pattern depends on mutable state.\n"
        "It prevents the remaining arguments from being uncurried, which will cause additional "
        "closure allocations."),
      m(Unused_field{.name = "f", .usage = F::Field_unused}, "unused record field f."),
      m(Unused_field{.name = "f", .usage = F::Field_not_read},
        "record field f is never read.\n(However, this field is used to build or mutate values.)"),
      m(Unused_field{.name = "f", .usage = F::Field_not_mutated},
        "mutable record field f is never mutated."),
      m(Missing_qxi{}, "Cannot find interface file."),
      m(Unused_tmc_attribute{},
        "This function is marked @tail_mod_cons\nbut is never applied in TMC position."),
      m(Tmc_breaks_tailcall{},
        "This call\n"
        "is in tail-modulo-cons positionin a TMC function,\n"
        "but the function called is not itself specialized for TMC,\n"
        "so the call will not be transformed into a tail call.\n"
        "Please either mark the called function with the [@tail_mod_cons]\n"
        "attribute, or mark this call with the [@tailcall false] attribute\n"
        "to make its non-tailness explicit."),
  };
  // A set, because many kinds have more than one row and each should count once.
  std::set<kind_t> covered;
  for (const message_case& c : cases) {
    EXPECT_EQ(c.message, c.expected);
    covered.insert(c.kind);
  }
  // Takes the kinds to be numbered from 0 with Tmc_breaks_tailcall as the last, so its value plus
  // one is their number. A kind added before it without a row makes the sizes differ; one added
  // after it would not be noticed until this line names it.
  EXPECT_EQ(covered.size(), static_cast<size_t>(kind_t::Tmc_breaks_tailcall) + 1)
      << "every kind has a case";
  EXPECT_EQ(ref_manual_explanation(), manual);
}

TEST_F(WarningsTest, BrokenMessageInvariants) {
  // These messages need at least one name to speak about. An empty list breaks an assertion
  // instead of producing a sentence with a gap, so whoever raises the warning must have a name at
  // hand.
  EXPECT_THROW(message(Labels_omitted{}), Assert_failure);
  EXPECT_THROW(message(Method_override{}), Assert_failure);
  EXPECT_THROW(message(Instance_variable_override{}), Assert_failure);
  EXPECT_THROW(message(Ambiguous_var_in_pattern_guard{}), Assert_failure);
  // Two names are accepted for a record, as in the Messages table. Here the record flag is left at
  // its default, and a constructor message has room for exactly one name.
  EXPECT_THROW(message(Name_out_of_scope{.type_name = "t", .names = {"a", "b"}}), Assert_failure);
  // Knowing the types is not enough: with no name there is nothing that could belong to them.
  EXPECT_THROW(message(Ambiguous_name{.names = {}, .types = {"t"}}), Assert_failure);
}

}  // namespace
}  // namespace tavik
