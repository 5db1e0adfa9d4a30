// The source printer's expressions: each form in the contexts that change its parentheses, and
// the sugar of lists, operators and indexing.
#include <gtest/gtest.h>

#include <cctype>
#include <random>
#include <stdexcept>
#include <string>
#include <vector>

#include "tavik/parsing/pprintast.h"
#include "tests/parsing/pprintast_tree.h"
#include "tests/support/parsetree_tools.h"

namespace tavik::test {
namespace {

namespace P = Pprintast;

// The row owns nothing: exp points into the tree that built it and printed at a string literal, so
// copying a row is cheap and the tree has to outlive the check.
struct row {
  const expression* exp;
  const char* printed;
};

// EXPECT_EQ rather than ASSERT_EQ lets the remaining rows run after a mismatch. A failure is
// reported at the line in this helper, not at the row, so the two strings in the message are what
// identify the row.
void expect_all(std::initializer_list<row> rows) {
  for (auto [exp, printed] : rows) EXPECT_EQ(show(P::expression, exp), printed);
}

// GoogleTest builds a new fixture for each TEST_F, so no nodes pass from one test to the next.
// Members are initialised in declaration order, which is why t has to stay first: the nodes after
// it are built from it. Within a test, one node such as x may hang under many parents, as the
// nodes are reached through pointers to const.
struct Exprs : testing::Test {
  tree t;
  const expression* x = t.ident("x");
  const expression* y = t.ident("y");
  const expression* z = t.ident("z");
  const expression* one = t.int_("1");

