/*
 * Runs Tmc::rewrite over small recursive definitions and checks the printed result, the number of
 * bindings, the warnings and the reported errors. The fixture's helpers build functions, calls and
 * constructor applications, and give functions and calls chosen source lines so that a report can
 * be traced to the term that caused it. A definition that is split comes back as two bindings, the
 * direct version first and the destination-passing one second. Warning text piles up during a
 * test, so a test that checks a second rewrite clears it in between.
 */
#include "tavik/lambda/tmc.h"

#include <gtest/gtest.h>

#include <exception>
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

namespace tavik {
namespace {

using namespace Lambda;
using test::apply;
using test::cint;
using test::var;

class TailModCons : public test::Term_fixture {
 protected:
  Debuginfo::scoped_location at(int line) {
    Lexing::position p{interned_string("t.qx"), line, 0, 0};
    return Debuginfo::Known_location{.loc = Location::t(p, p),
                                      .scopes = Debuginfo::Scoped_location::empty_scopes()};
  }
  // A curried candidate (or a plain function) of these parameters.
  const lambda* function(std::vector<const Ident::t*> params, const lambda* body, bool tmc = true,
                         int line = 1, function_kind kind = function_kind::Curried) {
    std::vector<param> ps;
    for (auto* p : params) ps.push_back({p, Generic_value{}});
    // Everything but the tail_mod_cons mark stays at its default, so the mark alone decides
    // whether the function is a candidate.
    function_attribute a = default_function_attribute();
    a.tail_mod_cons = tmc;
    return lfunction(kind, arena_.make_list(ps), Generic_value{}, body, a, at(line));
  }
  // The default line differs from the default line of function, which keeps a call apart from its
  // enclosing definition in reports.
  const lambda* call(const Ident::t* f, std::vector<const lambda*> args, int line = 2,
                     tailcall_attribute t = Default_tailcall{}) {
    return make(Lapply{.ap = {.func = var(f), .args = arena_.make_list(args), .loc = at(line), .tailcall = t}});
  }
  // Goes through test::prim and so has an unknown location. A test that checks where a constructor
  // is reported has to build the Lprim itself.
  const lambda* cons(const lambda* hd, const lambda* tl) {
    return test::prim(make(Pmakeblock{.tag = 0, .mut = Asttypes::mutable_flag::Immutable, .shape = {}}),
                      {hd, tl});
  }
  const lambda* field(int i, const lambda* l) { return test::prim(make(Pfield{.index = i}), {l}); }
  // Makes exactly one binding, so two bindings after a rewrite mean that the candidate was split.
  const lambda* letrec(const Ident::t* f, const lambda* fn, const lambda* body) {
    return make(Lletrec{.bindings = arena_.make_list<binding>({{f, fn}}), .body = body});
  }
  // Runs the work and returns the report of whatever it throws, as text, or the words no error
  // when it returns normally. One string comparison can thus check both outcomes.
  std::string error_report(const std::function<void()>& work) {
    try {
      work();
    } catch (...) {
      std::string text;
      Format::formatter ppf(text);
      Location::report_exception(ppf, std::current_exception());
      // The formatter holds text back until it is flushed, so text is read only after this.
      Format::pp_print_flush(ppf);
      return text;
    }
    return "no error";
  }

