// The round trip of the source printer over generated type expressions, patterns and
// expressions: random texts (seeded, so every run checks the same ones) are parsed, printed,
// parsed again and compared without locations, alone and in the places of declarations and
// expressions that hold them. Whatever the nesting, the printed text must read back as the same tree.
//
// The generator writes every compound part in parentheses where the grammar needs them (and
// sometimes where it does not), so the texts parse and reach every shape of tree the grammar
// can make; the printed text is the one under test.
#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <random>
#include <string>

#include "tavik/parsing/parse.h"
#include "tavik/parsing/parsetree.h"
#include "tavik/parsing/pprintast.h"
#include "tavik/parsing/printast.h"
#include "tests/parsing/round_trip.h"
#include "tests/support/global_state.h"
#include "tests/support/parsetree_tools.h"

namespace tavik::test {
namespace {

// A piece of text and how loosely it binds: what may hold it without parentheses.
struct piece {
  // Holds no outer parentheses of its own unless they belong to the form itself, as in `(module
  // S)`; whoever places the piece adds them through `fit`.
  std::string text;
  // A value of one of the three enums below. The numbers start again at 0 in each enum, so a level
  // only means something next to a limit of the same kind: t_tuple, p_application and e_atom are
  // all 1.
  int level;
};

// Levels of type expressions: atoms, tuples, arrows, aliases, types with attributes.
enum type_level { t_atom, t_tuple, t_arrow, t_alias, t_attributed };
// Levels of patterns: simple patterns, applications, the rest (tuples, cons, or, alias,
// attributes, exception).
enum pattern_level { p_simple, p_application, p_full };
// Levels of expressions: atoms that may stand before "." and be applied (names, brackets); the
// other atoms (integers and constructors, which would lex or read differently there, and take an
// argument as theirs); field access, method
// calls and indexing; applications and constructors with an argument; operators; tuples; the rest
// (let, fun, match, if, sequences, assignments, attributes).
enum expression_level { e_simple, e_atom, e_dot, e_application, e_operator, e_tuple, e_full };

// Each method returns a text together with its level, and the caller passes it through `fit` with
// the loosest level its place takes. The random engine is the only state, so adding or removing a
// single `pick` shifts the texts that follow it for a given seed. A text need only parse: the
// trees compared come from the parser, not from the generator's idea of the text.
class generator {
 public:
  // The seed alone determines the sequence of draws, so the tests pass fixed numbers.
  explicit generator(uint32_t seed) : rng_(seed) {}

  // Returns a value from 0 to n - 1; n must be positive, since 0 would divide by zero. The output
  // of mt19937 is fixed by the C++ standard, while that of the standard distributions is not, so
  // the remainder keeps the drawn numbers the same under every library. In the switches below
  // `default` takes the values without a case of their own.
  int pick(int n) { return static_cast<int>(rng_() % static_cast<uint32_t>(n)); }

  // The piece, in parentheses when it binds looser than `most`, and now and then anyway.
  std::string fit(const piece& p, int most) {
    // With `most` at t_atom (0), an arrow (2) becomes `(a -> b)`. A piece that fits still gets
    // parentheses one time in eight, so redundant ones are tested too. That draw happens only when
    // the level fits, because `||` stops at the first true operand. Passing the loosest level of a
    // kind leaves only the random parentheses.
    if (p.level > most || pick(8) == 0) return "(" + p.text + ")";
    return p.text;
  }

  // ---- type expressions ----

