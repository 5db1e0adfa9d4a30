#include "utils/arena.h"

namespace tavik {

Arena::~Arena() {
  for (auto it = dtors_.rbegin(); it != dtors_.rend(); ++it) it->run(it->obj);
}

void* Arena::allocate_slow(size_t bytes, size_t align) {
  // Chunks double up to 1 MiB; an object larger than a chunk gets one of its own.
  size_t need = bytes + align;
  size_t size = std::max(next_chunk_, need);
  if (next_chunk_ < (size_t{1} << 20)) next_chunk_ *= 2;
  chunks_.push_back(std::unique_ptr<std::byte[]>(new std::byte[size]));
  uintptr_t base = reinterpret_cast<uintptr_t>(chunks_.back().get());
  uintptr_t p = (base + align - 1) & ~(uintptr_t{align} - 1);
  total_ += bytes;
  if (size - need >= end_ - cur_ || cur_ == 0) {
    // Keep allocating from whichever chunk has more room left.
    cur_ = p + bytes;
    end_ = base + size;
  }
  return reinterpret_cast<void*>(p);
}

}  // namespace tavik
