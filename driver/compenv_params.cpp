/*
 * Turns key=value settings from a file and an environment variable into changes to global flags
 * and lists. A pass starts in readenv, which empties the last-lists, applies the file, then the
 * variable, and rebuilds the C compiler and ppx options. Both sources end in read_one_param, which
 * tries the flag table, the per-round table and then the chain in apply_other_key. The position
 * decides which settings apply and which list receives them. Values refused by the setters here
 * are reported and skipped, whereas a malformed file raises Exit. Clflags::native_code must be
 * settled beforehand, since several keys test it.
 */
#include "tavik/driver/compenv_params.h"

#include <algorithm>
#include <limits>
#include <memory>

#include "tavik/driver/compenv_state.h"
#include "tavik/parsing/location.h"
#include "tavik/utils/channels.h"
#include "tavik/utils/config.h"
#include "tavik/utils/filename.h"
#include "tavik/utils/format.h"
#include "tavik/utils/misc_int_literals.h"
#include "tavik/utils/misc_text.h"
#include "tavik/utils/printf.h"
#include "tavik/utils/profile.h"
#include "tavik/utils/sys.h"
#include "tavik/utils/warnings.h"

namespace tavik::Compenv {

namespace {

// True only for Pos_args; linking and compiling both count as "after", so they share the
// last-lists and the items behind "_".
bool is_before(const setting_position& pos) { return std::holds_alternative<Pos_args>(pos); }

using detail::push_front;

// With negation, the conversion read_one_param hands to setter, picked by the inverted field of
// the table row.
bool identity(bool b) { return b; }
bool negation(bool b) { return !b; }

// The keys whose value is a flag, with the cells they set.
struct bool_key {
  std::string_view key;
  bool* cell;
  bool* other_cell;  // null, or a second cell set alike
  // The key means the opposite of the cell: "compact=1" stores false in optimize_for_speed, and
  // "compact=0" stores true.
  bool inverted;
  bool native_only;  // ignored, value unread, unless compiling to native code
};

// Searched from the top, and the first row with the key ends the search, so a key needs a single
// row. Two keys may share a cell, as "insn-sched" and "no-insn-sched" do; the one applied last
// then wins. Case matters: "S" keeps the assembly file, "s" the startup file as well.
const bool_key bool_keys[] = {
    {"absname", &Clflags::absname, nullptr, false, false},
    {"afl-instrument", &Clflags::afl_instrument, nullptr, false, false},
    {"annot", &Clflags::annotations, nullptr, false, false},
    {"bin-annot", &Clflags::binary_annotations, nullptr, false, false},
    {"clambda-checks", &Clflags::clambda_checks, nullptr, false, false},
    {"cmm-invariants", &Clflags::cmm_invariants, nullptr, false, false},
    {"compact", &Clflags::optimize_for_speed, nullptr, true, false},
    {"compat-32", &Clflags::bytecode_compatible_32, nullptr, false, false},
    {"dstartup", &Clflags::keep_startup_file, nullptr, false, false},
    {"vizedud-invariants", &Clflags::vorlim_invariant_checks, nullptr, false, false},
    {"vizedud-verbose", &Clflags::dump_vorlim_verbose, nullptr, false, false},
    {"function-sections", &Clflags::function_sections, nullptr, false, false},
    {"g", &Clflags::debug, nullptr, false, false},
    {"insn-sched", &Clflags::insn_sched, nullptr, false, false},
    {"no-insn-sched", &Clflags::insn_sched, nullptr, true, false},
    {"keep-docs", &Clflags::keep_docs, nullptr, false, false},
    {"keep-locs", &Clflags::keep_locs, nullptr, false, false},
    {"linkall", &Clflags::link_everything, nullptr, false, false},
    {"linscan", &Clflags::linscan, nullptr, false, false},
    {"no-app-funct", &Clflags::applicative_functors, nullptr, true, false},
    {"noassert", &Clflags::noassert, nullptr, false, false},
    {"noautolink", &Clflags::no_auto_link, nullptr, false, false},
    {"nodynlink", &Clflags::dynlink_code, nullptr, true, false},
    {"nolabels", &Clflags::no_labels, nullptr, false, false},
    {"nopervasives", &Clflags::nopervasives, nullptr, false, false},
    {"nostdlib", &Clflags::no_std_include, nullptr, false, false},
    {"Oclassic", &Clflags::classic_inlining, nullptr, false, false},
    {"opaque", &Clflags::opaque, nullptr, false, false},
    {"principal", &Clflags::principal, nullptr, false, false},
    {"rectypes", &Clflags::recursive_types, nullptr, false, false},
    {"remove-unused-arguments", &Clflags::remove_unused_arguments, nullptr, false, false},
    {"S", &Clflags::keep_asm_file, nullptr, false, false},
    {"s", &Clflags::keep_asm_file, &Clflags::keep_startup_file, false, false},
    {"safe-string", &Clflags::unsafe_string, nullptr, true, false},
    {"short-paths", &Clflags::full_paths, nullptr, true, false},
    {"slash", &Clflags::force_slash, nullptr, false, false},
    {"strict-formats", &Clflags::strict_formats, nullptr, false, false},
    {"strict-sequence", &Clflags::strict_sequence, nullptr, false, false},
    {"thread", &Clflags::use_threads, nullptr, false, false},
    {"trans-mod", &Clflags::transparent_modules, nullptr, false, false},
    {"unbox-closures", &Clflags::unbox_closures, nullptr, false, false},
    {"unboxed-types", &Clflags::unboxed_types, nullptr, false, false},
    {"unsafe", &Clflags::unsafe, nullptr, false, false},
    {"verbose", &Clflags::verbose, nullptr, false, false},
    {"with-runtime", &Clflags::with_runtime, nullptr, false, false},
    {"pic", &Clflags::pic_code, nullptr, false, true},
    {"inlining-report", &Clflags::inlining_report, nullptr, false, true},
};

// The per-round integer keys, with their cells.
struct per_round_key {
  std::string_view key;
  Clflags::Int_arg_helper::parsed* cell;
};
// These cells hold a parsed per-round value rather than a plain int, so they go through
// Int_arg_helper::parse and not int_setter.
const per_round_key per_round_int_keys[] = {
    {"inline-toplevel", &Clflags::inline_toplevel_threshold},
    {"inline-call-cost", &Clflags::inline_call_cost},
    {"inline-alloc-cost", &Clflags::inline_alloc_cost},
    {"inline-prim-cost", &Clflags::inline_prim_cost},
    {"inline-branch-cost", &Clflags::inline_branch_cost},
    {"inline-indirect-cost", &Clflags::inline_indirect_cost},
    {"inline-lifting-benefit", &Clflags::inline_lifting_benefit},
    {"inline-max-depth", &Clflags::inline_max_depth},
    {"inline-max-unroll", &Clflags::inline_max_unroll},
};

std::string help_text(std::string_view key) {
  return "Bad syntax in TAVIKPARAM for '" + std::string(key) + "'";
}

// The value as an int; none for a text the run time's conversion refuses or that does not fit.
std::optional<int> int_value(const std::string& value) {
  std::optional<int64_t> n = Misc::int_of_string_opt(value);
  // The range test comes before the cast, so 4294967296 is refused instead of being narrowed to 0.
  if (!n || *n < std::numeric_limits<int>::min() || *n > std::numeric_limits<int>::max())
    return std::nullopt;
  return static_cast<int>(*n);
}

// Adds to the first-list before the command line, to the last-list after it.
void add_for_position(const setting_position& pos, std::vector<std::string>& first,
                      std::vector<std::string>& last, const std::string& value) {
  // Prepending keeps the newest element first: "ccopt=-a" followed by "ccopt=-b" leaves {-b, -a}.
  push_front(is_before(pos) ? first : last, value);
}

// Handles the keys that need more than a table row. False means the key is unknown here, not that
// its value was bad: a bad value is reported in its branch and the result is still true, so
// read_one_param does not also report the key as discarded.
bool apply_other_key(Format::formatter& ppf, const setting_position& pos, const std::string& key,
                     const std::string& value) {
  using Clflags::Compiler_pass::t;
  if (key == "afl-inst-ratio") {
    int_setter(ppf, key, Clflags::afl_inst_ratio, value);
  } else if (key == "unbox-closures-factor") {
    int_setter(ppf, key, Clflags::unbox_closures_factor, value);
  } else if (key == "rounds") {
    int_option_setter(ppf, key, Clflags::simplify_rounds, value);
  } else if (key == "O2") {
    // Only "1" acts. "O2=0" leaves everything as it was and does not undo an earlier "O2=1" or
    // "O3=1".
    if (check_bool(ppf, key, value)) {
      // This is the default count; the "rounds" key writes a separate cell, simplify_rounds.
      Clflags::default_simplify_rounds = 2;
      Clflags::use_inlining_arguments_set(Clflags::o2_arguments);
      Clflags::use_inlining_arguments_set(Clflags::o1_arguments, 0);
    }
  } else if (key == "O3") {
    if (check_bool(ppf, key, value)) {
      Clflags::default_simplify_rounds = 3;
      Clflags::use_inlining_arguments_set(Clflags::o3_arguments);
      Clflags::use_inlining_arguments_set(Clflags::o2_arguments, 1);
      Clflags::use_inlining_arguments_set(Clflags::o1_arguments, 0);
    }
  } else if (key == "inline") {
    // Uses the variant that returns its failure, so the message can be worded here;
    // "inline-branch-factor" below passes its help text to the helper instead.
    auto r = Clflags::Float_arg_helper::parse_no_error(value, Clflags::inline_threshold);
    if (auto* f = std::get_if<Clflags::Float_arg_helper::Failed>(&r))
      print_error(
          ppf, Printf::sprintf("bad syntax %s for \"inline\": %s", value, exn_to_string(f->exn)));
  } else if (key == "inline-branch-factor") {
    Clflags::Float_arg_helper::parse(value, help_text(key), Clflags::inline_branch_factor);
  } else if (key == "cc") {
    Clflags::c_compiler = value;
  } else if (key == "cclib") {
    // Skipped for Pos_compile because readenv does not empty c_objects: applying the setting
    // before each source file would prepend the same words again every time.
    if (!std::holds_alternative<Pos_compile>(pos)) {
      std::vector<std::string> objs = Misc::rev_split_words(value);
      // The new words go in front of those already collected, so the list stays newest first.
      objs.insert(objs.end(), Clflags::c_objects.begin(), Clflags::c_objects.end());
      Clflags::c_objects = std::move(objs);
    }
  } else if (key == "ccopt" || key == "ccopts") {
    add_for_position(pos, first_ccopts, last_ccopts, value);
  } else if (key == "ppx") {
    add_for_position(pos, first_ppx, last_ppx, value);
  } else if (key == "I") {
    add_for_position(pos, first_include_dirs, last_include_dirs, value);
  } else if (key == "zqo" || key == "zqa") {
    // Bytecode object files are taken only in bytecode mode and native ones only in native mode,
    // so one TAVIKPARAM can serve both kinds of compiler; the other kind is dropped without a
    // report.
    if (!Clflags::native_code) add_for_position(pos, first_objfiles, last_objfiles, value);
  } else if (key == "zqx" || key == "zqxa") {
    if (Clflags::native_code) add_for_position(pos, first_objfiles, last_objfiles, value);
  } else if (key == "pp") {
    Clflags::preprocessor = value;
  } else if (key == "runtime-variant") {
    Clflags::runtime_variant = value;
  } else if (key == "open") {
    // Each name is prepended in turn, so "A,B" leaves B before A. In TAVIKPARAM such a value needs
    // a separator other than ',', as in "|open=A,B|_", or parse_args would cut it at the comma.
    for (size_t start = 0;;) {
      const size_t comma = value.find(',', start);
      // On the last name comma is npos, and the oversized count makes substr run to the end of the
      // value.
      push_front(Clflags::open_modules, value.substr(start, comma - start));
      if (comma == std::string::npos) break;
      start = comma + 1;
    }
  } else if (key == "intf-suffix") {
    Config::interface_file_suffix = value;
  } else if (key == "color") {
    if (auto c = Clflags::color_reader.parse(value))
      Clflags::color = *c;
    else
      print_error(ppf, Printf::sprintf("bad value %s for \"color\", (%s)", value,
                                       "expected \"auto\", \"always\" or \"never\""));
  } else if (key == "error-style") {
    if (auto s = Clflags::error_style_reader.parse(value))
      Clflags::error_style = *s;
    else
      print_error(ppf, Printf::sprintf("bad value %s for \"error-style\", (%s)", value,
                                       "expected \"contextual\" or \"short\""));
  } else if (key == "profile") {
    // Cleared before the value is checked, so "0" or a bad value leaves no columns. "timings"
    // writes the same list, hence the later of the two keys replaces the earlier one's choice.
    Clflags::profile_columns.clear();
    if (check_bool(ppf, key, value))
      Clflags::profile_columns.assign(Profile::all_columns.begin(), Profile::all_columns.end());
  } else if (key == "timings") {
    Clflags::profile_columns.clear();
    if (check_bool(ppf, key, value)) Clflags::profile_columns.push_back(Profile::column::Time);
  } else if (key == "dump-into-file") {
    // The value is not looked at: even "dump-into-file=0" turns the flag on.
    Clflags::dump_into_file = true;
  } else if (key == "dump-dir") {
    Clflags::dump_dir = value;
  } else if (key == "stop-after") {
    // The filter accepts every pass, so the choice is limited only by what available_pass_names
    // lists for the current native_code.
    set_compiler_pass(ppf, key, value, Clflags::stop_after, [](t) { return true; });
  } else if (key == "save-ir-after") {
    // Outside native code the value is not decoded, so a wrong pass name draws no report there.
    if (Clflags::native_code) {
      if (auto p = decode_compiler_pass(ppf, value, key, Clflags::Compiler_pass::can_save_ir_after))
        Clflags::set_save_ir_after(*p, true);
    }
  } else if (key == "alert") {
    // A malformed specification arrives as Arg::Bad; catching it here turns it into a report, and
    // the settings that follow are still applied.
    try {
      Warnings::parse_alert_option(value);
    } catch (const Arg::Bad& e) {
      print_error(ppf, e.text());
    }
  } else if (key == "w" || key == "wwe") {
    try {
      parse_warnings(false, value);
    } catch (const Arg::Bad& e) {
      print_error(ppf, e.text());
    }
  } else if (key == "we" || key == "warn-error") {
    try {
      parse_warnings(true, value);
    } catch (const Arg::Bad& e) {
      print_error(ppf, e.text());
    }
  } else if (key == "can-discard") {
    // Takes effect for keys met later, so it has to come before the key it silences:
    // "can-discard=foo,foo=1,_" gives no report for foo.
    push_front(can_discard, value);
  } else {
    return false;
  }
  return true;
}

}  // namespace

// ---- Reporting and setters ----

void print_error(Format::formatter& ppf, const std::string& message) {
  Location::print_warning(Location::none, ppf,
                          Warnings::Bad_env_variable{.variable = "TAVIKPARAM", .message = message});
}

void setter(Format::formatter& ppf, bool (*conv)(bool), const std::string& key,
            const std::vector<bool*>& cells, const std::string& value) {
  // Checked before any cell is written, so a bad value leaves all the cells unchanged.
  if (value != "0" && value != "1") {
    print_error(ppf, Printf::sprintf("bad value %s for %s", value, key));
    return;
  }
  const bool b = conv(value == "1");
  for (bool* cell : cells) *cell = b;
}

void int_setter(Format::formatter& ppf, const std::string& key, int& cell,
                const std::string& value) {
  if (auto n = int_value(value))
    cell = *n;
  else
    print_error(ppf, Printf::sprintf("non-integer parameter %s for %S", value, key));
}

void int_option_setter(Format::formatter& ppf, const std::string& key, std::optional<int>& cell,
                       const std::string& value) {
  // A valid number fills the optional, which tells "given" from "never given"; a refused one keeps
  // whatever the cell held.
  if (auto n = int_value(value))
    cell = *n;
  else
    print_error(ppf, Printf::sprintf("non-integer parameter %s for %S", value, key));
}

// A caller cannot tell "0" from a bad value by the result; the report is the only difference.
bool check_bool(Format::formatter& ppf, const std::string& key, const std::string& value) {
  if (value == "0") return false;
  if (value == "1") return true;
  print_error(ppf, Printf::sprintf("bad value %s for %s", value, key));
  return false;
}

std::optional<Clflags::Compiler_pass::t> decode_compiler_pass(Format::formatter& ppf,
                                                              const std::string& value,
                                                              const std::string& key,
                                                              const pass_filter& filter) {
  // The legal names depend on the filter and on native_code, so a pass can be refused in one mode
  // and accepted in the other. The same list feeds the "expected one of" message.
  const std::vector<std::string> names =
      Clflags::Compiler_pass::available_pass_names(filter, Clflags::native_code);
  if (std::find(names.begin(), names.end(), value) == names.end()) {
    std::string expected;
    for (const std::string& n : names) expected += (expected.empty() ? "" : ", ") + n;
    print_error(ppf, Printf::sprintf("bad value %s for option \"%s\" (expected one of: %s)", value,
                                     key, expected));
    return std::nullopt;
  }
  return Clflags::Compiler_pass::of_string(value);
}

void set_compiler_pass(Format::formatter& ppf, const std::string& key, const std::string& value,
                       std::optional<Clflags::Compiler_pass::t>& cell, const pass_filter& filter) {
  std::optional<Clflags::Compiler_pass::t> pass = decode_compiler_pass(ppf, value, key, filter);
  if (!pass) return;
  // The first pass given is kept. Meeting the same pass again is silent, which matters because an
  // entry for "*" in the parameter file is applied again at each position; a different pass is
  // reported and not stored.
  if (!cell) {
    cell = pass;
  } else if (*cell != *pass) {
    print_error(ppf, Printf::sprintf("Please specify at most one %s <pass>.", key));
  }
}

void parse_warnings(bool error, const std::string& value) {
  // There is no formatter parameter, so the alert goes to the global warning formatter. An
  // Arg::Bad from parse_options passes through to the caller.
  if (std::optional<Warnings::alert> a = Warnings::parse_options(error, value))
    Location::print_alert(Location::none, *Location::warning_formatter, *a);
}

// ---- One setting ----

void read_one_param(Format::formatter& ppf, const setting_position& pos, const std::string& key,
                    const std::string& value) {
  for (const bool_key& k : bool_keys) {
    if (k.key != key) continue;
    // Returns before setter runs, so outside native code even a bad value for such a key goes
    // unreported.
    if (k.native_only && !Clflags::native_code) return;
    std::vector<bool*> cells{k.cell};
    if (k.other_cell) cells.push_back(k.other_cell);
    setter(ppf, k.inverted ? negation : identity, key, cells, value);
    return;
  }
  for (const per_round_key& k : per_round_int_keys) {
    if (k.key != key) continue;
    Clflags::Int_arg_helper::parse(value, help_text(key), *k.cell);
    return;
  }
  if (apply_other_key(ppf, pos, key, value)) return;
  // Consulted last, so listing a key in can_discard silences it only when it is unknown; a known
  // key is still applied.
  if (std::find(can_discard.begin(), can_discard.end(), key) != can_discard.end()) return;
  // Remembering the key makes the report appear once, although the same text is read again at
  // later positions. readenv does not empty this list.
  push_front(can_discard, key);
  print_error(ppf,
              Printf::sprintf("Warning: discarding value of variable %S in TAVIKPARAM\n", key));
}

// ---- TAVIKPARAM ----

std::pair<param_list, param_list> parse_args(std::string_view text) {
  // Returns before the check for "_", so an empty text is valid while "g=1" alone is not.
  if (text.empty()) return {};
  char sep = ',';
  // A result of 0 means the first character is itself one of the separators. For "|I=a,b|_|g=1"
  // the separator becomes '|', which yields I="a,b" before and g="1" after.
  if (text.find_first_of(" ,:;|") == 0) {
    sep = text[0];
    text.remove_prefix(1);
  }
  param_list before, after;
  bool in_after = false;
  size_t start = 0;
  for (;;) {
    const size_t end = text.find(sep, start);
    const std::string_view field =
        text.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start);
    // Empty fields come from doubled or trailing separators, as in "_,g=1,".
    if (field.empty()) {
      // skipped
    } else if (field == "_") {
      if (in_after) throw SyntaxError("too many '_' separators");
      in_after = true;
    } else {
      // Only the first '=' splits, so "ccopt=-DX=1" gives the key ccopt and the value "-DX=1".
      const size_t eq = field.find('=');
      if (eq == std::string_view::npos) throw SyntaxError("missing '=' in " + std::string(field));
      (in_after ? after : before)
          .emplace_back(std::string(field.substr(0, eq)), std::string(field.substr(eq + 1)));
    }
    if (end == std::string_view::npos) break;
    start = end + 1;
  }
  if (!in_after) throw SyntaxError("no '_' separator found");
  return {std::move(before), std::move(after)};
}

