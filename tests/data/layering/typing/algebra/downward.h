// Fixture of the layering check: inside typing/, algebra/ may use env/ and types/, and the
// folders below typing/.
#pragma once

#include "tavik/parsing/location.h"
#include "tavik/typing/algebra/ctype.h"
#include "tavik/typing/env/env.h"
#include "tavik/typing/types/types.h"
