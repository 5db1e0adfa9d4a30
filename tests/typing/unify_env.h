// The environment stand-in of the unification tests: declarations by path name, local
// equations added by pattern-mode unification, and the modules entered by package completion.
// An environment is a pointer into `envs`: the number of local equations added before it.
#pragma once

#include <map>
#include <optional>
#include <string>
#include <tuple>
#include <vector>

#include "tavik/parsing/longident.h"
#include "tests/support/global_state.h"
#include "tests/support/type_builder.h"
#include "tavik/typing/algebra/ctype_env.h"
#include "tavik/typing/algebra/ctype_levels.h"
#include "tavik/typing/types/path.h"
#include "tavik/typing/types/types_decls.h"

namespace tavik::test::unify_env {

// Backs the environment lookups of unification with in-memory tables, so that a test runs without
// a real environment. SetUp points `the_env` at the fixture's own tables and replaces the cells of
// Ctype::env_needs with lambdas that read and extend them; TearDown puts the old cells back. An
// Env::t* is only an address here and the lookups ignore it, so an equation, once added, is seen
// through older environment pointers too.
struct known_types {
  std::map<std::string, const Types::type_declaration*> decls;
  // Local equations, by path name, in the order added.
  std::vector<std::pair<std::string, const Types::type_declaration*>> equations;
  // Types found under the module "Pkg" by package completion, by their name after "Pkg.".
  std::map<std::string, const Types::type_declaration*> pkg_types;
  // Turned on by the add_local_type cell and left on from then; enter_type adds an equation
  // without touching it.
  bool local_constraints = false;
  // Only the addresses matter, the ints are never read. Slots 0 to 63 cover an environment with no
  // equation up to one with 63.
  int envs[64];
};
// Null outside a fixture's SetUp and TearDown; the functions below dereference it unchecked.
inline known_types* the_env = nullptr;

inline std::string lid_text(const Longident::t* lid) {
  std::string out;
  for (const std::string& s : Longident::flatten(lid)) out += (out.empty() ? "" : ".") + s;
  return out;
}

// Searches from the newest equation back, so a later equation hides an earlier one and both hide a
// declaration of the same name. Null when the name is in neither table.
inline const Types::type_declaration* find_decl(const Path::t* p) {
  std::string name = Path::name(p);
  for (auto it = the_env->equations.rbegin(); it != the_env->equations.rend(); ++it)
    if (it->first == name) return it->second;
  auto it = the_env->decls.find(name);
  return it == the_env->decls.end() ? nullptr : it->second;
}

// Gives nullopt for an unknown type and for one with no manifest. A private manifest comes back
// only when `priv` is true.
inline std::optional<Ctype::env_needs::type_expansion> expansion(const Path::t* p, bool priv) {
  const Types::type_declaration* d = find_decl(p);
  if (!d || !d->type_manifest) return std::nullopt;
  if (!priv && d->type_private == Asttypes::private_flag::Private) return std::nullopt;
  return Ctype::env_needs::type_expansion{d->type_params, *d->type_manifest,
                                          d->type_expansion_scope};
}

// Installs the stand-ins for the test's extent and puts the previous cells back afterwards.
class Unify_fixture : public Fresh_state {
 protected:
  void SetUp() override {
    Fresh_state::SetUp();
    Ctype::init_def(1);
    the_env = &known_;
    namespace N = Ctype::env_needs;
    // Must run before the assignments below, and in the order of `saved_` and of the tie in
    // TearDown, as the cells are matched by position.
    saved_ = {N::has_local_constraints,
              N::find_type,
              N::find_type_expansion,
              N::find_type_expansion_opt,
              N::normalize_type_path,
              N::add_local_type,
              N::add_module,
              N::find_type_by_name,
              N::get_unit_name,
              N::enter_type};
    N::has_local_constraints = [](const Env::t*) { return the_env->local_constraints; };
    N::find_type = [](const Path::t* p, const Env::t*) { return find_decl(p); };
    N::find_type_expansion = [](const Path::t* p, const Env::t*) { return expansion(p, false); };
    N::find_type_expansion_opt = [](const Path::t* p, const Env::t*) { return expansion(p, true); };
    N::normalize_type_path = [](const Env::t*, const Path::t* p) { return p; };
    N::add_local_type = [](const Path::t* p, const Types::type_declaration* d, const Env::t*) {
      the_env->equations.emplace_back(Path::name(p), d);
      the_env->local_constraints = true;
      // Indexed after the push: the first equation gives slot 1, distinct from env(), which is
      // slot 0.
      return reinterpret_cast<const Env::t*>(&the_env->envs[the_env->equations.size()]);
    };
    N::add_module = [](const Ident::t*, const Types::module_type*, const Env::t* env) {
      return env;
    };
    N::get_unit_name = [] { return interned_string("Unit"); };
    // Reified variables become abstract types known from then on.
    N::enter_type = [](std::string_view name, const Types::type_declaration* d, const Env::t*,
                       int scope) {
      const Ident::t* id = Ident::create_scoped(scope, name);
      // Keyed by the name of the new identifier's path, so that find_decl finds it from that path.
      the_env->equations.emplace_back(Path::name(Path::ident(id)), d);
      return std::pair{id,
                       reinterpret_cast<const Env::t*>(&the_env->envs[the_env->equations.size()])};
    };
    N::find_type_by_name = [](const Longident::t* lid,
                              const Env::t*) -> const Types::type_declaration* {
      std::string text = lid_text(lid);
      // A prefix test: "Pkg.t" is looked up as "t", while a plain "t" gives null.
      if (text.rfind("Pkg.", 0) != 0) return nullptr;
      auto it = the_env->pkg_types.find(text.substr(4));
      return it == the_env->pkg_types.end() ? nullptr : it->second;
    };
  }
  void TearDown() override {
    namespace N = Ctype::env_needs;
    std::tie(N::has_local_constraints, N::find_type, N::find_type_expansion,
             N::find_type_expansion_opt, N::normalize_type_path, N::add_local_type, N::add_module,
             N::find_type_by_name, N::get_unit_name, N::enter_type) = saved_;
    the_env = nullptr;
  }
  const Env::t* env() { return reinterpret_cast<const Env::t*>(&known_.envs[0]); }
  // Declares the type (by its path's name).
  void declare(const Path::t* p, const Types::type_declaration* d) {
    // Declaring a name again replaces its earlier declaration.
    known_.decls[Path::name(p)] = d;
  }

  // GoogleTest builds a new fixture for each test, so the tables start empty.
  known_types known_;

 private:
  std::tuple<decltype(Ctype::env_needs::has_local_constraints),
             decltype(Ctype::env_needs::find_type), decltype(Ctype::env_needs::find_type_expansion),
             decltype(Ctype::env_needs::find_type_expansion_opt),
             decltype(Ctype::env_needs::normalize_type_path),
             decltype(Ctype::env_needs::add_local_type), decltype(Ctype::env_needs::add_module),
             decltype(Ctype::env_needs::find_type_by_name),
             decltype(Ctype::env_needs::get_unit_name), decltype(Ctype::env_needs::enter_type)>
      saved_;
};

}  // namespace tavik::test::unify_env
