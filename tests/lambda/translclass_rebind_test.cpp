#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tavik/lambda/translclass.h"
#include "tavik/lambda/translobj.h"
#include "tests/lambda/translclass_fixture.h"

namespace tavik {
namespace {

namespace T = Typedtree;
using namespace Lambda;
using Asttypes::virtual_flag;

class ClassRebind : public test::Translclass_fixture {
 protected:
  std::string rebound(const T::class_expr* c, virtual_flag virt = virtual_flag::Concrete) {
    return oo_shown(Translclass::transl_class_rebind(top(), c, virt));
  }
};

TEST_F(ClassRebind, RenamingGivesTheOtherClassValueItself) {
  const T::class_expr* a = class_named("a", true);
  // Under constraints naming the class (through arrows) and opens, still the class itself.
  const T::class_expr* forms[] = {
      a,
      opened(a),
      typed_as(a, class_type_of(a)),
      typed_as(opened(a), arrow_to(class_type_of(a))),
  };
  for (const T::class_expr* c : forms) EXPECT_EQ(rebound(c), "a");
}

TEST_F(ClassRebind, ParametersAndArgumentsWrapTheOldObjectInitialiser) {
  const T::class_expr* a = class_named("a", true);
  // Field 0 applies the wrapper to the old object creator, field 1 wraps the old class
  // initialiser, fields 2 and 3 are the old ones.
  EXPECT_EQ(rebound(applied(a, {"x", "y"})),
            "(let\n"
            "  (new_init = (function obj_init self (apply obj_init self x y)) class =a a)\n"
            "  (makeblock 0 (apply new_init (field 0 class))\n"
            "    (function table\n"
            "      (let (env_init = (apply (field 1 class) table))\n"
            "        (function envs (apply new_init (apply env_init envs)))))\n"
            "    (field 2 class) (field 3 class)))");
  auto new_init = [&](const T::class_expr* c) {
    return shown(as<Llet>(Translclass::transl_class_rebind(top(), c, virtual_flag::Concrete))->arg);
  };
  // Parameters come after self; a variable pattern names its parameter, another is matched.
  // Lets around the whole definition are evaluated once, outside the function of self; a let
  // under a parameter for each object.
  EXPECT_EQ(new_init(fun_("p", "int", applied(a, {"x"}))),
            "(function obj_init self p (apply obj_init self x))");
  EXPECT_EQ(new_init(let_in("z", "x", fun_("(p, q)", "int * int", let_in("w", "y", applied(a, {"x"}))))),
            "(function obj_init\n"
            "  (let (z =[int] x)\n"
            "    (function self param\n"
            "      (let (q =a (field 1 param) p =a (field 0 param) w =[int] y)\n"
            "        (apply obj_init self x)))))");
}

TEST_F(ClassRebind, DefinitionsThatAreNotRebindings) {
  const T::class_expr* a = class_named("a", true);
  const T::class_expr* b = class_named("b", true);
  const T::class_expr* abstract = class_named("v");
  struct row {
    const char* what;
    const T::class_expr* c;
    virtual_flag virt;
    const char* expected;
  };
  const row rows[] = {
      {"a structure", structure({}), virtual_flag::Concrete, "0"},
      {"a structure under a parameter", fun_("p", "int", structure({})), virtual_flag::Concrete, "0"},
      {"a constraint to a signature", typed_as(a, signature_type()), virtual_flag::Concrete, "0"},
      {"a constraint naming another class", typed_as(a, class_type_of(b)), virtual_flag::Concrete, "0"},
      {"a concrete class rebinding one that cannot be instantiated", abstract, virtual_flag::Concrete, "0"},
      {"the same, virtual", abstract, virtual_flag::Virtual, "v"},
  };
  for (const row& r : rows) EXPECT_EQ(rebound(r.c, r.virt), r.expected) << r.what;
  // A class the environment does not know.
  const T::class_expr* unknown = cl(a->cl_desc, types_.env);
  EXPECT_EQ(rebound(unknown), "0");
}

TEST_F(ClassRebind, ARenamedClassRegistersNoCell) {
  const T::class_expr* a = class_named("a", true);
  const lambda* l = Translobj::oo_wrap(env_, true, [&] {
    return Translclass::transl_class(top(), {id("c")}, id("c"), {}, a, virtual_flag::Concrete);
  });
  EXPECT_EQ(shown(l), "a");
}

}  // namespace
}  // namespace tavik
