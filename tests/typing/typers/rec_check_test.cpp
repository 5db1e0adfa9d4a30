// The check of recursive value definitions: modes and usage environments, size classes, the
// judgements of expressions, modules and classes, and which right-hand sides are accepted.
#include "tavik/typing/typers/rec_check.h"

#include <gtest/gtest.h>

#include <memory>
#include <span>
#include <string>
#include <vector>

#include "tests/support/expression_typer.h"
#include "tests/support/global_state.h"
#include "tests/support/pattern_typer.h"
#include "tavik/typing/typedtree/typedtree_patterns.h"
#include "tavik/typing/types/ident.h"
#include "tavik/typing/types/path.h"
#include "tavik/typing/types/typing_arena.h"

namespace tavik::rec_check_test {
namespace {

namespace T = Typedtree;
using namespace Rec_check;
using enum Mode::t;

// ---- Modes and usage environments ----

TEST(Rec_check_modes, ComposeAndJoin) {
  // The modes stand in order of rank, so an index into this array is also the rank of its mode and
  // its row or column number in the table. Reordering the entries would break all three checks in
  // the loop.
  const Mode::t all[] = {Unused, Delayed, Guarded, Returned, Dereferenced};
  // Rows: outer mode; columns: inner mode.
  const Mode::t table[5][5] = {
      {Unused, Unused, Unused, Unused, Unused},
      {Unused, Delayed, Delayed, Delayed, Delayed},
      {Unused, Delayed, Guarded, Guarded, Dereferenced},
      {Unused, Delayed, Guarded, Returned, Dereferenced},
      {Unused, Dereferenced, Dereferenced, Dereferenced, Dereferenced},
  };
  // Both orders of each pair are tried because compose is not symmetric: Delayed outside
  // Dereferenced gives Delayed (row 1, column 4), while Dereferenced outside Delayed gives
  // Dereferenced (row 4, column 1). Unused on either side gives Unused.
  for (int o = 0; o < 5; ++o)
    for (int i = 0; i < 5; ++i) {
      EXPECT_EQ(Mode::compose(all[o], all[i]), table[o][i]) << o << " " << i;
      // Join takes the higher rank, so the order of its arguments does not matter and Unused is
      // neutral: Unused with Guarded is all[max(0, 2)], which is Guarded.
      EXPECT_EQ(Mode::join(all[o], all[i]), all[std::max(o, i)]);
      EXPECT_EQ(Mode::rank(all[o]), o);
    }
}

// Google Test builds a new fixture for each test, so the identifiers are created anew each time.
// They are compared by identity and not by name, and the tests reuse these three pointers
// throughout.
class Rec_check_env : public test::Fresh_state {
 protected:
  const Ident::t* x = Ident::create_local("x");
  const Ident::t* y = Ident::create_local("y");
  const Ident::t* z = Ident::create_local("z");
};

TEST_F(Rec_check_env, Operations) {
  // Here x is Returned, y is Delayed and z has no entry, which gives the checks below one
  // identifier that counts as unguarded, one that is merely dependent and one that is absent.
  const Usage_env::t e =
      Usage_env::join(Usage_env::single(x, Returned), Usage_env::single(y, Delayed));
  // Looking up an absent identifier is not an error: it reads as Unused, just like an entry whose
  // mode is Unused.
  EXPECT_EQ(Usage_env::find(z, e), Unused);
  EXPECT_EQ(Usage_env::find(x, Usage_env::remove(x, e)), Unused);
  EXPECT_TRUE(Usage_env::equal(Usage_env::join(e, Usage_env::empty()), e));
  EXPECT_TRUE(Usage_env::equal(Usage_env::join(Usage_env::empty(), e), e));
  // Joining raises an entry to the higher mode, here from Returned to Dereferenced. The next check
  // puts the lower mode on the left, so a join that simply kept its first or its last argument
  // would fail one of the two.
  EXPECT_EQ(Usage_env::find(x, Usage_env::join(e, Usage_env::single(x, Dereferenced))),
            Dereferenced);
  EXPECT_EQ(Usage_env::find(x, Usage_env::join(Usage_env::single(x, Delayed), e)), Returned);

  // Composing under Unused keeps the identifiers: nothing is used, yet the map is not empty.
  const Usage_env::t unused = Usage_env::compose(Unused, e);
  EXPECT_TRUE(Usage_env::unguarded(unused, {x, y}).empty());
  EXPECT_TRUE(Usage_env::dependent(unused, {x, y}).empty());
  // Equality tells an entry of Unused from a missing entry although find returns the same for
  // both. The show helper of the second fixture relies on this difference to print "Unused" or
  // "-".
  EXPECT_FALSE(Usage_env::equal(unused, Usage_env::empty()));
  // Composition applies the outer mode to each entry on its own: Guarded over Delayed stays
  // Delayed, whereas Guarded over Returned drops to Guarded.
  EXPECT_EQ(Usage_env::find(y, Usage_env::compose(Guarded, e)), Delayed);
  EXPECT_EQ(Usage_env::find(x, Usage_env::compose(Guarded, e)), Guarded);

  using ids = std::vector<const Ident::t*>;
  // The result follows the order and the repetitions of the list passed in, not those of the map,
  // so x comes out twice. The absent z is dropped, and so is y, since a Delayed use is not an
  // unguarded one.
  EXPECT_EQ(Usage_env::unguarded(e, {z, x, y, x}), (ids{x, x}));
  // Dependent is the wider question: a Delayed use counts too, so y is now in the result, ahead of
  // x as in the argument.
  EXPECT_EQ(Usage_env::dependent(e, {y, z, x}), (ids{y, x}));
  EXPECT_TRUE(Usage_env::unguarded(e, {}).empty());
  EXPECT_TRUE(Usage_env::dependent(e, {}).empty());

  // Take returns the mode and the environment without that entry in one step, which is what a
  // binding needs: it reads how its variable is used and keeps the variable from leaking out of
  // its scope.
  auto [mode, rest] = Usage_env::take(y, e);
  EXPECT_EQ(mode, Delayed);
  EXPECT_TRUE(Usage_env::equal(rest, Usage_env::single(x, Returned)));
  // Removing z, which has no entry, is harmless, and the result is truly empty rather than a map
  // of Unused entries.
  EXPECT_TRUE(Usage_env::equal(Usage_env::remove_list({x, y, z}, e), Usage_env::empty()));
}

TEST_F(Rec_check_env, Combinators) {
  // With no element to judge, each combinator must give the empty environment whatever the mode,
  // so that an empty list or a missing option adds no dependency to the construct around it.
  const std::vector<int> none;
  for (Mode::t m : {Unused, Delayed, Guarded, Returned, Dereferenced}) {
    EXPECT_TRUE(Usage_env::equal(empty()(m), Usage_env::empty()));
    EXPECT_TRUE(Usage_env::equal(join({})(m), Usage_env::empty()));
    EXPECT_TRUE(Usage_env::equal(list([](int) { return empty(); }, none)(m), Usage_env::empty()));
    EXPECT_TRUE(Usage_env::equal(Rec_check::array([](int) { return empty(); }, none)(m),
                                 Usage_env::empty()));
    EXPECT_TRUE(Usage_env::equal(option([](int) { return empty(); }, std::optional<int>())(m),
                                 Usage_env::empty()));
  }
  // These two probes record the very mode they are called with, so looking up x or y afterwards
  // shows which mode a combinator passed down.
  const term_judgement jx = [this](Mode::t m) { return Usage_env::single(x, m); };
  const term_judgement jy = [this](Mode::t m) { return Usage_env::single(y, m); };
  // (j << a) << b in m is j in the composition of (m with b) with a.
  EXPECT_EQ(Usage_env::find(x, ((jx << Returned) << Guarded)(Returned)), Guarded);
  // The operator applied last composes first: Returned with Dereferenced is Dereferenced, and that
  // with Delayed is still Dereferenced. In the next check the two are swapped, and Returned with
  // Delayed is Delayed, which Dereferenced inside it cannot raise.
  EXPECT_EQ(Usage_env::find(x, ((jx << Delayed) << Dereferenced)(Returned)), Dereferenced);
  EXPECT_EQ(Usage_env::find(x, ((jx << Dereferenced) << Delayed)(Returned)), Delayed);

  // The joined judgements receive the same outer mode independently: x gets Guarded composed with
  // Dereferenced, which is Dereferenced, while y keeps the plain Guarded.
  const Usage_env::t both = join({jx << Dereferenced, jy})(Guarded);
  EXPECT_EQ(Usage_env::find(x, both), Dereferenced);
  EXPECT_EQ(Usage_env::find(y, both), Guarded);
  EXPECT_EQ(Usage_env::find(x, remove_ids({x}, jx)(Returned)), Unused);
  EXPECT_EQ(Usage_env::find(y, remove_id(x, join({jx, jy}))(Returned)), Returned);
  EXPECT_EQ(Usage_env::find(x, list([&](int) { return jx; }, std::vector<int>{1, 2})(Delayed)),
            Delayed);

  // A binding of x over a scope: the scope's uses of x decide how the binding's own code runs.
  const binding_judgement bind_x = [this](Mode::t m, const Usage_env::t& scope) {
    // Here z stands for whatever the bound code uses. Since x is taken out of the scope's
    // environment before the join, it does not appear in the result, and its mode there is
    // composed with m to give the mode of z.
    auto [used, rest] = Usage_env::take(x, scope);
    return Usage_env::join(Usage_env::single(z, Mode::compose(m, used)), rest);
  };
  // The right-hand judgement runs first and its environment becomes the scope handed to bind_x.
  // Both x and y are Returned in it, so z gets Returned composed with Returned, and y passes
  // through untouched.
  const Usage_env::t scoped = (bind_x >> join({jx, jy}))(Returned);
  EXPECT_EQ(Usage_env::find(z, scoped), Returned);
  EXPECT_EQ(Usage_env::find(x, scoped), Unused);
  EXPECT_EQ(Usage_env::find(y, scoped), Returned);
}

// ---- Typed trees from source ----

class Rec_check_test : public test::Fresh_state {
 protected:
  // The order matters: the base fixture is set up first, then the declarations are typed, and the
  // expression typer is built last from the typer that holds them.
  void SetUp() override {
    Fresh_state::SetUp();
    types = std::make_unique<test::pattern_typer>();
    // The types are picked for contrast. The unboxed u and ur add no block, so `U x` leaves x
    // Returned where `S x` makes it Guarded. The fields of fr are all floats, so their values are
    // read when the record is built. The externals ref and two name the same primitive and differ
    // in their number of arguments.
    types->declare(
        "type r = { re : int; mutable rm : int }\n"
        "type fr = { f1 : float; f2 : float }\n"
        "type u = U of int [@@unboxed]\n"
        "type ur = { ur : int } [@@unboxed]\n"
        "type o = N | S of int\n"
        "exception E of int\n"
        "external ref : 'a -> 'a = \"%makemutable\"\n"
        "external two : 'a -> 'a -> 'a = \"%makemutable\"");
    typer = std::make_unique<test::expression_typer>(*types);
  }

