// Fixture of the layering check: parsing/ may use utils/ and runtime/.
#pragma once

#include "tavik/runtime/obj.h"
#include "tavik/utils/lexing.h"
#include "downward_same_folder.h"
