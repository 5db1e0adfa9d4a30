// Bytecode instructions and the descriptors of object files, libraries and executables.
#include <gtest/gtest.h>

#include "tavik/bytecomp/instruct.h"
#include "tavik/bytecomp/opcodes.h"
#include "tavik/bytecomp/opnames.h"
#include "tavik/bytecomp/symtable.h"
#include "tavik/bytecomp/zqo_format.h"
#include "tavik/runtime/marshal.h"
#include "tests/support/bytes.h"
#include "tests/support/objects.h"
#include "tests/support/process.h"
#include "tavik/utils/channels.h"
#include "tavik/utils/config.h"

namespace tavik {
namespace {

using Opcodes::operand_shape;
using test::data_hex;

TEST(Instructions, NumbersNamesAndShapes) {
  EXPECT_EQ(Opcodes::count, 149);
  EXPECT_STREQ(Opnames::names_of_instructions[0], "ACC0");
  EXPECT_STREQ(Opnames::names_of_instructions[Opcodes::SWITCH], "SWITCH");
  EXPECT_STREQ(Opnames::names_of_instructions[148], "GETSTRINGCHAR");
  EXPECT_EQ(Opcodes::SWITCH, 87);
  EXPECT_EQ(Opcodes::C_CALLN, 98);
  // Opcodes with similar names can differ in shape: GETPUBMET carries operands while GETDYNMET has
  // none, and C_CALL5 names just a primitive while C_CALLN has a number before it.
  struct {
    int op;
    operand_shape shape;
  } cases[] = {
      {Opcodes::ACC0, operand_shape::No_operand},
      {Opcodes::ACC, operand_shape::Unsigned},
      {Opcodes::CONSTINT, operand_shape::Signed},
      {Opcodes::APPTERM, operand_shape::Unsigned_unsigned},
      {Opcodes::BRANCH, operand_shape::Displacement},
      {Opcodes::CLOSURE, operand_shape::Unsigned_displacement},
      {Opcodes::BUGEINT, operand_shape::Unsigned_displacement},
      {Opcodes::BEQ, operand_shape::Signed_displacement},
      {Opcodes::PUSHGETGLOBAL, operand_shape::Global_read},
      {Opcodes::GETGLOBALFIELD, operand_shape::Global_read_unsigned},
      {Opcodes::SETGLOBAL, operand_shape::Global_write},
      {Opcodes::C_CALL5, operand_shape::Primitive_ref},
      {Opcodes::C_CALLN, operand_shape::Unsigned_primitive},
      {Opcodes::SWITCH, operand_shape::Switch_table},
      {Opcodes::CLOSUREREC, operand_shape::Recursive_closures},
      {Opcodes::GETPUBMET, operand_shape::Public_method},
      {Opcodes::GETDYNMET, operand_shape::No_operand},
      {Opcodes::GETSTRINGCHAR, operand_shape::No_operand},
  };
  for (const auto& c : cases) EXPECT_EQ(Opcodes::shape_of(c.op), c.shape) << c.op;
  // Valid numbers run from 0 to 148, so these are the nearest ones outside on either side; they
  // give no shape instead of reading past a table.
  EXPECT_EQ(Opcodes::shape_of(149), std::nullopt);
  EXPECT_EQ(Opcodes::shape_of(-1), std::nullopt);
}

TEST(Descriptors, Layouts) {
  Arena a;
  using namespace Zqo_format;
  // Each expected string can be read by hand. A small block is 80 + size * 10 + tag in hex, a
  // short string 20 + length, and a small integer 40 + value. So A0 21 78 43 is a block of tag 0
  // with two fields, the string "x" and the integer 3. The character 'a' is 97, too large for the
  // one-byte form, and takes the prefix 00 before its byte 61. A final 40 is the empty list.
  struct {
    std::string bytes;
    std::string expected;
  } cases[] = {
      // Identifiers: local, scoped, global, predefined are tags 0 to 3, the name first.
      {Marshal::to_bytes(test::local_ident(a, "x", 3)), "A0 21 78 43"},
      {Marshal::to_bytes(test::global_ident(a, "M")), "92 21 4D"},
      {Marshal::to_bytes(reloc_info(Reloc_primitive{"p"})), "93 21 70"},
      {Marshal::to_bytes(reloc_info(Reloc_setglobal{test::global_ident(a, "M")})),
       "92 92 21 4D"},
      // Structured constants: a literal, a block of its tag and fields, a float array.
      {Marshal::to_bytes(test::base_constant(a, Asttypes::Const_int{5})), "90 90 45"},
      {Marshal::to_bytes(test::base_constant(a, Asttypes::Const_char{'a'})), "90 91 00 61"},
      {Marshal::to_bytes(test::block_constant(a, 2, {test::base_constant(a, Asttypes::Const_int{1})})),
       "A1 42 A0 90 90 41 40"},
  };
  for (const auto& c : cases) EXPECT_EQ(data_hex(c.bytes), c.expected);
}

TEST(Descriptors, ObjectFileRoundTrip) {
  test::temp_dir dir;
  Arena a;
  using namespace Zqo_format;
  test::object_unit u;
  // Two instructions of one 4-byte word each, which is the code size of 8 expected below.
  u.code = test::words({Opcodes::CONST0, Opcodes::STOP});
  u.relocs = {
      {Reloc_literal{test::block_constant(
           a, 0,
           {test::base_constant(a, Asttypes::Const_string{"s", Location::none, std::nullopt}),
            test::base_constant(a, Asttypes::Const_int64{{-9}})})},
       4},
      {Reloc_getglobal{test::global_ident(a, "Stdlib")}, 8},
      {Reloc_setglobal{test::local_ident(a, "x", 7)}, 12},
      {Reloc_primitive{"vesk_foo"}, 16},
  };
  u.primitives = {"vesk_a", "vesk_b"};
  u.debug = true;
  u.events = {test::event(0, test::loc("a.qx", 3, 10, 12, 15))};
  test::write_object_file(dir.file("a.zqo"), u);

  auto ic = open_in_bin(dir.file("a.zqo"));
  EXPECT_EQ(ic->really_input_string(12), Config::zqo_magic_number);
  // The word after the magic number holds the position of the descriptor, which lies behind the
  // code, so the reader has to jump there first.
  ic->seek(ic->input_binary_int());
  // A separate arena keeps what is read apart from what was written.
  Arena back;
  auto cu = input_compilation_unit(*ic, back);
  // The code starts right after the 12-byte magic number and the 4-byte position: 12 + 4 = 16.
  EXPECT_EQ(cu.code_pos, 16);
  EXPECT_EQ(cu.code_size, 8);
  // ASSERT rather than EXPECT, because the lines below index into the list and must not run on a
  // shorter one.
  ASSERT_EQ(cu.relocs.size(), 4u);
  const auto& lit = std::get<Reloc_literal>(cu.relocs[0].first);
  const auto& block = as<Lambda::Const_block>(*lit.constant);
  ASSERT_EQ(block.fields.size(), 2u);
  EXPECT_EQ(std::get<Asttypes::Const_int64>(as<Lambda::Const_base>(*block.fields[1]).constant)
                .value.value,
            -9);
  EXPECT_EQ(std::get<Reloc_getglobal>(cu.relocs[1].first).id->kind, Ident::t::kind_t::Global);
  EXPECT_EQ(Ident::name(std::get<Reloc_setglobal>(cu.relocs[2].first).id), "x");
  EXPECT_EQ(std::get<Reloc_primitive>(cu.relocs[3].first).name, "vesk_foo");
  EXPECT_EQ(cu.relocs[3].second, 16);
  EXPECT_EQ(cu.primitives, (std::vector<std::string>{"vesk_a", "vesk_b"}));
  // The events are stored apart from the descriptor, which gives just their position; the seek
  // below is pointless without one.
  ASSERT_GT(cu.debug_pos, 0);
  ic->seek(cu.debug_pos);
  auto events = Instruct::input_debug_events(*ic, back);
  ASSERT_EQ(events.size(), 1u);
  // 12 is the start offset given to `test::loc` above, between the line's start at 10 and the end
  // at 15.
  EXPECT_EQ(events[0].loc.start_pos().char_offset, 12);
}

TEST(Descriptors, ExtraFieldsAreCarriedAlong) {
  // A debug event of eleven fields and a unit of ten, as a compiler writes them.
  Obj::heap h;
  Arena a;
  Obj::t loc = Marshal::to_value(h, test::loc("b.qx", 1, 0, 2, 3));
  // Position, an integer and a location come first; the loop then pads the block to eleven fields,
  // giving fields 3 to 10 their own index as value.
  std::vector<Obj::t> fields = {Obj::t::of_int(24), Obj::t::of_int(0), loc};
  while (fields.size() < 11) fields.push_back(Obj::t::of_int(static_cast<int64_t>(fields.size())));
  // Built with `block` and a loop because `block_of` takes an initializer list, not a vector.
  Obj::object* ev = h.block(0, fields.size());
  for (size_t i = 0; i < fields.size(); ++i) ev->fields()[i] = fields[i];
  auto e = Marshal::from_bytes<Instruct::debug_event>(
      Obj::vesk_output_value_to_bytes(Obj::t::of_object(ev)), a);
  EXPECT_EQ(e.pos, 24);
  EXPECT_EQ(e.loc.start_pos().file_name, "b.qx");
  // Three of the eleven fields are modelled, so 11 - 3 = 8 land in `rest`.
  EXPECT_EQ(e.rest.values.size(), 8u);
}

TEST(Descriptors, GlobalMapInKeyOrder) {
  Arena a;
  Symtable::stored_global_map m;
  // Deliberately different from the five bindings: the number of bindings read back comes from the
  // map and not from this count.
  m.count = Obj::t::of_int(3);
  const char* names[] = {"A", "B", "C", "D", "E"};
  // Bindings are appended in ascending key order, and reading the stored tree must give them back
  // in that same order.
  for (int i = 0; i < 5; ++i) m.map.bindings.push_back({test::global_ident(a, names[i]), i * 10});
  auto back = Marshal::from_bytes<Symtable::stored_global_map>(Marshal::to_bytes(m), a);
  ASSERT_EQ(back.map.bindings.size(), 5u);
  for (int i = 0; i < 5; ++i) {
    EXPECT_EQ(Ident::name(back.map.bindings[i].first), names[i]);
    EXPECT_EQ(back.map.bindings[i].second, i * 10);
  }
  // A node that is its own subtree is no tree.
  Obj::heap h;
  Obj::object* node = h.block(0, 5);
  // The node has the right size and tag, and its left subtree is itself. A reader that checked
  // only the shape would descend for ever, so the message below describes a block that looks like
  // a proper node. Fields 2 and 3 keep the 0 that `block` gave them.
  node->fields()[0] = Obj::t::of_object(node);
  node->fields()[1] = Marshal::to_value(h, test::global_ident(a, "X"));
  node->fields()[4] = Obj::t::of_int(1);
  // The wrapper has the layout of `stored_global_map`: the count, then the map.
  Obj::t bad = h.block_of(0, {Obj::t::of_int(0), Obj::t::of_object(node)});
  try {
    Marshal::from_bytes<Symtable::stored_global_map>(Obj::vesk_output_value_to_bytes(bad), a);
    FAIL();
  } catch (const Failure& f) {
    EXPECT_EQ(f.text(), "input_value: expected a map node, found a block of tag 0 and size 5");
  }
}

TEST(Descriptors, DamagedDescriptorsFailClearly) {
  Arena a;
  Obj::heap h;
  // A unit whose relocation list holds a reloc of an unknown kind.
  Obj::t reloc = h.block_of(7, {h.of_string("x")});
  std::vector<Obj::t> f(9, Obj::t::of_int(0));
  // Field 3 is the relocation list. The outer block is a list cell whose tail, the integer 0, ends
  // the list; the inner one pairs the reloc with its position 0.
  f[3] = h.block_of(0, {h.block_of(0, {reloc, Obj::t::of_int(0)}), Obj::t::of_int(0)});
  Obj::object* cu = h.block(0, 9);
  for (size_t i = 0; i < 9; ++i) cu->fields()[i] = f[i];
  try {
    Marshal::from_bytes<Zqo_format::compilation_unit>(
        Obj::vesk_output_value_to_bytes(Obj::t::of_object(cu)), a);
    FAIL();
  } catch (const Failure& e) {
    // The message gives tag 7 and size 1, those of the reloc itself, so the failure points at the
    // innermost bad value and not at the unit around it.
    EXPECT_EQ(e.text(), "input_value: expected a constructor, found a block of tag 7 and size 1");
  }
}

}  // namespace
}  // namespace tavik
