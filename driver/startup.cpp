#include "driver/startup.h"

#include <csignal>
#include <string>
#include <vector>

#include "driver/compenv.h"
#include "parsing/ast_helper.h"
#include "parsing/ast_mapper.h"
#include "parsing/attr_helper.h"
#include "parsing/docstrings.h"
#include "parsing/lexer.h"
#include "parsing/location.h"
#include "parsing/parse.h"
#include "typing/ident.h"
#include "typing/oprint.h"
#include "typing/primitive.h"
#include "typing/shape.h"
#include "utils/channels.h"
#include "utils/clflags.h"
#include "utils/config.h"
#include "utils/exn.h"
#include "utils/format.h"
#include "utils/load_path.h"
#include "utils/profile.h"
#include "utils/program.h"
#include "utils/sys.h"
#include "utils/warnings.h"

namespace tavik {

void initialise() {
  static bool done = false;
  if (done) return;
  done = true;
  // In dependency order; each module's init() builds its tables and defaults, registers its
  // error converters and fills the forward references it owns.
  Format::init();
  Config::init();
  Load_path::init();
  Profile::init();
  Clflags::init();
  Warnings::init();
  Location::init();
  Attr_helper::init();
  Docstrings::init_module();
  Ast_helper::init();
  Ast_mapper::init();
  Lexer::init_module();
  Parse::init();
  Ident::init();
  Primitive::init();
  Shape::init();
  Oprint::init();
  Compenv::init();
}

static void report_escaping(const std::string& form) {
  run_at_exit();
  out_channel& err = std_err();
  err.output_string("Fatal error: exception " + form + "\n");
  err.flush();
}

int run_program(int argc, char** argv, const std::function<void()>& program) {
  // Past a file-size limit a write then fails with an error (Sys_error "File too large"), so
  // the program's clean-up runs (a temporary file is removed) instead of the signal ending the
  // process on the spot.
  std::signal(SIGXFSZ, SIG_IGN);
  Sys::set_argv(std::vector<std::string>(argv, argv + argc));
  try {
    run_with_large_stack([&] {
      initialise();
      program();
    });
  } catch (...) {
    report_escaping(exn_to_string(std::current_exception()));
    return 2;
  }
  run_at_exit();
  return 0;
}

}  // namespace tavik
