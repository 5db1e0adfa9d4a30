#include "tavik/utils/arena.h"

#include <algorithm>
#include <mutex>
#include <string>
#include <unordered_map>
#include <vector>

#include "tavik/utils/exn.h"
#include "tavik/utils/pages.h"

namespace tavik {

namespace {
// Chunks double up to this size; larger requests get a chunk of their own size.
constexpr size_t kMaxChunk = size_t{64} << 20;

// The large chunks of arenas that went, kept for the next arenas: a process that parses file
// after file would otherwise pay the system for fresh pages (a fault and a clearing per page)
// for every parse. Bounded by a modest reserve, the size of an ordinary unit's arena, so that
// what one very large file took goes back to the system instead of staying for the rest of
// the run. Arenas may live on several threads (programs run on a thread of their own).
class kept_chunks {
 public:
  static constexpr size_t kBound = size_t{64} << 20;

  // The smallest kept chunk of at least `bytes`, or {nullptr, 0}.
  std::pair<std::byte*, size_t> take(size_t bytes) {
    std::lock_guard<std::mutex> lock(mutex_);
    size_t best = chunks_.size();
    for (size_t i = 0; i < chunks_.size(); ++i)
      if (chunks_[i].second >= bytes &&
          (best == chunks_.size() || chunks_[i].second < chunks_[best].second))
        best = i;
    if (best == chunks_.size()) return {nullptr, 0};
    auto c = chunks_[best];
    chunks_[best] = chunks_.back();
    chunks_.pop_back();
    total_ -= c.second;
    return c;
  }

  // Keeps a chunk of Pages::map, or unmaps it when the bound is reached.
  void give(std::byte* base, size_t size) {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      if (total_ + size <= kBound) {
        chunks_.emplace_back(base, size);
        total_ += size;
        return;
      }
    }
    Pages::unmap(base, size);
  }

 private:
  std::mutex mutex_;
  std::vector<std::pair<std::byte*, size_t>> chunks_;
  size_t total_ = 0;
};

// Never destroyed: arenas of static storage may go after it.
kept_chunks& kept() {
  static kept_chunks* k = new kept_chunks;
  return *k;
}
}  // namespace

// Rooms after grown lists, by the address where each starts: its free bytes.
struct Arena::room_table {
  std::unordered_map<uintptr_t, size_t> free;
  // The rooms entered in `free` while a region is open, oldest first: a region that gives its
  // memory back forgets those entered since it began.
  std::vector<uintptr_t> entered;
};

Arena::Arena() = default;

Arena::~Arena() {
  run_destructors();
  for (const chunk& c : chunks_) release(c.base, c.size, true);
}

void Arena::release(std::byte* base, size_t size, bool keep_for_others) {
  TAVIK_ARENA_UNPOISON(base, size);
  if (size < Pages::kHuge)
    delete[] base;
  else if (keep_for_others)
    kept().give(base, size);
  else
    Pages::unmap(base, size);
}

void Arena::run_destructors() {
  for (auto it = dtors_.rbegin(); it != dtors_.rend(); ++it) it->run(it->obj);
  dtors_.clear();
}

void Arena::reset() {
  TAVIK_ASSERT(innermost_ == nullptr && "an arena is reset while a region is open");
  run_destructors();
  if (rooms_) rooms_->free.clear();
  total_ = 0;
  uncounted_ = 0;
  given_back_ = 0;
#ifdef TAVIK_ARENA_POISON
  for (const chunk& c : chunks_) ASAN_POISON_MEMORY_REGION(c.base, c.size);
#endif
  if (chunks_.empty()) return;
  enter(0);
}

void Arena::reset(size_t kept) {
  run_destructors();  // the objects of the chunks that go first
  if (dtors_.capacity() * sizeof(dtor) > kept / 8) std::vector<dtor>().swap(dtors_);
  rooms_.reset();
  size_t held = 0, n = 0;
  while (n < chunks_.size() && held + chunks_[n].size <= kept) held += chunks_[n++].size;
  for (size_t i = n; i < chunks_.size(); ++i) release(chunks_[i].base, chunks_[i].size, false);
  chunks_.resize(n);
  if (chunks_.empty()) {
    cur_ = end_ = chunk_end_ = 0;
    current_ = 0;
  }
  reset();
}

size_t Arena::reserved_bytes() const {
  size_t n = 0;
  for (const chunk& c : chunks_) n += c.size;
  return n;
}

void Arena::enter(size_t i) {
  current_ = i;
  cur_ = reinterpret_cast<uintptr_t>(chunks_[i].base);
  chunk_end_ = cur_ + chunks_[i].size;
  bound_end();
}

