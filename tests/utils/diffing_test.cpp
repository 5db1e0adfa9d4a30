#include "tavik/utils/diffing.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "tests/support/global_state.h"
#include "tests/utils/colour_tags.h"

namespace tavik {
namespace {

// Elements are characters; a failed test records the two characters.
struct defs {
  using left = char;
  using right = char;
  using eq = std::monostate;
  using diff = std::string;
  using state = int;  // the number of changes so far
};
using D = Diffing::Make<defs>;

// The weights of the current case, by kind of change.
struct weights {
  int removed = 1, added = 1, kept = 0, altered = 10;
};
weights w;
int tests_run = 0;

int weight_of(const D::change& c) {
  switch (c.index()) {
    case 0: return w.removed;
    case 1: return w.added;
    case 2: return w.kept;
    default: return w.altered;
  }
}

result<std::monostate, std::string> test_chars(int, char l, char r) {
  ++tests_run;
  if (l == r) return Ok(std::monostate{});
  return Error(std::string{l, r});
}

struct fixed_ops {
  static int weight(const D::change& c) { return weight_of(c); }
  static result<std::monostate, std::string> test(const int& s, const char& l, const char& r) {
    return test_chars(s, l, r);
  }
  static int update(const D::change&, const int& s) { return s + 1; }
};
using Fixed = D::Make_fixed<fixed_ops>;

// "-a" removed, "+a" added, "=a" kept, "~ab" altered.
std::string show(const D::patch& p) {
  std::string out;
  for (const D::change& c : p) {
    if (!out.empty()) out += ' ';
    if (auto* x = std::get_if<D::Removed>(&c)) out += std::string("-") + x->left;
    if (auto* x = std::get_if<D::Added>(&c)) out += std::string("+") + x->right;
    if (auto* x = std::get_if<D::Kept>(&c)) out += std::string("=") + x->left;
    if (auto* x = std::get_if<D::Altered>(&c)) out += "~" + x->diff;
  }
  return out;
}

std::vector<char> chars(const std::string& s) { return {s.begin(), s.end()}; }

TEST(Diffing, CheapestPatches) {
  struct {
    std::string left, right;
    weights w;
    std::string patch;
  } cases[] = {
      {"a", "a", {}, "=a"},
      {"ab", "b", {}, "-a =b"},
      {"abc", "abc", {}, "=a =b =c"},
      {"", "ab", {}, "+a +b"},
      {"ab", "", {}, "-a -b"},
      {"", "", {}, ""},
      {"axc", "ayc", {}, "=a +y -x =c"},
      {"axc", "ayc", {1, 1, 0, 1}, "=a ~xy =c"},
      // Equal totals: the diagonal change beats the removal and the addition...
      {"x", "y", {1, 1, 0, 2}, "~xy"},
      // ...and the removal beats the addition (the walk back meets the removal first).
      {"x", "y", {1, 1, 0, 3}, "+y -x"},
      {"ab", "ba", {1, 1, 0, 10}, "+b =a -b"},
  };
  for (const auto& c : cases) {
    w = c.w;
    EXPECT_EQ(show(Fixed::diff(0, chars(c.left), chars(c.right))), c.patch)
        << c.left << " / " << c.right;
  }
  w = {};
}

TEST(Diffing, Classes) {
  EXPECT_EQ(D::classify(D::Removed{'a'}), Diffing::change_class::Deletion);
  EXPECT_EQ(D::classify(D::Added{'a'}), Diffing::change_class::Insertion);
  EXPECT_EQ(D::classify(D::Kept{'a', 'a', {}}), Diffing::change_class::Unchanged);
  EXPECT_EQ(D::classify(D::Altered{'a', 'b', "ab"}), Diffing::change_class::Modification);
}

using DiffingColours = test::Fresh_state;

TEST_F(DiffingColours, StylesAndPrefix) {
  using Diffing::change_class;
  using Misc::Color::Bold;
  using Misc::Color::Foreground;
  EXPECT_EQ(Diffing::style(change_class::Deletion),
            (std::vector{Foreground(Misc::Color::Red), Bold}));
  EXPECT_EQ(Diffing::style(change_class::Insertion),
            (std::vector{Foreground(Misc::Color::Red), Bold}));
  EXPECT_EQ(Diffing::style(change_class::Modification),
            (std::vector{Foreground(Misc::Color::Magenta), Bold}));
  EXPECT_EQ(Diffing::style(change_class::Unchanged), (std::vector{Foreground(Misc::Color::Green)}));
  EXPECT_EQ(test::with_colour_tags([](Format::formatter& ppf) {
              Diffing::prefix(ppf, {3, change_class::Modification});
            }),
            "\x1b[35;1m3. \x1b[0m");
}

// The least edit cost by the textbook recurrence, as a yardstick.
int64_t least_cost(const std::string& a, const std::string& b) {
  std::vector<std::vector<int64_t>> c(a.size() + 1, std::vector<int64_t>(b.size() + 1));
  for (size_t i = 0; i <= a.size(); ++i)
    for (size_t j = 0; j <= b.size(); ++j) {
      if (i == 0 && j == 0) continue;
      int64_t best = INT64_MAX;
      if (i > 0) best = std::min(best, c[i - 1][j] + w.removed);
      if (j > 0) best = std::min(best, c[i][j - 1] + w.added);
      if (i > 0 && j > 0)
        best = std::min(best, c[i - 1][j - 1] + (a[i - 1] == b[j - 1] ? w.kept : w.altered));
      c[i][j] = best;
    }
  return c[a.size()][b.size()];
}

TEST(Diffing, PatchesAreCheapestAndTurnLeftIntoRight) {
  std::mt19937 rng(3);
  for (int round = 0; round < 300; ++round) {
    w = {1 + static_cast<int>(rng() % 3), 1 + static_cast<int>(rng() % 3), 0,
         static_cast<int>(rng() % 6)};
    std::string a, b;
    for (int i = 0, n = static_cast<int>(rng() % 9); i < n; ++i) a += "abc"[rng() % 3];
    for (int i = 0, n = static_cast<int>(rng() % 9); i < n; ++i) b += "abc"[rng() % 3];
    if (a.empty() && b.empty()) continue;
    tests_run = 0;
    D::patch p = Fixed::diff(0, chars(a), chars(b));
    EXPECT_LE(tests_run, static_cast<int>(a.size() * b.size()));
    std::string from, to;
    int64_t total = 0;
    for (const D::change& c : p) {
      total += weight_of(c);
      std::visit(
          [&](const auto& x) {
            if constexpr (requires { x.left; }) from += x.left;
            if constexpr (requires { x.right; }) to += x.right;
          },
          c);
    }
    EXPECT_EQ(from, a);
    EXPECT_EQ(to, b);
    EXPECT_EQ(total, least_cost(a, b)) << a << " / " << b;
  }
  w = {};
}

// A left-extensible diff: removing an 'a' appends a 'b' to the left sequence.
struct left_ops {
  static int weight(const D::change& c) {
    switch (c.index()) {
      case 0: return 0;  // removals are free here
      case 1: return 1;
      case 2: return 0;
      default: return 1;
    }
  }
  static result<std::monostate, std::string> test(const int& s, const char& l, const char& r) {
    return test_chars(s, l, r);
  }
  static std::pair<int, std::vector<char>> update(const D::change& c, const int& s) {
    auto* removed = std::get_if<D::Removed>(&c);
    if (removed && removed->left == 'a') return {s + 1, {'b'}};
    return {s + 1, {}};
  }
};

// A right-extensible diff: keeping a 'p' appends a 'q' to the right sequence.
struct right_ops {
  static int weight(const D::change& c) { return weight_of(c); }
  static result<std::monostate, std::string> test(const int& s, const char& l, const char& r) {
    return test_chars(s, l, r);
  }
  static std::pair<int, std::vector<char>> update(const D::change& c, const int& s) {
    auto* kept = std::get_if<D::Kept>(&c);
    if (kept && kept->left == 'p') return {s + 1, {'q'}};
    return {s + 1, {}};
  }
};

TEST(Diffing, ExtensibleSequences) {
  // [a] against [x]: the cell after "~ax" and the one after "-a ~bx" (the appended b) both end
  // the script with weight 1; the one in the earlier row wins.
  EXPECT_EQ(show(D::Make_left_extensible<left_ops>::diff(0, {'a'}, {'x'})), "~ax");
  // Without an 'a' nothing is appended and the table keeps its first shape.
  EXPECT_EQ(show(D::Make_left_extensible<left_ops>::diff(0, {'c'}, {'c'})), "=c");
  EXPECT_EQ(show(D::Make_right_extensible<right_ops>::diff(0, {'p', 'q'}, {'p'})), "=p =q");
  EXPECT_EQ(show(D::Make_right_extensible<right_ops>::diff(0, {'q'}, {'p'})), "+p -q");
}

// Past its cap of cells no table is built: the script pairs the elements in order, then removes
// or adds the rest, threading the state (and, in the extensible variants, what it appends).
struct capped_fixed : fixed_ops {
  static constexpr size_t max_cells = 12;  // 3 by 4 fits, 4 by 4 does not
};
struct capped_left : left_ops {
  static constexpr size_t max_cells = 4;
};
struct capped_right : right_ops {
  static constexpr size_t max_cells = 4;
};

TEST(Diffing, PastTheCapThePatchIsPairwise) {
  struct {
    std::string left, right, patch;
  } cases[] = {
      {"ab", "xab", "+x =a =b"},          // within the cap: the cheapest script
      {"abc", "xabc", "~ax ~ba ~cb +c"},  // past it: pairwise, then the rest added
      {"abcde", "abc", "=a =b =c -d -e"},
  };
  for (const auto& c : cases) {
    tests_run = 0;
    EXPECT_EQ(show(D::Make_fixed<capped_fixed>::diff(0, chars(c.left), chars(c.right))), c.patch)
        << c.left << " / " << c.right;
  }
  EXPECT_EQ(tests_run, 3);  // one test per pair in the last case
  // Only removing an 'a' appends (a 'b', removed in its turn); keeping a 'p' appends a 'q'.
  EXPECT_EQ(show(D::Make_left_extensible<capped_left>::diff(0, {'a', 'a'}, {'x', 'y'})), "~ax ~ay");
  EXPECT_EQ(show(D::Make_left_extensible<capped_left>::diff(0, {'a', 'a', 'c'}, {'x'})),
            "~ax -a -c -b");
  EXPECT_EQ(show(D::Make_right_extensible<capped_right>::diff(0, {'p', 'q', 'q'}, {'p'})),
            "=p =q -q");
}

// The state threads through the script: each change sees the number of changes before it.
TEST(Diffing, StateFollowsTheScript) {
  struct ops {
    static int weight(const D::change& c) { return weight_of(c); }
    static result<std::monostate, std::string> test(const int& s, const char& l, const char& r) {
      if (s >= 2) return Error(std::string{l, r});  // from the third change on, nothing matches
      return test_chars(s, l, r);
    }
    static int update(const D::change&, const int& s) { return s + 1; }
  };
  w = {1, 1, 0, 1};
  EXPECT_EQ(show(D::Make_fixed<ops>::diff(0, chars("abcd"), chars("abcd"))), "=a =b ~cc ~dd");
  w = {};
}

}  // namespace
}  // namespace tavik
