// The pipelines shared by every back end, on small sources in a temporary directory, typed in the
// predefined environment: what each pipeline writes, prints and removes, and where it stops.
#include "tavik/driver/compile_common.h"

#include <gtest/gtest.h>

#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "tavik/parsing/location.h"
#include "tavik/parsing/longident.h"
#include "tavik/parsing/syntaxerr.h"
#include "tavik/typing/env/env_core.h"
#include "tavik/typing/env/env_lookup.h"
#include "tavik/typing/typedtree/typedtree.h"
#include "tavik/typing/types/typing_arena.h"
#include "tavik/utils/clflags.h"
#include "tavik/utils/config.h"
#include "tavik/utils/exn.h"
#include "tavik/utils/format.h"
#include "tavik/utils/sys.h"
#include "tavik/utils/warnings.h"

namespace tavik {
namespace {

using strings = std::vector<std::string>;
namespace C = Compile_common;

class Compile_common_test : public test::Fresh_state {
 protected:
  void SetUp() override {
    Fresh_state::SetUp();
    Clflags::nopervasives = true;
    Clflags::no_std_include = true;
    Location::warning_formatter = &warning_ppf;
  }
  void TearDown() override {
    Location::warning_formatter = &Format::err_formatter();
    test::reset_global_state();
  }

  std::string source(const std::string& name, const std::string& text) {
    test::write_file(dir.file(name), text);
    return dir.file(name);
  }
  // Runs the pipeline on the source with the output prefix dir/a, under "zqo" dumps.
  template <class F>
  void on(const std::string& src, bool native, F&& f) {
    C::with_info(native, "tavikc", src, dir.file("a"), "zqo", f);
  }
  void interface(const std::string& src) { on(src, false, [](const C::info& i) { C::interface(i); }); }
  // The pipeline with a back end that records whether it ran and writes the object file.
  void implementation(const std::string& src, bool native = false) {
    on(src, native, [&](const C::info& i) {
      C::implementation(i, [&](const C::info& i, const Typedtree::implementation& impl) {
        backend_ran = true;
        backend_sig_size = impl.sig.size();
        test::write_file(native ? C::obj(i) : C::zqo(i), "object");
      });
    });
  }
  bool exists(const std::string& rel) { return Sys::file_exists(dir.file(rel)); }
  void make_outputs() {
    for (const char* f : {"a.zqo", "a.zqx", "a.o"}) test::write_file(dir.file(f), "old");
  }
  // Turns warning 1 (a comment start "(*)") into an error: a warning the parser reports.
  static void comment_start_is_an_error() {
    Warnings::parse_options(false, "+1");
    Warnings::parse_options(true, "+1");
  }