  const expression* field(const expression* r, std::string_view f) {
    return t.exp(t.a.make(Pexp_field{.exp = r, .field = t.lid(f)}));
  }
  const expression* array(std::initializer_list<const expression*> es) {
    return t.exp(t.a.make(Pexp_array{.exps = t.list(es)}));
  }
  // Builds from the end, because each cons cell needs its tail first: {1, 2, 3} starts at "[]" and
  // becomes 3 :: [], then 2 :: (3 :: []), then 1 :: (2 :: (3 :: [])). An empty list yields the
  // bare "[]".
  const expression* list_of(std::initializer_list<const expression*> es) {
    const expression* l = t.construct("[]");
    for (auto it = std::rbegin(es); it != std::rend(es); ++it) l = t.cons(*it, l);
    return l;
  }
  // Makes a second node over the same description and leaves e as it was. Only the description is
  // passed on, not the attributes e may already have. The attribute has an empty payload, which
  // prints as "[@a ]" with the space kept.
  const expression* with_attr(const expression* e) { return t.exp(e->pexp_desc, {t.attr("a")}); }
  // A let has no closing token, so its body runs on into whatever text follows. This makes it the
  // probe for positions that have to cut it off with parentheses.
  const expression* let1(const expression* body) { return t.let({t.vb(t.pvar("v"), one)}, body); }
  // The single case ends in z with nothing to close it, so a following "|" would be read as one
  // more case of this match.
  const expression* match1(const expression* e) { return t.match(e, {t.case_of(t.pany(), z)}); }
};

// ---- where the context adds parentheses ----

TEST_F(Exprs, MatchCasesParenthesiseWhatWouldTakeInTheNextCase) {
  // The need for parentheses passes through a let: the let in the second row stays bare, but the
  // match in its body is bracketed, since its end is also the end of the outer case. At the top
  // level the same let prints its match bare. A match used as the scrutinee needs no brackets
  // either, because "with" ends it.
  auto inner = match1(y);
  expect_all({
      {t.match(x, {t.case_of(t.pconstr("A"), inner)}), "match x with | A -> (match y with | _ -> z)"},
      {t.match(x, {t.case_of(t.pconstr("A"), let1(inner))}),
       "match x with | A -> let v = 1 in (match y with | _ -> z)"},
      {let1(inner), "let v = 1 in match y with | _ -> z"},
      {t.match(match1(x), {t.case_of(t.pany(), y)}), "match match x with | _ -> z with | _ -> y"},
      {t.match(x, {t.case_of(t.pany(), t.fun(t.pvar("a"), y))}), "match x with | _ -> (fun a -> y)"},
      {t.match(x, {t.case_of(t.pany(), t.seq(y, z))}), "match x with | _ -> (y; z)"},
      {t.match(x, {t.case_of(t.pany(), t.ifte(y, z))}), "match x with | _ -> if y then z"},
  });
}

// Without parentheses the second and third rows would print the same text, "if x then if y then z
// else 1", although the else belongs to the outer conditional in one and to the inner in the
// other. An "else if" chain has no such double reading and stays bare. A let in the then branch is
// ended by the "else" here, while in the else branch nothing ends it, so there it is bracketed.
TEST_F(Exprs, ConditionalsParenthesiseNestedConditionalsAndSequences) {
  expect_all({
      {t.ifte(t.ifte(x, y), z), "if (if x then y) then z"},
      {t.ifte(x, t.ifte(y, z), one), "if x then (if y then z) else 1"},
      {t.ifte(x, t.ifte(y, z, one)), "if x then (if y then z else 1)"},
      {t.ifte(x, y, t.ifte(z, one)), "if x then y else if z then 1"},
      {t.ifte(x, t.seq(y, z)), "if x then (y; z)"},
      {t.ifte(x, y, t.seq(z, one)), "if x then y else (z; 1)"},
      {t.ifte(t.seq(x, y), z), "if (x; y) then z"},
      {t.ifte(x, let1(y), let1(z)), "if x then let v = 1 in y else (let v = 1 in z)"},
      {t.ifte(x, t.fun(t.pvar("a"), y)), "if x then fun a -> y"},
  });
}

// Since ";" groups to the right, x; (y; z) can drop its parentheses and (x; y); z cannot. An
// attribute stops the flattening on either side, because it belongs to the inner sequence and
// needs that node's own brackets. On the left of ";" a let or a match would swallow the rest,
// whereas an "if" branch stops at ";" and stays bare.
TEST_F(Exprs, SequencesFlattenToTheRightOnly) {
  expect_all({
      {t.seq(x, t.seq(y, z)), "x; y; z"},
      {t.seq(t.seq(x, y), z), "(x; y); z"},
      {t.seq(with_attr(t.seq(x, y)), z), "(((x; y))[@a ]); z"},
      {t.seq(x, with_attr(t.seq(y, z))), "x; (((y; z))[@a ])"},
      {t.seq(let1(x), y), "(let v = 1 in x); y"},
      {t.seq(x, let1(y)), "x; (let v = 1 in y)"},
      {t.seq(t.ifte(x, y), z), "if x then y; z"},
      {t.seq(match1(x), y), "(match x with | _ -> z); y"},
      {let1(let1(x)), "let v = 1 in let v = 1 in x"},
      {list_of({let1(x)}), "[(let v = 1 in x)]"},
      // An array element goes through the simple level, whose parentheses do not clear the
      // context, and then through the guard.
      {array({let1(x), t.seq(y, z)}), "[|((let v = 1 in x));((y; z))|]"},
  });
}

// The last row keeps two trees apart: applying (f x) to y is two nested applications, while "f x
// y" is a single one with two arguments. Field access binds tighter than application, so "x.f y.g"
// needs no brackets. An application used as an operand is bracketed even though it binds tighter
// than "+".
TEST_F(Exprs, ArgumentsAndOperandsParenthesiseLooseForms) {
  expect_all({
      {t.apply(field(x, "f"), {field(y, "g")}), "x.f y.g"},
      {t.apply(t.ident("f"), {t.apply(t.ident("g"), {x})}), "f (g x)"},
      {t.apply(t.ident("f"), {t.ifte(x, y)}), "f (if x then y)"},
      {t.apply(t.ident("f"), {t.construct("Some", x)}), "f (Some x)"},
      {t.apply(t.ident("f"), {t.construct("None")}), "f None"},
      {t.infix("*", t.infix("+", x, y), t.infix("-", z, one)), "(x + y) * (z - 1)"},
      {t.infix("+", x, t.apply(t.ident("f"), {y})), "x + (f y)"},
      {t.infix("+", x, t.int_("-1")), "x + (-1)"},
      {t.apply(t.apply(t.ident("f"), {x}), {y}), "(f x) y"},
  });
}

// ---- each form ----

TEST_F(Exprs, Forms) {
  // The parameter is auto because each form has its own description type. The description is moved
  // into the tree's allocator and then wrapped in an expression node without attributes.
  auto e = [&](auto desc) { return t.exp(t.a.make(std::move(desc))); };
  // A constructor with an empty argument tuple. It prints a space after its name, hence the two
  // spaces in the expected "let exception E  in x".
  auto* ext_ctor = t.a.make(extension_constructor{
      .pext_name = t.name("E"),
      .pext_kind = t.a.make(Pext_decl{.args = t.a.make(Pcstr_tuple{})}),
      .pext_loc = t.l});
  auto open = [&](Asttypes::override_flag o) {
    return t.a.make(open_declaration{.popen_expr = t.mod_ident("M"), .popen_override = o, .popen_loc = t.l});
  };
  auto* int_t = t.tconstr("int");
  // Spaces and line breaks are part of the expected text. A label or field prints alone when its
  // value is the plain variable of the same name: label a with variable a gives "~a", field a with
  // variable a gives "a". An attribute on that variable turns the short form off, because the
  // attribute would have nowhere to go, and so does a qualified path after a label, as in
  // "~a:M.a".
  expect_all({
      {t.exp(constant_node<Pexp_unreachable>()), "."},
      {with_attr(x), "((x)[@a ])"},
      {t.exp(x->pexp_desc, {t.attr("a", one), t.attr("b")}), "((x)[@a 1][@b ])"},
      {e(Pexp_function{.cases = t.list({t.case_of(t.pconstr("A"), x), t.case_of(t.pany(), y, z)})}),
       "function | A -> x | _ when z -> y"},
      {t.fun(t.pvar("a"), t.fun(t.pvar("b"), x)), "fun a -> fun b -> x"},
      {t.fun(t.pvar("a"), x, t.labelled("a")), "fun ~a -> x"},
      {t.fun(t.pvar("b"), x, t.labelled("a")), "fun ~a:b -> x"},
      {t.fun(t.pvar("a"), x, t.optional("a")), "fun ?a -> x"},
      {t.fun(t.pvar("a"), x, t.optional("a"), one), "fun ?(a= 1) -> x"},
      {t.fun(t.pvar("b"), x, t.optional("a")), "fun ?a:b -> x"},
      {t.fun(t.pvar("b"), x, t.optional("a"), one), "fun ?a:(b= 1) -> x"},
      // After "?a:" the grammar takes a bare name or "_" only.
      {t.fun(t.pany(), x, t.optional("a")), "fun ?a:_ -> x"},
      {t.fun(t.pconstr("A"), x, t.optional("a")), "fun ?a:(A) -> x"},
      {t.fun(t.pvar("+"), x, t.optional("a")), "fun ?a:((+)) -> x"},
      {t.fun(t.ptuple({t.pvar("b"), t.pany()}), x, t.optional("a")), "fun ?a:((b, _)) -> x"},
      {t.fun(t.pconstr("A"), x, t.labelled("a")), "fun ~a:(A) -> x"},
      {t.fun(t.pconstr("Some", t.pvar("b")), x), "fun (Some b) -> x"},
      {e(Pexp_newtype{.name = t.name("t"), .body = x}), "fun (type t) -> x"},
      {e(Pexp_try{.exp = x, .cases = t.list({t.case_of(t.pconstr("E"), y)})}), "try x with | E -> y"},
      {t.let({t.vb(t.pvar("a"), x), t.vb(t.pvar("b"), y)}, z, Asttypes::rec_flag::Rec),
       "let rec a = x\nand b = y in z"},
      {e(Pexp_letmodule{.name = {t.s("M"), t.l}, .mod = t.mod_ident("N"), .body = x}),
       "let module M = N in x"},
      {e(Pexp_letmodule{.name = {std::nullopt, t.l}, .mod = t.mod_ident("N"), .body = x}),
       "let module _ = N in x"},
      {e(Pexp_letexception{.constructor = ext_ctor, .body = x}), "let exception E  in x"},
      {e(Pexp_open{.decl = open(Asttypes::override_flag::Fresh), .body = x}), "let open M in x"},
      {e(Pexp_open{.decl = open(Asttypes::override_flag::Override), .body = x}), "let open! M in x"},
      {t.construct("Some", x), "Some x"},
      {t.construct("Some", t.etuple({x, y})), "Some (x, y)"},
      {t.construct("M.C", t.apply(t.ident("f"), {x})), "M.C (f x)"},
      {e(Pexp_variant{.tag = t.s("A"), .arg = x}), "`A x"},
      {e(Pexp_variant{.tag = t.s("A")}), "`A"},
      {e(Pexp_setfield{.record = x, .field = t.lid("f"), .value = t.infix("+", y, one)}), "x.f <- (y + 1)"},
      {e(Pexp_new{.lid = t.lid("M.c")}), "new M.c"},
      {e(Pexp_setinstvar{.name = t.name("v"), .value = t.infix("+", y, one)}), "v <- y + 1"},
      {e(Pexp_override{.fields = t.list({std::pair{t.name("a"), x}, std::pair{t.name("b"), y}})}),
       "{<a = x;b = y>}"},
      {e(Pexp_assert{.exp = t.apply(t.ident("f"), {x})}), "assert (f x)"},
      {e(Pexp_lazy{.exp = x}), "lazy x"},
      {e(Pexp_poly{.exp = x}), "!poly! x"},
      {e(Pexp_poly{.exp = x, .type = int_t}), "(!poly! x : int)"},
      {e(Pexp_extension{.ext = t.ext("e")}), "[%e ]"},
      {field(t.apply(t.ident("f"), {x}), "M.g"), "(f x).M.g"},
      {e(Pexp_send{.exp = x, .method = t.name("m")}), "x#m"},
      {e(Pexp_pack{.mod = t.mod_ident("M")}), "(module M)"},
      {t.etuple({x, t.etuple({y, z})}), "(x, (y, z))"},
      {e(Pexp_constraint{.exp = t.infix("+", x, y), .type = int_t}), "(x + y : int)"},
      {e(Pexp_coerce{.exp = x, .to = int_t}), "(x :> int)"},
      {e(Pexp_coerce{.exp = x, .from = t.tconstr("bool"), .to = int_t}), "(x : bool  :> int)"},
      {e(Pexp_record{.fields = t.list({std::pair{t.lid("a"), t.ident("a")}, std::pair{t.lid("b"), one}})}),
       "{ a; b = 1 }"},
      {e(Pexp_record{.fields = t.list({std::pair{t.lid("M.a"), t.ident(t.path("M.a"))}}), .base = x}),
       "{ x with M.a }"},
      {e(Pexp_record{.fields = t.list({std::pair{t.lid("a"), with_attr(t.ident("a"))}})}),
       "{ a = ((a)[@a ]) }"},
      {array({x, y}), "[|x;y|]"},
      {e(Pexp_while{.cond = x, .body = t.seq(y, z)}), "while x do y; z done"},
      {e(Pexp_for{.pat = t.pvar("i"), .start = one, .stop = x, .direction = Asttypes::direction_flag::Down, .body = y}),
       "for i = 1 downto x do y done"},
      {t.apply(t.ident("f"), {{t.labelled("a"), t.ident("a")}, {t.optional("b"), t.ident("b")}}),
       "f ~a ?b"},
      {t.apply(t.ident("f"), {{t.labelled("a"), t.ident(t.path("M.a"))}, {t.optional("b"), x}}),
       "f ~a:M.a ?b:x"},
      {t.apply(t.ident("f"), {{t.labelled("a"), with_attr(t.ident("a"))}}), "f ~a:((a)[@a ])"},
  });
}

TEST_F(Exprs, BindingOperators) {
  auto bop = [&](std::string_view op, const pattern* p, const expression* e) {
    return t.a.make(binding_op{.pbop_op = t.name(op), .pbop_pat = p, .pbop_exp = e, .pbop_loc = t.l});
  };
  // The body is z in each tree built here and ands may be empty. Inside its own initialiser the
  // name letop already means this variable, so the node type has to be written with its qualifier.
  auto letop = [&](const binding_op* first, std::initializer_list<const binding_op*> ands) {
    return t.exp(t.a.make(Pexp_letop{
        .op = t.a.make(Parsetree::letop{.let_ = first, .ands = t.list(ands), .body = z})}));
  };
  // With no "and" clause the line break falls directly before " in", giving "M.x\n in z". The
  // second row also shows that a bound value M.x is written out in full although its last part
  // matches the pattern x.
  expect_all({
      {letop(bop("let*", t.pvar("x"), y), {bop("and*", t.pvar("y"), y)}),
       "let* x = y\nand* y in z"},
      {letop(bop("let+", t.pvar("x"), t.ident(t.path("M.x"))), {}), "let+ x = M.x\n in z"},
  });
}

// ---- the sugar of constructors and applications ----

TEST_F(Exprs, ListsAndConsChains) {
  // An attributed "[]" cannot be the end of a bracketed list: "[1]" has no place for the
  // attribute, so the chain falls back to "::" with the attributed nil as its last operand.
  auto nil_with_attr = with_attr(t.construct("[]"));
  // The bracket form needs a chain that ends in a plain "[]"; one that ends in x prints as "1 :: 2
  // :: x". A sequence as an element is bracketed, because ";" separates the elements and "[x; y]"
  // would be a list of two.
  expect_all({
      {list_of({one, t.int_("2"), t.int_("3")}), "[1; 2; 3]"},
      {list_of({t.seq(x, y)}), "[(x; y)]"},
      {t.cons(one, nil_with_attr), "1 :: (([])[@a ])"},
      {t.cons(one, t.cons(t.int_("2"), x)), "1 :: 2 :: x"},
      {t.cons(t.apply(t.ident("f"), {x}), y), "(f x) :: y"},
      {t.apply(t.ident("f"), {t.cons(x, y)}), "f (x :: y)"},
      {t.apply(t.ident("f"), {list_of({x})}), "f [x]"},
      {t.construct("()"), "()"},
      {t.construct("[]"), "[]"},
      {t.construct("::"), "(::)"},
      {t.construct("M.[]", x), "M.[] x"},
  });
}

// "::" with an argument that is not a pair prints as a plain constructor instead of recursing;
// "()" and "[]" given an argument print as plain constructors too, keeping the argument.
TEST_F(Exprs, ConstructorsWithoutSugar) {
  // The infix form asks for a tuple of exactly two parts with no attributes of its own. Three
  // parts, or an attributed pair, give the prefix "(::)". In a chain only the cell that breaks the
  // rule changes, so "x :: ((::) y)" keeps its first "::".
  expect_all({
      {t.construct("::", x), "(::) x"},
      {t.construct("::", t.etuple({x, y, z})), "(::) (x, y, z)"},
      {t.cons(x, t.construct("::", y)), "x :: ((::) y)"},
      {t.construct("::", with_attr(t.etuple({x, y}))), "(::) (((x, y))[@a ])"},
      {t.construct("()", x), "() x"},
      {t.construct("[]", x), "[] x"},
  });
}

// The infix form needs an unqualified operator without attributes and exactly two unlabelled
// arguments. One argument, three, a label, a path such as M.(+) or an attribute on the operator
// give an ordinary application of the bracketed name. An attribute on the whole application leaves
// the infix form as it is.
TEST_F(Exprs, InfixAndPrefixOperators) {
  // Before a variable this operator shortens to "-", but before a literal it keeps its tilde: "-
  // 1" would read back as the constant -1 and not as an application to 1.
  auto minus = t.ident("~-");
  // The spaces in "( * )" and "( let* )" matter, since "(*" opens a comment and "*)" closes one.
  expect_all({
      {t.infix("+", x, y), "x + y"},
      {t.infix("mod", x, y), "x mod y"},
      {t.infix("::", x, y), "x :: y"},
      {t.apply(t.ident("+"), {x, y, z}), "(+) x y z"},
      {t.apply(t.ident("*"), {{t.nolabel(), x}, {t.labelled("l"), y}}), "( * ) x ~l:y"},
      {t.apply(t.ident("+"), {x}), "(+) x"},
      {t.apply(minus, {one}), "~- 1"},
      {t.apply(minus, {x}), "- x"},
      {t.apply(t.ident("~-."), {x}), "-. x"},
      {t.apply(t.ident("~+"), {one}), "~+ 1"},
      {t.apply(t.ident("!"), {x}), "!x"},
      {t.apply(t.ident("!"), {t.apply(t.ident("f"), {x})}), "!(f x)"},
      {t.apply(t.ident("!!"), {x}), "!! x"},
      {t.apply(t.ident("?-"), {x, y}), "(?-) x y"},
      {t.apply(t.ident(t.dot(t.path("M"), "+")), {x, y}), "M.(+) x y"},
      {t.exp(t.apply(t.ident("+"), {x, y})->pexp_desc, {t.attr("a")}), "((x + y)[@a ])"},
      {t.apply(t.exp(t.ident("+")->pexp_desc, {t.attr("a")}), {x, y}), "(((+))[@a ]) x y"},
      {t.apply(t.ident("let*"), {x, y}), "( let* ) x y"},
  });
}

TEST_F(Exprs, IndexNotations) {
  auto call = [&](std::string_view path, std::initializer_list<const expression*> args) {
    return t.apply(t.ident(t.path(path)), args);
  };
  // These names contain dots and brackets of their own, so they are given to ident whole, not
  // taken apart as a path as in call.
  auto op = [&](std::string_view name, std::initializer_list<const expression*> args) {
    return t.apply(t.ident(name), args);
  };
  auto* i = t.ident("i");
  auto* j = t.ident("j");
  auto* v = t.ident("v");
  auto* a = t.ident("a");
  // The argument count has to fit the notation exactly: Array.get takes the array and one index,
  // Array2.get the array and two, and a set form one value more. Any other count, a label, or a
  // longer path such as M.Array.get prints as an ordinary application. Brackets around an index
  // differ by notation: "i + 1" is bare in "a.(i + 1)" but bracketed in the big array and the
  // user-defined forms. A leading dot alone does not make an index operator, as ".foo" and ".-"
  // show.
  expect_all({
      {call("Array.get", {a, i}), "a.(i)"},
      {call("Array.set", {a, i, v}), "a.(i) <- v"},
      {call("Array.get", {a, i, j}), "Array.get a i j"},
      {call("Array.set", {a, i}), "Array.set a i"},
      {call("Array.get", {a}), "Array.get a"},
      {call("Array.get", {a, t.infix("+", i, one)}), "a.(i + 1)"},
      {call("String.get", {a, i}), "a.[i]"},
      {call("String.set", {a, i, t.apply(t.ident("f"), {v})}), "a.[i] <- (f v)"},
      {call("Bigarray.Array1.get", {a, i}), "a.{i}"},
      {call("Bigarray.Array2.get", {a, i, j}), "a.{i,j}"},
      {call("Bigarray.Array3.set", {a, i, j, one, v}), "a.{i,j,1} <- v"},
      {call("Bigarray.Genarray.get", {a, array({i, j, one, v})}), "a.{i,j,1,v}"},
      {call("Bigarray.Genarray.get", {a, i}), "Bigarray.Genarray.get a i"},
      {call("Bigarray.Array2.get", {a, t.infix("+", i, one), j}), "a.{(i + 1),j}"},
      {call("M.Array.get", {a, i}), "M.Array.get a i"},
      {call("List.get", {a, i}), "List.get a i"},
      {t.apply(t.ident(t.path("Array.get")), {{t.nolabel(), a}, {t.labelled("i"), i}}),
       "Array.get a ~i"},
      {call("Array.get", {t.apply(t.ident("f"), {a}), i}), "(f a).(i)"},
      {op(".%()", {a, i}), "a.%(i)"},
      {op(".%()", {a, t.infix("+", i, one)}), "a.%((i + 1))"},
      {op(".%{;..}", {a, array({i, j})}), "a.%{i;j}"},
      {op(".%[]<-", {a, i, v}), "a.%[i] <- v"},
      {op(".%[]<-", {a, i}), "(.%[]<-) a i"},
      {op(".%()", {a, i, j}), "(.%()) a i j"},
      {t.apply(t.ident(t.dot(t.path("M"), ".%()")), {a, i}), "a.M.%(i)"},
      {op(".foo", {a, i}), "(.foo) a i"},
      {op(".-", {a, i}), "(.-) a i"},
  });
}

// Forms whose printed text would read back as another tree, or not at all, if printed bare.
TEST_F(Exprs, FormsThatWouldReadBackAsAnotherTree) {
  auto e = [&](auto desc) { return t.exp(t.a.make(std::move(desc))); };
  auto call = [&](std::string_view path, std::initializer_list<const expression*> args) {
    return t.apply(t.ident(t.path(path)), args);
  };
  auto op = [&](std::string_view name, std::initializer_list<const expression*> args) {
    return t.apply(t.ident(name), args);
  };
  // The field name is fixed to x, so the rows vary only the record and the assigned value.
  auto setfield = [&](const expression* r, const expression* v) {
    return e(Pexp_setfield{.record = r, .field = t.lid("x"), .value = v});
  };
  auto* a = t.ident("a");
  auto* i = t.ident("i");
  auto* j = t.ident("j");
  auto* zero = t.int_("0");
  // Left bare, this constructor would change its role with what follows: "A.x" names x in module
  // A, and "A 1" is the constructor with an argument, not an application of A to 1.
  auto* ctor = t.construct("A");
  // A tag cannot begin a module path, so "`A.x" stands bare, but as a function it needs brackets,
  // because "`A x" is the tag carrying x.
  auto* tag = e(Pexp_variant{.tag = t.s("A")});
  // The brackets before "." depend on the literal: "1.x" would start as a float, while "1."
  // already holds its dot and gives "1..x". "true" and "()" cannot be module names, so they stay
  // bare too.
  expect_all({
      // A "[]" with an argument ends no list.
      {t.cons(x, t.construct("[]", one)), "x :: ([] 1)"},
      {t.cons(x, t.cons(y, t.construct("[]", one))), "x :: y :: ([] 1)"},
      // Before ".", an integer would be a float and a constructor a module path.
      {field(one, "x"), "(1).x"},
      {field(t.int_("0x1"), "x"), "(0x1).x"},
      {field(t.int_("-1"), "x"), "(-1).x"},
      {field(t.exp(t.a.make(Pexp_constant{.value = t.a.make(PConst_float{.literal = t.s("1.")})})), "x"),
       "1..x"},
      {setfield(one, t.int_("2")), "(1).x <- 2"},
      {op(".+()<-", {zero, x, one}), "(0).+(x) <- 1"},
      {call("Array.get", {zero, i}), "(0).(i)"},
      {field(ctor, "x"), "(A).x"},
      {field(t.construct("M.A"), "x"), "(M.A).x"},
      {call("Array.get", {ctor, zero}), "(A).(0)"},
      {setfield(ctor, one), "(A).x <- 1"},
      {t.apply(t.ident(t.dot(t.path("M"), ".%()")), {ctor, i}), "(A).M.%(i)"},
      {field(t.construct("true"), "x"), "true.x"},
      {field(t.construct("()"), "x"), "().x"},
      {field(tag, "x"), "`A.x"},
      // The value of an assignment to an instance variable, and of an overridden field, stops
      // at ";".
      {e(Pexp_setinstvar{.name = t.name("x"), .value = t.seq(a, y)}), "x <- (a; y)"},
      {t.seq(e(Pexp_setinstvar{.name = t.name("x"), .value = a}), y), "x <- a; y"},
      {e(Pexp_override{.fields = t.list({std::pair{t.name("x"), t.seq(a, y)},
                                          std::pair{t.name("y"), let1(a)}})}),
       "{<x = (a; y);y = (let v = 1 in a)>}"},
      // An operator of several indices takes an array of two or more, without attributes, and
      // its indices stop at ";".
      {op(".%[;..]", {a, i}), "(.%[;..]) a i"},
      {op(".%[;..]", {a, array({i})}), "(.%[;..]) a [|i|]"},
      {op(".%[;..]", {a, array({})}), "(.%[;..]) a [||]"},
      {op(".%[;..]", {a, with_attr(array({i, j}))}), "(.%[;..]) a (([|i;j|])[@a ])"},
      {op(".%[;..]", {a, array({i, j})}), "a.%[i;j]"},
      {op(".%{;..}", {a, array({t.seq(i, j), let1(i)})}), "a.%{(i; j);(let v = 1 in i)}"},
      {op(".%{;..}<-", {a, array({i, j}), x}), "a.%{i;j} <- x"},
      {op(".%(;)", {a, i}), "(.%(;)) a i"},
      // The general big array takes four indices or more; one, two or three read back as the
      // fixed-dimension forms, a tuple in one index as several.
      {call("Bigarray.Genarray.get", {a, array({i})}), "Bigarray.Genarray.get a [|i|]"},
      {call("Bigarray.Genarray.get", {a, array({i, j, one})}), "Bigarray.Genarray.get a [|i;j;1|]"},
      {call("Bigarray.Genarray.get", {a, array({})}), "Bigarray.Genarray.get a [||]"},
      {call("Bigarray.Genarray.set", {a, array({i, j, one, zero}), x}), "a.{i,j,1,0} <- x"},
      {call("Bigarray.Array1.get", {a, t.etuple({i, j})}), "Bigarray.Array1.get a (i, j)"},
      {call("Bigarray.Array2.get", {a, t.etuple({i, j}), one}), "a.{(i, j),1}"},
      // A constructor or a tag without argument as a function.
      {t.apply(ctor, {one}), "(A) 1"},
      {t.apply(ctor, {x, y}), "(A) x y"},
      {t.apply(tag, {x}), "(`A) x"},
      {t.apply(t.construct("[]"), {x}), "([]) x"},
      {t.apply(t.construct("()"), {x}), "(()) x"},
      {t.apply(t.construct("A", one), {x}), "(A 1) x"},
      // Loops are bracketed by their keywords but are no atoms to the grammar.
      {t.apply(t.ident("f"), {e(Pexp_while{.cond = x, .body = y})}), "f (while x do y done)"},
      {t.apply(t.ident("f"), {{t.labelled("l"), e(Pexp_while{.cond = x, .body = y})}}),
       "f ~l:(while x do y done)"},
      {e(Pexp_variant{.tag = t.s("A"), .arg = e(Pexp_for{.pat = t.pvar("i"), .start = one, .stop = x,
                                                          .direction = Asttypes::direction_flag::Up,
                                                          .body = y})}),
       "`A (for i = 1 to x do y done)"},
      {t.infix("+", e(Pexp_while{.cond = x, .body = y}), one), "(while x do y done) + 1"},
      // After "?l:" only a name or "_" stands bare.
      {t.fun(t.pint("1"), x, t.optional("l")), "fun ?l:(1) -> x"},
  });
}

// ---- generated trees read back ----

// Reads the printed text of the generated trees below back, by the language's own precedence:
// ";" loosest; "let" and "if" take in what follows them ("let" a sequence too, "if" branches
// not); then "+" and "*" (left associative, "*" tighter); then application; then atoms.
class reader {
 public:
  // A run of letters and digits is one token and any other character is a token by itself, so
  // "x1+12" gives "x1", "+" and "12". This fits the generated trees, whose operators and
  // punctuation are one character long; an operator such as "::" would arrive as two tokens.
  reader(tree& t, std::string_view text) : t_(t) {
    for (size_t i = 0; i < text.size();) {
      char c = text[i];
      // The character functions are undefined for negative values other than EOF, and plain char
      // may be signed, hence the casts here and below.
      if (std::isspace(static_cast<unsigned char>(c))) {
        ++i;
      } else if (std::isalnum(static_cast<unsigned char>(c))) {
        size_t j = i;
        while (j < text.size() && std::isalnum(static_cast<unsigned char>(text[j]))) ++j;
        // The token is a view into the caller's text, so that string has to outlive the reader.
        tokens_.emplace_back(text.substr(i, j - i));
        i = j;
      } else {
        tokens_.emplace_back(text.substr(i, 1));
        ++i;
      }
    }
  }
  // The tree, or null when the text is not one expression of the subset.
  const expression* read() {
    // Leftover tokens give null, while a token missing in the middle throws from expect or from
    // at(). A caller has to handle both outcomes.
    auto* e = expr();
    return pos_ == tokens_.size() ? e : nullptr;
  }

