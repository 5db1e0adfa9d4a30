// The typing of modules (`Typemod`): one namespace over clusters of its own. Include the cluster
// you use:
// - typemod_errors.h: the error kinds, the exceptions and their reports;
// - typemod_names.h: the names bound by one signature or structure, and the simplification of
//   the signature they make;
// - typemod_modtypes.h: module types, signatures, with-constraints, recursive module types,
//   opens and the initial environment;
// - typemod_checks.h: the checks of signatures after a destructive substitution, and the
//   well-formedness of recursive module groups;
// - typemod_structure.h: structures;
// - typemod_modexpr.h: module expressions, functor applications and module constraints;
// - typemod_package.h: first-class modules: the module types of package types, packing, and the
//   subtyping of package types;
// - typemod_recincl.h: the inclusion check of recursive modules, and the refusal of types that
//   cannot be generalised;
// - typemod_opens.h: open declarations, `module type of`, and the normalisation of signatures;
// - typemod_unit.h: compilation units (implementations, interfaces, packs);
// - typemod_services.h: the cells through which module typing calls the typers of expressions
//   and classes.
#pragma once

#include "tavik/typing/typers/typemod_checks.h"
#include "tavik/typing/typers/typemod_errors.h"
#include "tavik/typing/typers/typemod_modexpr.h"
#include "tavik/typing/typers/typemod_modtypes.h"
#include "tavik/typing/typers/typemod_names.h"
#include "tavik/typing/typers/typemod_opens.h"
#include "tavik/typing/typers/typemod_package.h"
#include "tavik/typing/typers/typemod_recincl.h"
#include "tavik/typing/typers/typemod_services.h"
#include "tavik/typing/typers/typemod_structure.h"
#include "tavik/typing/typers/typemod_unit.h"

namespace tavik::Typemod {

// Start-up, after the typers of expressions: registers the reports of the inclusion checks and of
// module typing, and fills the forward references of the environment and of type-expression
// typing. Also the module's reset (the location module's reset drops every report converter).
void init();

}  // namespace tavik::Typemod
