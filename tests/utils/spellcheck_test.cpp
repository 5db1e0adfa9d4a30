#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "tavik/utils/format.h"
#include "tavik/utils/exn.h"
#include "tavik/utils/misc_spellcheck.h"

namespace tavik {
namespace {

using strings = std::vector<std::string>;

// The distance with no cut-off: the plain dynamic programme over the whole table.
int reference_distance(const std::string& a, const std::string& b) {
  std::vector<std::vector<int>> d(a.size() + 1, std::vector<int>(b.size() + 1));
  for (size_t i = 0; i <= a.size(); ++i) d[i][0] = static_cast<int>(i);
  for (size_t j = 0; j <= b.size(); ++j) d[0][j] = static_cast<int>(j);
  for (size_t i = 1; i <= a.size(); ++i)
    for (size_t j = 1; j <= b.size(); ++j) {
      int cost = a[i - 1] == b[j - 1] ? 0 : 1;
      d[i][j] = std::min({d[i - 1][j] + 1, d[i][j - 1] + 1, d[i - 1][j - 1] + cost});
      if (i > 1 && j > 1 && a[i - 1] == b[j - 2] && a[i - 2] == b[j - 1])
        d[i][j] = std::min(d[i][j], d[i - 2][j - 2] + cost);
    }
  return d[a.size()][b.size()];
}

TEST(EditDistance, Cases) {
  struct {
    std::string a, b;
    int cutoff;
    std::optional<int> expected;
  } cases[] = {
      {"ab", "ba", 2, 1},                  // one exchange
      {"abc", "ca", 3, 3},                 // no byte is edited twice
      {"abc", "abcdef", 2, std::nullopt},  // the lengths differ by 3
      {"abc", "abcdef", 10, 3},            // the cut-off is lowered to 6
      {"", "", 0, 0},
      {"", "", 5, 0},
      {"", "abc", 3, 3},
      {"abc", "", 2, std::nullopt},
      {"kitten", "sitting", 3, 3},
      {"kitten", "sitting", 2, std::nullopt},
      {"same", "same", 0, 0},
      {"same", "sane", 0, std::nullopt},
      {"same", "sane", 1, 1},
      {"x", "y", -1, std::nullopt},
      {"", "", -1, std::nullopt},
      {"abcdef", "badcfe", 3, 3},
      {"abcdef", "badcfe", 2, std::nullopt},
      {"ca", "abc", 3, 3},
  };
  for (const auto& c : cases)
    EXPECT_EQ(Misc::edit_distance(c.a, c.b, c.cutoff), c.expected)
        << c.a << " / " << c.b << " cut-off " << c.cutoff;
}

// The band only ever hides distances above the cut-off: against the full table, for every pair
// of short texts over a small alphabet and every cut-off.
TEST(EditDistance, AgreesWithTheFullTable) {
  strings texts = {""};
  for (size_t start = 0; texts.size() < 400; ++start)
    for (char c : std::string("abc")) texts.push_back(texts[start] + c);
  for (const std::string& a : texts)
    for (const std::string& b : texts) {
      const int d = reference_distance(a, b);
      for (int cutoff = 0; cutoff <= 7; ++cutoff) {
        std::optional<int> expected;
        if (d <= cutoff) expected = d;
        ASSERT_EQ(Misc::edit_distance(a, b, cutoff), expected)
            << a << " / " << b << " cut-off " << cutoff;
      }
    }
}

TEST(Spellcheck, CutOffsByLength) {
  struct {
    std::string name;
    strings candidates, expected;
  } cases[] = {
      // Up to two bytes: exact matches only.
      {"ab", {"ab", "ac", "ba"}, {"ab"}},
      {"ab", {"ac", "ba", "a"}, {}},
      {"x", {"y", "xx"}, {}},
      // Three or four bytes: distance 1.
      {"bax", {"bar", "baz", "bat"}, {"bar", "bat", "baz"}},
      {"bax", {"bar", "bar"}, {"bar"}},
      {"bax", {"qux"}, {}},
      {"abcd", {"abdc", "bacd", "xbcd"}, {"abdc", "bacd", "xbcd"}},
      {"abcd", {"badc"}, {}},
      // Five or six bytes: distance 2.
      {"abcde", {"xbcdy"}, {"xbcdy"}},
      {"abcdef", {"xbcdey", "xycdef"}, {"xbcdey", "xycdef"}},
      {"abcdef", {"xyzdef"}, {}},
      // Seven or more, and the empty name: distance 3.
      {"abcdefg", {"xyzdefg"}, {"xyzdefg"}},
      {"abcdefg", {"wxyzefg"}, {}},
      {"", {"abc", "abcd"}, {"abc"}},
      // Only the closest are kept, and an exact match stands alone.
      {"print",
       {"prints", "printf", "sprint", "paint", "pint"},
       {"paint", "pint", "printf", "prints", "sprint"}},
      {"print", {"prints", "print", "pint"}, {"print"}},
      {"lenght", {"length", "height", "len"}, {"length"}},
      {"anything", {}, {}},
  };
  for (const auto& c : cases)
    EXPECT_EQ(Misc::spellcheck(c.candidates, c.name), c.expected) << c.name;
}

TEST(DidYouMean, Hint) {
  struct {
    strings choices;
    std::string text;
  } cases[] = {
      {{"x"}, "Hint: Did you mean x?"},
      {{"x", "y"}, "Hint: Did you mean x or y?"},
      {{"x", "y", "z"}, "Hint: Did you mean x, y or z?"},
      {{"a b", "\"c\""}, "Hint: Did you mean a b or \"c\"?"},
  };
  for (const auto& c : cases) {
    Misc::did_you_mean_parts p = Misc::did_you_mean_hint(c.choices);
    EXPECT_EQ(Printf::sprintf("Hint: Did you mean %s%s%s?", p.all_but_last, p.separator, p.last),
              c.text);
  }
}

// Printed after pending material, which is out before the choices are asked for.
TEST(DidYouMean, Prints) {
  struct {
    strings choices;
    std::string text;
  } cases[] = {
      {{}, "Error: unbound foo"},
      {{"x"}, "Error: unbound foo\nHint: Did you mean x?"},
      {{"x", "y"}, "Error: unbound foo\nHint: Did you mean x or y?"},
      {{"x", "y", "z"}, "Error: unbound foo\nHint: Did you mean x, y or z?"},
      {{"a_long_name", "another_long_name", "a_third_long_name"},
       "Error: unbound foo\n"
       "Hint: Did you mean a_long_name, another_long_name or a_third_long_name?"},
  };
  for (const auto& c : cases) {
    std::string out;
    Format::formatter ppf(out);
    Format::pp_set_margin(ppf, 20);
    Format::fprintf(ppf, "@[<hov 2>Error:@ unbound foo");  // the box is still open
    std::string seen_by_producer;
    bool asked = false;
    Misc::did_you_mean(ppf, [&] {
      asked = true;
      seen_by_producer = out;
      return c.choices;
    });
    EXPECT_TRUE(asked);
    EXPECT_EQ(seen_by_producer, "Error: unbound foo");
    // The hint is flushed by itself.
    EXPECT_EQ(out, c.text);
  }
}

}  // namespace
}  // namespace tavik