void Arena::refuse() {
  ++refusals_;
  throw Arena_limit_reached();
}

// Moves to a chunk with `bytes` free: the next one kept from before a reset when it is large
// enough (brought forward over smaller ones, which stay for later), else a new one. What is left
// of the current chunk is abandoned.
void Arena::make_room(size_t bytes) {
  size_t next = cur_ == 0 ? 0 : current_ + 1;
  for (size_t i = next; i < chunks_.size(); ++i) {
    if (chunks_[i].size >= bytes) {
      std::rotate(chunks_.begin() + static_cast<ptrdiff_t>(next),
                  chunks_.begin() + static_cast<ptrdiff_t>(i),
                  chunks_.begin() + static_cast<ptrdiff_t>(i) + 1);
      enter(next);
      return;
    }
  }
  size_t size = std::max(next_chunk_, bytes);
  if (next_chunk_ < kMaxChunk) next_chunk_ *= 2;
  chunk c;
  if (size >= Pages::kHuge) {
    size = Pages::rounded(size);
    auto [base, got] = kept().take(size);
    c = base != nullptr ? chunk{base, got} : chunk{static_cast<std::byte*>(Pages::map(size)), size};
  } else {
    c = {new std::byte[size], size};
  }
  chunks_.insert(chunks_.begin() + static_cast<ptrdiff_t>(next), c);
  enter(next);
}

bool Arena::owns(const void* p) const {
  const auto at = reinterpret_cast<uintptr_t>(p);
  for (const chunk& c : chunks_) {
    const auto base = reinterpret_cast<uintptr_t>(c.base);
    if (at >= base && at - base < c.size) return true;
  }
  return false;
}

void* Arena::allocate_slow(size_t bytes, size_t align) {
  check_limit(bytes);
  uintptr_t p = (cur_ + align - 1) & ~(align - 1);
  if (cur_ == 0 || p + bytes > chunk_end_) {
    make_room(bytes + align);
    p = (cur_ + align - 1) & ~(align - 1);
  }
  cur_ = p + bytes;
  total_ += bytes;
  bound_end();
  TAVIK_ARENA_UNPOISON(reinterpret_cast<void*>(p), bytes);
  return reinterpret_cast<void*>(p);
}

void Arena::reserve_slow(size_t bytes) {
  check_limit(bytes);
  if (cur_ == 0 || ((cur_ + 7) & ~uintptr_t{7}) + bytes > chunk_end_) make_room(bytes + 8);
  bound_end();
}

}  // namespace tavik

