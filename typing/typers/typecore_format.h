// Format strings (part of `Typecore`): a string literal expected to have the format type is
// rebuilt as the expression of its parsed description, which is then typed in its place.
#pragma once

#include <string_view>

#include "tavik/parsing/location.h"
#include "tavik/parsing/parsetree.h"

namespace tavik::Env {
struct t;
}

namespace tavik::Typecore {

// The literal's text rebuilt as a format expression, every node at the ghost form of loc.
const Parsetree::expression* type_format(const Location::t& loc, std::string_view text,
                                         const Env::t* env);

}  // namespace tavik::Typecore
