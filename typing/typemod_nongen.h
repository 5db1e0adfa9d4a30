// Type variables that cannot be generalised, in the values and modules of a signature (part of
// `Typemod`): a unit without interface and `module type of` refuse them. And the normalisation of
// a signature's types before it is written to a compiled interface.
#pragma once

#include "typing/types_decls.h"

namespace tavik::Env {
struct t;
}

namespace tavik::Typemod {

// Error (Ungeneralizable_expression at a value, Ungeneralizable_module at a module, reported as
// a whole) at the first item in order that keeps a type variable it cannot generalise.
void check_nongen_signature(const Env::t* env, const Types::signature& sg);
void check_nongen_signature_item(const Env::t* env, const Types::signature_item* item);
// A signature is scanned with its own items in the environment; a functor's result with its
// named parameter in it. Paths and aliases never hold such a variable.
bool nongen_modtype(const Env::t* env, const Types::module_type* mty);
bool nongen_signature_item(const Env::t* env, const Types::signature_item* item);

// Normalise the types of values, in place, down through modules and functor results (functor
// parameters are left as they are).
void normalize_signature(const Types::signature& sg);
void normalize_modtype(const Types::module_type* mty);
void normalize_signature_item(const Types::signature_item* item);

}  // namespace tavik::Typemod
