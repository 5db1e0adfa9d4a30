// Splitting clause matrices into groups, precompiling groups (plain, without a wildcard column,
// or-patterns exploded into handlers), cells of divisions, and the forcing of lazy values.
#include "tavik/lambda/matching_split.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tavik/lambda/matching.h"
#include "tests/lambda/matching_fixture.h"
#include "tests/support/process.h"
#include "tests/support/type_builder.h"
#include "tests/typing/zqi_units.h"
#include "tavik/typing/env/env_modules.h"
#include "tavik/utils/clflags.h"
#include "tavik/utils/load_path.h"
#include "tavik/utils/misc_fatal.h"
#include "tavik/utils/program.h"

namespace tavik {
namespace {

namespace T = Typedtree;
using namespace Matching;
using strings = std::vector<std::string>;

// The helpers parse short pattern strings into clauses over the arguments v and w, and render what
// the splitter returns as text, so that a whole split can be compared as one list of strings.
class Split_test : public test::Matching_test {
 protected:
  void SetUp() override {
    Matching_test::SetUp();
    v = arg_var("v");
    w = arg_var("w");
  }
  // Half-simple clauses over t and an int column; an action of -1 is guarded.
  std::vector<view_clause> clauses(std::vector<std::pair<const char*, const char*>> rows,
                                   const char* type = "t") {
    std::vector<view_clause> out;
    int64_t n = 0;
    for (auto [first, second] : rows) {
      // Actions are numbered from 1 in row order, so "-> 3" in an expected string means the third
      // clause, whichever group it ends up in.
      const Lambda::lambda* a = act(++n);
      // A leading '?' asks for a guard: the action becomes a test of g that falls into a static
      // fail, and the mark is skipped before the rest is parsed. So "?_" is a guarded wildcard.
      if (second[0] == '?') {
        a = test::if_(var_g(), a, Lambda::static_fail());
        ++second;
      }
      out.push_back(half_simplify_nonempty(v, {{pat(first, type), {pat(second, "int")}}, a}));
    }
    return out;
  }
  const Lambda::lambda* var_g() { return arg_var("g"); }
  arguments two_args() { return {{v, Lambda::let_kind::Let_strict}, {w, Lambda::let_kind::Let_alias}}; }

  // An empty row gives the empty string, since the separating space is added only once some text
  // is there.
  std::string row_text(const initial_row& r) {
    std::string out;
    for (const T::pattern* p : r) out += (out.empty() ? "" : " ") + show(p);
    return out;
  }
  // A compiled form: its kind, then its rows ("|" between rows), handlers after "=>".
  std::string form(const half_compiled& hc) {
    // Each alternative gets its own prefix, so the expected strings check which form was chosen as
    // well as the rows.
    if (auto* plain = std::get_if<Pm_plain>(&hc)) {
      std::string out = "plain[";
      for (size_t k = 0; k < plain->value.cases.size(); ++k) {
        if (k) out += " | ";
        // The row comes from the erased matrix and the action from the original, so index k must
        // name the same clause in both.
        out += row_text(erase_pm(plain->value).cases[k].row) + " -> " + lam(plain->value.cases[k].action);
      }
      return out + "]";
    }
    // This form wraps another one, printed by recursion, so the expected text nests as in
    // "var(plain[A -> 1])".
    if (auto* var = std::get_if<Pm_var>(&hc)) return "var(" + form(*var->inner) + ")";
    // By elimination this must be the or-form; std::get throws if it is not.
    const or_compiled& o = std::get<Pm_or>(hc).value;
    std::string out = "or[";
    auto body = erase_pm(o.body);
    for (size_t k = 0; k < body.cases.size(); ++k) {
      if (k) out += " | ";
      out += row_text(body.cases[k].row) + " -> " + lam(body.cases[k].action);
    }
    for (const or_handler& h : o.handlers) {
      // The number in parentheses counts the handler's variables. The clauses of one handler are
      // separated by a space and not by "|", so "=> 1(0): 1 -> 1 _ -> 2" is a single handler of
      // exit 1 with two clauses.
      out += " => " + std::to_string(h.exit) + "(" + std::to_string(h.vars.size()) + "):";
      for (const initial_clause& c : h.pm.cases) out += " " + row_text(c.row) + " -> " + lam(c.action);
    }
    return out + "]";
  }
  // The first group and then the following ones, in order. Their exit numbers are dropped here, so
  // a test about those has to read r.following itself.
  strings groups(const split_result& r) {
    strings out{form(*r.first.compiled)};
    for (const auto& [e, g] : r.following) out.push_back(form(*g));
    return out;
  }

