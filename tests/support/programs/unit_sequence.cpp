// Types compilation units one after another in one process, as a program that embeds the
// library does (a build server, an editor's checker): each unit is started as
// Compile_common::with_info starts one and run through the interface or implementation
// pipeline, with its own flags and nothing else reset in between. Run with one unit, it gives
// what the unit gives in a process of its own; the tests compare the two.
//
//   unit_sequence [-large-stack] [-shared-limit <size>] <output folder> <unit>...
//   unit:  [-i] [-bin-annot] [-annot] [-w <spec>] [-warn-error <spec>] [-budget <size>] [-keep]
//          [-I <dir>]... (impl|intf) <source file>
//
// "-shared-limit" lowers what the reader that shares compiled interfaces between units keeps
// for the run (Zqi_format::detail::shared_limit), so that a test fills it cheaply.
// "-i" prints the signature instead of writing the compiled interface; "-bin-annot" and "-annot"
// write the typed-tree file and the annotation file too; "-w" and "-warn-error" apply a warning
// specification to the enabled set and to the error set; "-budget" bounds the memory of the
// unit's typing (Typing_budget::limits: that many bytes, or K or M with a suffix, and nothing per
// source byte); "-I" adds a folder to the unit's load path; "-keep" types the unit in an arena
// of the program's own, installed around with_info, and keeps it, with the unit's typed tree,
// until the program ends, as an editor keeps the trees of the files it has open: each unit
// after it prints the kept unit's signature again at its end, from the kept tree.
// The n-th unit (from 0) writes its standard output, standard error and exit status (0, or 2
// after a reported failure) to <output folder>/<n>.out, .err and .status, and its artefacts
// under <output folder>/<n>/ with the source's base name. Units run on the main thread, whose
// stack is the one the system gives a process, or with "-large-stack" on the programs' stack.
// At the end the program writes its peak resident memory and the memory resident at its end, in
// kilobytes, to <output folder>/memory.
#include <fcntl.h>
#include <sys/resource.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <deque>
#include <exception>
#include <optional>
#include <string>
#include <vector>

#include "driver/compile_common.h"
#include "driver/startup.h"
#include "parsing/location.h"
#include "typing/env/zqi_format.h"
#include "typing/printing/printtyp_env.h"
#include "typing/printing/printtyp_modules.h"
#include "typing/typedtree/typedtree.h"
#include "typing/types/typing_arena.h"
#include "typing/types/typing_budget.h"
#include "utils/channels.h"
#include "utils/clflags.h"
#include "utils/exn.h"
#include "utils/filename.h"
#include "utils/format.h"
#include "utils/program.h"
#include "utils/sys.h"
#include "utils/warnings.h"

