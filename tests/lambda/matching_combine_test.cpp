// The tests that send a value to the compiled cell of its head: constants, constructors of
// ordinary and extensible types, polymorphic variants and array lengths, each with its failure
// action.
#include "tavik/lambda/matching_combine.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/lambda/matching_fixture.h"
#include "tavik/typing/types/btype.h"
#include "tavik/typing/types/typing_arena.h"
#include "tavik/utils/clflags.h"

namespace tavik {
namespace {

using namespace Matching;
using Lambda::lambda;
namespace T = Typedtree;

class Combine_test : public test::Matching_test {
 protected:
  void SetUp() override {
    Matching_test::SetUp();
    declare(
        "type ext = ..\n"
        "type ext += X of int * int | Y | Z of int\n"
        "type o = N | S of int\n"
        "type abc = P1 | P2 | P3\n"
        "type five = K1 | K2 | B1 of int | B2 of int | B3 of int");
    x = arg_var("x");
  }
  // A default environment whose one matrix (a wildcard row) is exit 9.
  static Default_environment::t any_default() { return {{{{Patterns::omega}}, 9}}; }
  const Debuginfo::scoped_location loc = Debuginfo::Unknown_location{};
  const Context::t ctx = Context::start(1);

  compiled_division<constant_key> constants(std::vector<std::pair<const char*, int64_t>> cases,
                                            const char* type) {
    compiled_division<constant_key> d;
    for (auto [p, a] : cases)
      d.cases.emplace_back(&as<T::Tpat_constant>(pat(p, type)->pat_desc)->value, act(a));
    return d;
  }
  compiled_division<constructor_key> constructors(std::vector<std::pair<const char*, const lambda*>> cases,
                                                  const char* type) {
    compiled_division<constructor_key> d;
    for (auto [p, a] : cases) {
      const head h = Patterns::deconstruct(Patterns::view(pat(p, type))).first;
      d.cases.emplace_back(h.pat_desc.constructor, a);
      d.heads.push_back(Patterns::to_omega_pattern(h));
    }
    return d;
  }
  std::string constant(const char* p, const char* type, compiled_division<constant_key> d,
                       T::partial partial = T::partial::Partial) {
    return lam(combine_constant(loc, x, as<T::Tpat_constant>(pat(p, type)->pat_desc)->value, partial,
                                ctx, any_default(), d)
                   .first);
  }
  // The test of the division's constructors (of one type), the first cell's head giving the
  // environment and the head's constructor.
  std::string constructor(compiled_division<constructor_key> d, T::partial partial = T::partial::Total,
                          Default_environment::t def = {}) {
    const T::pattern* first = d.heads.at(0);
    return lam(combine_constructor(loc, x, first->pat_env, d.cases.at(0).first, partial, ctx, def, d).first);
  }
  const lambda* x = nullptr;
};

TEST_F(Combine_test, Constants) {
  EXPECT_EQ(constant("'a'", "char", constants({{"'a'", 1}, {"'b'", 2}}, "char")),
            "(if (!= x 97) (if (!= x 98) (exit 9) 2) 1)");
  // Strings: duplicates keep the first, listed in increasing order; the failure is shared.
  EXPECT_EQ(constant("\"b\"", "string", constants({{"\"b\"", 1}, {"\"a\"", 2}, {"\"b\"", 3}}, "string")),
            "(stringswitch x case \"a\": 2\n"
            "                case \"b\": 1\n"
            "                default: (exit 9))");
  EXPECT_EQ(constant("1", "int", constants({{"1", 1}, {"2", 2}}, "int"), T::partial::Total),
            "(if (>= x 2) 2 1)");
  EXPECT_EQ(constant("1.", "float", constants({{"1.", 1}, {"2.", 2}}, "float")),
            "(if (!=. x 1.) (if (!=. x 2.) (exit 9) 2) 1)");
  EXPECT_EQ(constant("1L", "int64", constants({{"1L", 1}}, "int64")),
            "(if (Int64.!= x 1L) (exit 9) 1)");
}

TEST_F(Combine_test, Constructors) {
  // Two shapes of a list: the value itself as the test in bytecode, isint in native code.
  const auto list = constructors({{"[]", act(1)}, {"_ :: _", act(2)}}, "int list");
  EXPECT_EQ(constructor(list), "(if x 2 1)");
  Clflags::native_code = true;
  EXPECT_EQ(constructor(list), "(if (isint x) 1 2)");
  Clflags::native_code = false;
  // One action, no failure: no test.
  EXPECT_EQ(constructor(constructors({{"[]", act(1)}, {"_ :: _", act(1)}}, "int list")), "1");
  // Constant constructors only, complete: a dispatch over their numbers, no failure.
  EXPECT_EQ(constructor(constructors({{"P1", act(1)}, {"P2", act(2)}, {"P3", act(1)}}, "abc")),
            "(catch (if (!= x 1) (exit 1) 2) with (1) 1)");
  // Constant and block constructors, complete: one switch.
  EXPECT_EQ(constructor(constructors({{"A", act(1)}, {"B", act(2)}, {"C", act(3)}, {"D _", act(4)},
                                           {"E _", act(5)}}, "t")),
            "(switch* x\n case int 0: 1\n case int 1: 2\n case int 2: 3\n case tag 0: 4\n case tag 1: 5)");
  // The missing constructor sent to the default that accepts it: the two-constructor form.
  EXPECT_EQ(constructor(constructors({{"S _", act(1)}}, "o"), T::partial::Partial, any_default()),
            "(if x 1 (exit 9))");
  // Every block constructor to one action.
  EXPECT_EQ(constructor(constructors({{"K1", act(1)}, {"K2", act(2)}, {"B1 _", act(3)},
                                              {"B2 _", act(3)}, {"B3 _", act(3)}}, "five")),
            "(if (isint x) (if x 2 1) 3)");
  // Past the row limit, the negative form: the failure exit is the switch's failure action.
  Clflags::match_context_rows = 1;
  EXPECT_EQ(constructor(constructors({{"A", act(1)}, {"D _", act(4)}}, "t"), T::partial::Partial,
                        any_default()),
            "(switch x case int 0: 1\n"
            "          case tag 0: 4\n"
            "          default: (exit 9))");
}

TEST_F(Combine_test, ExtensionConstructors) {
  const auto d = constructors({{"X _", act(1)}, {"Y", act(2)}, {"Z _", act(3)}}, "ext");
  EXPECT_EQ(constructor(d, T::partial::Partial, any_default()),
            "(if (== x Y) 2\n"
            "  (let (tag =a (field 0 x)) (if (== tag X) 1 (if (== tag Z) 3 (exit 9)))))");
  // Without a failure: the first constructor with arguments is not tested.
  EXPECT_EQ(constructor(d), "(if (== x Y) 2 (let (tag =a (field 0 x)) (if (== tag Z) 3 1)))");
  EXPECT_EQ(constructor(constructors({{"Y", act(2)}}, "ext")), "2");
}

TEST_F(Combine_test, VariantsAndArrays) {
  auto variants = [&](std::vector<std::pair<const char*, int64_t>> cases) {
    compiled_division<variant_key> d;
    for (auto [label, a] : cases) {
      const bool block = label[0] == '+';
      const int h = Btype::hash_variant(block ? label + 1 : label);
      const Types::constructor_tag* tag =
          block ? static_cast<const Types::constructor_tag*>(Typing_arena::current().make(Types::Tag_block{.n = h}))
                : Typing_arena::current().make(Types::Tag_constant{.n = h});
      d.cases.emplace_back(tag, act(a));
    }
    return d;
  };
  auto row_of = [&](const char* type) {
    return Patterns::deconstruct(Patterns::view(pat("`P", type))).first.pat_desc.cstr_row->contents;
  };
  auto variant = [&](const char* type, compiled_division<variant_key> d, T::partial partial) {
    return lam(combine_variant(loc, row_of(type), x, partial, ctx, any_default(), d).first);
  };
  const std::string p = std::to_string(Btype::hash_variant("P"));
  const std::string q = std::to_string(Btype::hash_variant("Q"));
  const char* closed = "[ `P | `Q of int | `R of int ]";
  // Complete: no failure; the constant's action on integers, the hash in field 0 otherwise.
  const std::string complete = variant(closed, variants({{"P", 1}, {"+Q", 2}, {"+R", 3}}), T::partial::Partial);
  EXPECT_EQ(complete.rfind("(if (isint x) 1", 0), 0u);
  EXPECT_NE(complete.find("(let (variant =a (field 0 x))"), std::string::npos);
  EXPECT_EQ(complete.find("exit"), std::string::npos);
  // An open row is never complete.
  EXPECT_NE(variant("[> `P | `Q of int ]", variants({{"P", 1}, {"+Q", 2}}), T::partial::Partial).find("(exit 9)"),
            std::string::npos);
  // Labels without argument only: tests, no tables, no isint.
  EXPECT_EQ(variant(closed, variants({{"P", 1}}), T::partial::Partial), "(if (!= x " + p + ") (exit 9) 1)");
  // Labels with an argument only: integers fail before field 0 is read.
  EXPECT_EQ(variant(closed, variants({{"+Q", 2}}), T::partial::Partial),
            "(if (isint x) (exit 9)\n  (let (variant =a (field 0 x)) (if (!= variant " + q +
                ") (exit 9) 2)))");

  compiled_division<array_key> a;
  a.cases = {{0, act(1)}, {2, act(2)}};
  EXPECT_EQ(lam(combine_array(loc, x, Lambda::array_kind::Generic_array, T::partial::Partial, ctx,
                              any_default(), a)
                    .first),
            "(let (len =a (array.length[gen] x))\n"
            "  (if (>= len 3) (exit 9)\n"
            "    (switch* len case int 0: 1\n"
            "                 case int 1: (exit 9)\n"
            "                 case int 2: 2)))");
}

}  // namespace
}  // namespace tavik
