// Functor parameter lists: the alignments of an actual functor type's parameters with the
// expected ones and of an application's arguments with the functor's parameters, and the reports
// that show them.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tavik/parsing/location.h"
#include "tavik/parsing/longident.h"
#include "tests/support/global_state.h"
#include "tests/support/sig_source.h"
#include "tavik/typing/env/env.h"
#include "tavik/typing/inclusion/includemod.h"
#include "tavik/typing/inclusion/includemod_errorprinter.h"
#include "tavik/typing/inclusion/includemod_functor_diff.h"
#include "tavik/typing/printing/printtyp_env.h"
#include "tavik/typing/types/typing_arena.h"
#include "tavik/utils/format.h"

namespace tavik::includemod_functor_test {
namespace {

namespace S = test::sig_source;
namespace IM = Includemod;
namespace EP = Includemod_errorprinter;

// Gives each kind of parameter a distinct short form for the patch strings: "()" for a generative
// parameter, "_" for a named one without an identifier, otherwise the bare name.
std::string param_name(const Types::functor_parameter* p) {
  const auto* n = dyn_as<Types::Param_named>(p);
  if (!n) return "()";
  return n->id ? std::string((*n->id)->name.view()) : "_";
}

// "+X" inserted, "-X" deleted, "=X/Y" kept, "~X/Y" changed, in order.
std::string show(const IM::Functor_inclusion_diff::patch& p) {
  using E = IM::Functor_inclusion_diff::Engine;
  // Each step appends at least its sign, so a non-empty string means that a step came before and a
  // space is due. Pairs are written left/right, here actual/expected: dropping an extra Y between
  // two kept parameters gives "=X/X -Y =Z/Z".
  std::string out;
  for (const auto& c : p) {
    if (!out.empty()) out += " ";
    if (const auto* a = std::get_if<E::Added>(&c)) out += "+" + param_name(a->right);
    else if (const auto* d = std::get_if<E::Removed>(&c)) out += "-" + param_name(d->left);
    else if (const auto* k = std::get_if<E::Kept>(&c)) out += "=" + param_name(k->left) + "/" + param_name(k->right);
    else {
      // Altered is the one alternative left. Should another be added to the engine, std::get would
      // throw here instead of printing a wrong sign.
      const auto& x = std::get<E::Altered>(c);
      out += "~" + param_name(x.left) + "/" + param_name(x.right);
    }
  }
  return out;
}

// An argument is a pair of its form and its module type, and only the form matters for the name.
// Paths print in full; what is neither a unit nor a path becomes "anon".
std::string arg_name(const IM::Functor_app_diff::argument& a) {
  if (std::holds_alternative<IM::Unit_argument>(a.first)) return "()";
  if (const auto* p = std::get_if<IM::Path_argument>(&a.first)) return Path::name(p->path);
  return "anon";
}

// Same notation as above with arguments on the left and the functor's parameters on the right. "+"
// thus marks a parameter that got no argument, and "-" an argument that no parameter takes.
std::string show(const IM::Functor_app_diff::patch& p) {
  using E = IM::Functor_app_diff::Engine;
  std::string out;
  for (const auto& c : p) {
    if (!out.empty()) out += " ";
    if (const auto* a = std::get_if<E::Added>(&c)) out += "+" + param_name(a->right);
    else if (const auto* d = std::get_if<E::Removed>(&c)) out += "-" + arg_name(d->left);
    else if (const auto* k = std::get_if<E::Kept>(&c)) out += "=" + arg_name(k->left) + "/" + param_name(k->right);
    else {
      const auto& x = std::get<E::Altered>(c);
      // The "!" separates two causes of a change. "~A/()!" means the kinds clash, a module given
      // where () is expected; "~anon/Y" without it means a module was given but its type does not
      // fit.
      out += "~" + arg_name(x.left) + "/" + param_name(x.right) +
             (std::holds_alternative<IM::Incompatible_parameter>(x.diff) ? "!" : "");
    }
  }
  return out;
}

// Works on a single message, so it serves the main text, the sub-messages and a bare explanation
// alike. The final @? flushes before the string is returned.
std::string text_of(const Location::msg& m) {
  std::string out;
  Format::formatter ppf(out);
  Format::fprintf(ppf, "@[%t@]@?", m.txt);
  return out;
}

// Fixture with three views of the same machinery: inclusion gives the alignment alone, application
// gives the report of a functor application, and report gives the explanation of a failed
// inclusion. All source is read under the name "_none_", which keeps File lines out of the
// compared texts.
class IncludemodFunctor : public test::Fresh_state {
 protected:
  void declare(std::string_view decls) { env = S::enter(decls, env, "_none_").second; }
  const Types::module_type* mty(std::string_view text) { return S::modtype(text, env, "_none_"); }
  // Both parameter lists are first taken from their functor types in the current env and then
  // aligned. The actual type is on the left, so the order of the two arguments decides between "-"
  // and "+".
  std::string inclusion(std::string_view t1, std::string_view t2) {
    return show(IM::Functor_inclusion_diff::diff(env, IM::retrieve_functor_params(env, mty(t1)),
                                                 IM::retrieve_functor_params(env, mty(t2))));
  }
  // Goes through the normal lookup, so the name must have been declared in env by an earlier call
  // of declare.
  const Path::t* path(const char* name) {
    return Env::lookup_module_path(Location::none, true,
                                   Longident::parse(Typing_arena::current(), name), env);
  }
  IM::Functor_app_diff::argument path_arg(const char* name) {
    // Pairs the path with the type recorded for that module in env, so a test cannot give the path
    // a type other than its declared one.
    return {IM::Path_argument{path(name)}, Env::find_module(path(name), env)->md_type};
  }
  IM::Functor_app_diff::argument anon(std::string_view text) { return {IM::Anonymous_argument{}, mty(text)}; }
  // A unit argument still needs a module type in the pair; the empty signature fills that place.
  IM::Functor_app_diff::argument unit_arg() { return {IM::Unit_argument{}, mty("sig end")}; }
  // The report of an application: its main text, then each sub-message on a line of its own.
  std::string application(const char* f, const std::vector<IM::Functor_app_diff::argument>& args,
                          std::optional<const char*> lid = "F") {
    // Two levels of choice: leaving the last parameter out names the functor F, and passing
    // std::nullopt gives a report without a name ("The functor application is ill-typed.").
    std::optional<const Longident::t*> l;
    if (lid) l = Longident::parse(Typing_arena::current(), *lid);
    const Types::module_type* fm = mty(f);
    // The report is built while env is installed as the printing environment, so that paths and
    // types are named as they are visible there.
    Location::report r = Printtyp::wrap_printing_env(
        true, env, [&] { return EP::report_apply_error(Location::none, env, l, fm, args); });
    std::string out = text_of(r.main);
    // Sub-messages are separate from the main text, so each is rendered in a box of its own and
    // joined with a line break. A test can then compare the complete report as one string.
    for (const Location::msg& m : r.sub) out += "\n" + text_of(m);
    return out;
  }
  // The explanation of a failed inclusion, as its report prints it.
  std::string report(std::string_view t1, std::string_view t2) {
    try {
      IM::modtypes(Location::none, env, IM::mark::Both, mty(t1), mty(t2));
    } catch (const IM::Error& e) {
      // Only the explanation is wrapped in a message, with no location, which leaves out what a
      // complete report would add around it.
      return text_of(Location::msg{EP::err_msgs(e.env, e.expl), Location::none});
    }
    return "included";
  }
  const Env::t* env = Env::initial_safe_string();
};

// In the first row Y could also be changed into Z and the last Z deleted, but that costs a change
// and a deletion where "=X/X -Y =Z/Z" needs one deletion. The rows for X of S against X of T show
// that equal names do not help when the types differ.
TEST_F(IncludemodFunctor, InclusionAlignsParametersByWeight) {
  declare("module type S = sig type t end module type T = sig type u end");
  struct row {
    const char* got;
    const char* expected;
    const char* patch;
  };
  // Each row gives the actual type, the expected type and the patch, read as steps from the first
  // to the second.
  const row rows[] = {
      {"functor (X : S) (Y : T) (Z : S) -> sig end", "functor (X : S) (Z : S) -> sig end",
       "=X/X -Y =Z/Z"},
      {"functor (X : S) (Z : S) -> sig end", "functor (X : S) (Y : T) (Z : S) -> sig end",
       "=X/X +Y =Z/Z"},
      // A rename is kept (weight 1), never traded for a change.
      {"functor (A : S) (B : T) -> sig end", "functor (X : S) (Y : T) -> sig end", "=A/X =B/Y"},
      {"functor (X : S) -> sig end", "functor (X : T) -> sig end", "~X/X"},
      {"functor () -> sig end", "functor (X : S) -> sig end", "~()/X"},
      {"functor (_ : S) -> sig end", "functor (X : S) -> sig end", "=_/X"},
  };
  for (const row& r : rows) EXPECT_EQ(inclusion(r.got, r.expected), r.patch) << r.got << " / " << r.expected;
}

TEST_F(IncludemodFunctor, ParametersOfWhatTheRestStandsForAreAppended) {
  // The result names a module type of the parameter, which is itself a functor type.
  declare("module type S = sig module type F = functor (Y : sig end) -> sig end end");
  EXPECT_EQ(inclusion("functor (X : S) -> X.F",
                      "functor (X : S) (Y : sig end) -> sig end"),
            "=X/X =Y/Y");
}

// A and B both have type S, as do both parameters of F, so the cases differ only in the number and
// the form of the arguments.
TEST_F(IncludemodFunctor, ApplicationsAlignArgumentsWithParameters) {
  declare(
      "module type S = sig type t end module A : S module B : S "
      "module F : functor (X : S) (Y : S) -> sig end module G : functor () -> sig end");
  const Types::module_type* f = Env::find_module(path("F"), env)->md_type;
  // Shortens each case to a functor type and its arguments; the arguments become the left side of
  // the printed patch.
  auto app = [&](const Types::module_type* fm, std::vector<IM::Functor_app_diff::argument> args) {
    return show(IM::Functor_app_diff::diff(env, fm, args));
  };
  EXPECT_EQ(app(f, {path_arg("A"), path_arg("B")}), "=A/X =B/Y");
  // Of alignments of equal weight, the engine prefers keeping a pair early.
  EXPECT_EQ(app(f, {path_arg("A")}), "+X =A/Y");
  // The anonymous `sig end` has no type t and so cannot fill a parameter of type S. Dropping it
  // lets both A and B be kept.
  EXPECT_EQ(app(f, {path_arg("A"), anon("sig end"), path_arg("B")}), "=A/X -anon =B/Y");
  const Types::module_type* g = Env::find_module(path("G"), env)->md_type;
  EXPECT_EQ(app(g, {unit_arg()}), "=()/()");
  // G takes (), so a module in that place is a clash of kinds and gets the "!".
  EXPECT_EQ(app(g, {path_arg("A")}), "~A/()!");
  // The opposite clash, () given for a named X. The second pair is still kept, so one bad argument
  // does not shift the rest.
  EXPECT_EQ(app(f, {unit_arg(), path_arg("B")}), "~()/X! =B/Y");
}

// The types of later parameters may depend on earlier ones, so the alignment has to carry each
// decision forward into the scope of what follows.
TEST_F(IncludemodFunctor, ArgumentsAndMissingParametersComeIntoScope) {
  declare("module type S = sig type t end module A : S");
  // Y's type mentions X: with A given for X, A.t stands for X.t.
  const Types::module_type* f =
      mty("functor (X : S) (Y : sig type u = X.t end) -> sig end");
  // Varies only the manifest of u, the part of the argument that has to agree with X.t in Y's
  // type.
  auto args_with_u = [&](const char* manifest) {
    return anon(std::string("sig type u = ") + manifest + " end");
  };
  // With A given for X, the type expected of Y becomes `type u = A.t`, which this argument matches
  // exactly.
  EXPECT_EQ(show(IM::Functor_app_diff::diff(env, f, {path_arg("A"), args_with_u("A.t")})),
            "=A/X =anon/Y");
  // The same call with int fails on the manifest alone. The argument is still a module, so the
  // mark is "~" without "!".
  EXPECT_EQ(show(IM::Functor_app_diff::diff(env, f, {path_arg("A"), args_with_u("int")})),
            "=A/X ~anon/Y");
  // A missing X is bound as a functor argument, so Y's type can still be read.
  EXPECT_EQ(show(IM::Functor_app_diff::diff(env, f, {args_with_u("int")})), "+X ~anon/Y");
}

// Checks how an alignment is worded: one numbered line for each step, short names for module
// types, and nested explanations where a parameter does not fit.
TEST_F(IncludemodFunctor, InclusionReports) {
  declare("module type S = sig type t end");
  // X is in the actual functor but not in the expected one and counts as an extra argument. Its
  // signature is shown as $S1 in the header and spelled out only in its own step, while the short
  // `sig end` of Y is printed in place.
  EXPECT_EQ(report("functor (X : sig type t type u end) (Y : sig end) -> sig end",
                   "functor (Y : sig end) -> sig end"),
            "Modules do not match:\n"
            "  functor (X : $S1) (Y : sig end) -> ...\n"
            "is not included in\n"
            "  functor (Y : sig end) -> ...\n"
            "1. An extra argument is provided of module type $S1 = sig type t type u end 2. \n"
            "Module types sig end and sig end match");
  // One step: no number.
  EXPECT_EQ(report("functor () -> sig end", "functor (X : S) -> sig end"),
            "Modules do not match:\n"
            "  functor () -> ...\n"
            "is not included in\n"
            "  functor (X : S) -> ...\n"
            "The functor was expected to be applicative at this position");
  // The wording follows the expected side: () expected means "generative", a named parameter
  // expected means "applicative", as in the case before. A parameter written "_" is printed as its
  // bare module type.
  EXPECT_EQ(report("functor (_ : sig end) -> sig end", "functor () -> sig end"),
            "Modules do not match:\n"
            "  functor (sig end) -> ...\n"
            "is not included in\n"
            "  functor () -> ...\n"
            "The functor was expected to be generative at this position");
  // A parameter that does not fit: the nested explanation under it, the module types under
  // their short names.
  EXPECT_EQ(report("functor (X : sig type t = int end) -> sig end",
                   "functor (X : sig type t end) -> sig end"),
            "Modules do not match:\n"
            "  functor (X : $S1) -> ...\n"
            "is not included in\n"
            "  functor (X : $T1) -> ...\n"
            "Module types do not match:\n"
            "  $S1 = sig type t = int end\n"
            "does not include\n"
            "  $T1 = sig type t end\n"
            "Type declarations do not match: type t is not included in type t = int\n"
            "The type t is not equal to the type int");
  // Only the steps up to the first that is not kept explain in full.
  const std::string steps =
      report("functor (X : S) (Y : sig type t type u end) (Z : sig type t type v end) -> sig end",
             "functor (X : S) (Y : sig type t end) (Z : sig type t end) -> sig end");
  // Functor parameters are compared the other way round: the expected parameter type must be
  // included in the actual one. For Y, `sig type t end` lacks the u that the actual functor
  // demands, so u is reported as missing.
  EXPECT_NE(steps.find("1. Module types S and S match"), std::string::npos) << steps;
  EXPECT_NE(steps.find("The type `u' is required but not provided"), std::string::npos) << steps;
  // Z fails for the same reason as Y, through v, but comes after the first step that is not kept.
  // It gets its numbered heading and no detail. The search is for the sentence about v, as v
  // itself may occur in a printed signature.
  EXPECT_EQ(steps.find("The type `v'"), std::string::npos) << steps;
  EXPECT_NE(steps.find("3. Module types do not match:"), std::string::npos) << steps;
}

// Covers the long form, which lists arguments and parameters and then explains each step, and the
// short form used when a single argument meets a single parameter.
TEST_F(IncludemodFunctor, ApplicationReports) {
  declare(
      "module type S = sig type t end module type T = sig type u end module A : S module B : S "
      "module C : T");
  // The middle parameter has type T while its neighbours have type S, so an argument of type S can
  // never fill it.
  const char* f = "functor (X : S) (Y : T) (Z : S) -> sig end";
  // Trailing missing arguments are not shown; a missing one in the middle is.
  EXPECT_EQ(application("functor (X : S) (Y : T) -> sig end", {path_arg("A")}),
            "The functor application F is ill-typed.\n"
            "These arguments:\n"
            "  A\n"
            "do not match these parameters:\n"
            "  functor (X : S) -> ...\n"
            "Module A matches the expected module type S");
  // B has type S and does not fit Y, so it is paired with Z and Y is the missing one. The missing
  // parameter takes number 2 although the argument line shows only A and B, so the numbers follow
  // the steps and not the arguments.
  EXPECT_EQ(application(f, {path_arg("A"), path_arg("B")}),
            "The functor application F is ill-typed.\n"
            "These arguments:\n"
            "  A B\n"
            "do not match these parameters:\n"
            "  functor (X : S) (Y : T) (Z : S) -> ...\n"
            "1. Module A matches the expected module type S\n"
            "2. An argument appears to be missing with module type T\n"
            "3. Module B matches the expected module type S");
  // In an application, an extra argument and the expected side of a kept pair are "...": a
  // large module type is not repeated there.
  EXPECT_EQ(application("functor (A : S) (C : T) (B : S) -> sig end",
                        {path_arg("A"), anon("sig type t type w end"), path_arg("C"), path_arg("B")},
                        std::nullopt),
            "The functor application is ill-typed.\n"
            "These arguments:\n"
            "  A ... C B\n"
            "do not match these parameters:\n"
            "  functor (A : S) (C : T) (B : S) -> ...\n"
            "1. Module A matches the expected module type S\n"
            "2. The following extra argument is provided ... : sig type t type w end\n"
            "3. Module C matches the expected module type T\n"
            "4. Module B matches the expected module type S");
  // One argument that does not fit: the short form.
  EXPECT_EQ(application("functor (X : S) -> sig end", {anon("sig end")}),
            "Modules do not match: sig end\n"
            "is not included in S The type `t' is required but not provided");
  // A clash of kinds is told in one sentence, the same as for a failed inclusion, and the missing
  // functor name makes no difference.
  EXPECT_EQ(application("functor () -> sig end", {path_arg("A")}, std::nullopt),
            "The functor was expected to be generative at this position");
  EXPECT_EQ(application("functor (X : S) -> sig end", {unit_arg()}),
            "The functor was expected to be applicative at this position");
}

// The converter receives nothing but the exception, so this checks that an application error can
// be printed without the test installing an environment first.
TEST_F(IncludemodFunctor, ApplyErrorsAreReportedInTheirEnvironment) {
  declare("module type S = sig type t end module F : functor (X : S) -> sig end module B : sig end");
  // Has to come before the lookup by error_of_exn below, which finds only converters that are
  // registered.
  EP::register_();
  std::vector<std::pair<const Path::t*, const Types::module_type*>> args{
      {path("B"), Env::find_module(path("B"), env)->md_type}};
  // B is an empty signature and S requires a type t, so applying F to B must throw. FAIL() ends
  // the test if the call returns normally.
  try {
    IM::check_functor_application_in_path(true, Location::none,
                                          Longident::parse(Typing_arena::current(), "F(B)"),
                                          path("F"), args, path("B"), args[0].second,
                                          mty("S"), env);
    FAIL();
  } catch (const IM::Apply_error& e) {
    std::optional<Location::error_of_exn_result> r = Location::error_of_exn(e);
    ASSERT_TRUE(r && std::holds_alternative<Location::report>(*r));
    // The text is the short form for one argument that does not fit, equal to the one
    // ApplicationReports gets for an anonymous `sig end`, which ties the exception path to the
    // direct call.
    EXPECT_EQ(text_of(std::get<Location::report>(*r).main),
              "Modules do not match: sig end\nis not included in S "
              "The type `t' is required but not provided");
  }
}

}  // namespace
}  // namespace tavik::includemod_functor_test
