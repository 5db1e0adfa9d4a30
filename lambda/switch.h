// Switch compilation: a dispatch on an integer, given as runs of consecutive values mapped to
// actions, becomes decision code (comparisons, range tests, jump tables over dense stretches,
// static exits for actions reached from several places), searched for the fewest tests on the
// costliest path, then the fewest tests in all.
//
// `Switch::Make<Arg>` is generic over an argument that builds the target's terms; it never
// looks into a term. The search itself depends only on the cases, so it is compiled once
// (`Switch::searcher`, switch.cpp); the template only emits. The action stores
// (`Switch::Store`, `Switch::CtxStore`) give each action an index and tell which are shared.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <span>
#include <tuple>
#include <unordered_map>
#include <utility>
#include <variant>
#include <vector>

#include "tavik/utils/exn.h"
#include "tavik/utils/misc_fatal.h"
#include "tavik/utils/stack_check.h"

namespace tavik::Switch {

// The values low..high run `act`, an index into the actions of the call.
struct case_ {
  int64_t low;
  int64_t high;
  int64_t act;
  bool operator==(const case_&) const = default;
};
using cases = std::vector<case_>;

struct test_cost {
  int64_t tests = 0;
  int64_t interval_tests = 0;  // how many of them are range tests
  bool operator==(const test_cost&) const = default;
};
// The cost of the costliest path from the root to a leaf, and of all the tests.
struct cost_pair {
  test_cost path;
  test_cost total;
  bool operator==(const cost_pair&) const = default;
};

bool less_tests(const test_cost& a, const test_cost& b);
bool eq_tests(const test_cost& a, const test_cost& b);
bool less2tests(const cost_pair& a, const cost_pair& b);
// Adds b into a, saturating at the infinite cost.
void add_test(test_cost& a, const test_cost& b);
inline constexpr int64_t infinite = INT64_MAX;
inline constexpr test_cost too_much{infinite, infinite};

// The first test: nothing to test, a range test inside cases i..j, or a comparison with the low
// bound of case m.
struct No_split {
  bool operator==(const No_split&) const = default;
};
struct Split_interval {
  int64_t i;
  int64_t j;
  bool operator==(const Split_interval&) const = default;
};
struct Split_at {
  int64_t m;
  bool operator==(const Split_at&) const = default;
};
using split = std::variant<No_split, Split_interval, Split_at>;

// (low bound of case m, cases before m, cases from m).
std::tuple<int64_t, cases, cases> coupe(std::span<const case_> s, int64_t m);
// (low of case i, high of case j, cases i..j, the others joined).
std::tuple<int64_t, int64_t, cases, cases> coupe_inter(int64_t i, int64_t j,
                                                       std::span<const case_> s);
// The two arrays joined, the hole between them filled by stretching the cases around it.
cases case_append(std::span<const case_> c1, std::span<const case_> c2);
// Whether every case has the action of the last one.
bool same_act(std::span<const case_> s);

// The search for decision trees, with its memo table over the shapes of case arrays: one per
// instance, for the life of the process.
class searcher {
 public:
  searcher();
  ~searcher();
  std::pair<split, cost_pair> opt_count(std::span<const case_> s);
  // Whether cases i..j are worth one jump table.
  bool dense(std::span<const case_> s, int64_t i, int64_t j);
  // The least number of dense runs covering the cases, and the first case of the last run of
  // every prefix.
  std::pair<int64_t, std::vector<int64_t>> comp_clusters(std::span<const case_> s);
  // Interval tests searched in full; a change empties the memo table.
  void set_ok_inter(bool ok);
  bool ok_inter() const { return ok_inter_; }
  size_t memo_size() const;

  static constexpr int64_t cut = 8;
  static constexpr int64_t more_cut = 16;
  static constexpr double theta = 0.33333;
  static constexpr int64_t switch_min = 3;
  static constexpr int64_t interval_bound = 65536;

 private:
  std::pair<split, cost_pair> divide(std::span<const case_> s);
  std::pair<split, cost_pair> heuristic(std::span<const case_> s);
  std::pair<split, cost_pair> enumerate(std::span<const case_> s);

