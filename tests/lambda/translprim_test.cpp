/*
 * Exercises the lookup that turns a primitive's declared name into the node it stands for: an
 * entry of the built-in table for a name starting with "%", an external C function otherwise. The
 * tests build a description, pass it through the lookup or the arity check, and compare the
 * resulting node, its printed form or the text of the error report. A second fixture adds compiled
 * interfaces on a load path and an environment, so that the record of used primitives can be
 * checked by path. That record outlives a single call: marks add to it until it is cleared.
 */
#include "tavik/lambda/translprim.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <deque>
#include <set>
#include <string>
#include <vector>

#include "tavik/lambda/printlambda.h"
#include "tavik/parsing/location.h"
#include "tests/support/global_state.h"
#include "tests/support/process.h"
#include "tests/support/type_builder.h"
#include "tests/support/typing_source.h"
#include "tests/typing/env_sigs.h"
#include "tests/typing/idents.h"
#include "tests/typing/zqi_units.h"
#include "tavik/typing/env/env.h"
#include "tavik/typing/types/typing_arena.h"
#include "tavik/utils/format.h"
#include "tavik/utils/load_path.h"

namespace tavik {
namespace {

using namespace Translprim;
namespace tb = test::types;

class BuiltinPrimitives : public test::Fresh_state {
 protected:
  void SetUp() override { test::Fresh_state::SetUp(); }

