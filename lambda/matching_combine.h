// The test that sends a value to the compiled cell of its head (part of `Matching`): on
// constants, constructors of ordinary and extensible types, polymorphic variants and array
// lengths, with the failure action of the test and the jump summary of the result.
#pragma once

#include <cstdint>
#include <utility>
#include <vector>

#include "tavik/lambda/matching_divide.h"
#include "tavik/lambda/matching_switch.h"

namespace tavik::Matching {

// The smallest and largest integers of the language.
inline constexpr int64_t min_int = -4611686018427387904;
inline constexpr int64_t max_int = 4611686018427387903;

compiled combine_constant(const Debuginfo::scoped_location& loc, const Lambda::lambda* arg,
                          const Asttypes::constant& cst, Typedtree::partial partial,
                          const Context::t& ctx, const Default_environment::t& def,
                          const compiled_division<constant_key>& d);

using tag_cases = std::vector<std::pair<const Types::constructor_tag*, const Lambda::lambda*>>;
std::pair<const Types::constructor_tag*, const Lambda::lambda*> tag_lambda(
    const std::pair<const Types::constructor_description*, const Lambda::lambda*>& c);
// (constant cases, block cases) by number, sorted; the unboxed tag is block 0.
std::pair<int_cases, int_cases> split_cases(const tag_cases& l);
using path_cases = std::vector<std::pair<const Path::t*, const Lambda::lambda*>>;
// (constructors without arguments, with arguments), in order.
std::pair<path_cases, path_cases> split_extension_cases(const tag_cases& l);

compiled combine_constructor(const Debuginfo::scoped_location& loc, const Lambda::lambda* arg,
                             Typedtree::environment env,
                             const Types::constructor_description* cstr,
                             Typedtree::partial partial, const Context::t& ctx,
                             const Default_environment::t& def,
                             const compiled_division<constructor_key>& d);

const Lambda::lambda* make_test_sequence_variant_constant(std::optional<const Lambda::lambda*> fail,
                                                          const Lambda::lambda* arg,
                                                          const int_cases& l);
const Lambda::lambda* call_switcher_variant_constant(const Debuginfo::scoped_location& loc,
                                                     std::optional<const Lambda::lambda*> fail,
                                                     const Lambda::lambda* arg, const int_cases& l);
// The dispatch on the hash in field 0, bound to a fresh "variant".
const Lambda::lambda* call_switcher_variant_constr(const Debuginfo::scoped_location& loc,
                                                   std::optional<const Lambda::lambda*> fail,
                                                   const Lambda::lambda* arg, const int_cases& l);
compiled combine_variant(const Debuginfo::scoped_location& loc, const Types::row_desc* row,
                         const Lambda::lambda* arg, Typedtree::partial partial,
                         const Context::t& ctx, const Default_environment::t& def,
                         const compiled_division<variant_key>& d);
compiled combine_array(const Debuginfo::scoped_location& loc, const Lambda::lambda* arg,
                       Lambda::array_kind kind, Typedtree::partial partial, const Context::t& ctx,
                       const Default_environment::t& def, const compiled_division<array_key>& d);

}  // namespace tavik::Matching