  struct memo;
  std::unique_ptr<memo> t_;
  bool ok_inter_ = false;
};

// ---- Action stores ----

template <class A>
struct Shared_action {
  A act;
};
template <class A>
struct Single_action {
  A act;
};
template <class A>
using shared_action = std::variant<Shared_action<A>, Single_action<A>>;

// Indices for actions, equal keys sharing one; `K` gives `key`, `compare_key(k1, k2)` and
// `make_key(ctx, act)` (an optional key).
template <class K, class A, class Ctx>
class action_store {
 public:
  action_store() = default;
  std::vector<A> get() const {
    std::vector<A> r;
    for (auto& [must_share, act] : acts_) r.push_back(act);
    return r;
  }
  std::vector<shared_action<A>> get_shared() const {
    std::vector<shared_action<A>> r;
    r.reserve(acts_.size());
    for (auto& [must_share, act] : acts_) {
      if (must_share)
        r.push_back(Shared_action<A>{act});
      else
        r.push_back(Single_action<A>{act});
    }
    for (auto& [key, entry] : map_)
      if (entry.first) {
        auto& slot = r.at(static_cast<size_t>(entry.second));
        if (auto* single = std::get_if<Single_action<A>>(&slot)) slot = Shared_action<A>{single->act};
      }
    return r;
  }
  int64_t store(const Ctx& ctx, const A& act) { return add_action(ctx, act, false); }
  int64_t store_shared(const Ctx& ctx, const A& act) { return add_action(ctx, act, true); }

 private:
  using key = typename K::key;
  struct less {
    bool operator()(const key& a, const key& b) const { return K::compare_key(a, b) < 0; }
  };
  int64_t append(const A& act, bool must_share) {
    acts_.push_back({must_share, act});
    return static_cast<int64_t>(acts_.size()) - 1;
  }
  int64_t add_action(const Ctx& ctx, const A& act, bool must_share) {
    std::optional<key> k = K::make_key(ctx, act);
    if (!k) return append(act, must_share);
    auto it = map_.find(*k);
    if (it != map_.end()) {
      it->second.first = true;
      return it->second.second;
    }
    const int64_t i = append(act, must_share);
    map_.emplace(*k, std::pair<bool, int64_t>{must_share, i});
    return i;
  }

  std::map<key, std::pair<bool, int64_t>, less> map_;
  std::vector<std::pair<bool, A>> acts_;  // in index order
};

// Stores whose key function takes a context first.
template <class K>
struct CtxStore {
  using store_t = action_store<K, typename K::action, typename K::context>;
  static store_t mk_store() { return {}; }
};

// Stores whose key function takes the action alone.
template <class K>
struct Store {
  struct keyed {
    using key = typename K::key;
    using action = typename K::action;
    using context = std::monostate;
    static int compare_key(const key& a, const key& b) { return K::compare_key(a, b); }
    static std::optional<key> make_key(const context&, const action& a) { return K::make_key(a); }
  };
  using store_t = typename CtxStore<keyed>::store_t;
  static store_t mk_store() { return {}; }
};

// ---- The emitter ----

// `Arg` gives the types `term`, `test`, `primitive` and `location` and the members of the
// argument interface: prim_eq() .. prim_gt(), bind, make_const, make_offset, make_prim,
// make_isout, make_isin, make_is_nonzero, arg_as_test, make_if, make_switch,
// make_catch_delayed (an exit number and the wrapper installing the handler), make_exit.
template <class Arg>
class Make {
 public:
  using term = typename Arg::term;
  using test = typename Arg::test;
  using location = typename Arg::location;

  explicit Make(Arg arg = Arg()) : a_(std::move(arg)) {}

  // The dispatch of `arg`, whose values lie in low..high, over non-empty cases whose actions
  // the store holds.
  template <class S>
  term zyva(const location& loc, std::pair<int64_t, int64_t> bounds, term arg,
            std::span<const case_> cs, const S& store) {
    TAVIK_ASSERT(!cs.empty());
    auto [wrap, acts] = abstract_shared(store.get_shared());
    auto within = [](int64_t v) { return v >= -searcher::interval_bound && v <= searcher::interval_bound; };
    s_.set_ok_inter(within(bounds.first) && within(bounds.second));
    auto [count, start] = s_.comp_clusters(cs);
    auto [clusters, builders] = make_clusters(loc, cs, acts, count, start);
    return wrap(c_test({0, arg}, clusters, builders));
  }

