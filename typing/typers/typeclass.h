// The typing of classes, class types and immediate objects (`Typeclass`): one namespace over
// clusters of its own. Include the cluster you use:
// - typeclass_errors.h: the kinds of class signature, the error kinds, the exceptions and their
//   reports;
// - typeclass_signature.h: the class-signature helpers the class typers share (completion,
//   virtual members, signature updates, constraints, constructor types, method rewriting);
// - typeclass_classtype.h: class type expressions, the pending method types, the "*undef*" path
//   of classes being defined, and the forward reference to the typer of open descriptions;
// - typeclass_structure.h: class bodies, in two passes;
// - typeclass_classexpr.h: class expressions;
// - typeclass_declarations.h: groups of class declarations, specifications and class type
//   declarations, and immediate objects.
#pragma once

#include "tavik/typing/typers/typeclass_classexpr.h"
#include "tavik/typing/typers/typeclass_classtype.h"
#include "tavik/typing/typers/typeclass_declarations.h"
#include "tavik/typing/typers/typeclass_errors.h"
#include "tavik/typing/typers/typeclass_signature.h"
#include "tavik/typing/typers/typeclass_structure.h"

namespace tavik::Typeclass {

// The class numbers given so far: each class definition and immediate object takes the next.
extern int class_counter;
// `'a option` over a generic variable, made once.
extern Types::type_expr* generic_option_type;

// Start-up, after the expression typer and before module typing: the open-description typer a
// placeholder, "*undef*" and the option type made, then what reset does; the expression typer's
// immediate-object typer and module typing's four class services filled.
void init();
// No pending method types, the class counter at 0, the error report registered (the location
// module's reset drops every converter). The open-description typer stays as module typing
// filled it.
void reset();

}  // namespace tavik::Typeclass
