// What the type algebra asks of the typing environment.
//
// These cells stand for the few of its operations that the type algebra calls, so that the
// algebra's headers need not include the environment's: each starts as a placeholder that fails
// an internal assertion, and Ctype's start-up (after the environment's) fills it with the
// environment's operation. Tests put small stand-ins in them. Look-ups miss often inside the
// algebra, so a miss is a null or empty result here, not Not_found; other failures pass as
// exceptions.
#pragma once

#include <optional>
#include <string_view>
#include <utility>

#include "tavik/typing/types/types.h"
#include "tavik/utils/arena.h"
#include "tavik/utils/interned_string.h"

namespace tavik {
namespace Env {
struct t;
}
namespace Path {
struct t;
}
namespace Ident {
struct t;
}
namespace Types {
struct type_declaration;
struct modtype_declaration;
struct class_type;
struct module_type;
}
namespace Longident {
struct t;
}
}  // namespace tavik

namespace tavik::Ctype::env_needs {

// Whether the environment's table of local type constraints is not empty.
extern bool (*has_local_constraints)(const Env::t* env);
// The initial typing environment, built from the predefined types.
extern const Env::t* (*initial_env)();
// The declaration of a type path; null when the environment does not know it.
extern const Types::type_declaration* (*find_type)(const Path::t* path, const Env::t* env);

// An abbreviation's parameters, body and expansion scope.
struct type_expansion {
  arena_list<Types::type_expr*> params;
  Types::type_expr* body;
  int scope;
};
// None when the type is unknown, has no manifest, or is private and abstract without a
// private-row manifest.
extern std::optional<type_expansion> (*find_type_expansion)(const Path::t* path,
                                                            const Env::t* env);
// The same for any declaration with a manifest, private ones included.
extern std::optional<type_expansion> (*find_type_expansion_opt)(const Path::t* path,
                                                                const Env::t* env);
// The type path with its module part normalised.
extern const Path::t* (*normalize_type_path)(const Env::t* env, const Path::t* path);

// The declaration of a module-type path, forced; null when the environment does not know it.
extern const Types::modtype_declaration* (*find_modtype)(const Path::t* path, const Env::t* env);
// The module path with module aliases followed.
extern const Path::t* (*normalize_module_path)(const Env::t* env, const Path::t* path);

// Adds an abstract type of that name and declaration at the scope: its identifier and the
// extended environment.
extern std::pair<const Ident::t*, const Env::t*> (*enter_type)(std::string_view name,
                                                               const Types::type_declaration* decl,
                                                               const Env::t* env, int scope);
// The name of the compilation unit being typed.
extern interned_string (*get_unit_name)();

// The environment with the local type declaration of the path (a local type equation).
extern const Env::t* (*add_local_type)(const Path::t* path, const Types::type_declaration* decl,
                                       const Env::t* env);
// The environment with a present module of that identifier and module type.
extern const Env::t* (*add_module)(const Ident::t* id, const Types::module_type* mty,
                                   const Env::t* env);
// The declaration of the type named by the long identifier; null when there is none.
extern const Types::type_declaration* (*find_type_by_name)(const Longident::t* lid,
                                                           const Env::t* env);

}  // namespace tavik::Ctype::env_needs
