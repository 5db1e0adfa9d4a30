// Class declarations and immediate objects (part of `Typeclass`): a group of mutually recursive
// class definitions, class specifications or class type definitions typed as one unit, and the
// typer of immediate objects that the expression typer reaches through
// Typecore::type_object_ref.
//
// A class `c` defines four names: the class itself (not for class type definitions), the class
// type `c`, the type `c` (its closed object type) and the type `#c` (an abbreviation of its self
// type, whose row stays open). Before the bodies are typed every class of the group is entered
// with temporary abbreviations and a placeholder declaration whose path is "*undef*", so that a
// body may create objects of a class defined later in the group (through the constructor type
// approximated from its parameters) but not inherit from it.
#pragma once

#include <utility>
#include <vector>

#include "tavik/parsing/parsetree.h"
#include "tavik/typing/typedtree/typedtree.h"
#include "tavik/typing/typers/typeclass_info.h"
#include "tavik/utils/interned_string.h"
#include "tavik/utils/location_t.h"

namespace tavik::Typeclass {

// `class c1 = ... and c2 = ...`: the classes and the environment with them; the bodies are also
// checked as recursive class definitions.
std::pair<std::vector<class_info<const Typedtree::class_expr*>>, const Env::t*> class_declarations(
    const Env::t* env, arena_list<const Parsetree::class_declaration*> decls);
// `class c : ...` in a signature.
std::pair<std::vector<class_info<const Typedtree::class_type*>>, const Env::t*>
class_descriptions(const Env::t* env, arena_list<const Parsetree::class_description*> decls);
// `class type c = ...`: no class is added, only the class type and its two abbreviations.
std::pair<std::vector<class_type_info>, const Env::t*> class_type_declarations(
    const Env::t* env, arena_list<const Parsetree::class_type_declaration*> decls);
// The class types with their bodies replaced by an empty signature, for the approximation of
// recursive modules.
std::vector<class_type_info> approx_class_declarations(
    const Env::t* env, arena_list<const Parsetree::class_type_declaration*> decls);

// `object ... end` as an expression: the typed structure (closed signature) and its public
// method names.
std::pair<const Typedtree::class_structure*, arena_list<interned_string>> type_object(
    const Env::t* env, const Location::t& loc, const Parsetree::class_structure* str);

}  // namespace tavik::Typeclass
