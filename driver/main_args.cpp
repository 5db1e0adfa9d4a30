/*
 * Builds the command-line option tables of the compilers, the toplevels and the documentation
 * tool. Each mk_ builder joins an option's name, a parser action wrapping the caller's handler,
 * and its help text into one entry; those with fixed texts are generated from the vocabulary file
 * by a macro, and those whose text or action must be computed are written out. The Make_ functions
 * then pick the handlers out of a tool's record and list the entries that tool accepts. No flag is
 * set here: that is left to the handlers, which run when the parser meets their option.
 */
#include "tavik/driver/main_args.h"

#include <limits>

#include "tavik/utils/clflags.h"
#include "tavik/utils/escape.h"
#include "tavik/utils/format.h"
#include "tavik/utils/printf.h"
#include "tavik/utils/profile.h"
#include "tavik/utils/warnings.h"

namespace tavik::Main_args {

namespace {

// The overloads of spec_of choose the parser action from the handler's type. The vocabulary macro
// relies on this: it pastes an option's kind into the parameter type, so a kind of text gives
// text_op, which lands in Arg::String. A new kind of option needs both a handler type named that
// way and an overload here, or its generated builder does not compile.
Arg::spec spec_of(unit_op f) { return Arg::Unit(std::move(f)); }
// The handler receives the option's argument as unparsed text. Options with a grammar of their
// own, such as the warning and alert lists, come through here and are taken apart by their
// handlers.
Arg::spec spec_of(text_op f) { return Arg::String(std::move(f)); }
// Arg::Expand is the action for a handler of type expand_op, which keeps it apart from the plain
// text options although both are declared through the same macro.
Arg::spec spec_of(expand_op f) { return Arg::Expand(std::move(f)); }
// The parser reads integers at the language's width; a handler's cell is an int.
Arg::spec spec_of(int_op f) {
  // The handler is moved into the closure, so the entry owns it and does not depend on the
  // parameter f, which is gone once spec_of returns.
  return Arg::Int([f = std::move(f)](long v) {
    // Must come before the cast, which would otherwise change a large value silently. Where long
    // has 64 bits, 3000000000 is above 2147483647 and ends in Arg::Bad without the handler being
    // called; both limits themselves are accepted. Where long is as wide as int, the test is never
    // true.
    if (v < std::numeric_limits<int>::min() || v > std::numeric_limits<int>::max())
      throw Arg::Bad("integer argument out of range: " + std::to_string(v));
    // The value is known to fit here, so the cast keeps it unchanged.
    f(static_cast<int>(v));
  });
}

// Shared by the options whose argument is one word of a closed set. The words go into the action
// itself, next to the handler, so the set a builder passes here is what the parser works from; a
// word added to it needs a handler that knows it too.
entry choice(std::string name, std::vector<std::string> choices, text_op f, std::string doc) {
  return {std::move(name), Arg::Symbol(std::move(choices), std::move(f)), std::move(doc)};
}

}  // namespace

// ---- Builders with fixed texts ----

#define TAVIK_MAIN_ARGS_OPTION(kind, builder, name, doc) \
  entry builder(kind##_op f) { return {name, spec_of(std::move(f)), doc}; }
#include "tavik/driver/main_args_vocabulary.def"
#undef TAVIK_MAIN_ARGS_OPTION

// ---- Builders with computed texts ----

entry mk_insn_sched(unit_op f) {
  // The default mark is computed from the same setting as in mk_no_insn_sched, with the two
  // outcomes swapped, so exactly one option of the pair carries it. With insn_sched_default true,
  // this text ends in " (default)" and the other one ends after "pass".
  return {"-insn-sched", spec_of(std::move(f)),
          Printf::sprintf(" Run the instruction scheduling pass%s",
                          Clflags::insn_sched_default ? " (default)" : "")};
}

entry mk_no_insn_sched(unit_op f) {
  // The mirror of mk_insn_sched: the mark appears here when insn_sched_default is false. Changing
  // the condition in one of the two builders alone would leave both marked, or neither.
  return {"-no-insn-sched", spec_of(std::move(f)),
          Printf::sprintf(" Do not run the instruction scheduling pass%s",
                          Clflags::insn_sched_default ? "" : " (default)")};
}

entry mk_dprofile(unit_op f) {
  // The help text belongs to the profiler, which knows what the option prints; it is copied into a
  // string of the entry's own.
  return {"-dprofile", spec_of(std::move(f)), std::string(Profile::options_doc)};
}

// The handler is left unnamed because it is not used: whatever a tool's record supplies, the entry
// gets the action below. The option therefore stays in the tables and is recognised, but meeting
// it on a command line raises Arg::Bad with an explanation. The error comes when the option is
// parsed, not when the table is built, so merely listing the entry does no harm.
entry mk_unsafe_string(unit_op) {
  return {"-unsafe-string", Arg::Unit([] {
            throw Arg::Bad(
                "Tavik has been configured with -force-safe-string: -unsafe-string is not "
                "available");
          }),
          " (option not available)"};
}

// The whole list reaches the handler as one string, signs included; nothing of the syntax
// described in the help is checked here. The text and the handler's parser have to be changed
// together. The line breaks and indentation are part of the string, since the help is laid out by
// hand.
entry mk_alert(text_op f) {
  return {"-alert", spec_of(std::move(f)),
          "<list>  Enable or disable alerts according to <list>:\n"
          "        +<alertname>  enable alert <alertname>\n"
          "        -<alertname>  disable alert <alertname>\n"
          "        ++<alertname> treat <alertname> as fatal error\n"
          "        --<alertname> treat <alertname> as non-fatal\n"
          "        @<alertname>  enable <alertname> and treat it as fatal error\n"
          "    <alertname> can be 'all' to refer to all alert names"};
}

entry mk_dump_pass(text_op f) {
  // A printer rather than a string, so that the pass names take part in the line breaking of the
  // text around them. Between two names it leaves a break hint of one space, which becomes a line
  // end where the box is full.
  auto passes = [](Format::formatter& ppf) {
    Format::pp_print_list(
        ppf, Clflags::dumpable_passes,
        [](Format::formatter& p, const std::string& s) { Format::pp_print_string(p, s); },
        [](Format::formatter& p) { Format::pp_print_break(p, 1, 0); });
  };
  // The "%t" calls the printer above within an inner box, so wrapped names line up under the first
  // one, while the outer box indents its continuation lines by 4. The names are read from
  // Clflags::dumpable_passes while the entry is built: a pass added to that list later does not
  // appear in this text.
  return {"-dump-pass", spec_of(std::move(f)),
          Format::asprintf(" @[<4>Record transformations performed by these passes:@ @[%t@]@]",
                           passes)};
}

// Takes text although the value is a number, because the argument can also give values by round:
// "0=5,1=20" is no integer and could not go through the int overload. The same holds for the other
// options whose help starts with "<n>|<round>=<n>". The default is printed with two decimals, so a
// threshold of 10 would read 10.00.
entry mk_inline(text_op f) {
  return {"-inline", spec_of(std::move(f)),
          Printf::sprintf("<n>|<round>=<n>[,...]  Aggressiveness of inlining (default %.02f, "
                          "higher numbers mean more aggressive)",
                          Clflags::default_inline_threshold)};
}

// The default is formatted with "%d", unlike the threshold of mk_inline, which is printed as a
// fraction. The conversion in each of these texts has to follow the type of its Clflags default.
entry mk_inline_max_unroll(text_op f) {
  return {"-inline-max-unroll", spec_of(std::move(f)),
          Printf::sprintf("<n>|<round>=<n>[,...]  Unroll recursive functions at most this many "
                          "times (default %d)",
                          Clflags::default_inline_max_unroll)};
}

// The benefit weighs the opposite way from the costs built by mk_inline_cost, which is why the
// help ends in "more beneficial" and the entry does not share that builder, whose wording is
// fixed.
entry mk_inline_lifting_benefit(text_op f) {
  return {"-inline-lifting-benefit", spec_of(std::move(f)),
          Printf::sprintf("<n>|<round>=<n>[,...]  The benefit of lifting definitions to "
                          "toplevel during inlining (default %d, higher numbers more beneficial)",
                          Clflags::default_inline_lifting_benefit)};
}

// By the formula in the help, a larger n means a branch is taken to be less likely cold: n = 0
// gives 1, n = 1 gives 0.5 and n = 3 gives 0.25. The factor may be fractional, hence the two
// decimals of the default.
entry mk_inline_branch_factor(text_op f) {
  return {"-inline-branch-factor", spec_of(std::move(f)),
          Printf::sprintf("<n>|<round>=<n>[,...]  Estimate the probability of a branch being "
                          "cold as 1/(1+n) (used for inlining) (default %.2f)",
                          Clflags::default_inline_branch_factor)};
}

// This bounds how deep the search goes into functions already inlined, whereas
// mk_inline_max_unroll bounds the unrolling of recursive ones. They are separate options with
// separate defaults, and both the native compiler and the native toplevel list them or the related
// limits they support.
entry mk_inline_max_depth(text_op f) {
  return {"-inline-max-depth", spec_of(std::move(f)),
          Printf::sprintf("<n>|<round>=<n>[,...]  Maximum depth of search for inlining "
                          "opportunities inside inlined functions (default %d)",
                          Clflags::default_inline_max_depth)};
}

// Common to the five cost options, which differ only in the word inside the option's name, the
// phrase in the help and the default. The word "call" with the phrase "a call" gives the name
// "-inline-call-cost" and the help "The cost of not removing a call during inlining". Both views
// are read only during the call, since the formatted texts are strings of their own.
entry mk_inline_cost(std::string_view word, std::string_view description, int default_cost,
                     text_op f) {
  return {Printf::sprintf("-inline-%s-cost", word), spec_of(std::move(f)),
          Printf::sprintf("<n>|<round>=<n>[,...]  The cost of not removing %s during inlining "
                          "(default %d, higher numbers more costly)",
                          description, default_cost)};
}

// The word becomes part of the option that users type, so changing it renames the option; the
// description can be reworded freely.
entry mk_inline_call_cost(text_op f) {
  return mk_inline_cost("call", "a call", Clflags::default_inline_call_cost, std::move(f));
}
// The phrase carries its own article, here "an", because the shared sentence puts none before it.
entry mk_inline_alloc_cost(text_op f) {
  return mk_inline_cost("alloc", "an allocation", Clflags::default_inline_alloc_cost, std::move(f));
}
// The name is shortened to "prim" while the help spells out "a primitive", which is why the
// builder takes the word and the phrase separately.
entry mk_inline_prim_cost(text_op f) {
  return mk_inline_cost("prim", "a primitive", Clflags::default_inline_prim_cost, std::move(f));
}
// The option says "branch" but the help says "a conditional". It is not to be confused with
// "-inline-branch-factor", which estimates how likely a branch is to be cold; this one is the
// integer cost of leaving a conditional in place.
entry mk_inline_branch_cost(text_op f) {
  return mk_inline_cost("branch", "a conditional", Clflags::default_inline_branch_cost,
                        std::move(f));
}
// Priced apart from "-inline-call-cost": each has its own default and its own handler, so setting
// one does not touch the other.
entry mk_inline_indirect_cost(text_op f) {
  return mk_inline_cost("indirect", "an indirect call", Clflags::default_inline_indirect_cost,
                        std::move(f));
}

// The adjacent literals are joined into one at compile time, and the "+" then appends the default
// specification, passed through string_literal to be shown as a quoted string. That default comes
// from Warnings, so the help follows it when it changes. As with the alerts, the handler gets the
// list unparsed.
entry mk_w(text_op f) {
  return {"-w", spec_of(std::move(f)),
          "<list>  Enable or disable warnings according to <list>:\n"
          "        +<spec>   enable warnings in <spec>\n"
          "        -<spec>   disable warnings in <spec>\n"
          "        @<spec>   enable warnings in <spec> and treat them as errors\n"
          "     <spec> can be:\n"
          "        <num>             a single warning number\n"
          "        <num1>..<num2>    a range of consecutive warning numbers\n"
          "        <letter>          a predefined set\n"
          "     default setting is " +
              string_literal(Warnings::default_warning_spec)};
}

// Shares the list syntax of "-w", which its help refers to instead of repeating, so a change to
// that syntax is documented in mk_w alone. The default shown is a different one,
// default_error_spec, as this option governs which warnings count as errors.
entry mk_warn_error(text_op f) {
  return {"-warn-error", spec_of(std::move(f)),
          "<list>  Enable or disable error status for warnings according\n"
          "     to <list>.  See option -w for the syntax of <list>.\n"
          "     Default setting is " +
              string_literal(Warnings::default_error_spec)};
}

// A plain integer, so it goes through the range check of spec_of, unlike the inlining options that
// accept a value per round. With the numbering the help describes, "-rounds 3" means rounds 0, 1
// and 2.
entry mk_rounds(int_op f) {
  return {"-rounds", spec_of(std::move(f)),
          Printf::sprintf("<n>  Repeat tree optimization and inlining phases this many times "
                          "(default %d).  Rounds are numbered starting from zero.",
                          Clflags::default_simplify_rounds)};
}

// Also an int handler. The default is taken from Clflags when the entry is built, so the number in
// the help and the one the optimiser starts from have a single source.
entry mk_unbox_closures_factor(int_op f) {
  return {"-unbox-closures-factor", spec_of(std::move(f)),
          Printf::sprintf("<n > 0>  Scale the size threshold above which unbox-closures will "
                          "slow down indirect calls rather than duplicating a function (default "
                          "%d)",
                          Clflags::default_unbox_closures_factor)};
}

// The section number is passed as two arguments, so the text reads "see manual section 11.2.";
// they are to be updated when the manual's chapters are renumbered.
entry mk_match_context_rows(int_op f) {
  return {"-match-context-rows", spec_of(std::move(f)),
          Printf::sprintf("<n>  (advanced, see manual section %d.%d.)", 11, 2)};
}

// The predicate accepts every pass, so the words offered depend on the native flag alone. The
// bytecode compiler's table passes false and the native one true, so that each offers the passes
// of its own pipeline.
entry mk_stop_after(bool native, text_op f) {
  return choice("-stop-after",
                Clflags::Compiler_pass::available_pass_names(
                    [](Clflags::Compiler_pass::t) { return true; }, native),
                std::move(f), " Stop after the given compilation pass.");
}

// Unlike mk_stop_after, this keeps only the passes for which can_save_ir_after holds. Of the
// tables below, only the native compiler's has this entry. The handler may run several times in
// one command line, as the help promises, so it has to add to what was asked before rather than
// replace it.
entry mk_save_ir_after(bool native, text_op f) {
  return choice("-save-ir-after",
                Clflags::Compiler_pass::available_pass_names(
                    Clflags::Compiler_pass::can_save_ir_after, native),
                std::move(f),
                " Save intermediate representation after the given compilation pass(may be "
                "specified more than once).");
}

// The three words must agree with what the handler accepts. The environment variable named in the
// help is read by Compmisc::read_clflags_from_env, which fills the colour only if it is unset, so
// a choice already stored by this option is kept.
entry mk_color(text_op f) {
  return choice("-color", {"auto", "always", "never"}, std::move(f),
                "  Enable or disable colors in compiler messages\n"
                "    The following settings are supported:\n"
                "      auto    use heuristics to enable colors only if supported\n"
                "      always  enable colors\n"
                "      never   disable colors\n"
                "    The default setting is 'auto', and the current heuristic\n"
                "    checks that the TERM environment variable exists and is\n"
                "    not empty or \"dumb\", and that isatty(stderr) holds.\n"
                "  If the option is not specified, these setting can alternatively\n"
                "  be set through the TAVIK_COLOR environment variable.");
}

// Works as mk_color does, with TAVIK_ERROR_STYLE as the fallback for a style that was not chosen.
// There is no counterpart of NO_COLOR for it.
entry mk_error_style(text_op f) {
  return choice("-error-style", {"contextual", "short"}, std::move(f),
                "  Control the way error messages and warnings are printed\n"
                "    The following settings are supported:\n"
                "      short       only print the error and its location\n"
                "      contextual  like \"short\", but also display the source code\n"
                "                  snippet corresponding to the location of the error\n"
                "    The default setting is 'contextual'.\n"
                "  If the option is not specified, these setting can alternatively\n"
                "  be set through the TAVIK_ERROR_STYLE environment variable.");
}

// ---- Driver option lists ----

option_list Make_bytecomp_options(const Bytecomp_options& h) {
  // The outer braces make the option_list and the inner ones its entries, in the order written.
  // Builders take their handlers by value, so the entries hold copies and the record h need not
  // outlive the table. Some handlers serve two entries, which makes the second a synonym: _annot
  // is behind mk_annot and mk_dtypes, _labels behind mk_labels and mk_modern, _version behind
  // mk_version and mk__version. The builders ending in _byt stand where the native table uses
  // those ending in _opt.
  return {{
      mk_a(h._a),
      mk_alert(h._alert),
      mk_absname(h._absname),
      mk_annot(h._annot),
      mk_binannot(h._binannot),
      mk_c(h._c),
      mk_cc(h._cc),
      mk_cclib(h._cclib),
      mk_ccopt(h._ccopt),
      mk_color(h._color),
      mk_error_style(h._error_style),
      mk_compat_32(h._compat_32),
      mk_config(h._config),
      mk_config_var(h._config_var),
      mk_custom(h._custom),
      mk_dllib(h._dllib),
      mk_dllpath(h._dllpath),
      mk_dtypes(h._annot),
      mk_for_pack_byt(h._for_pack),
      mk_g_byt(h._g),
      mk_stop_after(false, h._stop_after),
      mk_i(h._i),
      mk_I(h._I),
      mk_impl(h._impl),
      mk_intf(h._intf),
      mk_intf_suffix(h._intf_suffix),
      mk_intf_suffix_2(h._intf_suffix),
      mk_keep_docs(h._keep_docs),
      mk_no_keep_docs(h._no_keep_docs),
      mk_keep_locs(h._keep_locs),
      mk_no_keep_locs(h._no_keep_locs),
      mk_labels(h._labels),
      mk_linkall(h._linkall),
      mk_make_runtime(h._make_runtime),
      mk_make_runtime_2(h._make_runtime),
      mk_modern(h._labels),
      mk_alias_deps(h._alias_deps),
      mk_no_alias_deps(h._no_alias_deps),
      mk_app_funct(h._app_funct),
      mk_no_app_funct(h._no_app_funct),
      mk_no_check_prims(h._no_check_prims),
      mk_noassert(h._noassert),
      mk_noautolink_byt(h._noautolink),
      mk_nolabels(h._nolabels),
      mk_nostdlib(h._nostdlib),
      mk_nopervasives(h._nopervasives),
      mk_o(h._o),
      mk_opaque(h._opaque),
      mk_open(h._open),
      mk_output_obj(h._output_obj),
      mk_output_complete_obj(h._output_complete_obj),
      mk_output_complete_exe(h._output_complete_exe),
      mk_pack_byt(h._pack),
      mk_pp(h._pp),
      mk_ppx(h._ppx),
      mk_plugin(h._plugin),
      mk_principal(h._principal),
      mk_no_principal(h._no_principal),
      mk_rectypes(h._rectypes),
      mk_no_rectypes(h._no_rectypes),
      mk_runtime_variant(h._runtime_variant),
      mk_with_runtime(h._with_runtime),
      mk_without_runtime(h._without_runtime),
      mk_safe_string(h._safe_string),
      mk_short_paths(h._short_paths),
      mk_strict_sequence(h._strict_sequence),
      mk_no_strict_sequence(h._no_strict_sequence),
      mk_strict_formats(h._strict_formats),
      mk_no_strict_formats(h._no_strict_formats),
      mk_thread(h._thread),
      mk_unboxed_types(h._unboxed_types),
      mk_no_unboxed_types(h._no_unboxed_types),
      mk_unsafe(h._unsafe),
      mk_unsafe_string(h._unsafe_string),
      mk_use_runtime(h._use_runtime),
      mk_use_runtime_2(h._use_runtime),
      mk_v(h._v),
      mk_verbose(h._verbose),
      mk_version(h._version),
      mk__version(h._version),
      mk_vmthread(h._vmthread),
      mk_vnum(h._vnum),
      mk_w(h._w),
      mk_warn_error(h._warn_error),
      mk_warn_help(h._warn_help),
      mk_where(h._where),
      mk__(h.anonymous),
      mk_match_context_rows(h._match_context_rows),
      mk_use_prims(h._use_prims),
      mk_dno_unique_ids(h._dno_unique_ids),
      mk_dunique_ids(h._dunique_ids),
      mk_dno_locations(h._dno_locations),
      mk_dlocations(h._dlocations),
      mk_dsource(h._dsource),
      mk_dparsetree(h._dparsetree),
      mk_dtypedtree(h._dtypedtree),
      mk_dshape(h._dshape),
      mk_drawlambda(h._drawlambda),
      mk_dlambda(h._dlambda),
      mk_dinstr(h._dinstr),
      mk_dveskprimc(h._dveskprimc),
      mk_dtimings(h._dtimings),
      mk_dprofile(h._dprofile),
      mk_dump_into_file(h._dump_into_file),
      mk_dump_dir(h._dump_dir),
      mk_args(h._args),
      mk_args0(h._args0),
  }};
}

// The bytecode toplevel's table. It adds entries for a session, such as those for the prompt, the
// initialisation file, standard input and evaluation, and has none for choosing outputs, packing
// or linking. An option shared with the compiler uses the same builder in both tables, so its name
// and help cannot drift apart; only the handler comes from a different record.
option_list Make_bytetop_options(const Bytetop_options& h) {
  return {{
      mk_absname(h._absname),
      mk_alert(h._alert),
      mk_I(h._I),
      mk_init(h._init),
      mk_labels(h._labels),
      mk_alias_deps(h._alias_deps),
      mk_no_alias_deps(h._no_alias_deps),
      mk_app_funct(h._app_funct),
      mk_no_app_funct(h._no_app_funct),
      mk_noassert(h._noassert),
      mk_noinit(h._noinit),
      mk_nolabels(h._nolabels),
      mk_noprompt(h._noprompt),
      mk_nopromptcont(h._nopromptcont),
      mk_nostdlib(h._nostdlib),
      mk_nopervasives(h._nopervasives),
      mk_open(h._open),
      mk_ppx(h._ppx),
      mk_principal(h._principal),
      mk_no_principal(h._no_principal),
      mk_rectypes(h._rectypes),
      mk_no_rectypes(h._no_rectypes),
      mk_safe_string(h._safe_string),
      mk_short_paths(h._short_paths),
      mk_stdin(h._stdin),
      mk_strict_sequence(h._strict_sequence),
      mk_no_strict_sequence(h._no_strict_sequence),
      mk_strict_formats(h._strict_formats),
      mk_no_strict_formats(h._no_strict_formats),
      mk_unboxed_types(h._unboxed_types),
      mk_no_unboxed_types(h._no_unboxed_types),
      mk_unsafe(h._unsafe),
      mk_unsafe_string(h._unsafe_string),
      mk_version(h._version),
      mk__version(h._version),
      mk_no_version(h._no_version),
      mk_vnum(h._vnum),
      mk_w(h._w),
      mk_warn_error(h._warn_error),
      mk_warn_help(h._warn_help),
      mk__(h.anonymous),
      mk_color(h._color),
      mk_error_style(h._error_style),
      mk_dno_unique_ids(h._dno_unique_ids),
      mk_dunique_ids(h._dunique_ids),
      mk_dno_locations(h._dno_locations),
      mk_dlocations(h._dlocations),
      mk_dsource(h._dsource),
      mk_dparsetree(h._dparsetree),
      mk_dtypedtree(h._dtypedtree),
      mk_dshape(h._dshape),
      mk_drawlambda(h._drawlambda),
      mk_dlambda(h._dlambda),
      mk_dinstr(h._dinstr),
      mk_args(h._args),
      mk_args0(h._args0),
      mk_eval(h._eval),
  }};
}

// The native compiler's table. A new option needs a builder, a handler in each record concerned
// and an entry in each table that is to accept it; a builder alone changes nothing. Besides the
// shared entries, this one lists the inlining and closure settings and a dump for many of the back
// end's stages. It passes true to mk_stop_after and mk_save_ir_after to get the native passes.
option_list Make_optcomp_options(const Optcomp_options& h) {
  return {{
      mk_a(h._a),
      mk_alert(h._alert),
      mk_absname(h._absname),
      mk_afl_instrument(h._afl_instrument),
      mk_afl_inst_ratio(h._afl_inst_ratio),
      mk_annot(h._annot),
      mk_binannot(h._binannot),
      mk_inline_branch_factor(h._inline_branch_factor),
      mk_c(h._c),
      mk_cc(h._cc),
      mk_cclib(h._cclib),
      mk_ccopt(h._ccopt),
      mk_clambda_checks(h._clambda_checks),
      mk_classic_inlining(h._classic_inlining),
      mk_color(h._color),
      mk_error_style(h._error_style),
      mk_compact(h._compact),
      mk_config(h._config),
      mk_config_var(h._config_var),
      mk_dtypes(h._annot),
      mk_for_pack_opt(h._for_pack),
      mk_g_opt(h._g),
      mk_function_sections(h._function_sections),
      mk_stop_after(true, h._stop_after),
      mk_save_ir_after(true, h._save_ir_after),
      mk_i(h._i),
      mk_I(h._I),
      mk_impl(h._impl),
      mk_inline(h._inline),
      mk_inline_toplevel(h._inline_toplevel),
      mk_inline_alloc_cost(h._inline_alloc_cost),
      mk_inline_branch_cost(h._inline_branch_cost),
      mk_inline_call_cost(h._inline_call_cost),
      mk_inline_prim_cost(h._inline_prim_cost),
      mk_inline_indirect_cost(h._inline_indirect_cost),
      mk_inline_lifting_benefit(h._inline_lifting_benefit),
      mk_inlining_report(h._inlining_report),
      mk_insn_sched(h._insn_sched),
      mk_intf(h._intf),
      mk_intf_suffix(h._intf_suffix),
      mk_keep_docs(h._keep_docs),
      mk_no_keep_docs(h._no_keep_docs),
      mk_keep_locs(h._keep_locs),
      mk_no_keep_locs(h._no_keep_locs),
      mk_labels(h._labels),
      mk_linkall(h._linkall),
      mk_inline_max_depth(h._inline_max_depth),
      mk_alias_deps(h._alias_deps),
      mk_no_alias_deps(h._no_alias_deps),
      mk_linscan(h._linscan),
      mk_app_funct(h._app_funct),
      mk_no_app_funct(h._no_app_funct),
      mk_no_float_const_prop(h._no_float_const_prop),
      mk_noassert(h._noassert),
      mk_noautolink_opt(h._noautolink),
      mk_nodynlink(h._nodynlink),
      mk_no_insn_sched(h._no_insn_sched),
      mk_nolabels(h._nolabels),
      mk_nostdlib(h._nostdlib),
      mk_nopervasives(h._nopervasives),
      mk_no_unbox_free_vars_of_closures(h._no_unbox_free_vars_of_closures),
      mk_no_unbox_specialised_args(h._no_unbox_specialised_args),
      mk_o(h._o),
      mk_o2(h._o2),
      mk_o3(h._o3),
      mk_opaque(h._opaque),
      mk_open(h._open),
      mk_output_obj(h._output_obj),
      mk_output_complete_obj(h._output_complete_obj),
      mk_p(h._p),
      mk_pack_opt(h._pack),
      mk_plugin(h._plugin),
      mk_pp(h._pp),
      mk_ppx(h._ppx),
      mk_principal(h._principal),
      mk_no_principal(h._no_principal),
      mk_rectypes(h._rectypes),
      mk_no_rectypes(h._no_rectypes),
      mk_remove_unused_arguments(h._remove_unused_arguments),
      mk_rounds(h._rounds),
      mk_runtime_variant(h._runtime_variant),
      mk_with_runtime(h._with_runtime),
      mk_without_runtime(h._without_runtime),
      mk_S(h._S),
      mk_safe_string(h._safe_string),
      mk_shared(h._shared),
      mk_short_paths(h._short_paths),
      mk_strict_sequence(h._strict_sequence),
      mk_no_strict_sequence(h._no_strict_sequence),
      mk_strict_formats(h._strict_formats),
      mk_no_strict_formats(h._no_strict_formats),
      mk_thread(h._thread),
      mk_unbox_closures(h._unbox_closures),
      mk_unbox_closures_factor(h._unbox_closures_factor),
      mk_inline_max_unroll(h._inline_max_unroll),
      mk_unboxed_types(h._unboxed_types),
      mk_no_unboxed_types(h._no_unboxed_types),
      mk_unsafe(h._unsafe),
      mk_unsafe_string(h._unsafe_string),
      mk_v(h._v),
      mk_verbose(h._verbose),
      mk_version(h._version),
      mk__version(h._version),
      mk_vnum(h._vnum),
      mk_w(h._w),
      mk_warn_error(h._warn_error),
      mk_warn_help(h._warn_help),
      mk_where(h._where),
      mk__(h.anonymous),
      mk_match_context_rows(h._match_context_rows),
      mk_dno_unique_ids(h._dno_unique_ids),
      mk_dunique_ids(h._dunique_ids),
      mk_dno_locations(h._dno_locations),
      mk_dlocations(h._dlocations),
      mk_dsource(h._dsource),
      mk_dparsetree(h._dparsetree),
      mk_dtypedtree(h._dtypedtree),
      mk_dshape(h._dshape),
      mk_drawlambda(h._drawlambda),
      mk_dlambda(h._dlambda),
      mk_drawclambda(h._drawclambda),
      mk_dclambda(h._dclambda),
      mk_dcmm_invariants(h._dcmm_invariants),
      mk_dvizedud(h._dvizedud),
      mk_drawvizedud(h._drawvizedud),
      mk_dvizedud_invariants(h._dvizedud_invariants),
      mk_dvizedud_no_invariants(h._dvizedud_no_invariants),
      mk_dvizedud_let(h._dvizedud_let),
      mk_dvizedud_verbose(h._dvizedud_verbose),
      mk_dcmm(h._dcmm),
      mk_dsel(h._dsel),
      mk_dcombine(h._dcombine),
      mk_dcse(h._dcse),
      mk_dlive(h._dlive),
      mk_dspill(h._dspill),
      mk_dsplit(h._dsplit),
      mk_dinterf(h._dinterf),
      mk_dprefer(h._dprefer),
      mk_dalloc(h._dalloc),
      mk_dreload(h._dreload),
      mk_dscheduling(h._dscheduling),
      mk_dlinear(h._dlinear),
      mk_dinterval(h._dinterval),
      mk_dstartup(h._dstartup),
      mk_dtimings(h._dtimings),
      mk_dprofile(h._dprofile),
      mk_dump_into_file(h._dump_into_file),
      mk_dump_dir(h._dump_dir),
      mk_dump_pass(h._dump_pass),
      mk_args(h._args),
      mk_args0(h._args0),
  }};
}

// The native toplevel's table joins the session entries of the bytecode toplevel with the
// optimisation settings and back-end dumps of the native compiler. It has neither mk_stop_after
// nor mk_save_ir_after, which are found only in the compilers' tables.
option_list Make_opttop_options(const Opttop_options& h) {
  return {{
      mk_absname(h._absname),
      mk_alert(h._alert),
      mk_compact(h._compact),
      mk_I(h._I),
      mk_init(h._init),
      mk_inline(h._inline),
      mk_inline_toplevel(h._inline_toplevel),
      mk_inlining_report(h._inlining_report),
      mk_rounds(h._rounds),
      mk_inline_max_unroll(h._inline_max_unroll),
      mk_classic_inlining(h._classic_inlining),
      mk_inline_call_cost(h._inline_call_cost),
      mk_inline_alloc_cost(h._inline_alloc_cost),
      mk_inline_prim_cost(h._inline_prim_cost),
      mk_inline_branch_cost(h._inline_branch_cost),
      mk_inline_indirect_cost(h._inline_indirect_cost),
      mk_inline_lifting_benefit(h._inline_lifting_benefit),
      mk_inline_branch_factor(h._inline_branch_factor),
      mk_labels(h._labels),
      mk_alias_deps(h._alias_deps),
      mk_no_alias_deps(h._no_alias_deps),
      mk_linscan(h._linscan),
      mk_app_funct(h._app_funct),
      mk_no_app_funct(h._no_app_funct),
      mk_no_float_const_prop(h._no_float_const_prop),
      mk_noassert(h._noassert),
      mk_noinit(h._noinit),
      mk_nolabels(h._nolabels),
      mk_noprompt(h._noprompt),
      mk_nopromptcont(h._nopromptcont),
      mk_nostdlib(h._nostdlib),
      mk_nopervasives(h._nopervasives),
      mk_no_unbox_free_vars_of_closures(h._no_unbox_free_vars_of_closures),
      mk_no_unbox_specialised_args(h._no_unbox_specialised_args),
      mk_o2(h._o2),
      mk_o3(h._o3),
      mk_open(h._open),
      mk_ppx(h._ppx),
      mk_principal(h._principal),
      mk_no_principal(h._no_principal),
      mk_rectypes(h._rectypes),
      mk_no_rectypes(h._no_rectypes),
      mk_remove_unused_arguments(h._remove_unused_arguments),
      mk_S(h._S),
      mk_safe_string(h._safe_string),
      mk_short_paths(h._short_paths),
      mk_stdin(h._stdin),
      mk_strict_sequence(h._strict_sequence),
      mk_no_strict_sequence(h._no_strict_sequence),
      mk_strict_formats(h._strict_formats),
      mk_no_strict_formats(h._no_strict_formats),
      mk_unbox_closures(h._unbox_closures),
      mk_unbox_closures_factor(h._unbox_closures_factor),
      mk_unboxed_types(h._unboxed_types),
      mk_no_unboxed_types(h._no_unboxed_types),
      mk_unsafe(h._unsafe),
      mk_unsafe_string(h._unsafe_string),
      mk_verbose(h._verbose),
      mk_version(h._version),
      mk__version(h._version),
      mk_no_version(h._no_version),
      mk_vnum(h._vnum),
      mk_w(h._w),
      mk_warn_error(h._warn_error),
      mk_warn_help(h._warn_help),
      mk__(h.anonymous),
      mk_color(h._color),
      mk_error_style(h._error_style),
      mk_dsource(h._dsource),
      mk_dparsetree(h._dparsetree),
      mk_dtypedtree(h._dtypedtree),
      mk_dshape(h._dshape),
      mk_drawlambda(h._drawlambda),
      mk_dlambda(h._dlambda),
      mk_drawclambda(h._drawclambda),
      mk_dclambda(h._dclambda),
      mk_dcmm_invariants(h._dcmm_invariants),
      mk_drawvizedud(h._drawvizedud),
      mk_dvizedud(h._dvizedud),
      mk_dcmm(h._dcmm),
      mk_dsel(h._dsel),
      mk_dcombine(h._dcombine),
      mk_dcse(h._dcse),
      mk_dlive(h._dlive),
      mk_dspill(h._dspill),
      mk_dsplit(h._dsplit),
      mk_dinterf(h._dinterf),
      mk_dprefer(h._dprefer),
      mk_dalloc(h._dalloc),
      mk_dreload(h._dreload),
      mk_dscheduling(h._dscheduling),
      mk_dlinear(h._dlinear),
      mk_dinterval(h._dinterval),
      mk_dstartup(h._dstartup),
      mk_dump_pass(h._dump_pass),
      mk_eval(h._eval),
  }};
}

// The documentation tool's table is the smallest: entries on how sources are found, preprocessed,
// parsed and typed, without any for code generation, linking or debugging dumps. As in the
// bytecode compiler's table, _intf_suffix, _labels and _version each serve two entries, so a
// change to one of these handlers affects both spellings.
option_list Make_tavikdoc_options(const Tavikdoc_options& h) {
  return {{
      mk_absname(h._absname),
      mk_alert(h._alert),
      mk_I(h._I),
      mk_impl(h._impl),
      mk_intf(h._intf),
      mk_intf_suffix(h._intf_suffix),
      mk_intf_suffix_2(h._intf_suffix),
      mk_labels(h._labels),
      mk_modern(h._labels),
      mk_alias_deps(h._alias_deps),
      mk_no_alias_deps(h._no_alias_deps),
      mk_app_funct(h._app_funct),
      mk_no_app_funct(h._no_app_funct),
      mk_noassert(h._noassert),
      mk_nolabels(h._nolabels),
      mk_nostdlib(h._nostdlib),
      mk_open(h._open),
      mk_pp(h._pp),
      mk_ppx(h._ppx),
      mk_principal(h._principal),
      mk_no_principal(h._no_principal),
      mk_rectypes(h._rectypes),
      mk_no_rectypes(h._no_rectypes),
      mk_safe_string(h._safe_string),
      mk_short_paths(h._short_paths),
      mk_strict_sequence(h._strict_sequence),
      mk_no_strict_sequence(h._no_strict_sequence),
      mk_strict_formats(h._strict_formats),
      mk_no_strict_formats(h._no_strict_formats),
      mk_thread(h._thread),
      mk_unboxed_types(h._unboxed_types),
      mk_no_unboxed_types(h._no_unboxed_types),
      mk_unsafe_string(h._unsafe_string),
      mk_v(h._v),
      mk_verbose(h._verbose),
      mk_version(h._version),
      mk__version(h._version),
      mk_vmthread(h._vmthread),
      mk_vnum(h._vnum),
      mk_w(h._w),
      mk__(h.anonymous),
  }};
}

}  // namespace tavik::Main_args
