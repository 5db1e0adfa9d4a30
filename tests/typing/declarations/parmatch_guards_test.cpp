// Guards reading or-pattern variables bound at different places, and variant pressure: the
// polymorphic-variant types a match covers completely are closed.
#include "tavik/typing/declarations/parmatch_guards.h"

#include <gtest/gtest.h>

#include <string>

#include "tavik/parsing/parsetree.h"
#include "tests/typing/pattern_fixture.h"
#include "tavik/typing/algebra/ctype_levels.h"
#include "tavik/typing/typedtree/typedtree_patterns.h"
#include "tavik/typing/types/path.h"
#include "tavik/typing/types/typing_arena.h"

namespace tavik::parmatch_guards_test {
namespace {

namespace T = Typedtree;
using T::pattern;

class Parmatch_guards : public test::Pattern_test {
 protected:
  void SetUp() override {
    Pattern_test::SetUp();
    declare(
        "type ab = A of int | B\n"
        "exception E");
  }

  // The warnings of the guard check over the cases.
  std::string ambiguity(const char* source) {
    Parmatch::check_guard_ambiguity(cases(source, "ab * ab"));
    return warnings();
  }

  // The row of a polymorphic-variant type as it is now.
  static const Types::row_desc* row_of(Types::type_expr* t) {
    auto* v = dyn_as<Types::Tvariant>(Types::get_desc(Types::repr(t)));
    EXPECT_NE(v, nullptr);
    return Types::row_repr(v->row);
  }
  static std::string field(const Types::row_desc* row, const char* tag) {
    const Types::row_field_view f = Types::row_field_repr(Types::get_row_field(interned_string(tag), row));
    if (std::holds_alternative<Types::Row_present>(f)) return "present";
    if (std::holds_alternative<Types::Row_absent>(f)) return "absent";
    return "either";
  }

  // A row of constant tags, each present or either (matched or not), open.
  Types::type_expr* open_row(std::initializer_list<std::pair<const char*, const Types::row_field*>> tags,
                             std::optional<const Types::fixed_explanation*> fixed = std::nullopt) {
    std::vector<std::pair<interned_string, const Types::row_field*>> fields;
    for (const auto& [tag, f] : tags) fields.emplace_back(interned_string(tag), f);
    const Types::row_desc* row = Types::create_row(Typing_arena::current().make_list(fields),
                                                   Ctype::newvar(), false, fixed, std::nullopt);
    return Ctype::newty(Types::make_desc(Types::Tvariant{.row = row}));
  }
  static bool is_nil(Types::type_expr* t) {
    return Types::get_desc(Types::repr(t))->kind == Types::Tnil::kind_v;
  }
  static const Types::row_field* either(bool matched) {
    return Types::rf_either(std::nullopt, true, {}, matched);
  }

