// Every program, failing with standard error closed or full: the report cannot be written, and
// the program still ends with its failure status, never with a signal (an abort, 134, when the
// escaping exception's handler raised again on its flush).
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/support/process.h"

namespace tavik {
namespace {

TEST(NowhereToReport, EveryProgramEndsWithItsFailureStatus) {
  test::temp_dir dir;
  const std::string missing = dir.file("missing.zqo");
  const struct {
    const char* program;
    std::vector<std::string> args;
  } cases[] = {
      {"bcview", {missing}},
      {"treeinfo", {dir.file("missing.zqt")}},
      {"treeinfo", {"-src", dir.file("missing.zqt")}},
      {"bcdiff", {missing, missing}},
      {"bcslim", {missing, dir.file("out")}},
      {"extneeds", {missing}},
  };
  for (const auto& c : cases) {
    std::vector<std::string> argv = {test::program_path(c.program)};
    argv.insert(argv.end(), c.args.begin(), c.args.end());
    // Reported as usual: the failure status to expect.
    const test::process_result reported = test::run_command(argv);
    ASSERT_EQ(reported.status, 2) << c.program << ": " << reported.err;
    ASSERT_NE(reported.err, "") << c.program;
    for (test::error_sink sink : {test::error_sink::closed, test::error_sink::full}) {
      const test::process_result r = test::run_command(argv, sink);
      EXPECT_EQ(r.status, reported.status)
          << c.program << " " << c.args.back() << " with standard error "
          << (sink == test::error_sink::closed ? "closed" : "full");
      EXPECT_EQ(r.out, reported.out) << c.program;
    }
  }
}

}  // namespace
}  // namespace tavik
