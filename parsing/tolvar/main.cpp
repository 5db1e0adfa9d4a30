// tolvar: the parser-table generator. Reads a grammar, builds its LALR(1) tables and writes them
// with the grammar's semantic actions as C++ (see README.md).
#include <cstdio>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>

#include "tavik/parsing/tolvar/emit.h"
#include "tavik/parsing/tolvar/grammar.h"
#include "tavik/parsing/tolvar/lr.h"

namespace {

const char* const usage =
    "usage: tolvar [--stats] [--inspection] [--namespace NAME] [--output PREFIX] GRAMMAR\n"
    "  --stats           print the figures of the tables\n"
    "  --inspection      also write the tables of the inspection interface\n"
    "  --namespace NAME  the C++ namespace of the generated code (default: parser)\n"
    "  --output PREFIX   write PREFIX_tokens.h, PREFIX.h and PREFIX.cpp\n";

// Writes through a temporary file, so that a failed run leaves no half-written output. A file that
// already holds these contents is left untouched: the build then does not recompile its users
// when only the generator itself was rebuilt.
void write_file(const std::string& path, const std::string& contents) {
  {
    // Binary mode on both sides makes this a comparison of exact bytes. Inserting an empty buffer
    // sets the fail bit of old, so an existing empty file counts as different and is written
    // again. The block closes the input before the rename below replaces the file.
    std::ifstream in(path, std::ios::binary);
    std::ostringstream old;
    if (in && old << in.rdbuf() && old.str() == contents) return;
  }
  // The temporary name lies in the target's own directory, so the rename does not have to cross
  // file systems.
  const std::string tmp = path + ".tmp";
  {
    std::ofstream out(tmp, std::ios::binary | std::ios::trunc);
    out << contents;
    // Closing before the test flushes the last bytes, so a full disk shows in the stream state.
    // The destructor would close too, but lose that error.
    out.close();
    if (!out) throw tavik::tolvar::failure(tmp + ": cannot write");
  }
  if (std::rename(tmp.c_str(), path.c_str()) != 0) {
    std::remove(tmp.c_str());
    throw tavik::tolvar::failure(path + ": cannot write");
  }
}

}  // namespace

// Returns 2 for a bad command line, 1 when reading, building or writing throws, and 0 on success.
int main(int argc, char** argv) {
  bool stats = false;
  std::string file, output;
  tavik::tolvar::emit_options options{"parser", ""};
  for (int i = 1; i < argc; ++i) {
    std::string a = argv[i];
    if (a == "--stats") {
      stats = true;
    } else if (a == "--inspection") {
      options.inspection = true;
    } else if ((a == "--namespace" || a == "--output") && i + 1 < argc) {
      (a == "--output" ? output : options.name_space) = argv[++i];
    } else if (a.size() > 1 && a[0] == '-') {
      // A --namespace or --output that comes last, with no value after it, also ends here. A lone
      // "-" does not: it is taken as the grammar's file name.
      std::cerr << "tolvar: unknown option " << a << "\n" << usage;
      return 2;
    } else if (file.empty()) {
      file = a;
    } else {
      std::cerr << usage;
      return 2;
    }
  }
  if (file.empty()) {
    std::cerr << usage;
    return 2;
  }
  try {
    std::ifstream in(file, std::ios::binary);
    if (!in) throw tavik::tolvar::failure(file + ": cannot read");
    std::stringstream text;
    text << in.rdbuf();
    tavik::tolvar::grammar g = tavik::tolvar::read_grammar(file, text.str());
    // Built even without --output, so a bare run still puts the grammar through the reader and the
    // table builder.
    tavik::tolvar::tables t = tavik::tolvar::build_tables(g);
    if (!output.empty()) {
      options.output = output;
      // All three texts exist before the first file is touched, so an exception from emit leaves
      // the previous output as it was.
      tavik::tolvar::generated out = tavik::tolvar::emit(g, t, options);
      write_file(output + "_tokens.h", out.tokens);
      write_file(output + ".h", out.header);
      write_file(output + ".cpp", out.source);
    }
    if (stats) {
      const tavik::tolvar::table_stats& s = t.stats;
      std::cout << "states: " << s.states << "\nterminals: " << s.terminals << "\nnonterminals: " << s.nonterminals
                << "\nproductions: " << s.productions << "\nconflicts resolved: " << s.conflicts_resolved
                << "\ndefault reductions: " << s.default_reductions << "\nopcode-3 shifts: " << s.opcode3_shifts
                << "\nerror shifts: " << s.error_shifts << "\nerror reductions: " << s.error_reductions
                << "\nshift entries: " << s.shift_entries << "\nreduce entries: " << s.reduce_entries << "\n";
    }
  } catch (const std::exception& e) {
    std::cerr << e.what() << "\n";
    return 1;
  }
  return 0;
}
