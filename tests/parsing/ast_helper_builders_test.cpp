// The node builders, family by family: each builder makes its constructor with the arguments in
// their places, under the given or the default location, with the given attributes; the
// rewriting helpers on types; the declaration records with their defaults.
#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "tavik/parsing/ast_helper.h"
#include "tavik/parsing/syntaxerr.h"
#include "tests/parsing/ast_helper_fixture.h"

namespace tavik::Ast_helper {
namespace {

using namespace Parsetree;
using Asttypes::arg_label;
using Asttypes::closed_flag;
using Asttypes::direction_flag;
using Asttypes::mutable_flag;
using Asttypes::override_flag;
using Asttypes::private_flag;
using Asttypes::rec_flag;
using Asttypes::virtual_flag;

using Builders = AstHelperTest;

// ---- Type expressions ----

TEST_F(Builders, CoreTypes) {
  // Two types with different names, so that exchanged arguments give another tree. In the arrow
  // row the expected node has t1 as arg and t2 as res; a builder that put them the other way round
  // would not match it.
  const core_type *t1 = typ("t1"), *t2 = typ("t2");
  // One list serves the tuple, constr and class_ rows. Its order matters, t1 before t2, so a
  // builder that reversed or shortened the list would also be noticed.
  auto types = a.make_list({t1, t2});
  const arg_label* l = labelled("l");
  // The child nodes carry a location of their own, at(1). A builder must hand them on as they are:
  // the location and attributes it is given belong to the new outer node.
  auto field = a.make(object_field{.pof_desc = a.make(Oinherit{.type = t1}), .pof_loc = at(1)});
  auto row = a.make(row_field{.prf_desc = a.make(Rinherit{.type = t2}), .prf_loc = at(1)});
  // The cast gives the braced element the type const object_field*, and the element type of the
  // list follows from it. The same cast stands wherever a list is made straight from a fresh node.
  auto fields = a.make_list({static_cast<const object_field*>(field)});
  auto rows = a.make_list({static_cast<const row_field*>(row)});
  auto labels = a.make_list({s("A"), s("B")});
  // The variables of a Ptyp_poly are str values, as name makes them, while Ptyp_var and Ptyp_alias
  // take the bare result of s. The rows below keep to this distinction.
  auto vars = a.make_list({name("a"), name("b")});
  // A package constraint is a pair of a type's identifier and the type it stands for. The package
  // row hands the identifier and this list over as two arguments and expects them as the two parts
  // of the one package member.
  auto constraints = a.make_list({std::pair{id("t"), t1}});
  using C = builder_case<core_type, core_type_desc>;
  // A row holds a label, the expected description written out by hand, and a call of the builder
  // with the options passed in. The last argument completes the expected description into a whole
  // node, so that location and attributes are stated once for the table and not in each row. A new
  // builder needs just one more row.
  check_builders(
      std::vector<C>{
          {"any", constant_node<Ptyp_any>(), [&](const opts& o) { return Core_type::any(o); }},
          {"var", a.make(Ptyp_var{.name = s("v")}),
           [&](const opts& o) { return Core_type::var(s("v"), o); }},
          {"arrow", a.make(Ptyp_arrow{.label = l, .arg = t1, .res = t2}),
           [&](const opts& o) { return Core_type::arrow(l, t1, t2, o); }},
          {"tuple", a.make(Ptyp_tuple{.types = types}),
           [&](const opts& o) { return Core_type::tuple(types, o); }},
          {"constr", a.make(Ptyp_constr{.lid = id("M.t"), .args = types}),
           [&](const opts& o) { return Core_type::constr(id("M.t"), types, o); }},
          {"object_", a.make(Ptyp_object{.fields = fields, .closed = closed_flag::Open}),
           [&](const opts& o) { return Core_type::object_(fields, closed_flag::Open, o); }},
          {"class_", a.make(Ptyp_class{.lid = id("c"), .args = types}),
           [&](const opts& o) { return Core_type::class_(id("c"), types, o); }},
          {"alias", a.make(Ptyp_alias{.type = t1, .name = s("x")}),
           [&](const opts& o) { return Core_type::alias(t1, s("x"), o); }},
          {"variant",
           a.make(Ptyp_variant{.fields = rows, .closed = closed_flag::Closed, .labels = labels}),
           [&](const opts& o) { return Core_type::variant(rows, closed_flag::Closed, labels, o); }},
          {"poly", a.make(Ptyp_poly{.vars = vars, .type = t2}),
           [&](const opts& o) { return Core_type::poly(vars, t2, o); }},
          {"package", a.make(Ptyp_package{.package = {id("S"), constraints}}),
           [&](const opts& o) { return Core_type::package(id("S"), constraints, o); }},
          {"extension", a.make(Ptyp_extension{.ext = ext("e")}),
           [&](const opts& o) { return Core_type::extension(ext("e"), o); }},
      },
      [&](const core_type_desc* d, const Location::t& l, attributes as) {
        // The parameter l is a location here and hides the label l declared above. The location
        // stack of the node is not set, so a type fresh from a builder is expected to have the
        // default one.
        return a.make(core_type{.ptyp_desc = d, .ptyp_loc = l, .ptyp_attributes = as});
      });
}

// The tag builders of both families take full options and go through the table. The row labels
// carry the family's name because two different builders called tag are tried in this one test.
TEST_F(Builders, RowAndObjectFields) {
  const core_type *t1 = typ("t1"), *t2 = typ("t2");
  auto types = a.make_list({t1, t2});
  // The label, the constant flag and the argument types are three separate arguments that must
  // reach three members of Rtag. The flag is true while the list holds two types, so neither value
  // can be derived from the other.
  check_builders(
      std::vector<builder_case<row_field, row_field_desc>>{
          {"Row_field.tag", a.make(Rtag{.label = name("A"), .constant = true, .types = types}),
           [&](const opts& o) { return Row_field::tag(name("A"), true, types, o); }},
      },
      [&](const row_field_desc* d, const Location::t& l, attributes as) {
        return a.make(row_field{.prf_desc = d, .prf_loc = l, .prf_attributes = as});
      });
  // For an object field the builder is called tag too, but the node it makes is an Omethod: a
  // label with a single type, and no flag or list as in a row field.
  check_builders(
      std::vector<builder_case<object_field, object_field_desc>>{
          {"Object_field.tag", a.make(Omethod{.label = name("m"), .type = t1}),
           [&](const opts& o) { return Object_field::tag(name("m"), t1, o); }},
      },
      [&](const object_field_desc* d, const Location::t& l, attributes as) {
        return a.make(object_field{.pof_desc = d, .pof_loc = l, .pof_attributes = as});
      });

  // The inherited forms take a location only: no attributes.
  EXPECT_EQ(test::tree_difference(
                Row_field::inherit_(t2, {.loc = given}),
                a.make(row_field{.prf_desc = a.make(Rinherit{.type = t2}), .prf_loc = given})),
            "");
  // The builder is called inside the lambda because the default location is in force just while
  // with_default_loc runs it. The expected node names by_default outright. Between them, the two
  // inherit_ checks cover both sources of a location: an explicit one for the row field and the
  // default for the object field.
  EXPECT_EQ(test::tree_difference(
                with_default_loc(by_default, [&] { return Object_field::inherit_(t2); }),
                a.make(object_field{.pof_desc = a.make(Oinherit{.type = t2}),
                                    .pof_loc = by_default})),
            "");
}

// Covers both branches of force_poly: a type that is a Ptyp_poly already, and another type that
// has to be wrapped in one.
TEST_F(Builders, ForcePoly) {
  const core_type* poly =
      Core_type::poly(a.make_list({name("a")}), typ("a"), {.loc = given, .attrs = attrs});
  // This compares pointers, not trees: the very same node must come back. An equal copy would
  // fail, and so would a second Ptyp_poly around the first.
  EXPECT_EQ(Core_type::force_poly(poly), poly);

  // Around anything else, a Ptyp_poly without variables at the type's own location, without
  // the type's attributes.
  const core_type* t = Core_type::constr(id("int"), {}, {.loc = given, .attrs = attrs});
  // A default location is put in force although the result must not use it. The wrapper is
  // expected at given, the location of t, so one that fell back on the default would carry
  // by_default instead. The attributes of t are not lost: they stay on t, which sits unchanged
  // inside the wrapper.
  const core_type* forced = with_default_loc(by_default, [&] { return Core_type::force_poly(t); });
  EXPECT_EQ(test::tree_difference(forced, a.make(core_type{.ptyp_desc = a.make(Ptyp_poly{.type = t}),
                                                           .ptyp_loc = given})),
            "");
}

// `varify_constructors` with the names a and b.
class Varify : public Builders {
 protected:
  // The constructor names to be turned into variables. The same names are reserved: a variable
  // that already bears one of them in the input is an error, which the second test below relies
  // on.
  std::vector<str> names = {name("a"), name("b")};
  // A node as the parser would make it, with attributes and a location stack that the rewrite
  // must keep.
  const core_type* node(const core_type_desc* d, int64_t where = 30) {
    // The stack holds where + 1, so it differs from the node's own location: node(d) is at 30 with
    // 31 on its stack, node(d, 50) at 50 with 51. A rewrite that dropped the stack or filled it
    // from the location would therefore change the tree.
    return a.make(core_type{.ptyp_desc = d,
                            .ptyp_loc = at(where),
                            .ptyp_loc_stack = a.make_cons_list({at(where + 1)}),
                            .ptyp_attributes = a.make_list({an_attr("kept")})});
  }
  // Without a second argument this is a bare constructor, the form that may become a variable.
  // With arguments it is an application, which the rewrite leaves a constructor.
  const core_type* constr(std::string_view c, arena_list<const core_type*> args = {}) {
    return node(a.make(Ptyp_constr{.lid = id(c), .args = args}));
  }
  // Built through node like constr, so var("a") differs from constr("a") in its description alone.
  // That makes it the expected result of rewriting constr("a").
  const core_type* var(std::string_view v) { return node(a.make(Ptyp_var{.name = s(v)})); }
};

// Runs varify_constructors over one input for each form of type and compares the result with a
// tree written by hand. The forms with parts show that the rewrite goes down into them; the names
// of classes, packages, labels and methods must come through unchanged.
TEST_F(Varify, RewritesTheNamedConstructorsOnly) {
  // Input and expected output in pairs: ta must turn into va and tb into vb, with the same
  // location, location stack and attributes, since both members of a pair come from node with its
  // default position.
  const core_type *ta = constr("a"), *tb = constr("b"), *va = var("a"), *vb = var("b");
  // Neither c nor x is among the names, so these two must come through as they are. In particular
  // a variable x is no error; just a variable called a or b would be.
  const core_type *tc = constr("c"), *vx = var("x");
  // Makes a type list from several nodes and casts them to one pointer type, so that the braces
  // have a single element type to deduce.
  auto list = [&](auto... ts) { return a.make_list({static_cast<const core_type*>(ts)...}); };
  const arg_label* nolabel = constant_node<Asttypes::Nolabel>();
  // A method field and its expected form. The type inside is rewritten, while the label m and the
  // field's location, at(40), are kept.
  const object_field* meth = a.make(object_field{
      .pof_desc = a.make(Omethod{.label = name("m"), .type = ta}), .pof_loc = at(40)});
  const object_field* meth_v = a.make(object_field{
      .pof_desc = a.make(Omethod{.label = name("m"), .type = va}), .pof_loc = at(40)});
  // The same for an inherited object type: its location differs from the method's, so the two
  // fields cannot exchange theirs without being noticed.
  const object_field* inh = a.make(object_field{
      .pof_desc = a.make(Oinherit{.type = tb}), .pof_loc = at(41)});
  const object_field* inh_v = a.make(object_field{
      .pof_desc = a.make(Oinherit{.type = vb}), .pof_loc = at(41)});
  // The argument list mixes a named constructor with another one: of (a, c) just the first
  // changes, giving ('a, c). The field has an attribute of its own, which must survive when the
  // field is made anew.
  const row_field* tag = a.make(row_field{
      .prf_desc = a.make(Rtag{.label = name("A"), .types = list(ta, tc)}), .prf_loc = at(42),
      .prf_attributes = a.make_list({an_attr("row")})});
  // The attribute list is made a second time here instead of being shared with the input. The
  // comparison is one of content, not of addresses.
  const row_field* tag_v = a.make(row_field{
      .prf_desc = a.make(Rtag{.label = name("A"), .types = list(va, tc)}), .prf_loc = at(42),
      .prf_attributes = a.make_list({an_attr("row")})});
  // Location and attributes are left at their defaults on both sides, so that this pair differs in
  // nothing but the inherited type.
  const row_field* rinh = a.make(row_field{.prf_desc = a.make(Rinherit{.type = tb})});
  const row_field* rinh_v = a.make(row_field{.prf_desc = a.make(Rinherit{.type = vb})});
  auto labels = a.make_list({s("A")});
  // Builds input and output alike from the type t. Just the right-hand side of the constraint is
  // rewritten; the package name S and the constrained name t are identifiers, not types, and stay.
  auto package = [&](const core_type* t) {
    return a.make(Ptyp_package{.package = {id("S"), a.make_list({std::pair{id("t"), t}})}});
  };
  // Each row gives an input and the tree expected from it; for a type the rewrite must not touch,
  // the two are equal. An applied constructor keeps its head even when the name matches, because a
  // type variable takes no arguments: from b a, the constructor a applied to b, comes 'b a. The
  // qualified M.a is not the name a and stays. The alias and poly rows bind x, since binding a or
  // b there would be an error.
  struct {
    const char* name;
    const core_type* in;
    const core_type* out;
  } cases[] = {
      {"a constructor named", ta, va},
      {"another constructor", tc, tc},
      {"a qualified name", constr("M.a"), constr("M.a")},
      {"a named constructor applied: its argument only", constr("a", list(tb)), constr("a", list(vb))},
      {"an argument of another constructor", constr("t", list(ta)), constr("t", list(va))},
      {"a variable of another name", vx, vx},
      {"any", node(constant_node<Ptyp_any>()), node(constant_node<Ptyp_any>())},
      {"arrow", node(a.make(Ptyp_arrow{.label = nolabel, .arg = ta, .res = constr("list", list(tb))})),
       node(a.make(Ptyp_arrow{.label = nolabel, .arg = va, .res = constr("list", list(vb))}))},
      {"tuple", node(a.make(Ptyp_tuple{.types = list(ta, tc, tb)})),
       node(a.make(Ptyp_tuple{.types = list(va, tc, vb)}))},
      {"object", node(a.make(Ptyp_object{.fields = a.make_list({meth, inh}), .closed = closed_flag::Open})),
       node(a.make(Ptyp_object{.fields = a.make_list({meth_v, inh_v}), .closed = closed_flag::Open}))},
      {"class: the class name is kept", node(a.make(Ptyp_class{.lid = id("a"), .args = list(ta)})),
       node(a.make(Ptyp_class{.lid = id("a"), .args = list(va)}))},
      {"alias of another name", node(a.make(Ptyp_alias{.type = ta, .name = s("x")})),
       node(a.make(Ptyp_alias{.type = va, .name = s("x")}))},
      {"variant", node(a.make(Ptyp_variant{.fields = a.make_list({tag, rinh}), .closed = closed_flag::Closed, .labels = labels})),
       node(a.make(Ptyp_variant{.fields = a.make_list({tag_v, rinh_v}), .closed = closed_flag::Closed, .labels = labels}))},
      {"poly of other names", node(a.make(Ptyp_poly{.vars = a.make_list({name("x")}), .type = ta})),
       node(a.make(Ptyp_poly{.vars = a.make_list({name("x")}), .type = va}))},
      {"package", node(package(ta)), node(package(va))},
      {"extension: its payload is not entered", node(a.make(Ptyp_extension{.ext = ext("a")})),
       node(a.make(Ptyp_extension{.ext = ext("a")}))},
  };
  // The rows are independent, and a mismatch is recorded with EXPECT_EQ, so one wrong form does
  // not keep the later ones from being tried.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // No default location is installed for this call: a rewritten node is expected to have the
    // location of the node it replaces, not one taken from the surroundings.
    EXPECT_EQ(test::tree_difference(Core_type::varify_constructors(names, c.in), c.out), "");
  }
}

// If the input already had a variable 'a, it could not be told apart from the constructor a after
// its rewriting. Such an input must therefore be refused with Reserved_type_variable, wherever the
// name occurs: as a variable, as the name of an alias, or among the variables bound by a poly.
TEST_F(Varify, AVariableWithAReservedNameIsAnError) {
  // Constructors with the reserved names are legitimate in this test as well. In the arrow and
  // poly rows they stand beside the offending variable and must not be what is reported.
  const core_type *ta = constr("a"), *tb = constr("b");
  const arg_label* nolabel = constant_node<Asttypes::Nolabel>();
  // Besides the input, a row gives the location and the name the error must carry. In the alias
  // row both the alias name a and the inner variable b are reserved; a at 70 is expected, so the
  // alias is checked before its type is entered. In the poly row x passes and b is reported at 80,
  // the location of the whole poly node.
  struct {
    const char* name;
    const core_type* in;
    Location::t where;
    std::string variable;
  } cases[] = {
      {"a variable", var("b"), at(30), "b"},
      {"the argument of an arrow", node(a.make(Ptyp_arrow{.label = nolabel, .arg = node(a.make(Ptyp_var{.name = s("a")}), 50), .res = ta})),
       at(50), "a"},
      // The result is rewritten before the argument: its variable is the one reported.
      {"both sides of an arrow",
       node(a.make(Ptyp_arrow{.label = nolabel,
                              .arg = node(a.make(Ptyp_var{.name = s("a")}), 50),
                              .res = node(a.make(Ptyp_var{.name = s("b")}), 60)})),
       at(60), "b"},
      {"an alias", node(a.make(Ptyp_alias{.type = var("b"), .name = s("a")}), 70), at(70), "a"},
      {"a bound variable", node(a.make(Ptyp_poly{.vars = a.make_list({name("x"), name("b")}), .type = tb}), 80),
       at(80), "b"},
  };
  // Each row runs in its own try block, so an expected throw ends just that row and the loop goes
  // on with the next.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    try {
      // The result is dropped on purpose: the call has to throw, and the next statement is reached
      // when it does not.
      Core_type::varify_constructors(names, c.in);
      // Records a failure without leaving the test, so the remaining rows still run. An exception
      // of another type is not caught here and goes up to the test framework.
      ADD_FAILURE() << "no error";
    } catch (const Syntaxerr::Error& e) {
      // get_if gives a null pointer when the error holds another alternative, so the kind of error
      // is checked without a second exception.
      const auto* r = std::get_if<Syntaxerr::Reserved_type_variable>(&e.err());
      // An ASSERT and not an EXPECT, because the lines after it read through r. When it fails it
      // returns from the whole test, and the rows that follow are not tried.
      ASSERT_NE(r, nullptr);
      EXPECT_EQ(r->loc, c.where);
      EXPECT_EQ(r->name, c.variable);
    }
  }
}

