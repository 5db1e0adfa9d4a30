// Fixture of the layering check: utils/ reaching up to parsing/ is refused.
#pragma once

#include "parsing/location.h"
#include "utils/lexing.h"
