// The conventions every node builder shares: the default location and its temporary changes,
// the arena nodes go to, the constant and attribute builders, and `attr`.
#include "tavik/parsing/ast_helper.h"

#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "tests/parsing/ast_helper_fixture.h"

namespace tavik::Ast_helper {
namespace {

using namespace Parsetree;

using Conventions = AstHelperTest;

TEST_F(Conventions, DefaultLocationAtStartUp) {
  EXPECT_EQ(default_loc, Location::none);
  EXPECT_EQ(Core_type::any()->ptyp_loc, Location::none);
}

// Two changes of the default are nested, `outer` around `inner`, so that restoring can be told
// from resetting: after the inner call the default must be `outer`, not `Location::none`. The
// cases differ in how the work ends, since the previous value must come back on a return and on an
// exception alike.
TEST_F(Conventions, WithDefaultLocRestoresTheLocation) {
  const Location::t outer = at(30), inner = at(40);
  struct {
    const char* name;
    std::function<void()> work;  // runs under `inner`
    bool raises;
  } cases[] = {
      {"a normal return", [] {}, false},
      {"an exception", [] { throw std::runtime_error("out"); }, true},
      {"a nested call that returns",
       [&] { with_default_loc(at(50), [] { return 0; }); }, false},
      {"a nested call that raises",
       [&] { with_default_loc(at(50), []() -> int { throw std::runtime_error("out"); }); }, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    with_default_loc(outer, [&] {
      bool raised = false;
      try {
        with_default_loc(inner, [&] {
          c.work();
          // A nested call has put `inner` back.
          EXPECT_EQ(Pattern::any()->ppat_loc, inner);
        });
      } catch (const std::runtime_error&) {
        // Set when the exception has come through `with_default_loc`, and compared below with the
        // case's `raises`. In a raising case the check after `c.work()` is skipped, and the
        // restoring is seen from `outer` alone.
        raised = true;
      }
      EXPECT_EQ(raised, c.raises);
      EXPECT_EQ(default_loc, outer);
      EXPECT_EQ(Expression::unreachable()->pexp_loc, outer);
    });
  }
  EXPECT_EQ(default_loc, Location::none);
  // The result of the work is passed on.
  EXPECT_EQ(with_default_loc(outer, [] { return 7; }), 7);
}

// The fixture already has `a` in scope; a second `arena_scope` on `other` takes over for its
// block, and `a` must be in use again once that scope is destroyed. `other` is declared outside
// the block because `t`, allocated in it, is read at the end.
TEST_F(Conventions, NodesGoToTheArenaInScope) {
  Arena other;
  const core_type* t;
  {
    arena_scope in_other(other);
    size_t before = other.allocated_bytes();
    // `s` asks `a` for its string whichever arena is in scope, so the growth of `other` comes from
    // the node.
    t = Core_type::var(s("a"));
    EXPECT_GT(other.allocated_bytes(), before);
  }
  size_t before = a.allocated_bytes();
  Core_type::var(s("b"));
  EXPECT_GT(a.allocated_bytes(), before);
  EXPECT_EQ(as<Ptyp_var>(t->ptyp_desc)->name, "a");
}

// Integers become literal text with the sign in it: `Constant::int_(-3)` must equal a `PConst_int`
// with literal "-3" and no suffix. The least int32 and int64 are included because their absolute
// values don't fit the same type, so a builder that negated before printing would overflow.
TEST_F(Conventions, Constants) {
  struct {
    const char* name;
    const constant* built;
    const constant* expected;
  } cases[] = {
      {"integer", Constant::integer(s("0x1F"), 'L'),
       a.make(PConst_int{.literal = s("0x1F"), .suffix = 'L'})},
      {"int of a negative", Constant::int_(-3), a.make(PConst_int{.literal = s("-3")})},
      {"int with a suffix", Constant::int_(12, 'z'),
       a.make(PConst_int{.literal = s("12"), .suffix = 'z'})},
      {"int32", Constant::int32(5), a.make(PConst_int{.literal = s("5"), .suffix = 'l'})},
      {"int32, least", Constant::int32(INT32_MIN),
       a.make(PConst_int{.literal = s("-2147483648"), .suffix = 'l'})},
      {"int64", Constant::int64(INT64_MIN),
       a.make(PConst_int{.literal = s("-9223372036854775808"), .suffix = 'L'})},
      {"nativeint", Constant::nativeint(42), a.make(PConst_int{.literal = s("42"), .suffix = 'n'})},
      {"float, not converted", Constant::float_(s("1e1_0")),
       a.make(PConst_float{.literal = s("1e1_0")})},
      {"float with a suffix", Constant::float_(s("1."), 'g'),
       a.make(PConst_float{.literal = s("1."), .suffix = 'g'})},
      {"char", Constant::char_('\n'), a.make(PConst_char{.value = '\n'})},
      {"string", Constant::string(s("x"), {.quotation_delimiter = s("id"), .loc = given}),
       a.make(PConst_string{.text = s("x"), .loc = given, .delimiter = s("id")})},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(test::tree_difference(c.built, c.expected), "");
  }
}

// The location is fixed when the constant is built: the comparison runs after `with_default_loc`
// has restored the earlier default, and must still find `by_default`.
TEST_F(Conventions, StringConstantTakesTheDefaultLocationOfTheCall) {
  const constant* c = with_default_loc(by_default, [&] { return Constant::string(s("x")); });
  EXPECT_EQ(test::tree_difference(c, a.make(PConst_string{.text = s("x"), .loc = by_default})),
            "");
}

TEST_F(Conventions, Attribute) {
  const payload* p = a.make(Payload_type{.type = typ("t")});
  EXPECT_EQ(test::tree_difference(Attribute::mk(name("n"), p, {.loc = given}),
                                  a.make(attribute{
                                      .attr_name = name("n"), .attr_payload = p, .attr_loc = given})),
            "");
  EXPECT_EQ(
      with_default_loc(by_default, [&] { return Attribute::mk(name("n"), p); })->attr_loc,
      by_default);
}

// `attr` appends one attribute to a copy; the node given keeps its own list.
TEST_F(Conventions, AttrAppendsToACopy) {
  const attribute* extra = an_attr("third");
  const opts o{.loc = given, .attrs = attrs};
  // `attributes_of` returns a reference, so one accessor reads the list of a const node and also
  // assigns to that of `same`. `node` points to const, but the copy that `auto` makes of it is
  // mutable.
  auto check = [&](const char* what, auto* node, auto attr, auto attributes_of) {
    SCOPED_TRACE(what);
    auto* copy = attr(node, extra);
    // A failing ASSERT returns from this lambda only, so the calls for the other node kinds still
    // run.
    ASSERT_NE(copy, node);
    EXPECT_EQ(attributes_of(*node), attrs);
    EXPECT_EQ(attributes_of(*copy), a.make_list({attrs[0], attrs[1], extra}));
    // Nothing else changed.
    auto same = *node;
    // Giving `same` the new list makes the attributes equal beforehand; a difference found below
    // is then in another field, such as the location or the description.
    attributes_of(same) = attributes_of(*copy);
    EXPECT_EQ(test::tree_difference(copy, &same), "");
  };
  // Assembled by hand to carry a non-empty location stack, which the options `o` (a location and
  // attributes) don't supply; the copy must keep it.
  const core_type* t = a.make(core_type{.ptyp_desc = constant_node<Ptyp_any>(),
                                        .ptyp_loc = given,
                                        .ptyp_loc_stack = a.make_cons_list({at(1), at(2)}),
                                        .ptyp_attributes = attrs});
  check("core type", t, Core_type::attr, [](auto& n) -> auto& { return n.ptyp_attributes; });
  check("pattern", Pattern::any(o), Pattern::attr,
        [](auto& n) -> auto& { return n.ppat_attributes; });
  check("expression", Expression::unreachable(o), Expression::attr,
        [](auto& n) -> auto& { return n.pexp_attributes; });
  check("module type", Module_type::ident(id("S"), o), Module_type::attr,
        [](auto& n) -> auto& { return n.pmty_attributes; });
  check("module expression", Module_expr::ident(id("M"), o), Module_expr::attr,
        [](auto& n) -> auto& { return n.pmod_attributes; });
  check("class type", Class_type::constr(id("c"), {}, o), Class_type::attr,
        [](auto& n) -> auto& { return n.pcty_attributes; });
  check("class type field", Class_type_field::inherit_(cty("c"), o), Class_type_field::attr,
        [](auto& n) -> auto& { return n.pctf_attributes; });
  check("class expression", Class_expr::constr(id("c"), {}, o), Class_expr::attr,
        [](auto& n) -> auto& { return n.pcl_attributes; });
  check("class field", Class_field::initializer_(exp("e"), o), Class_field::attr,
        [](auto& n) -> auto& { return n.pcf_attributes; });
  // On a node without attributes.
  EXPECT_EQ(Core_type::attr(Core_type::any(), extra)->ptyp_attributes, a.make_list({extra}));
}

}  // namespace
}  // namespace tavik::Ast_helper
