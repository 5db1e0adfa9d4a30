#include "driver/startup.h"

#include <new>
#include <stdexcept>
#include <string>
#include <vector>

#include "utils/channels.h"
#include "utils/config.h"
#include "utils/exn.h"
#include "utils/format.h"
#include "utils/program.h"
#include "utils/sys.h"

namespace tavik {

void initialise() {
  static bool done = false;
  if (done) return;
  done = true;
  // In dependency order; each module's init() builds its tables and defaults, registers its
  // error converters and fills the forward references it owns.
  Format::init();
  Config::init();
}

static void report_escaping(const std::string& form) {
  run_at_exit();
  out_channel& err = std_err();
  err.output_string("Fatal error: exception " + form + "\n");
  err.flush();
}

int run_program(int argc, char** argv, const std::function<void()>& program) {
  Sys::set_argv(std::vector<std::string>(argv, argv + argc));
  try {
    run_with_large_stack([&] {
      initialise();
      program();
    });
  } catch (const Exn& e) {
    report_escaping(e.to_string());
    return 2;
  } catch (const std::bad_alloc&) {
    report_escaping("Out_of_memory");
    return 2;
  } catch (const std::out_of_range&) {
    // A checked access of the standard library: the language's bounds-check failure.
    report_escaping("Invalid_argument(\"index out of bounds\")");
    return 2;
  } catch (const std::exception& e) {
    report_escaping(e.what());
    return 2;
  }
  run_at_exit();
  return 0;
}

}  // namespace tavik
