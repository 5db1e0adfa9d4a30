#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "utils/format.h"
#include "utils/exn.h"
#include "utils/misc_text.h"

namespace tavik {
namespace {

using strings = std::vector<std::string>;

TEST(StringContainers, ByteWiseOrder) {
  Misc::Stdlib::String::Set s = {"b", "ab", "a", "\xe9", "B", ""};
  EXPECT_EQ(strings(s.begin(), s.end()), (strings{"", "B", "a", "ab", "b", "\xe9"}));
  Misc::Stdlib::String::Map<int> m = {{"zz", 1}, {"z", 2}};
  EXPECT_EQ(m.begin()->first, "z");
  EXPECT_EQ(m.find(std::string_view("zz"))->second, 1);
  Misc::Stdlib::String::Tbl<int> t;
  t["k"] = 3;
  EXPECT_EQ(t.at("k"), 3);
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
  EXPECT_EQ(out, "ab\n  cd ef gh");
}

TEST(SearchSubstring, Cases) {
  EXPECT_EQ(Misc::search_substring("ab", "aab", 0), 1u);
  EXPECT_THROW(Misc::search_substring("ab", "aab", 2), Not_found);
  EXPECT_THROW(Misc::search_substring("ab", "aab", 10), Not_found);
  EXPECT_EQ(Misc::search_substring("aab", "aaab", 0), 1u);
  EXPECT_EQ(Misc::search_substring("", "abc", 2), 2u);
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
  for (const auto& c : cases) EXPECT_EQ(Misc::ordinal_suffix(c.n), c.suffix) << c.n;
}

TEST(NormaliseEol, RemovesEveryCarriageReturn) {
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
  for (const auto& c : cases) EXPECT_EQ(Misc::delete_eol_spaces(c.text), c.expected) << c.text;
}

}  // namespace
}  // namespace tavik
