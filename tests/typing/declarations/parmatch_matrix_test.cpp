// Pattern matrices: simplification and coherence, specialisation and grouping, complete
// signatures, patterns rebuilt from rows, missing constructors and parse-tree patterns.
#include "tavik/typing/declarations/parmatch_matrix.h"

#include <gtest/gtest.h>

#include <string>

#include "tests/typing/pattern_fixture.h"
#include "tavik/typing/declarations/parmatch_compare.h"
#include "tavik/typing/types/ident.h"
#include "tavik/typing/types/path.h"
#include "tavik/typing/types/typing_arena.h"
#include "tavik/utils/exn.h"
#include "tavik/utils/misc_fatal.h"

namespace tavik::parmatch_matrix_test {
namespace {

namespace T = Typedtree;
using Parmatch::matrix;
using Parmatch::row;
using T::pattern;

// Matrices are written as source text and typed against the declared types, and results are
// compared as printed rows, so an expected string shows both the order of the rows and the split
// into columns.
class Parmatch_matrix : public test::Pattern_test {
 protected:
  void SetUp() override {
    Pattern_test::SetUp();
    // The constructors of t take one, no and two arguments, so specialised rows differ in width.
    // In u constant constructors and ones with arguments alternate, which makes the order of
    // missing constructors visible. The mutable b is there for the erasing test, and e can gain
    // constructors.
    declare(
        "type t = A of int | B | C of int * int\n"
        "type u = P | Q of int | R | S of bool\n"
        "type r = { a : int; mutable b : t; c : string }\n"
        "type e = ..\n"
        "type e += X | Y of int");
  }

  // The rows of `source`, one per line, "p1, p2" typed against the row's types.
  matrix rows(std::initializer_list<const char*> sources, std::initializer_list<const char*> types) {
    matrix m;
    for (const char* s : sources) {
      // Each row is typed as the one case of its own match, so "A 1, x" needs no parentheses: it
      // reads as a tuple pattern, which is then split into columns.
      std::string text = std::string("match v with ") + s + " -> ()";
      const std::string tuple_type = [&] {
        std::string out;
        // The parentheses keep a column whose type is itself a tuple in one piece: {"t", "int *
        // int"} gives "(t) * (int * int)", two components and not three.
        for (const char* t : types) out += (out.empty() ? "" : " * ") + std::string("(") + t + ")";
        return out;
      }();
      // With a single type the pattern is the whole row, so "(1, B)" against "int * t" stays one
      // column. With more types the source needs a comma at its top level, as a lone wildcard has
      // no tuple to split.
      const pattern* p = typer->cases(text, types.size() == 1 ? *types.begin() : tuple_type)[0]->c_lhs;
      if (types.size() == 1) {
        m.push_back({p});
      } else {
        auto& ps = as<T::Tpat_tuple>(p->pat_desc)->pats;
        m.emplace_back(ps.begin(), ps.end());
      }
    }
    return m;
  }

