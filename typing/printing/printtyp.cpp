#include "typing/printing/printtyp.h"

#include "typing/env/env.h"
#include "typing/types/btype.h"

namespace tavik::Printtyp {

void init() {
  Env::print_longident_ref = longident;
  collected_explanations.clear();
  naming_enabled = true;
  reset_naming_context();
  hidden_names.clear();
  functor_arg_names.clear();
  printing_env = Env::empty();
  Env::print_path_ref = path;
  raw_seen.clear();
  Btype::raw_type_printer_ref = raw_type_expr;
  reset_short_paths();
  init_names();
  print_labels = true;
  init_modules();
}

}  // namespace tavik::Printtyp
