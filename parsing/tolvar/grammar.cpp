#include "tavik/parsing/tolvar/grammar.h"

#include <algorithm>
#include <cctype>
#include <map>
#include <set>

namespace tavik::tolvar {

std::string grammar::symbol_name(symbol s) const {
  return s.terminal ? terminals[static_cast<size_t>(s.index)].name : nonterminals[static_cast<size_t>(s.index)].name;
}

std::string grammar::production_text(int p) const {
  const production& prod = productions[static_cast<size_t>(p)];
  std::string out = nonterminals[static_cast<size_t>(prod.lhs)].name + ":";
  for (symbol s : prod.rhs) out += " " + symbol_name(s);
  return out;
}

std::string grammar::where(int p) const {
  int line = productions[static_cast<size_t>(p)].line;
  return line > 0 ? file + ":" + std::to_string(line) : file;
}

namespace {

// ---- The tokens of grammar files ----

enum class tk { ident, number, colon, bar, semi, directive, separator, type, action, code, header_code, token_header_code, eof };

struct token {
  tk kind;
  std::string text;  // identifier, number, directive name (without %), or the contents of a block
  int line;
};

class lexer {
 public:
  lexer(const std::string& file, const std::string& text) : file_(file), s_(text) {}

  token next() {
    skip_blanks();
    int line = line_;
    if (i_ >= s_.size()) return {tk::eof, "", line};
    char c = s_[i_];
    if (std::isalpha(static_cast<unsigned char>(c)) || c == '_') {
      size_t b = i_;
      while (i_ < s_.size() && (std::isalnum(static_cast<unsigned char>(s_[i_])) || s_[i_] == '_')) ++i_;
      return {tk::ident, s_.substr(b, i_ - b), line};
    }
    if (std::isdigit(static_cast<unsigned char>(c))) {
      size_t b = i_;
      while (i_ < s_.size() && std::isdigit(static_cast<unsigned char>(s_[i_]))) ++i_;
      return {tk::number, s_.substr(b, i_ - b), line};
    }
    ++i_;
    switch (c) {
      case ':': return {tk::colon, ":", line};
      case '|': return {tk::bar, "|", line};
      case ';': return {tk::semi, ";", line};
      case '<': return {tk::type, angle_block(line), line};
      case '{': return {tk::action, brace_block(line), line};
      case '%': break;
      default: fail(line, std::string("unexpected character '") + c + "'");
    }
    if (i_ < s_.size() && s_[i_] == '%') {
      ++i_;
      return {tk::separator, "%%", line};
    }
    if (i_ < s_.size() && s_[i_] == '{') {
      ++i_;
      return {tk::code, code_block(line), line};
    }
    size_t b = i_;
    while (i_ < s_.size() && (std::isalnum(static_cast<unsigned char>(s_[i_])) || s_[i_] == '_')) ++i_;
    std::string name = s_.substr(b, i_ - b);
    if ((name == "header" || name == "token_header") && i_ < s_.size() && s_[i_] == '{') {
      ++i_;
      return {name == "header" ? tk::header_code : tk::token_header_code, code_block(line), line};
    }
    if (name.empty()) fail(line, "'%' must start a directive");
    return {tk::directive, name, line};
  }

  [[noreturn]] void fail(int line, const std::string& what) const {
    throw failure(file_ + ":" + std::to_string(line) + ": " + what);
  }

 private:
  void advance() {
    if (s_[i_] == '\n') ++line_;
    ++i_;
  }

  bool at(std::string_view w) const { return s_.compare(i_, w.size(), w) == 0; }

  // Skips to just after `close`; false at the end of the text.
  bool skip_past(std::string_view close) {
    while (i_ < s_.size() && !at(close)) advance();
    if (i_ >= s_.size()) return false;
    for (size_t k = 0; k < close.size(); ++k) advance();
    return true;
  }

  void skip_blanks() {
    for (;;) {
      while (i_ < s_.size() && std::isspace(static_cast<unsigned char>(s_[i_]))) advance();
      if (at("//")) {
        skip_past("\n");
      } else if (at("/*")) {
        int line = line_;
        if (!skip_past("*/")) fail(line, "unterminated comment");
      } else {
        return;
      }
    }
  }

