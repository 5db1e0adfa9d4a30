// What the tests of the node builders share: an arena the builders allocate in, two locations
// (one given, one default), attributes, and small distinct nodes assembled by hand, so that a
// builder is checked against records built without it.
#pragma once

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "tavik/parsing/ast_helper.h"
#include "tests/support/global_state.h"
#include "tests/support/parsetree_tools.h"
#include "tavik/utils/lexing.h"

namespace tavik::Ast_helper {

class AstHelperTest : public test::Fresh_state {
 protected:
  Arena a;
  arena_scope scope{a};

  static Location::t at(int32_t offset) {
    Lexing::position p{interned_string("b.tv"), 1, 0, offset};
    Lexing::position q = p;
    q.char_offset = offset + 2;
    return {p, q, false};
  }
  // Given to builders, and the default while they run.
  const Location::t given = at(10), by_default = at(20);

  arena_string s(std::string_view x) { return a.make_string(x); }
  str name(std::string_view x) { return {s(x), at(1)}; }
  lid id(std::string_view x) { return {Longident::parse(a, x), at(2)}; }
  const Parsetree::attribute* an_attr(std::string_view x) {
    return a.make(Parsetree::attribute{
        .attr_name = name(x), .attr_payload = a.make(Parsetree::Payload_structure{}),
        .attr_loc = at(3)});
  }
  Parsetree::extension ext(std::string_view x) {
    return {name(x), a.make(Parsetree::Payload_structure{})};
  }
  // Two attributes, for the order they must keep.
  const Parsetree::attributes attrs = a.make_list({an_attr("first"), an_attr("second")});

  const Parsetree::core_type* typ(std::string_view v) {
    return a.make(Parsetree::core_type{.ptyp_desc = a.make(Parsetree::Ptyp_var{.name = s(v)}),
                                       .ptyp_loc = at(4)});
  }
  const Parsetree::pattern* pat(std::string_view v) {
    return a.make(Parsetree::pattern{.ppat_desc = a.make(Parsetree::Ppat_var{.name = name(v)}),
                                     .ppat_loc = at(5)});
  }
  const Parsetree::expression* exp(std::string_view v) {
    return a.make(Parsetree::expression{
        .pexp_desc = a.make(Parsetree::Pexp_ident{.lid = id(v)}), .pexp_loc = at(6)});
  }
  const Parsetree::module_type* mty(std::string_view v) {
    return a.make(Parsetree::module_type{
        .pmty_desc = a.make(Parsetree::Pmty_ident{.lid = id(v)}), .pmty_loc = at(7)});
  }
  const Parsetree::module_expr* mod(std::string_view v) {
    return a.make(Parsetree::module_expr{
        .pmod_desc = a.make(Parsetree::Pmod_ident{.lid = id(v)}), .pmod_loc = at(8)});
  }
  const Parsetree::class_type* cty(std::string_view v) {
    return a.make(Parsetree::class_type{
        .pcty_desc = a.make(Parsetree::Pcty_constr{.lid = id(v)}), .pcty_loc = at(9)});
  }
  const Parsetree::class_expr* cl(std::string_view v) {
    return a.make(Parsetree::class_expr{
        .pcl_desc = a.make(Parsetree::Pcl_constr{.lid = id(v)}), .pcl_loc = at(11)});
  }
  const Parsetree::constant* int_constant(std::string_view literal) {
    return a.make(Parsetree::PConst_int{.literal = s(literal)});
  }
  const Asttypes::arg_label* labelled(std::string_view l) {
    return a.make(Asttypes::Labelled{.name = s(l)});
  }

  // One builder of a family with a description: its name, what it must describe, and the call
  // with the optional arguments given.
  template <class Node, class Desc>
  struct builder_case {
    std::string name;
    const Desc* desc;
    std::function<const Node*(const opts&)> build;
  };

  // Each builder, called with a location and attributes and then with neither (under a default
  // location), makes the node `expected` makes of its description, location and attributes.
  template <class Node, class Desc, class Expected>
  void check_builders(const std::vector<builder_case<Node, Desc>>& cases, Expected expected) {
    for (const auto& c : cases) {
      SCOPED_TRACE(c.name);
      EXPECT_EQ(test::tree_difference(c.build({.loc = given, .attrs = attrs}),
                                      expected(c.desc, given, attrs)),
                "");
      const Node* built = with_default_loc(by_default, [&] { return c.build({}); });
      EXPECT_EQ(test::tree_difference(built, expected(c.desc, by_default, {})), "");
    }
  }
};

}  // namespace tavik::Ast_helper
