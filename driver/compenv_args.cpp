/*
 * Sorts the file names of a command line into actions, queues them, then carries each one out by
 * compiling the file or filing its name in a list for the linker. State is shared through the
 * Clflags and Compenv globals: the queue and the lists grow at the front, so whatever needs
 * command-line order walks or reverses them. parse_arguments has to come before
 * process_deferred_actions, since many decisions depend on the final option values. Early stops
 * leave as Exit_with_status, thrown from wherever they are found.
 */
#include "tavik/driver/compenv_args.h"

#include <algorithm>

#include "tavik/driver/compenv_params.h"
#include "tavik/parsing/location.h"
#include "tavik/utils/arg.h"
#include "tavik/utils/ccomp.h"
#include "tavik/utils/channels.h"
#include "tavik/utils/config.h"
#include "tavik/utils/filename.h"
#include "tavik/utils/warnings.h"

namespace tavik::Compenv {

std::string Exit_with_status::to_string() const {
  return exn_form("Compenv.Exit_with_status", {status});
}

namespace {

bool ends_with(std::string_view s, std::string_view suffix) {
  // The size test comes first because the subtraction is unsigned and would wrap for a name
  // shorter than the suffix.
  return s.size() >= suffix.size() && s.substr(s.size() - suffix.size()) == suffix;
}

using detail::push_front;

// l followed by the old list.
void prepend_all(std::vector<std::string>& list, const std::vector<std::string>& l) {
  list.insert(list.begin(), l.begin(), l.end());
}

void compile_implementation(const driver& d, Clflags::Compiler_pass::t start_from,
                            const std::string& file) {
  // Reading the parameters comes first so that the prefix and the compilation both run under the
  // settings for this file.
  readenv(d.log, Pos_compile{file});
  const std::string prefix = output_prefix(file);
  d.compile_implementation(start_from, file, prefix);
  // Reached only when the compilation returned, so a file whose compilation threw is not queued
  // for linking.
  push_front(Clflags::object_files, prefix + d.ext_obj);
}

}  // namespace

// ---- File actions ----

file_action action_of_file(const std::string& name) {
  // Only the suffix is looked at here, not the options. Whatever stays an Other_file is sorted out
  // in process_action, once all options are known.
  if (ends_with(name, ".qx") || ends_with(name, ".qxt")) return Impl_file{name};
  if (ends_with(name, Config::interface_file_suffix)) return Intf_file{name};
  if (ends_with(name, ".c")) return C_file{name};
  return Other_file{name};
}

void defer(file_action action) { push_front(deferred_actions, std::move(action)); }

void anonymous(const std::string& name) { defer(action_of_file(name)); }
void impl(const std::string& name) { defer(Impl_file{name}); }
void intf(const std::string& name) { defer(Intf_file{name}); }

void process_action(const driver& d, const file_action& action) {
  if (auto* a = std::get_if<Impl_file>(&action)) {
    compile_implementation(d, Clflags::Compiler_pass::t::Parsing, a->name);
  } else if (auto* a = std::get_if<Intf_file>(&action)) {
    readenv(d.log, Pos_compile{a->name});
    const std::string prefix = output_prefix(a->name);
    d.compile_interface(a->name, prefix);
    // An interface leaves something to link only when a package is being made.
    if (Clflags::make_package) push_front(Clflags::object_files, prefix + ".zqi");
  } else if (auto* a = std::get_if<C_file>(&action)) {
    const std::string& f = a->name;
    readenv(d.log, Pos_compile{f});
    Location::input_name = f;
    // An output name is still set here only under "-c"; otherwise process_deferred_actions has
    // cleared it, and "dir/x.c" is recorded as "x.o".
    const std::string object =
        Clflags::output_name ? *Clflags::output_name : c_object_of_filename(f);
    if (Ccomp::compile_file(f, {.output = Clflags::output_name}) != 0) throw Exit_with_status(2);
    push_front(Clflags::c_objects, object);
  } else if (auto* a = std::get_if<Object_list>(&action)) {
    prepend_all(Clflags::c_objects, a->names);
  } else if (auto* a = std::get_if<Dll_list>(&action)) {
    prepend_all(Clflags::dll_libraries, a->names);
  } else if (auto* a = std::get_if<Other_file>(&action)) {
    const std::string& f = a->name;
    // The first matching suffix wins. The driver's own objects and libraries go to object_files,
    // while native ones go to c_objects. Shared libraries are accepted only when not producing
    // native code, and a file that matches none of these may still be an intermediate form that
    // compilation can resume from.
    if (ends_with(f, d.ext_obj) || ends_with(f, d.ext_lib)) {
      push_front(Clflags::object_files, f);
    } else if (ends_with(f, ".zqi") && Clflags::make_package) {
      push_front(Clflags::object_files, f);
    } else if (ends_with(f, Config::ext_obj) || ends_with(f, Config::ext_lib)) {
      has_linker_inputs = true;
      push_front(Clflags::c_objects, f);
    } else if (!Clflags::native_code && ends_with(f, Config::ext_dll)) {
      push_front(Clflags::dll_libraries, f);
    } else if (auto pass = Clflags::Compiler_pass::of_input_filename(f)) {
      Location::input_name = f;
      compile_implementation(d, *pass, f);
    } else {
      throw Arg::Bad("don't know what to do with " + f);
    }
  }
}

void process_deferred_actions(const driver& d) {
  const std::optional<std::string> final_output_name = Clflags::output_name;
  // Without "-c" the name belongs to the final product. Left in place for "-o prog x.c y.c", it
  // would make both C compilations write to prog instead of x.o and y.o.
  if (!Clflags::compile_only) Clflags::output_name.reset();
  if (final_output_name && Clflags::compile_only) {
    const auto compiled =
        std::count_if(deferred_actions.begin(), deferred_actions.end(), [](const file_action& a) {
          return std::holds_alternative<Impl_file>(a) || std::holds_alternative<Intf_file>(a) ||
                 std::holds_alternative<C_file>(a);
        });
    // One name cannot serve two outputs: output_prefix uses it up on the first source, and a
    // second would fall back to its own name.
    if (compiled > 1) fatal("Options -c -o are incompatible with compiling multiple files");
  }
  if (Clflags::make_archive) {
    for (const file_action& a : deferred_actions)
      if (auto* o = std::get_if<Other_file>(&a); o && ends_with(o->name, ".zqxa"))
        fatal("Option -a cannot be used with .zqxa input files.");
  }
  // Newest first: carried out from the back.
  for (auto it = deferred_actions.rbegin(); it != deferred_actions.rend(); ++it)
    process_action(d, *it);
  // Put back for the later steps, since it was cleared above without "-c" and may have been used
  // up by output_prefix with it.
  Clflags::output_name = final_output_name;
  stop_early =
      Clflags::compile_only || Clflags::print_inferred_interface || Clflags::stop_after.has_value();
}

std::vector<std::string> get_objfiles(bool with_params) {
  std::vector<std::string> files;
  // Everything is gathered in reverse and turned round once at the end. With last_objfiles {l},
  // object_files {b, a} and first_objfiles {f}, the list l b a f becomes f a b l.
  if (with_params) files = last_objfiles;
  files.insert(files.end(), Clflags::object_files.begin(), Clflags::object_files.end());
  if (with_params) files.insert(files.end(), first_objfiles.begin(), first_objfiles.end());
  std::reverse(files.begin(), files.end());
  return files;
}

// ---- Names ----

std::string output_prefix(const std::string& source) {
  std::string name = source;
  if (Clflags::output_name && Clflags::compile_only) {
    name = *Clflags::output_name;
    // Clearing makes this call one-shot: a second call under "-c" derives its prefix from the
    // source.
    Clflags::output_name.reset();
  }
  return Filename::remove_extension(name);
}

std::string extract_output(const std::optional<std::string>& name) {
  // The dereference below relies on fatal never returning.
  if (!name) fatal("Please specify the name of the output file, using option -o");
  return *name;
}

std::string default_output(const std::optional<std::string>& name) {
  return name ? *name : Config::default_executable_name;
}

std::string c_object_of_filename(const std::string& name) {
  std::string base = Filename::basename(name);
  if (ends_with(base, ".c")) base.resize(base.size() - 2);
  return base + std::string(Config::ext_obj);
}

std::string module_of_filename(const std::string& source, const std::string& prefix) {
  std::string name = Filename::basename(prefix);
  // Cuts at the first dot, not the last: the prefix "dir/foo.bar" gives "foo", then "Foo".
  if (const size_t dot = name.find('.'); dot != std::string::npos) name.resize(dot);
  if (!name.empty() && name[0] >= 'a' && name[0] <= 'z')
    name[0] = static_cast<char>(name[0] - 'a' + 'A');
  // An unsuitable name only causes a warning and is still returned.
  check_unit_name(source, name);
  return name;
}

bool is_unit_name(std::string_view name) {
  // The empty test guards both name[0] and the begin() + 1 below.
  if (name.empty() || name[0] < 'A' || name[0] > 'Z') return false;
  return std::all_of(name.begin() + 1, name.end(), [](char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_' ||
           c == '\'';
  });
}

void check_unit_name(const std::string& file, const std::string& name) {
  if (!is_unit_name(name))
    Location::print_warning(Location::in_file(file), *Location::warning_formatter,
                            Warnings::Bad_module_name{.module_name = name});
}

// ---- Command line and exits ----

void parse_arguments(size_t* current, std::vector<std::string>& argv,
                     const std::function<void(const std::string&)>& anonymous,
                     std::string_view program) {
  size_t start = 0;
  // Bound to the caller's counter when there is one, so each assignment below is seen by the
  // caller, even when an exception follows.
  size_t& position = current ? *current : start;
  size_t next = position + 1;
  const std::string name(program);
  try {
    Arg::parse_and_expand_argv(next, argv, Clflags::registered_arguments, anonymous, " ");
    // The parser works with the index of the next argument, the caller with that of the last one
    // consumed, hence the step back by one here and in both handlers.
    position = next - 1;
  } catch (const Arg::Bad& b) {
    position = next - 1;
    std::string message = b.text();
    const auto first = message.find_first_not_of(" \t\n\r\f");
    const auto last = message.find_last_not_of(" \t\n\r\f");
    // A message of blanks alone has no first position, and substr would throw on npos, so it
    // becomes empty.
    message = first == std::string::npos ? "" : message.substr(first, last - first + 1);
    std_err().output_string(message + "\nUsage: " + name + " <options> <files>\nTry '" + name +
                            " --help' for more information.\n");
    throw Exit_with_status(2);
  } catch (const Arg::Help& h) {
    position = next - 1;
    std_out().output_string("Usage: " + name + " <options> <files>\nOptions are:\n" + h.text());
    throw Exit_with_status(0);
  }
}

void print_version_and_library(std::string_view compiler_kind) {
  std_out().output_string("The Tavik " + std::string(compiler_kind) + ", version " +
                          std::string(Config::version) +
                          "\nStandard library directory: " + Config::standard_library + "\n");
  throw Exit_with_status(0);
}

void print_version_string() {
  std_out().output_string(std::string(Config::version) + "\n");
  throw Exit_with_status(0);
}

void print_standard_library() {
  std_out().output_string(Config::standard_library + "\n");
  throw Exit_with_status(0);
}

void fatal(std::string_view message) {
  std_err().output_string(std::string(message) + "\n");
  throw Exit_with_status(2);
}

}  // namespace tavik::Compenv
