#include "runtime/extern.h"

#include <cstring>
#include <vector>

#include "runtime/custom.h"
#include "runtime/intern.h"
#include "utils/channels.h"
#include "utils/exn.h"
#include "utils/misc_fatal.h"

namespace tavik::Obj {

namespace {

constexpr size_t kStackLimit = 104857600;

// The output of one write: the data part, in chunks so that it is never copied while it grows.
struct sink {
  extern_output* out;
  std::string cur;

  static constexpr size_t kChunk = 65536;

  // Room for n more bytes in the current chunk.
  void ensure(size_t n) {
    if (cur.capacity() - cur.size() >= n) return;
    if (!cur.empty()) out->chunks.push_back(std::move(cur));
    cur = std::string();
    cur.reserve(std::max(kChunk, n));
  }
  void finish() {
    if (!cur.empty()) out->chunks.push_back(std::move(cur));
    out->length = 0;
    for (const std::string& c : out->chunks) out->length += c.size();
  }
  void byte(uint8_t b) {
    ensure(1);
    cur.push_back(static_cast<char>(b));
  }
  void be(uint64_t v, int n) {
    char b[8];
    for (int i = 0; i < n; ++i) b[i] = static_cast<char>(v >> (8 * (n - 1 - i)));
    bytes(b, static_cast<size_t>(n));
  }
  void code_be(uint8_t code, uint64_t v, int n) {
    byte(code);
    be(v, n);
  }
  void bytes(const void* p, size_t n) {
    ensure(n);
    cur.append(static_cast<const char*>(p), n);
  }
  void double_le(double d) { bytes(&d, 8); }  // the host is little-endian
  // n bytes to be filled in later; stays valid until the write ends.
  char* reserve(size_t n) {
    ensure(n);
    cur.append(n, '\0');
    return cur.data() + cur.size() - n;
  }
};

// Objects already written, with their numbers: open addressing on the object's address with
// multiplicative hashing and linear probing.
class position_table {
 public:
  void add(const object* o, uint64_t pos) {
    uint64_t i = slot(o);
    while (entries_[i].obj) i = (i + 1) & mask_;
    insert_at(i, o, pos);
  }
  // The number of o when present; else o is entered with number pos and -1 is returned.
  int64_t find_or_add(const object* o, uint64_t pos) {
    uint64_t i = slot(o);
    for (; entries_[i].obj; i = (i + 1) & mask_)
      if (entries_[i].obj == o) return static_cast<int64_t>(entries_[i].pos);
    insert_at(i, o, pos);
    return -1;
  }

 private:
  struct entry {
    const object* obj;
    uint64_t pos;
  };
  void insert_at(uint64_t i, const object* o, uint64_t pos) {
    entries_[i] = {o, pos};
    if (++count_ >= threshold_) grow();
  }
  uint64_t slot(const object* o) const {
    return (reinterpret_cast<uintptr_t>(o) * 0x9E3779B97F4A7C16ull) >> shift_;
  }
  void resize(uint64_t size, int shift) {
    size_ = size;
    shift_ = shift;
    mask_ = size - 1;
    threshold_ = size / 3 * 2;
  }
  void grow() {
    std::vector<entry> old = std::move(entries_);
    if (size_ < 1000000) resize(size_ * 8, shift_ - 3);
    else resize(size_ * 2, shift_ - 1);
    entries_.assign(size_, entry{nullptr, 0});
    count_ = 0;
    for (const entry& e : old)
      if (e.obj) add(e.obj, e.pos);
  }

