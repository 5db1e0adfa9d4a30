// What the grammar's semantic actions call: locations from the spans the engine records for every
// symbol, the desugarings of the surface syntax, documentation comments, and the syntax errors
// the grammar raises itself. Part of the module `Parser` (namespace tavik::Parser); the generated
// action file includes this header, so keep it lean: declarations and one-line templates only.
//
// A span is the pair (start, end) of positions the engine keeps for a symbol, `$loc(i)` in an
// action, or `$loc` for the whole right-hand side: a location whose ghost flag says nothing,
// which keeps the two positions in 32 bytes. Nodes and texts are made in the builders'
// arena, Ast_helper::arena().
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>
#include <utility>

#include "tavik/parsing/asttypes.h"
#include "tavik/parsing/docstrings.h"
#include "tavik/parsing/longident.h"
#include "tavik/parsing/parser_tokens.h"
#include "tavik/parsing/parsetree.h"
#include "tavik/utils/arena.h"
#include "tavik/utils/lexing.h"
#include "tavik/utils/location_t.h"

namespace tavik::Parser {

using span = Location::t;
using str = Asttypes::loc<arena_string>;
using lid = Asttypes::loc<const Longident::t*>;

// ---- Intermediates ----

// What the actions build only to build nodes from (a let's bindings as collected, a parameter's
// parts) is garbage once the parse is done: it goes into the arena of the innermost live
// `intermediates_scope`, which each parse opens and drops with it; outside one, into the nodes'
// own arena (Ast_helper::arena()). Nothing in the tree may point into it.
Arena& intermediates();

class intermediates_scope {
 public:
  intermediates_scope();
  ~intermediates_scope();
  intermediates_scope(const intermediates_scope&) = delete;
  intermediates_scope& operator=(const intermediates_scope&) = delete;

