// Where the types layer allocates: identifiers, paths, type nodes and their descriptions, shapes,
// identifier tables. All of them are trivially destructible, so an arena frees them by dropping
// its chunks and registers no destructors.
//
// Ownership (docs/architecture.md, "Arenas"): the process arena holds what start-up builds
// (predefined identifiers and types, the initial environment) and the tables made on first use,
// and lives for the run; whoever types one compilation unit installs the unit's arena with a
// `scope` around the work, and resets it only when nothing of the unit is reachable any more
// (after the memos that point across arenas are emptied). Outside any scope, allocation goes to
// the outermost arena: the process arena, or between two units the memory of the last one
// (Compile_common), so that what is made for it afterwards (the report of its error) goes with it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <utility>

#include "tavik/utils/arena.h"

namespace tavik::Typing_arena {

namespace detail {
extern Arena* current;
extern Arena* outermost;
extern int depth;                 // live scopes
extern unsigned long generation;  // grows whenever a scope begins or ends
}

// The arena of the innermost live `scope`, else the outermost arena.
inline Arena& current() { return *detail::current; }
// The same under the name the types layer's sources allocate through: a source takes it with
// `using Typing_arena::arena;` (a definition of its own would clash with a sibling's when the
// library's files are compiled together).
inline Arena& arena() { return *detail::current; }
// A node built there, for sources that take it as `using Typing_arena::make;`.
template <class N>
const N* make(N&& n) {
  return current().make(std::move(n));
}
// The same under a name of its own, for sources where argument-dependent look-up of `make` would
// also find a builder of the node's own namespace (`Lambda::make`): `using Typing_arena::mk;`.
template <class N>
const N* mk(N&& n) {
  return current().make(std::move(n));
}

// The arena that lives for the run.
Arena& process();

// Whether a scope is live.
inline bool scoped() { return detail::depth != 0; }
// Where allocation goes outside any scope from now on (the process arena at start-up).
void set_outermost(Arena& a);

// How many scopes began or ended: what was allocated in a scope's arena may be freed once the
// scope is gone, so a cache keyed by node addresses is dropped when this changes.
inline unsigned long generation() { return detail::generation; }

// Runs f with `a` current, as a scope does, for what must live as long as `a`'s objects: the
// value a lazy cell of `a` keeps once forced, which may be forced later from anywhere (a look-up
// in a kept unit between other units). Nothing is freed when it ends, so caches stay valid.
template <class F>
decltype(auto) within(Arena& a, F&& f) {
  // Made for an object that outlives any attempt open now.
  a.pin();
  if (&a == detail::current) return f();
  struct restore {
    Arena* saved;
    ~restore() {
      detail::current = saved;
      --detail::depth;
    }
  } r{detail::current};
  detail::current = &a;
  ++detail::depth;
  return f();
}

// Arenas whose objects may be written from code running over another arena, and how long their
// objects live: the run's (the process arena, tracked from the start, and the shared reader's of
// compiled interfaces), the arena of units (until the next unit starts) and the kept units'
// arenas (as long as their owner). A write into such an object of something newly made
// (printing normalises the types it prints, a lazy cell is forced, a functor application is
// remembered) makes it in the object's own arena, so that it lives as long as the object.
enum class lasting : uint8_t { run, units, kept };
void track(Arena& a, lasting how);
void untrack(Arena& a);
// The arena that holds `p`: the current one, else a tracked one; the current one when none does.
Arena& owner_of(const void* p);
// Whether `p` is in an arena whose objects live for the run.
bool lasts_the_run(const void* p);
// Whether `p` is in memory that outlives the unit being typed: the run's or a kept unit's.
bool outlives_units(const void* p);
// Whether `p` is in a kept unit's memory other than the current arena: what is made now, in
// memory that goes sooner, must not be linked from it (a memo of its types is not written).
bool kept_elsewhere(const void* p);

// While it lives, the types layer allocates in `a`; the earlier arena is back when it goes (for
// the outermost scope, the outermost arena as it is then).
class scope {
 public:
  explicit scope(Arena& a);
  ~scope();
  scope(const scope&) = delete;
  scope& operator=(const scope&) = delete;

 private:
  Arena* saved_;  // null for the outermost scope
};

// ---- Attempts ----

// What a module keeps in longer-lived memory that may point into an attempt's memory: `mark`
// tells where it stands when an attempt begins, `forget` has it drop what points into the
// attempt's region (given `mark`'s answer) before the region's memory goes.
struct attempt_watcher {
  uint64_t (*mark)();
  void (*forget)(uint64_t marked, const Arena::region& region);
};
// Registers a watcher (again: nothing). Few: the abbreviation memos, the environment's caches.
void watch_attempts(const attempt_watcher& w);

// One attempt of a search that tries candidate after candidate (a counter-example of a match
// typed, an alternative of an or-pattern tried), over the current arena. Once it is over and
// its changes to the type graph are undone, `give_back` gives back what it allocated (an
// Arena::region), after the watchers forgot what points into it; the generation moves on, so
// that caches keyed by addresses drop what they hold. An attempt that succeeds keeps its memory
// (what it returns lives on), and so does one that forced or loaded something that must stay
// (Arena::pin).
class attempt {
 public:
  attempt();
  ~attempt() = default;
  attempt(const attempt&) = delete;
  attempt& operator=(const attempt&) = delete;

  // Gives the memory back and begins again; whether memory went.
  bool give_back();

 private:
  static constexpr size_t kWatchers = 4;
  Arena::region region_;
  uint64_t marks_[kWatchers];
  void mark();
};

// Whether `p`, an object of the current arena, is older than the innermost attempt open there
// (false when none is): what is made now must not be written into it unless it is kept.
inline bool outlives_attempt(const void* p) {
  const Arena::region* r = current().innermost_region();
  return r && !r->holds(p);
}

// Something made now is written into `holder`, an object of the current arena (a cache of a
// declaration filled on first use): when `holder` is older than the innermost attempt, that
// attempt can no longer give its memory back.
void written_into(const void* holder);

// The one way a cache or memo stores into `holder`, an object that may outlive the code writing
// it (a kept unit's, looked up between later units), what f makes: f runs with the arena that
// holds `holder` current, so that what it makes lives as long as `holder`, and must take its parts
// from there or from memory that lasts the run (a caller's path is copied, Path::lasting_copy). In
// the current arena, an attempt that `holder` outlives keeps its memory (written_into).
template <class F>
decltype(auto) made_for(const void* holder, F&& f) {
  Arena& owner = owner_of(holder);
  if (&owner != detail::current) return within(owner, std::forward<F>(f));
  written_into(holder);
  return f();
}

}  // namespace tavik::Typing_arena
