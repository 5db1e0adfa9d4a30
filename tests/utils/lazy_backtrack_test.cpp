/*
 * Checks cells that hold an argument until they are forced, and afterwards the value or the
 * exception that the function produced. A log records cells whose result was an Error, and
 * backtrack gives those cells their argument back so that the next force computes again. The same
 * rules are checked for cells held directly and for cells created in an Arena and used through
 * const pointers. Most tests count function runs, which shows whether a result was stored or
 * recomputed.
 */
#include "tavik/utils/lazy_backtrack.h"

#include <gtest/gtest.h>

#include <string>

#include "tavik/utils/arena.h"
#include "tavik/utils/exn.h"

namespace tavik {
namespace {

using cell = Lazy_backtrack::t<int, int>;
using result_cell = Lazy_backtrack::t<int, result<int, std::string>>;

TEST(LazyBacktrack, ForceRunsOnceAndKeepsFailures) {
  int runs = 0;
  auto twice = [&](int x) {
    ++runs;
    return 2 * x;
  };
  cell c = Lazy_backtrack::create<int, int>(21);
  EXPECT_EQ(Lazy_backtrack::get_arg(c), 21);
  // Alternative 0 means the argument is still waiting; after a force, alternative 1 holds the
  // value.
  EXPECT_EQ(Lazy_backtrack::get_contents(c).index(), 0u);
  EXPECT_EQ(Lazy_backtrack::force(twice, c), 42);
  EXPECT_EQ(Lazy_backtrack::force(twice, c), 42);
  EXPECT_EQ(runs, 1);
  // Forcing replaces the argument, so there is none left to return.
  EXPECT_EQ(Lazy_backtrack::get_arg(c), std::nullopt);
  EXPECT_EQ(std::get<1>(Lazy_backtrack::get_contents(c)), 42);

  auto failing = [&](int) -> int {
    ++runs;
    throw Failure("no");
  };
  cell f = Lazy_backtrack::create<int, int>(1);
  EXPECT_THROW(Lazy_backtrack::force(failing, f), Failure);
  EXPECT_THROW(Lazy_backtrack::force(failing, f), Failure);  // raised again, not rerun
  // One run from twice and one from failing: the second raise came from the cell.
  EXPECT_EQ(runs, 2);
  // Reading a failed cell raises its stored exception instead of returning an alternative.
  EXPECT_THROW(Lazy_backtrack::get_contents(f), Failure);

  cell ready = Lazy_backtrack::create_forced<int, int>(7);
  // Passing failing proves that a cell created as forced does not call the function; a call would
  // throw.
  EXPECT_EQ(Lazy_backtrack::force(failing, ready), 7);
  cell failed = Lazy_backtrack::create_failed<int, int>(std::make_exception_ptr(Not_found()));
  EXPECT_THROW(Lazy_backtrack::force(twice, failed), Not_found);
}

TEST(LazyBacktrack, BacktrackResetsCellsThatGaveErrors) {
  int runs = 0;
  // An Error is an ordinary returned value here, not an exception. That difference decides what
  // gets logged.
  auto check = [&](int x) -> result<int, std::string> {
    ++runs;
    if (x < 0) return Error(std::string("negative"));
    return Ok(x);
  };
  Lazy_backtrack::log log;
  result_cell good = Lazy_backtrack::create<int, result<int, std::string>>(5);
  result_cell bad = Lazy_backtrack::create<int, result<int, std::string>>(-5);
  EXPECT_EQ(Lazy_backtrack::force_logged(log, check, good).value(), 5);
  EXPECT_EQ(Lazy_backtrack::force_logged(log, check, bad).error(), "negative");
  // Until a backtrack, an Error is kept like any other result: this force reads it back and the
  // count stays at 2.
  EXPECT_EQ(Lazy_backtrack::force_logged(log, check, bad).error(), "negative");
  EXPECT_EQ(runs, 2);

  Lazy_backtrack::backtrack(log);
  // The argument is back in place, so bad is unforced again, as it was when created.
  EXPECT_EQ(Lazy_backtrack::get_arg(bad), -5);
  EXPECT_EQ(Lazy_backtrack::get_arg(good), std::nullopt);  // a success is not logged

  // Forced again (unlogged) between two backtracks, the cell is reset by the second one too.
  EXPECT_TRUE(Lazy_backtrack::force(check, bad).is_error());
  // The reset cell really ran check again, taking the count from 2 to 3.
  EXPECT_EQ(runs, 3);
  EXPECT_EQ(Lazy_backtrack::get_arg(bad), std::nullopt);
  // This force was not logged, so the reset relies on the entry from the earlier force_logged,
  // which the first backtrack left in the log.
  Lazy_backtrack::backtrack(log);
  EXPECT_EQ(Lazy_backtrack::get_arg(bad), -5);

  // A raising function stores its exception and logs nothing.
  Lazy_backtrack::log fresh;
  auto raising = [](int) -> result<int, std::string> { throw Not_found(); };
  result_cell r = Lazy_backtrack::create<int, result<int, std::string>>(0);
  EXPECT_THROW(Lazy_backtrack::force_logged(fresh, raising, r), Not_found);
  Lazy_backtrack::backtrack(fresh);
  // The exception survives the backtrack: only Error results are undone, and a raised failure
  // stays for good.
  EXPECT_THROW(Lazy_backtrack::get_contents(r), Not_found);
}

TEST(LazyBacktrack, ArenaCellsForceOnceAndKeepFailuresInTheirArena) {
  int runs = 0;
  auto twice = [&](int x) {
    ++runs;
    return 2 * x;
  };
  auto failing = [&](int) -> int {
    ++runs;
    throw Failure("no");
  };
  Arena a;
  // Creation in an arena yields a pointer to const, yet forcing still updates the cell behind it.
  const auto* c = Lazy_backtrack::create<int, int>(a, 21);
  EXPECT_EQ(Lazy_backtrack::get_arg(c), 21);
  EXPECT_EQ(Lazy_backtrack::force(twice, c), 42);
  // The value is already stored, so the function given now is ignored; running failing would throw
  // and raise the count.
  EXPECT_EQ(Lazy_backtrack::force(failing, c), 42);
  EXPECT_EQ(std::get<1>(Lazy_backtrack::get_contents(c)), 42);
  EXPECT_EQ(runs, 1);

  const auto* f = Lazy_backtrack::create<int, int>(a, 1);
  EXPECT_THROW(Lazy_backtrack::force(failing, f), Failure);
  // The reverse case: a function that would succeed cannot repair a failed cell, which raises its
  // first exception again.
  EXPECT_THROW(Lazy_backtrack::force(twice, f), Failure);
  EXPECT_THROW(Lazy_backtrack::get_contents(f), Failure);
  EXPECT_EQ(runs, 2);

  EXPECT_EQ(Lazy_backtrack::force(failing, Lazy_backtrack::create_forced<int, int>(a, 7)), 7);
  EXPECT_THROW(Lazy_backtrack::force(twice, Lazy_backtrack::create_failed<int, int>(
                                                a, std::make_exception_ptr(Not_found()))),
               Not_found);
}

TEST(LazyBacktrack, ArenaCellsThatGaveErrorsAreLoggedToo) {
  int runs = 0;
  // Arena cells hold plain values: the error is a code.
  auto check = [&](int x) -> result<int, int> {
    ++runs;
    // For -5 the error code is 5, the same number good returns as its value; error() and value()
    // tell the two apart.
    if (x < 0) return Error(-x);
    return Ok(x);
  };
  Arena a;
  Lazy_backtrack::log log;
  const auto* good = Lazy_backtrack::create<int, result<int, int>>(a, 5);
  const auto* bad = Lazy_backtrack::create<int, result<int, int>>(a, -5);
  EXPECT_EQ(Lazy_backtrack::force_logged(log, check, good).value(), 5);
  EXPECT_EQ(Lazy_backtrack::force_logged(log, check, bad).error(), 5);
  EXPECT_EQ(Lazy_backtrack::force_logged(log, check, bad).error(), 5);
  EXPECT_EQ(runs, 2);
  Lazy_backtrack::backtrack(log);
  EXPECT_EQ(Lazy_backtrack::get_arg(bad), -5);
  // good was forced under the same log but succeeded, so it keeps its value and has no argument to
  // give.
  EXPECT_EQ(Lazy_backtrack::get_arg(good), std::nullopt);
  // After the reset the argument -5 is checked afresh and yields the same code, bringing the count
  // to 3.
  EXPECT_EQ(Lazy_backtrack::force_logged(log, check, bad).error(), 5);
  EXPECT_EQ(runs, 3);
}

}  // namespace
}  // namespace tavik