// ---- Patterns ----

TEST_F(Builders, Patterns) {
  // Two patterns with different names make the order of arguments visible. In or_ the first must
  // be left and the second right; in tuple and array they keep their order in the list.
  const pattern *p1 = pat("p1"), *p2 = pat("p2");
  auto pats = a.make_list({p1, p2});
  // Different bounds for interval: low must be 1 and high 2. The constant row uses c1 alone.
  const constant *c1 = int_constant("1"), *c2 = int_constant("2");
  // The type variables a constructor pattern binds. They travel with the argument pattern as one
  // pair, so the builder takes a single optional value: either both are there or neither is.
  auto existentials = a.make_list({name("a")});
  auto fields = a.make_list({std::pair{id("l"), p1}});
  // A str_opt without a name still has a location. Unpacking to no name must keep at(1), which is
  // the location of the missing name and not that of the pattern.
  str_opt unnamed{std::nullopt, at(1)};
  using C = builder_case<pattern, pattern_desc>;
  // The construct builder has two rows, because its argument is optional: once with the pair of
  // variables and pattern, once with nullopt, for which the expected node leaves arg unset. A
  // record pattern is Open here, so the flag has to come from the argument.
  check_builders(
      std::vector<C>{
          {"any", constant_node<Ppat_any>(), [&](const opts& o) { return Pattern::any(o); }},
          {"var", a.make(Ppat_var{.name = name("x")}),
           [&](const opts& o) { return Pattern::var(name("x"), o); }},
          {"alias", a.make(Ppat_alias{.pat = p1, .name = name("x")}),
           [&](const opts& o) { return Pattern::alias(p1, name("x"), o); }},
          {"constant", a.make(Ppat_constant{.value = c1}),
           [&](const opts& o) { return Pattern::constant(c1, o); }},
          {"interval", a.make(Ppat_interval{.low = c1, .high = c2}),
           [&](const opts& o) { return Pattern::interval(c1, c2, o); }},
          {"tuple", a.make(Ppat_tuple{.pats = pats}),
           [&](const opts& o) { return Pattern::tuple(pats, o); }},
          {"construct", a.make(Ppat_construct{.lid = id("C"), .arg = std::pair{existentials, p1}}),
           [&](const opts& o) { return Pattern::construct(id("C"), std::pair{existentials, p1}, o); }},
          {"construct without argument", a.make(Ppat_construct{.lid = id("C")}),
           [&](const opts& o) { return Pattern::construct(id("C"), std::nullopt, o); }},
          {"variant", a.make(Ppat_variant{.tag = s("A"), .arg = p1}),
           [&](const opts& o) { return Pattern::variant(s("A"), p1, o); }},
          {"record", a.make(Ppat_record{.fields = fields, .closed = closed_flag::Open}),
           [&](const opts& o) { return Pattern::record(fields, closed_flag::Open, o); }},
          {"array", a.make(Ppat_array{.pats = pats}),
           [&](const opts& o) { return Pattern::array(pats, o); }},
          {"or_", a.make(Ppat_or{.left = p1, .right = p2}),
           [&](const opts& o) { return Pattern::or_(p1, p2, o); }},
          {"constraint_", a.make(Ppat_constraint{.pat = p1, .type = typ("t")}),
           [&](const opts& o) { return Pattern::constraint_(p1, typ("t"), o); }},
          {"type_", a.make(Ppat_type{.lid = id("t")}),
           [&](const opts& o) { return Pattern::type_(id("t"), o); }},
          {"lazy_", a.make(Ppat_lazy{.pat = p1}),
           [&](const opts& o) { return Pattern::lazy_(p1, o); }},
          {"unpack", a.make(Ppat_unpack{.name = unnamed}),
           [&](const opts& o) { return Pattern::unpack(unnamed, o); }},
          {"open_", a.make(Ppat_open{.lid = id("M"), .pat = p2}),
           [&](const opts& o) { return Pattern::open_(id("M"), p2, o); }},
          {"exception_", a.make(Ppat_exception{.pat = p1}),
           [&](const opts& o) { return Pattern::exception_(p1, o); }},
          {"extension", a.make(Ppat_extension{.ext = ext("e")}),
           [&](const opts& o) { return Pattern::extension(ext("e"), o); }},
      },
      [&](const pattern_desc* d, const Location::t& l, attributes as) {
        // Completes the expected pattern in the way the type table does; the location stack is
        // again left at its default.
        return a.make(pattern{.ppat_desc = d, .ppat_loc = l, .ppat_attributes = as});
      });
}

