#!/usr/bin/env python3
"""Transcribe the grammar description documents into parsing/parser.grammar.

The documents describe the parser twice:
  * numbered lists: every production with the number that binds it to its
    semantic action and to the tables, in one naming of nonterminals;
  * descriptive tables: the right-hand sides of each nonterminal with the value
    its action builds, in another naming, plus the precedence levels.
The name map (name_map.txt beside this script) joins the two namings. The check
maps every production of one naming into the other and requires a one-to-one
match; the grammar file is written only when the check passes.

Usage:
  transcribe.py [--map FILE] [--output FILE] DOCUMENT...   check, then write
  transcribe.py --check [--map FILE] DOCUMENT...             check and report

Standard library only; not run at build time.
"""

import argparse
import collections
import os
import re
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
DEFAULT_MAP = os.path.join(HERE, "name_map.txt")
DEFAULT_OUTPUT = os.path.join(HERE, "..", "..", "parsing", "parser.grammar")

ERROR = "error"
SYMBOL = r"[A-Za-z_][A-Za-z0-9_]*"
BACKTICKED = re.compile(r"`(" + SYMBOL + r")`")


class Failure(Exception):
    pass


def is_terminal(symbol):
    return symbol == ERROR or symbol.isupper()


def show_rhs(rhs):
    return " ".join(rhs) if rhs else "(empty)"


# ----------------------------------------------------------------------------
# Documents

class Line:
    __slots__ = ("text", "where")

    def __init__(self, text, where):
        self.text = text
        self.where = where


class Section:
    """One titled section of a document ("# <number>: <title>")."""

    def __init__(self, heading):
        self.heading = heading
        self.lines = []

    @property
    def title(self):
        return self.heading.split(":", 1)[-1].strip()

    def text(self):
        return "\n".join(line.text for line in self.lines)


def read_sections(paths):
    sections = []
    for path in paths:
        current = None
        with open(path, encoding="utf-8") as f:
            for number, text in enumerate(f, 1):
                text = text.rstrip("\n")
                where = "%s:%d" % (os.path.basename(path), number)
                if text.startswith("# "):
                    current = Section(text[2:].strip())
                    sections.append(current)
                elif current is not None:
                    current.lines.append(Line(text, where))
    return sections


def scan_top_level(text, separators):
    """Split `text` at `separators` that stand outside brackets, backticks and
    double quotes."""
    chunks, depth, start, i = [], 0, 0, 0
    quote = tick = False
    while i < len(text):
        c = text[i]
        if c == '"' and not tick:
            quote = not quote
        elif c == "`" and not quote:
            tick = not tick
        elif not quote and not tick:
            if c in "([":
                depth += 1
            elif c in ")]":
                depth = max(0, depth - 1)
            elif depth == 0:
                for sep in separators:
                    if text.startswith(sep, i):
                        chunks.append(text[start:i])
                        i += len(sep)
                        start = i
                        break
                else:
                    i += 1
                    continue
                continue
        i += 1
    chunks.append(text[start:])
    return chunks


def balanced_group(text, i):
    """End index of the parenthesised group opening at text[i]."""
    depth = 0
    for j in range(i, len(text)):
        if text[j] == "(":
            depth += 1
        elif text[j] == ")":
            depth -= 1
            if depth == 0:
                return j + 1
    raise Failure("unbalanced parenthesis in: " + text)


# ----------------------------------------------------------------------------
# Tokens and their terminal numbers

class Token:
    def __init__(self, name, payload):
        self.name = name
        self.payload = payload  # placeholder type name, or None


def payload_kind(description, previous):
    """Placeholder type name of a payload, from its description: one name per
    payload shape ("string", "string_char_option", ...)."""
    description = description.strip()
    if description.startswith("the same"):
        return previous
    if description.startswith("one byte"):
        return "char"
    record = re.match(r"a [a-z ]*record `(?:\w+\.)*(\w+)`", description)
    if record:
        return record.group(1)
    if description.startswith("("):
        parts = []
        for part in description[1:balanced_group(description, 0) - 1].split(","):
            part = part.strip()
            if "location" in part:
                kind = "location"
            elif "character" in part:
                kind = "char"
            else:
                kind = "string"
            if part.endswith("option"):
                kind += "_option"
            parts.append(kind)
        return "_".join(parts)
    return "string"


