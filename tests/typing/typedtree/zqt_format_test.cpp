// Typed-tree files: generated trees using every constructor read back equal with their sharing,
// both layouts of the file and the failures of foreign, cut and damaged files, saving (the flags,
// the reduced environments, the sorted imports, the temporary file) and the two lists the typers
// fill.
#include "tavik/typing/typedtree/zqt_format.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "tavik/parsing/lexer.h"
#include "tavik/parsing/location.h"
#include "tests/support/global_state.h"
#include "tests/support/process.h"
#include "tests/support/typed_fixtures.h"
#include "tests/support/typed_walks.h"
#include "tests/typing/zqi_units.h"
#include "tavik/typing/env/env.h"
#include "tavik/typing/typedtree/tast_iterator.h"
#include "tavik/typing/types/shape.h"
#include "tavik/typing/types/typing_arena.h"
#include "tavik/utils/clflags.h"
#include "tavik/utils/config.h"
#include "tavik/utils/load_path.h"
#include "tavik/utils/sys.h"

namespace tavik {
namespace {

namespace fx = test::typed_fixtures;
namespace TT = Typedtree;

// Fixture for the tests that call the reader and writer directly. Each test gets its own arena,
// scratch directory and starting environment, so trees built in one test are not shared with
// another.
class ZqtFormat : public test::Fresh_state {
 protected:
  // Must stay declared before in_arena: the scope refers to this arena, and members are destroyed
  // in reverse order, so the scope ends while the arena still exists.
  Arena arena;
  Typing_arena::scope in_arena{arena};
  test::temp_dir dir;
  const Env::t* env = Env::initial_safe_string();
};

// Binary mode keeps each byte as stored. A file that cannot be opened gives the empty string, just
// as an empty file does, so compare with expected bytes rather than testing for emptiness alone.
std::string zqt_file_bytes(const std::string& file) {
  std::ifstream in(file, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}
// Replaces whatever the file held. The stream is a temporary, so it is flushed and closed at the
// end of the statement and the bytes can be read as soon as the function returns.
void zqt_put_bytes(const std::string& file, const std::string& bytes) {
  std::ofstream(file, std::ios::binary) << bytes;
}
// The count includes the descriptor that the directory iterator holds open while it runs. That
// extra one is there on each call, so compare two counts with each other and do not read one as an
// absolute number. Needs a system with /proc.
size_t zqt_open_descriptors() {
  size_t n = 0;
  for (auto it = std::filesystem::directory_iterator("/proc/self/fd");
       it != std::filesystem::directory_iterator(); ++it)
    ++n;
  return n;
}

// How reading ends: which layout was found ("interface+tree", "tree", "interface"), or the
// exception in its standard form.
std::string zqt_read_outcome(const std::string& file) {
  try {
    // Both halves are optional. The plus sign appears only when both are present, and the empty
    // string would mean that reading succeeded but found neither.
    auto [zqi, infos] = Zqt_format::read(file);
    return std::string(zqi ? "interface" : "") + (zqi && infos ? "+" : "") + (infos ? "tree" : "");
  } catch (...) {
    return exn_to_string(std::current_exception());
  }
}

// ---- Generated trees ----

// Trees using every constructor of the typed tree, over real type nodes, declarations and
// environments shared between their nodes, written to a file and read back: equal, with the
// same sharing (one object read for each object written, cycles of the type graph included).
TEST_F(ZqtFormat, GeneratedTreesReadBackEqualWithTheirSharing) {
  fx::leaves leaves(env);
  test::typed_tree_sampler s(arena);
  leaves.provide_to(s);
  s.reach<const TT::structure*>();
  s.reach<const TT::signature*>();
  const std::string file = dir.file("gen.zqt");
  // Writes one tree and reads it back from the same path, replacing the previous tree's file. The
  // comparer is made anew on each call, so the pairing of objects from one tree cannot affect the
  // comparison of the next.
  auto round_trip = [&](Zqt_format::binary_annots annots) {
    fx::write(file, fx::infos("Gen", annots, env));
    Zqt_format::zqt_infos back = Zqt_format::read_zqt(file);
    auto c = test::layout_walk::comparer::with_sharing();
    EXPECT_TRUE(c.equal(annots, back.annots)) << c.difference();
  };
  // Sampling goes on until each reachable constructor has been used. The bound of 1000 rounds only
  // guards against a sampler that never finishes; normally completeness or the break at the end of
  // the body stops the loop.
  for (int round = 0; round < 1000 && !s.complete(); ++round) {
    size_t before = s.used();
    // One file per tree, and one holding both as saved parts.
    const TT::structure* str = s.sample<const TT::structure*>();
    const TT::signature* sg = s.sample<const TT::signature*>();
    round_trip(Zqt_format::Implementation{str});
    round_trip(Zqt_format::Interface{sg});
    round_trip(Zqt_format::Partial_implementation{
        {Zqt_format::Partial_structure{str}, Zqt_format::Partial_signature{sg}}});
    // A round that used nothing new ends the loop early. The check after it then fails and prints
    // the constructors still missing, instead of running through the remaining rounds.
    if (s.used() == before) break;
  }
  EXPECT_TRUE(s.complete()) << ::testing::PrintToString(s.missing());
}

// Two variant patterns typed against one variant type share their row cell; filling the cell
// read back fills it for both.
TEST_F(ZqtFormat, VariantPatternsShareTheirRowCellReadBack) {
  fx::leaves leaves(env);
  // One cell, whose pointer both patterns below receive. The test is about the identity of this
  // cell and not only about equal contents, so it must not be made inside the lambda.
  TT::row_cell* cell = arena.make<TT::row_cell>(TT::row_cell{leaves.rows()[0]});
  auto variant = [&](const char* tag) {
    return arena.make(TT::pattern{
        .pat_desc = arena.make(TT::Tpat_variant{
            .tag = arena.make_string(tag), .arg = std::nullopt, .row = cell}),
        .pat_loc = Location::none,
        .pat_extra = {},
        .pat_type = leaves.types()[0],
        .pat_env = env,
        .pat_attributes = {}});
  };
  const TT::pattern* either = arena.make(TT::pattern{
      .pat_desc = arena.make(TT::Tpat_or{.left = variant("A"), .right = variant("B"),
                                         .row = std::nullopt}),
      .pat_loc = Location::none,
      .pat_extra = {},
      .pat_type = leaves.types()[0],
      .pat_env = env,
      .pat_attributes = {}});
  const std::string file = dir.file("or.zqt");
  fx::write(file, fx::infos("Or", Zqt_format::Partial_implementation{{Zqt_format::Partial_pattern{
                                      TT::pattern_category::Value, either}}},
                            env));
  Zqt_format::zqt_infos back = Zqt_format::read_zqt(file);
  auto& parts = std::get<Zqt_format::Partial_implementation>(back.annots).parts;
  ASSERT_EQ(parts.size(), 1u);
  const auto& part = std::get<Zqt_format::Partial_pattern>(parts[0]);
  EXPECT_EQ(part.category, TT::pattern_category::Value);
  const auto& read_or = as<TT::Tpat_or>(*part.pat->pat_desc);
  TT::row_cell* left = as<TT::Tpat_variant>(*read_or.left->pat_desc).row;
  TT::row_cell* right = as<TT::Tpat_variant>(*read_or.right->pat_desc).row;
  // Reading builds a new cell, distinct from the one written, so the assignment further down
  // changes only the tree that was read and leaves the original as it was.
  EXPECT_NE(left, cell);
  EXPECT_EQ(left, right);
  // Pointer equality is already checked. Filling the left cell with another row and looking
  // through the right one shows the sharing as code that updates rows would see it.
  left->contents = leaves.rows()[1];
  EXPECT_EQ(right->contents, leaves.rows()[1]);
}

// Nodes read keep the writer's ids; nodes made after are numbered above them.
TEST_F(ZqtFormat, NewNodesAreNumberedAboveTheIdsRead) {
  // The last argument is the node's id, chosen far above what the rest of this small test would
  // reach by counting, so a counter that ignored the ids read would give a smaller number.
  Types::type_expr* high = Types::Writable_node::create(
      Types::make_desc(Types::Tvar{.name = std::nullopt}), 1, 0, 1000000);
  const TT::structure* str = fx::let_int(env, "x", 1);
  const std::string file = dir.file("ids.zqt");
  auto i = fx::infos("Ids", Zqt_format::Implementation{str}, env);
  // The dependency list is used here just to carry the node into the file. The tree itself has no
  // node with this id.
  i.value_dependencies = {{test::types::value(high), test::types::value(high)}};
  fx::write(file, i);
  Zqt_format::zqt_infos back = Zqt_format::read_zqt(file);
  EXPECT_EQ(back.value_dependencies[0].first->val_type->id, 1000000);
  // A node made after reading must not repeat an id found in the file, or two different types
  // would carry the same number. Strictly greater is required, since 1000000 itself is taken.
  EXPECT_GT(Types::newty2(1, Types::make_desc(Types::Tvar{.name = std::nullopt}))->id, 1000000);
}

// ---- The two layouts and the failures ----

TEST_F(ZqtFormat, BothLayoutsRead) {
  // The first file holds a tree alone, the second a compiled interface followed by a tree. The
  // same read call has to tell them apart from their contents and report the absent half as empty.
  const std::string alone = dir.file("a.zqt"), with_zqi = dir.file("a.zqti");
  fx::write(alone, fx::infos("A", Zqt_format::Implementation{fx::let_int(env, "x", 1)}, env));
  const Zqi_format::zqi_infos zqi = test::zqi_units::infos("A", test::zqi_units::sample("1"));
  fx::write(with_zqi, fx::infos("A", Zqt_format::Interface{fx::val_int(env, "x")}, env), zqi);

  auto [none, tree] = Zqt_format::read(alone);
  EXPECT_FALSE(none);
  ASSERT_TRUE(tree);
  EXPECT_EQ(tree->module_name, "A");
  EXPECT_EQ(std::vector<std::string>(tree->args.begin(), tree->args.end()),
            (std::vector<std::string>{"tavikc", "-bin-annot"}));
  EXPECT_TRUE(std::holds_alternative<Zqt_format::Implementation>(tree->annots));

  auto [interface, tree2] = Zqt_format::read(with_zqi);
  ASSERT_TRUE(interface && tree2);
  EXPECT_EQ(interface->unit_name, "A");
  EXPECT_TRUE(std::holds_alternative<Zqt_format::Interface>(tree2->annots));
  // The single-half readers must also work on the combined file: one takes the interface at its
  // start, the other has to get past that interface to reach the tree.
  EXPECT_EQ(Zqt_format::read_zqi(with_zqi).unit_name, "A");
  EXPECT_EQ(Zqt_format::read_zqt(with_zqi).module_name, "A");
}

// A bad beginning is an error, but once a whole interface has been read, whatever follows it can
// only add a tree. Short, foreign or cut bytes after the interface therefore give the interface
// alone and raise nothing.
TEST_F(ZqtFormat, ForeignShortAndDamagedFiles) {
  const std::string good = dir.file("good.zqt"), zqi_file = dir.file("only.zqi");
  fx::write(good, fx::infos("G", Zqt_format::Implementation{fx::let_int(env, "x", 1)}, env));
  const std::string tree = zqt_file_bytes(good);
  test::zqi_units::write(zqi_file, test::zqi_units::infos("I", test::zqi_units::sample("1")));
  const std::string interface = zqt_file_bytes(zqi_file);
  const std::string magic(Config::zqt_magic_number);
  struct row {
    const char* what;
    std::string bytes;
    std::string outcome;
  };
  const std::string f = dir.file("f.zqt");
  // The magic number is 12 bytes long, so substr(0, 11) is one byte short of it and substr(12) is
  // the record without it. Rows that put another 12-byte magic before that remainder differ from a
  // good file in the magic only.
  const std::vector<row> rows = {
      {"empty", "", "End_of_file"},
      {"eleven bytes", magic.substr(0, 11), "End_of_file"},
      {"another version", "Vesk1999T030" + tree.substr(12),
       "Zqi_format.Error(_)"},
      {"another artefact", "Vesk1999O031" + tree.substr(12), "Zqi_format.Error(_)"},
      {"magic alone", magic, "End_of_file"},
      {"interface alone", interface, "interface"},
      {"interface, short magic", interface + "Vesk19", "interface"},
      {"interface, other magic", interface + "Vesk1999I031" + tree.substr(12), "interface"},
      {"interface, cut tree", interface + tree.substr(0, tree.size() / 2), "interface"},
      {"interface, tree", interface + tree, "interface+tree"},
  };
  for (const row& r : rows) {
    SCOPED_TRACE(r.what);
    zqt_put_bytes(f, r.bytes);
    EXPECT_EQ(zqt_read_outcome(f), r.outcome);
  }
  zqt_put_bytes(f, interface);
  // The file holds just an interface here. Reading it with read succeeds, but a caller that asks
  // for the tree must get an error naming the file.
  try {
    Zqt_format::read_zqt(f);
    ADD_FAILURE() << "no error";
  } catch (const Zqt_format::Error& e) {
    EXPECT_EQ(std::get<Zqt_format::Not_a_typedtree>(e.err()).filename, f);
    EXPECT_EQ(e.to_string(), "Zqt_format.Error(_)");
  }
  // The opposite case: a file with a tree and no interface, asked for its interface. The error
  // comes from the interface format's own type and not from the typed-tree one.
  try {
    Zqt_format::read_zqi(good);
    ADD_FAILURE() << "no error";
  } catch (const Zqi_format::Error& e) {
    EXPECT_EQ(std::get<Zqi_format::Not_an_interface>(e.err()).filename, good);
  }
  // Only the prefix is compared, because the rest of the message depends on the path and the
  // system. rfind with position 0 can match at the start of the string and nowhere else.
  EXPECT_EQ(zqt_read_outcome(dir.file("missing.zqt")).rfind("Sys_error", 0), 0u);
}

// Cut at every length and damaged at every byte, a typed-tree file is read whole or refused
// with End_of_file or the reader's Failure; the file is closed whatever happens.
TEST_F(ZqtFormat, CutAndDamagedRecordsFailCleanly) {
  const std::string good = dir.file("good.zqt");
  // The empty environment keeps the record small. That matters because the loops below write and
  // read the whole file about twice for each of its bytes.
  const Env::t* small = Env::empty();
  fx::write(good, fx::infos("G", Zqt_format::Implementation{fx::let_int(small, "x", 1)}, small));
  const std::string bytes = zqt_file_bytes(good);
  const std::string f = dir.file("bad.zqt");
  // Taken before the first damaged read and compared after the last one, so a descriptor left open
  // on any failing path shows up as a difference at the end.
  const size_t open_before = zqt_open_descriptors();
  auto check = [&](const std::string& b, const std::string& what) {
    zqt_put_bytes(f, b);
    std::string outcome = zqt_read_outcome(f);
    // A plain "tree" is accepted because a changed byte can still leave a well-formed record, for
    // example inside a string. What is refused is any other exception, or a result that claims an
    // interface.
    if (outcome != "tree" && outcome != "End_of_file" && outcome.rfind("Failure(", 0) != 0 &&
        outcome.rfind("Zqi_format.Error", 0) != 0)
      ADD_FAILURE() << what << ": " << outcome;
  };
  // Starts just after the 12-byte magic and stops before the full length, so a file of 100 bytes
  // would be cut in 88 ways, from 12 to 99 bytes kept.
  for (size_t n = 12; n < bytes.size(); ++n) check(bytes.substr(0, n), "cut at " + std::to_string(n));
  for (size_t i = 12; i < bytes.size(); ++i) {
    std::string b = bytes;
    // Exclusive or with a non-zero constant changes the byte whatever its value was, so no round
    // tests an undamaged file by accident.
    b[i] = static_cast<char>(b[i] ^ 0x5a);
    check(b, "damaged at " + std::to_string(i));
  }
  EXPECT_EQ(zqt_open_descriptors(), open_before);
}

// ---- Saving ----

class ZqtSave : public ZqtFormat {
 protected:
  // The base set-up runs first and the flag is turned on after it, so a reset done by the base
  // cannot undo it. Without the flag, saving writes nothing.
  void SetUp() override {
    ZqtFormat::SetUp();
    Clflags::binary_annotations = true;
  }
  // The variable is removed before init is called, because init reads it again. In the other order
  // the choice to keep environments whole would carry over into later tests.
  void TearDown() override {
    unsetenv("TAVIK_BINANNOT_WITHENV");
    Zqt_format::init();
  }
  // Values with distinct locations, for the dependency list.
  const Types::value_description* value_at(const char* file) {
    // Everything but the location is the same for each value. Recording a dependency skips pairs
    // with equal locations, so the file name passed in decides whether a pair is kept.
    return arena.make(Types::value_description{.val_type = Predef::type_int,
                                               .val_kind = constant_node<Types::Val_regular>(),
                                               .val_loc = Location::in_file(file),
                                               .val_attributes = {},
                                               .val_uid = Shape::Uid::internal});
  }
  // Fixes the module name and the initial environment, so that tests state only what they vary. A
  // test that needs another initial environment calls save_zqt itself.
  void save(const std::string& target, const Zqt_format::binary_annots& annots,
            const std::optional<std::string>& source = std::nullopt,
            const std::optional<Zqi_format::zqi_infos>& zqi = std::nullopt) {
    Zqt_format::save_zqt(target, "M", annots, source, env, zqi, std::nullopt);
  }
};

// Every environment a tree holds, through the iterator.
std::vector<const Env::t*> zqt_environments(const Zqt_format::binary_annots& annots) {
  // The callback captures nothing and finds the vector through the iterator's data pointer, so the
  // type in the cast must match that of out. Partial and packed contents are not walked and give
  // an empty list, over which a loop of checks would pass without checking anything.
  std::vector<const Env::t*> out;
  Tast_iterator::iterator it = Tast_iterator::default_iterator;
  it.data = &out;
  it.env = [](const Tast_iterator::iterator& self, TT::environment e) {
    static_cast<std::vector<const Env::t*>*>(self.data)->push_back(e);
  };
  if (auto* i = std::get_if<Zqt_format::Implementation>(&annots)) it.structure(it, i->str);
  if (auto* i = std::get_if<Zqt_format::Interface>(&annots)) it.signature(it, i->sg);
  return out;
}

// An environment reduced to its summary: no bindings (the summary itself may list many).
bool zqt_summary_only(const Env::t* e) {
  // Looks at the value, type and module tables and requires a summary to be present. An
  // environment with no bindings and no summary does not count as reduced.
  return e->values.current.is_empty() && !e->values.layer && e->types.current.is_empty() &&
         e->rare->modules.current.is_empty() && e->summary;
}

TEST_F(ZqtSave, WritesTheRecordAndEmptiesTheLists) {
  const std::string source = dir.file("m.qx"), target = dir.file("m.zqt");
  zqt_put_bytes(source, "let x = 1\n");
  Sys::set_argv({"tavikc", "-bin-annot", "m.qx"});
  Load_path::init({"/lib/a", "/lib/b"});
  Lexer::init();
  Lexer::add_comment(Parser::comment{arena.make_string("first"), Location::in_file("m.qx")});
  Lexer::add_comment(Parser::comment{arena.make_string("second"), Location::in_file("m.qx")});
  // Given out of alphabetical order on purpose: the record must list them as Alpha, Mid, Zed
  // whatever order they were imported in.
  Env::import_crcs("m.qx", {{"Zed", Digest::string("z")}, {"Alpha", Digest::string("a")},
                            {"Mid", Digest::string("m")}});
  Shape::Uid::t uid = Shape::Uid::mk("M");
  Env::register_uid(uid, Location::in_file("m.qx"));
  const Types::value_description *impl = value_at("m.qx"), *intf = value_at("m.qxi");
  Zqt_format::record_value_dependency(impl, intf);
  Zqt_format::record_value_dependency(impl, impl);  // same locations: nothing
  Zqt_format::record_value_dependency(intf, impl);
  // The null expression is never looked at, as the contents saved below are a separate
  // implementation. The entry is there so that the list is not empty before the save.
  Zqt_format::add_saved_type(Zqt_format::Partial_expression{nullptr});

  save(target, Zqt_format::Implementation{fx::let_int(env, "x", 1)}, source);
  EXPECT_TRUE(Zqt_format::get_saved_types().empty());
  EXPECT_TRUE(Zqt_format::value_deps().empty());
  // Exact directory contents: besides the target, no temporary file may remain after a successful
  // save.
  EXPECT_EQ(dir.entries(), (std::vector<std::string>{"m.qx", "m.zqt"}));

  Zqt_format::zqt_infos back = Zqt_format::read_zqt(target);
  EXPECT_EQ(back.module_name, "M");
  // Three pairs were recorded and the one with equal locations was dropped. The last pair
  // recorded, from intf to impl, comes first.
  ASSERT_EQ(back.value_dependencies.size(), 2u);  // newest first
  EXPECT_EQ(back.value_dependencies[0].first->val_loc, intf->val_loc);
  EXPECT_EQ(back.value_dependencies[1].first->val_loc, impl->val_loc);
  ASSERT_EQ(back.comments.size(), 2u);  // oldest first
  EXPECT_EQ(back.comments[0].first, "first");
  EXPECT_EQ(back.comments[1].first, "second");
  EXPECT_EQ(std::vector<std::string>(back.args.begin(), back.args.end()),
            (std::vector<std::string>{"tavikc", "-bin-annot", "m.qx"}));
  EXPECT_EQ(back.source_file, source);
  EXPECT_EQ(back.source_digest, Digest::string("let x = 1\n"));
  EXPECT_EQ(back.build_dir, Sys::getcwd());
  EXPECT_EQ(back.load_path, Load_path::get_paths());
  EXPECT_EQ(back.imports, (Zqi_format::crc_list{{"Alpha", Digest::string("a")},
                                                {"Mid", Digest::string("m")},
                                                {"Zed", Digest::string("z")}}));
  // No compiled interface was passed to save, so the record has no digest to carry.
  EXPECT_FALSE(back.interface_digest);
  EXPECT_TRUE(back.use_summaries);
  EXPECT_FALSE(back.impl_shape);
  // The uid table: (bindings, buckets, seed, initial size), one chain holding the uid.
  const Obj::object* tbl = back.uid_to_loc.obj();
  ASSERT_EQ(tbl->size(), 4u);
  EXPECT_EQ(tbl->fields()[0].to_int(), 1);
  const Obj::object* buckets = tbl->fields()[1].obj();
  EXPECT_EQ(buckets->size(), 16u);
  size_t chains = 0;
  for (size_t i = 0; i < 16; ++i)
    if (buckets->fields()[i].is_block()) {
      ++chains;
      // The bucket is the low four bits of the uid's hash, since 16 is a power of two. The hash is
      // made unsigned before masking. A table filed under another index would have the right size,
      // but lookups by uid would miss.
      EXPECT_EQ(i, static_cast<uint64_t>(Shape::Uid::hash(uid)) & 15);
    }
  EXPECT_EQ(chains, 1u);
  for (const Env::t* e : zqt_environments(back.annots)) EXPECT_TRUE(zqt_summary_only(e));
  EXPECT_TRUE(zqt_summary_only(back.initial_env));
  Lexer::init();
}

// The uid table has 16 buckets, doubled while more than two bindings share one; chains are
// newest first.
TEST_F(ZqtFormat, UidTablesGrowAsTheLanguagesTablesDo) {
  struct row {
    size_t bindings, buckets;
  };
  // The rows sit on both sides of the limit. With 32 bindings, 32 is not more than 2 * 16, so 16
  // buckets remain; the 33rd doubles them to 32. The 65th passes 2 * 32 and gives 64.
  for (const row& r : {row{0, 16}, row{32, 16}, row{33, 32}, row{65, 64}}) {
    std::vector<std::pair<Shape::Uid::t, Location::t>> b;
    // The counter of each uid equals its position in the vector. The checks below rely on this
    // twice: to find a binding from the id in a chain, and to tell newer from older.
    for (size_t i = 0; i < r.bindings; ++i)
      b.emplace_back(Shape::Uid::Item{interned_string("M"), static_cast<int64_t>(i)},
                     Location::none);
    // Declared before the value and kept for the whole round, because the value and its chains are
    // objects of this heap.
    Obj::heap h;
    Obj::t v = Zqt_format::io::uid_table_value(h, b);
    EXPECT_EQ(v.obj()->fields()[0].to_int(), static_cast<int64_t>(r.bindings));
    const Obj::object* buckets = v.obj()->fields()[1].obj();
    EXPECT_EQ(buckets->size(), r.buckets);
    EXPECT_EQ(v.obj()->fields()[2].to_int(), 0);
    // The initial size stays 16 even when the table has grown, so it must not be taken from the
    // current number of buckets.
    EXPECT_EQ(v.obj()->fields()[3].to_int(), 16);
    size_t n = 0;
    for (size_t i = 0; i < buckets->size(); ++i) {
      // Starts at the largest value so that the first link always passes. It is reset for each
      // bucket, as order is promised within a chain and not between chains.
      int64_t last = std::numeric_limits<int64_t>::max();
      // A chain ends at the first field that is not a block. The count n runs on across the
      // buckets, so the total after the loops shows that no binding was lost or filed twice.
      for (Obj::t c = buckets->fields()[i]; c.is_block(); c = c.obj()->fields()[2], ++n) {
        // Key (Item: tag 1, unit, counter), value, next: newest (largest counter) first.
        int64_t id = c.obj()->fields()[0].obj()->fields()[1].to_int();
        EXPECT_LT(id, last);
        last = id;
        // The key must lie in the bucket its hash selects at the final size. This fails if growing
        // the table leaves links at the index they had under the old mask.
        EXPECT_EQ(static_cast<uint64_t>(Shape::Uid::hash(b[id].first)) & (r.buckets - 1), i);
      }
    }
    EXPECT_EQ(n, r.bindings);
  }
}

TEST_F(ZqtSave, NothingIsWrittenWithoutBinAnnotOrWithI) {
  // The first round has both flags off, the second both on. The second shows that printing the
  // interface prevents writing even when annotations are asked for.
  for (bool print_interface : {false, true}) {
    Clflags::binary_annotations = print_interface;
    Clflags::print_inferred_interface = print_interface;
    Zqt_format::add_saved_type(Zqt_format::Partial_expression{nullptr});
    Zqt_format::record_value_dependency(value_at("a.qx"), value_at("a.qxi"));
    save(dir.file("m.zqt"), Zqt_format::Implementation{fx::let_int(env, "x", 1)});
    EXPECT_TRUE(dir.entries().empty());
    // The lists are emptied although nothing was written. Otherwise parts and dependencies of this
    // unit would still be there when the next one is saved.
    EXPECT_TRUE(Zqt_format::get_saved_types().empty());
    EXPECT_TRUE(Zqt_format::value_deps().empty());
  }
  Clflags::print_inferred_interface = false;
}

// With a compiled interface in front: its digest is the record's, and both read back.
TEST_F(ZqtSave, AnInterfaceInFrontGivesItsDigest) {
  const std::string target = dir.file("m.zqti");
  const Zqi_format::zqi_infos zqi = test::zqi_units::infos("M", test::zqi_units::sample("1"));
  // No source file is named here, which is why the source digest is expected to be absent at the
  // end.
  save(target, Zqt_format::Interface{fx::val_int(env, "x")}, std::nullopt, zqi);
  auto [interface, infos] = Zqt_format::read(target);
  ASSERT_TRUE(interface && infos);
  ASSERT_TRUE(infos->interface_digest);
  ASSERT_FALSE(interface->crcs.empty());
  EXPECT_EQ(interface->crcs[0].second, infos->interface_digest);  // the unit's own entry
  EXPECT_FALSE(infos->source_digest);
}

// A failing writer (here: the source cannot be read) leaves the target and the lists as they
// were, and no temporary file behind.
TEST_F(ZqtSave, AFailureLeavesTheTargetAndTheLists) {
  const std::string target = dir.file("m.zqt");
  zqt_put_bytes(target, "old");
  Zqt_format::add_saved_type(Zqt_format::Partial_expression{nullptr});
  // The source is named but does not exist, so the save fails with Sys_error. The old bytes must
  // survive, which rules out opening the target for writing before the record is complete.
  EXPECT_THROW(save(target, Zqt_format::Implementation{fx::let_int(env, "x", 1)},
                    dir.file("missing.qx")),
               Sys_error);
  EXPECT_EQ(zqt_file_bytes(target), "old");
  EXPECT_EQ(dir.entries(), (std::vector<std::string>{"m.zqt"}));
  // In contrast to a save that succeeds or is switched off, a failed one keeps the saved parts, so
  // the caller still has them.
  EXPECT_EQ(Zqt_format::get_saved_types().size(), 1u);
}

// TAVIK_BINANNOT_WITHENV set, even empty: environments are not reduced in memory and the record
// says so; they are still written in their reduced form. Packed contents are never mapped.
TEST_F(ZqtSave, TheEnvironmentVariableKeepsEnvironmentsWhole) {
  // The extra binding y makes this environment one that is not reduced yet, so the checks below
  // can tell a reduced environment from the original.
  const Env::t* whole = Env::add_value(Ident::create_local("y"),
                                       test::types::value(Predef::type_int), env);
  const TT::structure* str = fx::let_int(whole, "x", 1);
  const Zqt_format::binary_annots impl = Zqt_format::Implementation{str};
  for (const Env::t* e : zqt_environments(Zqt_format::clear_env(impl))) EXPECT_TRUE(zqt_summary_only(e));

  setenv("TAVIK_BINANNOT_WITHENV", "", 1);
  // Setting the variable alone changes nothing: the choice is taken when init runs, so init must
  // follow each change to the variable.
  Zqt_format::init();
  EXPECT_FALSE(Zqt_format::reduce_environments());
  // Compares pointers: with reduction off, the tree must hold the very same environment and not an
  // equal copy of it.
  for (const Env::t* e : zqt_environments(Zqt_format::clear_env(impl))) EXPECT_EQ(e, whole);
  const std::string target = dir.file("m.zqt");
  // Called directly and not through the helper, because the initial environment must be the whole
  // one here and the helper passes the fixture's.
  Zqt_format::save_zqt(target, "M", impl, std::nullopt, whole, std::nullopt, std::nullopt);
  Zqt_format::zqt_infos back = Zqt_format::read_zqt(target);
  EXPECT_FALSE(back.use_summaries);
  EXPECT_EQ(back.initial_env->summary != nullptr, whole->summary != nullptr);

  for (bool reduce : {true, false}) {
    if (reduce) unsetenv("TAVIK_BINANNOT_WITHENV");
    Zqt_format::init();
    const Zqt_format::Packed packed{.sg = test::zqi_units::sample("1"), .object_files = {"a.zqo"}};
    auto kept = std::get<Zqt_format::Packed>(Zqt_format::clear_env(packed));
    // An equal start address shows that the signature items are the same storage as before. A
    // mapped signature with equal contents would lie elsewhere and fail.
    EXPECT_EQ(kept.sg.begin(), packed.sg.begin());
    EXPECT_EQ(kept.object_files, packed.object_files);
  }
}

// Partial parts keep their order and alternative; a pattern keeps its category.
TEST_F(ZqtSave, PartsAreReducedInOrder) {
  const Env::t* whole = Env::add_value(Ident::create_local("y"),
                                       test::types::value(Predef::type_int), env);
  const TT::structure* str = fx::let_int(whole, "x", 1);
  const TT::structure_item* item = str->str_items[0];
  // The pattern and the expression come from the binding inside the same item, so all three parts
  // hold the whole environment and each must be reduced through its own alternative.
  const auto& vb = *as<TT::Tstr_value>(*item->str_desc).bindings[0];
  // The parts come from a structure although the container is the interface one; reduction works
  // on each part by its own kind. Computation is used for the category so that a reduction falling
  // back to Value would be noticed.
  const Zqt_format::binary_annots partial = Zqt_format::Partial_interface{
      {Zqt_format::Partial_pattern{TT::pattern_category::Computation, vb.vb_pat},
       Zqt_format::Partial_structure_item{item}, Zqt_format::Partial_expression{vb.vb_expr}}};
  auto reduced = std::get<Zqt_format::Partial_interface>(Zqt_format::clear_env(partial)).parts;
  ASSERT_EQ(reduced.size(), 3u);
  const auto& p = std::get<Zqt_format::Partial_pattern>(reduced[0]);
  EXPECT_EQ(p.category, TT::pattern_category::Computation);
  EXPECT_TRUE(zqt_summary_only(p.pat->pat_env));
  EXPECT_TRUE(zqt_summary_only(std::get<Zqt_format::Partial_structure_item>(reduced[1]).item->str_env));
  EXPECT_TRUE(zqt_summary_only(std::get<Zqt_format::Partial_expression>(reduced[2]).exp->exp_env));
}

TEST_F(ZqtFormat, SavedPartsAreNewestFirst) {
  const TT::structure* a = fx::let_int(env, "a", 1);
  const TT::structure* b = fx::let_int(env, "b", 2);
  Zqt_format::add_saved_type(Zqt_format::Partial_structure{a});
  Zqt_format::add_saved_type(Zqt_format::Partial_structure{b});
  ASSERT_EQ(Zqt_format::get_saved_types().size(), 2u);
  EXPECT_EQ(std::get<Zqt_format::Partial_structure>(Zqt_format::get_saved_types()[0]).str, b);
  // Setting replaces the whole list and does not add to it: b, which was first, is gone and a
  // takes its place.
  Zqt_format::set_saved_types({Zqt_format::Partial_structure{a}});
  EXPECT_EQ(std::get<Zqt_format::Partial_structure>(Zqt_format::get_saved_types()[0]).str, a);
  Zqt_format::clear();
  EXPECT_TRUE(Zqt_format::get_saved_types().empty());
}

}  // namespace
}  // namespace tavik
