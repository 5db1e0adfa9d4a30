// Constructor and label descriptions derived from type and extension declarations: each
// constructor's result, arguments, existential variables, run-time tag and inline-record type;
// each record field's position and the array of its record's fields. The environment computes
// them whenever it enters a declaration; they are allocated in the types layer's current arena.
#pragma once

#include <optional>
#include <tuple>
#include <utility>
#include <vector>

#include "tavik/parsing/asttypes.h"
#include "tavik/typing/types/btype.h"
#include "tavik/typing/types/types.h"
#include "tavik/typing/types/types_decls.h"
#include "tavik/utils/exn.h"
#include "tavik/utils/interned_string.h"
#include "tavik/utils/small_vector.h"

namespace tavik::Datarepr {

using Types::type_expr;

// A placeholder node (the empty tuple, level -1, scope 100000000, id -1), in no real type.
extern type_expr* none;
// A label named "" of the type `none`, position -1, no fields.
extern const Types::label_description* dummy_label;

class Constr_not_found : public Constant_exn {
 public:
  Constr_not_found() : Constant_exn("Datarepr.Constr_not_found") {}
};

// Most types have a few constructors or labels: their lists cost no allocation.
using constructor_list =
    small_vector<std::pair<const Ident::t*, const Types::constructor_description*>, 8>;
using label_list = small_vector<std::pair<const Ident::t*, const Types::label_description*>, 8>;

// `current_unit` names the compilation unit, for the uids of inline-record declarations.

// The constructors of a variant declaration, in declaration order; none for other kinds.
constructor_list constructors_of_type(interned_string current_unit, const Path::t* ty_path,
                                      const Types::type_declaration* decl);
// The labels of a record declaration, in declaration order; none for other kinds.
label_list labels_of_type(const Path::t* ty_path, const Types::type_declaration* decl);
const Types::constructor_description* extension_descr(interned_string current_unit,
                                                      const Path::t* path_ext,
                                                      const Types::extension_constructor* ext);

constructor_list constructor_descrs(interned_string current_unit, const Path::t* ty_path,
                                    const Types::type_declaration* decl,
                                    arena_list<const Types::constructor_declaration*> cstrs,
                                    Types::variant_representation rep);
// Every description holds the same array of all of them, by position.
label_list label_descrs(type_expr* ty_res, arena_list<const Types::label_declaration*> lbls,
                        const Types::record_representation* rep, Asttypes::private_flag priv);

// The constructor of the list that has the tag; Constr_not_found when none has.
const Types::constructor_declaration* find_constr_by_tag(
    const Types::constructor_tag* tag, arena_list<const Types::constructor_declaration*> cstrs);

// (argument types, existentials): the variables of the arguments that the explicit result type
// does not mention, in increasing id order; none without a result type.
std::pair<arena_list<type_expr*>, arena_list<type_expr*>> constructor_existentials(
    const Types::constructor_arguments* args, std::optional<type_expr*> res);
// (existentials, argument types, inline-record declaration): an inline record's arguments are
// one node of its type, `path` applied to the record's free variables, and its declaration has
// the representation `rep` (read for inline records only).
std::tuple<arena_list<type_expr*>, arena_list<type_expr*>,
           std::optional<const Types::type_declaration*>>
constructor_args(interned_string current_unit, Asttypes::private_flag priv,
                 const Types::constructor_arguments* args, std::optional<type_expr*> res,
                 const Path::t* path, const Types::record_representation* rep);

// The variables of ty, each node once; with `param`, a polymorphic variant whose row is open
// stands for its row variable.
Btype::Node_set::t free_vars(type_expr* ty, bool param = false);

// A new generic node (scope 0, a fresh memo cell) of the path applied to the arguments.
type_expr* newgenconstr(const Path::t* path, arena_list<type_expr*> args);

// Start-up: `none` and `dummy_label`, in the process arena.
void init();

}  // namespace tavik::Datarepr
