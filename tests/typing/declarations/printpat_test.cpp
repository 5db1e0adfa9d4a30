// Typed patterns printed as source: parentheses only where the syntax needs them, wildcard
// fields and annotation types left out, constants in their literal forms.
#include "tavik/typing/declarations/printpat.h"

#include <gtest/gtest.h>

#include <string>

#include "tests/support/process.h"
#include "tests/typing/pattern_fixture.h"
#include "tavik/typing/types/ident.h"
#include "tavik/typing/types/typing_arena.h"
#include "tavik/utils/channels.h"
#include "tavik/utils/program.h"

namespace tavik::printpat_test {
namespace {

namespace T = Typedtree;
using T::pattern;

class Printpat_test : public test::Pattern_test {
 protected:
  void SetUp() override {
    Pattern_test::SetUp();
    declare(
        "type t = A | B | C | D of int | E of t * t\n"
        "type r = { a : int; mutable b : t; c : string }\n"
        "type e = ..\n"
        "type e += X of int");
  }
};

TEST_F(Printpat_test, PrintsPatternsAsSource) {
  const struct {
    const char* source;
    const char* type;
    const char* printed;
  } cases[] = {
      {"_", "t", "_"},
      {"x", "t", "x"},
      {"A", "t", "A"},
      {"D 1", "t", "D 1"},
      {"E (x, y)", "t", "E (x, y)"},
      // an argument that has arguments of its own is parenthesised
      {"Some (E (x, y))", "t option", "Some (E (x, y))"},
      {"Some (D 1)", "t option", "Some (D 1)"},
      {"Some (Some A)", "t option option", "Some (Some A)"},
      {"E (A, D 2)", "t", "E (A, D 2)"},
      // lists: a head that is itself a list in parentheses, tails flat
      {"(x :: y) :: z", "int list list", "(x::y)::z"},
      {"x :: y :: z", "int list", "x::y::z"},
      {"[1; 2]", "int list", "1::2::[]"},
      {"Some (x :: y)", "int list option", "Some (x::y)"},
      // or-patterns flat in one pair of parentheses, however nested
      {"A | (B | C)", "t", "(A|B|C)"},
      {"(A | B) | C", "t", "(A|B|C)"},
      {"Some (A | B)", "t option", "Some (A|B)"},
      {"(1, _, \"s\")", "int * t * string", "(1, _, \"s\")"},
      {"[| 1; 2 |]", "int array", "[| 1 ; 2 |]"},
      {"[| |]", "int array", "[|  |]"},
      // records: wildcard fields dropped, the rest elided when some are left out
      {"{ a = 1; b = _; c = _ }", "r", "{a=1; _ }"},
      {"{ a = 1; b = A; c = \"x\" }", "r", "{a=1; b=A; c=\"x\"}"},
      {"{ a = _; b = _; c = _ }", "r", "_"},
      {"{ b = B; _ }", "r", "{b=B; _ }"},
      {"`A", "[ `A | `B of int ]", "`A"},
      {"`B 1", "[ `A | `B of int ]", "`B 1"},
      {"Some (`B 1)", "[ `A | `B of int ] option", "Some (`B 1)"},
      {"lazy (Some x)", "int option lazy_t", "lazy (Some x)"},
      {"lazy x", "int lazy_t", "lazy x"},
      {"X 3", "e", "X 3"},
      {"exception Not_found", "unit", "exception Not_found"},
      {"exception (Failure s)", "unit", "exception (Failure s)"},
  };
  for (const auto& c : cases) EXPECT_EQ(show(pat(c.source, c.type)), c.printed) << c.source;
}

TEST_F(Printpat_test, PrintsConstantsInTheirLiteralForms) {
  const struct {
    const char* source;
    const char* type;
    const char* printed;
  } cases[] = {
      {"-5", "int", "-5"},
      {"0x10", "int", "16"},
      {"5l", "int32", "5l"},
      {"5L", "int64", "5L"},
      {"5n", "nativeint", "5n"},
      {"-7L", "int64", "-7L"},
      {"1.5e3", "float", "1.5e3"},
      {"'a'", "char", "'a'"},
      {"'\\n'", "char", "'\\n'"},
      {"'\\''", "char", "'\\''"},
      {"\"a\\\"b\\n\"", "string", "\"a\\\"b\\n\""},
      {"{x|q\"|x}", "string", "\"q\\\"\""},
  };
  for (const auto& c : cases) EXPECT_EQ(show(pat(c.source, c.type)), c.printed) << c.source;
}

// Break hints fall where the syntax allows a line break: after a list cell's "::", between the
// elements of an array, after the elision mark's ";".
TEST_F(Printpat_test, BreaksAtItsHints) {
  EXPECT_EQ(show(pat("(aaaaaaaaaa :: bbbbbbbbbb) :: cccccccccc", "int list list"), 12),
            "(aaaaaaaaaa::\n bbbbbbbbbb)::\ncccccccccc");
  EXPECT_EQ(show(pat("[| 100000; 200000; 300000 |]", "int array"), 12),
            "[| 100000 ;\n200000 ;\n300000 |]");
  EXPECT_EQ(show(pat("{ a = 100000000; b = _; c = _ }", "r"), 14), "{a=100000000;\n_ }");
}

// Annotations kept by typing print around the pattern, the outermost first, without their
// types; a constructor's existential names follow it.
TEST_F(Printpat_test, PrintsAnnotationsWithoutTheirTypes) {
  Arena& a = Typing_arena::current();
  const pattern* x = pat("x", "int");
  auto with_extras = [&](const pattern* p, std::initializer_list<const T::pat_extra*> extras) {
    std::vector<std::tuple<const T::pat_extra*, Location::t, T::attributes>> l;
    for (const T::pat_extra* e : extras) l.emplace_back(e, Location::none, T::attributes{});
    T::pattern n = *p;
    n.pat_extra = a.make_list(l);
    return a.make(std::move(n));
  };
  const T::core_type* any_type = nullptr;  // the printer never reads the type
  const T::pat_extra* constraint = a.make(T::Tpat_extra_constraint{.type = any_type});
  const T::pat_extra* unpack = constant_node<T::Tpat_extra_unpack>();
  const T::pat_extra* open = a.make(T::Tpat_extra_open{.path = nullptr, .lid = {}, .env = nullptr});
  EXPECT_EQ(show(with_extras(x, {constraint})), "(x : _)");
  EXPECT_EQ(show(with_extras(x, {unpack, constraint})), "(module (x : _))");
  EXPECT_EQ(show(with_extras(x, {open})), "(# x)");

  // C (type a b) (p1, p2), and the same without names
  const pattern* e = pat("E (A, y)", "t");
  auto annotated = [&](std::initializer_list<const char*> names) {
    auto* c = as<T::Tpat_construct>(e->pat_desc);
    std::vector<Asttypes::loc<const Ident::t*>> ids;
    for (const char* n : names) ids.push_back({Ident::create_local(n), Location::none});
    T::Tpat_construct d = *c;
    d.existentials = std::make_pair(a.make_list(ids), any_type);
    T::pattern n = *e;
    n.pat_desc = a.make(std::move(d));
    return a.make(std::move(n));
  };
  EXPECT_EQ(show(annotated({"a", "b"})), "E (type a b) (A, y : _)");
  EXPECT_EQ(show(annotated({})), "E (A, y : _)");
  // in argument position such a constructor keeps no parentheses of its own
  T::pattern some = *pat("Some z", "t option");
  some.pat_desc = a.make(T::Tpat_construct{
      .lid = as<T::Tpat_construct>(some.pat_desc)->lid,
      .desc = as<T::Tpat_construct>(some.pat_desc)->desc,
      .args = a.make_list<const pattern*>({annotated({})}),
      .existentials = std::nullopt});
  EXPECT_EQ(show(&some), "Some E (A, y : _)");
}

TEST_F(Printpat_test, AliasesPrintTheirIdentifier) {
  const pattern* p = pat("(A | B) as x", "t");
  std::string id;
  Format::formatter ppf(id);
  Ident::print(ppf, as<T::Tpat_alias>(p->pat_desc)->id);
  Format::pp_print_flush(ppf);
  EXPECT_EQ(show(p), "((A|B) as " + id + ")");
}

TEST_F(Printpat_test, LinesAndMatrices) {
  const std::vector<const pattern*> row1 = {pat("A", "t"), pat("Some 1", "int option")};
  const std::vector<const pattern*> row2 = {pat("_", "t"), pat("None", "int option")};
  std::string out;
  Format::formatter ppf(out);
  Printpat::pretty_matrix(ppf, {row1, row2});
  EXPECT_EQ(out, "begin matrix\n <A> <Some 1>\n <_> <None>\nend matrix\n");

  const pattern* p = pat("E (x, D 1)", "t");
  test::process_result r = test::run_forked([&] { Printpat::pretty_pat(p); });
  EXPECT_EQ(r.err, "E (x, D 1)");
  EXPECT_EQ(r.out, "");
}

}  // namespace
}  // namespace tavik::printpat_test
