// One reset of all the library's global state, for tests that must not see what earlier tests
// left behind: flags, the load path, colour styles, the profile, the warning state, the location
// module's state, the section table, the types layer's counters.
#pragma once

#include <gtest/gtest.h>

namespace tavik::test {

// Puts every stateful module back into its state after start-up, in start-up order: modules
// registered with Local_store through a fresh store, the others through their own reset (or
// their init, for modules whose init only sets defaults).
void reset_global_state();

// The fixture of tests that touch global state: resets everything before each test.
class Fresh_state : public testing::Test {
 protected:
  void SetUp() override { reset_global_state(); }
};

}  // namespace tavik::test
