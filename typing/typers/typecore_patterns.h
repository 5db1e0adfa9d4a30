// The pattern typer (part of `Typecore`): the state one pattern accumulates while it is typed
// (its variables, the deferred bindings of its type variables, the modules it unpacks, the level
// of its local type equations), unification in patterns, the typer itself and its entry points.
//
// The typer is written in continuation-passing style over an environment cell, so that a
// pattern split into alternatives can retry the rest of the enclosing pattern once per
// alternative; in ordinary typing every form calls its continuation exactly once. The forms are
// typed by functions registered per form at start-up, as the expression forms are: a form that
// nothing has registered stops with an internal error naming it.
//
//   const Typedtree::pattern* type_lazy(const pattern_form& f) {
//     auto* d = as<Parsetree::Ppat_lazy>(f.sp->ppat_desc);
//     ...
//     return f.finish(f.node(arena.make(Typedtree::Tpat_lazy{...}), ty));
//   }
//
// Names: `type_pat` is the entry point that types one pattern with the identity continuation;
// `type_pat_cont` is the worker that takes a continuation (sub-patterns are typed with it), and
// `type_pat_aux` the dispatcher it runs inside the pattern's warning scope.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <tuple>
#include <utility>
#include <variant>
#include <vector>

#include "tavik/parsing/parsetree.h"
#include "tavik/typing/declarations/parmatch_matrix.h"
#include "tavik/typing/declarations/typetexp_scopes.h"
#include "tavik/typing/env/env_add.h"
#include "tavik/typing/typedtree/typedtree.h"
#include "tavik/typing/typedtree/typedtree_patterns.h"
#include "tavik/typing/typers/typecore_errors.h"
#include "tavik/typing/types/btype.h"
#include "tavik/utils/exn.h"
#include "tavik/utils/function_ref.h"
#include "tavik/utils/small_vector.h"