void read_TAVIKPARAM(Format::formatter& ppf, const setting_position& pos) {
  const std::optional<std::string> text = Sys::getenv_opt("TAVIKPARAM");
  if (!text || text->empty()) return;
  // Stays empty when parse_args throws, so one syntax error drops the items on both sides of "_"
  // and the loop below does nothing.
  std::pair<param_list, param_list> items;
  try {
    items = parse_args(*text);
  } catch (const SyntaxError& e) {
    print_error(ppf, e.text());
  }
  for (const auto& [key, value] : is_before(pos) ? items.first : items.second)
    read_one_param(ppf, pos, key, value);
}

// ---- The parameter file ----

namespace {

bool is_blank(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }
// A '/' is not included, so a pattern cannot hold a directory part.
bool in_pattern(char c) {
  return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_' ||
         c == '.' || c == '*';
}
bool in_key(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_' || c == '-';
}

std::string ascii_lowercase(std::string s) {
  // Changes only A to Z and leaves other bytes alone, whatever the locale.
  for (char& c : s)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return s;
}

}  // namespace

// Line breaks count as ordinary blanks, so an entry may span lines. A value ends at the first
// blank: in "* : ccopt = -a -b" it is "-a", and the next call stops at "-b", where it wants ':'
// and finds '-'.
scan_result scan_line(std::string_view text, size_t& pos) {
  auto take = [&](auto&& pred) {
    const size_t start = pos;
    while (pos < text.size() && pred(text[pos])) ++pos;
    return std::string(text.substr(start, pos - start));
  };
  auto skip_blanks = [&] { take(is_blank); };
  // Where the format wants `c`: none when found, else what stops the scan.
  auto expect = [&](char c) -> std::optional<scan_failure> {
    // The end test must precede the read of text[pos].
    if (pos >= text.size()) return scan_failure{"unexpected end of input", pos};
    if (text[pos] != c)
      return scan_failure{Printf::sprintf("looking for %C, found %C", c, text[pos]), pos};
    ++pos;
    return std::nullopt;
  };
  const size_t entry_start = pos;
  const std::string pattern = take(in_pattern);
  skip_blanks();
  // The previous call consumed the blanks after its entry, so a clean end shows as nothing left
  // and nothing read. A pattern followed by the end of the text fails at the ':' instead.
  if (pos >= text.size() && pos == entry_start) return scan_end{};
  if (auto f = expect(':')) return *f;
  skip_blanks();
  const std::string key = take(in_key);
  skip_blanks();
  if (auto f = expect('=')) return *f;
  skip_blanks();
  const std::string value = take([](char c) { return !is_blank(c); });
  skip_blanks();
  return config_entry{pattern == "*" ? std::nullopt : std::optional<std::string>(pattern), key,
                      value};
}

