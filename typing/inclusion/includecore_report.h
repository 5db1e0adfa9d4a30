// The texts of the mismatches of Includecore: why two declarations differ, printed after the
// caller's heading (each report starts with a break, "@ ", so that it follows the heading on the
// same line or the next). Part of Includecore (typing/inclusion/includecore.h).
//
// Two words name the sides, the first for the declaration offered and the second for the one
// required ("the first", "the second"); most reporters also take the word naming the kind of
// declaration ("declaration"). A sentence that starts with a side's word capitalises it.
#pragma once

#include <string_view>

#include "tavik/typing/inclusion/includecore_types.h"
#include "tavik/utils/format.h"

namespace tavik::Includecore {

void report_value_mismatch(std::string_view first, std::string_view second, const Env::t* env,
                           Format::formatter& ppf, const value_mismatch& err);
void report_type_mismatch(std::string_view first, std::string_view second, std::string_view decl,
                          const Env::t* env, Format::formatter& ppf, const type_mismatch& err);
void report_extension_constructor_mismatch(std::string_view first, std::string_view second,
                                           std::string_view decl, const Env::t* env,
                                           Format::formatter& ppf,
                                           const extension_constructor_mismatch& err);

}  // namespace tavik::Includecore
