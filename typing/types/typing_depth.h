// Programs nested deeper than the stack allows. The typers' recursions check the stack once per
// level and raise Stack_overflow when it runs short; the frames of the constructs a user writes
// (an expression, a structure or signature item) turn it into a located error at the innermost
// one being typed, so that a deep program ends in a report as any ill-typed one does, on any
// stack, never in an escaping exception or a signal.
#pragma once

#include "parsing/location.h"
#include "utils/exn.h"

namespace tavik::Typing_depth {

[[noreturn]] inline void raise_too_deep(const Location::t& loc) {
  Location::raise_errorf({.loc = loc}, "This construct is nested too deeply to be typed.");
}

// work(), with a Stack_overflow out of it raised as the located error of the construct at loc.
template <class F>
decltype(auto) located(const Location::t& loc, F&& work) {
  try {
    return work();
  } catch (const Stack_overflow&) {
    raise_too_deep(loc);
  }
}

}  // namespace tavik::Typing_depth
