/*
 * Checks the code that fills a class's method table: binding labels and variables, installing
 * methods, running inherited classes and narrowing under constraints. The ClassInit helpers pass a
 * class expression to Translclass, print the resulting term and compare it with an exact layout.
 * Bodies are small numbers, which makes it visible where each one ends up; 99 is the code that
 * must follow the whole class initialiser. Inherited classes are supplied as entries that the
 * translation consumes.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tavik/lambda/translclass.h"
#include "tests/lambda/terms.h"
#include "tests/lambda/translclass_fixture.h"
#include "tavik/utils/clflags.h"
#include "tavik/utils/exn.h"

namespace tavik {
namespace {

namespace T = Typedtree;
using namespace Lambda;
using test::cint;
using test::var;

class ClassInit : public test::Translclass_fixture {
 protected:
  // The base set-up runs first; the new identifier is the table that the helpers pass, and its
  // name appears as table in the expected terms.
  void SetUp() override {
    Translclass_fixture::SetUp();
    tbl_ = id("table");
  }
  // Methods become a closure of their code; initialisers likewise.
  static std::vector<const lambda*> as_closure(bool, const lambda* t) { return {t}; }

  // With cseen true, the default, a constraint emits no narrowing. With at_top true an inherited
  // class initialiser is also given its environment. Both change the expected term, so tests of
  // either pass it explicitly.
  std::string class_init(const T::class_expr* c, Translclass::inheritance_entries entries = {},
                         bool cseen = true, bool at_top = true) {
    auto [rest, body] = Translclass::build_class_init(top(), tbl_, cseen, {}, entries, cint(99),
                                                      as_closure, at_top, c);
    // An inheritance takes its entry off the list, so a leftover means that the entries and the
    // inherit clauses do not match.
    EXPECT_TRUE(rest.empty());
    return oo_shown(body);
  }
  std::string bound_methods(const T::class_expr* c, Translclass::named_ids vars) {
    return oo_shown(Translclass::bind_methods(tbl_, meths_of(c), vars, cint(0)));
  }
  // Needs a bare class name, since the path is read from a Tcl_ident. For a constrained parent,
  // pass the class inside the constraint.
  Translclass::inheritance_entry entry(const T::class_expr* c) {
    return {as<T::Tcl_ident>(c->cl_desc)->path, var(id("parent")), id("inh_init")};
  }

  const Ident::t* tbl_ = nullptr;
};

TEST_F(ClassInit, LabelsAndNewVariables) {
  const Ident::t* v = id("v");
  const Ident::t* w = id("w");
  struct row {
    std::vector<std::string> methods;
    Translclass::named_ids vars;
    const char* expected;
  };
  // One name in total is looked up by a direct call. From two on, a single call returns a block,
  // and each identifier reads its field: methods first in decreasing name order, then variables.
  // So a and b give b field 0 and a field 1, while m with v gives m field 0 and v field 1.
  const row rows[] = {
      {{}, {}, "0"},
      {{"m"}, {}, "(let (m = (apply get_method_label table #\"m\")) 0)"},
      {{}, {{"v", v}}, "(let (v = (apply new_variable table #\"v\")) 0)"},
      {{"a", "b"},
       {},
       "(let\n"
       "  (ids = (apply get_method_labels table shared)\n"
       "   b =o (field 0 ids)\n"
       "   a =o (field 1 ids))\n"
       "  0)"},
      {{"m"},
       {{"v", v}},
       "(let\n"
       "  (ids = (apply new_methods_variables table shared shared)\n"
       "   m =o (field 0 ids)\n"
       "   v =o (field 1 ids))\n"
       "  0)"},
      {{},
       {{"v", v}, {"w", w}},
       "(let\n"
       "  (ids = (apply new_methods_variables table 0 shared)\n"
       "   v =o (field 0 ids)\n"
       "   w =o (field 1 ids))\n"
       "  0)"},
  };
  for (const row& r : rows) EXPECT_EQ(bound_methods(structure({}, r.methods), r.vars), r.expected);
  // The labels' name list: decreasing name order, shared once per unit.
  const lambda* shared = Translclass::transl_meth_list({"b", "a"});
  EXPECT_EQ(shown(Translclass::transl_meth_list({"b", "a"})), shown(shared));
  // The empty list is the constant 0, which is why the row with two variables and no methods
  // passes 0 before its shared list.
  EXPECT_EQ(shown(Translclass::transl_meth_list({})), "0");
}

// The input is one flat list in which a label is followed by the terms of its code. Exactly two
// terms give set_method; a longer list goes whole into a block for set_methods. With no methods
// the continuation comes back alone, and a unit continuation is not sequenced.
TEST_F(ClassInit, MethodLists) {
  const Ident::t* l = id("l");
  const Ident::t* k = id("k");
  EXPECT_EQ(shown(Translclass::output_methods(tbl_, {}, cint(0))), "0");
  EXPECT_EQ(oo_shown(Translclass::output_methods(tbl_, {var(l), cint(1)}, cint(7))),
            "(seq (apply set_method table l 1) 7)");
  EXPECT_EQ(oo_shown(Translclass::output_methods(tbl_, {var(l), cint(1), var(k), cint(2)}, lambda_unit())),
            "(apply set_methods table (makeblock 0 l 1 k 2))");
  // A built-in shape's entry is longer than two terms.
  EXPECT_EQ(oo_shown(Translclass::output_methods(tbl_, {var(l), cint(1), cint(2)}, lambda_unit())),
            "(apply set_methods table (makeblock 0 l 1 2))");
}

// The variable values 2 and 4 appear nowhere in the expected term: the class initialiser only
// declares the slot for x. Methods m and n share one set_methods call although an initialiser
// stands between them.
TEST_F(ClassInit, Structures) {
  const Ident::t* x = id("x");
  const Ident::t* y = id("y");
  const T::class_expr* c = structure(
      {method("m", "1"), val("x", x, "2"), initializer("3"), val("y", y, "4", true), method("n", "5")},
      {"m", "n"});
  // Labels then new variables (the overriding one is not declared again); methods installed in
  // source order, then the initialisers registered, then the body.
  EXPECT_EQ(class_init(c),
            "(let\n"
            "  (ids = (apply new_methods_variables table shared shared)\n"
            "   n =o (field 0 ids)\n"
            "   m =o (field 1 ids)\n"
            "   x =o (field 2 ids))\n"
            "  (seq\n"
            "    (apply set_methods table (makeblock 0 m 1 n 5))\n"
            "    (apply add_initializer table 3) 99))");
  // In native code a closure carries the method's name.
  Clflags::native_code = true;
  // The flag is global, so it is set only while the term is built and cleared before the
  // comparison.
  const std::string native = class_init(structure({method("m", "1")}, {"m"}));
  Clflags::native_code = false;
  EXPECT_EQ(native,
            "(let (m = (apply get_method_label table #\"m\"))\n"
            "  (seq\n"
            "    (apply set_method table m\n"
            "      (let (method_m = 1) method_m))\n"
            "    99))");
}

// The super method "gone" is not among the table's methods m and n, so it gets no binding. The
// order of the bindings matters: sm reads what the table holds for m once the parent has run,
// before n is installed.
TEST_F(ClassInit, Inheritance) {
  const T::class_expr* a = class_named("a");
  const Ident::t* x = id("x");
  const Ident::t* sm = id("sm");
  const Ident::t* sv = id("sv");
  const T::class_expr* c = structure(
      {method("m", "1"), initializer("2"), inherit(a, {{"v", sv}}, {{"m", sm}, {"gone", id("gone")}}),
       method("n", "3"), val("x", x, "4")},
      {"m", "n"});
  // What precedes the inheritance is installed and registered first; the inherited class
  // initialiser runs (given its environment at top level), the super variables and methods the
  // table knows are read, then the methods after it are installed.
  auto inherited = [](const char* env) {
    // Only the end of the parent's call varies, so env is spliced in just after the table
    // argument.
    return std::string(
               "(let\n"
               "  (ids = (apply new_methods_variables table shared shared)\n"
               "   n =o (field 0 ids)\n"
               "   m =o (field 1 ids)\n"
               "   x =o (field 2 ids))\n"
               "  (seq (apply set_method table m 1)\n"
               "    (apply add_initializer table 2)\n"
               "    (let\n"
               "      (inh_init = (apply (field 1 parent) table") +
           env +
           ")\n"
           "       sv =o (apply get_variable table #\"v\")\n"
           "       sm =o (apply get_method table m))\n"
           "      (seq (apply set_method table n 3) 99))))";
  };
  EXPECT_EQ(class_init(c, {entry(a)}), inherited(" (field 3 parent)"));
  EXPECT_EQ(class_init(c, {entry(a)}, true, false), inherited(""));
  // Without an entry for the inherit clause the translation stops with an assertion instead of
  // skipping the parent.
  EXPECT_THROW(class_init(c), Assert_failure);
}

// Field numbers in the result of inherits follow the constraint's lists, not the names requested.
// Variables u and v take fields 1 and 2, so the concrete methods start at 3, where m is read
// although q is given first. Nothing is bound for u and q, which have no super identifier.
TEST_F(ClassInit, Constraints) {
  const T::class_expr* a = class_named("a");
  const Ident::t* sm = id("sm");
  const Ident::t* sv = id("sv");
  // An inherited class named under a constraint is resolved by "inherits".
  const T::class_expr* c = structure(
      {inherit(constrained(a, {"u", "v"}, {"p", "m", "q"}, {"q", "m"}), {{"v", sv}}, {{"m", sm}})},
      {"m"});
  // Field 0: the object initialiser; then the listed variables; then the concrete methods.
  EXPECT_EQ(class_init(c, {entry(a)}),
            "(let\n"
            "  (m = (apply get_method_label table #\"m\")\n"
            "   inh =\n"
            "     (apply inherits table shared shared shared\n"
            "       parent 1)\n"
            "   inh_init =o (field 0 inh)\n"
            "   sv =o (field 2 inh)\n"
            "   sm =o (field 3 inh))\n"
            "  99)");
  const lambda* lists = Translclass::transl_meth_list({"u", "v"});
  EXPECT_EQ(shown(Translclass::transl_meth_list({"u", "v"})), shown(lists));
  // Any other constrained class expression narrows the table, unless a constraint was seen.
  const T::class_expr* s = constrained(structure({}), {}, {"m"}, {});
  // The three arguments after the table are the variables, methods and concrete methods of the
  // constraint; empty ones are 0. A narrow is paired with a widen that runs before the
  // continuation.
  EXPECT_EQ(class_init(s, {}, false), "(seq (apply narrow table 0 shared 0)\n  (apply widen table) 99)");
  EXPECT_EQ(class_init(s, {}, true), "99");
  // The inherited class must be the one the entry names.
  const T::class_expr* b = class_named("b");
  EXPECT_THROW(class_init(structure({inherit(constrained(a, {}, {}, {}))}), {entry(b)}), Assert_failure);
}

// The parameter's slot is bound outside the code of the class body, hence pv before the label m.
// Its expression x does not appear, as only the slot is made here.
TEST_F(ClassInit, ParametersLetsAndMethodSets) {
  const Ident::t* pv = id("pv");
  const T::class_expr* body = structure({method("m", "1")}, {"m"});
  const T::class_expr* f = cl(arena_.make(T::Tcl_fun{
      .label = constant_node<Asttypes::Nolabel>(),
      .pat = types_.pattern("p", "int"),
      .bound = arena_.make_list({std::pair<const Ident::t*, const T::expression*>{pv, src("x")}}),
      .body = body,
      .partial = T::partial::Total}));
  // A class parameter's variable is anonymous.
  EXPECT_EQ(class_init(f),
            "(let\n"
            "  (pv =o (apply new_variable table #\"\")\n"
            "   m = (apply get_method_label table #\"m\"))\n"
            "  (seq (apply set_method table m 1) 99))");
  // The search goes through the parameter to the structure below. The comparison is on identifier
  // pointers, so an equal name on another identifier would not pass.
  EXPECT_EQ(Translclass::get_class_meths(f).elements(),
            std::vector<const Ident::t*>{meths_of(body).bindings[0].second});
  EXPECT_TRUE(Translclass::get_class_meths(class_named("a")).is_empty());
}

}  // namespace
}  // namespace tavik
