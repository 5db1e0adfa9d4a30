// Inclusion of module types and signatures: whether the first may stand where the second is
// expected, the run-time coercion from the first's layout to the second's, and the shape of the
// module seen through the second. Part of Includemod (typing/inclusion/includemod.h).
//
// The exported operations run the workers and raise Includemod::Error (environment,
// explanation) on failure, with the environment they were given. On the way, the first side's
// values, types and modules are marked used (under Both and Positive), every pair of value
// descriptions is recorded for the typed-tree file, and alerts are checked.
#pragma once

#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "tavik/typing/inclusion/includemod_types.h"
#include "tavik/utils/format.h"

namespace tavik {
namespace Shape {
struct t;
}
namespace Subst {
struct t;
}
}  // namespace tavik

namespace tavik::Includemod {

using shape = const Shape::t*;

// ---- Exported operations ----

// The implementation's signature against the interface's, checked at the implementation file.
std::pair<coercion, shape> compunit(const Env::t* env, mark m, const std::string& impl_name,
                                    Types::signature impl_sig, const std::string& intf_name,
                                    Types::signature intf_sig, shape unit_shape);
std::pair<coercion, shape> modtypes_with_shape(shape s, const Location::t& loc, const Env::t* env,
                                               mark m, const Types::module_type* mty1,
                                               const Types::module_type* mty2);
coercion modtypes(const Location::t& loc, const Env::t* env, mark m,
                  const Types::module_type* mty1, const Types::module_type* mty2);
coercion signatures(const Env::t* env, mark m, Types::signature sig1, Types::signature sig2);
void type_declarations(const Location::t& loc, const Env::t* env, mark m, const Ident::t* id,
                       const Types::type_declaration* decl1, const Types::type_declaration* decl2);
coercion strengthened_module_decl(const Location::t& loc, bool aliasable, const Env::t* env,
                                  mark m, const Types::module_declaration* md1,
                                  const Path::t* path1, const Types::module_declaration* md2);
// The module type of the module the path names, strengthened by it when asked.
const Types::module_type* expand_module_alias(bool strengthen, const Env::t* env,
                                              const Path::t* path);
// Both directions, mark Both; the identifier names the module type in the explanation.
void check_modtype_equiv(const Location::t& loc, const Env::t* env, const Ident::t* id,
                         const Types::module_type* mty1, const Types::module_type* mty2);
// The failure, instead of raising it.
std::optional<std::pair<const Env::t*, explanation>> check_modtype_inclusion(
    const Location::t& loc, const Env::t* env, const Types::module_type* mty1,
    const Path::t* path1, const Types::module_type* mty2);
// The environment's check of an argument in a functor application inside a path: nothing when
// it fits; otherwise Not_found, or Apply_error when errors are wanted.
void check_functor_application_in_path(
    bool errors, const Location::t& loc, const Longident::t* lid_whole_app, const Path::t* f_path,
    const std::vector<std::pair<const Path::t*, const Types::module_type*>>& args,
    const Path::t* arg_path, const Types::module_type* arg_mty,
    const Types::module_type* param_mty, const Env::t* env);
// A debugging aid.
void print_coercion(Format::formatter& ppf, coercion c);

// Start-up: fills the environment's reference to check_functor_application_in_path.
void init();
// Between units: the working lists of signature checks, which a very large signature grows.
void between_units();

// ---- The workers ----
//
// Recursive together, they return a result instead of raising. `in_eq`: inside an equivalence
// check; `subst` applies to the second side; the shape is the first module's.
namespace Workers {

template <class T, class E>
using res = tavik::result<T, E>;

res<std::pair<coercion, shape>, module_type_diff> modtypes(bool in_eq, const Location::t& loc,
                                                            const Env::t* env, mark m,
                                                            const Subst::t* subst,
                                                            const Types::module_type* mty1,
                                                            const Types::module_type* mty2,
                                                            shape s);
res<std::pair<coercion, shape>, module_type_symptom> try_modtypes(
    bool in_eq, const Location::t& loc, const Env::t* env, mark m, const Subst::t* subst,
    const Types::module_type* mty1, const Types::module_type* mty2, shape s);
// The parameters compared the other way round; the environment and substitution for the
// results.
struct functor_param_result {
  res<coercion, functor_param_symptom> arg;
  const Env::t* env;
  const Subst::t* subst;
};
functor_param_result functor_param(bool in_eq, const Location::t& loc, const Env::t* env, mark m,
                                   const Subst::t* subst, const Types::functor_parameter* param1,
                                   const Types::functor_parameter* param2);
// The first parameter bound to the module type, the second's identifier mapped to it.
std::pair<const Env::t*, const Subst::t*> equate_one_functor_param(
    const Subst::t* subst, const Env::t* env, const Types::module_type* mty,
    std::optional<const Ident::t*> name1, std::optional<const Ident::t*> name2);
res<std::pair<coercion, shape>, module_type_diff> strengthened_modtypes(
    bool in_eq, const Location::t& loc, bool aliasable, const Env::t* env, mark m,
    const Subst::t* subst, const Types::module_type* mty1, const Path::t* path1,
    const Types::module_type* mty2, shape s);
res<std::pair<coercion, shape>, signature_symptom> signatures(bool in_eq, const Location::t& loc,
                                                               const Env::t* env, mark m,
                                                               const Subst::t* subst,
                                                               Types::signature sig1,
                                                               Types::signature sig2, shape s);
res<coercion, module_type_declaration_symptom> check_modtype_equiv(
    bool in_eq, const Location::t& loc, const Env::t* env, mark m, const Types::module_type* mty1,
    const Types::module_type* mty2);
res<const Types::module_type*, core_module_type_symptom> expand_module_alias(
    bool strengthen, const Env::t* env, const Path::t* path);

}  // namespace Workers

// The parameters met going down a module type (named module types and aliases followed), and
// the module type where that stops.
functor_params_and_result retrieve_functor_params(const Env::t* env, const Types::module_type* mty);
// `coercion` is Coerce_identity when every entry keeps its position with an identity coercion.
coercion simplify_structure_coercion(const std::vector<std::pair<int, coercion>>& cc,
                                     const std::vector<std::tuple<const Ident::t*, int, coercion>>& aliases);

}  // namespace tavik::Includemod
