// The parse tree: what the parser builds from source text and every later phase reads.
//
// One node family per syntactic class, declared together because the classes refer to each
// other in cycles (a payload holds structures, an expression a module or a class structure).
// Nodes live in an Arena and are never changed once built: a rewrite builds new nodes that share
// the unchanged parts. Records are held by `const T*`, also in lists and options; a located value
// (`loc<T>`), a pair or a tuple is held by value. Descriptions are node families (see
// docs/architecture.md): `switch (e->pexp_desc->kind) { case Pexp_apply::kind_v: ... }`.
//
// The constructor order and field order below are the layout of tree files: a whole structure or
// signature is written as one serialised value. A constructor whose arguments are listed one by
// one holds them as fields of its own block; one whose single argument is a tuple (`Pctf_val`,
// `Pcf_method`, ...) holds one `std::tuple` or `std::pair` field, a block of its own.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <utility>

#include "tavik/parsing/asttypes.h"
#include "tavik/parsing/longident.h"
#include "tavik/utils/arena.h"
#include "tavik/utils/layout.h"
#include "tavik/utils/location_t.h"

namespace tavik {
class in_channel;
class out_channel;
}  // namespace tavik

namespace tavik::Parsetree {

using Asttypes::loc;

struct attribute;
struct payload;
struct core_type;
struct row_field;
struct object_field;
struct pattern;
struct expression;
struct case_;
struct letop;
struct binding_op;
struct value_binding;
struct module_type;
struct functor_parameter;
struct with_constraint;
struct module_expr;
struct signature_item;
struct structure_item;
struct module_declaration;
struct module_substitution;
struct module_type_declaration;
struct module_binding;
template <class T>
struct open_infos;
template <class T>
struct include_infos;
struct value_description;
struct type_declaration;
struct type_kind;
struct label_declaration;
struct constructor_declaration;
struct constructor_arguments;
struct type_extension;
struct extension_constructor;
struct extension_constructor_kind;
struct type_exception;
struct class_type;
struct class_signature;
struct class_type_field;
template <class T>
struct class_infos;
struct class_expr;
struct class_structure;
struct class_field;
struct class_field_kind;
struct toplevel_directive;
struct directive_argument;

// ---- Shared parts ----

using attributes = arena_list<const attribute*>;  // in source order
using structure = arena_list<const structure_item*>;
using signature = arena_list<const signature_item*>;
// An extension node `[%name payload]`: its name and payload.
using extension = std::pair<loc<arena_string>, const payload*>;
// The parameters of a type, class or type extension: each type (a variable or `_`) with its
// annotations.
using type_parameters =
    arena_list<std::pair<const core_type*, std::pair<Asttypes::variance, Asttypes::injectivity>>>;

// Literal constants, as written.
#define TAVIK_CONSTANT_CONSTRUCTORS(X) X(PConst_int) X(PConst_char) X(PConst_string) X(PConst_float)
struct constant {
  enum class kind_t : uint8_t { TAVIK_CONSTANT_CONSTRUCTORS(TAVIK_ENUMERATOR) };
  kind_t kind;
};
struct PConst_int : node<constant, constant::kind_t::PConst_int> {
  arena_string literal;        // as written, without the suffix
  std::optional<char> suffix;  // `l`, `L`, `n`, or another letter for a rewriter
  TAVIK_FIELDS(literal, suffix)
};
struct PConst_char : node<constant, constant::kind_t::PConst_char> {
  char value;
  TAVIK_FIELDS(value)
};
struct PConst_string : node<constant, constant::kind_t::PConst_string> {
  arena_string text;                      // the contents
  Location::t loc;                        // of the literal
  std::optional<arena_string> delimiter;  // `id` of a quoted string {id|...|id}
  TAVIK_FIELDS(text, loc, delimiter)
};
struct PConst_float : node<constant, constant::kind_t::PConst_float> {
  arena_string literal;
  std::optional<char> suffix;
  TAVIK_FIELDS(literal, suffix)
};
TAVIK_FAMILY(constant, TAVIK_CONSTANT_CONSTRUCTORS)

// `[@name payload]`
struct attribute {
  loc<arena_string> attr_name;
  const payload* attr_payload;
  Location::t attr_loc;
  TAVIK_FIELDS(attr_name, attr_payload, attr_loc)
};

// What follows the name of an attribute or extension.
// clang-format off
#define TAVIK_PAYLOAD_CONSTRUCTORS(X) \
  X(Payload_structure) X(Payload_signature) X(Payload_type) X(Payload_pattern)
// clang-format on
struct payload {
  enum class kind_t : uint8_t { TAVIK_PAYLOAD_CONSTRUCTORS(TAVIK_ENUMERATOR) };
  kind_t kind;
};
struct Payload_structure : node<payload, payload::kind_t::Payload_structure> {
  structure items;
  TAVIK_FIELDS(items)
};
// `: items`
struct Payload_signature : node<payload, payload::kind_t::Payload_signature> {
  signature items;
  TAVIK_FIELDS(items)
};
// `: type`
struct Payload_type : node<payload, payload::kind_t::Payload_type> {
  const core_type* type;
  TAVIK_FIELDS(type)
};
// `? pattern [when guard]`
struct Payload_pattern : node<payload, payload::kind_t::Payload_pattern> {
  const pattern* pat;
  std::optional<const expression*> guard;
  TAVIK_FIELDS(pat, guard)
};
TAVIK_FAMILY(payload, TAVIK_PAYLOAD_CONSTRUCTORS)

// ---- Type expressions ----

// clang-format off
#define TAVIK_CORE_TYPE_DESC_CONSTRUCTORS(X)                                                      \
  X(Ptyp_any) X(Ptyp_var) X(Ptyp_arrow) X(Ptyp_tuple) X(Ptyp_constr) X(Ptyp_object) X(Ptyp_class) \
  X(Ptyp_alias) X(Ptyp_variant) X(Ptyp_poly) X(Ptyp_package) X(Ptyp_extension)
// clang-format on
struct core_type_desc {
  enum class kind_t : uint8_t { TAVIK_CORE_TYPE_DESC_CONSTRUCTORS(TAVIK_ENUMERATOR) };
  kind_t kind;
};

struct core_type {
  const core_type_desc* ptyp_desc;
  Location::t ptyp_loc;
  cons_list<Location::t> ptyp_loc_stack;  // earlier non-ghost locations, most recent first
  attributes ptyp_attributes;
  TAVIK_FIELDS(ptyp_desc, ptyp_loc, ptyp_loc_stack, ptyp_attributes)
};

// `(module S with type t1 = T1 and ...)`: the module type and the constraints, in source order.
using package_type = std::pair<loc<const Longident::t*>,
                               arena_list<std::pair<loc<const Longident::t*>, const core_type*>>>;

// `_`
struct Ptyp_any : node<core_type_desc, core_type_desc::kind_t::Ptyp_any> {};
// `'name`
struct Ptyp_var : node<core_type_desc, core_type_desc::kind_t::Ptyp_var> {
  arena_string name;
  TAVIK_FIELDS(name)
};
// `T1 -> T2`, `label:T1 -> T2`, `?label:T1 -> T2`
struct Ptyp_arrow : node<core_type_desc, core_type_desc::kind_t::Ptyp_arrow> {
  const Asttypes::arg_label* label;
  const core_type* arg;
  const core_type* res;
  TAVIK_FIELDS(label, arg, res)
};
// `T1 * ... * Tn`
struct Ptyp_tuple : node<core_type_desc, core_type_desc::kind_t::Ptyp_tuple> {
  arena_list<const core_type*> types;
  TAVIK_FIELDS(types)
};
// `(T1, ..., Tn) tconstr`
struct Ptyp_constr : node<core_type_desc, core_type_desc::kind_t::Ptyp_constr> {
  loc<const Longident::t*> lid;
  arena_list<const core_type*> args;
  TAVIK_FIELDS(lid, args)
};
// `< l1 : T1; ...; ln : Tn >`, or `Open` with a final `..`
struct Ptyp_object : node<core_type_desc, core_type_desc::kind_t::Ptyp_object> {
  arena_list<const object_field*> fields;
  Asttypes::closed_flag closed;
  TAVIK_FIELDS(fields, closed)
};
// `(T1, ..., Tn) #tconstr`
struct Ptyp_class : node<core_type_desc, core_type_desc::kind_t::Ptyp_class> {
  loc<const Longident::t*> lid;
  arena_list<const core_type*> args;
  TAVIK_FIELDS(lid, args)
};
// `T as 'name`
struct Ptyp_alias : node<core_type_desc, core_type_desc::kind_t::Ptyp_alias> {
  const core_type* type;
  arena_string name;
  TAVIK_FIELDS(type, name)
};
// `[ ... ]`, `[> ... ]` (`Open`), `[< ... > tags ]` (`labels` present, possibly empty)
struct Ptyp_variant : node<core_type_desc, core_type_desc::kind_t::Ptyp_variant> {
  arena_list<const row_field*> fields;
  Asttypes::closed_flag closed;
  std::optional<arena_list<Asttypes::label>> labels;
  TAVIK_FIELDS(fields, closed, labels)
};
// `'a1 ... 'an . T`; no variables where a polymorphic type is expected but none was written
struct Ptyp_poly : node<core_type_desc, core_type_desc::kind_t::Ptyp_poly> {
  arena_list<loc<arena_string>> vars;
  const core_type* type;
  TAVIK_FIELDS(vars, type)
};
// `(module S with type ...)`
struct Ptyp_package : node<core_type_desc, core_type_desc::kind_t::Ptyp_package> {
  package_type package;
  TAVIK_FIELDS(package)
};
// `[%id]`
struct Ptyp_extension : node<core_type_desc, core_type_desc::kind_t::Ptyp_extension> {
  extension ext;
  TAVIK_FIELDS(ext)
};
TAVIK_FAMILY(core_type_desc, TAVIK_CORE_TYPE_DESC_CONSTRUCTORS)

#define TAVIK_ROW_FIELD_DESC_CONSTRUCTORS(X) X(Rtag) X(Rinherit)
struct row_field_desc {
  enum class kind_t : uint8_t { TAVIK_ROW_FIELD_DESC_CONSTRUCTORS(TAVIK_ENUMERATOR) };
  kind_t kind;
};
// A tag with its argument types (several, joined by `&`, only in `[< ... ]`); `constant` when
// the tag may be constant (no argument, or `of & T`).
struct Rtag : node<row_field_desc, row_field_desc::kind_t::Rtag> {
  loc<Asttypes::label> label;
  bool constant;
  arena_list<const core_type*> types;
  TAVIK_FIELDS(label, constant, types)
};
// `[ ... | t ]`
struct Rinherit : node<row_field_desc, row_field_desc::kind_t::Rinherit> {
  const core_type* type;
  TAVIK_FIELDS(type)
};
TAVIK_FAMILY(row_field_desc, TAVIK_ROW_FIELD_DESC_CONSTRUCTORS)

struct row_field {
  const row_field_desc* prf_desc;
  Location::t prf_loc;
  attributes prf_attributes;
  TAVIK_FIELDS(prf_desc, prf_loc, prf_attributes)
};

#define TAVIK_OBJECT_FIELD_DESC_CONSTRUCTORS(X) X(Omethod) X(Oinherit)
struct object_field_desc {
  enum class kind_t : uint8_t { TAVIK_OBJECT_FIELD_DESC_CONSTRUCTORS(TAVIK_ENUMERATOR) };
  kind_t kind;
};
// `l : T`
struct Omethod : node<object_field_desc, object_field_desc::kind_t::Omethod> {
  loc<Asttypes::label> label;
  const core_type* type;
  TAVIK_FIELDS(label, type)
};
struct Oinherit : node<object_field_desc, object_field_desc::kind_t::Oinherit> {
  const core_type* type;
  TAVIK_FIELDS(type)
};
TAVIK_FAMILY(object_field_desc, TAVIK_OBJECT_FIELD_DESC_CONSTRUCTORS)

struct object_field {
  const object_field_desc* pof_desc;
  Location::t pof_loc;
  attributes pof_attributes;
  TAVIK_FIELDS(pof_desc, pof_loc, pof_attributes)
};

// ---- Patterns ----

// clang-format off
#define TAVIK_PATTERN_DESC_CONSTRUCTORS(X)                                                     \
  X(Ppat_any) X(Ppat_var) X(Ppat_alias) X(Ppat_constant) X(Ppat_interval) X(Ppat_tuple)        \
  X(Ppat_construct) X(Ppat_variant) X(Ppat_record) X(Ppat_array) X(Ppat_or) X(Ppat_constraint) \
  X(Ppat_type) X(Ppat_lazy) X(Ppat_unpack) X(Ppat_exception) X(Ppat_extension) X(Ppat_open)
// clang-format on
struct pattern_desc {
  enum class kind_t : uint8_t { TAVIK_PATTERN_DESC_CONSTRUCTORS(TAVIK_ENUMERATOR) };
  kind_t kind;
};

struct pattern {
  const pattern_desc* ppat_desc;
  Location::t ppat_loc;
  cons_list<Location::t> ppat_loc_stack;
  attributes ppat_attributes;
  TAVIK_FIELDS(ppat_desc, ppat_loc, ppat_loc_stack, ppat_attributes)
};

// `_`
struct Ppat_any : node<pattern_desc, pattern_desc::kind_t::Ppat_any> {};
// `x`
struct Ppat_var : node<pattern_desc, pattern_desc::kind_t::Ppat_var> {
  loc<arena_string> name;
  TAVIK_FIELDS(name)
};
// `P as x`
struct Ppat_alias : node<pattern_desc, pattern_desc::kind_t::Ppat_alias> {
  const pattern* pat;
  loc<arena_string> name;
  TAVIK_FIELDS(pat, name)
};
struct Ppat_constant : node<pattern_desc, pattern_desc::kind_t::Ppat_constant> {
  const constant* value;
  TAVIK_FIELDS(value)
};
// `'a'..'z'`
struct Ppat_interval : node<pattern_desc, pattern_desc::kind_t::Ppat_interval> {
  const constant* low;
  const constant* high;
  TAVIK_FIELDS(low, high)
};
// `(P1, ..., Pn)`
struct Ppat_tuple : node<pattern_desc, pattern_desc::kind_t::Ppat_tuple> {
  arena_list<const pattern*> pats;
  TAVIK_FIELDS(pats)
};
// `C` (no argument), `C P` (no names), `C (type a b) P` (the existential names a and b)
struct Ppat_construct : node<pattern_desc, pattern_desc::kind_t::Ppat_construct> {
  loc<const Longident::t*> lid;
  std::optional<std::pair<arena_list<loc<arena_string>>, const pattern*>> arg;
  TAVIK_FIELDS(lid, arg)
};
// `` `A `` or `` `A P ``
struct Ppat_variant : node<pattern_desc, pattern_desc::kind_t::Ppat_variant> {
  Asttypes::label tag;
  std::optional<const pattern*> arg;
  TAVIK_FIELDS(tag, arg)
};
// `{ l1 = P1; ...; ln = Pn }`, or `Open` with a final `; _`
struct Ppat_record : node<pattern_desc, pattern_desc::kind_t::Ppat_record> {
  arena_list<std::pair<loc<const Longident::t*>, const pattern*>> fields;
  Asttypes::closed_flag closed;
  TAVIK_FIELDS(fields, closed)
};
// `[| P1; ...; Pn |]`
struct Ppat_array : node<pattern_desc, pattern_desc::kind_t::Ppat_array> {
  arena_list<const pattern*> pats;
  TAVIK_FIELDS(pats)
};
// `P1 | P2`
struct Ppat_or : node<pattern_desc, pattern_desc::kind_t::Ppat_or> {
  const pattern* left;
  const pattern* right;
  TAVIK_FIELDS(left, right)
};
// `(P : T)`
struct Ppat_constraint : node<pattern_desc, pattern_desc::kind_t::Ppat_constraint> {
  const pattern* pat;
  const core_type* type;
  TAVIK_FIELDS(pat, type)
};
// `#tconstr`
struct Ppat_type : node<pattern_desc, pattern_desc::kind_t::Ppat_type> {
  loc<const Longident::t*> lid;
  TAVIK_FIELDS(lid)
};
// `lazy P`
struct Ppat_lazy : node<pattern_desc, pattern_desc::kind_t::Ppat_lazy> {
  const pattern* pat;
  TAVIK_FIELDS(pat)
};
// `(module M)`, `(module _)` with no name
struct Ppat_unpack : node<pattern_desc, pattern_desc::kind_t::Ppat_unpack> {
  loc<std::optional<arena_string>> name;
  TAVIK_FIELDS(name)
};
// `exception P`
struct Ppat_exception : node<pattern_desc, pattern_desc::kind_t::Ppat_exception> {
  const pattern* pat;
  TAVIK_FIELDS(pat)
};
// `[%id]`
struct Ppat_extension : node<pattern_desc, pattern_desc::kind_t::Ppat_extension> {
  extension ext;
  TAVIK_FIELDS(ext)
};
// `M.(P)`
struct Ppat_open : node<pattern_desc, pattern_desc::kind_t::Ppat_open> {
  loc<const Longident::t*> lid;
  const pattern* pat;
  TAVIK_FIELDS(lid, pat)
};
TAVIK_FAMILY(pattern_desc, TAVIK_PATTERN_DESC_CONSTRUCTORS)

// ---- Expressions ----

// clang-format off
#define TAVIK_EXPRESSION_DESC_CONSTRUCTORS(X)                                                      \
  X(Pexp_ident) X(Pexp_constant) X(Pexp_let) X(Pexp_function) X(Pexp_fun) X(Pexp_apply)            \
  X(Pexp_match) X(Pexp_try) X(Pexp_tuple) X(Pexp_construct) X(Pexp_variant) X(Pexp_record)         \
  X(Pexp_field) X(Pexp_setfield) X(Pexp_array) X(Pexp_ifthenelse) X(Pexp_sequence) X(Pexp_while)   \
  X(Pexp_for) X(Pexp_constraint) X(Pexp_coerce) X(Pexp_send) X(Pexp_new) X(Pexp_setinstvar)        \
  X(Pexp_override) X(Pexp_letmodule) X(Pexp_letexception) X(Pexp_assert) X(Pexp_lazy) X(Pexp_poly) \
  X(Pexp_object) X(Pexp_newtype) X(Pexp_pack) X(Pexp_open) X(Pexp_letop) X(Pexp_extension)         \
  X(Pexp_unreachable)
// clang-format on
struct expression_desc {
  enum class kind_t : uint8_t { TAVIK_EXPRESSION_DESC_CONSTRUCTORS(TAVIK_ENUMERATOR) };
  kind_t kind;
};

struct expression {
  const expression_desc* pexp_desc;
  Location::t pexp_loc;
  cons_list<Location::t> pexp_loc_stack;
  attributes pexp_attributes;
  TAVIK_FIELDS(pexp_desc, pexp_loc, pexp_loc_stack, pexp_attributes)
};

// `x`, `M.x`
struct Pexp_ident : node<expression_desc, expression_desc::kind_t::Pexp_ident> {
  loc<const Longident::t*> lid;
  TAVIK_FIELDS(lid)
};
struct Pexp_constant : node<expression_desc, expression_desc::kind_t::Pexp_constant> {
  const constant* value;
  TAVIK_FIELDS(value)
};
// `let [rec] P1 = E1 and ... in body`
struct Pexp_let : node<expression_desc, expression_desc::kind_t::Pexp_let> {
  Asttypes::rec_flag rec;
  arena_list<const value_binding*> bindings;
  const expression* body;
  TAVIK_FIELDS(rec, bindings, body)
};
// `function P1 -> E1 | ...`
struct Pexp_function : node<expression_desc, expression_desc::kind_t::Pexp_function> {
  arena_list<const case_*> cases;
  TAVIK_FIELDS(cases)
};
// `fun P -> body`, `fun ~l:P -> body`, `fun ?l:(P = default) -> body`
struct Pexp_fun : node<expression_desc, expression_desc::kind_t::Pexp_fun> {
  const Asttypes::arg_label* label;
  std::optional<const expression*> default_;  // only for an optional argument
  const pattern* pat;
  const expression* body;
  TAVIK_FIELDS(label, default_, pat, body)
};
// `fn ~l1:E1 ... En`
struct Pexp_apply : node<expression_desc, expression_desc::kind_t::Pexp_apply> {
  const expression* fn;
  arena_list<std::pair<const Asttypes::arg_label*, const expression*>> args;
  TAVIK_FIELDS(fn, args)
};
// `match exp with cases`
struct Pexp_match : node<expression_desc, expression_desc::kind_t::Pexp_match> {
  const expression* exp;
  arena_list<const case_*> cases;
  TAVIK_FIELDS(exp, cases)
};
// `try exp with cases`
struct Pexp_try : node<expression_desc, expression_desc::kind_t::Pexp_try> {
  const expression* exp;
  arena_list<const case_*> cases;
  TAVIK_FIELDS(exp, cases)
};
// `(E1, ..., En)`
struct Pexp_tuple : node<expression_desc, expression_desc::kind_t::Pexp_tuple> {
  arena_list<const expression*> exps;
  TAVIK_FIELDS(exps)
};
// `C`, `C E` (a tuple argument is one Pexp_tuple)
struct Pexp_construct : node<expression_desc, expression_desc::kind_t::Pexp_construct> {
  loc<const Longident::t*> lid;
  std::optional<const expression*> arg;
  TAVIK_FIELDS(lid, arg)
};
// `` `A ``, `` `A E ``
struct Pexp_variant : node<expression_desc, expression_desc::kind_t::Pexp_variant> {
  Asttypes::label tag;
  std::optional<const expression*> arg;
  TAVIK_FIELDS(tag, arg)
};
// `{ l1 = E1; ... }`, `{ base with l1 = E1; ... }`
struct Pexp_record : node<expression_desc, expression_desc::kind_t::Pexp_record> {
  arena_list<std::pair<loc<const Longident::t*>, const expression*>> fields;
  std::optional<const expression*> base;
  TAVIK_FIELDS(fields, base)
};
// `exp.field`
struct Pexp_field : node<expression_desc, expression_desc::kind_t::Pexp_field> {
  const expression* exp;
  loc<const Longident::t*> field;
  TAVIK_FIELDS(exp, field)
};
// `record.field <- value`
struct Pexp_setfield : node<expression_desc, expression_desc::kind_t::Pexp_setfield> {
  const expression* record;
  loc<const Longident::t*> field;
  const expression* value;
  TAVIK_FIELDS(record, field, value)
};
// `[| E1; ...; En |]`
struct Pexp_array : node<expression_desc, expression_desc::kind_t::Pexp_array> {
  arena_list<const expression*> exps;
  TAVIK_FIELDS(exps)
};
// `if cond then then_exp [else else_exp]`
struct Pexp_ifthenelse : node<expression_desc, expression_desc::kind_t::Pexp_ifthenelse> {
  const expression* cond;
  const expression* then_exp;
  std::optional<const expression*> else_exp;
  TAVIK_FIELDS(cond, then_exp, else_exp)
};
// `first; second`
struct Pexp_sequence : node<expression_desc, expression_desc::kind_t::Pexp_sequence> {
  const expression* first;
  const expression* second;
  TAVIK_FIELDS(first, second)
};
// `while cond do body done`
struct Pexp_while : node<expression_desc, expression_desc::kind_t::Pexp_while> {
  const expression* cond;
  const expression* body;
  TAVIK_FIELDS(cond, body)
};
// `for pat = start to|downto stop do body done`
struct Pexp_for : node<expression_desc, expression_desc::kind_t::Pexp_for> {
  const pattern* pat;
  const expression* start;
  const expression* stop;
  Asttypes::direction_flag direction;
  const expression* body;
  TAVIK_FIELDS(pat, start, stop, direction, body)
};
// `(exp : type)`
struct Pexp_constraint : node<expression_desc, expression_desc::kind_t::Pexp_constraint> {
  const expression* exp;
  const core_type* type;
  TAVIK_FIELDS(exp, type)
};
// `(exp :> to)`, `(exp : from :> to)`
struct Pexp_coerce : node<expression_desc, expression_desc::kind_t::Pexp_coerce> {
  const expression* exp;
  std::optional<const core_type*> from;
  const core_type* to;
  TAVIK_FIELDS(exp, from, to)
};
// `exp # method`
struct Pexp_send : node<expression_desc, expression_desc::kind_t::Pexp_send> {
  const expression* exp;
  loc<Asttypes::label> method;
  TAVIK_FIELDS(exp, method)
};
// `new M.c`
struct Pexp_new : node<expression_desc, expression_desc::kind_t::Pexp_new> {
  loc<const Longident::t*> lid;
  TAVIK_FIELDS(lid)
};
// `name <- value`, of an instance variable
struct Pexp_setinstvar : node<expression_desc, expression_desc::kind_t::Pexp_setinstvar> {
  loc<Asttypes::label> name;
  const expression* value;
  TAVIK_FIELDS(name, value)
};
// `{< x1 = E1; ... >}`
struct Pexp_override : node<expression_desc, expression_desc::kind_t::Pexp_override> {
  arena_list<std::pair<loc<Asttypes::label>, const expression*>> fields;
  TAVIK_FIELDS(fields)
};
// `let module name = mod in body` (no name for `_`)
struct Pexp_letmodule : node<expression_desc, expression_desc::kind_t::Pexp_letmodule> {
  loc<std::optional<arena_string>> name;
  const module_expr* mod;
  const expression* body;
  TAVIK_FIELDS(name, mod, body)
};
// `let exception C in body`
struct Pexp_letexception : node<expression_desc, expression_desc::kind_t::Pexp_letexception> {
  const extension_constructor* constructor;
  const expression* body;
  TAVIK_FIELDS(constructor, body)
};
// `assert exp`
struct Pexp_assert : node<expression_desc, expression_desc::kind_t::Pexp_assert> {
  const expression* exp;
  TAVIK_FIELDS(exp)
};
// `lazy exp`
struct Pexp_lazy : node<expression_desc, expression_desc::kind_t::Pexp_lazy> {
  const expression* exp;
  TAVIK_FIELDS(exp)
};
// The body of a method, with its declared type if any.
struct Pexp_poly : node<expression_desc, expression_desc::kind_t::Pexp_poly> {
  const expression* exp;
  std::optional<const core_type*> type;
  TAVIK_FIELDS(exp, type)
};
// `object ... end`
struct Pexp_object : node<expression_desc, expression_desc::kind_t::Pexp_object> {
  const class_structure* body;
  TAVIK_FIELDS(body)
};
// `fun (type name) -> body`
struct Pexp_newtype : node<expression_desc, expression_desc::kind_t::Pexp_newtype> {
  loc<arena_string> name;
  const expression* body;
  TAVIK_FIELDS(name, body)
};
// `(module mod)`
struct Pexp_pack : node<expression_desc, expression_desc::kind_t::Pexp_pack> {
  const module_expr* mod;
  TAVIK_FIELDS(mod)
};
// `let open M in body`, `M.(body)`
struct Pexp_open : node<expression_desc, expression_desc::kind_t::Pexp_open> {
  const open_infos<const module_expr*>* decl;
  const expression* body;
  TAVIK_FIELDS(decl, body)
};
// `let* P = E and* ... in body`
struct Pexp_letop : node<expression_desc, expression_desc::kind_t::Pexp_letop> {
  const letop* op;
  TAVIK_FIELDS(op)
};
// `[%id]`
struct Pexp_extension : node<expression_desc, expression_desc::kind_t::Pexp_extension> {
  extension ext;
  TAVIK_FIELDS(ext)
};
// `.`, a branch declared impossible
struct Pexp_unreachable : node<expression_desc, expression_desc::kind_t::Pexp_unreachable> {};
TAVIK_FAMILY(expression_desc, TAVIK_EXPRESSION_DESC_CONSTRUCTORS)

// One arm of `match`, `function` and `try`. (`case` is a C++ keyword.)
struct case_ {
  const pattern* pc_lhs;
  std::optional<const expression*> pc_guard;  // `when` clause
  const expression* pc_rhs;
  TAVIK_FIELDS(pc_lhs, pc_guard, pc_rhs)
};

struct letop {
  const binding_op* let_;              // the `let*` binding
  arena_list<const binding_op*> ands;  // the `and*` bindings, in source order
  const expression* body;
  TAVIK_FIELDS(let_, ands, body)
};

struct binding_op {
  loc<arena_string> pbop_op;  // `let*`, `and+`, ...
  const pattern* pbop_pat;
  const expression* pbop_exp;
  Location::t pbop_loc;
  TAVIK_FIELDS(pbop_op, pbop_pat, pbop_exp, pbop_loc)
};

// `P = E` in `let`, in structures and in class `let`.
struct value_binding {
  const pattern* pvb_pat;
  const expression* pvb_expr;
  attributes pvb_attributes;
  Location::t pvb_loc;
  TAVIK_FIELDS(pvb_pat, pvb_expr, pvb_attributes, pvb_loc)
};

// ---- Module types ----

// clang-format off
#define TAVIK_MODULE_TYPE_DESC_CONSTRUCTORS(X)                                                  \
  X(Pmty_ident) X(Pmty_signature) X(Pmty_functor) X(Pmty_with) X(Pmty_typeof) X(Pmty_extension) \
  X(Pmty_alias)
// clang-format on
struct module_type_desc {
  enum class kind_t : uint8_t { TAVIK_MODULE_TYPE_DESC_CONSTRUCTORS(TAVIK_ENUMERATOR) };
  kind_t kind;
};

struct module_type {
  const module_type_desc* pmty_desc;
  Location::t pmty_loc;
  attributes pmty_attributes;
  TAVIK_FIELDS(pmty_desc, pmty_loc, pmty_attributes)
};

// `S`
struct Pmty_ident : node<module_type_desc, module_type_desc::kind_t::Pmty_ident> {
  loc<const Longident::t*> lid;
  TAVIK_FIELDS(lid)
};
// `sig ... end`
struct Pmty_signature : node<module_type_desc, module_type_desc::kind_t::Pmty_signature> {
  signature items;
  TAVIK_FIELDS(items)
};
// `functor (X : MT1) -> result`, `functor () -> result`
struct Pmty_functor : node<module_type_desc, module_type_desc::kind_t::Pmty_functor> {
  const functor_parameter* param;
  const module_type* result;
  TAVIK_FIELDS(param, result)
};
// `mty with constraints`
struct Pmty_with : node<module_type_desc, module_type_desc::kind_t::Pmty_with> {
  const module_type* mty;
  arena_list<const with_constraint*> constraints;
  TAVIK_FIELDS(mty, constraints)
};
// `module type of mod`
struct Pmty_typeof : node<module_type_desc, module_type_desc::kind_t::Pmty_typeof> {
  const module_expr* mod;
  TAVIK_FIELDS(mod)
};
// `[%id]`
struct Pmty_extension : node<module_type_desc, module_type_desc::kind_t::Pmty_extension> {
  extension ext;
  TAVIK_FIELDS(ext)
};
// The module type of an alias of the named module (`module X = M` in a signature).
struct Pmty_alias : node<module_type_desc, module_type_desc::kind_t::Pmty_alias> {
  loc<const Longident::t*> lid;
  TAVIK_FIELDS(lid)
};
TAVIK_FAMILY(module_type_desc, TAVIK_MODULE_TYPE_DESC_CONSTRUCTORS)

#define TAVIK_FUNCTOR_PARAMETER_CONSTRUCTORS(X) X(Unit) X(Named)
struct functor_parameter {
  enum class kind_t : uint8_t { TAVIK_FUNCTOR_PARAMETER_CONSTRUCTORS(TAVIK_ENUMERATOR) };
  kind_t kind;
};
// `()`, a generative functor's parameter
struct Unit : node<functor_parameter, functor_parameter::kind_t::Unit> {};
// `(X : MT)`; no name for `(_ : MT)`
struct Named : node<functor_parameter, functor_parameter::kind_t::Named> {
  loc<std::optional<arena_string>> name;
  const module_type* mty;
  TAVIK_FIELDS(name, mty)
};
TAVIK_FAMILY(functor_parameter, TAVIK_FUNCTOR_PARAMETER_CONSTRUCTORS)

// clang-format off
#define TAVIK_WITH_CONSTRAINT_CONSTRUCTORS(X)                                             \
  X(Pwith_type) X(Pwith_module) X(Pwith_modtype) X(Pwith_modtypesubst) X(Pwith_typesubst) \
  X(Pwith_modsubst)
// clang-format on
struct with_constraint {
  enum class kind_t : uint8_t { TAVIK_WITH_CONSTRAINT_CONSTRUCTORS(TAVIK_ENUMERATOR) };
  kind_t kind;
};
// `with type lid = ...`
struct Pwith_type : node<with_constraint, with_constraint::kind_t::Pwith_type> {
  loc<const Longident::t*> lid;
  const type_declaration* decl;
  TAVIK_FIELDS(lid, decl)
};
// `with module lid = target`
struct Pwith_module : node<with_constraint, with_constraint::kind_t::Pwith_module> {
  loc<const Longident::t*> lid;
  loc<const Longident::t*> target;
  TAVIK_FIELDS(lid, target)
};
// `with module type lid = mty`
struct Pwith_modtype : node<with_constraint, with_constraint::kind_t::Pwith_modtype> {
  loc<const Longident::t*> lid;
  const module_type* mty;
  TAVIK_FIELDS(lid, mty)
};
// `with module type lid := mty`
struct Pwith_modtypesubst : node<with_constraint, with_constraint::kind_t::Pwith_modtypesubst> {
  loc<const Longident::t*> lid;
  const module_type* mty;
  TAVIK_FIELDS(lid, mty)
};
// `with type lid := ...`
struct Pwith_typesubst : node<with_constraint, with_constraint::kind_t::Pwith_typesubst> {
  loc<const Longident::t*> lid;
  const type_declaration* decl;
  TAVIK_FIELDS(lid, decl)
};
// `with module lid := target`
struct Pwith_modsubst : node<with_constraint, with_constraint::kind_t::Pwith_modsubst> {
  loc<const Longident::t*> lid;
  loc<const Longident::t*> target;
  TAVIK_FIELDS(lid, target)
};
TAVIK_FAMILY(with_constraint, TAVIK_WITH_CONSTRAINT_CONSTRUCTORS)

// ---- Module expressions ----

// clang-format off
#define TAVIK_MODULE_EXPR_DESC_CONSTRUCTORS(X)                                                    \
  X(Pmod_ident) X(Pmod_structure) X(Pmod_functor) X(Pmod_apply) X(Pmod_constraint) X(Pmod_unpack) \
  X(Pmod_extension)
// clang-format on
struct module_expr_desc {
  enum class kind_t : uint8_t { TAVIK_MODULE_EXPR_DESC_CONSTRUCTORS(TAVIK_ENUMERATOR) };
  kind_t kind;
};

struct module_expr {
  const module_expr_desc* pmod_desc;
  Location::t pmod_loc;
  attributes pmod_attributes;
  TAVIK_FIELDS(pmod_desc, pmod_loc, pmod_attributes)
};

// `M`
struct Pmod_ident : node<module_expr_desc, module_expr_desc::kind_t::Pmod_ident> {
  loc<const Longident::t*> lid;
  TAVIK_FIELDS(lid)
};
// `struct ... end`
struct Pmod_structure : node<module_expr_desc, module_expr_desc::kind_t::Pmod_structure> {
  structure items;
  TAVIK_FIELDS(items)
};
// `functor (X : MT) -> body`
struct Pmod_functor : node<module_expr_desc, module_expr_desc::kind_t::Pmod_functor> {
  const functor_parameter* param;
  const module_expr* body;
  TAVIK_FIELDS(param, body)
};
// `functor (argument)`
struct Pmod_apply : node<module_expr_desc, module_expr_desc::kind_t::Pmod_apply> {
  const module_expr* functor;
  const module_expr* argument;
  TAVIK_FIELDS(functor, argument)
};
// `(mod : mty)`
struct Pmod_constraint : node<module_expr_desc, module_expr_desc::kind_t::Pmod_constraint> {
  const module_expr* mod;
  const module_type* mty;
  TAVIK_FIELDS(mod, mty)
};
// `(val exp)`
struct Pmod_unpack : node<module_expr_desc, module_expr_desc::kind_t::Pmod_unpack> {
  const expression* exp;
  TAVIK_FIELDS(exp)
};
// `[%id]`
struct Pmod_extension : node<module_expr_desc, module_expr_desc::kind_t::Pmod_extension> {
  extension ext;
  TAVIK_FIELDS(ext)
};
TAVIK_FAMILY(module_expr_desc, TAVIK_MODULE_EXPR_DESC_CONSTRUCTORS)

// ---- Signatures ----

// `open M` / `open! M`, of a long identifier (description) or a module expression
// (declaration). The location comes before the attributes here.
template <class T>
struct open_infos {
  T popen_expr;
  Asttypes::override_flag popen_override;
  Location::t popen_loc;
  attributes popen_attributes;
  TAVIK_FIELDS(popen_expr, popen_override, popen_loc, popen_attributes)
};
using open_description = open_infos<loc<const Longident::t*>>;
using open_declaration = open_infos<const module_expr*>;

// `include M`, of a module type (description) or a module expression (declaration).
template <class T>
struct include_infos {
  T pincl_mod;
  Location::t pincl_loc;
  attributes pincl_attributes;
  TAVIK_FIELDS(pincl_mod, pincl_loc, pincl_attributes)
};
using include_description = include_infos<const module_type*>;
using include_declaration = include_infos<const module_expr*>;

// `class c = ...`, `class c : ...`, `class type c = ...`
template <class T>
struct class_infos {
  Asttypes::virtual_flag pci_virt;
  type_parameters pci_params;
  loc<arena_string> pci_name;
  T pci_expr;
  Location::t pci_loc;
  attributes pci_attributes;
  TAVIK_FIELDS(pci_virt, pci_params, pci_name, pci_expr, pci_loc, pci_attributes)
};
using class_description = class_infos<const class_type*>;
using class_type_declaration = class_infos<const class_type*>;
using class_declaration = class_infos<const class_expr*>;

// clang-format off
#define TAVIK_SIGNATURE_ITEM_DESC_CONSTRUCTORS(X)                                              \
  X(Psig_value) X(Psig_type) X(Psig_typesubst) X(Psig_typext) X(Psig_exception) X(Psig_module) \
  X(Psig_modsubst) X(Psig_recmodule) X(Psig_modtype) X(Psig_modtypesubst) X(Psig_open)         \
  X(Psig_include) X(Psig_class) X(Psig_class_type) X(Psig_attribute) X(Psig_extension)
// clang-format on
struct signature_item_desc {
  enum class kind_t : uint8_t { TAVIK_SIGNATURE_ITEM_DESC_CONSTRUCTORS(TAVIK_ENUMERATOR) };
  kind_t kind;
};

// Items have no attributes of their own: they live in the declaration an item holds.
struct signature_item {
  const signature_item_desc* psig_desc;
  Location::t psig_loc;
  TAVIK_FIELDS(psig_desc, psig_loc)
};

// `val x : T`, `external x : T = "prim"`
struct Psig_value : node<signature_item_desc, signature_item_desc::kind_t::Psig_value> {
  const value_description* decl;
  TAVIK_FIELDS(decl)
};
// `type t1 = ... and ...` (`Nonrec` for `type nonrec`)
struct Psig_type : node<signature_item_desc, signature_item_desc::kind_t::Psig_type> {
  Asttypes::rec_flag rec;
  arena_list<const type_declaration*> decls;
  TAVIK_FIELDS(rec, decls)
};
// `type t1 := ... and ...`
struct Psig_typesubst : node<signature_item_desc, signature_item_desc::kind_t::Psig_typesubst> {
  arena_list<const type_declaration*> decls;
  TAVIK_FIELDS(decls)
};
// `type t += ...`
struct Psig_typext : node<signature_item_desc, signature_item_desc::kind_t::Psig_typext> {
  const type_extension* decl;
  TAVIK_FIELDS(decl)
};
// `exception C of ...`
struct Psig_exception : node<signature_item_desc, signature_item_desc::kind_t::Psig_exception> {
  const type_exception* decl;
  TAVIK_FIELDS(decl)
};
// `module X : MT`
struct Psig_module : node<signature_item_desc, signature_item_desc::kind_t::Psig_module> {
  const module_declaration* decl;
  TAVIK_FIELDS(decl)
};
// `module X := M`
struct Psig_modsubst : node<signature_item_desc, signature_item_desc::kind_t::Psig_modsubst> {
  const module_substitution* decl;
  TAVIK_FIELDS(decl)
};
// `module rec X1 : MT1 and ...`
struct Psig_recmodule : node<signature_item_desc, signature_item_desc::kind_t::Psig_recmodule> {
  arena_list<const module_declaration*> decls;
  TAVIK_FIELDS(decls)
};
// `module type S = MT`, abstract `module type S`
struct Psig_modtype : node<signature_item_desc, signature_item_desc::kind_t::Psig_modtype> {
  const module_type_declaration* decl;
  TAVIK_FIELDS(decl)
};
// `module type S := MT`
struct Psig_modtypesubst
    : node<signature_item_desc, signature_item_desc::kind_t::Psig_modtypesubst> {
  const module_type_declaration* decl;
  TAVIK_FIELDS(decl)
};
// `open M`
struct Psig_open : node<signature_item_desc, signature_item_desc::kind_t::Psig_open> {
  const open_description* decl;
  TAVIK_FIELDS(decl)
};
// `include MT`
struct Psig_include : node<signature_item_desc, signature_item_desc::kind_t::Psig_include> {
  const include_description* decl;
  TAVIK_FIELDS(decl)
};
// `class c : ... and ...`
struct Psig_class : node<signature_item_desc, signature_item_desc::kind_t::Psig_class> {
  arena_list<const class_description*> decls;
  TAVIK_FIELDS(decls)
};
// `class type c = ... and ...`
struct Psig_class_type : node<signature_item_desc, signature_item_desc::kind_t::Psig_class_type> {
  arena_list<const class_type_declaration*> decls;
  TAVIK_FIELDS(decls)
};
// `[@@@id]`, a floating attribute standing as an item of its own
struct Psig_attribute : node<signature_item_desc, signature_item_desc::kind_t::Psig_attribute> {
  const attribute* attr;
  TAVIK_FIELDS(attr)
};
// `[%%id]` with its trailing attributes
struct Psig_extension : node<signature_item_desc, signature_item_desc::kind_t::Psig_extension> {
  extension ext;
  attributes attrs;
  TAVIK_FIELDS(ext, attrs)
};
TAVIK_FAMILY(signature_item_desc, TAVIK_SIGNATURE_ITEM_DESC_CONSTRUCTORS)

// `X : MT` in signatures; no name for `_`.
struct module_declaration {
  loc<std::optional<arena_string>> pmd_name;
  const module_type* pmd_type;
  attributes pmd_attributes;
  Location::t pmd_loc;
  TAVIK_FIELDS(pmd_name, pmd_type, pmd_attributes, pmd_loc)
};

// `X := M`
struct module_substitution {
  loc<arena_string> pms_name;
  loc<const Longident::t*> pms_manifest;
  attributes pms_attributes;
  Location::t pms_loc;
  TAVIK_FIELDS(pms_name, pms_manifest, pms_attributes, pms_loc)
};

// `module type S [= MT]`; no type for an abstract module type.
struct module_type_declaration {
  loc<arena_string> pmtd_name;
  std::optional<const module_type*> pmtd_type;
  attributes pmtd_attributes;
  Location::t pmtd_loc;
  TAVIK_FIELDS(pmtd_name, pmtd_type, pmtd_attributes, pmtd_loc)
};

// ---- Structures ----

// clang-format off
#define TAVIK_STRUCTURE_ITEM_DESC_CONSTRUCTORS(X)                                                \
  X(Pstr_eval) X(Pstr_value) X(Pstr_primitive) X(Pstr_type) X(Pstr_typext) X(Pstr_exception)     \
  X(Pstr_module) X(Pstr_recmodule) X(Pstr_modtype) X(Pstr_open) X(Pstr_class) X(Pstr_class_type) \
  X(Pstr_include) X(Pstr_attribute) X(Pstr_extension)
// clang-format on
struct structure_item_desc {
  enum class kind_t : uint8_t { TAVIK_STRUCTURE_ITEM_DESC_CONSTRUCTORS(TAVIK_ENUMERATOR) };
  kind_t kind;
};

// Items have no attributes of their own (those after a `let` live in its value bindings).
struct structure_item {
  const structure_item_desc* pstr_desc;
  Location::t pstr_loc;
  TAVIK_FIELDS(pstr_desc, pstr_loc)
};

// A toplevel expression with its trailing attributes.
struct Pstr_eval : node<structure_item_desc, structure_item_desc::kind_t::Pstr_eval> {
  const expression* exp;
  attributes attrs;
  TAVIK_FIELDS(exp, attrs)
};
// `let [rec] P1 = E1 and ...`
struct Pstr_value : node<structure_item_desc, structure_item_desc::kind_t::Pstr_value> {
  Asttypes::rec_flag rec;
  arena_list<const value_binding*> bindings;
  TAVIK_FIELDS(rec, bindings)
};
// `external x : T = "prim"`
struct Pstr_primitive : node<structure_item_desc, structure_item_desc::kind_t::Pstr_primitive> {
  const value_description* decl;
  TAVIK_FIELDS(decl)
};
// `type t1 = ... and ...`
struct Pstr_type : node<structure_item_desc, structure_item_desc::kind_t::Pstr_type> {
  Asttypes::rec_flag rec;
  arena_list<const type_declaration*> decls;
  TAVIK_FIELDS(rec, decls)
};
// `type t += ...`
struct Pstr_typext : node<structure_item_desc, structure_item_desc::kind_t::Pstr_typext> {
  const type_extension* decl;
  TAVIK_FIELDS(decl)
};
// `exception C of ...`
struct Pstr_exception : node<structure_item_desc, structure_item_desc::kind_t::Pstr_exception> {
  const type_exception* decl;
  TAVIK_FIELDS(decl)
};
// `module X = ME`
struct Pstr_module : node<structure_item_desc, structure_item_desc::kind_t::Pstr_module> {
  const module_binding* binding;
  TAVIK_FIELDS(binding)
};
// `module rec X1 = ME1 and ...`
struct Pstr_recmodule : node<structure_item_desc, structure_item_desc::kind_t::Pstr_recmodule> {
  arena_list<const module_binding*> bindings;
  TAVIK_FIELDS(bindings)
};
// `module type S = MT`
struct Pstr_modtype : node<structure_item_desc, structure_item_desc::kind_t::Pstr_modtype> {
  const module_type_declaration* decl;
  TAVIK_FIELDS(decl)
};
// `open ME`
struct Pstr_open : node<structure_item_desc, structure_item_desc::kind_t::Pstr_open> {
  const open_declaration* decl;
  TAVIK_FIELDS(decl)
};
// `class c = ... and ...`
struct Pstr_class : node<structure_item_desc, structure_item_desc::kind_t::Pstr_class> {
  arena_list<const class_declaration*> decls;
  TAVIK_FIELDS(decls)
};
// `class type c = ... and ...`
struct Pstr_class_type : node<structure_item_desc, structure_item_desc::kind_t::Pstr_class_type> {
  arena_list<const class_type_declaration*> decls;
  TAVIK_FIELDS(decls)
};
// `include ME`
struct Pstr_include : node<structure_item_desc, structure_item_desc::kind_t::Pstr_include> {
  const include_declaration* decl;
  TAVIK_FIELDS(decl)
};
// `[@@@id]`
struct Pstr_attribute : node<structure_item_desc, structure_item_desc::kind_t::Pstr_attribute> {
  const attribute* attr;
  TAVIK_FIELDS(attr)
};
// `[%%id]` with its trailing attributes
struct Pstr_extension : node<structure_item_desc, structure_item_desc::kind_t::Pstr_extension> {
  extension ext;
  attributes attrs;
  TAVIK_FIELDS(ext, attrs)
};
TAVIK_FAMILY(structure_item_desc, TAVIK_STRUCTURE_ITEM_DESC_CONSTRUCTORS)

// `X = ME`; no name for `_`.
struct module_binding {
  loc<std::optional<arena_string>> pmb_name;
  const module_expr* pmb_expr;
  attributes pmb_attributes;
  Location::t pmb_loc;
  TAVIK_FIELDS(pmb_name, pmb_expr, pmb_attributes, pmb_loc)
};

// ---- Type, extension and value declarations ----

// `val x : T`, or `external x : T = "prim" ...` with its primitive names.
struct value_description {
  loc<arena_string> pval_name;
  const core_type* pval_type;
  arena_list<arena_string> pval_prim;  // empty for `val`
  attributes pval_attributes;
  Location::t pval_loc;
  TAVIK_FIELDS(pval_name, pval_type, pval_prim, pval_attributes, pval_loc)
};

struct type_declaration {
  loc<arena_string> ptype_name;
  type_parameters ptype_params;
  arena_list<std::tuple<const core_type*, const core_type*, Location::t>> ptype_cstrs;
  const type_kind* ptype_kind;
  Asttypes::private_flag ptype_private;
  std::optional<const core_type*> ptype_manifest;  // `= T`
  attributes ptype_attributes;
  Location::t ptype_loc;
  TAVIK_FIELDS(ptype_name, ptype_params, ptype_cstrs, ptype_kind, ptype_private, ptype_manifest,
               ptype_attributes, ptype_loc)
};

#define TAVIK_TYPE_KIND_CONSTRUCTORS(X) \
  X(Ptype_abstract) X(Ptype_variant) X(Ptype_record) X(Ptype_open)
struct type_kind {
  enum class kind_t : uint8_t { TAVIK_TYPE_KIND_CONSTRUCTORS(TAVIK_ENUMERATOR) };
  kind_t kind;
};
struct Ptype_abstract : node<type_kind, type_kind::kind_t::Ptype_abstract> {};
struct Ptype_variant : node<type_kind, type_kind::kind_t::Ptype_variant> {
  arena_list<const constructor_declaration*> constructors;
  TAVIK_FIELDS(constructors)
};
struct Ptype_record : node<type_kind, type_kind::kind_t::Ptype_record> {
  arena_list<const label_declaration*> labels;
  TAVIK_FIELDS(labels)
};
// `= ..`
struct Ptype_open : node<type_kind, type_kind::kind_t::Ptype_open> {};
TAVIK_FAMILY(type_kind, TAVIK_TYPE_KIND_CONSTRUCTORS)

// `[mutable] l : T`
struct label_declaration {
  loc<arena_string> pld_name;
  Asttypes::mutable_flag pld_mutable;
  const core_type* pld_type;
  Location::t pld_loc;
  attributes pld_attributes;
  TAVIK_FIELDS(pld_name, pld_mutable, pld_type, pld_loc, pld_attributes)
};

// `C of ...`, `C : 'a 'b. ... -> T`
struct constructor_declaration {
  loc<arena_string> pcd_name;
  arena_list<loc<arena_string>> pcd_vars;  // explicitly quantified variables
  const constructor_arguments* pcd_args;
  std::optional<const core_type*> pcd_res;  // the result type of a GADT constructor
  Location::t pcd_loc;
  attributes pcd_attributes;
  TAVIK_FIELDS(pcd_name, pcd_vars, pcd_args, pcd_res, pcd_loc, pcd_attributes)
};

#define TAVIK_CONSTRUCTOR_ARGUMENTS_CONSTRUCTORS(X) X(Pcstr_tuple) X(Pcstr_record)
struct constructor_arguments {
  enum class kind_t : uint8_t { TAVIK_CONSTRUCTOR_ARGUMENTS_CONSTRUCTORS(TAVIK_ENUMERATOR) };
  kind_t kind;
};
// `C of T1 * ... * Tn`; empty for a constant constructor
struct Pcstr_tuple : node<constructor_arguments, constructor_arguments::kind_t::Pcstr_tuple> {
  arena_list<const core_type*> types;
  TAVIK_FIELDS(types)
};
// `C of { ... }`
struct Pcstr_record : node<constructor_arguments, constructor_arguments::kind_t::Pcstr_record> {
  arena_list<const label_declaration*> labels;
  TAVIK_FIELDS(labels)
};
TAVIK_FAMILY(constructor_arguments, TAVIK_CONSTRUCTOR_ARGUMENTS_CONSTRUCTORS)

// `type ('a, ...) t += C1 | ...`
struct type_extension {
  loc<const Longident::t*> ptyext_path;
  type_parameters ptyext_params;
  arena_list<const extension_constructor*> ptyext_constructors;
  Asttypes::private_flag ptyext_private;
  Location::t ptyext_loc;
  attributes ptyext_attributes;
  TAVIK_FIELDS(ptyext_path, ptyext_params, ptyext_constructors, ptyext_private, ptyext_loc,
               ptyext_attributes)
};

struct extension_constructor {
  loc<arena_string> pext_name;
  const extension_constructor_kind* pext_kind;
  Location::t pext_loc;
  attributes pext_attributes;
  TAVIK_FIELDS(pext_name, pext_kind, pext_loc, pext_attributes)
};

#define TAVIK_EXTENSION_CONSTRUCTOR_KIND_CONSTRUCTORS(X) X(Pext_decl) X(Pext_rebind)
struct extension_constructor_kind {
  enum class kind_t : uint8_t { TAVIK_EXTENSION_CONSTRUCTOR_KIND_CONSTRUCTORS(TAVIK_ENUMERATOR) };
  kind_t kind;
};
// A new constructor, with the parts of a constructor declaration.
struct Pext_decl : node<extension_constructor_kind, extension_constructor_kind::kind_t::Pext_decl> {
  arena_list<loc<arena_string>> vars;
  const constructor_arguments* args;
  std::optional<const core_type*> res;
  TAVIK_FIELDS(vars, args, res)
};
// `C = D`
struct Pext_rebind
    : node<extension_constructor_kind, extension_constructor_kind::kind_t::Pext_rebind> {
  loc<const Longident::t*> lid;
  TAVIK_FIELDS(lid)
};
TAVIK_FAMILY(extension_constructor_kind, TAVIK_EXTENSION_CONSTRUCTOR_KIND_CONSTRUCTORS)

// `exception C of ...`
struct type_exception {
  const extension_constructor* ptyext_constructor;
  Location::t ptyexn_loc;
  attributes ptyexn_attributes;
  TAVIK_FIELDS(ptyext_constructor, ptyexn_loc, ptyexn_attributes)
};

// ---- Class types ----

// clang-format off
#define TAVIK_CLASS_TYPE_DESC_CONSTRUCTORS(X) \
  X(Pcty_constr) X(Pcty_signature) X(Pcty_arrow) X(Pcty_extension) X(Pcty_open)
// clang-format on
struct class_type_desc {
  enum class kind_t : uint8_t { TAVIK_CLASS_TYPE_DESC_CONSTRUCTORS(TAVIK_ENUMERATOR) };
  kind_t kind;
};

struct class_type {
  const class_type_desc* pcty_desc;
  Location::t pcty_loc;
  attributes pcty_attributes;
  TAVIK_FIELDS(pcty_desc, pcty_loc, pcty_attributes)
};

// `c`, `['a1, ..., 'an] c`
struct Pcty_constr : node<class_type_desc, class_type_desc::kind_t::Pcty_constr> {
  loc<const Longident::t*> lid;
  arena_list<const core_type*> args;
  TAVIK_FIELDS(lid, args)
};
// `object ... end`
struct Pcty_signature : node<class_type_desc, class_type_desc::kind_t::Pcty_signature> {
  const class_signature* body;
  TAVIK_FIELDS(body)
};
// `T -> CT`, `~l:T -> CT`, `?l:T -> CT`
struct Pcty_arrow : node<class_type_desc, class_type_desc::kind_t::Pcty_arrow> {
  const Asttypes::arg_label* label;
  const core_type* arg;
  const class_type* res;
  TAVIK_FIELDS(label, arg, res)
};
// `[%id]`
struct Pcty_extension : node<class_type_desc, class_type_desc::kind_t::Pcty_extension> {
  extension ext;
  TAVIK_FIELDS(ext)
};
// `let open M in body`
struct Pcty_open : node<class_type_desc, class_type_desc::kind_t::Pcty_open> {
  const open_description* decl;
  const class_type* body;
  TAVIK_FIELDS(decl, body)
};
TAVIK_FAMILY(class_type_desc, TAVIK_CLASS_TYPE_DESC_CONSTRUCTORS)

struct class_signature {
  const core_type* pcsig_self;
  arena_list<const class_type_field*> pcsig_fields;
  TAVIK_FIELDS(pcsig_self, pcsig_fields)
};

// clang-format off
#define TAVIK_CLASS_TYPE_FIELD_DESC_CONSTRUCTORS(X)                               \
  X(Pctf_inherit) X(Pctf_val) X(Pctf_method) X(Pctf_constraint) X(Pctf_attribute) \
  X(Pctf_extension)
// clang-format on
struct class_type_field_desc {
  enum class kind_t : uint8_t { TAVIK_CLASS_TYPE_FIELD_DESC_CONSTRUCTORS(TAVIK_ENUMERATOR) };
  kind_t kind;
};

struct class_type_field {
  const class_type_field_desc* pctf_desc;
  Location::t pctf_loc;
  attributes pctf_attributes;
  TAVIK_FIELDS(pctf_desc, pctf_loc, pctf_attributes)
};

// `inherit CT`
struct Pctf_inherit : node<class_type_field_desc, class_type_field_desc::kind_t::Pctf_inherit> {
  const class_type* type;
  TAVIK_FIELDS(type)
};
// `val [mutable] [virtual] x : T`, as one tuple
struct Pctf_val : node<class_type_field_desc, class_type_field_desc::kind_t::Pctf_val> {
  std::tuple<loc<Asttypes::label>, Asttypes::mutable_flag, Asttypes::virtual_flag, const core_type*>
      value;
  TAVIK_FIELDS(value)
};
// `method [private] [virtual] m : T`, as one tuple
struct Pctf_method : node<class_type_field_desc, class_type_field_desc::kind_t::Pctf_method> {
  std::tuple<loc<Asttypes::label>, Asttypes::private_flag, Asttypes::virtual_flag, const core_type*>
      value;
  TAVIK_FIELDS(value)
};
// `constraint T1 = T2`, as one pair
struct Pctf_constraint
    : node<class_type_field_desc, class_type_field_desc::kind_t::Pctf_constraint> {
  std::pair<const core_type*, const core_type*> value;
  TAVIK_FIELDS(value)
};
// `[@@@id]`
struct Pctf_attribute : node<class_type_field_desc, class_type_field_desc::kind_t::Pctf_attribute> {
  const attribute* attr;
  TAVIK_FIELDS(attr)
};
// `[%%id]`
struct Pctf_extension : node<class_type_field_desc, class_type_field_desc::kind_t::Pctf_extension> {
  extension ext;
  TAVIK_FIELDS(ext)
};
TAVIK_FAMILY(class_type_field_desc, TAVIK_CLASS_TYPE_FIELD_DESC_CONSTRUCTORS)

// ---- Class expressions ----

// clang-format off
#define TAVIK_CLASS_EXPR_DESC_CONSTRUCTORS(X)                                         \
  X(Pcl_constr) X(Pcl_structure) X(Pcl_fun) X(Pcl_apply) X(Pcl_let) X(Pcl_constraint) \
  X(Pcl_extension) X(Pcl_open)
// clang-format on
struct class_expr_desc {
  enum class kind_t : uint8_t { TAVIK_CLASS_EXPR_DESC_CONSTRUCTORS(TAVIK_ENUMERATOR) };
  kind_t kind;
};

struct class_expr {
  const class_expr_desc* pcl_desc;
  Location::t pcl_loc;
  attributes pcl_attributes;
  TAVIK_FIELDS(pcl_desc, pcl_loc, pcl_attributes)
};

// `c`, `['a1, ..., 'an] c`
struct Pcl_constr : node<class_expr_desc, class_expr_desc::kind_t::Pcl_constr> {
  loc<const Longident::t*> lid;
  arena_list<const core_type*> args;
  TAVIK_FIELDS(lid, args)
};
// `object ... end`
struct Pcl_structure : node<class_expr_desc, class_expr_desc::kind_t::Pcl_structure> {
  const class_structure* body;
  TAVIK_FIELDS(body)
};
// `fun P -> body`, with the label and default conventions of Pexp_fun
struct Pcl_fun : node<class_expr_desc, class_expr_desc::kind_t::Pcl_fun> {
  const Asttypes::arg_label* label;
  std::optional<const expression*> default_;
  const pattern* pat;
  const class_expr* body;
  TAVIK_FIELDS(label, default_, pat, body)
};
// `fn ~l1:E1 ... En`
struct Pcl_apply : node<class_expr_desc, class_expr_desc::kind_t::Pcl_apply> {
  const class_expr* fn;
  arena_list<std::pair<const Asttypes::arg_label*, const expression*>> args;
  TAVIK_FIELDS(fn, args)
};
// `let P1 = E1 and ... in body`
struct Pcl_let : node<class_expr_desc, class_expr_desc::kind_t::Pcl_let> {
  Asttypes::rec_flag rec;
  arena_list<const value_binding*> bindings;
  const class_expr* body;
  TAVIK_FIELDS(rec, bindings, body)
};
// `(cl : type)`
struct Pcl_constraint : node<class_expr_desc, class_expr_desc::kind_t::Pcl_constraint> {
  const class_expr* cl;
  const class_type* type;
  TAVIK_FIELDS(cl, type)
};
// `[%id]`
struct Pcl_extension : node<class_expr_desc, class_expr_desc::kind_t::Pcl_extension> {
  extension ext;
  TAVIK_FIELDS(ext)
};
// `let open M in body`
struct Pcl_open : node<class_expr_desc, class_expr_desc::kind_t::Pcl_open> {
  const open_description* decl;
  const class_expr* body;
  TAVIK_FIELDS(decl, body)
};
TAVIK_FAMILY(class_expr_desc, TAVIK_CLASS_EXPR_DESC_CONSTRUCTORS)

struct class_structure {
  const pattern* pcstr_self;
  arena_list<const class_field*> pcstr_fields;
  TAVIK_FIELDS(pcstr_self, pcstr_fields)
};

// clang-format off
#define TAVIK_CLASS_FIELD_DESC_CONSTRUCTORS(X)                                                  \
  X(Pcf_inherit) X(Pcf_val) X(Pcf_method) X(Pcf_constraint) X(Pcf_initializer) X(Pcf_attribute) \
  X(Pcf_extension)
// clang-format on
struct class_field_desc {
  enum class kind_t : uint8_t { TAVIK_CLASS_FIELD_DESC_CONSTRUCTORS(TAVIK_ENUMERATOR) };
  kind_t kind;
};

struct class_field {
  const class_field_desc* pcf_desc;
  Location::t pcf_loc;
  attributes pcf_attributes;
  TAVIK_FIELDS(pcf_desc, pcf_loc, pcf_attributes)
};

// `inherit[!] cl [as alias]`: three arguments, not one tuple
struct Pcf_inherit : node<class_field_desc, class_field_desc::kind_t::Pcf_inherit> {
  Asttypes::override_flag override;
  const class_expr* cl;
  std::optional<loc<arena_string>> alias;
  TAVIK_FIELDS(override, cl, alias)
};
// `val [mutable] x = E`, `val [mutable] virtual x : T`, as one tuple
struct Pcf_val : node<class_field_desc, class_field_desc::kind_t::Pcf_val> {
  std::tuple<loc<Asttypes::label>, Asttypes::mutable_flag, const class_field_kind*> value;
  TAVIK_FIELDS(value)
};
// `method [private] m = E`, `method [private] virtual m : T`, as one tuple
struct Pcf_method : node<class_field_desc, class_field_desc::kind_t::Pcf_method> {
  std::tuple<loc<Asttypes::label>, Asttypes::private_flag, const class_field_kind*> value;
  TAVIK_FIELDS(value)
};
// `constraint T1 = T2`, as one pair
struct Pcf_constraint : node<class_field_desc, class_field_desc::kind_t::Pcf_constraint> {
  std::pair<const core_type*, const core_type*> value;
  TAVIK_FIELDS(value)
};
// `initializer E`
struct Pcf_initializer : node<class_field_desc, class_field_desc::kind_t::Pcf_initializer> {
  const expression* exp;
  TAVIK_FIELDS(exp)
};
// `[@@@id]`
struct Pcf_attribute : node<class_field_desc, class_field_desc::kind_t::Pcf_attribute> {
  const attribute* attr;
  TAVIK_FIELDS(attr)
};
// `[%%id]`
struct Pcf_extension : node<class_field_desc, class_field_desc::kind_t::Pcf_extension> {
  extension ext;
  TAVIK_FIELDS(ext)
};
TAVIK_FAMILY(class_field_desc, TAVIK_CLASS_FIELD_DESC_CONSTRUCTORS)

#define TAVIK_CLASS_FIELD_KIND_CONSTRUCTORS(X) X(Field_virtual) X(Field_concrete)
struct class_field_kind {
  enum class kind_t : uint8_t { TAVIK_CLASS_FIELD_KIND_CONSTRUCTORS(TAVIK_ENUMERATOR) };
  kind_t kind;
};
// A virtual field with its type.
struct Field_virtual : node<class_field_kind, class_field_kind::kind_t::Field_virtual> {
  const core_type* type;
  TAVIK_FIELDS(type)
};
// A defined field; `Override` for `val!` and `method!`.
struct Field_concrete : node<class_field_kind, class_field_kind::kind_t::Field_concrete> {
  Asttypes::override_flag override;
  const expression* exp;
  TAVIK_FIELDS(override, exp)
};
TAVIK_FAMILY(class_field_kind, TAVIK_CLASS_FIELD_KIND_CONSTRUCTORS)

// ---- Toplevel phrases ----

#define TAVIK_TOPLEVEL_PHRASE_CONSTRUCTORS(X) X(Ptop_def) X(Ptop_dir)
struct toplevel_phrase {
  enum class kind_t : uint8_t { TAVIK_TOPLEVEL_PHRASE_CONSTRUCTORS(TAVIK_ENUMERATOR) };
  kind_t kind;
};
// Items to evaluate.
struct Ptop_def : node<toplevel_phrase, toplevel_phrase::kind_t::Ptop_def> {
  structure items;
  TAVIK_FIELDS(items)
};
// `#name argument`
struct Ptop_dir : node<toplevel_phrase, toplevel_phrase::kind_t::Ptop_dir> {
  const toplevel_directive* dir;
  TAVIK_FIELDS(dir)
};
TAVIK_FAMILY(toplevel_phrase, TAVIK_TOPLEVEL_PHRASE_CONSTRUCTORS)

struct toplevel_directive {
  loc<arena_string> pdir_name;  // without the `#`
  std::optional<const directive_argument*> pdir_arg;
  Location::t pdir_loc;
  TAVIK_FIELDS(pdir_name, pdir_arg, pdir_loc)
};

// clang-format off
#define TAVIK_DIRECTIVE_ARGUMENT_DESC_CONSTRUCTORS(X) \
  X(Pdir_string) X(Pdir_int) X(Pdir_ident) X(Pdir_bool)
// clang-format on
struct directive_argument_desc {
  enum class kind_t : uint8_t { TAVIK_DIRECTIVE_ARGUMENT_DESC_CONSTRUCTORS(TAVIK_ENUMERATOR) };
  kind_t kind;
};
struct Pdir_string : node<directive_argument_desc, directive_argument_desc::kind_t::Pdir_string> {
  arena_string text;
  TAVIK_FIELDS(text)
};
// An integer literal as written and its suffix letter, as in PConst_int.
struct Pdir_int : node<directive_argument_desc, directive_argument_desc::kind_t::Pdir_int> {
  arena_string literal;
  std::optional<char> suffix;
  TAVIK_FIELDS(literal, suffix)
};
// A bare (not located) long identifier.
struct Pdir_ident : node<directive_argument_desc, directive_argument_desc::kind_t::Pdir_ident> {
  const Longident::t* lid;
  TAVIK_FIELDS(lid)
};
struct Pdir_bool : node<directive_argument_desc, directive_argument_desc::kind_t::Pdir_bool> {
  bool value;
  TAVIK_FIELDS(value)
};
TAVIK_FAMILY(directive_argument_desc, TAVIK_DIRECTIVE_ARGUMENT_DESC_CONSTRUCTORS)

struct directive_argument {
  const directive_argument_desc* pdira_desc;
  Location::t pdira_loc;
  TAVIK_FIELDS(pdira_desc, pdira_loc)
};

// ---- Tree files ----
//
// A structure (implementation) or signature (interface) as one serialised value, the payload
// of tree files; a toplevel phrase likewise. Reading allocates the tree in `a` and fails with a
// Failure naming the expected shape when the value is not a tree of this layout.

void output_structure(out_channel& oc, const structure& str);
void output_signature(out_channel& oc, const signature& sg);
structure input_structure(in_channel& ic, Arena& a);
signature input_signature(in_channel& ic, Arena& a);

std::string structure_to_bytes(const structure& str);
std::string signature_to_bytes(const signature& sg);
std::string toplevel_phrase_to_bytes(const toplevel_phrase* phrase);
structure structure_of_bytes(std::string_view bytes, Arena& a);
signature signature_of_bytes(std::string_view bytes, Arena& a);
const toplevel_phrase* toplevel_phrase_of_bytes(std::string_view bytes, Arena& a);

}  // namespace tavik::Parsetree
