#include "tavik/parsing/tolvar/emit.h"

#include <cctype>

#include "tavik/parsing/veskinternaltolvarlib.h"

namespace tavik::tolvar {

namespace VL = VeskinternalTolvarLib;

namespace {

constexpr const char* lib = "::tavik::VeskinternalTolvarLib::";

// ---- The packed tables ----

struct packed_tables {
  VL::BitPackedArray::packed default_reduction, error, lhs;
  VL::BitPackedArray::packed action_displacement, action_data, goto_displacement, goto_data;
};

// The tables of the inspection interface (InspectionTables in the library).
struct inspection_tables {
  VL::BitPackedArray::packed lr0_core, lr0_items, lr0_items_entry, lr0_incoming, nullable, first, rhs, rhs_entry;
};

inspection_tables pack_inspection(const grammar& g, const tables& t) {
  namespace IT = VL::InspectionTables;
  auto code = [](symbol s) { return IT::encode_symbol({s.terminal, s.index}); };
  const size_t nstates = t.lr0.states.size();
  std::vector<int64_t> core(nstates), incoming(nstates, 0);
  std::vector<std::vector<int64_t>> items(nstates), rhs;
  for (size_t s = 0; s < nstates; ++s) {
    core[s] = static_cast<int64_t>(s);  // one state per LR(0) core
    for (item i : t.lr0.states[s].kernel) items[s].push_back(int64_t{i.production} * 1024 + i.dot);
    for (auto [sym, target] : t.lr0.states[s].transitions) incoming[static_cast<size_t>(target)] = code(sym);
  }
  for (const production& p : g.productions) {
    if (p.rhs.size() >= 1024) throw failure(g.file + ": a right-hand side too long for the inspection tables");
    rhs.emplace_back();
    for (symbol sym : p.rhs) rhs.back().push_back(code(sym));
  }
  const std::vector<char> nullable = nullable_nonterminals(g);
  const std::vector<terminal_set> first = first_sets(g, nullable);
  std::vector<int64_t> nullable_bits(nullable.begin(), nullable.end()), first_bits;
  for (const terminal_set& f : first)
    for (size_t term = 0; term < g.terminals.size(); ++term) first_bits.push_back(f.has(static_cast<int>(term)));
  auto flat = [](const std::vector<std::vector<int64_t>>& rows) {
    auto f = VL::FlattenedRows::make(rows);
    return std::pair(VL::BitPackedArray::pack(f.data), VL::BitPackedArray::pack(f.entry));
  };
  inspection_tables it;
  it.lr0_core = VL::BitPackedArray::pack(core);
  std::tie(it.lr0_items, it.lr0_items_entry) = flat(items);
  it.lr0_incoming = VL::BitPackedArray::pack(incoming);
  it.nullable = VL::BitPackedArray::pack(nullable_bits);
  it.first = VL::BitPackedArray::pack(first_bits);
  std::tie(it.rhs, it.rhs_entry) = flat(rhs);
  return it;
}

std::pair<VL::BitPackedArray::packed, VL::BitPackedArray::packed> compress(
    const std::vector<std::vector<int64_t>>& m, int64_t columns) {
  VL::DisplacedMatrix::unpacked u = VL::DisplacedMatrix::compress(
      [](int64_t a, int64_t b) { return a == b; }, [](int64_t x) { return x == 0; }, 0,
      static_cast<int64_t>(m.size()), columns, m);
  return {VL::BitPackedArray::pack(u.displacements), VL::BitPackedArray::pack(u.data)};
}

[[noreturn]] void internal(const std::string& what) { throw failure("internal error: " + what); }

packed_tables pack_tables(const grammar& g, const tables& t) {
  packed_tables p;
  const int64_t nterm = static_cast<int64_t>(g.terminals.size());
  std::vector<int64_t> bits;
  for (const auto& row : t.action)
    for (int64_t a : row) bits.push_back(a != 0);
  p.default_reduction = VL::BitPackedArray::pack(t.default_reduction);
  p.error = VL::BitPackedArray::pack(bits);
  p.lhs = VL::BitPackedArray::pack(t.lhs);
  std::tie(p.action_displacement, p.action_data) = compress(t.action, nterm);
  std::tie(p.goto_displacement, p.goto_data) = compress(t.goto_, static_cast<int64_t>(g.nonterminals.size()));
  for (const auto* a : {&p.default_reduction, &p.error, &p.lhs, &p.action_displacement, &p.action_data,
                        &p.goto_displacement, &p.goto_data})
    if (a->width > 32) throw failure(g.file + ": the tables are too large for 32-bit entries");

  // Read everything back through the library's readers: what the parser will see.
  const VL::BitPackedArray::bitmap error{static_cast<int>(nterm), p.error.bytes};
  const VL::DisplacedMatrix::t action{p.action_displacement.view(), p.action_data.view()};
  const VL::DisplacedMatrix::t go{p.goto_displacement.view(), p.goto_data.view()};
  const int64_t data_entries = static_cast<int64_t>(p.action_data.bytes.size()) * 8 / p.action_data.width;
  const int64_t goto_entries = static_cast<int64_t>(p.goto_data.bytes.size()) * 8 / p.goto_data.width;
  for (size_t s = 0; s < t.action.size(); ++s) {
    const int64_t si = static_cast<int64_t>(s);
    if (VL::BitPackedArray::get(p.default_reduction.view(), si) != t.default_reduction[s])
      internal("default reduction of state " + std::to_string(s));
    for (int64_t term = 0; term < nterm; ++term) {
      int64_t a = t.action[s][static_cast<size_t>(term)];
      if (VL::BitPackedArray::unflatten1(error, si, term) != (a != 0))
        internal("error bit of state " + std::to_string(s));
      if (a == 0) continue;
      int64_t k = VL::DisplacedMatrix::decode(VL::BitPackedArray::get(action.displacements, si)) + term;
      if (k < 0 || k >= data_entries || VL::DisplacedMatrix::getget(action, si, term) != a)
        internal("action of state " + std::to_string(s));
    }
    for (size_t nt = 0; nt < g.nonterminals.size(); ++nt) {
      int64_t x = t.goto_[s][nt];
      if (x == 0) continue;
      int64_t k = VL::DisplacedMatrix::decode(VL::BitPackedArray::get(go.displacements, si)) + static_cast<int64_t>(nt);
      if (k < 0 || k >= goto_entries || VL::DisplacedMatrix::getget(go, si, static_cast<int64_t>(nt)) != x)
        internal("goto of state " + std::to_string(s));
    }
  }
  for (size_t q = 0; q < t.lhs.size(); ++q)
    if (VL::BitPackedArray::get(p.lhs.view(), static_cast<int64_t>(q)) != t.lhs[q])
      internal("left-hand side of production " + std::to_string(q));
  return p;
}

// A byte string as a C++ string literal, one line per 32 bytes.
std::string literal(const std::string& bytes) {
  static const char* const octal = "01234567";
  std::string out = "\n    \"";
  for (size_t i = 0; i < bytes.size(); ++i) {
    if (i > 0 && i % 32 == 0) out += "\"\n    \"";
    unsigned char c = static_cast<unsigned char>(bytes[i]);
    if (std::isalnum(c) || c == ' ' || c == '_' || c == '.' || c == ',' || c == '-' || c == '+') {
      out += static_cast<char>(c);
    } else {
      out += '\\';
      out += octal[c >> 6];
      out += octal[(c >> 3) & 7];
      out += octal[c & 7];
    }
  }
  return out + "\"";
}

// ---- The output text, with its line count for #line ----

class text {
 public:
  text& operator<<(std::string_view s) {
    for (char c : s) line_ += c == '\n';
    out_ += s;
    return *this;
  }
  text& operator<<(int64_t n) { return *this << std::to_string(n); }
  int next_line() const { return line_ + 1; }
  std::string str() { return std::move(out_); }

