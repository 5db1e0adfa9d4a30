// Programs wide rather than deep: the lists the parser keeps flat (the items of a signature or a
// structure, `and` bindings, constructors, record fields, polymorphic-variant tags, extension
// constructors, the methods of an object type or a class type) are unbounded, so typing and
// printing them must not take a frame per element. On a thread's ordinary 8 MiB stack they type
// and print as "-i" prints them, and the methods of an object type, a chain of fields in the
// type graph, go through every walk of the typers on a 1 MiB one.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "tavik/parsing/ast_helper.h"
#include "tavik/parsing/lexer.h"
#include "tavik/parsing/location.h"
#include "tavik/parsing/parse.h"
#include "tests/support/global_state.h"
#include "tests/support/typing_source.h"
#include "tavik/typing/env/env.h"
#include "tavik/typing/inclusion/includemod_check.h"
#include "tavik/typing/printing/printtyp_env.h"
#include "tavik/typing/printing/printtyp_modules.h"
#include "tavik/typing/typers/typecore_delayed.h"
#include "tavik/typing/typers/typemod.h"
#include "tavik/typing/types/typing_arena.h"
#include "tavik/utils/arena.h"
#include "tavik/utils/format.h"
#include "tavik/utils/lexing.h"
#include "tavik/utils/program.h"