  piece type(int depth) {
    // Ends the recursion: the parts are made with depth - 1, so nesting is bounded, and a depth of
    // zero or less gives an atom. The one in five chance mixes shallow parts with deep ones in the
    // same text.
    if (depth <= 0 || pick(5) == 0) return type_atom();
    // Every call draws a new part, so two calls in one form give two unrelated types.
    auto sub = [&](int most) { return fit(type(depth - 1), most); };
    switch (pick(12)) {
      case 0: return {sub(t_atom) + " list", t_atom};
      // The parentheses belong to the argument list and the comma separates the arguments, so each
      // argument may be as loose as a type with attributes.
      case 1: return {"(" + sub(t_attributed) + ", " + sub(t_attributed) + ") M.result", t_atom};
      case 2: {
        // Components are held to atoms: a tuple as a component keeps its parentheses and so stays
        // nested, where `a * b * c` would read as one tuple of three.
        std::string s = sub(t_atom) + " * " + sub(t_atom);
        if (pick(2)) s += " * " + sub(t_atom);
        return {s, t_tuple};
      }
      case 3:
      // Shares its body with case 3, which makes arrows twice as likely as the other forms. Two of
      // the four labels are empty, so about half of the arrows have none. The right side may be a
      // bare arrow because arrows nest to the right; one on the left gets parentheses.
      case 4: {
        static const char* const labels[] = {"", "", "l:", "?o:"};
        return {labels[pick(4)] + sub(t_tuple) + " -> " + sub(t_arrow), t_arrow};
      }
      case 5: return {sub(t_alias) + " as 'r", t_alias};
      // The loosest form: as a part of a tuple, an arrow or an alias it is put in parentheses, so
      // the attribute stays with the whole type it was written for.
      case 6: return {sub(t_attributed) + " [@a]", t_attributed};
      // `object` and `variant` receive the depth unchanged and subtract one themselves for the
      // types they hold.
      case 7: return {object(depth), t_atom};
      case 8: return {variant(depth), t_atom};
      case 9: {
        switch (pick(3)) {
          case 0: return {"(module S)", t_atom};
          // The type of a package constraint takes no attributes of its own.
          case 1: return {"(module S with type t = " + sub(t_alias) + ")", t_atom};
          default:
            return {"(module M.S with type t = " + sub(t_alias) + " and type N.u = " +
                        sub(t_alias) + ")",
                    t_atom};
        }
      }
      case 10:
        if (pick(2)) return {sub(t_atom) + " #c", t_atom};
        return {"(" + sub(t_attributed) + ", " + sub(t_attributed) + ") #M.c", t_atom};
      // A blank before "]": "> ]" is not ">]".
      default: return {pick(2) ? "[%e]" : "[%e: " + sub(t_attributed) + " ]", t_atom};
    }
  }

  // The leaves of the recursion. The argument of `pick` must equal the number of entries in the
  // table, here 6.
  piece type_atom() {
    static const char* const atoms[] = {"int", "'a", "_", "M.t", "#c", "'b"};
    return {atoms[pick(6)], t_atom};
  }

  // A type where the grammar allows explicit polymorphism.
  std::string poly_type(int depth, int most) {
    // The quantifier goes in front of whatever `fit` returns, outside its parentheses: `'a. (int
    // -> int)`. Half of the results have no quantifier, a quarter have one variable and a quarter
    // have two.
    std::string body = fit(type(depth), most);
    switch (pick(4)) {
      case 0: return "'a. " + body;
      case 1: return "'a 'b. " + body;
      default: return body;
    }
  }

  // `type` calls this with a depth of at least 1, so the types inside start at depth 0 or more.
  // The six forms cover closed and open rows, with or without methods, and a bare type standing
  // among the methods, before or after them.
  std::string object(int depth) {
    auto method = [&](const char* name) {
      // The method's type is limited to t_alias, so an attribute of that type is in parentheses
      // and the `[@f]` that may follow belongs to the field.
      std::string m = std::string(name) + " : " + poly_type(depth - 1, t_alias);
      if (pick(4) == 0) m += " [@f]";
      return m;
    };
    switch (pick(6)) {
      case 0: return "< >";
      case 1: return "< .. >";
      case 2: return "< " + method("m") + "; " + method("n") + " >";
      case 3: return "< " + method("m") + "; .. >";
      case 4: return "< " + fit(type(depth - 1), t_atom) + "; " + method("m") + " >";
      default: return "< " + method("m") + "; " + fit(type(depth - 1), t_atom) + " >";
    }
  }

