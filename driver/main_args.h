// The command-line vocabulary of the compiler's five drivers (bytecode compiler, bytecode
// toplevel, native compiler, native toplevel, documentation generator): one builder per option
// that takes the option's handler and returns its entry (name, argument specification, help
// text), and one constructor per driver that assembles its option list, in help order, from a
// record of handlers (one operation per option). What the handlers do is Main_args::Default's.
//
// Builders are named after their option: `mk_` and the name without its dash, "-" turned into
// "_" (`mk_no_alias_deps`). The exceptions: `mk__` ("-"), `mk__version`, `mk_eval` ("-e"),
// `mk_o2`, `mk_o3`, `mk_classic_inlining` ("-Oclassic"), `mk_binannot`, the deprecated spellings
// `mk_intf_suffix_2`, `mk_make_runtime_2`, `mk_use_runtime_2`, and the bytecode and native texts
// of one option (`mk_g_byt`, `mk_g_opt`).
#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "tavik/utils/arg.h"

namespace tavik::Main_args {

// What a handler receives: nothing, the next word (also the chosen word of a choice), an
// integer, or an argument file's name (returning the words to read next).
using unit_op = std::function<void()>;
using text_op = std::function<void(const std::string&)>;
using int_op = std::function<void(int)>;
using expand_op = std::function<std::vector<std::string>(const std::string&)>;

using entry = Arg::option;

// ---- Builders ----

#define TAVIK_MAIN_ARGS_OPTION(kind, builder, name, doc) entry builder(kind##_op f);
#include "tavik/driver/main_args_vocabulary.def"
#undef TAVIK_MAIN_ARGS_OPTION

// Builders whose choices or text are computed when they run.
entry mk_insn_sched(unit_op f);
entry mk_no_insn_sched(unit_op f);
entry mk_dprofile(unit_op f);
// Ignores its handler: the entry always fails, the option not being available.
entry mk_unsafe_string(unit_op f);
entry mk_alert(text_op f);
// Names the passes registered in Clflags::dumpable_passes when it runs.
entry mk_dump_pass(text_op f);
entry mk_inline(text_op f);
entry mk_inline_max_unroll(text_op f);
entry mk_inline_lifting_benefit(text_op f);
entry mk_inline_branch_factor(text_op f);
entry mk_inline_max_depth(text_op f);
// "-inline-<word>-cost", the cost of not removing <description>, with its default.
entry mk_inline_cost(std::string_view word, std::string_view description, int default_cost,
                     text_op f);
entry mk_inline_call_cost(text_op f);
entry mk_inline_alloc_cost(text_op f);
entry mk_inline_prim_cost(text_op f);
entry mk_inline_branch_cost(text_op f);
entry mk_inline_indirect_cost(text_op f);
entry mk_w(text_op f);
entry mk_warn_error(text_op f);
// Shows Clflags::default_simplify_rounds as it is when it runs.
entry mk_rounds(int_op f);
entry mk_unbox_closures_factor(int_op f);
entry mk_match_context_rows(int_op f);
// The passes available to the driver (the native ones only when native).
entry mk_stop_after(bool native, text_op f);
entry mk_save_ir_after(bool native, text_op f);
entry mk_color(text_op f);
entry mk_error_style(text_op f);

// ---- Handler interfaces ----

// The operations of each driver, X(kind, name), in their fixed order, built from five groups.
// clang-format off
#define TAVIK_MAIN_ARGS_SKIP(kind, name)
// The five operations marked Y are the compilers' own (in their compiler group).
#define TAVIK_MAIN_ARGS_COMMON_OPTIONS(X, Y) \
  X(unit, _absname) X(text, _alert) X(text, _I) X(unit, _labels) X(unit, _alias_deps) \
  X(unit, _no_alias_deps) X(unit, _app_funct) X(unit, _no_app_funct) X(unit, _noassert) \
  X(unit, _nolabels) X(unit, _nostdlib) X(text, _open) X(text, _ppx) Y(unit, _principal) \
  Y(unit, _no_principal) Y(unit, _rectypes) X(unit, _no_rectypes) Y(unit, _safe_string) \
  Y(unit, _short_paths) X(unit, _strict_sequence) X(unit, _no_strict_sequence) \
  X(unit, _strict_formats) X(unit, _no_strict_formats) X(unit, _unboxed_types) \
  X(unit, _no_unboxed_types) X(unit, _unsafe_string) X(unit, _version) X(unit, _vnum) \
  X(text, _w) X(text, anonymous)
#define TAVIK_MAIN_ARGS_CORE_OPTIONS(X) \
  X(unit, _nopervasives) X(unit, _unsafe) X(text, _warn_error) X(unit, _warn_help) \
  X(unit, _dno_unique_ids) X(unit, _dunique_ids) X(unit, _dno_locations) X(unit, _dlocations) \
  X(unit, _dsource) X(unit, _dparsetree) X(unit, _dtypedtree) X(unit, _dshape) \
  X(unit, _drawlambda) X(unit, _dlambda)
// P is `_pp`, which the native compiler has in its own tail.
#define TAVIK_MAIN_ARGS_COMPILER_OPTIONS(X, P) \
  X(unit, _a) X(unit, _annot) X(unit, _binannot) X(unit, _c) X(text, _cc) X(text, _cclib) \
  X(text, _ccopt) X(unit, _config) X(text, _config_var) X(text, _for_pack) X(unit, _g) \
  X(text, _stop_after) X(unit, _i) X(text, _impl) X(text, _intf) X(text, _intf_suffix) \
  X(unit, _keep_docs) X(unit, _no_keep_docs) X(unit, _keep_locs) X(unit, _no_keep_locs) \
  X(unit, _linkall) X(unit, _noautolink) X(text, _o) X(unit, _opaque) X(unit, _output_obj) \
  X(unit, _output_complete_obj) X(unit, _pack) X(text, _plugin) P(text, _pp) \
  X(unit, _principal) X(unit, _no_principal) X(unit, _rectypes) X(text, _runtime_variant) \
  X(unit, _with_runtime) X(unit, _without_runtime) X(unit, _safe_string) X(unit, _short_paths) \
  X(unit, _thread) X(unit, _v) X(unit, _verbose) X(unit, _where) X(text, _color) \
  X(text, _error_style) X(int, _match_context_rows) X(unit, _dtimings) X(unit, _dprofile) \
  X(unit, _dump_into_file) X(text, _dump_dir) X(expand, _args) X(expand, _args0)
#define TAVIK_MAIN_ARGS_TOPLEVEL_OPTIONS(X) \
  X(text, _init) X(unit, _noinit) X(unit, _no_version) X(unit, _noprompt) \
  X(unit, _nopromptcont) X(unit, _stdin) X(expand, _args) X(expand, _args0) X(text, _color) \
  X(text, _error_style) X(text, _eval)
#define TAVIK_MAIN_ARGS_NATIVE_OPTIONS(X) \
  X(unit, _compact) X(text, _inline) X(text, _inline_toplevel) X(unit, _inlining_report) \
  X(text, _dump_pass) X(text, _inline_max_depth) X(int, _rounds) X(text, _inline_max_unroll) \
  X(unit, _classic_inlining) X(text, _inline_call_cost) X(text, _inline_alloc_cost) \
  X(text, _inline_prim_cost) X(text, _inline_branch_cost) X(text, _inline_indirect_cost) \
  X(text, _inline_lifting_benefit) X(unit, _unbox_closures) X(int, _unbox_closures_factor) \
  X(text, _inline_branch_factor) X(unit, _remove_unused_arguments) \
  X(unit, _no_unbox_free_vars_of_closures) X(unit, _no_unbox_specialised_args) X(unit, _o2) \
  X(unit, _o3) X(unit, _insn_sched) X(unit, _no_insn_sched) X(unit, _linscan) \
  X(unit, _no_float_const_prop) X(unit, _clambda_checks) X(unit, _dvizedud) \
  X(unit, _drawvizedud) X(unit, _dvizedud_invariants) X(unit, _dvizedud_no_invariants) \
  X(int, _dvizedud_let) X(unit, _dvizedud_verbose) X(unit, _drawclambda) X(unit, _dclambda) \
  X(unit, _dcmm_invariants) X(unit, _dcmm) X(unit, _dsel) X(unit, _dcombine) X(unit, _dcse) \
  X(unit, _dlive) X(unit, _dspill) X(unit, _dsplit) X(unit, _dinterf) X(unit, _dprefer) \
  X(unit, _dalloc) X(unit, _dreload) X(unit, _dscheduling) X(unit, _dlinear) \
  X(unit, _dinterval) X(unit, _dstartup)
#define TAVIK_MAIN_ARGS_BYTECOMP_OPTIONS(X) \
  TAVIK_MAIN_ARGS_COMMON_OPTIONS(X, TAVIK_MAIN_ARGS_SKIP) TAVIK_MAIN_ARGS_CORE_OPTIONS(X) TAVIK_MAIN_ARGS_COMPILER_OPTIONS(X, X) \
  X(unit, _compat_32) X(unit, _custom) X(unit, _no_check_prims) X(text, _dllib) X(text, _dllpath) X(unit, _make_runtime) X(unit, _vmthread) X(text, _use_runtime) X(unit, _output_complete_exe) X(unit, _dinstr) X(unit, _dveskprimc) X(text, _use_prims)
#define TAVIK_MAIN_ARGS_BYTETOP_OPTIONS(X) \
  TAVIK_MAIN_ARGS_COMMON_OPTIONS(X, X) TAVIK_MAIN_ARGS_CORE_OPTIONS(X) TAVIK_MAIN_ARGS_TOPLEVEL_OPTIONS(X) \
  X(unit, _dinstr)
#define TAVIK_MAIN_ARGS_OPTCOMP_OPTIONS(X) \
  TAVIK_MAIN_ARGS_COMMON_OPTIONS(X, TAVIK_MAIN_ARGS_SKIP) TAVIK_MAIN_ARGS_CORE_OPTIONS(X) TAVIK_MAIN_ARGS_COMPILER_OPTIONS(X, TAVIK_MAIN_ARGS_SKIP) TAVIK_MAIN_ARGS_NATIVE_OPTIONS(X) \
  X(unit, _nodynlink) X(unit, _p) X(text, _pp) X(unit, _S) X(unit, _shared) X(unit, _afl_instrument) X(int, _afl_inst_ratio) X(unit, _function_sections) X(text, _save_ir_after)
#define TAVIK_MAIN_ARGS_OPTTOP_OPTIONS(X) \
  TAVIK_MAIN_ARGS_COMMON_OPTIONS(X, X) TAVIK_MAIN_ARGS_CORE_OPTIONS(X) TAVIK_MAIN_ARGS_TOPLEVEL_OPTIONS(X) TAVIK_MAIN_ARGS_NATIVE_OPTIONS(X) \
  X(unit, _verbose) X(unit, _S)
#define TAVIK_MAIN_ARGS_TAVIKDOC_OPTIONS(X) \
  TAVIK_MAIN_ARGS_COMMON_OPTIONS(X, X) \
  X(text, _impl) X(text, _intf) X(text, _intf_suffix) X(text, _pp) X(unit, _thread) X(unit, _v) X(unit, _verbose) X(unit, _vmthread)
// clang-format on

#define TAVIK_MAIN_ARGS_FIELD(kind, name) kind##_op name;
struct Bytecomp_options {
  TAVIK_MAIN_ARGS_BYTECOMP_OPTIONS(TAVIK_MAIN_ARGS_FIELD)
};
struct Bytetop_options {
  TAVIK_MAIN_ARGS_BYTETOP_OPTIONS(TAVIK_MAIN_ARGS_FIELD)
};
struct Optcomp_options {
  TAVIK_MAIN_ARGS_OPTCOMP_OPTIONS(TAVIK_MAIN_ARGS_FIELD)
};
struct Opttop_options {
  TAVIK_MAIN_ARGS_OPTTOP_OPTIONS(TAVIK_MAIN_ARGS_FIELD)
};
struct Tavikdoc_options {
  TAVIK_MAIN_ARGS_TAVIKDOC_OPTIONS(TAVIK_MAIN_ARGS_FIELD)
};
#undef TAVIK_MAIN_ARGS_FIELD

// ---- Driver option lists ----

// A driver's entries in help order ("-help" and "--help" are the parser's own).
struct option_list {
  std::vector<entry> list;
};

option_list Make_bytecomp_options(const Bytecomp_options& h);
option_list Make_bytetop_options(const Bytetop_options& h);
option_list Make_optcomp_options(const Optcomp_options& h);
option_list Make_opttop_options(const Opttop_options& h);
option_list Make_tavikdoc_options(const Tavikdoc_options& h);

}  // namespace tavik::Main_args
