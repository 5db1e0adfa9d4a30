// Programs nested deeper than the stack allows, or larger than the memory a unit may take. The
// typers' recursions check the stack once per level and raise Stack_overflow when it runs short;
// the arena of a unit refuses to grow past the unit's budget (typing_budget.h). The frames of the
// constructs a user writes (an expression, a structure or signature item) turn either into a
// located error at the innermost one being typed, so that such a program ends in a report as any
// ill-typed one does, on any stack, never in an escaping exception or a signal.
#pragma once

#include <type_traits>

#include "tavik/parsing/location.h"
#include "tavik/typing/types/typing_budget.h"
#include "tavik/utils/arena.h"
#include "tavik/utils/exn.h"

namespace tavik::Typing_depth {

[[noreturn]] inline void raise_too_deep(const Location::t& loc) {
  Location::raise_errorf({.loc = loc}, "This construct is nested too deeply to be typed.");
}

// work(), with a Stack_overflow out of it raised as the located error of the construct at loc,
// and so is a refusal of the unit's arena, also one that a typer below caught and dropped.
template <class F>
decltype(auto) located(const Location::t& loc, F&& work) {
  try {
    if constexpr (std::is_void_v<std::invoke_result_t<F&>>) {
      work();
      Typing_budget::check(loc);
    } else {
      decltype(auto) r = work();
      Typing_budget::check(loc);
      return r;
    }
  } catch (const Stack_overflow&) {
    raise_too_deep(loc);
  } catch (const Arena_limit_reached&) {
    Typing_budget::raise_exhausted(loc);
  }
}

}  // namespace tavik::Typing_depth
