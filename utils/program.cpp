#include "tavik/utils/program.h"

#include <pthread.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <vector>

#include "tavik/utils/channels.h"
#include "tavik/utils/exn.h"

namespace tavik {

namespace {

std::vector<std::function<void()>>& exit_functions() {
  static std::vector<std::function<void()>> fns;
  return fns;
}

bool exiting = false;
bool started = false;
bool ending = false;

}  // namespace

bool initialised() { return started; }
void mark_initialised() {
  // Registered after the statics made before main, so it runs before they go.
  if (!started) std::atexit([] { ending = true; });
  started = true;
}
bool program_ending() { return ending; }

void require_initialised(const char* entry) {
  if (started) return;
  std::fprintf(stderr,
               "Fatal error: %s was called before the library was initialised: call "
               "tavik::initialise() first, or run the program through tavik::run_program\n",
               entry);
  std::fflush(stdout);
  std::_Exit(2);
}

void at_exit(std::function<void()> f) { exit_functions().push_back(std::move(f)); }

void run_at_exit() {
  if (exiting) return;
  exiting = true;
  auto& fns = exit_functions();
  for (auto it = fns.rbegin(); it != fns.rend(); ++it) {
    try {
      (*it)();
    } catch (...) {
    }
  }
  try {
    std_out().flush();
  } catch (...) {
  }
  try {
    std_err().flush();
  } catch (...) {
  }
}

void exit(int status) {
  run_at_exit();
  // The language's exit ends the process once its exit functions ran; static destructors of
  // the process (and the leak checker of sanitised builds) have nothing to add.
  std::_Exit(status);
}

namespace {

struct stack_job {
  const std::function<void()>* work;
  std::exception_ptr error;
};

void* stack_main(void* p) {
  auto* job = static_cast<stack_job*>(p);
  try {
    (*job->work)();
  } catch (...) {
    job->error = std::current_exception();
  }
  return nullptr;
}

}  // namespace

void run_with_stack(size_t bytes, const std::function<void()>& work) {
  pthread_attr_t attr;
  pthread_attr_init(&attr);
  pthread_attr_setstacksize(&attr, bytes);
  stack_job job{&work, nullptr};
  pthread_t thread;
  int rc = pthread_create(&thread, &attr, stack_main, &job);
  pthread_attr_destroy(&attr);
  if (rc != 0) {
    // No thread to be had: run on this stack rather than not at all.
    work();
    return;
  }
  pthread_join(thread, nullptr);
  if (job.error) std::rethrow_exception(job.error);
}

}  // namespace tavik
