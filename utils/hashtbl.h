// The language's mutable hash table, where a key may have several bindings.
//
// `add` keeps the earlier bindings of its key: `find` sees the newest, `find_all` lists them
// newest first, `remove` drops only the newest (revealing the one before), `replace` changes
// only the newest, and `length` counts every binding, hidden ones included.
//
// Iteration order: `iter` and `fold` visit the bindings in the order they were added, oldest
// first, hidden bindings included; `replace` keeps the position of the binding it changes, and
// a removed binding is simply skipped. The order depends only on the sequence of operations,
// never on hash values, so output built from a table is deterministic.
//
// Layout: the bindings live in one dense vector in insertion order; an open-addressing index
// (linear probing, backward-shift deletion) maps each distinct key to its newest binding, and
// each binding links to the one it hides. An index slot holds the binding's number and 32 bits
// of its hash, so probing rarely touches the bindings and growing never re-hashes a key. Removed
// bindings leave holes that are squeezed out once they outnumber the live ones.
#pragma once

#include <cstddef>
#include <cstdint>
#include <new>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

#include "tavik/utils/exn.h"

namespace tavik::Hashtbl {

// ---- The generic hash ----

// A 64-bit finaliser (murmur3's): spreads every input bit over the whole word.
inline uint64_t mix(uint64_t h) {
  h ^= h >> 33;
  h *= 0xff51afd7ed558ccdULL;
  h ^= h >> 33;
  h *= 0xc4ceb53fe34e99c3ULL;
  h ^= h >> 33;
  return h;
}

// The language's structural hash for the types the library keys tables by: integers, floats
// (0.0 and -0.0 hash alike, as they are equal), texts and pairs of those.
int64_t hash_string(std::string_view s);
int64_t hash_float(double f);
template <class A, class B>
int64_t hash_pair(const A& a, const B& b);

template <class T>
int64_t hash(const T& x) {
  if constexpr (std::is_same_v<T, bool> || std::is_integral_v<T> || std::is_enum_v<T>)
    return static_cast<int64_t>(mix(static_cast<uint64_t>(x)) >> 1);
  else if constexpr (std::is_floating_point_v<T>)
    return hash_float(static_cast<double>(x));
  else if constexpr (std::is_convertible_v<const T&, std::string_view>)
    return hash_string(std::string_view(x));
  else
    return hash_pair(x.first, x.second);
}

template <class A, class B>
int64_t hash_pair(const A& a, const B& b) {
  uint64_t h = mix(static_cast<uint64_t>(hash(a)) * 31 + static_cast<uint64_t>(hash(b)));
  return static_cast<int64_t>(h >> 1);
}

struct generic_hash {
  template <class T>
  int64_t operator()(const T& x) const {
    return hash(x);
  }
};

struct generic_equal {
  template <class T>
  bool operator()(const T& a, const T& b) const {
    return a == b;
  }
};

// ---- Tables ----

// Keys hash with H (an integer-valued function object) and compare with E. Bindings are
// numbered by 32 bits: a table holds fewer than 2^32 bindings.
template <class K, class V, class H = generic_hash, class E = generic_equal>
class t {
 public:
  // initial_size is a hint of the number of bindings; the table grows as needed.
  explicit t(size_t initial_size = 16) : initial_size_(initial_size) { allocate(initial_size); }
  // With a hash function object of its own (one that keeps state, say).
  t(size_t initial_size, H hash) : initial_size_(initial_size), hash_(std::move(hash)) {
    allocate(initial_size);
  }

  // Binds key to value, hiding (not replacing) an earlier binding of the key.
  void add(K key, V value) {
    const uint64_t h = hash_of(key);
    size_t slot = find_slot(key, h);
    uint32_t older = slot == npos ? 0 : index_[slot].binding;
    if (slot == npos) {
      if (distinct_ + 1 > grow_at_) grow();
      slot = free_slot(h);
      ++distinct_;
    }
    entries_.emplace_back(older, std::move(key), std::move(value));
    index_[slot] = {static_cast<uint32_t>(entries_.size()), fragment(h)};
    ++live_;
  }

  // Changes the newest binding of key, or adds one when there is none.
  void replace(const K& key, V value) {
    const uint64_t h = hash_of(key);
    size_t slot = find_slot(key, h);
    if (slot == npos) return add(key, std::move(value));
    entries_[index_[slot].binding - 1].b.value = std::move(value);
  }

