// Error traces in reports: which elements make a line, types shown with their expansions, the
// explanations of the last step (variants, objects, escapes, occurrences, the unit hints), the
// missing-interface note, the subtyping and ambiguity reports, and the labels flag.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/support/global_state.h"
#include "tests/support/type_builder.h"
#include "tavik/typing/algebra/ctype_failures.h"
#include "tavik/typing/algebra/ctype_levels.h"
#include "tavik/typing/algebra/ctype_unify.h"
#include "tavik/typing/env/env.h"
#include "tavik/typing/printing/oprint.h"
#include "tavik/typing/printing/printtyp.h"
#include "tavik/typing/types/btype.h"
#include "tavik/typing/types/ident.h"
#include "tavik/typing/types/predef.h"
#include "tavik/typing/types/types.h"
#include "tavik/utils/clflags.h"
#include "tavik/utils/exn.h"
#include "tavik/utils/format.h"

namespace tavik::printtyp_report_test {
namespace {

namespace P = Printtyp;
namespace E = Errortrace;
namespace tb = test::types;
using Types::type_expr;
using elt = E::elt<E::expanded_type>;

// Wide enough that only the cuts of vertical boxes break lines.
std::string laid_out(const std::function<void(Format::formatter&)>& print, int margin = 120) {
  std::string out;
  Format::formatter ppf(out);
  Format::pp_set_margin(ppf, margin);
  Format::pp_set_max_indent(ppf, margin - 10);
  // print runs inside a vertical box, so cuts it makes outside boxes of its own become line
  // breaks. These are the newlines in the expected texts.
  Format::fprintf(ppf, "@[<v>%t@]", print);
  Format::pp_print_flush(ppf);
  return out;
}

P::printer text(std::string s) {
  // The string is captured by value because the printer is called after text has returned.
  return [s](Format::formatter& ppf) { Format::pp_print_string(ppf, s); };
}

// Each type is its own expansion here, so reports show it alone; a test that wants "t = int"
// writes the two halves out.
P::expanded_diff diff_of(type_expr* got, type_expr* expected) {
  return {E::trivial_expansion(got), E::trivial_expansion(expected)};
}
elt same_diff(type_expr* got, type_expr* expected) {
  return E::Diff<E::expanded_type>{diff_of(got, expected)};
}

std::string unification_report(const Env::t* env, const E::unification_error& err,
                                std::optional<P::printer> note = std::nullopt) {
  return laid_out([&](Format::formatter& ppf) {
    P::report_unification_error(ppf, env, err, note, text("This expression has type"),
                                text("but an expression was expected of type"));
  });
}

// The failure of unify in the initial environment.
E::unification_error unify_failure(type_expr* t1, type_expr* t2) {
  // If unify succeeds, the test's types were badly chosen: ADD_FAILURE records it without leaving
  // the function, which has to return a value, and the empty error lets the test run on.
  try {
    Ctype::unify(Env::initial_safe_string(), t1, t2);
  } catch (const Ctype::Unify& u) {
    return u.error;
  }
  ADD_FAILURE() << "the types unified";
  return {};
}

class PrinttypReport : public test::Fresh_state {
 protected:
  void SetUp() override {
    Fresh_state::SetUp();
    Ctype::init_def(1);
  }
  // Fresh nodes, as instances are: a node shared by both sides would fail the occur check.
  type_expr* int_() { return tb::constr(Predef::path_int); }
  type_expr* string_() { return tb::constr(Predef::path_string); }
  type_expr* unit_() { return tb::constr(Predef::path_unit); }
  type_expr* list_(type_expr* t) { return tb::constr(Predef::path_list, {t}); }
  const Env::t* initial() { return Env::initial_safe_string(); }
};

TEST_F(PrinttypReport, ListsOfDifferentElementsShowTheElementsOnTheirOwnLine) {
  // The trace has the two lists and, below them, their elements. The head shows the lists; the
  // last step, int against string, gets a line of its own, since nothing else explains the
  // failure.
  E::unification_error err =
      unify_failure(list_(int_()), list_(string_()));
  EXPECT_EQ(unification_report(initial(), err),
            "This expression has type int list but an expression was expected of type string "
            "list\nType int is not compatible with type string ");
  // At the usual margin the expected type goes to a line of its own, indented by 2.
  std::string narrow = laid_out(
      [&](Format::formatter& ppf) {
        P::report_unification_error(ppf, initial(), err, std::nullopt,
                                    text("This expression has type"),
                                    text("but an expression was expected of type"));
      },
      78);
  // On one line the head takes 84 columns, which fits in 120 but not in 78. The text up to "of
  // type" is 72 columns, so the break comes after it.
  EXPECT_EQ(narrow,
            "This expression has type int list but an expression was expected of type\n"
            "  string list\nType int is not compatible with type string ");
  EXPECT_TRUE(P::print_labels);
}

TEST_F(PrinttypReport, UnitHintsLeaveTheGraphAsItWas) {
  type_expr* a = tb::var();
  const Types::type_desc* a_desc = a->desc;
  struct Case {
    type_expr* got;
    type_expr* expected;
    const char* report;
  };
  // In the first case dropping the unit argument leaves 'a, which can be unified with int; in the
  // second the result of unit -> int already is the type at hand. In the third the argument is
  // int, so there is no () to suggest.
  Case cases[] = {
      {tb::arrow(unit_(), a), int_(),
       "This expression has type unit -> 'a but an expression was expected of type int\n"
       "Hint: Did you forget to provide `()' as argument?"},
      {int_(), tb::arrow(unit_(), int_()),
       "This expression has type int but an expression was expected of type unit -> int\n"
       "Hint: Did you forget to wrap the expression using `fun () ->'?"},
      // A function of another argument gets no hint.
      {tb::arrow(int_(), int_()), int_(),
       "This expression has type int -> int but an expression was expected of type int"},
  };
  for (const Case& c : cases)
    EXPECT_EQ(unification_report(initial(), unify_failure(c.got, c.expected)), c.report);
  // The hint unified 'a with int and undid it.
  EXPECT_EQ(Types::repr(a), a);
  // repr alone would show that no link was left; the pointer comparison also shows that the very
  // description a had before is back in place.
  EXPECT_EQ(a->desc, a_desc);
  EXPECT_EQ(Format::asprintf("%a", P::type_expr, cases[0].got), "unit -> 'a");
}

TEST_F(PrinttypReport, MissingInterfaceNoteOnlyOutsideTheEmptyEnvironment) {
  type_expr* missing = tb::constr("Missing.t");
  E::unification_error err{same_diff(missing, int_())};
  EXPECT_EQ(unification_report(initial(), err),
            "This expression has type Missing.t but an expression was expected of type int\n"
            "Missing.t is abstract because no corresponding zqi file was found in path.");
  // Same trace; the empty environment alone removes the note, which lets later tests use
  // undeclared names such as a and b there.
  EXPECT_EQ(unification_report(Env::empty(), err),
            "This expression has type Missing.t but an expression was expected of type int");
}

TEST_F(PrinttypReport, TheNoteFollowsTheExpectedTypeAndLabelsComeBackOnFailure) {
  type_expr* f = tb::arrow(int_(), int_(), tb::labelled("l"));
  E::unification_error err{same_diff(f, int_())};
  // The blank before (note) comes with the note's own text; the report adds none.
  EXPECT_EQ(unification_report(initial(), err, text(" (note)")),
            "This expression has type l:int -> int but an expression was expected of type int "
            "(note)");
  Clflags::no_labels = true;
  // While no_labels is set the report drops l: from the arrow, yet print_labels must read true
  // again afterwards.
  EXPECT_EQ(unification_report(initial(), err),
            "This expression has type int -> int but an expression was expected of type int");
  EXPECT_TRUE(P::print_labels);
  // A note that throws leaves the report halfway, with no_labels still set. A flag restored just
  // at the report's normal end would stay false here, and later printing would lose its labels.
  P::printer failing = [](Format::formatter&) { throw Failure("note"); };
  EXPECT_THROW(unification_report(initial(), err, failing), Failure);
  EXPECT_TRUE(P::print_labels);
}

// ---- Which elements make a line ----

TEST_F(PrinttypReport, CleaningKeepsTheFirstAndRefinementsOnlyAtTheEnd) {
  elt keep = E::Variant{E::No_intersection{}};
  elt refine = same_diff(int_(), string_());  // prints as it expands: refines the line before
  // The first type is int with t#row as its expansion; that expansion is what makes this diff
  // Discard where the plain one above is Optional_refinement.
  elt row = E::Diff<E::expanded_type>{{{int_(), tb::constr("t#row")}, E::trivial_expansion(int_())}};
  EXPECT_EQ(P::printing_status(keep), P::trace_status::Keep);
  EXPECT_EQ(P::printing_status(refine), P::trace_status::Optional_refinement);
  EXPECT_EQ(P::printing_status(row), P::trace_status::Discard);
  struct Case {
    std::vector<elt> trace, cleaned;
  };
  // The first element stays whatever its status, as in row, keep. After it, discarded elements go,
  // and a refinement stays if no kept element follows: in keep, refine, row the row goes and
  // refine is then last, while in keep, refine, keep it is dropped.
  Case cases[] = {
      {{}, {}},
      {{refine}, {refine}},
      {{row, keep}, {row, keep}},
      {{keep, refine}, {keep, refine}},
      {{keep, refine, keep}, {keep, keep}},
      {{keep, refine, row}, {keep, refine}},
      {{keep, row, keep}, {keep, keep}},
  };
  for (const Case& c : cases) EXPECT_EQ(P::prepare_any_trace(P::printing_status, c.trace), c.cleaned);
}

TEST_F(PrinttypReport, FilteringTakesTheDiffsAndALastRefinementOnRequest) {
  P::expanded_diff d1 = diff_of(int_(), string_());
  P::expanded_diff d2 = diff_of(string_(), int_());
  // The got side is t with int as its expansion, so this diff has "t = int" to show and does not
  // count as a refinement.
  P::expanded_diff t_int = {{tb::constr("t"), int_()}, E::trivial_expansion(string_())};
  elt keep = E::Obj{E::Self_cannot_be_closed{}};
  using D = E::Diff<E::expanded_type>;
  // keep is not a diff and yields nothing. d1 is taken and d2, a refinement in last place, is left
  // out; the next call passes true and gets both.
  EXPECT_EQ(P::filter_trace(false, {keep, D{d1}, D{d2}}), std::vector<P::expanded_diff>{d1});
  EXPECT_EQ(P::filter_trace(true, {keep, D{d1}, D{d2}}), (std::vector<P::expanded_diff>{d1, d2}));
  // d1 would be a refinement in last place too, but here keep comes after it, so it stays.
  EXPECT_EQ(P::filter_trace(false, {D{d1}, keep}), std::vector<P::expanded_diff>{d1});
  EXPECT_EQ(P::filter_trace(false, {keep, D{t_int}}), std::vector<P::expanded_diff>{t_int});
  EXPECT_TRUE(P::filter_trace(true, {keep, keep}).empty());
}

TEST_F(PrinttypReport, ARefinementAtTheEndIsShownOnlyWithoutExplanation) {
  type_expr* a_list = list_(tb::constr("a"));
  type_expr* b_list = list_(tb::constr("b"));
  elt refine = same_diff(tb::constr("a"), tb::constr("b"));
  const std::string head =
      "This expression has type a list but an expression was expected of type b list";
  // No step here explains anything, so the final diff is printed. The two traces below end in such
  // a diff as well and lose it.
  EXPECT_EQ(unification_report(Env::empty(), {same_diff(a_list, b_list), refine}),
            head + "\nType a is not compatible with type b ");
  // An occurrence of a non-variable explains with nothing, yet drops the refinement.
  elt occur = E::Rec_occur{int_(), a_list};
  EXPECT_EQ(unification_report(Env::empty(), {same_diff(a_list, b_list), occur, refine}), head);
  // A hint from the head drops it too.
  type_expr* f = tb::arrow(unit_(), int_());
  EXPECT_EQ(unification_report(Env::empty(), {same_diff(f, int_()), same_diff(int_(), int_())}),
            "This expression has type unit -> int but an expression was expected of type int\n"
            "Hint: Did you forget to provide `()' as argument?");
}

// ---- Types with their expansions ----

TEST_F(PrinttypReport, AnExpansionIsShownOnlyWhenItPrintsDifferently) {
  type_expr* t = tb::constr("t");
  struct Case {
    E::expanded_type e;
    const char* printed;
  };
  Case cases[] = {
      {{t, int_()}, "t = int"},
      {{tb::constr("t"), tb::constr("t")}, "t"},  // another node of the same path
      {{tb::tuple({int_(), int_()}), tb::tuple({int_(), int_()})}, "int * int"},
  };
  for (const Case& c : cases) {
    // Reset first, so that names chosen while printing one case cannot show up in the next.
    P::reset();
    // The captureless lambda fixes the mode, which type_expansion takes before the formatter, and
    // so fits the formatter-then-value shape that %a calls.
    EXPECT_EQ(Format::asprintf("%a",
                               [](Format::formatter& ppf, const E::expanded_type& e) {
                                 P::type_expansion(P::print_mode::Type_mode, ppf, e);
                               },
                               c.e),
              c.printed);
  }
  // Two objects ending in one row variable: the expansion is printed from a copy, so it is not
  // shown as the alias of the type.
  type_expr* rho = tb::var();
  type_expr* fields = tb::field("m", int_(), rho);
  P::reset();
  EXPECT_EQ(Format::asprintf("%a",
                             [](Format::formatter& ppf, const E::expanded_type& e) {
                               P::type_expansion(P::print_mode::Type_mode, ppf, e);
                             },
                             E::expanded_type{tb::object(fields), tb::object(fields)}),
            "< m : int; .. > as 'a = < m : int; .. >");
  P::reset();
  // Two separate tuple nodes yield equal trees, and equal trees come back as Same, which holds one
  // tree; this fits the cases above that print without an equals sign.
  P::type_trees trees = P::trees_of_type_expansion(P::print_mode::Type_mode,
                                                   {tb::tuple({int_()}), tb::tuple({int_()})});
  EXPECT_TRUE(std::holds_alternative<P::Same<Outcometree::ptr<Outcometree::out_type>>>(trees));
}

TEST_F(PrinttypReport, LinesAreCutApartAndEachEndsWithABlank) {
  std::vector<P::trace_line> lines =
      P::trees_of_trace(P::print_mode::Type_mode,
                        {diff_of(int_(), string_()), {{tb::constr("t"), int_()}, E::trivial_expansion(unit_())}});
  // first says whether the lines open the output: with false a cut comes before the first line
  // too, to part it from text already printed.
  auto print = [&](bool first) {
    return laid_out([&](Format::formatter& ppf) { P::trace(first, "is not a subtype of", ppf, lines); });
  };
  EXPECT_EQ(print(true),
            "Type int is not a subtype of string \nType t = int is not a subtype of unit ");
  EXPECT_EQ(print(false),
            "\nType int is not a subtype of string \nType t = int is not a subtype of unit ");
  // No lines means no leading cut either, even with first false, so a caller can print an empty
  // trace without leaving a blank line.
  EXPECT_EQ(laid_out([&](Format::formatter& ppf) { P::trace(false, "x", ppf, {}); }), "");
}

TEST_F(PrinttypReport, PreparationHidesVariantNamesAndCompactHeadsHideObjects) {
  // A variant without a name is returned as it is; a named one is copied without its name.
  const Types::row_desc* plain = tb::row({{"A", Types::rf_present(std::nullopt)}}, tb::var(), true);
  type_expr* v = tb::variant(plain);
  EXPECT_EQ(P::hide_variant_name(v), v);
  type_expr* i = int_();
  EXPECT_EQ(P::hide_variant_name(i), i);
  const Types::row_desc* named = tb::row({{"A", Types::rf_present(std::nullopt)}}, tb::var(), true,
                                         std::nullopt, tb::abbrev(tb::path("ab"), {}));
  type_expr* nv = tb::variant(named);
  type_expr* hidden = P::hide_variant_name(nv);
  // Stops the test if no copy was made, since the two checks after it would then ask opposite
  // things of one node.
  ASSERT_NE(hidden, nv);
  EXPECT_FALSE(Types::row_name(as<Types::Tvariant>(hidden->desc)->row).has_value());
  EXPECT_TRUE(Types::row_name(as<Types::Tvariant>(nv->desc)->row).has_value());
  EXPECT_EQ(Types::row_fields(as<Types::Tvariant>(hidden->desc)->row).size(), 1u);

  type_expr* c = tb::constr("c");
  type_expr* obj = tb::object(tb::field("m", int_(), tb::nil()));
  E::expanded_type e{c, obj};
  // With true the object expansion is replaced by c itself, so the pair prints as plain c; with
  // false the pair comes back unchanged and would print c = < m : int >.
  EXPECT_EQ(P::may_prepare_expansion(true, e), (E::expanded_type{c, c}));
  EXPECT_EQ(P::may_prepare_expansion(false, e), e);
  // In a report: no line follows the head, so the object is not shown; with a line it is.
  EXPECT_EQ(unification_report(Env::empty(), {E::Diff<E::expanded_type>{{e, E::trivial_expansion(int_())}}}),
            "This expression has type c but an expression was expected of type int");
  EXPECT_EQ(unification_report(Env::empty(), {E::Diff<E::expanded_type>{{e, E::trivial_expansion(int_())}},
                                           same_diff(int_(), string_())}),
            "This expression has type c = < m : int > but an expression was expected of type int\n"
            "Type int is not compatible with type string ");
}

// ---- Explanations ----
// In the empty environment, which prints no note on the test's undeclared types.

TEST_F(PrinttypReport, EveryKindOfLastStepIsExplained) {
  type_expr* u = tb::univar("u");
  const Path::t* mt = tb::path("M.t");
  struct Case {
    // Goes second in the trace, after a fixed diff of a and b which supplies the head, so a row's
    // text is what this step alone adds.
    elt last;
    const char* explanation;
  };
  // Positions name the side a text is about, and the other side follows from it: Openness at
  // Second gives "the second is open and the first is not", while Presence_not_guaranteed_for at
  // First says the tag is certain in the second. An empty text means the step explains nothing:
  // Rigid, Constraint, and an occurrence whose first type is not a variable.
  Case cases[] = {
      {E::Variant{E::No_intersection{}}, "\nThese two variant types have no intersection"},
      {E::Variant{E::Incompatible_types_for{interned_string("A")}},
       "\nTypes for tag `A are incompatible"},
      {E::Variant{E::Tags_not_allowed{E::position::First,
                                      {{interned_string("A"), Types::rf_absent},
                                       {interned_string("B"), Types::rf_absent}}}},
       "\nThe first variant type does not allow tag(s) `A, `B"},
      {E::Variant{E::Fixed_row{E::position::Second, E::Cannot_be_closed{},
                               constant_node<Types::Fixed_private>()}},
       "\nThe second variant type is private, it cannot be closed"},
      {E::Variant{E::Fixed_row{E::position::First, E::Cannot_add_tags{{interned_string("X")}},
                               tb::make(Types::Reified{.path = mt})}},
       "\nThe first variant type is bound to M.t, it may not allow the tag(s) `X"},
      {E::Variant{E::Fixed_row{E::position::First, E::Cannot_be_closed{},
                               tb::make(Types::Univar{.type = u})}},
       "\nThe first variant type is bound to the universal type variable 'u, it cannot be closed"},
      {E::Variant{E::Fixed_row{E::position::First, E::Cannot_be_closed{},
                               constant_node<Types::Rigid>()}},
       ""},
      {E::Variant{E::Presence_not_guaranteed_for{E::position::First, interned_string("A")}},
       "\nThe tag `A is guaranteed to be present in the second variant type, but not in the first"},
      {E::Variant{E::Openness{E::position::Second}},
       "\nThe second variant type is open and the first is not"},
      {E::Obj{E::Self_cannot_be_closed{}}, "\nSelf type cannot be unified with a closed object type"},
      {E::Obj{E::Missing_field{E::position::First, interned_string("m")}},
       "\nThe first object type has no method m"},
      {E::Obj{E::Abstract_row{E::position::Second}},
       "\nThe second object type has an abstract row, it cannot be closed"},
      {E::incompatible_fields(interned_string("m"), int_(), string_()),
       "\nTypes for method m are incompatible"},
      {E::Escape<E::expanded_type>{{E::Self{}, std::nullopt}}, "\nSelf type cannot escape its class"},
      {E::Escape<E::expanded_type>{{E::Constraint{}, std::nullopt}}, ""},
      {E::Escape<E::expanded_type>{{E::Constructor{mt}, std::nullopt}},
       "\nThe type constructor M.t would escape its scope"},
      {E::Escape<E::expanded_type>{{E::Module_type{tb::path("S")}, std::nullopt}},
       "\nThe module type S would escape its scope"},
      {E::Escape<E::expanded_type>{{E::Univ{u}, std::nullopt}},
       "\nThe universal variable 'u would escape its scope"},
      {E::Escape<E::expanded_type>{
           {E::Equation<E::expanded_type>{{tb::constr("e"), tb::constr(mt)}}, std::nullopt}},
       " \nThis instance of M.t is ambiguous: it would escape the scope of its equation"},
      {E::Rec_occur{int_(), list_(int_())}, ""},
  };
  const std::string head = "This expression has type a but an expression was expected of type b";
  for (const Case& c : cases) {
    E::unification_error err{same_diff(tb::constr("a"), tb::constr("b")), c.last};
    EXPECT_EQ(unification_report(Env::empty(), err), head + c.explanation) << c.explanation;
  }
  // Unlike the int in the table's last row, v is a variable, so the occurrence is explained; being
  // the same node in both places, it is called 'a in both.
  type_expr* v = tb::var();
  E::unification_error occur{same_diff(tb::constr("a"), tb::constr("b")),
                             E::Rec_occur{v, list_(v)}};
  EXPECT_EQ(unification_report(Env::empty(), occur),
            head + "\nThe type variable 'a occurs inside 'a list");
}

TEST_F(PrinttypReport, EscapesWithoutAHeadUseTheirContextOrTheMethodBefore) {
  const Path::t* mt = tb::path("M.t");
  // Alone: no head, and no context gives an empty introduction.
  E::unification_error alone{E::Escape<E::expanded_type>{{E::Constructor{mt}, std::nullopt}}};
  EXPECT_EQ(unification_report(Env::empty(), alone), "\nThe type constructor M.t would escape its scope");
  // The second half of the escape is its context. With no head to print, it becomes the
  // introduction: This expression has type M.c.
  E::unification_error with_context{
      E::Escape<E::expanded_type>{{E::Constructor{mt}, tb::constr("M.c")}}};
  EXPECT_EQ(unification_report(Env::empty(), with_context),
            "This expression has type M.c\nThe type constructor M.t would escape its scope");
  type_expr* u = tb::univar("u");
  // No head here, but the step before the escape compares the method m, so its two types, int and
  // 'u, are spelled out first. The same u is then named in the escape's line.
  E::unification_error after_method{E::incompatible_fields(interned_string("m"), int_(), u),
                                    E::Escape<E::expanded_type>{{E::Univ{u}, std::nullopt}}};
  EXPECT_EQ(unification_report(Env::empty(), after_method),
            "\nThe method m has type int, but the expected method type was 'u\n"
            "The universal variable 'u would escape its scope");
}

// ---- Equality, more-general, subtyping and ambiguity reports ----

TEST_F(PrinttypReport, ComparisonReportsUseTheirPhraseAndEquatedNames) {
  type_expr* x = tb::var();
  type_expr* y = tb::var();
  auto report = [&](const E::comparison_error& err) {
    return laid_out([&](Format::formatter& ppf) {
      P::report_comparison_error(ppf, P::print_mode::Type_mode, initial(), err, text("The type"),
                                 text("is not equal to the type"));
    });
  };
  // The last list equates x with y, so both sides print with one name: the right-hand side is 'a
  // -> int, not 'b -> int. The second step, x against int, becomes the line below the head.
  E::equality_error eq{{same_diff(tb::arrow(x, x), tb::arrow(y, int_())), same_diff(x, int_())},
                       {{x, y}}};
  EXPECT_EQ(report(E::Equality{eq}),
            "The type 'a -> 'a is not equal to the type 'a -> int\n"
            "Type 'a is not equal to type int ");
  // Carries no list of equated variables, and its line reads "is not compatible with" where
  // equality says "is not equal to"; the head phrase is the caller's in both.
  E::moregen_error mg{same_diff(list_(x), list_(int_())),
                      same_diff(x, int_())};
  EXPECT_EQ(report(E::Moregen{mg}),
            "The type 'a list is not equal to the type int list\n"
            "Type 'a is not compatible with type int ");
  // Lists of different lengths fail with an empty trace: nothing to show, no failure.
  EXPECT_EQ(report(E::Equality{{{}, {}}}), "");
}

TEST_F(PrinttypReport, SubtypingReportsShowTheUnificationPartWithoutItsHead) {
  type_expr* a = tb::constr("a");
  type_expr* b = tb::constr("b");
  auto report = [&](const E::Subtype::error& err) {
    return laid_out([&](Format::formatter& ppf) {
      P::Subtype::report_error(ppf, initial(), err, "is not a subtype of");
    });
  };
  E::Subtype::trace<E::expanded_type> sub{{diff_of(a, b)}};
  EXPECT_EQ(report({sub, {}}), "Type a is not a subtype of b ");
  // The c and d step stands where a head would be and is left out, so the text goes straight from
  // the subtyping line to int against string.
  EXPECT_EQ(report({sub, {same_diff(tb::constr("c"), tb::constr("d")),
                          same_diff(int_(), string_())}}),
            "Type a is not a subtype of b \nType int is not compatible with type string ");
  // The first unification element is not shown, but its variable is named first.
  EXPECT_EQ(report({sub, {same_diff(tb::var(), int_()), same_diff(tb::var(), string_())}}),
            "Type a is not a subtype of b \nType 'b is not compatible with type string ");
  EXPECT_EQ(report({sub, {E::Obj{E::Missing_field{E::position::First, interned_string("m")}}}}),
            "Type a is not a subtype of b \nThe first object type has no method m");
  EXPECT_EQ(report({sub, {E::Escape<E::expanded_type>{{E::Self{}, std::nullopt}}}}),
            "Type a is not a subtype of b \nSelf type cannot escape its class");
  // The context adds "Within this type c" on the subtyping line itself, right after its closing
  // blank; the break comes before the explanation.
  EXPECT_EQ(report({sub, {E::Escape<E::expanded_type>{{E::Self{}, tb::constr("c")}}}}),
            "Type a is not a subtype of b Within this type c\nSelf type cannot escape its class");
}

TEST_F(PrinttypReport, AmbiguousTypesListTheirCandidates) {
  const Path::t* t = tb::path("M.t");
  const Path::t* u = tb::path("M.u");
  const Path::t* v = tb::path("N.v");
  auto report = [&](const std::vector<std::pair<const Path::t*, const Path::t*>>& candidates) {
    return laid_out([&](Format::formatter& ppf) {
      // {v, u} is the expected type as a pair; its halves differ, so it prints as N.v = M.u. A
      // pair with equal halves, like {t, t} below, prints as one path.
      P::report_ambiguous_type_error(ppf, initial(), {v, u}, candidates,
                                     text("The field x belongs to the type"),
                                     text("The field x belongs to several types:"),
                                     text("but a field was expected belonging to the type"));
    });
  };
  EXPECT_EQ(report({{t, t}}),
            "The field x belongs to the type M.t but a field was expected belonging to the type "
            "N.v = M.u");
  // More than one candidate selects the introduction for several types, and the candidates follow
  // one another with two blanks between, no comma.
  EXPECT_EQ(report({{t, t}, {u, v}}),
            "The field x belongs to several types: M.t  M.u = N.v but a field was expected "
            "belonging to the type N.v = M.u");
  // There must be at least one candidate: an empty list ends in Assert_failure, not in a report
  // with a hole.
  EXPECT_THROW(report({}), Assert_failure);
}

TEST_F(PrinttypReport, TheExportedDeclarationTreeHidesTheDeclaredName) {
  // type t = t, the right-hand t being another type of the same name, printed where the declared
  // t is bound.
  const Ident::t* declared = Ident::create_local("t");
  const Ident::t* other = Ident::create_local("t");
  const Types::type_declaration* decl = tb::type_decl(
      {}, constant_node<Types::Type_abstract>(), tb::constr(Path::ident(other)));
  // declared is bound in the environment and other is not, so a bare t there means the declared
  // type.
  const Env::t* env = Env::add_type(false, declared, tb::type_decl({}), initial());
  auto printed = [&](bool hidden) {
    return laid_out([&](Format::formatter& ppf) {
      // The trees are built and printed while env is the printing environment, because the choice
      // between t and t/2 depends on what t means there.
      P::wrap_printing_env(false, env, [&] {
        Outcometree::ptr<Outcometree::out_sig_item> item =
            hidden ? P::tree_of_type_declaration(declared, decl, Types::rec_status::Rec_first)
                   : P::tree_of_type_declaration_unhidden(declared, decl,
                                                          Types::rec_status::Rec_first);
        Oprint::out_sig_item(ppf, *item);
      });
    });
  };
  // Hiding declared frees the name t for the type on the right, printed plain; left in place,
  // declared holds t and the other one becomes t/2.
  EXPECT_EQ(printed(true), "type t = t");
  EXPECT_EQ(printed(false), "type t = t/2");
}

}  // namespace
}  // namespace tavik::printtyp_report_test
