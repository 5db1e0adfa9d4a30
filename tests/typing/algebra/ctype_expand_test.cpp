// Expansion of abbreviations: memorised expansions and their flush, private abbreviations,
// normal forms, escapes undone, the concrete declaration behind a type, the declaration tests.
#include "tavik/typing/algebra/ctype_expand.h"

#include <gtest/gtest.h>

#include <map>
#include <string>

#include "tests/support/ctype_helpers.h"
#include "tests/support/global_state.h"
#include "tests/support/module_source.h"
#include "tests/support/type_builder.h"
#include "tavik/typing/algebra/ctype_instance.h"
#include "tavik/typing/algebra/ctype_levels.h"
#include "tavik/typing/types/btype.h"
#include "tavik/typing/types/path.h"
#include "tavik/typing/types/types_decls.h"

namespace tavik::ctype_expand_test {
namespace {

using namespace Ctype;
using Btype::generic_level;
using Types::type_expr;
using test::ctype::gen;
using test::types::arrow;
using test::types::constr;
using test::types::tuple;

// Abbreviations and declarations by path name; private ones are found only by the `_opt`
// finder. Paths whose declaration is missing may have another normal form.
struct abbreviations {
  // Keys are the strings Path::name gives, so two paths with one name share an entry. An entry in
  // pub is found under either environment. A name present in both maps is answered from priv by
  // the finder of private abbreviations, because that finder looks there first.
  std::map<std::string, env_needs::type_expansion> pub, priv;
  std::map<std::string, env_needs::type_expansion> in_b;  // public, found in env_b only
  std::map<std::string, const Types::type_declaration*> decls;
  // A name with no entry here is its own normal form: the hook then hands back the very path it
  // was given.
  std::map<std::string, const Path::t*> normal;
};
// The finders installed in SetUp are lambdas without captures, so they reach the running test's
// tables through this pointer. It is set only between SetUp and TearDown; calling one of those
// finders outside that span would dereference null.
abbreviations* the_abbrevs = nullptr;
// The two integers only lend their addresses, giving two distinct environment pointers. No
// environment lies behind them: the finders below compare the pointer with env_b() or ignore it,
// and must not read through it.
int env_a_tag, env_b_tag;
const Env::t* env_a() { return reinterpret_cast<const Env::t*>(&env_a_tag); }
const Env::t* env_b() { return reinterpret_cast<const Env::t*>(&env_b_tag); }

// Replaces the look-ups of the environment by tables that a test fills in, so expansion can be
// checked without building an environment. The hooks are global, hence the saving and restoring
// around each test.
class CtypeExpand : public test::Fresh_state {
 protected:
  void SetUp() override {
    Fresh_state::SetUp();
    // Types built by the tests after this sit at level 1, the number the level checks below
    // compare with. It is also what makes an expansion scope of 10 newer than the type being
    // expanded, while the default scope of 0 is not.
    init_def(1);
    the_abbrevs = &abbrevs_;
    // The order here must be that of the saved_ tuple and of the std::tie in TearDown. The two
    // expansion finders take lambdas of the same signature, so exchanging them in one place could
    // go unnoticed by the compiler.
    saved_ = {env_needs::find_type_expansion, env_needs::find_type_expansion_opt,
              env_needs::normalize_type_path, env_needs::find_type, unify_var_ref,
              env_needs::initial_env};
    // Looks in pub whatever the environment, then in in_b for env_b alone. With "local" in in_b,
    // the answer is an expansion under env_b and nothing under env_a.
    env_needs::find_type_expansion =
        [](const Path::t* p, const Env::t* e) -> std::optional<env_needs::type_expansion> {
      auto it = the_abbrevs->pub.find(Path::name(p));
      if (it != the_abbrevs->pub.end()) return it->second;
      if (auto b = the_abbrevs->in_b.find(Path::name(p));
          e == env_b() && b != the_abbrevs->in_b.end())
        return b->second;
      return std::nullopt;
    };
    env_needs::find_type_expansion_opt =
        [](const Path::t* p, const Env::t* e) -> std::optional<env_needs::type_expansion> {
      // Private entries come first, and any other name goes on to the public finder with the same
      // environment. A name in in_b is therefore still invisible from env_a through this finder.
      auto it = the_abbrevs->priv.find(Path::name(p));
      if (it == the_abbrevs->priv.end()) return env_needs::find_type_expansion(p, e);
      return it->second;
    };
    env_needs::normalize_type_path = [](const Env::t*, const Path::t* p) {
      auto it = the_abbrevs->normal.find(Path::name(p));
      return it == the_abbrevs->normal.end() ? p : it->second;
    };
    env_needs::find_type = [](const Path::t* p, const Env::t*) -> const Types::type_declaration* {
      // Only decls is consulted, never pub or priv. A test that needs both a declaration and an
      // expansion for one name has to enter it twice, as ConcreteDeclarations does for M.abbr.
      auto it = the_abbrevs->decls.find(Path::name(p));
      return it == the_abbrevs->decls.end() ? nullptr : it->second;
    };
    // Code that asks for the initial environment gets env_b, the one in which the entries of in_b
    // are visible.
    env_needs::initial_env = env_b;
    unify_var_ref = test::ctype::unify_var_by_linking;
  }
  void TearDown() override {
    // Puts the hooks back in the order in which SetUp saved them, so that later tests, such as the
    // typed one below that does not use this fixture, run with the finders that were there before.
    std::tie(env_needs::find_type_expansion, env_needs::find_type_expansion_opt,
             env_needs::normalize_type_path, env_needs::find_type, unify_var_ref,
             env_needs::initial_env) = saved_;
    the_abbrevs = nullptr;
  }
  // type 'a name = body, with its expansion scope.
  void abbreviate(const std::string& name, type_expr* param, type_expr* body, int scope = 0,
                  bool is_private = false) {
    // The parameter and the body have to share their variable for the argument to reach the body,
    // and callers make both generic with gen so that an expansion instantiates them. Entering a
    // name a second time in the same map replaces its first entry.
    env_needs::type_expansion e{test::types::list({param}), body, scope};
    (is_private ? abbrevs_.priv : abbrevs_.pub)[name] = e;
  }

