// The check of a kept unit's lifetime: every object a kept unit reaches must live as long as the
// unit (docs/architecture.md, "Lifetimes"). It walks what a kept unit's final environment and
// signature reach, as far as anything has been computed for them: declarations, type nodes and
// what is written into them later (abbreviation memos, object names, normal forms), paths and
// identifiers, the environment's tables and the modules they bind, their components once forced,
// the functor applications and substitutions remembered for those, the values of lazy cells, and
// the units the kept unit loaded. Tests and debugging run it; the library never does.
#pragma once

#include <cstddef>
#include <functional>
#include <string>
#include <vector>

#include "tavik/typing/types/types_decls.h"

namespace tavik::Env {

struct t;

// Every pointer met on the walk for which `allowed` is false, once each, as a line naming what it
// points to and the chain of holders that led to it from the root; such a pointer is not
// followed. At most `limit` lines, then one that says how many more there were.
std::vector<std::string> stray_links(const t* env, const Types::signature& sig,
                                     const std::function<bool(const void*)>& allowed,
                                     size_t limit = 32);

}  // namespace tavik::Env
