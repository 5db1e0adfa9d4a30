// The reports of failed module inclusions: the chain of messages from the outer module types to
// the innermost mismatch with their position prefixes, missing components, elision of large
// module types, module-type declarations and permutations, locations, and the registered
// converters of the two exceptions.
#include <gtest/gtest.h>

#include <string>

#include "tavik/parsing/location.h"
#include "tests/support/global_state.h"
#include "tests/support/sig_source.h"
#include "tavik/typing/env/env.h"
#include "tavik/typing/inclusion/includemod.h"
#include "tavik/typing/inclusion/includemod_errorprinter.h"
#include "tavik/utils/clflags.h"
#include "tavik/utils/format.h"

namespace tavik::includemod_errorprinter_test {
namespace {

namespace S = test::sig_source;
namespace IM = Includemod;
namespace EP = Includemod_errorprinter;

// The main text of a report, as a report prints it (in a box of its own).
std::string main_text(const Location::report& r) {
  // The formatter writes into this local string, so the string has to be declared before the
  // formatter and outlive it.
  std::string out;
  Format::formatter ppf(out);
  // The report's text is a printing function, which %t runs inside the box. The closing @? flushes
  // the formatter, because the string is returned while the formatter still exists and could
  // otherwise miss its pending tail.
  Format::fprintf(ppf, "@[%t@]@?", r.main.txt);
  return out;
}

// Fixture for whole-text comparisons of inclusion reports. Its helpers all read their source text
// in the member env, so a test that needs named module types must call declare before it calls mty
// or report.
class IncludemodErrorprinter : public test::Fresh_state {
 protected:
  // Replaces env with the environment that enter returns. Declarations of successive calls
  // therefore add up, and later ones can name earlier ones.
  void declare(std::string_view decls) { env = S::enter(decls, env).second; }
  // The file name ends up in the locations of the parsed components, and so decides whether a
  // report has File lines. Reported columns are 17 higher than offsets in the text: in the first
  // test `val x : string` starts at offset 34 and is reported as 51-65.
  const Types::module_type* mty(std::string_view text, std::string_view file = S::default_file) {
    return S::modtype(text, env, file);
  }
  // The report of including t1 in t2.
  std::string report(std::string_view t1, std::string_view t2,
                     std::string_view file = S::default_file) {
    // Success is the absence of an exception. The result is the fixed word "included" when the
    // check passes, so a test that expects an error text fails with a readable difference instead
    // of an empty string.
    try {
      IM::modtypes(Location::none, env, IM::mark::Both, mty(t1, file), mty(t2, file));
    } catch (const IM::Error& e) {
      // The error carries the environment in which its explanation is to be read. It is printed in
      // that one rather than in the fixture's env, since the mismatch may lie inside nested
      // modules.
      return main_text(EP::report_error(e.env, e.expl));
    }
    return "included";
  }
  // Members are initialised after the base class, so this environment is created once Fresh_state
  // has been constructed. GoogleTest builds a new fixture object for each test, which keeps the
  // declarations of one test out of the next.
  const Env::t* env = Env::initial_safe_string();
};

// Each level repeats the two module types as seen from that depth, under a header with the full
// path so far: none, then N, then N.M. At the second level the actual side is printed as the alias
// `module M = N.M`, not as its signature. The value mismatch comes last, with the expected
// declaration's location before the actual one's.
TEST_F(IncludemodErrorprinter, AMismatchDeepInsideModulesIsExplainedLevelByLevel) {
  EXPECT_EQ(report("sig module N : sig module M : sig val x : int end end end",
                   "sig module N : sig module M : sig val x : string end end end"),
            "Modules do not match:\n"
            "  sig module N : sig module M : sig val x : int end end end\n"
            "is not included in\n"
            "  sig module N : sig module M : sig val x : string end end end\n"
            "In module N:\n"
            "Modules do not match:\n"
            "  sig module M = N.M end\n"
            "is not included in\n"
            "  sig module M : sig val x : string end end\n"
            "In module N.M:\n"
            "Modules do not match:\n"
            "  sig val x : int end\n"
            "is not included in\n"
            "  sig val x : string end\n"
            "In module N.M:\n"
            "Values do not match: val x : int is not included in val x : string\n"
            "The type int is not compatible with the type string\n"
            "File \"test.qxi\", line 1, characters 51-65: Expected declaration\n"
            "File \"test.qxi\", line 1, characters 51-62: Actual declaration");
}

// The first part has three missing values and no mismatch, so the complete list can be compared.
// It is told in the order a, b, c of the expected signature, each value with the location of its
// expected declaration only, because there is no actual one to show.
TEST_F(IncludemodErrorprinter, MissingComponentsInTheSecondSignaturesOrder) {
  EXPECT_EQ(report("sig module X : sig end end",
                   "sig module X : sig val a : int val b : int val c : int end end"),
            "Modules do not match:\n"
            "  sig module X : sig end end\n"
            "is not included in\n"
            "  sig module X : sig val a : int val b : int val c : int end end\n"
            "In module X:\n"
            "Modules do not match:\n"
            "  sig end\n"
            "is not included in\n"
            "  sig val a : int val b : int val c : int end\n"
            "The value `a' is required but not provided\n"
            "File \"test.qxi\", line 1, characters 36-47: Expected declaration\n"
            "The value `b' is required but not provided\n"
            "File \"test.qxi\", line 1, characters 48-59: Expected declaration In module X:\n"
            "The value `c' is required but not provided\n"
            "File \"test.qxi\", line 1, characters 60-71: Expected declaration");
  // Missing components win over mismatching ones; of several mismatches, the first.
  EXPECT_EQ(report("sig val x : int val y : int val z : int end",
                   "sig val x : string val y : string val w : int end"),
            "Modules do not match:\n"
            "  sig val x : int val y : int val z : int end\n"
            "is not included in\n"
            "  sig val x : string val y : string val w : int end\n"
            "The value `w' is required but not provided\n"
            "File \"test.qxi\", line 1, characters 51-62: Expected declaration");
  // Both x and y change from int to string here and nothing is missing, so this isolates the
  // choice among several mismatches: x is explained and y is left out.
  const std::string several =
      report("sig val x : int val y : int end", "sig val x : string val y : string end");
  EXPECT_NE(several.find("val x : int is not included in val x : string"), std::string::npos);
  // The search includes the words before `val y` on purpose. The plain declaration of y also
  // occurs in the two signatures printed at the top of the report, so looking for it alone would
  // find it there.
  EXPECT_EQ(several.find("Values do not match: val y"), std::string::npos);
}

// The same kind of value mismatch ends with two File lines when the default file name is used.
// With these names the report must stop after the line about the types, without leaving a blank
// line or a trailing break.
TEST_F(IncludemodErrorprinter, LocationsOutsideFilesAreNotShown) {
  // EXPECT_EQ does not leave the loop, so one failing name does not hide the others. The streamed
  // name tells which round failed.
  for (const char* file : {"//toplevel//", "_none_", ""})
    EXPECT_EQ(report("sig val x : int end", "sig val x : string end", file),
              "Modules do not match:\n"
              "  sig val x : int end\n"
              "is not included in\n"
              "  sig val x : string end\n"
              "Values do not match: val x : int is not included in val x : string\n"
              "The type int is not compatible with the type string")
        << file;
}

// Two declarations of a module type must be equal, so inclusion is needed in both directions. With
// int against string both directions fail and the report has no line about a single direction. The
// two later cases let exactly one direction succeed.
TEST_F(IncludemodErrorprinter, ModuleTypeDeclarations) {
  EXPECT_EQ(report("sig module type S = sig type t = int end end",
                   "sig module type S = sig type t = string end end"),
            "Modules do not match:\n"
            "  sig module type S = sig type t = int end end\n"
            "is not included in\n"
            "  sig module type S = sig type t = string end end\n"
            "Module type declarations do not match:\n"
            "  module type S = sig type t = int end\n"
            "does not match\n"
            "  module type S = sig type t = string end\n"
            "At position module type S = <here>\n"
            "Module types do not match:\n"
            "  sig type t = int end\n"
            "is not equal to\n"
            "  sig type t = string end\n"
            "At position module type S = <here>\n"
            "Type declarations do not match:\n"
            "  type t = int\n"
            "is not included in\n"
            "  type t = string\n"
            "The type int is not equal to the type string\n"
            "File \"test.qxi\", line 1, characters 41-56: Expected declaration\n"
            "File \"test.qxi\", line 1, characters 41-53: Actual declaration");
  // An abstract t cannot stand for `t = int`, while `t = int` can stand for an abstract t. Only
  // first-in-second fails here, and the report says so.
  const std::string one_way = report("sig module type S = sig type t end end",
                                     "sig module type S = sig type t = int end end");
  EXPECT_NE(one_way.find("The first module type is not included in the second"), std::string::npos)
      << one_way;
  // The previous pair with its sides swapped, so that now only second-in-first fails.
  const std::string other_way = report("sig module type S = sig type t = int end end",
                                       "sig module type S = sig type t end end");
  // The searched text spans several lines to pin the place of the one-direction sentence: after
  // the two declarations and before the position header that opens the nested explanation.
  EXPECT_NE(other_way.find("does not match\n  module type S = sig type t end\n"
                           "The second module type is not included in the first\n"
                           "At position module type S = <here>\nModule types do not match:"),
            std::string::npos)
      << other_way;
}

// Each side has the same values with the same types, so inclusion holds in both directions. It is
// the order of the values, which exist at run time, that makes the two module types differ. The
// report names one pair that is out of order instead of a missing or mismatching component.
TEST_F(IncludemodErrorprinter, IllegalPermutations) {
  EXPECT_EQ(report("sig module type S = sig val x : int val y : int end end",
                   "sig module type S = sig val y : int val x : int end end"),
            "Modules do not match:\n"
            "  sig module type S = sig val x : int val y : int end end\n"
            "is not included in\n"
            "  sig module type S = sig val y : int val x : int end end\n"
            "Module type declarations do not match:\n"
            "  module type S = sig val x : int val y : int end\n"
            "does not match\n"
            "  module type S = sig val y : int val x : int end\n"
            "At position module type S = <here>\n"
            "Illegal permutation of runtime components in a module type.\n"
            "  For example, \n"
            "  the value \"x\" and the value \"y\" are not in the same order\n"
            "  in the expected and actual module types.");
  // Inside a functor's parameter: the position within the module type is told.
  const std::string in_arg =
      report("sig module type S = functor (X : sig val x : int val y : int end) -> sig end end",
             "sig module type S = functor (X : sig val y : int val x : int end) -> sig end end");
  // The swap sits in the type of X and not directly in S, so the example sentence gains a
  // position. In the first case above the swap is at the top of S and the sentence has none.
  EXPECT_NE(in_arg.find("For example, at position functor (X : <here>) -> ...,\n"
                        "  the value \"x\" and the value \"y\" are not in the same order"),
            std::string::npos)
      << in_arg;
  // Nested in a module: the whole path of headers.
  const std::string nested =
      report("sig module A : sig module type S = sig val x : int val y : int end end end",
             "sig module A : sig module type S = sig val y : int val x : int end end end");
  // The position header starts at the outermost module and closes each signature it opened, hence
  // the `end` after <here>.
  EXPECT_NE(nested.find("At position module A : sig module type S = <here> end\n"
                        "Illegal permutation"),
            std::string::npos)
      << nested;
}

// Elision depends on the global Clflags::error_size, which the test changes halfway. The order of
// the steps therefore matters: the elided reports have to come before the limit is set to zero.
TEST_F(IncludemodErrorprinter, LargeModuleTypesAreElided) {
  std::string many = "sig";
  for (int i = 0; i < 40; ++i) many += " val v" + std::to_string(i) + " : int";
  // The two signatures share all forty values and differ only in `extra`, so there is exactly one
  // cause to report, however large the signatures are.
  const std::string big1 = many + " end", big2 = many + " val extra : int end";
  const std::string r = report(big1, big2);
  // The whole outer layer, both signatures included, shrinks to a single "..." line.
  EXPECT_EQ(r.substr(0, 4), "...\n") << r;
  // Eliding the surroundings must not lose the reason for the failure.
  EXPECT_NE(r.find("The value `extra' is required but not provided"), std::string::npos);
  // A core symptom is never elided.
  declare("module type A module type B");
  // Two abstract module types have no components to descend into, so this one line is the entire
  // explanation. Replacing it with "..." would leave the user with nothing.
  EXPECT_EQ(report("A", "B"), "Modules do not match: A is not included in B");
  // No elision when the size is not positive.
  Clflags::error_size = 0;
  // The compared prefix is 22 characters, the length of the first line with its line break. That
  // is enough to tell a full report from one that begins with "...".
  EXPECT_EQ(report(big1, big2).substr(0, 22), "Modules do not match:\n");
  // Gives the global limit a positive value again after the zero case. No report is made between
  // this line and the size check, so the size seen there is not the work of a new report.
  Clflags::error_size = 500;
  // The buffer keeps the size it grew to.
  EXPECT_GE(EP::buffer().size(), 500u);
}

// One failing call for each kind of explanation, all with sources named "_none_" so that the texts
// can be compared whole without File lines. FAIL() returns from the test, so a call that
// unexpectedly succeeds also skips the blocks after it.
TEST_F(IncludemodErrorprinter, EveryExplanation) {
  Types::signature s1 = S::signature("val x : int", env, "_none_");
  Types::signature s2 = S::signature("val x : string", env, "_none_");
  const std::string values =
      "Values do not match: val x : int is not included in val x : string\n"
      "The type int is not compatible with the type string";
  // A compilation unit puts the names of the two files in front and then gives the same text as
  // the bare signatures in the next block, which is why `values` is shared.
  try {
    IM::compunit(env, IM::mark::Both, "a.qx", s1, "a.qxi", s2, Shape::empty_struct);
    FAIL();
  } catch (const IM::Error& e) {
    EXPECT_EQ(main_text(EP::report_error(e.env, e.expl)),
              "The implementation a.qx does not match the interface a.qxi: \n" + values);
  }
  try {
    IM::signatures(env, IM::mark::Both, s1, s2);
    FAIL();
  } catch (const IM::Error& e) {
    EXPECT_EQ(main_text(EP::report_error(e.env, e.expl)), values);
  }
  // Each signature has a single item, so index 0 is the type declaration that the block below
  // takes out.
  Types::signature t1 = S::signature("type t = int", env, "_none_");
  Types::signature t2 = S::signature("type t = string", env, "_none_");
  try {
    // The checker takes one identifier for both declarations, since only their contents are
    // compared. The identifier comes from the actual side.
    const auto* ty = as<Types::Sig_type>(t1[0]);
    IM::type_declarations(Location::none, env, IM::mark::Both, ty->id, ty->decl,
                          as<Types::Sig_type>(t2[0])->decl);
    FAIL();
  } catch (const IM::Error& e) {
    EXPECT_EQ(main_text(EP::report_error(e.env, e.expl)),
              "Type declarations do not match:\n  type t = int\nis not included in\n  type t = string\n"
              "The type int is not equal to the type string");
  }
  // The identifier is made on the spot and was never entered in env, so resolving the alias has to
  // fail.
  try {
    IM::expand_module_alias(false, env, Path::ident(Ident::create_local("Nowhere")));
    FAIL();
  } catch (const IM::Error& e) {
    EXPECT_EQ(main_text(EP::report_error(e.env, e.expl)), "Unbound module Nowhere");
  }
  // The sides are printed in reverse: the second module type passed, with the abstract t, appears
  // first in the report. The failing direction is thus abstract t against `t = int`. The
  // identifier supplies the name S in the position header.
  try {
    IM::check_modtype_equiv(Location::none, env, Ident::create_scoped(1, "S"),
                            mty("sig type t = int end", "_none_"), mty("sig type t end", "_none_"));
    FAIL();
  } catch (const IM::Error& e) {
    EXPECT_EQ(main_text(EP::report_error(e.env, e.expl)),
              "At position module type S = <here>\n"
              "Module types do not match:\n"
              "  sig type t end\n"
              "is not equal to\n"
              "  sig type t = int end\n"
              "At position module type S = <here>\n"
              "Type declarations do not match: type t is not included in type t = int\n"
              "The type t is not equal to the type int");
  }
}

// The exception goes through the general lookup here and not straight to report_error, so
// registration has to come before error_of_exn is called.
TEST_F(IncludemodErrorprinter, ConvertersAreRegistered) {
  EP::register_();
  Types::signature s = S::signature("val x : int", env);
  try {
    IM::signatures(env, IM::mark::Both, s, S::signature("val y : int", env, "_none_"));
    FAIL();
  } catch (const IM::Error& e) {
    std::optional<Location::error_of_exn_result> r = Location::error_of_exn(e);
    // ASSERT ends the test at once. The lines below dereference the optional and take the report
    // out of the variant, which is valid only if both parts of this condition hold.
    ASSERT_TRUE(r && std::holds_alternative<Location::report>(*r));
    const Location::report& rep = std::get<Location::report>(*r);
    // The main location is the current input file as a whole and not a component. The missing y
    // comes from "_none_", so the text has no File line either.
    EXPECT_EQ(rep.main.loc, Location::in_file(Location::input_name));
    EXPECT_EQ(main_text(rep), "The value `y' is required but not provided");
  }
  // An exception that no converter recognises yields an empty result, which shows that the
  // registered converters do not claim unrelated exceptions.
  EXPECT_FALSE(Location::error_of_exn(Not_found()).has_value());
}

}  // namespace
}  // namespace tavik::includemod_errorprinter_test
