// Object fields and variant rows: flattening and rebuilding field chains, pairing members by
// name, the ends of chains, object names, and rows without their absent members.
#include "tavik/typing/algebra/ctype_rows.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "tests/support/global_state.h"
#include "tests/support/process.h"
#include "tests/support/type_builder.h"
#include "tavik/typing/types/btype.h"
#include "tavik/typing/types/path.h"
#include "tavik/utils/misc_fatal.h"

namespace tavik::ctype_rows_test {
namespace {

using namespace Ctype;
using Types::type_expr;
using test::types::field;
using test::types::nil;
using test::types::object;
using test::types::var;

// The tests check the functions that take apart and rebuild object types and variant rows. Field
// chains are flattened into lists sorted by name, which associate_fields then pairs, and
// build_fields wraps a list into a chain again; rows have the matching steps for tags. Fields and
// tags often share a name, so the tests compare the type or field nodes as well as the names.
// Changes to an object's name or to a row field are logged, and the tests undo them by
// backtracking to a snapshot taken before.
class CtypeRows : public test::Fresh_state {};

// The names of a field list, "a b c".
std::string names_of(const std::vector<Ctype::field>& fs) {
  // The separator is added only once something has been written, so an empty list gives an empty
  // string.
  std::string out;
  for (auto& [n, k, t] : fs) out += (out.empty() ? "" : " ") + n.str();
  return out;
}
std::string tags_of(const std::vector<row_field_entry>& fs) {
  std::string out;
  for (auto& [l, f] : fs) out += (out.empty() ? "" : " ") + l.str();
  return out;
}
Ctype::field fld(std::string_view name, type_expr* t) {
  return {interned_string(name), Types::field_public, t};
}

TEST_F(CtypeRows, FlatteningFieldChains) {
  type_expr* tnil = nil();
  type_expr* rv = var();
  EXPECT_EQ(flatten_fields(tnil), (std::pair<std::vector<Ctype::field>, type_expr*>{{}, tnil}));
  EXPECT_EQ(flatten_fields(rv), (std::pair<std::vector<Ctype::field>, type_expr*>{{}, rv}));

  // Sorted by name; two fields of one name in the reverse of chain order; absent fields
  // skipped; the end as reached (a link here).
  type_expr *ta = var("ta"), *tb1 = var("tb1"), *tb2 = var("tb2"), *tc = var("tc");
  type_expr* end = test::types::link(rv);
  // In chain order the present fields are c, b (tb1), a and b (tb2). Flattened they come out as a,
  // b (tb2), b (tb1) and c, with gone left out.
  type_expr* chain = field(
      "c", tc,
      field("b", tb1,
            field("gone", var(), field("a", ta, field("b", tb2, end)), Types::field_absent)));
  auto [fields, rest] = flatten_fields(chain);
  EXPECT_EQ(names_of(fields), "a b b c");
  EXPECT_EQ(std::get<2>(fields[1]), tb2);
  EXPECT_EQ(std::get<2>(fields[2]), tb1);
  EXPECT_EQ(rest, end);
}

// Chains cut into a few runs in name order, either way, are sorted by merging the runs: the
// same fields in the same order as the general sort gives (fields of one name included), on
// chains of each kind: sorted either way, a field added at the end, runs with repeated names,
// more runs than the merge takes, scattered names.
TEST_F(CtypeRows, FlatteningMergesRunsAsTheGeneralSort) {
  auto reference = [](type_expr* chain) {
    std::vector<Ctype::field> fs;
    for (type_expr* t = chain; auto* f = dyn_as<Types::Tfield>(Types::get_desc(t)); t = f->rest)
      fs.emplace_back(f->name, f->kind, f->type);
    // Reversing first puts fields of one name in the reverse of chain order, and the stable sort
    // then keeps them so. A sort that is not stable could swap them.
    std::reverse(fs.begin(), fs.end());
    std::stable_sort(fs.begin(), fs.end(), [](const Ctype::field& a, const Ctype::field& b) {
      return std::get<0>(a).view() < std::get<0>(b).view();
    });
    return fs;
  };
  std::vector<std::vector<std::string>> table = {
      {"a", "b", "c", "d"},
      {"d", "c", "b", "a"},
      {"a", "b", "c", "d", "b"},
      {"m0", "m1", "m10", "m11", "m2", "m3", "m4", "m5", "m6", "m7", "m8", "m9", "m12"},
      {"d", "c", "b", "a", "c"},
      {"a", "a", "b", "b", "a"},
      {"b", "b", "a", "a", "c", "c", "a"},
      {"c", "b", "b", "a"},
      {"a", "c", "b", "d", "c", "e", "d", "f", "e", "g", "f", "h", "g", "i", "h", "j"},
      {"x"},
  };
  // The seed is fixed, so each run tries the same chains and a failure can be repeated.
  uint64_t seed = 88172645463325252ull;
  for (int n = 0; n < 40; ++n) {
    std::vector<std::string> names;
    for (int i = 0; i < 3 + n; ++i) {
      seed ^= seed << 13;
      seed ^= seed >> 7;
      seed ^= seed << 17;
      // The lengths go from 3 to 42. The first twenty lists draw from four letters and so repeat
      // names often; the others draw from all twenty-six.
      names.push_back(std::string(1, static_cast<char>('a' + seed % (n < 20 ? 4 : 26))));
    }
    table.push_back(names);
  }
  for (const std::vector<std::string>& names : table) {
    type_expr* chain = nil();
    // Wrapping starts from the last name, so names[0] ends up at the head of the chain. The test
    // before the decrement lets the unsigned index stop at zero.
    for (size_t i = names.size(); i-- > 0;) chain = field(names[i], var(), chain);
    std::vector<Ctype::field> expected = reference(chain);
    auto [fields, rest] = flatten_fields(chain);
    std::string text;
    for (const std::string& n : names) text += n + " ";
    EXPECT_EQ(names_of(fields), names_of(expected)) << text;
    ASSERT_EQ(fields.size(), expected.size()) << text;
    // Names cannot tell two fields of one name apart, but each field got a variable of its own, so
    // comparing the nodes shows their order.
    for (size_t i = 0; i < fields.size(); ++i)
      EXPECT_EQ(std::get<2>(fields[i]), std::get<2>(expected[i])) << text << "at " << i;
  }
}

TEST_F(CtypeRows, BuildingFieldChains) {
  type_expr* rest = var();
  EXPECT_EQ(build_fields(3, {}, rest), rest);
  // The names are deliberately out of order: build_fields keeps the order it is given and does not
  // sort.
  std::vector<Ctype::field> fs{fld("x", var()), fld("a", var())};
  type_expr* chain = build_fields(4, fs, rest);
  auto* x = as<Types::Tfield>(chain->desc);
  auto* a = as<Types::Tfield>(x->rest->desc);
  EXPECT_EQ(x->name, "x");
  EXPECT_EQ(a->name, "a");
  EXPECT_EQ(a->rest, rest);
  EXPECT_EQ(x->type, std::get<2>(fs[0]));
  for (type_expr* n : {chain, x->rest}) {
    EXPECT_EQ(n->level, 4);
    EXPECT_EQ(n->scope, 0);
  }
  // The last field is wrapped first.
  EXPECT_LT(x->rest->id, chain->id);
}

TEST_F(CtypeRows, AssociatingFields) {
  auto list = [](std::initializer_list<const char*> names) {
    std::vector<Ctype::field> fs;
    // The variable carries the name of its field, so that a pair can be checked against the name
    // it is listed under.
    for (const char* n : names) fs.push_back(fld(n, var(n)));
    return fs;
  };
  struct {
    std::vector<Ctype::field> l1, l2;
    const char *pairs, *left, *right;
  } cases[] = {
      {list({"a", "c"}), list({"b", "c"}), "c", "a", "b"},
      {list({"a", "b"}), list({}), "", "a b", ""},
      {list({}), list({"a", "b"}), "", "", "a b"},
      {list({"a", "d", "e", "g"}), list({"b", "d", "f", "g", "h"}), "d g", "a e", "b f h"},
  };
  // The lists are in name order, as flattening leaves them. In the last case d and g are on both
  // sides and pair up, a and e remain on the left, and b, f and h on the right.
  for (const auto& k : cases) {
    auto [pairs, left, right] = associate_fields(k.l1, k.l2);
    std::vector<Ctype::field> paired;
    for (auto& [n, k1, t1, k2, t2] : pairs) {
      paired.push_back({n, k1, t1});
      // The first side's kind and type, then the second's.
      EXPECT_EQ(as<Types::Tvar>(t1->desc)->name, n);
      // Both sides have a variable of the same name, so only the nodes show that the two types
      // come from different lists.
      EXPECT_NE(t1, t2);
    }
    EXPECT_EQ(names_of(paired), k.pairs);
    EXPECT_EQ(names_of(left), k.left);
    EXPECT_EQ(names_of(right), k.right);
  }
}

TEST_F(CtypeRows, EndsOfObjects) {
  const Path::t* p = test::types::path("M.r");
  struct {
    const char* what;
    type_expr* end;
    // The two answers are not opposites: an end that is a constructor or a universal variable is
    // both opened and concrete, and only nil and a plain variable tell them apart.
    bool opened, concrete;
  } cases[] = {
      {"nil", nil(), false, true},
      {"variable", var(), true, false},
      {"constructor", test::types::constr(p), true, true},
      {"universal", test::types::univar(), true, true},
  };
  for (const auto& k : cases) {
    type_expr* obj = object(field("m", var(), field("n", var(), k.end)));
    EXPECT_EQ(object_row(obj), k.end) << k.what;
    EXPECT_EQ(opened_object(obj), k.opened) << k.what;
    EXPECT_EQ(concrete_object(obj), k.concrete) << k.what;
    // object_row takes a bare field chain as well as an object and gives the same end for both.
    EXPECT_EQ(object_row(object_fields(obj)), k.end) << k.what;
  }
  type_expr* rv = var();
  type_expr* fields = field("m", var(), test::types::link(rv));
  EXPECT_EQ(object_fields(object(fields)), fields);
  // The end may be returned as the link that was reached, so it is resolved before the comparison.
  EXPECT_EQ(Types::repr(fields_row_variable(fields)), rv);
  // Both functions have a precondition: object_fields needs an object and not a bare chain, and
  // fields_row_variable needs a chain that ends in a variable and not in nil.
  EXPECT_THROW(object_fields(fields), Assert_failure);
  EXPECT_THROW(fields_row_variable(field("m", var(), nil())), Assert_failure);
}

TEST_F(CtypeRows, NamingObjects) {
  type_expr* rv = var();
  type_expr* p1 = var("p");
  type_expr* obj = object(field("m", var(), rv));
  const Ident::t* id = Ident::create_local("c");
  Types::snapshot s = Types::snapshot_now();
  set_object_name(id, std::vector<type_expr*>{p1}, obj);
  // The cell stays the same throughout and only its contents change, so this pointer can be used
  // across naming, removal and both backtracks.
  auto* cell = as<Types::Tobject>(obj->desc)->name;
  ASSERT_TRUE(cell->contents);
  EXPECT_TRUE(Path::same((*cell->contents)->path, Path::ident(id)));
  // The row variable goes in front of the parameters passed in: for {p1} the arguments are rv, p1.
  EXPECT_EQ((*cell->contents)->args, test::types::list({rv, p1}));
  Types::backtrack(nullptr, s);
  EXPECT_EQ(cell->contents, std::nullopt);

  set_object_name(id, {}, obj);
  Types::snapshot s2 = Types::snapshot_now();
  remove_object_name(obj);
  EXPECT_EQ(cell->contents, std::nullopt);
  // Removing the name is logged like setting it, so going back to the snapshot brings the name
  // back.
  Types::backtrack(nullptr, s2);
  EXPECT_TRUE(cell->contents);
  // Constructor applications are left alone.
  set_object_name(id, {}, test::types::constr("M.t"));
  remove_object_name(test::types::constr("M.t"));
}

TEST(CtypeRowsFatal, NamingWhatIsNotAnObject) {
  for (bool set : {true, false}) {
    // Runs in a child process so that the message written with the fatal error can be read back
    // and compared.
    test::process_result p = test::run_forked([&] {
      // A tuple is neither an object nor a constructor application, the two kinds accepted in the
      // tests above.
      type_expr* t = test::types::tuple({});
      if (set) EXPECT_THROW(set_object_name(Ident::create_local("c"), {}, t), Misc::Fatal_error);
      else EXPECT_THROW(remove_object_name(t), Misc::Fatal_error);
    });
    EXPECT_EQ(p.status, 0);
    EXPECT_EQ(p.err, set ? ">> Fatal error: Ctype.set_object_name\n"
                         : ">> Fatal error: Ctype.remove_object_name\n");
  }
}

// Tag lists, each field present with a type variable of the tag's name.
std::vector<row_field_entry> tags(std::initializer_list<const char*> names) {
  std::vector<row_field_entry> fs;
  for (const char* n : names) fs.emplace_back(interned_string(n), Types::rf_present(var(n)));
  return fs;
}

TEST_F(CtypeRows, SortingTagsIsStable) {
  // Upper case sorts before lower case, so B comes first. The two b entries keep their input
  // order, which the field nodes show: fs[0] and then fs[2].
  std::vector<row_field_entry> fs = tags({"b", "a", "b", "B"});
  std::vector<row_field_entry> sorted = sort_fields_by_label(fs);
  EXPECT_EQ(tags_of(sorted), "B a b b");
  EXPECT_EQ(sorted[2].second, fs[0].second);
  EXPECT_EQ(sorted[3].second, fs[2].second);
}

TEST_F(CtypeRows, MergingRowFields) {
  struct {
    std::vector<row_field_entry> fi1, fi2;
    const char *left, *right, *pairs;
  } cases[] = {
      // Pairs in descending tag order.
      {tags({"b", "a"}), tags({"c", "a", "b"}), "", "c", "b a"},
      // A single tag missing on the other side: both lists as given, not sorted.
      {tags({"x"}), tags({"z", "y"}), "x", "z y", ""},
      {tags({"z", "y"}), tags({"x"}), "z y", "x", ""},
      {tags({}), tags({"b", "a"}), "", "b a", ""},
      {tags({"b", "a"}), tags({}), "b a", "", ""},
      // A single tag present on the other side: merged.
      {tags({"y"}), tags({"z", "y"}), "", "z", "y"},
      {tags({"e", "a", "c"}), tags({"d", "c", "b", "e"}), "a", "b d", "e c"},
  };
  // In the last case e and c are on both sides and come out as "e c", while the leftovers rise: a
  // on the left, b d on the right. The short cut for a single tag skips the sorting, which is why
  // "z y" stays as given.
  for (const auto& k : cases) {
    auto [left, right, pairs] = merge_row_fields(k.fi1, k.fi2);
    std::vector<row_field_entry> paired;
    for (auto& [l, f1, f2] : pairs) {
      paired.emplace_back(l, f1);
      // The tag is copied into a capture of its own, because a structured binding cannot be
      // captured directly before C++20.
      auto side = [tag = l](const std::vector<row_field_entry>& fs) {
        for (auto& [l2, f] : fs)
          if (l2 == tag) return f;
        // The cast gives both returns the same type, which the deduced return type of the lambda
        // needs.
        return static_cast<const Types::row_field*>(nullptr);
      };
      EXPECT_EQ(f1, side(k.fi1));
      EXPECT_EQ(f2, side(k.fi2));
    }
    EXPECT_EQ(tags_of(left), k.left);
    EXPECT_EQ(tags_of(right), k.right);
    EXPECT_EQ(tags_of(paired), k.pairs);
  }
}

TEST_F(CtypeRows, FilteringAbsentFields) {
  const Types::row_field* absent = Types::rf_absent;
  const Types::row_field* present = Types::rf_present(var());
  const Types::row_field* matched =
      Types::rf_either(std::nullopt, false, test::types::list({var()}), true);
  const Types::row_field* unmatched = Types::rf_either_of(std::nullopt);
  // Another row's field sharing the unmatched one's extension cell.
  const Types::row_field* shared = Types::rf_either(unmatched, true, {}, false);
  // Built as an either field, but its extension is filled with absent, so it counts as absent
  // although the entry itself was never replaced.
  const Types::row_field* gone = Types::rf_either_of(std::nullopt);
  Types::link_row_field_ext(gone, Types::rf_absent);
  std::vector<row_field_entry> fs{{interned_string("A"), absent},
                                  {interned_string("B"), unmatched},
                                  {interned_string("C"), present},
                                  {interned_string("D"), matched},
                                  {interned_string("E"), gone}};

  Types::snapshot s = Types::snapshot_now();
  // Without erasing, only what is already absent goes: A and E. The unmatched B stays and is not
  // changed.
  EXPECT_EQ(tags_of(filter_row_fields(false, fs)), "B C D");
  EXPECT_TRUE(std::holds_alternative<Types::Row_either>(Types::row_field_repr(unmatched)));
  EXPECT_EQ(tags_of(filter_row_fields(true, fs)), "C D");
  EXPECT_TRUE(std::holds_alternative<Types::Row_absent>(Types::row_field_repr(unmatched)));
  // Erasing writes absent into the extension cell, and the field of the other row reads the same
  // cell, so it becomes absent too. The matched D keeps its state.
  EXPECT_TRUE(std::holds_alternative<Types::Row_absent>(Types::row_field_repr(shared)));
  EXPECT_TRUE(std::holds_alternative<Types::Row_either>(Types::row_field_repr(matched)));
  // The erasure is a logged change.
  Types::backtrack(nullptr, s);
  EXPECT_TRUE(std::holds_alternative<Types::Row_either>(Types::row_field_repr(shared)));
}

}  // namespace
}  // namespace tavik::ctype_rows_test
