// Applications: primitives given all their arguments, calls merged into sends and applications
// already built, call attributes, closures for left-out arguments; let-operators; the re-raise of
// a try handler's exception variable.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/lambda/translcore_fixture.h"
#include "tests/support/type_builder.h"
#include "tavik/typing/env/env_add.h"
#include "tavik/typing/typers/typecore_functions.h"
#include "tavik/utils/clflags.h"
#include "tavik/utils/exn.h"

namespace tavik {
namespace {

namespace T = Typedtree;
namespace tb = test::types;
using Lambda::lambda;
using Lambda::make;
using test::Translcore_fixture;

class ApplyTranslation : public Translcore_fixture {
 protected:
  void SetUp() override {
    Translcore_fixture::SetUp();
    types_.declare(
        "external add : int -> int -> int = \"%addint\"\n"
        "external apply : ('a -> 'b) -> 'a -> 'b = \"%apply\"\n"
        "external raise : exn -> 'a = \"%raise\"\n");
    env_ = test::declare(types_.env, std::string(values) +
                                         "val f : int -> int -> int\n"
                                         "val g : a:int -> b:int -> c:int -> int\n"
                                         "val h : ?o:int -> int -> int\n"
                                         "val o : < m : int; n : int -> int -> int >\n"
                                         "val ( let* ) : int -> (int -> int) -> int\n"
                                         "val ( and* ) : int -> int -> int\n");
  }
  std::string with_ids(const lambda* l) {
    Clflags::unique_ids = true;
    std::string out = ranked(shown(l));
    Clflags::unique_ids = false;
    return out;
  }
  std::string with_ids(const T::expression* e) {
    return with_ids(Translcore::transl_exp(top(), e));
  }
  const lambda* var(const char* name) { return make(Lambda::Lvar{.id = id(name)}); }
  std::string built(const lambda* fn, std::vector<Translcore::apply_argument> args) {
    return with_ids(Translcore::build_apply(fn, {}, args, Debuginfo::Unknown_location{}, {}));
  }
  // let* n = bound and* ... in rhs
  const T::expression* letop(const T::expression* bound,
                             std::vector<const T::expression*> and_bound, const T::expression* rhs) {
    std::vector<const T::binding_op*> ands;
    for (const T::expression* e : and_bound) ands.push_back(binding_op("( and* )", e));
    const T::case_* c = arena_.make(
        T::case_{.c_lhs = types_.pattern("n", "int"), .c_guard = std::nullopt, .c_rhs = rhs});
    const arena_list<const T::case_*> cases = arena_.make_list({c});
    return node(arena_.make(T::Texp_letop{.let_ = binding_op("( let* )", bound),
                                          .ands = arena_.make_list(ands),
                                          .param = Typecore::name_cases("param", cases),
                                          .body = c,
                                          .partial = T::partial::Total}),
                ty("int"));
  }
  const T::binding_op* binding_op(std::string_view op, const T::expression* bound) {
    const T::expression* e = src(op);
    auto* d = as<T::Texp_ident>(e->exp_desc);
    return arena_.make(T::binding_op{.bop_op_path = d->path,
                                     .bop_op_name = {arena_.make_string(op), Location::none},
                                     .bop_op_val = d->desc,
                                     .bop_op_type = e->exp_type,
                                     .bop_exp = bound,
                                     .bop_loc = Location::none});
  }
  const T::expression* fun(std::string_view p, const T::expression* body) {
    const T::case_* c = arena_.make(
        T::case_{.c_lhs = types_.pattern(p, "int"), .c_guard = std::nullopt, .c_rhs = body});
    const arena_list<const T::case_*> cases = arena_.make_list({c});
    return node(arena_.make(T::Texp_function{.label = constant_node<Asttypes::Nolabel>(),
                                             .param = Typecore::name_cases("param", cases),
                                             .cases = cases,
                                             .partial = T::partial::Total}),
                ty("int -> int"));
  }
};

TEST_F(ApplyTranslation, Applications) {
  const struct {
    const char* source;
    const char* term;
  } cases[] = {
      // Exactly the primitive's arity: its own term, nothing around it.
      {"add x y", "(+ x/0 y/1)"},
      // More: the primitive's result applied to the rest.
      {"ident f x y", "(apply f/2 x/0 y/1)"},
      {"f x y", "(apply f/2 x/0 y/1)"},
      {"(f [@inlined]) x y", "(apply f/2 x/0 y/1 always_inline)"},
      {"(ident [@inlined]) f x", "(apply f/1 x/0 always_inline)"},
      // An application already built is extended and keeps its own attributes.
      {"(apply [@inlined]) f x y", "(apply f/2 x/0 y/1)"},
      // A method call with further arguments is one send.
      {"o#n x y", "(send o/2 110 x/0 y/1)"},
  };
  for (const auto& c : cases) EXPECT_EQ(with_ids(src(c.source)), c.term) << c.source;
}

TEST_F(ApplyTranslation, ArgumentsAppliedToATermAsClassApplicationsDo) {
  const T::expression* e = src("g ~b:x");
  const lambda* l = Translcore::transl_apply(top(), var("k"), as<T::Texp_apply>(e->exp_desc)->args,
                                             Debuginfo::Unknown_location{});
  EXPECT_EQ(with_ids(l), "(function param/2 stub (apply k/1 param/2 x/0))");
}

TEST_F(ApplyTranslation, DebugEventAfterTheWholeCall) {
  Clflags::debug = true;
  EXPECT_EQ(translated(src("add x y")), "(+ x y)");
  EXPECT_EQ(translated(src("ident f x y")), "(after <unknown> a.qx(1):0-11 (apply f x y))");
  // The event after the send is dropped when the send takes the further arguments.
  EXPECT_EQ(translated(src("o#n x y")), "(after <unknown> a.qx(1):0-7 (send o 110 x y))");
  Clflags::native_code = true;
  EXPECT_EQ(translated(src("ident f x y")), "(apply f x y)");
  Clflags::debug = Clflags::native_code = false;
}

TEST_F(ApplyTranslation, LeftOutArguments) {
  const struct {
    const char* source;
    const char* term;
  } cases[] = {
      {"g ~b:x", "(function param/2 stub (apply g/1 param/2 x/0))"},
      // Later arguments evaluated once, before the closure.
      {"g ~b:(f x y)",
       "(let (arg/4 = (apply f/2 x/0 y/1))\n"
       "  (function param/5 stub (apply g/3 param/5 arg/4)))"},
      // So is the function applied to the arguments before the gap.
      {"g ~a:x ~c:(f x y)",
       "(let (func/4 = (apply g/3 x/0) arg/5 = (apply f/2 x/0 y/1))\n"
       "  (function param/6 stub (apply func/4 param/6 arg/5)))"},
      // Two gaps after a non-optional parameter: closures nested, not merged.
      {"g ~c:x",
       "(function param/2 stub\n"
       "  (let (func/3 = (apply g/1 param/2))\n"
       "    (function param/4 stub (apply func/3 param/4 x/0))))"},
  };
  for (const auto& c : cases) EXPECT_EQ(with_ids(src(c.source)), c.term) << c.source;
}

TEST_F(ApplyTranslation, ClosuresOverTerms) {
  const lambda* k = var("k");
  const lambda* x = var("x");
  const lambda* call = make(Lambda::Lapply{
      .ap = {.func = k, .args = arena_.make_list({x}), .loc = Debuginfo::Unknown_location{}}});
  const lambda* one = make(Lambda::Lconst{.constant = Lambda::const_int(1)});
  const lambda* mut = make(Lambda::Lmutvar{.id = id("m")});
  using A = Translcore::apply_argument;
  // Variables and constants are used as they are; any other term is bound, a mutable one too.
  EXPECT_EQ(built(var("f"), {A{std::nullopt, false}, A{mut, false}, A{one, false}, A{x, false}}),
            "(let (arg/3 = *m/1)\n"
            "  (function param/4 stub (apply f/2 param/4 arg/3 1 x/0)))");
  // Optional arguments before the gap are passed with the parameter on each call, unbound.
  EXPECT_EQ(built(var("f"), {A{call, true}, A{std::nullopt, false}, A{x, false}}),
            "(function param/3 stub (apply f/2 (apply k/0 x/1) param/3 x/1))");
  // Gaps after optional arguments only make one closure.
  EXPECT_EQ(built(var("f"), {A{std::nullopt, true}, A{std::nullopt, true}, A{x, false}}),
            "(function param/2 param/3 stub (apply f/1 param/2 param/3 x/0))");
  // A term that is not a variable stands for the function once.
  EXPECT_EQ(built(call, {A{std::nullopt, false}}),
            "(let (func/2 = (apply k/0 x/1))\n"
            "  (function param/3 stub (apply func/2 param/3)))");
}

TEST_F(ApplyTranslation, MergedClosuresStopAtTheArityLimit) {
  Clflags::native_code = true;
  const int64_t limit = Lambda::max_arity();
  std::vector<Translcore::apply_argument> gaps(limit + 1, {std::nullopt, true});
  gaps.emplace_back(var("x"), false);
  const lambda* l =
      Translcore::build_apply(var("f"), {}, gaps, Debuginfo::Unknown_location{}, {});
  Clflags::native_code = false;
  auto* outer = as<Lambda::Lfunction>(l);
  ASSERT_EQ(outer->fn.params.size(), 1u);
  EXPECT_TRUE(outer->fn.attr.stub);
  auto* inner = as<Lambda::Lfunction>(outer->fn.body);
  EXPECT_EQ(static_cast<int64_t>(inner->fn.params.size()), limit);
  EXPECT_EQ(as<Lambda::Lapply>(inner->fn.body)->ap.args.size(), gaps.size());
}

TEST_F(ApplyTranslation, Cut) {
  const T::expression* e = src("f x y");
  const arena_list<T::argument>& args = as<T::Texp_apply>(e->exp_desc)->args;
  const std::span<const T::argument> all(args.data(), args.size());
  auto [first, rest] = Translcore::cut(1, all);
  EXPECT_EQ(first.size(), 1u);
  EXPECT_EQ(rest.size(), 1u);
  EXPECT_EQ(Translcore::cut(2, all).second.size(), 0u);
  try {
    Translcore::cut(3, all);
    ADD_FAILURE() << "cut past the end";
  } catch (const Failure& f) {
    EXPECT_EQ(f.to_string(), "Failure(\"Translcore.cut\")");
  }
}

TEST_F(ApplyTranslation, LetOperators) {
  EXPECT_EQ(with_ids(letop(src("x"), {}, src("y"))),
            "(apply let*/2 x/0 (function n/3[int] : int y/1))");
  // The and-operators combine from the left, each operand bound first.
  EXPECT_EQ(with_ids(letop(src("x"), {src("y"), src("z")}, src("y"))),
            "(apply let*/3\n"
            "  (let\n"
            "    (left/6 = x/0\n"
            "     left/8 = (let (right/7 = y/1) (apply and*/4 left/6 right/7))\n"
            "     right/9 = z/2)\n"
            "    (apply and*/4 left/8 right/9))\n"
            "  (function n/5[int] : int y/1))");
  // A body that is itself a function makes one function of both parameters.
  EXPECT_EQ(with_ids(letop(src("x"), {}, fun("m", src("y")))),
            "(apply let*/2 x/0 (function n/4[int] m/3[int] : int y/1))");
}

TEST_F(ApplyTranslation, RaisingTheHandlersVariableReraises) {
  const T::pattern* p = types_.pattern("e", "exn");
  const Ident::t* e = as<T::Tpat_var>(p->pat_desc)->id;
  const Env::t* with_e = Env::add_value(e, tb::value(ty("exn")), env_);
  const T::expression* raise_e = test::expression_source::type_expression(with_e, "raise e");
  const T::case_* handler = arena_.make(T::case_{.c_lhs = p, .c_guard = std::nullopt, .c_rhs = raise_e});
  const T::expression* t = node(
      arena_.make(T::Texp_try{.exp = src("x"), .cases = arena_.make_list({handler})}), ty("int"));
  EXPECT_EQ(translated(t), "(try x with e (reraise e))");
  EXPECT_EQ(translated(raise_e), "(raise e)");
}

}  // namespace
}  // namespace tavik
