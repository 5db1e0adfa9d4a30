// Structures (part of `Typemod`): the items of `struct ... end` or of an implementation file,
// typed in order (iteratively), threading the environment and the shape map, recording every
// bound name in a repeated-name table and saving each completed item for the typed-tree file of a
// unit that fails to type.
#pragma once

#include <optional>

#include "tavik/parsing/parsetree.h"
#include "tavik/typing/typedtree/typedtree.h"
#include "tavik/typing/typers/typemod_names.h"
#include "tavik/typing/types/shape.h"

namespace tavik::Typemod {

struct structure_result {
  const Typedtree::structure* str;
  Types::signature sig;  // as the items emitted it, not simplified
  repeated_names names;
  const Shape::t* shape;
  const Env::t* env;
};

structure_result type_structure(bool toplevel, bool in_functor_body,
                                std::optional<const Path::t*> anchor, const Env::t* env,
                                const Parsetree::structure& sstr);
// At toplevel, after emptying the required globals.
structure_result type_toplevel_phrase(const Env::t* env, const Parsetree::structure& sstr);

// ---- Anchors: the path under which the structure typed is known from outside ----

std::optional<const Path::t*> anchor_submodule(std::optional<std::string_view> name,
                                               std::optional<const Path::t*> anchor);
std::optional<const Path::t*> anchor_recmodule(std::optional<const Ident::t*> id);
const Env::t* enrich_type_decls(std::optional<const Path::t*> anchor,
                                const std::vector<const Typedtree::type_declaration*>& decls,
                                const Env::t* oldenv, const Env::t* newenv);
const Types::module_type* enrich_module_type(std::optional<const Path::t*> anchor,
                                             std::optional<std::string_view> name,
                                             const Types::module_type* mty, const Env::t* env);

}  // namespace tavik::Typemod
