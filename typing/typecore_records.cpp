// The record forms of expressions (Pexp_record, Pexp_field, Pexp_setfield): not typed yet; the frame reports them as such until
// their typers are registered here.
#include "typing/typecore_forms.h"

namespace tavik::Typecore {

void register_record_forms() {}

}  // namespace tavik::Typecore