  // A C++ type between angle brackets, which may hold angle brackets of its own.
  std::string angle_block(int line) {
    size_t b = i_;
    int depth = 1;
    while (i_ < s_.size()) {
      char c = s_[i_];
      if (c == '<') ++depth;
      if (c == '>' && --depth == 0) break;
      if (c == '\n' || c == '{' || c == ';') fail(line, "unterminated type: '<' without its '>'");
      advance();
    }
    if (i_ >= s_.size()) fail(line, "unterminated type: '<' without its '>'");
    std::string type = s_.substr(b, i_ - b);
    ++i_;
    size_t f = type.find_first_not_of(" \t"), l = type.find_last_not_of(" \t");
    if (f == std::string::npos) fail(line, "empty type between '<' and '>'");
    return type.substr(f, l - f + 1);
  }

  // The code of an action, up to the matching brace. Braces inside string and character
  // literals and comments do not count.
  std::string brace_block(int line) {
    size_t b = i_;
    int depth = 1;
    while (i_ < s_.size()) {
      char c = s_[i_];
      if (c == '{') {
        ++depth;
      } else if (c == '}') {
        if (--depth == 0) break;
      } else if (at("//")) {
        skip_past("\n");
        continue;
      } else if (at("/*")) {
        if (!skip_past("*/")) break;
        continue;
      } else if (c == 'R' && i_ + 1 < s_.size() && s_[i_ + 1] == '"' &&
                 (i_ == 0 || !(std::isalnum(static_cast<unsigned char>(s_[i_ - 1])) || s_[i_ - 1] == '_'))) {
        advance();
        advance();
        size_t d = i_;
        while (i_ < s_.size() && s_[i_] != '(' && s_[i_] != '\n') advance();
        std::string close = ")" + s_.substr(d, i_ - d) + "\"";
        if (!skip_past(close)) break;
        continue;
      } else if (c == '"' || (c == '\'' && (i_ == 0 || !std::isalnum(static_cast<unsigned char>(s_[i_ - 1]))))) {
        advance();
        while (i_ < s_.size() && s_[i_] != c && s_[i_] != '\n') {
          if (s_[i_] == '\\' && i_ + 1 < s_.size()) advance();
          advance();
        }
        if (i_ >= s_.size() || s_[i_] == '\n') fail(line_, "unterminated literal in an action");
      }
      advance();
    }
    if (i_ >= s_.size()) fail(line, "unterminated action: '{' without its '}'");
    std::string code = s_.substr(b, i_ - b);
    ++i_;
    return code;
  }

  // Verbatim code up to "%}".
  std::string code_block(int line) {
    size_t b = i_;
    if (!skip_past("%}")) fail(line, "unterminated code block: '%{' without its '%}'");
    return s_.substr(b, i_ - 2 - b);
  }

  const std::string& file_;
  const std::string& s_;
  size_t i_ = 0;
  int line_ = 1;
};

// ---- The reader ----

struct raw_production {
  int number;
  std::string lhs;
  std::vector<std::pair<std::string, int>> rhs;  // name, line
  std::optional<std::pair<std::string, int>> prec;
  std::string action;
  int line;
  int action_line;
};

class reader {
 public:
  reader(const std::string& file, const std::string& text) : lex_(file, text) { g_.file = file; }

  grammar read() {
    tok_ = lex_.next();
    read_declarations();
    read_rules();
    build();
    if (!errors_.empty()) {
      std::string all;
      for (const std::string& e : errors_) all += (all.empty() ? "" : "\n") + e;
      throw failure(all);
    }
    return std::move(g_);
  }

 private:
  void advance() { tok_ = lex_.next(); }
  [[noreturn]] void fail(const std::string& what) { lex_.fail(tok_.line, what); }
  void error(int line, const std::string& what) { errors_.push_back(g_.file + ":" + std::to_string(line) + ": " + what); }

  token expect(tk kind, const char* what) {
    if (tok_.kind != kind) fail(std::string("expected ") + what);
    token t = tok_;
    advance();
    return t;
  }

  std::string optional_type() {
    if (tok_.kind != tk::type) return "";
    std::string t = tok_.text;
    advance();
    return t;
  }

  std::vector<token> names() {
    std::vector<token> out;
    while (tok_.kind == tk::ident) {
      out.push_back(tok_);
      advance();
    }
    return out;
  }

  void read_declarations() {
    for (;;) {
      switch (tok_.kind) {
        case tk::separator: advance(); return;
        case tk::code: g_.action_code.emplace_back(tok_.line, tok_.text); advance(); break;
        case tk::header_code: g_.header_code.emplace_back(tok_.line, tok_.text); advance(); break;
        case tk::token_header_code: g_.token_header_code.emplace_back(tok_.line, tok_.text); advance(); break;
        case tk::directive: read_directive(); break;
        case tk::eof: fail("expected '%%' before the rules");
        default: fail("expected a declaration or '%%'");
      }
    }
  }

