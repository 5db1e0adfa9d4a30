/*
 * Checks shapes bottom up: the uids that label them, the items that key structures, the builders
 * and printers, and the reduction of functor applications and projections. Expected values are
 * often printed text, so the uid counter matters: in tests on ShapeTest the first Uid::mk gives
 * number 0 and the order of calls fixes the rest. The tests of fuel, sharing and unit reading hand
 * Make_reduce a fuel limit and two callbacks, one for compilation units and one for identifiers,
 * and record how these are called.
 */
#include "tavik/typing/types/shape.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "tests/support/global_state.h"
#include "tests/support/process.h"
#include "tavik/utils/clflags.h"
#include "tavik/utils/misc_fatal.h"

namespace tavik {
namespace {

using Shape::Item::t;
using kind = Shape::Sig_component_kind::t;
namespace Uid = Shape::Uid;

class ShapeTest : public test::Fresh_state {
 protected:
  void SetUp() override {
    Fresh_state::SetUp();
    // The expected texts write local identifiers as bare names, as in x<Foo.0>, so the flag is set
    // here instead of being left to whatever ran before.
    Clflags::unique_ids = false;
  }
};

std::string uid_text(const Uid::t& u) { return Format::asprintf("%a", Uid::print, u); }
std::string shape_text(const Shape::t* s) { return Format::asprintf("%a", Shape::print, s); }

// ---- Uids ----

TEST_F(ShapeTest, ItemUidsCountFromZero) {
  // The counter is shared by the units: Bar gets 2 after two uids of Foo, not 0. reinit sets it
  // back, so uids made before and after a reinit can coincide, as Foo.0 does here.
  EXPECT_EQ(uid_text(Uid::mk("Foo")), "Foo.0");
  EXPECT_EQ(uid_text(Uid::mk("Foo")), "Foo.1");
  EXPECT_EQ(uid_text(Uid::mk("Bar")), "Bar.2");
  Uid::reinit();
  EXPECT_EQ(uid_text(Uid::mk("Foo")), "Foo.0");
}

// for_actual_declaration holds for Item alone among the four forms. No uid here comes from the
// counter, so the test needs no fixture.
TEST(ShapeUid, PrintingAndKinds) {
  struct row {
    Uid::t uid;
    const char* text;
    bool actual;
  };
  const row rows[] = {
      {Uid::Compilation_unit{interned_string("Foo")}, "Foo", false},
      {Uid::Item{interned_string("Foo"), 12}, "Foo.12", true},
      {Uid::internal, "<internal>", false},
      {Uid::Predef{interned_string("int")}, "<predef:int>", false},
  };
  for (const row& r : rows) {
    EXPECT_EQ(uid_text(r.uid), r.text);
    EXPECT_EQ(Uid::for_actual_declaration(r.uid), r.actual) << r.text;
  }
  EXPECT_EQ(uid_text(Uid::of_compilation_unit_id(Ident::create_persistent("M"))), "M");
  EXPECT_EQ(uid_text(Uid::of_predef_id(Ident::create_predef("int"))), "<predef:int>");
}

// Items compare by unit and then by number, as numbers: B.2 comes before B.10, although the
// printed texts would sort the other way.
TEST(ShapeUid, StructuralOrder) {
  // In increasing order: the internal uid, compilation units, items, predefined uids.
  const std::vector<Uid::t> ordered = {
      Uid::internal,
      Uid::Compilation_unit{interned_string("A")},
      Uid::Compilation_unit{interned_string("Zed")},
      Uid::Item{interned_string("A"), 5},
      Uid::Item{interned_string("B"), 2},
      Uid::Item{interned_string("B"), 10},
      Uid::Predef{interned_string("char")},
      Uid::Predef{interned_string("int")},
  };
  for (size_t i = 0; i < ordered.size(); ++i)
    for (size_t j = 0; j < ordered.size(); ++j) {
      // Gives -1, 0 or 1: i = 3, j = 1 gives 1 - 0 = 1, and i = 1, j = 3 gives 0 - 1 = -1. compare
      // has to return exactly these values, not just the right sign.
      int expected = (i > j) - (i < j);
      EXPECT_EQ(Uid::compare(ordered[i], ordered[j]), expected) << i << " " << j;
      EXPECT_EQ(Uid::equal(ordered[i], ordered[j]), i == j) << i << " " << j;
    }
  Uid::Tbl::t<int> tbl(4);
  tbl.add(Uid::Item{interned_string("B"), 10}, 1);
  EXPECT_EQ(*tbl.find_opt(Uid::Item{interned_string("B"), 10}), 1);
  EXPECT_EQ(tbl.find_opt(Uid::Item{interned_string("B"), 2}), nullptr);
}

// Each conversion accepts one sort of identifier. The message is printed, not read from the
// exception, so the work runs in a forked process whose error output can be compared; EXPECT_THROW
// catches the exception inside that process.
TEST(ShapeUid, UidsOfTheWrongIdentifierAreInternalErrors) {
  struct row {
    std::function<void()> work;
    const char* message;
  };
  const row rows[] = {
      {[] { Uid::of_compilation_unit_id(Ident::create_local("x")); },
       ">> Fatal error: Types.Uid.of_compilation_unit_id \"x\"\n"},
      {[] { Uid::of_predef_id(Ident::create_persistent("M")); },
       ">> Fatal error: Types.Uid.of_predef_id \"M\"\n"},
  };
  for (const row& r : rows) {
    test::process_result p = test::run_forked([&] { EXPECT_THROW(r.work(), Misc::Fatal_error); });
    EXPECT_EQ(p.status, 0);
    EXPECT_EQ(p.err, r.message);
  }
}

// ---- Kinds and items ----

TEST(ShapeItem, KindsAndPrinting) {
  struct row {
    kind k;
    const char* text;
    bool in_types;
  };
  const row rows[] = {
      {kind::Value, "value", false},
      {kind::Type, "type", true},
      {kind::Module, "module", true},
      {kind::Module_type, "module type", true},
      {kind::Extension_constructor, "extension constructor", false},
      {kind::Class, "class", true},
      {kind::Class_type, "class type", true},
  };
  for (const row& r : rows) {
    EXPECT_EQ(Shape::Sig_component_kind::to_string(r.k), r.text);
    EXPECT_EQ(Shape::Sig_component_kind::can_appear_in_types(r.k), r.in_types) << r.text;
  }
  const Ident::t* x = Ident::create_local("x");
  EXPECT_EQ(Format::asprintf("%a", Shape::Item::print, Shape::Item::module_(x)), "\"x\"[module]");
  EXPECT_EQ(Format::asprintf("%a", Shape::Item::print, Shape::Item::make("a\"b", kind::Type)),
            "\"a\\\"b\"[type]");
  // Names first, then kinds in their order.
  EXPECT_LT(Shape::Item::compare(Shape::Item::make("a", kind::Class),
                                 Shape::Item::make("b", kind::Value)),
            0);
  EXPECT_LT(Shape::Item::compare(Shape::Item::value(x), Shape::Item::type_(x)), 0);
  EXPECT_GT(Shape::Item::compare(Shape::Item::class_type(x), Shape::Item::class_(x)), 0);
  // An item keeps the name and the kind, not the identifier it came from, so one built from x
  // equals one built from the string "x".
  EXPECT_EQ(Shape::Item::compare(Shape::Item::value(x), Shape::Item::make("x", kind::Value)), 0);
}

// ---- Builders and printing ----

TEST_F(ShapeTest, Printing) {
  const Ident::t* x = Ident::create_local("x");
  const Ident::t* f = Ident::create_local("f");
  Uid::t u = Uid::mk("Foo");  // Foo.0
  Uid::t v = Uid::mk("Foo");  // Foo.1
  Shape::Map::t items = Shape::add_value(Shape::Map::empty, x, v);
  struct row {
    const Shape::t* shape;
    const char* text;
  };
  // A node's own uid is printed apart from those of its parts: after Abs, after the opening brace,
  // after an application's closing parenthesis, and for a projection after parentheses added for
  // that purpose.
  const row rows[] = {
      {Shape::uidless_leaf, "<>\n"},
      {Shape::leaf(u), "<Foo.0>\n"},
      {Shape::var(u, x), "x<Foo.0>\n"},
      {Shape::abs(std::nullopt, x, Shape::var(u, x)), "Abs(x, x<Foo.0>)\n"},
      {Shape::abs(v, x, Shape::uidless_leaf), "Abs<Foo.1>(x, <>)\n"},
      {Shape::app(std::nullopt, Shape::var(u, f), Shape::var(v, x)), "f<Foo.0>(x<Foo.1>)\n"},
      {Shape::app(u, Shape::var(u, f), Shape::var(v, x)), "f<Foo.0>(x<Foo.1>)<Foo.0>\n"},
      {Shape::str(std::nullopt, items), "{\n \"x\"[value] -> <Foo.1>;\n }\n"},
      {Shape::str(u, items), "{<Foo.0>\n \"x\"[value] -> <Foo.1>;\n }\n"},
      {Shape::proj(std::nullopt, Shape::var(u, f), Shape::Item::value(x)),
       "f<Foo.0> . \"x\"[value]\n"},
      {Shape::proj(v, Shape::var(u, f), Shape::Item::value(x)),
       "(f<Foo.0> . \"x\"[value])<Foo.1>\n"},
      {Shape::for_persistent_unit("Stdlib"), "CU Stdlib\n"},
  };
  for (const row& r : rows) EXPECT_EQ(shape_text(r.shape), r.text);
}

TEST_F(ShapeTest, Builders) {
  const Ident::t* x = Ident::create_local("x");
  Uid::t u = Uid::mk("Foo");
  Shape::Map::t items = Shape::add_value(Shape::Map::empty, x, u);
  const Shape::t* s = Shape::str(std::nullopt, items);
  const Shape::t* l = Shape::leaf(u);
  const Shape::t* v = Shape::var(u, x);
  // Projections simplify at once.
  EXPECT_EQ(Shape::proj(std::nullopt, s, Shape::Item::type_(x)), s);
  // A leaf has no parts to look into, so projecting from it returns the same leaf, uid included.
  EXPECT_EQ(Shape::proj(std::nullopt, l, Shape::Item::value(x)), l);
  const Shape::t* found = Shape::proj(std::nullopt, s, Shape::Item::value(x));
  EXPECT_EQ(found->desc, constant_node<Shape::Leaf>());
  EXPECT_TRUE(Uid::equal(*found->uid, u));
  // The contents of a variable are unknown here, so a Proj node is really built and keeps the
  // given uid. That is Foo.1 because u took Foo.0.
  const Shape::t* p = Shape::proj(Uid::mk("Foo"), v, Shape::Item::value(x));
  ASSERT_NE(dyn_as<Shape::Proj>(p->desc), nullptr);
  EXPECT_EQ(as<Shape::Proj>(p->desc)->shape, v);
  EXPECT_EQ(uid_text(*p->uid), "Foo.1");

  // Structure maps: leaves for declarations, projections for the *_proj forms.
  Shape::Map::t m = Shape::add_module_proj(Shape::Map::empty, x, s);  // x of a struct lacking it
  EXPECT_EQ(*m.find_opt(Shape::Item::module_(x)), s);
  m = Shape::add_type_proj(m, x, v);
  EXPECT_NE(dyn_as<Shape::Proj>((*m.find_opt(Shape::Item::type_(x)))->desc), nullptr);
  m = Shape::add_class(m, x, u);
  EXPECT_EQ((*m.find_opt(Shape::Item::class_(x)))->desc, constant_node<Shape::Leaf>());
  // The three entries share the name x; the kind is part of the key, so they do not replace one
  // another.
  EXPECT_EQ(m.cardinal(), 3);

  auto [id, fv] = Shape::fresh_var(std::nullopt, u);
  EXPECT_EQ(Ident::name(id), "shape-var");
  EXPECT_EQ(as<Shape::Var>(fv->desc)->ident, id);
  EXPECT_EQ(Ident::name(Shape::fresh_var("M", u).first), "M");

  auto abs = Shape::decompose_abs(Shape::abs(std::nullopt, x, l));
  ASSERT_TRUE(abs.has_value());
  EXPECT_EQ(abs->first, x);
  EXPECT_EQ(abs->second, l);
  EXPECT_FALSE(Shape::decompose_abs(l).has_value());

  // A shape that has a uid is returned unchanged. For uidless_leaf, a shared constant, a new shape
  // has to be made: writing the uid into it would label that leaf wherever else it is used.
  EXPECT_EQ(Shape::set_uid_if_none(l, Uid::mk("Foo")), l);
  const Shape::t* with = Shape::set_uid_if_none(Shape::uidless_leaf, u);
  EXPECT_EQ(uid_text(*with->uid), "Foo.0");
  EXPECT_FALSE(Shape::uidless_leaf->uid.has_value());

  const Shape::t* cu = Shape::for_persistent_unit("Stdlib");
  EXPECT_EQ(uid_text(*cu->uid), "Stdlib");
  EXPECT_EQ(Ident::name(Shape::unnamed_functor_param), "()");
  EXPECT_TRUE(as<Shape::Struct>(Shape::empty_struct->desc)->items.bindings.empty());
}

TEST_F(ShapeTest, ShapesOfPaths) {
  std::vector<std::string> asked;
  Shape::finder find = [&](kind k, const Ident::t* id) {
    asked.push_back(Ident::name(id).str() + ":" +
                    std::string(Shape::Sig_component_kind::to_string(k)));
    return Shape::var(Uid::internal, id);
  };
  const Path::t* m = Path::ident(Ident::create_persistent("M"));
  const Path::t* x = Path::ident(Ident::create_persistent("X"));
  const Path::t* p = Path::dot(Path::apply(Path::dot(m, "F"), x), "t");  // M.F(X).t
  const Shape::t* s = Shape::of_path(find, kind::Type)(p);
  // The argument's shape first, everything but the last component in the module namespace.
  EXPECT_EQ(asked, (std::vector<std::string>{"X:module", "M:module"}));
  // Persistent identifiers print with a trailing !, and the doubled brackets come from the uid's
  // own text <internal> inside the brackets printed around a uid. The kind Type reaches just the
  // last projection, t.
  EXPECT_EQ(shape_text(s), "M!<<internal>> . \"F\"[module](X!<<internal>>) . \"t\"[type]\n");
}

// ---- Reduction ----

TEST_F(ShapeTest, LocalReductionOfAFunctorApplication) {
  const Ident::t* x = Ident::create_local("x");
  Shape::Item::t f = Shape::Item::make("f", kind::Value);
  Uid::t leaf_uid = Uid::mk("Foo");
  Uid::t app_uid = Uid::mk("Foo");
  // The functor is Abs(x, x . f), and the argument is a structure binding f to leaf Foo.0. The
  // projection stays in the body because its subject is a variable.
  const Shape::t* functor =
      Shape::abs(std::nullopt, x, Shape::proj(std::nullopt, Shape::var(Uid::internal, x), f));
  const Shape::t* argument =
      Shape::str(std::nullopt, Shape::add(Shape::Map::empty, f, Shape::leaf(leaf_uid)));

  // Replacing x by the argument turns the body into a projection that finds leaf Foo.0. When the
  // application has a uid, the result carries that one instead, Foo.1, so the use takes precedence
  // over the definition.
  const Shape::t* r = Shape::local_reduce(Shape::app(std::nullopt, functor, argument));
  EXPECT_EQ(shape_text(r), "<Foo.0>\n");
  r = Shape::local_reduce(Shape::app(app_uid, functor, argument));
  EXPECT_EQ(shape_text(r), "<Foo.1>\n");
  // Under an abstraction, the parameter stays a variable.
  EXPECT_EQ(shape_text(Shape::local_reduce(functor)), "Abs(x, x<<internal>> . \"f\"[value])\n");
}

// local_reduce is given neither a unit reader nor an identifier finder, so a compilation unit and
// a free variable come back as they were.
TEST_F(ShapeTest, LocalReductionLeavesWhatItCannotFind) {
  const Shape::t* cu = Shape::for_persistent_unit("Stdlib");
  EXPECT_EQ(shape_text(Shape::local_reduce(cu)), "CU Stdlib\n");
  const Shape::t* v = Shape::var(Uid::mk("Foo"), Ident::create_local("free"));
  EXPECT_EQ(shape_text(Shape::local_reduce(v)), "free<Foo.0>\n");
}

TEST_F(ShapeTest, FuelBoundsTheUnfoldings) {
  // Each identifier unfolds to a variable of a new identifier: with fuel 10, eleven unfoldings
  // happen and the eleventh variable stays as it is.
  std::vector<const Ident::t*> made;
  Shape::Make_reduce<int> reducer(
      10, [](std::string_view) { return std::optional<const Shape::t*>(); },
      [&](const int&, const Ident::t*) {
        // A new identifier on each call keeps the chain from repeating a shape, so remembered
        // results cannot cut it short and the fuel is what ends it.
        made.push_back(Ident::create_local("v" + std::to_string(made.size() + 1)));
        return Shape::var(Uid::internal, made.back());
      });
  const Shape::t* r = reducer.reduce(0, Shape::var(Uid::internal, Ident::create_local("v0")));
  ASSERT_EQ(made.size(), 11u);
  EXPECT_EQ(as<Shape::Var>(r->desc)->ident, made.back());
}

TEST_F(ShapeTest, ALoopingShapeEnds) {
  const Ident::t* x = Ident::create_persistent("X");
  const Ident::t* y = Ident::create_persistent("Y");
  const Shape::t* vx = Shape::var(Uid::internal, x);
  const Shape::t* vy = Shape::var(Uid::internal, y);
  int calls = 0;
  Shape::Make_reduce<int> reducer(
      10, [](std::string_view) { return std::optional<const Shape::t*>(); },
      [&](const int&, const Ident::t* id) {
        ++calls;
        return Ident::same(id, x) ? vy : vx;
      });
  const Shape::t* r = reducer.reduce(0, vx);
  EXPECT_EQ(calls, 11);
  // Calls alternate, the first answering Y and the second X, so the eleventh answers Y and that
  // variable is left. An even count would end on X.
  EXPECT_EQ(as<Shape::Var>(r->desc)->ident, y);
}

TEST_F(ShapeTest, MemoisedResultsAreShared) {
  // A structure binding two items to structurally equal shapes that unfold a global: the finder
  // is asked once, and both items of the result are the very same shape.
  const Ident::t* g = Ident::create_persistent("G");
  Uid::t target = Uid::mk("Lib");
  int calls = 0;
  Shape::Make_reduce<int> reducer(
      10, [](std::string_view) { return std::optional<const Shape::t*>(); },
      [&](const int&, const Ident::t*) {
        ++calls;
        return Shape::str(
            std::nullopt,
            Shape::add(Shape::Map::empty, Shape::Item::make("t", kind::Type), Shape::leaf(target)));
      });
  // Each call builds a new shape, so the two items do not share a pointer on input. The pointer
  // comparison at the end therefore shows that results are remembered by structure.
  auto component = [&] {
    return Shape::proj(std::nullopt, Shape::var(Uid::internal, g),
                       Shape::Item::make("t", kind::Type));
  };
  Shape::Map::t items =
      Shape::add(Shape::Map::empty, Shape::Item::make("a", kind::Type), component());
  items = Shape::add(items, Shape::Item::make("b", kind::Type), component());
  const Shape::t* r = reducer.reduce(0, Shape::str(std::nullopt, items));
  EXPECT_EQ(calls, 1);
  const auto& b = as<Shape::Struct>(r->desc)->items.bindings;
  ASSERT_EQ(b.size(), 2u);
  EXPECT_EQ(b[0].second, b[1].second);
  EXPECT_EQ(shape_text(b[0].second), "<Lib.0>\n");
}

TEST_F(ShapeTest, CompilationUnitsAreReadWithoutFuel) {
  std::vector<std::string> read;
  const Ident::t* x = Ident::create_local("x");
  Shape::Make_reduce<int> reducer(
      0,
      [&](std::string_view unit) -> std::optional<const Shape::t*> {
        read.emplace_back(unit);
        // Unit A leads to unit B, which leads to a structure: two units are read although the fuel
        // is 0, so reading units does not draw on it.
        if (unit == "A") return Shape::for_persistent_unit("B");
        // The uid is made when B is read, so a second reading would make B.1 as well as add an
        // entry to the list.
        if (unit == "B")
          return Shape::str(std::nullopt, Shape::add_value(Shape::Map::empty, x, Uid::mk("B")));
        return std::nullopt;
      },
      [](const int&, const Ident::t*) -> const Shape::t* { throw Not_found(); });
  const Shape::t* r = reducer.reduce(
      0, Shape::proj(std::nullopt, Shape::for_persistent_unit("A"), Shape::Item::value(x)));
  EXPECT_EQ(read, (std::vector<std::string>{"A", "B"}));
  EXPECT_EQ(shape_text(r), "<B.0>\n");
}

}  // namespace
}  // namespace tavik
