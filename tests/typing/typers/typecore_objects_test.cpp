// Objects typed from source: method calls on object types, on the object itself and on an
// ancestor, `new`, instance variable assignment, object copies with overrides and immediate
// objects. The class body's bindings ("self-1", "selfpat-*", ...) are made by hand as the class
// typer makes them.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tavik/parsing/parsetree.h"
#include "tests/support/expression_source.h"
#include "tests/support/global_state.h"
#include "tests/support/type_builder.h"
#include "tests/support/typing_source.h"
#include "tavik/typing/algebra/ctype_filters.h"
#include "tavik/typing/algebra/ctype_levels.h"
#include "tavik/typing/algebra/ctype_unify.h"
#include "tavik/typing/env/env.h"
#include "tavik/typing/typers/typecore.h"
#include "tavik/typing/types/btype.h"
#include "tavik/typing/types/ident.h"
#include "tavik/typing/types/path.h"
#include "tavik/typing/types/predef.h"
#include "tavik/utils/clflags.h"
#include "tavik/utils/exn.h"

namespace tavik {
namespace objects_test {
namespace {

namespace TC = Typecore;
namespace T = Typedtree;
namespace P = Parsetree;
namespace tb = test::types;
namespace src = test::expression_source;
using src::error_at;
using Asttypes::mutable_flag;
using Asttypes::private_flag;
using Asttypes::virtual_flag;
using Types::type_expr;

// `o` has a plain method, a polymorphic one and `count`, the near name for the misspelling
// `conut`. `poly` instantiates to an unknown type, so it stands for a receiver about which nothing
// is known. `one` and `yes` supply an int and a bool where a non-object or a typed value is
// needed.
constexpr const char* declarations = R"(
val o : < m : int; n : 'a. 'a -> 'a; count : bool >
val poly : 'a
val one : int
val yes : bool
)";


// Fixture whose environment grows during a test. The helpers add the bindings a class body would
// have, and the sources are then typed in the enlarged environment.
class Objects : public test::Fresh_state {
 protected:
  void SetUp() override {
    Fresh_state::SetUp();
    env_ = src::env(declarations);
  }
  // The flag is global and one test turns it on, so it is cleared here even when that test stops
  // at a failed assertion.
  void TearDown() override { Clflags::principal = false; }
  std::string typed(std::string_view source, std::string_view expected = {},
                    std::optional<TC::type_expected_explanation> x = std::nullopt) {
    return src::typed(env_, source, expected, x);
  }
  const Ident::t* add_value(std::string_view name, type_expr* ty,
                            const Types::value_kind* kind = constant_node<Types::Val_regular>()) {
    const Ident::t* id = Ident::create_local(name);
    // Adding a value gives a new environment and leaves the old one as it was, so env_ must be
    // replaced for later sources to see the name. The identifier is returned so that a test can
    // check which binding a typed node refers to.
    env_ = Env::add_value(id, tb::value(ty, kind), env_);
    return id;
  }
  const Path::t* path_of_value(std::string_view name) {
    return Env::find_value_by_name(Longident::parse(tb::arena(), name), env_).first;
  }
  // A class body's signature with the methods m and count of type int and the instance
  // variables x : int (mutable) and y : bool.
  Types::class_signature* class_signature() {
    // Each call makes a new signature with its own self type, so a test must keep the one it put
    // in its bindings if it wants to compare types with it.
    Types::class_signature* sign = Ctype::new_class_signature();
    // Method types are wrapped in Tpoly, here with no quantified variables, which is the form that
    // also carries a polymorphic method. `count` gives the misspelling tests a name to suggest.
    for (const char* name : {"count", "m"})
      Ctype::add_method(env_, interned_string(name), private_flag::Public, virtual_flag::Concrete,
                        Ctype::newty(Types::make_desc(
                            Types::Tpoly{.body = Predef::type_int, .univars = {}})),
                        sign);
    Ctype::add_instance_variable(false, env_, interned_string("x"), mutable_flag::Mutable,
                                 virtual_flag::Concrete, Predef::type_int, sign);
    Ctype::add_instance_variable(false, env_, interned_string("y"), mutable_flag::Immutable,
                                 virtual_flag::Concrete, Predef::type_bool, sign);
    return sign;
  }
  Types::name_map names(std::initializer_list<std::pair<const char*, const Ident::t*>> entries) {
    Types::name_map m;
    // The map is rebuilt at each step from the one returned before, so the result has to be
    // assigned back.
    for (const auto& [name, id] : entries) m = Ctype::name_map_add(m, interned_string(name), id);
    return m;
  }

