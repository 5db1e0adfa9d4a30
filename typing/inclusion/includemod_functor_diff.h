// The alignment of functor parameters, to explain failures: the parameters of an actual functor
// type against those of the expected one (inclusion), or the arguments of an application against
// the parameters of the applied functor (application), as edit scripts of least weight. Each
// walks the sequences with the environment and substitution built so far, so that later
// parameters are compared in the scope of earlier ones, and appends the parameters of what the
// rest of a functor type stands for (a module-type path or an alias naming another functor) as
// they come into scope. Part of Includemod (typing/inclusion/includemod.h); the inclusion check
// itself never uses them, only the printer of its errors.
#pragma once

#include <optional>
#include <utility>
#include <vector>

#include "tavik/typing/inclusion/includemod_types.h"
#include "tavik/utils/diffing.h"

namespace tavik::Subst {
struct t;
}

namespace tavik::Includemod {

// What a walk over parameters knows: the rest of a functor type after its listed parameters,
// kept only while it may stand for more parameters; the environment; the substitution.
struct functor_diff_state {
  std::optional<const Types::module_type*> res;
  const Env::t* env;
  const Subst::t* subst;
};

// A module-type path or an alias may stand for more parameters; a signature or a functor's own
// rest is already listed.
std::optional<const Types::module_type*> keep_expansible_param(const Types::module_type* mty);

namespace Functor_inclusion_diff {

struct defs {
  using left = const Types::functor_parameter*;
  using right = const Types::functor_parameter*;
  using eq = coercion;
  using diff = functor_param_symptom;
  using state = functor_diff_state;
};
using Engine = Diffing::Make<defs>;
using change = Engine::change;
using patch = Engine::patch;

// The state with the parameter bound (the substitution applied to its module type).
functor_diff_state bind(const Ident::t* id, const Types::module_type* mty,
                        const functor_diff_state& st);
// The parameters the rest stands for, and the rest after them.
std::optional<std::pair<std::optional<const Types::module_type*>, std::vector<const Types::functor_parameter*>>>
lookup_expansion(const functor_diff_state& st);
std::pair<functor_diff_state, std::vector<const Types::functor_parameter*>> expand_params(
    const functor_diff_state& st);

// The expected result is not used.
patch diff(const Env::t* env, const functor_params_and_result& got,
           const functor_params_and_result& expected);

}  // namespace Functor_inclusion_diff

namespace Functor_app_diff {

using argument = std::pair<functor_arg_descr, const Types::module_type*>;

struct defs {
  using left = argument;
  using right = const Types::functor_parameter*;
  using eq = coercion;
  using diff = functor_param_symptom;
  using state = functor_diff_state;
};
using Engine = Diffing::Make<defs>;
using change = Engine::change;
using patch = Engine::patch;

patch diff(const Env::t* env, const Types::module_type* mty_f, const std::vector<argument>& args);

}  // namespace Functor_app_diff

}  // namespace tavik::Includemod
