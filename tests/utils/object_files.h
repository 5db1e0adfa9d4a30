// Small synthetic object files (ELF shared objects, Mach-O files, PE/COFF images with an export
// table) for the tests of the object-file reader. Each builder has a few knobs that break one
// thing at a time.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tavik::test {

// Appends fixed-width integers in one byte order.
struct byte_writer {
  bool big_endian = false;
  std::string s;

  byte_writer& un(uint64_t v, int n) {
    for (int i = 0; i < n; ++i) {
      int shift = 8 * (big_endian ? n - 1 - i : i);
      s.push_back(static_cast<char>((v >> shift) & 0xff));
    }
    return *this;
  }
  byte_writer& u8(uint64_t v) { return un(v, 1); }
  byte_writer& u16(uint64_t v) { return un(v, 2); }
  byte_writer& u32(uint64_t v) { return un(v, 4); }
  byte_writer& u64(uint64_t v) { return un(v, 8); }
  byte_writer& word(bool b64, uint64_t v) { return un(v, b64 ? 8 : 4); }
  byte_writer& raw(std::string_view b) {
    s.append(b);
    return *this;
  }
  byte_writer& pad_to(size_t n) {
    if (s.size() < n) s.resize(n, '\0');
    return *this;
  }
  byte_writer& align(size_t a) { return pad_to((s.size() + a - 1) / a * a); }
  size_t size() const { return s.size(); }
  // Overwrites n bytes at `at` with v.
  void put(size_t at, uint64_t v, int n) {
    byte_writer w{big_endian, {}};
    w.un(v, n);
    s.replace(at, static_cast<size_t>(n), w.s);
  }
};

// A string table: names appended with their terminating zero, offset 0 holding the empty name.
struct string_table {
  std::string bytes = std::string(1, '\0');
  uint32_t add(std::string_view name) {
    uint32_t at = static_cast<uint32_t>(bytes.size());
    bytes.append(name);
    bytes.push_back('\0');
    return at;
  }
};

// ---- ELF ----

struct elf_symbol {
  std::string name;
  uint64_t value;
  uint16_t shndx;  // 1 is ".text"; 0 undefined
};

struct elf_options {
  bool b64 = true;
  bool big_endian = false;
  std::vector<elf_symbol> symbols;
  uint64_t text_addr = 0x401100;
  uint64_t text_offset = 0x100;
  bool sections = true;              // false: e_shoff 0
  bool extended_numbering = false;   // the count and name index in section header 0
  std::optional<uint64_t> shstrndx;  // overrides the header's e_shstrndx
  std::optional<uint64_t> dynsym_entsize;
  std::optional<uint64_t> dynsym_size;
  bool dynstr = true;  // false: the string table is not of type STRTAB
};

// Where make_elf put its tables.
struct elf_layout {
  size_t dynsym_at;
  size_t shoff;
};

