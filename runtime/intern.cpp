#include "runtime/intern.h"

#include <cstring>
#include <vector>

#include "runtime/custom.h"
#include "utils/channels.h"
#include "utils/exn.h"

namespace tavik::Obj {

namespace {

// Codes of the data part.
enum : uint8_t {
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

constexpr size_t kStackLimit = 104857600;

[[noreturn]] void fail(const std::string& msg) { throw Failure(msg); }
[[noreturn]] void truncated() { fail("input_value: truncated object"); }
[[noreturn]] void short_data() { fail("input_value: data part too short"); }

uint64_t read_be(const unsigned char* p, int n) {
  uint64_t v = 0;
  for (int i = 0; i < n; ++i) v = (v << 8) | p[i];
  return v;
}

int64_t sign_extend(uint64_t v, int bytes) {
  int shift = 64 - 8 * bytes;
  return static_cast<int64_t>(v << shift) >> shift;
}

double double_of_bytes(const unsigned char* p, bool big_endian) {
  unsigned char b[8];
  for (int i = 0; i < 8; ++i) b[i] = big_endian ? p[7 - i] : p[i];
  double d;
  std::memcpy(&d, b, 8);
  return d;
}

enum class op : uint8_t { OReadItems, OFreshOID };

struct intern_item {
  t* dest;
  uint64_t arg;
  op kind;
};

struct reader {
  const unsigned char* src;
  const unsigned char* end;
  heap* h;
  std::vector<t> obj_table;
  bool use_table = false;
  uint64_t obj_count = 0;
  uint64_t words = 0;
  uint64_t whsize = 0;

