// The environment's data (part of `Env`): the environment record, what each namespace binds a
// name to, the summary that records how an environment was built, run-time addresses, module
// components, and the usage records behind the unused-declaration warnings.
//
// Everything here is an arena object of the types layer (typing/types/typing_arena.h), immutable
// once built and held by `const T*`, or a small trivially copyable value (an entry of a name
// table): an environment is one word to copy and every binding shares all the rest. Lazy parts are
// arena cells (`Lazy_backtrack::arena_t`). Only the summary, the unbound reasons and the
// reduced environment have a stored layout (typed-tree files hold environments).
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <utility>
#include <variant>

#include "tavik/typing/env/env_tables.h"
#include "tavik/typing/types/shape_uid_t.h"
#include "tavik/typing/types/types_decls.h"
#include "tavik/utils/arena.h"
#include "tavik/utils/hashtbl.h"
#include "tavik/utils/layout.h"
#include "tavik/utils/lazy_backtrack.h"
#include "tavik/utils/location_t.h"
#include "tavik/utils/result.h"

namespace tavik {
namespace Shape {
struct t;
}
namespace Subst {
struct t;
struct lazy_module_type;
struct lazy_module_declaration;
struct lazy_modtype_declaration;
}  // namespace Subst
}  // namespace tavik

namespace tavik::Env {

struct t;
struct module_components;

// ---- Why a name is bound to nothing ----

#define TAVIK_ENV_VALUE_UNBOUND_REASON_CONSTRUCTORS(X)                                 \
  X(Masked_instance_variable) X(Masked_self_variable) X(Masked_ancestor_variable) \
  X(Ghost_recursive_value)
struct value_unbound_reason {
  enum class kind_t : uint8_t { TAVIK_ENV_VALUE_UNBOUND_REASON_CONSTRUCTORS(TAVIK_ENUMERATOR) };
  kind_t kind;
};
struct Masked_instance_variable
    : node<value_unbound_reason, value_unbound_reason::kind_t::Masked_instance_variable> {};
struct Masked_self_variable
    : node<value_unbound_reason, value_unbound_reason::kind_t::Masked_self_variable> {};
struct Masked_ancestor_variable
    : node<value_unbound_reason, value_unbound_reason::kind_t::Masked_ancestor_variable> {};
// A name of a recursive definition used where it is not bound yet.
struct Ghost_recursive_value
    : node<value_unbound_reason, value_unbound_reason::kind_t::Ghost_recursive_value> {
  Location::t loc;  // of the definition
  TAVIK_FIELDS(loc)
};
TAVIK_FAMILY(value_unbound_reason, TAVIK_ENV_VALUE_UNBOUND_REASON_CONSTRUCTORS)

enum class module_unbound_reason : uint8_t { Illegal_recursion };
TAVIK_ENUM_SIZE(module_unbound_reason, 1)

// ---- Summaries ----

// Local type equations: type path to declaration, ordered by `Path::compare`.
using constraints_map = arena_tree_map<const Path::t*, const Types::type_declaration*>;

// How an environment was built, newest entry first; every entry but the empty one is built on
// the summary before it (`previous`). Stored in typed-tree files: the constructor order is the
// layout.
#define TAVIK_ENV_SUMMARY_CONSTRUCTORS(X)                                                      \
  X(Summary_empty) X(Summary_value) X(Summary_type) X(Summary_extension) X(Summary_module)    \
  X(Summary_modtype) X(Summary_class) X(Summary_cltype) X(Summary_open) X(Summary_functor_arg) \
  X(Summary_constraints) X(Summary_copy_types) X(Summary_persistent) X(Summary_value_unbound) \
  X(Summary_module_unbound)
struct summary {
  enum class kind_t : uint8_t { TAVIK_ENV_SUMMARY_CONSTRUCTORS(TAVIK_ENUMERATOR) };
  kind_t kind;
};
struct Summary_empty : node<summary, summary::kind_t::Summary_empty> {};
struct Summary_value : node<summary, summary::kind_t::Summary_value> {
  const summary* previous;
  const Ident::t* id;
  const Types::value_description* decl;
  TAVIK_FIELDS(previous, id, decl)
};
struct Summary_type : node<summary, summary::kind_t::Summary_type> {
  const summary* previous;
  const Ident::t* id;
  const Types::type_declaration* decl;
  TAVIK_FIELDS(previous, id, decl)
};
struct Summary_extension : node<summary, summary::kind_t::Summary_extension> {
  const summary* previous;
  const Ident::t* id;
  const Types::extension_constructor* decl;
  TAVIK_FIELDS(previous, id, decl)
};
struct Summary_module : node<summary, summary::kind_t::Summary_module> {
  const summary* previous;
  const Ident::t* id;
  Types::module_presence presence;
  const Types::module_declaration* decl;
  TAVIK_FIELDS(previous, id, presence, decl)
};
struct Summary_modtype : node<summary, summary::kind_t::Summary_modtype> {
  const summary* previous;
  const Ident::t* id;
  const Types::modtype_declaration* decl;
  TAVIK_FIELDS(previous, id, decl)
};
struct Summary_class : node<summary, summary::kind_t::Summary_class> {
  const summary* previous;
  const Ident::t* id;
  const Types::class_declaration* decl;
  TAVIK_FIELDS(previous, id, decl)
};
struct Summary_cltype : node<summary, summary::kind_t::Summary_cltype> {
  const summary* previous;
  const Ident::t* id;
  const Types::class_type_declaration* decl;
  TAVIK_FIELDS(previous, id, decl)
};
struct Summary_open : node<summary, summary::kind_t::Summary_open> {
  const summary* previous;
  const Path::t* path;  // of the opened module
  TAVIK_FIELDS(previous, path)
};
struct Summary_functor_arg : node<summary, summary::kind_t::Summary_functor_arg> {
  const summary* previous;
  const Ident::t* id;
  TAVIK_FIELDS(previous, id)
};
struct Summary_constraints : node<summary, summary::kind_t::Summary_constraints> {
  const summary* previous;
  constraints_map constraints;
  TAVIK_FIELDS(previous, constraints)
};
struct Summary_copy_types : node<summary, summary::kind_t::Summary_copy_types> {
  const summary* previous;
  TAVIK_FIELDS(previous)
};
struct Summary_persistent : node<summary, summary::kind_t::Summary_persistent> {
  const summary* previous;
  const Ident::t* id;  // of a compilation unit
  TAVIK_FIELDS(previous, id)
};
struct Summary_value_unbound : node<summary, summary::kind_t::Summary_value_unbound> {
  const summary* previous;
  interned_string name;
  const value_unbound_reason* reason;
  TAVIK_FIELDS(previous, name, reason)
};
struct Summary_module_unbound : node<summary, summary::kind_t::Summary_module_unbound> {
  const summary* previous;
  interned_string name;
  module_unbound_reason reason;
  TAVIK_FIELDS(previous, name, reason)
};
TAVIK_FAMILY(summary, TAVIK_ENV_SUMMARY_CONSTRUCTORS)

// ---- Addresses ----

// Where a value or module lives at run time.
#define TAVIK_ENV_ADDRESS_CONSTRUCTORS(X) X(Address_ident) X(Address_dot)
struct address {
  enum class kind_t : uint8_t { TAVIK_ENV_ADDRESS_CONSTRUCTORS(TAVIK_ENUMERATOR) };
  kind_t kind;
};
// What is bound to the identifier.
struct Address_ident : node<address, address::kind_t::Address_ident> {
  const Ident::t* id;
};
// A slot of the enclosing module's block.
struct Address_dot : node<address, address::kind_t::Address_dot> {
  const address* parent;
  int position;
};

struct address_unforced;
// An address computed on first use (`get_address`).
using address_lazy = Lazy_backtrack::arena_t<const address_unforced*, const address*>;

#define TAVIK_ENV_ADDRESS_UNFORCED_CONSTRUCTORS(X) X(Projection) X(Module_alias)
struct address_unforced {
  enum class kind_t : uint8_t { TAVIK_ENV_ADDRESS_UNFORCED_CONSTRUCTORS(TAVIK_ENUMERATOR) };
  kind_t kind;
};
// Slot `position` of the block at `parent`.
struct Projection : node<address_unforced, address_unforced::kind_t::Projection> {
  const address_lazy* parent;
  int position;
};
// The address of the module `path` names in `env`.
struct Module_alias : node<address_unforced, address_unforced::kind_t::Module_alias> {
  const t* env;
  const Path::t* path;
};

// ---- What each namespace binds ----

// The kind of a type with the descriptions of its constructors or labels.
#define TAVIK_ENV_TYPE_DESCRIPTIONS_CONSTRUCTORS(X) \
  X(Type_abstract) X(Type_open) X(Type_record) X(Type_variant)
struct type_descriptions {
  enum class kind_t : uint8_t { TAVIK_ENV_TYPE_DESCRIPTIONS_CONSTRUCTORS(TAVIK_ENUMERATOR) };
  kind_t kind;
};
struct Type_abstract : node<type_descriptions, type_descriptions::kind_t::Type_abstract> {};
struct Type_open : node<type_descriptions, type_descriptions::kind_t::Type_open> {};
struct Type_record : node<type_descriptions, type_descriptions::kind_t::Type_record> {
  arena_list<const Types::label_description*> labels;
  const Types::record_representation* repr;
};
struct Type_variant : node<type_descriptions, type_descriptions::kind_t::Type_variant> {
  arena_list<const Types::constructor_description*> cstrs;
  Types::variant_representation repr;
};

// A value bound in the current unit by its own identifier, with no shape of its own, keeps
// neither its address nor its shape: both follow from the binding (the identifier, the leaf of
// the description's uid) and are made only when asked for, which is rare.
struct value_data {
  const Types::value_description* description;
  const address_lazy* address;  // null: the identifier it is bound to
  const Shape::t* shape;        // null: the leaf of the description's uid
};
struct Value_bound {
  const value_data* data;
};
struct Value_unbound {
  const value_unbound_reason* reason;
};
using value_entry = std::variant<Value_bound, Value_unbound>;

struct constructor_data {
  const Types::constructor_description* description;
  std::optional<const address_lazy*> address;  // extension constructors only
  const Shape::t* shape;
};

struct type_data {
  const Types::type_declaration* declaration;
  const type_descriptions* descriptions;
  const Shape::t* shape;
};

struct module_data {
  const Subst::lazy_module_declaration* declaration;
  const module_components* components;
  const address_lazy* address;
  const Shape::t* shape;
};
struct Module_local {
  const module_data* data;
};
// A compilation unit named in the table, not loaded yet.
struct Module_persistent {};
struct Module_unbound {
  module_unbound_reason reason;
};
using module_entry = std::variant<Module_local, Module_persistent, Module_unbound>;

struct modtype_data {
  const Subst::lazy_modtype_declaration* declaration;
  const Shape::t* shape;
};
struct class_data {
  const Types::class_declaration* declaration;
  const address_lazy* address;
  const Shape::t* shape;
};
struct cltype_data {
  const Types::class_type_declaration* declaration;
  const Shape::t* shape;
};

// The wrapping functions that turn an opened module's data into table data.
template <class T>
T wrap_identity(T x) {
  return x;
}
inline value_entry wrap_value(const value_data* d) { return Value_bound{d}; }
inline module_entry wrap_module(const module_data* d) { return Module_local{d}; }

// ---- Module components ----

// One map per namespace, in the order of the environment's tables; constructors and labels
// keep every datum of a name, newest first.
struct structure_components {
  name_map<const value_data*> values;
  name_map<arena_list<const constructor_data*>> constructors;
  name_map<arena_list<const Types::label_description*>> labels;
  name_map<const type_data*> types;
  name_map<const module_data*> modules;
  name_map<const modtype_data*> module_types;
  name_map<const class_data*> classes;
  name_map<const cltype_data*> class_types;
};

// Argument paths compared structurally.
struct path_hash {
  int64_t operator()(const Path::t* p) const;
};
struct path_equal {
  bool operator()(const Path::t* a, const Path::t* b) const;
};

struct functor_components {
  const Types::functor_parameter* param;
  const Types::module_type* res;  // already substituted
  const Shape::t* shape;
  // Argument path to the components of the application, and to its module type.
  mutable Hashtbl::t<const Path::t*, const module_components*, path_hash, path_equal> cache;
  mutable Hashtbl::t<const Path::t*, const Types::module_type*, path_hash, path_equal>
      subst_cache;
};

struct Comps_structure {
  const structure_components* comps;
};
struct Comps_functor {
  const functor_components* comps;
};
using components_repr = std::variant<Comps_structure, Comps_functor>;
// The module type is an abstract name.
struct Comps_abstract {};
// An alias whose target cannot be found.
struct Comps_alias {
  const Path::t* path;
};
using components_failure = std::variant<Comps_abstract, Comps_alias>;
using components_result = result<components_repr, components_failure>;

// What computing a module's components needs.
struct components_maker {
  const t* env;
  const Subst::t* subst;  // the prefixing substitution
  const Path::t* path;
  const address_lazy* address;
  const Subst::lazy_module_type* mty;
  const Shape::t* shape;
};

// Alert name to message, in increasing order of names.
using alert_map = arena_list<std::pair<arena_string, arena_string>>;

struct module_components {
  alert_map alerts;
  Types::Uid uid;
  const Lazy_backtrack::arena_t<const components_maker*, components_result>* comps;
};

// ---- Usage records ----

enum class constructor_usage : uint8_t {
  Constr_construct,
  Constr_pattern,
  Constr_exported_private,
  Constr_exported
};
struct constructor_usage_flags {
  bool constructed = false;
  bool matched = false;
  bool exported_private = false;
};
enum class label_usage : uint8_t {
  Label_read,
  Label_mutate,
  Label_construct,
  Label_exported_private,
  Label_exported
};
struct label_usage_flags {
  bool read = false;
  bool mutated = false;
  bool constructed = false;
};

// ---- Shadowing reports ----

// What an open hides, by the kind of the component shadowed: the two data when something was
// shadowed (hidden then found for name tables, found then hidden for constructors and labels).
template <class T>
struct shadowed {
  std::optional<std::pair<T, T>> pair;
};
struct Shadow_value : shadowed<value_entry> {};
struct Shadow_type : shadowed<const type_data*> {};
struct Shadow_module : shadowed<module_entry> {};
struct Shadow_component : shadowed<const module_data*> {};
struct Shadow_module_type : shadowed<const modtype_data*> {};
struct Shadow_class : shadowed<const class_data*> {};
struct Shadow_class_type : shadowed<const cltype_data*> {};
struct Shadow_constructor : shadowed<const constructor_data*> {};
struct Shadow_label : shadowed<const Types::label_description*> {};
struct shadowing_report {
  std::variant<Shadow_value, Shadow_type, Shadow_module, Shadow_component, Shadow_module_type,
               Shadow_class, Shadow_class_type, Shadow_constructor, Shadow_label>
      kind;
};

// ---- The environment ----

// The empty tables of the reduced form, as stored: two zero fields.
struct stored_table {
  int64_t current = 0;
  int64_t layer = 0;
  TAVIK_FIELDS(current, layer)
};
// The reduced form of an environment, as typed-tree files store it.
struct stored_env {
  stored_table values, constructors, labels, types, modules, module_types, classes, class_types;
  int64_t functor_args = 0;
  const Env::summary* summary = nullptr;
  constraints_map local_constraints;
  int64_t flags = 0;
  TAVIK_FIELDS(values, constructors, labels, types, modules, module_types, classes, class_types,
               functor_args, summary, local_constraints, flags)
};

struct unit_data {};  // the data of the functor-argument table

// The part of an environment that adds of values and types leave as it is, shared by the
// environments made from one another until one changes it: most environments differ from the
// one they are made from by a value, and copy only the fields of `t` itself.
struct rare_tables {
  Component_table::t<const constructor_data*> constructors;
  Component_table::t<const Types::label_description*> labels;
  Name_table::t<module_entry, const module_data*> modules;
  Name_table::t<const modtype_data*> module_types;
  Name_table::t<const class_data*> classes;
  Name_table::t<const cltype_data*> class_types;
  Ident::tbl<unit_data> functor_args;
  constraints_map local_constraints;
  int flags;
};

struct t {
  Name_table::t<value_entry, const value_data*> values;
  Name_table::t<const type_data*> types;
  const Env::summary* summary;
  const rare_tables* rare;  // never null

  // Written as its reduced form: the tables hold functions, which files cannot.
  using tavik_stored = stored_env;
  static stored_env tavik_store(const t& env);
  static void tavik_load(const stored_env& s, t& env);
};

// Bit 0 of `flags`.
inline constexpr int in_signature_flag = 1;

}  // namespace tavik::Env