// Sections: 0 null, 1 .text, 2 .dynstr, 3 .dynsym, 4 .shstrtab; the section header table last.
inline std::string make_elf(const elf_options& o, elf_layout* layout = nullptr) {
  const bool b64 = o.b64;
  const size_t w = b64 ? 8 : 4;
  const size_t header_size = 40 + 3 * w;
  const size_t shentsize = b64 ? 64 : 40;
  const size_t symentsize = b64 ? 24 : 16;
  byte_writer f{o.big_endian, {}};
  f.pad_to(header_size);

  f.pad_to(o.text_offset);
  const size_t text_at = f.size();
  f.raw("text section bytes");
  const size_t text_size = f.size() - text_at;

  string_table dynstr;
  std::vector<uint32_t> names;
  for (const elf_symbol& s : o.symbols) names.push_back(dynstr.add(s.name));
  const size_t dynstr_at = f.size();
  f.raw(dynstr.bytes);

  f.align(8);
  const size_t dynsym_at = f.size();
  f.pad_to(dynsym_at + symentsize);  // symbol 0 is the null symbol
  for (size_t i = 0; i < o.symbols.size(); ++i) {
    const elf_symbol& s = o.symbols[i];
    if (b64)
      f.u32(names[i]).u8(0x12).u8(0).u16(s.shndx).u64(s.value).u64(0);
    else
      f.u32(names[i]).u32(s.value).u32(0).u8(0x12).u8(0).u16(s.shndx);
  }
  const size_t dynsym_size = f.size() - dynsym_at;

  string_table shstr;
  const uint32_t text_name = shstr.add(".text");
  const uint32_t dynstr_name = shstr.add(".dynstr");
  const uint32_t dynsym_name = shstr.add(".dynsym");
  const uint32_t shstrtab_name = shstr.add(".shstrtab");
  const size_t shstrtab_at = f.size();
  f.raw(shstr.bytes);

  f.align(8);
  const size_t shoff = f.size();
  const size_t shnum = 5;
  auto section = [&](uint32_t name, uint32_t type, uint64_t addr, uint64_t offset, uint64_t size,
                     uint32_t link, uint64_t entsize) {
    f.u32(name).u32(type).word(b64, 0).word(b64, addr).word(b64, offset).word(b64, size);
    f.u32(link).u32(0).word(b64, 1).word(b64, entsize);
  };
  if (o.extended_numbering)
    section(0, 0, 0, 0, shnum, 4, 0);
  else
    section(0, 0, 0, 0, 0, 0, 0);
  section(text_name, 1, o.text_addr, text_at, text_size, 0, 0);
  section(dynstr_name, o.dynstr ? 3 : 1, 0x200000 + dynstr_at, dynstr_at, dynstr.bytes.size(), 0,
          0);
  section(dynsym_name, 11, 0x200000 + dynsym_at, dynsym_at, o.dynsym_size.value_or(dynsym_size),
          2, o.dynsym_entsize.value_or(symentsize));
  section(shstrtab_name, 3, 0, shstrtab_at, shstr.bytes.size(), 0, 0);

  // The header, now that the layout is known.
  f.s.replace(0, 4, "\x7f" "ELF");
  f.s[4] = b64 ? 2 : 1;
  f.s[5] = o.big_endian ? 2 : 1;
  f.s[6] = 1;
  f.put(16, 3, 2);                // e_type: shared object
  f.put(18, b64 ? 62 : 3, 2);     // e_machine
  f.put(20, 1, 4);                // e_version
  f.put(2 * w + 24, o.sections ? shoff : 0, static_cast<int>(w));
  f.put(3 * w + 28, header_size, 2);  // e_ehsize
  f.put(3 * w + 34, shentsize, 2);
  f.put(3 * w + 36, o.extended_numbering ? 0 : shnum, 2);
  f.put(3 * w + 38, o.shstrndx.value_or(o.extended_numbering ? 0xffff : 4), 2);
  if (layout) *layout = {dynsym_at, shoff};
  return f.s;
}

// ---- Mach-O ----

struct macho_symbol {
  std::string name;
  uint8_t type;
  uint64_t value;
};

struct macho_options {
  bool b64 = true;
  bool big_endian = false;
  std::vector<macho_symbol> symbols;
  bool symtab = true;                      // false: no LC_SYMTAB command
  std::optional<uint32_t> ncmds;           // overrides the header's count
  std::optional<uint32_t> first_cmdsize;   // overrides the size of the first command
};

// An LC_UUID command, then LC_SYMTAB; the symbol entries, then the string table last.
inline std::string make_macho(const macho_options& o) {
  const bool b64 = o.b64;
  byte_writer f{o.big_endian, {}};
  const size_t header_size = b64 ? 32 : 28;
  const size_t nlist = b64 ? 16 : 12;
  const uint32_t ncmds = o.symtab ? 2 : 1;
  const uint32_t sizeofcmds = o.symtab ? 48 : 24;
  f.u32(b64 ? 0xfeedfacf : 0xfeedface).u32(b64 ? 0x01000007 : 7).u32(3).u32(6);
  f.u32(o.ncmds.value_or(ncmds)).u32(sizeofcmds).u32(0);
  if (b64) f.u32(0);
  f.u32(0x1b).u32(o.first_cmdsize.value_or(24)).raw(std::string(16, '\x5a'));
  string_table strtab;
  std::vector<uint32_t> names;
  for (const macho_symbol& s : o.symbols) names.push_back(strtab.add(s.name));
  const size_t symoff = header_size + sizeofcmds;
  const size_t stroff = symoff + nlist * o.symbols.size();
  if (o.symtab)
    f.u32(2).u32(24).u32(symoff).u32(o.symbols.size()).u32(stroff).u32(strtab.bytes.size());
  for (size_t i = 0; i < o.symbols.size(); ++i)
    f.u32(names[i]).u8(o.symbols[i].type).u8(1).u16(0).word(b64, o.symbols[i].value);
  f.raw(strtab.bytes);
  return f.s;
}