 private:
  // At the end of the input this yields an empty view. No token is empty, so accept then fails
  // without a bounds check of its own.
  std::string_view peek() const { return pos_ < tokens_.size() ? tokens_[pos_] : ""; }
  // The position moves only on a match, so a failed accept can be followed by a try for another
  // token.
  bool accept(std::string_view tok) {
    if (peek() != tok) return false;
    ++pos_;
    return true;
  }
  void expect(std::string_view tok) {
    if (!accept(tok)) throw std::runtime_error("expected " + std::string(tok));
  }
  // These words end an application. Without the check, "if f x then y" would take "then" and "y"
  // as further arguments of f.
  static bool keyword(std::string_view s) {
    return s == "if" || s == "then" || s == "else" || s == "let" || s == "in";
  }
  bool atom_start() const {
    auto s = peek();
    // The emptiness test has to come before s[0], since peek returns an empty view at the end.
    return s == "(" || (!s.empty() && std::isalnum(static_cast<unsigned char>(s[0])) && !keyword(s));
  }

  // Recursing on the right side turns "x; y; z" into x; (y; z), the shape that the printer writes
  // without parentheses.
  const expression* expr() {
    auto* e = expr_no_seq();
    return accept(";") ? t_.seq(e, expr()) : e;
  }
  const expression* expr_no_seq() {
    if (accept("if")) {
      // The condition may be a full sequence, because "then" ends it.
      auto* c = expr();
      expect("then");
      // Branches stop before ";", so "if x then y; z" is read as a sequence whose first part is
      // the conditional.
      auto* th = expr_no_seq();
      // The innermost open "if" sees the "else" first and takes it, so an else meant for an outer
      // conditional reads back correctly only if the inner one was printed in parentheses.
      if (accept("else")) return t_.ifte(c, th, expr_no_seq());
      return t_.ifte(c, th);
    }
    if (accept("let")) {
      auto* p = t_.pvar(tokens_.at(pos_++));
      expect("=");
      auto* bound = expr();
      expect("in");
      // The body is read with expr, so it takes in any ";" that follows: "let v = 1 in x; y" is a
      // let over a sequence.
      return t_.let({t_.vb(p, bound)}, expr());
    }
    // "if" and "let" are recognised only at the start of this level. As an operand or argument
    // they can be read only through the parentheses that atom handles, so missing brackets there
    // make the read fail.
    return sum();
  }
  // The loop wraps the result so far as the left operand, so "a + b + c" becomes (a + b) + c.
  // Operands come from product, which makes "*" bind tighter.
  const expression* sum() {
    auto* e = product();
    while (accept("+")) e = t_.infix("+", e, product());
    return e;
  }
  const expression* product() {
    auto* e = application();
    while (accept("*")) e = t_.infix("*", e, application());
    return e;
  }
  // The atoms after the first become the arguments of one node, so "f x y" is one application with
  // two arguments, while "(f x) y" gives two nested ones.
  const expression* application() {
    auto* f = atom();
    std::vector<const expression*> args;
    while (atom_start()) args.push_back(atom());
    // A lone atom is returned as it is, so no application without arguments is built.
    if (args.empty()) return f;
    std::vector<std::pair<const arg_label*, const expression*>> labelled;
    for (auto* a : args) labelled.push_back({t_.nolabel(), a});
    return t_.exp(t_.a.make(Pexp_apply{.fn = f, .args = t_.list(labelled)}));
  }
  // Parentheses group but leave no node behind: "((x))" gives the same tree as "x". Redundant
  // brackets in the printed text therefore do not count as a difference; only missing ones do.
  const expression* atom() {
    if (accept("(")) {
      auto* e = expr();
      expect(")");
      return e;
    }
    // The checked at() turns a text that ends too early into an exception.
    std::string_view s = tokens_.at(pos_++);
    if (std::isdigit(static_cast<unsigned char>(s[0]))) return t_.int_(s);
    return t_.ident(s);
  }

