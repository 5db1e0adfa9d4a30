#include "tavik/driver/startup.h"

#include <csignal>
#include <exception>
#include <string>
#include <vector>

#include "tavik/bytecomp/bytesections.h"
#include "tavik/bytecomp/dll.h"
#include "tavik/bytecomp/symtable.h"
#include "tavik/driver/compenv.h"
#include "tavik/driver/main_args_default.h"
#include "tavik/driver/makedepend.h"
#include "tavik/driver/pparse.h"
#include "tavik/lambda/lambda.h"
#include "tavik/lambda/matching.h"
#include "tavik/lambda/runtimedef.h"
#include "tavik/lambda/tmc.h"
#include "tavik/lambda/translclass.h"
#include "tavik/lambda/translcore.h"
#include "tavik/lambda/translmod.h"
#include "tavik/lambda/translobj.h"
#include "tavik/lambda/translprim.h"
#include "tavik/parsing/ast_helper.h"
#include "tavik/parsing/ast_mapper.h"
#include "tavik/parsing/attr_helper.h"
#include "tavik/parsing/depend.h"
#include "tavik/parsing/docstrings.h"
#include "tavik/parsing/lexer.h"
#include "tavik/parsing/location.h"
#include "tavik/parsing/parse.h"
#include "tavik/runtime/extern.h"
#include "tavik/runtime/intern.h"
#include "tavik/typing/algebra/ctype.h"
#include "tavik/typing/declarations/parmatch.h"
#include "tavik/typing/declarations/patterns.h"
#include "tavik/typing/declarations/typedecl_errors.h"
#include "tavik/typing/declarations/typetexp.h"
#include "tavik/typing/env/env_core.h"
#include "tavik/typing/env/env_modules.h"
#include "tavik/typing/env/persistent_env.h"
#include "tavik/typing/env/zqi_format.h"
#include "tavik/typing/inclusion/includemod.h"
#include "tavik/typing/inclusion/mtype.h"
#include "tavik/typing/printing/oprint.h"
#include "tavik/typing/printing/printtyp.h"
#include "tavik/typing/typedtree/envaux.h"
#include "tavik/typing/typedtree/stypes.h"
#include "tavik/typing/typedtree/zqt_format.h"
#include "tavik/typing/typers/typeclass.h"
#include "tavik/typing/typers/typecore.h"
#include "tavik/typing/typers/typemod.h"
#include "tavik/typing/types/btype.h"
#include "tavik/typing/types/datarepr.h"
#include "tavik/typing/types/ident.h"
#include "tavik/typing/types/predef.h"
#include "tavik/typing/types/primitive.h"
#include "tavik/typing/types/shape.h"
#include "tavik/typing/types/shape_uid.h"
#include "tavik/typing/types/subst.h"
#include "tavik/typing/types/types.h"
#include "tavik/utils/channels.h"
#include "tavik/utils/clflags.h"
#include "tavik/utils/config.h"
#include "tavik/utils/exn.h"
#include "tavik/utils/format.h"
#include "tavik/utils/load_path.h"
#include "tavik/utils/local_store.h"
#include "tavik/utils/misc_color.h"
#include "tavik/utils/printexc.h"
#include "tavik/utils/profile.h"
#include "tavik/utils/program.h"
#include "tavik/utils/sys.h"
#include "tavik/utils/warnings.h"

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
    {Types::init, Types::reset},                        // registered cells, and the units' starts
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
  if (initialised()) return;
  mark_initialised();
  for (const startup_module& m : modules)
    if (m.init) m.init();
}

// Called from the handler of the escaping exception: a failure to write the message (standard
// error closed or full) has nowhere to be said, and must not end the program with a signal.
static void report_escaping(const std::exception_ptr& e) {
  run_at_exit();
  try {
    out_channel& err = std_err();
    err.output_string("Fatal error: exception " + exn_to_string(e) + "\n");
    err.flush();
  } catch (...) {
  }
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
    report_escaping(std::current_exception());
    return 2;
  }
  run_at_exit();
  return 0;
}

}  // namespace tavik