namespace tavik::Typecore {

using Typedtree::pattern_category;

// ---- The state of the pattern being typed ----

// One variable bound by the pattern being typed.
struct pattern_variable {
  const Ident::t* var_id;
  type_expr* var_type;
  Location::t var_loc;
  bool var_is_alias;
  Parsetree::attributes var_attributes;
};
// Newest first, as the cells give them. Most patterns bind one or two variables: those stay in
// place.
using pattern_variables_t = small_vector<pattern_variable, 2>;
// A module unpacked by the pattern: its located name and the location of the unpack pattern.
using pattern_module = std::pair<Asttypes::loc<arena_string>, Location::t>;
using pattern_modules_t = std::vector<pattern_module>;  // newest first
// The deferred binding of the type variables of one constraint.
using pending_binding = Typetexp::bind_used_variables;
using pending_bindings_t = std::vector<pending_binding>;  // newest first

// Empties the variables, the pending bindings and the modules; sets whether modules may be
// unpacked.
void reset_pattern(bool allow_modules);
// Copies of the cells, newest first, and their replacements (for or-patterns, which type each
// side from the same starting point).
pattern_variables_t get_pattern_variables();
void set_pattern_variables(pattern_variables_t vars);
pattern_modules_t get_pattern_modules();
void set_pattern_modules(pattern_modules_t mods);
// The cells' contents, newest first, the cells emptied.
pattern_variables_t take_pattern_variables();
pattern_modules_t take_pattern_modules();
pending_bindings_t take_pending_variable_bindings();
void push_pending_variable_binding(pending_binding b);
bool modules_allowed();

// The level at which local type equations learnt from patterns are recorded; set while a pattern
// is typed through an entry point and inside each side of an or-pattern.
std::optional<int>& gadt_equations_level();
// Its value; an internal error when unset.
int get_gadt_equations_level();

// ---- Pattern variables ----

// A fresh identifier for the name, pushed on the variables. Multiply_bound_variable when the
// name is bound already, Modules_not_allowed for a module while modules are not allowed (after
// the variable was entered); both in the empty environment.
const Ident::t* enter_variable(const Location::t& loc, const Asttypes::loc<arena_string>& name,
                               type_expr* ty, const Parsetree::attributes& attrs,
                               bool is_module = false, bool is_alias = false);
// By increasing name, stable.
pattern_variables_t sort_pattern_variables(pattern_variables_t vars);
// The renaming (right identifier, left identifier) that turns the variables of an or-pattern's
// right side into its left side's, their types unified; Or_pattern_variable_missing or
// Or_pattern_type_clash at loc in env.
std::vector<std::pair<const Ident::t*, const Ident::t*>> enter_orpat_variables(
    const Location::t& loc, const Env::t* env, const pattern_variables_t& left,
    const pattern_variables_t& right);
// The variables added as regular values, last first (the first is the most recent binding),
// with the unused check given for aliases or for the others.
const Env::t* add_pattern_variables(const Env::t* env, const pattern_variables_t& vars,
                                    std::optional<Env::unused_warning> check = std::nullopt,
                                    std::optional<Env::unused_warning> check_as = std::nullopt);
// Each name not bound in env bound to nothing, as a name of the recursive definition at let_loc.
const Env::t* maybe_add_pattern_variables_ghost(const Location::t& let_loc, const Env::t* env,
                                                const pattern_variables_t& vars);
void iter_pattern_variables_type(function_ref<void(type_expr*)> f,
                                 const pattern_variables_t& vars);

// ---- Unification in patterns ----
// `refine`: absent for ordinary unification; present to learn local type equations in the cell,
// recursive ones allowed when true.

using refine_t = std::optional<bool>;

// The pairs of types equated (no_equated_pairs() for ordinary unification); a clash raises
// Error (Pattern_type_clash without pattern) at loc, two tags of one hash Typetexp::Error.
Btype::Node_pairs::t unify_pat_types_return_equated_pairs(refine_t refine, const Location::t& loc,
                                                          const Env::t*& env, type_expr* ty,
                                                          type_expr* expected);
void unify_pat_types(refine_t refine, const Location::t& loc, const Env::t*& env, type_expr* ty,
                     type_expr* expected);
// At the pattern's location; a clash names the pattern's description.
void unify_pat(refine_t refine, const Env::t*& env, const Typedtree::pattern* p,
               type_expr* expected);
// ty against the head constructor of the constructor's result type, its parameters fresh.
void unify_head_only(refine_t refine, const Location::t& loc, const Env::t*& env, type_expr* ty,
                     const Types::constructor_description* cstr);
// An escaping type is Error (Pattern_type_clash) at loc in env.
void check_scope_escape(const Location::t& loc, const Env::t* env, int level, type_expr* ty);
// The empty table of pairs made at start-up.
const Btype::Node_pairs::t& no_equated_pairs();

// ---- Modes ----

// How counter-examples split or-patterns: trying the alternatives one after the other, or
// typing both sides (`inside_nonsplit_or` while inside such an or-pattern).
struct splitting_mode {
  enum class kind_t : uint8_t { Backtrack_alternatives, Refine_alternatives };
  kind_t kind;
  bool inside_nonsplit_or = false;
};
struct counter_example_info {
  int explosion_fuel;
  splitting_mode splitting;
  const Parmatch::constructor_table* constructor_table;
  const Parmatch::label_table* label_table;
};
struct Ordinary {};
struct Counter_example_check {
  counter_example_info info;
};
using pattern_mode = std::variant<Ordinary, Counter_example_check>;

// The mode with no wildcard expansion left.
pattern_mode no_explosion(const pattern_mode& mode);

// The splitting of counter-example typing; none in ordinary typing.
std::optional<splitting_mode> get_splitting_mode(const pattern_mode& mode);

// Refinement inside an or-pattern that is not split (an internal error when backtracking).
pattern_mode enter_nonsplit_or(const pattern_mode& mode);

// ---- The alternatives one counter-example tries ----

// Splitting by backtracking types the rest of the pattern once per alternative, so that n
// wildcards exploded into constructors ahead of a component that fails try some 2^n
// combinations, and a candidate made of the 2^n values an or-pattern in each of n columns
// leaves types each of them in full. Many alternatives type exactly as one tried before them in
// the same or-pattern: those of the same shape whose every part types as the other's does,
// whatever the part is (a wildcard, a constant of the same type, a constructor of the same
// result type with nothing to type below it, the same constructor over such arguments, a tag
// where the type has both present). Neither the alternative's own typing nor the rest of the
// pattern reads more of such a part than its type, so after one that failed, each of them
// would fail as it did: once the check has tried kExactAlternatives alternatives, they are
// skipped. Until there it runs as it always did, making the same types (whose numbers the typed
// tree keeps); a candidate with a literal under a constructor, which may warn each time it is
// typed, never skips.
constexpr size_t kExactAlternatives = size_t{1} << 10;

// While it lives, the check of one candidate counts the alternatives it tries from zero. With a
// budget it gives up (Parmatch::Candidate_given_up) when, past kExactAlternatives alternatives,
// one it would type rather than skip finds that many bytes of the typing arena taken.
class alternatives_scope {
 public:
  alternatives_scope(const Parsetree::pattern* candidate, std::optional<size_t> budget);
  ~alternatives_scope();
  alternatives_scope(const alternatives_scope&) = delete;
  alternatives_scope& operator=(const alternatives_scope&) = delete;