namespace tavik {
namespace {

struct unit {
  bool print_types = false;
  bool bin_annot = false, annot = false;
  std::vector<std::pair<bool, std::string>> warning_specs;  // (error set, spec) in order
  std::optional<size_t> budget;                             // bytes; none: the default limits
  bool keep = false;
  std::vector<std::string> include_dirs;
  bool interface = false;
  std::string source;
};

[[noreturn]] void usage(const std::string& why) {
  std::fprintf(stderr, "unit_sequence: %s\n", why.c_str());
  std::exit(2);
}

// A size in bytes, or in kilobytes or megabytes with a suffix "K" or "M".
size_t parse_size(const std::string& text) {
  size_t end = 0;
  unsigned long long n = 0;
  try {
    n = std::stoull(text, &end);
  } catch (const std::exception&) {
    usage("not a size: " + text);
  }
  const std::string suffix = text.substr(end);
  if (suffix == "K") return n << 10;
  if (suffix == "M") return n << 20;
  if (!suffix.empty()) usage("not a size: " + text);
  return n;
}

std::vector<unit> parse_units(int first, int argc, char** argv) {
  std::vector<unit> units;
  unit u;
  for (int k = first; k < argc; ++k) {
    const std::string a = argv[k];
    auto value = [&] {
      if (k + 1 >= argc) usage(a + " needs a value");
      return std::string(argv[++k]);
    };
    if (a == "-i")
      u.print_types = true;
    else if (a == "-bin-annot")
      u.bin_annot = true;
    else if (a == "-annot")
      u.annot = true;
    else if (a == "-w")
      u.warning_specs.emplace_back(false, value());
    else if (a == "-warn-error")
      u.warning_specs.emplace_back(true, value());
    else if (a == "-budget")
      u.budget = parse_size(value());
    else if (a == "-keep")
      u.keep = true;
    else if (a == "-I")
      u.include_dirs.push_back(value());
    else if (a == "impl" || a == "intf") {
      u.interface = a == "intf";
      u.source = value();
      units.push_back(u);
      u = unit{};
    } else
      usage("unknown argument " + a);
  }
  return units;
}

// Points standard output or error (fd) at a new file.
void redirect(int fd, const std::string& path) {
  const int file = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  if (file < 0 || ::dup2(file, fd) < 0) usage("cannot write " + path);
  ::close(file);
}

void flush_all() {
  Format::pp_print_flush(Format::std_formatter());
  Format::pp_print_flush(Format::err_formatter());
  std_out().flush();
  std_err().flush();
}

// What a driver does with a failure: its report, or the standard form of an exception that has
// none; status 2 either way.
int report(const std::exception_ptr& e) {
  try {
    Location::report_exception(Format::err_formatter(), e);
    Format::eprintf("@.");
  } catch (...) {
    flush_all();
    std_err().output_string("Fatal error: exception " + exn_to_string(std::current_exception()) +
                            "\n");
  }
  return 2;
}

// A unit typed with "-keep": the arena it was typed in, and what is printed from its typed tree
// at the end.
struct kept_unit {
  Arena arena;
  std::string source;
  const Env::t* env = nullptr;
  std::optional<Types::signature> sig;
};
std::deque<kept_unit> kept;

// The signatures of the kept units, each printed from its typed tree into <out>/kept<n>.out,
// then their arenas dropped.
void print_kept(const std::string& out) {
  for (size_t n = 0; n < kept.size(); ++n) {
    std::string text;
    if (kept[n].sig) {
      Format::formatter ppf(text);
      Printtyp::wrap_printing_env(false, kept[n].env, [&] {
        Printtyp::printed_signature(kept[n].source, ppf, *kept[n].sig);
        Format::fprintf(ppf, "@.");
      });
    }
    FILE* f = std::fopen((out + "/kept" + std::to_string(n) + ".out").c_str(), "w");
    if (!f) usage("cannot write " + out + "/kept" + std::to_string(n) + ".out");
    std::fputs(text.c_str(), f);
    std::fclose(f);
  }
  // Nothing may point into an arena that goes.
  Compile_common::forget_units();
  kept.clear();
}

// The peak resident memory of the run and the memory resident at its end, in kilobytes.
void write_memory(const std::string& out) {
  struct rusage ru {};
  ::getrusage(RUSAGE_SELF, &ru);
  long pages = 0, resident = 0;
  if (FILE* statm = std::fopen("/proc/self/statm", "r")) {
    if (std::fscanf(statm, "%ld %ld", &pages, &resident) != 2) resident = 0;
    std::fclose(statm);
  }
  FILE* f = std::fopen((out + "/memory").c_str(), "w");
  if (!f) usage("cannot write " + out + "/memory");
  std::fprintf(f, "%ld %ld\n", ru.ru_maxrss, resident * (::sysconf(_SC_PAGESIZE) / 1024));
  std::fclose(f);
}

int run(const unit& u, const std::string& folder) {
  // The unit's flags, as its command line would set them in a process of its own.
  Clflags::print_inferred_interface = u.print_types;
  Clflags::binary_annotations = u.bin_annot;
  Clflags::annotations = u.annot;
  Clflags::nopervasives = true;
  Clflags::no_std_include = true;
  Clflags::include_dirs = u.include_dirs;
  Typing_budget::limits = Typing_budget::limits_t{};
  if (u.budget) Typing_budget::limits = {.floor = *u.budget, .per_source_byte = 0};
  try {
    for (const auto& [errors, spec] : u.warning_specs) (void)Warnings::parse_options(errors, spec);
    Sys::mkdir(folder, 0755);
    const std::string prefix =
        folder + "/" + Filename::remove_extension(Filename::basename(u.source));
    kept_unit* keep = nullptr;
    std::optional<Typing_arena::scope> in_kept_arena;
    if (u.keep) {
      keep = &kept.emplace_back();
      keep->source = u.source;
      in_kept_arena.emplace(keep->arena);
    }
    Compile_common::with_info(
        false, "unit_sequence", u.source, prefix, "zqo", [&](const Compile_common::info& i) {
          if (u.interface) return Compile_common::interface(i);
          Compile_common::implementation(
              i, [&](const Compile_common::info& i, const Typedtree::implementation& impl) {
                if (!keep) return;
                keep->env = i.initial_env;
                keep->sig = impl.sig;
              });
        });
    return 0;
  } catch (...) {
    return report(std::current_exception());
  }
}

}  // namespace
}  // namespace tavik

int main(int argc, char** argv) {
  using namespace tavik;
  const char* const usage_line =
      "usage: unit_sequence [-large-stack] [-shared-limit <size>] <output folder> <unit>...";
  int k = 1;
  bool large_stack = false;
  std::optional<size_t> shared_limit;
  for (; k < argc; ++k) {
    const std::string a = argv[k];
    if (a == "-large-stack")
      large_stack = true;
    else if (a == "-shared-limit" && k + 1 < argc)
      shared_limit = parse_size(argv[++k]);
    else
      break;
  }
  if (k >= argc) usage(usage_line);
  const std::string out = argv[k];
  const std::vector<unit> units = parse_units(k + 1, argc, argv);
  initialise();
  if (shared_limit) Zqi_format::detail::shared_limit = *shared_limit;
  if (!Sys::file_exists(out)) Sys::mkdir(out, 0755);
  const Warnings::state initial_warnings = Warnings::backup();
  const auto all = [&] {
    for (size_t n = 0; n < units.size(); ++n) {
      const std::string base = out + "/" + std::to_string(n);
      redirect(1, base + ".out");
      redirect(2, base + ".err");
      Warnings::restore(initial_warnings);
      const int status = run(units[n], base);
      flush_all();
      FILE* f = std::fopen((base + ".status").c_str(), "w");
      if (!f) usage("cannot write " + base + ".status");
      std::fprintf(f, "%d\n", status);
      std::fclose(f);
    }
  };
  if (large_stack)
    run_with_large_stack([&] {
      all();
      print_kept(out);
    });
  else {
    all();
    print_kept(out);
  }
  write_memory(out);
  return 0;
}
