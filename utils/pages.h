// Large memory regions taken straight from the system, for the big buffers of the serialised
// value reader and writer and the big chunks of arenas.
//
// Regions from 2 MiB up are aligned to 2 MiB and advised for huge pages: filling one then costs a
// few page faults instead of one per 4 KiB, and random access into it (the writer's sharing
// table) few TLB misses. A growing buffer moves its pages to a larger region instead of copying
// them, so growth touches no fresh memory for the bytes already written.
#pragma once

#include <cstddef>

namespace tavik::Pages {

inline constexpr size_t kHuge = size_t{2} << 20;

// `bytes` rounded up to whole pages (to kHuge from kHuge up), zero-filled on first touch.
// Out_of_memory when the system refuses.
void* map(size_t bytes);
// Gives back a region of map(bytes).
void unmap(void* region, size_t bytes) noexcept;
// The size of the region map(bytes) gives.
size_t rounded(size_t bytes);

// Gives back to the system what the allocator's heap holds free beyond `keep` bytes: after a very
// large piece of work, the memory it freed would otherwise stay with the process. It walks every
// free chunk of the heap, which a process that has allocated and freed a lot holds many of: for
// after such a piece of work only.
void trim_heap(size_t keep) noexcept;

// Whether `p` is in a segment of the program or of a library it loaded (code, constants and
// static data): memory that lives for the run.
bool in_program_image(const void* p);

// A byte buffer that keeps its memory until it is destroyed or released.
class buffer {
 public:
  buffer() = default;
  ~buffer() { release(); }
  buffer(const buffer&) = delete;
  buffer& operator=(const buffer&) = delete;

  char* data() const { return data_; }
  size_t capacity() const { return capacity_; }
  // Room for at least n bytes; the bytes held so far stay.
  void reserve(size_t n) {
    if (n > capacity_) grow(n);
  }
  void release() noexcept;

 private:
  void grow(size_t n);

  char* data_ = nullptr;
  size_t capacity_ = 0;
};

}  // namespace tavik::Pages