 private:
  size_t tried_, start_;
  std::optional<size_t> budget_;
  bool may_skip_;
};

// ---- Pattern categories ----

// A value pattern typed where the category is wanted: as a computation pattern for
// Computation, unchanged for Value.
const Typedtree::pattern* pure(pattern_category category, const Typedtree::pattern* p);
// A computation pattern (an exception pattern) where the category is wanted: an error
// (Exception_pattern_disallowed) for Value, unchanged for Computation.
const Typedtree::pattern* only_impure(pattern_category category, const Typedtree::pattern* p);
// A pattern of the category seen as a computation pattern.
const Typedtree::pattern* as_comp_pattern(pattern_category category, const Typedtree::pattern* p);

// "Typecore.Need_backtrack": a generalised constructor (or a wildcard split into such
// constructors) met while checking counter-examples inside an or-pattern that was not split;
// the splitting retries alternative by alternative. "Typecore.Empty_branch": a wildcard of a
// type no value has.
class Need_backtrack : public Constant_exn {
 public:
  Need_backtrack() : Constant_exn("Typecore.Need_backtrack") {}
};
class Empty_branch : public Constant_exn {
 public:
  Empty_branch() : Constant_exn("Typecore.Empty_branch") {}
};

// ---- The typer ----

using pattern_k = function_ref<const Typedtree::pattern*(const Typedtree::pattern*)>;

// f of the first alternative of sp (or-patterns flattened from left to right) for which it
// raises neither Empty_branch nor Error; the last alternative's failure propagates.
const Typedtree::pattern* find_valid_alternative(
    function_ref<const Typedtree::pattern*(const Parsetree::pattern*)> f,
    const Parsetree::pattern* sp);

// The worker: sp typed against expected, the result handed to k, inside the warning scope of
// sp's attributes.
const Typedtree::pattern* type_pat_cont(pattern_category category,
                                        std::optional<existential_restriction> no_existentials,
                                        const pattern_mode& mode, const Env::t*& env,
                                        const Parsetree::pattern* sp, type_expr* expected,
                                        pattern_k k);
// The dispatcher; called only by type_pat_cont.
const Typedtree::pattern* type_pat_aux(pattern_category category,
                                       std::optional<existential_restriction> no_existentials,
                                       const pattern_mode& mode, const Env::t*& env,
                                       const Parsetree::pattern* sp, type_expr* expected,
                                       pattern_k k);

// What the dispatcher hands a form typer.
struct pattern_form {
  pattern_category category;
  std::optional<existential_restriction> no_existentials;
  const pattern_mode& mode;
  const Env::t*& env;  // the cell
  const Parsetree::pattern* sp;
  type_expr* expected;
  pattern_k k;

