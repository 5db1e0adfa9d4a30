// Small builders of type nodes and declarations for tests, in the types layer's current arena.
// Nodes are made at level 1 unless a level is given; declarations get no location, attributes
// or uid of note.
#pragma once

#include <initializer_list>
#include <optional>
#include <string_view>
#include <utility>

#include "tavik/parsing/asttypes.h"
#include "tavik/typing/types/ident.h"
#include "tavik/typing/types/path.h"
#include "tavik/typing/types/type_immediacy.h"
#include "tavik/typing/types/types.h"
#include "tavik/typing/types/types_decls.h"
#include "tavik/utils/location_t.h"

namespace tavik::test::types {

using Types::type_expr;

// Lets a test write a type or a declaration as one nested expression instead of filling each
// record by hand. The type builders wrap a description in a node through type_node, and the
// declaration builders take such nodes and fill the remaining fields with fixed neutral values.
// Sharing is by pointer: a node passed to two builders appears in both results, while two calls
// with the same arguments make two nodes. The current arena is looked up at each call, so the
// parts of one type should be built while the same arena is current. Nothing is checked for
// well-formedness, so arities, orders and bound variables are the caller's concern.
inline Arena& arena() { return Typing_arena::current(); }
// Accepts temporaries only: for a named variable T would be deduced as a reference, and the
// pointer return type could not be formed. Pass a braced temporary, as the builders below do, or
// use std::move.
template <class T>
const T* make(T&& x) {
  return arena().make(std::forward<T>(x));
}
// T comes from the items, so a bare empty brace pair does not compile here. The builders pass an
// initializer_list whose type is already fixed, which is why they can take no items at all.
template <class T>
arena_list<T> list(std::initializer_list<T> items) {
  return arena().make_list(items);
}

// "M.N.t": a unit M, then its components; a name without a dot is a persistent identifier.
inline const Path::t* path(std::string_view dotted) {
  // For "M.N.t" the first dot is at 1 and the head is "M". The loop then finds the next dot at 3
  // and takes one character from 2, "N"; after that there is no further dot, so it takes the rest
  // from 4, "t", and stops.
  size_t dot = dotted.find('.');
  // Without a dot, find returns npos and substr takes the whole name. The head is persistent in
  // either case and is looked up in no environment, so path("list") is not the predefined list
  // path.
  const Path::t* p = Path::ident(Ident::create_persistent(dotted.substr(0, dotted.find('.'))));
  while (dot != std::string_view::npos) {
    size_t next = dotted.find('.', dot + 1);
    // When no dot follows, npos is passed on as the length, meaning "to the end"; subtracting from
    // it would give a wrong count only by luck harmless. The -1 leaves out the dot itself.
    p = Path::dot(p,
                  dotted.substr(dot + 1, next == std::string_view::npos ? next : next - dot - 1));
    dot = next;
  }
  return p;
}

// The type builders below end here. Only var passes a level on; a test that needs another node at
// a different level calls this directly with the description.
inline type_expr* type_node(const Types::type_desc* d, int level = 1) {
  return Types::newty2(level, d);
}
// Two calls with the same name give two distinct variables that merely print alike. To make a
// variable occur twice in a type, keep the pointer and pass it twice.
inline type_expr* var(std::optional<std::string_view> name = std::nullopt, int level = 1) {
  std::optional<interned_string> n;
  if (name) n = interned_string(*name);
  return type_node(Types::make_desc(Types::Tvar{.name = n}), level);
}
// A universal variable gets its meaning from the poly node that binds it: the same pointer must
// stand in the body and in the list given to poly.
inline type_expr* univar(std::optional<std::string_view> name = std::nullopt) {
  std::optional<interned_string> n;
  if (name) n = interned_string(*name);
  return type_node(Types::make_desc(Types::Tunivar{.name = n}));
}
// A label without a payload is a shared constant node, so nothing is allocated for it.
inline const Asttypes::arg_label* nolabel() { return constant_node<Asttypes::Nolabel>(); }
inline const Asttypes::arg_label* labelled(std::string_view name) {
  return make(Asttypes::Labelled{.name = arena().make_string(name)});
}
// Sets the label only. arrow stores the argument type as given, so a test that needs an option
// type under an optional label has to build that type itself.
inline const Asttypes::arg_label* optional(std::string_view name) {
  return make(Asttypes::Optional{.name = arena().make_string(name)});
}
// Functions of several arguments are curried by nesting: arrow(a, arrow(b, r)) takes a, then b.
// The commutation flag is settled by default; pass another one to test code that treats
// undetermined applications differently.
inline type_expr* arrow(type_expr* a, type_expr* r,
                        const Asttypes::arg_label* label = constant_node<Asttypes::Nolabel>(),
                        const Types::commutable* commu = Types::commu_ok) {
  return type_node(
      Types::make_desc(Types::Tarrow{.label = label, .arg = a, .res = r, .commu = commu}));
}
inline type_expr* tuple(std::initializer_list<type_expr*> ts) {
  return type_node(Types::make_desc(Types::Ttuple{.types = list(ts)}));
}
// Each constructor node gets a cell of its own, initially empty. With a shared cell, an expansion
// remembered for one node would show up in unrelated ones.
inline Types::abbrev_memo_cell* memo_cell() {
  return arena().make<Types::abbrev_memo_cell>(constant_node<Types::Memo_empty>());
}
// The number of arguments is not compared with any declaration, so a mismatch goes unnoticed until
// some consumer looks at it.
inline type_expr* constr(const Path::t* p, std::initializer_list<type_expr*> args = {}) {
  return type_node(
      Types::make_desc(Types::Tconstr{.path = p, .args = list(args), .abbrev = memo_cell()}));
}
// Goes through path, so the head is a persistent identifier. Use the overload above with a Predef
// path when the predefined type itself is meant.
inline type_expr* constr(std::string_view p, std::initializer_list<type_expr*> args = {}) {
  return constr(path(p), args);
}
// Ends a field chain. An object type is closed when its chain ends here and open when it ends in a
// variable.
inline type_expr* nil() { return type_node(constant_node<Types::Tnil>()); }
// Chains are built from the inside out: field("m", t, field("n", u, nil())) has m first. The order
// is kept as written and repeated names are not merged.
inline type_expr* field(std::string_view name, type_expr* t, type_expr* rest,
                        const Types::field_kind* kind = Types::field_public) {
  return type_node(Types::make_desc(
      Types::Tfield{.name = interned_string(name), .kind = kind, .type = t, .rest = rest}));
}
// An object of the field chain, known by `name` when given.
inline type_expr* object(type_expr* fields,
                         std::optional<const Types::abbrev_name*> name = std::nullopt) {
  // The cell is made even when there is no name; the absence is stored inside it, so the name
  // pointer is set for either kind of object.
  return type_node(Types::make_desc(
      Types::Tobject{.fields = fields, .name = arena().make<Types::object_name_cell>(name)}));
}
// The remembered name of an object or a row, as taken by object and row. It is not compared with
// the structure it is attached to.
inline const Types::abbrev_name* abbrev(const Path::t* p, std::initializer_list<type_expr*> args) {
  return make(Types::abbrev_name{.path = p, .args = list(args)});
}
// Makes an indirection node, for tests that code goes through repr before it looks at a
// description. show prints link(t) exactly as it prints t.
inline type_expr* link(type_expr* t) {
  return type_node(Types::make_desc(Types::Tlink{.type = t}));
}
// The body comes first, then its bound variables, which should be nodes made by univar and used in
// the body.
inline type_expr* poly(type_expr* body, std::initializer_list<type_expr*> vars) {
  return type_node(Types::make_desc(Types::Tpoly{.body = body, .univars = list(vars)}));
}
inline type_expr* variant(const Types::row_desc* row) {
  return type_node(Types::make_desc(Types::Tvariant{.row = row}));
}
// A row of the labelled fields.
inline const Types::row_desc* row(
    std::initializer_list<std::pair<std::string_view, const Types::row_field*>> fields,
    type_expr* more, bool closed,
    std::optional<const Types::fixed_explanation*> fixed = std::nullopt,
    std::optional<const Types::abbrev_name*> name = std::nullopt) {
  // The labels are interned here because create_row takes interned names. The fields are handed
  // over in the order written, with no sorting or check for duplicates at this point.
  std::vector<std::pair<interned_string, const Types::row_field*>> fs;
  for (auto& [l, f] : fields) fs.emplace_back(interned_string(l), f);
  return Types::create_row(arena().make_list(fs), more, closed, fixed, name);
}

// ---- Declarations ----

inline const Types::value_description* value(
    type_expr* t, const Types::value_kind* kind = constant_node<Types::Val_regular>()) {
  // The declarations made in this header share the one internal uid, so a test that tells
  // declarations apart by uid must build its own records.
  return make(Types::value_description{.val_type = t,
                                       .val_kind = kind,
                                       .val_loc = Location::none,
                                       .val_attributes = {},
                                       .val_uid = Shape::Uid::internal});
}
// This overload takes a ready arena list and is the one that accepts a location. Privacy,
// immediacy and the unboxed default are fixed; a test that needs others copies the result and
// changes the copy.
inline const Types::type_declaration* type_decl(
    arena_list<type_expr*> params, const Types::type_kind* kind,
    std::optional<type_expr*> manifest = std::nullopt,
    const Location::t& loc = Location::none) {
  // Variance and separability run parallel to the parameters, so both are sized from them: two
  // parameters give arity 2, two unknown variances and two Ind entries.
  std::vector<Types::Variance::t> variance(params.size(), Types::Variance::unknown);
  std::vector<Types::Separability::t> sep(params.size(), Types::Separability::t::Ind);
  return make(Types::type_declaration{.type_params = params,
                                      .type_arity = static_cast<int>(params.size()),
                                      .type_kind = kind,
                                      .type_private = Asttypes::private_flag::Public,
                                      .type_manifest = manifest,
                                      .type_variance = arena().make_list(variance),
                                      .type_separability = arena().make_list(sep),
                                      .type_is_newtype = false,
                                      .type_expansion_scope = 0,
                                      .type_loc = loc,
                                      .type_attributes = {},
                                      .type_immediate = Type_immediacy::t::Unknown,
                                      .type_unboxed_default = false,
                                      .type_uid = Shape::Uid::internal});
}
// With parameters alone this gives an abstract type; adding a manifest to the abstract kind turns
// it into an abbreviation, such as a type equal to int.
inline const Types::type_declaration* type_decl(
    std::initializer_list<type_expr*> params,
    const Types::type_kind* kind = constant_node<Types::Type_abstract>(),
    std::optional<type_expr*> manifest = std::nullopt) {
  return type_decl(list(params), kind, manifest);
}
// Each call makes a new local identifier, so two labels of the same name are still different
// identifiers.
inline const Types::label_declaration* label(std::string_view name, type_expr* t) {
  return make(Types::label_declaration{.ld_id = Ident::create_local(name),
                                       .ld_mutable = Asttypes::mutable_flag::Immutable,
                                       .ld_type = t,
                                       .ld_loc = Location::none,
                                       .ld_attributes = {},
                                       .ld_uid = Shape::Uid::internal});
}
// Leave res out for an ordinary constructor; a result type makes it a GADT constructor.
inline const Types::constructor_declaration* constructor(
    std::string_view name, const Types::constructor_arguments* args,
    std::optional<type_expr*> res = std::nullopt) {
  return make(Types::constructor_declaration{.cd_id = Ident::create_local(name),
                                             .cd_args = args,
                                             .cd_res = res,
                                             .cd_loc = Location::none,
                                             .cd_attributes = {},
                                             .cd_uid = Shape::Uid::internal});
}
// An empty list describes a constant constructor.
inline const Types::constructor_arguments* args_tuple(std::initializer_list<type_expr*> ts) {
  return make(Types::Args_tuple{.types = list(ts)});
}
// Inline-record arguments, built from the results of label.
inline const Types::constructor_arguments* args_record(
    std::initializer_list<const Types::label_declaration*> ls) {
  return make(Types::Args_record{.labels = list(ls)});
}
// The parameters are those of the extended type. The record has no identifier of its own; whatever
// refers to the extension supplies one.
inline const Types::extension_constructor* extension(const Path::t* type_path,
                                                     std::initializer_list<type_expr*> params,
                                                     const Types::constructor_arguments* args,
                                                     std::optional<type_expr*> ret = std::nullopt) {
  return make(Types::extension_constructor{.ext_type_path = type_path,
                                           .ext_type_params = list(params),
                                           .ext_args = args,
                                           .ext_ret_type = ret,
                                           .ext_private = Asttypes::private_flag::Public,
                                           .ext_loc = Location::none,
                                           .ext_attributes = {},
                                           .ext_uid = Shape::Uid::internal});
}
inline const Types::module_declaration* module_decl(const Types::module_type* mty) {
  return make(Types::module_declaration{.md_type = mty,
                                        .md_attributes = {},
                                        .md_loc = Location::none,
                                        .md_uid = Shape::Uid::internal});
}
// nullopt stands for an abstract module type. There is no default, so the choice is visible at the
// call.
inline const Types::modtype_declaration* modtype_decl(
    std::optional<const Types::module_type*> mty) {
  return make(Types::modtype_declaration{.mtd_type = mty,
                                         .mtd_attributes = {},
                                         .mtd_loc = Location::none,
                                         .mtd_uid = Shape::Uid::internal});
}
// A constructor's description with the tag, result type and arguments given.
inline const Types::constructor_description* cstr_description(
    const Types::constructor_tag* tag, type_expr* res, std::initializer_list<type_expr*> args) {
  // The name is the same for each description, so tests should tell them apart by tag or by
  // pointer. Only the arity is derived, from args; the constructor counts stay at -1 and the tag
  // is not compared with the arguments, so a constant tag should come with an empty list.
  return make(Types::constructor_description{.cdesc_name = interned_string("C"),
                                             .cdesc_res = res,
                                             .cdesc_existentials = {},
                                             .cdesc_args = list(args),
                                             .cdesc_arity = static_cast<int>(args.size()),
                                             .cdesc_tag = tag,
                                             .cdesc_consts = -1,
                                             .cdesc_nonconsts = -1,
                                             .cdesc_generalized = false,
                                             .cdesc_private = Asttypes::private_flag::Public,
                                             .cdesc_loc = Location::none,
                                             .cdesc_attributes = {},
                                             .cdesc_inlined = std::nullopt,
                                             .cdesc_uid = Shape::Uid::internal});
}
using var_entry = std::pair<std::string_view, Types::instance_variable>;
using meth_entry = std::pair<std::string_view, Types::method_info>;
// Entries must come in name order.
inline const Types::class_signature* class_sig(type_expr* self, type_expr* row,
                                               std::initializer_list<var_entry> vars,
                                               std::initializer_list<meth_entry> meths) {
  // Names are interned one by one and the lists are wrapped as they stand. Nothing sorts them, so
  // the order written in the test is the order that later lookups in these maps meet.
  std::vector<std::pair<interned_string, Types::instance_variable>> vs;
  for (auto& [n, v] : vars) vs.emplace_back(interned_string(n), v);
  std::vector<std::pair<interned_string, Types::method_info>> ms;
  for (auto& [n, m] : meths) ms.emplace_back(interned_string(n), m);
  return make(Types::class_signature{.csig_self = self,
                                     .csig_self_row = row,
                                     .csig_vars = {arena().make_list(vs)},
                                     .csig_meths = {arena().make_list(ms)}});
}
inline const Types::class_declaration* class_decl(std::initializer_list<type_expr*> params,
                                                  const Types::class_type* cty, const Path::t* p,
                                                  std::optional<type_expr*> new_type) {
  // The variance list is empty whatever the number of parameters, unlike in type_decl, which fills
  // one entry for each. new_type is the type of the class's new function, or nullopt when it has
  // none.
  return make(Types::class_declaration{.cty_params = list(params),
                                       .cty_type = cty,
                                       .cty_path = p,
                                       .cty_new = new_type,
                                       .cty_variance = {},
                                       .cty_loc = Location::none,
                                       .cty_attributes = {},
                                       .cty_uid = Shape::Uid::internal});
}
inline const Types::class_type_declaration* class_type_decl(
    std::initializer_list<type_expr*> params, const Types::class_type* cty, const Path::t* p) {
  // As for class_decl, the variance list stays empty even when there are parameters.
  return make(Types::class_type_declaration{.clty_params = list(params),
                                            .clty_type = cty,
                                            .clty_path = p,
                                            .clty_variance = {},
                                            .clty_loc = Location::none,
                                            .clty_attributes = {},
                                            .clty_uid = Shape::Uid::internal});
}

}  // namespace tavik::test::types
