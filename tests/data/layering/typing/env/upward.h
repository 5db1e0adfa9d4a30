// Fixture of the layering check: inside typing/, env/ reaching up to algebra/ is refused.
#pragma once

#include "tavik/typing/algebra/ctype.h"
#include "tavik/typing/types/types.h"
