// Extending environments (part of `Env`): the stores, which build a declaration's table data,
// bind it, add the summary entry and register the declaration for the unused-declaration
// warnings; and the public add and enter operations, of single declarations, of signatures, and
// of names bound as unbound.
//
// Registration binds a usage callback under the declaration's uid in a usage table and queues a
// check through `add_delayed_check_ref`, which reports the declaration when the callback never
// ran by the time the queued checks run. The first registration of a uid wins.
//
// An absent shape argument (null) is the leaf shape of the declaration's uid.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <utility>

#include "tavik/typing/env/env_core.h"
#include "tavik/typing/types/shape.h"
#include "tavik/typing/types/subst.h"

namespace tavik::Env {

// The unused-declaration warnings that take the declaration's name alone: the design's warning
// makers (name to warning).
enum class unused_warning : uint8_t {
  Value_declaration,   // 32
  Type_declaration,    // 34
  Module,              // 60
  Functor_parameter,   // 67
  Unused_var,          // 26
  Unused_var_strict,   // 27
  Unused_for_index,    // 35
  Unused_ancestor,     // 36
};

// Whether the warning is active (as given for the empty name).
bool unused_warning_active(unused_warning warn);
// The warning for the name at loc.
void prerr_unused(unused_warning warn, std::string_view name, const Location::t& loc);
// Registers the declaration for its unused warning (see above).
void check_usage(const Location::t& loc, const Ident::t* id, const Types::Uid& uid,
                 unused_warning warn, uid_table<std::function<void()>>& table);
// Raises Error (Invalid_value_name) for a name of identifier bytes holding '#' after the first.
void check_value_name(std::string_view name, const Location::t& loc);
// 'A'-'Z', 'a'-'z', '0'-'9', '_', the quote, and the bytes 192 to 255 but 215 and 247.
bool is_identchar(unsigned char c);

// ---- Stores ----

const t* store_value(std::optional<unused_warning> warn, const Ident::t* id,
                     const address_lazy* addr, const Types::value_description* decl,
                     const Shape::t* shape, const t* env);
// With `by_name` off, the type's constructors and labels are in its descriptions only, not
// entered by name (their usages are watched all the same).
const t* store_type(bool check, const Ident::t* id, const Types::type_declaration* decl,
                    const Shape::t* shape, const t* env, bool by_name = true);
// A type with abstract descriptions, whatever its kind.
const t* store_type_infos(const Shape::t* shape, const Ident::t* id,
                          const Types::type_declaration* decl, const t* env);
// These two add to `into` in place: the rare tables of `env`, a fresh copy that no one else
// sees yet, made once for all the constructors or labels of a declaration.
void store_constructor(bool check, const Types::type_declaration* decl, const Ident::t* type_id,
                       const Ident::t* cstr_id, const Types::constructor_description* desc,
                       const t* env, rare_tables* into);
void store_label(bool check, const Types::type_declaration* decl, const Ident::t* type_id,
                 const Ident::t* label_id, const Types::label_description* desc, const t* env,
                 rare_tables* into);
const t* store_extension(bool check, bool rebind, const Ident::t* id, const address_lazy* addr,
                         const Types::extension_constructor* ext, const Shape::t* shape,
                         const t* env);
// The summary entry only when asked.
const t* store_module(bool summary, std::optional<unused_warning> warn, const Ident::t* id,
                      const address_lazy* addr, Types::module_presence presence,
                      const Subst::lazy_module_declaration* md, const Shape::t* shape,
                      const t* env);
const t* store_modtype(bool summary, const Ident::t* id,
                       const Subst::lazy_modtype_declaration* mtd, const Shape::t* shape,
                       const t* env);
const t* store_class(const Ident::t* id, const address_lazy* addr,
                     const Types::class_declaration* decl, const Shape::t* shape, const t* env);
const t* store_cltype(const Ident::t* id, const Types::class_type_declaration* decl,
                      const Shape::t* shape, const t* env);

// ---- Adding under a given identifier ----

const t* add_value(const Ident::t* id, const Types::value_description* decl, const t* env,
                   std::optional<unused_warning> warn = std::nullopt,
                   const Shape::t* shape = nullptr);
const t* add_type(bool check, const Ident::t* id, const Types::type_declaration* decl,
                  const t* env, const Shape::t* shape = nullptr);
// The type without its constructors and labels entered by name, for work that only reads types
// (the checks and the property rounds of a group of declarations): entering them costs a table
// insertion each. Their usages are watched as add_type watches them.
const t* add_type_alone(bool check, const Ident::t* id, const Types::type_declaration* decl,
                        const t* env);
const t* add_extension(bool check, bool rebind, const Ident::t* id,
                       const Types::extension_constructor* ext, const t* env,
                       const Shape::t* shape = nullptr);
const t* add_module_declaration(bool check, const Ident::t* id, Types::module_presence presence,
                                const Types::module_declaration* md, const t* env,
                                bool arg = false, const Shape::t* shape = nullptr);
const t* add_module_declaration_lazy(bool summary, const Ident::t* id,
                                     Types::module_presence presence,
                                     const Subst::lazy_module_declaration* md, const t* env);
const t* add_module(const Ident::t* id, Types::module_presence presence,
                    const Types::module_type* mty, const t* env, bool arg = false,
                    const Shape::t* shape = nullptr);
const t* add_module_lazy(bool summary, const Ident::t* id, Types::module_presence presence,
                         const Subst::lazy_module_type* mty, const t* env);
const t* add_modtype(const Ident::t* id, const Types::modtype_declaration* mtd, const t* env,
                     const Shape::t* shape = nullptr);
const t* add_modtype_lazy(bool summary, const Ident::t* id,
                          const Subst::lazy_modtype_declaration* mtd, const t* env);
const t* add_class(const Ident::t* id, const Types::class_declaration* decl, const t* env,
                   const Shape::t* shape = nullptr);
const t* add_cltype(const Ident::t* id, const Types::class_type_declaration* decl, const t* env,
                    const Shape::t* shape = nullptr);
// A local type equation: no summary entry.
const t* add_local_type(const Path::t* path, const Types::type_declaration* decl, const t* env);
const t* add_functor_arg(const Ident::t* id, const t* env);

// ---- Entering a name under a fresh identifier ----

using entered = std::pair<const Ident::t*, const t*>;
entered enter_value(std::string_view name, const Types::value_description* decl, const t* env,
                    std::optional<unused_warning> warn = std::nullopt);
entered enter_type(int64_t scope, std::string_view name, const Types::type_declaration* decl,
                   const t* env);
entered enter_extension(int64_t scope, bool rebind, std::string_view name,
                        const Types::extension_constructor* ext, const t* env);
entered enter_module_declaration(int64_t scope, std::string_view name,
                                 Types::module_presence presence,
                                 const Types::module_declaration* md, const t* env,
                                 bool arg = false, const Shape::t* shape = nullptr);
entered enter_module(int64_t scope, std::string_view name, Types::module_presence presence,
                     const Types::module_type* mty, const t* env, bool arg = false);
entered enter_modtype(int64_t scope, std::string_view name,
                      const Types::modtype_declaration* mtd, const t* env);
entered enter_class(int64_t scope, std::string_view name, const Types::class_declaration* decl,
                    const t* env);
entered enter_cltype(int64_t scope, std::string_view name,
                     const Types::class_type_declaration* decl, const t* env);

// ---- Signatures ----

// The shapes of a signature's items by (name, namespace), as the shape layer keys them.
using shape_map = Shape::Map::t;
// With a module shape, each item gets its projection, also added to the map; without, the map
// is unchanged and the items get their default shapes.
std::pair<shape_map, const t*> add_item(const shape_map& map, const Shape::t* mod_shape,
                                        const Types::signature_item* item, const t* env);
std::pair<shape_map, const t*> add_signature(const shape_map& map, const Shape::t* mod_shape,
                                             const Types::signature& sg, const t* env);
const t* add_signature(const Types::signature& sg, const t* env);
// The same without the values (their names are checked all the same), for an environment no
// value is looked up in: the values' table is the largest, so theirs are the dearest additions.
const t* add_signature_but_values(const Types::signature& sg, const t* env);
// The signature with fresh identifiers of the given scope, added.
std::tuple<Types::signature, shape_map, const t*> enter_signature_and_shape(
    int64_t scope, const shape_map& parent, const Shape::t* mod_shape, const Types::signature& sg,
    const t* env);
std::pair<Types::signature, const t*> enter_signature(int64_t scope, const Types::signature& sg,
                                                      const t* env,
                                                      const Shape::t* mod_shape = nullptr);

// ---- Names bound to nothing, with the reason ----

const t* enter_unbound_value(interned_string name, const value_unbound_reason* reason,
                             const t* env);
const t* enter_unbound_value(std::string_view name, const value_unbound_reason* reason,
                             const t* env);
const t* enter_unbound_module(interned_string name, module_unbound_reason reason, const t* env);
const t* enter_unbound_module(std::string_view name, module_unbound_reason reason, const t* env);

}  // namespace tavik::Env