  uint64_t size_ = 256, mask_ = 255, threshold_ = 170, count_ = 0;
  int shift_ = 56;
  std::vector<entry> entries_ = std::vector<entry>(256, entry{nullptr, 0});
};

struct writer {
  sink s;
  unsigned flags = 0;
  position_table seen;
  uint64_t obj_counter = 0;
  uint64_t size_32 = 0, size_64 = 0;
};

writer* current = nullptr;  // the write in progress, for the custom payload helpers

[[noreturn]] void fail(const char* msg) { throw Failure(msg); }

void write_int(writer& w, int64_t n) {
  if (n >= 0 && n < 0x40) {
    w.s.byte(static_cast<uint8_t>(0x40 + n));
  } else if (n >= -(1 << 7) && n < (1 << 7)) {
    w.s.code_be(0x00, static_cast<uint64_t>(n), 1);
  } else if (n >= -(1 << 15) && n < (1 << 15)) {
    w.s.code_be(0x01, static_cast<uint64_t>(n), 2);
  } else if (n >= -(int64_t{1} << 30) && n < (int64_t{1} << 30)) {
    w.s.code_be(0x02, static_cast<uint64_t>(n), 4);
  } else {
    if (w.flags & COMPAT_32) fail("output_value: integer cannot be read back on 32-bit platform");
    w.s.code_be(0x03, static_cast<uint64_t>(n), 8);
  }
}

void write_shared(writer& w, uint64_t d) {
  if (d < 0x100) w.s.code_be(0x04, d, 1);
  else if (d < 0x10000) w.s.code_be(0x05, d, 2);
  else if (d < (uint64_t{1} << 32)) w.s.code_be(0x06, d, 4);
  else w.s.code_be(0x14, d, 8);
}

void write_block_header(writer& w, uint8_t tag, uint64_t size) {
  if (tag < 16 && size < 8) {
    w.s.byte(static_cast<uint8_t>(0x80 + tag + (size << 4)));
    return;
  }
  uint64_t hd = (size << 10) | tag;
  if (size < (uint64_t{1} << 22)) {
    w.s.code_be(0x08, hd, 4);
  } else {
    if (w.flags & COMPAT_32) fail("output_value: array cannot be read back on 32-bit platform");
    w.s.code_be(0x13, hd, 8);
  }
}

void write_string(writer& w, const object* o) {
  uint64_t n = o->size();
  if (n < 0x20) {
    w.s.byte(static_cast<uint8_t>(0x20 + n));
  } else if (n < 0x100) {
    w.s.code_be(0x09, n, 1);
  } else {
    if ((w.flags & COMPAT_32) && n > 16777211)
      fail("output_value: string cannot be read back on 32-bit platform");
    if (n < (uint64_t{1} << 32)) w.s.code_be(0x0A, n, 4);
    else w.s.code_be(0x15, n, 8);
  }
  w.s.bytes(o->bytes(), n);
  w.size_32 += 1 + (n + 4) / 4;
  w.size_64 += 1 + (n + 8) / 8;
}

void write_float_array(writer& w, const object* o) {
  uint64_t n = o->size();
  if (n < 0x100) {
    w.s.code_be(0x0E, n, 1);
  } else {
    if ((w.flags & COMPAT_32) && n >= (uint64_t{1} << 21))
      fail("output_value: float array cannot be read back on 32-bit platform");
    if (n < (uint64_t{1} << 32)) w.s.code_be(0x07, n, 4);
    else w.s.code_be(0x17, n, 8);
  }
  w.s.bytes(o->doubles(), 8 * n);
  w.size_32 += 1 + 2 * n;
  w.size_64 += 1 + n;
}

void write_custom(writer& w, const object* o) {
  const custom_ops* ops = o->ops();
  if (!ops->serialize) throw Invalid_argument("output_value: abstract value (Custom)");
  w.s.byte(ops->fixed_length ? 0x19 : 0x18);
  w.s.bytes(ops->identifier, std::strlen(ops->identifier) + 1);
  char* sizes = ops->fixed_length ? nullptr : w.s.reserve(12);
  uint64_t len32 = 0, len64 = 0;
  ops->serialize(o, len32, len64);
  if (ops->fixed_length) {
    if (len32 != ops->size_32 || len64 != ops->size_64)
      Misc::fatal_errorf("output_value: incorrect fixed sizes specified by %s", ops->identifier);
  } else {
    for (int i = 0; i < 4; ++i) sizes[i] = static_cast<char>(len32 >> (8 * (3 - i)));
    for (int i = 0; i < 8; ++i) sizes[4 + i] = static_cast<char>(len64 >> (8 * (7 - i)));
  }
  w.size_32 += 2 + (len32 + 3) / 4;
  w.size_64 += 2 + (len64 + 7) / 8;
}

// A forward block stands for its target unless the target is itself special.
t skip_forwards(t v) {
  while (v.is_block()) {
    const object* o = v.obj();
    if (o->tag() != Forward_tag || o->size() == 0) break;
    t target = o->fields()[0];
    if (target.is_block()) {
      uint8_t tt = target.obj()->tag();
      if (tt == Forward_tag || tt == Lazy_tag || tt == Double_tag) break;
    }
    v = target;
  }
  return v;
}

struct pending {
  const t* next;
  uint64_t count;
};

void extern_rec(writer& w, t root) {
  std::vector<pending> stack;
  stack.reserve(256);
  t v = root;
  for (;;) {
    v = skip_forwards(v);
    if (v.is_int()) {
      write_int(w, v.to_int());
    } else {
      object* o = v.obj();
      uint8_t tag = o->tag();
      if (is_atom(o) || (tag < String_tag && o->size() == 0)) {
        // A block without fields is an atom: never numbered nor shared.
        if (tag < 16) w.s.byte(static_cast<uint8_t>(0x80 + tag));
        else w.s.code_be(0x08, tag, 4);
      } else if (int64_t pos = (w.flags & NO_SHARING) ? -1 : w.seen.find_or_add(o, w.obj_counter);
                 pos >= 0) {
        write_shared(w, w.obj_counter - static_cast<uint64_t>(pos));
      } else {
        if (tag == Abstract_tag) throw Invalid_argument("output_value: abstract value (Abstract)");
        if (tag == Closure_tag) {
          // Values here hold no code, so a closure has nothing that could be written.
          throw Invalid_argument((w.flags & CLOSURES) ? "output_value: private function"
                                                      : "output_value: functional value");
        }
        bool has_fields = false;
        switch (tag) {
          case String_tag: write_string(w, o); break;
          case Double_tag:
            w.s.byte(0x0C);
            w.s.double_le(o->doubles()[0]);
            w.size_32 += 3;
            w.size_64 += 2;
            break;
          case Double_array_tag: write_float_array(w, o); break;
          case Custom_tag: write_custom(w, o); break;
          default:
            write_block_header(w, tag, o->size());
            w.size_32 += 1 + o->size();
            w.size_64 += 1 + o->size();
            has_fields = true;
        }
        if (!(w.flags & NO_SHARING)) ++w.obj_counter;
        if (has_fields) {
          if (o->size() > 1) {
            if (stack.size() >= kStackLimit) throw Out_of_memory();
            stack.push_back({o->fields() + 1, o->size() - 1});
          }
          v = o->fields()[0];
          continue;
        }
      }
    }
    if (stack.empty()) break;
    pending& top = stack.back();
    v = *top.next++;
    if (--top.count == 0) stack.pop_back();
  }
}

}  // namespace

size_t extern_value(t v, unsigned flags, extern_output& out, char header[32], int& header_len) {
  writer w;
  out.chunks.clear();
  w.s.out = &out;
  w.flags = flags;
  writer* saved = current;
  current = &w;
  try {
    extern_rec(w, v);
  } catch (...) {
    current = saved;
    throw;
  }
  current = saved;
  w.s.finish();
  uint64_t len = out.length;
  auto put = [&](int at, uint64_t x, int n) {
    for (int i = 0; i < n; ++i) header[at + i] = static_cast<char>(x >> (8 * (n - 1 - i)));
  };
  constexpr uint64_t k32 = uint64_t{1} << 32;
  if (len < k32 && w.size_32 < k32 && w.size_64 < k32) {
    put(0, Intext_magic_number_small, 4);
    put(4, len, 4);
    put(8, w.obj_counter, 4);
    put(12, w.size_32, 4);
    put(16, w.size_64, 4);
    header_len = 20;
  } else {
    if (flags & COMPAT_32) fail("output_value: object too big to be read back on 32-bit platform");
    put(0, Intext_magic_number_big, 4);
    put(4, 0, 4);
    put(8, len, 8);
    put(16, w.obj_counter, 8);
    put(24, w.size_64, 8);
    header_len = 32;
  }
  return len;
}

namespace {

struct encoded {
  extern_output data;
  char header[32];
  int header_len;
  size_t total() const { return static_cast<size_t>(header_len) + data.length; }
  void copy_to(char* dst) const {
    std::memcpy(dst, header, static_cast<size_t>(header_len));
    dst += header_len;
    for (const std::string& c : data.chunks) {
      std::memcpy(dst, c.data(), c.size());
      dst += c.size();
    }
  }
};

void encode(t v, unsigned flags, encoded& e) { extern_value(v, flags, e.data, e.header, e.header_len); }

}  // namespace

void vesk_output_val(out_channel& oc, t v, unsigned flags) {
  encoded e;
  encode(v, flags, e);
  oc.output(e.header, static_cast<size_t>(e.header_len));
  for (const std::string& c : e.data.chunks) oc.output_string(c);
}

void vesk_output_value(out_channel& oc, t v, unsigned flags) { vesk_output_val(oc, v, flags); }

std::string vesk_output_value_to_bytes(t v, unsigned flags) {
  encoded e;
  encode(v, flags, e);
  std::string bytes(e.total(), '\0');
  e.copy_to(bytes.data());
  return bytes;
}

std::string vesk_output_value_to_string(t v, unsigned flags) {
  return vesk_output_value_to_bytes(v, flags);
}

size_t vesk_output_value_to_block(t v, unsigned flags, char* buf, size_t len) {
  encoded e;
  encode(v, flags, e);
  if (e.total() > len) fail("Marshal.to_buffer: buffer overflow");
  e.copy_to(buf);
  return e.total();
}

size_t vesk_output_value_to_buffer(char* buf, size_t ofs, size_t len, t v, unsigned flags) {
  return vesk_output_value_to_block(v, flags, buf + ofs, len);
}

std::pair<std::unique_ptr<char[]>, size_t> vesk_output_value_to_malloc(t v, unsigned flags) {
  encoded e;
  encode(v, flags, e);
  std::unique_ptr<char[]> buf(new char[e.total()]);
  e.copy_to(buf.get());
  return {std::move(buf), e.total()};
}

// ---- payload helpers ----

static sink& out() {
  if (!current) fail("output_value: no custom block being written");
  return current->s;
}

void vesk_serialize_int_1(int64_t n) { out().be(static_cast<uint64_t>(n), 1); }
void vesk_serialize_int_2(int64_t n) { out().be(static_cast<uint64_t>(n), 2); }
void vesk_serialize_int_4(int64_t n) { out().be(static_cast<uint64_t>(n), 4); }
void vesk_serialize_int_8(int64_t n) { out().be(static_cast<uint64_t>(n), 8); }
void vesk_serialize_float_4(float f) {
  uint32_t bits;
  std::memcpy(&bits, &f, 4);
  out().be(bits, 4);
}
void vesk_serialize_float_8(double d) { out().double_le(d); }
void vesk_serialize_block_1(const void* data, size_t n) { out().bytes(data, n); }

static void serialize_elements(const void* data, size_t n, int width) {
  sink& s = out();
  auto* p = static_cast<const unsigned char*>(data);
  for (size_t i = 0; i < n; ++i) {
    uint64_t v = 0;
    std::memcpy(&v, p + i * width, static_cast<size_t>(width));
    s.be(v, width);
  }
}
void vesk_serialize_block_2(const void* data, size_t n) { serialize_elements(data, n, 2); }
void vesk_serialize_block_4(const void* data, size_t n) { serialize_elements(data, n, 4); }
void vesk_serialize_block_8(const void* data, size_t n) { serialize_elements(data, n, 8); }
void vesk_serialize_block_float_8(const double* data, size_t n) { out().bytes(data, 8 * n); }

uint64_t vesk_obj_reachable_words(t root) {
  position_table seen;
  uint64_t words = 0;
  std::vector<t> todo{root};
  while (!todo.empty()) {
    t v = todo.back();
    todo.pop_back();
    if (v.is_int()) continue;
    object* o = v.obj();
    if (is_atom(o) || seen.find_or_add(o, 0) >= 0) continue;
    switch (o->tag()) {
      case String_tag: words += 1 + (o->size() + 8) / 8; break;
      case Double_tag: words += 2; break;
      case Double_array_tag: words += 1 + o->size(); break;
      case Custom_tag: words += 2 + (o->ops()->size_64 + 7) / 8; break;
      default:
        words += 1 + o->size();
        if (o->tag() < Abstract_tag)
          for (uint64_t i = 0; i < o->size(); ++i) todo.push_back(o->fields()[i]);
    }
  }
  return words;
}

}  // namespace tavik::Obj
