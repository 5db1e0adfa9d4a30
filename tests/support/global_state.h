// One reset of all the library's global state, for tests that must not see what earlier tests
// left behind: flags, the load path, colour styles, the profile, the warning state, the location
// module's state, the section table, the types layer's counters.
#pragma once

#include <gtest/gtest.h>

namespace tavik::test {

// Puts every stateful module back into its state after start-up: runs the resets of the start-up
// list (driver/startup.h) in its order: the resettable store's cells, identifier stamps, the uid
// counter, the environment caches, the typed-tree file's lists, the delayed checks, the warning
// state, the class counter, the static-exit counter, the object-translation state, ...
// Afterwards typing the same source gives the same identifiers, uids and files.
void reset_all_for_tests();
// The same.
inline void reset_global_state() { reset_all_for_tests(); }

// The fixture of tests that touch global state: resets everything before each test.
class Fresh_state : public testing::Test {
 protected:
  void SetUp() override { reset_all_for_tests(); }
};

}  // namespace tavik::test
