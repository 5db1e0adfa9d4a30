// Compiled interfaces: what the writer writes and the reader gives back, the unit's own digest,
// and the errors of files that are not interfaces of this version, or are cut or damaged.
#include "tavik/typing/env/zqi_format.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "tavik/parsing/location.h"
#include "tavik/runtime/extern.h"
#include "tavik/runtime/intern.h"
#include "tests/support/global_state.h"
#include "tests/support/process.h"
#include "tests/typing/zqi_units.h"
#include "tavik/typing/types/typing_arena.h"
#include "tavik/utils/config.h"
#include "tavik/utils/format.h"

namespace tavik {
namespace {

namespace zqiu = test::zqi_units;

class ZqiFormat : public test::Fresh_state {
 protected:
  Arena arena;
  Typing_arena::scope in_arena{arena};
  test::temp_dir dir;
};

// The descriptors the process holds: a read that leaves one open shows here.
size_t zqi_open_descriptors() {
  size_t n = 0;
  for (auto it = std::filesystem::directory_iterator("/proc/self/fd");
       it != std::filesystem::directory_iterator(); ++it)
    ++n;
  return n;
}

// How reading the file ends: "ok", the error's constructor (with the age of a version), or any
// other exception in its standard form.
std::string zqi_read_outcome(const std::string& file,
                             Zqi_format::zqi_infos (*read)(const std::string&) = Zqi_format::read_zqi) {
  try {
    read(file);
    return "ok";
  } catch (const Zqi_format::Error& e) {
    const Zqi_format::error& err = e.err();
    if (auto* x = std::get_if<Zqi_format::Not_an_interface>(&err))
      return x->filename == file ? "Not_an_interface" : "Not_an_interface of " + x->filename;
    if (auto* x = std::get_if<Zqi_format::Wrong_version_interface>(&err))
      return "Wrong_version_interface " + x->age + (x->filename == file ? "" : " of " + x->filename);
    auto& c = std::get<Zqi_format::Corrupted_interface>(err);
    return c.filename == file ? "Corrupted_interface" : "Corrupted_interface of " + c.filename;
  } catch (...) {
    return exn_to_string(std::current_exception());
  }
}

// The bytes of the magic number and the first value of a compiled interface.
size_t zqi_end_of_first_value(const std::string& bytes) {
  const size_t magic = Config::zqi_magic_number.size();
  Obj::marshal_header hd = Obj::vesk_parse_header(std::string_view(bytes).substr(magic), "test");
  return magic + static_cast<size_t>(hd.header_len) + hd.data_len;
}

const Digest::t digest_b(16, 'b');

TEST_F(ZqiFormat, WhatIsWrittenReadsBack) {
  Zqi_format::Flag_alerts alerts;
  alerts.alerts.bindings = {{"deprecated", "use B"}, {"unstable", ""}};
  const Zqi_format::crc_list imports = {{"B", digest_b}, {"C", std::nullopt}};
  const std::vector<Zqi_format::pers_flags> flags = {
      Zqi_format::Flag_rectypes{}, Zqi_format::Flag_opaque{}, Zqi_format::Flag_unsafe_string{},
      alerts};
  const std::string file = dir.file("a.zqi");
  Digest::t own = zqiu::write(file, zqiu::infos("A", zqiu::sample("1"), imports, flags));

  Zqi_format::zqi_infos back = Zqi_format::read_zqi(file);
  EXPECT_EQ(back.unit_name, "A");
  // The writer puts the unit's own entry first.
  const Zqi_format::crc_list expected_crcs = {{"A", own}, {"B", digest_b}, {"C", std::nullopt}};
  EXPECT_EQ(back.crcs, expected_crcs);
  ASSERT_EQ(back.flags.size(), 4u);
  for (size_t i = 0; i < 3; ++i) EXPECT_EQ(back.flags[i].index(), i);
  ASSERT_TRUE(std::holds_alternative<Zqi_format::Flag_alerts>(back.flags[3]));
  EXPECT_EQ(std::get<Zqi_format::Flag_alerts>(back.flags[3]).alerts, alerts.alerts);

  // The signature, with the sharing and the cycle of its type graph.
  ASSERT_EQ(back.signature.size(), 4u);
  auto* id = as<Types::Sig_value>(back.signature[0]);
  EXPECT_EQ(Ident::name(id->id), "id1");
  auto* arrow = as<Types::Tarrow>(id->decl->val_type->desc);
  EXPECT_EQ(as<Types::Tconstr>(arrow->res->desc)->args[0], arrow->arg);
  EXPECT_EQ(Ident::name(as<Types::Sig_type>(back.signature[1])->id), "t1");
  Types::type_expr* loop = as<Types::Sig_value>(back.signature[2])->decl->val_type;
  EXPECT_EQ(as<Types::Tarrow>(loop->desc)->arg, loop);
  auto* m = as<Types::Sig_module>(back.signature[3]);
  auto* inner = as<Types::Mty_signature>(m->decl->md_type);
  EXPECT_EQ(Ident::name(as<Types::Sig_value>(inner->sig[0])->id), "x1");

  // What was read is written again to the same bytes.
  Zqi_format::zqi_infos again = back;
  again.crcs.erase(again.crcs.begin());
  const std::string copy = dir.file("copy.zqi");
  EXPECT_EQ(zqiu::write(copy, again), own);
  EXPECT_EQ(test::read_file(copy), test::read_file(file));
}

TEST_F(ZqiFormat, TheOwnDigestIsOfTheMagicNumberAndTheFirstValue) {
  const std::string file = dir.file("a.zqi");
  Types::signature sg = zqiu::sample("1");
  Digest::t own = zqiu::write(file, zqiu::infos("A", sg));
  std::string bytes = test::read_file(file);
  ASSERT_EQ(bytes.substr(0, 12), "Vesk1999I031");
  EXPECT_EQ(own, Digest::string(bytes.substr(0, zqi_end_of_first_value(bytes))));

  // Dependencies and flags do not change it; the name and the signature do.
  struct {
    Zqi_format::zqi_infos infos;
    bool same;
  } cases[] = {
      {zqiu::infos("A", sg, {{"B", digest_b}}), true},
      {zqiu::infos("A", sg, {}, {Zqi_format::Flag_opaque{}}), true},
      {zqiu::infos("B", sg), false},
      {zqiu::infos("A", zqiu::sample("2")), false},
  };
  for (const auto& c : cases) {
    Digest::t d = zqiu::write(dir.file("other.zqi"), c.infos);
    EXPECT_EQ(d == own, c.same) << c.infos.unit_name << " " << c.infos.crcs.size();
    // Read back, the digest list is one longer than the one given, the unit first.
    Zqi_format::zqi_infos back = Zqi_format::read_zqi(dir.file("other.zqi"));
    ASSERT_EQ(back.crcs.size(), c.infos.crcs.size() + 1);
    EXPECT_EQ(back.crcs[0], std::pair(c.infos.unit_name, std::optional(d)));
  }
}

TEST_F(ZqiFormat, FilesThatAreNotInterfacesOfThisVersion) {
  const std::string magic(Config::zqi_magic_number);
  const std::string good = [&] {
    zqiu::write(dir.file("good.zqi"), zqiu::infos("A", zqiu::sample("1")));
    return test::read_file(dir.file("good.zqi"));
  }();
  const std::string value1 = good.substr(0, zqi_end_of_first_value(good));
  const std::string an_int = Obj::vesk_output_value_to_bytes(Obj::t::of_int(3));
  struct {
    std::string contents, outcome;
  } cases[] = {
      // Shorter than a magic number.
      {"", "Corrupted_interface"},
      {"V", "Corrupted_interface"},
      {"Vesk1999I03", "Corrupted_interface"},
      // Another version of the format.
      {"Vesk1999I030" + good.substr(12), "Wrong_version_interface an older"},
      {"Vesk1999I001", "Wrong_version_interface an older"},
      {"Vesk1999I032", "Wrong_version_interface a newer"},
      {"Vesk1999I131", "Wrong_version_interface a newer"},
      // Another kind of artefact, or something else.
      {"Vesk1999O031" + good.substr(12), "Not_an_interface"},
      {"Vesk1999i031", "Not_an_interface"},
      {"Vesk2000I031", "Not_an_interface"},
      {"hello, world\n", "Not_an_interface"},
      // The magic number, then no value, bytes that are no value, or values of other shapes.
      {magic, "Corrupted_interface"},
      {magic + "hello, world, no value here", "Corrupted_interface"},
      {magic + an_int + an_int + an_int, "Corrupted_interface"},
      {value1 + an_int + an_int, "Corrupted_interface"},
      {value1 + good.substr(value1.size()) + "trailing bytes are not read", "ok"},
  };
  const size_t open = zqi_open_descriptors();
  for (const auto& c : cases) {
    test::write_file(dir.file("x.zqi"), c.contents);
    EXPECT_EQ(zqi_read_outcome(dir.file("x.zqi")), c.outcome) << c.contents;
    EXPECT_EQ(zqi_open_descriptors(), open) << c.contents;
  }
}

TEST_F(ZqiFormat, CutAndDamagedFilesFailCleanly) {
  Zqi_format::Flag_alerts alerts;
  alerts.alerts.bindings = {{"deprecated", "old"}};
  zqiu::write(dir.file("good.zqi"), zqiu::infos("A", zqiu::sample("1"), {{"B", digest_b}},
                                                {Zqi_format::Flag_opaque{}, alerts}));
  const std::string good = test::read_file(dir.file("good.zqi"));
  const std::string file = dir.file("x.zqi");
  const size_t open = zqi_open_descriptors();
  // Cut anywhere: inside the magic number or any of the three values. (The file is changed in
  // place: rewriting it whole makes the file system flush it every time.)
  test::write_file(file, good);
  for (size_t n = good.size(); n-- > 0;) {
    ASSERT_EQ(::truncate(file.c_str(), static_cast<off_t>(n)), 0);
    ASSERT_EQ(zqi_read_outcome(file), "Corrupted_interface") << n;
  }
  // Damaged anywhere after the magic number: read as another interface, or refused; never
  // another failure.
  test::write_file(file, good);
  auto put = [&](size_t i, char b) {
    int fd = ::open(file.c_str(), O_WRONLY);
    ASSERT_GE(fd, 0);
    EXPECT_EQ(::pwrite(fd, &b, 1, static_cast<off_t>(i)), 1);
    ::close(fd);
  };
  size_t refused = 0;
  for (size_t i = 12; i < good.size(); ++i) {
    for (unsigned char b : {0x00, 0x01, 0x7f, 0xff}) {
      if (static_cast<unsigned char>(good[i]) == b) continue;
      put(i, static_cast<char>(b));
      std::string outcome = zqi_read_outcome(file);
      if (outcome != "ok") {
        ASSERT_EQ(outcome, "Corrupted_interface") << i << " " << int(b);
        ++refused;
      }
    }
    put(i, good[i]);
  }
  EXPECT_GT(refused, 0u);
  EXPECT_EQ(zqi_open_descriptors(), open);
}

TEST_F(ZqiFormat, AMissingFileFailsAsItsOpening) {
  for (auto read : {Zqi_format::read_zqi, Zqi_format::read_zqi_shared}) {
    try {
      read(dir.file("missing.zqi"));
      ADD_FAILURE() << "read";
    } catch (const Sys_error& e) {
      EXPECT_EQ(e.text(), dir.file("missing.zqi") + ": No such file or directory");
    }
  }
}

// The shared reader gives a file's record again only while the file holds the bytes it decoded:
// a file changed in place, even by one byte and within the same second, cut, or replaced, is
// decoded again, with the reader's own failures; the same bytes written again give the record
// decoded before, which outlives the arena current when it was read.
TEST_F(ZqiFormat, TheSharedReaderGivesARecordAgainOnlyForTheSameBytes) {
  const std::string file = dir.file("a.zqi");
  const std::string one = [&] {
    zqiu::write(file, zqiu::infos("A", zqiu::sample("1")));
    return test::read_file(file);
  }();
  const std::string two = [&] {
    zqiu::write(file, zqiu::infos("A", zqiu::sample("2")));
    return test::read_file(file);
  }();
  ASSERT_EQ(one.size(), two.size());
  auto first_value_name = [](const Zqi_format::zqi_infos& i) {
    return std::string(Ident::name(as<Types::Sig_value>(i.signature[0])->id).view());
  };
  const size_t open = zqi_open_descriptors();

  test::write_file(file, one);
  Zqi_format::zqi_infos first;
  {
    Arena elsewhere;
    Typing_arena::scope in(elsewhere);
    first = Zqi_format::read_zqi_shared(file);
  }
  test::write_file(file, one);  // the same bytes, a new file
  Zqi_format::zqi_infos again = Zqi_format::read_zqi_shared(file);
  EXPECT_EQ(again.signature.begin(), first.signature.begin());
  EXPECT_EQ(first_value_name(again), "id1");

  // One byte changed in place: the names of the other sample have the same length.
  const int fd = ::open(file.c_str(), O_WRONLY);
  ASSERT_GE(fd, 0);
  ASSERT_EQ(::pwrite(fd, two.data(), two.size(), 0), static_cast<ssize_t>(two.size()));
  ::close(fd);
  Zqi_format::zqi_infos changed = Zqi_format::read_zqi_shared(file);
  EXPECT_NE(changed.signature.begin(), first.signature.begin());
  EXPECT_EQ(first_value_name(changed), "id2");
  EXPECT_EQ(changed.crcs, Zqi_format::read_zqi(file).crcs);

  // Cut or damaged after a good read: the failure of the plain reader, every time.
  ASSERT_EQ(::truncate(file.c_str(), static_cast<off_t>(two.size() - 1)), 0);
  EXPECT_EQ(zqi_read_outcome(file, Zqi_format::read_zqi_shared), "Corrupted_interface");
  EXPECT_EQ(zqi_read_outcome(file, Zqi_format::read_zqi_shared), "Corrupted_interface");
  test::write_file(file, "Vesk1999I001" + two.substr(12));
  EXPECT_EQ(zqi_read_outcome(file, Zqi_format::read_zqi_shared),
            "Wrong_version_interface an older");
  test::write_file(file, two);
  EXPECT_EQ(first_value_name(Zqi_format::read_zqi_shared(file)), "id2");
  EXPECT_EQ(zqi_open_descriptors(), open);
}

TEST_F(ZqiFormat, Messages) {
  struct {
    Zqi_format::error error;
    std::string text;
  } cases[] = {
      {Zqi_format::Not_an_interface{"foo.zqi"}, "foo.zqi is not a compiled interface"},
      {Zqi_format::Wrong_version_interface{"foo.zqi", "an older"},
       "foo.zqi is not a compiled interface for this version of Tavik.\n"
       "It seems to be for an older version of Tavik."},
      {Zqi_format::Wrong_version_interface{"foo.zqi", "a newer"},
       "foo.zqi is not a compiled interface for this version of Tavik.\n"
       "It seems to be for a newer version of Tavik."},
      {Zqi_format::Corrupted_interface{"foo.zqi"}, "Corrupted compiled interface foo.zqi"},
  };
  // Inside a box, as reports print them (a break hint of the outermost level breaks).
  for (const auto& c : cases)
    EXPECT_EQ(Format::asprintf("@[%a@]", Zqi_format::report_error, c.error), c.text);

  // Reported at the file being compiled.
  Location::input_name = "main.qx";
  std::string report;
  Format::formatter ppf(report);
  Location::report_exception(
      ppf, std::make_exception_ptr(Zqi_format::Error(Zqi_format::Corrupted_interface{"foo.zqi"})));
  Format::pp_print_flush(ppf);
  EXPECT_EQ(report, "File \"main.qx\", line 1:\nError: Corrupted compiled interface foo.zqi\n");
  EXPECT_EQ(Zqi_format::Error(Zqi_format::Corrupted_interface{"foo.zqi"}).to_string(),
            "Zqi_format.Error(_)");
}

}  // namespace
}  // namespace tavik
