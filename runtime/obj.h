// The value model of the serialised format: an immediate 63-bit integer or a reference to an
// object (a block with a tag and fields, a string, a float, a float array or a custom block).
// Objects are carved from a `heap` that owns them; a value graph lives as long as its heap.
#pragma once

#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <string_view>

#include "tavik/utils/arena.h"

namespace tavik::Obj {

// Tags with fixed roles.
inline constexpr uint8_t Lazy_tag = 246;
inline constexpr uint8_t Closure_tag = 247;
inline constexpr uint8_t Object_tag = 248;
inline constexpr uint8_t Infix_tag = 249;
inline constexpr uint8_t Forward_tag = 250;
inline constexpr uint8_t Abstract_tag = 251;
inline constexpr uint8_t String_tag = 252;
inline constexpr uint8_t Double_tag = 253;
inline constexpr uint8_t Double_array_tag = 254;
inline constexpr uint8_t Custom_tag = 255;

struct custom_ops;
struct object;

// A value: an immediate integer (low bit set) or a pointer to an object.
class t {
 public:
  constexpr t() : w_(1) {}
  // The immediate n, wrapped to 63 bits as the run time does.
  static constexpr t of_int(int64_t n) { return t((static_cast<uint64_t>(n) << 1) | 1); }
  static t of_object(const object* o) { return t(reinterpret_cast<uintptr_t>(o)); }

  bool is_int() const { return w_ & 1; }
  bool is_block() const { return !(w_ & 1); }
  int64_t to_int() const { return static_cast<int64_t>(w_) >> 1; }
  object* obj() const { return reinterpret_cast<object*>(w_); }

  // Physical equality.
  bool operator==(const t& o) const { return w_ == o.w_; }

 private:
  constexpr explicit t(uintptr_t w) : w_(w) {}
  uintptr_t w_;
};

// An object's header: its size and tag in one word; the payload follows it in memory.
struct object {
  uint64_t hd;  // size << 8 | tag

  uint8_t tag() const { return static_cast<uint8_t>(hd); }
  // Fields, bytes, doubles, or payload bytes of a custom block.
  uint64_t size() const { return hd >> 8; }

  t* fields() { return reinterpret_cast<t*>(this + 1); }
  const t* fields() const { return reinterpret_cast<const t*>(this + 1); }
  char* bytes() { return reinterpret_cast<char*>(this + 1); }
  const char* bytes() const { return reinterpret_cast<const char*>(this + 1); }
  double* doubles() { return reinterpret_cast<double*>(this + 1); }
  const double* doubles() const { return reinterpret_cast<const double*>(this + 1); }
  // Custom blocks: the operations, then the payload.
  const custom_ops*& ops() { return *reinterpret_cast<const custom_ops**>(this + 1); }
  const custom_ops* ops() const { return *reinterpret_cast<const custom_ops* const*>(this + 1); }
  char* custom_data() { return bytes() + sizeof(void*); }
  const char* custom_data() const { return bytes() + sizeof(void*); }

  std::string_view str() const { return {bytes(), size()}; }
};
static_assert(sizeof(object) % 8 == 0);

// The shared atom (block without fields) of a tag; never numbered.
t atom(uint8_t tag);
bool is_atom(const object* o);

// Owner of the objects of value graphs.
class heap {
 public:
  object* block(uint8_t tag, size_t size);  // fields initialised to 0
  object* string(std::string_view s);
  object* float_(double d);
  object* float_array(size_t n);  // doubles left uninitialised
  object* custom(const custom_ops* ops, size_t payload);

  // An object whose payload (fields, bytes) the caller fills before anything reads it.
  object* uninitialised(uint8_t tag, size_t size, size_t payload_bytes) {
    auto* o = static_cast<object*>(arena_.allocate(sizeof(object) + payload_bytes, 8));
    o->hd = (static_cast<uint64_t>(size) << 8) | tag;
    return o;
  }
  // Makes the next `words` words of objects come from one piece of memory.
  void reserve(size_t words) { arena_.reserve(words * 8); }
  // Drops every object, keeping the memory for the next ones.
  void reset() { arena_.reset(); }

  // Convenience builders.
  t block_of(uint8_t tag, std::initializer_list<t> fields);
  t of_string(std::string_view s) { return t::of_object(string(s)); }

 private:
  Arena arena_;
};

inline constexpr int Int_tag = 1000;

// The tag of a value: Int_tag for an immediate.
int tag_of(t v);

}  // namespace tavik::Obj
