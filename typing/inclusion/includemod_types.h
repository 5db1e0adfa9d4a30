// What the module inclusion check works with and gives back: marks, the keys of signature
// components, and the explanation of a failure as a tree, from two module types or signatures
// down to a value, a type, a missing component or a functor parameter. Part of Includemod
// (typing/inclusion/includemod.h).
//
// Explanations are plain values built by the checks (typing/inclusion/includemod_check.h) and
// turned into text by Includemod_errorprinter; the recursive parts are held by `box` (a shared
// pointer to a constant), so that an explanation copies cheaply.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <utility>
#include <variant>
#include <vector>

#include "tavik/typing/algebra/ctype_classmatch.h"
#include "tavik/typing/inclusion/includecore_types.h"
#include "tavik/typing/types/types_decls.h"
#include "tavik/utils/exn.h"
#include "tavik/utils/location_t.h"

namespace tavik {
namespace Longident {
struct t;
}
namespace Typedtree {
struct module_coercion;
}
}  // namespace tavik

namespace tavik::Includemod {

using coercion = const Typedtree::module_coercion*;

template <class T>
using box = std::shared_ptr<const T>;
template <class T>
box<T> make_box(T value) {
  return std::make_shared<const T>(std::move(value));
}

// ---- Marks ----

// Whose declarations a comparison marks as used: only the first side's, and only under Both
// and Positive.
enum class mark : uint8_t { Both, Positive, Negative, Neither };
bool mark_positive(mark m);
// Positive and Negative exchanged: the comparison turns around.
mark negate_mark(mark m);

// ---- Component keys ----

enum class field_kind : uint8_t {
  Field_value,
  Field_type,
  Field_exception,
  Field_typext,
  Field_module,
  Field_modtype,
  Field_class,
  Field_classtype,
};

struct field_desc {
  std::string_view name;  // text of an interned name (or a prefix of one): never freed
  field_kind kind;
  auto operator<=>(const field_desc&) const = default;
};

// "value", "type", "exception", "extension constructor", "module", "module type", "class",
// "class type".
std::string_view kind_of_field_desc(const field_desc& d);

struct item_ident {
  const Ident::t* id;
  Location::t loc;
  field_desc key;
};
// An extension constructor of the exception type is an "exception".
item_ident item_ident_name(const Types::signature_item* item);
// Regular values, extension constructors, present modules and classes.
bool is_runtime_component(const Types::signature_item* item);

// ---- Explanations ----

struct module_type_diff;
struct signature_symptom;
struct functor_symptom;

// Why two module types do not match at their heads.
struct Expected_alias {};
struct Expected_path {};
struct Aliases_differ {};
struct Abstract_type {};
struct Unbound_path {
  const Path::t* path;
};
using core_module_type_symptom =
    std::variant<Expected_alias, Expected_path, Aliases_differ, Abstract_type, Unbound_path>;

struct Core_symptom {
  core_module_type_symptom symptom;
};
struct Signature_symptom {
  box<signature_symptom> symptom;
};
struct Functor_symptom {
  box<functor_symptom> symptom;
};
struct Alias_not_allowed {
  const Path::t* path;
};
struct After_expansion {
  box<module_type_diff> diff;
};
using module_type_symptom =
    std::variant<Core_symptom, Signature_symptom, Functor_symptom, Alias_not_allowed,
                 After_expansion>;

// The first (actual) module type, the second after the substitution of the check, and why.
struct module_type_diff {
  const Types::module_type* got;
  const Types::module_type* expected;
  module_type_symptom symptom;
};

// Core components, the second declaration after the substitution.
struct Value_item {
  const Types::value_description* got;
  const Types::value_description* expected;
  Includecore::value_mismatch symptom;
};
struct Type_item {
  const Types::type_declaration* got;
  const Types::type_declaration* expected;
  Includecore::type_mismatch symptom;
};
struct Extension_item {
  const Types::extension_constructor* got;
  const Types::extension_constructor* expected;
  Includecore::extension_constructor_mismatch symptom;
};
struct Class_type_item {
  const Types::class_type_declaration* got;
  const Types::class_type_declaration* expected;
  std::vector<Ctype::class_match_failure> symptom;
};
struct Class_item {
  const Types::class_declaration* got;
  const Types::class_declaration* expected;
  std::vector<Ctype::class_match_failure> symptom;
};
using core_item_symptom =
    std::variant<Value_item, Type_item, Extension_item, Class_type_item, Class_item>;

// Two module-type declarations that should be equivalent.
struct Permutation {
  coercion c;  // the direct coercion, which is not the identity in both directions
};
struct Not_greater {
  module_type_diff diff;  // of the reverse inclusion
};
struct Not_less {
  module_type_diff diff;  // of the direct inclusion
};
struct Incomparable_types {
  module_type_diff less_than;
  module_type_diff greater_than;
};
using module_type_declaration_symptom =
    std::variant<Permutation, Not_greater, Not_less, Incomparable_types>;

struct Core_item {
  core_item_symptom symptom;
};
struct Declaration_item {
  const Types::modtype_declaration* got;
  const Types::modtype_declaration* expected;
  module_type_declaration_symptom symptom;
};
struct Module_item {
  module_type_diff diff;
};
using sigitem_symptom = std::variant<Core_item, Declaration_item, Module_item>;

struct signature_symptom {
  // The caller's environment, in a signature, with the first signature added (but its values,
  // when it has no primitive and no module: nothing looks a value up there).
  const Env::t* env;
  // The second signature's items that have no counterpart, last first.
  std::vector<const Types::signature_item*> missings;
  // In the second signature's order.
  std::vector<std::pair<const Ident::t*, sigitem_symptom>> incompatibles;
  std::vector<std::pair<int, coercion>> oks;
  // The pairs not checked after a failure that stops the check, in order.
  std::vector<std::tuple<const Types::signature_item*, const Types::signature_item*, int>>
      leftovers;
};

// How an argument of a functor application is written: a module expression that is not a path,
// the empty structure, or a path.
struct Anonymous_argument {};
struct Unit_argument {};
struct Path_argument {
  const Path::t* path;
};
using functor_arg_descr = std::variant<Anonymous_argument, Unit_argument, Path_argument>;

// A unit parameter against a named one (a generative functor against an applicative one); the
// left side is a parameter of a functor type, or an argument of an application.
struct Incompatible_parameter {
  std::variant<const Types::functor_parameter*, functor_arg_descr> left;
  const Types::functor_parameter* right;
};
struct Parameter_mismatch {
  module_type_diff diff;
};
using functor_param_symptom = std::variant<Incompatible_parameter, Parameter_mismatch>;

using functor_params = std::vector<const Types::functor_parameter*>;
// Parameters in order, and the module type after them.
using functor_params_and_result = std::pair<functor_params, const Types::module_type*>;

struct Parameters {
  functor_params_and_result got;
  functor_params_and_result expected;
};
struct Result {
  module_type_diff diff;
};
struct functor_symptom : std::variant<Parameters, Result> {
  using variant::variant;
};

struct Unit_mismatch {
  std::string got;       // the implementation's file name
  std::string expected;  // the interface's file name
  signature_symptom symptom;
};
struct Signature_mismatch {
  signature_symptom symptom;
};
struct Module_type_mismatch {
  module_type_diff diff;
};
struct Substitution_mismatch {
  const Ident::t* id;  // the module type
  const Types::module_type* got;
  const Types::module_type* expected;
  module_type_declaration_symptom symptom;
};
struct Type_declaration_mismatch {
  const Ident::t* id;
  core_item_symptom symptom;
};
struct Alias_expansion_failure {
  core_module_type_symptom symptom;
};
using explanation = std::variant<Unit_mismatch, Signature_mismatch, Module_type_mismatch,
                                 Substitution_mismatch, Type_declaration_mismatch,
                                 Alias_expansion_failure>;

// ---- Exceptions ----

class Error : public Exn {
 public:
  Error(const Env::t* env, explanation e) : env(env), expl(std::move(e)) {}
  std::string to_string() const override;
  const Env::t* env;
  explanation expl;
};

// An ill-typed functor application.
struct apply_error {
  Location::t loc;
  const Env::t* env;
  // The application, when it stands in a path.
  std::optional<const Longident::t*> lid_app;
  const Types::module_type* mty_f;
  std::vector<std::pair<functor_arg_descr, const Types::module_type*>> args;
};
class Apply_error : public Exn {
 public:
  explicit Apply_error(apply_error e) : err(std::move(e)) {}
  std::string to_string() const override;
  apply_error err;
};

}  // namespace tavik::Includemod
