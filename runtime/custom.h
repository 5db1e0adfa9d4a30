// Custom blocks: the registry of operations by identifier ("_i", "_j", "_n", "_bigarr02").
#pragma once

#include <cstdint>
#include <string_view>

#include "tavik/runtime/obj.h"

namespace tavik::Obj {

struct custom_ops {
  const char* identifier;
  bool fixed_length;  // decoded sizes are fixed: size_32 and size_64
  uint64_t size_32, size_64;
  size_t payload_bytes;  // bytes of the in-memory payload of our objects
  // Writes the payload with the serialize helpers and reports the decoded sizes; null when the
  // blocks cannot be written.
  void (*serialize)(const object* o, uint64_t& len32, uint64_t& len64);
  // Reads the payload with the deserialize helpers into o; returns the decoded size (64-bit host).
  uint64_t (*deserialize)(object* o);
};

extern const custom_ops int32_ops;      // "_i"
extern const custom_ops int64_ops;      // "_j"
extern const custom_ops nativeint_ops;  // "_n"
extern const custom_ops bigarray_ops;   // "_bigarr02": recognised, not supported

const custom_ops* find_custom_ops(std::string_view identifier);

// Boxed integers as custom blocks.
t box_int32(heap& h, int32_t n);
t box_int64(heap& h, int64_t n);
t box_nativeint(heap& h, int64_t n);
// The integer held by an "_i", "_j" or "_n" block.
int64_t unbox_integer(const object* o);

// A boxed integer made in place, to be written without a heap.
class boxed_integer {
 public:
  boxed_integer(const custom_ops& ops, int64_t n);
  const object* obj() const { return reinterpret_cast<const object*>(bytes_); }

 private:
  alignas(object) unsigned char bytes_[sizeof(object) + sizeof(void*) + sizeof(int64_t)];
};

}  // namespace tavik::Obj
