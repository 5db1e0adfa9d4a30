#include "tavik/utils/arg_helper.h"

#include <gtest/gtest.h>

#include <string>

#include "tests/support/process.h"
#include "tavik/utils/clflags.h"

namespace tavik {
namespace {

using H = Clflags::Int_arg_helper;
using rounds = std::map<int, int>;

// A setting as its four layers, for comparisons.
struct layers {
  int base_default;
  rounds base_overrides;
  std::optional<int> user_default;
  rounds user_overrides;
  bool operator==(const layers&) const = default;
};
layers of(const H::parsed& p) {
  return {p.base_default, p.base_overrides, p.user_default, p.user_overrides};
}

TEST(ArgHelper, Parsing) {
  struct {
    const char* text;
    std::optional<int> user_default;
    rounds user_overrides;
  } cases[] = {
      {"", std::nullopt, {}},
      {",,,", std::nullopt, {}},
      {"3", 3, {}},
      {"0=1,2", 2, {{0, 1}}},
      {"2,0=1", 2, {{0, 1}}},
      {"3,4", 4, {}},              // a later plain value wins
      {"1=5,1=6", std::nullopt, {{1, 6}}},  // and a later override of the same round
      {",7,,2=0x10,", 7, {{2, 16}}},
  };
  for (const auto& c : cases) {
    H::parsed cell = H::add_base_override(1, 9, H::default_(5));
    EXPECT_TRUE(std::holds_alternative<H::Ok>(H::parse_no_error(c.text, cell))) << c.text;
    EXPECT_EQ(of(cell), (layers{5, {{1, 9}}, c.user_default, c.user_overrides})) << c.text;
  }
}

TEST(ArgHelper, FailingParseChangesNothing) {
  struct {
    const char* text;
    std::string failure;
  } cases[] = {
      {"=4", "Failure(\"Missing key in argument specification\")"},
      {"1=", "Failure(\"int_of_string\")"},
      {"1=5,x", "Failure(\"int_of_string\")"},
      {"x=5", "Failure(\"int_of_string\")"},
      {" 3", "Failure(\"int_of_string\")"},  // no white space is removed
  };
  for (const auto& c : cases) {
    H::parsed cell = H::set_user_default(8, H::default_(5));
    H::parsed before = cell;
    H::parse_result r = H::parse_no_error(c.text, cell);
    ASSERT_TRUE(std::holds_alternative<H::Failed>(r)) << c.text;
    EXPECT_EQ(exn_to_string(std::get<H::Failed>(r).exn), c.failure) << c.text;
    EXPECT_EQ(of(cell), of(before)) << c.text;
  }
  Clflags::Float_arg_helper::parsed f = Clflags::Float_arg_helper::default_(1.25);
  EXPECT_TRUE(std::holds_alternative<Clflags::Float_arg_helper::Ok>(
      Clflags::Float_arg_helper::parse_no_error("0=2.5,1e1", f)));
  EXPECT_EQ(Clflags::Float_arg_helper::get(0, f), 2.5);
  EXPECT_EQ(Clflags::Float_arg_helper::get(1, f), 10.0);
  auto bad = Clflags::Float_arg_helper::parse_no_error("0=fast", f);
  EXPECT_EQ(exn_to_string(std::get<Clflags::Float_arg_helper::Failed>(bad).exn),
            "Failure(\"float_of_string\")");
}

TEST(ArgHelper, LookUpOrder) {
  H::parsed p = H::add_base_override(1, 7, H::default_(5));
  EXPECT_EQ(H::get(1, p), 7);
  EXPECT_EQ(H::get(2, p), 5);
  p = H::set_user_default(9, p);  // any user setting hides every base override
  EXPECT_EQ(H::get(1, p), 9);
  EXPECT_EQ(H::get(2, p), 9);
  p = H::add_user_override(2, 3, p);  // a user override hides the user default for its round
  EXPECT_EQ(H::get(1, p), 9);
  EXPECT_EQ(H::get(2, p), 3);
  p = H::set_base_default(1, H::reset_base_overrides(H::default_(5)));
  EXPECT_EQ(of(p), (layers{1, {}, std::nullopt, {}}));
}

TEST(ArgHelper, ParseFailureEndsTheProgram) {
  auto r = test::run_forked([] {
    H::parsed cell = H::default_(5);
    H::parse("0=1,oops", "Syntax: -inline <n> | <round>=<n>[,...]", cell);
    std_out().output_string("not reached");
  });
  EXPECT_EQ(r.status, 2);
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(r.err, "Failure(\"int_of_string\"): Syntax: -inline <n> | <round>=<n>[,...]\n");
  auto ok = test::run_forked([] {
    H::parsed cell = H::default_(5);
    H::parse("0=1", "help", cell);
    std_out().output_string(std::to_string(H::get(0, cell)));
  });
  EXPECT_EQ(ok.status, 0);
  EXPECT_EQ(ok.out, "1");
}

}  // namespace
}  // namespace tavik
