// Declarations and signatures (part of `Types`): what the type checker attaches to names, and the
// descriptions of constructors and record labels that typing derives from them.
//
// Every record here is immutable once built, allocated in the types layer's current arena
// (`Typing_arena::current().make(value_description{...})`) and held by `const T*`, so it is
// shared freely between environments; only the type nodes it points to change. Everything the
// serialised form may share is held by pointer (identifiers, paths, declarations, rows), and
// the constructor and field orders below are the stored layout of compiled interfaces and
// typed-tree files (docs/architecture.md, "Declarations"). All of it is trivially destructible
// but the primitive descriptions value kinds point to (`Val_primitive`).
#pragma once

#include <cstdint>
#include <optional>
#include <tuple>
#include <utility>
#include <vector>

#include "tavik/typing/types/shape_uid_t.h"
#include "tavik/typing/types/types.h"
#include "tavik/utils/arena.h"
#include "tavik/utils/location_t.h"

namespace tavik {
namespace Ident {
struct t;
}
namespace Parsetree {
struct attribute;
}
namespace Primitive {
struct description;
}
namespace Type_immediacy {
enum class t : uint8_t;
}
namespace Asttypes {
enum class mutable_flag : uint8_t;
enum class virtual_flag : uint8_t;
}  // namespace Asttypes
}  // namespace tavik

