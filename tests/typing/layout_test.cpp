// The stored layout of the types layer's values: the blocks and tags the serialised form gives
// them, and round trips through bytes. The one file of these tests that instantiates the
// converter.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "parsing/asttypes.h"
#include "parsing/longident.h"
#include "runtime/marshal.h"
#include "tests/support/layout_walk.h"
#include "tests/typing/idents.h"
#include "typing/shape.h"
#include "typing/types.h"

namespace tavik {
namespace {

using test::local;

// A value as text: immediates as numbers, strings quoted, blocks as "tag:(fields)", a block
// met again inside itself as "^".
std::string render(Obj::t v, std::vector<const Obj::object*>& open) {
  // Immediates are handled before obj() is called, since an integer has no block behind it. The
  // integer 0 and a block with tag 0 therefore stay distinct in the text: "0" against "0:(...)".
  if (v.is_int()) return std::to_string(v.to_int());
  const Obj::object* o = v.obj();
  if (o->tag() == Obj::String_tag) return "\"" + std::string(o->str()) + "\"";
  // Only the blocks on the path from the root down to here are searched, and by address. A block
  // reached twice along separate branches is printed in full both times, so the text shows cycles
  // but cannot show sharing. Without this search a cyclic graph would recurse without end.
  for (const Obj::object* p : open)
    if (p == o) return "^";
  open.push_back(o);
  std::string s = std::to_string(o->tag()) + ":(";
  for (size_t i = 0; i < o->size(); ++i) s += (i ? ", " : "") + render(o->fields()[i], open);
  // Taking the block off again keeps the list equal to the current ancestors; left on, a later
  // sibling pointing to the same block would wrongly print as "^".
  open.pop_back();
  return s + ")";
}
std::string render(Obj::t v) {
  std::vector<const Obj::object*> open;
  return render(v, open);
}

// T is deduced from the argument's static type, so callers cast a pointer to one case up to the
// general type when they want the layout of the general type. The heap only has to last until the
// text is built, because the returned string owns its characters.
template <class T>
std::string stored(const T& x) {
  Obj::heap h;
  return render(Marshal::to_value(h, x));
}

// Gives an empty string when the decoded copy matches x. The arena is declared first so that the
// decoded value is still alive while it is compared.
template <class T>
std::string round_trip_difference(const T& x) {
  Arena a;
  T back = Marshal::from_bytes<T>(Marshal::to_bytes(x), a);
  test::layout_walk::comparer c;
  c.equal(x, back);
  return c.difference();
}

TEST(TypingLayout, IdentifiersAndPaths) {
  // Stamp and scope are set here and the name on the next line, yet the stored order is name,
  // stamp, scope: "1:(\"y\", 4, 2)".
  auto* scoped = Typing_arena::current().make(Ident::Scoped{.stamp = 4, .scope = 2});
  scoped->name = interned_string("y");
  auto* predef = Typing_arena::current().make<Ident::Predef>();
  predef->name = interned_string("int");
  predef->stamp = 1;
  // This path is itself a block around an identifier: tag 0 for the path and tag 2 for the
  // persistent identifier give "0:(2:(\"M\"))", which recurs inside the dot and apply rows.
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
  // EXPECT rather than ASSERT, so one wrong row does not hide the results of the rows after it.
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
  // The map key keeps the name and the kind of the item but not the stamp: x has stamp 5, yet its
  // key is stored as ("x", 0). With a single entry both subtrees are 0 and the height is 1.
  Shape::Map::t items = Shape::add_value(Shape::Map::empty, x, Uid::internal);
  // Optional uids need care when reading these strings. An absent uid is 0, while a present
  // Uid::internal, itself the integer 0, is wrapped as 0:(0). Hence 0:(0, 0) for the leaf without
  // a uid and 0:(0:(0), 0) for the one with the internal uid.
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
      {stored(Shape::abs(std::nullopt, x, Shape::uidless_leaf)),
       "0:(0, 1:(0:(\"x\", 5), 0:(0, 0)))"},
      {stored(Shape::app(std::nullopt, Shape::uidless_leaf, Shape::uidless_leaf)),
       "0:(0, 2:(0:(0, 0), 0:(0, 0)))"},
      // A structure holds the language's balanced map: (left, key, value, right, height).
      {stored(Shape::str(std::nullopt, items)),
       "0:(0, 3:(0:(0, 0:(\"x\", 0), 0:(0:(0), 0), 0, 1)))"},
      {stored(Shape::proj(std::nullopt, Shape::var(Uid::internal, x),
                          Shape::Item::make("t", kind::Class_type))),
       "0:(0, 4:(0:(0:(0), 0:(0:(\"x\", 5))), 0:(\"t\", 6)))"},
      {stored(Shape::for_persistent_unit("M")), "0:(0:(0:(\"M\")), 5:(\"M\"))"},
  };
  for (const row& r : rows) EXPECT_EQ(r.stored, r.expected);

