#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tavik/lambda/printlambda.h"
#include "tavik/lambda/simplif.h"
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

class SimplificationPipeline : public test::Term_fixture {
 protected:
  std::string exits(const lambda* l) { return shown(Simplif::simplify_exits(l)); }
  const lambda* try_(const lambda* body) {
    return make(Ltry{.body = body, .id = id("e"), .handler = cint(0)});
  }
  const lambda* ccall(const char* name, std::vector<const lambda*> args) {
    return make(Lprim{.prim = make(Pccall{.prim = arena_.make(Primitive::simple(name, 2, true))}),
                      .args = arena_.make_list(args),
                      .loc = Debuginfo::Unknown_location{}});
  }

  Arena arena_;
  Typing_arena::scope in_arena_{arena_};
};

TEST_F(SimplificationPipeline, StaticExits) {
  const Ident::t *x = id("x"), *v = id("v"), *c = id("c");
  struct row {
    const lambda* l;
    const char* simplified;
  };
  const row rows[] = {
      // Never raised: the body; exits of the dropped handler count for nothing.
      {test::catch_(cint(1), 1, {}, test::exit_(2)), "1"},
      {test::catch_(test::catch_(cint(1), 1, {}, test::seq(test::exit_(2), cint(5))), 2, {}, cint(3)),
       "1"},
      // Raised once at its depth: the handler in place, its parameters freshly bound.
      {test::catch_(test::if_(var(c), test::exit_(1, {cint(4)}), cint(0)), 1, {v}, test::add(var(v), var(v))),
       "(if c (let (v = 4) (+ v v)) 0)"},
      {test::catch_(test::exit_(1), 1, {}, cint(7)), "7"},
      // Raised once under a try, or twice: the catch stays.
      {test::catch_(try_(test::exit_(1)), 1, {}, cint(7)),
       "(catch (try (exit 1) with e 0) with (1) 7)"},
      {test::catch_(test::if_(var(c), test::exit_(1), test::exit_(1)), 1, {}, cint(7)),
       "(catch (if c (exit 1) (exit 1)) with (1) 7)"},
      // A forwarding catch disappears whatever its raises; they become raises of its target.
      {test::catch_(test::catch_(test::if_(var(c), test::exit_(1), test::exit_(1)), 1, {}, test::exit_(2)),
                    2, {}, cint(9)),
       "(catch (if c (exit 2) (exit 2)) with (2) 9)"},
      {test::catch_(test::catch_(test::if_(var(c), test::exit_(1), cint(0)), 1, {}, test::exit_(2)), 2, {},
                    cint(9)),
       "(if c 9 0)"},
  };
  for (const row& r : rows) EXPECT_EQ(exits(r.l), r.simplified) << shown(r.l);

  // The default of a string switch of two cases or more counts twice.
  auto sswitch = [&](size_t n) {
    std::vector<string_case> cases;
    for (size_t i = 0; i < n; ++i) cases.push_back({arena_.make_string(std::string(1, char('a' + i))), cint(0)});
    return test::catch_(make(Lstringswitch{.arg = var(x),
                                           .cases = arena_.make_list(cases),
                                           .default_ = test::exit_(1),
                                           .loc = Debuginfo::Unknown_location{}}),
                        1, {}, cint(7));
  };
  EXPECT_EQ(exits(sswitch(1)), "(stringswitch x case \"a\": 0\n                default: 7)");
  EXPECT_NE(exits(sswitch(2)).find("(catch"), std::string::npos);
}

TEST_F(SimplificationPipeline, BlocksWithLiteralTags) {
  const Ident::t* x = id("x");
  const lambda* block =
      test::prim(make(Pmakeblock{.tag = 0, .mut = Asttypes::mutable_flag::Mutable, .shape = {}}), {var(x)});
  EXPECT_EQ(exits(ccall("vesk_obj_with_tag", {cint(248), block})), "(makemutable 248 x)");
  const lambda* constant = make(Lconst{.constant = make(Const_block{.tag = 0, .fields = {test::int_const(1)}})});
  EXPECT_EQ(exits(ccall("vesk_obj_with_tag", {cint(3), constant})), "[3: 1]");
  EXPECT_EQ(exits(ccall("vesk_obj_with_tag", {var(x), block})), "(vesk_obj_with_tag x (makemutable 0 x))");
  EXPECT_EQ(exits(ccall("vesk_obj_with_tag", {cint(3), var(x)})), "(vesk_obj_with_tag 3 x)");
  EXPECT_EQ(exits(ccall("vesk_other", {cint(3), block})), "(vesk_other 3 (makemutable 0 x))");
}

