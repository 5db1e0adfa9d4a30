// The texts of declaration mismatches: every reporter, the side words and their capitalisation,
// ordinal suffixes, and the numbering of patches.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/support/global_state.h"
#include "tests/support/sig_source.h"
#include "tavik/typing/algebra/ctype_equal.h"
#include "tavik/typing/inclusion/includecore.h"
#include "tavik/typing/inclusion/includecore_report.h"
#include "tavik/typing/printing/printtyp.h"
#include "tavik/typing/types/btype.h"
#include "tavik/typing/types/predef.h"
#include "tavik/typing/types/subst.h"
#include "tavik/typing/types/typing_arena.h"
#include "tavik/utils/format.h"

namespace tavik::includecore_report_test {
namespace {

namespace S = test::sig_source;
namespace I = Includecore;

// Compares the texts of declaration mismatches with the expected ones, for types, values and
// extension constructors. Most cases start from two source texts: they are typed, compared by the
// Includecore function for their kind, and the mismatch is printed into a string. Other mismatches
// are built by hand and go straight to the printer. For types and extension constructors, the
// environment of the comparison is also the one given to the reporter, so a mismatch has to travel
// together with it.
const Env::t* initial() { return Env::initial_safe_string(); }

// What a printer writes in a box of its own, on a line of `margin` columns.
template <class F>
std::string printed(F&& f, int margin = 78) {
  std::string out;
  Format::formatter ppf(out);
  // The margin has to be set before printing starts, since the formatter decides its line breaks
  // against it as the text arrives. The line breaks in the expected texts therefore hold for the
  // margin chosen here.
  Format::pp_set_margin(ppf, margin);
  // The lambda is called by %t inside one box, and @? flushes, so that out is complete when it is
  // returned.
  Format::fprintf(ppf, "@[%t@]@?", [&](Format::formatter& p) { f(p); });
  return out;
}

// The outcome of one comparison with the environment it was made in, which type_report needs again
// for printing. An empty mismatch means that the first declaration is included in the second.
struct checked {
  std::optional<I::type_mismatch> mismatch;
  const Env::t* env;
};
// The type t of text1 against text2's, the second's t standing for the first's.
checked check_types(std::string_view text1, std::string_view text2) {
  auto [sg1, env1] = S::enter(text1, initial());
  // The second text is entered on top of the first, so its t is a new identifier that merely
  // shares the name. Without the substitution below, a declaration that mentions itself would seem
  // to use a different type from the first one.
  auto [sg2, env2] = S::enter(text2, env1);
  const auto* t1 = as<Types::Sig_type>(S::item(sg1, "t"));
  const Path::t* p1 = Path::ident(t1->id);
  const Subst::t* sub = Subst::identity;
  // A private type with an open row, such as private [> `A ], brings a second item named t#row. It
  // is mapped to the first's t as well, so that d2 keeps neither name of its own signature; a
  // declaration without such an item skips the step.
  for (const char* name : {"t", "t#row"})
    if (const auto* t2 = dyn_as<Types::Sig_type>(S::item(sg2, name)))
      sub = Subst::add_type_path(Path::ident(t2->id), p1, sub);
  const Types::type_declaration* d2 =
      Subst::type_declaration(sub, as<Types::Sig_type>(S::item(sg2, "t"))->decl);
  (void)env2;
  // After the substitution d2 speaks of p1 rather than of its own t, so env1, which does not
  // contain the second signature, is enough for the comparison.
  return {I::type_declarations(Location::none, env1, false, "t", t1->decl, p1, d2), env1};
}

std::string type_report(std::string_view text1, std::string_view text2, int margin = 78) {
  checked c = check_types(text1, text2);
  // A pair that matches gives this word instead of a report, so a wrong row in a table fails with
  // a readable difference and the empty optional is never dereferenced.
  if (!c.mismatch) return "included";
  // As the callers print it: in the printing environment of the check.
  return Printtyp::wrap_printing_env(true, c.env, [&] {
    return printed(
        [&](Format::formatter& ppf) {
          I::report_type_mismatch("the first", "the second", "declaration", c.env, ppf, *c.mismatch);
        },
        margin);
  });
}

class IncludecoreReport : public test::Fresh_state {};

TEST_F(IncludecoreReport, TypeMismatches) {
  // The order of the two declarations matters, and the texts are worded from the second's side.
  // For { a; b; c } against { b; c; a }, field a is moved "from position 3 to 1": 3 is its place
  // in the second declaration and 1 its place in the first. Likewise, what only the second has is
  // "missing" in the first, and what only the first has is "extra".
  struct row {
    const char* first;
    const char* second;
    const char* text;
  };
  // A single change is printed without a number, while several are numbered by position, not
  // counted from one. A | B | C against A | C | D agrees on A at position 1, so its two changes
  // carry the numbers 2 and 3. The leading space and the line breaks are part of the report and
  // are compared exactly.
  const row rows[] = {
      {"type 'a t", "type t", " They have different arities."},
      {"type t = A", "type t = ..", " Their kinds differ."},
      {"type 'a t", "type +'a t", " Their variances do not agree."},
      {"type t = private int", "type t = int", " A private type abbreviation would be revealed."},
      {"type t = private A", "type t = A", " Private variant constructor(s) would be revealed."},
      {"type t = private { a : int }", "type t = { a : int }",
       " A private record constructor would be revealed."},
      {"type t = private ..", "type t = ..", " A private extensible variant would be revealed."},
      {"type t = private [> `A ]", "type t = [ `A ]", " A private row type would be revealed."},
      {"type t = int", "type t = string", " The type int is not equal to the type string"},
      {"type t = private [> `A | `B ]", "type t = private [> `A | `B | `C ]",
       " The constructor C is only present in the second declaration."},
      {"type t = private [< `A | `B | `C > `A ]", "type t = private [< `A | `B | `C > `A `B ]",
       " The tag `B is present in the the second declaration,\nbut might not be in the the first"},
      {"type t = private [> `A ]", "type t = private [< `A ]",
       " The second is private and closed, but the first is not closed"},
      {"type t = private [> `A of int ]", "type t = private [> `A ]",
       " Types for tag `A are incompatible"},
      {"type t = private [> `A of int ]", "type t = private [> `A of string ]",
       " The type int is not equal to the type string"},
      {"type t = private < a : int; .. >", "type t = private < a : int; b : int; .. >",
       " The implementation is missing the method b"},
      {"type t = A of int", "type t = A of int [@@unboxed]",
       " Their internal representations differ:\nthe second declaration uses unboxed representation."},
      {"type t = string", "type t [@@immediate]", " The first is not an immediate type."},
      {"type t", "type t [@@immediate64]",
       " The first is not a type that is always immediate on 64 bit platforms."},
      // Fields.
      {"type t = { a : int; b : int }", "type t = { a : int; c : int }",
       " Fields have different names, b and c."},
      {"type t = { a : int }", "type t = { mutable a : int }",
       " Fields do not match:\n   a : int;\n is not the same as:\n   mutable a : int;\n"
       " The second is mutable and the first is not."},
      {"type t = { a : int; b : int; c : int }", "type t = { b : int; c : int; a : int }",
       " Field a has been moved from position 3 to 1."},
      {"type t = { a : int }", "type t = { a : int; b : int }",
       " A field, b, is missing in the first declaration."},
      {"type t = { a : int; b : int }", "type t = { a : int }",
       " An extra field, b, is provided in the first declaration."},
      {"type t = { a : int; b : int }", "type t = { b : int; a : int }",
       " Fields a and b have been swapped."},
      // Constructors.
      {"type t = A of int * int", "type t = A of int * int * int",
       " Constructors do not match:\n   A of int * int\n is not the same as:\n   A of int * int * int\n"
       " They have different arities."},
      {"type t = A : int -> t", "type t = A of int",
       " Constructors do not match:\n   A : int -> t\n is not the same as:\n   A of int\n"
       " The first has explicit return type and the second doesn't."},
      {"type t = A of int", "type t = A : int -> t",
       " Constructors do not match:\n   A of int\n is not the same as:\n   A : int -> t\n"
       " The second has explicit return type and the first doesn't."},
      {"type t = A of { x : int }", "type t = A of int",
       " Constructors do not match:\n   A of { x : int; }\n is not the same as:\n   A of int\n"
       " The first uses inline records and the second doesn't."},
      {"type t = A of { x : int; y : int }", "type t = A of { y : int; x : int }",
       " Constructors do not match:\n   A of { x : int; y : int; }\n is not the same as:\n"
       "   A of { y : int; x : int; }\n Fields x and y have been swapped."},
      {"type t = A | B", "type t = A | C", " Constructors have different names, B and C."},
      {"type t = A", "type t = A | B", " A constructor, B, is missing in the first declaration."},
      {"type t = A | B", "type t = A", " An extra constructor, B, is provided in the first declaration."},
      {"type t = A | B | C", "type t = B | C | A", " Constructor A has been moved from position 3 to 1."},
      {"type t = A | B", "type t = B | A", " Constructors A and B have been swapped."},
      // Several changes: numbered, one per line.
      {"type t = A | B | C", "type t = A | C | D",
       " 2. Constructors have different names, B and C.\n 3. Constructors have different names, C and D."},
  };
  // Every row starts again from the initial environment, so no t of an earlier row is visible to a
  // later one. The two sources are added to the failure message because many texts look alike.
  for (const row& r : rows) EXPECT_EQ(type_report(r.first, r.second), r.text) << r.first << " / " << r.second;
}

// An explanation is the cheapest one while its table stays within a million cells; past that
// the constructors are paired in order, which still describes every difference.
TEST_F(IncludecoreReport, LongListsArePairedInOrderPastTheTable) {
  // Builds a variant of n constructors, optionally with X in front: variant(3, true) is "type t =
  // X | A0 | A1 | A2". X brings its own bar because A0 is written without one.
  auto variant = [](int n, bool extra_first) {
    std::string s = "type t = ";
    if (extra_first) s += "X | ";
    for (int i = 0; i < n; ++i) s += (i ? " | A" : "A") + std::to_string(i);
    return s;
  };
  // With 100 constructors against 101, the table has roughly ten thousand cells, well within the
  // limit, so the one insertion of X is found and the shifted names are not reported.
  EXPECT_EQ(type_report(variant(100, false), variant(100, true)),
            " A constructor, X, is missing in the first declaration.");
  // With 1100 constructors against 1101, the table has over 1.2 million cells and the limit is
  // passed. Pairing in order then sets A0 against X, A1 against A0, and so on, because X shifts
  // the whole second list by one; at position 1100 the pair is A1099 and A1098.
  const std::string long_report = type_report(variant(1100, false), variant(1100, true), 10000);
  EXPECT_TRUE(long_report.starts_with(" 1. Constructors have different names, A0 and X.\n 2. "));
  EXPECT_NE(long_report.find(" 1100. Constructors have different names, A1099 and A1098.\n"),
            std::string::npos);
  // The second list is one longer, so its last constructor, A1099 at position 1101, has no partner
  // and is reported as missing, although the first list does contain that name.
  EXPECT_TRUE(
      long_report.ends_with(" 1101. A constructor, A1099, is missing in the first declaration."))
      << long_report.substr(long_report.size() - 200);
}

TEST_F(IncludecoreReport, FloatRecordsAndParameters) {
  const Env::t* env = initial();
  auto report = [&](const I::type_mismatch& m) {
    return printed([&](Format::formatter& ppf) {
      I::report_type_mismatch("the first", "the second", "declaration", env, ppf, m);
    });
  };
  // This mismatch is made by hand, so no float record has to be declared; At_first is what selects
  // the words "the first declaration".
  EXPECT_EQ(report(I::Record_differs{I::Float_record_only_at{I::position::At_first}}),
            " Their internal representations differ:\n the first declaration uses unboxed float "
            "representation.");
  // A cut separates the sentence from the explanation: nothing when it fits.
  Types::type_expr* a = Btype::newgenvar();
  // The node for int is built directly, with an empty abbreviation memo cell of its own, since no
  // source text supplies the types in this part.
  Types::type_expr* i = Btype::newgenty(Types::make_desc(Types::Tconstr{
      .path = Predef::path_int, .args = {}, .abbrev = Typing_arena::current().make<Types::abbrev_memo_cell>(constant_node<Types::Memo_empty>())}));
  try {
    // A variable can be renamed to another variable but not to int, so the comparison has to fail.
    // It does so by throwing, and the exception carries the error that Parameters_differ needs;
    // FAIL covers the case where the call returns.
    Ctype::equal(env, true, Typing_arena::current().make_list({i}),
                 Typing_arena::current().make_list({a}));
    FAIL();
  } catch (const Ctype::Equality& e) {
    EXPECT_EQ(report(I::Parameters_differ{e.error}),
              " Their parameters differThe type int is not equal to the type 'a");
  }
}

TEST_F(IncludecoreReport, ValueMismatches) {
  const Env::t* env = initial();
  auto report = [&](const I::value_mismatch& m, const char* first = "the first",
                    const char* second = "the second") {
    return printed([&](Format::formatter& ppf) { I::report_value_mismatch(first, second, env, ppf, m); });
  };
  EXPECT_EQ(report(I::Implementation_not_primitive{}), " The implementation is not a primitive.");
  EXPECT_EQ(report(I::Primitive_differs{I::Different_names{}}),
            " The names of the primitives are not the same");
  EXPECT_EQ(report(I::Primitive_differs{I::Different_arities{}}),
            " The syntactic arities of these primitives were not the same.\n(They must have the "
            "same number of arrows present in the source.)");
  EXPECT_EQ(report(I::Primitive_differs{I::Noalloc_only_at{I::position::At_first}}),
            " The first primitive is [@@noalloc] but the second is not");
  // Both sides are tried because the two ordinals in the sentence trade places with the position.
  EXPECT_EQ(report(I::Primitive_differs{I::Noalloc_only_at{I::position::At_second}}),
            " The second primitive is [@@noalloc] but the first is not");
  EXPECT_EQ(report(I::Primitive_differs{I::Different_native_names{}}),
            " The native names of the primitives are not the same");
  EXPECT_EQ(report(I::Primitive_differs{I::Different_result_repr{}}),
            " The two primitives' results have different representations");
  // The numbers 11, 12 and 13 take "th" although they end in 1, 2 and 3, while 21 goes back to
  // "st"; a rule that looked only at the last digit would fail on the first three.
  for (auto [n, suffix] : std::vector<std::pair<int, const char*>>{
           {1, "st"}, {2, "nd"}, {3, "rd"}, {4, "th"}, {11, "th"}, {12, "th"}, {13, "th"}, {21, "st"}})
    EXPECT_EQ(report(I::Primitive_differs{I::Different_argument_repr{n}}),
              " The two primitives' " + std::to_string(n) + suffix +
                  " arguments have different representations");
  // The type of the value: the more-general report between its two texts.
  auto [sg1, env1] = S::enter("val x : int -> int", env);
  auto [sg2, env2] = S::enter("val x : 'a -> 'a", env1);
  try {
    // A function on int cannot serve where 'a -> 'a is promised. Unlike type_declarations, which
    // returns its mismatch, value_descriptions throws it, so reaching the next line means that the
    // difference was not noticed.
    I::value_descriptions(Location::none, env1, "x", as<Types::Sig_value>(sg1[0])->decl,
                          as<Types::Sig_value>(sg2[0])->decl);
    FAIL();
  } catch (const I::Dont_match& e) {
    // The report goes from the whole arrow types to the parts that clash, int and 'a. The space at
    // the very end belongs to the text.
    EXPECT_EQ(report(e.mismatch),
              " The type int -> int is not compatible with the type 'a -> 'a\n"
              " Type int is not compatible with type 'a ");
  }
}

TEST_F(IncludecoreReport, ExtensionConstructorMismatches) {
  auto report = [](std::string_view text1, std::string_view text2) {
    auto [sg1, env_first] = S::enter(text1, initial());
    // The printing lambda below captures env1; a structured binding such as env_first could not be
    // captured before C++20.
    const Env::t* env1 = env_first;
    // The second text is typed in the first's environment, so "type t += E" extends the very t
    // declared by the first text. That is why no substitution is needed here, unlike in
    // check_types.
    Types::signature sg2 = S::signature(text2, env1);
    const auto* e1 = as<Types::Sig_typext>(S::item(sg1, "E"));
    auto m = I::extension_constructors(Location::none, env1, false, e1->id, e1->ext,
                                       as<Types::Sig_typext>(S::item(sg2, "E"))->ext);
    if (!m) return std::string("included");
    return printed([&](Format::formatter& ppf) {
      I::report_extension_constructor_mismatch("the first", "the second", "declaration", env1, ppf, *m);
    });
  };
  EXPECT_EQ(report("type t = .. type t += private E", "type t += E"),
            "Private extension constructor(s) would be revealed.");
  // These texts begin without the leading space of the type and value reports, and the
  // constructors are indented by two columns instead of three.
  EXPECT_EQ(report("exception E of int", "exception E of int * int"),
            "Constructors do not match:\n  E of int\nis not the same as:\n  E of int * int\n"
            "They have different arities.");
}

}  // namespace
}  // namespace tavik::includecore_report_test
