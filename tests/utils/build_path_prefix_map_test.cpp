/*
 * Checks how a map of path prefixes is encoded, decoded and applied to paths. The text form is a
 * colon-separated list of new=old pairs, with the separators escaped inside a prefix. Table-driven
 * cases go from single prefixes to pairs, whole maps and rewriting, and pin the decoder's exact
 * error texts along the way. The last test reads the map from an environment variable in a forked
 * child, because that read happens once per process.
 */
#include "tavik/utils/build_path_prefix_map.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <string>

#include "tests/support/process.h"
#include "tavik/utils/misc.h"

namespace tavik {
namespace {

namespace B = Build_path_prefix_map;

// Three characters are escaped so that a raw '=' or ':' can only be a separator: '%' becomes "%#",
// '=' becomes "%+" and ':' becomes "%.".
TEST(BuildPathPrefixMap, PrefixEncoding) {
  struct {
    std::string prefix, encoded;
  } cases[] = {
      {"a%b=c:d", "a%#b%+c%.d"}, {"", ""}, {"/plain/path", "/plain/path"}, {"%%", "%#%#"},
      {"=:", "%+%."},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(B::encode_prefix(c.prefix), c.encoded);
    auto back = B::decode_prefix(c.encoded);
    ASSERT_TRUE(back.is_ok()) << c.encoded;
    EXPECT_EQ(back.value(), c.prefix);
  }
  B::pair p{"/new=", "/old:"};
  EXPECT_EQ(B::encode_pair(p), "/new%+=/old%.");
  EXPECT_EQ(B::decode_pair("/new%+=/old%.").value(), p);
}

TEST(BuildPathPrefixMap, DecodingErrors) {
  struct {
    std::string text;
    std::string error;
    // Picks the decoder, since the same text can be right for one and wrong for the other: "a=b"
    // is refused as a prefix but is a valid pair in a map.
    bool as_pair;
  } cases[] = {
      {"a%", "invalid encoded string \"a%\" (trailing '%')", false},
      {"a%x", "invalid %-escaped character 'x'", false},
      {"a:b", "invalid character ':' in key or value", false},
      {"a=b", "invalid character '=' in key or value", false},
      {"a\"b", "invalid key/value pair \"a\\\"b\", no '=' separator", true},
      {"a=b=c", "invalid character '=' in key or value", true},
      // The new prefix's error comes first.
      {"x%=y%q", "invalid encoded string \"x%\" (trailing '%')", true},
      {"x=y%q", "invalid %-escaped character 'q'", true},
  };
  for (const auto& c : cases) {
    std::string error =
        c.as_pair ? B::decode_pair(c.text).error() : B::decode_prefix(c.text).error();
    EXPECT_EQ(error, c.error) << c.text;
  }
  // In a map, the first failing entry from the left is the answer.
  EXPECT_EQ(B::decode_map("a=b:nosep:c%z=d").error(),
            "invalid key/value pair \"nosep\", no '=' separator");
}

// N colons give N+1 entries, and an empty entry is kept as nullopt so that encoding restores the
// same text. Empty text is thus one absent pair, not an empty map.
TEST(BuildPathPrefixMap, MapsKeepAbsentPairs) {
  struct {
    std::string text;
    B::map m;
  } cases[] = {
      {"::", {std::nullopt, std::nullopt, std::nullopt}},
      {"", {std::nullopt}},
      {"/n=/o::/a%.=/b", {B::pair{"/n", "/o"}, std::nullopt, B::pair{"/a:", "/b"}}},
  };
  for (const auto& c : cases) {
    auto m = B::decode_map(c.text);
    ASSERT_TRUE(m.is_ok()) << c.text;
    EXPECT_EQ(m.value(), c.m);
    EXPECT_EQ(B::encode_map(c.m), c.text);
  }
}

TEST(BuildPathPrefixMap, Rewriting) {
  // The pairs read new=old and the rightmost match counts. "/old/g" does not match the last pair,
  // whose old side is "/old/f", but matches the second and becomes "/newer" plus "/g".
  B::map m = B::decode_map("/new=/old:/newer=/old::/x=/old/f").value();
  struct {
    std::string path;
    std::optional<std::string> rewritten;
  } cases[] = {
      {"/old/f", "/x"},                   // the rightmost matching pair wins
      {"/old/g", "/newer/g"},             //
      {"/oldies/f", "/neweries/f"},       // bytes, not path components
      {"/old", "/newer"},                 // the whole path
      {"/other", std::nullopt},           //
      {"/ol", std::nullopt},              // shorter than the old prefix
  };
  for (const auto& c : cases) {
    EXPECT_EQ(B::rewrite_opt(m, c.path), c.rewritten) << c.path;
    EXPECT_EQ(B::rewrite(m, c.path), c.rewritten.value_or(c.path));
  }
  EXPECT_EQ(B::rewrite_opt({std::nullopt}, "/any"), std::nullopt);
}

// The map of the environment, read in a child so that the variable and the cache stay there.
test::process_result with_env_map(const char* value) {
  return test::run_forked([value] {
    if (value) setenv("BUILD_PATH_PREFIX_MAP", value, 1);
    else unsetenv("BUILD_PATH_PREFIX_MAP");
    try {
      const auto& m = Misc::env_build_path_prefix_map();
      std_out().output_string(m ? B::encode_map(*m) : "none");
      // The flags below must still come from the first value; "/changed" in the output would mean
      // the variable was read again.
      setenv("BUILD_PATH_PREFIX_MAP", "/later=/changed", 1);  // read once only
      // Each flag gives old=new, the reverse of the map's order, and absent pairs are skipped.
      for (const std::string& f : Misc::debug_prefix_map_flags()) std_out().output_string("|" + f);
    } catch (const Misc::Fatal_error&) {
      std_out().output_string("fatal");
    }
  });
}

TEST(BuildPathPrefixMap, FromTheEnvironment) {
  struct {
    const char* value;
    std::string out;
  } cases[] = {
      {nullptr, "none"},
      {"", ""},  // one absent pair: no option
      {"/n=/o::/it's=/src",
       "/n=/o::/it's=/src|--debug-prefix-map '/o'='/n'|--debug-prefix-map '/src'='/it'\\''s'"},
  };
  for (const auto& c : cases) {
    auto r = with_env_map(c.value);
    EXPECT_EQ(r.out, c.out);
    EXPECT_EQ(r.err, "");
  }
  auto bad = with_env_map("/n=/o:broken");
  EXPECT_EQ(bad.out, "fatal");
  EXPECT_EQ(bad.err,
            ">> Fatal error: Invalid value for the environment variable BUILD_PATH_PREFIX_MAP: "
            "invalid key/value pair \"broken\", no '=' separator\n");
}

}  // namespace
}  // namespace tavik
