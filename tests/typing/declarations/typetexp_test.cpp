// Type expressions written in source, translated in an environment of declarations written in
// source: the types they stand for, and the reports of those that are wrong.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tavik/parsing/longident.h"
#include "tavik/parsing/parsetree.h"
#include "tests/support/global_state.h"
#include "tests/support/type_show.h"
#include "tests/support/typing_source.h"
#include "tavik/typing/algebra/ctype_levels.h"
#include "tavik/typing/declarations/typetexp.h"
#include "tavik/typing/env/env.h"
#include "tavik/typing/typedtree/typedtree.h"
#include "tavik/typing/types/btype.h"
#include "tavik/typing/types/typing_arena.h"
#include "tavik/utils/format.h"
#include "tavik/utils/program.h"
#include "tavik/utils/stack_check.h"

namespace tavik {
namespace {

using test::parse_type;
using test::report_of;
using test::show_scheme;
using Types::type_expr;

// Translates type expressions written as text and compares the printed types, typed nodes and
// reports with the expected ones. The declarations here are loaded anew for each fixture test, and
// the case tables refer to them by name. Package types need module typing, so SetUp points two
// global hooks of Typetexp at simple replacements and TearDown puts the old ones back. One
// replacement logs the module type it is handed in packages_seen, which is how a test sees what
// Typetexp built from a package's constraints.
constexpr const char* texp_declarations = R"(
type ('a, 'b) pair = 'a * 'b
type 'a id = 'a
type abstract
type v = [ `A | `B of int ]
type w = v
type 'a ints = 'a list constraint 'a = int
type 'a o = < m : int; .. > as 'a
type closed_obj = < m : int >
class type c = object method m : int end
class type ['a] pc = object method get : 'a end
module type S = sig type t type u end
)";

// What the package types' module types were translated from, and their path, through
// stand-ins for module typing.
std::vector<std::string> packages_seen;

const Path::t* modtype_path_stand_in(const Location::t& loc, const Env::t* env,
                                     const Longident::t* lid) {
  // The hook receives env before lid, while the lookup takes them the other way round.
  return Env::lookup_modtype_path(loc, lid, env);
}

// "S with type t with type u = int" for (S with type t) with type u = int.
std::string package_mty(const Parsetree::module_type* m) {
  // A Pmty_with wraps the module type it constrains, so recursing first prints the innermost name
  // and then the constraints from the inside out.
  auto* w = dyn_as<Parsetree::Pmty_with>(m->pmty_desc);
  // What is not a `with` has to be a plain name; of a dotted one such as M.S, the last part alone
  // is kept.
  if (!w) return Longident::flatten(as<Parsetree::Pmty_ident>(m->pmty_desc)->lid.txt).back();
  std::string out = package_mty(w->mty);
  for (const Parsetree::with_constraint* c : w->constraints) {
    auto* t = as<Parsetree::Pwith_type>(c);
    out += " with type " + std::string(t->decl->ptype_name.txt.view());
    // A manifest is shown as dots without being printed, so its absence from the text tells that
    // the type was left abstract.
    if (t->decl->ptype_manifest) out += " = ...";
  }
  return out;
}

const Typedtree::module_type* modtype_stand_in(const Env::t* env, const Parsetree::module_type* m) {
  // Logged before the loop below steps m down to the identifier, after which the constraints can
  // no longer be reached.
  packages_seen.push_back(package_mty(m));
  while (auto* w = dyn_as<Parsetree::Pmty_with>(m->pmty_desc)) m = w->mty;
  // The result names the bare module type and drops its constraints, so packages_seen is the place
  // where a test can observe them.
  const auto& lid = as<Parsetree::Pmty_ident>(m->pmty_desc)->lid;
  const Path::t* p = Env::lookup_modtype_path(lid.loc, lid.txt, env);
  // The nodes go into the typing arena because the typed tree goes on pointing to them after this
  // function returns.
  Arena& a = Typing_arena::current();
  return a.make(Typedtree::module_type{
      .mty_desc = a.make(Typedtree::Tmty_ident{.path = p, .lid = lid}),
      .mty_type = a.make(Types::Mty_ident{.path = p}),
      .mty_env = env,
      .mty_loc = m->pmty_loc,
      .mty_attributes = {}});
}

// Installs the module typing replacements around each test. The hooks are globals, so what they
// held is saved and restored; otherwise tests that run later in the same program would still call
// the replacements.
class Typetexp_test : public test::Fresh_state {
 protected:
  void SetUp() override {
    Fresh_state::SetUp();
    saved_modtype_ = Typetexp::transl_modtype_ref;
    saved_longident_ = Typetexp::transl_modtype_longident_ref;
    Typetexp::transl_modtype_ref = modtype_stand_in;
    Typetexp::transl_modtype_longident_ref = modtype_path_stand_in;
    // The log is global too, and the package test counts its entries from zero.
    packages_seen.clear();
    env_ = test::declare(texp_declarations);
  }
  void TearDown() override {
    Typetexp::transl_modtype_ref = saved_modtype_;
    Typetexp::transl_modtype_longident_ref = saved_longident_;
  }

