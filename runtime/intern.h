// Reading serialised values: a header, then a data part that encodes one value graph depth
// first, with back-references for objects reached more than once.
//
// The reader never trusts its input: every length is checked against the data that is really
// there before anything is allocated, back-references must name objects already read, and the
// counts of objects and words may not exceed what the header announced. Failures raise Failure
// with an "input_value: " text; an empty channel raises End_of_file. Decoding uses an explicit
// stack, so deep lists and trees need no machine stack.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "runtime/obj.h"

namespace tavik {
class in_channel;
}

namespace tavik::Obj {

inline constexpr uint32_t Intext_magic_number_small = 0x8495A6BE;
inline constexpr uint32_t Intext_magic_number_big = 0x8495A6BF;

struct marshal_header {
  uint32_t magic;
  int header_len;  // 20 or 32
  uint64_t data_len;
  uint64_t num_objects;
  uint64_t whsize;  // words needed on a 64-bit host
};

// One value from a channel; its objects go to `h`.
t vesk_input_val(in_channel& ic, heap& h);
t vesk_input_value(in_channel& ic, heap& h);
// One value stored in `bytes` from `offset`.
t vesk_input_val_from_bytes(std::string_view bytes, size_t offset, heap& h);
t vesk_input_value_from_bytes(std::string_view bytes, int64_t offset, heap& h);
// One value from a memory block of `len` bytes that the caller keeps.
t vesk_input_value_from_block(const char* data, size_t len, heap& h);
// One value from a buffer handed over to the reader, which releases it when done. The buffer's
// length is not known to the reader: `len` bounds the reading all the same.
t vesk_input_value_from_malloc(std::unique_ptr<char[]> data, size_t len, size_t offset, heap& h);

// Object and exception blocks (tag 248) read get fresh identities from a counter; this starts
// it again, so that runs (and tests) that read the same values number them alike.
void reset_fresh_ids();

// The number of bytes that follow the first 20 bytes of the header at `offset`.
uint64_t vesk_marshal_data_size(std::string_view bytes, size_t offset);

// Parses a header (20 or 32 bytes) at the start of `src`; `name` prefixes the failure text.
marshal_header vesk_parse_header(std::string_view src, const char* name);

// Payload helpers for the read operation of custom blocks, valid only while a custom block is
// being read; each advances the source position.
uint64_t vesk_deserialize_uint_1();
int64_t vesk_deserialize_sint_1();
uint64_t vesk_deserialize_uint_2();
int64_t vesk_deserialize_sint_2();
uint64_t vesk_deserialize_uint_4();
int64_t vesk_deserialize_sint_4();
uint64_t vesk_deserialize_uint_8();
int64_t vesk_deserialize_sint_8();
float vesk_deserialize_float_4();
double vesk_deserialize_float_8();
void vesk_deserialize_block_1(void* data, size_t n);
void vesk_deserialize_block_2(void* data, size_t n);
void vesk_deserialize_block_4(void* data, size_t n);
void vesk_deserialize_block_8(void* data, size_t n);
void vesk_deserialize_block_float_8(double* data, size_t n);
[[noreturn]] void vesk_deserialize_error(const std::string& msg);

}  // namespace tavik::Obj
