#include "tavik/utils/load_path.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "tests/support/global_state.h"
#include "tests/support/process.h"
#include "tavik/utils/channels.h"
#include "tavik/utils/exn.h"
#include "tavik/utils/local_store.h"

namespace tavik {
namespace {

using strings = std::vector<std::string>;

// A tree of directories A, B, C, D under a temporary folder; the load path starts empty.
class LoadPathTest : public test::Fresh_state {
 protected:
  std::string d(const std::string& rel) { return dir.file(rel); }
  std::string make(const std::string& rel) {
    std::string path = d(rel);
    std::filesystem::create_directories(std::filesystem::path(path).parent_path());
    test::write_file(path, rel);
    return path;
  }
  test::temp_dir dir;
};

TEST_F(LoadPathTest, EarlierDirectoriesWin) {
  make("A/m.zqi");
  make("B/m.zqi");
  make("C/m.zqi");
  make("D/m.zqi");
  make("B/only_b.zqi");
  Load_path::init({d("A"), d("B")});
  EXPECT_EQ(Load_path::find("m.zqi"), d("A/m.zqi"));
  EXPECT_EQ(Load_path::find("only_b.zqi"), d("B/only_b.zqi"));
  Load_path::add_dir(d("C"));  // last in search order: changes nothing
  EXPECT_EQ(Load_path::find("m.zqi"), d("A/m.zqi"));
  Load_path::prepend_dir(Load_path::Dir::create(d("D")));  // first: wins
  EXPECT_EQ(Load_path::find("m.zqi"), d("D/m.zqi"));
  EXPECT_EQ(Load_path::get_paths(), (strings{d("D"), d("A"), d("B"), d("C")}));
  Load_path::remove_dir(d("D"));
  Load_path::remove_dir(d("A"));
  EXPECT_EQ(Load_path::find("m.zqi"), d("B/m.zqi"));
  EXPECT_EQ(Load_path::get_paths(), (strings{d("B"), d("C")}));
  EXPECT_THROW(Load_path::find("missing.zqi"), Not_found);
}

TEST_F(LoadPathTest, UncapitalisedLookUp) {
  make("A/list.zqi");
  make("B/Set.zqi");
  Load_path::init({d("A"), d("B")});
  EXPECT_EQ(Load_path::find_uncap("List.zqi"), d("A/list.zqi"));
  EXPECT_EQ(Load_path::find_uncap("list.zqi"), d("A/list.zqi"));
  // No directory holds "set.zqi"; "Set.zqi" lowers to the same key.
  EXPECT_EQ(Load_path::find_uncap("Set.zqi"), d("B/Set.zqi"));
  EXPECT_EQ(Load_path::find_uncap("set.zqi"), d("B/Set.zqi"));
  EXPECT_THROW(Load_path::find("List.zqi"), Not_found);
  // With a directory part, the file system is searched in each directory, the name with its
  // first letter lowered first.
  make("B/sub/map.zqi");
  EXPECT_EQ(Load_path::find_uncap("Sub/map.zqi"), d("B/sub/map.zqi"));
  EXPECT_EQ(Load_path::find("sub/map.zqi"), d("B/sub/map.zqi"));
  EXPECT_THROW(Load_path::find("Sub/map.zqi"), Not_found);
}

TEST_F(LoadPathTest, ListingsAreNotRefreshed) {
  make("A/old.zqi");
  Load_path::init({d("A")});
  make("A/new.zqi");
  EXPECT_THROW(Load_path::find("new.zqi"), Not_found);
  EXPECT_EQ(Load_path::find(d("A/new.zqi")), d("A/new.zqi"));  // a name with a directory part
  Load_path::add_dir(d("A"));  // a second record for A, read now
  EXPECT_EQ(Load_path::find("new.zqi"), d("A/new.zqi"));
  Load_path::init({d("A")});
  EXPECT_EQ(Load_path::find("new.zqi"), d("A/new.zqi"));
}

TEST_F(LoadPathTest, MissingDirectoriesAreNoError) {
  make("A/a.zqi");
  Load_path::init({d("nowhere"), d("A")});
  EXPECT_EQ(Load_path::get_paths(), (strings{d("nowhere"), d("A")}));
  EXPECT_TRUE(Load_path::Dir::files(Load_path::get()[0]).empty());
  EXPECT_EQ(Load_path::find("a.zqi"), d("A/a.zqi"));
}

TEST_F(LoadPathTest, EmptyPathIsTheCurrentDirectory) {
  make("here.zqi");
  auto r = test::run_forked([&] {
    if (chdir(dir.path().c_str()) != 0) _exit(3);
    Load_path::init({""});
    std_out().output_string(Load_path::find("here.zqi"));
  });
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out, "here.zqi");
}

// Two names of one directory that lower to the same key: when the tables are filled for
// precedence (init), the one listed later wins; when added behind (add_dir), the one listed
// first. Removing an unknown path must not refill the tables.
TEST_F(LoadPathTest, SameKeyWithinOneDirectory) {
  make("A/Twin.zqi");
  make("A/twin.zqi");
  Load_path::Dir::t a = Load_path::Dir::create(d("A"));
  strings listed = Load_path::Dir::files(a);
  ASSERT_EQ(listed.size(), 2u);
  Load_path::init({d("A")});
  EXPECT_EQ(Load_path::find_uncap("twin.zqi"), d("A/" + listed[1]));
  Load_path::reset();
  Load_path::add_dir(d("A"));
  EXPECT_EQ(Load_path::find_uncap("twin.zqi"), d("A/" + listed[0]));
  Load_path::remove_dir(d("elsewhere"));
  EXPECT_EQ(Load_path::find_uncap("twin.zqi"), d("A/" + listed[0]));
  EXPECT_EQ(Load_path::get_paths(), (strings{d("A")}));
}

TEST_F(LoadPathTest, ResettableStateEmptiesTheLoadPath) {
  make("A/a.zqi");
  Load_path::init({d("A")});
  Local_store::with_store(Local_store::fresh(), [] {
    EXPECT_TRUE(Load_path::get().empty());
    EXPECT_THROW(Load_path::find("a.zqi"), Not_found);
  });
  Load_path::init({d("A")});
  Local_store::with_store(Local_store::fresh(), [&] {
    Load_path::add_dir(d("A"));
    Local_store::reset();
    EXPECT_TRUE(Load_path::get_paths().empty());
  });
}

}  // namespace
}  // namespace tavik
