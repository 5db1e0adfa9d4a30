// The typed tree: what the typers of expressions, patterns, classes and modules build from a
// parse tree, each node annotated with its type (or module type, or class type), the environment
// it was typed in and the declarations and paths its names were resolved to. Translation reads
// it, typed-tree files store it.
//
// It copies the parse tree's choices (parsing/parsetree.h, docs/architecture.md "The parse tree,
// the model for the other trees"): one header for the whole tree, every record held by
// `const T*`, descriptions as node families, located values and tuples held by value. Nodes are
// allocated in the types layer's current arena (`Typing_arena::current().make(...)`) and never
// changed once built; the type nodes they point to may still change while the unit is typed,
// and so may the one cell of the tree, the row of a `Tpat_variant`.
//
// The constructor and field orders below are the layout of typed-tree files. Each family lists
// its constructors without arguments first, then the others, each group in the order of its
// stored numbering. Environments are `const Env::t*`, only declared here.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <utility>

#include "tavik/parsing/asttypes.h"
#include "tavik/typing/types/types.h"
#include "tavik/typing/types/types_decls.h"
#include "tavik/utils/arena.h"
#include "tavik/utils/interned_string.h"
#include "tavik/utils/layout.h"
#include "tavik/utils/location_t.h"

namespace tavik {
// Ties the records of a compilation unit into one graph of pointers: a structure holds items,
// items hold bindings, and these lead to patterns and expressions, which lead back to modules,
// classes and written types. The usual node is a pair: a record with location, type, environment
// and attributes, pointing to a description whose `kind` tells which alternative struct it is.
// Smaller choices, such as `meth` or `with_constraint`, are families without such a record. A new
// constructor needs its name in the family's list and a struct over `node` with the matching kind;
// both positions and the order in `TAVIK_FIELDS` matter to stored files.
class in_channel;
class out_channel;
namespace Env {
struct t;
}
namespace Shape {
// Used by `implementation` alone, through a pointer; the nodes inside the tree carry no shape.
struct t;
}
namespace Longident {
// The name as the source wrote it. Nodes that refer to something by name usually hold this beside
// the `Path::t` it resolved to: after `open M`, a use of `x` has the identifier `x` here and the
// path `M.x`.
struct t;
}
namespace Path {
// The resolved counterpart of a `Longident::t`. Code that asks which entity is meant must compare
// paths, since one entity can be written in several ways.
struct t;
}
namespace Ident {
struct t;
}
namespace Primitive {
// Needed for `Coerce_primitive` alone; an `external` declaration in the tree keeps its strings in
// `val_prim` instead.
struct description;
}
namespace Parsetree {
struct attribute;
// Needed for the index of `Texp_for`, which keeps the parse tree's pattern. Other patterns in the
// tree are `Typedtree::pattern`.
struct pattern;
}  // namespace Parsetree
}  // namespace tavik

