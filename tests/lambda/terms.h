// Small builders of intermediate-language terms for the tests, in the types layer's current
// arena: `let_(x, cint(1), var(x))` reads close to the printed term.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <optional>
#include <string_view>
#include <vector>

#include "tavik/lambda/lambda.h"
#include "tavik/typing/types/ident.h"
#include "tavik/typing/types/typing_arena.h"

namespace tavik::test {

// The arena is looked up at each call, so a list goes into whichever arena is current when the
// builder runs. A fixture picks that arena by holding a Typing_arena::scope for as long as it uses
// the terms.
inline Arena& term_arena() { return Typing_arena::current(); }

inline const Lambda::lambda* var(const Ident::t* id) { return Lambda::make(Lambda::Lvar{.id = id}); }
inline const Lambda::lambda* mutvar(const Ident::t* id) {
  return Lambda::make(Lambda::Lmutvar{.id = id});
}
inline const Lambda::structured_constant* int_const(int64_t n) {
  return Lambda::make(Lambda::Const_base{.constant = Asttypes::Const_int{n}});
}
inline const Lambda::lambda* cint(int64_t n) {
  return Lambda::make(Lambda::Lconst{.constant = int_const(n)});
}
inline const Lambda::lambda* cstring(std::string_view s) {
  return Lambda::make(Lambda::Lconst{
      .constant = Lambda::make(Lambda::Const_base{
          .constant = Asttypes::Const_string{.text = std::string(s), .loc = {}, .delimiter = {}}})});
}
inline const Lambda::lambda* prim(const Lambda::primitive* p,
                                  std::initializer_list<const Lambda::lambda*> args) {
  return Lambda::make(Lambda::Lprim{
      .prim = p, .args = term_arena().make_list(args), .loc = Debuginfo::Unknown_location{}});
}
// Serves primitives that need no field values, where the type alone picks the node, as in
// cprim<Lambda::Paddint>(). One with fields, such as Pmakeblock with its tag and flag, is built
// with Lambda::make and handed to prim.
template <class P>
const Lambda::primitive* cprim() {
  return constant_node<P>();
}
inline const Lambda::lambda* add(const Lambda::lambda* a, const Lambda::lambda* b) {
  return prim(cprim<Lambda::Paddint>(), {a, b});
}
inline const Lambda::lambda* let_(const Ident::t* id, const Lambda::lambda* a,
                                  const Lambda::lambda* body,
                                  Lambda::let_kind k = Lambda::let_kind::Let_strict) {
  return Lambda::make(Lambda::Llet{
      .lkind = k, .vkind = Lambda::Generic_value{}, .id = id, .arg = a, .body = body});
}
// A variable bound here is read with mutvar and written with assign, while one bound by let_ is
// read with var.
inline const Lambda::lambda* mutlet(const Ident::t* id, const Lambda::lambda* a,
                                    const Lambda::lambda* body) {
  return Lambda::make(
      Lambda::Lmutlet{.vkind = Lambda::Generic_value{}, .id = id, .arg = a, .body = body});
}
inline const Lambda::lambda* seq(const Lambda::lambda* a, const Lambda::lambda* b) {
  return Lambda::make(Lambda::Lseq{.first = a, .second = b});
}
inline const Lambda::lambda* if_(const Lambda::lambda* c, const Lambda::lambda* t,
                                 const Lambda::lambda* e) {
  return Lambda::make(Lambda::Lif{.cond = c, .ifso = t, .ifnot = e});
}
// The number picks the catch_ to leave to and the arguments bind its parameters by position:
// exit_(1, {a}) under catch_(body, 1, {x}, h) runs h with x bound to a.
inline const Lambda::lambda* exit_(int64_t n, std::initializer_list<const Lambda::lambda*> args = {}) {
  return Lambda::make(Lambda::Lexit{.exit = n, .args = term_arena().make_list(args)});
}
inline const Lambda::lambda* catch_(const Lambda::lambda* body, int64_t n,
                                    std::initializer_list<const Ident::t*> params,
                                    const Lambda::lambda* handler) {
  // of_storage below is handed no count, so the number of slots asked for here must equal the
  // number of parameters constructed in the loop.
  auto* ps = term_arena().list_storage<Lambda::param>(params.size());
  size_t i = 0;
  // Placement new fills the slots in order: for {x, y}, x goes to ps + 0 and y to ps + 1. An empty
  // list constructs nothing.
  for (auto* p : params) new (ps + i++) Lambda::param{p, Lambda::Generic_value{}};
  return Lambda::make(Lambda::Lcatch{.body = body,
                                     .exit = n,
                                     .params = arena_list<Lambda::param>::of_storage(ps),
                                     .handler = handler});
}
inline const Lambda::lambda* apply(const Lambda::lambda* f,
                                   std::initializer_list<const Lambda::lambda*> args) {
  // The tail-call field is left at its default. A test that needs a mark on the call builds the
  // Lapply itself.
  return Lambda::make(Lambda::Lapply{
      .ap = {.func = f, .args = term_arena().make_list(args), .loc = Debuginfo::Unknown_location{}}});
}
// A curried function of generic parameters, with unknown location.
inline const Lambda::lambda* fun(std::initializer_list<const Ident::t*> params,
                                 const Lambda::lambda* body,
                                 const Lambda::function_attribute& attr =
                                     Lambda::default_function_attribute()) {
  // The vector dies when the function returns, so the term is given a list made in the arena
  // rather than a view of ps.
  std::vector<Lambda::param> ps;
  for (auto* p : params) ps.push_back({p, Lambda::Generic_value{}});
  return Lambda::lfunction(Lambda::function_kind::Curried, term_arena().make_list(ps),
                           Lambda::Generic_value{}, body, attr, Debuginfo::Unknown_location{});
}
inline const Lambda::lambda* assign(const Ident::t* id, const Lambda::lambda* v) {
  return Lambda::make(Lambda::Lassign{.id = id, .value = v});
}

}  // namespace tavik::test
