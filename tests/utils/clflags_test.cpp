/*
 * Checks the global compiler settings and the helpers around them: defaults, inlining parameters
 * that vary by round, the choice of the last pass, names of passes and saved files, and the
 * registry of command-line arguments. The settings are shared global cells, so tests that write
 * them use the fixture, and the order of writes within a test is often what is being checked.
 * Cases whose result shows on stdout or stderr run in a forked child, which also keeps their
 * changes to the cells out of the parent.
 */
#include "tavik/utils/clflags.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/support/global_state.h"
#include "tests/support/process.h"
#include "tavik/utils/config.h"
#include "tavik/utils/misc.h"

namespace tavik {
namespace {

namespace C = Clflags;
using pass = C::Compiler_pass::t;
using strings = std::vector<std::string>;

class ClflagsTest : public test::Fresh_state {};

// A parameter that varies by round has four parts: a base default, base overrides per round, a
// user default and user overrides per round. It is at its default only if the first has the
// expected value and the other three are empty.
template <class P, class V>
bool per_round_default(const P& p, V base) {
  return p.base_default == base && p.base_overrides.empty() && !p.user_default &&
         p.user_overrides.empty();
}

TEST_F(ClflagsTest, EveryCellHasItsDefault) {
  // Cells written by earlier work go back to their defaults.
  C::debug = true;
  C::include_dirs = {"x"};
  C::full_paths = false;
  // The helper returns the changed parameter, which must be assigned back; the 1 becomes the user
  // default that init() has to drop.
  C::inline_call_cost = C::Int_arg_helper::set_user_default(1, C::inline_call_cost);
  C::stop_after = pass::Typing;
  C::registered_argument_names["-x"] = "here";
  // Everything written above differs from its default, so a cell among them that init() forgot
  // would fail its row below.
  C::init();
// Turns the name of the cell into text for the failure message and compares its value at once,
// while the table is being built. The table therefore has to come after init().
#define CELL(cell, expected) {#cell, C::cell == (expected)}
#define PER_ROUND(cell, base) {#cell, per_round_default(C::cell, base)}
  struct {
    const char* cell;
    bool at_default;
  } table[] = {
      // Inputs, outputs and search paths.
      CELL(object_files, strings{}), CELL(c_objects, strings{}), CELL(dll_libraries, strings{}),
      CELL(compile_only, false), CELL(output_name, std::nullopt), CELL(include_dirs, strings{}),
      CELL(no_std_include, false), CELL(print_inferred_interface, false),
      CELL(make_archive, false), CELL(debug, false), CELL(unsafe, false), CELL(linscan, false),
      CELL(link_everything, false), CELL(custom_runtime, false), CELL(no_check_prims, false),
      CELL(bytecode_compatible_32, false), CELL(output_c_object, false),
      CELL(output_complete_object, false), CELL(output_complete_executable, false),
      CELL(c_compiler_options, strings{}), CELL(no_labels, false), CELL(nopervasives, false),
      CELL(match_context_rows, 32), CELL(preprocessor, std::nullopt),
      CELL(ppx_commands, strings{}), CELL(absname, false), CELL(annotations, false),
      CELL(binary_annotations, false), CELL(use_threads, false), CELL(noassert, false),
      CELL(verbose, false), CELL(noversion, false), CELL(noprompt, false),
      CELL(nopromptcont, false), CELL(init_file, std::nullopt), CELL(noinit, false),
      CELL(open_modules, strings{}), CELL(use_prims, ""), CELL(use_runtime, ""),
      CELL(plugin, false),
      // Type checking and language.
      CELL(principal, false), CELL(full_paths, true), CELL(recursive_types, false),
      CELL(strict_sequence, false), CELL(strict_formats, false),
      CELL(applicative_functors, true), CELL(transparent_modules, false),
      CELL(unsafe_string, false), CELL(unboxed_types, false), CELL(error_size, 500),
      CELL(no_file_writes, false), CELL(native_code, false),
      // Artefact contents and packing.
      CELL(keep_docs, false), CELL(keep_locs, true), CELL(opaque, false),
      CELL(make_package, false), CELL(for_package, std::nullopt),
      // Diagnostics and printing.
      CELL(color, std::nullopt), CELL(error_style, std::nullopt), CELL(unique_ids, true),
      CELL(locations, true), CELL(force_slash, false),
      // Dumps.
      CELL(dump_source, false), CELL(dump_parsetree, false), CELL(dump_typedtree, false),
      CELL(dump_shape, false), CELL(dump_rawlambda, false), CELL(dump_lambda, false),
      CELL(dump_rawclambda, false), CELL(dump_clambda, false), CELL(dump_rawvorlim, false),
      CELL(dump_vorlim, false), CELL(dump_vorlim_let, std::nullopt),
      CELL(dump_vorlim_verbose, false), CELL(dump_instr, false), CELL(keep_prim_c_file, false),
      CELL(keep_asm_file, false), CELL(dump_cmm, false), CELL(dump_selection, false),
      CELL(dump_cse, false), CELL(dump_live, false), CELL(dump_spill, false),
      CELL(dump_split, false), CELL(dump_interf, false), CELL(dump_prefer, false),
      CELL(dump_regalloc, false), CELL(dump_reload, false), CELL(dump_scheduling, false),
      CELL(dump_linear, false), CELL(dump_interval, false), CELL(keep_startup_file, false),
      CELL(dump_combine, false), CELL(clambda_checks, false), CELL(cmm_invariants, false),
      CELL(vorlim_invariant_checks, false), CELL(dump_into_file, false),
      CELL(dump_dir, std::nullopt), CELL(dumpable_passes, strings{}),
      CELL(dumped_passes, strings{}),
      // Linking and run-time system.
      CELL(no_auto_link, false), CELL(dllpaths, strings{}), CELL(make_runtime, false),
      CELL(c_compiler, std::nullopt), CELL(runtime_variant, ""), CELL(with_runtime, true),
      CELL(shared, false), CELL(dynlink_code, true),
      CELL(pic_code, Config::architecture == "amd64"), CELL(function_sections, false),
      CELL(afl_instrument, false), CELL(afl_inst_ratio, 100),
      // Native code generation.
      CELL(optimize_for_speed, true), CELL(insn_sched_default, true), CELL(insn_sched, true),
      CELL(float_const_prop, true), CELL(profile_columns, std::vector<Profile::column>{}),
      // Inlining and simplification.
      CELL(classic_inlining, false), CELL(inlining_report, false),
      CELL(simplify_rounds, std::nullopt), CELL(default_simplify_rounds, 1),
      CELL(default_inline_threshold, 1.25), CELL(inline_toplevel_multiplier, 16),
      CELL(default_inline_toplevel_threshold, 20), CELL(default_inline_call_cost, 5),
      CELL(default_inline_alloc_cost, 7), CELL(default_inline_prim_cost, 3),
      CELL(default_inline_branch_cost, 5), CELL(default_inline_indirect_cost, 4),
      CELL(default_inline_branch_factor, 0.1), CELL(default_inline_lifting_benefit, 1300),
      CELL(default_inline_max_unroll, 0), CELL(default_inline_max_depth, 1),
      PER_ROUND(inline_threshold, 1.25), PER_ROUND(inline_toplevel_threshold, 20),
      PER_ROUND(inline_call_cost, 5), PER_ROUND(inline_alloc_cost, 7),
      PER_ROUND(inline_prim_cost, 3), PER_ROUND(inline_branch_cost, 5),
      PER_ROUND(inline_indirect_cost, 4), PER_ROUND(inline_branch_factor, 0.1),
      PER_ROUND(inline_lifting_benefit, 1300), PER_ROUND(inline_max_unroll, 0),
      PER_ROUND(inline_max_depth, 1), CELL(unbox_specialised_args, true),
      CELL(unbox_free_vars_of_closures, true), CELL(unbox_closures, false),
      CELL(default_unbox_closures_factor, 10), CELL(unbox_closures_factor, 10),
      CELL(remove_unused_arguments, false),
      // Compiler passes and the argument registry.
      CELL(stop_after, std::nullopt), CELL(save_ir_after, std::vector<pass>{}),
      CELL(registered_arguments.size(), 0u), CELL(registered_argument_names.size(), 0u),
  };
#undef CELL
#undef PER_ROUND
  for (const auto& row : table) EXPECT_TRUE(row.at_default) << row.cell;
  // Round 7 has no override, so the lookup falls back to the base default; the user default of 1
  // set above must be gone.
  EXPECT_EQ(C::Int_arg_helper::get(7, C::inline_call_cost), 5);
}

TEST_F(ClflagsTest, Rounds) {
  // With no explicit count the default applies, 1 and then 2. Once simplify_rounds is set to 3 it
  // wins, and the later change of the default to 7 has no effect.
  EXPECT_EQ(C::rounds(), 1);
  C::default_simplify_rounds = 2;
  EXPECT_EQ(C::rounds(), 2);
  C::simplify_rounds = 3;
  C::default_simplify_rounds = 7;
  EXPECT_EQ(C::rounds(), 3);
}

// The "-O3" sequence of the drivers: round 0 gets the built-in defaults, round 1 the "-O2"
// values, later rounds the "-O3" values; what options wrote stays on top.
TEST_F(ClflagsTest, InliningPresets) {
  using I = C::Int_arg_helper;
  using F = C::Float_arg_helper;
  // A preset given a round is stored as a base override for that round, so the call cost map holds
  // the one entry 0 -> 5.
  C::use_inlining_arguments_set(C::o1_arguments, 0);
  EXPECT_EQ(C::inline_call_cost.base_overrides, (std::map<int, int>{{0, 5}}));
  EXPECT_EQ(C::inline_max_unroll.base_overrides, (std::map<int, int>{{0, 0}}));
  EXPECT_EQ(C::inline_threshold.base_overrides, (std::map<int, double>{{0, 1.25}}));

  C::inline_prim_cost = I::set_user_default(100, C::inline_prim_cost);
  // Without a round the preset becomes the base default and clears the base overrides. It has to
  // run before the next two calls, or it would wipe what they write.
  C::use_inlining_arguments_set(C::o3_arguments);  // drops the round-0 overrides
  EXPECT_TRUE(C::inline_call_cost.base_overrides.empty());
  C::use_inlining_arguments_set(C::o2_arguments, 1);
  C::use_inlining_arguments_set(C::o1_arguments, 0);
  struct {
    // Rounds 0 and 1 have overrides; 2 and 9 have none and take the O3 base defaults, which is why
    // their rows are equal. For the call cost that gives 5, 10, 15 and 15.
    int round;
    int call_cost;
    int max_unroll;
    double branch_factor;
    double threshold;
    int toplevel;
  } cases[] = {
      {0, 5, 0, 0.1, 1.25, 20},
      {1, 10, 0, 0.1, 25.0, 400},
      {2, 15, 1, 0.0, 50.0, 800},
      {9, 15, 1, 0.0, 50.0, 800},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(I::get(c.round, C::inline_call_cost), c.call_cost) << c.round;
    EXPECT_EQ(I::get(c.round, C::inline_max_unroll), c.max_unroll) << c.round;
    EXPECT_EQ(F::get(c.round, C::inline_branch_factor), c.branch_factor) << c.round;
    EXPECT_EQ(F::get(c.round, C::inline_threshold), c.threshold) << c.round;
    EXPECT_EQ(I::get(c.round, C::inline_toplevel_threshold), c.toplevel) << c.round;
    // The user default beats both the base overrides and the base default, so the answer is 100 in
    // each row.
    EXPECT_EQ(I::get(c.round, C::inline_prim_cost), 100) << c.round;
  }
  // With no round given, 33 is still found for round 0, ahead of the base override that the O1
  // preset left there.
  C::set_int_arg(std::nullopt, C::inline_alloc_cost, 7, 33);
  EXPECT_EQ(I::get(0, C::inline_alloc_cost), 33);
  // With no value given, the default in the third argument is written for round 4: 1.25 instead of
  // the 50.0 that the O3 base default would give.
  C::set_float_arg(4, C::inline_threshold, 1.25, std::nullopt);
  EXPECT_EQ(F::get(4, C::inline_threshold), 1.25);
  EXPECT_EQ(C::classic_arguments.inline_threshold, 1.25);
  EXPECT_EQ(C::classic_arguments.inline_toplevel_threshold, 1);
}

TEST_F(ClflagsTest, StandardLibraryInclude) {
  Config::standard_library = "/usr/lib/x";
  // Only the directory is quoted; the prefix goes in front as it is. A trailing space in the
  // prefix thus makes two shell words, and none makes one.
  EXPECT_EQ(C::std_include_flag("-I"), "-I'/usr/lib/x'");
  EXPECT_EQ(C::std_include_flag("-I "), "-I '/usr/lib/x'");
  EXPECT_EQ(C::std_include_dir(), strings{"/usr/lib/x"});
  Config::standard_library = "/it's";
  EXPECT_EQ(C::std_include_flag(""), "'/it'\\''s'");
  C::no_std_include = true;
  EXPECT_EQ(C::std_include_flag("-I"), "");
  EXPECT_TRUE(C::std_include_dir().empty());
}

TEST(ClflagsReaders, ColourAndErrorStyle) {
  using Misc::Color::setting;
  using style = Misc::Error_style::setting;
  EXPECT_EQ(C::color_reader.env_var, "TAVIK_COLOR");
  EXPECT_EQ(C::color_reader.usage, "expected \"auto\", \"always\" or \"never\"");
  EXPECT_EQ(C::error_style_reader.env_var, "TAVIK_ERROR_STYLE");
  EXPECT_EQ(C::error_style_reader.usage, "expected \"contextual\" or \"short\"");
  for (setting s : {setting::Auto, setting::Always, setting::Never})
    EXPECT_EQ(C::color_reader.parse(C::color_reader.print(s)), s);
  for (style s : {style::Contextual, style::Short})
    EXPECT_EQ(C::error_style_reader.parse(C::error_style_reader.print(s)), s);
  EXPECT_EQ(C::color_reader.print(setting::Always), "always");
  EXPECT_EQ(C::error_style_reader.print(style::Short), "short");
  // Matching is exact: no change of case, no trimming, and unknown words give nullopt rather than
  // a default.
  for (const char* refused : {"Always", "AUTO", " never", "", "yes"})
    EXPECT_EQ(C::color_reader.parse(refused), std::nullopt) << refused;
  EXPECT_EQ(C::error_style_reader.parse("Short"), std::nullopt);
}

// The answer is whether the given pass is at or past the stopping point, not whether it equals it,
// so stopping at Typing also gives true for Emit. With neither cell set, the answer is false.
TEST_F(ClflagsTest, StopAfter) {
  EXPECT_FALSE(C::should_stop_after(pass::Parsing));
  EXPECT_FALSE(C::should_stop_after(pass::Emit));
  C::print_inferred_interface = true;
  EXPECT_FALSE(C::should_stop_after(pass::Parsing));
  EXPECT_TRUE(C::should_stop_after(pass::Typing));
  EXPECT_TRUE(C::should_stop_after(pass::Emit));
  C::stop_after = pass::Scheduling;  // "-i" wins over a later stop pass
  EXPECT_TRUE(C::should_stop_after(pass::Typing));
  // The "-i" flag only hides stop_after and does not overwrite it: once cleared, the stop moves
  // from Typing back to Scheduling.
  C::print_inferred_interface = false;
  EXPECT_FALSE(C::should_stop_after(pass::Typing));
  EXPECT_TRUE(C::should_stop_after(pass::Scheduling));
  EXPECT_TRUE(C::should_stop_after(pass::Emit));
  C::stop_after = pass::Parsing;
  EXPECT_TRUE(C::should_stop_after(pass::Parsing));
}

TEST(CompilerPass, NamesAndOrder) {
  namespace P = C::Compiler_pass;
  for (pass p : {pass::Parsing, pass::Typing, pass::Scheduling, pass::Emit})
    EXPECT_EQ(P::of_string(P::to_string(p)), p);
  EXPECT_EQ(P::to_string(pass::Scheduling), "scheduling");
  EXPECT_EQ(P::of_string("Typing"), std::nullopt);
  EXPECT_EQ(P::of_string(" typing"), std::nullopt);
  EXPECT_LT(P::compare(pass::Typing, pass::Scheduling), 0);
  EXPECT_GT(P::compare(pass::Emit, pass::Scheduling), 0);
  EXPECT_EQ(P::compare(pass::Emit, pass::Emit), 0);
  // The second argument decides whether Scheduling and Emit are offered at all. The filter is
  // applied as well, so the list of passes to save after is empty when the argument is false.
  EXPECT_EQ(P::available_pass_names(P::is_compilation_pass, false), (strings{"parsing", "typing"}));
  EXPECT_EQ(P::available_pass_names(P::is_compilation_pass, true),
            (strings{"parsing", "typing", "scheduling", "emit"}));
  EXPECT_EQ(P::available_pass_names(P::can_save_ir_after, true), strings{"scheduling"});
  EXPECT_EQ(P::available_pass_names(P::can_save_ir_after, false), strings{});
  EXPECT_EQ(P::to_output_filename(pass::Scheduling, "dir/a"), "dir/a.zqir-linear");
  // Typing has no saved form, so asking for its file name is fatal. The child catches the
  // exception after the message has gone to stderr, where the parent reads it.
  auto r = test::run_forked([] {
    try {
      P::to_output_filename(pass::Typing, "a");
    } catch (const Misc::Fatal_error&) {
    }
  });
  EXPECT_EQ(r.err, ">> Fatal error: Not supported\n");
}

TEST(CompilerPass, SavedRepresentationFiles) {
  using C::Compiler_ir::t::Linear;
  using ext = std::optional<std::pair<C::Compiler_ir::t, std::string>>;
  struct {
    const char* name;
    // The representation found and any text that follows its name in the extension:
    // ".zqir-linearX" leaves "X". The extension starts at the last dot of the last path component,
    // so "a.zqir-linear.bak" is seen as ".bak" and gives nothing.
    ext extracted;
  } cases[] = {
      {"a.zqir-linear", ext{{Linear, ""}}},
      {"a.zqir-linearX", ext{{Linear, "X"}}},
      {"d.x/a.zqir-linear-2", ext{{Linear, "-2"}}},
      {"a.zqir-lin", std::nullopt},
      {"a.zqir-linear.bak", std::nullopt},
      {"a.qx", std::nullopt},
      {"zqir-linear", std::nullopt},
      {"d.zqir-linear/a", std::nullopt},  // the dot is not in the last component
  };
  for (const auto& c : cases) {
    EXPECT_EQ(C::Compiler_ir::extract_extension_with_pass(c.name), c.extracted) << c.name;
    // A recognised file holds the result of Scheduling, so its pass is the next one, Emit.
    EXPECT_EQ(C::Compiler_pass::of_input_filename(c.name),
              c.extracted ? std::optional(pass::Emit) : std::nullopt)
        << c.name;
  }
  EXPECT_EQ(C::Compiler_ir::extension(Linear), ".zqir-linear");
}

TEST_F(ClflagsTest, SavedAndDumpedPasses) {
  C::set_save_ir_after(pass::Scheduling, true);
  // A repeated request must leave one entry, while a different pass goes in front, as the check
  // after Emit shows.
  C::set_save_ir_after(pass::Scheduling, true);
  EXPECT_EQ(C::save_ir_after, std::vector<pass>{pass::Scheduling});
  C::set_save_ir_after(pass::Emit, true);
  EXPECT_EQ(C::save_ir_after, (std::vector<pass>{pass::Emit, pass::Scheduling}));
  EXPECT_TRUE(C::should_save_ir_after(pass::Scheduling));
  C::set_save_ir_after(pass::Scheduling, false);
  EXPECT_EQ(C::save_ir_after, std::vector<pass>{pass::Emit});
  EXPECT_FALSE(C::should_save_ir_after(pass::Scheduling));

  // This list has to be filled first, since names outside it are dropped: of the four calls below
  // only "a" and "b" leave a trace, once each.
  C::dumpable_passes = {"a", "b"};
  C::set_dumped_pass("a", true);
  C::set_dumped_pass("b", true);
  C::set_dumped_pass("a", true);
  C::set_dumped_pass("z", true);  // not dumpable: ignored
  EXPECT_EQ(C::dumped_passes, (strings{"a", "b"}));
  C::set_dumped_pass("b", false);
  EXPECT_TRUE(C::dumped_pass("a"));
  EXPECT_FALSE(C::dumped_pass("b"));
  // Querying is stricter than setting: an unknown name is ignored there but breaks an assertion
  // here.
  EXPECT_THROW(C::dumped_pass("z"), Assert_failure);
}

TEST_F(ClflagsTest, ArgumentRegistry) {
  EXPECT_EQ(C::create_usage_msg("tavikc"),
            "Usage: tavikc <options> <files>\nTry 'tavikc --help' for more information.");
  auto r = test::run_forked([] {
    // The duplicate check also works inside a single group: the second "-fast" is reported with
    // the same place for both definitions.
    C::add_arguments("front.ml:3", {{"-fast", Arg::Unit([] {}), " Go fast"},
                                    {"-fast", Arg::Unit([] {}), " Go faster"}});
    C::add_arguments("other.ml:9", {{"-slow", Arg::Unit([] {}), " Go slow"},
                                    {"-fast", Arg::Unit([] {}), " Go"}});
    // Of four specs two are kept, "-fast" and "-slow", and "-fast" still names the place of its
    // first definition.
    std_out().output_string(std::to_string(C::registered_arguments.size()) + " " +
                            C::registered_argument_names["-fast"]);
  });
  EXPECT_EQ(r.out, "2 front.ml:3");
  EXPECT_EQ(r.err,
            "Warning: compiler argument -fast is already defined:\n"
            "   First definition: front.ml:3\n"
            "   New definition: front.ml:3\n"
            "Warning: compiler argument -fast is already defined:\n"
            "   First definition: front.ml:3\n"
            "   New definition: other.ml:9\n");
  auto usage = test::run_forked([] {
    C::add_arguments("x", {{"-fast", Arg::Unit([] {}), " Go fast"}});
    C::print_arguments("tavikc");
  });
  EXPECT_EQ(usage.out, "");
  // Printing goes to stderr and adds two help options that were not registered above.
  EXPECT_EQ(usage.err,
            "Usage: tavikc <options> <files>\nTry 'tavikc --help' for more information.\n"
            "  -fast  Go fast\n"
            "  -help  Display this list of options\n"
            "  --help  Display this list of options\n");
  C::add_arguments("x", {{"-a", Arg::Unit([] {}), ""}});
  // The list and the table of names must be emptied together, or the two would disagree about
  // which arguments exist.
  C::reset_arguments();
  EXPECT_TRUE(C::registered_arguments.empty());
  EXPECT_TRUE(C::registered_argument_names.empty());
}

}  // namespace
}  // namespace tavik
