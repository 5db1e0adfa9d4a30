// Many units typed in one process, as a program that embeds the library types them: each unit,
// after any other units and whatever they did (failed to parse or type, turned a warning into an
// error, nested too deeply, ran out of memory, named a missing file), prints the same, ends with
// the same status and writes the same artefacts as in a process of its own, under any memory
// budget; and the process holds the memory of one unit at a time.
//
// The one difference allowed is what the type printer keeps for the whole run on purpose: the
// names of weak type variables ('_weak1, '_weak2, ...) count up from one unit to the next, so
// they are compared without their numbers.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <random>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "tests/support/process.h"

namespace tavik::unit_sequence_test {
namespace {

namespace fs = std::filesystem;
using strings = std::vector<std::string>;

std::string harness() {
  const char* dir = std::getenv("TAVIK_TEST_BIN_DIR");
  return std::string(dir ? dir : ".") + "/unit_sequence";
}

std::string data(const std::string& rel) {
  const char* dir = std::getenv("TAVIK_TEST_DATA");
  return std::string(dir ? dir : "tests/data") + "/" + rel;
}

// A unit: the harness's arguments for it (flags, kind, source), and whether it must fail.
struct unit {
  std::string name;
  strings args;
  bool fails = false;
};

// What a unit gave: its outputs, status and artefacts.
struct outcome {
  std::string out, err, status;
  std::map<std::string, std::string> files;
  bool operator==(const outcome&) const = default;
};

std::string without_weak_numbers(const std::string& s) {
  static const std::regex weak("_weak[0-9]+");
  return std::regex_replace(s, weak, "_weak");
}

// The peak resident memory of a run of the harness and what was resident at its end, in KB.
struct memory {
  long peak = 0, resident = 0;
};
memory read_memory(const std::string& folder) {
  memory m;
  std::istringstream(test::read_file(folder + "/memory")) >> m.peak >> m.resident;
  return m;
}

outcome read_outcome(const std::string& folder, size_t n) {
  const std::string base = folder + "/" + std::to_string(n);
  outcome o{without_weak_numbers(test::read_file(base + ".out")),
            without_weak_numbers(test::read_file(base + ".err")),
            test::read_file(base + ".status"),
            {}};
  if (fs::is_directory(base))
    for (const auto& e : fs::directory_iterator(base))
      o.files[e.path().filename().string()] = test::read_file(e.path().string());
  return o;
}

// The outcomes of the units typed in this order in one process, run with the harness's
// `options`.
std::vector<outcome> run_sequence(const std::vector<const unit*>& order, const std::string& out,
                                  const strings& options = {}) {
  fs::create_directories(out);
  strings argv{harness()};
  argv.insert(argv.end(), options.begin(), options.end());
  argv.push_back(out);
  for (const unit* u : order) argv.insert(argv.end(), u->args.begin(), u->args.end());
  const test::process_result r = test::run_command(argv);
  EXPECT_EQ(r.status, 0) << r.err;
  std::vector<outcome> outcomes;
  for (size_t n = 0; n < order.size(); ++n) outcomes.push_back(read_outcome(out, n));
  return outcomes;
}

std::string shown(const outcome& o) {
  std::string files;
  for (const auto& [name, bytes] : o.files)
    files += " " + name + " (" + std::to_string(bytes.size()) + " bytes)";
  return "status " + o.status + "files:" + files + "\n-- stdout:\n" + o.out.substr(0, 600) +
         "\n-- stderr:\n" + o.err.substr(0, 600);
}

class Unit_sequence : public testing::Test {
 protected:
  void SetUp() override {
    const auto write = [&](const std::string& name, const std::string& text) {
      test::write_file(dir.file(name), text);
      return dir.file(name);
    };
    const auto add = [&](const char* kind, const std::string& name, const std::string& file,
                         strings flags, bool fails) {
      flags.insert(flags.end(), {kind, file});
      units.push_back({name, flags, fails});
    };
    const auto impl = [&](const std::string& name, const std::string& file, strings flags = {}) {
      add("impl", name, file, flags, false);
    };
    const auto intf = [&](const std::string& name, const std::string& file, strings flags = {}) {
      add("intf", name, file, flags, false);
    };
    const auto failing_impl = [&](const std::string& name, const std::string& file,
                                  strings flags = {}) { add("impl", name, file, flags, true); };
    const auto failing_intf = [&](const std::string& name, const std::string& file,
                                  strings flags = {}) { add("intf", name, file, flags, true); };
    // The samples, printed and compiled.
    for (const char* s : {"algebra", "modules", "plugins", "shapes", "stock"}) {
      impl(std::string(s) + " -i", data(std::string("typing/") + s + ".qx"), {"-i"});
      impl(s, data(std::string("typing/") + s + ".qx"));
    }
    intf("objects.qxi", data("typing/objects.qxi"));
    intf("objects.qxi -i", data("typing/objects.qxi"), {"-i"});
    // Its interface's compiled form is nowhere on the load path.
    failing_impl("objects.qx, no compiled interface", data("typing/objects.qx"));
    impl("package sample", data("../package/sample.qx"), {"-i"});
    failing_impl("package ill-typed", data("../package/ill_typed.qx"), {"-i"});
    impl("weak variable", write("weak.qx", "let f = (fun x -> x) (fun x -> x)\n"), {"-i"});
    // Failures of every kind.
    failing_impl("syntax error", write("syntax.qx", "let x = (1 +\n"));
    failing_intf("interface syntax error", write("syntax.qxi", "val x :\n"));
    failing_intf("interface type error", write("unbound.qxi", "val x : undefined_type\n"));
    const std::string partial = write("partial.qx",
                                      "[@@@warning \"@8\"]\n"
                                      "let f = function Some x -> x\n");
    failing_impl("warning as error", partial);
    failing_impl("warning as error -i", partial, {"-i"});
    failing_impl("warning as error, then a type error",
                 write("fatal.qx",
                       "[@@@warning \"@8\"]\nlet f = function Some x -> x\nlet y : int = \"a\"\n"),
                 {"-i"});
    const std::string queued = write("queued.qx",
                                     "type t = A\ntype u = B\nlet f () = let unused = A in ()\n"
                                     "let g : t = B\n");
    failing_impl("delayed check queued, then a type error", queued);
    failing_impl("delayed check queued as an error, then a type error", queued, {"-w", "@26"});
    failing_impl("unused variable as error",
                 write("unused.qx", "let f () = let unused = 1 in ()\n"), {"-warn-error", "+26"});
    std::string deep = "let x = ";
    for (int i = 0; i < 30000; ++i) deep += "Some (";
    deep += "1";
    deep.append(30000, ')');
    failing_impl("nested too deeply", write("deep.qx", deep + "\n"));
    std::string chain =
        "module type S = sig type t val v : t end\n"
        "module F (X : S) = struct type t = X.t let v = X.v end\n"
        "module M0 = struct type t = int let v = 0 end\n";
    for (int i = 1; i <= 1000; ++i)
      chain += "module M" + std::to_string(i) + " = F (M" + std::to_string(i - 1) + ")\n";
    failing_impl("out of memory", write("chain.qx", chain), {"-budget", "16M"});
    std::string variant = "type t = [ `T0";
    std::string cases;
    for (int i = 1; i < 300; ++i) variant += " | `T" + std::to_string(i);
    for (int i = 0; i < 300; ++i) cases += "  | `T" + std::to_string(i) + " -> 0\n";
    impl("large variant match",
         write("variant.qx", variant + " ]\nlet f (x : t) = match x with\n" + cases));
    // Warnings 56 over an 8-tuple, whose searches pass the point where covered branches end.
    std::string unreachable =
        "type _ g = A : int g | B : int g | C : string g\n"
        "let f (x : int g * int g * int g * int g * int g * int g * int g * "
        "int g) = match x with\n";
    for (int i = 0; i < 8; ++i) {
      std::string row;
      for (int j = 0; j < 8; ++j) row += std::string(j ? ", " : "") + (i == j ? "(A | B)" : "_");
      unreachable += "  | (" + row + ") -> " + std::to_string(i) + "\n";
    }
    impl("unreachable cases", write("unreachable.qx", unreachable + "  | _ -> 8\n"), {"-i"});
    failing_impl("missing file", dir.file("missing.qx"));
    failing_intf("missing interface file", dir.file("missing.qxi"));
    // What each unit of a sequence is followed by, to show what it left behind: an
    // implementation and an interface, as their pipelines start a unit differently.
    probes = {{"probe implementation",
               {"-i", "impl",
                write("pair.qx",
                      "let id x = x\n"
                      "let pair = (id 1, id true)\n")}},
              {"probe interface", {"intf", write("t.qxi", "type t\n")}}};
  }

