// A region allocator: objects live until the arena goes. Trees that are never changed once built,
// and the objects of one serialised value, are allocated here and held by plain pointers.
//
// Lists and texts inside such trees are `arena_list<T>` (one word: the elements, their count
// before them) and `arena_string` (a pointer and a length), trivially copyable and destructible,
// so a whole tree is too and the arena has nothing to run when it goes. A list that grows at its front one element at a time,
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

// Under AddressSanitizer an arena's reset poisons the memory it forgets, and each allocation
// unpoisons what it hands out, so that a pointer kept into a reset arena is reported where it is
// used.
#if defined(__SANITIZE_ADDRESS__)
#define TAVIK_ARENA_POISON 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define TAVIK_ARENA_POISON 1
#endif
#endif
#ifdef TAVIK_ARENA_POISON
#include <sanitizer/asan_interface.h>
#define TAVIK_ARENA_UNPOISON(p, bytes) ASAN_UNPOISON_MEMORY_REGION(p, bytes)
#else
#define TAVIK_ARENA_UNPOISON(p, bytes) ((void)0)
#endif

namespace tavik {

// A version of a list grown in place by Arena::append: the elements it shares with the other
// versions of that list, and how many of them are its own.
struct arena_list_span {
  const void* data;
  size_t size;
};

// An immutable list of T held in an arena: one word, null for the empty list, else the address
// of the first element with the count in the eight bytes just before it (Arena::make_list). The
// versions of a list grown in place by Arena::append share their elements, so they cannot each
// keep a count there: such a version is the address of an `arena_list_span`, marked by the low
// bit (spans and element storage are at least 8-aligned). T may be incomplete where the list is
// declared, so the types of a recursive tree can hold lists of each other.
template <class T>
class arena_list {
 public:
  using value_type = T;
  using const_iterator = const T*;

  constexpr arena_list() = default;
  // A list of `U*` read as a list of `const U*`: what `make_list({p, q})` gives from pointers
  // fresh out of `make`, passed where a tree holds `const` pointers.
  template <class U>
    requires std::is_same_v<T, const U*>
  constexpr arena_list(const arena_list<U*>& l) : rep_(l.rep_) {}
  // The list whose elements are at `items`, with their count before them, as made by
  // Arena::list_storage or a `fixed_list`; null gives the empty list.
  static arena_list of_storage(const T* items) { return arena_list(reinterpret_cast<uintptr_t>(items)); }

  const T* begin() const { return data(); }
  const T* end() const { return data() + size(); }
  const T* data() const {
    if (rep_ & kSpan) [[unlikely]]
      return static_cast<const T*>(span()->data);
    return reinterpret_cast<const T*>(rep_);
  }
  size_t size() const {
    if (rep_ & kSpan) [[unlikely]]
      return span()->size;
    return rep_ == 0 ? 0 : reinterpret_cast<const size_t*>(rep_)[-1];
  }
  bool empty() const { return rep_ == 0; }
  const T& operator[](size_t i) const { return data()[i]; }
  const T& front() const { return data()[0]; }
  const T& back() const { return data()[size() - 1]; }

  bool operator==(const arena_list& o) const {
    const size_t n = size();
    if (n != o.size()) return false;
    const T *a = data(), *b = o.data();
    for (size_t i = 0; i < n; ++i)
      if (!(a[i] == b[i])) return false;
    return true;
  }

 private:
  template <class>
  friend class arena_list;
  friend class Arena;
  static constexpr uintptr_t kSpan = 1;
  constexpr explicit arena_list(uintptr_t rep) : rep_(rep) {}
  static arena_list of_span(const arena_list_span* s) {
    return arena_list(reinterpret_cast<uintptr_t>(s) | kSpan);
  }
  const arena_list_span* span() const {
    return reinterpret_cast<const arena_list_span*>(rep_ & ~kSpan);
  }