// ---- PE/COFF ----

struct pe_export {
  std::string name;
  uint64_t address;
  std::optional<uint64_t> name_address;  // overrides the address of the name
};

struct pe_options {
  bool b64 = true;
  uint64_t image_base = 0x180000000;
  std::vector<pe_export> exports;
  bool exptbl = true;
  bool data = true;
  uint32_t data_va = 0x2000;
  uint32_t exptbl_va = 0x3000;
  std::string signature = std::string("PE\0\0", 4);
  std::optional<uint16_t> machine;
  std::optional<uint16_t> optional_header_size;
  std::optional<uint16_t> optional_header_magic;
  std::optional<uint64_t> numexports;
};

struct pe_file {
  std::string bytes;
  uint64_t data_pointer;  // PointerToRawData of ".data"
};

// DOS header, PE signature at 0x80, optional header, sections .text, [.data], [.exptbl], then
// the section bodies with the export table last.
inline pe_file make_pe(const pe_options& o) {
  const bool b64 = o.b64;
  const size_t w = b64 ? 8 : 4;
  const uint16_t opt_size = b64 ? 0xf0 : 0xe0;
  const uint32_t pe_at = 0x80;
  const uint16_t nsections = 1 + (o.data ? 1 : 0) + (o.exptbl ? 1 : 0);
  const size_t bodies_at = pe_at + 24 + opt_size + 40 * nsections;

  // The export table's body: count, (address, name address) pairs, names.
  byte_writer exp;
  const size_t names_at = w * (1 + 2 * o.exports.size());
  exp.word(b64, o.numexports.value_or(o.exports.size()));
  std::string names;
  for (const pe_export& e : o.exports) {
    uint64_t name_address = o.image_base + o.exptbl_va + names_at + names.size();
    exp.word(b64, e.address).word(b64, e.name_address.value_or(name_address));
    names += e.name;
    names.push_back('\0');
  }
  exp.raw(names);

  byte_writer f;
  f.raw("MZ").pad_to(0x3c).u32(pe_at).pad_to(pe_at);
  f.raw(o.signature).u16(o.machine.value_or(b64 ? 0x8664 : 0x14c)).u16(nsections);
  f.u32(0).u32(0).u32(0).u16(o.optional_header_size.value_or(opt_size)).u16(0x2022);
  const size_t opt_at = f.size();
  f.u16(o.optional_header_magic.value_or(b64 ? 0x20b : 0x10b));
  if (b64)
    f.pad_to(opt_at + 24).u64(o.image_base);
  else
    f.pad_to(opt_at + 28).u32(o.image_base);
  f.pad_to(opt_at + opt_size);

  const std::string data_body = "data section bytes";
  const uint32_t text_pointer = static_cast<uint32_t>(bodies_at);
  const uint32_t data_pointer = text_pointer + 16;
  const uint32_t exptbl_pointer = data_pointer + static_cast<uint32_t>(data_body.size());
  auto section = [&](std::string_view name, uint32_t va, uint32_t size, uint32_t pointer) {
    std::string n(name);
    n.resize(8, '\0');
    f.raw(n).u32(size).u32(va).u32(size).u32(pointer).u32(0).u32(0).u16(0).u16(0).u32(0);
  };
  section(".text", 0x1000, 16, text_pointer);
  if (o.data) section(".data", o.data_va, data_body.size(), data_pointer);
  if (o.exptbl) section(".exptbl", o.exptbl_va, exp.size(), exptbl_pointer);
  f.raw(std::string(16, '\xcc')).raw(data_body).raw(exp.s);
  return {f.s, data_pointer};
}

}  // namespace tavik::test
