/*
 * Exercises a table that binds a unit name to a digest and its source, and throws when a name
 * turns up again with another digest. check records a name it does not know, check_noadd refuses
 * it, and set binds without comparing. Each test builds its own table and shares only the two
 * digests.
 */
#include "tavik/utils/consistbl.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "tests/utils/name_ops.h"
#include "tavik/utils/identifiable.h"

namespace tavik {
namespace {

// Unit names: plain texts compared byte by byte.
using Module_name = Identifiable::Make<test::name_ops>;
using Tbl = Consistbl::Make<Module_name>;
using extracted = std::vector<std::pair<std::string, std::optional<std::string>>>;

const std::string da(16, 'a'), db(16, 'b');

TEST(Consistbl, CheckRecordsThenCompares) {
  Tbl::t tbl = Tbl::create();
  Tbl::check(tbl, "A", da, "a.zqi");
  Tbl::check(tbl, "A", da, "other.zqi");  // same digest: nothing changes
  EXPECT_EQ(Tbl::source(tbl, "A"), "a.zqi");
  EXPECT_EQ(tbl.length(), 1u);
  try {
    Tbl::check(tbl, "A", db, "b.zqo");
    FAIL();
  } catch (const Tbl::Inconsistency& e) {
    EXPECT_EQ(e.unit_name, "A");
    EXPECT_EQ(e.inconsistent_source, "b.zqo");
    EXPECT_EQ(e.original_source, "a.zqi");
    EXPECT_EQ(e.to_string(),
              "Consistbl.Make(Module_name).Inconsistency(\"A\", \"b.zqo\", \"a.zqi\")");
  }
  // The failed check leaves the table as it was, still with one binding.
  EXPECT_EQ(tbl.length(), 1u);
  EXPECT_THROW(Tbl::source(tbl, "B"), Not_found);
}

TEST(Consistbl, CheckNoaddNeedsAKnownName) {
  Tbl::t tbl = Tbl::create();
  try {
    Tbl::check_noadd(tbl, "M", da, "m.zqi");
    FAIL();
  } catch (const Tbl::Not_available& e) {
    EXPECT_EQ(e.to_string(), "Consistbl.Make(Module_name).Not_available(\"M\")");
  }
  // The refused name was not recorded on the way out, so set has to bind it before check_noadd can
  // compare.
  EXPECT_EQ(tbl.length(), 0u);
  Tbl::set(tbl, "M", da, "m.zqi");
  Tbl::check_noadd(tbl, "M", da, "n.zqi");
  EXPECT_THROW(Tbl::check_noadd(tbl, "M", db, "n.zqi"), Tbl::Inconsistency);
}

TEST(Consistbl, SetHidesAndFilterRemovesEveryBinding) {
  Tbl::t tbl = Tbl::create();
  Tbl::set(tbl, "A", da, "first");
  Tbl::set(tbl, "A", db, "second");
  Tbl::set(tbl, "B", da, "b");
  EXPECT_EQ(Tbl::source(tbl, "A"), "second");
  // The predicate tells which names to keep. A was bound twice, so both bindings must go: removing
  // just the newer would leave A present and the length at 2.
  Tbl::filter([](const std::string& n) { return n != "A"; }, tbl);
  EXPECT_FALSE(tbl.mem("A"));
  EXPECT_EQ(tbl.length(), 1u);
  Tbl::clear(tbl);
  EXPECT_EQ(tbl.length(), 0u);
}

TEST(Consistbl, Extract) {
  Tbl::t tbl = Tbl::create();
  Tbl::set(tbl, "a", da, "a.zqi");
  // b is asked for twice but listed once, and being unbound it comes with nullopt instead of an
  // exception.
  EXPECT_EQ(Tbl::extract({"b", "a", "b"}, tbl), (extracted{{"b", std::nullopt}, {"a", da}}));
  EXPECT_EQ(Tbl::extract({}, tbl), extracted{});
  auto m = Tbl::extract_map(Module_name::Set::of_list({"c", "a"}), tbl);
  // Bindings come out in name order, whatever the order of the list.
  EXPECT_EQ(m.bindings(), (extracted{{"a", da}, {"c", std::nullopt}}));
}

}  // namespace
}  // namespace tavik
