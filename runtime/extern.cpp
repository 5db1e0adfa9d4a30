#include "tavik/runtime/extern.h"

#include <algorithm>
#include <bit>
#include <cstring>
#include <vector>

#include "tavik/runtime/custom.h"
#include "tavik/runtime/intern.h"
#include "tavik/utils/channels.h"
#include "tavik/utils/exn.h"
#include "tavik/utils/misc_fatal.h"
#include "tavik/utils/pages.h"

namespace tavik::Obj {

namespace {

constexpr size_t kWriteStackLimit = 104857600;

[[noreturn]] void write_fail(const char* msg) { throw Failure(msg); }

struct pending {
  const t* next;
  uint64_t count;
};

}  // namespace

// ---- the sharing table ----

namespace {
// The pool hands out the bits of regions from slabs of this many regions' worth.
constexpr size_t kRegionsPerSlab = 64;
}  // namespace

position_table::~position_table() {
  Pages::unmap(slots_, capacity_ * sizeof(slot));
  Pages::unmap(log_, static_cast<size_t>(log_limit_ - log_) * sizeof(entry));
  Pages::unmap(regions_, regions_size_ * sizeof(region));
  for (size_t i = 0; i < pool_.size(); i += kRegionsPerSlab)
    Pages::unmap(pool_[i], kRegionsPerSlab * kRegionGrains / 8);
}

void position_table::release_above(size_t keep) noexcept {
  if (capacity_ * sizeof(slot) > keep) {
    Pages::unmap(slots_, capacity_ * sizeof(slot));
    slots_ = nullptr;
    capacity_ = size_ = 0;
  }
  const size_t log_bytes = static_cast<size_t>(log_limit_ - log_) * sizeof(entry);
  if (log_bytes > keep) {
    Pages::unmap(log_, log_bytes);
    log_ = log_end_ = log_limit_ = nullptr;
  }
  if (regions_size_ * sizeof(region) > keep) {
    Pages::unmap(regions_, regions_size_ * sizeof(region));
    regions_ = nullptr;
    regions_size_ = regions_used_ = 0;
  }
  // The bits of regions, a slab at a time; what the regions of the last write point to is not
  // read again (a write starts by forgetting its regions).
  constexpr size_t slab_bytes = kRegionsPerSlab * kRegionGrains / 8;
  const size_t kept_regions = std::max<size_t>(keep / slab_bytes, 1) * kRegionsPerSlab;
  for (size_t i = kept_regions; i < pool_.size(); i += kRegionsPerSlab)
    Pages::unmap(pool_[i], slab_bytes);
  if (pool_.size() > kept_regions) {
    pool_.resize(kept_regions);
    pool_.shrink_to_fit();
  }
  region_ = ~uintptr_t{0};
  bits_ = nullptr;
  pool_used_ = 0;
}

void position_table::start() {
  if (++write_ == 0) {
    // Once in 65535 writes: forget the marks of past writes.
    if (regions_) std::memset(static_cast<void*>(regions_), 0, regions_size_ * sizeof(region));
    if (slots_) std::memset(static_cast<void*>(slots_), 0, capacity_ * sizeof(slot));
    write_ = 1;
  }
  region_ = ~uintptr_t{0};
  bits_ = nullptr;
  regions_used_ = 0;
  pool_used_ = 0;
  log_end_ = log_;
  last_count_ = count_;
  count_ = 0;
  size_ = 0;  // no index until this write needs one
}

uint64_t position_table::region_slot(uintptr_t number, uint64_t size) {
  return (number * 0x9E3779B97F4A7C15ull) >> (64 - std::countr_zero(size));
}

void position_table::enter_region(uintptr_t number) {
  if (2 * (regions_used_ + 1) > regions_size_) {
    // Twice as many places, the regions of this write moved over.
    uint64_t size = std::max<uint64_t>(64, 2 * regions_size_);
    auto* fresh = static_cast<region*>(Pages::map(size * sizeof(region)));
    for (uint64_t i = 0; i < regions_size_; ++i) {
      const region& r = regions_[i];
      if (r.write != write_) continue;
      uint64_t j = region_slot(r.number, size);
      while (fresh[j].write == write_) j = (j + 1) & (size - 1);
      fresh[j] = r;
    }
    Pages::unmap(regions_, regions_size_ * sizeof(region));
    regions_ = fresh;
    regions_size_ = size;
  }
  uint64_t j = region_slot(number, regions_size_);
  for (; regions_[j].write == write_; j = (j + 1) & (regions_size_ - 1)) {
    if (regions_[j].number == number) {
      region_ = number;
      bits_ = regions_[j].bits;
      return;
    }
  }
  if (pool_used_ == pool_.size()) {
    auto* slab = static_cast<uint64_t*>(Pages::map(kRegionsPerSlab * kRegionGrains / 8));
    for (size_t i = 0; i < kRegionsPerSlab; ++i) pool_.push_back(slab + i * kRegionGrains / 64);
  }
  uint64_t* bits = pool_[pool_used_++];
  std::memset(bits, 0, kRegionGrains / 8);
  regions_[j] = {number, bits, write_};
  ++regions_used_;
  region_ = number;
  bits_ = bits;
}

void position_table::grow_log() {
  size_t used = static_cast<size_t>(log_end_ - log_);
  size_t capacity = static_cast<size_t>(log_limit_ - log_);
  size_t more = std::max<size_t>(4096, 2 * capacity);
  // Pages::buffer would move the pages; entries are few enough per write to copy instead.
  auto* fresh = static_cast<entry*>(Pages::map(more * sizeof(entry)));
  if (used != 0) std::memcpy(static_cast<void*>(fresh), log_, used * sizeof(entry));
  Pages::unmap(log_, capacity * sizeof(entry));
  log_ = fresh;
  log_end_ = fresh + used;
  log_limit_ = fresh + Pages::rounded(more * sizeof(entry)) / sizeof(entry);
}

void position_table::use_index(uint64_t size) {
  size_ = size;
  mask_ = size - 1;
  shift_ = 64 - std::countr_zero(size);
  threshold_ = size / 3 * 2;
}

// Makes room in the index for `more` entries.
void position_table::reserve_index(uint64_t more) {
  uint64_t need = count_ + more;
  if (size_ != 0 && need < threshold_) return;
  uint64_t size = size_;
  if (size == 0) {
    // As large as the last write's index, so that a write like the last one never grows it.
    size = 256;
    while (size / 3 * 2 <= last_count_) size *= 2;
  }
  // 8 times larger while small, then twice.
  while (need >= size / 3 * 2) size = size < 1000000 ? size * 8 : size * 2;
  if (size > (uint64_t{1} << 59) / sizeof(slot)) throw Out_of_memory();
  if (size_ == 0 && size <= capacity_) {
    use_index(size);  // memory of past writes: its slots read as empty
    return;
  }
  // A fresh table (its pages read as zero: empty), this write's entries moved over.
  slot* old = slots_;
  uint64_t old_size = size_, old_capacity = capacity_;
  slots_ = static_cast<slot*>(Pages::map(size * sizeof(slot)));
  capacity_ = Pages::rounded(size * sizeof(slot)) / sizeof(slot);
  use_index(size);
  count_ = 0;
  // An entry moves to about twice its old place, so the new table fills in the order the old
  // one is read: a large old table gives its pages back as they are read, and the two are
  // never held whole at once (the largest table of a write is then its peak, not one and a
  // half times it).
  constexpr uint64_t kChunk = Pages::kHuge / sizeof(slot);
  const bool by_chunks = old_capacity * sizeof(slot) >= Pages::kHuge;  // in whole huge pages
  uint64_t released = 0;
  for (uint64_t i = 0; i < old_size; ++i) {
    if (static_cast<uint16_t>(old[i].pos_write) == write_) index(old[i].key, old[i].pos_write >> 16);
    if (by_chunks && i + 1 - released == kChunk) {
      Pages::unmap(old + released, Pages::kHuge);
      released = i + 1;
    }
  }
  if (released < old_capacity)
    Pages::unmap(old + released, (old_capacity - released) * sizeof(slot));
}

void position_table::index(const void* key, uint64_t pos) {
  uint64_t i = slot_of(key);
  while (static_cast<uint16_t>(slots_[i].pos_write) == write_) i = (i + 1) & mask_;
  slots_[i] = {key, pos << 16 | write_};
  ++count_;
}

int64_t position_table::find_or_add_exactly(const void* key, uint64_t pos) {
  // Index what the log holds: first bring the slots in, then fill them.
  reserve_index(static_cast<uint64_t>(log_end_ - log_) + 1);
  constexpr int kAhead = 8;
  for (entry* e = log_; e < log_end_; ++e) {
    if (e + kAhead < log_end_) __builtin_prefetch(&slots_[slot_of(e[kAhead].key)], 1);
    index(e->key, e->pos);
  }
  // Indexed entries leave the log, whose memory the next ones take again.
  log_end_ = log_;
  uint64_t i = slot_of(key);
  for (; static_cast<uint16_t>(slots_[i].pos_write) == write_; i = (i + 1) & mask_)
    if (slots_[i].key == key) return static_cast<int64_t>(slots_[i].pos_write >> 16);
  // Another object in the same 16 bytes: new after all.
  slots_[i] = {key, pos << 16 | write_};
  ++count_;
  return -1;
}

// ---- the writer's memory ----

struct write_memory {
  Pages::buffer out;
  position_table table;
  Pages::buffer stack;  // of pending
  bool busy = false;
};

namespace {

write_memory kept_writer;           // held by one user at a time
encoder* current_writer = nullptr;  // the write in progress, for the custom payload helpers

// The kept memory for one user, or memory of its own when another holds it.
write_memory* take_memory() {
  write_memory* m = kept_writer.busy ? new write_memory : &kept_writer;
  m->busy = true;
  return m;
}
void give_back(write_memory* m) {
  m->busy = false;
  if (m != &kept_writer) delete m;
}
struct memory_lease {
  write_memory* m = take_memory();
  memory_lease() = default;
  memory_lease(const memory_lease&) = delete;
  memory_lease& operator=(const memory_lease&) = delete;
  ~memory_lease() { give_back(m); }
};

}  // namespace

void release_writer_memory(size_t keep) noexcept {
  if (kept_writer.busy) return;
  if (kept_writer.out.capacity() > keep) kept_writer.out.release();
  if (kept_writer.stack.capacity() > keep) kept_writer.stack.release();
  kept_writer.table.release_above(keep);
}

encoder::encoder(unsigned flags)
    : memory_(take_memory()),
      flags_(flags),
      sharing_(!(flags & NO_SHARING)),
      step_(sharing_ ? 1 : 0),
      seen_(memory_->table),
      saved_(current_writer) {
  try {
    memory_->out.reserve(4096);
  } catch (...) {
    give_back(memory_);
    throw;
  }
  cur_ = reinterpret_cast<octet*>(memory_->out.data() + kHeaderRoom);
  limit_ = reinterpret_cast<octet*>(memory_->out.data() + memory_->out.capacity());
  if (sharing_) seen_.start();
  current_writer = this;
}

encoder::~encoder() {
  current_writer = saved_;
  give_back(memory_);
}

void encoder::grow(size_t n) {
  auto* start = reinterpret_cast<octet*>(memory_->out.data());
  size_t used = static_cast<size_t>(cur_ - start);
  memory_->out.reserve(used + n);
  start = reinterpret_cast<octet*>(memory_->out.data());
  cur_ = start + used;
  limit_ = start + memory_->out.capacity();
}

void encoder::write_int64(int64_t n) {
  if (flags_ & COMPAT_32)
    write_fail("output_value: integer cannot be read back on 32-bit platform");
  put(CODE_INT64);
  put_be(static_cast<uint64_t>(n), 8);
}

void encoder::write_atom(uint8_t tag) {
  if (tag < 16) {
    be(PREFIX_SMALL_BLOCK + tag, 1);
  } else {
    be(CODE_BLOCK32, 1);
    be(tag, 4);
  }
}

void encoder::write_long_block_header(uint8_t tag, uint64_t size) {
  uint64_t hd = (size << 10) | tag;
  if (size < (uint64_t{1} << 22)) {
    be(CODE_BLOCK32, 1);
    be(hd, 4);
  } else {
    if (flags_ & COMPAT_32)
      write_fail("output_value: array cannot be read back on 32-bit platform");
    be(CODE_BLOCK64, 1);
    be(hd, 8);
  }
}

void encoder::write_long_string_header(uint64_t n) {
  if (n < 0x100) {
    be(CODE_STRING8, 1);
    be(n, 1);
  } else {
    if ((flags_ & COMPAT_32) && n > 16777211)
      write_fail("output_value: string cannot be read back on 32-bit platform");
    if (n < (uint64_t{1} << 32)) {
      be(CODE_STRING32, 1);
      be(n, 4);
    } else {
      be(CODE_STRING64, 1);
      be(n, 8);
    }
  }
}

void encoder::write_double(double d) {
  be(CODE_DOUBLE_LITTLE, 1);
  bytes(&d, 8);  // the host is little-endian
  counted(3, 2);
}

void encoder::write_float_array(const double* d, size_t n) {
  if (n < 0x100) {
    be(CODE_DOUBLE_ARRAY8_LITTLE, 1);
    be(n, 1);
  } else {
    if ((flags_ & COMPAT_32) && n >= (uint64_t{1} << 21))
      write_fail("output_value: float array cannot be read back on 32-bit platform");
    if (n < (uint64_t{1} << 32)) {
      be(CODE_DOUBLE_ARRAY32_LITTLE, 1);
      be(n, 4);
    } else {
      be(CODE_DOUBLE_ARRAY64_LITTLE, 1);
      be(n, 8);
    }
  }
  bytes(d, 8 * n);
  counted(1 + 2 * n, 1 + n);
}

void encoder::write_custom(const object* o) {
  const custom_ops* ops = o->ops();
  if (!ops->serialize) throw Invalid_argument("output_value: abstract value (Custom)");
  be(ops->fixed_length ? CODE_CUSTOM_FIXED : CODE_CUSTOM_LEN, 1);
  bytes(ops->identifier, std::strlen(ops->identifier) + 1);
  // The sizes are known after the payload: leave room (the buffer may move meanwhile).
  size_t sizes = static_cast<size_t>(cur_ - reinterpret_cast<octet*>(memory_->out.data()));
  if (!ops->fixed_length) {
    static constexpr char zeros[12] = {};
    bytes(zeros, sizeof zeros);
  }
  uint64_t len32 = 0, len64 = 0;
  ops->serialize(o, len32, len64);
  if (ops->fixed_length) {
    if (len32 != ops->size_32 || len64 != ops->size_64)
      Misc::fatal_errorf("output_value: incorrect fixed sizes specified by %s", ops->identifier);
  } else {
    char* p = memory_->out.data() + sizes;
    for (int i = 0; i < 4; ++i) p[i] = static_cast<char>(len32 >> (8 * (3 - i)));
    for (int i = 0; i < 8; ++i) p[4 + i] = static_cast<char>(len64 >> (8 * (7 - i)));
  }
  counted(2 + (len32 + 3) / 4, 2 + (len64 + 7) / 8);
}

namespace {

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

}  // namespace

void encoder::write_value(t root) {
  // The fields still to write, innermost block last; the stack lives in the writer's memory and
  // stops short of kWriteStackLimit entries.
  Pages::buffer& memory = memory_->stack;
  memory.reserve(256 * sizeof(pending));
  auto end_of = [](Pages::buffer& m) {
    return reinterpret_cast<pending*>(m.data()) +
           std::min(m.capacity() / sizeof(pending), kWriteStackLimit - 1);
  };
  auto* bottom = reinterpret_cast<pending*>(memory.data());
  pending* limit = end_of(memory);
  pending* top = bottom;
  t v = root;
  for (;;) {
    if (v.is_int()) {
      write_int(v.to_int());
    } else {
      object* o = v.obj();
      uint8_t tag = o->tag();
      uint64_t size = o->size();
      if (tag >= Lazy_tag || size == 0) {
        // Forward blocks stand for their targets; atoms and objects that are not blocks.
        v = skip_forwards(v);
        if (v.is_int()) {
          write_int(v.to_int());
          goto next;
        }
        o = v.obj();
        tag = o->tag();
        size = o->size();
        if (is_atom(o) || (tag < String_tag && size == 0)) {
          // A block without fields is an atom: never numbered nor shared.
          write_atom(tag);
          goto next;
        }
      }
      if (int64_t pos = find_or_add(o); pos >= 0) {
        write_shared(static_cast<uint64_t>(pos));
        goto next;
      }
      switch (tag) {
        case Abstract_tag: throw Invalid_argument("output_value: abstract value (Abstract)");
        case Closure_tag:
          // Values here hold no code, so a closure has nothing that could be written.
          throw Invalid_argument((flags_ & CLOSURES) ? "output_value: private function"
                                                     : "output_value: functional value");
        case String_tag: write_string(o->str()); break;
        case Double_tag: write_double(o->doubles()[0]); break;
        case Double_array_tag: write_float_array(o->doubles(), size); break;
        case Custom_tag: write_custom(o); break;
        default:
          write_block_header(tag, size);
          if (size > 1) {
            if (top == limit) {
              size_t used = static_cast<size_t>(top - bottom);
              if (used + 1 >= kWriteStackLimit) throw Out_of_memory();
              memory.reserve((used + 1) * sizeof(pending));
              bottom = reinterpret_cast<pending*>(memory.data());
              limit = end_of(memory);
              top = bottom + used;
            }
            *top++ = {o->fields() + 1, size - 1};
          }
          v = o->fields()[0];
          continue;
      }
    }
  next:
    if (top == bottom) break;
    pending& p = top[-1];
    v = *p.next++;
    if (--p.count == 0) --top;
  }
}

std::string_view encoder::finish() {
  char* data = memory_->out.data() + kHeaderRoom;
  uint64_t len = static_cast<uint64_t>(cur_ - reinterpret_cast<octet*>(data));
  char header[32];
  auto put = [&](int at, uint64_t x, int n) {
    for (int i = 0; i < n; ++i) header[at + i] = static_cast<char>(x >> (8 * (n - 1 - i)));
  };
  constexpr uint64_t k32 = uint64_t{1} << 32;
  int header_len;
  if (len < k32 && size_32_ < k32 && size_64_ < k32) {
    put(0, Intext_magic_number_small, 4);
    put(4, len, 4);
    put(8, objects_, 4);
    put(12, size_32_, 4);
    put(16, size_64_, 4);
    header_len = 20;
  } else {
    if (flags_ & COMPAT_32)
      write_fail("output_value: object too big to be read back on 32-bit platform");
    put(0, Intext_magic_number_big, 4);
    put(4, 0, 4);
    put(8, len, 8);
    put(16, objects_, 8);
    put(24, size_64_, 8);
    header_len = 32;
  }
  std::memcpy(data - header_len, header, static_cast<size_t>(header_len));
  return {data - header_len, static_cast<size_t>(header_len) + len};
}

// ---- entry points ----

size_t extern_value(t v, unsigned flags, std::string& data, char header[32], int& header_len) {
  encoder e(flags);
  e.write_value(v);
  std::string_view m = e.finish();
  header_len = vesk_parse_header(m, "output_value").header_len;
  std::memcpy(header, m.data(), static_cast<size_t>(header_len));
  data.assign(m.substr(static_cast<size_t>(header_len)));
  return data.size();
}

void vesk_output_val(out_channel& oc, t v, unsigned flags) {
  encoder e(flags);
  e.write_value(v);
  std::string_view m = e.finish();
  oc.output(m.data(), m.size());
}

void vesk_output_value(out_channel& oc, t v, unsigned flags) { vesk_output_val(oc, v, flags); }

std::string vesk_output_value_to_bytes(t v, unsigned flags) {
  encoder e(flags);
  e.write_value(v);
  return std::string(e.finish());
}

std::string vesk_output_value_to_string(t v, unsigned flags) {
  return vesk_output_value_to_bytes(v, flags);
}

size_t vesk_output_value_to_block(t v, unsigned flags, char* buf, size_t len) {
  encoder e(flags);
  e.write_value(v);
  std::string_view m = e.finish();
  if (m.size() > len) write_fail("Marshal.to_buffer: buffer overflow");
  std::memcpy(buf, m.data(), m.size());
  return m.size();
}

size_t vesk_output_value_to_buffer(char* buf, size_t ofs, size_t len, t v, unsigned flags) {
  return vesk_output_value_to_block(v, flags, buf + ofs, len);
}

std::pair<std::unique_ptr<char[]>, size_t> vesk_output_value_to_malloc(t v, unsigned flags) {
  encoder e(flags);
  e.write_value(v);
  std::string_view m = e.finish();
  std::unique_ptr<char[]> buf(new char[m.size()]);
  std::memcpy(buf.get(), m.data(), m.size());
  return {std::move(buf), m.size()};
}

// ---- payload helpers ----

static encoder& out() {
  if (!current_writer) write_fail("output_value: no custom block being written");
  return *current_writer;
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
void vesk_serialize_float_8(double d) { out().bytes(&d, 8); }  // the host is little-endian
void vesk_serialize_block_1(const void* data, size_t n) { out().bytes(data, n); }

static void serialize_elements(const void* data, size_t n, int width) {
  encoder& e = out();
  auto* p = static_cast<const unsigned char*>(data);
  for (size_t i = 0; i < n; ++i) {
    uint64_t v = 0;
    std::memcpy(&v, p + i * width, static_cast<size_t>(width));
    e.be(v, width);
  }
}
void vesk_serialize_block_2(const void* data, size_t n) { serialize_elements(data, n, 2); }
void vesk_serialize_block_4(const void* data, size_t n) { serialize_elements(data, n, 4); }
void vesk_serialize_block_8(const void* data, size_t n) { serialize_elements(data, n, 8); }
void vesk_serialize_block_float_8(const double* data, size_t n) { out().bytes(data, 8 * n); }

uint64_t vesk_obj_reachable_words(t root) {
  std::vector<t> todo{root};
  uint64_t words = 0;
  memory_lease memory;
  position_table& seen = memory.m->table;
  seen.start();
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
