// Typed trees of programs wide rather than deep, and of long chains. The typed-tree dump gets
// through 10^5 items, constructors, record fields, tags and methods on a main thread's 8 MiB
// stack, and through the chains that source writes flat but the tree nests (statements, list
// elements, parameters, lets, alternatives) without a frame per link; a chain dumps as its links
// do one by one. A typed tree nested deeper than the stack allows ends in Stack_overflow in every
// walk over typed trees (the dump, the iterator and the mapper, the annotations), never in a
// signal.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <string>
#include <string_view>

#include "tavik/parsing/location.h"
#include "tavik/parsing/parse.h"
#include "tests/support/global_state.h"
#include "tavik/typing/env/env.h"
#include "tavik/typing/typedtree/printtyped.h"
#include "tavik/typing/typedtree/tast_iterator.h"
#include "tavik/typing/typedtree/tast_mapper.h"
#include "tavik/typing/typedtree/typedtree.h"
#include "tavik/typing/typedtree/zqt2annot.h"
#include "tavik/typing/typers/typemod.h"
#include "tavik/utils/clflags.h"
#include "tavik/utils/exn.h"
#include "tavik/utils/format.h"
#include "tavik/utils/lexing.h"
#include "tavik/utils/program.h"
#include "tavik/utils/warnings.h"

