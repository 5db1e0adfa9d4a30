// Typed patterns printed in the language's source syntax, with only the parentheses the syntax
// needs; record fields matched by `_` and the types of annotations are left out. The
// exhaustiveness check writes its counter-examples with it, match compilation its debugging
// output.
#pragma once

#include <string>
#include <vector>

#include "tavik/parsing/asttypes.h"
#include "tavik/typing/typedtree/typedtree.h"

namespace tavik::Format {
class formatter;
}

namespace tavik::Printpat {

// The constant's source text: 5, 'c', "s", the float as written, 5l, 5L, 5n.
std::string pretty_const(const Asttypes::constant& c);

// The pattern in one box, then a flush.
void top_pretty(Format::formatter& ppf, const Typedtree::pattern* p);
// The pattern's text on standard error, without a newline.
void pretty_pat(const Typedtree::pattern* p);
// " <p>" for each pattern.
void pretty_line(Format::formatter& ppf, const std::vector<const Typedtree::pattern*>& row);
// "begin matrix", one line per row, "end matrix", and a flush.
void pretty_matrix(Format::formatter& ppf,
                   const std::vector<std::vector<const Typedtree::pattern*>>& rows);

}  // namespace tavik::Printpat
