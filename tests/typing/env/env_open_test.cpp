// Opening modules (the unused-open and shadowing warnings, removal, failures) and marking uses
// (callbacks, shared tables, wrapped callbacks, module alerts).
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "tavik/parsing/asttypes.h"
#include "tavik/parsing/location.h"
#include "tests/support/global_state.h"
#include "tests/typing/env_sigs.h"
#include "tests/typing/idents.h"
#include "tavik/typing/env/env.h"
#include "tavik/utils/format.h"
#include "tavik/utils/warnings.h"

namespace tavik {
namespace {

namespace tb = test::types;
using test::env_sigs::bind_module;
using test::env_sigs::sig_builder;
using Asttypes::override_flag;

// The warnings of an open are not decided when it is made but by queued checks. A test therefore
// opens a module, uses names through the environment it got back, and only then calls output(),
// which runs the queue and returns the text. Reading the output before the uses would report the
// open as unused.
class EnvOpen : public test::env_sigs::queued_checks {
 protected:
  void SetUp() override {
    queued_checks::SetUp();
    saved_same_ = Env::same_constr_ref;
    // Same head constructor: the same path, for these tests.
    Env::same_constr_ref = [](const Env::t*, Types::type_expr* a, Types::type_expr* b) {
      // dyn_as gives null for a type that is not a constructor, so both pointers are tested before
      // the paths are compared. Such types never count as the same.
      const auto* ca = dyn_as<Types::Tconstr>(Types::get_desc(a));
      const auto* cb = dyn_as<Types::Tconstr>(Types::get_desc(b));
      return ca && cb && Path::same(ca->path, cb->path);
    };
  }
  void TearDown() override {
    // Undone in the reverse order of SetUp: the hook goes back before the base class takes down
    // its own state.
    Env::same_constr_ref = saved_same_;
    queued_checks::TearDown();
  }
  std::string output() { return run_checks(); }
  static Location::t real_loc() { return test::env_sigs::real_loc(); }

  decltype(Env::same_constr_ref) saved_same_;
};

// Counts plain substrings, so a short text also matches longer numbers: "Warning 4" is found in
// "Warning 44" and "Warning 45" too. A count of zero for "Warning" alone thus means that no
// warning was printed.
int occurrences(const std::string& text, const std::string& what) {
  int n = 0;
  for (size_t p = text.find(what); p != std::string::npos; p = text.find(what, p + 1)) ++n;
  return n;
}

// Below: a value x, a type x and constructors C and D of type t; module M provides a value x, a
// type x, a value y, and constructors C of M.u (another type) and D of t (the same type).
struct opened_fixture {
  const Env::t* env;
  const Path::t* m;

