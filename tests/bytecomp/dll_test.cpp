// Shared stub libraries: names, the search path from the environment, ld.conf and executables,
// libraries opened once for checking or loaded, primitives found and the loaded library moved to
// the front; and the interpreter interface, which fails without an interpreter.
#include "tavik/bytecomp/dll.h"

#include <dlfcn.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "tavik/bytecomp/meta.h"
#include "tests/support/global_state.h"
#include "tests/support/process.h"
#include "tests/support/scoped_env.h"
#include "tavik/utils/config.h"
#include "tavik/utils/exn.h"
#include "tavik/utils/filename.h"

namespace tavik {
namespace {

using strings = std::vector<std::string>;

// Gives each test its own folder, which serves both as the place for the libraries it builds and
// as the standard library directory.
class Dll_test : public test::Fresh_state {
 protected:
  void SetUp() override {
    Fresh_state::SetUp();
    // ld.conf is looked up in the standard library directory, so a test controls it by writing the
    // file in `dir` or leaving it out.
    Config::standard_library = dir.path();
  }
  // Runs before `dir` is destroyed, so the libraries are closed while their folder still exists.
  void TearDown() override { Dll::close_all_dlls(); }

  // dll<name>.so in the test's folder, defining the C functions `symbols`.
  std::string build_library(const std::string& name, const strings& symbols) {
    std::string source;
    // Every function returns 1, which lets a test call one through its address and recognise the
    // result.
    for (const std::string& s : symbols) source += "int " + s + "(void) { return 1; }\n";
    const std::string c_file = dir.file(name + ".c");
    test::write_file(c_file, source);
    const std::string so = dir.file("dll" + name + ".so");
    const std::string cmd =
        "cc -shared -fPIC -o " + Filename::quote(so) + " " + Filename::quote(c_file);
    EXPECT_EQ(std::system(cmd.c_str()), 0) << cmd;
    return so;
  }

  // Works only when all libraries were opened with Load_code, since `std::get` throws for one
  // opened just for checking. Each symbol should belong to a single library, so that the symbols'
  // order shows the libraries' order.
  static strings loaded_order(const std::vector<std::string>& names) {
    // Which of the named symbols each loaded library defines, in list order.
    strings order;
    for (const Dll::opened_lib& lib : Dll::opened_dlls) {
      void* handle = std::get<Dll::Loaded>(lib).handle;
      for (const std::string& n : names)
        if (::dlsym(handle, n.c_str())) order.push_back(n);
    }
    return order;
  }