 private:
  Arena arena_;
  Arena* saved_;
};

// ---- Locations ----

// The location of the span as written (ghost false) and as added by the parser (ghost true).
inline Location::t make_loc(const span& s) { return s.with_ghost(false); }
inline Location::t ghost_loc(const span& s) { return s.with_ghost(true); }

template <class T>
Asttypes::loc<T> mkrhs(T v, const span& s) {
  return {v, make_loc(s)};
}
template <class T>
Asttypes::loc<T> ghrhs(T v, const span& s) {
  return {v, ghost_loc(s)};
}
template <class T>
Asttypes::loc<T> ghloc(const span& s, T v) {
  return {v, ghost_loc(s)};
}
// The location module's mkloc and mknoloc, for the tree's located values.
template <class T>
Asttypes::loc<T> mkloc(T v, const Location::t& l) {
  return {v, l};
}
template <class T>
Asttypes::loc<T> mknoloc(T v) {
  return {v, Location::none};
}

// `stack` with `l` in front, unless `l` is ghost.
cons_list<Location::t> push_loc(const Location::t& l, cons_list<Location::t> stack);

// A copy of the node at the real location of the span, its former location pushed on its
// location stack (unless ghost); description and attributes shared.
const Parsetree::expression* reloc_exp(const span& s, const Parsetree::expression* e);
const Parsetree::pattern* reloc_pat(const span& s, const Parsetree::pattern* p);
const Parsetree::core_type* reloc_typ(const span& s, const Parsetree::core_type* t);

template <class F, class T>
auto loc_map(F f, const Asttypes::loc<T>& x) -> Asttypes::loc<decltype(f(x.txt))> {
  return {f(x.txt), x.loc};
}
// The same value at the same positions, ghost.
template <class T>
Asttypes::loc<T> make_ghost(Asttypes::loc<T> x) {
  x.loc.set_ghost(true);
  return x;
}
// The last component of the identifier (a fatal error on an application), at its location.
str loc_last(const lid& id);
// The name as a one-part identifier, at its location.
lid loc_lident(const str& name);

// ---- Nesting ----

// Tells the engine that the reduction in progress adds to a list the tree keeps flat (items,
// attributes, cases, components), so that it does not count towards the parser's nesting limit.
void flat_reduction();
template <class T>
T flat(T value) {
  flat_reduction();
  return value;
}
// Tells the engine that the reduction in progress makes `levels` nested nodes of a flat list
// (a list literal: a constructor and a pair per element), which count towards the limit.
void nested_reduction(size_t levels);
template <class T>
T nested(size_t levels, T value) {
  nested_reduction(levels);
  return value;
}

// ---- Syntax errors the grammar raises ----

// Syntaxerr::Escape_error: a plain syntax error at the current token.
[[noreturn]] void syntax_error();
// The delimiter `opening` written at `opening_span` has no `closing` at `closing_span`.
[[noreturn]] void unclosed(std::string_view opening, const span& opening_span,
                           std::string_view closing, const span& closing_span);
[[noreturn]] void expecting(const span& s, std::string_view what);
[[noreturn]] void not_expecting(const span& s, std::string_view what);

// The kinds of brackets an indexing operator is written with, and their characters.
enum class bracket_kind : uint8_t { Parens, Braces, Brackets };
std::pair<std::string_view, std::string_view> paren_to_strings(bracket_kind k);
[[noreturn]] void indexop_unclosed_error(const span& opening_span, bracket_kind k,
                                         const span& closing_span);

// The functor application `f(arg)`, unless applicative functors are off (Clflags), when the
// path is refused at the span of the whole identifier.
const Longident::t* lapply(const span& s, const Longident::t* f, const Longident::t* arg);

// ---- Signs and literals ----

// The literal text with its sign flipped: "-1" gives "1", "1" gives "-1".
arena_string neg_string(std::string_view text);

// ---- Indexing operators ----

enum class index_arity : uint8_t { One_index, Two_indices, Three_indices, Many_indices };

// The function of the built-in indexing `a.(i)`, `a.[i]`, `a.{i,...}` (`Array.get`,
// `String.unsafe_set`, `Bigarray.Array2.get`, ...), ghost at the span.
lid builtin_arraylike_name(const span& s, bool assign, bracket_kind k, index_arity n);
// The function of the user-defined operator `a.op(i)` (`.op()`, `M.( .op{;..}<- )`, ...), ghost
// at the span.
lid user_indexing_operator_name(const span& s, std::optional<const Longident::t*> path,
                                std::string_view op, bool assign, bracket_kind k,
                                index_arity n);

// ---- Let bindings ----

// One binding of a let as the grammar collects it. A pun is `let%ext x in ...`, the pattern and
// the expression both the name.
struct pending_binding {
  const Parsetree::pattern* lb_pattern;
  const Parsetree::expression* lb_expression;
  bool lb_is_pun;
  Parsetree::attributes lb_attributes;
  Docstrings::docs_lazy lb_docs;
  Docstrings::text_lazy lb_text;
  Location::t lb_loc;
};
// The bindings of one let, the last written first (a list whose tails the groups share).
struct pending_binding_list {
  const pending_binding* head;
  const pending_binding_list* tail;  // nullptr at the end
};
struct pending_bindings {
  const pending_binding_list* lbs_bindings;  // nullptr: none
  Asttypes::rec_flag lbs_rec;
  std::optional<str> lbs_extension;
};

// The binding at the span. The first binding of a let takes no floating text; docs and text are
// looked up when first used.
const pending_binding* mklb(bool first, const span& s, const Parsetree::pattern* pat,
                            const Parsetree::expression* exp, bool is_pun,
                            Parsetree::attributes attrs);
// A new group of the binding.
const pending_bindings* mklbs(std::optional<str> ext, Asttypes::rec_flag rec,
                              const pending_binding* lb);
// The group with the binding added in front; a pun needs an extension name (Escape_error).
const pending_bindings* addlb(const pending_bindings* lbs, const pending_binding* lb);

// ---- Package types ----

// `(module S with type t = T ...)`: the identifier, the constraints in written order and the
// attributes of the module type. Unsupported forms raise Syntaxerr::Error (Bad_package_type).
struct package_type_parts {
  lid id;
  arena_list<std::pair<lid, const Parsetree::core_type*>> constraints;
  Parsetree::attributes attrs;
};
package_type_parts package_type_of_module_type(const Parsetree::module_type* mty);

// ---- Directives ----

const Parsetree::directive_argument* mk_directive_arg(const span& s,
                                                      const Parsetree::directive_argument_desc* d);
const Parsetree::toplevel_phrase* mk_directive(const span& s, const str& name,
                                               std::optional<const Parsetree::directive_argument*> arg);

// ---- Nodes at spans ----
//
// `mk` forms build at the real location of the span, `gh` forms at the ghost one; every node
// starts with an empty location stack and the attributes given (none by default).

const Parsetree::core_type* mktyp(const span& s, const Parsetree::core_type_desc* d,
                                  Parsetree::attributes attrs = {});
const Parsetree::pattern* mkpat(const span& s, const Parsetree::pattern_desc* d);
const Parsetree::expression* mkexp(const span& s, const Parsetree::expression_desc* d);
const Parsetree::module_type* mkmty(const span& s, const Parsetree::module_type_desc* d,
                                    Parsetree::attributes attrs = {});
const Parsetree::module_expr* mkmod(const span& s, const Parsetree::module_expr_desc* d,
                                    Parsetree::attributes attrs = {});
const Parsetree::signature_item* mksig(const span& s, const Parsetree::signature_item_desc* d);
const Parsetree::structure_item* mkstr(const span& s, const Parsetree::structure_item_desc* d);
const Parsetree::class_expr* mkclass(const span& s, const Parsetree::class_expr_desc* d,
                                     Parsetree::attributes attrs = {});
const Parsetree::class_type* mkcty(const span& s, const Parsetree::class_type_desc* d,
                                   Parsetree::attributes attrs = {});
const Parsetree::class_type_field* mkctf(const span& s, const Parsetree::class_type_field_desc* d,
                                         Parsetree::attributes attrs = {},
                                         const Docstrings::docs& docs = Docstrings::empty_docs);
const Parsetree::class_field* mkcf(const span& s, const Parsetree::class_field_desc* d,
                                   Parsetree::attributes attrs = {},
                                   const Docstrings::docs& docs = Docstrings::empty_docs);
const Parsetree::expression* ghexp(const span& s, const Parsetree::expression_desc* d);
const Parsetree::pattern* ghpat(const span& s, const Parsetree::pattern_desc* d);
const Parsetree::core_type* ghtyp(const span& s, const Parsetree::core_type_desc* d);
const Parsetree::structure_item* ghstr(const span& s, const Parsetree::structure_item_desc* d);
const Parsetree::signature_item* ghsig(const span& s, const Parsetree::signature_item_desc* d);

// The variable `name` written at the span, as an expression and as a pattern.
const Parsetree::expression* mkexpvar(const span& s, arena_string name);
const Parsetree::pattern* mkpatvar(const span& s, arena_string name);
// The identifier of the last component, the name as an identifier, the variable of the last
// component: each at the location of what it is made from, ghost or not.
const Parsetree::expression* exp_of_longident(const lid& id);
const Parsetree::expression* exp_of_label(const str& name);
const Parsetree::pattern* pat_of_label(const lid& id);

// ---- Functors ----

// The parameters of `functor (X : S) (Y : T) -> ...`, each with the position where it starts,
// the last written first (as the grammar's left-recursive list holds them).
using functor_params = arena_list<std::pair<Lexing::position, const Parsetree::functor_parameter*>>;
// One functor node per parameter around the body, each spanning from its parameter's start to
// the end of the body; the first written parameter's is the outermost, which is returned.
const Parsetree::module_expr* mkmod_functors(functor_params params, const Lexing::position& body_end,
                                             const Parsetree::module_expr* body);
const Parsetree::module_type* mkmty_functors(functor_params params, const Lexing::position& body_end,
                                             const Parsetree::module_type* body);

// ---- Items with an extension name ----
//
// An item written with `%name` after its keyword: its description and the name, which
// wrap_mkstr_ext / wrap_mksig_ext turn into an extension item around the item.

struct str_item_ext {
  const Parsetree::structure_item_desc* desc;
  std::optional<str> ext;
};
struct sig_item_ext {
  const Parsetree::signature_item_desc* desc;
  std::optional<str> ext;
};

str_item_ext pstr_typext(const Parsetree::type_extension* te, std::optional<str> ext);
str_item_ext pstr_primitive(const Parsetree::value_description* vd, std::optional<str> ext);
str_item_ext pstr_type(Asttypes::rec_flag rec, std::optional<str> ext,
                       arena_list<const Parsetree::type_declaration*> decls);
str_item_ext pstr_exception(const Parsetree::type_exception* te, std::optional<str> ext);
str_item_ext pstr_include(const Parsetree::include_declaration* incl, std::optional<str> ext);
str_item_ext pstr_recmodule(std::optional<str> ext, arena_list<const Parsetree::module_binding*> mbs);
sig_item_ext psig_typext(const Parsetree::type_extension* te, std::optional<str> ext);
sig_item_ext psig_value(const Parsetree::value_description* vd, std::optional<str> ext);
sig_item_ext psig_type(Asttypes::rec_flag rec, std::optional<str> ext,
                       arena_list<const Parsetree::type_declaration*> decls);
// `type t := ...` is always recursive.
sig_item_ext psig_typesubst(Asttypes::rec_flag rec, std::optional<str> ext,
                            arena_list<const Parsetree::type_declaration*> decls);
sig_item_ext psig_exception(const Parsetree::type_exception* te, std::optional<str> ext);
sig_item_ext psig_include(const Parsetree::include_description* incl, std::optional<str> ext);

// The item when there is no name; otherwise a ghost extension item at the span around it.
const Parsetree::structure_item* wrap_str_ext(const span& s, const Parsetree::structure_item* item,
                                              const std::optional<str>& ext);
const Parsetree::structure_item* wrap_mkstr_ext(const span& s, const str_item_ext& item);
const Parsetree::signature_item* wrap_sig_ext(const span& s, const Parsetree::signature_item* item,
                                              const std::optional<str>& ext);
const Parsetree::signature_item* wrap_mksig_ext(const span& s, const sig_item_ext& item);

// ---- Operators and literals ----

// `e1 op e2`, the operator an identifier expression.
const Parsetree::expression_desc* mkinfix(const Parsetree::expression* e1, const Parsetree::expression* op,
                                          const Parsetree::expression* e2);
// `-e`, `-.e`, `+e`, `+.e`: a sign folded into a literal of the right kind, else the application
// of `~-`, `~-.`, `~+` or `~+.` (an identifier at the operator's span).
const Parsetree::expression_desc* mkuminus(const span& op_span, std::string_view name,
                                           const Parsetree::expression* arg);
const Parsetree::expression_desc* mkuplus(const span& op_span, std::string_view name,
                                          const Parsetree::expression* arg);

// ---- Lists ----

// `::` applied to the argument (a pair), the constructor at the span of the `::`.
const Parsetree::expression_desc* mkexp_cons_desc(const span& cons, const Parsetree::expression* arg);
const Parsetree::expression* mkexp_cons(const span& s, const span& cons, const Parsetree::expression* arg);
const Parsetree::pattern_desc* mkpat_cons_desc(const span& cons, const Parsetree::pattern* arg);
const Parsetree::pattern* mkpat_cons(const span& s, const span& cons, const Parsetree::pattern* arg);
const Parsetree::expression_desc* ghexp_cons_desc(const span& cons, const Parsetree::expression* arg);
const Parsetree::pattern_desc* ghpat_cons_desc(const span& cons, const Parsetree::pattern* arg);
// `[e1; ...; en]` closed by `]` at `nil`: the description of the list and its span, every cons
// cell, tuple and tail ghost, from its element to the end of `nil`.
std::pair<const Parsetree::expression_desc*, span> mktailexp(
    const span& nil, arena_list<const Parsetree::expression*> elements);
std::pair<const Parsetree::pattern_desc*, span> mktailpat(const span& nil,
                                                         arena_list<const Parsetree::pattern*> elements);

// The item evaluating the expression, at the expression's location.
const Parsetree::structure_item* mkstrexp(const Parsetree::expression* e, Parsetree::attributes attrs);

// ---- Constraints and locally abstract types ----

// `(e : t)`, `(e :> t)`, `(e : t :> t')`; one of the two types must be given.
const Parsetree::expression* mkexp_constraint(const span& s, const Parsetree::expression* e,
                                              std::optional<const Parsetree::core_type*> type,
                                              std::optional<const Parsetree::core_type*> coercion);
const Parsetree::expression* mkexp_opt_constraint(
    const span& s, const Parsetree::expression* e,
    std::optional<std::pair<std::optional<const Parsetree::core_type*>,
                            std::optional<const Parsetree::core_type*>>> c);
const Parsetree::pattern* mkpat_opt_constraint(const span& s, const Parsetree::pattern* p,
                                               std::optional<const Parsetree::core_type*> type);
// `fun (type t1 ... tk) -> e`, each a node at the span.
const Parsetree::expression* mk_newtypes(const span& s, arena_list<str> names, const Parsetree::expression* e);
// `let f : type t1 ... tk. T = body`: the body constrained under its newtypes, and the ghost
// polymorphic type with the names as variables.
std::pair<const Parsetree::expression*, const Parsetree::core_type*> wrap_type_annotation(
    const span& s, arena_list<str> names, const Parsetree::core_type* type, const Parsetree::expression* body);

// ---- Extension name and attributes after a keyword ----

struct ext_attrs {
  std::optional<str> ext;
  Parsetree::attributes attrs;
};

// The node with the attributes in front of its own; with an extension name, a ghost extension
// node at the span holding it.
const Parsetree::expression* wrap_exp_attrs(const span& s, const Parsetree::expression* e, const ext_attrs& ea);
const Parsetree::expression* mkexp_attrs(const span& s, const Parsetree::expression_desc* d, const ext_attrs& ea);
const Parsetree::core_type* wrap_typ_attrs(const span& s, const Parsetree::core_type* t, const ext_attrs& ea);
const Parsetree::pattern* wrap_pat_attrs(const span& s, const Parsetree::pattern* p, const ext_attrs& ea);
const Parsetree::pattern* mkpat_attrs(const span& s, const Parsetree::pattern_desc* d, const ext_attrs& ea);
const Parsetree::class_expr* wrap_class_attrs(const span& s, const Parsetree::class_expr* c,
                                              Parsetree::attributes attrs);
const Parsetree::module_expr* wrap_mod_attrs(const span& s, Parsetree::attributes attrs,
                                             const Parsetree::module_expr* m);
const Parsetree::module_type* wrap_mty_attrs(const span& s, Parsetree::attributes attrs,
                                             const Parsetree::module_type* m);

// ---- Indexing ----

using labelled_args = arena_list<std::pair<const Asttypes::arg_label*, const Parsetree::expression*>>;

// The components of a tuple, or the expression alone.
arena_list<const Parsetree::expression*> bigarray_untuplify(const Parsetree::expression* e);
std::pair<index_arity, labelled_args> builtin_arraylike_index(const span& s, bracket_kind k,
                                                              const Parsetree::expression* index);
std::pair<index_arity, labelled_args> user_index(const span& s, bracket_kind k,
                                                 arena_list<const Parsetree::expression*> index);

// What is written between the dot and the bracket of a user-defined operator (`M.%`); nothing
// for the built-in ones.
struct indexop_operator {
  std::optional<const Longident::t*> path;
  arena_string op;
};
// `a.op[i]`, `a.op(i) <- v`: a built-in family takes exactly one index.
struct indexop_parts {
  const Parsetree::expression* indexed;
  indexop_operator op;
  bracket_kind kind;
  arena_list<const Parsetree::expression*> index;
  std::optional<const Parsetree::expression*> assigned;
};
struct indexing_family {
  lid (*name)(const span& s, const indexop_operator& op, bool assign, bracket_kind k, index_arity n);
  std::pair<index_arity, labelled_args> (*index)(const span& s, bracket_kind k,
                                                 arena_list<const Parsetree::expression*> index);
};
extern const indexing_family builtin_indexing_operators;
extern const indexing_family user_indexing_operators;
// The application of the family's function (a ghost identifier) to the indexed expression, the
// index arguments and the assigned value, at the span.
const Parsetree::expression* mk_indexop_expr(const indexing_family& family, const span& s,
                                             const indexop_parts& parts);

// ---- Quoted extensions ----

// `{%name|text|}`: the extension whose payload evaluates the text, a ghost constant at the span.
Parsetree::extension mk_quotedext(const span& s, const quoted_extension& q);

// ---- Documentation text ----

// The floating comments before the position as text items, fields or phrases.
Parsetree::structure text_str(const Lexing::position& p);
Parsetree::signature text_sig(const Lexing::position& p);
arena_list<const Parsetree::class_field*> text_cstr(const Lexing::position& p);
arena_list<const Parsetree::class_type_field*> text_csig(const Lexing::position& p);
arena_list<const Parsetree::toplevel_phrase*> text_def(const Lexing::position& p);
// The items of a list between `start` and `end` with the comments around them: for no items,
// the comments after the end and the extra ones after it; otherwise the extra comments before
// the start, the items, the extra comments after the end.
Parsetree::structure extra_str(const Lexing::position& start, const Lexing::position& end,
                               Parsetree::structure items);
Parsetree::signature extra_sig(const Lexing::position& start, const Lexing::position& end,
                               Parsetree::signature items);
arena_list<const Parsetree::class_field*> extra_cstr(const Lexing::position& start, const Lexing::position& end,
                                                     arena_list<const Parsetree::class_field*> items);
arena_list<const Parsetree::class_type_field*> extra_csig(const Lexing::position& start,
                                                          const Lexing::position& end,
                                                          arena_list<const Parsetree::class_type_field*> items);
arena_list<const Parsetree::toplevel_phrase*> extra_def(const Lexing::position& start,
                                                        const Lexing::position& end,
                                                        arena_list<const Parsetree::toplevel_phrase*> items);
// The type with the info comment after the position as its last attribute.
const Parsetree::core_type* extra_rhs_core_type(const Parsetree::core_type* t, const Lexing::position& p);

// ---- Let bindings to nodes ----

// `let ... and ...` at toplevel: the bindings keep their documentation and text.
const Parsetree::structure_item* val_of_let_bindings(const span& s, const pending_bindings* lbs);
// `let ... in body`, in an expression and in a class expression: the bindings keep neither.
const Parsetree::expression* expr_of_let_bindings(const span& s, const pending_bindings* lbs,
                                                  const Parsetree::expression* body);
const Parsetree::class_expr* class_of_let_bindings(const span& s, const pending_bindings* lbs,
                                                   const Parsetree::class_expr* body);

}  // namespace tavik::Parser