  abbreviations abbrevs_;

 private:
  // Filled by SetUp and read back by TearDown; the element order is the one used in both.
  std::tuple<decltype(env_needs::find_type_expansion), decltype(env_needs::find_type_expansion_opt),
             decltype(env_needs::normalize_type_path), decltype(env_needs::find_type),
             decltype(unify_var_ref),
             decltype(env_needs::initial_env)>
      saved_;
};

// Expands M.pair applied to int three times: twice under env_a, where the second answer must be
// the remembered node, then under env_b, where a new node must be built.
TEST_F(CtypeExpand, ExpansionsAreMemorisedUntilTheEnvironmentChanges) {
  type_expr* a = gen(test::types::var("a"));
  abbreviate("M.pair", a, gen(tuple({a, a})));
  type_expr* int_t = constr("int");
  type_expr* t = constr("M.pair", {int_t});
  type_expr* e1 = expand_head(env_a(), t);
  auto* ts = as<Types::Ttuple>(Types::get_desc(e1));
  // The argument is shared, not copied: after following links, the first component of the tuple is
  // the same node as int_t.
  EXPECT_EQ(Types::repr(ts->types[0]), int_t);
  // The body was made generic, but its instance belongs to the level of the type expanded, here 1.
  EXPECT_EQ(e1->level, 1);
  // The memo records a variable bound to the first expansion.
  EXPECT_EQ(Types::repr(expand_head(env_a(), t)), e1);
  EXPECT_EQ(abbrev_memo_env, env_a());
  // The same node under another environment: what was memorised for env_a must not be reused,
  // since a path may mean something else there. The differing node shows that the expansion was
  // built again.
  type_expr* e2 = expand_head(env_b(), t);
  EXPECT_NE(Types::repr(e2), e1);
  EXPECT_EQ(abbrev_memo_env, env_b());

  // Nothing to expand: the type itself.
  type_expr* v = test::types::var();
  // expand_head returns its argument when there is nothing to do, so callers can detect an
  // expansion by comparing pointers. The try_ functions below report the same situation as a
  // failure instead.
  EXPECT_EQ(expand_head(env_b(), v), v);
  type_expr* abstract = constr("M.abstract");
  EXPECT_EQ(expand_head(env_b(), abstract), abstract);
  EXPECT_TRUE(try_expand_head(try_expand_once, env_b(), v).failed());
  EXPECT_TRUE(try_expand_once(env_b(), abstract).failure().cannot_expand());
}

// M.outer of int expands to M.inner of int, and that to list of int, where the chain ends because
// list has no entry. The full expansion must reach list, while a single step must stop at M.inner.
TEST_F(CtypeExpand, ChainsAndNormalForms) {
  type_expr* a = gen(test::types::var("a"));
  abbreviate("M.outer", a, gen(constr("M.inner", {a})));
  type_expr* b = gen(test::types::var("b"));
  abbreviate("M.inner", b, gen(constr("list", {b})));
  type_expr* t = constr("M.outer", {constr("int")});
  expand_outcome r = try_expand_head(try_expand_once, env_a(), t);
  ASSERT_TRUE(r.ok());
  EXPECT_EQ(Path::name(as<Types::Tconstr>(Types::get_desc(r.value()))->path), "list");
  EXPECT_EQ(Path::name(as<Types::Tconstr>(Types::get_desc(expand_head_once(env_a(), t)))->path),
            "M.inner");

  // No declaration, but another normal form: the same arguments and memo under that path.
  abbrevs_.normal["M.alias"] = test::types::path("N.t");
  type_expr* arg = test::types::var();
  type_expr* aliased = constr("M.alias", {arg});
  expand_outcome n = expand_abbrev(env_a(), aliased);
  ASSERT_TRUE(n.ok());
  auto* c = as<Types::Tconstr>(Types::get_desc(n.value()));
  EXPECT_EQ(Path::name(c->path), "N.t");
  EXPECT_EQ(c->args[0], arg);
  // The memo cell is the same object, not a copy, so an expansion remembered through either node
  // is seen by the other.
  EXPECT_EQ(c->abbrev, as<Types::Tconstr>(aliased->desc)->abbrev);
}

// The order of the calls matters. The public expansion is tried before the private one has left
// anything in the memo and again afterwards, and must return t both times.
TEST_F(CtypeExpand, PrivateAbbreviations) {
  type_expr* a = gen(test::types::var("a"));
  abbreviate("M.priv", a, gen(tuple({a})), 0, true);
  type_expr* t = constr("M.priv", {constr("int")});
  EXPECT_EQ(expand_head(env_a(), t), t);
  type_expr* e = expand_head_opt(env_a(), t);
  EXPECT_NE(e, t);
  // Asking again through the private finder gives the node found the first time, which shows that
  // the private expansion was memorised.
  EXPECT_EQ(Types::repr(expand_head_opt(env_a(), t)), e);
  // The private entry now in the memo is not used by a public expansion.
  EXPECT_EQ(expand_head(env_a(), t), t);
  // The same type passes one test and not the other: the difference is only which finder is asked,
  // as M.priv is entered in priv and not in pub.
  EXPECT_TRUE(safe_abbrev_opt(env_a(), t));
  EXPECT_FALSE(safe_abbrev(env_a(), t));
}

TEST_F(CtypeExpand, EscapesAreUndone) {
  // The expansion scope is newer than the level of the type expanded.
  type_expr* a = gen(test::types::var("a"));
  // Scope 10 against a type at level 1: an instance of this body may not be used at that level, so
  // expanding t is an escape.
  abbreviate("M.local", a, gen(tuple({a})), 10);
  type_expr* arg = test::types::var();
  type_expr* t = constr("M.local", {arg});
  // The cell is taken before any expansion, so that its contents can be inspected afterwards
  // without going through t.
  Types::abbrev_memo_cell* memo = as<Types::Tconstr>(t->desc)->abbrev;

  // expand_abbrev reports the escape as it is, with t as the type named in the equation. The safe
  // variants called further down turn the same failure into a plain negative answer.
  expand_outcome r = expand_abbrev(env_a(), t);
  ASSERT_TRUE(r.failed());
  EXPECT_EQ(r.failure().escape, escape(Errortrace::Equation<type_expr*>{t}));
  // Empties the memos filled so far, so that safe_abbrev below starts from a look-up of its own
  // and the empty memo checked after it is its own doing.
  Btype::cleanup_abbrev();

  EXPECT_FALSE(safe_abbrev(env_a(), t));
  // The failed attempt may have changed the scope of t, linked the argument and written the memo
  // before the escape was met. These three checks see that all of it was rolled back.
  EXPECT_EQ(t->scope, 0);
  EXPECT_EQ(Types::get_desc(arg)->kind, Types::type_desc::kind_t::Tvar);
  EXPECT_EQ(memo->contents->kind, Types::abbrev_memo::kind_t::Memo_empty);
  EXPECT_EQ(try_expand_safe(env_a(), t), std::nullopt);
  EXPECT_EQ(try_expand_safe_opt(env_a(), t), std::nullopt);
  EXPECT_EQ(expand_head(env_a(), t), t);

  // Unlike expand_head, which returned t just above, this variant lets the escape out as a
  // unification failure, whose trace holds a single element.
  auto u = expand_head_unif(env_a(), t);
  ASSERT_TRUE(u.failed());
  EXPECT_EQ(u.failure().exn, trace_exn::Unify_exn);
  EXPECT_EQ(u.failure().trace.size(), 1u);

  // A body that cannot be bound to the arguments is a Constraint escape.
  type_expr* c = gen(test::types::var("c"));
  abbrevs_.pub["M.bad"] = {test::types::list({gen(constr("bool"))}), gen(tuple({c})), 0};
  expand_outcome bad = expand_abbrev(env_a(), constr("M.bad", {constr("int")}));
  ASSERT_TRUE(bad.failed());
  EXPECT_EQ(bad.failure().escape, escape(Errortrace::Constraint{}));

  // With may_forget_scope, a fresh copy is expanded instead: the copy is generic, so its
  // expansion does not escape; t itself stays unexpanded and the levels are back afterwards.
  Btype::cleanup_abbrev();  // expand_head_unif undoes nothing: its memo entry stays
  // Taken before full_expand and compared field by field at the end, since working on a generic
  // copy must not leave the caller at another level.
  levels before = save_levels();
  type_expr* forgot = full_expand(true, env_a(), t);
  EXPECT_EQ(Types::get_desc(forgot)->kind, Types::type_desc::kind_t::Ttuple);
  EXPECT_EQ(Types::get_desc(t)->kind, Types::type_desc::kind_t::Tconstr);
  levels after = save_levels();
  EXPECT_EQ(after.current_level, before.current_level);
  EXPECT_EQ(after.saved_level, before.saved_level);
}

// A look-up that found no expansion is not asked again for the same environment, path and
// finder: the same path of the current module in another environment, or through the finder of
// private abbreviations, must still be looked up.
TEST_F(CtypeExpand, MissesHoldForOneEnvironmentAndFinder) {
  type_expr* a = gen(test::types::var("a"));
  abbreviate("priv", a, gen(tuple({a})), 0, true);
  type_expr* b = gen(test::types::var("b"));
  // Entered directly because abbreviate writes only to pub and priv. The name is found under env_b
  // and not under env_a, through either finder.
  abbrevs_.in_b["local"] = env_needs::type_expansion{test::types::list({b}), gen(tuple({b, b})), 0};
  // The steps alternate environments and finders on purpose, so that a miss is often followed by a
  // hit for the same name. For "priv" under env_a the answers run no, yes, no: a miss remembered
  // without its finder would spoil the second, and a private expansion taken for a public one the
  // third.
  struct step {
    const char* name;
    const Env::t* (*env)();
    bool with_private, expands;
  } steps[] = {
      {"priv", env_a, false, false}, {"priv", env_a, true, true},    {"priv", env_a, false, false},
      {"priv", env_b, false, false}, {"priv", env_b, true, true},    {"local", env_a, false, false},
      {"local", env_b, false, true}, {"local", env_a, false, false}, {"local", env_a, true, false},
      {"local", env_b, true, true},  {"local", env_b, false, true},
  };
  // One node per name serves all the steps, so whatever an earlier step left in its memo is there
  // for the later ones.
  type_expr* priv = constr("priv", {constr("int")});
  type_expr* local = constr("local", {constr("int")});
  // The second round repeats the steps with everything the first one remembered already in place,
  // and the answers must not change.
  for (int round = 0; round < 2; ++round)
    for (const step& k : steps) {
      type_expr* t = std::string_view(k.name) == "priv" ? priv : local;
      type_expr* e = k.with_private ? expand_head_opt(k.env(), t) : expand_head(k.env(), t);
      // Comparing pointers is enough, as an expansion that fails gives back t itself.
      EXPECT_EQ(e != t, k.expands) << k.name << (k.env == env_a ? " in a" : " in b")
                                   << (k.with_private ? ", private" : "") << ", round " << round;
      if (k.expands) {
        EXPECT_EQ(Types::get_desc(e)->kind, Types::Ttuple::kind_v);
      }
    }
}

// A constructor remembered as no abbreviation is answered without a snapshot: what the snapshot
// left (the last-snapshot id moved, so that a later change of an older node is undone by an older
// snapshot) is left all the same, and an expansion memorised since still comes first.
TEST_F(CtypeExpand, RememberedMissesLeaveWhatTheSnapshotLeft) {
  // No table has an entry for this name, so both finders miss and an answer can only come from a
  // memo.
  type_expr* abstract = constr("abs");
  for (bool with_private : {false, true}) {
    for (int round = 0; round < 2; ++round) {  // the finder asked, then the miss remembered
      // The node made next is newer than this snapshot. A change to it is logged only if the
      // last-snapshot id has moved past the node, which the failed expansion in between has to
      // bring about, whether it asked the finder or remembered the miss.
      Btype::snapshot older = Btype::snapshot_now();
      type_expr* made = test::types::var();
      EXPECT_FALSE(with_private ? try_expand_safe_opt(env_a(), abstract)
                                : try_expand_safe(env_a(), abstract));
      // If the expansion had left the last-snapshot id alone, this change would not be logged,
      // backtracking would pass it over and the level would stay 7 instead of returning to 1.
      Types::set_level(made, 7);
      Btype::backtrack(older);
      EXPECT_EQ(made->level, 1) << round << with_private;
    }
  }
  EXPECT_FALSE(try_expand_safe(env_a(), abstract));  // the public finder's miss remembered
  type_expr* x = test::types::var();
  // Writes an expansion into the memo by hand. The finders still know nothing of the path, so
  // getting x back shows that the memo is consulted before the remembered miss.
  Btype::memorize_abbrev(simple_abbrevs, Asttypes::private_flag::Public,
                         as<Types::Tconstr>(abstract->desc)->path, abstract, x);
  EXPECT_EQ(try_expand_safe(env_a(), abstract), x);
}

// The same locally abstract type is no abbreviation in the function's environment and one in
// the environments of the cases that give it an equation, whichever is met first.
TEST(CtypeExpandTyped, LocalEquationsHoldOnlyInTheirCases) {
  const char* decls =
      "type _ w = Int : int w | Str : string w\n"
      "external ( + ) : int -> int -> int = \"%addint\"\n";
  // In the first source, h is applied to x before the match, so a is met as no abbreviation first
  // and equated with int inside the Int case afterwards. The other two use x as an int outside the
  // match, once after it and once before it, and must fail: characters 43-44 are the last x of the
  // line, 2-3 the leading one.
  struct {
    const char* source;
    const char* expected;
  } cases[] = {
      {"let f (type a) (w : a w) (x : a) : a = let h (y : a) = y in let z = h x in\n"
       "  match w with Int -> z + 1 | Str -> h z\n"
       "let g (type a) (w : a w) (x : a) = match w with Int -> x + 1 | Str -> 0",
       "val f : 'a w -> 'a -> 'a\nval g : 'a w -> 'a -> int"},
      {"let f (type a) (w : a w) (x : a) =\n"
       "  (match w with Int -> x + 1 | Str -> 0) + x",
       "File \"a.qx\", line 2, characters 43-44:\n"
       "Error: This expression has type a but an expression was expected of type int\n"},
      {"let f (type a) (w : a w) (x : a) =\n"
       "  x + (match w with Int -> x + 1 | Str -> 0)",
       "File \"a.qx\", line 2, characters 2-3:\n"
       "Error: This expression has type a but an expression was expected of type int\n"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(test::module_source::typed(c.source, decls), c.expected) << c.source;
}

TEST_F(CtypeExpand, FullExpandForgetsNamesOfVariables) {
  // The first argument in the recorded name is a variable, which is the condition for dropping the
  // name. The second object below has int there and comes back as the same node.
  type_expr* row = test::types::var();
  type_expr* named = test::types::object(
      test::types::nil(), test::types::abbrev(test::types::path("M.c"), {row}));
  type_expr* e = full_expand(false, env_a(), named);
  EXPECT_NE(e, named);
  auto* o = as<Types::Tobject>(e->desc);
  EXPECT_EQ(o->name->contents, std::nullopt);
  // Only the object node is new; the fields are shared with the type passed in.
  EXPECT_EQ(o->fields, as<Types::Tobject>(named->desc)->fields);
  type_expr* concrete = test::types::object(
      test::types::nil(), test::types::abbrev(test::types::path("M.c"), {constr("int")}));
  EXPECT_EQ(full_expand(false, env_a(), concrete), concrete);
}

TEST_F(CtypeExpand, ConcreteDeclarations) {
  using namespace test::types;
  using test::types::var;
  const Types::type_declaration* variant_decl = type_decl(
      {}, make(Types::Type_variant{.cstrs = list({constructor("A", args_tuple({}))}),
                                   .repr = Types::variant_representation::Variant_regular}));
  abbrevs_.decls["M.v"] = variant_decl;
  // This declaration lists no constructors, so the search has to go on through the expansion of
  // M.abbr to reach M.v.
  abbrevs_.decls["M.abbr"] = type_decl({});
  abbrevs_.decls["M.abstract"] = type_decl({});
  type_expr* a = gen(var("a"));
  abbreviate("M.abbr", a, gen(constr("M.v")));
  typedecl_extraction r = extract_concrete_typedecl(env_a(), constr("M.abbr", {constr("int")}));
  auto* c = std::get_if<Concrete_declaration>(&r);
  ASSERT_TRUE(c);
  // Two paths are reported: the one written in the type and the one whose declaration was found.
  // They differ here because an abbreviation was crossed.
  EXPECT_EQ(Path::name(c->path), "M.abbr");
  EXPECT_EQ(Path::name(c->decl_path), "M.v");
  EXPECT_EQ(c->decl, variant_decl);
  EXPECT_TRUE(std::holds_alternative<Undetermined_declaration>(
      extract_concrete_typedecl(env_a(), var())));
  // Undetermined covers three situations: a variable, a declared type with neither constructors
  // nor an expansion, and a path with no declaration. An arrow, by contrast, can be ruled out for
  // certain.
  EXPECT_TRUE(std::holds_alternative<Undetermined_declaration>(
      extract_concrete_typedecl(env_a(), constr("M.abstract"))));
  EXPECT_TRUE(std::holds_alternative<Undetermined_declaration>(
      extract_concrete_typedecl(env_a(), constr("M.unknown"))));
  EXPECT_TRUE(std::holds_alternative<Not_a_constructor>(
      extract_concrete_typedecl(env_a(), arrow(var(), var()))));
  // A polymorphic type without variables is looked through to its body.
  EXPECT_TRUE(std::holds_alternative<Concrete_declaration>(
      extract_concrete_typedecl(env_a(), poly(constr("M.v"), {}))));
}

TEST_F(CtypeExpand, DeclarationTests) {
  using namespace test::types;
  using test::types::var;
  type_expr* g = gen(var());
  // The parameter itself is the body, so expanding gives a generic variable. M.nongen has
  // variables too, but not generic ones, and is refused.
  abbreviate("M.gen", g, g);
  abbreviate("M.nongen", var(), var());
  // Declarations are handed out as pointers to const, so the private flag is set on a copy.
  auto with = [](const Types::type_declaration* d, Asttypes::private_flag p) {
    Types::type_declaration copy = *d;
    copy.type_private = p;
    return make(std::move(copy));
  };
  // Same manifest type as M.pubgen, a generic variable; only the private flag separates them, and
  // generic_private_abbrev must accept this one alone. Neither is in pub, so generic_abbrev says
  // no to both.
  abbrevs_.decls["M.privgen"] = with(type_decl({}, constant_node<Types::Type_abstract>(), g),
                                     Asttypes::private_flag::Private);
  abbrevs_.decls["M.pubgen"] = type_decl({}, constant_node<Types::Type_abstract>(), g);
  abbrevs_.decls["M.open"] = type_decl({}, constant_node<Types::Type_open>());
  abbrevs_.decls["M.abstract"] = type_decl({});
  // These two names stand for predefined types below. int has no manifest type and is contractive,
  // while alias, which has one, is not. M.abstract has no manifest type either but is not
  // predefined, and so is not contractive.
  abbrevs_.decls["int"] = type_decl({});
  abbrevs_.decls["alias"] = type_decl({}, constant_node<Types::Type_abstract>(), constr("int"));
  struct {
    const Path::t* path;
    bool generic, generic_private, contractive;
  } cases[] = {
      {path("M.gen"), true, false, false},
      {path("M.nongen"), false, false, false},
      {path("M.privgen"), false, true, false},
      {path("M.pubgen"), false, false, false},
      {path("M.open"), false, false, true},
      {path("M.abstract"), false, false, false},
      {path("M.unknown"), false, false, false},
      {Path::ident(Ident::create_predef("int")), false, false, true},
      {Path::ident(Ident::create_predef("alias")), false, false, false},
  };
  // The three tests run on every path, so a row also checks that the other two refuse what one
  // accepts.
  for (const auto& k : cases) {
    EXPECT_EQ(generic_abbrev(env_a(), k.path), k.generic) << Path::name(k.path);
    EXPECT_EQ(generic_private_abbrev(env_a(), k.path), k.generic_private) << Path::name(k.path);
    EXPECT_EQ(is_contractive(env_a(), k.path), k.contractive) << Path::name(k.path);
  }
}

}  // namespace
}  // namespace tavik::ctype_expand_test