// ---- Expressions ----

TEST_F(Builders, Expressions) {
  // Three expressions, since some builders take that many: ifthenelse must place e1 as condition,
  // e2 as then branch and e3 as else branch, and for_ must keep its start, stop and body apart.
  const expression *e1 = exp("e1"), *e2 = exp("e2"), *e3 = exp("e3");
  const pattern* p = pat("p");
  // For coerce, where the source type t1 and the target type t2 stand next to each other and have
  // the same C++ type. The compiler would accept them in the wrong order.
  const core_type *t1 = typ("t1"), *t2 = typ("t2");
  auto exps = a.make_list({e1, e2});
  const arg_label* l = labelled("l");
  // Bindings, and below them cases, arguments and fields, are made once and used in both halves of
  // a row. The tests here are about where the builder puts a list, not about what is in it.
  auto bindings = a.make_list({static_cast<const value_binding*>(
      a.make(value_binding{.pvb_pat = p, .pvb_expr = e1, .pvb_loc = at(1)}))});
  auto cases = a.make_list({static_cast<const case_*>(a.make(case_{.pc_lhs = p, .pc_rhs = e1}))});
  // Both arguments have the same label and differ just in their expressions, so their order in the
  // list can be seen from the expressions alone.
  auto args = a.make_list({std::pair{l, e1}, std::pair{l, e2}});
  // Record fields are keyed by an identifier made with id, which may be qualified, while the
  // overrides on the next line are keyed by a str, as instance variables are.
  auto fields = a.make_list({std::pair{id("f"), e1}});
  auto overrides = a.make_list({std::pair{name("x"), e2}});
  // A module name is optional, hence a str_opt. Its location, at(1), is that of the name and must
  // not be replaced by the location of the expression.
  str_opt m{s("M"), at(1)};
  const module_expr* me = mod("N");
  // The smallest extension constructor that serves: E as another name for F. For letexception it
  // is opaque, a pointer that must end up in the constructor member.
  const extension_constructor* exn = a.make(extension_constructor{
      .pext_name = name("E"), .pext_kind = a.make(Pext_rebind{.lid = id("F")}), .pext_loc = at(1)});
  const class_structure* body = a.make(class_structure{.pcstr_self = p});
  const open_declaration* open = a.make(open_declaration{.popen_expr = me, .popen_loc = at(1)});
  // op1 is the leading let* and op2 the and* that follows it. Their operators and expressions
  // differ, so a builder that confused the head with the list would be caught.
  const binding_op *op1 = a.make(binding_op{.pbop_op = name("let*"), .pbop_pat = p, .pbop_exp = e1}),
                   *op2 = a.make(binding_op{.pbop_op = name("and*"), .pbop_pat = p, .pbop_exp = e2});
  // The list has the and operators alone. The leading operator is handed over separately and must
  // not be repeated in it.
  auto ands = a.make_list({op2});
  using C = builder_case<expression, expression_desc>;
  // Most rows pair one builder argument with one member. In letop the shape changes: the builder
  // takes the operator, the list and the body one by one, and must gather them in a letop record
  // that Pexp_letop then points to. The flags Rec and Down are given explicitly, so that they have
  // to be passed through.
  check_builders(
      std::vector<C>{
          {"ident", a.make(Pexp_ident{.lid = id("x")}),
           [&](const opts& o) { return Expression::ident(id("x"), o); }},
          {"constant", a.make(Pexp_constant{.value = int_constant("3")}),
           [&](const opts& o) { return Expression::constant(int_constant("3"), o); }},
          {"let_", a.make(Pexp_let{.rec = rec_flag::Rec, .bindings = bindings, .body = e2}),
           [&](const opts& o) { return Expression::let_(rec_flag::Rec, bindings, e2, o); }},
          {"fun_", a.make(Pexp_fun{.label = l, .default_ = e1, .pat = p, .body = e2}),
           [&](const opts& o) { return Expression::fun_(l, e1, p, e2, o); }},
          {"function_", a.make(Pexp_function{.cases = cases}),
           [&](const opts& o) { return Expression::function_(cases, o); }},
          {"apply", a.make(Pexp_apply{.fn = e3, .args = args}),
           [&](const opts& o) { return Expression::apply(e3, args, o); }},
          {"match_", a.make(Pexp_match{.exp = e1, .cases = cases}),
           [&](const opts& o) { return Expression::match_(e1, cases, o); }},
          {"try_", a.make(Pexp_try{.exp = e2, .cases = cases}),
           [&](const opts& o) { return Expression::try_(e2, cases, o); }},
          {"tuple", a.make(Pexp_tuple{.exps = exps}),
           [&](const opts& o) { return Expression::tuple(exps, o); }},
          {"construct", a.make(Pexp_construct{.lid = id("C"), .arg = e1}),
           [&](const opts& o) { return Expression::construct(id("C"), e1, o); }},
          {"variant", a.make(Pexp_variant{.tag = s("A"), .arg = e2}),
           [&](const opts& o) { return Expression::variant(s("A"), e2, o); }},
          {"record", a.make(Pexp_record{.fields = fields, .base = e2}),
           [&](const opts& o) { return Expression::record(fields, e2, o); }},
          {"field", a.make(Pexp_field{.exp = e1, .field = id("f")}),
           [&](const opts& o) { return Expression::field(e1, id("f"), o); }},
          {"setfield", a.make(Pexp_setfield{.record = e1, .field = id("f"), .value = e2}),
           [&](const opts& o) { return Expression::setfield(e1, id("f"), e2, o); }},
          {"array", a.make(Pexp_array{.exps = exps}),
           [&](const opts& o) { return Expression::array(exps, o); }},
          {"ifthenelse", a.make(Pexp_ifthenelse{.cond = e1, .then_exp = e2, .else_exp = e3}),
           [&](const opts& o) { return Expression::ifthenelse(e1, e2, e3, o); }},
          {"sequence", a.make(Pexp_sequence{.first = e1, .second = e2}),
           [&](const opts& o) { return Expression::sequence(e1, e2, o); }},
          {"while_", a.make(Pexp_while{.cond = e1, .body = e2}),
           [&](const opts& o) { return Expression::while_(e1, e2, o); }},
          {"for_",
           a.make(Pexp_for{.pat = p, .start = e1, .stop = e2, .direction = direction_flag::Down,
                           .body = e3}),
           [&](const opts& o) { return Expression::for_(p, e1, e2, direction_flag::Down, e3, o); }},
          {"constraint_", a.make(Pexp_constraint{.exp = e1, .type = t1}),
           [&](const opts& o) { return Expression::constraint_(e1, t1, o); }},
          {"coerce", a.make(Pexp_coerce{.exp = e1, .from = t1, .to = t2}),
           [&](const opts& o) { return Expression::coerce(e1, t1, t2, o); }},
          {"send", a.make(Pexp_send{.exp = e1, .method = name("m")}),
           [&](const opts& o) { return Expression::send(e1, name("m"), o); }},
          {"new_", a.make(Pexp_new{.lid = id("c")}),
           [&](const opts& o) { return Expression::new_(id("c"), o); }},
          {"setinstvar", a.make(Pexp_setinstvar{.name = name("x"), .value = e2}),
           [&](const opts& o) { return Expression::setinstvar(name("x"), e2, o); }},
          {"override", a.make(Pexp_override{.fields = overrides}),
           [&](const opts& o) { return Expression::override(overrides, o); }},
          {"letmodule", a.make(Pexp_letmodule{.name = m, .mod = me, .body = e1}),
           [&](const opts& o) { return Expression::letmodule(m, me, e1, o); }},
          {"letexception", a.make(Pexp_letexception{.constructor = exn, .body = e1}),
           [&](const opts& o) { return Expression::letexception(exn, e1, o); }},
          {"assert_", a.make(Pexp_assert{.exp = e1}),
           [&](const opts& o) { return Expression::assert_(e1, o); }},
          {"lazy_", a.make(Pexp_lazy{.exp = e2}),
           [&](const opts& o) { return Expression::lazy_(e2, o); }},
          {"poly", a.make(Pexp_poly{.exp = e1, .type = t1}),
           [&](const opts& o) { return Expression::poly(e1, t1, o); }},
          {"object_", a.make(Pexp_object{.body = body}),
           [&](const opts& o) { return Expression::object_(body, o); }},
          {"newtype", a.make(Pexp_newtype{.name = name("t"), .body = e1}),
           [&](const opts& o) { return Expression::newtype(name("t"), e1, o); }},
          {"pack", a.make(Pexp_pack{.mod = me}),
           [&](const opts& o) { return Expression::pack(me, o); }},
          {"open_", a.make(Pexp_open{.decl = open, .body = e1}),
           [&](const opts& o) { return Expression::open_(open, e1, o); }},
          {"letop", a.make(Pexp_letop{.op = a.make(letop{.let_ = op1, .ands = ands, .body = e3})}),
           [&](const opts& o) { return Expression::letop(op1, ands, e3, o); }},
          {"extension", a.make(Pexp_extension{.ext = ext("e")}),
           [&](const opts& o) { return Expression::extension(ext("e"), o); }},
          {"unreachable", constant_node<Pexp_unreachable>(),
           [&](const opts& o) { return Expression::unreachable(o); }},
      },
      [&](const expression_desc* d, const Location::t& l, attributes as) {
        // The expected expression gets the location and attributes of the run. Inside this lambda
        // l is the location, not the argument label declared at the top of the test.
        return a.make(expression{.pexp_desc = d, .pexp_loc = l, .pexp_attributes = as});
      });
}