  void read_directive() {
    token d = tok_;
    advance();
    if (d.text == "token") {
      std::string type = optional_type();
      std::vector<token> ns = names();
      if (ns.empty()) fail("expected token names after %token");
      for (const token& n : ns) tokens_.push_back({n.text, type, 0, n.line});
    } else if (d.text == "left" || d.text == "right" || d.text == "nonassoc") {
      assoc a = d.text == "left" ? assoc::left : d.text == "right" ? assoc::right : assoc::nonassoc;
      std::vector<token> ns = names();
      if (ns.empty()) fail("expected names after %" + d.text);
      levels_.push_back({a, d.line, ns});
    } else if (d.text == "start") {
      std::string type = optional_type();
      std::vector<token> ns = names();
      if (ns.empty()) fail("expected a start symbol after %start");
      for (const token& n : ns) starts_.push_back({n, type});
    } else if (d.text == "type") {
      std::string type = optional_type();
      if (type.empty()) fail("expected <type> after %type");
      std::vector<token> ns = names();
      if (ns.empty()) fail("expected nonterminal names after %type");
      for (const token& n : ns) types_.push_back({n, type});
    } else {
      lex_.fail(d.line, "unknown directive %" + d.text);
    }
  }

  void read_rules() {
    while (tok_.kind != tk::eof) {
      token lhs = expect(tk::ident, "a nonterminal name");
      expect(tk::colon, "':' after the nonterminal name");
      if (!rule_lines_.count(lhs.text)) rule_lines_[lhs.text] = lhs.line;
      bool first = true;
      while (tok_.kind != tk::semi) {
        if (tok_.kind == tk::bar) advance();
        else if (!first) fail("expected '|' or ';'");
        first = false;
        read_alternative(lhs.text);
      }
      advance();
    }
  }

  void read_alternative(const std::string& lhs) {
    token number = expect(tk::number, "a production number 'N:'");
    expect(tk::colon, "':' after the production number");
    raw_production p{0, lhs, {}, std::nullopt, "", number.line, 0};
    p.number = number.text.size() > 6 ? -1 : std::stoi(number.text);
    while (tok_.kind == tk::ident) {
      p.rhs.emplace_back(tok_.text, tok_.line);
      advance();
    }
    if (tok_.kind == tk::directive && tok_.text == "prec") {
      advance();
      token n = expect(tk::ident, "a name after %prec");
      p.prec = std::pair(n.text, n.line);
    }
    if (tok_.kind != tk::action) fail("expected an action '{ ... }'");
    p.action = tok_.text;
    p.action_line = tok_.line;
    advance();
    raw_.push_back(std::move(p));
  }

  // ---- From names to numbers ----

