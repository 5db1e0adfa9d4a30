// Constructor expressions, and constructor, polymorphic-variant and record patterns, typed from
// source in an environment declared by an interface.
#include <gtest/gtest.h>

#include <string>
#include <tuple>
#include <vector>

#include "tavik/parsing/lexer.h"
#include "tavik/parsing/location.h"
#include "tavik/parsing/parse.h"
#include "tavik/parsing/parsetree.h"
#include "tests/support/expression_source.h"
#include "tests/support/global_state.h"
#include "tests/support/typing_source.h"
#include "tavik/typing/algebra/ctype_expand.h"
#include "tavik/typing/algebra/ctype_instance_poly.h"
#include "tavik/typing/algebra/ctype_levels.h"
#include "tavik/typing/env/env.h"
#include "tavik/typing/env/env_add.h"
#include "tavik/typing/typers/typecore.h"
#include "tavik/typing/typers/typemod.h"
#include "tavik/utils/clflags.h"
#include "tavik/utils/lexing.h"
#include "tavik/utils/warnings.h"

namespace tavik {
namespace {

namespace TC = Typecore;
namespace T = Typedtree;
namespace P = Parsetree;
namespace src = test::expression_source;

// Order matters here. A belongs to both t and u, and u comes later, so a bare A means u's unless
// the expected type is t. A takes two arguments (int * int), while B takes a single argument that
// is a pair (the parentheses make the difference), and the arity tests rest on that. Moving or
// merging declarations changes which type an unannotated source gets.
constexpr std::string_view constructs_declarations =
    "type t = A of int * int | C | D of int\n"
    "type u = A | B of (int * int)\n"
    "type r = R of {x : int; y : int}\n"
    "type p = private P of int\n"
    "type e = ..\n"
    "type e += private X | Y of int\n"
    "type _ g = I : int -> int g | S : string g\n"
    "type ex = E : 'a * ('a -> int) -> ex\n"
    "type rec3 = {x : int; y : int; z : int}\n"
    "val f : int -> int\n";

// Holds one environment built from the declarations above and turns a source string into a printed
// type or an error report, so that a test can compare plain strings. Expressions go through expr
// and patterns through pat; type_pat gives the typed nodes themselves to tests that look inside
// them.
class Typecore_constructs : public test::Fresh_state {
 protected:
  void SetUp() override {
    Fresh_state::SetUp();
    const Env::t* env = Typemod::initial_env(Location::none, true, std::nullopt, {});
    // The interface is typed on top of the initial environment, so env_ knows both the predefined
    // constructors (Some, None, Failure) and the declared ones.
    env_ = Typemod::transl_signature(env, test::parse_interface(constructs_declarations))
               ->sig_final_env;
  }
  // The expression's type after the warnings, or the report.
  std::string expr(std::string_view source, std::string_view expected = {}) {
    return src::typed(env_, source, expected);
  }
  // An empty expected type stands for a fresh variable, so the pattern alone decides the type. An
  // error is not caught here: callers expecting one wrap the call in report_of.
  TC::typed_pattern type_pat(std::string_view source, std::string_view expected) {
    type_expr* ty = expected.empty() ? Ctype::newvar() : src::type(env_, expected);
    return TC::type_pattern(TC::pattern_category::Value, Ctype::get_current_level(), env_,
                            src::parse_pattern(source), ty);
  }
  // The pattern's type after the warnings, or the report.
  std::string pat(std::string_view source, std::string_view expected = {}) {
    // Stays empty if typing fails before the assignment, and the report is returned in its place.
    std::string out;
    const std::string report =
        test::report_of([&] { out = test::show_type(type_pat(source, expected).pat->pat_type); });
    return report.empty() ? out : report;
  }
  std::string warnings_of_pat(std::string_view source, std::string_view expected = {}) {
    return test::warnings_of([&] { type_pat(source, expected); });
  }