// These two builders do not take the usual options, which is why they are called directly and not
// through a table: a case has no location or attributes to give, and a binding operator takes its
// location as an ordinary argument.
TEST_F(Builders, CasesAndBindingOperators) {
  const pattern* p = pat("p");
  const expression *g = exp("g"), *e = exp("e");
  // Guard and right-hand side are both expressions and could be exchanged unseen by the compiler;
  // g and e have different names for that reason.
  EXPECT_EQ(test::tree_difference(Expression::case_(p, g, e),
                                  a.make(case_{.pc_lhs = p, .pc_guard = g, .pc_rhs = e})),
            "");
  // With nullopt as guard, the expected case does not set pc_guard at all: no guard must mean an
  // unset member, not some expression that is always true.
  EXPECT_EQ(test::tree_difference(Expression::case_(p, std::nullopt, e),
                                  a.make(case_{.pc_lhs = p, .pc_rhs = e})),
            "");
  // The location is an argument like the others: the default plays no part.
  const binding_op* op = with_default_loc(
      by_default, [&] { return Expression::binding_op(name("let+"), p, e, given); });
  // by_default was in force during the call, yet the operator is expected at given. A builder that
  // preferred the default to its argument would fail here.
  EXPECT_EQ(test::tree_difference(op, a.make(binding_op{.pbop_op = name("let+"),
                                                        .pbop_pat = p,
                                                        .pbop_exp = e,
                                                        .pbop_loc = given})),
            "");
}

// ---- Module types and module expressions ----

TEST_F(Builders, ModuleTypes) {
  // The same module type S is the functor's parameter type and the base of with_. The functor's
  // result is another one, R, so parameter and result cannot be confused.
  const module_type* m = mty("S");
  auto items = a.make_list({static_cast<const signature_item*>(a.make(signature_item{
      .psig_desc = a.make(Psig_attribute{.attr = an_attr("a")}), .psig_loc = at(1)}))});
  // A named functor parameter; the case of a parameter without a name or type, Unit, is taken by
  // the module expressions below.
  const functor_parameter* param = a.make(Named{.name = {s("X"), at(1)}, .mty = m});
  // Pwith_module is one kind of constraint. The cast turns it into a pointer to with_constraint,
  // the type the list is expected to hold.
  auto constraints = a.make_list({static_cast<const with_constraint*>(
      a.make(Pwith_module{.lid = id("A"), .target = id("B")}))});
  // The ident and alias builders take the same kind of argument and differ just in the constructor
  // they make, Pmty_ident or Pmty_alias. The expected descriptions are what tells them apart.
  check_builders(
      std::vector<builder_case<module_type, module_type_desc>>{
          {"ident", a.make(Pmty_ident{.lid = id("S")}),
           [&](const opts& o) { return Module_type::ident(id("S"), o); }},
          {"alias", a.make(Pmty_alias{.lid = id("M")}),
           [&](const opts& o) { return Module_type::alias(id("M"), o); }},
          {"signature", a.make(Pmty_signature{.items = items}),
           [&](const opts& o) { return Module_type::signature(items, o); }},
          {"functor_", a.make(Pmty_functor{.param = param, .result = mty("R")}),
           [&](const opts& o) { return Module_type::functor_(param, mty("R"), o); }},
          {"with_", a.make(Pmty_with{.mty = m, .constraints = constraints}),
           [&](const opts& o) { return Module_type::with_(m, constraints, o); }},
          {"typeof_", a.make(Pmty_typeof{.mod = mod("M")}),
           [&](const opts& o) { return Module_type::typeof_(mod("M"), o); }},
          {"extension", a.make(Pmty_extension{.ext = ext("e")}),
           [&](const opts& o) { return Module_type::extension(ext("e"), o); }},
      },
      [&](const module_type_desc* d, const Location::t& l, attributes as) {
        return a.make(module_type{.pmty_desc = d, .pmty_loc = l, .pmty_attributes = as});
      });
}