 private:
  std::string out_;
  int line_ = 0;
};

std::string c_string(const std::string& s) {
  std::string out = "\"";
  for (char c : s) {
    if (c == '"' || c == '\\') out += '\\';
    out += c;
  }
  return out + "\"";
}

// Code copied from the grammar, with #line directives around it.
void user_code(text& out, const std::string& grammar_file, int line, const std::string& code,
               const std::string& output_file) {
  out << "#line " << line << " " << c_string(grammar_file) << "\n" << code << "\n";
  out << "#line " << out.next_line() + 1 << " " << c_string(output_file) << "\n";
}

std::string value_type(const std::string& type) { return type.empty() ? std::string(lib) + "unit" : type; }

std::string symbol_type(const grammar& g, symbol s) {
  return s.terminal ? g.terminals[static_cast<size_t>(s.index)].type : g.nonterminals[static_cast<size_t>(s.index)].type;
}

// ---- Actions ----

// The notation of actions ($1, $startpos(2), ...) turned into reads of the popped cells; cell
// c0 holds the last symbol of the right-hand side.
class action_writer {
 public:
  action_writer(const grammar& g, int p) : g_(g), p_(p), prod_(g.productions[static_cast<size_t>(p)]) {}

  std::string cell(int k) const { return "c" + std::to_string(static_cast<int>(prod_.rhs.size()) - k); }
  std::string start_pos() const {
    return prod_.rhs.empty() ? "env.top_cell->end_pos()" : cell(1) + "->start_pos()";
  }
  std::string end_pos() const {
    return prod_.rhs.empty() ? "env.top_cell->end_pos()" : "c0->end_pos()";
  }
  // The span of the whole right-hand side, or of symbol k.
  std::string span() const {
    if (prod_.rhs.empty()) return "::tavik::Location::t::at_end(env.top_cell->span)";
    if (prod_.rhs.size() == 1) return "c0->span";
    return "::tavik::Location::t::spanning(" + cell(1) + "->span, c0->span)";
  }

