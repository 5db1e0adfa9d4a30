// Stand-ins for the expression and pattern forms whose own typers are not built yet, for the
// tests of the typers that sit under them: `let` and `match` expressions on the let and case
// typers, typed as the control forms type them, and constructor patterns typed by the
// tests' pattern typer, their variables entered as that typer made them.
//
// The fixture test::Fresh_state re-runs the expression typer's start-up, which drops them.
#pragma once

#include "tests/support/pattern_typer.h"

namespace tavik::test {

void register_let_and_match_stand_ins();
// `types` must outlive the registration.
void register_constructor_pattern_stand_ins(pattern_typer& types);

}  // namespace tavik::test