  // Removes the newest binding of key, revealing the one it hid; nothing when key is unbound.
  void remove(const K& key) {
    size_t slot = find_slot(key, hash_of(key));
    if (slot == npos) return;
    const uint32_t number = index_[slot].binding;
    entry& e = entries_[number - 1];
    e.drop();
    if (e.older != 0) {
      index_[slot].binding = e.older;
    } else {
      erase_slot(slot);
      --distinct_;
    }
    --live_;
    if (walking_.n != 0) {
      ++dead_;
    } else if (number == entries_.size()) {
      entries_.pop_back();  // the newest binding: scoped adds and removes leave no hole
    } else if (++dead_ > live_ && dead_ >= 32) {
      squeeze();
    }
  }

  // The value of the newest binding of key; Not_found when unbound.
  const V& find(const K& key) const {
    if (const V* v = find_opt(key)) return *v;
    throw Not_found();
  }
  V& find(const K& key) {
    if (V* v = find_opt(key)) return *v;
    throw Not_found();
  }
  // The same, or null; the pointer is valid until the table changes.
  const V* find_opt(const K& key) const {
    if (distinct_ == 0) return nullptr;  // tables often stay empty: skip the hash
    size_t slot = find_slot(key, hash_of(key));
    return slot == npos ? nullptr : &entries_[index_[slot].binding - 1].b.value;
  }
  V* find_opt(const K& key) { return const_cast<V*>(static_cast<const t*>(this)->find_opt(key)); }

  // Every value bound to key, newest first.
  std::vector<V> find_all(const K& key) const {
    std::vector<V> out;
    size_t slot = find_slot(key, hash_of(key));
    if (slot == npos) return out;
    for (uint32_t n = index_[slot].binding; n != 0; n = entries_[n - 1].older)
      out.push_back(entries_[n - 1].b.value);
    return out;
  }

  bool mem(const K& key) const { return distinct_ != 0 && find_slot(key, hash_of(key)) != npos; }

  // The number of bindings, hidden ones included.
  size_t length() const { return live_; }

  // f(key, value) for every binding in insertion order. f must not change the table.
  template <class F>
  void iter(F&& f) const {
    walk guard(*this);
    for (size_t i = 0; i < entries_.size(); ++i)
      if (const entry& e = entries_[i]; e.live) f(e.b.key, e.b.value);
  }

  // f(key, value, accumulator) over the bindings in insertion order, from init.
  template <class A, class F>
  A fold(F&& f, A init) const {
    walk guard(*this);
    for (size_t i = 0; i < entries_.size(); ++i)
      if (const entry& e = entries_[i]; e.live) init = f(e.b.key, e.b.value, std::move(init));
    return init;
  }

  // Removes every binding and keeps the memory for the next use.
  void clear() {
    entries_.clear();
    for (slot& s : index_) s = {};
    live_ = dead_ = distinct_ = 0;
  }

  // Removes every binding and shrinks the table back to its initial size.
  void reset() {
    entries_ = {};
    allocate(initial_size_);
  }

  // An independent table with the same bindings (the language's `copy`).
  t copy() const { return *this; }

 private:
  struct binding {
    K key;
    V value;
  };
  // A binding and the one it hides; a removed binding leaves an empty entry (a hole).
  struct entry {
    uint32_t older;  // number (index + 1) of the binding this one hides; 0: none
    bool live;
    union {
      binding b;
    };
    entry(uint32_t older, K key, V value)
        : older(older), live(true), b{std::move(key), std::move(value)} {}
    entry(entry&& o) noexcept : older(o.older), live(o.live) {
      if (live) new (&b) binding(std::move(o.b));
    }
    entry(const entry& o) : older(o.older), live(o.live) {
      if (live) new (&b) binding(o.b);
    }
    entry& operator=(entry&& o) noexcept {
      if (this != &o) {
        drop();
        older = o.older;
        if (o.live) new (&b) binding(std::move(o.b));
        live = o.live;
      }
      return *this;
    }
    entry& operator=(const entry& o) {
      if (this != &o) {
        drop();
        older = o.older;
        if (o.live) new (&b) binding(o.b);
        live = o.live;
      }
      return *this;
    }
    ~entry() { drop(); }
    void drop() {
      if (live) b.~binding();
      live = false;
    }
  };
  struct slot {
    uint32_t binding = 0;   // number of the key's newest binding; 0: free slot
    uint32_t fragment = 0;  // the top 32 bits of the key's hash
  };
  // How many iter or fold calls run: while any does, bindings keep their positions. A copy of
  // the table starts with none.
  struct walk_count {
    int n = 0;
    walk_count() = default;
    walk_count(const walk_count&) {}
    walk_count& operator=(const walk_count&) { return *this; }
  };
  struct walk {
    explicit walk(const t& tbl) : tbl(tbl) { ++tbl.walking_.n; }
    ~walk() { --tbl.walking_.n; }
    const t& tbl;
  };
  static constexpr size_t npos = static_cast<size_t>(-1);

