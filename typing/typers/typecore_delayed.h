// Checks that wait for the end of a compilation unit (part of `Typecore`): whether something
// was used, warnings on cases and partial applications, deferred checks of loaded interfaces.
// Each check runs under the warning settings in force where it was queued. The environment and
// the store of loaded interfaces queue theirs through their `add_delayed_check_ref`, which the
// module's start-up points here.
#pragma once

#include <functional>

namespace tavik::Typecore {

// Queues the check with the current warning settings; it is not run.
void add_delayed_check(std::function<void()> check);
// Empties the queue.
void reset_delayed_checks();
// Runs the queued checks, oldest first, each under its own warning settings; then the settings
// of before, an empty queue, and the type graph as it was (what the checks changed is undone).
// A check that raises stops the run: the settings of before are back, the queue is left as it
// is and the type graph is not rolled back.
void force_delayed_checks();

}  // namespace tavik::Typecore
