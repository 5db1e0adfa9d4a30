// The raw dump of parse trees ("-dparsetree"): an indented outline with one line per node or
// field, the constructor names as in parsing/parsetree.h, and the source locations (none under
// "-dno-locations", Clflags::locations). Every printer takes a nesting level, 0 at the entry
// points, and indents its lines by two blanks per level, wrapping to the left edge every 36
// levels. The dump opens no boxes: its lines end with explicit line feeds.
#pragma once

#include "tavik/parsing/parsetree.h"

namespace tavik::Format {
class formatter;
}

namespace tavik::Printast {

// The items as a list at level 0.
void interface(Format::formatter& ppf, const Parsetree::signature& sg);
void implementation(Format::formatter& ppf, const Parsetree::structure& str);
void top_phrase(Format::formatter& ppf, const Parsetree::toplevel_phrase* phrase);

void expression(int level, Format::formatter& ppf, const Parsetree::expression* x);
// The items as a list at `level`.
void structure(int level, Format::formatter& ppf, const Parsetree::structure& str);
void payload(int level, Format::formatter& ppf, const Parsetree::payload* x);

// ---- Leaf printers, shared with the typed-tree dump (typing/typedtree/printtyped.h) ----

// A long identifier in its raw form: `M.x`, `F(X).t`.
void fmt_longident_aux(Format::formatter& f, const Longident::t* x);
// A flag as its constructor's word ("Immutable", "Fresh", "Nonrec", ...).
void fmt_mutable_flag(Format::formatter& f, Asttypes::mutable_flag x);
void fmt_virtual_flag(Format::formatter& f, Asttypes::virtual_flag x);
void fmt_override_flag(Format::formatter& f, Asttypes::override_flag x);
void fmt_closed_flag(Format::formatter& f, Asttypes::closed_flag x);
void fmt_rec_flag(Format::formatter& f, Asttypes::rec_flag x);
void fmt_direction_flag(Format::formatter& f, Asttypes::direction_flag x);
void fmt_private_flag(Format::formatter& f, Asttypes::private_flag x);

}  // namespace tavik::Printast
