// Modules in the environment (part of `Env`): module components, computed when first forced
// (the prefixing of a module's signature by its path, the data of each item, its run-time
// position), alias scraping, the components of functor applications, compilation units loaded
// on demand, and the finds by path (declarations, descriptions, expansions, addresses, shapes).
//
// Every find takes a path already resolved and raises `Not_found` when it denotes nothing; they
// mark nothing used and report nothing. Internal assertion failures are reserved for states the
// typer never creates.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "tavik/typing/env/env_core.h"
#include "tavik/typing/types/subst.h"
#include "tavik/utils/digest.h"

namespace tavik {
namespace Longident {
struct t;
}
namespace Persistent_env {
template <class Data>
struct t;
struct loaded_signature;
}  // namespace Persistent_env
namespace Shape::Sig_component_kind {
enum class t : uint8_t;
}
}  // namespace tavik

namespace tavik::Env {

// ---- The store of loaded units ----

// The environment's store (a registered cell, an empty store after every reset).
Persistent_env::t<const module_data*>& persistent_env();

// ---- Module components ----

// Components not computed yet: the maker's input, in a lazy cell.
const module_components* components_of_module(alert_map alerts, const Types::Uid& uid,
                                              const t* env, const Subst::t* psub,
                                              const Path::t* path, const address_lazy* addr,
                                              const Subst::lazy_module_type* mty,
                                              const Shape::t* shape);
// The maker's result, computed once (logged when loading is forbidden, so that a failure is
// computed again once it is allowed).
components_result get_components_res(const module_components* mc);
// The structure or functor components; the empty structure on a failure.
components_repr get_components(const module_components* mc);

// The items of the signature with their dotted paths under root, added to out, and the
// substitution that maps every identifier they bind to that path.
const Subst::t* prefix_idents(
    const Path::t* root, const Subst::t* sub, const Subst::lazy_signature* sg,
    std::vector<std::pair<const Subst::lazy_sig_item*, const Path::t*>>& out);
components_result components_of_module_maker(const components_maker* cm);
const module_components* components_of_functor_appl(const Location::t& loc, const Path::t* f_path,
                                                    const functor_components* f_comp,
                                                    const Path::t* arg, const t* env);

// Module-type names and aliases at the head of mty expanded as far as they go; a structure or
// functor reached through an alias to p0 is strengthened by p0.
const Subst::lazy_module_type* scrape_alias_lazy(const t* env, const Path::t* p0,
                                                 const Subst::lazy_module_type* mty);
const Types::module_type* scrape_alias(const t* env, const Types::module_type* mty);

// The alerts of a declaration's attributes.
alert_map alerts_of_attributes(const Types::attributes& attrs);

// ---- Addresses ----

// The forced address; a primitive's raises Not_found.
const address* get_address(const address_lazy* a);
const address_lazy* forced_address(const Ident::t* id);
const address_lazy* value_declaration_address(const t* env, const Ident::t* id,
                                              const Types::value_description* decl);
// The same for a value bound by its own identifier, as `value_data` keeps it: null (the
// identifier), or no address for a primitive.
const address_lazy* own_value_address(const Types::value_description* decl);
const address_lazy* extension_declaration_address(const t* env, const Ident::t* id,
                                                  const Types::extension_constructor* ext);
const address_lazy* class_declaration_address(const t* env, const Ident::t* id,
                                              const Types::class_declaration* decl);
const address_lazy* module_declaration_address(const t* env, const Ident::t* id,
                                               Types::module_presence presence,
                                               const Subst::lazy_module_declaration* md);

const address* find_value_address(const Path::t* p, const t* env);
const address* find_class_address(const Path::t* p, const t* env);
const address* find_module_address(const Path::t* p, const t* env);
const address* find_constructor_address(const Path::t* p, const t* env);

// ---- Compilation units ----

const t* add_persistent_structure(const Ident::t* id, const t* env);
const module_data* sign_of_zqi(bool freshen, const Persistent_env::loaded_signature& ps);
const module_data* read_pers_mod(const std::string& modname, const std::string& filename);
const module_data* find_pers_mod(const std::string& name);
void check_pers_mod(const Location::t& loc, const std::string& name);
// The same for a look-up in env: in the units the kept unit that holds env loaded, when env is
// a kept unit's (a unit it did not load is loaded from its load path, into its memory), else in
// the unit being typed's.
const module_data* find_pers_mod(const std::string& name, const t* env);
void check_pers_mod(const Location::t& loc, const std::string& name, const t* env);
// The units loaded that look-ups in env see, as above.
Persistent_env::t<const module_data*>& loaded_units_of(const t* env);
// When a kept unit's typing ends (its memory `memory`), the units it loaded and its load path
// stay with it for the look-ups in its environments; dropped when the kept unit goes.
void keep_loaded_units(Arena& memory);
void drop_loaded_units(const Arena& memory);
bool is_imported_opaque(const std::string& name);
void register_import_as_opaque(const std::string& name);
Digest::t crc_of_unit(const std::string& name);
// The units imported, with their interface digests (compiled interfaces' crc lists).
std::vector<std::pair<std::string, std::optional<Digest::t>>> imports();
void import_crcs(const std::string& source,
                 const std::vector<std::pair<std::string, std::optional<Digest::t>>>& crcs);
// f with loading forbidden; components whose computation failed meanwhile compute again after.
void without_zqis(const std::function<void()>& f);

// ---- Caches ----

void reset_declaration_caches();
// Between compilation units: the current unit's name, the loaded units, the usage tables, the
// cache of the reduced form.
void reset_cache();
// Forgets only the units searched for and not found.
void reset_cache_toplevel();
// Between units: reset_cache, and the globals the last unit required; the tables of a very large
// unit give their memory back.
void between_units();

// ---- Module components by path ----

const module_components* find_module_components(const Path::t* p, const t* env);
const structure_components* find_structure_components(const Path::t* p, const t* env);
// The same, null where it raises Not_found.
const structure_components* find_structure_components_opt(const Path::t* p, const t* env);
const functor_components* find_functor_components(const Path::t* p, const t* env);
const module_data* find_ident_module(const Ident::t* id, const t* env);
// The same, null where it raises Not_found.
const module_data* find_ident_module_opt(const Ident::t* id, const t* env);
// The module type of the application p1(p2), cached by argument path.
const Types::module_type* modtype_of_functor_appl(const functor_components* fc,
                                                  const Path::t* p1, const Path::t* p2);
void check_functor_appl(bool errors, const Location::t& loc, const Longident::t* lid,
                        const Path::t* f_path,
                        const std::vector<std::pair<const Path::t*, const Types::module_type*>>& args,
                        const functor_components* f_comp, const Path::t* arg_path,
                        const Types::module_type* arg_mty, const Types::module_type* param_mty,
                        const t* env);

// ---- Declarations by path ----

const value_data* find_value_full(const Path::t* p, const t* env);
const Types::value_description* find_value(const Path::t* p, const t* env);
const type_data* find_type_full(const Path::t* p, const t* env);
const type_data* find_type_data(const Path::t* p, const t* env);
const Types::type_declaration* find_type(const Path::t* p, const t* env);
// find_type_data and find_type with a miss as null: the type algebra looks types up at every
// node it walks, and most of its look-ups of an expansion miss.
const type_data* find_type_data_opt(const Path::t* p, const t* env);
const Types::type_declaration* find_type_opt(const Path::t* p, const t* env);
const type_descriptions* find_type_descrs(const Path::t* p, const t* env);
const type_data* type_of_cstr(const Path::t* path, const Types::constructor_description* cstr);
const Types::module_declaration* find_module(const Path::t* p, const t* env);
const Subst::lazy_module_declaration* find_module_lazy(const Path::t* p, const t* env,
                                                       bool alias = false);
// The same, null where it raises Not_found.
const Subst::lazy_module_declaration* find_module_lazy_opt(const Path::t* p, const t* env,
                                                           bool alias = false);
const Types::module_type* find_strengthened_module(bool aliasable, const Path::t* p,
                                                   const t* env);
const Subst::lazy_modtype_declaration* find_modtype_lazy(const Path::t* p, const t* env);
const Types::modtype_declaration* find_modtype(const Path::t* p, const t* env);
const class_data* find_class_full(const Path::t* p, const t* env);
const Types::class_declaration* find_class(const Path::t* p, const t* env);
const Types::class_type_declaration* find_cltype(const Path::t* p, const t* env);
const Types::constructor_description* find_ident_constructor(const Ident::t* id, const t* env);
const Types::label_description* find_ident_label(const Ident::t* id, const t* env);
const Types::type_declaration* find_hash_type(const Path::t* p, const t* env);

// (parameters, body, expansion scope).
using type_expansion = std::tuple<arena_list<Types::type_expr*>, Types::type_expr*, int>;
type_expansion find_type_expansion(const Path::t* p, const t* env);
type_expansion find_type_expansion_opt(const Path::t* p, const t* env);
// The two with a miss (an unknown path, or a type that is no abbreviation) as none.
std::optional<type_expansion> find_type_expansion_if_any(const Path::t* p, const t* env);
std::optional<type_expansion> find_type_expansion_opt_if_any(const Path::t* p, const t* env);
const Subst::lazy_module_type* find_modtype_expansion_lazy(const Path::t* p, const t* env);
const Types::module_type* find_modtype_expansion(const Path::t* p, const t* env);
bool is_functor_arg(const Path::t* p, const t* env);

// ---- Shapes ----

const Shape::t* find_shape(const t* env, Shape::Sig_component_kind::t ns, const Ident::t* id);
std::function<const Shape::t*(const Path::t*)> shape_of_path(Shape::Sig_component_kind::t ns,
                                                             const t* env);
const Shape::t* shape_of_path(Shape::Sig_component_kind::t ns, const t* env, const Path::t* p);
const Shape::t* shape_or_leaf(const Types::Uid& uid, const Shape::t* shape);

}  // namespace tavik::Env
