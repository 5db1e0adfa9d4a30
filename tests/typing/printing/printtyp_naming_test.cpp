// The naming context of the type printer: namesakes told apart as name/n by renaming the cells
// already handed out, the standard library's types, functor parameters, hidden names, disabled
// naming, and the explanations printed at the end of an error report.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tavik/parsing/location.h"
#include "tests/support/global_state.h"
#include "tests/support/type_builder.h"
#include "tests/typing/env_sigs.h"
#include "tests/typing/idents.h"
#include "tavik/typing/env/env.h"
#include "tavik/typing/printing/printtyp_naming.h"
#include "tavik/typing/types/outcometree.h"
#include "tavik/utils/exn.h"
#include "tavik/utils/format.h"

namespace tavik::printtyp_naming_test {
namespace {

namespace P = Printtyp;
namespace NS = Printtyp::Namespace;
namespace tb = test::types;

// The two positions differ only in their last field, 4 against 9, so locations made here are told
// apart by file and line alone. Two calls with the same file and line give equal locations.
Location::t loc_in(const char* file, int line) {
  Lexing::position start{interned_string(file), line, 0, 4};
  Lexing::position end{interned_string(file), line, 0, 9};
  return Location::t(start, end);
}

// Copies the builder's declaration and sets type_loc on the copy, so declarations from two calls
// differ in nothing but the place they claim to be defined at.
const Types::type_declaration* type_at(Location::t loc) {
  Types::type_declaration d = *tb::type_decl({});
  d.type_loc = loc;
  return tb::make(std::move(d));
}

// The binding exists only in the environment returned. The printer looks names up in
// P::printing_env, so a test must assign the result there before it names anything.
const Env::t* with_type(const Ident::t* id, Location::t loc, const Env::t* env) {
  return Env::add_type(false, id, type_at(loc), env);
}

// Runs the same printer an error report would use, inside a vertical box so that its breaks come
// out as newlines. Printing also forgets the explanations, so a second call in a row gives an
// empty string.
std::string explanations_text() {
  std::string out;
  Format::formatter ppf(out);
  Format::fprintf(ppf, "@[<v>%t@]", P::Naming_conflicts::print_explanations);
  // The formatter may still hold pending text, so out must not be read before this flush.
  Format::pp_print_flush(ppf);
  return out;
}

// Expected texts are built with the real location printer, so the tests do not depend on how a
// location is worded.
std::string loc_text(const Location::t& loc) {
  return Format::asprintf("%a", Location::print_loc, loc);
}

class PrinttypNaming : public test::Fresh_state {
 protected:
  // printing_env is global. Left set, it would let lookups in the next test find identifiers bound
  // by this one.
  void TearDown() override { P::printing_env = Env::empty(); }
};

TEST_F(PrinttypNaming, NamesakesAreNumberedAndEarlierCellsRenamed) {
  // The three share a name and differ in their stamps, which is enough to make them different
  // identifiers.
  const Ident::t* t1 = test::scoped("t", 11, 1);
  const Ident::t* t2 = test::scoped("t", 12, 1);
  const Ident::t* t3 = test::scoped("t", 13, 1);
  P::Printed_name::t first = P::ident_name_simple(NS::Type, t1);
  EXPECT_EQ(P::Printed_name::print(first), "t");
  // Comparing Printed_name values compares cells, not texts: further down, two cells that both
  // read t/1 are unequal.
  EXPECT_EQ(P::ident_name_simple(NS::Type, t1), first) << "the same identifier shares its cell";

  // Naming t2 writes t/1 into the cell held by first, so text already placed in an output tree is
  // corrected without visiting the tree again. Numbers follow the order of naming, not the stamps:
  // t1, t2, t3 with stamps 11, 12, 13 get 1, 2, 3.
  P::Printed_name::t second = P::ident_name_simple(NS::Type, t2);
  EXPECT_EQ(P::Printed_name::print(first), "t/1") << "the cell already handed out is renamed";
  EXPECT_EQ(P::Printed_name::print(second), "t/2");
  EXPECT_EQ(P::Printed_name::print(P::ident_name_simple(NS::Type, t3)), "t/3");

  P::Printed_name::t again = P::ident_name_simple(NS::Type, t1);
  EXPECT_EQ(P::Printed_name::print(again), "t/1");
  EXPECT_NE(again, first) << "a numbered name gives a new cell each time";

  // Another namespace has its own table.
  EXPECT_EQ(P::Printed_name::print(P::ident_name_simple(NS::Module_type, t2)), "t");

  // With the tables emptied, t2 is the first t again and loses the number 2 it had.
  P::reset_naming_context();
  EXPECT_EQ(P::Printed_name::print(P::ident_name_simple(NS::Type, t2)), "t");
}

TEST_F(PrinttypNaming, DisabledNamingChangesNothing) {
  const Ident::t* a = test::scoped("t", 11, 1);
  const Ident::t* b = test::scoped("t", 12, 1);
  // The switch is global, so it has to be turned on again before the test ends.
  P::enable(false);
  EXPECT_EQ(P::Printed_name::print(P::ident_name_simple(NS::Type, a)), "t");
  EXPECT_EQ(P::Printed_name::print(P::ident_name_simple(NS::Type, b)), "t");
  EXPECT_EQ(P::Printed_name::print(P::pervasives_name(NS::Type, "t")), "t");
  // Neither ident_name_simple nor pervasives_name may record anything while naming is off.
  EXPECT_TRUE(P::name_tables[NS::id(NS::Type)].empty());
  P::enable(true);
  // Had a been recorded while naming was off, b would now come out as t/2.
  EXPECT_EQ(P::Printed_name::print(P::ident_name_simple(NS::Type, b)), "t");
}

TEST_F(PrinttypNaming, FunctorParametersPrintPlainlyAsModulesOnly) {
  const Ident::t* param = test::scoped("X", 11, 1);
  const Ident::t* other = test::scoped("X", 12, 1);
  // The parameter's name counts as a functor argument only while the callback runs, so every check
  // on it sits inside.
  P::with_arg(param, [&] {
    EXPECT_EQ(P::Printed_name::print(P::ident_name_simple(NS::Module, param)), "X");
    // The match is by name: other has a different stamp, yet it prints plainly too and gets no
    // number.
    EXPECT_EQ(P::Printed_name::print(P::ident_name_simple(NS::Module, other)), "X");
    EXPECT_TRUE(P::name_tables[NS::id(NS::Module)].empty());
    // Called for its effect on the table. In the module type namespace param is an ordinary first
    // owner of X, so other becomes number 2.
    P::ident_name_simple(NS::Module_type, param);
    EXPECT_EQ(P::Printed_name::print(P::ident_name_simple(NS::Module_type, other)), "X/2");
  });
  EXPECT_TRUE(P::functor_arg_names.empty());
  // Restored also when the function raises.
  EXPECT_THROW(P::with_arg(param, []() -> int { throw Not_found(); }), Not_found);
  // An entry left behind here would keep later modules of the same name from being numbered.
  EXPECT_TRUE(P::functor_arg_names.empty());
}

TEST_F(PrinttypNaming, StandardLibraryTypesTakeTheirPrefixBack) {
  const Ident::t* local = test::scoped("t", 11, 1);
  // An explanation needs a declaration to point at. Binding the local t makes the missing
  // explanation in the first half a result of the naming order, not of a failed lookup.
  P::printing_env = with_type(local, loc_in("a.tv", 3), Env::empty());

  // Standard-library type first: it becomes Stdlib.t, the local one t/1, nothing explained.
  P::Printed_name::t std_cell = P::pervasives_name(NS::Type, "t");
  EXPECT_EQ(P::pervasives_name(NS::Type, "t"), std_cell);
  // The standard type uses up no number, so the local one starts at 1. This call also rewrites
  // std_cell from t to Stdlib.t.
  EXPECT_EQ(P::Printed_name::print(P::ident_name_simple(NS::Type, local)), "t/1");
  EXPECT_EQ(P::Printed_name::print(std_cell), "Stdlib.t");
  EXPECT_FALSE(P::Naming_conflicts::exists());

  // Local type first: it becomes t/1 with an explanation; the standard one always Stdlib.t.
  P::reset_naming_context();
  P::Printed_name::t local_cell = P::ident_name_simple(NS::Type, local);
  // This call does two things: it returns the prefixed name and renames local_cell from t to t/1,
  // which is when the conflict gets its explanation.
  EXPECT_EQ(P::Printed_name::print(P::pervasives_name(NS::Type, "t")), "Stdlib.t");
  EXPECT_EQ(P::Printed_name::print(local_cell), "t/1");
  EXPECT_EQ(P::Printed_name::print(P::pervasives_name(NS::Type, "t")), "Stdlib.t");
  std::vector<P::conflict_explanation> l = P::Naming_conflicts::list_explanations();
  // A fatal check, because l[0] is read next. The standard type was named twice, yet there is one
  // entry, and it is for the local type.
  ASSERT_EQ(l.size(), 1u);
  EXPECT_EQ(l[0].printed_name, "t/1");
  EXPECT_EQ(l[0].bare_name, "t");
}

TEST_F(PrinttypNaming, TheIdentifierInScopeIsNamedFirst) {
  const Ident::t* in_scope = test::scoped("t", 11, 1);
  const Ident::t* old = test::scoped("t", 12, 1);
  P::printing_env = with_type(in_scope, loc_in("a.tv", 1), Env::empty());
  // The lookup yields the bound identifier itself. A namespace without lookup and an unbound name
  // both give an empty result, not an exception.
  EXPECT_EQ(P::env_ident(NS::Type, "t"), std::optional(in_scope));
  EXPECT_EQ(P::env_ident(NS::No_namespace, "t"), std::nullopt);
  EXPECT_EQ(P::env_ident(NS::Type, "u"), std::nullopt);

  // Unlike ident_name_simple, ident_name first gives a place in the table to whatever identifier
  // the environment binds to that name.
  EXPECT_EQ(P::Printed_name::print(P::ident_name(NS::Type, in_scope)), "t");
  EXPECT_EQ(P::Printed_name::print(P::ident_name(NS::Type, old)), "t/2");
  P::reset_naming_context();
  // Only old is asked for, but in_scope is entered ahead of it and takes 1, so old gets 2 straight
  // after a reset.
  EXPECT_EQ(P::Printed_name::print(P::ident_name(NS::Type, old)), "t/2")
      << "the one in scope gets 1 even when printed second";

  // A hidden name is not looked up: the first identifier printed keeps the plain name.
  P::reset_naming_context();
  P::with_hidden({{true, in_scope}}, [&] {
    EXPECT_EQ(P::env_ident(NS::Type, "t"), std::nullopt);
    // With in_scope hidden nothing is entered ahead of old, so it becomes the first owner of t.
    EXPECT_EQ(P::Printed_name::print(P::ident_name(NS::Type, old)), "t");
  });
  EXPECT_TRUE(P::hidden_names.empty());
}

TEST_F(PrinttypNaming, TypeNamesInScopeAreFoundWithoutMemory) {
  // t bound here, then u and t in O, opened: u is O.u, not an identifier, and the open hides t.
  const Ident::t* t = test::scoped("t", 11, 1);
  const Ident::t* o = test::scoped("O", 12, 1);
  test::env_sigs::sig_builder os;
  os.type(test::scoped("u", 13, 1), type_at(loc_in("o.tv", 1)))
      .type(test::scoped("t", 14, 1), type_at(loc_in("o.tv", 2)));
  const Env::t* env = with_type(t, loc_in("a.tv", 1), Env::empty());
  env = test::env_sigs::bind_module(o, os.mty(), env);
  const Env::t* opened = Env::open_signature(Env::use_callback{}, Path::ident(o), env).value();
  // Binding v after the open makes the lookups of u and t pass a newer binding before they reach
  // the opened signature.
  const Env::t* after = with_type(test::scoped("v", 15, 1), loc_in("a.tv", 2), opened);

  P::printing_env = env;
  // Before the open, the same name still reaches the local t; this is the contrast for the checks
  // on after.
  EXPECT_EQ(P::env_ident(NS::Type, "t"), std::optional(t));
  P::printing_env = after;
  // u is found, but as the dotted path O.u, and only a plain identifier counts as a result.
  EXPECT_EQ(P::env_ident(NS::Type, "u"), std::nullopt);
  // The outer t must not be returned although it is still bound further out, because in this scope
  // the name means O.t.
  EXPECT_EQ(P::env_ident(NS::Type, "t"), std::nullopt);
  ASSERT_TRUE(P::env_ident(NS::Type, "v").has_value());
  EXPECT_EQ(Ident::name(*P::env_ident(NS::Type, "v")), "v");

  // The printer asks for every type constructor it prints: the unit's arena must not grow.
  Arena& arena = Typing_arena::current();
  const size_t before = arena.allocated_bytes();
  // Both a hit (v) and a miss (u) are repeated, so even a small allocation per lookup in either
  // case would show in the total.
  for (int i = 0; i < 10000; ++i) {
    P::env_ident(NS::Type, "v");
    P::env_ident(NS::Type, "u");
  }
  EXPECT_EQ(arena.allocated_bytes(), before);
}

TEST_F(PrinttypNaming, WithCtxPutsTheTablesBack) {
  const Ident::t* a = test::scoped("t", 11, 1);
  const Ident::t* b = test::scoped("t", 12, 1);
  const Ident::t* u = test::scoped("u", 13, 1);
  P::Printed_name::t cell = P::ident_name_simple(NS::Type, a);
  // Inside, b meets a as owner of t, so cell is rewritten to t/1 and the table entry changes from
  // a single owner to a numbered one. Both u and that change must be gone afterwards.
  P::with_ctx([&] {
    P::ident_name_simple(NS::Type, u);
    EXPECT_EQ(P::Printed_name::print(P::ident_name_simple(NS::Type, b)), "t/2");
  });
  // A reference, not a copy: the last check of the test reads the same table again after the
  // second with_ctx.
  const P::name_table& types = P::name_tables[NS::id(NS::Type)];
  EXPECT_FALSE(types.contains("u"));
  // The entry is back to a single owner. The check is fatal because std::get on another
  // alternative would throw.
  ASSERT_TRUE(std::holds_alternative<P::Owned_by>(types.at("t")));
  // The tables are copied, not the cells: the renamed cell keeps its new text.
  EXPECT_EQ(std::get<P::Owned_by>(types.at("t")).cell, cell);
  EXPECT_EQ(P::Printed_name::print(cell), "t/1");

  // The tables must be put back on the way out of an exception as well, so u is entered before the
  // throw.
  EXPECT_THROW(P::with_ctx([&]() -> int {
                 P::ident_name_simple(NS::Type, u);
                 throw Not_found();
               }),
               Not_found);
  EXPECT_FALSE(types.contains("u"));
}

TEST_F(PrinttypNaming, DeclarationsAreFoundPerNamespace) {
  const Ident::t* t = test::scoped("t", 11, 1);
  const Ident::t* m = test::scoped("M", 12, 1);
  const Ident::t* s = test::scoped("S", 13, 1);
  Location::t tl = loc_in("a.tv", 2);
  const Env::t* env = with_type(t, tl, Env::empty());
  env = Env::add_module(m, Types::module_presence::Mod_present,
                        test::env_sigs::sig_builder().mty(), env);
  env = test::env_sigs::bind_modtype(s, std::nullopt, env);
  P::printing_env = env;
  EXPECT_EQ(NS::location(NS::Type, t), std::optional(tl));
  EXPECT_TRUE(NS::location(NS::Module, m).has_value());
  EXPECT_TRUE(NS::location(NS::Module_type, s).has_value());
  EXPECT_EQ(NS::location(NS::Type, test::scoped("u", 14, 1)), std::nullopt);
  // The identifier is bound, but as a type. Each namespace searches its own kind of declaration
  // only.
  EXPECT_EQ(NS::location(NS::Class, t), std::nullopt);
  // Without a namespace the answer is a present but empty location, which callers must tell apart
  // from nullopt.
  EXPECT_EQ(NS::location(NS::No_namespace, m), std::optional(Location::none));
  // t has no class declaration, as checked above, and gives Class_type. A dotted path gives
  // Module, even though M has no member c.
  EXPECT_EQ(NS::best_class_namespace(Path::ident(t)), NS::Class_type);
  EXPECT_EQ(NS::best_class_namespace(Path::dot(Path::ident(m), "c")), NS::Module);
  EXPECT_TRUE(Path::same(NS::lookup(NS::Module, "M"), Path::ident(m)));
  // M is bound as a module only, and the failed lookup raises where location would return nullopt.
  EXPECT_THROW(NS::lookup(NS::Module_type, "M"), Not_found);
  EXPECT_THROW(NS::lookup(NS::No_namespace, "t"), Not_found);
}

TEST_F(PrinttypNaming, ExplanationsAreSortedPrintedOnceAndOnlyWhenFound) {
  const Ident::t* t1 = test::scoped("t", 11, 1);
  const Ident::t* t2 = test::scoped("t", 12, 1);
  const Ident::t* u1 = test::scoped("u", 13, 1);
  const Ident::t* u2 = test::scoped("u", 14, 1);
  // The two v are never bound, so they get numbers but leave no line in the explanations.
  const Ident::t* unknown = test::scoped("v", 15, 1);
  const Ident::t* unknown2 = test::scoped("v", 16, 1);
  Location::t l1 = loc_in("a.tv", 1), l2 = loc_in("a.tv", 2), l3 = loc_in("b.tv", 3),
              l4 = loc_in("b.tv", 4);
  const Env::t* env = Env::empty();
  // Types are bound in the order t1, u2, t2, u1 and named with u first. Neither order matches the
  // expected text, so only sorting can produce it.
  env = with_type(t1, l1, env);
  env = with_type(u2, l4, env);
  env = with_type(t2, l2, env);
  env = with_type(u1, l3, env);
  P::printing_env = env;
  // The environment must be set before this loop, since the declarations are looked up there. The
  // first of each pair gets its number when the second is named.
  for (const Ident::t* id : {u1, u2, t1, t2, unknown, unknown2}) P::ident_name_simple(NS::Type, id);
  EXPECT_EQ(P::Printed_name::print(P::ident_name_simple(NS::Type, unknown2)), "v/2")
      << "suffixed even without a declaration to point at";
  P::ident_name_simple(NS::Type, t2);  // numbered again: still one explanation

  EXPECT_TRUE(P::Naming_conflicts::exists());
  EXPECT_EQ(explanations_text(), "\n" + loc_text(l1) + ":\n  Definition of type t/1\n" +
                                     loc_text(l2) + ":\n  Definition of type t/2\n" +
                                     loc_text(l3) + ":\n  Definition of type u/1\n" +
                                     loc_text(l4) + ":\n  Definition of type u/2");
  EXPECT_FALSE(P::Naming_conflicts::exists());
  EXPECT_EQ(explanations_text(), "") << "the explanations were forgotten";
}

TEST_F(PrinttypNaming, ToplevelRedefinitionsGiveHints) {
  struct decl {
    const char* name;
    int stamp;
    const char* file;
  };
  // Two types t and u of the toplevel session, each defined twice, and one located conflict.
  const Env::t* env = Env::empty();
  std::vector<const Ident::t*> ids;
  // The file name decides the treatment: declarations in //toplevel// go into the hint, while
  // those in c.tv are listed with their location.
  for (decl d : {decl{"t", 11, "//toplevel//"}, decl{"t", 12, "//toplevel//"},
                 decl{"u", 13, "//toplevel//"}, decl{"u", 14, "//toplevel//"},
                 decl{"w", 15, "c.tv"}, decl{"w", 16, "c.tv"}}) {
    ids.push_back(test::scoped(d.name, d.stamp, 1));
    env = with_type(ids.back(), loc_in(d.file, 1), env);
  }
  P::printing_env = env;
  for (const Ident::t* id : ids) P::ident_name_simple(NS::Type, id);
  std::string text = explanations_text();
  // Both w stand at the same location and are still listed separately, because their printed names
  // differ. The hint names each type once, without its number, and lists u before t.
  EXPECT_EQ(text, "\n" + loc_text(loc_in("c.tv", 1)) + ":\n  Definition of type w/1\n" +
                      loc_text(loc_in("c.tv", 1)) +
                      ":\n  Definition of type w/2\n"
                      "Hint: The types u and t have been defined multiple times in this toplevel\n"
                      "  session. Some toplevel values still refer to old versions of those types.\n"
                      "  Did you try to redefine them?");

  // One name alone, in a namespace whose plural is made by adding "s".
  P::Naming_conflicts::reset();
  // The hint printer takes its list as an argument, so these entries need neither an environment
  // nor any naming.
  std::vector<P::conflict_explanation> hints = {
      {NS::Module, "M/1", "M", loc_in("//toplevel//", 1)},
      {NS::Module, "M/2", "M", loc_in("//toplevel//", 2)}};
  // Two entries share the bare name M and count as one, which selects the singular wording: "has
  // been" and "this module".
  EXPECT_EQ(Format::asprintf("@[<v>%a@]", P::Naming_conflicts::print_toplevel_hint, hints),
            "\nHint: The module M has been defined multiple times in this toplevel session.\n"
            "  Some toplevel values still refer to old versions of this module.\n"
            "  Did you try to redefine them?");
  hints = {{NS::Class, "c/1", "c", Location::none}, {NS::Class, "d/1", "d", Location::none}};
  EXPECT_NE(Format::asprintf("%a", P::Naming_conflicts::print_toplevel_hint, hints)
                .find("The classs d and c have"),
            std::string::npos);
}

}  // namespace
}  // namespace tavik::printtyp_naming_test
