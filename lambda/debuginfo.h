// Source locations of intermediate code, with the dotted name of the definitions around them
// (M.f, M.f.(fun), c#m), and the list form of debug information the back ends read.
//
// Scopes are arena nodes of the types layer's current arena, held by `const scopes*` and shared
// by every location made under them; a scoped location is a small value.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "tavik/utils/arena.h"
#include "tavik/utils/layout.h"
#include "tavik/utils/location_t.h"

namespace tavik::Format {
class formatter;
}  // namespace tavik::Format
namespace tavik::Ident {
struct t;
}  // namespace tavik::Ident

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

namespace Scoped_location {

// The starting scopes.
const scopes* empty_scopes();

// "(fun)" outside any scope, else the scope's `fun_name`.
std::string str_fun(const scopes* s);
// The scope of the given kind named `str`, whose anonymous functions are `str`.(fun).
const scopes* cons(scope_item item, std::string_view str);
// The name, in parentheses when it is an operator, after the scope's name and `sep`.
std::string dot(const scopes* s, std::string_view name, std::string_view sep = ".");
std::string add_parens_if_symbolic(std::string_view s);

const scopes* enter_anonymous_function(const scopes* s);
const scopes* enter_value_definition(const scopes* s, const Ident::t* id);
const scopes* enter_module_definition(const scopes* s, const Ident::t* id);
const scopes* enter_class_definition(const scopes* s, const Ident::t* id);
const scopes* enter_method_definition(const scopes* s, std::string_view label);

// "<unknown>" for the empty scopes, else the dotted name.
std::string string_of_scopes(const scopes* s);
scoped_location of_location(const scopes* s, const Location::t& loc);
Location::t to_location(const scoped_location& loc);
// "??" for an unknown location, else the name of its scopes.
std::string string_of_scoped_location(const scoped_location& loc);

}  // namespace Scoped_location

inline t none() { return {}; }
inline bool is_none(const t& d) { return d.empty(); }
std::string to_string(const t& d);
item item_from_location(const scopes* s, const Location::t& loc);
t from_location(const scoped_location& loc);
Location::t to_location(const t& d);
// The first list first.
t inline_(const t& a, const t& b);
// From the outermost items in; the scopes take no part.
int compare(const t& a, const t& b);
int64_t hash(const t& d);
void print_compact(Format::formatter& ppf, const t& d);

}  // namespace tavik::Debuginfo
