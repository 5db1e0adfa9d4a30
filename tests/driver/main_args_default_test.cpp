// The default option handlers, driven through the drivers' own option lists: what each option
// stores, the operations that differ by driver, the early stops, and the recording of a command
// line.
#include "tavik/driver/main_args_default.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tavik/driver/compenv.h"
#include "tests/support/global_state.h"
#include "tests/support/process.h"
#include "tavik/utils/arg.h"
#include "tavik/utils/clflags.h"
#include "tavik/utils/config.h"
#include "tavik/utils/profile.h"
#include "tavik/utils/program.h"
#include "tavik/utils/warnings.h"

namespace tavik {
namespace {

using strings = std::vector<std::string>;
namespace Default = Main_args::Default;

// Selects whose option list a test parses with. One option name can behave differently from one
// driver to the next, so each table row names its driver.
enum driver_kind { bytecomp, bytetop, optcomp, opttop, tavikdoc };

// Builds the list anew on each call, from the default handler record of the chosen driver. Texts
// computed at assembly therefore reflect the global state of that moment.
std::vector<Main_args::entry> options_of(driver_kind d) {
  switch (d) {
    case bytecomp: return Main_args::Make_bytecomp_options(Default::Main).list;
    case bytetop: return Main_args::Make_bytetop_options(Default::Topmain).list;
    case optcomp: return Main_args::Make_optcomp_options(Default::Optmain).list;
    case opttop: return Main_args::Make_opttop_options(Default::Opttopmain).list;
    case tavikdoc: return Main_args::Make_tavikdoc_options(Default::Tdoc_args).list;
  }
  // Each enumerator returns inside the switch; this gives the function a result on the remaining
  // path.
  return {};
}

// Parses the words with the driver's options; anonymous words are deferred file actions.
void parse(driver_kind d, strings words) {
  // Puts a program name at index 0, because parsing starts at index 1. The vector is a copy, so
  // the caller's words do not change.
  words.insert(words.begin(), "driver");
  size_t next = 1;
  Arg::parse_and_expand_argv(next, words, options_of(d), Compenv::anonymous, "");
}

// parse in a child: its exit status (the carried one for an early stop) and outputs.
test::process_result parse_in_child(driver_kind d, const strings& words) {
  // Options such as "-version" end the run, so they need a process of their own. A stop that
  // arrives as an exception is turned into a real exit here, which lets the caller read its status
  // in the same way as that of a direct exit.
  return test::run_forked([&] {
    try {
      parse(d, words);
    } catch (const Compenv::Exit_with_status& e) {
      tavik::exit(e.status);
    }
  });
}

// Adds nothing to Fresh_state; it gives this suite its own name.
class Main_args_default_test : public test::Fresh_state {};

// Applied by the option-list macros to each operation as (kind, name). It expects a variable
// called h in the enclosing scope and leaves the kind unused. The cast asks whether the operation
// holds a callable, and the name is streamed so that a failure tells which one is empty.
#define TEST_FILLED(kind, name) EXPECT_TRUE(static_cast<bool>(h.name)) << #name;

// The lists come from the same macros that name the operations, so an operation added to a macro
// is checked here without a change to this test. Each block gives h a new meaning for one driver.
TEST_F(Main_args_default_test, EveryOperationIsThere) {
  {
    const auto& h = Default::Main;
    TAVIK_MAIN_ARGS_BYTECOMP_OPTIONS(TEST_FILLED)
  }
  {
    const auto& h = Default::Topmain;
    TAVIK_MAIN_ARGS_BYTETOP_OPTIONS(TEST_FILLED)
  }
  {
    const auto& h = Default::Optmain;
    TAVIK_MAIN_ARGS_OPTCOMP_OPTIONS(TEST_FILLED)
  }
  {
    const auto& h = Default::Opttopmain;
    TAVIK_MAIN_ARGS_OPTTOP_OPTIONS(TEST_FILLED)
  }
  {
    const auto& h = Default::Tdoc_args;
    TAVIK_MAIN_ARGS_TAVIKDOC_OPTIONS(TEST_FILLED)
  }
}

// Each flag option stores its constant whatever the cell held.
TEST_F(Main_args_default_test, FlagOptions) {
  // The cell is reached through a pointer, so one loop can serve all the options. Pairs such as
  // "-app-funct" and "-no-app-funct" name the same cell with opposite values, and "-labels" clears
  // a cell that is named for the negative.
  const struct {
    driver_kind driver;
    const char* option;
    bool* cell;
    bool value;
  } cases[] = {
      {bytecomp, "-a", &Clflags::make_archive, true},
      {tavikdoc, "-absname", &Clflags::absname, true},
      {optcomp, "-afl-instrument", &Clflags::afl_instrument, true},
      {bytecomp, "-alias-deps", &Clflags::transparent_modules, false},
      {bytecomp, "-no-alias-deps", &Clflags::transparent_modules, true},
      {bytecomp, "-annot", &Clflags::annotations, true},
      {optcomp, "-dtypes", &Clflags::annotations, true},
      {bytetop, "-app-funct", &Clflags::applicative_functors, true},
      {bytetop, "-no-app-funct", &Clflags::applicative_functors, false},
      {bytecomp, "-bin-annot", &Clflags::binary_annotations, true},
      {bytecomp, "-c", &Clflags::compile_only, true},
      {optcomp, "-compact", &Clflags::optimize_for_speed, false},
      {bytecomp, "-compat-32", &Clflags::bytecode_compatible_32, true},
      {bytecomp, "-custom", &Clflags::custom_runtime, true},
      {optcomp, "-g", &Clflags::debug, true},
      {bytecomp, "-i", &Clflags::print_inferred_interface, true},
      {optcomp, "-insn-sched", &Clflags::insn_sched, true},
      {optcomp, "-no-insn-sched", &Clflags::insn_sched, false},
      {bytecomp, "-keep-docs", &Clflags::keep_docs, true},
      {bytecomp, "-no-keep-docs", &Clflags::keep_docs, false},
      {optcomp, "-keep-locs", &Clflags::keep_locs, true},
      {optcomp, "-no-keep-locs", &Clflags::keep_locs, false},
      {tavikdoc, "-labels", &Clflags::no_labels, false},
      {tavikdoc, "-modern", &Clflags::no_labels, false},
      {bytetop, "-nolabels", &Clflags::no_labels, true},
      {bytecomp, "-linkall", &Clflags::link_everything, true},
      {opttop, "-linscan", &Clflags::linscan, true},
      {bytecomp, "-no-check-prims", &Clflags::no_check_prims, true},
      {optcomp, "-no-float-const-prop", &Clflags::float_const_prop, false},
      {tavikdoc, "-noassert", &Clflags::noassert, true},
      {bytecomp, "-noautolink", &Clflags::no_auto_link, true},
      {optcomp, "-nodynlink", &Clflags::dynlink_code, false},
      {bytetop, "-noinit", &Clflags::noinit, true},
      {bytecomp, "-nopervasives", &Clflags::nopervasives, true},
      {opttop, "-noprompt", &Clflags::noprompt, true},
      {opttop, "-nopromptcont", &Clflags::nopromptcont, true},
      {tavikdoc, "-nostdlib", &Clflags::no_std_include, true},
      {optcomp, "-no-unbox-free-vars-of-closures", &Clflags::unbox_free_vars_of_closures, false},
      {optcomp, "-no-unbox-specialised-args", &Clflags::unbox_specialised_args, false},
      {bytetop, "-no-version", &Clflags::noversion, true},
      {optcomp, "-opaque", &Clflags::opaque, true},
      {optcomp, "-output-obj", &Clflags::output_c_object, true},
      {bytecomp, "-pack", &Clflags::make_package, true},
      {tavikdoc, "-principal", &Clflags::principal, true},
      {bytecomp, "-no-principal", &Clflags::principal, false},
      {optcomp, "-rectypes", &Clflags::recursive_types, true},
      {bytetop, "-no-rectypes", &Clflags::recursive_types, false},
      {optcomp, "-remove-unused-arguments", &Clflags::remove_unused_arguments, true},
      {opttop, "-S", &Clflags::keep_asm_file, true},
      {bytecomp, "-safe-string", &Clflags::unsafe_string, false},
      {bytecomp, "-short-paths", &Clflags::full_paths, false},
      {tavikdoc, "-strict-formats", &Clflags::strict_formats, true},
      {bytetop, "-no-strict-formats", &Clflags::strict_formats, false},
      {bytecomp, "-strict-sequence", &Clflags::strict_sequence, true},
      {optcomp, "-no-strict-sequence", &Clflags::strict_sequence, false},
      {tavikdoc, "-thread", &Clflags::use_threads, true},
      {opttop, "-unbox-closures", &Clflags::unbox_closures, true},
      {bytecomp, "-unboxed-types", &Clflags::unboxed_types, true},
      {tavikdoc, "-no-unboxed-types", &Clflags::unboxed_types, false},
      {bytetop, "-unsafe", &Clflags::unsafe, true},
      {opttop, "-verbose", &Clflags::verbose, true},
      {tavikdoc, "-verbose", &Clflags::verbose, true},
      {bytecomp, "-with-runtime", &Clflags::with_runtime, true},
      {optcomp, "-without-runtime", &Clflags::with_runtime, false},
      {bytetop, "-dunique-ids", &Clflags::unique_ids, true},
      {optcomp, "-dno-unique-ids", &Clflags::unique_ids, false},
      {bytecomp, "-dlocations", &Clflags::locations, true},
      {bytecomp, "-dno-locations", &Clflags::locations, false},
      {optcomp, "-dvizedud-invariants", &Clflags::vorlim_invariant_checks, true},
      {optcomp, "-dvizedud-no-invariants", &Clflags::vorlim_invariant_checks, false},
      {opttop, "-dcmm-invariants", &Clflags::cmm_invariants, true},
      {optcomp, "-clambda-checks", &Clflags::clambda_checks, true},
      {optcomp, "-Oclassic", &Clflags::classic_inlining, true},
      {optcomp, "-inlining-report", &Clflags::inlining_report, true},
      {bytecomp, "-dump-into-file", &Clflags::dump_into_file, true},
      {bytecomp, "-dveskprimc", &Clflags::keep_prim_c_file, true},
      {opttop, "-dstartup", &Clflags::keep_startup_file, true},
      {bytetop, "-dsource", &Clflags::dump_source, true},
      {bytecomp, "-dparsetree", &Clflags::dump_parsetree, true},
      {bytecomp, "-dtypedtree", &Clflags::dump_typedtree, true},
      {bytecomp, "-dshape", &Clflags::dump_shape, true},
      {bytecomp, "-drawlambda", &Clflags::dump_rawlambda, true},
      {bytecomp, "-dlambda", &Clflags::dump_lambda, true},
      {bytetop, "-dinstr", &Clflags::dump_instr, true},
      {optcomp, "-drawclambda", &Clflags::dump_rawclambda, true},
      {optcomp, "-dclambda", &Clflags::dump_clambda, true},
      {optcomp, "-dvizedud", &Clflags::dump_vorlim, true},
      {opttop, "-drawvizedud", &Clflags::dump_rawvorlim, true},
      {optcomp, "-dcmm", &Clflags::dump_cmm, true},
      {optcomp, "-dsel", &Clflags::dump_selection, true},
      {optcomp, "-dcombine", &Clflags::dump_combine, true},
      {optcomp, "-dcse", &Clflags::dump_cse, true},
      {optcomp, "-dlive", &Clflags::dump_live, true},
      {optcomp, "-dspill", &Clflags::dump_spill, true},
      {optcomp, "-dsplit", &Clflags::dump_split, true},
      {optcomp, "-dinterf", &Clflags::dump_interf, true},
      {optcomp, "-dprefer", &Clflags::dump_prefer, true},
      {optcomp, "-dalloc", &Clflags::dump_regalloc, true},
      {optcomp, "-dreload", &Clflags::dump_reload, true},
      {optcomp, "-dscheduling", &Clflags::dump_scheduling, true},
      {optcomp, "-dlinear", &Clflags::dump_linear, true},
      {optcomp, "-dinterval", &Clflags::dump_interval, true},
  };
  // The cell is first set to the opposite value, so a handler that did nothing would fail whatever
  // the default is. For "-compact" the cell starts as true and must end as false. Only the cell
  // under test is preset; the others keep what earlier cases left.
  for (const auto& c : cases) {
    *c.cell = !c.value;
    parse(c.driver, {c.option});
    EXPECT_EQ(*c.cell, c.value) << c.option;
  }
  // Last one wins.
  parse(bytecomp, {"-labels", "-nolabels"});
  // Both orders are tried, since one order alone could pass if one of the two options always won.
  EXPECT_TRUE(Clflags::no_labels);
  parse(bytecomp, {"-nolabels", "-labels"});
  EXPECT_FALSE(Clflags::no_labels);
}

// Covers options that take a value, add to a list, defer an action or set several cells at once.
TEST_F(Main_args_default_test, SettingsAndLists) {
  // One command line for many options, so it also shows that they do not disturb one another. The
  // "-a" near the end is the argument of "-w", not the archive option, because "-w" takes the next
  // word whatever it looks like.
  parse(bytecomp, {"-I", "a", "-I", "b", "-open", "M", "-ppx", "p", "-ccopt", "x", "-ccopt", "y",
                   "-dllpath", "d1", "-dllpath", "d2", "-cc", "mycc", "-cclib", "-lx -ly",
                   "-dllib", "-la -lb", "-for-pack", "P", "-o", "out", "-pp", "cpp",
                   "-runtime-variant", "d", "-use-prims", "prims", "-use_runtime", "rt",
                   "-match-context-rows", "7", "-color", "never", "-error-style", "short",
                   "-dump-dir", "dd", "-intf-suffix", ".sig", "-impl", "i.ml", "-intf", "i.mli",
                   "f.qx", "-", "-g.qx", "-stop-after", "typing", "-stop-after", "typing",
                   "-w", "-a", "-make-runtime"});
  // Directories are stored newest first; init_path turns them back into command-line order.
  EXPECT_EQ(Clflags::include_dirs, (strings{"b", "a"}));
  EXPECT_EQ(Clflags::open_modules, strings{"M"});
  // The compilers keep rewriters in Compenv::first_ppx, while the documentation generator puts
  // them in Clflags::ppx_commands.
  EXPECT_EQ(Compenv::first_ppx, strings{"p"});
  EXPECT_EQ(Compenv::first_ccopts, (strings{"y", "x"}));
  // Unlike the include directories and the C compiler options, these keep the order of the command
  // line.
  EXPECT_EQ(Clflags::dllpaths, (strings{"d1", "d2"}));
  EXPECT_EQ(Clflags::c_compiler, "mycc");
  EXPECT_EQ(Clflags::for_package, "P");
  EXPECT_EQ(Clflags::output_name, "out");
  EXPECT_EQ(Clflags::preprocessor, "cpp");
  EXPECT_EQ(Clflags::runtime_variant, "d");
  EXPECT_EQ(Clflags::use_prims, "prims");
  EXPECT_EQ(Clflags::use_runtime, "rt");
  EXPECT_EQ(Clflags::match_context_rows, 7);
  EXPECT_EQ(Clflags::color, Misc::Color::setting::Never);
  EXPECT_EQ(Clflags::error_style, Misc::Error_style::setting::Short);
  EXPECT_EQ(Clflags::dump_dir, "dd");
  EXPECT_EQ(Config::interface_file_suffix, ".sig");
  // Naming the same pass twice is accepted. Two different passes end the run with status 2, as the
  // early stops show.
  EXPECT_EQ(Clflags::stop_after, Clflags::Compiler_pass::t::Typing);
  // "-w -a" switches all warnings off; an unused variable serves as the sample.
  EXPECT_FALSE(Warnings::is_active(Warnings::Unused_var{.name = "x"}));
  // "-make-runtime" alone accounts for the three cells: no other option on this command line is
  // there to set them.
  EXPECT_TRUE(Clflags::custom_runtime && Clflags::make_runtime && Clflags::link_everything);
  // Deferred actions, newest first.
  ASSERT_EQ(Compenv::deferred_actions.size(), 6u);
  // The lone "-" makes the next word a file name, so "-g.qx" is deferred as a source instead of
  // being read as an option. It came last among the deferred words and so has index 0.
  EXPECT_EQ(std::get<Compenv::Impl_file>(Compenv::deferred_actions[0]).name, "-g.qx");
  EXPECT_EQ(std::get<Compenv::Impl_file>(Compenv::deferred_actions[1]).name, "f.qx");
  EXPECT_EQ(std::get<Compenv::Intf_file>(Compenv::deferred_actions[2]).name, "i.mli");
  EXPECT_EQ(std::get<Compenv::Impl_file>(Compenv::deferred_actions[3]).name, "i.ml");
  // One argument holding several names is split at blanks and stored newest first: "-la -lb"
  // becomes {"-lb", "-la"}. The object list from "-cclib" is handled in the same way.
  EXPECT_EQ(std::get<Compenv::Dll_list>(Compenv::deferred_actions[4]).names,
            (strings{"-lb", "-la"}));
  EXPECT_EQ(std::get<Compenv::Object_list>(Compenv::deferred_actions[5]).names,
            (strings{"-ly", "-lx"}));

  // A word that names no setting leaves the cell alone.
  Default::Main._color("blue");
  // The handler was called directly, without the parser and its list of choices, so the handler
  // itself has to cope with an unknown word.
  EXPECT_EQ(Clflags::color, Misc::Color::setting::Never);

  parse(bytecomp, {"-output-complete-exe"});
  EXPECT_TRUE(Clflags::output_c_object && Clflags::output_complete_object &&
              Clflags::custom_runtime && Clflags::output_complete_executable);
  // Clears the cells that the previous command line set, since the same ones are checked again
  // below.
  test::reset_global_state();
  parse(bytecomp, {"-output-obj", "-dtimings"});
  // With the bytecode compiler "-output-obj" also asks for a custom runtime, a side effect that
  // the native driver does not share.
  EXPECT_TRUE(Clflags::output_c_object && Clflags::custom_runtime);
  EXPECT_EQ(Clflags::profile_columns, Clflags::profile_column_list{Profile::column::Time});
  // Needed for the check that custom_runtime is false below: the bytecode "-output-obj" has just
  // set it to true.
  test::reset_global_state();
  parse(optcomp, {"-output-complete-obj", "-shared", "-function-sections", "-afl-inst-ratio",
                  "50", "-save-ir-after", "scheduling", "-dprofile"});
  EXPECT_TRUE(Clflags::output_c_object && Clflags::output_complete_object);
  EXPECT_FALSE(Clflags::custom_runtime);
  // "-shared" accounts for both shared and dynlink_code.
  EXPECT_TRUE(Clflags::shared && Clflags::dynlink_code && Clflags::function_sections);
  // "-function-sections" also hands the matching flag to the C compiler, so two places change for
  // one option.
  EXPECT_EQ(Compenv::first_ccopts, strings{"-ffunction-sections"});
  EXPECT_EQ(Clflags::afl_inst_ratio, 50);
  EXPECT_EQ(Clflags::save_ir_after, Clflags::pass_list{Clflags::Compiler_pass::t::Scheduling});
  // "-dprofile" selects every column, where "-dtimings" selects the time column alone.
  EXPECT_EQ(Clflags::profile_columns.size(), Profile::all_columns.size());
}

TEST_F(Main_args_default_test, NativeSettings) {
  // Filled before the options are built, because the text of "-dump-pass" lists these names at
  // assembly.
  Clflags::dumpable_passes = {"pass_a"};
  // "-O3" comes first and the cost options after it, so the checks see the single settings applied
  // on top of the optimisation level.
  parse(optcomp, {"-O3", "-inline", "3", "-inline-call-cost", "1=9", "-inline-branch-factor",
                  "0.5", "-rounds", "4", "-unbox-closures-factor", "6", "-dvizedud-let", "12",
                  "-dvizedud-verbose", "-dump-pass", "pass_a"});
  // "-O3" changes the default number of rounds, while "-rounds 4" goes to a cell of its own. Both
  // values remain readable after the parse.
  EXPECT_EQ(Clflags::default_simplify_rounds, 3);
  // An optimisation level can give each round its own value: here 14 for round 1 and 21 for round
  // 2.
  EXPECT_EQ(Clflags::Int_arg_helper::get(2, Clflags::inline_alloc_cost), 21);
  EXPECT_EQ(Clflags::Int_arg_helper::get(1, Clflags::inline_alloc_cost), 14);
  // A plain number without a round is what round 0 reads, so "-inline 3" gives 3.0 there.
  EXPECT_EQ(Clflags::Float_arg_helper::get(0, Clflags::inline_threshold), 3.0);
  // The form "<round>=<n>" addresses a single round: "1=9" stores 9 for round 1.
  EXPECT_EQ(Clflags::Int_arg_helper::get(1, Clflags::inline_call_cost), 9);
  EXPECT_EQ(Clflags::Float_arg_helper::get(0, Clflags::inline_branch_factor), 0.5);
  EXPECT_EQ(Clflags::simplify_rounds, 4);
  EXPECT_EQ(Clflags::unbox_closures_factor, 6);
  EXPECT_EQ(Clflags::dump_vorlim_let, 12);
  // "-dvizedud-verbose" switches on the plain dump as well as the verbose one.
  EXPECT_TRUE(Clflags::dump_vorlim && Clflags::dump_vorlim_verbose);
  EXPECT_EQ(Clflags::dumped_passes, strings{"pass_a"});
  // No reset comes before this parse, so the default number of rounds is still 3 from "-O3", and
  // "-O2" has to overwrite it with 2.
  parse(opttop, {"-init", "f.qx", "-stdin", "-e", "x", "-O2"});
  EXPECT_EQ(Clflags::init_file, "f.qx");
  EXPECT_EQ(Clflags::default_simplify_rounds, 2);
}

// The documentation generator ignores include directories and sources, and keeps rewriters in
// the flag store.
TEST_F(Main_args_default_test, DocumentationGenerator) {
  // "-vmthread" must be accepted by this driver: the parse runs in the test's own process and has
  // to return, whereas the bytecode compiler ends with status 2 on the same option.
  parse(tavikdoc, {"-I", "d", "-impl", "a.qx", "-intf", "b.qxi", "-ppx", "p", "-vmthread", "-pp",
                   "cpp", "-intf_suffix", ".sig"});
  EXPECT_TRUE(Clflags::include_dirs.empty());
  // "-impl" and "-intf" take their argument but defer nothing, in contrast to the compilers.
  EXPECT_TRUE(Compenv::deferred_actions.empty());
  EXPECT_EQ(Clflags::ppx_commands, strings{"p"});
  EXPECT_TRUE(Compenv::first_ppx.empty());
  EXPECT_EQ(Clflags::preprocessor, "cpp");
  // The spelling with an underscore stores into the same cell as "-intf-suffix".
  EXPECT_EQ(Config::interface_file_suffix, ".sig");
}

// Each command line must end its process. Requests for information end with status 0 and write to
// standard output; refusals end with status 2 and write to standard error. Both streams are
// compared whole, so stray output on the other one fails too.
TEST_F(Main_args_default_test, EarlyStops) {
  const std::string version(Config::version);
  // Read before the fork, so the expected text and the child use the same directory.
  const std::string stdlib = Config::standard_library;
  const struct {
    driver_kind driver;
    strings words;
    int status;
    std::string out, err;
  } cases[] = {
      {bytecomp, {"-version"}, 0, version + "\n", ""},
      {optcomp, {"--version"}, 0, version + "\n", ""},
      {bytecomp, {"-vnum"}, 0, version + "\n", ""},
      {tavikdoc, {"-vnum"}, 0, version + "\n", ""},
      {bytetop, {"-version"}, 0, "The Tavik toplevel, version " + version + "\n", ""},
      {opttop, {"-vnum"}, 0, version + "\n", ""},
      {bytecomp, {"-v"}, 0,
       "The Tavik compiler, version " + version + "\nStandard library directory: " + stdlib +
           "\n",
       ""},
      {optcomp, {"-v"}, 0,
       "The Tavik native-code compiler, version " + version +
           "\nStandard library directory: " + stdlib + "\n",
       ""},
      {tavikdoc, {"-v"}, 0,
       "The Tavik documentation generator, version " + version +
           "\nStandard library directory: " + stdlib + "\n",
       ""},
      {optcomp, {"-where"}, 0, stdlib + "\n", ""},
      {optcomp, {"-p"}, 2, "",
       "Profiling with \"gprof\" (option `-p') is only supported up to Tavik 4.08.0\n"},
      {bytecomp, {"-vmthread"}, 2, "",
       "The -vmthread argument of tavikc is no longer supported\nsince Tavik 4.09.0.  Please "
       "switch to system threads, which have the\nsame API. Lightweight threads with VM-level "
       "scheduling are provided by\nthird-party libraries such as Lwt, but with a different "
       "API.\n"},
      {bytecomp, {"-stop-after", "parsing", "-stop-after", "typing"}, 2, "",
       "Please specify at most one -stop-after <pass>.\n"},
      {bytecomp, {"-config-var", "version"}, 0, version, ""},
  };
  for (const auto& c : cases) {
    // Each case gets a new child, since the first stop ends the process and nothing after it would
    // run.
    auto r = parse_in_child(c.driver, c.words);
    // The first word labels the case. "-version" and "-vnum" occur in several rows, so the outputs
    // in the message help to tell the driver.
    EXPECT_EQ(r.status, c.status) << c.words[0];
    EXPECT_EQ(r.out, c.out) << c.words[0];
    EXPECT_EQ(r.err, c.err) << c.words[0];
  }
  // A malformed value is reported by the option's own argument parser. The syntax line is looked
  // for inside the message, so the text around it may change without breaking this test.
  auto r = parse_in_child(optcomp, {"-inline-call-cost", "x"});
  EXPECT_EQ(r.status, 2);
  EXPECT_NE(r.err.find("Syntax: -inline-call-cost <n> | <round>=<n>[,...]"), std::string::npos)
      << r.err;
  // "-config" prints many settings, so one line stands for the rest. "-config-var version" prints
  // the bare value, with no name and no line end.
  r = parse_in_child(bytecomp, {"-config"});
  EXPECT_EQ(r.status, 0);
  EXPECT_NE(r.out.find("version: " + version), std::string::npos) << r.out;
}

// The recorded command line holds the options used and their quoted arguments, newest first,
// each recorded after its handler ran.
TEST_F(Main_args_default_test, RecordingTheCommandLine) {
  // The wrapped options write into this vector while parsing, so it must live as long as they are
  // in use.
  strings record;
  auto options = Main_args::options_with_command_line_syntax(options_of(bytecomp), record);
  // Wrapping keeps every entry: 107 is also the size that the bytecode list has unwrapped.
  ASSERT_EQ(options.size(), 107u);
  // Covers a text, a flag, an integer and a choice. The blank in "my dir" shows why arguments are
  // quoted in the record.
  strings argv{"driver", "-I", "my dir", "-g", "-match-context-rows", "3", "-color", "always",
               "a.qx"};
  // Index of the next word to parse; 0 is the program name. It has to be set back to 1 before each
  // new parse.
  size_t next = 1;
  Arg::parse_and_expand_argv(next, argv, options, Compenv::anonymous, "");
  // Read from the end, this is the command line again: -I 'my dir' -g -match-context-rows '3'
  // -color 'always'. The file "a.qx" is missing because it is not an option.
  EXPECT_EQ(record, (strings{"'always'", "-color", "'3'", "-match-context-rows", "-g",
                             "'my dir'", "-I"}));
  // The original handler still runs inside the wrapper, and it receives the argument without
  // quotes.
  EXPECT_EQ(Clflags::include_dirs, strings{"my dir"});

  // A rest option records its name once; other kinds record their arguments' texts; a handler
  // that raises records nothing.
  record.clear();
  strings rest;
  // Entries made by hand, for kinds that the bytecode list has no use for, plus a flag whose
  // handler throws.
  const std::vector<Main_args::entry> kinds = {
      {"-r", Arg::Rest([&](const std::string& s) { rest.push_back(s); }), ""},
      {"-b", Arg::Bool([](bool) {}), ""},
      {"-f", Arg::Float([](double) {}), ""},
      {"-x", Arg::Unit([] { throw Arg::Bad("no"); }), ""},
  };
  // Wraps the new entries around the same record, which was emptied above so that the earlier
  // command line does not show up in it.
  auto wrapped = Main_args::options_with_command_line_syntax(kinds, record);
  // "-r" takes all the words that follow, so "-x" is just another argument here and its throwing
  // handler does not run.
  argv = {"driver", "-b", "false", "-f", "2", "-f", "0.25", "-r", "a", "b c", "-x"};
  next = 1;
  Arg::parse_and_expand_argv(next, argv, wrapped, [](const std::string&) {}, "");
  EXPECT_EQ(rest, (strings{"a", "b c", "-x"}));
  // A number is recorded from its parsed value, not as typed: "2" becomes '2.'. The name "-r" is
  // noted once, before its three arguments, although its handler runs once for each of them.
  EXPECT_EQ(record, (strings{"'-x'", "'b c'", "'a'", "-r", "'0.25'", "-f", "'2.'", "-f",
                             "'false'", "-b"}));
  record.clear();
  // "-x" throws in the middle, so the last "-b false" is not reached.
  argv = {"driver", "-b", "true", "-x", "-b", "false"};
  next = 1;
  EXPECT_THROW(Arg::parse_and_expand_argv(next, argv, wrapped, [](const std::string&) {}, ""),
               Arg::Bad);
  // The first option remains recorded. "-x" is absent because its name would be added after its
  // handler returns, which it does not.
  EXPECT_EQ(record, (strings{"'true'", "-b"}));
}

}  // namespace
}  // namespace tavik
