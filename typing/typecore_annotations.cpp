// The annotation forms of expressions (Pexp_constraint, Pexp_coerce, Pexp_poly, Pexp_newtype): not typed yet; the frame reports them as such until
// their typers are registered here.
#include "typing/typecore_forms.h"

namespace tavik::Typecore {

void register_annotation_forms() {}

}  // namespace tavik::Typecore
