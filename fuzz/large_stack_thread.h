// One long-lived thread with the programs' large stack, for targets whose code recurses as deep
// as the input nests: the depth limits of the library assume that stack, not the fuzzer's own.
// (A thread per input would cost a hundred times the work.)
#pragma once

#include <pthread.h>

#include <condition_variable>
#include <cstdlib>
#include <functional>
#include <mutex>

#include "tavik/utils/program.h"

namespace fuzz_support {

class large_stack_thread {
 public:
  large_stack_thread() {
    pthread_attr_t attr;
    pthread_attr_init(&attr);
    pthread_attr_setstacksize(&attr, tavik::large_stack_size);
    pthread_t thread;
    if (pthread_create(&thread, &attr, loop, this) != 0) std::abort();
    pthread_attr_destroy(&attr);
  }

  // Runs work there and waits for it to end.
  void run(const std::function<void()>& work) {
    std::unique_lock lock(mutex_);
    job_ = &work;
    changed_.notify_all();
    changed_.wait(lock, [&] { return job_ == nullptr; });
  }

  // The one thread of the process; it lives as the process does.
  static large_stack_thread& get() {
    static large_stack_thread* const thread = new large_stack_thread;
    return *thread;
  }

 private:
  static void* loop(void* self) {
    auto* t = static_cast<large_stack_thread*>(self);
    std::unique_lock lock(t->mutex_);
    for (;;) {
      t->changed_.wait(lock, [&] { return t->job_ != nullptr; });
      (*t->job_)();
      t->job_ = nullptr;
      t->changed_.notify_all();
    }
  }

  std::mutex mutex_;
  std::condition_variable changed_;
  const std::function<void()>* job_ = nullptr;
};

}  // namespace fuzz_support
