// Canonical paths and iteration over environments (part of `Env`): paths rewritten by following
// module aliases (recording on the way the compilation units the generated code will need), the
// copy of an environment's value types, and the iteration over every type reachable from an
// environment, module level by module level, that the type printer uses to find short paths.
#pragma once

#include <functional>
#include <optional>
#include <utility>
#include <vector>

#include "tavik/typing/env/env_core.h"
#include "tavik/utils/misc_text.h"

namespace tavik::Env {

// ---- Required globals: the units the generated code needs at link time, newest first ----

void reset_required_globals();
const std::vector<const Ident::t*>& get_required_globals();
// Only a global or predefined identifier, not there yet, and with aliases not transparent.
void add_required_global(const Ident::t* id);

// ---- Normalisation ----
//
// Without a location, normalisation is lax: compilation units are neither loaded nor required
// and a path that cannot be followed is kept. With one, a unit that cannot be found raises
// "Env.Error" (Missing_module) and the units whose aliases are followed are required. A path
// with nothing to follow is returned as the same value.

const Path::t* normalize_module_path(const std::optional<Location::t>& loc, const t* env,
                                     const Path::t* path);
// The module prefix of p.s normalised; an identifier as it is.
const Path::t* normalize_path_prefix(const std::optional<Location::t>& loc, const t* env,
                                     const Path::t* path);
// The module part of a type path (t.C of an inline record keeps its type component t).
const Path::t* normalize_type_path(const std::optional<Location::t>& loc, const t* env,
                                   const Path::t* path);
// Module-type abbreviations followed as far as they go.
const Path::t* normalize_modtype_path(const t* env, const Path::t* path);

// ---- Copy of value types ----

// A function giving env with the value table of env0 whose types are copied on demand, each
// type node once (two values sharing a type share its copy).
std::function<const t*(const t*)> make_copy_of_types(const t* env0);

// ---- Iteration over reachable types ----

// One step of the deferred iteration: visits one module's types and registers its sub-modules.
using iter_cont = std::function<void()>;
// f(short path, (full path, declaration)); for a type found through an open, the short path is
// a fresh identifier of its name.
using type_visitor = std::function<void(
    const Path::t* p1, std::pair<const Path::t*, const Types::type_declaration*> p2)>;

// The iteration of env's own types; the modules of env (units only when already loaded) are
// registered for `run_iter_cont`. Run it as the first continuation given to `run_iter_cont`,
// which hands out the first level of modules.
std::function<void(const t* env)> iter_types(type_visitor f);
// Runs the continuations in order; the (module path, continuation) pairs registered meanwhile,
// oldest first (the next level of sub-modules). Nothing stays pending.
std::vector<std::pair<const Path::t*, iter_cont>> run_iter_cont(const std::vector<iter_cont>& l);
// Both have the very same type and module tables.
bool same_types(const t* env1, const t* env2);
// The names of the units in the store of loaded units (units searched for and missing left out).
Misc::Stdlib::String::Set used_persistent();
// The paths of the type declarations the name of path may denote, innermost first.
std::vector<const Path::t*> find_shadowed_types(const Path::t* path, const t* env);
// Forgets the continuations registered and not handed out (start-up and reset).
void reset_pending_iterations();

}  // namespace tavik::Env