  // Rows are drawn as a tag or as a whole type, at depth - 1, in the closed, `[>` and `[<` forms.
  std::string variant(int depth) {
    // Covers the four shapes of a tag's arguments: one type, a conjunction with `&`, a conjunction
    // that starts with `of &`, and none. Types are limited to t_alias, which leaves a trailing
    // `[@t]` to the tag.
    auto tag = [&](const char* name) {
      std::string t = std::string("`") + name;
      switch (pick(4)) {
        case 0: t += " of " + fit(type(depth - 1), t_alias); break;
        case 1: t += " of " + fit(type(depth - 1), t_alias) + " & " + fit(type(depth - 1), t_alias); break;
        case 2: t += " of & " + fit(type(depth - 1), t_alias); break;
        default: break;
      }
      if (pick(4) == 0) t += " [@t]";
      return t;
    };
    // One row in four is a type instead of a tag; the name is then unused.
    auto row = [&](const char* name) {
      return pick(4) == 0 ? fit(type(depth - 1), t_alias) : tag(name);
    };
    switch (pick(8)) {
      // A lone row without a leading bar is a tag here; the form with the bar, two cases down,
      // also takes a type.
      case 0: return "[ " + tag("A") + " ]";
      case 1: return "[ " + row("A") + " | " + row("B") + " ]";
      case 2: return "[ | " + row("A") + " ]";
      case 3: return "[> " + row("A") + " | " + row("B") + " ]";
      case 4: return "[>]";
      case 5: return "[< " + row("A") + " | " + row("B") + " ]";
      // Uses `tag` rather than `row`, so the names after `>` are among the tags listed before it.
      case 6: return "[< " + tag("A") + " | " + tag("B") + " > `A ]";
      default: return "[< " + tag("A") + " | " + tag("B") + " > `A `B ]";
    }
  }

  // ---- patterns ----

  piece pattern(int depth) {
    // Same scheme as `type`: depth falls by one per level and an atom ends the recursion.
    if (depth <= 0 || pick(5) == 0) return pattern_atom();
    auto sub = [&](int most) { return fit(pattern(depth - 1), most); };
    switch (pick(22)) {
      case 0: return {"[| " + sub(p_full) + "; " + sub(p_full) + " |]", p_simple};
      case 1: return {"[" + sub(p_full) + "; " + sub(p_full) + "]", p_simple};
      case 2: return {"{ x; y = " + sub(p_full) + " }", p_simple};
      case 3: return {"{ M.x = " + sub(p_full) + "; _ }", p_simple};
      case 4: return {"{ x : " + fit(type(depth - 1), t_attributed) + " = " + sub(p_full) + " }", p_simple};
      // The constraint is written with its own parentheses, so both the pattern and the type may
      // be of the loosest level and the result is still simple.
      case 5: return {"(" + sub(p_full) + " : " + fit(type(depth - 1), t_attributed) + ")", p_simple};
      case 6: return {pick(2) ? "(module M)" : "(module M : S)", p_simple};
      case 7: {
        static const char* const opens[] = {"M.(", "M.[", "M.[|", "M.{ x = "};
        static const char* const closes[] = {")", "]", "|]", " }"};
        // One index chooses both the opening and the closing text, so the two tables must stay in
        // the same order; the last pair wraps the pattern as the field of a record.
        int k = pick(4);
        return {opens[k] + sub(p_full) + closes[k], p_simple};
      }
      case 8: return {"lazy " + sub(p_simple), p_application};
      case 9: return {"A " + sub(p_simple), p_application};
      case 10: return {"M.B (" + sub(p_full) + ", " + sub(p_full) + ")", p_application};
      case 11: return {"`A " + sub(p_simple), p_application};
      case 12: return {"C (type a b) " + sub(p_simple), p_application};
      // Both sides stop at p_application: a cons, tuple or alternative inside keeps its
      // parentheses, whichever side it is on.
      case 13: return {sub(p_application) + " :: " + sub(p_application), p_full};
      case 14: return {sub(p_application) + ", " + sub(p_application), p_full};
      case 15:
      // Shared with case 15, so alternatives come up twice as often.
      case 16: return {sub(p_application) + " | " + sub(p_application), p_full};
      // Three aliases in four are plain names; the fourth is an operator, which has to be printed
      // back in parentheses.
      case 17: return {sub(p_full) + (pick(4) ? " as z" : " as ( + )"), p_full};
      case 18: return {sub(p_full) + " [@a]", p_full};
      case 19: return {"exception " + sub(p_application), p_full};
      case 20: return {"[%p]", p_simple};
      // Ranked as an application although it is a constant, so it is put in parentheses as the
      // argument of a constructor: `A (-1)`.
      default: return {"-1", p_application};
    }
  }

