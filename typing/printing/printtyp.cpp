/*
 * Connects the type printer to the environment and the type graph and resets its state; init calls
 * between_units partway, so the cells cleared between units are also cleared at start-up.
 */
#include "tavik/typing/printing/printtyp.h"

#include "tavik/typing/env/env.h"
#include "tavik/typing/types/btype.h"

namespace tavik::Printtyp {

void init() {
  Env::print_longident_ref = longident;
  Env::print_path_ref = path;
  Btype::raw_type_printer_ref = raw_type_expr;
  naming_enabled = true;
  between_units();
  init_names();
  print_labels = true;
  init_modules();
}

void between_units() {
  collected_explanations.clear();
  reset_naming_context();
  hidden_names.clear();
  functor_arg_names.clear();
  printing_env = Env::empty();
  raw_seen.clear();
  reset_short_paths();
  reset_except_context();
  forget_weak_names_of_units();
}

}  // namespace tavik::Printtyp
