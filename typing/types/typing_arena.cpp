#include "typing/types/typing_arena.h"

namespace tavik::Typing_arena {

namespace {
Arena process_arena;
}

Arena* detail::current = &process_arena;
unsigned long detail::generation = 0;

Arena& process() { return process_arena; }

scope::scope(Arena& a) : saved_(detail::current) {
  detail::current = &a;
  ++detail::generation;
}
scope::~scope() {
  detail::current = saved_;
  ++detail::generation;
}

}  // namespace tavik::Typing_arena
