// Groups of type declarations from source: recursion and its absence, row companions, the
// well-formedness checks in their order, the properties inferred and checked, and the warnings.
#include <gtest/gtest.h>

#include <string>

#include "tavik/parsing/longident.h"
#include "tests/support/typedecl_source.h"
#include "tests/typing/env_sigs.h"
#include "tavik/typing/declarations/typedecl.h"
#include "tavik/typing/types/types_variance.h"
#include "tavik/typing/types/typing_arena.h"
#include "tavik/utils/clflags.h"
#include "tavik/utils/warnings.h"

namespace tavik::typedecl_groups_test {
namespace {

using test::typedecl_source::decl_of;
using test::typedecl_source::type_items;
using test::typedecl_source::typed;

// Types whole groups of declarations from source text. typed gives one string either way: the
// declarations printed back, after any warnings, or the report of the error. type_items instead
// returns the declarations and the final environment, for tests that look at single properties or
// go on to look names up. The tests on unused members use a second fixture, where warnings are
// collected and come out when run_checks is called.
class TypedeclGroups : public test::Fresh_state {};

TEST_F(TypedeclGroups, RecursionAndItsAbsence) {
  // Recursion is the default, so tree can mention itself. With nonrec, the t in `t list` is the
  // earlier t = int, and the keyword has to be printed back or the text would mean a recursive
  // type.
  EXPECT_EQ(typed("type 'a tree = Leaf | Node of 'a tree * 'a * 'a tree\n"
                  "type t = int\n"
                  "type nonrec t = t list\n"),
            "type 'a tree = Leaf | Node of 'a tree * 'a * 'a tree\n"
            "type t = int\n"
            "type nonrec t = t list");
  // With no earlier t, the name on the right has nothing to refer to. Characters 16-17 are that
  // second t, not the one being defined.
  EXPECT_EQ(typed("type nonrec t = t"),
            "File \"a.qx\", line 1, characters 16-17:\nError: Unbound type constructor t\n");
  // Found before anything else is looked at.
  EXPECT_EQ(typed("type nonrec t = A : t | B of undefined"),
            "File \"a.qx\", line 1, characters 16-21:\n"
            "Error: GADT case syntax cannot be used in a 'nonrec' block.\n");
  // A constructor with an ordinary argument is accepted under nonrec, unlike the `A : t` form. The
  // argument of B is the t of the line before.
  EXPECT_EQ(typed("type t = A\ntype nonrec t = B of t\n"),
            "type t = A\ntype nonrec t = B of t");
}

TEST_F(TypedeclGroups, RowCompanionsComeFirst) {
  // The open row of the private type brings in a declaration of its own, so the two written ones
  // give three entries. It stands directly before its type, and u, which has no such row, gets
  // none.
  auto t = type_items("type t = private [> `A ] and u = int\n");
  ASSERT_EQ(t.type_decls.size(), 3u);
  EXPECT_EQ(Ident::name(t.type_decls[0]->typ_id).view(), "t#row");
  EXPECT_EQ(Ident::name(t.type_decls[1]->typ_id).view(), "t");
  EXPECT_EQ(Ident::name(t.type_decls[2]->typ_id).view(), "u");
  // Abstract and without a manifest: the companion has no known expansion.
  EXPECT_EQ(t.type_decls[0]->typ_type->type_kind->kind, Types::Type_abstract::kind_v);
  EXPECT_FALSE(t.type_decls[0]->typ_type->type_manifest);
}

TEST_F(TypedeclGroups, WellFoundedness) {
  // `type t = u and u = t` is reported at t, the first member, and the printed cycle starts with
  // u, the type t expands to. `type t = t` has no step in between and gets the shorter message,
  // and so does `type 'a t = 'a t list`, even though the recursion passes through list.
  struct {
    const char* source;
    // The report is complete, with its location and final newline. Further lines of a message are
    // indented by seven columns, the width of `Error: `.
    const char* report;
  } cases[] = {
      {"type t = t", "File \"a.qx\", line 1, characters 0-10:\nError: The type abbreviation t is cyclic\n"},
      {"type t = u and u = t",
       "File \"a.qx\", line 1, characters 0-10:\nError: The definition of t contains a cycle:\n       u\n"},
      {"type 'a t = 'a t list",
       "File \"a.qx\", line 1, characters 0-21:\nError: The type abbreviation t is cyclic\n"},
      {"type 'a t = < m : 'a list t >",
       "File \"a.qx\", line 1, characters 0-29:\n"
       "Error: This recursive type is not regular.\n"
       "       The type constructor t is defined as\n"
       "         type 'a t\n"
       "       but it is used as\n"
       "         'a list t.\n"
       "       All uses need to match the definition for the recursive type to be regular.\n"},
      {"type 'a t = 'a u and 'a u = < m : 'a list t >",
       "File \"a.qx\", line 1, characters 0-16:\n"
       "Error: This recursive type is not regular.\n"
       "       The type constructor t is defined as\n"
       "         type 'a t\n"
       "       but it is used as\n"
       "         'a list t\n"
       "       after the following expansion(s):\n"
       "         'a u = < m : 'a list t >\n"
       "       All uses need to match the definition for the recursive type to be regular.\n"},
      {"type t = bool u and 'a u = 'a constraint 'a = int",
       "File \"a.qx\", line 1, characters 9-15:\nError: Constraints are not satisfied in this type.\n"
       "       Type bool u should be an instance of int u = int\n"},
      {"type t = A | B\ntype u = t = B | A",
       "File \"a.qx\", line 2, characters 0-18:\n"
       "Error: This variant or record definition does not match that of type t\n"
       "       Constructors A and B have been swapped.\n"},
      {"type t = A of 'a constraint 'a = 'b",
       "File \"a.qx\", line 1, characters 0-35:\n"
       "Error: A type variable is unbound in this type declaration.\n"
       "       In case A of 'b the variable 'b is unbound\n"},
      {"type t = 'a list", "File \"a.qx\", line 1, characters 9-11:\n"
                           "Error: The type variable 'a is unbound in this type declaration. \n"},
  };
  for (auto& c : cases) EXPECT_EQ(typed(c.source), c.report) << c.source;
  // In a long group, the checks find each declaration's own place, and only the group's own
  // names are recursive: an outer type of the same name is not.
  std::string group = "type a0 = int\n";
  for (int i = 1; i < 30; ++i)
    group += "and a" + std::to_string(i) + " = a" + std::to_string(i - 1) + " list\n";
  // The product with a29 ties t to the whole chain before it. No expansion is listed in the
  // report, because `'a list t` is written in the definition of t itself.
  EXPECT_EQ(typed(group + "and 'a t = a29 * < m : 'a list t >"),
            "File \"a.qx\", line 31, characters 0-34:\n"
            "Error: This recursive type is not regular.\n"
            "       The type constructor t is defined as\n"
            "         type 'a t\n"
            "       but it is used as\n"
            "         'a list t.\n"
            "       All uses need to match the definition for the recursive type to be regular.\n");
  // The chain ends at int and is no cycle however long it is. The blame falls on b, the first
  // member of the pair that does loop.
  EXPECT_EQ(typed(group + "and b = c and c = b"),
            "File \"a.qx\", line 31, characters 0-9:\n"
            "Error: The definition of b contains a cycle:\n       c\n");
  // In the second group, u and t refer to each other and the int above plays no part. The loop
  // goes through the constructor A of a variant, not through abbreviations alone, so it is
  // accepted.
  EXPECT_EQ(typed("type t = int\ntype u = t list and t = A of u | B of int"),
            "type t = int\ntype u = t list\nand t = A of u | B of int");
  // Through an object or a variant the recursion is allowed; through a constructor only with
  // recursive types.
  EXPECT_EQ(typed("type t = < m : t >"), "type t = < m : t >");
  EXPECT_EQ(typed("type t = [ `A of t ]"), "type t = [ `A of t ]");
  // The flag is global, so it is set only after the cases that rely on its being off: among them,
  // `type 'a t = 'a t list` was refused as cyclic.
  Clflags::recursive_types = true;
  EXPECT_EQ(typed("type t = t list"), "type t = t list");
}

TEST_F(TypedeclGroups, PropertiesAreInferredAndChecked) {
  // Only t carries a written `+`. The variance of u has to be worked out together with that of t,
  // since each uses the other, and the direct 'a in C makes it covariant.
  auto t = type_items("type +'a t = A of 'a u and 'a u = B of 'a t | C of 'a\n"
                      "type e = A | B\ntype i = e\n");
  auto variance = [&](std::string_view name) {
    // The copy into a vector lets one comparison check both the number of parameters and their
    // variances.
    const auto& v = decl_of(t, name)->type_variance;
    return std::vector<Types::Variance::t>(v.begin(), v.end());
  };
  EXPECT_EQ(variance("t"), std::vector<Types::Variance::t>{Types::Variance::covariant});
  EXPECT_EQ(variance("u"), std::vector<Types::Variance::t>{Types::Variance::covariant});
  // e has constant constructors only, so its values are immediate. The abbreviation i takes this
  // over without an attribute of its own.
  EXPECT_EQ(decl_of(t, "i")->type_immediate, Type_immediacy::t::Always);
  // Each case fails a different check. A mutable field makes 'a invariant, against the written
  // `+`; string is a pointer type, against the immediate attribute; the existential 'a may or may
  // not be a float, so A cannot be unboxed; and u repeats t as a variant although t is int.
  struct {
    const char* source;
    const char* report;
  } cases[] = {
      {"type +'a t = { mutable f : 'a }",
       "File \"a.qx\", line 1, characters 0-31:\n"
       "Error: In this definition, expected parameter variances are not satisfied.\n"
       "       The 1st type parameter was expected to be covariant,\n"
       "       but it is injective invariant.\n"},
      {"type t = string [@@immediate]",
       "File \"a.qx\", line 1, characters 0-29:\n"
       "Error: Types marked with the immediate attribute must be non-pointer types\n"
       "       like int or bool.\n"},
      {"type t = A : 'a -> t [@@unboxed]",
       "File \"a.qx\", line 1, characters 0-32:\n"
       "Error: This type cannot be unboxed because\n"
       "       it might contain both float and non-float values,\n"
       "       depending on the instantiation of the existential variable 'a.\n"
       "       You should annotate it with [@@tavik.boxed].\n"},
      {"type t = int\ntype u = t = A",
       "File \"a.qx\", line 2, characters 0-14:\n"
       "Error: This variant or record definition does not match that of type t\n"
       "       Their kinds differ.\n"},
  };
  for (auto& c : cases) EXPECT_EQ(typed(c.source), c.report) << c.source;
}

TEST_F(TypedeclGroups, Warnings) {
  (void)Warnings::parse_options(false, "+30");  // off by default
  // Each repeat is reported at the later definition: characters 43-44 are the B of v, and 59-66
  // the x of w. A warning does not stop the typing, so the whole group is still printed after
  // them.
  EXPECT_EQ(typed("type t = A | B and u = { x : int } and v = B | C and w = { x : int }"),
            "File \"a.qx\", line 1, characters 43-44:\n"
            "Warning 30 [duplicate-definitions]: the constructor B is defined in both types t "
            "and v.\n"
            "File \"a.qx\", line 1, characters 59-66:\n"
            "Warning 30 [duplicate-definitions]: the label x is defined in both types u and w.\n"
            "type t = A | B\nand u = { x : int; }\nand v = B | C\nand w = { x : int; }");
  // This warning needs no option here, unlike number 30 above, and the declaration that shadows
  // `()` is kept.
  EXPECT_EQ(typed("type t = ()"),
            "File \"a.qx\", line 1, characters 0-11:\n"
            "Warning 65 [redefining-unit]: This type declaration is defining a new '()' "
            "constructor\nwhich shadows the existing one.\nHint: Did you mean 'type t = unit'?\n"
            "type t = ()");
}

TEST_F(TypedeclGroups, AnEmptyGroupChangesNothing) {
  const Env::t* env = Env::initial_safe_string();
  auto [decls, env2] = Typedecl::transl_type_decl(env, Asttypes::rec_flag::Rec, {});
  EXPECT_TRUE(decls.empty());
  // The very same environment pointer comes back, not an equal copy.
  EXPECT_EQ(env2, env);
}

}  // namespace
}  // namespace tavik::typedecl_groups_test

