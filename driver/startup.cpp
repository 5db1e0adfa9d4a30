#include "driver/startup.h"

#include <csignal>
#include <string>
#include <vector>

#include "bytecomp/bytesections.h"
#include "bytecomp/dll.h"
#include "bytecomp/symtable.h"
#include "driver/compenv.h"
#include "driver/main_args_default.h"
#include "driver/makedepend.h"
#include "driver/pparse.h"
#include "lambda/lambda.h"
#include "lambda/matching.h"
#include "lambda/runtimedef.h"
#include "lambda/tmc.h"
#include "lambda/translclass.h"
#include "lambda/translcore.h"
#include "lambda/translmod.h"
#include "lambda/translobj.h"
#include "lambda/translprim.h"
#include "parsing/ast_helper.h"
#include "parsing/ast_mapper.h"
#include "parsing/attr_helper.h"
#include "parsing/depend.h"
#include "parsing/docstrings.h"
#include "parsing/lexer.h"
#include "parsing/location.h"
#include "parsing/parse.h"
#include "runtime/extern.h"
#include "runtime/intern.h"
#include "typing/algebra/ctype.h"
#include "typing/declarations/parmatch.h"
#include "typing/declarations/patterns.h"
#include "typing/declarations/typedecl_errors.h"
#include "typing/declarations/typetexp.h"
#include "typing/env/env_core.h"
#include "typing/env/env_modules.h"
#include "typing/env/persistent_env.h"
#include "typing/env/zqi_format.h"
#include "typing/inclusion/includemod.h"
#include "typing/inclusion/mtype.h"
#include "typing/printing/oprint.h"
#include "typing/printing/printtyp.h"
#include "typing/typedtree/envaux.h"
#include "typing/typedtree/stypes.h"
#include "typing/typedtree/zqt_format.h"
#include "typing/typers/typeclass.h"
#include "typing/typers/typecore.h"
#include "typing/typers/typemod.h"
#include "typing/types/btype.h"
#include "typing/types/datarepr.h"
#include "typing/types/ident.h"
#include "typing/types/predef.h"
#include "typing/types/primitive.h"
#include "typing/types/shape.h"
#include "typing/types/shape_uid.h"
#include "typing/types/subst.h"
#include "typing/types/types.h"
#include "utils/channels.h"
#include "utils/clflags.h"
#include "utils/config.h"
#include "utils/exn.h"
#include "utils/format.h"
#include "utils/load_path.h"
#include "utils/local_store.h"
#include "utils/misc_color.h"
#include "utils/printexc.h"
#include "utils/profile.h"
#include "utils/program.h"
#include "utils/sys.h"
#include "utils/warnings.h"

