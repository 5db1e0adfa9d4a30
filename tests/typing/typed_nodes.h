// Building typed-tree nodes in tests, in the types layer's current arena.
#pragma once

#include <initializer_list>
#include <utility>

#include "tavik/typing/types/typing_arena.h"
#include "tavik/utils/arena.h"

namespace tavik::test::typed {

template <class N>
N* make(N&& n) {
  return Typing_arena::current().make(std::move(n));
}
template <class E>
arena_list<E> list(std::initializer_list<E> l) {
  return Typing_arena::current().make_list(l);
}

}  // namespace tavik::test::typed