  // Fourteen leaves, matching the argument of `pick`. The interval of characters counts as simple
  // and so may stand bare as an argument.
  piece pattern_atom() {
    static const char* const atoms[] = {"x", "_", "1", "'c'", "\"s\"", "'a' .. 'z'", "A",
                                        "M.A", "()", "[]", "`A", "#t", "true", "( + )"};
    return {atoms[pick(14)], p_simple};
  }

  // ---- expressions ----

  piece expression(int depth) {
    // As for types and patterns, but an atom cuts the tree short one time in six.
    if (depth <= 0 || pick(6) == 0) return expression_atom();
    auto sub = [&](int most) { return fit(expression(depth - 1), most); };
    // A function: a bare constructor or integer there would take the arguments as its own.
    auto function = [&] {
      // Drawn directly instead of through `sub`, because the level is needed. `A` has level
      // e_atom, below the limit e_dot, and `fit` alone could leave it bare. So `A` gives `(A)`,
      // `-1` gives `(-1)` through `fit`, and `x` usually stays `x`.
      piece f = expression(depth - 1);
      return f.level == e_atom ? "(" + f.text + ")" : fit(f, e_dot);
    };
    auto index = [&](int most) {  // what a bracket holds
      // One time in three the bracket holds two expressions separated by `;`, which an indexing
      // operator of the user reads as several indices.
      return pick(3) ? sub(most) : sub(e_full) + "; " + sub(e_full);
    };
    switch (pick(40)) {
      // What stands before the dot is held to e_simple, so a constructor gets parentheses: `A.f`
      // would read as the name f in module A.
      case 0: return {sub(e_simple) + (pick(2) ? ".f" : ".M.f"), e_dot};
      case 1: return {sub(e_simple) + "#m", e_dot};
      case 2: {
        // Both tables are read with the same index. Entries 0 and 1 are the built-in array and
        // string forms, 2 is the brace form, and the rest are operators of the user, the last one
        // with a module path.
        static const char* const opens[] = {".(", ".[", ".{", ".%(", ".%[", ".%{", ".M.%("};
        static const char* const closes[] = {")", "]", "}", ")", "]", "}", ")"};
        int k = pick(7);
        std::string inside;
        if (k == 2) {  // one to four indices, or a tuple index
          int n = 1 + pick(4);
          inside = sub(e_application);
          for (int i = 1; i < n; ++i) inside += ", " + sub(e_application);
          // Replaces the indices drawn above, which are thrown away although their draws have
          // moved the engine on.
          if (pick(6) == 0) inside = "(" + sub(e_operator) + ", " + sub(e_operator) + ")";
        } else {
          // The two built-in forms take one expression, a sequence included; the operators take a
          // list of indices.
          inside = k < 2 ? sub(e_full) : index(e_operator);
        }
        std::string e = sub(e_simple) + opens[k] + inside + closes[k];
        // An assignment is open on its right, so it moves from e_dot to e_full and needs
        // parentheses nearly everywhere.
        if (pick(3) == 0) return {e + " <- " + sub(e_operator), e_full};
        return {e, e_dot};
      }
      case 3: return {function() + " " + sub(e_dot), e_application};
      case 4: return {function() + " " + sub(e_dot) + " ~l:" + sub(e_simple) + " ?o:" + sub(e_simple), e_application};
      case 5: {
        // Constructors in parentheses followed by arguments: `(A) x` applies A as a function,
        // while `A x` is the constructor with its argument. The printer has to keep the two apart.
        static const char* const fns[] = {"(A)", "(`A)", "([])", "(())", "(M.A)", "(true)", "([x])"};
        return {std::string(fns[pick(7)]) + " " + sub(e_dot) + (pick(2) ? " " + sub(e_dot) : ""),
                e_application};
      }
      case 6: {
        // The parser turns `a.(i)` into a call of Array.get, so calls written out by name can
        // build the same trees as indexing. With one to four arguments, some of them array
        // literals of zero to two elements, many of them do not fit the indexing form, and they
        // too must read back unchanged.
        static const char* const calls[] = {
            "Array.get", "Array.set", "String.get", "Bigarray.Array1.get", "Bigarray.Array2.set",
            "Bigarray.Genarray.get", "Bigarray.Genarray.set", "( .%[;..] )", "( .%{;..}<- )",
            "( .%() )", "( .+()<- )", "M.( .%(;..) )"};
        std::string e = calls[pick(12)];
        int n = 1 + pick(4);
        for (int i = 0; i < n; ++i) {
          switch (pick(4)) {
            case 0: e += " [| |]"; break;
            case 1: e += " [| " + sub(e_operator) + " |]"; break;
            case 2: e += " [| " + sub(e_operator) + "; " + sub(e_operator) + " |]"; break;
            default: e += " " + sub(e_dot);
          }
        }
        return {e, e_application};
      }
      case 7: return {"A " + sub(e_dot), e_application};
      case 8: return {"M.A (" + sub(e_tuple) + ", " + sub(e_tuple) + ")", e_application};
      case 9: return {"`A " + sub(e_dot), e_application};
      case 10: return {(pick(2) ? "[] " : "() ") + sub(e_dot), e_application};
      // Elements go up to e_tuple; anything looser, such as a sequence, is in parentheses, because
      // a bare `;` would start the next element.
      case 11: return {"[" + sub(e_tuple) + "; " + sub(e_tuple) + "]", e_simple};
      case 12: return {"[| " + sub(e_tuple) + "; " + sub(e_tuple) + " |]", e_simple};
      case 13: return {sub(e_application) + " :: " + sub(e_operator), e_operator};
      case 14: {
        // Operands are limited to applications, so nested operators are written in parentheses and
        // precedence plays no part in reading the source. The printer has to get it right on its
        // own.
        static const char* const ops[] = {" + ", " * ", " @ ", " := ", " || ", " = ", " |> ", " ** "};
        return {sub(e_application) + ops[pick(8)] + sub(e_application), e_operator};
      }
      case 15: {
        // The signs end in a blank: directly before `!x`, a `+` would join it as the operator
        // `+!`.
        static const char* const ops[] = {"- ", "-. ", "!", "+ ", "!! "};
        return {ops[pick(5)] + sub(e_dot), e_application};
      }
      case 16: return {sub(e_operator) + ", " + sub(e_operator), e_tuple};
      case 17: return {"{ x = " + sub(e_tuple) + "; M.y = " + sub(e_tuple) + " }", e_simple};
      case 18: return {"{ " + sub(e_simple) + " with x = " + sub(e_tuple) + " }", e_simple};
      case 19: return {"{< x = " + sub(e_tuple) + "; y = " + sub(e_tuple) + " >}", e_simple};
      case 20: return {"x <- " + sub(e_operator), e_full};
      case 21: return {sub(e_simple) + ".f <- " + sub(e_operator), e_full};
      case 22: return {"let x = " + sub(e_full) + " in " + sub(e_full), e_full};
      case 23: return {"fun " + expression_parameter(depth) + " -> " + sub(e_full), e_full};
      // A branch followed by another is limited to e_operator, since a bare `match` or `function`
      // there would take the next `|` as its own. The last branch may be of any form.
      case 24: return {"function A -> " + sub(e_operator) + " | _ -> " + sub(e_full), e_full};
      case 25:
        return {"match " + sub(e_full) + " with A -> " + sub(e_operator) + " | B when " +
                    sub(e_full) + " -> " + sub(e_full),
                e_full};
      case 26: return {"try " + sub(e_full) + " with E -> " + sub(e_full), e_full};
      case 27:
        if (pick(2)) return {"if " + sub(e_full) + " then " + sub(e_operator), e_full};
        // The condition is closed by `then` and may be of any form. The branches are limited to
        // operators, so a nested `if` is in parentheses and the `else` cannot attach to it.
        return {"if " + sub(e_full) + " then " + sub(e_operator) + " else " + sub(e_operator), e_full};
      case 28: return {sub(e_operator) + "; " + sub(e_full), e_full};
      case 29: return {sub(e_full) + " [@a]", e_full};
      case 30: return {(pick(2) ? "assert " : "lazy ") + sub(e_dot), e_application};
      case 31: return {"M.(" + sub(e_full) + ")", e_simple};
      case 32: return {"let open M in " + sub(e_full), e_full};
      case 33: return {"let* x = " + sub(e_full) + " and+ y = " + sub(e_full) + " in " + sub(e_full), e_full};
      case 34: return {"(" + sub(e_full) + " : int)", e_simple};
      // Though closed by `done`, loops are ranked as applications, so they get parentheses before
      // a dot and as arguments.
      case 35: return {"while " + sub(e_full) + " do " + sub(e_full) + " done", e_application};
      case 36: return {"for i = " + sub(e_full) + " to " + sub(e_full) + " do " + sub(e_full) + " done", e_application};
      case 37: return {"let module N = M in " + sub(e_full), e_full};
      case 38: return {"object method m = " + sub(e_full) + " val x = " + sub(e_full) + " end", e_simple};
      default: return {"[%e " + sub(e_full) + "]", e_simple};
    }
  }

