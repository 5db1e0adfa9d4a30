#include "tavik/lambda/translobj.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tavik/lambda/printlambda.h"
#include "tests/lambda/terms.h"
#include "tests/support/global_state.h"
#include "tests/support/process.h"
#include "tests/support/type_builder.h"
#include "tests/typing/zqi_units.h"
#include "tavik/typing/env/env_core.h"
#include "tavik/typing/types/btype.h"
#include "tavik/typing/types/typing_arena.h"
#include "tavik/utils/clflags.h"
#include "tavik/utils/exn.h"
#include "tavik/utils/format.h"
#include "tavik/utils/load_path.h"

namespace tavik {
namespace {

using namespace Lambda;
using test::cint;
using test::var;

class ObjectLabels : public test::Fresh_state {
 protected:
  void SetUp() override {
    test::Fresh_state::SetUp();
    Clflags::unique_ids = false;
  }
  static std::string shown(const lambda* l) { return Format::asprintf("%a", Printlambda::lam, l); }
  const structured_constant* names(std::vector<std::string> ns) {
    std::vector<const structured_constant*> fields;
    for (auto& n : ns) fields.push_back(make(Const_immstring{.text = n}));
    return make(Const_block{.tag = 0, .fields = fields});
  }
  // The slot number of a method call's cache arguments, -1 without a cache.
  static int64_t slot(const std::pair<const lambda*, std::vector<const lambda*>>& m) {
    if (m.second.empty()) return -1;
    return std::get<Asttypes::Const_int>(as<Const_base>(as<Lconst>(m.second[1])->constant)->constant).value;
  }