  // The same by tests alone, interval tests only on single values.
  template <class S>
  term test_sequence(term arg, std::span<const case_> cs, const S& store) {
    TAVIK_ASSERT(!cs.empty());
    auto [wrap, acts] = abstract_shared(store.get_shared());
    s_.set_ok_inter(false);
    std::vector<builder> builders;
    for (const term& t : acts) builders.push_back([t](const test_context&) { return t; });
    return wrap(c_test({0, arg}, cases(cs.begin(), cs.end()), builders));
  }

  searcher& search() { return s_; }

 private:
  // arg is the scrutinee plus offset.
  struct test_context {
    int64_t offset;
    term arg;
  };
  using builder = std::function<term(const test_context&)>;

  static int64_t checked_add(int64_t a, int64_t b) {
    int64_t r;
    if (__builtin_add_overflow(a, b, &r)) Misc::fatal_error("Switch: integer overflow");
    return r;
  }
  static int64_t checked_sub(int64_t a, int64_t b) {
    int64_t r;
    if (__builtin_sub_overflow(a, b, &r)) Misc::fatal_error("Switch: integer overflow");
    return r;
  }
  template <class V>
  static const V& at(const std::vector<V>& v, int64_t i) {
    if (i < 0 || static_cast<size_t>(i) >= v.size()) throw Invalid_argument("index out of bounds");
    return v[static_cast<size_t>(i)];
  }

  // Each shared action becomes an exit; the first one's handler ends innermost.
  std::pair<std::function<term(term)>, std::vector<term>> abstract_shared(
      const std::vector<shared_action<term>>& shared) {
    std::function<term(term)> wrap = [](term t) { return t; };
    std::vector<term> acts;
    for (const auto& s : shared) {
      if (auto* single = std::get_if<Single_action<term>>(&s)) {
        acts.push_back(single->act);
        continue;
      }
      auto caught = a_.make_catch_delayed(std::get<Shared_action<term>>(s).act);
      wrap = [inner = std::move(wrap), handler = std::move(caught.second)](term t) {
        return handler(inner(t));
      };
      acts.push_back(a_.make_exit(caught.first));
    }
    return {std::move(wrap), std::move(acts)};
  }

  term make_if_test(typename Arg::primitive p, term arg, int64_t i, term then_, term else_) {
    term c = a_.make_const(i);
    return a_.make_if(a_.make_prim(p, {arg, c}), then_, else_);
  }

  // A range test taken when the argument lies outside (or inside) l..l+d; `so` builds the
  // then-branch and `no` the else-branch, in the context of the test.
  term make_if_range(bool outside, const test_context& ctx, int64_t l, int64_t d,
                     const builder& so, const builder& no) {
    auto emit = [&](const test_context& c) {
      term e = no(c);
      term t = so(c);
      term h = a_.make_const(d);
      return a_.make_if(outside ? a_.make_isout(h, c.arg) : a_.make_isin(h, c.arg), t, e);
    };
    if (l == 0) return emit(ctx);
    term rebased = a_.make_offset(ctx.arg, checked_sub(0, l));
    return a_.bind(rebased, [&](term a) { return emit({checked_sub(ctx.offset, l), a}); });
  }

