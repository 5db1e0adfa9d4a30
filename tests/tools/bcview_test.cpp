/*
 * Runs the bcview program on bytecode files built in memory and compares its listing with the
 * expected text, character for character. The fixture writes one object file and two executables,
 * and obj_code and exe_code hold the listings that belong to them. Code, relocations, events and
 * expected text are tied together by position: a word is four bytes, listings count words, and
 * relocations and events count bytes. Inserting an instruction therefore shifts the offsets,
 * targets and expected lines after it. The later tests build their own files for constants,
 * damaged input, cycles and deep nesting.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "tavik/bytecomp/instruct.h"
#include "tavik/bytecomp/opcodes.h"
#include "tavik/bytecomp/symtable.h"
#include "tavik/runtime/custom.h"
#include "tavik/runtime/extern.h"
#include "tests/support/executables.h"
#include "tests/support/objects.h"
#include "tests/support/process.h"

namespace tavik {
namespace {

using namespace Opcodes;
using Zqo_format::Reloc_getglobal;
using Zqo_format::Reloc_literal;
using Zqo_format::Reloc_primitive;
using Zqo_format::Reloc_setglobal;

// Appends the highest byte first, whatever the byte order of the machine: 8 becomes 00 00 00 08.
// The cast to unsigned makes the shift of a negative number well defined.
std::string be32(int32_t n) {
  std::string out;
  for (int shift = 24; shift >= 0; shift -= 8)
    out += static_cast<char>(static_cast<uint32_t>(n) >> shift);
  return out;
}

// A "DBUG" section: per unit its origin, its events and one more value.
std::string debug_section(
    const std::vector<std::pair<int32_t, std::vector<Instruct::debug_event>>>& units) {
  // The number of units comes first, so a reader knows how often the group below repeats.
  std::string out = be32(static_cast<int32_t>(units.size()));
  for (const auto& [origin, events] : units) {
    out += be32(origin);
    out += Instruct::debug_events_to_bytes(events);
    // The extra value has to be there although its content does not matter: a reader must get past
    // it to find the next unit's origin.
    Obj::heap h;
    out += Obj::vesk_output_value_to_bytes(h.of_string("unused"));
  }
  return out;
}

// The one block of tag 200 and one field (a 32-bit block header) becomes an abstract block.
std::string with_abstract_tag(std::string bytes) {
  // After the marker byte 08 comes 0x000004C8, which is the size 1 shifted left by ten bits
  // (0x400) plus the tag 200 (0xC8). The length is given because the text contains NULs.
  const std::string header("\x08\x00\x00\x04\xC8", 5);
  size_t at = bytes.find(header);
  EXPECT_NE(at, std::string::npos);
  // A second match would leave it open which block to change, so another value in the data must
  // not produce the same five bytes.
  EXPECT_EQ(bytes.find(header, at + 1), std::string::npos);
  // The checks above do not stop the function, hence the test before writing. The tag is the last
  // of the five bytes, at offset 4.
  if (at != std::string::npos) bytes[at + 4] = static_cast<char>(Obj::Abstract_tag);
  return bytes;
}

std::string start_line(const std::string& f) { return "## start of tavik dump of \"" + f + "\"\n"; }
std::string end_line(const std::string& f) { return "## end of tavik dump of \"" + f + "\"\n"; }

// Each test starts with fresh copies of the three files: an object file, an executable with debug
// events, and the same executable without its DBUG section and preamble.
class BcviewTest : public testing::Test {
 protected:
  void SetUp() override {
    write_object();
    write_exe();
  }

  // An object file whose operands are named by its relocations, with debug events.
  void write_object() {
    test::object_unit u;
    // The numbers on the right are word positions. Operands that name something hold 0 and get
    // their meaning from the relocation at their own byte offset. BRANCH counts from its operand:
    // word 16 plus -3 gives the 13 of the listing.
    u.code = test::words({
        CONST0,                // 0
        PUSHGETGLOBAL, 0,      // 1
        GETGLOBAL, 0,          // 3
        SETGLOBAL, 0,          // 5
        C_CALL1, 0,            // 7
        C_CALLN, 3, 0,         // 9: no relocation for the primitive
        GETGLOBALFIELD, 0, 2,  // 12: a relocation of the wrong kind
        BRANCH, -3,            // 15
        STOP,                  // 17
    });
    auto* str =
        test::base_constant(arena, Asttypes::Const_string{"s", Location::none, std::nullopt});
    // Each offset is four times the word of an operand: 8 is word 2, the operand of PUSHGETGLOBAL.
    // Offset 52 is word 13, where GETGLOBALFIELD reads a global but finds a Reloc_setglobal. Word
    // 11, the primitive of C_CALLN, would need offset 44, which is left out.
    u.relocs = {
        {Reloc_getglobal{test::global_ident(arena, "Stdlib")}, 8},
        {Reloc_literal{test::block_constant(
             arena, 0, {test::base_constant(arena, Asttypes::Const_int{1}), str})},
         16},
        {Reloc_setglobal{test::local_ident(arena, "x", 4)}, 24},
        {Reloc_primitive{"vesk_foo"}, 32},
        {Reloc_setglobal{test::global_ident(arena, "y")}, 52},
        // A later relocation at the same offset is never the one found.
        {Reloc_primitive{"shadowed"}, 32},
    };
    u.debug = true;
    // Positions are bytes, so 12 is word 3. Columns are offsets less the start of the line: 12 -
    // 10 and 15 - 10 give characters 2-5. For the event on two lines the end is 63 - 20 = 43, not
    // 63 - 60 = 3.
    u.events = {
        test::event(0, test::loc("a.qx", 3, 10, 12, 15)),
        test::event(12, test::loc("b.qx", 1, 0, 4, 9)),
        // Spans two lines: the end column still counts from the start line.
        test::event(12, {{interned_string("c.qx"), 2, 20, 25},
                         {interned_string("c.qx"), 4, 60, 63},
                         false}),
    };
    test::write_object_file(obj, u);
  }

  // An executable with all the sections bcview reads.
  void write_exe() {
    Obj::heap h;
    Obj::object* fa = h.float_array(2);
    fa->doubles()[0] = 1.0;
    fa->doubles()[1] = 2.0;
    // Placed twice in slot 9. It must be printed in full both times, since a block met again is a
    // cycle only while it is still being printed.
    Obj::t inner = h.block_of(1, {Obj::t::of_int(5)});
    // The writer refuses abstract blocks: a tag-200 block stands in and gets its tag below.
    Obj::t abstract = h.block_of(200, {Obj::t::of_int(0)});
    // The index of a slot is the global number used in the code below, and its value is expected
    // in exe_code at word 2i. Adding a slot moves the code that follows.
    std::vector<Obj::t> slots = {
        Obj::t::of_int(42),                                     // 0: named Stdlib
        h.block_of(0, {Obj::t::of_int(1), Obj::t::of_int(2)}),  // 1
        h.of_string("a\"b\n"),                                  // 2
        Obj::t::of_object(h.float_(1.5)),                       // 3
        Obj::t::of_object(fa),                                  // 4
        Obj::box_int32(h, -7),                                  // 5
        Obj::box_int64(h, 5),                                   // 6
        Obj::box_nativeint(h, 9),                               // 7
        Obj::atom(3),                                           // 8
        h.block_of(0, {inner, inner, h.of_string("x")}),        // 9: shared, not cyclic
        abstract,                                               // 10
        Obj::t::of_int(-3),                                     // 11: named x
        Obj::t::of_object(h.float_(1.0 / 3)),                   // 12
        Obj::t::of_object(h.float_(1e20)),                      // 13
    };
    Obj::object* data = h.block(0, slots.size());
    for (size_t i = 0; i < slots.size(); ++i) data->fields()[i] = slots[i];

    Symtable::stored_global_map symb;
    // The count covers the 14 slots, though only two have names. A named slot is shown by its
    // name, so the values 42 and -3 do not appear in the listing.
    symb.count = Obj::t::of_int(static_cast<int64_t>(slots.size()));
    symb.map.bindings = {{test::global_ident(arena, "Stdlib"), 0},
                         {test::local_ident(arena, "x", 1), 11}};

    std::vector<int64_t> code;
    // Loads each slot once, which fills words 0 to 27 and makes the listing show each kind of
    // value.
    for (int64_t i = 0; i < static_cast<int64_t>(slots.size()); ++i)
      code.insert(code.end(), {GETGLOBAL, i});  // words 2i, 2i + 1
    code.insert(code.end(), {
                                PUSHGETGLOBAL,
                                99,  // 28
                                SETGLOBAL,
                                11,  // 30
                                SETGLOBAL,
                                1,  // 32
                                SETGLOBAL,
                                500,  // 34
                                GETGLOBALFIELD,
                                0,
                                3,  // 36
                                C_CALL2,
                                1,  // 39
                                C_CALL1,
                                7,  // 41
                                C_CALLN,
                                2,
                                0,  // 43
                                SWITCH,
                                2 * 65536 + 3,
                                1,
                                2,
                                3,
                                -1,
                                0,  // 46: origin 48
                                SWITCH,
                                0,  // 53
                                CLOSUREREC,
                                2,
                                1,
                                4,
                                -2,  // 55: origin 58
                                CLOSURE,
                                2,
                                -4,  // 60: target 58
                                GETPUBMET,
                                -5,
                                77,  // 63
                                CONSTINT,
                                -1,  // 66
                                ACC,
                                4,  // 68
                                APPTERM,
                                2,
                                3,  // 70
                                BEQ,
                                7,
                                3,  // 73: target 78
                                BULTINT,
                                1,
                                0,  // 76: target 78
                                PUSHTRAP,
                                0,           // 79: target 80
                                200,         // 81
                                4294967295,  // 82
                                STOP,        // 83
                            });
    // The order matters: DBUG must stay at index 4, where it is erased below. In PRIM the two NULs
    // in a row do not use up a number, so vesk_b is primitive 1. The second debug unit starts at
    // byte 8, which puts its event 0 at word 2.
    std::vector<test::section> sections = {
        {"CODE", test::words(code)},
        {"PRIM", std::string("vesk_a\0\0vesk_b\0", 15)},
        {"DATA", with_abstract_tag(Obj::vesk_output_value_to_bytes(Obj::t::of_object(data)))},
        {"SYMB", Symtable::global_map_to_bytes(symb)},
        {"DBUG", debug_section({
                     {0, {test::event(0, test::loc("m.qx", 7, 100, 104, 110))}},
                     {8, {test::event(0, test::loc("n.qx", 9, 0, 1, 2))}},  // word 2
                 })},
    };
    test::write_executable(exe, sections, "#!/usr/bin/tavikrun\n");
    sections.erase(sections.begin() + 4);
    // Written without a preamble too, so sections have to be found from the end of the file.
    test::write_executable(exe_nodebug, sections);
  }

  test::process_result bcview(const std::vector<std::string>& args) {
    std::vector<std::string> argv = {test::program_path("bcview")};
    argv.insert(argv.end(), args.begin(), args.end());
    return test::run_command(argv);
  }
  std::string file(const std::string& name) { return dir.file(name); }

  Arena arena;
  test::temp_dir dir;
  // These call file(), which uses `dir`, so `dir` has to be declared before them.
  std::string obj = file("a.zqo"), exe = file("prog"), exe_nodebug = file("prog2");
};

// Byte offset, word number in parentheses, then the relocation, in the order of the object file
// and not sorted. The shadowed entry is therefore listed last, although the code shows only
// vesk_foo.
const std::string obj_relocs =
    "    8    (2)    require    Stdlib\n"
    "    16    (4)    <0>(1, \"s\")\n"
    "    24    (6)    provide    x\n"
    "    32    (8)    prim    vesk_foo\n"
    "    52    (13)    provide    y\n"
    "    32    (8)    prim    shadowed\n";

const std::string obj_locs_0 = "File \"a.qx\", line 3, characters 2-5:\n";
// Both events are at byte 12; the one that comes later in the object file is printed first.
const std::string obj_locs_3 =
    "File \"c.qx\", line 2, characters 5-43:\n"
    "File \"b.qx\", line 1, characters 4-9:\n";

// Location lines stand directly above the instruction at their position. Leaving them out changes
// nothing else, so one text serves runs with and without "-noloc".
std::string obj_code(bool locs) {
  return (locs ? obj_locs_0 : "") +
         "       0  CONST0\n"
         "       1  PUSHGETGLOBAL Stdlib\n" +
         (locs ? obj_locs_3 : "") +
         "       3  GETGLOBAL <0>(1, \"s\")\n"
         "       5  SETGLOBAL x\n"
         "       7  C_CALL1 vesk_foo\n"
         "       9  C_CALLN 3, <no reloc>\n"
         "      12  GETGLOBALFIELD <wrong reloc>, 2\n"
         "      15  BRANCH 13\n"
         "      17  STOP\n";
}

// The std::string around the first instruction is needed: both conditionals give plain character
// pointers, which cannot be added to each other. Operands that the program reads but does not show
// are absent here, such as the function count of CLOSUREREC and the last word of GETPUBMET. The
// empty SWITCH still prints its name and a blank.
std::string exe_code(bool locs) {
  return (locs ? "File \"m.qx\", line 7, characters 4-10:\n" : "") +
         std::string("       0  GETGLOBAL Stdlib\n") +
         (locs ? "File \"n.qx\", line 9, characters 1-2:\n" : "") +
         "       2  GETGLOBAL <0>(1, 2)\n"
         "       4  GETGLOBAL \"a\\\"b\\n\"\n"
         "       6  GETGLOBAL 1.5\n"
         "       8  GETGLOBAL [|1, 2|]\n"
         "      10  GETGLOBAL -7l\n"
         "      12  GETGLOBAL 5L\n"
         "      14  GETGLOBAL 9n\n"
         "      16  GETGLOBAL <3>\n"
         "      18  GETGLOBAL <0>(<1>(5), <1>(5), \"x\")\n"
         "      20  GETGLOBAL <tag 251>\n"
         "      22  GETGLOBAL x\n"
         "      24  GETGLOBAL 0.333333333333\n"
         "      26  GETGLOBAL 1e+20\n"
         "      28  PUSHGETGLOBAL <global table overflow>\n"
         "      30  SETGLOBAL x\n"
         "      32  SETGLOBAL ???\n"
         "      34  SETGLOBAL <global table overflow>\n"
         "      36  GETGLOBALFIELD Stdlib, 3\n"
         "      39  C_CALL2 vesk_b\n"
         "      41  C_CALL1 7\n"
         "      43  C_CALLN 2, vesk_a\n"
         "      46  SWITCH \n"
         "        int 0 -> 49\n"
         "        int 1 -> 50\n"
         "        int 2 -> 51\n"
         "        tag 0 -> 47\n"
         "        tag 1 -> 48\n"
         "      53  SWITCH \n"
         "      55  CLOSUREREC 1, 62, 56\n"
         "      60  CLOSURE 2, 58\n"
         "      63  GETPUBMET -5\n"
         "      66  CONSTINT -1\n"
         "      68  ACC 4\n"
         "      70  APPTERM 2, 3\n"
         "      73  BEQ 7, 78\n"
         "      76  BULTINT 1, 78\n"
         "      79  PUSHTRAP 80\n"
         "      81  *** unknown opcode : 200 (unknown arguments)\n"
         "      82  *** unknown opcode : 4294967295 (unknown arguments)\n"
         "      83  STOP\n";
}

TEST_F(BcviewTest, ObjectFile) {
  // The two options are independent: "-reloc" puts its list before the code, and "-noloc" removes
  // the location lines from the code.
  struct {
    std::vector<std::string> options;
    std::string body;
  } cases[] = {
      {{}, obj_code(true)},
      {{"-reloc"}, obj_relocs + obj_code(true)},
      {{"-noloc"}, obj_code(false)},
      {{"-noloc", "-reloc"}, obj_relocs + obj_code(false)},
  };
  for (const auto& c : cases) {
    std::vector<std::string> args = c.options;
    args.push_back(obj);
    auto r = bcview(args);
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(r.out, start_line(obj) + c.body + end_line(obj));
  }
}

TEST_F(BcviewTest, Executable) {
  auto r = bcview({exe});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(r.out, start_line(exe) + exe_code(true) + end_line(exe));

  // "-reloc" lists nothing for an executable; without "DBUG" there are no locations.
  r = bcview({"-reloc", exe_nodebug});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, start_line(exe_nodebug) + exe_code(false) + end_line(exe_nodebug));
}

TEST_F(BcviewTest, SeveralFiles) {
  // Options affect the files after them only; files are separated by an empty line.
  auto r = bcview({obj, "-noloc", "-reloc", exe, obj});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, start_line(obj) + obj_code(true) + end_line(obj) + "\n" + start_line(exe) +
                       exe_code(false) + end_line(exe) + "\n" + start_line(obj) + obj_relocs +
                       obj_code(false) + end_line(obj));

  // The events of one file do not show in the next, even at the same code positions.
  r = bcview({exe, exe_nodebug});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, start_line(exe) + exe_code(true) + end_line(exe) + "\n" +
                       start_line(exe_nodebug) + exe_code(false) + end_line(exe_nodebug));
}

TEST_F(BcviewTest, StructuredConstants) {
  using namespace Asttypes;
  auto* fa = arena.make<Lambda::Const_float_array>();
  // A literal without a point gets one at its end, so "2" prints as "2." and "1e10" as "1e10.",
  // while "1.0" stays. Each element is followed by "; ", the last one too.
  fa->literals = {"1.0", "2", "1e10"};
  auto* imm = arena.make<Lambda::Const_immstring>();
  imm->text = "im\tm";
  // Strings and characters are escaped when printed: byte 1 becomes \001, and the delimiter "id"
  // is not shown. Integers carry the suffix l, L or n by kind, and a block without fields has no
  // parentheses.
  struct {
    const Lambda::structured_constant* constant;
    std::string text;
  } cases[] = {
      {test::base_constant(arena, Const_int{-12}), "-12"},
      {test::base_constant(arena, Const_char{'a'}), "'a'"},
      {test::base_constant(arena, Const_char{'\''}), "'\\''"},
      {test::base_constant(arena, Const_char{'\n'}), "'\\n'"},
      {test::base_constant(arena, Const_string{"q\"\\\x01", Location::none, "id"}),
       "\"q\\\"\\\\\\001\""},
      {test::base_constant(arena, Const_float{"3"}), "3."},
      {test::base_constant(arena, Const_float{"3.5"}), "3.5"},
      {test::base_constant(arena, Const_float{"1e10"}), "1e10."},
      {test::base_constant(arena, Const_int32{{-5}}), "-5l"},
      {test::base_constant(arena, Const_int64{{INT64_MIN}}), "-9223372036854775808L"},
      {test::base_constant(arena, Const_nativeint{{7}}), "7n"},
      {fa, "[|1.0; 2.; 1e10.; |]"},
      {imm, "\"im\\tm\""},
      {test::block_constant(arena, 4, {}), "<4>"},
      {test::block_constant(arena, 0, {test::block_constant(arena, 1, {fa}), imm}),
       "<0>(<1>([|1.0; 2.; 1e10.; |]), \"im\\tm\")"},
  };
  test::object_unit u;
  std::vector<int64_t> code;
  std::string listing, lines;
  int64_t word = 0;
  // Each constant gets its own two-word GETGLOBAL, and its relocation sits on the operand. For the
  // third constant `word` is 4, so the offset is 4 * 4 + 4 = 20, in word 5. The expected
  // relocation list and the expected code grow side by side.
  for (const auto& c : cases) {
    code.insert(code.end(), {GETGLOBAL, 0});
    u.relocs.push_back({Reloc_literal{c.constant}, 4 * word + 4});
    listing += "    " + std::to_string(4 * word + 4) + "    (" + std::to_string(word + 1) +
               ")    " + c.text + "\n";
    // Pads the word number with blanks on the left to eight columns.
    lines += std::string(8 - std::to_string(word).size(), ' ') + std::to_string(word) +
             "  GETGLOBAL " + c.text + "\n";
    word += 2;
  }
  u.code = test::words(code);
  test::write_object_file(file("c.zqo"), u);
  auto r = bcview({"-reloc", file("c.zqo")});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, start_line(file("c.zqo")) + listing + lines + end_line(file("c.zqo")));
}

TEST_F(BcviewTest, CommandLine) {
  // No arguments at all is a successful run that prints nothing.
  auto r = bcview({});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out, "");

  // Arguments read from files, one per line or NUL-separated.
  test::write_file(file("args"), "-noloc\n" + obj + "\n");
  // The length 7 keeps the NUL that ends "-reloc". The last argument has no NUL after it and must
  // still be read.
  test::write_file(file("args0"), std::string("-reloc\0", 7) + obj);
  // The arguments act as if written in place, and options carry over: the second listing is still
  // without locations, thanks to "-noloc" in the first file.
  r = bcview({"-args", file("args"), "-args0", file("args0")});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, start_line(obj) + obj_code(false) + end_line(obj) + "\n" + start_line(obj) +
                       obj_relocs + obj_code(false) + end_line(obj));

  r = bcview({"-help"});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out,
            test::program_path("bcview") +
                " [OPTIONS] FILES : dump content of bytecode files\n"
                // Unaligned: each option, a blank and its text as written.
                "  -noloc  : don't print source information\n"
                "  -reloc  : print relocation information\n"
                "  -args <file> Read additional newline separated command line arguments \n"
                "      from <file>\n"
                "  -args0 <file> Read additional NUL separated command line arguments from \n"
                "      <file>\n"
                "  -help  Display this list of options\n"
                "  --help  Display this list of options\n");

  // Options are checked in order, so the run ends here before the object file is listed.
  r = bcview({"-bogus", obj});
  EXPECT_EQ(r.status, 2);
  EXPECT_EQ(r.out, "");
  // Compares only the first line of the error text, up to the line break.
  EXPECT_EQ(r.err.substr(0, r.err.find('\n')),
            test::program_path("bcview") + ": unknown option '-bogus'.");
}

TEST_F(BcviewTest, NotAnObjectFile) {
  std::string text = file("text");
  test::write_file(text, "this is a text file, not bytecode\n");
  // The bad file stands in the middle: the listing before it stays, its own start line is already
  // out, and the executable after it is not reached.
  auto r = bcview({obj, text, exe});
  EXPECT_EQ(r.status, 2);
  EXPECT_EQ(r.out, start_line(obj) + obj_code(true) + end_line(obj) + "\n" + start_line(text));
  EXPECT_EQ(r.err, "Not an object file\n");
}

// Damaged and hostile files end the run with a clear error; what was printed stays.
TEST_F(BcviewTest, Failures) {
  // Writes an executable with an empty PRIM section and returns its path, so a case below can
  // damage CODE, DATA or SYMB alone.
  auto exe_with = [&](const std::string& name, const std::string& code, const std::string& data,
                      const std::string& symb) {
    test::write_executable(file(name),
                           {{"CODE", code}, {"PRIM", ""}, {"DATA", data}, {"SYMB", symb}});
    return file(name);
  };
  Obj::heap h;
  std::string one_slot = Obj::vesk_output_value_to_bytes(h.block_of(0, {Obj::t::of_int(1)}));
  Symtable::stored_global_map empty_map{Obj::t::of_int(0), {}};
  // Names slot 1, while the data of one_slot has only slot 0.
  Symtable::stored_global_map far_map{Obj::t::of_int(0), {{{test::global_ident(arena, "Far"), 1}}}};
  // A cycle through sharing.
  Obj::object* loop = h.block(0, 2);
  loop->fields()[0] = Obj::t::of_int(7);
  // The block is its own second field. Printing gives the 7 first and then meets the block again
  // while it is still open.
  loop->fields()[1] = Obj::t::of_object(loop);
  std::string cyclic = Obj::vesk_output_value_to_bytes(h.block_of(0, {Obj::t::of_object(loop)}));
  // An integer where an array of globals is expected.
  std::string no_array = Obj::vesk_output_value_to_bytes(Obj::t::of_int(3));
  std::string fatal = "Fatal error: exception ";

  std::string short_file = file("short");
  test::write_file(short_file, "Vesk1999O031");
  std::string no_data = file("nodata");
  test::write_executable(no_data, {{"CODE", test::words({STOP})}, {"PRIM", ""}});

  struct {
    std::string path;
    std::string out;  // between the start line and the failure
    std::string err;
  } cases[] = {
      {short_file, "", "End_of_file"},
      {no_data, "", "Not_found"},
      // The SYMB map names a slot outside the DATA array.
      {exe_with("far", test::words({STOP}), one_slot, Symtable::global_map_to_bytes(far_map)), "",
       "Invalid_argument(\"index out of bounds\")"},
      {exe_with("noarray", test::words({STOP}), no_array,
                Symtable::global_map_to_bytes(empty_map)),
       "",
       "Failure(\"bcview: the DATA section does not hold an array\")"},
      {exe_with("cyclic", test::words({CONST0, GETGLOBAL, 0}), cyclic,
                Symtable::global_map_to_bytes(empty_map)),
       "       0  CONST0\n       1  GETGLOBAL <0>(7, ",
       "Failure(\"bcview: cyclic value in the global data\")"},
      // Operands never come from past the end of the code.
      {exe_with("trunc", test::words({CONST0, SWITCH, 5, 1}), one_slot,
                Symtable::global_map_to_bytes(empty_map)),
       "       0  CONST0\n       1  SWITCH \n        int 0 -> 4\n        int 1 -> ", "End_of_file"},
      {exe_with("trunc2", test::words({CONST0, ACC}) + "\x01\x02", one_slot,
                Symtable::global_map_to_bytes(empty_map)),
       "       0  CONST0\n       1  ACC ", "End_of_file"},
  };
  for (const auto& c : cases) {
    // The intact object file comes second, and nothing of it may appear: the first failure ends
    // the run.
    auto r = bcview({c.path, obj});
    EXPECT_EQ(r.status, 2) << c.path;
    EXPECT_EQ(r.out, start_line(c.path) + c.out) << c.path;
    EXPECT_EQ(r.err, fatal + c.err + "\n") << c.path;
  }
}

TEST_F(BcviewTest, CyclicStructuredConstant) {
  auto* block = arena.make<Lambda::Const_block>();
  block->tag = 2;
  // The block can be named in its own field list because it already exists; the object file then
  // has to store the reference back to it.
  block->fields = {test::base_constant(arena, Asttypes::Const_int{1}), block};
  test::object_unit u;
  u.code = test::words({GETGLOBAL, 0});
  u.relocs = {{Reloc_literal{block}, 4}};
  test::write_object_file(file("cyc.zqo"), u);
  auto r = bcview({file("cyc.zqo")});
  EXPECT_EQ(r.status, 2);
  // The opening part of the block is out before the cycle is found, so the line stops after the
  // first field.
  EXPECT_EQ(r.out, start_line(file("cyc.zqo")) + "       0  GETGLOBAL <2>(1, ");
  EXPECT_EQ(r.err, "Fatal error: exception Failure(\"bcview: cyclic structured constant\")\n");
}

TEST_F(BcviewTest, DeepGlobalData) {
  // Far deeper than any machine stack would allow a recursive printer.
  constexpr int depth = 1000000;
  Obj::heap h;
  Obj::t v = Obj::t::of_int(0);
  // Each round wraps the value so far in a block with one field, giving a million nested blocks
  // around the integer 0.
  for (int i = 0; i < depth; ++i) v = h.block_of(0, {v});
  Obj::object* data = h.block(0, 1);
  data->fields()[0] = v;
  // The SYMB map has no names, so slot 0 is printed as a value and the whole nest is walked.
  test::write_executable(
      file("deep"), {{"CODE", test::words({GETGLOBAL, 0})},
                     {"PRIM", ""},
                     {"DATA", Obj::vesk_output_value_to_bytes(Obj::t::of_object(data))},
                     {"SYMB", Symtable::global_map_to_bytes({Obj::t::of_int(1), {}})}});
  auto r = bcview({file("deep")});
  EXPECT_EQ(r.status, 0) << r.err;
  std::string expected = start_line(file("deep")) + "       0  GETGLOBAL ";
  for (int i = 0; i < depth; ++i) expected += "<0>(";
  expected += "0" + std::string(depth, ')') + "\n" + end_line(file("deep"));
  // Compared inside EXPECT_TRUE because EXPECT_EQ would print both texts on failure, about five
  // million characters each; the first 200 are enough to see what went wrong.
  EXPECT_TRUE(r.out == expected) << r.out.substr(0, 200);
}

}  // namespace
}  // namespace tavik
