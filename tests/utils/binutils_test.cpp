#include "tavik/utils/binutils.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <optional>
#include <set>
#include <sstream>

#include "tests/support/process.h"
#include "tests/utils/object_files.h"
#include "tavik/utils/channels.h"

namespace tavik {
namespace {

using Binutils::error;
using Binutils::error_to_string;

// ---- Errors and byte access ----

TEST(BinutilsErrors, Texts) {
  struct row {
    error e;
    std::string text;
  };
  const row rows[] = {
      {Binutils::Truncated_file{}, "Truncated file"},
      {Binutils::Unrecognized_magic{std::string("\x00\x61\x73\x6d", 4)},
       "Unrecognized magic: 0x00 0x61 0x73 0x6d"},
      {Binutils::Unrecognized_magic{""}, "Unrecognized magic: "},
      {Binutils::Unrecognized_magic{"\xff\x7f"}, "Unrecognized magic: 0xff 0x7f"},
      {Binutils::Unsupported{"ELFCLASS", 3}, "Unsupported: ELFCLASS: 0x3"},
      {Binutils::Unsupported{"ELFCLASS", -1}, "Unsupported: ELFCLASS: 0xffffffffffffffff"},
      {Binutils::Out_of_range_constant{"sh_entsize=0"}, "Out of range constant: sh_entsize=0"},
  };
  for (const row& r : rows) EXPECT_EQ(error_to_string(r.e), r.text);
  EXPECT_EQ(Binutils::Error(Binutils::Truncated_file{}).to_string(), "Binutils.Error(_)");
  EXPECT_EQ(Binutils::char_to_hex('\n'), "0x0a");
  EXPECT_EQ(Binutils::int_to_hex(0x1f00), "0x1f00");
}

template <class F>
error error_of(F&& f) {
  try {
    f();
  } catch (const Binutils::Error& e) {
    return e.err();
  }
  ADD_FAILURE() << "no Binutils.Error raised";
  return Binutils::Truncated_file{};
}

TEST(BinutilsBytes, Uint64ToInt) {
  const uint64_t max = (uint64_t{1} << 62) - 1;
  EXPECT_EQ(Binutils::uint64_to_int("f", max), static_cast<int64_t>(max));
  EXPECT_EQ(Binutils::uint64_to_int("f", 0), 0);
  for (uint64_t bad : {max + 1, uint64_t{1} << 63, ~uint64_t{0}})
    EXPECT_EQ(error_of([&] { Binutils::uint64_to_int("sh_size", bad); }),
              error(Binutils::Unsupported{"sh_size", static_cast<int64_t>(bad)}));
}

TEST(BinutilsBytes, NameAt) {
  const std::string buf = std::string("ABCDEFGHIJ\0tail", 15);
  EXPECT_EQ(Binutils::name_at(8, buf, 0), "ABCDEFGH");
  EXPECT_EQ(Binutils::name_at(std::nullopt, buf, 0), "ABCDEFGHIJ");
  EXPECT_EQ(Binutils::name_at(std::nullopt, buf, 11), "tail");  // stops at the buffer's end
  EXPECT_EQ(Binutils::name_at(8, buf, 12), "ail");
  EXPECT_EQ(Binutils::name_at(std::nullopt, buf, 10), "");
  EXPECT_EQ(Binutils::name_at(std::nullopt, buf, 15), "");
  EXPECT_EQ(error_of([&] { Binutils::name_at(std::nullopt, buf, 16); }),
            error(Binutils::Out_of_range_constant{"0x10"}));
  EXPECT_EQ(error_of([&] { Binutils::name_at(8, buf, -1); }).index(), 3u);
}

TEST(BinutilsBytes, FieldsInBothByteOrders) {
  using Binutils::bitness;
  using Binutils::endianness;
  const Binutils::decoder le32{nullptr, endianness::LE, bitness::B32};
  const Binutils::decoder be64{nullptr, endianness::BE, bitness::B64};
  const std::string buf("\x01\x02\x03\x04\x05\x06\x07\x88\xff\xff\xff\xff", 12);
  EXPECT_EQ(Binutils::get_uint16(le32, buf, 0), 0x0201);
  EXPECT_EQ(Binutils::get_uint16(be64, buf, 0), 0x0102);
  EXPECT_EQ(Binutils::get_uint32(le32, buf, 1), 0x05040302u);
  EXPECT_EQ(Binutils::get_uint32(be64, buf, 1), 0x02030405u);
  EXPECT_EQ(Binutils::get_uint64(le32, buf, 0), 0x8807060504030201u);
  EXPECT_EQ(Binutils::get_uint64(be64, buf, 0), 0x0102030405060788u);
  EXPECT_EQ(Binutils::get_uint("f", le32, buf, 8), 4294967295);
  EXPECT_EQ(Binutils::get_word(le32, buf, 8), 4294967295u);
  EXPECT_EQ(Binutils::get_word(be64, buf, 4), 0x05060788ffffffffu);
  EXPECT_EQ(Binutils::get_uint8(buf, 7), 0x88);
}

TEST(BinutilsBytes, FieldsOutsideTheBufferAreBoundsFailures) {
  const Binutils::decoder d{nullptr, Binutils::endianness::LE, Binutils::bitness::B64};
  const std::string buf(8, 'x');
  EXPECT_NO_THROW(Binutils::get_uint64(d, buf, 0));
  EXPECT_THROW(Binutils::get_uint64(d, buf, 1), Invalid_argument);
  EXPECT_THROW(Binutils::get_word(d, buf, 4), Invalid_argument);
  EXPECT_THROW(Binutils::get_uint16(d, buf, 7), Invalid_argument);
  EXPECT_THROW(Binutils::get_uint32(d, buf, -1), Invalid_argument);
  EXPECT_THROW(Binutils::get_uint8(buf, 8), Invalid_argument);
  EXPECT_THROW(Binutils::get_uint16(d, std::string(), 0), Invalid_argument);
}

TEST(BinutilsBytes, LoadBytesMeetsEndOfFile) {
  test::temp_dir dir;
  test::write_file(dir.file("f"), "0123456789");
  auto ic = open_in_bin(dir.file("f"));
  const Binutils::decoder d{ic.get(), Binutils::endianness::LE, Binutils::bitness::B32};
  EXPECT_EQ(Binutils::load_bytes(d, 2, 3), "234");
  EXPECT_EQ(Binutils::load_bytes(d, 7, 3), "789");
  EXPECT_EQ(Binutils::load_bytes(d, 1000, 0), "");
  EXPECT_THROW(Binutils::load_bytes(d, 8, 3), End_of_file);
  EXPECT_THROW(Binutils::load_bytes(d, 11, 1), End_of_file);
  // Lengths and offsets from a hostile file: no allocation, no failing seek.
  EXPECT_THROW(Binutils::load_bytes(d, 0, (int64_t{1} << 62) - 1), End_of_file);
  EXPECT_THROW(Binutils::load_bytes(d, ~uint64_t{0}, 4), End_of_file);
  EXPECT_THROW(Binutils::load_bytes(d, ~uint64_t{0} - 2, 4), End_of_file);
}

TEST(BinutilsBytes, Finders) {
  const std::vector<int> v{1, 4, 6, 9};
  const int* even = Binutils::array_find([](int x) { return x % 2 == 0; }, v);
  ASSERT_NE(even, nullptr);
  EXPECT_EQ(*even, 4);
  EXPECT_EQ(Binutils::array_find([](int x) { return x > 9; }, v), nullptr);
  auto half = [](int x) { return x % 2 == 0 ? std::optional<int>(x / 2) : std::nullopt; };
  EXPECT_EQ(Binutils::array_find_map(half, v), std::optional<int>(2));
  EXPECT_EQ(Binutils::array_find_map(half, std::vector<int>{1, 3}), std::nullopt);
}

// ---- Reading files ----

class BinutilsFile : public testing::Test {
 protected:
  test::temp_dir dir_;
  int n_ = 0;