  piece expression_atom() {
    // Each atom has its own level: `1.5` is simple, while `1` is not, since `1.f` would begin like
    // a float. The 18 entries must match the argument of `pick` below.
    static const piece atoms[] = {{"x", e_simple},   {"M.x", e_simple},   {"1", e_atom},
                                  {"0x1", e_atom},   {"1l", e_atom},      {"-1", e_application},
                                  {"1.5", e_simple}, {"'c'", e_simple},   {"\"s\"", e_simple},
                                  {"A", e_atom},     {"M.A", e_atom},     {"`A", e_atom},
                                  {"()", e_atom},    {"[]", e_atom},      {"true", e_atom},
                                  {"( + )", e_simple}, {"!x", e_simple}, {"(module M)", e_simple}};
    return atoms[pick(18)];
  }

  // A parameter of `fun`.
  std::string expression_parameter(int depth) {
    // The forms with their own parentheses take a pattern or an expression of the loosest level; a
    // bare parameter has to be simple, or the next one would be read as part of it.
    switch (pick(6)) {
      case 0: return "~l";
      case 1: return "?o:(" + pattern(depth - 1).text + ")";
      case 2: return "?(o = " + fit(expression(depth - 1), e_full) + ")";
      case 3: return "~l:" + fit(pattern(depth - 1), p_simple);
      default: return fit(pattern(depth - 1), p_simple);
    }
  }

