// Types compilation units one after another in one process, as a program that embeds the
// library does (a build server, an editor's checker): each unit is started as
// Compile_common::with_info starts one and run through the interface or implementation
// pipeline, with its own flags and nothing else reset in between. Run with one unit, it gives
// what the unit gives in a process of its own; the tests compare the two.
//
//   unit_sequence [-large-stack] [-shared-limit <size>] [-check-kept] [-keep-to-the-end]
//                 <output folder> <unit>...
//   unit_sequence -before-startup (impl|intf) <source file>
//   unit_sequence -kept-before-startup
//   unit:  [-i] [-bin-annot] [-annot] [-w <spec>] [-warn-error <spec>] [-budget <size>] [-keep]
//          [-look <kind> <name>]... [-I <dir>]... [-nest-before | -nest-after] [-show-inside]
//          [-cd <dir>] [-shows <n>] [-keep-early] [-drop <k>] (impl|intf) <source file>
//
// "-shared-limit" lowers what the reader that shares compiled interfaces between units keeps
// for the run (Zqi_format::detail::shared_limit), so that a test fills it cheaply. "-check-kept"
// checks, after each unit and after each show, what every kept unit reaches
// (Compile_common::kept_unit::stray_links), into <output folder>/<n>.strays<k>: empty when its
// every link is to its own memory or the run's.
// "-i" prints the signature instead of writing the compiled interface; "-bin-annot" and "-annot"
// write the typed-tree file and the annotation file too; "-w" and "-warn-error" apply a warning
// specification to the enabled set and to the error set; "-budget" bounds the memory of the
// unit's typing (Typing_budget::limits: that many bytes, or K or M with a suffix, and nothing per
// source byte); "-I" adds a folder to the unit's load path; "-keep" types the unit with a
// Compile_common::kept_unit and keeps it, with its signature and final environment, until the
// program ends, as an editor keeps the files it has open: after each unit, every unit kept so far
// is shown (its signature printed, then each of its items looked up by name and printed) into
// <output folder>/<n>.kept<k>, and at the end into <output folder>/kept<k>.out; "-look" names
// one more thing to look up in a kept unit's final environment each time it is shown after a
// later unit or from inside one, as an editor's hover does: a value, type, module, modtype, class,
// cltype, constructor or label, by its dotted name (with applications: "F(A).v"), or the
// expansion of a value's type ("expansion"). "-show-inside"
// shows every kept unit from inside the unit's continuation, once its pipeline is done, into
// <output folder>/<n>.inside<k>. "-cd" makes the folder current before the unit starts (and for the
// rest of the run), as a host typing the files of several projects does; give the output folder as
// an absolute path then.
// "-shows" shows every kept unit that many times more before the unit starts, as an editor's
// hovers do. After each unit, <output folder>/<n>.arenas holds the bytes the process arena has
// handed out, then those of each kept unit's memory, one a line. "-drop" drops the k-th unit kept
// (from 0) before the unit starts, as an editor closing a file; it is shown no more.
// "-nest-before" and "-nest-after" type the unit after this one from this unit's continuation,
// before or after this unit's own pipeline (after it failed too), as a host that starts a unit
// from another's does; the nested unit's outputs and status are its own, as for any unit.
// "-before-startup" starts the unit before the library is initialised, as a program that forgot
// to would; "-kept-before-startup" makes and drops a kept unit before it, then forgets the units
// typed so far, which ends the program with the start-up message. With "-keep-to-the-end" the
// kept units are not dropped at the end: they go with the program's static objects, after main
// returns; "-keep-early" types a unit in a kept unit made before main, which goes then too. The
// n-th unit (from 0) writes its standard output, standard error and exit status (0, or 2 after a
// reported failure) to <output folder>/<n>.out, .err and .status, and its artefacts under <output
// folder>/<n>/ with the source's base name. Units run on the main thread, whose stack is the one
// the system gives a process, or with "-large-stack" on the programs' stack. At the end the program
// writes its peak resident memory and the memory resident at its end, in kilobytes, to <output
// folder>/memory.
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

