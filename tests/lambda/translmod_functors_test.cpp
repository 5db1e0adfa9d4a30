// Functors, recursive modules and packages.
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "tavik/lambda/translmod_terms.h"

#include "tests/lambda/translmod_fixture.h"

namespace tavik {
namespace {

namespace T = Typedtree;
using test::Translmod_fixture;

// Checks how functors, groups of recursive modules and packages are translated, mostly by
// comparing printed terms. Functor sources are typed as whole units. Recursive groups are put
// together from bindings typed one at a time and go to Translmod::compile_recmodule with a
// callback that makes up the right-hand sides, so a test picks the dependencies freely. Packages
// are built straight from identifiers and coercions. Rejected programs are compared by their full
// report text, which includes character ranges.
class FunctorTranslation : public Translmod_fixture {};

// The ranges in module-defn are character offsets into the one-line source: the first program is
// 49 characters long, so F prints 0-49. Any edit to a source text shifts them.
TEST_F(FunctorTranslation, Merging) {
  // In the last entry the parameter's signature has just x, so the argument block is (makeblock 0
  // x); z is still computed, because coercion drops the field and not the evaluation.
  const struct {
    const char* source;
    const char* term;
  } cases[] = {
      // Nested functors: one function, the outer parameter first.
      {"module F (X : sig end) (Y : sig end) = struct end",
       "(setglobal Foo!\n"
       "  (let\n"
       "    (F =\n"
       "       (module-defn(F) Foo a.qx(1):0-49\n"
       "         (function X Y is_a_functor (let (X =a X Y =a Y) (makeblock 0)))))\n"
       "    (makeblock 0 F)))"},
      // A generative functor: a parameter "*", and no path for what its body defines.
      {"module F = functor () -> struct type t = .. type t += A end",
       "(setglobal Foo!\n"
       "  (let\n"
       "    (F =\n"
       "       (module-defn(F) Foo a.qx(1):0-59\n"
       "         (function * is_a_functor\n"
       "           (let (* =a * A = (makeblock 248 \"A\" (vesk_fresh_oo_id 0)))\n"
       "             (makeblock 0 A)))))\n"
       "    (makeblock 0 F)))"},
      // "_" keeps a path.
      {"module F (_ : sig end) = struct type t = .. type t += A end",
       "(setglobal Foo!\n"
       "  (let\n"
       "    (F =\n"
       "       (module-defn(F) Foo a.qx(1):0-59\n"
       "         (function _ is_a_functor\n"
       "           (let\n"
       "             (_ =a _ A = (makeblock 248 \"Foo.F(_).A\" (vesk_fresh_oo_id 0)))\n"
       "             (makeblock 0 A)))))\n"
       "    (makeblock 0 F)))"},
      // Merging stops at a constraint.
      {"module F (X : sig end) = (functor (Y : sig end) -> struct end : functor (Y : sig end) -> sig end)",
       "(setglobal Foo!\n"
       "  (let\n"
       "    (F =\n"
       "       (module-defn(F) Foo a.qx(1):0-97\n"
       "         (function X is_a_functor\n"
       "           (let (X =a X)\n"
       "             (function Y is_a_functor (let (Y =a Y) (makeblock 0)))))))\n"
       "    (makeblock 0 F)))"},
      // One level's inline attribute is the function's; the same on two levels too.
      {"module F = (functor (X : sig end) -> struct end) [@inline]",
       "(setglobal Foo!\n"
       "  (let\n"
       "    (F =\n"
       "       (module-defn(F) Foo a.qx(1):0-58\n"
       "         (function X is_a_functor always_inline (let (X =a X) (makeblock 0)))))\n"
       "    (makeblock 0 F)))"},
      {"module F = (functor (X : sig end) -> ((functor (Y : sig end) -> struct end) [@inline always])) "
       "[@inline always]",
       "(setglobal Foo!\n"
       "  (let\n"
       "    (F =\n"
       "       (module-defn(F) Foo a.qx(1):0-111\n"
       "         (function X Y is_a_functor always_inline\n"
       "           (let (X =a X Y =a Y) (makeblock 0)))))\n"
       "    (makeblock 0 F)))"},
      // An application: the argument coerced to the parameter's layout.
      {"module F (X : sig val x : int end) = struct let y = X.x end "
       "module G = F(struct let x = 1 let z = 2 end)",
       "(setglobal Foo!\n"
       "  (let\n"
       "    (F =\n"
       "       (module-defn(F) Foo a.qx(1):0-59\n"
       "         (function X is_a_functor\n"
       "           (let (X =a X y =[int] (field 0 X)) (makeblock 0 y))))\n"
       "     G =\n"
       "       (module-defn(G) Foo a.qx(1):60-104\n"
       "         (apply F (let (x =[int] 1 z =[int] 2) (makeblock 0 x)))))\n"
       "    (makeblock 0 F G)))"},
  };
  for (const auto& c : cases) EXPECT_EQ(unit_code(c.source), c.term) << c.source;
}

// Equal attributes on two levels merge, as the table above shows; different ones are an error.
// Characters 47-74 run from the inner (Y : sig end) to the end of its struct end, so the report
// points at the inner level and not at the outer one.
TEST_F(FunctorTranslation, ConflictingInlineAttributes) {
  EXPECT_EQ(test::report_of([&] {
              unit("module F = (functor (X : sig end) -> ((functor (Y : sig end) -> struct end) "
                   "[@inline never])) [@inline always]");
            }),
            "File \"a.qx\", line 1, characters 47-74:\nError: Conflicting 'inline' attributes\n");
}

// Callers pass X laid out as b, a, while the body was typed against a, b. The rebuilt block
// therefore takes a from incoming field 1 and b from incoming field 0, and c = X.b reads field 1
// of the rebuilt block. The incoming and the rebuilt parameter both print as X. The result keeps d
// alone, although c is still computed.
TEST_F(FunctorTranslation, CoercedLevels) {
  // Each level's argument coercion converts its parameter inside the one function; the innermost
  // result coercion converts the body.
  EXPECT_EQ(unit_code("module F = ((functor (X : sig val a : int val b : int end) (Y : sig end) -> "
                      "struct let c = X.b let d = 1 end) : functor (X : sig val b : int val a : int end) "
                      "(Y : sig end) -> sig val d : int end)"),
            "(setglobal Foo!\n"
            "  (let\n"
            "    (F =\n"
            "       (module-defn(F) Foo a.qx(1):0-195\n"
            "         (function X Y is_a_functor\n"
            "           (let\n"
            "             (X =a (makeblock 0 (field 1 X) (field 0 X))\n"
            "              Y =a Y\n"
            "              c =[int] (field 1 X)\n"
            "              d =[int] 1)\n"
            "             (makeblock 0 d)))))\n"
            "    (makeblock 0 F)))");
}

// A structure coercion applied to a functor is an internal inconsistency, so a Misc::Fatal_error
// is expected here and not a located report as for conflicting attributes.
TEST_F(FunctorTranslation, BadCoercion) {
  const T::structure* s = typed("module F (X : sig end) = struct end");
  const T::module_expr* f = as<T::Tstr_module>(s->str_items[0]->str_desc)->binding->mb_expr;
  EXPECT_THROW(Translmod::compile_functor(Debuginfo::Scoped_location::empty_scopes(), f,
                                          arena_.make(T::Coerce_structure{.components = {}, .aliases = {}}),
                                          std::nullopt, Debuginfo::Unknown_location{}),
               Misc::Fatal_error);
}

class RecmoduleTranslation : public Translmod_fixture {
 protected:
  // The binding of `module X : S = M`, typed alone: its module type gives the shape.
  const T::module_binding* binding(std::string_view source) {
    const T::structure* s = typed(source);
    // Takes the last item, so a source may declare what the binding needs first, as in "module
    // type S = sig end module A : S = struct end".
    return as<T::Tstr_module>(s->str_items[s->str_items.size() - 1]->str_desc)->binding;
  }
  // A safe binding (functions only) and an unsafe one (a plain value).
  const T::module_binding* safe(const char* name) {
    return binding(std::string("module ") + name +
                   " : sig val f : int -> int end = struct let f x = x end");
  }
  // A plain int has no placeholder shape, so such a binding must be evaluated after whatever it
  // mentions and cannot be part of a cycle made only of its kind.
  const T::module_binding* unsafe(const char* name) {
    return binding(std::string("module ") + name + " : sig val x : int end = struct let x = 1 end");
  }
  // The group, each right-hand side a block of the bindings it mentions (by name), then 0.
  std::string compiled(std::vector<const T::module_binding*> group,
                       std::map<std::string, std::vector<std::string>> mentions) {
    std::map<std::string, const Ident::t*> ids;
    // A binding named "_" has no identifier. It gets no entry here, so no other binding can
    // mention it.
    for (auto* mb : group)
      if (mb->mb_id) ids[std::string(Ident::name(*mb->mb_id).view())] = *mb->mb_id;
    // Stands in for the translation of a module body: the module expression and the location are
    // ignored, and the mentioned names become Lvar nodes in a block. Those variables are what the
    // ordering of the group reacts to.
    const Translmod::recmodule_rhs rhs = [&](std::optional<const Ident::t*> id,
                                             const T::module_expr*, const Location::t&) {
      std::vector<const Lambda::lambda*> vars;
      // Indexing the map gives an empty list for a name the test left out, and "_" skips the
      // lookup; both yield (makeblock 0). A mentioned name must belong to the group, or ids.at
      // throws.
      if (id)
        for (const std::string& m : mentions[std::string(Ident::name(*id).view())])
          vars.push_back(Lambda::make(Lambda::Lvar{.id = ids.at(m)}));
      return Translmod::terms::block(vars, Debuginfo::Unknown_location{});
    };
    // The unit value passed as the body is the 0 that ends the expected terms.
    return mod_shown(Translmod::compile_recmodule(Debuginfo::Scoped_location::empty_scopes(), rhs,
                                                  arena_.make_list(group), Lambda::lambda_unit()));
  }
};

TEST_F(RecmoduleTranslation, EvaluationOrder) {
  // In the second entry U is visited first and mentions S2, so the placeholders come out as S2, S1
  // and the updates keep that order; U itself is bound once S2 exists. In the third, A pulls in B
  // and B pulls in C, giving C, B, A with no placeholder and so no update. The last number in the
  // location passed to init_mod is a column: 9 after a one-letter name, 10 after S1.
  const struct {
    std::vector<const T::module_binding*> group;
    std::map<std::string, std::vector<std::string>> mentions;
    const char* term;
  } cases[] = {
      // Both safe: placeholders, then the updates, in binding order.
      {{safe("A"), safe("B")}, {{"A", {"B"}}, {"B", {"A"}}},
       "(let\n"
       "  (A =\n"
       "     (apply init_mod [0: \"a.qx\" 1 9] [0: [0: 0]])\n"
       "   B =\n"
       "     (apply init_mod [0: \"a.qx\" 1 9] [0: [0: 0]]))\n"
       "  (seq\n"
       "    (apply update_mod [0: [0: 0]] A (makeblock 0 B))\n"
       "    (apply update_mod [0: [0: 0]] B (makeblock 0 A))\n"
       "    0))"},
      // An unsafe binding after the safe one it mentions, which moves ahead of S1.
      {{unsafe("U"), safe("S1"), safe("S2")}, {{"U", {"S2"}}},
       "(let\n"
       "  (S2 =\n"
       "     (apply init_mod [0: \"a.qx\" 1 10] [0: [0: 0]])\n"
       "   S1 =\n"
       "     (apply init_mod [0: \"a.qx\" 1 10] [0: [0: 0]])\n"
       "   U = (makeblock 0 S2))\n"
       "  (seq\n"
       "    (apply update_mod [0: [0: 0]] S2 (makeblock 0))\n"
       "    (apply update_mod [0: [0: 0]] S1 (makeblock 0))\n"
       "    0))"},
      // A chain of unsafe bindings: the last mentioned first.
      {{unsafe("A"), unsafe("B"), unsafe("C")}, {{"A", {"B"}}, {"B", {"C"}}},
       "(let (C = (makeblock 0) B = (makeblock 0 C) A = (makeblock 0 B)) 0)"},
      // "_": evaluated and ignored between the placeholders and the updates.
      {{safe("A"), binding("module _ : sig end = struct end")}, {},
       "(let\n"
       "  (A =\n"
       "     (apply init_mod [0: \"a.qx\" 1 9] [0: [0: 0]]))\n"
       "  (seq (ignore (makeblock 0))\n"
       "    (apply update_mod [0: [0: 0]] A (makeblock 0))\n"
       "    0))"},
  };
  for (const auto& c : cases) EXPECT_EQ(compiled(c.group, c.mentions), c.term);
}

TEST_F(RecmoduleTranslation, UnsafeCycles) {
  // Both bindings were typed from separate texts of equal length, so A and B report the same
  // ranges: 9-53 is the part after the name, and 15-26 is "val x : int".
  EXPECT_EQ(test::report_of([&] { compiled({unsafe("A"), unsafe("B")}, {{"A", {"B"}}, {"B", {"A"}}}); }),
            "File \"a.qx\", line 1, characters 9-53:\n"
            "Error: Cannot safely evaluate the definition of the following cycle\n"
            "       of recursively-defined modules: A -> B -> A.\n"
            "       There are no safe modules in this cycle (see manual section 10.2).\n"
            "File \"a.qx\", line 1, characters 15-26:\n"
            "  Module A defines an unsafe value, x .\n"
            "File \"a.qx\", line 1, characters 15-26:\n"
            "  Module B defines an unsafe value, x .\n");
  // One binding that mentions itself is already a cycle, printed A -> A.
  EXPECT_EQ(test::report_of([&] { compiled({unsafe("A")}, {{"A", {"A"}}}); }),
            "File \"a.qx\", line 1, characters 9-53:\n"
            "Error: Cannot safely evaluate the definition of the following cycle\n"
            "       of recursively-defined modules: A -> A.\n"
            "       There are no safe modules in this cycle (see manual section 10.2).\n"
            "File \"a.qx\", line 1, characters 15-26:\n"
            "  Module A defines an unsafe value, x .\n");
  EXPECT_EQ(test::report_of([&] {
              compiled({unsafe("A"), unsafe("B"), unsafe("C")},
                       {{"A", {"B"}}, {"B", {"C"}}, {"C", {"A"}}});
            }),
            "File \"a.qx\", line 1, characters 9-53:\n"
            "Error: Cannot safely evaluate the definition of the following cycle\n"
            "       of recursively-defined modules: A -> B -> C -> A.\n"
            "       There are no safe modules in this cycle (see manual section 10.2).\n"
            "File \"a.qx\", line 1, characters 15-26:\n"
            "  Module A defines an unsafe value, x .\n"
            "File \"a.qx\", line 1, characters 15-26:\n"
            "  Module B defines an unsafe value, x .\n"
            "File \"a.qx\", line 1, characters 15-26:\n"
            "  Module C defines an unsafe value, x .\n");
}

TEST_F(RecmoduleTranslation, Shapes) {
  const auto shape = [&](std::string_view source) -> std::string {
    const T::module_binding* mb = binding(source);
    Translmod::initial_shape s = Translmod::init_shape(*mb->mb_id, mb->mb_expr);
    if (auto* ok = std::get_if<Translmod::shape_terms>(&s)) return shown(ok->second);
    auto* u = std::get_if<Translmod::Unsafe_part>(&std::get<Translmod::unsafety>(s));
    // The reason prints as its enumerator's number, so reordering that enumeration changes the
    // expected strings.
    return "unsafe " + std::to_string(static_cast<int>(u->reason)) + " " +
           std::string(Ident::name(u->part).view()) + " " + Format::asprintf("%a", Location::print_loc, u->loc);
  };
  // A function prints as 0, a lazy value as 1 and a sub-module as a nested block. For the second
  // source the type l takes no entry, v gives 1 and f gives 0, hence [0: [0: 1 0]]. Among the
  // failures, 1 goes with a functor, 2 with a plain value and 3 with an extension constructor.
  const struct {
    const char* source;
    const char* shape;
  } cases[] = {
      // Types and module types have no field.
      {"module A : sig type t module type S = sig end end = struct type t module type S = sig end end", "[0: [0]]"},
      // A lazy value through an abbreviation; a function.
      {"module A : sig type 'a l = 'a lazy_t val v : int l val f : int -> int end = "
       "struct type 'a l = 'a lazy_t let v = lazy 1 let f x = x end", "[0: [0: 1 0]]"},
      // Neither a function nor a lazy value: the value and its location.
      {"module A : sig type t val v : t end = struct type t = int let v = 1 end", "unsafe 2 v File \"a.qx\", line 1, characters 22-31"},
      // A sub-structure's shape; an external has no field.
      {"module A : sig module M : sig val f : int -> int end external p : int -> int = \"p\" end = "
       "struct module M = struct let f x = x end external p : int -> int = \"p\" end", "[0: [0: [0: [0: 0]]]]"},
      // The later item's failure wins over the one inside an earlier module.
      {"module A : sig module F : functor (X : sig end) -> sig end type e = .. type e += E end = "
       "struct module F (X : sig end) = struct end type e = .. type e += E end", "unsafe 3 E File \"a.qx\", line 1, characters 81-82"},
      // A functor names the binding itself.
      {"module A : functor (X : sig end) -> sig end = functor (X : sig end) -> struct end", "unsafe 1 A File \"a.qx\", line 1, characters 9-81"},
      // A module type's name is expanded.
      {"module type S = sig end module A : S = struct end", "[0: [0]]"},
  };
  for (const auto& c : cases) EXPECT_EQ(shape(c.source), c.shape) << c.source;
}

TEST_F(RecmoduleTranslation, InStructure) {
  // Each named right-hand side under its module-definition event; the named bindings are fields.
  const T::structure_item* item = arena_.make(T::structure_item{
      .str_desc = arena_.make(T::Tstr_recmodule{.bindings = arena_.make_list(
                                                    {safe("A"), binding("module _ : sig end = struct end")})}),
      .str_loc = Location::none,
      .str_env = env_});
  const Ident::t* unit = Ident::create_persistent("Foo");
  // Entering the definition of Foo in the scopes is what makes the event of A print "Foo" as its
  // enclosing scope.
  auto [term, size] = Translmod::transl_structure(
      Debuginfo::Scoped_location::enter_module_definition(Debuginfo::Scoped_location::empty_scopes(), unit),
      Debuginfo::Unknown_location{}, {}, identity(), Translmod::global_path(unit), env_,
      arena_.make_list({item}));
  // The "_" binding is evaluated but takes no field, so two bindings give a size of 1.
  EXPECT_EQ(size, 1);
  EXPECT_EQ(mod_shown(term),
            "(let\n"
            "  (A =\n"
            "     (apply init_mod [0: \"a.qx\" 1 9] [0: [0: 0]]))\n"
            "  (seq (ignore (makeblock 0))\n"
            "    (apply update_mod [0: [0: 0]] A\n"
            "      (module-defn(A) Foo a.qx(1):0-62\n"
            "        (let (f = (function x x)) (makeblock 0 f))))\n"
            "    (makeblock 0 A)))");
}

class PackageTranslation : public Translmod_fixture {};

TEST_F(PackageTranslation, Forms) {
  const Ident::t* a = Ident::create_persistent("A");
  const Ident::t* b = Ident::create_persistent("B");
  const Ident::t* pack = Ident::create_persistent("P");
  // The empty middle entry holds its position: it prints as 0 in the block, which leaves B at
  // index 2.
  const Translmod::package_components names{a, std::nullopt, b};
  // Selects old field 2 and then old field 0, so the result is B, A and the gap at index 1 is
  // dropped.
  const T::module_coercion* c = arena_.make(T::Coerce_structure{
      .components = arena_.make_list<std::pair<int, const T::module_coercion*>>({{2, identity()}, {0, identity()}}),
      .aliases = {}});
  EXPECT_EQ(shown(Translmod::transl_package(names, pack, identity())),
            "(setglobal P! (makeblock 0 (global A!) 0 (global B!)))");
  auto [size, block] = Translmod::transl_package_vizedud(names, c);
  // The size follows the coercion, which has two components, and not the three names.
  EXPECT_EQ(size, 2);
  EXPECT_EQ(shown(block),
            "(let (let = (makeblock 0 (global A!) 0 (global B!)))\n"
            "  (makeblock 0 (field 2 let) (field 0 let)))");
  // Under the identity coercion the size is the number of names and each global is stored
  // directly. With another coercion it is the number of its components. An empty package stores
  // nothing and yields 0.
  const struct {
    Translmod::package_components names;
    const T::module_coercion* c;
    int64_t size;
    const char* term;
  } stores[] = {
      {{a, b}, identity(), 2,
       "(seq (setfield_ptr(root-init) 0 (global P!) (global A!))\n"
       "  (setfield_ptr(root-init) 1 (global P!) (global B!)) 0)"},
      // The coerced block computed once, then copied field by field.
      {names, c, 2,
       "(let\n"
       "  (block =\n"
       "     (let (let = (makeblock 0 (global A!) 0 (global B!)))\n"
       "       (makeblock 0 (field 2 let) (field 0 let))))\n"
       "  (seq (setfield_ptr(root-init) 0 (global P!) (field 0 block))\n"
       "    (setfield_ptr(root-init) 1 (global P!) (field 1 block)) 0))"},
      {{}, identity(), 0, "0"},
  };
  for (const auto& s : stores) {
    auto [n, term] = Translmod::transl_store_package(s.names, pack, s.c);
    EXPECT_EQ(n, s.size);
    EXPECT_EQ(shown(term), s.term);
  }
}

}  // namespace
}  // namespace tavik