  using type_expr = Types::type_expr;
  const Env::t* env_ = nullptr;
};

// Builds the full report for a one-line source. Offsets count from 0 and the end is exclusive: for
// "A 1" the span 0-3 covers the whole source. A message that wraps has to carry its own line
// breaks and indentation.
std::string ctor_error(int from, int to, std::string_view msg) {
  return "File \"a.qx\", line 1, characters " + std::to_string(from) + "-" + std::to_string(to) +
         ":\nError: " + std::string(msg) + "\n";
}

TEST_F(Typecore_constructs, ExpressionsTakeTheirArguments) {
  // Each case is source, expected type ("" for none), printed type. With t expected, A finds t's
  // two-argument constructor although u's A is the later one. E (1, f) fits because f : int -> int
  // agrees with 'a = int, and that int does not show in the result type ex.
  const std::vector<std::tuple<std::string, std::string, std::string>> cases = {
      // Without a tuple form typed here, only constructors of several arguments take tuples.
      {"A (1, 2)", "t", "t"},
      {"A", "", "u"},  // u's A is the latest
      {"C", "", "t"},
      {"D (f 1)", "", "t"},
      {"I 3", "", "int g"},
      {"S", "", "string g"},
      {"E (1, f)", "", "ex"},
  };
  for (const auto& [source, expected, type] : cases)
    EXPECT_EQ(expr(source, expected), type) << source;
}

TEST_F(Typecore_constructs, ExpressionErrors) {
  // t's A is declared with int * int, which counts as two arguments, and the single 1 is not
  // spread over them. The whole application is blamed, not the argument.
  EXPECT_EQ(expr("A 1", "t"),
            ctor_error(0, 3, "The constructor A expects 2 argument(s),\n"
                             "       but is applied here to 1 argument(s)"));
  // The explicit-arity attribute splits the tuple for a one-argument constructor.
  EXPECT_EQ(expr("(Some (1, 2) [@explicit_arity])"),
            ctor_error(0, 31, "The constructor Some expects 1 argument(s),\n"
                              "       but is applied here to 2 argument(s)"));
  // The argument of R has to be written as a record; f 1 is refused for its form, before any
  // comparison of int with the record.
  EXPECT_EQ(expr("R (f 1)"),
            ctor_error(0, 7, "This constructor expects an inlined record argument."));
  // A private variant can be matched but not built. The extension constructor X in the next check
  // is private too but gets another message, which names the constructor as well as the type.
  EXPECT_EQ(expr("P 1"), ctor_error(0, 3, "Cannot create values of the private type p"));
  EXPECT_EQ(expr("X"), ctor_error(0, 1, "Cannot use private constructor X to create values of type e"));
  // C is a known constructor of t, yet the report is about the kind of the expected type: a record
  // type cannot be built by a constructor, so no clash between t and rec3 is mentioned.
  EXPECT_EQ(expr("C", "rec3"),
            ctor_error(0, 1, "This expression should not be a constructor, the expected type is rec3"));
  // The empty list is a constructor underneath, but the message speaks of a list literal, as the
  // source has it.
  EXPECT_EQ(expr("[]", "int -> int"),
            ctor_error(0, 2, "This expression should not be a list literal, the expected type is\n"
                             "       int -> int"));
  // The argument is typed after the result type met the expected type.
  EXPECT_EQ(expr("D \"s\"", "t"),
            ctor_error(2, 5, "This expression has type string but an expression was expected of type\n"
                             "         int"));
  // With an expected variant type the name is looked for among that type's constructors, and the
  // message names t instead of reporting an unbound constructor.
  EXPECT_EQ(expr("Q", "t"),
            ctor_error(0, 1, "This variant expression is expected to have type t\n"
                             "       There is no constructor Q within type t"));
}

TEST_F(Typecore_constructs, PatternsTakeTheirArguments) {
  // B (x, y) matches B's single pair argument with a tuple pattern, whereas A (x, y) gives A its
  // two arguments. The tag A prints with a question mark because its row is not settled yet. The
  // record pattern without an expected type resolves to rec3 through its labels.
  const std::vector<std::tuple<std::string, std::string, std::string>> cases = {
      {"Some x", "", "'a option"},
      {"A (x, y)", "t", "t"},
      {"A _", "t", "t"},
      {"B (x, y)", "", "u"},
      {"I n", "int g", "int g"},
      {"E (x, g)", "", "ex"},
      {"E (type a) ((x, g) : a * (a -> int))", "", "ex"},
      {"`A x", "", "[? `A of 'a ]"},
      {"{x; y = 0; _}", "", "rec3"},
      {"R {x; y}", "", "r"},
  };
  for (const auto& [source, expected, type] : cases)
    EXPECT_EQ(pat(source, expected), type) << source;
  // A wildcard stands for every argument.
  const T::pattern* p = type_pat("A _", "t").pat;
  // The printed type t would be the same with one argument pattern or two, so the node itself is
  // inspected: one wildcard in the source has to yield a pattern for both declared ints.
  EXPECT_EQ(as<T::Tpat_construct>(p->pat_desc)->args.size(), 2u);
}

TEST_F(Typecore_constructs, PatternErrorsAndWarnings) {
  // A variable does not spread over the arguments as a wildcard does: A _ is accepted at t, A x is
  // an arity error.
  EXPECT_EQ(pat("A x", "t"), ctor_error(0, 3, "The constructor A expects 2 argument(s),\n"
                                              "       but is applied here to 1 argument(s)"));
  EXPECT_EQ(pat("(Some (x, y) [@explicit_arity])"),
            ctor_error(0, 31, "The constructor Some expects 1 argument(s),\n"
                              "       but is applied here to 2 argument(s)"));
  EXPECT_EQ(pat("C", "rec3"),
            ctor_error(0, 1, "This pattern should not be a constructor, the expected type is rec3"));
  // The braces as a whole (0-6) are blamed, since the expected type rules out a record pattern
  // whatever its labels are.
  EXPECT_EQ(pat("{x; _}", "t"),
            ctor_error(0, 6, "This pattern should not be a record, the expected type is t"));
  // Named existentials: each name must be one of the constructor's, and needs a constraint.
  EXPECT_EQ(pat("E (type a b) ((x, g) : a * (a -> int))"),
            ctor_error(23, 37, "This type does not bind all existentials in the constructor:\n"
                               "         type a b. a * (a -> int)"));
  // Here the name a is introduced but nothing says where it occurs in the argument, so the
  // argument pattern (11-17) is blamed.
  EXPECT_EQ(pat("E (type a) (x, g)"),
            ctor_error(11, 17, "Existential types introduced in a constructor pattern\n"
                               "       must be bound by a type constraint on the argument."));
  // The constraint is refused for standing on an inlined record at all; that int would not fit is
  // not what gets reported.
  EXPECT_EQ(pat("R ({x; y} : int)"),
            ctor_error(2, 16,
                       "This form is not allowed as the type of the inlined record could escape."));
  // The repeated label is an error even though the two subpatterns, a variable and the literal 1,
  // could both match. The span is the whole record pattern.
  EXPECT_EQ(pat("{x; x = 1; _}"), ctor_error(0, 13, "The record field label x is defined several times"));
  EXPECT_EQ(warnings_of_pat("None _"),
            "File \"a.qx\", line 1, characters 5-6:\nWarning 28 [wildcard-arg-to-constant-constr]: "
            "wildcard pattern given as argument to a constant constructor\n");
  // The warning points at the literal (8-14, quotes included). The check on Failure _ further down
  // shows that matching the constructor without looking at its string stays silent.
  EXPECT_EQ(warnings_of_pat("Failure \"oops\"", "exn"),
            "File \"a.qx\", line 1, characters 8-14:\nWarning 52 [fragile-literal-pattern]: Code "
            "should not depend on the actual values of\nthis constructor's arguments. They are only "
            "for information\nand may change in future versions. (See manual section 11.5)\n");
  EXPECT_EQ(warnings_of_pat("Failure _", "exn"), "");
  // Switched on at this point so that the earlier checks of this test run without warning 9.
  Warnings::parse_options(false, "+9");
  // The pattern binds x and y of rec3 and has no closing wildcard, so z is listed. The same
  // pattern ending in a wildcard would state that the rest is left out on purpose.
  EXPECT_EQ(warnings_of_pat("{x; y}", "rec3"),
            "File \"a.qx\", line 1, characters 0-6:\nWarning 9 [missing-record-field-pattern]: the "
            "following labels are not bound in this record pattern:\nz\nEither bind these labels "
            "explicitly or add '; _' to the pattern.\n");
}

TEST_F(Typecore_constructs, ExistentialsAreRefusedWhereNotAllowed) {
  const std::string report = test::report_of([&] {
    // type_pat passes no restriction, so the list entry point is called directly with At_toplevel.
    // Patterns and expected types are parallel lists and need the same length, one element each
    // here.
    TC::type_pattern_list(TC::pattern_category::Value, TC::existential_restriction::At_toplevel,
                          env_, {{{}, src::parse_pattern("E (x, g)")}}, {src::type(env_, "ex")}, false);
  });
  // The existential is printed under a name made from the constructor and its type variable: E and
  // 'a give $E_'a.
  EXPECT_EQ(report, ctor_error(0, 8, "Existential types are not allowed in toplevel bindings,\n"
                                     "       but this pattern introduces the existential type $E_'a."));
}

TEST_F(Typecore_constructs, VariantRowsAreFixedAfterTheWholePattern) {
  // Undecided while the pattern is typed; present once the row is fixed, in the cell too.
  const T::pattern* p = type_pat("`A", "").pat;
  EXPECT_EQ(test::show_type(p->pat_type), "[? `A ]");
  // The row is changed in place: the same node p prints with a question mark before this call and
  // as an open row after it.
  TC::finalize_variants(p);
  EXPECT_EQ(test::show_type(p->pat_type), "[> `A ]");
  const T::pattern* q = type_pat("(`B x, `C)", "").pat;
  // One call on the outer tuple reaches both variants nested in it.
  TC::finalize_variants(q);
  EXPECT_EQ(test::show_type(q->pat_type), "[> `B of 'a ] * [> `C ]");
  // Goes down to the first component to check the row kept in the variant node itself, not just
  // the printed type; it must hold the single tag B.
  const auto* b = as<T::Tpat_variant>(as<T::Tpat_tuple>(q->pat_desc)->pats[0]->pat_desc);
  EXPECT_EQ(Types::row_fields(b->row->contents).size(), 1u);
}

}  // namespace
}  // namespace tavik
namespace tavik {
namespace {

// A generalised constructor refines a locally abstract type: the pattern's environment holds the
// equation; a constructor of another instance clashes.
TEST_F(Typecore_constructs, GeneralisedConstructorsRefineTheExpectedType) {
  // Opens a level for the abstract type a and is paired with the end_def that closes the test.
  Ctype::begin_def();
  const Env::t* env =
      Env::enter_type(Ctype::get_current_level(), "a", Ctype::new_local_type(), env_).second;
  // Has to be read in env, not env_, because a exists only there.
  type_expr* ty = src::type(env, "a g");
  const TC::typed_pattern tp = TC::type_pattern(TC::pattern_category::Value,
                                                Ctype::get_current_level(), env, src::parse_pattern("I n"), ty);
  // The equation a = int is looked up in tp.env, the environment returned with the pattern. Code
  // typed under the pattern has to use that environment to see a as int.
  EXPECT_EQ(test::show_type(Ctype::expand_head(tp.env, src::type(tp.env, "a"))), "int");
  EXPECT_EQ(test::show_type(tp.vars.front().var_type), "int");
  // The contrast: int is not an abstract type, so no equation can be added and string against int
  // is a plain clash.
  EXPECT_EQ(test::report_of([&] { type_pat("S", "int g"); }),
            ctor_error(0, 1, "This pattern matches values of type string g\n"
                             "       but a pattern was expected which matches values of type int g\n"
                             "       Type string is not compatible with type int "));
  // Under -principal an equation between types that are not generic is reported, once.
  Clflags::principal = true;
  const std::string warnings = test::warnings_of([&] {
    TC::type_pattern(TC::pattern_category::Value, Ctype::get_current_level(), env,
                     src::parse_pattern("I n"), src::type(env, "a g"));
  });
  // The flag is global, so it is put back as soon as the one typing that needs it is over.
  Clflags::principal = false;
  EXPECT_EQ(warnings,
            "File \"a.qx\", line 1, characters 0-3:\nWarning 18 [not-principal]: typing this "
            "pattern requires considering int and a as equal.\nBut the knowledge of these types "
            "is not principal.\n");
  Ctype::end_def();
}

}  // namespace
}  // namespace tavik
