#include "tavik/driver/startup.h"

#include <sys/resource.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstring>

#include <gtest/gtest.h>

#include "tests/support/global_state.h"
#include "tests/support/process.h"
#include "tavik/utils/channels.h"
#include "tavik/utils/clflags.h"
#include "tavik/utils/exn.h"
#include "tavik/utils/format.h"
#include "tavik/utils/load_path.h"
#include "tavik/utils/misc_fatal.h"
#include "tavik/utils/program.h"

namespace tavik {
namespace {

test::process_result run(const std::function<void()>& program) {
  return test::run_forked([&] {
    char name[] = "prog";
    char* argv[] = {name, nullptr};
    _exit(run_program(1, argv, program));
  });
}

TEST(Program, EscapingExceptions) {
  struct {
    std::function<void()> program;
    std::string err;
  } cases[] = {
      {[] { throw Failure("boom"); }, "Fatal error: exception Failure(\"boom\")\n"},
      {[] { throw Not_found(); }, "Fatal error: exception Not_found\n"},
      {[] { Misc::fatal_error("Longident.flat"); },
       ">> Fatal error: Longident.flat\nFatal error: exception Misc.Fatal_error\n"},
      // clang-format off
      {[] { TAVIK_ASSERT(false); }, "Fatal error: exception Assert_failure(\"tests/driver/startup_test.cpp\", " + std::to_string(__LINE__) + ", 0)\n"},
      // clang-format on
  };
  for (const auto& c : cases) {
    auto r = run([&] {
      std_out().output_string("partial");  // flushed before the report
      c.program();
    });
    EXPECT_EQ(r.status, 2);
    EXPECT_EQ(r.out, "partial");
    EXPECT_EQ(r.err, c.err);
  }
}

// With standard error closed or full, the escaping exception's message cannot be written: the
// program still ends with status 2 and what standard output holds, not with a signal.
TEST(Program, EscapingExceptionWithNowhereToReport) {
  for (test::error_sink sink : {test::error_sink::closed, test::error_sink::full}) {
    auto r = test::run_forked(
        [&] {
          char name[] = "prog";
          char* argv[] = {name, nullptr};
          _exit(run_program(1, argv, [] {
            std_out().output_string("partial");
            Format::eprintf("pending on standard error");
            throw Failure("boom");
          }));
        },
        sink);
    EXPECT_EQ(r.status, 2) << (sink == test::error_sink::closed ? "closed" : "full");
    EXPECT_EQ(r.out, "partial");
  }
}

TEST(Program, NormalEndAndExit) {
  auto ok = run([] { std_out().output_string("done\n"); });
  EXPECT_EQ(ok.status, 0);
  EXPECT_EQ(ok.out, "done\n");
  auto ex = run([] {
    std_out().output_string("before");
    at_exit([] { std_out().output_string(" at exit"); });
    tavik::exit(3);
  });
  EXPECT_EQ(ex.status, 3);
  EXPECT_EQ(ex.out, "before at exit");
}

// Past the file-size limit a write fails with an error the program can clean up after, instead
// of the signal ending the process on the spot.
TEST(Program, FileSizeLimitIsAnError) {
  test::temp_dir dir;
  auto r = test::run_forked([&] {
    rlimit limit;
    getrlimit(RLIMIT_FSIZE, &limit);
    limit.rlim_cur = 4096;
    setrlimit(RLIMIT_FSIZE, &limit);
    signal(SIGXFSZ, SIG_DFL);  // whatever the test runner chose
    char name[] = "prog";
    char* argv[] = {name, nullptr};
    _exit(run_program(1, argv, [&] {
      auto oc = open_out_bin(dir.file("big"));
      oc->output_string(std::string(10000, 'x'));
      oc->close();
    }));
  });
  EXPECT_EQ(r.status, 2);
  EXPECT_EQ(r.err, "Fatal error: exception Sys_error(\"" + std::string(std::strerror(EFBIG)) +
                       "\")\n");
}

TEST(Program, DeepRecursionFits) {
  // The program runs on a large stack: a recursion far deeper than a default 8 MiB stack.
  auto r = run([] {
    std::function<long(long)> depth = [&](long n) -> long {
      volatile char pad[256];
      pad[0] = static_cast<char>(n);
      return n == 0 ? pad[0] : 1 + depth(n - 1);
    };
    std_out().output_string(std::to_string(depth(200000)));
  });
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out, "200000");
}

// The tests' reset runs the start-up list's resets: a module whose init sets defaults and one
// whose cells are registered with the resettable store are both back at their start-up state.
TEST(StartupList, TheTestsResetPutsStartUpStateBack) {
  Clflags::debug = true;
  Clflags::full_paths = false;
  Load_path::add_dir("nowhere");
  test::reset_global_state();
  EXPECT_FALSE(Clflags::debug);
  EXPECT_TRUE(Clflags::full_paths);
  EXPECT_TRUE(Load_path::get_paths().empty());
}

}  // namespace
}  // namespace tavik
