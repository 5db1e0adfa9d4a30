// Inclusion of core declarations (`Includecore`): whether a value description, a type
// declaration or an extension constructor may stand where another is expected, why not, and the
// texts that say why. Umbrella of its clusters; include the cluster you use:
// - includecore_types.h: the mismatches, the positions they name, the patches of records and
//   variants, and the exception of values;
// - includecore_decls.h: the checks of values, type declarations and extension constructors;
// - includecore_records.h: the comparison of record fields and variant constructors;
// - includecore_report.h: the texts of the mismatches.
#pragma once

#include "tavik/typing/inclusion/includecore_decls.h"
#include "tavik/typing/inclusion/includecore_records.h"
#include "tavik/typing/inclusion/includecore_report.h"
#include "tavik/typing/inclusion/includecore_types.h"
