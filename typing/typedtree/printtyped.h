// The raw dump of typed trees: an indented outline, one line per node or field, naming every node
// by its constructor (typing/typedtree/typedtree.h) with its locations (none under
// "-dno-locations", Clflags::locations), identifiers, paths, constants and flags. A line at level n
// is indented by 2n blanks, however deep; the dump opens no boxes, its lines end with explicit line
// feeds. Types and environments of the nodes are not printed.
#pragma once

#include "tavik/typing/typedtree/typedtree.h"

namespace tavik::Format {
class formatter;
}

namespace tavik::Printtyped {

// The items as a list at level 0.
void interface(Format::formatter& ppf, const Typedtree::signature* sg);
void implementation(Format::formatter& ppf, const Typedtree::structure* str);
// `implementation` of the unit's structure; its coercion, signature and shape are not printed.
void implementation_with_coercion(Format::formatter& ppf, const Typedtree::implementation& impl);

}  // namespace tavik::Printtyped
