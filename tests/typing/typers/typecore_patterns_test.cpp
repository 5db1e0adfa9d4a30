// The pattern typer: the forms typed from source, the state a pattern accumulates, the entry
// points and what they hand back, and the queue of delayed checks.
#include <gtest/gtest.h>

#include <string>
#include <tuple>
#include <vector>

#include "tavik/parsing/ast_helper.h"
#include "tavik/parsing/lexer.h"
#include "tavik/parsing/location.h"
#include "tavik/parsing/parse.h"
#include "tavik/parsing/parsetree.h"
#include "tests/support/expression_source.h"
#include "tests/support/global_state.h"
#include "tests/support/typing_source.h"
#include "tavik/typing/algebra/ctype_instance.h"
#include "tavik/typing/algebra/ctype_levels.h"
#include "tavik/typing/algebra/ctype_unify.h"
#include "tavik/typing/env/env.h"
#include "tavik/typing/env/persistent_env.h"
#include "tavik/typing/typers/typecore.h"
#include "tavik/typing/types/predef.h"
#include "tavik/typing/types/typing_arena.h"
#include "tavik/utils/lexing.h"
#include "tavik/utils/misc_fatal.h"
#include "tavik/utils/warnings.h"

namespace tavik {
namespace {

namespace TC = Typecore;
namespace T = Typedtree;
namespace P = Parsetree;
namespace src = test::expression_source;
using TC::pattern_category;
using Types::type_expr;


// The pattern of the first case of `function ...`.
const P::pattern* first_case(std::string_view function_source) {
  const P::expression* e = src::parse(function_source);
  return as<P::Pexp_function>(e->pexp_desc)->cases[0]->pc_lhs;
}

std::string error_at(int from, int to, std::string_view msg) {
  return "File \"a.qx\", line 1, characters " + std::to_string(from) + "-" + std::to_string(to) +
         ":\nError: " + std::string(msg) + "\n";
}

// A stand-in for constructor patterns (not typed here): a wildcard of the expected type.
const T::pattern* constructor_as_wildcard(const TC::pattern_form& f) {
  // The constructor's name is not looked up, so sources can mention `Not_found` or `Failure`
  // without declaring them. The wildcard takes an instance of the expected type, which lets the
  // patterns around it be typed as usual.
  return f.finish(f.node(constant_node<T::Tpat_any>(), Ctype::instance(f.expected)));
}

// Fixture for typing one pattern at a time. `type` hands back what the pattern typer returns, and
// `typed` reduces this to a string for the tests that compare printed output.
class Typecore_patterns : public test::Fresh_state {
 protected:
  void SetUp() override {
    Fresh_state::SetUp();
    env_ = src::env("type t = int");
  }
  TC::typed_pattern type(const P::pattern* p, std::string_view expected = {},
                         pattern_category c = pattern_category::Value) {
    // With no expected type a fresh variable is used, so the printed result is what the pattern
    // alone determines. `_` then prints as 'a.
    type_expr* ty = expected.empty() ? Ctype::newvar() : src::type(env_, expected);
    return TC::type_pattern(c, Ctype::get_current_level(), env_, p, ty);
  }
  // The pattern's type, or the error report.
  std::string typed(std::string_view source, std::string_view expected = {},
                    pattern_category c = pattern_category::Value) {
    // `out` is set only if typing gets to its end. An empty report therefore means that `out`
    // holds the type, and otherwise the report is returned.
    std::string out;
    std::string report = test::report_of([&] { out = test::show_type(type(src::parse_pattern(source), expected, c).pat->pat_type); });
    return report.empty() ? out : report;
  }

  const Env::t* env_ = nullptr;
};

TEST_F(Typecore_patterns, FormsHaveTheirTypes) {
  // The or-pattern row shows both sides at work: the left gives int to the second component, the
  // right gives int to the first, and x must have one type throughout, hence int * int. `(x : t)`
  // prints as t and not int because the abbreviation is kept.
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"_", "'a"},
      {"x", "'a"},
      {"1", "int"},
      {"\"s\"", "string"},
      {"'a'..'z'", "char"},
      {"(x, 1, _)", "'a * int * 'b"},
      {"[| x; 1 |]", "int array"},
      {"lazy (x, 'c')", "('a * char) lazy_t"},
      {"(x : t)", "t"},
      {"((x, y) : int * string)", "int * string"},
      {"(module M)", "'a"},
      {"(module _)", "'a"},
      {"((x, 1) | (2, x))", "int * int"},
  };
  for (const auto& [source, type] : cases) EXPECT_EQ(typed(source), type) << source;
}

