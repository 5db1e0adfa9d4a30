// Writing serialised values: the shortest code for every item, sharing detected by object
// identity (so cycles survive), the header's counts and sizes, floats little-endian.
//
// One write goes through an `encoder`: the items go into one buffer behind room for the header,
// which is filled in at the end. The buffer, the sharing table and the stack of pending fields
// are kept from one write to the next, so a write touches no fresh memory once one of its size
// has run. The typed writer of runtime/marshal.h writes its items through the same encoder.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "tavik/runtime/intern.h"
#include "tavik/runtime/obj.h"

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

// The encoder proper: the data part goes to `data`, the header (20 or 32 bytes) to `header`,
// whose length is returned in `header_len`. Returns the data length.
size_t extern_value(t v, unsigned flags, std::string& data, char header[32], int& header_len);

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

// The writer keeps its output buffer, pending stack and sharing table from one write to the next
// (that is what makes a write of a compiled interface cost no fresh pages); this gives back each
// of them that holds more than `keep` bytes, so that a process does not keep for the rest of its
// run what its largest write needed. Not during a write.
void release_writer_memory(size_t keep) noexcept;

// ---- the encoder ----

// Objects already written, with their numbers.
//
// Most objects of a write are reached once, so the table first asks a filter: one bit per 16
// bytes of memory, kept per 2 MiB region, set for every object entered. A clear bit means a new
// object: it is entered by setting the bit and appending (object, number) to a log, which costs
// no random access (the bits take 1/128 of the memory of the objects and are visited in the
// order the objects are). A set bit means an object probably seen: the log is then moved into
// an index (open addressing, multiplicative hashing, linear probing) that answers exactly. A
// tree never builds the index; a graph with much sharing builds it at the cost of a plain table.
//
// Everything is kept from one write to the next: regions and index slots carry the number of
// the write that filled them, so a new write starts empty without clearing them.
class position_table {
 public:
  position_table() = default;
  ~position_table();
  position_table(const position_table&) = delete;
  position_table& operator=(const position_table&) = delete;

  // Empties the table.
  void start();
  // Gives back each part of the table's memory that holds more than `keep` bytes (between
  // writes: the next write maps afresh what it needs).
  void release_above(size_t keep) noexcept;
  // The number of `key` when present; else `key` is entered with number `pos` and -1 returned.
  int64_t find_or_add(const void* key, uint64_t pos) {
    auto a = reinterpret_cast<uintptr_t>(key);
    if ((a >> kRegionBits) != region_) enter_region(a >> kRegionBits);
    uint64_t bit = (a >> kGrainBits) & (kRegionGrains - 1);
    uint64_t& word = bits_[bit / 64];
    uint64_t mask = uint64_t{1} << (bit % 64);
    if (word & mask) return find_or_add_exactly(key, pos);
    word |= mask;
    if (log_end_ == log_limit_) grow_log();
    *log_end_++ = {key, pos};
    return -1;
  }

 private:
  static constexpr int kRegionBits = 21;
  static constexpr int kGrainBits = 4;
  static constexpr uint64_t kRegionGrains = uint64_t{1} << (kRegionBits - kGrainBits);

  struct entry {
    const void* key;
    uint64_t pos;
  };
  struct slot {
    const void* key;
    uint64_t pos_write;  // number << 16 | the write that entered it
  };
  struct region {
    uintptr_t number;
    uint64_t* bits;
    uint16_t write;
  };

  void enter_region(uintptr_t number);
  void grow_log();
  int64_t find_or_add_exactly(const void* key, uint64_t pos);
  uint64_t slot_of(const void* key) const {
    return (reinterpret_cast<uintptr_t>(key) * 0x9E3779B97F4A7C16ull) >> shift_;
  }
  void index(const void* key, uint64_t pos);
  void use_index(uint64_t size);
  void reserve_index(uint64_t more);
  static uint64_t region_slot(uintptr_t number, uint64_t size);

  uint16_t write_ = 0;
  // The filter: regions by number (open addressing), their bits from a pool of pages.
  uintptr_t region_ = ~uintptr_t{0};
  uint64_t* bits_ = nullptr;
  region* regions_ = nullptr;
  uint64_t regions_size_ = 0, regions_used_ = 0;
  std::vector<uint64_t*> pool_;
  size_t pool_used_ = 0;
  // The log of entries not yet indexed (from log_ to log_end_).
  entry* log_ = nullptr;
  entry* log_end_ = nullptr;
  entry* log_limit_ = nullptr;
  // The index.
  slot* slots_ = nullptr;
  uint64_t capacity_ = 0;  // slots of memory held
  uint64_t size_ = 0, mask_ = 0, threshold_ = 0, count_ = 0, last_count_ = 0;
  int shift_ = 64;
};

