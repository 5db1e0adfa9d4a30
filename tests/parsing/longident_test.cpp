// Long identifiers: parsing dotted names, flattening, and their serialised layout.
#include "tavik/parsing/longident.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tavik/runtime/marshal.h"
#include "tests/support/bytes.h"
#include "tavik/utils/exn.h"
#include "tavik/utils/misc.h"

namespace tavik::Longident {
namespace {

std::string show(const t* lid) {
  switch (lid->kind) {
    case Lid_simple::kind_v: return "Lid_simple \"" + as<Lid_simple>(lid)->name.str() + "\"";
    case Lid_dot::kind_v:
      return "Lid_dot (" + show(as<Lid_dot>(lid)->prefix) + ", \"" + as<Lid_dot>(lid)->name.str() +
             "\")";
    case Lid_apply::kind_v:
      return "Lid_apply (" + show(as<Lid_apply>(lid)->functor) + ", " +
             show(as<Lid_apply>(lid)->argument) + ")";
  }
  return "?";
}

using names = std::vector<std::string>;

TEST(Longident, Parse) {
  struct {
    const char* text;
    const char* expected;
  } cases[] = {
      {"A.B.c", "Lid_dot (Lid_dot (Lid_simple \"A\", \"B\"), \"c\")"},
      {"x", "Lid_simple \"x\""},
      {"", "Lid_simple \"\""},
      {"A..b", "Lid_dot (Lid_dot (Lid_simple \"A\", \"\"), \"b\")"},
      {"A.", "Lid_dot (Lid_simple \"A\", \"\")"},
      // Applications are not recognised.
      {"F(X).y", "Lid_dot (Lid_simple \"F(X)\", \"y\")"},
  };
  Arena a;
  for (const auto& c : cases) EXPECT_EQ(show(parse(a, c.text)), c.expected) << c.text;
}

TEST(Longident, FlattenAndLast) {
  Arena a;
  const t* abc = parse(a, "A.B.c");
  EXPECT_EQ(flatten(abc), (names{"A", "B", "c"}));
  EXPECT_EQ(flat({"d", "e"}, abc), (names{"A", "B", "c", "d", "e"}));
  EXPECT_EQ(last(abc), "c");
  EXPECT_EQ(last(parse(a, "x")), "x");
  EXPECT_EQ(flatten(parse(a, "x")), (names{"x"}));
}

TEST(Longident, ApplicationsCannotBeFlattened) {
  Arena a;
  const t* app = a.make(Lid_apply{.functor = parse(a, "F"), .argument = parse(a, "X")});
  const t* dotted = a.make(Lid_dot{.prefix = app, .name = a.make_string("t")});
  EXPECT_THROW(flatten(dotted), Misc::Fatal_error);
  EXPECT_THROW(flat({"y"}, app), Misc::Fatal_error);
  EXPECT_THROW(last(app), Misc::Fatal_error);
  EXPECT_EQ(last(dotted), "t");
}

TEST(Longident, Unflatten) {
  Arena a;
  EXPECT_FALSE(unflatten(a, {}).has_value());
  EXPECT_EQ(show(*unflatten(a, {"x"})), "Lid_simple \"x\"");
  EXPECT_EQ(show(*unflatten(a, {"M", "N", "x"})),
            "Lid_dot (Lid_dot (Lid_simple \"M\", \"N\"), \"x\")");
  EXPECT_EQ(flatten(*unflatten(a, {"M", "", "x"})), (names{"M", "", "x"}));
}

TEST(Longident, SplitAtDots) {
  EXPECT_EQ(split_at_dots("a.b.c", 0), (names{"a", "b", "c"}));
  EXPECT_EQ(split_at_dots("a.b.c", 2), (names{"b", "c"}));
  EXPECT_EQ(split_at_dots("a.b.", 2), (names{"b", ""}));
  EXPECT_EQ(split_at_dots("abc", 3), (names{""}));
  EXPECT_THROW(split_at_dots("abc", 4), Invalid_argument);
}

// Blocks tagged 0, 1 and 2 with their fields in order.
TEST(Longident, SerialisedLayout) {
  Arena a;
  const t* app = a.make(Lid_apply{.functor = parse(a, "F"), .argument = parse(a, "X")});
  EXPECT_EQ(test::data_hex(Marshal::to_bytes(parse(a, "x"))), "90 21 78");
  EXPECT_EQ(test::data_hex(Marshal::to_bytes(parse(a, "A.B"))), "A1 90 21 41 21 42");
  EXPECT_EQ(test::data_hex(Marshal::to_bytes(app)), "A2 90 21 46 90 21 58");
  Arena b;
  const t* back = Marshal::from_bytes<const t*>(Marshal::to_bytes(app), b);
  EXPECT_EQ(show(back), show(app));
}

}  // namespace
}  // namespace tavik::Longident
