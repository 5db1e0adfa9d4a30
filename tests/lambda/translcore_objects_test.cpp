// Object expressions: method calls of each kind, objects made from a class, instance variables
// read and written through self, copies of self with changes, immediate objects.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tavik/lambda/translobj.h"
#include "tests/lambda/translcore_fixture.h"
#include "tests/support/process.h"
#include "tests/support/type_builder.h"
#include "tests/typing/zqi_units.h"
#include "tavik/typing/env/env_add.h"
#include "tavik/typing/types/path.h"
#include "tavik/utils/clflags.h"
#include "tavik/utils/load_path.h"

namespace tavik {
namespace {

namespace T = Typedtree;
namespace tb = test::types;
using Lambda::lambda;
using test::Translcore_fixture;

// Builds typed trees for object expressions, some from source text and some by hand, translates
// them and compares the printed lambda terms. The fixture first extends the shared environment
// with an object o and a function mk, and later sources and paths are resolved against that
// environment. Copies of self also need a compiled run-time unit on the load path, which a test
// sets up before translating. Immediate objects go through a replaceable global translator, so one
// test swaps in its own and the fixture puts the former one back.
class ObjectTranslation : public Translcore_fixture {
 protected:
  // The base set-up runs first because the declarations extend the env_ it leaves. The translator
  // is saved here so that TearDown can restore it whether or not a test replaced it.
  void SetUp() override {
    Translcore_fixture::SetUp();
    env_ = test::declare(env_, "val o : < m : int; n : int -> int >\nval mk : int -> < m : int >\n");
    saved_object_ = Translcore::transl_object;
  }
  // A test may install a lambda that holds references to its own locals, so the saved translator
  // must be back before another test translates an object.
  void TearDown() override {
    Translcore::transl_object = saved_object_;
    Translcore_fixture::TearDown();
  }
  // The path of a value of the environment.
  const Path::t* path(std::string_view v) { return as<T::Texp_ident>(src(v)->exp_desc)->path; }
  // Takes the method description as an argument because the tests need kinds that the source o#m
  // does not give: a method held in a variable and an ancestor's method.
  const T::expression* send(const T::expression* obj, const T::meth* m) {
    return node(arena_.make(T::Texp_send{.obj = obj, .method = m}), ty("int"), at());
  }
  // Translating this node raises an error, so placing it as the object of a call proves that the
  // object is skipped.
  const T::expression* unreachable() { return node(constant_node<T::Texp_unreachable>(), ty("int")); }
  static Location::t at() {
    const interned_string f("a.qx");
    return {Lexing::position{f, 2, 10, 14}, Lexing::position{f, 2, 10, 19}, false};
  }
  // The object run-time library, with the operation "copy".
  void with_object_library() {
    // The order of the names fixes the positions in the unit: create_table is 0 and copy is 1,
    // hence the (field 1 ...) in the expected copies.
    std::vector<const Types::signature_item*> items;
    for (const char* name : {"create_table", "copy"})
      items.push_back(tb::make(Types::Sig_value{.id = Ident::create_local(name),
                                                .decl = tb::value(tb::constr("int")),
                                                .vis = Types::visibility::Vis_exported}));
    test::zqi_units::write(dir_.path() + "/veskinternalOO.zqi",
                           test::zqi_units::infos("VeskinternalOO", arena_.make_list(items)));
    Load_path::init({dir_.path()});
  }
  // {< name = e; ... >}, each variable named by a fresh identifier.
  const T::expression* override_(std::vector<std::pair<const char*, const T::expression*>> fields) {
    // The fields keep the order of the argument, which is also the order of the stores in the
    // expected term. Self is the path of o in each case.
    std::vector<std::tuple<const Ident::t*, T::loc<arena_string>, const T::expression*>> fs;
    for (auto [name, e] : fields)
      fs.emplace_back(Ident::create_local(name), named(name), e);
    return node(arena_.make(T::Texp_override{.self = path("o"), .fields = arena_.make_list(fs)}),
                ty("int"));
  }
  T::loc<arena_string> named(const char* name) { return {arena_.make_string(name), Location::none}; }

