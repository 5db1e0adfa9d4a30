/*
 * Owns the class typer's mutable state and connects its entry points to the expression and module
 * typers through their forward references.
 */
#include "tavik/typing/typers/typeclass.h"

#include "tavik/parsing/location.h"
#include "tavik/typing/typers/typeclass_declarations.h"
#include "tavik/typing/typers/typecore_objects.h"
#include "tavik/typing/typers/typemod_services.h"
#include "tavik/typing/types/btype.h"
#include "tavik/typing/types/predef.h"

namespace tavik::Typeclass {

int class_counter = 0;
Types::type_expr* generic_option_type = nullptr;

void reset() {
  // Method types left pending by an interrupted run would otherwise leak into the next one.
  pending_method_types.clear();
  class_counter = 0;
  Location::register_error_of_exn(error_of_exn);
}

void init() {
  // Runs first: the forward references are emptied here, so one filled earlier would be lost.
  detail::unfill_forward_references();
  detail::make_unbound_class();
  pending_method_types.clear();
  generic_option_type = Predef::type_option(Btype::newgenvar());
  class_counter = 0;
  Typecore::type_object_ref = type_object;
  Typemod::class_declarations_service = class_declarations;
  Typemod::class_descriptions_service = class_descriptions;
  Typemod::class_type_declarations_service = class_type_declarations;
  Typemod::approx_class_declarations_service = approx_class_declarations;
  Location::register_error_of_exn(error_of_exn);
}

}  // namespace tavik::Typeclass
