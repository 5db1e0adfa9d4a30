#include "tavik/typing/types/typing_arena.h"

#include <algorithm>
#include <vector>

namespace tavik::Typing_arena {

namespace {
Arena process_arena;
// Few: the process arena, the arena of units and the kept units' arenas.
std::vector<Arena*>& tracked() {
  static std::vector<Arena*> arenas{&process_arena};
  return arenas;
}
}  // namespace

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

void track(Arena& a) {
  std::vector<Arena*>& v = tracked();
  if (std::find(v.begin(), v.end(), &a) == v.end()) v.push_back(&a);
}
void untrack(Arena& a) { std::erase(tracked(), &a); }

Arena& owner_of(const void* p) {
  Arena& here = current();
  if (here.owns(p)) return here;
  for (Arena* a : tracked())
    if (a != &here && a->owns(p)) return *a;
  return here;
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