namespace tavik::wide_signatures_test {
namespace {

constexpr size_t ordinary_stack = size_t{8} << 20;

// A tenth of the sizes under the sanitizers, which are slower.
#if defined(__SANITIZE_ADDRESS__)
constexpr int share = 10;
#else
constexpr int share = 1;
#endif

// Item i of n, for every i, joined.
std::string each(int n, const std::function<std::string(int)>& item,
                 std::string_view separator = "") {
  std::string out;
  for (int i = 0; i < n; ++i) {
    if (i > 0) out += separator;
    out += item(i);
  }
  return out;
}

// The names prefix0 ... prefix(n-1) in the printers' order: sorted as texts.
std::vector<std::string> sorted_names(std::string_view prefix, int n) {
  std::vector<std::string> names;
  for (int i = 0; i < n; ++i) names.push_back(std::string(prefix) + std::to_string(i));
  std::sort(names.begin(), names.end());
  return names;
}

std::string num(int i) { return std::to_string(i); }

struct program {
  bool interface;
  std::string source;
};

// Runs work with everything it parses and types in an arena of its own, dropped afterwards
// (programs this size take hundreds of megabytes), and the library's state reset, since nothing
// may point into the dropped arena.
void in_own_arena(const std::function<void()>& work) {
  {
    Arena arena;
    Typing_arena::scope types(arena);
    Lexer::use_arena(arena);
    Ast_helper::arena_scope trees(arena);
    work();
    Lexer::use_default_arena();
  }
  test::reset_global_state();
}

// What "-i" prints for the program: its signature, or the warnings and the report of its first
// error. Parsed on the programs' large stack; typed, checked and printed on one of `stack`
// bytes, as the drivers do: an implementation's simplified signature, an interface's checked
// against itself.
std::string printed(const program& p, size_t stack) {
  std::string out;
  in_own_arena([&] {
    run_with_large_stack([&] {
      const char* file = p.interface ? "a.qxi" : "a.qx";
      Location::input_name = file;
      Lexing::lexbuf lb = Lexing::from_string(p.source);
      Location::init(lb, file);
      Parsetree::structure str;
      Parsetree::signature sg;
      if (p.interface)
        sg = Parse::interface(lb);
      else
        str = Parse::implementation(lb);
      run_with_stack(stack, [&] {
        out = test::outcome_of([&] {
          const Env::t* env = Typemod::initial_env(Location::none, true, std::nullopt, {});
          Typecore::reset_delayed_checks();
          std::string text;
          Format::formatter f(text);
          if (p.interface) {
            const Types::signature& s = Typemod::transl_signature(env, sg)->sig_type;
            Printtyp::wrap_printing_env(false, env,
                                        [&] { Printtyp::printed_signature(file, f, s); });
            (void)Includemod::signatures(env, Includemod::mark::Both, s, s);
          } else {
            Typemod::structure_result r =
                Typemod::type_structure(false, false, std::nullopt, env, str);
            Printtyp::wrap_printing_env(false, env, [&] {
              Printtyp::printed_signature(file, f, Typemod::simplify(r.env, r.names, r.sig));
            });
          }
          Typecore::force_delayed_checks();
          Format::pp_print_newline(f);
          return text;
        });
      });
    });
  });
  return out;
}

// The lists of each kind, a hundred thousand long (thirty thousand recursive bindings), and the
// text the printer gives for them, made here element by element.
struct wide_case {
  const char* name;
  program source;
  std::string expected;
};

constexpr size_t wide_kinds = 8;

wide_case make_case(size_t kind) {
  const int n = 100000 / share;
  switch (kind) {
    case 0:
      return {"values of an interface",
              {true, each(n, [](int i) { return "val v" + num(i) + " : int\n"; })},
              each(n, [](int i) { return "val v" + num(i) + " : int\n"; })};
    case 1:
      return {"definitions of an implementation",
              {false, each(n, [](int i) { return "let v" + num(i) + " = " + num(i) + "\n"; })},
              each(n, [](int i) { return "val v" + num(i) + " : int\n"; })};
    case 2:
      return {"recursive bindings",
              {false, "let rec f0 x = x\n" + each(30000 / share - 1,
                                                  [](int i) {
                                                    return "and f" + num(i + 1) + " x = f" +
                                                           num(i) + " x\n";
                                                  })},
              each(30000 / share, [](int i) { return "val f" + num(i) + " : 'a -> 'a\n"; })};
    case 3:
      return {
          "constructors",
          {false, "type t = " +
                      each(
                          n, [](int i) { return "C" + num(i); }, " | ") +
                      "\n"},
          "type t =\n    C0\n" + each(n - 1, [](int i) { return "  | C" + num(i + 1) + "\n"; })};
    case 4:
      return {"record fields",
              {true, "type t = { " +
                         each(
                             n, [](int i) { return "f" + num(i) + " : int"; }, "; ") +
                         " }\n"},
              "type t = {\n" + each(n, [](int i) { return "  f" + num(i) + " : int;\n"; }) + "}\n"};
    case 5: {
      const std::vector<std::string> tags = sorted_names("`T", n);
      return {"polymorphic-variant tags",
              {false, "type t = [ " +
                          each(
                              n, [](int i) { return "`T" + num(i); }, " | ") +
                          " ]\n"},
              "type t =\n    [ " +
                  each(
                      n, [&](int i) { return tags[i]; }, "\n    | ") +
                  " ]\n"};
    }
    case 6: {
      const std::vector<std::string> methods = sorted_names("m", n);
      return {
          "methods of a class type",
          {true, "class type c = object\n" +
                     each(n, [](int i) { return "  method m" + num(i) + " : int\n"; }) + "end\n"},
          "class type c =\n  object\n" +
              each(n, [&](int i) { return "    method " + methods[i] + " : int\n"; }) + "  end\n"};
    }
    default:
      return {
          "extensions, one by one and one of many constructors",
          {false, "type t = ..\n" + each(n, [](int i) { return "type t += E" + num(i) + "\n"; }) +
                      "type t += " +
                      each(
                          n, [](int i) { return "A" + num(i); }, " | ") +
                      "\n"},
          // The break after an extension that ends the signature is there too.
          "type t = ..\n" + each(n, [](int i) { return "type t += E" + num(i) + "\n"; }) +
              "type t +=\n    A0\n" +
              each(n - 1, [](int i) { return "  | A" + num(i + 1) + "\n"; }) + "\n"};
  }
}

class Wide_signatures : public test::Fresh_state {};

class Wide_lists : public test::Fresh_state, public testing::WithParamInterface<size_t> {};

TEST_P(Wide_lists, TypeAndPrintOnAnOrdinaryStack) {
  const wide_case c = make_case(GetParam());
  SCOPED_TRACE(c.name);
  const std::string out = printed(c.source, ordinary_stack);
  EXPECT_EQ(out.size(), c.expected.size()) << out.substr(0, 300);
  EXPECT_TRUE(out == c.expected) << out.substr(0, 300);
}

INSTANTIATE_TEST_SUITE_P(EachKind, Wide_lists, testing::Range<size_t>(0, wide_kinds));

// The same printers on a few elements, where the lists fit on a line: the lines above are
// those of lists too long for one.
TEST_F(Wide_signatures, ShortListsStayOnOneLine) {
  EXPECT_EQ(printed({false,
                     "type t = { a : int; b : int }\ntype u = [ `B | `A ]\n"
                     "type v = C | D\ntype e = ..\ntype e += E\ntype e += F | G\n"
                     "let rec f x = x and g x = f x\n"},
                    ordinary_stack),
            "type t = { a : int; b : int; }\ntype u = [ `A | `B ]\ntype v = C | D\n"
            "type e = ..\ntype e += E\ntype e += F | G\nval f : 'a -> 'a\nval g : 'a -> 'a\n");
}

// An object type of n methods: "< m0 : T0; m1 : T1; ... >".
std::string object(int n, std::string_view type = "int", std::string_view row = "") {
  return "< " +
         each(
             n, [&](int i) { return "m" + num(i) + " : " + std::string(type); }, "; ") +
         std::string(row) + " >";
}

// The printed text as one line: each break, with the indentation after it, a blank.
std::string flattened(const std::string& out) {
  std::string flat;
  for (size_t i = 0; i < out.size(); ++i) {
    if (out[i] != '\n') {
      flat += out[i];
      continue;
    }
    while (i + 1 < out.size() && out[i + 1] == ' ') ++i;
    if (i + 1 < out.size() && !flat.empty() && flat.back() != ' ') flat += ' ';
  }
  return flat;
}

// Methods m0 ... m(n-1), each of the type given.
using method_list = std::vector<std::pair<std::string, std::string>>;
method_list uniform_methods(int n, std::string_view type) {
  method_list ms;
  for (int i = 0; i < n; ++i) ms.emplace_back("m" + num(i), type);
  return ms;
}

// An object type as the printers give it, flattened: the methods in the order of their names.
std::string printed_object(method_list ms, std::string_view row = "") {
  std::sort(ms.begin(), ms.end());
  std::string out = "<";
  for (const auto& [name, type] : ms) out += " " + name + " : " + type + ";";
  if (row.empty())
    out.back() = ' ';
  else
    out += " " + std::string(row) + " ";
  return out + ">";
}

// The methods fill the lines of the object's box, in the order of their names; a type that
// does not fit in what is left of a line starts the next one.
TEST_F(Wide_signatures, ObjectTypesFillTheirLines) {
  EXPECT_EQ(printed({true, "val o : " + object(20) + "\n"}, ordinary_stack),
            "val o :\n"
            "  < m0 : int; m1 : int; m10 : int; m11 : int; m12 : int; m13 : int;\n"
            "    m14 : int; m15 : int; m16 : int; m17 : int; m18 : int; m19 : int;\n"
            "    m2 : int; m3 : int; m4 : int; m5 : int; m6 : int; m7 : int; m8 : \n"
            "    int; m9 : int >\n");
  const int n = 100000 / share;
  const std::string out = printed({true, "val o : " + object(n) + "\n"}, ordinary_stack);
  EXPECT_TRUE(flattened(out) == "val o : " + printed_object(uniform_methods(n, "int")))
      << out.substr(0, 300);
  size_t longest = 0;
  for (size_t start = 0, end; start < out.size(); start = end + 1) {
    end = out.find('\n', start);
    longest = std::max(longest, end - start);
  }
  EXPECT_LE(longest, 78u);
}

// Programs whose object types of many methods go through the typers' walks of the type graph
// (annotation, generalisation, instances, unification of open and closed objects, method
// calls, coercion, the inclusion of a module in its signature, functor application, `module
// type of`, destructive substitution, an abbreviation with a constraint, recursive modules,
// polymorphic methods, the report of a type error), each with what "-i" must print for it, as
// one line: on a 1 MiB stack, where a frame per method of even a few dozen bytes runs short,
// each prints that, as on the large stack. Seven type; one is a type error.
struct object_case {
  program source;
  std::string expected;  // flattened
};

constexpr size_t object_programs = 8;

object_case make_object_case(size_t k) {
  const int n = 20000 / share;
  const std::string o = object(n);
  const std::string printed_o = printed_object(uniform_methods(n, "int"));
  switch (k) {
    case 0:
      return {{false, "let f (x : " + object(n, "int", "; ..") + ") = (x#m0, x#m" + num(n - 1) +
                          ")\nlet g (x : " + o + ") = f x\nlet c (x : " + o + ") = (x :> " +
                          object(n - 1) + ")\n"},
              "val f : " + printed_object(uniform_methods(n, "int"), "..") +
                  " -> int * int val g : " + printed_o + " -> int * int val c : " + printed_o +
                  " -> " + printed_object(uniform_methods(n - 1, "int"))};
    case 1:
      return {
          {false, "external magic : 'a -> 'b = \"%identity\"\nmodule M : sig val o : " + o +
                      " end = struct let o = (magic 0 : " + o + ") end\n"},
          "external magic : 'a -> 'b = \"%identity\" module M : sig val o : " + printed_o + " end"};
    case 2: {
      const std::string u =
          " type u = " + printed_object(uniform_methods(n, "A.t")) + " val g : u -> u end";
      return {{false, "module F (X : sig type t end) = struct type u = " + object(n, "X.t") +
                          " let g (x : u) = x end\nmodule A = struct type t = int end\n"
                          "module N = F (A)\nmodule type S = module type of N\n"},
              "module F : functor (X : sig type t end) -> sig type u = " +
                  printed_object(uniform_methods(n, "X.t")) +
                  " val g : u -> u end module A : sig type t = int end module N : sig" + u +
                  " module type S = sig" + u};
    }
    case 3: {
      method_list with_t = uniform_methods(n, "int");
      with_t.emplace_back("m", "t");
      method_list with_int = uniform_methods(n, "int");
      with_int.emplace_back("m", "int");
      return {{true, "module type S = sig type t val o : " + object(n, "int", "; m : t") +
                         " end\nmodule type T = S with type t := int\n"},
              "module type S = sig type t val o : " + printed_object(with_t) +
                  " end module type T = sig val o : " + printed_object(with_int) + " end"};
    }
    case 4:
      return {{false, "type 'a t = " + object(n, "'a") +
                          " constraint 'a = int\nlet f (x : int t) = x#m0\n"},
              "type 'a t = " + printed_object(uniform_methods(n, "'a")) +
                  " constraint 'a = int val f : int t -> int"};
    case 5: {
      method_list with_r = uniform_methods(n, "int");
      with_r.emplace_back("r", "R.t");
      return {
          {false, "module rec R : sig type t = " + object(n, "int", "; r : R.t") + " end = R\n"},
          "module rec R : sig type t = " + printed_object(with_r) + " end"};
    }
    case 6: {
      // The one that does not type: the last method is an int, not a bool.
      const std::string source = "let f (x : " + o +
                                 ") : " + object(n - 1, "int", "; m" + num(n - 1) + " : bool") +
                                 " = x\n";
      method_list expected_type = uniform_methods(n - 1, "int");
      expected_type.emplace_back("m" + num(n - 1), "bool");
      const size_t x = source.rfind('x');
      return {{false, source},
              "File \"a.qx\", line 1, characters " + std::to_string(x) + "-" +
                  std::to_string(x + 1) + ": Error: This expression has type " + printed_o +
                  " but an expression was expected of type " + printed_object(expected_type) +
                  " Types for method m" + num(n - 1) + " are incompatible"};
    }
    default:
      return {{false, "let f (x : " + object(n, "'a. 'a -> 'a") + ") = x#m0\n"},
              "val f : " + printed_object(uniform_methods(n, "'a. 'a -> 'a")) + " -> 'b -> 'b"};
  }
}

// Where two long texts part, with a little of each from there.
testing::AssertionResult same_text(const std::string& got, const std::string& expected) {
  if (got == expected) return testing::AssertionSuccess();
  const size_t at = static_cast<size_t>(
      std::mismatch(got.begin(), got.begin() + std::min(got.size(), expected.size()),
                    expected.begin())
          .first -
      got.begin());
  const size_t from = at < 100 ? 0 : at - 100;
  return testing::AssertionFailure()
         << "texts of " << got.size() << " and " << expected.size() << " characters part at " << at
         << ":\n  got      ..." << got.substr(from, 200) << "\n  expected ..."
         << expected.substr(from, 200);
}

class Wide_objects : public test::Fresh_state, public testing::WithParamInterface<size_t> {};

TEST_P(Wide_objects, GoThroughTheTypersOnASmallStack) {
  const object_case c = make_object_case(GetParam());
  const std::string on_large = printed(c.source, large_stack_size);
  const std::string on_small = printed(c.source, size_t{1} << 20);
  EXPECT_EQ(on_large.find("nested too deeply"), std::string::npos) << on_large.substr(0, 300);
  EXPECT_TRUE(same_text(flattened(on_large), c.expected));
  EXPECT_TRUE(on_small == on_large) << on_small.substr(0, 300);
}

INSTANTIATE_TEST_SUITE_P(EachPath, Wide_objects, testing::Range<size_t>(0, object_programs));

// A stack check that fires while a signature is printed ends in the report of the file, as a
// program too deep to be typed does, never in an escaping Stack_overflow.
TEST_F(Wide_signatures, APrinterShortOfStackEndsInAReport) {
  std::string text;
  std::string report;
  in_own_arena([&] {
    run_with_large_stack([&] {
      Location::input_name = "a.qx";
      Lexing::lexbuf lb =
          Lexing::from_string("type t = " + each(3000, [](int) { return "("; }) + "int" +
                              each(3000, [](int) { return ") list"; }) + "\n");
      Location::init(lb, "a.qx");
      const Parsetree::structure str = Parse::implementation(lb);
      const Env::t* env = Typemod::initial_env(Location::none, true, std::nullopt, {});
      Typemod::structure_result r = Typemod::type_structure(false, false, std::nullopt, env, str);
      const Types::signature sg = Typemod::simplify(r.env, r.names, r.sig);
      run_with_stack(size_t{256} << 10, [&] {
        report = test::report_of([&] {
          Format::formatter f(text);
          Printtyp::wrap_printing_env(false, env,
                                      [&] { Printtyp::printed_signature("a.qx", f, sg); });
        });
      });
    });
  });
  EXPECT_EQ(report,
            "File \"a.qx\", line 1:\nError: This construct is nested too deeply to be typed.\n");
}

}  // namespace
}  // namespace tavik::wide_signatures_test
