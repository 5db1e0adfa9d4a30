// Byte sequences longer than the largest single string. Part of Misc (utils/misc.h).
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace tavik {
class in_channel;
class out_channel;
}  // namespace tavik

namespace tavik::Misc {

// A mutable byte sequence that may pass the largest single string, held as chunks: every chunk
// but the last holds chunk_size bytes, the last the remainder (possibly none). Positions are
// checked: one outside raises Invalid_argument("index out of bounds").
namespace LongString {

// The platform's largest string: 2^57 - 9 bytes.
inline constexpr int64_t max_chunk_size = (int64_t{1} << 57) - 9;

struct t {
  std::vector<std::string> chunks;
  int64_t chunk_size = max_chunk_size;
};

// Contents are zero bytes. A negative size raises Invalid_argument("Bytes.create").
t create(int64_t size);
// The same layout over chunks of a given size (which must be positive); lets tests cross chunk
// boundaries without exabytes of memory.
t create(int64_t size, int64_t chunk_size);
int64_t length(const t& s);
char get(const t& s, int64_t i);
void set(t& s, int64_t i, char c);
// Copy count bytes one at a time from the lowest position up, so an overlapping copy to a higher
// position in the same string repeats its front. A position outside fails at that byte, after
// the bytes before it were copied.
void blit(const t& src, int64_t srcoff, t& dst, int64_t dstoff, int64_t count);
void blit_string(std::string_view src, int64_t srcoff, t& dst, int64_t dstoff, int64_t count);
void output(out_channel& oc, const t& s, int64_t pos, int64_t count);
// Reads into the chunks in order, each as full as it is or as count still allows; End_of_file
// when the input ends first.
void input_bytes_into(t& s, in_channel& ic, int64_t count);
t input_bytes(in_channel& ic, int64_t count);

}  // namespace LongString

}  // namespace tavik::Misc
