// The grammar's actions for expressions, let bindings, parameters and cases: source snippets
// parsed as expressions and compared with their raw dumps.
#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <variant>

#include "tavik/parsing/parse.h"
#include "tavik/parsing/printast.h"
#include "tavik/parsing/syntaxerr.h"
#include "tests/support/global_state.h"
#include "tavik/utils/clflags.h"
#include "tavik/utils/format.h"

namespace tavik {
namespace {

// Parses short expressions, prints their trees with Printast and compares the text with a literal
// dump, so a change in the grammar's actions or in the printer shows as a difference. Each table
// of source and dump pairs goes to check, which calls expression for each row and carries on after
// a mismatch. Dumps carry no locations unless a test asks for them; the switch is the global
// Clflags::locations, set again on each call of expression. The last test takes sources that must
// be refused and compares the kind and offsets of the error instead.
struct snippet_case {
  // The rows are string literals, which live as long as the program, so views of them are enough.
  std::string_view source;
  // Compared character by character with the trimmed output: no blanks at the ends of lines, and a
  // newline after the last one. That is why the raw literals start right after their opening
  // parenthesis and close on a line of their own.
  std::string_view dump;
};

// Has only static helpers and no state of its own; what carries over from one row to the next lies
// in globals such as Clflags::locations.
class Expression_actions_test : public test::Fresh_state {
 protected:
  // The raw dump of the expression, with or without the locations of its nodes, without the
  // spaces that end its lines.
  static std::string expression(std::string_view src, bool locations = false) {
    // Assigned on each call, true or false, because a test may check a plain table and then a
    // located one, and the flag keeps its last value.
    Clflags::locations = locations;
    Lexing::lexbuf lb = Lexing::from_string(std::string(src));
    // A refused source throws Syntaxerr::Error from here, before anything is printed. It is not
    // caught in this function: RefusedForms relies on seeing it, and in the other tests it fails
    // the test.
    const Parsetree::expression* e = Parse::expression(lb);
    std::string out;
    {
      // The formatter writes into out, so it lives in an inner block that ends before out is read.
      Format::formatter f(out);
      Printast::expression(0, f, e);
      // Text may still be pending in the formatter; without the flush the end of the dump could be
      // missing from out.
      Format::pp_print_flush(f);
    }
    std::string trimmed;
    size_t start = 0;
    // Each pass takes the text from start up to the next newline, then steps over that newline.
    // Anything after the last newline would be dropped, so the printer's output has to end in one.
    for (size_t nl; (nl = out.find('\n', start)) != std::string::npos; start = nl + 1) {
      // A view into out, valid because the loop only appends to trimmed and leaves out alone.
      const std::string_view line(out.data() + start, nl - start);
      // For "  []  " the last character that is not a blank is at 3, so four characters are kept.
      // On an empty or blank line find_last_not_of gives npos, and npos + 1 wraps round to 0,
      // which keeps nothing but the newline. Blanks inside a line stay, as the dumps of binding
      // operators show.
      trimmed.append(line.substr(0, line.find_last_not_of(' ') + 1)).push_back('\n');
    }
    return trimmed;
  }

