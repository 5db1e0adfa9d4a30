// The typing of class type expressions (part of `Typeclass`): the bodies of class specifications
// and class type definitions, the types of class constraints and the parents of `inherit` in
// class types become typed class types.
//
// A public method specified with a monomorphic type gets a fresh variable first; its written type
// is translated and unified with it only once the whole class type is typed (the pending method
// types), so later fields can constrain it. `class_type` runs those checks.
#pragma once

#include <functional>
#include <memory>
#include <utility>
#include <vector>

#include "tavik/parsing/asttypes.h"
#include "tavik/parsing/parsetree.h"
#include "tavik/typing/typedtree/typedtree.h"
#include "tavik/typing/types/types_decls.h"
#include "tavik/utils/location_t.h"
#include "tavik/utils/warnings.h"

namespace tavik {
namespace Env {
struct t;
}
namespace Path {
struct t;
}
}  // namespace tavik

namespace tavik::Typeclass {

// The path carried by the declarations of a class or class type still being defined ("*undef*",
// a local identifier made once at start-up).
extern const Path::t* unbound_class;

// The typer of open descriptions (filled by module typing): the used-flag cell (none: a cell of
// its own), the environment and the description; answers the typed description and the
// environment it opens.
using type_open_descr_fn = std::pair<const Typedtree::open_description*, const Env::t*> (*)(
    std::shared_ptr<bool> used, const Env::t* env, const Parsetree::open_description* od);
extern type_open_descr_fn type_open_descr_ref;

// The checks of method types waiting for the end of the class type being typed, oldest first;
// each runs under the warning settings of its creation.
extern std::vector<Warnings::lazy<void>> pending_method_types;

// One field of a class signature, typed into sign.
const Typedtree::class_type_field* class_type_field(const Env::t* env,
                                                    Types::class_signature* sign, int self_scope,
                                                    const Parsetree::class_type_field* field);
// `object (self) fields end`; a virtual member of a concrete one raises
// Unexpected_virtual_members at loc.
const Typedtree::class_signature* class_signature(Asttypes::virtual_flag virt, const Env::t* env,
                                                  const Parsetree::class_signature* sig,
                                                  int self_scope, const Location::t& loc);
// A class type with its pending method types checked; self types are made at self_scope.
const Typedtree::class_type* class_type(const Env::t* env, Asttypes::virtual_flag virt,
                                        int self_scope, const Parsetree::class_type* scty);

namespace detail {
// Start-up: the open-description typer back to its placeholder, which fails an assertion.
void unfill_forward_references();
// Start-up: "*undef*" made.
void make_unbound_class();
}  // namespace detail

}  // namespace tavik::Typeclass
