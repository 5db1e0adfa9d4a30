// The start-up of the type algebra: every cluster's part, in the module's order.
#include "tavik/typing/algebra/ctype.h"

#include "tavik/typing/env/env_add.h"
#include "tavik/typing/env/env_lookup.h"
#include "tavik/typing/env/env_modules.h"
#include "tavik/typing/env/env_normalize.h"
#include "tavik/typing/types/subst.h"
#include "tavik/utils/exn.h"

namespace tavik::Ctype {

namespace {
// Substitutions apply type functions outside any environment.
Types::type_expr* apply_in_empty_env(arena_list<Types::type_expr*> params, Types::type_expr* body,
                                     arena_list<Types::type_expr*> args) {
  return apply(Env::empty(), params, body, args);
}

// The environment's operations as the algebra asks for them: a miss is an empty answer (the
// look-ups made per node miss without an exception).
namespace from_env {
template <typename R, typename F>
R or_empty(F&& find) {
  try {
    return find();
  } catch (const Not_found&) {
    return R{};
  }
}
template <std::optional<Env::type_expansion> (*find)(const Path::t*, const Env::t*)>
std::optional<env_needs::type_expansion> find_expansion(const Path::t* p, const Env::t* env) {
  std::optional<Env::type_expansion> e = find(p, env);
  if (!e) return std::nullopt;
  auto [params, body, scope] = *e;
  return env_needs::type_expansion{params, body, scope};
}
const Types::modtype_declaration* find_modtype(const Path::t* p, const Env::t* env) {
  return or_empty<const Types::modtype_declaration*>([&] { return Env::find_modtype(p, env); });
}
// Lax: no unit is loaded or required, a path that cannot be followed stays.
const Path::t* normalize_type_path(const Env::t* env, const Path::t* p) {
  return Env::normalize_type_path(std::nullopt, env, p);
}
const Path::t* normalize_module_path(const Env::t* env, const Path::t* p) {
  return Env::normalize_module_path(std::nullopt, env, p);
}
std::pair<const Ident::t*, const Env::t*> enter_type(std::string_view name,
                                                     const Types::type_declaration* decl,
                                                     const Env::t* env, int scope) {
  return Env::enter_type(scope, name, decl, env);
}
interned_string get_unit_name() { return interned_string(Env::Current_unit::get()); }
const Env::t* add_module(const Ident::t* id, const Types::module_type* mty, const Env::t* env) {
  return Env::add_module(id, Types::module_presence::Mod_present, mty, env);
}
const Types::type_declaration* find_type_by_name(const Longident::t* lid, const Env::t* env) {
  return or_empty<const Types::type_declaration*>(
      [&] { return Env::find_type_by_name(lid, env).second; });
}
}  // namespace from_env

void fill_env_needs() {
  env_needs::has_local_constraints = Env::has_local_constraints;
  env_needs::initial_env = Env::initial_safe_string;
  env_needs::find_type = Env::find_type_opt;
  env_needs::find_type_expansion = from_env::find_expansion<Env::find_type_expansion_if_any>;
  env_needs::find_type_expansion_opt =
      from_env::find_expansion<Env::find_type_expansion_opt_if_any>;
  env_needs::normalize_type_path = from_env::normalize_type_path;
  env_needs::find_modtype = from_env::find_modtype;
  env_needs::normalize_module_path = from_env::normalize_module_path;
  env_needs::enter_type = from_env::enter_type;
  env_needs::get_unit_name = from_env::get_unit_name;
  env_needs::add_local_type = Env::add_local_type;
  env_needs::add_module = from_env::add_module;
  env_needs::find_type_by_name = from_env::find_type_by_name;
}
}  // namespace

void init() {
  register_error_printer();
  detail::init_levels();
  detail::init_modes();
  detail::make_dummy_type();
  detail::reset_closedness();
  detail::init_instance();
  try_expand_safe_ref = try_expand_safe;
  unify_var_ref = unify_var;
  Subst::type_function_applier_ref = apply_in_empty_env;
  nondep_type_ref = nondep_type;
  Env::same_constr_ref = same_constr;
  fill_env_needs();
}

void between_units() {
  detail::reset_modes();
  detail::reset_closedness();
  detail::reset_instance();
  detail::reset_instance_poly();
  gadt_equations_level = std::nullopt;
  detail::reset_unification();
  detail::forget_expansion_misses();
  // Tables that a check which raised may have left filled.
  Btype::Node_pairs::clear(visited_subtype_pairs);
  clear_hash();
  nongen_visited.clear();
  enlarge_warning = false;
  // The levels of start-up: what a unit left open (a raise past an end_def) is not the next one's.
  *current_level = 0;
  *nongen_level = 0;
  *global_level = 1;
  saved_levels->clear();
}

void reset() {
  register_error_printer();
  between_units();
}

}  // namespace tavik::Ctype
