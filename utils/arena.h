// A region allocator: objects live until the arena goes. Trees that are never changed once built,
// and the objects of one serialised value, are allocated here and held by plain pointers.
//
// Lists and texts inside such trees are `arena_list<T>` and `arena_string`: a pointer and a
// length into the arena, trivially copyable and destructible, so a whole tree is too and the
// arena has nothing to run when it goes. A list that grows at its front one element at a time,
// every version kept, is a `cons_list<T>`, whose versions share their tails.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <initializer_list>
#include <iterator>
#include <memory>
#include <new>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

namespace tavik {

// An immutable list of T held in an arena. T may be incomplete where the list is declared, so
// the types of a recursive tree can hold lists of each other.
template <class T>
class arena_list {
 public:
  using value_type = T;
  using const_iterator = const T*;

  constexpr arena_list() = default;
  // A view of `size` elements at `data`, which must outlive it (Arena::make_list makes them).
  constexpr arena_list(const T* data, size_t size) : data_(data), size_(size) {}
  // A list of `U*` read as a list of `const U*`: what `make_list({p, q})` gives from pointers
  // fresh out of `make`, passed where a tree holds `const` pointers.
  template <class U>
    requires std::is_same_v<T, const U*>
  constexpr arena_list(const arena_list<U*>& l) : data_(l.data()), size_(l.size()) {}

  const T* begin() const { return data_; }
  const T* end() const { return data_ + size_; }
  const T* data() const { return data_; }
  size_t size() const { return size_; }
  bool empty() const { return size_ == 0; }
  const T& operator[](size_t i) const { return data_[i]; }
  const T& front() const { return data_[0]; }
  const T& back() const { return data_[size_ - 1]; }

  bool operator==(const arena_list& o) const {
    if (size_ != o.size_) return false;
    for (size_t i = 0; i < size_; ++i)
      if (!(data_[i] == o.data_[i])) return false;
    return true;
  }

 private:
  const T* data_ = nullptr;
  size_t size_ = 0;
};

// A cell of a cons list held in an arena.
template <class T>
struct list_cell {
  T head;
  const list_cell* tail;  // nullptr at the end
};

// An immutable list held in an arena as cons cells, with its length. Putting an element in front
// is one new cell that shares the whole former list: where each version of a list is the one
// before with one more element, and every version is kept (the location stacks of a node
// relocated again and again), arrays would copy every version. Read front to back; the serialised
// form is that of any list.
template <class T>
class cons_list {
 public:
  using value_type = T;
  class const_iterator {
   public:
    using iterator_category = std::forward_iterator_tag;
    using value_type = T;
    using difference_type = std::ptrdiff_t;
    using pointer = const T*;
    using reference = const T&;
    const_iterator() = default;
    explicit const_iterator(const list_cell<T>* c) : c_(c) {}
    const T& operator*() const { return c_->head; }
    const T* operator->() const { return &c_->head; }
    const_iterator& operator++() {
      c_ = c_->tail;
      return *this;
    }
    const_iterator operator++(int) {
      const_iterator was = *this;
      c_ = c_->tail;
      return was;
    }
    bool operator==(const const_iterator&) const = default;

   private:
    const list_cell<T>* c_ = nullptr;
  };

  constexpr cons_list() = default;
  // The list whose first cell is `cells` and that has `size` cells.
  constexpr cons_list(const list_cell<T>* cells, size_t size) : cells_(cells), size_(size) {}

  const_iterator begin() const { return const_iterator(cells_); }
  const_iterator end() const { return const_iterator(); }
  const list_cell<T>* cells() const { return cells_; }
  size_t size() const { return size_; }
  bool empty() const { return size_ == 0; }
  const T& front() const { return cells_->head; }
  // The element at i, reached in i steps.
  const T& operator[](size_t i) const {
    const list_cell<T>* c = cells_;
    for (; i > 0; --i) c = c->tail;
    return c->head;
  }

  bool operator==(const cons_list& o) const {
    if (size_ != o.size_) return false;
    for (const list_cell<T>*a = cells_, *b = o.cells_; a != b; a = a->tail, b = b->tail)
      if (!(a->head == b->head)) return false;
    return true;
  }