  // One shape is bound under two different keys below, which makes the map hold a value whose
  // sharing can be checked after decoding.
  const Shape::t* shared = Shape::var(Uid::mk("Foo"), x);
  const Shape::t* s =
      Shape::str(Uid::internal, Shape::add(Shape::add(items, Shape::Item::module_(x), shared),
                                           Shape::Item::make("z", kind::Type), shared));
  EXPECT_EQ(round_trip_difference(s), "");
  Arena a;
  // Decoded again because the helper above returns only text and its arena ends with the call. The
  // arena here stays alive for the checks on the bindings.
  auto back = Marshal::from_bytes<const Shape::t*>(Marshal::to_bytes(s), a);
  const auto& b = as<Shape::Struct>(back->desc)->items.bindings;
  // ASSERT, because the next line indexes up to 2. Entry 0 is the value item x; entries 1 and 2
  // are the module x and the type z, the two that were given the same shape.
  ASSERT_EQ(b.size(), 3u);
  EXPECT_EQ(b[1].second, b[2].second);  // sharing kept
}

// ---- Type nodes ----

using namespace Types;

// Wraps a description in a node with fixed level 1, scope 0 and id 7, so that expected strings can
// be written by hand. Several nodes carry the same id, which does not disturb render, as it
// recognises blocks by address.
type_expr* stored_node(const type_desc* d) { return Writable_node::create(d, 1, 0, 7); }

TEST(TypingLayout, TypeNodes) {
  // This one variable node serves as the child in most of the rows, and since it is not its own
  // ancestor there, it is written out as V at each use.
  type_expr* v = stored_node(make_desc(Tvar{}));  // 0:(0:(0), 1, 0, 7)
  const std::string V = "0:(0:(0), 1, 0, 7)";
  const Path::t* int_path = Path::ident(Ident::create_persistent("int"));
  auto* memo = Typing_arena::current().make<abbrev_memo_cell>(constant_node<Memo_empty>());
  auto* name = Typing_arena::current().make<object_name_cell>(std::nullopt);
  // The second field is built from the first, which is how the two come to have a common extension
  // cell. The first has no argument type and is stored as 1:(1, 0, 0, 0:(1)); the second carries
  // the list of v.
  const row_field* e1 = rf_either_of(std::nullopt);
  const row_field* e2 = rf_either(e1, false, Typing_arena::current().make_list({v}), true);
  // The arguments appear in the stored record in this order. Rigid is the integer 1 inside an
  // option, giving 0:(1), and the final nullopt gives 0.
  const row_desc* row = create_row(
      Typing_arena::current().make_list(std::vector<std::pair<interned_string, const row_field*>>{
          {interned_string("A"), e2}, {interned_string("B"), rf_present(std::nullopt)}}),
      v, true, constant_node<Rigid>(), std::nullopt);
  struct row_t {
    const char* what;
    const type_desc* desc;
    std::string expected;
  };
  const row_t rows[] = {
      // The node: (desc, level, scope, id); the one constant description is an immediate.
      {"Tnil", constant_node<Tnil>(), "0:(0, 1, 0, 7)"},
      {"Tvar", make_desc(Tvar{.name = interned_string("a")}), "0:(0:(0:(\"a\")), 1, 0, 7)"},
      // A commutation cell is a one-field block holding the commutation.
      {"Tarrow",
       make_desc(Tarrow{
           .label = constant_node<Asttypes::Nolabel>(), .arg = v, .res = v, .commu = commu_var()}),
       "0:(1:(0, " + V + ", " + V + ", 0:(1)), 1, 0, 7)"},
      {"Ttuple", make_desc(Ttuple{.types = Typing_arena::current().make_list({v})}),
       "0:(2:(0:(" + V + ", 0)), 1, 0, 7)"},
      // The memo is a cell of its own.
      {"Tconstr", make_desc(Tconstr{.path = int_path, .args = {}, .abbrev = memo}),
       "0:(3:(0:(2:(\"int\")), 0, 0:(0)), 1, 0, 7)"},
      {"Tobject", make_desc(Tobject{.fields = v, .name = name}),
       "0:(4:(" + V + ", 0:(0)), 1, 0, 7)"},
      // A field-kind cell holding the unresolved kind.
      {"Tfield",
       make_desc(
           Tfield{.name = interned_string("m"), .kind = field_private(), .type = v, .rest = v}),
       "0:(5:(\"m\", 0:(0), " + V + ", " + V + "), 1, 0, 7)"},
      {"Tlink", make_desc(Tlink{.type = v}), "0:(6:(" + V + "), 1, 0, 7)"},
      {"Tsubst", make_desc(Tsubst{.type = v, .other = v}),
       "0:(7:(" + V + ", 0:(" + V + ")), 1, 0, 7)"},
      // RFeither holds its record's four fields; the two either-fields share one extension cell.
      {"Tvariant", make_desc(Tvariant{.row = row}),
       "0:(8:(0:(0:(0:(\"A\", 1:(0, 0:(" + V + ", 0), 1, 0:(1))), 0:(0:(\"B\", 0:(0)), 0)), " + V +
           ", 1, 0:(1), 0)), 1, 0, 7)"},
      {"Tunivar", make_desc(Tunivar{}), "0:(9:(0), 1, 0, 7)"},
      {"Tpoly", make_desc(Tpoly{.body = v, .univars = {}}), "0:(10:(" + V + ", 0), 1, 0, 7)"},
      {"Tpackage", make_desc(Tpackage{.path = int_path, .constraints = {}}),
       "0:(11:(0:(2:(\"int\")), 0), 1, 0, 7)"},
  };
  // Each description gets a new node of its own, so the trailing "1, 0, 7" is the same in every
  // row; the label tells which row failed.
  for (const row_t& r : rows) EXPECT_EQ(stored(stored_node(r.desc)), r.expected) << r.what;

  // One shared block for a shared cell.
  Obj::heap h;
  // Both fields go through one conversion because sharing can only be seen within a single heap;
  // two calls to stored would use two heaps.
  Obj::t pair = Marshal::to_value(h, std::make_pair(e1, e2));
  EXPECT_EQ(render(pair), "0:(1:(1, 0, 0, 0:(1)), 1:(0, 0:(" + V + ", 0), 1, 0:(1)))");
  // The text above would look the same with two equal cells, so the last of the four fields is
  // compared directly in both blocks.
  EXPECT_EQ(pair.obj()->fields()[0].obj()->fields()[3], pair.obj()->fields()[1].obj()->fields()[3]);

  // Memos, field kinds and fixed rows.
  const abbrev_memo* entry =
      Typing_arena::current().make(Memo_entry{.priv = Asttypes::private_flag::Public,
                                              .path = int_path,
                                              .abbrev = v,
                                              .expansion = v,
                                              .rest = constant_node<Memo_empty>()});
  // Public is stored as 1 in the first field, and the empty rest of the memo as the integer 0.
  EXPECT_EQ(stored(entry), "0:(1, 0:(2:(\"int\")), " + V + ", " + V + ", 0)");
  EXPECT_EQ(stored(static_cast<const abbrev_memo*>(
                Typing_arena::current().make(Memo_link{.cell = memo}))),
            "1:(0:(0))");
  // These two kinds are plain integers, unlike the private kind in the Tfield row, which is a
  // block, 0:(0).
  EXPECT_EQ(stored(field_public), "1");
  EXPECT_EQ(stored(field_absent), "2");
  // Constant cases and cases with fields are numbered separately. Fixed_private is the integer 0
  // and Univar the block with tag 0; Rigid, seen in the row above, is the integer 1 and Reified
  // the block with tag 1.
  EXPECT_EQ(stored(static_cast<const fixed_explanation*>(constant_node<Fixed_private>())), "0");
  EXPECT_EQ(stored(static_cast<const fixed_explanation*>(
                Typing_arena::current().make(Univar{.type = v}))),
            "0:(" + V + ")");
  EXPECT_EQ(stored(static_cast<const fixed_explanation*>(
                Typing_arena::current().make(Reified{.path = int_path}))),
            "1:(0:(2:(\"int\")))");
}

TEST(TypingLayout, CyclicGraphsRoundTrip) {
  // t = t -> t, reached through an object whose field chain ends in itself.
  type_expr* t = stored_node(make_desc(Tvar{}));
  // The node has to exist before a description can point back to it, so it starts with a
  // placeholder that is replaced here.
  Writable_node::set_desc(
      t, make_desc(Tarrow{
             .label = constant_node<Asttypes::Nolabel>(), .arg = t, .res = t, .commu = commu_ok}));
  type_expr* obj = stored_node(constant_node<Tnil>());
  type_expr* f = stored_node(make_desc(
      Tfield{.name = interned_string("m"), .kind = field_public, .type = t, .rest = obj}));
  // Closes the second cycle: obj leads to its fields f, whose rest is obj again.
  Writable_node::set_desc(
      obj, make_desc(Tobject{
               .fields = f, .name = Typing_arena::current().make<object_name_cell>(std::nullopt)}));
  // Both marks stand for t, the outermost open block. The settled commutation is the integer 0,
  // where the unsettled one in the Tarrow row is a cell, 0:(1).
  EXPECT_EQ(stored(t), "0:(1:(0, ^, ^, 0), 1, 0, 7)");
  EXPECT_EQ(round_trip_difference(obj), "");

  Arena a;
  type_expr* back = Marshal::from_bytes<type_expr*>(Marshal::to_bytes(obj), a);
  auto* fields = as<Tfield>(as<Tobject>(back->desc)->fields->desc);
  // Pointer equality shows that the cycle closes on the decoded node itself and not on a second
  // copy of it.
  EXPECT_EQ(fields->rest, back);
  auto* arrow = as<Tarrow>(fields->type->desc);
  EXPECT_EQ(arrow->arg, fields->type);
  EXPECT_EQ(arrow->res, fields->type);

  // The comparer finds a difference inside a cycle.
  type_expr* u = stored_node(make_desc(Tvar{}));
  // u matches t in label, commutation and the argument that loops to itself. They part only at the
  // result, where t leads back to an arrow and u leads to an object.
  Writable_node::set_desc(
      u,
      make_desc(Tarrow{
          .label = constant_node<Asttypes::Nolabel>(), .arg = u, .res = obj, .commu = commu_ok}));
  test::layout_walk::comparer c;
  EXPECT_FALSE(c.equal(t, u));
}

}  // namespace
}  // namespace tavik