  // Each unit and probe alone, in a process of its own.
  std::map<const unit*, outcome> alone() {
    std::map<const unit*, outcome> result;
    size_t n = 0;
    for (const std::vector<unit>* list : {&units, &probes})
      for (const unit& u : *list)
        result[&u] = run_sequence({&u}, dir.file("alone" + std::to_string(n++)))[0];
    return result;
  }

  test::temp_dir dir;
  std::vector<unit> units, probes;
};

TEST_F(Unit_sequence, EachUnitGivesWhatItGivesAloneWhateverCameBefore) {
  const std::map<const unit*, outcome> expected = alone();
  // The failures fail as they must, so that the sequences test what they claim to.
  for (const auto& [u, o] : expected)
    EXPECT_EQ(o.status, u->fails ? "2\n" : "0\n") << u->name << "\n" << shown(o);
  EXPECT_NE(expected.at(&units[0]).out.find("val"), std::string::npos);

  std::vector<const unit*> base;
  for (const unit& u : units) base.push_back(&u);
  std::vector<std::vector<const unit*>> orders{base, {base.rbegin(), base.rend()}};
  for (unsigned seed : {1u, 2u}) {
    std::vector<const unit*> shuffled = base;
    std::shuffle(shuffled.begin(), shuffled.end(), std::mt19937(seed));
    orders.push_back(shuffled);
  }
  for (size_t k = 0; k < orders.size(); ++k) {
    std::vector<const unit*> sequence;
    // Half the orders put the implementation first, half the interface.
    const unit* first = &probes[k % 2];
    const unit* second = &probes[1 - k % 2];
    for (const unit* u : orders[k]) sequence.insert(sequence.end(), {u, first, second});
    const std::vector<outcome> got = run_sequence(sequence, dir.file("order" + std::to_string(k)));
    for (size_t n = 0; n < sequence.size(); ++n) {
      const unit* u = sequence[n];
      EXPECT_TRUE(got[n] == expected.at(u))
          << "order " << k << ", unit " << n << " (" << u->name << ", after "
          << (n == 0 ? "nothing" : sequence[n - 1]->name)
          << ")\n== in the sequence: " << shown(got[n]) << "\n== alone: " << shown(expected.at(u));
    }
  }
}

// A host may start a unit from another unit's continuation. Each unit typed from a probe's
// continuation, and each unit whose continuation types a probe before or after its own pipeline
// (whether that fails or not), gives what it gives alone, and so does the probe: neither sees the
// other's load path, loaded units, name, stamps or warnings.
TEST_F(Unit_sequence, EachUnitStartedFromAnothersContinuationGivesWhatItGivesAlone) {
  const std::map<const unit*, outcome> expected = alone();
  const auto nesting = [](const char* how, const unit& u) {
    unit n = u;
    n.args.insert(n.args.begin(), how);
    return n;
  };
  std::vector<unit> outer;  // stable: the sequence points into it
  outer.reserve(3 * units.size());
  std::vector<const unit*> sequence, as;  // what each unit of the sequence must give alone
  // `first` typing `second` from its continuation, as `how` says.
  const auto nest = [&](const unit& first, const char* how, const unit& second) {
    outer.push_back(nesting(how, first));
    sequence.insert(sequence.end(), {&outer.back(), &second});
    as.insert(as.end(), {&first, &second});
  };
  for (size_t k = 0; k < units.size(); ++k) {
    const unit& u = units[k];
    const unit& probe = probes[k % 2];
    nest(probe, "-nest-after", u);   // u inside the probe's continuation
    nest(u, "-nest-before", probe);  // u types the probe first
    nest(u, "-nest-after", probe);   // u types the probe once done
  }
  const std::vector<outcome> got = run_sequence(sequence, dir.file("nested"));
  for (size_t n = 0; n < sequence.size(); ++n)
    EXPECT_TRUE(got[n] == expected.at(as[n]))
        << "unit " << n << " (" << as[n]->name << ", "
        << (n % 2 == 0 ? "outer, nesting " + sequence[n + 1]->name
                       : "nested in " + sequence[n - 1]->name)
        << ")\n== in the sequence: " << shown(got[n])
        << "\n== alone: " << shown(expected.at(as[n]));
}

// Whether an inclusion report elides its module types ("...") is decided by their size in the
// serialised format, whose type nodes carry their ids; ids count on through the run, and a
// larger id takes more bytes. A unit typed after others that made nodes elides exactly what it
// elides alone: at the longest name that still gets the whole report, one letter past it, and a
// few letters below it.
TEST_F(Unit_sequence, AnInclusionReportIsElidedAsAloneWhateverCameBefore) {
  const auto x = [&](const std::string& file, size_t letters) {
    test::write_file(dir.file(file), "module M : sig val b : int end = struct let " +
                                         std::string(letters, 'a') + " = 0 end\n");
    return dir.file(file);
  };
  const auto whole = [](const outcome& o) {
    return o.err.find("Modules do not match:") != std::string::npos;
  };
  const auto elided = [](const outcome& o) {
    return o.err.find("Signature mismatch:\n       ...\n") != std::string::npos;
  };
  // A fresh process measures what it measured before the ids were counted from the unit's
  // start: with the name x.qx given as a user types it, the whole report up to 372 letters.
  {
    const fs::path cwd = fs::current_path();
    fs::current_path(dir.path());
    std::vector<outcome> at;
    for (size_t letters : {372, 373}) {
      test::write_file("x.qx", "module M : sig val b : int end = struct let " +
                                   std::string(letters, 'a') + " = 0 end\n");
      const unit u{"x.qx", {"impl", "x.qx"}};
      at.push_back(run_sequence({&u}, "edge" + std::to_string(letters))[0]);
    }
    fs::current_path(cwd);
    EXPECT_TRUE(whole(at[0])) << shown(at[0]);
    EXPECT_TRUE(elided(at[1])) << shown(at[1]);
  }
  // The edge for the names of this test's files, alone: the report is whole up to it.
  const auto whole_alone = [&](size_t letters) {
    const unit u{"x", {"impl", x("x0.qx", letters)}};
    return whole(run_sequence({&u}, dir.file("find" + std::to_string(letters)))[0]);
  };
  size_t edge = 1, past = 1000;
  ASSERT_TRUE(whole_alone(edge));
  ASSERT_FALSE(whole_alone(past));
  while (past - edge > 1) {
    const size_t mid = (edge + past) / 2;
    (whole_alone(mid) ? edge : past) = mid;
  }
  // Y: the pair of nested pairs makes a few dozen nodes; the long one tens of thousands, past
  // the ids that take three bytes.
  std::string long_y;
  for (int i = 0; i < 2000; ++i)
    long_y += "let f" + std::to_string(i) + " x = (x, (x, [x; x]), fun y -> (y, x))\n";
  test::write_file(dir.file("y.qx"), "let x = (1, (2, (3, 4)))\n");
  test::write_file(dir.file("long.qx"), long_y);
  test::write_file(dir.file("bad.qx"), "let x = (1, (2, (3, 4)))\nlet y = x + 1\n");
  const std::vector<std::string> ys{dir.file("y.qx"), dir.file("long.qx"), dir.file("bad.qx")};
  std::vector<std::string> xs;
  for (size_t letters : {edge + 1, edge, edge - 1, edge - 2, edge - 3, edge - 6, edge - 12})
    xs.push_back(x("x" + std::to_string(xs.size()) + ".qx", letters));
  // Each X first, after a Y, started from a Y's continuation once the Y was typed (or failed),
  // and starting a Y from its own continuation before it is typed itself.
  std::vector<unit> sequence;
  struct place {
    size_t x, at;
    std::string how;
  };
  std::vector<place> xs_at;
  for (const std::string& y : ys)
    for (size_t n = 0; n < xs.size(); ++n) {
      const std::string name = fs::path(y).filename().string();
      xs_at.push_back({n, sequence.size(), "first"});
      sequence.push_back({"x", {"impl", xs[n]}});
      sequence.push_back({"y", {"impl", y}});
      xs_at.push_back({n, sequence.size(), "after " + name});
      sequence.push_back({"x", {"impl", xs[n]}});
      sequence.push_back({"y", {"-nest-after", "impl", y}});
      xs_at.push_back({n, sequence.size(), "inside " + name});
      sequence.push_back({"x", {"impl", xs[n]}});
      xs_at.push_back({n, sequence.size(), "typing " + name + " first"});
      sequence.push_back({"x", {"-nest-before", "impl", xs[n]}});
      sequence.push_back({"y", {"impl", y}});
    }
  std::vector<const unit*> order;
  for (const unit& u : sequence) order.push_back(&u);
  const std::vector<outcome> got = run_sequence(order, dir.file("sequence"));
  std::vector<outcome> alone;
  for (size_t n = 0; n < xs.size(); ++n) {
    const unit u{"x", {"impl", xs[n]}};
    alone.push_back(run_sequence({&u}, dir.file("alone" + std::to_string(n)))[0]);
    EXPECT_TRUE(n == 0 ? elided(alone[n]) : whole(alone[n])) << xs[n] << shown(alone[n]);
  }
  for (const place& p : xs_at)
    EXPECT_TRUE(got[p.at] == alone[p.x])
        << xs[p.x] << ", " << p.how << "\n== in the sequence: " << shown(got[p.at])
        << "\n== alone: " << shown(alone[p.x]);
}

// A caller that keeps what a unit made (an editor keeping typed trees) types it with a kept unit:
// after each unit typed later, large ones among them, the kept unit's signature printed from its
// tree and each of its items looked up by name in its final environment and printed read the
// same as right after it was typed. The look-ups force its modules' components and printing
// normalises its object and variant types while later units come and go.
TEST_F(Unit_sequence, AKeptUnitReadsTheSameBetweenTheUnitsAfterIt) {
  const std::string editing = dir.file("editing.qx");
  test::write_file(editing,
                   "module Shapes = struct\n"
                   "  type point = { x : int; y : int }\n"
                   "  class shape (p : point) = object method origin = p method area = 0 end\n"
                   "  class square p = object inherit shape p method! area = 1 end\n"
                   "  let unit_square = object method side = 1 method name = `Square end\n"
                   "  let paint (c : [< `Red | `Green | `Blue of int ]) =\n"
                   "    match c with `Red -> 0 | `Green -> 1 | `Blue n -> n\n"
                   "  type _ expr =\n"
                   "    Int : int -> int expr | Pair : 'a expr * 'b expr -> ('a * 'b) expr\n"
                   "  module type ORDERED = sig type t val compare : t -> t -> int end\n"
                   "  module Pair (A : ORDERED) = struct type t = A.t * A.t end\n"
                   "  module Nested = struct\n"
                   "    let origin = { x = 0; y = 0 } let make = new square end\n"
                   "  exception Bad of point\n"
                   "end\n"
                   "type ext = ..\n"
                   "type ext += Shape of Shapes.shape\n"
                   "let area (s : #Shapes.shape) = s#area\n");
  std::string big;
  for (int i = 0; i < 3000; ++i) {
    const std::string n = std::to_string(i);
    big += "module M" + n + " = struct type t = A" + n + " | B" + n + " of int let f = function A" +
           n + " -> 0 | B" + n + " k -> k end\n";
  }
  test::write_file(dir.file("big.qx"), big);
  const unit large{"big", {"impl", dir.file("big.qx")}};
  for (const char* kept_file : {"editing", "stock"}) {
    SCOPED_TRACE(kept_file);
    const std::string source =
        std::string(kept_file) == "stock" ? data("typing/stock.qx") : editing;
    const unit kept{std::string("kept ") + kept_file, {"-keep", "impl", source}};
    std::vector<const unit*> sequence{&units[0], &kept, &large};
    for (size_t k = 0; k < units.size(); ++k) {
      sequence.push_back(&units[k]);
      if (k % 10 == 9) sequence.push_back(&large);
    }
    const std::string out = dir.file(std::string("kept ") + kept_file);
    run_sequence(sequence, out, {"-check-kept"});
    const std::string expected = test::read_file(out + "/1.kept0");
    EXPECT_NE(expected.find("val"), std::string::npos) << expected;
    for (size_t n = 2; n < sequence.size(); ++n) {
      EXPECT_EQ(test::read_file(out + "/" + std::to_string(n) + ".kept0"), expected)
          << "after unit " << n << " (" << sequence[n]->name << ")";
      EXPECT_EQ(test::read_file(out + "/" + std::to_string(n) + ".strays0"), "")
          << "after unit " << n << " (" << sequence[n]->name << ")";
    }
    EXPECT_EQ(test::read_file(out + "/kept0.out"), expected);
  }
}

// Everything a kept unit reaches lives as long as it does: its own memory or the run's. After
// each later unit, and from inside one, what it reaches is walked (the harness's "-check-kept"),
// over kept units that apply functors, alias a compiled interface, define classes, objects,
// polymorphic variants, #c types and recursive modules, and hold a weak variable; each is
// looked up and printed, and reads the same every time, after units that use the same compiled
// interface, a large unit, a unit of another folder with another load path, one that prints weak
// names of its own, and the drop of another kept unit that aliased the same interface.
TEST_F(Unit_sequence, AKeptUnitReachesOnlyItsOwnMemoryAndTheRuns) {
  const std::string project = dir.file("project"), other = dir.file("other");
  fs::create_directories(project);
  fs::create_directories(other);
  const auto in = [](const std::string& folder, const std::string& name, const std::string& text) {
    test::write_file(folder + "/" + name, text);
    return folder + "/" + name;
  };
  // The compiled interfaces the kept units use, in their folder.
  const std::string shared = in(project, "shared.qx",
                                "module rec A : sig type t = Leaf | Node of B.t end = struct\n"
                                "  type t = Leaf | Node of B.t end\n"
                                "and B : sig type t = A.t list end = struct type t = A.t list end\n"
                                "module M = struct type t = int end\n"
                                "module N = struct type u = M.t let v : M.t = 1 end\n");
  const std::string libm = in(project, "lib__m.qx", "type t = A\n");
  const std::string weak_intf = in(project, "w.qxi", "type 'a box = { mutable v : 'a list }\n");
  const unit compile_shared{"shared", {"impl", shared}}, compile_libm{"lib__m", {"impl", libm}},
      compile_weak{"w.qxi", {"intf", weak_intf}};
  run_sequence({&compile_shared, &compile_libm, &compile_weak}, dir.file("interfaces"));
  for (const auto& [n, name] : {std::pair{0, "shared"}, {1, "lib__m"}, {2, "w"}})
    fs::copy_file(dir.file("interfaces/" + std::to_string(n) + "/" + name + ".zqi"),
                  project + "/" + name + ".zqi");
  // A library of one module, reached as Lib.M.
  in(project, "lib.qx", "module M = Lib__m\n");
  const unit compile_lib{"lib", {"-cd", project, "impl", project + "/lib.qx"}};
  run_sequence({&compile_lib}, dir.file("lib"));
  fs::copy_file(dir.file("lib/0/lib.zqi"), project + "/lib.zqi");

  const std::string kept_source =
      in(project, "kept.qx",
         "module F (X : sig type t val v : t end) = struct\n"
         "  type t = X.t list let v : t = [X.v]\n"
         "  module Inner = struct type w = t * t let w : w = (v, v) end end\n"
         "module A = struct type t = int let v = 1 end\n"
         "module rec R1 : sig type t = Leaf | Node of R2.t end = struct\n"
         "  type t = Leaf | Node of R2.t end\n"
         "and R2 : sig type t = R1.t list end = struct type t = R1.t list end\n"
         "class c = object method m = 1 method id = \"c\" end\n"
         "class d = object inherit c method! m = 2 end\n"
         "let o = object method m = 1 method n = `Small end\n"
         "let f (x : #c) = x#m\n"
         "let paint (c : [< `Red | `Blue of int ]) = match c with `Red -> 0 | `Blue n -> n\n"
         "module Alias = Shared\n"
         "let x = Lib.M.A\n"
         "type 'a pair = 'a * 'a\nlet ps : int pair = (1, 2)\n");
  strings kept_args{"-cd", project, "-keep"};
  for (const auto& [kind, name] : std::vector<std::pair<std::string, std::string>>{
           {"value", "F(A).Inner.w"},
           {"value", "F(A).v"},
           {"type", "Alias.N.u"},
           {"type", "Alias.B.t"},
           {"constructor", "Alias.A.Node"},
           {"module", "Lib.M"},
           {"type", "Lib.M.t"},
           {"expansion", "ps"}})
    kept_args.insert(kept_args.end(), {"-look", kind, name});
  kept_args.insert(kept_args.end(), {"impl", kept_source});
  const unit kept{"kept", kept_args};
  const unit kept_too{"kept too",
                      {"-keep", "-look", "type", "Alias.N.u", "impl",
                       in(project, "kept_too.qx", "module Alias = Shared\n")}};
  const unit kept_weak{
      "kept weak",
      {"-keep", "-look", "value", "r", "impl",
       in(project, "w.qx", "type 'a box = { mutable v : 'a list }\nlet r = { v = [] }\n")}};
  std::string big;
  for (int i = 0; i < 3000; ++i) {
    const std::string n = std::to_string(i);
    big += "module M" + n + " = struct type t = A" + n + " | B" + n + " of int end\n";
  }
  const unit uses_lib{"uses Lib",
                      {"-show-inside", "impl",
                       in(project, "uses.qx", "let x : Shared.B.t = [] let y = Shared.N.v\n")}},
      large{"large", {"impl", in(project, "big.qx", big)}},
      drop{"drop kept too", {"-drop", "1", "impl", in(project, "one.qx", "let one = 1\n")}},
      elsewhere{"another folder",
                {"-cd", other, "-show-inside", "impl", in(other, "two.qx", "let two = 2\n")}},
      weak{"weak names",
           {"-i", "impl", in(other, "weak.qx", "let f = (fun x -> x) (fun x -> x)\n")}};
  const std::vector<const unit*> sequence{&kept, &kept_too,  &kept_weak, &uses_lib, &large,
                                          &drop, &elsewhere, &weak,      &uses_lib, &large};
  const std::string out = dir.file("kept");
  run_sequence(sequence, out, {"-check-kept"});
  for (size_t n = 0; n < 3; ++n)
    ASSERT_EQ(test::read_file(out + "/" + std::to_string(n) + ".status"), "0\n")
        << sequence[n]->name << ": " << test::read_file(out + "/" + std::to_string(n) + ".err");
  // The first show after a later unit looks the names up too.
  const std::string first = out + "/3.kept";
  for (size_t k = 0; k < 3; ++k) {
    const std::string expected = test::read_file(first + std::to_string(k));
    EXPECT_EQ(expected.find("not found"), std::string::npos) << expected;
    for (size_t n = 3; n < sequence.size(); ++n) {
      const std::string at = out + "/" + std::to_string(n);
      SCOPED_TRACE("kept unit " + std::to_string(k) + ", after " + sequence[n]->name);
      if (k != 1 || n < 5) {
        EXPECT_EQ(test::read_file(at + ".kept" + std::to_string(k)), expected);
      }
      EXPECT_EQ(test::read_file(at + ".strays" + std::to_string(k)), "");
      if (fs::exists(at + ".inside_strays" + std::to_string(k))) {
        EXPECT_EQ(test::read_file(at + ".inside_strays" + std::to_string(k)), "");
      }
    }
  }
  const std::string shown = test::read_file(first + "0");
  for (const char* line :
       {"value F(A).Inner.w: val w : F(A).Inner.w\n", "type Alias.N.u: type u = Shared.M.t\n",
        "type Lib.M.t: type t = Lib.M.t = A\n", "expansion ps: int * int\n"})
    EXPECT_NE(shown.find(line), std::string::npos) << shown;
  EXPECT_NE(test::read_file(first + "2").find("value r: val r : '_weak1 box\n"), std::string::npos)
      << test::read_file(first + "2");
}

// Showing a kept unit again and again adds nothing to its memory, whatever its items, and the
// scratch of the shows made between units goes with the next unit's start: the process arena
// is as it is without them.
TEST_F(Unit_sequence, ShowingAKeptUnitAgainAddsNothing) {
  const std::vector<std::string> items{
      "class c = object method m = 1 end\n",
      "let o = object method m = 1 method n = \"o\" end\n",
      "class c = object method m = 1 end\nlet f (x : #c) = x#m\n",
      "let v = `A 1\nlet g (x : [< `A of int | `B ]) = match x with `A n -> n | `B -> 0\n",
      "type t = A | B of int\nmodule M = struct type u = t list end\n",
      "module F (X : sig type t end) = struct type t = X.t * X.t end\n"
      "module A = struct type t = int end\nmodule B = F (A)\n"};
  test::write_file(dir.file("one.qx"), "let one = 1\n");
  for (size_t i = 0; i < items.size(); ++i) {
    SCOPED_TRACE(items[i]);
    const std::string source = dir.file("item" + std::to_string(i) + ".qx");
    test::write_file(source, items[i]);
    const unit kept{"kept", {"-keep", "impl", source}};
    // Shown once after it, then 0 or 1,000 times more before each of two units.
    std::vector<std::string> arenas;
    for (const char* shows : {"0", "1000"}) {
      const unit one{"one", {"-shows", shows, "impl", dir.file("one.qx")}};
      const std::string out = dir.file("shows" + std::to_string(i) + "_" + shows);
      run_sequence({&kept, &one, &one}, out);
      arenas.push_back(test::read_file(out + "/2.arenas"));
    }
    EXPECT_EQ(arenas[1], arenas[0]) << "the process arena's bytes, then the kept unit's";
  }
}

// A program that starts a unit before it initialised the library is ended with a message that
// says what to call first, and a failure status, not a signal.
TEST_F(Unit_sequence, AUnitBeforeStartUpEndsTheProgramWithAMessage) {
  test::write_file(dir.file("one.qx"), "let x = 1\n");
  const test::process_result r =
      test::run_command({harness(), "-before-startup", "impl", dir.file("one.qx")});
  EXPECT_EQ(r.status, 2);
  EXPECT_EQ(r.err,
            "Fatal error: Compile_common.with_info was called before the library was "
            "initialised: call tavik::initialise() first, or run the program through "
            "tavik::run_program\n");
}

// A kept unit may go at any point of a program's life: dropped before start-up, or at the
// program's end with the statics it is one of (made before main or after), a unit typed in it.
TEST_F(Unit_sequence, AKeptUnitMayGoAtAnyPointOfTheProgramsLife) {
  test::write_file(dir.file("k.qx"), "class c = object method m = 1 end\nlet o = new c\n");
  const unit kept{"kept", {"-keep", "impl", dir.file("k.qx")}},
      early{"kept early", {"-keep-early", "impl", dir.file("k.qx")}};
  // run_sequence expects the harness's normal end.
  run_sequence({&kept, &early, &kept}, dir.file("to the end"), {"-keep-to-the-end"});
  EXPECT_EQ(test::read_file(dir.file("to the end/2.err")), "");
  const test::process_result r = test::run_command({harness(), "-kept-before-startup"});
  EXPECT_EQ(r.status, 2);
  EXPECT_EQ(r.err,
            "Fatal error: Compile_common.forget_units was called before the library was "
            "initialised: call tavik::initialise() first, or run the program through "
            "tavik::run_program\n");
}

// However many units a process types, it holds the memory of one at a time, and what a very
// large one took beyond a modest reserve goes back to the system when the next one starts.
TEST_F(Unit_sequence, AProcessHoldsTheMemoryOfOneUnitAtATime) {
#if defined(__SANITIZE_ADDRESS__)
  GTEST_SKIP() << "the sanitizer's own memory hides the process's";
#endif
  const unit sample{"stock -i", {"-i", "impl", data("typing/stock.qx")}};
  run_sequence({&sample}, dir.file("one"));
  std::vector<const unit*> many(300, &sample);
  run_sequence(many, dir.file("many"));
  const long one = read_memory(dir.file("one")).peak, all = read_memory(dir.file("many")).peak;
  EXPECT_LT(all - one, 8 << 10) << "one unit: " << one << " KB, 300 units: " << all << " KB";

  // A functor of 700 parameters applied at once takes some 180 MB.
  std::string functor =
      "module type S = sig type t end\nmodule A = struct type t = int end\nmodule F";
  std::string application = "module B = F";
  for (int i = 0; i < 700; ++i) {
    functor += " (X" + std::to_string(i) + " : S)";
    application += " (A)";
  }
  test::write_file(dir.file("large.qx"), functor + " = struct end\n" + application + "\n");
  const unit large{"large", {"-i", "impl", dir.file("large.qx")}};
  run_sequence({&large, &sample}, dir.file("large then one"));
  const memory after = read_memory(dir.file("large then one"));
  const long alone = read_memory(dir.file("one")).resident;
  EXPECT_GT(after.peak - one, 150 << 10) << "the large unit took " << after.peak << " KB";
  EXPECT_LT(after.resident - alone, 48 << 10) << "resident after the large unit: " << after.resident
                                              << " KB, after the sample alone: " << alone << " KB";
}

// What the writers of a unit's compiled interface hold for it (the value writer's buffer and
// sharing table, the copy of the signature made for saving, the lists of the signature's check
// against itself) goes back when the next unit starts, as the unit's arena does: after a unit of
// 6,000 groups (a variant type, a match, a module and a function each; 1.7 MB of source, a
// compiled interface of 5.5 MB), the process holds little more than when the unit only printed
// its signature.
TEST_F(Unit_sequence, AUnitsWritersGiveTheirMemoryBackWhenTheNextUnitStarts) {
#if defined(__SANITIZE_ADDRESS__)
  GTEST_SKIP() << "the sanitizer's own memory hides the process's";
#endif
  std::string groups = "external ( + ) : int -> int -> int = \"%addint\"\n";
  for (int i = 0; i < 6000; ++i) {
    const std::string n = std::to_string(i);
    groups += "type t" + n + " = A" + n + " | B" + n + " of int | C" + n + " of string * int | D" +
              n + " of bool\nlet f" + n + " v = match v with A" + n + " -> 0 | B" + n +
              " n -> n | C" + n + " (_, n) -> n + 1 | D" + n + " _ -> 2\nmodule M" + n +
              " = struct let v = f" + n + " (B" + n + " " + n + ") let w = C" + n + " (\"s\", " +
              n + ") end\nlet g" + n + " x = M" + n + ".v + x + f" + n + " M" + n + ".w\n";
  }
  test::write_file(dir.file("groups.qx"), groups);
  test::write_file(dir.file("one.qx"), "let x = 1\n");
  const unit one{"one line", {"impl", dir.file("one.qx")}};
  const unit written{"groups", {"impl", dir.file("groups.qx")}};
  const unit printed{"groups -i", {"-i", "impl", dir.file("groups.qx")}};
  const std::vector<outcome> got = run_sequence({&written, &one}, dir.file("written"));
  EXPECT_EQ(got[0].status, "0\n") << shown(got[0]);
  ASSERT_EQ(got[0].files.count("groups.zqi"), 1u);
  EXPECT_GT(got[0].files.at("groups.zqi").size(), size_t{5} << 20);
  run_sequence({&printed, &one}, dir.file("printed"));
  const long after_written = read_memory(dir.file("written")).resident;
  const long after_printed = read_memory(dir.file("printed")).resident;
  EXPECT_LT(after_written - after_printed, 16 << 10)
      << "resident after the unit written: " << after_written
      << " KB, after it printed: " << after_printed << " KB";
}

// The memory budget counts what the unit itself allocates: under any budget a unit ends as it
// does alone (in the same report at the same construct, or typed), whatever came before it, what
// the library builds once for the process and what a failed unit left behind included.
TEST_F(Unit_sequence, UnderAnyBudgetAUnitEndsAsItDoesAlone) {
  const auto write = [&](const std::string& name, const std::string& text) {
    test::write_file(dir.file(name), text);
    return dir.file(name);
  };
  const std::vector<std::string> programs{
      write(
          "raise.qx",
          "exception E of int\nexternal raise : exn -> 'a = \"%raise\"\nlet f () = raise (E 1)\n"),
      write("private.qx", "module M : sig type t = A end = struct type t = private A end\n")};
  const std::vector<unit> before{
      {"constructors", {"-i", "impl", write("constructors.qx", "type t = A | B\n")}},
      {"unbound type", {"impl", write("unbound.qx", "let x : undefined_t = 1\n")}},
      {"the same", {"impl", programs[0]}},
      {"the other", {"impl", programs[1]}}};
  std::vector<unit> runs;
  for (const std::string& program : programs)
    for (size_t budget = 1 << 10; budget <= 17 << 10; budget += 256)
      runs.push_back({program + " at " + std::to_string(budget),
                      {"-budget", std::to_string(budget), "impl", program}});
  std::vector<const unit*> sequence;
  for (const unit& r : runs) {
    for (const unit& b : before) sequence.push_back(&b);
    sequence.push_back(&r);
  }
  const std::vector<outcome> got = run_sequence(sequence, dir.file("budgets"));
  size_t refused = 0, n = 0;
  for (const unit& r : runs) {
    const outcome expected = run_sequence({&r}, dir.file("alone " + std::to_string(n)))[0];
    if (expected.err.find("The memory allowed for typing this unit") != std::string::npos)
      ++refused;
    const outcome& in_sequence = got[(n + 1) * (before.size() + 1) - 1];
    EXPECT_TRUE(in_sequence == expected)
        << r.name << "\n== after the others: " << shown(in_sequence)
        << "\n== alone: " << shown(expected);
    ++n;
  }
  // The sweep reaches both ends: refused at the smallest budgets, typed or failing on its own at
  // the largest.
  EXPECT_GT(refused, runs.size() / 2);
  EXPECT_LT(refused, runs.size() - 4);
}

// A unit that loads compiled interfaces ends under any budget as it does alone, after units
// whose interfaces filled the reader that shares them for the run: an interface is then decoded
// for the unit alone, into its memory, and counts no more than one the reader kept. (The reader
// keeps 256 MB; the harness lowers that to 2 MB, which two of these interfaces fill.)
TEST_F(Unit_sequence, AUnitLoadingInterfacesEndsUnderAnyBudgetAsItDoesAlone) {
  const strings small_reader{"-shared-limit", "2M"};
  std::vector<unit> interfaces;
  for (int k = 0; k < 4; ++k) {
    std::string text = "type 'a t = A of 'a | B of 'a t * 'a t\n";
    for (int i = 0; i < 1000; ++i)
      text += "val w_" + std::to_string(i) +
              " : (int * string) t -> ((float list) t -> int) -> int t\n";
    const std::string file = dir.file("i" + std::to_string(k) + ".qxi");
    test::write_file(file, text);
    interfaces.push_back({file, {"intf", file}});
  }
  std::vector<const unit*> compile;
  for (const unit& u : interfaces) compile.push_back(&u);
  for (const outcome& o : run_sequence(compile, dir.file("interfaces"))) ASSERT_EQ(o.status, "0\n");
  strings path;
  for (int k = 0; k < 4; ++k)
    path.insert(path.end(), {"-I", dir.file("interfaces/" + std::to_string(k))});
  const auto with_path = [&](strings args) {
    args.insert(args.begin(), path.begin(), path.end());
    return args;
  };
  const std::string q = dir.file("q.qx"), r = dir.file("r.qx");
  test::write_file(q, "let a = I0.w_0\nlet b = I1.w_1\n");
  test::write_file(r, "let c = I2.w_2\nlet d = I3.w_3\n");
  const unit filler{"r", with_path({"-i", "impl", r})};
  std::vector<unit> runs;
  for (size_t budget = size_t{512} << 10; budget <= size_t{8} << 20; budget += size_t{512} << 10)
    runs.push_back({"q at " + std::to_string(budget),
                    with_path({"-i", "-budget", std::to_string(budget), "impl", q})});
  std::vector<const unit*> sequence{&filler};
  for (const unit& u : runs) sequence.push_back(&u);
  const std::vector<outcome> got = run_sequence(sequence, dir.file("after"), small_reader);
  size_t refused = 0;
  for (size_t n = 0; n < runs.size(); ++n) {
    const outcome expected =
        run_sequence({&runs[n]}, dir.file("alone " + std::to_string(n)), small_reader)[0];
    if (expected.err.find("The memory allowed for typing this unit") != std::string::npos)
      ++refused;
    EXPECT_TRUE(got[n + 1] == expected) << runs[n].name << "\n== after r: " << shown(got[n + 1])
                                        << "\n== alone: " << shown(expected);
  }
  EXPECT_GT(refused, 0u);
  EXPECT_LT(refused, runs.size());
}

// The report of a program too deep for the stack does not move from run to run, though the
// system starts the stack of each process at a random place.
TEST_F(Unit_sequence, ADeepProgramIsRefusedAtTheSameConstructInEveryRun) {
  const unit* deep = nullptr;
  for (const unit& u : units)
    if (u.name == "nested too deeply") deep = &u;
  ASSERT_NE(deep, nullptr);
  const outcome first = run_sequence({deep}, dir.file("run0"))[0];
  EXPECT_NE(first.err.find("This construct is nested too deeply to be typed."), std::string::npos)
      << first.err.substr(0, 300);
  for (int run = 1; run < 8; ++run) {
    const outcome again = run_sequence({deep}, dir.file("run" + std::to_string(run)))[0];
    EXPECT_EQ(again.err.substr(0, 80), first.err.substr(0, 80)) << "run " << run;
  }
}

// A unit may run out of memory at any allocation: wherever it does, it ends in the report, never
// in a crash (a refusal while another failure unwinds included). Each sample is typed at budgets
// from none up to what it needs, all in one process.
TEST_F(Unit_sequence, RunningOutOfMemoryAnywhereEndsInTheReport) {
  const std::string objects = dir.file("objects_alone.qx");  // without its interface beside it
  test::write_file(objects, test::read_file(data("typing/objects.qx")));
  const std::vector<strings> samples{{"impl", objects},
                                     {"-i", "impl", objects},
                                     {"impl", data("typing/stock.qx")},
                                     {"intf", data("typing/objects.qxi")}};
  constexpr size_t step = size_t{32} << 10, most = size_t{5} << 20;
  std::vector<unit> runs;
  for (const strings& sample : samples)
    for (size_t budget = 0; budget <= most; budget += step) {
      strings args{"-budget", std::to_string(budget)};
      args.insert(args.end(), sample.begin(), sample.end());
      runs.push_back({sample.back() + " at " + std::to_string(budget), args});
    }
  std::vector<const unit*> order;
  for (const unit& u : runs) order.push_back(&u);
  const std::vector<outcome> got = run_sequence(order, dir.file("budgets"));
  size_t typed = 0;
  for (size_t n = 0; n < runs.size(); ++n) {
    if (got[n].status == "0\n") {
      ++typed;
      continue;
    }
    EXPECT_EQ(got[n].status, "2\n") << runs[n].name;
    EXPECT_NE(got[n].err.find("The memory allowed for typing this unit"), std::string::npos)
        << runs[n].name << "\n"
        << got[n].err.substr(0, 600);
  }
  // Each sample ran out at the smaller budgets and typed at the larger ones.
  EXPECT_GT(typed, samples.size());
  EXPECT_LT(typed, runs.size() - 10 * samples.size());
}

}  // namespace
}  // namespace tavik::unit_sequence_test
