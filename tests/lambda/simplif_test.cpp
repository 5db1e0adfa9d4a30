/*
 * Builds small lambda terms by hand, runs one simplification pass on each and compares the printed
 * result with an expected string, or the returned pointer with the input where nothing may change.
 * The fixture's helpers wrap the passes for lets and for local functions, and its arena owns the
 * terms built through it. Compiler flags select how far simplification goes, so a flag set in the
 * middle of a test governs the calls after it. Warnings pile up in one shared text, which tests
 * clear between checks that must not see each other's output.
 */
#include "tavik/lambda/simplif.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "tavik/lambda/printlambda.h"
#include "tavik/parsing/location.h"
#include "tests/lambda/term_fixture.h"
#include "tests/lambda/terms.h"
#include "tests/support/global_state.h"
#include "tavik/typing/types/typing_arena.h"
#include "tavik/utils/clflags.h"
#include "tavik/utils/format.h"
#include "tavik/utils/warnings.h"

namespace tavik {
namespace {

using namespace Lambda;
using test::apply;
using test::cint;
using test::fun;
using test::var;

// The arena member has to come before the scope that makes it current: members are built in order
// and destroyed in reverse, so the scope ends while its arena still exists.
class Simplification : public test::Term_fixture {
 protected:
  std::string lets(const lambda* l) { return shown(Simplif::simplify_lets(l)); }
  std::string locals(const lambda* l) { return shown(Simplif::simplify_local_functions(l)); }
  // A reference is a mutable block of tag 0 with the initial value as its one field. This is the
  // shape that simplify_lets can turn into a mutable variable.
  const lambda* reference(const lambda* init) {
    return test::prim(make(Pmakeblock{.tag = 0, .mut = Asttypes::mutable_flag::Mutable, .shape = {}}),
                      {init});
  }

