// Small programs from source text through the parser, the module typer and module translation,
// as units, store-mode units and toplevel phrases, compared as printed terms.
#include <gtest/gtest.h>

#include <regex>
#include <string>
#include <string_view>

#include "tests/lambda/oo_runtime.h"
#include "tests/lambda/translmod_fixture.h"
#include "tavik/utils/clflags.h"
#include "tavik/utils/load_path.h"

namespace tavik {
namespace {

namespace T = Typedtree;
using test::Translmod_fixture;

// Declarations the programs below use in place of a standard library.
constexpr std::string_view prelude =
    "external raise : exn -> 'a = \"%raise\" "
    "external ( + ) : int -> int -> int = \"%addint\" "
    "external ( > ) : 'a -> 'a -> bool = \"%greaterthan\" ";

// Takes source text through parsing and typing and translates it in up to three ways: as a
// bytecode unit, as a store-mode unit with the native-code flag set, and as a toplevel phrase.
// Each helper types the text afresh, so the three results share no typed tree, and check compares
// all three with one table entry. The native-code flag is global state, held for a scope by
// native_. Exit labels and the numbers after "self-" go on counting from one translation to the
// next within a test, so the order of calls is part of the expected text.
class SourceTranslation : public Translmod_fixture {
 protected:
  // The base class creates the directory, load path and initial environment first. The interface
  // of the object run-time library is then added to the same directory, so that class terms can
  // refer to it.
  void SetUp() override {
    Translmod_fixture::SetUp();
    test::oo_runtime::write_interface(dir_.path());
    // Registers the directory again now that it holds a second interface; the base call ran before
    // that file was written.
    Load_path::init({dir_.path()});
  }
  // Two renamings in a row: mod_shown turns the recursive-module primitives into init_mod and
  // update_mod, then the object run-time values get their names, such as make_class or
  // create_object_opt. Comparing with plain mod_shown output would leave the latter unnamed.
  static std::string named(const Lambda::lambda* l) { return test::oo_runtime::named(mod_shown(l)); }

  // Bytecode unit "Foo", under the interface `intf` when given.
  std::string unit(std::string_view source, std::string_view intf = {}) {
    const T::structure* s = typed(source);
    // An empty interface text means no interface, so the identity coercion exports the whole
    // structure. With an interface, the coercion is computed from the signature inferred for this
    // very structure, so both must come from the same call to typed.
    return named(Translmod::transl_implementation("Foo", s, intf.empty() ? identity() : coercion_to(s, intf)).code);
  }
  // Native-code unit "Foo" in store mode.
  std::string store(std::string_view source, std::string_view intf = {}) {
    const T::structure* s = typed(source);
    // Typing and the interface coercion are finished before the flag changes below, so just
    // translation and printing run as native code.
    const T::module_coercion* c = intf.empty() ? identity() : coercion_to(s, intf);
    // The flag is cleared when the function returns, after the result string has been built, and
    // also when translation throws. UnsafeRecursiveCycle relies on the second case: its store call
    // fails, and the phrase call after it must again run with the flag off.
    native_ scope;
    return named(Translmod::transl_store_implementation("Foo", s, c).code);
  }
  // A toplevel phrase; unique toplevel names print as "name/n".
  std::string phrase(std::string_view source) {
    // The number after the slash depends on how many identifiers were created before, so it is
    // replaced by "n": "M/12" becomes "M/n". Names without a slash, such as "x" for a let-bound
    // value or "A" for a recursive module, are left alone, which lets the tables tell the two
    // kinds apart.
    static const std::regex unique(R"re("(\w+)/[0-9]+")re");
    return std::regex_replace(named(Translmod::transl_toplevel_definition(typed(source))), unique,
                              "\"$1/n\"");
  }
  // Holds the global native-code flag on for the lifetime of an object, so that a failing
  // translation cannot leave it set for later calls.
  struct native_ {
    native_() { Clflags::native_code = true; }
    // Stores false and not the earlier value, so these scopes must not be nested: the end of an
    // inner one would switch the rest of the outer one to bytecode.
    ~native_() { Clflags::native_code = false; }
  };

