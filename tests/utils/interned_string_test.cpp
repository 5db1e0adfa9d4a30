// Interning: one identity per text, however many texts the table grows to hold.
#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

#include "tavik/utils/interned_string.h"

namespace tavik {
namespace {

TEST(InternedString, OneIdentityPerText) {
  // Texts that differ only in length, in a last byte, or by an embedded NUL, and the empty one.
  const std::string_view texts[] = {"a", "ab", "ba", "abc", std::string_view("a\0b", 3),
                                    std::string_view("a\0c", 3), ""};
  std::vector<interned_string> first;
  for (std::string_view t : texts) first.emplace_back(t);
  for (size_t i = 0; i < std::size(texts); ++i) {
    EXPECT_EQ(first[i].view(), texts[i]);
    EXPECT_EQ(first[i], interned_string(std::string(texts[i])));
    for (size_t j = 0; j < i; ++j) EXPECT_NE(first[i], first[j]) << i << " " << j;
  }
  EXPECT_EQ(interned_string(""), interned_string());

  // Enough new texts for the table to grow several times: those interned before the growth keep
  // their identity and text, and a C string ends after the text.
  std::vector<std::string> many;
  std::vector<interned_string> ids;
  for (int i = 0; i < 20000; ++i) {
    many.push_back("interned_string_test_" + std::to_string(i));
    ids.emplace_back(many.back());
  }
  for (size_t i = 0; i < many.size(); ++i) {
    const interned_string again(many[i]);
    ASSERT_EQ(again, ids[i]) << many[i];
    ASSERT_EQ(again.view(), many[i]);
    ASSERT_EQ(std::string(again.c_str()), many[i]);
  }
  for (size_t i = 0; i < std::size(texts); ++i) EXPECT_EQ(interned_string(texts[i]), first[i]);
}

}  // namespace
}  // namespace tavik