TEST_F(SimplificationPipeline, PassesRunInOrder) {
  const Ident::t *f = id("f"), *p = id("p");
  const lambda* l = test::let_(f, test::fun({p}, test::add(var(p), cint(1))), apply(var(f), {cint(1)}));
  // The local function becomes a handler, raised once, so moved to its raise.
  EXPECT_EQ(shown(Simplif::simplify_lambda(l)), "(let (p = 1) (+ p 1))");
  // Bytecode with debugging information keeps the closure.
  Clflags::debug = true;
  EXPECT_EQ(shown(Simplif::simplify_lambda(l)), "(let (f = (function p (+ p 1))) (apply f 1))");
  // The tail-call check runs last, with annotations or warning 51 active, on the final term.
  const lambda* marked = make(Lapply{.ap = {.func = var(f),
                                            .args = arena_.make_list({cint(1)}),
                                            .loc = Debuginfo::Unknown_location{},
                                            .tailcall = Tailcall_expected{false}}});
  Simplif::simplify_lambda(marked);
  Format::pp_print_flush(warnings_);
  EXPECT_NE(warning_text_.find("Warning 51 [wrong-tailcall-expectation]: expected non-tailcall"),
            std::string::npos)
      << warning_text_;
}

TEST_F(SimplificationPipeline, OptionalArgumentWrappers) {
  const Ident::t *f = id("f"), *o1 = id("*opt*"), *o2 = id("*opt*"), *x = id("x"), *a = id("a"),
                 *b = id("b");
  auto params = [&](std::vector<const Ident::t*> ps) {
    std::vector<param> r;
    for (auto* p : ps) r.push_back({p, Int_value{}});
    return arena_.make_list(r);
  };
  auto default_of = [&](const Ident::t* opt, const Ident::t* bound, const lambda* rest) {
    const lambda* test = test::prim(test::cprim<Pisint>(), {var(opt)});
    return test::let_(bound, test::if_(test, cint(0), test::prim(make(Pfield{.index = 0}), {var(opt)})),
                      rest);
  };
  auto split = [&](std::vector<const Ident::t*> ps, const lambda* body) {
    std::vector<std::string> r;
    for (auto& [name, fn] : Simplif::split_default_wrapper(f, function_kind::Tupled, params(ps), Generic_value{},
                                                           body, default_function_attribute(),
                                                           Debuginfo::Unknown_location{}))
      r.push_back(Ident::name(name).str() + " " + shown(fn));
    return r;
  };
  const lambda* body = test::add(var(a), test::add(var(b), var(x)));
  EXPECT_EQ(split({o1, o2, x}, default_of(o1, a, default_of(o2, b, body))),
            (std::vector<std::string>{
                "f (function (*opt*[int], *opt*[int], x[int]) stub\n"
                "  (let\n"
                "    (a = (if (isint *opt*) 0 (field 0 *opt*))\n"
                "     b = (if (isint *opt*) 0 (field 0 *opt*)))\n"
                "    (apply f_inner a b x)))",
                "f_inner (function a b x (+ a (+ b x)))"}));
  // No defaults; an optional parameter used after its default; a default of a parameter that
  // is not the function's: no split.
  EXPECT_EQ(split({x}, body).size(), 1u);
  EXPECT_EQ(split({o1, x}, default_of(o1, a, test::seq(var(o1), body))).size(), 1u);
  EXPECT_EQ(split({x}, default_of(o1, a, body)).size(), 1u);
  // A second default of one parameter ends the peeling there; it still reads the parameter, so
  // no split either.
  EXPECT_EQ(split({o1, x}, default_of(o1, a, default_of(o1, b, body))).size(), 1u);
  // Peeling ends at a let that is not a default: the split is made there.
  const std::vector<std::string> at_let =
      split({o1, x}, default_of(o1, a, test::let_(b, test::prim(test::cprim<Pisint>(), {var(x)}), body)));
  ASSERT_EQ(at_let.size(), 2u);
  EXPECT_NE(at_let[1].find("(function a x (let (b = (isint x))"), std::string::npos) << at_let[1];
}

}  // namespace
}  // namespace tavik
