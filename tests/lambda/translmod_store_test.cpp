// Store-mode units (native code) and toplevel phrases.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/lambda/translmod_fixture.h"
#include "tavik/utils/clflags.h"

namespace tavik {
namespace {

namespace T = Typedtree;
using test::Translmod_fixture;

// Checks the exact printed terms of units translated in store mode, where definitions are written
// into fields of the unit's global block, and of toplevel phrases, whose values go through lookup
// by name. The store tests type a source, pick an identity or interface coercion, translate and
// compare text; the position tests look at the field layout those stores rely on. Store units need
// the native-code flag, which the set-up turns on. Translating a phrase also leaves state behind
// that later name and position queries read, so statement order within those tests matters.
class StoreTranslation : public Translmod_fixture {
 protected:
  void SetUp() override {
    Translmod_fixture::SetUp();
    // Set after the base set-up, so this is the value a test body starts with. Without it
    // transl_store_implementation throws Assert_failure, as NativeCodeOnly checks.
    Clflags::native_code = true;
  }
  // Each identifier the unit stores, with its position.
  std::string positions(const T::structure* s, const T::module_coercion* c) {
    // The map is built from two lists: the unit's own definitions, which compete for the exported
    // fields, and those of sub-structures, which are placed after them.
    const Translmod::ident_map_result r = Translmod::build_ident_map(
        c, Translmod::defined_idents(s->str_items), Translmod::more_idents(s->str_items));
    std::string out;
    // Walks the identifiers in source order rather than position order, so a reordering interface
    // shows up as numbers out of sequence, such as "a 2, b 1, M 0". An identifier without a
    // position is skipped.
    for (const Ident::t* id : Translmod::all_idents(s->str_items))
      if (auto* e = Ident::find_same_opt(id, r.map))
        out += std::string(Ident::name(id).view()) + " " + std::to_string(e->first) + ", ";
    for (const auto& [p, prim] : r.prims) out += "primitive " + std::to_string(p) + ", ";
    for (const auto& a : r.aliases) out += "alias " + std::to_string(a.pos) + ", ";
    return out + "size " + std::to_string(r.size);
  }
  // An empty intf selects the identity coercion, so a unit meant to export nothing needs the
  // overload below with an explicit coercion.
  std::string stored(std::string_view source, std::string_view intf = {}) {
    const T::structure* s = typed(source);
    return stored(s, intf.empty() ? identity() : coercion_to(s, intf));
  }
  // Takes a structure that is already typed, which lets a test pass one built by other means, such
  // as the result of opened.
  std::string stored(const T::structure* s, const T::module_coercion* c) {
    return shown(Translmod::transl_store_implementation("Foo", s, c).code);
  }
};

TEST_F(StoreTranslation, Positions) {
  const char* unit = "let a = 1 let b = 2 module M = struct let x = 3 end";
  const T::structure* s = typed(unit);
  // Under the identity the three toplevel names take 0 to 2 in source order, and x from inside M
  // follows at 3. The size of 4 counts that inner field too.
  EXPECT_EQ(positions(s, identity()), "a 0, b 1, M 2, x 3, size 4");
  // The interface's order first, then the unexported a, then what sub-structures define.
  EXPECT_EQ(positions(s, coercion_to(s, "module M : sig end val b : int")), "a 2, b 1, M 0, x 3, size 4");
  // An external re-exported: a field of its own and no identifier.
  const T::structure* p = typed("external p : int -> int = \"p\" let a = 1");
  // The interface lists p first, so the primitive takes 0 and a moves to 1; the size counts both
  // although only a is in the identifier map.
  EXPECT_EQ(positions(p, coercion_to(p, "val p : int -> int val a : int")), "a 1, primitive 0, size 2");
}

// In the second unit M takes 0, y takes 1 and the inner x takes 2, so M.x reads field 0 of the
// block stored in field 0. In the third the interface hides x and field 0 receives an empty block;
// y therefore has to read x from the local M, since the stored block no longer has it.
TEST_F(StoreTranslation, Units) {
  // Each value stored once defined; later uses read the field.
  EXPECT_EQ(stored("let v = 1 let w = v"),
            "(seq (let (v =[int] 1) (setfield_ptr(root-init) 0 (global Foo!) v))\n"
            "  (let (w =[int] (field 0 (global Foo!)))\n"
            "    (setfield_ptr(root-init) 1 (global Foo!) w))\n"
            "  0)");
  // A sub-structure stores its own values after the exported fields, and its block is built from
  // them.
  EXPECT_EQ(stored("module M = struct let x = 1 end let y = M.x"),
            "(seq (seq (let (x =[int] 1) (setfield_ptr(root-init) 2 (global Foo!) x)) 0)\n"
            "  (let (M = (makeblock 0 (field 2 (global Foo!))))\n"
            "    (seq (setfield_ptr(root-init) 0 (global Foo!) M)\n"
            "      (let (y =[int] (field 0 (field 0 (global Foo!))))\n"
            "        (setfield_ptr(root-init) 1 (global Foo!) y))\n"
            "      0)))");
  // Stored converted: the rest keeps the local module.
  EXPECT_EQ(stored("module M = struct let x = 1 end let y = M.x", "module M : sig end val y : int"),
            "(seq (seq (let (x =[int] 1) (setfield_ptr(root-init) 2 (global Foo!) x)) 0)\n"
            "  (let (M = (makeblock 0 (field 2 (global Foo!))))\n"
            "    (seq (setfield_ptr(root-init) 0 (global Foo!) (makeblock 0))\n"
            "      (let (y =[int] (field 0 M))\n"
            "        (setfield_ptr(root-init) 1 (global Foo!) y))\n"
            "      0)))");
  // The interface gives p 0, N 1 and a 2, which leaves 3 for the unexported M. The stub for p is
  // stored first. N is an alias of M, so its field is filled at the end by copying field 3, after
  // M has been stored there.
  EXPECT_EQ(stored("external p : int -> int = \"p\" module M = struct end module N = M let a = 1",
                   "val p : int -> int module N : sig end val a : int"),
            "(seq (setfield_ptr(root-init) 0 (global Foo!) (function prim stub (p prim)))\n"
            "  0\n"
            "  (let (M = (makeblock 0))\n"
            "    (seq (setfield_ptr(root-init) 3 (global Foo!) M)\n"
            "      (let (a =[int] 1) (setfield_ptr(root-init) 2 (global Foo!) a))\n"
            "      (setfield_ptr(root-init) 1 (global Foo!) (field 3 (global Foo!))))))");
  // The anonymous module is evaluated under ignore and its x gets no field. The include is bound
  // as a whole, then y is projected from it and stored as field 0.
  EXPECT_EQ(stored("module _ = struct let x = 1 end include struct let y = 2 end"),
            "(seq (ignore (let (x =[int] 1) (makeblock 0 x)))\n"
            "  (let (include = (let (y =[int] 2) (makeblock 0 y)) y =a (field 0 include))\n"
            "    (seq (setfield_ptr(root-init) 0 (global Foo!) y) 0)))");
}

TEST_F(StoreTranslation, MoreItems) {
  // The exception's name carries the unit prefix, "Foo.E"; a toplevel phrase gives plain "E"
  // instead.
  EXPECT_EQ(stored("exception E"),
            "(seq\n"
            "  (let (E = (makeblock 248 \"Foo.E\" (vesk_fresh_oo_id 0)))\n"
            "    (setfield_ptr(root-init) 0 (global Foo!) E))\n"
            "  0)");
  // An open of a module identifier that brings nothing: no code.
  EXPECT_EQ(stored(opened("module M = struct end include M"), identity()),
            "(seq 0\n"
            "  (let (M = (makeblock 0))\n"
            "    (seq (setfield_ptr(root-init) 0 (global Foo!) M) 0)))");
}

TEST_F(StoreTranslation, NativeCodeOnly) {
  Clflags::native_code = false;
  EXPECT_THROW(stored("let v = 1"), Assert_failure);
}

TEST_F(StoreTranslation, Phrases) {
  // Typed through Typemod directly because the second phrase needs the environment this one
  // returns in order to see v.
  Typemod::structure_result first =
      Typemod::type_structure(false, false, std::nullopt, env_, parse_structure("let v = 1"));
  auto [size, term] = Translmod::transl_store_phrases("Foo", first.str);
  // One field for v; the expression phrase below defines nothing and reports 0.
  EXPECT_EQ(size, 1);
  EXPECT_EQ(shown(term), "(seq (let (v =[int] 1) (setfield_ptr(root-init) 0 (global Foo!) v)) 0)");
  const Ident::t* v = Translmod::defined_idents(first.str->str_items)[0];
  // The pair is the global that holds v and the field within it, and is available only once the
  // phrase defining v has been translated.
  auto [glob, pos] = Translmod::nat_toplevel_name(v);
  EXPECT_EQ(Ident::name(glob).view(), "Foo");
  EXPECT_EQ(pos, 0);
  // A phrase that is one expression gives its value, stored identifiers read from their fields.
  Typemod::structure_result second =
      Typemod::type_structure(false, false, std::nullopt, first.env, parse_structure("v"));
  auto [size2, term2] = Translmod::transl_store_phrases("Foo2", second.str);
  EXPECT_EQ(size2, 0);
  // The read goes to Foo, where the first phrase stored v, and not to Foo2, the name given for
  // this phrase. It depends on the earlier transl_store_phrases call.
  EXPECT_EQ(shown(term2), "(field 0 (global Foo!))");
  // No phrase has stored w, so there is no field to report.
  EXPECT_THROW(Translmod::nat_toplevel_name(id("w")), Misc::Fatal_error);
}

// Derives from the common fixture directly, so the store-mode set-up does not run for these tests.
class ToplevelTranslation : public Translmod_fixture {
 protected:
  std::string phrase(const T::structure* s) { return shown(Translmod::transl_toplevel_definition(s)); }
};

// In the expected terms, field 1 of the Ziridid global is applied to a name and a value to record
// a definition, and field 0 is applied to a name to read it back. Items that define no value
// contribute a 0 or just their expression.
TEST_F(ToplevelTranslation, Phrases) {
  const struct {
    const char* source;
    const char* term;
  } cases[] = {
      {"1;;", "1"},
      {"let _ = 1", "1"},
      // Each item closed alone: the second reads x back by name.
      {"let x = 1 let y = x",
       "(seq (let (x =[int] 1) (apply (field 1 (global Ziridid!)) \"x\" x))\n"
       "  (let (x = (apply (field 0 (global Ziridid!)) \"x\") y =[int] x)\n"
       "    (apply (field 1 (global Ziridid!)) \"y\" y)))"},
      {"type t = int module type S = sig end", "(seq 0 0)"},
      {"include struct let y = 1 end",
       "(let (include = (let (y =[int] 1) (makeblock 0 y)))\n"
       "  (seq (apply (field 1 (global Ziridid!)) \"y\" (field 0 include)) 0))"},
  };
  for (const auto& c : cases) EXPECT_EQ(phrase(typed(c.source)), c.term) << c.source;
}

TEST_F(ToplevelTranslation, UniqueNames) {
  // An exception is stored, and read back by a later item, under its unique name.
  const T::structure* s = typed("exception E let x = E");
  const Ident::t* e = Translmod::defined_idents(s->str_items)[0];
  const std::string name = Ident::unique_toplevel_name(e);
  // Has to be asked before the translation below: translating the phrase is what switches E to its
  // unique name, as the same query after it shows.
  EXPECT_EQ(Translmod::toplevel_name(e), "E");
  std::string term = phrase(s);
  // Replaces each occurrence of the unique name by a fixed text so that the expected term can be a
  // literal. The search restarts from the beginning each time, so it ends only because the
  // replacement does not contain the name.
  for (size_t at; (at = term.find(name)) != std::string::npos;) term.replace(at, name.size(), "E/n");
  EXPECT_EQ(term,
            "(seq\n"
            "  (apply (field 1 (global Ziridid!)) \"E/n\"\n"
            "    (makeblock 248 \"E\" (vesk_fresh_oo_id 0)))\n"
            "  (let (E = (apply (field 0 (global Ziridid!)) \"E/n\") x = E)\n"
            "    (apply (field 1 (global Ziridid!)) \"x\" x)))");
  EXPECT_EQ(Translmod::toplevel_name(e), name);
  // So is a named module.
  const T::structure* m = typed("module M = struct let x = 1 end");
  const Ident::t* mid = Translmod::defined_idents(m->str_items)[0];
  // Only the module as a whole is recorded; its inner x stays a field of the block and gets no
  // entry of its own.
  EXPECT_EQ(phrase(m), "(apply (field 1 (global Ziridid!)) \"" + Ident::unique_toplevel_name(mid) +
                           "\" (let (x =[int] 1) (makeblock 0 x)))");
}

TEST_F(ToplevelTranslation, ClosedFreeVariables) {
  const Ident::t* a = id("a");
  const Ident::t* b = id("b");
  // The function is b and the argument is a, both free in the term. Closing it must bind each to a
  // lookup by name, and b, the greater identifier, comes first.
  const Lambda::lambda* args[] = {Lambda::make(Lambda::Lvar{.id = b}), Lambda::make(Lambda::Lvar{.id = a})};
  const Lambda::lambda* term = Lambda::make(Lambda::Lapply{
      .ap = {.func = args[0], .args = arena_.make_list({args[1]}), .loc = Debuginfo::Unknown_location{}}});
  // The greatest identifier's binding outermost.
  EXPECT_EQ(shown(Translmod::close_toplevel_term(term)),
            "(let\n"
            "  (b = (apply (field 0 (global Ziridid!)) \"b\")\n"
            "   a = (apply (field 0 (global Ziridid!)) \"a\"))\n"
            "  (apply b a))");
}

}  // namespace
}  // namespace tavik
