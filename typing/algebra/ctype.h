// The type algebra (`Ctype`): one namespace over clusters of its own. Include the cluster you use:
// - ctype_failures.h: the module's exceptions and the failure values used inside it;
// - ctype_levels.h: levels and scopes, new nodes, modes, small tests, forward references,
//   start-up;
// - ctype_rows.h: object field chains and variant rows as sorted lists, paired by name;
// - ctype_closed.h: free variables and the closedness checks;
// - ctype_generalize.h: generalisation, level and scope updates, lowering;
// - ctype_expand.h: expansion of abbreviations, concrete declarations behind them;
// - ctype_instance.h: instantiation, copies of declarations and class types, type functions;
// - ctype_instance_poly.h: instances of constructors, labels and polymorphic types, local
//   abstract types;
// - ctype_trace.h: traces leaving the algebra expanded, reification and the tests of GADTs;
// - ctype_limited.h: limited generalisation, universal-variable sets, full genericity;
// - ctype_occur.h: occur checks, universal variables paired and escaping, polymorphic types;
// - ctype_mcomp.h: compatibility of types, local type equations, package types;
// - ctype_unify.h: unification and its entry points;
// - ctype_moregen.h: the more-general check and matching;
// - ctype_equal.h: equality up to a renaming of variables;
// - ctype_subtype.h: subtyping and the enlargement of a type to a supertype;
// - ctype_normalize.h: unaliasing, non-generalisable variables, normalisation for printing;
// - ctype_nondep.h: removal of dependencies on identifiers, parameter collapse, immediacy;
// - ctype_filters.h: arrow and method filters, class signatures built method by method;
// - ctype_classmatch.h: class type matching;
// - ctype_env.h: what it asks of the typing environment.
#pragma once

#include "tavik/typing/algebra/ctype_classmatch.h"
#include "tavik/typing/algebra/ctype_closed.h"
#include "tavik/typing/algebra/ctype_env.h"
#include "tavik/typing/algebra/ctype_equal.h"
#include "tavik/typing/algebra/ctype_expand.h"
#include "tavik/typing/algebra/ctype_failures.h"
#include "tavik/typing/algebra/ctype_filters.h"
#include "tavik/typing/algebra/ctype_generalize.h"
#include "tavik/typing/algebra/ctype_instance.h"
#include "tavik/typing/algebra/ctype_instance_poly.h"
#include "tavik/typing/algebra/ctype_levels.h"
#include "tavik/typing/algebra/ctype_limited.h"
#include "tavik/typing/algebra/ctype_mcomp.h"
#include "tavik/typing/algebra/ctype_moregen.h"
#include "tavik/typing/algebra/ctype_nondep.h"
#include "tavik/typing/algebra/ctype_normalize.h"
#include "tavik/typing/algebra/ctype_occur.h"
#include "tavik/typing/algebra/ctype_rows.h"
#include "tavik/typing/algebra/ctype_subtype.h"
#include "tavik/typing/algebra/ctype_trace.h"
#include "tavik/typing/algebra/ctype_unify.h"
