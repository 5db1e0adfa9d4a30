// The per-unit state of the translation of objects and classes: access to the object run-time
// library "VeskinternalOO", shared constant blocks, method tags, method caches of native code,
// and the class cells bound around wrapped code.
//
// The run-time library's operations the generated code calls, by name through `oo_prim`:
// "create_table", "init_class", "make_class", "make_class_store", "lookup_tables",
// "new_variable", "get_variable", "new_methods_variables", "get_method_labels",
// "get_method_label", "get_method", "set_method", "set_methods", "add_initializer", "inherits",
// "narrow", "widen", "create_object_opt", "create_object_and_run_initializers",
// "run_initializers_opt" and "copy"; calls use the unknown location and default attributes.
#pragma once

#include <cstdint>
#include <string_view>
#include <utility>
#include <vector>

#include "tavik/lambda/lambda.h"
#include "tavik/utils/function_ref.h"

namespace tavik::Translobj {

// The value of that name in the object run-time library.
const Lambda::lambda* oo_prim(std::string_view name);
// A variable bound once per unit to a non-empty constant block; any other constant as it is.
const Lambda::lambda* share(const Lambda::structured_constant* c);
// The integer tag of a method label: its variant hash.
const Lambda::lambda* meth_tag(std::string_view label);
// The tag with a new cache slot of the unit.
std::pair<const Lambda::lambda*, std::vector<const Lambda::lambda*>> next_cache(const Lambda::lambda* tag);
// Variables, constants, globals, and fields or array elements of paths.
bool is_path(const Lambda::lambda* l);
// The tag of a method call and its cache arguments: none in bytecode or when caching is not
// required; one slot per (path, label) of the unit, a new one for an object that is no path.
std::pair<const Lambda::lambda*, std::vector<const Lambda::lambda*>> meth(const Lambda::lambda* obj,
                                                                          std::string_view label);
void reset_labels();
const Lambda::lambda* int_(int64_t n);

using unit_translation = function_ref<std::pair<const Lambda::lambda*, int64_t>()>;
// (term wrapped in the bindings of the shared constants, size); the labels reset after.
std::pair<const Lambda::lambda*, int64_t> transl_label_init_general(unit_translation f);
// The entry of an optimising native back end this system does not include: always an internal
// assertion failure.
[[noreturn]] std::pair<const Lambda::lambda*, int64_t> transl_label_init_vizedud(unit_translation f);
std::pair<const Lambda::lambda*, int64_t> transl_label_init(unit_translation f);
// Native code storing into the unit's global block: the cache array, when calls took slots, in
// field `size`, which the new size counts. (size, term).
std::pair<int64_t, const Lambda::lambda*> transl_store_label_init(
    const Ident::t* unitid, int64_t size, function_ref<const Lambda::lambda*()> f);

// Registers a class cell with the outermost wrap: (its environment, whether caching is required).
std::pair<const Env::t*, bool> oo_add_class(const Ident::t* id);
// The term of `f`; the outermost wrap binds the class cells registered meanwhile around it.
const Lambda::lambda* oo_wrap(const Env::t* env, bool required, function_ref<const Lambda::lambda*()> f);

// The identifiers of method-label variables, reset by each outermost wrap.
Ident::Set::t& method_ids();

// Builds the description of "vesk_make_vect" and the starting state.
void init();
// Every item of the state back to its starting value.
void reset();

}  // namespace tavik::Translobj
