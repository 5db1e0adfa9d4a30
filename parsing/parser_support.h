// What the grammar's semantic actions call: locations from the spans the engine records for every
// symbol, the desugarings of the surface syntax, documentation comments, and the syntax errors
// the grammar raises itself. Part of the module `Parser` (namespace tavik::Parser); the generated
// action file includes this header, so keep it lean: declarations and one-line templates only.
//
// A span is the pair (start, end) of positions the engine keeps for a symbol, `$loc(i)` in an
// action, or `$loc` for the whole right-hand side. Nodes and texts are made in the builders'
// arena (Ast_helper::arena(), which a parse points at the arena of its tree).
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>
#include <utility>

#include "parsing/asttypes.h"
#include "parsing/docstrings.h"
#include "parsing/longident.h"
#include "parsing/parsetree.h"
#include "utils/arena.h"
#include "utils/lexing.h"
#include "utils/location_t.h"

namespace tavik::Parser {

using span = std::pair<Lexing::position, Lexing::position>;
using str = Asttypes::loc<arena_string>;
using lid = Asttypes::loc<const Longident::t*>;

// ---- Locations ----

// The location of the span as written (ghost false) and as added by the parser (ghost true).
Location::t make_loc(const span& s);
Location::t ghost_loc(const span& s);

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
arena_list<Location::t> push_loc(const Location::t& l, arena_list<Location::t> stack);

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
  x.loc.ghost = true;
  return x;
}
// The last component of the identifier (a fatal error on an application), at its location.
str loc_last(const lid& id);
// The name as a one-part identifier, at its location.
lid loc_lident(const str& name);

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

}  // namespace tavik::Parser
