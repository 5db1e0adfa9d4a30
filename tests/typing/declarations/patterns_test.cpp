// Views of typed patterns, heads and their arguments, and the wildcards.
#include "tavik/typing/declarations/patterns.h"

#include <gtest/gtest.h>

#include <string>

#include "tests/typing/pattern_fixture.h"
#include "tavik/typing/algebra/ctype_levels.h"
#include "tavik/typing/env/env_core.h"
#include "tavik/typing/types/ident.h"
#include "tavik/typing/types/typing_arena.h"
#include "tavik/utils/exn.h"

namespace tavik::patterns_test {
namespace {

namespace T = Typedtree;
using Patterns::head_kind;
using Patterns::view_kind;
using T::pattern;

// Types short pattern sources against the declared types t and r, then checks the way from pattern
// to view, from view to head and arguments, and from head back to a pattern with wildcards below
// it. Many checks compare node pointers and not printed text, so they pin down which nodes are
// shared as well as the shape. The types have to be declared before a test calls pat, as the
// sources name their constructors and fields.
class Patterns_test : public test::Pattern_test {
 protected:
  void SetUp() override {
    Pattern_test::SetUp();
    // The constructors of t take zero, one and two arguments, so each arity can be tested. The
    // labels of r stand in the order a, b, c, which the record tests leave out or reverse.
    declare(
        "type t = A | B of int | C of t * t\n"
        "type r = { a : int; mutable b : t; c : string }");
  }

