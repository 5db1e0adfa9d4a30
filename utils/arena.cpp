#include "utils/arena.h"

#include <algorithm>
#include <unordered_map>

#include "utils/pages.h"

namespace tavik {

namespace {
// Chunks double up to this size; larger requests get a chunk of their own size.
constexpr size_t kMaxChunk = size_t{64} << 20;
}  // namespace

// Rooms after grown lists, by the address where each starts: its free bytes.
struct Arena::room_table {
  std::unordered_map<uintptr_t, size_t> free;
};

Arena::Arena() = default;

Arena::~Arena() {
  run_destructors();
  for (const chunk& c : chunks_) {
    if (c.size >= Pages::kHuge) Pages::unmap(c.base, c.size);
    else delete[] c.base;
  }
}

void Arena::run_destructors() {
  for (auto it = dtors_.rbegin(); it != dtors_.rend(); ++it) it->run(it->obj);
  dtors_.clear();
}

void Arena::reset() {
  run_destructors();
  if (rooms_) rooms_->free.clear();
  total_ = 0;
  if (chunks_.empty()) return;
  enter(0);
}

void Arena::enter(size_t i) {
  current_ = i;
  cur_ = reinterpret_cast<uintptr_t>(chunks_[i].base);
  end_ = cur_ + chunks_[i].size;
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
    c = {static_cast<std::byte*>(Pages::map(size)), size};
  } else {
    c = {new std::byte[size], size};
  }
  chunks_.insert(chunks_.begin() + static_cast<ptrdiff_t>(next), c);
  enter(next);
}

void* Arena::allocate_slow(size_t bytes, size_t align) {
  make_room(bytes + align);
  return allocate(bytes, align);
}

}  // namespace tavik

namespace tavik {

bool Arena::take_room(const void* at, size_t bytes) {
  if (!rooms_) return false;
  auto it = rooms_->free.find(reinterpret_cast<uintptr_t>(at));
  if (it == rooms_->free.end() || it->second < bytes) return false;
  size_t left = it->second - bytes;
  rooms_->free.erase(it);
  if (left != 0) rooms_->free.emplace(reinterpret_cast<uintptr_t>(at) + bytes, left);
  return true;
}

void Arena::give_room(const void* at, size_t bytes) {
  if (!rooms_) rooms_ = std::make_unique<room_table>();
  rooms_->free.emplace(reinterpret_cast<uintptr_t>(at), bytes);
}

}  // namespace tavik