  // A description owned by the fixture, as declarations own theirs.
  const Primitive::description* desc(std::string name, int64_t arity) {
    // A deque keeps its elements in place when it grows at the end, so pointers handed out earlier
    // stay valid. A vector could move them, and nodes that hold a description would then dangle.
    return &descs_.emplace_back(Primitive::simple(std::move(name), arity, true));
  }
  // The default arity suits names of any arity here, because the lookup itself does not reject a
  // mismatch; that is left to check_primitive_arity.
  const prim* lookup(std::string name, int64_t arity = 1) {
    return lookup_primitive(here_, desc(std::move(name), arity));
  }
  // What the name stands for, as "<primitive>/<arity>" for plain primitives.
  std::string shown(std::string name) {
    // The arity printed is the table's, not the one asked for: "%divint" is looked up with arity 1
    // and still gives "//2", the primitive "/" followed by "/2".
    const prim* p = lookup(std::move(name));
    if (auto* pp = dyn_as<Prim_primitive>(p))
      return Format::asprintf("%a/%d", Printlambda::primitive, pp->primitive, pp->arity);
    // Reached for names that stand for another kind of node, such as "%identity" or
    // "%raise_notrace".
    return "other";
  }
  // Must stay declared before in_arena_: members are initialised in declaration order and
  // destroyed in reverse, so the scope begins after the arena exists and ends before it goes.
  Arena arena_;
  Typing_arena::scope in_arena_{arena_};
  std::deque<Primitive::description> descs_;
  Location::t here_ = Location::in_file("p.qx");
};

TEST_F(BuiltinPrimitives, TableHasEveryNameOnce) {
  const auto entries = primitives_table();
  // Adding or removing a table entry means changing this count and the one for the set below.
  EXPECT_EQ(entries.size(), 210u);
  std::set<std::string> names;
  for (const auto& [name, p] : entries) {
    EXPECT_EQ(name[0], '%') << name;
    names.insert(name);
  }
  // The set drops repeats, so a name listed twice would leave the table at 210 entries but the set
  // at 209.
  EXPECT_EQ(names.size(), 210u);
}

TEST_F(BuiltinPrimitives, PlainPrimitives) {
  struct row {
    const char* name;
    const char* stands_for;
  };
  const row rows[] = {
      {"%ignore", "ignore/1"},
      {"%field1", "field 1/1"},
      {"%setfield0", "setfield_ptr 0/2"},
      {"%makeblock", "makeblock 0/1"},
      {"%makemutable", "makemutable 0/1"},
      {"%boolnot", "not/1"},
      {"%max_wosize", "sys.constant_max_wosize/1"},
      {"%predint", "-1+/1"},
      {"%divint", "//2"},
      {"%geint", ">=/2"},
      {"%decr", "+:=-1/1"},
      {"%noteqfloat", "!=./2"},
      {"%string_unsafe_get", "string.unsafe_get/2"},
      // Strings are stored into as bytes.
      {"%string_safe_set", "bytes.set/3"},
      {"%bytes_safe_set", "bytes.set/3"},
      {"%string_unsafe_set", "bytes.unsafe_set/3"},
      {"%vesk_string_set16", "bytes.set16/3"},
      {"%vesk_string_set64u", "bytes.unsafe_set64/3"},
      // The object primitives are the generic array ones.
      {"%obj_size", "array.length[gen]/1"},
      {"%array_length", "array.length[gen]/1"},
      {"%obj_field", "array.unsafe_get[gen]/2"},
      {"%obj_set_field", "array.unsafe_set[gen]/3"},
      {"%floatarray_safe_set", "array.set[float]/3"},
      {"%int32_of_int", "Int32.of_int/1"},
      {"%nativeint_mod", "Nativeint.mod/2"},
      {"%int64_to_nativeint", "nativeint_of_int64/1"},
      {"%nativeint_of_int32", "nativeint_of_int32/1"},
      {"%vesk_ba_ref_2", "Bigarray.get[generic,unknown]/3"},
      {"%vesk_ba_unsafe_set_3", "Bigarray.unsafe_set[generic,unknown]/5"},
      {"%vesk_ba_dim_3", "Bigarray.dim_3/1"},
      {"%vesk_bigstring_get32u", "bigarray.array1.unsafe_get32/2"},
      {"%vesk_bytes_get64", "bytes.get64/2"},
      {"%bswap_native", "Nativeint.bswap/1"},
      {"%opaque", "opaque/1"},
  };
  for (const row& r : rows) EXPECT_EQ(shown(r.name), r.stands_for) << r.name;
}

TEST_F(BuiltinPrimitives, OperationsOfTheTranslator) {
  // Compared by address: the lookup has to return the shared constant node, and an equal but
  // separate node would fail.
  EXPECT_EQ(lookup("%identity"), constant_node<Prim_identity>());
  EXPECT_EQ(lookup("%revapply"), constant_node<Prim_revapply>());
  EXPECT_EQ(lookup("%sendcache"), constant_node<Prim_send_cache>());
  EXPECT_EQ(as<Prim_raise>(lookup("%reraise"))->mode, Lambda::raise_mode::Reraise);
  EXPECT_EQ(as<Prim_raise>(lookup("%raise_notrace"))->mode, Lambda::raise_mode::Raise_notrace);
  EXPECT_EQ(as<Prim_loc>(lookup("%loc_FUNCTION"))->loc, loc_kind::Loc_FUNCTION);
  const auto* cmp = as<Prim_comparison>(lookup("%greaterequal"));
  EXPECT_EQ(cmp->cmp, comparison::Greater_equal);
  EXPECT_EQ(cmp->cmp_kind, comparison_kind::Compare_generic);
  const auto* argv = as<Prim_external>(lookup("%sys_argv"));
  // Pointer equality again: the external node refers to the one description prim_sys_argv()
  // returns, not to the description built for this lookup.
  EXPECT_EQ(argv->desc, prim_sys_argv());
  EXPECT_EQ(argv->desc->name, "vesk_sys_argv");
  EXPECT_EQ(argv->desc->arity, 1);
}

TEST_F(BuiltinPrimitives, CFunctionsOfTheComparisons) {
  EXPECT_TRUE(vesk_compare()->alloc);
  EXPECT_FALSE(vesk_string_lessthan()->alloc);
  EXPECT_FALSE(vesk_bytes_greaterequal()->alloc);
  EXPECT_EQ(vesk_bytes_greaterequal()->name, "vesk_bytes_greaterequal");
  EXPECT_EQ(vesk_restore_raw_backtrace()->arity, 2);
  EXPECT_FALSE(vesk_restore_raw_backtrace()->alloc);
}

TEST_F(BuiltinPrimitives, NamesOutsideTheTable) {
  for (const char* name : {"vesk_foo", ""}) {
    const Primitive::description* d = desc(name, 3);
    // An external node keeps the caller's own description, whatever its arity, so the description
    // has to live as long as the node.
    EXPECT_EQ(as<Prim_external>(lookup_primitive(here_, d))->desc, d) << name;
  }
  try {
    lookup("%foo");
    // Reached when the lookup returns normally; without it the test would pass although nothing
    // was thrown.
    ADD_FAILURE() << "no error";
  } catch (const Translprim::Error& e) {
    EXPECT_EQ(e.loc(), here_);
    EXPECT_EQ(std::get<Unknown_builtin_primitive>(e.err()).name, "%foo");
  }
  // The same error once more, this time through its printed report rather than its fields.
  EXPECT_EQ(test::report_of([&] { lookup("%foo"); }),
            "File \"p.qx\", line 1:\nError: Unknown builtin primitive \"%foo\"\n");
}

TEST_F(BuiltinPrimitives, ArityCheck) {
  struct row {
    const char* name;
    int64_t arity;
    bool fits;
  };
  // Some names accept more than one arity: "%loc_LINE" fits 0 and 1 but not 2. A name without "%"
  // fits both 0 and 9, since there is no table entry to hold it to.
  const row rows[] = {
      {"%field0", 1, true},       {"%field0", 2, false},     {"%loc_LINE", 0, true},
      {"%loc_LINE", 1, true},     {"%loc_LINE", 2, false},   {"%frame_pointers", 0, true},
      {"%frame_pointers", 1, false}, {"%sendcache", 4, true}, {"%sendcache", 2, false},
      {"%raise_with_backtrace", 2, true}, {"%equal", 1, false}, {"%identity", 2, false},
      {"vesk_anything", 0, true}, {"vesk_anything", 9, true},
  };
  for (const row& r : rows) {
    // An accepted arity raises nothing, which shows as an empty report.
    const std::string report = test::report_of([&] { check_primitive_arity(here_, desc(r.name, r.arity)); });
    if (r.fits) {
      EXPECT_EQ(report, "") << r.name << "/" << r.arity;
    } else {
      EXPECT_EQ(report, "File \"p.qx\", line 1:\nError: Wrong arity for builtin primitive \"" +
                            std::string(r.name) + "\"\n")
          << r.name << "/" << r.arity;
    }
  }
  // Every plain primitive fits the arity it is listed with.
  for (const auto& [name, p] : primitives_table()) {
    // Nodes of other kinds are passed over here; the rows above sample them, for example
    // "%sendcache" with 4.
    if (auto* pp = dyn_as<Prim_primitive>(p)) {
      EXPECT_NO_THROW(check_primitive_arity(here_, desc(name, pp->arity))) << name;
    }
  }
  // An unknown "%" name is an error in the arity check too, not just in the lookup.
  EXPECT_THROW(check_primitive_arity(here_, desc("%nope", 1)), Translprim::Error);
}

// Units on the load path: U = sig module M = C end, C = sig end.
class UsedPrimitives : public BuiltinPrimitives {
 protected:
  void SetUp() override {
    BuiltinPrimitives::SetUp();
    test::env_sigs::sig_builder c;
    test::zqi_units::write(dir_.file("c.zqi"), test::zqi_units::infos("C", c.items_list()));
    test::env_sigs::sig_builder u;
    // M is stored as an alias to C rather than as a signature, which is what lets a path through
    // U.M resolve to C.
    u.module(test::scoped("M", 2, 1), tb::make(Types::Mty_alias{.path = tb::path("C")}));
    test::zqi_units::write(dir_.file("u.zqi"), test::zqi_units::infos("U", u.items_list()));
    Load_path::init({dir_.path()});
    local_ = test::scoped("L", 3, 1);
    // U is entered by name and C is not: C is reached through the alias in U, by way of the load
    // path. L is then bound on top, giving a module that belongs to no unit.
    env_ = Env::add_persistent_structure(Ident::create_persistent("U"), Env::empty());
    env_ = test::env_sigs::bind_module(local_, test::env_sigs::sig_builder{}.mty(), env_);
  }
  std::vector<std::string> used() {
    std::vector<std::string> names;
    // Sorting makes the comparison independent of the record's order, while repeats are kept, so a
    // path recorded twice would show.
    for (const Path::t* p : get_used_primitives()) names.push_back(Path::name(p));
    std::sort(names.begin(), names.end());
    return names;
  }

