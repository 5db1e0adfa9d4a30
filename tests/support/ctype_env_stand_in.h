// A stand-in for the environment operations the type algebra reaches through its cells
// (Ctype::env_needs): abbreviations and declarations looked up by path name in tables the test
// fills. Installed for the stand-in's lifetime; the cells get their previous content back after.
// Expansions unify an abbreviation's parameters with its arguments by linking (unify_var_ref).
#pragma once

#include <map>
#include <string>
#include <tuple>

#include "tests/support/ctype_helpers.h"
#include "tests/support/type_builder.h"
#include "tavik/typing/algebra/ctype_env.h"
#include "tavik/typing/algebra/ctype_levels.h"
#include "tavik/typing/types/path.h"
#include "tavik/typing/types/types_decls.h"

namespace tavik::test::ctype {

class env_stand_in {
 public:
  env_stand_in() {
    current() = this;
    saved_ = {Ctype::env_needs::find_type_expansion,   Ctype::env_needs::find_type_expansion_opt,
              Ctype::env_needs::normalize_type_path,   Ctype::env_needs::find_type,
              Ctype::env_needs::has_local_constraints, Ctype::unify_var_ref};
    Ctype::env_needs::find_type_expansion =
        [](const Path::t* p, const Env::t*) -> std::optional<Ctype::env_needs::type_expansion> {
      return current()->find(current()->pub, p);
    };
    Ctype::env_needs::find_type_expansion_opt =
        [](const Path::t* p, const Env::t*) -> std::optional<Ctype::env_needs::type_expansion> {
      if (auto e = current()->find(current()->priv, p)) return e;
      return current()->find(current()->pub, p);
    };
    Ctype::env_needs::normalize_type_path = [](const Env::t*, const Path::t* p) { return p; };
    Ctype::env_needs::find_type = [](const Path::t* p,
                                     const Env::t*) -> const Types::type_declaration* {
      auto it = current()->decls.find(Path::name(p));
      return it == current()->decls.end() ? nullptr : it->second;
    };
    Ctype::env_needs::has_local_constraints = [](const Env::t*) { return false; };
    Ctype::unify_var_ref = unify_var_by_linking;
  }
  ~env_stand_in() {
    std::tie(Ctype::env_needs::find_type_expansion, Ctype::env_needs::find_type_expansion_opt,
             Ctype::env_needs::normalize_type_path, Ctype::env_needs::find_type,
             Ctype::env_needs::has_local_constraints, Ctype::unify_var_ref) = saved_;
    current() = nullptr;
  }
  env_stand_in(const env_stand_in&) = delete;
  env_stand_in& operator=(const env_stand_in&) = delete;

  // type params name = body (private: found only by the `_opt` look-up).
  void abbreviate(const std::string& name, std::initializer_list<Types::type_expr*> params,
                  Types::type_expr* body, bool is_private = false) {
    (is_private ? priv : pub)[name] = {types::list(params), body, 0};
  }

  std::map<std::string, Ctype::env_needs::type_expansion> pub, priv;
  std::map<std::string, const Types::type_declaration*> decls;

 private:
  static env_stand_in*& current() {
    static env_stand_in* c = nullptr;
    return c;
  }
  static std::optional<Ctype::env_needs::type_expansion> find(
      const std::map<std::string, Ctype::env_needs::type_expansion>& m, const Path::t* p) {
    auto it = m.find(Path::name(p));
    if (it == m.end()) return std::nullopt;
    return it->second;
  }

  std::tuple<decltype(Ctype::env_needs::find_type_expansion),
             decltype(Ctype::env_needs::find_type_expansion_opt),
             decltype(Ctype::env_needs::normalize_type_path), decltype(Ctype::env_needs::find_type),
             decltype(Ctype::env_needs::has_local_constraints), decltype(Ctype::unify_var_ref)>
      saved_;
};

}  // namespace tavik::test::ctype