std::vector<config_entry> load_config(Format::formatter& ppf, const std::string& filename) {
  std::string text;
  try {
    // The whole text is read first; a failure to open or to read takes the same path to the report
    // and Exit.
    std::unique_ptr<in_channel> ic = open_in_bin(filename);
    text = ic->really_input_string(static_cast<size_t>(ic->length()));
    ic->close();
  } catch (const Exn&) {
    Location::print_report(
        ppf, Location::errorf({.loc = Location::in_file(filename)}, "Cannot open file %s",
                              exn_to_string(std::current_exception())));
    throw Exit();
  }
  std::vector<config_entry> entries;
  size_t pos = 0;
  // Ends because a successful scan has consumed at least ':' and '=', so pos moves forward each
  // time.
  for (;;) {
    const size_t entry_start = pos;
    scan_result r = scan_line(text, pos);
    if (std::holds_alternative<scan_end>(r)) break;
    if (auto* f = std::get_if<scan_failure>(&r)) {
      // Carries the number of entries already read, the offset where this one began and the offset
      // where the scan stopped.
      const Lexing::position at{interned_string(filename), static_cast<int32_t>(entries.size()),
                                static_cast<int32_t>(entry_start), static_cast<int32_t>(f->offset)};
      Location::print_report(ppf, Location::errorf({.loc = Location::t(at, at)},
                                                   "Configuration file error %s", f->message));
      throw Exit();
    }
    entries.push_back(std::move(std::get<config_entry>(r)));
  }
  // With entries applied last to first, the earliest line wins for a setting that overwrites, and
  // lists built by prepending come out in file order.
  std::reverse(entries.begin(), entries.end());
  return entries;
}

