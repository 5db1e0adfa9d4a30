#include "utils/arena.h"

#include <algorithm>

#include "utils/pages.h"

namespace tavik {

namespace {
// Chunks double up to this size; larger requests get a chunk of their own size.
constexpr size_t kMaxChunk = size_t{64} << 20;
}  // namespace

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