  test::temp_dir dir_;
  // This pointer and env_ have no value until SetUp has run.
  const Ident::t* local_;
  const Env::t* env_;
};

TEST_F(UsedPrimitives, DottedPathsToUnitsOnce) {
  const Location::t first = Location::in_file("first.qx");
  const Primitive::description* c_fn = desc("vesk_c_fn", 1);
  // Two marks of one path from different locations must leave a single entry, so the location does
  // not tell entries apart.
  lookup_primitive_and_mark_used(first, c_fn, env_, tb::path("U.f"));
  lookup_primitive_and_mark_used(here_, c_fn, env_, tb::path("U.f"));
  // Aliases are followed to the unit they name.
  add_used_primitive(here_, env_, tb::path("U.M.g"));
  // Not recorded: a plain identifier, a local module, no path, a built-in primitive.
  add_used_primitive(here_, env_, Path::ident(test::local("h", 9)));
  // The path is dotted, but it starts at the local module L and not at a unit, so the dot alone is
  // not enough.
  add_used_primitive(here_, env_, Path::dot(Path::ident(local_), "k"));
  add_used_primitive(here_, env_, std::nullopt);
  // U.plus would qualify by its path; it is left out because "%addint" is found in the built-in
  // table.
  lookup_primitive_and_mark_used(here_, desc("%addint", 2), env_, tb::path("U.plus"));
  // "U.f" comes from the two marks and "C.g" from U.M.g, with M replaced by the unit it names.
  EXPECT_EQ(used(), (std::vector<std::string>{"C.g", "U.f"}));

  clear_used_primitives();
  EXPECT_TRUE(get_used_primitives().empty());
}

}  // namespace
}  // namespace tavik
