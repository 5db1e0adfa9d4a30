// Records in expressions: record values and updates, field reads and assignments, typed from
// source against declarations typed by the declaration typer.
#include <gtest/gtest.h>

#include <string>
#include <string_view>

#include "tests/support/expression_source.h"
#include "tests/support/global_state.h"
#include "tests/support/typedecl_source.h"
#include "tests/support/typing_source.h"
#include "tavik/typing/typedtree/typedtree.h"
#include "tavik/typing/typers/typecore.h"
#include "tavik/utils/clflags.h"

namespace tavik {
namespace {

namespace T = Typedtree;
namespace src = test::expression_source;

// Each label belongs to a single record type here, so one label is enough to choose the type when
// none is expected: `{b = 1}` is a u. pt is private with a mutable field, so that an assignment to
// pa is refused for privacy and not for mutability. The `val` lines give types only; the sources
// below are typed, not run.
constexpr std::string_view record_declarations = R"(
type t = { x : int; y : int; z : int }
type u = { b : int }
type m = { mutable c : int; d : int }
type 'a q = { a : 'a; k : int }
type pt = private { mutable pa : int }
type p = { f : 'a. 'a -> 'a }
val r : t
val n : int
val mr : m
val qv : int q
val ptv : pt
val id : 'a -> 'a
val succ : int -> int
val mk : int -> 'a -> 'a
val fn : int -> int
)";

class Typecore_records : public test::Fresh_state {
 protected:
  void SetUp() override {
    Fresh_state::SetUp();
    // gtest builds a new fixture for each test, so a test may point env_ at other declarations, as
    // the last one does, without disturbing the rest.
    env_ = test::typedecl_source::type_items(record_declarations).env;
  }
  // The result is one string: the printed type, or the error report in its place, or a warning
  // followed by the type. A row that expects just `t` therefore also fails when a warning is
  // printed. An empty `expected` stands for no expected type.
  std::string typed(std::string_view source, std::string_view expected = {}) {
    return src::typed(env_, source, expected);
  }
  const Env::t* env_ = nullptr;
};

TEST_F(Typecore_records, RecordsFieldsAndAssignments) {
  struct row {
    std::string_view source, expected, result;
  };
  // qv is an int q. Overriding a replaces the one field that mentions 'a, so a string there gives
  // a string q; overriding k keeps a, an int, and the result stays int q.
  const row rows[] = {
      {"{x = 1; y = 2; z = 3}", "", "t"},
      {"{z = 3; x = 1; y = 2}", "t", "t"},
      {"{b = 1}", "", "u"},
      {"{r with y = 2}", "", "t"},
      // An overridden field only asks the base to be of the record type: the parameter that
      // only it holds may change.
      {"{qv with a = \"s\"}", "", "string q"},
      {"{qv with k = 1}", "", "int q"},
      {"{a = id; k = 0}", "", "('a -> 'a) q"},
      {"r.x", "", "int"},
      {"qv.a", "", "int"},
      {"mr.c <- 2", "", "unit"},
      // Polymorphic fields: polymorphic enough values.
      {"{f = id}", "", "p"},
  };
  for (const row& r : rows) EXPECT_EQ(typed(r.source, r.expected), r.result) << r.source;
}

TEST_F(Typecore_records, ErrorsInTheirOrder) {
  struct row {
    std::string_view source, expected, report;
  };
  // Reports are kept without their common start. Character ranges begin at 0 and exclude their
  // end: `{x = 1}` has seven characters, hence 0-7. The range also shows which part is blamed: the
  // whole assignment for the immutable d (0-9), just the label for the private pa (4-6).
  const row rows[] = {
      {"{x = 1}", "", "0-7:\nError: Some record fields are undefined: y z\n"},
      {"{x = 1; x = 2; y = 3; z = 4}", "",
       "0-28:\nError: The record field label x is defined several times\n"},
      // An unknown label is reported before a duplicate.
      {"{w = 1; x = 1; x = 2}", "", "1-2:\nError: Unbound record field w\n"},
      // A type that cannot be a record; an abstract type may still be one, its clash comes later.
      {"{x = 1; y = 2; z = 3}", "int -> int",
       "0-21:\nError: This expression should not be a record, the expected type is\n"
       "       int -> int\n"},
      {"{fn with x = 1}", "",
       "1-3:\nError: This expression has type int -> int which is not a record type.\n"},
      {"fn.x", "", "0-2:\nError: This expression has type int -> int which is not a record type.\n"},
      {"n.x", "",
       "0-1:\nError: This expression has type int but an expression was expected of type t\n"},
      {"{x = 'c'; y = 2; z = 3}", "",
       "5-8:\nError: This expression has type char but an expression was expected of type\n"
       "         int\n"},
      {"{x = 1; b = 2}", "",
       "8-9:\nError: The record field b belongs to the type u\n"
       "       but is mixed here with fields of type t\n"},
      {"mr.d <- 1", "", "0-9:\nError: The record field d is not mutable\n"},
      // The value is typed before mutability is checked.
      {"mr.d <- 'c'", "",
       "8-11:\nError: This expression has type char but an expression was expected of type\n"
       "         int\n"},
      {"{pa = 1}", "", "0-8:\nError: Cannot create values of the private type pt\n"},
      {"ptv.pa <- 1", "", "4-6:\nError: Cannot assign field pa of the private type pt\n"},
      // Not polymorphic enough, expansive or not.
      {"{f = succ}", "",
       "5-9:\nError: This field value has type int -> int which is less general than\n"
       "         'a. 'a -> 'a\n"},
      {"{f = mk 0}", "",
       "5-9:\nError: This field value has type 'b -> 'b which is less general than\n"
       "         'a. 'a -> 'a\n"},
  };
  for (const row& r : rows)
    EXPECT_EQ(typed(r.source, r.expected), "File \"a.qx\", line 1, characters " + std::string(r.report))
        << r.source;
}

TEST_F(Typecore_records, AnUpdateOfEveryFieldWarns) {
  // The warning does not stop the typing: the update still has its type t, printed straight after
  // the message.
  EXPECT_EQ(typed("{r with x = 1; y = 2; z = 3}"),
            "File \"a.qx\", line 1, characters 0-28:\n"
            "Warning 23 [useless-record-with]: all the fields are explicitly listed in this "
            "record:\nthe 'with' clause is useless.\nt");
}

// The source names z before x and leaves y out, yet the typed record has an entry for each of the
// three fields, in the order of the declaration. y is marked Kept, to be taken from the base.
TEST_F(Typecore_records, UpdatesKeepOrOverrideEachFieldInPositionOrder) {
  const T::expression* e = src::type_expression(env_, "{r with z = 5; x = 1}");
  const auto* rec = as<T::Texp_record>(e->exp_desc);
  ASSERT_EQ(rec->fields->size(), 3u);
  std::string shape;
  for (const auto& [label, def] : *rec->fields) {
    shape += std::string(label->ldesc_name.view()) +
             (def->kind == T::record_label_definition::kind_t::Kept ? ":kept " : ":overridden ");
  }
  EXPECT_EQ(shape, "x:overridden y:kept z:overridden ");
  // extended holds the base expression when there is one: r here, and nothing for the record built
  // below from all its fields.
  ASSERT_TRUE(rec->extended);
  EXPECT_EQ(test::show_type((*rec->extended)->exp_type), "t");
  const T::expression* built = src::type_expression(env_, "{z = 3; x = 1; y = 2}");
  EXPECT_FALSE(as<T::Texp_record>(built->exp_desc)->extended);
  const auto* set = as<T::Texp_setfield>(src::type_expression(env_, "mr.c <- 1")->exp_desc);
  EXPECT_EQ(set->label->ldesc_name.view(), "c");
}

// The label x alone would mean t2, the later type. r is a t, so t's x is taken instead. An
// expected type comes before both: with t2 expected, it is r, at 1-2, that no longer fits.
TEST_F(Typecore_records, TheBaseChoosesTheLabelsUnlessThePrincipalExpectedTypeDoes) {
  // t2's x hides t's.
  env_ = test::typedecl_source::type_items(R"(
type t = { x : int; y : int }
type t2 = { x : int; w : int }
val r : t
)").env;
  EXPECT_EQ(typed("{r with x = 1}"), "t");
  EXPECT_EQ(typed("{r with x = 1}", "t"), "t");
  EXPECT_EQ(typed("{r with x = 1}", "t2"),
            "File \"a.qx\", line 1, characters 1-2:\n"
            "Error: This expression has type t but an expression was expected of type t2\n");
  // Without a base, the latest definition.
  EXPECT_EQ(typed("{x = 1; w = 2}"), "t2");
}

}  // namespace
}  // namespace tavik
