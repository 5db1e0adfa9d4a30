/*
 * Keeps the compiler's warning and alert settings, changes them from option text and turns raised
 * warnings into printable reports. A spec goes through parse_options to parse_opt, which
 * recognises a mnemonic name or splits the text into tokens, and apply then sets the flags held in
 * current_state. On the reporting side, report and report_alert consult current_state and
 * warnings_disabled, build the text and raise error_count when the result is an error; check_fatal
 * later turns a non-zero count into an exception. init has to run before mnemonic names are
 * understood, because its first call fills the name table, and later calls return the settings to
 * the defaults.
 */
#include "tavik/utils/warnings.h"

#include <algorithm>
#include <climits>
#include <unordered_map>

#include "tavik/utils/arg.h"
#include "tavik/utils/channels.h"
#include "tavik/utils/format.h"
#include "tavik/utils/misc.h"
#include "tavik/utils/printf.h"
#include "tavik/utils/program.h"

namespace tavik::Warnings {

// ---- The warning table ----

namespace {

// The table as plain data; a null name for the rows without one.
struct raw_row {
  // Must equal the row's position in the table counted from one, since row(n) finds a description
  // by index and not by searching.
  int number;
  // A null name leaves the description's names empty, so name_to_number cannot find the row and
  // id_name shows the bare number.
  const char* name;
  // The four spaces after a line break match the width help_warnings gives the number, three
  // columns and a space, so wrapped lines start just right of it.
  const char* text;
};

// Rows stay in ascending order without gaps, even for numbers that are no longer warnings of their
// own, such as 3 and 25. Removing or reordering one would make row(n) return the description of
// another warning.
constexpr raw_row table[] = {
    {1, "comment-start", "Suspicious-looking start-of-comment mark."},
    {2, "comment-not-end", "Suspicious-looking end-of-comment mark."},
    {3, nullptr, "Deprecated synonym for the 'deprecated' alert."},
    {4, "fragile-match",
     "Fragile pattern matching: matching that will remain complete even\n"
     "    if additional constructors are added to one of the variant types\n"
     "    matched."},
    {5, "ignored-partial-application",
     "Partially applied function: expression whose result has function\n"
     "    type and is ignored."},
    {6, "labels-omitted", "Label omitted in function application."},
    {7, "method-override", "Method overridden."},
    {8, "partial-match", "Partial match: missing cases in pattern-matching."},
    {9, "missing-record-field-pattern", "Missing fields in a record pattern."},
    {10, "non-unit-statement",
     "Expression on the left-hand side of a sequence that doesn't have type\n"
     "    \"unit\" (and that is not a function, see warning number 5)."},
    {11, "redundant-case", "Redundant case in a pattern matching (unused match case)."},
    {12, "redundant-subpat", "Redundant sub-pattern in a pattern-matching."},
    {13, "instance-variable-override", "Instance variable overridden."},
    {14, "illegal-backslash", "Illegal backslash escape in a string constant."},
    {15, "implicit-public-methods", "Private method made public implicitly."},
    {16, "unerasable-optional-argument", "Unerasable optional argument."},
    {17, "undeclared-virtual-method", "Undeclared virtual method."},
    {18, "not-principal", "Non-principal type."},
    {19, "non-principal-labels", "Type without principality."},
    {20, "ignored-extra-argument", "Unused function argument."},
    {21, "nonreturning-statement", "Non-returning statement."},
    {22, "preprocessor", "Preprocessor warning."},
    {23, "useless-record-with", "Useless record \"with\" clause."},
    {24, "bad-module-name",
     "Bad module name: the source file name is not a valid Tavik module name."},
    {25, nullptr, "Ignored: now part of warning 8."},
    {26, "unused-var",
     "Suspicious unused variable: unused variable that is bound\n"
     "    with \"let\" or \"as\", and doesn't start with an underscore (\"_\")\n"
     "    character."},
    {27, "unused-var-strict",
     "Innocuous unused variable: unused variable that is not bound with\n"
     "    \"let\" nor \"as\", and doesn't start with an underscore (\"_\")\n"
     "    character."},
    {28, "wildcard-arg-to-constant-constr",
     "Wildcard pattern given as argument to a constant constructor."},
    {29, "eol-in-string", "Unescaped end-of-line in a string constant (non-portable code)."},
    {30, "duplicate-definitions",
     "Two labels or constructors of the same name are defined in two\n"
     "    mutually recursive types."},
    {31, "module-linked-twice", "A module is linked twice in the same executable."},
    {32, "unused-value-declaration", "Unused value declaration."},
    {33, "unused-open", "Unused open statement."},
    {34, "unused-type-declaration", "Unused type declaration."},
    {35, "unused-for-index", "Unused for-loop index."},
    {36, "unused-ancestor", "Unused ancestor variable."},
    {37, "unused-constructor", "Unused constructor."},
    {38, "unused-extension", "Unused extension constructor."},
    {39, "unused-rec-flag", "Unused rec flag."},
    {40, "name-out-of-scope", "Constructor or label name used out of scope."},
    {41, "ambiguous-name", "Ambiguous constructor or label name."},
    {42, "disambiguated-name", "Disambiguated constructor or label name (compatibility warning)."},
    {43, "nonoptional-label", "Nonoptional label applied as optional."},
    {44, "open-shadow-identifier", "Open statement shadows an already defined identifier."},
    {45, "open-shadow-label-constructor",
     "Open statement shadows an already defined label or constructor."},
    {46, "bad-env-variable", "Error in environment variable."},
    {47, "attribute-payload", "Illegal attribute payload."},
    {48, "eliminated-optional-arguments", "Implicit elimination of optional arguments."},
    {49, "no-zqi-file", "Absent zqi file when looking up module alias."},
    {50, "unexpected-docstring", "Unexpected documentation comment."},
    {51, "wrong-tailcall-expectation",
     "Function call annotated with an incorrect @tailcall attribute"},
    {52, "fragile-literal-pattern", "Fragile constant pattern."},
    {53, "misplaced-attribute", "Attribute cannot appear in this context."},
    {54, "duplicated-attribute", "Attribute used more than once on an expression."},
    {55, "inlining-impossible", "Inlining impossible."},
    {56, "unreachable-case", "Unreachable case in a pattern-matching (based on type information)."},
    {57, "ambiguous-var-in-pattern-guard", "Ambiguous or-pattern variables under guard."},
    {58, "no-zqx-file", "Missing zqx file."},
    {59, "vorlim-assignment-to-non-mutable-value", "Assignment to non-mutable value."},
    {60, "unused-module", "Unused module declaration."},
    {61, "unboxable-type-in-prim-decl", "Unboxable type in primitive declaration."},
    {62, "constraint-on-gadt", "Type constraint on GADT type declaration."},
    {63, "erroneous-printed-signature", "Erroneous printed signature."},
    {64, "unsafe-array-syntax-without-parsing",
     "-unsafe used with a preprocessor returning a syntax tree."},
    {65, "redefining-unit", "Type declaration defining a new '()' constructor."},
    {66, "unused-open-bang", "Unused open! statement."},
    {67, "unused-functor-parameter", "Unused functor parameter."},
    {68, "match-on-mutable-state-prevent-uncurry",
     "Pattern-matching depending on mutable state prevents the remaining \n"
     "    arguments from being uncurried."},
    {69, "unused-field", "Unused record field."},
    {70, "missing-qxi", "Missing interface file."},
    {71, "unused-tmc-attribute", "Unused @tail_mod_cons attribute"},
    {72, "tmc-breaks-tailcall",
     "A tail call is turned into a non-tail call by the @tail_mod_cons transformation."},
};

std::vector<description> build_descriptions() {
  std::vector<description> rows;
  rows.reserve(std::size(table));
  for (const raw_row& r : table) {
    description d{r.number, {}, r.text};
    // Tested first because building a std::string from a null pointer is undefined.
    if (r.name) d.names.emplace_back(r.name);
    rows.push_back(std::move(d));
  }
  return rows;
}

}  // namespace

// Built during static initialisation from constant data. init, row and help_warnings read it, so
// none of them may be called from another static initialiser that could run earlier.
const std::vector<description> descriptions = build_descriptions();

namespace {

#define TAVIK_WARNING_NUMBER(C, N) N,
// Number of each warning kind, indexed by the value of the kind. The macro list must therefore
// follow the order of kind_t, or number() would return the number of a different warning.
constexpr int numbers_of_kinds[] = {TAVIK_WARNING_KINDS(TAVIK_WARNING_NUMBER)};
#undef TAVIK_WARNING_NUMBER

// Mnemonic name -> number, for every named row.
std::unordered_map<std::string, int> name_table;

// There is no bounds check: n has to lie between 1 and the table's size, and 0 would wrap to a
// huge index.
const description& row(int n) { return descriptions[static_cast<size_t>(n - 1)]; }

}  // namespace

// The flags, the table and the option syntax work with this number, while message() works with the
// kind.
int number(const t& w) { return numbers_of_kinds[static_cast<size_t>(w.kind)]; }

// The match is exact and case-sensitive, and the name comes without its sign. The lookup finds
// nothing until init has filled the table, which makes parse_opt read a name as a row of letters.
std::optional<int> name_to_number(std::string_view name) {
  auto it = name_table.find(std::string(name));
  if (it == name_table.end()) return std::nullopt;
  return it->second;
}

// Expects a lowercase letter; parse_opt converts it first. The result holds the numbers the letter
// stands for, so "k" expands to 32 through 39, and the caller applies its modifier to each.
std::vector<int> letter(char c) {
  switch (c) {
    case 'a': {
      std::vector<int> all(last_warning_number);
      // The group includes number 3, so applying "a" also reaches the "deprecated" alert by way of
      // apply.
      for (int n = 1; n <= last_warning_number; ++n) all[static_cast<size_t>(n - 1)] = n;
      return all;
    }
    case 'c': return {1, 2};
    case 'd': return {3};
    case 'e': return {4};
    case 'f': return {5};
    case 'k': return {32, 33, 34, 35, 36, 37, 38, 39};
    case 'l': return {6};
    case 'm': return {7};
    case 'p': return {8};
    case 'r': return {9};
    case 's': return {10};
    case 'u': return {11, 12};
    case 'v': return {13};
    case 'x': return {14, 15, 16, 17, 18, 19, 20, 21, 22, 23, 24, 30};
    case 'y': return {26};
    case 'z': return {27};
    // These letters are accepted but stand for no warnings: a spec that uses one parses without
    // error and changes nothing, and the help listing leaves them out.
    case 'b':
    case 'g':
    case 'h':
    case 'i':
    case 'j':
    case 'n':
    case 'o':
    case 'q':
    case 't':
    case 'w': return {};
    // Only a character outside a to z gets here, which means a caller skipped the lowercase
    // conversion.
    default: TAVIK_ASSERT(false); return {};
  }
}

// Prints the numbered rows, then the letter groups, and finishes by calling tavik::exit with
// status 0, so nothing a caller places after it should be relied on.
void help_warnings() {
  for (const description& d : descriptions) {
    std::string name = d.names.empty() ? std::string() : " [" + d.names.front() + "]";
    Printf::printf("%3i%s %s\n", d.number, name, d.description);
  }
  Printf::printf("  A all warnings\n");
  // Starts at "b" because the line for "A" is printed by hand above; spelling that group out would
  // only list the whole table again.
  for (char c = 'b'; c <= 'z'; ++c) {
    std::vector<int> l = letter(c);
    if (l.empty()) continue;
    char upper = static_cast<char>(c - 'a' + 'A');
    if (l.size() == 1) {
      Printf::printf("  %c Alias for warning %i.\n", upper, l.front());
    } else {
      std::string numbers;
      // Puts the separator before each number but the first. For "c" the text becomes "1, 2" and
      // the line reads "C warnings 1, 2."
      for (size_t i = 0; i < l.size(); ++i) numbers += (i == 0 ? "" : ", ") + std::to_string(l[i]);
      Printf::printf("  %c warnings %s.\n", upper, numbers);
    }
  }
  tavik::exit(0);
}

// ---- The warning state ----

namespace {

// The state before the default specs are applied: warnings and alerts are all enabled and none is
// an error. The specs are written as changes to this starting point, so altering it alters what
// they amount to.
state initial_state() {
  state s;
  s.enabled.fill(true);
  s.as_error.fill(false);
  // With an empty set the polarity decides for every name: false here means all alerts are
  // enabled, while true on the next line means no alert is an error.
  s.alert_enabled = {{}, false};
  s.alert_as_error = {{}, true};
  return s;
}

// With polarity true the set lists the names that have the property; with false it lists the
// exceptions. For {"deprecated"} and false, "deprecated" gives true == false, so it is off, while
// another name gives false == false and is on.
bool has_property(const alert_setting& s, std::string_view name) {
  return s.names.contains(name) == s.polarity;
}

}  // namespace

// Holds the plain initial settings until init replaces them with the defaults. Flags and alert
// sets live here together, so that backup and restore cover both.
state current_state = initial_state();
// Kept apart from current_state, so warnings can be silenced and brought back without touching the
// settings; restore does not change it.
bool warnings_disabled = false;
// Warnings and alerts reported as errors since the last reset. It is not part of the state, so
// restoring a backup does not take errors back.
int error_count = 0;

bool is_active(const t& w) {
  return !warnings_disabled && current_state.enabled[static_cast<size_t>(number(w))];
}

// Says only whether the warning is marked as an error, not whether it is enabled. A disabled
// warning can still answer true, which is why report checks is_active first.
bool is_error(const t& w) {
  return !warnings_disabled && current_state.as_error[static_cast<size_t>(number(w))];
}

// Returns a copy, so later option changes leave the saved settings as they were; hand it to
// restore to bring them back.
state backup() { return current_state; }

void restore(const state& s) {
  // Most scopes leave the alert settings as they were: comparing them first (sizes first)
  // spares rebuilding their sets.
  current_state.enabled = s.enabled;
  current_state.as_error = s.as_error;
  if (current_state.alert_enabled.names != s.alert_enabled.names)
    current_state.alert_enabled.names = s.alert_enabled.names;
  // The polarity is copied even when the sets are equal, because equal sets can mean opposite
  // things: an empty set is "all" with false and "none" with true.
  current_state.alert_enabled.polarity = s.alert_enabled.polarity;
  if (current_state.alert_as_error.names != s.alert_as_error.names)
    current_state.alert_as_error.names = s.alert_as_error.names;
  current_state.alert_as_error.polarity = s.alert_as_error.polarity;
}

// Only current_state is replaced for the work. The error count is shared with the code around it,
// so errors reported inside still reach the next check_fatal.
void detail::with_state(const state& s, const std::function<void()>& work) {
  Misc::with_temporary_refs({{current_state, s}}, work);
}

// Raises the global switch instead of clearing flags. Reports made inside return nothing and are
// not counted, yet options parsed inside still change current_state.
void detail::without_warnings(const std::function<void()>& work) {
  Misc::with_temporary_refs({{warnings_disabled, true}}, work);
}

// Forgets the errors counted so far without raising anything, unlike check_fatal.
void reset_fatal() { error_count = 0; }

void check_fatal() {
  if (error_count > 0) {
    // Cleared before the throw, so code that catches Errors and carries on does not fail again at
    // its next check for the same errors.
    error_count = 0;
    throw Errors();
  }
}

// ---- Alert settings ----

bool alert_is_active(const alert& a) {
  return !warnings_disabled && has_property(current_state.alert_enabled, a.kind);
}

bool alert_is_error(const alert& a) {
  return !warnings_disabled && has_property(current_state.alert_as_error, a.kind);
}

// Changes one of the two alert settings in current_state at once. Enabling an alert and making it
// an error are independent, so a caller that wants both calls twice.
void set_alert(bool errflag, bool enable, std::string_view name) {
  alert_setting& s = errflag ? current_state.alert_as_error : current_state.alert_enabled;
  if (name == "all") {
    // Replaces the whole setting, so earlier choices for single names are forgotten. Enabling all
    // stores an empty set with polarity false, meaning no exceptions; disabling all stores an
    // empty set with true, meaning no members.
    s = {{}, !enable};
  } else if (s.polarity == enable) {
    // The set already lists names of the wanted kind, so the name joins it. After "+all", polarity
    // is false and "-deprecated" lands here, recorded as an exception; giving it twice changes
    // nothing.
    s.names.emplace(name);
  } else if (auto it = s.names.find(name); it != s.names.end()) {
    // The set lists the opposite kind, so the name leaves it. After "+all-deprecated", a
    // "+deprecated" removes the exception and the alert is on again. A name that is not listed
    // already has the wanted setting.
    s.names.erase(it);
  }
}

namespace {

// Plain ASCII range tests, so the locale plays no part and other bytes count as neither letters
// nor digits.
bool is_letter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool is_digit(char c) { return c >= '0' && c <= '9'; }
bool is_alert_name_char(char c) { return is_letter(c) || is_digit(c) || c == '_' || c == '\''; }

[[noreturn]] void ill_formed_alerts() { throw Arg::Bad("Ill-formed list of alert settings"); }

}  // namespace

// Reads settings written one after another with no separator, where the sign of the next one ends
// a name: "+all--deprecated" enables all alerts and stops "deprecated" from being an error. Each
// setting takes effect as soon as it is read, so the ones before a malformed setting remain when
// this throws.
void parse_alert_option(std::string_view s) {
  size_t i = 0;
  while (i < s.size()) {
    // A sign needs at least one character after it; this test also makes reading s[i + 1] below
    // valid.
    if (i + 1 == s.size()) ill_formed_alerts();
    char c = s[i], next = s[i + 1];
    size_t start;
    // The first three get their values in the sign tests below; the remaining branch throws, so
    // they are never read unset.
    bool errflag, enable, then_enable = false;
    if (c == '+') {
      // One sign acts on whether the alert is enabled, a doubled sign on whether it is an error.
      // For "++x" the name starts two characters on, for "+x" one.
      errflag = next == '+', enable = true, start = i + (errflag ? 2 : 1);
    } else if (c == '-') {
      errflag = next == '-', enable = false, start = i + (errflag ? 2 : 1);
    } else if (c == '@') {
      // Covers both settings: this pass makes the alert an error, and then_enable asks for a
      // second call that enables it, since an error setting alone does not make the alert active.
      errflag = true, enable = true, then_enable = true, start = i + 1;
    } else {
      ill_formed_alerts();
    }
    size_t end = start;
    while (end < s.size() && is_alert_name_char(s[end])) ++end;
    // Rejects a sign with no name behind it, as in "+-x" or "@@x". It also guarantees that the
    // loop moves forward.
    if (end == start) ill_formed_alerts();
    std::string_view name = s.substr(start, end - start);
    set_alert(errflag, enable, name);
    if (then_enable) set_alert(false, true, name);
    i = end;
  }
}

// ---- Warning specifications ----

namespace {

[[noreturn]] void ill_formed() { throw Arg::Bad("Ill-formed list of warnings"); }

// The digits from i on, and where they end.
std::string_view digits_at(std::string_view s, size_t i) {
  size_t end = i;
  while (end < s.size() && is_digit(s[end])) ++end;
  return s.substr(i, end - i);
}

// Numeric comparison of two digit texts of any length (an empty text is 0).
int compare_numbers(std::string_view a, std::string_view b) {
  // Drops leading zeros so that length can stand for size: "007" becomes "7", and a text of zeros
  // becomes empty.
  auto significant = [](std::string_view d) {
    size_t z = d.find_first_not_of('0');
    return z == std::string_view::npos ? std::string_view() : d.substr(z);
  };
  a = significant(a), b = significant(b);
  // Without leading zeros the longer text is the larger number, and texts of equal length compare
  // digit by digit. "9" against "12" is settled by length, "45" against "72" by the first digit.
  if (a.size() != b.size()) return a.size() < b.size() ? -1 : 1;
  return a.compare(b);
}

int int_of_digits(std::string_view d) {
  // Wider than int so that the step past INT_MAX can be computed and noticed. Stopping at once
  // keeps n small however many digits follow, and the result is capped instead of wrapping.
  int64_t n = 0;
  for (char c : d) {
    n = n * 10 + (c - '0');
    if (n > INT_MAX) return INT_MAX;
  }
  return static_cast<int>(n);
}

// The action of a modifier on warning n; 3 acts on the alert "deprecated" of the current state.
void apply(modifier m, int n, flags& enabled, flags& as_error, bool errflag) {
  // Handled before the flags because 3 is a synonym for an alert and has no flag of its own to
  // set. The two flag arguments are left alone, so the change bypasses the working copies made by
  // parse_options.
  if (n == 3) {
    switch (m) {
      case modifier::Mod_set: set_alert(errflag, true, "deprecated"); break;
      case modifier::Mod_clear: set_alert(errflag, false, "deprecated"); break;
      case modifier::Mod_set_all:
        // Both settings are changed whatever errflag says, just as for an ordinary warning below.
        set_alert(false, true, "deprecated");
        set_alert(true, true, "deprecated");
        break;
    }
    return;
  }
  auto i = static_cast<size_t>(n);
  // errflag picks the array for setting and clearing, so clearing an error mark leaves the warning
  // enabled. Mod_set_all ignores the choice and writes to both arrays.
  flags& target = errflag ? as_error : enabled;
  switch (m) {
    case modifier::Mod_set: target[i] = true; break;
    case modifier::Mod_clear: target[i] = false; break;
    case modifier::Mod_set_all: enabled[i] = as_error[i] = true; break;
  }
}

char lowercase(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

modifier letter_modifier(const Tok_letter& l) {
  // A written sign wins over the case of the letter, so "+k" and "+K" do the same thing.
  if (l.mod) return *l.mod;
  // Without a sign the case decides, lowercase clearing and uppercase setting. "Ak" thus switches
  // everything on, then 32 through 39 off.
  return l.letter == lowercase(l.letter) ? modifier::Mod_clear : modifier::Mod_set;
}

// Writes the sign that parse_warnings reads for the modifier, so the suggestion built in
// letter_alert can be pasted back as an option.
void pp_modifier(Format::formatter& ppf, const modifier& m) {
  switch (m) {
    case modifier::Mod_set: Format::pp_print_string(ppf, "+"); break;
    case modifier::Mod_clear: Format::pp_print_string(ppf, "-"); break;
    case modifier::Mod_set_all: Format::pp_print_string(ppf, "@"); break;
  }
}

}  // namespace

// Splits a spec into tokens without looking at or changing the settings, and throws Arg::Bad on
// malformed text. "+a-4..7@8" gives the letter a with Mod_set, the range 4 to 7 with Mod_clear and
// the range 8 to 8 with Mod_set_all. An empty spec gives no tokens.
std::vector<token> parse_warnings(std::string_view s) {
  std::vector<token> tokens;
  size_t i = 0;
  while (i < s.size()) {
    char c = s[i];
    if (is_letter(c)) {
      // A sign covers just the letter right after it. In "+ab" the b arrives here without a
      // modifier, and its case decides what it does.
      tokens.push_back(Tok_letter{c, std::nullopt});
      ++i;
      continue;
    }
    modifier m;
    switch (c) {
      case '+': m = modifier::Mod_set; break;
      case '-': m = modifier::Mod_clear; break;
      case '@': m = modifier::Mod_set_all; break;
      // A number without a sign ends here too, because unlike a letter it has no case to tell
      // setting from clearing.
      default: ill_formed();
    }
    // Steps over the sign and rejects one that ends the text, so s[i] can be read below.
    if (++i == s.size()) ill_formed();
    if (is_letter(s[i])) {
      tokens.push_back(Tok_letter{s[i], m});
      ++i;
    } else if (is_digit(s[i])) {
      // A single number is kept as a range whose two ends are equal, which leaves one token type
      // to handle.
      std::string_view first = digits_at(s, i), last = first;
      i += first.size();
      // Needs two dots and at least one more character, so that i + 2 lies inside the text. For
      // "+4.." the test fails, the range is stored as 4 to 4, and the next round rejects the dot.
      if (s.size() - i >= 3 && s[i] == '.' && s[i + 1] == '.') {
        last = digits_at(s, i + 2);
        i += 2 + last.size();
        // Compares the digits and not the converted values, because int_of_digits caps large
        // numbers. The ends of "+99999999999..99999999998" would both become INT_MAX and the
        // reversed range would pass.
        if (compare_numbers(last, first) < 0) ill_formed();
      }
      tokens.push_back(Tok_range{int_of_digits(first), int_of_digits(last), m});
    } else {
      ill_formed();
    }
  }
  return tokens;
}

// Looks for stretches of unsigned letters and returns a deprecation alert if one has two letters
// or more. A lone unsigned letter is accepted silently. The alert is returned and not reported, so
// the caller decides what happens to it.
std::optional<alert> letter_alert(const std::vector<token>& tokens) {
  std::vector<std::string> runs;  // of two letters or more
  std::string run;
  auto end_run = [&] {
    if (run.size() >= 2) runs.push_back(run);
    run.clear();
  };
  for (const token& tok : tokens) {
    const auto* l = std::get_if<Tok_letter>(&tok);
    if (l && !l->mod)
      run += l->letter;
    else
      end_run();
  }
  // The loop closes a run only when a signed letter or a range follows, so a run that reaches the
  // end of the spec has to be closed here.
  end_run();
  if (runs.empty()) return std::nullopt;
  size_t longest = 0;
  for (const std::string& r : runs) longest = std::max(longest, r.size());

  auto pp_letters = [](Format::formatter& ppf, const std::string& letters) {
    Format::pp_print_string(ppf, letters);
  };
  // Rewrites the whole spec and not just the runs, so the suggestion can replace what was typed:
  // "Ak" becomes "+A-k", and "+8" stays "+8" because its two ends are equal.
  auto pp_signed_form = [&](Format::formatter& ppf) {
    for (const token& tok : tokens) {
      if (const auto* l = std::get_if<Tok_letter>(&tok)) {
        if (l->mod)
          Format::fprintf(ppf, "%a%c", pp_modifier, *l->mod, l->letter);
        else
          Format::fprintf(ppf, "%c%c", l->letter == lowercase(l->letter) ? '-' : '+', l->letter);
      } else {
        const auto& r = std::get<Tok_range>(tok);
        if (r.first == r.last)
          Format::fprintf(ppf, "%a%d", pp_modifier, r.mod, r.first);
        else
          Format::fprintf(ppf, "%a%d..%d", pp_modifier, r.mod, r.first, r.last);
      }
    }
  };
  auto pp_spelling_hint = [&](Format::formatter& ppf) {
    // A long run looks more like a word than a list of groups. "partial" is no mnemonic name, is
    // read as seven letters and gets the hint; "Ak" does not.
    if (longest >= 5)
      Format::fprintf(ppf,
                      "@ @[Hint: Did you make a spelling mistake when using a mnemonic name?@]");
  };
  // The quoted letters are those of the last run, while the spelling hint depends on the longest
  // one.
  std::string msg = Format::asprintf(
      "@[<v>@[Setting a warning with a sequence of lowercase or uppercase letters,@ like "
      "'%a',@ is deprecated.@]@ @[Use the equivalent signed form:@ %t.@]@ @[Hint: Enabling or "
      "disabling a warning by its mnemonic name requires a + or - prefix.@]%t@?@]",
      pp_letters, runs.back(), pp_signed_form, pp_spelling_hint);
  return alert{"tavik_deprecated_cli", std::move(msg), Location::none, Location::none};
}

// Works on the flag arrays it is given, apart from number 3, which goes straight to current_state.
// Names are tried before the letter syntax, because "+unused-var" would also be valid there, as a
// series of single letters. A spec can hold one name at most; two joined together are read as
// letters.
std::optional<alert> parse_opt(flags& enabled, flags& as_error, bool errflag, std::string_view s) {
  if (auto n = name_to_number(s)) {
    // A name without a sign means setting it, whatever its case rules would be as a letter
    // sequence.
    apply(modifier::Mod_set, *n, enabled, as_error, errflag);
    return std::nullopt;
  }
  if (!s.empty()) {
    std::optional<modifier> m;
    switch (s[0]) {
      case '+': m = modifier::Mod_set; break;
      case '-': m = modifier::Mod_clear; break;
      case '@': m = modifier::Mod_set_all; break;
      default: break;
    }
    if (m) {
      // A lone sign leaves an empty name, which no row has, so it falls through to parse_warnings
      // and is rejected there.
      if (auto n = name_to_number(s.substr(1))) {
        apply(*m, *n, enabled, as_error, errflag);
        return std::nullopt;
      }
    }
  }
  // The whole text is split before anything is applied, so a malformed spec throws without having
  // changed a flag or an alert.
  std::vector<token> tokens = parse_warnings(s);
  for (const token& tok : tokens) {
    if (const auto* l = std::get_if<Tok_letter>(&tok)) {
      modifier m = letter_modifier(*l);
      // Tokens take effect from left to right and later ones win: "+a-4" enables everything and
      // then disables 4, while "-4+a" leaves 4 enabled.
      for (int n : letter(lowercase(l->letter))) apply(m, n, enabled, as_error, errflag);
    } else {
      const auto& r = std::get<Tok_range>(tok);
      // The upper end is cut to the last warning, so "+70..99999999999" stops there, and a range
      // that starts beyond it does nothing. The cut also keeps n from being incremented past
      // INT_MAX.
      for (int n = r.first; n <= std::min(r.last, last_warning_number); ++n)
        apply(r.mod, n, enabled, as_error, errflag);
    }
  }
  return letter_alert(tokens);
}

// errflag false changes which warnings are enabled, true which of them are errors. The result is
// the deprecation alert from letter_alert, if there is one.
std::optional<alert> parse_options(bool errflag, std::string_view spec) {
  // Parsing works on copies that are stored only after it succeeds, so the flags stay as they were
  // when the spec is rejected.
  flags enabled = current_state.enabled, as_error = current_state.as_error;
  std::optional<alert> found = parse_opt(enabled, as_error, errflag, spec);
  // The two arrays are written back one by one. Saving and storing the whole state would undo a
  // change that number 3 made to the alert sets during the call.
  current_state.enabled = enabled;
  current_state.as_error = as_error;
  return found;
}

// ---- Messages ----

namespace {

std::string join(const std::vector<std::string>& l, std::string_view sep) {
  std::string out;
  for (size_t i = 0; i < l.size(); ++i) {
    if (i > 0) out += sep;
    out += l[i];
  }
  return out;
}

// "the following <what> are overridden by the class c :\n  a b" for a class and its members.
std::string overridden(const std::vector<std::string>& names, std::string_view single,
                       std::string_view several) {
  TAVIK_ASSERT(!names.empty());
  // A list of one holds the member alone, giving "the method m is overridden." In a longer list
  // the first entry is the class and the others are its members, so callers must put the class
  // first.
  if (names.size() == 1) return std::string(single) + names[0] + " is overridden.";
  std::vector<std::string> parts = {std::string(several), names[0], ":\n "};
  parts.insert(parts.end(), names.begin() + 1, names.end());
  return join(parts, " ");
}

// Warnings 37 and 38: `unused` is the whole message of a constructor never used.
std::string constructor_complaint(const std::string& what, constructor_usage usage,
                                  std::string unused, std::string_view private_note) {
  // Tells apart a constructor that is never used, one that is only matched in patterns and one
  // whose type is exported as private. private_note matters for the last case alone.
  switch (usage) {
    case constructor_usage::Constr_unused: return unused;
    case constructor_usage::Constr_not_built:
      return what +
             " is never used to build values.\n"
             "(However, this constructor appears in patterns.)";
    case constructor_usage::Constr_private_only:
      return what + " is never used to build values.\n" + std::string(private_note);
  }
  TAVIK_ASSERT(false);
  return {};
}

}  // namespace

std::string ref_manual_explanation() {
  return Printf::sprintf("(See manual section %d.%d)", 11, 5);
}

// Builds the text from the warning's data without checking whether it is enabled or counting it;
// report does both. Each case must read the data with the type that belongs to its kind. There is
// no default label, so a compiler that checks enum switches can point out a kind without a case.
std::string message(const t& w) {
  switch (w.kind) {
    case kind_t::Comment_start:
      return "this `(*' is the start of a comment.\n"
             "Hint: Did you forget spaces when writing the infix operator `( * )'?";
    case kind_t::Comment_not_end: return "this is not the end of a comment.";
    case kind_t::Fragile_match: {
      const auto& s = as<Fragile_match>(w).type_name;
      // An empty name means there is no type to mention, and the message stops after its first
      // sentence. Partial_match treats an empty example the same way.
      if (s.empty()) return "this pattern-matching is fragile.";
      return "this pattern-matching is fragile.\n"
             "It will remain exhaustive when constructors are added to type " +
             s + ".";
    }
    case kind_t::Ignored_partial_application:
      return "this function application is partial,\nmaybe some arguments are missing.";
    case kind_t::Labels_omitted: {
      const auto& ls = as<Labels_omitted>(w).labels;
      // The message needs at least one label, and the singular form reads the first directly.
      TAVIK_ASSERT(!ls.empty());
      if (ls.size() == 1)
        return "label " + ls[0] + " was omitted in the application of this function.";
      return "labels " + join(ls, ", ") + " were omitted in the application of this function.";
    }
    case kind_t::Method_override:
      return overridden(as<Method_override>(w).names, "the method ",
                        "the following methods are overridden by the class");
    case kind_t::Partial_match: {
      const auto& s = as<Partial_match>(w).example;
      if (s.empty()) return "this pattern-matching is not exhaustive.";
      return "this pattern-matching is not exhaustive.\n"
             "Here is an example of a case that is not matched:\n" +
             s;
    }
    case kind_t::Guarded_partial_match:
      return "this pattern-matching is not exhaustive.\n"
             "All clauses in this pattern-matching are guarded.";
    case kind_t::Missing_record_field_pattern:
      return "the following labels are not bound in this record pattern:\n" +
             as<Missing_record_field_pattern>(w).labels +
             "\nEither bind these labels explicitly or add '; _' to the pattern.";
    case kind_t::Non_unit_statement: return "this expression should have type unit.";
    case kind_t::Redundant_case: return "this match case is unused.";
    case kind_t::Redundant_subpat: return "this sub-pattern is unused.";
    case kind_t::Instance_variable_override:
      return overridden(as<Instance_variable_override>(w).names, "the instance variable ",
                        "the following instance variables are overridden by the class");
    case kind_t::Illegal_backslash: return "illegal backslash escape in string.";
    case kind_t::Implicit_public_methods:
      return "the following private methods were made public implicitly:\n " +
             join(as<Implicit_public_methods>(w).methods, " ") + ".";
    case kind_t::Unerasable_optional_argument: return "this optional argument cannot be erased.";
    case kind_t::Undeclared_virtual_method:
      return "the virtual method " + as<Undeclared_virtual_method>(w).name + " is not declared.";
    case kind_t::Not_principal: return as<Not_principal>(w).what + " is not principal.";
    case kind_t::Non_principal_labels:
      return as<Non_principal_labels>(w).what + " without principality.";
    case kind_t::Ignored_extra_argument: return "this argument will not be used by the function.";
    case kind_t::Nonreturning_statement:
      return "this statement never returns (or has an unsound type.)";
    case kind_t::Preprocessor: return as<Preprocessor>(w).message;
    case kind_t::Useless_record_with:
      return "all the fields are explicitly listed in this record:\n"
             "the 'with' clause is useless.";
    case kind_t::Bad_module_name:
      return "bad source file name: \"" + as<Bad_module_name>(w).module_name +
             "\" is not a valid module name.";
    case kind_t::Unused_var: return "unused variable " + as<Unused_var>(w).name + ".";
    case kind_t::Unused_var_strict: return "unused variable " + as<Unused_var_strict>(w).name + ".";
    case kind_t::Wildcard_arg_to_constant_constr:
      return "wildcard pattern given as argument to a constant constructor";
    case kind_t::Eol_in_string:
      return "unescaped end-of-line in a string constant (non-portable code)";
    case kind_t::Duplicate_definitions: {
      const auto& d = as<Duplicate_definitions>(w);
      return Printf::sprintf("the %s %s is defined in both types %s and %s.", d.kind_name, d.name,
                             d.first_type, d.second_type);
    }
    case kind_t::Module_linked_twice: {
      const auto& d = as<Module_linked_twice>(w);
      return Printf::sprintf("files %s and %s both define a module named %s", d.first_file,
                             d.second_file, d.module_name);
    }
    case kind_t::Unused_value_declaration:
      return "unused value " + as<Unused_value_declaration>(w).name + ".";
    case kind_t::Unused_open: return "unused open " + as<Unused_open>(w).name + ".";
    case kind_t::Unused_type_declaration:
      return "unused type " + as<Unused_type_declaration>(w).name + ".";
    case kind_t::Unused_for_index:
      return "unused for-loop index " + as<Unused_for_index>(w).name + ".";
    case kind_t::Unused_ancestor:
      return "unused ancestor variable " + as<Unused_ancestor>(w).name + ".";
    case kind_t::Unused_constructor: {
      const auto& u = as<Unused_constructor>(w);
      return constructor_complaint("constructor " + u.name, u.usage,
                                   "unused constructor " + u.name + ".",
                                   "Its type is exported as a private type.");
    }
    case kind_t::Unused_extension: {
      const auto& u = as<Unused_extension>(w);
      // The inner parentheses matter: they make a std::string first. Without them the sum would
      // start by adding two character pointers, which does not compile.
      std::string what = (u.is_exception ? "exception" : "extension constructor") + (" " + u.name);
      return constructor_complaint(what, u.usage, "unused " + what,
                                   "It is exported or rebound as a private extension.");
    }
    case kind_t::Unused_rec_flag: return "unused rec flag.";
    case kind_t::Name_out_of_scope: {
      const auto& n = as<Name_out_of_scope>(w);
      if (n.is_record)
        return "this record of type " + n.type_name + " contains fields that are \n" +
               "not visible in the current scope: " + join(n.names, " ") +
               ".\nThey will not be selected if the type becomes unknown.";
      // Only a record can list several names; for a constructor or a single label exactly one is
      // expected, and it opens the sentence.
      TAVIK_ASSERT(n.names.size() == 1);
      return n.names[0] + " was selected from type " + n.type_name +
             ".\nIt is not visible in the current scope, and will not \n"
             "be selected if the type becomes unknown.";
    }
    case kind_t::Ambiguous_name: {
      const auto& a = as<Ambiguous_name>(w);
      // The part shared by both wordings. The expansion is appended with nothing in between, so it
      // has to bring its own line break or space.
      std::string tail = join(a.types, " ") +
                         "\nThe first one was selected. Please disambiguate if this is wrong." +
                         a.expansion;
      if (a.is_record) return "these field labels belong to several types: " + tail;
      TAVIK_ASSERT(a.names.size() == 1);
      return a.names[0] + " belongs to several types: " + tail;
    }
    case kind_t::Disambiguated_name:
      return "this use of " + as<Disambiguated_name>(w).name +
             " relies on type-directed disambiguation,\n"
             "it will not compile with Tavik 4.00 or earlier.";
    case kind_t::Nonoptional_label:
      return "the label " + as<Nonoptional_label>(w).label + " is not optional.";
    case kind_t::Open_shadow_identifier: {
      const auto& o = as<Open_shadow_identifier>(w);
      return Printf::sprintf(
          "this open statement shadows the %s identifier %s (which is later used)", o.kind_name,
          o.name);
    }
    case kind_t::Open_shadow_label_constructor: {
      const auto& o = as<Open_shadow_label_constructor>(w);
      return Printf::sprintf("this open statement shadows the %s %s (which is later used)",
                             o.kind_name, o.name);
    }
    case kind_t::Bad_env_variable: {
      const auto& b = as<Bad_env_variable>(w);
      return Printf::sprintf("illegal environment variable %s : %s", b.variable, b.message);
    }
    case kind_t::Attribute_payload: {
      const auto& a = as<Attribute_payload>(w);
      return Printf::sprintf("illegal payload for attribute '%s'.\n%s", a.attribute, a.message);
    }
    case kind_t::Eliminated_optional_arguments: {
      const auto& ls = as<Eliminated_optional_arguments>(w).labels;
      return Printf::sprintf("implicit elimination of optional argument%s %s",
                             ls.size() == 1 ? "" : "s", join(ls, ", "));
    }
    case kind_t::No_zqi_file: {
      const auto& n = as<No_zqi_file>(w);
      // Without a message the file was not found; with one, a file was found but not valid, and
      // the message says why.
      if (!n.message) return "no zqi file was found in path for module " + n.module_name;
      return Printf::sprintf("no valid zqi file was found in path for module %s. %s", n.module_name,
                             *n.message);
    }
    case kind_t::Unexpected_docstring:
      return as<Unexpected_docstring>(w).unattached ? "unattached documentation comment (ignored)"
                                                    : "ambiguous documentation comment";
    case kind_t::Wrong_tailcall_expectation:
      return Printf::sprintf("expected %s", as<Wrong_tailcall_expectation>(w).expected_tailcall
                                                ? "tailcall"
                                                : "non-tailcall");
    case kind_t::Fragile_literal_pattern:
      return Printf::sprintf(
          "Code should not depend on the actual values of\n"
          "this constructor's arguments. They are only for information\n"
          "and may change in future versions. %s",
          ref_manual_explanation());
    case kind_t::Misplaced_attribute:
      return Printf::sprintf("the %S attribute cannot appear in this context",
                             as<Misplaced_attribute>(w).attribute);
    case kind_t::Duplicated_attribute:
      return Printf::sprintf("the %S attribute is used more than once on this expression",
                             as<Duplicated_attribute>(w).attribute);
    case kind_t::Inlining_impossible:
      return Printf::sprintf("Cannot inline: %s", as<Inlining_impossible>(w).reason);
    case kind_t::Unreachable_case:
      return "this match case is unreachable.\n"
             "Consider replacing it with a refutation case '<pat> -> .'";
    case kind_t::Ambiguous_var_in_pattern_guard: {
      // Copied because the warning is constant and the names are sorted, which makes the text
      // independent of the order in which they were collected.
      std::vector<std::string> vars = as<Ambiguous_var_in_pattern_guard>(w).variables;
      TAVIK_ASSERT(!vars.empty());
      std::sort(vars.begin(), vars.end());
      std::string text = vars.size() == 1
                             ? "variable " + vars[0] + " appears " +
                                   "in different places in different or-pattern alternatives"
                             : "variables " + join(vars, ", ") + " appear " +
                                   "in different places in different or-pattern alternatives";
      return Printf::sprintf(
          "Ambiguous or-pattern variables under guard;\n"
          "%s.\n"
          "Only the first match will be used to evaluate the guard expression.\n"
          "%s",
          text, ref_manual_explanation());
    }
    case kind_t::No_zqx_file:
      return Printf::sprintf(
          "no zqx file was found in path for module %s, and its interface was not compiled "
          "with -opaque",
          as<No_zqx_file>(w).module_name);
    case kind_t::Vorlim_assignment_to_non_mutable_value:
      return "A potential assignment to a non-mutable value was detected \n"
             "in this source file.  Such assignments may generate incorrect code \n"
             "when using Vorlim.";
    case kind_t::Unused_module: return "unused module " + as<Unused_module>(w).name + ".";
    case kind_t::Unboxable_type_in_prim_decl: {
      const auto& ty = as<Unboxable_type_in_prim_decl>(w).type_name;
      return Printf::sprintf(
          "This primitive declaration uses type %s, whose representation\n"
          "may be either boxed or unboxed. Without an annotation to indicate\n"
          "which representation is intended, the boxed representation has been\n"
          "selected by default. This default choice may change in future\n"
          "versions of the compiler, breaking the primitive implementation.\n"
          "You should explicitly annotate the declaration of %s\n"
          "with [@@boxed] or [@@unboxed], so that its external interface\n"
          "remains stable in the future.",
          ty, ty);
    }
    case kind_t::Constraint_on_gadt:
      return "Type constraints do not apply to GADT cases of variant types.";
    case kind_t::Erroneous_printed_signature:
      return "The printed interface differs from the inferred interface.\n"
             "The inferred interface contained items which could not be printed\n"
             "properly due to name collisions between identifiers." +
             as<Erroneous_printed_signature>(w).explanations +
             "\nBeware that this warning is purely informational and will not catch\n"
             "all instances of erroneous printed interface.";
    case kind_t::Unsafe_array_syntax_without_parsing:
      return "option -unsafe used with a preprocessor returning a syntax tree";
    case kind_t::Redefining_unit:
      return Printf::sprintf(
          "This type declaration is defining a new '()' constructor\n"
          "which shadows the existing one.\n"
          "Hint: Did you mean 'type %s = unit'?",
          as<Redefining_unit>(w).type_name);
    case kind_t::Unused_open_bang: return "unused open! " + as<Unused_open_bang>(w).name + ".";
    case kind_t::Unused_functor_parameter:
      return "unused functor parameter " + as<Unused_functor_parameter>(w).name + ".";
    case kind_t::Match_on_mutable_state_prevent_uncurry:
      return "This pattern depends on mutable state.\n"
             "It prevents the remaining arguments from being uncurried, which will cause "
             "additional closure allocations.";
    case kind_t::Unused_field: {
      const auto& f = as<Unused_field>(w);
      switch (f.usage) {
        case field_usage::Field_unused: return "unused record field " + f.name + ".";
        case field_usage::Field_not_read:
          return "record field " + f.name +
                 " is never read.\n(However, this field is used to build or mutate values.)";
        case field_usage::Field_not_mutated:
          return "mutable record field " + f.name + " is never mutated.";
      }
      // The three usages return above, so only a value outside the enum leaves the inner switch
      // and runs into the assertion at the end.
      break;
    }
    case kind_t::Missing_qxi: return "Cannot find interface file.";
    case kind_t::Unused_tmc_attribute:
      return "This function is marked @tail_mod_cons\n"
             "but is never applied in TMC position.";
    case kind_t::Tmc_breaks_tailcall:
      return "This call\n"
             "is in tail-modulo-cons positionin a TMC function,\n"
             "but the function called is not itself specialized for TMC,\n"
             "so the call will not be transformed into a tail call.\n"
             "Please either mark the called function with the [@tail_mod_cons]\n"
             "attribute, or mark this call with the [@tailcall false] attribute\n"
             "to make its non-tailness explicit.";
  }
  // Reached only by a kind that has no case above, or from Unused_field with an unexpected usage.
  TAVIK_ASSERT(false);
  return {};
}

// Gives "8 [partial-match]" for a named row and just the number for a row without a name.
std::string id_name(const t& w) {
  int n = number(w);
  const description& d = row(n);
  if (d.names.empty()) return std::to_string(n);
  return Printf::sprintf("%d [%s]", n, d.names.front());
}

// Call it once per occurrence, because each call for an active error adds to the count that
// check_fatal tests. An empty result means there is nothing to print.
std::optional<reporting_information> report(const t& w) {
  // Comes before the error test, so a warning that is marked as an error but disabled is neither
  // shown nor counted.
  if (!is_active(w)) return std::nullopt;
  bool err = is_error(w);
  if (err) ++error_count;
  return reporting_information{id_name(w), message(w), err, {}};
}

// The counterpart of report for alerts. The identifier is the alert's kind, since alerts have no
// number, and their errors go into the same count.
std::optional<reporting_information> report_alert(const alert& a) {
  if (!alert_is_active(a)) return std::nullopt;
  bool err = alert_is_error(a);
  if (err) ++error_count;
  std::vector<std::pair<Location::t, std::string>> sub_locs;
  // The two places are useful as a pair, so both are left out unless each is a real location.
  if (!a.def_loc.ghost() && !a.use_loc.ghost())
    sub_locs = {{a.def_loc, "Definition"}, {a.use_loc, "Expected signature"}};
  return reporting_information{a.kind, Misc::normalise_eol(a.message), err, std::move(sub_locs)};
}

// ---- Start-up ----

// The table and the default state never change once made: a reset (run before every unit by
// the test and fuzz harnesses) copies the state instead of rebuilding both.
void init() {
  // A function-local static runs this block on the first call only, and later calls go straight to
  // the copy below.
  static const state defaults = [] {
    // The names have to be in the table before the specs are parsed, or a spec that uses one would
    // be taken for letters.
    name_table.reserve(static_cast<size_t>(last_warning_number));
    for (const description& d : descriptions)
      for (const std::string& name : d.names) name_table.emplace(name, d.number);
    // Starts from the plain state, so options applied before the first call do not become part of
    // the defaults.
    current_state = initial_state();
    // parse_options works on current_state, which is why the defaults are built there and then
    // returned. Any deprecation alert about these specs is dropped.
    parse_options(false, default_warning_spec);
    parse_options(true, default_error_spec);
    return current_state;
  }();
  // Repeats on the first call what the block has just done; on later calls it discards the option
  // changes made since.
  current_state = defaults;
  // This switch and the error count are not part of the state, so each needs its own reset.
  warnings_disabled = false;
  error_count = 0;
}

}  // namespace tavik::Warnings