TEST_F(Typecore_patterns, ClashesAndMisusesAreReported) {
  EXPECT_EQ(typed("1", "string"),
            error_at(0, 1,
                     "This pattern matches values of type int\n"
                     "       but a pattern was expected which matches values of type string"));
  // The second x is the one reported, at 4-5, since the first was fine when it was met.
  EXPECT_EQ(typed("(x, x)"), error_at(4, 5, "Variable x is bound several times in this matching"));
  namespace H = Ast_helper;
  // This pattern is built directly as a tree, and the error is recognised by its kind, not by its
  // text. Typing it without an error has to be marked as a failure by hand, or the test would pass
  // silently.
  try {
    type(H::Pattern::interval(H::Constant::int_(1), H::Constant::int_(3)));
    ADD_FAILURE() << "an interval of integers typed";
  } catch (const TC::Error& e) {
    EXPECT_EQ(e.err->kind, TC::error::kind_t::Invalid_interval);
  }
  // The range 2-6 covers just the name `oops`, not the brackets or the percent sign.
  EXPECT_EQ(typed("[%oops]"), error_at(2, 6, "Uninterpreted extension 'oops'."));
}

// A repeated name is found whether the pattern binds a few variables or many (their names are
// then kept in a table), also after an or-pattern has put its variables back.
TEST_F(Typecore_patterns, RepeatedVariablesAreFoundInPatternsOfAnySize) {
  // The upper bound is exclusive: vars(0, 3) gives "v0, v1, v2".
  auto vars = [](int from, int to) {
    std::string s;
    for (int i = from; i < to; ++i) s += (s.empty() ? "v" : ", v") + std::to_string(i);
    return s;
  };
  struct row {
    std::string source;
    std::string repeated;  // the repeated variable, last met; empty when none is
  };
  // The first rows repeat a name in patterns of growing size. In the or-pattern rows both sides
  // bind the same twelve names, which is not a repetition. After the or-pattern v3 counts as bound
  // and is refused at once, whereas v12 is new the first time and refused the second. The last row
  // adds v12 to v19, which are all new.
  const std::vector<row> rows = {
      {"(v0, v1, v0)", "v0"},
      {"(" + vars(0, 8) + ", v7)", "v7"},
      {"(" + vars(0, 9) + ", v0)", "v0"},
      {"(" + vars(0, 30) + ", v17)", "v17"},
      {"(" + vars(0, 30) + ")", ""},
      {"(((" + vars(0, 12) + ") | (" + vars(0, 12) + ")), v3)", "v3"},
      {"(((" + vars(0, 12) + ") | (" + vars(0, 12) + ")), v12, v12)", "v12"},
      {"(((" + vars(0, 12) + ") | (" + vars(0, 12) + ")), " + vars(12, 20) + ")", ""},
  };
  const std::string_view message = " is bound several times in this matching";
  for (const row& r : rows) {
    const std::string out = typed(r.source);
    if (r.repeated.empty()) {
      // For a pattern without repetition it is enough that no error is printed; the long tuple
      // type itself is not compared.
      EXPECT_EQ(out.find("Error"), std::string::npos) << r.source << "\n" << out;
      continue;
    }
    // The repeated variable is the last name in these sources, so a search from the end finds the
    // occurrence to be reported. In "(v0, v1, v0)" that is position 9, and the two characters of
    // the name give the range 9-11.
    const int at = static_cast<int>(r.source.rfind(r.repeated));
    EXPECT_EQ(out, error_at(at, at + static_cast<int>(r.repeated.size()),
                            "Variable " + r.repeated + std::string(message)))
        << r.source;
  }
}