  uintptr_t rep_ = 0;
};

// Storage for a list of N elements outside an arena, with the count before them as a list
// needs: for constants and for lists that live only as long as a call (a one-element list
// passed to a function taking lists). The list must not outlive it.
template <class T, size_t N>
class fixed_list {
  static_assert(N > 0 && alignof(T) <= alignof(size_t));

 public:
  template <class... A>
  constexpr explicit fixed_list(A&&... items) : items_{std::forward<A>(items)...} {}
  arena_list<T> list() const { return arena_list<T>::of_storage(items_); }
  operator arena_list<T>() const { return list(); }

 private:
  // The count sits just before the first element: both are 8-aligned and 8 bytes apart.
  alignas(size_t) size_t count_ = N;
  alignas(size_t) T items_[N];
};

// A cell of a cons list held in an arena.
template <class T>
struct list_cell {
  T head;
  const list_cell* tail;  // nullptr at the end
};

// An immutable list held in an arena as cons cells: one word, the first cell (null when empty).
// Putting an element in front is one new cell that shares the whole former list: where each
// version of a list is the one before with one more element, and every version is kept (the
// location stacks of a node relocated again and again), arrays would copy every version. Read
// front to back; the length is counted, not kept (the lists are short, and read once when
// written or compared). The serialised form is that of any list.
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
  // The list whose first cell is `cells`.
  constexpr explicit cons_list(const list_cell<T>* cells) : cells_(cells) {}

  const_iterator begin() const { return const_iterator(cells_); }
  const_iterator end() const { return const_iterator(); }
  const list_cell<T>* cells() const { return cells_; }
  size_t size() const {
    size_t n = 0;
    for (const list_cell<T>* c = cells_; c; c = c->tail) ++n;
    return n;
  }
  bool empty() const { return cells_ == nullptr; }
  const T& front() const { return cells_->head; }
  // The element at i, reached in i steps.
  const T& operator[](size_t i) const {
    const list_cell<T>* c = cells_;
    for (; i > 0; --i) c = c->tail;
    return c->head;
  }

  bool operator==(const cons_list& o) const {
    const list_cell<T>*a = cells_, *b = o.cells_;
    for (; a != b && a && b; a = a->tail, b = b->tail)
      if (!(a->head == b->head)) return false;
    return a == b;
  }

