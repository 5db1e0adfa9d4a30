// The class-signature helpers of class typing (part of `Typeclass`), shared by class types,
// class bodies, class expressions and class declarations: completing a signature (undeclared and
// implicitly public methods), refusing virtual members of a concrete class, adding methods,
// instance variables and parents with the type algebra's failures turned into class-typing
// errors, type constraints, the type of the object constructor, and the rewriting of a method
// body into a function of self.
//
// A signature being built is changed in place: the type algebra replaces its self row and its two
// tables (the language's mutable fields), also through the `const` pointers class types hold.
#pragma once

#include <cstdint>
#include <string_view>
#include <utility>
#include <vector>

#include "tavik/parsing/asttypes.h"
#include "tavik/typing/typedtree/typedtree.h"
#include "tavik/typing/typers/typeclass_errors.h"
#include "tavik/typing/types/types.h"
#include "tavik/typing/types/types_decls.h"
#include "tavik/utils/arena.h"
#include "tavik/utils/interned_string.h"

namespace tavik::Parsetree {
struct core_type;
struct expression;
}  // namespace tavik::Parsetree

namespace tavik::Ctype {
class signature_additions;
}

namespace tavik::Typeclass {

// The body of an immediate object, or of a class.
enum class final : uint8_t { Final, Not_final };
kind kind_of_final(final f);

// The signature a class type's const pointer stands for, open to the type algebra's updates.
Types::class_signature* signature_in_place(const Types::class_signature* sign);

// Completes the signature; undeclared methods of a concrete class raise
// Undeclared_virtual_methods; with warn_implicit_public, private methods the self type made
// public give warning 15.
void update_class_signature(const Location::t& loc, const Env::t* env, bool warn_implicit_public,
                            Asttypes::virtual_flag virt, kind k, Types::class_signature* sign);
// update_class_signature without the warning, then the private methods hidden.
void complete_class_signature(const Location::t& loc, const Env::t* env,
                              Asttypes::virtual_flag virt, kind k, Types::class_signature* sign);
void complete_class_type(const Location::t& loc, const Env::t* env, Asttypes::virtual_flag virt,
                         kind k, const Types::class_type* cty);

// Virtual methods or instance variables of a concrete class raise Unexpected_virtual_members.
void check_virtual(const Location::t& loc, const Env::t* env, Asttypes::virtual_flag virt, kind k,
                   const Types::class_signature* sign);
// The same on the innermost signature, through abbreviations and arrows.
void check_virtual_clty(const Location::t& loc, const Env::t* env, Asttypes::virtual_flag virt,
                        kind k, const Types::class_type* cty);

// The type of the object constructor: the class type's arrows ending in ret.
type_expr* constructor_type(type_expr* ret, const Types::class_type* cty);

// The type algebra's signature updates; their failures raise Error at loc in env. A body that
// adds many names goes through one Ctype::signature_additions (its tables are bound when the
// additions end).
void add_method(const Location::t& loc, const Env::t* env, interned_string name,
                Asttypes::private_flag priv, Asttypes::virtual_flag virt, type_expr* ty,
                Ctype::signature_additions& adds);
void add_method(const Location::t& loc, const Env::t* env, interned_string name,
                Asttypes::private_flag priv, Asttypes::virtual_flag virt, type_expr* ty,
                Types::class_signature* sign);
void add_instance_variable(bool strict, const Location::t& loc, const Env::t* env,
                           interned_string name, Asttypes::mutable_flag mut,
                           Asttypes::virtual_flag virt, type_expr* ty,
                           Ctype::signature_additions& adds);
void add_instance_variable(bool strict, const Location::t& loc, const Env::t* env,
                           interned_string name, Asttypes::mutable_flag mut,
                           Asttypes::virtual_flag virt, type_expr* ty,
                           Types::class_signature* sign);
void inherit_class_signature(bool strict, const Location::t& loc, const Env::t* env,
                             Ctype::signature_additions& adds,
                             const Types::class_signature* parent);
void inherit_class_signature(bool strict, const Location::t& loc, const Env::t* env,
                             Types::class_signature* sign, const Types::class_signature* parent);
// A parent that is no signature once its abbreviations are scraped raises Not_a_class_structure
// with the parent as given.
void inherit_class_type(bool strict, const Location::t& loc, const Env::t* env,
                        Ctype::signature_additions& adds, const Types::class_type* parent);
void inherit_class_type(bool strict, const Location::t& loc, const Env::t* env,
                        Types::class_signature* sign, const Types::class_type* parent);

// Unifies a method's type with its expected type (Field_type_clash on failure).
void unify_delayed_method_type(const Location::t& loc, const Env::t* env, interned_string name,
                               type_expr* ty, type_expr* expected);

// `constraint t1 = t2`: both translated and unified (Inconsistent_class_constraints at loc).
std::pair<const Typedtree::core_type*, const Typedtree::core_type*> type_constraint(
    const Env::t* env, const Parsetree::core_type* sty1, const Parsetree::core_type* sty2,
    const Location::t& loc);

// `fun (self-* as self-<class number>) -> body`, at the body's location; the self names at
// self_loc.
const Parsetree::expression* make_method(const Location::t& self_loc, std::string_view cl_num,
                                         const Parsetree::expression* body);

// The names a class constraint records of its class type's signature.
struct constraints {
  std::vector<interned_string> vars;   // Btype::instance_vars
  std::vector<interned_string> meths;  // Btype::methods
  // Btype::concrete_methods, in the current arena: the signature's map is sorted as the set is,
  // so the set is its concrete names in the map's order.
  arena_tree_set<interned_string> concrete_meths;
};
constraints extract_constraints(const Types::class_type* cty);

// A typed type with no attributes.
const Typedtree::core_type* ctyp(const Typedtree::core_type_desc* desc, type_expr* ty,
                                 const Env::t* env, const Location::t& loc);
// Records the typed class expression among the saved parts of the unit, and answers it.
const Typedtree::class_expr* rc(const Typedtree::class_expr* node);

}  // namespace tavik::Typeclass
