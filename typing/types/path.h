// Access paths: an identifier followed by dotted components, possibly with functor applications
// inside, as the type checker resolved a name. Immutable arena nodes held by `const Path::t*`.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "tavik/typing/types/ident.h"

namespace tavik::Path {

// The kinds' order is the stored tag.
#define TAVIK_PATH_CONSTRUCTORS(X) X(Path_ident) X(Path_dot) X(Path_apply)
struct t {
  enum class kind_t : uint8_t { TAVIK_PATH_CONSTRUCTORS(TAVIK_ENUMERATOR) };
  kind_t kind;
};
struct Path_ident : node<t, t::kind_t::Path_ident> {
  const Ident::t* ident;
  TAVIK_FIELDS(ident)
};
// `prefix.name`
struct Path_dot : node<t, t::kind_t::Path_dot> {
  const t* prefix;
  interned_string name;
  TAVIK_FIELDS(prefix, name)
};
// `functor(argument)`
struct Path_apply : node<t, t::kind_t::Path_apply> {
  const t* functor;
  const t* argument;
  TAVIK_FIELDS(functor, argument)
};
TAVIK_FAMILY(t, TAVIK_PATH_CONSTRUCTORS)

// Builders, in the types layer's current arena.
const t* ident(const Ident::t* id);
const t* dot(const t* prefix, interned_string name);
const t* dot(const t* prefix, std::string_view name);
const t* apply(const t* functor, const t* argument);
// The same path, in the current arena but for the parts that are there already or live for the
// run, which it shares: what a cache of an object made there keeps, so that it lives as long as
// the object (a kept unit's functor applications, looked up between later units).
const t* lasting_copy(const t* p);

// ---- Comparison ----

// The very same value, or the same identifiers, names and structure.
bool same(const t* a, const t* b);
// A total order: identifier < dot < application; identifiers by Ident::compare.
int64_t compare(const t* a, const t* b);

// The first identifier of `ids` that is `same` as a head of the path (the functor's first, for
// an application), if any.
std::optional<const Ident::t*> find_free_opt(std::span<const Ident::t* const> ids, const t* p);
bool exists_free(std::span<const Ident::t* const> ids, const t* p);

// Ident::scope of the head; the larger of the two for an application.
int64_t scope(const t* p);

// ---- Names ----

// The predicate that is always false.
bool kfalse(std::string_view);
// A.B.c, F(X).t; a component for which `paren` holds is written ".( c )".
std::string name(const t* p, bool (*paren)(std::string_view) = kfalse);
void print(Format::formatter& ppf, const t* p);

// The head identifier; an internal assertion failure on an application.
const Ident::t* head(const t* p);
// The head and the components from the head outward; none when the path holds an application.
std::optional<std::pair<const Ident::t*, std::vector<interned_string>>> flatten(const t* p);
// The heads of the path and of every application inside it.
std::vector<const Ident::t*> heads(const t* p);
// The last component name (the argument's, for an application).
interned_string last(const t* p);
// Whether the name starts with an upper-case ASCII letter; false for an empty name.
bool is_uident(std::string_view name);

// ---- Type paths of inline records ----

// The path of a declared type.
struct Regular {
  const t* path;
};
// M.C: the inline record of an extension constructor named through a module.
struct Extension {
  const t* module_path;
  interned_string name;
};
// C: the inline record of an extension constructor named by an identifier.
struct Local_extension {
  const Ident::t* ident;
};
// t.C: the inline record of a constructor of a variant type.
struct Constructor {
  const t* type_path;
  interned_string name;
};
using typath = std::variant<Regular, Extension, Local_extension, Constructor>;

typath constructor_typath(const t* p);
bool is_constructor_typath(const t* p);

// ---- Sets and maps ordered by `compare` ----

struct compare_paths {
  int operator()(const t* a, const t* b) const {
    int64_t c = Path::compare(a, b);
    return (c > 0) - (c < 0);
  }
};
namespace Set {
using t = ::tavik::Set::t<const Path::t*, compare_paths>;
}
namespace Map {
template <class V>
using t = ::tavik::Map::t<const Path::t*, V, compare_paths>;
}

}  // namespace tavik::Path
