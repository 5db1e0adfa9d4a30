// Whole structures and interfaces typed from source by module typing, in the initial environment
// (predefined types only, no load path) or an environment declared in interface text: what "-i" prints, or the first error.
#pragma once

#include <string>
#include <string_view>

#include "typing/typemod_structure.h"

namespace tavik::test::unit_source {

// The initial environment with the items of the interface text `declarations` (none: nothing
// added).
const Env::t* env_with(std::string_view declarations = {});
// The warnings printed while typing, then the structure's simplified signature as "-i" prints
// it (without the declarations), or the report of its first error.
std::string structure(std::string_view source, std::string_view declarations = {});
// The same for an interface.
std::string interface(std::string_view source, std::string_view declarations = {});

}  // namespace tavik::test::unit_source