def read_tokens(sections):
    for section in sections:
        body = section.text()
        if ("Constant tokens, in their order" in body
                and "Tokens with a payload, in their order" in body):
            break
    else:
        raise Failure("no section lists the tokens in their order")
    constant, payload, current = [], [], None
    for line in section.lines:
        if line.text.startswith("Constant tokens, in their order"):
            current = constant
        elif line.text.startswith("Tokens with a payload, in their order"):
            current = payload
        m = re.match(r"- (\d+) `(" + SYMBOL + r")`: (.*)$", line.text)
        if m and current is not None:
            if int(m.group(1)) != len(current):
                raise Failure("%s: token %s out of order" % (line.where, m.group(2)))
            kind = None
            if current is payload:
                previous = payload[-1].payload if payload else None
                kind = payload_kind(m.group(3).split(";")[0], previous)
            current.append(Token(m.group(2), kind))
    return constant, payload


def terminal_order(sections, constant, payload):
    """The tokens in terminal order (terminal 1 first): the payload tokens take
    the terminal numbers the documents give them, the constant tokens the rest
    in their order."""
    pattern = re.compile(
        r"tokens with payload, in their order[^,]*, have the terminals ([\d, and]+)")
    for section in sections:
        for line in section.lines:
            m = pattern.search(line.text)
            if m:
                numbers = [int(n) for n in re.findall(r"\d+", m.group(1))]
                checks = re.findall(r"(" + SYMBOL + r") (?:is )?terminal (\d+)", line.text)
                break
        else:
            continue
        break
    else:
        raise Failure("no section gives the terminal numbers of the payload tokens")
    if len(numbers) != len(payload):
        raise Failure("%d terminal numbers for %d payload tokens" % (len(numbers), len(payload)))
    total = len(constant) + len(payload)
    order, constants, payloads = [], iter(constant), iter(payload)
    for terminal in range(1, total + 1):
        order.append(next(payloads) if terminal in numbers else next(constants))
    for name, number in checks:
        if order[int(number) - 1].name != name:
            raise Failure("%s should be terminal %s" % (name, number))
    return order


# ----------------------------------------------------------------------------
# Numbered productions

class Production:
    def __init__(self, number, lhs, rhs, where):
        self.number = number
        self.lhs = lhs
        self.rhs = rhs
        self.where = where
        self.prec = None  # pseudo-token or token giving the level explicitly
        self.counterpart = None  # the matching described row


NUMBERED_HEAD = re.compile(r"^- `(" + SYMBOL + r")` \((\d+)\):(.*)$")
NUMBERED_ITEM = re.compile(r"^  - (\d+): (.*)$")


def parse_numbered_rhs(text):
    text = text.strip()
    return () if text == "(empty)" else tuple(text.split())


def read_numbered(sections):
    productions, nonterminals = {}, {}

    def add(number, lhs, rhs, where):
        if number in productions:
            raise Failure("%s: production %d given twice" % (where, number))
        productions[number] = Production(number, lhs, parse_numbered_rhs(rhs), where)

    for section in sections:
        if not section.title.startswith("Grammar"):
            continue
        current = None
        for line in section.lines:
            head = NUMBERED_HEAD.match(line.text)
            if head:
                current = head.group(1)
                if current in nonterminals:
                    raise Failure("%s: nonterminal %s given twice" % (line.where, current))
                nonterminals[current] = int(head.group(2))
                rest = head.group(3).strip()
                if rest:
                    for alternative in re.split(r" \| (?=\d+:)", rest):
                        number, rhs = alternative.split(":", 1)
                        add(int(number), current, rhs, line.where)
                continue
            item = NUMBERED_ITEM.match(line.text)
            if item and current is not None:
                add(int(item.group(1)), current, item.group(2), line.where)
            elif line.text.strip() and not line.text.startswith("  "):
                current = None
    return productions, nonterminals


