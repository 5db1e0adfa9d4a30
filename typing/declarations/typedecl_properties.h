// Properties of the declarations of a recursive group of types, found together by iteration.
//
// A property (variance, immediacy, separability) of one declaration may depend on the values of
// its siblings, so every declaration starts from a default, all are recomputed in an
// environment where each declaration carries the current values, and this repeats until one
// round changes nothing; then a final check runs on every declaration. A property is a record
// of six plain functions over the value type and the type of a per-declaration requirement
// (what the source declared about the property; `std::monostate` when there is none).
#pragma once

#include <utility>
#include <variant>
#include <vector>

#include "tavik/typing/types/types_decls.h"
#include "tavik/utils/exn.h"
#include "tavik/utils/location_t.h"

namespace tavik {
namespace Env {
struct t;
struct type_data;
}  // namespace Env
namespace Ident {
struct t;
}
namespace Path {
struct t;
}
}  // namespace tavik

namespace tavik::Typedecl_properties {

using decl = std::pair<const Ident::t*, const Types::type_declaration*>;

// The exception of a property module: where the violation is and the module's error value.
// Each module derives its `Error` with its own printed name.
template <class E>
class located_error : public Exn {
 public:
  located_error(const Location::t& loc, E e) : loc_(loc), err_(std::move(e)) {}
  const Location::t& loc() const { return loc_; }
  const E& err() const { return err_; }

 private:
  Location::t loc_;
  E err_;
};

template <class Prop, class Req>
struct property {
  // Whether a value has stopped changing.
  bool (*eq)(const Prop& a, const Prop& b);
  // The previous round's value with the one just computed.
  Prop (*merge)(const Prop& prev, const Prop& next);
  Prop (*default_)(const Types::type_declaration* decl);
  Prop (*compute)(const Env::t* env, const Types::type_declaration* decl, const Req& req);
  // A copy of the declaration carrying the value.
  const Types::type_declaration* (*update_decl)(const Types::type_declaration* decl,
                                                const Prop& value);
  // Raises the property's error on a violation.
  void (*check)(const Env::t* env, const Ident::t* id, const Types::type_declaration* decl,
                const Req& req);
};

// Env::add_type with the check flag, inside the warning scope of the declaration's attributes
// (ppwarning attributes not reported).
const Env::t* add_type(bool check, const Ident::t* id, const Types::type_declaration* decl,
                       const Env::t* env);
// Every declaration with the check flag on, the last one first.
const Env::t* add_types_to_env(const std::vector<decl>& decls, const Env::t* env);
// The same with the types alone (Env::add_type_alone): what the rounds below read.
const Env::t* add_types_alone_to_env(const std::vector<decl>& decls, const Env::t* env);

// The declaration of a type path; null when the environment does not know it.
const Env::type_data* find_type_data_opt(const Path::t* p, const Env::t* env);

// The group with the stable values stored in its declarations, in the caller's order. The
// requirements go with the declarations one to one (Invalid_argument otherwise).
template <class Prop, class Req>
std::vector<decl> compute_property(const property<Prop, Req>& p, const Env::t* env,
                                   const std::vector<decl>& group, const std::vector<Req>& reqs) {
  if (reqs.size() != group.size()) throw Invalid_argument("List.map2");
  std::vector<Prop> values;
  values.reserve(group.size());
  for (const decl& d : group) values.push_back(p.default_(d.second));
  for (;;) {
    // Every round starts again from the caller's declarations.
    std::vector<decl> updated;
    updated.reserve(group.size());
    for (size_t i = 0; i < group.size(); ++i)
      updated.emplace_back(group[i].first, p.update_decl(group[i].second, values[i]));
    const Env::t* round_env = add_types_alone_to_env(updated, env);
    std::vector<Prop> next;
    next.reserve(group.size());
    for (size_t i = 0; i < group.size(); ++i)
      next.push_back(p.merge(values[i], p.compute(round_env, updated[i].second, reqs[i])));
    bool stable = true;
    for (size_t i = 0; i < group.size() && stable; ++i) stable = p.eq(values[i], next[i]);
    if (!stable) {
      values = std::move(next);
      continue;
    }
    for (size_t i = 0; i < group.size(); ++i)
      p.check(round_env, updated[i].first, updated[i].second, reqs[i]);
    return updated;
  }
}

template <class Prop>
std::vector<decl> compute_property_noreq(const property<Prop, std::monostate>& p,
                                         const Env::t* env, const std::vector<decl>& group) {
  return compute_property(p, env, group, std::vector<std::monostate>(group.size()));
}

}  // namespace tavik::Typedecl_properties
