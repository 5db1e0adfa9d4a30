// The match compiler's multi-way tests (part of `Matching`): the switch compiler instantiated
// over terms, actions shared through static exits, chains of equality tests for constants the
// switch compiler cannot dispatch on, intervals of integer dispatches, and the failure action of
// a test (a jump to the innermost default, or the missing constructors listed one by one).
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <tuple>
#include <utility>
#include <vector>

#include "tavik/lambda/matching_context.h"
#include "tavik/lambda/switch.h"
#include "tavik/typing/declarations/parmatch_matrix.h"

namespace tavik::Matching {

// ---- The switch compiler over terms ----

// The argument structure: tests are integer comparisons, terms carry no location (but the
// switch's own).
struct SArg {
  using term = const Lambda::lambda*;
  using test = const Lambda::lambda*;
  using primitive = const Lambda::primitive*;
  using location = Debuginfo::scoped_location;

  primitive prim_eq() const;
  primitive prim_ne() const;
  primitive prim_le() const;
  primitive prim_lt() const;
  primitive prim_ge() const;
  primitive prim_gt() const;
  // k of the term, named by a fresh "switcher" unless it is a variable.
  term bind(term a, function_ref<term(term)> k) const;
  term make_const(int64_t i) const;
  term make_offset(term a, int64_t n) const;
  term make_prim(primitive p, std::vector<term> args) const;
  test make_isout(term h, term x) const;
  test make_isin(term h, term x) const;
  test make_is_nonzero(term x) const;
  test arg_as_test(term x) const { return x; }
  term make_if(test c, term t, term e) const;
  term make_switch(const location& loc, term a, const std::vector<int64_t>& cases,
                   const std::vector<term>& acts) const;
  std::pair<int64_t, std::function<term(term)>> make_catch_delayed(term handler) const;
  term make_exit(int64_t i) const;
};

using Switcher_t = Switch::Make<SArg>;
// The one instance; its search memo lives for the process.
Switcher_t& Switcher();

using store_t = Switch::Store<StoreExp>::store_t;

// ---- Shared actions ----

// The handlers of the actions mapped so far (applied to a body), and the mapping: a single
// action is itself, a shared one an exit to a handler added to the holder.
struct shared_handler {
  std::shared_ptr<wrapper> handlers;
  std::function<const Lambda::lambda*(const Switch::shared_action<const Lambda::lambda*>&)> map;
};
shared_handler handle_shared();

template <class K>
struct shared_tree {
  wrapper handlers;
  std::vector<std::pair<K, const Lambda::lambda*>> cases;
  std::optional<const Lambda::lambda*> default_;
};
// The default (always shared) and the cases stored; those reached more than once become exits.
template <class K>
shared_tree<K> share_actions_tree(const std::vector<std::pair<K, const Lambda::lambda*>>& cases,
                                  std::optional<const Lambda::lambda*> default_) {
  store_t store = Switch::Store<StoreExp>::mk_store();
  std::optional<int64_t> d;
  if (default_) d = store.store_shared({}, *default_);
  std::vector<int64_t> indices;
  indices.reserve(cases.size());
  for (const auto& [k, t] : cases) indices.push_back(store.store({}, t));
  shared_handler h = handle_shared();
  std::vector<const Lambda::lambda*> acts;
  for (const auto& a : store.get_shared()) acts.push_back(h.map(a));
  shared_tree<K> out{*h.handlers, {}, std::nullopt};
  for (size_t i = 0; i < cases.size(); ++i)
    out.cases.emplace_back(cases[i].first, acts.at(static_cast<size_t>(indices[i])));
  if (d) out.default_ = acts.at(static_cast<size_t>(*d));
  return out;
}
std::pair<wrapper, Lambda::switch_record> share_actions_sw(const Lambda::switch_record& sw);
// The exit most cases take, when at least 3 do, made the failure action.
Lambda::switch_record reintroduce_fail(const Lambda::switch_record& sw);

// ---- Test sequences ----

using constant_cases = std::vector<std::pair<Asttypes::constant, const Lambda::lambda*>>;
// Each pair whose key equals the one before it dropped.
constant_cases uniq_lambda_list(const constant_cases& l);
constant_cases sort_lambda_list(const constant_cases& l);
const Lambda::lambda* do_tests_fail(const Debuginfo::scoped_location& loc,
                                    const Lambda::lambda* fail, const Lambda::primitive* tst,
                                    const Lambda::lambda* arg, const constant_cases& l);
const Lambda::lambda* do_tests_nofail(const Debuginfo::scoped_location& loc,
                                      const Lambda::primitive* tst, const Lambda::lambda* arg,
                                      const constant_cases& l);
// Equality tests, halved by an ordering test from 4 cases on (unless lt_tst is Pignore).
const Lambda::lambda* make_test_sequence(const Debuginfo::scoped_location& loc,
                                         std::optional<const Lambda::lambda*> fail,
                                         const Lambda::primitive* tst,
                                         const Lambda::primitive* lt_tst,
                                         const Lambda::lambda* arg, const constant_cases& l);

// ---- Intervals ----

using int_cases = std::vector<std::pair<int64_t, const Lambda::lambda*>>;
int_cases sort_int_lambda_list(const int_cases& l);
int64_t last(int64_t default_, const int_cases& l);
std::pair<int64_t, int64_t> get_edges(int64_t low, int64_t high, const int_cases& l);
std::pair<Switch::cases, store_t> as_interval_canfail(const Lambda::lambda* fail, int64_t low,
                                                       int64_t high, const int_cases& l);
std::pair<Switch::cases, store_t> as_interval_nofail(const int_cases& l);
std::pair<std::pair<int64_t, int64_t>, std::pair<Switch::cases, store_t>> as_interval(
    std::optional<const Lambda::lambda*> fail, int64_t low, int64_t high, const int_cases& l);
const Lambda::lambda* call_switcher(const Debuginfo::scoped_location& loc,
                                    std::optional<const Lambda::lambda*> fail,
                                    const Lambda::lambda* arg, int64_t low, int64_t high,
                                    const int_cases& l);

// ---- Failure actions ----

// p1 | (p2 | ...), the first pattern's fields; "Matching.list_as_pat" for none.
const pattern* list_as_pat(const std::vector<const pattern*>& ps);
// The constructors of the type the patterns do not name, each over wildcards.
std::vector<const pattern*> complete_pats_constrs(
    const std::vector<Parmatch::constructor_pattern>& ps);

struct failaction_neg {
  std::optional<const Lambda::lambda*> fail;
  Jumps::t jumps;
};
failaction_neg mk_failaction_neg(Typedtree::partial partial, const Context::t& ctx,
                                 const Default_environment::t& def);

using constructor_cases = std::vector<std::pair<const Types::constructor_description*, const Lambda::lambda*>>;
struct failaction_pos {
  std::optional<const Lambda::lambda*> fail;
  constructor_cases cases;
  Jumps::t jumps;
};
failaction_pos mk_failaction_pos(Typedtree::partial partial,
                                 const std::vector<Parmatch::constructor_pattern>& seen,
                                 const Context::t& ctx, const Default_environment::t& defs);
// Each missing constructor (with its context) sent to the innermost default matrix that can
// match it; `ctx` is the context of the test.
std::pair<constructor_cases, Jumps::t> scan_def(
    const Context::t& ctx, std::vector<std::pair<std::vector<const pattern*>, int64_t>> groups,
    std::vector<std::pair<const pattern*, Context::t>> to_test, const Default_environment::t& defs);

}  // namespace tavik::Matching
