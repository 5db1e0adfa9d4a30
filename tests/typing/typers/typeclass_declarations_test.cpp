// Class declarations, class specifications, class type declarations and immediate objects typed
// from source as units: the signatures "-i" prints, recursive groups, the checks of a finished
// class (abbreviations, constructor types, generalisation, free variables, variances), the
// coercions of self to its class, and the module-typing start-up that all of it relies on.
#include <gtest/gtest.h>

#include <string>

#include "tavik/parsing/location.h"
#include "tavik/parsing/longident.h"
#include "tests/support/expression_source.h"
#include "tests/support/global_state.h"
#include "tests/support/module_source.h"
#include "tests/support/typing_source.h"
#include "tavik/typing/env/env.h"
#include "tavik/typing/typers/typeclass.h"
#include "tavik/typing/typers/typecore.h"
#include "tavik/typing/typers/typemod.h"
#include "tavik/typing/types/path.h"
#include "tavik/utils/clflags.h"
#include "tavik/utils/misc_fatal.h"

namespace tavik::typeclass_declarations_test {
namespace {

namespace src = test::module_source;

// The structure's simplified signature as "-i" prints it, or the report of its first error.
std::string structure(std::string_view source, std::string_view declarations = {}) {
  return src::typed(source, declarations);
}
// The same for an interface.
std::string interface(std::string_view source) {
  std::string out;
  std::string report = test::report_of([&] {
    const Env::t* env = src::env_with({});
    out = src::print_signature(env, Typemod::transl_signature(env, test::parse_interface(source))->sig_type);
  });
  return report.empty() ? out : report;
}

// What the bodies below use of a standard library.
constexpr const char* library = R"(
type 'a ref = { mutable contents : 'a }
external ref : 'a -> 'a ref = "%makemutable"
external ( + ) : int -> int -> int = "%addint"
external ( *. ) : float -> float -> float = "%mulfloat"
)";

std::string at(int from, int to) {
  return "File \"a.qx\", line 1, characters " + std::to_string(from) + "-" + std::to_string(to) +
         ":\nError: ";
}

struct unit_case {
  const char* source;
  std::string expected;
};

void expect_structures(std::initializer_list<unit_case> cases) {
  for (const unit_case& c : cases) EXPECT_EQ(structure(c.source, library), c.expected) << c.source;
}

class Typeclass_declarations : public test::Fresh_state {};

TEST_F(Typeclass_declarations, ClassesOfAUnit) {
  expect_structures({
      {"class point = object val x = 0 val mutable y = 1 method get = x method set v = y <- v end",
       "class point :\n  object\n    val x : int\n    val mutable y : int\n    method get : int\n"
       "    method set : int -> unit\n  end"},
      // Parameters, constructor arguments, `new` and method calls on the class's type.
      {"class ['a] cell (v : 'a) = object val mutable c = v method get = c method set x = c <- x "
       "end\nlet c = new cell 1\nlet g = c#get",
       "class ['a] cell :\n  'a -> object val mutable c : 'a method get : 'a method set : 'a -> "
       "unit end\nval c : int cell\nval g : int"},
      {"class c = fun ?(x = 1) ~y z -> object method s = x + y + z end\nlet o = (new c ~y:2 3)#s",
       "class c : ?x:int -> y:int -> int -> object method s : int end\nval o : int"},
      // Virtual classes and inheritance; an immediate object inheriting has the class's type.
      {"class virtual shape = object method virtual area : float method name = 1 end\n"
       "class square s = object inherit shape method area = s *. s end",
       "class virtual shape :\n  object method virtual area : float method name : int end\n"
       "class square : float -> object method area : float method name : int end"},
      {"class c (x : int) = object method x = x end class d = object inherit c 1 method y = 2 end "
       "let o = object inherit d end let s = o#x + o#y",
       "class c : int -> object method x : int end\nclass d : object method x : int method y : "
       "int end\nval o : d\nval s : int"},
      // Class types name the closed object type and, with "#", its open version.
      {"class type ct = object method m : int end\nlet f (x : ct) = x#m\nlet g (x : #ct) = x",
       "class type ct = object method m : int end\nval f : ct -> int\nval g : (#ct as 'a) -> "
       "'a"},
      // Type constraints between the parameters and the body.
      {"class ['a] c = object (self : 'a) method m : 'a = self end",
       "class ['a] c : object ('a) constraint 'a = < m : 'a; .. > method m : 'a end"},
      {"class ['a] c = object method m : int c = new c end",
       "class ['a] c : object constraint 'a = int method m : 'a c end"},
      // Classes in a functor body, applied, and used from outside.
      {"module type S = sig type t val v : t end\n"
       "module F (X : S) = struct class c = object method get = X.v end end\n"
       "module M = F (struct type t = int let v = 1 end)\nlet v = (new M.c)#get",
       "module type S = sig type t val v : t end\nmodule F : functor (X : S) -> sig class c : "
       "object method get : X.t end end\nmodule M : sig class c : object method get : int end "
       "end\nval v : int"},
  });
}