  const Env::t* env_ = nullptr;
};

// ---- e#m ----

TEST_F(Objects, MethodsOfObjectTypes) {
  // Errors about the method point at the receiver and not at the method name, so `o#z` is reported
  // at 0-1. The object type is printed with its methods sorted by name, count, m, n, although it
  // was declared in another order.
  struct {
    const char* source;
    std::string result;
  } cases[] = {
      {"o#m", "int"},
      {"o#n", "'a -> 'a"},
      {"o#n one", "int"},
      // A receiver of unknown type becomes an object with that method.
      {"poly#m", "'a"},
      {"o#z", error_at(0, 1) +
                  "This expression has type < count : bool; m : int; n : 'a. 'a -> 'a >\n"
                  "       It has no method z\n"},
      {"o#conut", error_at(0, 1) +
                      "This expression has type < count : bool; m : int; n : 'a. 'a -> 'a >\n"
                      "       It has no method conut\n"
                      "Hint: Did you mean count?\n"},
      {"one#m", error_at(0, 3) + "This expression is not an object; it has type int\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.source);
    EXPECT_EQ(typed(c.source), c.result);
  }
  // The same misuse in a context that explains the expected type: the report gains a line saying
  // where the expression stands.
  EXPECT_EQ(typed("one#m", "bool", TC::type_expected_explanation::If_conditional),
            error_at(0, 3) +
                "This expression is not an object; it has type int\n"
                "       because it is in the condition of an if-statement\n");

  // Each call of a polymorphic method is a fresh instance.
  const T::expression* first = src::type_expression(env_, "o#n");
  const T::expression* second = src::type_expression(env_, "o#n");
  // Unification changes the first type in place. If both calls shared the method's type, the
  // second would now print int -> int as well.
  Ctype::unify(env_, first->exp_type, src::type(env_, "int -> int"));
  EXPECT_EQ(test::show_type(second->exp_type), "'a -> 'a");
  auto* send = as<T::Texp_send>(first->exp_desc);
  // The receiver is an ordinary object, so the method is recorded by name. Calls on self and on an
  // ancestor record an identifier instead.
  EXPECT_EQ(as<T::Tmeth_name>(send->method)->name.view(), "n");
}

TEST_F(Objects, PolymorphicMethodsOfAnUnknownReceiverAreNotPrincipal) {
  type_expr* shared = src::type(env_, "< n : 'a. 'a -> 'a >");
  // x has the same kind of method as o, but it is bound straight to a built type and not taken
  // from a signature. In principal mode this makes the difference: `x#n` draws warning 18 and
  // `o#n` does not.
  add_value("x", shared);
  Clflags::principal = true;
  EXPECT_EQ(typed("o#n"), "'a -> 'a");
  EXPECT_EQ(typed("x#n"),
            "File \"a.qx\", line 1, characters 0-3:\n"
            "Warning 18 [not-principal]: this use of a polymorphic method is not principal.\n"
            "'a -> 'a");
  // Outside principal mode the same call gives the same type without a warning.
  Clflags::principal = false;
  EXPECT_EQ(typed("x#n"), "'a -> 'a");
}

TEST_F(Objects, MethodsOfTheObjectItselfAndOfAncestors) {
  Types::class_signature* sign = class_signature();
  const Ident::t* m = Ident::create_local("m");
  // Self_concrete lists the methods of a class whose set is complete, so a name outside the map is
  // an error and is not added to the class.
  const Types::value_kind* concrete = tb::make(Types::Val_self{
      .sign = sign, .meths = tb::make(Types::Self_concrete{
          .meths = names({{"count", Ident::create_local("count")}, {"m", m}})}),
      .vars = {}, .class_name = interned_string("1")});
  // The two names share one self type and one description. `this` is the name the source uses, and
  // "self-1" is the binding that an ancestor call refers back to, its suffix being the class_name
  // "1".
  add_value("self-1", sign->csig_self, concrete);
  add_value("this", sign->csig_self, concrete);
  // A second identifier that is also called m. Names alone could not show which method a call
  // picked, so the test compares identifiers: `this#m` must give the first and `super#m` this one.
  const Ident::t* inherited = Ident::create_local("m");
  add_value("super", sign->csig_self,
            tb::make(Types::Val_ancestor{
                .sign = sign, .meths = names({{"m", inherited}}), .class_name = interned_string("1")}));

  const T::expression* e = src::type_expression(env_, "this#m");
  EXPECT_EQ(test::show_type(e->exp_type), "int");
  EXPECT_EQ(as<T::Tmeth_val>(as<T::Texp_send>(e->exp_desc)->method)->id, m);
  // The lookup goes through the class's own methods, so the report names the missing method
  // without printing an object type, and the hint comes from the names in the map.
  EXPECT_EQ(typed("this#conut"), error_at(0, 4) + "This expression has no method conut\n"
                                                   "Hint: Did you mean count?\n");

  e = src::type_expression(env_, "super#m");
  auto* anc = as<T::Tmeth_ancestor>(as<T::Texp_send>(e->exp_desc)->method);
  EXPECT_EQ(anc->id, inherited);
  // A call on an ancestor still runs on the current object, so the node also records the path of
  // self.
  EXPECT_TRUE(Path::same(anc->self, path_of_value("self-1")));
  EXPECT_EQ(typed("super#q"), error_at(0, 5) + "This expression has no method q\n");
}

TEST_F(Objects, AClassWithOpenMethodsLearnsUndeclaredOnes) {
  Types::class_signature* sign = class_signature();
  // Kept in a variable because typing `this#v` adds to its method map, and the test reads that map
  // afterwards.
  const auto* open = tb::make(Types::Self_virtual{.meths = names({{"m", Ident::create_local("m")}})});
  const Types::value_kind* self = tb::make(Types::Val_self{
      .sign = sign, .meths = open, .vars = {}, .class_name = interned_string("1")});
  add_value("self-1", sign->csig_self, self);
  add_value("this", sign->csig_self, self);

  EXPECT_EQ(typed("this#m"), "int");
  // Warned once: the second call finds the method added by the first.
  EXPECT_EQ(typed("this#v"),
            "File \"a.qx\", line 1, characters 0-6:\n"
            "Warning 17 [undeclared-virtual-method]: the virtual method v is not declared.\n"
            "'a");
  const T::expression* again = src::type_expression(env_, "  this#v");
  EXPECT_EQ(test::show_type(again->exp_type), "'a");
  // The lookup gives a pointer to the entry or null, which is why the assertion comes before the
  // dereference.
  const Ident::t* const* v = open->meths.find_opt(interned_string("v"), compare_text);
  ASSERT_NE(v, nullptr);
  // The second call must refer to the identifier stored by the first, not to a new one with the
  // same name.
  EXPECT_EQ(as<T::Tmeth_val>(as<T::Texp_send>(again->exp_desc)->method)->id, *v);
  // The class signature has to learn the method too, and as virtual, since nothing defines it.
  const Types::method_info* info = sign->csig_meths.find_opt(interned_string("v"), compare_text);
  ASSERT_NE(info, nullptr);
  EXPECT_EQ(std::get<1>(*info), virtual_flag::Virtual);
  // Its type is the class's, not an instance.
  EXPECT_EQ(typed("(this#v : int)"), "int");
  // The constraint in the call before unified the class's own variable with int, so the type of v
  // is now int for later calls as well.
  EXPECT_EQ(typed("this#v"), "int");
}

// ---- new c ----

TEST_F(Objects, NewInstantiatesAConcreteClass) {
  // Both classes share this body and differ just in having a constructor type or not.
  const Types::class_type* cty = tb::make(Types::Cty_signature{.sign = class_signature()});
  for (const char* name : {"c", "v"}) {
    const Ident::t* id = Ident::create_local(name);
    // Declared inside the loop so that it is empty again for v. A class without a constructor type
    // is what `new` refuses as virtual.
    std::optional<type_expr*> constructor;
    if (name[0] == 'c') constructor = src::type(env_, "int -> < m : int >");
    env_ = Env::add_class(id, tb::class_decl({}, cty, Path::ident(id), constructor), env_);
  }
  const T::expression* e = src::type_expression(env_, "new c");
  // `new c` has the constructor's type, a function that still waits for its int.
  EXPECT_EQ(test::show_type(e->exp_type), "int -> < m : int >");
  EXPECT_EQ(Path::name(as<T::Texp_new>(e->exp_desc)->path), "c");
  EXPECT_EQ(typed("new v"), error_at(0, 5) + "Cannot instantiate the virtual class v\n");
  // An unknown class is reported at its name, 4-5, while the virtual one is reported over the
  // whole expression, 0-5.
  EXPECT_EQ(typed("new w"), error_at(4, 5) + "Unbound class w\n");
}

// ---- x <- v ----

TEST_F(Objects, OnlyMutableInstanceVariablesAreAssigned) {
  type_expr* self_ty = Ctype::newvar();
  // Assigning an instance variable needs the object as well: the typed node holds the path of
  // "self-1", found through the class_name that the variables below share with it.
  add_value("self-1", self_ty,
            tb::make(Types::Val_self{.sign = class_signature(),
                                     .meths = tb::make(Types::Self_concrete{.meths = {}}),
                                     .vars = {},
                                     .class_name = interned_string("1")}));
  // The two variables differ only in mutability, so what sets their outcomes apart is that flag.
  for (auto [name, mut] : {std::pair{"count", mutable_flag::Mutable},
                           std::pair{"fixed", mutable_flag::Immutable}})
    add_value(name, Predef::type_int,
              tb::make(Types::Val_instance_var{.mut = mut, .class_name = interned_string("1")}));

  const T::expression* e = src::type_expression(env_, "count <- 1");
  EXPECT_EQ(test::show_type(e->exp_type), "unit");
  auto* set = as<T::Texp_setinstvar>(e->exp_desc);
  // The node keeps two paths, one for the object and one for the variable, both resolved in the
  // environment of the assignment.
  EXPECT_TRUE(Path::same(set->self, path_of_value("self-1")));
  EXPECT_TRUE(Path::same(set->var, path_of_value("count")));
  EXPECT_EQ(set->name.txt.view(), "count");

  struct {
    const char* source;
    std::string result;
  } cases[] = {
      {"count <- \"a\"", error_at(9, 12) + "This expression has type string but an expression was "
                                           "expected of type\n         int\n"},
      // Refused before the value is typed.
      {"fixed <- \"a\"", error_at(0, 12) + "The instance variable fixed is not mutable\n"},
      {"one <- 1", error_at(0, 8) + "The value one is not an instance variable\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.source);
    EXPECT_EQ(typed(c.source), c.result);
  }
}

// ---- {< x = v >} ----

TEST_F(Objects, OverridesCopyTheObjectOfTheEnclosingMethod) {
  // This has to come before the bindings below: the error depends on the environment having no
  // "self-*" yet.
  EXPECT_EQ(typed("{< x = 1 >}"),
            error_at(0, 11) + "This object duplication occurs outside a method definition\n");

  Types::class_signature* sign = class_signature();
  const Ident::t* x = Ident::create_local("x");
  const Types::value_kind* self = tb::make(Types::Val_self{
      .sign = sign,
      .meths = tb::make(Types::Self_concrete{.meths = {}}),
      .vars = names({{"x", x}, {"y", Ident::create_local("y")}}),
      .class_name = interned_string("1")});
  // These are the names under which a method body sees its own object. The copy refers to "self-*"
  // in its typed node.
  add_value("self-*", sign->csig_self, self);
  add_value("selfpat-*", sign->csig_self, self);

  const T::expression* e = src::type_expression(env_, "{< x = 1 >}");
  // The comparison is between pointers: a copy has the self type of the class itself, not a fresh
  // type of the same shape.
  EXPECT_EQ(e->exp_type, sign->csig_self);
  auto* copy = as<T::Texp_override>(e->exp_desc);
  EXPECT_TRUE(Path::same(copy->self, path_of_value("self-*")));
  ASSERT_EQ(copy->fields.size(), 1u);
  // The field is tied to the identifier in `vars`, so the override names the class's variable and
  // not a new one.
  EXPECT_EQ(std::get<0>(copy->fields[0]), x);

  // In the row with x, y, x, y the fields are read from the end as y, x, y, so y is the first name
  // seen twice and is the one reported, although x is repeated earlier in the source. The type of
  // a good copy prints with ".." because the self type is still open to further methods.
  struct {
    const char* source;
    std::string result;
  } cases[] = {
      {"{< x = 1; y = yes >}", "< count : int; m : int; .. >"},
      // The duplicate is the first one met from the end of the list.
      {"{< x = 1; y = yes; x = 3 >}",
       error_at(0, 27) + "The instance variable x is overridden several times\n"},
      {"{< x = 1; y = yes; x = 3; y = yes >}",
       error_at(0, 36) + "The instance variable y is overridden several times\n"},
      {"{< xx = 1 >}", error_at(0, 12) + "Unbound instance variable xx\n"},
      {"{< y = 1 >}", error_at(7, 8) + "This expression has type int but an expression was "
                                       "expected of type\n         bool\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.source);
    EXPECT_EQ(typed(c.source), c.result);
  }
}

// ---- object ... end ----

TEST_F(Objects, ImmediateObjectsAreTypedByTheClassTyper) {
  Types::class_signature* sign = class_signature();
  // The class typer's start-up filled the reference; a stand-in answers here.

  static const Types::class_signature* answer = nullptr;
  answer = sign;
  TC::type_object_fn saved = TC::type_object_ref;
  TC::type_object_ref = [](const Env::t*, const Location::t&, const P::class_structure*) {
    return std::pair{tb::make(T::class_structure{.cstr_self = nullptr,
                                                 .cstr_fields = {},
                                                 .cstr_type = answer,
                                                 .cstr_meths = {}}),
                     tb::arena().make_list({interned_string("m")})};
  };
  const T::expression* e = src::type_expression(env_, "object end");
  TC::type_object_ref = saved;
  // The object expression takes its type from the signature that the class typer returned, and its
  // method list from the second part of the answer.
  EXPECT_EQ(e->exp_type, sign->csig_self);
  EXPECT_EQ(as<T::Texp_object>(e->exp_desc)->methods.size(), 1u);
}

}  // namespace
}  // namespace objects_test
}  // namespace tavik
