/*
 * Holds the storage for the global settings and the small decisions derived from them. The X-macro
 * lists in the header are expanded twice here, once to define the cells and once in init() to
 * assign their defaults, so a setting added to a list gets both. Until init() runs, cells are
 * merely zero or empty, and those that default to true still read false. The remaining functions
 * work directly on these cells: they rank compiler passes, apply inlining presets, answer which
 * passes stop, save or dump, and keep the registry of extra arguments.
 */
#include "tavik/utils/clflags.h"

#include <algorithm>
#include <limits>

#include "tavik/utils/channels.h"
#include "tavik/utils/config.h"
#include "tavik/utils/filename.h"
#include "tavik/utils/misc.h"

namespace tavik::Clflags {

// The default is left out on purpose: it takes effect only through init().
#define TAVIK_CLFLAGS_DEFINE(type, cell, default_value) type cell;
#define TAVIK_CLFLAGS_DEFINE_PER_ROUND(helper, cell, base_default) helper::parsed cell;
TAVIK_CLFLAGS_CELLS(TAVIK_CLFLAGS_DEFINE)
TAVIK_CLFLAGS_PER_ROUND(TAVIK_CLFLAGS_DEFINE_PER_ROUND)
#undef TAVIK_CLFLAGS_DEFINE
#undef TAVIK_CLFLAGS_DEFINE_PER_ROUND

void init() {
// Assignment instead of construction lets init() run again to reset the store, which also empties
// the pass lists and the argument registry.
#define TAVIK_CLFLAGS_INIT(type, cell, default_value) cell = default_value;
#define TAVIK_CLFLAGS_INIT_PER_ROUND(helper, cell, base_default) \
  cell = helper::default_(base_default);
  TAVIK_CLFLAGS_CELLS(TAVIK_CLFLAGS_INIT)
  TAVIK_CLFLAGS_PER_ROUND(TAVIK_CLFLAGS_INIT_PER_ROUND)
#undef TAVIK_CLFLAGS_INIT
#undef TAVIK_CLFLAGS_INIT_PER_ROUND
}

// ---- Per-round settings ----

int int_arg_spec::Key::of_string(std::string_view s) { return Value::of_string(s); }

int int_arg_spec::Value::of_string(std::string_view s) {
  std::optional<int64_t> v = Misc::int_of_string_opt(s);
  // The text is read as 64 bits and then checked against int, so 2147483648 raises Failure instead
  // of wrapping to a negative number.
  if (!v || *v < std::numeric_limits<int>::min() || *v > std::numeric_limits<int>::max())
    throw Failure("int_of_string");
  return static_cast<int>(*v);
}

double float_arg_spec::Value::of_string(std::string_view s) {
  std::optional<double> v = Arg::float_of_string_opt(s);
  if (!v) throw Failure("float_of_string");
  return *v;
}

// ---- Compiler passes ----

namespace Compiler_pass {

namespace {

// Keep this in rank order: available_pass_names returns names in the order of this array, without
// sorting.
constexpr t passes[] = {t::Parsing, t::Typing, t::Scheduling, t::Emit};

// Only the order of the ranks matters to compare, so a new pass can take a number in the gap
// between 1 and 50 without renumbering the others.
int rank(t pass) {
  switch (pass) {
    case t::Parsing: return 0;
    case t::Typing: return 1;
    case t::Scheduling: return 50;
    case t::Emit: return 60;
  }
  return 0;
}

bool is_native_only(t pass) { return pass == t::Scheduling || pass == t::Emit; }

bool enabled(bool is_native, t pass) { return !is_native_only(pass) || is_native; }

}  // namespace

std::string_view to_string(t pass) {
  switch (pass) {
    case t::Parsing: return "parsing";
    case t::Typing: return "typing";
    case t::Scheduling: return "scheduling";
    case t::Emit: return "emit";
  }
  return {};
}

std::optional<t> of_string(std::string_view name) {
  for (t pass : passes)
    if (to_string(pass) == name) return pass;
  return std::nullopt;
}

// The size of the result means nothing, only its sign: Typing against Scheduling gives 1 - 50 =
// -49.
int compare(t a, t b) { return rank(a) - rank(b); }

bool is_compilation_pass(t) { return true; }

bool can_save_ir_after(t pass) { return pass == t::Scheduling; }

std::vector<std::string> available_pass_names(const std::function<bool(t)>& filter, bool native) {
  std::vector<std::string> names;
  // Without native code and with a filter that accepts everything, the result is "parsing",
  // "typing". With native code and can_save_ir_after as the filter, it is "scheduling" alone.
  for (t pass : passes)
    if (enabled(native, pass) && filter(pass)) names.emplace_back(to_string(pass));
  return names;
}

std::string to_output_filename(t pass, std::string_view prefix) {
  if (pass != t::Scheduling) Misc::fatal_error("Not supported");
  // A prefix "foo" gives "foo.zqir-linear", an extension that extract_extension_with_pass
  // recognises when the file is read back.
  return std::string(prefix) + Compiler_ir::extension(Compiler_ir::t::Linear);
}

std::optional<t> of_input_filename(std::string_view name) {
  // The representation is saved after Scheduling, so Emit is the pass that remains for such a
  // file.
  if (Compiler_ir::extract_extension_with_pass(name)) return t::Emit;
  return std::nullopt;
}

}  // namespace Compiler_pass

namespace Compiler_ir {

namespace {
std::string_view name_of(t ir) {
  switch (ir) {
    case t::Linear: return "linear";
  }
  return {};
}
}  // namespace

std::string extension(t ir) { return ".zqir-" + std::string(name_of(ir)); }

std::optional<std::pair<t, std::string>> extract_extension_with_pass(std::string_view name) {
  std::string ext = Filename::extension(name);
  if (ext.empty()) return std::nullopt;
  for (t ir : all_irs) {
    std::string e = extension(ir);
    // A prefix match, so an extension ".zqir-linear2" gives Linear and "2". The first match in
    // all_irs wins, which matters if one representation's name ever begins with another's.
    if (ext.starts_with(e)) return std::pair{ir, ext.substr(e.size())};
  }
  return std::nullopt;
}

}  // namespace Compiler_ir

// ---- Inlining presets ----

// The base layer only: user settings stay on top of any preset.
template <class Helper, class V>
static void set_arg(std::optional<int> round, typename Helper::parsed& cell, V default_value,
                    std::optional<V> value) {
  // A missing value is replaced by the default instead of leaving the cell alone, so applying a
  // preset also undoes what an earlier preset put in the base layer.
  V v = value.value_or(default_value);
  // The cell is moved into the helper and assigned from its result. Without a round, the base
  // overrides are dropped as well, or a value set earlier for a single round would survive the new
  // preset.
  cell = round ? Helper::add_base_override(*round, v, std::move(cell))
               : Helper::set_base_default(v, Helper::reset_base_overrides(std::move(cell)));
}

void set_int_arg(std::optional<int> round, Int_arg_helper::parsed& cell, int default_value,
                 std::optional<int> value) {
  set_arg<Int_arg_helper>(round, cell, default_value, value);
}

void set_float_arg(std::optional<int> round, Float_arg_helper::parsed& cell, double default_value,
                   std::optional<double> value) {
  set_arg<Float_arg_helper>(round, cell, default_value, value);
}

// A field added to inlining_arguments needs its own call here, or presets would silently ignore
// it. With o3_arguments and round 2, inline_call_cost becomes 15 for that round, while the unset
// inline_lifting_benefit is written as 1300.
void use_inlining_arguments_set(const inlining_arguments& arg, std::optional<int> round) {
  set_int_arg(round, inline_call_cost, default_inline_call_cost, arg.inline_call_cost);
  set_int_arg(round, inline_alloc_cost, default_inline_alloc_cost, arg.inline_alloc_cost);
  set_int_arg(round, inline_prim_cost, default_inline_prim_cost, arg.inline_prim_cost);
  set_int_arg(round, inline_branch_cost, default_inline_branch_cost, arg.inline_branch_cost);
  set_int_arg(round, inline_indirect_cost, default_inline_indirect_cost,
              arg.inline_indirect_cost);
  set_int_arg(round, inline_lifting_benefit, default_inline_lifting_benefit,
              arg.inline_lifting_benefit);
  set_float_arg(round, inline_branch_factor, default_inline_branch_factor,
                arg.inline_branch_factor);
  set_int_arg(round, inline_max_depth, default_inline_max_depth, arg.inline_max_depth);
  set_int_arg(round, inline_max_unroll, default_inline_max_unroll, arg.inline_max_unroll);
  set_float_arg(round, inline_threshold, default_inline_threshold, arg.inline_threshold);
  set_int_arg(round, inline_toplevel_threshold, default_inline_toplevel_threshold,
              arg.inline_toplevel_threshold);
}

// An explicit count wins over the optimisation level: if default_simplify_rounds is 3 and
// simplify_rounds is 1, the result is 1.
int rounds() { return simplify_rounds.value_or(default_simplify_rounds); }

// ---- Standard library directory ----

std::string std_include_flag(std::string_view prefix) {
  if (no_std_include) return {};
  // Quoted because the result is pasted into a shell command; std_include_dir returns the bare
  // path for use as a directory.
  return std::string(prefix) + Filename::quote(Config::standard_library);
}

std::vector<std::string> std_include_dir() {
  if (no_std_include) return {};
  return {Config::standard_library};
}

// ---- Settings that may come from the environment ----

namespace {

using Misc::Color::setting;
using style = Misc::Error_style::setting;

// The accepted words must match those of print_color and the usage text in color_reader; a new
// setting has to be added in all three.
std::optional<setting> parse_color(std::string_view s) {
  if (s == "auto") return setting::Auto;
  if (s == "always") return setting::Always;
  if (s == "never") return setting::Never;
  return std::nullopt;
}

std::string_view print_color(setting s) {
  switch (s) {
    case setting::Auto: return "auto";
    case setting::Always: return "always";
    case setting::Never: return "never";
  }
  return {};
}

std::optional<style> parse_error_style(std::string_view s) {
  if (s == "contextual") return style::Contextual;
  if (s == "short") return style::Short;
  return std::nullopt;
}

std::string_view print_error_style(style s) {
  switch (s) {
    case style::Contextual: return "contextual";
    case style::Short: return "short";
  }
  return {};
}

}  // namespace

// The reader holds plain function pointers and views of string literals, so it owns nothing and
// copies of it stay valid.
const env_reader<Misc::Color::setting> color_reader{
    parse_color, print_color, "expected \"auto\", \"always\" or \"never\"", "TAVIK_COLOR"};
const env_reader<Misc::Error_style::setting> error_style_reader{
    parse_error_style, print_error_style, "expected \"contextual\" or \"short\"",
    "TAVIK_ERROR_STYLE"};

// ---- Passes ----

bool should_stop_after(Compiler_pass::t pass) {
  using Compiler_pass::compare;
  // Checked before stop_after, yet an earlier stop still works: with stop_after at Parsing, this
  // test fails for Parsing and the next line returns true.
  if (compare(pass, Compiler_pass::t::Typing) >= 0 && print_inferred_interface) return true;
  // With stop_after at Typing, Parsing gives 1 - 0 = 1 and goes on, Typing gives 0 and stops, and
  // Scheduling gives 1 - 50 = -49 and stops too.
  return stop_after && compare(*stop_after, pass) <= 0;
}

bool should_save_ir_after(Compiler_pass::t pass) {
  return std::find(save_ir_after.begin(), save_ir_after.end(), pass) != save_ir_after.end();
}

// Removes x from the list and, when enabled, puts it in front: the list never holds x twice.
template <class T, class U>
static void move_to_front(std::vector<T>& list, const U& x, bool enabled) {
  // x is read again after the erase, so it must not refer to an element of the list. Enabling c in
  // a, b, c gives c, a, b.
  std::erase(list, x);
  // The explicit T(x) is needed for names, as a string_view does not convert to std::string
  // implicitly.
  if (enabled) list.insert(list.begin(), T(x));
}

void set_save_ir_after(Compiler_pass::t pass, bool enabled) {
  move_to_front(save_ir_after, pass, enabled);
}

static bool contains(const text_list& l, std::string_view name) {
  return std::find(l.begin(), l.end(), name) != l.end();
}

bool dumped_pass(std::string_view name) {
  // init() leaves dumpable_passes empty, so a pass has to be listed there before its dump is asked
  // about or switched on.
  TAVIK_ASSERT(contains(dumpable_passes, name));
  return contains(dumped_passes, name);
}

void set_dumped_pass(std::string_view name, bool enabled) {
  if (contains(dumpable_passes, name)) move_to_front(dumped_passes, name, enabled);
}

// ---- The argument registry ----

void add_arguments(std::string_view loc, const argument_list& args) {
  for (const Arg::option& a : args) {
    // The first definition wins. Names are recorded inside the loop, so a name repeated within the
    // same args is caught too.
    if (auto first = registered_argument_names.find(a.key);
        first != registered_argument_names.end()) {
      Printf::eprintf("Warning: compiler argument %s is already defined:\n", a.key);
      Printf::eprintf("   First definition: %s\n", first->second);
      Printf::eprintf("   New definition: %s\n", loc);
      continue;
    }
    registered_arguments.push_back(a);
    // The location is copied because the registry outlives the view passed in. Both containers
    // gain an entry together, which keeps each registered option traceable to its place.
    registered_argument_names.emplace(a.key, std::string(loc));
  }
}

void reset_arguments() {
  // Both are cleared together: leftover names would make add_arguments refuse the same options as
  // duplicates.
  registered_arguments.clear();
  registered_argument_names.clear();
}

std::string create_usage_msg(std::string_view program) {
  return Printf::sprintf("Usage: %s <options> <files>\nTry '%s --help' for more information.",
                         program, program);
}

void print_arguments(std::string_view program) {
  // The text goes into the buffer of std_err() and shows up when that channel is flushed, at the
  // latest by its destructor at normal exit.
  std_err().output_string(Arg::usage_string(registered_arguments, create_usage_msg(program)));
}

}  // namespace tavik::Clflags
