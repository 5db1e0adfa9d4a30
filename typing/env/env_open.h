// Opening modules and marking uses (part of `Env`).
//
// An open gives each of the eight tables a layer over the module's structure components; a
// source-level open registers its unused-open check and reports, at the first marked use of a
// name that hides another, the shadowing warnings. Marking runs the usage callbacks that the
// stores registered (env_add.h); the use operations of lookups mark and emit the alerts of the
// declaration found.
#pragma once

#include <functional>
#include <memory>
#include <optional>

#include "tavik/typing/env/env_core.h"
#include "tavik/utils/result.h"

namespace tavik::Subst {
struct lazy_modtype_declaration;
}
namespace tavik::Asttypes {
enum class override_flag : uint8_t;
}

namespace tavik::Env {

// ---- Opening ----

enum class open_failure : uint8_t {
  Not_found,  // the module cannot be found, or has no components
  Functor,    // a functor has no components to open
};
using open_result = result<const t*, open_failure>;

// The eight open layers; an empty callback is none.
const t* add_components(const use_callback& on_use, const Path::t* root, const t* env,
                        const structure_components* comps);
open_result open_signature(const use_callback& on_use, const Path::t* root, const t* env);
// A source-level open. `used` is shared with the caller (a fresh flag when null).
open_result open_signature(Asttypes::override_flag ovf, const Path::t* root, const t* env,
                           std::shared_ptr<bool> used = nullptr,
                           const Location::t& loc = Location::none, bool toplevel = false);
open_result open_pers_signature(std::string_view name, const t* env);
// None when the newest open of the summary is not root's.
std::optional<const t*> remove_last_open(const Path::t* root, const t* env);

// ---- Marking uses ----

void mark_value_used(const Types::Uid& uid);
void mark_type_used(const Types::Uid& uid);
void mark_module_used(const Types::Uid& uid);
void mark_class_used(const Types::Uid& uid);
void mark_cltype_used(const Types::Uid& uid);
void mark_modtype_used(const Types::Uid& uid);
void mark_constructor_used(constructor_usage usage, const Types::constructor_declaration* cd);
void mark_extension_used(constructor_usage usage, const Types::extension_constructor* ext);
void mark_label_used(label_usage usage, const Types::label_declaration* ld);
void mark_type_path_used(const t* env, const Path::t* path);
void mark_constructor_description_used(constructor_usage usage, const t* env,
                                       const Types::constructor_description* cstr);
void mark_label_description_used(label_usage usage, const t* env,
                                 const Types::label_description* lbl);

void set_value_used_callback(const Types::value_description* vd, std::function<void()> callback);
// The uid's callback becomes wrapper(previous callback); only for item uids.
void set_type_used_callback(const Types::type_declaration* td,
                            std::function<void(std::function<void()>)> wrapper);

// ---- Uses by lookups: marking, then the alerts (nothing when `use` is false) ----

void use_value(bool use, const Location::t& loc, const Path::t* path, const value_data* vda);
void use_type(bool use, const Location::t& loc, const Path::t* path, const type_data* tda);
void use_modtype(bool use, const Location::t& loc, const Path::t* path,
                 const Types::modtype_declaration* mtd);
void use_modtype(bool use, const Location::t& loc, const Path::t* path,
                 const Subst::lazy_modtype_declaration* mtd);
void use_class(bool use, const Location::t& loc, const Path::t* path, const class_data* clda);
void use_cltype(bool use, const Location::t& loc, const Path::t* path,
                const Types::class_type_declaration* cltd);
void use_module(bool use, const Location::t& loc, const Path::t* path, const module_data* mda);
void use_label(bool use, const Location::t& loc, label_usage usage, const t* env,
               const Types::label_description* lbl);
void use_constructor_desc(bool use, const Location::t& loc, constructor_usage usage,
                          const t* env, const Types::constructor_description* cstr);
void use_constructor(bool use, const Location::t& loc, constructor_usage usage, const t* env,
                     const constructor_data* cda);

}  // namespace tavik::Env
