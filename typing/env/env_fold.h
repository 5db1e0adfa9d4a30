// Bound names, folds and summaries (part of `Env`): whether a name is bound at all, folds over
// every name of one namespace (of the environment, or of a module's components), the summary of
// an environment with its local constraints, the reduced form that typed-tree files store (with
// its one-entry cache) and its rebuilding, and the removal of units never loaded.
#pragma once

#include <functional>
#include <string_view>
#include <utility>

#include "tavik/typing/env/env_core.h"
#include "tavik/utils/function_ref.h"

namespace tavik::Longident {
struct t;
}

namespace tavik::Env {

// ---- Bound names: a binding as unbound counts ----

bool bound_value(std::string_view name, const t* env);
bool bound_type(std::string_view name, const t* env);
bool bound_modtype(std::string_view name, const t* env);
bool bound_class(std::string_view name, const t* env);
bool bound_cltype(std::string_view name, const t* env);
// Not for the current unit's name; an unbound name other than that is the unit of that name,
// loaded here if needed (its compiled interface may be read).
bool bound_module(std::string_view name, const t* env);

// ---- Folds ----
//
// Without a module (`lid` null): the environment's table by name, newest layer first (the
// newest binding of each name since the last open, then the open's components in name order,
// then the older layers). With one: the module's components in name order (a functor gives
// nothing; Not_found when lid names no module). Constructor and label folds pass descriptions
// only.

namespace detail {
template <class D>
using named_visitor = function_ref<void(interned_string name, const Path::t* path, D decl)>;
void fold_values(named_visitor<const Types::value_description*> f, const Longident::t* lid,
                 const t* env);
void fold_types(named_visitor<const Types::type_declaration*> f, const Longident::t* lid,
                const t* env);
// Never loads a unit: the units named but not loaded are left out.
void fold_modules(named_visitor<const Types::module_declaration*> f, const Longident::t* lid,
                  const t* env);
void fold_modtypes(named_visitor<const Types::modtype_declaration*> f, const Longident::t* lid,
                   const t* env);
void fold_classes(named_visitor<const Types::class_declaration*> f, const Longident::t* lid,
                  const t* env);
void fold_cltypes(named_visitor<const Types::class_type_declaration*> f, const Longident::t* lid,
                  const t* env);
void fold_constructors(function_ref<void(const Types::constructor_description*)> f,
                       const Longident::t* lid, const t* env);
void fold_labels(function_ref<void(const Types::label_description*)> f, const Longident::t* lid,
                 const t* env);
}  // namespace detail

// f(name, path, declaration, acc) -> acc.
template <class F, class A>
A fold_values(F&& f, const Longident::t* lid, const t* env, A acc) {
  detail::fold_values([&](interned_string n, const Path::t* p,
                          const Types::value_description* d) { acc = f(n, p, d, std::move(acc)); },
                      lid, env);
  return acc;
}
template <class F, class A>
A fold_types(F&& f, const Longident::t* lid, const t* env, A acc) {
  detail::fold_types([&](interned_string n, const Path::t* p,
                         const Types::type_declaration* d) { acc = f(n, p, d, std::move(acc)); },
                     lid, env);
  return acc;
}
template <class F, class A>
A fold_modules(F&& f, const Longident::t* lid, const t* env, A acc) {
  detail::fold_modules(
      [&](interned_string n, const Path::t* p, const Types::module_declaration* d) {
        acc = f(n, p, d, std::move(acc));
      },
      lid, env);
  return acc;
}
template <class F, class A>
A fold_modtypes(F&& f, const Longident::t* lid, const t* env, A acc) {
  detail::fold_modtypes(
      [&](interned_string n, const Path::t* p, const Types::modtype_declaration* d) {
        acc = f(n, p, d, std::move(acc));
      },
      lid, env);
  return acc;
}
template <class F, class A>
A fold_classes(F&& f, const Longident::t* lid, const t* env, A acc) {
  detail::fold_classes([&](interned_string n, const Path::t* p,
                           const Types::class_declaration* d) { acc = f(n, p, d, std::move(acc)); },
                       lid, env);
  return acc;
}
template <class F, class A>
A fold_cltypes(F&& f, const Longident::t* lid, const t* env, A acc) {
  detail::fold_cltypes(
      [&](interned_string n, const Path::t* p, const Types::class_type_declaration* d) {
        acc = f(n, p, d, std::move(acc));
      },
      lid, env);
  return acc;
}
// f(description, acc) -> acc.
template <class F, class A>
A fold_constructors(F&& f, const Longident::t* lid, const t* env, A acc) {
  detail::fold_constructors(
      [&](const Types::constructor_description* d) { acc = f(d, std::move(acc)); }, lid, env);
  return acc;
}
template <class F, class A>
A fold_labels(F&& f, const Longident::t* lid, const t* env, A acc) {
  detail::fold_labels([&](const Types::label_description* d) { acc = f(d, std::move(acc)); }, lid,
                      env);
  return acc;
}

// ---- Summaries ----

// The environment's summary, under a Summary_constraints entry when it has local constraints
// (`Env.summary`; the type keeps the name).
const summary* summary_of(const t* env);
// `empty()` with env's summary, local constraints and flags; the same environment given twice
// in a row gives the very same reduced one.
const t* keep_only_summary(const t* env);
// What `rebuild` makes of env's summary (identity substitution), with env's local constraints
// and flags.
const t* env_of_only_summary(
    const std::function<const t*(const summary*, const Subst::t*)>& rebuild, const t* env);
// Without the units named in env, never loaded, whose global identifier fails `keep`: gone from
// the module table and their Summary_persistent entries dropped.
const t* filter_non_loaded_persistent(function_ref<bool(const Ident::t*)> keep, const t* env);

}  // namespace tavik::Env
