#include "tests/support/global_state.h"

#include "bytecomp/bytesections.h"
#include "driver/compenv.h"
#include "parsing/ast_helper.h"
#include "parsing/ast_mapper.h"
#include "parsing/attr_helper.h"
#include "parsing/docstrings.h"
#include "parsing/lexer.h"
#include "parsing/location.h"
#include "parsing/parse.h"
#include "runtime/intern.h"
#include "typing/ident.h"
#include "typing/oprint.h"
#include "typing/primitive.h"
#include "typing/shape_uid.h"
#include "utils/clflags.h"
#include "utils/config.h"
#include "utils/local_store.h"
#include "utils/misc_color.h"
#include "utils/printexc.h"
#include "utils/profile.h"
#include "utils/warnings.h"

namespace tavik::test {

void reset_global_state() {
  // In the order of tavik::initialise(); modules without state of their own are left out.
  // The standard library's stand-ins first.
  Printexc::reset();
  Config::init();
  Misc::Color::reset();
  // Installing a fresh store puts every registered cell (the load path's, among others) back
  // to its starting value, and the cells keep those values once the store is uninstalled. The
  // first fresh store, made by the test main before any test runs, fixed those values.
  Local_store::with_store(Local_store::fresh(), [] {});
  Profile::reset();
  Clflags::init();
  Warnings::init();
  Location::init();
  // Location::init drops the registered error converters.
  Attr_helper::init();
  Docstrings::init_module();
  Ast_helper::init();
  Ast_mapper::init();
  Lexer::init_module();
  Parse::init();
  Ident::reset();
  Primitive::init();
  Shape::Uid::reinit();
  Oprint::init();
  Compenv::init();
  Obj::reset_fresh_ids();
  Bytesections::reset();
}

}  // namespace tavik::test