  struct program {
    // Borrowed pointers: a source built at run time has to stay alive until check returns.
    const char* source;
    // Expected bytecode term. The whole unit is one setglobal of Foo whose innermost body is the
    // block of exported values, and definitions refer to each other as local variables.
    const char* unit;
    // Expected store-mode term. An exported definition is written into its field of (global Foo!)
    // after it is computed, and later items usually read it back from there: the third definition
    // of a unit lands in field 2.
    const char* store;
    // Expected phrase term. (field 1 (global Ziridid!)) is applied to a name and a value to
    // publish a definition, and (field 0 (global Ziridid!)) is applied to the name where a later
    // item needs it.
    const char* phrase;
  };
  // The order unit, store, phrase is fixed by the running counters: the first match program
  // expects exit 1 in the unit, exit 2 in store mode and exit 3 in the phrase. Swapping the calls,
  // or adding a translation between them, changes those numbers even though the terms stay
  // equivalent.
  void check(const program& p) {
    EXPECT_EQ(unit(p.source), p.unit) << p.source;
    EXPECT_EQ(store(p.source), p.store) << p.source;
    EXPECT_EQ(phrase(p.source), p.phrase) << p.source;
  }
};

// A binding whose module type has a shape gets a placeholder from init_mod, then its real body
// through update_mod; the others are bound directly in between. The bodies refer to each other by
// variable, so A can call B although B is bound after A's placeholder. Fields of the unit are
// written after the updates, once the modules are complete.
TEST_F(SourceTranslation, RecursiveModules) {
  // In the first program the 44 passed to init_mod is the column of A's struct keyword, and z, the
  // third definition, goes to field 2 and reads A.f as field 0 of field 0. In the second, type t
  // takes no shape entry, sub-module B gives [0: [0: 0]] and the lazy l gives 1. Store and phrase
  // terms carry no module-defn event for a toplevel module, while the nested B keeps one, under
  // Foo.A in a unit and under A in a phrase.
  const program cases[] = {
      // B has a plain value: no shape, bound directly after A's placeholder; later uses of A
      // and B read the unit's fields in store mode.
      {"module rec A : sig val f : int -> int end = struct let f x = B.g x end "
       "and B : sig val g : int -> int val v : int end = struct let g x = A.f x let v = 1 end "
       "let z = A.f B.v",
       "(setglobal Foo!\n"
       "  (let\n"
       "    (A =\n"
       "       (apply init_mod [0: \"a.qx\" 1 44]\n"
       "         [0: [0: 0]])\n"
       "     B =\n"
       "       (module-defn(B) Foo a.qx(1):71-156\n"
       "         (let (g = (function x[int] : int (apply (field 0 A) x)) v =[int] 1)\n"
       "           (makeblock 0 g v))))\n"
       "    (seq\n"
       "      (apply update_mod [0: [0: 0]] A\n"
       "        (module-defn(A) Foo a.qx(1):0-70\n"
       "          (let (f = (function x[int] : int (apply (field 0 B) x)))\n"
       "            (makeblock 0 f))))\n"
       "      (let (z =[int] (apply (field 0 A) (field 1 B))) (makeblock 0 A B z)))))",
       "(let\n"
       "  (A =\n"
       "     (apply init_mod [0: \"a.qx\" 1 44] [0: [0: 0]])\n"
       "   B =\n"
       "     (let (g = (function x[int] : int (apply (field 0 A) x)) v =[int] 1)\n"
       "       (makeblock 0 g v)))\n"
       "  (seq\n"
       "    (apply update_mod [0: [0: 0]] A\n"
       "      (let (f = (function x[int] : int (apply (field 0 B) x)))\n"
       "        (makeblock 0 f)))\n"
       "    (setfield_ptr(root-init) 0 (global Foo!) A)\n"
       "    (setfield_ptr(root-init) 1 (global Foo!) B)\n"
       "    (let\n"
       "      (z =[int]\n"
       "         (apply (field 0 (field 0 (global Foo!)))\n"
       "           (field 1 (field 1 (global Foo!)))))\n"
       "      (setfield_ptr(root-init) 2 (global Foo!) z))\n"
       "    0))",
       "(seq\n"
       "  (let\n"
       "    (A =\n"
       "       (apply init_mod [0: \"a.qx\" 1 44]\n"
       "         [0: [0: 0]])\n"
       "     B =\n"
       "       (let (g = (function x[int] : int (apply (field 0 A) x)) v =[int] 1)\n"
       "         (makeblock 0 g v)))\n"
       "    (seq\n"
       "      (apply update_mod [0: [0: 0]] A\n"
       "        (let (f = (function x[int] : int (apply (field 0 B) x)))\n"
       "          (makeblock 0 f)))\n"
       "      (apply (field 1 (global Ziridid!)) \"A\" A)\n"
       "      (apply (field 1 (global Ziridid!)) \"B\" B)))\n"
       "  (let\n"
       "    (B = (apply (field 0 (global Ziridid!)) \"B\")\n"
       "     A = (apply (field 0 (global Ziridid!)) \"A\")\n"
       "     z =[int] (apply (field 0 A) (field 1 B)))\n"
       "    (apply (field 1 (global Ziridid!)) \"z\" z)))"},
      // Shapes of types, a sub-module and a lazy value; a functor is bound directly.
      {"module rec A : sig type t module B : sig val f : int -> int end val l : int lazy_t end = "
       "struct type t = int module B = struct let f x = x end let l = lazy 1 end "
       "and F : functor (X : sig end) -> sig end = functor (X : sig end) -> struct end",
       "(setglobal Foo!\n"
       "  (let\n"
       "    (A =\n"
       "       (apply init_mod [0: \"a.qx\" 1 89]\n"
       "         [0: [0: [0: [0: 0]] 1]])\n"
       "     F =\n"
       "       (module-defn(F) Foo a.qx(1):162-240\n"
       "         (function X is_a_functor (let (X =a X) (makeblock 0)))))\n"
       "    (seq\n"
       "      (apply update_mod [0: [0: [0: [0: 0]] 1]] A\n"
       "        (module-defn(A) Foo a.qx(1):0-161\n"
       "          (let\n"
       "            (B =\n"
       "               (module-defn(B) Foo.A a.qx(1):109-142\n"
       "                 (let (f = (function x x)) (makeblock 0 f)))\n"
       "             l = 1)\n"
       "            (makeblock 0 B l))))\n"
       "      (makeblock 0 A F))))",
       "(let\n"
       "  (A =\n"
       "     (apply init_mod [0: \"a.qx\" 1 89]\n"
       "       [0: [0: [0: [0: 0]] 1]])\n"
       "   F = (function X is_a_functor (let (X =a X) (makeblock 0))))\n"
       "  (seq\n"
       "    (apply update_mod [0: [0: [0: [0: 0]] 1]] A\n"
       "      (let\n"
       "        (B =\n"
       "           (module-defn(B) Foo.A a.qx(1):109-142\n"
       "             (let (f = (function x x)) (makeblock 0 f)))\n"
       "         l = 1)\n"
       "        (makeblock 0 B l)))\n"
       "    (setfield_ptr(root-init) 0 (global Foo!) A)\n"
       "    (setfield_ptr(root-init) 1 (global Foo!) F) 0))",
       "(let\n"
       "  (A =\n"
       "     (apply init_mod [0: \"a.qx\" 1 89]\n"
       "       [0: [0: [0: [0: 0]] 1]])\n"
       "   F = (function X is_a_functor (let (X =a X) (makeblock 0))))\n"
       "  (seq\n"
       "    (apply update_mod [0: [0: [0: [0: 0]] 1]] A\n"
       "      (let\n"
       "        (B =\n"
       "           (module-defn(B) A a.qx(1):109-142\n"
       "             (let (f = (function x x)) (makeblock 0 f)))\n"
       "         l = 1)\n"
       "        (makeblock 0 B l)))\n"
       "    (apply (field 1 (global Ziridid!)) \"A\" A)\n"
       "    (apply (field 1 (global Ziridid!)) \"F\" F)))"},
      // "_": evaluated and ignored between the placeholders and the updates.
      {"module rec _ : sig end = struct end and A : sig val f : int -> int end = struct let f x = x end",
       "(setglobal Foo!\n"
       "  (let\n"
       "    (A =\n"
       "       (apply init_mod [0: \"a.qx\" 1 73]\n"
       "         [0: [0: 0]]))\n"
       "    (seq (ignore (makeblock 0))\n"
       "      (apply update_mod [0: [0: 0]] A\n"
       "        (module-defn(A) Foo a.qx(1):36-95\n"
       "          (let (f = (function x x)) (makeblock 0 f))))\n"
       "      (makeblock 0 A))))",
       "(let\n"
       "  (A =\n"
       "     (apply init_mod [0: \"a.qx\" 1 73] [0: [0: 0]]))\n"
       "  (seq (ignore (makeblock 0))\n"
       "    (apply update_mod [0: [0: 0]] A\n"
       "      (let (f = (function x x)) (makeblock 0 f)))\n"
       "    (setfield_ptr(root-init) 0 (global Foo!) A) 0))",
       "(let\n"
       "  (A =\n"
       "     (apply init_mod [0: \"a.qx\" 1 73] [0: [0: 0]]))\n"
       "  (seq (ignore (makeblock 0))\n"
       "    (apply update_mod [0: [0: 0]] A\n"
       "      (let (f = (function x x)) (makeblock 0 f)))\n"
       "    (apply (field 1 (global Ziridid!)) \"A\" A)))"},
  };
  for (const program& p : cases) check(p);
}

// The interface hides f from A, but z = A.f still needs it. The module thus exists in two layouts
// at once: f, g inside the unit and g alone for its users.
TEST_F(SourceTranslation, RecursiveModuleUnderInterface) {
  // Exported narrowed: stored converted, while the rest of the unit keeps the whole module.
  const char* source =
      "module rec A : sig val f : int -> int val g : int -> int end = "
      "struct let f x = x let g x = f x end let z = A.f";
  const char* intf = "module A : sig val g : int -> int end val z : int -> int";
  // The shape [0: [0: 0 0]] has an entry for f as well as for g, so the interface does not narrow
  // the placeholder. Narrowing happens in the final block, where (makeblock 0 (field 1 A)) moves g
  // from index 1 to index 0.
  EXPECT_EQ(unit(source, intf),
            "(setglobal Foo!\n"
            "  (let\n"
            "    (A =\n"
            "       (apply init_mod [0: \"a.qx\" 1 63]\n"
            "         [0: [0: 0 0]]))\n"
            "    (seq\n"
            "      (apply update_mod [0: [0: 0 0]] A\n"
            "        (module-defn(A) Foo a.qx(1):0-99\n"
            "          (let (f = (function x x) g = (function x (apply f x)))\n"
            "            (makeblock 0 f g))))\n"
            "      (let (z = (field 0 A)) (makeblock 0 (makeblock 0 (field 1 A)) z)))))");
  // Field 0 of the global receives the narrowed block, so z must read f from the local variable A.
  // Going through the global, as store mode does for modules exported whole, would find g at index
  // 0 in place of f.
  EXPECT_EQ(store(source, intf),
            "(let\n"
            "  (A =\n"
            "     (apply init_mod [0: \"a.qx\" 1 63]\n"
            "       [0: [0: 0 0]]))\n"
            "  (seq\n"
            "    (apply update_mod [0: [0: 0 0]] A\n"
            "      (let (f = (function x x) g = (function x (apply f x)))\n"
            "        (makeblock 0 f g)))\n"
            "    (setfield_ptr(root-init) 0 (global Foo!) (makeblock 0 (field 1 A)))\n"
            "    (let (z = (field 0 A)) (setfield_ptr(root-init) 1 (global Foo!) z)) 0))");
}

// Neither module type offers a shape, since x and y are plain integers, and each body needs the
// other. No order of evaluation exists, so translation reports the cycle instead of producing a
// term.
TEST_F(SourceTranslation, UnsafeRecursiveCycle) {
  const char* source =
      "module rec A : sig val x : int end = struct let x = B.y end "
      "and B : sig val y : int end = struct let y = A.x end";
  // Characters 37-59 are A's body, "struct let x = B.y end". The two ranges that follow, 19-30 and
  // 72-83, are the value declarations in the two module types. The cycle is listed from the first
  // binding back to itself.
  const std::string report =
      "File \"a.qx\", line 1, characters 37-59:\n"
      "Error: Cannot safely evaluate the definition of the following cycle\n"
      "       of recursively-defined modules: A -> B -> A.\n"
      "       There are no safe modules in this cycle (see manual section 10.2).\n"
      "File \"a.qx\", line 1, characters 19-30:\n"
      "  Module A defines an unsafe value, x .\n"
      "File \"a.qx\", line 1, characters 72-83:\n"
      "  Module B defines an unsafe value, y .\n";
  EXPECT_EQ(test::report_of([&] { unit(source); }), report);
  // This call fails while the native-code flag is set; unwinding clears it, and the phrase call
  // below starts in bytecode mode like the first one.
  EXPECT_EQ(test::report_of([&] { store(source); }), report);
  EXPECT_EQ(test::report_of([&] { phrase(source); }), report);
}

// The opened module is bound to a variable that prints as open, and its names are rebound from its
// fields. How it is bound depends on the expression: a constrained path becomes an alias (=a),
// because reading it again costs nothing, while a functor application gets a strict binding so
// that the functor is applied once and x is a field of that single result. A bare path adds no
// definitions to the unit, so y reads x through M.
TEST_F(SourceTranslation, Opens) {
  // Store mode puts the hidden values of an opened structure after the exported fields. In the
  // first program x, z and y own fields 0 to 2, so the structure's own x and z go to 3 and 4; they
  // are read back from there and stored again in 0 and 1, and y then reads field 0. In the second,
  // M, x and y take 0 to 2 and the x inside M takes 3. The phrase form publishes x and z from the
  // local open, and an open of a bare path leaves just a 0 in the sequence.
  const program cases[] = {
      // A structure: its values stored in fields of their own, then rebound to the opened names.
      {"open struct let x = 1 let z = 2 end let y = x",
       "(setglobal Foo!\n"
       "  (let\n"
       "    (open = (let (x =[int] 1 z =[int] 2) (makeblock 0 x z))\n"
       "     x =a (field 0 open)\n"
       "     z =a (field 1 open)\n"
       "     y =[int] x)\n"
       "    (makeblock 0 x z y)))",
       "(seq\n"
       "  (seq (let (x =[int] 1) (setfield_ptr(root-init) 3 (global Foo!) x))\n"
       "    (let (z =[int] 2) (setfield_ptr(root-init) 4 (global Foo!) z)) 0)\n"
       "  (let (x =a (field 3 (global Foo!)))\n"
       "    (seq (setfield_ptr(root-init) 0 (global Foo!) x)\n"
       "      (let (z =a (field 4 (global Foo!)))\n"
       "        (seq (setfield_ptr(root-init) 1 (global Foo!) z)\n"
       "          (let (y =[int] (field 0 (global Foo!)))\n"
       "            (setfield_ptr(root-init) 2 (global Foo!) y))\n"
       "          0)))))",
       "(seq\n"
       "  (let (open = (let (x =[int] 1 z =[int] 2) (makeblock 0 x z)))\n"
       "    (seq (apply (field 1 (global Ziridid!)) \"x\" (field 0 open))\n"
       "      (apply (field 1 (global Ziridid!)) \"z\" (field 1 open)) 0))\n"
       "  (let (x = (apply (field 0 (global Ziridid!)) \"x\") y =[int] x)\n"
       "    (apply (field 1 (global Ziridid!)) \"y\" y)))"},
      // A constrained module path brings values: bound as an alias.
      {"module M = struct let x = 1 end open (M : sig val x : int end) let y = x",
       "(setglobal Foo!\n"
       "  (let\n"
       "    (M = (module-defn(M) Foo a.qx(1):0-31 (let (x =[int] 1) (makeblock 0 x)))\n"
       "     open =a M\n"
       "     x =a (field 0 open)\n"
       "     y =[int] x)\n"
       "    (makeblock 0 M x y)))",
       "(seq (seq (let (x =[int] 1) (setfield_ptr(root-init) 3 (global Foo!) x)) 0)\n"
       "  (let (M = (makeblock 0 (field 3 (global Foo!))))\n"
       "    (seq (setfield_ptr(root-init) 0 (global Foo!) M)\n"
       "      (let (open =a (field 0 (global Foo!)) x =a (field 0 open))\n"
       "        (seq (setfield_ptr(root-init) 1 (global Foo!) x)\n"
       "          (let (y =[int] (field 1 (global Foo!)))\n"
       "            (setfield_ptr(root-init) 2 (global Foo!) y))\n"
       "          0)))))",
       "(seq\n"
       "  (apply (field 1 (global Ziridid!)) \"M/n\"\n"
       "    (let (x =[int] 1) (makeblock 0 x)))\n"
       "  (let (M = (apply (field 0 (global Ziridid!)) \"M/n\") open =a M)\n"
       "    (seq (apply (field 1 (global Ziridid!)) \"x\" (field 0 open)) 0))\n"
       "  (let (x = (apply (field 0 (global Ziridid!)) \"x\") y =[int] x)\n"
       "    (apply (field 1 (global Ziridid!)) \"y\" y)))"},
      // A functor application: bound strictly.
      {"module F (X : sig end) = struct let x = 1 end open F (struct end) let y = x",
       "(setglobal Foo!\n"
       "  (let\n"
       "    (F =\n"
       "       (module-defn(F) Foo a.qx(1):0-45\n"
       "         (function X is_a_functor (let (X =a X x =[int] 1) (makeblock 0 x))))\n"
       "     open = (apply F (makeblock 0))\n"
       "     x =a (field 0 open)\n"
       "     y =[int] x)\n"
       "    (makeblock 0 F x y)))",
       "(let\n"
       "  (F = (function X is_a_functor (let (X =a X x =[int] 1) (makeblock 0 x))))\n"
       "  (seq (setfield_ptr(root-init) 0 (global Foo!) F)\n"
       "    (let\n"
       "      (open = (apply (field 0 (global Foo!)) (makeblock 0))\n"
       "       x =a (field 0 open))\n"
       "      (seq (setfield_ptr(root-init) 1 (global Foo!) x)\n"
       "        (let (y =[int] (field 1 (global Foo!)))\n"
       "          (setfield_ptr(root-init) 2 (global Foo!) y))\n"
       "        0))))",
       "(seq\n"
       "  (apply (field 1 (global Ziridid!)) \"F/n\"\n"
       "    (function X is_a_functor (let (X =a X x =[int] 1) (makeblock 0 x))))\n"
       "  (let\n"
       "    (F = (apply (field 0 (global Ziridid!)) \"F/n\")\n"
       "     open = (apply F (makeblock 0)))\n"
       "    (seq (apply (field 1 (global Ziridid!)) \"x\" (field 0 open)) 0))\n"
       "  (let (x = (apply (field 0 (global Ziridid!)) \"x\") y =[int] x)\n"
       "    (apply (field 1 (global Ziridid!)) \"y\" y)))"},
      // A module path brings nothing: x is read through M.
      {"module M = struct let x = 1 end open M let y = x",
       "(setglobal Foo!\n"
       "  (let\n"
       "    (M = (module-defn(M) Foo a.qx(1):0-31 (let (x =[int] 1) (makeblock 0 x)))\n"
       "     y =[int] (field 0 M))\n"
       "    (makeblock 0 M y)))",
       "(seq (seq (let (x =[int] 1) (setfield_ptr(root-init) 2 (global Foo!) x)) 0)\n"
       "  (let (M = (makeblock 0 (field 2 (global Foo!))))\n"
       "    (seq (setfield_ptr(root-init) 0 (global Foo!) M)\n"
       "      (let (y =[int] (field 0 (field 0 (global Foo!))))\n"
       "        (setfield_ptr(root-init) 1 (global Foo!) y))\n"
       "      0)))",
       "(seq\n"
       "  (apply (field 1 (global Ziridid!)) \"M/n\"\n"
       "    (let (x =[int] 1) (makeblock 0 x)))\n"
       "  0\n"
       "  (let (M = (apply (field 0 (global Ziridid!)) \"M/n\") y =[int] (field 0 M))\n"
       "    (apply (field 1 (global Ziridid!)) \"y\" y)))"},
  };
  for (const program& p : cases) check(p);
}

// Coercions show up as blocks that pick fields. Values that a signature hides are still computed,
// in source order, and are merely absent from the resulting block. Unpacking a package creates
// nothing new: P is the value of p, already in the layout of its package type.
TEST_F(SourceTranslation, FunctorsAndPackages) {
  // In the first program the body computes z and y but returns (makeblock 0 y), and the argument
  // computes x and w but passes (makeblock 0 x). In the second, x is field 1 of M. Packing as S
  // builds a one-field block from it, so q = P.x reads field 0. The four definitions M, p, P and q
  // take fields 0 to 3 in store mode, which puts the hidden a and x of M in 4 and 5. Module type S
  // takes no field and is a 0 in the phrase.
  const program cases[] = {
      // The result constraint narrows the body; the argument is coerced to the parameter.
      {"module F (X : sig type t val x : t end) : sig val y : X.t end = struct let z = 0 let y = X.x end "
       "module A = F (struct type t = int let x = 1 let w = 2 end)",
       "(setglobal Foo!\n"
       "  (let\n"
       "    (F =\n"
       "       (module-defn(F) Foo a.qx(1):0-96\n"
       "         (function X is_a_functor\n"
       "           (let (X =a X z =[int] 0 y = (field 0 X)) (makeblock 0 y))))\n"
       "     A =\n"
       "       (module-defn(A) Foo a.qx(1):97-155\n"
       "         (apply F (let (x =[int] 1 w =[int] 2) (makeblock 0 x)))))\n"
       "    (makeblock 0 F A)))",
       "(let\n"
       "  (F =\n"
       "     (function X is_a_functor\n"
       "       (let (X =a X z =[int] 0 y = (field 0 X)) (makeblock 0 y))))\n"
       "  (seq (setfield_ptr(root-init) 0 (global Foo!) F)\n"
       "    (let\n"
       "      (A =\n"
       "         (apply (field 0 (global Foo!))\n"
       "           (let (x =[int] 1 w =[int] 2) (makeblock 0 x))))\n"
       "      (seq (setfield_ptr(root-init) 1 (global Foo!) A) 0))))",
       "(seq\n"
       "  (apply (field 1 (global Ziridid!)) \"F/n\"\n"
       "    (function X is_a_functor\n"
       "      (let (X =a X z =[int] 0 y = (field 0 X)) (makeblock 0 y))))\n"
       "  (let (F = (apply (field 0 (global Ziridid!)) \"F/n\"))\n"
       "    (apply (field 1 (global Ziridid!)) \"A/n\"\n"
       "      (apply F (let (x =[int] 1 w =[int] 2) (makeblock 0 x))))))"},
      // A package narrowed to its type, and unpacked.
      {"module M = struct let a = 1 let x = 2 end module type S = sig val x : int end "
       "let p = (module M : S) module P = (val p : S) let q = P.x",
       "(setglobal Foo!\n"
       "  (let\n"
       "    (M =\n"
       "       (module-defn(M) Foo a.qx(1):0-41\n"
       "         (let (a =[int] 1 x =[int] 2) (makeblock 0 a x)))\n"
       "     p = (makeblock 0 (field 1 M))\n"
       "     P = (module-defn(P) Foo a.qx(1):101-123 p)\n"
       "     q =[int] (field 0 P))\n"
       "    (makeblock 0 M p P q)))",
       "(seq\n"
       "  (seq (let (a =[int] 1) (setfield_ptr(root-init) 4 (global Foo!) a))\n"
       "    (let (x =[int] 2) (setfield_ptr(root-init) 5 (global Foo!) x)) 0)\n"
       "  (let (M = (makeblock 0 (field 4 (global Foo!)) (field 5 (global Foo!))))\n"
       "    (seq (setfield_ptr(root-init) 0 (global Foo!) M)\n"
       "      (let (p = (makeblock 0 (field 1 (field 0 (global Foo!)))))\n"
       "        (setfield_ptr(root-init) 1 (global Foo!) p))\n"
       "      (let (P = (field 1 (global Foo!)))\n"
       "        (seq (setfield_ptr(root-init) 2 (global Foo!) P)\n"
       "          (let (q =[int] (field 0 (field 2 (global Foo!))))\n"
       "            (setfield_ptr(root-init) 3 (global Foo!) q))\n"
       "          0)))))",
       "(seq\n"
       "  (apply (field 1 (global Ziridid!)) \"M/n\"\n"
       "    (let (a =[int] 1 x =[int] 2) (makeblock 0 a x)))\n"
       "  0\n"
       "  (let\n"
       "    (M = (apply (field 0 (global Ziridid!)) \"M/n\")\n"
       "     p = (makeblock 0 (field 1 M)))\n"
       "    (apply (field 1 (global Ziridid!)) \"p\" p))\n"
       "  (let (p = (apply (field 0 (global Ziridid!)) \"p\"))\n"
       "    (apply (field 1 (global Ziridid!)) \"P/n\" p))\n"
       "  (let (P = (apply (field 0 (global Ziridid!)) \"P/n\") q =[int] (field 0 P))\n"
       "    (apply (field 1 (global Ziridid!)) \"q\" q)))"},
  };
  for (const program& p : cases) check(p);
}

// Several distinct constants print under the one name "shared"; they are the lists of method and
// variable names handed to the object run-time. A unit binds them once around its whole body,
// while a phrase binds them around the item that uses them. The printed name does not tell them
// apart, so read each use by its position and by the values bound next to it.
TEST_F(SourceTranslation, Classes) {
  // In c, method m reads variable v and needs a function, installed with set_method. Method n of d
  // returns the constant 2, so set_methods gets (makeblock 0 n 0 2) and no function; m = 1 in the
  // second program gives (makeblock 0 m 0 1) likewise. The block returned by inherits holds the
  // inherited object initializer in field 0, then v and m. Creating a d runs that initializer
  // first and run_initializers_opt afterwards; c inherits nothing and has neither step. In store
  // mode d finds c in field 0 of the global.
  const program cases[] = {
      // Inheritance; in native code the method closure is named.
      {"class c = object val v = 1 method m = v end class d = object inherit c method n = 2 end "
       "let o = new d",
       "(setglobal Foo!\n"
       "  (let\n"
       "    (shared =a [0: #\"m\" #\"n\"]\n"
       "     shared =a [0: #\"n\" #\"m\"]\n"
       "     shared =a [0: #\"v\"]\n"
       "     shared =a [0: #\"m\"])\n"
       "    (letrec\n"
       "      (c\n"
       "         (let\n"
       "           (c_tables =o (makemutable 0 0 0 0)\n"
       "            c_init =\n"
       "              (function class\n"
       "                (let\n"
       "                  (ids =\n"
       "                     (apply new_methods_variables class shared\n"
       "                       shared)\n"
       "                   m =o (field 0 ids)\n"
       "                   v =o (field 1 ids))\n"
       "                  (seq\n"
       "                    (apply set_method class m\n"
       "                      (function self-1\n"
       "                        (let (self-* =a self-1) (field_computed self-1 v))))\n"
       "                    (function env self\n"
       "                      (let\n"
       "                        (self =\n"
       "                           (apply create_object_opt self\n"
       "                             class))\n"
       "                        (seq (setfield_imm_computed self v 1) self)))))))\n"
       "           (apply make_class shared c_init)))\n"
       "      (letrec\n"
       "        (d\n"
       "           (let\n"
       "             (d_tables =o (makemutable 0 0 0 0)\n"
       "              d_init =\n"
       "                (function class\n"
       "                  (let\n"
       "                    (ids =\n"
       "                       (apply get_method_labels class\n"
       "                         shared)\n"
       "                     n =o (field 0 ids)\n"
       "                     m =o (field 1 ids)\n"
       "                     inh =\n"
       "                       (apply inherits class\n"
       "                         shared 0 shared c 1)\n"
       "                     obj_init =o (field 0 inh)\n"
       "                     v =o (field 1 inh)\n"
       "                     m =o (field 2 inh))\n"
       "                    (seq\n"
       "                      (apply set_methods class\n"
       "                        (makeblock 0 n 0 2))\n"
       "                      (function env self\n"
       "                        (let\n"
       "                          (self =\n"
       "                             (apply create_object_opt self\n"
       "                               class))\n"
       "                          (seq (apply obj_init self)\n"
       "                            (apply run_initializers_opt self\n"
       "                              self class))))))))\n"
       "             (apply make_class shared d_init)))\n"
       "        (let (o = (apply (field 0 d) 0)) (makeblock 0 c d o))))))",
       "(let\n"
       "  (shared =a [0: #\"m\" #\"n\"]\n"
       "   shared =a [0: #\"n\" #\"m\"]\n"
       "   shared =a [0: #\"v\"]\n"
       "   shared =a [0: #\"m\"])\n"
       "  (seq\n"
       "    (letrec\n"
       "      (c\n"
       "         (let\n"
       "           (c_tables =o (makemutable 0 0 0 0)\n"
       "            c_init =\n"
       "              (function class\n"
       "                (let\n"
       "                  (ids =\n"
       "                     (apply new_methods_variables class shared\n"
       "                       shared)\n"
       "                   m =o (field 0 ids)\n"
       "                   v =o (field 1 ids))\n"
       "                  (seq\n"
       "                    (apply set_method class m\n"
       "                      (let\n"
       "                        (method_m =\n"
       "                           (function self-3\n"
       "                             (let (self-* =a self-3)\n"
       "                               (field_computed self-3 v))))\n"
       "                        method_m))\n"
       "                    (function env self\n"
       "                      (let\n"
       "                        (self =\n"
       "                           (apply create_object_opt self\n"
       "                             class))\n"
       "                        (seq (setfield_imm_computed self v 1) self)))))))\n"
       "           (apply make_class shared c_init)))\n"
       "      (setfield_ptr(root-init) 0 (global Foo!) c))\n"
       "    (letrec\n"
       "      (d\n"
       "         (let\n"
       "           (d_tables =o (makemutable 0 0 0 0)\n"
       "            d_init =\n"
       "              (function class\n"
       "                (let\n"
       "                  (ids =\n"
       "                     (apply get_method_labels class shared)\n"
       "                   n =o (field 0 ids)\n"
       "                   m =o (field 1 ids)\n"
       "                   inh =\n"
       "                     (apply inherits class shared\n"
       "                       0 shared (field 0 (global Foo!)) 1)\n"
       "                   obj_init =o (field 0 inh)\n"
       "                   v =o (field 1 inh)\n"
       "                   m =o (field 2 inh))\n"
       "                  (seq\n"
       "                    (apply set_methods class\n"
       "                      (makeblock 0 n 0 2))\n"
       "                    (function env self\n"
       "                      (let\n"
       "                        (self =\n"
       "                           (apply create_object_opt self\n"
       "                             class))\n"
       "                        (seq (apply obj_init self)\n"
       "                          (apply run_initializers_opt self\n"
       "                            self class))))))))\n"
       "           (apply make_class shared d_init)))\n"
       "      (setfield_ptr(root-init) 1 (global Foo!) d))\n"
       "    (let (o = (apply (field 0 (field 1 (global Foo!))) 0))\n"
       "      (setfield_ptr(root-init) 2 (global Foo!) o))\n"
       "    0))",
       "(seq\n"
       "  (let (shared =a [0: #\"v\"] shared =a [0: #\"m\"])\n"
       "    (letrec\n"
       "      (c\n"
       "         (let\n"
       "           (c_tables =o (makemutable 0 0 0 0)\n"
       "            c_init =\n"
       "              (function class\n"
       "                (let\n"
       "                  (ids =\n"
       "                     (apply new_methods_variables class shared\n"
       "                       shared)\n"
       "                   m =o (field 0 ids)\n"
       "                   v =o (field 1 ids))\n"
       "                  (seq\n"
       "                    (apply set_method class m\n"
       "                      (function self-5\n"
       "                        (let (self-* =a self-5) (field_computed self-5 v))))\n"
       "                    (function env self\n"
       "                      (let\n"
       "                        (self =\n"
       "                           (apply create_object_opt self\n"
       "                             class))\n"
       "                        (seq (setfield_imm_computed self v 1) self)))))))\n"
       "           (apply make_class shared c_init)))\n"
       "      (apply (field 1 (global Ziridid!)) \"c/n\" c)))\n"
       "  (let\n"
       "    (c = (apply (field 0 (global Ziridid!)) \"c/n\")\n"
       "     shared =a [0: #\"m\" #\"n\"]\n"
       "     shared =a [0: #\"n\" #\"m\"]\n"
       "     shared =a [0: #\"m\"]\n"
       "     shared =a [0: #\"v\"])\n"
       "    (letrec\n"
       "      (d\n"
       "         (let\n"
       "           (d_tables =o (makemutable 0 0 0 0)\n"
       "            d_init =\n"
       "              (function class\n"
       "                (let\n"
       "                  (ids =\n"
       "                     (apply get_method_labels class shared)\n"
       "                   n =o (field 0 ids)\n"
       "                   m =o (field 1 ids)\n"
       "                   inh =\n"
       "                     (apply inherits class shared\n"
       "                       0 shared c 1)\n"
       "                   obj_init =o (field 0 inh)\n"
       "                   v =o (field 1 inh)\n"
       "                   m =o (field 2 inh))\n"
       "                  (seq\n"
       "                    (apply set_methods class\n"
       "                      (makeblock 0 n 0 2))\n"
       "                    (function env self\n"
       "                      (let\n"
       "                        (self =\n"
       "                           (apply create_object_opt self\n"
       "                             class))\n"
       "                        (seq (apply obj_init self)\n"
       "                          (apply run_initializers_opt self\n"
       "                            self class))))))))\n"
       "           (apply make_class shared d_init)))\n"
       "      (apply (field 1 (global Ziridid!)) \"d/n\" d)))\n"
       "  (let\n"
       "    (d = (apply (field 0 (global Ziridid!)) \"d/n\")\n"
       "     o = (apply (field 0 d) 0))\n"
       "    (apply (field 1 (global Ziridid!)) \"o\" o)))"},
      // A class in a recursive module has shape 2.
      {"module rec M : sig class c : object method m : int end end = "
       "struct class c = object method m = 1 end end",
       "(setglobal Foo!\n"
       "  (let\n"
       "    (shared =a [0: #\"m\"]\n"
       "     M =\n"
       "       (apply init_mod [0: \"a.qx\" 1 61]\n"
       "         [0: [0: 2]]))\n"
       "    (seq\n"
       "      (apply update_mod [0: [0: 2]] M\n"
       "        (module-defn(M) Foo a.qx(1):0-105\n"
       "          (letrec\n"
       "            (c\n"
       "               (let\n"
       "                 (c_tables =o (makemutable 0 0 0 0)\n"
       "                  c_init =\n"
       "                    (function class\n"
       "                      (let\n"
       "                        (m =\n"
       "                           (apply get_method_label class\n"
       "                             #\"m\"))\n"
       "                        (seq\n"
       "                          (apply set_methods class\n"
       "                            (makeblock 0 m 0 1))\n"
       "                          (function env self\n"
       "                            (apply create_object_opt self\n"
       "                              class))))))\n"
       "                 (apply make_class shared c_init)))\n"
       "            (makeblock 0 c))))\n"
       "      (makeblock 0 M))))",
       "(let\n"
       "  (shared =a [0: #\"m\"]\n"
       "   M =\n"
       "     (apply init_mod [0: \"a.qx\" 1 61] [0: [0: 2]]))\n"
       "  (seq\n"
       "    (apply update_mod [0: [0: 2]] M\n"
       "      (letrec\n"
       "        (c\n"
       "           (let\n"
       "             (c_tables =o (makemutable 0 0 0 0)\n"
       "              c_init =\n"
       "                (function class\n"
       "                  (let\n"
       "                    (m =\n"
       "                       (apply get_method_label class #\"m\"))\n"
       "                    (seq\n"
       "                      (apply set_methods class\n"
       "                        (makeblock 0 m 0 1))\n"
       "                      (function env self\n"
       "                        (apply create_object_opt self\n"
       "                          class))))))\n"
       "             (apply make_class shared c_init)))\n"
       "        (makeblock 0 c)))\n"
       "    (setfield_ptr(root-init) 0 (global Foo!) M) 0))",
       "(let\n"
       "  (shared =a [0: #\"m\"]\n"
       "   M =\n"
       "     (apply init_mod [0: \"a.qx\" 1 61] [0: [0: 2]]))\n"
       "  (seq\n"
       "    (apply update_mod [0: [0: 2]] M\n"
       "      (letrec\n"
       "        (c\n"
       "           (let\n"
       "             (c_tables =o (makemutable 0 0 0 0)\n"
       "              c_init =\n"
       "                (function class\n"
       "                  (let\n"
       "                    (m =\n"
       "                       (apply get_method_label class #\"m\"))\n"
       "                    (seq\n"
       "                      (apply set_methods class\n"
       "                        (makeblock 0 m 0 1))\n"
       "                      (function env self\n"
       "                        (apply create_object_opt self\n"
       "                          class))))))\n"
       "             (apply make_class shared c_init)))\n"
       "        (makeblock 0 c)))\n"
       "    (apply (field 1 (global Ziridid!)) \"M\" M)))"},
  };
  // Has to run before the functor unit below, whose self-10 counts on from the translations made
  // here. In that unit c_tables sits outside the function, so later applications of F find field 0
  // of the cache filled and skip make_class_store. What differs per application is envs, a block
  // holding X. The method reads X.v as (field 0 (field 0 env)): the inner access yields X and the
  // outer one v.
  for (const program& p : cases) check(p);
  // In a functor the class is cached and the parameter it uses goes into the environment.
  EXPECT_EQ(unit("module F (X : sig val v : int end) = struct class c = object method m = X.v end end"),
            "(setglobal Foo!\n"
            "  (let\n"
            "    (shared =a [0: #\"m\"]\n"
            "     F =\n"
            "       (module-defn(F) Foo a.qx(1):0-83\n"
            "         (let (c_tables =o (makemutable 0 0 0 0))\n"
            "           (function X is_a_functor\n"
            "             (let (X =a X)\n"
            "               (letrec\n"
            "                 (c\n"
            "                    (let (cached =a c_tables)\n"
            "                      (seq\n"
            "                        (if (field 0 cached) 0\n"
            "                          (let\n"
            "                            (c_init =\n"
            "                               (function class\n"
            "                                 (let\n"
            "                                   (env =o\n"
            "                                      (apply\n"
            "                                        new_variable\n"
            "                                        class #\"\")\n"
            "                                    m =\n"
            "                                      (apply\n"
            "                                        get_method_label\n"
            "                                        class #\"m\"))\n"
            "                                   (seq\n"
            "                                     (apply\n"
            "                                       set_method\n"
            "                                       class m\n"
            "                                       (function self-10\n"
            "                                         (let\n"
            "                                           (env =a\n"
            "                                              (field_computed self-10 env)\n"
            "                                            self-* =a self-10)\n"
            "                                           (field 0 (field 0 env)))))\n"
            "                                     (function env\n"
            "                                       (let (env =a env env' =a env)\n"
            "                                         (function self\n"
            "                                           (let\n"
            "                                             (self =\n"
            "                                                (apply\n"
            "                                                  create_object_opt\n"
            "                                                  self class))\n"
            "                                             (seq\n"
            "                                               (ifused env\n"
            "                                                 (setfield_ptr_computed self\n"
            "                                                   env env'))\n"
            "                                               self)))))))))\n"
            "                            (apply make_class_store shared\n"
            "                              c_init cached)))\n"
            "                        (let (envs =o (makeblock 0 X))\n"
            "                          (makeblock 0 (apply (field 0 cached) envs)\n"
            "                            (field 1 cached) (field 0 cached) envs)))))\n"
            "                 (makeblock 0 c)))))))\n"
            "    (makeblock 0 F)))");
}

// Translates phrases one by one, as a native toplevel would, with two kinds of state carried
// along: the typing environment, passed on by the loop, and the translator's own record of where
// earlier definitions were stored.
TEST_F(SourceTranslation, StorePhrases) {
  // Each phrase sees what the earlier ones stored.
  const char* phrases[] = {"module rec A : sig val f : int -> int end = struct let f x = x end",
                           "class c = object method m = 1 end", "let v = A.f 1 let o = new c", "v"};
  // Fields are numbered from 0 again in each phrase. In the third phrase A.f and the creation
  // function of c both print as (field 0 (field 0 (global Foo!))), although A comes from the first
  // phrase and c from the second; they look alike because the test passes the same name "Foo" each
  // time. The last phrase is a bare expression: its value is the term itself and nothing is
  // stored.
  const char* terms[] = {
      "(let\n"
      "  (A =\n"
      "     (apply init_mod [0: \"a.qx\" 1 44] [0: [0: 0]]))\n"
      "  (seq\n"
      "    (apply update_mod [0: [0: 0]] A\n"
      "      (let (f = (function x x)) (makeblock 0 f)))\n"
      "    (setfield_ptr(root-init) 0 (global Foo!) A) 0))",
      "(let (shared =a [0: #\"m\"])\n"
      "  (seq\n"
      "    (letrec\n"
      "      (c\n"
      "         (let\n"
      "           (c_tables =o (makemutable 0 0 0 0)\n"
      "            c_init =\n"
      "              (function class\n"
      "                (let\n"
      "                  (m = (apply get_method_label class #\"m\"))\n"
      "                  (seq\n"
      "                    (apply set_methods class\n"
      "                      (makeblock 0 m 0 1))\n"
      "                    (function env self\n"
      "                      (apply create_object_opt self class))))))\n"
      "           (apply make_class shared c_init)))\n"
      "      (setfield_ptr(root-init) 0 (global Foo!) c))\n"
      "    0))",
      "(seq\n"
      "  (let (v =[int] (apply (field 0 (field 0 (global Foo!))) 1))\n"
      "    (setfield_ptr(root-init) 0 (global Foo!) v))\n"
      "  (let (o = (apply (field 0 (field 0 (global Foo!))) 0))\n"
      "    (setfield_ptr(root-init) 1 (global Foo!) o))\n"
      "  0)",
      "(field 0 (global Foo!))",
  };
  // Number of global fields a phrase fills: one for A, one for c, two for v and o, and none for
  // the bare expression.
  const int sizes[] = {1, 1, 2, 0};
  // Covers the whole loop, typing included, because transl_store_phrases is called directly here
  // and not through store.
  native_ scope;
  // A local copy of the pointer moves forward with the phrases; the fixture's env_ keeps the
  // initial environment.
  const Env::t* env = env_;
  for (size_t i = 0; i < std::size(phrases); ++i) {
    // The fixture's typed would not do: it starts from env_ each time and returns just the tree,
    // while the resulting environment is needed here as well.
    Typemod::structure_result r =
        Typemod::type_structure(false, false, std::nullopt, env, parse_structure(phrases[i]));
    // Without this step the third phrase would be typed in the initial environment, where A and c
    // are unknown.
    env = r.env;
    // The phrases must be translated in order, since a term can refer to a field only after the
    // phrase defining it has been handled.
    auto [size, term] = Translmod::transl_store_phrases("Foo", r.str);
    EXPECT_EQ(size, sizes[i]) << phrases[i];
    EXPECT_EQ(named(term), terms[i]) << phrases[i];
  }
}

// A send to an object in a loop or a reused function tends to meet the same class again, which is
// what a cache slot exploits. The test fixes where the slots live, how they are numbered and that
// bytecode has none.
TEST_F(SourceTranslation, MethodCaches) {
  // Sends inside functions and functors take cache slots in native code: the cache array is one
  // field past the unit's own and is made before anything runs. Sends of one label to one
  // variable share a slot.
  const char* source =
      "module F (X : sig val o : < m : int; n : int > end) = struct let v = X.o#m let u = X.o#n end "
      "let f (o : < m : int >) = (o#m, o#m)";
  // Needed around the direct call below, which bypasses store because the test wants the block
  // size as well as the code.
  native_ scope;
  Lambda::program p = Translmod::transl_store_implementation("Foo", typed(source), identity());
  // F is field 0, f is field 1 and the cache array is field 2, which makes three.
  EXPECT_EQ(p.main_block_size, 3);
  // The array has 3 slots for 4 sends. In F, X.o#m takes slot 0 and X.o#n slot 1, two labels sent
  // to the same object. In f both sends of m to o use slot 2. Label m prints as 109 and n as 110.
  // The array is stored before F and f are built, so their bodies can read field 2 whenever they
  // run.
  EXPECT_EQ(named(p.code),
            "(seq (setfield_ptr(root-init) 2 (global Foo!) (vesk_make_vect 3 0))\n"
            "  (let\n"
            "    (F =\n"
            "       (function X is_a_functor\n"
            "         (let\n"
            "           (X =a X\n"
            "            v =[int] (sendcache (field 0 X) 109 (field 2 (global Foo!)) 0)\n"
            "            u =[int] (sendcache (field 0 X) 110 (field 2 (global Foo!)) 1))\n"
            "           (makeblock 0 v u))))\n"
            "    (seq (setfield_ptr(root-init) 0 (global Foo!) F)\n"
            "      (let\n"
            "        (f =\n"
            "           (function o\n"
            "             (makeblock 0 (int,int)\n"
            "               (sendcache o 109 (field 2 (global Foo!)) 2)\n"
            "               (sendcache o 109 (field 2 (global Foo!)) 2))))\n"
            "        (setfield_ptr(root-init) 1 (global Foo!) f))\n"
            "      0)))");
  // No caches in bytecode.
  Clflags::native_code = false;
  // With the flag cleared the same kind of send prints as a plain send without array or slot. The
  // scope object above clears the flag once more at the end of the test, which changes nothing.
  EXPECT_EQ(unit("let f (o : < m : int >) = o#m"),
            "(setglobal Foo! (let (f = (function o : int (send o 109))) (makeblock 0 f)))");
}

// Two groups of programs. The first needs no primitives and goes to check as it is. The second
// uses raise, + or >, so the external declarations are put in front, which shifts source ranges
// and adds items to the phrase terms.
TEST_F(SourceTranslation, ExceptionsAndMatches) {
  // Copied into a string because a string_view cannot be concatenated with a C string by +.
  const std::string declared(prelude);
  // An exception's name follows its enclosing modules: "Foo.M.E" in a unit and "M.E" in a phrase,
  // which has no unit name. In the first program a is hidden by the signature but still has field
  // 2 in store mode, with b in 3 and E in 4, so M is built from 3 and 4 alone. In the second, F =
  // M.E copies the existing value with no new identity. A and B are both created before either is
  // stored, and x = B 1 is a block of the constructor and its argument.
  const program cases[] = {
      // Named after the sub-module; hidden values of a constrained structure keep their fields.
      {"module M : sig val b : int exception E end = struct let a = 1 let b = a exception E end let c = M.b",
       "(setglobal Foo!\n"
       "  (let\n"
       "    (M =\n"
       "       (module-defn(M) Foo a.qx(1):0-87\n"
       "         (let\n"
       "           (a =[int] 1\n"
       "            b =[int] a\n"
       "            E = (makeblock 248 \"Foo.M.E\" (vesk_fresh_oo_id 0)))\n"
       "           (makeblock 0 b E)))\n"
       "     c =[int] (field 0 M))\n"
       "    (makeblock 0 M c)))",
       "(seq\n"
       "  (seq (let (a =[int] 1) (setfield_ptr(root-init) 2 (global Foo!) a))\n"
       "    (let (b =[int] (field 2 (global Foo!)))\n"
       "      (setfield_ptr(root-init) 3 (global Foo!) b))\n"
       "    (let (E = (makeblock 248 \"Foo.M.E\" (vesk_fresh_oo_id 0)))\n"
       "      (setfield_ptr(root-init) 4 (global Foo!) E))\n"
       "    0)\n"
       "  (let (M = (makeblock 0 (field 3 (global Foo!)) (field 4 (global Foo!))))\n"
       "    (seq (setfield_ptr(root-init) 0 (global Foo!) M)\n"
       "      (let (c =[int] (field 0 (field 0 (global Foo!))))\n"
       "        (setfield_ptr(root-init) 1 (global Foo!) c))\n"
       "      0)))",
       "(seq\n"
       "  (apply (field 1 (global Ziridid!)) \"M/n\"\n"
       "    (let\n"
       "      (a =[int] 1 b =[int] a E = (makeblock 248 \"M.E\" (vesk_fresh_oo_id 0)))\n"
       "      (makeblock 0 b E)))\n"
       "  (let (M = (apply (field 0 (global Ziridid!)) \"M/n\") c =[int] (field 0 M))\n"
       "    (apply (field 1 (global Ziridid!)) \"c\" c)))"},
      // A rebound exception reads the original; extension constructors are named after the
      // unit and stored together.
      {"module M = struct exception E type t = .. end exception F = M.E type M.t += A | B of int "
       "let x = B 1",
       "(setglobal Foo!\n"
       "  (let\n"
       "    (M =\n"
       "       (module-defn(M) Foo a.qx(1):0-45\n"
       "         (let (E = (makeblock 248 \"Foo.M.E\" (vesk_fresh_oo_id 0)))\n"
       "           (makeblock 0 E)))\n"
       "     F = (field 0 M)\n"
       "     A = (makeblock 248 \"Foo.A\" (vesk_fresh_oo_id 0))\n"
       "     B = (makeblock 248 \"Foo.B\" (vesk_fresh_oo_id 0))\n"
       "     x = (makeblock 0 (*,int) B 1))\n"
       "    (makeblock 0 M F A B x)))",
       "(seq\n"
       "  (seq\n"
       "    (let (E = (makeblock 248 \"Foo.M.E\" (vesk_fresh_oo_id 0)))\n"
       "      (setfield_ptr(root-init) 5 (global Foo!) E))\n"
       "    0)\n"
       "  (let (M = (makeblock 0 (field 5 (global Foo!))))\n"
       "    (seq (setfield_ptr(root-init) 0 (global Foo!) M)\n"
       "      (let (F = (field 0 (field 0 (global Foo!))))\n"
       "        (setfield_ptr(root-init) 1 (global Foo!) F))\n"
       "      (let\n"
       "        (A = (makeblock 248 \"Foo.A\" (vesk_fresh_oo_id 0))\n"
       "         B = (makeblock 248 \"Foo.B\" (vesk_fresh_oo_id 0)))\n"
       "        (seq (setfield_ptr(root-init) 2 (global Foo!) A)\n"
       "          (setfield_ptr(root-init) 3 (global Foo!) B)))\n"
       "      (let (x = (makeblock 0 (*,int) (field 3 (global Foo!)) 1))\n"
       "        (setfield_ptr(root-init) 4 (global Foo!) x))\n"
       "      0)))",
       "(seq\n"
       "  (apply (field 1 (global Ziridid!)) \"M/n\"\n"
       "    (let (E = (makeblock 248 \"M.E\" (vesk_fresh_oo_id 0))) (makeblock 0 E)))\n"
       "  (let (M = (apply (field 0 (global Ziridid!)) \"M/n\"))\n"
       "    (apply (field 1 (global Ziridid!)) \"F/n\" (field 0 M)))\n"
       "  (let\n"
       "    (A = (makeblock 248 \"A\" (vesk_fresh_oo_id 0))\n"
       "     B = (makeblock 248 \"B\" (vesk_fresh_oo_id 0)))\n"
       "    (seq (apply (field 1 (global Ziridid!)) \"A/n\" A)\n"
       "      (apply (field 1 (global Ziridid!)) \"B/n\" B)))\n"
       "  (let\n"
       "    (B = (apply (field 0 (global Ziridid!)) \"B/n\")\n"
       "     x = (makeblock 0 (*,int) B 1))\n"
       "    (apply (field 1 (global Ziridid!)) \"x\" x)))"},
  };
  for (const program& p : cases) check(p);
  // The externals take 136 characters, so M starts at 136, and they account for the three zeros at
  // the head of each phrase. Exit labels run on: 1 to 3 for the first program, then four per
  // translation for the second, 4 to 7 in the unit. There y = 2 gives switcher 1, inside 0..1, so
  // the guard is tested; y = 3 gives 2, is out of range and returns 3. The value leaves the try by
  // exit 6, so the handler does not cover the guard or the arms.
  const program matches[] = {
      {"module M = struct exception E of int end let f x = match x with 0 -> raise (M.E 1) | n -> n",
       "(setglobal Foo!\n"
       "  (let\n"
       "    (M =\n"
       "       (module-defn(M) Foo a.qx(1):136-176\n"
       "         (let (E = (makeblock 248 \"Foo.M.E\" (vesk_fresh_oo_id 0)))\n"
       "           (makeblock 0 E)))\n"
       "     f =\n"
       "       (function x[int] : int\n"
       "         (catch\n"
       "           (if (!= x 0) (exit 1) (raise (makeblock 0 (*,int) (field 0 M) 1)))\n"
       "          with (1) (let (n =a x) n))))\n"
       "    (makeblock 0 M f)))",
       "(seq\n"
       "  (seq\n"
       "    (let (E = (makeblock 248 \"Foo.M.E\" (vesk_fresh_oo_id 0)))\n"
       "      (setfield_ptr(root-init) 2 (global Foo!) E))\n"
       "    0)\n"
       "  (let (M = (makeblock 0 (field 2 (global Foo!))))\n"
       "    (seq (setfield_ptr(root-init) 0 (global Foo!) M)\n"
       "      (let\n"
       "        (f =\n"
       "           (function x[int] : int\n"
       "             (catch\n"
       "               (if (!= x 0) (exit 2)\n"
       "                 (raise\n"
       "                   (makeblock 0 (*,int) (field 0 (field 0 (global Foo!))) 1)))\n"
       "              with (2) (let (n =a x) n))))\n"
       "        (setfield_ptr(root-init) 1 (global Foo!) f))\n"
       "      0)))",
       "(seq 0 0 0\n"
       "  (apply (field 1 (global Ziridid!)) \"M/n\"\n"
       "    (let (E = (makeblock 248 \"M.E\" (vesk_fresh_oo_id 0))) (makeblock 0 E)))\n"
       "  (let\n"
       "    (M = (apply (field 0 (global Ziridid!)) \"M/n\")\n"
       "     f =\n"
       "       (function x[int] : int\n"
       "         (catch\n"
       "           (if (!= x 0) (exit 3) (raise (makeblock 0 (*,int) (field 0 M) 1)))\n"
       "          with (3) (let (n =a x) n))))\n"
       "    (apply (field 1 (global Ziridid!)) \"f\" f)))"},
      {"let f x = match x with exception Not_found -> 0 | (1 | 2) as y when y > 0 -> y | _ -> 3",
       "(setglobal Foo!\n"
       "  (let\n"
       "    (f =\n"
       "       (function x[int] : int\n"
       "         (catch\n"
       "           (try (exit 6 x) with exn\n"
       "             (catch (if (== exn (global Not_found!)) 0 (exit 7)) with (7)\n"
       "               (reraise exn)))\n"
       "          with (6 y[int])\n"
       "           (catch\n"
       "             (catch\n"
       "               (let (switcher =a (-1+ y))\n"
       "                 (if (isout 1 switcher) (exit 4) (exit 5)))\n"
       "              with (5) (if (> y 0) y (exit 4)))\n"
       "            with (4) 3))))\n"
       "    (makeblock 0 f)))",
       "(seq\n"
       "  (let\n"
       "    (f =\n"
       "       (function x[int] : int\n"
       "         (catch\n"
       "           (try (exit 10 x) with exn\n"
       "             (catch (if (== exn (global Not_found!)) 0 (exit 11)) with (11)\n"
       "               (reraise exn)))\n"
       "          with (10 y[int])\n"
       "           (catch\n"
       "             (catch\n"
       "               (let (switcher =a (-1+ y))\n"
       "                 (if (isout 1 switcher) (exit 8) (exit 9)))\n"
       "              with (9) (if (> y 0) y (exit 8)))\n"
       "            with (8) 3))))\n"
       "    (setfield_ptr(root-init) 0 (global Foo!) f))\n"
       "  0)",
       "(seq 0 0 0\n"
       "  (let\n"
       "    (f =\n"
       "       (function x[int] : int\n"
       "         (catch\n"
       "           (try (exit 14 x) with exn\n"
       "             (catch (if (== exn (global Not_found!)) 0 (exit 15)) with (15)\n"
       "               (reraise exn)))\n"
       "          with (14 y[int])\n"
       "           (catch\n"
       "             (catch\n"
       "               (let (switcher =a (-1+ y))\n"
       "                 (if (isout 1 switcher) (exit 12) (exit 13)))\n"
       "              with (13) (if (> y 0) y (exit 12)))\n"
       "            with (12) 3))))\n"
       "    (apply (field 1 (global Ziridid!)) \"f\" f)))"},
      {"module M = struct let x = 1 end "
       "let f () = let module N = struct let y = M.x end in let exception X in M.(x) + N.y",
       "(setglobal Foo!\n"
       "  (let\n"
       "    (M =\n"
       "       (module-defn(M) Foo a.qx(1):136-167\n"
       "         (let (x =[int] 1) (makeblock 0 x)))\n"
       "     f =\n"
       "       (function param[int] : int\n"
       "         (let\n"
       "           (N =\n"
       "              (module-defn(N) Foo.f a.qx(1):190-191\n"
       "                (let (y =[int] (field 0 M)) (makeblock 0 y)))\n"
       "            X = (makeblock 248 \"X\" (vesk_fresh_oo_id 0)))\n"
       "           (+ (field 0 M) (field 0 N)))))\n"
       "    (makeblock 0 M f)))",
       "(seq (seq (let (x =[int] 1) (setfield_ptr(root-init) 2 (global Foo!) x)) 0)\n"
       "  (let (M = (makeblock 0 (field 2 (global Foo!))))\n"
       "    (seq (setfield_ptr(root-init) 0 (global Foo!) M)\n"
       "      (let\n"
       "        (f =\n"
       "           (function param[int] : int\n"
       "             (let\n"
       "               (N =\n"
       "                  (module-defn(N) Foo.f a.qx(1):190-191\n"
       "                    (let (y =[int] (field 0 (field 0 (global Foo!))))\n"
       "                      (makeblock 0 y)))\n"
       "                X = (makeblock 248 \"X\" (vesk_fresh_oo_id 0)))\n"
       "               (+ (field 0 (field 0 (global Foo!))) (field 0 N)))))\n"
       "        (setfield_ptr(root-init) 1 (global Foo!) f))\n"
       "      0)))",
       "(seq 0 0 0\n"
       "  (apply (field 1 (global Ziridid!)) \"M/n\"\n"
       "    (let (x =[int] 1) (makeblock 0 x)))\n"
       "  (let\n"
       "    (M = (apply (field 0 (global Ziridid!)) \"M/n\")\n"
       "     f =\n"
       "       (function param[int] : int\n"
       "         (let\n"
       "           (N =\n"
       "              (module-defn(N) f a.qx(1):190-191\n"
       "                (let (y =[int] (field 0 M)) (makeblock 0 y)))\n"
       "            X = (makeblock 248 \"X\" (vesk_fresh_oo_id 0)))\n"
       "           (+ (field 0 M) (field 0 N)))))\n"
       "    (apply (field 1 (global Ziridid!)) \"f\" f)))"},
  };
  for (const program& p : matches) {
    // Joined in front of the program text, on the same line, so offsets in the expected terms
    // include the declarations. The string is a local of the loop body because the entry passed to
    // check just borrows its characters.
    const std::string source = declared + p.source;
    // A temporary entry with the longer source and unchanged expected terms; it lives until check
    // returns, and so does the string behind it.
    check({source.c_str(), p.unit, p.store, p.phrase});
  }
}

}  // namespace
}  // namespace tavik
