// Builders of parse-tree nodes: the one place where nodes get their bookkeeping (a location, an
// attribute list, an empty location stack, the documentation attributes of an item).
//
// One namespace per syntactic class (`Ast_helper::Expression`, `Ast_helper::Type_declaration`,
// ...). In each, `mk` builds the node record from a description, and every other builder makes
// one description constructor from its arguments, taken in the constructor's order, and passes
// it to `mk`: `Expression::apply(fn, args)` is `Pexp_apply`. Builders named after a C++ keyword
// or after a constructor the language's keyword names carry a trailing underscore
// (`Expression::match_`, `Core_type::class_`).
//
// Optional arguments come last, as one struct built with designated initialisers, and may be
// left out: `Core_type::arrow(label, a, b, {.loc = l, .attrs = as})`. A missing `loc` is
// `default_loc` as it is at the call; missing lists are empty.
//
// Items and declarations also take their documentation comments (`docs`, `text`, `info`, as the
// grammar's actions look them up in Docstrings) and store them as attributes around the written
// ones: the text attributes of the floating comments first, then the doc attribute of the
// comment before, the written attributes, the doc attribute of the info comment, and that of
// the comment after. Comments with an empty body add nothing.
//
// Nodes are allocated in the current arena, `arena()`; whoever owns a tree sets its arena for
// the duration of the work with an `arena_scope`. Builders never check their arguments: the
// well-formedness checks of the syntax tree reject bad trees later.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <tuple>
#include <utility>

#include "tavik/parsing/asttypes.h"
#include "tavik/parsing/docstrings.h"
#include "tavik/parsing/parsetree.h"
#include "tavik/utils/arena.h"
#include "tavik/utils/location_t.h"
#include "tavik/utils/misc_cleanup.h"

namespace tavik::Ast_helper {

// ---- State ----

// The location of every node built without one. Location::none at start-up.
extern Location::t default_loc;

namespace detail {
extern Arena* current_arena;
}

// The arena builders allocate in: the one of the innermost live `arena_scope`, else one that
// lasts for the run.
inline Arena& arena() { return *detail::current_arena; }

// Runs work with `default_loc` set to loc, and puts the earlier location back when work
// returns or raises. Calls nest.
template <class Work>
decltype(auto) with_default_loc(const Location::t& loc, Work&& work) {
  return Misc::with_temporary_refs({{default_loc, loc}}, std::forward<Work>(work));
}

// While it lives, builders allocate in `a`; the earlier arena is back when it goes. Whoever owns
// a tree (a parse, a rewriter) opens one around the work that builds it.
class arena_scope {
 public:
  explicit arena_scope(Arena& a);
  ~arena_scope();
  arena_scope(const arena_scope&) = delete;
  arena_scope& operator=(const arena_scope&) = delete;