namespace tavik::Typedtree {

using Asttypes::loc;

// The records refer to each other in cycles, for instance an expression to a `value_binding` and
// that back to an expression, so the names come before the first definition. Fields hold pointers,
// or lists and optionals of pointers, for which an incomplete type is enough.
struct expression;
struct case_;
struct value_binding;
struct binding_op;
struct pattern;
struct structure;
struct structure_item;
struct signature;
struct signature_item;
struct value_description;
struct module_substitution;
struct module_expr;
struct module_type;
struct functor_parameter;
struct module_binding;
struct module_declaration;
struct module_type_declaration;
struct with_constraint;
struct module_coercion;
// Declared ahead because `Texp_open` and the `open` items use pointers to its instances long
// before the template is defined. The short names `open_declaration` and `open_description` come
// only after the definition, so those earlier uses spell the instance out.
template <class T>
struct open_infos;
template <class T>
struct include_infos;
struct core_type;
struct package_type;
struct row_field;
struct object_field;
struct type_declaration;
struct type_kind;
struct label_declaration;
struct constructor_declaration;
struct constructor_arguments;
struct type_extension;
struct type_exception;
struct extension_constructor;
struct extension_constructor_kind;
struct class_expr;
struct class_structure;
struct class_field;
struct class_field_kind;
struct class_type;
struct class_signature;
struct class_type_field;
// Declared ahead for `Tstr_class`, `Tstr_class_type` and the class items of signatures, which hold
// pointers to instances and so do not need the definition yet.
template <class T>
struct class_infos;

// ---- Shared parts ----

using attribute = Parsetree::attribute;
using attributes = arena_list<const Parsetree::attribute*>;  // the parse tree's, in order
using environment = const Env::t*;
// A constructor's or class's explicitly named type variables, as written.
using type_variables = arena_list<loc<arena_string>>;
// The parameters of a type, class or type extension with their annotations.
using type_parameters =
    arena_list<std::pair<const core_type*, std::pair<Asttypes::variance, Asttypes::injectivity>>>;
// An argument of an application: absent for an omitted (labelled) parameter.
using argument = std::pair<const Asttypes::arg_label*, std::optional<const expression*>>;
// The row a `Tpat_variant` was typed against: a cell of its own (one-field block), stored in
// after the node is built and shared between the patterns of one variant type.
using row_cell = Types::ref<const Types::row_desc*>;

// A recursion flag with the declarations or bindings of its group, as the walkers of the tree
// take them (tast_iterator.h, tast_mapper.h).
using type_declaration_group = std::pair<Asttypes::rec_flag, arena_list<const type_declaration*>>;
using value_binding_group = std::pair<Asttypes::rec_flag, arena_list<const value_binding*>>;

// Whether a match covers every value (from the exhaustiveness check).
enum class partial : uint8_t { Partial, Total };
// The 2 is the number of enumerators of `partial`; the two have to change together.
TAVIK_ENUM_SIZE(partial, 2)

// ---- Expressions ----

// clang-format off
#define TAVIK_TYPEDTREE_EXP_EXTRA_CONSTRUCTORS(X) \
  X(Texp_constraint) X(Texp_coerce) X(Texp_poly) X(Texp_newtype)
// clang-format on
// What typing an expression peeled off around it: `(e : t)`, `(e : t1 :> t2)`, the body of a
// method, `fun (type t) -> e`.
struct exp_extra {
  // The enumerators have the names of the alternative structs. There is no clash because the enum
  // is scoped: `Texp_coerce` is the struct and `exp_extra::kind_t::Texp_coerce` its tag.
  enum class kind_t : uint8_t { TAVIK_TYPEDTREE_EXP_EXTRA_CONSTRUCTORS(TAVIK_ENUMERATOR) };
  kind_t kind;
};
// Holds the annotation only. The constrained expression is the one whose `exp_extra` list contains
// this entry, so `(e : t)` gives the node of `e` with one entry more and no node around it.
struct Texp_constraint : node<exp_extra, exp_extra::kind_t::Texp_constraint> {
  const core_type* type;
  TAVIK_FIELDS(type)
};
struct Texp_coerce : node<exp_extra, exp_extra::kind_t::Texp_coerce> {
  // Absent for the short form `(e :> t2)`, present for `(e : t1 :> t2)`.
  std::optional<const core_type*> from;
  const core_type* to;
  TAVIK_FIELDS(from, to)
};
struct Texp_poly : node<exp_extra, exp_extra::kind_t::Texp_poly> {
  // Absent when the method's body comes without a written type, so a reader must not take the
  // entry itself as proof of an annotation.
  std::optional<const core_type*> type;
  TAVIK_FIELDS(type)
};
struct Texp_newtype : node<exp_extra, exp_extra::kind_t::Texp_newtype> {
  arena_string name;
  TAVIK_FIELDS(name)
};
// The constructor list is used a second time here, below the structs, where its names denote
// types; in `kind_t` the same names became enumerators.
TAVIK_FAMILY(exp_extra, TAVIK_TYPEDTREE_EXP_EXTRA_CONSTRUCTORS)

// clang-format off
#define TAVIK_TYPEDTREE_EXPRESSION_DESC_CONSTRUCTORS(X)                                          \
  X(Texp_unreachable) X(Texp_ident) X(Texp_constant) X(Texp_let) X(Texp_function) X(Texp_apply)   \
  X(Texp_match) X(Texp_try) X(Texp_tuple) X(Texp_construct) X(Texp_variant) X(Texp_record)        \
  X(Texp_field) X(Texp_setfield) X(Texp_array) X(Texp_ifthenelse) X(Texp_sequence) X(Texp_while)  \
  X(Texp_for) X(Texp_send) X(Texp_new) X(Texp_instvar) X(Texp_setinstvar) X(Texp_override)        \
  X(Texp_letmodule) X(Texp_letexception) X(Texp_assert) X(Texp_lazy) X(Texp_object) X(Texp_pack)  \
  X(Texp_letop) X(Texp_extension_constructor) X(Texp_open)
// clang-format on
struct expression_desc {
  // The 33 constructors fit the `uint8_t` tag. `Texp_unreachable` comes first as the only one
  // without arguments, and `Texp_ident` opens the group with arguments, so inserting a name in the
  // middle renumbers those after it.
  enum class kind_t : uint8_t { TAVIK_TYPEDTREE_EXPRESSION_DESC_CONSTRUCTORS(TAVIK_ENUMERATOR) };
  kind_t kind;
};

// For `((e : t1) : t2)` the description is that of `e`, and `exp_extra` has two entries, `t2` and
// then `t1`. Each entry has a location and attributes of its own, so `exp_loc` and
// `exp_attributes` belong to the expression inside. The entry type is written
// `Typedtree::exp_extra` because the field has the same name, and the plain name would change its
// meaning within the record.
struct expression {
  const expression_desc* exp_desc;
  Location::t exp_loc;
  // Outermost first.
  arena_list<std::tuple<const Typedtree::exp_extra*, Location::t, attributes>> exp_extra;
  // The type at this very use, already instantiated. The default mapper copies the pointer, so a
  // rebuilt expression shares the type node with the original, and a later change to the type is
  // seen through both.
  Types::type_expr* exp_type;
  environment exp_env;
  attributes exp_attributes;
  TAVIK_FIELDS(exp_desc, exp_loc, exp_extra, exp_type, exp_env, exp_attributes)
};

// The method of a `Texp_send`.
#define TAVIK_TYPEDTREE_METH_CONSTRUCTORS(X) X(Tmeth_name) X(Tmeth_val) X(Tmeth_ancestor)
// The receiver decides the alternative: `o#m` on an ordinary object keeps just the name, a call on
// the object of the class being defined has the method's identifier, and `super#m` after `inherit
// c as super` has an identifier too.
struct meth {
  enum class kind_t : uint8_t { TAVIK_TYPEDTREE_METH_CONSTRUCTORS(TAVIK_ENUMERATOR) };
  kind_t kind;
};
struct Tmeth_name : node<meth, meth::kind_t::Tmeth_name> {
  arena_string name;
  TAVIK_FIELDS(name)
};
// A method of the class being defined.
struct Tmeth_val : node<meth, meth::kind_t::Tmeth_val> {
  const Ident::t* id;
  TAVIK_FIELDS(id)
};
// A method of an ancestor, and the path of the object of the class.
struct Tmeth_ancestor : node<meth, meth::kind_t::Tmeth_ancestor> {
  const Ident::t* id;
  const Path::t* self;
  TAVIK_FIELDS(id, self)
};
TAVIK_FAMILY(meth, TAVIK_TYPEDTREE_METH_CONSTRUCTORS)

// A field of a `Texp_record`.
#define TAVIK_TYPEDTREE_RECORD_LABEL_DEFINITION_CONSTRUCTORS(X) X(Kept) X(Overridden)
struct record_label_definition {
  // A record expression gives each label exactly one of these two, so a reader can go through the
  // labels by position without searching. `Kept` makes sense only next to a record to take the
  // field from, the `extended` of `Texp_record`.
  enum class kind_t : uint8_t {
    TAVIK_TYPEDTREE_RECORD_LABEL_DEFINITION_CONSTRUCTORS(TAVIK_ENUMERATOR)
  };
  kind_t kind;
};
// Taken from the extended record: the field's type.
struct Kept : node<record_label_definition, record_label_definition::kind_t::Kept> {
  // The type of the field in this expression. There is no sub-expression to ask for it, which is
  // why the entry has to carry it.
  Types::type_expr* type;
  TAVIK_FIELDS(type)
};
struct Overridden : node<record_label_definition, record_label_definition::kind_t::Overridden> {
  loc<const Longident::t*> lid;
  const expression* exp;
  TAVIK_FIELDS(lid, exp)
};
TAVIK_FAMILY(record_label_definition, TAVIK_TYPEDTREE_RECORD_LABEL_DEFINITION_CONSTRUCTORS)

// One entry per label of the record type, in position order.
using record_fields =
    arena_array<std::pair<const Types::label_description*, const record_label_definition*>>;

// `.`, a branch declared impossible
struct Texp_unreachable : node<expression_desc, expression_desc::kind_t::Texp_unreachable> {};
// `desc` describes the value as declared, with its general type; the instance chosen for this use
// is the `exp_type` of the enclosing expression. For a polymorphic identity function applied to an
// integer, the first stays general and the second is `int -> int`.
struct Texp_ident : node<expression_desc, expression_desc::kind_t::Texp_ident> {
  const Path::t* path;
  loc<const Longident::t*> lid;
  const Types::value_description* desc;
  TAVIK_FIELDS(path, lid, desc)
};
struct Texp_constant : node<expression_desc, expression_desc::kind_t::Texp_constant> {
  Asttypes::constant value;
  TAVIK_FIELDS(value)
};
struct Texp_let : node<expression_desc, expression_desc::kind_t::Texp_let> {
  // Decides the scope of the bound names: in `let x = x + 1 in body` without `rec`, the `x` on the
  // right is an outer one. `rec` and `bindings` are the two halves of a `value_binding_group`.
  Asttypes::rec_flag rec;
  arena_list<const value_binding*> bindings;
  const expression* body;
  TAVIK_FIELDS(rec, bindings, body)
};
// `function` and `fun`: the parameter's label and identifier, the cases over it.
struct Texp_function : node<expression_desc, expression_desc::kind_t::Texp_function> {
  // One node takes one parameter, so `fun a b -> e` is a function whose single case has a second
  // function as its right-hand side.
  const Asttypes::arg_label* label;
  // The parameter has an identifier even when the source has only patterns, as in `function 0 -> a
  // | n -> b`; the cases are matched against the value it names.
  const Ident::t* param;
  arena_list<const case_*> cases;
  // Written with its namespace because the field has the name of its type, which could not be used
  // unqualified here.
  Typedtree::partial partial;
  TAVIK_FIELDS(label, param, cases, partial)
};
// With `f` of type `a:int -> b:int -> int`, `f ~b:2` has two entries, `a` without an expression
// and `b` with `2`, and the result is still a function of `a`. Code that walks `args` must
// therefore test each expression for presence.
struct Texp_apply : node<expression_desc, expression_desc::kind_t::Texp_apply> {
  const expression* fn;
  arena_list<argument> args;
  TAVIK_FIELDS(fn, args)
};
// The cases are over computation patterns (they may match exceptions).
struct Texp_match : node<expression_desc, expression_desc::kind_t::Texp_match> {
  const expression* exp;
  // In `match e with x -> a | exception E -> b` the first case has a `Tpat_value` over the
  // variable and the second a `Tpat_exception`; both are in this one list, in source order.
  arena_list<const case_*> cases;
  Typedtree::partial partial;
  TAVIK_FIELDS(exp, cases, partial)
};
// Has no `partial`, unlike a match: an exception that no case accepts simply continues to
// propagate, so a list that does not cover everything is normal.
struct Texp_try : node<expression_desc, expression_desc::kind_t::Texp_try> {
  const expression* exp;
  arena_list<const case_*> cases;
  TAVIK_FIELDS(exp, cases)
};
struct Texp_tuple : node<expression_desc, expression_desc::kind_t::Texp_tuple> {
  arena_list<const expression*> exps;
  TAVIK_FIELDS(exps)
};
struct Texp_construct : node<expression_desc, expression_desc::kind_t::Texp_construct> {
  loc<const Longident::t*> lid;
  const Types::constructor_description* desc;
  // One expression per argument of the constructor, none for a constant one. `C (a, b)` has two
  // entries when `C` takes two arguments, but a single tuple expression when `C` takes one pair.
  arena_list<const expression*> args;
  TAVIK_FIELDS(lid, desc, args)
};
struct Texp_variant : node<expression_desc, expression_desc::kind_t::Texp_variant> {
  Asttypes::label tag;
  // At most one argument, in contrast to `Texp_construct`: the tag in `` `A (1, 2) `` has one, a
  // tuple expression. Absent for a bare tag.
  std::optional<const expression*> arg;
  TAVIK_FIELDS(tag, arg)
};
struct Texp_record : node<expression_desc, expression_desc::kind_t::Texp_record> {
  // For a record type with labels `a`, `b` and `c`, `{ r with b = 1 }` has three entries: `a`
  // kept, `b` overridden, `c` kept. The written order of the fields does not show in the array;
  // the `lid` of an overridden entry still has the source location.
  const record_fields* fields;
  const Types::record_representation* representation;
  // The `r` of `{ r with ... }`. Without it nothing can be kept, so the entries of `fields` are
  // then all overridden.
  std::optional<const expression*> extended;
  TAVIK_FIELDS(fields, representation, extended)
};
struct Texp_field : node<expression_desc, expression_desc::kind_t::Texp_field> {
  const expression* record;
  loc<const Longident::t*> lid;
  const Types::label_description* label;
  TAVIK_FIELDS(record, lid, label)
};
struct Texp_setfield : node<expression_desc, expression_desc::kind_t::Texp_setfield> {
  const expression* record;
  loc<const Longident::t*> lid;
  // Tells which field is meant; `lid` is just how the source wrote it, possibly qualified by a
  // module.
  const Types::label_description* label;
  const expression* value;
  TAVIK_FIELDS(record, lid, label, value)
};
struct Texp_array : node<expression_desc, expression_desc::kind_t::Texp_array> {
  arena_list<const expression*> exps;
  TAVIK_FIELDS(exps)
};
struct Texp_ifthenelse : node<expression_desc, expression_desc::kind_t::Texp_ifthenelse> {
  const expression* cond;
  const expression* then_exp;
  // Absent for `if c then e` without `else`, where a false condition yields unit.
  std::optional<const expression*> else_exp;
  TAVIK_FIELDS(cond, then_exp, else_exp)
};
// Holds exactly two expressions; a longer sequence nests to the right, so `a; b; c` is `a`
// followed by the sequence of `b` and `c`.
struct Texp_sequence : node<expression_desc, expression_desc::kind_t::Texp_sequence> {
  const expression* first;
  const expression* second;
  TAVIK_FIELDS(first, second)
};
struct Texp_while : node<expression_desc, expression_desc::kind_t::Texp_while> {
  const expression* cond;
  const expression* body;
  TAVIK_FIELDS(cond, body)
};
// The index as an identifier and as the parse tree's pattern it was written as.
struct Texp_for : node<expression_desc, expression_desc::kind_t::Texp_for> {
  const Ident::t* id;
  // Not a typed pattern, so neither walker has an operation for it, and the default mapper copies
  // the pointer. The loop's variable is `id`.
  const Parsetree::pattern* pat;
  // The left bound in either direction: `for i = 10 downto 1` has 10 here and 1 in `stop`, and
  // `direction` tells how to count.
  const expression* start;
  const expression* stop;
  Asttypes::direction_flag direction;
  const expression* body;
  TAVIK_FIELDS(id, pat, start, stop, direction, body)
};
struct Texp_send : node<expression_desc, expression_desc::kind_t::Texp_send> {
  const expression* obj;
  const Typedtree::meth* method;
  TAVIK_FIELDS(obj, method)
};
struct Texp_new : node<expression_desc, expression_desc::kind_t::Texp_new> {
  const Path::t* path;
  loc<const Longident::t*> lid;
  // The declaration found for `path`. The type of the new object is the `exp_type` of the
  // expression, as for other nodes.
  const Types::class_declaration* decl;
  TAVIK_FIELDS(path, lid, decl)
};
// An instance variable: the path of the object, that of the variable, the name written.
struct Texp_instvar : node<expression_desc, expression_desc::kind_t::Texp_instvar> {
  const Path::t* self;
  // The variable by its resolved path; `name` keeps the spelling and location. Reading and
  // assigning are separate alternatives, this one and `Texp_setinstvar`, with the same first three
  // fields.
  const Path::t* var;
  loc<arena_string> name;
  TAVIK_FIELDS(self, var, name)
};
struct Texp_setinstvar : node<expression_desc, expression_desc::kind_t::Texp_setinstvar> {
  const Path::t* self;
  const Path::t* var;
  loc<arena_string> name;
  const expression* value;
  TAVIK_FIELDS(self, var, name, value)
};
// `{< x = e; ... >}`
struct Texp_override : node<expression_desc, expression_desc::kind_t::Texp_override> {
  const Path::t* self;
  // Lists just the variables that are written: on an object with `x` and `y`, `{< x = 1 >}` has
  // one entry, and `y` keeps its value in the copy.
  arena_list<std::tuple<const Ident::t*, loc<arena_string>, const expression*>> fields;
  TAVIK_FIELDS(self, fields)
};
// No identifier and no name for `let module _ = ...`.
struct Texp_letmodule : node<expression_desc, expression_desc::kind_t::Texp_letmodule> {
  // When absent, the body has no way to refer to the module, but `mod` is still part of the
  // expression and has to be visited and evaluated.
  std::optional<const Ident::t*> id;
  // The optional is inside the located value, so even `_` has a location.
  loc<std::optional<arena_string>> name;
  // Tells whether the module is there at run time; a module that is only an alias can be absent.
  // `module_binding` and `module_declaration` carry the same flag.
  Types::module_presence presence;
  const module_expr* mod;
  const expression* body;
  TAVIK_FIELDS(id, name, presence, mod, body)
};
struct Texp_letexception : node<expression_desc, expression_desc::kind_t::Texp_letexception> {
  const extension_constructor* constructor;
  const expression* body;
  TAVIK_FIELDS(constructor, body)
};
struct Texp_assert : node<expression_desc, expression_desc::kind_t::Texp_assert> {
  const expression* exp;
  TAVIK_FIELDS(exp)
};
struct Texp_lazy : node<expression_desc, expression_desc::kind_t::Texp_lazy> {
  const expression* exp;
  TAVIK_FIELDS(exp)
};
struct Texp_object : node<expression_desc, expression_desc::kind_t::Texp_object> {
  // An immediate object `object ... end` has the same body record as a class, so operations on
  // `class_structure` and `class_field` also meet the objects inside expressions.
  const class_structure* body;
  arena_list<interned_string> methods;
  TAVIK_FIELDS(body, methods)
};
struct Texp_pack : node<expression_desc, expression_desc::kind_t::Texp_pack> {
  // Just the module. The signature it is packed with is found in the `exp_type` of the enclosing
  // expression, whose type is a package type.
  const module_expr* mod;
  TAVIK_FIELDS(mod)
};
// `let* p = e and* ... in body`: the body is one case over the parameter.
struct Texp_letop : node<expression_desc, expression_desc::kind_t::Texp_letop> {
  // For `let* x = a and* y = b in e` this has the operand `a`, and `ands` has one entry with `b`.
  // Neither has a pattern: `x` and `y` are together in the left-hand side of `body`, matched
  // against the combined value named by `param`.
  const binding_op* let_;
  arena_list<const binding_op*> ands;
  const Ident::t* param;
  const case_* body;
  // About the pattern of the single case in `body`: `Partial` when some combined value does not
  // match it.
  Typedtree::partial partial;
  TAVIK_FIELDS(let_, ands, param, body, partial)
};
// `[%extension_constructor C]`
struct Texp_extension_constructor
    : node<expression_desc, expression_desc::kind_t::Texp_extension_constructor> {
  loc<const Longident::t*> lid;
  const Path::t* path;
  TAVIK_FIELDS(lid, path)
};
struct Texp_open : node<expression_desc, expression_desc::kind_t::Texp_open> {
  // The general form, over a module expression, so both `let open M in e` and an open of a written
  // structure fit. The instance is spelled out since `open_declaration` is defined further down.
  const open_infos<const module_expr*>* decl;
  const expression* body;
  TAVIK_FIELDS(decl, body)
};
TAVIK_FAMILY(expression_desc, TAVIK_TYPEDTREE_EXPRESSION_DESC_CONSTRUCTORS)

// One arm of a match. (`case` is a C++ keyword.)
struct case_ {
  // Shared by functions, matches, handlers and `Texp_letop`. The owner decides the sort of
  // pattern: under `Texp_match` it is a computation pattern, elsewhere a value pattern, although
  // the C++ type is the same.
  const pattern* c_lhs;
  // When present, the arm applies only if the pattern matches and the guard is true, so a guarded
  // arm cannot be counted on to cover the values of its pattern.
  std::optional<const expression*> c_guard;
  const expression* c_rhs;
  TAVIK_FIELDS(c_lhs, c_guard, c_rhs)
};

// The left-hand side may be a whole pattern, so one binding can introduce several names or none:
// `let (a, b) = e` is one record with a tuple pattern.
struct value_binding {
  const pattern* vb_pat;
  const expression* vb_expr;
  attributes vb_attributes;
  Location::t vb_loc;
  TAVIK_FIELDS(vb_pat, vb_expr, vb_attributes, vb_loc)
};

// `let*` or `and*` with its operator resolved.
struct binding_op {
  const Path::t* bop_op_path;
  loc<arena_string> bop_op_name;
  // The operator as declared; `bop_op_type` is the type it has at this use. Both are needed
  // because an operator is usually polymorphic and each use has its own instance.
  const Types::value_description* bop_op_val;
  Types::type_expr* bop_op_type;
  // The expression to the right of `=`. The pattern to the left is not here but in the case of the
  // owning `Texp_letop`.
  const expression* bop_exp;
  Location::t bop_loc;
  TAVIK_FIELDS(bop_op_path, bop_op_name, bop_op_val, bop_op_type, bop_exp, bop_loc)
};

// ---- Patterns ----

// clang-format off
#define TAVIK_TYPEDTREE_PAT_EXTRA_CONSTRUCTORS(X) \
  X(Tpat_extra_unpack) X(Tpat_extra_constraint) X(Tpat_extra_type) X(Tpat_extra_open)
// clang-format on
// What typing a pattern peeled off around it: `(module M)`, `(p : t)`, `#t`, `M.(p)`.
struct pat_extra {
  enum class kind_t : uint8_t { TAVIK_TYPEDTREE_PAT_EXTRA_CONSTRUCTORS(TAVIK_ENUMERATOR) };
  kind_t kind;
};
// Carries no data: that the pattern was written as `(module M)` is all there is to record, and the
// module's name is in the pattern itself.
struct Tpat_extra_unpack : node<pat_extra, pat_extra::kind_t::Tpat_extra_unpack> {};
struct Tpat_extra_constraint : node<pat_extra, pat_extra::kind_t::Tpat_extra_constraint> {
  const core_type* type;
  TAVIK_FIELDS(type)
};
// Remembers that `#t` was written. The pattern that carries this entry has been expanded to the
// tags of `t`, so matching does not need the entry.
struct Tpat_extra_type : node<pat_extra, pat_extra::kind_t::Tpat_extra_type> {
  const Path::t* path;
  loc<const Longident::t*> lid;
  TAVIK_FIELDS(path, lid)
};
struct Tpat_extra_open : node<pat_extra, pat_extra::kind_t::Tpat_extra_open> {
  const Path::t* path;
  loc<const Longident::t*> lid;
  // The environment for the pattern inside the parentheses, with the names of `M` opened.
  environment env;
  TAVIK_FIELDS(path, lid, env)
};
TAVIK_FAMILY(pat_extra, TAVIK_TYPEDTREE_PAT_EXTRA_CONSTRUCTORS)

// clang-format off
#define TAVIK_TYPEDTREE_PATTERN_DESC_CONSTRUCTORS(X)                                            \
  X(Tpat_any) X(Tpat_var) X(Tpat_alias) X(Tpat_constant) X(Tpat_tuple) X(Tpat_construct)         \
  X(Tpat_variant) X(Tpat_record) X(Tpat_array) X(Tpat_lazy) X(Tpat_value) X(Tpat_exception)     \
  X(Tpat_or)
// clang-format on
// Value and computation patterns are one family: a computation pattern may also match
// exceptions at its top (`Tpat_exception`, or an or-pattern of such), and a value pattern
// becomes one through `Tpat_value`.
struct pattern_desc {
  // Value and computation patterns share this enum and the record `pattern`, so the C++ types do
  // not keep them apart. Whoever builds a node must put `Tpat_value` around a value pattern where
  // a computation pattern is expected.
  enum class kind_t : uint8_t { TAVIK_TYPEDTREE_PATTERN_DESC_CONSTRUCTORS(TAVIK_ENUMERATOR) };
  kind_t kind;
};

// Laid out like `expression`: for `((p : t1) : t2)` the description is that of `p`, and
// `pat_extra` has `t2` and then `t1`. Code that reads the description alone therefore does not see
// written constraints.
struct pattern {
  const pattern_desc* pat_desc;
  Location::t pat_loc;
  // Outermost first.
  arena_list<std::tuple<const Typedtree::pat_extra*, Location::t, attributes>> pat_extra;
  Types::type_expr* pat_type;
  environment pat_env;
  attributes pat_attributes;
  TAVIK_FIELDS(pat_desc, pat_loc, pat_extra, pat_type, pat_env, pat_attributes)
};

struct Tpat_any : node<pattern_desc, pattern_desc::kind_t::Tpat_any> {};
// The identifier stands for the binding and the name is the spelling. Two variables both written
// `x` have different identifiers, so uses have to be matched by `id`.
struct Tpat_var : node<pattern_desc, pattern_desc::kind_t::Tpat_var> {
  const Ident::t* id;
  loc<arena_string> name;
  TAVIK_FIELDS(id, name)
};
// `p as x` binds the whole matched value to `x`, in addition to what `p` binds, so a collector of
// bound variables has to continue into `pat`.
struct Tpat_alias : node<pattern_desc, pattern_desc::kind_t::Tpat_alias> {
  const pattern* pat;
  const Ident::t* id;
  loc<arena_string> name;
  TAVIK_FIELDS(pat, id, name)
};
struct Tpat_constant : node<pattern_desc, pattern_desc::kind_t::Tpat_constant> {
  Asttypes::constant value;
  TAVIK_FIELDS(value)
};
struct Tpat_tuple : node<pattern_desc, pattern_desc::kind_t::Tpat_tuple> {
  arena_list<const pattern*> pats;
  TAVIK_FIELDS(pats)
};
// The existential annotation `C (type a b) p`: the identifiers made for the names written, with
// their locations, and the typed type expression.
struct Tpat_construct : node<pattern_desc, pattern_desc::kind_t::Tpat_construct> {
  loc<const Longident::t*> lid;
  const Types::constructor_description* desc;
  // One pattern per argument of the constructor and none for a constant one, the same convention
  // as the arguments of `Texp_construct`.
  arena_list<const pattern*> args;
  // The pair keeps the identifiers with the annotation because the written type may mention them;
  // code that renames one has to rename the other.
  std::optional<std::pair<arena_list<loc<const Ident::t*>>, const core_type*>> existentials;
  TAVIK_FIELDS(lid, desc, args, existentials)
};
// `row` is not const: finishing the pattern stores the row in it.
struct Tpat_variant : node<pattern_desc, pattern_desc::kind_t::Tpat_variant> {
  Asttypes::label tag;
  std::optional<const pattern*> arg;
  // Patterns of one variant type point to the same cell, so one store finishes them all. A rebuild
  // has to keep the pointer: a pattern with a fresh cell would miss a row stored later.
  row_cell* row;
  TAVIK_FIELDS(tag, arg, row)
};
// Lists the labels that are written, not one per label of the type as `Texp_record` does. On a
// record with `a`, `b` and `c`, `{ b = p; _ }` has one entry, and the position comes from its
// label description.
struct Tpat_record : node<pattern_desc, pattern_desc::kind_t::Tpat_record> {
  arena_list<std::tuple<loc<const Longident::t*>, const Types::label_description*, const pattern*>>
      fields;
  // Tells whether the pattern ended in `; _`, that is, whether labels were left out on purpose.
  Asttypes::closed_flag closed;
  TAVIK_FIELDS(fields, closed)
};
struct Tpat_array : node<pattern_desc, pattern_desc::kind_t::Tpat_array> {
  arena_list<const pattern*> pats;
  TAVIK_FIELDS(pats)
};
// Matching against this forces the suspended value, so unlike most patterns it can run code and
// raise.
struct Tpat_lazy : node<pattern_desc, pattern_desc::kind_t::Tpat_lazy> {
  const pattern* pat;
  TAVIK_FIELDS(pat)
};
// A value pattern used as a computation pattern.
struct Tpat_value : node<pattern_desc, pattern_desc::kind_t::Tpat_value> {
  // The step from a value pattern to a computation pattern: the case `x -> a` of a match has this
  // node at the top and the variable below it. The inner pattern is a value pattern again.
  const pattern* pat;
  TAVIK_FIELDS(pat)
};
// `exception p`, p a value pattern.
struct Tpat_exception : node<pattern_desc, pattern_desc::kind_t::Tpat_exception> {
  // Matched against an exception raised while the scrutinee is evaluated; an exception from the
  // right-hand side of a case is not covered.
  const pattern* pat;
  TAVIK_FIELDS(pat)
};
struct Tpat_or : node<pattern_desc, pattern_desc::kind_t::Tpat_or> {
  const pattern* left;
  const pattern* right;
  // Present when the alternatives come from expanding `#t`, absent for an or-pattern that was
  // written out.
  std::optional<const Types::row_desc*> row;
  TAVIK_FIELDS(left, right, row)
};
TAVIK_FAMILY(pattern_desc, TAVIK_TYPEDTREE_PATTERN_DESC_CONSTRUCTORS)

// ---- Structures and signatures ----

struct structure {
  // In source order, which is also evaluation order. The environment after an item is the
  // `str_env` of the next one, and after the last item it is `str_final_env`.
  arena_list<const structure_item*> str_items;
  Types::signature str_type;
  environment str_final_env;
  TAVIK_FIELDS(str_items, str_type, str_final_env)
};

// clang-format off
#define TAVIK_TYPEDTREE_STRUCTURE_ITEM_DESC_CONSTRUCTORS(X)                                     \
  X(Tstr_eval) X(Tstr_value) X(Tstr_primitive) X(Tstr_type) X(Tstr_typext) X(Tstr_exception)    \
  X(Tstr_module) X(Tstr_recmodule) X(Tstr_modtype) X(Tstr_open) X(Tstr_class)                  \
  X(Tstr_class_type) X(Tstr_include) X(Tstr_attribute)
// clang-format on
struct structure_item_desc {
  // Expressions and `let` bindings occur in structures only; the signature family has the `:=`
  // substitutions instead. The two lists are numbered separately, so a kind of one says nothing
  // about the other.
  enum class kind_t : uint8_t {
    TAVIK_TYPEDTREE_STRUCTURE_ITEM_DESC_CONSTRUCTORS(TAVIK_ENUMERATOR)
  };
  kind_t kind;
};

// The environment is the one in force before the item.
struct structure_item {
  const structure_item_desc* str_desc;
  Location::t str_loc;
  environment str_env;
  TAVIK_FIELDS(str_desc, str_loc, str_env)
};

// An expression evaluated for its effect at the top level of a structure; it binds no name.
struct Tstr_eval : node<structure_item_desc, structure_item_desc::kind_t::Tstr_eval> {
  const expression* exp;
  attributes attrs;
  TAVIK_FIELDS(exp, attrs)
};
struct Tstr_value : node<structure_item_desc, structure_item_desc::kind_t::Tstr_value> {
  Asttypes::rec_flag rec;
  arena_list<const value_binding*> bindings;
  TAVIK_FIELDS(rec, bindings)
};
struct Tstr_primitive : node<structure_item_desc, structure_item_desc::kind_t::Tstr_primitive> {
  // An `external` declaration; its `val_prim` is not empty, in contrast to that of a `val`.
  const value_description* decl;
  TAVIK_FIELDS(decl)
};
struct Tstr_type : node<structure_item_desc, structure_item_desc::kind_t::Tstr_type> {
  // Type declarations are recursive by default, so the non-recursive flag stands for `type nonrec
  // t = t`, where the right-hand `t` is an earlier type. Flag and list together form a
  // `type_declaration_group`.
  Asttypes::rec_flag rec;
  arena_list<const type_declaration*> decls;
  TAVIK_FIELDS(rec, decls)
};
struct Tstr_typext : node<structure_item_desc, structure_item_desc::kind_t::Tstr_typext> {
  const type_extension* decl;
  TAVIK_FIELDS(decl)
};
struct Tstr_exception : node<structure_item_desc, structure_item_desc::kind_t::Tstr_exception> {
  const type_exception* decl;
  TAVIK_FIELDS(decl)
};
struct Tstr_module : node<structure_item_desc, structure_item_desc::kind_t::Tstr_module> {
  const module_binding* binding;
  TAVIK_FIELDS(binding)
};
struct Tstr_recmodule : node<structure_item_desc, structure_item_desc::kind_t::Tstr_recmodule> {
  // The modules of one `module rec ... and ...`; each may refer to the others, so the list has to
  // be treated as a unit and not as a row of `Tstr_module` items.
  arena_list<const module_binding*> bindings;
  TAVIK_FIELDS(bindings)
};
struct Tstr_modtype : node<structure_item_desc, structure_item_desc::kind_t::Tstr_modtype> {
  const module_type_declaration* decl;
  TAVIK_FIELDS(decl)
};
struct Tstr_open : node<structure_item_desc, structure_item_desc::kind_t::Tstr_open> {
  const open_infos<const module_expr*>* decl;
  TAVIK_FIELDS(decl)
};
// Each class with its public method names.
struct Tstr_class : node<structure_item_desc, structure_item_desc::kind_t::Tstr_class> {
  arena_list<std::pair<const class_infos<const class_expr*>*, arena_list<interned_string>>> decls;
  TAVIK_FIELDS(decls)
};
struct Tstr_class_type : node<structure_item_desc, structure_item_desc::kind_t::Tstr_class_type> {
  arena_list<std::tuple<const Ident::t*, loc<arena_string>, const class_infos<const class_type*>*>>
      decls;
  TAVIK_FIELDS(decls)
};
struct Tstr_include : node<structure_item_desc, structure_item_desc::kind_t::Tstr_include> {
  const include_infos<const module_expr*>* decl;
  TAVIK_FIELDS(decl)
};
// An attribute standing alone as an item. Attributes attached to a declaration are in that
// declaration's own list.
struct Tstr_attribute : node<structure_item_desc, structure_item_desc::kind_t::Tstr_attribute> {
  const attribute* attr;
  TAVIK_FIELDS(attr)
};
TAVIK_FAMILY(structure_item_desc, TAVIK_TYPEDTREE_STRUCTURE_ITEM_DESC_CONSTRUCTORS)

struct signature {
  arena_list<const signature_item*> sig_items;
  Types::signature sig_type;
  // The environment after the last item, the counterpart of `str_final_env`; the items themselves
  // have the one before them.
  environment sig_final_env;
  TAVIK_FIELDS(sig_items, sig_type, sig_final_env)
};

// clang-format off
#define TAVIK_TYPEDTREE_SIGNATURE_ITEM_DESC_CONSTRUCTORS(X)                                   \
  X(Tsig_value) X(Tsig_type) X(Tsig_typesubst) X(Tsig_typext) X(Tsig_exception)               \
  X(Tsig_module) X(Tsig_modsubst) X(Tsig_recmodule) X(Tsig_modtype) X(Tsig_modtypesubst)      \
  X(Tsig_open) X(Tsig_include) X(Tsig_class) X(Tsig_class_type) X(Tsig_attribute)
// clang-format on
struct signature_item_desc {
  enum class kind_t : uint8_t {
    TAVIK_TYPEDTREE_SIGNATURE_ITEM_DESC_CONSTRUCTORS(TAVIK_ENUMERATOR)
  };
  kind_t kind;
};

// The environment before the item; it comes before the location here, after it in a structure
// item.
struct signature_item {
  const signature_item_desc* sig_desc;
  environment sig_env;
  Location::t sig_loc;
  TAVIK_FIELDS(sig_desc, sig_env, sig_loc)
};

// Serves both `val` and `external`, for there is no separate primitive item in signatures: an
// empty `val_prim` means `val`.
struct Tsig_value : node<signature_item_desc, signature_item_desc::kind_t::Tsig_value> {
  const value_description* decl;
  TAVIK_FIELDS(decl)
};
struct Tsig_type : node<signature_item_desc, signature_item_desc::kind_t::Tsig_type> {
  Asttypes::rec_flag rec;
  arena_list<const type_declaration*> decls;
  TAVIK_FIELDS(rec, decls)
};
// `type t := T`. Unlike `Tsig_type` it has no recursion flag.
struct Tsig_typesubst : node<signature_item_desc, signature_item_desc::kind_t::Tsig_typesubst> {
  arena_list<const type_declaration*> decls;
  TAVIK_FIELDS(decls)
};
struct Tsig_typext : node<signature_item_desc, signature_item_desc::kind_t::Tsig_typext> {
  const type_extension* decl;
  TAVIK_FIELDS(decl)
};
struct Tsig_exception : node<signature_item_desc, signature_item_desc::kind_t::Tsig_exception> {
  const type_exception* decl;
  TAVIK_FIELDS(decl)
};
struct Tsig_module : node<signature_item_desc, signature_item_desc::kind_t::Tsig_module> {
  const module_declaration* decl;
  TAVIK_FIELDS(decl)
};
struct Tsig_modsubst : node<signature_item_desc, signature_item_desc::kind_t::Tsig_modsubst> {
  const module_substitution* decl;
  TAVIK_FIELDS(decl)
};
struct Tsig_recmodule : node<signature_item_desc, signature_item_desc::kind_t::Tsig_recmodule> {
  arena_list<const module_declaration*> decls;
  TAVIK_FIELDS(decls)
};
struct Tsig_modtype : node<signature_item_desc, signature_item_desc::kind_t::Tsig_modtype> {
  const module_type_declaration* decl;
  TAVIK_FIELDS(decl)
};
// `module type S := MT`. It uses the same record as `Tsig_modtype`, so only the kind tells a
// substitution from a declaration.
struct Tsig_modtypesubst
    : node<signature_item_desc, signature_item_desc::kind_t::Tsig_modtypesubst> {
  const module_type_declaration* decl;
  TAVIK_FIELDS(decl)
};
struct Tsig_open : node<signature_item_desc, signature_item_desc::kind_t::Tsig_open> {
  // An open in a signature takes a path only, held with the name as written, where a structure may
  // open any module expression. This is the type later named `open_description`.
  const open_infos<std::pair<const Path::t*, loc<const Longident::t*>>>* decl;
  TAVIK_FIELDS(decl)
};
struct Tsig_include : node<signature_item_desc, signature_item_desc::kind_t::Tsig_include> {
  const include_infos<const module_type*>* decl;
  TAVIK_FIELDS(decl)
};
// `class c : ct`. The list has exactly the C++ type of the one in `Tsig_class_type`, which is
// `class type c = ct`; a reader must go by the kind, and the walkers have a separate operation for
// each.
struct Tsig_class : node<signature_item_desc, signature_item_desc::kind_t::Tsig_class> {
  arena_list<const class_infos<const class_type*>*> decls;
  TAVIK_FIELDS(decls)
};
struct Tsig_class_type : node<signature_item_desc, signature_item_desc::kind_t::Tsig_class_type> {
  arena_list<const class_infos<const class_type*>*> decls;
  TAVIK_FIELDS(decls)
};
struct Tsig_attribute : node<signature_item_desc, signature_item_desc::kind_t::Tsig_attribute> {
  const attribute* attr;
  TAVIK_FIELDS(attr)
};
TAVIK_FAMILY(signature_item_desc, TAVIK_TYPEDTREE_SIGNATURE_ITEM_DESC_CONSTRUCTORS)

struct value_description {
  const Ident::t* val_id;
  loc<arena_string> val_name;
  // The type as written, with its locations; `val_val` next to it is the declaration that typing
  // made from it, the one other code looks up.
  const core_type* val_desc;
  const Types::value_description* val_val;
  arena_list<arena_string> val_prim;  // empty for `val`
  Location::t val_loc;
  attributes val_attributes;
  TAVIK_FIELDS(val_id, val_name, val_desc, val_val, val_prim, val_loc, val_attributes)
};

// `module X := M` in a signature.
struct module_substitution {
  // Contains a path and names but no typed sub-node, hence a walker has nothing to descend into.
  const Ident::t* ms_id;
  loc<arena_string> ms_name;
  const Path::t* ms_manifest;
  loc<const Longident::t*> ms_txt;
  attributes ms_attributes;
  Location::t ms_loc;
  TAVIK_FIELDS(ms_id, ms_name, ms_manifest, ms_txt, ms_attributes, ms_loc)
};

// ---- Modules ----

// clang-format off
#define TAVIK_TYPEDTREE_MODULE_COERCION_CONSTRUCTORS(X) \
  X(Coerce_identity) X(Coerce_structure) X(Coerce_functor) X(Coerce_primitive) X(Coerce_alias)
// clang-format on
// How a module value is rebuilt for the layout of its constraint (built by the inclusion checks).
struct module_coercion {
  enum class kind_t : uint8_t { TAVIK_TYPEDTREE_MODULE_COERCION_CONSTRUCTORS(TAVIK_ENUMERATOR) };
  kind_t kind;
};
struct Coerce_identity : node<module_coercion, module_coercion::kind_t::Coerce_identity> {};
// Per run-time component of the target, the source position (-1 when the source component is
// not one) and its coercion; then every present module of the source with its position, last
// first.
struct Coerce_structure : node<module_coercion, module_coercion::kind_t::Coerce_structure> {
  // With a source that defines `x`, `y`, `z` at positions 0, 1, 2 and a target that lists `z` and
  // then `x`, the entries are (2, identity) and (0, identity); `y` is dropped. An entry with -1
  // has to get its value from the coercion, as for an external.
  arena_list<std::pair<int, const module_coercion*>> components;
  // A source with modules `A` at position 0 and `B` at position 3 gives `B` first, then `A`. The
  // positions are those of the source, not of the target.
  arena_list<std::tuple<const Ident::t*, int, const module_coercion*>> aliases;
  TAVIK_FIELDS(components, aliases)
};
// From the target's parameter to the source's, then of the result.
struct Coerce_functor : node<module_coercion, module_coercion::kind_t::Coerce_functor> {
  // Runs against the direction of the whole coercion: callers pass an argument laid out for the
  // target's parameter, which has to be converted before the source functor can receive it. `res`
  // then converts what the functor returns.
  const module_coercion* arg;
  const module_coercion* res;
  TAVIK_FIELDS(arg, res)
};
// An external implementing a value: the external's description, the value type expected, the
// environment of the check, the external's location.
struct Coerce_primitive : node<module_coercion, module_coercion::kind_t::Coerce_primitive> {
  // An external has no field in the source module to copy, so the value must be made from this
  // description.
  const Primitive::description* pc_desc;
  Types::type_expr* pc_type;
  environment pc_env;
  Location::t pc_loc;
  TAVIK_FIELDS(pc_desc, pc_type, pc_env, pc_loc)
};
// An absent module implementing a present one: the path it aliases, and that module's coercion.
struct Coerce_alias : node<module_coercion, module_coercion::kind_t::Coerce_alias> {
  // The environment in which `path` has its meaning, kept because the coercion may be used far
  // from where it was built.
  environment env;
  const Path::t* path;
  const module_coercion* coercion;
  TAVIK_FIELDS(env, path, coercion)
};
TAVIK_FAMILY(module_coercion, TAVIK_TYPEDTREE_MODULE_COERCION_CONSTRUCTORS)

#define TAVIK_TYPEDTREE_FUNCTOR_PARAMETER_CONSTRUCTORS(X) X(Unit) X(Named)
struct functor_parameter {
  enum class kind_t : uint8_t { TAVIK_TYPEDTREE_FUNCTOR_PARAMETER_CONSTRUCTORS(TAVIK_ENUMERATOR) };
  kind_t kind;
};
// The parameter `()`, which has neither name nor module type. It is different from `Named` without
// an identifier, which still takes a module.
struct Unit : node<functor_parameter, functor_parameter::kind_t::Unit> {};
// No identifier and no name for `(_ : MT)`.
struct Named : node<functor_parameter, functor_parameter::kind_t::Named> {
  std::optional<const Ident::t*> id;
  loc<std::optional<arena_string>> name;
  // The written module type; it is there even when the parameter has no name.
  const module_type* mty;
  TAVIK_FIELDS(id, name, mty)
};
TAVIK_FAMILY(functor_parameter, TAVIK_TYPEDTREE_FUNCTOR_PARAMETER_CONSTRUCTORS)

// clang-format off
#define TAVIK_TYPEDTREE_MODULE_TYPE_CONSTRAINT_CONSTRUCTORS(X) \
  X(Tmodtype_implicit) X(Tmodtype_explicit)
// clang-format on
// A module constraint that typing added (a signature's) or that was written.
struct module_type_constraint {
  enum class kind_t : uint8_t {
    TAVIK_TYPEDTREE_MODULE_TYPE_CONSTRAINT_CONSTRUCTORS(TAVIK_ENUMERATOR)
  };
  kind_t kind;
};
struct Tmodtype_implicit
    : node<module_type_constraint, module_type_constraint::kind_t::Tmodtype_implicit> {};
struct Tmodtype_explicit
    : node<module_type_constraint, module_type_constraint::kind_t::Tmodtype_explicit> {
  // The module type as written in the source. `Tmod_constraint` also has the resolved one, present
  // for the implicit form too.
  const module_type* mty;
  TAVIK_FIELDS(mty)
};
TAVIK_FAMILY(module_type_constraint, TAVIK_TYPEDTREE_MODULE_TYPE_CONSTRAINT_CONSTRUCTORS)

// clang-format off
#define TAVIK_TYPEDTREE_MODULE_EXPR_DESC_CONSTRUCTORS(X) \
  X(Tmod_ident) X(Tmod_structure) X(Tmod_functor) X(Tmod_apply) X(Tmod_constraint) X(Tmod_unpack)
// clang-format on
struct module_expr_desc {
  enum class kind_t : uint8_t { TAVIK_TYPEDTREE_MODULE_EXPR_DESC_CONSTRUCTORS(TAVIK_ENUMERATOR) };
  kind_t kind;
};

struct module_expr {
  const module_expr_desc* mod_desc;
  Location::t mod_loc;
  // The module type found by typing, while a written one would be a sub-node below `mod_desc`.
  const Types::module_type* mod_type;
  environment mod_env;
  attributes mod_attributes;
  TAVIK_FIELDS(mod_desc, mod_loc, mod_type, mod_env, mod_attributes)
};

struct Tmod_ident : node<module_expr_desc, module_expr_desc::kind_t::Tmod_ident> {
  const Path::t* path;
  loc<const Longident::t*> lid;
  TAVIK_FIELDS(path, lid)
};
struct Tmod_structure : node<module_expr_desc, module_expr_desc::kind_t::Tmod_structure> {
  const structure* str;
  TAVIK_FIELDS(str)
};
// One parameter per node: a functor of two parameters has a second `Tmod_functor` as its body.
struct Tmod_functor : node<module_expr_desc, module_expr_desc::kind_t::Tmod_functor> {
  const functor_parameter* param;
  const module_expr* body;
  TAVIK_FIELDS(param, body)
};
// The argument may have more components than the parameter asks for, or the same in another order,
// so it goes through `coercion` before the functor receives it.
struct Tmod_apply : node<module_expr_desc, module_expr_desc::kind_t::Tmod_apply> {
  const module_expr* functor;
  const module_expr* argument;
  const module_coercion* coercion;  // of the argument
  TAVIK_FIELDS(functor, argument, coercion)
};
struct Tmod_constraint : node<module_expr_desc, module_expr_desc::kind_t::Tmod_constraint> {
  const module_expr* mod;
  // What the module is seen as from outside, in the types layer's form. `coercion` converts the
  // value of `mod` to the layout of this type, so the two have to stay in step.
  const Types::module_type* mty;
  const module_type_constraint* constraint;
  const module_coercion* coercion;
  TAVIK_FIELDS(mod, mty, constraint, coercion)
};
// `(val e : S)`. `mty` is the type of the resulting module, while `exp` has a package type as its
// own type.
struct Tmod_unpack : node<module_expr_desc, module_expr_desc::kind_t::Tmod_unpack> {
  const expression* exp;
  const Types::module_type* mty;
  TAVIK_FIELDS(exp, mty)
};
TAVIK_FAMILY(module_expr_desc, TAVIK_TYPEDTREE_MODULE_EXPR_DESC_CONSTRUCTORS)

struct module_binding {
  std::optional<const Ident::t*> mb_id;
  loc<std::optional<arena_string>> mb_name;
  Types::module_presence mb_presence;
  // There is no field for the signature in `module X : S = M`; it is part of this expression, as a
  // `Tmod_constraint` around `M`.
  const module_expr* mb_expr;
  attributes mb_attributes;
  Location::t mb_loc;
  TAVIK_FIELDS(mb_id, mb_name, mb_presence, mb_expr, mb_attributes, mb_loc)
};

struct module_declaration {
  std::optional<const Ident::t*> md_id;
  loc<std::optional<arena_string>> md_name;
  Types::module_presence md_presence;
  // Always present, in contrast to the optional `mtd_type` of a module type declaration.
  const module_type* md_type;
  attributes md_attributes;
  Location::t md_loc;
  TAVIK_FIELDS(md_id, md_name, md_presence, md_type, md_attributes, md_loc)
};

// `module type S = MT`, or abstract `module type S`.
struct module_type_declaration {
  const Ident::t* mtd_id;
  loc<arena_string> mtd_name;
  std::optional<const module_type*> mtd_type;
  attributes mtd_attributes;
  Location::t mtd_loc;
  TAVIK_FIELDS(mtd_id, mtd_name, mtd_type, mtd_attributes, mtd_loc)
};

// `open`: of a module expression (declaration) or of a path as written (description).
template <class T>
struct open_infos {
  // Either a module expression or a pair of resolved path and written name, according to `T`. The
  // other fields mean the same in both instances.
  T open_expr;
  Types::signature open_bound_items;
  // Set by `open!`, which announces that shadowing existing names is intended.
  Asttypes::override_flag open_override;
  environment open_env;  // after the open
  Location::t open_loc;
  attributes open_attributes;
  TAVIK_FIELDS(open_expr, open_bound_items, open_override, open_env, open_loc, open_attributes)
};
using open_description = open_infos<std::pair<const Path::t*, loc<const Longident::t*>>>;
using open_declaration = open_infos<const module_expr*>;

// `include`: of a module expression in a structure, of a module type in a signature.
template <class T>
struct include_infos {
  T incl_mod;
  // The signature of what the include adds to its surroundings, needed because a whole module
  // contributes its items without naming them at this place.
  Types::signature incl_type;
  Location::t incl_loc;
  attributes incl_attributes;
  TAVIK_FIELDS(incl_mod, incl_type, incl_loc, incl_attributes)
};
using include_description = include_infos<const module_type*>;
using include_declaration = include_infos<const module_expr*>;

// clang-format off
#define TAVIK_TYPEDTREE_MODULE_TYPE_DESC_CONSTRUCTORS(X)                                        \
  X(Tmty_ident) X(Tmty_signature) X(Tmty_functor) X(Tmty_with) X(Tmty_typeof) X(Tmty_alias)
// clang-format on
struct module_type_desc {
  enum class kind_t : uint8_t { TAVIK_TYPEDTREE_MODULE_TYPE_DESC_CONSTRUCTORS(TAVIK_ENUMERATOR) };
  kind_t kind;
};

struct module_type {
  const module_type_desc* mty_desc;
  const Types::module_type* mty_type;
  environment mty_env;
  Location::t mty_loc;
  attributes mty_attributes;
  TAVIK_FIELDS(mty_desc, mty_type, mty_env, mty_loc, mty_attributes)
};

struct Tmty_ident : node<module_type_desc, module_type_desc::kind_t::Tmty_ident> {
  const Path::t* path;
  loc<const Longident::t*> lid;
  TAVIK_FIELDS(path, lid)
};
struct Tmty_signature : node<module_type_desc, module_type_desc::kind_t::Tmty_signature> {
  const signature* sig;
  TAVIK_FIELDS(sig)
};
// The same parameter record as in `Tmod_functor`, and likewise one parameter per node, with
// further ones nested in `result`.
struct Tmty_functor : node<module_type_desc, module_type_desc::kind_t::Tmty_functor> {
  const functor_parameter* param;
  const module_type* result;
  TAVIK_FIELDS(param, result)
};
struct Tmty_with : node<module_type_desc, module_type_desc::kind_t::Tmty_with> {
  // The module type being constrained. `S with type t = int and type u = t` is one node with two
  // entries in order, each with the path of the component it is about.
  const module_type* mty;
  arena_list<std::tuple<const Path::t*, loc<const Longident::t*>, const with_constraint*>>
      constraints;
  TAVIK_FIELDS(mty, constraints)
};
struct Tmty_typeof : node<module_type_desc, module_type_desc::kind_t::Tmty_typeof> {
  // `module type of M`: only the type of the expression is wanted, so the module is typed but not
  // run.
  const module_expr* mod;
  TAVIK_FIELDS(mod)
};
// Has the same fields as `Tmty_ident`, but `path` names a module here and a module type there.
struct Tmty_alias : node<module_type_desc, module_type_desc::kind_t::Tmty_alias> {
  const Path::t* path;
  loc<const Longident::t*> lid;
  TAVIK_FIELDS(path, lid)
};
TAVIK_FAMILY(module_type_desc, TAVIK_TYPEDTREE_MODULE_TYPE_DESC_CONSTRUCTORS)

// clang-format off
#define TAVIK_TYPEDTREE_WITH_CONSTRAINT_CONSTRUCTORS(X)                                   \
  X(Twith_type) X(Twith_module) X(Twith_modtype) X(Twith_typesubst) X(Twith_modsubst)     \
  X(Twith_modtypesubst)
// clang-format on
struct with_constraint {
  // Six constructors, three for `=` and three for `:=`: after `with type t = T` the result still
  // has `t`, after `with type t := T` the component is gone and its uses are replaced.
  enum class kind_t : uint8_t { TAVIK_TYPEDTREE_WITH_CONSTRAINT_CONSTRUCTORS(TAVIK_ENUMERATOR) };
  kind_t kind;
};
struct Twith_type : node<with_constraint, with_constraint::kind_t::Twith_type> {
  // The right-hand side as a complete declaration, since it may have parameters. `Twith_typesubst`
  // has the same field, and the kind alone separates them.
  const type_declaration* decl;
  TAVIK_FIELDS(decl)
};
struct Twith_module : node<with_constraint, with_constraint::kind_t::Twith_module> {
  // The module on the right of the `=`. The component being constrained is not here but in the
  // tuple of the enclosing `Tmty_with`.
  const Path::t* path;
  loc<const Longident::t*> lid;
  TAVIK_FIELDS(path, lid)
};
struct Twith_modtype : node<with_constraint, with_constraint::kind_t::Twith_modtype> {
  const module_type* mty;
  TAVIK_FIELDS(mty)
};
struct Twith_typesubst : node<with_constraint, with_constraint::kind_t::Twith_typesubst> {
  const type_declaration* decl;
  TAVIK_FIELDS(decl)
};
struct Twith_modsubst : node<with_constraint, with_constraint::kind_t::Twith_modsubst> {
  const Path::t* path;
  loc<const Longident::t*> lid;
  TAVIK_FIELDS(path, lid)
};
struct Twith_modtypesubst : node<with_constraint, with_constraint::kind_t::Twith_modtypesubst> {
  const module_type* mty;
  TAVIK_FIELDS(mty)
};
TAVIK_FAMILY(with_constraint, TAVIK_TYPEDTREE_WITH_CONSTRAINT_CONSTRUCTORS)

// A typed compilation unit: its structure, the coercion to its interface, its signature and its
// shape. (Fields named by role: the namespace's types are named `structure` and `signature`.)
struct implementation {
  const structure* str;
  // Converts the value of `str` to the layout that other units expect, so positions in the
  // structure are not yet the positions seen from outside.
  const module_coercion* coercion;
  Types::signature sig;
  const Shape::t* shape;
  TAVIK_FIELDS(str, coercion, sig, shape)
};

// ---- Type expressions and declarations ----

// clang-format off
#define TAVIK_TYPEDTREE_CORE_TYPE_DESC_CONSTRUCTORS(X)                                          \
  X(Ttyp_any) X(Ttyp_var) X(Ttyp_arrow) X(Ttyp_tuple) X(Ttyp_constr) X(Ttyp_object)             \
  X(Ttyp_class) X(Ttyp_alias) X(Ttyp_variant) X(Ttyp_poly) X(Ttyp_package)
// clang-format on
struct core_type_desc {
  enum class kind_t : uint8_t { TAVIK_TYPEDTREE_CORE_TYPE_DESC_CONSTRUCTORS(TAVIK_ENUMERATOR) };
  kind_t kind;
};

// A type as written. `ctyp_desc` has the syntax with its sub-nodes, while `ctyp_type` is the type
// it denotes, the one to compare or unify.
struct core_type {
  const core_type_desc* ctyp_desc;
  Types::type_expr* ctyp_type;
  environment ctyp_env;
  Location::t ctyp_loc;
  attributes ctyp_attributes;
  TAVIK_FIELDS(ctyp_desc, ctyp_type, ctyp_env, ctyp_loc, ctyp_attributes)
};

struct Ttyp_any : node<core_type_desc, core_type_desc::kind_t::Ttyp_any> {};
struct Ttyp_var : node<core_type_desc, core_type_desc::kind_t::Ttyp_var> {
  arena_string name;
  TAVIK_FIELDS(name)
};
// One argument per arrow: `a -> b -> c` has `a` in `arg` and the arrow `b -> c` in `res`.
struct Ttyp_arrow : node<core_type_desc, core_type_desc::kind_t::Ttyp_arrow> {
  const Asttypes::arg_label* label;
  const core_type* arg;
  const core_type* res;
  TAVIK_FIELDS(label, arg, res)
};
struct Ttyp_tuple : node<core_type_desc, core_type_desc::kind_t::Ttyp_tuple> {
  arena_list<const core_type*> types;
  TAVIK_FIELDS(types)
};
struct Ttyp_constr : node<core_type_desc, core_type_desc::kind_t::Ttyp_constr> {
  const Path::t* path;
  loc<const Longident::t*> lid;
  // The type arguments in written order, empty for a type without parameters such as `int`.
  arena_list<const core_type*> args;
  TAVIK_FIELDS(path, lid, args)
};
struct Ttyp_object : node<core_type_desc, core_type_desc::kind_t::Ttyp_object> {
  arena_list<const object_field*> fields;
  // Open when the type was written with a final `..`, which leaves room for further methods.
  Asttypes::closed_flag closed;
  TAVIK_FIELDS(fields, closed)
};
struct Ttyp_class : node<core_type_desc, core_type_desc::kind_t::Ttyp_class> {
  const Path::t* path;
  loc<const Longident::t*> lid;
  arena_list<const core_type*> args;
  TAVIK_FIELDS(path, lid, args)
};
struct Ttyp_alias : node<core_type_desc, core_type_desc::kind_t::Ttyp_alias> {
  const core_type* type;
  arena_string name;
  TAVIK_FIELDS(type, name)
};
// `labels` is present for `[< ... > tags ]`.
struct Ttyp_variant : node<core_type_desc, core_type_desc::kind_t::Ttyp_variant> {
  arena_list<const row_field*> fields;
  Asttypes::closed_flag closed;
  // An empty list is not the same as none: `` [ `A ] `` has no list, `` [< `A ] `` has an empty
  // one, and `` [< `A | `B > `A ] `` has a list with `A`. The first two are both closed, so code
  // must test for presence.
  std::optional<arena_list<Asttypes::label>> labels;
  TAVIK_FIELDS(fields, closed, labels)
};
// An explicitly quantified type such as `'a 'b. t`, with two names in `vars`.
struct Ttyp_poly : node<core_type_desc, core_type_desc::kind_t::Ttyp_poly> {
  arena_list<arena_string> vars;
  const core_type* type;
  TAVIK_FIELDS(vars, type)
};
struct Ttyp_package : node<core_type_desc, core_type_desc::kind_t::Ttyp_package> {
  const package_type* package;
  TAVIK_FIELDS(package)
};
TAVIK_FAMILY(core_type_desc, TAVIK_TYPEDTREE_CORE_TYPE_DESC_CONSTRUCTORS)

// `(module S with type t = T ...)`
struct package_type {
  const Path::t* pack_path;
  // One pair for each `type t = T` after `with`: the name as written and the type. Empty when the
  // signature is packed without constraints.
  arena_list<std::pair<loc<const Longident::t*>, const core_type*>> pack_fields;
  const Types::module_type* pack_type;
  loc<const Longident::t*> pack_txt;
  TAVIK_FIELDS(pack_path, pack_fields, pack_type, pack_txt)
};

#define TAVIK_TYPEDTREE_ROW_FIELD_DESC_CONSTRUCTORS(X) X(Ttag) X(Tinherit)
struct row_field_desc {
  enum class kind_t : uint8_t { TAVIK_TYPEDTREE_ROW_FIELD_DESC_CONSTRUCTORS(TAVIK_ENUMERATOR) };
  kind_t kind;
};
struct Ttag : node<row_field_desc, row_field_desc::kind_t::Ttag> {
  loc<Asttypes::label> label;
  // `` `A `` has this set and no types; `` `A of int `` has it unset and one type. Both can occur
  // together, as in `` `A of & int ``, so an empty `types` must not be inferred from the flag.
  bool constant;
  arena_list<const core_type*> types;
  TAVIK_FIELDS(label, constant, types)
};
// A variant type listed among the tags, as `t` in `` [ t | `B ] ``, whose tags are included.
struct Tinherit : node<row_field_desc, row_field_desc::kind_t::Tinherit> {
  const core_type* type;
  TAVIK_FIELDS(type)
};
TAVIK_FAMILY(row_field_desc, TAVIK_TYPEDTREE_ROW_FIELD_DESC_CONSTRUCTORS)

struct row_field {
  const row_field_desc* rf_desc;
  Location::t rf_loc;
  attributes rf_attributes;
  TAVIK_FIELDS(rf_desc, rf_loc, rf_attributes)
};

#define TAVIK_TYPEDTREE_OBJECT_FIELD_DESC_CONSTRUCTORS(X) X(OTtag) X(OTinherit)
struct object_field_desc {
  enum class kind_t : uint8_t { TAVIK_TYPEDTREE_OBJECT_FIELD_DESC_CONSTRUCTORS(TAVIK_ENUMERATOR) };
  kind_t kind;
};
// A method field `l : T`.
struct OTtag : node<object_field_desc, object_field_desc::kind_t::OTtag> {
  loc<Asttypes::label> label;
  const core_type* type;
  TAVIK_FIELDS(label, type)
};
// An object type listed among the methods, as `t` in `< t; m : int >`, whose methods are included.
struct OTinherit : node<object_field_desc, object_field_desc::kind_t::OTinherit> {
  const core_type* type;
  TAVIK_FIELDS(type)
};
TAVIK_FAMILY(object_field_desc, TAVIK_TYPEDTREE_OBJECT_FIELD_DESC_CONSTRUCTORS)

struct object_field {
  const object_field_desc* of_desc;
  Location::t of_loc;
  attributes of_attributes;
  TAVIK_FIELDS(of_desc, of_loc, of_attributes)
};

struct type_declaration {
  const Ident::t* typ_id;
  loc<arena_string> typ_name;
  type_parameters typ_params;
  const Types::type_declaration* typ_type;
  // The clauses `constraint t1 = t2`: left side, right side, and the location of the clause.
  arena_list<std::tuple<const core_type*, const core_type*, Location::t>> typ_cstrs;
  // Independent of `typ_manifest`: `type t = int` is abstract with a manifest, `type t = A | B` is
  // a variant without one, and `type t = u = A | B` has both. A type is fully abstract only when
  // the kind is abstract and the manifest is absent.
  const type_kind* typ_kind;
  Asttypes::private_flag typ_private;
  std::optional<const core_type*> typ_manifest;
  Location::t typ_loc;
  attributes typ_attributes;
  TAVIK_FIELDS(typ_id, typ_name, typ_params, typ_type, typ_cstrs, typ_kind, typ_private,
               typ_manifest, typ_loc, typ_attributes)
};

// clang-format off
#define TAVIK_TYPEDTREE_TYPE_KIND_CONSTRUCTORS(X) \
  X(Ttype_abstract) X(Ttype_open) X(Ttype_variant) X(Ttype_record)
// clang-format on
struct type_kind {
  enum class kind_t : uint8_t { TAVIK_TYPEDTREE_TYPE_KIND_CONSTRUCTORS(TAVIK_ENUMERATOR) };
  kind_t kind;
};
struct Ttype_abstract : node<type_kind, type_kind::kind_t::Ttype_abstract> {};
// `type t = ..`, whose constructors are added later by type extensions, so none are stored here.
struct Ttype_open : node<type_kind, type_kind::kind_t::Ttype_open> {};
struct Ttype_variant : node<type_kind, type_kind::kind_t::Ttype_variant> {
  arena_list<const constructor_declaration*> constructors;
  TAVIK_FIELDS(constructors)
};
struct Ttype_record : node<type_kind, type_kind::kind_t::Ttype_record> {
  arena_list<const label_declaration*> labels;
  TAVIK_FIELDS(labels)
};
TAVIK_FAMILY(type_kind, TAVIK_TYPEDTREE_TYPE_KIND_CONSTRUCTORS)

struct label_declaration {
  const Ident::t* ld_id;
  loc<arena_string> ld_name;
  Asttypes::mutable_flag ld_mutable;
  // The type as written for this label. The same record serves ordinary record types and the
  // inline records of `Cstr_record`.
  const core_type* ld_type;
  Location::t ld_loc;
  attributes ld_attributes;
  TAVIK_FIELDS(ld_id, ld_name, ld_mutable, ld_type, ld_loc, ld_attributes)
};

struct constructor_declaration {
  const Ident::t* cd_id;
  loc<arena_string> cd_name;
  type_variables cd_vars;
  const constructor_arguments* cd_args;
  // Present when the constructor gives its own result type, as in `C : int -> int t`; absent for
  // `C of int`. `cd_vars` has variables only when they are named explicitly, as in `C : 'a. ...`.
  std::optional<const core_type*> cd_res;
  Location::t cd_loc;
  attributes cd_attributes;
  TAVIK_FIELDS(cd_id, cd_name, cd_vars, cd_args, cd_res, cd_loc, cd_attributes)
};

#define TAVIK_TYPEDTREE_CONSTRUCTOR_ARGUMENTS_CONSTRUCTORS(X) X(Cstr_tuple) X(Cstr_record)
struct constructor_arguments {
  enum class kind_t : uint8_t {
    TAVIK_TYPEDTREE_CONSTRUCTOR_ARGUMENTS_CONSTRUCTORS(TAVIK_ENUMERATOR)
  };
  kind_t kind;
};
// `C of int * string` has two types here, and `C of (int * string)` has one, a tuple type; a
// constant constructor has none.
struct Cstr_tuple : node<constructor_arguments, constructor_arguments::kind_t::Cstr_tuple> {
  arena_list<const core_type*> types;
  TAVIK_FIELDS(types)
};
// An inline record, `C of { x : int }`: the labels belong to this constructor, not to a separately
// declared type.
struct Cstr_record : node<constructor_arguments, constructor_arguments::kind_t::Cstr_record> {
  arena_list<const label_declaration*> labels;
  TAVIK_FIELDS(labels)
};
TAVIK_FAMILY(constructor_arguments, TAVIK_TYPEDTREE_CONSTRUCTOR_ARGUMENTS_CONSTRUCTORS)

struct type_extension {
  // The type being extended, by its resolved path; `tyext_txt` is how it was written.
  const Path::t* tyext_path;
  loc<const Longident::t*> tyext_txt;
  type_parameters tyext_params;
  arena_list<const extension_constructor*> tyext_constructors;
  Asttypes::private_flag tyext_private;
  Location::t tyext_loc;
  attributes tyext_attributes;
  TAVIK_FIELDS(tyext_path, tyext_txt, tyext_params, tyext_constructors, tyext_private, tyext_loc,
               tyext_attributes)
};

struct type_exception {
  // Exactly one constructor. It has location and attributes of its own, separate from those of the
  // exception declaration around it.
  const extension_constructor* tyexn_constructor;
  Location::t tyexn_loc;
  attributes tyexn_attributes;
  TAVIK_FIELDS(tyexn_constructor, tyexn_loc, tyexn_attributes)
};

struct extension_constructor {
  const Ident::t* ext_id;
  loc<arena_string> ext_name;
  const Types::extension_constructor* ext_type;
  const extension_constructor_kind* ext_kind;
  Location::t ext_loc;
  attributes ext_attributes;
  TAVIK_FIELDS(ext_id, ext_name, ext_type, ext_kind, ext_loc, ext_attributes)
};

#define TAVIK_TYPEDTREE_EXTENSION_CONSTRUCTOR_KIND_CONSTRUCTORS(X) X(Text_decl) X(Text_rebind)
struct extension_constructor_kind {
  enum class kind_t : uint8_t {
    TAVIK_TYPEDTREE_EXTENSION_CONSTRUCTOR_KIND_CONSTRUCTORS(TAVIK_ENUMERATOR)
  };
  kind_t kind;
};
// A new constructor, with the same parts as a `constructor_declaration`: variables, arguments and
// an optional result type.
struct Text_decl : node<extension_constructor_kind, extension_constructor_kind::kind_t::Text_decl> {
  type_variables vars;
  const constructor_arguments* args;
  std::optional<const core_type*> res;
  TAVIK_FIELDS(vars, args, res)
};
// `exception E = F`: another name for an existing constructor. It has no arguments of its own;
// they are those of the constructor at `path`.
struct Text_rebind
    : node<extension_constructor_kind, extension_constructor_kind::kind_t::Text_rebind> {
  const Path::t* path;
  loc<const Longident::t*> lid;
  TAVIK_FIELDS(path, lid)
};
TAVIK_FAMILY(extension_constructor_kind, TAVIK_TYPEDTREE_EXTENSION_CONSTRUCTOR_KIND_CONSTRUCTORS)

// ---- Classes ----

// clang-format off
#define TAVIK_TYPEDTREE_CLASS_EXPR_DESC_CONSTRUCTORS(X)                                       \
  X(Tcl_ident) X(Tcl_structure) X(Tcl_fun) X(Tcl_apply) X(Tcl_let) X(Tcl_constraint)          \
  X(Tcl_open)
// clang-format on
struct class_expr_desc {
  enum class kind_t : uint8_t { TAVIK_TYPEDTREE_CLASS_EXPR_DESC_CONSTRUCTORS(TAVIK_ENUMERATOR) };
  kind_t kind;
};

struct class_expr {
  const class_expr_desc* cl_desc;
  Location::t cl_loc;
  const Types::class_type* cl_type;
  environment cl_env;
  attributes cl_attributes;
  TAVIK_FIELDS(cl_desc, cl_loc, cl_type, cl_env, cl_attributes)
};

// Identifiers bound around a class body with the expressions they stand for.
using class_bindings = arena_list<std::pair<const Ident::t*, const expression*>>;

struct Tcl_ident : node<class_expr_desc, class_expr_desc::kind_t::Tcl_ident> {
  const Path::t* path;
  loc<const Longident::t*> lid;
  // The type arguments, as in `[int] c`; empty when the class takes none.
  arena_list<const core_type*> args;
  TAVIK_FIELDS(path, lid, args)
};
struct Tcl_structure : node<class_expr_desc, class_expr_desc::kind_t::Tcl_structure> {
  const class_structure* body;
  TAVIK_FIELDS(body)
};
struct Tcl_fun : node<class_expr_desc, class_expr_desc::kind_t::Tcl_fun> {
  const Asttypes::arg_label* label;
  const pattern* pat;
  // Here for the variables of `pat`, as `Tcl_let` has it for those of its bindings. A pass that
  // renames a pattern's variables has to treat this list too.
  class_bindings bound;
  const class_expr* body;
  Typedtree::partial partial;
  TAVIK_FIELDS(label, pat, bound, body, partial)
};
struct Tcl_apply : node<class_expr_desc, class_expr_desc::kind_t::Tcl_apply> {
  const class_expr* cl;
  // Follows the convention of `Texp_apply`: an entry without an expression is an omitted
  // parameter, and the result still expects it.
  arena_list<argument> args;
  TAVIK_FIELDS(cl, args)
};
struct Tcl_let : node<class_expr_desc, class_expr_desc::kind_t::Tcl_let> {
  Asttypes::rec_flag rec;
  arena_list<const value_binding*> bindings;
  class_bindings bound;
  const class_expr* body;
  TAVIK_FIELDS(rec, bindings, bound, body)
};
// With the instance-variable names, method names and concrete method names of the class type.
struct Tcl_constraint : node<class_expr_desc, class_expr_desc::kind_t::Tcl_constraint> {
  const class_expr* cl;
  // Optional, while the name lists below are present in either case; a reader that needs the
  // visible names must use those and not this class type.
  std::optional<const class_type*> type;
  arena_list<interned_string> vars;
  arena_list<interned_string> meths;
  // A set, since the question asked of it is membership; `vars` and `meths` are plain lists.
  arena_tree_set<interned_string> concrete_meths;
  TAVIK_FIELDS(cl, type, vars, meths, concrete_meths)
};
struct Tcl_open : node<class_expr_desc, class_expr_desc::kind_t::Tcl_open> {
  const open_description* decl;
  const class_expr* body;
  TAVIK_FIELDS(decl, body)
};
TAVIK_FAMILY(class_expr_desc, TAVIK_TYPEDTREE_CLASS_EXPR_DESC_CONSTRUCTORS)

// The methods map each method of the signature to its own identifier.
struct class_structure {
  // Not optional, so a class body has a self pattern to visit even when the source does not name
  // the object.
  const pattern* cstr_self;
  arena_list<const class_field*> cstr_fields;
  const Types::class_signature* cstr_type;
  Types::name_map cstr_meths;
  TAVIK_FIELDS(cstr_self, cstr_fields, cstr_type, cstr_meths)
};

// clang-format off
#define TAVIK_TYPEDTREE_CLASS_FIELD_DESC_CONSTRUCTORS(X)                                  \
  X(Tcf_inherit) X(Tcf_val) X(Tcf_method) X(Tcf_constraint) X(Tcf_initializer)            \
  X(Tcf_attribute)
// clang-format on
struct class_field_desc {
  enum class kind_t : uint8_t { TAVIK_TYPEDTREE_CLASS_FIELD_DESC_CONSTRUCTORS(TAVIK_ENUMERATOR) };
  kind_t kind;
};

struct class_field {
  const class_field_desc* cf_desc;
  Location::t cf_loc;
  attributes cf_attributes;
  TAVIK_FIELDS(cf_desc, cf_loc, cf_attributes)
};

// `inherit cl [as name]`, with the inherited instance variables and methods and the identifiers
// made for them.
struct Tcf_inherit : node<class_field_desc, class_field_desc::kind_t::Tcf_inherit> {
  // `override` is special only after a member function's declarator, so C++ accepts it as a field
  // name.
  Asttypes::override_flag override;
  const class_expr* cl;
  std::optional<arena_string> alias;
  arena_list<std::pair<interned_string, const Ident::t*>> vars;
  arena_list<std::pair<interned_string, const Ident::t*>> meths;
  TAVIK_FIELDS(override, cl, alias, vars, meths)
};
// `declared`: the variable was declared by an ancestor already.
struct Tcf_val : node<class_field_desc, class_field_desc::kind_t::Tcf_val> {
  loc<Asttypes::label> name;
  // Shortened because `mutable` is a C++ keyword; `priv` and `virt` below are shortened for the
  // same reason.
  Asttypes::mutable_flag mut;
  const Ident::t* id;
  // The underscore keeps this apart from `kind`, the tag of the family: a field of that name would
  // hide the tag.
  const class_field_kind* kind_;
  bool declared;
  TAVIK_FIELDS(name, mut, id, kind_, declared)
};
struct Tcf_method : node<class_field_desc, class_field_desc::kind_t::Tcf_method> {
  loc<Asttypes::label> name;
  Asttypes::private_flag priv;
  const class_field_kind* kind_;
  TAVIK_FIELDS(name, priv, kind_)
};
struct Tcf_constraint : node<class_field_desc, class_field_desc::kind_t::Tcf_constraint> {
  const core_type* left;
  const core_type* right;
  TAVIK_FIELDS(left, right)
};
struct Tcf_initializer : node<class_field_desc, class_field_desc::kind_t::Tcf_initializer> {
  const expression* exp;
  TAVIK_FIELDS(exp)
};
struct Tcf_attribute : node<class_field_desc, class_field_desc::kind_t::Tcf_attribute> {
  const attribute* attr;
  TAVIK_FIELDS(attr)
};
TAVIK_FAMILY(class_field_desc, TAVIK_TYPEDTREE_CLASS_FIELD_DESC_CONSTRUCTORS)

#define TAVIK_TYPEDTREE_CLASS_FIELD_KIND_CONSTRUCTORS(X) X(Tcfk_virtual) X(Tcfk_concrete)
struct class_field_kind {
  enum class kind_t : uint8_t { TAVIK_TYPEDTREE_CLASS_FIELD_KIND_CONSTRUCTORS(TAVIK_ENUMERATOR) };
  kind_t kind;
};
// Needs the written type, because there is no expression to take one from. A concrete field has no
// such member: its annotation is among the `exp_extra` entries of the expression.
struct Tcfk_virtual : node<class_field_kind, class_field_kind::kind_t::Tcfk_virtual> {
  const core_type* type;
  TAVIK_FIELDS(type)
};
struct Tcfk_concrete : node<class_field_kind, class_field_kind::kind_t::Tcfk_concrete> {
  // Set by `method!` or `val!`, which announces that an inherited definition is replaced on
  // purpose.
  Asttypes::override_flag override;
  const expression* exp;
  TAVIK_FIELDS(override, exp)
};
TAVIK_FAMILY(class_field_kind, TAVIK_TYPEDTREE_CLASS_FIELD_KIND_CONSTRUCTORS)

// clang-format off
#define TAVIK_TYPEDTREE_CLASS_TYPE_DESC_CONSTRUCTORS(X) \
  X(Tcty_constr) X(Tcty_signature) X(Tcty_arrow) X(Tcty_open)
// clang-format on
struct class_type_desc {
  enum class kind_t : uint8_t { TAVIK_TYPEDTREE_CLASS_TYPE_DESC_CONSTRUCTORS(TAVIK_ENUMERATOR) };
  kind_t kind;
};

struct class_type {
  const class_type_desc* cltyp_desc;
  const Types::class_type* cltyp_type;
  environment cltyp_env;
  Location::t cltyp_loc;
  attributes cltyp_attributes;
  TAVIK_FIELDS(cltyp_desc, cltyp_type, cltyp_env, cltyp_loc, cltyp_attributes)
};

struct Tcty_constr : node<class_type_desc, class_type_desc::kind_t::Tcty_constr> {
  const Path::t* path;
  loc<const Longident::t*> lid;
  arena_list<const core_type*> args;
  TAVIK_FIELDS(path, lid, args)
};
struct Tcty_signature : node<class_type_desc, class_type_desc::kind_t::Tcty_signature> {
  const class_signature* sig;
  TAVIK_FIELDS(sig)
};
struct Tcty_arrow : node<class_type_desc, class_type_desc::kind_t::Tcty_arrow> {
  const Asttypes::arg_label* label;
  const core_type* arg;
  // A class type, while `arg` is an ordinary type: in `int -> string -> c` the chain goes on
  // through `res` until the class type of the object.
  const class_type* res;
  TAVIK_FIELDS(label, arg, res)
};
struct Tcty_open : node<class_type_desc, class_type_desc::kind_t::Tcty_open> {
  const open_description* decl;
  const class_type* body;
  TAVIK_FIELDS(decl, body)
};
TAVIK_FAMILY(class_type_desc, TAVIK_TYPEDTREE_CLASS_TYPE_DESC_CONSTRUCTORS)

struct class_signature {
  // The type of the object itself, which the fields may refer to; like the self pattern of a class
  // body it is not optional.
  const core_type* csig_self;
  arena_list<const class_type_field*> csig_fields;
  const Types::class_signature* csig_type;
  TAVIK_FIELDS(csig_self, csig_fields, csig_type)
};

// clang-format off
#define TAVIK_TYPEDTREE_CLASS_TYPE_FIELD_DESC_CONSTRUCTORS(X) \
  X(Tctf_inherit) X(Tctf_val) X(Tctf_method) X(Tctf_constraint) X(Tctf_attribute)
// clang-format on
struct class_type_field_desc {
  enum class kind_t : uint8_t {
    TAVIK_TYPEDTREE_CLASS_TYPE_FIELD_DESC_CONSTRUCTORS(TAVIK_ENUMERATOR)
  };
  kind_t kind;
};

struct class_type_field {
  const class_type_field_desc* ctf_desc;
  Location::t ctf_loc;
  attributes ctf_attributes;
  TAVIK_FIELDS(ctf_desc, ctf_loc, ctf_attributes)
};

struct Tctf_inherit : node<class_type_field_desc, class_type_field_desc::kind_t::Tctf_inherit> {
  const class_type* type;
  TAVIK_FIELDS(type)
};
struct Tctf_val : node<class_type_field_desc, class_type_field_desc::kind_t::Tctf_val> {
  Asttypes::label name;
  // A plain label without location, in contrast to the located name of `Tcf_val`.
  Asttypes::mutable_flag mut;
  // A flag is enough here: a class type has no definitions, so there is nothing like
  // `class_field_kind`, which carries the expression of a concrete field.
  Asttypes::virtual_flag virt;
  const core_type* type;
  TAVIK_FIELDS(name, mut, virt, type)
};
struct Tctf_method : node<class_type_field_desc, class_type_field_desc::kind_t::Tctf_method> {
  Asttypes::label name;
  Asttypes::private_flag priv;
  Asttypes::virtual_flag virt;
  const core_type* type;
  TAVIK_FIELDS(name, priv, virt, type)
};
// One argument, a pair: a block of its own.
struct Tctf_constraint
    : node<class_type_field_desc, class_type_field_desc::kind_t::Tctf_constraint> {
  // `Tcf_constraint` has the same two types as two separate fields. Splitting this pair in the
  // same way would change the stored layout.
  std::pair<const core_type*, const core_type*> value;
  TAVIK_FIELDS(value)
};
struct Tctf_attribute : node<class_type_field_desc, class_type_field_desc::kind_t::Tctf_attribute> {
  const attribute* attr;
  TAVIK_FIELDS(attr)
};
TAVIK_FAMILY(class_type_field_desc, TAVIK_TYPEDTREE_CLASS_TYPE_FIELD_DESC_CONSTRUCTORS)

// A class declaration (body a class expression), class description or class type declaration
// (body a class type).
template <class T>
struct class_infos {
  Asttypes::virtual_flag ci_virt;
  type_parameters ci_params;
  loc<arena_string> ci_id_name;
  // One class declaration introduces several entities under one name, so there are four
  // identifiers: the class, its class type, the type of its objects, and the type written `#c`.
  // `ci_id_name` is the single name they share in the source.
  const Ident::t* ci_id_class;
  const Ident::t* ci_id_class_type;
  const Ident::t* ci_id_object;
  const Ident::t* ci_id_typehash;
  T ci_expr;
  // The checked class and, in the next field, the checked class type. Both are held in all uses of
  // the template, whichever `T` is.
  const Types::class_declaration* ci_decl;
  const Types::class_type_declaration* ci_type_decl;
  Location::t ci_loc;
  attributes ci_attributes;
  TAVIK_FIELDS(ci_virt, ci_params, ci_id_name, ci_id_class, ci_id_class_type, ci_id_object,
               ci_id_typehash, ci_expr, ci_decl, ci_type_decl, ci_loc, ci_attributes)
};
using class_declaration = class_infos<const class_expr*>;
using class_description = class_infos<const class_type*>;
using class_type_declaration = class_infos<const class_type*>;

}  // namespace tavik::Typedtree
