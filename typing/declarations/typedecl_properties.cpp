/*
 * Extends environments with declarations, each under the warning settings of its own attributes,
 * and looks up a type path without raising when it is unknown.
 */
#include "tavik/typing/declarations/typedecl_properties.h"

#include "tavik/parsing/builtin_attributes.h"
#include "tavik/typing/env/env.h"

namespace tavik::Typedecl_properties {

const Env::t* add_type(bool check, const Ident::t* id, const Types::type_declaration* decl,
                       const Env::t* env) {
  return Builtin_attributes::warning_scope({.ppwarning = false}, decl->type_attributes,
                                           [&] { return Env::add_type(check, id, decl, env); });
}

const Env::t* add_types_to_env(const std::vector<decl>& decls, const Env::t* env) {
  // Each call returns the environment that the next one extends, so env itself comes back for an
  // empty list.
  for (auto it = decls.rbegin(); it != decls.rend(); ++it)
    env = Typedecl_properties::add_type(true, it->first, it->second, env);
  return env;
}

const Env::t* add_types_alone_to_env(const std::vector<decl>& decls, const Env::t* env) {
  for (auto it = decls.rbegin(); it != decls.rend(); ++it)
    env = Builtin_attributes::warning_scope({.ppwarning = false}, it->second->type_attributes, [&] {
      return Env::add_type_alone(true, it->first, it->second, env);
    });
  return env;
}

const Env::type_data* find_type_data_opt(const Path::t* p, const Env::t* env) {
  try {
    return Env::find_type_data(p, env);
  } catch (const Not_found&) {
    // Only Not_found becomes null; any other exception of the lookup goes on to the caller.
    return nullptr;
  }
}

}  // namespace tavik::Typedecl_properties
