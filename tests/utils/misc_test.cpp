/*
 * Tests fatal errors, cleanup around a piece of work, rethrowing, and temporary changes to
 * variables. The cleanup cases record events to fix both the order of the actions and which
 * exception reaches the caller. Two cases compare addresses to show that an exception passes
 * through as the same object.
 */
#include "tavik/utils/misc.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/support/process.h"

namespace tavik {
namespace {

TEST(FatalError, PrintsThenRaises) {
  auto r = test::run_forked([] {
    std_err().output_string("pending ");
    try {
      Misc::fatal_error("Longident.flat");
    } catch (const Misc::Fatal_error&) {
      std_err().output_string("raised\n");
    }
  });
  // Text written to std_err earlier must come out ahead of the message, and the message ahead of
  // anything the handler writes.
  EXPECT_EQ(r.err, "pending >> Fatal error: Longident.flat\nraised\n");
  auto f = test::run_forked([] {
    try {
      Misc::fatal_errorf("%s.%s: %d", "Matching", "comp_exit", 3);
    } catch (const Misc::Fatal_error&) {
    }
  });
  EXPECT_EQ(f.err, ">> Fatal error: Matching.comp_exit: 3\n");
}

struct trace {
  std::vector<std::string> events;
  // Both actions point back to this trace, so it must outlive the cleanup built here.
  Misc::cleanup actions() {
    return {.always = [this] { events.push_back("always"); },
            .exceptionally = [this] { events.push_back("exceptionally"); }};
  }
};

TEST(TryFinally, WorkReturns) {
  trace t;
  int r = Misc::try_finally(t.actions(), [] { return 7; });
  EXPECT_EQ(r, 7);
  EXPECT_EQ(t.events, (std::vector<std::string>{"always"}));
}

TEST(TryFinally, WorkRaises) {
  trace t;
  EXPECT_THROW(Misc::try_finally(t.actions(), []() -> int { throw Not_found(); }), Not_found);
  // The always action runs first, also on the failing path.
  EXPECT_EQ(t.events, (std::vector<std::string>{"always", "exceptionally"}));
}

TEST(TryFinally, WorkAndAlwaysRaiseAlwaysWins) {
  std::vector<std::string> events;
  Misc::cleanup c{.always = [&] {
                    events.push_back("always");
                    throw Failure("always");
                  },
                  .exceptionally = [&] { events.push_back("exceptionally"); }};
  try {
    Misc::try_finally(c, [] { throw Not_found(); });
    FAIL();
  } catch (const Failure& f) {
    EXPECT_EQ(f.text(), "always");
  }
  // The Failure from always replaces the pending Not_found, but does not keep exceptionally from
  // running.
  EXPECT_EQ(events, (std::vector<std::string>{"always", "exceptionally"}));
}

TEST(TryFinally, WorkReturnsAlwaysRaises) {
  std::vector<std::string> events;
  Misc::cleanup c{.always = [&] { throw Failure("always"); },
                  .exceptionally = [&] { events.push_back("exceptionally"); }};
  EXPECT_THROW(Misc::try_finally(c, [] { return std::string("lost"); }), Failure);
  // A throw from always turns successful work into a failure: the result is dropped and
  // exceptionally runs.
  EXPECT_EQ(events, (std::vector<std::string>{"exceptionally"}));
}

TEST(TryFinally, NoActionsIsPlainWork) {
  int n = 0;
  Misc::try_finally({}, [&] { ++n; });
  EXPECT_EQ(n, 1);
  EXPECT_THROW(Misc::try_finally({}, [] { throw End_of_file(); }), End_of_file);
}

TEST(TryFinally, ExceptionallyRaisingReplacesPending) {
  Misc::cleanup c{.exceptionally = [] { throw Failure("cleanup"); }};
  EXPECT_THROW(Misc::try_finally(c, [] { throw Not_found(); }), Failure);
}

TEST(TryFinally, KeepsTheSameExceptionObject) {
  const Exn* thrown = nullptr;
  try {
    Misc::try_finally({.always = [] {}}, [&] {
      try {
        throw Failure("x");
      } catch (const Failure& f) {
        thrown = &f;
        throw;
      }
    });
  } catch (const Failure& f) {
    // A rethrow through a copy would give a different address here and lose the identity of the
    // original exception.
    EXPECT_EQ(&f, thrown);
  }
}

TEST(Reraise, RunsCleanupAndKeepsObject) {
  const Exn* thrown = nullptr;
  bool cleaned = false;
  try {
    try {
      throw Failure("x");
    } catch (const Failure& f) {
      thrown = &f;
      // The address check relies on current_exception referring to the handled object; the C++
      // standard also permits it to make a copy.
      Misc::reraise_preserving_backtrace(std::current_exception(), [&] { cleaned = true; });
    }
  } catch (const Failure& f) {
    EXPECT_EQ(&f, thrown);
  }
  EXPECT_TRUE(cleaned);
}

TEST(WithTemporaryRefs, Orderings) {
  int a = 1;
  std::string b = "b";
  // An empty list just runs work.
  EXPECT_EQ(Misc::with_temporary_refs({}, [] { return 3; }), 3);
  // Values hold during the call; work's own change to a cell is undone too.
  Misc::with_temporary_refs({{a, 10}, {b, "temp"}}, [&] {
    EXPECT_EQ(a, 10);
    EXPECT_EQ(b, "temp");
    a = 99;
  });
  EXPECT_EQ(a, 1);
  EXPECT_EQ(b, "b");
  // A cell named twice holds the later value, then its content from before the call.
  Misc::with_temporary_refs({{a, 2}, {a, 3}}, [&] { EXPECT_EQ(a, 3); });
  // If the 2 set by the first entry were saved as the old content and restored last, a would end
  // as 2 instead of 1.
  EXPECT_EQ(a, 1);
  // Restored before the exception reaches the caller.
  try {
    Misc::with_temporary_refs({{a, 5}}, [&] { throw Not_found(); });
  } catch (const Not_found&) {
    // Checked inside the handler because the cell must already be restored when the caller sees
    // the exception.
    EXPECT_EQ(a, 1);
  }
}

}  // namespace
}  // namespace tavik