  const Lambda::lambda* v = nullptr;
  const Lambda::lambda* w = nullptr;
};

TEST_F(Split_test, GroupsOfSimpleClauses) {
  const arguments args = two_args();
  struct row {
    std::vector<std::pair<const char*, const char*>> rows;
    strings groups;
  };
  // In the first row A and B cannot match the same value, so they share a group and the wildcard
  // opens the next one. In the second row B may not move above the wildcard, because clause 2
  // already takes each value that B matches; hence three groups.
  const std::vector<row> rows = {
      {{{"A", "_"}, {"B", "_"}, {"_", "_"}}, {"plain[A _ -> 1 | B _ -> 2]", "plain[_ _ -> 3]"}},
      {{{"A", "_"}, {"_", "_"}, {"B", "_"}},
       {"plain[A _ -> 1]", "plain[_ _ -> 2]", "plain[B _ -> 3]"}},
      {{{"_", "1"}, {"_", "_"}}, {"plain[_ 1 -> 1]", "plain[_ _ -> 2]"}},
      {{}, {"plain[]"}},
  };
  for (const row& r : rows) EXPECT_EQ(groups(split_no_or(clauses(r.rows), args, {}, {})), r.groups);

  declare("type ext = ..\ntype ext += E1 | E2");
  // Unlike A and B of the closed type, E1 and E2 do not share a group, and the later E1 is not
  // pulled up past E2 to join the first.
  EXPECT_EQ(groups(split_no_or(clauses({{"E1", "_"}, {"E2", "_"}, {"E1", "1"}}, "ext"), args, {}, {})),
            (strings{"plain[E1 _ -> 1]", "plain[E2 _ -> 2]", "plain[E1 1 -> 3]"}));

  // Exit numbers decrease along the following groups, and each group's default names the next.
  split_result r = split_no_or(clauses({{"A", "_"}, {"_", "_"}, {"B", "_"}}), args, {}, {});
  ASSERT_EQ(r.following.size(), 2u);
  EXPECT_GT(r.following[0].first, r.following[1].first);
  auto& plain = std::get<Pm_plain>(*r.first.compiled).value;
  ASSERT_EQ(plain.default_.size(), 2u);
  // The nearest group comes first in the default list: a value that fails A tries clause 2 at
  // entry 0 before clause 3 at entry 1.
  EXPECT_EQ(plain.default_[0].exit, r.following[0].first);
  EXPECT_EQ(row_text(plain.default_[0].rows[0]), "_ _");
  EXPECT_EQ(plain.default_[1].exit, r.following[1].first);
}

TEST_F(Split_test, OrGroups) {
  const arguments args = two_args();
  // A clause below an unguarded or-clause with a more general rest joins its group; a guard
  // sets it aside; a disjoint clause goes to the plain part.
  EXPECT_EQ(groups(split_or(v, clauses({{"(A | B)", "_"}, {"A", "1"}, {"D _", "_"}}), args, {})),
            strings{"or[D _ _ -> 3 | A _ -> (exit 1) | B _ -> (exit 1) | A 1 -> 2 => 1(0): _ -> 1]"});
  // When the guard fails, a value matching A 1 must still reach clause 2, so that clause needs a
  // group of its own. In the unguarded case above it comes after "A _", which has already exited
  // to the handler, so joining changes nothing.
  strings guarded = groups(split_or(v, clauses({{"(A | B)", "?_"}, {"A", "1"}}), args, {}));
  ASSERT_EQ(guarded.size(), 2u);
  EXPECT_EQ(guarded[1], "plain[A 1 -> 2]");
  // One handler for two clauses of one or-pattern.
  Lambda::reset();
  // The expected text names exit 1, a number the earlier splits have used, so the counter has to
  // be restarted first. The second columns are tested inside the shared handler in source order, 1
  // before the wildcard.
  EXPECT_EQ(groups(split_or(v, clauses({{"(A | B)", "1"}, {"(A | B)", "_"}}), args, {})),
            strings{"or[A _ -> (exit 1) | B _ -> (exit 1) => 1(0): 1 -> 1 _ -> 2]"});
}

TEST_F(Split_test, OrHandlersTakeTheVariablesTheActionsUse) {
  const arguments args = two_args();
  const T::pattern* p = pat("(D x | E (x, _))", "t");
  // Taken from the pattern itself, so that the action built below refers to the variable the
  // pattern binds and not to another one of the same name.
  const Ident::t* x = T::pat_bound_idents(p).front();
  auto one = [&](const Lambda::lambda* action) {
    return groups(split_or(v, {half_simplify_nonempty(v, {{p, {pat("_", "int")}}, action})}, args, {}));
  };
  // The action reads x, so each alternative passes its own x along with the exit and the handler
  // takes one parameter.
  EXPECT_EQ(one(test::var(x)), strings{"or[D x _ -> (exit 1 x) | E (x, _) _ -> (exit 1 x) => 1(1): _ -> x]"});
  // A constant action needs no variable: the exit carries nothing and x is printed as a wildcard
  // in both alternatives. The exit is 2 because the counter runs on from the call before.
  EXPECT_EQ(one(act(5)), strings{"or[D _ _ -> (exit 2) | E (_, _) _ -> (exit 2) => 2(0): _ -> 5]"});
}

TEST_F(Split_test, WildcardColumns) {
  // Second columns A and B group together: nothing is gained.
  auto wild = [&](std::vector<const char*> seconds, const arguments& args) {
    std::vector<view_clause> cs;
    int64_t n = 0;
    for (const char* s : seconds)
      cs.push_back(half_simplify_nonempty(v, {{pat("_", "int"), {pat(s, "t")}}, act(++n)}));
    return split_no_or(cs, args, {}, {});
  };
  EXPECT_EQ(groups(wild({"A", "B"}, two_args())), strings{"plain[_ A -> 1 | _ B -> 2]"});
  split_result r = wild({"A", "_", "B"}, two_args());
  // A, wildcard, B cannot be regrouped on the second column, so each clause gets its own group,
  // and the inner matrices have lost the useless first column.
  EXPECT_EQ(groups(r), (strings{"var(plain[A -> 1])", "var(plain[_ -> 2])", "var(plain[B -> 3])"}));
  // The rows and outer defaults of the group still have both columns: "_ B" here, against plain
  // "B" inside.
  ASSERT_EQ(r.first.outer_default.size(), 2u);
  EXPECT_EQ(row_text(r.first.outer_default[0].rows[0]), "_ _");
  EXPECT_EQ(row_text(r.first.outer_default[1].rows[0]), "_ B");
  EXPECT_EQ(row_text(r.first.rows[0]), "_ A");
  // A second argument that is no variable is not precompiled.
  arguments projected = two_args();
  // A field read in place of the variable w is enough to turn the precompiling off, and the three
  // clauses then stay together in one plain group.
  projected[1].term = field0(w);
  EXPECT_EQ(groups(wild({"A", "_", "B"}, projected)), strings{"plain[_ A -> 1 | _ _ -> 2 | _ B -> 3]"});
}

TEST_F(Split_test, Cells) {
  // The callback that supplies the arguments of a cell. It ignores the head and puts the matched
  // argument back in front of the rest.
  auto first_arg = [](const head&, const argument& a, const arguments& rest) {
    arguments out{a};
    out.insert(out.end(), rest.begin(), rest.end());
    return out;
  };
  const head a = Patterns::deconstruct(Patterns::view(pat("A", "t"))).first;
  // The single context row holds B, which is incompatible with head A, so specialising the context
  // by A leaves it empty.
  Context::t other{{{}, {pat("B", "t")}}};
  cell c = make_matching(first_arg, a, {{{{pat("_", "t")}}, 4}}, other, two_args());
  EXPECT_TRUE(c.ctx.empty());
  // v, put back by first_arg, and w.
  EXPECT_EQ(c.pm.args.size(), 2u);
  ASSERT_EQ(c.pm.default_.size(), 1u);
  // The default row had one wildcard column. A has no arguments, so specialising by it removes
  // that column and adds none.
  EXPECT_TRUE(c.pm.default_[0].rows[0].empty());
  // With an empty argument list there is nothing to match on, which both functions report as a
  // fatal error.
  EXPECT_THROW(make_matching(first_arg, a, {}, other, {}), Misc::Fatal_error);
  EXPECT_THROW(make_line_matching(first_arg, a, {}, {}), Misc::Fatal_error);
}

class Lazy_test : public test::Matching_test {
 protected:
  // VeskinternalLazy with the given values, on the load path.
  void library(std::vector<const char*> values) {
    namespace tb = test::types;
    std::vector<const Types::signature_item*> items;
    // The order of the names fixes the field numbers in the printed terms: with "force" first and
    // "force_lazy_block" second, the latter is read as field 1.
    for (const char* name : values)
      items.push_back(tb::make(Types::Sig_value{.id = Ident::create_local(name),
                                                .decl = tb::value(tb::constr("int")),
                                                .vis = Types::visibility::Vis_exported}));
    test::zqi_units::write(dir.path() + "/veskinternalLazy.zqi",
                           test::zqi_units::infos("VeskinternalLazy", arena_.make_list(items)));
    Load_path::init({dir.path()});
  }
  std::string force(const char* x) {
    return lam(inline_lazy_force(test::var(Ident::create_local(x)), Debuginfo::Unknown_location{}));
  }
  Arena arena_;
  test::temp_dir dir;
};

TEST_F(Lazy_test, ThreeForms) {
  library({"force", "force_lazy_block"});
  // Before native_code is set, the tag is fetched by a call and compared step by step.
  EXPECT_EQ(force("x"),
            "(let (lzarg = x tag =a (vesk_obj_tag lzarg))\n"
            "  (if (== tag 250) (field 0 lzarg)\n"
            "    (if (== tag 246) (apply (field 1 (global VeskinternalLazy!)) lzarg)\n"
            "      lzarg)))");
  // The native form tests isint first, because the switch that follows has just tag cases and an
  // immediate value has no block tag to read.
  Clflags::native_code = true;
  EXPECT_EQ(force("x"),
            "(let (lzarg = x)\n"
            "  (if (isint lzarg) lzarg\n"
            "    (switch lzarg\n"
            "     case tag 250: (field 0 lzarg)\n"
            "     case tag 246: (apply (field 1 (global VeskinternalLazy!)) lzarg)\n"
            "     default: lzarg)))");
  // This flag wins although native_code is still set: the term becomes a plain call of force,
  // field 0, with no branch on the tag.
  Clflags::afl_instrument = true;
  EXPECT_EQ(force("x"), "(apply (field 0 (global VeskinternalLazy!)) x)");
  // One look-up, shared.
  const Lambda::lambda* f = code_force_lazy_block().force();
  EXPECT_EQ(f, code_force_lazy_block().force());
}

TEST_F(Lazy_test, MissingLibrary) {
  auto failure = [&] {
    // Run in a child process, so that its error output can be compared and the failed look-up is
    // not remembered in this process.
    return test::run_forked([&] {
             try {
               force("x");
             } catch (const Misc::Fatal_error&) {
               // Status 3 is reached just through the fatal error, so it tells that case from a
               // normal return.
               tavik::exit(3);
             }
           });
  };
  test::process_result unavailable = failure();
  EXPECT_EQ(unavailable.status, 3);
  EXPECT_EQ(unavailable.err, ">> Fatal error: Module VeskinternalLazy unavailable.\n");
  library({"force"});
  // The second child starts from a parent in which no look-up has failed yet, so it searches again
  // and gets as far as the missing value.
  EXPECT_EQ(failure().err, ">> Fatal error: Primitive VeskinternalLazy.force_lazy_block not found.\n");
  // A failed look-up fails again, even once the library is there.
  EXPECT_THROW(force("x"), Misc::Fatal_error);
  library({"force", "force_lazy_block"});
  EXPECT_THROW(force("x"), Misc::Fatal_error);
  // After the two resets the look-up is made afresh and finds the complete library.
  Matching::init();
  Env::reset_cache();
  EXPECT_NO_THROW(force("x"));
}

}  // namespace
}  // namespace tavik
