// Type variables made in the current typing arena, as the type-graph tests need them.
#pragma once

#include "tavik/typing/types/types.h"
#include "tavik/utils/interned_string.h"

namespace tavik::test {

inline Types::type_expr* var(int level = 1) {
  return Types::newty2(level, Types::make_desc(Types::Tvar{}));
}

inline Types::type_expr* named(const char* name, int level = 1) {
  return Types::newty2(level, Types::make_desc(Types::Tvar{.name = interned_string(name)}));
}

}  // namespace tavik::test