TEST_F(Builders, ModuleExpressions) {
  // A structure with a single item suffices: the builder has to store the list, whatever items are
  // in it.
  auto items = a.make_list({static_cast<const structure_item*>(a.make(structure_item{
      .pstr_desc = a.make(Pstr_attribute{.attr = an_attr("a")}), .pstr_loc = at(1)}))});
  // A Unit parameter has no fields, so its node comes from constant_node, as for the other
  // constructors without arguments in these tables.
  const functor_parameter* unit = constant_node<Unit>();
  // Functor and argument of apply are both module expressions, hence the two names: F must land in
  // functor and X in argument.
  const module_expr *f = mod("F"), *x = mod("X");
  check_builders(
      std::vector<builder_case<module_expr, module_expr_desc>>{
          {"ident", a.make(Pmod_ident{.lid = id("M")}),
           [&](const opts& o) { return Module_expr::ident(id("M"), o); }},
          {"structure", a.make(Pmod_structure{.items = items}),
           [&](const opts& o) { return Module_expr::structure(items, o); }},
          {"functor_", a.make(Pmod_functor{.param = unit, .body = x}),
           [&](const opts& o) { return Module_expr::functor_(unit, x, o); }},
          {"apply", a.make(Pmod_apply{.functor = f, .argument = x}),
           [&](const opts& o) { return Module_expr::apply(f, x, o); }},
          {"constraint_", a.make(Pmod_constraint{.mod = x, .mty = mty("S")}),
           [&](const opts& o) { return Module_expr::constraint_(x, mty("S"), o); }},
          {"unpack", a.make(Pmod_unpack{.exp = exp("e")}),
           [&](const opts& o) { return Module_expr::unpack(exp("e"), o); }},
          {"extension", a.make(Pmod_extension{.ext = ext("e")}),
           [&](const opts& o) { return Module_expr::extension(ext("e"), o); }},
      },
      [&](const module_expr_desc* d, const Location::t& l, attributes as) {
        return a.make(module_expr{.pmod_desc = d, .pmod_loc = l, .pmod_attributes = as});
      });
}

// ---- Signature and structure items ----
//
// Items have no attributes: their builders take a location only, but for the constructors that
// carry a list of their own.

TEST_F(Builders, SignatureItems) {
  // The declarations that follow have just the members they need. An item builder merely wraps a
  // declaration, so the same pointer stands in the expected description and in the call, and its
  // content plays no part.
  const value_description* vd = a.make(value_description{.pval_name = name("v"), .pval_type = typ("t")});
  // Used by type_ and by type_subst. Just the first takes a recursion flag, and the two must make
  // different constructors from the same list.
  auto tds = a.make_list({static_cast<const type_declaration*>(a.make(type_declaration{
      .ptype_name = name("t"), .ptype_kind = constant_node<Ptype_abstract>()}))});
  const type_extension* te = a.make(type_extension{.ptyext_path = id("t")});
  const type_exception* tx = a.make(type_exception{.ptyext_constructor = a.make(extension_constructor{
      .pext_name = name("E"), .pext_kind = a.make(Pext_rebind{.lid = id("F")})})});
  // Serves alone for module_ and in a list for rec_module, where both the expected node and the
  // call make their own list around the same declaration.
  const module_declaration* md = a.make(module_declaration{.pmd_name = {s("M"), at(1)}, .pmd_type = mty("S")});
  const module_substitution* ms = a.make(module_substitution{.pms_name = name("M"), .pms_manifest = id("N")});
  // Shared by modtype and modtype_subst, which take the same record: the declaration does not say
  // which of the two it is, so the constructor has to.
  const module_type_declaration* mtd = a.make(module_type_declaration{.pmtd_name = name("S")});
  const open_description* od = a.make(open_description{.popen_expr = id("M")});
  const include_description* id_ = a.make(include_description{.pincl_mod = mty("S")});
  // In a signature, class_ and class_type both hold class descriptions, so one list is enough for
  // the two rows. In a structure they hold different records, and the test for structures needs
  // two lists.
  auto cds = a.make_list({static_cast<const class_description*>(
      a.make(class_description{.pci_name = name("c"), .pci_expr = cty("ct")}))});
  // Items go through a table of their own instead of check_builders, because their builders take a
  // loc_only. The two extension rows are the exception: that builder accepts attributes too, so
  // the lambda makes new options from o.loc and adds them. They belong to the description, not to
  // the item. When o.loc is empty, passing it on must count as giving no location.
  struct {
    const char* name;
    const signature_item_desc* desc;
    std::function<const signature_item*(const loc_only&)> build;
  } cases[] = {
      {"value", a.make(Psig_value{.decl = vd}), [&](auto& o) { return Signature_item::value(vd, o); }},
      {"type_", a.make(Psig_type{.rec = rec_flag::Nonrec, .decls = tds}),
       [&](auto& o) { return Signature_item::type_(rec_flag::Nonrec, tds, o); }},
      {"type_subst", a.make(Psig_typesubst{.decls = tds}),
       [&](auto& o) { return Signature_item::type_subst(tds, o); }},
      {"type_extension", a.make(Psig_typext{.decl = te}),
       [&](auto& o) { return Signature_item::type_extension(te, o); }},
      {"exception_", a.make(Psig_exception{.decl = tx}),
       [&](auto& o) { return Signature_item::exception_(tx, o); }},
      {"module_", a.make(Psig_module{.decl = md}), [&](auto& o) { return Signature_item::module_(md, o); }},
      {"mod_subst", a.make(Psig_modsubst{.decl = ms}),
       [&](auto& o) { return Signature_item::mod_subst(ms, o); }},
      {"rec_module", a.make(Psig_recmodule{.decls = a.make_list({md})}),
       [&](auto& o) { return Signature_item::rec_module(a.make_list({md}), o); }},
      {"modtype", a.make(Psig_modtype{.decl = mtd}),
       [&](auto& o) { return Signature_item::modtype(mtd, o); }},
      {"modtype_subst", a.make(Psig_modtypesubst{.decl = mtd}),
       [&](auto& o) { return Signature_item::modtype_subst(mtd, o); }},
      {"open_", a.make(Psig_open{.decl = od}), [&](auto& o) { return Signature_item::open_(od, o); }},
      {"include_", a.make(Psig_include{.decl = id_}),
       [&](auto& o) { return Signature_item::include_(id_, o); }},
      {"class_", a.make(Psig_class{.decls = cds}), [&](auto& o) { return Signature_item::class_(cds, o); }},
      {"class_type", a.make(Psig_class_type{.decls = cds}),
       [&](auto& o) { return Signature_item::class_type(cds, o); }},
      {"attribute", a.make(Psig_attribute{.attr = an_attr("a")}),
       [&](auto& o) { return Signature_item::attribute(an_attr("a"), o); }},
      {"extension without attributes", a.make(Psig_extension{.ext = ext("e")}),
       [&](auto& o) { return Signature_item::extension(ext("e"), {.loc = o.loc}); }},
      {"extension", a.make(Psig_extension{.ext = ext("e"), .attrs = attrs}),
       [&](auto& o) { return Signature_item::extension(ext("e"), {.loc = o.loc, .attrs = attrs}); }},
  };
  // Each build function is called twice, once for each source of the location, so it must make a
  // new item on each call and keep no state between them.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // First the explicit location. It must appear on the item itself; the declaration inside keeps
    // the location it was made with.
    EXPECT_EQ(test::tree_difference(c.build({.loc = given}),
                                    a.make(signature_item{.psig_desc = c.desc, .psig_loc = given})),
              "");
    // Then empty options, so the builder has to take the location from the default. The call is
    // made inside the lambda, for outside it by_default would not be in force.
    EXPECT_EQ(test::tree_difference(with_default_loc(by_default, [&] { return c.build({}); }),
                                    a.make(signature_item{.psig_desc = c.desc, .psig_loc = by_default})),
              "");
  }
}

