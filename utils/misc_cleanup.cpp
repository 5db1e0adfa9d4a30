/*
 * Holds the two endings of try_finally, one for each way work can finish, and a helper that raises
 * a stored exception again after clean-up.
 */
#include "tavik/utils/misc_cleanup.h"

#include <exception>
#include <functional>

namespace tavik::Misc {

namespace detail {

void finally_after_success(const cleanup& c) {
  if (!c.always) return;
  try {
    c.always();
  } catch (...) {
    if (c.exceptionally) c.exceptionally();
    throw;
  }
}

void finally_after_failure(const cleanup& c, std::exception_ptr e) {
  if (c.always) {
    try {
      c.always();
    } catch (...) {
      if (c.exceptionally) c.exceptionally();
      throw;
    }
  }
  // Reached only when `always` is empty or has returned, so `exceptionally` has not run yet.
  if (c.exceptionally) c.exceptionally();
  std::rethrow_exception(e);
}

}  // namespace detail

void reraise_preserving_backtrace(std::exception_ptr e, const std::function<void()>& clean_up) {
  clean_up();
  std::rethrow_exception(e);
}

}  // namespace tavik::Misc
