// A build server's loop, as a program outside the tree writes it against the installed library:
// types the implementation files named on its command line one after another in one process,
// with the predefined types and no standard library, writing no artefact beside them, and prints
// each unit's signature, or the report of its error on standard error. Status 2 when a unit
// failed.
#include <tavik/driver/compile_common.h>
#include <tavik/driver/startup.h>
#include <tavik/parsing/location.h>
#include <tavik/typing/printing/printtyp_env.h>
#include <tavik/typing/printing/printtyp_modules.h>
#include <tavik/typing/typedtree/typedtree.h>
#include <tavik/utils/clflags.h>
#include <tavik/utils/filename.h>
#include <tavik/utils/format.h>
#include <tavik/utils/program.h>

#include <exception>
#include <string>
#include <vector>

int main(int argc, char** argv) {
  using namespace tavik;
  const std::vector<std::string> files(argv + 1, argv + argc);
  return run_program(argc, argv, [&] {
    // Start-up puts every flag at its default: set them here, before the first unit.
    Clflags::nopervasives = true;    // the predefined types only: no standard library to open
    Clflags::no_std_include = true;  // nor its directory on the load path
    Clflags::no_file_writes = true;  // no compiled interface, typed tree or annotation file
    // What a back end does with a typed unit: here, print its signature.
    const Compile_common::backend print_signature = [](const Compile_common::info& i,
                                                       const Typedtree::implementation& impl) {
      Printtyp::wrap_printing_env(false, i.initial_env, [&] {
        Printtyp::printed_signature(i.source_file, Format::std_formatter(), impl.sig);
        Format::pp_print_newline(Format::std_formatter());
      });
    };
    bool failed = false;
    for (const std::string& file : files) {
      try {
        // The unit's memory is given back when the next unit starts.
        Compile_common::with_info(false, "server", file, Filename::remove_extension(file), "zqo",
                                  [&](const Compile_common::info& i) {
                                    Compile_common::implementation(i, print_signature);
                                  });
      } catch (...) {  // printed before the next unit starts
        Location::report_exception(Format::err_formatter(), std::current_exception());
        Format::eprintf("@.");
        failed = true;
      }
    }
    if (failed) tavik::exit(2);
  });
}
