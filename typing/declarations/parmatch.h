// The analyses of pattern matches (`Parmatch`), in clusters:
// - parmatch_compare.h: the order on constants, compatibility, least upper bounds, and whether
//   a match's patterns read mutable state.
// - parmatch_matrix.h: pattern matrices: simplification, coherence, specialisation, complete
//   signatures, patterns rebuilt from rows, missing constructors, parse-tree patterns with fresh
//   names.
// - parmatch_useful.h: unused cases and sub-patterns, unreachable and refutation cases, the
//   patterns covering a type, the precision order and its minima.
// - parmatch_exhaust.h: exhaustiveness with a counter-example, and fragile matches.
// - parmatch_guards.h: or-pattern variables read by guards, and variant pressure.
#pragma once

#include "tavik/typing/declarations/parmatch_compare.h"
#include "tavik/typing/declarations/parmatch_exhaust.h"
#include "tavik/typing/declarations/parmatch_guards.h"
#include "tavik/typing/declarations/parmatch_matrix.h"
#include "tavik/typing/declarations/parmatch_useful.h"
