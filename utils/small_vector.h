// A vector whose first N elements live inside it: the short lists a typer builds for one node
// and drops (the bindings of a let, the arguments of an application, the variables of a
// pattern) cost no allocation. Past N the elements move to the heap and stay there, as in a
// std::vector; iterators are plain pointers, invalidated by any growth.
#pragma once

#include <algorithm>
#include <cstddef>
#include <initializer_list>
#include <iterator>
#include <memory>
#include <new>
#include <type_traits>
#include <utility>

namespace tavik {

template <class T, size_t N>
class small_vector {
  static_assert(N > 0);

 public:
  using value_type = T;
  using size_type = size_t;
  using iterator = T*;
  using const_iterator = const T*;
  using reverse_iterator = std::reverse_iterator<T*>;
  using const_reverse_iterator = std::reverse_iterator<const T*>;

  small_vector() = default;
  small_vector(std::initializer_list<T> items) : small_vector(items.begin(), items.end()) {}
  template <class It>
    requires(!std::is_integral_v<It>)
  small_vector(It first, It last) {
    if constexpr (std::is_base_of_v<std::forward_iterator_tag,
                                    typename std::iterator_traits<It>::iterator_category>)
      reserve(static_cast<size_t>(std::distance(first, last)));
    for (; first != last; ++first) emplace_back(*first);
  }
  small_vector(size_t n, const T& value) {
    reserve(n);
    for (size_t i = 0; i < n; ++i) emplace_back(value);
  }
  small_vector(const small_vector& o) : small_vector(o.begin(), o.end()) {}
  small_vector(small_vector&& o) noexcept(std::is_nothrow_move_constructible_v<T>) {
    take(std::move(o));
  }
  small_vector& operator=(const small_vector& o) {
    if (this != &o) {
      clear();
      reserve(o.size());
      for (const T& x : o) emplace_back(x);
    }
    return *this;
  }
  small_vector& operator=(small_vector&& o) noexcept(std::is_nothrow_move_constructible_v<T>) {
    if (this != &o) {
      release();
      take(std::move(o));
    }
    return *this;
  }
  ~small_vector() { release(); }

  friend bool operator==(const small_vector& a, const small_vector& b) {
    return std::equal(a.begin(), a.end(), b.begin(), b.end());
  }

  T* data() { return data_; }
  const T* data() const { return data_; }
  size_t size() const { return size_; }
  size_t capacity() const { return capacity_; }
  bool empty() const { return size_ == 0; }
  T* begin() { return data_; }
  T* end() { return data_ + size_; }
  const T* begin() const { return data_; }
  const T* end() const { return data_ + size_; }
  reverse_iterator rbegin() { return reverse_iterator(end()); }
  reverse_iterator rend() { return reverse_iterator(begin()); }
  const_reverse_iterator rbegin() const { return const_reverse_iterator(end()); }
  const_reverse_iterator rend() const { return const_reverse_iterator(begin()); }
  T& operator[](size_t i) { return data_[i]; }
  const T& operator[](size_t i) const { return data_[i]; }
  T& front() { return data_[0]; }
  const T& front() const { return data_[0]; }
  T& back() { return data_[size_ - 1]; }
  const T& back() const { return data_[size_ - 1]; }

  void reserve(size_t n) {
    if (n > capacity_) grow_to(n);
  }
  template <class... A>
  T& emplace_back(A&&... args) {
    if (size_ == capacity_) {
      // The new element may be built from one already held: build it before moving them.
      T x(std::forward<A>(args)...);
      grow_to(2 * capacity_);
      return *::new (static_cast<void*>(data_ + size_++)) T(std::move(x));
    }
    return *::new (static_cast<void*>(data_ + size_++)) T(std::forward<A>(args)...);
  }
  // The elements of [first, last), which may not be this vector's own.
  template <class It>
  requires(!std::is_integral_v<It>) void assign(It first, It last) {
    clear();
    for (; first != last; ++first) emplace_back(*first);
  }
  void push_back(const T& x) { emplace_back(x); }
  void push_back(T&& x) { emplace_back(std::move(x)); }
  void pop_back() { std::destroy_at(data_ + --size_); }
  // Puts x before `pos`, the later elements moving up; the inserted element.
  T* insert(const T* pos, T x) {
    const size_t i = static_cast<size_t>(pos - data_);
    emplace_back(std::move(x));
    std::rotate(data_ + i, data_ + size_ - 1, data_ + size_);
    return data_ + i;
  }
  // Puts [first, last) before `pos`, the later elements moving up; the first inserted element.
  // Unlike std::vector's, the range may not be this vector's own (growing would move it).
  template <class It>
  requires(!std::is_integral_v<It>) T* insert(const T* pos, It first, It last) {
    const size_t i = static_cast<size_t>(pos - data_);
    const size_t old = size_;
    for (; first != last; ++first) emplace_back(*first);
    std::rotate(data_ + i, data_ + old, data_ + size_);
    return data_ + i;
  }
  // Removes the element at `pos`, the later ones moving down; the element that followed it.
  T* erase(const T* pos) {
    T* p = data_ + (pos - data_);
    std::move(p + 1, end(), p);
    pop_back();
    return p;
  }
  void clear() {
    std::destroy(begin(), end());
    size_ = 0;
  }

 private:
  bool in_place() const { return data_ == in_place_data(); }
  T* in_place_data() { return reinterpret_cast<T*>(in_place_); }
  const T* in_place_data() const { return reinterpret_cast<const T*>(in_place_); }

  void grow_to(size_t n) {
    T* fresh = static_cast<T*>(::operator new(n * sizeof(T), std::align_val_t(alignof(T))));
    std::uninitialized_move(begin(), end(), fresh);
    std::destroy(begin(), end());
    free_heap();
    data_ = fresh;
    capacity_ = n;
  }
  void free_heap() {
    if (!in_place()) ::operator delete(data_, std::align_val_t(alignof(T)));
  }
  void release() {
    clear();
    free_heap();
    data_ = in_place_data();
    capacity_ = N;
  }
  // Takes o's elements (o's heap buffer when it has one), leaving o empty; *this is empty and
  // in place.
  void take(small_vector&& o) {
    if (o.in_place()) {
      std::uninitialized_move(o.begin(), o.end(), data_);
      size_ = o.size_;
      o.clear();
      return;
    }
    data_ = o.data_;
    size_ = o.size_;
    capacity_ = o.capacity_;
    o.data_ = o.in_place_data();
    o.size_ = 0;
    o.capacity_ = N;
  }

  T* data_ = in_place_data();
  size_t size_ = 0;
  size_t capacity_ = N;
  alignas(T) unsigned char in_place_[N * sizeof(T)];
};

}  // namespace tavik