  std::string file(const std::string& bytes) {
    std::string path = dir_.file("obj" + std::to_string(n_++));
    test::write_file(path, bytes);
    return path;
  }
  result<Binutils::t, error> read(const std::string& bytes) { return Binutils::read(file(bytes)); }
  Binutils::t ok(const std::string& bytes) {
    auto r = read(bytes);
    if (r.is_error()) {
      ADD_FAILURE() << "read failed: " << error_to_string(r.error());
      return {[](const std::string&) { return false; },
              [](const std::string&) { return std::optional<int64_t>(); }};
    }
    return r.value();
  }
  std::string failure(const std::string& bytes) {
    auto r = read(bytes);
    if (r.is_ok()) return "(read)";
    return error_to_string(r.error());
  }
};

TEST_F(BinutilsFile, FormatDetection) {
  EXPECT_EQ(failure(""), "Truncated file");
  EXPECT_EQ(failure("\x7f" "EL"), "Truncated file");
  EXPECT_EQ(failure("abcdefgh"), "Unrecognized magic: 0x61 0x62 0x63 0x64");
  EXPECT_EQ(failure("\xca\xfe\xba\xbe rest"), "Unrecognized magic: 0xca 0xfe 0xba 0xbe");
  // M and Z, whatever follows: PE/COFF, which finds no signature where offset 60 points.
  EXPECT_EQ(failure("MZ.."), "Truncated file");
  std::string mz = "MZ" + std::string(58, 'x');
  mz += std::string("\x40\x00\x00\x00", 4) + "ELF?xxxxxxxxxxxxxxxxxxxxxxxxxxxxx";
  EXPECT_EQ(failure(mz), "Unrecognized magic: 0x45 0x4c 0x46 0x3f");
}

TEST_F(BinutilsFile, MissingFileIsTheSystemsError) {
  EXPECT_THROW(Binutils::read(dir_.file("absent.so")), Sys_error);
}

TEST_F(BinutilsFile, QueriesOutliveTheFile) {
  const std::string path = file(test::make_elf({.symbols = {{"alpha", 0x401104, 1}}}));
  auto r = Binutils::read(path);
  ASSERT_TRUE(r.is_ok());
  std::filesystem::remove(path);
  EXPECT_TRUE(Binutils::defines_symbol(r.value(), "alpha"));
  EXPECT_EQ(Binutils::symbol_offset(r.value(), "alpha"), 0x104);
}

// ---- ELF ----

struct elf_variant {
  bool b64;
  bool big_endian;
};
const elf_variant elf_variants[] = {{false, false}, {false, true}, {true, false}, {true, true}};

std::vector<test::elf_symbol> sample_elf_symbols() {
  return {{"alpha", 0x401100, 1},
          {"beta", 0x401108, 1},
          {"imported", 0, 0},
          {"absolute", 5, 0xfff1},
          {"beta", 0x401110, 1}};
}

TEST_F(BinutilsFile, ElfSymbolsInEveryClassAndByteOrder) {
  for (const elf_variant& v : elf_variants) {
    SCOPED_TRACE(testing::Message() << "64-bit " << v.b64 << ", big-endian " << v.big_endian);
    for (bool extended : {false, true}) {
      Binutils::t b = ok(test::make_elf({.b64 = v.b64,
                                         .big_endian = v.big_endian,
                                         .symbols = sample_elf_symbols(),
                                         .extended_numbering = extended}));
      EXPECT_TRUE(Binutils::defines_symbol(b, "alpha"));
      EXPECT_TRUE(Binutils::defines_symbol(b, "absolute"));
      EXPECT_FALSE(Binutils::defines_symbol(b, "imported"));
      EXPECT_FALSE(Binutils::defines_symbol(b, "alph"));
      EXPECT_FALSE(Binutils::defines_symbol(b, "_alpha"));
      // .text lies at file offset 0x100 and address 0x401100; the first "beta" wins.
      EXPECT_EQ(Binutils::symbol_offset(b, "alpha"), 0x100);
      EXPECT_EQ(Binutils::symbol_offset(b, "beta"), 0x108);
      EXPECT_EQ(Binutils::symbol_offset(b, "imported"), std::nullopt);
      // A reserved section index names no section.
      EXPECT_THROW(Binutils::symbol_offset(b, "absolute"), Invalid_argument);
    }
  }
}

TEST_F(BinutilsFile, ElfOffsetIsTheValueWhenAddressAndOffsetAgree) {
  Binutils::t b = ok(test::make_elf(
      {.symbols = {{"f", 0x1234, 1}}, .text_addr = 0x1000, .text_offset = 0x1000}));
  EXPECT_EQ(Binutils::symbol_offset(b, "f"), 0x1234);
}

TEST_F(BinutilsFile, ElfWithoutUsableTables) {
  const std::vector<test::elf_symbol> syms = sample_elf_symbols();
  const test::elf_options cases[] = {
      {.symbols = syms, .sections = false},           // no section table
      {.symbols = syms, .shstrndx = 0},               // no section names
      {.symbols = syms, .dynstr = false},             // no .dynstr
      {.b64 = false, .symbols = syms, .sections = false},
  };
  for (const test::elf_options& o : cases) {
    Binutils::t b = ok(test::make_elf(o));
    EXPECT_FALSE(Binutils::defines_symbol(b, "alpha"));
    EXPECT_EQ(Binutils::symbol_offset(b, "alpha"), std::nullopt);
  }
}

TEST_F(BinutilsFile, ElfErrors) {
  const std::vector<test::elf_symbol> syms = sample_elf_symbols();
  const std::string good = test::make_elf({.symbols = syms});
  auto patched = [&](size_t at, char byte) {
    std::string s = good;
    s[at] = byte;
    return s;
  };
  EXPECT_EQ(failure(patched(4, 3)), "Unsupported: ELFCLASS: 0x3");
  EXPECT_EQ(failure(patched(5, 0)), "Unsupported: ELFDATA: 0x0");
  std::string both = patched(4, 0);
  both[5] = 7;
  EXPECT_EQ(failure(both), "Unsupported: ELFCLASS: 0x0");
  // The entry size is checked before the string table is looked for.
  EXPECT_EQ(failure(test::make_elf({.symbols = syms, .dynsym_entsize = 0, .dynstr = false})),
            "Out of range constant: sh_entsize=0");
  EXPECT_EQ(failure(test::make_elf({.symbols = syms, .dynsym_size = uint64_t{1} << 63})),
            "Unsupported: sh_size: 0x8000000000000000");
  EXPECT_EQ(failure(test::make_elf({.symbols = syms, .dynsym_entsize = ~uint64_t{0}})),
            "Unsupported: sh_entsize: 0xffffffffffffffff");
  // A symbol table larger than the file.
  EXPECT_EQ(failure(test::make_elf({.symbols = syms, .dynsym_size = 0x10000000})),
            "Truncated file");
  // A symbol name past the end of .dynstr (st_name of symbol 1 in a 64-bit file).
  test::elf_layout at;
  std::string far_name = test::make_elf({.symbols = syms}, &at);
  far_name[at.dynsym_at + 24 + 1] = 0x10;
  EXPECT_EQ(failure(far_name), "Out of range constant: 0x1001");
}

TEST_F(BinutilsFile, ElfBoundsFailuresReachTheCaller) {
  const std::vector<test::elf_symbol> syms = sample_elf_symbols();
  // A section-name index beyond the table.
  EXPECT_THROW(read(test::make_elf({.symbols = syms, .shstrndx = 9})), Invalid_argument);
  // Section headers too short for their fields.
  test::byte_writer w{false, test::make_elf({.symbols = syms})};
  w.put(58, 8, 2);
  EXPECT_THROW(read(w.s), Invalid_argument);
  // Symbol entries too short for their fields: the last one's value lies past the table.
  EXPECT_THROW(read(test::make_elf({.symbols = {{"a", 1, 1}, {"b", 2, 1}}, .dynsym_entsize = 8})),
               Invalid_argument);
}

TEST_F(BinutilsFile, ElfHostileCountsFailQuickly) {
  // A count from section header 0 of nearly 2^62 sections: the table is longer than the file.
  test::elf_layout at;
  test::byte_writer w{
      false, test::make_elf({.symbols = sample_elf_symbols(), .extended_numbering = true}, &at)};
  w.put(at.shoff + 32, (uint64_t{1} << 62) - 1, 8);
  EXPECT_EQ(failure(w.s), "Truncated file");
  // 65535 sections of 0 bytes: an empty table, whose first field is out of bounds.
  w = {false, test::make_elf({.symbols = sample_elf_symbols()})};
  w.put(58, 0, 2);
  w.put(60, 0xffff, 2);
  EXPECT_THROW(read(w.s), Invalid_argument);
}

// ---- Mach-O ----

std::vector<test::macho_symbol> sample_macho_symbols() {
  return {{"_undef", 0x01, 0},    {"_local", 0x0e, 0x10}, {"abc", 0x0f, 0x20},
          {"_abc", 0x0f, 0x1000}, {"_ext", 0x1f, 0x2000}, {"_abc", 0x0f, 0x3000}};
}

TEST_F(BinutilsFile, MachOSymbolsInEveryClassAndByteOrder) {
  for (const elf_variant& v : elf_variants) {
    SCOPED_TRACE(testing::Message() << "64-bit " << v.b64 << ", big-endian " << v.big_endian);
    const uint64_t high = v.b64 ? 0x100000000 : 0;
    std::vector<test::macho_symbol> syms = sample_macho_symbols();
    syms[4].value += high;
    Binutils::t b =
        ok(test::make_macho({.b64 = v.b64, .big_endian = v.big_endian, .symbols = syms}));
    EXPECT_TRUE(Binutils::defines_symbol(b, "abc"));  // stored as _abc
    EXPECT_TRUE(Binutils::defines_symbol(b, "ext"));
    EXPECT_FALSE(Binutils::defines_symbol(b, "undef"));
    EXPECT_FALSE(Binutils::defines_symbol(b, "local"));
    EXPECT_FALSE(Binutils::defines_symbol(b, "_abc"));
    EXPECT_EQ(Binutils::symbol_offset(b, "abc"), 0x1000);
    EXPECT_EQ(Binutils::symbol_offset(b, "ext"), static_cast<int64_t>(0x2000 + high));
    EXPECT_EQ(Binutils::symbol_offset(b, "local"), std::nullopt);
  }
}

TEST_F(BinutilsFile, MachOWithoutSymbolTable) {
  Binutils::t b = ok(test::make_macho({.symbols = sample_macho_symbols(), .symtab = false}));
  EXPECT_FALSE(Binutils::defines_symbol(b, "abc"));
  EXPECT_EQ(Binutils::symbol_offset(b, "abc"), std::nullopt);
}

TEST_F(BinutilsFile, MachOErrors) {
  const std::string good = test::make_macho({.symbols = sample_macho_symbols()});
  const size_t symtab_cmd = 32 + 24;
  test::byte_writer w{false, good};
  // A name offset past the string table (n_strx of the first symbol).
  const size_t symoff = 32 + 48;
  w.put(symoff, 0x999, 4);
  EXPECT_EQ(failure(w.s), "Out of range constant: 0x999");
  // A string table that runs past the end of the file.
  w = {false, good};
  w.put(symtab_cmd + 20, 0x7fffffff, 4);
  EXPECT_EQ(failure(w.s), "Truncated file");
  // More symbols than the file holds.
  w = {false, good};
  w.put(symtab_cmd + 12, 0xffffffff, 4);
  EXPECT_EQ(failure(w.s), "Truncated file");
  // More commands than the command area holds: the next command's fields lie outside it.
  EXPECT_THROW(read(test::make_macho({.symbols = sample_macho_symbols(), .ncmds = 3})),
               Invalid_argument);
  EXPECT_THROW(read(test::make_macho({.symbols = sample_macho_symbols(), .first_cmdsize = 0x1000})),
               Invalid_argument);
}

TEST_F(BinutilsFile, MachOCommandOfSizeZeroRepeatedFourBillionTimes) {
  // Every command is the first one again; the reader must not walk them all.
  Binutils::t b = ok(test::make_macho(
      {.symbols = sample_macho_symbols(), .ncmds = 0xffffffff, .first_cmdsize = 0}));
  EXPECT_FALSE(Binutils::defines_symbol(b, "abc"));
}

// ---- PE/COFF ----

TEST_F(BinutilsFile, PeExportsIn32And64BitImages) {
  for (bool b64 : {false, true}) {
    SCOPED_TRACE(b64 ? "PE32+" : "PE32");
    const uint64_t base = b64 ? 0x180000000 : 0x10000000;
    const test::pe_file f = test::make_pe({.b64 = b64,
                                           .image_base = base,
                                           .exports = {{"alpha", base + 0x2004, {}},
                                                       {"beta", base + 0x2010, {}},
                                                       {"alpha", base + 0x2008, {}}}});
    Binutils::t b = ok(f.bytes);
    EXPECT_TRUE(Binutils::defines_symbol(b, "alpha"));
    EXPECT_TRUE(Binutils::defines_symbol(b, "beta"));
    EXPECT_FALSE(Binutils::defines_symbol(b, "_alpha"));
    EXPECT_FALSE(Binutils::defines_symbol(b, "gamma"));
    EXPECT_EQ(Binutils::symbol_offset(b, "alpha"), static_cast<int64_t>(f.data_pointer + 4));
    EXPECT_EQ(Binutils::symbol_offset(b, "beta"), static_cast<int64_t>(f.data_pointer + 0x10));
    EXPECT_EQ(Binutils::symbol_offset(b, "gamma"), std::nullopt);
  }
}

TEST_F(BinutilsFile, PeWithoutExportTableOrData) {
  const std::vector<test::pe_export> exports{{"alpha", 0x180002004, {}}};
  Binutils::t none = ok(test::make_pe({.exports = exports, .exptbl = false}).bytes);
  EXPECT_FALSE(Binutils::defines_symbol(none, "alpha"));
  EXPECT_EQ(Binutils::symbol_offset(none, "alpha"), std::nullopt);
  Binutils::t no_data = ok(test::make_pe({.exports = exports, .data = false}).bytes);
  EXPECT_TRUE(Binutils::defines_symbol(no_data, "alpha"));
  EXPECT_EQ(Binutils::symbol_offset(no_data, "alpha"), std::nullopt);
}

TEST_F(BinutilsFile, PeNameAddresses) {
  const uint64_t base = 0x180000000, va = 0x3000;
  // The name address B + V + 8 reads the name at byte 8 of the section: the export's own
  // address word, 0x41 then zeros.
  Binutils::t b = ok(test::make_pe({.exports = {{"a", 0x41, base + va + 8}}}).bytes);
  EXPECT_FALSE(Binutils::defines_symbol(b, "a"));
  EXPECT_TRUE(Binutils::defines_symbol(b, "A"));
  EXPECT_EQ(failure(test::make_pe({.exports = {{"a", 1, base + va - 1}}}).bytes),
            "Unsupported: exptbl name offset: 0xffffffffffffffff");
  EXPECT_EQ(failure(test::make_pe({.exports = {{"a", 1, base + va + 0x500}}}).bytes),
            "Out of range constant: 0x500");
}

TEST_F(BinutilsFile, PeErrors) {
  const std::vector<test::pe_export> exports{{"alpha", 0x180002004, {}}};
  EXPECT_EQ(failure(test::make_pe({.exports = exports, .signature = std::string("PF\1\0", 4)}).bytes),
            "Unrecognized magic: 0x50 0x46 0x01 0x00");
  EXPECT_EQ(failure(test::make_pe({.exports = exports, .machine = 0x1234}).bytes),
            "Unsupported: MACHINETYPE: 0x1234");
  EXPECT_EQ(failure(test::make_pe({.exports = exports, .optional_header_size = 0}).bytes),
            "Out of range constant: SizeOfOptionalHeader=0");
  EXPECT_EQ(failure(test::make_pe({.exports = exports, .optional_header_magic = 0x107}).bytes),
            "Unsupported: optional_header_magic: 0x107");
  EXPECT_EQ(failure(test::make_pe({.exports = exports, .numexports = ~uint64_t{0}}).bytes),
            "Unsupported: numexports: 0xffffffffffffffff");
  // A signature offset past the end of the file.
  std::string far = test::make_pe({.exports = exports}).bytes;
  far[0x3f] = '\x7f';
  EXPECT_EQ(failure(far), "Truncated file");
  // A count of exports far beyond the section: the pairs run out of it.
  EXPECT_THROW(read(test::make_pe({.exports = exports, .numexports = uint64_t{1} << 40}).bytes),
               Invalid_argument);
}

// ---- Damaged files of every format ----

std::vector<std::pair<std::string, std::string>> sample_files() {
  std::vector<std::pair<std::string, std::string>> files;
  for (const elf_variant& v : elf_variants) {
    files.emplace_back("elf", test::make_elf({.b64 = v.b64,
                                              .big_endian = v.big_endian,
                                              .symbols = sample_elf_symbols(),
                                              .text_offset = 0}));
    files.emplace_back("macho", test::make_macho({.b64 = v.b64,
                                                  .big_endian = v.big_endian,
                                                  .symbols = sample_macho_symbols()}));
  }
  for (bool b64 : {false, true})
    files.emplace_back("pe", test::make_pe({.b64 = b64,
                                            .image_base = 0x10000000,
                                            .exports = {{"alpha", 0x10002004, {}},
                                                        {"beta", 0x10002008, {}}}})
                                 .bytes);
  return files;
}

TEST_F(BinutilsFile, EveryTruncationIsReported) {
  for (const auto& [format, bytes] : sample_files()) {
    ASSERT_TRUE(read(bytes).is_ok()) << format;
    for (size_t n = 0; n < bytes.size(); ++n)
      ASSERT_EQ(failure(bytes.substr(0, n)), "Truncated file") << format << " cut at " << n;
  }
}

// Any single damaged byte gives a result, an error or a bounds failure, before or during the
// queries; nothing else escapes and nothing crashes.
TEST_F(BinutilsFile, DamagedBytesNeverCrash) {
  const char* names[] = {"alpha", "beta", "abc", "ext", "absolute", "imported", ""};
  for (const auto& [format, bytes] : sample_files()) {
    for (size_t i = 0; i < bytes.size(); ++i) {
      for (char c : {'\x00', '\xff', static_cast<char>(bytes[i] ^ 0x40)}) {
        std::string damaged = bytes;
        damaged[i] = c;
        try {
          auto r = read(damaged);
          if (r.is_error()) continue;
          for (const char* name : names) {
            try {
              Binutils::defines_symbol(r.value(), name);
              Binutils::symbol_offset(r.value(), name);
            } catch (const Invalid_argument&) {
            }
          }
        } catch (const Invalid_argument& e) {
          ASSERT_EQ(e.text(), "index out of bounds") << format << " byte " << i;
        }
      }
    }
  }
}

// ---- Real shared libraries ----

std::optional<std::string> find_program(const std::string& name) {
  const char* path = std::getenv("PATH");
  std::stringstream dirs(path ? path : "/usr/bin:/bin");
  std::string dir;
  while (std::getline(dirs, dir, ':')) {
    std::string candidate = (dir.empty() ? "." : dir) + "/" + name;
    if (access(candidate.c_str(), X_OK) == 0) return candidate;
  }
  return std::nullopt;
}

// The C library of this machine: where Debian keeps it, or where the C compiler finds it.
std::optional<std::string> find_libc() {
  for (const char* p : {"/lib/x86_64-linux-gnu/libc.so.6", "/usr/lib/x86_64-linux-gnu/libc.so.6",
                        "/lib64/libc.so.6", "/usr/lib64/libc.so.6"})
    if (std::filesystem::is_regular_file(p)) return p;
  for (const char* cc : {"gcc", "cc", "clang"}) {
    if (auto compiler = find_program(cc)) {
      test::process_result r = test::run_command({*compiler, "-print-file-name=libc.so.6"});
      std::string p = r.out.substr(0, r.out.find('\n'));
      if (r.status == 0 && std::filesystem::is_regular_file(p)) return p;
    }
  }
  return std::nullopt;
}

// The dynamic symbol names that nm lists with this option, without their version suffixes.
std::set<std::string> nm_names(const std::string& nm, const std::string& lib,
                               const std::string& option) {
  test::process_result r = test::run_command({nm, "-D", option, lib});
  EXPECT_EQ(r.status, 0) << r.err;
  std::set<std::string> names;
  std::istringstream lines(r.out);
  std::string line;
  while (std::getline(lines, line)) {
    std::istringstream words(line);
    std::string word, last;
    while (words >> word) last = word;
    if (!last.empty()) names.insert(last.substr(0, last.find('@')));
  }
  return names;
}

void expect_agrees_with_nm(const std::string& nm, const std::string& lib) {
  SCOPED_TRACE(lib);
  auto r = Binutils::read(lib);
  ASSERT_TRUE(r.is_ok()) << error_to_string(r.error());
  const std::set<std::string> defined = nm_names(nm, lib, "--defined-only");
  ASSERT_FALSE(defined.empty());
  for (const std::string& name : defined)
    EXPECT_TRUE(Binutils::defines_symbol(r.value(), name)) << name;
  for (const std::string& name : nm_names(nm, lib, "--undefined-only"))
    if (!defined.count(name)) {
      EXPECT_FALSE(Binutils::defines_symbol(r.value(), name)) << name;
    }
  EXPECT_FALSE(Binutils::defines_symbol(r.value(), "tavik_no_such_symbol"));
}

TEST(BinutilsSystem, AgreesWithNmOnTheCLibrary) {
  auto nm = find_program("nm");
  auto libc = find_libc();
  if (!nm || !libc) GTEST_SKIP() << "nm or the C library not found";
  expect_agrees_with_nm(*nm, *libc);
  auto r = Binutils::read(*libc);
  ASSERT_TRUE(r.is_ok());
  for (const char* name : {"malloc", "printf", "memcpy"})
    if (Binutils::defines_symbol(r.value(), name)) {
      EXPECT_NE(Binutils::symbol_offset(r.value(), name), std::nullopt) << name;
    }
}

TEST(BinutilsSystem, OffsetOfDataInALibraryBuiltHere) {
  auto cc = find_program("gcc");
  if (!cc) cc = find_program("cc");
  auto nm = find_program("nm");
  if (!cc || !nm) GTEST_SKIP() << "no C compiler or nm";
  test::temp_dir dir;
  test::write_file(dir.file("lib.c"),
                   "const char tavik_marker[] = \"marker text of the test\";\n"
                   "int tavik_counter = 42;\n"
                   "extern int tavik_imported(void);\n"
                   "int tavik_caller(void) { return tavik_imported() + tavik_counter; }\n");
  const std::string lib = dir.file("libmarker.so");
  test::process_result built =
      test::run_command({*cc, "-shared", "-fPIC", "-o", lib, dir.file("lib.c")});
  if (built.status != 0) GTEST_SKIP() << "the C compiler failed: " << built.err;
  expect_agrees_with_nm(*nm, lib);
  auto r = Binutils::read(lib);
  ASSERT_TRUE(r.is_ok());
  EXPECT_TRUE(Binutils::defines_symbol(r.value(), "tavik_caller"));
  EXPECT_FALSE(Binutils::defines_symbol(r.value(), "tavik_imported"));
  std::optional<int64_t> at = Binutils::symbol_offset(r.value(), "tavik_marker");
  ASSERT_NE(at, std::nullopt);
  const std::string contents = test::read_file(lib);
  ASSERT_LT(*at, static_cast<int64_t>(contents.size()));
  EXPECT_EQ(contents.substr(static_cast<size_t>(*at), 23), "marker text of the test");
  at = Binutils::symbol_offset(r.value(), "tavik_counter");
  ASSERT_NE(at, std::nullopt);
  EXPECT_EQ(contents.substr(static_cast<size_t>(*at), 4), std::string("\x2a\0\0\0", 4));
}

}  // namespace
}  // namespace tavik