  term c_test(const test_context& ctx, const cases& cs, const std::vector<builder>& acts) {
    check_stack();
    const int64_t n = static_cast<int64_t>(cs.size());
    if (n == 1) return at(acts, cs[0].act)(ctx);
    const split sp = s_.opt_count(cs).first;
    if (std::holds_alternative<No_split>(sp)) return at(acts, cs[0].act)(ctx);
    auto part = [&](const cases& c) { return [this, &c, &acts](const test_context& x) { return c_test(x, c, acts); }; };
    const int64_t off = ctx.offset;
    if (auto* at_m = std::get_if<Split_at>(&sp)) {
      auto [lim, left, right] = coupe(cs, at_m->m);
      if (at_m->m == 1 && checked_add(lim, off) == 1 && checked_add(cs[0].low, off) == 0) {
        term e = c_test(ctx, left, acts);
        term t = c_test(ctx, right, acts);
        if (n == 2 && checked_add(cs[1].high, off) == 1) return a_.make_if(a_.arg_as_test(ctx.arg), t, e);
        return a_.make_if(a_.make_is_nonzero(ctx.arg), t, e);
      }
      const test_cost pl = s_.opt_count(left).second.path;
      const test_cost pr = s_.opt_count(right).second.path;
      const int64_t bound = checked_add(lim, off);
      if (less_tests(pr, pl)) {
        term e = c_test(ctx, right, acts);
        term t = c_test(ctx, left, acts);
        if (bound == 1) return make_if_test(a_.prim_le(), ctx.arg, 0, t, e);
        return make_if_test(a_.prim_lt(), ctx.arg, bound, t, e);
      }
      term e = c_test(ctx, left, acts);
      term t = c_test(ctx, right, acts);
      if (bound == 1) return make_if_test(a_.prim_gt(), ctx.arg, 0, t, e);
      return make_if_test(a_.prim_ge(), ctx.arg, bound, t, e);
    }
    const auto& inter = std::get<Split_interval>(sp);
    auto [low, high, inside, outside] = coupe_inter(inter.i, inter.j, cs);
    const test_cost pin = s_.opt_count(inside).second.path;
    const test_cost pout = s_.opt_count(outside).second.path;
    const int64_t l = checked_add(low, off);
    if (low == high) {
      if (less_tests(pout, pin)) {
        term e = c_test(ctx, outside, acts);
        term t = c_test(ctx, inside, acts);
        return make_if_test(a_.prim_eq(), ctx.arg, l, t, e);
      }
      term e = c_test(ctx, inside, acts);
      term t = c_test(ctx, outside, acts);
      return make_if_test(a_.prim_ne(), ctx.arg, l, t, e);
    }
    const int64_t d = checked_sub(high, low);
    if (less_tests(pout, pin)) return make_if_range(false, ctx, l, d, part(inside), part(outside));
    return make_if_range(true, ctx, l, d, part(outside), part(inside));
  }

  // The jump table of cases i..j.
  builder make_switch(const location& loc, std::span<const case_> cs,
                      const std::vector<term>& acts, int64_t i, int64_t j) {
    const int64_t ll = cs[static_cast<size_t>(i)].low;
    const int64_t hh = cs[static_cast<size_t>(j)].high;
    std::vector<int64_t> table(static_cast<size_t>(checked_add(checked_sub(hh, ll), 1)), 0);
    std::unordered_map<int64_t, int64_t> index;
    std::vector<term> terms;
    for (int64_t k = i; k <= j; ++k) {
      const case_& c = cs[static_cast<size_t>(k)];
      auto [it, fresh] = index.emplace(c.act, static_cast<int64_t>(terms.size()));
      if (fresh) terms.push_back(at(acts, c.act));
      for (int64_t v = c.low; v <= c.high; ++v) table[static_cast<size_t>(v - ll)] = it->second;
    }
    return [this, loc, ll, table = std::move(table), terms = std::move(terms)](const test_context& ctx) {
      if (checked_add(ll, ctx.offset) == 0) return a_.make_switch(loc, ctx.arg, table, terms);
      term rebased = a_.make_offset(ctx.arg, checked_sub(checked_sub(0, ll), ctx.offset));
      return a_.bind(rebased, [&](term a) { return a_.make_switch(loc, a, table, terms); });
    };
  }

  // The dense runs as cases whose actions are their builders, numbered walking back from the
  // last case.
  std::pair<cases, std::vector<builder>> make_clusters(const location& loc,
                                                       std::span<const case_> cs,
                                                       const std::vector<term>& acts,
                                                       int64_t count,
                                                       const std::vector<int64_t>& start) {
    cases clusters(static_cast<size_t>(count));
    std::vector<builder> builders;
    std::unordered_map<int64_t, int64_t> single_index;
    int64_t k = count - 1;
    for (int64_t j = static_cast<int64_t>(cs.size()) - 1; j >= 0; --k) {
      const int64_t i = at(start, j);
      const case_& last = cs[static_cast<size_t>(j)];
      if (i == j) {
        auto [it, fresh] = single_index.emplace(last.act, static_cast<int64_t>(builders.size()));
        if (fresh) {
          term t = at(acts, last.act);
          builders.push_back([t](const test_context&) { return t; });
        }
        clusters.at(static_cast<size_t>(k)) = {last.low, last.high, it->second};
      } else {
        const int64_t c = static_cast<int64_t>(builders.size());
        builders.push_back(make_switch(loc, cs, acts, i, j));
        clusters.at(static_cast<size_t>(k)) = {cs[static_cast<size_t>(i)].low, last.high, c};
      }
      j = i - 1;
    }
    return {std::move(clusters), std::move(builders)};
  }

  Arg a_;
  searcher s_;
};

}  // namespace tavik::Switch