// The patterns of function cases are value patterns.
TEST_F(Typecore_patterns, FunctionCasesRefuseRepeatedVariablesAndExceptions) {
  // The case is taken out of a parsed function so that its pattern keeps the columns of the whole
  // source, here 13-14 for the second x.
  EXPECT_EQ(test::report_of([&] { type(first_case("function (x, x) -> 0")); }),
            error_at(13, 14, "Variable x is bound several times in this matching"));
  // Registered before the next source is typed because `Not_found` is a constructor pattern. The
  // error expected there is about the position of `exception`, so the pattern under it must not
  // fail first.
  TC::register_pattern_form(P::Ppat_construct::kind_v, constructor_as_wildcard);
  EXPECT_EQ(test::report_of([&] { type(first_case("function exception Not_found -> 0")); }),
            error_at(9, 28, "Exception patterns are not allowed in this position."));
  // In a computation pattern the exception pattern has the expected type itself.
  type_expr* expected = Ctype::newvar();
  const T::pattern* p = TC::type_pattern(pattern_category::Computation, Ctype::get_current_level(),
                                         env_, src::parse_pattern("exception (Failure _)"), expected)
                            .pat;
  ASSERT_EQ(p->pat_desc->kind, T::Tpat_exception::kind_v);
  EXPECT_EQ(p->pat_type, expected);
  // The pattern under `exception` matches the exception and not the value, so its type is exn
  // while the outer pattern keeps the type of the values.
  EXPECT_EQ(test::show_type(as<T::Tpat_exception>(p->pat_desc)->pat->pat_type), "exn");
}

TEST_F(Typecore_patterns, IntervalsBecomeOrPatternsOfTheirCharacters) {
  // The bounds are written backwards on purpose: the result must still run from 'a' to 'c'.
  const P::pattern* sp = src::parse_pattern("'c'..'a'");
  const T::pattern* p = type(sp).pat;
  ASSERT_EQ(p->pat_desc->kind, T::Tpat_or::kind_v);
  // The outer node stands for the interval as written, so it keeps the source location. The nodes
  // made for the expansion are ghosts.
  EXPECT_EQ(p->pat_loc, sp->ppat_loc);
  EXPECT_FALSE(p->pat_loc.ghost());
  std::string chars;
  // The or-pattern nests to the right, as 'a' | ('b' | 'c'). The loop reads the left character,
  // moves right, and stops at the last character, which is a plain constant and is added after the
  // loop.
  const T::pattern* q = p;
  while (q->pat_desc->kind == T::Tpat_or::kind_v) {
    const auto* o = as<T::Tpat_or>(q->pat_desc);
    chars += std::get<Asttypes::Const_char>(as<T::Tpat_constant>(o->left->pat_desc)->value).value;
    EXPECT_TRUE(o->left->pat_loc.ghost());
    q = o->right;
    if (q->pat_desc->kind == T::Tpat_or::kind_v) {
      EXPECT_TRUE(q->pat_loc.ghost());
    }
  }
  chars += std::get<Asttypes::Const_char>(as<T::Tpat_constant>(q->pat_desc)->value).value;
  EXPECT_EQ(chars, "abc");
  EXPECT_EQ(test::show_type(p->pat_type), "char");
}

TEST_F(Typecore_patterns, ConstrainedVariablesAreAliasesOfWildcardsInValuePatterns) {
  const T::pattern* v = type(src::parse_pattern("(x : int)")).pat;
  // In a value pattern `(x : int)` becomes `_ as x`, with the constraint recorded beside the
  // pattern in pat_extra.
  ASSERT_EQ(v->pat_desc->kind, T::Tpat_alias::kind_v);
  EXPECT_EQ(as<T::Tpat_alias>(v->pat_desc)->pat->pat_desc->kind, T::Tpat_any::kind_v);
  ASSERT_EQ(v->pat_extra.size(), 1u);
  EXPECT_EQ(std::get<0>(v->pat_extra[0])->kind, T::pat_extra::kind_t::Tpat_extra_constraint);

  const T::pattern* c =
      type(src::parse_pattern("(x : int)"), {}, pattern_category::Computation).pat;
  // In a computation pattern x stays a plain variable and is wrapped in a value node. The
  // constraint is attached to the wrapper, so a reader of pat_extra must look at the outer
  // pattern.
  ASSERT_EQ(c->pat_desc->kind, T::Tpat_value::kind_v);
  EXPECT_EQ(as<T::Tpat_value>(c->pat_desc)->pat->pat_desc->kind, T::Tpat_var::kind_v);
  ASSERT_EQ(c->pat_extra.size(), 1u);
  EXPECT_EQ(test::show_type(c->pat_type), "int");

}

