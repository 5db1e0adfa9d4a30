// Fixture of the layering check: utils/ reaching up to parsing/ is refused, and so is a header
// of the library named without the library's prefix.
#pragma once

#include "tavik/parsing/location.h"
#include "tavik/utils/lexing.h"
#include "utils/misc.h"
