/*
 * Checks how a class expression becomes the function that initialises its objects, by comparing
 * printed terms with the expected text. Most tests assemble an expression with the fixture, pass
 * it through top_init() and read the term back, where `env` is the initialiser's first parameter
 * and `class` the class table. The inheritance test calls build_object_init_0 directly, because it
 * needs callbacks that leave a trace in the term. The remaining tests cover the small term
 * builders underneath and the lets that surround a class.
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

class ObjectInit : public test::Translclass_fixture {
 protected:
  // The object initialiser of a class at top level (no environment, nothing copied).
  std::string top_init(const T::class_expr* c, std::vector<const Ident::t*> ids = {}) {
    // The identifier's name is what appears as `class` in the expected terms. The first callback
    // supplies code to run after the fields, and returning unit adds none. The second may wrap the
    // body and here returns it unchanged, so what is printed comes from the class expression
    // itself.
    const Ident::t* tbl = id("class");
    auto [entries, oi] = Translclass::build_object_init_0(
        top(), tbl, {}, c, [](const Ident::t*) { return lambda_unit(); },
        [](const Ident::t*, const Translclass::inheritance_entries&, const lambda* t) { return t; },
        true, ids);
    return oo_shown(oi);
  }
};

// These builders simplify while they build, which is why the terms expected in the other tests are
// flatter than the class expressions they come from.
TEST_F(ObjectInit, Builders) {
  const Ident::t* a = id("a");
  const Ident::t* b = id("b");
  const Ident::t* c = id("c");
  const lambda* one = cint(1);
  // Compares pointers: with no parameters the body itself comes back, not a function of zero
  // parameters.
  EXPECT_EQ(Translclass::lfunction({}, one), one);
  const lambda* f = test::fun({b}, cint(1));
  EXPECT_EQ(shown(Translclass::lfunction({{a, Generic_value{}}}, f)), "(function a b 1)");
  // Unit is dropped only on the right. On the left it stays and prints as 0, so the two calls are
  // not mirror images.
  EXPECT_EQ(shown(Translclass::lsequence(var(a), lambda_unit())), "a");
  EXPECT_EQ(shown(Translclass::lsequence(lambda_unit(), var(a))), "(seq 0 a)");
  // An application of an application keeps the outer call's attributes.
  apply_record outer{.func = test::apply(var(a), {var(b)}),
                     .args = arena_.make_list({var(c)}),
                     .loc = Debuginfo::Unknown_location{},
                     .tailcall = Tailcall_expected{true}};
  EXPECT_EQ(shown(Translclass::lapply(outer)), "(apply a b c tailcall)");
  EXPECT_EQ(shown(Translclass::lfield(a, 3)), "(field 3 a)");
}

// Merging nested functions adds their parameter counts, here 100 + 30 = 130. Outside native code
// the sum is accepted; in native code it is over the limit and the functions stay nested.
TEST_F(ObjectInit, MergingStopsAtTheArityLimitInNativeCode) {
  std::vector<param> params;
  for (int i = 0; i < 100; ++i) params.push_back({id("p"), Generic_value{}});
  std::vector<param> more;
  for (int i = 0; i < 30; ++i) more.push_back({id("q"), Generic_value{}});
  const lambda* inner = Translclass::lfunction(more, cint(0));
  auto arity = [](const lambda* l) { return as<Lfunction>(l)->fn.params.size(); };
  EXPECT_EQ(arity(Translclass::lfunction(params, inner)), 130u);
  // The flag is global, so it is set for this one call and put back before anything is checked.
  // The expectation above relies on it being off.
  Clflags::native_code = true;
  const lambda* nested = Translclass::lfunction(params, inner);
  Clflags::native_code = false;
  EXPECT_EQ(arity(nested), 100u);
  // The inner function must come back as the very same node, neither rebuilt nor partly merged.
  EXPECT_EQ(as<Lfunction>(nested)->fn.body, inner);
}

TEST_F(ObjectInit, Structures) {
  const Ident::t* x = id("x");
  const Ident::t* y = id("y");
  const Ident::t* v = id("v");
  struct row {
    const T::class_expr* c;
    const char* expected;
  };
  // Two questions decide the shape: is there anything to store, and is there an initializer? With
  // neither, creating the object is enough; with just an initializer, one call does both jobs.
  // With stores, the object is named self, filled, and then either returned or passed to the
  // initializers. In the third row the initializer stands between x and y yet runs after both
  // stores, and the virtual v gets no store. The constant 1 uses the immediate form of the store,
  // s the pointer form.
  const row rows[] = {
      {structure({method("m", "1")}, {"m"}),
       "(function env (apply create_object_opt 0 class))"},
      {structure({initializer("0")}), "(function env (apply create_object_and_run_initializers 0 class))"},
      {structure({val("x", x, "1"), val("v", v, ""), initializer("0"), val("y", y, "s")}),
       "(function env\n"
       "  (let (self = (apply create_object_opt 0 class))\n"
       "    (seq\n"
       "      (seq (setfield_imm_computed self x 1) (setfield_ptr_computed self y s))\n"
       "      (apply run_initializers_opt 0 self class))))"},
      {structure({val("x", x, "1")}),
       "(function env\n"
       "  (let (self = (apply create_object_opt 0 class))\n"
       "    (seq (setfield_imm_computed self x 1) self)))"},
  };
  for (const row& r : rows) EXPECT_EQ(top_init(r.c), r.expected);
}

TEST_F(ObjectInit, ParametersAndLets) {
  const Ident::t* pv = id("pv");
  const Ident::t* lv = id("lv");
  const Ident::t* a = id("a");
  // Pairs one identifier with the expression that gives its value, the form in which parameters
  // and lets list the variables to keep in the object.
  auto bound = [&](const Ident::t* i, std::string_view source) {
    return arena_.make_list({std::pair<const Ident::t*, const T::expression*>{i, src(source)}});
  };
  const T::class_expr* body = structure({val("a", a, "1")});
  // A variable pattern names the parameter; the variables bound by parameters and lets are stored
  // first (a parameter's before those of the lets around it), each kept only if used.
  const T::class_expr* by_var = cl(arena_.make(T::Tcl_fun{.label = constant_node<Asttypes::Nolabel>(),
                                                          .pat = types_.pattern("p", "int"),
                                                          .bound = bound(pv, "x"),
                                                          .body = body,
                                                          .partial = T::partial::Total}));
  // The let has no bindings of its own, so its one contribution to the term is the store for lv.
  const T::class_expr* with_let = cl(arena_.make(T::Tcl_let{.rec = Asttypes::rec_flag::Nonrec,
                                                            .bindings = {},
                                                            .bound = bound(lv, "y"),
                                                            .body = by_var}));
  EXPECT_EQ(top_init(with_let),
            "(function env p\n"
            "  (let (self = (apply create_object_opt 0 class))\n"
            "    (seq\n"
            "      (seq (ifused pv (setfield_imm_computed self pv x))\n"
            "        (ifused lv (setfield_imm_computed self lv y))\n"
            "        (setfield_imm_computed self a 1))\n"
            "      self)))");
  // Any other pattern: a fresh "param" matched against it. With class identifiers, the
  // initialiser also takes the object being built.
  const T::class_expr* by_tuple = cl(arena_.make(T::Tcl_fun{.label = constant_node<Asttypes::Nolabel>(),
                                                            .pat = types_.pattern("(q, r)", "int * int"),
                                                            .bound = {},
                                                            .body = structure({}),
                                                            .partial = T::partial::Total}));
  // The tuple's parts are read by position, q from field 0 and r from field 1. create_object_opt
  // now receives self where the terms without class identifiers pass 0. The structure is empty, so
  // no let for the new object is needed.
  EXPECT_EQ(top_init(by_tuple, {id("c")}),
            "(function env self param\n"
            "  (let (r =a (field 1 param) q =a (field 0 param))\n"
            "    (apply create_object_opt self class)))");
}

TEST_F(ObjectInit, InheritedClassesReadTheirEnvironments) {
  const T::class_expr* a = class_named("a");
  const T::class_expr* b = class_named("b");
  const Ident::t* x = id("x");
  // The value between the two inherited classes shows that source order is kept: a's initialiser,
  // the store to x, then b's. There is no initializer field, yet the expected term ends by running
  // initializers, because inheriting is enough to require it.
  const T::class_expr* c = structure({inherit(a), val("x", x, "1"), inherit(b)});
  Translclass::inheritance_entries seen;
  auto [entries, oi] = Translclass::build_object_init_0(
      top(), id("class"), {}, c, [&](const Ident::t* self) { return var(self); },
      [&](const Ident::t* env, const Translclass::inheritance_entries& es, const lambda* t) {
        // Kept for a check after the call, to show that the callback is handed both inherited
        // classes.
        seen = es;
        // A visible let marks where the wrapper goes: inside the function, where env is in scope,
        // and around the creation of self.
        return test::let_(id("envs"), var(env), t);
      },
      false, {});
  // An ASSERT, not an EXPECT, as the next lines index both entries and must not run if there are
  // fewer.
  ASSERT_EQ(entries.size(), 2u);
  EXPECT_EQ(shown(entries[0].cl), "a");
  EXPECT_EQ(shown(entries[1].cl), "b");
  EXPECT_EQ(seen.size(), 2u);
  // The last inherited class reads field 1 of the environment block, the one before it field 2;
  // the initial code comes after the fields' code.
  EXPECT_EQ(oo_shown(oi),
            "(function env\n"
            "  (let\n"
            "    (envs = env self = (apply create_object_opt 0 class))\n"
            "    (seq\n"
            "      (seq (apply obj_init (field 2 env) self)\n"
            "        (setfield_imm_computed self x 1) (apply obj_init (field 1 env) self)\n"
            "        self)\n"
            "      (apply run_initializers_opt 0 self class))))");
}

TEST_F(ObjectInit, OuterLetsAndApplications) {
  const T::value_binding* vb = arena_.make(T::value_binding{.vb_pat = types_.pattern("z", "int"),
                                                            .vb_expr = src("x"),
                                                            .vb_attributes = {},
                                                            .vb_loc = Location::none});
  const T::value_binding* vb2 = arena_.make(T::value_binding{.vb_pat = types_.pattern("w", "int"),
                                                             .vb_expr = src("y"),
                                                             .vb_attributes = {},
                                                             .vb_loc = Location::none});
  const T::class_expr* s = structure({});
  // Built from the inside out: w = y directly around the structure, then z = x around that.
  const T::class_expr* inner = cl(arena_.make(T::Tcl_let{.rec = Asttypes::rec_flag::Nonrec,
                                                         .bindings = arena_.make_list({vb2}),
                                                         .bound = {},
                                                         .body = s}));
  const T::class_expr* outer = cl(arena_.make(T::Tcl_let{.rec = Asttypes::rec_flag::Nonrec,
                                                         .bindings = arena_.make_list({vb}),
                                                         .bound = {},
                                                         .body = inner}));
  // The outermost let ends outermost.
  auto [env, wrap] = Translclass::build_class_lets(top(), outer);
  // The walk goes through both lets and returns the environment of the first class expression that
  // isn't one, here the structure.
  EXPECT_EQ(env, s->cl_env);
  // The constant 7 stands for whatever code is to be placed under the lets, so the printed term
  // shows their nesting alone.
  EXPECT_EQ(shown(wrap(cint(7))), "(let (z =[int] x w =[int] y) 7)");
  // A class application applies the object initialiser to the arguments.
  const T::class_expr* applied = cl(arena_.make(T::Tcl_apply{
      .cl = s, .args = arena_.make_list({T::argument{constant_node<Asttypes::Nolabel>(), src("x")}})}));
  // The structure alone would give (apply create_object_opt 0 class). Applying that to x adds an
  // argument to the same call instead of nesting a second one, the merging that Builders checks on
  // lapply.
  const std::string term = top_init(applied);
  EXPECT_EQ(term, "(function env (apply create_object_opt 0 class x))");
}

}  // namespace
}  // namespace tavik
