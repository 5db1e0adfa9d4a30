// The flag store: every compilation setting as one global cell with a fixed default.
//
// init() gives every cell its default; the drivers' option tables, TAVIKPARAM and the
// per-installation parameter file (none of which the five programs use) overwrite them, and
// every other module only reads them, when it needs a setting. Cells are plain variables:
// read and write them directly (`Clflags::debug = true`).
//
// The cells are declared once, in the X-macro lists below: X(type, cell, default) (the
// per-round settings X(helper, cell, base default)), in the order of their subjects.
#pragma once

#include <array>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "tavik/utils/arg.h"
#include "tavik/utils/arg_helper.h"
#include "tavik/utils/misc_color.h"
#include "tavik/utils/profile.h"

namespace tavik::Clflags {

// ---- Per-round settings ----

// Rounds and values read with the run time's integer conversion (floats with its float
// conversion); a refused text raises Failure("int_of_string") or Failure("float_of_string").
struct int_arg_spec {
  struct Key {
    using t = int;
    static int of_string(std::string_view s);
    template <class V>
    using Map = std::map<int, V>;
  };
  struct Value {
    using t = int;
    static int of_string(std::string_view s);
  };
};
struct float_arg_spec {
  using Key = int_arg_spec::Key;
  struct Value {
    using t = double;
    static double of_string(std::string_view s);
  };
};
using Int_arg_helper = Arg_helper::Make<int_arg_spec>;
using Float_arg_helper = Arg_helper::Make<float_arg_spec>;

// ---- Compiler passes ----

namespace Compiler_pass {

// In pass order; ranks 0, 1, 50, 60. Scheduling and Emit exist in native code only.
enum class t { Parsing, Typing, Scheduling, Emit };

std::string_view to_string(t pass);
// The pass of exactly this name.
std::optional<t> of_string(std::string_view name);
// Negative, zero or positive as the first pass comes before, with or after the second.
int compare(t a, t b);
bool is_compilation_pass(t pass);  // every pass
bool can_save_ir_after(t pass);    // Scheduling only
// The names of the passes, in order, that are available (native or not) and pass the filter.
std::vector<std::string> available_pass_names(const std::function<bool(t)>& filter, bool native);
// For Scheduling, prefix followed by the extension of the saved representation; any other pass
// is an internal error.
std::string to_output_filename(t pass, std::string_view prefix);
// Emit for the file name of a saved representation (whatever follows its extension).
std::optional<t> of_input_filename(std::string_view name);

}  // namespace Compiler_pass

// Saved intermediate representations.
namespace Compiler_ir {

enum class t { Linear };
inline constexpr std::array<t, 1> all_irs = {t::Linear};

// ".zqir-" and the representation's name: ".zqir-linear".
std::string extension(t ir);
// The representation whose extension begins the file name's extension, and what follows it.
std::optional<std::pair<t, std::string>> extract_extension_with_pass(std::string_view name);

}  // namespace Compiler_ir

// ---- Constants ----

inline constexpr bool insn_sched_default = true;
inline constexpr double default_inline_threshold = 1.25;
inline constexpr int inline_toplevel_multiplier = 16;
inline constexpr int default_inline_toplevel_threshold =
    static_cast<int>(inline_toplevel_multiplier * default_inline_threshold);
inline constexpr int default_inline_call_cost = 5;
inline constexpr int default_inline_alloc_cost = 7;
inline constexpr int default_inline_prim_cost = 3;
inline constexpr int default_inline_branch_cost = 5;
inline constexpr int default_inline_indirect_cost = 4;
inline constexpr double default_inline_branch_factor = 0.1;
inline constexpr int default_inline_lifting_benefit = 1300;
inline constexpr int default_inline_max_unroll = 0;
inline constexpr int default_inline_max_depth = 1;
inline constexpr int default_unbox_closures_factor = 10;

// ---- The cells ----

using text_list = std::vector<std::string>;
using opt_text = std::optional<std::string>;
using opt_int = std::optional<int>;
using opt_color = std::optional<Misc::Color::setting>;
using opt_error_style = std::optional<Misc::Error_style::setting>;
using profile_column_list = std::vector<Profile::column>;
using opt_pass = std::optional<Compiler_pass::t>;
using pass_list = std::vector<Compiler_pass::t>;
// Argument specifications as the command-line parser takes them, and where each name was
// registered.
using argument_list = std::vector<Arg::option>;
using argument_names = std::map<std::string, std::string, std::less<>>;

// Inputs, outputs and search paths.
#define TAVIK_CLFLAGS_INPUTS(X)                                                             \
  X(text_list, object_files, {}) /* object files and libraries to link */                   \
  X(text_list, c_objects, {}) /* C objects and libraries for the C linker (key "cclib") */  \
  X(text_list, dll_libraries, {}) /* shared stub libraries to use ("-dllib") */             \
  X(bool, compile_only, false) /* "-c": compile without linking */                          \
  X(opt_text, output_name, {}) /* "-o" */                                                   \
  X(text_list, include_dirs, {}) /* "-I", newest first */                                   \
  X(bool, no_std_include, false) /* "-nostdlib": no standard-library directory */           \
  X(bool, print_inferred_interface, false) /* "-i": typing is the last pass */              \
  X(bool, make_archive, false) /* "-a": build a library */                                  \
  X(bool, debug, false) /* "-g": keep debugging information */                              \
  X(bool, unsafe, false) /* "-unsafe": no bounds checks */                                  \
  X(bool, linscan, false) /* "-linscan": linear-scan register allocation */                 \
  X(bool, link_everything, false) /* "-linkall": link unused modules too */                 \
  X(bool, custom_runtime, false) /* "-custom": link in custom mode */                       \
  X(bool, no_check_prims, false) /* "-no-check-prims" */                                    \
  X(bool, bytecode_compatible_32, false) /* "-compat-32" */                                 \
  X(bool, output_c_object, false) /* "-output-obj": an object file, not an executable */    \
  X(bool, output_complete_object, false) /* the object file includes the run time */        \
  X(bool, output_complete_executable, false) /* "-output-complete-exe" */                   \
  X(text_list, c_compiler_options, {}) /* "-ccopt" */                                       \
  X(bool, no_labels, false) /* "-nolabels": ignore non-optional labels in types */          \
  X(bool, nopervasives, false) /* "-nopervasives": the initial environment opens nothing */ \
  X(int, match_context_rows, 32) /* "-match-context-rows" */                                \
  X(opt_text, preprocessor, {}) /* "-pp": command that sources are piped through */         \
  X(text_list, ppx_commands, {}) /* "-ppx": commands that parse trees are piped through */  \
  X(bool, absname, false) /* "-absname": absolute file names in messages */                 \
  X(bool, annotations, false) /* "-annot": write the annotation file */                     \
  X(bool, binary_annotations, false) /* "-bin-annot": write the typed-tree file */          \
  X(bool, use_threads, false) /* "-thread": add "+threads" to the include list */           \
  X(bool, noassert, false) /* "-noassert" */                                                \
  X(bool, verbose, false) /* "-verbose": print the external commands run */                 \
  X(bool, noversion, false) /* toplevel: no version banner */                               \
  X(bool, noprompt, false) /* toplevel: no prompts */                                       \
  X(bool, nopromptcont, false) /* toplevel: no continuation prompts */                      \
  X(opt_text, init_file, {}) /* toplevel: init file to load */                              \
  X(bool, noinit, false) /* toplevel: load no init file */                                  \
  X(text_list, open_modules, {}) /* "-open", newest first */                                \
  X(std::string, use_prims, {}) /* "-use-prims"; empty means none */                        \
  X(std::string, use_runtime, {}) /* "-use-runtime"; empty means none */                    \
  X(bool, plugin, false) /* "-plugin" (plug-ins are no longer supported) */

// Type checking and language.
#define TAVIK_CLFLAGS_TYPING(X)                                                           \
  X(bool, principal, false) /* "-principal" */                                            \
  X(bool, full_paths, true) /* false: print types with the shortest paths */              \
  X(bool, recursive_types, false) /* "-rectypes"; recorded in compiled interfaces */      \
  X(bool, strict_sequence, false) /* "-strict-sequence" */                                \
  X(bool, strict_formats, false) /* "-strict-formats" */                                  \
  X(bool, applicative_functors, true) /* cleared by "-no-app-funct" */                    \
  X(bool, transparent_modules, false) /* "-no-alias-deps" */                              \
  X(bool, unsafe_string, false) /* "-unsafe-string"; recorded in compiled interfaces */   \
  X(bool, unboxed_types, false) /* "-unboxed-types" */                                    \
  X(int, error_size, 500) /* bytes above which an inclusion error is big (<= 0: never) */ \
  X(bool, no_file_writes, false) /* module typing writes no artefact */                   \
  X(bool, native_code, false) /* compiling to native code (nothing sets it) */

// Artefact contents and packing.
#define TAVIK_CLFLAGS_ARTEFACTS(X)                                                   \
  X(bool, keep_docs, false) /* "-keep-docs": documentation in compiled interfaces */ \
  X(bool, keep_locs, true) /* locations in compiled interfaces */                    \
  X(bool, opaque, false) /* "-opaque"; recorded in compiled interfaces */            \
  X(bool, make_package, false) /* "-pack" */                                         \
  X(opt_text, for_package, {}) /* "-for-pack" */

// Diagnostics and printing.
#define TAVIK_CLFLAGS_DIAGNOSTICS(X)                                                             \
  X(opt_color, color, {}) /* "-color", TAVIK_COLOR; unset: Misc::Color's default */              \
  X(opt_error_style, error_style, {}) /* "-error-style", TAVIK_ERROR_STYLE; unset: Contextual */ \
  X(bool, unique_ids, true) /* identifiers print with their stamps */                            \
  X(bool, locations, true) /* dumps print locations */                                           \
  X(bool, force_slash, false) /* "-slash": forward slashes in file paths */

// Dumps of intermediate forms.
#define TAVIK_CLFLAGS_DUMPS(X)                                                             \
  X(bool, dump_source, false) /* "-dsource" */                                             \
  X(bool, dump_parsetree, false) /* "-dparsetree" */                                       \
  X(bool, dump_typedtree, false) /* "-dtypedtree" */                                       \
  X(bool, dump_shape, false) /* "-dshape" */                                               \
  X(bool, dump_rawlambda, false) /* "-drawlambda" */                                       \
  X(bool, dump_lambda, false) /* "-dlambda" */                                             \
  X(bool, dump_rawclambda, false) /* "-drawclambda" */                                     \
  X(bool, dump_clambda, false) /* "-dclambda" */                                           \
  X(bool, dump_rawvorlim, false) /* "-drawvorlim" */                                       \
  X(bool, dump_vorlim, false) /* "-dvorlim" */                                             \
  X(opt_int, dump_vorlim_let, {}) /* "-dvorlim-let": the stamp of the binding to report */ \
  X(bool, dump_vorlim_verbose, false) /* "-dvorlim-verbose" */                             \
  X(bool, dump_instr, false) /* "-dinstr" */                                               \
  X(bool, keep_prim_c_file, false) /* "-dveskprimc" */                                     \
  X(bool, keep_asm_file, false) /* "-S" */                                                 \
  X(bool, dump_cmm, false) /* "-dcmm" */                                                   \
  X(bool, dump_selection, false) /* "-dsel" */                                             \
  X(bool, dump_cse, false) /* "-dcse" */                                                   \
  X(bool, dump_live, false) /* "-dlive" */                                                 \
  X(bool, dump_spill, false) /* "-dspill" */                                               \
  X(bool, dump_split, false) /* "-dsplit" */                                               \
  X(bool, dump_interf, false) /* "-dinterf" */                                             \
  X(bool, dump_prefer, false) /* "-dprefer" */                                             \
  X(bool, dump_regalloc, false) /* "-dalloc" */                                            \
  X(bool, dump_reload, false) /* "-dreload" */                                             \
  X(bool, dump_scheduling, false) /* "-dscheduling" */                                     \
  X(bool, dump_linear, false) /* "-dlinear" */                                             \
  X(bool, dump_interval, false) /* "-dinterval" */                                         \
  X(bool, keep_startup_file, false) /* "-dstartup" */                                      \
  X(bool, dump_combine, false) /* "-dcombine" */                                           \
  X(bool, clambda_checks, false) /* "-clambda-checks" */                                   \
  X(bool, cmm_invariants, false) /* "-dcmm-invariants" */                                  \
  X(bool, vorlim_invariant_checks, false) /* "-dvorlim-invariants" */                      \
  X(bool, dump_into_file, false) /* "-dump-into-file": dumps go to <target>.dump */        \
  X(opt_text, dump_dir, {}) /* "-dump-dir" */                                              \
  X(text_list, dumpable_passes, {}) /* passes that may be dumped */                        \
  X(text_list, dumped_passes, {}) /* passes whose dumps are on; no name twice */

// Linking and run-time system.
#define TAVIK_CLFLAGS_LINKING(X)                                                        \
  X(bool, no_auto_link, false) /* "-noautolink" */                                      \
  X(text_list, dllpaths, {}) /* "-dllpath" */                                           \
  X(bool, make_runtime, false) /* "-make-runtime" */                                    \
  X(opt_text, c_compiler, {}) /* "-cc" */                                               \
  X(std::string, runtime_variant, {}) /* "-runtime-variant"; empty means the default */ \
  X(bool, with_runtime, true) /* cleared by "-without-runtime" */                       \
  X(bool, shared, false) /* "-shared" */                                                \
  X(bool, dynlink_code, true) /* cleared by "-nodynlink" */                             \
  X(bool, pic_code, Config::architecture == "amd64") /* position-independent code */    \
  X(bool, function_sections, false) /* "-function-sections" */                          \
  X(bool, afl_instrument, false) /* "-afl-instrument" */                                \
  X(int, afl_inst_ratio, 100) /* "-afl-inst-ratio": percentage of branches */

// Native code generation.
#define TAVIK_CLFLAGS_NATIVE(X)                                                                 \
  X(bool, optimize_for_speed, true) /* cleared by "-compact" */                                 \
  X(bool, insn_sched, insn_sched_default) /* "-insn-sched" */                                   \
  X(bool, float_const_prop, true) /* cleared by "-no-float-const-prop" */                       \
  X(profile_column_list, profile_columns, {}) /* "-dtimings", "-dprofile"; empty: no profile */

// Inlining and simplification.
#define TAVIK_CLFLAGS_INLINING(X)                                         \
  X(bool, classic_inlining, false) /* "-Oclassic" */                      \
  X(bool, inlining_report, false) /* "-inlining-report" */                \
  X(opt_int, simplify_rounds, {}) /* "-rounds"; rounds count from zero */ \
  X(int, default_simplify_rounds, 1) /* "-O2" stores 2, "-O3" 3 */

// Per-round inlining settings: X(helper, cell, base default).
#define TAVIK_CLFLAGS_PER_ROUND(X)                                                \
  X(Float_arg_helper, inline_threshold, default_inline_threshold)                 \
  X(Int_arg_helper, inline_toplevel_threshold, default_inline_toplevel_threshold) \
  X(Int_arg_helper, inline_call_cost, default_inline_call_cost)                   \
  X(Int_arg_helper, inline_alloc_cost, default_inline_alloc_cost)                 \
  X(Int_arg_helper, inline_prim_cost, default_inline_prim_cost)                   \
  X(Int_arg_helper, inline_branch_cost, default_inline_branch_cost)               \
  X(Int_arg_helper, inline_indirect_cost, default_inline_indirect_cost)           \
  X(Float_arg_helper, inline_branch_factor, default_inline_branch_factor)         \
  X(Int_arg_helper, inline_lifting_benefit, default_inline_lifting_benefit)       \
  X(Int_arg_helper, inline_max_unroll, default_inline_max_unroll)                 \
  X(Int_arg_helper, inline_max_depth, default_inline_max_depth)

// Unboxing and argument removal.
#define TAVIK_CLFLAGS_UNBOXING(X)                                                               \
  X(bool, unbox_specialised_args, true) /* cleared by "-no-unbox-specialised-args" */           \
  X(bool, unbox_free_vars_of_closures, true) /* cleared by "-no-unbox-free-vars-of-closures" */ \
  X(bool, unbox_closures, false) /* "-unbox-closures" */                                        \
  X(int, unbox_closures_factor, default_unbox_closures_factor) /* "-unbox-closures-factor" */   \
  X(bool, remove_unused_arguments, false) /* "-remove-unused-arguments" */

// Compiler passes and the argument registry.
#define TAVIK_CLFLAGS_PASSES(X)                                                        \
  X(opt_pass, stop_after, {}) /* "-stop-after" */                                      \
  X(pass_list, save_ir_after, {}) /* "-save-ir-after"; no pass twice */                \
  X(argument_list, registered_arguments, {}) /* front ends' extra options, in order */ \
  X(argument_names, registered_argument_names, {}) /* where each was registered */

// Every cell but the per-round ones.
#define TAVIK_CLFLAGS_CELLS(X)                                                             \
  TAVIK_CLFLAGS_INPUTS(X) TAVIK_CLFLAGS_TYPING(X) TAVIK_CLFLAGS_ARTEFACTS(X)               \
  TAVIK_CLFLAGS_DIAGNOSTICS(X) TAVIK_CLFLAGS_DUMPS(X) TAVIK_CLFLAGS_LINKING(X)             \
  TAVIK_CLFLAGS_NATIVE(X) TAVIK_CLFLAGS_INLINING(X) TAVIK_CLFLAGS_UNBOXING(X)              \
  TAVIK_CLFLAGS_PASSES(X)

#define TAVIK_CLFLAGS_DECLARE(type, cell, default_value) extern type cell;
#define TAVIK_CLFLAGS_DECLARE_PER_ROUND(helper, cell, base_default) extern helper::parsed cell;
TAVIK_CLFLAGS_CELLS(TAVIK_CLFLAGS_DECLARE)
TAVIK_CLFLAGS_PER_ROUND(TAVIK_CLFLAGS_DECLARE_PER_ROUND)
#undef TAVIK_CLFLAGS_DECLARE
#undef TAVIK_CLFLAGS_DECLARE_PER_ROUND

// ---- Inlining presets ----

// Unset fields stand for the built-in defaults.
struct inlining_arguments {
  std::optional<int> inline_call_cost;
  std::optional<int> inline_alloc_cost;
  std::optional<int> inline_prim_cost;
  std::optional<int> inline_branch_cost;
  std::optional<int> inline_indirect_cost;
  std::optional<int> inline_lifting_benefit;
  std::optional<double> inline_branch_factor;
  std::optional<int> inline_max_depth;
  std::optional<int> inline_max_unroll;
  std::optional<double> inline_threshold;
  std::optional<int> inline_toplevel_threshold;
};

inline const inlining_arguments o1_arguments{};
inline const inlining_arguments classic_arguments{.inline_threshold = 1.25,
                                                  .inline_toplevel_threshold = 1};
inline const inlining_arguments o2_arguments{.inline_call_cost = 10,
                                             .inline_alloc_cost = 14,
                                             .inline_prim_cost = 6,
                                             .inline_branch_cost = 10,
                                             .inline_indirect_cost = 8,
                                             .inline_max_depth = 2,
                                             .inline_threshold = 25.0,
                                             .inline_toplevel_threshold = 400};
inline const inlining_arguments o3_arguments{.inline_call_cost = 15,
                                             .inline_alloc_cost = 21,
                                             .inline_prim_cost = 9,
                                             .inline_branch_cost = 15,
                                             .inline_indirect_cost = 12,
                                             .inline_branch_factor = 0.0,
                                             .inline_max_depth = 3,
                                             .inline_max_unroll = 1,
                                             .inline_threshold = 50.0,
                                             .inline_toplevel_threshold = 800};

// Sets the base layer of a per-round cell to value (or the default when there is none): for one
// round, or, without a round, for all rounds, dropping every base override. The user layer
// (what options wrote) stays.
void set_int_arg(std::optional<int> round, Int_arg_helper::parsed& cell, int default_value,
                 std::optional<int> value);
void set_float_arg(std::optional<int> round, Float_arg_helper::parsed& cell, double default_value,
                   std::optional<double> value);

// Applies the eleven fields to their cells through set_int_arg and set_float_arg, in field order;
// an unset field writes the built-in default.
void use_inlining_arguments_set(const inlining_arguments& arg,
                                std::optional<int> round = std::nullopt);

// simplify_rounds when set, otherwise default_simplify_rounds.
int rounds();

// ---- Standard library directory ----

// prefix directly followed by the standard-library directory quoted for the shell; "" when
// no_std_include is set.
std::string std_include_flag(std::string_view prefix);
// The standard-library directory alone, or nothing when no_std_include is set.
std::vector<std::string> std_include_dir();

// ---- Settings that may come from the environment ----

// How a driver reads an option's value from env_var: parse gives nothing for a text it does
// not recognise (case-sensitive), and then usage goes into a warning.
template <class T>
struct env_reader {
  std::optional<T> (*parse)(std::string_view text);
  std::string_view (*print)(T value);
  std::string_view usage;
  std::string_view env_var;
};

// "auto", "always", "never" from TAVIK_COLOR.
extern const env_reader<Misc::Color::setting> color_reader;
// "contextual", "short" from TAVIK_ERROR_STYLE.
extern const env_reader<Misc::Error_style::setting> error_style_reader;

// ---- Passes ----

// Whether compilation ends after this pass: typing and later passes under "-i"
// (print_inferred_interface), otherwise the stop_after pass and every later one.
bool should_stop_after(Compiler_pass::t pass);
bool should_save_ir_after(Compiler_pass::t pass);
// Removes the pass from save_ir_after and, when enabled, puts it in front.
void set_save_ir_after(Compiler_pass::t pass, bool enabled);
// Whether the pass's dump is on; asking about a pass that is not dumpable is an internal error.
bool dumped_pass(std::string_view name);
// Removes a dumpable pass from dumped_passes and, when enabled, puts it in front; ignores any
// other name.
void set_dumped_pass(std::string_view name, bool enabled);

// ---- The argument registry ----

// Registers the specifications in order; a name registered before is skipped with a warning on
// standard error naming both locations.
void add_arguments(std::string_view loc, const argument_list& args);
void reset_arguments();
// "Usage: <program> <options> <files>\nTry '<program> --help' for more information."
std::string create_usage_msg(std::string_view program);
// The usage text of the registered arguments, headed by create_usage_msg, on standard error.
void print_arguments(std::string_view program);

// Start-up: every cell at its default.
void init();

}  // namespace tavik::Clflags