  Arena arena_;
  Typing_arena::scope in_arena_{arena_};
};

TEST_F(TailModCons, TermsWithoutCandidatesKeepTheirStructure) {
  const Ident::t *f = id("f"), *x = id("x");
  // The recursive call sits in a constructor field, where a candidate would be transformed, but
  // the function is built with its mark off.
  const lambda* l = letrec(f, function({x}, cons(var(x), call(f, {var(x)})), false), call(f, {cint(1)}));
  const lambda* r = Tmc::rewrite(l);
  // The comparison is on printed text, so a rebuilt term with the same structure passes too.
  EXPECT_EQ(shown(r), shown(l));
  EXPECT_EQ(warnings(), "");
}

TEST_F(TailModCons, MapIsSplitInTwoVersions) {
  const Ident::t *map = id("map"), *f = id("f"), *l = id("l");
  // The term applies f to field 0 of l, puts the result in a new block and recurses on field 1 for
  // the block's second field. When l is false it gives 0.
  const lambda* body =
      test::if_(var(l), cons(call(f, {field(0, var(l))}), call(map, {var(f), field(1, var(l))})), cint(0));
  const lambda* r = Tmc::rewrite(letrec(map, function({f, l}, body), var(map)));
  // The direct version allocates the block with a filler in field 1, has map_dps fill that field,
  // and returns the block; its call is followed by more work and so is no tail call. The
  // destination-passing version first stores the block in its own destination, which lets the
  // recursive call come last and reuse the stack frame. The plain result 0 becomes a write, and
  // the body of the letrec still names the direct map.
  EXPECT_EQ(shown(r),
            "(letrec\n"
            "  (map\n"
            "     (function f l tail_mod_cons\n"
            "       (if l\n"
            "         (let (block = (makemutable 0 (apply f (field 0 l)) 24029))\n"
            "           (seq (apply map_dps block 1 f (field 1 l)) block))\n"
            "         0))\n"
            "    map_dps\n"
            "      (function dst offset[int] f l tail_mod_cons\n"
            "        (if l\n"
            "          (let\n"
            "            (block0_arg0 = (apply f (field 0 l))\n"
            "             block = (makemutable 0 block0_arg0 24029))\n"
            "            (seq (setfield_ptr(heap-init)_computed dst offset block)\n"
            "              (apply map_dps block 1 f (field 1 l) tailcall)))\n"
            "          (setfield_ptr(heap-init)_computed dst offset 0))))\n"
            "  map)");
  EXPECT_EQ(warnings(), "");
}

// The identifiers bound by lets and functions in a term.
void let_binders(const lambda* l, std::vector<const Ident::t*>& out) {
  if (auto* x = dyn_as<Llet>(l)) out.push_back(x->id);
  if (auto* f = dyn_as<Lfunction>(l))
    for (auto& [p, k] : f->fn.params) out.push_back(p);
  // iter_head_constructor hands over the direct subterms only, and the recursion reaches the
  // deeper ones.
  iter_head_constructor([&](const lambda* sub) { let_binders(sub, out); }, l);
}

TEST_F(TailModCons, TheTwoVersionsShareNoBinder) {
  const Ident::t *map = id("map"), *f = id("f"), *l = id("l"), *y = id("y");
  // The let inside the function gives the body a binder of its own, so the check covers more than
  // the parameters.
  const lambda* body = test::let_(
      y, field(0, var(l)), test::if_(var(l), cons(var(y), call(map, {var(f), field(1, var(l))})), cint(0)));
  const lambda* r = Tmc::rewrite(letrec(map, function({f, l}, body), var(map)));
  std::vector<const Ident::t*> direct, dps;
  // Binding 0 is the direct version and binding 1 the destination-passing one.
  let_binders(as<Lletrec>(r)->bindings[0].second, direct);
  let_binders(as<Lletrec>(r)->bindings[1].second, dps);
  // With nothing gathered the loop below would pass without comparing a single pair.
  EXPECT_FALSE(direct.empty());
  // Identity is tested with Ident::same because both versions print the same names, f and l among
  // them. A binder that occurred in both would be bound twice in one term.
  for (const Ident::t* a : direct)
    for (const Ident::t* b : dps) EXPECT_FALSE(Ident::same(a, b)) << Ident::unique_name(a);
}

TEST_F(TailModCons, Warnings) {
  const Ident::t *f = id("f"), *g = id("g"), *x = id("x");
  // A call of a non-candidate in tail position (72), then no TMC call at all (71).
  const lambda* r = Tmc::rewrite(letrec(f, function({x}, call(g, {var(x)}, 5), true, 3), var(f)));
  // A copy is kept so that the two positions compared below come from the same text.
  const std::string w = warnings();
  const size_t w72 = w.find("Warning 72 [tmc-breaks-tailcall]: This call\nis in tail-modulo-cons positionin a TMC function,");
  const size_t w71 = w.find("Warning 71 [unused-tmc-attribute]: This function is marked @tail_mod_cons\nbut is never applied in TMC position.");
  ASSERT_NE(w72, std::string::npos) << w;
  ASSERT_NE(w71, std::string::npos) << w;
  // The call inside the body is reported before the function as a whole, which can be judged
  // unused only after its body has been seen.
  EXPECT_LT(w72, w71);
  EXPECT_NE(w.find("line 5"), std::string::npos);
  EXPECT_NE(w.find("line 3"), std::string::npos);
  EXPECT_EQ(as<Lletrec>(r)->bindings.size(), 2u);  // split all the same
  // Inside a constructor argument, a try body, or not through a variable: no warning 72.
  warning_text_.clear();
  // The call in the try body must return while the handler is still installed, and the one in the
  // first field of cons must return before the block is finished. Neither could have been a tail
  // call, so there is nothing to warn about.
  Tmc::rewrite(letrec(
      f,
      function({x}, test::seq(cint(0),
                              make(Ltry{.body = call(g, {var(x)}),
                                        .id = x,
                                        .handler = cons(call(g, {var(x)}), apply(var(f), {var(x)}))}))),
      var(f)));
  EXPECT_EQ(warnings().find("Warning 72"), std::string::npos) << warnings();
}

TEST_F(TailModCons, AmbiguousApplications) {
  const Ident::t *f = id("f"), *x = id("x");
  // The error is located at the constructor application.
  auto two_calls = [&](tailcall_attribute a, tailcall_attribute b) {
    const lambda* block = make(Lprim{
        .prim = make(Pmakeblock{.tag = 0, .mut = Asttypes::mutable_flag::Immutable, .shape = {}}),
        .args = arena_.make_list({call(f, {var(x)}, 7, a), call(f, {var(x)}, 8, b)}),
        .loc = at(6)});
    return letrec(f, function({x}, block), var(f));
  };
  // Neither call is marked, so nothing prefers one over the other. The report gives the block
  // first and then each call that could be annotated.
  EXPECT_EQ(error_report([&] { Tmc::rewrite(two_calls(Default_tailcall{}, Default_tailcall{})); }),
            "File \"t.qx\", line 6, characters 0-0:\n"
            "Error: [@tail_mod_cons]: this constructor application may be TMC-transformed\n"
            "       in several different ways. Please disambiguate by adding an explicit\n"
            "       [@tailcall] attribute to the call that should be made tail-recursive,\n"
            "       or a [@tailcall false] attribute on calls that should not be\n"
            "       transformed.\n"
            "File \"t.qx\", line 7, characters 0-0:\n"
            "  This call could be annotated.\n"
            "File \"t.qx\", line 8, characters 0-0:\n"
            "  This call could be annotated.\n");
  // One explicit call wins; the other stays a plain call, evaluated before the block.
  const lambda* r = Tmc::rewrite(two_calls(Default_tailcall{}, Tailcall_expected{true}));
  // The unmarked call is the first argument, so it is bound as block0_arg0 and runs first. The
  // marked call is the second argument, hence the write at offset 1.
  EXPECT_NE(shown(r).find("block0_arg0 = (apply f x)"), std::string::npos) << shown(r);
  EXPECT_NE(shown(r).find("(apply f_dps block 1 x tailcall)"), std::string::npos) << shown(r);
  // Two explicit marks are a conflict too, but the advice differs: here an annotation has to go,
  // while above one has to be added.
  EXPECT_EQ(error_report([&] { Tmc::rewrite(two_calls(Tailcall_expected{true}, Tailcall_expected{true})); }),
            "File \"t.qx\", line 6, characters 0-0:\n"
            "Error: [@tail_mod_cons]: this constructor application may be TMC-transformed\n"
            "       in several different ways. Only one of the arguments may become a TMC\n"
            "       call, but several arguments contain calls that are explicitly marked\n"
            "       as tail-recursive. Please fix the conflict by reviewing and fixing the\n"
            "       conflicting annotations.\n"
            "File \"t.qx\", line 7, characters 0-0:\n"
            "  This call is explicitly annotated.\n"
            "File \"t.qx\", line 8, characters 0-0:\n"
            "  This call is explicitly annotated.\n");
  // A call marked not to be a tail call never competes.
  EXPECT_EQ(error_report([&] { Tmc::rewrite(two_calls(Default_tailcall{}, Tailcall_expected{false})); }),
            "no error");
}

TEST_F(TailModCons, TupledCandidatesAndTailCalls) {
  const Ident::t *f = id("f"), *x = id("x"), *y = id("y");
  // The components are swapped against the parameters x and y. The expected y x in the rewritten
  // call can therefore come only from unpacking the pair, not from passing the parameters on.
  const lambda* pair = test::prim(make(Pmakeblock{.tag = 0, .mut = Asttypes::mutable_flag::Immutable, .shape = {}}),
                                  {var(y), var(x)});
  // One call is in tail position and the other in the hole of a constructor, so the same function
  // shows both treatments.
  const lambda* r = Tmc::rewrite(letrec(
      f, function({x, y}, test::if_(var(x), call(f, {pair}), cons(var(x), call(f, {pair}))), true, 1,
                  function_kind::Tupled),
      var(f)));
  const std::string text = shown(r);
  // The destination-passing version is curried over dst, offset and the components; in tail
  // position it passes its own destination on.
  EXPECT_NE(text.find("(function dst offset[int] x y tail_mod_cons"), std::string::npos) << text;
  EXPECT_NE(text.find("(apply f_dps dst offset y x tailcall)"), std::string::npos) << text;
  // The direct version keeps its direct call, expected to be a tail call.
  EXPECT_NE(text.find("(apply f (makeblock 0 y x) tailcall)"), std::string::npos) << text;
  // A call marked not to be a tail call is not transformed; its mark is dropped only in tail
  // position.
  const lambda* marked = Tmc::rewrite(
      letrec(f, function({x}, cons(var(x), call(f, {var(x)}, 2, Tailcall_expected{false}))), var(f)));
  // Under a constructor the mark must survive, since the call stays an ordinary one there.
  EXPECT_NE(shown(marked).find("(apply f x tailcall(false))"), std::string::npos) << shown(marked);
  EXPECT_EQ(shown(marked).find("f_dps block"), std::string::npos) << shown(marked);
  // The same marked call, now as the whole body of the function.
  const lambda* tail_marked = Tmc::rewrite(letrec(f, function({x}, call(f, {var(x)}, 2, Tailcall_expected{false})), var(f)));
  EXPECT_EQ(shown(tail_marked).find("tailcall(false)"), std::string::npos) << shown(tail_marked);
}

TEST_F(TailModCons, NonRecursiveCandidatesSeeTheOuterName) {
  const Ident::t *f = id("f"), *x = id("x");
  // f inside its own non-recursive definition is an outer f, not a candidate: warning 71.
  Tmc::rewrite(test::let_(f, function({x}, cons(var(x), call(f, {var(x)}))), call(f, {cint(1)})));
  // The call in the body of the let does reach the candidate, but it is in no constructor, so the
  // candidate ends up without a use in TMC position.
  EXPECT_NE(warnings().find("Warning 71"), std::string::npos) << warnings();
}

TEST_F(TailModCons, CandidatesPastTheNativeArityAreLeftAlone) {
  // The arity limit checked here is that of native code, so the flag must be set before the first
  // rewrite.
  Clflags::native_code = true;
  const Ident::t* f = id("f");
  std::vector<const Ident::t*> params;
  // The 125 identifiers share the name p but are separate locals, each made by its own call of id.
  for (int i = 0; i < 125; ++i) params.push_back(id("p"));
  std::vector<const lambda*> args(125, cint(0));
  const lambda* l = letrec(f, function(params, cons(cint(1), call(f, args))), var(f));
  const lambda* r = Tmc::rewrite(l);
  // The destination-passing version needs two more parameters: 125 + 2 = 127 is too many, so the
  // single binding stays and the mark is reported as unused.
  EXPECT_EQ(as<Lletrec>(r)->bindings.size(), 1u);
  EXPECT_NE(warnings().find("Warning 71"), std::string::npos) << warnings();
  // Parameters and arguments shrink together, so that the recursive call still passes one argument
  // for each parameter.
  params.pop_back();
  args.pop_back();
  // Without clearing, the earlier warning 71 would still be in the text when it is compared with
  // the empty string below.
  warning_text_.clear();
  r = Tmc::rewrite(letrec(f, function(params, cons(cint(1), call(f, args))), var(f)));
  // With 124 + 2 = 126 parameters the limit is met and the split takes place.
  EXPECT_EQ(as<Lletrec>(r)->bindings.size(), 2u);
  EXPECT_EQ(warnings(), "");
}

}  // namespace
}  // namespace tavik
