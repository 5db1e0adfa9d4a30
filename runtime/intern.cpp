/*
 * Turns a marshalled message back into values on a heap. The entry points bring the message in
 * from a channel or a block of memory and check its header. A `read_scope` then lends its buffers
 * to a `decoder`, and `read_value` decodes the data part with an explicit stack of pending fields.
 * Custom blocks hand control to their own `deserialize`, whose payload helpers find the decoder
 * through `current`. The reader's buffers and the counter of fresh ids outlive each read, so the
 * scope must stay alive as long as its decoder or its input message is in use.
 */
#include "tavik/runtime/intern.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "tavik/runtime/custom.h"
#include "tavik/utils/channels.h"
#include "tavik/utils/exn.h"
#include "tavik/utils/pages.h"

namespace tavik::Obj {

namespace {

// Counted in actions, not bytes.
constexpr size_t kStackLimit = 104857600;

[[noreturn]] void fail(const std::string& msg) { throw Failure(msg); }
[[noreturn]] void truncated() { fail("input_value: truncated object"); }

// Most significant byte first: 01 02 gives 0x0102. The caller has checked that `n` bytes are
// there, and `n` is at most 8.
uint64_t read_be(const unsigned char* p, int n) {
  uint64_t v = 0;
  for (int i = 0; i < n; ++i) v = (v << 8) | p[i];
  return v;
}

// Moves the sign bit of the payload up to bit 63, then shifts back arithmetically. The byte 0xFE
// is shifted by 56 both ways and gives -2. `bytes` runs from 1 to 8; 0 would shift by the full
// width.
int64_t sign_extend(uint64_t v, int bytes) {
  int shift = 64 - 8 * bytes;
  return static_cast<int64_t>(v << shift) >> shift;
}

// Puts the bytes in little-endian order, which is the host's, before copying them into the double.
double double_of_bytes(const unsigned char* p, bool big_endian) {
  unsigned char b[8];
  for (int i = 0; i < 8; ++i) b[i] = big_endian ? p[7 - i] : p[i];
  double d;
  std::memcpy(&d, b, 8);
  return d;
}

// A pending action: read `arg` items into the fields from `dest` on (OReadItems), or, when
// `arg` is kFreshOID, give the object at `dest` a fresh identity (OFreshOID).
struct intern_item {
  // Points straight into an object being filled, or at the root, so objects must not move during a
  // read.
  t* dest;
  uint64_t arg;
};
// Cannot be mistaken for a field count: counts come from a header shifted right by 10 and stay
// below 2^54.
constexpr uint64_t kFreshOID = ~uint64_t{0};

}  // namespace

// What the reader keeps between reads.
struct read_memory {
  // One 64-bit entry for each announced object, through which back-references are resolved.
  Pages::buffer table;
  Pages::buffer stack;  // of intern_item
  // A whole message from a channel, header and data in one piece.
  Pages::buffer input;
  Pages::buffer scratch;
  // Set while a `read_scope` holds this memory; a scope opened meanwhile must take memory of its
  // own.
  bool busy = false;
};

namespace {

read_memory kept;  // the reader's memory, held by one read_scope at a time

// Null outside a custom block's `deserialize`. `read_custom` saves and restores it, so reads may
// nest.
decoder* current = nullptr;  // the read in progress, for the custom payload helpers

int64_t next_oo_id = 1;  // reset by reset_fresh_ids

// Field 1 holds the id, so it must have been read already. A negative id, or a field that is not
// an integer, is left as it stands and uses up no number.
void fresh_oid(t* dest) {
  object* o = dest->obj();
  t id = o->fields()[1];
  if (id.is_int() && id.to_int() >= 0) o->fields()[1] = t::of_int(next_oo_id++);
}

object* read_double_array(decoder& d, uint64_t n, bool big_endian) {
  // Dividing avoids overflow: with n = 2^61 the product 8 * n would wrap to 0 and pass.
  if (n > d.remaining() / 8) decoder::short_data();
  d.add_words(1 + n);
  object* o = d.h->float_array(n);
  double* f = o->doubles();
  if (big_endian) {
    for (uint64_t i = 0; i < n; ++i) f[i] = double_of_bytes(d.src + 8 * i, true);
  } else if (n != 0) {
    std::memcpy(f, d.src, 8 * n);  // the host is little-endian
  }
  d.src += 8 * n;
  return o;
}

object* read_string(decoder& d, uint64_t len) {
  d.need(len);
  // One header word plus the bytes with at least one byte of padding: length 7 takes one word of
  // contents, length 8 takes two. The writer counts strings the same way.
  d.add_words(1 + (len + 8) / 8);
  object* o = d.h->uninitialised(String_tag, len, len);
  if (len != 0) std::memcpy(o->bytes(), d.src, len);
  d.src += len;
  return o;
}

// Never returns. It skips four bytes and shows the next sixteen as 32 hex digits in the error.
[[noreturn]] void code_pointer(decoder& d) {
  d.be<4>();
  d.need(16);
  std::string msg = "input_value: unknown code module ";
  static const char hex[] = "0123456789ABCDEF";
  for (int i = 0; i < 16; ++i) {
    msg += hex[d.src[i] >> 4];
    msg += hex[d.src[i] & 0xF];
  }
  fail(msg);
}

}  // namespace

// There is one such buffer per reader memory, so two uses within the same read share it and the
// later one overwrites the earlier.
Pages::buffer& scratch(const decoder& d) { return d.memory->scratch; }

void decoder::short_data() { fail("input_value: data part too short"); }
void decoder::more_words() { fail("input_value: more words than announced"); }
void decoder::more_objects() { fail("input_value: more objects than announced"); }
void decoder::bad_back_reference() { fail("input_value: bad back-reference"); }

// The identifier ends at a zero byte, which is looked for only within the remaining data. The new
// object is not numbered here: the caller does that once the payload has been read.
object* read_custom(decoder& d, uint8_t code) {
  const void* nul = std::memchr(d.src, 0, d.remaining());
  if (!nul) decoder::short_data();
  std::string_view id(reinterpret_cast<const char*>(d.src),
                      static_cast<const unsigned char*>(nul) - d.src);
  const custom_ops* ops = find_custom_ops(id);
  if (!ops) fail("input_value: unknown custom block identifier");
  if (code == CODE_CUSTOM_FIXED && !ops->fixed_length)
    fail("input_value: expected a fixed-size custom block");
  d.src += id.size() + 1;
  uint64_t expected = 0;
  if (code == CODE_CUSTOM_LEN) {
    // The four-byte length is skipped; the eight-byte one is held against what `deserialize`
    // reports.
    d.be<4>();
    expected = d.be<8>();
  } else if (code == CODE_CUSTOM_FIXED) {
    expected = ops->size_64;
  }
  object* o = d.h->custom(ops, ops->payload_bytes);
  // `deserialize` may start another read that meets custom blocks itself, so the outer decoder is
  // put back afterwards.
  decoder* saved = current;
  current = &d;
  uint64_t size;
  try {
    size = ops->deserialize(o);
  } catch (...) {
    // Without this, a failed read would leave `current` pointing at a decoder that is gone.
    current = saved;
    throw;
  }
  current = saved;
  // A plain CODE_CUSTOM states no length, so there is nothing to compare.
  if (code != CODE_CUSTOM && size != expected)
    fail("input_value: incorrect length of serialized custom block");
  // Two words plus the payload rounded up to whole words: 8 bytes count as 3 words, 9 bytes as 4.
  d.add_words(2 + (size + 7) / 8);
  return o;
}

// Reads items depth first without recursion, so deep nesting uses the pending stack and not the
// C++ stack. The first action asks for one item into `root`; each block pushes its fields, and the
// value is complete when the stack is empty.
t read_value(decoder& d) {
  t root;
  // The stack lives in the reader's memory; items are found by pointer between growths.
  Pages::buffer& memory = d.memory->stack;
  memory.reserve(256 * sizeof(intern_item));
  // The stack stops short of kStackLimit actions: growing to it fails.
  auto end_of = [](Pages::buffer& m) {
    return reinterpret_cast<intern_item*>(m.data()) +
           std::min(m.capacity() / sizeof(intern_item), kStackLimit - 1);
  };
  auto* bottom = reinterpret_cast<intern_item*>(memory.data());
  intern_item* limit = end_of(memory);
  intern_item* top = bottom;
  // Gives the object the next number. For blocks this happens before the fields are read, so a
  // field can refer back to its own block and cycles work.
  auto value = [&](object* o) {
    d.number(decoder::entry(o, decoder::Entry_value));
    return t::of_object(o);
  };
  // Room for three more actions.
  auto room = [&] {
    if (limit - top >= 3) return;
    // Kept as a count because growing may move the stack; the pointers are rebuilt from it.
    size_t used = static_cast<size_t>(top - bottom);
    if (used + 3 >= kStackLimit) throw Out_of_memory();
    memory.reserve((used + 3) * sizeof(intern_item));
    bottom = reinterpret_cast<intern_item*>(memory.data());
    limit = end_of(memory);
    top = bottom + used;
  };
  *top++ = {&root, 1};
  while (top != bottom) {
    intern_item& action = top[-1];
    if (action.arg == kFreshOID) {
      t* dest = action.dest;
      --top;
      fresh_oid(dest);
      continue;
    }
    // The action is advanced, and dropped when used up, before its item is read. The last field of
    // a block thus leaves no action behind: a long list linked through its last field needs just
    // one action at a time.
    t* dest = action.dest++;
    if (--action.arg == 0) --top;

    uint8_t code = d.code();
    uint8_t tag;
    uint64_t size;
    // The prefixes are tested from the highest down. The byte 0xA0 is a block with tag 0 and 2
    // fields, 0x45 the integer 5, and 0x23 a string of 3 bytes.
    if (code >= PREFIX_SMALL_BLOCK) {
      tag = code & 0xF;
      size = (code >> 4) & 0x7;
    } else if (code >= PREFIX_SMALL_INT) {
      *dest = t::of_int(code & 0x3F);
      continue;
    } else if (code >= PREFIX_SMALL_STRING) {
      *dest = value(read_string(d, code & 0x1F));
      continue;
    } else {
      switch (code) {
        case CODE_INT8: *dest = t::of_int(sign_extend(d.be<1>(), 1)); continue;
        case CODE_INT16: *dest = t::of_int(sign_extend(d.be<2>(), 2)); continue;
        case CODE_INT32: *dest = t::of_int(sign_extend(d.be<4>(), 4)); continue;
        case CODE_INT64: *dest = t::of_int(static_cast<int64_t>(d.be<8>())); continue;
        case CODE_SHARED8:
        case CODE_SHARED16:
        case CODE_SHARED32:
        case CODE_SHARED64: {
          // The distance counts back from the number the next object would get, so 1 means the
          // object numbered last.
          uint64_t e = d.shared(code == CODE_SHARED8    ? d.be<1>()
                                : code == CODE_SHARED16 ? d.be<2>()
                                : code == CODE_SHARED32 ? d.be<4>()
                                                        : d.be<8>());
          // Only a typed read numbers objects that are not values.
          if (decoder::entry_kind(e) != decoder::Entry_value) throw direct_read_refused();
          *dest = t::of_object(static_cast<object*>(decoder::entry_address(e)));
          continue;
        }
        case CODE_BLOCK32:
        case CODE_BLOCK64: {
          // The tag is in the low 8 bits and the size starts at bit 10: 0x2403 is tag 3 with 9
          // fields. The two bits between are dropped.
          uint64_t hd = code == CODE_BLOCK32 ? d.be<4>() : d.be<8>();
          tag = hd & 0xFF;
          size = hd >> 10;
          break;
        }
        case CODE_STRING8: *dest = value(read_string(d, d.be<1>())); continue;
        case CODE_STRING32: *dest = value(read_string(d, d.be<4>())); continue;
        case CODE_STRING64: *dest = value(read_string(d, d.be<8>())); continue;
        case CODE_DOUBLE_BIG:
        case CODE_DOUBLE_LITTLE: {
          d.need(8);
          d.add_words(2);
          object* o = d.h->float_(double_of_bytes(d.src, code == CODE_DOUBLE_BIG));
          d.src += 8;
          *dest = value(o);
          continue;
        }
        case CODE_DOUBLE_ARRAY8_BIG:
        case CODE_DOUBLE_ARRAY8_LITTLE:
          *dest = value(read_double_array(d, d.be<1>(), code == CODE_DOUBLE_ARRAY8_BIG));
          continue;
        case CODE_DOUBLE_ARRAY32_BIG:
        case CODE_DOUBLE_ARRAY32_LITTLE:
          *dest = value(read_double_array(d, d.be<4>(), code == CODE_DOUBLE_ARRAY32_BIG));
          continue;
        case CODE_DOUBLE_ARRAY64_BIG:
        case CODE_DOUBLE_ARRAY64_LITTLE:
          *dest = value(read_double_array(d, d.be<8>(), code == CODE_DOUBLE_ARRAY64_BIG));
          continue;
        // Throws, so control does not fall into the next case.
        case CODE_CODEPOINTER: code_pointer(d);
        case CODE_INFIXPOINTER:
          // Closures cannot be held by this system's values (they need code), so neither can a
          // pointer into one.
          fail("input_value: infix pointers are not supported");
        case CODE_CUSTOM:
        case CODE_CUSTOM_LEN:
        case CODE_CUSTOM_FIXED: *dest = value(read_custom(d, code)); continue;
        default: fail("input_value: ill-formed message");
      }
    }
    // A block of `size` fields with `tag`. Tags from String_tag up belong to objects that are
    // not blocks: a block item carrying one would pass for such an object.
    if (tag >= String_tag) fail("input_value: block with a reserved tag");
    // Atoms are not numbered by the writer either; numbering one here would shift every later
    // back-reference.
    if (size == 0) {
      *dest = atom(tag);
      continue;
    }
    d.need(size);  // every field takes at least one byte
    d.add_words(1 + size);
    // Its fields are all written before anything reads them.
    object* o = d.h->uninitialised(tag, size, size * sizeof(t));
    *dest = value(o);
    // May move the stack, so `action` must not be used from here on. `dest` is still good, since
    // it points at a field and not into the stack.
    room();
    if (tag == Object_tag) {
      // The id lives in field 1, so an object block needs at least two fields.
      if (size < 2) fail("input_value: ill-formed object block");
      // Pushed in reverse of the order they run: fields 0 and 1, then the fresh id, then the rest.
      // With 5 fields the actions are 3 fields from index 2, the id, and 2 fields from index 0.
      // Anything nested in the first two fields is finished before the id is replaced.
      if (size > 2) *top++ = {o->fields() + 2, size - 2};
      *top++ = {dest, kFreshOID};
      *top++ = {o->fields(), 2};
    } else {
      *top++ = {o->fields(), size};
    }
  }
  return root;
}

// ---- scopes: the reader's memory, and messages ----

void release_reader_memory(size_t keep) noexcept {
  // A read in progress holds pointers into these buffers.
  if (kept.busy) return;
  for (Pages::buffer* b : {&kept.table, &kept.stack, &kept.input, &kept.scratch})
    if (b->capacity() > keep) b->release();
}

// Takes the kept memory when it is free. A read started inside another one gets a private set,
// which the destructor deletes.
read_scope::read_scope() : memory_(&kept), own_(false) {
  if (kept.busy) {
    memory_ = new read_memory;
    own_ = true;
  }
  memory_->busy = true;
}

read_scope::~read_scope() {
  memory_->busy = false;
  if (own_) delete memory_;
}

// The decoder borrows the data, the heap and the scope's memory, and owns none of them. With a
// null `h` no heap space is reserved.
decoder read_scope::start(const marshal_header& hd, const unsigned char* data, heap* h) {
  // A numbered object takes at least one byte of data: a larger count is a lie, not a reason to
  // allocate.
  if (hd.num_objects > hd.data_len) fail("input_value: more objects than data");
  decoder d{};
  d.src = data;
  d.end = data + hd.data_len;
  d.announced = hd.num_objects;
  d.whsize = hd.whsize;
  d.h = h;
  d.memory = memory_;
  // Remembered so that `rewind_fresh_ids` can undo the ids this read hands out.
  d.first_fresh_id = next_oo_id;
  // Objects take at most two words per byte of data (an empty string: one byte, two words), so
  // this reserves no more than the data can fill.
  if (h) h->reserve(std::min(hd.whsize, 2 * hd.data_len + 1));
  // Without numbered objects the table pointer stays null.
  if (hd.num_objects != 0) {
    memory_->table.reserve(hd.num_objects * sizeof(uint64_t));
    d.table = reinterpret_cast<uint64_t*>(memory_->table.data());
  }
  return d;
}

// Ids given out since `start` will be given out again, so it fits only when the objects that carry
// them are dropped.
void read_scope::rewind_fresh_ids(const decoder& d) { next_oo_id = d.first_fresh_id; }

// The view returned lies in the scope's input buffer: it ends with the scope or with the next
// message read through it.
std::string_view read_scope::input_message(in_channel& ic) {
  Pages::buffer& buf = memory_->input;
  buf.reserve(32);
  char* header = buf.data();
  size_t got = 0;
  // Reads piece by piece to tell a channel already at its end, which raises End_of_file, from a
  // message cut off in its header, which is a Failure.
  while (got < 20) {
    size_t n = ic.input(header + got, 20 - got);
    if (n == 0) break;
    got += n;
  }
  if (got == 0) throw End_of_file();
  if (got < 20) truncated();
  size_t len = 20;
  // The large header has 32 bytes, so 12 more follow the 20 already read.
  if (read_be(reinterpret_cast<unsigned char*>(header), 4) == Intext_magic_number_big) {
    try {
      ic.really_input(header + 20, 12);
    } catch (const End_of_file&) {
      truncated();
    }
    len = 32;
  }
  marshal_header hd = vesk_parse_header(std::string_view(header, len), "input_value");
  // Room grows as the data arrives, so a hostile length cannot take more than the file holds.
  constexpr uint64_t kStep = uint64_t{1} << 24;
  // Steps of 16 MiB: a message of 40 MiB grows the buffer by 16, 16 and 8. The buffer's address is
  // fetched anew each time, because growing may move it.
  for (uint64_t done = 0; done < hd.data_len;) {
    uint64_t chunk = std::min(hd.data_len - done, kStep);
    buf.reserve(len + done + chunk);
    try {
      ic.really_input(buf.data() + len + done, chunk);
    } catch (const End_of_file&) {
      truncated();
    }
    done += chunk;
  }
  return {buf.data(), len + hd.data_len};
}

namespace {

// Decodes the data part that follows a parsed header.
t decode(const marshal_header& hd, const unsigned char* data, heap& h) {
  read_scope scope;
  decoder d = scope.start(hd, data, &h);
  return read_value(d);
}

// Ensures that the header and the announced data lie within `src`; bytes after them are ignored.
// With a 20-byte header, a `src` of 50 bytes allows at most 30 bytes of data.
const unsigned char* checked_message(std::string_view src, const char* name,
                                     const char* bad_length, marshal_header& hd) {
  if (src.size() < 20) fail(bad_length);
  hd = vesk_parse_header(src, name);
  if (hd.data_len > src.size() - static_cast<size_t>(hd.header_len)) fail(bad_length);
  return reinterpret_cast<const unsigned char*>(src.data()) + hd.header_len;
}

}  // namespace

// Checks only the magic number and that the header is complete. The counts are returned as found,
// and comparing them with the data is left to the callers. `name` begins the error message.
marshal_header vesk_parse_header(std::string_view src, const char* name) {
  auto bad = [&] { fail(std::string(name) + ": bad object"); };
  if (src.size() < 4) bad();
  auto* p = reinterpret_cast<const unsigned char*>(src.data());
  marshal_header hd{};
  hd.magic = static_cast<uint32_t>(read_be(p, 4));
  if (hd.magic == Intext_magic_number_small) {
    if (src.size() < 20) bad();
    hd.header_len = 20;
    // Four-byte fields; bytes 12 to 15 are not used.
    hd.data_len = read_be(p + 4, 4);
    hd.num_objects = read_be(p + 8, 4);
    hd.whsize = read_be(p + 16, 4);
  } else if (hd.magic == Intext_magic_number_big) {
    if (src.size() < 32) bad();
    hd.header_len = 32;
    // Eight-byte fields from byte 8 on; bytes 4 to 7 are not used.
    hd.data_len = read_be(p + 8, 8);
    hd.num_objects = read_be(p + 16, 8);
    hd.whsize = read_be(p + 24, 8);
  } else {
    bad();
  }
  return hd;
}

const unsigned char* message_from_bytes(std::string_view bytes, size_t offset,
                                        marshal_header& hd) {
  // An offset equal to the size passes here and fails in `checked_message`, which needs 20 bytes.
  if (offset > bytes.size()) fail("input_val_from_string: bad length");
  return checked_message(bytes.substr(offset), "input_val_from_string",
                         "input_val_from_string: bad length", hd);
}

t vesk_input_val(in_channel& ic, heap& h) {
  // One scope serves both the message and its decoding. Going through `decode` would open a second
  // scope, find the kept memory busy and allocate another set.
  read_scope scope;
  std::string_view message = scope.input_message(ic);
  marshal_header hd = vesk_parse_header(message, "input_value");
  decoder d =
      scope.start(hd, reinterpret_cast<const unsigned char*>(message.data()) + hd.header_len, &h);
  return read_value(d);
}

t vesk_input_value(in_channel& ic, heap& h) { return vesk_input_val(ic, h); }

t vesk_input_val_from_bytes(std::string_view bytes, size_t offset, heap& h) {
  marshal_header hd;
  const unsigned char* data = message_from_bytes(bytes, offset, hd);
  return decode(hd, data, h);
}

t vesk_input_value_from_bytes(std::string_view bytes, int64_t offset, heap& h) {
  if (offset < 0) fail("input_val_from_string: bad length");
  return vesk_input_val_from_bytes(bytes, static_cast<size_t>(offset), h);
}

t vesk_input_value_from_block(const char* data, size_t len, heap& h) {
  marshal_header hd;
  const unsigned char* d = checked_message(std::string_view(data, len), "input_value_from_block",
                                           "input_val_from_block: bad length", hd);
  return decode(hd, d, h);
}

// Takes over the block, which is freed on return and also when the read throws.
t vesk_input_value_from_malloc(std::unique_ptr<char[]> data, size_t len, size_t offset, heap& h) {
  if (offset > len) fail("input_value_from_malloc: bad length");
  marshal_header hd;
  const unsigned char* d = checked_message(std::string_view(data.get() + offset, len - offset),
                                           "input_value_from_malloc",
                                           "input_value_from_malloc: bad length", hd);
  return decode(hd, d, h);
}

// Objects read afterwards can get the same ids as objects read before.
void reset_fresh_ids() { next_oo_id = 1; }

// Gives the bytes that follow the first 20, whichever header is used. A large header with 100
// bytes of data gives 112, and 20 + 112 is the whole message of 32 + 100.
uint64_t vesk_marshal_data_size(std::string_view bytes, size_t offset) {
  // The offset is tested first, so the subtraction cannot wrap.
  if (offset > bytes.size() || bytes.size() - offset < 20)
    throw Invalid_argument("Marshal.data_size");
  auto* p = reinterpret_cast<const unsigned char*>(bytes.data() + offset);
  switch (read_be(p, 4)) {
    case Intext_magic_number_big: return read_be(p + 8, 8) + 12;
    case Intext_magic_number_small: return read_be(p + 4, 4);
    default: fail("Marshal.data_size: bad object");
  }
}

// ---- payload helpers ----

static decoder& in_custom() {
  // The payload helpers work only while `read_custom` is running a `deserialize`.
  if (!current) fail("input_value: no custom block being read");
  return *current;
}

uint64_t vesk_deserialize_uint_1() { return in_custom().be(1); }
int64_t vesk_deserialize_sint_1() { return sign_extend(in_custom().be(1), 1); }
uint64_t vesk_deserialize_uint_2() { return in_custom().be(2); }
int64_t vesk_deserialize_sint_2() { return sign_extend(in_custom().be(2), 2); }
uint64_t vesk_deserialize_uint_4() { return in_custom().be(4); }
int64_t vesk_deserialize_sint_4() { return sign_extend(in_custom().be(4), 4); }
uint64_t vesk_deserialize_uint_8() { return in_custom().be(8); }
int64_t vesk_deserialize_sint_8() { return static_cast<int64_t>(in_custom().be(8)); }

// The four bytes come most significant first, unlike those of the eight-byte float below.
float vesk_deserialize_float_4() {
  uint32_t bits = static_cast<uint32_t>(in_custom().be(4));
  float f;
  std::memcpy(&f, &bits, 4);
  return f;
}

double vesk_deserialize_float_8() {
  decoder& r = in_custom();
  r.need(8);
  double d = double_of_bytes(r.src, false);
  r.src += 8;
  return d;
}

// Reads big-endian elements of 2, 4 or 8 bytes. The low `width` bytes of `v` come first in memory
// on a little-endian host, so 01 02 is stored as 02 01.
static void deserialize_elements(void* data, size_t n, int width) {
  decoder& r = in_custom();
  if (n > r.remaining() / static_cast<size_t>(width)) decoder::short_data();
  auto* out = static_cast<unsigned char*>(data);
  for (size_t i = 0; i < n; ++i) {
    uint64_t v = read_be(r.src, width);
    r.src += width;
    std::memcpy(out + i * width, &v, static_cast<size_t>(width));  // host order (little-endian)
  }
}

// Single bytes have no order, so they are copied as they are.
void vesk_deserialize_block_1(void* data, size_t n) {
  decoder& r = in_custom();
  r.need(n);
  std::memcpy(data, r.src, n);
  r.src += n;
}
void vesk_deserialize_block_2(void* data, size_t n) { deserialize_elements(data, n, 2); }
void vesk_deserialize_block_4(void* data, size_t n) { deserialize_elements(data, n, 4); }
void vesk_deserialize_block_8(void* data, size_t n) { deserialize_elements(data, n, 8); }

// Elements are little-endian, as in `vesk_deserialize_float_8`. The source moves only once all are
// read.
void vesk_deserialize_block_float_8(double* data, size_t n) {
  decoder& r = in_custom();
  if (n > r.remaining() / 8) decoder::short_data();
  for (size_t i = 0; i < n; ++i) data[i] = double_of_bytes(r.src + 8 * i, false);
  r.src += 8 * n;
}

// Lets a `deserialize` give up: the Failure passes through `read_custom`, which restores
// `current`, and ends the whole read.
void vesk_deserialize_error(const std::string& msg) { fail(msg); }

}  // namespace tavik::Obj
