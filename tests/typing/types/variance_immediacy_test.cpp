// Variance sets, separability modes and declared immediacy.
#include <gtest/gtest.h>

#include <string>
#include <tuple>
#include <vector>

#include "tests/support/parsetree_builder.h"
#include "tests/typing/outcome_builders.h"
#include "tavik/typing/types/type_immediacy.h"
#include "tavik/typing/types/types_variance.h"

namespace tavik {
namespace {

namespace V = Types::Variance;
namespace S = Types::Separability;

// Pins the numeric value of the flags, which the other variance tests use as bare numbers: may_pos
// 1, may_neg 2, may_weak 4, inj 8, pos 16, neg 32, inv 64. So unknown is 1 + 2 + 4 = 7 and
// covariant is 1 + 8 + 16 = 25.
TEST(Variance, NamedSetsAreTheirFlags) {
  using enum V::f;
  EXPECT_EQ(V::null, 0);
  EXPECT_EQ(V::unknown,
            V::single(Flag_may_pos) | V::single(Flag_may_neg) | V::single(Flag_may_weak));
  EXPECT_EQ(V::covariant, V::single(Flag_may_pos) | V::single(Flag_inj) | V::single(Flag_pos));
  // All seven flags together: 1 + 2 + 4 + 8 + 16 + 32 + 64.
  EXPECT_EQ(V::full, 127);
  EXPECT_EQ(V::single(Flag_inv), 64);
}

// Conjugation swaps may_pos with may_neg and pos with neg, and leaves the other flags alone.
// Covariant, 1 + 8 + 16, becomes 2 + 8 + 32 = 42. Sets that hold both or neither of each pair map
// to themselves.
TEST(Variance, Conjugate) {
  struct {
    V::t v, conjugate;
  } cases[] = {
      {V::covariant, 42},  // may_neg, inj, neg
      {V::unknown, V::unknown},
      {V::full, V::full},
      {V::null, V::null},
      {1, 2},
      {2, 1},
      {16, 32},
      {32, 16},
      {4 | 8 | 64, 4 | 8 | 64},  // may_weak, inj and inv stay
  };
  for (auto& c : cases) {
    EXPECT_EQ(V::conjugate(c.v), c.conjugate) << c.v;
    // Swapping twice must give back the starting set.
    EXPECT_EQ(V::conjugate(V::conjugate(c.v)), c.v) << c.v;
  }
}

TEST(Variance, Operations) {
  using enum V::f;
  EXPECT_EQ(V::union_(1, 8), 9);
  // 25 and 7 share only bit 1, may_pos.
  EXPECT_EQ(V::inter(V::covariant, V::unknown), 1);
  EXPECT_TRUE(V::subset(V::null, V::null));
  EXPECT_TRUE(V::subset(1, V::covariant));
  // Fails on may_neg and may_weak, which covariant lacks.
  EXPECT_FALSE(V::subset(V::unknown, V::covariant));
  EXPECT_TRUE(V::eq(25, V::covariant));
  // Adding inj gives 7 + 8 = 15. Clearing it gives 7 again, and clearing a flag that is not set
  // changes nothing.
  EXPECT_EQ(V::set(Flag_inj, true, V::unknown), 15);
  EXPECT_EQ(V::set(Flag_inj, false, 15), V::unknown);
  EXPECT_EQ(V::set(Flag_inj, false, V::unknown), V::unknown);
  EXPECT_TRUE(V::mem(Flag_pos, V::covariant));
  EXPECT_FALSE(V::mem(Flag_neg, V::covariant));
  EXPECT_EQ(V::get_upper(V::covariant), std::make_pair(true, false));
  EXPECT_EQ(V::get_upper(42), std::make_pair(false, true));
  // Covariant holds pos and inj, which fill the outer two places. The set 32 | 64 holds neg and
  // inv, which fill the middle two.
  EXPECT_EQ(V::get_lower(V::covariant), std::make_tuple(true, false, false, true));
  EXPECT_EQ(V::get_lower(32 | 64), std::make_tuple(false, true, true, false));
  // The second argument is the length of the result. The first adds inj to each entry, hence 15
  // instead of 7.
  EXPECT_EQ(V::unknown_signature(true, 2), (std::vector<V::t>{15, 15}));
  EXPECT_EQ(V::unknown_signature(false, 3), (std::vector<V::t>{7, 7, 7}));
  EXPECT_EQ(V::unknown_signature(false, 0), std::vector<V::t>{});
}

// The modes are ordered Ind, Sep, Deepsep. Comparison gives only a sign: Deepsep against Ind is 1,
// although their ranks differ by 2.
TEST(Separability, Modes) {
  struct {
    S::t a, b;
    int compare;
    S::t max;
  } cases[] = {
      {S::t::Ind, S::t::Sep, -1, S::t::Sep},         {S::t::Sep, S::t::Ind, 1, S::t::Sep},
      {S::t::Sep, S::t::Sep, 0, S::t::Sep},          {S::t::Deepsep, S::t::Ind, 1, S::t::Deepsep},
      {S::t::Ind, S::t::Deepsep, -1, S::t::Deepsep}, {S::t::Ind, S::t::Ind, 0, S::t::Ind},
  };
  for (auto& c : cases) {
    EXPECT_EQ(S::compare(c.a, c.b), c.compare);
    EXPECT_EQ(S::max(c.a, c.b), c.max);
    // Equality must agree with the ordering, so it needs no column of its own.
    EXPECT_EQ(S::eq(c.a, c.b), c.compare == 0);
  }
  EXPECT_EQ(S::rank(S::t::Ind), 0);
  EXPECT_EQ(S::rank(S::t::Deepsep), 2);
  EXPECT_EQ(S::default_signature(2), (S::signature{S::t::Deepsep, S::t::Deepsep}));
  EXPECT_EQ(S::default_signature(0), S::signature{});
}

TEST(Separability, Printing) {
  using test::outcome::show;
  EXPECT_EQ(show(S::print, S::t::Ind), "Ind");
  EXPECT_EQ(show(S::print, S::t::Sep), "Sep");
  EXPECT_EQ(show(S::print, S::t::Deepsep), "Deepsep");
  EXPECT_EQ(show(S::print_signature, S::signature{S::t::Ind, S::t::Deepsep}), "(Ind,Deepsep)");
  EXPECT_EQ(show(S::print_signature, S::signature{}), "()");
  // With a width of 20 the first two entries take 17 columns, and the third with its bracket would
  // need 8 more, so the line breaks after the second comma.
  EXPECT_EQ(show(S::print_signature, S::signature{S::t::Deepsep, S::t::Deepsep, S::t::Deepsep}, 20),
            "(Deepsep,Deepsep,\nDeepsep)");
}

// ---- immediacy ----

TEST(Type_immediacy, OfAttributes) {
  using I = Type_immediacy::t;
  // Makes the attribute nodes, and its arena also holds the lists passed below.
  test::tree_builder b;
  struct {
    std::vector<std::string_view> attrs;
    I expected;
  } cases[] = {
      {{}, I::Unknown},
      {{"immediate"}, I::Always},
      {{"tavik.immediate"}, I::Always},
      {{"immediate64"}, I::Always_on_64bits},
      {{"tavik.immediate64"}, I::Always_on_64bits},
      {{"immediate64", "immediate"}, I::Always},
      {{"unboxed", "immediate64"}, I::Always_on_64bits},
      {{"other.immediate"}, I::Unknown},
  };
  // Names count with or without the "tavik." prefix, but not with another one. When both
  // attributes are present the stronger "immediate" wins, even though it is listed second.
  for (auto& c : cases) {
    std::vector<const Parsetree::attribute*> attrs;
    for (auto a : c.attrs) attrs.push_back(b.attr(a));
    EXPECT_EQ(Type_immediacy::of_attributes(b.a.make_list(attrs)), c.expected);
  }
}

// A type may be at least as immediate as required, never less. The violation follows from the
// requirement: Unknown fails with a different error against Always than against Always_on_64bits.
TEST(Type_immediacy, Coerce) {
  using I = Type_immediacy::t;
  using Violation = Type_immediacy::Violation::t;
  struct {
    I actual, required;
    // Empty where the coercion must succeed.
    std::optional<Violation> fails;
  } cases[] = {
      {I::Unknown, I::Unknown, std::nullopt},
      {I::Always, I::Unknown, std::nullopt},
      {I::Always_on_64bits, I::Unknown, std::nullopt},
      {I::Always, I::Always, std::nullopt},
      {I::Always_on_64bits, I::Always, Violation::Not_always_immediate},
      {I::Unknown, I::Always, Violation::Not_always_immediate},
      {I::Always, I::Always_on_64bits, std::nullopt},
      {I::Always_on_64bits, I::Always_on_64bits, std::nullopt},
      {I::Unknown, I::Always_on_64bits, Violation::Not_always_immediate_on_64bits},
  };
  for (auto& c : cases) {
    auto r = Type_immediacy::coerce(c.actual, c.required);
    if (c.fails) {
      // Stops here if there is no error, since the next line reads it.
      ASSERT_TRUE(r.is_error());
      EXPECT_EQ(r.error(), *c.fails);
    } else {
      EXPECT_TRUE(r.is_ok());
    }
  }
}

}  // namespace
}  // namespace tavik
