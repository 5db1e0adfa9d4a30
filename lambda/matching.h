// The pattern-match compiler (`Matching`): the cases of a match, typed patterns each with an
// action term, become decision code of the intermediate language (switches, tests, static
// exits). Its clusters, in the order a match goes through them:
// - matching_matrix.h: clause matrices, half-simplification, or-pattern explosion, head matching;
// - matching_context.h: match contexts, default environments, jump summaries, static exits;
// - matching_split.h: splitting a matrix into groups and precompiling them;
// - matching_lazy.h: forcing lazy values;
// - matching_divide.h: division by head kind, compilation of the cells and or-handlers;
// - matching_switch.h: the switch compiler over terms, shared actions, test sequences,
//   intervals and failure actions;
// - matching_combine.h: the tests on constants, constructors, variants and arrays;
// - matching_compile.h: the driver, partiality and failure code;
// - matching_entry.h: the entry points, pattern lets, matches on several values, string switches.
#pragma once

#include "tavik/lambda/matching_combine.h"
#include "tavik/lambda/matching_compile.h"
#include "tavik/lambda/matching_divide.h"
#include "tavik/lambda/matching_entry.h"
#include "tavik/lambda/matching_lazy.h"
#include "tavik/lambda/matching_split.h"
#include "tavik/lambda/matching_switch.h"

namespace tavik::Matching {

// Start-up, also the reset: the C primitive descriptions made, the look-ups of the run-time
// library's forcing functions not done yet.
void init();

}  // namespace tavik::Matching
