// Type extensions and exceptions (part of `Typedecl`): new constructors of an extensible type,
// declared like variant constructors or rebinding an existing extension constructor under a new
// name, and the exception items and local exceptions that add to the predefined exn.
#pragma once

#include <utility>
#include <vector>

#include "tavik/parsing/parsetree.h"
#include "tavik/typing/typedtree/typedtree.h"
#include "tavik/typing/types/types_decls.h"

namespace tavik::Typedecl {

// Structures check the extension (extend true): a private type gets no new constructor there.
std::pair<const Typedtree::type_extension*, const Env::t*> transl_type_extension(
    bool extend, const Env::t* env, const Location::t& loc,
    const Parsetree::type_extension* styext);
// One constructor of the extension of the type at type_path, whose declaration has the
// parameters type_params, written with the parameters typext_params.
const Typedtree::extension_constructor* transl_extension_constructor(
    int scope, const Env::t* env, const Path::t* type_path, arena_list<Types::type_expr*> type_params,
    arena_list<Types::type_expr*> typext_params, Asttypes::private_flag priv,
    const Parsetree::extension_constructor* sext);
std::pair<const Typedtree::extension_constructor*, const Env::t*> transl_exception(
    const Env::t* env, const Parsetree::extension_constructor* sext);
std::pair<const Typedtree::type_exception*, const Env::t*> transl_type_exception(
    const Env::t* env, const Parsetree::type_exception* sexn);
bool is_rebind(const Typedtree::extension_constructor* ext);

}  // namespace tavik::Typedecl