// The counterpart for structures: the same scheme of two runs for each row, with definitions in
// place of descriptions where the two kinds of item differ.
TEST_F(Builders, StructureItems) {
  const expression* e = exp("e");
  auto vbs = a.make_list({static_cast<const value_binding*>(
      a.make(value_binding{.pvb_pat = pat("p"), .pvb_expr = e}))});
  // The same record as for a value in a signature, here with the list of primitive names filled,
  // as suits an external declaration.
  const value_description* vd = a.make(value_description{
      .pval_name = name("v"), .pval_type = typ("t"), .pval_prim = a.make_list({s("prim")})});
  // The kind is Ptype_open this time. Like the rest of the declaration it passes through the
  // builder unread.
  auto tds = a.make_list({static_cast<const type_declaration*>(a.make(type_declaration{
      .ptype_name = name("t"), .ptype_kind = constant_node<Ptype_open>()}))});
  const type_extension* te = a.make(type_extension{.ptyext_path = id("t")});
  const type_exception* tx = a.make(type_exception{.ptyext_constructor = a.make(extension_constructor{
      .pext_name = name("E"), .pext_kind = a.make(Pext_rebind{.lid = id("F")})})});
  // A module in a structure is a binding to a module expression, where a signature has a
  // declaration with a module type. As before, the record is used alone and in a list.
  const module_binding* mb = a.make(module_binding{.pmb_name = {s("M"), at(1)}, .pmb_expr = mod("N")});
  const module_type_declaration* mtd = a.make(module_type_declaration{.pmtd_name = name("S")});
  // To open something in a structure takes a module expression, in a signature just an identifier.
  // The two records differ in type but share their member names, hence the different make calls in
  // the two tests.
  const open_declaration* od = a.make(open_declaration{.popen_expr = mod("M")});
  const include_declaration* inc = a.make(include_declaration{.pincl_mod = mod("M")});
  // Class declarations have a class expression as body, the class type declarations after them a
  // class type. The two lists have different types, so class_ and class_type cannot be given each
  // other's.
  auto cds = a.make_list({static_cast<const class_declaration*>(
      a.make(class_declaration{.pci_name = name("c"), .pci_expr = cl("c")}))});
  auto ctds = a.make_list({static_cast<const class_type_declaration*>(
      a.make(class_type_declaration{.pci_name = name("c"), .pci_expr = cty("ct")}))});
  // The eval builder has two rows because a Pstr_eval holds attributes itself: once they are left
  // out and the expected description does not set them, once they are given and must be found in
  // the description. A structure item has no place for them.
  struct {
    const char* name;
    const structure_item_desc* desc;
    std::function<const structure_item*(const loc_only&)> build;
  } cases[] = {
      {"eval without attributes", a.make(Pstr_eval{.exp = e}),
       [&](auto& o) { return Structure_item::eval(e, {.loc = o.loc}); }},
      {"eval", a.make(Pstr_eval{.exp = e, .attrs = attrs}),
       [&](auto& o) { return Structure_item::eval(e, {.loc = o.loc, .attrs = attrs}); }},
      {"value", a.make(Pstr_value{.rec = rec_flag::Rec, .bindings = vbs}),
       [&](auto& o) { return Structure_item::value(rec_flag::Rec, vbs, o); }},
      {"primitive", a.make(Pstr_primitive{.decl = vd}),
       [&](auto& o) { return Structure_item::primitive(vd, o); }},
      {"type_", a.make(Pstr_type{.rec = rec_flag::Rec, .decls = tds}),
       [&](auto& o) { return Structure_item::type_(rec_flag::Rec, tds, o); }},
      {"type_extension", a.make(Pstr_typext{.decl = te}),
       [&](auto& o) { return Structure_item::type_extension(te, o); }},
      {"exception_", a.make(Pstr_exception{.decl = tx}),
       [&](auto& o) { return Structure_item::exception_(tx, o); }},
      {"module_", a.make(Pstr_module{.binding = mb}), [&](auto& o) { return Structure_item::module_(mb, o); }},
      {"rec_module", a.make(Pstr_recmodule{.bindings = a.make_list({mb})}),
       [&](auto& o) { return Structure_item::rec_module(a.make_list({mb}), o); }},
      {"modtype", a.make(Pstr_modtype{.decl = mtd}),
       [&](auto& o) { return Structure_item::modtype(mtd, o); }},
      {"open_", a.make(Pstr_open{.decl = od}), [&](auto& o) { return Structure_item::open_(od, o); }},
      {"class_", a.make(Pstr_class{.decls = cds}), [&](auto& o) { return Structure_item::class_(cds, o); }},
      {"class_type", a.make(Pstr_class_type{.decls = ctds}),
       [&](auto& o) { return Structure_item::class_type(ctds, o); }},
      {"include_", a.make(Pstr_include{.decl = inc}),
       [&](auto& o) { return Structure_item::include_(inc, o); }},
      {"attribute", a.make(Pstr_attribute{.attr = an_attr("a")}),
       [&](auto& o) { return Structure_item::attribute(an_attr("a"), o); }},
      {"extension", a.make(Pstr_extension{.ext = ext("e"), .attrs = attrs}),
       [&](auto& o) { return Structure_item::extension(ext("e"), {.loc = o.loc, .attrs = attrs}); }},
  };
  // The same two runs as for signature items. For eval and extension the second run passes an
  // empty o.loc inside new options, and the default must still be found.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(test::tree_difference(c.build({.loc = given}),
                                    a.make(structure_item{.pstr_desc = c.desc, .pstr_loc = given})),
              "");
    EXPECT_EQ(test::tree_difference(with_default_loc(by_default, [&] { return c.build({}); }),
                                    a.make(structure_item{.pstr_desc = c.desc, .pstr_loc = by_default})),
              "");
  }
}

// ---- Classes ----

TEST_F(Builders, ClassTypes) {
  // Type arguments of a class constructor. They come after the class name in the call, and the
  // builder must keep them as a list even when there is just one.
  auto args = a.make_list({typ("a")});
  // Made by the builder under test and not by hand. The signature row uses the same pointer on
  // both sides and so says nothing about its content; the check at the end of the test does.
  const class_signature* sig = Class_signature::mk(typ("self"), {});
  const open_description* od = a.make(open_description{.popen_expr = id("M")});
  // In arrow and open_ the inner class types have names of their own, r and c, which ties the
  // result and the body to their members.
  check_builders(
      std::vector<builder_case<class_type, class_type_desc>>{
          {"constr", a.make(Pcty_constr{.lid = id("c"), .args = args}),
           [&](const opts& o) { return Class_type::constr(id("c"), args, o); }},
          {"signature", a.make(Pcty_signature{.body = sig}),
           [&](const opts& o) { return Class_type::signature(sig, o); }},
          {"arrow", a.make(Pcty_arrow{.label = labelled("l"), .arg = typ("t"), .res = cty("r")}),
           [&](const opts& o) { return Class_type::arrow(labelled("l"), typ("t"), cty("r"), o); }},
          {"extension", a.make(Pcty_extension{.ext = ext("e")}),
           [&](const opts& o) { return Class_type::extension(ext("e"), o); }},
          {"open_", a.make(Pcty_open{.decl = od, .body = cty("c")}),
           [&](const opts& o) { return Class_type::open_(od, cty("c"), o); }},
      },
      [&](const class_type_desc* d, const Location::t& l, attributes as) {
        return a.make(class_type{.pcty_desc = d, .pcty_loc = l, .pcty_attributes = as});
      });
  // Checks the signature made at the top. The expected record does not set its fields, so an empty
  // list given to mk must equal the default.
  EXPECT_EQ(test::tree_difference(sig, a.make(class_signature{.pcsig_self = typ("self")})), "");
}

TEST_F(Builders, ClassTypeFields) {
  // Constraint fields have two types side by side, so they must differ: t1 is expected first and
  // t2 second.
  const core_type *t1 = typ("t1"), *t2 = typ("t2");
  // For val_ and method_ the builder takes its parts one by one but stores them as a single value.
  // Flags from different enumerations stand in the middle, with the name first and the type last.
  check_builders(
      std::vector<builder_case<class_type_field, class_type_field_desc>>{
          {"inherit_", a.make(Pctf_inherit{.type = cty("c")}),
           [&](const opts& o) { return Class_type_field::inherit_(cty("c"), o); }},
          // One four-tuple.
          {"val_",
           a.make(Pctf_val{.value = {name("x"), mutable_flag::Mutable, virtual_flag::Virtual, t1}}),
           [&](const opts& o) {
             // Four arguments and then the options. With x, Mutable, Virtual and t1, the value
             // expected is the tuple of these in the same order.
             return Class_type_field::val_(name("x"), mutable_flag::Mutable, virtual_flag::Virtual,
                                           t1, o);
           }},
          {"method_",
           a.make(Pctf_method{.value = {name("m"), private_flag::Private, virtual_flag::Concrete, t2}}),
           [&](const opts& o) {
             // The method has Concrete where the value above has Virtual, so between the two rows
             // both states of the flag are passed through.
             return Class_type_field::method_(name("m"), private_flag::Private,
                                              virtual_flag::Concrete, t2, o);
           }},
          {"constraint_", a.make(Pctf_constraint{.value = {t1, t2}}),
           [&](const opts& o) { return Class_type_field::constraint_(t1, t2, o); }},
          {"extension", a.make(Pctf_extension{.ext = ext("e")}),
           [&](const opts& o) { return Class_type_field::extension(ext("e"), o); }},
      },
      [&](const class_type_field_desc* d, const Location::t& l, attributes as) {
        // Completes the expected field for the table. The attribute builder is left out of it,
        // because its options have no attributes to pass.
        return a.make(class_type_field{.pctf_desc = d, .pctf_loc = l, .pctf_attributes = as});
      });
  // An attribute standing as a field has no attributes of its own.
  EXPECT_EQ(test::tree_difference(
                Class_type_field::attribute(an_attr("a"), {.loc = given}),
                a.make(class_type_field{.pctf_desc = a.make(Pctf_attribute{.attr = an_attr("a")}),
                                        .pctf_loc = given})),
            "");
}

