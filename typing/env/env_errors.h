// The environment's failures (part of `Env`): the kinds of lookup failure, the hint of an unbound
// value, the payload of "Env.Error", and their messages.
#pragma once

#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "tavik/utils/exn.h"
#include "tavik/utils/location_t.h"

namespace tavik {
namespace Longident {
struct t;
}
namespace Path {
struct t;
}
namespace Format {
class formatter;
}
}  // namespace tavik

namespace tavik::Env {

struct t;

struct No_hint {};
// The name is that of a recursive definition that lacks the rec keyword.
struct Missing_rec_keyword {
  Location::t loc;  // of the definition
};
using value_hint = std::variant<No_hint, Missing_rec_keyword>;

// The kinds of lookup failure, in their declared order (the constant last).
struct Unbound_value {
  const Longident::t* lid;
  value_hint hint;
};
struct Unbound_type_constructor {
  const Longident::t* lid;
};
struct Unbound_constructor {
  const Longident::t* lid;
};
struct Unbound_record_field {
  const Longident::t* lid;
};
struct Unbound_module {
  const Longident::t* lid;
};
struct Unbound_class {
  const Longident::t* lid;
};
struct Unbound_module_type {
  const Longident::t* lid;
};
struct Unbound_class_type {
  const Longident::t* lid;
};
struct Unbound_instance_variable {
  std::string name;
};
struct Not_an_instance_variable {
  std::string name;
};
struct Inaccessible_instance_variable {
  const Longident::t* lid;
};
struct Inaccessible_self_variable {
  const Longident::t* lid;
};
struct Inaccessible_ancestor_variable {
  const Longident::t* lid;
};
struct Structure_applied {
  const Longident::t* lid;
};
struct Abstract_module_applied {
  const Longident::t* lid;
};
struct Functor_has_no_components {
  const Longident::t* lid;
};
struct Abstract_module_has_no_components {
  const Longident::t* lid;
};
struct Generative_functor_in_type {
  const Longident::t* lid;
};
struct Dangling_module_alias {
  const Longident::t* lid;
  const Path::t* path;  // the alias that cannot be resolved
};
struct Illegal_recursive_module_reference {};
using lookup_error =
    std::variant<Unbound_value, Unbound_type_constructor, Unbound_constructor,
                 Unbound_record_field, Unbound_module, Unbound_class, Unbound_module_type,
                 Unbound_class_type, Unbound_instance_variable, Not_an_instance_variable,
                 Inaccessible_instance_variable, Inaccessible_self_variable,
                 Inaccessible_ancestor_variable, Structure_applied, Abstract_module_applied,
                 Functor_has_no_components, Abstract_module_has_no_components,
                 Generative_functor_in_type, Dangling_module_alias,
                 Illegal_recursive_module_reference>;

// The payload of "Env.Error"; every kind has its location first.
struct Missing_module {
  Location::t loc;
  const Path::t* path;
  const Path::t* expanded;  // the path as far as it could be expanded
};
struct Invalid_value_name {
  Location::t loc;
  std::string name;
};
struct Lookup_failure {
  Location::t loc;
  const t* env;
  lookup_error error;
};
using env_error = std::variant<Missing_module, Invalid_value_name, Lookup_failure>;

const Location::t& location_of(const env_error& e);

// "Env.Error".
class Error : public Exn {
 public:
  explicit Error(env_error e) : error_(std::move(e)) {}
  const env_error& err() const { return error_; }
  std::string to_string() const override;

 private:
  env_error error_;
};

[[noreturn]] void error(env_error e);

// ---- Messages ----

// The message of a lookup failure and its hints (similar names, a name of another namespace,
// the missing rec keyword); env is the failed lookup's.
void report_lookup_error(const Location::t& loc, const t* env, Format::formatter& ppf,
                         const lookup_error& err);
void report_error(Format::formatter& ppf, const env_error& err);

// The names of a namespace, in the environment or (given a module) among its components.
using extractor = std::vector<std::string> (*)(const Longident::t* module, const t* env);
std::vector<std::string> extract_values(const Longident::t* module, const t* env);
std::vector<std::string> extract_types(const Longident::t* module, const t* env);
std::vector<std::string> extract_modules(const Longident::t* module, const t* env);
std::vector<std::string> extract_modtypes(const Longident::t* module, const t* env);
std::vector<std::string> extract_classes(const Longident::t* module, const t* env);
std::vector<std::string> extract_cltypes(const Longident::t* module, const t* env);
std::vector<std::string> extract_constructors(const Longident::t* module, const t* env);
std::vector<std::string> extract_labels(const Longident::t* module, const t* env);
std::vector<std::string> extract_instance_variables(const t* env);
// The did-you-mean hint for the last name of lid, among the names extract gives.
void spellcheck(Format::formatter& ppf, extractor extract, const t* env, const Longident::t* lid);
void spellcheck_name(Format::formatter& ppf,
                     std::vector<std::string> (*extract)(const t* env), const t* env,
                     std::string_view name);
// Registers the report of Error with the error-report registry.
void register_error_report();
// Raises Error with the lookup failure (the design's `lookup_error`; the type keeps the name).
[[noreturn]] void lookup_error_(const Location::t& loc, const t* env, lookup_error err);

}  // namespace tavik::Env
