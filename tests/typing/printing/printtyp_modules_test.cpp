// Outcome trees of module types and signatures: functor parameters in scope for the result,
// the ellipsis attribute, items printed group by group in the environment of what precedes
// them, recursive groups hiding their own types, the printing environment put back, functor
// parameter printers, and the warning about a printed signature with suffixed names.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tavik/parsing/location.h"
#include "tests/support/global_state.h"
#include "tests/support/parsetree_builder.h"
#include "tests/support/type_builder.h"
#include "tests/typing/env_sigs.h"
#include "tests/typing/idents.h"
#include "tavik/typing/env/env.h"
#include "tavik/typing/printing/oprint.h"
#include "tavik/typing/printing/printtyp.h"
#include "tavik/utils/clflags.h"
#include "tavik/utils/exn.h"
#include "tavik/utils/format.h"
#include "tavik/utils/warnings.h"

namespace tavik::printtyp_modules_test {
namespace {

namespace P = Printtyp;
namespace O = Outcometree;
namespace tb = test::types;
using Types::rec_status;

// The default status makes a lone type print as "type nonrec"; the tests of recursive groups pass
// Rec_first and Rec_next instead.
const Types::signature_item* sig_type(const Ident::t* id, const Types::type_declaration* d,
                                      rec_status rs = rec_status::Rec_not) {
  return tb::make(Types::Sig_type{.id = id, .decl = d, .rec = rs, .vis = {}});
}
const Types::signature_item* sig_value(const Ident::t* id, Types::type_expr* ty) {
  return tb::make(Types::Sig_value{.id = id, .decl = tb::value(ty), .vis = {}});
}
const Types::signature_item* sig_module(const Ident::t* id, const Types::module_declaration* md) {
  return tb::make(Types::Sig_module{.id = id,
                                    .presence = Types::module_presence::Mod_present,
                                    .decl = md,
                                    .rec = rec_status::Rec_not,
                                    .vis = {}});
}
Types::signature sig(std::initializer_list<const Types::signature_item*> items) {
  return tb::list(items);
}
const Types::module_type* mty_sig(std::initializer_list<const Types::signature_item*> items) {
  return tb::make(Types::Mty_signature{.sig = sig(items)});
}
// type name = manifest
const Types::type_declaration* abbrev_decl(Types::type_expr* manifest) {
  return tb::type_decl({}, constant_node<Types::Type_abstract>(), manifest);
}

// Looks the identifier up and turns Not_found into false. Any other exception passes through, so
// an unexpected failure is not mistaken for a missing type.
bool has_type(const Ident::t* id, const Env::t* env) {
  try {
    Env::find_type(Path::ident(id), env);
    return true;
  } catch (const Not_found&) {
    return false;
  }
}

std::string sig_text(const Types::signature& sg) {
  return Format::asprintf("%a", P::signature, sg);
}

class PrinttypModules : public test::Fresh_state {
 protected:
  void TearDown() override {
    P::printing_env = Env::empty();
    P::reset_short_paths();
    // The short-path tests turn full paths off. Putting the flag back here covers them too,
    // because their fixture derives from this one.
    Clflags::full_paths = true;
  }
};

TEST_F(PrinttypModules, FunctorResultSeesItsNamedParameter) {
  const Ident::t* outer_x = test::scoped("X", 11, 1);
  const Ident::t* x = test::scoped("X", 12, 2);
  const Ident::t* v = test::scoped("v", 13, 2);
  const Types::module_type* s = tb::make(Types::Mty_ident{.path = tb::path("S")});
  const Env::t* env =
      Env::add_module(outer_x, Types::module_presence::Mod_present, s, Env::empty());
  // Names the inner X by its identifier, not by its text. Whether it prints as X or X/2 thus
  // depends only on which X the environment holds when the result is printed.
  Types::type_expr* x_t = tb::constr(Path::dot(Path::ident(x), "t"));
  auto functor = [&](std::optional<const Ident::t*> param) {
    return tb::make(Types::Mty_functor{.param = tb::make(Types::Param_named{.id = param, .mty = s}),
                                       .res = mty_sig({sig_value(v, x_t)})});
  };
  auto text = [&](const Types::module_type* mty) {
    return P::wrap_printing_env(false, env,
                                [&] { return Format::asprintf("%a", P::modtype, mty); });
  };
  // In scope, the parameter is the X its result names; out of scope, two X meet.
  EXPECT_EQ(text(functor(x)), "functor (X : S) -> sig val v : X.t end");
  // Without a parameter name the inner X is not added, so the plain name belongs to the outer X of
  // the environment and the one in the result gets the suffix. The anonymous form also switches to
  // the arrow notation.
  EXPECT_EQ(text(functor(std::nullopt)), "S -> sig val v : X/2.t end");
  EXPECT_EQ(text(tb::make(Types::Mty_functor{.param = constant_node<Types::Param_unit>(),
                                             .res = mty_sig({})})),
            "functor () -> sig end");
  EXPECT_EQ(text(tb::make(Types::Mty_alias{.path = Path::ident(outer_x)})), "(module X)");

  // The environment of the result: a named parameter is added, an anonymous one is not.
  auto [named, add_x] =
      P::tree_of_functor_parameter(tb::make(Types::Param_named{.id = x, .mty = s}));
  ASSERT_TRUE(named && named->first);
  EXPECT_EQ(*named->first, "X");
  EXPECT_NO_THROW(Env::find_module(Path::ident(x), add_x(env)));
  // The function returned with the parameter builds a new environment, so the one it was given
  // still does not know x.
  EXPECT_THROW(Env::find_module(Path::ident(x), env), Not_found);
  auto [anonymous, same] =
      P::tree_of_functor_parameter(tb::make(Types::Param_named{.id = std::nullopt, .mty = s}));
  ASSERT_TRUE(anonymous);
  EXPECT_FALSE(anonymous->first);
  // Compared by pointer: an anonymous parameter hands back the same environment, not an equal
  // copy.
  EXPECT_EQ(same(env), env);
}

TEST_F(PrinttypModules, EllipsisAttributeHidesTheSignature) {
  test::tree_builder pt;
  const Ident::t* m = test::scoped("M", 11, 1);
  const Ident::t* t = test::scoped("t", 12, 1);
  const Types::module_type* body = mty_sig({sig_type(t, tb::type_decl({}))});
  // Works on a copy of the declaration, so the attribute does not leak into other cases that share
  // the same body.
  auto with_attr = [&](const Parsetree::payload* payload) {
    auto md = *tb::module_decl(body);
    md.md_attributes = tb::list({pt.attr("...", payload)});
    return tb::make(std::move(md));
  };
  EXPECT_EQ(sig_text(sig({sig_module(m, with_attr(pt.pstr()))})), "module M : sig ... end");
  // The attribute name alone is not enough. Only the structure payload of the case above hides the
  // body; with a signature payload the module prints in full, as it does without an attribute.
  EXPECT_EQ(sig_text(sig({sig_module(m, with_attr(pt.a.make(Parsetree::Payload_signature{})))})),
            "module M : sig type nonrec t end");
  EXPECT_EQ(sig_text(sig({sig_module(m, tb::module_decl(body))})),
            "module M : sig type nonrec t end");
}

// With short paths, M.u prints as the type t that abbreviates it where that t is visible and
// unambiguous.
class ShortPaths : public PrinttypModules {
 protected:
  void SetUp() override {
    // The base set-up runs first so that whatever it resets cannot undo the flag and the
    // environment chosen here.
    PrinttypModules::SetUp();
    Clflags::full_paths = false;
    const Types::module_type* m_sig = mty_sig({sig_type(u, tb::type_decl({}))});
    env = Env::add_module(m, Types::module_presence::Mod_present, m_sig, Env::empty());
  }
  Types::type_expr* m_u() { return tb::constr(Path::dot(Path::ident(m), "u")); }
  std::string text(const Types::signature& sg) {
    return P::wrap_printing_env(false, env, [&] {
      // Printing a signature extends the printing environment item by item. The two checks after
      // it sit inside the wrapper on purpose, since outside it the wrapper's own restoring would
      // hide a missing one.
      std::string s = sig_text(sg);
      EXPECT_EQ(P::printing_env, env);
      EXPECT_TRUE(P::same_printing_env(env)) << "the short-path cache is put back";
      return s;
    });
  }

