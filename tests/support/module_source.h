// Structures typed from source text (named "a.qx") by the module typer, in the initial
// environment extended with declarations written as an interface, and their signatures printed
// as "-i" prints them.
#pragma once

#include <string>
#include <string_view>

#include "tavik/parsing/parsetree.h"
#include "tavik/typing/typers/typemod_structure.h"

namespace tavik::test::module_source {

Parsetree::structure parse_structure(std::string_view text);
// The initial environment with the items of the interface `declarations`.
const Env::t* env_with(std::string_view declarations);
// Not at toplevel, outside functor bodies, no anchor.
Typemod::structure_result type_source(const Env::t* env, std::string_view source);
std::string print_signature(const Env::t* env, const Types::signature& sg);
// The structure's simplified signature, or the warnings and the report of its first error.
std::string typed(std::string_view source, std::string_view declarations = {});

}  // namespace tavik::test::module_source