  void pressure(Types::type_expr* t, std::initializer_list<const char*> patterns) {
    std::vector<const pattern*> ps;
    for (const char* p : patterns) ps.push_back(typer->pattern(p, t));
    Parmatch::pressure_variants(typer->env, ps);
  }
};

// Warning 57 over the characters of the pattern, about the variables named.
std::string ambiguous(const char* characters, const char* variables) {
  const std::string names = variables;
  const bool several = names.find(',') != std::string::npos;
  return std::string("File \"test.qx\", line 1, characters ") + characters +
         ":\n"
         "Warning 57 [ambiguous-var-in-pattern-guard]: Ambiguous or-pattern variables under guard;\n" +
         (several ? "variables " : "variable ") + names + (several ? " appear" : " appears") +
         " in different places in different or-pattern alternatives.\n"
         "Only the first match will be used to evaluate the guard expression.\n"
         "(See manual section 11.5)\n";
}

TEST_F(Parmatch_guards, OrPatternVariablesUnderGuards) {
  const struct {
    const char* source;
    std::string warnings;
  } table[] = {
      {"match v with (A x, _) | (_, A x) when x > 0 -> ()", ambiguous("13-32", "x")},
      {"match v with (A x, A y) | (A y, A x) when f x y -> ()", ambiguous("13-36", "x, y")},
      {"match v with ((A _ as x), _) | (_, (A _ as x)) when f x -> ()", ambiguous("13-46", "x")},
      // only the variables the guard reads
      {"match v with (A x, A y) | (A y, A x) when f y -> ()", ambiguous("13-36", "y")},
      {"match v with (A x, _) | (_, A x) when g -> ()", ""},
      // the values matched by both alternatives are taken by an earlier case
      {"match v with (A _, A _) -> () | (A x, _) | (_, A x) when x > 0 -> ()", ""},
      // an earlier guarded case takes nothing
      {"match v with (A _, A _) when g -> () | (A x, _) | (_, A x) when x > 0 -> ()",
       ambiguous("39-58", "x")},
      // no value matches both alternatives
      {"match v with (A x, B) | (B, A x) when x > 0 -> ()", ""},
      // the same place in both
      {"match v with (A x, B) | (A x, _) when x > 0 -> ()", ""},
      // each variable at one place, under different heads
      {"match v with (A x, (A _ as y)) | (A x, (B as y)) when f x y -> ()", ""},
  };
  for (const auto& c : table) EXPECT_EQ(ambiguity(c.source), c.warnings) << c.source;
  Warnings::parse_options(false, "-57");
  EXPECT_EQ(ambiguity(table[0].source), "");
}

// `(module M)` in a pattern reads the variable it unpacks only where the module is used.
TEST_F(Parmatch_guards, ModuleUnpackingReadsTheVariableWhereTheModuleIsUsed) {
  Arena& a = Typing_arena::current();
  const T::case_* c = cases("match v with (A x, _) when f x -> ()", "ab * ab").front();
  auto* apply = as<T::Texp_apply>((*c->c_guard)->exp_desc);
  const T::expression* x = *apply->args[0].second;
  const Ident::t* x_id = as<Path::Path_ident>(as<T::Texp_ident>(x->exp_desc)->path)->ident;
  const Ident::t* m = Ident::create_local("M");
  // M.y
  T::Texp_ident dotted = *as<T::Texp_ident>(x->exp_desc);
  dotted.path = Path::dot(Path::ident(m), "y");
  T::expression uses_m = *x;
  uses_m.exp_desc = a.make(std::move(dotted));
  const auto* modulepat = a.make(Parsetree::attribute{
      .attr_name = {a.make_string("#modulepat"), Location::none}, .attr_payload = nullptr, .attr_loc = Location::none});
  auto unpacking = [&](const T::expression* body) {
    T::expression e = *x;
    e.exp_desc = a.make(T::Texp_letmodule{
        .id = m,
        .name = {a.make_string("M"), Location::none},
        .presence = Types::module_presence::Mod_present,
        .mod = a.make(T::module_expr{.mod_desc = a.make(T::Tmod_unpack{.exp = x, .mty = nullptr}),
                                     .mod_loc = Location::none,
                                     .mod_type = nullptr,
                                     .mod_env = x->exp_env,
                                     .mod_attributes = {}}),
        .body = body});
    e.exp_attributes = a.make_list({modulepat});
    return Parmatch::all_rhs_idents(a.make(std::move(e)));
  };
  EXPECT_TRUE(unpacking(a.make(std::move(uses_m))).mem(x_id));
  const T::expression* constant = c->c_rhs;
  EXPECT_FALSE(unpacking(constant).mem(x_id));
  // Without the mark the unpacked variable is read.
  EXPECT_TRUE(Parmatch::all_rhs_idents(x).mem(x_id));
}

TEST_F(Parmatch_guards, PressureClosesTheVariantsTheCasesCover) {
  {
    Types::type_expr* t = type("[> `A | `B ]");
    pressure(t, {"`A", "`B"});
    EXPECT_TRUE(Types::row_closed(row_of(t)));
    // closed on the empty row: no tag can come back
    EXPECT_TRUE(is_nil(Types::row_more(row_of(t))));
  }
  {
    // inside a constructor
    Types::type_expr* t = type("[> `A ] option");
    pressure(t, {"Some `A", "None"});
    auto* some = as<Types::Tconstr>(Types::get_desc(Types::repr(t)));
    EXPECT_TRUE(Types::row_closed(row_of(some->args[0])));
  }
  // A wildcard, or a row fixed elsewhere: left open.
  {
    Types::type_expr* t = type("[> `A | `B ]");
    pressure(t, {"`A", "_"});
    EXPECT_FALSE(Types::row_closed(row_of(t)));
  }
  {
    Types::type_expr* t = open_row({{"A", either(true)}, {"B", either(true)}},
                                   constant_node<Types::Fixed_private>());
    pressure(t, {"`A", "`B"});
    EXPECT_FALSE(Types::row_closed(row_of(t)));
  }
}

// The tags no case matched are dropped; with a matched either-field the row stays
// extensible by unification.
TEST_F(Parmatch_guards, PressureDropsTheTagsNoCaseMatched) {
  Types::type_expr* t = open_row({{"A", either(true)}, {"B", either(true)}, {"C", either(false)}});
  pressure(t, {"`A", "`B"});
  const Types::row_desc* row = row_of(t);
  EXPECT_TRUE(Types::row_closed(row));
  EXPECT_EQ(field(row, "A"), "either");
  EXPECT_EQ(field(row, "C"), "absent");
  EXPECT_FALSE(is_nil(Types::row_more(row)));

  // Only unmatched either-fields: the row is closed for good.
  Types::type_expr* u = open_row({{"A", Types::rf_present(std::nullopt)}, {"C", either(false)}});
  pressure(u, {"`A"});
  EXPECT_EQ(field(row_of(u), "C"), "absent");
  EXPECT_TRUE(is_nil(Types::row_more(row_of(u))));
}

TEST_F(Parmatch_guards, PressureOverComputationPatterns) {
  Types::type_expr* t = type("[> `A | `B ]");
  std::vector<const pattern*> ps = {T::as_computation_pattern(typer->pattern("`A", t)),
                                    typer->pattern("exception E", t),
                                    T::as_computation_pattern(typer->pattern("`B", t))};
  Parmatch::pressure_variants_in_computation_pattern(typer->env, ps);
  EXPECT_TRUE(Types::row_closed(row_of(t)));
}

}  // namespace
}  // namespace tavik::parmatch_guards_test
