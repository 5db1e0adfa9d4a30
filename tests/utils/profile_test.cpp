#include "tavik/utils/profile.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "tests/support/global_state.h"
#include "tavik/utils/clflags.h"
#include "tavik/utils/exn.h"
#include "tavik/utils/format.h"

namespace tavik {
namespace {

using Profile::column;

// The fake clock: every measure reads `now`, which the steps advance.
Profile::Measure::t now;
Profile::Measure::t fake_clock() { return now; }

const std::vector<column> every_column(Profile::all_columns.begin(), Profile::all_columns.end());

class ProfileTest : public test::Fresh_state {
 protected:
  void SetUp() override {
    Fresh_state::SetUp();
    Clflags::profile_columns = every_column;  // "-dprofile"
    previous = Profile::set_measure_source(fake_clock);
    now = Profile::Measure::zero;
  }
  void TearDown() override { Profile::set_measure_source(previous); }

  // A step that runs `inside`, then uses `seconds` of CPU time and allocates `words`.
  void step(const char* name, double seconds, double words = 0,
            const std::function<void()>& inside = {}, bool accumulate = false) {
    Profile::record_call(
        name,
        [&] {
          if (inside) inside();
          now.time += seconds;
          now.allocated_words += words;
        },
        accumulate);
  }

  std::string table(const std::vector<column>& columns) {
    std::string out;
    Format::formatter ppf(out);
    Profile::print(ppf, columns);
    Format::pp_print_flush(ppf);
    return out;
  }

  Profile::measure_source previous = nullptr;
};

TEST_F(ProfileTest, TableLayout) {
  now.time = 1.0;  // before the first step
  step("parsing", 0.5);
  step("typing", 10.0, 0, [&] {
    step("a", 0.25, 1536);
    step("b", 0.5, 10);
  });
  step("generate", 0.0004, 100);  // too short to show
  now.time += 0.5;                 // not in any step
  // Time: zero-padded to the widest cell; memory: the unit of the column's maximum (1546 words),
  // at most four significant characters. Cells not worth showing are dashes; "other" holds what
  // the steps of its level did not account for, and a step without children has none.
  EXPECT_EQ(table({column::Time, column::Alloc}),
            "00.500s ------ parsing\n"
            "10.750s 12.0kB typing\n"
            "  00.250s 12.0kB a\n"
            "  00.500s 0.07kB b\n"
            "  10.000s ------ other\n"
            "------- 0.78kB generate\n"
            "01.500s ------ other\n");
  // A row with no cell worth showing is left out; its children are not.
  EXPECT_EQ(table({column::Alloc}),
            "12.0kB typing\n"
            "  12.0kB a\n"
            "  0.07kB b\n"
            "0.78kB generate\n");
  EXPECT_EQ(table({}), "");
}

TEST_F(ProfileTest, NothingRecorded) {
  now.time = 2.0;
  EXPECT_EQ(table({column::Time}), "2.000s other\n");
  now.time = 0.0006;
  EXPECT_EQ(table({column::Time}), "0.001s other\n");
  now.time = 0.0004;
  EXPECT_EQ(table({column::Time}), "");
}

TEST_F(ProfileTest, HeapColumns) {
  now.top_heap_words = 1000;  // the heap at the first step
  step("x", 1.0);
  Profile::record_call("y", [] { now.top_heap_words += 1000; });
  // x changed nothing: its growth reads as zero and its peak equals the previous row's, so it
  // is not printed; "other" at the top holds the growth before the first step, less the
  // initial heap for its peak.
  EXPECT_EQ(table({column::Top_heap, column::Abs_top_heap}),
            "7.81kB 15.6kB y\n"
            "7.81kB ------ other\n");
}

TEST_F(ProfileTest, RepeatedSteps) {
  step("c", 1.0);
  step("a", 1.0, 0, [&] { step("x", 1.0); });
  step("c", 2.0);  // a second row
  step("a", 2.0, 0, [&] { step("x", 1.0, 0, {}, true); }, true);  // adds to the first "a"
  step("new", 1.0, 0, {}, true);                                 // nothing to add to
  EXPECT_EQ(table({column::Time}),
            "1.000s c\n"
            "5.000s a\n"
            "  2.000s x\n"
            "  3.000s other\n"
            "2.000s c\n"
            "1.000s new\n");
}

TEST_F(ProfileTest, StepThatRaises) {
  EXPECT_THROW(Profile::record_call("boom",
                                    [] {
                                      now.time += 1.0;
                                      throw Not_found();
                                    }),
               Not_found);
  EXPECT_EQ(Profile::record("twice", [](int x) { return 2 * x; }, 21), 42);
  step("after", 0.5);  // back at the top level
  EXPECT_EQ(table({column::Time}), "1.000s boom\n0.500s after\n");
  Profile::reset();
  EXPECT_EQ(table({column::Time}), "1.500s other\n");
}

// Without a profile asked for, a step only runs: nothing is measured or kept.
TEST_F(ProfileTest, NothingIsRecordedWithoutAProfileAskedFor) {
  Clflags::profile_columns.clear();
  now.time = 1.0;
  bool ran = false;
  step("parsing", 0.5, 0, [&] { ran = true; });
  EXPECT_TRUE(ran);
  EXPECT_EQ(Profile::record("twice", [](int x) { return 2 * x; }, 21), 42);
  EXPECT_THROW(Profile::record_call("boom", [] { throw Not_found(); }), Not_found);
  Clflags::profile_columns = every_column;
  EXPECT_EQ(table({column::Time}), "1.500s other\n");
}

class ProfileSystemClock : public test::Fresh_state {
 protected:
  // The profile, printed with every column, of a step that keeps the CPU busy and ends holding
  // 64 MB more of the heap (in `held`), recorded while `asked` are the columns asked for.
  static std::string busy_profile(const std::vector<column>& asked, std::vector<char>& held) {
    Clflags::profile_columns = asked;
    Profile::reset();
    volatile double sink = 0;
    Profile::record_call("busy", [&] {
      for (int i = 0; i < 20'000'000; ++i) sink = sink + i;
      held.assign(size_t{64} << 20, 'x');
    });
    std::string out;
    Format::formatter ppf(out);
    Profile::print(ppf, every_column);
    Format::pp_print_flush(ppf);
    Profile::reset();
    return out;
  }
};

// The operating system's clock: the profile of a busy step shows CPU time, and the heap it
// holds when a memory column is asked for.
TEST_F(ProfileSystemClock, MeasuresGoForward) {
  std::vector<char> held;
  const std::string out = busy_profile(every_column, held);
  EXPECT_NE(out.find(" busy\n"), std::string::npos) << out;
#if !defined(__SANITIZE_ADDRESS__)  // the sanitizer's allocator keeps no counters
  EXPECT_NE(out.find("MB "), std::string::npos) << out;
#endif
}

// With the time column alone ("-dtimings"), the heap is not measured: its columns read zero.
TEST_F(ProfileSystemClock, TheHeapIsMeasuredOnlyForAMemoryColumn) {
  std::vector<char> held;
  const std::string out = busy_profile({column::Time}, held);
  EXPECT_NE(out.find(" busy\n"), std::string::npos) << out;
  EXPECT_EQ(out.find("B "), std::string::npos) << out;
}

}  // namespace
}  // namespace tavik
