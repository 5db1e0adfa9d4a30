#include "typing/types/typing_arena.h"

namespace tavik::Typing_arena {

namespace {
Arena process_arena;
}

Arena* detail::current = &process_arena;
Arena* detail::outermost = &process_arena;
int detail::depth = 0;
unsigned long detail::generation = 0;

Arena& process() { return process_arena; }

void set_outermost(Arena& a) {
  if (detail::outermost == &a) return;
  detail::outermost = &a;
  if (detail::depth == 0) detail::current = &a;
  ++detail::generation;
}

scope::scope(Arena& a) : saved_(detail::depth == 0 ? nullptr : detail::current) {
  detail::current = &a;
  ++detail::depth;
  ++detail::generation;
}
scope::~scope() {
  detail::current = saved_ != nullptr ? saved_ : detail::outermost;
  --detail::depth;
  ++detail::generation;
}

}  // namespace tavik::Typing_arena
