// Fixture of the layering check: parsing/ may use utils/ and runtime/.
#pragma once

#include "runtime/obj.h"
#include "utils/lexing.h"
#include "downward_same_folder.h"
