// Fixture of the layering check: inside typing/, env/ reaching up to algebra/ is refused.
#pragma once

#include "typing/algebra/ctype.h"
#include "typing/types/types.h"
