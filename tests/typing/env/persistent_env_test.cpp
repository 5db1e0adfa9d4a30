// The store of loaded units: finding units through the load path once, the checks of names, flags
// and digests, loading forbidden, weak imports and their delayed checks, and the writing of the
// current unit's interface.
#include "tavik/typing/env/persistent_env.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "tavik/parsing/location.h"
#include "tests/support/global_state.h"
#include "tests/support/process.h"
#include "tests/typing/zqi_units.h"
#include "tavik/typing/types/typing_arena.h"
#include "tavik/utils/clflags.h"
#include "tavik/utils/filename.h"
#include "tavik/utils/format.h"
#include "tavik/utils/load_path.h"
#include "tavik/utils/warnings.h"

namespace tavik {
namespace {

namespace penv_units = test::zqi_units;
using store = Persistent_env::t<std::string>;

// Fixture that swaps two hooks of the store: the search of the load path is wrapped in a counter,
// and delayed checks are collected in a list instead of being run. A test can therefore tell an
// answer taken from the store (searches unchanged) from one that went to the load path, and can
// look at the state between the queuing of a check and its run.
class PersistentEnv : public test::Fresh_state {
 protected:
  void SetUp() override {
    Fresh_state::SetUp();
    // Every search of the load path is counted.
    auto search = Persistent_env::load_signature_ref;
    // The earlier hook is copied into search before the reference is overwritten, so the wrapper
    // still does the real lookup; reading the reference inside the lambda would make it call
    // itself.
    Persistent_env::load_signature_ref = [this, search](const std::string& name) {
      ++searches;
      return search(name);
    };
    // Nothing runs these checks unless a test calls them, so a check that is queued and never run
    // gives no warning.
    Persistent_env::add_delayed_check_ref = [this](std::function<void()> check) {
      queued.push_back(std::move(check));
    };
    Location::warning_formatter = &warning_ppf;
  }
  // The formatter is a member of the fixture, so the global pointer has to leave it before the
  // fixture is destroyed.
  void TearDown() override { Location::warning_formatter = &Format::err_formatter(); }

  // Writes the unit's interface into the test's folder (or a folder below it).
  Digest::t unit(const std::string& file, const std::string& name, std::string_view tag = "",
                 Zqi_format::crc_list crcs = {}, std::vector<Zqi_format::pers_flags> flags = {}) {
    // The name stored in the interface is independent of the file's name, which lets a test put
    // unit B in A.zqi. An empty tag takes the sample from the name; two tags for one name give two
    // versions of the unit with different digests. The result is the digest of the unit itself.
    return penv_units::write(dir.file(file),
                             penv_units::infos(name, penv_units::sample(tag.empty() ? name : tag),
                                               std::move(crcs), std::move(flags)));
  }
  // The load path is the test's folder, as it is now.
  void search_here() { Load_path::init({dir.path()}); }

  // The error find raises for the unit, as its constructor's name and arguments.
  std::string find_error(const std::string& name) {
    // Turns each outcome into a string, so that a table of cases can compare success, the store's
    // own errors and foreign exceptions alike. A Not_found or a format error ends in the last
    // handler.
    try {
      Persistent_env::find(penv, val_of, name);
      return "found";
    } catch (const Persistent_env::Error& e) {
      const Persistent_env::error& err = e.err();
      if (auto* x = std::get_if<Persistent_env::Wrong_file_name>(&err))
        return "Wrong_file_name " + x->expected + " " + x->found + " " + x->filename;
      if (auto* x = std::get_if<Persistent_env::Inconsistent_import>(&err))
        return "Inconsistent_import " + x->unit_name + " " + x->first_file + " " +
               x->disagreeing_file;
      if (auto* x = std::get_if<Persistent_env::Needs_recursive_types>(&err))
        return "Needs_recursive_types " + x->unit_name;
      return "Uses_unsafe_string " + std::get<Persistent_env::Uses_unsafe_string>(err).unit_name;
    } catch (...) {
      return exn_to_string(std::current_exception());
    }
  }

