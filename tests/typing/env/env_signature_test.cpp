// Compiled interfaces as whole files: the unit names of file names and directories, and the
// interface of a signature saved then read back.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "tests/support/global_state.h"
#include "tests/support/process.h"
#include "tests/typing/zqi_units.h"
#include "tavik/typing/env/env.h"
#include "tavik/typing/env/persistent_env.h"
#include "tavik/typing/env/zqi_format.h"
#include "tavik/utils/load_path.h"

namespace tavik {
namespace {

// The suffix must be exactly .zqi in lower case, and what precedes it must be an identifier once
// its first letter is capitalised: foo_2' passes, while the dot in a.b and the hyphen in my-lib
// make the name unusable.
TEST(EnvSignature, UnitNamesOfFileNames) {
  const std::pair<std::string, std::optional<std::string>> cases[] = {
      {"foo.zqi", "Foo"},
      {"Foo.zqi", "Foo"},
      {"foo_2'.zqi", "Foo_2'"},
      {"foo.zqo", std::nullopt},
      {"foo", std::nullopt},
      {"foo.ZQI", std::nullopt},
      {"a.b.zqi", std::nullopt},
      {"my-lib.zqi", std::nullopt},
      // Only ASCII letters are capitalised; Latin-1 letters are identifier bytes as they are.
      {"\xe9t\xe9.zqi", "\xe9t\xe9"},
      {"\xd7.zqi", std::nullopt},
  };
  for (const auto& [file, unit] : cases) EXPECT_EQ(Env::unit_name_of_filename(file), unit) << file;
  // The listing is given by hand, so nothing is read from the disk. Of the four files a.zqo has
  // the wrong suffix and x-y is no identifier; the other two come out sorted, although b.zqi is
  // listed first.
  const Load_path::Dir::t dir{.path = "lib", .files = {"b.zqi", "a.zqo", "x-y.zqi", "a.zqi"}};
  EXPECT_EQ(Env::persistent_structures_of_dir(dir).elements(),
            (std::vector<std::string>{"A", "B"}));
}

class EnvSaveSignature : public test::Fresh_state {
 protected:
  test::temp_dir dir;
};

// The id of the type of the signature's first value.
int64_t first_value_type_id(const Types::signature& sg) {
  // The signature must not be empty and must begin with a value, as the cast expects a Sig_value.
  return Types::get_id(as<Types::Sig_value>(sg[0])->decl->val_type);
}

TEST_F(EnvSaveSignature, SavedSignaturesReadBackWithFreshIdentifiers) {
  Types::signature sg = test::zqi_units::sample("s");
  Misc::Stdlib::String::Map<std::string> alerts;
  alerts = alerts.add("unstable", "soon");
  const std::string file = dir.file("sv.zqi");
  Zqi_format::zqi_infos saved = Env::save_signature(alerts, sg, "Sv", file);
  EXPECT_EQ(saved.unit_name, "Sv");
  ASSERT_EQ(saved.signature.size(), sg.size());
  // Copied for saving: new nodes, numbered from -2.
  const int64_t id = first_value_type_id(saved.signature);
  EXPECT_LT(id, 0);
  // The caller's signature keeps its own nodes: saving works on a copy, so the negative numbers do
  // not leak into it.
  EXPECT_NE(as<Types::Sig_value>(saved.signature[0])->decl->val_type,
            as<Types::Sig_value>(sg[0])->decl->val_type);
  // Saving also enters the unit in the cache of persistent units, without it having been read from
  // the file.
  EXPECT_TRUE(Persistent_env::find_in_cache(Env::persistent_env(), "Sv").has_value());

  Types::signature back = Env::read_signature("Sv", file);
  // Checked before the loop, which uses one index for both signatures.
  ASSERT_EQ(back.size(), sg.size());
  for (size_t i = 0; i < back.size(); ++i) {
    const Ident::t* a = Types::signature_item_id(back[i]);
    const Ident::t* b = Types::signature_item_id(saved.signature[i]);
    EXPECT_EQ(Ident::name(a), Ident::name(b));
    // Names survive the reading but identifiers do not: each item gets a fresh one, so it cannot
    // be confused with the item it was saved from.
    EXPECT_FALSE(Ident::same(a, b)) << Ident::name(a).view();
  }
  Zqi_format::zqi_infos on_disk = Zqi_format::read_zqi(file);
  EXPECT_EQ(on_disk.unit_name, "Sv");
  ASSERT_FALSE(on_disk.crcs.empty());
  // The first digest in the file is that of the unit itself.
  EXPECT_EQ(on_disk.crcs[0].first, "Sv");

  // A second file numbers its nodes from the start again.
  Zqi_format::zqi_infos again = Env::save_signature(alerts, sg, "Sw", dir.file("sw.zqi"));
  // Equal ids show that the numbering starts over with each save. A counter that ran on would give
  // a lower number here.
  EXPECT_EQ(first_value_type_id(again.signature), id);
}

TEST_F(EnvSaveSignature, GivenImportsAreTheDigestList) {
  // Zed comes before Alpha and has no digest, so sorting the list or dropping incomplete entries
  // would be noticed.
  const std::vector<std::pair<std::string, std::optional<Digest::t>>> imports = {
      {"Zed", std::nullopt}, {"Alpha", Digest::string("alpha")}};
  Zqi_format::zqi_infos saved = Env::save_signature_with_imports(
      {}, test::zqi_units::sample("i"), "Imp", dir.file("imp.zqi"), imports);
  EXPECT_EQ(saved.crcs, imports);
  Zqi_format::zqi_infos on_disk = Zqi_format::read_zqi(dir.file("imp.zqi"));
  // The returned infos hold the imports just as given, while the file has the unit's own entry in
  // front: two imports make three entries, and the comparison below skips the first.
  ASSERT_EQ(on_disk.crcs.size(), imports.size() + 1);
  EXPECT_EQ(on_disk.crcs[0].first, "Imp");
  EXPECT_EQ(std::vector(on_disk.crcs.begin() + 1, on_disk.crcs.end()), imports);
}

}  // namespace
}  // namespace tavik
