// The services module typing calls in typers built after it (part of `Typemod`): the typing of
// expressions and value bindings, and of classes. Each is a cell named after the operation it
// holds; it starts as a placeholder that fails with an internal error naming the operation, and
// the start-up of the typer that owns the operation fills it.
#pragma once

#include <utility>
#include <vector>

#include "tavik/parsing/parsetree.h"
#include "tavik/typing/typedtree/typedtree.h"
#include "tavik/typing/typers/typeclass_info.h"
#include "tavik/typing/types/types_decls.h"

namespace tavik::Typemod {

// `Typecore.type_expression` and `Typecore.type_binding`.
extern const Typedtree::expression* (*type_expression_service)(const Env::t* env,
                                                                const Parsetree::expression* e);
extern std::pair<arena_list<const Typedtree::value_binding*>, const Env::t*> (*type_binding_service)(
    const Env::t* env, Asttypes::rec_flag rec, arena_list<const Parsetree::value_binding*> vbs);
// `Typeclass.class_declarations`, `class_descriptions`, `class_type_declarations`,
// `approx_class_declarations`.
extern std::pair<std::vector<Typeclass::class_info<const Typedtree::class_expr*>>, const Env::t*> (
    *class_declarations_service)(const Env::t* env,
                                 arena_list<const Parsetree::class_declaration*> decls);
extern std::pair<std::vector<Typeclass::class_info<const Typedtree::class_type*>>, const Env::t*> (
    *class_descriptions_service)(const Env::t* env,
                                 arena_list<const Parsetree::class_description*> decls);
extern std::pair<std::vector<Typeclass::class_type_info>, const Env::t*> (
    *class_type_declarations_service)(const Env::t* env,
                                      arena_list<const Parsetree::class_type_declaration*> decls);
extern std::vector<Typeclass::class_type_info> (*approx_class_declarations_service)(
    const Env::t* env, arena_list<const Parsetree::class_type_declaration*> decls);
}  // namespace tavik::Typemod