TEST_F(Typecore_patterns, OrPatternVariablesMustAgree) {
  // Reduces a source to the kind of its error. The kind returned when nothing is raised is one
  // that no row expects, so a pattern that is wrongly accepted fails the comparison.
  auto kind_of = [&](std::string_view source) {
    try {
      type(src::parse_pattern(source));
    } catch (const TC::Error& e) {
      return e.err->kind;
    }
    return TC::error::kind_t::Expr_type_clash;  // not raised
  };
  using K = TC::error::kind_t;
  // The two rows mirror each other, so the variable missing on one side must be noticed from
  // either side. In the third row both sides bind x, but one as int and the other as string.
  EXPECT_EQ(kind_of("((x, _) | (_, y))"), K::Or_pattern_variable_missing);
  EXPECT_EQ(kind_of("((y, _) | (_, x))"), K::Or_pattern_variable_missing);
  EXPECT_EQ(kind_of("(((x : int), _) | (_, (x : string)))"), K::Or_pattern_type_clash);

  // x sorts first whichever side binds it, and the other side's variables come with it.
  try {
    type(src::parse_pattern("((y, _) | (_, x))"));
    FAIL();
  } catch (const TC::Error& e) {
    // The cast depends on the error being of this kind, which the call of `kind_of` on the same
    // source has checked above.
    const auto& m = static_cast<const TC::Or_pattern_variable_missing&>(*e.err);
    EXPECT_EQ(Ident::name(m.var).view(), "x");
    ASSERT_EQ(m.other_side.size(), 1u);
    EXPECT_EQ(Ident::name(m.other_side[0]).view(), "y");
  }

  // The right side's variables are renamed into the left side's.
  TC::typed_pattern p = type(src::parse_pattern("((x, 1) | (2, x))"));
  // x is written twice but is one variable of the whole pattern.
  ASSERT_EQ(p.vars.size(), 1u);
  const auto* o = as<T::Tpat_or>(p.pat->pat_desc);
  const auto* right = as<T::Tpat_tuple>(o->right->pat_desc);
  // The x inside the right tuple must carry the identifier of the list, or a case body would refer
  // to a variable that the right side does not bind.
  EXPECT_EQ(as<T::Tpat_var>(right->pats[1]->pat_desc)->id, p.vars[0].var_id);
}

// Aliases and `#t` patterns, over declared variant and record types.
class Typecore_alias_patterns : public Typecore_patterns {
 protected:
  // Calls the base set-up directly and not that of Typecore_patterns, because the environment is
  // replaced as a whole.
  void SetUp() override {
    Fresh_state::SetUp();
    // The types differ in the point each test needs. `B has an argument in abc but not in ab, so
    // the two clash on that tag. In r, a is immutable, b is mutable, c is left out of the pattern
    // and p is polymorphic. open_ab has an open row, and undecided allows `B without requiring it.
    env_ = src::env(
        "type ab = [ `A | `B ]\n"
        "type abc = [ `A | `B of int | `C ]\n"
        "type 'a open_ab = [> `A | `B ] as 'a\n"
        "type 'a undecided = [< `A | `B > `A ] as 'a\n"
        "type ('a, 'b, 'c, 'd) r = { a : 'a; mutable b : 'b; c : 'c; p : 'e. 'e -> 'd }\n"
        "type pv = private Pv of ab\n"
        "type 'a box = Box of 'a");
  }
  // (type of the pattern, type of the alias variable x) or the error report.
  std::string alias_types(std::string_view source, std::string_view expected) {
    // Only the variable named x is shown, so other names in a pattern, such as the y of `(y as
    // x)`, do not appear in the result.
    std::string out;
    const std::string report = test::report_of([&] {
      TC::typed_pattern p = type(src::parse_pattern(source), expected);
      out = test::show_type(p.pat->pat_type);
      for (const TC::pattern_variable& v : p.vars)
        if (Ident::name(v.var_id).view() == "x")
          out += " / " + test::show_type(v.var_type) + (v.var_is_alias ? " (alias)" : "");
    });
    return report.empty() ? out : report;
  }
};

