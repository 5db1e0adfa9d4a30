// The expression typer's frame (part of `Typecore`): the entry points, what happens around the
// typing of every node (warning attributes, saved typed parts), the two ways a finished node
// meets its expected type, and the dispatch over the expression forms.
//
// The forms are typed in families, one source file each, and each family registers its form
// typers with the frame at start-up (typecore_forms.h lists the families and their files). A
// form typer gets the node being typed as an `expression_form` and closes its result with
// `record` or `record_and_check`:
//
//   const Typedtree::expression* type_tuple(const expression_form& f) {
//     auto* d = as<Parsetree::Pexp_tuple>(f.sexp->pexp_desc);
//     ...
//     return f.record(f.node(arena.make(Typedtree::Texp_tuple{...}), ty));
//   }
//
// A form that no family has registered stops with an internal error naming it.
#pragma once

#include <cstdint>
#include <optional>
#include <utility>

#include "tavik/parsing/parsetree.h"
#include "tavik/typing/typedtree/typedtree.h"
#include "tavik/typing/typers/typecore_errors.h"

namespace tavik::Typecore {

// How an identifier naming a value of an inlined-record type may be used: only identifiers act
// on it; every other sub-expression is typed with the default, Inlined_rejected.
enum class inlined_record_use : uint8_t { Inlined_allowed, Inlined_required, Inlined_rejected };

// The outermost function of a chain of nested functions: handed down by function typing to the
// bodies of its cases (and by the forms that retype a rewritten expression), nothing else.
struct enclosing_function {
  Location::t loc;
  type_expr* ty;
};

// ---- Entry points ----

// Against a fresh variable at the current level.
const Typedtree::expression* type_exp(const Env::t* env, const Parsetree::expression* sexp,
                                      std::optional<inlined_record_use> recarg = std::nullopt);
// The typer of every expression: the form typed inside the warning scope of the node's
// attributes; on success the saved typed parts are those before the call plus this node.
const Typedtree::expression* type_expect(const Env::t* env, const Parsetree::expression* sexp,
                                         const type_expected& expected,
                                         const enclosing_function* in_function = nullptr,
                                         std::optional<inlined_record_use> recarg = std::nullopt);
// The dispatcher; called only by type_expect.
const Typedtree::expression* type_expect_(const Env::t* env, const Parsetree::expression* sexp,
                                          const type_expected& expected,
                                          const enclosing_function* in_function = nullptr,
                                          inlined_record_use recarg =
                                              inlined_record_use::Inlined_rejected);

// ---- Meeting the expected type ----

// Unifies e's type with ty at proper_exp_loc(e); a clash names e's description.
void unify_exp(const Env::t* env, const Typedtree::expression* e, type_expr* ty);
// The location blamed in a clash of e: its outermost constraint or coercion, else its own.
Location::t proper_exp_loc(const Typedtree::expression* e);

namespace detail {
// In a handler of Error: rethrows it, with the explanation when it is a clash without one at a
// location that is not ghost.
[[noreturn]] void rethrow_with_explanation(const Error& e, type_expected_explanation x);
}  // namespace detail

// f(), a type clash it raises explained by x.
template <class F>
decltype(auto) with_explanation(std::optional<type_expected_explanation> x, F&& f) {
  if (!x) return f();
  try {
    return f();
  } catch (const Error& e) {
    detail::rethrow_with_explanation(e, *x);
  }
}

// ---- The node being typed ----

// What the dispatcher hands a form typer: the parse node, where it is typed and against what.
struct expression_form {
  const Env::t* env;
  const Parsetree::expression* sexp;
  const type_expected& expected;  // for forms that type a rewritten node against the same
  type_expr* ty_expected;         // expected.ty
  std::optional<type_expected_explanation> explanation;  // expected.explanation
  const enclosing_function* in_function;                 // nullptr: none
  inlined_record_use recarg;

  // A node of sexp's location and attributes, typed in env, without extras.
  const Typedtree::expression* node(const Typedtree::expression_desc* desc, type_expr* ty) const;
  // Record: e pushed on the saved typed parts.
  const Typedtree::expression* record(const Typedtree::expression* e) const;
  // Record and check: e recorded, then unified with an instance of the expected type under the
  // explanation; e is returned unchanged.
  const Typedtree::expression* record_and_check(const Typedtree::expression* e) const;
};

using form_typer = const Typedtree::expression* (*)(const expression_form& f);

// Sets the typer of one form (start-up of the families).
void register_form(Parsetree::expression_desc::kind_t kind, form_typer typer);

}  // namespace tavik::Typecore
