// The semantic values and helpers of the grammar's module terms, module types, module bindings
// and declarations, substitutions and opens that parser_values.h does not have. Part of the
// module `Parser`; included by the generated action file only. See "Writing grammar actions" in
// parsing/README.md.
#pragma once

#include "tavik/parsing/parser_type_values.h"
#include "tavik/parsing/parser_values.h"

namespace tavik::Parser {

namespace Mod = Ast_helper::Module_expr;
namespace Ms = Ast_helper::Module_substitution;
namespace Mtd = Ast_helper::Module_type_declaration;
namespace Opn = Ast_helper::Open_infos;

// A functor parameter with the position of its opening parenthesis, where the functor node
// made for it starts.
struct functor_param {
  Lexing::position start;
  const Parsetree::functor_parameter* param;
};
const functor_param* unit_functor_param(const Lexing::position& start);
const functor_param* named_functor_param(const Lexing::position& start, const Ast_helper::str_opt& name,
                                     const Parsetree::module_type* mty);
// The anonymous parameter of `S -> T`, its name located nowhere.
const Parsetree::functor_parameter* anonymous_parameter(const Parsetree::module_type* mty);

// The run of parameters of `functor (A : S) (B : T) -> ...` as mkmod_functors and mkmty_functors
// take it: the last written first, the order of the run's cells.
functor_params params_of(rev_seq<const functor_param*> run);

// `with type ('a, 'b) M.t = T constraint ...` and `with type M.t := T`: the declaration named
// after the path's last component, abstract, with the manifest, at the span of the clause.
const Parsetree::with_constraint* with_type(const span& s, const lid& path, Parsetree::type_parameters params,
                                            Asttypes::private_flag priv, const Parsetree::core_type* manifest,
                                            rev_seq<type_constraint> constraints);
const Parsetree::with_constraint* with_typesubst(const span& s, const lid& path, Parsetree::type_parameters params,
                                                 const Parsetree::core_type* manifest);

}  // namespace tavik::Parser