namespace tavik::typedecl_groups_test {
namespace {

// Warnings about unused members are not given while a group is typed. A test types its source,
// records any uses, and then calls run_checks, which returns the text of the warnings, empty if
// there are none.
class TypedeclUsage : public test::env_sigs::queued_checks {};

TEST_F(TypedeclUsage, MembersUsedOnlyByUnusedMembersStayUnused) {
  // t and u mention each other, so if such uses counted at once, both would look used. A use
  // inside the group has to wait until the member that makes it is used itself.
  auto t = type_items("type t = A of u and u = B of t\n");
  std::string out = run_checks();
  EXPECT_NE(out.find("Warning 34 [unused-type-declaration]: unused type t."), std::string::npos)
      << out;
  EXPECT_NE(out.find("Warning 34 [unused-type-declaration]: unused type u."), std::string::npos)
      << out;
  // Using t marks u, which t's definition uses, as used too.
  auto t2 = type_items("type t = A of u and u = B of t\n");
  // The mark goes by the declaration's uid and not by its name, as the first group had a t too.
  Env::mark_type_used(decl_of(t2, "t")->type_uid);
  // The empty text also shows that the first run emptied the queue: the unused t and u of the
  // first group are not reported again.
  EXPECT_EQ(run_checks(), "");
  // Outside a recursive group nothing is collected: u used by t counts at once.
  auto t3 = type_items("type u = B\ntype t = A of u\n");
  // u is not reported although its only user t is itself unused, the opposite of the recursive
  // group above.
  EXPECT_EQ(run_checks(), "File \"a.qx\", line 2, characters 0-15:\n"
                          "Warning 34 [unused-type-declaration]: unused type t.\n");
}


// The fields and constructors of a group are watched from its first entry, in the order of the
// declarations' entries: the checks and the rounds that compute the group's properties do not
// enter them by name, and each unused one is reported once.
TEST_F(TypedeclUsage, FieldsAndConstructorsAreWatchedOnce) {
  const std::string group =
      "type 'a t = { f : 'a u; mutable g : int } and 'a u = A of 'a t | B\n";
  // With structure set, fields and constructors are reported as well. The test before this one,
  // which leaves it out, gets a warning for the type alone.
  auto g = type_items(group, {.structure = true});
  // Comparing the whole text checks the order and that nothing comes twice. Types come first here,
  // then constructors, then fields, so the constructors of u stand before the fields of t although
  // t is declared first.
  EXPECT_EQ(run_checks(),
            "File \"a.qx\", line 1, characters 0-41:\n"
            "Warning 34 [unused-type-declaration]: unused type t.\n"
            "File \"a.qx\", line 1, characters 42-66:\n"
            "Warning 34 [unused-type-declaration]: unused type u.\n"
            "File \"a.qx\", line 1, characters 53-62:\n"
            "Warning 37 [unused-constructor]: unused constructor A.\n"
            "File \"a.qx\", line 1, characters 63-66:\n"
            "Warning 37 [unused-constructor]: unused constructor B.\n"
            "File \"a.qx\", line 1, characters 14-23:\n"
            "Warning 69 [unused-field]: unused record field f.\n"
            "File \"a.qx\", line 1, characters 24-39:\n"
            "Warning 69 [unused-field]: unused record field g.\n");
  // Used through the group's final environment, they are not reported.
  auto used = type_items(group, {.structure = true});
  Arena& arena = Typing_arena::current();
  // The result of the lookup is dropped. What counts is the use it records: f is read here, and B
  // is built just below.
  Env::lookup_label(Location::none, Env::label_usage::Label_read, Longident::parse(arena, "f"),
                    used.env);
  Env::lookup_constructor(Location::none, Env::constructor_usage::Constr_construct,
                          Longident::parse(arena, "B"), used.env);
  // The text is searched for single members and not compared as a whole, so the test leaves open
  // which types are still reported.
  const std::string left = run_checks();
  EXPECT_EQ(left.find("record field f."), std::string::npos) << left;
  EXPECT_EQ(left.find("constructor B."), std::string::npos) << left;
  // g and A were never looked up. Uses therefore have to be kept for each member, because a mark
  // on the whole type would silence these two as well.
  EXPECT_NE(left.find("unused record field g."), std::string::npos) << left;
  EXPECT_NE(left.find("unused constructor A."), std::string::npos) << left;
}

}  // namespace
}  // namespace tavik::typedecl_groups_test
