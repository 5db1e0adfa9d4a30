// Type declarations built for the tests of declaration properties, bound one by one in the
// initial environment.
#pragma once

#include <initializer_list>
#include <optional>
#include <string_view>
#include <vector>

#include "tests/support/global_state.h"
#include "tests/support/type_builder.h"
#include "tavik/typing/env/env.h"
#include "tavik/typing/types/btype.h"
#include "tavik/typing/types/ident.h"
#include "tavik/typing/types/path.h"
#include "tavik/typing/types/types_decls.h"

namespace tavik::test::decl_env {

namespace tb = test::types;
using Types::type_declaration;
using Types::type_expr;

// A variable of the generic level, as the parameters of declarations in environments are.
inline type_expr* gvar(std::string_view name) {
  return tb::var(name, Btype::generic_level);
}

// The declaration with some fields replaced.
struct decl_change {
  std::optional<Asttypes::private_flag> priv;
  std::optional<std::vector<Types::Variance::t>> variance;
  std::optional<std::vector<Types::Separability::t>> separability;
  std::optional<Type_immediacy::t> immediate;
  std::optional<Types::attributes> attributes;
};
inline const type_declaration* with(const type_declaration* d, const decl_change& c) {
  type_declaration copy = *d;
  if (c.priv) copy.type_private = *c.priv;
  if (c.variance) copy.type_variance = tb::arena().make_list(*c.variance);
  if (c.separability) copy.type_separability = tb::arena().make_list(*c.separability);
  if (c.immediate) copy.type_immediate = *c.immediate;
  if (c.attributes) copy.type_attributes = *c.attributes;
  return tb::arena().make(std::move(copy));
}

inline const Types::type_kind* record_kind(std::initializer_list<const Types::label_declaration*> ls,
                                      const Types::record_representation* repr =
                                          constant_node<Types::Record_regular>()) {
  return tb::make(Types::Type_record{.labels = tb::list(ls), .repr = repr});
}
inline const Types::type_kind* variant_kind(
    std::initializer_list<const Types::constructor_declaration*> cs,
    Types::variant_representation repr = Types::variant_representation::Variant_regular) {
  return tb::make(Types::Type_variant{.cstrs = tb::list(cs), .repr = repr});
}
inline const Types::label_declaration* mutable_label(std::string_view name, type_expr* t) {
  Types::label_declaration l = *tb::label(name, t);
  l.ld_mutable = Asttypes::mutable_flag::Mutable;
  return tb::make(std::move(l));
}

// The initial environment, growing with the declarations the test defines.
class Decl_env : public Fresh_state {
 protected:
  void SetUp() override {
    Fresh_state::SetUp();
    env_ = Env::initial_safe_string();
  }
  // Binds the declaration under a new identifier; its path.
  const Path::t* define(std::string_view name, const type_declaration* d) {
    const Ident::t* id = Ident::create_scoped(0, name);
    env_ = Env::add_type(true, id, d, env_);
    return Path::ident(id);
  }
  const Env::t* env_ = nullptr;
};

}  // namespace tavik::test::decl_env
