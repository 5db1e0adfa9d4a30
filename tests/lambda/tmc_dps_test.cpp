/*
 * Exercises the building blocks of the destination-passing translation without running the whole
 * pass. The tests compose Tmc::dps values from calls, plain terms and delayed constructors, then
 * run them against one fixed destination, the variable dst at offset off, and compare the printed
 * term. The fixture supplies the blocks with a hole, the calls of f_dps and the identifiers.
 * Everything is built in the fixture's own arena, which must be current before a term is made.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tavik/lambda/printlambda.h"
#include "tavik/lambda/tmc.h"
#include "tests/lambda/terms.h"
#include "tests/support/global_state.h"
#include "tavik/typing/types/typing_arena.h"
#include "tavik/utils/clflags.h"
#include "tavik/utils/format.h"

namespace tavik {
namespace {

using Lambda::lambda;
using test::cint;
using test::var;

class Destinations : public test::Fresh_state {
 protected:
  void SetUp() override {
    // The base set-up goes first so that the flag set next has the last word. Expected strings
    // such as dst off hold only while stamps stay out of the printed names.
    test::Fresh_state::SetUp();
    Clflags::unique_ids = false;
  }
  static std::string shown(const lambda* l) { return Format::asprintf("%a", Printlambda::lam, l); }

  // The hole sits between the two lists, so its index is the length of before: block({x, y}, {})
  // has its hole at 2 and block({}, {x}) at 0.
  Tmc::block_with_hole block(std::vector<const lambda*> before, std::vector<const lambda*> after,
                             Asttypes::mutable_flag flag = Asttypes::mutable_flag::Immutable) {
    return {.tag = 0, .flag = flag, .shape = {}, .before = before, .after = after,
            .loc = Debuginfo::Unknown_location{}};
  }
  // A call of the destination-passing version of f, told where to write.
  Tmc::dps<const lambda*> call(const lambda* arg) {
    return Tmc::make([this, arg](bool tail, const Tmc::destination& d) {
      // The destination's two parts go in front of the ordinary arguments, so a call on y that
      // fills field 1 of block prints as apply f_dps block 1 y.
      std::vector<const lambda*> args = Tmc::add_dst_args(d, std::vector{arg});
      Lambda::tailcall_attribute t = Lambda::Default_tailcall{};
      // The mark depends on where the combinators end up placing the call, so it is decided when
      // the value is run and not when it is composed.
      if (tail) t = Lambda::Tailcall_expected{true};
      return Lambda::make(Lambda::Lapply{.ap = {.func = var(f_dps_),
                                                .args = arena_.make_list(args),
                                                .loc = Debuginfo::Unknown_location{},
                                                .tailcall = t}});
    });
  }
  std::string run(const Tmc::dps<const lambda*>& f) {
    // The true says that the whole term is in tail position. The offset is a variable here and
    // prints as off, while the offset of a hole in a new block prints as a number.
    return shown(Tmc::run(f, true, {.var = dst_, .offset = Tmc::Offset{var(off_)},
                                    .loc = Debuginfo::Unknown_location{}}));
  }

  Arena arena_;
  // Declared after arena_, so the scope opens on a constructed arena and ends before that arena is
  // destroyed.
  Typing_arena::scope in_arena_{arena_};
  const Ident::t* dst_ = Ident::create_local("dst");
  const Ident::t* off_ = Ident::create_local("off");
  const Ident::t* f_dps_ = Ident::create_local("f_dps");
  const Ident::t* x_ = Ident::create_local("x");
  const Ident::t* y_ = Ident::create_local("y");
  const Ident::t* c_ = Ident::create_local("c");
};

TEST_F(Destinations, Parameters) {
  const Ident::t* p = Ident::create_local("p");
  const Tmc::formal_destination formal{.var = dst_, .offset = off_, .loc = Debuginfo::Unknown_location{}};
  // The destination parameters come first, the offset typed as an integer, and p keeps its own
  // Float_value kind after them.
  auto ps = Tmc::add_dst_params(formal, arena_.make_list<Lambda::param>({{p, Lambda::Float_value{}}}));
  ASSERT_EQ(ps.size(), 3u);
  EXPECT_EQ(ps[0], (Lambda::param{dst_, Lambda::Generic_value{}}));
  EXPECT_EQ(ps[1], (Lambda::param{off_, Lambda::Int_value{}}));
  EXPECT_EQ(ps[2], (Lambda::param{p, Lambda::Float_value{}}));
  // The expected strings of the other tests spell the filler of a hole as 24029, and this line
  // ties that number to Tmc::placeholder().
  EXPECT_EQ(shown(Tmc::placeholder()), "24029");
}

TEST_F(Destinations, PlaceholderBlocks) {
  // The destination handed to the body is the hole of the new block, so writing 7 through it has
  // to print as a set of that block at the hole's index.
  auto body = [&](const Tmc::destination& d) { return Tmc::assign_to_dst(d, cint(7)); };
  // The hole at index 0, then at 2; the block is mutable whatever the constructor's flag.
  EXPECT_EQ(shown(Tmc::with_placeholder(block({}, {var(x_)}), body)),
            "(let (block = (makemutable 0 24029 x))\n"
            "  (setfield_ptr(heap-init)_computed block 0 7))");
  EXPECT_EQ(shown(Tmc::with_placeholder(block({var(x_), var(y_)}, {}), body)),
            "(let (block = (makemutable 0 x y 24029))\n"
            "  (setfield_ptr(heap-init)_computed block 2 7))");
}

TEST_F(Destinations, ArgumentsOfPostponedConstructorsAreNamedOnce) {
  const lambda* a = test::add(var(x_), cint(1));
  const lambda* b = test::mutvar(y_);
  int uses = 0;
  // Only arguments whose evaluation must not move get a name: the addition and the read of the
  // mutable y. The plain variable x and the constants stay in place. The names carry the given
  // number 2 and the position in the full block, hole included: a is at 0, the hole at 3, so b
  // becomes block2_arg4.
  const lambda* r = Tmc::name_block_arguments(
      2, block({a, var(x_), cint(3)}, {b, cint(4)}), [&](const Tmc::block_with_hole& named) {
        ++uses;
        return Tmc::apply(named, cint(0));
      });
  // One run of the continuation means one copy of the term built around the named block.
  EXPECT_EQ(uses, 1);
  EXPECT_EQ(shown(r),
            "(let (block2_arg0 = (+ x 1) block2_arg4 = *y)\n"
            "  (makeblock 0 block2_arg0 x 3 0 block2_arg4 4))");
}

TEST_F(Destinations, Shapes) {
  // A constructor without a call is a plain value, written in place.
  EXPECT_EQ(run(Tmc::lambda(Tmc::apply(block({var(x_)}, {}), cint(1)))),
            "(setfield_ptr(heap-init)_computed dst off (makeblock 0 x 1))");
  // A call in the hole: the block with the placeholder, written, then the call, last.
  const lambda* a = test::add(var(y_), cint(1));
  // The addition is bound before the block is built, ahead of the call. The hole follows one
  // argument, so f_dps is told to write at 1.
  EXPECT_EQ(run(Tmc::delay_constructor(block({a}, {var(x_)}), call(var(y_)))),
            "(let (block0_arg0 = (+ y 1) block = (makemutable 0 block0_arg0 24029 x))\n"
            "  (seq (setfield_ptr(heap-init)_computed dst off block)\n"
            "    (apply f_dps block 1 y tailcall)))");
  // Two nested constructors: the inner gets the placeholder, the outer is built around it.
  EXPECT_EQ(run(Tmc::delay_constructor(block({var(x_)}, {}),
                                       Tmc::delay_constructor(block({var(y_)}, {}), call(var(x_))))),
            "(let (block = (makemutable 0 y 24029))\n"
            "  (seq (setfield_ptr(heap-init)_computed dst off (makeblock 0 x block))\n"
            "    (apply f_dps block 1 x tailcall)))");
  // A write on each branch: the constructor is allocated once, before the conditional.
  auto branches = Tmc::map(
      [&](std::pair<const lambda*, const lambda*> p) { return test::if_(var(c_), p.first, p.second); },
      Tmc::pair(call(var(x_)), Tmc::lambda(cint(0))));
  // The destination is used once on each branch, so the pair counts 1 + 1. With a single use, as
  // in the nested case above, the constructor can be postponed; with two, postponing it would put
  // a copy on each branch.
  EXPECT_EQ(branches.use_count, 2);
  EXPECT_EQ(run(Tmc::delay_constructor(block({var(x_)}, {}), branches)),
            "(let (block = (makemutable 0 x 24029))\n"
            "  (seq (setfield_ptr(heap-init)_computed dst off block)\n"
            "    (if c (apply f_dps block 1 x tailcall)\n"
            "      (setfield_ptr(heap-init)_computed block 1 0))))");
}

TEST_F(Destinations, ThreeNestedConstructors) {
  auto arg = [&](int n) { return test::add(var(x_), cint(n)); };
  // Blocks are numbered from the outside in, and their arguments are bound in that order, 0 then 1
  // then 2. Only the innermost block is mutable and holds the placeholder; the two outer ones are
  // built complete around it and written to dst in one step, before the final call fills field 1
  // of the inner block.
  const auto f = Tmc::delay_constructor(
      block({arg(0)}, {}),
      Tmc::delay_constructor(block({arg(1)}, {}), Tmc::delay_constructor(block({arg(2)}, {}), call(var(y_)))));
  EXPECT_EQ(run(f),
            "(let\n"
            "  (block0_arg0 = (+ x 0)\n"
            "   block1_arg0 = (+ x 1)\n"
            "   block2_arg0 = (+ x 2)\n"
            "   block = (makemutable 0 block2_arg0 24029))\n"
            "  (seq\n"
            "    (setfield_ptr(heap-init)_computed dst off\n"
            "      (makeblock 0 block0_arg0 (makeblock 0 block1_arg0 block)))\n"
            "    (apply f_dps block 1 y tailcall)))");
}

}  // namespace
}  // namespace tavik
