// The memory bound of a unit's typing at the frames of the constructs a user writes: a refusal of
// the unit's arena is reported at the construct, also one that a typer below caught and dropped;
// bounds nest, and each is lifted when its scope goes; the report names the allowance.
#include "tavik/typing/types/typing_budget.h"

#include <gtest/gtest.h>

#include <string>

#include "tests/support/global_state.h"
#include "tests/support/typing_source.h"
#include "tavik/typing/types/typing_arena.h"
#include "tavik/typing/types/typing_depth.h"
#include "tavik/utils/arena.h"

namespace tavik::typing_budget_test {
namespace {

class Typing_budget_test : public test::Fresh_state {
 protected:
  Arena arena;
  Typing_arena::scope in_arena{arena};
  Typing_budget::limits_t saved = Typing_budget::limits;
  Typing_budget_test() { Typing_budget::limits = {.floor = size_t{1} << 20, .per_source_byte = 0}; }
  ~Typing_budget_test() override { Typing_budget::limits = saved; }

  // Takes memory until the arena refuses it.
  void exhaust() {
    for (;;) arena.allocate(size_t{256} << 10, 8);
  }
};

const Location::t here = Location::in_file("a.qx");
const std::string ran_out =
    "File \"a.qx\", line 1:\nError: The memory allowed for typing this unit (1 MB) ran out while "
    "typing this construct.\n";

TEST_F(Typing_budget_test, ARefusalIsReportedAtTheConstructEvenWhenDroppedBelowIt) {
  Typing_budget::scope budget(0);
  EXPECT_EQ(test::report_of([&] { Typing_depth::located(here, [&] { exhaust(); }); }), ran_out);
  EXPECT_EQ(test::report_of([&] {
              Typing_depth::located(here, [&] {
                try {
                  exhaust();
                } catch (const Arena_limit_reached&) {
                }
                return 1;
              });
            }),
            ran_out);
}

TEST_F(Typing_budget_test, BoundsNestAndAreLiftedWithTheirScope) {
  {
    Typing_budget::scope outer(0);
    const size_t bound = arena.limit();
    {
      Typing_budget::limits.floor = size_t{1} << 30;
      Typing_budget::scope inner(0);
      EXPECT_EQ(arena.limit(), bound);  // the tighter outer bound stays
    }
    EXPECT_EQ(arena.limit(), bound);
    EXPECT_THROW(exhaust(), Arena_limit_reached);
    EXPECT_TRUE(Typing_budget::exhausted());
  }
  EXPECT_FALSE(Typing_budget::exhausted());
  EXPECT_EQ(arena.limit(), SIZE_MAX);
  // Without a scope nothing is bounded or reported.
  EXPECT_EQ(test::report_of(
                [&] { Typing_depth::located(here, [&] { arena.allocate(size_t{8} << 20, 8); }); }),
            "");
}

// The report gives the allowance in the largest unit it holds one of, so that a small budget
// does not read as none.
TEST_F(Typing_budget_test, TheReportShowsTheAllowanceInAUnitItFills) {
  const struct {
    size_t floor;
    const char* shown;
  } cases[] = {{size_t{768} << 20, "768 MB"},
               {(size_t{3} << 20) + 5, "3 MB"},
               {5629, "5 KB"},
               {1023, "1023 bytes"},
               {1, "1 byte"}};
  for (const auto& c : cases) {
    Typing_budget::limits.floor = c.floor;
    Typing_budget::scope budget(0);
    const std::string report =
        test::report_of([&] { Typing_depth::located(here, [&] { exhaust(); }); });
    EXPECT_NE(report.find(std::string("this unit (") + c.shown + ") ran out"), std::string::npos)
        << c.floor << ": " << report;
  }
}

}  // namespace
}  // namespace tavik::typing_budget_test
