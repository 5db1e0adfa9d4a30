/*
 * Pins the configuration values looked up by key, the listing printed from them, and how the
 * environment picks the standard library directory. Lookups are asserted directly. Printing and
 * environment changes run inside test::run_forked, and their results come back as the captured
 * output.
 */
#include "tavik/utils/config.h"

#include <gtest/gtest.h>

#include <cstdlib>

#include "tests/support/process.h"
#include "tavik/utils/channels.h"

namespace tavik {
namespace {

TEST(Config, Variables) {
  EXPECT_EQ(Config::config_var("int_size"), "63");
  EXPECT_EQ(Config::config_var("vorlim"), "false");
  EXPECT_EQ(Config::config_var("bytecomp_c_compiler"),
            "gcc -O2 -fno-strict-aliasing -fwrapv -pthread -fPIC  -D_FILE_OFFSET_BITS=64 ");
  EXPECT_EQ(Config::config_var("default_executable_name"), "a.out");
  EXPECT_EQ(Config::config_var("ext_exe"), "");
  // An unknown key gives nullopt, which stays distinct from ext_exe above, a known key whose value
  // is empty.
  EXPECT_EQ(Config::config_var("no_such_key"), std::nullopt);
  auto vars = Config::configuration_variables();
  ASSERT_EQ(vars.size(), 52u);
  EXPECT_EQ(vars.front().first, "version");
  EXPECT_EQ(vars.back().first, "linear_magic_number");
}

TEST(Config, PrintConfig) {
  auto r = test::run_forked([] { Config::print_config(std_out()); });
  // With a start position of 0, rfind can match only at the very beginning, so this is a prefix
  // test.
  EXPECT_EQ(r.out.rfind("version: " + std::string(Config::version) + "\n", 0), 0u);
  EXPECT_NE(r.out.find("\nint_size: 63\nword_size: 64\n"), std::string::npos);
  EXPECT_NE(r.out.find("\nnaked_pointers: true\n"), std::string::npos);
}

TEST(Config, StandardLibraryFromEnvironment) {
  struct {
    const char* taviklib;
    const char* vesklib;
    std::string expected;
  } cases[] = {
      {nullptr, "/x", "/x"},
      {"/t", "/x", "/t"},
      {"", "/x", ""},  // an empty value counts as set
      {nullptr, nullptr, std::string(Config::standard_library_default)},
  };
  for (const auto& c : cases) {
    auto r = test::run_forked([&] {
      // A null case has to unset the variable, or a value inherited from the caller's environment
      // could decide the result.
      if (c.taviklib) setenv("TAVIKLIB", c.taviklib, 1); else unsetenv("TAVIKLIB");
      if (c.vesklib) setenv("VESKLIB", c.vesklib, 1); else unsetenv("VESKLIB");
      Config::init();
      std_out().output_string(*Config::config_var("standard_library"));
    });
    EXPECT_EQ(r.out, c.expected);
  }
}

}  // namespace
}  // namespace tavik
