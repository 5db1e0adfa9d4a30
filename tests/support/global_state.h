// One reset of all the library's global state, for tests that must not see what earlier tests
// left behind: flags, the load path, colour styles, the profile, the warning state, the location
// module's state, the section table, the types layer's counters.
#pragma once

#include <gtest/gtest.h>

namespace tavik::test {

// Puts every stateful module back into its state after start-up: runs the resets of the start-up
// list (driver/startup.h) in its order.
void reset_global_state();

// The fixture of tests that touch global state: resets everything before each test.
class Fresh_state : public testing::Test {
 protected:
  void SetUp() override { reset_global_state(); }
};

}  // namespace tavik::test
