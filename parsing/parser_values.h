// The semantic values of the grammar that are not parse-tree nodes (lists being collected, names
// with their extension marker, the parts of a declaration before it becomes a node), and the few
// helpers the actions need beyond parser_support.h. Part of the module `Parser`; included by the
// generated action file only. See "Writing grammar actions" in parsing/README.md.
//
// A semantic value is trivially copyable and at most 16 bytes, so whatever is bigger (a located
// name, a record of parts) is held by pointer into the tree's arena, `Ast_helper::arena()`.
#pragma once

#include <algorithm>
#include <initializer_list>
#include <optional>
#include <string_view>
#include <utility>

#include "tavik/parsing/ast_helper.h"
#include "tavik/parsing/parser_support.h"
#include "tavik/utils/exn.h"

namespace tavik::Parser {

// The builders, under the short names the actions use.
namespace Attr = Ast_helper::Attribute;
namespace Const = Ast_helper::Constant;
namespace Exp = Ast_helper::Expression;
namespace Str = Ast_helper::Structure_item;
namespace Sig = Ast_helper::Signature_item;
namespace Val = Ast_helper::Value_description;
namespace Te = Ast_helper::Type_extension;
namespace Mb = Ast_helper::Module_binding;
namespace Md = Ast_helper::Module_declaration;
namespace Mty = Ast_helper::Module_type;
namespace Incl = Ast_helper::Include_infos;
namespace Ci = Ast_helper::Class_infos;

// A copy of the value in the tree's arena: for values too big to be semantic values, and for
// the descriptions no builder makes (payloads, directive arguments).
template <class T>
const T* in_arena(T v) {
  return Ast_helper::arena().make(std::move(v));
}

// ---- Lists being collected ----
//
// A list nonterminal carries arena cons cells; the action that builds the node turns them into
// an `arena_list` once, with `to_list`. Right-recursive rules (`x xs`) prepend with `cons`, and
// their cells are in written order: `seq`. Left-recursive rules (`xs x`) append with `snoc`, and
// their cells are newest first: `rev_seq`, which `to_list` puts back in written order. Item lists
// with floating documentation text put the text items in the same list (`cons_all`,
// `text_then`), so there is no list of lists to flatten.

template <class T>
struct seq {
  const list_cell<T>* cells = nullptr;
};
template <class T>
struct rev_seq {
  const list_cell<T>* cells = nullptr;
};

template <class T>
seq<T> cons(T x, seq<T> rest) {
  return {Ast_helper::arena().make(list_cell<T>{x, rest.cells})};
}
template <class T>
rev_seq<T> snoc(rev_seq<T> init, T x) {
  return {Ast_helper::arena().make(list_cell<T>{x, init.cells})};
}
// The elements of `xs`, then `rest`.
template <class T>
seq<T> cons_all(arena_list<T> xs, seq<T> rest) {
  for (size_t i = xs.size(); i > 0; --i) rest = cons(xs[i - 1], rest);
  return rest;
}
// The floating text before an item, the item, then the rest of the list.
template <class T>
seq<T> text_then(arena_list<T> text, T item, seq<T> rest) {
  return cons_all(text, cons(item, rest));
}

namespace detail {
template <class T>
size_t length(const list_cell<T>* c) {
  size_t n = 0;
  for (; c; c = c->tail) ++n;
  return n;
}
template <class T>
T* allocate(size_t n) {
  return Ast_helper::arena().list_storage<T>(n);
}
}  // namespace detail

template <class T>
size_t length(seq<T> l) {
  return detail::length(l.cells);
}
template <class T>
arena_list<T> to_list(seq<T> l) {
  const size_t n = detail::length(l.cells);
  if (n == 0) return {};
  T* p = detail::allocate<T>(n);
  size_t i = 0;
  for (const list_cell<T>* c = l.cells; c; c = c->tail) p[i++] = c->head;
  return arena_list<T>::of_storage(p);
}
template <class T>
arena_list<T> to_list(rev_seq<T> l) {
  const size_t n = detail::length(l.cells);
  if (n == 0) return {};
  T* p = detail::allocate<T>(n);
  size_t i = n;
  for (const list_cell<T>* c = l.cells; c; c = c->tail) p[--i] = c->head;
  return arena_list<T>::of_storage(p);
}
// `a` followed by `b`, as one list (attribute lists written in two places).
template <class T>
arena_list<T> to_list(seq<T> a, seq<T> b) {
  const size_t na = detail::length(a.cells), n = na + detail::length(b.cells);
  if (n == na) return to_list(a);
  if (na == 0) return to_list(b);
  T* p = detail::allocate<T>(n);
  size_t i = 0;
  for (const list_cell<T>* c = a.cells; c; c = c->tail) p[i++] = c->head;
  for (const list_cell<T>* c = b.cells; c; c = c->tail) p[i++] = c->head;
  return arena_list<T>::of_storage(p);
}
template <class T>
arena_list<T> append(arena_list<T> a, arena_list<T> b) {
  if (a.empty()) return b;
  if (b.empty()) return a;
  T* p = detail::allocate<T>(a.size() + b.size());
  std::copy(a.begin(), a.end(), p);
  std::copy(b.begin(), b.end(), p + a.size());
  return arena_list<T>::of_storage(p);
}

using attribute_seq = seq<const Parsetree::attribute*>;

// ---- Names ----

// A name the parser itself writes: the literal's own bytes, which outlive every tree.
constexpr arena_string literal(std::string_view text) { return {text.data(), text.size()}; }
// `a.b`, and `-text`, in the arena.
arena_string dotted(std::string_view a, std::string_view b);
arena_string minus_prefixed(std::string_view text);
// The name of a user indexing operator as written in parentheses: ".%(;..)<-" and the like.
arena_string dot_operator_name(std::string_view op, bracket_kind k, bool multi, bool assign);

const Longident::t* lident(arena_string name);
const Longident::t* ldot(const Longident::t* prefix, arena_string name);

// A module name, `_` being none (nullptr).
using module_name_t = const arena_string*;
Ast_helper::str_opt mkrhs_opt(module_name_t name, const span& s);

// ---- Extension marker and attributes after a keyword ----

// `%name` after a keyword, located at the name; nullptr when absent.
using ext_name = const str*;
inline std::optional<str> ext_opt(ext_name e) { return e ? std::optional<str>(*e) : std::nullopt; }
inline ext_attrs ext_attrs_of(ext_name e, attribute_seq attrs) { return {ext_opt(e), to_list(attrs)}; }
inline ext_attrs ext_attrs_of(ext_name e, Parsetree::attributes attrs) { return {ext_opt(e), attrs}; }

// A declaration and the extension marker written after its keyword.
template <class T>
struct with_ext {
  T value;
  ext_name ext;
};

// The attributes with the documentation comments of the span around them.
Parsetree::attributes docs_attrs(const span& s, Parsetree::attributes attrs);

// ---- Parts of declarations ----

// `type [nonrec] ... t = ...`, the first declaration of a group.
struct first_type_declaration {
  Asttypes::rec_flag rec;
  ext_name ext;
  const Parsetree::type_declaration* decl;
};

// What follows a constructor's name: its type variables, arguments and result type.
struct constructor_signature {
  arena_list<str> vars;
  const Parsetree::constructor_arguments* args;
  std::optional<const Parsetree::core_type*> res;
};

// `: t`, `:> t`, `: t :> t'`; both absent where the ascription is optional and not written.
struct ascription {
  const Parsetree::core_type* type = nullptr;
  const Parsetree::core_type* coercion = nullptr;
  bool present() const { return type || coercion; }
};
const Parsetree::expression* mkexp_constraint(const span& s, const Parsetree::expression* e,
                                              const ascription& a);

// ---- Expressions ----

// `{ fields }` or `{ base with fields }`.
struct record_contents {
  const Parsetree::expression* base;  // nullptr: none
  seq<std::pair<lid, const Parsetree::expression*>> fields;
};
const Parsetree::expression* mkrecord(const span& s, const record_contents& r);
// One field of a record expression: `l = e`, `l : t = e`, or the pun `l`, `l : t` (the label
// ghost, the value the variable of its last component).
std::pair<lid, const Parsetree::expression*> record_field(
    const lid& label, const ascription& c, std::optional<const Parsetree::expression*> value,
    const span& constraint_to_value, const span& label_to_value);
// One field of `{< ... >}`: `x = e` or the pun `x`.
std::pair<str, const Parsetree::expression*> override_field(
    const str& name, std::optional<const Parsetree::expression*> value);

// Arguments without labels.
labelled_args nolabel_args(std::initializer_list<const Parsetree::expression*> args);
// The list literal closed by the bracket at `nil`, at the span.
const Parsetree::expression* mklist(const span& s, const span& nil, seq<const Parsetree::expression*> elements);
// The open of `M.(...)`: the module path at its span, a fresh open.
const Parsetree::open_declaration* local_open(const Longident::t* path, const span& s);
// The package type `(module S with type t = T)` of a module type, at the span.
const Parsetree::core_type* package_type(const span& s, const Parsetree::module_type* mty);
// `a.(i)`, `a.{i}`, `a.[i]`.
const Parsetree::expression* builtin_indexop(const span& s, const Parsetree::expression* indexed,
                                             bracket_kind k, const Parsetree::expression* index);
// `a.%(i; j)`, `a.M.%{i}`.
const Parsetree::expression* user_indexop(const span& s, const Parsetree::expression* indexed,
                                          std::optional<const Longident::t*> path, arena_string op,
                                          bracket_kind k, seq<const Parsetree::expression*> index);

// ---- Phrases ----

const Parsetree::toplevel_phrase* ptop_def(Parsetree::structure items);
const Parsetree::toplevel_phrase* ptop_def(const Parsetree::structure_item* item);

}  // namespace tavik::Parser
