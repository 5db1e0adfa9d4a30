/*
 * Boxes integers in custom blocks and gives the marshaller the operations to write and read them,
 * found by identifier in constant tables. In memory the three integer kinds share one payload, an
 * int64_t, so boxing, unboxing and both directions of marshalling go through the same two
 * accessors. The serializers append to the encoder in progress and fail when there is none.
 */
#include "tavik/runtime/custom.h"

#include <cstring>
#include <new>

#include "tavik/runtime/extern.h"
#include "tavik/runtime/intern.h"

namespace tavik::Obj {

namespace {

int64_t payload(const object* o) {
  int64_t n;
  std::memcpy(&n, o->custom_data(), sizeof n);
  return n;
}

void set_payload(object* o, int64_t n) { std::memcpy(o->custom_data(), &n, sizeof n); }

void int32_serialize(const object* o, uint64_t& len32, uint64_t& len64) {
  vesk_serialize_int_4(payload(o));
  // These are decoded sizes and must match size_32 and size_64 in the table, or write_custom ends
  // in a fatal error.
  len32 = len64 = 4;
}
uint64_t int32_deserialize(object* o) {
  set_payload(o, vesk_deserialize_sint_4());
  return 4;
}

void int64_serialize(const object* o, uint64_t& len32, uint64_t& len64) {
  vesk_serialize_int_8(payload(o));
  len32 = len64 = 8;
}
uint64_t int64_deserialize(object* o) {
  set_payload(o, vesk_deserialize_sint_8());
  return 8;
}

// A native integer is written in 4 bytes when it fits, so that 32-bit hosts can read it.
void nativeint_serialize(const object* o, uint64_t& len32, uint64_t& len64) {
  int64_t n = payload(o);
  // The leading byte tells the reader the width: 5 is written as 1 and four bytes, 2^31 as 2 and
  // eight.
  if (n >= INT32_MIN && n <= INT32_MAX) {
    vesk_serialize_int_1(1);
    vesk_serialize_int_4(n);
  } else {
    vesk_serialize_int_1(2);
    vesk_serialize_int_8(n);
  }
  // The same whichever form was written, since a decoded native integer fills one host word.
  len32 = 4;
  len64 = 8;
}
uint64_t nativeint_deserialize(object* o) {
  switch (vesk_deserialize_uint_1()) {
    case 1: set_payload(o, vesk_deserialize_sint_4()); break;
    case 2: set_payload(o, vesk_deserialize_sint_8()); break;
    default: vesk_deserialize_error("input_value: ill-formed native integer");
  }
  return 8;
}

uint64_t bigarray_deserialize(object*) {
  vesk_deserialize_error("input_value: big arrays are not supported");
}

}  // namespace

const custom_ops int32_ops = {"_i", true, 4, 4, 8, int32_serialize, int32_deserialize};
const custom_ops int64_ops = {"_j", true, 8, 8, 8, int64_serialize, int64_deserialize};
const custom_ops nativeint_ops = {"_n", true, 4, 8, 8, nativeint_serialize, nativeint_deserialize};
// With serialize null, write_custom throws before it writes any of the block.
const custom_ops bigarray_ops = {"_bigarr02", false, 0, 0, 0, nullptr, bigarray_deserialize};

const custom_ops* find_custom_ops(std::string_view identifier) {
  for (const custom_ops* ops : {&int32_ops, &nativeint_ops, &int64_ops, &bigarray_ops})
    if (identifier == ops->identifier) return ops;
  return nullptr;
}

// The payload is 8 bytes even for int32_ops, so set_payload stays within the block.
static t box(heap& h, const custom_ops& ops, int64_t n) {
  object* o = h.custom(&ops, ops.payload_bytes);
  set_payload(o, n);
  return t::of_object(o);
}

t box_int32(heap& h, int32_t n) { return box(h, int32_ops, n); }
t box_int64(heap& h, int64_t n) { return box(h, int64_ops, n); }
t box_nativeint(heap& h, int64_t n) { return box(h, nativeint_ops, n); }

int64_t unbox_integer(const object* o) { return payload(o); }

boxed_integer::boxed_integer(const custom_ops& ops, int64_t n) {
  static_assert(sizeof(bytes_) >= sizeof(object) + sizeof(void*) + sizeof(int64_t));
  // The header holds the payload size, 8, above the tag byte.
  auto* o = new (bytes_) object{(uint64_t{sizeof(int64_t)} << 8) | Custom_tag};
  o->ops() = &ops;
  set_payload(o, n);
}

}  // namespace tavik::Obj