  std::string warnings() {
    // The formatter may still hold text that has not reached warning_text, so it is flushed first.
    // A moved-from string has no guaranteed contents, hence the clear: the next call must return
    // only newer warnings.
    Format::pp_print_flush(warning_ppf);
    std::string out = std::move(warning_text);
    warning_text.clear();
    return out;
  }

  Arena arena;
  // Declared after the arena it refers to, so it is destroyed before it; warning_text and
  // warning_ppf below depend on the same order.
  Typing_arena::scope in_arena{arena};
  test::temp_dir dir;
  store penv;
  int searches = 0;
  int loads = 0;
  // The environment's data for a unit: its name and file as val_of saw them.
  std::function<std::string(const Persistent_env::loaded_signature&)> val_of =
      [this](const Persistent_env::loaded_signature& s) {
        ++loads;
        return s.interface.unit_name + "@" + Filename::basename(s.filename);
      };
  std::vector<std::function<void()>> queued;
  std::string warning_text;
  Format::formatter warning_ppf{warning_text};
};

TEST_F(PersistentEnv, AUnitIsLoadedOnceThroughTheLoadPath) {
  Digest::t a = unit("A.zqi", "A");
  unit("b.zqi", "B");  // found under the name with its first letter lowered
  search_here();
  EXPECT_EQ(Persistent_env::find(penv, val_of, "A"), "A@A.zqi");
  EXPECT_EQ(Persistent_env::find(penv, val_of, "A"), "A@A.zqi");
  EXPECT_EQ(Persistent_env::find(penv, val_of, "B"), "B@b.zqi");
  // Three finds, two searches: the second find of A is answered by the store, and trying both
  // spellings of B's file name counts as a single search.
  EXPECT_EQ(searches, 2);
  EXPECT_EQ(loads, 2);
  EXPECT_TRUE(Persistent_env::is_imported(penv, "A"));
  EXPECT_FALSE(Persistent_env::is_imported_opaque(penv, "A"));
  EXPECT_TRUE(Persistent_env::looked_up(penv, "B"));
  EXPECT_EQ(Persistent_env::find_in_cache(penv, "A"), "A@A.zqi");
  EXPECT_EQ(Persistent_env::crc_of_unit(penv, val_of, "A"), a);
  auto [ps, data] = Persistent_env::find_pers_struct(penv, val_of, true, "A");
  EXPECT_EQ(ps->unit_name, "A");
  EXPECT_EQ(ps->filename, dir.file("A.zqi"));
  // A was written without imports, so its list holds just the entry that the writer adds for the
  // unit itself.
  EXPECT_EQ(ps->crcs, (Zqi_format::crc_list{{"A", a}}));
  EXPECT_EQ(searches, 2);

  // The predefined items' pseudo-unit is never looked for.
  EXPECT_THROW(Persistent_env::find(penv, val_of, "*predef*"), Not_found);
  EXPECT_EQ(searches, 2);
  EXPECT_FALSE(Persistent_env::looked_up(penv, "*predef*"));

  using folded = std::vector<std::pair<std::string, std::string>>;
  folded seen = Persistent_env::fold(
      penv,
      [](const std::string& name, const std::string& d, folded acc) {
        acc.emplace_back(name, d);
        return acc;
      },
      folded());
  EXPECT_EQ(seen, (folded{{"A", "A@A.zqi"}, {"B", "B@b.zqi"}}));
}

TEST_F(PersistentEnv, AMissingUnitIsSearchedOnceUntilTheMissingAreForgotten) {
  search_here();
  EXPECT_THROW(Persistent_env::find(penv, val_of, "Z"), Not_found);
  EXPECT_THROW(Persistent_env::find(penv, val_of, "Z"), Not_found);
  EXPECT_EQ(searches, 1);
  // A failed search leaves a negative entry: the name counts as looked up, yet it is neither
  // imported nor given any data by find_in_cache.
  EXPECT_TRUE(Persistent_env::looked_up(penv, "Z"));
  EXPECT_FALSE(Persistent_env::is_imported(penv, "Z"));
  EXPECT_EQ(Persistent_env::find_in_cache(penv, "Z"), std::nullopt);
  // Missing units are skipped by folds.
  EXPECT_EQ(Persistent_env::fold(
                penv, [](const std::string&, const std::string&, int n) { return n + 1; }, 0),
            0);

  // Y was missing, then read from a given file: only the negative answers are forgotten.
  EXPECT_THROW(Persistent_env::find(penv, val_of, "Y"), Not_found);
  unit("elsewhere.zqi", "Y");
  // Reading by path gets past the negative entry for Y, which a find would have answered with
  // Not_found, and does not touch the search count.
  EXPECT_EQ(Persistent_env::read(penv, val_of, "Y", dir.file("elsewhere.zqi")), "Y@elsewhere.zqi");
  Persistent_env::clear_missing(penv);
  EXPECT_FALSE(Persistent_env::looked_up(penv, "Z"));
  EXPECT_EQ(Persistent_env::find_in_cache(penv, "Y"), "Y@elsewhere.zqi");

  // A file created since is found now.
  unit("Z.zqi", "Z");
  // The load path is set up again so that it takes in the new file. This alone would not be
  // enough: without clear_missing above, the negative entry for Z would still answer.
  search_here();
  EXPECT_EQ(Persistent_env::find(penv, val_of, "Z"), "Z@Z.zqi");
  // One search for the missing Z, one for the missing Y and one for Z after the negative entries
  // were dropped.
  EXPECT_EQ(searches, 3);
}

TEST_F(PersistentEnv, AFileHoldingAnotherUnitIsRefused) {
  unit("A.zqi", "B");
  search_here();
  EXPECT_EQ(find_error("A"), "Wrong_file_name A B " + dir.file("A.zqi"));
  // No entry, so a later reference tries again; but the import stays.
  EXPECT_FALSE(Persistent_env::looked_up(penv, "A"));
  EXPECT_TRUE(Persistent_env::is_imported(penv, "A"));
  EXPECT_EQ(find_error("A"), "Wrong_file_name A B " + dir.file("A.zqi"));
  // Two calls, two searches, where a missing unit costs one: a refused file leaves no negative
  // entry.
  EXPECT_EQ(searches, 2);
}

TEST_F(PersistentEnv, InterfacesCompiledAgainstTwoVersionsOfAUnitAreInconsistent) {
  std::filesystem::create_directory(dir.file("v1"));
  std::filesystem::create_directory(dir.file("v2"));
  Digest::t c1 = unit("v1/C.zqi", "C", "C1");
  Digest::t c2 = unit("v2/C.zqi", "C", "C2");
  // If the two samples had the same digest, B would agree with A and the rest of the test would
  // show nothing.
  ASSERT_NE(c1, c2);
  unit("A.zqi", "A", "", {{"C", c1}});
  unit("B.zqi", "B", "", {{"C", c2}});
  unit("D.zqi", "D", "", {{"C", c1}});
  search_here();
  // The order of these finds matters. A is first and records c1 for C, with A.zqi as its source; D
  // agrees and changes nothing, so the error for B names A.zqi and not D.zqi. C itself is never
  // loaded: its digest is known only from the import lists.
  EXPECT_EQ(find_error("A"), "found");
  EXPECT_EQ(find_error("D"), "found");
  EXPECT_EQ(find_error("B"),
            "Inconsistent_import C " + dir.file("A.zqi") + " " + dir.file("B.zqi"));
  EXPECT_FALSE(Persistent_env::looked_up(penv, "B"));
  // Without the digest check it loads.
  EXPECT_EQ(Persistent_env::find_pers_struct(penv, val_of, false, "B").second, "B@B.zqi");
  // The digests recorded are the first ones seen.
  EXPECT_EQ(Persistent_env::imports(penv),
            (Zqi_format::crc_list{{"D", Persistent_env::crc_of_unit(penv, val_of, "D")},
                                  {"C", c1},
                                  {"B", Persistent_env::crc_of_unit(penv, val_of, "B")},
                                  {"A", Persistent_env::crc_of_unit(penv, val_of, "A")}}));
  // Called directly, import_crcs lets the raw Inconsistency out; find is what reports it as
  // Inconsistent_import with both file names.
  EXPECT_THROW(Persistent_env::import_crcs(penv, "x.zqo", {{"C", c2}}),
               Persistent_env::Consistbl::Inconsistency);
  Persistent_env::import_crcs(penv, "x.zqo", {{"C", c1}, {"E", std::nullopt}});
  EXPECT_FALSE(Persistent_env::is_imported(penv, "E"));  // no digest: skipped
}

// Each row gives a unit one flag and the setting of recursive types at its load. U2 shows that
// this setting does not help a unit with unsafe strings, while R1 and R2 differ in nothing else. A
// refused unit gets no entry but still counts as imported.
TEST_F(PersistentEnv, Flags) {
  Zqi_format::Flag_alerts alerts;
  alerts.alerts.bindings = {{"deprecated", "old"}};
  struct {
    std::string name;
    Zqi_format::pers_flags flag;
    bool rectypes;
    std::string outcome;
    bool opaque;
  } cases[] = {
      {"U1", Zqi_format::Flag_unsafe_string{}, false, "Uses_unsafe_string U1", false},
      {"U2", Zqi_format::Flag_unsafe_string{}, true, "Uses_unsafe_string U2", false},
      {"R1", Zqi_format::Flag_rectypes{}, false, "Needs_recursive_types R1", false},
      {"R2", Zqi_format::Flag_rectypes{}, true, "found", false},
      {"O", Zqi_format::Flag_opaque{}, false, "found", true},
      {"L", alerts, false, "found", false},
  };
  for (const auto& c : cases) unit(c.name + ".zqi", c.name, "", {}, {c.flag});
  search_here();
  for (const auto& c : cases) {
    // Set before the find, since the setting is compared with the unit's flag when the unit is
    // loaded.
    Clflags::recursive_types = c.rectypes;
    EXPECT_EQ(find_error(c.name), c.outcome) << c.name;
    EXPECT_EQ(Persistent_env::looked_up(penv, c.name), c.outcome == "found") << c.name;
    EXPECT_EQ(Persistent_env::is_imported_opaque(penv, c.name), c.opaque) << c.name;
    EXPECT_TRUE(Persistent_env::is_imported(penv, c.name)) << c.name;
  }
}

TEST_F(PersistentEnv, NothingIsLoadedWhileLoadingIsForbidden) {
  unit("A.zqi", "A");
  search_here();
  using cell = Lazy_backtrack::t<int, result<int, std::string>>;
  // A lazy cell still holding its argument, 1. While get_arg gives a value the cell has not been
  // computed; once forced, it has none. The test uses this to see whether the log was undone.
  cell failed = Lazy_backtrack::create<int, result<int, std::string>>(1);
  std::string r = Persistent_env::without_zqis(
      penv,
      [&](const std::string& name) {
        EXPECT_THROW(Persistent_env::find(penv, val_of, name), Not_found);
        // The environment logs what failed for want of loading.
        auto* forbidden =
            std::get_if<Persistent_env::Loading_forbidden>(&Persistent_env::can_load_zqis(penv));
        EXPECT_TRUE(forbidden);
        // EXPECT_TRUE does not stop the test, and the fatal ASSERT form cannot be used in a lambda
        // that returns a value, so the pointer is tested again before use.
        if (forbidden)
          Lazy_backtrack::force_logged(
              forbidden->log, [](int) -> result<int, std::string> { return Error("no"); }, failed);
        return name + " not loaded";
      },
      std::string("A"));
  EXPECT_EQ(r, "A not loaded");
  EXPECT_EQ(searches, 0);
  // The refusal is not remembered as a missing unit. Otherwise the find at the end of this part
  // would get Not_found although A.zqi exists.
  EXPECT_FALSE(Persistent_env::looked_up(penv, "A"));
  EXPECT_TRUE(Lazy_backtrack::get_arg(failed).has_value());  // computes again
  EXPECT_TRUE(
      std::holds_alternative<Persistent_env::Loading_allowed>(Persistent_env::can_load_zqis(penv)));
  EXPECT_EQ(Persistent_env::find(penv, val_of, "A"), "A@A.zqi");

  // When the work raises, the state is back and nothing is replayed.
  cell kept = Lazy_backtrack::create<int, result<int, std::string>>(2);
  EXPECT_THROW(Persistent_env::without_zqis(
                   penv,
                   [&](int) {
                     auto& f = std::get<Persistent_env::Loading_forbidden>(penv.load_state);
                     Lazy_backtrack::force_logged(
                         f.log, [](int) -> result<int, std::string> { return Error("no"); }, kept);
                     throw Failure("work");
                   },
                   0),
               Failure);
  // Here the cell stays forced with its Error, unlike the one above: leaving by an exception
  // restores the loading state but does not undo the log.
  EXPECT_FALSE(Lazy_backtrack::get_arg(kept).has_value());
  EXPECT_TRUE(
      std::holds_alternative<Persistent_env::Loading_allowed>(Persistent_env::can_load_zqis(penv)));

  // Set by hand this time, outside without_zqis. There is no file for B, so Not_found alone would
  // prove little; the lack of an entry shows that the load path was not consulted.
  Persistent_env::set_can_load_zqis(penv, Persistent_env::Loading_forbidden{});
  EXPECT_THROW(Persistent_env::find(penv, val_of, "B"), Not_found);
  EXPECT_FALSE(Persistent_env::looked_up(penv, "B"));
}

TEST_F(PersistentEnv, CheckedUnitsAreImportedAndCheckedAfterTyping) {
  unit("A.zqi", "B");
  test::write_file(dir.file("N.zqi"), "not an interface");
  unit("R.zqi", "R", "", {}, {Zqi_format::Flag_rectypes{}});
  unit("S.zqi", "S", "", {}, {Zqi_format::Flag_unsafe_string{}});
  unit("Here.zqi", "Here");
  search_here();
  const Location::t loc = Location::in_file("user.qx");
  // Each name stands for one outcome: no file, a file holding another unit, a file that is no
  // interface, two refused flags, and a good unit. The check only records an import without digest
  // and queues the real work, which is why there is no search yet.
  for (const char* name : {"Gone", "A", "N", "R", "S", "Here"})
    Persistent_env::check(penv, val_of, loc, name);
  EXPECT_EQ(searches, 0);
  EXPECT_EQ(Persistent_env::imports(penv),
            (Zqi_format::crc_list{{"S", std::nullopt},
                                  {"R", std::nullopt},
                                  {"N", std::nullopt},
                                  {"Here", std::nullopt},
                                  {"Gone", std::nullopt},
                                  {"A", std::nullopt}}));
  ASSERT_EQ(queued.size(), 6u);
  // The checks run in the order they were queued, and the warnings follow it, whereas the import
  // list above is sorted by decreasing name. Here gives no warning and ends up loaded in the
  // store.
  for (auto& check : queued) check();
  const std::string at = "File \"user.qx\", line 1:\nWarning 49 [no-zqi-file]: ";
  EXPECT_EQ(warnings(),
            at + "no zqi file was found in path for module Gone\n" + at +
                "no valid zqi file was found in path for module A.  " + dir.file("A.zqi") +
                " contains the compiled interface for \nB when A was expected\n" + at +
                "no valid zqi file was found in path for module N. " + dir.file("N.zqi") +
                "\nis not a compiled interface\n" + at +
                "no valid zqi file was found in path for module R. R uses recursive types\n" +
                at + "no valid zqi file was found in path for module S. S uses -unsafe-string\n");
  EXPECT_EQ(Persistent_env::find_in_cache(penv, "Here"), "Here@Here.zqi");

  // A unit already looked up, or warning 49 off: nothing is queued.
  queued.clear();
  Persistent_env::check(penv, val_of, loc, "Here");
  Warnings::parse_options(false, "-49");
  Persistent_env::check(penv, val_of, loc, "Other");
  EXPECT_TRUE(queued.empty());
  // With the warning off the import is still recorded; only the delayed check is left out.
  EXPECT_TRUE(Persistent_env::is_imported(penv, "Other"));

  // Until expression typing fills it, the queue is a placeholder.
  Persistent_env::init();
  // The warning has to be on again and the name new, or check would return before it reaches the
  // queue and the assertion would not be raised.
  Warnings::parse_options(false, "+49");
  EXPECT_THROW(Persistent_env::check(penv, val_of, loc, "Third"), Assert_failure);
}

TEST_F(PersistentEnv, ReadingAGivenFile) {
  unit("one.zqi", "A", "1");
  unit("two.zqi", "A", "2");
  test::write_file(dir.file("bad.zqi"), "Vesk1999I031");
  // The import is recorded before reading.
  EXPECT_THROW(Persistent_env::read(penv, val_of, "Bad", dir.file("bad.zqi")), Zqi_format::Error);
  EXPECT_TRUE(Persistent_env::is_imported(penv, "Bad"));
  EXPECT_FALSE(Persistent_env::looked_up(penv, "Bad"));
  // A second read adds a newer binding, which is the one found.
  EXPECT_EQ(Persistent_env::read(penv, val_of, "A", dir.file("one.zqi")), "A@one.zqi");
  // The digest check is off because both files claim to be A with different contents: the digest
  // recorded from one.zqi would not agree with that of two.zqi.
  EXPECT_EQ(Persistent_env::read_pers_struct(penv, val_of, false, "A", dir.file("two.zqi")).second,
            "A@two.zqi");
  EXPECT_EQ(Persistent_env::find(penv, val_of, "A"), "A@two.zqi");
  // The fold visits both bindings of A, the older first, while find returns only the newest.
  EXPECT_EQ(Persistent_env::fold(
                penv, [](const std::string&, const std::string& d, std::string acc) { return acc + d + " "; },
                std::string()),
            "A@one.zqi A@two.zqi ");
  EXPECT_EQ(searches, 0);
  // Forgetting the missing units keeps the newer binding in front.
  EXPECT_THROW(Persistent_env::find(penv, val_of, "Gone"), Not_found);
  Persistent_env::clear_missing(penv);
  EXPECT_EQ(Persistent_env::find(penv, val_of, "A"), "A@two.zqi");
  EXPECT_EQ(searches, 1);

  // Unlike clear_missing, this drops the loaded units and the record of imports as well.
  Persistent_env::clear(penv);
  EXPECT_FALSE(Persistent_env::looked_up(penv, "A"));
  EXPECT_FALSE(Persistent_env::is_imported(penv, "Bad"));
  EXPECT_TRUE(Persistent_env::imports(penv).empty());
}

TEST_F(PersistentEnv, TheCurrentUnitsInterfaceIsWrittenAndEntered) {
  Digest::t a = unit("A.zqi", "A");
  search_here();
  Persistent_env::find(penv, val_of, "A");
  // Gives the current unit an import without digest, next to A, whose digest is known from loading
  // it. The queued check is never run.
  Persistent_env::check(penv, val_of, Location::none, "Q");
  Clflags::opaque = true;
  Clflags::recursive_types = true;
  Map::t<std::string, std::string> alerts;
  alerts = alerts.add("unstable", "soon").add("deprecated", "now");
  Zqi_format::zqi_infos infos = Persistent_env::make_zqi(penv, "M", penv_units::sample("M"), alerts);
  // The two settings give one flag each and both alerts share a third. The bindings come out
  // sorted by key, although unstable was added first.
  ASSERT_EQ(infos.flags.size(), 3u);
  EXPECT_TRUE(std::holds_alternative<Zqi_format::Flag_rectypes>(infos.flags[0]));
  EXPECT_TRUE(std::holds_alternative<Zqi_format::Flag_opaque>(infos.flags[1]));
  EXPECT_EQ(std::get<Zqi_format::Flag_alerts>(infos.flags[2]).alerts.bindings,
            (std::vector<std::pair<std::string, std::string>>{{"deprecated", "now"},
                                                              {"unstable", "soon"}}));

  const std::string target = dir.file("M.zqi");
  // Writes the file, then enters the unit in the store with the data given here, so the lookups of
  // M below need neither a search nor a call of val_of.
  Persistent_env::save_zqi(penv, {target, infos}, std::string("M saved"));
  Zqi_format::zqi_infos back = Zqi_format::read_zqi(target);
  ASSERT_EQ(back.crcs.size(), 3u);
  // The unit itself first, then the imports in decreasing name order.
  EXPECT_EQ(back.crcs[0].first, "M");
  EXPECT_EQ(back.crcs[1], std::pair(std::string("Q"), std::optional<Digest::t>()));
  EXPECT_EQ(back.crcs[2], std::pair(std::string("A"), std::optional(a)));
  EXPECT_EQ(Persistent_env::find_in_cache(penv, "M"), "M saved");
  EXPECT_EQ(Persistent_env::crc_of_unit(penv, val_of, "M"), back.crcs[0].second);
  EXPECT_TRUE(Persistent_env::is_imported(penv, "M"));
  EXPECT_TRUE(Persistent_env::is_imported_opaque(penv, "M"));
  // The one search is that for A at the start.
  EXPECT_EQ(searches, 1);

  // A failure removes the target and enters nothing.
  test::write_file(dir.file("W.zqi"), "an older file");
  // A signature whose single item is a null pointer: it cannot be written, so saving fails with
  // Invalid_argument.
  const fixed_list<const Types::signature_item*, 1> nothing(nullptr);
  const Types::signature unwritable = nothing;
  EXPECT_THROW(Persistent_env::save_zqi(penv, {dir.file("W.zqi"), penv_units::infos("W", unwritable)},
                                        std::string("W")),
               Invalid_argument);
  EXPECT_FALSE(std::filesystem::exists(dir.file("W.zqi")));
  EXPECT_FALSE(Persistent_env::looked_up(penv, "W"));
  // The folder "no" does not exist, so here the failure is that of opening the target.
  EXPECT_THROW(Persistent_env::save_zqi(penv, {dir.file("no/W.zqi"), penv_units::infos("W", {})},
                                        std::string("W")),
               Sys_error);
  // The whole folder is compared, so a partial or temporary file left by either failed save would
  // show.
  EXPECT_EQ(dir.entries(), (std::vector<std::string>{"A.zqi", "M.zqi"}));
}

TEST_F(PersistentEnv, Messages) {
  struct {
    Persistent_env::error error;
    std::string text;
  } cases[] = {
      {Persistent_env::Wrong_file_name{"A", "B", "a.zqi"},
       "Wrong file naming: a.zqi contains the compiled interface for B when A was expected"},
      {Persistent_env::Inconsistent_import{"C", "a.zqi", "b.zqi"},
       "The files a.zqi and b.zqi make inconsistent assumptions over interface C"},
      {Persistent_env::Needs_recursive_types{"R"},
       "Invalid import of R, which uses recursive types. The compilation flag -rectypes is "
       "required"},
      {Persistent_env::Uses_unsafe_string{"U"},
       "Invalid import of U, compiled with -unsafe-string. This compiler has been configured in "
       "strict safe-string mode (-force-safe-string)"},
  };
  // The words of each message, inside a box as reports print them; the lines it breaks into are
  // the engine's business (one whole report below).
  auto one_line = [](std::string text) {
    // Each newline, with the indentation after it, becomes one space: "assumptions\n       over"
    // gives "assumptions over". The loop ends because every round removes a newline.
    for (size_t nl; (nl = text.find('\n')) != std::string::npos;)
      text.replace(nl, text.find_first_not_of(' ', nl + 1) - nl, " ");
    return text;
  };
  for (const auto& c : cases)
    EXPECT_EQ(one_line(Format::asprintf("@[%a@]", Persistent_env::report_error, c.error)), c.text);

  Location::input_name = "main.qx";
  std::string report;
  Format::formatter ppf(report);
  Location::report_exception(
      ppf, std::make_exception_ptr(Persistent_env::Error(
               Persistent_env::Inconsistent_import{"C", "a.zqi", "b.zqi"})));
  Format::pp_print_flush(ppf);
  // The continuation line is indented by seven columns, the width of "Error: ", so the message
  // lines up under its own first word.
  EXPECT_EQ(report,
            "File \"main.qx\", line 1:\n"
            "Error: The files a.zqi and b.zqi make inconsistent assumptions\n"
            "       over interface C\n");
  // The generic string form shows neither the constructor nor the unit; the full text comes only
  // from report_error.
  EXPECT_EQ(Persistent_env::Error(Persistent_env::Uses_unsafe_string{"U"}).to_string(),
            "Persistent_env.Error(_)");
}

}  // namespace
}  // namespace tavik
