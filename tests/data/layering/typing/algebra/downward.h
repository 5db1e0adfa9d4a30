// Fixture of the layering check: inside typing/, algebra/ may use env/ and types/, and the
// folders below typing/.
#pragma once

#include "parsing/location.h"
#include "typing/algebra/ctype.h"
#include "typing/env/env.h"
#include "typing/types/types.h"
