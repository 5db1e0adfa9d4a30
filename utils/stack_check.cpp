#include "tavik/utils/stack_check.h"

#include <pthread.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <cstddef>

#include "tavik/utils/exn.h"

namespace tavik::stack_check_detail {

constinit thread_local uintptr_t stack_floor = UINTPTR_MAX;

namespace {

struct stack_bounds {
  bool known = false;
  uintptr_t low = 0, high = 0;  // nothing known when equal
  // The size the stack was given. The first thread's stack is reported from where its frames
  // begin, a random distance below the end of the room the system gave it; that room's size
  // is the limit on the process's stack.
  uintptr_t nominal = 0;
};
constinit thread_local stack_bounds bounds;
// The floor of the outermost live stack_scope, 0 when none.
constinit thread_local uintptr_t scoped_floor = 0;

const stack_bounds& find_bounds() {
  if (bounds.known) return bounds;
  bounds.known = true;
  pthread_attr_t attr;
  if (pthread_getattr_np(pthread_self(), &attr) != 0) return bounds;
  void* addr = nullptr;
  size_t size = 0;
  if (pthread_attr_getstack(&attr, &addr, &size) == 0) {
    bounds.low = reinterpret_cast<uintptr_t>(addr);
    bounds.high = bounds.low + size;
    bounds.nominal = size;
  }
  pthread_attr_destroy(&attr);
  rlimit limit;
  if (getpid() == gettid() && getrlimit(RLIMIT_STACK, &limit) == 0 &&
      limit.rlim_cur != RLIM_INFINITY && limit.rlim_cur >= bounds.nominal)
    bounds.nominal = limit.rlim_cur;
  return bounds;
}

uintptr_t reserve_of(uintptr_t size) {
  return std::min(
      {std::max<uintptr_t>(size / 8, uintptr_t{64} << 10), uintptr_t{1} << 20, size / 2});
}

// The floor of the outermost live stack_scope when it can count from its frame, else 0.
uintptr_t floor_from(uintptr_t here) {
  const stack_bounds& b = find_bounds();
  if (here < b.low || here >= b.high) return 0;
  const uintptr_t size = b.nominal, reserve = reserve_of(size);
  const uintptr_t above = std::max<uintptr_t>(size / 16, uintptr_t{16} << 10);
  if (reserve + above >= size) return 0;
  const uintptr_t depth = size - reserve - above;
  // Unless more than `above` is in use already, the floor leaves the reserve below it.
  if (here - b.low < reserve_of(b.high - b.low) + depth) return 0;
  return here - depth;
}

}  // namespace

bool below_stack_floor(uintptr_t here) {
  const stack_bounds& b = find_bounds();
  if (here < b.low || here >= b.high) return false;
  stack_floor = std::max(b.low + reserve_of(b.high - b.low), scoped_floor);
  return here < stack_floor;
}

void raise_stack_overflow() { throw Stack_overflow(); }

}  // namespace tavik::stack_check_detail

namespace tavik {

stack_scope::stack_scope() noexcept
    : saved_floor_(stack_check_detail::stack_floor),
      saved_scoped_(stack_check_detail::scoped_floor) {
  if (saved_scoped_ != 0) return;
  const auto here = reinterpret_cast<uintptr_t>(__builtin_frame_address(0));
  if (const uintptr_t floor = stack_check_detail::floor_from(here); floor != 0) {
    stack_check_detail::scoped_floor = floor;
    stack_check_detail::stack_floor = floor;
  }
}

stack_scope::~stack_scope() {
  stack_check_detail::scoped_floor = saved_scoped_;
  stack_check_detail::stack_floor = saved_floor_;
}

}  // namespace tavik