namespace tavik {

bool Arena::take_room(const void* at, size_t bytes) {
  if (!rooms_) return false;
  auto it = rooms_->free.find(reinterpret_cast<uintptr_t>(at));
  if (it == rooms_->free.end() || it->second < bytes) return false;
  size_t left = it->second - bytes;
  rooms_->free.erase(it);
  if (left != 0) enter_room(reinterpret_cast<uintptr_t>(at) + bytes, left);
  return true;
}

void Arena::give_room(const void* at, size_t bytes) {
  if (!rooms_) rooms_ = std::make_unique<room_table>();
  enter_room(reinterpret_cast<uintptr_t>(at), bytes);
}

void Arena::enter_room(uintptr_t at, size_t bytes) {
  rooms_->free.emplace(at, bytes);
  if (innermost_) rooms_->entered.push_back(at);
}

// ---- Regions ----

Arena::position Arena::here() const {
  return {.chunk = current_,
          .cur = cur_,
          .total = total_,
          .uncounted = uncounted_,
          .dtors = dtors_.size(),
          .rooms = rooms_ ? rooms_->entered.size() : 0,
          .pins = pins_,
          .loose_pins = loose_pins_};
}

Arena::region::region(Arena& a) : a_(a), at_(a.here()), outer_(a.innermost_) { a.innermost_ = this; }

Arena::region::~region() {
  a_.innermost_ = outer_;
  // What the outermost region kept is the arena's for good: no room of it is forgotten.
  if (!outer_ && a_.rooms_) a_.rooms_->entered.clear();
}

template <class F>
bool Arena::region::any_span(F&& f) const {
  for (size_t i = at_.cur == 0 ? 0 : at_.chunk; i <= a_.current_ && i < a_.chunks_.size(); ++i) {
    const auto base = reinterpret_cast<uintptr_t>(a_.chunks_[i].base);
    const uintptr_t from = i == at_.chunk && at_.cur != 0 ? at_.cur : base;
    const uintptr_t to = i == a_.current_ ? a_.cur_ : base + a_.chunks_[i].size;
    if (f(from, to)) return true;
  }
  return false;
}

bool Arena::region::holds(const void* p) const {
  const auto at = reinterpret_cast<uintptr_t>(p);
  return any_span([at](uintptr_t from, uintptr_t to) { return at >= from && at < to; });
}

bool Arena::region::give_back() {
  Arena& a = a_;
  TAVIK_ASSERT(a.innermost_ == this && "an inner region is still open");
  TAVIK_ASSERT(a.uncounted_ == at_.uncounted || a.loose_pins_ != at_.loose_pins);
  if (a.pins_ != at_.pins) {
    at_ = a.here();
    return false;
  }
  const size_t counted = (a.total_ - a.uncounted_) - (at_.total - at_.uncounted);
  a.given_back_ += counted;
  if (a.loose_pins_ != at_.loose_pins) {
    // Kept for what an uncounted scope made, but counted as a run without it counts.
    a.uncounted_ += counted;
    a.bound_end();
    at_ = a.here();
    return false;
  }
  // The objects of the region go first, newest first.
  for (size_t i = a.dtors_.size(); i-- > at_.dtors;) a.dtors_[i].run(a.dtors_[i].obj);
  a.dtors_.resize(at_.dtors);
  if (a.rooms_) {
    std::vector<uintptr_t>& entered = a.rooms_->entered;
    for (size_t i = at_.rooms; i < entered.size(); ++i) a.rooms_->free.erase(entered[i]);
    entered.resize(at_.rooms);
  }
  a.total_ = at_.total;
#ifdef TAVIK_ARENA_POISON
  // Poisoned and never reused: the arena goes on past it.
  any_span([](uintptr_t from, uintptr_t to) {
    if (to > from) ASAN_POISON_MEMORY_REGION(reinterpret_cast<void*>(from), to - from);
    return false;
  });
  a.bound_end();
#else
  // The chunks filled since are free again, after the one the region began in.
  if (at_.cur == 0) {
    a.cur_ = a.end_ = a.chunk_end_ = 0;
    a.current_ = 0;
  } else {
    a.current_ = at_.chunk;
    a.cur_ = at_.cur;
    a.chunk_end_ = reinterpret_cast<uintptr_t>(a.chunks_[at_.chunk].base) + a.chunks_[at_.chunk].size;
    a.bound_end();
  }
#endif
  at_ = a.here();
  return true;
}

}  // namespace tavik

#ifdef TAVIK_ARENA_STATS
namespace tavik {

namespace {
struct stats_table {
  std::mutex mutex;
  const Arena* watched = nullptr;  // null: counting is off
  std::unordered_map<const char*, Arena_stats::kind> kinds;  // by the kind's literal
};
stats_table& stats() {
  static stats_table* t = new stats_table;
  return *t;
}

// "const char* tavik::Arena_detail::kind_name() [with T = X]" -> "X", without "tavik::".
std::string short_kind(const char* literal) {
  std::string s = literal;
  const std::string with = "[with T = ";
  if (size_t at = s.find(with); at != std::string::npos) s = s.substr(at + with.size());
  if (!s.empty() && s.back() == ']') s.pop_back();
  for (size_t at; (at = s.find("tavik::")) != std::string::npos;) s.erase(at, 7);
  return s;
}
}  // namespace

void Arena::note(const char* kind, size_t bytes) const {
  stats_table& t = stats();
  std::lock_guard<std::mutex> lock(t.mutex);
  if (t.watched != this) return;
  Arena_stats::kind& k = t.kinds[kind];
  ++k.count;
  k.bytes += bytes;
}

namespace Arena_stats {

void start(const Arena& arena) {
  stats_table& t = stats();
  std::lock_guard<std::mutex> lock(t.mutex);
  t.kinds.clear();
  t.watched = &arena;
}

std::vector<kind> stop() {
  stats_table& t = stats();
  std::lock_guard<std::mutex> lock(t.mutex);
  t.watched = nullptr;
  // Kinds whose short names coincide (a type and its const form) are merged.
  std::unordered_map<std::string, kind> merged;
  for (auto& [literal, k] : t.kinds) {
    kind& m = merged[short_kind(literal)];
    m.count += k.count;
    m.bytes += k.bytes;
  }
  std::vector<kind> out;
  for (auto& [name, k] : merged) out.push_back({name, k.count, k.bytes});
  std::sort(out.begin(), out.end(), [](const kind& a, const kind& b) {
    return a.bytes != b.bytes ? a.bytes > b.bytes : a.name < b.name;
  });
  t.kinds.clear();
  return out;
}

}  // namespace Arena_stats
}  // namespace tavik
#endif
