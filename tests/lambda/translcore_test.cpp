// Expression translation: control forms and the order of their parts, debug events, identifiers,
// local modules and opens, local exceptions, assertions, and the errors of translation.
#include "tavik/lambda/translcore.h"

#include <gtest/gtest.h>

#include <string>

#include "tavik/parsing/location.h"
#include "tests/lambda/translcore_fixture.h"
#include "tests/support/type_builder.h"
#include "tavik/typing/env/env_core.h"
#include "tavik/typing/types/ident.h"
#include "tavik/typing/types/path.h"
#include "tavik/typing/types/types_decls.h"
#include "tavik/utils/clflags.h"
#include "tavik/utils/exn.h"
#include "tavik/utils/misc_fatal.h"

namespace tavik {
namespace {

namespace T = Typedtree;
namespace tb = test::types;
using test::Translcore_fixture;

class ExpressionTranslation : public Translcore_fixture {
 protected:
  void SetUp() override {
    Translcore_fixture::SetUp();
    saved_module_ = Translcore::transl_module;
    // The module's term names the scopes it was translated under.
    Translcore::transl_module = [](const Debuginfo::scopes* s, const T::module_coercion* c,
                                   std::optional<const Path::t*> root,
                                   const T::module_expr*) -> const Lambda::lambda* {
      // These checks run for each module a test translates: the coercion must be the identity and
      // no root path may be given.
      EXPECT_EQ(c->kind, T::Coerce_identity::kind_v);
      EXPECT_FALSE(root.has_value());
      // The result is a string constant such as "module f.M", so the scope passed in can be read
      // straight from the printed term.
      return Lambda::make(Lambda::Lconst{
          .constant = Lambda::make(Lambda::Const_immstring{
              .text = "module " + Debuginfo::Scoped_location::string_of_scopes(s)})});
    };
  }
  void TearDown() override {
    Translcore::transl_module = saved_module_;
    Translcore_fixture::TearDown();
  }