  // "default [rows]; head: [rows] ..." for the specialisation of m by the wildcard.
  std::string grouped(const matrix& m) {
    const Parmatch::simplified_matrix s = Parmatch::simplify_first_col(m);
    const Parmatch::specialized_submatrices sub = Parmatch::build_specialized_submatrices(
        Parmatch::discr_pat(Patterns::simple_omega, s), s);
    // A bare "default" means that no row starts with a wildcard, while "default []" means that one
    // does and has no columns left after it.
    std::string out = "default";
    // Default rows are indices into m, so the wildcard in the first column is still there and has
    // to be skipped.
    for (size_t i : sub.default_rows) out += " [" + show_row(row(m[i].begin() + 1, m[i].end())) + "]";
    for (const Parmatch::group& g : sub.groups) {
      out += "; " + show(Patterns::to_omega_pattern(g.head)) + ":";
      // A specialised row holds its new arguments and the index of its source row. Joining them
      // from column 1 on replaces the head by its arguments: "A 1, x" becomes [1 x].
      for (const Parmatch::specialized_row& r : g.rows)
        out += " [" + show_row(Parmatch::extend(r.args, m[r.rest], 1)) + "]";
    }
    return out;
  }
};

TEST_F(Parmatch_matrix, GroupsInTheOrderOfTheirFirstRows) {
  // The wildcard row goes to every group, after the group's own rows: [_ y] ends the A group
  // although "_, y" stands before "A _, w" in the matrix. B has no arguments, so its rows keep
  // just their second column.
  EXPECT_EQ(grouped(rows({"A 1, x", "_, y", "B, z", "A _, w"}, {"t", "int"})),
            "default [y]; A _: [1 x] [_ w] [_ y]; B: [z] [y]");
  // The wildcard row is widened to the arity of the head: two wildcards for the arguments of C,
  // then its own second column.
  EXPECT_EQ(grouped(rows({"C (1, _), x", "y, _"}, {"t", "int"})),
            "default [_]; C (_, _): [1 _ x] [_ _ _]");
  // or-patterns expanded in place, each alternative with the row's rest
  EXPECT_EQ(grouped(rows({"(A _ | B), 1", "C _, 2", "B, 3"}, {"t", "int"})),
            "default; A _: [_ 1]; B: [1] [3]; C (_, _): [_ _ 2]");
  // tuples, records and lazy patterns make one group whatever their arguments
  EXPECT_EQ(grouped(rows({"(1, B)", "x", "(_, A 2)"}, {"int * t"})),
            "default []; (_, _): [1 B] [_ A 2] [_ _]");
  EXPECT_EQ(grouped(rows({"lazy B", "lazy (A _)"}, {"t lazy_t"})),
            "default; lazy _: [B] [A _]");
  // Arrays are grouped by length, so the first and third rows share a group although the empty
  // array stands between them.
  EXPECT_EQ(grouped(rows({"[| 1 |]", "[| |]", "[| x |]"}, {"int array"})),
            "default; [| _ |]: [1] [x]; [|  |]: []");
  EXPECT_EQ(grouped(rows({"`A", "`B 1", "`A"}, {"[ `A | `B of int ]"})),
            "default; `A: [] []; `B _: [1]");
  // Rows with equal constants are all kept, each with no arguments left, hence two empty rows for
  // "a".
  EXPECT_EQ(grouped(rows({"\"a\"", "\"b\"", "\"a\""}, {"string"})), "default; \"a\": [] []; \"b\": []");
  // Floats are grouped by value and not by spelling: 1.0 and 1. share a group, whose head keeps
  // the spelling of its first row.
  EXPECT_EQ(grouped(rows({"1.0", "1.", "2e0"}, {"float"})), "default; 1.0: [] []; 2e0: []");
}

// Many groups are found through an index; the grouping is the same as by search.
TEST_F(Parmatch_matrix, ManyGroupsGroupAlike) {
  std::vector<std::string> sources;
  std::string expected = "default [0]";
  for (int i = 0; i < 40; ++i) sources.push_back(std::to_string(i % 20) + ", " + std::to_string(i));
  // At index 10 the wildcard row comes after the first rows of groups 0 to 9 and before those of
  // groups 10 to 19. It must end up last in both kinds, so group 3 is [3] [23] [0] and group 12 is
  // [12] [32] [0].
  sources.insert(sources.begin() + 10, "_, 0");
  matrix m;
  // The helper takes a braced list, which cannot be filled from a vector, so generated rows are
  // typed one at a time.
  for (const std::string& s : sources) m.push_back(rows({s.c_str()}, {"int", "int"})[0]);
  for (int g = 0; g < 20; ++g)
    expected += "; " + std::to_string(g) + ": [" + std::to_string(g) + "] [" + std::to_string(g + 20) +
                "] [0]";
  EXPECT_EQ(grouped(m), expected);
}

TEST_F(Parmatch_matrix, Coherence) {
  auto coherent = [&](const matrix& m) {
    return Parmatch::all_coherent(Parmatch::first_column(Parmatch::simplify_first_col(m)));
  };
  const pattern* a = pat("A 1", "t");
  const pattern* one = pat("1", "int");
  EXPECT_FALSE(coherent({{a}, {one}}));
  EXPECT_TRUE(coherent({{Patterns::omega}, {a}}));
  EXPECT_TRUE(coherent({{Patterns::omega}, {Patterns::omega}}));
  // The variable x counts as a wildcard and so agrees with any constructor.
  EXPECT_TRUE(coherent({{a}, {pat("B", "t")}, {pat("x", "t")}}));
  EXPECT_FALSE(coherent({{a}, {pat("P", "u")}}));  // two types of different shapes
  EXPECT_FALSE(coherent({{one}, {pat("'c'", "char")}}));
  EXPECT_TRUE(coherent({{pat("`A", "[ `A ]")}, {pat("`B", "[ `B ]")}}));
  // Tuples need the same number of components.
  EXPECT_FALSE(coherent({{pat("(1, 2)", "int * int")}, {pat("(1, 2, 3)", "int * int * int")}}));
  // Three fields, as in r, so that the two records agree in size while sharing no label.
  declare("type s = { x : int; y : int; z : int }");
  // The fields a pattern happens to write do not matter: one row names a, the other c.
  EXPECT_TRUE(coherent({{pat("{ a = 1; _ }", "r")}, {pat("{ c = _; _ }", "r")}}));
  // records of the same size are coherent, whatever their type
  EXPECT_TRUE(coherent({{pat("{ a = 1; _ }", "r")}, {pat("{ x = 1; _ }", "s")}}));
  // This is one row without columns, not an empty matrix: there is no first column to simplify.
  EXPECT_THROW(Parmatch::simplify_first_col({{}}), Assert_failure);
}

// Record rows {b = p} and {a = q; b = r}: the head has a then b, and each row one argument per
// label, a wildcard where it has no field.
TEST_F(Parmatch_matrix, RecordHeadsAreRefined) {
  const matrix m = rows({"{ b = B; _ }", "{ a = 1; b = A _; _ }"}, {"r"});
  const Parmatch::simplified_matrix s = Parmatch::simplify_first_col(m);
  const Patterns::head d = Parmatch::discr_pat(Patterns::simple_omega, s);
  // The first row gives the head b alone, and the second adds a in front of it, in the order of
  // the type. No row names c, so it gets no column.
  ASSERT_EQ(d.pat_desc.labels.size(), 2u);
  EXPECT_EQ(d.pat_desc.labels[0]->ldesc_name, "a");
  EXPECT_EQ(d.pat_desc.labels[1]->ldesc_name, "b");
  std::string out;
  for (const Parmatch::specialized_row& r : Parmatch::build_specialized_submatrix(d, s))
    out += "[" + show_row(r.args) + "]";
  EXPECT_EQ(out, "[_ B][1 A _]");
  // A constructor column leaves the wildcard's head as it is; a tuple row decides at once.
  EXPECT_EQ(Parmatch::discr_pat(Patterns::simple_omega,
                                Parmatch::simplify_first_col(rows({"x", "B"}, {"t"})))
                .pat_desc.kind,
            Patterns::head_kind::Any);
  // The wildcard row decides nothing and is passed over; the tuple after it gives the head.
  EXPECT_EQ(Parmatch::discr_pat(Patterns::simple_omega,
                                Parmatch::simplify_first_col(rows({"_", "(1, 2)"}, {"int * int"})))
                .pat_desc.kind,
            Patterns::head_kind::Tuple);
}

TEST_F(Parmatch_matrix, CompleteSignatures) {
  // Completeness is judged on the heads of the groups, so each pattern becomes a row of one column
  // and the plain wildcard serves as the discriminating head.
  auto full = [&](std::initializer_list<const char*> sources, const char* type, bool closing) {
    matrix m;
    for (const char* s : sources) m.push_back({pat(s, type)});
    const Parmatch::simplified_matrix sm = Parmatch::simplify_first_col(m);
    return Parmatch::full_match(
        closing, Parmatch::build_specialized_submatrices(Patterns::omega_head, sm).groups);
  };
  EXPECT_TRUE(full({"A _", "B", "C _"}, "t", false));
  EXPECT_FALSE(full({"A _", "C _"}, "t", false));
  EXPECT_FALSE(full({"X", "Y _"}, "e", false));  // an extensible type is never complete
  EXPECT_TRUE(full({"`A", "`B"}, "[ `A | `B ]", false));
  EXPECT_FALSE(full({"`A"}, "[ `A | `B ]", false));
  // An open row may hold further tags, so naming the listed ones does not complete it.
  EXPECT_FALSE(full({"`A", "`B"}, "[> `A | `B ]", false));  // an open row
  // closing counts an unmatched either-field as covered, unless the row is fixed
  EXPECT_FALSE(full({"`A"}, "[< `A | `B > `A ]", false));
  // Here `A is required and `B optional. With closing on, `B counts as covered and `A alone is
  // complete; `B alone is not, because the required `A is still missing.
  EXPECT_TRUE(full({"`A"}, "[< `A | `B > `A ]", true));
  EXPECT_FALSE(full({"`B"}, "[< `A | `B > `A ]", true));
  // The arguments play no part: a tuple type has one head, so (1, _) completes the signature
  // although it does not match every value.
  EXPECT_TRUE(full({"(1, _)"}, "int * int", false));
  EXPECT_TRUE(full({"lazy 1"}, "int lazy_t", false));
  EXPECT_TRUE(full({"{ a = 1; _ }"}, "r", false));
  // Array lengths have no bound, so no set of them is complete, and integer constants are treated
  // the same way.
  EXPECT_FALSE(full({"[| |]", "[| _ |]"}, "int array", false));
  EXPECT_FALSE(full({"0", "1"}, "int", false));
  std::vector<std::string> chars;
  // The counter is an int because a char of eight bits could not reach 256 and the loop would not
  // end. Printing through pretty_const gives quotes and control characters a spelling that can be
  // parsed.
  for (int c = 0; c < 256; ++c) chars.push_back(Printpat::pretty_const(Asttypes::Const_char{char(c)}));
  matrix m;
  for (const std::string& c : chars) m.push_back({pat(c, "char")});
  const Parmatch::simplified_matrix sm = Parmatch::simplify_first_col(m);
  EXPECT_TRUE(Parmatch::full_match(
      false, Parmatch::build_specialized_submatrices(Patterns::omega_head, sm).groups));
  // Dropping one of the 256 characters is enough to lose completeness. The matrix is simplified
  // again because sm was made from the full set of rows.
  m.pop_back();
  const Parmatch::simplified_matrix fewer = Parmatch::simplify_first_col(m);
  EXPECT_FALSE(Parmatch::full_match(
      false, Parmatch::build_specialized_submatrices(Patterns::omega_head, fewer).groups));
}

TEST_F(Parmatch_matrix, PatternsRebuiltFromRows) {
  // The row is longer than most heads need, so that what is left over shows up after the rebuilt
  // pattern. Its types need not fit the head: below, C (1, A 2) is built although C takes two
  // integers, since just the arity counts.
  const row v = {pat("1", "int"), pat("A 2", "t"), pat("B", "t")};
  // The source pattern is first reduced to its head with wildcard arguments, so whatever it held
  // as arguments cannot leak into the result.
  auto rebuilt = [&](const char* source, const char* type, const row& r) {
    return show_row(Parmatch::set_args(Patterns::to_omega_pattern(Patterns::deconstruct(
                                           Patterns::view(pat(source, type)))
                                                                         .first),
                                       r));
  };
  // C takes two of the three patterns, and B stays behind as the rest of the row.
  EXPECT_EQ(rebuilt("C (_, _)", "t", v), "C (1, A 2) B");
  EXPECT_EQ(rebuilt("(_, _, _)", "int * t * t", v), "(1, A 2, B)");
  EXPECT_EQ(rebuilt("[| _ |]", "int array", v), "[| 1 |] A 2 B");
  EXPECT_EQ(rebuilt("lazy _", "int lazy_t", v), "lazy 1 A 2 B");
  EXPECT_EQ(rebuilt("`B _", "[ `A | `B of int ]", v), "`B 1 A 2 B");
  // A constant tag takes nothing from the row, so all three patterns follow it.
  EXPECT_EQ(rebuilt("`A", "[ `A | `B of int ]", v), "`A 1 A 2 B");
  EXPECT_EQ(rebuilt("_", "int", v), "_ 1 A 2 B");
  EXPECT_EQ(rebuilt("3", "int", v), "3 1 A 2 B");
  // The number of patterns taken is the number of fields written, here two. The field c stays
  // covered by the closing wildcard.
  EXPECT_EQ(rebuilt("{ a = _; b = _; _ }", "r", v), "{a=1; b=A 2; _ } B");
  // mutable fields become wildcards when erased
  const pattern* q = pat("{ a = 0; b = B; c = \"\" }", "r");
  const row r3 = {pat("7", "int"), pat("C (1, 1)", "t"), pat("\"s\"", "string")};
  // The erased field still uses up its pattern: 7 goes to a, C (1, 1) is dropped with b, and "s"
  // goes to c. If the pattern were not consumed, c would receive the one meant for b.
  EXPECT_EQ(show_row(Parmatch::set_args_erase_mutable(q, r3)), "{a=7; c=\"s\"; _ }");
  EXPECT_EQ(show_row(Parmatch::set_args(q, r3)), "{a=7; b=C (1, 1); c=\"s\"}");
  const pattern* rebuilt_q = Parmatch::set_args(q, r3)[0];
  EXPECT_EQ(rebuilt_q->pat_type, q->pat_type);
  EXPECT_TRUE(rebuilt_q->pat_extra.empty());
  // internal errors
  EXPECT_THROW(Parmatch::set_args(pat("C (_, _)", "t"), {pat("1", "int")}), Misc::Fatal_error);
  EXPECT_THROW(Parmatch::set_args(pat("lazy _", "int lazy_t"), {}), Misc::Fatal_error);
  // A named variable is not accepted as a head, unlike the wildcard above.
  EXPECT_THROW(Parmatch::set_args(pat("x", "int"), v), Misc::Fatal_error);
  EXPECT_THROW(Parmatch::set_args(pat("`B _", "[ `A | `B of int ]"), {}), Assert_failure);
}

TEST_F(Parmatch_matrix, MissingConstructors) {
  auto missing = [&](const char* source, const char* type, std::initializer_list<const char*> used) {
    // The head supplies the type whose constructors are listed, and the used constructors are
    // passed separately.
    const Patterns::head h = Patterns::deconstruct(Patterns::view(pat(source, type))).first;
    std::vector<const Types::constructor_description*> cs;
    for (const char* u : used)
      cs.push_back(as<T::Tpat_construct>(pat(u, type)->pat_desc)->desc);
    std::string out;
    for (auto* c : Parmatch::complete_constrs(Parmatch::constructor_pattern_of(h), cs))
      out += (out.empty() ? "" : " ") + std::string(c->cdesc_name.view());
    return out;
  };
  EXPECT_EQ(missing("Q 1", "u", {"Q _"}), "P R S");
  // Constant constructors are listed before those with arguments, so R precedes Q although u
  // declares Q first.
  EXPECT_EQ(missing("P", "u", {"P", "S _"}), "R Q");
  EXPECT_EQ(missing("P", "u", {"P", "Q _", "R", "S _"}), "");
  declare("type v = u = P | Q of int | R | S of bool");
  EXPECT_EQ(missing("R", "v", {"R"}), "P Q S");

  // the or-pattern of the missing constructors over the group heads
  const matrix m = rows({"Q 1", "R"}, {"u"});
  const Parmatch::simplified_matrix s = Parmatch::simplify_first_col(m);
  const auto groups = Parmatch::build_specialized_submatrices(Patterns::omega_head, s).groups;
  // The groups say which constructors are used, Q and R, and the head gives the type. The missing
  // P and S are joined with wildcard arguments, constants first.
  const pattern* other = Parmatch::build_other_constrs(groups, groups[0].head);
  EXPECT_EQ(show(other), "(P|S _)");
  EXPECT_EQ(other->pat_type, m[0][0]->pat_type);
  const matrix all = rows({"P", "Q _", "R", "S _"}, {"u"});
  const Parmatch::simplified_matrix sa = Parmatch::simplify_first_col(all);
  const auto all_groups = Parmatch::build_specialized_submatrices(Patterns::omega_head, sa).groups;
  // With all four constructors used there is no pattern to build, which is reported by an
  // exception and not by a null result.
  EXPECT_THROW(Parmatch::build_other_constrs(all_groups, all_groups[0].head), Parmatch::Empty);
  // extension constructors: the placeholder
  const matrix ext = rows({"X"}, {"e"});
  const Parmatch::simplified_matrix se = Parmatch::simplify_first_col(ext);
  const auto ext_groups = Parmatch::build_specialized_submatrices(Patterns::omega_head, se).groups;
  // The comparison is by address: the placeholder is one shared node, not a new pattern for each
  // call.
  EXPECT_EQ(Parmatch::build_other_constrs(ext_groups, ext_groups[0].head),
            Parmatch::new_constructor_pat);
  EXPECT_EQ(show(Parmatch::new_constructor_pat), "+");

  EXPECT_EQ(show(Parmatch::orify_many(row{pat("P", "u"), pat("R", "u"), pat("Q 1", "u")})),
            "(P|R|Q 1)");
  EXPECT_THROW(Parmatch::orify_many(row{}), Assert_failure);
  EXPECT_EQ(Path::name(Parmatch::get_constructor_type_path(pat("R", "v")->pat_type,
                                                           typer->env)),
            "u");  // through the abbreviation
  // A tuple type has no constructor path at all, whereas r below has a path but is a record
  // without variant constructors; the two failures raise different exceptions.
  EXPECT_THROW(Parmatch::get_constructor_type_path(type("int * int"), typer->env), Assert_failure);
  EXPECT_THROW(Parmatch::get_variant_constructors(typer->env, type("r")), Misc::Fatal_error);
}

TEST_F(Parmatch_matrix, AbsentTags) {
  // The tag `A is optional in this type, so its field is still undecided and can be linked to
  // absent later.
  const pattern* p = pat("`A", "[< `A | `B > `B ]");
  const Patterns::head h = Patterns::deconstruct(Patterns::view(p)).first;
  EXPECT_FALSE(Parmatch::is_absent_pat(h));
  const Types::row_field* a = Types::get_row_field(interned_string("A"), h.pat_desc.cstr_row->contents);
  // The link changes the field inside the row that h already refers to, so the same head gives a
  // different answer afterwards without being rebuilt.
  Types::link_row_field_ext(a, Types::rf_absent);
  EXPECT_TRUE(Parmatch::is_absent_pat(h));
  EXPECT_FALSE(Parmatch::is_absent_pat(Patterns::omega_head));
}

TEST_F(Parmatch_matrix, ParseTreePatternsWithFreshNames) {
  const pattern* p = pat("Some (A 1, (B as x), { a = 2; c = s; _ })", "(t * t * r) option");
  Parmatch::converted c = Parmatch::conv(p);
  // One counter numbers constructors and labels together, from Some0 to c4, and later conversions
  // in this test continue from 5, so their order matters. Aliases are dropped and variables become
  // wildcards.
  EXPECT_EQ(source(c.pat), "(#$Some0)\n((#$A1) 1, (#$B2), { (#$a3) = 2; (#$c4) = _;_})");
  // The fresh name leads back to the very description of the typed pattern, so no lookup by the
  // plain name is needed.
  EXPECT_EQ(c.constructors.find("#$Some0"), as<T::Tpat_construct>(p->pat_desc)->desc);
  EXPECT_EQ(c.constructors.find("#$B2")->cdesc_name, "B");
  EXPECT_EQ(c.labels.find("#$c4")->ldesc_name, "c");
  EXPECT_EQ(c.constructors.length(), 3);
  EXPECT_EQ(c.labels.length(), 2);
  // the next name gets the next number; an or-pattern's right side is converted first
  EXPECT_EQ(source(Parmatch::conv(pat("C (1, _) | B", "t")).pat), "(#$C6) (1, _) | (#$B5)");
  // Polymorphic tags keep their own names, and arrays and lazy patterns need none, so no fresh
  // name appears here.
  EXPECT_EQ(source(Parmatch::conv(pat("[| `B 1; `A |], lazy _", "[ `A | `B of int ] array * int lazy_t")).pat),
            "([|`B 1;`A|], (lazy _))");
  // the placeholder of an extension keeps its name
  Arena& a = Typing_arena::current();
  // The placeholder is a variable node made by hand; an ordinary variable, such as x in the last
  // check, would turn into a wildcard.
  const pattern* ext = Parmatch::make_pat(
      a.make(T::Tpat_var{.id = Ident::create_local("*extension*"),
                         .name = {a.make_string("*extension*"), Location::none}}),
      type("e"), typer->env);
  auto* v = dyn_as<Parsetree::Ppat_var>(Parmatch::conv(ext).pat->ppat_desc);
  ASSERT_TRUE(v);
  EXPECT_EQ(v->name.txt, "*extension*");
  EXPECT_EQ(source(Parmatch::conv(pat("(x, \"s\", 'c', 2.5, 7L)", "int * string * char * float * int64")).pat),
            "(_, \"s\", 'c', 2.5, 7L)");
}

}  // namespace
}  // namespace tavik::parmatch_matrix_test