// Classes with functors, first-class modules and recursive modules in one unit.
TEST_F(Typeclass_declarations, UnitWithModulesOfEveryKind) {
  EXPECT_EQ(structure("module type Shape = sig class c : float -> object method area : float end "
                      "end\n"
                      "module Square = struct class c s = object method area = s *. s end end\n"
                      "module Scale (S : Shape) = struct class c k s = object inherit S.c (k *. s) "
                      "method k = k end end\n"
                      "module Big = Scale (Square)\n"
                      "let area (module S : Shape) x = (new S.c x)#area\n"
                      "let o = object method m = area (module Square : Shape) 2. end\n"
                      "module rec R : sig class c : object method next : R.c option end end = "
                      "struct class c = object method next : R.c option = None end end",
                      library),
            "module type Shape = sig class c : float -> object method area : float end end\n"
            "module Square : sig class c : float -> object method area : float end end\n"
            "module Scale :\n  functor (S : Shape) ->\n    sig\n      class c :\n        float -> "
            "float -> object method area : float method k : float end\n    end\n"
            "module Big :\n  sig\n    class c :\n      float -> float -> object method area : float "
            "method k : float end\n  end\n"
            "val area : (module Shape) -> float -> float\nval o : < m : float >\n"
            "module rec R : sig class c : object method next : R.c option end end");
}

TEST_F(Typeclass_declarations, RecursiveGroups) {
  // A class may create objects of a later one through its approximated constructor type (made
  // one level deeper in principal mode).
  for (bool principal : {false, true}) {
    Clflags::principal = principal;
    EXPECT_EQ(structure("class c1 = object method m = new c2 end and c2 = object method n = 1 end"),
              "class c1 : object method m : c2 end\nand c2 : object method n : int end");
  }
  Clflags::principal = false;
  expect_structures({
      // A class may inherit only from an earlier class of its group.
      {"class c1 = object inherit c2 end and c2 = object end",
       at(26, 28) + "The class c2 is not yet completely defined\n"},
      {"class c1 = object method a = 1 end and c2 = object inherit c1 method b = 2 end",
       "class c1 : object method a : int end\nand c2 : object method a : int method b : int "
       "end"},
      // The use of `new c2` in c1 fixed c2's constructor type before c2 was typed.
      {"class c1 = object method m : int = new c2 end and c2 = object end",
       at(46, 65) + "The expression \"new c2\" has type c2 but is used with type int\n"},
      {"class c = object method m = new d end and d = object method m = (new c)#m + 1 end",
       at(38, 81) + "The expression \"new d\" has type d but is used with type int\n"},
      // Variances are computed over the group.
      {"class ['a] c = object method m : 'a c -> unit = fun _ -> () end and ['b] d = object "
       "inherit [int] c end",
       "class ['a] c : object constraint 'a = int method m : 'a c -> unit end\nand [-'b] d : "
       "object method m : int c -> unit end"},
  });
}

TEST_F(Typeclass_declarations, ErrorsOfFinishedClasses) {
  expect_structures({
      {"class ['a, 'a] c = object end", at(11, 13) + "A type parameter occurs several times\n"},
      {"class c = object method m x = x end",
       at(0, 35) + "Some type variables are unbound in this type:\n         class c : object "
                   "method m : 'a -> 'a end\n       The method m has type 'a -> 'a where 'a is "
                   "unbound\n"},
      {"class c = let r = ref [] in object method get = r end",
       at(0, 53) + "The type of this class,\n       class c : object method get : '_weak1 list "
                   "ref end,\n       contains type variables that cannot be generalized\n"},
      {"class ['a] c = object constraint 'a = int method m : bool c = new c end",
       at(0, 71) + "The abbreviation c is used with parameters bool c\n       which are "
                   "incompatible with constraints int c\n"},
      {"class [+'a] c = object method m : 'a -> unit = fun _ -> () end",
       at(0, 62) + "In this definition, expected parameter variances are not satisfied.\n       "
                   "The 1st type parameter was expected to be covariant,\n       but it is "
                   "injective contravariant.\n"},
  });
}

