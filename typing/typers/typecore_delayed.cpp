#include "tavik/typing/typers/typecore_delayed.h"

#include <utility>
#include <vector>

#include "tavik/typing/algebra/ctype_levels.h"
#include "tavik/typing/types/btype.h"
#include "tavik/typing/types/types.h"
#include "tavik/utils/misc_cleanup.h"
#include "tavik/utils/warnings.h"

namespace tavik::Typecore {

namespace {
// Oldest first.
std::vector<std::pair<std::function<void()>, Warnings::state>> delayed_checks;
}  // namespace

void add_delayed_check(std::function<void()> check) {
  delayed_checks.emplace_back(std::move(check), Warnings::backup());
}

void reset_delayed_checks() { delayed_checks.clear(); }

void force_delayed_checks() {
  // A check that raises (out of memory, too deep) leaves no definition level open, nor GADT
  // tracing on, for what runs after it.
  const Ctype::definitions_guard levels;
  const Types::snapshot snap = Types::snapshot_now();
  const Warnings::state before = Warnings::backup();
  Misc::try_finally({.always = [&] { Warnings::restore(before); }}, [&] {
    // Checks queued by the checks themselves are not run, and go with the queue.
    const size_t n = delayed_checks.size();
    for (size_t i = 0; i < n; ++i) {
      Warnings::restore(delayed_checks[i].second);
      std::function<void()> check = delayed_checks[i].first;
      check();
    }
  });
  delayed_checks.clear();
  Btype::backtrack(snap);
}

}  // namespace tavik::Typecore
