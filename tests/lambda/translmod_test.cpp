// Units, structures and module coercions.
#include <gtest/gtest.h>

#include <string>

#include "tavik/lambda/translprim.h"
#include "tests/lambda/translmod_fixture.h"
#include "tavik/typing/env/env_normalize.h"
#include "tavik/utils/clflags.h"

namespace tavik {
namespace {

using test::Translmod_fixture;

// Checks the translation of whole units, of structures and of module coercions by comparing
// printed terms exactly. The unit tests type a short source, translate it under the identity or an
// interface's coercion, and look at the term and the block size. The coercion tests build
// coercions by hand and exercise their application, their composition and the binding of named
// fields in isolation. The last group covers aliased modules, attribute warnings and opens.
// Compiler flags, the static exit counter and the tables of required globals are shared between
// calls, so tests reset or refill them around each translation.
class UnitTranslation : public Translmod_fixture {};

TEST_F(UnitTranslation, LetBindingUnit) {
  Lambda::program p = unit("let x = 1");
  EXPECT_EQ(mod_shown(p.code), "(setglobal Foo! (let (x =[int] 1) (makeblock 0 x)))");
  // The size is the number of fields in the unit's block, here just x. UnderInterface shows that
  // it follows the interface and not the number of definitions.
  EXPECT_EQ(p.main_block_size, 1);
  // The code refers to no other unit and none was registered as required.
  EXPECT_TRUE(p.required_globals.is_empty());
}

// In the pattern row the tuple is never allocated: 2 and 1 are bound to b and a, and (exit 1 a b)
// passes them to the handler, whose parameters are then in scope for c and the final block. Types,
// module types and externals leave no field under the identity coercion, and an anonymous module
// is evaluated but ignored.
TEST_F(UnitTranslation, Items) {
  const struct {
    const char* source;
    const char* term;
  } cases[] = {
      {"", "(setglobal Foo! (makeblock 0))"},
      {"type t = int module type S = sig end", "(setglobal Foo! (makeblock 0))"},
      // A wildcard or unit pattern binds no field.
      {"let _ = 1", "(setglobal Foo! (seq 1 (makeblock 0)))"},
      {"let () = ()", "(setglobal Foo! (let (*match* = 0) (makeblock 0)))"},
      {";;1", "(setglobal Foo! (seq 1 (makeblock 0)))"},
      // Fields in definition order, a pattern's in the order it binds them.
      {"let (a, b) = (1, 2) let c = a",
       "(setglobal Foo!\n"
       "  (catch (let (b = 2 a = 1) (exit 1 a b)) with (1 a[int] b[int])\n"
       "    (let (c =[int] a) (makeblock 0 a b c))))"},
      {"module M = struct let y = 2 end",
       "(setglobal Foo!\n"
       "  (let\n"
       "    (M = (module-defn(M) Foo a.qx(1):0-31 (let (y =[int] 2) (makeblock 0 y))))\n"
       "    (makeblock 0 M)))"},
      {"module _ = struct let y = 2 end",
       "(setglobal Foo!\n  (seq (ignore (let (y =[int] 2) (makeblock 0 y))) (makeblock 0)))"},
      {"exception E",
       "(setglobal Foo!\n  (let (E = (makeblock 248 \"Foo.E\" (vesk_fresh_oo_id 0))) (makeblock 0 E)))"},
      {"type t = .. type t += A | B",
       "(setglobal Foo!\n"
       "  (let\n"
       "    (A = (makeblock 248 \"Foo.A\" (vesk_fresh_oo_id 0))\n"
       "     B = (makeblock 248 \"Foo.B\" (vesk_fresh_oo_id 0)))\n"
       "    (makeblock 0 A B)))"},
      {"external f : int -> int = \"f\"", "(setglobal Foo! (makeblock 0))"},
      {"include struct let y = 1 end",
       "(setglobal Foo!\n"
       "  (let (include = (let (y =[int] 1) (makeblock 0 y)) y =a (field 0 include))\n"
       "    (makeblock 0 y)))"},
      // An include binds the included module even when it brings no value.
      {"include struct end", "(setglobal Foo! (let (include = (makeblock 0)) (makeblock 0)))"},
  };
  for (const auto& c : cases) {
    Lambda::reset();  // static exits numbered from 1 in each
    EXPECT_EQ(unit_code(c.source), c.term) << c.source;
  }
}

// The position a refutable let's Match_failure carries: a binding's is its pattern's; a local
// let of one constructor pattern without attributes is typed as a match, and fails at the match,
// which is the let.
TEST_F(UnitTranslation, LetPatternsFailAtThePositionOfTheirForm) {
  // Columns count from 0. In "let g p = let Some y = p" the inner pattern starts at 14, and after
  // "let x = 1 and " it starts at 24. The three local lets that report the pattern each miss one
  // condition for being typed as a match: the first has an attribute, the second has two bindings
  // and the third has a tuple pattern. Only the last row qualifies, so it reports the start of the
  // let itself.
  const struct {
    const char* source;
    const char* term;
  } cases[] = {
      // The pattern's: for_let takes two exit numbers, the second for the match it falls back on.
      {"let Some y = None",
       "(setglobal Foo!\n"
       "  (catch\n"
       "    (let (*match* = 0)\n"
       "      (if *match* (let (y =a (field 0 *match*)) (makeblock 0 y)) (exit 3)))\n"
       "   with (3) (raise (makeblock 0 (global Match_failure!) [0: \"a.qx\" 1 4]))))"},
      {"let g p = let Some y = p [@@warning \"-8\"] in y",
       "(setglobal Foo!\n"
       "  (let\n"
       "    (g =\n"
       "       (function p\n"
       "         (catch (if p (let (y =a (field 0 p)) y) (exit 3)) with (3)\n"
       "           (raise (makeblock 0 (global Match_failure!) [0: \"a.qx\" 1 14])))))\n"
       "    (makeblock 0 g)))"},
      {"let g p = let x = 1 and Some y = p in y",
       "(setglobal Foo!\n"
       "  (let\n"
       "    (g =\n"
       "       (function p\n"
       "         (let (x =[int] 1)\n"
       "           (catch (if p (let (y =a (field 0 p)) y) (exit 3)) with (3)\n"
       "             (raise (makeblock 0 (global Match_failure!) [0: \"a.qx\" 1 24]))))))\n"
       "    (makeblock 0 g)))"},
      {"let g p = let (0, y) = p in y",
       "(setglobal Foo!\n"
       "  (let\n"
       "    (g =\n"
       "       (function p\n"
       "         (catch\n"
       "           (let (*match* =a (field 0 p))\n"
       "             (if (!= *match* 0) (exit 3) (let (y =a (field 1 p)) y)))\n"
       "          with (3)\n"
       "           (raise (makeblock 0 (global Match_failure!) [0: \"a.qx\" 1 14])))))\n"
       "    (makeblock 0 g)))"},
      // The match's: line 2, column 2.
      {"let g p =\n  let Some y = p in y",
       "(setglobal Foo!\n"
       "  (let\n"
       "    (g =\n"
       "       (function p\n"
       "         (catch (if p (let (y =a (field 0 p)) y) (exit 1)) with (1)\n"
       "           (raise (makeblock 0 (global Match_failure!) [0: \"a.qx\" 2 2])))))\n"
       "    (makeblock 0 g)))"},
  };
  for (const auto& c : cases) {
    // The exit numbers are part of the expected text: 3 where for_let has already taken two, 1
    // where the let was typed as a match. Without the reset they would depend on the rows that ran
    // before.
    Lambda::reset();
    EXPECT_EQ(unit_code(c.source), c.term) << c.source;
  }
}

TEST_F(UnitTranslation, UnderInterface) {
  const Typedtree::structure* s = typed(
      "let a = 1 let b = 2 module M = struct let x = 3 let y = 4 end "
      "external f : int -> int = \"%identity\"");
  // The interface lists f, M and b. M is narrowed to y, which sits at field 1 in the source
  // module, hence (field 1 M). The "%identity" external becomes a function that returns its own
  // parameter, because an exported field needs a value.
  Lambda::program p = Translmod::transl_implementation(
      "Foo", s, coercion_to(s, "val f : int -> int module M : sig val y : int end val b : int"));
  // The block in the interface's order: the external's stub function, M's fields, b.
  EXPECT_EQ(mod_shown(p.code),
            "(setglobal Foo!\n"
            "  (let\n"
            "    (a =[int] 1\n"
            "     b =[int] 2\n"
            "     M =\n"
            "       (module-defn(M) Foo a.qx(1):20-61\n"
            "         (let (x =[int] 3 y =[int] 4) (makeblock 0 x y))))\n"
            "    (makeblock 0 (function prim stub prim) (makeblock 0 (field 1 M)) b)))");
  // Counts f, M and b. The unexported a is still evaluated and bound but takes no field.
  EXPECT_EQ(p.main_block_size, 3);
}

TEST_F(UnitTranslation, DebugEvent) {
  // With this flag, bytecode wraps the final block in a pseudo event, placed after the definitions
  // so that x is in scope there.
  Clflags::debug = true;
  EXPECT_EQ(unit_code("let x = 1"),
            "(setglobal Foo!\n  (let (x =[int] 1) (pseudo <unknown location> (makeblock 0 x))))");
  // Native code has no pseudo event (the structure alone: units are for bytecode).
  Clflags::native_code = true;
  // Calls transl_struct directly, whose result is a pair with the term first, so there is no
  // setglobal around the expected text.
  const Typedtree::structure* s = typed("let x = 1");
  EXPECT_EQ(shown(Translmod::transl_struct(Debuginfo::Scoped_location::empty_scopes(),
                                           Debuginfo::Unknown_location{}, {}, identity(), std::nullopt, s)
                      .first),
            "(let (x =[int] 1) (makeblock 0 x))");
  // Both flags are shared state and would affect translations that follow. EXPECT macros carry on
  // after a failed comparison, so a mismatch above does not skip these lines.
  Clflags::native_code = false;
  Clflags::debug = false;
}

TEST_F(UnitTranslation, BadCoercions) {
  const Typedtree::structure* s = typed("let x = 1");
  // Returns the result unprinted, since both uses only check which exception is thrown for the
  // same one-field structure.
  const auto translated = [&](const Typedtree::module_coercion* c) {
    return Translmod::transl_struct(Debuginfo::Scoped_location::empty_scopes(),
                                    Debuginfo::Unknown_location{}, {}, c, std::nullopt, s);
  };
  // A position beyond the structure's fields.
  const std::pair<int, const Typedtree::module_coercion*> beyond[] = {{1, identity()}};
  EXPECT_THROW(translated(arena_.make(Typedtree::Coerce_structure{
                   .components = arena_.make_list(beyond, 1), .aliases = {}})),
               Invalid_argument);
  // A functor coercion cannot apply to a structure body. This is a fatal error, unlike the bad
  // position above, which is an invalid argument.
  EXPECT_THROW(
      translated(arena_.make(Typedtree::Coerce_functor{.arg = identity(), .res = identity()})),
      Misc::Fatal_error);
}

TEST_F(UnitTranslation, RequiredGlobals) {
  const Ident::t* a = Ident::create_persistent("A");
  const Ident::t* c = Ident::create_persistent("C");
  const Ident::t* lib = Ident::create_persistent("VeskinternalMod");
  // The code mentions A and nothing else, which makes A the one unit whose treatment depends on
  // the flag.
  const Lambda::lambda* code = Lambda::make(Lambda::Lprim{
      .prim = Lambda::make(Lambda::Pgetglobal{.id = a}), .args = {}, .loc = Debuginfo::Unknown_location{}});
  // Registers everything again on each call, because required_globals empties the tables it reads.
  // C is added before A, yet the result lists A first: the names come in the set's order, not in
  // the order of registration.
  const auto required = [&](bool flag) {
    Env::add_required_global(c);
    Env::add_required_global(a);
    // A used primitive counts through the unit its path starts from, here VeskinternalMod.
    Translprim::add_used_primitive(Location::none, Env::add_persistent_structure(lib, env_),
                                   Path::dot(Path::ident(lib), "init_mod"));
    std::string names;
    for (const Ident::t* id : Translmod::required_globals(flag, code).elements())
      names += std::string(Ident::name(id).view()) + " ";
    return names;
  };
  EXPECT_EQ(required(true), "A C VeskinternalMod ");
  // Without the flag, only what the code does not mention; both sources are emptied.
  EXPECT_EQ(required(false), "C VeskinternalMod ");
  // Checked after the second call, so the emptying holds for the call without the flag as well.
  EXPECT_TRUE(Env::get_required_globals().empty());
  EXPECT_TRUE(Translprim::get_used_primitives().empty());
}

}  // namespace
}  // namespace tavik

