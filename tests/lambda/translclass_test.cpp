#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tavik/lambda/translclass.h"
#include "tavik/lambda/translcore.h"
#include "tavik/lambda/translobj.h"
#include "tests/lambda/translclass_fixture.h"
#include "tavik/typing/types/btype.h"
#include "tavik/typing/types/path.h"
#include "tavik/utils/clflags.h"
#include "tavik/utils/format.h"

namespace tavik {
namespace {

namespace T = Typedtree;
using namespace Lambda;
using Asttypes::virtual_flag;

class ClassTranslation : public test::Translclass_fixture {
 protected:
  arena_list<interned_string> names(const std::vector<std::string>& l) {
    std::vector<interned_string> out;
    for (const std::string& n : l) out.push_back(interned_string(n));
    return arena_.make_list(out);
  }
  // The class value of the first class of `ids`, or the object when there are none.
  std::string translated_class(const T::class_expr* c, std::vector<const Ident::t*> ids,
                               const std::vector<std::string>& publics,
                               virtual_flag virt = virtual_flag::Concrete) {
    const Ident::t* cid = ids.empty() ? id("object") : ids[0];
    return oo_shown(Translclass::transl_class(top(), ids, cid, names(publics), c, virt));
  }
  // The same inside code that may run several times (a functor body, a function), whose
  // environment is `outer`.
  std::string cached_class(const Env::t* outer, const T::class_expr* c, std::vector<const Ident::t*> ids,
                           const std::vector<std::string>& publics,
                           virtual_flag virt = virtual_flag::Concrete) {
    std::string out;
    Translobj::oo_wrap(outer, true, [&] {
      out = translated_class(c, ids, publics, virt);
      return lambda_unit();
    });
    return out;
  }
  // The identifier of a value the fixture declares.
  const Ident::t* value_id(std::string_view name) {
    return Path::head(as<T::Texp_ident>(src(name)->exp_desc)->path);
  }
};

TEST_F(ClassTranslation, ImmediateObjectAtTopLevel) {
  const T::class_expr* obj = structure({method("m", "fun self -> (x, y)")}, {"m"});
  // The table is bound to the class identifier, the class initialiser runs, and the object
  // initialiser is applied to the unit environment; the cell is bound but never used.
  const char* expected =
      "(let\n"
      "  (object_tables =o (makemutable 0 0 0 0)\n"
      "   class = (apply create_table shared)\n"
      "   obj_init =\n"
      "     (let (m = (apply get_method_label class #\"m\"))\n"
      "       (seq\n"
      "         (apply set_method class m\n"
      "           (function self (makeblock 0 (int,int) x y)))\n"
      "         (function env (apply create_object_opt 0 class)))))\n"
      "  (seq (apply init_class class) (apply obj_init 0)))";
  EXPECT_EQ(translated_class(obj, {}, {"m"}), expected);
  // Expression translation reaches it through its forward reference.
  EXPECT_EQ(oo_shown(Translcore::transl_object(top(), id("object"), names({"m"}), obj)), expected);
}

TEST_F(ClassTranslation, ClassesAtTopLevel) {
  const T::class_expr* c = structure({val("v", id("v"), "x")});
  // A class that refers to no class of its group: "make_class".
  EXPECT_EQ(translated_class(c, {id("c")}, {}),
            "(let\n"
            "  (c_tables =o (makemutable 0 0 0 0)\n"
            "   c_init =\n"
            "     (function class\n"
            "       (let (v = (apply new_variable class #\"v\"))\n"
            "         (function env self\n"
            "           (let\n"
            "             (self = (apply create_object_opt self class))\n"
            "             (seq (setfield_imm_computed self v x) self))))))\n"
            "  (apply make_class 0 c_init))");
  // One that refers to a class of its group builds its table: fields 0 and 2 come from the
  // environment initialiser, field 3 is the unit value.
  EXPECT_EQ(translated_class(c, {id("c"), value_id("x")}, {}),
            "(let\n"
            "  (c_tables =o (makemutable 0 0 0 0)\n"
            "   c_init =\n"
            "     (function class\n"
            "       (let (v = (apply new_variable class #\"v\"))\n"
            "         (function env self\n"
            "           (let\n"
            "             (self = (apply create_object_opt self class))\n"
            "             (seq (setfield_imm_computed self v x) self)))))\n"
            "   table = (apply create_table 0)\n"
            "   env_init = (apply c_init table))\n"
            "  (seq (apply init_class table)\n"
            "    (makeblock 0 (apply env_init 0) c_init env_init 0)))");
  // A virtual class only has its class initialiser.
  EXPECT_EQ(translated_class(structure({}), {id("c")}, {}, virtual_flag::Virtual),
            "(let (c_tables =o (makemutable 0 0 0 0))\n"
            "  (makeblock 0 0\n"
            "    (function class\n"
            "      (function env self\n"
            "        (apply create_object_opt self class)))\n"
            "    0 0))");
}

TEST_F(ClassTranslation, CachedClasses) {
  const T::class_expr* c = structure({});
  // The table is built on the first evaluation only, kept in field 0 of the cell (with the
  // class initialiser in field 1 for a concrete class), and each evaluation gives the value
  // made with its own environment; each object gets the environment's method part in its slot.
  EXPECT_EQ(cached_class(env_, c, {id("c")}, {}),
            "(let (cached =a c_tables)\n"
            "  (seq\n"
            "    (if (field 0 cached) 0\n"
            "      (let\n"
            "        (c_init =\n"
            "           (function class\n"
            "             (let\n"
            "               (env =o (apply new_variable class #\"\"))\n"
            "               (function env\n"
            "                 (let (env =a env env' =a env)\n"
            "                   (function self\n"
            "                     (let\n"
            "                       (self =\n"
            "                          (apply create_object_opt self\n"
            "                            class))\n"
            "                       (seq\n"
            "                         (ifused env (setfield_ptr_computed self env env'))\n"
            "                         self))))))))\n"
            "        (apply make_class_store 0 c_init cached)))\n"
            "    (let (envs =o 0)\n"
            "      (makeblock 0 (apply (field 0 cached) 0) (field 1 cached)\n"
            "        (field 0 cached) 0))))");
  EXPECT_EQ(cached_class(env_, c, {id("c")}, {}, virtual_flag::Virtual),
            "(let (cached =a c_tables)\n"
            "  (seq\n"
            "    (if (field 0 cached) 0\n"
            "      (setfield_ptr 0 cached\n"
            "        (function class\n"
            "          (let (env =o (apply new_variable class #\"\"))\n"
            "            (function env\n"
            "              (let (env =a env env' =a env)\n"
            "                (function self\n"
            "                  (let\n"
            "                    (self =\n"
            "                       (apply create_object_opt self class))\n"
            "                    (seq (ifused env (setfield_ptr_computed self env env'))\n"
            "                      self)))))))))\n"
            "    (let (envs =o 0) (makeblock 0 0 (field 0 cached) 0 0))))");
  // An immediate object keeps its object initialiser in the cell and applies it.
  EXPECT_EQ(cached_class(env_, c, {}, {}),
            "(let (cached =a object_tables)\n"
            "  (seq\n"
            "    (if (field 0 cached) 0\n"
            "      (let\n"
            "        (class = (apply create_table 0)\n"
            "         env_init =\n"
            "           (let (env =o (apply new_variable class #\"\"))\n"
            "             (function env\n"
            "               (let\n"
            "                 (env =a env\n"
            "                  env' =a env\n"
            "                  self = (apply create_object_opt 0 class))\n"
            "                 (seq (ifused env (setfield_ptr_computed self env env'))\n"
            "                   self)))))\n"
            "        (seq (apply init_class class)\n"
            "          (setfield_ptr 0 cached env_init))))\n"
            "    (let (envs =o 0) (apply (field 0 cached) 0))))");
  // With native code instrumented for fuzzing the cache is never used.
  Clflags::native_code = true;
  Clflags::afl_instrument = true;
  const std::string rebuilt = cached_class(env_, c, {}, {});
  Clflags::native_code = false;
  Clflags::afl_instrument = false;
  EXPECT_EQ(rebuilt.find("(if (field 0 cached)"), std::string::npos) << rebuilt;
  EXPECT_EQ(rebuilt.rfind("(let (cached =a object_tables)\n  (seq\n    (let\n", 0), 0u) << rebuilt;
}

TEST_F(ClassTranslation, CacheKeysAreTheLocalInheritedClasses) {
  const T::class_expr* global = class_named("g");
  const Env::t* outer = env_;
  const T::class_expr* local = class_named("l");
  auto head = [](const std::string& term) { return term.substr(0, term.find("(seq")); };
  // A class whose path starts with an identifier of the class's own surroundings (a functor
  // parameter, say) may change between evaluations: its class initialiser keys the cell.
  EXPECT_EQ(head(cached_class(outer, structure({inherit(global), inherit(local)}), {id("c")}, {})),
            "(let\n"
            "  (cached =\n"
            "     (apply lookup_tables c_tables\n"
            "       (makeblock 0 (field 1 l))))\n"
            "  ");
  EXPECT_EQ(head(cached_class(outer, structure({inherit(global)}), {id("c")}, {})),
            "(let (cached =a c_tables)\n  ");
}

TEST_F(ClassTranslation, EnvironmentsOfCachedClasses) {
  const Env::t* outer = env_;
  env_ = test::declare(env_, "val n : int\nval k : int");
  const T::class_expr* a = class_named("a");
  Clflags::unique_ids = true;
  // Methods read the outer values from the method part of the environment (an identifier read
  // by several methods keeps its field; fields follow the order in which methods are met, the
  // last first); the object initialiser reads them from fields 1, 2, ... of the environment
  // block, and the inherited class's environment follows.
  const T::class_expr* c = structure(
      {val("v", id("v"), "n"), method("m", "fun self -> (n, k)"), method("p", "fun self -> (k, 2)"), inherit(a)},
      {"m", "p"});
  EXPECT_EQ(ranked(cached_class(outer, c, {id("c")}, {"m", "p"})),
            "(let\n"
            "  (cached/24 =\n"
            "     (apply lookup_tables c_tables/8\n"
            "       (makeblock 0 (field 1 a/2))))\n"
            "  (seq\n"
            "    (if (field 0 cached/24) 0\n"
            "      (let\n"
            "        (c_init/22 =\n"
            "           (function class/12\n"
            "             (let\n"
            "               (env/9 =o\n"
            "                  (apply new_variable class/12 #\"\")\n"
            "                ids/19 =\n"
            "                  (apply new_methods_variables class/12\n"
            "                    shared/20 shared/21)\n"
            "                p/7 =o (field 0 ids/19)\n"
            "                m/6 =o (field 1 ids/19)\n"
            "                v/3 =o (field 2 ids/19))\n"
            "               (seq\n"
            "                 (apply set_methods class/12\n"
            "                   (makeblock 0 m/6\n"
            "                     (function self/4\n"
            "                       (let (env/18 =a (field_computed self/4 env/9))\n"
            "                         (makeblock 0 (int,int) (field 1 env/18)\n"
            "                           (field 0 env/18))))\n"
            "                     p/7\n"
            "                     (function self/5\n"
            "                       (let (env/17 =a (field_computed self/5 env/9))\n"
            "                         (makeblock 0 (int,int) (field 0 env/17) 2)))))\n"
            "                 (let (obj_init/16 = (apply (field 1 a/2) class/12))\n"
            "                   (function env/14\n"
            "                     (let\n"
            "                       (env/10 =a (field 0 env/14)\n"
            "                        env'/11 =a (field 0 env/10))\n"
            "                       (function self/13\n"
            "                         (let\n"
            "                           (self/15 =\n"
            "                              (apply create_object_opt\n"
            "                                self/13 class/12))\n"
            "                           (seq\n"
            "                             (seq\n"
            "                               (setfield_imm_computed self/15 v/3\n"
            "                                 (field 1 env/10))\n"
            "                               (apply obj_init/16 (field 1 env/14) self/15)\n"
            "                               (ifused env/9\n"
            "                                 (setfield_ptr_computed self/15 env/9\n"
            "                                   env'/11)))\n"
            "                             (apply run_initializers_opt\n"
            "                               self/13 self/15 class/12)))))))))))\n"
            "        (apply make_class_store shared/25 c_init/22\n"
            "          cached/24)))\n"
            "    (let\n"
            "      (envs/23 =o\n"
            "         (makeblock 0 (makeblock 0 (makeblock 0 k/1 n/0) n/0)\n"
            "           (field 3 a/2)))\n"
            "      (makeblock 0 (apply (field 0 cached/24) envs/23) (field 1 cached/24)\n"
            "        (field 0 cached/24) envs/23))))");
}

TEST_F(ClassTranslation, MethodCode) {
  const Env::t* outer = env_;
  env_ = test::declare(env_, "val n : int");
  // A method that only reads the environment has a built-in shape (get_env: 2, the slot, the
  // field), unless debugging information is requested; an initialiser never has one; a method
  // that uses nothing outside keeps its body.
  const T::class_expr* c = structure(
      {method("m", "fun self -> n"), initializer("fun self -> n"), method("p", "fun self -> (x, y)")},
      {"m", "p"});
  const std::string optimised = cached_class(outer, c, {id("c")}, {"m", "p"});
  EXPECT_NE(optimised.find("(makeblock 0 m 2 env 0 p\n"), std::string::npos) << optimised;
  EXPECT_NE(optimised.find("(apply add_initializer class\n"
                           "                   (function self\n"
                           "                     (let (env =a (field_computed self env)) (field 0 env))))"),
            std::string::npos)
      << optimised;
  EXPECT_NE(optimised.find("(function self (makeblock 0 (int,int) x y))"), std::string::npos) << optimised;
  Clflags::debug = true;
  const std::string debug = cached_class(outer, c, {id("c")}, {"m", "p"});
  Clflags::debug = false;
  EXPECT_EQ(debug.find("(makeblock 0 m 2 env 0"), std::string::npos) << debug;
}

TEST_F(ClassTranslation, LabelClash) {
  ASSERT_EQ(Btype::hash_variant("bd__"), Btype::hash_variant("caaq0"));
  const T::expression* at = src("x");
  const T::class_expr* c = arena_.make(T::class_expr{.cl_desc = structure({})->cl_desc,
                                                     .cl_loc = at->exp_loc,
                                                     .cl_type = nullptr,
                                                     .cl_env = env_,
                                                     .cl_attributes = {}});
  // The later of the two names in the given order is named first.
  EXPECT_EQ(test::report_of([&] { translated_class(c, {id("c")}, {"m", "bd__", "n", "caaq0"}); }),
            "File \"a.qx\", line 1, characters 0-1:\n"
            "Error: Method labels `caaq0' and `bd__' are incompatible. Change one of them.\n");
  try {
    translated_class(c, {}, {"caaq0", "bd__"});
    ADD_FAILURE() << "no clash";
  } catch (const Translclass::Error& e) {
    EXPECT_EQ(e.err().first, "bd__");
    EXPECT_EQ(e.err().second, "caaq0");
  }
  // The wrap is left as it was: a class translated after the error is at top level again.
  EXPECT_NE(translated_class(c, {id("c")}, {}).find("(apply make_class"), std::string::npos);
}

}  // namespace
}  // namespace tavik
