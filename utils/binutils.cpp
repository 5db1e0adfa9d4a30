/*
 * Recognises a binary file as ELF, PE or Mach-O from its leading bytes, reads its symbol
 * information, and answers by name whether a symbol is defined and at what offset. The format
 * reader settles a decoder (byte order and word size) before it decodes fields whose place depends
 * on them, then fills a tables object held by shared_ptr. The two closures in the returned t own
 * those tables, so queries work after the channel is closed. Symbol names are views into buffers
 * that the tables own, so a buffer must be stored there before views of it are made. Error and
 * End_of_file become error results in read, while Invalid_argument passes through to the caller.
 */
#include "tavik/utils/binutils.h"

#include <algorithm>
#include <memory>
#include <vector>

#include "tavik/utils/channels.h"
#include "tavik/utils/printf.h"

namespace tavik::Binutils {

namespace {

// The run time's failure for an index outside an array or string. It is not an `error`: `read`
// lets it through to its caller.
[[noreturn]] void index_out_of_bounds() { throw Invalid_argument("index out of bounds"); }

// Bounds-checked indexing for indices that come from the file. The sign is tested before the cast,
// because a negative i would otherwise turn into a huge unsigned number.
template <class T>
const T& at(const std::vector<T>& v, int64_t i) {
  if (i < 0 || static_cast<uint64_t>(i) >= v.size()) index_out_of_bounds();
  return v[static_cast<size_t>(i)];
}

// The size of `count` entries of `size` bytes. A product past the native range is a range no
// file can hold, so it meets end of file like any other range longer than the file.
int64_t range_size(int64_t count, int64_t size) {
  int64_t n;
  // The sign tests come first because two negative factors would give a positive product. The
  // builtin reports overflow instead of wrapping, so a wrapped, small size cannot reach
  // load_bytes.
  if (count < 0 || size < 0 || __builtin_mul_overflow(count, size, &n)) throw End_of_file();
  return n;
}

// The bytes of a field of `width` bytes at `offset`, checked against the buffer.
const unsigned char* field(const buffer& buf, int64_t offset, int64_t width) {
  // The width is subtracted from the size rather than added to the offset, so a large offset
  // cannot overflow. For a buffer shorter than the field the right side is negative, and even
  // offset 0 is refused.
  if (offset < 0 || offset > static_cast<int64_t>(buf.size()) - width) index_out_of_bounds();
  return reinterpret_cast<const unsigned char*>(buf.data()) + offset;
}

// Builds the value from its most significant byte down, so the host's byte order plays no part.
// Bytes 34 12 (hex) give 0x1234 in little-endian, where the loop starts at p[1], and 0x3412 in
// big-endian. The width must be at most 8, or the leading bytes are shifted out.
uint64_t get_unsigned(const decoder& d, const buffer& buf, int64_t offset, int width) {
  const unsigned char* p = field(buf, offset, width);
  uint64_t v = 0;
  if (d.endianness == endianness::LE)
    for (int i = width - 1; i >= 0; --i) v = (v << 8) | p[i];
  else
    for (int i = 0; i < width; ++i) v = (v << 8) | p[i];
  return v;
}

int64_t word_size(const decoder& d) { return d.bitness == bitness::B32 ? 4 : 8; }

// `name_at` without the copy: a view into the buffer, which the caller keeps alive. Tables of
// names keep views, so that many entries naming one long string cost no more than one copy.
std::string_view name_view(std::optional<int64_t> max_len, const buffer& buf, int64_t offset) {
  const int64_t len = static_cast<int64_t>(buf.size());
  // An offset equal to the length is allowed and yields an empty name; only offsets beyond it are
  // errors.
  if (offset < 0 || offset > len) throw Error(Out_of_range_constant{int_to_hex(offset)});
  int64_t limit = len;
  // Comparing with the bytes that remain avoids computing offset + *max_len before it is known to
  // fit. With 100 bytes, offset 10 and a maximum of 8, the limit is 18. A negative maximum counts
  // as 0.
  if (max_len && *max_len < len - offset) limit = offset + std::max<int64_t>(*max_len, 0);
  std::string_view rest(buf.data() + offset, static_cast<size_t>(limit - offset));
  // Without a zero byte find returns npos, and substr then keeps everything up to the limit, so an
  // unterminated name is accepted.
  return rest.substr(0, rest.find('\0'));
}

using shared_buffer = std::shared_ptr<const buffer>;

// The two queries over one reader's tables (its own `defines_symbol` and `symbol_offset`,
// found by argument-dependent lookup), which keep the tables alive.
template <class Tables>
t queries(std::shared_ptr<Tables> tb) {
  // Each closure holds its own shared_ptr copy, so the tables live as long as either closure does.
  // The unqualified calls pick the functions of the namespace in which Tables is declared, so a
  // new format has to define both beside its tables type.
  return {.defines_symbol = [tb](const std::string& name) { return defines_symbol(*tb, name); },
          .symbol_offset = [tb](const std::string& name) { return symbol_offset(*tb, name); }};
}

shared_buffer load_shared(const decoder& d, uint64_t offset, int64_t length) {
  return std::make_shared<const buffer>(load_bytes(d, offset, length));
}

}  // namespace

// ---- Errors ----

std::string error_to_string(const error& e) {
  // One overload per alternative of error. An alternative added without an overload here makes the
  // std::visit below fail to compile.
  struct {
    std::string operator()(const Truncated_file&) const { return "Truncated file"; }
    std::string operator()(const Unrecognized_magic& m) const {
      std::string s = "Unrecognized magic:";
      // A file starting with the text #!/b gives "Unrecognized magic: 0x23 0x21 0x2f 0x62". With
      // no bytes at all, the message still ends in a space.
      for (char c : m.bytes) s += " " + char_to_hex(c);
      if (m.bytes.empty()) s += " ";
      return s;
    }
    std::string operator()(const Unsupported& u) const {
      return Printf::sprintf("Unsupported: %s: 0x%Lx", u.field, u.value);
    }
    std::string operator()(const Out_of_range_constant& o) const {
      return "Out of range constant: " + o.text;
    }
  } text;
  return std::visit(text, e);
}

// The payload is passed only as an opaque argument; error_to_string is what describes the error
// itself.
std::string Error::to_string() const { return exn_form("Binutils.Error", {Exn_arg::opaque()}); }

// ---- Byte access ----

std::string char_to_hex(char c) { return Printf::sprintf("0x%02x", static_cast<unsigned char>(c)); }

std::string int_to_hex(int64_t n) { return Printf::sprintf("0x%x", n); }

buffer really_input_bytes(in_channel& ic, int64_t n) {
  // Checked before the cast to size_t, which would turn a negative length into an enormous one.
  if (n < 0) throw Invalid_argument("really_input_bytes");
  return ic.really_input_string(static_cast<size_t>(n));
}

// Reads length bytes at an absolute file offset. It seeks for itself, so callers may load ranges
// in any order, whatever the channel's position. Of the decoder only the channel is used, which is
// why the readers can call this before they know byte order or word size.
buffer load_bytes(const decoder& d, uint64_t offset, int64_t length) {
  if (length < 0) throw Invalid_argument("load_bytes");
  // An empty range succeeds even if its offset lies past the end of the file, since the offset is
  // not looked at.
  if (length == 0) return {};
  // A range past the end would meet end of file after the seek; fail before allocating for it.
  const uint64_t file_length = static_cast<uint64_t>(d.channel->length());
  // The first test guarantees that file_length - offset does not wrap. Adding offset and length
  // instead could overflow for a 64-bit offset taken from the file.
  if (offset > file_length || static_cast<uint64_t>(length) > file_length - offset)
    throw End_of_file();
  d.channel->seek(static_cast<int64_t>(offset));
  return really_input_bytes(*d.channel, length);
}

// Takes no decoder because a single byte has no byte order.
int64_t get_uint8(const buffer& buf, int64_t offset) { return *field(buf, offset, 1); }

int64_t get_uint16(const decoder& d, const buffer& buf, int64_t offset) {
  return static_cast<int64_t>(get_unsigned(d, buf, offset, 2));
}

uint32_t get_uint32(const decoder& d, const buffer& buf, int64_t offset) {
  return static_cast<uint32_t>(get_unsigned(d, buf, offset, 4));
}

uint64_t get_uint64(const decoder& d, const buffer& buf, int64_t offset) {
  return get_unsigned(d, buf, offset, 8);
}

// Widening from 32 unsigned bits to int64_t cannot lose or negate a value, so no range check is
// needed here, unlike in uint64_to_int.
int64_t get_uint(std::string_view, const decoder& d, const buffer& buf, int64_t offset) {
  return get_uint32(d, buf, offset);
}

// Reads a field that is 4 bytes in 32-bit files and 8 in 64-bit ones. The offset must already suit
// the word size, since only the width is chosen here.
uint64_t get_word(const decoder& d, const buffer& buf, int64_t offset) {
  return d.bitness == bitness::B32 ? uint64_of_uint32(get_uint32(d, buf, offset))
                                   : get_uint64(d, buf, offset);
}

int64_t uint64_to_int(std::string_view field, uint64_t value) {
  // The largest accepted value is 2^62 - 1, so the result is non-negative and the cast exact.
  // Larger values raise Unsupported, carrying the field's name and the value's bits as a signed
  // number.
  constexpr uint64_t max_native = (uint64_t{1} << 62) - 1;
  if (value > max_native) throw Error(Unsupported{std::string(field), static_cast<int64_t>(value)});
  return static_cast<int64_t>(value);
}

// Returns a copy, so the name may outlive buf, unlike the result of name_view.
std::string name_at(std::optional<int64_t> max_len, const buffer& buf, int64_t offset) {
  return std::string(name_view(max_len, buf, offset));
}

// ---- ELF ----

namespace ELF {
namespace {

enum class section_type { SHT_STRTAB, SHT_DYNSYM, SHT_OTHER };

// The part of the file header needed to find the section table: its file offset, entry size, entry
// count, and the index of the section holding the section names.
struct header {
  uint64_t e_shoff;
  int64_t e_shentsize;
  int64_t e_shnum;
  int64_t e_shstrndx;
};

struct section {
  // Offset of the name in the section-name table; it is resolved into name only after that table
  // has been loaded.
  int64_t sh_name;
  section_type sh_type;
  uint64_t sh_addr;
  uint64_t sh_offset;
  int64_t sh_size;
  int64_t sh_entsize;
  std::string_view name;  // into `tables::section_names`
};

struct symbol {
  std::string_view name;  // into `tables::symbol_names`
  uint64_t st_value;
  int64_t st_shndx;
};

// Owns the string buffers that the views in sections and symbols point into. A buffer pointer
// stays null when its table was not loaded; the names are then empty, or there are no symbols.
struct tables {
  shared_buffer section_names;
  shared_buffer symbol_names;
  std::vector<section> sections;
  std::vector<symbol> symbols;
};

// 52 bytes for 32-bit files and 64 for 64-bit ones: three fields of the header are word-sized, the
// rest have fixed widths.
int64_t header_size(const decoder& d) { return 40 + 3 * word_size(d); }

header read_header(const decoder& d) {
  const int64_t w = word_size(d);
  const buffer buf = load_bytes(d, 0, header_size(d));
  // Offsets are written in terms of w so that one formula serves both layouts: 2 * w + 24 is 32 in
  // a 32-bit header and 40 in a 64-bit one.
  return {.e_shoff = get_word(d, buf, 2 * w + 24),
          .e_shentsize = get_uint16(d, buf, 3 * w + 34),
          .e_shnum = get_uint16(d, buf, 3 * w + 36),
          .e_shstrndx = get_uint16(d, buf, 3 * w + 38)};
}

buffer load_section_body(const decoder& d, const section& s) {
  return load_bytes(d, s.sh_offset, s.sh_size);
}

void read_sections(const decoder& d, const header& h, tables& tb) {
  // No section table: sections stays empty, so read_symbols finds no .dynsym and queries report
  // nothing defined.
  if (h.e_shoff == 0) return;
  const int64_t w = word_size(d);
  // Section header 0 holds the real count and name-table index when the header's fields
  // overflow; it is loaded only then.
  std::optional<buffer> first;
  auto section0 = [&]() -> const buffer& {
    if (!first) first = load_bytes(d, h.e_shoff, h.e_shentsize);
    return *first;
  };
  int64_t shnum = h.e_shnum;
  // The real count sits in the sh_size field of section header 0, a full word, hence the range
  // check.
  if (shnum == 0) shnum = uint64_to_int("e_shnum", get_word(d, section0(), 3 * w + 8));
  int64_t shstrndx = h.e_shstrndx;
  // 0xffff marks an index too large for the 16-bit field; the real one is in sh_link of section
  // header 0.
  if (shstrndx == 0xffff) shstrndx = get_uint("sh_link", d, section0(), 4 * w + 8);

  // range_size rejects an overflowing product, so i * h.e_shentsize in the loop cannot overflow
  // either.
  const buffer table = load_bytes(d, h.e_shoff, range_size(shnum, h.e_shentsize));
  // Every entry's fields lie inside `table`, so the loop ends within the file's size even for
  // a hostile count (an entry size of 0 leaves the table empty and fails on the first field).
  for (int64_t i = 0; i < shnum; ++i) {
    const int64_t base = i * h.e_shentsize;
    section s;
    s.sh_name = get_uint("sh_name", d, table, base);
    switch (get_uint32(d, table, base + 4)) {
      case 3: s.sh_type = section_type::SHT_STRTAB; break;
      case 11: s.sh_type = section_type::SHT_DYNSYM; break;
      default: s.sh_type = section_type::SHT_OTHER; break;
    }
    s.sh_addr = get_word(d, table, base + w + 8);
    s.sh_offset = get_word(d, table, base + 2 * w + 8);
    s.sh_size = uint64_to_int("sh_size", get_word(d, table, base + 3 * w + 8));
    s.sh_entsize = uint64_to_int("sh_entsize", get_word(d, table, base + 5 * w + 16));
    tb.sections.push_back(s);
  }

  // Index 0 means there is no name table. Names stay empty, and since find_section also matches by
  // name, no symbols are read.
  if (shstrndx == 0) return;
  // Must follow the loop, because the name table is itself one of the sections just collected. An
  // index outside the table raises Invalid_argument.
  tb.section_names = std::make_shared<const buffer>(load_section_body(d, at(tb.sections, shstrndx)));
  for (section& s : tb.sections) s.name = name_view(std::nullopt, *tb.section_names, s.sh_name);
}

const section* find_section(const std::vector<section>& sections, section_type type,
                            std::string_view name) {
  return array_find([&](const section& s) { return s.sh_type == type && s.name == name; },
                    sections);
}

void read_symbols(const decoder& d, tables& tb) {
  const section* dynsym = find_section(tb.sections, section_type::SHT_DYNSYM, ".dynsym");
  if (!dynsym) return;
  // Guards the division that gives count. It comes before the .dynstr lookup, so a zero entry size
  // is an error even in a file without .dynstr.
  if (dynsym->sh_entsize == 0) throw Error(Out_of_range_constant{"sh_entsize=0"});
  const section* dynstr = find_section(tb.sections, section_type::SHT_STRTAB, ".dynstr");
  if (!dynstr) return;
  tb.symbol_names = std::make_shared<const buffer>(load_section_body(d, *dynstr));
  const buffer entries = load_section_body(d, *dynsym);
  const int64_t w = word_size(d);
  // The two layouts order their fields differently: st_shndx is at byte 14 in a 32-bit entry,
  // after value and size, but at byte 6 in a 64-bit one, before them.
  const int64_t shndx_at = d.bitness == bitness::B32 ? 14 : 6;
  // Integer division drops a partial last entry: 120 bytes with entries of 24 give 5 symbols, and
  // so do 130 bytes.
  const int64_t count = dynsym->sh_size / dynsym->sh_entsize;
  for (int64_t i = 0; i < count; ++i) {
    const int64_t base = i * dynsym->sh_entsize;
    symbol s;
    s.name = name_view(std::nullopt, *tb.symbol_names, get_uint("st_name", d, entries, base));
    s.st_value = get_word(d, entries, base + w);
    s.st_shndx = get_uint16(d, entries, base + shndx_at);
    tb.symbols.push_back(s);
  }
}

// Undefined (imported) symbols have section index 0 and do not count.
const symbol* find_symbol(const std::vector<symbol>& symbols, const std::string& name) {
  return array_find([&](const symbol& s) { return s.st_shndx != 0 && s.name == name; },
                    symbols);
}

bool defines_symbol(const tables& tb, const std::string& name) {
  return find_symbol(tb.symbols, name) != nullptr;
}

std::optional<int64_t> symbol_offset(const tables& tb, const std::string& name) {
  const symbol* s = find_symbol(tb.symbols, name);
  if (!s) return std::nullopt;
  // The index comes from the symbol entry and need not name a real section; one beyond the table
  // raises Invalid_argument here, at query time, not while the file is read.
  const section& sec = at(tb.sections, s->st_shndx);
  // Turns an address into a file offset through its section. With st_value 0x4010, sh_addr 0x4000
  // and sh_offset 0x3000 the result is 0x3010.
  return static_cast<int64_t>(s->st_value - sec.sh_addr + sec.sh_offset);
}

}  // namespace

t read(in_channel& ic) {
  // The provisional decoder does not matter here: only single bytes are taken from the 16
  // identification bytes. Byte 4 gives the word size and byte 5 the byte order.
  const buffer ident = load_bytes({&ic, endianness::LE, bitness::B32}, 0, 16);
  decoder d{&ic, endianness::LE, bitness::B32};
  switch (get_uint8(ident, 4)) {
    case 1: d.bitness = bitness::B32; break;
    case 2: d.bitness = bitness::B64; break;
    default: throw Error(Unsupported{"ELFCLASS", get_uint8(ident, 4)});
  }
  switch (get_uint8(ident, 5)) {
    case 1: d.endianness = endianness::LE; break;
    case 2: d.endianness = endianness::BE; break;
    default: throw Error(Unsupported{"ELFDATA", get_uint8(ident, 5)});
  }
  // Needs the final decoder, since both the header's size and its field offsets depend on it.
  const header h = read_header(d);
  auto tb = std::make_shared<tables>();
  read_sections(d, h, *tb);
  read_symbols(d, *tb);
  return queries(tb);
}

}  // namespace ELF

// ---- Mach-O ----

namespace Mach_O {
namespace {

constexpr uint32_t LC_SYMTAB = 2;

struct header {
  int64_t ncmds;
  int64_t sizeofcmds;
};

struct symtab_command {
  uint32_t symoff;
  int64_t nsyms;
  uint32_t stroff;
  int64_t strsize;
};

struct symbol {
  std::string_view name;  // into `tables::names`
  unsigned char n_type;
  uint64_t n_value;
};

struct tables {
  shared_buffer names;
  std::vector<symbol> symbols;
};

// Also the file offset of the first load command. The 64-bit header has one extra 4-byte field at
// its end, so the fields read below have the same offsets in both layouts.
int64_t header_size(const decoder& d) { return d.bitness == bitness::B32 ? 28 : 32; }
// 12 or 16 bytes: 8 bytes of fixed-width fields, then the value as one word.
int64_t size_nlist(const decoder& d) { return word_size(d) + 8; }

header read_header(const decoder& d) {
  const buffer buf = load_bytes(d, 0, header_size(d));
  return {.ncmds = get_uint("ncmds", d, buf, 16), .sizeofcmds = get_uint("sizeofcmds", d, buf, 20)};
}

// Only the first symbol-table command is used, but every command is decoded, so that a
// command outside the loaded bytes fails wherever it stands.
std::optional<symtab_command> read_load_commands(const decoder& d, const header& h) {
  // Positions below are relative to this block, not to the file, so a command reaching past
  // sizeofcmds fails the bounds check in field.
  const buffer cmds = load_bytes(d, static_cast<uint64_t>(header_size(d)), h.sizeofcmds);
  std::optional<symtab_command> first;
  int64_t p = 0;
  for (int64_t i = 0; i < h.ncmds; ++i) {
    const uint32_t cmd = get_uint32(d, cmds, p);
    const int64_t cmdsize = get_uint("cmdsize", d, cmds, p + 4);
    if (cmd == LC_SYMTAB) {
      symtab_command c{.symoff = get_uint32(d, cmds, p + 8),
                       .nsyms = get_uint("nsyms", d, cmds, p + 12),
                       .stroff = get_uint32(d, cmds, p + 16),
                       .strsize = get_uint("strsize", d, cmds, p + 20)};
      if (!first) first = c;
    }
    // A size of 0 makes every later command this one again; they add nothing. Otherwise p
    // advances and leaves the buffer within its size, which bounds the loop by the file.
    if (cmdsize == 0) break;
    // cmdsize covers the whole command including its first 8 bytes, so a 24-byte symbol-table
    // command at 0 puts the next one at 24.
    p += cmdsize;
  }
  return first;
}

void read_symbols(const decoder& d, const std::optional<symtab_command>& symtab, tables& tb) {
  // A file without a symbol-table command is not an error; its tables stay empty and queries find
  // nothing.
  if (!symtab) return;
  tb.names = load_shared(d, uint64_of_uint32(symtab->stroff), symtab->strsize);
  const int64_t entry = size_nlist(d);
  const buffer entries =
      load_bytes(d, uint64_of_uint32(symtab->symoff), range_size(symtab->nsyms, entry));
  for (int64_t i = 0; i < symtab->nsyms; ++i) {
    const int64_t base = i * entry;
    symbol s;
    // The name field is an offset into the string table loaded above, and one beyond that table
    // raises Error.
    s.name = name_view(std::nullopt, *tb.names, get_uint("n_name", d, entries, base));
    s.n_type = static_cast<unsigned char>(get_uint8(entries, base + 4));
    s.n_value = get_word(d, entries, base + 8);
    tb.symbols.push_back(s);
  }
}

// C names are stored with a leading underscore.
std::string fix(const std::string& name) { return "_" + name; }

// An external symbol defined in a section: all four low bits of n_type set.
const symbol* find_symbol(const std::vector<symbol>& symbols, const std::string& name) {
  // The mask ignores the high four bits. Type 0x0f matches, while 0x01 (external but undefined)
  // and 0x0e (defined but not external) do not.
  return array_find([&](const symbol& s) { return (s.n_type & 0x0f) == 0x0f && s.name == name; },
                    symbols);
}

bool defines_symbol(const tables& tb, const std::string& name) {
  // Callers pass the plain C name: asking for foo looks up _foo.
  return find_symbol(tb.symbols, fix(name)) != nullptr;
}

std::optional<int64_t> symbol_offset(const tables& tb, const std::string& name) {
  const symbol* s = find_symbol(tb.symbols, fix(name));
  if (!s) return std::nullopt;
  // This is the value stored in the symbol entry, with no section adjustment of the kind the ELF
  // reader makes.
  return static_cast<int64_t>(s->n_value);
}

}  // namespace

t read(in_channel& ic) {
  const buffer magic = load_bytes({&ic, endianness::LE, bitness::B32}, 0, 4);
  decoder d{&ic, endianness::LE, bitness::B32};
  // The magic is read as little-endian to reveal the file's byte order. Bytes ce fa ed fe read as
  // 0xfeedface, so the file is little-endian; bytes fe ed fa ce read as 0xcefaedfe, so it is
  // big-endian.
  switch (get_uint32(d, magic, 0)) {
    case 0xfeedface: d = {&ic, endianness::LE, bitness::B32}; break;
    case 0xcefaedfe: d = {&ic, endianness::BE, bitness::B32}; break;
    case 0xfeedfacf: d = {&ic, endianness::LE, bitness::B64}; break;
    case 0xcffaedfe: d = {&ic, endianness::BE, bitness::B64}; break;
    default: throw Error(Unrecognized_magic{magic});
  }
  const header h = read_header(d);
  const std::optional<symtab_command> symtab = read_load_commands(d, h);
  auto tb = std::make_shared<tables>();
  read_symbols(d, symtab, *tb);
  return queries(tb);
}

}  // namespace Mach_O

// ---- PE/COFF ----

namespace Pecoff {
namespace {

// The 4-byte signature followed by the 20-byte COFF header; the optional header starts right after
// them.
constexpr int64_t signature_and_header_size = 24;
constexpr int64_t section_header_size = 40;

struct coff_header {
  uint64_t pe_signature_offset;
  int64_t NumberOfSections;
  int64_t SizeOfOptionalHeader;
};

struct optional_header {
  uint64_t ImageBase;
};

struct section {
  // An owned string, not a view, because the buffer of section headers is gone once read_sections
  // returns.
  std::string Name;
  uint64_t VirtualAddress;
  int64_t SizeOfRawData;
  uint64_t PointerToRawData;
};

struct export_ {
  std::string_view name;  // into `tables::names`
  uint64_t address;
};

struct tables {
  shared_buffer names;
  std::vector<export_> exports;
  // A copy, since the vector of sections is local to read while the tables live on in the
  // closures.
  std::optional<section> data;  // ".data", which symbol offsets are computed from
  uint64_t ImageBase;
};

// buf starts at the signature, so each offset is 4 more than the field's place in the COFF header:
// the section count at 2 is read from 6.
coff_header read_header(const decoder& d, uint64_t signature_offset, const buffer& buf) {
  return {.pe_signature_offset = signature_offset,
          .NumberOfSections = get_uint16(d, buf, 6),
          .SizeOfOptionalHeader = get_uint16(d, buf, 20)};
}

optional_header read_optional_header(const decoder& d, const coff_header& h) {
  // Without this test an empty buffer would be loaded, and reading the magic would raise
  // Invalid_argument instead of an Error that read can report.
  if (h.SizeOfOptionalHeader == 0) throw Error(Out_of_range_constant{"SizeOfOptionalHeader=0"});
  const buffer buf =
      load_bytes(d, h.pe_signature_offset + signature_and_header_size, h.SizeOfOptionalHeader);
  const int64_t magic = get_uint16(d, buf, 0);
  // This magic, not the machine type, selects the layout: ImageBase is 4 bytes at offset 28 for
  // 0x10b, and 8 bytes at offset 24 for 0x20b.
  switch (magic) {
    case 0x10b: return {.ImageBase = uint64_of_uint32(get_uint32(d, buf, 28))};
    case 0x20b: return {.ImageBase = get_uint64(d, buf, 24)};
    default: throw Error(Unsupported{"optional_header_magic", magic});
  }
}

std::vector<section> read_sections(const decoder& d, const coff_header& h) {
  // The section headers follow the optional header, whose size varies. The count comes from a
  // 16-bit field, so multiplying by 40 cannot overflow.
  const buffer buf = load_bytes(
      d, h.pe_signature_offset + signature_and_header_size + h.SizeOfOptionalHeader,
      h.NumberOfSections * section_header_size);
  std::vector<section> sections;
  for (int64_t i = 0; i < h.NumberOfSections; ++i) {
    const int64_t base = i * section_header_size;
    // The name field is 8 bytes, zero-padded, with no terminator when all 8 are used. The limit
    // stops the name from running into the next field.
    sections.push_back({.Name = name_at(8, buf, base),
                        .VirtualAddress = uint64_of_uint32(get_uint32(d, buf, base + 12)),
                        .SizeOfRawData = get_uint("size_of_raw_data", d, buf, base + 16),
                        .PointerToRawData = uint64_of_uint32(get_uint32(d, buf, base + 20))});
  }
  return sections;
}

buffer load_section_body(const decoder& d, const section& s) {
  return load_bytes(d, s.PointerToRawData, s.SizeOfRawData);
}

const section* find_section(const std::vector<section>& sections, std::string_view name) {
  return array_find([&](const section& s) { return s.Name == name; }, sections);
}

// The ".exptbl" section: a count, then one (address, name address) pair of words per export;
// the names are zero-terminated strings inside the same section.
void read_symbols(const decoder& d, const optional_header& oh,
                  const std::vector<section>& sections, tables& tb) {
  const section* exptbl = find_section(sections, ".exptbl");
  if (!exptbl) return;
  tb.names = std::make_shared<const buffer>(load_section_body(d, *exptbl));
  const buffer& body = *tb.names;
  const int64_t w = word_size(d);
  const int64_t count = uint64_to_int("numexports", get_word(d, body, 0));
  // The address at which the section is loaded. Subtracting it from a name's address gives the
  // offset in body: with start 0x10005000, address 0x10005040 gives 0x40. An address just below
  // start wraps to a huge number, which uint64_to_int rejects.
  const uint64_t start = oh.ImageBase + exptbl->VirtualAddress;
  // Each pair lies inside the section, so a hostile count fails once it runs past the end.
  for (int64_t i = 0; i < count; ++i) {
    // Word 0 is the count, so pair i occupies words 2i + 1 and 2i + 2. With 8-byte words, pair 1
    // is at bytes 24 and 32.
    const uint64_t address = get_word(d, body, w * (2 * i + 1));
    const uint64_t name_address = get_word(d, body, w * (2 * i + 2));
    const int64_t name_offset = uint64_to_int("exptbl name offset", name_address - start);
    tb.exports.push_back({.name = name_view(std::nullopt, body, name_offset), .address = address});
  }
}

const export_* find_export(const tables& tb, const std::string& name) {
  return array_find([&](const export_& e) { return e.name == name; }, tb.exports);
}

bool defines_symbol(const tables& tb, const std::string& name) {
  return find_export(tb, name) != nullptr;
}

// The file offset of the export's address, assuming it lies in ".data".
std::optional<int64_t> symbol_offset(const tables& tb, const std::string& name) {
  // Without a .data section there is no offset to compute, so this can return nothing for a name
  // that defines_symbol reports as defined.
  if (!tb.data) return std::nullopt;
  const export_* e = find_export(tb, name);
  if (!e) return std::nullopt;
  // With address 0x10003010, ImageBase 0x10000000, VirtualAddress 0x3000 and PointerToRawData
  // 0x1800, the result is 0x1810.
  return static_cast<int64_t>(e->address - (tb.ImageBase + tb.data->VirtualAddress) +
                              tb.data->PointerToRawData);
}

}  // namespace

t read(in_channel& ic) {
  decoder d{&ic, endianness::LE, bitness::B32};
  // The four bytes at 0x3c hold the file offset of the PE signature. They have a fixed width, so
  // the provisional 32-bit setting does no harm.
  const uint64_t signature_offset = uint64_of_uint32(get_uint32(d, load_bytes(d, 0x3c, 4), 0));
  const buffer buf = load_bytes(d, signature_offset, signature_and_header_size);
  // The explicit length 4 is needed because the signature contains zero bytes, at which a plain C
  // string would end.
  if (buf.compare(0, 4, std::string_view("PE\0\0", 4)) != 0)
    throw Error(Unrecognized_magic{buf.substr(0, 4)});
  const int64_t machine = get_uint16(d, buf, 4);
  // The machine type settles the word size, on which the layout of the .exptbl entries depends.
  switch (machine) {
    case 0x14c:  // Intel 386
    case 0x1c0:  // ARM
      d.bitness = bitness::B32;
      break;
    case 0x8664:  // x64
    case 0xaa64:  // ARM64
      d.bitness = bitness::B64;
      break;
    default: throw Error(Unsupported{"MACHINETYPE", machine});
  }
  const coff_header h = read_header(d, signature_offset, buf);
  const optional_header oh = read_optional_header(d, h);
  const std::vector<section> sections = read_sections(d, h);
  auto tb = std::make_shared<tables>();
  tb->ImageBase = oh.ImageBase;
  read_symbols(d, oh, sections, *tb);
  if (const section* data = find_section(sections, ".data")) tb->data = *data;
  return queries(tb);
}

}  // namespace Pecoff

// ---- Opening and format detection ----

namespace {

// Accepts both byte orders of the 32-bit and the 64-bit magic; Mach_O::read then works out which
// one it is.
bool is_mach_o_magic(std::string_view m) {
  for (std::string_view magic : {"\xfe\xed\xfa\xce", "\xfe\xed\xfa\xcf", "\xce\xfa\xed\xfe",
                                 "\xcf\xfa\xed\xfe"})
    if (m == magic) return true;
  return false;
}

t read_channel(in_channel& ic) {
  // This moves the channel past the magic, which does not disturb the format readers, since they
  // load by absolute offset.
  const buffer magic = really_input_bytes(ic, 4);
  if (magic == "\x7f" "ELF") return ELF::read(ic);
  // Two letters are enough to choose this reader; it checks the real PE signature itself.
  if (magic[0] == 'M' && magic[1] == 'Z') return Pecoff::read(ic);
  if (is_mach_o_magic(magic)) return Mach_O::read(ic);
  throw Error(Unrecognized_magic{magic});
}

}  // namespace

result<t, error> read(const std::string& filename) {
  // The channel closes on every path when it goes out of scope; closing never raises.
  std::unique_ptr<in_channel> ic = open_in_bin(filename);
  // Opening the file happens outside the try, so a failure to open is raised to the caller rather
  // than returned as an error result.
  try {
    return Ok(read_channel(*ic));
  } catch (const Error& e) {
    // The qualification matters: inside this namespace a bare Error names the exception class, not
    // the function that builds an error result.
    return tavik::Error(e.err());
  } catch (const End_of_file&) {
    return tavik::Error(error(Truncated_file{}));
  }
}

bool defines_symbol(const t& b, const std::string& name) { return b.defines_symbol(name); }

std::optional<int64_t> symbol_offset(const t& b, const std::string& name) {
  return b.symbol_offset(name);
}

}  // namespace tavik::Binutils