TEST_F(Typeclass_declarations, CoercionsOfSelf) {
  expect_structures({
      {"class c = object (self) method m = (self :> c) end", "class c : object method m : c end"},
      {"class c = object (self : 'a) method f (g : 'a -> unit) = () method m = (self :> c) end",
       "class c : object ('a) method f : ('a -> unit) -> unit method m : c end"},
      // Self in a contravariant position: reported at the first of the two coercions.
      {"class c = object (self : 'a) method eq (o : 'a) = true method a = (self :> c) method b = "
       "(self :> c) end",
       at(66, 77) + "The type of self cannot be coerced to the type of the current class:\n"
                    "       < a : c; b : c; eq : c -> bool >.\nSome occurrences are "
                    "contravariant\n"},
      {"class c = object (self : 'a) method f (x : 'a ref) = () method m = (self :> c) end",
       "class c : object ('a) method f : 'a ref -> unit method m : c end"},
  });
}

TEST_F(Typeclass_declarations, SelfCoercionEntriesLeaveWithTheirBody) {
  EXPECT_EQ(structure("class c = object (self) method m = (self :> c) end", library),
            "class c : object method m : c end");
  EXPECT_TRUE(Typecore::self_coercions.empty());
  // The inner class's body fails while the outer one's entry is also on the list.
  EXPECT_EQ(structure("class c = object (self) method m = (self :> c) method k = let module M = "
                      "struct class d = object method z = 1 + true end end in 1 end",
                      library),
            at(112, 116) + "This expression has type bool but an expression was expected of type\n"
                           "         int\n");
  EXPECT_TRUE(Typecore::self_coercions.empty());
}

TEST_F(Typeclass_declarations, ClassTypesAndSpecifications) {
  EXPECT_EQ(structure("class type ct = object end\nlet x = new ct", library),
            "File \"a.qx\", line 2, characters 12-14:\nError: Unbound class ct\nHint: There is a "
            "class type named ct, but classes are not class types\n");
  EXPECT_EQ(interface("class c : object method m : int end\nclass type ct = object method n : c "
                      "end"),
            "class c : object method m : int end\nclass type ct = object method n : c end");
  EXPECT_EQ(interface("class c : int -> object method m : int end and d : object inherit c method "
                      "n : int end"),
            "class c : int -> object method m : int end\nand d : object method m : int method n : "
            "int end");
  // Recursive module types see the classes of their members approximated first.
  EXPECT_EQ(interface("module rec M : sig class c : object method m : N.t end end and N : sig "
                      "type t val o : M.c end"),
            "module rec M : sig class c : object method m : N.t end end\nand N : sig type t val "
            "o : M.c end");
}

TEST_F(Typeclass_declarations, ImmediateObjects) {
  expect_structures({
      {"let o = object (self) method m = 1 method n = self#m + 1 end let v = o#n",
       "val o : < m : int; n : int >\nval v : int"},
      {"let o = object (self) method me = self end", "val o : < me : 'a > as 'a"},
      {"class c = object method m = object method n = 1 end end",
       "class c : object method m : < n : int > end"},
      {"let o = object method virtual m : int end",
       at(8, 41) + "This object has virtual methods. The following methods are virtual : m\n"},
  });
  // Each class and each immediate object takes the next class number.
  Typeclass::class_counter = 0;
  EXPECT_EQ(structure("class a = object end and b = object end let o = object end"),
            "class a : object  end\nand b : object  end\nval o : <  >");
  EXPECT_EQ(Typeclass::class_counter, 3);
}

TEST_F(Typeclass_declarations, StartUpFillsTheForwardReferences) {
  EXPECT_EQ(Typecore::type_object_ref, &Typeclass::type_object);
  // A module opened in a pattern goes through the open adapter of module typing.
  EXPECT_EQ(structure("module M = struct type t = A | B end let f = function M.(A) -> 1 | _ -> 2"),
            "module M : sig type t = A | B end\nval f : M.t -> int");
  const Env::t* env = src::env_with({});
  Typecore::reset_module_refs();
  const Parsetree::module_expr* empty =
      as<Parsetree::Pexp_letmodule>(test::expression_source::parse("let module M = struct end in 1")
                                        ->pexp_desc)
          ->mod;
  EXPECT_THROW(Typecore::type_module_ref(env, empty), Assert_failure);
  Typemod::init();
  auto [typed, shape] = Typecore::type_module_ref(env, empty);
  ASSERT_NE(typed, nullptr);
  const auto* sg = dyn_as<Types::Mty_signature>(typed->mod_type);
  ASSERT_NE(sg, nullptr);
  EXPECT_TRUE(sg->sig.empty());
}

}  // namespace
}  // namespace tavik::typeclass_declarations_test
