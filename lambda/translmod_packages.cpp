// Packages: the global block of a pack built from the globals of its component units, converted
// by the coercion from the pack's inferred signature to its interface.
#include <vector>

#include "tavik/lambda/translmod.h"
#include "tavik/lambda/translmod_terms.h"

namespace tavik::Translmod {

namespace T = Typedtree;
using Lambda::lambda;

namespace {

// Builds the contents of a pack from the globals of its component units, in three forms.
// transl_package sets the whole target global to the coerced block, transl_package_vizedud returns
// that block with its size, and transl_store_package fills the target field by field. They share
// package_component, which gives the unit constant for a component without a global, so later
// components keep their positions.
const lambda* package_component(const std::optional<const Ident::t*>& name) {
  return name ? terms::global(*name) : Lambda::lambda_unit();
}

const lambda* package_components_block(const package_components& names) {
  std::vector<const lambda*> fields;
  fields.reserve(names.size());
  for (const auto& name : names) fields.push_back(package_component(name));
  return terms::block(fields, Debuginfo::Unknown_location{});
}

const lambda* coerced_package(const package_components& names, const T::module_coercion* c) {
  // The raw block has one field per name, and the coercion selects and reorders them. For names A
  // and B with the single component (1, identity), the result is a one-field block holding B.
  return apply_coercion(Debuginfo::Unknown_location{}, Lambda::let_kind::Let_strict, c,
                        package_components_block(names));
}

// Field p of the package's global set to v.
const lambda* package_store(const Ident::t* target, int64_t p, const lambda* v) {
  const lambda* args[] = {terms::global(target), v};
  // A component can be a block, hence Pointer; Root_initialization marks the write as the first
  // one to a field of a global.
  return terms::prim(Lambda::make(Lambda::Psetfield{
                         .index = p,
                         .ptr = Lambda::immediate_or_pointer::Pointer,
                         .init = Lambda::initialization_or_assignment::Root_initialization}),
                     args, Debuginfo::Unknown_location{});
}

// The stores in order; the unit constant for none.
const lambda* package_stores(std::vector<const lambda*> stores) {
  // Built from the last store backwards, so stores s0 and s1 give s0, then s1, then unit.
  const lambda* body = Lambda::lambda_unit();
  for (auto it = stores.rbegin(); it != stores.rend(); ++it) body = terms::seq(*it, body);
  return body;
}

}  // namespace

const lambda* transl_package(const package_components& names, const Ident::t* target,
                             const T::module_coercion* c) {
  const lambda* block = coerced_package(names, c);
  return terms::prim(Lambda::make(Lambda::Psetglobal{.id = target}), {&block, 1},
                     Debuginfo::Unknown_location{});
}

std::pair<int64_t, const lambda*> transl_package_vizedud(const package_components& names,
                                                         const T::module_coercion* c) {
  // The size is that of the coerced block: three names with a two-component coercion give 2.
  // Coercions other than identity and structure fail the assertion.
  int64_t size;
  if (c->kind == T::Coerce_identity::kind_v) size = static_cast<int64_t>(names.size());
  else if (auto* s = dyn_as<T::Coerce_structure>(c)) size = static_cast<int64_t>(s->components.size());
  else assert_failure(__FILE__, __LINE__);
  return {size, coerced_package(names, c)};
}

std::pair<int64_t, const lambda*> transl_store_package(const package_components& names,
                                                       const Ident::t* target,
                                                       const T::module_coercion* c) {
  std::vector<const lambda*> stores;
  // Nothing moves under the identity, so each component is stored directly without an intermediate
  // block.
  if (c->kind == T::Coerce_identity::kind_v) {
    for (size_t p = 0; p < names.size(); ++p)
      stores.push_back(package_store(target, static_cast<int64_t>(p), package_component(names[p])));
    return {static_cast<int64_t>(names.size()), package_stores(std::move(stores))};
  }
  auto* s = dyn_as<T::Coerce_structure>(c);
  if (!s) assert_failure(__FILE__, __LINE__);
  // Created before coerced_package, which may create identifiers of its own, so this order fixes
  // the stamps.
  const Ident::t* blk = Ident::create_local("block");
  const lambda* block = coerced_package(names, c);
  // The coercion has already moved the fields, so position p is the same in the block and in the
  // target; the source positions in s->components are not used here.
  for (size_t p = 0; p < s->components.size(); ++p)
    stores.push_back(package_store(target, static_cast<int64_t>(p),
                                   terms::field(static_cast<int64_t>(p), terms::var(blk),
                                                Debuginfo::Unknown_location{})));
  // The strict binding evaluates the whole block once, before the first store.
  return {static_cast<int64_t>(s->components.size()),
          terms::let(Lambda::let_kind::Let_strict, blk, block, package_stores(std::move(stores)))};
}

}  // namespace tavik::Translmod