  // A located node: line 2, characters 4-9 of "a.qx".
  static Location::t at() {
    const interned_string f("a.qx");
    // The line starts at offset 10, so offsets 14 and 19 are characters 4 and 9. Reports print the
    // characters, while debug events print the offsets, as in a.qx(2):14-19.
    return {Lexing::position{f, 2, 10, 14}, Lexing::position{f, 2, 10, 19}, false};
  }
  // An empty third argument stands for a conditional without else, whose missing branch is
  // translated to 0.
  const T::expression* ifthenelse(const T::expression* c, const T::expression* a,
                                  std::optional<const T::expression*> b) {
    return node(arena_.make(T::Texp_ifthenelse{.cond = c, .then_exp = a, .else_exp = b}),
                ty("unit"), at());
  }
  const T::expression* sequence(const T::expression* a, const T::expression* b) {
    return node(arena_.make(T::Texp_sequence{.first = a, .second = b}), ty("unit"), at());
  }
  const T::expression* while_(const T::expression* c, const T::expression* body) {
    return node(arena_.make(T::Texp_while{.cond = c, .body = body}), ty("unit"), at());
  }
  // The direction is fixed to Down, so the terms say downto. The loop identifier is created here,
  // when the tree is built, and so is older than the names made during translation.
  const T::expression* for_(const T::expression* low, const T::expression* high,
                            const T::expression* body) {
    return node(arena_.make(T::Texp_for{.id = Ident::create_local("i"),
                                        .pat = nullptr,
                                        .start = low,
                                        .stop = high,
                                        .direction = Asttypes::direction_flag::Down,
                                        .body = body}),
                ty("unit"), at());
  }
  // A lazy value whose translation makes a fresh "param": shows when its part was translated.
  const T::expression* marked(std::string_view v) {
    // The pair keeps the lazy argument from being used directly: a lazy x on its own is just x,
    // whereas (x, 1) must be delayed in a function, and that function needs the fresh param.
    const T::expression* arg =
        node(arena_.make(T::Texp_tuple{.exps = exps(src(v), src("1"))}), ty("int * int"));
    return node(arena_.make(T::Texp_lazy{.exp = arg}), ty("(int * int) lazy_t"));
  }
  const T::module_expr* module(const T::module_expr_desc* d) {
    return arena_.make(T::module_expr{.mod_desc = d,
                                      .mod_loc = Location::none,
                                      .mod_type = nullptr,
                                      .mod_env = env_,
                                      .mod_attributes = {}});
  }
  // A module that is only a path. Opening it with no bound items leaves no code, unlike opening a
  // structure.
  const T::module_expr* module_ident(std::string_view name) {
    return module(arena_.make(T::Tmod_ident{.path = Path::ident(Ident::create_persistent(name)),
                                            .lid = {lid(name), Location::none}}));
  }
  const T::module_expr* structure() {
    return module(arena_.make(T::Tmod_structure{.str = arena_.make(T::structure{
                                                    .str_items = {}, .str_type = {}, .str_final_env = env_})}));
  }
  // With no identifier the name is empty too, as for a module bound to an underscore. The name
  // carries the location that the module-defn event prints.
  const T::expression* letmodule(std::optional<const Ident::t*> id, Types::module_presence p,
                                 const T::expression* body) {
    std::optional<arena_string> name;
    if (id) name = arena_.make_string(Ident::name(*id).view());
    return node(arena_.make(T::Texp_letmodule{.id = id,
                                              .name = {name, at()},
                                              .presence = p,
                                              .mod = structure(),
                                              .body = body}),
                ty("int"));
  }
  // The bound items are given separately from the module expression, so a test chooses which
  // values the open brings in without building a module that defines them.
  const T::expression* open(const T::module_expr* m, Types::signature items,
                            const T::expression* body) {
    return node(arena_.make(T::Texp_open{
                    .decl = arena_.make(T::open_declaration{.open_expr = m,
                                                            .open_bound_items = items,
                                                            .open_override = Asttypes::override_flag::Fresh,
                                                            .open_env = env_,
                                                            .open_loc = Location::none,
                                                            .open_attributes = {}}),
                    .body = body}),
                ty("int"));
  }
  // The location matters here: its file, line and starting character become the constant [0:
  // "a.qx" 2 4] in the failure raised.
  const T::expression* assertion(const T::expression* c) {
    return node(arena_.make(T::Texp_assert{.exp = c}), ty("unit"), at());
  }
  // The identifier is new and not entered in the environment; the value kind in the description is
  // what the translation decides on.
  const T::expression* ident(std::string_view name, const Types::value_kind* kind) {
    const Types::value_description* d = tb::value(ty("int"), kind);
    return node(arena_.make(T::Texp_ident{.path = Path::ident(Ident::create_local(name)),
                                          .lid = {lid(name), Location::none},
                                          .desc = d}),
                ty("int"), at());
  }