TEST_F(Typecore_alias_patterns, AliasVariablesGetTheMostGeneralTypeOfTheirPattern) {
  // In the record row each of a, b, c and p has its own type parameter. Only a is written and
  // immutable, so the first parameter is refined to [> `A ] and the other three stay ab. For the
  // plain tag, the pattern has type ab while x gets the open row [> `A ], so x can be used where
  // more tags are allowed.
  const std::vector<std::tuple<std::string, std::string, std::string>> cases = {
      // A tag gives an open row, whatever the expected row.
      {"(`A as x)", "ab", "ab / [> `A ] (alias)"},
      {"((`A, 1) as x)", "ab * int", "ab * int / [> `A ] * int (alias)"},
      {"(Box `A as x)", "ab box", "ab box / [> `A ] box (alias)"},
      {"((`A | `B) as x)", "ab", "ab / [> `A | `B ] (alias)"},
      {"(#ab as x)", "abc",
       error_at(1, 4,
                "This pattern matches values of type [? `A | `B ]\n"
                "       but a pattern was expected which matches values of type abc\n"
                "       Types for tag `B are incompatible")},
      // A constraint in between fixes the alias type.
      {"((`A : ab) as x)", "ab", "ab / ab (alias)"},
      // Written immutable fields are refined; mutable, unwritten and polymorphic ones are not.
      {"({a = `A; b = `A; p = _} as x)", "(ab, ab, ab, ab) r",
       "(ab, ab, ab, ab) r / ([> `A ], ab, ab, ab) r (alias)"},
      // Private constructors keep the pattern's own type.
      {"(Pv `A as x)", "pv", "pv / pv (alias)"},
      {"(y as x)", "int", "int / int (alias)"},
  };
  for (const auto& [source, expected, want] : cases)
    EXPECT_EQ(alias_types(source, expected), want) << source;
}

TEST_F(Typecore_alias_patterns, TypePatternsExpandToTheOrPatternOfTheirTags) {
  const P::pattern* sp = src::parse_pattern("#abc");
  const T::pattern* p = type(sp, "abc").pat;
  EXPECT_EQ(p->pat_loc, sp->ppat_loc);
  ASSERT_EQ(p->pat_extra.size(), 1u);
  const auto* extra = dyn_as<T::Tpat_extra_type>(std::get<0>(p->pat_extra[0]));
  // Checked before the next line reads through it, since `dyn_as` gives null for another kind of
  // extra.
  ASSERT_NE(extra, nullptr);
  EXPECT_EQ(Path::name(extra->path), "abc");
  // `A | (`B _ | `C), the inner nodes ghost.
  std::string tags;
  const T::pattern* q = p;
  // Walks the right spine of the or-pattern. Tags with an argument are marked "_", so the three
  // steps add "A ", "B_ " and "C". The last tag is not an or-pattern, so it ends the loop and is
  // added after it.
  while (const auto* o = dyn_as<T::Tpat_or>(q->pat_desc)) {
    EXPECT_TRUE(o->row.has_value());
    const auto* v = as<T::Tpat_variant>(o->left->pat_desc);
    tags += std::string(v->tag.view()) + (v->arg ? "_ " : " ");
    EXPECT_TRUE(o->left->pat_loc.ghost());
    q = o->right;
    EXPECT_TRUE(q->pat_loc.ghost());
  }
  tags += std::string(as<T::Tpat_variant>(q->pat_desc)->tag.view());
  EXPECT_EQ(tags, "A B_ C");
  EXPECT_EQ(typed("(#ab | `C)"), "[? `A | `B | `C ]");

  // `#t` needs a closed set of tags that are certainly present. open_ab may have more tags,
  // undecided leaves `B unsettled, and box is an ordinary constructor type and not a polymorphic
  // variant.
  const std::vector<std::pair<std::string, std::string>> refused = {
      {"#open_ab", error_at(1, 8, "The type open_ab is not a variant type")},
      {"#undecided", error_at(1, 10, "The type undecided is not a variant type")},
      {"#box", error_at(1, 4, "The type box is not a variant type")},
      {"#nothing", error_at(1, 8, "Unbound type constructor nothing\nHint: Did you mean string?")},
  };
  for (const auto& [source, report] : refused) EXPECT_EQ(typed(source), report) << source;
}

