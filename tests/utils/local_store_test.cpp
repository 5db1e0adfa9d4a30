#include "tavik/utils/local_store.h"

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "tavik/utils/exn.h"

namespace tavik {
namespace {

using table = std::map<std::string, int>;

// Each test works on a registry of its own, empty and not frozen; the library's registrations
// are put back afterwards.
class LocalStoreTest : public testing::Test {
 protected:
  Local_store::detail::scoped_registry isolated;
  Local_store::cell<int> counter;
  Local_store::cell<std::string> name;
  Local_store::cell<table> seen;
};

// The assertion names this module's source and the position of the check.
void expect_misuse(const std::function<void()>& f) {
  try {
    f();
    ADD_FAILURE() << "no assertion failure";
  } catch (const Assert_failure& e) {
    EXPECT_TRUE(e.to_string().starts_with("Assert_failure(\"utils/local_store.cpp\", "))
        << e.to_string();
  }
}

TEST_F(LocalStoreTest, FreshWithoutBindingsStillFreezes) {
  Local_store::store s = Local_store::fresh();
  EXPECT_TRUE(s.slots().empty());
  expect_misuse([&] { Local_store::s_ref(counter, 1); });
  expect_misuse([&] { Local_store::s_table(seen, [](size_t) { return table(); }, 8); });
}

TEST_F(LocalStoreTest, StartingValueIsTheContentAtTheFirstFresh) {
  Local_store::s_ref(counter, 1);
  EXPECT_EQ(*counter, 1);
  *counter = 2;  // an initialiser changes the cell after registering it
  Local_store::store first = Local_store::fresh();
  *counter = 3;  // a later change does not move the starting value again
  Local_store::store second = Local_store::fresh();
  Local_store::with_store(first, [&] { EXPECT_EQ(*counter, 2); });
  *counter = 99;
  Local_store::with_store(second, [&] { EXPECT_EQ(*counter, 2); });
}

TEST_F(LocalStoreTest, StoresKeepSeparateContents) {
  Local_store::s_ref(counter, 0);
  Local_store::s_ref(name, "start");
  Local_store::s_table(seen, [](size_t) { return table(); }, 16);
  Local_store::store a = Local_store::fresh();
  Local_store::store b = Local_store::fresh();
  Local_store::with_store(a, [&] {
    *counter = 10;
    *name = "in a";
    (*seen)["x"] = 1;
  });
  Local_store::with_store(b, [&] {
    EXPECT_EQ(*counter, 0);
    EXPECT_EQ(*name, "start");
    EXPECT_TRUE(seen->empty());
    *counter = 20;
  });
  Local_store::with_store(a, [&] {
    EXPECT_EQ(*counter, 10);
    EXPECT_EQ(*name, "in a");
    EXPECT_EQ(*seen, (table{{"x", 1}}));
  });
  // After uninstalling, the cells keep what the last computation left in them.
  EXPECT_EQ(*counter, 10);
  EXPECT_EQ(*name, "in a");
  // A copy of a store is the same store.
  Local_store::store b_again = b;
  Local_store::with_store(b_again, [&] { EXPECT_EQ(*counter, 20); });
}

TEST_F(LocalStoreTest, WorkThatRaisesIsSavedAndUninstalled) {
  Local_store::s_ref(counter, 0);
  Local_store::store s = Local_store::fresh();
  EXPECT_FALSE(Local_store::is_bound());
  EXPECT_THROW(Local_store::with_store(s,
                                       [&] {
                                         EXPECT_TRUE(Local_store::is_bound());
                                         *counter = 5;
                                         throw Not_found();
                                       }),
               Not_found);
  EXPECT_FALSE(Local_store::is_bound());
  *counter = 0;
  EXPECT_EQ(Local_store::with_store(s, [&] { return *counter; }), 5);
}

// A value cell written in place inside a store stops being written in place once the store
// holds its value again: what is done after uninstalling, or in another store, stays out of it.
// A table stays shared with the store it was last installed from.
TEST_F(LocalStoreTest, ValuesChangedAfterUninstallingStayOutOfTheStore) {
  Local_store::s_ref(counter, 0);
  Local_store::s_table(seen, [](size_t) { return table(); }, 0);
  Local_store::store a = Local_store::fresh();
  Local_store::store b = Local_store::fresh();
  Local_store::with_store(a, [&] {
    *counter = 1;
    *counter += 1;  // in place, a second time
    (*seen)["in a"] = 1;
  });
  EXPECT_EQ(*counter, 2);
  *counter = 3;
  *counter += 1;
  (*seen)["after a"] = 2;
  Local_store::with_store(b, [&] {
    EXPECT_EQ(*counter, 0);
    *counter = 10;
  });
  *counter = 11;
  Local_store::with_store(a, [&] {
    EXPECT_EQ(*counter, 2);
    EXPECT_EQ(*seen, (table{{"after a", 2}, {"in a", 1}}));
    Local_store::reset();
    *counter = 5;
  });
  Local_store::with_store(b, [&] { EXPECT_EQ(*counter, 10); });
  Local_store::with_store(a, [&] {
    EXPECT_EQ(*counter, 5);
    EXPECT_TRUE(seen->empty());
  });
}

TEST_F(LocalStoreTest, ResetPutsStartingStateBack) {
  int created = 0;
  Local_store::s_ref(counter, 7);
  Local_store::s_table(
      seen,
      [&](size_t size) {
        ++created;
        return table{{"size", static_cast<int>(size)}};
      },
      42);
  EXPECT_EQ(created, 1);
  EXPECT_EQ(*seen, (table{{"size", 42}}));
  Local_store::store s = Local_store::fresh();
  EXPECT_EQ(created, 2);  // every store gets a new table
  expect_misuse([] { Local_store::reset(); });
  Local_store::with_store(s, [&] {
    *counter = 8;
    (*seen)["more"] = 1;
    Local_store::reset();
    EXPECT_EQ(*counter, 7);
    EXPECT_EQ(*seen, (table{{"size", 42}}));
  });
  EXPECT_EQ(created, 3);
}

// A large table that counts the times it is copied.
struct counted_table {
  static inline int copies = 0;
  std::vector<int> rows;
  explicit counted_table(size_t size) : rows(size) {}
  counted_table(const counted_table& other) : rows(other.rows) { ++copies; }
  counted_table& operator=(const counted_table& other) {
    rows = other.rows;
    ++copies;
    return *this;
  }
  counted_table(counted_table&&) = default;
  counted_table& operator=(counted_table&&) = default;
};

TEST_F(LocalStoreTest, SwitchingStoresCopiesNoValue) {
  const size_t size = 100000;
  Local_store::cell<counted_table> ref_cell, table_cell;
  Local_store::s_ref(ref_cell, counted_table(size));
  Local_store::s_table(
      table_cell, [](size_t n) { return counted_table(n); }, size);
  Local_store::store a = Local_store::fresh();
  Local_store::store b = Local_store::fresh();
  counted_table::copies = 0;
  for (int round = 0; round < 3; ++round) {
    Local_store::with_store(a, [&] {
      ref_cell->rows[0] += 1;
      table_cell->rows[0] += 1;
    });
    Local_store::with_store(b, [&] { table_cell->rows.push_back(round); });
  }
  Local_store::with_store(a, [&] {
    EXPECT_EQ(ref_cell->rows[0], 3);
    EXPECT_EQ(table_cell->rows[0], 3);
    EXPECT_EQ(table_cell->rows.size(), size);
  });
  Local_store::with_store(b, [&] {
    EXPECT_EQ(ref_cell->rows[0], 0);
    EXPECT_EQ(table_cell->rows.size(), size + 3);
  });
  EXPECT_EQ(counted_table::copies, 0);
}

TEST_F(LocalStoreTest, StoresDoNotNest) {
  Local_store::store s = Local_store::fresh();
  Local_store::with_store(s, [&] {
    expect_misuse([&] { Local_store::with_store(s, [] {}); });
    EXPECT_TRUE(Local_store::is_bound());
  });
  EXPECT_FALSE(Local_store::is_bound());
}

}  // namespace
}  // namespace tavik
