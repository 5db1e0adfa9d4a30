/*
 * Builds the functor parameters and the `with type` constraints of module types as arena nodes. A
 * parameter is kept with its start position while the run it belongs to is read; params_of then
 * lays the run out as the array that mkmod_functors and mkmty_functors walk. Both `with type`
 * forms get their declaration from one helper and differ in the node put around it.
 */
#include "tavik/parsing/parser_module_values.h"

namespace tavik::Parser {

using namespace Parsetree;

const functor_param* unit_functor_param(const Lexing::position& start) {
  return in_arena(functor_param{start, constant_node<Unit>()});
}
const functor_param* named_functor_param(const Lexing::position& start, const Ast_helper::str_opt& name,
                                     const module_type* mty) {
  return in_arena(functor_param{start, in_arena(Named{.name = name, .mty = mty})});
}
const functor_parameter* anonymous_parameter(const module_type* mty) {
  return in_arena(Named{.name = mknoloc(std::optional<arena_string>()), .mty = mty});
}

// For `(A : S) (B : T)` the array holds B, then A. The functor builders wrap the body in array
// order, so B's functor ends up inside A's; reversing the array would swap the parameters.
functor_params params_of(rev_seq<const functor_param*> run) {
  const size_t n = detail::length(run.cells);
  auto* p = detail::allocate<std::pair<Lexing::position, const functor_parameter*>>(n);
  size_t i = 0;
  for (const auto* c = run.cells; c; c = c->tail) p[i++] = {c->head->start, c->head->param};
  return functor_params::of_storage(p);
}

namespace {
// Sets no kind and no attributes: package_type_of_module_type asserts that a `with type`
// declaration is abstract and has no attributes.
const type_declaration* with_declaration(const span& s, const lid& path, type_parameters params,
                                         Asttypes::private_flag priv, const core_type* manifest,
                                         rev_seq<type_constraint> constraints) {
  return Type::mk(loc_last(path), {.loc = make_loc(s),
                                   .params = params,
                                   .cstrs = to_list(constraints),
                                   .priv = priv,
                                   .manifest = manifest});
}
}  // namespace

const with_constraint* with_type(const span& s, const lid& path, type_parameters params, Asttypes::private_flag priv,
                                 const core_type* manifest, rev_seq<type_constraint> constraints) {
  return in_arena(Pwith_type{.lid = path, .decl = with_declaration(s, path, params, priv, manifest, constraints)});
}
const with_constraint* with_typesubst(const span& s, const lid& path, type_parameters params,
                                      const core_type* manifest) {
  return in_arena(Pwith_typesubst{
      .lid = path, .decl = with_declaration(s, path, params, Asttypes::private_flag::Public, manifest, {})});
}

}  // namespace tavik::Parser
