// The well-formedness checks of type declarations (part of `Typedecl`), run once a group is
// translated and generalised, and on the types of recursive modules' signatures: abbreviations
// that are not cycles, recursive abbreviations used regularly, constraints of the constructors
// used satisfied, and re-exported definitions equal to the originals. Each raises
// Typedecl::Error at the location it is given.
#pragma once

#include <functional>
#include <utility>
#include <vector>

#include "tavik/parsing/parsetree.h"
#include "tavik/typing/typedtree/typedtree.h"
#include "tavik/typing/types/types_decls.h"

namespace tavik::Typedecl {

using Types::type_expr;

// Whether a path belongs to the declarations checked together (only those are expanded).
using to_check_t = std::function<bool(const Path::t*)>;

void check_well_founded(const Env::t* env, const Location::t& loc, const Path::t* path,
                        const to_check_t& to_check, type_expr* ty);
// The declaration applied to fresh variables, only its own path expanded.
void check_well_founded_manifest(const Env::t* env, const Location::t& loc, const Path::t* path,
                                 const Types::type_declaration* decl);
// Every type the declaration holds directly.
void check_well_founded_decl(const Env::t* env, const Location::t& loc, const Path::t* path,
                             const Types::type_declaration* decl, const to_check_t& to_check);
// Regularity: the abbreviation used inside its expansion only with its own parameters.
void check_recursion(const Env::t* orig_env, const Env::t* env, const Location::t& loc,
                     const Path::t* path, const Types::type_declaration* decl,
                     const to_check_t& to_check);
using id_locs = std::vector<std::pair<const Ident::t*, Location::t>>;
// `at` is where the declaration's identifier is expected in `locs` (a group's declarations are
// in order): looked at first, so that a group of n is not n^2.
void check_abbrev_recursion(const Env::t* orig_env, const Env::t* env, const id_locs& locs,
                            const to_check_t& to_check, const Typedtree::type_declaration* tdecl,
                            size_t at = 0);

// Every application in the declaration is an instance of its constructor's constraints.
void check_constraints(const Env::t* env, const Parsetree::type_declaration* sdecl,
                       std::pair<const Ident::t*, const Types::type_declaration*> decl);

// A variant, record or open declaration with a manifest has the definition of that type.
void check_coherence(const Env::t* env, const Location::t& loc, const Path::t* dpath,
                     const Types::type_declaration* decl);
void check_abbrev(const Env::t* env, const Parsetree::type_declaration* sdecl,
                  std::pair<const Ident::t*, const Types::type_declaration*> decl);

}  // namespace tavik::Typedecl
