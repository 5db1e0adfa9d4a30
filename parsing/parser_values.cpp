/*
 * Implements the helpers that turn collected semantic values into names, expressions, opens,
 * package types and phrases. New strings and lists are placed in the arena of Ast_helper, so they
 * live as long as it does and are not freed one by one. Much of the work is adapting conventions:
 * a nullptr meaning "absent" becomes an empty optional, cons cells become arena lists, and spans
 * become locations. Where a field is written without a value, the value is made from its label.
 */
#include "tavik/parsing/parser_values.h"

#include <cstring>

namespace tavik::Parser {

using namespace Parsetree;

namespace {

using Ast_helper::arena;

// Sums the sizes first so that one allocation is enough, then copies the parts in order. For "a",
// "." and "b", n is 3 and 4 bytes are allocated.
arena_string concat(std::initializer_list<std::string_view> parts) {
  size_t n = 0;
  for (std::string_view p : parts) n += p.size();
  char* out = static_cast<char*>(arena().allocate(n + 1, 1));
  size_t i = 0;
  for (std::string_view p : parts) {
    std::memcpy(out + i, p.data(), p.size());
    i += p.size();
  }
  // The terminator lies outside the returned length, so it never counts as part of the name.
  out[n] = '\0';
  return {out, n};
}

}  // namespace

// ---- Names ----

arena_string dotted(std::string_view a, std::string_view b) { return concat({a, ".", b}); }
arena_string minus_prefixed(std::string_view text) { return concat({"-", text}); }

// `op` comes without its leading dot. With "%", parentheses and both flags set, the parts join to
// ".%(;..)<-"; with both flags clear they give ".%()".
arena_string dot_operator_name(std::string_view op, bracket_kind k, bool multi, bool assign) {
  const auto [open, close] = paren_to_strings(k);
  return concat({".", op, open, multi ? ";.." : "", close, assign ? "<-" : ""});
}

const Longident::t* lident(arena_string name) { return arena().make(Longident::Lid_simple{.name = name}); }
const Longident::t* ldot(const Longident::t* prefix, arena_string name) {
  return arena().make(Longident::Lid_dot{.prefix = prefix, .name = name});
}

// An absent name still gets the location of `s`, so `_` can be located like a written name.
Ast_helper::str_opt mkrhs_opt(module_name_t name, const span& s) {
  return {name ? std::optional<arena_string>(*name) : std::nullopt, make_loc(s)};
}

Parsetree::attributes docs_attrs(const span& s, Parsetree::attributes attrs) {
  return Docstrings::add_docs_attrs(arena(), Docstrings::symbol_docs(s), attrs);
}

// ---- Parts of declarations ----

const expression* mkexp_constraint(const span& s, const expression* e, const ascription& a) {
  // The null test is needed because an optional built directly from a null pointer would hold a
  // value, and an absent type would look present.
  auto opt = [](const core_type* t) { return t ? std::optional<const core_type*>(t) : std::nullopt; };
  return mkexp_constraint(s, e, opt(a.type), opt(a.coercion));
}

// ---- Expressions ----

const expression* mkrecord(const span& s, const record_contents& r) {
  // to_list keeps the fields in the order of their cells, which is the written order.
  return Exp::record(to_list(r.fields), r.base ? std::optional<const expression*>(r.base) : std::nullopt,
                     {.loc = make_loc(s)});
}

std::pair<lid, const expression*> record_field(const lid& label, const ascription& c,
                                               std::optional<const expression*> value,
                                               const span& constraint_to_value, const span& label_to_value) {
  // The constraint is built only when an ascription was written; otherwise the value is passed on
  // unwrapped. With `l : t = e` its span starts at the constraint, not at the label.
  if (value) return {label, c.present() ? mkexp_constraint(constraint_to_value, *value, c) : *value};
  // Made from the label before make_ghost is applied, so the variable is built from the real
  // location. For `{ M.x }` the pair is a ghost `M.x` and the variable `x`.
  const expression* pun = exp_of_longident(label);
  return {make_ghost(label), c.present() ? mkexp_constraint(label_to_value, pun, c) : pun};
}

std::pair<str, const expression*> override_field(const str& name, std::optional<const expression*> value) {
  if (value) return {name, *value};
  // Same scheme as the pun in record_field: the ghost mark goes on the name only, and the
  // expression is built from the original.
  return {make_ghost(name), exp_of_label(name)};
}

labelled_args nolabel_args(std::initializer_list<const expression*> args) {
  using arg = std::pair<const Asttypes::arg_label*, const expression*>;
  arg* p = arena().list_storage<arg>(args.size());
  size_t n = 0;
  for (const expression* e : args) p[n++] = {constant_node<Asttypes::Nolabel>(), e};
  // of_storage receives just the pointer, so the length is the one given to list_storage and each
  // slot must have been filled by now.
  return labelled_args::of_storage(p);
}

const expression* mklist(const span& s, const span& nil, seq<const expression*> elements) {
  // Only the first half of mktailexp's result is kept; the outermost expression takes its location
  // from `s` instead.
  return mkexp(s, mktailexp(nil, to_list(elements)).first);
}

const open_declaration* local_open(const Longident::t* path, const span& s) {
  // The path, the module expression around it and the open itself all share the span `s`.
  return Ast_helper::Open_infos::mk(Ast_helper::Module_expr::ident(mkrhs(path, s), {.loc = make_loc(s)}),
                                    {.loc = make_loc(s)});
}

const core_type* package_type(const span& s, const module_type* mty) {
  // The module type is split into path, constraints and attributes, and the attributes move onto
  // the resulting core type.
  const package_type_parts parts = package_type_of_module_type(mty);
  return Ast_helper::Core_type::package(parts.id, parts.constraints, {.loc = make_loc(s), .attrs = parts.attrs});
}

const expression* builtin_indexop(const span& s, const expression* indexed, bracket_kind k,
                                  const expression* index) {
  // The single index is wrapped in a one-element list because mk_indexop_expr takes a list for
  // both operator families. An empty `assigned` makes this a read, not a store.
  return mk_indexop_expr(builtin_indexing_operators, s,
                         {.indexed = indexed, .op = {}, .kind = k, .index = arena().make_list({index}), .assigned = {}});
}

const expression* user_indexop(const span& s, const expression* indexed, std::optional<const Longident::t*> path,
                               arena_string op, bracket_kind k, seq<const expression*> index) {
  // `a.%(i; j)` passes a two-element index list, and `path` is set only for the qualified form
  // `a.M.%{i}`.
  return mk_indexop_expr(user_indexing_operators, s,
                         {.indexed = indexed, .op = {.path = path, .op = op}, .kind = k, .index = to_list(index),
                          .assigned = {}});
}

// ---- Phrases ----

const toplevel_phrase* ptop_def(structure items) { return arena().make(Ptop_def{.items = items}); }
const toplevel_phrase* ptop_def(const structure_item* item) { return ptop_def(arena().make_list({item})); }

}  // namespace tavik::Parser
