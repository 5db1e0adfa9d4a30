/*
 * Runs the start-up list's resets in order, skipping modules without one.
 */
#include "tests/support/global_state.h"

#include "tavik/driver/startup.h"

namespace tavik::test {

void reset_all_for_tests() {
  for (const startup_module& m : startup_modules())
    if (m.reset) m.reset();
}

}  // namespace tavik::test