  const T::expression* exp(std::string_view source) { return typer->expression(source); }
  const Ident::t* free(std::string_view name) { return typer->free(name); }

  // The modes of `names` when `source` is judged in mode `context`.
  struct mode_row {
    // A name in the list is a free value, a free module when it starts with "M:", or a variable
    // bound by the source when it starts with "^". The expected text is one "name=mode" for each,
    // in list order and separated by spaces, with "-" for a name that has no entry.
    const char* source;
    Mode::t context;
    std::vector<std::string> names;
    const char* expected;
  };
  void check(std::span<const mode_row> rows) {
    for (const mode_row& r : rows)
      EXPECT_EQ(modes(r.source, r.context, r.names), r.expected) << r.source;
  }

  // The mode of each name, free in `source` or bound by it, when it is judged in mode m.
  std::string modes(std::string_view source, Mode::t m, std::vector<std::string> names) {
    // The source has to be typed before show looks up the names, because a "^" name refers to a
    // variable that this source binds.
    const Usage_env::t env = expression(exp(source), m);
    return show(env, names);
  }
  std::string show(const Usage_env::t& env, const std::vector<std::string>& names) {
    // The array is indexed by Mode::rank, so its order must stay that of the ranks.
    static const char* const mode_names[] = {"Unused", "Delayed", "Guarded", "Returned",
                                             "Dereferenced"};
    std::string out;
    for (const std::string& name : names) {
      const Ident::t* id = name.starts_with("M:")  ? typer->free_module(name.substr(2))
                           : name.starts_with("^") ? typer->bound(name.substr(1))
                                                   : free(name);
      if (!out.empty()) out += " ";
      // The mem test comes first because find alone would report Unused for an absent name as
      // well. `M.x` judged in Unused shows the difference: the module still has an entry and
      // prints as "Unused", not "-".
      out += name + "=" + (env.mem(id) ? mode_names[Mode::rank(Usage_env::find(id, env))] : "-");
    }
    return out;
  }

