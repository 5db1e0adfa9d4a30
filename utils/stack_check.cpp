#include "utils/stack_check.h"

#include <pthread.h>

#include <algorithm>
#include <cstddef>

#include "utils/exn.h"

namespace tavik::stack_check_detail {

constinit thread_local uintptr_t stack_floor = UINTPTR_MAX;

namespace {

struct stack_bounds {
  bool known = false;
  uintptr_t low = 0, high = 0;  // nothing known when equal
};
constinit thread_local stack_bounds bounds;

stack_bounds find_bounds() {
  stack_bounds b;
  b.known = true;
  pthread_attr_t attr;
  if (pthread_getattr_np(pthread_self(), &attr) != 0) return b;
  void* addr = nullptr;
  size_t size = 0;
  if (pthread_attr_getstack(&attr, &addr, &size) == 0) {
    b.low = reinterpret_cast<uintptr_t>(addr);
    b.high = b.low + size;
  }
  pthread_attr_destroy(&attr);
  return b;
}

}  // namespace

bool below_stack_floor(uintptr_t here) {
  if (!bounds.known) bounds = find_bounds();
  if (here < bounds.low || here >= bounds.high) return false;
  const uintptr_t size = bounds.high - bounds.low;
  const uintptr_t reserve =
      std::min({std::max<uintptr_t>(size / 8, uintptr_t{64} << 10), uintptr_t{1} << 20, size / 2});
  stack_floor = bounds.low + reserve;
  return here < stack_floor;
}

void raise_stack_overflow() { throw Stack_overflow(); }

}  // namespace tavik::stack_check_detail
