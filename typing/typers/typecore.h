// The typing of patterns and expressions (`Typecore`): one namespace over clusters of its own.
// Include the cluster you use:
// - typecore_errors.h: the expected type and its explanations, the error kinds, the exceptions
//   and their reports with hints;
// - typecore_shared.h: the small functions the typers of patterns, expressions and classes
//   share (constants, option types, builders, declarations behind a type, saved parts);
// - typecore_expr.h: the expression typer's entry points, its frame and the dispatch over the
//   forms, which are typed in families (typecore_forms.h);
// - typecore_objects.h: method calls, instance variables, immediate objects;
// - typecore_ident.h: identifiers and binding operators; typecore_format.h: format strings;
// - typecore_patterns.h: the pattern typer, its state and its entry points;
// - typecore_patterns_named.h: constructor, polymorphic-variant and record patterns;
// - typecore_constructs.h: constructor expressions;
// - typecore_annotations.h: type annotations and coercions, the coercions of the object itself
//   left to the class typer, the check of polymorphic annotations;
// - typecore_delayed.h: the checks that wait for the end of a unit;
// - typecore_disambiguate.h: the choice of constructors and record labels by type;
// - typecore_functions.h: functions, applications and arguments, parameter names;
// - typecore_cases.h: match cases; typecore_case_checks.h: the checks of cases against the
//   matched type (exhaustiveness, unused cases, absent tags) and the pattern questions they ask;
//   typecore_scans.h: questions asked of a parse-tree pattern before it is typed;
// - typecore_let.h: let bindings, the entry points of module typing (bindings, expressions),
//   bodies under unpacked modules, and-operators; typecore_modules.h: the module typer as the
//   expression typer calls it;
// - typecore_records.h: records, field reads and assignments, field definitions;
// - typecore_statements.h: the checks of values computed and thrown away;
// - typecore_expansive.h: the value restriction (which expressions may be generalised);
// - typecore_recursive.h: the approximate types of `let rec` names and the refusal of right-hand
//   sides that read a recursive value before it exists.
#pragma once

#include "tavik/typing/typers/typecore_annotations.h"
#include "tavik/typing/typers/typecore_case_checks.h"
#include "tavik/typing/typers/typecore_cases.h"
#include "tavik/typing/typers/typecore_constructs.h"
#include "tavik/typing/typers/typecore_delayed.h"
#include "tavik/typing/typers/typecore_disambiguate.h"
#include "tavik/typing/typers/typecore_errors.h"
#include "tavik/typing/typers/typecore_expansive.h"
#include "tavik/typing/typers/typecore_expr.h"
#include "tavik/typing/typers/typecore_functions.h"
#include "tavik/typing/typers/typecore_ident.h"
#include "tavik/typing/typers/typecore_let.h"
#include "tavik/typing/typers/typecore_modules.h"
#include "tavik/typing/typers/typecore_objects.h"
#include "tavik/typing/typers/typecore_patterns.h"
#include "tavik/typing/typers/typecore_patterns_named.h"
#include "tavik/typing/typers/typecore_records.h"
#include "tavik/typing/typers/typecore_recursive.h"
#include "tavik/typing/typers/typecore_scans.h"
#include "tavik/typing/typers/typecore_shared.h"
#include "tavik/typing/typers/typecore_statements.h"

namespace tavik::Typecore {

// Start-up: registers the typers of the expression and pattern forms and the report of Error
// and Error_forward, empties the delayed checks and has the environment and the store of loaded
// interfaces queue theirs there. Also the module's reset (the location module's reset drops every
// converter).
void init();

}  // namespace tavik::Typecore
