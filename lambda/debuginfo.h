// Source locations of intermediate code, with the dotted name of the definitions around them
// (M.f, M.f.(fun), c#m), and the list form of debug information the back ends read.
//
// Scopes are arena nodes of the types layer's current arena, held by `const scopes*` and shared
// by every location made under them; a scoped location is a small value.
#pragma once

#include <cstdint>
#include <string>
#include <variant>
#include <vector>

#include "utils/arena.h"
#include "utils/layout.h"
#include "utils/location_t.h"

namespace tavik::Debuginfo {

// The kind of the innermost named definition.
enum class scope_item : uint8_t {
  Anonymous_function,
  Value_definition,
  Module_definition,
  Class_definition,
  Method_definition,
};
TAVIK_ENUM_SIZE(scope_item, 5)

#define TAVIK_DEBUGINFO_SCOPES_CONSTRUCTORS(X) X(Empty_scopes) X(Scope)
struct scopes {
  enum class kind_t : uint8_t { TAVIK_DEBUGINFO_SCOPES_CONSTRUCTORS(TAVIK_ENUMERATOR) };
  kind_t kind;
};
// Outside any named definition.
struct Empty_scopes : node<scopes, scopes::kind_t::Empty_scopes> {};
struct Scope : node<scopes, scopes::kind_t::Scope> {
  scope_item item;
  arena_string name;      // the dotted name of the definition
  arena_string fun_name;  // the name of an anonymous function directly inside it
  TAVIK_FIELDS(item, name, fun_name)
};
TAVIK_FAMILY(scopes, TAVIK_DEBUGINFO_SCOPES_CONSTRUCTORS)

struct Unknown_location {};
// Never the location of nothing: `Scoped_location::of_location` makes Unknown_location of it.
struct Known_location {
  Location::t loc;
  const Debuginfo::scopes* scopes;
  TAVIK_FIELDS(loc, scopes)
};
using scoped_location = std::variant<Unknown_location, Known_location>;

// One item of debug information.
struct item {
  std::string file;
  int64_t line = 0;        // of the start
  int64_t char_start = 0;  // column of the start
  int64_t char_end = 0;    // column of the end, from the start line's beginning
  int64_t start_bol = 0;   // offset of the start line's first character
  int64_t end_bol = 0;     // offset of the end line's first character
  int64_t end_line = 0;
  const Debuginfo::scopes* scopes = nullptr;
  TAVIK_FIELDS(file, line, char_start, char_end, start_bol, end_bol, end_line, scopes)
};
// Innermost first; empty for no information.
using t = std::vector<item>;

}  // namespace tavik::Debuginfo
