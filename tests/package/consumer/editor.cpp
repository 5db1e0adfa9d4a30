// An editor's checker, as a program outside the tree writes it against the installed library:
// keeps the first implementation file named on its command line, as an editor keeps a file that
// is open, and types the others after it one by one, as it would check other files. After each,
// it shows the kept unit again: every value and type of its signature, descending into its
// modules, looked up by name in the unit's final environment and printed. Status 2 when a unit
// failed.
#include <tavik/driver/compile_common.h>
#include <tavik/driver/startup.h>
#include <tavik/parsing/location.h>
#include <tavik/parsing/longident.h>
#include <tavik/typing/env/env_lookup.h>
#include <tavik/typing/printing/printtyp_decls.h>
#include <tavik/typing/printing/printtyp_env.h>
#include <tavik/typing/typedtree/typedtree.h>
#include <tavik/typing/types/typing_arena.h>
#include <tavik/utils/clflags.h>
#include <tavik/utils/exn.h>
#include <tavik/utils/filename.h>
#include <tavik/utils/format.h>
#include <tavik/utils/program.h>

#include <exception>
#include <optional>
#include <string>
#include <vector>

namespace {
using namespace tavik;

// What the editor keeps of an open file: the unit's memory, and what it looks things up in.
struct open_file {
  Compile_common::kept_unit unit;
  const Env::t* env = nullptr;  // the unit's final environment
  Types::signature sig;
};

// Each value and type of `sig`, found by its dotted name in `env` and printed. A name that is not
// there raises Not_found, which has no report (a dotted name cannot spell an index operator such
// as `.%()`, which its parse splits at the dot): said on standard error, and on to the next.
void show(Format::formatter& ppf, const Env::t* env, const std::string& prefix,
          const Types::signature& sig) {
  for (const Types::signature_item* item : sig) {
    const std::string name = prefix + std::string(Ident::name(Types::signature_item_id(item)));
    try {
      const Longident::t* lid = Longident::parse(Typing_arena::current(), name);
      if (const auto* v = dyn_as<Types::Sig_value>(item)) {
        const Types::value_description* vd = Env::find_value_by_name(lid, env).second;
        Format::fprintf(ppf, "%s: ", name);
        Printtyp::value_description(v->id, ppf, vd);
        Format::fprintf(ppf, "@.");
      } else if (const auto* t = dyn_as<Types::Sig_type>(item)) {
        const Types::type_declaration* td = Env::find_type_by_name(lid, env).second;
        Format::fprintf(ppf, "%s: ", name);
        Printtyp::type_declaration(t->id, ppf, td);
        Format::fprintf(ppf, "@.");
      } else if (dyn_as<Types::Sig_module>(item)) {
        const Types::module_declaration* md = Env::find_module_by_name(lid, env).second;
        if (const auto* s = dyn_as<Types::Mty_signature>(md->md_type))
          show(ppf, env, name + ".", s->sig);
      }
    } catch (const Not_found&) {
      Format::eprintf("%s: not found by its name@.", name);
    }
  }
}
}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) return 2;
  const std::vector<std::string> files(argv + 1, argv + argc);
  return run_program(argc, argv, [&] {
    Clflags::nopervasives = true;
    Clflags::no_std_include = true;
    Clflags::no_file_writes = true;
    bool failed = false;
    std::optional<open_file> kept;
    for (const std::string& file : files) {
      try {
        const auto type = [&](const Compile_common::info& i) {
          Compile_common::implementation(
              i, [&](const Compile_common::info&, const Typedtree::implementation& impl) {
                if (kept && !kept->env) {
                  kept->env = impl.str->str_final_env;
                  kept->sig = impl.sig;
                }
              });
        };
        const std::string prefix = Filename::remove_extension(file);
        if (!kept) {
          kept.emplace();
          kept->unit.with_info(false, "editor", file, prefix, "zqo", type);
        } else {
          Compile_common::with_info(false, "editor", file, prefix, "zqo", type);
        }
      } catch (...) {
        Location::report_exception(Format::err_formatter(), std::current_exception());
        Format::eprintf("@.");
        failed = true;
      }
      if (!kept->env) break;  // the file to keep did not type
      Format::printf("after %s:@.", file);
      Printtyp::wrap_printing_env(false, kept->env,
                                  [&] { show(Format::std_formatter(), kept->env, "", kept->sig); });
    }
    // Dropping the kept unit gives its memory back.
    kept.reset();
    if (failed) tavik::exit(2);
  });
}
