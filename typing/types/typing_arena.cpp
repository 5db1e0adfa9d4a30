#include "tavik/typing/types/typing_arena.h"

#include <algorithm>
#include <iterator>
#include <vector>

#include "tavik/utils/exn.h"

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

namespace {
struct watchers_t {
  attempt_watcher w[4];
  size_t n = 0;
};
watchers_t& watchers() {
  static watchers_t ws;
  return ws;
}
}  // namespace

void watch_attempts(const attempt_watcher& w) {
  watchers_t& ws = watchers();
  for (size_t i = 0; i < ws.n; ++i)
    if (ws.w[i].mark == w.mark && ws.w[i].forget == w.forget) return;
  TAVIK_ASSERT(ws.n < std::size(ws.w));
  ws.w[ws.n++] = w;
}

attempt::attempt() : region_(current()) {
  static_assert(kWatchers == std::size(watchers_t{}.w));
  mark();
}

void attempt::mark() {
  const watchers_t& ws = watchers();
  for (size_t i = 0; i < ws.n; ++i) marks_[i] = ws.w[i].mark();
}

bool attempt::give_back() {
  TAVIK_ASSERT(&region_.arena() == &current());
  if (region_.untouched() && !region_.pinned()) return false;
  if (region_.pinned()) {
    region_.give_back();  // kept: what points into it stays valid
    mark();
    return false;
  }
  const watchers_t& ws = watchers();
  for (size_t i = 0; i < ws.n; ++i) ws.w[i].forget(marks_[i], region_);
  region_.give_back();
  ++detail::generation;
  mark();
  return true;
}

void written_into(const void* holder) {
  if (outlives_attempt(holder)) current().pin();
}

}  // namespace tavik::Typing_arena