# ----------------------------------------------------------------------------
# Described productions (tables of right-hand sides per nonterminal)

class Row:
    """One described production. `candidates` holds the nonterminals it may
    belong to: one, unless a table describes several nonterminals at once."""

    def __init__(self, candidates, rhs, where, text, qualified=False):
        self.candidates = tuple(candidates)
        self.rhs = tuple(rhs)
        self.where = where
        self.text = text.strip()
        self.qualified = qualified
        self.matches = []


VERBS = ("→", "gives", "alone gives", "puts", "unchanged")


def parse_alternatives(cell):
    """Right-hand sides written in one table cell or prose clause: runs of
    backticked symbols or "empty", separated by "or", "/" or commas, each
    optionally followed by "(for `X`)". Returns a list of (rhs, for_lhs) and the
    text after them, or None when the cell is prose."""
    alternatives, current, for_lhs = [], None, None
    rest = cell.strip()
    while rest:
        m = re.match(r"`(" + SYMBOL + r")`\s*", rest)
        if m:
            if current is None:
                current = []
            elif for_lhs is not None:
                return None
            current.append(m.group(1))
            rest = rest[m.end():]
            continue
        m = re.match(r"\(?empty\)?(?=\s|$|,)\s*", rest)
        if m and current is None:
            current = []
            rest = rest[m.end():]
            continue
        m = re.match(r"\(for `(" + SYMBOL + r")`\)\s*", rest)
        if m and current is not None:
            for_lhs = m.group(1)
            rest = rest[m.end():]
            continue
        m = re.match(r"(?:,|or|/)\s+(?=`|\(?empty\b)", rest)
        if m and current is not None:
            alternatives.append((tuple(current), for_lhs))
            current, for_lhs = None, None
            rest = rest[m.end():]
            continue
        break
    if current is None:
        return None
    alternatives.append((tuple(current), for_lhs))
    if rest.startswith("("):
        rest = rest[balanced_group(rest, 0):].strip()
    return alternatives, rest


def split_row(line):
    return [cell.strip() for cell in re.split(r"(?<=\s)\|(?=\s)", line.strip()[1:-1])]


DEFINITION_HEAD = re.compile(r"`([a-z_][a-z0-9_]*)`")


def definition_head(sentence):
    """The nonterminals a sentence defines ("`a` (..) and `b` (..): ...") and
    the text after them, or None."""
    names, i = [], 0
    while True:
        m = DEFINITION_HEAD.match(sentence, i)
        if not m:
            return None
        names.append(m.group(1))
        i = m.end()
        if sentence.startswith(" (", i):
            i = balanced_group(sentence, i + 1)
        sep = re.match(r",? and |, ", sentence[i:])
        if sep and DEFINITION_HEAD.match(sentence, i + sep.end()):
            i += sep.end()
            continue
        rest = sentence[i:]
        if re.match(r"(:|\.|,| has the same productions)", rest):
            return names, rest
        return None


def sentences(paragraph):
    """Split at sentence ends that a backticked name follows."""
    result = []
    for chunk in scan_top_level(paragraph, (". ",)):
        if result and not chunk.startswith("`"):
            result[-1] += ". " + chunk
        else:
            result.append(chunk)
    return result


def first_sentence(text):
    return re.split(r"\.(?:\s+(?=[A-Z`])|\s*$)", text, maxsplit=1)[0]


SAME_THEN = re.compile(r"((?:`" + SYMBOL + r"`\s?)+)"
                       r"((?:\s*\|\s*the same then(?:\s*`" + SYMBOL + r"`)+)+)")


def prose_rows(names, rest, where, unparsed):
    """Rows of a prose definition "`x` (...): A → v; B → v."."""
    if not rest.startswith(":"):
        return []
    rows = []
    clauses = scan_top_level(first_sentence(rest[1:]), ("; ",))
    for clause in clauses:
        clause = clause.strip()
        same = SAME_THEN.search(clause)
        if same:
            base = BACKTICKED.findall(same.group(1))
            rows.append(Row(names, base, where, clause))
            for extra in same.group(2).split("|")[1:]:
                rows.append(Row(names, base + BACKTICKED.findall(extra), where, clause))
            continue
        parsed = parse_alternatives(clause)
        if parsed is None or not parsed[1].startswith(VERBS):
            if clause.startswith("`") or clause.startswith("empty") or clause.startswith("(empty)"):
                unparsed.append((where, clause))
            continue
        for rhs, for_lhs in parsed[0]:
            rows.append(Row([for_lhs] if for_lhs else names, rhs, where, clause))
    return rows


