// The main of every test binary: initialises the library as a program would, then runs the
// tests on a large stack.
#include <gtest/gtest.h>

#include "tavik/driver/startup.h"
#include "tests/support/global_state.h"
#include "tavik/utils/program.h"

int main(int argc, char** argv) {
  testing::InitGoogleTest(&argc, argv);
  int status = 1;
  tavik::run_with_large_stack([&] {
    tavik::initialise();
    // Fixes the starting values of the resettable state as start-up left them.
    tavik::test::reset_global_state();
    status = RUN_ALL_TESTS();
  });
  return status;
}
