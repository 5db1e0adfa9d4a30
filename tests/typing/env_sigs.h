// Signatures and module bindings for the environment's tests, in the current arena.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "tavik/parsing/location.h"
#include "tests/support/global_state.h"
#include "tests/support/type_builder.h"
#include "tavik/typing/env/env.h"
#include "tavik/utils/format.h"
#include "tavik/utils/warnings.h"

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
  Types::signature items_list() const { return tb::arena().make_list(items); }
  const Types::module_type* mty() const {
    return tb::make(Types::Mty_signature{.sig = items_list()});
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

// A location written in the source (not ghost).
inline Location::t real_loc() {
  Location::t l = Location::none;
  l.set_ghost(false);
  return l;
}

// Fresh global state, every warning on, the environment's delayed checks queued here and the
// warnings printed into a text.
class queued_checks : public Fresh_state {
 protected:
  void SetUp() override {
    Fresh_state::SetUp();
    saved_queue_ = Env::add_delayed_check_ref;
    Env::add_delayed_check_ref = [this](std::function<void()> check) {
      queued.push_back(std::move(check));
    };
    Location::warning_formatter = &warning_ppf;
    Warnings::parse_options(false, "+a");
  }
  void TearDown() override {
    Env::add_delayed_check_ref = saved_queue_;
    Location::warning_formatter = &Format::err_formatter();
  }
  // Runs the queued checks; what was printed since the last call.
  std::string run_checks() {
    for (auto& c : queued) c();
    queued.clear();
    Format::pp_print_flush(warning_ppf);
    std::string out = std::move(warning_text);
    warning_text.clear();
    return out;
  }

  std::vector<std::function<void()>> queued;
  std::string warning_text;
  Format::formatter warning_ppf{warning_text};

 private:
  decltype(Env::add_delayed_check_ref) saved_queue_;
};

}  // namespace tavik::test::env_sigs
