// Inclusion of module types and signatures (`Includemod`). Umbrella of its clusters; include the
// cluster you use:
// - includemod_types.h: marks, the keys of signature components, the explanation trees of
//   failures and the exceptions that carry them;
// - includemod_check.h: the check itself, its coercions and shapes, and its workers.
#pragma once

#include "typing/includemod_check.h"
#include "typing/includemod_types.h"
