// A region allocator: objects live until the arena goes. Trees that are never changed once built,
// and the objects of one serialised value, are allocated here and held by plain pointers.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <new>
#include <type_traits>
#include <utility>
#include <vector>

namespace tavik {

class Arena {
 public:
  Arena() = default;
  Arena(const Arena&) = delete;
  Arena& operator=(const Arena&) = delete;
  ~Arena();

  // Uninitialised memory for `bytes` bytes at `align` (a power of two, at most 16).
  void* allocate(size_t bytes, size_t align = alignof(std::max_align_t)) {
    size_t p = (cur_ + align - 1) & ~(align - 1);
    if (p + bytes > end_ || cur_ == 0) return allocate_slow(bytes, align);
    cur_ = p + bytes;
    total_ += bytes;
    return reinterpret_cast<void*>(p);
  }

  // A new T; its destructor runs when the arena is destroyed, unless it is trivial.
  template <class T, class... A>
  T* make(A&&... args) {
    T* p = new (allocate(sizeof(T), alignof(T))) T(std::forward<A>(args)...);
    if constexpr (!std::is_trivially_destructible_v<T>)
      dtors_.push_back({p, [](void* q) { static_cast<T*>(q)->~T(); }});
    return p;
  }

  // Bytes handed out so far (for statistics and tests).
  size_t allocated_bytes() const { return total_; }

 private:
  void* allocate_slow(size_t bytes, size_t align);

  struct dtor {
    void* obj;
    void (*run)(void*);
  };
  uintptr_t cur_ = 0, end_ = 0;
  size_t total_ = 0;
  size_t next_chunk_ = 4096;
  std::vector<std::unique_ptr<std::byte[]>> chunks_;
  std::vector<dtor> dtors_;
};

}  // namespace tavik
