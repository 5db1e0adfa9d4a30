// The failures of the type algebra: raw traces built on the way out, the module's exceptions and
// their raisers, and the report of clashing variant tags.
#include "tavik/typing/algebra/ctype_failures.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "tavik/parsing/location.h"
#include "tests/support/global_state.h"
#include "tests/support/type_builder.h"
#include "tavik/utils/format.h"

namespace tavik::ctype_failures_test {
namespace {

using namespace Ctype;
using Errortrace::Diff;
using Types::type_expr;

// Gives the tests three distinct variables to tell trace elements apart, and a short way to write
// a Diff.
class CtypeFailures : public test::Fresh_state {
 protected:
  // The base set-up runs first, so that the variables are created in the state it leaves.
  void SetUp() override {
    Fresh_state::SetUp();
    a = test::types::var("a");
    b = test::types::var("b");
    c = test::types::var("c");
  }
  // The first argument is the type found, the second the one expected; neither is expanded, as raw
  // traces hold plain types.
  raw_elt diff(type_expr* got, type_expr* expected) { return Diff<type_expr*>{{got, expected}}; }
  type_expr *a, *b, *c;
};

// Failing steps add their element in front on the way out; the trace reads outermost first.
TEST_F(CtypeFailures, RawTracesGrowAtTheFront) {
  // Starts from the innermost element. Adding b and then a in front gives a, b, c when read, the
  // reverse of the order of the calls.
  raw_trace t(diff(c, c));
  t.add_front(diff(b, b)).add_front(diff(a, a));
  EXPECT_EQ(t.size(), 3u);
  Errortrace::trace<type_expr*> expected{diff(a, a), diff(b, b), diff(c, c)};
  EXPECT_EQ(t.trace(), expected);
  // of_trace takes its elements outermost first, so it rebuilds the same raw trace from what
  // trace() returned.
  EXPECT_EQ(raw_trace::of_trace(expected), t);

  raw_trace inner(diff(c, c));
  // A whole trace put in front keeps its own order: a, b before c gives a, b, c and not b, a, c.
  inner.add_front(Errortrace::trace<type_expr*>{diff(a, a), diff(b, b)});
  EXPECT_EQ(inner.trace(), expected);

  // Exchanges the two sides in place, so a second call brings the trace back to what it was.
  t.swap_sides();
  EXPECT_EQ(t.trace(), Errortrace::swap_trace(expected));
  t.swap_sides();
  // Reading from an expiring raw trace may take its contents, which is why this comes last; t is
  // not used again.
  EXPECT_EQ(std::move(t).trace(), expected);
  EXPECT_TRUE(raw_trace().empty());
}

// Fails at the bottom of depth nested calls, and each call on the way out adds a Diff in front.
// With depth 2 the trace is Diff, Diff, Rec_occur. The depth must not be negative, or the
// recursion would never meet its base case.
outcome<void, trace_failure> failing_at(int depth, type_expr* t) {
  if (depth == 0) return trace_failure{trace_exn::Unify_exn, raw_trace(Errortrace::Rec_occur{t, t})};
  if (auto r = failing_at(depth - 1, t); r.failed()) {
    // The failure is changed inside r and r is returned, so one trace grows through all the
    // callers.
    r.failure().trace.add_front(Diff<type_expr*>{{t, t}});
    return r;
  }
  return {};
}

TEST_F(CtypeFailures, Outcomes) {
  auto r = failing_at(2, a);
  ASSERT_TRUE(r.failed());
  EXPECT_EQ(r.failure().exn, trace_exn::Unify_exn);
  EXPECT_EQ(r.failure().trace.trace(),
            (Errortrace::trace<type_expr*>{diff(a, a), diff(a, a), Errortrace::Rec_occur{a, a}}));
  // An outcome without a value is a success when built by default. For the others, the type of the
  // argument decides: a type_expr gives a success, an escape a failure.
  outcome<void, trace_failure> ok;
  EXPECT_TRUE(ok.ok());
  outcome<type_expr*, Errortrace::escape<type_expr*>> v(b);
  EXPECT_TRUE(v.ok());
  EXPECT_EQ(v.value(), b);
  outcome<type_expr*, Errortrace::escape<type_expr*>> e(escape(Errortrace::Self{}));
  EXPECT_TRUE(e.failed());
  EXPECT_EQ(e.failure(), escape(Errortrace::Self{}));
}

// Runs raise and returns the printed form of the exception. Only E and classes derived from it are
// caught; anything else goes on to the test runner. A call that returns normally gives "not
// raised", which matches none of the expected forms.
template <class E>
std::string printed_by(const std::function<void()>& raise) {
  try {
    raise();
  } catch (const E& e) {
    return e.to_string();
  }
  return "not raised";
}

// For each of the three comparisons, the raisers must throw the exception belonging to it, with
// the trace they were given.
TEST_F(CtypeFailures, RaisersSelectTheExceptionOfTheComparison) {
  raw_trace t(diff(a, b));
  struct {
    trace_exn exn;
    const char* form;
  } cases[] = {{trace_exn::Unify_exn, "Ctype.Unify_trace(_)"},
               {trace_exn::Moregen_exn, "Ctype.Moregen_trace(_)"},
               {trace_exn::Equality_exn, "Ctype.Equality_trace(_)"}};
  for (const auto& k : cases) {
    // Returns the trace only if the exception caught is the one k.exn selects. A wrong one among
    // the three falls through to nullopt, which is unequal to any trace, even the empty one
    // expected from raise_unexplained_for.
    auto carried = [&](const std::function<void()>& raise) -> std::optional<raw_trace> {
      try {
        raise();
      } catch (const Unify_trace& e) {
        if (k.exn == trace_exn::Unify_exn) return e.trace;
      } catch (const Moregen_trace& e) {
        if (k.exn == trace_exn::Moregen_exn) return e.trace;
      } catch (const Equality_trace& e) {
        if (k.exn == trace_exn::Equality_exn) return e.trace;
      }
      return std::nullopt;
    };
    EXPECT_EQ(carried([&] { raise_trace_for(k.exn, t); }), t) << k.form;
    // Given a single element, raise_for makes the trace itself, hence the comparison with t, which
    // holds that same element.
    EXPECT_EQ(carried([&] { raise_for(k.exn, diff(a, b)); }), t) << k.form;
    EXPECT_EQ(carried([&] { raise_unexplained_for(k.exn); }), raw_trace()) << k.form;
    EXPECT_EQ(printed_by<Exn>([&] { raise_unexplained_for(k.exn); }), k.form);
  }
}

TEST_F(CtypeFailures, Escapes) {
  Errortrace::escape_kind<type_expr*> kind = Errortrace::Univ{a};
  EXPECT_EQ(escape(kind), (Errortrace::escape<type_expr*>{kind, std::nullopt}));
  // The functions ending in _exn build the exception without throwing it; the raise_ forms tried
  // below throw one with the same contents.
  EXPECT_EQ(escape_exn(kind).escape, escape(kind));
  EXPECT_EQ(scope_escape_exn(b).escape, escape(Errortrace::Equation<type_expr*>{b}));
  try {
    raise_escape_exn(kind);
    // Reached only if the raiser returns. Without it the test would pass although nothing was
    // thrown.
    ADD_FAILURE();
  } catch (const Escape& e) {
    EXPECT_EQ(e.escape, escape(kind));
  }
  try {
    raise_scope_escape_exn(b);
    ADD_FAILURE();
  } catch (const Escape& e) {
    EXPECT_EQ(e.escape, escape(Errortrace::Equation<type_expr*>{b}));
  }
}

// The module's exceptions, in the order it creates them, and how each prints when it escapes.
TEST_F(CtypeFailures, TheExceptionsOfTheModule) {
  // One error serves all the rows whose exception has to carry a unification error.
  Errortrace::unification_error one{Diff<Errortrace::expanded_type>{
      {Errortrace::trivial_expansion(a), Errortrace::trivial_expansion(b)}}};
  // In the printed forms, strings are quoted and booleans appear as 1 or 0, while other arguments
  // become an underscore. An exception without arguments prints its name alone.
  struct {
    std::function<void()> raise;
    const char* form;
  } cases[] = {
      {[&] { throw Unify_trace(raw_trace()); }, "Ctype.Unify_trace(_)"},
      {[&] { throw Equality_trace(raw_trace()); }, "Ctype.Equality_trace(_)"},
      {[&] { throw Moregen_trace(raw_trace()); }, "Ctype.Moregen_trace(_)"},
      {[&] { throw Unify(one); }, "Ctype.Unify(_)"},
      {[&] { throw Equality(Errortrace::equality_error_of(one, {})); }, "Ctype.Equality(_)"},
      {[&] { throw Moregen(one); }, "Ctype.Moregen(_)"},
      {[&] { throw Subtype(Errortrace::Subtype::error_of(
           {{{Errortrace::trivial_expansion(a), Errortrace::trivial_expansion(b)}}}, one));
       },
       "Ctype.Subtype(_)"},
      {[&] { throw Escape(escape(Errortrace::Self{})); }, "Ctype.Escape(_)"},
      {[&] { throw Public_method_to_private_method(); }, "Ctype.Public_method_to_private_method"},
      {[&] { throw Tags("A", "B"); }, "Ctype.Tags(\"A\", \"B\")"},
      {[&] { throw Cannot_expand(); }, "Ctype.Cannot_expand"},
      {[&] { throw Cannot_apply(); }, "Ctype.Cannot_apply"},
      {[&] { throw Cannot_subst(); }, "Ctype.Cannot_subst"},
      {[&] { throw Cannot_unify_universal_variables(); },
       "Ctype.Cannot_unify_universal_variables"},
      {[&] { throw Matches_failure(nullptr, one); }, "Ctype.Matches_failure(_, _)"},
      {[&] { throw Incompatible(); }, "Ctype.Incompatible"},
      {[&] { throw Non_closed(a, true); }, "Ctype.Non_closed(_, 1)"},
      {[&] { throw CCFailure({a, false, interned_string("m"), b}); }, "Ctype.CCFailure(_)"},
      {[&] { throw Occur(); }, "Ctype.Occur"},
      {[&] { throw Nondep_cannot_erase(Ident::create_local("x")); },
       "Ctype.Nondep_cannot_erase(_)"},
      {[&] { throw Filter_arrow_failed(nullptr); }, "Ctype.Filter_arrow_failed(_)"},
      {[&] { throw Filter_method_failed(nullptr); }, "Ctype.Filter_method_failed(_)"},
      {[&] { throw Filter_method_row_failed(); }, "Ctype.Filter_method_row_failed"},
      {[&] { throw Add_method_failed(nullptr); }, "Ctype.Add_method_failed(_)"},
      {[&] { throw Add_instance_variable_failed(nullptr); },
       "Ctype.Add_instance_variable_failed(_)"},
      {[&] { throw Inherit_class_signature_failed(nullptr); },
       "Ctype.Inherit_class_signature_failed(_)"},
      {[&] { throw Ctype::Failure(nullptr); }, "Ctype.Failure(_)"},
      {[&] { throw Nongen(); }, "Ctype.Nongen"},
  };
  // Ties the table to the number of exceptions: a row added or removed has to be matched here.
  EXPECT_EQ(std::size(cases), 28u);
  for (const auto& k : cases) {
    // The form is checked in two ways, through the common base class here and through an exception
    // pointer below. The second has to be obtained inside the handler, while the exception is
    // still current.
    EXPECT_EQ(printed_by<Exn>(k.raise), k.form);
    try {
      k.raise();
    } catch (...) {
      EXPECT_EQ(exn_to_string(std::current_exception()), k.form);
    }
  }
  // The table has Non_closed with true only; this covers the other value of the flag.
  EXPECT_EQ(printed_by<Exn>([&] { throw Non_closed(a, false); }), "Ctype.Non_closed(_, 0)");
}

// On one line: breaks in a horizontal box are spaces.
std::string printed_text(const Location::text_printer& p) {
  return Format::asprintf("@[<h>%t@]", p);
}

TEST_F(CtypeFailures, TheReportOfClashingTags) {
  // Tags carries no location, so the report is placed in the file named here. The name must be set
  // before the conversion, as the expected location and the printed header both depend on it.
  Location::input_name = "prog.qx";
  auto r = Location::error_of_exn(Tags("Ab", "Cd"));
  // The optional is tested before it is read, and the alternative before std::get takes it.
  ASSERT_TRUE(r && std::holds_alternative<Location::report>(*r));
  const Location::report& report = std::get<Location::report>(*r);
  EXPECT_EQ(report.kind.tag, Location::report_kind::Report_error);
  EXPECT_EQ(report.main.loc, Location::in_file("prog.qx"));
  EXPECT_TRUE(report.sub.empty());
  EXPECT_EQ(printed_text(report.main.txt),
            "In this program, variant constructors `Ab and `Cd have the same hash value. Change "
            "one of them.");

  // The formatter writes to this string but may hold text back, so it is flushed before the
  // comparison.
  std::string out;
  Format::formatter ppf(out);
  Location::report_exception(ppf, std::make_exception_ptr(Tags("Ab", "Cd")));
  Format::pp_print_flush(ppf);
  // The break that printed as a space in the horizontal box above becomes a new line here, and the
  // text goes on indented by seven columns, the width of "Error: ".
  EXPECT_EQ(out,
            "File \"prog.qx\", line 1:\nError: In this program, variant constructors `Ab and `Cd\n"
            "       have the same hash value. Change one of them.\n");
  // Other exceptions are left to other converters.
  EXPECT_FALSE(Location::error_of_exn(Cannot_expand()));
}

}  // namespace
}  // namespace tavik::ctype_failures_test