TEST_F(Builders, ClassExpressions) {
  // These are type arguments for constr, while args below are labelled expressions for apply: two
  // lists that look alike in the calls but have different element types.
  auto targs = a.make_list({typ("a")});
  // The variable hides the type str in this test, so a located name cannot be declared with that
  // type further down here. Like the signature in the class type test, it is made by its builder
  // and checked after the table.
  const class_structure* str = Class_structure::mk(pat("self"), {});
  const pattern* p = pat("p");
  const expression* e = exp("e");
  auto args = a.make_list({std::pair{labelled("l"), e}});
  auto vbs = a.make_list({static_cast<const value_binding*>(
      a.make(value_binding{.pvb_pat = p, .pvb_expr = e}))});
  const open_description* od = a.make(open_description{.popen_expr = id("M")});
  // In fun_ the default value is an expression that is given here and must land in default_,
  // between the label and the pattern. The let_ row passes Rec, so the flag has to come from the
  // call.
  check_builders(
      std::vector<builder_case<class_expr, class_expr_desc>>{
          {"constr", a.make(Pcl_constr{.lid = id("c"), .args = targs}),
           [&](const opts& o) { return Class_expr::constr(id("c"), targs, o); }},
          {"structure", a.make(Pcl_structure{.body = str}),
           [&](const opts& o) { return Class_expr::structure(str, o); }},
          {"fun_", a.make(Pcl_fun{.label = labelled("l"), .default_ = e, .pat = p, .body = cl("b")}),
           [&](const opts& o) { return Class_expr::fun_(labelled("l"), e, p, cl("b"), o); }},
          {"apply", a.make(Pcl_apply{.fn = cl("f"), .args = args}),
           [&](const opts& o) { return Class_expr::apply(cl("f"), args, o); }},
          {"let_", a.make(Pcl_let{.rec = rec_flag::Rec, .bindings = vbs, .body = cl("b")}),
           [&](const opts& o) { return Class_expr::let_(rec_flag::Rec, vbs, cl("b"), o); }},
          {"constraint_", a.make(Pcl_constraint{.cl = cl("c"), .type = cty("t")}),
           [&](const opts& o) { return Class_expr::constraint_(cl("c"), cty("t"), o); }},
          {"extension", a.make(Pcl_extension{.ext = ext("e")}),
           [&](const opts& o) { return Class_expr::extension(ext("e"), o); }},
          {"open_", a.make(Pcl_open{.decl = od, .body = cl("b")}),
           [&](const opts& o) { return Class_expr::open_(od, cl("b"), o); }},
      },
      [&](const class_expr_desc* d, const Location::t& l, attributes as) {
        return a.make(class_expr{.pcl_desc = d, .pcl_loc = l, .pcl_attributes = as});
      });
  // The structure row just compares a pointer with itself as far as the body goes, so the body
  // gets this check: the pattern for self is set and the empty field list equals the default.
  EXPECT_EQ(test::tree_difference(str, a.make(class_structure{.pcstr_self = pat("self")})), "");
}

TEST_F(Builders, ClassFields) {
  const core_type *t1 = typ("t1"), *t2 = typ("t2");
  const expression* e = exp("e");
  // The two kinds of field body: a virtual one has a type and no expression, a concrete one an
  // override flag and an expression. They are made by the builders and then used in the table as
  // parts.
  const class_field_kind* virt = Class_field::virtual_(t1);
  const class_field_kind* conc = Class_field::concrete(override_flag::Override, e);
  // Both kinds are compared with hand-made nodes before the table uses them. There they stand on
  // both sides of a row, where a mistake in them could not be seen.
  EXPECT_EQ(test::tree_difference(virt, a.make(Field_virtual{.type = t1})), "");
  EXPECT_EQ(test::tree_difference(
                conc, a.make(Field_concrete{.override = override_flag::Override, .exp = e})),
            "");
  // The name given to the inherited class. It is a str with its own location, passed to inherit_
  // as the third argument.
  str alias = name("super");
  // The value is virtual and the method concrete, so both kinds of body pass through a row. For
  // val_ and method_ name, flag and body are stored together as one triple.
  check_builders(
      std::vector<builder_case<class_field, class_field_desc>>{
          // Three arguments, not one tuple.
          {"inherit_", a.make(Pcf_inherit{.override = override_flag::Fresh, .cl = cl("c"), .alias = alias}),
           [&](const opts& o) { return Class_field::inherit_(override_flag::Fresh, cl("c"), alias, o); }},
          {"val_", a.make(Pcf_val{.value = {name("x"), mutable_flag::Mutable, virt}}),
           [&](const opts& o) { return Class_field::val_(name("x"), mutable_flag::Mutable, virt, o); }},
          {"method_", a.make(Pcf_method{.value = {name("m"), private_flag::Private, conc}}),
           [&](const opts& o) { return Class_field::method_(name("m"), private_flag::Private, conc, o); }},
          {"constraint_", a.make(Pcf_constraint{.value = {t1, t2}}),
           [&](const opts& o) { return Class_field::constraint_(t1, t2, o); }},
          {"initializer_", a.make(Pcf_initializer{.exp = e}),
           [&](const opts& o) { return Class_field::initializer_(e, o); }},
          {"extension", a.make(Pcf_extension{.ext = ext("e")}),
           [&](const opts& o) { return Class_field::extension(ext("e"), o); }},
      },
      [&](const class_field_desc* d, const Location::t& l, attributes as) {
        return a.make(class_field{.pcf_desc = d, .pcf_loc = l, .pcf_attributes = as});
      });
  // An attribute as a field again stands outside the table. This one is checked with the default
  // location, where the class type test gave an explicit one.
  EXPECT_EQ(test::tree_difference(
                with_default_loc(by_default, [&] { return Class_field::attribute(an_attr("a")); }),
                a.make(class_field{.pcf_desc = a.make(Pcf_attribute{.attr = an_attr("a")}),
                                   .pcf_loc = by_default})),
            "");
}

// ---- Declarations ----

// With only their positional arguments: the stated defaults, the default location, no
// attributes.
TEST_F(Builders, DeclarationDefaults) {
  const core_type* t = typ("t");
  const module_type* m = mty("S");
  const module_expr* me = mod("M");
  const pattern* p = pat("p");
  const expression* e = exp("e");
  // The name has its location, at(1), and the record another, by_default. Both occur in the
  // expected module records, so taking one for the other would be noticed.
  str_opt mname{s("M"), at(1)};
  const Location::t d = by_default;
  const auto* abstract = constant_node<Ptype_abstract>();
  // A constructor without arguments has an empty tuple of them, not a missing value. Both
  // Type_declaration::constructor and Type_extension::decl are expected to supply this node when
  // no arguments are given.
  const auto* no_args = a.make(Pcstr_tuple{});
  // The built parameter is a function, not a node: it must be called while the default location is
  // in force. Both parameters are auto because the record type changes from call to call. The
  // label is added to the message, so a failure says which builder it was.
  auto check = [&](const char* what, auto built, auto expected) {
    EXPECT_EQ(test::tree_difference(with_default_loc(d, built), expected), "") << what;
  };
  check("Value_description.mk", [&] { return Value_description::mk(name("v"), t); },
        a.make(value_description{.pval_name = name("v"), .pval_type = t, .pval_loc = d}));
  check("Module_declaration.mk", [&] { return Module_declaration::mk(mname, m); },
        a.make(module_declaration{.pmd_name = mname, .pmd_type = m, .pmd_loc = d}));
  check("Module_substitution.mk", [&] { return Module_substitution::mk(name("M"), id("N")); },
        a.make(module_substitution{.pms_name = name("M"), .pms_manifest = id("N"), .pms_loc = d}));
  // The type is left out and stays unset in the expected record. A missing type is how an abstract
  // module type is represented.
  check("Module_type_declaration.mk: abstract",
        [&] { return Module_type_declaration::mk(name("S")); },
        a.make(module_type_declaration{.pmtd_name = name("S"), .pmtd_loc = d}));
  check("Module_binding.mk", [&] { return Module_binding::mk(mname, me); },
        a.make(module_binding{.pmb_name = mname, .pmb_expr = me, .pmb_loc = d}));
  // Open_infos::mk is chosen by the type of its argument: an identifier gives an open_description,
  // a module expression, in the next check, an open_declaration.
  check("Open_infos.mk: a description, Fresh", [&] { return Open_infos::mk(id("M")); },
        a.make(open_description{
            .popen_expr = id("M"), .popen_override = override_flag::Fresh, .popen_loc = d}));
  check("Open_infos.mk: a declaration", [&] { return Open_infos::mk(me); },
        a.make(open_declaration{
            .popen_expr = me, .popen_override = override_flag::Fresh, .popen_loc = d}));
  // The same choice for include: a module type gives a description, a module expression a
  // declaration. Changing the type of an argument here silently changes which overload is tested.
  check("Include_infos.mk: a description", [&] { return Include_infos::mk(m); },
        a.make(include_description{.pincl_mod = m, .pincl_loc = d}));
  check("Include_infos.mk: a declaration", [&] { return Include_infos::mk(me); },
        a.make(include_declaration{.pincl_mod = me, .pincl_loc = d}));
  check("Value_binding.mk", [&] { return Value_binding::mk(p, e); },
        a.make(value_binding{.pvb_pat = p, .pvb_expr = e, .pvb_loc = d}));
  // Class_infos::mk likewise makes a declaration from a class expression and, in the check after
  // it, a description from a class type. Both are Concrete unless told otherwise.
  check("Class_infos.mk: a declaration", [&] { return Class_infos::mk(name("c"), cl("c")); },
        a.make(class_declaration{.pci_virt = virtual_flag::Concrete,
                                 .pci_name = name("c"),
                                 .pci_expr = cl("c"),
                                 .pci_loc = d}));
  check("Class_infos.mk: a description", [&] { return Class_infos::mk(name("c"), cty("c")); },
        a.make(class_description{.pci_virt = virtual_flag::Concrete,
                                 .pci_name = name("c"),
                                 .pci_expr = cty("c"),
                                 .pci_loc = d}));
  // Parameters, constraints and manifest are left at their defaults as well. The kind must be the
  // abstract node and not an unset pointer.
  check("Type_declaration.mk: abstract, public", [&] { return Type_declaration::mk(name("t")); },
        a.make(type_declaration{.ptype_name = name("t"),
                                .ptype_kind = abstract,
                                .ptype_private = private_flag::Public,
                                .ptype_loc = d}));
  check("Type_declaration.constructor: no variables, no arguments, no result",
        [&] { return Type_declaration::constructor(name("C")); },
        a.make(constructor_declaration{.pcd_name = name("C"), .pcd_args = no_args, .pcd_loc = d}));
  check("Type_declaration.field: immutable", [&] { return Type_declaration::field(name("f"), t); },
        a.make(label_declaration{
            .pld_name = name("f"), .pld_mutable = mutable_flag::Immutable, .pld_type = t, .pld_loc = d}));
  // Made outside check and with an explicit location, so the default cannot reach it. In the next
  // checks by_default is therefore expected on the enclosing record alone, while the constructor
  // inside stays at given.
  const extension_constructor* rebound = Type_extension::rebind(name("E"), id("F"), {.loc = given});
  check("Type_extension.mk", [&] { return Type_extension::mk(id("t"), a.make_list({rebound})); },
        a.make(type_extension{.ptyext_path = id("t"),
                              .ptyext_constructors = a.make_list({rebound}),
                              .ptyext_private = private_flag::Public,
                              .ptyext_loc = d}));
  // Expected to wrap the constructor in a type_exception. The location member is ptyexn_loc,
  // although the constructor member beside it starts with ptyext.
  check("Type_extension.mk_exception", [&] { return Type_extension::mk_exception(rebound); },
        a.make(type_exception{.ptyext_constructor = rebound, .ptyexn_loc = d}));
  // Passed as a ready-made kind to constructor, and used again as the expected kind of rebind,
  // which has to build an equal one from the identifier alone.
  const extension_constructor_kind* kind = a.make(Pext_rebind{.lid = id("F")});
  check("Type_extension.constructor", [&] { return Type_extension::constructor(name("E"), kind); },
        a.make(extension_constructor{.pext_name = name("E"), .pext_kind = kind, .pext_loc = d}));
  // With no options decl makes a Pext_decl with an empty argument tuple, and neither variables nor
  // a result type.
  check("Type_extension.decl", [&] { return Type_extension::decl(name("E")); },
        a.make(extension_constructor{
            .pext_name = name("E"), .pext_kind = a.make(Pext_decl{.args = no_args}), .pext_loc = d}));
  check("Type_extension.rebind", [&] { return Type_extension::rebind(name("E"), id("F")); },
        a.make(extension_constructor{.pext_name = name("E"), .pext_kind = kind, .pext_loc = d}));
}