namespace tavik {
namespace {

namespace T = Typedtree;
using test::Translmod_fixture;

class CoercionTranslation : public Translmod_fixture {
 protected:
  using pcl = std::vector<std::pair<int, const T::module_coercion*>>;
  // Each pair holds a position in the source and the coercion for that field; its place in the
  // list is the position in the result. So {{1, id}, {0, id}} swaps two fields. Aliases are named
  // fields kept in a separate list.
  const T::module_coercion* str(pcl components, std::vector<Translmod::id_pos> aliases = {}) {
    return arena_.make(T::Coerce_structure{.components = arena_.make_list(components),
                                           .aliases = arena_.make_list(aliases)});
  }
  // The argument coercion is applied to what the wrapper receives before the call, and the result
  // coercion to what the functor returns.
  const T::module_coercion* fun(const T::module_coercion* arg, const T::module_coercion* res) {
    return arena_.make(T::Coerce_functor{.arg = arg, .res = res});
  }
  // An alias of the run-time library's unit, which the load path has.
  const T::module_coercion* alias(const T::module_coercion* c) {
    const Ident::t* unit = Ident::create_persistent("VeskinternalMod");
    return arena_.make(T::Coerce_alias{.env = Env::add_persistent_structure(unit, env_),
                                       .path = Path::ident(unit),
                                       .coercion = c});
  }
  const Lambda::lambda* var(const char* name) { return Lambda::make(Lambda::Lvar{.id = id(name)}); }
  const Lambda::lambda* global(const char* unit) {
    return Lambda::make(Lambda::Lprim{.prim = Lambda::make(Lambda::Pgetglobal{.id = Ident::create_persistent(unit)}),
                                      .args = {},
                                      .loc = Debuginfo::Unknown_location{}});
  }
  // The binding kind applies when the source has to be named. It defaults to strict, printed as
  // "let =", while nested field reads show the alias kind, "let =a".
  std::string applied(const T::module_coercion* c, const Lambda::lambda* arg,
                      Lambda::let_kind k = Lambda::let_kind::Let_strict) {
    return shown(Translmod::apply_coercion(Debuginfo::Unknown_location{}, k, c, arg));
  }
  // Used for composed coercions, which are compared by their structure without applying them to a
  // term.
  static std::string coercion(const T::module_coercion* c) {
    return Format::asprintf("%a", Includemod::print_coercion, c);
  }
};

TEST_F(CoercionTranslation, Apply) {
  const Lambda::lambda* s = var("s");
  // Compares pointers: the identity must hand back the very same term, not an equal copy.
  EXPECT_EQ(Translmod::apply_coercion(Debuginfo::Unknown_location{}, Lambda::let_kind::Let_strict,
                                      identity(), s),
            s);
  // In the nested functor row f is called once with both parameters. The first is narrowed to its
  // field 0, the second is passed unchanged, and the result is bound before being replaced by an
  // empty block. In the alias rows the global source keeps a binding although nothing uses it,
  // whereas the variable s in the last row disappears from the term.
  const struct {
    const T::module_coercion* c;
    const Lambda::lambda* arg;
    const char* term;
  } cases[] = {
      // Fields read from a variable directly; a negative position is the unit constant.
      {str({{1, identity()}, {-1, identity()}, {0, identity()}}), s,
       "(makeblock 0 (field 1 s) 0 (field 0 s))"},
      // Any other term is evaluated once, first.
      {str({{0, identity()}}), global("A"), "(let (let = (global A!)) (makeblock 0 (field 0 let)))"},
      {str({}), global("A"), "(let (let = (global A!)) (makeblock 0))"},
      {str({{0, str({{1, identity()}})}}), s,
       "(makeblock 0 (let (let =a (field 0 s)) (makeblock 0 (field 1 let))))"},
      // One wrapper of one parameter per level of nested functor coercions.
      {fun(identity(), identity()), var("f"),
       "(function funarg is_a_functor stub (apply f funarg))"},
      {fun(str({{0, identity()}}), fun(identity(), str({}))), var("f"),
       "(function funarg funarg is_a_functor stub\n"
       "  (let (let = (apply f (makeblock 0 (field 0 funarg)) funarg)) (makeblock 0)))"},
      // The source is still evaluated; the field is the aliased module.
      {alias(identity()), global("A"), "(let (let = (global A!)) (global VeskinternalMod!))"},
      {alias(str({{0, identity()}})), s,
       "(let (let =a (global VeskinternalMod!)) (makeblock 0 (field 0 let)))"},
  };
  for (const auto& c : cases) EXPECT_EQ(applied(c.c, c.arg), c.term);
}

TEST_F(CoercionTranslation, NamedSourceFields) {
  const Ident::t* x = id("x");
  const Ident::t* y = id("y");
  const Lambda::lambda* s = var("s");
  // Builds the read of field p of s. wrap_id_pos_list calls it with the position recorded for an
  // identifier, so x, listed with 2, becomes (field 2 s).
  const Translmod::field_getter get_field = [&](int p) {
    return Lambda::make(Lambda::Lprim{.prim = Lambda::make(Lambda::Pfield{.index = p}),
                                      .args = arena_.make_list({s}),
                                      .loc = Debuginfo::Unknown_location{}});
  };
  const Lambda::lambda* body = Lambda::make(Lambda::Lapply{
      .ap = {.func = Lambda::make(Lambda::Lvar{.id = x}), .args = {}, .loc = Debuginfo::Unknown_location{}}});
  // Only x is free: y gets no binding; x is renamed to its binding.
  const Translmod::id_pos ipl[] = {{y, 1, identity()}, {x, 2, identity()}};
  const Lambda::lambda* wrapped =
      Translmod::wrap_id_pos_list(Debuginfo::Unknown_location{}, ipl, get_field, body);
  EXPECT_EQ(shown(wrapped), "(let (x =a (field 2 s)) (apply x))");
  // The new binding prints under the same name, so the text alone does not tell the two apart;
  // this confirms that the original x no longer occurs free.
  EXPECT_FALSE(Lambda::free_variables(wrapped).mem(x));
  const Translmod::id_pos none_free[] = {{y, 1, identity()}};
  // With nothing to bind the body itself comes back, compared by pointer.
  EXPECT_EQ(Translmod::wrap_id_pos_list(Debuginfo::Unknown_location{}, none_free, get_field, body), body);
}

TEST_F(CoercionTranslation, Compose) {
  // Source field 2 comes first, then field 0 narrowed to its own field 1, then field 1.
  const T::module_coercion* s2 = str({{2, identity()}, {0, str({{1, identity()}})}, {1, identity()}});
  // The second coercion is applied first, so positions in c1 index the list of c2. In the second
  // row, 1 selects s2's entry for field 0, whose inner list is then indexed by 0 and yields field
  // 1; 0 selects field 2. For functors the roles swap: the second's argument asks for 1, which is
  // entry 1 of the first's list, field 0. The numbers in M_6 and N_7 follow the order of creation,
  // and braced initializers run left to right, so M comes before N.
  const struct {
    const T::module_coercion* c1;
    const T::module_coercion* c2;
    const char* composed;
  } cases[] = {
      {identity(), s2, "struct [2, id; 0, struct [1, id] []; 1, id] []"},
      {str({{1, str({{0, identity()}})}, {0, identity()}}), s2,
       "struct [0, struct [1, id] []; 2, id] []"},
      // The first's named fields repositioned, then the second's.
      {str({{1, identity()}}, {{id("M"), 2, identity()}}),
       str({{0, identity()}, {1, identity()}, {0, identity()}}, {{id("N"), 0, identity()}}),
       "struct [1, id] [M_6, 0, id; N_7, 0, id]"},
      // Arguments compose the other way round.
      {fun(str({{1, identity()}, {0, identity()}}), identity()), fun(str({{1, identity()}}), str({})),
       "functor (struct [0, id] []) (struct [] [])"},
      {str({}), identity(), "struct [] []"},
      {str({{0, identity()}}), alias(str({{1, identity()}})), "alias VeskinternalMod (struct [1, id] [])"},
  };
  for (const auto& c : cases) EXPECT_EQ(coercion(Translmod::compose_coercions(c.c1, c.c2)), c.composed);
}

// A structure and a functor do not compose in either order. An alias is rejected here as the
// coercion applied last over a structure, while as the one applied first it composes, as the last
// row of Compose shows.
TEST_F(CoercionTranslation, ComposeFailures) {
  EXPECT_THROW(Translmod::compose_coercions(str({}), fun(identity(), identity())), Misc::Fatal_error);
  EXPECT_THROW(Translmod::compose_coercions(fun(identity(), identity()), str({})), Misc::Fatal_error);
  EXPECT_THROW(Translmod::compose_coercions(alias(identity()), str({})), Misc::Fatal_error);
  // A position beyond the list of the coercion applied first.
  EXPECT_THROW(Translmod::compose_coercions(str({{3, identity()}}), str({{0, identity()}})),
               Invalid_argument);
}

}  // namespace
}  // namespace tavik

