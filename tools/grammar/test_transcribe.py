#!/usr/bin/env python3
"""Tests of transcribe.py: the readers of the description notations, and the
check on a small pair of documents. Run: python3 -m unittest discover tools/grammar"""

import io
import os
import tempfile
import textwrap
import unittest

import transcribe as t


class Notation(unittest.TestCase):
    def test_alternatives_in_a_cell(self):
        cases = [
            ("`LOWER_IDENT` or `UPPER_IDENT`", [("LOWER_IDENT",), ("UPPER_IDENT",)], ""),
            ("`PLUS` / `PLUS_DOT`", [("PLUS",), ("PLUS_DOT",)], ""),
            ("`BANG`, `PLUS`, `STAR`", [("BANG",), ("PLUS",), ("STAR",)], ""),
            ("`a` `DOT` `b` / `a` `DOT` `c`", [("a", "DOT", "b"), ("a", "DOT", "c")], ""),
            ("(empty)", [()], ""),
            ("empty", [()], ""),
            ("`x` `END_OF_INPUT` (see below)", [("x", "END_OF_INPUT")], ""),
            ('`INFIX_ADDITIVE` whose text is "+!"', [("INFIX_ADDITIVE",)], 'whose text is "+!"'),
        ]
        for cell, rhs, rest in cases:
            with self.subTest(cell=cell):
                alternatives, after = t.parse_alternatives(cell)
                self.assertEqual([a for a, _ in alternatives], rhs)
                self.assertEqual(after, rest)

    def test_alternatives_for_one_of_several_nonterminals(self):
        alternatives, _ = t.parse_alternatives("`s` (for `x`) or `u` (for `y`)")
        self.assertEqual(alternatives, [(("s",), "x"), (("u",), "y")])

    def test_prose_cells_are_not_read(self):
        for cell in ("any of the 12 keyword tokens", "each of the forms `a` `b`",
                     "`a` (for `x`) `b`"):
            with self.subTest(cell=cell):
                self.assertIsNone(t.parse_alternatives(cell))

    def test_definition_heads(self):
        cases = [
            ("`a` (an a): `B` gives", ["a"], ": `B` gives"),
            ("`a` (one) and `b` (two), built right to left:", ["a", "b"], ", built right to left:"),
            ("`a`, `b`, `c` (the rest; each (empty) gives nothing):", ["a", "b", "c"], ":"),
            ("`a` (an a) has the same productions as `b`:", ["a"],
             " has the same productions as `b`:"),
            ("`a` (an a), each made with `f`:", ["a"], ", each made with `f`:"),
        ]
        for sentence, names, rest in cases:
            with self.subTest(sentence=sentence):
                self.assertEqual(t.definition_head(sentence), (names, rest))
        for sentence in ("`a` and `b` carry a value", "`Parser.f` (x): y", "The `a` rows"):
            with self.subTest(sentence=sentence):
                self.assertIsNone(t.definition_head(sentence))

    def test_sentences_split_only_before_a_name(self):
        text = "`a`: `B` gives x (so a. b is fine). The rest. `c`: empty gives y."
        self.assertEqual(t.sentences(text),
                         ["`a`: `B` gives x (so a. b is fine). The rest", "`c`: empty gives y."])

    def rows(self, text):
        names, rest = t.definition_head(text)
        unparsed = []
        rows = t.prose_rows(names, rest, "here", unparsed)
        return [(r.candidates, r.rhs) for r in rows], unparsed

    def test_prose_definitions(self):
        cases = [
            ("`l` (left-recursive): `e` `COMMA` `e` → [second; first]; "
             "`l` `COMMA` `e` → the new one in front.",
             [(("l",), ("e", "COMMA", "e")), (("l",), ("l", "COMMA", "e"))]),
            ("`o`: empty gives none; `EQUAL` `e` gives some `e`. `P` is not a clause; `X` neither.",
             [(("o",), ()), (("o",), ("EQUAL", "e"))]),
            ("`f` (fields): list of pairs, right-recursive: `L` `v` | the same then `SEMICOLON` "
             "| the same then `SEMICOLON` `f`. More text.",
             [(("f",), ("L", "v")), (("f",), ("L", "v", "SEMICOLON")),
              (("f",), ("L", "v", "SEMICOLON", "f"))]),
            ("`d` (decls): `p` or `b` gives the one-element list; `d` `b` puts it in front.",
             [(("d",), ("p",)), (("d",), ("b",)), (("d",), ("d", "b"))]),
            ("`v` (row field): `t` unchanged; `u` gives an inherit.",
             [(("v",), ("t",)), (("v",), ("u",))]),
        ]
        for text, expected in cases:
            with self.subTest(text=text):
                self.assertEqual(self.rows(text), (expected, []))

    def test_unreadable_clauses_are_reported(self):
        rows, unparsed = self.rows("`x`: `A` then something; `B` gives b.")
        self.assertEqual(rows, [(("x",), ("B",))])
        self.assertEqual(unparsed, [("here", "`A` then something")])

    def test_payload_kinds(self):
        cases = [
            ("text", "string"),
            ("the label name, without the colon", "string"),
            ("(contents text, location of the contents, delimiter option)",
             "string_location_string_option"),
            ("(literal text without the modifier, modifier character option)",
             "string_char_option"),
            ("(text, location)", "string_location"),
            ("one byte", "char"),
            ("a doc comment record `Docstrings.docstring` (body, location)", "docstring"),
        ]
        for description, kind in cases:
            with self.subTest(description=description):
                self.assertEqual(t.payload_kind(description, None), kind)
        self.assertEqual(t.payload_kind("the same five parts", "earlier"), "earlier")