namespace tavik {

namespace {

// Every cell registered with Local_store (the load path's, and those of any later module) back
// to its starting value: installing a fresh store puts them there, and the cells keep those
// values once it is uninstalled. The first fresh store fixes the starting values, so the first
// reset must come after start-up.
void reset_registered_cells() {
  Local_store::with_store(Local_store::fresh(), [] {});
}

// The value reader's and writer's buffers and tables beyond a small unit's: kept from one call
// to the next so that a write costs no fresh pages, they would otherwise hold for the rest of
// the run what the largest unit's compiled interface or typed tree needed.
void release_value_memory() {
  constexpr size_t kept = size_t{2} << 20;
  Obj::release_reader_memory(kept);
  Obj::release_writer_memory(kept);
}

// Where init and reset are the same function, the module's init only sets defaults (and
// registers error converters, which Location::init drops).
constexpr startup_module modules[] = {
    {nullptr, Printexc::reset},
    {Format::init, nullptr},
    {Config::init, Config::init},
    {nullptr, Misc::Color::reset},
    {nullptr, reset_registered_cells},
    {Load_path::init, nullptr},  // registered cells only
    {Profile::init, Profile::reset},
    {Clflags::init, Clflags::init},
    {Warnings::init, Warnings::init},
    {nullptr, Obj::reset_fresh_ids, release_value_memory},
    {Location::init, Location::init},
    {Attr_helper::init, Attr_helper::init},
    {Docstrings::init_module, Docstrings::init_module, Docstrings::between_units},
    {Ast_helper::init, Ast_helper::init},
    {Ast_mapper::init, Ast_mapper::init},
    {Lexer::init_module, Lexer::init_module, Lexer::between_units},
    {Parse::init, Parse::init},
    {Depend::init, Depend::init},
    {Ident::init, Ident::reset},  // the stamps are registered cells
    {Primitive::init, Primitive::init},
    {Shape::init, Shape::Uid::reinit},
    {Types::init, nullptr},                             // registered cells only
    {Btype::init, Btype::reset, Btype::between_units},  // registered cells, and the indexes
                                                        // of long memos
    {Subst::init, nullptr},     // registered cells only, and a mapper built once
    {Predef::init, nullptr},    // made once; its stamps and node ids are registered cells
    {Datarepr::init, nullptr},  // made once
    {Zqi_format::init, Zqi_format::init, Zqi_format::between_units},  // the shared reader's
                                                                      // buffer of file bytes
    {Persistent_env::init, Persistent_env::init},
    {Env::init, Env::reset, Env::between_units},  // also registered cells
    {Ctype::init, Ctype::reset, Ctype::between_units},
    {Oprint::init, Oprint::init},
    {Printtyp::init, Printtyp::init, Printtyp::between_units},
    {Mtype::init, nullptr},                             // fills Env::strengthen_ref
    {Envaux::init, Envaux::init, Envaux::reset_cache},  // empties the cache, registers its report
    // Reads TAVIK_BINANNOT_WITHENV; between units, empties its lists.
    {Zqt_format::init, Zqt_format::init, Zqt_format::between_units},
    {Typetexp::init, Typetexp::reset, Typetexp::between_units},  // its cells; the module-type
                                                                 // translators stay filled
    {nullptr, Stypes::reset, Stypes::reset},
    {Includemod::init, nullptr, Includemod::between_units},  // fills
                                                             // Env::check_functor_application_ref
    {Patterns::init, nullptr},                               // the wildcards, made once
    {Parmatch::init, Parmatch::reset},  // its placeholders made once; the fresh-name counter
    {Typedecl::init, Typedecl::init},   // registers its error report
    {Typecore::init, Typecore::init, Typecore::reset_delayed_checks},  // its error report
    {Typeclass::init, Typeclass::reset},  // "*undef*" made once; counter, pending list, report
    {Typemod::init, Typemod::init},  // its error report and the inclusion errors' report; fills
                                     // the environment's and the type translator's references
    {Lambda::init, Lambda::reset, Lambda::reset},  // constants made once; the static-exit counter
    {Matching::init, Matching::init, Matching::between_units},  // C primitive descriptions;
                                                                // look-ups forgotten
    {Runtimedef::init, Runtimedef::init},
    {Tmc::init, Tmc::init},  // registers its error report
    {Translobj::init, Translobj::reset},
    {Translprim::init, Translprim::reset},    // the name table made once; the registry, its report
    {Translcore::init, Translcore::reset},    // forms and placeholders made once; its report
    {Translclass::init, Translclass::reset},  // fills Translcore::transl_object; its report
    {Translmod::init, Translmod::init},  // fills Translcore::transl_module; its state, its report
    {nullptr, Bytesections::reset},
    {Dll::reset, Dll::reset},
    {Symtable::init_module, Symtable::init_module},       // empty tables, its error report
    {Pparse::init, Pparse::init, Pparse::between_units},  // its error report; the last
                                                          // source's lexer buffer dropped
    {Compenv::init, Compenv::init},
    {Main_args::Default::init, nullptr},  // the handler records, made once
    {Makedepend::init, Makedepend::init},
};

}  // namespace

std::span<const startup_module> startup_modules() { return modules; }

void initialise() {
  static bool done = false;
  if (done) return;
  done = true;
  for (const startup_module& m : modules)
    if (m.init) m.init();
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