 private:
  // Advanced by each `pick`, so a text depends on those drawn before it.
  std::mt19937 rng_;
};

class Generated_round_trip : public Fresh_state {};

// Runs `check` on `count` generated sources, stopping at the first that fails and showing it.
void check_generated(uint32_t seed, int count, const std::function<std::string(generator&)>& make,
                     void (*check)(const std::string&)) {
  // Source number i cannot be made again by starting at i, as the engine has moved through all the
  // earlier ones; the failure message therefore shows the source itself.
  generator g(seed);
  for (int i = 0; i < count; ++i) {
    std::string source = make(g);
    // An exception that got past this loop would end the test without showing which source caused
    // it.
    try {
      check(source);
    } catch (const std::exception&) {
      ADD_FAILURE() << "an exception escaped";
    }
    // Asks about the whole test, so it also sees failures that `check` recorded without throwing.
    if (testing::Test::HasFailure()) {
      ADD_FAILURE() << "in the source\n" << source;
      return;
    }
  }
}

TEST_F(Generated_round_trip, TypesInDeclarations) {
  check_generated(
      20260101, 3000,
      [](generator& g) {
        // Depth from 1 to 4, drawn again for each source.
        int d = 1 + g.pick(4);
        auto t = [&] { return g.type(d).text; };
        // For places where a looser type would change the meaning: in `A of int * int` a bare
        // tuple would read as two arguments of the constructor. `t` serves where a whole type is
        // expected.
        auto atom = [&] { return g.fit(g.type(d), t_atom); };
        switch (g.pick(22)) {
          case 0: return "val x : " + g.poly_type(d, t_attributed);
          case 1: return "type t = " + t();
          case 2: return "type t = A of " + atom() + " * " + atom() + " | B of { f : " + t() + " }";
          case 3:
            // The types of fields stop at t_alias, so `[@g]` after the second one belongs to the
            // field and not to its type.
            return "type t = { f : " + g.poly_type(d, t_alias) + "; mutable g : " +
                   g.poly_type(d, t_alias) + " [@g] }";
          case 4: return "external x : " + t() + " = \"p\"";
          case 5: return "exception E of " + atom();
          case 6: return "type 'a t = 'a constraint 'a = " + t();
          case 7:
            return "class type c = object method m : " + g.poly_type(d, t_attributed) +
                   " val v : " + t() + " end";
          case 8: return "type t = C : " + atom() + " -> " + atom() + " t";
          case 9: return "type t += A of " + atom() + " | B : " + atom() + " -> " + atom() + " t";
          case 10: return "module M : S with type t = " + t();
          case 11: return "type t = private " + t() + " [@@i]";
          case 12:
            // The arrows are written out here, so what stands before them is limited to tuples and
            // only the last part may be an arrow itself.
            return "val x : l:" + g.fit(g.type(d), t_tuple) + " -> ?o:" + g.fit(g.type(d), t_tuple) +
                   " -> " + g.fit(g.type(d), t_arrow);
          case 13: return "module F : functor (X : S with type t = " + t() + ") -> S";
          case 14: return "class c : object method m : " + g.poly_type(d, t_attributed) + " end";
          case 15: return "class type c = [ " + t() + ", " + t() + " ] d";
          case 16: return "type ('a, 'b) t = " + atom() + " * " + atom() + " -> " + t();
          case 17: return "type t = " + t() + " = A of " + atom() + " | B : { f : " + t() + " } -> t";
          case 18:
            return "class c : l:" + g.fit(g.type(d), t_tuple) + " -> ?o:" + g.fit(g.type(d), t_tuple) +
                   " -> " + g.fit(g.type(d), t_tuple) + " -> object constraint 'a = " + t() + " end";
          case 19: return "module type S = sig type t := " + t() + " val x : " + t() + " end";
          case 20: return "type +'a t = " + t() + " [@@a] and -'b u = { g : " + t() + " }";
          default: return "val x : " + g.fit(g.type(d), t_tuple) + " -> " + g.fit(g.type(d), t_arrow);
        }
      },
      check_interface);
}

TEST_F(Generated_round_trip, TypesAndPatternsInExpressions) {
  check_generated(
      20260102, 3000,
      [](generator& g) {
        int d = 1 + g.pick(4);
        // `t` and `p` give bare text for places closed by a keyword or a bracket; `simple` is for
        // parameters, which follow each other without a separator.
        auto t = [&] { return g.type(d).text; };
        auto p = [&] { return g.pattern(d).text; };
        auto simple = [&] { return g.fit(g.pattern(d), p_simple); };
        switch (g.pick(31)) {
          case 0: return "let x : " + t() + " = y";
          case 1: return "let y = (x : " + t() + ")";
          case 2: return "let y = (x :> " + t() + ")";
          case 3: return "let y = (x : " + t() + " :> " + t() + ")";
          case 4: return "let f (x : " + t() + ") = x";
          case 5: return "let y = match x with " + p() + " -> () | " + p() + " when b -> ()";
          case 6: return "let y = function " + p() + " -> ()";
          case 7: return "let f = fun " + simple() + " " + simple() + " -> ()";
          case 8: return "let f " + simple() + " = ()";
          case 9: return "let y = try x with " + p() + " -> ()";
          // A binding's pattern stops at p_application here; the looser forms come up in
          // parentheses, as in case 19.
          case 10: return "let " + g.fit(g.pattern(d), p_application) + " = x";
          case 11: return "let f x : " + t() + " = x";
          case 12: return "let f : type u v. " + t() + " = fun x -> x";
          case 13: return "let x : 'a. " + t() + " = y";
          case 14: return "let f ~(x : " + t() + ") ?(y : " + t() + " = z) () = x";
          case 15: return "let f = fun ~x:" + simple() + " ?y:(" + p() + " = d) -> ()";
          case 16:
            return "let y = let* " + g.fit(g.pattern(d), p_application) + " = x and+ " +
                   g.fit(g.pattern(d), p_application) + " = z in ()";
          case 17: return "let o = object method m : " + g.poly_type(d, t_attributed) + " = x end";
          // The type of a package constraint is held to t_alias, as in the generator's own package
          // types.
          case 18: return "let y = (module M : S with type t = " + g.fit(g.type(d), t_alias) + ")";
          case 19: return "let (" + p() + " : " + t() + ") = x";
          case 20: return "let y = fun (type a) (x : " + t() + ") -> x";
          case 21: return "let y = match x with " + p() + " | " + p() + " -> () | exception " + p() + " -> ()";
          case 22: return "let y = [%e? " + p() + "] and z = [%e: " + t() + " ]";
          case 23: return "class c = object (" + p() + " : " + t() + ") method m = 1 end";
          case 24: return "let y = let+ x and* " + g.fit(g.pattern(d), p_application) + " = z in ()";
          case 25:
            return "class c = fun " + simple() + " ~l:" + simple() + " -> object val x : " + t() +
                   " = y method m : " + g.poly_type(d, t_attributed) + " = y method n " + simple() +
                   " = y constraint 'a = " + t() + " end";
          case 26: return "class c = (object end : object method m : " + t() + " end)";
          case 27: return "module M = (val x : S with type t = " + g.fit(g.type(d), t_alias) + ")";
          case 28: return "let y = (module M : S with type t = " + g.fit(g.type(d), t_alias) + " and type u = " + g.fit(g.type(d), t_alias) + ")";
          case 29: return "let f = fun ?l:(" + p() + ") ?(m = " + "x) ~n:(" + p() + " : " + t() + ") -> ()";
          default: return "let y = match x with " + p() + " -> x | _ -> (x : " + t() + ")";
        }
      },
      check_implementation);
}

// Expressions: every form, nested in every other, with the parentheses the grammar needs and now
// and then more; the printed text must read back as the same tree.
TEST_F(Generated_round_trip, Expressions) {
  check_generated(
      20260104, 4000,
      [](generator& g) {
        int d = 1 + g.pick(4);
        switch (g.pick(4)) {
          // Whatever its level, an expression may follow `=` bare, so no `fit` is needed.
          case 0: return "let y = " + g.expression(d).text;
          case 1: return "let f x = " + g.expression(d).text + " and g = " + g.expression(d).text;
          case 2: return "class c x = object method m = " + g.expression(d).text + " end";
          // The two expressions are separate items divided by `;;`, so the first may end in an
          // open form such as `let`.
          default: return g.fit(g.expression(d), e_full) + ";; " + g.expression(d).text;
        }
      },
      check_implementation);
}

// Alone, through the entry points of one type or pattern (the raw dump has no entry for them:
// the path to the first difference tells what differs).
TEST_F(Generated_round_trip, TypesAndPatternsAlone) {
  generator g(20260103);
  // Stops at the first failure, whether it came from a type or from a pattern. The depth runs
  // through 1 to 5 in turn instead of being drawn.
  for (int i = 0; i < 1500 && !HasFailure(); ++i) {
    std::string type = g.type(1 + i % 5).text;
    std::string pattern = g.pattern(1 + i % 5).text;
    // The functions passed are, in order, the parser, the printer, the dump and the comparison.
    // The dump writes nothing, so the result of the comparison is the only account of what
    // differs.
    check_round_trip(
        type, [](Lexing::lexbuf& lb) { return Parse::core_type(lb); },
        [](Format::formatter& f, const Parsetree::core_type* t) { Pprintast::core_type(f, t); },
        [](Format::formatter&, const Parsetree::core_type*) {},
        [](const Parsetree::core_type* a, const Parsetree::core_type* b) {
          return tree_difference(a, b, location_check::ignored);
        });
    // Returns before the pattern is checked; otherwise a failure of the type would also be
    // reported as one of the pattern.
    if (HasFailure()) {
      ADD_FAILURE() << "in the type\n" << type;
      return;
    }
    check_round_trip(
        pattern, [](Lexing::lexbuf& lb) { return Parse::pattern(lb); },
        [](Format::formatter& f, const Parsetree::pattern* p) { Pprintast::pattern(f, p); },
        [](Format::formatter&, const Parsetree::pattern*) {},
        [](const Parsetree::pattern* a, const Parsetree::pattern* b) {
          return tree_difference(a, b, location_check::ignored);
        });
    if (HasFailure()) ADD_FAILURE() << "in the pattern\n" << pattern;
  }
}

}  // namespace
}  // namespace tavik::test
