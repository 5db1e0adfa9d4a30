// The stored layout of the types layer's values: the blocks and tags the serialised form gives
// them, and round trips through bytes. The one file of these tests that instantiates the
// converter.
#include <gtest/gtest.h>

#include <string>

#include "runtime/marshal.h"
#include "tests/support/layout_walk.h"
#include "tests/typing/idents.h"
#include "typing/shape.h"

namespace tavik {
namespace {

using test::local;

// A value as text: immediates as numbers, strings quoted, blocks as "tag:(fields)".
std::string render(Obj::t v) {
  if (v.is_int()) return std::to_string(v.to_int());
  const Obj::object* o = v.obj();
  if (o->tag() == Obj::String_tag) return "\"" + std::string(o->str()) + "\"";
  std::string s = std::to_string(o->tag()) + ":(";
  for (size_t i = 0; i < o->size(); ++i) s += (i ? ", " : "") + render(o->fields()[i]);
  return s + ")";
}

template <class T>
std::string stored(const T& x) {
  Obj::heap h;
  return render(Marshal::to_value(h, x));
}

template <class T>
std::string round_trip_difference(const T& x) {
  Arena a;
  T back = Marshal::from_bytes<T>(Marshal::to_bytes(x), a);
  test::layout_walk::comparer c;
  c.equal(x, back);
  return c.difference();
}

TEST(TypingLayout, IdentifiersAndPaths) {
  auto* scoped = Typing_arena::current().make<Ident::Scoped>();
  scoped->name = interned_string("y");
  scoped->stamp = 4;
  scoped->scope = 2;
  auto* predef = Typing_arena::current().make<Ident::Predef>();
  predef->name = interned_string("int");
  predef->stamp = 1;
  const Path::t* m = Path::ident(Ident::create_persistent("M"));
  struct row {
    std::string stored, expected;
  };
  const row rows[] = {
      {stored(local("x", 5)), "0:(\"x\", 5)"},
      {stored(static_cast<const Ident::t*>(scoped)), "1:(\"y\", 4, 2)"},
      {stored(Ident::create_persistent("M")), "2:(\"M\")"},
      {stored(static_cast<const Ident::t*>(predef)), "3:(\"int\", 1)"},
      {stored(Path::dot(m, "t")), "1:(0:(2:(\"M\")), \"t\")"},
      {stored(Path::apply(m, m)), "2:(0:(2:(\"M\")), 0:(2:(\"M\")))"},
  };
  for (const row& r : rows) EXPECT_EQ(r.stored, r.expected);
  EXPECT_EQ(round_trip_difference(Path::apply(Path::dot(m, "F"), Path::ident(local("x", 5)))), "");
}

TEST(TypingLayout, UidsAndShapes) {
  namespace Uid = Shape::Uid;
  using kind = Shape::Sig_component_kind::t;
  const Ident::t* x = local("x", 5);
  struct row {
    std::string stored, expected;
  };
  Shape::Map::t items = Shape::add_value(Shape::Map::empty, x, Uid::internal);
  const row rows[] = {
      {stored(Uid::t(Uid::Compilation_unit{interned_string("Foo")})), "0:(\"Foo\")"},
      {stored(Uid::t(Uid::Item{interned_string("Foo"), 3})), "1:(\"Foo\", 3)"},
      {stored(Uid::internal), "0"},
      {stored(Uid::t(Uid::Predef{interned_string("int")})), "2:(\"int\")"},
      // A shape is a record of an optional uid and its description; the leaf is the integer 0.
      {stored(Shape::uidless_leaf), "0:(0, 0)"},
      {stored(Shape::leaf(Uid::internal)), "0:(0:(0), 0)"},
      {stored(Shape::var(Uid::t(Uid::Predef{interned_string("int")}), x)),
       "0:(0:(2:(\"int\")), 0:(0:(\"x\", 5)))"},
      {stored(Shape::abs(std::nullopt, x, Shape::uidless_leaf)), "0:(0, 1:(0:(\"x\", 5), 0:(0, 0)))"},
      {stored(Shape::app(std::nullopt, Shape::uidless_leaf, Shape::uidless_leaf)),
       "0:(0, 2:(0:(0, 0), 0:(0, 0)))"},
      // A structure holds the language's balanced map: (left, key, value, right, height).
      {stored(Shape::str(std::nullopt, items)), "0:(0, 3:(0:(0, 0:(\"x\", 0), 0:(0:(0), 0), 0, 1)))"},
      {stored(Shape::proj(std::nullopt, Shape::var(Uid::internal, x), Shape::Item::make("t", kind::Class_type))),
       "0:(0, 4:(0:(0:(0), 0:(0:(\"x\", 5))), 0:(\"t\", 6)))"},
      {stored(Shape::for_persistent_unit("M")), "0:(0:(0:(\"M\")), 5:(\"M\"))"},
  };
  for (const row& r : rows) EXPECT_EQ(r.stored, r.expected);

  const Shape::t* shared = Shape::var(Uid::mk("Foo"), x);
  const Shape::t* s = Shape::str(Uid::internal,
                                 Shape::add(Shape::add(items, Shape::Item::module_(x), shared),
                                            Shape::Item::make("z", kind::Type), shared));
  EXPECT_EQ(round_trip_difference(s), "");
  Arena a;
  auto back = Marshal::from_bytes<const Shape::t*>(Marshal::to_bytes(s), a);
  const auto& b = as<Shape::Struct>(back->desc)->items.bindings;
  ASSERT_EQ(b.size(), 3u);
  EXPECT_EQ(b[1].second, b[2].second);  // sharing kept
}

}  // namespace
}  // namespace tavik
