// General helpers shared by the whole library: the module Misc, one file per cluster.
#pragma once

#include "tavik/utils/misc_cleanup.h"       // try_finally, with_temporary_refs
#include "tavik/utils/misc_color.h"         // Color: terminal colours, error-report layouts
#include "tavik/utils/misc_fatal.h"         // fatal_error, fatal_errorf
#include "tavik/utils/misc_files.h"         // search paths, copying, output_to_file_via_temporary
#include "tavik/utils/misc_int_literals.h"  // native-integer arithmetic, Int_literal_converter
#include "tavik/utils/misc_lists.h"         // lists, arrays, options, tuples, references
#include "tavik/utils/misc_long_string.h"   // LongString
#include "tavik/utils/misc_magic_number.h"  // Magic_number
#include "tavik/utils/misc_prefix_map.h"    // the build path prefix map of the environment
#include "tavik/utils/misc_print.h"         // two-column tables, dumps, the configuration display
#include "tavik/utils/misc_spellcheck.h"    // edit_distance, spellcheck, did_you_mean
#include "tavik/utils/misc_text.h"          // Stdlib::String, substrings, words