  test::temp_dir dir;
};

TEST_F(Dll_test, Names) {
  // A trailing ".so" is dropped and a leading "-l" becomes "dll". Nothing else changes:
  // "libfoo.so" keeps its "lib", and "-" is too short to be the option.
  const struct {
    const char* in;
    const char* out;
  } cases[] = {{"libfoo.so", "libfoo"}, {"-lfoo", "dllfoo"}, {"-l", "dll"},
               {"foo", "foo"},          {"d/x.so", "d/x"},   {"-", "-"}};
  for (const auto& c : cases) EXPECT_EQ(Dll::extract_dll_name(c.in), c.out) << c.in;
}

TEST_F(Dll_test, SearchPath) {
  {
    test::scoped_env env("VESK_LD_LIBRARY_PATH", nullptr);
    EXPECT_EQ(Dll::ld_library_path_contents(), strings{});
  }
  {
    // An empty variable gives no entries at all, whereas the empty part inside "a::b" below is
    // kept as an entry.
    test::scoped_env env("VESK_LD_LIBRARY_PATH", "");
    EXPECT_EQ(Dll::ld_library_path_contents(), strings{});
  }
  // Stays in force to the end of the test, so the paths below begin with a, "" and b.
  test::scoped_env env("VESK_LD_LIBRARY_PATH", "a::b");
  EXPECT_EQ(Dll::ld_library_path_contents(), (strings{"a", "", "b"}));

  EXPECT_EQ(Dll::split_dll_path(""), strings{});
  // The length is given explicitly because a plain literal would end at the NUL that separates the
  // entries.
  EXPECT_EQ(Dll::split_dll_path(std::string("p\0q", 3)), (strings{"p", "q"}));

  // No ld.conf: nothing from it.
  EXPECT_EQ(Dll::ld_conf_contents(), strings{});
  // Lines are taken as they are: the blank one and the spaces survive, and the last counts without
  // a newline.
  test::write_file(dir.file("ld.conf"), "/usr/lib/stubs\n\n  spaced \nlast");
  EXPECT_EQ(Dll::ld_conf_contents(), (strings{"/usr/lib/stubs", "", "  spaced ", "last"}));

  Dll::init_compile(false);
  EXPECT_EQ(Dll::search_path, (strings{"a", "", "b", "/usr/lib/stubs", "", "  spaced ", "last"}));
  // With true the ld.conf entries are left out. The path is rebuilt and not extended, so nothing
  // remains from the call before.
  Dll::init_compile(true);
  EXPECT_EQ(Dll::search_path, (strings{"a", "", "b"}));
  // New directories go in front in the order given, even if already present: b now occurs twice.
  Dll::add_path({"x", "b"});
  EXPECT_EQ(Dll::search_path, (strings{"x", "b", "a", "", "b"}));
  // Removes both occurrences of b; a directory that is not on the path is ignored.
  Dll::remove_path({"b", "nowhere"});
  EXPECT_EQ(Dll::search_path, (strings{"x", "a", ""}));

  // Without an interpreter the in-core set-up fails once the path is set.
  try {
    // The path is set before the interpreter is asked for its libraries, so it can be checked
    // after the exception. The directories passed in go between those of the environment and those
    // of ld.conf.
    Dll::init_toplevel(std::string("r1\0r2", 5));
    ADD_FAILURE();
  } catch (const Invalid_argument& e) {
    EXPECT_EQ(e.text(), "dynlink_get_current_libs");
  }
  EXPECT_EQ(Dll::search_path,
            (strings{"a", "", "b", "r1", "r2", "/usr/lib/stubs", "", "  spaced ", "last"}));
  EXPECT_FALSE(Dll::linking_in_core);
  Dll::reset();
  EXPECT_TRUE(Dll::search_path.empty());
}

// Checking reads the symbol table; a library is opened once per full name; a failure changes
// nothing.
TEST_F(Dll_test, CheckingSymbols) {
  const std::string so = build_library("stubs", {"tavik_stub_a"});
  Dll::add_path({dir.path()});
  // The repeated name resolves to the same full name, so the second request adds nothing.
  Dll::open_dlls(Dll::open_mode::Check_symbols, {"dllstubs", "dllstubs"});
  EXPECT_EQ(Dll::names_of_opened_dlls, strings{so});
  EXPECT_EQ(Dll::opened_dlls.size(), 1u);
  EXPECT_TRUE(Dll::find_primitive("tavik_stub_a").has_value());
  // In checking mode the library is not loaded, so the answer is only that the symbol exists,
  // without an address.
  EXPECT_TRUE(std::holds_alternative<Dll::Prim_present>(*Dll::find_primitive("tavik_stub_a")));
  EXPECT_FALSE(Dll::find_primitive("tavik_stub_b").has_value());

  test::write_file(dir.file("dllbad.so"), "not an object file");
  try {
    Dll::open_dll(Dll::open_mode::Check_symbols, "dllbad");
    ADD_FAILURE();
  } catch (const Failure& e) {
    // Only the prefix with the file's name is compared; the reason after it is left open.
    EXPECT_EQ(e.text().substr(0, dir.file("dllbad.so: ").size()), dir.file("dllbad.so: "));
  }
  // Not on the path: tried under its bare name, which the failure names.
  try {
    Dll::open_dll(Dll::open_mode::Check_symbols, "dllmissing");
    ADD_FAILURE();
  } catch (const Sys_error& e) {
    EXPECT_NE(e.text().find("dllmissing.so"), std::string::npos) << e.text();
  }
  // Neither failed call left an entry in either list.
  EXPECT_EQ(Dll::names_of_opened_dlls, strings{so});
  EXPECT_EQ(Dll::opened_dlls.size(), 1u);
  Dll::close_all_dlls();
  EXPECT_TRUE(Dll::opened_dlls.empty());
  EXPECT_TRUE(Dll::names_of_opened_dlls.empty());
}

// A primitive found in a loaded library after others moves that library to the front.
TEST_F(Dll_test, LoadedLibraries) {
  build_library("one", {"tavik_dll_one"});
  build_library("two", {"tavik_dll_two"});
  build_library("three", {"tavik_dll_three"});
  Dll::add_path({dir.path()});
  Dll::open_dlls(Dll::open_mode::Load_code, {"dllone", "dlltwo", "dllthree"});
  const strings symbols{"tavik_dll_one", "tavik_dll_two", "tavik_dll_three"};
  // Each library is put at the head as it is opened, so the list runs from the newest to the
  // oldest.
  EXPECT_EQ(loaded_order(symbols), (strings{"tavik_dll_three", "tavik_dll_two", "tavik_dll_one"}));

  std::optional<Dll::primitive_address> p = Dll::find_primitive("tavik_dll_one");
  ASSERT_TRUE(p.has_value());
  auto* at = std::get_if<Dll::Prim_at>(&*p);
  ASSERT_NE(at, nullptr);
  // Calling through the address shows that it leads to the library's code.
  EXPECT_EQ(reinterpret_cast<int (*)()>(at->address)(), 1);
  // The library that had the symbol moves from last to first, and the other two keep their order:
  // three, two, one becomes one, three, two. The repeated lookup finds it at the head and changes
  // nothing.
  EXPECT_EQ(loaded_order(symbols), (strings{"tavik_dll_one", "tavik_dll_three", "tavik_dll_two"}));
  EXPECT_TRUE(Dll::find_primitive("tavik_dll_one").has_value());
  EXPECT_EQ(loaded_order(symbols), (strings{"tavik_dll_one", "tavik_dll_three", "tavik_dll_two"}));
  EXPECT_FALSE(Dll::find_primitive("tavik_dll_none").has_value());

  // Not in in-core mode: nothing to register.
  Dll::synchronize_primitive(7, *p);

  test::write_file(dir.file("dllbroken.so"), "garbage");
  try {
    Dll::open_dll(Dll::open_mode::Load_code, "dllbroken");
    ADD_FAILURE();
  } catch (const Failure& e) {
    EXPECT_EQ(e.text().compare(0, dir.file("dllbroken.so: ").size(), dir.file("dllbroken.so: ")), 0)
        << e.text();
  }
  // The failed load leaves the three earlier libraries in place.
  EXPECT_EQ(Dll::opened_dlls.size(), 3u);
}

// Libraries opened for checking keep their order.
TEST_F(Dll_test, CheckedLibrariesKeepTheirOrder) {
  build_library("first", {"tavik_chk_first"});
  build_library("second", {"tavik_chk_second"});
  Dll::add_path({dir.path()});
  Dll::open_dlls(Dll::open_mode::Check_symbols, {"dllfirst", "dllsecond"});
  const strings before = Dll::names_of_opened_dlls;
  EXPECT_TRUE(Dll::find_primitive("tavik_chk_first").has_value());
  EXPECT_EQ(Dll::names_of_opened_dlls, before);
  // The newest library is at index 0 and stays there, although the lookup above found its symbol
  // in the one behind it. With loaded code that lookup would have reordered the list.
  EXPECT_TRUE(Binutils::defines_symbol(std::get<Dll::Symbols_only>(Dll::opened_dlls[0]).symbols,
                                       "tavik_chk_second"));
}

// Found through the empty directory (the current one), the library is named "./dllfoo.so".
TEST_F(Dll_test, CurrentDirectory) {
  build_library("foo", {"tavik_cwd_foo"});
  const std::string path = dir.path();
  // The current directory belongs to the whole process, so the change is made in a forked child
  // and cannot affect other tests.
  auto r = test::run_forked([&] {
    // `_Exit` ends the child without running destructors for the objects it shares with the
    // parent's test. The status tells the causes apart: 3 for a failed chdir, 4 for a wrong
    // library name.
    if (::chdir(path.c_str()) != 0) std::_Exit(3);
    // The first directory has no match, so the search must go on to the empty entry.
    Dll::search_path = {"nowhere", ""};
    Dll::open_dll(Dll::open_mode::Check_symbols, "dllfoo");
    std::_Exit(Dll::names_of_opened_dlls == strings{"./dllfoo.so"} ? 0 : 4);
  });
  EXPECT_EQ(r.status, 0) << r.err;
}

TEST(Meta, FailsWithoutAnInterpreter) {
  // Lambdas without captures convert to plain function pointers, so calls with different
  // parameters fit one table. The empty arguments do not matter, as each call has to fail anyway.
  const struct {
    void (*call)();
    const char* name;
  } cases[] = {
      {[] { (void)Meta::get_global_data(); }, "Meta.get_global_data"},
      {[] { Meta::realloc_global(10); }, "Meta.realloc_global"},
      {[] { (void)Meta::get_section_table(); }, "Meta.get_section_table"},
      {[] { (void)Meta::invoke_traced_function({}, {}, {}); }, "Meta.invoke_traced_function"},
      {[] { (void)Meta::reify_bytecode({}, {}, {}); }, "Meta.reify_bytecode"},
      {[] { Meta::static_release_bytecode({}); }, "Meta.static_release_bytecode"},
  };
  for (const auto& c : cases) {
    try {
      c.call();
      ADD_FAILURE() << c.name;
    } catch (const Invalid_argument& e) {
      // The text is the function's own name, which shows that the exception came from the function
      // called.
      EXPECT_EQ(e.text(), c.name);
    }
  }
}

}  // namespace
}  // namespace tavik
