// The linker's numbering tables: the initial contents, globals, literals and primitives with
// their errors and reports, saved and hidden states, relocation, the values of constants and the
// global data, the SYMB, PRIM and C-table outputs, and the toplevel operations (loading the
// tables of a running executable; the interpreter's data, which is not there).
#include "tavik/bytecomp/symtable.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <string>
#include <vector>

#include "tavik/bytecomp/dll.h"
#include "tavik/lambda/lambda.h"
#include "tavik/lambda/runtimedef.h"
#include "tavik/parsing/location.h"
#include "tavik/runtime/custom.h"
#include "tavik/runtime/marshal.h"
#include "tests/support/global_state.h"
#include "tests/support/objects.h"
#include "tests/support/process.h"
#include "tests/support/scoped_env.h"
#include "tavik/utils/channels.h"
#include "tavik/utils/clflags.h"
#include "tavik/utils/filename.h"
#include "tavik/utils/format.h"
#include "tavik/utils/misc_fatal.h"

namespace tavik {
namespace {

using relocation_list = std::vector<std::pair<Zqo_format::reloc_info, int64_t>>;
using strings = std::vector<std::string>;

// Exercises the linker's numbering tables, which belong to no object: the tests call static-style
// Symtable functions and read the tables back, so each call sees what earlier calls left. A test
// that needs empty tables part way through calls Symtable::reset itself. Errors are checked
// through symtable_failure, which turns a Symtable error into its report text, and output is
// checked through written, which sends it through a real file. Identifiers come from the fixture's
// arena and files go into its own temporary folder. Many expected numbers are slots counted from
// the start of the test, so inserting or reordering a definition shifts the later ones.
class Symtable_test : public test::Fresh_state {
 protected:
  // The message of the Symtable error the work raises, or "" when it raises none.
  static std::string symtable_failure(const std::function<void()>& work) {
    // Only Symtable::Error is turned into text. Another exception, such as Invalid_argument,
    // passes through and fails the test unless the caller catches it, so a wrong kind of error
    // cannot look like "".
    try {
      work();
    } catch (const Symtable::Error& e) {
      return Format::asprintf("%a", Symtable::report_error, e.err());
    }
    return "";
  }
  // What the writer puts into a file of the test's folder.
  std::string written(const std::function<void(out_channel&)>& write) {
    // The name is the same on each call, so a later call replaces the earlier output, and a test
    // can still read "out" after a writer has thrown.
    const std::string path = dir.file("out");
    auto oc = open_out_bin(path);
    write(*oc);
    // The channel is closed before the file is read back, since buffered bytes may not have
    // reached the file until then.
    oc->close();
    return test::read_file(path);
  }
  const Ident::t* global(const std::string& name) { return test::global_ident(arena, name); }

