/*
 * Keeps a long byte sequence in equal chunks and finds a byte by dividing its position by the
 * chunk size. create lays the chunks out so that length and locate can work from the chunk count
 * alone. Copies and output go byte by byte through get and set, which check each position, while
 * input fills whole chunks.
 */
#include "tavik/utils/misc_long_string.h"

#include <algorithm>

#include "tavik/utils/channels.h"
#include "tavik/utils/exn.h"

namespace tavik::Misc {

namespace LongString {

namespace {

[[noreturn]] void out_of_bounds() { throw Invalid_argument("index out of bounds"); }

struct place {
  size_t chunk;
  size_t offset;
};

// Where position i lies; it must lie in the string.
place locate(const t& s, int64_t i) {
  if (i < 0 || i >= length(s)) out_of_bounds();
  // With chunks of 4 bytes and a length of 10, position 9 is chunk 2, offset 1.
  return {static_cast<size_t>(i / s.chunk_size), static_cast<size_t>(i % s.chunk_size)};
}

}  // namespace

t create(int64_t size) { return create(size, max_chunk_size); }

t create(int64_t size, int64_t chunk_size) {
  TAVIK_ASSERT(chunk_size > 0);
  if (size < 0) throw Invalid_argument("Bytes.create");
  t s;
  s.chunk_size = chunk_size;
  int64_t full = size / chunk_size;
  s.chunks.reserve(static_cast<size_t>(full) + 1);
  for (int64_t k = 0; k < full; ++k) s.chunks.emplace_back(static_cast<size_t>(chunk_size), '\0');
  // Added even when it is empty, because length counts every chunk but the last as full: size 8
  // over chunks of 4 gives 4, 4 and 0 bytes.
  s.chunks.emplace_back(static_cast<size_t>(size % chunk_size), '\0');
  return s;
}

int64_t length(const t& s) {
  // A default-constructed t has no chunks, and size() - 1 would wrap around.
  if (s.chunks.empty()) return 0;
  return static_cast<int64_t>(s.chunks.size() - 1) * s.chunk_size +
         static_cast<int64_t>(s.chunks.back().size());
}

char get(const t& s, int64_t i) {
  place p = locate(s, i);
  return s.chunks[p.chunk][p.offset];
}

void set(t& s, int64_t i, char c) {
  place p = locate(s, i);
  s.chunks[p.chunk][p.offset] = c;
}

void blit(const t& src, int64_t srcoff, t& dst, int64_t dstoff, int64_t count) {
  for (int64_t k = 0; k < count; ++k) set(dst, dstoff + k, get(src, srcoff + k));
}

void blit_string(std::string_view src, int64_t srcoff, t& dst, int64_t dstoff, int64_t count) {
  for (int64_t k = 0; k < count; ++k) {
    int64_t i = srcoff + k;
    if (i < 0 || static_cast<uint64_t>(i) >= src.size()) out_of_bounds();
    set(dst, dstoff + k, src[static_cast<size_t>(i)]);
  }
}

void output(out_channel& oc, const t& s, int64_t pos, int64_t count) {
  for (int64_t k = 0; k < count; ++k) oc.output_char(get(s, pos + k));
}

void input_bytes_into(t& s, in_channel& ic, int64_t count) {
  for (std::string& chunk : s.chunks) {
    int64_t n = std::min(count, static_cast<int64_t>(chunk.size()));
    // A negative count stops here at the first chunk, before the cast could turn it into a huge
    // size.
    if (n < 0) throw Invalid_argument("really_input");
    ic.really_input(chunk.data(), static_cast<size_t>(n));
    count -= n;
  }
}

t input_bytes(in_channel& ic, int64_t count) {
  t s = create(count);
  input_bytes_into(s, ic, count);
  return s;
}

}  // namespace LongString

}  // namespace tavik::Misc