  test::temp_dir dir_;
  Translcore::object_translator saved_object_;
};

TEST_F(ObjectTranslation, MethodCalls) {
  EXPECT_EQ(translated(src("o#m")), "(send o 109)");
  // In native code a wrapped call takes a cache slot, one per object path and label.
  Clflags::native_code = true;
  // Within one wrap the slots count up: the call on o takes 0 and the call on (mk x) takes 1, the
  // last number of each sendcache.
  const lambda* cached = Translobj::oo_wrap(env_, true, [&] {
    return Lambda::make(Lambda::Lseq{.first = Translcore::transl_exp(top(), src("o#m")),
                                     .second = Translcore::transl_exp(top(), src("(mk x)#m"))});
  });
  // A second wrap starts its count again, so the call on o has slot 0 here too.
  const lambda* again =
      Translobj::oo_wrap(env_, true, [&] { return Translcore::transl_exp(top(), src("o#m")); });
  // The flag is global and changes the form of calls, so it is cleared before the sends below,
  // which expect no cache.
  Clflags::native_code = false;
  EXPECT_EQ(shown(cached), "(seq (sendcache o 109 0 0) (sendcache (apply mk x) 109 0 1))");
  EXPECT_EQ(shown(again), "(sendcache o 109 0 0)");

  const Ident::t* m = Ident::create_local("m");
  EXPECT_EQ(translated(send(src("o"), arena_.make(T::Tmeth_val{.id = m}))), "(sendself o m)");
  // An ancestor's method is applied to self; the object written in the call is not translated.
  EXPECT_EQ(translated(send(unreachable(),
                            arena_.make(T::Tmeth_ancestor{.id = m, .self = path("x")}))),
            "(apply m x)");
}

TEST_F(ObjectTranslation, InstanceVariables) {
  // The index printed is the variable's path x; the source name v does not reach the term.
  EXPECT_EQ(translated(node(arena_.make(T::Texp_instvar{
                                .self = path("o"), .var = path("x"), .name = named("v")}),
                            ty("int"))),
            "(field_computed o x)");
  // The store is immediate or not by the value's type.
  const struct {
    // The value y is an int and gives the immediate store, while s is a string and gives the
    // pointer store.
    const char* value;
    const char* term;
  } sets[] = {{"y", "(setfield_imm_computed o x y)"}, {"s", "(setfield_ptr_computed o x s)"}};
  for (const auto& c : sets)
    EXPECT_EQ(translated(node(arena_.make(T::Texp_setinstvar{.self = path("o"),
                                                              .var = path("x"),
                                                              .name = named("v"),
                                                              .value = src(c.value)}),
                              ty("unit"))),
              c.term);
}

TEST_F(ObjectTranslation, CopiesOfSelf) {
  with_object_library();
  // With no fields the copy is still made, and the let returns it with no stores.
  EXPECT_EQ(translated(override_({})),
            "(let (copy = (apply (field 1 (global VeskinternalOO!)) o)) copy)");
  EXPECT_EQ(translated(override_({{"a", src("x")}, {"b", src("s")}})),
            "(let (copy = (apply (field 1 (global VeskinternalOO!)) o))\n"
            "  (seq (setfield_imm_computed copy a x) (setfield_ptr_computed copy b s)\n"
            "    copy))");
}

TEST_F(ObjectTranslation, NewObjects) {
  const Ident::t* c = Ident::create_local("c");
  const Types::class_type* cty =
      tb::make(Types::Cty_signature{.sign = tb::class_sig(tb::var(), tb::var(), {}, {})});
  // The class must be in env_ before "new c" is typed on the next step, since the source names it.
  env_ = Env::add_class(c, tb::class_decl({}, cty, Path::ident(c), ty("< m : int >")), env_);
  const T::expression* e = src("new c");
  // Calls the translator directly because the location check below needs the apply node itself,
  // not its printed text.
  const lambda* l = Translcore::transl_exp(top(), e);
  EXPECT_EQ(shown(l), "(apply (field 0 c) 0)");
  // At the class name, not the whole expression.
  EXPECT_EQ(Debuginfo::Scoped_location::to_location(as<Lambda::Lapply>(l)->ap.loc),
            as<T::Texp_new>(e->exp_desc)->lid.loc);
}

TEST_F(ObjectTranslation, OnlyMethodCallsHaveEvents) {
  Clflags::debug = true;
  EXPECT_EQ(translated(src("o#m")), "(after <unknown> a.qx(1):0-3 (send o 109))");
  EXPECT_EQ(translated(node(arena_.make(T::Texp_instvar{
                                .self = path("o"), .var = path("x"), .name = named("v")}),
                            ty("int"))),
            "(field_computed o x)");
  Clflags::debug = false;
}

TEST_F(ObjectTranslation, ImmediateObjectsGoToClassTranslation) {
  const T::class_structure* body = arena_.make(T::class_structure{
      .cstr_self = types_.pattern("_", "int"),
      .cstr_fields = {},
      .cstr_type = tb::class_sig(tb::var(), tb::var(), {}, {}),
      .cstr_meths = {}});
  const T::expression* e = node(
      arena_.make(T::Texp_object{.body = body, .methods = arena_.make_list({interned_string("m")})}),
      ty("int"), at());
  std::string seen;
  // Stands in for class translation: it records the name and methods it receives and checks that
  // the object's body was wrapped in a class expression carrying the object's own signature,
  // location and environment.
  Translcore::transl_object = [&](const Debuginfo::scopes*, const Ident::t* id,
                                  const arena_list<interned_string>& ms,
                                  const T::class_expr* cl) -> const lambda* {
    seen = std::string(Ident::name(id).view()) + " " + std::string(ms[0].view());
    EXPECT_EQ(as<T::Tcl_structure>(cl->cl_desc)->body, body);
    EXPECT_EQ(as<Types::Cty_signature>(cl->cl_type)->sign, body->cstr_type);
    EXPECT_EQ(cl->cl_loc, at());
    EXPECT_EQ(cl->cl_env, env_);
    EXPECT_TRUE(cl->cl_attributes.empty());
    return Lambda::lambda_unit();
  };
  EXPECT_EQ(translated(e), "0");
  EXPECT_EQ(seen, "object m");
}

}  // namespace
}  // namespace tavik
