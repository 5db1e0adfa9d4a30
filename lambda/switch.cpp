/*
 * Searches for a cheap first test for a dispatch over sorted runs of values, and groups the runs
 * into stretches dense enough for a jump table. The search is recursive: `opt_count` looks an
 * array up by its shape, and on a miss tries splits whose two parts it prices through `opt_count`
 * again, by a method chosen from the array's length. `dense` uses these prices as its estimate of
 * what a table would save, and `comp_clusters` builds on `dense` to find the fewest stretches.
 * Results stay in the memo table until the permission for interval tests changes. Case arrays must
 * not be empty.
 */
#include "tavik/lambda/switch.h"

#include <limits>
#include <string_view>

#include "tavik/utils/stack_check.h"

namespace tavik::Switch {

bool less_tests(const test_cost& a, const test_cost& b) {
  return a.tests < b.tests || (a.tests == b.tests && a.interval_tests < b.interval_tests);
}

bool eq_tests(const test_cost& a, const test_cost& b) { return a == b; }

// The costliest path decides and the total only breaks ties: a path of 2 tests with 7 in all beats
// a path of 3 with 5 in all.
bool less2tests(const cost_pair& a, const cost_pair& b) {
  if (eq_tests(a.path, b.path)) return less_tests(a.total, b.total);
  return less_tests(a.path, b.path);
}

void add_test(test_cost& a, const test_cost& b) {
  auto add = [](int64_t x, int64_t y) {
    int64_t r;
    // Costs are not negative here, so an overflow can only be upwards and becomes the infinite
    // cost instead of wrapping to a small one.
    return __builtin_add_overflow(x, y, &r) ? infinite : r;
  };
  a.tests = add(a.tests, b.tests);
  a.interval_tests = add(a.interval_tests, b.interval_tests);
}

namespace {

// The cost of a test (a range test on more than one value when `interval`) over two subtrees:
// every test added up, and the test on the costlier path (the first on a tie).
cost_pair test_over(bool interval, const cost_pair& first, const cost_pair& second) {
  const test_cost one{1, interval ? 1 : 0};
  cost_pair r;
  r.total = one;
  add_test(r.total, first.total);
  add_test(r.total, second.total);
  r.path = one;
  add_test(r.path, less_tests(first.path, second.path) ? second.path : first.path);
  return r;
}

// The starting value for a minimum: a real candidate has a finite cost and replaces it.
const cost_pair infinite_pair{too_much, too_much};

}  // namespace

std::tuple<int64_t, cases, cases> coupe(std::span<const case_> s, int64_t m) {
  const size_t k = static_cast<size_t>(m);
  return {s[k].low, cases(s.begin(), s.begin() + m), cases(s.begin() + m, s.end())};
}

// Fills the hole without turning a one-value case into a range where it can, since one value needs
// just an equality test. When both neighbours hold one value and their actions differ, the hole
// stays.
cases case_append(std::span<const case_> c1, std::span<const case_> c2) {
  if (c1.empty()) return cases(c2.begin(), c2.end());
  if (c2.empty()) return cases(c1.begin(), c1.end());
  const size_t len1 = c1.size(), len2 = c2.size();
  const case_& last = c1[len1 - 1];
  const case_& first = c2[0];
  cases r(c1.begin(), c1.end() - 1);
  // One action on both sides merges into one case. Joining {0..2 a}, {4 b} with {8 b} gives {0..2
  // a}, {3..8 b}: the low bound also moves down over the hole at 3.
  if (last.act == first.act) {
    int64_t l = last.low;
    if (len1 >= 2 && c1[len1 - 2].high + 1 < last.low) l = c1[len1 - 2].high + 1;
    int64_t h = first.high;
    if (len2 >= 3 && first.high + 1 < c2[1].low) h = c2[1].low - 1;
    r.push_back({l, h, last.act});
    r.insert(r.end(), c2.begin() + 1, c2.end());
  } else if (last.high > last.low) {
    // {0..3 a} before {6 b} becomes {0..5 a}: the case that is already a range takes up the hole.
    r.push_back({last.low, first.low - 1, last.act});
    r.insert(r.end(), c2.begin(), c2.end());
  } else if (first.high > first.low) {
    r.push_back(last);
    r.push_back({last.high + 1, first.high, first.act});
    r.insert(r.end(), c2.begin() + 1, c2.end());
  } else {
    r.push_back(last);
    r.insert(r.end(), c2.begin(), c2.end());
  }
  return r;
}

std::tuple<int64_t, int64_t, cases, cases> coupe_inter(int64_t i, int64_t j,
                                                       std::span<const case_> s) {
  const size_t a = static_cast<size_t>(i), b = static_cast<size_t>(j);
  // Cases i..j leave the second array. Values between them were sent to the other branch by the
  // range test, so `case_append` may give their place to a neighbour.
  return {s[a].low, s[b].high, cases(s.begin() + i, s.begin() + j + 1),
          case_append(s.subspan(0, a), s.subspan(b + 1))};
}

bool same_act(std::span<const case_> s) {
  const int64_t a = s.back().act;
  for (const case_& c : s)
    if (c.act != a) return false;
  return true;
}

// ---- The memo table ----

namespace {

// The shape of a case array: per case, its kind (one value or several) and its action
// numbered by first appearance, with a marker between two cases that are not adjacent.
using shape_key = std::vector<int64_t>;
// Cannot clash with a case entry, as those are zero or more.
constexpr int64_t key_gap = -1;

// Bounds and action indices stay out of the key because a split names positions, not values. The
// cases {0 act 7}, {1..5 act 3}, {9 act 7} number their actions 0, 1, 0 and give 0, 3, -1, 0, the
// same key as any shifted copy.
shape_key make_key(std::span<const case_> s) {
  shape_key k;
  k.reserve(s.size());
  std::vector<std::pair<int64_t, int64_t>> seen;  // action, number
  auto number = [&](int64_t act) {
    for (auto& [a, n] : seen)
      if (a == act) return n;
    seen.push_back({act, static_cast<int64_t>(seen.size())});
    return seen.back().second;
  };
  for (size_t i = 0; i < s.size(); ++i) {
    if (i > 0 && s[i - 1].high + 1 != s[i].low) k.push_back(key_gap);
    const int64_t n = number(s[i].act);
    k.push_back(s[i].low == s[i].high ? 2 * n : 2 * n + 1);
  }
  return k;
}

struct key_hash {
  size_t operator()(const shape_key& k) const {
    uint64_t h = 0xcbf29ce484222325ULL;
    for (int64_t x : k) h = (h ^ static_cast<uint64_t>(x)) * 0x100000001b3ULL;
    return static_cast<size_t>(h);
  }
};

}  // namespace

struct searcher::memo {
  std::unordered_map<shape_key, std::pair<split, cost_pair>, key_hash> table;
};

searcher::searcher() : t_(std::make_unique<memo>()) { t_->table.reserve(17); }
// Defined here, where `memo` is complete, because `unique_ptr` needs the full type to delete it.
searcher::~searcher() = default;

size_t searcher::memo_size() const { return t_->table.size(); }

void searcher::set_ok_inter(bool ok) {
  // Stored splits depend on the flag: one found with it on may be a range test that is not allowed
  // once it is off.
  if (ok != ok_inter_) t_->table.clear();
  ok_inter_ = ok;
}

// Arrays of fewer than 8 cases are searched in full, those of 8 to 15 get two candidates, and
// longer ones are halved. Recursion adds entries to the table, so the result is stored after the
// search and no iterator is kept across it.
std::pair<split, cost_pair> searcher::opt_count(std::span<const case_> s) {
  check_stack();
  shape_key key = make_key(s);
  if (auto it = t_->table.find(key); it != t_->table.end()) return it->second;
  std::pair<split, cost_pair> r;
  const int64_t n = static_cast<int64_t>(s.size());
  if (same_act(s))
    r = {No_split{}, cost_pair{}};
  else if (n < cut)
    r = enumerate(s);
  else if (n < more_cut)
    r = heuristic(s);
  else
    r = divide(s);
  t_->table.emplace(std::move(key), r);
  return r;
}

// Cuts at the middle position, not the middle value: 17 cases give 8 and 9.
std::pair<split, cost_pair> searcher::divide(std::span<const case_> s) {
  const int64_t m = static_cast<int64_t>(s.size()) / 2;
  auto [lim, left, right] = coupe(s, m);
  const cost_pair cl = opt_count(left).second;
  const cost_pair cr = opt_count(right).second;
  return {Split_at{m}, test_over(false, cl, cr)};
}

std::pair<split, cost_pair> searcher::heuristic(std::span<const case_> s) {
  const int64_t n = static_cast<int64_t>(s.size());
  auto middle = divide(s);
  // Without permission, or when the end cases differ in action, the cost stays infinite and the
  // middle cut wins.
  std::pair<split, cost_pair> inter{Split_interval{1, n - 2}, infinite_pair};
  if (ok_inter_ && s.front().act == s.back().act) {
    auto [low, high, inside, outside] = coupe_inter(1, n - 2, s);
    inter.second = test_over(true, opt_count(inside).second, opt_count(outside).second);
  }
  // The comparison is strict, so the interval wins a tie.
  return less2tests(middle.second, inter.second) ? middle : inter;
}

// Tries each cut and each allowed interval. The caller has dealt with arrays of a single action,
// so there are at least two cases and some cut has a finite cost.
std::pair<split, cost_pair> searcher::enumerate(std::span<const case_> s) {
  const int64_t n = static_cast<int64_t>(s.size());
  split best_split = No_split{};
  cost_pair best = infinite_pair;
  for (int64_t m = 1; m < n; ++m) {
    auto [lim, left, right] = coupe(s, m);
    const cost_pair c = test_over(false, opt_count(left).second, opt_count(right).second);
    if (less2tests(c, best)) {
      best = c;
      best_split = Split_at{m};
    }
  }
  split inter_split = No_split{};
  cost_pair inter = infinite_pair;
  auto try_interval = [&](int64_t i, int64_t j) {
    auto [low, high, inside, outside] = coupe_inter(i, j, s);
    // An interval of one value is emitted as an equality test and so is not counted as a range
    // test.
    const cost_pair c = test_over(low != high, opt_count(inside).second, opt_count(outside).second);
    if (less2tests(c, inter)) {
      inter = c;
      inter_split = Split_interval{i, j};
    }
  };
  // The first and last cases stay outside, so the outside part is never empty. With two cases the
  // loop does not run and the cut is taken.
  for (int64_t i = 1; i + 1 < n; ++i) {
    if (ok_inter_) {
      for (int64_t j = i; j + 1 < n; ++j) try_interval(i, j);
    } else if (s[static_cast<size_t>(i)].low == s[static_cast<size_t>(i)].high) {
      try_interval(i, i);
    }
  }
  if (less2tests(best, inter)) return {best_split, best};
  return {inter_split, inter};
}

// Compares the tests a tree would need with the number of table slots. Runs of 8 cases or more are
// not searched: k - 1 comparisons stand in for the estimate.
bool searcher::dense(std::span<const case_> s, int64_t i, int64_t j) {
  if (i == j) return true;
  const int64_t k = j - i + 1;
  auto run = s.subspan(static_cast<size_t>(i), static_cast<size_t>(k));
  const int64_t estimate = k < cut ? opt_count(run).second.total.tests : k - 1;
  const case_& a = run[0];
  // Three consecutive single values whose end actions differ get a table whatever the estimate.
  if (k == 3) {
    const case_& b = run[1];
    const case_& c = run[2];
    if (a.low + 1 == b.low && b.low + 1 == c.low && c.low == c.high && a.act != c.act) return true;
  }
  if (estimate < switch_min) return false;
  // Computed in double because the distance between far bounds could overflow an integer. With an
  // estimate of 4, up to 15 values pass, since 15 * 0.33333 is just under 5.
  const double values = static_cast<double>(run.back().high) - static_cast<double>(a.low) + 1.0;
  return static_cast<double>(estimate) + 1.0 >= values * theta;
}

// Dynamic programming over prefixes: `best[i]` is the least number of runs covering cases 0..i.
// `make_clusters` reads `start` backwards, from the last case to the one before each run's start.
std::pair<int64_t, std::vector<int64_t>> searcher::comp_clusters(std::span<const case_> s) {
  const int64_t n = static_cast<int64_t>(s.size());
  std::vector<int64_t> best(static_cast<size_t>(n), std::numeric_limits<int64_t>::max());
  std::vector<int64_t> start(static_cast<size_t>(n), 0);
  auto best_before = [&](int64_t j) { return j <= 0 ? 0 : best[static_cast<size_t>(j - 1)]; };
  for (int64_t i = 0; i < n; ++i)
    for (int64_t j = 0; j <= i; ++j)
      if (dense(s, j, i) && best_before(j) + 1 < best[static_cast<size_t>(i)]) {
        best[static_cast<size_t>(i)] = best_before(j) + 1;
        start[static_cast<size_t>(i)] = j;
      }
  return {best[static_cast<size_t>(n - 1)], std::move(start)};
}

}  // namespace tavik::Switch