class Described:
    def __init__(self):
        self.rows = []
        self.starts = {}  # start production number -> (start symbol, top symbol)
        self.levels = []  # (level, associativity, tokens, [(lhs, rhs)], where)
        self.stated_counts = []  # (nonterminal, count, where)
        self.unparsed = []  # (where, text)


def read_table(lines, context, described):
    header = split_row(lines[0].text)
    body = lines[2:]
    first = header[0]
    if first == "Production" and "Start symbol" in header and "Top nonterminal" in header:
        start_col, top_col = header.index("Start symbol"), header.index("Top nonterminal")
        for line in body:
            cells = split_row(line.text)
            start = BACKTICKED.findall(cells[start_col])
            top = BACKTICKED.findall(cells[top_col])
            described.starts[int(cells[0])] = (start[0], top[0], line.where)
        return
    if first == "Level" and len(header) == 4 and header[1] == "Associativity":
        for line in body:
            level, assoc, tokens, prods = split_row(line.text)
            explicit = []
            for item in scan_top_level(prods, ("; ",)):
                if item.strip():
                    lhs, rhs = item.split("→")
                    explicit.append((BACKTICKED.findall(lhs)[0], tuple(BACKTICKED.findall(rhs))))
            described.levels.append(
                (int(level), assoc, BACKTICKED.findall(tokens), explicit, line.where))
        return
    if first == "Nonterminal" and header[1:3] == ["Name", "Prefix"]:
        for line in body:
            lhs, name, prefix = (BACKTICKED.findall(c) for c in split_row(line.text))
            described.rows.append(Row(lhs, name, line.where, line.text))
            described.rows.append(Row(lhs, prefix + ["DOT"] + name, line.where, line.text))
        return
    if first == "Nonterminal" and header[1] == "Right-hand side":
        for line in body:
            cells = split_row(line.text)
            lhs = BACKTICKED.findall(cells[0])
            parsed = parse_alternatives(cells[1])
            if parsed is None:
                described.unparsed.append((line.where, line.text))
                continue
            for rhs, _ in parsed[0]:
                described.rows.append(Row(lhs, rhs, line.where, line.text, bool(parsed[1])))
        return
    if first == "Nonterminal and right-hand side":
        for line in body:
            cell = split_row(line.text)[0]
            m = re.match(r"`(" + SYMBOL + r")`\s*(→\s*)?", cell)
            parsed = parse_alternatives(cell[m.end():]) if m else None
            if parsed is None:
                described.unparsed.append((line.where, line.text))
                continue
            for rhs, _ in parsed[0]:
                described.rows.append(
                    Row([m.group(1)], rhs, line.where, line.text, bool(parsed[1])))
        return
    if first.startswith("Right-hand side"):
        prefix = BACKTICKED.findall(first[len("Right-hand side"):])
        if not context:
            raise Failure("%s: a table of right-hand sides names no nonterminal" % lines[0].where)
        for line in body:
            parsed = parse_alternatives(split_row(line.text)[0])
            if parsed is None:
                described.unparsed.append((line.where, line.text))
                continue
            for rhs, for_lhs in parsed[0]:
                lhs = [for_lhs] if for_lhs else context
                described.rows.append(
                    Row(lhs, tuple(prefix) + rhs, line.where, line.text, bool(parsed[1])))