  const Ident::t* m = test::scoped("M", 11, 1);
  const Ident::t* u = test::scoped("u", 12, 1);
  const Env::t* env = nullptr;
};

// M.u weighs 2 and t weighs 1, so t is preferred as soon as it is visible. The declaration of t
// itself still has to print M.u, or it would read as a type defined by itself.
TEST_F(ShortPaths, ItemsSeeWhatPrecedesThem) {
  const Ident::t* t = test::scoped("t", 13, 2);
  const Ident::t* x = test::scoped("x", 14, 2);
  // t is not visible while it prints, x sees it.
  EXPECT_EQ(text(sig({sig_type(t, abbrev_decl(m_u())), sig_value(x, m_u())})),
            "type nonrec t = M.u\nval x : t");
}

TEST_F(ShortPaths, RecursiveGroupsHideTheirTypes) {
  const Ident::t* old_t = test::scoped("t", 13, 1);
  env = Env::add_type(false, old_t, abbrev_decl(m_u()), env);  // an older type t = M.u
  const Ident::t* t = test::scoped("t", 14, 2);
  const Ident::t* s = test::scoped("s", 15, 2);
  // Alone, the new t prints through the older one; in a recursive group, its name is its own.
  EXPECT_EQ(text(sig({sig_type(t, abbrev_decl(m_u()))})), "type nonrec t = t");
  // Hiding puts a fresh t over the older one, so the older abbreviation can no longer be reached
  // by its name and M.u is the best path left. The same holds for s, which prints in the group's
  // environment.
  EXPECT_EQ(text(sig({sig_type(t, abbrev_decl(m_u()), rec_status::Rec_first),
                      sig_type(s, abbrev_decl(m_u()), rec_status::Rec_next)})),
            "type t = M.u\nand s = M.u");
  // Hiding binds fresh copies of local type identifiers only.
  const Ident::t* global = test::global("G");
  // Neither entry has an effect: the first identifier is global and the second has its flag off.
  // The same environment pointer comes back.
  EXPECT_EQ(P::hide({{true, global}, {false, s}}, env), env);
  const Env::t* hidden = P::hide({{true, s}}, env);
  EXPECT_NE(hidden, env);
  // The name s is now bound, but to an identifier with another stamp. Looking up the original
  // therefore fails, which is what keeps it from being taken for the hidden one.
  EXPECT_THROW(Env::find_type(Path::ident(s), hidden), Not_found) << "a copy, not s itself";
}

TEST_F(PrinttypModules, FunctorParameterPrinters) {
  using params = P::functor_parameter_list<std::string>;
  const Ident::t* x = test::scoped("X", 11, 1);
  std::vector<std::string> scopes;  // the functor parameters in scope when each printer is made
  // Records which functor arguments are in scope at the moment the printer is made, not when it
  // runs. The returned printer captures the text by value because it is used after this call has
  // ended.
  std::function<P::printer(const std::string&)> custom = [&](const std::string& s) {
    std::string in_scope;
    for (const std::string& n : P::functor_arg_names) in_scope += n;
    scopes.push_back(s + ":" + in_scope);
    return P::printer([s](Format::formatter& ppf) { Format::fprintf(ppf, "%s", s); });
  };
  P::printer sep = [](Format::formatter& ppf) { Format::fprintf(ppf, ", "); };
  auto text = [&](const params& ps) {
    return Format::asprintf("%t", P::functor_parameters<std::string>(sep, custom, ps));
  };
  EXPECT_EQ(text({}), "");
  EXPECT_EQ(text({{x, "a"}}), "a");
  // The call just before also recorded an entry, which would otherwise stand at the front of the
  // list compared below.
  scopes.clear();
  EXPECT_EQ(text({{x, "a"}, {std::nullopt, "b"}, {std::nullopt, "c"}}), "a, b, c");
  // The later parameters' printers are made first, with X in scope.
  EXPECT_EQ(scopes, (std::vector<std::string>{"c:X", "b:X", "a:"}));
  // The names are in scope only while the later printers are being made; they must be gone
  // afterwards, or they would affect whatever is printed next.
  EXPECT_TRUE(P::functor_arg_names.empty());
}

class PrintedSignature : public test::env_sigs::queued_checks {
 protected:
  using printed = std::pair<std::string, std::string>;
  void TearDown() override {
    // The inherited clean-up has to be called explicitly, as this override replaces it.
    test::env_sigs::queued_checks::TearDown();
    P::printing_env = Env::empty();
  }
  // The signature as printed, and the warnings.
  std::pair<std::string, std::string> print(const Types::signature& sg) {
    std::string out;
    P::wrap_printing_env(false, env, [&] {
      out = Format::asprintf(
          "%a", [&](Format::formatter& f, int) { P::printed_signature("a.tv", f, sg); }, 0);
    });
    // The checks are collected after the wrapper has returned, so the text includes warnings
    // raised while the signature was printing.
    return {out, run_checks()};
  }

