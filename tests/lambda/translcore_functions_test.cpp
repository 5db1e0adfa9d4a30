// Functions: curried chains merged up to the arity limit, what stops the merging (warning 68),
// tupled parameters in native code, defaults moved into the innermost body.
#include <gtest/gtest.h>

#include <string>

#include "tavik/lambda/lambda.h"
#include "tavik/parsing/parsetree.h"
#include "tests/lambda/translcore_fixture.h"
#include "tavik/typing/typers/typecore_functions.h"
#include "tavik/utils/clflags.h"
#include "tavik/utils/warnings.h"

namespace tavik {
namespace {

namespace T = Typedtree;
using test::Translcore_fixture;

class FunctionTranslation : public Translcore_fixture {
 protected:
  const T::pattern* pat(std::string_view p, std::string_view type = "int") {
    return types_.pattern(p, type);
  }
  const T::case_* arm(const T::pattern* p, const T::expression* rhs,
                      std::optional<const T::expression*> guard = std::nullopt) {
    return arena_.make(T::case_{.c_lhs = p, .c_guard = guard, .c_rhs = rhs});
  }
  const T::expression* fn(std::vector<const T::case_*> cs, T::partial partial = T::partial::Total,
                          std::string_view type = "int -> int") {
    const arena_list<const T::case_*> cases = arena_.make_list(cs);
    return node(arena_.make(T::Texp_function{.label = constant_node<Asttypes::Nolabel>(),
                                             .param = Typecore::name_cases("param", cases),
                                             .cases = cases,
                                             .partial = partial}),
                ty(type));
  }
  // fun p -> body
  const T::expression* fun(std::string_view p, const T::expression* body) {
    return fn({arm(pat(p), body)});
  }
  std::string function(const T::expression* e) { return translated(e); }
  // fun ?(name = default) -> body, as typed: a case over the optional parameter whose body
  // computes the default in a let marked "#default".
  const T::expression* optional(std::string_view name, std::string_view default_source,
                                const T::expression* body) {
    const T::value_binding* vb = arena_.make(T::value_binding{.vb_pat = pat(name),
                                                              .vb_expr = src(default_source),
                                                              .vb_attributes = {},
                                                              .vb_loc = Location::none});
    const Parsetree::attribute* mark = arena_.make(Parsetree::attribute{
        .attr_name = {arena_.make_string("#default"), Location::none},
        .attr_payload = nullptr,
        .attr_loc = Location::none});
    T::expression let = *node(arena_.make(T::Texp_let{.rec = Asttypes::rec_flag::Nonrec,
                                                       .bindings = arena_.make_list({vb}),
                                                       .body = body}),
                              body->exp_type);
    let.exp_attributes = arena_.make_list({mark});
    return fn({arm(pat("opt", "int option"), arena_.make(std::move(let)))});
  }
  // The parameter counts of the nested function terms, outermost first.
  static std::vector<size_t> arities(const Lambda::lambda* l) {
    std::vector<size_t> out;
    while (auto* f = dyn_as<Lambda::Lfunction>(l)) {
      out.push_back(f->fn.params.size());
      l = f->fn.body;
    }
    return out;
  }
};

TEST_F(FunctionTranslation, CurriedChainsAreMerged) {
  const struct {
    const T::expression* e;
    const char* term;
  } cases[] = {
      {fun("a", fun("b", fun("c", src("x")))), "(function a[int] b[int] c[int] : int x)"},
      // A guard or a second case stops the merging.
      {fn({arm(pat("0"), fun("b", src("x"))), arm(pat("n"), fun("b", src("y")))}), "(function n[int] : int\n"
       "  (catch (if (!= n 0) (exit 1) (function b[int] : int x)) with (1)\n"
       "    (function b[int] : int y)))"},
      {fn({arm(pat("n"), fun("b", src("x")), construct("true"))}, T::partial::Partial), "(function n[int] : int\n"
       "  (catch (if 1 (function b[int] : int x) (exit 2)) with (2)\n"
       "    (raise (makeblock 0 (global Match_failure!) [0: \"_none_\" 0 -1]))))"},
      // A partial match stops it, without a warning.
      {fn({arm(pat("[|a|]", "int array"), fun("b", src("x")))}, T::partial::Partial), "(function param : int\n"
       "  (catch\n"
       "    (let (len =a (array.length[int] param))\n"
       "      (if (!= len 1) (exit 3)\n"
       "        (let (a =o (array.unsafe_get[int] param 0))\n"
       "          (function b[int] : int x))))\n"
       "   with (3) (raise (makeblock 0 (global Match_failure!) [0: \"_none_\" 0 -1]))))"},
  };
  for (const auto& c : cases) EXPECT_EQ(function(c.e), c.term);
  EXPECT_EQ(warnings(), "");
}

TEST_F(FunctionTranslation, MutableStateStopsTheMerging) {
  Warnings::parse_options(false, "+68");
  EXPECT_EQ(function(fn({arm(pat("{c; d = _}", "m"), fun("b", src("x")))})), "(function param : int\n"
            "  (let (c =o (field 0 param) *match* =a (field 1 param))\n"
            "    (function b[int] : int x)))");
  EXPECT_EQ(warnings(), "File \"test.qx\", line 1, characters 0-10:\nWarning 68 "
            "[match-on-mutable-state-prevent-uncurry]: This pattern depends on mutable state.\nIt "
            "prevents the remaining arguments from being uncurried, which will cause additional "
            "closure allocations.\n");
}

TEST_F(FunctionTranslation, ArityLimitInNativeCode) {
  const T::expression* e = src("x");
  for (int i = 0; i < 130; ++i) e = fun("p" + std::to_string(i), e);
  EXPECT_EQ(arities(Translcore::transl_exp(top(), e)), std::vector<size_t>{130});
  Clflags::native_code = true;
  EXPECT_EQ(arities(Translcore::transl_exp(top(), e)), (std::vector<size_t>{126, 4}));
}

TEST_F(FunctionTranslation, TupledParameters) {
  const T::expression* functions[] = {
      fn({arm(pat("(a, b)", "int * int"), src("x"))}),
      fn(types_.cases("function (a, b) -> () | _ -> ()", "int * float")),
      fn(types_.cases("function (a, 1.) -> () | t -> ()", "int * float"), T::partial::Total),
      fn({arm(pat("(a, b)", "int * int"), fun("c", src("x")))}),
  };
  const char* bytecode[] = {
      "(function param : int (let (b =a (field 1 param) a =a (field 0 param)) x))",
      "(function param : int (let (b =a (field 1 param) a =a (field 0 param)) 0))",
      "(function t : int\n"
      "  (catch (let (*match* =a (field 1 t)) (if (!=. *match* 1.) (exit 3) 0))\n"
      "   with (3) 0))",
      "(function param c[int] : int\n  (let (b =a (field 1 param) a =a (field 0 param)) x))",
  };
  // Only a function of one tuple takes its components, and only when every case flattens.
  const char* native[] = {
      "(function (param[int], param[int]) : int (let (b =a param a =a param) x))",
      "(function (param, param) : int (let (b =a param a =a param) 0))",
      "(function t : int\n"
      "  (catch (let (*match* =a (field 1 t)) (if (!=. *match* 1.) (exit 4) 0))\n"
      "   with (4) 0))",
      "(function param c[int] : int\n  (let (b =a (field 1 param) a =a (field 0 param)) x))",
  };
  for (size_t i = 0; i < std::size(functions); ++i) {
    EXPECT_EQ(function(functions[i]), bytecode[i]);
    Clflags::native_code = true;
    EXPECT_EQ(function(functions[i]), native[i]);
    Clflags::native_code = false;
  }
}

// Defaults are computed after every parameter is received, earlier defaults outside later ones,
// so that the chain stays one function.
TEST_F(FunctionTranslation, DefaultsMoveIntoTheInnermostBody) {
  const struct {
    const T::expression* e;
    const char* term;
  } cases[] = {
      {optional("a", "y", fun("b", src("x"))), "(function opt b[int] : int (let (a =[int] y) x))"},
      {optional("a", "y", optional("c", "x", fun("b", src("x")))), "(function opt opt b[int] : int (let (a =[int] y c =[int] x) x))"},
      // After a default, a parameter matched by a pattern that may fail is matched in the body.
      {optional("a", "y",
                fn({arm(pat("(b, 0)", "int * int"), src("x"))}, T::partial::Partial)),
       "(function opt param : int\n"
       "  (let (param =a param a =[int] y)\n"
       "    (catch (let (*match* =a (field 1 param)) (if (!= *match* 0) (exit 1) x))\n"
       "     with (1)\n"
       "      (raise (makeblock 0 (global Match_failure!) [0: \"_none_\" 0 -1])))))"},
  };
  for (const auto& c : cases) EXPECT_EQ(function(c.e), c.term);
}

}  // namespace
}  // namespace tavik
