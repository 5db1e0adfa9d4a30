/*
 * Builds the terms that choose an action by constant, integer or constructor, and works out where
 * failures go. Integer keys become intervals whose actions are indexes into a store; call_switcher
 * hands them to the switch compiler, which builds its terms through SArg. make_test_sequence emits
 * nested comparisons instead. Shared actions become exits, and the wrapper returned with them must
 * go around the finished term, or the exits have no handler. The failure functions walk the
 * default environment and return exits together with the contexts in which they are taken.
 */
#include "tavik/lambda/matching_switch.h"

#include <algorithm>
#include <cstdint>

#include "tavik/lambda/matching_divide.h"
#include "tavik/typing/declarations/parmatch_compare.h"
#include "tavik/typing/types/typing_arena.h"
#include "tavik/utils/clflags.h"
#include "tavik/utils/hashtbl.h"
#include "tavik/utils/misc_fatal.h"
#include "tavik/utils/stack_check.h"

namespace tavik::Matching {

namespace T = Typedtree;
using namespace Lambda;

namespace {

const primitive* intcomp(integer_comparison c) { return make(Pintcomp{.cmp = c}); }

const lambda* unknown_prim(const primitive* p, std::initializer_list<const lambda*> args) {
  return make(Lprim{.prim = p, .args = Typing_arena::current().make_list(args), .loc = Debuginfo::Unknown_location{}});
}

const lambda* const_term(const Asttypes::constant& c) {
  return make(Lconst{.constant = make(Const_base{.constant = c})});
}

// Bounds of intervals may lie anywhere in the 64-bit range: an overflow is an internal error.
int64_t plus1(int64_t i) {
  int64_t r;
  if (__builtin_add_overflow(i, 1, &r)) Misc::fatal_error("Matching: integer overflow");
  return r;
}
int64_t minus1(int64_t i) {
  int64_t r;
  if (__builtin_sub_overflow(i, 1, &r)) Misc::fatal_error("Matching: integer overflow");
  return r;
}

// The constant is the second operand, so an order test reads as arg less than c.
const lambda* test_const(const Debuginfo::scoped_location& loc, const primitive* tst,
                         const lambda* arg, const Asttypes::constant& c) {
  return make(Lprim{.prim = tst, .args = Typing_arena::current().make_list({arg, const_term(c)}), .loc = loc});
}

}  // namespace

// ---- The switch compiler over terms ----

SArg::primitive SArg::prim_eq() const { return intcomp(integer_comparison::Cmp_eq); }
SArg::primitive SArg::prim_ne() const { return intcomp(integer_comparison::Cmp_ne); }
SArg::primitive SArg::prim_le() const { return intcomp(integer_comparison::Cmp_le); }
SArg::primitive SArg::prim_lt() const { return intcomp(integer_comparison::Cmp_lt); }
SArg::primitive SArg::prim_ge() const { return intcomp(integer_comparison::Cmp_ge); }
SArg::primitive SArg::prim_gt() const { return intcomp(integer_comparison::Cmp_gt); }

SArg::term SArg::bind(term a, function_ref<term(term)> k) const {
  const Ident::t* v;
  term passed = a;
  // k may use its term several times, so it is handed a variable: the one a already is, or a fresh
  // one bound to a around the result.
  if (auto* x = dyn_as<Lvar>(a)) {
    v = x->id;
  } else {
    v = Ident::create_local("switcher");
    passed = make(Lvar{.id = v});
  }
  return bind_with_value_kind(let_kind::Let_alias, {v, Generic_value{}}, a, k(passed));
}

SArg::term SArg::make_const(int64_t i) const { return make(Lconst{.constant = const_int(i)}); }

SArg::term SArg::make_offset(term a, int64_t n) const {
  if (n == 0) return a;
  return unknown_prim(make(Poffsetint{.n = n}), {a});
}

SArg::term SArg::make_prim(primitive p, std::vector<term> args) const {
  return make(Lprim{.prim = p, .args = Typing_arena::current().make_list(args), .loc = Debuginfo::Unknown_location{}});
}

SArg::test SArg::make_isout(term h, term x) const { return unknown_prim(constant_node<Pisout>(), {h, x}); }

SArg::test SArg::make_isin(term h, term x) const {
  return unknown_prim(constant_node<Pnot>(), {make_isout(h, x)});
}

SArg::test SArg::make_is_nonzero(term x) const {
  // Native code gets an explicit comparison with 0; otherwise the integer itself serves as the
  // condition.
  if (Clflags::native_code) return unknown_prim(prim_ne(), {x, make_const(0)});
  return x;
}

SArg::term SArg::make_if(test c, term t, term e) const { return make(Lif{.cond = c, .ifso = t, .ifnot = e}); }

SArg::term SArg::make_switch(const location& loc, term a, const std::vector<int64_t>& cases,
                             const std::vector<term>& acts) const {
  // cases maps a constant to a position in acts: cases {0, 1, 0} with acts {A, B} sends 0, 1, 2 to
  // A, B, A. There is no fail action, so the value of a must lie below cases.size() and not be
  // negative.
  std::vector<switch_case> consts;
  consts.reserve(cases.size());
  for (size_t i = 0; i < cases.size(); ++i)
    consts.emplace_back(static_cast<int64_t>(i), acts.at(static_cast<size_t>(cases[i])));
  return make(Lswitch{.arg = a,
                      .sw = {.num_consts = static_cast<int64_t>(cases.size()),
                             .consts = Typing_arena::current().make_list(consts),
                             .num_blocks = 0,
                             .blocks = {},
                             .fail_action = std::nullopt},
                      .loc = loc});
}

std::pair<int64_t, std::function<SArg::term(SArg::term)>> SArg::make_catch_delayed(term handler) const {
  // The qualified name matters here and in make_exit: the plain name would find the member itself
  // and recurse without end.
  auto [i, w] = Matching::make_catch_delayed(handler);
  return {i, std::function<term(term)>(w)};
}

SArg::term SArg::make_exit(int64_t i) const { return Matching::make_exit(i); }

Switcher_t& Switcher() {
  // Built on the first call and shared by later ones.
  static Switcher_t instance;
  return instance;
}

// ---- Shared actions ----

shared_handler handle_shared() {
  // The wrapper starts as the identity and grows with the calls to map, so it must be read after
  // the last of them. Mapping shared actions A and then B puts the catch of B around that of A.
  auto handlers = std::make_shared<wrapper>([](const lambda* body) { return body; });
  // A single-use action is returned in place. A shared one gets a new catch per call, so a caller
  // should map it once and reuse the exit.
  auto map = [handlers](const Switch::shared_action<const lambda*>& a) -> const lambda* {
    if (auto* single = std::get_if<Switch::Single_action<const lambda*>>(&a)) return single->act;
    std::pair<int64_t, wrapper> caught =
        make_catch_delayed(std::get<Switch::Shared_action<const lambda*>>(a).act);
    // The current wrapper is copied before it is replaced; a lambda that read *handlers when run
    // would call itself.
    wrapper inner = *handlers;
    *handlers = [inner, outer = caught.second](const lambda* body) { return outer(inner(body)); };
    return make_exit(caught.first);
  };
  return {handlers, map};
}

std::pair<wrapper, switch_record> share_actions_sw(const switch_record& sw) {
  // Whether an action is shared is known after the cases have been stored, so the first pass
  // collects indexes and the terms are made from get_shared afterwards.
  store_t store = Switch::Store<StoreExp>::mk_store();
  std::optional<int64_t> fail;
  // The fail action is entered as shared at once, without waiting for a case that uses it too.
  if (sw.fail_action) fail = store.store_shared({}, *sw.fail_action);
  std::vector<int64_t> consts, blocks;
  for (const auto& [n, t] : sw.consts) consts.push_back(store.store({}, t));
  for (const auto& [n, t] : sw.blocks) blocks.push_back(store.store({}, t));
  shared_handler h = handle_shared();
  std::vector<const lambda*> acts;
  for (const auto& a : store.get_shared()) acts.push_back(h.map(a));
  auto rebuild = [&](const arena_list<switch_case>& cs, const std::vector<int64_t>& idx) {
    std::vector<switch_case> out;
    out.reserve(cs.size());
    // cs[i] and idx[i] belong together because the indexes were collected in list order.
    for (size_t i = 0; i < cs.size(); ++i) out.emplace_back(cs[i].first, acts.at(static_cast<size_t>(idx[i])));
    return Typing_arena::current().make_list(out);
  };
  switch_record out{.num_consts = sw.num_consts,
                    .consts = rebuild(sw.consts, consts),
                    .num_blocks = sw.num_blocks,
                    .blocks = rebuild(sw.blocks, blocks),
                    .fail_action = std::nullopt};
  if (fail) out.fail_action = acts.at(static_cast<size_t>(*fail));
  // By now the wrapper holds the catches for the exits in out, and the caller has to apply it to
  // the term built from that switch.
  return {*h.handlers, out};
}

// Makes the most frequent plain exit the fail action and drops its cases. With exits 7, 7, 4, 7
// the counts are three for 7 and one for 4, so three cases go and exit 7 becomes the fail action.
switch_record reintroduce_fail(const switch_record& sw) {
  if (sw.fail_action) return sw;
  // Counts per exit, in the order the exits are first met (constant cases, then block cases);
  // on a tie the exit met first wins.
  std::vector<std::pair<int64_t, int64_t>> counts;
  // Maps an exit to its position in counts, because the hash table does not keep the order in
  // which exits were met.
  Hashtbl::t<int64_t, size_t> index(17);
  auto count = [&](const arena_list<switch_case>& cs) {
    for (const auto& [n, t] : cs)
      if (std::optional<int64_t> e = as_simple_exit(t)) {
        if (size_t* k = index.find_opt(*e)) {
          ++counts[*k].second;
        } else {
          index.add(*e, counts.size());
          counts.emplace_back(*e, 1);
        }
      }
  };
  count(sw.consts);
  count(sw.blocks);
  int64_t best = -1, best_exit = -1;
  for (const auto& [e, c] : counts)
    if (c > best) {
      best = c;
      best_exit = e;
    }
  // This also returns a switch without plain exits unchanged, since best is then still -1.
  if (best < 3) return sw;
  auto keep = [&](const arena_list<switch_case>& cs) {
    std::vector<switch_case> out;
    // A case that is not a plain exit stays: an empty optional differs from any exit number.
    for (const switch_case& c : cs)
      if (as_simple_exit(c.second) != best_exit) out.push_back(c);
    return Typing_arena::current().make_list(out);
  };
  return {.num_consts = sw.num_consts,
          .consts = keep(sw.consts),
          .num_blocks = sw.num_blocks,
          .blocks = keep(sw.blocks),
          .fail_action = make_exit(best_exit)};
}

// ---- Test sequences ----

constant_cases uniq_lambda_list(const constant_cases& l) {
  // Compares a constant with the last one kept, so l must be sorted for duplicates to meet. The
  // first of equal constants wins.
  constant_cases out;
  for (const auto& c : l)
    if (out.empty() || Parmatch::const_compare(out.back().first, c.first) != 0) out.push_back(c);
  return out;
}

constant_cases sort_lambda_list(const constant_cases& l) {
  constant_cases sorted = l;
  // The sort is stable so that the earliest clause for a constant survives the removal of
  // duplicates: (3, a), (1, b), (3, c) gives (1, b), (3, a).
  std::stable_sort(sorted.begin(), sorted.end(), [](const auto& a, const auto& b) {
    return Parmatch::const_compare(a.first, b.first) < 0;
  });
  return uniq_lambda_list(sorted);
}

// tst has to hold when arg differs from the constant, as the true branch goes on to the next test.
// Built from the back, (1, a), (2, b) becomes: if arg differs from 1 then (if it differs from 2
// then fail else b) else a. An empty list gives fail.
const lambda* do_tests_fail(const Debuginfo::scoped_location& loc, const lambda* fail,
                            const primitive* tst, const lambda* arg, const constant_cases& l) {
  const lambda* out = fail;
  for (auto it = l.rbegin(); it != l.rend(); ++it)
    out = make(Lif{.cond = test_const(loc, tst, arg, it->first), .ifso = out, .ifnot = it->second});
  return out;
}

const lambda* do_tests_nofail(const Debuginfo::scoped_location& loc, const primitive* tst,
                              const lambda* arg, const constant_cases& l) {
  if (l.empty()) Misc::fatal_error("Matching.do_tests_nofail");
  // Without a failure the last action needs no test: (1, a), (2, b) becomes b if arg differs from
  // 1, else a. This is why the list may not be empty.
  const lambda* out = l.back().second;
  for (auto it = l.rbegin() + 1; it != l.rend(); ++it)
    out = make(Lif{.cond = test_const(loc, tst, arg, it->first), .ifso = out, .ifnot = it->second});
  return out;
}

const lambda* make_test_sequence(const Debuginfo::scoped_location& loc,
                                 std::optional<const lambda*> fail, const primitive* tst,
                                 const primitive* lt_tst, const lambda* arg,
                                 const constant_cases& l0) {
  // The constants are sorted before sharing, since the halving below relies on ascending order.
  shared_tree<Asttypes::constant> shared = share_actions_tree(sort_lambda_list(l0), fail);
  // Pignore stands for a missing order test; the constants are then compared one after the other.
  const bool has_lt = lt_tst->kind != Pignore::kind_v;
  std::function<const lambda*(const constant_cases&)> split = [&](const constant_cases& l) -> const lambda* {
    check_stack();
    // From four constants on, an order test halves the list: five are cut into 2 and 3, and both
    // parts are then tested in a line. The pivot is the smallest constant of the upper half, so a
    // smaller arg goes to d1.
    if (l.size() >= 4 && has_lt) {
      auto [l1, l2] = rev_split_at(static_cast<int64_t>(l.size() / 2), l);
      const lambda* d2 = split(l2);
      const lambda* d1 = split(l1);
      return make(Lif{.cond = test_const(loc, lt_tst, arg, l2.front().first), .ifso = d1, .ifnot = d2});
    }
    if (!shared.default_) return do_tests_nofail(loc, tst, arg, l);
    return do_tests_fail(loc, *shared.default_, tst, arg, l);
  };
  // The tree may contain exits to shared actions, so their handlers go around the whole of it.
  return shared.handlers(split(shared.cases));
}

// ---- Intervals ----

int_cases sort_int_lambda_list(const int_cases& l) {
  // Unlike sort_lambda_list this keeps repeated keys, and the interval walks expect distinct ones,
  // so they must be distinct on entry.
  int_cases sorted = l;
  std::stable_sort(sorted.begin(), sorted.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
  return sorted;
}

int64_t last(int64_t default_, const int_cases& l) { return l.empty() ? default_ : l.back().first; }

std::pair<int64_t, int64_t> get_edges(int64_t low, int64_t high, const int_cases& l) {
  // The edges are the smallest and largest key; low and high are used when there are no keys.
  if (l.empty()) return {low, high};
  return {l.front().first, last(high, l)};
}

// Fills the holes between keys with failure. For low 0, high 10 and keys 2: A, 3: A, 5: B, the
// intervals are 0..1 fail, 2..3 A, 4..4 fail, 5..5 B and 6..10 fail. The keys must be ascending,
// distinct and within low..high.
std::pair<Switch::cases, store_t> as_interval_canfail(const lambda* fail, int64_t low, int64_t high,
                                                       const int_cases& l) {
  store_t store = Switch::Store<StoreExp>::mk_store();
  // Storing fail first gives it index 0, which marks failure in the intervals. A case whose action
  // is found equal to it also gets 0 and melts into the failing runs.
  const int64_t fail_index = store.store({}, fail);
  TAVIK_ASSERT(fail_index == 0);
  Switch::cases out;
  if (l.empty()) {
    out.push_back({low, high, 0});
    return {out, std::move(store)};
  }
  // The two modes of the walk: a run of one action (cl..ch, ca) or a failing run from cl.
  enum class mode { nofail, fail } m;
  int64_t cl = 0, ch = 0, ca = 0;
  size_t k = 0;
  {
    const auto& [i, a] = l[0];
    const int64_t x = store.store({}, a);
    k = 1;
    // If the first key fails, the run begins at low and so includes the values before that key.
    if (x == 0) {
      m = mode::fail;
      cl = low;
      ch = i;
    } else {
      if (low < i) out.push_back({low, minus1(i), 0});
      m = mode::nofail;
      cl = ch = i;
      ca = x;
    }
  }
  while (k < l.size()) {
    const auto& [i, a] = l[k];
    if (m == mode::nofail) {
      const int64_t x = store.store({}, a);
      // The bound is checked first because ch + 1 would overflow at INT64_MAX.
      if (ch != INT64_MAX && i == ch + 1) {
        if (x == ca) {
          ch = i;
        } else if (x == 0) {
          out.push_back({cl, minus1(i), ca});
          m = mode::fail;
          cl = ch = i;
        } else {
          out.push_back({cl, minus1(i), ca});
          cl = ch = i;
          ca = x;
        }
        ++k;
      } else if (x == 0) {
        // The pair is visited again in failing mode, from the gap on.
        out.push_back({cl, ch, ca});
        m = mode::fail;
        // k is not advanced, so the same key is met again in failing mode. With 2: A, 5: fail, 6:
        // B, the run 2..2 is closed, and the failing run starts at 3 and ends as 3..5.
        cl = ch = plus1(ch);
      } else {
        out.push_back({cl, ch, ca});
        // i lies beyond ch + 1 here, so the failing interval holds at least one value.
        out.push_back({plus1(ch), minus1(i), 0});
        cl = ch = i;
        ca = x;
        ++k;
      }
    } else {
      const int64_t x = store.store({}, a);
      if (x == 0) {
        ch = i;
      } else {
        // The failing run reaches up to i - 1, which takes in unlisted values after its last key.
        out.push_back({cl, minus1(i), 0});
        m = mode::nofail;
        cl = ch = i;
        ca = x;
      }
      ++k;
    }
  }
  if (m == mode::nofail) {
    out.push_back({cl, ch, ca});
    // The test avoids an empty interval when the last key is high, and keeps plus1 from
    // overflowing at the top of the range.
    if (ch != high) out.push_back({plus1(ch), high, 0});
  } else {
    // A final failing run stops at the last key instead of high, a case that call_switcher checks
    // for.
    out.push_back({cl, ch, 0});
  }
  return {out, std::move(store)};
}

// Intervals come from the keys alone, as other values are not expected. Keys with the same action
// merge across a gap: 1: A, 2: A, 5: A gives 1..5, while 1: A, 5: B gives 1..1 and 5..5 with
// nothing between.
std::pair<Switch::cases, store_t> as_interval_nofail(const int_cases& l) {
  TAVIK_ASSERT(!l.empty());
  store_t store = Switch::Store<StoreExp>::mk_store();
  bool hole = false;
  // Unsigned subtraction gives the true distance between ascending keys, even when the signed
  // difference would overflow.
  for (size_t k = 2; k < l.size(); ++k)
    if (static_cast<uint64_t>(l[k].first) - static_cast<uint64_t>(l[k - 1].first) > 1) hole = true;
  const int64_t first = hole ? store.store_shared({}, l[0].second) : store.store({}, l[0].second);
  // The walk below starts with ca = 0, so the first action must have index 0.
  TAVIK_ASSERT(first == 0);
  Switch::cases out;
  int64_t cl = l[0].first, ch = l[0].first, ca = 0;
  for (size_t k = 1; k < l.size(); ++k) {
    const int64_t y = store.store({}, l[k].second);
    if (y == ca) {
      ch = l[k].first;
    } else {
      out.push_back({cl, ch, ca});
      cl = ch = l[k].first;
      ca = y;
    }
  }
  out.push_back({cl, ch, ca});
  return {out, std::move(store)};
}

std::pair<std::pair<int64_t, int64_t>, std::pair<Switch::cases, store_t>> as_interval(
    std::optional<const lambda*> fail, int64_t low, int64_t high, const int_cases& l0) {
  const int_cases l = sort_int_lambda_list(l0);
  const std::pair<int64_t, int64_t> edges = get_edges(low, high, l);
  // Without a fail action there must be at least one key, as as_interval_nofail asserts.
  if (!fail) return {edges, as_interval_nofail(l)};
  return {edges, as_interval_canfail(*fail, low, high, l)};
}

const lambda* call_switcher(const Debuginfo::scoped_location& loc, std::optional<const lambda*> fail,
                            const lambda* arg, int64_t low, int64_t high, const int_cases& l) {
  auto [edges, intervals] = as_interval(fail, low, high, l);
  const Switch::cases& cs = intervals.first;
  // A final failing run may end at the last key, short of high; values above it are safe only
  // if no jump table spans that run (a table has no entry for them).
  if (fail && cs.back().act == 0 && cs.back().high != high && cs.size() > 1) {
    // For low 0, high 10 and keys 2: A, 5: fail, the intervals are 0..1, 2..2 and 3..5. The last
    // cluster must then start at index 2, so that the failing run stands alone in it.
    const std::vector<int64_t> start = Switcher().search().comp_clusters(cs).second;
    TAVIK_ASSERT(start.back() == static_cast<int64_t>(cs.size()) - 1);
  }
  return Switcher().zyva(loc, edges, arg, cs, intervals.second);
}

// ---- Failure actions ----

const pattern* list_as_pat(const std::vector<const pattern*>& ps) {
  if (ps.empty()) Misc::fatal_error("Matching.list_as_pat");
  const pattern* out = ps.back();
  // Nests to the right: a, b, c becomes a | (b | c), and a single pattern comes back unchanged. A
  // new node takes its location, type and environment from its left side.
  for (size_t k = ps.size() - 1; k-- > 0;) {
    const pattern* p = ps[k];
    Arena& a = Typing_arena::current();
    out = a.make(pattern{.pat_desc = a.make(T::Tpat_or{.left = p, .right = out, .row = std::nullopt}),
                         .pat_loc = p->pat_loc,
                         .pat_extra = p->pat_extra,
                         .pat_type = p->pat_type,
                         .pat_env = p->pat_env,
                         .pat_attributes = p->pat_attributes});
  }
  return out;
}

std::vector<const pattern*> complete_pats_constrs(const std::vector<Parmatch::constructor_pattern>& ps) {
  // The first pattern supplies the type and environment for the missing constructors, so the list
  // may not be empty. The patterns built have wildcards as arguments.
  TAVIK_ASSERT(!ps.empty());
  std::vector<const Types::constructor_description*> used;
  used.reserve(ps.size());
  for (const auto& p : ps) used.push_back(p.pat_desc);
  const Parmatch::constructor_pattern& p = ps.front();
  std::vector<const pattern*> out;
  for (const Types::constructor_description* c : Parmatch::complete_constrs(p, used)) {
    head h{{}, p.pat_loc, p.pat_extra, p.pat_type, p.pat_env, p.pat_attributes};
    h.pat_desc.kind = Patterns::head_kind::Construct;
    h.pat_desc.constructor = c;
    out.push_back(Patterns::to_omega_pattern(h));
  }
  return out;
}

failaction_neg mk_failaction_neg(Typedtree::partial partial, const Context::t& ctx,
                                 const Default_environment::t& def) {
  // A total match has no failure to send anywhere, and neither has one with an empty default
  // environment. Otherwise the nearest default entry takes the failures, with the full ctx as jump
  // context.
  if (partial == Typedtree::partial::Total) return {std::nullopt, {}};
  auto popped = Default_environment::pop(def);
  if (!popped) return {std::nullopt, {}};
  const int64_t i = popped->first.exit;
  return {make_exit(i), Jumps::singleton(i, ctx)};
}

std::pair<constructor_cases, Jumps::t> scan_def(
    const Context::t& ctx, std::vector<std::pair<std::vector<const pattern*>, int64_t>> groups,
    std::vector<std::pair<const pattern*, Context::t>> to_test, const Default_environment::t& defs0) {
  Default_environment::t defs = defs0;
  for (;;) {
    auto popped = Default_environment::pop(defs);
    // Patterns still in to_test when the defaults run out get no case, as no entry can match them.
    if (to_test.empty() || !popped) {
      constructor_cases cases;
      Jumps::t jumps;
      for (const auto& [pats, i] : groups) {
        const lambda* a = make_exit(i);
        constructor_cases front;
        for (const pattern* p : pats) front.emplace_back(get_key_constr(p), a);
        // groups has the latest find in front, and inserting at the front reverses that again, so
        // the cases follow the order in which the exits were found.
        cases.insert(cases.begin(), front.begin(), front.end());
        // The jump context is narrowed to the patterns that take this exit, which is more precise
        // than ctx.
        jumps = Jumps::add(i, Context::lub(list_as_pat(pats), ctx), jumps);
      }
      return {cases, jumps};
    }
    const auto& [entry, rest] = *popped;
    std::vector<std::pair<const pattern*, Context::t>> now, later;
    // A pattern leaves to_test at the first entry its context can match, so the nearest default
    // wins. The others go on to the next entry.
    for (auto& t : to_test) (Context::matches(t.second, entry.rows) ? now : later).push_back(t);
    if (!now.empty()) {
      std::vector<const pattern*> pats;
      for (const auto& t : now) pats.push_back(t.first);
      groups.insert(groups.begin(), {std::move(pats), entry.exit});
      to_test = std::move(later);
    }
    defs = rest;
  }
}

failaction_pos mk_failaction_pos(Typedtree::partial partial,
                                 const std::vector<Parmatch::constructor_pattern>& seen,
                                 const Context::t& ctx, const Default_environment::t& defs) {
  const std::vector<const pattern*> fail_pats = complete_pats_constrs(seen);
  // Below the limit, missing constructors get explicit cases with their own narrowed contexts, and
  // there is no fail action; partial is not consulted. From the limit on, one exit with the whole
  // ctx serves them together, which keeps the number of contexts down.
  if (static_cast<int64_t>(fail_pats.size()) < Clflags::match_context_rows) {
    std::vector<std::pair<const pattern*, Context::t>> to_test;
    for (const pattern* p : fail_pats) to_test.emplace_back(p, Context::lub(p, ctx));
    auto [cases, jumps] = scan_def(ctx, {}, std::move(to_test), defs);
    return {std::nullopt, std::move(cases), std::move(jumps)};
  }
  failaction_neg neg = mk_failaction_neg(partial, ctx, defs);
  return {neg.fail, {}, std::move(neg.jumps)};
}

}  // namespace tavik::Matching
