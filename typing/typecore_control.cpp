// The control, data and structuring forms of expressions (let, match, try, tuples, variants,
// arrays, conditionals, sequences, loops, local modules and exceptions, assertions, lazy,
// packing, opens, let-operators, extensions, unreachable): not typed yet; the frame reports them
// as such until their typers are registered here.
#include "typing/typecore_forms.h"

namespace tavik::Typecore {

void register_control_forms() {}

}  // namespace tavik::Typecore
