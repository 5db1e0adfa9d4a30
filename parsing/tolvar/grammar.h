// The grammar as the generator sees it, and the reader of grammar files (format: README.md).
#pragma once

#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

namespace tavik::tolvar {

// A failure with a message ready for the user ("file:line: what").
class failure : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

enum class assoc { left, right, nonassoc };

struct symbol {
  bool terminal;
  int index;
  bool operator==(const symbol&) const = default;
  auto operator<=>(const symbol&) const = default;
};

struct terminal {
  std::string name;
  std::string type;  // the payload's C++ type; empty without payload
  int level;         // precedence level, 1 loosest; 0 without
  int line;
};

struct nonterminal {
  std::string name;
  std::string type;  // the value's C++ type; empty when none was declared
  int line;
};

struct production {
  int lhs;
  std::vector<symbol> rhs;
  int level;               // precedence level (%prec or the rightmost terminal's); 0 without
  std::string action;      // the code between the braces; empty for a stub or a start production
  bool stub;               // `{ }` with nothing inside
  int line;                // where the production starts; 0 for start productions
  int action_line;         // where its action's '{' is
};

struct level {
  assoc associativity;
  int line;
};

// A start symbol: an entry point of the parser.
struct entry {
  std::string name;  // the start symbol's name, also the entry point's
  int symbol;        // the start symbol (a nonterminal)
  int production;    // its start production
};

struct grammar {
  std::string file;
  std::vector<terminal> terminals;        // 0 is `error`, then in declaration order
  std::vector<nonterminal> nonterminals;  // the start productions' left-hand sides first
  std::vector<production> productions;    // by number; start productions first
  std::vector<level> levels;              // levels[0] unused; 1 is the loosest
  std::vector<entry> entries;             // in the order of the start productions
  // Code blocks with the line they start on: %token_header{ ... %} goes into the generated token
  // header (the payload types), %header{ ... %} into the generated header, %{ ... %} into the
  // generated action file.
  std::vector<std::pair<int, std::string>> token_header_code;
  std::vector<std::pair<int, std::string>> header_code;
  std::vector<std::pair<int, std::string>> action_code;
  int start_count() const { return static_cast<int>(entries.size()); }

  std::string symbol_name(symbol s) const;
  // "lhs: rhs ..." as in the grammar file.
  std::string production_text(int p) const;
  // "file:line" of a production, or of the grammar file for a start production.
  std::string where(int p) const;
};

// Reads a grammar. Syntax and consistency failures throw `failure`, listing every problem found.
grammar read_grammar(const std::string& file, const std::string& text);

}  // namespace tavik::tolvar
