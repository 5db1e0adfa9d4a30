// Type variables and their scopes (part of `Typetexp`): the entry points through which the rest
// of the typer translates type expressions, and how long a named variable lives, at which level
// it is made, and when it becomes generic or universal.
//
// A declaration or phrase starts with reset_type_variables; its parameters are declared with
// transl_type_param; every translation through an entry point then leaves the variables it named
// in named_variables for the next ones (a variable named in one constructor argument is the same
// in the next), until the next reset. narrow and widen bracket nested scopes. An error leaves
// the cells as they stood when it was raised.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <utility>
#include <vector>

#include "tavik/typing/declarations/typetexp_transl.h"

namespace tavik::Typetexp {

// global_level := current_level + 1, no numbered names of reified abstract types, no named
// variables.
void reset_type_variables();

// What narrow saves and widen puts back.
struct narrowed {
  int global_level;
  Misc::Stdlib::String::Map<type_expr*> variables;
};
// The global level becomes the current level; the names bound outside stay visible.
narrowed narrow();
void widen(const narrowed& saved);

// Not empty, and not starting with '_'.
bool valid_tyvar_name(std::string_view name);

// The variable named so in named_variables; Error (loc, the empty environment, Unbound_variable)
// when there is none.
type_expr* type_variable(const Location::t& loc, std::string_view name);

// A parameter of a declaration: a wildcard is a new global variable "_", never entered in the
// table; a named variable is a new global variable entered under its name (Already_bound when
// the name is bound already).
const Typedtree::core_type* transl_type_param(const Env::t* env, const Parsetree::core_type* styp);

// One new variable at the current level per name, in order.
univar_bindings make_poly_univars(const std::vector<std::string>& names);
// Generalises the variables, then turns each into a universal variable, in order; one that is
// not a generic variable any more raises Cannot_generalize_universal.
std::vector<type_expr*> check_poly_univars(const Env::t* env, const Location::t& loc,
                                           const univar_bindings& vars);
// check_poly_univars, then each back to a plain variable.
std::vector<type_expr*> instance_poly_univars(const Env::t* env, const Location::t& loc,
                                              const univar_bindings& vars);

// The delayed binder of globalize_used_variables: unifies each variable of the translation with
// the variable its name is bound to, newest binding first.
class bind_used_variables {
 public:
  struct binding {
    Location::t loc;  // of the variable's first use
    type_expr* var;
    type_expr* bound_to;
  };
  bind_used_variables(const Env::t* env, std::vector<binding> bindings)
      : env_(env), bindings_(std::move(bindings)) {}
  // Raises Error (Instance_mismatch) at the first use of a variable that does not unify.
  void operator()() const;

 private:
  const Env::t* env_;
  std::vector<binding> bindings_;  // newest first
};

// Ties every variable of used_variables (by increasing name) to a global variable: to the one
// its name is bound to in named_variables when the binder runs, or to a new one entered there.
// With `fixed`, a variable not bound before that stays a variable is Unbound_variable. Empties
// used_variables.
bind_used_variables globalize_used_variables(const Env::t* env, bool fixed);

// Fixes the rows of the type whose row variable is universal: their either-fields become matched
// and the row records the universal variable as why it is fixed.
void make_fixed_univars(type_expr* ty);

// A closed translation (Fixed) or an extensible one, its variables bound at once.
const Typedtree::core_type* transl_simple_type(const Env::t* env,
                                               std::optional<univar_bindings> univars,
                                               bool closed, const Parsetree::core_type* styp);
// New variables become universal: the result's type is an instance of a polymorphic type over
// them.
const Typedtree::core_type* transl_simple_type_univars(const Env::t* env,
                                                       const Parsetree::core_type* styp);
// For annotations in expressions and patterns: the typed type, an instance of its type, and the
// binder, which the caller runs once it has unified the instance with what it types.
std::tuple<const Typedtree::core_type*, type_expr*, bind_used_variables>
transl_simple_type_delayed(const Env::t* env, const Parsetree::core_type* styp);
// The type scheme of a value description, with the table reset first.
const Typedtree::core_type* transl_type_scheme(const Env::t* env, const Parsetree::core_type* styp);

}  // namespace tavik::Typetexp
