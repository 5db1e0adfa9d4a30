// Working lists kept from one call to the next, so that a routine run at every module or
// signature fills lists that already have their memory instead of allocating them again.
#pragma once

#include <cstddef>
#include <memory>
#include <vector>

namespace tavik {

// A T (with `clear()`, which must keep its lists' memory) lent for the lease's scope, empty. A
// lease taken while another of the thread's is held (the routine run again inside itself) gets
// its own T: one is kept per depth of such nesting.
template <class T>
class scratch_lease {
 public:
  scratch_lease() {
    std::vector<std::unique_ptr<T>>& p = pool();
    if (depth() == p.size()) p.push_back(std::make_unique<T>());
    s_ = p[depth()++].get();
  }
  ~scratch_lease() {
    s_->clear();
    --depth();
  }
  scratch_lease(const scratch_lease&) = delete;
  scratch_lease& operator=(const scratch_lease&) = delete;

  T& operator*() { return *s_; }
  T* operator->() { return s_; }

  // Drops the Ts the thread keeps, while none is lent: what a very large piece of work made
  // their lists grow to goes back (between units).
  static void release() {
    if (depth() == 0) std::vector<std::unique_ptr<T>>().swap(pool());
  }

 private:
  static std::vector<std::unique_ptr<T>>& pool() {
    thread_local std::vector<std::unique_ptr<T>> p;
    return p;
  }
  static size_t& depth() {
    thread_local size_t d = 0;
    return d;
  }
  T* s_;
};

}  // namespace tavik
