#include "tavik/utils/arg.h"

#include <gtest/gtest.h>

#include "tests/support/process.h"
#include "tavik/utils/channels.h"
#include "tavik/utils/program.h"

namespace tavik {
namespace {

// A parse of `args` against a small option list; everything it does is logged on stdout.
test::process_result parse_args(std::vector<std::string> args) {
  return test::run_forked([&] {
    auto log = [](const std::string& s) { std_out().output_string(s + ";"); };
    std::vector<Arg::option> options = {
        {"-flag", Arg::Unit([&] { log("flag"); }), " : set the flag"},
        {"-name", Arg::String([&](const std::string& s) { log("name=" + s); }), "<n> a name"},
        {"-n", Arg::Int([&](long n) { log("n=" + std::to_string(n)); }), "<int> a number"},
        {"-mode", Arg::Symbol({"fast", "slow"}, [&](const std::string& s) { log("mode=" + s); }),
         " the mode"},
        {"-args", Arg::Expand(Arg::read_arg), "<file> more"},
        {"-args0", Arg::Expand(Arg::read_arg0), "<file> more"},
    };
    args.insert(args.begin(), "prog");
    Arg::parse_argv(args, 1, options, [&](const std::string& s) { log("anon=" + s); },
                    "prog [OPTIONS] FILES");
  });
}

const char* kUsage =
    "prog [OPTIONS] FILES\n"
    "  -flag  : set the flag\n"
    "  -name <n> a name\n"
    "  -n <int> a number\n"
    "  -mode {fast|slow} the mode\n"
    "  -args <file> more\n"
    "  -args0 <file> more\n"
    "  -help  Display this list of options\n"
    "  --help  Display this list of options\n";

TEST(Arg, InOrder) {
  auto r = parse_args({"a", "-flag", "b", "-name", "x", "-n", "0x10", "-mode", "slow", "-name=y"});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out, "anon=a;flag;anon=b;name=x;n=16;mode=slow;name=y;");
}

TEST(Arg, Errors) {
  struct {
    std::vector<std::string> args;
    std::string message;
  } cases[] = {
      {{"-bogus"}, "prog: unknown option '-bogus'.\n"},
      {{"-name"}, "prog: option '-name' needs an argument.\n"},
      {{"-n", "ten"}, "prog: wrong argument 'ten'; option '-n' expects an integer.\n"},
      {{"-mode", "x"}, "prog: wrong argument 'x'; option '-mode' expects one of: fast slow.\n"},
  };
  for (const auto& c : cases) {
    auto r = parse_args(c.args);
    EXPECT_EQ(r.status, 2);
    EXPECT_EQ(r.err, c.message + kUsage);
  }
  // Handlers already run stay run.
  auto r = parse_args({"a", "-bogus", "b"});
  EXPECT_EQ(r.out, "anon=a;");
}

// Integer arguments are read in the language's integer syntax, and nothing else is taken.
TEST(Arg, IntegerArguments) {
  struct {
    std::string text;
    const char* logged;  // null: refused
  } cases[] = {
      {"-12", "n=-12;"},
      {"+7", "n=7;"},
      {"1_000", "n=1000;"},
      {"0b101", "n=5;"},
      {"0o17", "n=15;"},
      {"0u10", "n=10;"},
      {"-0x10", "n=-16;"},
      {"4611686018427387903", "n=4611686018427387903;"},
      {"4611686018427387904", nullptr},
      {"0x0x5", nullptr},
      {" 5", nullptr},
      {"5 ", nullptr},
      {"_5", nullptr},
      {"", nullptr},
  };
  for (const auto& c : cases) {
    auto r = parse_args({"-n", c.text});
    if (c.logged) {
      EXPECT_EQ(r.status, 0) << c.text;
      EXPECT_EQ(r.out, c.logged) << c.text;
    } else {
      EXPECT_EQ(r.status, 2) << c.text;
      EXPECT_EQ(r.err, "prog: wrong argument '" + c.text + "'; option '-n' expects an integer.\n" +
                           kUsage);
    }
  }
}

TEST(Arg, Help) {
  for (const char* h : {"-help", "--help"}) {
    auto r = parse_args({"a", h, "b"});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, "anon=a;" + std::string(kUsage));
    EXPECT_EQ(r.err, "");
  }
}

