// Source locations. The record itself, with `none`, `in_file` and `is_none`, is in
// utils/location_t.h; the rest of the module (current input, printing, reports) comes here.
#pragma once

#include "utils/location_t.h"
