// Typing tests start from source text: trees read by our parser (named "a.qx"), environments
// holding declarations written in source, and types and error reports shown as a user sees them.
#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "tavik/parsing/parsetree.h"
#include "tavik/typing/types/types.h"

namespace tavik::Env {
struct t;
}

namespace tavik::test {

// The parse tree of the text read as a type, or as an interface.
const Parsetree::core_type* parse_type(std::string_view text);
Parsetree::signature parse_interface(std::string_view text);

// env with what `source` declares, in order:
// - `type` declarations: abstract, extensible, variant and record types and abbreviations, with
//   parameters and constraints, each typed on its own (it may refer to itself, not to a later
//   one of its group; no GADTs);
// - `val x : T`: a value of the type scheme T, with its attributes (no externals);
// - `class type c = object method m : T ... end`: the class type and its type "#c" (methods
//   only; class parameters are declared on the type: `class type ['a] c = ...`);
// - `module type S = sig ... end`: the module type, its signature of the same kinds.
const Env::t* declare(const Env::t* env, std::string_view source);
// declare in the initial environment.
const Env::t* declare(std::string_view source);

// Types printed as the messages print them: names given afresh for each call.
std::string show_type(Types::type_expr* ty);
std::string show_scheme(Types::type_expr* ty);

// The report that work raised, as printed for a user ("File \"a.qx\", line 1, characters 5-7:
// Error: ..."), with the warnings and alerts printed meanwhile before it; "" when it returned.
// An exception that no report converter knows escapes.
std::string report_of(const std::function<void()>& work);
// The warnings and alerts printed while work ran.
std::string warnings_of(const std::function<void()>& work);
// The warnings and alerts printed while work ran, then the report it raised, or else what it
// returned.
std::string outcome_of(const std::function<std::string()>& work);

}  // namespace tavik::test
