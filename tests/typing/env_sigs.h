// Signatures and module bindings for the environment's tests, in the current arena.
#pragma once

#include <optional>
#include <vector>

#include "tests/support/type_builder.h"
#include "typing/env.h"

namespace tavik::test::env_sigs {

namespace tb = test::types;

// Items of a signature in the order written.
struct sig_builder {
  std::vector<const Types::signature_item*> items;

  sig_builder& value(const Ident::t* id, const Types::value_description* d) {
    items.push_back(tb::make(Types::Sig_value{.id = id, .decl = d, .vis = {}}));
    return *this;
  }
  sig_builder& type(const Ident::t* id, const Types::type_declaration* d) {
    items.push_back(tb::make(Types::Sig_type{.id = id, .decl = d, .rec = {}, .vis = {}}));
    return *this;
  }
  sig_builder& ext(const Ident::t* id, const Types::extension_constructor* e) {
    items.push_back(tb::make(Types::Sig_typext{.id = id, .ext = e, .status = {}, .vis = {}}));
    return *this;
  }
  sig_builder& module(const Ident::t* id, const Types::module_type* mty,
                      Types::module_presence p = Types::module_presence::Mod_present) {
    items.push_back(tb::make(Types::Sig_module{
        .id = id, .presence = p, .decl = tb::module_decl(mty), .rec = {}, .vis = {}}));
    return *this;
  }
  sig_builder& modtype(const Ident::t* id, std::optional<const Types::module_type*> mty) {
    items.push_back(
        tb::make(Types::Sig_modtype{.id = id, .decl = tb::modtype_decl(mty), .vis = {}}));
    return *this;
  }
  const Types::module_type* mty() const {
    return tb::make(Types::Mty_signature{.sig = tb::arena().make_list(items)});
  }
};

// A present module of type mty under id, its address the identifier's.
inline const Env::t* bind_module(const Ident::t* id, const Types::module_type* mty,
                                 const Env::t* env) {
  return Env::store_module(true, std::nullopt, id, Env::forced_address(id),
                           Types::module_presence::Mod_present,
                           Subst::lazy_module_decl(tb::module_decl(mty)),
                           Shape::leaf(Shape::Uid::internal), env);
}

inline const Env::t* bind_modtype(const Ident::t* id,
                                  std::optional<const Types::module_type*> mty,
                                  const Env::t* env) {
  return Env::store_modtype(true, id, Subst::lazy_modtype_decl(tb::modtype_decl(mty)),
                            Shape::leaf(Shape::Uid::internal), env);
}

}  // namespace tavik::test::env_sigs