  Arena arena_;
  Typing_arena::scope in_arena_{arena_};
};

TEST_F(ObjectLabels, SharedConstants) {
  EXPECT_EQ(shown(Translobj::share(make(Const_block{.tag = 0, .fields = {}}))), "[0]");
  EXPECT_EQ(shown(Translobj::share(test::int_const(3))), "3");
  const lambda* a = Translobj::share(names({"m", "n"}));
  const lambda* b = Translobj::share(names({"m", "n"}));
  const lambda* c = Translobj::share(names({"p"}));
  EXPECT_EQ(as<Lvar>(a)->id, as<Lvar>(b)->id);
  auto [term, size] = Translobj::transl_label_init_general(
      [&] { return std::pair<const lambda*, int64_t>(test::seq(a, c), 7); });
  EXPECT_EQ(size, 7);
  EXPECT_EQ(shown(term), "(let (shared =a [0: #\"p\"] shared =a [0: #\"m\" #\"n\"]) (seq shared shared))");
  // The labels are reset: the next unit shares afresh.
  auto [again, unused] = Translobj::transl_label_init_general(
      [&] { return std::pair<const lambda*, int64_t>(cint(0), 0); });
  EXPECT_EQ(shown(again), "0");
}

TEST_F(ObjectLabels, MethodTagsAndCaches) {
  const Ident::t *o = Ident::create_local("o"), *p = Ident::create_local("p"), *f = Ident::create_local("f");
  EXPECT_EQ(shown(Translobj::meth_tag("m")), std::to_string(Btype::hash_variant("m")));
  // Bytecode, or caches not required: no cache.
  Translobj::oo_wrap(Env::empty(), true, [&] {
    EXPECT_EQ(slot(Translobj::meth(var(o), "m")), -1);
    return cint(0);
  });
  Clflags::native_code = true;
  Translobj::oo_wrap(Env::empty(), false, [&] {
    EXPECT_EQ(slot(Translobj::meth(var(o), "m")), -1);
    return cint(0);
  });
  Translobj::oo_wrap(Env::empty(), true, [&] {
    EXPECT_EQ(slot(Translobj::meth(var(o), "m")), 0);
    EXPECT_EQ(slot(Translobj::meth(var(o), "m")), 0);  // same path, same label
    EXPECT_EQ(slot(Translobj::meth(var(o), "n")), 1);
    EXPECT_EQ(slot(Translobj::meth(var(p), "m")), 2);
    const lambda* call = test::apply(var(f), {});
    EXPECT_EQ(slot(Translobj::meth(call, "m")), 3);  // no path: a new slot each time
    EXPECT_EQ(slot(Translobj::meth(call, "m")), 4);
    EXPECT_EQ(slot(Translobj::meth(test::prim(make(Pfield{.index = 1}), {var(o)}), "m")), 5);
    return cint(0);
  });
}

TEST_F(ObjectLabels, Paths) {
  const Ident::t* x = Ident::create_local("x");
  auto field = [&](const lambda* l) { return test::prim(make(Pfield{.index = 0}), {l}); };
  const lambda* global = test::prim(make(Pgetglobal{.id = Ident::create_persistent("U")}), {});
  const lambda* element = test::prim(make(Parrayrefs{.kind = array_kind::Generic_array}), {var(x), cint(1)});
  for (const lambda* l : {var(x), cint(1), global, field(field(global)), element, field(element)})
    EXPECT_TRUE(Translobj::is_path(l)) << shown(l);
  for (const lambda* l : {test::mutvar(x), field(test::apply(var(x), {})),
                          test::prim(make(Pgetglobal{.id = Ident::create_persistent("U")}), {cint(0)}),
                          test::prim(make(Parrayrefu{.kind = array_kind::Generic_array}), {var(x)})})
    EXPECT_FALSE(Translobj::is_path(l)) << shown(l);
}

TEST_F(ObjectLabels, StoreModeUnits) {
  const Ident::t *unit = Ident::create_persistent("Unit"), *o = Ident::create_local("o");
  Clflags::native_code = true;
  auto [size, term] = Translobj::transl_store_label_init(unit, 4, [&] { return cint(0); });
  EXPECT_EQ(size, 4);
  EXPECT_EQ(shown(term), "0");
  std::tie(size, term) = Translobj::transl_store_label_init(unit, 4, [&] {
    return Translobj::oo_wrap(Env::empty(), true, [&] {
      Translobj::meth(var(o), "m");
      Translobj::meth(var(o), "n");
      return Translobj::meth(var(o), "m").second[0];
    });
  });
  EXPECT_EQ(size, 5);
  EXPECT_EQ(shown(term),
            "(seq (setfield_ptr(root-init) 4 (global Unit!) (vesk_make_vect 2 0))\n"
            "  (field 4 (global Unit!)))");
  try {
    Translobj::transl_label_init([] { return std::pair<const lambda*, int64_t>(lambda_unit(), 0); });
    ADD_FAILURE();
  } catch (const Assert_failure& e) {
    EXPECT_EQ(e.to_string(), "Assert_failure(\"lambda/translobj\", 107, 2)");
  }
  Clflags::native_code = false;
  try {
    Translobj::transl_store_label_init(unit, 0, [] { return lambda_unit(); });
    ADD_FAILURE();
  } catch (const Assert_failure& e) {
    EXPECT_EQ(e.to_string(), "Assert_failure(\"lambda/translobj\", 127, 2)");
  }
}

TEST_F(ObjectLabels, ClassCellsOfTheOutermostWrap) {
  const Ident::t *a = Ident::create_local("a"), *b = Ident::create_local("b");
  const Env::t* env = Env::empty();
  const lambda* r = Translobj::oo_wrap(env, false, [&] {
    EXPECT_EQ(Translobj::oo_add_class(a), std::make_pair(env, false));
    const lambda* inner = Translobj::oo_wrap(nullptr, false, [&] {
      EXPECT_EQ(Translobj::oo_add_class(b), std::make_pair(env, true));  // caching forced inside
      return cint(1);
    });
    return inner;
  });
  EXPECT_EQ(shown(r), "(let (a =o (makemutable 0 0 0 0) b =o (makemutable 0 0 0 0)) 1)");
  // An escaping exception leaves the outermost state as it was.
  EXPECT_THROW(Translobj::oo_wrap(env, true, [&]() -> const lambda* { throw Not_found(); }), Not_found);
  const lambda* again = Translobj::oo_wrap(env, false, [&] {
    Translobj::oo_add_class(a);
    return cint(2);
  });
  EXPECT_EQ(shown(again), "(let (a =o (makemutable 0 0 0 0)) 2)");
}

TEST_F(ObjectLabels, RunTimeLibrary) {
  namespace tb = test::types;
  std::vector<const Types::signature_item*> items;
  for (const char* name : {"create_table", "copy"})
    items.push_back(tb::make(Types::Sig_value{.id = Ident::create_local(name),
                                              .decl = tb::value(tb::constr("int")),
                                              .vis = Types::visibility::Vis_exported}));
  test::temp_dir dir;
  test::zqi_units::write(dir.path() + "/veskinternalOO.zqi",
                         test::zqi_units::infos("VeskinternalOO", arena_.make_list(items)));
  Load_path::init({dir.path()});
  EXPECT_EQ(shown(Translobj::oo_prim("copy")), "(field 1 (global VeskinternalOO!))");
}

}  // namespace
}  // namespace tavik
