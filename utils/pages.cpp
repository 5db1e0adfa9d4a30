#include "tavik/utils/pages.h"

#include <link.h>
#include <sys/mman.h>
#include <unistd.h>
#if defined(__GLIBC__)
#include <malloc.h>
#endif

#include <algorithm>
#include <cstdint>
#include <utility>
#include <vector>

#include "tavik/utils/exn.h"

namespace tavik::Pages {

namespace {

size_t small_page() {
  static const size_t size = static_cast<size_t>(sysconf(_SC_PAGESIZE));
  return size;
}

// A fresh region of `bytes` (a multiple of kHuge) starting on a kHuge boundary: map more, then
// give back the ends that stick out.
char* map_huge(size_t bytes) {
  if (bytes > SIZE_MAX - kHuge) throw Out_of_memory();
  void* p = mmap(nullptr, bytes + kHuge, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (p == MAP_FAILED) throw Out_of_memory();
  auto start = reinterpret_cast<uintptr_t>(p);
  uintptr_t aligned = (start + kHuge - 1) & ~(uintptr_t{kHuge} - 1);
  if (aligned > start) munmap(p, aligned - start);
  uintptr_t end = start + bytes + kHuge;
  if (end > aligned + bytes) munmap(reinterpret_cast<void*>(aligned + bytes), end - aligned - bytes);
  // Advice only: without huge pages the region works all the same.
  madvise(reinterpret_cast<void*>(aligned), bytes, MADV_HUGEPAGE);
  return reinterpret_cast<char*>(aligned);
}

}  // namespace

size_t rounded(size_t bytes) {
  size_t unit = bytes >= kHuge ? kHuge : small_page();
  if (bytes > SIZE_MAX - unit) throw Out_of_memory();
  return (bytes + unit - 1) & ~(unit - 1);
}

void* map(size_t bytes) {
  size_t n = rounded(bytes);
  if (n >= kHuge) return map_huge(n);
  void* p = mmap(nullptr, n, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (p == MAP_FAILED) throw Out_of_memory();
  return p;
}

void unmap(void* region, size_t bytes) noexcept {
  if (!region) return;
  size_t unit = bytes >= kHuge ? kHuge : small_page();
  munmap(region, (bytes + unit - 1) & ~(unit - 1));
}

void buffer::release() noexcept {
  unmap(data_, capacity_);
  data_ = nullptr;
  capacity_ = 0;
}

void buffer::grow(size_t n) {
  constexpr size_t kFirst = size_t{64} << 10;
  size_t want = rounded(std::max({n, kFirst, capacity_ <= SIZE_MAX / 2 ? 2 * capacity_ : n}));
  if (!data_) {
    data_ = static_cast<char*>(map(want));
    capacity_ = want;
    return;
  }
  void* moved;
  if (want >= kHuge) {
    // Move the pages into an aligned region of the new size: no byte is copied.
    char* to = map_huge(want);
    moved = mremap(data_, capacity_, want, MREMAP_MAYMOVE | MREMAP_FIXED, to);
    if (moved == MAP_FAILED) {
      munmap(to, want);
      throw Out_of_memory();
    }
    madvise(moved, want, MADV_HUGEPAGE);
  } else {
    moved = mremap(data_, capacity_, want, MREMAP_MAYMOVE);
    if (moved == MAP_FAILED) throw Out_of_memory();
  }
  data_ = static_cast<char*>(moved);
  capacity_ = want;
}

void trim_heap(size_t keep) noexcept {
#if defined(__GLIBC__)
  // The allocator keeps freed memory for later, and gives back only what ends its heap.
  malloc_trim(keep);
#else
  (void)keep;
#endif
}

bool in_program_image(const void* p) {
  // The loaded segments, read once: the program loads no library after its start.
  static const std::vector<std::pair<uintptr_t, uintptr_t>>* segments = [] {
    auto* v = new std::vector<std::pair<uintptr_t, uintptr_t>>;
    dl_iterate_phdr(
        [](dl_phdr_info* info, size_t, void* out) {
          auto* v = static_cast<std::vector<std::pair<uintptr_t, uintptr_t>>*>(out);
          for (int i = 0; i < info->dlpi_phnum; ++i) {
            const ElfW(Phdr)& ph = info->dlpi_phdr[i];
            if (ph.p_type != PT_LOAD) continue;
            const uintptr_t start = info->dlpi_addr + ph.p_vaddr;
            v->emplace_back(start, start + ph.p_memsz);
          }
          return 0;
        },
        v);
    return v;
  }();
  const auto at = reinterpret_cast<uintptr_t>(p);
  return std::ranges::any_of(*segments,
                             [at](const auto& s) { return at >= s.first && at < s.second; });
}

}  // namespace tavik::Pages
