#include "tavik/typing/types/typing_arena.h"

#include <algorithm>
#include <iterator>
#include <vector>

#include "tavik/utils/exn.h"

namespace tavik::Typing_arena {

namespace {
Arena process_arena;
struct tracked_arena {
  Arena* arena;
  lasting how;
};
// Few: the process arena, the shared reader's, the arena of units and the kept units' arenas.
// Never destroyed, so that an arena may be untracked at any point of the run, its end included
// (a kept unit held in static storage goes after the statics of this file).
std::vector<tracked_arena>& tracked() {
  static auto* arenas = new std::vector<tracked_arena>{{&process_arena, lasting::run}};
  return *arenas;
}
// How many of them are kept units' (none in a program that keeps none, which then never looks).
size_t kept_count = 0;
const tracked_arena* tracked_owner(const void* p) {
  for (const tracked_arena& t : tracked())
    if (t.arena->owns(p)) return &t;
  return nullptr;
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

void track(Arena& a, lasting how) {
  untrack(a);
  tracked().push_back({&a, how});
  if (how == lasting::kept) ++kept_count;
}
void untrack(Arena& a) {
  std::erase_if(tracked(), [&](const tracked_arena& t) {
    if (t.arena != &a) return false;
    if (t.how == lasting::kept) --kept_count;
    return true;
  });
}

Arena& owner_of(const void* p) {
  Arena& here = current();
  if (here.owns(p)) return here;
  for (const tracked_arena& t : tracked())
    if (t.arena != &here && t.arena->owns(p)) return *t.arena;
  return here;
}

bool lasts_the_run(const void* p) {
  const tracked_arena* t = tracked_owner(p);
  return t && t->how == lasting::run;
}

bool kept_elsewhere(const void* p) {
  // Mostly asked of what the unit being typed made: its own arena's, the current one.
  if (kept_count == 0 || detail::current->owns(p)) return false;
  const tracked_arena* t = tracked_owner(p);
  return t && t->how == lasting::kept;
}

bool outlives_units(const void* p) {
  const tracked_arena* t = tracked_owner(p);
  return t && t->how != lasting::units;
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
