// The free module names of a parse tree: the modules an implementation, an interface or a
// script refers to without binding them itself, which the dependency tool turns into make
// rules. Works on parse trees alone: no typing, no files, no load path.
//
// A name is free when it is the first component of a module path and is not bound in the
// current scope. Modules bound in a scope (local modules, functor parameters, recursive
// modules, unpacked first-class modules, the members of opened and included modules, the
// modules a caller supplies) are nodes: a path through one costs the free names its node
// records, often none.
//
// The walkers add what they find to `free_structure_names` as they go; the caller empties it
// before a file and reads it after the walk. Walkers of constructs that bind modules for what
// follows them return the extended scope. `Clflags::transparent_modules` (read at each use)
// delays the cost of a module alias to the places where the alias is used.
#pragma once

#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "tavik/parsing/parsetree.h"
#include "tavik/utils/misc_text.h"

namespace tavik::Depend {

using name_set = Misc::Stdlib::String::Set;

struct module_node;
// Module name to node; every extension gives a new scope.
using scope = Misc::Stdlib::String::Map<module_node>;

// A module bound in a scope: the names any use of it costs, and its sub-modules.
struct module_node {
  name_set free;
  scope members;
};

// No free names, no members: a functor parameter, a recursive module, an unpacked module, a
// module defined by anything but a path, or an alias that does not resolve.
extern const module_node empty_node;

// The node {name} with no members.
module_node make_leaf(const std::string& name);
// The node with no free names and the scope as members.
module_node make_node(const scope& members);
// The node with w joined to its free names, and each member weakened the same way, at every
// depth.
module_node weaken_map(const name_set& w, const module_node& node);

// ---- State ----

// The free module names found so far; the walkers only add to it.
extern name_set free_structure_names;
// The scope add_pattern builds: its starting scope plus the modules unpacked so far.
extern scope pattern_bv;

// Empties both; the module's start-up.
void init();

// ---- Scopes and paths ----

const scope& get_map(const module_node& node);
// The node's free names joined with those of all its members, at every depth.
name_set collect_free(const module_node& node);
// The free names of the deepest node reached along the components; Not_found when the first
// one is unbound (or there is none).
name_set lookup_free(const std::vector<std::string>& path, const scope& s);
// The node the identifier denotes; Not_found for an unbound name, a missing member or an
// application.
const module_node& lookup_map(const Longident::t* lid, const scope& s);
// The same, answering null where lookup_map raises.
const module_node* lookup_map_opt(const Longident::t* lid, const scope& s);
void add_names(const name_set& names);

// Resolves the identifier as a module path followed by `suffix` and adds what it costs: its
// first component when unbound, else the free names of the deepest node reached. Both sides of
// a functor application are resolved on their own.
void add_path(const scope& s, const Longident::t* lid, const std::vector<std::string>& suffix = {});
// For names of values, constructors, labels, types, classes...: resolves the prefix of a
// dotted name; a simple name or an application adds nothing.
void add_parent(const scope& s, const Parsetree::loc<const Longident::t*>& lid);
// For names of modules: resolves the whole identifier.
void add_module_path(const scope& s, const Parsetree::loc<const Longident::t*>& lid);
// Raises the report of an "error" (or "tavik.error") extension as Location::Error; any other
// extension is ignored with its payload.
void handle_extension(const Parsetree::extension& ext);

// The scope with the members of the module named by lid added (after adding its free names);
// when lid does not resolve, resolves it as a path and returns the scope unchanged.
scope open_module(const scope& s, const Longident::t* lid);

// ---- Types, patterns, expressions, classes ----

void add_type(const scope& s, const Parsetree::core_type* ty);
void add_package_type(const scope& s, const Parsetree::package_type& pt);
template <class W, class T>
void add_opt(W&& walker, const scope& s, const std::optional<T>& node) {
  if (node) walker(s, *node);
}
void add_constructor_arguments(const scope& s, const Parsetree::constructor_arguments* args);
void add_constructor_decl(const scope& s, const Parsetree::constructor_declaration* decl);
void add_type_declaration(const scope& s, const Parsetree::type_declaration* decl);
void add_extension_constructor(const scope& s, const Parsetree::extension_constructor* ext);
void add_type_extension(const scope& s, const Parsetree::type_extension* ext);
void add_type_exception(const scope& s, const Parsetree::type_exception* exn);
// The scope extended by the modules the pattern unpacks (`(module M)`), which only what
// follows the pattern sees.
scope add_pattern(const scope& s, const Parsetree::pattern* pat);
void add_expr(const scope& s, const Parsetree::expression* exp);
void add_cases(const scope& s, const arena_list<const Parsetree::case_*>& cases);
void add_case(const scope& s, const Parsetree::case_* c);
// The scope extended by every binding's pattern; the expressions see it only when recursive.
scope add_bindings(Asttypes::rec_flag rec, const scope& s,
                   const arena_list<const Parsetree::value_binding*>& bindings);
// The operator's expression in `outer`; the result is `acc` extended by its pattern.
scope add_binding_op(const scope& outer, const scope& acc, const Parsetree::binding_op* op);
void add_class_expr(const scope& s, const Parsetree::class_expr* ce);
void add_class_field(const scope& s, const Parsetree::class_field* field);
void add_class_type(const scope& s, const Parsetree::class_type* ct);
void add_class_type_field(const scope& s, const Parsetree::class_type_field* field);
void add_class_declaration(const scope& s, const Parsetree::class_declaration* decl);
void add_class_description(const scope& s, const Parsetree::class_description* decl);
void add_class_type_declaration(const scope& s, const Parsetree::class_type_declaration* decl);

// ---- Modules, signatures, structures, scripts ----

// A signature or structure being walked: the scope for the following items, and the modules
// declared or defined so far (the members of the enclosing module's node).
struct bound_pair {
  scope s;
  scope d;
};

void add_modtype(const scope& s, const Parsetree::module_type* mty);
// The node a module path in binding position denotes; charges the path now, or only its
// prefix under Clflags::transparent_modules.
module_node add_module_alias(const scope& s, const Parsetree::loc<const Longident::t*>& lid);
// The node of a module declared with that module type.
module_node add_modtype_binding(const scope& s, const Parsetree::module_type* mty);
// The node of a module defined by that expression.
module_node add_module_binding(const scope& s, const Parsetree::module_expr* mod);
void add_module_expr(const scope& s, const Parsetree::module_expr* mod);
scope open_description(const scope& s, const Parsetree::open_description* od);
scope open_declaration(const scope& s, const Parsetree::open_declaration* od);

bound_pair add_sig_item(const bound_pair& p, const Parsetree::signature_item* item);
// The modules the signature declares.
scope add_signature_binding(const scope& s, const Parsetree::signature& sg);
void add_signature(const scope& s, const Parsetree::signature& sg);

bound_pair add_struct_item(const bound_pair& p, const Parsetree::structure_item* item);
bound_pair add_structure_binding(const scope& s, const Parsetree::structure& str);
// A structure bound to no name (functor body, constrained or applied structure, script
// phrase): charges every name recorded in the nodes of the modules it defines.
scope add_structure(const scope& s, const Parsetree::structure& str);
// A compilation unit: names recorded only in the nodes of its own modules stay uncharged.
void add_implementation(const scope& s, const Parsetree::structure& str);
// The modules the structure defines.
scope add_implementation_binding(const scope& s, const Parsetree::structure& str);

scope add_top_phrase(const scope& s, const Parsetree::toplevel_phrase* phrase);
void add_use_file(const scope& s, const arena_list<const Parsetree::toplevel_phrase*>& phrases);

}  // namespace tavik::Depend
