// Compilation units typed from source files in a temporary directory, as the compilers type them:
// implementations with and without an interface, "-i", the files written (compiled interfaces,
// typed-tree files, partial ones after a failure), packs; and the expression typer's start-up.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <string>
#include <variant>
#include <vector>

#include "tavik/parsing/location.h"
#include "tavik/parsing/parse.h"
#include "tests/support/global_state.h"
#include "tests/support/process.h"
#include "tests/support/typing_source.h"
#include "tavik/typing/env/env.h"
#include "tavik/typing/env/persistent_env.h"
#include "tavik/typing/printing/printtyp_env.h"
#include "tavik/typing/printing/printtyp_modules.h"
#include "tavik/typing/typedtree/printtyped.h"
#include "tavik/typing/typedtree/zqt_format.h"
#include "tavik/typing/typers/typecore.h"
#include "tavik/typing/typers/typemod.h"
#include "tavik/typing/types/types.h"
#include "tavik/typing/types/typing_arena.h"
#include "tavik/typing/types/typing_budget.h"
#include "tavik/utils/clflags.h"
#include "tavik/utils/format.h"
#include "tavik/utils/lexing.h"
#include "tavik/utils/load_path.h"
#include "tavik/utils/misc_color.h"
#include "tavik/utils/sys.h"
#include "tavik/utils/warnings.h"

namespace tavik::typemod_unit_test {
namespace {

using test::read_file;
using test::report_of;
using test::warnings_of;
using test::write_file;

// Run in the test's directory, so that file names in reports are short.
class Typemod_unit : public test::Fresh_state {
 protected:
  test::temp_dir dir;
  std::string saved_cwd;

  void SetUp() override {
    test::Fresh_state::SetUp();
    saved_cwd = Sys::getcwd();
    if (::chdir(dir.path().c_str()) != 0) FAIL() << "chdir";
  }
  void TearDown() override { EXPECT_EQ(::chdir(saved_cwd.c_str()), 0); }
  // The command line of each compiler run.
  struct {
    bool binary_annotations = false;
    bool annotations = false;
    bool no_file_writes = false;
    bool print_inferred_interface = false;
    std::string warnings = "+70";  // the missing interface, off by default
  } options;

  // The state a compiler run starts from: its options, the load path of the directory, the
  // unit's name.
  const Env::t* start(const std::string& unit) {
    Format::formatter* capture = Location::warning_formatter;  // a test's, kept
    test::reset_all_for_tests();
    Location::warning_formatter = capture;
    Clflags::binary_annotations = options.binary_annotations;
    Clflags::annotations = options.annotations;
    Clflags::no_file_writes = options.no_file_writes;
    Clflags::print_inferred_interface = options.print_inferred_interface;
    (void)Warnings::parse_options(false, options.warnings);
    Clflags::error_style = Misc::Error_style::setting::Short;
    Load_path::init({"."});
    Env::Current_unit::set(unit);
    return Typemod::initial_env(Location::none, true, std::nullopt, {});
  }

  static Lexing::lexbuf lexbuf_of(const std::string& file, const std::string& text) {
    Location::input_name = file;
    Lexing::lexbuf lb = Lexing::from_string(text);
    Location::init(lb, file);
    return lb;
  }

  // name.qx written with `text` and typed as the unit Name, the files named by dir/name.
  Typedtree::implementation implementation(const std::string& name, const std::string& text) {
    std::string unit = name;
    unit[0] = char(unit[0] - 'a' + 'A');
    const Env::t* env = start(unit);
    const std::string src = name + ".qx";
    write_file(src, text);
    Lexing::lexbuf lb = lexbuf_of(src, text);
    return Typemod::type_implementation(src, name, unit, env, Parse::implementation(lb));
  }

  // name.qxi written with `text`, typed and compiled into name.zqi.
  void interface(const std::string& name, const std::string& text) {
    std::string unit = name;
    unit[0] = char(unit[0] - 'a' + 'A');
    const Env::t* env = start(unit);
    const std::string src = name + ".qxi";
    write_file(src, text);
    Lexing::lexbuf lb = lexbuf_of(src, text);
    const Typedtree::signature* tsg = Typemod::type_interface(env, Parse::interface(lb));
    Env::save_signature({}, tsg->sig_type, unit, name + ".zqi");
  }

  // The signature of the compiled interface name.zqi, as "-i" prints it.
  std::string compiled(const std::string& name) {
    std::string unit = name;
    unit[0] = char(unit[0] - 'a' + 'A');
    const Env::t* env = start("Reader");
    return printed(env, Env::read_signature(unit, name + ".zqi"));
  }

  static std::string printed(const Env::t* env, const Types::signature& sg) {
    std::string out;
    Format::formatter f(out);
    Printtyp::wrap_printing_env(false, env, [&] { Printtyp::signature(f, sg); });
    Format::pp_print_flush(f);
    return out;
  }
};

// ---- Without an interface ----

TEST_F(Typemod_unit, InferredInterfaceIsPrintedAndNothingWritten) {
  options.binary_annotations = true;
  options.print_inferred_interface = true;
  test::process_result r = test::run_forked([&] {
    Typedtree::implementation impl = implementation("a", "let x = 1 let f y = y");
    if (impl.coercion != nullptr) _exit(3);
  });
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, "val x : int\nval f : 'a -> 'a\n");
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(dir.entries(), std::vector<std::string>{"a.qx"});
}

// "-i" turns the unused-name warnings off for the rest of the run; the missing interface is not
// reported since no check against one is made.
TEST_F(Typemod_unit, InferredInterfaceSilencesUnusedWarnings) {
  options.print_inferred_interface = true;
  options.warnings = "+32";
  test::process_result r = test::run_forked([&] {
    implementation("a", "module M : sig val y : int end = struct let x = 1 let y = 2 end");
    Warnings::Unused_value_declaration unused;
    unused.name = "x";
    if (Warnings::is_active(unused)) _exit(3);
  });
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, "module M : sig val y : int end\n");
  EXPECT_EQ(r.err, "");
}

