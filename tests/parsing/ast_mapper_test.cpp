// The default mapper: what it rebuilds, in which order it visits, and records that replace some
// of its operations.
#include "tavik/parsing/ast_mapper.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tavik/parsing/ast_helper.h"
#include "tests/parsing/ast_helper_fixture.h"

namespace tavik::Ast_mapper {
namespace {

using namespace Parsetree;
namespace H = Ast_helper;

// Adds shorthands for the smallest expression, pattern and structure to the shared fixture, and
// `visits`, which turns one traversal into a list of texts that a test can compare with an
// expected order.
class AstMapperTest : public H::AstHelperTest {
 protected:
  const expression* ident(std::string_view x) { return H::Expression::ident(id(x)); }
  const pattern* var(std::string_view x) { return H::Pattern::var(name(x)); }
  structure item(const expression* e) { return a.make_list({H::Structure_item::eval(e)}); }

  // The texts of the identifiers and variables the record's `expression` and `pattern`
  // operations are given, in the order they are given them.
  std::vector<std::string> visits(const structure& str) {
    std::vector<std::string> seen;
    // A copy: `default_mapper` stays as it is, and the replaced operations below can still
    // delegate to it.
    mapper m = default_mapper;
    // The text is recorded on entry, before the children are mapped. Delegating with `self` rather
    // than `default_mapper` is what keeps both recorders active in the subtrees; with the default
    // record, nothing below the first expression would be seen.
    m.expression = [&seen](const mapper& self, const expression* e) {
      if (auto* i = dyn_as<Pexp_ident>(e->pexp_desc)) seen.push_back(Longident::last(i->lid.txt).str());
      return default_mapper.expression(self, e);
    };
    m.pattern = [&seen](const mapper& self, const pattern* p) {
      // The prefix tells a bound variable from an identifier of the same name, since both kinds go
      // into one list.
      if (auto* v = dyn_as<Ppat_var>(p->ppat_desc)) seen.push_back("p:" + v->name.txt.str());
      return default_mapper.pattern(self, p);
    };
    // The rebuilt tree is dropped; the call matters for what it appends to `seen`.
    m.structure(m, str);
    return seen;
  }
};

TEST_F(AstMapperTest, RebuildsEveryConstructorIntoAnEqualTree) {
  test::tree_samples samples = test::every_constructor(a);
  // A constructor without a sample would go untested while the comparisons below still passed, so
  // the test stops here if there is one.
  ASSERT_TRUE(samples.missing.empty());
  const mapper& m = default_mapper;
  structure str = m.structure(m, samples.str);
  signature sg = m.signature(m, samples.sg);
  // The comparison yields a text that is empty for equal trees, so a failure prints the difference
  // itself.
  EXPECT_EQ(test::tree_difference(samples.str, str), "");
  EXPECT_EQ(test::tree_difference(samples.sg, sg), "");
  // New records, not the input's.
  for (size_t i = 0; i < str.size(); ++i) EXPECT_NE(str[i], samples.str[i]);
  // Items are compared by address: an equal item that was handed through instead of being rebuilt
  // fails here.
  for (size_t i = 0; i < sg.size(); ++i) EXPECT_NE(sg[i], samples.sg[i]);
}

// What the samples leave empty or at their defaults: lists of texts, labels, flags, variances,
// several attributes in order.
TEST_F(AstMapperTest, KeepsTextsFlagsAndListsAsTheyAre) {
  using namespace Asttypes;
  auto prims = a.make_list({s("prim_a"), s("prim_b")});
  const value_description* vd =
      H::Value_description::mk(name("v"), typ("a"), {.loc = given, .attrs = attrs, .prim = prims});
  // The two parameters differ in variance and in injectivity, so swapping them or resetting either
  // flag to a common value makes the trees differ.
  type_parameters params = a.make_list({std::pair{typ("a"), std::pair{variance::Covariant,
                                                                      injectivity::Injective}},
                                        std::pair{typ("b"), std::pair{variance::Contravariant,
                                                                      injectivity::NoInjectivity}}});
  const type_declaration* td = H::Type_declaration::mk(
      name("t"), {.loc = given,
                  .params = params,
                  .cstrs = a.make_list({std::tuple{typ("a"), typ("b"), at(12)}}),
                  .priv = private_flag::Private,
                  .manifest = typ("c")});
  // The element type is spelled out because nested braces give `make_list` nothing to deduce from,
  // and because the two labels have different types that must both convert to `const arg_label*`.
  const expression* app = H::Expression::apply(
      ident("f"), a.make_list<std::pair<const arg_label*, const expression*>>(
                      {{labelled("l"), ident("x")}, {a.make(Optional{.name = s("o")}), ident("y")}}));
  structure str = a.make_list({H::Structure_item::primitive(vd),
                               H::Structure_item::type_(rec_flag::Nonrec,
                                                        a.make_list({td})),
                               H::Structure_item::eval(app, {.attrs = attrs})});
  EXPECT_EQ(test::tree_difference(str, default_mapper.structure(default_mapper, str)), "");
}

TEST_F(AstMapperTest, DropsLocationStacksAndAttributesOfFloatingFields) {
  auto stack = a.make_cons_list({at(30), at(31)});
  // Built directly rather than through the helper so that the location stack can be set; the
  // description is borrowed from a helper-made identifier. The stack has two entries, so an empty
  // result shows that it was dropped.
  const expression* e = a.make(expression{.pexp_desc = as<Pexp_ident>(ident("x")->pexp_desc),
                                          .pexp_loc = given,
                                          .pexp_loc_stack = stack});
  EXPECT_TRUE(default_mapper.expression(default_mapper, e)->pexp_loc_stack.empty());

  // The field has attributes in two places: the floating one in its description and the list
  // `attrs` beside it. The list is lost in mapping, while the floating attribute and the location
  // survive.
  const class_field* f = a.make(class_field{
      .pcf_desc = a.make(Pcf_attribute{.attr = an_attr("floating")}), .pcf_loc = given,
      .pcf_attributes = attrs});
  const class_field* mapped = default_mapper.class_field(default_mapper, f);
  EXPECT_TRUE(mapped->pcf_attributes.empty());
  EXPECT_EQ(mapped->pcf_loc, given);
  EXPECT_EQ(test::tree_difference(as<Pcf_attribute>(mapped->pcf_desc)->attr,
                                  as<Pcf_attribute>(f->pcf_desc)->attr),
            "");
}

// The fields of a node are visited backwards, but the elements of a list inside a field go
// forwards. For `let x = e1 and y = e2 in body` this gives the body first, then the binding of
// `x`, then that of `y`. Operations with side effects depend on this order.
TEST_F(AstMapperTest, VisitsFieldsFromLastToFirst) {
  using H::Expression::apply;
  using H::Expression::case_;
  // The two kinds of binding differ: a `let` binding gives its expression before its pattern
  // (`e1`, `p:x`), a binding operator its pattern before its expression (`p:b`, `eb`). A case runs
  // from right-hand side to pattern.
  struct {
    const char* name;
    const expression* e;
    std::vector<std::string> order;
  } cases[] = {
      {"arguments before the function",
       apply(ident("f"), a.make_list({std::pair{labelled("l"), ident("a")},
                                      std::pair{labelled("m"), ident("b")}})),
       {"a", "b", "f"}},
      {"the body before the bindings, bindings in order",
       H::Expression::let_(Asttypes::rec_flag::Nonrec,
                           a.make_list({H::Value_binding::mk(var("x"), ident("e1")),
                                        H::Value_binding::mk(var("y"), ident("e2"))}),
                           ident("body")),
       {"body", "e1", "p:x", "e2", "p:y"}},
      {"else, then, condition",
       H::Expression::ifthenelse(ident("c"), ident("t"), ident("e")), {"e", "t", "c"}},
      {"cases before the scrutinee; right-hand side, guard, pattern",
       H::Expression::match_(ident("s"), a.make_list({case_(var("p"), ident("g"), ident("r"))})),
       {"r", "g", "p:p", "s"}},
      {"base before the fields",
       H::Expression::record(a.make_list({std::pair{id("l1"), ident("v1")},
                                          std::pair{id("l2"), ident("v2")}}),
                             ident("base")),
       {"base", "v1", "v2"}},
      {"for: body, bounds, index",
       H::Expression::for_(var("i"), ident("lo"), ident("hi"), Asttypes::direction_flag::Up,
                           ident("body")),
       {"body", "hi", "lo", "p:i"}},
      {"letop: body, the ands in order, the first operator",
       H::Expression::letop(H::Expression::binding_op(name("let*"), var("a"), ident("ea"), given),
                            a.make_list({H::Expression::binding_op(name("and*"), var("b"),
                                                                   ident("eb"), given)}),
                            ident("body")),
       {"body", "p:b", "eb", "p:a", "ea"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Each call makes its own recorder and list, so nothing carries over from one row to the next.
    auto seen = visits(item(c.e));
    EXPECT_EQ(seen, c.order);
  }
}

// The location operation replaced: every location of the tree is the new one, in names,
// string constants, attributes and every record; the file names of the samples are gone.
TEST_F(AstMapperTest, LocationOverrideReachesEveryLocation) {
  test::tree_samples samples = test::every_constructor(a);
  Lexing::position p{interned_string("replaced.tv"), 7, 70, 77};
  const Location::t replaced{p, p, true};
  mapper m = default_mapper;
  // The old location is ignored, so any location that still has its old value afterwards did not
  // pass through this operation.
  m.location = [&](const mapper&, Location::t) { return replaced; };
  // Searching the serialized bytes covers the whole tree at once, with no need to walk each kind
  // of node for its locations.
  std::string str = structure_to_bytes(m.structure(m, samples.str));
  std::string sg = signature_to_bytes(m.signature(m, samples.sg));
  for (const std::string* bytes : {&str, &sg}) {
    // This also guards the two checks below: if the bytes held no file names in readable form,
    // those would pass without showing anything.
    EXPECT_NE(bytes->find("replaced.tv"), std::string::npos);
    EXPECT_EQ(bytes->find("sample.tv"), std::string::npos);
    EXPECT_EQ(bytes->find("other.tv"), std::string::npos);
  }
}

TEST_F(AstMapperTest, LocationOverrideLeavesConstantsWithoutLocationsAlone) {
  mapper m = default_mapper;
  m.location = [&](const mapper&, Location::t) { return by_default; };
  const constant* unchanged[] = {H::Constant::int_(3), H::Constant::char_('c'),
                                 H::Constant::float_(s("1.5"), 'g'), H::Constant::int64(7)};
  // The comparison is between pointers: a constant that has no location comes back as the same
  // object, not as an equal copy.
  for (const constant* c : unchanged) EXPECT_EQ(m.constant(m, c), c);

  // A string constant does carry a location. It goes in as `given` and must come out as
  // `by_default`, with text and delimiter untouched.
  const constant* str = H::Constant::string(s("text"), {.quotation_delimiter = s("id"), .loc = given});
  auto* mapped = as<PConst_string>(m.constant(m, str));
  EXPECT_EQ(mapped->loc, by_default);
  EXPECT_EQ(mapped->text, "text");
  EXPECT_EQ(mapped->delimiter, std::optional(s("id")));
}

// A replaced core_type is reached inside row and object fields, which have no operation.
TEST_F(AstMapperTest, ReplacedOperationAppliesAtEveryDepth) {
  mapper m = default_mapper;
  // Turns the type variable `a` into `b` and leaves the rest to the default with `self`, so that
  // nested types come back here. The lambda captures nothing, which is why it takes the arena from
  // `H::arena()` and not from the fixture.
  m.core_type = [](const mapper& self, const core_type* t) {
    if (auto* v = dyn_as<Ptyp_var>(t->ptyp_desc); v && v->name == "a")
      return H::Core_type::var(H::arena().make_string("b"), {.loc = t->ptyp_loc});
    return default_mapper.core_type(self, t);
  };
  // The variable `a` occurs four times in the two types: in a tag and in an inherited part, once
  // each for the row and for the object. The expected types have `b` in those places.
  const core_type* row = H::Core_type::variant(
      a.make_list({H::Row_field::tag(name("A"), false, a.make_list({typ("a")})),
                   H::Row_field::inherit_(typ("a"))}),
      Asttypes::closed_flag::Closed, std::nullopt);
  const core_type* obj = H::Core_type::object_(
      a.make_list({H::Object_field::tag(name("m"), typ("a")), H::Object_field::inherit_(typ("a"))}),
      Asttypes::closed_flag::Open);
  const core_type* expected_row = H::Core_type::variant(
      a.make_list({H::Row_field::tag(name("A"), false, a.make_list({typ("b")})),
                   H::Row_field::inherit_(typ("b"))}),
      Asttypes::closed_flag::Closed, std::nullopt);
  const core_type* expected_obj = H::Core_type::object_(
      a.make_list({H::Object_field::tag(name("m"), typ("b")), H::Object_field::inherit_(typ("b"))}),
      Asttypes::closed_flag::Open);
  // Deep inside a module: struct let x = (e : row * obj) end
  auto wrap = [&](const core_type* t) {
    // From the outer structure the type is reached through a packed module, an inner structure and
    // a constraint. Input and expected tree get the same wrapping, so a difference can come from
    // the types alone.
    const expression* e = H::Expression::constraint_(ident("e"), t);
    return item(H::Expression::pack(H::Module_expr::structure(item(e))));
  };
  const core_type* tuple = H::Core_type::tuple(a.make_list({row, obj}));
  const core_type* expected = H::Core_type::tuple(a.make_list({expected_row, expected_obj}));
  EXPECT_EQ(test::tree_difference(m.structure(m, wrap(tuple)), wrap(expected)), "");
}

TEST_F(AstMapperTest, CasesAndCaseAreSeparateOperations) {
  int calls = 0;
  mapper counting_case = default_mapper;
  counting_case.case_ = [&calls](const mapper& self, const case_* c) {
    ++calls;
    return default_mapper.case_(self, c);
  };
  // Copied from `counting_case`, so it still has the counter. A count of zero therefore means that
  // `case_` was not called, not that nobody was counting.
  mapper bypassing = counting_case;
  bypassing.cases = [](const mapper&, arena_list<const case_*> l) { return l; };

  // The one-element list is shared by a `function`, a `match` and a `try`. Each of them maps it
  // through `cases`, whose default calls `case_` per element, hence three calls.
  auto cs = a.make_list({H::Expression::case_(var("x"), std::nullopt, ident("y"))});
  structure str = item(H::Expression::sequence(
      H::Expression::function_(cs),
      H::Expression::sequence(H::Expression::match_(ident("s"), cs),
                              H::Expression::try_(ident("s"), cs))));
  counting_case.structure(counting_case, str);
  EXPECT_EQ(calls, 3);
  // Both records increment the same variable, so it must be reset between the two runs.
  calls = 0;
  bypassing.structure(bypassing, str);
  EXPECT_EQ(calls, 0);
}

}  // namespace
}  // namespace tavik::Ast_mapper
