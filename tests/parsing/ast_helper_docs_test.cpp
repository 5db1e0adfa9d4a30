// Documentation comments given to the builders: where each builder puts them among the written
// attributes, and the text items made of floating comments.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "tavik/parsing/ast_helper.h"
#include "tavik/parsing/docstrings.h"
#include "tests/parsing/ast_helper_fixture.h"

namespace tavik::Ast_helper {
namespace {

using namespace Parsetree;
using Docstrings::docstring;

// Gives each test the same set of comments, one for each place a builder can take one. Expected
// attributes are made from these records with docs_attr and text_attr, so the tests check which
// comments a builder uses and where it puts them, against what those two functions give.
class Documentation : public AstHelperTest {
 protected:
  // Comment records live until the state is reset, at the start of each test: made after it.
  void SetUp() override {
    AstHelperTest::SetUp();
    before = comment("before", 60);
    after = comment("after", 61);
    info = comment("info", 62);
    floating1 = comment("floating 1", 63);
    // The empty comment stands between two with bodies, so a builder that stopped at it would lose
    // the second floating comment, and one that kept it would give an extra attribute.
    blank = comment("", 64);
    floating2 = comment("floating 2", 65);
    // Has to follow the assignments above: the pointers have no initializers, and docs and text
    // are built from their values at this point.
    docs = {.before = before, .after = after};
    text = {floating1, blank, floating2};
  }

  docstring* comment(std::string body, int64_t where) {
    return Docstrings::docstring_of(std::move(body), at(where));
  }
  docstring *before, *after, *info, *floating1, *blank, *floating2;
  Docstrings::docs docs;
  Docstrings::text text;