  uint64_t hash_of(const K& key) const { return mix(static_cast<uint64_t>(hash_(key))); }
  static uint32_t fragment(uint64_t h) { return static_cast<uint32_t>(h >> 32); }
  // A slot's home position: the top bits of the hash, read from the fragment alone.
  size_t home(uint32_t frag) const { return frag >> (32 - bits_); }

  void allocate(size_t bindings) {
    bits_ = 3;
    while ((size_t{1} << bits_) * 3 / 4 < bindings && bits_ < 32) ++bits_;
    index_.assign(size_t{1} << bits_, slot{});
    grow_at_ = (size_t{1} << bits_) * 3 / 4;
    entries_.reserve(bindings);
    live_ = dead_ = distinct_ = 0;
  }

  size_t find_slot(const K& key, uint64_t h) const {
    const uint32_t frag = fragment(h);
    const size_t mask = index_.size() - 1;
    for (size_t i = home(frag);; i = (i + 1) & mask) {
      const slot& s = index_[i];
      if (s.binding == 0) return npos;
      if (s.fragment == frag && equal_(entries_[s.binding - 1].b.key, key)) return i;
    }
  }

  size_t free_slot(uint64_t h) const {
    const size_t mask = index_.size() - 1;
    size_t i = home(fragment(h));
    while (index_[i].binding != 0) i = (i + 1) & mask;
    return i;
  }

  // Empties a slot and moves later slots of the same probe run back into the gap.
  void erase_slot(size_t gap) {
    const size_t mask = index_.size() - 1;
    for (size_t j = (gap + 1) & mask; index_[j].binding != 0; j = (j + 1) & mask) {
      size_t h = home(index_[j].fragment);
      // The slot at j may move to the gap unless its home lies cyclically in (gap, j].
      bool stays = gap < j ? (h > gap && h <= j) : (h > gap || h <= j);
      if (stays) continue;
      index_[gap] = index_[j];
      gap = j;
    }
    index_[gap] = {};
  }

  void grow() {
    std::vector<slot> old = std::move(index_);
    ++bits_;
    index_.assign(size_t{1} << bits_, slot{});
    grow_at_ = (size_t{1} << bits_) * 3 / 4;
    const size_t mask = index_.size() - 1;
    for (const slot& s : old) {
      if (s.binding == 0) continue;
      size_t i = home(s.fragment);
      while (index_[i].binding != 0) i = (i + 1) & mask;
      index_[i] = s;
    }
  }

  // Drops the holes left by removed bindings, renumbering the links and the index.
  void squeeze() {
    std::vector<uint32_t> renumber(entries_.size() + 1, 0);
    size_t kept = 0;
    for (size_t i = 0; i < entries_.size(); ++i) {
      if (!entries_[i].live) continue;
      renumber[i + 1] = static_cast<uint32_t>(kept + 1);
      if (kept != i) entries_[kept] = std::move(entries_[i]);
      ++kept;
    }
    entries_.erase(entries_.begin() + static_cast<std::ptrdiff_t>(kept), entries_.end());
    // A live binding only ever hides live bindings: remove always takes the newest first.
    for (entry& e : entries_) e.older = renumber[e.older];
    for (slot& s : index_)
      if (s.binding != 0) s.binding = renumber[s.binding];
    dead_ = 0;
  }

  std::vector<entry> entries_;
  std::vector<slot> index_;
  size_t initial_size_;
  size_t live_ = 0, dead_ = 0, distinct_ = 0, grow_at_ = 0;
  unsigned bits_ = 3;
  mutable walk_count walking_;
  [[no_unique_address]] H hash_;
  [[no_unique_address]] E equal_;
};

// The language's `create`: an empty table for about n bindings.
template <class K, class V, class H = generic_hash, class E = generic_equal>
t<K, V, H, E> create(size_t n) {
  return t<K, V, H, E>(n);
}

}  // namespace tavik::Hashtbl
