// Programs wide rather than deep. Lists that the parser keeps flat (the items of a structure or
// signature, methods, constructors, record fields, tags, cases, bindings, elements, arguments)
// have no bound on their length, and neither have the chains that source writes flat but the
// tree nests (the statements of a sequence, the parameters of a function, functor or class, the
// elements of a list literal or pattern, the arrows of a type, lets, alternatives): the source
// printer and the raw dump get through 10^5 of each on a main thread's 8 MiB stack, and print
// the text that a few of them print, repeated. Chains broken by other forms print as their links
// do one by one.
#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <type_traits>

#include "tavik/parsing/ast_helper.h"
#include "tavik/parsing/lexer.h"
#include "tavik/parsing/parse.h"
#include "tavik/parsing/pprintast.h"
#include "tavik/parsing/printast.h"
#include "tests/parsing/round_trip.h"
#include "tests/support/global_state.h"
#include "tavik/utils/arena.h"
#include "tavik/utils/clflags.h"
#include "tavik/utils/format.h"
#include "tavik/utils/program.h"

namespace tavik::test {
namespace {

// n copies of s, by doubling: the tests' own code is not optimised.
std::string repeat(std::string_view s, size_t n) {
  const size_t length = s.size() * n;
  std::string out;
  out.reserve(length);
  if (length == 0) return out;
  out.append(s);
  while (out.size() * 2 <= length) out.append(out);
  out.append(out, 0, length - out.size());
  return out;
}

struct wide_shape {
  const char* name;
  bool interface;
  std::string (*text)(size_t n);
  bool filled = false;  // the source printer fills lines with the elements
};
const wide_shape wide_shapes[] = {
    {"structure items", false, [](size_t n) { return repeat("let x = 1\n", n); }},
    {"signature items", true, [](size_t n) { return repeat("val x : int\n", n); }},
    {"methods of an object type", false,
     [](size_t n) { return "type t = < " + repeat("m : int; ", n) + ">"; }, true},
    {"methods of a class", false,
     [](size_t n) { return "class c = object " + repeat("method m = 1\n", n) + "end"; }},
    {"methods of a class type", false,
     [](size_t n) { return "class type c = object " + repeat("method m : int\n", n) + "end"; }},
    {"constructors", false, [](size_t n) { return "type t =" + repeat(" | A", n); }},
    {"record fields", false, [](size_t n) { return "type t = {" + repeat(" f : int;", n) + " }"; }},
    {"polymorphic variant tags", false,
     [](size_t n) { return "type t = [" + repeat(" | `A", n) + " ]"; }},
    {"record expression", false,
     [](size_t n) { return "let r = {" + repeat(" f = 1;", n) + " }"; }},
    {"tuple", false, [](size_t n) { return "let t = (" + repeat("1, ", n) + "1)"; }, true},
    {"application", false, [](size_t n) { return "let v = f" + repeat(" 1", n); }, true},
    {"match cases", false,
     [](size_t n) { return "let f x = match x with" + repeat(" | 1 -> 1", n); }},
    {"let and", false, [](size_t n) { return "let x = 1" + repeat(" and x = 1", n); }},
    {"sequence", false, [](size_t n) { return "let f () = " + repeat("(); ", n) + "()"; }},
    {"list literal", false, [](size_t n) { return "let l = [" + repeat("1; ", n) + "1]"; }},
    {"list pattern", false,
     [](size_t n) { return "let f = function [" + repeat("_; ", n) + "_] -> 1"; }},
    {"function parameters", false, [](size_t n) { return "let f" + repeat(" x", n) + " = 1"; },
     true},
    {"fun parameters", false, [](size_t n) { return "let _ = fun" + repeat(" x", n) + " -> 1"; }},
    {"lets", false, [](size_t n) { return "let v = " + repeat("let x = 1 in ", n) + "x"; }},
    {"functor parameters", false,
     [](size_t n) { return "module M = F (functor" + repeat(" (X : S)", n) + " -> struct end)"; }},
    {"functor type parameters", false,
     [](size_t n) { return "module type S = functor" + repeat(" (X : S)", n) + " -> sig end"; }},
    {"class parameters", false,
     [](size_t n) { return "class c = fun" + repeat(" x", n) + " -> object end"; }, true},
    {"class type arrows", true,
     [](size_t n) { return "class c : " + repeat("int -> ", n) + "object end"; }},
    {"arrows", true, [](size_t n) { return "val f : " + repeat("int -> ", n) + "int"; }},
    {"alternatives", false,
     [](size_t n) { return "let f = function 0" + repeat(" | 0", n) + " -> 1"; }},
};

// Elements that are alike but for where they start, and start alike every p elements, add the
// same text every p elements: some before the rest (the elements of a list, the heads of a
// chain's links) and some after it (the ends of the lists that a chain's links are the last
// elements of). From the texts of n, n + p and n + 2p elements, that of n + mp.
std::string extended(const std::string& t0, const std::string& t1, const std::string& t2,
                     size_t m) {
  size_t head = 0, tail = 0;
  while (head < t0.size() && t0[head] == t1[head]) ++head;
  while (tail < t0.size() - head && t0.end()[-1 - long(tail)] == t1.end()[-1 - long(tail)]) ++tail;
  auto middle = [&](const std::string& t) { return t.substr(head, t.size() - head - tail); };
  const std::string m0 = middle(t0), m1 = middle(t1), m2 = middle(t2);
  EXPECT_TRUE(t2.starts_with(t0.substr(0, head)) && t2.ends_with(t0.substr(t0.size() - tail)));
  // m1 is before + m0 + after, and m2 is before + m1 + after.
  for (size_t at = m2.find(m1); at != std::string::npos; at = m2.find(m1, at + 1)) {
    const std::string before = m2.substr(0, at), after = m2.substr(at + m1.size());
    if (m1 != before + m0 + after) continue;
    return t0.substr(0, head) + repeat(before, m) + m0 + repeat(after, m) +
           t0.substr(t0.size() - tail);
  }
  ADD_FAILURE() << "the text does not grow alike every period";
  return "";
}

void print_source(Format::formatter& f, const Parsetree::structure& x) {
  Pprintast::structure(f, x);
}
void print_source(Format::formatter& f, const Parsetree::signature& x) {
  Pprintast::signature(f, x);
}
void print_raw(Format::formatter& f, const Parsetree::structure& x) {
  Printast::implementation(f, x);
}
void print_raw(Format::formatter& f, const Parsetree::signature& x) { Printast::interface(f, x); }

class Wide_programs : public Fresh_state {};

// About 10^5 elements (fewer under the sanitizers, whose frames are larger anyway).
#if defined(__SANITIZE_ADDRESS__)
constexpr size_t times = 556;
#else
constexpr size_t times = 2778;
#endif

template <class Tree>
void check_wide(const wide_shape& s) {
  Arena arena;
  Lexer::use_arena(arena);
  Ast_helper::arena_scope scope(arena);
  // The dump indents alike every 36 levels, and an element is a whole number of levels.
  constexpr size_t period = 36, n = times * period;
  auto from_text = [&](const std::string& source) {
    if constexpr (std::is_same_v<Tree, Parsetree::signature>)
      return parse_text([](Lexing::lexbuf& lb) { return Parse::interface(lb); }, source, s.name);
    else
      return parse_text([](Lexing::lexbuf& lb) { return Parse::implementation(lb); }, source,
                        s.name);
  };
  const Tree tree = from_text(s.text(n));
  std::string text, dumped;
  run_with_stack(size_t{8} << 20, [&] {
    text = printed([&](Format::formatter& f) { print_source(f, tree); });
    dumped = printed([&](Format::formatter& f) { print_raw(f, tree); });
  });
  auto printed_of = [&](size_t links, auto print) {
    const Tree small = from_text(s.text(links));
    return printed([&](Format::formatter& f) { print(f, small); });
  };
  auto extended_of = [&](auto print) {
    return extended(printed_of(period, print), printed_of(2 * period, print),
                    printed_of(3 * period, print), times - 1);
  };
  auto raw = [](Format::formatter& f, const Tree& t) { print_raw(f, t); };
  auto source = [](Format::formatter& f, const Tree& t) { print_source(f, t); };
  EXPECT_TRUE(dumped == extended_of(raw));
  // Lines filled with elements break where the elements fall: that text must read back.
  if (s.filled) {
    const Tree back = from_text(text);
    EXPECT_TRUE(printed([&](Format::formatter& f) { print_raw(f, back); }) == dumped);
  } else {
    EXPECT_TRUE(text == extended_of(source));
  }
  Lexer::use_default_arena();
}

TEST_F(Wide_programs, PrintOnAMainThreadsStack) {
  Clflags::locations = false;  // smaller dumps, the same walk
  for (const wide_shape& s : wide_shapes) {
    SCOPED_TRACE(s.name);
    if (s.interface)
      check_wide<Parsetree::signature>(s);
    else
      check_wide<Parsetree::structure>(s);
  }
}

// Chains broken by attributes, by parentheses and by other forms, in every printing context.
TEST_F(Wide_programs, ChainsPrintAsTheirLinks) {
  auto implementation = [](Lexing::lexbuf& lb) { return Parse::implementation(lb); };
  auto interface = [](Lexing::lexbuf& lb) { return Parse::interface(lb); };
  Parsetree::structure str =
      parse_text(implementation, R"(let f x ?(y = 1) ~z ?w (type a) (v : a) = x
let g = fun x -> fun [@a] y -> fun (type t) z -> let a = 1 in let b = 2 and c = 3 in a
let h = function A -> fun x -> x | B -> (fun y -> y) [@b]
let s = a; (fun x -> x); let y = 1 in y
let k = if c then (let x = 1 in x) else let y = 2 in fun z -> y
let m = match x with _ -> let y = 1 in fun z -> (let w = 2 in w) [@c]
type t = int -> (string -> (bool as 'a)) -> ?l:int -> x:(int -> int) -> float
type u = int -> (int -> int) [@a]
class c = fun x -> fun y -> object end
class d x ?(y = 2) = ((fun z -> object end) [@a])
module type S = functor (X : A) -> functor () -> A -> functor (_ : B) -> ((functor (Y : C) -> D) [@a])
module M = F (functor (X : S) () -> functor (Y : S) -> struct end)
module N = F (functor (X : S) -> ((functor (Y : S) -> struct end) [@a]))
let p = function [a; b] -> 1 | x :: (y :: z) -> 2 | (x :: y) [@a] :: z -> 3 | exception (x :: y) -> 4
let q = [1; 2; 3] :: [] :: [[4]]
)",
                 "the chains");
  EXPECT_EQ(printed([&](Format::formatter& f) { Pprintast::structure(f, str); }),
            R"(let f x ?(y= 1)  ~z  ?w  (type a) (v : a) = x
let g x =
  ((fun y -> fun (type t) -> fun z -> let a = 1 in let b = 2
                                                   and c = 3 in a)
  [@a ])
let h = function | A -> (fun x -> x) | B -> (((fun y -> y))[@b ])
let s = a; (fun x -> x); (let y = 1 in y)
let k = if c then let x = 1 in x else (let y = 2 in fun z -> y)
let m = match x with | _ -> let y = 1 in (fun z -> ((let w = 2 in w)[@c ]))
type t = int -> (string -> (bool as 'a)) -> ?l:int -> x:(int -> int) -> float
type u = ((int -> int -> int)[@a ])
class c x  y = object  end
class d x  ?(y= 2) = ((fun z  -> object  end)[@a ])
module type S  =
  functor (X : A) -> functor () -> A -> B -> ((functor (Y : C) -> D)[@a ])
module M = (F)(functor (X : S) -> functor () -> functor (Y : S) ->
  struct  end)
module N = (F)(functor (X : S) -> ((functor (Y : S) -> struct  end)[@a ]))
let p =
  function
  | a::b::[] -> 1
  | x::y::z -> 2
  | ((x::y)[@a ])::z -> 3
  | exception (x::y) -> 4
let q = [[1; 2; 3]; []; [4]])");
  Parsetree::signature sg = parse_text(
      interface, R"(val f : int -> (string -> (bool as 'a)) -> ?l:int -> x:(int -> int) -> float
module type S = functor (X : A) -> functor () -> A -> (functor (_ : B) -> D) [@a]
class c : int -> x:int -> object end
val g : < m : int; n : < p : int list list > > -> [ `A of int | `B of [ `C ] ] -> (module S with type t = int)
)",
      "the chains");
  EXPECT_EQ(printed([&](Format::formatter& f) { Pprintast::signature(f, sg); }),
            R"(val f : int -> (string -> (bool as 'a)) -> ?l:int -> x:(int -> int) -> float
module type S  = functor (X : A) -> functor () -> A -> ((B -> D)[@a ])
class c : int -> x:int -> object  end
val g :
  < m: int  ;n: < p: int list list   >    >  ->
    [ `A of int  | `B of [ `C ] ] -> (module S with type t = int))");
}

// What follows a chain's last link in the dump: the end of the list it is the last element of,
// and a sibling after alternatives or applications nested to the left.
TEST_F(Wide_programs, ChainsDumpAsTheirLinks) {
  Clflags::locations = false;
  Parsetree::structure str =
      parse_text([](Lexing::lexbuf& lb) { return Parse::implementation(lb); },
                 R"(let _ = function (a | b) | (c | d) -> x; [y]
module M = F (G) (X)
type t = a -> (b * c) list
)",
                 "the chains");
  EXPECT_EQ(printed([&](Format::formatter& f) { Printast::implementation(f, str); }),
            R"([
  structure_item 
    Pstr_value Nonrec
    [
      <def>
        pattern 
          Ppat_any
        expression 
          Pexp_function
          [
            <case>
              pattern 
                Ppat_or
                pattern 
                  Ppat_or
                  pattern 
                    Ppat_var "a" 
                  pattern 
                    Ppat_var "b" 
                pattern 
                  Ppat_or
                  pattern 
                    Ppat_var "c" 
                  pattern 
                    Ppat_var "d" 
              expression 
                Pexp_sequence
                expression 
                  Pexp_ident "x" 
                expression 
                  Pexp_construct "::" 
                  Some
                    expression 
                      Pexp_tuple
                      [
                        expression 
                          Pexp_ident "y" 
                        expression 
                          Pexp_construct "[]" 
                          None
                      ]
          ]
    ]
  structure_item 
    Pstr_module
    "M" 
      module_expr 
        Pmod_apply
        module_expr 
          Pmod_apply
          module_expr 
            Pmod_ident "F" 
          module_expr 
            Pmod_ident "G" 
        module_expr 
          Pmod_ident "X" 
  structure_item 
    Pstr_type Rec
    [
      type_declaration "t"  
        ptype_params =
          []
        ptype_cstrs =
          []
        ptype_kind =
          Ptype_abstract
        ptype_private = Public
        ptype_manifest =
          Some
            core_type 
              Ptyp_arrow
              Nolabel
              core_type 
                Ptyp_constr "a" 
                []
              core_type 
                Ptyp_constr "list" 
                [
                  core_type 
                    Ptyp_tuple
                    [
                      core_type 
                        Ptyp_constr "b" 
                        []
                      core_type 
                        Ptyp_constr "c" 
                        []
                    ]
                ]
    ]
]
)");
}

}  // namespace
}  // namespace tavik::test
