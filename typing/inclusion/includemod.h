// Inclusion of module types and signatures (`Includemod`). Umbrella of its clusters; include the
// cluster you use:
// - includemod_types.h: marks, the keys of signature components, the explanation trees of
//   failures and the exceptions that carry them;
// - includemod_check.h: the check itself, its coercions and shapes, and its workers;
// - includemod_functor_diff.h: the alignments of functor parameters that explain failures.
// The reports of failures are Includemod_errorprinter (typing/inclusion/includemod_errorprinter.h).
#pragma once

#include "tavik/typing/inclusion/includemod_check.h"
#include "tavik/typing/inclusion/includemod_functor_diff.h"
#include "tavik/typing/inclusion/includemod_types.h"
