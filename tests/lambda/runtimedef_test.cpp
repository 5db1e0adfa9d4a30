// The standard interpreter's builtin exceptions and primitives: sizes, positions (the numbers
// every executable is linked with) and names.
#include "tavik/lambda/runtimedef.h"

#include <gtest/gtest.h>

#include <set>
#include <string>

#include "tavik/typing/types/predef.h"

namespace tavik {
namespace {

TEST(Runtimedef, BuiltinExceptions) {
  // The fatal form of the check stops the test here on a wrong size, so the indexing below cannot
  // read past the end.
  ASSERT_EQ(Runtimedef::builtin_exceptions.size(), 12u);
  EXPECT_EQ(Runtimedef::builtin_exceptions[0], "Out_of_memory");
  EXPECT_EQ(Runtimedef::builtin_exceptions[10], "Assert_failure");  // number -11
  EXPECT_EQ(Runtimedef::builtin_exceptions[11], "Undefined_recursive_module");
  // Each is a predefined exception of the typing environment.
  std::set<std::string> predefined;
  // The names are copied into strings so that the table's own strings can be looked up. The check
  // runs one way only: a predefined value missing from the exception table goes unnoticed.
  for (const auto& [name, id] : Predef::builtin_values) predefined.insert(std::string(name.view()));
  for (const std::string& name : Runtimedef::builtin_exceptions)
    EXPECT_TRUE(predefined.count(name)) << name;
}

TEST(Runtimedef, BuiltinPrimitives) {
  const auto& prims = Runtimedef::builtin_primitives;
  ASSERT_EQ(prims.size(), 403u);
  // A set drops duplicates, so an equal size proves that the 403 names are distinct.
  EXPECT_EQ(std::set<std::string>(prims.begin(), prims.end()).size(), 403u);
  // A sample that pins both ends, 0 and 402, and points between. Inserting or removing one
  // primitive shifts all later ones, so the next sampled position after it fails.
  const struct {
    size_t number;
    const char* name;
  } positions[] = {
      {0, "vesk_abs_float"},
      {24, "vesk_ba_blit"},
      {25, "vesk_ba_change_layout"},
      {85, "vesk_dynlink_add_primitive"},
      {151, "vesk_get_global_data"},
      {156, "vesk_get_section_table"},
      {227, "vesk_invoke_traced_function"},
      {247, "vesk_qx_bytes_length"},
      {278, "vesk_qx_string_length"},
      {279, "vesk_modf_float"},
      {328, "vesk_realloc_global"},
      {331, "vesk_reify_bytecode"},
      {344, "vesk_static_release_bytecode"},
      {374, "vesk_sys_get_argv"},
      {400, "vesk_weak_get"},
      {402, "vesk_weak_set"},
  };
  for (const auto& p : positions) EXPECT_EQ(prims[p.number], p.name) << p.number;
  for (const std::string& name : prims) EXPECT_EQ(name.compare(0, 5, "vesk_"), 0) << name;
}

}  // namespace
}  // namespace tavik