namespace tavik {
namespace {

namespace T = Typedtree;
using test::Translmod_fixture;

class StructureTranslation : public Translmod_fixture {
 protected:
  // Takes a typed structure because opened returns one and not source text.
  std::string unit_of(const T::structure* s) {
    return shown(Translmod::transl_implementation("Foo", s, identity()).code);
  }
};

TEST_F(StructureTranslation, AbsentModuleChecksItsAttributes) {
  // N only aliases M, so it gets no binding and the block holds M alone. Its attributes must still
  // be visited, or their misplacement would go unreported. Columns 61 to 67 are the binding's
  // [@@inline] and 50 to 56 the expression's [@inline], hence the order of the last two warnings.
  // The translation has to run before warnings() is read.
  EXPECT_EQ(unit_code("module M = (struct end [@inlined]) module N = M [@inline] [@@inline]"),
            "(setglobal Foo!\n"
            "  (let (M = (module-defn(M) Foo a.qx(1):0-34 (makeblock 0))) (makeblock 0 M)))");
  // The binding's attributes, then its expression's.
  EXPECT_EQ(warnings(),
            "File \"a.qx\", line 1, characters 25-32:\n"
            "Warning 53 [misplaced-attribute]: the \"inlined\" attribute cannot appear in this context\n"
            "File \"a.qx\", line 1, characters 61-67:\n"
            "Warning 53 [misplaced-attribute]: the \"inline\" attribute cannot appear in this context\n"
            "File \"a.qx\", line 1, characters 50-56:\n"
            "Warning 53 [misplaced-attribute]: the \"inline\" attribute cannot appear in this context\n");
}

TEST_F(StructureTranslation, Opens) {
  // A module identifier that brings nothing: nothing.
  EXPECT_EQ(unit_of(opened("module M = struct end include M")),
            "(setglobal Foo!\n"
            "  (let (M = (module-defn(M) Foo a.qx(1):0-21 (makeblock 0))) (makeblock 0 M)))");
  // A structure is always bound, its values rebound as fields.
  EXPECT_EQ(unit_of(opened("include struct end")),
            "(setglobal Foo! (let (open = (makeblock 0)) (makeblock 0)))");
  // Here the opened module brings y, so the open is bound even though it is an identifier. M is
  // already a variable, which makes that binding an alias (=a) instead of the strict one used for
  // a structure. The unit's block then has two fields, M and y.
  EXPECT_EQ(unit_of(opened("module M = struct let y = 1 end include M")),
            "(setglobal Foo!\n"
            "  (let\n"
            "    (M = (module-defn(M) Foo a.qx(1):0-31 (let (y =[int] 1) (makeblock 0 y)))\n"
            "     open =a M\n"
            "     y =a (field 0 open))\n"
            "    (makeblock 0 M y)))");
}

}  // namespace
}  // namespace tavik