struct write_memory;

// A byte of output. Not a character type, so that the compiler knows that storing one changes
// no pointer or counter of the writer and keeps those in registers.
enum class octet : unsigned char {};

class encoder {
 public:
  explicit encoder(unsigned flags = 0);
  ~encoder();
  encoder(const encoder&) = delete;
  encoder& operator=(const encoder&) = delete;

  // ---- items: the shortest code; objects are numbered and their words counted ----
  void write_int(int64_t n) {
    room(9);
    if (n >= 0 && n < 0x40) {
      put(0x40 + static_cast<int>(n));
    } else if (n >= -(1 << 7) && n < (1 << 7)) {
      put(CODE_INT8);
      put_be(static_cast<uint64_t>(n), 1);
    } else if (n >= -(1 << 15) && n < (1 << 15)) {
      put(CODE_INT16);
      put_be(static_cast<uint64_t>(n), 2);
    } else if (n >= -(int64_t{1} << 30) && n < (int64_t{1} << 30)) {
      put(CODE_INT32);
      put_be(static_cast<uint64_t>(n), 4);
    } else {
      write_int64(n);
    }
  }
  // A block of `size` >= 1 fields; the fields follow.
  void write_block_header(uint8_t tag, uint64_t size) {
    if (tag < 16 && size < 8) {
      room(1);
      put(0x80 + tag + static_cast<int>(size << 4));
    } else {
      write_long_block_header(tag, size);
    }
    counted(1 + size, 1 + size);
  }
  // A block without fields: an atom, not numbered.
  void write_atom(uint8_t tag);
  void write_string(std::string_view s) {
    size_t n = s.size();
    if (n < 0x20) {
      room(1 + n);
      put(0x20 + static_cast<int>(n));
    } else {
      write_long_string_header(n);
      room(n);
    }
    if (n != 0) std::memcpy(cur_, s.data(), n);
    cur_ += n;
    counted(1 + (n + 4) / 4, 1 + (n + 8) / 8);
  }
  void write_double(double d);
  void write_float_array(const double* d, size_t n);
  void write_custom(const object* o);
  // The object numbered `pos` again.
  void write_shared(uint64_t pos) {
    uint64_t d = objects_ - pos;
    room(9);
    if (d < 0x100) {
      put(CODE_SHARED8);
      put_be(d, 1);
    } else if (d < 0x10000) {
      put(CODE_SHARED16);
      put_be(d, 2);
    } else if (d < (uint64_t{1} << 32)) {
      put(CODE_SHARED32);
      put_be(d, 4);
    } else {
      put(CODE_SHARED64);
      put_be(d, 8);
    }
  }
  // The number `key` was written as, when sharing is on and it was; else -1, and `key` stands
  // for the next object written.
  int64_t find_or_add(const void* key) {
    if (!sharing_) return -1;
    return seen_.find_or_add(key, objects_);
  }
  // The number the next object written gets.
  uint64_t objects() const { return objects_; }
  // A value graph, sharing objects with the rest of the write.
  void write_value(t v);

  // The header and the data written, in one piece, valid while the encoder lives.
  std::string_view finish();

  // For the payload helpers of custom blocks.
  void bytes(const void* p, size_t n) {
    room(n);
    std::memcpy(cur_, p, n);
    cur_ += n;
  }
  void be(uint64_t v, int n) {
    room(static_cast<size_t>(n));
    put_be(v, n);
  }

 private:
  static constexpr size_t kHeaderRoom = 32;

  void room(size_t n) {
    if (static_cast<size_t>(limit_ - cur_) < n) grow(n);
  }
  void put(int b) { *cur_++ = static_cast<octet>(b); }
  void put_be(uint64_t v, int n) {
    for (int i = n - 1; i >= 0; --i) put(static_cast<int>((v >> (8 * i)) & 0xFF));
  }
  void counted(uint64_t w32, uint64_t w64) {
    size_32_ += w32;
    size_64_ += w64;
    objects_ += step_;
  }
  void grow(size_t n);
  void write_int64(int64_t n);
  void write_long_block_header(uint8_t tag, uint64_t size);
  void write_long_string_header(uint64_t n);

  write_memory* memory_;
  unsigned flags_;
  bool sharing_;
  uint64_t step_;  // 1 when objects are numbered (sharing on), else 0
  octet* cur_;
  octet* limit_;
  position_table& seen_;
  uint64_t objects_ = 0;
  uint64_t size_32_ = 0, size_64_ = 0;
  encoder* saved_;  // the write this one interrupts, if any
};

}  // namespace tavik::Obj
