// Identifiers and paths in print: long identifiers, namesakes in paths, the standard library's
// prefix, the double-underscore rewriting and the order in which applications are named.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tavik/parsing/longident.h"
#include "tests/support/global_state.h"
#include "tests/support/type_builder.h"
#include "tests/typing/env_sigs.h"
#include "tests/typing/idents.h"
#include "tavik/typing/env/env.h"
#include "tavik/typing/printing/printtyp_paths.h"
#include "tavik/utils/format.h"

namespace tavik::printtyp_paths_test {
namespace {

namespace P = Printtyp;
namespace NS = Printtyp::Namespace;
namespace tb = test::types;
using test::env_sigs::sig_builder;

// Builds the module type of a module that is only another name for p, which is what the
// double-underscore rewriting looks for.
const Types::module_type* alias_to(const Path::t* p) {
  return tb::make(Types::Mty_alias{.path = p});
}

const Env::t* with_module(const Ident::t* id, const Types::module_type* mty, const Env::t* env) {
  return Env::add_module(id, Types::module_presence::Mod_present, mty, env);
}

class PrinttypPaths : public test::Fresh_state {
 protected:
  // The printer reads this global whenever it looks a name up, so bindings of one test must not
  // reach the next.
  void TearDown() override { P::printing_env = Env::empty(); }
};

TEST_F(PrinttypPaths, LongIdentifiers) {
  Arena& a = Typing_arena::current();
  const Longident::t* ab = Longident::parse(a, "A.B");
  const Longident::t* app = a.make(Longident::Lid_apply{.functor = ab, .argument = Longident::parse(a, "X")});
  const Longident::t* dotted = a.make(Longident::Lid_dot{.prefix = app, .name = a.make_string("t")});
  EXPECT_EQ(Format::asprintf("%a", P::longident, Longident::parse(a, "x")), "x");
  // The nesting prints from the inside out: A.B is the functor, (X) the application around it, and
  // .t the outermost selection.
  EXPECT_EQ(Format::asprintf("%a", P::longident, dotted), "A.B(X).t");
}

TEST_F(PrinttypPaths, NamesakesInOneCall) {
  const Path::t* t1 = Path::ident(test::scoped("t", 11, 1));
  const Path::t* t2 = Path::ident(test::scoped("t", 12, 1));
  // t1 comes out as t/1 and not t, so all paths of a call are named before the first one is turned
  // into text.
  EXPECT_EQ(P::strings_of_paths(NS::Type, {t1, t2}), (std::vector<std::string>{"t/1", "t/2"}));
  EXPECT_EQ(P::strings_of_paths(NS::Type, {t2}), (std::vector<std::string>{"t"}))
      << "each call starts a fresh context";

  // string_of_path keeps the context: the same path twice prints alike.
  P::reset_naming_context();
  EXPECT_EQ(P::string_of_path(t1), "t");
  EXPECT_EQ(P::string_of_path(t1), "t");
  // The string returned for t1 is finished text and stays t. Only the new name shows that the
  // context remembers t1.
  EXPECT_EQ(P::string_of_path(t2), "t/2");

  // An identifier printed plainly stays printed so; only the later namesake shows its number.
  P::reset_naming_context();
  const Ident::t* x1 = test::scoped("x", 13, 1);
  const Ident::t* x2 = test::scoped("x", 14, 1);
  // Each %a writes its text at once, so x1 is already out as x when x2 is named.
  EXPECT_EQ(Format::asprintf("%a %a", P::ident, x1, P::ident, x2), "x x/2");
}

TEST_F(PrinttypPaths, TreesOfPaths) {
  const Ident::t* m1 = test::scoped("M", 11, 1);
  const Ident::t* m2 = test::scoped("M", 12, 1);
  const Ident::t* lower = test::scoped("t", 13, 1);
  const Ident::t* ty = test::scoped("t", 14, 1);
  struct row {
    NS::t ns;
    const Path::t* path;
    // The second path, ty, shows which table the first one used: it gets a number only if a t was
    // entered in the same namespace before it.
    std::vector<std::string> expected;  // with a second path printed after it: ty
  };
  // In M/2(M/1) the argument m2 takes number 1 although it is printed last. In the third row the
  // head t is entered as a type and collides with ty, giving t/1 and t/2; in the fourth it is
  // entered as a module, so both stay plain.
  const std::vector<row> rows = {
      // The argument is named before the functor.
      {NS::Module, Path::apply(Path::ident(m1), Path::ident(m2)), {"M/2(M/1)", "t"}},
      {NS::Type, Path::dot(Path::apply(Path::ident(m1), Path::ident(m2)), "u"),
       {"M/2(M/1).u", "t"}},
      // A lower-case head of a type path is named as a type; prefixes otherwise as modules.
      {NS::Type, Path::dot(Path::ident(lower), "s"), {"t/1.s", "t/2"}},
      {NS::Module_type, Path::dot(Path::ident(lower), "s"), {"t.s", "t"}},
      // A standard-library type met by a namesake takes its prefix back.
      {NS::Type, tb::path("Stdlib.t"), {"Stdlib.t", "t/1"}},
  };
  // Every call of strings_of_paths starts a fresh context, so the rows cannot influence each
  // other's numbers.
  for (const row& r : rows) {
    EXPECT_EQ(P::strings_of_paths(r.ns, {r.path, Path::ident(ty)}), r.expected)
        << Path::name(r.path);
  }
}

TEST_F(PrinttypPaths, StandardLibraryPrefixDroppedWhenSafe) {
  const Path::t* std_t = tb::path("Stdlib.t");
  EXPECT_TRUE(P::non_shadowed_pervasive(std_t)) << "unbound bare name";
  // The prefix goes only for direct members of Stdlib: another head, or a submodule in between as
  // in Stdlib.M.t, keeps the full path.
  EXPECT_FALSE(P::non_shadowed_pervasive(tb::path("Other.t")));
  EXPECT_FALSE(P::non_shadowed_pervasive(tb::path("Stdlib.M.t")));
  EXPECT_EQ(P::string_of_path(std_t), "t");

  // The bare name reaches another type: the prefix stays.
  const Ident::t* local = test::scoped("t", 11, 1);
  // From here the bare name t reaches local, so printing Stdlib.t without its prefix would name
  // the wrong type.
  P::printing_env = Env::add_type(false, local, tb::type_decl({}), Env::empty());
  EXPECT_FALSE(P::non_shadowed_pervasive(std_t));
  // The earlier string_of_path entered t in the tables, and that entry must not influence the next
  // result.
  P::reset_naming_context();
  EXPECT_EQ(P::string_of_path(std_t), "Stdlib.t");
}

TEST_F(PrinttypPaths, DoubleUnderscoreNamesPrintAsTheirAlias) {
  const Ident::t* impl = test::scoped("A__B", 11, 1);
  const Ident::t* lower = test::scoped("a__b", 12, 1);
  const Ident::t* a = test::scoped("A", 13, 1);
  const Ident::t* c = test::scoped("C", 14, 1);
  const Ident::t* b = test::scoped("B", 15, 1);
  // The rewriting reads A__B as the candidate A.B, and uses it only if the environment shows that
  // A.B is an alias of A__B.
  const Path::t* p_impl = Path::ident(impl);
  const Path::t* in_a = Path::dot(Path::ident(a), "B");
  // base binds neither A nor C. The loop adds them for each row, and the check after the loop
  // relies on A being unbound here.
  const Env::t* base = with_module(impl, sig_builder().mty(), Env::empty());
  base = with_module(lower, sig_builder().mty(), base);

  struct row {
    const char* what;
    const Types::module_type* a_b;  // the module type of A.B; none: A has no B
    const Path::t* path;
    std::string expected;
    bool rewritten;
  };
  const std::vector<row> rows = {
      {"direct alias", alias_to(p_impl), p_impl, "A.B", true},
      {"alias of the prefix", alias_to(p_impl), Path::dot(p_impl, "t"), "A.B.t", true},
      {"chain of aliases", alias_to(Path::ident(c)), p_impl, "A.B", true},
      {"another module", sig_builder().mty(), p_impl, "A__B", false},
      {"no such module", nullptr, p_impl, "A__B", false},
      // The candidate is a.B, and nothing binds a.
      {"lower-case prefix", alias_to(Path::ident(lower)), Path::ident(lower), "a__b", false},
  };
  for (const row& r : rows) {
    // C is an alias of A__B in every row, but only the chain row refers to it: there A.B leads to
    // C, and C to A__B.
    const Env::t* env = with_module(c, alias_to(p_impl), base);
    sig_builder inside;
    // A null a_b leaves A bound with an empty signature, so the candidate A.B cannot be found.
    if (r.a_b) inside.module(b, r.a_b);
    env = with_module(a, inside.mty(), env);
    const Path::t* rewritten = P::rewrite_double_underscore_paths(env, r.path);
    // An unchanged path comes back as the same pointer, so comparing pointers tells whether a
    // rewrite took place.
    EXPECT_EQ(rewritten != r.path, r.rewritten) << r.what;
    if (r.rewritten) {
      EXPECT_EQ(Path::name(rewritten), r.expected) << r.what;
    }
    // string_of_path takes no environment and rewrites against this global, so it must be set to
    // the row's environment first.
    P::printing_env = env;
    P::reset_naming_context();
    EXPECT_EQ(P::string_of_path(r.path), r.expected) << r.what;
  }
  // An unbound candidate answers false instead of raising.
  EXPECT_FALSE(P::module_path_is_an_alias_of(base, in_a, p_impl)) << "A is unbound";

  // No rewriting without an environment.
  P::printing_env = Env::empty();
  EXPECT_EQ(P::rewrite_double_underscore_paths(Env::empty(), p_impl), p_impl);
  EXPECT_EQ(P::string_of_path(p_impl), "A__B");
}

TEST_F(PrinttypPaths, TheEnvironmentPrintsThroughThePrinters) {
  Arena& a = Typing_arena::current();
  const Path::t* t1 = Path::ident(test::scoped("t", 11, 1));
  const Path::t* t2 = Path::ident(test::scoped("t", 12, 1));
  EXPECT_EQ(Format::asprintf("%a", Env::print_longident_ref, Longident::parse(a, "M.x")), "M.x");
  // The number on the second t proves that Env's printing goes through the same name tables and
  // does not just write the identifier's name.
  EXPECT_EQ(Format::asprintf("%a %a", Env::print_path_ref, t1, Env::print_path_ref, t2), "t t/2")
      << "in the naming context";
}

TEST_F(PrinttypPaths, FirstDoubleUnderscore) {
  struct row {
    const char* text;
    std::optional<size_t> pos;
  };
  // The result is the index of the pair's first underscore: 1 in A__B__C, not 4 for the later
  // pair. A pair at the very start or end counts, while a single underscore or an empty text gives
  // nullopt.
  for (const row& r : {row{"A__B__C", 1}, row{"__a", 0}, row{"a__", 1}, row{"a_b", std::nullopt},
                       row{"_", std::nullopt}, row{"", std::nullopt}})
    EXPECT_EQ(P::find_double_underscore(r.text), r.pos) << r.text;
}

}  // namespace
}  // namespace tavik::printtyp_paths_test
