// Writing serialised values: the shortest code for every item, sharing detected by object
// identity (so cycles survive), the header's counts and sizes, floats little-endian.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "runtime/obj.h"

namespace tavik {
class out_channel;
}

namespace tavik::Obj {

// Flags of a write, combined as a bit set.
enum extern_flags : unsigned {
  NO_SHARING = 1,  // write every occurrence in full; number nothing
  CLOSURES = 2,    // allow closures
  COMPAT_32 = 4,   // fail on what a 32-bit host could not read back
};

void vesk_output_val(out_channel& oc, t v, unsigned flags = 0);
void vesk_output_value(out_channel& oc, t v, unsigned flags = 0);
std::string vesk_output_value_to_bytes(t v, unsigned flags = 0);
std::string vesk_output_value_to_string(t v, unsigned flags = 0);
// Into a caller's buffer; Failure "Marshal.to_buffer: buffer overflow" when it does not fit.
size_t vesk_output_value_to_block(t v, unsigned flags, char* buf, size_t len);
size_t vesk_output_value_to_buffer(char* buf, size_t ofs, size_t len, t v, unsigned flags = 0);
std::pair<std::unique_ptr<char[]>, size_t> vesk_output_value_to_malloc(t v, unsigned flags = 0);

// The data part of one write, in chunks.
struct extern_output {
  std::vector<std::string> chunks;
  size_t length = 0;
};

// The encoder proper: the data part goes to `out`, the header (20 or 32 bytes) to `header`,
// whose length is returned in `header_len`. Returns the data length.
size_t extern_value(t v, unsigned flags, extern_output& out, char header[32], int& header_len);

// Payload helpers for the write operation of custom blocks, valid only while a custom block is
// being written.
void vesk_serialize_int_1(int64_t n);
void vesk_serialize_int_2(int64_t n);
void vesk_serialize_int_4(int64_t n);
void vesk_serialize_int_8(int64_t n);
void vesk_serialize_float_4(float f);
void vesk_serialize_float_8(double d);
void vesk_serialize_block_1(const void* data, size_t n);
void vesk_serialize_block_2(const void* data, size_t n);
void vesk_serialize_block_4(const void* data, size_t n);
void vesk_serialize_block_8(const void* data, size_t n);
void vesk_serialize_block_float_8(const double* data, size_t n);

// Words (headers included) of every object reachable from v, each counted once.
uint64_t vesk_obj_reachable_words(t v);

}  // namespace tavik::Obj