  Arena arena;
  test::temp_dir dir;
};

TEST_F(Symtable_test, InitialContentsAfterReset) {
  Symtable::init();
  // Each of the 12 predefined exceptions takes one global slot and queues one literal for it.
  // Primitives are counted in a table of their own.
  EXPECT_EQ(Symtable::global_table.count, 12);
  ASSERT_EQ(Symtable::literal_table.size(), 12u);
  EXPECT_EQ(Symtable::c_prim_table.count, 403);
  EXPECT_EQ(Symtable::all_primitives(), Runtimedef::builtin_primitives);
  // Numbers start at 0, so the last of the 403 primitives has number 402.
  EXPECT_EQ(Symtable::of_prim(Runtimedef::builtin_primitives[402]), 402);

  // Newest first: slot 11 holds the twelfth exception, numbered -12.
  const Symtable::pending_literal& newest = Symtable::literal_table.front();
  // This is a reference into the queue, so it is read here, before initial_global_table empties
  // the queue further down.
  EXPECT_EQ(newest.slot, 11);
  auto* block = as<Lambda::Const_block>(newest.constant);
  EXPECT_EQ(block->tag, 248);
  ASSERT_EQ(block->fields.size(), 2u);
  auto& name = std::get<Asttypes::Const_string>(as<Lambda::Const_base>(block->fields[0])->constant);
  EXPECT_EQ(name.text, "Undefined_recursive_module");
  EXPECT_TRUE(Location::is_none(name.loc));
  EXPECT_FALSE(name.delimiter);
  EXPECT_EQ(std::get<Asttypes::Const_int>(as<Lambda::Const_base>(block->fields[1])->constant).value,
            -12);

  // Each exception is bound to its predefined identifier at its position in the list.
  std::vector<std::pair<std::string, int64_t>> bound;
  Symtable::iter_global_map(
      [&](const Ident::t* id, int64_t slot) { bound.emplace_back(std::string(Ident::name(id)), slot); },
      Symtable::current_state());
  ASSERT_EQ(bound.size(), 12u);
  // The slot indexes the list of names, so the check holds in whatever order the map is walked.
  for (const auto& [n, slot] : bound) EXPECT_EQ(Runtimedef::builtin_exceptions[slot], n);

  // The global data: the exception values in slots 0 to 11, and the queue emptied.
  Obj::heap h;
  Obj::t data = Symtable::initial_global_table(h);
  ASSERT_EQ(data.obj()->size(), 12u);
  for (int i = 0; i < 12; ++i) {
    const Obj::object* exn = data.obj()->fields()[i].obj();
    EXPECT_EQ(exn->tag(), 248);
    EXPECT_EQ(exn->fields()[0].obj()->str(), Runtimedef::builtin_exceptions[i]);
    // The number is the slot plus one, negated: slot 0 gives -1 and slot 11 gives -12. Starting at
    // -1 keeps the first exception apart from 0.
    EXPECT_EQ(exn->fields()[1].to_int(), -(i + 1));
  }
  EXPECT_TRUE(Symtable::literal_table.empty());

  // init adds to the tables; reset empties them.
  Symtable::init();
  // Without a reset in between, the second init numbers everything again: 12 + 12 slots and 403 +
  // 403 primitives.
  EXPECT_EQ(Symtable::global_table.count, 24);
  EXPECT_EQ(Symtable::c_prim_table.count, 806);
  Symtable::reset();
  EXPECT_EQ(Symtable::global_table.count, 0);
  EXPECT_EQ(Symtable::c_prim_table.count, 0);
  // With a count of 0 the global data is the empty atom, not an ordinary block with fields.
  EXPECT_EQ(Symtable::initial_global_table(h), Obj::atom(0));
}

TEST_F(Symtable_test, GlobalsAndLiterals) {
  const Ident::t* a = global("A");
  // The failed lookup must leave no binding behind; the next two checks would otherwise see A
  // defined, or numbered from 1.
  EXPECT_EQ(symtable_failure([&] { Symtable::slot_for_getglobal(a); }),
            "Reference to undefined global `A'");
  EXPECT_FALSE(Symtable::is_global_defined(a));
  // Globals and literals draw on one counter: A takes 0, the literal 1, and A again 2. The count
  // is then 3 although a single name is bound.
  EXPECT_EQ(Symtable::slot_for_setglobal(a), 0);
  EXPECT_EQ(Symtable::slot_for_literal(Lambda::const_int(7)), 1);
  // A second definition takes a new slot and rebinds the identifier.
  EXPECT_EQ(Symtable::slot_for_setglobal(a), 2);
  // This is a different identifier object with the same name, so the table compares identifiers by
  // name and not by address.
  EXPECT_EQ(Symtable::slot_for_getglobal(Ident::create_persistent("A")), 2);
  EXPECT_EQ(Symtable::global_table.count, 3);
  // Literal slots are bound to nothing.
  int bindings = 0;
  Symtable::iter_global_map([&](const Ident::t*, int64_t) { ++bindings; },
                            Symtable::current_state());
  EXPECT_EQ(bindings, 1);
  // Only literals wait in the queue. Slots taken by slot_for_setglobal have no constant to store.
  ASSERT_EQ(Symtable::literal_table.size(), 1u);
  EXPECT_EQ(Symtable::literal_table.front().slot, 1);
}

TEST_F(Symtable_test, SavedStatesAreValues) {
  Symtable::slot_for_setglobal(global("A"));
  // The copy is taken while A alone is defined. If it shared storage with the live table, the
  // three definitions below would raise its count from 1 to 4 and make B visible in it.
  const Symtable::global_map saved = Symtable::current_state();
  const strings added = {"B", "C", "D"};
  for (const std::string& n : added) Symtable::slot_for_setglobal(global(n));
  EXPECT_EQ(saved.count, 1);
  EXPECT_FALSE(Symtable::is_defined_in_global_map(saved, global("B")));

  // Hiding drops the bindings made since the saved state but does not give their slots back, in
  // contrast to restore_state below.
  Symtable::hide_additions(saved);
  for (const std::string& n : added)
    EXPECT_EQ(symtable_failure([&] { Symtable::slot_for_getglobal(global(n)); }),
              "Reference to undefined global `" + n + "'");
  EXPECT_EQ(Symtable::slot_for_getglobal(global("A")), 0);
  // B, C and D had slots 1 to 3, and these stay taken while hidden, so E gets 4. Reusing slot 1
  // would let new code overwrite a value that code linked earlier still refers to.
  EXPECT_EQ(Symtable::slot_for_setglobal(global("E")), 4);

  const Symtable::global_map later = Symtable::current_state();
  Symtable::restore_state(saved);
  // Restoring brings back the count as well as the bindings, so slots 1 to 4 are free again.
  EXPECT_EQ(Symtable::global_table.count, 1);
  // The state in later has count 5 and the current table has count 1. A state ahead of the table
  // cannot be one it grew from, and it is refused as an internal error.
  EXPECT_THROW(Symtable::hide_additions(later), Misc::Fatal_error);

  const Symtable::global_map none = Symtable::filter_global_map([](const Ident::t*) { return false; }, later);
  // Filtering removes names but keeps the count, so a filtered map still knows which slots are
  // taken.
  EXPECT_EQ(none.count, later.count);
  EXPECT_TRUE(none.map.is_empty());
  // The filter returns a new map; the one it was given still has its bindings.
  EXPECT_TRUE(Symtable::is_defined_in_global_map(later, global("E")));
  const Symtable::global_map only_a = Symtable::filter_global_map(
      [](const Ident::t* id) { return Ident::name(id) == "A"; }, later);
  EXPECT_EQ(only_a.map.cardinal(), 1);
}

TEST_F(Symtable_test, PrimitivesWithoutChecking) {
  // These names are in no library. With checking on, of_prim would refuse them, as the next test
  // shows.
  Clflags::no_check_prims = true;
  // A name that begins with % is passed over by require_primitive, yet of_prim does number it when
  // asked directly.
  Symtable::require_primitive("%identity");
  EXPECT_EQ(Symtable::c_prim_table.count, 0);
  EXPECT_EQ(Symtable::of_prim("%identity"), 0);
  EXPECT_EQ(Symtable::of_prim("vesk_foo"), 1);
  // Asking again returns the number already given and adds no entry, which is why vesk_bar below
  // comes third.
  EXPECT_EQ(Symtable::of_prim("%identity"), 0);
  Symtable::require_primitive("vesk_bar");
  EXPECT_EQ(Symtable::all_primitives(), (strings{"%identity", "vesk_foo", "vesk_bar"}));
  // The empty name raises Invalid_argument and not a Symtable error, so symtable_failure would not
  // catch it.
  EXPECT_THROW(Symtable::require_primitive(""), Invalid_argument);

  // Checking is switched back on first, so that the custom runtime flag alone accounts for the
  // unknown name being accepted. The new name follows numbers 0 to 2.
  Clflags::no_check_prims = false;
  Clflags::custom_runtime = true;
  EXPECT_EQ(Symtable::of_prim("vesk_baz"), 3);
}

TEST_F(Symtable_test, PrimitivesCheckedAgainstStubLibraries) {
  EXPECT_EQ(symtable_failure([] { Symtable::of_prim("vesk_nowhere"); }),
            "The external function `vesk_nowhere' is not available");
  // A refused name takes no number, so the first one accepted below still gets 0.
  EXPECT_EQ(Symtable::c_prim_table.count, 0);

  const std::string c_file = dir.file("stubs.c");
  test::write_file(c_file, "int vesk_stub(void) { return 1; }\n");
  const std::string so = dir.file("dllstubs.so");
  // The test needs a working C compiler named cc. Both paths are quoted because the command goes
  // through a shell.
  ASSERT_EQ(std::system(("cc -shared -fPIC -o " + Filename::quote(so) + " " +
                         Filename::quote(c_file))
                            .c_str()),
            0);
  // The folder must be on the search path before the library is opened, since open_dll gets the
  // bare name without folder or suffix.
  Dll::add_path({dir.path()});
  Dll::open_dll(Dll::open_mode::Check_symbols, "dllstubs");
  EXPECT_EQ(Symtable::of_prim("vesk_stub"), 0);
  Dll::close_all_dlls();
  Dll::open_dll(Dll::open_mode::Load_code, "dllstubs");
  // Without this reset, of_prim would return the number remembered from the first round and never
  // look in the library opened in the second mode.
  Symtable::reset();
  EXPECT_EQ(Symtable::of_prim("vesk_stub"), 0);
  Dll::close_all_dlls();
}

TEST_F(Symtable_test, PrimitiveFiles) {
  // An empty line is an empty name, a name twice gets two numbers, a last line without its end
  // counts.
  const std::string prims = dir.file("prims");
  test::write_file(prims, "a\n\nb\na\nlast");
  // The five lines get numbers 0 to 4 in file order, with the empty name at 1.
  Symtable::set_prim_table_from_file(prims);
  EXPECT_EQ(Symtable::all_primitives(), (strings{"a", "", "b", "a", "last"}));
  // The second "a" rebinds the name: 0 at first, then 3. Both entries remain in the table, so the
  // numbers of the other names do not move.
  EXPECT_EQ(Symtable::of_prim("a"), 3);
  // Each name is followed by a zero byte, so the lengths are 2 + 1 + 2 + 2 + 5 = 12. The explicit
  // length is needed because a plain C string would stop at the first zero.
  EXPECT_EQ(Symtable::data_primitive_names(), std::string("a\0\0b\0a\0last\0", 12));
  EXPECT_THROW(Symtable::set_prim_table_from_file(dir.file("missing")), Sys_error);

  // -use-prims wins over -use-runtime.
  Symtable::reset();
  test::write_file(prims, "p\nq\n");
  Clflags::use_prims = prims;
  // The shell command false always fails, so init could not succeed here if it asked the runtime
  // for its list.
  Clflags::use_runtime = "false";
  Symtable::init();
  EXPECT_EQ(Symtable::all_primitives(), (strings{"p", "q"}));
}

TEST_F(Symtable_test, PrimitivesOfARuntime) {
  // Temporary files are directed into the test's folder, so a listing left behind shows up in the
  // final check of its entries.
  test::scoped_env tmpdir("TMPDIR", dir.path().c_str());
  const std::string runtime = dir.file("my runtime");
  // The script prints its list only when its first argument is -p and otherwise exits with an
  // error, so the test also fixes how the runtime is called.
  test::write_file(runtime, "#!/bin/sh\n[ \"$1\" = -p ] && printf 'r1\\nr2\\n'\n");
  ASSERT_EQ(std::system(("chmod +x " + Filename::quote(runtime)).c_str()), 0);
  // The flag holds shell text and not a bare path, so a path with a space has to be quoted here.
  // Unquoted, it would run "my" with the argument "runtime".
  Clflags::use_runtime = Filename::quote(runtime);
  Symtable::init();
  EXPECT_EQ(Symtable::all_primitives(), (strings{"r1", "r2"}));

  Symtable::reset();
  Clflags::use_runtime = dir.file("no-such-runtime");
  // The message repeats the flag's text as it was given. The failure comes after the exceptions
  // are numbered, so a failed init leaves partly filled tables.
  EXPECT_EQ(symtable_failure([] { Symtable::init(); }),
            "Cannot find or execute the runtime system " + dir.file("no-such-runtime"));
  EXPECT_EQ(Symtable::global_table.count, 12);  // the exceptions stay entered
  // The primitive listings of both runs are removed.
  EXPECT_EQ(dir.entries(), (strings{"my runtime"}));
}

TEST_F(Symtable_test, ReportsInTheInputFile) {
  // The input name supplies the "File" line of each report, so it is set before any report is
  // made.
  Location::input_name = "main.zqo";
  const std::vector<std::pair<Symtable::error, std::string>> cases = {
      {Symtable::Undefined_global{"M"}, "Reference to undefined global `M'"},
      {Symtable::Unavailable_primitive{"p"}, "The external function `p' is not available"},
      {Symtable::Wrong_runtime{"./rt -x"}, "Cannot find or execute the runtime system ./rt -x"},
      {Symtable::Uninitialized_global{"M"}, "The value of the global `M' is not yet computed"},
  };
  for (const auto& [e, text] : cases) {
    std::string report;
    Format::formatter ppf(report);
    Location::report_exception(ppf, std::make_exception_ptr(Symtable::Error(e)));
    // The formatter may still hold text back, so it is flushed before the string is compared.
    Format::pp_print_flush(ppf);
    EXPECT_EQ(report, "File \"main.zqo\", line 1:\nError: " + text + "\n");
  }
  EXPECT_EQ(Symtable::Error(Symtable::Undefined_global{"M"}).to_string(), "Symtable.Error(_)");
}

TEST_F(Symtable_test, PatchInt) {
  struct patch_case {
    int64_t pos, n;
    std::string bytes;  // of the 16-byte buffer after the patch
  };
  // An operand is four bytes, lowest first. 258 is 1 * 256 + 2 and gives 02 01 00 00; -1 gives
  // four ff bytes; 0x1234567890 does not fit and keeps its low 32 bits, 34567890, stored as 90 78
  // 56 34.
  const std::vector<patch_case> cases = {
      {10, 258, std::string(10, '\0') + std::string("\x02\x01\0\0", 4) + std::string(2, '\0')},
      {0, -1, std::string(4, '\xff') + std::string(12, '\0')},
      {12, 0x1234567890, std::string(12, '\0') + "\x90\x78\x56\x34"},
  };
  for (const patch_case& c : cases) {
    // With pieces of 5 bytes, the operand at 12 covers bytes 12 to 15 and so runs over the
    // boundary at 15.
    auto buf = Misc::LongString::create(16, 5);  // operands cross chunk boundaries
    Symtable::patch_int(buf, c.pos, c.n);
    std::string got;
    for (int64_t i = 0; i < 16; ++i) got += Misc::LongString::get(buf, i);
    EXPECT_EQ(got, c.bytes) << c.n;
  }
  // Past the end: the bytes inside are written, then the failure.
  auto buf = Misc::LongString::create(16);
  // Bytes 14 and 15 take 03 and 04, and the third byte falls at 16, outside the buffer. A caller
  // that catches the failure must treat the buffer as partly changed.
  EXPECT_THROW(Symtable::patch_int(buf, 14, 0x0403), Invalid_argument);
  EXPECT_EQ(Misc::LongString::get(buf, 14), '\x03');
  EXPECT_EQ(Misc::LongString::get(buf, 15), '\x04');
}

TEST_F(Symtable_test, PatchObjectNumbersInListOrder) {
  // The primitive vesk_p exists in no library, so checking is off.
  Clflags::no_check_prims = true;
  const Lambda::structured_constant* hello =
      test::base_constant(arena, Asttypes::Const_string{.text = "hi", .loc = {}, .delimiter = {}});
  const relocation_list relocs = {
      {Zqo_format::Reloc_setglobal{global("A")}, 0},
      {Zqo_format::Reloc_literal{hello}, 4},
      {Zqo_format::Reloc_literal{hello}, 8},
      {Zqo_format::Reloc_primitive{"vesk_p"}, 12},
      {Zqo_format::Reloc_getglobal{global("A")}, 16},
  };
  auto buf = Misc::LongString::create(20);
  Symtable::patch_object(buf, relocs);
  std::string code;
  for (int64_t i = 0; i < 20; ++i) code += Misc::LongString::get(buf, i);
  // A takes slot 0 and the two literals 1 and 2, although they are the same constant: equal
  // literals are not shared. The primitive is 0 in its own numbering, and the last operand reads
  // A's slot 0 again.
  EXPECT_EQ(code, test::words({0, 1, 2, 0, 0}).substr(0, 20));
  // A is listed as required although the same relocations define it. The result reflects the reads
  // alone.
  ASSERT_EQ(Symtable::required_globals(relocs).size(), 1u);
  EXPECT_EQ(Ident::name(Symtable::required_globals(relocs)[0]), "A");

  Obj::heap h;
  Obj::t data = Symtable::initial_global_table(h);
  ASSERT_EQ(data.obj()->size(), 3u);
  // Slot 0 belongs to the global A, whose value does not exist before the program runs, so the
  // integer 0 holds its place.
  EXPECT_EQ(data.obj()->fields()[0], Obj::t::of_int(0));
  EXPECT_EQ(data.obj()->fields()[1].obj()->str(), "hi");
  EXPECT_EQ(data.obj()->fields()[2].obj()->str(), "hi");

  // A failure stops the loop; what came before stays patched and numbered.
  const relocation_list failing = {{Zqo_format::Reloc_setglobal{global("B")}, 0},
                                   {Zqo_format::Reloc_getglobal{global("Z")}, 4},
                                   {Zqo_format::Reloc_setglobal{global("C")}, 8}};
  auto buf2 = Misc::LongString::create(12);
  EXPECT_EQ(symtable_failure([&] { Symtable::patch_object(buf2, failing); }),
            "Reference to undefined global `Z'");
  // Three slots were in use before, so B gets 3. Z then fails, and C is never reached.
  EXPECT_EQ(Misc::LongString::get(buf2, 0), '\x03');
  EXPECT_TRUE(Symtable::is_global_defined(global("B")));
  EXPECT_FALSE(Symtable::is_global_defined(global("C")));
}

TEST_F(Symtable_test, ValuesOfConstants) {
  Obj::heap h;
  auto base = [&](Asttypes::constant c) { return test::base_constant(arena, std::move(c)); };
  auto value = [&](const Lambda::structured_constant* c) { return Symtable::transl_const(h, c); };

  EXPECT_EQ(value(base(Asttypes::Const_int{-5})), Obj::t::of_int(-5));
  // The byte counts as unsigned: 0xe9 is 233. On a platform where char is signed, a direct
  // conversion would give -23.
  EXPECT_EQ(value(base(Asttypes::Const_char{'\xe9'})), Obj::t::of_int(0xe9));
  // Underscores between the digits of a float literal are accepted and ignored.
  EXPECT_EQ(value(base(Asttypes::Const_float{"1_000.5"})).obj()->doubles()[0], 1000.5);
  EXPECT_EQ(Obj::unbox_integer(value(base(Asttypes::Const_int32{{-7}})).obj()), -7);
  EXPECT_EQ(Obj::unbox_integer(value(base(Asttypes::Const_int64{{int64_t{1} << 40}})).obj()),
            int64_t{1} << 40);
  Obj::t native = value(base(Asttypes::Const_nativeint{{42}}));
  // Unboxing would give 42 for other boxed integer kinds too, so the operations table is checked
  // to show that the value is a native integer.
  EXPECT_EQ(native.obj()->ops(), &Obj::nativeint_ops);
  EXPECT_EQ(value(Lambda::make(Lambda::Const_immstring{.text = "imm"})).obj()->str(), "imm");

  Obj::t arr = value(Lambda::make(Lambda::Const_float_array{.literals = {"1.5", "-2e3"}}));
  EXPECT_EQ(arr.obj()->tag(), Obj::Double_array_tag);
  EXPECT_EQ(arr.obj()->doubles()[1], -2000.0);
  // An empty float array is the same atom as an empty block and does not carry the float array
  // tag.
  EXPECT_EQ(value(Lambda::make(Lambda::Const_float_array{})), Obj::atom(0));

  // Fields are translated recursively, and the inner block without fields becomes the atom.
  Obj::t block = value(test::block_constant(arena, 3, {base(Asttypes::Const_int{1}),
                                                       test::block_constant(arena, 0, {})}));
  EXPECT_EQ(block.obj()->tag(), 3);
  EXPECT_EQ(block.obj()->fields()[0], Obj::t::of_int(1));
  EXPECT_EQ(block.obj()->fields()[1], Obj::atom(0));

  // A float literal that does not parse fails and leaves the queue as it was.
  Symtable::slot_for_literal(base(Asttypes::Const_int{1}));
  Symtable::slot_for_literal(base(Asttypes::Const_float{"1.x"}));
  try {
    Symtable::initial_global_table(h);
    FAIL();
  } catch (const Failure& f) {
    EXPECT_EQ(f.text(), "float_of_string");
  }
  // The literal that translates well is still queued too: entries are not removed one by one as
  // they are translated.
  EXPECT_EQ(Symtable::literal_table.size(), 2u);
}

TEST_F(Symtable_test, SectionPayloads) {
  // SYMB: the count and the bindings in key order, read back as bcview reads it.
  for (const char* n : {"C", "A", "B"}) Symtable::slot_for_setglobal(global(n));
  // The literal takes slot 3 without a binding, so the count is 4 while the map has three entries.
  Symtable::slot_for_literal(Lambda::const_int(0));
  Obj::heap h;
  const Symtable::stored_global_map stored =
      Symtable::global_map_of_value(Symtable::data_global_map(h), arena);
  EXPECT_EQ(stored.count, Obj::t::of_int(4));
  ASSERT_EQ(stored.map.bindings.size(), 3u);
  EXPECT_EQ(Ident::name(stored.map.bindings[0].first), "A");
  // Bindings are sorted by name, but slots follow the order of definition: C got 0, A got 1 and B
  // got 2.
  EXPECT_EQ(stored.map.bindings[0].second, 1);
  // The section written directly must match, byte for byte, the one made from the map that was
  // read back.
  EXPECT_EQ(written([](out_channel& oc) { Symtable::output_global_map(oc); }),
            Symtable::global_map_to_bytes(stored));

  // With no primitives the C table is its fixed lines, and PRIM is empty.
  EXPECT_EQ(written([](out_channel& oc) { Symtable::output_primitive_table(oc); }),
            "typedef value (*c_primitive)(void);\n"
            "c_primitive vesk_builtin_cprim[] = {\n"
            "  0 };\n"
            "const char * vesk_names_of_builtin_cprim[] = {\n"
            "  0 };\n");
  EXPECT_EQ(written([](out_channel& oc) { Symtable::output_primitive_names(oc); }), "");

  // A name twice has it at both numbers.
  for (const char* n : {"vesk_a", "vesk_b", "vesk_a"}) Symtable::set_prim_table(n);
  EXPECT_EQ(written([](out_channel& oc) { Symtable::output_primitive_table(oc); }),
            "extern value vesk_a(void);\n"
            "extern value vesk_b(void);\n"
            "extern value vesk_a(void);\n"
            "typedef value (*c_primitive)(void);\n"
            "c_primitive vesk_builtin_cprim[] = {\n"
            "  vesk_a,\n"
            "  vesk_b,\n"
            "  vesk_a,\n"
            "  0 };\n"
            "const char * vesk_names_of_builtin_cprim[] = {\n"
            "  \"vesk_a\",\n"
            "  \"vesk_b\",\n"
            "  \"vesk_a\",\n"
            "  0 };\n");
  // Three names of six letters, each with its closing zero byte, make 21 bytes.
  EXPECT_EQ(written([](out_channel& oc) { Symtable::output_primitive_names(oc); }),
            std::string("vesk_a\0vesk_b\0vesk_a\0", 21));

  // Names that are not C identifiers never reach the C source.
  for (const std::string bad : {"", "9lives", "f(void); int x", "a-b", "caf\xc3\xa9"}) {
    Symtable::reset();
    // A good name goes first, so a writer that checked names while printing would already have
    // written a line for it.
    Symtable::set_prim_table("ok");
    Symtable::set_prim_table(bad);
    std::string text;
    EXPECT_EQ(symtable_failure([&] {
                text = written([](out_channel& oc) { Symtable::output_primitive_table(oc); });
              }),
              "The external function `" + bad + "' is not available");
    // The file is empty even though "ok" could have been printed, so the names are checked before
    // the first line goes out.
    EXPECT_EQ(test::read_file(dir.file("out")), "");
  }
}

// A reader over sections given as texts and values.
Symtable::section_reader reader_of(std::vector<std::pair<std::string, std::string>> texts,
                                   std::vector<std::pair<std::string, Obj::t>> values,
                                   bool* closed) {
  // The sections are copied into the readers, but closed is only a pointer, so the flag must
  // outlive the reader. A section that is absent raises Not_found.
  return {.read_string =
              [texts](const std::string& name) {
                for (const auto& [n, t] : texts)
                  if (n == name) return t;
                throw Not_found();
              },
          .read_struct =
              [values](const std::string& name) {
                for (const auto& [n, v] : values)
                  if (n == name) return v;
                throw Not_found();
              },
          .close_reader = [closed] { *closed = true; }};
}

TEST_F(Symtable_test, LoadingTheTablesOfARunningProgram) {
  Obj::heap h;
  // The count of 5 exceeds the two bindings, as in a real table, where literals and hidden globals
  // also use up slots.
  Symtable::stored_global_map symb{Obj::t::of_int(5), {}};
  symb.map.bindings = {{global("A"), 3}, {global("B"), 1}};
  const Obj::t symb_value = Marshal::to_value(h, symb);
  bool closed = false;

  // The numberings are loaded before the stub-library set-up, which needs the interpreter.
  test::scoped_env no_path("VESK_LD_LIBRARY_PATH", nullptr);
  // This entry must be gone after loading: the executable's list replaces the table and is not
  // added to it.
  Symtable::set_prim_table("old");
  try {
    Symtable::init_toplevel_from(
        reader_of({{"PRIM", std::string("a\0b\0", 4)}}, {{"SYMB", symb_value}}, &closed));
    FAIL();
  } catch (const Invalid_argument& e) {
    EXPECT_EQ(e.text(), "dynlink_get_current_libs");
  }
  // The call has thrown, yet the loaded numbers are in force, and the next global would get slot
  // 5.
  EXPECT_EQ(Symtable::global_table.count, 5);
  EXPECT_EQ(Symtable::slot_for_getglobal(global("A")), 3);
  EXPECT_EQ(Symtable::all_primitives(), (strings{"a", "b"}));
  EXPECT_EQ(Dll::search_path, strings{});  // no DLPT: nothing from the executable
  EXPECT_FALSE(closed);

  // A damaged executable is an internal error.
  const std::vector<Symtable::section_reader> damaged = {
      reader_of({{"PRIM", std::string("a\0b", 3)}}, {{"SYMB", symb_value}}, &closed),
      reader_of({{"PRIM", ""}}, {}, &closed),
      reader_of({}, {{"SYMB", symb_value}}, &closed),
      reader_of({{"PRIM", ""}}, {{"SYMB", Obj::t::of_int(3)}}, &closed),
      reader_of({{"PRIM", ""}}, {{"SYMB", h.block_of(0, {h.of_string("x"), Obj::t::of_int(0)})}},
                &closed),
  };
  // In order: a name without its closing zero byte, no SYMB, no PRIM, a SYMB that is a plain
  // integer, and a SYMB whose count is a string. Missing sections must also end as Fatal_error and
  // not escape as Not_found.
  for (const Symtable::section_reader& r : damaged)
    EXPECT_THROW(Symtable::init_toplevel_from(r), Misc::Fatal_error);
}

TEST_F(Symtable_test, ToplevelWithoutAnInterpreter) {
  // Like symtable_failure, but for Invalid_argument, whose text names the interpreter operation
  // that was asked for.
  auto invalid = [](const std::function<void()>& work) -> std::string {
    try {
      work();
    } catch (const Invalid_argument& e) {
      return e.text();
    }
    return "";
  };
  EXPECT_EQ(invalid([] { Symtable::init_toplevel(); }), "Meta.get_section_table");
  EXPECT_EQ(invalid([] { Symtable::update_global_table(); }), "Meta.get_global_data");

  const Ident::t* a = global("A");
  // The name is looked up first, so an undefined global is reported as such before the interpreter
  // is asked for any data.
  EXPECT_EQ(symtable_failure([&] { Symtable::get_global_value(a); }),
            "Reference to undefined global `A'");
  Symtable::slot_for_setglobal(a);
  // The position comes from the numbering alone and needs no interpreter, unlike the value.
  EXPECT_EQ(Symtable::get_global_position(a), 0);
  EXPECT_EQ(invalid([&] { Symtable::get_global_value(a); }), "Meta.get_global_data");
  EXPECT_EQ(invalid([&] { Symtable::assign_global_value(a, Obj::t::of_int(1)); }),
            "Meta.get_global_data");

  // A unit that defines what it reads needs no value yet.
  const relocation_list relocs = {{Zqo_format::Reloc_getglobal{a}, 0},
                                  {Zqo_format::Reloc_setglobal{global("B")}, 4},
                                  {Zqo_format::Reloc_setglobal{a}, 8}};
  // A is read before its definition in the list and still passes, so the definitions of the whole
  // list count, whatever their order.
  EXPECT_NO_THROW(Symtable::check_global_initialized(relocs));
  const std::vector<const Ident::t*> defined = Symtable::defined_globals(relocs);
  ASSERT_EQ(defined.size(), 2u);
  // The relocations define B before A, yet A comes back first, so a caller must not take the
  // result to be in relocation order.
  EXPECT_EQ(Ident::name(defined[0]), "A");
  EXPECT_EQ(Ident::name(defined[1]), "B");
  // One that reads a global it does not define asks the interpreter.
  Symtable::slot_for_setglobal(global("B"));
  // B has a slot by now, so the failure comes from fetching its value and not from an undefined
  // name.
  EXPECT_EQ(invalid([&] {
              Symtable::check_global_initialized({{Zqo_format::Reloc_getglobal{global("B")}, 0}});
            }),
            "Meta.get_global_data");
}

}  // namespace
}  // namespace tavik