  // The type scheme of the text, as a value description has it.
  const Typedtree::core_type* scheme(std::string_view text) {
    return Typetexp::transl_type_scheme(env_, parse_type(text));
  }

  const Env::t* env_ = nullptr;

 private:
  // Taking the type from the hook keeps the saved copy in step with it if its signature changes.
  decltype(Typetexp::transl_modtype_ref) saved_modtype_;
  decltype(Typetexp::transl_modtype_longident_ref) saved_longident_;
};

TEST_F(Typetexp_test, EveryFormStandsForItsType) {
  // Some results differ from their source on purpose. A single `_` stands for all arguments of
  // pair, giving two distinct variables. A method repeated with the same type is merged, and an
  // inherited object type adds its methods. A variant that only inherits `w` keeps that name, but
  // `[ `Z | v ]` is spelled out as the tags of v and `Z, in tag order. An alias that is not used
  // again, like 'self, is not printed, and package constraints come out sorted by name.
  struct {
    const char* source;
    const char* type;
  } cases[] = {
      {"'a -> 'a list", "'a -> 'a list"},
      {"?x:int -> y:string -> unit", "?x:int -> y:string -> unit"},
      {"int * string * bool", "int * string * bool"},
      {"(int, string) pair", "(int, string) pair"},
      {"_ pair", "('a, 'b) pair"},
      {"'a id -> 'a", "'a id -> 'a"},
      {"< m : int; n : 'a. 'a -> 'a; .. >", "< m : int; n : 'a. 'a -> 'a; .. >"},
      {"< m : int; m : int >", "< m : int >"},
      {"< closed_obj; n : bool >", "< m : int; n : bool >"},
      {"[ `A | `B of int ]", "[ `A | `B of int ]"},
      {"[> `A ] -> [< `A | `B of int & string > `A ]",
       "[> `A ] -> [< `A | `B of int & string > `A ]"},
      {"[< `A of int & string ]", "[< `A of int & string ]"},
      {"[ v | `C ]", "[ `A | `B of int | `C ]"},
      {"[ | w ] -> [ `Z | v ]", "w -> [ `A | `B of int | `Z ]"},
      {"(< m : int; .. > as 'x) -> 'x", "(< m : int; .. > as 'x) -> 'x"},
      {"< m : 'a. 'a -> 'a > as 'self", "< m : 'a. 'a -> 'a >"},
      {"#c -> 'a #pc -> 'a", "#c -> 'a #pc -> 'a"},
      {"(module S with type u = int and type t = 'a) -> 'a",
       "(module S with type t = 'a and type u = int) -> 'a"},
  };
  // Each translation as a scheme resets the variable table, so names such as 'a can recur from
  // case to case without being shared.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.source);
    // Stays empty if the translation raises; the first check then shows the report and the second
    // fails as well.
    std::string shown;
    EXPECT_EQ(report_of([&] { shown = show_scheme(scheme(c.source)->ctyp_type); }), "");
    EXPECT_EQ(shown, c.type);
  }
}

TEST_F(Typetexp_test, OptionalArgumentsAreOptionsAndTuplesKeepTheirOrder) {
  // The scheme printer shows an optional argument as plain `?x:int`, hiding its option type. This
  // other printer exposes the structure, so the option wrapped around the tuple becomes visible.
  EXPECT_EQ(test::types::show(scheme("?x:int * bool -> unit")->ctyp_type),
            "(option((int * bool)) -> unit)");
}

TEST_F(Typetexp_test, TypedNodesKeepTheSourceShape) {
  const Typedtree::core_type* t = scheme("((int, 'a) pair [@attr]) -> [ `A ]");
  auto* arrow = as<Typedtree::Ttyp_arrow>(t->ctyp_desc);
  // The node still holds the application of pair with its two arguments, though pair abbreviates a
  // tuple.
  auto* constr = as<Typedtree::Ttyp_constr>(arrow->arg->ctyp_desc);
  EXPECT_EQ(Path::name(constr->path), "pair");
  ASSERT_EQ(constr->args.size(), 2u);
  EXPECT_EQ(as<Typedtree::Ttyp_var>(constr->args[1]->ctyp_desc)->name.view(), "a");
  EXPECT_EQ(arrow->arg->ctyp_attributes.size(), 1u);
  EXPECT_EQ(arrow->arg->ctyp_env, env_);
  // Offsets count from 0 in the whole text: the outer parenthesis at 0 is not part of the
  // argument, which starts at 1, and 'a follows `((int, ` at 7.
  EXPECT_EQ(arrow->arg->ctyp_loc.start_pos().char_offset, 1);
  EXPECT_EQ(constr->args[1]->ctyp_loc.start_pos().char_offset, 7);
  auto* variant = as<Typedtree::Ttyp_variant>(arrow->res->ctyp_desc);
  EXPECT_EQ(variant->fields.size(), 1u);
  EXPECT_FALSE(variant->labels.has_value());
}

TEST_F(Typetexp_test, ExactVariantsHaveNoRowVariableOthersDo) {
  // The last case has both bounds, but its lower bound names every tag of the upper one. Nothing
  // is left to vary, so it is as static as the exact form.
  struct {
    const char* source;
    bool static_row;
  } cases[] = {
      {"[ `A | `B of int ]", true},
      {"[> `A ]", false},
      {"[< `A | `B ]", false},
      {"[< `A | `B > `A `B ]", true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.source);
    type_expr* t = scheme(c.source)->ctyp_type;
    const Types::row_desc* row = as<Types::Tvariant>(Types::get_desc(t))->row;
    EXPECT_EQ(Btype::static_row(row), c.static_row);
    // A static row ends in Tnil where the others end in a variable.
    EXPECT_EQ(Types::get_desc(Types::row_more(row))->kind == Types::Tnil::kind_v, c.static_row);
  }
}

TEST_F(Typetexp_test, AnAliasNamesTheRowVariableOfAnOpenObject) {
  type_expr* t = scheme("< m : int; .. > as 'x")->ctyp_type;
  // The alias is written on the object type, but the name lands on the row variable behind `..`,
  // which proxy reaches from the object.
  auto* v = as<Types::Tvar>(Types::get_desc(Btype::proxy(t)));
  ASSERT_TRUE(v->name.has_value());
  EXPECT_EQ(v->name->view(), "x");
}

TEST_F(Typetexp_test, PackageConstraintsAreSortedAndTheirTypesLeftAbstract) {
  const Typedtree::core_type* t = scheme("(module S with type u = int and type t = bool)");
  ASSERT_EQ(packages_seen.size(), 1u);
  // The source gives u before t, and the log has t innermost, so the constraints were sorted
  // before the layers were built. No `= ...` appears, so int and bool did not go to module typing
  // with the names.
  EXPECT_EQ(packages_seen[0], "S with type t with type u");
  auto* pack = as<Typedtree::Ttyp_package>(t->ctyp_desc)->package;
  ASSERT_EQ(pack->pack_fields.size(), 2u);
  EXPECT_EQ(Longident::last(pack->pack_fields[0].first.txt).view(), "t");
  EXPECT_EQ(Path::name(pack->pack_path), "S");
  // This is the Mty_ident that the replacement made, passed on as the package's type.
  EXPECT_EQ(pack->pack_type->kind, Types::Mty_ident::kind_v);
}

TEST(Typetexp_package, ConstraintsSortByTheShapeOfTheirNamesThenByText) {
  // Without the fixture, the test has to reset the global state itself, and it does so before
  // taking the arena that the names are allocated in.
  test::reset_global_state();
  Arena& a = Typing_arena::current();
  auto dotted = [&](const char* s) { return Longident::parse(a, s); };
  const Longident::t* app = a.make(Longident::Lid_dot{
      .prefix = a.make(Longident::Lid_apply{.functor = dotted("F"), .argument = dotted("X")}),
      .name = a.make_string("t")});
  // Names compare by their prefixes first: A.B.t (a dotted prefix) before F(X).t.
  const Longident::t* ordered[] = {dotted("t"),   dotted("tt"),  dotted("u"),     dotted("A.t"),
                                   dotted("A.u"), dotted("B.a"), dotted("A.B.t"), app};
  // Comparing all 64 ordered pairs, both ways round and each name with itself, shows that the
  // order is total and consistent. B.a comes before A.B.t, for instance, because the prefix B is a
  // simple name and A.B is a dotted one, although A sorts before B as text.
  for (size_t i = 0; i < std::size(ordered); ++i)
    for (size_t j = 0; j < std::size(ordered); ++j) {
      // The sign alone is checked, so the comparison is free to return any nonzero number.
      int c = Typetexp::compare_longident(ordered[i], ordered[j]);
      EXPECT_EQ(c < 0, i < j) << i << " " << j;
      EXPECT_EQ(c == 0, i == j) << i << " " << j;
    }
}

TEST_F(Typetexp_test, ReportsOfWrongTypes) {
  // The columns show which part is blamed. In `_ ints -> string ints` the wildcard can become int
  // as the constraint on ints demands, so the first use passes and the argument string, at 10-16,
  // is reported. When an alias is bound twice, the second one is at fault, at 15-27. An extension
  // is placed at its name, after `[%`, and an unknown class type after its `#`. `Aaazaa and
  // `Cctakw are there because different tags with equal hashes cannot share a variant.
  struct {
    const char* source;
    const char* report;
  } cases[] = {
      {"'_a -> int",
       "File \"a.qx\", line 1, characters 0-3:\n"
       "Error: The type variable name '_a is not allowed in programs\n"},
      {"(int, int) list",
       "File \"a.qx\", line 1, characters 0-15:\n"
       "Error: The type constructor list expects 1 argument(s),\n"
       "       but is here applied to 2 argument(s)\n"},
      {"_ ints -> string ints",
       "File \"a.qx\", line 1, characters 10-16:\n"
       "Error: This type string should be an instance of type int\n"},
      {"(int as 'a) * (string as 'a)",
       "File \"a.qx\", line 1, characters 15-27:\n"
       "Error: This alias is bound to type string but is used as an instance of type\n"
       "         int\n"},
      {"[< `A of int & string > `A ]",
       "File \"a.qx\", line 1, characters 0-28:\n"
       "Error: The present constructor A has a conjunctive type\n"},
      {"[< `A | `C > `A `B ]",
       "File \"a.qx\", line 1, characters 0-20:\n"
       "Error: The constructor B is missing from the upper bound (between '<'\n"
       "       and '>') of this polymorphic variant but is present in\n"
       "       its lower bound (after '>').\n"
       "       Hint: Either add `B in the upper bound, or remove it\n"
       "       from the lower bound.\n"},
      {"[ `A | `A of int ]",
       "File \"a.qx\", line 1, characters 0-18:\n"
       "Error: This variant type contains a constructor [ `A of int ] which should be\n"
       "       [ `A ]\n"},
      {"[ `A | abstract ]",
       "File \"a.qx\", line 1, characters 7-15:\n"
       "Error: The type abstract does not expand to a polymorphic variant type\n"},
      {"[ `A | 'b ]",
       "File \"a.qx\", line 1, characters 7-9:\n"
       "Error: The type 'b does not expand to a polymorphic variant type\n"
       "Hint: Did you mean `b?\n"},
      {"[ `A | [> `B ] ]",
       "File \"a.qx\", line 1, characters 7-14:\n"
       "Error: The type [> `B ] does not expand to a polymorphic variant type\n"},
      {"[ `A | 'b id ]",
       "File \"a.qx\", line 1, characters 7-12:\n"
       "Error: The type constructor id is not yet completely defined\n"},
      {"[ `Aaazaa | `Cctakw ]",
       "File \"a.qx\", line 1, characters 0-21:\n"
       "Error: Variant tags `Cctakw and `Aaazaa have the same hash value.\n"
       "       Change one of them.\n"},
      {"< m : int; m : string >",
       "File \"a.qx\", line 1, characters 15-21:\n"
       "Error: Method 'm' has type string, which should be int\n"},
      {"< _ o; n : int >",
       "File \"a.qx\", line 1, characters 2-5:\n"
       "Error: Illegal open object type o\n"},
      {"< 'r id; m : int >",
       "File \"a.qx\", line 1, characters 2-7:\n"
       "Error: The type constructor id is not yet completely defined\n"},
      {"< int; m : int >",
       "File \"a.qx\", line 1, characters 2-5:\n"
       "Error: The type int is not an object type\n"},
      {"< < .. >; m : int >",
       "File \"a.qx\", line 1, characters 2-8:\n"
       "Error: The type < .. > is not an object type\n"},
      {"< m : 'a. int as 'a >",
       "File \"a.qx\", line 1, characters 6-19:\n"
       "Error: The universal type variable 'a cannot be generalized: it is bound to\n"
       "       int.\n"},
      {"'b * < m : 'a. 'b as 'a >",
       "File \"a.qx\", line 1, characters 11-23:\n"
       "Error: The universal type variable 'a cannot be generalized:\n"
       "       it escapes its scope.\n"},
      {"< m : 'a 'b. ('a as 'b) -> int >",
       "File \"a.qx\", line 1, characters 6-30:\n"
       "Error: The universal type variable 'b cannot be generalized:\n"
       "       it is already bound to another variable.\n"},
      {"(module S with type t = int and type t = bool)",
       "File \"a.qx\", line 1, characters 0-46:\n"
       "Error: Multiple constraints for type t\n"},
      {"int -> [%foo]",
       "File \"a.qx\", line 1, characters 9-12:\n"
       "Error: Uninterpreted extension 'foo'.\n"},
      {"(int, bool) #pc",
       "File \"a.qx\", line 1, characters 0-15:\n"
       "Error: The type constructor pc expects 1 argument(s),\n"
       "       but is here applied to 2 argument(s)\n"},
      {"unknown",
       "File \"a.qx\", line 1, characters 0-7:\n"
       "Error: Unbound type constructor unknown\n"},
      {"#unknown",
       "File \"a.qx\", line 1, characters 1-8:\n"
       "Error: Unbound class type unknown\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.source);
    // A text that translated without error would give an empty report and so fail the comparison.
    EXPECT_EQ(report_of([&] { scheme(c.source); }), c.report);
  }
}

TEST_F(Typetexp_test, TheOldSyntaxOfVariantsIsDeprecated) {
  type_expr* t = nullptr;
  // The translation has to happen inside the lambda for its alert to be collected; the type is
  // handed out through t.
  std::string alerts = test::warnings_of([&] { t = scheme("#v")->ctyp_type; });
  EXPECT_EQ(alerts,
            "File \"a.qx\", line 1, characters 0-2:\n"
            "Alert deprecated: old syntax for polymorphic variant type\n");
  EXPECT_EQ(show_scheme(t), "[< v ]");
  const Types::row_desc* row = as<Types::Tvariant>(Types::get_desc(t))->row;
  EXPECT_TRUE(Types::row_closed(row));
  // In v itself both tags are present. `#v` means `[< v ]`, which makes v an upper bound, so each
  // tag turns into one that may or may not be there.
  for (const auto& [label, f] : Types::row_fields(row))
    EXPECT_TRUE(std::holds_alternative<Types::Row_either>(Types::row_field_repr(f))) << label.str();
}

TEST_F(Typetexp_test, ThePlaceholdersOfModuleTypingFailUntilFilled) {
  // Puts the placeholders back over the replacements that SetUp installed, so the package type
  // below reaches a hook that fails.
  Typetexp::init();
  EXPECT_THROW(scheme("(module S)"), Assert_failure);
}

TEST_F(Typetexp_test, ErrorsOfOtherModulesGetNoReportFromThisOne) {
  EXPECT_FALSE(Typetexp::error_of_exn(Not_found()).has_value());
  // Already_bound is declared in Typetexp itself and still gets no report.
  EXPECT_FALSE(Typetexp::error_of_exn(Typetexp::Already_bound()).has_value());
}

// The kinds that no translation raises, printed as their callers would show them.
TEST_F(Typetexp_test, MessagesOfTheKindsNoTranslationRaises) {
  auto message = [&](const Typetexp::error& e) {
    std::string out;
    Format::formatter f(out);
    Typetexp::report_error(env_, f, e);
    // The formatter may hold text back, so it is flushed before out is returned.
    Format::pp_print_flush(f);
    return out;
  };
  // The text is parsed just to obtain the name M.t. It is not translated, so no module M has to
  // exist.
  const Longident::t* lid = as<Parsetree::Ptyp_constr>(parse_type("M.t")->ptyp_desc)->lid.txt;
  EXPECT_EQ(message(Typetexp::Recursive_type{}), "This type is recursive");
  EXPECT_EQ(message(Typetexp::Parameter_already_bound{.name = "a"}),
            "Already bound type parameter 'a");
  EXPECT_EQ(message(Typetexp::Unbound_row_variable{.lid = lid}), "Unbound row variable in #M.t");
  // Without a path the message stops before the name; the report for `< _ o; n : int >` shows the
  // form with one.
  EXPECT_EQ(message(Typetexp::Open_object_type{.path = std::nullopt}), "Illegal open object type");
}

TEST_F(Typetexp_test, DeepTypesTranslateOnALargeStackAndAreRefusedOnASmallOne) {
  std::string deep = "int";
  for (int i = 0; i < 3000; ++i) deep += " list";
  // Parsed here, on the normal stack, so that the small stack below is used by the translation
  // alone.
  const Parsetree::core_type* styp = parse_type(deep);
  // The same 3000 nested applications must succeed first, which shows that the refusal below comes
  // from the stack size and not from a fixed limit on depth.
  EXPECT_EQ(Types::get_level(Typetexp::transl_type_scheme(env_, styp)->ctyp_type),
            Btype::generic_level);
  bool overflowed = false;
  // The shift gives 262144 bytes, too little for this nesting. The overflow has to surface as an
  // exception, since a real one would end the process.
  run_with_stack(size_t{1} << 18, [&] {
    // Caught inside the callback, so the exception does not have to cross run_with_stack; the flag
    // carries the outcome out by reference.
    try {
      Typetexp::transl_type_scheme(env_, styp);
    } catch (const Stack_overflow&) {
      overflowed = true;
    }
  });
  EXPECT_TRUE(overflowed);
}

}  // namespace
}  // namespace tavik