def read_described(sections):
    described = Described()
    for section in sections:
        if not section.title.startswith("Grammar"):
            continue
        if any(NUMBERED_HEAD.match(line.text) for line in section.lines):
            continue
        context, lines = None, section.lines
        i = 0
        while i < len(lines):
            text = lines[i].text
            if text.startswith("|"):
                j = i
                while j < len(lines) and lines[j].text.startswith("|"):
                    j += 1
                read_table(lines[i:j], context, described)
                i = j
                continue
            if text.startswith("**"):
                context = None
            elif text and not text.startswith("- "):
                for sentence in sentences(text):
                    head = definition_head(sentence)
                    if head is None:
                        continue
                    names, rest = head
                    context = names
                    count = re.match(r": (\d+) productions", rest)
                    if count:
                        described.stated_counts.append(
                            (names[0], int(count.group(1)), lines[i].where))
                    described.rows += prose_rows(names, rest, lines[i].where, described.unparsed)
            i += 1
    return described


# ----------------------------------------------------------------------------
# The name map and the productions described only in prose

class NameMap:
    def __init__(self, path):
        self.path = path
        self.to_numbered = {}
        self.to_described = {}
        self.pseudo_tokens = {}  # level -> name
        self.prose = []  # (anchor, [(lhs, rhs)], where)
        section = None
        with open(path, encoding="utf-8") as f:
            for number, raw in enumerate(f, 1):
                where = "%s:%d" % (os.path.basename(path), number)
                text = raw.split("#", 1)[0].strip() if not raw.startswith("@") else raw.strip()
                if not text:
                    continue
                if re.match(r"\[[a-z -]+\]$", text):
                    section = text[1:-1]
                elif section == "nonterminals":
                    described, numbered = text.split()
                    if described in self.to_numbered or numbered in self.to_described:
                        raise Failure("%s: %s or %s mapped twice" % (where, described, numbered))
                    self.to_numbered[described] = numbered
                    self.to_described[numbered] = described
                elif section == "pseudo-tokens":
                    level, name = text.split()
                    self.pseudo_tokens[int(level)] = name
                elif section == "prose":
                    if text.startswith("@"):
                        self.prose.append((text[1:].strip(), [], where))
                    else:
                        lhs, rhs = text.split(":", 1)
                        for alternative in rhs.split("|"):
                            self.prose[-1][1].append((lhs.strip(), parse_numbered_rhs(alternative)))
                else:
                    raise Failure("%s: outside any section" % where)


def add_prose_rows(name_map, sections, described):
    """Productions that the documents describe in running text rather than in
    tables: each block of the map quotes the words it transcribes (its anchor),
    and every symbol it uses must occur in the section holding those words or in
    a section they refer to."""
    for anchor, productions, where in name_map.prose:
        holders = [s for s in sections if any(anchor in line.text for line in s.lines)]
        if len(holders) != 1:
            raise Failure("%s: anchor found in %d sections: %s" % (where, len(holders), anchor))
        section = holders[0]
        line = next(line for line in section.lines if anchor in line.text)
        cited = re.findall(r"\bPart (\d+\.\d+)\b", line.text)
        body = "\n".join(
            s.text() for s in sections
            if s is section or any(s.heading.startswith("Part %s:" % c) for c in cited))
        for lhs, rhs in productions:
            for symbol in (lhs,) + rhs:
                if "`%s`" % symbol not in body:
                    raise Failure("%s: %s does not occur where the anchor stands (%s)"
                                  % (where, symbol, line.where))
            described.rows.append(Row([lhs], rhs, line.where, anchor))
    described.unparsed = [(w, t) for w, t in described.unparsed
                          if not any(anchor in t for anchor, _, _ in name_map.prose)]


# ----------------------------------------------------------------------------
# The check

class Report:
    def __init__(self):
        self.errors = []
        self.notes = []

    def error(self, text):
        self.errors.append(text)

    def note(self, text):
        self.notes.append(text)


def described_symbols(described):
    names = set()
    for row in described.rows:
        names.update(row.candidates)
        names.update(s for s in row.rhs if not is_terminal(s))
    for start, top, _ in described.starts.values():
        names.update((start, top))
    return names