TEST_F(Typecore_patterns, ExtensionVariablesAreNeverBound) {
  namespace H = Ast_helper;
  // The same node is used twice in the tuple. If the name were bound, the second use would be
  // refused as a repeated variable, so the test covers both the missing error and the empty
  // variable list.
  const P::pattern* ext = H::Pattern::var(H::str{.txt = Typing_arena::current().make_string("*extension*"),
                                                 .loc = Location::none});
  TC::typed_pattern p = type(H::Pattern::tuple(Typing_arena::current().make_list({ext, ext})));
  EXPECT_TRUE(p.vars.empty());
}

TEST_F(Typecore_patterns, EntryPointsHandBackVariablesAndEnvironments) {
  // type_pattern: the environment does not hold the variables.
  TC::typed_pattern one = type(src::parse_pattern("(a, b)"), "int * string");
  ASSERT_EQ(one.vars.size(), 2u);
  EXPECT_EQ(Ident::name(one.vars[0].var_id).view(), "b");  // newest first
  EXPECT_FALSE(Env::bound_value("a", one.env));

  // type_pattern_list: it does, the newest variable being the most recent binding.
  TC::typed_pattern_list l = TC::type_pattern_list(
      pattern_category::Value, std::nullopt, env_,
      {{{}, src::parse_pattern("(a, b)")}, {{}, src::parse_pattern("(module M)")}},
      {src::type(env_, "int * string"), Ctype::newvar()}, true);
  ASSERT_EQ(l.pats.size(), 2u);
  // The module name is counted among the variables, a, b and M, and is also listed separately in
  // `modules` with its location.
  ASSERT_EQ(l.vars.size(), 3u);
  ASSERT_EQ(l.modules.size(), 1u);
  EXPECT_EQ(std::get<0>(l.modules[0]).txt.view(), "M");
  // Looks a up by name in the returned environment, where `type_pattern` above left it out. Its
  // type comes from the expected int * string.
  auto [path, desc] = Env::find_value_by_name(Longident::parse(Typing_arena::current(), "a"), l.env);
  EXPECT_EQ(test::show_type(desc->val_type), "int");

  // Modules are refused where they are not allowed.
  const std::string report = test::report_of([&] {
    // The last argument is what changes here: false forbids unpacked modules, and the pattern
    // accepted above is now refused over its whole range.
    TC::type_pattern_list(pattern_category::Value, std::nullopt, env_,
                          {{{}, src::parse_pattern("(module M)")}}, {Ctype::newvar()}, false);
  });
  EXPECT_EQ(report, error_at(0, 10, "Modules are not allowed in this pattern."));
}

TEST_F(Typecore_patterns, ClassParametersBindValuesAndInstanceVariables) {
  const T::pattern* p;
  // "3" becomes the class_name of the instance variable. The label is optional, so the parameter
  // has an option type although the pattern is just x.
  TC::typed_class_arg arg = TC::type_class_arg_pattern(
      "3", env_, env_, Typing_arena::current().make(
          Asttypes::Optional{.name = Typing_arena::current().make_string("x")}), src::parse_pattern("x"));
  p = arg.pat;
  EXPECT_EQ(test::show_type(p->pat_type), "'a option");
  ASSERT_EQ(arg.ivars.size(), 1u);
  // One parameter gives two identifiers with the same name, one for each environment. The pair
  // must stay distinct, since the lookups below find a different kind of value for each.
  auto [ivar, var, ty] = arg.ivars[0];
  EXPECT_NE(ivar, var);
  EXPECT_EQ(Ident::name(ivar), Ident::name(var));
  // Methods see the parameter as an instance variable of the class, while the value environment
  // holds it as an ordinary value.
  const auto* in_met = Env::find_value(Path::ident(ivar), arg.met_env);
  const auto* kind = dyn_as<Types::Val_instance_var>(in_met->val_kind);
  ASSERT_NE(kind, nullptr);
  EXPECT_EQ(kind->class_name.view(), "3");
  EXPECT_EQ(Env::find_value(Path::ident(var), arg.val_env)->val_kind->kind,
            Types::value_kind::kind_t::Val_regular);

}