TOKENS = """\
# Section 1: Tokens

Constant tokens, in their order:

- 0 `KW_LET`: let
- 1 `EQUAL`: "="
- 2 `END_OF_INPUT`: end of input
- 3 `PLUS`: "+"

Tokens with a payload, in their order:

- 0 `LOWER_IDENT`: text; an identifier.
- 1 `INT_LITERAL`: (literal text, modifier character option); an integer.

The 2 tokens with payload, in their order, have the terminals 2 and 4; so END_OF_INPUT is terminal 5.

| k | entry point |
|---|---|
| 0 | program |

| Entry point | Parses | Result | Start state | Accepting state |
|---|---|---|---|---|
| `Parser.program` | a program | list of `Parsetree.binding` | 0 | 9 |
"""

NUMBERED = """\
# Section 2: Grammar: numbered

- `start_program` (4): 0: program
- `program` (3): 1: bindings END_OF_INPUT
- `bindings` (2): 2: (empty) | 3: binding bindings
- `binding` (1): 4: KW_LET LOWER_IDENT EQUAL sum
- `sum` (0):
  - 5: INT_LITERAL
  - 6: sum PLUS sum
  - 7: PLUS sum
"""

DESCRIBED = """\
# Section 3: Grammar: described

| Production | Entry function | Start state | Start symbol | Top nonterminal | Value returned |
|---|---|---|---|---|---|
| 0 | `Parser.program` | 0 | `start_program` | `program_unit` | bindings |

| Level | Associativity | Tokens | Productions with this level explicitly |
|---|---|---|---|
| 1 | left | `PLUS` | |
| 2 | non-associative | | `total` → `PLUS` `total` |

`program_unit` (a program):

| Right-hand side | Value |
|---|---|
| `definitions` `END_OF_INPUT` | the definitions |

`definitions` (definitions): (empty) gives none; `definition` `definitions` puts it in front.

| Nonterminal | Right-hand side | Value |
|---|---|---|
| `definition` | `KW_LET` `LOWER_IDENT` `EQUAL` `total` | a definition |

`total` (a sum): `INT_LITERAL` gives a constant; `total` `PLUS` `total` gives the sum.

Unary plus: `PLUS` `total` builds the operand.
"""

MAP = """\
[nonterminals]
start_program  start_program
program_unit   program
definitions    bindings
definition     binding
total          sum
[pseudo-tokens]
2 prec_unary
[prose]
@ Unary plus:
total: PLUS total
"""


class Check(unittest.TestCase):
    def run_check(self, numbered=NUMBERED, described=DESCRIBED, name_map=MAP):
        with tempfile.TemporaryDirectory() as d:
            paths = []
            files = (("a.md", TOKENS + numbered), ("b.md", described), ("map.txt", name_map))
            for name, text in files:
                paths.append(os.path.join(d, name))
                with open(paths[-1], "w", encoding="utf-8") as f:
                    f.write(text)
            grammar = t.Grammar(paths[:2], paths[2])
            report = t.Report()
            t.check(grammar, report)
            return grammar, report

    def test_matching_documents_give_the_grammar_file(self):
        grammar, report = self.run_check()
        self.assertEqual(report.errors, [])
        out = io.StringIO()
        t.write_grammar(grammar, out)
        text = out.getvalue()
        expected_lines = [
            "%token KW_LET\n%token <string> LOWER_IDENT\n%token EQUAL\n"
            "%token <string_char_option> INT_LITERAL\n%token END_OF_INPUT\n%token PLUS\n",
            "%left     PLUS  // 1\n%nonassoc prec_unary  // 2; %prec prec_unary: 7\n",
            "%start <std::vector<Parsetree::binding>> program\n",
            "bindings:\n  // definitions: (empty)\n  | 2: { }\n",
            "  // total: PLUS total\n  | 7: PLUS sum %prec prec_unary { }\n  ;\n",
        ]
        for expected in expected_lines:
            self.assertIn(expected, text)
        self.assertNotIn("| 0:", text)

    def test_each_mismatch_is_reported(self):
        cases = [
            ("a right-hand side differs", NUMBERED.replace("5: INT_LITERAL", "5: LOWER_IDENT"),
             DESCRIBED, MAP, ["production 5", "no numbered production matches total: INT_LITERAL"]),
            ("a production is described twice", NUMBERED,
             DESCRIBED + "\n`total` (again): `INT_LITERAL` gives it.\n", MAP, ["described twice"]),
            ("a nonterminal is missing from the map", NUMBERED, DESCRIBED,
             MAP.replace("total          sum\n", ""),
             ["total is not in the map", "sum is not in the map"]),
            ("an explicit level names no production", NUMBERED,
             DESCRIBED.replace("`total` → `PLUS` `total`", "`total` → `PLUS` `PLUS`"), MAP,
             ["level 2"]),
        ]
        for name, numbered, described, name_map, messages in cases:
            with self.subTest(name):
                _, report = self.run_check(numbered, described, name_map)
                for message in messages:
                    self.assertTrue(any(message in e for e in report.errors),
                                    (message, report.errors))

    def test_prose_symbols_must_occur_where_the_anchor_stands(self):
        with self.assertRaisesRegex(t.Failure, "MINUS does not occur"):
            self.run_check(name_map=MAP.replace("total: PLUS total", "total: MINUS total"))


if __name__ == "__main__":
    unittest.main()
