// The constructor forms of expressions (Pexp_construct): not typed yet; the frame reports them as such until
// their typers are registered here.
#include "typing/typecore_forms.h"

namespace tavik::Typecore {

void register_construct_forms() {}

}  // namespace tavik::Typecore
