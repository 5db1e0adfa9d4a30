// The typing of type expressions (`Typetexp`): one namespace over clusters of its own. Include
// the cluster you use:
// - typetexp_errors.h: the error kinds, the exceptions and their messages;
// - typetexp_transl.h: the variable policy, the cells of type variables, the forward references
//   to module typing, and the translator of one type expression;
// - typetexp_scopes.h: the entry points, the scopes of named variables, universal variables and
//   fixed rows.
#pragma once

#include "tavik/typing/declarations/typetexp_errors.h"
#include "tavik/typing/declarations/typetexp_scopes.h"
#include "tavik/typing/declarations/typetexp_transl.h"

namespace tavik::Typetexp {

// Start-up: the cells empty, the forward references to module typing placeholders that fail an
// internal assertion, and the error report registered.
void init();
// Back to the state after start-up, except the forward references, which stay as module typing
// filled them: the cells empty, the error report registered again (the location module's reset
// drops every converter).
void reset();
// Between units: the cells of type variables emptied (they hold the last unit's types), and the
// counters of reified variables' names back to the start.
void between_units();

}  // namespace tavik::Typetexp
