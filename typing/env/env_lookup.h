// Lookups by long identifier (part of `Env`): the names written in source resolved against an
// environment, in every namespace, with functor applications inside long identifiers.
//
// Conventions of the internal lookups (namespace `Env::Lookup`): `errors` chooses how a failure
// is reported (true: "Env.Error" with a lookup failure at loc in env; false: Not_found), `use`
// whether what is found counts as used (marked, its alerts emitted, and the open that brought
// the name into scope told). The public operations (namespace `Env`) report errors and mark
// uses by default; the finds by name do neither.
#pragma once

#include <functional>
#include <string_view>
#include <tuple>
#include <utility>
#include <vector>

#include "tavik/typing/env/env_core.h"
#include "tavik/utils/result.h"

namespace tavik::Subst {
struct lazy_modtype_declaration;
}

namespace tavik::Env {

// A candidate of a label or constructor lookup, with the action the caller runs on the one it
// chooses.
template <class D>
using candidate = std::pair<D, use_action>;
template <class D>
using candidates = Component_table::candidates<D>;
using label_candidates = candidates<const Types::label_description*>;
using constructor_candidates = candidates<const Types::constructor_description*>;

// The two initial environments, built at start-up (bytes abstract in the first).
const t* initial_safe_string();
const t* initial_unsafe_string();
// Start-up: builds both, with the usage checks off.
void build_initial_environments();

namespace Lookup {

[[noreturn]] void may_lookup_error(bool errors, const Location::t& loc, const t* env,
                                   lookup_error err);

std::pair<const Path::t*, const module_data*> lookup_ident_module(bool load, bool errors, bool use,
                                                                  const Location::t& loc,
                                                                  std::string_view name,
                                                                  const t* env);
std::pair<const Path::t*, const module_components*> lookup_module_components(
    bool errors, bool use, const Location::t& loc, const Longident::t* lid, const t* env);
std::pair<const Path::t*, const structure_components*> lookup_structure_components(
    bool errors, bool use, const Location::t& loc, const Longident::t* lid, const t* env);
std::pair<const functor_components*, const Types::module_type*> get_functor_components(
    bool errors, const Location::t& loc, const Longident::t* lid, const t* env,
    const module_components* comps);
// (functor path, functor components, argument path).
std::tuple<const Path::t*, const functor_components*, const Path::t*> lookup_apply(
    bool errors, bool use, const Location::t& loc, const Longident::t* lid, const t* env);
std::pair<const Path::t*, const Types::module_declaration*> lookup_module(
    bool errors, bool use, const Location::t& loc, const Longident::t* lid, const t* env);
std::pair<const Path::t*, const module_data*> lookup_dot_module(bool errors, bool use,
                                                                const Location::t& loc,
                                                                const Longident::t* l,
                                                                std::string_view s, const t* env);
const Path::t* lookup_module_path(bool errors, bool use, const Location::t& loc, bool load,
                                  const Longident::t* lid, const t* env);

std::pair<const Path::t*, const Types::value_description*> lookup_value(
    bool errors, bool use, const Location::t& loc, const Longident::t* lid, const t* env);
std::pair<const Path::t*, const type_data*> lookup_type_full(bool errors, bool use,
                                                             const Location::t& loc,
                                                             const Longident::t* lid,
                                                             const t* env);
std::pair<const Path::t*, const Subst::lazy_modtype_declaration*> lookup_modtype_lazy(
    bool errors, bool use, const Location::t& loc, const Longident::t* lid, const t* env);
std::pair<const Path::t*, const Types::class_declaration*> lookup_class(
    bool errors, bool use, const Location::t& loc, const Longident::t* lid, const t* env);
std::pair<const Path::t*, const Types::class_type_declaration*> lookup_cltype(
    bool errors, bool use, const Location::t& loc, const Longident::t* lid, const t* env);
label_candidates lookup_all_labels(bool errors, bool use, const Location::t& loc,
                                   label_usage usage, const Longident::t* lid, const t* env);
constructor_candidates lookup_all_constructors(bool errors, bool use, const Location::t& loc,
                                               constructor_usage usage, const Longident::t* lid,
                                               const t* env);
const Types::label_description* lookup_label(bool errors, bool use, const Location::t& loc,
                                             label_usage usage, const Longident::t* lid,
                                             const t* env);
const Types::constructor_description* lookup_constructor(bool errors, bool use,
                                                         const Location::t& loc,
                                                         constructor_usage usage,
                                                         const Longident::t* lid, const t* env);

}  // namespace Lookup

// ---- Public lookups: errors raise "Env.Error" ----

const Path::t* lookup_module_path(const Location::t& loc, bool load, const Longident::t* lid,
                                  const t* env, bool use = true);
std::pair<const Path::t*, const Types::module_declaration*> lookup_module(
    const Location::t& loc, const Longident::t* lid, const t* env, bool use = true);
// After the value-name check of the last name.
std::pair<const Path::t*, const Types::value_description*> lookup_value(
    const Location::t& loc, const Longident::t* lid, const t* env, bool use = true);
std::pair<const Path::t*, const Types::type_declaration*> lookup_type(
    const Location::t& loc, const Longident::t* lid, const t* env, bool use = true);
std::pair<const Path::t*, const Types::modtype_declaration*> lookup_modtype(
    const Location::t& loc, const Longident::t* lid, const t* env, bool use = true);
const Path::t* lookup_modtype_path(const Location::t& loc, const Longident::t* lid, const t* env,
                                   bool use = true);
std::pair<const Path::t*, const Types::class_declaration*> lookup_class(
    const Location::t& loc, const Longident::t* lid, const t* env, bool use = true);
std::pair<const Path::t*, const Types::class_type_declaration*> lookup_cltype(
    const Location::t& loc, const Longident::t* lid, const t* env, bool use = true);
const Types::constructor_description* lookup_constructor(const Location::t& loc,
                                                         constructor_usage usage,
                                                         const Longident::t* lid, const t* env,
                                                         bool use = true);
const Types::label_description* lookup_label(const Location::t& loc, label_usage usage,
                                             const Longident::t* lid, const t* env,
                                             bool use = true);
// A lookup failure is the error result; other failures raise.
result<constructor_candidates, Lookup_failure> lookup_all_constructors(
    const Location::t& loc, constructor_usage usage, const Longident::t* lid, const t* env,
    bool use = true);
result<label_candidates, Lookup_failure> lookup_all_labels(const Location::t& loc,
                                                           label_usage usage,
                                                           const Longident::t* lid,
                                                           const t* env, bool use = true);
// Never fail: the empty list when the type is unknown or of another kind.
constructor_candidates lookup_all_constructors_from_type(const Location::t& loc,
                                                         constructor_usage usage,
                                                         const Path::t* type_path, const t* env,
                                                         bool use = true);
label_candidates lookup_all_labels_from_type(const Location::t& loc, label_usage usage,
                                             const Path::t* type_path, const t* env,
                                             bool use = true);
struct instance_variable {
  const Path::t* path;
  Asttypes::mutable_flag mut;
  interned_string class_name;
  Types::type_expr* type;
};
instance_variable lookup_instance_variable(const Location::t& loc, std::string_view name,
                                           const t* env, bool use = true);

// ---- Finds by name: no report, no marking; Not_found ----

std::pair<const Path::t*, const Types::value_description*> find_value_by_name(
    const Longident::t* lid, const t* env);
std::pair<const Path::t*, const Types::type_declaration*> find_type_by_name(
    const Longident::t* lid, const t* env);
std::pair<const Path::t*, const Types::module_declaration*> find_module_by_name(
    const Longident::t* lid, const t* env);
std::pair<const Path::t*, const Types::modtype_declaration*> find_modtype_by_name(
    const Longident::t* lid, const t* env);
std::pair<const Path::t*, const Types::class_declaration*> find_class_by_name(
    const Longident::t* lid, const t* env);
std::pair<const Path::t*, const Types::class_type_declaration*> find_cltype_by_name(
    const Longident::t* lid, const t* env);
const Types::constructor_description* find_constructor_by_name(const Longident::t* lid,
                                                               const t* env);
const Types::label_description* find_label_by_name(const Longident::t* lid, const t* env);
// The identifier a type name is bound to, when find_type_by_name would give it as its path;
// null when the name is unbound or a component of an opened module. Allocates nothing.
const Ident::t* find_type_ident_by_name(std::string_view name, const t* env);

}  // namespace tavik::Env
