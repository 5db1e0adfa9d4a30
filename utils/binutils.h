// Just enough of an object file or shared library (ELF, Mach-O, PE/COFF) to tell whether it
// defines a symbol and where that symbol's data lies.
//
// `read` recognises the format by the first bytes and hands the file to one format reader, which
// loads the byte ranges it needs and returns two queries over its own tables; the file is closed
// before `read` returns. Files may be damaged or hostile: every range is read through
// `load_bytes` (which fails with end of file instead of trusting a length) and every field
// through a bounds-checked getter.
#pragma once

#include <cstdint>
#include <functional>
#include <iterator>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <variant>

#include "tavik/utils/exn.h"
#include "tavik/utils/result.h"

namespace tavik {
class in_channel;
}

namespace tavik::Binutils {

// ---- Errors ----

// The file ended before a field or a range that had to be read.
struct Truncated_file {
  bool operator==(const Truncated_file&) const = default;
};
// The bytes that should have identified the format.
struct Unrecognized_magic {
  std::string bytes;
  bool operator==(const Unrecognized_magic&) const = default;
};
// A field holds a value the reader does not handle.
struct Unsupported {
  std::string field;
  int64_t value;
  bool operator==(const Unsupported&) const = default;
};
// An offset or size that cannot be used.
struct Out_of_range_constant {
  std::string text;
  bool operator==(const Out_of_range_constant&) const = default;
};
using error = std::variant<Truncated_file, Unrecognized_magic, Unsupported, Out_of_range_constant>;

std::string error_to_string(const error& e);

// Carries an `error` while a file is read; `read` turns it into its error result.
class Error : public Exn {
 public:
  explicit Error(error e) : error_(std::move(e)) {}
  const Binutils::error& err() const { return error_; }
  std::string to_string() const override;

 private:
  Binutils::error error_;
};

// ---- Decoding context and byte access ----

enum class endianness { LE, BE };
enum class bitness { B32, B64 };

struct decoder {
  in_channel* channel;
  Binutils::endianness endianness;
  Binutils::bitness bitness;
};

// A range of the file loaded into memory; fields are decoded at offsets relative to its start.
using buffer = std::string;

std::string char_to_hex(char c);  // "0x%02x"
std::string int_to_hex(int64_t n);  // "0x%x"

// Exactly n bytes from the current position, or End_of_file.
buffer really_input_bytes(in_channel& ic, int64_t n);
// `length` bytes at a file offset; End_of_file when the file ends first (an offset past the end
// included), without allocating more than the file holds.
buffer load_bytes(const decoder& d, uint64_t offset, int64_t length);

// Unsigned fields in the decoder's byte order. A field that does not lie wholly inside the
// buffer raises Invalid_argument("index out of bounds"), which `read` passes on unchanged.
int64_t get_uint8(const buffer& buf, int64_t offset);
int64_t get_uint16(const decoder& d, const buffer& buf, int64_t offset);
uint32_t get_uint32(const decoder& d, const buffer& buf, int64_t offset);
uint64_t get_uint64(const decoder& d, const buffer& buf, int64_t offset);
// A 32-bit field as a native integer; every such value fits, so the field name is unused.
int64_t get_uint(std::string_view field, const decoder& d, const buffer& buf, int64_t offset);
// 4 bytes zero-extended for B32, 8 bytes for B64.
uint64_t get_word(const decoder& d, const buffer& buf, int64_t offset);

inline uint64_t uint64_of_uint32(uint32_t n) { return n; }
// The value as a native integer (0 to 2^62-1), or Error(Unsupported (field, value)).
int64_t uint64_to_int(std::string_view field, uint64_t value);

// The bytes from `offset` up to the first zero byte, stopping at offset + max_len and at the
// buffer's end. An offset outside 0..size raises Error(Out_of_range_constant (hex offset)).
std::string name_at(std::optional<int64_t> max_len, const buffer& buf, int64_t offset);

// The first result, in index order, for which f gives a value.
template <class F, class Array>
auto array_find_map(F&& f, const Array& a) -> decltype(f(*std::begin(a))) {
  for (const auto& x : a)
    if (auto r = f(x)) return r;
  return {};
}

// The first element, in index order, that satisfies p.
template <class P, class Array>
auto array_find(P&& p, const Array& a) -> const std::remove_reference_t<decltype(*std::begin(a))>* {
  for (const auto& x : a)
    if (p(x)) return &x;
  return nullptr;
}

// ---- Reading a file ----

// What a format reader learned of one file: whether a name is defined, and the offset of its
// data (a file offset for ELF and PE/COFF, the stored symbol value for Mach-O).
struct t {
  std::function<bool(const std::string&)> defines_symbol;
  std::function<std::optional<int64_t>(const std::string&)> symbol_offset;
};

namespace ELF {
t read(in_channel& ic);
}
namespace Mach_O {
t read(in_channel& ic);
}
namespace Pecoff {
t read(in_channel& ic);
}

// Opens the file and reads it with the reader its first bytes call for. Error and end of file
// become the error result; any other failure (the file cannot be opened, a field outside its
// range) reaches the caller.
result<t, error> read(const std::string& filename);

bool defines_symbol(const t& b, const std::string& name);
std::optional<int64_t> symbol_offset(const t& b, const std::string& name);

}  // namespace tavik::Binutils
