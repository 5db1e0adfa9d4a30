// Module coercions: a module value rebuilt for the layout of the module type it is constrained
// to, and two coercions composed into one.
#include <vector>

#include "tavik/lambda/translmod.h"
#include "tavik/lambda/translmod_terms.h"
#include "tavik/lambda/translprim.h"
#include "tavik/utils/misc_fatal.h"
#include "tavik/utils/stack_check.h"

namespace tavik::Translmod {

namespace T = Typedtree;
using Lambda::lambda;

// Turns module coercions into lambda terms that rebuild a value, and folds two coercions into one.
// apply_coercion switches on the coercion's kind: structures go field by field through
// apply_coercion_field and then wrap_id_pos_list, functors go through apply_coercion_result, and
// these helpers call apply_coercion again for nested coercions. compose_coercions works on
// coercions alone and builds no terms. Fresh identifiers are created along the way, so reordering
// these calls changes their stamps.
const lambda* apply_coercion(const Debuginfo::scoped_location& loc, Lambda::let_kind k,
                             const T::module_coercion* c, const lambda* arg) {
  check_stack();
  switch (c->kind) {
    case T::Coerce_identity::kind_v:
      return arg;
    case T::Coerce_structure::kind_v: {
      auto* s = as<T::Coerce_structure>(c);
      // The source gets a name because several fields may read it, and it must be evaluated once.
      // With components (2, identity) and (0, identity) the result is a two-field block holding
      // source fields 2 and 0.
      return Lambda::name_lambda(k, arg, [&](const Ident::t* str) {
        const field_getter get_field = [&](int p) {
          // A primitive ignores its argument and an alias takes its value from a path, so a
          // component of either kind can do without a source field.
          return p < 0 ? Lambda::lambda_unit() : terms::field(p, terms::var(str), loc);
        };
        std::vector<const lambda*> fields;
        fields.reserve(s->components.size());
        for (const auto& pc : s->components) fields.push_back(apply_coercion_field(loc, get_field, pc));
        // The block is built first because wrap_id_pos_list looks at its free variables to decide
        // which aliases need a binding.
        return wrap_id_pos_list(loc, s->aliases, get_field, terms::block(fields, loc));
      });
    }
    case T::Coerce_functor::kind_v: {
      auto* f = as<T::Coerce_functor>(c);
      const Ident::t* p = Ident::create_local("funarg");
      const lambda* a = apply_coercion(loc, Lambda::let_kind::Let_alias, f->arg, terms::var(p));
      return apply_coercion_result(loc, k, arg, {{p, Lambda::Generic_value{}}}, {a}, f->res);
    }
    case T::Coerce_primitive::kind_v: {
      auto* p = as<T::Coerce_primitive>(c);
      // The primitive's own term stands in for arg, which does not appear in the result.
      return Translprim::transl_primitive(loc, p->pc_desc, p->pc_env, p->pc_type, std::nullopt);
    }
    case T::Coerce_alias::kind_v: {
      auto* a = as<T::Coerce_alias>(c);
      const lambda* target = Lambda::transl_module_path(loc, a->env, a->path);
      // The source is still evaluated unless it is a variable.
      return Lambda::name_lambda(k, arg, [&](const Ident::t*) {
        return apply_coercion(loc, Lambda::let_kind::Let_alias, a->coercion, target);
      });
    }
  }
  Misc::fatal_error("Translmod.apply_coercion");
}

const lambda* apply_coercion_field(const Debuginfo::scoped_location& loc,
                                   const field_getter& get_field,
                                   const std::pair<int, const T::module_coercion*>& pc) {
  return apply_coercion(loc, Lambda::let_kind::Let_alias, pc.second, get_field(pc.first));
}

const lambda* apply_coercion_result(const Debuginfo::scoped_location& loc, Lambda::let_kind k,
                                    const lambda* f, std::vector<Lambda::param> params,
                                    std::vector<const lambda*> args, const T::module_coercion* cr) {
  // Nested functor coercions become more parameters of the one wrapper.
  while (auto* fc = dyn_as<T::Coerce_functor>(cr)) {
    // Each level prepends to both vectors, and the loop stops at the first result coercion that is
    // not a functor. Two levels with parameters p1 and p2 leave params as p2, p1 and give one
    // function of p1 and p2 that applies f to both converted arguments.
    const Ident::t* p = Ident::create_local("funarg");
    args.insert(args.begin(),
                apply_coercion(loc, Lambda::let_kind::Let_alias, fc->arg, terms::var(p)));
    params.insert(params.begin(), {p, Lambda::Generic_value{}});
    cr = fc->res;
  }
  // f is named outside the function, so it is evaluated when the wrapper is built, not at each
  // call.
  return Lambda::name_lambda(k, f, [&](const Ident::t* g) {
    // Both vectors are reversed together, which keeps parameter i matched with argument i.
    const std::vector<Lambda::param> outer_first(params.rbegin(), params.rend());
    const std::vector<const lambda*> call_args(args.rbegin(), args.rend());
    // The converted term is a call, which can have effects, so it is bound strictly, unlike the
    // variables and field reads bound with Let_alias.
    const lambda* body = apply_coercion(loc, Lambda::let_kind::Let_strict, cr,
                                        terms::apply(terms::var(g), call_args, loc));
    Lambda::function_attribute attr = Lambda::default_stub_attribute();
    attr.is_a_functor = true;
    return Lambda::lfunction(Lambda::function_kind::Curried,
                             Typing_arena::current().make_list(outer_first),
                             Lambda::Generic_value{}, body, attr, loc);
  });
}

const lambda* wrap_id_pos_list(const Debuginfo::scoped_location& loc, std::span<const id_pos> ipl,
                               const field_getter& get_field, const lambda* lam) {
  const Ident::Set::t fv = Lambda::free_variables(lam);
  Ident::Map::t<const Ident::t*> renamed;
  for (const auto& [id, p, c] : ipl) {
    // An alias the term does not mention gets no binding. The set is computed once, from the term
    // as it was passed in.
    if (!fv.mem(id)) continue;
    const Ident::t* fresh = Ident::create_local(Ident::name(id));
    // Each let goes around the previous ones, so the last entry of ipl ends up outermost.
    lam = terms::let(Lambda::let_kind::Let_alias, fresh,
                     apply_coercion(loc, Lambda::let_kind::Let_alias, c, get_field(p)), lam);
    renamed = renamed.add(id, fresh);
  }
  // Until this step the term still uses the old identifiers while the lets bind the fresh ones;
  // the renaming connects the two.
  return renamed.is_empty() ? lam : Lambda::rename(renamed, lam);
}

namespace {

// The pair of `pcl2` at position p: a checked read (the inclusion checks never give a position
// beyond the list).
const std::pair<int, const T::module_coercion*>& coercion_at(
    const arena_list<std::pair<int, const T::module_coercion*>>& pcl2, int p) {
  if (p < 0 || static_cast<size_t>(p) >= pcl2.size()) throw Invalid_argument("index out of bounds");
  return pcl2[static_cast<size_t>(p)];
}

}  // namespace

const T::module_coercion* compose_coercions(const T::module_coercion* c1,
                                            const T::module_coercion* c2) {
  check_stack();
  using K = T::module_coercion::kind_t;
  // Tested first, so an identity c1 accepts a c2 of any kind.
  if (c1->kind == K::Coerce_identity) return c2;
  Arena& arena = Typing_arena::current();
  if (c1->kind == K::Coerce_structure && c2->kind == K::Coerce_structure) {
    auto* s1 = as<T::Coerce_structure>(c1);
    auto* s2 = as<T::Coerce_structure>(c2);
    std::vector<id_pos> ipl;
    ipl.reserve(s1->aliases.size() + s2->aliases.size());
    for (const auto& [id, p, c] : s1->aliases) {
      // Positions in c1 count the fields that c2 produces, so they are looked up in c2's
      // components to reach the original source. If c1 reads field 1 and c2's components are at 4
      // and 7, the composed position is 7.
      const auto& [p2, c2p] = coercion_at(s2->components, p);
      ipl.emplace_back(id, p2, compose_coercions(c, c2p));
    }
    std::vector<std::pair<int, const T::module_coercion*>> pcl;
    pcl.reserve(s1->components.size());
    for (const auto& [p, c] : s1->components) {
      // These two do not take their value from the source field, so c2 has nothing to add. Their
      // position is kept unchecked, since a negative one would make coercion_at throw.
      if (c->kind == K::Coerce_primitive || c->kind == K::Coerce_alias) {
        pcl.emplace_back(p, c);
        continue;
      }
      const auto& [p2, c2p] = coercion_at(s2->components, p);
      pcl.emplace_back(p2, compose_coercions(c, c2p));
    }
    // The positions in c2's aliases already refer to the original source and need no translation.
    // Placed last, they become the outer bindings in wrap_id_pos_list.
    ipl.insert(ipl.end(), s2->aliases.begin(), s2->aliases.end());
    return arena.make(T::Coerce_structure{.components = arena.make_list(pcl),
                                          .aliases = arena.make_list(ipl)});
  }
  // An argument meets f1->arg first and f2->arg second, while a result leaves through f2->res and
  // then f1->res.
  if (c1->kind == K::Coerce_functor && c2->kind == K::Coerce_functor) {
    auto* f1 = as<T::Coerce_functor>(c1);
    auto* f2 = as<T::Coerce_functor>(c2);
    // Arguments compose the other way round.
    const T::module_coercion* arg = compose_coercions(f2->arg, f1->arg);
    const T::module_coercion* res = compose_coercions(f1->res, f2->res);
    return arena.make(T::Coerce_functor{.arg = arg, .res = res});
  }
  if (c2->kind == K::Coerce_identity) return c1;
  // The alias supplies the value, so c1 moves inside it and is applied after the alias's own
  // coercion. Pairs that match no case, such as a structure with a functor, are fatal.
  if (auto* a = dyn_as<T::Coerce_alias>(c2))
    return arena.make(
        T::Coerce_alias{.env = a->env, .path = a->path, .coercion = compose_coercions(c1, a->coercion)});
  Misc::fatal_error("Translmod.compose_coercions");
}

}  // namespace tavik::Translmod