def check(grammar, report):
    productions, nonterminals = grammar.productions, grammar.nonterminals
    described, name_map = grammar.described, grammar.name_map
    token_names = {t.name for t in grammar.tokens}

    # The map is a bijection between the two vocabularies.
    described_names = described_symbols(described)
    for name in sorted(described_names - set(name_map.to_numbered)):
        report.error("descriptive nonterminal %s is not in the map" % name)
    for name in sorted(set(name_map.to_numbered) - described_names):
        report.error("map entry %s names no descriptive nonterminal" % name)
    for name in sorted(set(nonterminals) - set(name_map.to_described)):
        report.error("numbered nonterminal %s is not in the map" % name)
    for name in sorted(set(name_map.to_described) - set(nonterminals)):
        report.error("map entry %s names no numbered nonterminal" % name)
    for name in sorted(set(nonterminals) & described_names):
        if name_map.to_described.get(name, name) != name:
            report.note("%s names different nonterminals: numbered %s is descriptive %s, "
                        "descriptive %s is numbered %s" % (
                            name, name, name_map.to_described.get(name),
                            name, name_map.to_numbered.get(name)))

    # Symbols are tokens or nonterminals of their own naming.
    for p in productions.values():
        for s in p.rhs:
            if is_terminal(s) and s != ERROR and s not in token_names:
                report.error("%s: production %d uses unknown token %s" % (p.where, p.number, s))
            if not is_terminal(s) and s not in nonterminals:
                report.error("%s: production %d uses unknown nonterminal %s"
                             % (p.where, p.number, s))
    for row in described.rows:
        for s in row.rhs:
            if is_terminal(s) and s != ERROR and s not in token_names:
                report.error("%s: unknown token %s in: %s" % (row.where, s, row.text))

    for where, text in described.unparsed:
        report.error("%s: cannot read this description of productions: %s" % (where, text))

    # Described rows that say the same production twice (rows that differ only
    # by a condition on the token, such as its text, are one production).
    seen = {}
    rows = []
    for row in described.rows:
        key = (row.candidates, row.rhs)
        if key in seen:
            if not (row.qualified and seen[key].qualified):
                report.error("%s: production described twice (also %s): %s: %s" % (
                    row.where, seen[key].where, "/".join(row.candidates), show_rhs(row.rhs)))
            continue
        seen[key] = row
        rows.append(row)
    described.rows = rows

    # Every numbered production matches exactly one described row.
    index = collections.defaultdict(list)
    for row in rows:
        for lhs in row.candidates:
            index[(lhs, row.rhs)].append(row)
    to_described = name_map.to_described
    for number in sorted(productions):
        p = productions[number]
        if number < len(described.starts):
            continue
        lhs = to_described.get(p.lhs, "?" + p.lhs)
        rhs = tuple(s if is_terminal(s) else to_described.get(s, "?" + s) for s in p.rhs)
        found = index.get((lhs, rhs), [])
        if len(found) != 1:
            report.error("%s: production %d, %s: %s, read as %s: %s, matches %d rows%s" % (
                p.where, number, p.lhs, show_rhs(p.rhs), lhs, show_rhs(rhs), len(found),
                "".join(" (%s)" % r.where for r in found)))
            continue
        p.counterpart = (lhs, rhs)
        found[0].matches.append(p)

    # Every described row is matched, once per nonterminal it stands for.
    for row in rows:
        if not row.matches:
            report.error("%s: no numbered production matches %s: %s (from: %s)" % (
                row.where, "/".join(row.candidates), show_rhs(row.rhs), row.text))
        elif len({p.lhs for p in row.matches}) != len(row.matches):
            report.error("%s: %s: %s matches several productions of one nonterminal: %s" % (
                row.where, "/".join(row.candidates), show_rhs(row.rhs),
                ", ".join(str(p.number) for p in row.matches)))
        elif len(row.matches) > 1:
            report.note("%s: one row stands for productions %s of %s: %s" % (
                row.where, ", ".join(str(p.number) for p in row.matches),
                " and ".join(to_described[p.lhs] for p in row.matches), show_rhs(row.rhs)))

    # Start productions.
    for k, (start, top, where) in sorted(described.starts.items()):
        p = productions.get(k)
        if (p is None or to_described.get(p.lhs) != start
                or p.rhs != (name_map.to_numbered.get(top),)):
            report.error("%s: start production %d (%s: %s) does not match the numbered list"
                         % (where, k, start, top))
        else:
            p.counterpart = (start, (top,))

    # Counts the descriptions state.
    for name, count, where in described.stated_counts:
        numbered = name_map.to_numbered.get(name)
        actual = sum(1 for p in productions.values() if p.lhs == numbered)
        if actual != count:
            report.error("%s: %s is said to have %d productions, the numbered list has %d"
                         % (where, name, count, actual))

    check_levels(grammar, report)