namespace tavik::wide_programs_test {
namespace {

std::string repeat(std::string_view s, size_t n) {
  std::string out;
  out.reserve(s.size() * n);
  for (size_t i = 0; i < n; ++i) out += s;
  return out;
}

// "a0b a1b ... a(n-1)b".
std::string numbered(std::string_view a, std::string_view b, size_t n) {
  std::string out;
  for (size_t i = 0; i < n; ++i) ((out += a) += std::to_string(i)) += b;
  return out;
}

// A program typed in the initial environment: a structure, or a signature for an interface.
struct typed {
  const Typedtree::structure* str = nullptr;
  const Typedtree::signature* sg = nullptr;
};

typed type(const std::string& source, bool interface) {
  Location::input_name = "a.qx";
  Lexing::lexbuf lb = Lexing::from_string(source);
  Location::init(lb, "a.qx");
  const Env::t* env = Typemod::initial_env(Location::none, true, std::nullopt, {});
  if (interface) return {nullptr, Typemod::transl_signature(env, Parse::interface(lb))};
  return {Typemod::type_structure(false, false, std::nullopt, env, Parse::implementation(lb)).str,
          nullptr};
}

std::string dump(const typed& t) {
  return t.str ? Format::asprintf("%a", Printtyped::implementation, t.str)
               : Format::asprintf("%a", Printtyped::interface, t.sg);
}

size_t lines(const std::string& s) { return size_t(std::count(s.begin(), s.end(), '\n')); }

// Dumps without locations and stamps, typing without warnings.
void quiet() {
  Clflags::locations = false;
  Clflags::unique_ids = false;
  Warnings::parse_options(false, "-a");
}

class Wide_programs : public test::Fresh_state {
 protected:
  void SetUp() override {
    Fresh_state::SetUp();
    quiet();
  }
};

struct shape {
  const char* name;
  bool interface;
  std::string (*text)(size_t n);
};

const shape wide_shapes[] = {
    {"signature items", true, [](size_t n) { return repeat("val x : int\n", n); }},
    {"structure items", false, [](size_t n) { return repeat("let _ = ()\n", n); }},
    {"constructors", false, [](size_t n) { return "type t =" + numbered(" | A", "", n); }},
    {"record fields", false,
     [](size_t n) { return "type t = {" + numbered(" f", " : int;", n) + " }"; }},
    {"tags", false, [](size_t n) { return "type t = [" + repeat(" | `A", n) + " ]"; }},
    {"methods of an object type", false,
     [](size_t n) { return "type t = < " + repeat("m : int; ", n) + ">"; }},
};

// The dump of n elements has the lines of one element more per element, on a main thread's
// stack.
#if defined(__SANITIZE_ADDRESS__)
constexpr size_t wide = 20000;
#else
constexpr size_t wide = 100000;
#endif
TEST_F(Wide_programs, WideTreesDumpOnAMainThreadsStack) {
  constexpr size_t n = wide;
  for (const shape& s : wide_shapes) {
    SCOPED_TRACE(s.name);
    const typed program = type(s.text(n), s.interface);
    std::string text;
    run_with_stack(size_t{8} << 20, [&] { text = dump(program); });
    const size_t one = lines(dump(type(s.text(1), s.interface)));
    const size_t two = lines(dump(type(s.text(2), s.interface)));
    EXPECT_EQ(lines(text), one + (n - 1) * (two - one));
    test::reset_global_state();
    quiet();
  }
}

const shape chains[] = {
    {"sequence", false, [](size_t n) { return "let f () = " + repeat("(); ", n) + "()"; }},
    {"list literal", false, [](size_t n) { return "let l = [" + repeat("1; ", n) + "1]"; }},
    {"list pattern", false,
     [](size_t n) { return "let f = function [" + repeat("_; ", n) + "_] -> 1 | _ -> 0"; }},
    {"parameters", false, [](size_t n) { return "let f" + repeat(" _", n) + " = 1"; }},
    {"lets", false, [](size_t n) { return "let v = " + repeat("let x = 1 in ", n) + "x"; }},
    {"alternatives", false,
     [](size_t n) { return "let f = function 0" + repeat(" | 0", n) + " -> 1 | _ -> 0"; }},
    {"functor parameters", false,
     [](size_t n) {
       return "module F = functor" + repeat(" (X : sig end)", n) + " -> struct end";
     }},
    {"arrows", true, [](size_t n) { return "val f : " + repeat("int -> ", n) + "int"; }},
};

// Each link is dumped deeper than the one before it (the dump has no bound on its indentation,
// so its size grows as the square of the links): a thousand links, on a stack that a frame per
// link would overflow.
TEST_F(Wide_programs, ChainsDumpWithoutAFramePerLink) {
  constexpr size_t n = 1000;
  for (const shape& c : chains) {
    SCOPED_TRACE(c.name);
    const typed long_chain = type(c.text(n), c.interface);
    std::string text;
    run_with_stack(size_t{128} << 10, [&] { text = dump(long_chain); });
    EXPECT_TRUE(text == dump(long_chain));
    EXPECT_GT(lines(text), n);
  }
}

// What follows a chain's last link: the end of the list it is the last element of, the line of
// a constructor pattern's existentials, the alternatives and arguments nested to the left.
TEST_F(Wide_programs, ChainsDumpAsTheirLinks) {
  EXPECT_EQ(dump(type(R"dump(let f g = function (1 | 2) | (3 | 4) as y -> g (); [y] | _ -> []
let h = function [z] -> z | _ :: _ :: t -> 0 | _ -> 1
module type S = sig end
module F (X : S) (Y : S) = struct end
module M = F (struct end) (struct end)
)dump",
                      false)),
            R"dump([
  structure_item 
    Tstr_value Nonrec
    [
      <def>
        pattern 
          Tpat_var "f"
        expression 
          Texp_function
          Nolabel
          [
            <case>
              pattern 
                Tpat_var "g"
              expression 
                Texp_function
                Nolabel
                [
                  <case>
                    pattern 
                      Tpat_alias "y"
                      pattern 
                        Tpat_or
                        pattern 
                          Tpat_or
                          pattern 
                            Tpat_constant Const_int 1
                          pattern 
                            Tpat_constant Const_int 2
                        pattern 
                          Tpat_or
                          pattern 
                            Tpat_constant Const_int 3
                          pattern 
                            Tpat_constant Const_int 4
                    expression 
                      Texp_sequence
                      expression 
                        Texp_apply
                        expression 
                          Texp_ident "g"
                        [
                          <arg>
                            Nolabel
                            expression 
                              Texp_construct "()"
                              []
                        ]
                      expression 
                        Texp_construct "::"
                        [
                          expression 
                            Texp_ident "y"
                          expression 
                            Texp_construct "[]"
                            []
                        ]
                  <case>
                    pattern 
                      Tpat_any
                    expression 
                      Texp_construct "[]"
                      []
                ]
          ]
    ]
  structure_item 
    Tstr_value Nonrec
    [
      <def>
        pattern 
          Tpat_var "h"
        expression 
          Texp_function
          Nolabel
          [
            <case>
              pattern 
                Tpat_construct "::"
                [
                  pattern 
                    Tpat_var "z"
                  pattern 
                    Tpat_construct "[]"
                    []
                    None
                ]
                None
              expression 
                Texp_ident "z"
            <case>
              pattern 
                Tpat_construct "::"
                [
                  pattern 
                    Tpat_any
                  pattern 
                    Tpat_construct "::"
                    [
                      pattern 
                        Tpat_any
                      pattern 
                        Tpat_var "t"
                    ]
                    None
                ]
                None
              expression 
                Texp_constant Const_int 0
            <case>
              pattern 
                Tpat_any
              expression 
                Texp_constant Const_int 1
          ]
    ]
  structure_item 
    Tstr_modtype "S"
      module_type 
        Tmty_signature
        []
  structure_item 
    Tstr_module
    F
      module_expr 
        Tmod_functor "X"
        module_type 
          Tmty_ident "S"
        module_expr 
          Tmod_functor "Y"
          module_type 
            Tmty_ident "S"
          module_expr 
            Tmod_structure
            []
  structure_item 
    Tstr_module
    M
      module_expr 
        Tmod_apply
        module_expr 
          Tmod_apply
          module_expr 
            Tmod_ident "F"
          module_expr 
            Tmod_structure
            []
        module_expr 
          Tmod_structure
          []
]
)dump");
}

// A tuple nested to the left, each the first component of the next: no chain, so every level is
// a frame of each walk, which checks the stack.
TEST_F(Wide_programs, DeepTreesEndInStackOverflowInEveryWalk) {
  constexpr size_t n = 20000;
  const typed deep = type("let v = " + repeat("(", n) + "1" + repeat(", 1)", n), false);
  const Zqt2annot::context annotations{Location::none, false};
  auto overflows = [&](const std::function<void()>& walk) {
    bool overflow = false;
    run_with_stack(size_t{256} << 10, [&] {
      try {
        walk();
      } catch (const Stack_overflow&) {
        overflow = true;
      }
    });
    return overflow;
  };
  EXPECT_TRUE(overflows([&] { dump(deep); }));
  EXPECT_TRUE(overflows([&] {
    Tast_iterator::default_iterator.structure(Tast_iterator::default_iterator, deep.str);
  }));
  EXPECT_TRUE(overflows([&] { Tast_mapper::default_.structure(Tast_mapper::default_, deep.str); }));
  EXPECT_TRUE(overflows([&] {
    const Tast_iterator::iterator it = Zqt2annot::iterator(annotations);
    it.structure(it, deep.str);
  }));
}

}  // namespace
}  // namespace tavik::wide_programs_test