TEST_F(Typemod_unit, WithoutInterfaceTheSimplifiedSignatureIsCompiled) {
  options.binary_annotations = true;
  std::string warnings = warnings_of([&] {
    Typedtree::implementation impl =
        implementation("a", "let x = 1\nlet x = true\ntype t = A\nlet y = A");
    EXPECT_NE(impl.coercion, nullptr);
    EXPECT_EQ(printed(Env::empty(), impl.sig), "val x : bool\ntype t = A\nval y : t");
  });
  EXPECT_EQ(warnings,
            "File \"a.qx\", line 1:\n"
            "Warning 70 [missing-qxi]: Cannot find interface file.\n");
  EXPECT_EQ(compiled("a"), "val x : bool\ntype t = A\nval y : t");
  Zqt_format::zqt_infos infos = Zqt_format::read_zqt("a.zqt");
  EXPECT_TRUE(std::holds_alternative<Zqt_format::Implementation>(infos.annots));
  EXPECT_EQ(infos.module_name, "A");
  EXPECT_EQ(dir.entries(), (std::vector<std::string>{"a.qx", "a.zqi", "a.zqt"}));
}

// With no_file_writes, "-bin-annot" and "-annot" write nothing on any path of module typing: an
// implementation without interface or with one, "-i", a unit that fails.
TEST_F(Typemod_unit, NoFileWritesWritesNothing) {
  struct {
    const char* what;
    bool with_interface, print, fails;
    const char* source;
  } cases[] = {
      {"alone", false, false, false, "let x = 1"},
      {"with an interface", true, false, false, "let x = 1"},
      {"-i", false, true, false, "let x = 1"},
      {"failing", false, false, true, "let x = 1 + true"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    for (const std::string& f : dir.entries()) std::remove(f.c_str());
    std::vector<std::string> before;
    if (c.with_interface) {
      interface("a", "val x : int");
      before = dir.entries();
    }
    options = {};
    options.binary_annotations = true;
    options.annotations = true;
    options.no_file_writes = true;
    options.print_inferred_interface = c.print;
    const test::process_result r = test::run_forked([&] {
      try {
        implementation("a", c.source);
      } catch (...) {
        _exit(4);
      }
    });
    EXPECT_EQ(r.status, c.fails ? 4 : 0) << r.err;
    before.push_back("a.qx");
    std::sort(before.begin(), before.end());
    EXPECT_EQ(dir.entries(), before);
  }
}

// Weak type variables are refused at the top of a unit without interface only, a value by
// itself and a module (or a functor's result) as a whole.
TEST_F(Typemod_unit, UngeneralizableTypesAreRefusedWithoutInterface) {
  const char* weak = "(fun x -> x) (fun x -> x)";
  struct {
    std::string source;
    std::string report;
  } cases[] = {
      {std::string("let f = ") + weak,
       "File \"a.qx\", line 1, characters 4-5:\n"
       "Error: The type of this expression, '_weak1 -> '_weak1,\n"
       "       contains type variables that cannot be generalized\n"},
      {std::string("module M = struct let f = ") + weak + " end",
       "File \"a.qx\", line 1, characters 0-55:\n"
       "Error: The type of this module, sig val f : '_weak1 -> '_weak1 end,\n"
       "       contains type variables that cannot be generalized\n"},
      {std::string("module F (X : sig end) = struct let f = ") + weak + " end",
       "File \"a.qx\", line 1, characters 0-69:\n"
       "Error: The type of this module,\n"
       "       functor (X : sig end) -> sig val f : '_weak1 -> '_weak1 end,\n"
       "       contains type variables that cannot be generalized\n"},
  };
  for (const auto& c : cases) {
    std::string report = report_of([&] { implementation("a", c.source); });
    EXPECT_EQ(report,
              "File \"a.qx\", line 1:\nWarning 70 [missing-qxi]: Cannot find "
              "interface file.\n" +
                  c.report)
        << c.source;
  }
  // The same unit checked against an interface: the interface fixes the type.
  interface("b", "val f : int -> int");
  EXPECT_EQ(report_of([&] { implementation("b", std::string("let f = ") + weak); }), "");
}

// A local let of one binding without attributes whose pattern names a constructor is typed as
// a match of one case, so that the constructor's type equations reach the body: it is checked
// for exhaustiveness as a match, at the whole let, and its variables are case variables
// (warning 27). Every other let, and every structure-level one, checks each pattern at the
// pattern, reports a lone unused variable with warning 26, and an unused rec flag at the first
// binding's pattern.
TEST_F(Typemod_unit, LetPatternsAreCheckedWhereTheirFormSays) {
  options.warnings = "-70+26+27+39";
  auto at = [](int line, int from, int to) {
    return "File \"a.qx\", line " + std::to_string(line) + ", characters " + std::to_string(from) +
           "-" + std::to_string(to) + ":\n";
  };
  auto partial = [](const char* example) {
    return std::string("Warning 8 [partial-match]: this pattern-matching is not exhaustive.\n"
                       "Here is an example of a case that is not matched:\n") +
           example + "\n";
  };
  const struct {
    const char* source;
    std::string warnings;
  } cases[] = {
      {"let Some y = None", at(1, 4, 10) + partial("None")},
      {"let Some (y, z) = None and (0 | 1) = 2",
       at(1, 4, 15) + partial("None") + at(1, 27, 34) + partial("2")},
      // Typed as a match.
      {"let g p =\n  let Some y = p in y", at(2, 2, 21) + partial("None")},
      {"let g p = let Some y = p in 0",
       at(1, 10, 29) + partial("None") + at(1, 19, 20) +
           "Warning 27 [unused-var-strict]: unused variable y.\n"},
      {"let g p = let (Some y, z) = p in z",
       at(1, 10, 34) + partial("(None, _)") + at(1, 20, 21) +
           "Warning 27 [unused-var-strict]: unused variable y.\n"},
      // Typed as bindings: an attribute, a second binding, no constructor.
      {"let g p = let Some y = p [@@warning \"+8\"] in y", at(1, 14, 20) + partial("None")},
      {"let g p = let x = 1 and Some y = p in y",
       at(1, 24, 30) + partial("None") + at(1, 14, 15) +
           "Warning 26 [unused-var]: unused variable x.\n"},
      {"let g p = let (0, y) = p in 1",
       at(1, 14, 20) + partial("(1, _)") + at(1, 18, 19) +
           "Warning 26 [unused-var]: unused variable y.\n"},
      {"let g () = let rec f = fun x -> x and h = fun y -> y in f",
       at(1, 19, 20) + "Warning 39 [unused-rec-flag]: unused rec flag.\n" + at(1, 38, 39) +
           "Warning 26 [unused-var]: unused variable h.\n"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(warnings_of([&] { implementation("a", c.source); }), c.warnings) << c.source;
}

// The annotations of a let typed as a match: each pattern at its own place (the constructor
// pattern twice, once as the case's computation pattern), y visible in the body, the let's type
// at the let.
TEST_F(Typemod_unit, ALetTypedAsAMatchIsAnnotatedAtItsPatterns) {
  options.warnings = "-70-8";
  options.annotations = true;
  warnings_of([&] { implementation("a", "let g p =\n  let Some y = p in y\n"); });
  EXPECT_EQ(read_file("a.annot"),
            "\"a.qx\" 1 0 4 \"a.qx\" 1 0 5\ntype(\n  'a option -> 'a\n)\n"
            "ident(\n  def g \"a.qx\" 2 10 31 \"a.qx\" 0 0 -1\n)\n"
            "\"a.qx\" 1 0 6 \"a.qx\" 1 0 7\ntype(\n  'a option\n)\n"
            "ident(\n  def p \"a.qx\" 2 10 12 \"a.qx\" 2 10 31\n)\n"
            "\"a.qx\" 2 10 21 \"a.qx\" 2 10 22\ntype(\n  'a\n)\n"
            "ident(\n  def y \"a.qx\" 2 10 30 \"a.qx\" 2 10 31\n)\n"
            "\"a.qx\" 2 10 16 \"a.qx\" 2 10 22\ntype(\n  'a option\n)\ntype(\n  'a option\n)\n"
            "\"a.qx\" 2 10 25 \"a.qx\" 2 10 26\ntype(\n  'a option\n)\n"
            "ident(\n  int_ref p \"a.qx\" 1 0 6 \"a.qx\" 1 0 7\n)\n"
            "\"a.qx\" 2 10 30 \"a.qx\" 2 10 31\ntype(\n  'a\n)\n"
            "ident(\n  int_ref y \"a.qx\" 2 10 21 \"a.qx\" 2 10 22\n)\n"
            "\"a.qx\" 2 10 12 \"a.qx\" 2 10 31\ntype(\n  'a\n)\n");
}

// ---- With an interface ----

TEST_F(Typemod_unit, ImplementationIsCheckedAgainstItsCompiledInterface) {
  options.binary_annotations = true;
  interface("a", "type t\nval x : t\nval f : t -> int");
  const std::string zqi = read_file("a.zqi");
  std::string report = report_of([&] {
    Typedtree::implementation impl =
        implementation("a", "type t = int\nlet x = 3\nlet f y = y\nlet hidden = 4");
    EXPECT_NE(impl.coercion, nullptr);
    EXPECT_EQ(printed(Env::empty(), impl.sig), "type t\nval x : t\nval f : t -> int");
  });
  EXPECT_EQ(report, "");
  EXPECT_EQ(read_file("a.zqi"), zqi);
  EXPECT_TRUE(
      std::holds_alternative<Zqt_format::Implementation>(Zqt_format::read_zqt("a.zqt").annots));

  EXPECT_EQ(report_of([&] { implementation("a", "type t = int\nlet x = 3"); }),
            "File \"a.qx\", line 1:\n"
            "Error: The implementation a.qx does not match the interface ./a.zqi: \n"
            "       The value `f' is required but not provided\n"
            "       File \"a.qxi\", line 3, characters 0-16: Expected declaration\n");
}

TEST_F(Typemod_unit, InterfaceSourceWithoutCompiledInterfaceIsAnError) {
  write_file("a.qxi", "val x : int");
  EXPECT_EQ(report_of([&] { implementation("a", "let x = 1"); }),
            "File \"a.qx\", line 1:\n"
            "Error: Could not find the .zqi file for interface a.qxi.\n");
}

// ---- Failures ----

// What was typed before the failure is written as a partial typed-tree file: the completed
// items newest first and what the failing item had typed, but no structure.
TEST_F(Typemod_unit, FailingUnitWritesItsTypedParts) {
  options.binary_annotations = true;
  const std::string report = report_of([&] {
    implementation("a",
                   "external ( + ) : int -> int -> int = \"%addint\"\nlet x = 1\ntype t = A\nlet y "
                   "= (x, A, x + true)");
  });
  EXPECT_NE(report.find("Error: This expression has type bool"), std::string::npos) << report;
  Zqt_format::zqt_infos infos = Zqt_format::read_zqt("a.zqt");
  const auto* partial = std::get_if<Zqt_format::Partial_implementation>(&infos.annots);
  ASSERT_NE(partial, nullptr);
  std::vector<int> item_lines;
  for (const Zqt_format::binary_part& p : partial->parts) {
    EXPECT_FALSE(std::holds_alternative<Zqt_format::Partial_structure>(p));
    if (const auto* it = std::get_if<Zqt_format::Partial_structure_item>(&p))
      item_lines.push_back(it->item->str_loc.start_pos().line_number);
  }
  EXPECT_EQ(item_lines, (std::vector<int>{3, 2, 1}));
  // The failing item's own parts come first.
  ASSERT_FALSE(partial->parts.empty());
  EXPECT_FALSE(std::holds_alternative<Zqt_format::Partial_structure_item>(partial->parts.front()));
  EXPECT_FALSE(infos.impl_shape.has_value());
}

// When even the partial file cannot be written, the typing error is what the user sees.
TEST_F(Typemod_unit, FailureToWriteThePartialFileKeepsTheTypingError) {
  options.binary_annotations = true;
  const Env::t* env = start("A");
  const std::string text = "let x = (1 : bool)";
  Lexing::lexbuf lb = lexbuf_of("a.qx", text);
  const Parsetree::structure ast = Parse::implementation(lb);
  EXPECT_EQ(report_of([&] { Typemod::type_implementation("a.qx", "missing/a", "A", env, ast); }),
            "File \"a.qx\", line 1, characters 9-10:\n"
            "Error: This expression has type int but an expression was expected of type\n"
            "         bool\n");
}

// A polymorphic variant of n tags matched over its tags: its typing takes memory in n^2.
std::string variant_match(int n) {
  std::string s = "let f (x : [";
  for (int i = 0; i < n; ++i) s += (i ? " | `A" : " `A") + std::to_string(i);
  s += " ]) = match x with\n";
  for (int i = 0; i < n; ++i) s += "  | `A" + std::to_string(i) + " -> " + std::to_string(i) + "\n";
  return s;
}

// A module type constrained over each of its n types: memory in n^2 too.
std::string constrained_signature(int n) {
  std::string s = "module type S = sig\n";
  for (int i = 0; i < n; ++i) s += "  type t" + std::to_string(i) + "\n";
  s += "end\nmodule type T = S with type t0 = int";
  for (int i = 1; i < n; ++i) s += "\n  and type t" + std::to_string(i) + " = int";
  return s + "\n";
}

// The budget of the units typed while it lives.
struct budget_setting {
  Typing_budget::limits_t saved = Typing_budget::limits;
  budget_setting(size_t floor, size_t per_source_byte) {
    Typing_budget::limits = {.floor = floor, .per_source_byte = per_source_byte};
  }
  ~budget_setting() { Typing_budget::limits = saved; }
};

// A unit that takes more than its budget fails with the located error of the construct being
// typed when the memory ran out, implementations and interfaces alike, and the next unit has the
// whole arena again.
TEST_F(Typemod_unit, UnitBeyondItsMemoryBudgetIsRefusedWhereItRanOut) {
  options.binary_annotations = true;
  {
    budget_setting small(size_t{32} << 20, 0);
    const std::string impl = report_of([&] { implementation("a", variant_match(1024)); });
    EXPECT_EQ(impl.rfind("File \"a.qx\", line", 0), 0u) << impl;
    EXPECT_NE(impl.find("\nError: The memory allowed for typing this unit (32 MB) ran out while "
                        "typing this construct.\n"),
              std::string::npos)
        << impl;
    // The typed-tree file says the unit failed but keeps none of it: writing it would take as
    // much memory again.
    const Zqt_format::zqt_infos infos = Zqt_format::read_zqt("a.zqt");
    const auto* partial = std::get_if<Zqt_format::Partial_implementation>(&infos.annots);
    ASSERT_NE(partial, nullptr);
    EXPECT_TRUE(partial->parts.empty());
    const std::string intf = report_of([&] { interface("b", constrained_signature(256)); });
    EXPECT_EQ(intf.rfind("File \"b.qxi\", line", 0), 0u) << intf;
    EXPECT_NE(intf.find("(32 MB) ran out"), std::string::npos) << intf;
  }
  EXPECT_EQ(Typing_arena::current().limit(), SIZE_MAX);
  EXPECT_EQ(report_of([&] { implementation("c", variant_match(64)); }), "");
}

// The budget is the larger of its floor and its share per byte of source. (An arena notices it
// when it takes a chunk, of up to 64 MB: the unit takes some 100 MB.)
TEST_F(Typemod_unit, MemoryBudgetGrowsWithTheSource) {
  struct budget_case {
    size_t floor, per_source_byte;
    bool refused;
  } cases[] = {
      {size_t{8} << 20, 0, true},
      {size_t{8} << 20, size_t{64} << 10, false},
      {size_t{1} << 30, 0, false},
  };
  for (const budget_case& c : cases) {
    SCOPED_TRACE(std::to_string(c.floor) + " " + std::to_string(c.per_source_byte));
    budget_setting b(c.floor, c.per_source_byte);
    const std::string report = report_of([&] { implementation("a", variant_match(800)); });
    if (c.refused)
      EXPECT_NE(report.find("ran out while typing"), std::string::npos) << report;
    else
      EXPECT_EQ(report, "");
  }
}

// Searches that try candidate after candidate hold the memory of one at a time, so that a small
// budget takes what a large one does, with the same warnings: the check of an exhaustive match
// whose counter-examples all fail to type, each trying the 2^11 combinations of the columns
// before the one that fails; a right refutation whose 4,096 values are typed one by one; the
// pressure on a variant type inferred from 3^11 combinations of tags, which closes the type
// (a tag it lacks is refused afterwards). Each took some 3 KB a combination, and several times
// the budget here.
TEST_F(Typemod_unit, MatchChecksTakeTheMemoryOfOneCandidateAtATime) {
  auto columns = [](int n, const std::string& each, const std::string& sep) {
    std::string s;
    for (int i = 0; i < n; ++i) s += (i ? sep : "") + each;
    return s;
  };
  std::string indexes, indexed;
  for (int i = 0; i < 12; ++i) {
    indexes += " a" + std::to_string(i);
    indexed += "a" + std::to_string(i) + " t * ";
  }
  const struct {
    std::string source;
    const char* ending;
  } cases[] = {
      {"type _ g = A : int g | B : int g | C : string g\n"
       "let f (type a) (v : " + columns(12, "a g", " * ") + ") = match v with\n"
       "  | (" + columns(12, "(A | B)", ", ") + ") -> 1\n"
       "  | (" + columns(12, "C", ", ") + ") -> 2\n",
       "typed\n"},
      {"type _ t = I : int t | S : string t\ntype _ e = E1 : int e | E2 : string e\n"
       "let f (type" + indexes + ") (v : " + indexed + "char e) = match v with\n"
       "  | (" + columns(12, "(I | S)", ", ") + ", _) -> .\n",
       "typed\n"},
      {"let f = function (" + columns(11, "(`P | `Q | `R)", ", ") + ") -> 1\n"
       "let g = f (" + columns(10, "`P", ", ") + ", `S)\n",
       "The second variant type does not allow tag(s) `S\n"},
  };
  for (const auto& c : cases) {
    auto typed = [&] {
      return test::outcome_of([&] {
        implementation("a", c.source);
        return std::string("typed\n");
      });
    };
    const std::string unbounded = typed();
    EXPECT_TRUE(unbounded.ends_with(c.ending)) << unbounded;
    budget_setting small(size_t{2} << 20, 0);
    EXPECT_EQ(typed(), unbounded) << c.source;
  }
}

// Typing the same unit after a reset gives the very same file: identifiers, uids and every
// counter start over.
TEST_F(Typemod_unit, ResetMakesTypingReproducible) {
  options.binary_annotations = true;
  const char* source =
      "external ( + ) : int -> int -> int = \"%addint\"\n"
      "type 'a tree = Leaf | Node of 'a tree * 'a * 'a tree\n"
      "let rec size = function Leaf -> 0 | Node (l, _, r) -> size l + 1 + size r\n"
      "module M = struct exception E of int let g x = try size x with E n -> n end\n";
  warnings_of([&] { implementation("a", source); });
  const std::string first = read_file("a.zqt");
  const std::string first_zqi = read_file("a.zqi");
  warnings_of([&] { implementation("a", source); });
  EXPECT_EQ(read_file("a.zqt"), first);
  EXPECT_EQ(read_file("a.zqi"), first_zqi);
}

// ---- Packing ----

TEST_F(Typemod_unit, PackedUnitsReferToEachOtherLocally) {
  warnings_of([&] {
    implementation("a", "type t = int\nlet x : t = 1");
    implementation("b", "let y : A.t = A.x");
  });
  const Env::t* env = start("P");
  const Typedtree::module_coercion* c =
      Typemod::package_units(env, {"a.zqo", "b.zqo"}, "p.zqi", "P");
  EXPECT_EQ(c->kind, Typedtree::Coerce_identity::kind_v);
  EXPECT_EQ(compiled("p"),
            "module A : sig type t = int val x : t end\n"
            "module B : sig val y : A.t end");
}

TEST_F(Typemod_unit, PackedInterfaceMustNotDeclareValues) {
  interface("c", "type t\nexternal id : 'a -> 'a = \"%identity\"\nmodule M : sig type u end");
  interface("d", "val v : int");
  const Env::t* env = start("P");
  EXPECT_EQ(report_of([&] { Typemod::package_units(env, {"c.zqi"}, "p.zqi", "P"); }), "");
  EXPECT_EQ(report_of([&] { Typemod::package_units(start("P"), {"d.zqi"}, "p.zqi", "P"); }),
            "File \"_none_\", line 1:\n"
            "Error: The interface d.zqi declares values, not just types.\n"
            "       An implementation must be provided.\n");
}

// ---- The expression typer's start-up ----

// The forward references of the expression typer are filled by module typing's start-up, and
// fail an internal assertion until then.
TEST_F(Typemod_unit, ModuleTypingFillsTheExpressionTypersReferences) {
  const char* source =
      "module M = struct type t = A | B end\n"
      "let f = function M.(A) -> 0 | M.(B) -> 1\n"
      "let g x = let module N = struct let y = x end in N.y\n";
  EXPECT_EQ(warnings_of([&] { implementation("a", source); }),
            "File \"a.qx\", line 1:\nWarning 70 [missing-qxi]: Cannot find interface file.\n");
  const Env::t* env = start("A");
  Typecore::init();  // as before module typing started
  Lexing::lexbuf lb = lexbuf_of("a.qx", "let g x = let module N = struct end in x");
  const Parsetree::structure ast = Parse::implementation(lb);
  EXPECT_THROW(Typemod::type_structure(false, false, std::nullopt, env, ast), Assert_failure);
}

TEST_F(Typemod_unit, DelayedChecksOfTheEnvironmentRunInQueueOrder) {
  std::string order;
  Typecore::reset_delayed_checks();
  Env::add_delayed_check_ref([&] { order += "env "; });
  Persistent_env::add_delayed_check_ref([&] { order += "store "; });
  Typecore::add_delayed_check([&] { order += "typer "; });
  Env::add_delayed_check_ref([&] { order += "env2"; });
  Typecore::force_delayed_checks();
  EXPECT_EQ(order, "env store typer env2");
}

// Every typer's report is found after start-up, the earlier registered among the later.
TEST_F(Typemod_unit, ErrorsOfEveryTyperAreReported) {
  struct {
    const char* source;
    const char* report_start;
  } cases[] = {
      {"let x = (1 : bool)", "File \"a.qx\", line 1, characters 9-10:\nError: This expression"},
      {"type t = t", "File \"a.qx\", line 1, characters 0-10:\nError: The type abbreviation t"},
      {"type t = int type t = bool",
       "File \"a.qx\", line 1, characters 13-26:\nError: Multiple definition of the type name t"},
      {"module M : sig val x : int end = struct end",
       "File \"a.qx\", line 1, characters 33-43:\nError: Signature mismatch:"},
  };
  for (const auto& c : cases) {
    const std::string report = report_of([&] { implementation("a", c.source); });
    EXPECT_EQ(report.substr(0, std::string(c.report_start).size()), c.report_start) << report;
  }
}

// Small whole programs, typed as units without interface: their compiled signatures.
TEST_F(Typemod_unit, SmallProgramsTypeEndToEnd) {
  const std::string prelude =
      "external ( + ) : int -> int -> int = \"%addint\"\n"
      "external ( - ) : int -> int -> int = \"%subint\"\n"
      "external ( = ) : 'a -> 'a -> bool = \"%equal\"\n"
      "external raise : exn -> 'a = \"%raise\"\n";
  struct {
    const char* source;
    const char* sig;
  } programs[] = {
      // Abstract stacks behind a signature, a functor over them, exceptions.
      {"module type STACK = sig\n"
       "  type 'a t\n"
       "  exception Empty\n"
       "  val empty : 'a t\n"
       "  val push : 'a -> 'a t -> 'a t\n"
       "  val pop : 'a t -> 'a * 'a t\n"
       "end\n"
       "module Stack : STACK = struct\n"
       "  type 'a t = 'a list\n"
       "  exception Empty\n"
       "  let empty = []\n"
       "  let push x s = x :: s\n"
       "  let pop = function [] -> raise Empty | x :: s -> (x, s)\n"
       "end\n"
       "module Count (S : STACK) = struct\n"
       "  let rec drain n s = match S.pop s with\n"
       "    | (_, rest) -> drain (n + 1) rest\n"
       "    | exception S.Empty -> n\n"
       "end\n"
       "module C = Count (Stack)\n"
       "let three = C.drain 0 (Stack.push 1 (Stack.push 2 (Stack.push 3 Stack.empty)))\n",
       "module type STACK =\n"
       "  sig\n"
       "    type 'a t\n"
       "    exception Empty\n"
       "    val empty : 'a t\n"
       "    val push : 'a -> 'a t -> 'a t\n"
       "    val pop : 'a t -> 'a * 'a t\n"
       "  end\n"
       "module Stack : STACK\n"
       "module Count :\n"
       "  functor (S : STACK) -> sig val drain : int -> 'a S.t -> int end\n"
       "module C : sig val drain : int -> 'a Stack.t -> int end\n"
       "val three : int"},
      // A typed evaluator: existential-free GADTs, locally abstract types, records.
      {"type _ term =\n"
       "  | Int : int -> int term\n"
       "  | Bool : bool -> bool term\n"
       "  | Add : int term * int term -> int term\n"
       "  | If : bool term * 'a term * 'a term -> 'a term\n"
       "  | Eq : int term * int term -> bool term\n"
       "let rec eval : type a. a term -> a = function\n"
       "  | Int n -> n\n"
       "  | Bool b -> b\n"
       "  | Add (a, b) -> eval a + eval b\n"
       "  | If (c, t, e) -> if eval c then eval t else eval e\n"
       "  | Eq (a, b) -> eval a = eval b\n"
       "type counter = { name : string; mutable hits : int }\n"
       "let hit c = c.hits <- c.hits + 1; c\n"
       "let v = eval (If (Eq (Int 1, Add (Int 0, Int 1)), Int 10, Int 20))\n",
       "type _ term =\n"
       "    Int : int -> int term\n"
       "  | Bool : bool -> bool term\n"
       "  | Add : int term * int term -> int term\n"
       "  | If : bool term * 'a term * 'a term -> 'a term\n"
       "  | Eq : int term * int term -> bool term\n"
       "val eval : 'a term -> 'a\n"
       "type counter = { name : string; mutable hits : int; }\n"
       "val hit : counter -> counter\n"
       "val v : int"},
      // Labels, optional arguments, polymorphic variants, or-patterns and guards.
      {"let rec range ?(step = 1) ~from ~upto =\n"
       "  if from = upto then [] else from :: range ~step ~from:(from + step) ~upto\n"
       "let classify = function\n"
       "  | `Zero | `Small 0 -> \"none\"\n"
       "  | `Small n when n = 1 -> \"one\"\n"
       "  | `Small _ -> \"some\"\n"
       "  | `Big -> \"many\"\n"
       "let names = range ~from:0 ~upto:3\n",
       "val range : ?step:int -> from:int -> upto:int -> int list\n"
       "val classify : [< `Big | `Small of int | `Zero ] -> string\n"
       "val names : ?step:int -> int list"},
  };
  for (const auto& p : programs) {
    std::string sig;
    const std::string report = report_of(
        [&] { sig = printed(Env::empty(), implementation("a", prelude + p.source).sig); });
    EXPECT_EQ(report, "") << p.source;
    const std::string prelude_sig =
        "external ( + ) : int -> int -> int = \"%addint\"\n"
        "external ( - ) : int -> int -> int = \"%subint\"\n"
        "external ( = ) : 'a -> 'a -> bool = \"%equal\"\n"
        "external raise : exn -> 'a = \"%raise\"\n";
    EXPECT_EQ(sig, prelude_sig + p.sig) << p.source;
  }
}

// Classes, class types, immediate objects, functors and first-class modules in one unit; the
// classes and their types also come back from the compiled interface.
TEST_F(Typemod_unit, UnitWithClassesTypesEndToEnd) {
  const std::string source =
      "external ( *. ) : float -> float -> float = \"%mulfloat\"\n"
      "class type shape = object method area : float end\n"
      "module type SHAPE = sig class c : float -> shape end\n"
      "class virtual named = object method virtual area : float method name = \"?\" end\n"
      "class dot = object inherit named method area = 0. end\n"
      "module Square = struct class c s = object method area = s *. s end end\n"
      "module Scale (S : SHAPE) = struct\n"
      "  class c k s = object (self) inherit S.c (k *. s) method twice = (self :> shape) end\n"
      "end\n"
      "module Big = Scale (Square)\n"
      "let area (module S : SHAPE) x = (new S.c x)#area\n"
      "let unit_square = object method area = area (module Square : SHAPE) 1. end\n"
      "let total (l : #shape list) = l\n";
  const std::string sig =
      "external ( *. ) : float -> float -> float = \"%mulfloat\"\n"
      "class type shape = object method area : float end\n"
      "module type SHAPE = sig class c : float -> object method area : float end end\n"
      "class virtual named :\n  object method virtual area : float method name : string end\n"
      "class dot : object method area : float method name : string end\n"
      "module Square : sig class c : float -> object method area : float end end\n"
      "module Scale :\n  functor (S : SHAPE) ->\n    sig\n      class c :\n        float -> "
      "float -> object method area : float method twice : shape end\n    end\n"
      "module Big :\n  sig\n    class c :\n      float -> float -> object method area : float "
      "method twice : shape end\n  end\n"
      "val area : (module SHAPE) -> float -> float\n"
      "val unit_square : < area : float >\n"
      "val total : (#shape as 'a) list -> 'a list";
  std::string typed;
  EXPECT_EQ(report_of([&] { typed = printed(Env::empty(), implementation("a", source).sig); }), "");
  EXPECT_EQ(typed, sig);
  EXPECT_EQ(compiled("a"), sig);
}

// The occur checks of a list literal nested n deep stop at the types they found settled (the
// element type of each level holds the one below), and so do those of other nested values and
// of their errors: every output of the unit, down to the bytes of its files, is what it is when
// nothing is noted.
TEST_F(Typemod_unit, SettledTypesChangeNoOutput) {
  auto nested = [](int n, const std::string& leaf) {
    return std::string(static_cast<size_t>(n), '[') + leaf +
           std::string(static_cast<size_t>(n), ']');
  };
  auto repeat = [](const std::string& s, int n) {
    std::string out;
    for (int i = 0; i < n; ++i) out += s;
    return out;
  };
  const std::string programs[] = {
      "let v = " + nested(200, "1") + "\n",
      "let f x = " + nested(100, "x") + "\nlet g () = (f 1, f [true], f f)\n",
      "let v = [" + nested(60, "1") + "; " + nested(60, "2") + "]\nlet w = (v, [v; v], [[v]])\n",
      "let v = [" + nested(60, "(1, [None])") + "; " + nested(60, "(2, [Some (fun x -> x)])") +
          "]\n",
      "type r = { a : r option; b : int list }\nlet v = " + repeat("{ b = [1]; a = Some ", 60) +
          "{ a = None; b = [] }" + repeat(" }", 60) + "\n",
      "type _ t = I : int t | L : 'a t -> 'a list t\nlet v = " + repeat("L (", 60) + "I" +
          repeat(")", 60) +
          "\nlet rec f : type a. a t -> a -> int = fun t x -> match t with\n"
          "  | I -> x\n  | L t -> (match x with [] -> 0 | y :: _ -> f t y)\nlet n = f v " +
          nested(60, "1") + "\n",
      "let v = ref " + nested(60, "[]") + "\nlet () = v := [[" + nested(58, "1") + "]]\n",
      // Errors, reported with the whole types.
      "let v = [" + nested(60, "1") + "; " + nested(60, "true") + "]\n",
      "let v = [" + nested(60, "1") + "; " + nested(61, "1") + "]\n",
      "let v : int" + repeat(" list", 62) + " = " + nested(60, "1") + "\n",
      "let f x = [x; " + nested(40, "x") + "]\n",
  };
  options.binary_annotations = true;
  options.annotations = true;
  auto outputs = [&](const std::string& source) {
    std::string out = test::outcome_of([&] {
      implementation("a", source);
      return std::string("typed\n");
    });
    for (const char* f : {"a.zqt", "a.zqi", "a.annot"}) {
      out += std::string("--- ") + f + "\n";
      if (Sys::file_exists(f)) {
        out += read_file(f);
        Sys::remove(f);
      }
    }
    return out;
  };
  struct notes_off {
    notes_off() { Types::detail::note_settled_nodes = false; }
    ~notes_off() { Types::detail::note_settled_nodes = true; }
  };
  for (const std::string& p : programs) {
    const std::string with = outputs(p);
    std::string without;
    {
      notes_off off;
      without = outputs(p);
    }
    // Not EXPECT_EQ: the outputs hold megabytes.
    EXPECT_TRUE(with == without) << p.substr(0, 80);
    EXPECT_NE(with.find("--- a.zqt\nVesk"), std::string::npos) << p.substr(0, 80);
  }

  // The checks of the list did stop at settled types.
  {
    const Env::t* env = start("A");
    Lexing::lexbuf lb = lexbuf_of("a.qx", programs[0]);
    Typemod::type_structure(false, false, std::nullopt, env, Parse::implementation(lb));
    EXPECT_TRUE(Types::any_settled());
  }
  // The list's type, n levels deep, as "-i" prints it.
  warnings_of([&] { implementation("a", programs[0]); });
  std::string sig = compiled("a");
  sig.erase(std::remove_if(sig.begin(), sig.end(), [](char c) { return c == ' ' || c == '\n'; }),
            sig.end());
  EXPECT_EQ(sig, "valv:int" + repeat("list", 200));
}

// A library's compiled interface is decoded once per run and serves every unit after: each
// program typed against it, in one run after others, reports exactly what it reports in a
// process that decodes the interface for itself (signature, typed tree, warnings, errors).
TEST_F(Typemod_unit, UnitsTypedOneAfterAnotherSeeTheLibraryAlike) {
  interface("lib",
            "external ( + ) : int -> int -> int = \"%addint\"\n"
            "type 'a tree = Leaf | Node of 'a tree * 'a * 'a tree\n"
            "type r = { name : string; mutable count : int }\n"
            "type _ expr = Int : int -> int expr | Bool : bool -> bool expr\n"
            "type pv = [ `A | `B of int ]\n"
            "type 'a cell = < get : 'a; set : 'a -> unit >\n"
            "exception Oops of string\n"
            "val size : 'a tree -> int\n"
            "val make : string -> r\n"
            "val eval : 'a expr -> 'a\n"
            "val poly : < get : int; .. > -> int\n"
            "module type ORD = sig type t val compare : t -> t -> int end\n"
            "module Make (O : ORD) : sig type elt = O.t type t val empty : t "
            "val add : elt -> t -> t end\n"
            "module Sub : sig type t = private int val of_int : int -> t "
            "module Deep : sig val v : t tree end end\n"
            "class counter : int -> object method get : int method incr : unit end\n");
  const char* programs[] = {
      "open Lib\nlet s = size (Node (Leaf, 1, Leaf)) + 1\nlet r = make \"x\"\nlet () = r.count <- 2",
      "module S = Lib.Make (struct type t = int let compare (_ : int) _ = 0 end)\n"
      "let e = S.add 1 S.empty",
      "let x : string = Lib.size Lib.Leaf",
      "let f x = try Lib.size x with Lib.Oops s -> Lib.size (Lib.Node (Lib.Leaf, s, Lib.Leaf))",
      "include Lib",
      "module type T = module type of Lib.Sub\n"
      "let g (x : Lib.pv) = match x with `A -> 0 | `B n -> n\nlet d = Lib.Sub.Deep.v",
      "let e = Lib.eval (Lib.Int 3)\nlet o = new Lib.counter 1\nlet n = Lib.poly o",
      "let _ = (Lib.make \"a\" : Lib.pv)",
      "let h : type a. a Lib.expr -> a = function Lib.Int n -> n | Lib.Bool b -> b",
      "module M : Lib.ORD = struct type t = Lib.Sub.t let compare _ _ = 0 end\n"
      "let c (x : int Lib.cell) = x#set (Lib.( + ) x#get (Lib.size Lib.Leaf))\n"
      "let bad = (Lib.Sub.of_int 1 : int)",
  };
  auto outcome = [&](const std::string& text) {
    return test::outcome_of([&] {
      Typedtree::implementation impl = implementation("a", text);
      return printed(Env::empty(), impl.sig) + "\n" +
             Format::asprintf("%a", Printtyped::implementation, impl.str);
    });
  };
  std::vector<std::string> alone;
  for (const char* p : programs) {
    test::process_result r = test::run_forked([&] {
      const std::string o = outcome(p);
      std_out().output_string(o);
    });
    ASSERT_EQ(r.status, 0) << p;
    alone.push_back(r.out);
  }
  for (int round = 0; round < 2; ++round)
    for (size_t i = 0; i < std::size(programs); ++i)
      EXPECT_EQ(outcome(programs[i]), alone[i]) << programs[i];
}

}  // namespace
}  // namespace tavik::typemod_unit_test
