// Long identifiers: names as written in source, simple (`x`), reached through a module path
// (`M.N.x`) or through a functor application (`F(X).t`). They are part of the parse tree, so
// their constructor order is part of the layout of tree files.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "tavik/utils/arena.h"
#include "tavik/utils/layout.h"

namespace tavik::Longident {

#define TAVIK_LONGIDENT_CONSTRUCTORS(X) X(Lid_simple) X(Lid_dot) X(Lid_apply)
struct t {
  enum class kind_t : uint8_t { TAVIK_LONGIDENT_CONSTRUCTORS(TAVIK_ENUMERATOR) };
  kind_t kind;
};
struct Lid_simple : node<t, t::kind_t::Lid_simple> {
  arena_string name;
  TAVIK_FIELDS(name)
};
// `prefix.name`
struct Lid_dot : node<t, t::kind_t::Lid_dot> {
  const t* prefix;
  arena_string name;
  TAVIK_FIELDS(prefix, name)
};
// `functor(argument)`
struct Lid_apply : node<t, t::kind_t::Lid_apply> {
  const t* functor;
  const t* argument;
  TAVIK_FIELDS(functor, argument)
};
TAVIK_FAMILY(t, TAVIK_LONGIDENT_CONSTRUCTORS)

// Structural equality. Deep trees (read from files) end in Stack_overflow, not a crash.
bool equal(const t* a, const t* b);

// The components followed by `names` (A.B.c and [d] give A, B, c, d). An application is an
// internal error (Misc::fatal_error "Longident.flat").
std::vector<std::string> flat(std::vector<std::string> names, const t* lid);
// The components, outermost first: A.B.c gives A, B, c.
std::vector<std::string> flatten(const t* lid);
// The last component (Misc::fatal_error "Longident.last" on an application).
arena_string last(const t* lid);
// None for no names; otherwise the first name as Lid_simple and each next one dotted onto it.
std::optional<const t*> unflatten(Arena& a, const std::vector<std::string>& names);
// The pieces of `text` from `start` on, cut at every '.', empty pieces included.
// Invalid_argument when `start` lies past the end of the text.
std::vector<std::string> split_at_dots(std::string_view text, size_t start);
// The dotted name `text` ("A.B.c"); functor applications are not recognised.
const t* parse(Arena& a, std::string_view text);

}  // namespace tavik::Longident