  // Members are destroyed in reverse order, so typer goes before the types it was built from.
  std::unique_ptr<test::pattern_typer> types;
  std::unique_ptr<test::expression_typer> typer;
};

// ---- Size classes ----

TEST_F(Rec_check_test, SizeClasses) {
  struct row {
    const char* source;
    size_class expected;
  };
  // Static means that the size of the value is known without running code that depends on its
  // contents. `S (f x)` is a block whatever f returns, but `U (f x)` is the result of f itself and
  // so Dynamic. An application with an omitted argument builds a closure and is Static, whereas `f
  // x` is Dynamic. A conditional or a match is Dynamic even if its branches are all tuples, and a
  // variable bound by a `let` takes the class of its definition.
  const row rows[] = {
      {"let f = fun z -> z in f", size_class::Static},
      {"let f = if c then a else b in f", size_class::Dynamic},
      {"let (a, b) = p in a", size_class::Dynamic},
      // Each binding is classified before any of its `let` is added.
      {"let rec a = fun z -> z and b = a in b", size_class::Dynamic},
      {"let a = (1, 2) in let b = a in b", size_class::Static},
      {"x", size_class::Dynamic},
      {"U (f x)", size_class::Dynamic},
      {"U (x, y)", size_class::Static},
      {"{ ur = f x }", size_class::Dynamic},
      {"{ ur = (x, y) }", size_class::Static},
      {"S (f x)", size_class::Static},
      {"ref (f x)", size_class::Static},
      {"two [%omitted] (f x)", size_class::Static},
      {"f ~l:[%omitted] x", size_class::Static},
      {"f x", size_class::Dynamic},
      {"lazy (f x)", size_class::Static},
      {"new c", size_class::Static},
      {"object method m = f x end", size_class::Static},
      {"(module M)", size_class::Static},
      {"(f x; (1, 2))", size_class::Static},
      {"let open M in let module N = M in (1, 2)", size_class::Static},
      {"if c then (1, 2) else (3, 4)", size_class::Dynamic},
      {"match x with _ -> (1, 2)", size_class::Dynamic},
      {"r.re", size_class::Dynamic},
      {"[| 1 |]", size_class::Static},
      {"fun z -> z", size_class::Static},
  };
  for (const row& r : rows) EXPECT_EQ(classify_expression(exp(r.source)), r.expected) << r.source;
}

TEST_F(Rec_check_test, SizeClassesOfPathsAndReferences) {
  // The tuple is a way to type both externals in one expression and reach their value descriptions
  // through its parts.
  const T::expression* e = exp("(ref, two)");
  const auto& parts = as<T::Texp_tuple>(e->exp_desc)->exps;
  EXPECT_TRUE(is_ref(as<T::Texp_ident>(parts[0]->exp_desc)->desc));
  EXPECT_FALSE(is_ref(as<T::Texp_ident>(parts[1]->exp_desc)->desc));  // of two arguments
  const Ident::t* m = Ident::create_local("m");
  const size_env env = Ident::add(m, size_class::Static, size_env());
  EXPECT_EQ(classify_path(env, Path::ident(m)), size_class::Static);
  // A known class for m says nothing about its components, so a dotted path is Dynamic. The last
  // check uses a second identifier also named "m": it has no entry in the environment, and an
  // unknown identifier is Dynamic as well.
  EXPECT_EQ(classify_path(env, Path::dot(Path::ident(m), "x")), size_class::Dynamic);
  EXPECT_EQ(classify_path(env, Path::ident(Ident::create_local("m"))), size_class::Dynamic);
}

// ---- Judgements of expressions ----

TEST_F(Rec_check_test, ExpressionModes) {
  // Some rows come in pairs. `[| x |]` dereferences x because an element of unknown type must be
  // inspected in case it is a float, while a neighbour of type int or string settles the question
  // and leaves x Guarded. `lazy x` passes its context on to the variable, but `lazy (x; y)`
  // suspends the sequence, so both are Delayed; judged in Dereferenced, y is Dereferenced again,
  // as that mode absorbs Delayed. A `let*` body is handed over as a function, hence f is Delayed
  // there.
  const mode_row rows[] = {
      {"fun y -> f y", Returned, {"f", "y"}, "f=Delayed y=-"},
      {"function S y -> f y | N -> g", Guarded, {"f", "g"}, "f=Delayed g=Delayed"},
      {"f x ~l:y", Returned, {"f", "x", "y"}, "f=Dereferenced x=Dereferenced y=Dereferenced"},
      {"f ~l:[%omitted] x", Returned, {"f", "x"}, "f=Guarded x=Guarded"},
      {"f x", Delayed, {"f", "x"}, "f=Delayed x=Delayed"},
      {"(x, 1)", Returned, {"x"}, "x=Guarded"},
      {"`A x", Returned, {"x"}, "x=Guarded"},
      {"S x", Returned, {"x"}, "x=Guarded"},
      {"U x", Returned, {"x"}, "x=Returned"},
      {"E x", Returned, {"x"}, "x=Guarded"},
      {"{ ur = x }", Returned, {"x"}, "x=Returned"},
      {"{ re = x; rm = f y }", Returned, {"x", "f"}, "x=Guarded f=Dereferenced"},
      {"{ f1 = x; f2 = 1. }", Returned, {"x"}, "x=Dereferenced"},
      {"{ b with re = x }", Returned, {"b", "x"}, "b=Dereferenced x=Guarded"},
      {"b.re", Returned, {"b"}, "b=Dereferenced"},
      {"b.rm <- x", Delayed, {"b", "x"}, "b=Delayed x=Delayed"},
      {"b.rm <- x", Guarded, {"b", "x"}, "b=Dereferenced x=Dereferenced"},
      {"[| x; \"s\" |]", Returned, {"x"}, "x=Guarded"},
      {"[| x; 1 |]", Returned, {"x"}, "x=Guarded"},
      {"[| x; 1. |]", Returned, {"x"}, "x=Dereferenced"},
      {"[| x |]", Returned, {"x"}, "x=Dereferenced"},
      {"ref x", Returned, {"x"}, "x=Guarded"},
      {"lazy x", Returned, {"x"}, "x=Returned"},
      {"lazy (x; y)", Returned, {"x", "y"}, "x=Delayed y=Delayed"},
      {"lazy (x; y)", Dereferenced, {"y"}, "y=Dereferenced"},
      {"if c then a else b", Returned, {"c", "a", "b"}, "c=Dereferenced a=Returned b=Returned"},
      {"(a; b)", Returned, {"a", "b"}, "a=Guarded b=Returned"},
      {"while c do b done", Returned, {"c", "b"}, "c=Dereferenced b=Guarded"},
      {"for i = a to b do c done",
       Returned,
       {"a", "b", "c"},
       "a=Dereferenced b=Dereferenced c=Guarded"},
      {"o#m", Returned, {"o"}, "o=Dereferenced"},
      {"assert c", Guarded, {"c"}, "c=Dereferenced"},
      {"M.x", Guarded, {"M:M"}, "M:M=Dereferenced"},
      {"M.x", Delayed, {"M:M"}, "M:M=Delayed"},
      {"M.x", Unused, {"M:M"}, "M:M=Unused"},
      {"let* p = a and* q = b in f p q",
       Returned,
       {"let*", "and*", "a", "b", "f", "^p"},
       "let*=Dereferenced and*=Dereferenced a=Dereferenced b=Dereferenced f=Delayed ^p=-"},
      {"try f x with E y -> y | _ -> z",
       Returned,
       {"f", "z", "^y"},
       "f=Dereferenced z=Returned ^y=-"},
  };
  check(rows);
}

TEST_F(Rec_check_test, MatchModes) {
  // The scrutinee is evaluated in any case, so it is at least Guarded once there is a case, even
  // with `_`. A constructor pattern inspects it and makes it Dereferenced, also as one side of an
  // or-pattern whose variable goes unused. A use in a `when` guard counts like one in the body: `g
  // y` dereferences y, and therefore x.
  struct row {
    const char* source;
    const char* expected;
  };
  // In mode Returned: the scrutinee is used as the cases use the value they match.
  const row rows[] = {
      {"match x with y -> y", "x=Returned g=- ^y=-"},
      {"match x with y -> (y, 1)", "x=Guarded g=- ^y=-"},
      {"match x with S y -> y | N -> 0", "x=Dereferenced g=- ^y=-"},
      {"match x with _ -> 0", "x=Guarded g=- ^y=-"},
      {"match x with y when g y -> 0", "x=Dereferenced g=Dereferenced ^y=-"},
      {"match x with exception y -> 0 | _ -> 1", "x=Guarded g=- ^y=-"},
      {"match x with (S _ | y) -> 0", "x=Dereferenced g=- ^y=-"},
  };
  for (const row& r : rows)
    EXPECT_EQ(modes(r.source, Returned, {"x", "g", "^y"}), r.expected) << r.source;

  // With no case, the scrutinee is judged in Unused.
  const T::expression* one = exp("match x with _ -> 0");
  // The node is copied and given an empty list of cases while it keeps the typed scrutinee, so the
  // free x is still the identifier that show looks up. The entry stays in the environment as
  // "Unused" instead of vanishing.
  T::expression none = *one;
  none.exp_desc = Typing_arena::current().make(T::Texp_match{
      .exp = as<T::Texp_match>(one->exp_desc)->exp, .cases = {}, .partial = T::partial::Total});
  EXPECT_EQ(show(expression(&none, Returned), {"x"}), "x=Unused");
}

TEST_F(Rec_check_test, BindingModes) {
  // An unused variable does not make its definition free: in `let y = x in 0` the definition still
  // runs, so x is Guarded. In a recursive group the modes travel through the bindings: `g a`
  // inside a's own definition makes a Dereferenced, which turns the Guarded x beside it into
  // Dereferenced, while `fun () -> a` is a mere Delayed use and leaves x Guarded. A field read
  // such as `N.y` dereferences the whole module N and with it the x stored inside.
  const mode_row rows[] = {
      // A variable returned by the body passes the context's mode on to the bound expression.
      {"let y = x in y", Returned, {"x", "^y"}, "x=Returned ^y=-"},
      {"let y = x in y", Guarded, {"x"}, "x=Guarded"},
      {"let y = x in 0", Returned, {"x"}, "x=Guarded"},
      {"let S y = x in y", Returned, {"x"}, "x=Dereferenced"},
      {"let y = x and z = f w in (y, z)", Returned, {"x", "f"}, "x=Guarded f=Dereferenced"},
      // The first binding uses the second in Dereferenced, so whatever the second uses too.
      {"let rec a = f b and b = (x, 1) in a",
       Returned,
       {"f", "x", "^a", "^b"},
       "f=Dereferenced x=Dereferenced ^a=- ^b=-"},
      {"let rec a = (b, 1) and b = (x, 1) in a", Returned, {"x"}, "x=Guarded"},
      {"let rec a = (x, g a) in 0", Returned, {"x", "g"}, "x=Dereferenced g=Dereferenced"},
      {"let rec a = (x, fun () -> a) in 0", Returned, {"x"}, "x=Guarded"},
      {"let exception X in (X, w)", Returned, {"^X", "w"}, "^X=- w=Guarded"},
      {"let module N = struct let y = x end in N.y", Returned, {"x", "^N"}, "x=Dereferenced ^N=-"},
      {"let module N = struct let y = x end in 0", Returned, {"x"}, "x=Guarded"},
      {"let module _ = struct let y = x end in 0", Returned, {"x"}, "x=Guarded"},
      {"let open struct let y = x end in y", Returned, {"x", "^y"}, "x=Guarded ^y=-"},
      {"let open M in y", Returned, {"M:M", "y"}, "M:M=Returned y=Returned"},
      {"(module struct let y = x;; f z end)",
       Returned,
       {"x", "f", "z"},
       "x=Guarded f=Dereferenced z=Dereferenced"},
  };
  check(rows);
}

// ---- Judgements of modules and classes ----

TEST_F(Rec_check_test, ModuleModes) {
  // The rows judge the module expression on the right of `module M =`. A functor's body is Delayed
  // until it is applied, whereas applying a functor dereferences both the functor and its
  // argument. A structure stores its values, so a plain `let z = x` leaves x Guarded until
  // something reads through the module, as `N.z` does.
  struct row {
    const char* source;
    std::vector<std::string> names;
    const char* expected;
  };
  // In mode Returned.
  const row rows[] = {
      {"module M = functor (X : S) -> struct let y = f x end", {"f", "x"}, "f=Delayed x=Delayed"},
      {"module M = struct let _ = 0;; x;; f y end",
       {"x", "f", "y"},
       "x=Guarded f=Dereferenced y=Dereferenced"},
      {"module M = struct module N = struct let z = x end let w = N.z end",
       {"x", "^N"},
       "x=Dereferenced ^N=-"},
      {"module M = struct module N = struct let z = x end end", {"x"}, "x=Guarded"},
      {"module M = struct include struct let z = x end let w = (z, 1) end",
       {"x", "^z"},
       "x=Guarded ^z=-"},
      {"module M = struct open struct let z = x end let w = (z, 1) end",
       {"x", "^z"},
       "x=Guarded ^z=-"},
      {"module M = struct module rec A : sig end = struct let a = B.b end "
       "and B : sig end = struct let b = x end let y = A.a end",
       {"x", "^A", "^B"},
       "x=Guarded ^A=- ^B=-"},
      {"module M = struct exception X let y = (X, w) end", {"^X", "w"}, "^X=- w=Guarded"},
      {"module M = struct class c = object method m = f x end let o = new c end",
       {"f", "x", "^c"},
       "f=Dereferenced x=Dereferenced ^c=-"},
      {"module M = F (struct let y = x end)", {"M:F", "x"}, "M:F=Dereferenced x=Dereferenced"},
      {"module M = (val e)", {"e"}, "e=Returned"},
      {"module M = N", {"M:N"}, "M:N=Returned"},
  };
  for (const row& r : rows)
    EXPECT_EQ(show(modexp(typer->module(r.source), Returned), r.names), r.expected) << r.source;
}

TEST_F(Rec_check_test, ModulesUnderCoercions) {
  Arena& a = Typing_arena::current();
  // On its own this body gives x=Guarded in mode Returned, so any other mode in the table below
  // comes from the coercion.
  const T::module_expr* body = typer->module("module M = struct let y = x end");
  const T::module_coercion* identity = constant_node<T::Coerce_identity>();
  // An empty structure coercion is enough: the mode depends on the kind of the coercion, which has
  // to read the fields of the module to build the new one.
  const T::module_coercion* structure =
      a.make(T::Coerce_structure{.components = {}, .aliases = {}});
  const Path::t* n = Path::ident(typer->free_module("N"));
  const Path::t* p = Path::ident(typer->free_module("P"));
  auto alias = [&](const Path::t* path, const T::module_coercion* inner) {
    return a.make(T::Coerce_alias{.env = nullptr, .path = path, .coercion = inner});
  };
  struct row {
    const T::module_coercion* coercion;
    const char* expected;
  };
  const row rows[] = {
      {identity, "x=Guarded M:N=- M:P=-"},
      {structure, "x=Dereferenced M:N=- M:P=-"},
      {a.make(T::Coerce_functor{.arg = identity, .res = identity}), "x=Dereferenced M:N=- M:P=-"},
      {a.make(T::Coerce_primitive{
           .pc_desc = nullptr, .pc_type = nullptr, .pc_env = nullptr, .pc_loc = Location::none}),
       "x=Unused M:N=- M:P=-"},
      // Only the aliased path is judged, the innermost alias's.
      {alias(n, identity), "x=- M:N=Returned M:P=-"},
      {alias(n, alias(p, structure)), "x=- M:N=- M:P=Dereferenced"},
  };
  // Every coercion is judged twice, once as part of a constraint node and once by calling coercion
  // directly, and both ways must agree with the same expected text.
  for (const row& r : rows) {
    T::module_expr constrained = *body;
    constrained.mod_desc =
        a.make(T::Tmod_constraint{.mod = body,
                                  .mty = nullptr,
                                  .constraint = constant_node<T::Tmodtype_implicit>(),
                                  .coercion = r.coercion});
    EXPECT_EQ(show(modexp(&constrained, Returned), {"x", "M:N", "M:P"}), r.expected);
    // The lambda is how coercion judges the module underneath: it passes in the mode the coercion
    // imposes and gets back the body's judgement under it. For an alias the lambda's result does
    // not show up at all, hence "x=-", whereas a primitive judges the body in Unused and leaves
    // "x=Unused".
    EXPECT_EQ(show(coercion(r.coercion, [&](Mode::t m) { return modexp(body) << m; })(Returned),
                   {"x", "M:N", "M:P"}),
              r.expected);
  }
}

TEST_F(Rec_check_test, ClassModes) {
  // Objects and their methods are judged in Dereferenced, which absorbs the delay of a function,
  // so f is Dereferenced even in `fun () -> f v`. A class that is itself a function stays Delayed.
  // In the last row the method uses its own copy of y, so the variable of the `let` looks unused
  // and x is merely Guarded.
  struct row {
    const char* source;
    std::vector<std::string> names;
    const char* expected;
  };
  // The last class of each definition, in mode Returned.
  const row rows[] = {
      {"class c = fun y -> object method m = f y end", {"f", "^y"}, "f=Delayed ^y=-"},
      {"class d = object end and c = object inherit d end", {"^d"}, "^d=Dereferenced"},
      {"class d = object end and c = d x", {"^d", "x"}, "^d=Dereferenced x=Dereferenced"},
      {"class c = object method virtual m : int val virtual v : int end", {"x"}, "x=-"},
      {"class c = object initializer f x end", {"f", "x"}, "f=Dereferenced x=Dereferenced"},
      {"class c = object val v = x method m = fun () -> f v end",
       {"x", "f", "^v"},
       "x=Dereferenced f=Dereferenced ^v=Dereferenced"},
      {"class c = object val v = 0 method m = {< v = x >} method n = v <- y end",
       {"x", "y"},
       "x=Dereferenced y=Dereferenced"},
      // The body sees the `let`'s variables again under identifiers of their own.
      {"class c = let y = x in object method m = y end", {"x", "^y"}, "x=Guarded ^y=Dereferenced"},
  };
  // Taking the last class allows a row to declare a helper class such as d before the one under
  // test.
  for (const row& r : rows)
    EXPECT_EQ(show(class_expr(typer->classes(r.source).back()->ci_expr, Returned), r.names),
              r.expected)
        << r.source;
  // An immediate object behaves like a class structure here: the uses inside its methods are
  // Dereferenced even below a function.
  EXPECT_EQ(modes("object method m = fun () -> f x end", Returned, {"f", "x"}),
            "f=Dereferenced x=Dereferenced");
}

// ---- Acceptance ----

TEST_F(Rec_check_test, RecursiveDefinitions) {
  struct row {
    const char* source;
    std::vector<bool> accepted;  // per binding
  };
  // The rows follow from the size class and the modes together. A Static definition may use the
  // group's names where they are Guarded or Delayed, as in `1 :: l`, but not where they are
  // Returned or Dereferenced. A Dynamic one may not depend on them at all: the conditional holding
  // `fun () -> x` is refused although that use is Delayed, and the one that mentions just a and b
  // is accepted.
  const row rows[] = {
      {"let rec f = fun n -> f (f n)", {true}},
      {"let rec x = x + 1", {false}},
      {"let rec l = 1 :: l", {true}},
      {"let rec x = (x, x) and y = S y", {true, true}},
      {"let rec r = { re = 1; rm = r.re }", {false}},
      {"let rec r = { re = g r; rm = 0 }", {false}},
      {"let rec r = { ur = r }", {false}},
      {"let rec r = (fun r -> { re = 1; rm = 2 }) r", {false}},
      {"let rec f = { f1 = g f; f2 = 1. }", {false}},
      {"let rec x = x", {false}},
      {"let rec u = U u", {false}},
      {"let rec x = x.re", {false}},
      {"let rec x = f x", {false}},
      {"let rec p = g ~a:[%omitted] p", {true}},
      {"let rec z = lazy (force z)", {true}},
      {"let rec z = lazy z", {false}},
      {"let rec x = if c then (fun () -> x) else h", {false}},
      {"let rec x = if c then a else b", {true}},
      {"let rec x = let g = fun () -> x in g", {true}},
      {"let rec x = let g = if c then (fun () -> x) else h in g", {false}},
      {"let rec a = b and b = (a, 1)", {false, true}},
      {"let rec a = (b, 1) and b = Some a", {true, true}},
      {"let rec x = (y.re, x)", {true}},
      {"let rec x = ref x", {true}},
      {"let rec x = [| x |] and y = [| \"s\"; y |]", {false, true}},
      {"let rec m = (module struct let v = m end)", {true}},
      {"let rec m = (module struct let v = m.re end)", {false}},
      {"let rec o = object method self = o end", {false}},
      {"let rec x = match y with _ -> fun () -> x", {false}},
  };
  for (const row& r : rows) {
    const arena_list<const T::value_binding*> vbs = typer->bindings(r.source);
    // The names of the whole group are gathered before any binding is checked, because a
    // definition may depend on a later one: in `a = b and b = (a, 1)` the first is refused for its
    // use of b.
    const std::vector<const Ident::t*> ids = T::let_bound_idents(vbs);
    std::vector<bool> accepted;
    // Bindings are judged one by one against the same names, so a single group can hold both
    // accepted and refused ones.
    for (const T::value_binding* vb : vbs)
      accepted.push_back(is_valid_recursive_expression(ids, vb->vb_expr));
    EXPECT_EQ(accepted, r.accepted) << r.source;
  }
}

TEST_F(Rec_check_test, RecursiveClasses) {
  struct row {
    const char* source;
    std::vector<bool> accepted;  // per class
  };
  // Acceptance asks what runs while the class is being defined. A `let` in front of the object
  // runs then, so `new c` there is refused unless a function delays it or the class takes a
  // parameter first. A method may create its own class, although ClassModes shows class_expr
  // giving uses inside methods the mode Dereferenced, so the two functions do not treat methods
  // alike.
  const row rows[] = {
      {"class c = let o = new c in object end", {false}},
      {"class c = let f = fun () -> new c in object end", {true}},
      {"class c = object method m = new c end", {true}},
      {"class c = fun x -> let o = new d in object end and d = object end", {true, true}},
      // Creating an object dereferences its class, even to store it.
      {"class c = let o = new d in object end and d = let p = (new c, 1) in object end",
       {false, false}},
      {"class c = (let o = new c in object end : object end)", {false}},
  };
  for (const row& r : rows) {
    const auto classes = typer->classes(r.source);
    // The identifiers of all the classes are collected first, since c may create d before d is
    // defined; in the fifth row each class is refused because of the other.
    std::vector<const Ident::t*> ids;
    for (const auto* ci : classes) ids.push_back(class_id(ci));
    std::vector<bool> accepted;
    for (const auto* ci : classes) accepted.push_back(is_valid_class_expr(ids, ci->ci_expr));
    EXPECT_EQ(accepted, r.accepted) << r.source;
  }
}

}  // namespace
}  // namespace tavik::rec_check_test