 private:
  const list_cell<T>* cells_ = nullptr;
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

// The language's ordered set held in an arena: its elements sorted, no two equal. Stored as the
// balanced tree of those elements (empty: 0; a node: a tag-0 block of left subtree, element,
// right subtree, height).
template <class K>
struct arena_tree_set {
  arena_list<K> elements;
  // `cmp(a, b)` orders elements as the set does (negative, zero or positive).
  template <class Cmp>
  bool mem(const K& key, Cmp&& cmp) const {
    size_t lo = 0, hi = elements.size();
    while (lo < hi) {
      size_t mid = lo + (hi - lo) / 2;
      int c = cmp(key, elements[mid]);
      if (c == 0) return true;
      if (c < 0) hi = mid;
      else lo = mid + 1;
    }
    return false;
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

// An allocation counted by kind where the build asks for it (TAVIK_ARENA_STATS); in other builds
// nothing at all, not even the kind's name.
#ifdef TAVIK_ARENA_STATS
#define TAVIK_ARENA_NOTE(kind, bytes) note(kind, bytes)
#else
#define TAVIK_ARENA_NOTE(kind, bytes) ((void)0)
#endif

namespace Arena_detail {
#ifdef TAVIK_ARENA_STATS
// The name of T as the compiler spells it, one literal per type: the kind an allocation counts
// under.
template <class T>
const char* kind_name() {
  return __PRETTY_FUNCTION__;
}
#endif
// A constructor without arguments of a node family: it has one shared node (layout.h).
template <class T>
concept constant_constructor = requires { typename T::tavik_family; T::kind_v; } &&
                               !requires { T::tavik_field_count; } &&
                               sizeof(T) == sizeof(typename T::tavik_family);
}  // namespace Arena_detail

// An allocation refused by an arena past its limit (Arena::set_limit).
class Arena_limit_reached : public std::bad_alloc {
 public:
  const char* what() const noexcept override { return "arena limit reached"; }
};

class Arena {
 public:
  Arena();
  Arena(const Arena&) = delete;
  Arena& operator=(const Arena&) = delete;
  ~Arena();

  // Uninitialised memory for `bytes` bytes at `align` (a power of two, at most 16).
  void* allocate(size_t bytes, size_t align = alignof(std::max_align_t)) {
    TAVIK_ARENA_NOTE("bytes", bytes);
    return take(bytes, align);
  }

  // A new T; its destructor runs when the arena is destroyed, unless it is trivial. Aggregates
  // are initialised with braces (`make<Leaf>(3)`), other types by their constructors.
  template <class T, class... A>
  T* make(A&&... args) {
    static_assert(!Arena_detail::constant_constructor<T>,
                  "a constant constructor has one shared node: use constant_node<C>()");
    TAVIK_ARENA_NOTE(Arena_detail::kind_name<T>(), sizeof(T));
    void* p = take(sizeof(T), alignof(T));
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
    TAVIK_ARENA_NOTE(Arena_detail::kind_name<T>(), sizeof(T));
    T* obj = new (take(sizeof(T), alignof(T))) T;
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

  // Uninitialised room for the n elements of a list, with their count before them, for the
  // caller to construct in order before `arena_list<T>::of_storage(items)` is read; null for 0.
  template <class T>
  T* list_storage(size_t n) {
    return n == 0 ? nullptr : prefixed_storage<T>(n, n);
  }

  // A list of copies of `items`.
  template <class T>
  arena_list<T> make_list(const T* items, size_t n) {
    static_assert(std::is_trivially_destructible_v<T>, "arena lists run no destructors");
    T* p = list_storage<T>(n);
    std::uninitialized_copy(items, items + n, p);
    return arena_list<T>::of_storage(p);
  }
  // Of a contiguous container's elements: a vector, a small vector.
  template <class C>
  requires requires(const C& c) {
    typename C::value_type;
    c.data();
    c.size();
  }
  arena_list<typename C::value_type> make_list(const C& items) {
    return make_list(items.data(), items.size());
  }
  template <class T>
  arena_list<T> make_list(std::initializer_list<T> items) {
    return make_list(items.begin(), items.size());
  }
  // f of each element of `items`, first to last, as a new list.
  template <class T, class F>
  arena_list<T> map_list(const arena_list<T>& items, F&& f) {
    static_assert(std::is_trivially_destructible_v<T>, "arena lists run no destructors");
    T* p = list_storage<T>(items.size());
    for (size_t i = 0; i < items.size(); ++i) new (p + i) T(f(items[i]));
    return arena_list<T>::of_storage(p);
  }

  // The elements of `list` from the i-th on, shared with it (a span when not all of them): the
  // rest of a list read item by item, in constant time and space.
  template <class T>
  arena_list<T> drop(const arena_list<T>& list, size_t i) {
    const size_t n = list.size();
    if (i == 0) return list;
    if (i >= n) return {};
    return arena_list<T>::of_span(make<arena_list_span>(list.data() + i, n - i));
  }

  // `head` in front of `tail`: one new cell; `tail` is shared, not copied.
  template <class T>
  cons_list<T> cons(const T& head, cons_list<T> tail) {
    static_assert(std::is_trivially_destructible_v<T>, "arena lists run no destructors");
    return cons_list<T>(make<list_cell<T>>(head, tail.cells()));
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
  // fills the room instead of copying, so n appends in a row cost O(n) in all. A list grown in
  // place shares its elements with the version before it, so it is a span of them.
  template <class T>
  arena_list<T> append(const arena_list<T>& list, const T& last) {
    static_assert(std::is_trivially_destructible_v<T>, "arena lists run no destructors");
    const size_t n = list.size();
    if (n != 0 && take_room(list.data() + n, sizeof(T))) {
      // The room is this arena's own memory, never part of a list yet.
      T* p = const_cast<T*>(list.data());
      new (p + n) T(last);
      return arena_list<T>::of_span(make<arena_list_span>(p, n + 1));
    }
    const size_t capacity = n < 4 ? n + 1 : 2 * (n + 1);
    T* p = prefixed_storage<T>(capacity, n + 1);
    std::uninitialized_copy(list.begin(), list.end(), p);
    new (p + n) T(last);
    if (capacity > n + 1) give_room(p + n + 1, (capacity - n - 1) * sizeof(T));
    return arena_list<T>::of_storage(p);
  }

  // An array of n value-initialised elements, for its builder to fill.
  template <class T>
  arena_array<T>* make_array(size_t n) {
    static_assert(std::is_trivially_destructible_v<T>, "arena arrays run no destructors");
    if (n != 0) TAVIK_ARENA_NOTE(Arena_detail::kind_name<arena_array<T>>(), n * sizeof(T));
    T* p = n == 0 ? nullptr : static_cast<T*>(take(n * sizeof(T), alignof(T)));
    for (size_t i = 0; i < n; ++i) new (p + i) T();
    return make<arena_array<T>>(p, n);
  }
  // A copy of `text`.
  arena_string make_string(std::string_view text) {
    if (text.empty()) return {};
    TAVIK_ARENA_NOTE("arena_string", text.size() + 1);
    char* p = static_cast<char*>(take(text.size() + 1, 1));
    std::memcpy(p, text.data(), text.size());
    p[text.size()] = '\0';
    return {p, text.size()};
  }

  // Makes the next allocations, `bytes` bytes in all at 8-byte alignment, come from the current
  // chunk: a reader that knows how much it will carve takes it in one piece. Past the limit, it
  // is refused as those allocations would be.
  void reserve(size_t bytes) {
    if (cur_ == 0 || ((cur_ + 7) & ~uintptr_t{7}) + bytes > end_) reserve_slow(bytes);
  }

  // Forgets every object (running the destructors due) but keeps the chunks: the next objects
  // reuse memory already paid for instead of asking the system again.
  void reset();
  // The same, keeping only the first chunks that together hold at most `kept` bytes: the rest
  // goes back to the system at once, so that one large use does not hold its memory for the
  // rest of the run.
  void reset(size_t kept);

  // The bytes of the chunks the arena holds, used or not.
  size_t reserved_bytes() const;

  // Whether `p` is inside one of this arena's chunks (a walk over them: for arenas of a few).
  bool owns(const void* p) const;

  // Bytes handed out since the arena was made or reset (for statistics and tests).
  size_t allocated_bytes() const { return total_; }
  // Those the limit counts: all but what was handed out inside an `uncounted` scope.
  size_t counted_bytes() const { return total_ - uncounted_; }

  // Those counted, with what regions gave back since (`region::give_back`): how much the work
  // asked for, whatever it still holds. It only grows until the arena is reset.
  size_t work_bytes() const { return counted_bytes() + given_back_; }

  // Bounds what the arena hands out: an allocation that would take the bytes counted past
  // `bytes` throws Arena_limit_reached instead (every such allocation, until the limit is
  // moved). The refusal comes at the same allocation wherever the arena's chunks happen to end,
  // so it depends only on what was asked for since the limit was set. No limit by default.
  void set_limit(size_t bytes) {
    limit_ = bytes;
    bound_end();
  }
  size_t limit() const { return limit_; }
  // How many allocations the limit refused since the arena was made.
  size_t refusals() const { return refusals_; }

  // While it lives, what the arena hands out is neither counted against its limit nor refused
  // by it: memory that some runs take and others do not, for the same work (a compiled
  // interface decoded again because the reader that shares them is full), which a bound meant
  // to refuse the same work in every run must not see. The arena is not reset meanwhile.
  class uncounted {
   public:
    explicit uncounted(Arena& a) : a_(a), start_(a.total_) {
      ++a_.uncounted_depth_;
      a_.bound_end();
      ++a_.loose_pins_;  // kept by whoever asked for it, longer than any region open now
    }
    ~uncounted() {
      if (--a_.uncounted_depth_ != 0) return;  // the outermost scope counts for the inner ones
      a_.uncounted_ += a_.total_ - start_;
      a_.bound_end();
    }
    uncounted(const uncounted&) = delete;
    uncounted& operator=(const uncounted&) = delete;

   private:
    Arena& a_;
    size_t start_;
  };

  // A point of the arena to come back to.
  struct position {
    size_t chunk = 0;   // the index of the chunk being filled
    uintptr_t cur = 0;  // where it was being filled (0: no chunk yet)
    size_t total = 0, uncounted = 0, dtors = 0, rooms = 0, pins = 0, loose_pins = 0;
  };

  // Memory that a search may give back as soon as an attempt of it is over: a candidate typed
  // and refused, an alternative tried and failed. What the arena hands out while the region
  // lives is the region's; `give_back` returns it all at once, for the next attempt to reuse,
  // and the limit no longer counts it. Nothing made in the region may stay reachable from
  // outside it once given back: what has to stay (a lazy cell of the arena forced meanwhile, a
  // unit loaded for the rest of the run, a type the attempt changed for good) pins the arena
  // (`pin`), and the region then keeps its memory, counted. What an `uncounted` scope made
  // inside the region keeps it too, but no longer counted: a run whose shared reader had room
  // makes none, and gives the region back, so that the count is the same in both runs.
  // Regions nest; the innermost gives back first. Under AddressSanitizer what is given back is
  // poisoned and never handed out again, so that a pointer left into it is reported where it
  // is read.
  class region {
   public:
    explicit region(Arena& a);
    ~region();  // keeps what was made: a successful attempt's work stays
    region(const region&) = delete;
    region& operator=(const region&) = delete;

    // Gives back what was made since the region began or was last given back, unless something
    // pinned meanwhile must stay; the region then starts again from here. Whether memory went.
    bool give_back();
    // Whether give_back would keep the memory.
    bool pinned() const { return a_.pins_ != at_.pins || a_.loose_pins_ != at_.loose_pins; }
    // Whether nothing was handed out since the region began or was last given back.
    bool untouched() const { return a_.total_ == at_.total && a_.dtors_.size() == at_.dtors; }
    // Whether `p` lies in memory handed out since the region began or was last given back (the
    // address alone is compared).
    bool holds(const void* p) const;
    Arena& arena() const { return a_; }

   private:
    // Whether f(from, to) holds for a span of the memory handed out since the region began, in
    // the order of the chunks.
    template <class F>
    bool any_span(F&& f) const;
    Arena& a_;
    position at_;
    region* outer_;
  };
  // The innermost region open on the arena, or null.
  const region* innermost_region() const { return innermost_; }

  // What was handed out since the regions open now began must stay: none of them can give its
  // memory back any more.
  void pin() { ++pins_; }

 private:
  position here() const;
  // Room for `capacity` elements after the count `size`, both aligned for the list.
  template <class T>
  T* prefixed_storage(size_t capacity, size_t size) {
    static_assert(alignof(T) <= 16, "the arena aligns to 16 at most");
    constexpr size_t header = alignof(T) > sizeof(size_t) ? alignof(T) : sizeof(size_t);
    TAVIK_ARENA_NOTE(Arena_detail::kind_name<arena_list<T>>(), header + capacity * sizeof(T));
    auto* base = static_cast<std::byte*>(take(header + capacity * sizeof(T), header));
    new (base + header - sizeof(size_t)) size_t(size);
    return reinterpret_cast<T*>(base + header);
  }

  void* take(size_t bytes, size_t align) {
    size_t p = (cur_ + align - 1) & ~(align - 1);
    if (p + bytes > end_ || cur_ == 0) return allocate_slow(bytes, align);
    cur_ = p + bytes;
    total_ += bytes;
    TAVIK_ARENA_UNPOISON(reinterpret_cast<void*>(p), bytes);
    return reinterpret_cast<void*>(p);
  }
#ifdef TAVIK_ARENA_STATS
  // Counts an allocation by kind (Arena_stats).
  void note(const char* kind, size_t bytes) const;
#endif
  void* allocate_slow(size_t bytes, size_t align);
  void reserve_slow(size_t bytes);
  // Refuses `bytes` more past the limit.
  void check_limit(size_t bytes) {
    if (uncounted_depth_ != 0) return;
    const size_t counted = total_ - uncounted_;
    if (bytes > limit_ || counted > limit_ - bytes) refuse();
  }
  [[noreturn]] void refuse();
  // Where the fast path stops: the end of the chunk, or sooner where the limit would be passed,
  // so that the limit is checked on the way (alignment moves `cur_` faster than `total_`, so
  // the slow path may come a little early and check again).
  void bound_end() {
    end_ = chunk_end_;
    if (limit_ != SIZE_MAX && cur_ != 0 && uncounted_depth_ == 0) {
      const size_t counted = total_ - uncounted_;
      const size_t left = limit_ > counted ? limit_ - counted : 0;
      if (left < end_ - cur_) end_ = cur_ + left;
    }
  }
  // The room kept after the list that ends at `at`: take `bytes` of it (false when there is
  // not that much), or give some.
  bool take_room(const void* at, size_t bytes);
  void give_room(const void* at, size_t bytes);
  void enter_room(uintptr_t at, size_t bytes);
  void make_room(size_t bytes);
  void enter(size_t chunk);
  void run_destructors();
  // Gives a chunk back: to the kept chunks of the process when `keep_for_others`, else to the
  // system.
  static void release(std::byte* base, size_t size, bool keep_for_others);

  struct chunk {
    std::byte* base;
    size_t size;
  };
  struct dtor {
    void* obj;
    void (*run)(void*);
  };
  // The free part of chunks_[current_], 0 before the first chunk; the fast path stops at end_.
  uintptr_t cur_ = 0, end_ = 0, chunk_end_ = 0;
  size_t current_ = 0;
  size_t total_ = 0;
  size_t uncounted_ = 0;  // of total_, handed out inside uncounted scopes
  int uncounted_depth_ = 0;
  size_t limit_ = SIZE_MAX, refusals_ = 0;
  size_t given_back_ = 0;  // counted bytes regions gave back (or stopped counting) since the reset
  size_t pins_ = 0, loose_pins_ = 0;  // loose: made inside uncounted scopes
  region* innermost_ = nullptr;
  size_t next_chunk_ = 4096;
  std::vector<chunk> chunks_;  // in the order they are filled
  std::vector<dtor> dtors_;
  struct room_table;
  std::unique_ptr<room_table> rooms_;  // made at the first room given
};

#ifdef TAVIK_ARENA_STATS
// What an arena hands out, by kind (the type made, the element type of a list or array,
// "arena_string", "bytes" for raw requests), while counting is on: a build configured with
// TAVIK_ARENA_STATS, for finding where a unit's memory goes. Normal builds count nothing.
namespace Arena_stats {
struct kind {
  std::string name;
  size_t count = 0, bytes = 0;
};
// Clears the counts and starts counting what `arena` hands out.
void start(const Arena& arena);
// Stops counting; the kinds counted, most bytes first.
std::vector<kind> stop();
}  // namespace Arena_stats
#endif

}  // namespace tavik
