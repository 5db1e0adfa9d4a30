// The function forms of expressions (Pexp_function, Pexp_fun, Pexp_apply): not typed yet; the frame reports them as such until
// their typers are registered here.
#include "typing/typecore_forms.h"

namespace tavik::Typecore {

void register_function_forms() {}

}  // namespace tavik::Typecore
