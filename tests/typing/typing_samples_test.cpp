// End to end: sample programs of our own (tests/data/typing/NAME.qx), each using many of the
// constructs the typers cover, typed with the initial environment to the signature "-i" prints
// (NAME.sig, written by hand); and wrong versions of them, to their exact reports.
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>

#include "parsing/location.h"
#include "parsing/parse.h"
#include "tests/support/global_state.h"
#include "tests/support/typing_source.h"
#include "typing/env.h"
#include "typing/printtyp_env.h"
#include "typing/printtyp_modules.h"
#include "typing/typemod.h"
#include "utils/format.h"
#include "utils/lexing.h"
#include "utils/program.h"

namespace tavik::typing_samples_test {
namespace {

std::string read_sample(const std::string& name) {
  const char* dir = std::getenv("TAVIK_TEST_DATA");
  if (!dir) {
    ADD_FAILURE() << "TAVIK_TEST_DATA is not set: run the tests through ctest";
    return "";
  }
  std::ifstream in(std::string(dir) + "/typing/" + name, std::ios::binary);
  if (!in) ADD_FAILURE() << "cannot read the sample " << name;
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

// The simplified signature of the program as "-i" prints it, or the report of its first error.
std::string typed(const std::string& source) {
  std::string out;
  std::string report = test::report_of([&] {
    Location::input_name = "sample.qx";
    Lexing::lexbuf lb = Lexing::from_string(source);
    Location::init(lb, "sample.qx");
    const Parsetree::structure str = Parse::implementation(lb);
    const Env::t* env = Typemod::initial_env(Location::none, true, std::nullopt, {});
    Typemod::structure_result r = Typemod::type_structure(false, false, std::nullopt, env, str);
    Format::formatter f(out);
    Printtyp::wrap_printing_env(false, env, [&] {
      Printtyp::printed_signature("sample.qx", f, Typemod::simplify(r.env, r.names, r.sig));
    });
    Format::pp_print_newline(f);
  });
  return report.empty() ? out : report;
}

class Typing_samples : public test::Fresh_state {};

TEST_F(Typing_samples, SamplesTypeToTheirSignatures) {
  for (const char* name : {"shapes", "modules", "objects"})
    EXPECT_EQ(typed(read_sample(std::string(name) + ".qx")),
              read_sample(std::string(name) + ".sig"))
        << name;
}

// One line of a sample changed: the report of the first error, and nothing else.
TEST_F(Typing_samples, WrongSamplesGiveTheirReports) {
  struct {
    const char* sample;
    const char* from;
    const char* to;
    const char* report;
  } cases[] = {
      {"shapes", "  | Pair (a, b) -> (eval a, eval b)", "  | Pair (a, b) -> eval a",
       "File \"sample.qx\", line 53, characters 19-25:\n"
       "Error: This expression has type $0 but an expression was expected of type\n"
       "         a = $0 * $1\n"},
      {"shapes", "let small = Extended.(mem 1 (singleton 1))",
       "let small = Extended.(mem true (singleton 1))",
       "File \"sample.qx\", line 90, characters 26-30:\n"
       "Error: This expression has type bool but an expression was expected of type\n"
       "         Extended.elt = int\n"},
      {"shapes", "  let add x s = if mem x s then s else x :: s", "",
       "File \"sample.qx\", lines 70-76, characters 54-3:\n"
       "Error: Signature mismatch:\n"
       "       ...\n"
       "       The value `add' is required but not provided\n"
       "       File \"sample.qx\", line 66, characters 2-25: Expected declaration\n"},
      {"shapes", "    method area = side * side", "",
       "File \"sample.qx\", lines 115-120, characters 2-5:\n"
       "Error: This non-virtual class has virtual methods.\n"
       "       The following methods are virtual : area\n"},
      {"shapes",
       "let first = match set_of (module Int_order) with (module S) -> S.mem 2 (S.add 2 S.empty)",
       "let first = match set_of (module Int_order) with (module S) -> S.mem true S.empty",
       "File \"sample.qx\", line 96, characters 69-73:\n"
       "Error: This expression has type bool but an expression was expected of type\n"
       "         S.elt = int\n"},
      {"shapes", "  let test n = (not (n = 0)) && Even.test (n - 1)", "  let test n = Even.test",
       "File \"sample.qx\", lines 102-104, characters 43-3:\n"
       "Error: Signature mismatch:\n"
       "       Modules do not match:\n"
       "         sig val test : 'a -> int -> bool end\n"
       "       is not included in\n"
       "         sig val test : int -> bool end\n"
       "       Values do not match:\n"
       "         val test : 'a -> int -> bool\n"
       "       is not included in\n"
       "         val test : int -> bool\n"
       "       The type int -> int -> bool is not compatible with the type\n"
       "         int -> bool\n"
       "       Type int -> bool is not compatible with type bool \n"
       "       File \"sample.qx\", line 102, characters 14-36: Expected declaration\n"
       "       File \"sample.qx\", line 103, characters 6-10: Actual declaration\n"},
  };
  for (const auto& c : cases) {
    std::string source = read_sample(std::string(c.sample) + ".qx");
    const size_t at = source.find(c.from);
    ASSERT_NE(at, std::string::npos) << c.from;
    source.replace(at, std::string(c.from).size(), c.to);
    EXPECT_EQ(typed(source), c.report) << c.to;
  }
}

}  // namespace
}  // namespace tavik::typing_samples_test

namespace tavik::typing_samples_test {
namespace {

// Nesting n deep: lets, matches and functions around one another.
std::string nested(int n) {
  std::string s = "external ( + ) : int -> int -> int = \"%addint\"\nlet deep x =\n";
  std::string close;
  for (int i = 0; i < n; ++i) {
    switch (i % 3) {
      case 0: s += "let y = x + 1 in\n"; break;
      case 1: s += "match y with 0 -> x | _ ->\n"; break;
      default:
        s += "(fun x ->\n";
        close += ") 1";
        break;
    }
  }
  return s + "x" + close + "\n";
}

// On the programs' large stack deep programs type (or the parser refuses their depth with a
// located error); on a small stack typing stops with the located report of the construct too
// deep, never a signal.
TEST_F(Typing_samples, DeepProgramsTypeOrStopCleanly) {
  for (int n : {3000, 30000}) {
    const std::string out = typed(nested(n));
    EXPECT_TRUE(out.starts_with("external ( + )") || out.starts_with("File \"sample.qx\""))
        << n << ": " << out.substr(0, 200);
  }
  std::string small;
  run_with_stack(size_t{1} << 18, [&] { small = typed(nested(3000)); });
  EXPECT_TRUE(small.starts_with("File \"sample.qx\"")) << small.substr(0, 200);
  EXPECT_NE(small.find("Error: This construct is nested too deeply to be typed."),
            std::string::npos)
      << small.substr(0, 200);
}

}  // namespace
}  // namespace tavik::typing_samples_test