TEST(Arg, ExpandFromFiles) {
  test::temp_dir dir;
  test::write_file(dir.file("lines"), "x\r\n-flag\n\ny\n");
  test::write_file(dir.file("nul"), std::string("p\0-n\0" "3\0q\r", 10));
  auto r = parse_args({"a", "-args", dir.file("lines"), "b", "-args0", dir.file("nul"), "c"});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out, "anon=a;anon=x;flag;anon=;anon=y;anon=b;anon=p;n=3;anon=q\r;anon=c;");
  auto missing = parse_args({"-args", dir.file("none")});
  EXPECT_EQ(missing.status, 99);  // the Sys_error escapes to the caller
}

// An argument file that names itself, directly or through others, is refused when the cycle
// closes; a file read twice side by side, or again by an option it leaves without its argument,
// is no cycle.
TEST(Arg, ExpansionCycles) {
  test::temp_dir dir;
  std::string self = dir.file("self"), a = dir.file("a"), b = dir.file("b");
  test::write_file(self, "x\n-args\n" + self + "\n");
  test::write_file(a, "in_a\n-args0\n" + b + "\n");
  test::write_file(b, std::string("in_b") + '\0' + "-args" + '\0' + a + '\0');
  auto cycle = [](const std::string& key, const std::string& file) {
    return "prog: option '" + key + "' expands '" + file + "' again inside its own expansion.\n";
  };
  struct {
    std::vector<std::string> args;
    std::string out, message;
  } cases[] = {
      {{"-args", self}, "anon=x;", cycle("-args", self)},
      {{"-args=" + self}, "anon=x;", cycle("-args", self)},
      {{"-args", a}, "anon=in_a;anon=in_b;", cycle("-args", a)},
      {{"-args0", b}, "anon=in_b;anon=in_a;", cycle("-args0", b)},
  };
  for (const auto& c : cases) {
    auto r = parse_args(c.args);
    EXPECT_EQ(r.status, 2);
    EXPECT_EQ(r.out, c.out);
    EXPECT_EQ(r.err, c.message + kUsage);
  }
  std::string leaf = dir.file("leaf");
  test::write_file(leaf, "l\n");
  test::write_file(a, "-args\n" + leaf + "\n-args\n" + leaf + "\n");
  auto side_by_side = parse_args({"-args", leaf, "-args", a, "-args", leaf});
  EXPECT_EQ(side_by_side.status, 0);
  EXPECT_EQ(side_by_side.out, "anon=l;anon=l;anon=l;anon=l;");
  std::string dangling = dir.file("dangling");
  test::write_file(dangling, "d\n-args\n");
  auto outside = parse_args({"-args", dangling, dangling, leaf});
  EXPECT_EQ(outside.status, 0) << outside.err;
  EXPECT_EQ(outside.out, "anon=d;anon=d;anon=l;");
}

TEST(Arg, Align) {
  std::vector<Arg::option> options = {
      {"-o", Arg::String([](const std::string&) {}), "<file> Dump to file <file> (or stdout if -)"},
      {"-annot", Arg::Unit([] {}), " Generate the corresponding .annot file"},
      {"-save-zqt-info", Arg::Unit([] {}), " Encapsulate additional zqt information"},
      {"-args", Arg::Unit([] {}), "<file> Read additional newline separated command line "
                                  "arguments \n      from <file>"},
  };
  std::string u = Arg::usage_string(Arg::align(options), "usage");
  EXPECT_EQ(u,
            "usage\n"
            "  -o <file>       Dump to file <file> (or stdout if -)\n"
            "  -annot          Generate the corresponding .annot file\n"
            "  -save-zqt-info  Encapsulate additional zqt information\n"
            "  -args <file>    Read additional newline separated command line arguments \n"
            "      from <file>\n"
            "  -help           Display this list of options\n"
            "  --help          Display this list of options\n");

  // The cut is after the first tab when there is one, else after the first space; a text with
  // neither is padded at its end.
  std::vector<Arg::option> others = {
      {"-t", Arg::Unit([] {}), "<n> x\tdesc"},
      {"-w", Arg::Unit([] {}), "word"},
      {"-long-option", Arg::Unit([] {}), " d"},
  };
  EXPECT_EQ(Arg::usage_string(Arg::align(others), "usage"),
            "usage\n"
            "  -t <n> x\t     desc\n"
            "  -w word       \n"
            "  -long-option  d\n"
            "  -help         Display this list of options\n"
            "  --help        Display this list of options\n");
}

}  // namespace
}  // namespace tavik