  void build() {
    g_.terminals.push_back({"error", "", 0, 0});
    std::map<std::string, int> terminal_of;
    terminal_of["error"] = 0;
    for (const terminal& t : tokens_) {
      if (terminal_of.count(t.name)) {
        error(t.line, "token " + t.name + " is declared twice" + (t.name == "error" ? " (error is built in)" : ""));
        continue;
      }
      terminal_of[t.name] = static_cast<int>(g_.terminals.size());
      g_.terminals.push_back(t);
    }

    // Precedence levels, loosest first; names that are no token carry only a level.
    std::map<std::string, int> level_of;
    g_.levels.push_back({assoc::nonassoc, 0});
    for (const auto& l : levels_) {
      int n = static_cast<int>(g_.levels.size());
      g_.levels.push_back({l.associativity, l.line});
      for (const token& name : l.names) {
        if (level_of.count(name.text)) {
          error(name.line, name.text + " is given a precedence level twice");
          continue;
        }
        level_of[name.text] = n;
        auto t = terminal_of.find(name.text);
        if (t != terminal_of.end()) g_.terminals[static_cast<size_t>(t->second)].level = n;
      }
    }

    // Nonterminals: the start productions' left-hand sides, then the rules' in name order.
    std::set<std::string> entry_names;
    std::vector<std::pair<std::string, std::string>> entries;  // name, type
    for (const auto& [n, type] : starts_) {
      if (!entry_names.insert(n.text).second) {
        error(n.line, n.text + " is declared a start symbol twice");
        continue;
      }
      if (!rule_lines_.count(n.text)) error(n.line, "start symbol " + n.text + " has no rules");
      entries.emplace_back(n.text, type);
    }
    if (entries.empty()) error(1, "no start symbol: declare one with %start");
    const int nstart = static_cast<int>(entries.size());
    std::map<std::string, int> nonterminal_of;
    g_.nonterminals.resize(static_cast<size_t>(nstart));
    for (const auto& [name, line] : rule_lines_) {
      if (terminal_of.count(name)) {
        error(line, name + " is a token and cannot have rules");
        continue;
      }
      if (level_of.count(name)) error(line, name + " has a precedence level and cannot have rules");
      nonterminal_of[name] = static_cast<int>(g_.nonterminals.size());
      g_.nonterminals.push_back({name, "", line});
    }
    for (const auto& [n, type] : types_) {
      auto it = nonterminal_of.find(n.text);
      if (it == nonterminal_of.end()) {
        error(n.line, "%type names " + n.text + ", which has no rules");
        continue;
      }
      std::string& t = g_.nonterminals[static_cast<size_t>(it->second)].type;
      if (!t.empty() && t != type) error(n.line, "conflicting types for " + n.text);
      t = type;
    }
    std::sort(entries.begin(), entries.end());
    g_.productions.resize(static_cast<size_t>(nstart));
    for (int k = 0; k < nstart; ++k) {
      const auto& [name, type] = entries[static_cast<size_t>(k)];
      int lhs = nstart - 1 - k;
      auto it = nonterminal_of.find(name);
      int start_symbol = it == nonterminal_of.end() ? -1 : it->second;
      if (start_symbol >= 0 && !type.empty()) {
        std::string& t = g_.nonterminals[static_cast<size_t>(start_symbol)].type;
        if (!t.empty() && t != type) error(1, "conflicting types for start symbol " + name);
        t = type;
      }
      g_.nonterminals[static_cast<size_t>(lhs)] = {name + "'", type, 0};
      g_.productions[static_cast<size_t>(k)] = {lhs, {symbol{false, std::max(start_symbol, 0)}}, 0, "", false, 0, 0};
      g_.entries.push_back({name, start_symbol, k});
    }

    // Productions, by their numbers.
    const int total = nstart + static_cast<int>(raw_.size());
    g_.productions.resize(static_cast<size_t>(total));
    std::vector<int> seen(static_cast<size_t>(total), 0);
    for (const raw_production& r : raw_) {
      if (r.number < nstart || r.number >= total) {
        error(r.line, "production number " + std::to_string(r.number) + " is out of range: with " +
                          std::to_string(nstart) + " start symbols and " + std::to_string(raw_.size()) +
                          " productions, numbers run from " + std::to_string(nstart) + " to " +
                          std::to_string(total - 1));
        continue;
      }
      if (seen[static_cast<size_t>(r.number)]) {
        error(r.line, "production number " + std::to_string(r.number) + " is used twice (first at line " +
                          std::to_string(seen[static_cast<size_t>(r.number)]) + ")");
        continue;
      }
      seen[static_cast<size_t>(r.number)] = r.line;
      production p{nonterminal_of.count(r.lhs) ? nonterminal_of[r.lhs] : 0, {}, 0, r.action, false, r.line,
                   r.action_line};
      p.stub = r.action.find_first_not_of(" \t\r\n") == std::string::npos;
      for (const auto& [name, line] : r.rhs) {
        if (auto t = terminal_of.find(name); t != terminal_of.end()) {
          p.rhs.push_back({true, t->second});
          p.level = g_.terminals[static_cast<size_t>(t->second)].level;
        } else if (auto n = nonterminal_of.find(name); n != nonterminal_of.end()) {
          p.rhs.push_back({false, n->second});
        } else {
          error(line, "undefined symbol " + name + (level_of.count(name) ? " (it only names a precedence level)" : ""));
        }
      }
      if (r.prec) {
        auto l = level_of.find(r.prec->first);
        if (l == level_of.end()) error(r.prec->second, "%prec " + r.prec->first + ": no precedence level");
        else p.level = l->second;
      }
      g_.productions[static_cast<size_t>(r.number)] = std::move(p);
    }
  }

  struct level_decl {
    assoc associativity;
    int line;
    std::vector<token> names;
  };

  lexer lex_;
  token tok_{tk::eof, "", 0};
  grammar g_;
  std::vector<terminal> tokens_;
  std::vector<level_decl> levels_;
  std::vector<std::pair<token, std::string>> starts_;
  std::vector<std::pair<token, std::string>> types_;
  std::map<std::string, int> rule_lines_;  // nonterminal -> line of its first rule
  std::vector<raw_production> raw_;
  std::vector<std::string> errors_;
};

}  // namespace

grammar read_grammar(const std::string& file, const std::string& text) { return reader(file, text).read(); }

}  // namespace tavik::tolvar
