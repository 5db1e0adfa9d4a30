// Recursive-module inclusion and ungeneralisable types (part of `Typemod`).
//
// - `check_recmodule_inclusion` checks the bodies of `module rec A : SA = MA and ...` against
//   their declared types. The bodies were typed with the other modules seen at their declared
//   types; before the check every module is rebound, as many times as there are modules, to its
//   body's type seen through fresh identifiers and strengthened, so each module's view of the
//   others is refined once per round.
// - `check_nongen_signature` refuses values and modules whose types keep weak type variables
//   (units without an interface, `module type of`).
#pragma once

#include <optional>
#include <vector>

#include "tavik/typing/typedtree/typedtree.h"
#include "tavik/typing/types/shape.h"
#include "tavik/typing/types/types_decls.h"

namespace tavik::Subst {
struct t;
}

namespace tavik::Typemod {

// A typed binding of `module rec`, before the inclusion of its body in its declared type.
struct recmodule_binding {
  std::optional<const Ident::t*> id;
  Typedtree::loc<std::optional<arena_string>> name;
  const Typedtree::module_type* declared;
  const Typedtree::module_expr* body;
  const Types::module_type* enriched;  // the body's type, enriched by its anchor
  Typedtree::attributes attrs;
  Location::t loc;
  const Shape::t* shape;
  Types::Uid uid;
};
struct recmodule_checked {
  const Typedtree::module_binding* binding;  // the body constrained to its declared type
  const Shape::t* shape;
  Types::Uid uid;
};

// The bindings in order; Signature_mismatch at the first body not included in its declaration.
std::vector<recmodule_checked> check_recmodule_inclusion(
    const Env::t* env, const std::vector<recmodule_binding>& bindings);
// mty with s applied (identifiers rescoped to scope), strengthened by the path of id through s
// when there is one.
const Types::module_type* subst_and_strengthen(const Env::t* env, int scope, const Subst::t* s,
                                               std::optional<const Ident::t*> id,
                                               const Types::module_type* mty);

// Ungeneralizable_expression at the first value, Ungeneralizable_module at the first module,
// whose type keeps a type variable that is not generic.
void check_nongen_signature(const Env::t* env, const Types::signature& sg);
void check_nongen_signature_item(const Env::t* env, const Types::signature_item* item);
bool nongen_modtype(const Env::t* env, const Types::module_type* mty);
bool nongen_signature_item(const Env::t* env, const Types::signature_item* item);

}  // namespace tavik::Typemod