  std::string expand(const std::string& code) const {
    std::string out;
    size_t i = 0;
    while (i < code.size()) {
      char c = code[i];
      if (c == '"' || c == '\'' || (c == '/' && i + 1 < code.size() && (code[i + 1] == '/' || code[i + 1] == '*'))) {
        size_t j = skip_literal_or_comment(code, i);
        out.append(code, i, j - i);
        i = j;
      } else if (c == '$') {
        i = dollar(code, i + 1, out);
      } else {
        out += c;
        ++i;
      }
    }
    return out;
  }

 private:
  [[noreturn]] void fail(const std::string& what) const {
    throw failure(g_.file + ":" + std::to_string(prod_.action_line) + ": " + what + " in the action of production " +
                  std::to_string(p_));
  }

  static size_t skip_literal_or_comment(const std::string& code, size_t i) {
    if (code[i] == '/') {
      if (code[i + 1] == '/') {
        size_t e = code.find('\n', i);
        return e == std::string::npos ? code.size() : e;
      }
      size_t e = code.find("*/", i + 2);
      return e == std::string::npos ? code.size() : e + 2;
    }
    // A quote after a digit is a digit separator.
    if (code[i] == '\'' && i > 0 && std::isalnum(static_cast<unsigned char>(code[i - 1]))) return i + 1;
    char q = code[i];
    size_t j = i + 1;
    while (j < code.size() && code[j] != q) j += code[j] == '\\' ? 2 : 1;
    return std::min(j + 1, code.size());
  }

  int number_at(const std::string& code, size_t& i) const {
    size_t b = i;
    while (i < code.size() && std::isdigit(static_cast<unsigned char>(code[i]))) ++i;
    if (i == b || i - b > 4) fail("expected a symbol number after '$'");
    int k = std::stoi(code.substr(b, i - b));
    if (k < 1 || k > static_cast<int>(prod_.rhs.size()))
      fail("$" + std::to_string(k) + " is out of range: the production has " + std::to_string(prod_.rhs.size()) +
           " symbols");
    return k;
  }

  // An optional "(N)" after a keyword.
  std::optional<int> argument(const std::string& code, size_t& i) const {
    if (i >= code.size() || code[i] != '(') return std::nullopt;
    ++i;
    int k = number_at(code, i);
    if (i >= code.size() || code[i] != ')') fail("expected ')'");
    ++i;
    return k;
  }

  size_t dollar(const std::string& code, size_t i, std::string& out) const {
    if (i < code.size() && std::isdigit(static_cast<unsigned char>(code[i]))) {
      int k = number_at(code, i);
      symbol s = prod_.rhs[static_cast<size_t>(k - 1)];
      std::string type = symbol_type(g_, s);
      out += type.empty() ? "(" + std::string(lib) + "unit{})" : "(" + cell(k) + "->value.get<" + type + ">())";
      return i;
    }
    size_t b = i;
    while (i < code.size() && (std::isalpha(static_cast<unsigned char>(code[i])) || code[i] == '_')) ++i;
    const std::string word = code.substr(b, i - b);
    if (word == "startpos" || word == "endpos" || word == "loc") {
      std::optional<int> k = argument(code, i);
      std::string s = k ? cell(*k) + "->start_pos()" : start_pos();
      std::string e = k ? cell(*k) + "->end_pos()" : end_pos();
      if (word == "startpos") out += "(" + s + ")";
      else if (word == "endpos") out += "(" + e + ")";
      else
        out += "(" + (k ? cell(*k) + "->span" : span()) + ")";
    } else if (word == "symbolstartpos") {
      if (prod_.rhs.empty()) {
        out += "(" + end_pos() + ")";
      } else {
        std::string cells;
        for (int k = 1; k <= static_cast<int>(prod_.rhs.size()); ++k) cells += (k > 1 ? ", " : "") + cell(k);
        out += "(" + std::string(lib) + "symbol_start_pos({" + cells + "}, " + end_pos() + "))";
      }
    } else {
      fail("unknown '$" + word + "'");
    }
    return i;
  }

