// Programs nested thousands of levels deep, of every kind of construct the typers recurse on:
// on a small stack typing ends in the located report of the construct too deep, never in a bare
// Stack_overflow or a signal; on the programs' large stack the same programs type.
#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

#include "tavik/parsing/location.h"
#include "tavik/parsing/parse.h"
#include "tavik/parsing/syntaxerr.h"
#include "tavik/parsing/veskinternaltolvarlib.h"
#include "tests/support/global_state.h"
#include "tests/support/typing_source.h"
#include "tavik/typing/env/env.h"
#include "tavik/typing/printing/printtyp_env.h"
#include "tavik/typing/printing/printtyp_modules.h"
#include "tavik/typing/typers/typemod.h"
#include "tavik/utils/format.h"
#include "tavik/utils/lexing.h"
#include "tavik/utils/program.h"

namespace tavik::deep_programs_test {
namespace {

std::string repeat(std::string_view s, int n) {
  std::string out;
  out.reserve(s.size() * static_cast<size_t>(n));
  for (int i = 0; i < n; ++i) out += s;
  return out;
}

struct deep_case {
  const char* name;
  bool interface;
  std::string source;
};

// d levels of each construct; type expressions d / 5 and patterns p levels: their checks cost n^2
// (each level of a type is matched against its declaration, every counter-example of a pattern
// is as deep as the pattern), so that the programs' stack types them at a smaller depth.
std::vector<deep_case> cases(int d, int p) {
  return {
      {"let", false, "let v = " + repeat("let a = 1 in ", d) + "a\n"},
      {"fun", false, "let f = " + repeat("fun a -> ", d) + "a\n"},
      {"match", false, "let f x = " + repeat("match x with a -> ", d) + "a\n"},
      {"application", false,
       "let id x = x\nlet v = " + repeat("id (", d) + "1" + repeat(")", d) + "\n"},
      {"list", false, "let v = [" + repeat("1; ", d) + "1]\n"},
      {"record", false,
       "type r = { a : r option }\nlet v = " + repeat("{ a = Some ", d) + "{ a = None }" +
           repeat(" }", d) + "\n"},
      {"constructor pattern", false,
       "let f = function " + repeat("Some (", p) + "x" + repeat(")", p) + " -> x\n"},
      {"or-pattern", false,
       "let f = function " + repeat("(1 | ", p) + "2" + repeat(")", p) + " -> 1\n"},
      {"type", false, "type t = " + repeat("(", d / 5) + "int" + repeat(") list", d / 5) + "\n"},
      {"object type", false,
       "type t = " + repeat("< m : ", d / 5) + "int" + repeat(" >", d / 5) + "\n"},
      {"structure", false,
       "module M = " + repeat("struct module N = ", d / 4) + "struct end" + repeat(" end", d / 4) +
           "\n"},
      {"signature", true,
       "module M : " + repeat("sig module N : ", d / 4) + "sig end" + repeat(" end", d / 4) + "\n"},
      {"sequence", false, "let v = " + repeat("(); ", d) + "1\n"},
      {"if-else chain", false, "let f b = " + repeat("if b then 1 else ", d) + "0\n"},
      {"immediate object", false,
       "let o = " + repeat("object method m = ", d / 2) + "1" + repeat(" end", d / 2) + "\n"},
      {"tuple pattern", false, "let f " + repeat("(", p) + "x" + repeat(", _)", p) + " = x\n"},
      {"polymorphic variant type", false,
       "type t = " + repeat("[ `A of ", d / 5) + "int" + repeat(" ]", d / 5) + "\n"},
      {"class function", false, "class c = " + repeat("fun (a : int) -> ", d) + "object end\n"},
      {"class let", false, "class c = " + repeat("let a = 1 in ", d) + "object end\n"},
      {"class specification", true, "class c : " + repeat("int -> ", d) + "object end\n"},
      {"functor", false,
       "module F = " + repeat("functor (X : sig end) -> ", d / 4) + "struct end\n"},
      {"functor application", false,
       "module F (X : sig end) = X\nmodule M = " + repeat("F (", d / 4) + "struct end" +
           repeat(")", d / 4) + "\n"},
      {"functor type", true,
       "module type S = " + repeat("functor (X : sig end) -> ", d / 4) + "sig end\n"},
  };
}

template <class Tree>
Tree parse(const std::string& source, Tree (*parser)(Lexing::lexbuf&)) {
  Location::input_name = "a.qx";
  Lexing::lexbuf lb = Lexing::from_string(source);
  Location::init(lb, "a.qx");
  return parser(lb);
}

// The signature of the program, or the report of its first error, typed on a stack of `stack`
// bytes (parsed on the large one).
std::string typed(const deep_case& c, size_t stack) {
  std::string out;
  run_with_large_stack([&] {
    Parsetree::structure str;
    Parsetree::signature sg;
    if (c.interface)
      sg = parse(c.source, &Parse::interface);
    else
      str = parse(c.source, &Parse::implementation);
    run_with_stack(stack, [&] {
      std::string sig;
      const std::string report = test::report_of([&] {
        const Env::t* env = Typemod::initial_env(Location::none, true, std::nullopt, {});
        Format::formatter f(sig);
        if (c.interface) {
          const Typedtree::signature* tsg = Typemod::transl_signature(env, sg);
          Printtyp::wrap_printing_env(false, env, [&] { Printtyp::signature(f, tsg->sig_type); });
        } else {
          Typemod::structure_result r =
              Typemod::type_structure(false, false, std::nullopt, env, str);
          Printtyp::wrap_printing_env(false, env, [&] {
            Printtyp::signature(f, Typemod::simplify(r.env, r.names, r.sig));
          });
        }
        Format::pp_print_flush(f);
      });
      out = report.empty() ? sig : report;
    });
  });
  return out;
}

class Deep_programs : public test::Fresh_state {};

TEST_F(Deep_programs, EndInALocatedReportOnASmallStack) {
  for (const deep_case& c : cases(25000, 5000)) {
    SCOPED_TRACE(c.name);
    const std::string out = typed(c, size_t{1} << 20);
    EXPECT_EQ(out.rfind("File \"a.qx\", line ", 0), 0u) << out.substr(0, 300);
    EXPECT_NE(out.find("\nError: This construct is nested too deeply to be typed.\n"),
              std::string::npos)
        << out.substr(0, 300);
    test::reset_global_state();
  }
}

TEST_F(Deep_programs, TypeOnTheProgramsStack) {
  for (const deep_case& c : cases(5000, 200)) {
    SCOPED_TRACE(c.name);
    const std::string out = typed(c, large_stack_size);
    EXPECT_EQ(out.find("Error"), std::string::npos) << out.substr(0, 300);
    test::reset_global_state();
  }
}

// A signature wide rather than deep: strengthening the functor's parameter meets the named
// module type last, after one pending addition to its environment per submodule before it.
// (Hidden from the printed signature, whose printer is not what this checks.)
TEST_F(Deep_programs, WideSignaturesTypeOnASmallStack) {
  std::string source = "module M : sig end = struct\nmodule type S = sig type t end\n"
                       "module type T = sig\n";
  for (int i = 0; i < 40000; ++i) source += "  module A" + std::to_string(i) + " : sig end\n";
  source += "  module B : S\nend\nmodule F (X : T) = struct module Y = X end\nend\n";
  EXPECT_EQ(typed({"wide signature", false, source}, size_t{256} << 10), "module M : sig end");
}

// Whether the parser takes the program (it refuses nesting past its limit).
bool parses(const std::string& source) {
  bool ok = true;
  run_with_large_stack([&] {
    try {
      parse(source, &Parse::implementation);
    } catch (const Syntaxerr::Error&) {
      ok = false;
    }
  });
  return ok;
}

// The deepest nesting the parser takes (a share of it under the sanitizers, which are slower)
// of constructs typed at a constant cost per level: on the programs' stack each types or ends in
// a located report, never a signal.
#if defined(__SANITIZE_ADDRESS__)
constexpr int deepest_share = 64;
#else
constexpr int deepest_share = 1;
#endif
TEST_F(Deep_programs, TheParsersDeepestNestingTypesOrIsReported) {
  const std::pair<const char*, std::string (*)(int)> forms[] = {
      {"let", [](int n) { return "let v = let a = 1 in " + repeat("let a = a in ", n) + "a\n"; }},
      {"match", [](int n) { return "let f x = " + repeat("match x with a -> ", n) + "a\n"; }},
      {"application",
       [](int n) {
         return "let id x = x\nlet v = " + repeat("id (", n) + "1" + repeat(")", n) + "\n";
       }},
      {"sequence", [](int n) { return "let v = " + repeat("(); ", n) + "1\n"; }},
      {"if-else chain",
       [](int n) { return "let f b = " + repeat("if b then 1 else ", n) + "0\n"; }},
  };
  for (const auto& [name, text] : forms) {
    SCOPED_TRACE(name);
    std::string source;
    for (int n = VeskinternalTolvarLib::max_nesting / deepest_share - 10;
         source.empty() && n > 1000; n = n * 3 / 4)
      if (std::string s = text(n); parses(s)) source = std::move(s);
    ASSERT_FALSE(source.empty());
    const std::string out = typed({name, false, source}, large_stack_size);
    if (out.find("Error") != std::string::npos) {
      EXPECT_EQ(out.rfind("File \"a.qx\", line ", 0), 0u) << out.substr(0, 300);
      EXPECT_NE(out.find("\nError: "), std::string::npos) << out.substr(0, 300);
    }
    test::reset_global_state();
  }
}

}  // namespace
}  // namespace tavik::deep_programs_test
