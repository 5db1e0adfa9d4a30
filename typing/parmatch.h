// The analyses of pattern matches (`Parmatch`), in clusters:
// - parmatch_compare.h: the order on constants, compatibility, least upper bounds, and whether
//   a match's patterns read mutable state.
#pragma once

#include "typing/parmatch_compare.h"
