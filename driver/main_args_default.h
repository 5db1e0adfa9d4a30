// The default handlers of the five drivers' options: one ready handler record per driver, so that
// a driver gets a working option list from its constructor (Make_bytecomp_options(Main), ...).
// Nearly every operation stores into the flag store, adds to a list of Compenv, defers a file
// action, or prints and stops by raising Compenv::Exit_with_status; an operation is the same in
// every record that has it, but for the few that differ by driver (version texts, "-I", "-ppx",
// "-impl" and "-intf" in the documentation generator, the output kinds of the two compilers).
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "tavik/driver/main_args.h"

namespace tavik::Main_args::Default {

// The five records, filled by init() at start-up and never changed.
extern const Bytetop_options& Topmain;
extern const Opttop_options& Opttopmain;
extern const Bytecomp_options& Main;
extern const Optcomp_options& Optmain;
extern const Tavikdoc_options& Tdoc_args;

namespace Toplevel {
// "The Tavik toplevel, version <v>" and a newline, or the version alone, on standard output;
// then Exit_with_status 0.
[[noreturn]] void print_version();
[[noreturn]] void print_version_num();
}  // namespace Toplevel

void init();

}  // namespace tavik::Main_args::Default

namespace tavik::Main_args {

// The same options, each of whose handlers also records, after it ran, the option and its
// argument as they would be written on a command line: the name, then the argument quoted for
// the shell, at the front of `record` (newest first). A handler that raises records nothing.
// `record` must outlive the options.
std::vector<entry> options_with_command_line_syntax(const std::vector<entry>& options,
                                                    std::vector<std::string>& record);
// The wrapping of one specification, for the option `name` (none: record no name); a rest
// specification records its name once, the first time `rest_seen` is false.
std::function<Arg::spec(const std::optional<std::string>& name, const Arg::spec& spec)>
options_with_command_line_syntax_inner(std::vector<std::string>& record,
                                       std::shared_ptr<bool> rest_seen);

}  // namespace tavik::Main_args