#include "tavik/driver/compile_common.h"
#include "tavik/driver/startup.h"
#include "tavik/parsing/location.h"
#include "tavik/parsing/longident.h"
#include "tavik/typing/algebra/ctype_expand.h"
#include "tavik/typing/env/env_lookup.h"
#include "tavik/typing/env/zqi_format.h"
#include "tavik/typing/printing/printtyp_classes.h"
#include "tavik/typing/printing/printtyp_decls.h"
#include "tavik/typing/printing/printtyp_env.h"
#include "tavik/typing/printing/printtyp_modules.h"
#include "tavik/typing/printing/printtyp_types.h"
#include "tavik/typing/typedtree/typedtree.h"
#include "tavik/typing/types/typing_arena.h"
#include "tavik/typing/types/typing_budget.h"
#include "tavik/utils/channels.h"
#include "tavik/utils/clflags.h"
#include "tavik/utils/exn.h"
#include "tavik/utils/filename.h"
#include "tavik/utils/format.h"
#include "tavik/utils/program.h"
#include "tavik/utils/sys.h"
#include "tavik/utils/warnings.h"

namespace tavik {
namespace {

struct unit {
  bool print_types = false;
  bool bin_annot = false, annot = false;
  std::vector<std::pair<bool, std::string>> warning_specs;  // (error set, spec) in order
  std::optional<size_t> budget;                             // bytes; none: the default limits
  bool keep = false;
  std::vector<std::pair<std::string, std::string>> looks;  // (kind, name)
  bool show_inside = false;
  std::string cd;
  size_t shows = 0;
  bool keep_early = false;
  std::optional<size_t> drop;
  std::vector<std::string> include_dirs;
  enum class nesting { none, before, after } nest = nesting::none;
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
    else if (a == "-look") {
      std::string kind = value();
      u.looks.emplace_back(std::move(kind), value());
    } else if (a == "-show-inside")
      u.show_inside = true;
    else if (a == "-cd")
      u.cd = value();
    else if (a == "-shows")
      u.shows = parse_size(value());
    else if (a == "-keep-early")
      u.keep_early = true;
    else if (a == "-drop")
      u.drop = parse_size(value());
    else if (a == "-I")
      u.include_dirs.push_back(value());
    else if (a == "-nest-before")
      u.nest = unit::nesting::before;
    else if (a == "-nest-after")
      u.nest = unit::nesting::after;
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

// Points standard output or error (fd) at a new file, or at the end of one.
void redirect(int fd, const std::string& path, bool append = false) {
  const int file = ::open(path.c_str(), O_WRONLY | O_CREAT | (append ? O_APPEND : O_TRUNC), 0644);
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

// A unit typed with "-keep": its memory, its final environment and signature.
struct kept_unit {
  Compile_common::kept_unit memory;
  std::string source;
  std::vector<std::pair<std::string, std::string>> looks;
  size_t unit = 0;  // its place in the sequence
  const Env::t* env = nullptr;
  std::optional<Types::signature> sig;
};
std::deque<kept_unit> kept;
bool check_kept = false;
bool keep_to_the_end = false;
// Made before main, as any object of static storage; "-keep-early" types a unit in it.
Compile_common::kept_unit made_before_main;

// Every item of a signature looked up by its name in env, as an editor's hover does, descending
// into structures, and the declaration found printed.
void look_up(Format::formatter& ppf, const Env::t* env, const std::string& prefix,
             const Types::signature& sg) {
  using namespace Types;
  for (const signature_item* item : sg) {
    const Ident::t* id = signature_item_id(item);
    const std::string name = prefix + std::string(Ident::name(id));
    const Longident::t* lid = Longident::parse(Typing_arena::current(), name);
    Format::fprintf(ppf, "%s: ", name);
    try {
      switch (item->kind) {
        case Sig_value::kind_v:
          Printtyp::value_description(id, ppf, Env::find_value_by_name(lid, env).second);
          break;
        case Sig_type::kind_v:
          Printtyp::type_declaration(id, ppf, Env::find_type_by_name(lid, env).second);
          break;
        case Sig_typext::kind_v:
          Printtyp::type_scheme(ppf, Env::find_constructor_by_name(lid, env)->cdesc_res);
          break;
        case Sig_module::kind_v: {
          const module_declaration* md = Env::find_module_by_name(lid, env).second;
          Printtyp::modtype(ppf, md->md_type);
          if (const auto* s = dyn_as<Mty_signature>(md->md_type)) {
            Format::fprintf(ppf, "@.");
            look_up(ppf, env, name + ".", s->sig);
          }
          break;
        }
        case Sig_modtype::kind_v:
          Printtyp::modtype_declaration(id, ppf, Env::find_modtype_by_name(lid, env).second);
          break;
        case Sig_class::kind_v:
          Printtyp::class_declaration(id, ppf, Env::find_class_by_name(lid, env).second);
          break;
        case Sig_class_type::kind_v:
          Printtyp::cltype_declaration(id, ppf, Env::find_cltype_by_name(lid, env).second);
          break;
      }
    } catch (const Not_found&) {
      Format::fprintf(ppf, "not found");
    }
    Format::fprintf(ppf, "@.");
  }
}

// A dotted name with functor applications ("F(A).B.x"), from text[at] on, up to a ')' or the end.
const Longident::t* parse_name(Arena& a, const std::string& text, size_t& at) {
  const Longident::t* lid = nullptr;
  for (;;) {
    const size_t end = text.find_first_of(".()", at);
    const std::string_view piece(text.data() + at,
                                 (end == std::string::npos ? text.size() : end) - at);
    lid = lid ? static_cast<const Longident::t*>(
                    a.make(Longident::Lid_dot{.prefix = lid, .name = a.make_string(piece)}))
              : a.make(Longident::Lid_simple{.name = a.make_string(piece)});
    at = end == std::string::npos ? text.size() : end;
    while (at < text.size() && text[at] == '(') {
      ++at;
      const Longident::t* arg = parse_name(a, text, at);
      if (at >= text.size() || text[at] != ')') usage("unbalanced name " + text);
      ++at;
      lid = a.make(Longident::Lid_apply{.functor = lid, .argument = arg});
    }
    if (at >= text.size() || text[at] != '.') return lid;
    ++at;
  }
}

// A name of the given kind looked up in env and what was found printed.
void look_up_name(Format::formatter& ppf, const Env::t* env, const std::string& kind,
                  const std::string& name) {
  size_t at = 0;
  const Longident::t* lid = parse_name(Typing_arena::current(), name, at);
  const Ident::t* id = Ident::create_local(name.substr(name.find_last_of('.') + 1));
  Format::fprintf(ppf, "%s %s: ", kind, name);
  try {
    if (kind == "value") {
      const auto [path, vd] = Env::find_value_by_name(lid, env);
      Printtyp::value_description(id, ppf, vd);
    } else if (kind == "type") {
      const auto [path, td] = Env::find_type_by_name(lid, env);
      Printtyp::type_declaration(id, ppf, td);
    } else if (kind == "module") {
      Printtyp::modtype(ppf, Env::find_module_by_name(lid, env).second->md_type);
    } else if (kind == "modtype") {
      Printtyp::modtype_declaration(id, ppf, Env::find_modtype_by_name(lid, env).second);
    } else if (kind == "class") {
      Printtyp::class_declaration(id, ppf, Env::find_class_by_name(lid, env).second);
    } else if (kind == "cltype") {
      Printtyp::cltype_declaration(id, ppf, Env::find_cltype_by_name(lid, env).second);
    } else if (kind == "constructor") {
      Printtyp::type_scheme(ppf, Env::find_constructor_by_name(lid, env)->cdesc_res);
    } else if (kind == "label") {
      Printtyp::type_scheme(ppf, Env::find_label_by_name(lid, env)->ldesc_arg);
    } else if (kind == "expansion") {
      // The head of a value's type expanded, as a hover that shows what a type stands for.
      const auto [path, vd] = Env::find_value_by_name(lid, env);
      Printtyp::type_scheme(ppf, Ctype::expand_head(env, vd->val_type));
    } else {
      usage("unknown kind of look-up " + kind);
    }
  } catch (const Not_found&) {
    Format::fprintf(ppf, "not found");
  }
  Format::fprintf(ppf, "@.");
}

// What an editor shows of a kept unit: its signature printed from the kept tree, then each of
// its items and the names it was given looked up by name in its final environment.
std::string show_kept(const kept_unit& k, bool looks = true) {
  std::string text;
  if (!k.sig) return text;
  Format::formatter ppf(text);
  Printtyp::wrap_printing_env(false, k.env, [&] {
    Printtyp::printed_signature(k.source, ppf, *k.sig);
    Format::fprintf(ppf, "@.");
    look_up(ppf, k.env, "", *k.sig);
    if (looks)
      for (const auto& [kind, name] : k.looks) look_up_name(ppf, k.env, kind, name);
  });
  return text;
}

void write_file(const std::string& path, const std::string& text) {
  FILE* f = std::fopen(path.c_str(), "w");
  if (!f) usage("cannot write " + path);
  std::fputs(text.c_str(), f);
  std::fclose(f);
}

// After unit n (or from inside it, as `what` says), what each unit kept so far shows, into
// <out>/<n>.<what><k>.
void show_kept_after(const std::string& out, size_t n, const char* what = "kept") {
  for (size_t k = 0; k < kept.size(); ++k) {
    const std::string base = out + "/" + std::to_string(n) + ".";
    write_file(base + what + std::to_string(k), show_kept(kept[k], kept[k].unit != n));
    if (!check_kept || !kept[k].sig) continue;
    std::string strays;
    for (const std::string& line : kept[k].memory.stray_links(kept[k].env, *kept[k].sig))
      strays += line + "\n";
    write_file(
        base + (std::string(what) == "kept" ? "strays" : "inside_strays") + std::to_string(k),
        strays);
  }
}

// What the kept units show at the end, into <out>/kept<k>.out, then the units dropped.
void print_kept(const std::string& out) {
  for (size_t k = 0; k < kept.size(); ++k)
    write_file(out + "/kept" + std::to_string(k) + ".out", show_kept(kept[k]));
  if (!keep_to_the_end) kept.clear();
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

// The unit's flags, as its command line would set them in a process of its own.
void set_flags(const unit& u) {
  Clflags::print_inferred_interface = u.print_types;
  Clflags::binary_annotations = u.bin_annot;
  Clflags::annotations = u.annot;
  Clflags::nopervasives = true;
  Clflags::no_std_include = true;
  Clflags::include_dirs = u.include_dirs;
  Typing_budget::limits = Typing_budget::limits_t{};
  if (u.budget) Typing_budget::limits = {.floor = *u.budget, .per_source_byte = 0};
}

int run_unit(const std::vector<unit>& units, size_t n, const std::string& out);

// Unit n of units, its outputs under `folder`.
int run(const std::vector<unit>& units, size_t n, const std::string& folder,
        const std::string& out) {
  const unit& u = units[n];
  if (!u.cd.empty() && ::chdir(u.cd.c_str()) != 0) usage("cannot enter " + u.cd);
  set_flags(u);
  try {
    for (const auto& [errors, spec] : u.warning_specs) (void)Warnings::parse_options(errors, spec);
    Sys::mkdir(folder, 0755);
    const std::string prefix =
        folder + "/" + Filename::remove_extension(Filename::basename(u.source));
    kept_unit* keep = nullptr;
    if (u.keep) {
      keep = &kept.emplace_back();
      keep->source = u.source;
      keep->looks = u.looks;
      keep->unit = n;
    }
    // The unit after this one, from this unit's continuation; then this one's outputs and
    // flags are back.
    const auto nest = [&] {
      if (n + 1 >= units.size()) return;
      const Warnings::state warnings = Warnings::backup();
      (void)run_unit(units, n + 1, out);
      redirect(1, folder + ".out", true);
      redirect(2, folder + ".err", true);
      Warnings::restore(warnings);
      set_flags(u);
    };
    const auto k = [&](const Compile_common::info& i) {
      if (u.nest == unit::nesting::before) nest();
      std::exception_ptr failed;
      try {
        if (u.interface) {
          Compile_common::interface(i);
        } else {
          Compile_common::implementation(
              i, [&](const Compile_common::info&, const Typedtree::implementation& impl) {
                if (!keep) return;
                keep->env = impl.str->str_final_env;
                keep->sig = impl.sig;
              });
        }
      } catch (...) {
        failed = std::current_exception();
      }
      if (u.nest == unit::nesting::after) nest();
      if (u.show_inside) show_kept_after(out, n, "inside");
      if (failed) std::rethrow_exception(failed);
    };
    if (keep)
      keep->memory.with_info(false, "unit_sequence", u.source, prefix, "zqo", k);
    else if (u.keep_early)
      made_before_main.with_info(false, "unit_sequence", u.source, prefix, "zqo", k);
    else
      Compile_common::with_info(false, "unit_sequence", u.source, prefix, "zqo", k);
    return 0;
  } catch (...) {
    return report(std::current_exception());
  }
}

Warnings::state initial_warnings;

// Unit n, with its outputs and status in <out>/<n>.*.
int run_unit(const std::vector<unit>& units, size_t n, const std::string& out) {
  const std::string base = out + "/" + std::to_string(n);
  if (const std::optional<size_t> d = units[n].drop; d && *d < kept.size()) {
    kept[*d].memory = Compile_common::kept_unit();
    kept[*d].sig.reset();
  }
  for (size_t i = 0; i < units[n].shows; ++i)
    for (const kept_unit& k : kept) (void)show_kept(k);
  flush_all();
  redirect(1, base + ".out");
  redirect(2, base + ".err");
  Warnings::restore(initial_warnings);
  const int status = run(units, n, base, out);
  flush_all();
  FILE* f = std::fopen((base + ".status").c_str(), "w");
  if (!f) usage("cannot write " + base + ".status");
  std::fprintf(f, "%d\n", status);
  std::fclose(f);
  std::string arenas = std::to_string(Typing_arena::process().allocated_bytes()) + "\n";
  for (const kept_unit& k : kept) arenas += std::to_string(k.memory.memory_bytes()) + "\n";
  write_file(base + ".arenas", arenas);
  return status;
}

}  // namespace
}  // namespace tavik

int main(int argc, char** argv) {
  using namespace tavik;
  // A program that forgot start-up: the library ends it with a message, status 2.
  if (argc >= 2 && std::string(argv[1]) == "-before-startup") {
    if (argc < 4) usage("usage: unit_sequence -before-startup (impl|intf) <source file>");
    Compile_common::with_info(false, "unit_sequence", argv[3], "before", "zqo",
                              [&](const Compile_common::info&) {});
    return 0;
  }
  if (argc >= 2 && std::string(argv[1]) == "-kept-before-startup") {
    { Compile_common::kept_unit dropped; }
    Compile_common::forget_units();
    return 0;
  }
  const char* const usage_line =
      "usage: unit_sequence [-large-stack] [-shared-limit <size>] [-check-kept] "
      "[-keep-to-the-end] <output folder> <unit>...";
  int k = 1;
  bool large_stack = false;
  std::optional<size_t> shared_limit;
  for (; k < argc; ++k) {
    const std::string a = argv[k];
    if (a == "-large-stack")
      large_stack = true;
    else if (a == "-shared-limit" && k + 1 < argc)
      shared_limit = parse_size(argv[++k]);
    else if (a == "-check-kept")
      check_kept = true;
    else if (a == "-keep-to-the-end")
      keep_to_the_end = true;
    else
      break;
  }
  if (k >= argc) usage(usage_line);
  const std::string out = argv[k];
  const std::vector<unit> units = parse_units(k + 1, argc, argv);
  initialise();
  if (shared_limit) Zqi_format::detail::shared_limit = *shared_limit;
  if (!Sys::file_exists(out)) Sys::mkdir(out, 0755);
  initial_warnings = Warnings::backup();
  const auto all = [&] {
    for (size_t n = 0; n < units.size(); ++n) {
      (void)run_unit(units, n, out);
      show_kept_after(out, n);
      // A nested unit ran from its outer unit's continuation.
      if (units[n].nest != unit::nesting::none) ++n;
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