  size_t remaining() const { return static_cast<size_t>(end - src); }
  void need(uint64_t n) const {
    if (n > remaining()) short_data();
  }
  uint64_t be(int n) {
    need(static_cast<uint64_t>(n));
    uint64_t v = read_be(src, n);
    src += n;
    return v;
  }
  void add_words(uint64_t w) {
    if (w > whsize - words) fail("input_value: more words than announced");
    words += w;
  }
  void number(t v) {
    if (!use_table) return;
    if (obj_count >= obj_table.size()) fail("input_value: more objects than announced");
    obj_table[obj_count++] = v;
  }
};

reader* current = nullptr;  // the read in progress, for the custom payload helpers

int64_t next_oo_id = 1;  // reset by reset_fresh_ids

void fresh_oid(t* dest) {
  object* o = dest->obj();
  t id = o->fields()[1];
  if (id.is_int() && id.to_int() >= 0) o->fields()[1] = t::of_int(next_oo_id++);
}

void read_custom(reader& r, uint8_t code, t* dest) {
  const void* nul = std::memchr(r.src, 0, r.remaining());
  if (!nul) short_data();
  std::string_view id(reinterpret_cast<const char*>(r.src),
                      static_cast<const unsigned char*>(nul) - r.src);
  const custom_ops* ops = find_custom_ops(id);
  if (!ops) fail("input_value: unknown custom block identifier");
  if (code == CODE_CUSTOM_FIXED && !ops->fixed_length)
    fail("input_value: expected a fixed-size custom block");
  r.src += id.size() + 1;
  uint64_t expected = 0;
  if (code == CODE_CUSTOM_LEN) {
    r.be(4);
    expected = r.be(8);
  } else if (code == CODE_CUSTOM_FIXED) {
    expected = ops->size_64;
  }
  object* o = r.h->custom(ops, ops->payload_bytes);
  uint64_t size = ops->deserialize(o);
  if (code != CODE_CUSTOM && size != expected)
    fail("input_value: incorrect length of serialized custom block");
  r.add_words(2 + (size + 7) / 8);
  t v = t::of_object(o);
  r.number(v);
  *dest = v;
}

void read_double_array(reader& r, uint64_t n, bool big_endian, t* dest) {
  if (n > r.remaining() / 8) short_data();
  r.add_words(1 + n);
  object* o = r.h->float_array(n);
  double* d = o->doubles();
  for (uint64_t i = 0; i < n; ++i) d[i] = double_of_bytes(r.src + 8 * i, big_endian);
  r.src += 8 * n;
  t v = t::of_object(o);
  r.number(v);
  *dest = v;
}

void read_string(reader& r, uint64_t len, t* dest) {
  r.need(len);
  r.add_words(1 + (len + 8) / 8);
  object* o = r.h->string(std::string_view(reinterpret_cast<const char*>(r.src), len));
  r.src += len;
  t v = t::of_object(o);
  r.number(v);
  *dest = v;
}

void read_shared(reader& r, uint64_t d, t* dest) {
  if (!r.use_table || d == 0 || d > r.obj_count) fail("input_value: bad back-reference");
  *dest = r.obj_table[r.obj_count - d];
}

t intern_rec(reader& r) {
  t root;
  std::vector<intern_item> stack;
  stack.reserve(256);
  stack.push_back({&root, 1, op::OReadItems});
  while (!stack.empty()) {
    intern_item& top = stack.back();
    if (top.kind == op::OFreshOID) {
      t* d = top.dest;
      stack.pop_back();
      fresh_oid(d);
      continue;
    }
    t* dest = top.dest++;
    if (--top.arg == 0) stack.pop_back();

    r.need(1);
    uint8_t code = *r.src++;
    uint8_t tag;
    uint64_t size;
    if (code >= PREFIX_SMALL_BLOCK) {
      tag = code & 0xF;
      size = (code >> 4) & 0x7;
    } else if (code >= PREFIX_SMALL_INT) {
      *dest = t::of_int(code & 0x3F);
      continue;
    } else if (code >= PREFIX_SMALL_STRING) {
      read_string(r, code & 0x1F, dest);
      continue;
    } else {
      switch (code) {
        case CODE_INT8: *dest = t::of_int(sign_extend(r.be(1), 1)); continue;
        case CODE_INT16: *dest = t::of_int(sign_extend(r.be(2), 2)); continue;
        case CODE_INT32: *dest = t::of_int(sign_extend(r.be(4), 4)); continue;
        case CODE_INT64: *dest = t::of_int(static_cast<int64_t>(r.be(8))); continue;
        case CODE_SHARED8: read_shared(r, r.be(1), dest); continue;
        case CODE_SHARED16: read_shared(r, r.be(2), dest); continue;
        case CODE_SHARED32: read_shared(r, r.be(4), dest); continue;
        case CODE_SHARED64: read_shared(r, r.be(8), dest); continue;
        case CODE_BLOCK32: {
          uint64_t hd = r.be(4);
          tag = hd & 0xFF;
          size = hd >> 10;
          break;
        }
        case CODE_BLOCK64: {
          uint64_t hd = r.be(8);
          tag = hd & 0xFF;
          size = hd >> 10;
          break;
        }
        case CODE_STRING8: read_string(r, r.be(1), dest); continue;
        case CODE_STRING32: read_string(r, r.be(4), dest); continue;
        case CODE_STRING64: read_string(r, r.be(8), dest); continue;
        case CODE_DOUBLE_BIG:
        case CODE_DOUBLE_LITTLE: {
          r.need(8);
          r.add_words(2);
          t v = t::of_object(r.h->float_(double_of_bytes(r.src, code == CODE_DOUBLE_BIG)));
          r.src += 8;
          r.number(v);
          *dest = v;
          continue;
        }
        case CODE_DOUBLE_ARRAY8_BIG:
        case CODE_DOUBLE_ARRAY8_LITTLE:
          read_double_array(r, r.be(1), code == CODE_DOUBLE_ARRAY8_BIG, dest);
          continue;
        case CODE_DOUBLE_ARRAY32_BIG:
        case CODE_DOUBLE_ARRAY32_LITTLE:
          read_double_array(r, r.be(4), code == CODE_DOUBLE_ARRAY32_BIG, dest);
          continue;
        case CODE_DOUBLE_ARRAY64_BIG:
        case CODE_DOUBLE_ARRAY64_LITTLE:
          read_double_array(r, r.be(8), code == CODE_DOUBLE_ARRAY64_BIG, dest);
          continue;
        case CODE_CODEPOINTER: {
          r.be(4);
          r.need(16);
          std::string msg = "input_value: unknown code module ";
          static const char hex[] = "0123456789ABCDEF";
          for (int i = 0; i < 16; ++i) {
            msg += hex[r.src[i] >> 4];
            msg += hex[r.src[i] & 0xF];
          }
          fail(msg);
        }
        case CODE_INFIXPOINTER:
          // Closures cannot be held by this system's values (they need code), so neither can a
          // pointer into one.
          fail("input_value: infix pointers are not supported");
        case CODE_CUSTOM:
        case CODE_CUSTOM_LEN:
        case CODE_CUSTOM_FIXED: read_custom(r, code, dest); continue;
        default: fail("input_value: ill-formed message");
      }
    }
    // A block of `size` fields with `tag`. Tags from String_tag up belong to objects that are
    // not blocks: a block item carrying one would pass for such an object.
    if (tag >= String_tag) fail("input_value: block with a reserved tag");
    if (size == 0) {
      *dest = atom(tag);
      continue;
    }
    r.need(size);  // every field takes at least one byte
    r.add_words(1 + size);
    object* o = r.h->block(tag, size);
    t v = t::of_object(o);
    r.number(v);
    *dest = v;
    if (stack.size() + 3 >= kStackLimit) throw Out_of_memory();
    if (tag == Object_tag) {
      if (size < 2) fail("input_value: ill-formed object block");
      if (size > 2) stack.push_back({o->fields() + 2, size - 2, op::OReadItems});
      stack.push_back({dest, 0, op::OFreshOID});
      stack.push_back({o->fields(), 2, op::OReadItems});
    } else {
      stack.push_back({o->fields(), size, op::OReadItems});
    }
  }
  return root;
}

// Decodes the data part that follows a parsed header.
t decode(const marshal_header& hd, const unsigned char* data, heap& h) {
  reader r;
  r.src = data;
  r.end = data + hd.data_len;
  r.h = &h;
  r.whsize = hd.whsize;
  // A numbered object takes at least one byte of data: a larger count is a lie, not a reason to
  // allocate.
  if (hd.num_objects > hd.data_len) fail("input_value: more objects than data");
  if (hd.num_objects != 0) {
    r.use_table = true;
    r.obj_table.resize(hd.num_objects);
  }
  reader* saved = current;
  current = &r;
  try {
    t v = intern_rec(r);
    current = saved;
    return v;
  } catch (...) {
    current = saved;
    throw;
  }
}

reader& in_custom() {
  if (!current) fail("input_value: no custom block being read");
  return *current;
}

}  // namespace

marshal_header vesk_parse_header(std::string_view src, const char* name) {
  auto bad = [&] { fail(std::string(name) + ": bad object"); };
  if (src.size() < 4) bad();
  auto* p = reinterpret_cast<const unsigned char*>(src.data());
  marshal_header hd{};
  hd.magic = static_cast<uint32_t>(read_be(p, 4));
  if (hd.magic == Intext_magic_number_small) {
    if (src.size() < 20) bad();
    hd.header_len = 20;
    hd.data_len = read_be(p + 4, 4);
    hd.num_objects = read_be(p + 8, 4);
    hd.whsize = read_be(p + 16, 4);
  } else if (hd.magic == Intext_magic_number_big) {
    if (src.size() < 32) bad();
    hd.header_len = 32;
    hd.data_len = read_be(p + 8, 8);
    hd.num_objects = read_be(p + 16, 8);
    hd.whsize = read_be(p + 24, 8);
  } else {
    bad();
  }
  return hd;
}

t vesk_input_val(in_channel& ic, heap& h) {
  char header[32];
  size_t got = 0;
  while (got < 20) {
    size_t n = ic.input(header + got, 20 - got);
    if (n == 0) break;
    got += n;
  }
  if (got == 0) throw End_of_file();
  if (got < 20) truncated();
  size_t len = 20;
  if (read_be(reinterpret_cast<unsigned char*>(header), 4) == Intext_magic_number_big) {
    try {
      ic.really_input(header + 20, 12);
    } catch (const End_of_file&) {
      truncated();
    }
    len = 32;
  }
  marshal_header hd = vesk_parse_header(std::string_view(header, len), "input_value");
  std::string data;
  try {
    data = ic.really_input_string(hd.data_len);
  } catch (const End_of_file&) {
    truncated();
  }
  return decode(hd, reinterpret_cast<const unsigned char*>(data.data()), h);
}

t vesk_input_value(in_channel& ic, heap& h) { return vesk_input_val(ic, h); }

t vesk_input_val_from_bytes(std::string_view bytes, size_t offset, heap& h) {
  auto bad_length = [] { fail("input_val_from_string: bad length"); };
  if (offset > bytes.size()) bad_length();
  std::string_view src = bytes.substr(offset);
  if (src.size() < 20) bad_length();
  marshal_header hd = vesk_parse_header(src, "input_val_from_string");
  if (hd.data_len > src.size() - static_cast<size_t>(hd.header_len)) bad_length();
  return decode(hd, reinterpret_cast<const unsigned char*>(src.data()) + hd.header_len, h);
}

t vesk_input_value_from_bytes(std::string_view bytes, int64_t offset, heap& h) {
  if (offset < 0) fail("input_val_from_string: bad length");
  return vesk_input_val_from_bytes(bytes, static_cast<size_t>(offset), h);
}

t vesk_input_value_from_block(const char* data, size_t len, heap& h) {
  auto bad_length = [] { fail("input_val_from_block: bad length"); };
  if (len < 20) bad_length();
  marshal_header hd = vesk_parse_header(std::string_view(data, len), "input_value_from_block");
  if (hd.data_len > len - static_cast<size_t>(hd.header_len)) bad_length();
  return decode(hd, reinterpret_cast<const unsigned char*>(data) + hd.header_len, h);
}

t vesk_input_value_from_malloc(std::unique_ptr<char[]> data, size_t len, size_t offset, heap& h) {
  auto bad_length = [] { fail("input_value_from_malloc: bad length"); };
  if (offset > len || len - offset < 20) bad_length();
  std::string_view src(data.get() + offset, len - offset);
  marshal_header hd = vesk_parse_header(src, "input_value_from_malloc");
  if (hd.data_len > src.size() - static_cast<size_t>(hd.header_len)) bad_length();
  return decode(hd, reinterpret_cast<const unsigned char*>(src.data()) + hd.header_len, h);
}

void reset_fresh_ids() { next_oo_id = 1; }

uint64_t vesk_marshal_data_size(std::string_view bytes, size_t offset) {
  if (offset > bytes.size() || bytes.size() - offset < 20)
    throw Invalid_argument("Marshal.data_size");
  auto* p = reinterpret_cast<const unsigned char*>(bytes.data() + offset);
  switch (read_be(p, 4)) {
    case Intext_magic_number_small: return read_be(p + 4, 4);
    case Intext_magic_number_big: return read_be(p + 8, 8) + 12;
    default: fail("Marshal.data_size: bad object");
  }
}

// ---- payload helpers ----

uint64_t vesk_deserialize_uint_1() { return in_custom().be(1); }
int64_t vesk_deserialize_sint_1() { return sign_extend(in_custom().be(1), 1); }
uint64_t vesk_deserialize_uint_2() { return in_custom().be(2); }
int64_t vesk_deserialize_sint_2() { return sign_extend(in_custom().be(2), 2); }
uint64_t vesk_deserialize_uint_4() { return in_custom().be(4); }
int64_t vesk_deserialize_sint_4() { return sign_extend(in_custom().be(4), 4); }
uint64_t vesk_deserialize_uint_8() { return in_custom().be(8); }
int64_t vesk_deserialize_sint_8() { return static_cast<int64_t>(in_custom().be(8)); }

float vesk_deserialize_float_4() {
  uint32_t bits = static_cast<uint32_t>(in_custom().be(4));
  float f;
  std::memcpy(&f, &bits, 4);
  return f;
}

double vesk_deserialize_float_8() {
  reader& r = in_custom();
  r.need(8);
  double d = double_of_bytes(r.src, false);
  r.src += 8;
  return d;
}

static void deserialize_elements(void* data, size_t n, int width) {
  reader& r = in_custom();
  if (n > r.remaining() / static_cast<size_t>(width)) short_data();
  auto* out = static_cast<unsigned char*>(data);
  for (size_t i = 0; i < n; ++i) {
    uint64_t v = read_be(r.src, width);
    r.src += width;
    std::memcpy(out + i * width, &v, static_cast<size_t>(width));  // host order (little-endian)
  }
}

void vesk_deserialize_block_1(void* data, size_t n) {
  reader& r = in_custom();
  r.need(n);
  std::memcpy(data, r.src, n);
  r.src += n;
}
void vesk_deserialize_block_2(void* data, size_t n) { deserialize_elements(data, n, 2); }
void vesk_deserialize_block_4(void* data, size_t n) { deserialize_elements(data, n, 4); }
void vesk_deserialize_block_8(void* data, size_t n) { deserialize_elements(data, n, 8); }

void vesk_deserialize_block_float_8(double* data, size_t n) {
  reader& r = in_custom();
  if (n > r.remaining() / 8) short_data();
  for (size_t i = 0; i < n; ++i) data[i] = double_of_bytes(r.src + 8 * i, false);
  r.src += 8 * n;
}

void vesk_deserialize_error(const std::string& msg) { fail(msg); }

}  // namespace tavik::Obj