 private:
  Arena* saved_;
};

// Start-up: `default_loc` is Location::none.
void init();

// ---- Optional arguments ----

using str = Asttypes::loc<arena_string>;
using str_opt = Asttypes::loc<std::optional<arena_string>>;
using lid = Asttypes::loc<const Longident::t*>;

struct loc_only {
  std::optional<Location::t> loc;
};
struct opts {
  std::optional<Location::t> loc;
  Parsetree::attributes attrs;
};
// Of the builders that document what they build.
struct docs_opts {
  std::optional<Location::t> loc;
  Parsetree::attributes attrs;
  Docstrings::docs docs;
};
struct text_opts {
  std::optional<Location::t> loc;
  Parsetree::attributes attrs;
  Docstrings::docs docs;
  Docstrings::text text;  // floating comments before the item
};
struct info_opts {
  std::optional<Location::t> loc;
  Parsetree::attributes attrs;
  Docstrings::docs docs;
  Docstrings::info info;
};

// ---- Constants and attributes ----

namespace Constant {
const Parsetree::constant* integer(arena_string literal, std::optional<char> suffix = {});
// Of the decimal text of the integer.
const Parsetree::constant* int_(int64_t i, std::optional<char> suffix = {});
const Parsetree::constant* int32(int32_t i, char suffix = 'l');
const Parsetree::constant* int64(int64_t i, char suffix = 'L');
const Parsetree::constant* nativeint(int64_t i, char suffix = 'n');
// The literal is kept as written, not converted or checked.
const Parsetree::constant* float_(arena_string literal, std::optional<char> suffix = {});
const Parsetree::constant* char_(char c);
struct string_opts {
  std::optional<arena_string> quotation_delimiter;
  std::optional<Location::t> loc;
};
const Parsetree::constant* string(arena_string text, const string_opts& o = {});
}  // namespace Constant

namespace Attribute {
const Parsetree::attribute* mk(str name, const Parsetree::payload* payload,
                               const loc_only& o = {});
}

// ---- Type expressions ----

namespace Core_type {
const Parsetree::core_type* mk(const Parsetree::core_type_desc* d, const opts& o = {});
// A copy of the node with the attribute appended.
const Parsetree::core_type* attr(const Parsetree::core_type* t, const Parsetree::attribute* a);

const Parsetree::core_type* any(const opts& o = {});
const Parsetree::core_type* var(arena_string name, const opts& o = {});
const Parsetree::core_type* arrow(const Asttypes::arg_label* label, const Parsetree::core_type* arg,
                                  const Parsetree::core_type* res, const opts& o = {});
const Parsetree::core_type* tuple(arena_list<const Parsetree::core_type*> types,
                                  const opts& o = {});
const Parsetree::core_type* constr(lid id, arena_list<const Parsetree::core_type*> args,
                                   const opts& o = {});
const Parsetree::core_type* object_(arena_list<const Parsetree::object_field*> fields,
                                    Asttypes::closed_flag closed, const opts& o = {});
const Parsetree::core_type* class_(lid id, arena_list<const Parsetree::core_type*> args,
                                   const opts& o = {});
const Parsetree::core_type* alias(const Parsetree::core_type* t, arena_string name,
                                  const opts& o = {});
const Parsetree::core_type* variant(arena_list<const Parsetree::row_field*> rows,
                                    Asttypes::closed_flag closed,
                                    std::optional<arena_list<Asttypes::label>> labels,
                                    const opts& o = {});
const Parsetree::core_type* poly(arena_list<str> vars, const Parsetree::core_type* t,
                                 const opts& o = {});
const Parsetree::core_type* package(
    lid id, arena_list<std::pair<lid, const Parsetree::core_type*>> constraints,
    const opts& o = {});
const Parsetree::core_type* extension(const Parsetree::extension& e, const opts& o = {});

// The type itself when it is a Ptyp_poly; otherwise a Ptyp_poly without variables around it,
// at its location.
const Parsetree::core_type* force_poly(const Parsetree::core_type* t);
// A copy of the type in which every argument-less type constructor with a one-part name among
// `names` is the type variable of that name (`let f : type a b. a -> b`). A type variable,
// alias or polymorphic variable already named so raises Syntaxerr::Error
// (Reserved_type_variable) at its node.
const Parsetree::core_type* varify_constructors(std::span<const str> names,
                                                const Parsetree::core_type* t);
}  // namespace Core_type

namespace Row_field {
const Parsetree::row_field* mk(const Parsetree::row_field_desc* d, const opts& o = {});
const Parsetree::row_field* tag(str label, bool constant,
                                arena_list<const Parsetree::core_type*> types, const opts& o = {});
const Parsetree::row_field* inherit_(const Parsetree::core_type* t, const loc_only& o = {});
}  // namespace Row_field

namespace Object_field {
const Parsetree::object_field* mk(const Parsetree::object_field_desc* d, const opts& o = {});
const Parsetree::object_field* tag(str label, const Parsetree::core_type* t, const opts& o = {});
const Parsetree::object_field* inherit_(const Parsetree::core_type* t, const loc_only& o = {});
}  // namespace Object_field

// ---- Patterns ----

namespace Pattern {
const Parsetree::pattern* mk(const Parsetree::pattern_desc* d, const opts& o = {});
const Parsetree::pattern* attr(const Parsetree::pattern* p, const Parsetree::attribute* a);

const Parsetree::pattern* any(const opts& o = {});
const Parsetree::pattern* var(str name, const opts& o = {});
const Parsetree::pattern* alias(const Parsetree::pattern* p, str name, const opts& o = {});
const Parsetree::pattern* constant(const Parsetree::constant* c, const opts& o = {});
const Parsetree::pattern* interval(const Parsetree::constant* low, const Parsetree::constant* high,
                                   const opts& o = {});
const Parsetree::pattern* tuple(arena_list<const Parsetree::pattern*> pats, const opts& o = {});
const Parsetree::pattern* construct(
    lid id, std::optional<std::pair<arena_list<str>, const Parsetree::pattern*>> arg,
    const opts& o = {});
const Parsetree::pattern* variant(Asttypes::label tag, std::optional<const Parsetree::pattern*> arg,
                                  const opts& o = {});
const Parsetree::pattern* record(arena_list<std::pair<lid, const Parsetree::pattern*>> fields,
                                 Asttypes::closed_flag closed, const opts& o = {});
const Parsetree::pattern* array(arena_list<const Parsetree::pattern*> pats, const opts& o = {});
const Parsetree::pattern* or_(const Parsetree::pattern* left, const Parsetree::pattern* right,
                              const opts& o = {});
const Parsetree::pattern* constraint_(const Parsetree::pattern* p, const Parsetree::core_type* t,
                                      const opts& o = {});
const Parsetree::pattern* type_(lid id, const opts& o = {});
const Parsetree::pattern* lazy_(const Parsetree::pattern* p, const opts& o = {});
const Parsetree::pattern* unpack(str_opt name, const opts& o = {});
const Parsetree::pattern* open_(lid id, const Parsetree::pattern* p, const opts& o = {});
const Parsetree::pattern* exception_(const Parsetree::pattern* p, const opts& o = {});
const Parsetree::pattern* extension(const Parsetree::extension& e, const opts& o = {});
}  // namespace Pattern

// ---- Expressions ----

namespace Expression {
const Parsetree::expression* mk(const Parsetree::expression_desc* d, const opts& o = {});
const Parsetree::expression* attr(const Parsetree::expression* e, const Parsetree::attribute* a);

using labelled_args = arena_list<std::pair<const Asttypes::arg_label*, const Parsetree::expression*>>;

const Parsetree::expression* ident(lid id, const opts& o = {});
const Parsetree::expression* constant(const Parsetree::constant* c, const opts& o = {});
const Parsetree::expression* let_(Asttypes::rec_flag rec,
                                  arena_list<const Parsetree::value_binding*> bindings,
                                  const Parsetree::expression* body, const opts& o = {});
const Parsetree::expression* fun_(const Asttypes::arg_label* label,
                                  std::optional<const Parsetree::expression*> default_,
                                  const Parsetree::pattern* p, const Parsetree::expression* body,
                                  const opts& o = {});
const Parsetree::expression* function_(arena_list<const Parsetree::case_*> cases,
                                       const opts& o = {});
const Parsetree::expression* apply(const Parsetree::expression* fn, labelled_args args,
                                   const opts& o = {});
const Parsetree::expression* match_(const Parsetree::expression* e,
                                    arena_list<const Parsetree::case_*> cases, const opts& o = {});
const Parsetree::expression* try_(const Parsetree::expression* e,
                                  arena_list<const Parsetree::case_*> cases, const opts& o = {});
const Parsetree::expression* tuple(arena_list<const Parsetree::expression*> exps,
                                   const opts& o = {});
const Parsetree::expression* construct(lid id, std::optional<const Parsetree::expression*> arg,
                                       const opts& o = {});
const Parsetree::expression* variant(Asttypes::label tag,
                                     std::optional<const Parsetree::expression*> arg,
                                     const opts& o = {});
const Parsetree::expression* record(
    arena_list<std::pair<lid, const Parsetree::expression*>> fields,
    std::optional<const Parsetree::expression*> base, const opts& o = {});
const Parsetree::expression* field(const Parsetree::expression* e, lid field, const opts& o = {});
const Parsetree::expression* setfield(const Parsetree::expression* record, lid field,
                                      const Parsetree::expression* value, const opts& o = {});
const Parsetree::expression* array(arena_list<const Parsetree::expression*> exps,
                                   const opts& o = {});
const Parsetree::expression* ifthenelse(const Parsetree::expression* cond,
                                        const Parsetree::expression* then_exp,
                                        std::optional<const Parsetree::expression*> else_exp,
                                        const opts& o = {});
const Parsetree::expression* sequence(const Parsetree::expression* first,
                                      const Parsetree::expression* second, const opts& o = {});
const Parsetree::expression* while_(const Parsetree::expression* cond,
                                    const Parsetree::expression* body, const opts& o = {});
const Parsetree::expression* for_(const Parsetree::pattern* p, const Parsetree::expression* start,
                                  const Parsetree::expression* stop,
                                  Asttypes::direction_flag direction,
                                  const Parsetree::expression* body, const opts& o = {});
const Parsetree::expression* constraint_(const Parsetree::expression* e,
                                         const Parsetree::core_type* t, const opts& o = {});
const Parsetree::expression* coerce(const Parsetree::expression* e,
                                    std::optional<const Parsetree::core_type*> from,
                                    const Parsetree::core_type* to, const opts& o = {});
const Parsetree::expression* send(const Parsetree::expression* e, str method, const opts& o = {});
const Parsetree::expression* new_(lid id, const opts& o = {});
const Parsetree::expression* setinstvar(str name, const Parsetree::expression* value,
                                        const opts& o = {});
const Parsetree::expression* override(
    arena_list<std::pair<str, const Parsetree::expression*>> fields, const opts& o = {});
const Parsetree::expression* letmodule(str_opt name, const Parsetree::module_expr* mod,
                                       const Parsetree::expression* body, const opts& o = {});
const Parsetree::expression* letexception(const Parsetree::extension_constructor* constructor,
                                          const Parsetree::expression* body, const opts& o = {});
const Parsetree::expression* assert_(const Parsetree::expression* e, const opts& o = {});
const Parsetree::expression* lazy_(const Parsetree::expression* e, const opts& o = {});
const Parsetree::expression* poly(const Parsetree::expression* e,
                                  std::optional<const Parsetree::core_type*> t,
                                  const opts& o = {});
const Parsetree::expression* object_(const Parsetree::class_structure* body, const opts& o = {});
const Parsetree::expression* newtype(str name, const Parsetree::expression* body,
                                     const opts& o = {});
const Parsetree::expression* pack(const Parsetree::module_expr* mod, const opts& o = {});
const Parsetree::expression* open_(const Parsetree::open_declaration* decl,
                                   const Parsetree::expression* body, const opts& o = {});
// `let_ ands... in body`, as the letop record of the three.
const Parsetree::expression* letop(const Parsetree::binding_op* let_,
                                   arena_list<const Parsetree::binding_op*> ands,
                                   const Parsetree::expression* body, const opts& o = {});
const Parsetree::expression* extension(const Parsetree::extension& e, const opts& o = {});
const Parsetree::expression* unreachable(const opts& o = {});

// Records, not expressions, without optional arguments.
const Parsetree::case_* case_(const Parsetree::pattern* lhs,
                              std::optional<const Parsetree::expression*> guard,
                              const Parsetree::expression* rhs);
const Parsetree::binding_op* binding_op(str op, const Parsetree::pattern* p,
                                        const Parsetree::expression* e, const Location::t& loc);
}  // namespace Expression

// ---- Module types and module expressions ----

namespace Module_type {
const Parsetree::module_type* mk(const Parsetree::module_type_desc* d, const opts& o = {});
const Parsetree::module_type* attr(const Parsetree::module_type* m, const Parsetree::attribute* a);

const Parsetree::module_type* ident(lid id, const opts& o = {});
const Parsetree::module_type* alias(lid id, const opts& o = {});
const Parsetree::module_type* signature(Parsetree::signature items, const opts& o = {});
const Parsetree::module_type* functor_(const Parsetree::functor_parameter* param,
                                       const Parsetree::module_type* result, const opts& o = {});
const Parsetree::module_type* with_(const Parsetree::module_type* mty,
                                    arena_list<const Parsetree::with_constraint*> constraints,
                                    const opts& o = {});
const Parsetree::module_type* typeof_(const Parsetree::module_expr* mod, const opts& o = {});
const Parsetree::module_type* extension(const Parsetree::extension& e, const opts& o = {});
}  // namespace Module_type

namespace Module_expr {
const Parsetree::module_expr* mk(const Parsetree::module_expr_desc* d, const opts& o = {});
const Parsetree::module_expr* attr(const Parsetree::module_expr* m, const Parsetree::attribute* a);

const Parsetree::module_expr* ident(lid id, const opts& o = {});
const Parsetree::module_expr* structure(Parsetree::structure items, const opts& o = {});
const Parsetree::module_expr* functor_(const Parsetree::functor_parameter* param,
                                       const Parsetree::module_expr* body, const opts& o = {});
const Parsetree::module_expr* apply(const Parsetree::module_expr* functor,
                                    const Parsetree::module_expr* argument, const opts& o = {});
const Parsetree::module_expr* constraint_(const Parsetree::module_expr* mod,
                                          const Parsetree::module_type* mty, const opts& o = {});
const Parsetree::module_expr* unpack(const Parsetree::expression* e, const opts& o = {});
const Parsetree::module_expr* extension(const Parsetree::extension& e, const opts& o = {});
}  // namespace Module_expr

// ---- Signature and structure items ----
//
// Items have no attributes of their own; only the constructors that carry a list take `attrs`.

namespace Signature_item {
const Parsetree::signature_item* mk(const Parsetree::signature_item_desc* d,
                                    const loc_only& o = {});

const Parsetree::signature_item* value(const Parsetree::value_description* decl,
                                       const loc_only& o = {});
const Parsetree::signature_item* type_(Asttypes::rec_flag rec,
                                       arena_list<const Parsetree::type_declaration*> decls,
                                       const loc_only& o = {});
const Parsetree::signature_item* type_subst(arena_list<const Parsetree::type_declaration*> decls,
                                            const loc_only& o = {});
const Parsetree::signature_item* type_extension(const Parsetree::type_extension* decl,
                                                const loc_only& o = {});
const Parsetree::signature_item* exception_(const Parsetree::type_exception* decl,
                                            const loc_only& o = {});
const Parsetree::signature_item* module_(const Parsetree::module_declaration* decl,
                                         const loc_only& o = {});
const Parsetree::signature_item* mod_subst(const Parsetree::module_substitution* decl,
                                           const loc_only& o = {});
const Parsetree::signature_item* rec_module(
    arena_list<const Parsetree::module_declaration*> decls, const loc_only& o = {});
const Parsetree::signature_item* modtype(const Parsetree::module_type_declaration* decl,
                                         const loc_only& o = {});
const Parsetree::signature_item* modtype_subst(const Parsetree::module_type_declaration* decl,
                                               const loc_only& o = {});
const Parsetree::signature_item* open_(const Parsetree::open_description* decl,
                                       const loc_only& o = {});
const Parsetree::signature_item* include_(const Parsetree::include_description* decl,
                                          const loc_only& o = {});
const Parsetree::signature_item* class_(arena_list<const Parsetree::class_description*> decls,
                                        const loc_only& o = {});
const Parsetree::signature_item* class_type(
    arena_list<const Parsetree::class_type_declaration*> decls, const loc_only& o = {});
const Parsetree::signature_item* extension(const Parsetree::extension& e, const opts& o = {});
const Parsetree::signature_item* attribute(const Parsetree::attribute* a, const loc_only& o = {});
// One attribute item per comment with a non-empty body, in order, at the comment's location.
Parsetree::signature text(const Docstrings::text& comments);
}  // namespace Signature_item

namespace Structure_item {
const Parsetree::structure_item* mk(const Parsetree::structure_item_desc* d,
                                    const loc_only& o = {});

const Parsetree::structure_item* eval(const Parsetree::expression* e, const opts& o = {});
const Parsetree::structure_item* value(Asttypes::rec_flag rec,
                                       arena_list<const Parsetree::value_binding*> bindings,
                                       const loc_only& o = {});
const Parsetree::structure_item* primitive(const Parsetree::value_description* decl,
                                           const loc_only& o = {});
const Parsetree::structure_item* type_(Asttypes::rec_flag rec,
                                       arena_list<const Parsetree::type_declaration*> decls,
                                       const loc_only& o = {});
const Parsetree::structure_item* type_extension(const Parsetree::type_extension* decl,
                                                const loc_only& o = {});
const Parsetree::structure_item* exception_(const Parsetree::type_exception* decl,
                                            const loc_only& o = {});
const Parsetree::structure_item* module_(const Parsetree::module_binding* binding,
                                         const loc_only& o = {});
const Parsetree::structure_item* rec_module(
    arena_list<const Parsetree::module_binding*> bindings, const loc_only& o = {});
const Parsetree::structure_item* modtype(const Parsetree::module_type_declaration* decl,
                                         const loc_only& o = {});
const Parsetree::structure_item* open_(const Parsetree::open_declaration* decl,
                                       const loc_only& o = {});
const Parsetree::structure_item* class_(arena_list<const Parsetree::class_declaration*> decls,
                                        const loc_only& o = {});
const Parsetree::structure_item* class_type(
    arena_list<const Parsetree::class_type_declaration*> decls, const loc_only& o = {});
const Parsetree::structure_item* include_(const Parsetree::include_declaration* decl,
                                          const loc_only& o = {});
const Parsetree::structure_item* extension(const Parsetree::extension& e, const opts& o = {});
const Parsetree::structure_item* attribute(const Parsetree::attribute* a, const loc_only& o = {});
// One attribute item per comment with a non-empty body, in order, at the comment's location.
Parsetree::structure text(const Docstrings::text& comments);
}  // namespace Structure_item

// ---- Class types and class expressions ----

namespace Class_type {
const Parsetree::class_type* mk(const Parsetree::class_type_desc* d, const opts& o = {});
const Parsetree::class_type* attr(const Parsetree::class_type* c, const Parsetree::attribute* a);

const Parsetree::class_type* constr(lid id, arena_list<const Parsetree::core_type*> args,
                                    const opts& o = {});
const Parsetree::class_type* signature(const Parsetree::class_signature* body, const opts& o = {});
const Parsetree::class_type* arrow(const Asttypes::arg_label* label,
                                   const Parsetree::core_type* arg,
                                   const Parsetree::class_type* res, const opts& o = {});
const Parsetree::class_type* extension(const Parsetree::extension& e, const opts& o = {});
const Parsetree::class_type* open_(const Parsetree::open_description* decl,
                                   const Parsetree::class_type* body, const opts& o = {});
}  // namespace Class_type

namespace Class_type_field {
// Only `mk` takes docs; the builders below give none.
const Parsetree::class_type_field* mk(const Parsetree::class_type_field_desc* d,
                                      const docs_opts& o = {});
const Parsetree::class_type_field* attr(const Parsetree::class_type_field* f,
                                        const Parsetree::attribute* a);

const Parsetree::class_type_field* inherit_(const Parsetree::class_type* c, const opts& o = {});
const Parsetree::class_type_field* val_(str label, Asttypes::mutable_flag mut,
                                        Asttypes::virtual_flag virt, const Parsetree::core_type* t,
                                        const opts& o = {});
const Parsetree::class_type_field* method_(str label, Asttypes::private_flag priv,
                                           Asttypes::virtual_flag virt,
                                           const Parsetree::core_type* t, const opts& o = {});
const Parsetree::class_type_field* constraint_(const Parsetree::core_type* t1,
                                               const Parsetree::core_type* t2, const opts& o = {});
const Parsetree::class_type_field* extension(const Parsetree::extension& e, const opts& o = {});
const Parsetree::class_type_field* attribute(const Parsetree::attribute* a,
                                             const loc_only& o = {});
// One attribute field per comment with a non-empty body, in order, at the comment's location.
arena_list<const Parsetree::class_type_field*> text(const Docstrings::text& comments);
}  // namespace Class_type_field

namespace Class_expr {
const Parsetree::class_expr* mk(const Parsetree::class_expr_desc* d, const opts& o = {});
const Parsetree::class_expr* attr(const Parsetree::class_expr* c, const Parsetree::attribute* a);

const Parsetree::class_expr* constr(lid id, arena_list<const Parsetree::core_type*> args,
                                    const opts& o = {});
const Parsetree::class_expr* structure(const Parsetree::class_structure* body,
                                       const opts& o = {});
const Parsetree::class_expr* fun_(const Asttypes::arg_label* label,
                                  std::optional<const Parsetree::expression*> default_,
                                  const Parsetree::pattern* p, const Parsetree::class_expr* body,
                                  const opts& o = {});
const Parsetree::class_expr* apply(const Parsetree::class_expr* fn,
                                   Expression::labelled_args args, const opts& o = {});
const Parsetree::class_expr* let_(Asttypes::rec_flag rec,
                                  arena_list<const Parsetree::value_binding*> bindings,
                                  const Parsetree::class_expr* body, const opts& o = {});
const Parsetree::class_expr* constraint_(const Parsetree::class_expr* c,
                                         const Parsetree::class_type* t, const opts& o = {});
const Parsetree::class_expr* extension(const Parsetree::extension& e, const opts& o = {});
const Parsetree::class_expr* open_(const Parsetree::open_description* decl,
                                  const Parsetree::class_expr* body, const opts& o = {});
}  // namespace Class_expr

namespace Class_field {
// Only `mk` takes docs; the builders below give none.
const Parsetree::class_field* mk(const Parsetree::class_field_desc* d, const docs_opts& o = {});
const Parsetree::class_field* attr(const Parsetree::class_field* f, const Parsetree::attribute* a);

const Parsetree::class_field* inherit_(Asttypes::override_flag override,
                                       const Parsetree::class_expr* c, std::optional<str> alias,
                                       const opts& o = {});
const Parsetree::class_field* val_(str label, Asttypes::mutable_flag mut,
                                   const Parsetree::class_field_kind* kind, const opts& o = {});
const Parsetree::class_field* method_(str label, Asttypes::private_flag priv,
                                      const Parsetree::class_field_kind* kind, const opts& o = {});
const Parsetree::class_field* constraint_(const Parsetree::core_type* t1,
                                          const Parsetree::core_type* t2, const opts& o = {});
const Parsetree::class_field* initializer_(const Parsetree::expression* e, const opts& o = {});
const Parsetree::class_field* extension(const Parsetree::extension& e, const opts& o = {});
const Parsetree::class_field* attribute(const Parsetree::attribute* a, const loc_only& o = {});
// One attribute field per comment with a non-empty body, in order, at the comment's location.
arena_list<const Parsetree::class_field*> text(const Docstrings::text& comments);

// Field kinds, without optional arguments.
const Parsetree::class_field_kind* virtual_(const Parsetree::core_type* t);
const Parsetree::class_field_kind* concrete(Asttypes::override_flag override,
                                            const Parsetree::expression* e);
}  // namespace Class_field

namespace Class_signature {
const Parsetree::class_signature* mk(const Parsetree::core_type* self,
                                     arena_list<const Parsetree::class_type_field*> fields);
}
namespace Class_structure {
const Parsetree::class_structure* mk(const Parsetree::pattern* self,
                                     arena_list<const Parsetree::class_field*> fields);
}

// ---- Declarations ----
//
// These take the record's parts directly, no description, and the documentation comments that
// apply to the record: `docs` (the comments before and after it), `text` (floating comments
// before it), `info` (the comment after a constructor or a field).

namespace Value_description {
struct opts {
  std::optional<Location::t> loc;
  Parsetree::attributes attrs;
  Docstrings::docs docs;
  arena_list<arena_string> prim;  // the primitive names of an `external`
};
const Parsetree::value_description* mk(str name, const Parsetree::core_type* type,
                                       const opts& o = {});
}  // namespace Value_description

namespace Module_declaration {
const Parsetree::module_declaration* mk(str_opt name, const Parsetree::module_type* type,
                                        const text_opts& o = {});
}
namespace Module_substitution {
const Parsetree::module_substitution* mk(str name, lid manifest, const text_opts& o = {});
}
namespace Module_type_declaration {
struct opts {
  std::optional<Location::t> loc;
  Parsetree::attributes attrs;
  Docstrings::docs docs;
  Docstrings::text text;
  std::optional<const Parsetree::module_type*> typ;  // absent: an abstract module type
};
const Parsetree::module_type_declaration* mk(str name, const opts& o = {});
}  // namespace Module_type_declaration
namespace Module_binding {
const Parsetree::module_binding* mk(str_opt name, const Parsetree::module_expr* expr,
                                    const text_opts& o = {});
}

// Of both forms of their records: an open description (a long identifier) or declaration (a
// module expression); an include description (a module type) or declaration (a module
// expression).
namespace Open_infos {
struct opts {
  std::optional<Location::t> loc;
  Parsetree::attributes attrs;
  Docstrings::docs docs;
  Asttypes::override_flag override = Asttypes::override_flag::Fresh;
};
const Parsetree::open_description* mk(lid id, const opts& o = {});
const Parsetree::open_declaration* mk(const Parsetree::module_expr* mod, const opts& o = {});
}  // namespace Open_infos
namespace Include_infos {
const Parsetree::include_description* mk(const Parsetree::module_type* mty,
                                         const docs_opts& o = {});
const Parsetree::include_declaration* mk(const Parsetree::module_expr* mod,
                                         const docs_opts& o = {});
}  // namespace Include_infos

namespace Value_binding {
const Parsetree::value_binding* mk(const Parsetree::pattern* p, const Parsetree::expression* e,
                                   const text_opts& o = {});
}

// A class declaration (with a class expression) or a class description or class type
// declaration (with a class type).
namespace Class_infos {
struct opts {
  std::optional<Location::t> loc;
  Parsetree::attributes attrs;
  Docstrings::docs docs;
  Docstrings::text text;
  Asttypes::virtual_flag virt = Asttypes::virtual_flag::Concrete;
  Parsetree::type_parameters params;
};
const Parsetree::class_declaration* mk(str name, const Parsetree::class_expr* body,
                                       const opts& o = {});
const Parsetree::class_type_declaration* mk(str name, const Parsetree::class_type* body,
                                            const opts& o = {});
}  // namespace Class_infos

// The arguments of a constant constructor, shared by the builders that default to them.
inline constexpr Parsetree::Pcstr_tuple no_constructor_arguments{};

namespace Type_declaration {
struct opts {
  std::optional<Location::t> loc;
  Parsetree::attributes attrs;
  Docstrings::docs docs;
  Docstrings::text text;
  Parsetree::type_parameters params;
  arena_list<std::tuple<const Parsetree::core_type*, const Parsetree::core_type*, Location::t>>
      cstrs;
  const Parsetree::type_kind* kind = constant_node<Parsetree::Ptype_abstract>();
  Asttypes::private_flag priv = Asttypes::private_flag::Public;
  std::optional<const Parsetree::core_type*> manifest;
};
const Parsetree::type_declaration* mk(str name, const opts& o = {});

struct constructor_opts {
  std::optional<Location::t> loc;
  Parsetree::attributes attrs;
  Docstrings::info info;
  arena_list<str> vars;
  const Parsetree::constructor_arguments* args = &no_constructor_arguments;
  std::optional<const Parsetree::core_type*> res;
};
const Parsetree::constructor_declaration* constructor(str name, const constructor_opts& o = {});

struct field_opts {
  std::optional<Location::t> loc;
  Parsetree::attributes attrs;
  Docstrings::info info;
  Asttypes::mutable_flag mut = Asttypes::mutable_flag::Immutable;
};
const Parsetree::label_declaration* field(str name, const Parsetree::core_type* type,
                                          const field_opts& o = {});
}  // namespace Type_declaration

namespace Type_extension {
struct opts {
  std::optional<Location::t> loc;
  Parsetree::attributes attrs;
  Docstrings::docs docs;
  Parsetree::type_parameters params;
  Asttypes::private_flag priv = Asttypes::private_flag::Public;
};
const Parsetree::type_extension* mk(
    lid path, arena_list<const Parsetree::extension_constructor*> constructors,
    const opts& o = {});
const Parsetree::type_exception* mk_exception(const Parsetree::extension_constructor* constructor,
                                              const docs_opts& o = {});

const Parsetree::extension_constructor* constructor(
    str name, const Parsetree::extension_constructor_kind* kind, const info_opts& o = {});
struct decl_opts {
  std::optional<Location::t> loc;
  Parsetree::attributes attrs;
  Docstrings::docs docs;
  Docstrings::info info;
  arena_list<str> vars;
  const Parsetree::constructor_arguments* args = &no_constructor_arguments;
  std::optional<const Parsetree::core_type*> res;
};
const Parsetree::extension_constructor* decl(str name, const decl_opts& o = {});
const Parsetree::extension_constructor* rebind(str name, lid id, const info_opts& o = {});
}  // namespace Type_extension

}  // namespace tavik::Ast_helper
