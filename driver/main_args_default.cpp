/*
 * Supplies the option handlers of five drivers and, apart from them, a wrapper that notes handled
 * options in a list. The handlers are free functions grouped by the drivers that share them, and
 * they mainly store into the process-wide cells of Clflags or the lists of Compenv. The fill
 * templates copy a group's functions into a handler record; init() runs them for the five records,
 * then assigns the entries that belong to one driver. Drivers read the records through const
 * references, so init() has to run before an option list is built from them. The wrapper calls the
 * original handler first and records afterwards.
 */
#include "tavik/driver/main_args_default.h"

#include <cstdio>

#include "tavik/driver/compenv.h"
#include "tavik/parsing/location.h"
#include "tavik/utils/channels.h"
#include "tavik/utils/clflags.h"
#include "tavik/utils/config.h"
#include "tavik/utils/filename.h"
#include "tavik/utils/misc_lists.h"
#include "tavik/utils/misc_print.h"
#include "tavik/utils/misc_text.h"
#include "tavik/utils/printf.h"
#include "tavik/utils/profile.h"
#include "tavik/utils/warnings.h"

namespace tavik::Main_args {

namespace Default {

namespace {

// T is deduced from both arguments, so the element type of the list and the type of x must agree
// exactly; a string literal passed for a list of std::string does not compile.
template <class T>
void push_front(std::vector<T>& list, T x) {
  // Lists built this way are newest first: adding "a" and then "b" leaves {b, a}. A reader that
  // needs command-line order has to walk them from the back.
  list.insert(list.begin(), std::move(x));
}

// The flag tells Warnings::parse_options which of the two settings the specification changes: _w
// passes false and _warn_error passes true. An alert that comes back is printed without a source
// position, since the text came from an option and not from a file.
void warnings_option(bool error, const std::string& spec) {
  if (std::optional<Warnings::alert> a = Warnings::parse_options(error, spec))
    Location::print_alert(Location::none, *Location::warning_formatter, *a);
}

// A per-round setting; a value that does not parse ends the process with status 2.
template <class Helper>
void per_round(const char* option, typename Helper::parsed& cell, const std::string& value) {
  // The option's own spelling goes into the message, so a bad value for "-inline" is answered with
  // "Syntax: -inline <n> | <round>=<n>[,...]". The spelling passed here must therefore match the
  // key the user typed.
  Helper::parse(value, Printf::sprintf("Syntax: %s <n> | <round>=<n>[,...]", option), cell);
}

}  // namespace

// One operation storing a constant into a flag cell.
#define TAVIK_FLAG(op, cell, value) \
  void op() { Clflags::cell = value; }

// ---- Operations of every set ----

namespace Common {
// Opposite options write the same cell, so the last one on the command line wins. Mind the cells
// with inverted sense: _alias_deps stores false into transparent_modules, _labels stores false
// into no_labels and _short_paths stores false into full_paths.
TAVIK_FLAG(_absname, absname, true)
TAVIK_FLAG(_alias_deps, transparent_modules, false)
TAVIK_FLAG(_no_alias_deps, transparent_modules, true)
TAVIK_FLAG(_app_funct, applicative_functors, true)
TAVIK_FLAG(_no_app_funct, applicative_functors, false)
TAVIK_FLAG(_labels, no_labels, false)
TAVIK_FLAG(_nolabels, no_labels, true)
TAVIK_FLAG(_noassert, noassert, true)
TAVIK_FLAG(_nostdlib, no_std_include, true)
TAVIK_FLAG(_principal, principal, true)
TAVIK_FLAG(_no_principal, principal, false)
TAVIK_FLAG(_rectypes, recursive_types, true)
TAVIK_FLAG(_no_rectypes, recursive_types, false)
TAVIK_FLAG(_safe_string, unsafe_string, false)
TAVIK_FLAG(_unsafe_string, unsafe_string, true)
TAVIK_FLAG(_short_paths, full_paths, false)
TAVIK_FLAG(_strict_sequence, strict_sequence, true)
TAVIK_FLAG(_no_strict_sequence, strict_sequence, false)
TAVIK_FLAG(_strict_formats, strict_formats, true)
TAVIK_FLAG(_no_strict_formats, strict_formats, false)
TAVIK_FLAG(_unboxed_types, unboxed_types, true)
TAVIK_FLAG(_no_unboxed_types, unboxed_types, false)
void anonymous(const std::string& file) { Compenv::anonymous(file); }
void _alert(const std::string& spec) { Warnings::parse_alert_option(spec); }
// Newest first, so the modules must be opened from the back of the list to follow the order in
// which they were given; a later module can then be found through an earlier one.
void _open(const std::string& m) { push_front(Clflags::open_modules, m); }
void _w(const std::string& spec) { warnings_option(false, spec); }
}  // namespace Common

// ---- The compilers and the toplevels ----

namespace Core {
// Apart from unique_ids and locations, which have a clearing partner, the cells of this group are
// only ever set to true by it, so repeating one of those options changes nothing.
TAVIK_FLAG(_nopervasives, nopervasives, true)
TAVIK_FLAG(_unsafe, unsafe, true)
TAVIK_FLAG(_dsource, dump_source, true)
TAVIK_FLAG(_dparsetree, dump_parsetree, true)
TAVIK_FLAG(_dtypedtree, dump_typedtree, true)
TAVIK_FLAG(_dshape, dump_shape, true)
TAVIK_FLAG(_drawlambda, dump_rawlambda, true)
TAVIK_FLAG(_dlambda, dump_lambda, true)
TAVIK_FLAG(_dunique_ids, unique_ids, true)
TAVIK_FLAG(_dno_unique_ids, unique_ids, false)
TAVIK_FLAG(_dlocations, locations, true)
TAVIK_FLAG(_dno_locations, locations, false)
void _I(const std::string& dir) { push_front(Clflags::include_dirs, dir); }
// Goes to the Compenv list, not to Clflags::ppx_commands; the documentation generator has its own
// version that writes the latter directly.
void _ppx(const std::string& command) { push_front(Compenv::first_ppx, command); }
// The word is not examined here. The reader's parse function and the target cell are both handed
// to Misc::set_or_ignore, which decides whether the cell changes; _error_style works the same way
// with its own reader and cell.
void _color(const std::string& word) {
  Misc::set_or_ignore(Clflags::color_reader.parse, Clflags::color, word);
}
void _error_style(const std::string& word) {
  Misc::set_or_ignore(Clflags::error_style_reader.parse, Clflags::error_style, word);
}
void _warn_error(const std::string& spec) { warnings_option(true, spec); }
void _warn_help() { Warnings::help_warnings(); }
}  // namespace Core

// ---- The two compilers ----

namespace Compiler {
// The documentation and location options and the runtime options come in pairs that share one
// cell, so their order on the command line matters; the other flags here have no partner that
// clears them.
TAVIK_FLAG(_a, make_archive, true)
TAVIK_FLAG(_annot, annotations, true)
TAVIK_FLAG(_binannot, binary_annotations, true)
TAVIK_FLAG(_c, compile_only, true)
TAVIK_FLAG(_g, debug, true)
TAVIK_FLAG(_i, print_inferred_interface, true)
TAVIK_FLAG(_keep_docs, keep_docs, true)
TAVIK_FLAG(_no_keep_docs, keep_docs, false)
TAVIK_FLAG(_keep_locs, keep_locs, true)
TAVIK_FLAG(_no_keep_locs, keep_locs, false)
TAVIK_FLAG(_linkall, link_everything, true)
TAVIK_FLAG(_noautolink, no_auto_link, true)
TAVIK_FLAG(_opaque, opaque, true)
TAVIK_FLAG(_pack, make_package, true)
TAVIK_FLAG(_with_runtime, with_runtime, true)
TAVIK_FLAG(_without_runtime, with_runtime, false)
TAVIK_FLAG(_thread, use_threads, true)
TAVIK_FLAG(_verbose, verbose, true)
TAVIK_FLAG(_dump_into_file, dump_into_file, true)
void _cc(const std::string& command) { Clflags::c_compiler = command; }
// One argument may hold several words. They are deferred as a single action instead of being
// stored in a flag, so they take their place among the other deferred actions.
void _cclib(const std::string& words) {
  Compenv::defer(Compenv::Object_list{Misc::rev_split_words(words)});
}
void _ccopt(const std::string& opt) { push_front(Compenv::first_ccopts, opt); }
void _config() { Misc::show_config_and_exit(); }
void _config_var(const std::string& name) { Misc::show_config_variable_and_exit(name); }
void _for_pack(const std::string& name) { Clflags::for_package = name; }
void _impl(const std::string& file) { Compenv::impl(file); }
void _intf(const std::string& file) { Compenv::intf(file); }
// Unlike its neighbours this writes to Config, so the new suffix is seen by whatever reads that
// setting afterwards. The documentation generator uses the same handler.
void _intf_suffix(const std::string& suffix) { Config::interface_file_suffix = suffix; }
void _o(const std::string& file) { Clflags::output_name = file; }
// The argument is dropped; what remains is the fact that the option was given.
void _plugin(const std::string&) { Clflags::plugin = true; }
void _pp(const std::string& command) { Clflags::preprocessor = command; }
void _runtime_variant(const std::string& variant) { Clflags::runtime_variant = variant; }
// In the compilers this and _vnum print the same string, while the toplevels give a sentence for
// one and the bare number for the other.
void _version() { Compenv::print_version_string(); }
void _vnum() { Compenv::print_version_string(); }
void _where() { Compenv::print_standard_library(); }
void _match_context_rows(int rows) { Clflags::match_context_rows = rows; }
// Replaces the whole column list, as _dprofile does, so the two do not add up: _dprofile followed
// by _dtimings leaves just the Time column, and the reverse order leaves all columns.
void _dtimings() { Clflags::profile_columns = {Profile::column::Time}; }
void _dprofile() {
  Clflags::profile_columns.assign(Profile::all_columns.begin(), Profile::all_columns.end());
}
void _dump_dir(const std::string& dir) { Clflags::dump_dir = dir; }
// The pass may be given more than once as long as it is the same one. A name that of_string does
// not know returns early and leaves an earlier choice in place.
void _stop_after(const std::string& name) {
  const std::optional<Clflags::Compiler_pass::t> pass = Clflags::Compiler_pass::of_string(name);
  if (!pass) return;
  // The first known pass is stored. A repeat compares equal and falls through without effect,
  // while a different pass ends in the fatal message, so an earlier choice is never silently
  // replaced.
  if (!Clflags::stop_after)
    Clflags::stop_after = pass;
  else if (*Clflags::stop_after != *pass)
    Compenv::fatal("Please specify at most one -stop-after <pass>.");
}
// Marks a pass through a setter instead of filling one cell, so there is no conflict check like
// the one in _stop_after. A name that is not a pass is ignored.
void _save_ir_after(const std::string& name) {
  if (std::optional<Clflags::Compiler_pass::t> pass = Clflags::Compiler_pass::of_string(name))
    Clflags::set_save_ir_after(*pass, true);
}
std::vector<std::string> _args(const std::string& file) { return Arg::read_arg(file); }
std::vector<std::string> _args0(const std::string& file) { return Arg::read_arg0(file); }
}  // namespace Compiler

// ---- The native compiler and the native toplevel ----

namespace Native {
// Here the option clears a cell: choosing compact code means not optimizing for speed. Likewise
// the three unboxing and constant propagation options that begin with _no_ and have no partner in
// this group can be switched off by it but not back on.
TAVIK_FLAG(_compact, optimize_for_speed, false)
TAVIK_FLAG(_inlining_report, inlining_report, true)
TAVIK_FLAG(_classic_inlining, classic_inlining, true)
TAVIK_FLAG(_unbox_closures, unbox_closures, true)
TAVIK_FLAG(_remove_unused_arguments, remove_unused_arguments, true)
TAVIK_FLAG(_no_unbox_free_vars_of_closures, unbox_free_vars_of_closures, false)
TAVIK_FLAG(_no_unbox_specialised_args, unbox_specialised_args, false)
TAVIK_FLAG(_insn_sched, insn_sched, true)
TAVIK_FLAG(_no_insn_sched, insn_sched, false)
TAVIK_FLAG(_linscan, linscan, true)
TAVIK_FLAG(_no_float_const_prop, float_const_prop, false)
TAVIK_FLAG(_clambda_checks, clambda_checks, true)
TAVIK_FLAG(_dvizedud, dump_vorlim, true)
TAVIK_FLAG(_drawvizedud, dump_rawvorlim, true)
TAVIK_FLAG(_dvizedud_invariants, vorlim_invariant_checks, true)
TAVIK_FLAG(_dvizedud_no_invariants, vorlim_invariant_checks, false)
TAVIK_FLAG(_drawclambda, dump_rawclambda, true)
TAVIK_FLAG(_dclambda, dump_clambda, true)
TAVIK_FLAG(_dcmm_invariants, cmm_invariants, true)
TAVIK_FLAG(_dcmm, dump_cmm, true)
TAVIK_FLAG(_dsel, dump_selection, true)
TAVIK_FLAG(_dcombine, dump_combine, true)
TAVIK_FLAG(_dcse, dump_cse, true)
TAVIK_FLAG(_dlive, dump_live, true)
TAVIK_FLAG(_dspill, dump_spill, true)
TAVIK_FLAG(_dsplit, dump_split, true)
TAVIK_FLAG(_dinterf, dump_interf, true)
TAVIK_FLAG(_dprefer, dump_prefer, true)
TAVIK_FLAG(_dalloc, dump_regalloc, true)
TAVIK_FLAG(_dreload, dump_reload, true)
TAVIK_FLAG(_dscheduling, dump_scheduling, true)
TAVIK_FLAG(_dlinear, dump_linear, true)
TAVIK_FLAG(_dinterval, dump_interval, true)
TAVIK_FLAG(_dstartup, keep_startup_file, true)
TAVIK_FLAG(_S, keep_asm_file, true)
TAVIK_FLAG(_verbose, verbose, true)
void _inline(const std::string& v) {
  // This threshold and the branch factor are the two per-round settings parsed as floats; the
  // others go through the integer helper. The helper must match the type of the cell, because
  // per_round takes the cell as Helper::parsed.
  per_round<Clflags::Float_arg_helper>("-inline", Clflags::inline_threshold, v);
}
void _inline_toplevel(const std::string& v) {
  per_round<Clflags::Int_arg_helper>("-inline-toplevel", Clflags::inline_toplevel_threshold, v);
}
void _inline_call_cost(const std::string& v) {
  per_round<Clflags::Int_arg_helper>("-inline-call-cost", Clflags::inline_call_cost, v);
}
void _inline_alloc_cost(const std::string& v) {
  per_round<Clflags::Int_arg_helper>("-inline-alloc-cost", Clflags::inline_alloc_cost, v);
}
void _inline_prim_cost(const std::string& v) {
  per_round<Clflags::Int_arg_helper>("-inline-prim-cost", Clflags::inline_prim_cost, v);
}
void _inline_branch_cost(const std::string& v) {
  per_round<Clflags::Int_arg_helper>("-inline-branch-cost", Clflags::inline_branch_cost, v);
}
void _inline_indirect_cost(const std::string& v) {
  per_round<Clflags::Int_arg_helper>("-inline-indirect-cost", Clflags::inline_indirect_cost, v);
}
void _inline_lifting_benefit(const std::string& v) {
  per_round<Clflags::Int_arg_helper>("-inline-lifting-benefit", Clflags::inline_lifting_benefit, v);
}
void _inline_branch_factor(const std::string& v) {
  per_round<Clflags::Float_arg_helper>("-inline-branch-factor", Clflags::inline_branch_factor, v);
}
void _inline_max_depth(const std::string& v) {
  per_round<Clflags::Int_arg_helper>("-inline-max-depth", Clflags::inline_max_depth, v);
}
void _inline_max_unroll(const std::string& v) {
  per_round<Clflags::Int_arg_helper>("-inline-max-unroll", Clflags::inline_max_unroll, v);
}
void _dump_pass(const std::string& pass) { Clflags::set_dumped_pass(pass, true); }
// Writes simplify_rounds, whereas _o2 and _o3 write default_simplify_rounds. Because the cells
// differ, _rounds(5) and _o3() in either order leave 5 in the first and 3 in the second.
void _rounds(int n) { Clflags::simplify_rounds = n; }
void _unbox_closures_factor(int n) { Clflags::unbox_closures_factor = n; }
void _dvizedud_let(int stamp) { Clflags::dump_vorlim_let = stamp; }
// Also turns on the plain dump, so the verbose form works without a second option.
void _dvizedud_verbose() {
  Clflags::dump_vorlim = true;
  Clflags::dump_vorlim_verbose = true;
}
// Sets two rounds by default and installs the o2 arguments in general, then the o1 arguments for
// round 0. Round 0 is thus handled with the cheaper set and round 1 with the o2 set.
void _o2() {
  Clflags::default_simplify_rounds = 2;
  Clflags::use_inlining_arguments_set(Clflags::o2_arguments);
  Clflags::use_inlining_arguments_set(Clflags::o1_arguments, 0);
}
// The same ladder with one more step: of the three default rounds, round 0 gets the o1 arguments,
// round 1 the o2 arguments, and round 2 keeps the general o3 set. The general set goes in first so
// that the entries for single rounds are laid over it.
void _o3() {
  Clflags::default_simplify_rounds = 3;
  Clflags::use_inlining_arguments_set(Clflags::o3_arguments);
  Clflags::use_inlining_arguments_set(Clflags::o2_arguments, 1);
  Clflags::use_inlining_arguments_set(Clflags::o1_arguments, 0);
}
}  // namespace Native

// ---- The two toplevels ----

namespace Toplevel {
TAVIK_FLAG(_noinit, noinit, true)
TAVIK_FLAG(_no_version, noversion, true)
TAVIK_FLAG(_noprompt, noprompt, true)
TAVIK_FLAG(_nopromptcont, nopromptcont, true)
void _init(const std::string& file) { Clflags::init_file = file; }
void _stdin() {}
void _eval(const std::string&) {}
std::vector<std::string> _args(const std::string&) { return {}; }
std::vector<std::string> _args0(const std::string&) { return {}; }
// Ends by raising instead of calling exit, so the stack unwinds and the driver that catches the
// exception chooses how to finish. The text is written to the channel without a flush here, which
// leaves flushing to the code that ends the process.
void print_version() {
  std_out().output_string(Printf::sprintf("The Tavik toplevel, version %s\n", Config::version));
  throw Compenv::Exit_with_status(0);
}
void print_version_num() {
  std_out().output_string(Printf::sprintf("%s\n", Config::version));
  throw Compenv::Exit_with_status(0);
}
void _version() { print_version(); }
void _vnum() { print_version_num(); }
}  // namespace Toplevel

#undef TAVIK_FLAG

namespace {

// The operations one set alone has.
void dinstr() { Clflags::dump_instr = true; }

namespace bytecomp {
void compat_32() { Clflags::bytecode_compatible_32 = true; }
void custom() { Clflags::custom_runtime = true; }
void no_check_prims() { Clflags::no_check_prims = true; }
void dllib(const std::string& words) {
  Compenv::defer(Compenv::Dll_list{Misc::rev_split_words(words)});
}
// Appends, in contrast to the lists filled by push_front: giving "a" and then "b" leaves {a, b},
// so this list is read from the front.
void dllpath(const std::string& dir) { Clflags::dllpaths.push_back(dir); }
// Building a runtime implies a custom one with everything linked in, so the three cells are set
// together and the user need not give the other options.
void make_runtime() {
  Clflags::custom_runtime = true;
  Clflags::make_runtime = true;
  Clflags::link_everything = true;
}
// The option stays in the record so that its users get this explanation instead of an
// unknown-option error.
void vmthread() {
  Compenv::fatal(
      "The -vmthread argument of tavikc is no longer supported\n"
      "since Tavik 4.09.0.  Please switch to system threads, which have the\n"
      "same API. Lightweight threads with VM-level scheduling are provided by\n"
      "third-party libraries such as Lwt, but with a different API.");
}
void use_runtime(const std::string& file) { Clflags::use_runtime = file; }
void use_prims(const std::string& file) { Clflags::use_prims = file; }
// The bytecode version also asks for a custom runtime; the native handler of the same name leaves
// that cell alone. This is why the two compilers do not share the output operations.
void output_obj() {
  Clflags::output_c_object = true;
  Clflags::custom_runtime = true;
}
void output_complete_obj() {
  Clflags::output_c_object = true;
  Clflags::output_complete_object = true;
  Clflags::custom_runtime = true;
}
// Builds on output_complete_obj, so four cells end up true: C object, complete object, custom
// runtime and complete executable. A change to that function reaches this option too.
void output_complete_exe() {
  output_complete_obj();
  Clflags::output_complete_executable = true;
}
void dveskprimc() { Clflags::keep_prim_c_file = true; }
void v() { Compenv::print_version_and_library("compiler"); }
}  // namespace bytecomp

namespace optcomp {
void nodynlink() { Clflags::dynlink_code = false; }
void p() {
  Compenv::fatal("Profiling with \"gprof\" (option `-p') is only supported up to Tavik 4.08.0");
}
// Turns dynlink_code back on, which undoes an earlier nodynlink. Both handlers store into that
// cell, so the later option decides its value.
void shared() {
  Clflags::shared = true;
  Clflags::dynlink_code = true;
}
void afl_instrument() { Clflags::afl_instrument = true; }
void afl_inst_ratio(int ratio) { Clflags::afl_inst_ratio = ratio; }
void function_sections() {
  // The explicit std::string is needed because push_front deduces its type from both arguments.
  // The matching C compiler option is added here, so C files and generated code are treated alike.
  push_front(Compenv::first_ccopts, std::string("-ffunction-sections"));
  Clflags::function_sections = true;
}
void output_obj() { Clflags::output_c_object = true; }
void output_complete_obj() {
  Clflags::output_c_object = true;
  Clflags::output_complete_object = true;
}
void v() { Compenv::print_version_and_library("native-code compiler"); }
}  // namespace optcomp

namespace tavikdoc {
// Takes the argument and drops it, so a command line shared with the compilers is still accepted
// by the documentation generator. The version without an argument serves "-vmthread", which is
// fatal in the bytecode compiler.
void ignore_text(const std::string&) {}
void ignore() {}
void ppx(const std::string& command) { push_front(Clflags::ppx_commands, command); }
void v() { Compenv::print_version_and_library("documentation generator"); }
}  // namespace tavikdoc

// The writable records have internal linkage, so code elsewhere reaches them only through the
// const references below; init() is the one place that assigns to them.
Bytetop_options topmain;
Opttop_options opttopmain;
Bytecomp_options main_set;
Optcomp_options optmain;
Tavikdoc_options tdoc_args;

// The operations of the groups, into any record that has them.
template <class R>
void fill_common(R& h) {
  using namespace Common;
  // The plain names on the right come from the using directive local to this function. Several
  // groups define names such as _verbose, _args and _version, and a directive for the whole file
  // would make them ambiguous.
  h._absname = _absname;
  h._alert = _alert;
  // This and _ppx are defined in Core but handed out here, so the documentation generator receives
  // them too, although it does not use fill_core; init() then replaces both for it.
  h._I = Core::_I;
  h._labels = _labels;
  h._alias_deps = _alias_deps;
  h._no_alias_deps = _no_alias_deps;
  h._app_funct = _app_funct;
  h._no_app_funct = _no_app_funct;
  h._noassert = _noassert;
  h._nolabels = _nolabels;
  h._nostdlib = _nostdlib;
  h._open = _open;
  h._ppx = Core::_ppx;
  h._principal = _principal;
  h._no_principal = _no_principal;
  h._rectypes = _rectypes;
  h._no_rectypes = _no_rectypes;
  h._safe_string = _safe_string;
  h._short_paths = _short_paths;
  h._strict_sequence = _strict_sequence;
  h._no_strict_sequence = _no_strict_sequence;
  h._strict_formats = _strict_formats;
  h._no_strict_formats = _no_strict_formats;
  h._unboxed_types = _unboxed_types;
  h._no_unboxed_types = _no_unboxed_types;
  h._unsafe_string = _unsafe_string;
  h._w = _w;
  h.anonymous = anonymous;
}

// Used for the toplevels and the compilers, not for the documentation generator. A record that
// lacks one of these members fails to compile, but an operation left out of the list is not
// reported, so a new option needs its line here as well as its function.
template <class R>
void fill_core(R& h) {
  using namespace Core;
  h._nopervasives = _nopervasives;
  h._unsafe = _unsafe;
  h._warn_error = _warn_error;
  h._warn_help = _warn_help;
  h._dno_unique_ids = _dno_unique_ids;
  h._dunique_ids = _dunique_ids;
  h._dno_locations = _dno_locations;
  h._dlocations = _dlocations;
  h._dsource = _dsource;
  h._dparsetree = _dparsetree;
  h._dtypedtree = _dtypedtree;
  h._dshape = _dshape;
  h._drawlambda = _drawlambda;
  h._dlambda = _dlambda;
}

template <class R>
void fill_compiler(R& h) {
  using namespace Compiler;
  h._a = _a;
  h._annot = _annot;
  h._binannot = _binannot;
  h._c = _c;
  h._cc = _cc;
  h._cclib = _cclib;
  h._ccopt = _ccopt;
  h._config = _config;
  h._config_var = _config_var;
  h._for_pack = _for_pack;
  h._g = _g;
  h._stop_after = _stop_after;
  h._i = _i;
  h._impl = _impl;
  h._intf = _intf;
  h._intf_suffix = _intf_suffix;
  h._keep_docs = _keep_docs;
  h._no_keep_docs = _no_keep_docs;
  h._keep_locs = _keep_locs;
  h._no_keep_locs = _no_keep_locs;
  h._linkall = _linkall;
  h._noautolink = _noautolink;
  h._o = _o;
  h._opaque = _opaque;
  h._pack = _pack;
  h._plugin = _plugin;
  h._pp = _pp;
  h._runtime_variant = _runtime_variant;
  h._with_runtime = _with_runtime;
  h._without_runtime = _without_runtime;
  h._thread = _thread;
  h._verbose = _verbose;
  h._version = _version;
  h._vnum = _vnum;
  h._where = _where;
  // Set here and again in fill_toplevel instead of in fill_common, because the documentation
  // generator's record passes through fill_common.
  h._color = Core::_color;
  h._error_style = Core::_error_style;
  h._match_context_rows = _match_context_rows;
  h._dtimings = _dtimings;
  h._dprofile = _dprofile;
  h._dump_into_file = _dump_into_file;
  h._dump_dir = _dump_dir;
  h._args = _args;
  h._args0 = _args0;
}

template <class R>
void fill_toplevel(R& h) {
  using namespace Toplevel;
  h._init = _init;
  h._noinit = _noinit;
  h._no_version = _no_version;
  h._noprompt = _noprompt;
  h._nopromptcont = _nopromptcont;
  h._stdin = _stdin;
  h._args = _args;
  h._args0 = _args0;
  h._color = Core::_color;
  h._error_style = Core::_error_style;
  h._eval = _eval;
  h._version = _version;
  h._vnum = _vnum;
}

// Serves the native toplevel and the native compiler, which otherwise take different groups.
template <class R>
void fill_native(R& h) {
  using namespace Native;
  h._compact = _compact;
  h._inline = _inline;
  h._inline_toplevel = _inline_toplevel;
  h._inlining_report = _inlining_report;
  h._dump_pass = _dump_pass;
  h._inline_max_depth = _inline_max_depth;
  h._rounds = _rounds;
  h._inline_max_unroll = _inline_max_unroll;
  h._classic_inlining = _classic_inlining;
  h._inline_call_cost = _inline_call_cost;
  h._inline_alloc_cost = _inline_alloc_cost;
  h._inline_prim_cost = _inline_prim_cost;
  h._inline_branch_cost = _inline_branch_cost;
  h._inline_indirect_cost = _inline_indirect_cost;
  h._inline_lifting_benefit = _inline_lifting_benefit;
  h._unbox_closures = _unbox_closures;
  h._unbox_closures_factor = _unbox_closures_factor;
  h._inline_branch_factor = _inline_branch_factor;
  h._remove_unused_arguments = _remove_unused_arguments;
  h._no_unbox_free_vars_of_closures = _no_unbox_free_vars_of_closures;
  h._no_unbox_specialised_args = _no_unbox_specialised_args;
  h._o2 = _o2;
  h._o3 = _o3;
  h._insn_sched = _insn_sched;
  h._no_insn_sched = _no_insn_sched;
  h._linscan = _linscan;
  h._no_float_const_prop = _no_float_const_prop;
  h._clambda_checks = _clambda_checks;
  h._dvizedud = _dvizedud;
  h._drawvizedud = _drawvizedud;
  h._dvizedud_invariants = _dvizedud_invariants;
  h._dvizedud_no_invariants = _dvizedud_no_invariants;
  h._dvizedud_let = _dvizedud_let;
  h._dvizedud_verbose = _dvizedud_verbose;
  h._drawclambda = _drawclambda;
  h._dclambda = _dclambda;
  h._dcmm_invariants = _dcmm_invariants;
  h._dcmm = _dcmm;
  h._dsel = _dsel;
  h._dcombine = _dcombine;
  h._dcse = _dcse;
  h._dlive = _dlive;
  h._dspill = _dspill;
  h._dsplit = _dsplit;
  h._dinterf = _dinterf;
  h._dprefer = _dprefer;
  h._dalloc = _dalloc;
  h._dreload = _dreload;
  h._dscheduling = _dscheduling;
  h._dlinear = _dlinear;
  h._dinterval = _dinterval;
  h._dstartup = _dstartup;
  h._S = _S;
  // The native toplevel gets its verbose handler from here. For the native compiler this
  // overwrites the one from fill_compiler, with no change in behaviour, as both store true into
  // the same cell.
  h._verbose = _verbose;
}

}  // namespace

// A reference bound at start-up sees what init() writes later, so the drivers need no copy and
// cannot alter the handlers through it.
const Bytetop_options& Topmain = topmain;
const Opttop_options& Opttopmain = opttopmain;
const Bytecomp_options& Main = main_set;
const Optcomp_options& Optmain = optmain;
const Tavikdoc_options& Tdoc_args = tdoc_args;

// For each record the shared groups come first and the driver's own entries after them, since a
// later assignment replaces an earlier one. Running it again stores the same handlers.
void init() {
  fill_common(topmain);
  fill_core(topmain);
  fill_toplevel(topmain);
  // Instruction dumps belong to the two bytecode drivers; the native records are not given this
  // handler.
  topmain._dinstr = dinstr;

  fill_common(opttopmain);
  fill_core(opttopmain);
  fill_toplevel(opttopmain);
  fill_native(opttopmain);

  fill_common(main_set);
  fill_core(main_set);
  fill_compiler(main_set);
  main_set._compat_32 = bytecomp::compat_32;
  main_set._custom = bytecomp::custom;
  main_set._no_check_prims = bytecomp::no_check_prims;
  main_set._dllib = bytecomp::dllib;
  main_set._dllpath = bytecomp::dllpath;
  main_set._make_runtime = bytecomp::make_runtime;
  main_set._vmthread = bytecomp::vmthread;
  main_set._use_runtime = bytecomp::use_runtime;
  main_set._use_prims = bytecomp::use_prims;
  main_set._output_obj = bytecomp::output_obj;
  main_set._output_complete_obj = bytecomp::output_complete_obj;
  main_set._output_complete_exe = bytecomp::output_complete_exe;
  main_set._dinstr = dinstr;
  main_set._dveskprimc = bytecomp::dveskprimc;
  main_set._v = bytecomp::v;

  fill_common(optmain);
  fill_core(optmain);
  fill_compiler(optmain);
  fill_native(optmain);
  optmain._nodynlink = optcomp::nodynlink;
  optmain._p = optcomp::p;
  optmain._shared = optcomp::shared;
  optmain._afl_instrument = optcomp::afl_instrument;
  optmain._afl_inst_ratio = optcomp::afl_inst_ratio;
  optmain._function_sections = optcomp::function_sections;
  optmain._output_obj = optcomp::output_obj;
  optmain._output_complete_obj = optcomp::output_complete_obj;
  optmain._v = optcomp::v;
  // Defined beside _stop_after but assigned to this record alone, which is why it is absent from
  // fill_compiler.
  optmain._save_ir_after = Compiler::_save_ir_after;

  fill_common(tdoc_args);
  // Must follow fill_common, which has just stored the compilers' versions of "-I" and "-ppx"; in
  // the opposite order those would win.
  tdoc_args._I = tavikdoc::ignore_text;
  tdoc_args._ppx = tavikdoc::ppx;
  tdoc_args._impl = tavikdoc::ignore_text;
  tdoc_args._intf = tavikdoc::ignore_text;
  tdoc_args._intf_suffix = Compiler::_intf_suffix;
  tdoc_args._pp = Compiler::_pp;
  tdoc_args._thread = Compiler::_thread;
  tdoc_args._v = tavikdoc::v;
  tdoc_args._verbose = Compiler::_verbose;
  tdoc_args._vmthread = tavikdoc::ignore;
  tdoc_args._version = Compenv::print_version_string;
  tdoc_args._vnum = Compenv::print_version_string;
}

}  // namespace Default

// ---- Recording the command line ----

namespace {

// The run time's text of a float: twelve significant digits, with a point when it would
// otherwise read as an integer.
std::string float_text(double x) {
  // Twelve significant digits with sign, point and exponent stay well below 64 characters, so the
  // text is not cut.
  char buf[64];
  std::snprintf(buf, sizeof buf, "%.12g", x);
  std::string text = buf;
  bool integral = true;
  for (char c : text)
    if (c != '-' && (c < '0' || c > '9')) integral = false;
  // A text made of digits and minus signs alone gets the point: 3 becomes "3." and -2 becomes
  // "-2.". In 0.5 the point, and in 1e+20 the letter and plus sign, already clear the flag, so
  // both stay as they are.
  return integral ? text + "." : text;
}

}  // namespace

std::function<Arg::spec(const std::optional<std::string>& name, const Arg::spec& spec)>
options_with_command_line_syntax_inner(std::vector<std::string>& record,
                                       std::shared_ptr<bool> rest_seen) {
  // The lambdas capture this pointer by value. Capturing the vector by value instead would copy
  // it, and the entries would never reach the caller's list.
  std::vector<std::string>* r = &record;
  return [r, rest_seen](const std::optional<std::string>& name, const Arg::spec& spec) {
    auto option = [r, name] {
      if (name) r->insert(r->begin(), *name);
    };
    auto argument = [r](const std::string& a) { r->insert(r->begin(), Filename::quote(a)); };
    // The name goes in before the argument because both are put at the front. After "-o" with out
    // the list starts with the quoted out followed by "-o"; read from the back it gives the
    // command line again.
    auto option_with = [option, argument](const std::string& a) {
      option();
      argument(a);
    };
    // Starting from a copy keeps the tag and any data that the cases below do not touch.
    Arg::spec wrapped = spec;
    switch (spec.tag) {
      case Arg::spec::Unit:
        // The original handler is copied into the lambda, since `spec` is a reference that may be
        // gone when the option is met. It runs before the recording, so if it raises, the record
        // stays unchanged.
        wrapped.on_unit = [f = spec.on_unit, option] {
          f();
          option();
        };
        break;
      case Arg::spec::Bool:
        wrapped.on_bool = [f = spec.on_bool, option_with](bool b) {
          f(b);
          option_with(b ? "true" : "false");
        };
        break;
      case Arg::spec::String:
      // A symbol option delivers its chosen word through on_string as well, so one wrapper covers
      // both tags.
      case Arg::spec::Symbol:
        wrapped.on_string = [f = spec.on_string, option_with](const std::string& x) {
          f(x);
          option_with(x);
        };
        break;
      case Arg::spec::Int:
        wrapped.on_int = [f = spec.on_int, option_with](long x) {
          f(x);
          option_with(std::to_string(x));
        };
        break;
      case Arg::spec::Float:
        wrapped.on_float = [f = spec.on_float, option_with](double x) {
          f(x);
          option_with(float_text(x));
        };
        break;
      case Arg::spec::Rest:
        // Runs once per remaining argument, yet the name may appear only once. For "--" followed
        // by a and b the list becomes b, a, "--", with the arguments quoted; the shared flag is
        // what stops a second "--".
        wrapped.on_string = [f = spec.on_string, option, argument,
                             rest_seen](const std::string& x) {
          f(x);
          if (!*rest_seen) {
            *rest_seen = true;
            option();
          }
          argument(x);
        };
        break;
      // These two keep their original behaviour and record nothing for themselves.
      case Arg::spec::Expand:
      case Arg::spec::Help: break;
    }
    return wrapped;
  };
}

std::vector<entry> options_with_command_line_syntax(const std::vector<entry>& options,
                                                    std::vector<std::string>& record) {
  // One flag is created per call and shared by all wrappers of this list; a new call starts with a
  // fresh one.
  auto wrap = options_with_command_line_syntax_inner(record, std::make_shared<bool>(false));
  std::vector<entry> out;
  out.reserve(options.size());
  for (const entry& e : options) out.push_back({e.key, wrap(e.key, e.action), e.doc});
  return out;
}

}  // namespace tavik::Main_args