  // The outer names are bound first and M last, but M is not opened here. Each test opens it over
  // this environment, and only then do its names hide the outer ones.
  opened_fixture() {
    const Ident::t* t = test::scoped("t", 1, 1);
    const Ident::t* mid = test::scoped("M", 2, 1);
    // Each constructor takes no arguments and has res as the head of its result type. That head is
    // what the replaced same_constr_ref compares, so it alone decides whether two constructors of
    // one name belong to the same type.
    auto variant = [](std::initializer_list<const char*> names, const Path::t* res) {
      std::vector<const Types::constructor_declaration*> cs;
      for (const char* n : names)
        cs.push_back(tb::constructor(n, tb::args_tuple({}), tb::constr(res)));
      return tb::make(Types::Type_variant{.cstrs = tb::arena().make_list(cs),
                                          .repr = Types::variant_representation::Variant_regular});
    };
    const Env::t* e = Env::add_value(test::local("x", 3), tb::value(tb::var()), Env::empty());
    e = Env::add_type(false, test::scoped("x", 4, 1), tb::type_decl({}), e);
    e = Env::add_type(false, t, tb::type_decl({}, variant({"C", "D"}, Path::ident(t))), e);
    const Ident::t* u = test::scoped("u", 5, 1);
    // D is declared in the type w but its result is the outer t, so hiding the outer D counts as
    // harmless. C results in u, a different type from t, so hiding the outer C is reported.
    sig_builder s;
    s.value(test::scoped("x", 6, 1), tb::value(tb::var()))
        .type(test::scoped("x", 7, 1), tb::type_decl({}))
        .value(test::scoped("y", 8, 1), tb::value(tb::var()))
        .type(u, tb::type_decl({}, variant({"C"}, Path::ident(u))))
        .type(test::scoped("w", 9, 1), tb::type_decl({}, variant({"D"}, Path::ident(t))));
    env = bind_module(mid, s.mty(), e);
    m = Path::ident(mid);
  }
  // Marked uses through the open, as lookups make them.
  static void use_value(const Env::t* e, const char* name) {
    // The argument true asks for the use to be marked, which runs the callback that the open
    // attached to the name. That callback feeds the unused-open and shadowing checks.
    Env::Name_table::find_name(Env::wrap_value, true, name, e->values);
  }
  static void use_type(const Env::t* e, const char* name) {
    Env::Name_table::find_name(Env::wrap_identity<const Env::type_data*>, true, name, e->types);
  }
  static void use_constructor(const Env::t* e, const char* name) {
    // Constructors can be overloaded, so the lookup returns all of that name. The front one is the
    // innermost, here from the opened module, and calling its second member marks it as used. The
    // name must be bound, as the front of an empty list is not defined.
    Env::Component_table::find_all(true, name, e->rare->constructors).front().second();
  }
};

TEST_F(EnvOpen, UnusedAndShadowingWarnings) {
  opened_fixture f;
  using use_fn = std::function<void(const Env::t*)>;
  struct row {
    const char* what;
    override_flag ovf;
    bool toplevel;
    bool ghost;
    use_fn use;
    std::vector<std::pair<std::string, int>> expected;  // warning text, count
  };
  const use_fn none = [](const Env::t*) {};
  // Shadowing is reported once for each kind of name and not for each use: x used twice as a value
  // and once as a type gives two warnings 44. The zero counts pin down which warnings must stay
  // silent, such as 33 once a name has been used. Toplevel and ghost opens print nothing although
  // their x hides another.
  const row rows[] = {
      {"unused", override_flag::Fresh, false, false, none, {{"Warning 33", 1}, {"Warning 4", 0}}},
      {"unused open!", override_flag::Override, false, false, none,
       {{"Warning 66", 1}, {"Warning 33", 0}}},
      {"value and type x, value used twice", override_flag::Fresh, false, false,
       [](const Env::t* e) {
         opened_fixture::use_value(e, "x");
         opened_fixture::use_value(e, "x");
         opened_fixture::use_type(e, "x");
       },
       {{"Warning 44", 2}, {"Warning 33", 0}}},
      {"open! never reports shadowing", override_flag::Override, false, false,
       [](const Env::t* e) { opened_fixture::use_value(e, "x"); },
       {{"Warning 44", 0}, {"Warning 66", 0}}},
      {"a name that hides nothing", override_flag::Fresh, false, false,
       [](const Env::t* e) { opened_fixture::use_value(e, "y"); },
       {{"Warning", 0}}},
      {"a constructor of another type", override_flag::Fresh, false, false,
       [](const Env::t* e) { opened_fixture::use_constructor(e, "C"); }, {{"Warning 45", 1}}},
      {"a constructor of the same type", override_flag::Fresh, false, false,
       [](const Env::t* e) { opened_fixture::use_constructor(e, "D"); },
       {{"Warning 45", 0}, {"Warning 33", 0}}},
      {"toplevel", override_flag::Fresh, true, false,
       [](const Env::t* e) { opened_fixture::use_value(e, "x"); }, {{"Warning", 0}}},
      {"ghost location", override_flag::Fresh, false, true,
       [](const Env::t* e) { opened_fixture::use_value(e, "x"); }, {{"Warning", 0}}},
  };
  for (const row& r : rows) {
    SCOPED_TRACE(r.what);
    Location::t loc = real_loc();
    // A fresh location is made for each row, so a ghost flag does not carry over to the next.
    loc.set_ghost(r.ghost);
    Env::open_result o = Env::open_signature(r.ovf, f.m, f.env, nullptr, loc, r.toplevel);
    ASSERT_TRUE(o.is_ok());
    // The use has to come between the open and output(), since the queued check looks at what was
    // used by the time it runs.
    r.use(o.value());
    std::string out = output();
    for (const auto& [text, n] : r.expected) EXPECT_EQ(occurrences(out, text), n) << text << out;
  }
}

// The flag is set only after the open was made and still silences warning 33. The check thus reads
// the shared flag when it runs and not a copy taken at the open.
TEST_F(EnvOpen, TheCallersUsedFlagIsShared) {
  opened_fixture f;
  auto used = std::make_shared<bool>(false);
  ASSERT_TRUE(Env::open_signature(override_flag::Fresh, f.m, f.env, used, real_loc()).is_ok());
  *used = true;
  EXPECT_EQ(output(), "");
}

TEST_F(EnvOpen, RemovingTheLastOpen) {
  opened_fixture f;
  const Env::t* a = Env::open_signature(override_flag::Fresh, f.m, f.env).value();
  const Ident::t* v = test::local("v", 20);
  // v is bound on top of the open, so removing the open means rebuilding what came after it on the
  // environment from before.
  const Env::t* withv = Env::add_value(v, tb::value(tb::var()), a);
  std::optional<const Env::t*> r = Env::remove_last_open(f.m, withv);
  ASSERT_TRUE(r);
  EXPECT_EQ((*r)->summary->kind, Env::Summary_value::kind_v);
  // The summary of v now follows directly on that of f.env: the open between them is gone. In the
  // same way v is still found, while the layer below is the one from before the open.
  EXPECT_EQ(Env::previous_summary((*r)->summary), f.env->summary);
  EXPECT_TRUE(Env::Name_table::find_same_opt(v, (*r)->values));
  EXPECT_EQ((*r)->values.layer, f.env->values.layer);

  const Ident::t* n = test::scoped("N", 21, 1);
  // N is opened after M, so the last open is that of N and a request to remove M is refused. The
  // same holds for f.env, which has no open at all.
  const Env::t* both = Env::open_signature(
      override_flag::Fresh, Path::ident(n), bind_module(n, sig_builder{}.mty(), a)).value();
  EXPECT_FALSE(Env::remove_last_open(f.m, both));
  EXPECT_FALSE(Env::remove_last_open(f.m, f.env));
}

TEST_F(EnvOpen, WhatCannotBeOpened) {
  const Ident::t* fid = test::scoped("F", 1, 1);
  const Env::t* env = bind_module(
      fid,
      tb::make(Types::Mty_functor{.param = constant_node<Types::Param_unit>(),
                                  .res = sig_builder{}.mty()}),
      Env::empty());
  // The error is read only when the result is not ok, as the conditional tests that first.
  auto failure = [](const Env::open_result& r) {
    return r.is_ok() ? std::string("ok")
                     : r.error() == Env::open_failure::Functor ? "functor" : "not found";
  };
  EXPECT_EQ(failure(Env::open_signature(nullptr, Path::ident(fid), env)), "functor");
  // G is bound nowhere, so this is a failed lookup rather than a module of the wrong kind. A
  // missing unit, below, fails in the same way and does not throw.
  EXPECT_EQ(failure(Env::open_signature(nullptr, Path::ident(test::scoped("G", 2, 1)), env)),
            "not found");
  EXPECT_EQ(failure(Env::open_pers_signature("No_such_unit", env)), "not found");
}

TEST_F(EnvOpen, MarkingRunsTheNewestCallbackOfTheUid) {
  Types::Uid uid = Shape::Uid::mk("Unit");
  std::vector<std::string> ran;
  // Unregistered uids: nothing happens.
  Env::mark_value_used(uid);
  Env::mark_type_used(Shape::Uid::internal);
  // Classes and types share a table.
  Env::type_usage_table->add(uid, [&ran] { ran.push_back("type"); });
  // Three marks follow but only two entries are expected: classes and class types run the callback
  // registered in the table of types, whereas module types have a table of their own.
  Env::mark_class_used(uid);
  Env::mark_cltype_used(uid);
  Env::mark_modtype_used(uid);
  EXPECT_EQ(ran, (std::vector<std::string>{"type", "type"}));

  // Wrapped callbacks: the second wrapper receives one that runs the first.
  ran.clear();
  // The declaration is copied into the arena so that its uid can be set. This must come before the
  // callbacks are registered, because they are filed under that uid.
  auto* td = Typing_arena::current().make<Types::type_declaration>(*tb::type_decl({}));
  td->type_uid = uid;
  Env::set_type_used_callback(td, [&ran](std::function<void()> prev) {
    ran.push_back("first");
    prev();
  });
  Env::set_type_used_callback(td, [&ran](std::function<void()> prev) {
    ran.push_back("second");
    prev();
  });
  Env::mark_type_used(uid);
  // The newest wrapper runs first and each calls the one before it: second, then first, then the
  // callback added directly to the table. Clearing ran emptied only the record, so that oldest
  // callback is still registered.
  EXPECT_EQ(ran, (std::vector<std::string>{"second", "first", "type"}));
  // Not an item uid: unchanged.
  Env::set_type_used_callback(tb::type_decl({}), [&ran](std::function<void()>) { ran.clear(); });
  EXPECT_EQ(Env::type_usage_table->find_opt(Shape::Uid::internal), nullptr);

  // A newer value callback hides the older one.
  ran.clear();
  auto* vd = Typing_arena::current().make<Types::value_description>(*tb::value(tb::var()));
  vd->val_uid = uid;
  Env::set_value_used_callback(vd, [&ran] { ran.push_back("old"); });
  // Unlike the wrappers for types, a value callback gets no link to its predecessor, so the older
  // one does not run.
  Env::set_value_used_callback(vd, [&ran] { ran.push_back("new"); });
  Env::mark_value_used(uid);
  EXPECT_EQ(ran, (std::vector<std::string>{"new"}));
  // With `use` false, nothing.
  Env::use_value(false, real_loc(), Path::ident(test::local("v", 1)),
                 tb::make(Env::value_data{vd, nullptr, nullptr}));
  // The entry "new" from above is still the only one, so the call with false did not run the
  // callback.
  EXPECT_EQ(ran.size(), 1u);
}

TEST_F(EnvOpen, ModuleAlertsNameThePath) {
  const Ident::t* m = test::scoped("M", 1, 1);
  Env::alert_map alerts = tb::arena().make_list(
      {std::pair{tb::arena().make_string("deprecated"), tb::arena().make_string("")},
       std::pair{tb::arena().make_string("unsafe"), tb::arena().make_string("use N")}});
  // The alerts are handed to the components, and the module data below has null in its other
  // fields. The text printed by use_module can therefore come only from here.
  const Env::module_components* mc = Env::components_of_module(
      alerts, Shape::Uid::internal, Env::empty(), Subst::identity, Path::ident(m), nullptr,
      Subst::lazy_modtype(sig_builder{}.mty()), nullptr);
  const Env::module_data* md = tb::make(Env::module_data{nullptr, mc, nullptr, nullptr});
  Env::use_module(true, real_loc(), Path::ident(m), md);
  std::string out = output();
  EXPECT_NE(out.find("module M\n"), std::string::npos) << out;
  EXPECT_NE(out.find("module M\nuse N"), std::string::npos) << out;
  Env::use_module(false, real_loc(), Path::ident(m), md);
  // The first output() has already taken the earlier messages, so an empty text shows that the
  // second use reported nothing.
  EXPECT_EQ(output(), "");
}

}  // namespace
}  // namespace tavik
