/*
 * Builds the command texts for compiling, archiving and linking, and passes each one to `command`,
 * the single place where the shell is started. File lists go through `quote_files`, which decides
 * between plain text and a response file. Compiler flags, configuration and load path are read
 * anew on each call, so they must be set before it. A failing tool shows up as a returned status,
 * which the caller has to check; only status 127 becomes an exception here.
 */
#include "tavik/utils/ccomp.h"

#include <algorithm>
#include <cstdlib>
#include <memory>

#include "tavik/utils/channels.h"
#include "tavik/utils/clflags.h"
#include "tavik/utils/config.h"
#include "tavik/utils/exn.h"
#include "tavik/utils/filename.h"
#include "tavik/utils/load_path.h"
#include "tavik/utils/misc_files.h"
#include "tavik/utils/profile.h"
#include "tavik/utils/program.h"
#include "tavik/utils/sys.h"

namespace tavik::Ccomp {

namespace {

// Joins without quoting, so callers quote first wherever a word must survive the shell as one
// argument.
std::string joined(const std::vector<std::string>& words) {
  std::string out;
  for (const std::string& w : words) {
    if (!out.empty()) out += ' ';
    out += w;
  }
  return out;
}

// Works on its own copy, so the global option lists passed in keep their stored order.
template <class T>
std::vector<T> reversed(std::vector<T> v) {
  std::reverse(v.begin(), v.end());
  return v;
}

bool is_msvc() { return Config::ccomp_type == "msvc"; }

// The C options in command-line order.
std::string c_options() { return joined(reversed(Clflags::c_compiler_options)); }

// The limit is compared with one quoted list at a time, so a link may use one response file for
// its directories and another for its files.
size_t response_file_limit() { return Config::os_type == "Win32" ? 4096 : 65536; }

}  // namespace

int command(const std::string& cmdline) {
  if (Clflags::verbose) {
    std_err().output_string("+ " + cmdline + "\n");
    // Flushed before the command starts, so that the echo comes ahead of the command's own output.
    std_err().flush();
  }
  const int status = Sys::command(cmdline);
  if (status == 127) throw Sys_error(cmdline);
  return status;
}

// Only the status is dropped: the Sys_error for status 127 still reaches the caller.
void run_command(const std::string& cmdline) { (void)command(cmdline); }

std::string build_response_file(const std::vector<std::string>& items) {
  Filename::temp_file f =
      Filename::open_temp_file(Filename::get_temp_dir_name(), "veskresp", "", Open_text, 0600);
  const std::string name = f.name;
  // Registered before the first write, so the file is removed at exit even if writing throws. The
  // name is captured by copy because the handler runs long after this function's locals are gone.
  at_exit([name] { Misc::remove_file(name); });
  // Items are written as they come, so any quoting must already be done. The file is closed before
  // its name is handed out, since the tool that reads it runs later.
  for (const std::string& item : items) {
    f.channel->output_string(item);
    f.channel->output_string("\n");
  }
  f.channel->close();
  return Filename::quote("@" + name);
}

std::string quote_files(bool response_files, const std::vector<std::string>& names) {
  std::vector<std::string> quoted;
  for (const std::string& n : names)
    if (!n.empty()) quoted.push_back(Filename::quote(n));
  std::string s = joined(quoted);
  // The length is that of the quoted text, blanks included: on Win32 4095 characters stay on the
  // command line and 4096 go into a file.
  if (response_files && s.size() >= response_file_limit()) return build_response_file(quoted);
  return s;
}

std::string quote_prefixed(bool response_files, std::string_view prefix,
                           const std::vector<std::string>& names) {
  std::vector<std::string> prefixed;
  // Empty names have to be dropped before the prefix is added: "-I" plus an empty name is no
  // longer empty, and quote_files would keep it.
  for (const std::string& n : names)
    if (!n.empty()) prefixed.push_back(std::string(prefix) + n);
  return quote_files(response_files, prefixed);
}

std::string quote_optfile(const std::optional<std::string>& name) {
  return name ? Filename::quote(*name) : std::string();
}

void display_msvc_output(const std::string& file, const std::string& name) {
  std::unique_ptr<in_channel> ic;
  try {
    ic = open_in(file);
    const std::string base = Filename::basename(name);
    bool first = true;
    // The loop has no exit of its own; it ends when reading a line throws. Only the first line is
    // compared with the base name, so an equal line further down is printed.
    for (;;) {
      std::string line = ic->input_line();
      if (!first || line != base) {
        std_out().output_string(line);
        std_out().output_string("\n");
      }
      first = false;
    }
  } catch (const Exn&) {
    // End of file, or a failure: either way the capture is done with.
  }
  // The channel is declared outside the try block so that it can be closed here after an
  // exception, before the file is removed.
  if (ic) {
    try {
      ic->close();
    } catch (const Exn&) {
    }
  }
  Misc::remove_file(file);
}

int compile_file(const std::string& name, const compile_options& o) {
  std::string capture_file;
  // Output is captured only for msvc without "-verbose". If the temporary file cannot be created,
  // the name stays empty and the compiler writes straight to standard output.
  if (is_msvc() && !Clflags::verbose) {
    try {
      Filename::temp_file f = Filename::open_temp_file(Filename::get_temp_dir_name(), "msvc",
                                                       "stdout", Open_text, 0600);
      // Only the name is needed from here on; the shell's redirection fills the file.
      f.channel->close();
      capture_file = f.name;
    } catch (const Sys_error&) {
    }
  }
  const std::string capture = capture_file.empty() ? "" : " > " + Filename::quote(capture_file);

  std::vector<std::string> include_dirs;
  for (const std::string& dir : reversed(Clflags::include_dirs))
    include_dirs.push_back(Misc::expand_directory(Config::standard_library, dir));

  std::string cmd = Clflags::c_compiler ? *Clflags::c_compiler : Config::bytecomp_c_compiler;
  if (o.stable_name)
    cmd += " " + Filename::quote("-fdebug-prefix-map=" + name + "=" + *o.stable_name);
  cmd += ' ';
  // No blank is put between option and name, so the configured text must itself end in one where
  // the compiler wants them apart.
  if (o.output) cmd += std::string(Config::c_output_object_option) + Filename::quote(*o.output);
  cmd += ' ';
  cmd += o.opt;
  cmd += " -c ";
  cmd += (Clflags::debug && !is_msvc()) ? "-g" : "";
  cmd += ' ';
  cmd += c_options();
  cmd += ' ';
  cmd += quote_prefixed(true, "-I", include_dirs);
  cmd += ' ';
  cmd += Clflags::std_include_flag("-I");
  cmd += ' ';
  cmd += Filename::quote(name);
  cmd += capture;

  const int status = command(cmd);
  if (!capture_file.empty()) display_msvc_output(capture_file, name);
  return status;
}

int create_archive(const std::string& archive, const std::vector<std::string>& files) {
  // The archiver's "rc" updates an existing archive, so members from an earlier build that are no
  // longer listed would otherwise stay in it. With no objects, the old archive is still removed.
  Misc::remove_file(archive);
  if (files.empty()) return 0;
  const std::string objects = quote_files(true, files);
  if (is_msvc())
    return command("link /lib /nologo /out:" + Filename::quote(archive) + " " + objects);
  return command(std::string(Config::archiver) + " rc " + Filename::quote(archive) + " " + objects);
}

std::vector<std::string> expand_libname(const std::vector<std::string>& options) {
  std::vector<std::string> out;
  for (const std::string& opt : options) {
    if (opt.size() < 2 || opt.compare(0, 2, "-l") != 0) {
      out.push_back(opt);
      continue;
    }
    const std::string libname = "lib" + opt.substr(2) + std::string(Config::ext_lib);
    // A library that is not found is no error here; its bare file name is left for the linker to
    // resolve or reject. Order and number of options are kept.
    try {
      out.push_back(Load_path::find(libname));
    } catch (const Not_found&) {
      out.push_back(libname);
    }
  }
  return out;
}

std::vector<std::string> remove_Wl(const std::vector<std::string>& options) {
  std::vector<std::string> out;
  for (const std::string& opt : options) {
    if (opt.compare(0, 4, "-Wl,") != 0) {
      out.push_back(opt);
      continue;
    }
    std::string rest = opt.substr(4);
    // Each option stays a single element: "-Wl,-z,now" becomes the one string "-z now", whereas
    // linker_words returns two.
    std::replace(rest.begin(), rest.end(), ',', ' ');
    out.push_back(rest);
  }
  return out;
}

namespace {

// The linker's own words for the partial link: a "-Wl,a,b" option is the words a and b, each
// quoted apart (joined by a blank into one quoted word, they would reach the linker as one
// argument).
std::vector<std::string> linker_words(const std::vector<std::string>& options) {
  std::vector<std::string> out;
  for (const std::string& opt : options) {
    if (opt.compare(0, 4, "-Wl,") != 0) {
      out.push_back(opt);
      continue;
    }
    size_t start = 4;
    // For "-Wl,-rpath,/x" the first round takes "-rpath" from 4 up to the comma at 10, the second
    // takes "/x" from 11 to the end. Doubled commas give empty words, which quote_files later
    // drops.
    for (;;) {
      const size_t comma = opt.find(',', start);
      out.push_back(
          opt.substr(start, comma == std::string::npos ? std::string::npos : comma - start));
      if (comma == std::string::npos) break;
      start = comma + 1;
    }
  }
  return out;
}

std::string link_command(link_mode mode, const std::string& output,
                         const std::vector<std::string>& files, const std::string& extra) {
  // A partial link runs the configured pack linker directly, not the C compiler, so "-Wl,"
  // wrappers must be undone first. Neither the "-cc" command nor the C options play a part in it.
  if (mode == link_mode::Link_partial) {
    const bool msvc = is_msvc();
    const std::string prefix = msvc ? "/libpath:" : "-L";
    const std::vector<std::string> list = msvc ? expand_libname(files) : files;
    return std::string(Config::native_pack_linker) + Filename::quote(output) + " " +
           quote_prefixed(true, prefix, Load_path::get_paths()) + " " +
           quote_files(true, linker_words(list)) + " " + extra;
  }
  std::string linker;
  // A user-given command replaces the configured one for each remaining mode, so the mode then no
  // longer alters the text.
  if (Clflags::c_compiler) {
    linker = *Clflags::c_compiler;
  } else {
    switch (mode) {
      case link_mode::Link_exe: linker = Config::executable_link_command; break;
      case link_mode::Link_dll: linker = Config::shared_library_command; break;
      case link_mode::Link_main_dll:
      // Link_partial has already returned above; its label here just keeps the switch complete.
      case link_mode::Link_partial: linker = Config::main_shared_library_command; break;
    }
  }
  // The empty field between the output and the directories keeps the configured layout.
  return linker + " -o " + Filename::quote(output) + "  " +
         quote_prefixed(true, "-L", Load_path::get_paths()) + " " + c_options() + " " +
         quote_files(true, files) + " " + extra;
}

}  // namespace

int call_linker(link_mode mode, const std::string& output, const std::vector<std::string>& files,
                const std::string& extra) {
  // The command text is built inside the profiled call, so writing response files counts towards
  // "c-linker" too.
  return Profile::record_call("c-linker",
                              [&] { return command(link_command(mode, output, files, extra)); });
}

}  // namespace tavik::Ccomp