def check_levels(grammar, report):
    described, name_map = grammar.described, grammar.name_map
    token_names = {t.name for t in grammar.tokens}
    by_counterpart = {}
    for p in grammar.productions.values():
        if p.counterpart:
            by_counterpart.setdefault(p.counterpart, []).append(p)
    placed = {}
    for level, assoc, level_tokens, explicit, where in described.levels:
        for t in level_tokens:
            if t not in token_names:
                report.error("%s: level %d names unknown token %s" % (where, level, t))
            if t in placed:
                report.error("%s: token %s on levels %d and %d" % (where, t, placed[t], level))
            placed[t] = level
        pseudo = name_map.pseudo_tokens.get(level)
        if bool(pseudo) == bool(level_tokens):
            report.error("%s: level %d needs a pseudo-token exactly when it holds no token"
                         % (where, level))
        for lhs, rhs in explicit:
            found = by_counterpart.get((lhs, rhs), [])
            if len(found) != 1:
                report.error("%s: level %d: %s → %s matches %d productions"
                             % (where, level, lhs, show_rhs(rhs), len(found)))
                continue
            found[0].prec = pseudo or level_tokens[0]
    extra = set(name_map.pseudo_tokens) - {level for level, *_ in described.levels}
    if extra:
        report.error("pseudo-tokens for levels that do not exist: %s" % sorted(extra))


# ----------------------------------------------------------------------------
# Entry points

def read_entry_points(sections):
    """(name, result type) of each entry point, in the order of the start
    productions."""
    for section in sections:
        pairs = None
        for line in section.lines:
            if re.match(r"\| k \| entry point( \| k \| entry point)*", line.text):
                pairs = {}
            elif pairs is not None and line.text.startswith("|"):
                cells = split_row(line.text)
                for k, name in zip(cells[0::2], cells[1::2]):
                    if k.isdigit():
                        pairs[int(k)] = name
            elif pairs:
                break
        if pairs:
            break
    else:
        raise Failure("no section numbers the start productions by entry point")
    types = {}
    for line in section.lines:
        m = re.match(r"\| `\w+\.(\w+)` \| [^|]+ \| ([^|]+) \| \d+ \| \d+ \|$", line.text)
        if m:
            types[m.group(1)] = cxx_type(m.group(2).strip())
    return [(pairs[k], types[pairs[k]]) for k in sorted(pairs)]


def cxx_type(text):
    m = re.match(r"list of `([\w.]+)`$", text)
    if m:
        return "std::vector<%s>" % m.group(1).replace(".", "::")
    m = re.match(r"`([\w.]+)`$", text)
    if not m:
        raise Failure("cannot read the result type: " + text)
    return m.group(1).replace(".", "::")


# ----------------------------------------------------------------------------
# Output

