// Feeds arbitrary bytes to the typed readers of the bytecode descriptors.
#include <pthread.h>

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <functional>
#include <mutex>
#include <string_view>

#include "bytecomp/instruct.h"
#include "bytecomp/symtable.h"
#include "bytecomp/zqo_format.h"
#include "runtime/marshal.h"
#include "utils/exn.h"
#include "utils/program.h"

namespace {

template <class T>
void try_read(std::string_view bytes) {
  tavik::Arena a;
  try {
    T x = tavik::Marshal::from_bytes<T>(bytes, a);
    tavik::Marshal::to_bytes(x);
  } catch (const tavik::Exn&) {
  }
}

// The typed reader's depth limit assumes the programs' large stack, not the fuzzer's own, so
// every input is read on one long-lived thread with that stack (a thread per input would cost a
// hundred times the reading).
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

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace tavik;
  if (size == 0) return 0;
  std::string_view bytes(reinterpret_cast<const char*>(data) + 1, size - 1);
  static large_stack_thread* const reader = new large_stack_thread;  // lives as the process does
  reader->run([&] {
    switch (data[0] % 4) {
      case 0: try_read<Zqo_format::compilation_unit>(bytes); break;
      case 1: try_read<Zqo_format::library>(bytes); break;
      case 2: try_read<Symtable::global_map>(bytes); break;
      case 3: try_read<std::vector<Instruct::debug_event>>(bytes); break;
    }
  });
  return 0;
}
