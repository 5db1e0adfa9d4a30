// The families of expression forms and their start-up registrations (part of `Typecore`; for
// the frame and the families' own files). Each family is one source file that defines the typers
// of its forms and registers them with `register_form` in its function below; the frame's
// start-up calls every function of this list, once.
//
//   family        file                      forms
//   identifiers   typecore_ident.cpp        Pexp_ident Pexp_constant
//   functions     typecore_functions.cpp    Pexp_function Pexp_fun Pexp_apply
//   control       typecore_control.cpp      Pexp_let Pexp_match Pexp_try Pexp_tuple Pexp_variant
//                                           Pexp_array Pexp_ifthenelse Pexp_sequence Pexp_while
//                                           Pexp_for Pexp_letmodule Pexp_letexception
//                                           Pexp_assert Pexp_lazy Pexp_pack Pexp_open
//                                           Pexp_letop Pexp_extension Pexp_unreachable
//   constructs    typecore_constructs.cpp   Pexp_construct
//   records       typecore_records.cpp      Pexp_record Pexp_field Pexp_setfield
//   annotations   typecore_annotations.cpp  Pexp_constraint Pexp_coerce Pexp_poly Pexp_newtype
//   objects       typecore_objects.cpp      Pexp_send Pexp_new Pexp_setinstvar Pexp_override
//                                           Pexp_object
#pragma once

#include "tavik/typing/typers/typecore_expr.h"

namespace tavik::Typecore {

void register_ident_forms();
void register_function_forms();
void register_control_forms();
void register_construct_forms();
void register_record_forms();
void register_annotation_forms();
void register_object_forms();

// Every family's forms; called by the module's start-up.
void register_all_forms();

}  // namespace tavik::Typecore
