// Outcome trees: the printable form of identifiers, values, types, class types, module types,
// signature items, type declarations and toplevel phrase results. The type printer builds them
// once names and paths are chosen; `Oprint` (typing/printing/oprint.h) turns them into text without
// consulting anything else. Definitions only.
//
// Trees are built, printed and dropped, never stored in artefacts: they are families of kind
// enums and constructor structs without a layout, held by `ptr<T>` (a shared pointer to const),
// so builders need no arena, trees may share subtrees, and a tree outlives whatever built it.
// Build a node with `make(Otype_var{.name = "a"})`; dispatch with `switch (t.kind)` and
// `as<Otype_var>(t)`. The one mutable part is the printed name of an identifier (`out_name`),
// which the naming context renames after the trees holding it were built.
#pragma once

#include <cstdint>
#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "tavik/parsing/asttypes.h"
#include "tavik/typing/types/type_immediacy.h"
#include "tavik/utils/layout.h"

namespace tavik::Format {
class formatter;
}  // namespace tavik::Format

namespace tavik::Outcometree {

template <class T>
using ptr = std::shared_ptr<const T>;

// A new node of constructor C, held as its family.
template <class C>
ptr<typename C::tavik_family> make(C c) {
  return std::make_shared<const C>(std::move(c));
}

// The base of a family: its kind. A value is held as its constructor struct; the base cannot be
// copied on its own, so a node is never sliced to its kind.
#define TAVIK_OUTCOME_FAMILY(Name, LIST) TAVIK_UNSTORED_FAMILY(Name, LIST)

// The name under which an identifier prints; renamed in place to resolve a naming conflict.
struct out_name {
  std::string name_text;
};

// ---- identifiers ----

#define TAVIK_OUT_IDENT_CONSTRUCTORS(X) X(Oident_apply) X(Oident_dot) X(Oident_name)
TAVIK_OUTCOME_FAMILY(out_ident, TAVIK_OUT_IDENT_CONSTRUCTORS);

struct Oident_apply : node<out_ident, out_ident::kind_t::Oident_apply> {
  ptr<out_ident> functor;
  ptr<out_ident> arg;
};
struct Oident_dot : node<out_ident, out_ident::kind_t::Oident_dot> {
  ptr<out_ident> prefix;
  std::string name;
};
struct Oident_name : node<out_ident, out_ident::kind_t::Oident_name> {
  std::shared_ptr<out_name> name;  // shared with the naming context
};

struct out_attribute {
  std::string attr_name;
};

enum class out_string_kind : uint8_t { Ostring_string, Ostring_bytes };

// ---- values ----

#define TAVIK_OUT_VALUE_CONSTRUCTORS(X)                                                         \
  X(Ovalue_ellipsis)                                                                            \
  X(Ovalue_array)                                                                               \
  X(Ovalue_char) X(Ovalue_constr) X(Ovalue_float) X(Ovalue_int) X(Ovalue_int32) X(Ovalue_int64) \
      X(Ovalue_nativeint) X(Ovalue_list) X(Ovalue_printer) X(Ovalue_record) X(Ovalue_string)    \
          X(Ovalue_text) X(Ovalue_tuple) X(Ovalue_variant)
TAVIK_OUTCOME_FAMILY(out_value, TAVIK_OUT_VALUE_CONSTRUCTORS);

template <out_value::kind_t K>
using value_node = node<out_value, K>;

// A value the builder left out: printing it ends the enclosing list with "...".
struct Ovalue_ellipsis : value_node<out_value::kind_t::Ovalue_ellipsis> {};
struct Ovalue_array : value_node<out_value::kind_t::Ovalue_array> {
  std::vector<ptr<out_value>> values;
};
struct Ovalue_char : value_node<out_value::kind_t::Ovalue_char> {
  char ch = 0;
};
// No argument: a constant constructor.
struct Ovalue_constr : value_node<out_value::kind_t::Ovalue_constr> {
  ptr<out_ident> id;
  std::vector<ptr<out_value>> args;
};
struct Ovalue_float : value_node<out_value::kind_t::Ovalue_float> {
  double value = 0;
};
struct Ovalue_int : value_node<out_value::kind_t::Ovalue_int> {
  int64_t value = 0;
};
struct Ovalue_int32 : value_node<out_value::kind_t::Ovalue_int32> {
  int32_t value = 0;
};
struct Ovalue_int64 : value_node<out_value::kind_t::Ovalue_int64> {
  int64_t value = 0;
};
struct Ovalue_nativeint : value_node<out_value::kind_t::Ovalue_nativeint> {
  int64_t value = 0;  // the machine word
};
struct Ovalue_list : value_node<out_value::kind_t::Ovalue_list> {
  std::vector<ptr<out_value>> values;
};
// A value that prints itself on the formatter it is given.
struct Ovalue_printer : value_node<out_value::kind_t::Ovalue_printer> {
  std::function<void(Format::formatter&)> print;
};
struct Ovalue_record : value_node<out_value::kind_t::Ovalue_record> {
  std::vector<std::pair<ptr<out_ident>, ptr<out_value>>> fields;  // label, value
};
// Shows at most `limit` bytes (at least 8).
struct Ovalue_string : value_node<out_value::kind_t::Ovalue_string> {
  std::string text;
  int64_t limit = 0;
  out_string_kind kind = out_string_kind::Ostring_string;
};
struct Ovalue_text : value_node<out_value::kind_t::Ovalue_text> {
  std::string text;
};
struct Ovalue_tuple : value_node<out_value::kind_t::Ovalue_tuple> {
  std::vector<ptr<out_value>> values;
};
struct Ovalue_variant : value_node<out_value::kind_t::Ovalue_variant> {
  std::string tag;
  std::optional<ptr<out_value>> arg;
};

// ---- types ----

#define TAVIK_OUT_TYPE_CONSTRUCTORS(X)                                                         \
  X(Otype_abstract)                                                                            \
  X(Otype_open) X(Otype_alias) X(Otype_arrow) X(Otype_class) X(Otype_constr) X(Otype_manifest) \
      X(Otype_object) X(Otype_record) X(Otype_text) X(Otype_sum) X(Otype_tuple) X(Otype_var)   \
          X(Otype_variant) X(Otype_poly) X(Otype_module) X(Otype_attribute)
TAVIK_OUTCOME_FAMILY(out_type, TAVIK_OUT_TYPE_CONSTRUCTORS);

// One field of a record definition: name, mutable, type.
using out_label = std::tuple<std::string, bool, ptr<out_type>>;

// One constructor of a variant definition, an extension or an exception.
struct out_constr {
  std::string constr_name;
  std::vector<ptr<out_type>> constr_args;  // an inline record is one Otype_record
  std::optional<ptr<out_type>> constr_return;
};

// A type or class parameter: the variable's name without its quote, variance, injectivity.
using out_type_param = std::pair<std::string, std::pair<Asttypes::variance, Asttypes::injectivity>>;

#define TAVIK_OUT_VARIANT_CONSTRUCTORS(X) X(Ovariant_fields) X(Ovariant_type)
TAVIK_OUTCOME_FAMILY(out_variant, TAVIK_OUT_VARIANT_CONSTRUCTORS);

// A row field: the tag without backquote; whether the tag may also occur without argument
// (printed "of &"); the argument types.
using out_row_field = std::tuple<std::string, bool, std::vector<ptr<out_type>>>;

struct Ovariant_fields : node<out_variant, out_variant::kind_t::Ovariant_fields> {
  std::vector<out_row_field> fields;
};
// A row named by a variant type abbreviation.
struct Ovariant_type : node<out_variant, out_variant::kind_t::Ovariant_type> {
  ptr<out_type> type;
};

template <out_type::kind_t K>
using type_node = node<out_type, K>;

// Type definitions only (out_type_decl's decl_type); they print nothing as types.
struct Otype_abstract : type_node<out_type::kind_t::Otype_abstract> {};
struct Otype_open : type_node<out_type::kind_t::Otype_open> {};
// `name` is the variable's name without its quote.
struct Otype_alias : type_node<out_type::kind_t::Otype_alias> {
  ptr<out_type> type;
  std::string name;
};
// The label is "" (unlabelled), "l" (labelled) or "?l" (optional).
struct Otype_arrow : type_node<out_type::kind_t::Otype_arrow> {
  std::string label;
  ptr<out_type> arg;
  ptr<out_type> res;
};
// `#id` applied to args; non_gen: the row variable is not generalisable.
struct Otype_class : type_node<out_type::kind_t::Otype_class> {
  bool non_gen = false;
  ptr<out_ident> id;
  std::vector<ptr<out_type>> args;
};
struct Otype_constr : type_node<out_type::kind_t::Otype_constr> {
  ptr<out_ident> id;
  std::vector<ptr<out_type>> args;
};
// A definition with an abbreviation (`abbrev`) and a representation (`repr`: Otype_sum,
// Otype_record or Otype_open).
struct Otype_manifest : type_node<out_type::kind_t::Otype_manifest> {
  ptr<out_type> abbrev;
  ptr<out_type> repr;
};
// Methods with their types; `rest` is absent for a closed object, else whether the row
// variable is not generalisable.
struct Otype_object : type_node<out_type::kind_t::Otype_object> {
  std::vector<std::pair<std::string, ptr<out_type>>> fields;
  std::optional<bool> rest;
};
struct Otype_record : type_node<out_type::kind_t::Otype_record> {
  std::vector<out_label> labels;
};
// Printed as it stands.
struct Otype_text : type_node<out_type::kind_t::Otype_text> {
  std::string text;
};
struct Otype_sum : type_node<out_type::kind_t::Otype_sum> {
  std::vector<out_constr> constrs;
};
struct Otype_tuple : type_node<out_type::kind_t::Otype_tuple> {
  std::vector<ptr<out_type>> types;
};
// `name` without its quote; non_gen: a weak variable.
struct Otype_var : type_node<out_type::kind_t::Otype_var> {
  bool non_gen = false;
  std::string name;
};
// `tags`: the tags known to be present, when not every listed tag is.
struct Otype_variant : type_node<out_type::kind_t::Otype_variant> {
  bool non_gen = false;
  ptr<out_variant> row;
  bool closed = false;
  std::optional<std::vector<std::string>> tags;
};
struct Otype_poly : type_node<out_type::kind_t::Otype_poly> {
  std::vector<std::string> vars;
  ptr<out_type> body;
};
// A first-class module type with its constraints (dotted type name, type).
struct Otype_module : type_node<out_type::kind_t::Otype_module> {
  ptr<out_ident> id;
  std::vector<std::pair<std::string, ptr<out_type>>> constraints;
};
struct Otype_attribute : type_node<out_type::kind_t::Otype_attribute> {
  ptr<out_type> type;
  out_attribute attr;
};

// ---- class types ----

#define TAVIK_OUT_CLASS_TYPE_CONSTRUCTORS(X) X(Oclass_constr) X(Oclass_arrow) X(Oclass_signature)
TAVIK_OUTCOME_FAMILY(out_class_type, TAVIK_OUT_CLASS_TYPE_CONSTRUCTORS);

#define TAVIK_OUT_CLASS_SIG_ITEM_CONSTRUCTORS(X) \
  X(Oclassitem_constraint) X(Oclassitem_method) X(Oclassitem_value)
TAVIK_OUTCOME_FAMILY(out_class_sig_item, TAVIK_OUT_CLASS_SIG_ITEM_CONSTRUCTORS);

struct Oclass_constr : node<out_class_type, out_class_type::kind_t::Oclass_constr> {
  ptr<out_ident> id;
  std::vector<ptr<out_type>> args;
};
// The label as in Otype_arrow.
struct Oclass_arrow : node<out_class_type, out_class_type::kind_t::Oclass_arrow> {
  std::string label;
  ptr<out_type> arg;
  ptr<out_class_type> res;
};
// `self`: the self type when it is named.
struct Oclass_signature : node<out_class_type, out_class_type::kind_t::Oclass_signature> {
  std::optional<ptr<out_type>> self;
  std::vector<ptr<out_class_sig_item>> items;
};

struct Oclassitem_constraint
    : node<out_class_sig_item, out_class_sig_item::kind_t::Oclassitem_constraint> {
  ptr<out_type> lhs;
  ptr<out_type> rhs;
};
struct Oclassitem_method : node<out_class_sig_item, out_class_sig_item::kind_t::Oclassitem_method> {
  std::string name;
  bool private_ = false;
  bool virtual_ = false;
  ptr<out_type> type;
};
struct Oclassitem_value : node<out_class_sig_item, out_class_sig_item::kind_t::Oclassitem_value> {
  std::string name;
  bool mutable_ = false;
  bool virtual_ = false;
  ptr<out_type> type;
};

// ---- declarations ----

// The place of an item in a recursive group.
enum class out_rec_status : uint8_t { Ogroup_single, Ogroup_first, Ogroup_next };

// The place of an extension constructor among signature items.
enum class out_ext_status : uint8_t { Oextension_first, Oextension_next, Oextension_exception };

struct out_type_decl {
  std::string decl_name;
  std::vector<out_type_param> decl_params;
  // Otype_abstract, Otype_open, Otype_record, Otype_sum, Otype_manifest, or an abbreviation.
  ptr<out_type> decl_type;
  Asttypes::private_flag decl_private = Asttypes::private_flag::Public;
  Type_immediacy::t decl_immediate = Type_immediacy::t::Unknown;
  bool decl_unboxed = false;
  std::vector<std::pair<ptr<out_type>, ptr<out_type>>> decl_constraints;
};

struct out_extension_constructor {
  std::string ext_name;
  std::string ext_type_name;
  std::vector<std::string> ext_type_params;
  std::vector<ptr<out_type>> ext_args;
  std::optional<ptr<out_type>> ext_return;
  Asttypes::private_flag ext_private = Asttypes::private_flag::Public;
};

struct out_type_extension {
  std::string tyext_name;
  std::vector<std::string> tyext_params;
  std::vector<out_constr> tyext_constructors;
  Asttypes::private_flag tyext_private = Asttypes::private_flag::Public;
};

// A value (no primitive names) or an external.
struct out_val_decl {
  std::string val_name;
  ptr<out_type> val_type;
  std::vector<std::string> val_prims;
  std::vector<out_attribute> val_attributes;
};

// ---- module types and signatures ----

#define TAVIK_OUT_MODULE_TYPE_CONSTRUCTORS(X) \
  X(Omodule_abstract) X(Omodule_functor) X(Omodule_ident) X(Omodule_signature) X(Omodule_alias)
TAVIK_OUTCOME_FAMILY(out_module_type, TAVIK_OUT_MODULE_TYPE_CONSTRUCTORS);

#define TAVIK_OUT_SIG_ITEM_CONSTRUCTORS(X)                                                       \
  X(Oitem_ellipsis)                                                                              \
  X(Oitem_class)                                                                                 \
  X(Oitem_class_type) X(Oitem_type_extension) X(Oitem_module_type) X(Oitem_module) X(Oitem_type) \
      X(Oitem_value)
TAVIK_OUTCOME_FAMILY(out_sig_item, TAVIK_OUT_SIG_ITEM_CONSTRUCTORS);

// Absent: a unit parameter "()"; present: the name (absent when anonymous) and module type.
using out_functor_param =
    std::optional<std::pair<std::optional<std::string>, ptr<out_module_type>>>;

struct Omodule_abstract : node<out_module_type, out_module_type::kind_t::Omodule_abstract> {};
struct Omodule_functor : node<out_module_type, out_module_type::kind_t::Omodule_functor> {
  out_functor_param param;
  ptr<out_module_type> result;
};
struct Omodule_ident : node<out_module_type, out_module_type::kind_t::Omodule_ident> {
  ptr<out_ident> id;
};
struct Omodule_signature : node<out_module_type, out_module_type::kind_t::Omodule_signature> {
  std::vector<ptr<out_sig_item>> items;
};
// The module's path.
struct Omodule_alias : node<out_module_type, out_module_type::kind_t::Omodule_alias> {
  ptr<out_ident> id;
};

template <out_sig_item::kind_t K>
using item_node = node<out_sig_item, K>;

// Items left out.
struct Oitem_ellipsis : item_node<out_sig_item::kind_t::Oitem_ellipsis> {};
struct Oitem_class : item_node<out_sig_item::kind_t::Oitem_class> {
  bool virtual_ = false;
  std::string name;
  std::vector<out_type_param> params;
  ptr<out_class_type> type;
  out_rec_status rec = out_rec_status::Ogroup_single;
};
struct Oitem_class_type : item_node<out_sig_item::kind_t::Oitem_class_type> {
  bool virtual_ = false;
  std::string name;
  std::vector<out_type_param> params;
  ptr<out_class_type> type;
  out_rec_status rec = out_rec_status::Ogroup_single;
};
struct Oitem_type_extension : item_node<out_sig_item::kind_t::Oitem_type_extension> {
  out_extension_constructor ext;
  out_ext_status status = out_ext_status::Oextension_first;
};
// `type` is Omodule_abstract when the module type is abstract.
struct Oitem_module_type : item_node<out_sig_item::kind_t::Oitem_module_type> {
  std::string name;
  ptr<out_module_type> type;
};
struct Oitem_module : item_node<out_sig_item::kind_t::Oitem_module> {
  std::string name;
  ptr<out_module_type> type;
  out_rec_status rec = out_rec_status::Ogroup_single;
};
struct Oitem_type : item_node<out_sig_item::kind_t::Oitem_type> {
  out_type_decl decl;
  out_rec_status rec = out_rec_status::Ogroup_single;
};
struct Oitem_value : item_node<out_sig_item::kind_t::Oitem_value> {
  out_val_decl decl;
};

// ---- toplevel phrases ----

#define TAVIK_OUT_PHRASE_CONSTRUCTORS(X) X(Ophrase_eval) X(Ophrase_signature) X(Ophrase_exception)
TAVIK_OUTCOME_FAMILY(out_phrase, TAVIK_OUT_PHRASE_CONSTRUCTORS);

struct Ophrase_eval : node<out_phrase, out_phrase::kind_t::Ophrase_eval> {
  ptr<out_value> value;
  ptr<out_type> type;
};
// Each definition with the value it defines, when there is one.
struct Ophrase_signature : node<out_phrase, out_phrase::kind_t::Ophrase_signature> {
  std::vector<std::pair<ptr<out_sig_item>, std::optional<ptr<out_value>>>> items;
};
// An exception that escaped, and its outcome value.
struct Ophrase_exception : node<out_phrase, out_phrase::kind_t::Ophrase_exception> {
  std::exception_ptr exn;
  ptr<out_value> value;
};

#undef TAVIK_OUTCOME_FAMILY

}  // namespace tavik::Outcometree