namespace tavik::Types {

using Uid = Shape::Uid::t;
using attributes = arena_list<const Parsetree::attribute*>;  // the parse tree's, in order

struct value_kind;
struct type_kind;
struct record_representation;
struct label_declaration;
struct constructor_declaration;
struct constructor_arguments;
struct class_type;
struct class_signature;
struct method_privacy;
struct module_type;
struct functor_parameter;
struct signature_item;
struct self_meths;

using signature = arena_list<const signature_item*>;  // in source order
// Names of methods or instance variables to what is bound to them, in name order.
using name_map = arena_tree_map<interned_string, const Ident::t*>;

// ---- Values ----

struct value_description {
  type_expr* val_type;
  const value_kind* val_kind;
  Location::t val_loc;
  attributes val_attributes;
  Uid val_uid;
  TAVIK_FIELDS(val_type, val_kind, val_loc, val_attributes, val_uid)
};

#define TAVIK_TYPES_VALUE_KIND_CONSTRUCTORS(X) \
  X(Val_regular) X(Val_primitive) X(Val_instance_var) X(Val_self) X(Val_ancestor)
struct value_kind {
  enum class kind_t : uint8_t { TAVIK_TYPES_VALUE_KIND_CONSTRUCTORS(TAVIK_ENUMERATOR) };
  kind_t kind;
};
struct Val_regular : node<value_kind, value_kind::kind_t::Val_regular> {};
// The description owns its texts: it lives in the arena that holds the declaration (which runs
// its destructor) or is one of the translation's own, made at start-up.
struct Val_primitive : node<value_kind, value_kind::kind_t::Val_primitive> {
  const Primitive::description* prim;
  TAVIK_FIELDS(prim)
};
// An instance variable inside a class body, with the class's number.
struct Val_instance_var : node<value_kind, value_kind::kind_t::Val_instance_var> {
  Asttypes::mutable_flag mut;
  interned_string class_name;
  TAVIK_FIELDS(mut, class_name)
};
// The object itself inside a class body: its signature, methods, instance variables and the
// class's number (made by class typing).
struct Val_self : node<value_kind, value_kind::kind_t::Val_self> {
  const class_signature* sign;
  const self_meths* meths;
  name_map vars;
  interned_string class_name;
  TAVIK_FIELDS(sign, meths, vars, class_name)
};
// An ancestor object: its signature, the inherited methods and the class's number.
struct Val_ancestor : node<value_kind, value_kind::kind_t::Val_ancestor> {
  const class_signature* sign;
  name_map meths;
  interned_string class_name;
  TAVIK_FIELDS(sign, meths, class_name)
};
TAVIK_FAMILY(value_kind, TAVIK_TYPES_VALUE_KIND_CONSTRUCTORS)

// The methods of the object itself: final for a concrete class, a cell that grows while a
// virtual class is typed.
#define TAVIK_TYPES_SELF_METHS_CONSTRUCTORS(X) X(Self_concrete) X(Self_virtual)
struct self_meths {
  enum class kind_t : uint8_t { TAVIK_TYPES_SELF_METHS_CONSTRUCTORS(TAVIK_ENUMERATOR) };
  kind_t kind;
};
struct Self_concrete : node<self_meths, self_meths::kind_t::Self_concrete> {
  name_map meths;
  TAVIK_FIELDS(meths)
};
struct Self_virtual : node<self_meths, self_meths::kind_t::Self_virtual> {
  mutable name_map meths;
  TAVIK_FIELDS(meths)
};
TAVIK_FAMILY(self_meths, TAVIK_TYPES_SELF_METHS_CONSTRUCTORS)

// ---- Types ----

struct type_declaration {
  arena_list<type_expr*> type_params;
  int type_arity;
  const Types::type_kind* type_kind;
  Asttypes::private_flag type_private;
  std::optional<type_expr*> type_manifest;  // the abbreviated type
  arena_list<Variance::t> type_variance;    // one per parameter
  arena_list<Separability::t> type_separability;
  bool type_is_newtype;
  int type_expansion_scope;
  Location::t type_loc;
  attributes type_attributes;
  Type_immediacy::t type_immediate;
  bool type_unboxed_default;
  Uid type_uid;
  TAVIK_FIELDS(type_params, type_arity, type_kind, type_private, type_manifest, type_variance,
               type_separability, type_is_newtype, type_expansion_scope, type_loc, type_attributes,
               type_immediate, type_unboxed_default, type_uid)
};

enum class variant_representation : uint8_t { Variant_regular, Variant_unboxed };
TAVIK_ENUM_SIZE(variant_representation, 2)

// Record before variant (unlike the typed tree's kinds).
#define TAVIK_TYPES_TYPE_KIND_CONSTRUCTORS(X) \
  X(Type_abstract) X(Type_open) X(Type_record) X(Type_variant)
struct type_kind {
  enum class kind_t : uint8_t { TAVIK_TYPES_TYPE_KIND_CONSTRUCTORS(TAVIK_ENUMERATOR) };
  kind_t kind;
};
struct Type_abstract : node<type_kind, type_kind::kind_t::Type_abstract> {};
// An extensible type.
struct Type_open : node<type_kind, type_kind::kind_t::Type_open> {};
struct Type_record : node<type_kind, type_kind::kind_t::Type_record> {
  arena_list<const label_declaration*> labels;
  const record_representation* repr;
  TAVIK_FIELDS(labels, repr)
};
struct Type_variant : node<type_kind, type_kind::kind_t::Type_variant> {
  arena_list<const constructor_declaration*> cstrs;
  variant_representation repr;
  TAVIK_FIELDS(cstrs, repr)
};
TAVIK_FAMILY(type_kind, TAVIK_TYPES_TYPE_KIND_CONSTRUCTORS)

#define TAVIK_TYPES_RECORD_REPRESENTATION_CONSTRUCTORS(X) \
  X(Record_regular) X(Record_float) X(Record_unboxed) X(Record_inlined) X(Record_extension)
struct record_representation {
  enum class kind_t : uint8_t { TAVIK_TYPES_RECORD_REPRESENTATION_CONSTRUCTORS(TAVIK_ENUMERATOR) };
  kind_t kind;
};
struct Record_regular : node<record_representation, record_representation::kind_t::Record_regular> {
};
struct Record_float : node<record_representation, record_representation::kind_t::Record_float> {};
struct Record_unboxed : node<record_representation, record_representation::kind_t::Record_unboxed> {
  bool inlined;  // the inline record of a constructor
  TAVIK_FIELDS(inlined)
};
struct Record_inlined : node<record_representation, record_representation::kind_t::Record_inlined> {
  int tag;
  TAVIK_FIELDS(tag)
};
struct Record_extension
    : node<record_representation, record_representation::kind_t::Record_extension> {
  const Path::t* path;
  TAVIK_FIELDS(path)
};
TAVIK_FAMILY(record_representation, TAVIK_TYPES_RECORD_REPRESENTATION_CONSTRUCTORS)

struct label_declaration {
  const Ident::t* ld_id;
  Asttypes::mutable_flag ld_mutable;
  type_expr* ld_type;
  Location::t ld_loc;
  attributes ld_attributes;
  Uid ld_uid;
  TAVIK_FIELDS(ld_id, ld_mutable, ld_type, ld_loc, ld_attributes, ld_uid)
};

struct constructor_declaration {
  const Ident::t* cd_id;
  const constructor_arguments* cd_args;
  std::optional<type_expr*> cd_res;  // present when the constructor declares its result type
  Location::t cd_loc;
  attributes cd_attributes;
  Uid cd_uid;
  TAVIK_FIELDS(cd_id, cd_args, cd_res, cd_loc, cd_attributes, cd_uid)
};

#define TAVIK_TYPES_CONSTRUCTOR_ARGUMENTS_CONSTRUCTORS(X) X(Args_tuple) X(Args_record)
struct constructor_arguments {
  enum class kind_t : uint8_t { TAVIK_TYPES_CONSTRUCTOR_ARGUMENTS_CONSTRUCTORS(TAVIK_ENUMERATOR) };
  kind_t kind;
};
struct Args_tuple : node<constructor_arguments, constructor_arguments::kind_t::Args_tuple> {
  arena_list<type_expr*> types;
  TAVIK_FIELDS(types)
};
// An inline record.
struct Args_record : node<constructor_arguments, constructor_arguments::kind_t::Args_record> {
  arena_list<const label_declaration*> labels;
  TAVIK_FIELDS(labels)
};
TAVIK_FAMILY(constructor_arguments, TAVIK_TYPES_CONSTRUCTOR_ARGUMENTS_CONSTRUCTORS)

// A constructor added to an extensible type, or an exception.
struct extension_constructor {
  const Path::t* ext_type_path;
  arena_list<type_expr*> ext_type_params;
  const constructor_arguments* ext_args;
  std::optional<type_expr*> ext_ret_type;
  Asttypes::private_flag ext_private;
  Location::t ext_loc;
  attributes ext_attributes;
  Uid ext_uid;
  TAVIK_FIELDS(ext_type_path, ext_type_params, ext_args, ext_ret_type, ext_private, ext_loc,
               ext_attributes, ext_uid)
};

// ---- Classes ----

#define TAVIK_TYPES_CLASS_TYPE_CONSTRUCTORS(X) X(Cty_constr) X(Cty_signature) X(Cty_arrow)
struct class_type {
  enum class kind_t : uint8_t { TAVIK_TYPES_CLASS_TYPE_CONSTRUCTORS(TAVIK_ENUMERATOR) };
  kind_t kind;
};
// An abbreviation: the path and arguments, and the class type it stands for.
struct Cty_constr : node<class_type, class_type::kind_t::Cty_constr> {
  const Path::t* path;
  arena_list<type_expr*> args;
  const class_type* abbrev;
  TAVIK_FIELDS(path, args, abbrev)
};
struct Cty_signature : node<class_type, class_type::kind_t::Cty_signature> {
  const class_signature* sign;
  TAVIK_FIELDS(sign)
};
struct Cty_arrow : node<class_type, class_type::kind_t::Cty_arrow> {
  const Asttypes::arg_label* label;
  type_expr* arg;
  const class_type* res;
  TAVIK_FIELDS(label, arg, res)
};
TAVIK_FAMILY(class_type, TAVIK_TYPES_CLASS_TYPE_CONSTRUCTORS)

#define TAVIK_TYPES_METHOD_PRIVACY_CONSTRUCTORS(X) X(Meth_public) X(Meth_private)
struct method_privacy {
  enum class kind_t : uint8_t { TAVIK_TYPES_METHOD_PRIVACY_CONSTRUCTORS(TAVIK_ENUMERATOR) };
  kind_t kind;
};
struct Meth_public : node<method_privacy, method_privacy::kind_t::Meth_public> {};
struct Meth_private : node<method_privacy, method_privacy::kind_t::Meth_private> {
  const field_kind* fkind;
  TAVIK_FIELDS(fkind)
};
TAVIK_FAMILY(method_privacy, TAVIK_TYPES_METHOD_PRIVACY_CONSTRUCTORS)

using instance_variable = std::tuple<Asttypes::mutable_flag, Asttypes::virtual_flag, type_expr*>;
using method_info = std::tuple<const method_privacy*, Asttypes::virtual_flag, type_expr*>;

// Instance variables and methods are the language's maps ordered by name (byte order).
struct class_signature {
  type_expr* csig_self;
  type_expr* csig_self_row;
  arena_tree_map<interned_string, instance_variable> csig_vars;
  arena_tree_map<interned_string, method_info> csig_meths;
  TAVIK_FIELDS(csig_self, csig_self_row, csig_vars, csig_meths)
};

struct class_declaration {
  arena_list<type_expr*> cty_params;
  const class_type* cty_type;
  const Path::t* cty_path;
  std::optional<type_expr*> cty_new;  // the type of the class's constructor
  arena_list<Variance::t> cty_variance;
  Location::t cty_loc;
  attributes cty_attributes;
  Uid cty_uid;
  TAVIK_FIELDS(cty_params, cty_type, cty_path, cty_new, cty_variance, cty_loc, cty_attributes,
               cty_uid)
};

struct class_type_declaration {
  arena_list<type_expr*> clty_params;
  const class_type* clty_type;
  const Path::t* clty_path;
  arena_list<Variance::t> clty_variance;
  Location::t clty_loc;
  attributes clty_attributes;
  Uid clty_uid;
  TAVIK_FIELDS(clty_params, clty_type, clty_path, clty_variance, clty_loc, clty_attributes,
               clty_uid)
};

// ---- Modules ----

#define TAVIK_TYPES_MODULE_TYPE_CONSTRUCTORS(X) \
  X(Mty_ident) X(Mty_signature) X(Mty_functor) X(Mty_alias)
struct module_type {
  enum class kind_t : uint8_t { TAVIK_TYPES_MODULE_TYPE_CONSTRUCTORS(TAVIK_ENUMERATOR) };
  kind_t kind;
};
// A module type named by its path.
struct Mty_ident : node<module_type, module_type::kind_t::Mty_ident> {
  const Path::t* path;
  TAVIK_FIELDS(path)
};
struct Mty_signature : node<module_type, module_type::kind_t::Mty_signature> {
  signature sig;
  TAVIK_FIELDS(sig)
};
struct Mty_functor : node<module_type, module_type::kind_t::Mty_functor> {
  const functor_parameter* param;
  const module_type* res;
  TAVIK_FIELDS(param, res)
};
// The type of the module at the path.
struct Mty_alias : node<module_type, module_type::kind_t::Mty_alias> {
  const Path::t* path;
  TAVIK_FIELDS(path)
};
TAVIK_FAMILY(module_type, TAVIK_TYPES_MODULE_TYPE_CONSTRUCTORS)

#define TAVIK_TYPES_FUNCTOR_PARAMETER_CONSTRUCTORS(X) X(Param_unit) X(Param_named)
struct functor_parameter {
  enum class kind_t : uint8_t { TAVIK_TYPES_FUNCTOR_PARAMETER_CONSTRUCTORS(TAVIK_ENUMERATOR) };
  kind_t kind;
};
// The parameter written ().
struct Param_unit : node<functor_parameter, functor_parameter::kind_t::Param_unit> {};
struct Param_named : node<functor_parameter, functor_parameter::kind_t::Param_named> {
  std::optional<const Ident::t*> id;
  const module_type* mty;
  TAVIK_FIELDS(id, mty)
};
TAVIK_FAMILY(functor_parameter, TAVIK_TYPES_FUNCTOR_PARAMETER_CONSTRUCTORS)

struct module_declaration {
  const module_type* md_type;
  attributes md_attributes;
  Location::t md_loc;
  Uid md_uid;
  TAVIK_FIELDS(md_type, md_attributes, md_loc, md_uid)
};

struct modtype_declaration {
  std::optional<const module_type*> mtd_type;  // none: an abstract module type
  attributes mtd_attributes;
  Location::t mtd_loc;
  Uid mtd_uid;
  TAVIK_FIELDS(mtd_type, mtd_attributes, mtd_loc, mtd_uid)
};

// ---- Signatures ----

// Mod_absent: the module has no run-time value.
enum class module_presence : uint8_t { Mod_present, Mod_absent };
TAVIK_ENUM_SIZE(module_presence, 2)
// The place of an item in a group of recursive definitions.
enum class rec_status : uint8_t { Rec_not, Rec_first, Rec_next };
TAVIK_ENUM_SIZE(rec_status, 3)
// The place of an extension constructor in a group added together.
enum class ext_status : uint8_t { Ext_first, Ext_next, Ext_exception };
TAVIK_ENUM_SIZE(ext_status, 3)
// Vis_exported is the default of items built by module typing.
enum class visibility : uint8_t { Vis_exported, Vis_hidden };
TAVIK_ENUM_SIZE(visibility, 2)

// Every item starts with the identifier it binds and ends with its visibility.
#define TAVIK_TYPES_SIGNATURE_ITEM_CONSTRUCTORS(X) \
  X(Sig_value) X(Sig_type) X(Sig_typext) X(Sig_module) X(Sig_modtype) X(Sig_class) X(Sig_class_type)
struct signature_item {
  enum class kind_t : uint8_t { TAVIK_TYPES_SIGNATURE_ITEM_CONSTRUCTORS(TAVIK_ENUMERATOR) };
  kind_t kind;
};
struct Sig_value : node<signature_item, signature_item::kind_t::Sig_value> {
  const Ident::t* id;
  const value_description* decl;
  visibility vis;
  TAVIK_FIELDS(id, decl, vis)
};
struct Sig_type : node<signature_item, signature_item::kind_t::Sig_type> {
  const Ident::t* id;
  const type_declaration* decl;
  rec_status rec;
  visibility vis;
  TAVIK_FIELDS(id, decl, rec, vis)
};
struct Sig_typext : node<signature_item, signature_item::kind_t::Sig_typext> {
  const Ident::t* id;
  const extension_constructor* ext;
  ext_status status;
  visibility vis;
  TAVIK_FIELDS(id, ext, status, vis)
};
struct Sig_module : node<signature_item, signature_item::kind_t::Sig_module> {
  const Ident::t* id;
  module_presence presence;
  const module_declaration* decl;
  rec_status rec;
  visibility vis;
  TAVIK_FIELDS(id, presence, decl, rec, vis)
};
struct Sig_modtype : node<signature_item, signature_item::kind_t::Sig_modtype> {
  const Ident::t* id;
  const modtype_declaration* decl;
  visibility vis;
  TAVIK_FIELDS(id, decl, vis)
};
struct Sig_class : node<signature_item, signature_item::kind_t::Sig_class> {
  const Ident::t* id;
  const class_declaration* decl;
  rec_status rec;
  visibility vis;
  TAVIK_FIELDS(id, decl, rec, vis)
};
struct Sig_class_type : node<signature_item, signature_item::kind_t::Sig_class_type> {
  const Ident::t* id;
  const class_type_declaration* decl;
  rec_status rec;
  visibility vis;
  TAVIK_FIELDS(id, decl, rec, vis)
};
TAVIK_FAMILY(signature_item, TAVIK_TYPES_SIGNATURE_ITEM_CONSTRUCTORS)

const Ident::t* signature_item_id(const signature_item* item);
visibility item_visibility(const signature_item* item);
// The identifiers, in order, of the items with a run-time value: regular values, extension
// constructors, present modules and classes.
std::vector<const Ident::t*> bound_value_identifiers(const signature& sg);

// ---- Constructor and label descriptions ----

// The run-time representation of a constructor.
#define TAVIK_TYPES_CONSTRUCTOR_TAG_CONSTRUCTORS(X) \
  X(Tag_constant) X(Tag_block) X(Tag_unboxed) X(Tag_extension)
struct constructor_tag {
  enum class kind_t : uint8_t { TAVIK_TYPES_CONSTRUCTOR_TAG_CONSTRUCTORS(TAVIK_ENUMERATOR) };
  kind_t kind;
};
// The n-th constructor without arguments of its type, from 0.
struct Tag_constant : node<constructor_tag, constructor_tag::kind_t::Tag_constant> {
  int n;
  TAVIK_FIELDS(n)
};
// The n-th constructor with arguments, from 0.
struct Tag_block : node<constructor_tag, constructor_tag::kind_t::Tag_block> {
  int n;
  TAVIK_FIELDS(n)
};
// The one constructor of an unboxed variant type.
struct Tag_unboxed : node<constructor_tag, constructor_tag::kind_t::Tag_unboxed> {};
struct Tag_extension : node<constructor_tag, constructor_tag::kind_t::Tag_extension> {
  const Path::t* path;
  bool constant;  // the constructor has no arguments
  TAVIK_FIELDS(path, constant)
};
TAVIK_FAMILY(constructor_tag, TAVIK_TYPES_CONSTRUCTOR_TAG_CONSTRUCTORS)

struct constructor_description {
  interned_string cdesc_name;
  type_expr* cdesc_res;
  // Variables of the arguments that the explicit result type does not mention.
  arena_list<type_expr*> cdesc_existentials;
  arena_list<type_expr*> cdesc_args;  // one inline-record type for an inline record
  int cdesc_arity;
  const constructor_tag* cdesc_tag;
  int cdesc_consts;     // constructors without arguments in the type; -1 for extensions
  int cdesc_nonconsts;  // constructors with arguments; -1 for extensions
  bool cdesc_generalized;
  Asttypes::private_flag cdesc_private;
  Location::t cdesc_loc;
  attributes cdesc_attributes;
  std::optional<const type_declaration*> cdesc_inlined;
  Uid cdesc_uid;
  TAVIK_FIELDS(cdesc_name, cdesc_res, cdesc_existentials, cdesc_args, cdesc_arity, cdesc_tag,
               cdesc_consts, cdesc_nonconsts, cdesc_generalized, cdesc_private, cdesc_loc,
               cdesc_attributes, cdesc_inlined, cdesc_uid)
};

struct label_description {
  interned_string ldesc_name;
  type_expr* ldesc_res;
  type_expr* ldesc_arg;
  Asttypes::mutable_flag ldesc_mut;
  int ldesc_pos;
  // Every label of the record by position: one array that all of them hold.
  const arena_array<const label_description*>* ldesc_all;
  const record_representation* ldesc_repres;
  Asttypes::private_flag ldesc_private;
  Location::t ldesc_loc;
  attributes ldesc_attributes;
  Uid ldesc_uid;
  TAVIK_FIELDS(ldesc_name, ldesc_res, ldesc_arg, ldesc_mut, ldesc_pos, ldesc_all, ldesc_repres,
               ldesc_private, ldesc_loc, ldesc_attributes, ldesc_uid)
};

bool equal_tag(const constructor_tag* t1, const constructor_tag* t2);
// False for different arities; true for two extension constructors; else equal_tag.
bool may_equal_constr(const constructor_description* c1, const constructor_description* c2);

static_assert(
    detail::all_trivially_destructible<
        value_description, Val_regular, Val_primitive, Val_instance_var, Val_self, Val_ancestor,
        Self_concrete, Self_virtual, type_declaration, Type_abstract, Type_open, Type_record,
        Type_variant, Record_regular, Record_float, Record_unboxed, Record_inlined,
        Record_extension, label_declaration, constructor_declaration, Args_tuple, Args_record,
        extension_constructor, Cty_constr, Cty_signature, Cty_arrow, Meth_public, Meth_private,
        class_signature, class_declaration, class_type_declaration, Mty_ident, Mty_signature,
        Mty_functor, Mty_alias, Param_unit, Param_named, module_declaration, modtype_declaration,
        Sig_value, Sig_type, Sig_typext, Sig_module, Sig_modtype, Sig_class, Sig_class_type,
        Tag_constant, Tag_block, Tag_unboxed, Tag_extension, constructor_description,
        label_description, arena_array<const label_description*>>,
    "declarations are arena records without destructors");

}  // namespace tavik::Types
