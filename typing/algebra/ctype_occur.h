// Occur checks, universal variables and polymorphic types: whether a variable occurs in the type
// it is about to be bound to, whether a universal variable escapes the polymorphic type that
// binds it, the pairing of the universal variables of two polymorphic types under comparison
// (each pair identified at most once), and the conversion of generic variables into universal
// ones.
//
// Inside the module the checks return their failure as a value; the public forms raise (`Occur`,
// `Escape`), and the `_for` forms fail as the comparison the caller names.
#pragma once

#include <optional>
#include <span>
#include <type_traits>
#include <utility>
#include <vector>

#include "tavik/typing/algebra/ctype_failures.h"
#include "tavik/typing/types/types.h"

namespace tavik {
namespace Path {
struct t;
}
namespace Btype::For_copy {
struct copy_scope;
}
}  // namespace tavik

namespace tavik::Ctype {

// Set by unification each time it starts comparing two nodes; the occur check repeats a pass
// while a pass set it, and gives back a true value it found.
extern bool type_changed;

// ---- Universal-variable pairs ----

// A universal variable and its binding cell: the variable of the other side it was identified
// with, once it is.
using univar_binding = std::pair<type_expr*, Types::univar_cell*>;
using univar_family = std::vector<univar_binding>;
struct univar_pair {
  univar_family left, right;
};
// Newest first.
using univar_pairs_t = std::vector<univar_pair>;

// The pairs in force in the comparison running now: emptied by the entry points of unification
// and of the checks, extended by enter_poly for the extent of one comparison of bodies.
extern univar_pairs_t univar_pairs;

// ---- Occur checks ----

// Recursive types are allowed by option, or by pattern mode allowing recursive equations.
bool recursive_types_allowed();
// Raises Occur when ty0 occurs in ty in a way that makes a cycle not allowed here.
void occur(const Env::t* env, type_expr* ty0, type_expr* ty);
// The same failing as the comparison `exn`, with the one element Rec_occur (ty0, ty).
outcome<void, trace_failure> occur_for(trace_exn exn, const Env::t* env, type_expr* ty0,
                                       type_expr* ty);
bool occur_in(const Env::t* env, type_expr* ty0, type_expr* ty);
// Whether a local equation for p with ty as its manifest would not be recursive.
bool local_non_recursive_abbrev(const Env::t* env, const Path::t* p, type_expr* ty);

// ---- Universal variables ----

// The binding cell of the first entry of the family whose variable is t; null when none.
Types::univar_cell* find_univ(type_expr* t, const univar_family& family);
// Whether t1 and t2 may be identified (identifying them, logged, when neither was yet); false
// stands for Cannot_unify_universal_variables.
bool unify_univar(type_expr* t1, type_expr* t2, const univar_pairs_t& pairs);
// The same failing as the comparison `exn` with an empty trace.
outcome<void, trace_failure> unify_univar_for(trace_exn exn, type_expr* t1, type_expr* t2,
                                              const univar_pairs_t& pairs);

using univar_escape_outcome = outcome<void, Errortrace::escape<type_expr*>>;
// The escape of a universal variable occurring outside every polymorphic type that binds it;
// with injective_only, only arguments of injective parameters are searched. Leaves no mark.
univar_escape_outcome occur_univar_res(const Env::t* env, type_expr* ty,
                                       bool injective_only = false);
// The same, raising Escape.
void occur_univar(const Env::t* env, type_expr* ty, bool injective_only = false);
bool has_free_univars(const Env::t* env, type_expr* ty);
bool has_injective_univars(const Env::t* env, type_expr* ty);
// occur_univar failing as the comparison `exn`, with the one element Escape.
outcome<void, trace_failure> occur_univar_for(trace_exn exn, const Env::t* env, type_expr* ty);
// What occur_univar leaves behind on a type of which the caller walked every edge, compressed,
// and met no universal variable, no marked node and no Tsubst: ty noted as reaching none.
void occur_univar_found_none(type_expr* ty);
// vl and the variables paired with them, through the pairs from newest to oldest: distinct
// representatives.
std::vector<type_expr*> get_univar_family(const univar_pairs_t& pairs,
                                          std::span<type_expr* const> vl);
// The escape of a member of get_univar_family(pairs, vl) occurring in ty.
univar_escape_outcome univars_escape(const Env::t* env, const univar_pairs_t& pairs,
                                     std::span<type_expr* const> vl, type_expr* ty);

namespace detail {
// The first steps of enter_poly: the escape checks, then the two new families pushed into cell.
// The pairs to put back afterwards, or the escape.
outcome<univar_pairs_t, Errortrace::escape<type_expr*>> enter_poly_push(
    const Env::t* env, univar_pairs_t& cell, type_expr* t1, arena_list<type_expr*> tl1,
    type_expr* t2, arena_list<type_expr*> tl2);
// Puts the old pairs back into the cell when it goes.
struct univar_pairs_restorer {
  univar_pairs_t& cell;
  univar_pairs_t old;
  ~univar_pairs_restorer() { cell = std::move(old); }
};
}  // namespace detail

// f(t1, t2) (which returns a value, usually an outcome) run with the universal variables tl1 of
// t1 and tl2 of t2 paired in cell; the previous pairs are put back on every exit. The escape when
// one of them would escape into the other side.
template <class F>
auto enter_poly(const Env::t* env, univar_pairs_t& cell, type_expr* t1, arena_list<type_expr*> tl1,
                type_expr* t2, arena_list<type_expr*> tl2, F&& f)
    -> outcome<std::invoke_result_t<F&, type_expr*, type_expr*>, Errortrace::escape<type_expr*>> {
  auto pushed = detail::enter_poly_push(env, cell, t1, tl1, t2, tl2);
  if (pushed.failed()) return std::move(pushed.failure());
  detail::univar_pairs_restorer restore{cell, std::move(pushed.value())};
  return f(t1, t2);
}

// enter_poly with a body comparison failing as a comparison; an escape fails as the comparison
// `exn` with the one element Escape.
template <class F>
outcome<void, trace_failure> enter_poly_for(trace_exn exn, const Env::t* env, univar_pairs_t& cell,
                                            type_expr* t1, arena_list<type_expr*> tl1,
                                            type_expr* t2, arena_list<type_expr*> tl2, F&& f) {
  auto r = enter_poly(env, cell, t1, tl1, t2, tl2, f);
  if (r.failed())
    return trace_failure{exn, raw_trace(Errortrace::Escape<type_expr*>{std::move(r.failure())})};
  return std::move(r.value());
}

// ---- Polymorphic types ----

// A new Tpoly of ty over those of vars that are generic variables (turned into universal ones),
// and whether every one of vars was.
std::pair<type_expr*, bool> polyfy(const Env::t* env, type_expr* ty,
                                   std::span<type_expr* const> vars);
// A generic variable redirected (in the copy scope) to a new universal variable, which is
// returned; none for anything else.
std::optional<type_expr*> subst_univar(Btype::For_copy::copy_scope& scope, type_expr* ty);
// The Tpoly of ty over its free variables.
type_expr* reify_univars(const Env::t* env, type_expr* ty);

}  // namespace tavik::Ctype