// With every optional argument given, each lands in its field.
TEST_F(Builders, DeclarationOptions) {
  // t1 and t2 take different roles where both occur: in the type declaration t2 is the manifest,
  // in the constructors t1 is the argument and t2 the result.
  const core_type *t1 = typ("t1"), *t2 = typ("t2");
  const Location::t l = given;
  // A parameter is a type paired with its variance and injectivity. Both are stated here, so a
  // builder that dropped the annotations would give another tree.
  type_parameters params = a.make_list(
      {std::pair{t1, std::pair{Asttypes::variance::Contravariant, Asttypes::injectivity::Injective}}});
  // A constraint is a triple: the two types that are set equal and the location of the constraint,
  // which is separate from that of the declaration.
  auto cstrs = a.make_list({std::tuple{t1, t2, at(1)}});
  // A record kind, even without fields, is not the abstract kind that mk falls back on, so the
  // kind given has to be used.
  const type_kind* kind = a.make(Ptype_record{});
  auto vars = a.make_list({name("a")});
  const constructor_arguments* args = a.make(Pcstr_tuple{.types = a.make_list({t1})});
  auto prim = a.make_list({s("prim_p")});
  const module_type* m = mty("S");
  // Unlike the check of the test above, this one takes finished nodes. The calls pass an explicit
  // location, so there is no need to run them under a default.
  auto check = [&](const char* what, auto built, auto expected) {
    EXPECT_EQ(test::tree_difference(built, expected), "") << what;
  };
  check("Value_description.mk",
        Value_description::mk(name("v"), t1, {.loc = l, .attrs = attrs, .prim = prim}),
        a.make(value_description{.pval_name = name("v"),
                                 .pval_type = t1,
                                 .pval_prim = prim,
                                 .pval_attributes = attrs,
                                 .pval_loc = l}));
  check("Module_type_declaration.mk",
        Module_type_declaration::mk(name("S"), {.loc = l, .attrs = attrs, .typ = m}),
        a.make(module_type_declaration{
            .pmtd_name = name("S"), .pmtd_type = m, .pmtd_attributes = attrs, .pmtd_loc = l}));
  // Override replaces the Fresh that the defaults test expects from the same builder. Any value
  // equal to a default would prove nothing about the option.
  check("Open_infos.mk: open!",
        Open_infos::mk(id("M"), {.loc = l, .attrs = attrs, .override = override_flag::Override}),
        a.make(open_description{.popen_expr = id("M"),
                                .popen_override = override_flag::Override,
                                .popen_loc = l,
                                .popen_attributes = attrs}));
  check("Class_infos.mk",
        Class_infos::mk(name("c"), cl("c"),
                        {.loc = l, .attrs = attrs, .virt = virtual_flag::Virtual, .params = params}),
        a.make(class_declaration{.pci_virt = virtual_flag::Virtual,
                                 .pci_params = params,
                                 .pci_name = name("c"),
                                 .pci_expr = cl("c"),
                                 .pci_loc = l,
                                 .pci_attributes = attrs}));
  // Sets all the options together, so one that lands in another's member is caught. Private, a
  // record kind and a manifest replace the defaults Public, abstract and none.
  check("Type_declaration.mk",
        Type_declaration::mk(name("t"), {.loc = l,
                                         .attrs = attrs,
                                         .params = params,
                                         .cstrs = cstrs,
                                         .kind = kind,
                                         .priv = private_flag::Private,
                                         .manifest = t2}),
        a.make(type_declaration{.ptype_name = name("t"),
                                .ptype_params = params,
                                .ptype_cstrs = cstrs,
                                .ptype_kind = kind,
                                .ptype_private = private_flag::Private,
                                .ptype_manifest = t2,
                                .ptype_attributes = attrs,
                                .ptype_loc = l}));
  // Variables, arguments and result are stored directly in the constructor_declaration. For an
  // extension constructor the same three options go one level deeper, as the last check shows.
  check("Type_declaration.constructor",
        Type_declaration::constructor(
            name("C"), {.loc = l, .attrs = attrs, .vars = vars, .args = args, .res = t2}),
        a.make(constructor_declaration{.pcd_name = name("C"),
                                       .pcd_vars = vars,
                                       .pcd_args = args,
                                       .pcd_res = t2,
                                       .pcd_loc = l,
                                       .pcd_attributes = attrs}));
  check("Type_declaration.field",
        Type_declaration::field(name("f"), t1,
                                {.loc = l, .attrs = attrs, .mut = mutable_flag::Mutable}),
        a.make(label_declaration{.pld_name = name("f"),
                                 .pld_mutable = mutable_flag::Mutable,
                                 .pld_type = t1,
                                 .pld_loc = l,
                                 .pld_attributes = attrs}));
  // The list of constructors is a positional argument and is given empty here, so the expected
  // record does not set it. Parameters and privacy come from the options.
  check("Type_extension.mk",
        Type_extension::mk(id("t"), {},
                           {.loc = l, .attrs = attrs, .params = params, .priv = private_flag::Private}),
        a.make(type_extension{.ptyext_path = id("t"),
                              .ptyext_params = params,
                              .ptyext_private = private_flag::Private,
                              .ptyext_loc = l,
                              .ptyext_attributes = attrs}));
  // The options are divided between two nodes: vars, args and res go into the Pext_decl, while the
  // location and the attributes stay on the extension_constructor that points to it.
  check("Type_extension.decl",
        Type_extension::decl(name("E"),
                             {.loc = l, .attrs = attrs, .vars = vars, .args = args, .res = t2}),
        a.make(extension_constructor{
            .pext_name = name("E"),
            .pext_kind = a.make(Pext_decl{.vars = vars, .args = args, .res = t2}),
            .pext_loc = l,
            .pext_attributes = attrs}));
}

}  // namespace
}  // namespace tavik::Ast_helper