  bool ordinary() const { return std::holds_alternative<Ordinary>(mode); }
  // Absent in ordinary typing, true while checking counter-examples.
  refine_t refine() const;
  // A node of sp's location and attributes in the cell's environment, without extras.
  const Typedtree::pattern* node(const Typedtree::pattern_desc* desc, type_expr* ty) const;
  // x's type unified with an instance of the expected type; x returned.
  const Typedtree::pattern* solve_expected(const Typedtree::pattern* x) const;
  // Saved as a typed part in ordinary typing; returned.
  const Typedtree::pattern* save(const Typedtree::pattern* x) const;
  // x brought to the category, saved, and passed to the continuation.
  const Typedtree::pattern* finish(const Typedtree::pattern* x) const;
  // A sub-pattern typed with the same restriction and cell.
  const Typedtree::pattern* sub(pattern_category c, const pattern_mode& m,
                                const Parsetree::pattern* p, type_expr* ty, pattern_k k2) const {
    return type_pat_cont(c, no_existentials, m, env, p, ty, k2);
  }
};

using pattern_form_typer = const Typedtree::pattern* (*)(const pattern_form& f);
// Sets the typer of one form (start-up).
void register_pattern_form(Parsetree::pattern_desc::kind_t kind, pattern_form_typer typer);
// Every form back to "not typed", then the forms of this file (start-up).
void register_pattern_forms();

// Literal constants or intervals somewhere in the pattern.
bool has_literal_pattern(const Parsetree::pattern* p);
// Literal constants or intervals somewhere in the argument of a constructor of the pattern.
bool has_literal_argument(const Parsetree::pattern* p);

// The solving steps of the forms: component types, element type, argument type, and for a
// constraint (typed type, instance of its type, its generalised type), or for a constraint by a
// polymorphic type (typed type, its type, instance of its body).
std::vector<type_expr*> solve_Ppat_tuple(refine_t refine, const Location::t& loc,
                                         const Env::t*& env,
                                         const arena_list<const Parsetree::pattern*>& args,
                                         type_expr* expected);
type_expr* solve_Ppat_array(refine_t refine, const Location::t& loc, const Env::t*& env,
                            type_expr* expected);
type_expr* solve_Ppat_lazy(refine_t refine, const Location::t& loc, const Env::t*& env,
                           type_expr* expected);
std::tuple<const Typedtree::core_type*, type_expr*, type_expr*> solve_Ppat_constraint(
    refine_t refine, const Location::t& loc, const Env::t*& env, const Parsetree::core_type* sty,
    type_expr* expected);
std::tuple<const Typedtree::core_type*, type_expr*, type_expr*> solve_Ppat_poly_constraint(
    refine_t refine, const Env::t*& env, const Location::t& loc, const Parsetree::core_type* sty,
    type_expr* expected);

// The extra (at loc, with attrs) in front of rest.
using extras_t = decltype(Typedtree::pattern::pat_extra);
extras_t with_extra(const Typedtree::pat_extra* extra, const Location::t& loc,
                    const Parsetree::attributes& attrs, const extras_t& rest);

// Module typing's open of a module in a pattern `M.(p)`: (used flag or none, override flag,
// environment, location, module name) to (path, environment with the module opened). Filled at
// start-up by module typing; until then a placeholder that fails an assertion.
extern std::function<std::pair<const Path::t*, const Env::t*>(
    std::shared_ptr<bool> used, Asttypes::override_flag, const Env::t*, const Location::t&,
    const Asttypes::loc<const Longident::t*>&)>
    type_open_ref;

// ---- Entry points ----

// sp typed with the identity continuation while the equations level is `level` (default the
// current level); the previous level is back afterwards, also on an error.
const Typedtree::pattern* type_pat(pattern_category category, const Env::t*& env,
                                   const Parsetree::pattern* sp, type_expr* expected,
                                   std::optional<existential_restriction> no_existentials = {},
                                   const pattern_mode& mode = Ordinary{},
                                   std::optional<int> level = std::nullopt);

// The pattern of a match case: its environment (with its equations, without its variables).
struct typed_pattern {
  const Typedtree::pattern* pat;
  const Env::t* env;
  pending_bindings_t pending;
  pattern_variables_t vars;
  pattern_modules_t modules;
};
typed_pattern type_pattern(pattern_category category, int level, const Env::t* env,
                           const Parsetree::pattern* sp, type_expr* expected);

// The patterns of a let binding, each in the warning scope of its attributes: the environment
// holds their variables (the newest binding first in `vars`), and each module gets a uid.
struct typed_pattern_list {
  small_vector<const Typedtree::pattern*, 1> pats;
  const Env::t* env;
  pending_bindings_t pending;
  pattern_variables_t vars;
  std::vector<std::tuple<Asttypes::loc<arena_string>, Location::t, Types::Uid>> modules;
};
typed_pattern_list type_pattern_list(
    pattern_category category, std::optional<existential_restriction> no_existentials,
    const Env::t* env,
    std::span<const std::pair<Parsetree::attributes, const Parsetree::pattern*>> spatl,
    std::span<type_expr* const> expected_tys, bool allow_modules);
inline typed_pattern_list type_pattern_list(
    pattern_category category, std::optional<existential_restriction> no_existentials,
    const Env::t* env,
    const std::vector<std::pair<Parsetree::attributes, const Parsetree::pattern*>>& spatl,
    const std::vector<type_expr*>& expected_tys, bool allow_modules) {
  return type_pattern_list(category, no_existentials, env, std::span(spatl),
                           std::span(expected_tys), allow_modules);
}

// A class parameter: its variables as values of the value environment and, renamed, as
// instance variables of the class in the method environment.
struct typed_class_arg {
  const Typedtree::pattern* pat;
  std::vector<std::tuple<const Ident::t*, const Ident::t*, type_expr*>> ivars;
  const Env::t* val_env;
  const Env::t* met_env;
};
typed_class_arg type_class_arg_pattern(std::string_view cl_num, const Env::t* val_env,
                                       const Env::t* met_env, const Asttypes::arg_label* label,
                                       const Parsetree::pattern* sp);

// The self pattern of a class body, which also binds "selfpat-*".
std::pair<const Typedtree::pattern*, pattern_variables_t> type_self_pattern(
    const Env::t* env, const Parsetree::pattern* sp);

// Whether the pattern holds a polymorphic-variant pattern.
bool has_variants(const Typedtree::pattern* p);
// Fixes the rows of the polymorphic-variant patterns once the match's variant pressure is known.
void finalize_variants(const Typedtree::pattern* p);

}  // namespace tavik::Typecore
