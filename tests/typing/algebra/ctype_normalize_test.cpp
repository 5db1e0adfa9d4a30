// Unaliasing, arity, non-generalisable variables and normalisation for printing.
#include "tavik/typing/algebra/ctype_normalize.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "tests/support/ctype_env_stand_in.h"
#include "tests/support/global_state.h"
#include "tests/support/type_builder.h"
#include "tests/support/type_show.h"
#include "tavik/typing/env/env_core.h"
#include "tavik/typing/types/btype.h"

namespace tavik::ctype_normalize_test {
namespace {

using namespace Ctype;
using Btype::generic_level;
using test::types::arrow;
using test::types::constr;
using test::types::field;
using test::types::nil;
using test::types::object;
using test::types::row;
using test::types::show;
using test::types::tuple;
using test::types::var;
using test::types::variant;
using Types::type_expr;

class CtypeNormalize : public test::Fresh_state {
 protected:
  test::ctype::env_stand_in stand_in_;
};

type_expr* generic_var(std::string_view name) { return var(name, generic_level); }
// Changes the level of this node in place and leaves its children alone, so nested types in the
// tests need a call for each layer.
type_expr* generic(type_expr* t) {
  Types::set_level(t, generic_level);
  return t;
}

TEST_F(CtypeNormalize, UnaliasCopiesTheTopNode) {
  type_expr* a = var("a");
  // Variables are returned as they are, because a copy of a variable would be a different
  // variable.
  EXPECT_EQ(unalias(a), a);
  type_expr* u = test::types::univar("u");
  EXPECT_EQ(unalias(u), u);

  // An object: a new chain down to its end, the row variable copied with its name, the name
  // cell shared.
  type_expr* rv = var("r");
  type_expr* m = constr("int");
  type_expr* o = object(field("m", m, rv), test::types::abbrev(test::types::path("M.c"), {rv}));
  // The method type m is shared with the original, while the field node and the row variable are
  // new. A change to the copied chain therefore does not touch o.
  type_expr* c = unalias(o);
  ASSERT_NE(c, o);
  auto* oc = as<Types::Tobject>(c->desc);
  EXPECT_EQ(oc->name, as<Types::Tobject>(o->desc)->name);
  auto* f = as<Types::Tfield>(oc->fields->desc);
  EXPECT_NE(oc->fields, as<Types::Tobject>(o->desc)->fields);
  EXPECT_EQ(f->type, m);
  EXPECT_NE(f->rest, rv);
  EXPECT_EQ(show(f->rest), "'r");

  // A chain ending in a row type: a fresh anonymous variable.
  type_expr* cr = unalias(object(field("m", m, constr("M.c#row"))));
  EXPECT_EQ(show(cr), "<m: int; '_>");

  // A variant: a new row variable node; other types: a new node with the same description.
  type_expr* more = var("v");
  type_expr* vt = variant(row({{"A", Types::rf_present(std::nullopt)}}, more, false));
  type_expr* vc = unalias(vt);
  type_expr* more_copy = Types::row_more(as<Types::Tvariant>(vc->desc)->row);
  EXPECT_NE(more_copy, more);
  // The new row variable is a separate node with the same description, so it keeps its name.
  EXPECT_EQ(more_copy->desc, more->desc);
  type_expr* ar = arrow(a, a);
  type_expr* ac = unalias(ar);
  EXPECT_NE(ac, ar);
  EXPECT_EQ(ac->desc, ar->desc);
}

TEST_F(CtypeNormalize, Arity) {
  type_expr* i = constr("int");
  EXPECT_EQ(arity(i), 0);
  EXPECT_EQ(arity(arrow(i, arrow(i, arrow(i, i)))), 3);
  // Arrows are counted along the result and not inside arguments: (int -> int) -> int takes one
  // argument.
  EXPECT_EQ(arity(arrow(arrow(i, i), i)), 1);
}

TEST_F(CtypeNormalize, NonGeneralisableVariables) {
  // 'a drop = int, and an abstract M.t.
  stand_in_.abbreviate("M.drop", {generic_var("a")}, generic(constr("int")));
  // Level 1 is below the generic level, which is what makes this variable count as
  // non-generalisable.
  type_expr* weak = var("w", 1);
  struct row_case {
    const char* what;
    type_expr* ty;
    bool nongen;
  };
  // The rows come in pairs that differ in one respect: an abbreviation that drops its argument
  // against an abstract type, a public method against a private one, a closed row against an open
  // one. Apart from weak the nodes are generic, so a true answer can come from weak alone.
  const std::vector<row_case> table = {
      {"generic variable", generic_var("a"), false},
      {"weak variable", weak, true},
      {"weak variable in an arrow", generic(arrow(generic_var("a"), weak)), true},
      {"dropped by its abbreviation", generic(constr("M.drop", {weak})), false},
      {"in an abstract type", generic(constr("M.t", {weak})), true},
      {"in a public method", generic(object(generic(field("m", weak, generic(nil()))))), true},
      {"in a private method",
       generic(object(generic(field("m", weak, generic(nil()), Types::field_private())))), false},
      {"row variable of a closed static variant",
       generic(variant(row({{"A", Types::rf_present(std::nullopt)}}, weak, true))), false},
      {"row variable of an open variant",
       generic(variant(row({{"A", Types::rf_present(std::nullopt)}}, weak, false))), true},
  };
  for (const row_case& c : table) EXPECT_EQ(nongen_schema(Env::empty(), c.ty), c.nongen) << c.what;
  // The visited nodes are kept in a global that outlives the call. Entries left over could make a
  // later call skip a node it has not examined.
  EXPECT_TRUE(nongen_visited.is_empty());

  using test::types::class_decl;
  using test::types::class_sig;
  auto* sig = test::types::make(Types::Cty_signature{
      .sign = class_sig(
          generic_var("self"), generic_var("row"), {},
          {{"m", {constant_node<Types::Meth_public>(), Asttypes::virtual_flag::Concrete, weak}}})});
  EXPECT_TRUE(
      nongen_class_declaration(class_decl({}, sig, test::types::path("M.c"), std::nullopt)));
  // The signature holds nothing but generic variables, so the answer true has to come from the
  // class parameter.
  EXPECT_TRUE(nongen_class_declaration(class_decl(
      {weak},
      test::types::make(
          Types::Cty_signature{.sign = class_sig(generic_var("s"), generic_var("r"), {}, {})}),
      test::types::path("M.c"), std::nullopt)));
}

// The visited nodes of nongen_schema answer as the persistent set of nodes they replace, saved
// and put back, would: by id (two nodes read from different files may share one), through
// undoing, adding again after an undo, growing and clearing.
TEST_F(CtypeNormalize, VisitedNodesAnswerAsASetOfNodes) {
  std::vector<type_expr*> nodes;
  for (int i = 0; i < 300; ++i) nodes.push_back(var("v", 1));
  // Same ids as nodes[0] and nodes[1], other nodes.
  nodes.push_back(Types::Writable_node::create(nodes[0]->desc, 1, 0, nodes[0]->id));
  nodes.push_back(Types::Writable_node::create(nodes[1]->desc, 1, 0, nodes[1]->id));
  visited_nodes v;
  Btype::Node_set::t set;
  std::vector<std::pair<size_t, Btype::Node_set::t>> marks;
  // A fixed seed makes a failure repeatable at the reported step. It must not be zero, because
  // shifting and xoring zero gives zero for ever.
  uint64_t seed = 0x2545F4914F6CDD1Dull;
  auto next = [&](uint64_t n) {
    seed ^= seed << 13;
    seed ^= seed >> 7;
    seed ^= seed << 17;
    return static_cast<size_t>(seed % n);
  };
  for (int step = 0; step < 20000; ++step) {
    type_expr* t = nodes[next(nodes.size())];
    // Of 20 draws, one saves a mark, one undoes, one may clear and 17 look up and perhaps add.
    // Clearing needs a second draw of one in 20, about once in 400 steps, so the table has time to
    // grow in between.
    switch (next(20)) {
      case 0:
        marks.emplace_back(v.mark(), set);
        break;
      case 1:
        if (!marks.empty()) {
          // Marks are undone from the latest backwards, as nested calls would do it. The set needs
          // no undo of its own: it is persistent, so the saved value is still intact.
          v.undo_to(marks.back().first);
          set = marks.back().second;
          marks.pop_back();
        }
        break;
      case 2:
        if (next(20) == 0) {
          v.clear();
          set = {};
          // Marks taken before a clear refer to contents that no longer exist, so they are thrown
          // away.
          marks.clear();
        }
        break;
      default:
        ASSERT_EQ(v.mem(t), Btype::Node_set::mem(t, set)) << "step " << step;
        // Adds a node only when it is absent, so the test never adds one that is already there.
        if (!Btype::Node_set::mem(t, set)) {
          v.add(t);
          set = Btype::Node_set::add(t, set);
        }
    }
    ASSERT_EQ(v.is_empty(), set.is_empty()) << "step " << step;
  }
  // The loop looks at one random node per step; this last pass compares the two on every node.
  for (type_expr* t : nodes) EXPECT_EQ(v.mem(t), Btype::Node_set::mem(t, set));
}

TEST_F(CtypeNormalize, ClosedNamedObjectsBecomeTheirAbbreviation) {
  type_expr* p = var("p");
  type_expr* closed_end = nil();
  // The first argument of the name stands for the row and the rest are the real parameters. As the
  // row is closed, the object turns into the constructor M.c applied to 'p, without the row
  // argument.
  type_expr* o = object(field("m", p, closed_end),
                        test::types::abbrev(test::types::path("M.c"), {closed_end, p}));
  normalize_type(o);
  EXPECT_EQ(show(o), "M.c('p)");

  // Open (named after its row variable): the name stays; anything else loses it.
  type_expr* rv = var("r");
  type_expr* open =
      object(field("m", p, rv), test::types::abbrev(test::types::path("M.c"), {rv, p}));
  normalize_type(open);
  EXPECT_TRUE(as<Types::Tobject>(open->desc)->name->contents.has_value());
  // The row argument is int, neither a closed end nor the object's row variable, so the name no
  // longer describes the object and is removed.
  type_expr* odd = object(field("m", p, nil()),
                          test::types::abbrev(test::types::path("M.c"), {constr("int"), p}));
  normalize_type(odd);
  EXPECT_FALSE(as<Types::Tobject>(odd->desc)->name->contents.has_value());
}

TEST_F(CtypeNormalize, RowsAndFieldsAreSortedAndCleaned) {
  type_expr* int_t = constr("int");
  auto either = [](std::initializer_list<type_expr*> ts) {
    return Types::rf_either(std::nullopt, false, test::types::list(ts), false);
  };
  const Types::row_field* kept = either({int_t, constr("bool")});
  // The two ints in C are separate nodes, so the duplicate has to be found by comparing types.
  // int, int, bool becomes int, bool; the absent tag B disappears, and the tags come out in order.
  type_expr* v = variant(row(
      {{"C", either({int_t, constr("int"), constr("bool")})}, {"B", Types::rf_absent}, {"A", kept}},
      var("r"), true));
  // The variant sits inside a method type, so normalising the object has to reach down into it.
  // The methods are sorted as well: a comes before z.
  type_expr* o = object(field("z", int_t, field("a", v, var("q"))));
  normalize_type(o);
  EXPECT_EQ(show(o), "<a: [`A?&int&bool; `C?&int&bool]; z: int; 'q>");
  // A field without duplicates is the very same field.
  auto fields = Types::row_fields(as<Types::Tvariant>(Types::get_desc(v))->row);
  EXPECT_EQ(fields[0].second, kept);

  // Normalising again changes nothing.
  std::string once = show(o);
  normalize_type(o);
  EXPECT_EQ(show(o), once);
}

TEST_F(CtypeNormalize, RowAbbreviationsBecomeTheirType) {
  type_expr* a = var("a");
  // The chain ends in the row abbreviation of M.t, which marks the object as an expanded M.t. The
  // whole object, method m included, is replaced by M.t with the same argument.
  type_expr* o = object(field("m", a, constr("M.t#row", {a})));
  normalize_type(o);
  EXPECT_EQ(show(o), "M.t('a)");
}

}  // namespace
}  // namespace tavik::ctype_normalize_test
