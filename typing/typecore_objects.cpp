// The object forms of expressions (Pexp_send, Pexp_new, Pexp_setinstvar, Pexp_override, Pexp_object): not typed yet; the frame reports them as such until
// their typers are registered here.
#include "typing/typecore_forms.h"

namespace tavik::Typecore {

void register_object_forms() {}

}  // namespace tavik::Typecore