 private:
  const list_cell<T>* cells_ = nullptr;
  size_t size_ = 0;
};

// The language's array held in an arena: an object of fixed length with identity. Where
// records share an array, they hold the same `const arena_array<T>*`, and the serialised form
// keeps that sharing. Its builder fills the elements (`Arena::make_array`) before sharing it;
// the elements may then point back to the records that hold the array.
template <class T>
class arena_array {
 public:
  using value_type = T;
  constexpr arena_array(T* data, size_t size) : data_(data), size_(size) {}
  T* begin() { return data_; }
  T* end() { return data_ + size_; }
  const T* begin() const { return data_; }
  const T* end() const { return data_ + size_; }
  T& operator[](size_t i) { return data_[i]; }
  const T& operator[](size_t i) const { return data_[i]; }
  size_t size() const { return size_; }
  bool empty() const { return size_ == 0; }

 private:
  T* data_;
  size_t size_;
};

// The language's ordered map held in an arena: its bindings sorted by key, no two keys equal.
// Stored as the balanced tree of those bindings, as tree_map is (utils/layout.h).
template <class K, class V>
struct arena_tree_map {
  arena_list<std::pair<K, V>> bindings;
  // The value bound to `key`; `cmp(a, b)` orders keys as the map does (negative, zero or
  // positive).
  template <class Cmp>
  const V* find_opt(const K& key, Cmp&& cmp) const {
    size_t lo = 0, hi = bindings.size();
    while (lo < hi) {
      size_t mid = lo + (hi - lo) / 2;
      int c = cmp(key, bindings[mid].first);
      if (c == 0) return &bindings[mid].second;
      if (c < 0) hi = mid;
      else lo = mid + 1;
    }
    return nullptr;
  }
};

// An immutable byte string held in an arena, followed by a NUL byte.
class arena_string {
 public:
  constexpr arena_string() = default;
  // A view of `size` bytes at `data`, followed by a NUL byte, which must outlive it.
  constexpr arena_string(const char* data, size_t size) : data_(data), size_(size) {}

  const char* data() const { return data_; }
  const char* c_str() const { return data_; }
  size_t size() const { return size_; }
  bool empty() const { return size_ == 0; }
  std::string_view view() const { return {data_, size_}; }
  operator std::string_view() const { return view(); }
  std::string str() const { return std::string(data_, size_); }

  bool operator==(const arena_string& o) const { return view() == o.view(); }
  bool operator==(std::string_view o) const { return view() == o; }

 private:
  const char* data_ = "";
  size_t size_ = 0;
};

namespace Arena_detail {
// A constructor without arguments of a node family: it has one shared node (layout.h).
template <class T>
concept constant_constructor = requires { typename T::tavik_family; T::kind_v; } &&
                               !requires { T::tavik_field_count; } &&
                               sizeof(T) == sizeof(typename T::tavik_family);
}  // namespace Arena_detail

class Arena {
 public:
  Arena();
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

  // A new T; its destructor runs when the arena is destroyed, unless it is trivial. Aggregates
  // are initialised with braces (`make<Leaf>(3)`), other types by their constructors.
  template <class T, class... A>
  T* make(A&&... args) {
    static_assert(!Arena_detail::constant_constructor<T>,
                  "a constant constructor has one shared node: use constant_node<C>()");
    void* p = allocate(sizeof(T), alignof(T));
    T* obj;
    if constexpr (std::is_aggregate_v<T>)
      obj = new (p) T{std::forward<A>(args)...};
    else
      obj = new (p) T(std::forward<A>(args)...);
    if constexpr (!std::is_trivially_destructible_v<T>)
      dtors_.push_back({obj, [](void* q) { static_cast<T*>(q)->~T(); }});
    return obj;
  }
  // A new T, default-initialised: members without initialisers are left for the caller to set
  // (a reader that fills every field spends nothing on zeroing them first).
  template <class T>
  T* make_default() {
    static_assert(!Arena_detail::constant_constructor<T>,
                  "a constant constructor has one shared node: use constant_node<C>()");
    T* obj = new (allocate(sizeof(T), alignof(T))) T;
    if constexpr (!std::is_trivially_destructible_v<T>)
      dtors_.push_back({obj, [](void* q) { static_cast<T*>(q)->~T(); }});
    return obj;
  }
  // A copy of a value, for builders with designated initialisers:
  // `arena.make(Pexp_ident{.txt = id})`.
  template <class T>
    requires(!std::is_reference_v<T>)
  T* make(T&& value) {
    return make<T, T>(std::move(value));
  }

