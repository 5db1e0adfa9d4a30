// The values and helpers of the grammar's expressions, let bindings, function parameters and match
// cases, beyond those of parser_values.h. Part of the module `Parser`; included by the generated
// action file only. See "Writing grammar actions" in parsing/README.md.
#pragma once

#include <optional>
#include <utility>

#include "tavik/parsing/parser_values.h"

namespace tavik::Parser {

namespace Pat = Ast_helper::Pattern;
namespace Typ = Ast_helper::Core_type;

// ---- Arguments and parameters ----

// One argument of an application (a semantic value: std::pair is not trivially copyable).
struct labelled_arg {
  const Asttypes::arg_label* label;
  const Parsetree::expression* arg;
  std::pair<const Asttypes::arg_label*, const Parsetree::expression*> pair() const { return {label, arg}; }
};

// The labels, shared where they carry no name.
const Asttypes::arg_label* nolabel();
const Asttypes::arg_label* labelled(arena_string name);
const Asttypes::arg_label* optional(arena_string name);

// A parameter of `fun` or of a binding: its label, default value and pattern.
struct parameter_parts {
  const Asttypes::arg_label* label;
  std::optional<const Parsetree::expression*> default_value;
  const Parsetree::pattern* pattern;
};
const parameter_parts* parameter(const Asttypes::arg_label* label,
                                 std::optional<const Parsetree::expression*> default_value,
                                 const Parsetree::pattern* pattern);
// `~(x : t)`, `?(x : t = e)`: the name and the pattern that binds it.
struct named_parameter {
  arena_string name;
  const Parsetree::pattern* pattern;
};
// The function of the parameter around the body, at the location.
const Parsetree::expression* fun_of(const parameter_parts* p, const Parsetree::expression* body,
                                    const Location::t& loc);

// ---- Bindings ----

// What a binding defines, the body of its function if it has parameters.
struct pattern_and_expression {
  const Parsetree::pattern* pattern;
  const Parsetree::expression* expression;
};

// What one binding of a let defines; a pun (`let%ext x in`) binds the name to itself.
struct binding_parts {
  const Parsetree::pattern* pattern;
  const Parsetree::expression* expression;
  bool is_pun;
};
const binding_parts* binding_of(pattern_and_expression b);
const binding_parts* pun_binding(const span& s, arena_string name);
// The binding at the span, its attributes those written before and after it.
const pending_binding* mklb(bool first, const span& s, const binding_parts* b, Parsetree::attributes attrs);

// `x : t = e`, `x :> t = e`: the name constrained by the type (the target of a coercion), made
// polymorphic without variables, ghost at the span of name and ascription.
const Parsetree::pattern* ascribed_var(const span& s, const span& name_span, arena_string name,
                                       const ascription& a);
// `x : type a b. t = e`: the name constrained by the polymorphic type, ghost at `pattern_span`,
// and the body constrained under its newtypes, at `s`.
pattern_and_expression locally_abstract_binding(const span& s, const span& pattern_span,
                                                const span& name_span, arena_string name,
                                                seq<str> names, const Parsetree::core_type* type,
                                                const Parsetree::expression* body);

// `let* p = e and* q = f ...`: the first binding, then the `and` operators, newest first.
struct binding_operators {
  pattern_and_expression first;
  rev_seq<const Parsetree::binding_op*> ands;
};
const binding_operators* first_binding_operator(pattern_and_expression b);
const binding_operators* add_binding_operator(const binding_operators* chain, const str& op,
                                              pattern_and_expression b, const span& s);
const Parsetree::expression* mkletop(const span& s, const str& op, const binding_operators* chain,
                                     const Parsetree::expression* body);

// ---- Expressions ----

// `e1 op e2`, the operator named `op` at `op_span`, at the span.
const Parsetree::expression* mkinfix_exp(const span& s, const Parsetree::expression* e1, const span& op_span,
                                         arena_string op, const Parsetree::expression* e2);
// `e1 :: e2`, the constructor at `cons`, its argument a ghost pair at the span.
const Parsetree::expression* mkexp_cons_pair(const span& s, const span& cons, const Parsetree::expression* e1,
                                             const Parsetree::expression* e2);
// `e1; %name e2`: the extension whose payload evaluates the sequence, at the span.
const Parsetree::expression* sequence_extension(const span& s, const str& name, const Parsetree::expression* e1,
                                                const Parsetree::expression* e2);
// `let exception C of t in e`: the constructor declared at the span.
const Parsetree::extension_constructor* local_exception(const span& s, const str& name,
                                                        const constructor_signature* sig,
                                                        Parsetree::attributes attrs);
// `let open M in e`, the open declaration at the span.
const Parsetree::open_declaration* let_open(const span& s, const Parsetree::module_expr* m,
                                            Asttypes::override_flag override);
// `a.(i) <- v` and the other assignments through an indexing operator.
const Parsetree::expression* builtin_indexop_set(const span& s, const Parsetree::expression* indexed,
                                                 bracket_kind k, const Parsetree::expression* index,
                                                 const Parsetree::expression* value);
const Parsetree::expression* user_indexop_set(const span& s, const Parsetree::expression* indexed,
                                              std::optional<const Longident::t*> path, arena_string op,
                                              bracket_kind k, seq<const Parsetree::expression*> index,
                                              const Parsetree::expression* value);

}  // namespace tavik::Parser
