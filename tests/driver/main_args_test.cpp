// The drivers' option vocabulary and lists: every entry of every list calls the handler operation
// its option names, with the argument kind the option takes; the computed texts and choices.
#include "tavik/driver/main_args.h"

#include <gtest/gtest.h>

#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "tests/support/global_state.h"
#include "tavik/utils/arg.h"
#include "tavik/utils/clflags.h"

namespace tavik {
namespace {

using strings = std::vector<std::string>;
using Main_args::entry;

// Handler records whose every operation notes its own name in `called`.
strings called;
// Declared without a body, so it can be used for the four kinds specialised below and for no
// other. The kind appears in the return type alone, which the compiler cannot deduce, so callers
// must write it out.
template <class Op>
Op recorder(const char* name);
template <>
Main_args::unit_op recorder(const char* name) {
  // Captures the pointer, not the text. The names come from string literals in the macro below and
  // so stay valid as long as the program runs.
  return [name] { called.push_back(name); };
}
template <>
Main_args::text_op recorder(const char* name) {
  // The argument is ignored: what matters is which operation ran, not what it was given.
  return [name](const std::string&) { called.push_back(name); };
}
template <>
Main_args::int_op recorder(const char* name) {
  return [name](int) { called.push_back(name); };
}
template <>
Main_args::expand_op recorder(const char* name) {
  // Besides noting its name it must return words for the command line; an empty list adds none.
  return [name](const std::string&) {
    called.push_back(name);
    return strings{};
  };
}
// Fills one field of whatever record is called h in the enclosing scope. For kind unit the type
// becomes Main_args::unit_op, and the noted name is the field's own, for example "_annot".
#define TEST_RECORDER(kind, name) h.name = recorder<Main_args::kind##_op>(#name);

// One driver's list with the number of entries it should have. The number is written by hand, so
// an entry added or lost by mistake is noticed.
struct driver_case {
  const char* driver;
  std::vector<entry> list;
  size_t size;
};

// Fills the five handler records with recorders, then builds each driver's list from its record.
// The records are local and the lists are used after they are gone, so an entry must not refer
// back to its record.
std::vector<driver_case> every_list() {
  Main_args::Bytecomp_options bc;
  Main_args::Bytetop_options bt;
  Main_args::Optcomp_options oc;
  Main_args::Opttop_options ot;
  Main_args::Tavikdoc_options td;
  {
    // The macro writes to a variable called h; each block binds that name to a different record.
    auto& h = bc;
    TAVIK_MAIN_ARGS_BYTECOMP_OPTIONS(TEST_RECORDER)
  }
  {
    auto& h = bt;
    TAVIK_MAIN_ARGS_BYTETOP_OPTIONS(TEST_RECORDER)
  }
  {
    auto& h = oc;
    TAVIK_MAIN_ARGS_OPTCOMP_OPTIONS(TEST_RECORDER)
  }
  {
    auto& h = ot;
    TAVIK_MAIN_ARGS_OPTTOP_OPTIONS(TEST_RECORDER)
  }
  {
    auto& h = td;
    TAVIK_MAIN_ARGS_TAVIKDOC_OPTIONS(TEST_RECORDER)
  }
  // The order matters: the test of the computed texts takes index 0 as the bytecode compiler and
  // index 2 as the native one. A deliberate change to a driver's options needs its number here
  // changed too.
  return {{"bytecomp", Main_args::Make_bytecomp_options(bc).list, 107},
          {"bytetop", Main_args::Make_bytetop_options(bt).list, 57},
          {"optcomp", Main_args::Make_optcomp_options(oc).list, 151},
          {"opttop", Main_args::Make_opttop_options(ot).list, 96},
          {"tavikdoc", Main_args::Make_tavikdoc_options(td).list, 41}};
}

// The operation an option calls.
std::string operation_of(const std::string& name) {
  // Holds the names for which the rule below would give another operation, such as "-e" for
  // "_eval", and the second spellings that share one. "--version" would become "__version", and a
  // lone "-" would become "_".
  static const std::map<std::string, std::string> renamed = {{"-", "anonymous"},
                                                             {"--version", "_version"},
                                                             {"-dtypes", "_annot"},
                                                             {"-modern", "_labels"},
                                                             {"-intf_suffix", "_intf_suffix"},
                                                             {"-make_runtime", "_make_runtime"},
                                                             {"-use_runtime", "_use_runtime"},
                                                             {"-e", "_eval"},
                                                             {"-O2", "_o2"},
                                                             {"-O3", "_o3"},
                                                             {"-Oclassic", "_classic_inlining"},
                                                             {"-bin-annot", "_binannot"}};
  if (auto it = renamed.find(name); it != renamed.end()) return it->second;
  // Drops the first dash, puts an underscore in front and turns the remaining dashes into
  // underscores: "-no-app-funct" becomes "_no_app_funct".
  std::string op = "_" + name.substr(1);
  for (char& c : op)
    if (c == '-') c = '_';
  return op;
}

// Every option name, by the kind of argument it takes.
std::map<std::string, Arg::spec::Tag> option_kinds() {
  // The names of one kind form a single text, joined from adjacent literals. Each piece that
  // another follows must end with a blank, or the last name would run into the first of the next
  // piece.
  const std::pair<Arg::spec::Tag, const char*> kinds[] = {
      {Arg::spec::Unit,
       "-a -absname -annot -bin-annot -c -clambda-checks -compact -compat-32 -config -custom "
       "-function-sections -dtypes -g -i -inlining-report -O2 -O3 -Oclassic -insn-sched "
       "-no-insn-sched -keep-docs -no-keep-docs -keep-locs -no-keep-locs -labels -linkall "
       "-linscan -make-runtime -make_runtime -modern -alias-deps -no-alias-deps -app-funct "
       "-no-app-funct -no-check-prims -no-float-const-prop -noassert -noautolink -nodynlink "
       "-noinit -nolabels -noprompt -nopromptcont -nostdlib -no-unbox-free-vars-of-closures "
       "-no-unbox-specialised-args -output-obj -output-complete-obj -output-complete-exe -p "
       "-pack -principal -no-principal -rectypes -no-rectypes -remove-unused-arguments "
       "-with-runtime -without-runtime -S -safe-string -shared -short-paths -stdin "
       "-no-strict-sequence -strict-sequence -thread -dtimings -dprofile -unbox-closures "
       "-unboxed-types -no-unboxed-types -unsafe -unsafe-string -v -verbose -version --version "
       "-no-version -vmthread -vnum -warn-help -where -nopervasives -dump-into-file -dparsetree "
       "-dtypedtree -dshape -drawlambda -dno-unique-ids -dunique-ids -dno-locations -dlocations "
       "-dsource -dlambda -drawclambda -dclambda -dvizedud -drawvizedud -dvizedud-invariants "
       "-dvizedud-no-invariants -dvizedud-verbose -dinstr -dveskprimc -dcmm-invariants -dcmm "
       "-dsel -dcombine -dcse -dlive -dspill -dsplit -dinterf -dprefer -dalloc -dreload "
       "-dscheduling -dlinear -dinterval -dstartup -opaque -strict-formats -no-strict-formats "
       "-afl-instrument"},
      {Arg::spec::String,
       "-alert -cc -cclib -ccopt -config-var -dump-pass -dllib -dllpath -e -for-pack -I -impl "
       "-init -inline -inline-toplevel -inline-max-unroll -inline-call-cost -inline-alloc-cost "
       "-inline-prim-cost -inline-branch-cost -inline-indirect-cost -inline-lifting-benefit "
       "-inline-branch-factor -inline-max-depth -intf -intf-suffix -intf_suffix -o -open -pp "
       "-ppx -plugin -runtime-variant -use-runtime -use_runtime -w -warn-error -use-prims "
       "-dump-dir -"},
      {Arg::spec::Int,
       "-rounds -unbox-closures-factor -match-context-rows -dvizedud-let "
       "-afl-inst-ratio"},
      {Arg::spec::Symbol, "-stop-after -save-ir-after -color -error-style"},
      {Arg::spec::Expand, "-args -args0"},
  };
  std::map<std::string, Arg::spec::Tag> out;
  for (const auto& [tag, names] : kinds) {
    std::istringstream in(names);
    // Extraction splits at white space. A name listed under two kinds would keep the later one and
    // make the map smaller, which the expected count of 174 reveals.
    for (std::string n; in >> n;) out[n] = tag;
  }
  return out;
}

// Returns a reference into the list, so the list must outlive its use. An unknown name throws,
// which ends the test with that name in the message.
const entry& find(const std::vector<entry>& list, const std::string& name) {
  for (const entry& e : list)
    if (e.key == name) return e;
  throw std::runtime_error("no entry " + name);
}

class Main_args_test : public test::Fresh_state {};

// Each list has its size, no name twice, and each entry calls its own operation with the
// argument kind of its option; together the lists use all 174 options.
TEST_F(Main_args_test, ListsCallTheirOperations) {
  // The expected kinds are written out independently of the entries, so a wrong kind in an entry
  // cannot confirm itself.
  const auto kinds = option_kinds();
  ASSERT_EQ(kinds.size(), 174u);
  // Collects names across all the drivers, while the set inside the loop starts empty for each
  // list. An option may therefore occur in several lists but not twice in one.
  std::set<std::string> seen;
  for (const driver_case& d : every_list()) {
    // Adds the driver's name to each failure reported from this pass of the loop.
    SCOPED_TRACE(d.driver);
    EXPECT_EQ(d.list.size(), d.size);
    std::set<std::string> names;
    for (const entry& e : d.list) {
      EXPECT_TRUE(names.insert(e.key).second) << "twice: " << e.key;
      seen.insert(e.key);
      auto kind = kinds.find(e.key);
      // A fatal check, because the next line reads through the iterator and the end of the map has
      // nothing to read.
      ASSERT_NE(kind, kinds.end()) << e.key;
      EXPECT_EQ(e.action.tag, kind->second) << e.key;
      // Emptied for each entry, so the comparison below sees the calls of this entry alone.
      called.clear();
      switch (e.action.tag) {
        case Arg::spec::Unit:
          // This entry throws by itself and must not reach its handler, so nothing may be recorded
          // for it.
          if (e.key == "-unsafe-string")
            EXPECT_THROW(e.action.on_unit(), Arg::Bad);
          else
            e.action.on_unit();
          break;
        // Text and choice options share one callback. It is called directly, without the parser,
        // so "x" need not be among the choices.
        case Arg::spec::String:
        case Arg::spec::Symbol: e.action.on_string("x"); break;
        case Arg::spec::Int: e.action.on_int(1); break;
        case Arg::spec::Expand: e.action.on_expand("f"); break;
        // No driver's option uses these kinds; meeting one is a failure.
        case Arg::spec::Bool:
        case Arg::spec::Float:
        case Arg::spec::Rest:
        case Arg::spec::Help: ADD_FAILURE() << e.key; break;
      }
      // The whole list is compared, so an entry that calls its operation twice, or a second one as
      // well, fails like one that calls the wrong operation.
      const strings expected = e.key == "-unsafe-string" ? strings{} : strings{operation_of(e.key)};
      EXPECT_EQ(called, expected) << e.key;
    }
    EXPECT_EQ(names.count("-help") + names.count("--help"), 0u);
  }
  // Each name seen was also found in the table of kinds, which has 174 names, so equal sizes mean
  // that no name in the table is without a driver.
  EXPECT_EQ(seen.size(), 174u);
}

// A text starts with a blank or with its placeholder and two blanks, but for the exceptions
// the vocabulary lists.
TEST_F(Main_args_test, TextConvention) {
  // These texts do not follow the convention and are skipped below.
  const std::set<std::string> outside = {"-with-runtime",   "-without-runtime",
                                         "-afl-instrument", "-afl-inst-ratio",
                                         "-config-var",     "-dump-pass",
                                         "-dump-dir",       "-args",
                                         "-args0",          "-unbox-closures-factor"};
  for (const driver_case& d : every_list()) {
    for (const entry& e : d.list) {
      if (outside.count(e.key)) continue;
      const std::string& doc = e.doc;
      // A leading blank marks a text without a placeholder, and nothing more is asked of it.
      if (doc[0] == ' ') continue;
      EXPECT_EQ(doc[0], '<') << e.key;
      // The first blank ends the placeholder. In "<n>  (advanced" it is at index 3, the character
      // before it is '>', and the two characters from there on are both blanks.
      const size_t end = doc.find(' ');
      // The placeholder with rounds ends in "]" instead of ">", so it is compared as a whole.
      EXPECT_TRUE(doc[end - 1] == '>' || doc.compare(0, end, "<n>|<round>=<n>[,...]") == 0)
          << e.key << ": " << doc;
      EXPECT_EQ(doc.compare(end, 2, "  "), 0) << e.key << ": " << doc;
    }
  }
}

TEST_F(Main_args_test, ComputedTexts) {
  // Kept in a variable because the references below, and those that find returns, point into it.
  const auto lists = every_list();
  const auto& bytecomp = lists[0].list;
  const auto& optcomp = lists[2].list;
  // The default in each of these texts is computed: a fraction is shown with two decimals, as in
  // 1.25 and 0.10, and an integer cost without any. Changing a default changes the help text and
  // so these expectations.
  EXPECT_EQ(find(optcomp, "-inline").doc,
            "<n>|<round>=<n>[,...]  Aggressiveness of inlining (default 1.25, higher numbers "
            "mean more aggressive)");
  EXPECT_EQ(find(optcomp, "-inline-branch-factor").doc,
            "<n>|<round>=<n>[,...]  Estimate the probability of a branch being cold as 1/(1+n) "
            "(used for inlining) (default 0.10)");
  EXPECT_EQ(find(optcomp, "-inline-call-cost").doc,
            "<n>|<round>=<n>[,...]  The cost of not removing a call during inlining (default 5, "
            "higher numbers more costly)");
  EXPECT_EQ(find(optcomp, "-inline-indirect-cost").doc,
            "<n>|<round>=<n>[,...]  The cost of not removing an indirect call during inlining "
            "(default 4, higher numbers more costly)");
  EXPECT_EQ(find(optcomp, "-match-context-rows").doc, "<n>  (advanced, see manual section 11.2.)");
  // The word "(default)" belongs to whichever of the two scheduling options matches the default,
  // so the pair is checked together.
  EXPECT_EQ(find(optcomp, "-insn-sched").doc, " Run the instruction scheduling pass (default)");
  EXPECT_EQ(find(optcomp, "-no-insn-sched").doc, " Do not run the instruction scheduling pass");
  EXPECT_EQ(find(optcomp, "-dprofile").doc,
            " Print performance information for each pass\n    The columns are: time alloc "
            "top-heap absolute-top-heap.");
  const std::string w = find(bytecomp, "-w").doc;
  // Compares the last line alone, the one with the default warning setting. The lines before it
  // may change freely.
  EXPECT_EQ(w.substr(w.rfind('\n') + 1),
            "     default setting is \"+a-4-7-9-27-29-30-32..42-44-45-48-50-60-66..70\"");
  EXPECT_EQ(find(bytecomp, "-warn-error").doc,
            "<list>  Enable or disable error status for warnings according\n     to <list>.  See "
            "option -w for the syntax of <list>.\n     Default setting is \"-a+31\"");

  // The same name, the bytecode and the native texts.
  for (const char* name : {"-for-pack", "-g", "-noautolink", "-pack"})
    EXPECT_NE(find(bytecomp, name).doc, find(optcomp, name).doc) << name;
  EXPECT_EQ(find(bytecomp, "-g").doc, " Save debugging information");
  EXPECT_EQ(find(optcomp, "-pack").doc, " Package the given .zqx files into one .zqx");

  // Choices.
  EXPECT_EQ(find(bytecomp, "-stop-after").action.symbols, (strings{"parsing", "typing"}));
  EXPECT_EQ(find(optcomp, "-stop-after").action.symbols,
            (strings{"parsing", "typing", "scheduling", "emit"}));
  EXPECT_EQ(find(optcomp, "-save-ir-after").action.symbols, strings{"scheduling"});
  EXPECT_EQ(find(bytecomp, "-color").action.symbols, (strings{"auto", "always", "never"}));
  EXPECT_EQ(find(bytecomp, "-error-style").action.symbols, (strings{"contextual", "short"}));
}

// Texts built from values read when the list is assembled.
TEST_F(Main_args_test, TextsReadAtAssembly) {
  // Handlers that do nothing, since this test looks at the texts and never runs an option.
  const Main_args::int_op ignore_int = [](int) {};
  const Main_args::text_op ignore = [](const std::string&) {};
  // The default is read when the entry is made. An entry built earlier keeps its old text, so the
  // entry is built again after the cell changes.
  EXPECT_NE(Main_args::mk_rounds(ignore_int).doc.find("(default 1)"), std::string::npos);
  Clflags::default_simplify_rounds = 3;  // as "-O3" leaves it
  EXPECT_NE(Main_args::mk_rounds(ignore_int).doc.find("(default 3)"), std::string::npos);

  // The break hint before the (empty) list of names still prints its blank.
  EXPECT_EQ(Main_args::mk_dump_pass(ignore).doc,
            " Record transformations performed by these passes: ");
  Clflags::dumpable_passes = {"alpha", "beta"};
  EXPECT_EQ(Main_args::mk_dump_pass(ignore).doc,
            " Record transformations performed by these passes: alpha beta");
  // Past the right margin the names go on the next line, under the box's indentation.
  Clflags::dumpable_passes = {"a_rather_long_pass_name", "another_long_pass_name", "third"};
  // The break hints between names turn into a line end when the next name would not fit. Here that
  // happens before the first name, and all three then share the indented second line.
  EXPECT_EQ(Main_args::mk_dump_pass(ignore).doc,
            " Record transformations performed by these passes:\n"
            "     a_rather_long_pass_name another_long_pass_name third");
}

// The escape "-" hands on the next word as a file name; "-unsafe-string" always fails.
TEST_F(Main_args_test, ParsingWithEntries) {
  // Receives names from two sources, the "-" entry and the anonymous function, so their order
  // shows that both were used in turn.
  strings files;
  const std::vector<entry> options = {
      Main_args::mk__([&](const std::string& f) { files.push_back(f); }),
      Main_args::mk_unsafe_string([] { ADD_FAILURE() << "handler called"; })};
  // "-" takes "-x.qx" as its argument, so a name with a leading dash is not looked up as an
  // option. "a.qx" then goes to the anonymous function.
  strings argv{"prog", "-", "-x.qx", "a.qx"};
  size_t next = 1;
  Arg::parse_and_expand_argv(
      next, argv, options, [&](const std::string& f) { files.push_back(f); }, "");
  EXPECT_EQ(files, (strings{"-x.qx", "a.qx"}));

  argv = {"prog", "-unsafe-string"};
  next = 1;
  // A plain try block instead of EXPECT_THROW, because the text of the exception is examined too.
  try {
    Arg::parse_and_expand_argv(
        next, argv, options, [](const std::string&) {}, "");
    // Reached when nothing was thrown, which is the failure this test looks for.
    ADD_FAILURE();
  } catch (const Arg::Bad& e) {
    // Only the first line is compared: the parser puts the program name in front of the entry's
    // message, and what follows the first line end is left out.
    EXPECT_EQ(e.text().substr(0, e.text().find('\n')),
              "prog: Tavik has been configured with -force-safe-string: -unsafe-string is not "
              "available.");
  }
}

}  // namespace
}  // namespace tavik