// ---- Delayed checks ----

class Typecore_delayed : public test::Fresh_state {};

// Prints an unused variable warning without a location. The name shows up in the text, so a test
// can tell which check printed, and whether it prints depends on the settings in force at the
// moment of the call.
void warn_unused(std::string name) {
  Warnings::Unused_var w;
  w.name = std::move(name);
  Location::prerr_warning(Location::none, w);
}

TEST_F(Typecore_delayed, ChecksRunUnderTheWarningSettingsOfTheirQueuingPoint) {
  const Warnings::state before = Warnings::backup();
  // Warning 26 is still on when the first check is queued and off when the second one is. Only the
  // first may print, although 26 is off by the time both are run.
  TC::add_delayed_check([] { warn_unused("first"); });
  Warnings::parse_options(false, "-26");
  TC::add_delayed_check([] { warn_unused("second"); });
  Warnings::parse_options(false, "+27");
  // Differs from the settings at both queuing points, so a run that left one of those in place
  // would be noticed by the comparison after it.
  const Warnings::state at_force = Warnings::backup();
  const std::string out = test::warnings_of([] { TC::force_delayed_checks(); });
  EXPECT_NE(out.find("first"), std::string::npos);
  EXPECT_EQ(out.find("second"), std::string::npos);
  EXPECT_EQ(Warnings::backup().enabled, at_force.enabled);
  // The queue is empty afterwards.
  EXPECT_EQ(test::warnings_of([] { TC::force_delayed_checks(); }), "");
  Warnings::restore(before);
}

TEST_F(Typecore_delayed, ChecksLeaveNoTraceInTheTypeGraph) {
  type_expr* v = Ctype::newvar();
  // The check binds v to int while it runs, and v must be a free variable again afterwards. A
  // delayed check can therefore unify types to test something without changing what was already
  // typed.
  TC::add_delayed_check([v] { Ctype::unify(Env::empty(), v, Predef::type_int); });
  TC::force_delayed_checks();
  EXPECT_EQ(test::show_type(v), "'a");
}

TEST_F(Typecore_delayed, AFailingCheckStopsTheRunAndRestoresTheSettings) {
  const Warnings::state before = Warnings::backup();
  int runs = 0;
  // Queues the check under settings with the warnings turned off. They are restored before the
  // run, so if the failing check left its own settings behind, they would differ from `before`.
  Warnings::parse_options(false, "-a");
  TC::add_delayed_check([&runs] {
    // Counted before the throw, so a run that fails still shows in the total.
    ++runs;
    throw Failure("check");
  });
  Warnings::restore(before);
  EXPECT_THROW(TC::force_delayed_checks(), Failure);
  EXPECT_EQ(Warnings::backup().enabled, before.enabled);
  // The queue was kept.
  EXPECT_THROW(TC::force_delayed_checks(), Failure);
  // The first force threw and kept the check queued, so the second force ran it again, which makes
  // two runs.
  EXPECT_EQ(runs, 2);
  // Resetting drops the check without running it, so the force after it has nothing to do and the
  // count stays at 2.
  TC::reset_delayed_checks();
  TC::force_delayed_checks();
  EXPECT_EQ(runs, 2);
}

// The environment queues its usage checks here.
TEST_F(Typecore_delayed, TheEnvironmentQueuesItsChecksHere) {
  int runs = 0;
  // The two modules hold separate references, and both have to lead to the one queue that is
  // forced below. If either went elsewhere, the count would stay under 2.
  Env::add_delayed_check_ref([&runs] { ++runs; });
  Persistent_env::add_delayed_check_ref([&runs] { ++runs; });
  TC::force_delayed_checks();
  EXPECT_EQ(runs, 2);
}

}  // namespace
}  // namespace tavik