  const grammar& g_;
  int p_;
  const production& prod_;
};

// Whether an action is `return $1;` and nothing else.
bool passes_first_on(const std::string& action) {
  std::string words;
  for (char c : action)
    if (!std::isspace(static_cast<unsigned char>(c))) words += c;
  return words == "return$1;";
}

void write_action(text& out, const grammar& g, int p, const emit_options& o) {
  const production& prod = g.productions[static_cast<size_t>(p)];
  const std::string& type = g.nonterminals[static_cast<size_t>(prod.lhs)].type;
  const int n = static_cast<int>(prod.rhs.size());
  action_writer w(g, p);
  out << "// " << g.where(p) << ": " << g.production_text(p) << "\n";
  out << "const StackCell* action_" << p << "(const Env& env) {\n";
  // A production that passes its one symbol's value on unchanged would make a copy of the cell
  // it pops (same state, value, span and emptiness): cells are immutable, so it keeps that one.
  if (n == 1 && !type.empty() && type == symbol_type(g, prod.rhs[0]) &&
      passes_first_on(prod.action)) {
    out << "  return env.top_cell;\n}\n\n";
    return;
  }
  if (n > 0) out << "  const StackCell* const c0 = env.top_cell;\n";
  for (int k = 1; k < n; ++k) out << "  const StackCell* const c" << k << " = c" << k - 1 << "->next;\n";
  std::string value;
  if (prod.stub) {
    // "of<T>({})", not "T{}": a pointer type spelled "const X*" cannot be written before "{}".
    value = type.empty() ? "Semantic_value{}" : "Semantic_value::of<" + type + ">({})";
  } else {
    out << "  " << (type.empty() ? "" : "const auto value = ") << "[&]() -> " << (type.empty() ? "void" : type)
        << " {\n";
    user_code(out, g.file, prod.action_line, w.expand(prod.action), o.output + ".cpp");
    out << "  }();\n";
    value = type.empty() ? "Semantic_value{}" : "Semantic_value::of<" + type + ">(value)";
  }
  if (n == 0) {
    out << "  return " << lib << "new_cell(*env.cells, env.current, true, " << value << ", "
        << w.span() << ", env.top_cell);\n";
  } else {
    // The symbol derived nothing when none of its right-hand side did.
    std::string empty;
    for (int k = n - 1; k >= 0; --k) {
      if (prod.rhs[static_cast<size_t>(n - 1 - k)].terminal) {
        empty = "false";
        break;
      }
      empty += (empty.empty() ? "" : " && ") + std::string("c") + std::to_string(k) + "->empty";
    }
    std::string first = "c" + std::to_string(n - 1);
    out << "  return " << lib << "new_cell(*env.cells, " << first << "->state, " << empty << ", "
        << value << ", " << w.span() << ", " << first << "->next);\n";
  }
  out << "}\n\n";
}

// ---- The two files ----

struct table_field {
  const char* name;
  const VL::BitPackedArray::packed* bytes;
};

std::string packed_view(const char* name, const VL::BitPackedArray::packed& p) {
  return "{" + std::to_string(p.width) + ", {tables_data::" + name + ", " + std::to_string(p.bytes.size()) + "}}";
}

std::string base_name(const std::string& output) { return output.substr(output.find_last_of('/') + 1); }

// The token type on its own: lexers and their users include it without the engine's templates.
std::string token_header(const grammar& g, const emit_options& o) {
  text out;
  out << "// Generated by tolvar from " << g.file << ". Do not edit: change the grammar.\n"
      << "#pragma once\n\n#include <cstdint>\n\n#include \"tavik/parsing/veskinternaltolvarlib_value.h\"\n\n";
  for (const auto& [line, code] : g.token_header_code) user_code(out, g.file, line, code, o.output + "_tokens.h");
  out << "namespace " << o.name_space << " {\n\n";
  const char* width = g.terminals.size() <= 256 ? "uint8_t" : "uint16_t";
  out << "// The terminals, numbered as in the tables.\nenum class terminal : " << width << " {\n";
  for (size_t i = 0; i < g.terminals.size(); ++i) out << "  " << g.terminals[i].name << " = " << int64_t(i) << ",\n";
  out << "};\n\n";
  out << "// A token: its terminal and its payload.\nstruct token {\n  terminal kind = terminal::error;\n  " << lib
      << "Semantic_value value;\n\n";
  for (size_t i = 1; i < g.terminals.size(); ++i) {
    const terminal& term = g.terminals[i];
    if (term.type.empty())
      out << "  static token " << term.name << "() { return {terminal::" << term.name << ", {}}; }\n";
    else  // "T const&" also reads right when T is a pointer type ("const X*")
      out << "  static token " << term.name << "(" << term.type << " const& v) {\n    return {terminal::" << term.name
          << ", " << lib << "Semantic_value::of<" << term.type << ">(v)};\n  }\n";
  }
  out << "};\n\n}  // namespace " << o.name_space << "\n";
  return out.str();
}

std::string header(const grammar& g, const tables& t, const packed_tables& p, const emit_options& o,
                   const std::vector<table_field>& fields, const inspection_tables* it) {
  text out;
  out << "// Generated by tolvar from " << g.file << ". Do not edit: change the grammar.\n"
      << "#pragma once\n\n#include <cstdint>\n#include <span>\n\n#include \"" << base_name(o.output)
      << "_tokens.h\"\n#include \"tavik/parsing/veskinternaltolvarlib.h\"\n\n";
  for (const auto& [line, code] : g.header_code) user_code(out, g.file, line, code, o.output + ".h");
  out << "namespace " << o.name_space << " {\n\n";
  out << "namespace tables_data {\n";
  for (const table_field& f : fields) out << "extern const char " << f.name << "[" << int64_t(f.bytes->bytes.size() + 1) << "];\n";
  out << "}  // namespace tables_data\n\n";
  out << "extern const " << lib << "semantic_action_t<token> semantic_actions[" << int64_t(g.productions.size() - g.entries.size())
      << "];\n\n";
  out << "// The tables, as the table interpreter reads them.\nstruct Tables {\n  using token = " << o.name_space
      << "::token;\n"
      << "  static int token2terminal(const token& t) { return static_cast<int>(t.kind); }\n"
      << "  static constexpr int error_terminal = 0;\n"
      << "  static " << lib << "Semantic_value token2value(const token& t) { return t.value; }\n"
      << "  static constexpr " << lib << "BitPackedArray::t default_reduction" << packed_view("default_reduction", p.default_reduction) << ";\n"
      << "  static constexpr " << lib << "BitPackedArray::bitmap error{" << int64_t(g.terminals.size())
      << ", {tables_data::error, " << int64_t(p.error.bytes.size()) << "}};\n"
      << "  static constexpr " << lib << "DisplacedMatrix::t action{" << packed_view("action_displacement", p.action_displacement)
      << ", " << packed_view("action_data", p.action_data) << "};\n"
      << "  static constexpr " << lib << "BitPackedArray::t lhs" << packed_view("lhs", p.lhs) << ";\n"
      << "  static constexpr " << lib << "DisplacedMatrix::t goto_{" << packed_view("goto_displacement", p.goto_displacement)
      << ", " << packed_view("goto_data", p.goto_data) << "};\n"
      << "  static constexpr int start = " << int64_t(g.entries.size()) << ";\n"
      << "  static constexpr std::span<const " << lib << "semantic_action_t<token>> semantic_action{semantic_actions};\n"
      << "  using Error = ::tavik::Parse_error;\n"
      << "  static constexpr const " << lib << "Trace* trace = nullptr;\n};\n\n";
  out << "using EngineTable = " << lib << "MakeEngineTable<Tables>;\nusing TolvarInterpreter = " << lib
      << "LrEngine::Make<EngineTable>;\n\n";
  if (it) {
    out << "// The tables of the inspection interface.\nstruct Inspection_tables {\n";
    for (auto [name, packed] : {std::pair("lr0_core", &it->lr0_core), {"lr0_items", &it->lr0_items},
                                {"lr0_items_entry", &it->lr0_items_entry}, {"lr0_incoming", &it->lr0_incoming},
                                {"nullable", &it->nullable}, {"rhs", &it->rhs}, {"rhs_entry", &it->rhs_entry}})
      out << "  static constexpr " << lib << "BitPackedArray::t " << name << packed_view(name, *packed) << ";\n";
    out << "  static constexpr " << lib << "BitPackedArray::bitmap first{" << int64_t(g.terminals.size())
        << ", {tables_data::first, " << int64_t(it->first.bytes.size()) << "}};\n};\n";
    out << "using Inspection = " << lib << "InspectionTables::Make<Tables, Inspection_tables, TolvarInterpreter>;\n\n";
  }

  out << "// The entry points: each parses one phrase from its start state.\n";
  for (size_t k = 0; k < g.entries.size(); ++k) {
    const entry& e = g.entries[k];
    std::string type = value_type(g.nonterminals[static_cast<size_t>(e.symbol)].type);
    out << "template <class Lexer>\n" << type << " " << e.name
        << "(Lexer&& lexer, ::tavik::Lexing::lexbuf& lexbuf) {\n  return TolvarInterpreter::entry("
        << lib << "Strategy::Simplified, " << int64_t(t.lr0.start_states[k]) << ", lexer, lexbuf).template get<" << type
        << ">();\n}\n";
  }
  out << "\n// The same entry points, incremental: the checkpoint before the first token.\nnamespace Incremental {\n";
  for (size_t k = 0; k < g.entries.size(); ++k)
    out << "inline TolvarInterpreter::checkpoint " << g.entries[k].name
        << "(const ::tavik::Lexing::position& initial, ::tavik::Arena& arena) {\n  return TolvarInterpreter::start("
        << int64_t(t.lr0.start_states[k]) << ", initial, arena);\n}\n";
  out << "}  // namespace Incremental\n\n}  // namespace " << o.name_space << "\n";
  return out.str();
}

std::string source(const grammar& g, const emit_options& o, const std::vector<table_field>& fields) {
  text out;
  out << "// Generated by tolvar from " << g.file << ". Do not edit: change the grammar.\n"
      << "#include \"" << base_name(o.output) << ".h\"\n\n";
  for (const auto& [line, code] : g.action_code) user_code(out, g.file, line, code, o.output + ".cpp");
  out << "\nnamespace " << o.name_space << " {\n\nnamespace tables_data {\n";
  for (const table_field& f : fields)
    out << "const char " << f.name << "[" << int64_t(f.bytes->bytes.size() + 1) << "] =" << literal(f.bytes->bytes) << ";\n";
  out << "}  // namespace tables_data\n\nnamespace {\n\nusing " << lib << "StackCell;\nusing " << lib
      << "Semantic_value;\nusing Env = " << lib << "ParserEnv<token>;\n\n";
  for (size_t p = g.entries.size(); p < g.productions.size(); ++p) write_action(out, g, static_cast<int>(p), o);
  out << "}  // namespace\n\nconst " << lib << "semantic_action_t<token> semantic_actions["
      << int64_t(g.productions.size() - g.entries.size()) << "] = {\n";
  for (size_t p = g.entries.size(); p < g.productions.size(); ++p) out << "    action_" << int64_t(p) << ",\n";
  out << "};\n\n}  // namespace " << o.name_space << "\n";
  return out.str();
}

}  // namespace

generated emit(const grammar& g, const tables& t, const emit_options& o) {
  packed_tables p = pack_tables(g, t);
  std::vector<table_field> fields = {
      {"default_reduction", &p.default_reduction}, {"error", &p.error},
      {"action_displacement", &p.action_displacement}, {"action_data", &p.action_data},
      {"lhs", &p.lhs}, {"goto_displacement", &p.goto_displacement}, {"goto_data", &p.goto_data}};
  inspection_tables it;
  if (o.inspection) {
    it = pack_inspection(g, t);
    fields.insert(fields.end(), {{"lr0_core", &it.lr0_core}, {"lr0_items", &it.lr0_items},
                                 {"lr0_items_entry", &it.lr0_items_entry}, {"lr0_incoming", &it.lr0_incoming},
                                 {"nullable", &it.nullable}, {"first", &it.first}, {"rhs", &it.rhs},
                                 {"rhs_entry", &it.rhs_entry}});
  }
  return {token_header(g, o), header(g, t, p, o, fields, o.inspection ? &it : nullptr), source(g, o, fields)};
}

}  // namespace tavik::tolvar
