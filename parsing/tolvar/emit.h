// The generated C++: the token type (a header of its own), the packed tables, one function per
// semantic action, the engine instance and the entry points.
#pragma once

#include <string>

#include "tavik/parsing/tolvar/grammar.h"
#include "tavik/parsing/tolvar/lr.h"

namespace tavik::tolvar {

struct emit_options {
  std::string name_space;   // e.g. "tavik::Parser"
  std::string output;       // path prefix of the three files, as the #line directives name them
  bool inspection = false;  // also write the tables of the inspection interface
};

struct generated {
  std::string tokens;  // <output>_tokens.h: the terminals and the token type
  std::string header;  // <output>.h
  std::string source;  // <output>.cpp
};

// Packs the tables, checks that the library's readers read them back as built, and writes the
// three files' contents. Throws `failure` on a bad action or on tables the readers cannot hold.
generated emit(const grammar& g, const tables& t, const emit_options& options);

}  // namespace tavik::tolvar