bool matching_filename(const std::string& filename, const config_entry& entry) {
  // Names are compared whole, with no wildcard expansion: '*' is special only as the entire
  // pattern, which scan_line turned into none.
  return !entry.pattern || ascii_lowercase(*entry.pattern) == ascii_lowercase(filename);
}

void apply_config_file(Format::formatter& ppf, const setting_position& pos) {
  const std::string file =
      Filename::concat(Config::standard_library, "tavik_compiler_internal_params");
  if (!Sys::file_exists(file)) return;
  const auto* compile = std::get_if<Pos_compile>(&pos);
  // The file is parsed completely before the loop starts, so a malformed entry near its end means
  // none of its entries is applied.
  for (const config_entry& entry : load_config(ppf, file)) {
    // Without a source file, at Pos_args and Pos_link, only entries for "*" can apply.
    const bool applies = compile ? matching_filename(compile->file, entry) : !entry.pattern;
    if (applies) read_one_param(ppf, pos, entry.key, entry.value);
  }
}

void readenv(Format::formatter& ppf, const setting_position& pos) {
  // The last-lists are refilled for each position; without this, settings for one source file
  // would pile up on the next. The first-lists are kept, as they were filled before the command
  // line.
  last_include_dirs.clear();
  last_ccopts.clear();
  last_ppx.clear();
  last_objfiles.clear();
  apply_config_file(ppf, pos);
  // Read after the file, so for a setting that overwrites, the environment variable wins.
  read_TAVIKPARAM(ppf, pos);
  // Rebuilt, not extended, so an option stored only in c_compiler_options is lost here. The
  // last-list goes in front as the newer one: first {-a} and last {-b} give {-b, -a}.
  Clflags::c_compiler_options = last_ccopts;
  Clflags::c_compiler_options.insert(Clflags::c_compiler_options.end(), first_ccopts.begin(),
                                     first_ccopts.end());
  Clflags::ppx_commands = last_ppx;
  Clflags::ppx_commands.insert(Clflags::ppx_commands.end(), first_ppx.begin(), first_ppx.end());
}

}  // namespace tavik::Compenv
