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
#include <cstring>
#include <memory>
#include <string>
#include <string_view>

#include "tavik/runtime/obj.h"
#include "tavik/utils/pages.h"

namespace tavik {
class in_channel;
}

namespace tavik::Obj {

inline constexpr uint32_t Intext_magic_number_small = 0x8495A6BE;
inline constexpr uint32_t Intext_magic_number_big = 0x8495A6BF;

// Codes of the data part.
enum item_code : uint8_t {
  CODE_INT8 = 0x00,
  CODE_INT16 = 0x01,
  CODE_INT32 = 0x02,
  CODE_INT64 = 0x03,
  CODE_SHARED8 = 0x04,
  CODE_SHARED16 = 0x05,
  CODE_SHARED32 = 0x06,
  CODE_DOUBLE_ARRAY32_LITTLE = 0x07,
  CODE_BLOCK32 = 0x08,
  CODE_STRING8 = 0x09,
  CODE_STRING32 = 0x0A,
  CODE_DOUBLE_BIG = 0x0B,
  CODE_DOUBLE_LITTLE = 0x0C,
  CODE_DOUBLE_ARRAY8_BIG = 0x0D,
  CODE_DOUBLE_ARRAY8_LITTLE = 0x0E,
  CODE_DOUBLE_ARRAY32_BIG = 0x0F,
  CODE_CODEPOINTER = 0x10,
  CODE_INFIXPOINTER = 0x11,
  CODE_CUSTOM = 0x12,
  CODE_BLOCK64 = 0x13,
  CODE_SHARED64 = 0x14,
  CODE_STRING64 = 0x15,
  CODE_DOUBLE_ARRAY64_BIG = 0x16,
  CODE_DOUBLE_ARRAY64_LITTLE = 0x17,
  CODE_CUSTOM_LEN = 0x18,
  CODE_CUSTOM_FIXED = 0x19,
  PREFIX_SMALL_STRING = 0x20,
  PREFIX_SMALL_INT = 0x40,
  PREFIX_SMALL_BLOCK = 0x80,
};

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

// ---- reading one data part, shared with the typed reader ----
//
// The typed reader of runtime/marshal.h reads the items of a data part straight into C++
// objects. It shares this state with the value reader, so that the parts it keeps as values
// (Obj::t) are read by `read_value` under one numbering of objects and one check of the
// header's counts.

// What the typed reader throws when it cannot take an input as it stands (a back-reference to
// data it holds by value, say): the caller then reads the input through values instead, which
// decides between success and the failure to report.
struct direct_read_refused {};

struct read_memory;

struct decoder {
  const unsigned char* src;
  const unsigned char* end;
  uint64_t count;      // objects numbered so far
  uint64_t announced;  // objects the header announced; when 0, nothing is numbered
  uint64_t words;      // words of the objects read so far
  uint64_t whsize;     // words the header announced
  // What each numbered object was read as: an address in the low 48 bits and its kind above.
  uint64_t* table;
  heap* h;  // where objects read as values go
  read_memory* memory;
  int64_t first_fresh_id;  // the identity counter when the read started

  // Kinds of table entries; the typed reader numbers its own from Entry_first_type.
  static constexpr int kKindShift = 48;
  enum : uint64_t { Entry_none = 0, Entry_value = 1, Entry_interned = 2, Entry_first_type = 3 };
  static uint64_t entry(const void* p, uint64_t kind) {
    return reinterpret_cast<uintptr_t>(p) | kind << kKindShift;
  }
  static uint64_t entry_kind(uint64_t e) { return e >> kKindShift; }
  static void* entry_address(uint64_t e) {
    return reinterpret_cast<void*>(e & ((uint64_t{1} << kKindShift) - 1));
  }

  size_t remaining() const { return static_cast<size_t>(end - src); }
  void need(uint64_t n) const {
    if (n > remaining()) short_data();
  }
  uint8_t code() {
    if (src == end) short_data();
    return *src++;
  }
  // N bytes, big-endian.
  template <int N>
  uint64_t be() {
    need(N);
    uint64_t v;
    if constexpr (N == 1) {
      v = src[0];
    } else if constexpr (N == 2) {
      uint16_t x;
      std::memcpy(&x, src, 2);
      v = __builtin_bswap16(x);
    } else if constexpr (N == 4) {
      uint32_t x;
      std::memcpy(&x, src, 4);
      v = __builtin_bswap32(x);
    } else {
      static_assert(N == 8);
      std::memcpy(&v, src, 8);
      v = __builtin_bswap64(v);
    }
    src += N;
    return v;
  }
  uint64_t be(int n) {
    switch (n) {
      case 1: return be<1>();
      case 2: return be<2>();
      case 4: return be<4>();
      default: return be<8>();
    }
  }
  void add_words(uint64_t w) {
    if (w > whsize - words) more_words();
    words += w;
  }
  // For a reader that compares the words with the header's once, at the end (they cannot
  // overflow: every word read takes data).
  void count_words(uint64_t w) { words += w; }
  // Numbers the next object as `e`.
  void number(uint64_t e) {
    if (count < announced) [[likely]]
      table[count++] = e;
    else if (announced != 0)
      more_objects();
  }
  // The entry of the object that a back-reference of distance d names.
  uint64_t shared(uint64_t d) const {
    if (announced == 0 || d == 0 || d > count) bad_back_reference();
    return table[count - d];
  }

  [[noreturn]] static void short_data();
  [[noreturn]] static void more_words();
  [[noreturn]] static void more_objects();
  [[noreturn]] static void bad_back_reference();
};

// Memory kept with the reader's, for the typed reader's use during one read.
Pages::buffer& scratch(const decoder& d);

// Reads one item and its descendants as a value into d.h (non-recursive).
t read_value(decoder& d);
// Reads the custom block of item `code` (0x12, 0x18 or 0x19) into d.h, counting its words but
// not numbering it.
object* read_custom(decoder& d, uint8_t code);

// The reader keeps its memory (object table, action stack, the bytes of a message read from a
// channel) from one read to the next. A scope holds it for one read; a read that starts inside
// another (none does today) gets memory of its own.
class read_scope {
 public:
  read_scope();
  ~read_scope();
  read_scope(const read_scope&) = delete;
  read_scope& operator=(const read_scope&) = delete;

  // The next message (header and data part) of a channel, failing as vesk_input_val does; valid
  // while the scope lives.
  std::string_view input_message(in_channel& ic);
  // Starts decoding the data part at `data` that header `hd` announces. `h` may be null until
  // an object is read as a value.
  decoder start(const marshal_header& hd, const unsigned char* data, heap* h);
  // After a typed read that failed: the identities it gave are given again by the next read.
  static void rewind_fresh_ids(const decoder& d);

 private:
  read_memory* memory_;
  bool own_;
};

// The reader keeps its memory from one read to the next; this gives back each of its buffers
// that holds more than `keep` bytes, so that a process does not keep for the rest of its run
// what its largest read needed. Not during a read.
void release_reader_memory(size_t keep) noexcept;

// The header of the message at `offset` of `bytes` and the start of its data part, checked to
// lie within `bytes` (the failures of vesk_input_val_from_bytes).
const unsigned char* message_from_bytes(std::string_view bytes, size_t offset,
                                        marshal_header& hd);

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