  test::temp_dir dir;
  std::string warnings;
  Format::formatter warning_ppf{warnings};
  bool backend_ran = false;
  size_t backend_sig_size = 0;
};

TEST_F(Compile_common_test, WithInfoSetsUpTheUnit) {
  std::string src = source("src.qx", "");
  int result = C::with_info(true, "tool", src, dir.file("out/prefix"), "zqx", [&](const C::info& i) {
    EXPECT_EQ(i.source_file, src);
    EXPECT_EQ(i.module_name, "Prefix");
    EXPECT_EQ(i.output_prefix, dir.file("out/prefix"));
    EXPECT_NE(i.initial_env, nullptr);
    EXPECT_EQ(&i.dump_formatter, &Format::err_formatter());
    EXPECT_EQ(i.tool_name, "tool");
    EXPECT_TRUE(i.native);
    EXPECT_EQ(C::zqo(i), dir.file("out/prefix.zqo"));
    EXPECT_EQ(C::zqx(i), dir.file("out/prefix.zqx"));
    EXPECT_EQ(C::obj(i), dir.file("out/prefix.o"));
    EXPECT_EQ(C::annot(i), dir.file("out/prefix.annot"));
    return 7;
  });
  EXPECT_EQ(result, 7);
  EXPECT_EQ(Env::Current_unit::get(), "Prefix");

  // Under "-dump-into-file" the dumps go to <prefix>.<ext>.dump, closed also after a failure.
  Clflags::dump_into_file = true;
  EXPECT_THROW(C::with_info(false, "tool", src, dir.file("b"), "zqo",
                            [](const C::info& i) {
                              Format::fprintf(i.dump_formatter, "dumped@.");
                              throw std::runtime_error("stop");
                            }),
               std::runtime_error);
  EXPECT_EQ(test::read_file(dir.file("b.zqo.dump")), "dumped\n");
}

TEST_F(Compile_common_test, InterfaceStopsAfterParsingWithItsDumps) {
  // Not typed: the unknown type goes unnoticed, and nothing is written.
  std::string src = source("a.qxi", "val x : unknown");
  Clflags::stop_after = Clflags::Compiler_pass::t::Parsing;
  Clflags::dump_parsetree = true;
  Clflags::dump_source = true;
  Clflags::dump_into_file = true;
  interface(src);
  std::string dump = test::read_file(dir.file("a.zqo.dump"));
  EXPECT_NE(dump.find("Psig_value"), std::string::npos) << dump;
  EXPECT_NE(dump.find("\nval x : unknown\n"), std::string::npos) << dump;
  EXPECT_FALSE(exists("a.zqi"));
}

TEST_F(Compile_common_test, InterfaceFailures) {
  // A type error passes through, and nothing is written.
  EXPECT_THROW(interface(source("a.qxi", "val x : unknown")), Exn);
  EXPECT_FALSE(exists("a.zqi"));
  // A warning turned error ends the pipeline after typing.
  comment_start_is_an_error();
  EXPECT_THROW(interface(source("a.qxi", "val x : int (*) a comment *)")), Warnings::Errors);
  EXPECT_FALSE(exists("a.zqi"));
  Format::pp_print_flush(warning_ppf);
  EXPECT_NE(warnings.find("Error (warning 1 [comment-start])"), std::string::npos) << warnings;
}

TEST_F(Compile_common_test, InterfacePrintedUnderDashI) {
  std::string src = source("a.qxi", "type t = A | B\nval f : t -> int");
  test::process_result r = test::run_forked([&] {
    Clflags::print_inferred_interface = true;
    interface(src);
  });
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, "type t = A | B\nval f : t -> int\n");
  EXPECT_EQ(dir.entries(), strings{"a.qxi"});
}

TEST_F(Compile_common_test, FailedImplementationRemovesTheBackEndsOutputs) {
  struct {
    bool native;
    strings left;
  } cases[] = {
      {false, {"a.o", "a.qx", "a.zqx"}},
      {true, {"a.qx", "a.zqo"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.native);
    make_outputs();
    EXPECT_THROW(implementation(source("a.qx", "let = 1"), c.native), Syntaxerr::Error);
    EXPECT_FALSE(backend_ran);
    EXPECT_EQ(dir.entries(), c.left);
    for (const char* f : {"a.zqo", "a.zqx", "a.o"}) std::remove(dir.file(f).c_str());
  }
}

TEST_F(Compile_common_test, ImplementationStoppedAfterParsing) {
  Clflags::stop_after = Clflags::Compiler_pass::t::Parsing;
  // Not typed, no back end.
  implementation(source("a.qx", "let x = unknown"));
  EXPECT_FALSE(backend_ran);
  EXPECT_EQ(dir.entries(), strings{"a.qx"});
  // The warnings are still checked, and a failure there removes the outputs too.
  comment_start_is_an_error();
  make_outputs();
  EXPECT_THROW(implementation(source("a.qx", "let x = 1 (*) a comment *)")), Warnings::Errors);
  EXPECT_EQ(dir.entries(), (strings{"a.o", "a.qx", "a.zqx"}));
}

TEST_F(Compile_common_test, InterfaceWritesItsArtefacts) {
  Clflags::binary_annotations = true;
  interface(source("a.qxi", "val x : int"));
  EXPECT_EQ(dir.entries(), (strings{"a.qxi", "a.zqi", "a.zqti"}));
  EXPECT_EQ(test::read_file(dir.file("a.zqi")).substr(0, 12), Config::zqi_magic_number);
  // The typed-tree file carries the compiled interface in front of the typed tree.
  std::string zqti = test::read_file(dir.file("a.zqti"));
  EXPECT_EQ(zqti.substr(0, 12), Config::zqi_magic_number);
  EXPECT_NE(zqti.find(Config::zqt_magic_number), std::string::npos);
}

TEST_F(Compile_common_test, ImplementationTypedAndHandedToTheBackEnd) {
  Clflags::dump_typedtree = true;
  Clflags::dump_shape = true;
  Clflags::dump_into_file = true;
  implementation(source("a.qx", "let x = 1\nlet f y = y"));
  EXPECT_TRUE(backend_ran);
  EXPECT_EQ(backend_sig_size, 2u);
  EXPECT_EQ(dir.entries(), (strings{"a.qx", "a.zqi", "a.zqo", "a.zqo.dump"}));
  std::string dump = test::read_file(dir.file("a.zqo.dump"));
  EXPECT_NE(dump.find("Tstr_value"), std::string::npos) << dump;
  EXPECT_NE(dump.find("\"x\""), std::string::npos) << dump;
}

TEST_F(Compile_common_test, ImplementationUnderDashIStopsAfterTyping) {
  std::string src = source("a.qx", "let x = 1\nlet f y = y");
  test::process_result r = test::run_forked([&] {
    Clflags::print_inferred_interface = true;
    implementation(src);
  });
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, "val x : int\nval f : 'a -> 'a\n");
  EXPECT_EQ(dir.entries(), strings{"a.qx"});  // no back end, no compiled interface
}

TEST_F(Compile_common_test, ImplementationThatFailsToTypeLeavesNoObject) {
  make_outputs();
  EXPECT_THROW(implementation(source("a.qx", "let x = unknown")), Exn);
  EXPECT_FALSE(backend_ran);
  EXPECT_EQ(dir.entries(), (strings{"a.o", "a.qx", "a.zqx"}));
}

// A kept unit moved from holds nothing; typed again, it gets memory of its own and keeps what it
// types there, while the one it was moved to keeps the first unit.
TEST_F(Compile_common_test, AMovedFromKeptUnitTypesInMemoryOfItsOwn) {
  const auto keep = [&](C::kept_unit& k, const std::string& text) {
    const Env::t* env = nullptr;
    k.with_info(false, "tavikc", source("k.qx", text), dir.file("k"), "zqo", [&](const C::info& i) {
      C::implementation(i, [&](const C::info&, const Typedtree::implementation& impl) {
        env = impl.str->str_final_env;
      });
    });
    return env;
  };
  C::kept_unit first;
  const Env::t* env = keep(first, "let x = 1\n");
  C::kept_unit second(std::move(first));
  EXPECT_EQ(first.memory_bytes(), 0u);
  const size_t held = second.memory_bytes();
  EXPECT_GT(held, 0u);
  const Env::t* again = keep(first, "let y = \"a\"\n");
  EXPECT_GT(first.memory_bytes(), 0u);
  EXPECT_EQ(second.memory_bytes(), held);
  EXPECT_NO_THROW(Env::find_value_by_name(Longident::parse(Typing_arena::current(), "x"), env));
  EXPECT_NO_THROW(Env::find_value_by_name(Longident::parse(Typing_arena::current(), "y"), again));
  EXPECT_EQ(second.stray_links(env, {}), strings{});
}

}  // namespace
}  // namespace tavik