  Translcore::module_translator saved_module_;
};

// The parts of each control form are translated in the order given, last part first; only
// names made by translation carry the stamps compared.
TEST_F(ExpressionTranslation, ControlFormsAndTheirOrder) {
  // The trees of the table are all built before the loop translates the first one, so i has an
  // older stamp than the params. In the loop case x, y and i rank 0, 1 and 2, then the body's
  // param is 3, the upper part's 4 and the start's 5, which shows the body was translated first.
  const struct {
    const T::expression* e;
    const char* term;
  } cases[] = {
      {ifthenelse(marked("x"), marked("y"), marked("x")), "(if (makemutable 246 (function param/4 (makeblock 0 (int,int) x/0 1)))\n"
       "  (makemutable 246 (function param/3 (makeblock 0 (int,int) y/1 1)))\n"
       "  (makemutable 246 (function param/2 (makeblock 0 (int,int) x/0 1))))"},
      {ifthenelse(src("b"), src("x"), std::nullopt), "(if b/1 x/0 0)"},
      {sequence(marked("x"), marked("y")), "(seq (makemutable 246 (function param/3 (makeblock 0 (int,int) x/0 1)))\n"
       "  (makemutable 246 (function param/2 (makeblock 0 (int,int) y/1 1))))"},
      {while_(marked("x"), marked("y")), "(while (makemutable 246 (function param/3 (makeblock 0 (int,int) x/0 1)))\n"
       "  (makemutable 246 (function param/2 (makeblock 0 (int,int) y/1 1))))"},
      {for_(marked("x"), marked("y"), marked("x")), "(for i/2\n"
       "  (makemutable 246 (function param/5 (makeblock 0 (int,int) x/0 1))) downto\n"
       "  (makemutable 246 (function param/4 (makeblock 0 (int,int) y/1 1)))\n"
       "  (makemutable 246 (function param/3 (makeblock 0 (int,int) x/0 1))))"},
  };
  for (const auto& c : cases) {
    // Stamps are printed only while this flag is set, so it covers the translation alone. The
    // comparison uses ranks, since the raw stamps depend on how many identifiers were made
    // earlier.
    Clflags::unique_ids = true;
    const std::string t = translated(c.e);
    Clflags::unique_ids = false;
    EXPECT_EQ(ranked(t), c.term);
  }
}

TEST_F(ExpressionTranslation, DebugEvents) {
  const T::expression* forms[] = {
      ifthenelse(src("b"), src("x"), src("y")),
      ifthenelse(src("b"), src("x"), std::nullopt),
      sequence(src("x"), src("y")),
      while_(src("b"), src("x")),
      for_(src("x"), src("y"), src("x")),
  };
  // An event precedes the branches, the second part of a sequence and the loop bodies. Conditions,
  // loop bounds and the first part of a sequence have none, and neither does the 0 of a missing
  // else.
  const char* with_events[] = {
      "(if b (before <unknown> a.qx(1):0-1 x) (before <unknown> a.qx(1):0-1 y))",
      "(if b (before <unknown> a.qx(1):0-1 x) 0)",
      "(seq x (before <unknown> a.qx(1):0-1 y))",
      "(while b (before <unknown> a.qx(1):0-1 x))",
      "(for i x downto y (before <unknown> a.qx(1):0-1 x))",
  };
  for (size_t i = 0; i < std::size(forms); ++i) {
    Clflags::debug = true;
    EXPECT_EQ(translated(forms[i]), with_events[i]);
    // With debug still on, native code must give the plain term: the text is kept, both flags are
    // cleared, and the same tree is translated again as the reference.
    Clflags::native_code = true;
    const std::string native = translated(forms[i]);
    Clflags::debug = Clflags::native_code = false;
    EXPECT_EQ(native, translated(forms[i]));
  }
}

TEST_F(ExpressionTranslation, Identifiers) {
  EXPECT_EQ(translated(src("x")), "x");
  EXPECT_EQ(translated(src("\"s\"")), "\"s\"");
  // A primitive used as a value is turned into a function, as there is no call to put it in.
  EXPECT_EQ(translated(src("ident")), "(function prim stub prim)");
  const T::expression* self = src("x");
  // The path is the one of x and only the description says self, so the same term shows that self
  // is read like an ordinary variable.
  EXPECT_EQ(translated(node(arena_.make(T::Texp_ident{
                                .path = as<T::Texp_ident>(self->exp_desc)->path,
                                .lid = {lid("self"), Location::none},
                                .desc = tb::value(ty("int"), arena_.make(Types::Val_self{}))}),
                            ty("int"))),
            "x");
  // A bare ancestor name is a user error with a location, while the instance variable below raises
  // a fatal error instead of a report.
  EXPECT_EQ(test::report_of([&] { translated(ident("super", arena_.make(Types::Val_ancestor{}))); }),
            "File \"a.qx\", line 2, characters 4-9:\nError: Ancestor names can only be used to select inherited methods\n");
  EXPECT_THROW(translated(ident("v", arena_.make(Types::Val_instance_var{}))), Misc::Fatal_error);
}

TEST_F(ExpressionTranslation, UnreachableCodeIsAnError) {
  const T::expression* e = node(constant_node<T::Texp_unreachable>(), ty("int"), at());
  EXPECT_EQ(test::report_of([&] { translated(e); }), "File \"a.qx\", line 2, characters 4-9:\nError: Unreachable expression was reached\n");
}

TEST_F(ExpressionTranslation, LocalModules) {
  const Ident::t* m = Ident::create_local("M");
  // An absent module has no run-time value: its definition is dropped and the body alone remains.
  EXPECT_EQ(translated(letmodule(m, Types::module_presence::Mod_absent, src("x"))), "x");
  // Without a name there is nothing to bind, yet the module is still evaluated and its value
  // ignored. It adds no scope, hence <unknown>.
  EXPECT_EQ(translated(letmodule(std::nullopt, Types::module_presence::Mod_present, src("x"))),
            "(seq (ignore #\"module <unknown>\") x)");
  EXPECT_EQ(translated(letmodule(m, Types::module_presence::Mod_present, src("x"))), "(let (M = (module-defn(M) <unknown> a.qx(2):14-19 #\"module M\")) x)");
  // Entering f first shows how scopes nest: the definition event carries the outer scope f, while
  // the module itself is translated under f.M.
  const Debuginfo::scopes* in_f =
      Debuginfo::Scoped_location::enter_value_definition(top(), Ident::create_local("f"));
  EXPECT_EQ(shown(Translcore::transl_exp(
                in_f, letmodule(m, Types::module_presence::Mod_present, src("x")))),
            "(let (M = (module-defn(M) f a.qx(2):14-19 #\"module f.M\")) x)");
  // A packed module is the translated module itself, with no block around it and no new scope.
  const T::expression* packed =
      node(arena_.make(T::Texp_pack{.mod = module_ident("N")}), ty("int"));
  EXPECT_EQ(translated(packed), "#\"module <unknown>\"");
}

TEST_F(ExpressionTranslation, Opens) {
  const Ident::t* a = Ident::create_local("a");
  const Ident::t* b = Ident::create_local("b");
  auto value = [&](const Ident::t* id) -> const Types::signature_item* {
    return arena_.make(Types::Sig_value{
        .id = id, .decl = tb::value(ty("int")), .vis = Types::visibility::Vis_exported});
  };
  // Placed between the two values to show that a type takes no position at run time: a is field 0
  // and b is field 1, not 2.
  const Types::signature_item* type = arena_.make(
      Types::Sig_type{.id = Ident::create_local("t"),
                      .decl = tb::type_decl({}, constant_node<Types::Type_abstract>()),
                      .rec = Types::rec_status::Rec_not,
                      .vis = Types::visibility::Vis_exported});
  EXPECT_EQ(translated(open(module_ident("N"), {}, src("x"))), "x");
  // Nothing is bound, but the structure is still evaluated, since it is not a mere path.
  EXPECT_EQ(translated(open(structure(), {}, src("x"))), "(let (open = #\"module <unknown>\") x)");
  // The module is bound once to open and the fields are read from it. The last value is bound
  // outermost, so b comes before a in the term.
  EXPECT_EQ(translated(open(module_ident("N"), arena_.make_list({value(a), type, value(b)}),
                            src("x"))),
            "(let (open =a #\"module <unknown>\" b =a (field 1 open) a =a (field 0 open)) x)");
}

TEST_F(ExpressionTranslation, LocalExceptions) {
  const T::extension_constructor* c = arena_.make(T::extension_constructor{
      .ext_id = Ident::create_local("Exn"),
      .ext_name = {arena_.make_string("Exn"), Location::none},
      .ext_type = nullptr,
      .ext_kind = arena_.make(T::Text_decl{.vars = {}, .args = nullptr, .res = std::nullopt}),
      .ext_loc = Location::none,
      .ext_attributes = {}});
  // The body sees the exception as a variable holding a fresh block with its name and a new id.
  EXPECT_EQ(translated(node(arena_.make(T::Texp_letexception{.constructor = c, .body = src("x")}),
                            ty("int"))),
            "(let (Exn = (makeblock 248 \"Exn\" (vesk_fresh_oo_id 0))) x)");
}

TEST_F(ExpressionTranslation, Assertions) {
  // Both trees are built once and translated under each setting of the flag, so the terms can
  // differ through the flag alone.
  const T::expression* always = assertion(construct("false"));
  const T::expression* checked = assertion(src("b"));
  EXPECT_EQ(translated(always), "(raise (makeblock 0 (global Assert_failure!) [0: \"a.qx\" 2 4]))");
  EXPECT_EQ(translated(checked), "(if b 0 (raise (makeblock 0 (global Assert_failure!) [0: \"a.qx\" 2 4])))");
  // Disabling assertions removes the checked one, leaving unit, but assert false still raises.
  Clflags::noassert = true;
  EXPECT_EQ(translated(always), "(raise (makeblock 0 (global Assert_failure!) [0: \"a.qx\" 2 4]))");
  EXPECT_EQ(translated(checked), "0");
}

// A function bound by a let, or any bound expression of a structure, opens a value-definition
// scope; a function elsewhere opens an anonymous one.
TEST_F(ExpressionTranslation, NamingScopes) {
  const Ident::t* m = Ident::create_local("M");
  // The module serves as a probe: wherever it is placed, its term prints the scope in force there.
  auto local_module = [&] { return letmodule(m, Types::module_presence::Mod_present, src("x")); };
  // The parameter and the pattern variable are two identifiers both named a, which is why the
  // terms contain the binding a =a a.
  auto fun = [&](const T::expression* body) {
    const T::case_* c = arena_.make(
        T::case_{.c_lhs = types_.pattern("a", "int"), .c_guard = std::nullopt, .c_rhs = body});
    return node(arena_.make(T::Texp_function{.label = constant_node<Asttypes::Nolabel>(),
                                             .param = Ident::create_local("a"),
                                             .cases = arena_.make_list({c}),
                                             .partial = T::partial::Total}),
                ty("int -> int"));
  };
  auto binding = [&](const T::expression* e) {
    return arena_.make_list({arena_.make(T::value_binding{.vb_pat = types_.pattern("f", "int"),
                                                          .vb_expr = e,
                                                          .vb_attributes = {},
                                                          .vb_loc = Location::none})});
  };
  // transl_let returns a function that wraps a body in the bindings; unit is passed as the body
  // and shows as the final 0.
  auto bound = [&](bool in_structure, const T::expression* e) {
    return shown(
        Translcore::transl_let(top(), in_structure, Asttypes::rec_flag::Nonrec, binding(e))(
            Lambda::lambda_unit()));
  };
  // The same probe gives four results: f for a function bound by a let, no scope for a plain
  // expression bound by a let, f again for that expression in a structure, and (fun) for a
  // function that is not bound.
  EXPECT_EQ(bound(false, fun(local_module())), "(let\n"
            "  (f =[int]\n"
            "     (function a[int] : int\n"
            "       (let (a =a a M = (module-defn(M) f a.qx(2):14-19 #\"module f.M\")) x)))\n"
            "  0)");
  EXPECT_EQ(bound(false, local_module()), "(let\n"
            "  (f =[int]\n"
            "     (let (M = (module-defn(M) <unknown> a.qx(2):14-19 #\"module M\")) x))\n"
            "  0)");
  EXPECT_EQ(bound(true, local_module()), "(let (f =[int] (let (M = (module-defn(M) f a.qx(2):14-19 #\"module f.M\")) x))\n"
            "  0)");
  EXPECT_EQ(translated(fun(local_module())), "(function a[int] : int\n"
            "  (let (a =a a M = (module-defn(M) (fun) a.qx(2):14-19 #\"module (fun).M\")) x))");
}

// Every attribute of a translated expression is checked for its place.
TEST_F(ExpressionTranslation, MisplacedAttributesWarn) {
  const T::expression* x = src("x");
  // A copy of x that differs in its attributes, taken from parsed source so that they have real
  // locations: in "x [@inline]" the word inline covers characters 4-10, as the warning says.
  const T::expression* marked_x = arena_.make(T::expression{
      .exp_desc = x->exp_desc,
      .exp_loc = x->exp_loc,
      .exp_extra = {},
      .exp_type = x->exp_type,
      .exp_env = x->exp_env,
      .exp_attributes = test::expression_source::parse("x [@inline]")->pexp_attributes});
  // The misplaced attribute leaves the term as it was; its effect is the warning, which is read
  // after the translation has produced it.
  EXPECT_EQ(translated(marked_x), "x");
  EXPECT_EQ(warnings(),
            "File \"a.qx\", line 1, characters 4-10:\nWarning 53 [misplaced-attribute]: the "
            "\"inline\" attribute cannot appear in this context\n");
}

}  // namespace
}  // namespace tavik