  const Ident::t* old_t = test::scoped("t", 11, 1);
  // This initialiser reads old_t, so the two members have to keep their order of declaration.
  const Env::t* env = Env::add_type(false, old_t, tb::type_decl({}), Env::empty());
};

TEST_F(PrintedSignature, WarnsWhenNamesWereToldApart) {
  const Ident::t* t = test::scoped("t", 12, 2);
  const Ident::t* x = test::scoped("x", 13, 2);
  Types::type_expr* t_old = tb::constr(Path::ident(old_t));
  Types::type_expr* t_new = tb::constr(Path::ident(t));
  // The signature declares a new t while x mentions both that one and the older t of the
  // environment. Within the type of x the new one is met first and becomes t/1, the older one t/2.
  Types::signature clash =
      sig({sig_type(t, tb::type_decl({})), sig_value(x, tb::arrow(t_new, t_old))});
  auto [out, warnings] = print(clash);
  EXPECT_EQ(out, "type nonrec t\nval x : t/1 -> t/2");
  EXPECT_NE(warnings.find("Warning 63 [erroneous-printed-signature]"), std::string::npos)
      << warnings;
  EXPECT_NE(warnings.find("Definition of type t/1"), std::string::npos) << warnings;
  EXPECT_FALSE(P::Naming_conflicts::exists()) << "the explanations were printed and forgotten";

  // No clash: no warning.
  EXPECT_EQ(print(sig({sig_value(x, t_old)})), (printed{"val x : t", ""}));
  // The warning off: the names are still told apart, silently.
  Warnings::parse_options(false, "-63");
  EXPECT_EQ(print(clash), (printed{"type nonrec t\nval x : t/1 -> t/2", ""}));
  // As an error: reported, then raised before the signature prints.
  Warnings::parse_options(false, "+63");
  // Two switches are needed: the call above makes the warning active again after "-63", and this
  // one turns it into an error.
  Warnings::parse_options(true, "+63");
  std::string printed;
  EXPECT_THROW(P::wrap_printing_env(false, env,
                                    [&] {
                                      // The exception leaves asprintf before it returns, so this
                                      // assignment does not take place and the string stays empty.
                                      printed = Format::asprintf(
                                          "%a",
                                          [&](Format::formatter& f, int) {
                                            P::printed_signature("a.tv", f, clash);
                                          },
                                          0);
                                    }),
               Warnings::Errors);
  EXPECT_NE(run_checks().find("Error (warning 63"), std::string::npos);
  EXPECT_EQ(printed, "");
}

TEST_F(PrinttypModules, PrintItemsPairsTreesWithValuesInTheirEnvironment) {
  const Ident::t* t = test::scoped("t", 11, 1);
  const Ident::t* x = test::scoped("x", 12, 1);
  // The variable is not yet generic, so the first printing gives it the weak name '_weak1. Raising
  // its level afterwards must make the printer drop that name, and the last expectation sees 'a.
  Types::type_expr* weak = tb::var();
  Types::signature sg = sig({sig_type(t, tb::type_decl({})), sig_value(x, weak)});
  // A weak name given before is forgotten once its variable is generalised.
  EXPECT_EQ(Format::asprintf("%a", P::type_scheme, weak), "'_weak1");
  Types::set_level(weak, Btype::generic_level);
  std::vector<std::string> seen;
  auto items = P::print_items(
      [&](const Env::t* env,
          const Types::signature_item* item) -> std::optional<O::ptr<O::out_value>> {
        // The callback runs before its own item enters the environment: t is not found while t is
        // visited, but it is by the time x is.
        seen.push_back(std::string(Ident::name(Types::signature_item_id(item)).view()) +
                       (has_type(t, env) ? " after t" : " before t"));
        return std::nullopt;
      },
      Env::empty(), sg);
  EXPECT_EQ(seen, (std::vector<std::string>{"t before t", "x after t"}));
  // Stops the test on a wrong size, since the next line reads the second element.
  ASSERT_EQ(items.size(), 2u);
  EXPECT_EQ(Format::asprintf("%a", Oprint::out_sig_item, *items[1].first), "val x : 'a");
}

}  // namespace
}  // namespace tavik::printtyp_modules_test