  // A list of copies of `items`.
  template <class T>
  arena_list<T> make_list(const T* items, size_t n) {
    static_assert(std::is_trivially_destructible_v<T>, "arena lists run no destructors");
    if (n == 0) return {};
    T* p = static_cast<T*>(allocate(n * sizeof(T), alignof(T)));
    std::uninitialized_copy(items, items + n, p);
    return {p, n};
  }
  template <class T>
  arena_list<T> make_list(const std::vector<T>& items) {
    return make_list(items.data(), items.size());
  }
  template <class T>
  arena_list<T> make_list(std::initializer_list<T> items) {
    return make_list(items.begin(), items.size());
  }

  // `head` in front of `tail`: one new cell; `tail` is shared, not copied.
  template <class T>
  cons_list<T> cons(const T& head, cons_list<T> tail) {
    static_assert(std::is_trivially_destructible_v<T>, "arena lists run no destructors");
    return {make<list_cell<T>>(head, tail.cells()), tail.size() + 1};
  }
  // A cons list of copies of `items`, in order.
  template <class T>
  cons_list<T> make_cons_list(std::initializer_list<T> items) {
    cons_list<T> l;
    for (size_t i = items.size(); i > 0; --i) l = cons(items.begin()[i - 1], l);
    return l;
  }

  // `list` followed by `last`, as a new list; `list` is unchanged. A copy of four elements or
  // more is made with as much room again after it, kept for whichever list ends where the room
  // starts: appending to the list this returns (a node given one attribute after another)
  // fills the room instead of copying, so n appends in a row cost O(n) in all.
  template <class T>
  arena_list<T> append(const arena_list<T>& list, const T& last) {
    static_assert(std::is_trivially_destructible_v<T>, "arena lists run no destructors");
    const size_t n = list.size();
    if (n != 0 && take_room(list.data() + n, sizeof(T))) {
      // The room is this arena's own memory, never part of a list yet.
      T* p = const_cast<T*>(list.data());
      new (p + n) T(last);
      return {p, n + 1};
    }
    const size_t capacity = n < 4 ? n + 1 : 2 * (n + 1);
    T* p = static_cast<T*>(allocate(capacity * sizeof(T), alignof(T)));
    std::uninitialized_copy(list.begin(), list.end(), p);
    new (p + n) T(last);
    if (capacity > n + 1) give_room(p + n + 1, (capacity - n - 1) * sizeof(T));
    return {p, n + 1};
  }

  // An array of n value-initialised elements, for its builder to fill.
  template <class T>
  arena_array<T>* make_array(size_t n) {
    static_assert(std::is_trivially_destructible_v<T>, "arena arrays run no destructors");
    T* p = n == 0 ? nullptr : static_cast<T*>(allocate(n * sizeof(T), alignof(T)));
    for (size_t i = 0; i < n; ++i) new (p + i) T();
    return make<arena_array<T>>(p, n);
  }
  // A copy of `text`.
  arena_string make_string(std::string_view text) {
    if (text.empty()) return {};
    char* p = static_cast<char*>(allocate(text.size() + 1, 1));
    std::memcpy(p, text.data(), text.size());
    p[text.size()] = '\0';
    return {p, text.size()};
  }

  // Makes the next allocations, `bytes` bytes in all at 8-byte alignment, come from the current
  // chunk: a reader that knows how much it will carve takes it in one piece.
  void reserve(size_t bytes) {
    if (cur_ == 0 || ((cur_ + 7) & ~uintptr_t{7}) + bytes > end_) make_room(bytes + 8);
  }

  // Forgets every object (running the destructors due) but keeps the chunks: the next objects
  // reuse memory already paid for instead of asking the system again.
  void reset();

  // Bytes handed out since the arena was made or reset (for statistics and tests).
  size_t allocated_bytes() const { return total_; }

 private:
  void* allocate_slow(size_t bytes, size_t align);
  // The room kept after the list that ends at `at`: take `bytes` of it (false when there is
  // not that much), or give some.
  bool take_room(const void* at, size_t bytes);
  void give_room(const void* at, size_t bytes);
  void make_room(size_t bytes);
  void enter(size_t chunk);
  void run_destructors();

  struct chunk {
    std::byte* base;
    size_t size;
  };
  struct dtor {
    void* obj;
    void (*run)(void*);
  };
  uintptr_t cur_ = 0, end_ = 0;  // the free part of chunks_[current_]; 0 before the first chunk
  size_t current_ = 0;
  size_t total_ = 0;
  size_t next_chunk_ = 4096;
  std::vector<chunk> chunks_;  // in the order they are filled
  std::vector<dtor> dtors_;
  struct room_table;
  std::unique_ptr<room_table> rooms_;  // made at the first room given
};

}  // namespace tavik