  // The nodes are built in the caller's tree, so they outlive the reader but not that tree.
  tree& t_;
  std::vector<std::string_view> tokens_;
  size_t pos_ = 0;
};

// A random expression of the subset the reader knows.
const expression* generate(tree& t, std::mt19937& rng, int depth) {
  // Gives a value from 0 to n - 1; n must be positive.
  auto pick = [&](int n) { return static_cast<int>(rng() % n); };
  auto sub = [&] { return generate(t, rng, depth - 1); };
  // Leaves are x0 to x2 or the integers 0 to 9. Negative numbers are left out because the reader
  // has no minus sign.
  if (depth == 0) return pick(2) ? t.ident("x" + std::to_string(pick(3))) : t.int_(std::to_string(pick(10)));
  // Each form recurses at depth - 1, so every branch ends in a leaf after exactly depth steps.
  // Types play no part: an integer may stand as a function, since only the syntax is compared. A
  // form added here has to be added to the reader as well.
  switch (pick(8)) {
    // One-argument and two-argument applications are both generated, so nested calls and calls
    // with several arguments have to stay distinct in print.
    case 0: return t.apply(sub(), {sub()});
    case 1: return t.apply(sub(), {sub(), sub()});
    case 2: return t.infix("+", sub(), sub());
    case 3: return t.infix("*", sub(), sub());
    case 4: return t.ifte(sub(), sub());
    case 5: return t.ifte(sub(), sub(), sub());
    case 6: return t.seq(sub(), sub());
    default: return t.let({t.vb(t.pvar("v"), sub())}, sub());
  }
}

// Whatever the nesting, the printed text reads back as the same tree: every form that would
// take in the text after it, or bind looser than its position allows, is put in parentheses.
TEST(PprintastExprProperty, PrintedExpressionsReadBackAsTheSameTree) {
  // The constant seed makes a failing run repeatable with the same build.
  std::mt19937 rng(20261217);
  for (int i = 0; i < 1000; ++i) {
    // A new tree for each round lets the nodes of the previous one go.
    tree t;
    // The depth cycles through 1, 2, 3 and 4: i = 0 gives 1, i = 3 gives 4 and i = 4 gives 1
    // again. As a form has at most three parts, a tree of depth 4 has at most 81 leaves.
    auto* e = generate(t, rng, 1 + i % 4);
    // The text needs a named variable: the reader keeps views into it, and the assertions below
    // print it.
    std::string text = P::string_of_expression(e);
    const expression* back = nullptr;
    // An exception from the reader leaves back null, so the assertion after it reports the
    // offending text instead of the exception ending the test without it.
    try {
      back = reader(t, text).read();
    } catch (const std::exception&) {
    }
    // ASSERT ends the test here, so the comparison below does not receive a null tree.
    ASSERT_NE(back, nullptr) << text;
    // An empty string from tree_difference means that the two trees match.
    ASSERT_EQ(tree_difference(e, back), "") << text;
  }
}

}  // namespace
}  // namespace tavik::test