  // "" when the lists hold the same attributes in the same order.
  static std::string list_difference(const attributes& got,
                                     const std::vector<const attribute*>& expected) {
    // Equal sizes keep the indexing below in range for both lists. A builder that dropped the
    // comment after, in a case expecting b, w1, w2, f, would give "3 attributes, not 4".
    if (got.size() != expected.size())
      return std::to_string(got.size()) + " attributes, not " + std::to_string(expected.size());
    // Attributes are compared by content, as the expected ones for comments are separate nodes
    // from those the builder makes. The first mismatch ends the search, and positions count from
    // 0: with w1 and w2 swapped in b, w1, w2, f, the report is for attribute 1.
    for (size_t i = 0; i < got.size(); ++i)
      if (std::string d = test::tree_difference(got[i], expected[i]); !d.empty())
        return "attribute " + std::to_string(i) + ": " + d;
    return "";
  }
};

// Each builder with written attributes and every kind of comment it takes. The floating text
// holds a comment with an empty body, which adds nothing.
TEST_F(Documentation, AttributesInTheirOrder) {
  const core_type* t = typ("t");
  const module_type* m = mty("S");
  const module_expr* me = mod("M");
  str_opt mname{s("M"), at(1)};
  // Comments before, after and info go through docs_attr, floating ones through text_attr. The
  // blank comment has no expected attribute.
  const attribute *b = Docstrings::docs_attr(a, *before), *f = Docstrings::docs_attr(a, *after),
                  *i = Docstrings::docs_attr(a, *info), *t1 = Docstrings::text_attr(a, *floating1),
                  *t2 = Docstrings::text_attr(a, *floating2);
  const attribute *w1 = attrs[0], *w2 = attrs[1];
  // The comments before and after enclose the written attributes, which keep their order. Floating
  // text comes ahead of the comment before, and info comes after the written attributes but ahead
  // of the comment after. So docs_and_text has six entries, although three floating comments are
  // passed, and info_and_docs has five.
  const std::vector<const attribute*> docs_only{b, w1, w2, f}, docs_and_text{t1, t2, b, w1, w2, f},
      info_only{w1, w2, i}, info_and_docs{b, w1, w2, i, f};
  const Location::t l = given;
  // These three sets of options are shared by the builders that accept their types; the other
  // cases spell out the same values in place.
  const docs_opts d{.loc = l, .attrs = attrs, .docs = docs};
  const text_opts dt{.loc = l, .attrs = attrs, .docs = docs, .text = text};
  const info_opts di{.loc = l, .attrs = attrs, .docs = docs, .info = info};
  // Each build is a function so that the builder runs inside the loop, under the trace with its
  // case's name. The lambdas capture by reference and expected is a reference, so the locals above
  // must outlive the table.
  struct {
    const char* name;
    std::function<attributes()> build;  // the attributes of the node built
    const std::vector<const attribute*>& expected;
  } cases[] = {
      {"Value_description.mk",
       [&] {
         return Value_description::mk(name("v"), t, {.loc = l, .attrs = attrs, .docs = docs})
             ->pval_attributes;
       },
       docs_only},
      {"Open_infos.mk, a description",
       [&] { return Open_infos::mk(id("M"), {.attrs = attrs, .docs = docs})->popen_attributes; },
       docs_only},
      {"Open_infos.mk, a declaration",
       [&] { return Open_infos::mk(me, {.attrs = attrs, .docs = docs})->popen_attributes; },
       docs_only},
      {"Include_infos.mk, a description", [&] { return Include_infos::mk(m, d)->pincl_attributes; },
       docs_only},
      {"Include_infos.mk, a declaration",
       [&] { return Include_infos::mk(me, d)->pincl_attributes; }, docs_only},
      {"Type_extension.mk",
       [&] {
         return Type_extension::mk(id("t"), {}, {.attrs = attrs, .docs = docs})->ptyext_attributes;
       },
       docs_only},
      {"Type_extension.mk_exception",
       [&] {
         // The inner rebind gets no options. The comments and written attributes go to the
         // exception around it, whose own attribute list is the one read.
         return Type_extension::mk_exception(Type_extension::rebind(name("E"), id("F")), d)
             ->ptyexn_attributes;
       },
       docs_only},
      {"Class_type_field.mk",
       [&] {
         return Class_type_field::mk(a.make(Pctf_inherit{.type = cty("c")}), d)->pctf_attributes;
       },
       docs_only},
      {"Class_field.mk",
       [&] {
         return Class_field::mk(a.make(Pcf_initializer{.exp = exp("e")}), d)->pcf_attributes;
       },
       docs_only},
      {"Module_declaration.mk",
       [&] { return Module_declaration::mk(mname, m, dt)->pmd_attributes; }, docs_and_text},
      {"Module_substitution.mk",
       [&] { return Module_substitution::mk(name("M"), id("N"), dt)->pms_attributes; },
       docs_and_text},
      {"Module_type_declaration.mk",
       [&] {
         return Module_type_declaration::mk(
                    name("S"), {.attrs = attrs, .docs = docs, .text = text, .typ = m})
             ->pmtd_attributes;
       },
       docs_and_text},
      {"Module_binding.mk", [&] { return Module_binding::mk(mname, me, dt)->pmb_attributes; },
       docs_and_text},
      {"Value_binding.mk",
       [&] { return Value_binding::mk(pat("p"), exp("e"), dt)->pvb_attributes; }, docs_and_text},
      {"Class_infos.mk, a declaration",
       [&] {
         return Class_infos::mk(name("c"), cl("c"), {.attrs = attrs, .docs = docs, .text = text})
             ->pci_attributes;
       },
       docs_and_text},
      {"Class_infos.mk, a type declaration",
       [&] {
         return Class_infos::mk(name("c"), cty("c"), {.attrs = attrs, .docs = docs, .text = text})
             ->pci_attributes;
       },
       docs_and_text},
      {"Type_declaration.mk",
       [&] {
         return Type_declaration::mk(name("t"), {.attrs = attrs, .docs = docs, .text = text})
             ->ptype_attributes;
       },
       docs_and_text},
      {"Type_declaration.constructor",
       [&] {
         // This case and the field case below pass info without docs, so the info comment is the
         // last attribute.
         return Type_declaration::constructor(name("C"), {.attrs = attrs, .info = info})
             ->pcd_attributes;
       },
       info_only},
      {"Type_declaration.field",
       [&] {
         return Type_declaration::field(name("f"), t, {.attrs = attrs, .info = info})
             ->pld_attributes;
       },
       info_only},
      {"Type_extension.constructor",
       [&] {
         return Type_extension::constructor(name("E"), a.make(Pext_rebind{.lid = id("F")}), di)
             ->pext_attributes;
       },
       info_and_docs},
      {"Type_extension.decl",
       [&] {
         return Type_extension::decl(name("E"), {.attrs = attrs, .docs = docs, .info = info})
             ->pext_attributes;
       },
       info_and_docs},
      {"Type_extension.rebind",
       [&] { return Type_extension::rebind(name("E"), id("F"), di)->pext_attributes; },
       info_and_docs},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Comparing with an empty string makes a failure print the difference itself.
    EXPECT_EQ(list_difference(c.build(), c.expected), "");
  }
}

// With no written attributes, only the comments: the value description gets the comment
// before, then the one after; a module declaration with a floating comment gets its text first.
TEST_F(Documentation, CommentsAlone) {
  const attribute *b = Docstrings::docs_attr(a, *before), *f = Docstrings::docs_attr(a, *after);
  // No attributes are given, so exactly two are expected, and one coming from elsewhere would fail
  // the size check.
  EXPECT_EQ(list_difference(Value_description::mk(name("v"), typ("t"), {.docs = docs})
                                ->pval_attributes,
                            {b, f}),
            "");
  EXPECT_EQ(list_difference(Module_declaration::mk({s("M"), at(1)}, mty("S"),
                                                   {.docs = docs, .text = {floating1}})
                                ->pmd_attributes,
                            {Docstrings::text_attr(a, *floating1), b, f}),
            "");
  // Comments with empty bodies add nothing.
  docstring* empty = comment("", 70);
  // One empty record fills the before, after and info places together. The table above tries an
  // empty body only among floating comments. If all three were kept, there would be five
  // attributes and not two.
  EXPECT_EQ(list_difference(Type_extension::rebind(name("E"), id("F"),
                                                   {.attrs = attrs,
                                                    .docs = {.before = empty, .after = empty},
                                                    .info = empty})
                                ->pext_attributes,
                            {attrs[0], attrs[1]}),
            "");
}

// The text builders make one attribute item (or field) per comment with a body, in order, each
// at its comment's location.
TEST_F(Documentation, TextItems) {
  const attribute *t1 = Docstrings::text_attr(a, *floating1),
                  *t2 = Docstrings::text_attr(a, *floating2);
  // Generic because each group has its own item type. Both functions are passed by name to auto
  // parameters, so neither name may be overloaded, or the type could not be deduced.
  auto check = [&](const char* group, auto text_of, auto attribute_item) {
    SCOPED_TRACE(group);
    // The default location plays no part.
    auto items = with_default_loc(by_default, [&] { return text_of(text); });
    // Three comments go in and the blank one yields no item. A failed assertion leaves only this
    // lambda, before the indexing below, and the remaining groups still run.
    ASSERT_EQ(items.size(), 2u);
    // The expected item is built outside with_default_loc and given its location explicitly, here
    // that of the comment made with 63. An item that took by_default as its location would not
    // match it.
    EXPECT_EQ(test::tree_difference(items[0], attribute_item(t1, {.loc = floating1->location})),
              "");
    EXPECT_EQ(test::tree_difference(items[1], attribute_item(t2, {.loc = floating2->location})),
              "");
    // Text with nothing but a blank comment gives an empty list, not an item without content.
    EXPECT_TRUE(text_of({blank}).empty());
  };
  check("signature", Signature_item::text, Signature_item::attribute);
  check("structure", Structure_item::text, Structure_item::attribute);
  check("class type fields", Class_type_field::text, Class_type_field::attribute);
  check("class fields", Class_field::text, Class_field::attribute);
}

}  // namespace
}  // namespace tavik::Ast_helper