def write_grammar(grammar, out):
    productions, described, name_map = grammar.productions, grammar.described, grammar.name_map
    entry_points = grammar.entry_points
    w = out.write
    w("// The grammar of Tavik: tokens, precedence levels, entry points and every production\n")
    w("// with the number that binds it to its semantic action and to the tables.\n")
    w("// Transcribed by tools/grammar/transcribe.py from the grammar description documents;\n")
    w("// the comment above each production gives its counterpart in the descriptive naming,\n")
    w("// where the value each action builds is described.\n\n")

    w("// Tokens, in terminal order (terminal 0 is the built-in `error`). Payload types are\n")
    w("// placeholders, one per payload shape.\n")
    for t in grammar.tokens:
        w("%%token %s\n" % ("<%s> %s" % (t.payload, t.name) if t.payload else t.name))
    w("\n// Precedence levels, loosest first, numbered in the comments. Names that no %token\n")
    w("// declares are pseudo-tokens: they only carry a level for %prec. The comment lists\n")
    w("// the productions that take the level through %prec.\n")
    keyword = {"non-associative": "%nonassoc", "left": "%left", "right": "%right"}
    by_prec = collections.defaultdict(list)
    for number in sorted(productions):
        if productions[number].prec:
            by_prec[productions[number].prec].append(str(number))
    for level, assoc, level_tokens, explicit, where in described.levels:
        names = level_tokens or [name_map.pseudo_tokens[level]]
        comment = "%d" % level
        if by_prec[names[0]]:
            comment += "; %%prec %s: %s" % (names[0], ", ".join(by_prec[names[0]]))
        w("%-9s %s  // %s\n" % (keyword[assoc], " ".join(names), comment))
    w("\n// Entry points; the generator adds their start productions 0-%d itself.\n"
      % (len(entry_points) - 1))
    for name, type_ in entry_points:
        w("%%start <%s> %s\n" % (type_, name))
    w("\n%%\n")
    current = None
    for number in sorted(productions):
        p = productions[number]
        if number < len(entry_points):
            continue
        if p.lhs != current:
            if current is not None:
                w("  ;\n\n")
            current = p.lhs
            w("%s:\n" % p.lhs)
        lhs, rhs = p.counterpart
        w("  // %s: %s\n" % (lhs, show_rhs(rhs)))
        body = " ".join(p.rhs + (("%prec", p.prec) if p.prec else ()))
        w("  | %d:%s { }\n" % (number, " " + body if body else ""))
    w("  ;\n")


class Grammar:
    """Everything read from the documents and the name map."""

    def __init__(self, paths, map_path):
        sections = read_sections(paths)
        self.tokens = terminal_order(sections, *read_tokens(sections))
        self.productions, self.nonterminals = read_numbered(sections)
        self.described = read_described(sections)
        self.name_map = NameMap(map_path)
        add_prose_rows(self.name_map, sections, self.described)
        self.entry_points = read_entry_points(sections)


def summary(grammar):
    productions, tokens = grammar.productions.values(), grammar.tokens
    starts = len(grammar.entry_points)
    used = {s for p in productions for s in p.rhs if is_terminal(s)}
    unused = [t.name for t in tokens if t.name not in used]
    return [
        "terminals: %d (the error terminal and %d tokens; in no production: %s)" % (
            len(tokens) + 1, len(tokens), ", ".join(unused)),
        "nonterminals: %d (%d start symbols)" % (len(grammar.nonterminals), starts),
        "productions: %d (%d start productions); %d with error; %d with an explicit level" % (
            len(productions), starts, sum(ERROR in p.rhs for p in productions),
            sum(bool(p.prec) for p in productions)),
        "precedence levels: %d (%d pseudo-tokens)" % (
            len(grammar.described.levels), len(grammar.name_map.pseudo_tokens)),
        "described rows matched: %d" % len(grammar.described.rows),
    ]


def main(argv):
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("documents", nargs="+", help="the grammar description documents")
    parser.add_argument("--map", default=DEFAULT_MAP, help="name map (default: %(default)s)")
    parser.add_argument("--output", default=DEFAULT_OUTPUT, help="grammar file to write")
    parser.add_argument("--check", action="store_true", help="only check and report")
    args = parser.parse_args(argv)
    try:
        grammar = Grammar(args.documents, args.map)
        report = Report()
        check(grammar, report)
    except Failure as e:
        print("transcribe: " + str(e), file=sys.stderr)
        return 2
    for note in report.notes:
        print("note: " + note)
    for error in report.errors:
        print("error: " + error)
    for line in summary(grammar):
        print(line)
    if report.errors:
        print("%d errors" % len(report.errors))
        return 1
    if not args.check:
        with open(args.output, "w", encoding="utf-8") as out:
            write_grammar(grammar, out)
        print("wrote " + os.path.relpath(args.output))
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
