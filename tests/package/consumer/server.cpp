// A build server's loop, as a program outside the tree writes it against the installed library:
// types the implementation files named on its command line one after another in one process,
// with the predefined types and no standard library, and prints each unit's signature, or the
// report of its error on standard error. Each unit's compiled interface is written beside it,
// where the units after it find it: the unit's folder is on the load path, after the current
// directory. Each unit may take at most 1 GB to type, whatever its size. Status 2 when a unit
// failed.
#include <tavik/driver/compile_common.h>
#include <tavik/driver/startup.h>
#include <tavik/parsing/location.h>
#include <tavik/typing/printing/printtyp_env.h>
#include <tavik/typing/printing/printtyp_modules.h>
#include <tavik/typing/typedtree/typedtree.h>
#include <tavik/typing/types/typing_budget.h>
#include <tavik/utils/clflags.h>
#include <tavik/utils/exn.h>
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
    // The memory a unit's typing may take: by default the larger of 768 MB and 3 KB per byte of
    // source, more than a machine has for a unit of some megabytes; here 1 GB for every unit.
    Typing_budget::limits = {.floor = size_t{1} << 30, .per_source_byte = 0};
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
      // The load path is the current directory, then these folders (newest first), then the
      // standard library's: the unit's own folder holds the interfaces of the units before it.
      Clflags::include_dirs = {Filename::dirname(file)};
      try {
        // The unit's memory is given back when the next unit starts.
        Compile_common::with_info(false, "server", file, Filename::remove_extension(file), "zqo",
                                  [&](const Compile_common::info& i) {
                                    Compile_common::implementation(i, print_signature);
                                  });
      } catch (...) {  // printed before the next unit starts
        failed = true;
        try {
          Location::report_exception(Format::err_formatter(), std::current_exception());
        } catch (...) {
          // An exception with no report (Out_of_memory, a Not_found of the library's) is raised
          // again: a message of the loop's own, and on to the next unit.
          Format::eprintf("Error: typing %s failed with exception %s", file,
                          exn_to_string(std::current_exception()));
        }
        Format::eprintf("@.");
      }
    }
    if (failed) tavik::exit(2);
  });
}
