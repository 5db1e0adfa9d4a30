/*
 * Checks the string-keyed containers of Misc, then its functions that search, replace, split and
 * clean text, mostly at their edge cases. The tests share no state, so each can be read and run
 * alone. Several functions are checked on small tables of input and expected result, and a failing
 * row prints its input. Failed searches and bad arguments are reported by exceptions, so those
 * cases expect a throw.
 */
#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "tavik/utils/format.h"
#include "tavik/utils/exn.h"
#include "tavik/utils/misc_text.h"

namespace tavik {
namespace {

using strings = std::vector<std::string>;

TEST(StringContainers, ByteWiseOrder) {
  using Misc::Stdlib::String::Set;
  Set s;
  for (const char* x : {"b", "ab", "a", "\xe9", "B", "", "ab"}) s = s.add(x);
  // Bytes compare as unsigned, so \xe9 (233) comes after the ASCII letters; as a signed char it
  // would be negative and sort before "B". The repeated "ab" is kept once.
  EXPECT_EQ(s.elements(), (strings{"", "B", "a", "ab", "b", "\xe9"}));
  Misc::Stdlib::String::Map<int> m = Misc::Stdlib::String::Map<int>().add("zz", 1).add("z", 2);
  // A prefix sorts before the longer key, so "z" is the smallest although it was added last.
  EXPECT_EQ(m.min_binding().first, "z");
  EXPECT_EQ(m.find("zz"), 1);
}

// Sets and maps are persistent: a new version leaves the old one as it was and shares with it
// what did not change.
TEST(StringContainers, SetsAndMapsArePersistent) {
  using Misc::Stdlib::String::Map;
  Map<int> v1 = Map<int>().add("a", 1).add("b", 2);
  Map<int> v2 = v1.add("a", 10);
  EXPECT_EQ(v1.find("a"), 1);
  EXPECT_EQ(v2.find("a"), 10);
  EXPECT_EQ(v2.remove("a").find_opt("a"), nullptr);
  EXPECT_EQ(v1.find("a"), 1);
  // A new version of a set of 64 texts makes one path of new nodes and shares all the others.
  using Misc::Stdlib::String::Set;
  Set s;
  for (int i = 0; i < 64; ++i) s = s.add("t" + std::to_string(i));
  EXPECT_EQ(s.add("t7").root().get(), s.root().get());  // already there: the same set
  Set bigger = s.add("t100");
  std::set<const void*> old_nodes;
  size_t shared = 0;
  auto walk = [](auto& self, const auto& tree, const auto& visit) -> void {
    if (!tree) return;
    visit(tree.get());
    self(self, tree->left, visit);
    self(self, tree->right, visit);
  };
  walk(walk, s.root(), [&](const void* n) { old_nodes.insert(n); });
  walk(walk, bigger.root(), [&](const void* n) { shared += old_nodes.count(n); });
  // Both sets are alive during the walks, so an address seen in both is one shared node. The bound
  // allows up to ten of the 64 old nodes to be replaced; a full copy would share none.
  EXPECT_GE(shared, 64u - 10u);
  EXPECT_EQ(s.cardinal(), 64);
}

// The table has the language's semantics: a second binding of a key hides the first, and
// removing it reveals the first again.
TEST(StringContainers, TableBindingsHideAndReveal) {
  Misc::Stdlib::String::Tbl<int> t(42);
  t.add("k", 1);
  t.add("other", 0);
  t.add("k", 2);
  EXPECT_EQ(t.find("k"), 2);
  EXPECT_EQ(t.find_all("k"), (std::vector<int>{2, 1}));
  // Hidden bindings count too: two for "k" and one for "other".
  EXPECT_EQ(t.length(), 3u);
  t.replace("k", 3);  // changes the newest binding only
  EXPECT_EQ(t.find_all("k"), (std::vector<int>{3, 1}));
  t.remove("k");
  EXPECT_EQ(t.find("k"), 1);
  t.remove("k");
  EXPECT_FALSE(t.mem("k"));
  EXPECT_THROW(t.find("k"), Not_found);
  EXPECT_EQ(t.find("other"), 0);
}

TEST(StringForAll, StopsAtTheFirstFailure) {
  std::string seen;
  auto pred = [&](char c) {
    seen += c;
    return c != 'x';
  };
  EXPECT_TRUE(Misc::Stdlib::String::for_all(pred, ""));
  EXPECT_TRUE(Misc::Stdlib::String::for_all(pred, "abc"));
  seen.clear();
  EXPECT_FALSE(Misc::Stdlib::String::for_all(pred, "axbc"));
  // The failing 'x' was itself tested, but 'b' and 'c' after it were not.
  EXPECT_EQ(seen, "ax");
}

// The text goes out as it is: no break hints at its blanks, no format notation.
TEST(StringPrint, AsItIs) {
  const std::string cases[] = {
      "", "abc", "a b  c", "two\nlines", "@[<v 2>@ %d@]", "aaaa bbbb cccc dddd",
  };
  for (const std::string& text : cases) {
    std::string out;
    Format::formatter ppf(out);
    // With a margin this narrow, the 19-character text would be split if its blanks were break
    // hints.
    Format::pp_set_margin(ppf, 10);
    Format::fprintf(ppf, "@[<hov 2>%a@]", Misc::Stdlib::String::print, text);
    Format::pp_print_flush(ppf);
    EXPECT_EQ(out, text);
  }
  // Among other material it is one unit: it moves to the next line whole.
  std::string out;
  Format::formatter ppf(out);
  Format::pp_set_margin(ppf, 10);
  Format::fprintf(ppf, "@[<hov 2>ab@ %a@]", Misc::Stdlib::String::print, "cd ef gh");
  Format::pp_print_flush(ppf);
  // "ab", the blank and the eight characters make 11 columns, over the margin of 10, so the break
  // becomes a new line, indented 2 by the box.
  EXPECT_EQ(out, "ab\n  cd ef gh");
}

TEST(SearchSubstring, Cases) {
  EXPECT_EQ(Misc::search_substring("ab", "aab", 0), 1u);
  EXPECT_THROW(Misc::search_substring("ab", "aab", 2), Not_found);
  EXPECT_THROW(Misc::search_substring("ab", "aab", 10), Not_found);
  EXPECT_EQ(Misc::search_substring("aab", "aaab", 0), 1u);
  EXPECT_EQ(Misc::search_substring("", "abc", 2), 2u);
  // An empty pattern matches where the search starts, even at 7 in a text of three characters.
  EXPECT_EQ(Misc::search_substring("", "abc", 7), 7u);
  EXPECT_THROW(Misc::search_substring("abcd", "abc", 0), Not_found);
}

TEST(ReplaceSubstring, Cases) {
  struct {
    const char *before, *after, *text, *expected;
  } cases[] = {
      {"aa", "b", "aaaa", "bb"}, {"aa", "b", "aaa", "ba"}, {"x", "yy", "axbxc", "ayybyyc"},
      {"x", "", "xxx", ""},      {"q", "z", "abc", "abc"}, {"ab", "ba", "abab", "baba"},
      {"a", "aa", "aa", "aaaa"}, {"abc", "", "", ""},
  };
  // Matches are taken left to right without overlap, so "aaa" gives "ba". Replaced text is not
  // searched again: with "a" to "aa", "aa" becomes "aaaa" and the work ends.
  for (const auto& c : cases)
    EXPECT_EQ(Misc::replace_substring(c.before, c.after, c.text), c.expected) << c.text;
  EXPECT_THROW(Misc::replace_substring("", "x", "abc"), Invalid_argument);
}

TEST(RevSplitWords, Cases) {
  EXPECT_EQ(Misc::rev_split_words(" a\tb  c\n"), (strings{"c", "b", "a"}));
  EXPECT_EQ(Misc::rev_split_words(""), strings{});
  EXPECT_EQ(Misc::rev_split_words(" \t\r\n "), strings{});
  EXPECT_EQ(Misc::rev_split_words("a\vb\fc\rd"), (strings{"d", "a\vb\fc"}));
  EXPECT_EQ(Misc::rev_split_words("-w +a-4"), (strings{"+a-4", "-w"}));
}

TEST(CutAt, Cases) {
  EXPECT_EQ(Misc::cut_at("k=v=w", '='), std::make_pair(std::string("k"), std::string("v=w")));
  EXPECT_EQ(Misc::cut_at("k=", '='), std::make_pair(std::string("k"), std::string("")));
  EXPECT_EQ(Misc::cut_at("=v", '='), std::make_pair(std::string(""), std::string("v")));
  EXPECT_THROW(Misc::cut_at("kv", '='), Not_found);
}

TEST(OrdinalSuffix, Table) {
  struct {
    long n;
    const char* suffix;
  } cases[] = {{1, "st"},  {2, "nd"},   {3, "rd"},  {4, "th"},  {11, "th"},  {12, "th"},
               {13, "th"}, {21, "st"},  {22, "nd"}, {23, "rd"}, {111, "th"}, {112, "th"},
               {0, "th"},  {101, "st"}, {-1, "th"}, {-2, "th"}, {-21, "th"}};
  // The last two digits matter, not just the last: 111 and 112 take "th" while 101 takes "st". The
  // negative numbers take "th", even -21.
  for (const auto& c : cases) EXPECT_EQ(Misc::ordinal_suffix(c.n), c.suffix) << c.n;
}

TEST(NormaliseEol, RemovesEveryCarriageReturn) {
  // A lone \r is dropped, not turned into a line end, so "b" and "c" join.
  EXPECT_EQ(Misc::normalise_eol("a\r\nb\rc\r"), "a\nbc");
  EXPECT_EQ(Misc::normalise_eol(""), "");
}

TEST(DeleteEolSpaces, Cases) {
  struct {
    const char *text, *expected;
  } cases[] = {
      {"a \t\nb  ", "a\nb"}, {"a \tb", "a \tb"}, {"a \r\n", "a \r\n"}, {"  ", ""},
      {"\n \n", "\n\n"},     {"", ""},           {"a\t", "a"},         {" x \n y ", " x\n y"},
  };
  // Blanks go only right before \n or the end of the text. In "a \r\n" the \r stands between, so
  // the space stays.
  for (const auto& c : cases) EXPECT_EQ(Misc::delete_eol_spaces(c.text), c.expected) << c.text;
}

}  // namespace
}  // namespace tavik
