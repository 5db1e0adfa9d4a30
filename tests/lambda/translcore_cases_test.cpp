// Cases, matches that also catch the scrutinee's exceptions, try handlers and let-bindings.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/lambda/translcore_fixture.h"
#include "tavik/typing/typedtree/typedtree_patterns.h"
#include "tavik/utils/clflags.h"

namespace tavik {
namespace {

namespace T = Typedtree;
using test::Translcore_fixture;

class CaseTranslation : public Translcore_fixture {
 protected:
  // `match` (or `try`) of the scrutinee with the cases of `source`, typed against `type`.
  const T::expression* match(const T::expression* scrutinee, std::string_view source,
                             std::string_view type, T::partial partial = T::partial::Total) {
    std::vector<const T::case_*> cs;
    for (const T::case_* c : types_.cases(source, type))
      cs.push_back(arena_.make(
          T::case_{.c_lhs = computation(c->c_lhs), .c_guard = c->c_guard, .c_rhs = c->c_rhs}));
    return node(arena_.make(T::Texp_match{
                    .exp = scrutinee, .cases = arena_.make_list(cs), .partial = partial}),
                ty("unit"));
  }
  // A match case's pattern as the typer makes it: value parts under `Tpat_value`.
  const T::pattern* computation(const T::pattern* p) {
    if (p->pat_desc->kind == T::Tpat_exception::kind_v) return p;
    if (auto* o = dyn_as<T::Tpat_or>(p->pat_desc)) {
      T::pattern copy = *p;
      copy.pat_desc = arena_.make(T::Tpat_or{
          .left = computation(o->left), .right = computation(o->right), .row = o->row});
      return arena_.make(std::move(copy));
    }
    return T::as_computation_pattern(p);
  }
  const T::expression* try_(const T::expression* body, std::string_view source) {
    return node(arena_.make(T::Texp_try{.exp = body,
                                        .cases = arena_.make_list(types_.cases(source, "exn"))}),
                ty("unit"));
  }
  const T::expression* pair(const T::expression* a, const T::expression* b) {
    return node(arena_.make(T::Texp_tuple{.exps = exps(a, b)}), ty("int * int"));
  }
  const T::value_binding* binding(std::string_view pattern, std::string_view type,
                                  const T::expression* e) {
    return arena_.make(T::value_binding{.vb_pat = types_.pattern(pattern, type),
                                        .vb_expr = e,
                                        .vb_attributes = {},
                                        .vb_loc = Location::none});
  }
  const T::expression* let(Asttypes::rec_flag rec, std::vector<const T::value_binding*> vbs,
                           const T::expression* body) {
    return node(arena_.make(T::Texp_let{.rec = rec, .bindings = arena_.make_list(vbs), .body = body}),
                body->exp_type);
  }
  // A lazy value whose translation makes a fresh "param": shows when it was translated.
  const T::expression* marked(std::string_view v) {
    return node(arena_.make(T::Texp_lazy{.exp = pair(src(v), src("1"))}), ty("(int * int) lazy_t"));
  }
  std::string translated_with_ids(const T::expression* e) {
    Clflags::unique_ids = true;
    std::string out = translated(e);
    Clflags::unique_ids = false;
    return out;
  }
};

TEST_F(CaseTranslation, Matches) {
  const struct {
    const T::expression* e;
    const char* term;
  } cases[] = {
      {match(src("x"), "match x with 0 -> () | 1 -> . | _ -> ()", "int"), "(catch (if (!= x 0) (exit 1) 0) with (1) 0)"},
      {match(src("x"), "match x with 1 -> .", "int"), "(catch (exit 2) with (2)\n"
       "  (raise (makeblock 0 (global Match_failure!) [0: \"_none_\" 0 -1])))"},
      {match(src("x"), "match x with n when 1 -> () | _ -> ()", "int"), "(catch (let (n =a x) (if 1 0 (exit 3))) with (3) 0)"},
      {match(pair(src("x"), src("y")), "match p with (0, _) -> () | (_, n) -> ()", "int * int"),
       "(catch (if (!= x 0) (exit 4) 0) with (4) (let (n =a y) 0))"},
  };
  for (const auto& c : cases) EXPECT_EQ(translated(c.e), c.term);
}

TEST_F(CaseTranslation, MatchesCatchingExceptions) {
  const struct {
    const T::expression* e;
    const char* term;
  } cases[] = {
      {match(src("x"), "match x with 0 -> () | exception Ex n -> () | _ -> ()", "int"), "(catch\n"
       "  (try (exit 2 x) with exn\n"
       "    (catch\n"
       "      (let (tag =a (field 0 exn))\n"
       "        (if (== tag Ex) (let (n =a (field 1 exn)) 0) (exit 3)))\n"
       "     with (3) (reraise exn)))\n"
       " with (2 val[int]) (catch (if (!= val 0) (exit 1) 0) with (1) 0))"},
      {match(pair(src("x"), src("y")), "match p with (0, m) -> () | exception Ex n -> () | _ -> ()",
             "int * int"),
       "(catch\n"
       "  (try (exit 5 x y) with exn\n"
       "    (catch\n"
       "      (let (tag =a (field 0 exn))\n"
       "        (if (== tag Ex) (let (n =a (field 1 exn)) 0) (exit 6)))\n"
       "     with (6) (reraise exn)))\n"
       " with (5 val[int] val[int])\n"
       "  (catch (if (!= val 0) (exit 4) (let (m =a val) 0)) with (4) 0))"},
      {match(src("x"), "match x with n | exception Ex n -> () | _ -> ()", "int"), "(catch\n"
       "  (catch\n"
       "    (try (exit 9 x) with exn\n"
       "      (catch\n"
       "        (let (tag =a (field 0 exn))\n"
       "          (if (== tag Ex) (let (n =a (field 1 exn)) (exit 7 n)) (exit 10)))\n"
       "       with (10) (reraise exn)))\n"
       "   with (9 n[int]) (exit 7 n))\n"
       " with (7 n[int]) 0)"},
  };
  for (const auto& c : cases) EXPECT_EQ(translated(c.e), c.term);
}

TEST_F(CaseTranslation, TryHandlers) {
  EXPECT_EQ(translated(try_(src("x"), "try x with Ex 0 -> () | e -> ()")), "(try x with e\n"
            "  (catch\n"
            "    (let (tag =a (field 0 e))\n"
            "      (if (== tag Ex)\n"
            "        (let (*match* =a (field 1 e)) (if (!= *match* 0) (exit 2) 0))\n"
            "        (exit 2)))\n"
            "   with (2) 0))");
  EXPECT_EQ(translated(try_(src("x"), "try x with Ex n -> ()")), "(try x with exn\n"
            "  (catch\n"
            "    (let (tag =a (field 0 exn))\n"
            "      (if (== tag Ex) (let (n =a (field 1 exn)) 0) (exit 3)))\n"
            "   with (3) (reraise exn)))");
}

TEST_F(CaseTranslation, LetBindings) {
  using enum Asttypes::rec_flag;
  EXPECT_EQ(translated(let(Nonrec, {binding("(a, b)", "int * int", pair(src("x"), src("y")))},
                           src("x"))),
            "(catch (let (b =a y a =a x) (exit 1 a b)) with (1 a[int] b[int]) x)");
  EXPECT_EQ(translated(let(Rec, {binding("f", "int", src("x")), binding("g", "int", src("y"))},
                           src("x"))),
            "(letrec (f x g y) x)");
  // The body first, then the bindings in order; matched from the last binding.
  EXPECT_EQ(ranked(translated_with_ids(let(Nonrec,
                                    {binding("a", "(int * int) lazy_t", marked("x")),
                                     binding("b", "(int * int) lazy_t", marked("y"))},
                                    marked("x")))),
            "(let\n"
            "  (a/2 =\n"
            "     (makemutable 246 (function param/5 (makeblock 0 (int,int) x/0 1)))\n"
            "   b/3 =\n"
            "     (makemutable 246 (function param/6 (makeblock 0 (int,int) y/1 1))))\n"
            "  (makemutable 246 (function param/4 (makeblock 0 (int,int) x/0 1))))");
}

}  // namespace
}  // namespace tavik