  Arena arena_;
  Typing_arena::scope in_arena_{arena_};
};

TEST_F(Simplification, UnusedAndSingleUseLets) {
  // The identifiers are shared by all rows. That is harmless because each row is simplified by a
  // call of its own and judged only by its printed form.
  const Ident::t *x = id("x"), *y = id("y"), *f = id("f"), *z = id("z");
  using enum let_kind;
  struct row {
    const lambda* l;
    const char* simplified;
  };
  const row rows[] = {
      // An unused strict let stays: its bound term may have effects.
      {test::let_(x, apply(var(f), {cint(1)}), cint(0)), "(let (x = (apply f 1)) 0)"},
      {test::let_(x, apply(var(f), {cint(1)}), cint(0), Let_alias), "0"},
      {test::let_(x, apply(var(f), {cint(1)}), cint(0), Let_strict_optional), "0"},
      // A variable bound to a variable disappears, whatever the kind.
      {test::let_(x, var(y), test::add(var(x), var(x))), "(+ y y)"},
      // A single-use alias is substituted at its use...
      {test::let_(x, test::add(var(y), cint(1)), apply(var(f), {var(x)}), Let_alias),
       "(apply f (+ y 1))"},
      // ... but not into a function or a loop body, where it counts as several uses.
      {test::let_(x, test::add(var(y), cint(1)), fun({z}, test::add(var(x), var(z))), Let_alias),
       "(let (x =a (+ y 1)) (function z (+ x z)))"},
      {test::let_(x, test::add(var(y), cint(1)),
                  make(Lwhile{.cond = cint(1), .body = apply(var(f), {var(x)})}), Let_alias),
       "(let (x =a (+ y 1)) (while 1 (apply f x)))"},
      // A let whose body is its own variable is its bound term.
      {test::let_(x, apply(var(f), {cint(1)}), var(x)), "(apply f 1)"},
      {test::let_(x, apply(var(f), {cint(1)}), var(x), Let_alias), "(apply f 1)"},
      // A literal function applied to all its arguments.
      {apply(fun({x, y}, test::add(var(x), var(y))), {cint(1), cint(2)}),
       "(let (y = 2 x = 1) (+ x y))"},
      // Curried functions merge, taking the inner function's attributes.
      {fun({x}, fun({y}, test::add(var(x), var(y)), default_stub_attribute())),
       "(function x y stub (+ x y))"},
      // Unused guards.
      {test::let_(x, cint(1), test::seq(make(Lifused{.id = x, .body = var(x)}), var(y)),
                  Let_alias),
       "y"},
      {test::let_(x, cint(1), make(Lifused{.id = x, .body = var(y)}), Let_strict_optional), "0"},
  };
  // The message prints the input term, since the rows have no names of their own to tell which one
  // failed.
  for (const row& r : rows) EXPECT_EQ(lets(r.l), r.simplified) << shown(r.l);
}

TEST_F(Simplification, CurriedMergeStopsAtTheNativeArity) {
  // The limit on merged parameters is tested in native mode, so the flag must be set before the
  // first call.
  Clflags::native_code = true;
  std::vector<param> outer, inner;
  // Together with the inner list this gives 100 + 27 = 127 parameters, one more than a merged
  // function may have here.
  for (int i = 0; i < 100; ++i) outer.push_back({id("a"), Generic_value{}});
  for (int i = 0; i < 27; ++i) inner.push_back({id("b"), Generic_value{}});
  auto fn = [&](std::vector<param>& ps, const lambda* body) {
    return lfunction(function_kind::Curried, arena_.make_list(ps), Generic_value{}, body,
                     default_function_attribute(), Debuginfo::Unknown_location{});
  };
  const lambda* r = Simplif::simplify_lets(fn(outer, fn(inner, cint(0))));
  // When the sum is too large nothing is merged in part: the outer function keeps exactly its own
  // 100 parameters and still returns a function.
  EXPECT_EQ(as<Lfunction>(r)->fn.params.size(), 100u);
  // Dropping one inner parameter gives 100 + 26 = 126, which still fits, so the second call merges
  // both lists. The two results fix the limit from both sides.
  inner.pop_back();
  r = Simplif::simplify_lets(fn(outer, fn(inner, cint(0))));
  EXPECT_EQ(as<Lfunction>(r)->fn.params.size(), 126u);
}

TEST_F(Simplification, ReferencesBecomeMutableVariables) {
  const Ident::t *r = id("r"), *f = id("f"), *z = id("z");
  // Each call builds a new term reading field 0 of r, the only field a reference has.
  auto get = [&] { return test::prim(make(Pfield{.index = 0}), {var(r)}); };
  auto set = [&](const lambda* v) {
    return test::prim(make(Psetfield{.index = 0,
                                     .ptr = immediate_or_pointer::Pointer,
                                     .init = initialization_or_assignment::Assignment}),
                      {var(r), v});
  };
  const lambda* incr = test::prim(make(Poffsetref{.n = 1}), {var(r)});
  // Every use of r here is a read, a write or an increment of field 0, so no block is needed: the
  // write becomes an assign, the increment an assign of 1+ the current value, and the read a plain
  // *r.
  EXPECT_EQ(lets(test::let_(r, reference(cint(0)), test::seq(set(cint(5)), test::seq(incr, get())))),
            "(let (r =mut 0) (seq (assign r 5) (assign r (1+ *r)) *r))");
  // With one read and no assignment even the mutable variable is unnecessary, and the initial term
  // takes the place of the read.
  EXPECT_EQ(lets(test::let_(r, reference(test::add(cint(1), cint(2))), get())), "(+ 1 2)");
  // Passed, stored in a block, or captured: still a reference, its parts simplified.
  EXPECT_EQ(lets(test::let_(r, reference(cint(0)),
                            test::seq(apply(var(f), {var(r)}), get()))),
            "(let (r = (makemutable 0 0)) (seq (apply f r) (field 0 r)))");
  // The read sits inside a function, which may run after the let has been left, so the block has
  // to survive for the closure to hold.
  EXPECT_EQ(lets(test::let_(r, reference(cint(0)), fun({z}, get()))),
            "(let (r = (makemutable 0 0)) (function z (field 0 r)))");
  // Field 1 is not the content of a reference, so this access cannot be rewritten as a variable
  // read and r stays a block.
  EXPECT_EQ(lets(test::let_(r, reference(cint(0)),
                            test::prim(make(Pfield{.index = 1}), {var(r)}))),
            "(let (r = (makemutable 0 0)) (field 1 r))");
  // The elimination reports failure by throwing once it meets r as a plain value. A caller must
  // therefore be ready to fall back to the original let.
  EXPECT_THROW(Simplif::eliminate_ref(r, apply(var(f), {var(r)})), Simplif::Real_reference);
}

TEST_F(Simplification, WithoutFullSimplification) {
  // With debugging information in bytecode, variables and calls stay visible: aliases of
  // variables, curried functions, direct applications and unused references are all kept. Only the
  // unused alias let in the first check still goes.
  Clflags::debug = true;
  const Ident::t *x = id("x"), *y = id("y"), *f = id("f");
  EXPECT_EQ(lets(test::let_(x, apply(var(f), {cint(1)}), cint(0), let_kind::Let_alias)), "0");
  EXPECT_EQ(lets(test::let_(x, var(y), var(x))), "(let (x = y) x)");
  EXPECT_EQ(lets(fun({x}, fun({y}, var(x)))), "(function x (function y x))");
  EXPECT_EQ(lets(apply(fun({x}, var(x)), {cint(1)})), "(apply (function x x) 1)");
  EXPECT_EQ(lets(test::let_(x, reference(cint(0)), var(y))), "(let (x = (makemutable 0 0)) y)");
  // Native code simplifies fully, debugging information or not.
  Clflags::native_code = true;
  // The debug flag is still set here, so this result shows that native mode overrides it. The same
  // term kept its let a few lines above.
  EXPECT_EQ(lets(test::let_(x, var(y), var(x))), "y");
}

TEST_F(Simplification, LocalFunctionsBecomeHandlers) {
  const Ident::t *f = id("f"), *p = id("p"), *c = id("c"), *g = id("g");
  // The same body term is reused by all the lets below, which works because a pass returns new
  // terms instead of changing its input.
  const lambda* body = test::add(var(p), cint(1));
  // The exit numbers in the expected strings run 1, 2, 3 over the three conversions in this test.
  // Each conversion takes the next number from a shared counter, so reordering or adding one
  // changes the strings after it.
  EXPECT_EQ(locals(test::let_(f, fun({p}, body),
                              test::if_(var(c), apply(var(f), {cint(1)}), apply(var(f), {cint(2)})))),
            "(catch (if c (exit 1 1) (exit 1 2)) with (1 p) (+ p 1))");
  // One call, even out of tail position: the catch wraps that call.
  EXPECT_EQ(locals(test::let_(f, fun({p}, body), test::add(apply(var(f), {cint(1)}), cint(2)))),
            "(+ (catch (exit 2 1) with (2 p) (+ p 1)) 2)");
  // All calls in one nested scope.
  EXPECT_EQ(locals(test::let_(
                f, fun({p}, body),
                apply(var(g), {test::if_(var(c), apply(var(f), {cint(1)}), apply(var(f), {cint(2)}))}))),
            "(apply g (catch (if c (exit 3 1) (exit 3 2)) with (3 p) (+ p 1)))");
  // Closures stay: two scopes, a use as a value, a call of another arity, a call never made.
  const char* unchanged[] = {"two scopes", "value", "arity", "never"};
  const lambda* kept[] = {
      test::let_(f, fun({p}, body), test::seq(apply(var(g), {apply(var(f), {cint(1)})}),
                                              apply(var(f), {cint(2)}))),
      test::let_(f, fun({p}, body), test::seq(apply(var(g), {var(f)}), apply(var(f), {cint(2)}))),
      test::let_(f, fun({p}, body), apply(var(f), {cint(1), cint(2)})),
      test::let_(f, fun({p}, body), cint(0)),
  };
  // The pointers are compared, not the printed forms: a term with nothing to convert must come
  // back as the very same object, without being rebuilt.
  for (size_t i = 0; i < std::size(kept); ++i)
    EXPECT_EQ(Simplif::simplify_local_functions(kept[i]), kept[i]) << unchanged[i];
  // None of these functions asks to be local, so keeping the closure is no reason for a warning.
  EXPECT_EQ(warnings(), "");
}

TEST_F(Simplification, LocalAttributes) {
  const Ident::t *f = id("f"), *p = id("p"), *g = id("g");
  // Starts from the default attributes and sets just the two that decide the conversion, so other
  // attributes cannot affect the outcome.
  auto with = [](inline_attribute inl, local_attribute loc) {
    function_attribute a = default_function_attribute();
    a.inline_ = inl;
    a.local = loc;
    return a;
  };
  // One call in tail position is the easiest case to convert. If the closure stays, the attribute
  // must be the cause.
  auto called_once = [&](const function_attribute& a) {
    return test::let_(f, fun({p}, var(p), a), apply(var(f), {cint(1)}));
  };
  // Each of these attributes alone keeps the closure: a request to inline or unroll when nothing
  // is said about locality, or an explicit refusal to be local.
  for (auto a : {with(Always_inline{}, local_attribute::Default_local),
                 with(Hint_inline{}, local_attribute::Default_local),
                 with(Unroll{2}, local_attribute::Default_local),
                 with(Default_inline{}, local_attribute::Never_local)}) {
    const lambda* l = called_once(a);
    EXPECT_EQ(Simplif::simplify_local_functions(l), l);
  }
  // An explicit demand for a local function wins over the inline attribute that blocked the
  // conversion in the loop. The exit number is still 1, so the kept functions used none up.
  EXPECT_EQ(locals(called_once(with(Always_inline{}, local_attribute::Always_local))),
            "(catch (exit 1 1) with (1 p) p)");
  // Forbidding inlining does not forbid a handler, because the body is moved rather than copied.
  EXPECT_EQ(locals(called_once(with(Never_inline{}, local_attribute::Default_local))),
            "(catch (exit 2 1) with (2 p) p)");
  EXPECT_EQ(warnings(), "");
  // Marked local always, but kept a closure: warning 55, also for an anonymous function.
  const function_attribute local = with(Default_inline{}, local_attribute::Always_local);
  // The first call is an argument of g and the second is the tail of the sequence. These are two
  // scopes, so no single catch can enclose both calls and keep them in tail position.
  Simplif::simplify_local_functions(test::let_(
      f, fun({p}, var(p), local),
      test::seq(apply(var(g), {apply(var(f), {cint(1)})}), apply(var(f), {cint(2)}))));
  const std::string w55 =
      "Warning 55 [inlining-impossible]: Cannot inline: This function cannot be compiled into a "
      "static continuation";
  EXPECT_NE(warnings().find(w55), std::string::npos) << warnings();
  // Without this the search below would find the warning from the previous call and pass even if
  // the anonymous function gave none.
  warning_text_.clear();
  Simplif::simplify_local_functions(apply(var(g), {fun({p}, var(p), local)}));
  EXPECT_NE(warnings().find(w55), std::string::npos) << warnings();
}

// The warnings 51 printed, as "<line> <expectation>", in order.
std::vector<std::string> tail_warnings(const std::string& text) {
  std::vector<std::string> r;
  size_t at = 0;
  while ((at = text.find(", line ", at)) != std::string::npos) {
    at += 7;
    const std::string line = text.substr(at, text.find(',', at) - at);
    const size_t w = text.find("expected ", at);
    // Text without an expectation ends the scan, since the arithmetic on w below needs a real
    // position.
    if (w == std::string::npos) break;
    const size_t end = text.find('\n', w);
    r.push_back(line + " " + text.substr(w + 9, end - w - 9));
    // Resuming from the expectation moves past the location just read, so each warning is counted
    // once and the loop ends.
    at = w;
  }
  return r;
}

TEST_F(Simplification, TailCallExpectations) {
  const Ident::t *f = id("f"), *x = id("x");
  // The line number serves as the name of the call in the results. An empty expectation means an
  // unannotated call, which can give no warning here.
  auto call = [&](int line, std::optional<bool> expected, std::vector<const lambda*> args = {}) {
    Lexing::position p{interned_string("m.qx"), line, 0, 0};
    tailcall_attribute t = Default_tailcall{};
    if (expected) t = Tailcall_expected{*expected};
    return make(Lapply{.ap = {.func = var(f),
                              .args = arena_.make_list(args),
                              .loc = Debuginfo::Known_location{.loc = Location::t(p, p),
                                                               .scopes = Debuginfo::Scoped_location::empty_scopes()},
                              .tailcall = t}});
  };
  auto sequand = [&](const lambda* a, const lambda* b) {
    return test::prim(test::cprim<Psequand>(), {a, b});
  };
  // Fields in order; an application's own warning before those of its arguments.
  const lambda* l = test::let_(
      x, call(1, true),
      test::seq(call(2, true),
                test::if_(call(3, true),
                          make(Ltry{.body = call(4, true), .id = x, .handler = call(5, false)}),
                          sequand(call(6, true), call(7, true)))));
  // A function body starts in tail position again, wherever the function itself stands. Calls 8
  // and 9 are therefore tail calls, against their annotation, while call 10 is an argument and so
  // is not.
  const lambda* fn = fun({x}, test::catch_(call(8, false), 1, {}, call(9, false, {call(10, true)})));
  // Call 5, in the handler, is in tail position and warns because it expects otherwise. Call 7,
  // the last operand, is a tail call as expected and stays silent, as does call 11, which expects
  // nothing.
  Simplif::emit_tail_infos(true, test::seq(fn, test::seq(call(11, std::nullopt), l)));
  EXPECT_EQ(tail_warnings(warnings()),
            (std::vector<std::string>{"8 non-tailcall", "9 non-tailcall", "10 tailcall",
                                      "1 tailcall", "2 tailcall", "3 tailcall", "4 tailcall",
                                      "5 non-tailcall", "6 tailcall"}));
  // Out of tail position, everything is a non-tail call.
  warning_text_.clear();
  // Only calls 5 and 7 change sides: 5 is now a non-tail call as annotated and falls silent, while
  // 7 loses its tail position and warns.
  Simplif::emit_tail_infos(false, l);
  EXPECT_EQ(tail_warnings(warnings()),
            (std::vector<std::string>{"1 tailcall", "2 tailcall", "3 tailcall", "4 tailcall",
                                      "6 tailcall", "7 tailcall"}));
  // Disabled, the walk prints nothing.
  warning_text_.clear();
  // Call 1 would warn in tail position with this annotation, so the empty text is due to the
  // disabled warning alone.
  Warnings::parse_options(false, "-51");
  Simplif::emit_tail_infos(true, call(1, false));
  EXPECT_EQ(warnings(), "");
}

}  // namespace
}  // namespace tavik