  // The head of p and its arguments, printed.
  std::string deconstructed(const pattern* p) {
    // deconstruct accepts simple views only, so a variable, an alias or an or-pattern passed to
    // this helper throws instead of giving a string.
    auto [h, args] = Patterns::deconstruct(Patterns::view(p));
    // The arity is computed from the head alone and printed apart from the arguments, so a
    // disagreement between the two shows in the string. `C (A, x)` gives `C (_, _) /2`, and the
    // loop then adds ` A` and ` x`.
    std::string out = show(Patterns::to_omega_pattern(h)) + " /" + std::to_string(Patterns::arity(h));
    for (const pattern* a : args) out += " " + show(a);
    return out;
  }
};

TEST_F(Patterns_test, Wildcards) {
  // The shared wildcard comes from no typed source. Its type is the dummy type and its environment
  // the empty one, so neither tells anything about the value it is matched against.
  EXPECT_EQ(Patterns::omega->pat_desc->kind, T::Tpat_any::kind_v);
  EXPECT_EQ(Patterns::omega->pat_type, Ctype::dummy_type);
  EXPECT_EQ(Patterns::omega->pat_env, Env::empty());
  EXPECT_TRUE(Patterns::omegas(0).empty());
  // A negative count gives the empty list, as zero does.
  EXPECT_TRUE(Patterns::omegas(-1).empty());
  // Pointers are compared here: the list has to hold the one shared wildcard three times, not
  // three equal ones.
  EXPECT_EQ(Patterns::vector_of(Patterns::omegas(3)),
            std::vector<const pattern*>(3, Patterns::omega));
  EXPECT_EQ(Patterns::omega_list(std::vector<int>{1, 2}).size(), 2u);
  EXPECT_EQ(Patterns::simple_omega.pat_desc.kind, view_kind::Any);
  EXPECT_EQ(Patterns::omega_head.pat_desc.kind, head_kind::Any);
  EXPECT_EQ(Patterns::arity(Patterns::omega_head), 0);
}

TEST_F(Patterns_test, NonEmptyRows) {
  const pattern* a = pat("A", "t");
  auto row = Patterns::of_initial({a, Patterns::omega});
  EXPECT_EQ(row.first, a);
  EXPECT_EQ(row.rest, std::vector<const pattern*>{Patterns::omega});
  // map_first changes the type of the first element alone. The rest stays a list of plain
  // patterns, which lets the comparison with row.rest compile and hold.
  auto viewed = Patterns::map_first(Patterns::view, row);
  EXPECT_EQ(viewed.first.pat_desc.kind, view_kind::Construct);
  EXPECT_EQ(viewed.rest, row.rest);
  // A row has a first element by its very shape, so an empty list cannot be turned into one and is
  // an assertion failure.
  EXPECT_THROW(Patterns::of_initial({}), Assert_failure);
}

TEST_F(Patterns_test, ViewsKeepTheOtherFields) {
  const struct {
    const char* source;
    const char* type;
    view_kind kind;
  } cases[] = {
      {"_", "t", view_kind::Any},           {"x", "t", view_kind::Var},
      {"A as x", "t", view_kind::Alias},    {"1", "int", view_kind::Constant},
      {"(1, A)", "int * t", view_kind::Tuple}, {"B 1", "t", view_kind::Construct},
      {"`A", "[ `A ]", view_kind::Variant}, {"{ a = 1 }", "r", view_kind::Record},
      {"[| A |]", "t array", view_kind::Array}, {"lazy A", "t lazy_t", view_kind::Lazy},
      {"A | B _", "t", view_kind::Or},
  };
  for (const auto& c : cases) {
    const pattern* p = pat(c.source, c.type);
    Patterns::general_view v = Patterns::view(p);
    EXPECT_EQ(v.pat_desc.kind, c.kind) << c.source;
    // The view points at the pattern's own description node. After erasing, the same node has to
    // come back, although the pattern around it may be a new one.
    EXPECT_EQ(v.pat_desc.node, p->pat_desc) << c.source;
    EXPECT_EQ(v.pat_type, p->pat_type) << c.source;
    EXPECT_EQ(v.pat_env, p->pat_env) << c.source;
    EXPECT_EQ(v.pat_loc.start_pos(), p->pat_loc.start_pos()) << c.source;
    const pattern* back = Patterns::erase(v);
    EXPECT_EQ(back->pat_desc, p->pat_desc) << c.source;
    EXPECT_EQ(back->pat_type, p->pat_type) << c.source;
  }
  // Computation patterns have no view.
  EXPECT_THROW(Patterns::view(pat("exception Not_found", "unit")), Assert_failure);
}

TEST_F(Patterns_test, ErasingDropsTheExistentialAnnotation) {
  Arena& a = Typing_arena::current();
  const pattern* p = pat("C (x, y)", "t");
  // Works on a copy of the description, so p stays as it was typed and can serve as the reference
  // for the arguments below.
  T::Tpat_construct annotated = *as<T::Tpat_construct>(p->pat_desc);
  // One local name and a null type: neither the view nor the erasure may read through that type.
  annotated.existentials = std::make_pair(
      a.make_list<Asttypes::loc<const Ident::t*>>({{Ident::create_local("a"), Location::none}}),
      static_cast<const T::core_type*>(nullptr));
  T::pattern q = *p;
  q.pat_desc = a.make(std::move(annotated));
  const pattern* erased = Patterns::erase(Patterns::view(&q));
  auto* c = as<T::Tpat_construct>(erased->pat_desc);
  EXPECT_FALSE(c->existentials);
  EXPECT_EQ(c->args, as<T::Tpat_construct>(p->pat_desc)->args);
  // An annotation left in place would show in this text, since the printer writes the names and a
  // trailing ` : _` for it.
  EXPECT_EQ(show(erased), "C (x, y)");
}

// A variable becomes `_` with its own fields; aliases give way to the innermost pattern.
TEST_F(Patterns_test, StripVars) {
  const pattern* p = pat("(x as y) as z", "t");
  // Goes through both aliases to reach the node of x, the one whose fields the wildcard must take
  // over.
  const pattern* x = as<T::Tpat_alias>(as<T::Tpat_alias>(p->pat_desc)->pat->pat_desc)->pat;
  Patterns::novar_view v = Patterns::strip_vars(Patterns::view(p));
  EXPECT_EQ(v.pat_desc.kind, view_kind::Any);
  EXPECT_EQ(v.pat_loc.start_pos(), x->pat_loc.start_pos());
  // The end position tells x from the aliases around it, which reach further to the right.
  EXPECT_EQ(v.pat_loc.end_pos(), x->pat_loc.end_pos());
  EXPECT_EQ(v.pat_type, x->pat_type);

  const pattern* q = pat("(A | B _) as w", "t");
  Patterns::novar_view w = Patterns::strip_vars(Patterns::view(q));
  EXPECT_EQ(w.pat_desc.kind, view_kind::Or);
  EXPECT_EQ(w.pat_desc.node, as<T::Tpat_alias>(q->pat_desc)->pat->pat_desc);
  const pattern* c = pat("C (x, _)", "t");
  // Stripping stops at the top of the pattern. The x inside C is still there, because the node is
  // the very one that was typed.
  EXPECT_EQ(Patterns::strip_vars(Patterns::view(c)).pat_desc.node, c->pat_desc);
}

// Each head with its arity and arguments, and the head's pattern with wildcards below it.
TEST_F(Patterns_test, HeadsAndArguments) {
  // Arity counts the arguments the pattern gives: 0 for "`A", 1 for "`B 1", the length for an
  // array. A record counts its listed fields, so `{ a = 1; c = s; _ }` has 2 although r has three.
  const struct {
    const char* source;
    const char* type;
    const char* deconstructed;
  } cases[] = {
      {"_", "t", "_ /0"},
      {"'c'", "char", "'c' /0"},
      {"(1, A, x)", "int * t * t", "(_, _, _) /3 1 A x"},
      {"C (A, x)", "t", "C (_, _) /2 A x"},
      {"B 3", "t", "B _ /1 3"},
      {"A", "t", "A /0"},
      {"`A", "[ `A | `B of int ]", "`A /0"},
      {"`B 1", "[ `A | `B of int ]", "`B _ /1 1"},
      {"[| 1; x |]", "int array", "[| _ ; _ |] /2 1 x"},
      {"[| |]", "int array", "[|  |] /0"},
      {"lazy (B 2)", "t lazy_t", "lazy _ /1 B 2"},
      {"{ a = 1; c = s; _ }", "r", "_ /2 1 s"},  // a record of wildcards prints as one
  };
  for (const auto& c : cases) EXPECT_EQ(deconstructed(pat(c.source, c.type)), c.deconstructed) << c.source;
}

// A record head keeps the fields in the pattern's order, whatever their positions.
TEST_F(Patterns_test, RecordHeadsFollowTheFieldOrder) {
  Arena& a = Typing_arena::current();
  const pattern* p = pat("{ a = 1; b = A }", "r");
  auto fields = as<T::Tpat_record>(p->pat_desc)->fields;
  T::pattern swapped = *p;
  // Puts b before a, against their order in the declaration. The pattern is marked open, so the
  // closed flag expected further down can only come from to_omega_pattern.
  swapped.pat_desc = a.make(T::Tpat_record{
      .fields = a.make_list({fields[1], fields[0]}), .closed = Asttypes::closed_flag::Open});
  auto [h, args] = Patterns::deconstruct(Patterns::view(&swapped));
  ASSERT_EQ(h.pat_desc.labels.size(), 2u);
  EXPECT_EQ(h.pat_desc.labels[0]->ldesc_name, "b");
  EXPECT_EQ(h.pat_desc.labels[1]->ldesc_name, "a");
  // Arguments and labels stay in step: args[i] is the pattern of labels[i], here A for b and then
  // 1 for a.
  EXPECT_EQ(Patterns::vector_of(args),
            (std::vector<const pattern*>{std::get<2>(fields[1]), std::get<2>(fields[0])}));
  const pattern* omega = Patterns::to_omega_pattern(h);
  auto* r = as<T::Tpat_record>(omega->pat_desc);
  EXPECT_EQ(r->closed, Asttypes::closed_flag::Closed);
  ASSERT_EQ(r->fields.size(), 2u);
  EXPECT_EQ(std::get<1>(r->fields[0])->ldesc_name, "b");
  EXPECT_EQ(std::get<2>(r->fields[1]), Patterns::omega);
  // Type and location travel from the pattern through its head into the rebuilt record.
  EXPECT_EQ(omega->pat_type, p->pat_type);
  EXPECT_EQ(omega->pat_loc.start_pos(), p->pat_loc.start_pos());
  EXPECT_TRUE(omega->pat_extra.empty());
}

TEST_F(Patterns_test, VariantHeads) {
  const char* type = "[ `A | `B of int ]";
  auto [a, a_args] = Patterns::deconstruct(Patterns::view(pat("`A", type)));
  EXPECT_EQ(a.pat_desc.kind, head_kind::Variant);
  EXPECT_EQ(a.pat_desc.tag, "A");
  EXPECT_FALSE(a.pat_desc.has_arg);
  EXPECT_TRUE(a_args.empty());
  const pattern* b = pat("`B x", type);
  auto [bh, b_args] = Patterns::deconstruct(Patterns::view(b));
  EXPECT_TRUE(bh.pat_desc.has_arg);
  // The argument is optional in the node. Reading it is valid here because b was written with one.
  EXPECT_EQ(Patterns::vector_of(b_args),
            std::vector<const pattern*>{*as<T::Tpat_variant>(b->pat_desc)->arg});
  EXPECT_EQ(bh.pat_desc.cstr_row, as<T::Tpat_variant>(b->pat_desc)->row);
  // The row of the head's type, found through abbreviations.
  declare("type v = [ `A | `B of int ]");
  // The type of this pattern is the name v and not the variant itself, so type_row has to expand v
  // before it can find the two fields.
  auto [vh, v_args] = Patterns::deconstruct(Patterns::view(pat("`A", "v")));
  const Types::row_desc* row = Patterns::type_row(vh);
  ASSERT_EQ(Types::row_fields(row).size(), 2u);
  EXPECT_EQ(Types::row_fields(row)[1].first, "B");
  auto [ch, c_args] = Patterns::deconstruct(Patterns::view(pat("A", "t")));
  EXPECT_THROW(Patterns::type_row(ch), Assert_failure);
}

TEST_F(Patterns_test, DeconstructTakesSimpleViewsOnly) {
  // strip_vars takes care of the first two sources. An or-pattern survives it, so a caller must
  // deal with the alternatives before asking for a head.
  for (const char* source : {"x", "A as x", "A | B _"})
    EXPECT_THROW(Patterns::deconstruct(Patterns::view(pat(source, "t"))), Assert_failure) << source;
}

}  // namespace
}  // namespace tavik::patterns_test