  // Does the work for tables of any size; the template below only supplies the row count.
  static void check(const snippet_case* cases, size_t n, bool locations) {
    // EXPECT_EQ lets the remaining rows run after a mismatch, and the source printed with it tells
    // which row failed.
    for (size_t i = 0; i < n; ++i)
      EXPECT_EQ(expression(cases[i].source, locations), cases[i].dump) << cases[i].source;
  }
  // The row count is deduced from the array, so rows can be added to a table without a number to
  // keep in step. Locations are off unless the caller passes true.
  template <size_t N>
  static void check(const snippet_case (&cases)[N], bool locations = false) {
    // Three arguments fit only the overload with a pointer and a count, so this does not call
    // itself.
    check(cases, N, locations);
  }
};

// A minus folds into an integer or float literal (flipping the sign of a negative one), a float
// minus only into a float; otherwise the sign is the function `~-`, `~-.`, `~+`, `~+.`.
TEST_F(Expression_actions_test, SignsFoldIntoLiteralsOfTheirKindOnly) {
  // In -(-1) the inner minus has already made the literal -1, and the outer one takes the sign off
  // again, giving 1. Parentheses do not hinder folding, as -(1) shows. "-.1" is read as the
  // operator -. before the integer 1, not as a minus before .1; a float minus does not fold into
  // an integer, so the application of ~-. stays. A plain minus does fold into 1.5, and a plus
  // leaves a literal as it is.
  const snippet_case cases[] = {
      {"-1",
       R"(expression
  Pexp_constant PConst_int (-1,None)
)"},
      {"-(-1)",
       R"(expression
  Pexp_constant PConst_int (1,None)
)"},
      {"-(1)",
       R"(expression
  Pexp_constant PConst_int (-1,None)
)"},
      {"-.1",
       R"(expression
  Pexp_apply
  expression
    Pexp_ident "~-."
  [
    <arg>
    Nolabel
      expression
        Pexp_constant PConst_int (1,None)
  ]
)"},
      {"-. 1.5",
       R"(expression
  Pexp_constant PConst_float (-1.5,None)
)"},
      {"- 1.5",
       R"(expression
  Pexp_constant PConst_float (-1.5,None)
)"},
      {"+1",
       R"(expression
  Pexp_constant PConst_int (1,None)
)"},
      {"+. 1.5",
       R"(expression
  Pexp_constant PConst_float (1.5,None)
)"},
      {"-x",
       R"(expression
  Pexp_apply
  expression
    Pexp_ident "~-"
  [
    <arg>
    Nolabel
      expression
        Pexp_ident "x"
  ]
)"},
      {"+.x",
       R"(expression
  Pexp_apply
  expression
    Pexp_ident "~+."
  [
    <arg>
    Nolabel
      expression
        Pexp_ident "x"
  ]
)"},
  };
  // A name cannot take a sign, so -x and +.x stay applications with one unlabelled argument. Where
  // the sign function is located is checked in LocationsOfAddedNodes, as this table is compared
  // without locations.
  check(cases);
}

// Precedence and associativity: unary minus binds tighter than `**`, `::` tighter than `^`; an
// assignment and an else branch take a whole tuple; sequences nest to the right and a trailing
// semicolon adds nothing. A trailing attribute takes the right operand of a comparison but the
// whole sum; `!` binds before a field, a method call before application; a tuple ends before `:=`.
TEST_F(Expression_actions_test, OperatorsAndControlFormsGroupAsTheLevelsSay) {
  // Nesting in a dump is the grouping: the outermost node is the operator that binds last. "- a **
  // b" reads as (-a) ** b, with ** on the outside and ~- in its first argument. "a :: b ^ c" reads
  // as (a :: b) ^ c, where the cons is a constructor holding a pair and not a function call. "a +
  // b * c - d" reads as (a + (b * c)) - d, so the outer operator is the minus.
  const snippet_case cases[] = {
      {"- a ** b",
       R"(expression
  Pexp_apply
  expression
    Pexp_ident "**"
  [
    <arg>
    Nolabel
      expression
        Pexp_apply
        expression
          Pexp_ident "~-"
        [
          <arg>
          Nolabel
            expression
              Pexp_ident "a"
        ]
    <arg>
    Nolabel
      expression
        Pexp_ident "b"
  ]
)"},
      {"a :: b ^ c",
       R"(expression
  Pexp_apply
  expression
    Pexp_ident "^"
  [
    <arg>
    Nolabel
      expression
        Pexp_construct "::"
        Some
          expression
            Pexp_tuple
            [
              expression
                Pexp_ident "a"
              expression
                Pexp_ident "b"
            ]
    <arg>
    Nolabel
      expression
        Pexp_ident "c"
  ]
)"},
      {"x.f <- a, b",
       R"(expression
  Pexp_setfield
  expression
    Pexp_ident "x"
  "f"
  expression
    Pexp_tuple
    [
      expression
        Pexp_ident "a"
      expression
        Pexp_ident "b"
    ]
)"},
      {"if a then b else c, d",
       R"(expression
  Pexp_ifthenelse
  expression
    Pexp_ident "a"
  expression
    Pexp_ident "b"
  Some
    expression
      Pexp_tuple
      [
        expression
          Pexp_ident "c"
        expression
          Pexp_ident "d"
      ]
)"},
      {"a + b * c - d",
       R"(expression
  Pexp_apply
  expression
    Pexp_ident "-"
  [
    <arg>
    Nolabel
      expression
        Pexp_apply
        expression
          Pexp_ident "+"
        [
          <arg>
          Nolabel
            expression
              Pexp_ident "a"
          <arg>
          Nolabel
            expression
              Pexp_apply
              expression
                Pexp_ident "*"
              [
                <arg>
                Nolabel
                  expression
                    Pexp_ident "b"
                <arg>
                Nolabel
                  expression
                    Pexp_ident "c"
              ]
        ]
    <arg>
    Nolabel
      expression
        Pexp_ident "d"
  ]
)"},
      {"a || b && c",
       R"(expression
  Pexp_apply
  expression
    Pexp_ident "||"
  [
    <arg>
    Nolabel
      expression
        Pexp_ident "a"
    <arg>
    Nolabel
      expression
        Pexp_apply
        expression
          Pexp_ident "&&"
        [
          <arg>
          Nolabel
            expression
              Pexp_ident "b"
          <arg>
          Nolabel
            expression
              Pexp_ident "c"
        ]
  ]
)"},
      {"a; b; c",
       R"(expression
  Pexp_sequence
  expression
    Pexp_ident "a"
  expression
    Pexp_sequence
    expression
      Pexp_ident "b"
    expression
      Pexp_ident "c"
)"},
      {"a; b;",
       R"(expression
  Pexp_sequence
  expression
    Pexp_ident "a"
  expression
    Pexp_ident "b"
)"},
      {"a = b [@a]",
       R"(expression
  Pexp_apply
  expression
    Pexp_ident "="
  [
    <arg>
    Nolabel
      expression
        Pexp_ident "a"
    <arg>
    Nolabel
      expression
        attribute "a"
          []
        Pexp_ident "b"
  ]
)"},
      {"a + b [@a]",
       R"(expression
  attribute "a"
    []
  Pexp_apply
  expression
    Pexp_ident "+"
  [
    <arg>
    Nolabel
      expression
        Pexp_ident "a"
    <arg>
    Nolabel
      expression
        Pexp_ident "b"
  ]
)"},
      {"!r.f",
       R"(expression
  Pexp_field
  expression
    Pexp_apply
    expression
      Pexp_ident "!"
    [
      <arg>
      Nolabel
        expression
          Pexp_ident "r"
    ]
  "f"
)"},
      {"f x#m",
       R"(expression
  Pexp_apply
  expression
    Pexp_ident "f"
  [
    <arg>
    Nolabel
      expression
        Pexp_send "m"
        expression
          Pexp_ident "x"
  ]
)"},
      {"a, b := c",
       R"(expression
  Pexp_apply
  expression
    Pexp_ident ":="
  [
    <arg>
    Nolabel
      expression
        Pexp_tuple
        [
          expression
            Pexp_ident "a"
          expression
            Pexp_ident "b"
        ]
    <arg>
    Nolabel
      expression
        Pexp_ident "c"
  ]
)"},
  };
  // The two attribute rows differ only in the operator: in "a = b [@a]" the attribute is printed
  // inside the second argument, in "a + b [@a]" directly under the outer expression. "!r.f" reads
  // as (!r).f and "f x#m" as f (x#m). A change to one precedence level can regroup rows that do
  // not mention it, so the whole table is worth reading after such a change.
  check(cases);
}

// Assignments through fields, instance variables and indexing operators (the setter gets the
// value last), labelled arguments, constructor and variant applications, the keyword forms, and
// an extension after a semicolon holding the whole sequence.
TEST_F(Expression_actions_test, AssignmentsApplicationsAndKeywordForms) {
  // Indexing turns into calls. "a.(i) <- v" becomes Array.set applied to a, i and v. For "a.%{i;
  // j} <- v" the function is named .%{;..}<-, where the ;.. marks several indices, and i and j are
  // packed into one array, so the call has three arguments here too. "x <- 1" is no call: it gets
  // a node of its own that holds the name x.
  const snippet_case cases[] = {
      {"a := b",
       R"(expression
  Pexp_apply
  expression
    Pexp_ident ":="
  [
    <arg>
    Nolabel
      expression
        Pexp_ident "a"
    <arg>
    Nolabel
      expression
        Pexp_ident "b"
  ]
)"},
      {"a.(i) <- v",
       R"(expression
  Pexp_apply
  expression
    Pexp_ident "Array.set"
  [
    <arg>
    Nolabel
      expression
        Pexp_ident "a"
    <arg>
    Nolabel
      expression
        Pexp_ident "i"
    <arg>
    Nolabel
      expression
        Pexp_ident "v"
  ]
)"},
      {"a.%{i; j} <- v",
       R"(expression
  Pexp_apply
  expression
    Pexp_ident ".%{;..}<-"
  [
    <arg>
    Nolabel
      expression
        Pexp_ident "a"
    <arg>
    Nolabel
      expression
        Pexp_array
        [
          expression
            Pexp_ident "i"
          expression
            Pexp_ident "j"
        ]
    <arg>
    Nolabel
      expression
        Pexp_ident "v"
  ]
)"},
      {"x <- 1",
       R"(expression
  Pexp_setinstvar "x"
  expression
    Pexp_constant PConst_int (1,None)
)"},
      {"f a ~l:b ?o:c",
       R"(expression
  Pexp_apply
  expression
    Pexp_ident "f"
  [
    <arg>
    Nolabel
      expression
        Pexp_ident "a"
    <arg>
    Labelled "l"
      expression
        Pexp_ident "b"
    <arg>
    Optional "o"
      expression
        Pexp_ident "c"
  ]
)"},
      {"C a",
       R"(expression
  Pexp_construct "C"
  Some
    expression
      Pexp_ident "a"
)"},
      {"`A a",
       R"(expression
  Pexp_variant "A"
  Some
    expression
      Pexp_ident "a"
)"},
      {"assert a",
       R"(expression
  Pexp_assert
  expression
    Pexp_ident "a"
)"},
      {"lazy a",
       R"(expression
  Pexp_lazy
  expression
    Pexp_ident "a"
)"},
      {"while a do b done",
       R"(expression
  Pexp_while
  expression
    Pexp_ident "a"
  expression
    Pexp_ident "b"
)"},
      {"a; %e b",
       R"(expression
  Pexp_extension "e"
  [
    structure_item
      Pstr_eval
      expression
        Pexp_sequence
        expression
          Pexp_ident "a"
        expression
          Pexp_ident "b"
  ]
)"},
  };
  // In "a; %e b" the extension's payload is the sequence of a and b, although %e is written after
  // the semicolon. Arguments keep their written order, and a label is stored without its sign:
  // ~l:b is Labelled "l" and ?o:c is Optional "o". Constructors and variants hold their argument
  // directly and are not printed as applications.
  check(cases);
}

// Bindings of a group in written order, nested groups, a pun accepted under an extension, and
// labelled and optional parameters with their defaults.
TEST_F(Expression_actions_test, LetGroupsPunsAndParameters) {
  // The nested row checks that groups do not mix: x stays alone in the outer let, while y and z
  // share the inner one in the order written. "let%e x in x" fills in the missing right side with
  // the name itself, so the binding is x = x inside the extension; RefusedForms has the same pun
  // without the extension.
  const snippet_case cases[] = {
      {"let x = 1 and y = 2 in x",
       R"(expression
  Pexp_let Nonrec
  [
    <def>
      pattern
        Ppat_var "x"
      expression
        Pexp_constant PConst_int (1,None)
    <def>
      pattern
        Ppat_var "y"
      expression
        Pexp_constant PConst_int (2,None)
  ]
  expression
    Pexp_ident "x"
)"},
      {"let x = 1 in let y = 2 and z = 3 in y",
       R"(expression
  Pexp_let Nonrec
  [
    <def>
      pattern
        Ppat_var "x"
      expression
        Pexp_constant PConst_int (1,None)
  ]
  expression
    Pexp_let Nonrec
    [
      <def>
        pattern
          Ppat_var "y"
        expression
          Pexp_constant PConst_int (2,None)
      <def>
        pattern
          Ppat_var "z"
        expression
          Pexp_constant PConst_int (3,None)
    ]
    expression
      Pexp_ident "y"
)"},
      {"let%e x in x",
       R"(expression
  Pexp_extension "e"
  [
    structure_item
      Pstr_eval
      expression
        Pexp_let Nonrec
        [
          <def>
            pattern
              Ppat_var "x"
            expression
              Pexp_ident "x"
        ]
        expression
          Pexp_ident "x"
  ]
)"},
      {"fun ~x -> x",
       R"(expression
  Pexp_fun
  Labelled "x"
  None
  pattern
    Ppat_var "x"
  expression
    Pexp_ident "x"
)"},
      {"fun ?(x = 1) -> x",
       R"(expression
  Pexp_fun
  Optional "x"
  Some
    expression
      Pexp_constant PConst_int (1,None)
  pattern
    Ppat_var "x"
  expression
    Pexp_ident "x"
)"},
  };
  // A function node prints its label, then the default, then the pattern and the body. "fun ~x ->
  // x" takes both the label and the pattern from one name and has None as default; "fun ?(x = 1)
  // -> x" has the constant 1 under Some.
  check(cases);
}

// The nodes the parser adds: the ghost pair under `::` with the constructor at the `::`; curried
// functions as ghost nodes from each parameter to the end of the body; binding operators, the
// first spanning the whole expression and an `and` from the first pattern; attributes that keep
// the location; the sign function at the sign.
TEST_F(Expression_actions_test, LocationsOfAddedNodes) {
  // A location such as ([1,0+2]..[1,0+4]) gives the line, the offset where that line starts and
  // the column, for the start and for the end; the end is one past the last character. In "a :: b"
  // this is the constructor name, columns 2 and 3. The pair of a and b is not written in the
  // source as a tuple, so it is marked ghost and spans the whole text, 0 to 6.
  const snippet_case cases[] = {
      {"a :: b",
       R"(expression ([1,0+0]..[1,0+6])
  Pexp_construct "::" ([1,0+2]..[1,0+4])
  Some
    expression ([1,0+0]..[1,0+6]) ghost
      Pexp_tuple
      [
        expression ([1,0+0]..[1,0+1])
          Pexp_ident "a" ([1,0+0]..[1,0+1])
        expression ([1,0+5]..[1,0+6])
          Pexp_ident "b" ([1,0+5]..[1,0+6])
      ]
)"},
      {"let f ~x ?y = x in f",
       R"(expression ([1,0+0]..[1,0+20])
  Pexp_let Nonrec
  [
    <def>
      pattern ([1,0+4]..[1,0+5])
        Ppat_var "f" ([1,0+4]..[1,0+5])
      expression ([1,0+6]..[1,0+15]) ghost
        Pexp_fun
        Labelled "x"
        None
        pattern ([1,0+7]..[1,0+8])
          Ppat_var "x" ([1,0+7]..[1,0+8])
        expression ([1,0+9]..[1,0+15]) ghost
          Pexp_fun
          Optional "y"
          None
          pattern ([1,0+10]..[1,0+11])
            Ppat_var "y" ([1,0+10]..[1,0+11])
          expression ([1,0+14]..[1,0+15])
            Pexp_ident "x" ([1,0+14]..[1,0+15])
  ]
  expression ([1,0+19]..[1,0+20])
    Pexp_ident "f" ([1,0+19]..[1,0+20])
)"},
      {"fun ?x ~y -> x",
       R"(expression ([1,0+0]..[1,0+14])
  Pexp_fun
  Optional "x"
  None
  pattern ([1,0+5]..[1,0+6])
    Ppat_var "x" ([1,0+5]..[1,0+6])
  expression ([1,0+7]..[1,0+14]) ghost
    Pexp_fun
    Labelled "y"
    None
    pattern ([1,0+8]..[1,0+9])
      Ppat_var "y" ([1,0+8]..[1,0+9])
    expression ([1,0+13]..[1,0+14])
      Pexp_ident "x" ([1,0+13]..[1,0+14])
)"},
      {"f ~x ?y",
       R"(expression ([1,0+0]..[1,0+7])
  Pexp_apply
  expression ([1,0+0]..[1,0+1])
    Pexp_ident "f" ([1,0+0]..[1,0+1])
  [
    <arg>
    Labelled "x"
      expression ([1,0+3]..[1,0+4])
        Pexp_ident "x" ([1,0+3]..[1,0+4])
    <arg>
    Optional "y"
      expression ([1,0+6]..[1,0+7])
        Pexp_ident "y" ([1,0+6]..[1,0+7])
  ]
)"},
      {"let* x = a and* y = b in e",
       R"(expression ([1,0+0]..[1,0+26])
  Pexp_letop
  <binding_op> "let*" ([1,0+0]..[1,0+4]) ([1,0+0]..[1,0+26])    pattern ([1,0+5]..[1,0+6])
      Ppat_var "x" ([1,0+5]..[1,0+6])
    expression ([1,0+9]..[1,0+10])
      Pexp_ident "a" ([1,0+9]..[1,0+10])
  [
    <binding_op> "and*" ([1,0+11]..[1,0+15]) ([1,0+5]..[1,0+21])      pattern ([1,0+16]..[1,0+17])
        Ppat_var "y" ([1,0+16]..[1,0+17])
      expression ([1,0+20]..[1,0+21])
        Pexp_ident "b" ([1,0+20]..[1,0+21])
  ]
  expression ([1,0+25]..[1,0+26])
    Pexp_ident "e" ([1,0+25]..[1,0+26])
)"},
      {"x [@a] [@b]",
       R"(expression ([1,0+0]..[1,0+1])
  attribute "a"
    []
  attribute "b"
    []
  Pexp_ident "x" ([1,0+0]..[1,0+1])
)"},
      {"- x",
       R"(expression ([1,0+0]..[1,0+3])
  Pexp_apply
  expression ([1,0+0]..[1,0+1])
    Pexp_ident "~-" ([1,0+0]..[1,0+1])
  [
    <arg>
    Nolabel
      expression ([1,0+2]..[1,0+3])
        Pexp_ident "x" ([1,0+2]..[1,0+3])
  ]
)"},
  };
  // In "let f ~x ?y = x in f" the body ends at 15, so the function for ~x spans 6 to 15 and the
  // one for ?y 9 to 15, both ghost; the patterns leave out the sign and start at 7 and 10. After
  // fun the first function is the written expression itself and is not ghost. In the let* row the
  // first operator covers 0 to 26, while and* runs from the pattern x at 5 to the end of b at 21.
  check(cases, true);
}

// Typed bindings: `x : t` constrains the variable with t made polymorphic without variables (the
// target of a coercion), ghost over name and type, and the body at the whole binding; explicit
// variables constrain the variable alone; locally abstract types constrain the body under its
// newtypes and the variable with the type whose names became variables; a constrained pattern
// other than a name leaves the body alone.
TEST_F(Expression_actions_test, TypedBindings) {
  // In "let x : t = e in x" the type is used twice. The pattern gets it wrapped in a Ptyp_poly
  // that lists no variables, at 4 to 9, and the expression gets it as a plain constraint, at 4 to
  // 13. With "x : s :> t" only the target t goes to the pattern, while the coercion on the
  // expression keeps both s and t. With explicit variables, as in 'a 'b. 'a, the expression is
  // left as e.
  const snippet_case cases[] = {
      {"let x : t = e in x",
       R"(expression ([1,0+0]..[1,0+18])
  Pexp_let Nonrec
  [
    <def>
      pattern ([1,0+4]..[1,0+9]) ghost
        Ppat_constraint
        pattern ([1,0+4]..[1,0+5])
          Ppat_var "x" ([1,0+4]..[1,0+5])
        core_type ([1,0+8]..[1,0+9]) ghost
          Ptyp_poly
          core_type ([1,0+8]..[1,0+9])
            Ptyp_constr "t" ([1,0+8]..[1,0+9])
            []
      expression ([1,0+4]..[1,0+13])
        Pexp_constraint
        expression ([1,0+12]..[1,0+13])
          Pexp_ident "e" ([1,0+12]..[1,0+13])
        core_type ([1,0+8]..[1,0+9])
          Ptyp_constr "t" ([1,0+8]..[1,0+9])
          []
  ]
  expression ([1,0+17]..[1,0+18])
    Pexp_ident "x" ([1,0+17]..[1,0+18])
)"},
      {"let x : s :> t = e in x",
       R"(expression ([1,0+0]..[1,0+23])
  Pexp_let Nonrec
  [
    <def>
      pattern ([1,0+4]..[1,0+14]) ghost
        Ppat_constraint
        pattern ([1,0+4]..[1,0+5])
          Ppat_var "x" ([1,0+4]..[1,0+5])
        core_type ([1,0+13]..[1,0+14]) ghost
          Ptyp_poly
          core_type ([1,0+13]..[1,0+14])
            Ptyp_constr "t" ([1,0+13]..[1,0+14])
            []
      expression ([1,0+4]..[1,0+18])
        Pexp_coerce
        expression ([1,0+17]..[1,0+18])
          Pexp_ident "e" ([1,0+17]..[1,0+18])
        Some
          core_type ([1,0+8]..[1,0+9])
            Ptyp_constr "s" ([1,0+8]..[1,0+9])
            []
        core_type ([1,0+13]..[1,0+14])
          Ptyp_constr "t" ([1,0+13]..[1,0+14])
          []
  ]
  expression ([1,0+22]..[1,0+23])
    Pexp_ident "x" ([1,0+22]..[1,0+23])
)"},
      {"let f : 'a 'b. 'a = e in f",
       R"(expression ([1,0+0]..[1,0+26])
  Pexp_let Nonrec
  [
    <def>
      pattern ([1,0+4]..[1,0+17]) ghost
        Ppat_constraint
        pattern ([1,0+4]..[1,0+5])
          Ppat_var "f" ([1,0+4]..[1,0+5])
        core_type ([1,0+8]..[1,0+17]) ghost
          Ptyp_poly 'a 'b
          core_type ([1,0+15]..[1,0+17])
            Ptyp_var a
      expression ([1,0+20]..[1,0+21])
        Pexp_ident "e" ([1,0+20]..[1,0+21])
  ]
  expression ([1,0+25]..[1,0+26])
    Pexp_ident "f" ([1,0+25]..[1,0+26])
)"},
      {"let f : type a b. a -> b = e in f",
       R"(expression ([1,0+0]..[1,0+33])
  Pexp_let Nonrec
  [
    <def>
      pattern ([1,0+4]..[1,0+24]) ghost
        Ppat_constraint
        pattern ([1,0+4]..[1,0+5])
          Ppat_var "f" ([1,0+4]..[1,0+5])
        core_type ([1,0+4]..[1,0+28]) ghost
          Ptyp_poly 'a 'b
          core_type ([1,0+18]..[1,0+24])
            Ptyp_arrow
            Nolabel
            core_type ([1,0+18]..[1,0+19])
              Ptyp_var a
            core_type ([1,0+23]..[1,0+24])
              Ptyp_var b
      expression ([1,0+4]..[1,0+28])
        Pexp_newtype "a"
        expression ([1,0+4]..[1,0+28])
          Pexp_newtype "b"
          expression ([1,0+4]..[1,0+28])
            Pexp_constraint
            expression ([1,0+27]..[1,0+28])
              Pexp_ident "e" ([1,0+27]..[1,0+28])
            core_type ([1,0+18]..[1,0+24])
              Ptyp_arrow
              Nolabel
              core_type ([1,0+18]..[1,0+19])
                Ptyp_constr "a" ([1,0+18]..[1,0+19])
                []
              core_type ([1,0+23]..[1,0+24])
                Ptyp_constr "b" ([1,0+23]..[1,0+24])
                []
  ]
  expression ([1,0+32]..[1,0+33])
    Pexp_ident "f" ([1,0+32]..[1,0+33])
)"},
      {"let (x, y) : t = e in x",
       R"(expression ([1,0+0]..[1,0+23])
  Pexp_let Nonrec
  [
    <def>
      pattern ([1,0+4]..[1,0+14]) ghost
        Ppat_constraint
        pattern ([1,0+4]..[1,0+10])
          Ppat_tuple
          [
            pattern ([1,0+5]..[1,0+6])
              Ppat_var "x" ([1,0+5]..[1,0+6])
            pattern ([1,0+8]..[1,0+9])
              Ppat_var "y" ([1,0+8]..[1,0+9])
          ]
        core_type ([1,0+13]..[1,0+14])
          Ptyp_constr "t" ([1,0+13]..[1,0+14])
          []
      expression ([1,0+17]..[1,0+18])
        Pexp_ident "e" ([1,0+17]..[1,0+18])
  ]
  expression ([1,0+22]..[1,0+23])
    Pexp_ident "x" ([1,0+22]..[1,0+23])
)"},
      {"let* x : t = e in x",
       R"(expression ([1,0+0]..[1,0+19])
  Pexp_letop
  <binding_op> "let*" ([1,0+0]..[1,0+4]) ([1,0+0]..[1,0+19])    pattern ([1,0+5]..[1,0+10]) ghost
      Ppat_constraint
      pattern ([1,0+5]..[1,0+6])
        Ppat_var "x" ([1,0+5]..[1,0+6])
      core_type ([1,0+9]..[1,0+10])
        Ptyp_constr "t" ([1,0+9]..[1,0+10])
        []
    expression ([1,0+13]..[1,0+14])
      Pexp_ident "e" ([1,0+13]..[1,0+14])
  []
  expression ([1,0+18]..[1,0+19])
    Pexp_ident "x" ([1,0+18]..[1,0+19])
)"},
  };
  // For "type a b. a -> b" two copies of the arrow are expected. Under the newtypes a and b are
  // type constructors, Ptyp_constr; in the pattern's Ptyp_poly they are variables, Ptyp_var. Both
  // copies keep the locations of the source, 18 to 24. The name in "let* x : t" is treated like
  // the tuple pattern: the constraint sits on the pattern alone, without a Ptyp_poly, and the
  // expression stays bare.
  check(cases, true);
}

// `(type a)` gives newtypes spanning the whole form; a result type constrains the body from the
// colon on; typed parameters in parentheses and named parameters with types and defaults.
TEST_F(Expression_actions_test, ParametersWithTypesAndDefaults) {
  // "fun (type a b) x -> e" nests one newtype per name, b inside a, and both span 0 to 21; the
  // function for x below them is ghost and starts at its parameter, 15. In "let f (type a) x : t =
  // e in f" the newtype starts at its parenthesis, 6, and the constraint at the colon, 17; both
  // end with the body at 24.
  const snippet_case cases[] = {
      {"fun (type a b) x -> e",
       R"(expression ([1,0+0]..[1,0+21])
  Pexp_newtype "a"
  expression ([1,0+0]..[1,0+21])
    Pexp_newtype "b"
    expression ([1,0+15]..[1,0+21]) ghost
      Pexp_fun
      Nolabel
      None
      pattern ([1,0+15]..[1,0+16])
        Ppat_var "x" ([1,0+15]..[1,0+16])
      expression ([1,0+20]..[1,0+21])
        Pexp_ident "e" ([1,0+20]..[1,0+21])
)"},
      {"fun x : t -> e",
       R"(expression ([1,0+0]..[1,0+14])
  Pexp_fun
  Nolabel
  None
  pattern ([1,0+4]..[1,0+5])
    Ppat_var "x" ([1,0+4]..[1,0+5])
  expression ([1,0+6]..[1,0+14])
    Pexp_constraint
    expression ([1,0+13]..[1,0+14])
      Pexp_ident "e" ([1,0+13]..[1,0+14])
    core_type ([1,0+8]..[1,0+9])
      Ptyp_constr "t" ([1,0+8]..[1,0+9])
      []
)"},
      {"let f (type a) x : t = e in f",
       R"(expression ([1,0+0]..[1,0+29])
  Pexp_let Nonrec
  [
    <def>
      pattern ([1,0+4]..[1,0+5])
        Ppat_var "f" ([1,0+4]..[1,0+5])
      expression ([1,0+6]..[1,0+24])
        Pexp_newtype "a"
        expression ([1,0+15]..[1,0+24]) ghost
          Pexp_fun
          Nolabel
          None
          pattern ([1,0+15]..[1,0+16])
            Ppat_var "x" ([1,0+15]..[1,0+16])
          expression ([1,0+17]..[1,0+24])
            Pexp_constraint
            expression ([1,0+23]..[1,0+24])
              Pexp_ident "e" ([1,0+23]..[1,0+24])
            core_type ([1,0+19]..[1,0+20])
              Ptyp_constr "t" ([1,0+19]..[1,0+20])
              []
  ]
  expression ([1,0+28]..[1,0+29])
    Pexp_ident "f" ([1,0+28]..[1,0+29])
)"},
      {"fun ~(x : t) -> e",
       R"(expression ([1,0+0]..[1,0+17])
  Pexp_fun
  Labelled "x"
  None
  pattern ([1,0+6]..[1,0+11])
    Ppat_constraint
    pattern ([1,0+6]..[1,0+7])
      Ppat_var "x" ([1,0+6]..[1,0+7])
    core_type ([1,0+10]..[1,0+11])
      Ptyp_constr "t" ([1,0+10]..[1,0+11])
      []
  expression ([1,0+16]..[1,0+17])
    Pexp_ident "e" ([1,0+16]..[1,0+17])
)"},
      {"fun ?(x : t = d) -> e",
       R"(expression ([1,0+0]..[1,0+21])
  Pexp_fun
  Optional "x"
  Some
    expression ([1,0+14]..[1,0+15])
      Pexp_ident "d" ([1,0+14]..[1,0+15])
  pattern ([1,0+6]..[1,0+11])
    Ppat_constraint
    pattern ([1,0+6]..[1,0+7])
      Ppat_var "x" ([1,0+6]..[1,0+7])
    core_type ([1,0+10]..[1,0+11])
      Ptyp_constr "t" ([1,0+10]..[1,0+11])
      []
  expression ([1,0+20]..[1,0+21])
    Pexp_ident "e" ([1,0+20]..[1,0+21])
)"},
      {"fun ?x:(y : t = d) -> e",
       R"(expression ([1,0+0]..[1,0+23])
  Pexp_fun
  Optional "x"
  Some
    expression ([1,0+16]..[1,0+17])
      Pexp_ident "d" ([1,0+16]..[1,0+17])
  pattern ([1,0+8]..[1,0+13])
    Ppat_constraint
    pattern ([1,0+8]..[1,0+9])
      Ppat_var "y" ([1,0+8]..[1,0+9])
    core_type ([1,0+12]..[1,0+13])
      Ptyp_constr "t" ([1,0+12]..[1,0+13])
      []
  expression ([1,0+22]..[1,0+23])
    Pexp_ident "e" ([1,0+22]..[1,0+23])
)"},
  };
  // In "fun ?x:(y : t = d) -> e" the label x and the bound name y are separate: callers use x, the
  // body sees y. The typed pattern spans 8 to 13, without the parentheses and without the default,
  // which is printed ahead of it. In the form ?(x : t = d) one name serves as both label and
  // variable.
  check(cases, true);
}

// The other parameter forms, typed labelled arguments, an extension on `fun (type a)`, the
// attributes of each binding (before, then after it) and no documentation on the bindings of an
// expression.
TEST_F(Expression_actions_test, ParameterFormsArgumentsAndBindingAttributes) {
  // A label can be followed by a pattern that is not a name: ?x:_ keeps the label x over a
  // wildcard, and ~y:(a, b) keeps y over a tuple. ?(z) without type or default gives what ?z
  // would, with None as default. In the fun%e row the attribute ends up inside the payload, on the
  // newtype, and not on the extension node.
  const snippet_case cases[] = {
      {"fun ?x:_ ~y:(a, b) ?(z) -> e",
       R"(expression
  Pexp_fun
  Optional "x"
  None
  pattern
    Ppat_any
  expression
    Pexp_fun
    Labelled "y"
    None
    pattern
      Ppat_tuple
      [
        pattern
          Ppat_var "a"
        pattern
          Ppat_var "b"
      ]
    expression
      Pexp_fun
      Optional "z"
      None
      pattern
        Ppat_var "z"
      expression
        Pexp_ident "e"
)"},
      {"fun%e [@a] (type a) -> e",
       R"(expression
  Pexp_extension "e"
  [
    structure_item
      Pstr_eval
      expression
        attribute "a"
          []
        Pexp_newtype "a"
        expression
          Pexp_ident "e"
  ]
)"},
      {"f ~(x : t) ~(y :> t)",
       R"(expression
  Pexp_apply
  expression
    Pexp_ident "f"
  [
    <arg>
    Labelled "x"
      expression
        Pexp_constraint
        expression
          Pexp_ident "x"
        core_type
          Ptyp_constr "t"
          []
    <arg>
    Labelled "y"
      expression
        Pexp_coerce
        expression
          Pexp_ident "y"
        None
        core_type
          Ptyp_constr "t"
          []
  ]
)"},
      {"let [@a] x [@b] = 1 [@@c] and [@d] y = 2 [@@e] in x",
       R"(expression
  Pexp_let Nonrec
  [
    <def>
        attribute "a"
          []
        attribute "c"
          []
      pattern
        attribute "b"
          []
        Ppat_var "x"
      expression
        Pexp_constant PConst_int (1,None)
    <def>
        attribute "d"
          []
        attribute "e"
          []
      pattern
        Ppat_var "y"
      expression
        Pexp_constant PConst_int (2,None)
  ]
  expression
    Pexp_ident "x"
)"},
      {"let x = 1\n(** floating *)\n\nand y = 2 in x",
       R"(expression
  Pexp_let Nonrec
  [
    <def>
      pattern
        Ppat_var "x"
      expression
        Pexp_constant PConst_int (1,None)
    <def>
      pattern
        Ppat_var "y"
      expression
        Pexp_constant PConst_int (2,None)
  ]
  expression
    Pexp_ident "x"
)"},
  };
  // ~(y :> t) names no source type, so its coercion prints None before the target. In "let [@a] x
  // [@b] = 1 [@@c]" the binding owns a and c, while b belongs to the pattern x. The last source
  // has real line breaks and a documentation comment between its bindings; its dump must show no
  // attribute for that comment.
  check(cases);
}

// Cases in written order with an optional leading bar, guards and refutations; a nested match
// takes the cases after it; the refutation's body is the unreachable node at the dot.
TEST_F(Expression_actions_test, MatchFunctionAndTryCases) {
  // In "function A -> match b with B -> c | C -> d" the outer function has a single case, because
  // the inner match takes C as well. A guard is printed under <when> only for the cases that have
  // one. The closing bracket after Pexp_unreachable stands on the same line because the printer
  // ends no line after that node; the expected text has to keep it so.
  const snippet_case cases[] = {
      {"match a with | A -> b | B x when x -> c | _ -> .",
       R"(expression
  Pexp_match
  expression
    Pexp_ident "a"
  [
    <case>
      pattern
        Ppat_construct "A"
        None
      expression
        Pexp_ident "b"
    <case>
      pattern
        Ppat_construct "B"
        Some
          []
          pattern
            Ppat_var "x"
      <when>
        expression
          Pexp_ident "x"
      expression
        Pexp_ident "c"
    <case>
      pattern
        Ppat_any
      expression
        Pexp_unreachable  ]
)"},
      {"try a with E -> b | F when c -> d",
       R"(expression
  Pexp_try
  expression
    Pexp_ident "a"
  [
    <case>
      pattern
        Ppat_construct "E"
        None
      expression
        Pexp_ident "b"
    <case>
      pattern
        Ppat_construct "F"
        None
      <when>
        expression
          Pexp_ident "c"
      expression
        Pexp_ident "d"
  ]
)"},
      {"function A -> match b with B -> c | C -> d",
       R"(expression
  Pexp_function
  [
    <case>
      pattern
        Ppat_construct "A"
        None
      expression
        Pexp_match
        expression
          Pexp_ident "b"
        [
          <case>
            pattern
              Ppat_construct "B"
              None
            expression
              Pexp_ident "c"
          <case>
            pattern
              Ppat_construct "C"
              None
            expression
              Pexp_ident "d"
        ]
  ]
)"},
      {"match%e [@a] a with _ -> b",
       R"(expression
  Pexp_extension "e"
  [
    structure_item
      Pstr_eval
      expression
        attribute "a"
          []
        Pexp_match
        expression
          Pexp_ident "a"
        [
          <case>
            pattern
              Ppat_any
            expression
              Pexp_ident "b"
        ]
  ]
)"},
  };
  // Compared without locations, so these rows pin the structure only; the table below adds one row
  // with positions.
  check(cases);
  // The dot of "function p -> ." stands at column 14, and the unreachable node must span exactly
  // 14 to 15 and not the arrow or the whole case.
  const snippet_case located[] = {
      {"function p -> .",
       R"(expression ([1,0+0]..[1,0+15])
  Pexp_function
  [
    <case>
      pattern ([1,0+9]..[1,0+10])
        Ppat_var "p" ([1,0+9]..[1,0+10])
      expression ([1,0+14]..[1,0+15])
        Pexp_unreachable  ]
)"},
  };
  // Passing true turns the locations on for this table, after the plain table above has run with
  // them off in the same test.
  check(located, true);
}

// Loops in both directions with sequences as bodies; a local exception declared from its name to
// its attributes, those after the keyword on the whole expression.
TEST_F(Expression_actions_test, ForLoopsAndLocalExceptions) {
  // The index may be a wildcard, and downto is printed as Down. "e; f" is a single body
  // expression, a sequence. The attribute after for%e belongs to the loop inside the payload.
  // "exception E of int" lists int as an argument of the constructor and has None in the place of
  // a result type.
  const snippet_case cases[] = {
      {"for%e [@a] _ = a downto b do e; f done",
       R"(expression
  Pexp_extension "e"
  [
    structure_item
      Pstr_eval
      expression
        attribute "a"
          []
        Pexp_for Down
        pattern
          Ppat_any
        expression
          Pexp_ident "a"
        expression
          Pexp_ident "b"
        expression
          Pexp_sequence
          expression
            Pexp_ident "e"
          expression
            Pexp_ident "f"
  ]
)"},
      {"let exception E of int in e",
       R"(expression
  Pexp_letexception
  extension_constructor
    pext_name = "E"
    pext_kind =
      Pext_decl
        [
          core_type
            Ptyp_constr "int"
            []
        ]
        None
  expression
    Pexp_ident "e"
)"},
  };
  // The plain rows run first; the located rows below cover the upward loop and the colon form of
  // an exception.
  check(cases);
  // In "let exception%e [@a] E : t [@b] in e" the constructor spans 21 to 31, from its name to the
  // end of [@b], so b is its own attribute while a goes to the whole expression. The extension
  // node covers the same 0 to 36 as the expression it wraps, but only the extension is ghost.
  const snippet_case located[] = {
      {"for i = a to b do e done",
       R"(expression ([1,0+0]..[1,0+24])
  Pexp_for Up
  pattern ([1,0+4]..[1,0+5])
    Ppat_var "i" ([1,0+4]..[1,0+5])
  expression ([1,0+8]..[1,0+9])
    Pexp_ident "a" ([1,0+8]..[1,0+9])
  expression ([1,0+13]..[1,0+14])
    Pexp_ident "b" ([1,0+13]..[1,0+14])
  expression ([1,0+18]..[1,0+19])
    Pexp_ident "e" ([1,0+18]..[1,0+19])
)"},
      {"let exception%e [@a] E : t [@b] in e",
       R"(expression ([1,0+0]..[1,0+36]) ghost
  Pexp_extension "e"
  [
    structure_item ([1,0+0]..[1,0+36])
      Pstr_eval
      expression ([1,0+0]..[1,0+36])
        attribute "a"
          []
        Pexp_letexception
        extension_constructor ([1,0+21]..[1,0+31])
          attribute "b"
            []
          pext_name = "E"
          pext_kind =
            Pext_decl
              []
              Some
                core_type ([1,0+25]..[1,0+26])
                  Ptyp_constr "t" ([1,0+25]..[1,0+26])
                  []
        expression ([1,0+35]..[1,0+36])
          Pexp_ident "e" ([1,0+35]..[1,0+36])
  ]
)"},
  };
  // The type after the colon in "E : t" goes into the result slot, under Some, with no arguments
  // before it. In "E of int" above it is the other way round.
  check(located, true);
}

// Refusals: a pun without an extension and a missing type after a colon are plain syntax errors,
// as is a `try ... with` followed by no case; `_` alone is refused by name, and so is a type
// variable named like a locally abstract type of the same annotation.
TEST_F(Expression_actions_test, RefusedForms) {
  // A row type of its own, since here the second text describes an error and not a dump.
  const struct {
    std::string_view source;
    // Spelled as the handler below builds it: the kind of error, then the character offsets of its
    // start and its end, the end being one past the last character.
    std::string_view error;
  } cases[] = {
      {"let x in x", "generic at 6-8"},
      {"let x = 1 and y in x", "generic at 16-18"},
      {"let x : = 1 in x", "generic at 8-9"},
      {"let x :> = 1 in x", "generic at 9-10"},
      {"try a with )", "generic at 11-12"},
      {"_", "unexpected wildcard \"_\" at 0-1"},
      {"let f : type a. 'a -> a = e in f", "reserved 'a at 16-18"},
      {"let f x : = e in f", "generic at 10-11"},
  };
  // A generic error points at the token where parsing could not go on, not at the construct that
  // is incomplete. In "let x in x" that is the word in, at 6 to 8; in "try a with )" it is the
  // parenthesis at 11.
  for (const auto& c : cases) {
    // Stays in place when the source parses without an error. No row expects it, so a form that
    // has become legal fails with a readable text.
    std::string error = "none";
    try {
      // The dump is dropped; the call matters only for what it throws.
      expression(c.source);
    } catch (const Syntaxerr::Error& e) {
      // err() holds one of several error types, and get_if gives null for the ones it does not
      // hold, so at most one branch sets the text. A kind that is not listed here leaves "none"
      // and the row fails. A new kind of refusal therefore needs a branch of its own as well as a
      // row.
      if (const auto* g = std::get_if<Syntaxerr::Generic_syntax_error>(&e.err()))
        error = "generic at " + std::to_string(g->loc.start_pos().char_offset) + "-" +
                std::to_string(g->loc.end_pos().char_offset);
      else if (const auto* r = std::get_if<Syntaxerr::Reserved_type_variable>(&e.err()))
        error = "reserved '" + r->name + " at " + std::to_string(r->loc.start_pos().char_offset) +
                "-" + std::to_string(r->loc.end_pos().char_offset);
      else if (const auto* u = std::get_if<Syntaxerr::Unexpected_item>(&e.err()))
        error = "unexpected " + std::string(u->what) + " at " +
                std::to_string(u->loc.start_pos().char_offset) + "-" +
                std::to_string(u->loc.end_pos().char_offset);
    }
    // Kind and offsets are compared in one text, so an error of the right kind at the wrong place
    // fails too.
    EXPECT_EQ(error, c.error) << c.source;
  }
}

}  // namespace
}  // namespace tavik
