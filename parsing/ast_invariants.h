// Shapes the parse tree can hold but the grammar never builds: a tuple of one component, an empty
// record, let or type definition, an application without arguments, a functor application in a
// path that must be plain, attributes on an inherited row or object field. Trees that come back
// from external rewriters are checked with these before anything else reads them.
//
// The walk is depth-first, left to right, and tests each node after its sub-nodes, so the
// innermost violation is the one reported. A violation raises Syntaxerr::Error of the
// Broken_invariant kind, at the offending node or identifier.
#pragma once

#include "tavik/parsing/parsetree.h"

namespace tavik::Ast_invariants {

void structure(const Parsetree::structure& str);
void signature(const Parsetree::signature& sg);

// Nothing when the identifier is a plain name or a dotted path of plain names; complex_id at
// its location when a functor application stands anywhere in it.
void simple_longident(const Parsetree::loc<const Longident::t*>& id);

// The violations, each at the location given.
[[noreturn]] void empty_record(const Location::t& loc);
[[noreturn]] void invalid_tuple(const Location::t& loc);
[[noreturn]] void no_args(const Location::t& loc);
[[noreturn]] void empty_let(const Location::t& loc);
[[noreturn]] void empty_type(const Location::t& loc);
[[noreturn]] void complex_id(const Location::t& loc);
[[noreturn]] void module_type_substitution_missing_rhs(const Location::t& loc);

}  // namespace tavik::Ast_invariants
