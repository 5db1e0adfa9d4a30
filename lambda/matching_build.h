// Small term builders shared by the match compiler's source files (not part of its interface).
#pragma once

#include <initializer_list>

#include "tavik/lambda/lambda.h"
#include "tavik/typing/types/typing_arena.h"

namespace tavik::Matching::build {

inline const Lambda::lambda* var(const Ident::t* id) { return Lambda::make(Lambda::Lvar{.id = id}); }

inline const Lambda::lambda* prim(const Lambda::primitive* p,
                                  std::initializer_list<const Lambda::lambda*> args,
                                  const Debuginfo::scoped_location& loc) {
  return Lambda::make(
      Lambda::Lprim{.prim = p, .args = Typing_arena::current().make_list(args), .loc = loc});
}

}  // namespace tavik::Matching::build
