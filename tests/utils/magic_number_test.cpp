#include <gtest/gtest.h>

#include "tests/support/process.h"
#include "tavik/utils/channels.h"
#include "tavik/utils/exn.h"
#include "tavik/utils/misc_magic_number.h"

namespace tavik {
namespace {

using namespace Misc::Magic_number;

TEST(MagicNumber, ParseTable) {
  struct {
    std::string text;
    bool ok;
    parse_error::Tag error;  // when !ok
  } cases[] = {
      {"Vesk1999O031", true, {}},
      {"Vesk1999O030", true, {}},
      {"Vesk1999O", false, parse_error::Truncated},
      {"Vesk", false, parse_error::Truncated},
      {"", false, parse_error::Truncated},
      {"Vesk1", false, parse_error::Truncated},
      {"\x7f" "ELF", false, parse_error::Different_format},
      {"Vesk1999Oabc", false, parse_error::Truncated},
      {"Vesk1999D", false, parse_error::Different_format},
      {"Vesk1999Q031", false, parse_error::Different_format},
      {"Vesk1999O0310", false, parse_error::Truncated},
      {"Vesk1999O-_1", false, parse_error::Truncated},
      {"Vesk1999O0x_", false, parse_error::Truncated},
      {"Vesk1999O 31", false, parse_error::Truncated},
  };
  for (const auto& c : cases) {
    auto r = parse(c.text);
    ASSERT_EQ(r.is_ok(), c.ok) << c.text;
    if (!c.ok) {
      EXPECT_EQ(r.error().tag, c.error) << c.text;
      EXPECT_EQ(r.error().text, c.text);
    }
  }
  auto r = parse("Vesk1999O031");
  EXPECT_TRUE(r.value().kind == kind::Zqo);
  EXPECT_EQ(r.value().version, 31);
  // The version is read in the platform's integer syntax, whatever the prefix.
  struct {
    std::string version;
    int expected;
  } versions[] = {{"+31", 31}, {"0x1", 1}, {"0u1", 1}, {"-01", -1}, {"1_2", 12}, {"0b1", 1}};
  for (const auto& v : versions) {
    auto p = parse("Vesk1999O" + v.version);
    ASSERT_TRUE(p.is_ok()) << v.version;
    EXPECT_EQ(p.value().version, v.expected) << v.version;
  }
  // Old spellings of two kinds.
  EXPECT_TRUE(parse("Vesk2012T031").value().kind == kind::Zqt);
  EXPECT_TRUE(parse("Vesk2007D031").value().kind == kind::Zqxs);
  EXPECT_TRUE(parse("Vesk1999y031").value().kind == kind(kind::Zqx, {true}));
}

TEST(MagicNumber, RawAndCurrent) {
  EXPECT_EQ(raw({kind(kind::Zqx, {true}), 31}), "Vesk1999y031");
  EXPECT_EQ(raw({kind::Zqo, 7}), "Vesk1999O007");
  EXPECT_EQ(current_raw(kind::Exec), "Vesk1999X031");
  EXPECT_EQ(current_raw(kind(kind::Zqx, {false})), "Vesk1999Y031");
  EXPECT_EQ(current_raw(kind(kind::Zqxa, {true})), "Vesk1999z031");
  for (const kind& k : all_kinds()) {
    EXPECT_EQ(current_version(k), 31);
    auto p = parse(current_raw(k));
    ASSERT_TRUE(p.is_ok());
    EXPECT_TRUE(p.value().kind == k);
  }
  EXPECT_EQ(all_kinds().size(), 11u);
  EXPECT_EQ(human_name_of_kind(kind(kind::Zqxa, {false})), "static native library (non vorlim)");
  EXPECT_EQ(human_name_of_kind(kind(kind::Zqx, {true})),
            "native compilation unit description (vorlim)");
  EXPECT_EQ(string_of_kind(kind::Ast_intf), "ast_intf");
}

TEST(MagicNumber, CheckAndExplain) {
  auto older = check_current(kind::Zqo, parse("Vesk1999O030").value());
  ASSERT_TRUE(older.is_error());
  const auto& vm = std::get<Version_mismatch>(older.error());
  EXPECT_EQ(vm.expected, 31);
  EXPECT_EQ(vm.actual, 30);
  EXPECT_EQ(explain_unexpected_error(older.error()),
            "This seems to be a bytecode object file (zqo) for an older version of Tavik.");
  auto newer = check_current(kind::Zqi, parse("Vesk1999I032").value());
  EXPECT_EQ(explain_unexpected_error(newer.error()),
            "This seems to be a compiled interface file (zqi) for a newer version of Tavik.");
  auto other = check_current(kind::Zqi, parse("Vesk1999A031").value());
  EXPECT_EQ(explain_unexpected_error(other.error()),
            "We expected a compiled interface file (zqi) but got a bytecode library (zqa) "
            "instead.");
  EXPECT_TRUE(check_current(kind::Zqa, parse("Vesk1999A031").value()).is_ok());

  EXPECT_EQ(explain_parse_error(kind(kind::Zqi), {parse_error::Truncated, ""}),
            "We expected a valid compiled interface file, but the file is empty.");
  EXPECT_EQ(explain_parse_error(std::nullopt, {parse_error::Truncated, "Vesk"}),
            "We expected a valid object file, but the file is truncated.");
  EXPECT_EQ(explain_parse_error(kind(kind::Zqt), {parse_error::Different_format, "x"}),
            "We expected a valid compiled typedtree file, but the file has a different format.");
}

TEST(MagicNumber, ReadFromChannels) {
  test::temp_dir dir;
  struct {
    std::string contents;
    bool ok;
  } cases[] = {
      {"Vesk1999T031 and more", true},
      {"Vesk1", false},  // a truncated 5-byte file
      {"", false},
  };
  for (const auto& c : cases) {
    std::string path = dir.file("f");
    test::write_file(path, c.contents);
    auto ic = open_in_bin(path);
    auto r = read_info(*ic);
    EXPECT_EQ(r.is_ok(), c.ok) << c.contents;
    if (!c.ok) {
      EXPECT_EQ(r.error().text, c.contents);
    }
  }
  test::write_file(dir.file("old"), "Vesk1999T030");
  {
    auto ic = open_in_bin(dir.file("old"));
    auto r = read_current_info(std::nullopt, *ic);  // only the version is checked
    ASSERT_TRUE(r.is_error());
    ASSERT_TRUE(std::holds_alternative<Unexpected_header>(r.error()));
  }
  {
    auto ic = open_in_bin(dir.file("old"));
    auto r = read_current_info(kind(kind::Zqi), *ic);
    const auto& u = std::get<Unexpected_header>(r.error());
    EXPECT_TRUE(std::holds_alternative<Kind_mismatch>(u.error));
  }
  test::write_file(dir.file("ok"), "Vesk1999T031");
  auto ic = open_in_bin(dir.file("ok"));
  EXPECT_TRUE(read_current_info(kind(kind::Zqt), *ic).is_ok());
}

}  // namespace
}  // namespace tavik
