// The printing environment and short paths: parameter correspondences, path sizes, the
// normalisation of abbreviations, the choice among candidate paths, the lazy walk over the
// environment and its reuse, and the printing environment put back after a printing function.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/support/global_state.h"
#include "tests/support/type_builder.h"
#include "tests/typing/env_sigs.h"
#include "tests/typing/idents.h"
#include "tavik/typing/env/env.h"
#include "tavik/typing/printing/printtyp_env.h"
#include "tavik/typing/printing/printtyp_naming.h"
#include "tavik/utils/clflags.h"
#include "tavik/utils/exn.h"

namespace tavik::printtyp_env_test {
namespace {

namespace P = Printtyp;
namespace tb = test::types;
using Types::type_expr;
using test::env_sigs::sig_builder;

// Turns a correspondence into text so that expectations can compare strings and failures can be
// read. Subst_map{{2, 0}} gives "map 2 0" and Subst_nth{1} gives "nth 1". Whatever is neither
// Subst_id nor Subst_nth is read as a Subst_map, so a further alternative would make std::get
// throw.
std::string subst_text(const P::param_subst& s) {
  if (std::holds_alternative<P::Subst_id>(s)) return "id";
  if (auto* n = std::get_if<P::Subst_nth>(&s)) return "nth " + std::to_string(n->n);
  std::string out = "map";
  for (int i : std::get<P::Subst_map>(s).l) out += " " + std::to_string(i);
  return out;
}

// Returns env extended with one type of abstract kind: a manifest makes it an abbreviation,
// std::nullopt leaves it without a body. The environment passed in stays as it was, so a caller
// that drops the result has added nothing.
const Env::t* with_type(const Ident::t* id, std::initializer_list<type_expr*> params,
                        std::optional<type_expr*> manifest, const Env::t* env) {
  return Env::add_type(false, id, tb::type_decl(params, constant_node<Types::Type_abstract>(), manifest),
                       env);
}

class PrinttypEnv : public test::Fresh_state {
 protected:
  // Tests here assign P::printing_env directly or leave a walked short-path map behind. Both are
  // globals, so they are put back before the next test can see them.
  void TearDown() override {
    P::printing_env = Env::empty();
    P::reset_short_paths();
  }
};

TEST_F(PrinttypEnv, ParameterCorrespondences) {
  type_expr* a = tb::var();
  type_expr* b = tb::var();
  type_expr* c = tb::var();
  std::vector<type_expr*> abc = {a, b, c};
  EXPECT_EQ(P::apply_subst(P::Subst_id{}, abc), abc);
  // The indices select and reorder: positions 2 and 0 of {a, b, c} give {c, a}. Subst_nth{1} below
  // selects one argument but still answers with a list, here {b}.
  EXPECT_EQ(P::apply_subst(P::Subst_map{{2, 0}}, abc), (std::vector<type_expr*>{c, a}));
  EXPECT_EQ(P::apply_subst(P::Subst_nth{1}, abc), std::vector<type_expr*>{b});
  // An empty argument list gives an empty result whatever the correspondence, so indices 3 and 5
  // are accepted here although the same kind of index is refused when there are arguments.
  for (const P::param_subst& s : {P::param_subst(P::Subst_id{}), P::param_subst(P::Subst_nth{3}),
                                  P::param_subst(P::Subst_map{{5}})})
    EXPECT_TRUE(P::apply_subst(s, {}).empty()) << subst_text(s);
  // A correspondence that does not fit its arguments is refused, not read past the end.
  EXPECT_THROW(P::apply_subst(P::Subst_nth{3}, abc), Invalid_argument);
  EXPECT_THROW(P::apply_subst(P::Subst_map{{0, -1}}, abc), Invalid_argument);

  EXPECT_EQ(subst_text(P::compose({1, 0}, P::Subst_id{})), "map 1 0");
  // The second correspondence picks entries out of the first list: positions 2 and 0 of {4, 2, 3}
  // hold 3 and 4, hence "map 3 4". In the same way Subst_nth{1} picks 2 out of {4, 2}, and finds
  // no position 1 in {4}.
  EXPECT_EQ(subst_text(P::compose({4, 2, 3}, P::Subst_map{{2, 0}})), "map 3 4");
  EXPECT_EQ(subst_text(P::compose({4, 2}, P::Subst_nth{1})), "nth 2");
  EXPECT_THROW(P::compose({4}, P::Subst_nth{1}), Invalid_argument);
  EXPECT_TRUE(P::is_nth(P::Subst_nth{0}));
  EXPECT_FALSE(P::is_nth(P::Subst_map{{0}}));

  EXPECT_EQ(P::index(abc, c), 2);
  EXPECT_EQ(P::index(abc, tb::link(b)), 1) << "by representative";
  EXPECT_THROW(P::index(abc, tb::var()), Not_found);
  EXPECT_TRUE(P::uniq({3, 1, 2}));
  EXPECT_FALSE(P::uniq({3, 1, 3}));
}

TEST_F(PrinttypEnv, PathSizes) {
  const Path::t* local = Path::ident(test::local("M", 5));
  const Path::t* scoped = Path::ident(test::scoped("M", 6, 7));
  struct row {
    const Path::t* path;
    int weight;
    // The scope is stored negated, so that of two paths with equal weight the one with the higher
    // scope has the smaller pair. The choice among candidates further down depends on this order.
    int64_t scope;
  };
  // A plain head name weighs 1 and each dot adds 1, so A.B.t weighs 3. A head with a leading or a
  // double underscore weighs 10, which makes A__B.t 11. An application adds the weights of both
  // sides: F(A.B).t is 1 + 2 + 1 = 4. In the last row the scope is that of the functor, not of its
  // argument.
  const std::vector<row> rows = {
      {Path::ident(test::global("t")), 1, 0},
      {tb::path("A.t"), 2, 0},
      {tb::path("A.B.t"), 3, 0},
      {tb::path("A__B.t"), 11, 0},
      {tb::path("_A.t"), 11, 0},
      {tb::path("A._t"), 2, 0},  // the last name is not weighed
      {Path::dot(Path::apply(tb::path("F"), tb::path("A.B")), "t"), 4, 0},
      {Path::dot(local, "t"), 2, -100000000},
      {Path::dot(scoped, "t"), 2, -7},
      {Path::dot(Path::apply(scoped, local), "t"), 3, -7},
  };
  for (const row& r : rows)
    EXPECT_EQ(P::path_size(r.path), std::make_pair(r.weight, r.scope)) << Path::name(r.path);
  EXPECT_EQ(P::penalty(""), 1);
}

TEST_F(PrinttypEnv, NormalisationOfAbbreviations) {
  type_expr* a = tb::var();
  type_expr* b = tb::var();
  // Neither u nor one has a manifest, so normalisation has to stop at them once it has followed t
  // there.
  const Ident::t* u = test::scoped("u", 11, 1);
  const Ident::t* one = test::scoped("one", 12, 1);
  const Env::t* env = with_type(u, {tb::var(), tb::var()}, std::nullopt, Env::empty());
  env = with_type(one, {tb::var()}, std::nullopt, env);
  struct row {
    const char* what;
    std::vector<type_expr*> params;
    type_expr* manifest;
    std::string without_cache, with_cache;
  };
  // Equal parameters in equal order let t be followed to u. Passing only b to one drops a: without
  // the cache the result is "one map 1", since b is at index 1 of {a, b}, while with the cache t
  // is kept. Swapped, repeated or foreign arguments keep t in both modes.
  const std::vector<row> rows = {
      {"swapped: kept", {a, b}, tb::constr(Path::ident(u), {b, a}), "t id", "t id"},
      {"renaming", {a, b}, tb::constr(Path::ident(u), {a, b}), "u id", "u id"},
      {"a parameter", {a, b}, b, "t nth 1", "t nth 1"},
      {"a dropped parameter", {a, b}, tb::constr(Path::ident(one), {b}), "one map 1", "t id"},
      {"a repeated argument", {a, b}, tb::constr(Path::ident(u), {b, b}), "t id", "t id"},
      {"an argument not a parameter", {a, b}, tb::constr(Path::ident(one), {tb::var()}),
       "t id", "t id"},
      {"a body not a parameter", {a}, tb::var(), "t id", "t id"},
  };
  for (const row& r : rows) {
    const Ident::t* t = test::scoped("t", 20, 1);
    // The parameters are only known as a vector at run time, so the declaration is copied from an
    // empty one and filled in by hand. The arity has to be set along with the parameters to agree
    // with them.
    Types::type_declaration d = *tb::type_decl({});
    d.type_params = tb::arena().make_list(r.params);
    d.type_arity = static_cast<int>(r.params.size());
    d.type_manifest = r.manifest;
    // Each row extends the same base environment, so the t of one row is not visible to the next.
    const Env::t* e = Env::add_type(false, t, tb::make(std::move(d)), env);
    for (bool cache : {false, true}) {
      auto [p, s] = P::normalize_type_path(cache, e, Path::ident(t));
      EXPECT_EQ(Path::name(p) + " " + subst_text(s), cache ? r.with_cache : r.without_cache)
          << r.what << (cache ? " (cache)" : "");
    }
  }
}

TEST_F(PrinttypEnv, ChoiceAmongCandidates) {
  const Ident::t* t1 = test::scoped("t", 11, 1);
  const Ident::t* t2 = test::scoped("t", 12, 5);
  const Ident::t* s = test::scoped("s", 13, 1);
  P::printing_env = with_type(t1, {}, std::nullopt, Env::empty());
  P::printing_env = with_type(s, {}, std::nullopt, P::printing_env);
  const Path::t* long_path = tb::path("A.B.x");
  const Path::t* p_s = Path::ident(s);
  const Path::t* p_t1 = Path::ident(t1);
  const Path::t* p_t2 = Path::ident(t2);
  struct row {
    const char* what;
    P::path_candidates cell;
    const Path::t* expected;
  };
  // Weights decide first: A.B.x weighs 3 against 1 for s. Both t weigh 1, and scope 5 beats scope
  // 1. For s and the first t weight and scope are equal, so position in the list decides.
  const std::vector<row> rows = {
      {"chosen", P::Chosen{long_path}, long_path},
      {"shorter wins", P::Candidates{{long_path, p_s}}, p_s},
      {"equal weight: the higher scope", P::Candidates{{p_t1, p_t2}}, p_t2},
      {"a tie keeps the earlier", P::Candidates{{p_s, p_t1}}, p_s},
  };
  // The row is copied because get_best_path rewrites the cell it is given, replacing the
  // candidates by the chosen path. A later call on the same cell then answers from that.
  for (row r : rows) {
    EXPECT_EQ(P::get_best_path(r.cell), r.expected) << r.what;
    ASSERT_TRUE(std::holds_alternative<P::Chosen>(r.cell)) << r.what;
  }
  P::path_candidates none = P::Candidates{};
  EXPECT_THROW(P::get_best_path(none), Not_found);
}

TEST_F(PrinttypEnv, ShortPathsWalkTheEnvironmentLazily) {
  Clflags::full_paths = false;
  const Ident::t* m = test::scoped("M", 11, 1);
  const Ident::t* n = test::scoped("N", 12, 1);
  const Ident::t* t = test::scoped("t", 13, 1);
  const Ident::t* s = test::scoped("s", 14, 1);
  const Ident::t* u = test::scoped("u", 15, 1);
  const Ident::t* v = test::scoped("v", 16, 1);
  const Types::module_type* n_sig = sig_builder().type(s, tb::type_decl({})).mty();
  const Types::module_type* m_sig =
      sig_builder().type(t, tb::type_decl({})).module(n, n_sig).mty();
  const Env::t* env =
      Env::add_module(m, Types::module_presence::Mod_present, m_sig, Env::empty());
  const Path::t* m_t = Path::dot(Path::ident(m), "t");
  const Path::t* m_n_s = Path::dot(Path::dot(Path::ident(m), "N"), "s");
  env = with_type(u, {}, tb::constr(m_t), env);  // type u = M.t
  type_expr* a = tb::var();
  env = with_type(v, {a}, a, env);  // type 'a v = 'a

  // Installing the environment walks nothing yet, hence depth 0; the calls to best_type_path below
  // extend the map as they need it, so their order matters to the depths expected.
  P::wrap_printing_env(false, env, [&] {
    EXPECT_EQ(P::printing_env, env);
    EXPECT_EQ(P::short_path_depth, 0);
    // M.t weighs 2 and its abbreviation u weighs 1. After one level the best weight is no more
    // than the depth, so the walk can stop: deeper names could not be shorter.
    auto [best, subst] = P::best_type_path(m_t);
    EXPECT_EQ(Path::name(best), "u");
    EXPECT_EQ(P::short_path_depth, 1) << "extended until the best is no longer than the depth";
    // M.N.s has no abbreviation and weighs 3, so depth 2 would not end the search by itself. It
    // ends because no continuation is left after the types of N.
    EXPECT_EQ(Path::name(P::best_type_path(m_n_s).first), "M.N.s");
    EXPECT_EQ(P::short_path_depth, 2);
    EXPECT_TRUE(P::short_path_conts.empty()) << "the walk is complete";
    // v stands for its own parameter, so it keeps its path and the correspondence says that
    // argument 0 is what should be printed.
    auto [self, nth] = P::best_type_path(Path::ident(v));
    EXPECT_EQ(Path::name(self), "v");
    EXPECT_EQ(subst_text(nth), "nth 0");
    EXPECT_EQ(Path::name(P::best_type_path(tb::path("Other.x")).first), "Other.x");
  });
  EXPECT_EQ(P::printing_env, Env::empty());

  // The same environment again: the map and its judgements are reused.
  P::set_printing_env(env);
  // The wrapper had put the empty environment back in between, yet the depth is still 2: the map
  // outlives the change of P::printing_env.
  EXPECT_EQ(P::short_path_depth, 2);
  EXPECT_TRUE(P::same_printing_env(env));
  // Another one starts afresh.
  P::set_printing_env(with_type(test::scoped("w", 17, 1), {}, std::nullopt, env));
  EXPECT_EQ(P::short_path_depth, 0);
  EXPECT_FALSE(P::same_printing_env(env));

  // With full paths every path stands as it is, and the cells are left alone.
  Clflags::full_paths = true;
  P::set_printing_env(env);
  EXPECT_EQ(P::best_type_path(m_t).first, m_t);
  EXPECT_EQ(P::short_path_depth, 0);
  // Setting an environment while full paths are on does not make the short-path map belong to it.
  EXPECT_FALSE(P::same_printing_env(env));
}

// Many abbreviations of a module's types: every one is found again, whatever order the map
// keeps them in, and the map stays whole (nothing unlinked, so nothing leaks).
TEST_F(PrinttypEnv, ShortPathsFindEveryAbbreviation) {
  Clflags::full_paths = false;
  const Ident::t* m = test::scoped("M", 11, 1);
  const std::vector<std::string> names = {"a", "b", "c", "d", "e", "f", "g", "h"};
  sig_builder sig;
  // Stamps run from 20 for the module's types and from 40 for the abbreviations, so that no two
  // identifiers collide.
  for (size_t i = 0; i < names.size(); ++i)
    sig.type(test::scoped(names[i].c_str(), 20 + static_cast<int>(i), 1), tb::type_decl({}));
  const Env::t* env =
      Env::add_module(m, Types::module_presence::Mod_present, sig.mty(), Env::empty());
  for (size_t i = 0; i < names.size(); ++i)  // type t_a = M.a, ...
    env = with_type(test::scoped(("t_" + names[i]).c_str(), 40 + static_cast<int>(i), 1), {},
                    tb::constr(Path::dot(Path::ident(m), names[i])), env);
  P::wrap_printing_env(false, env, [&] {
    for (const std::string& n : names)
      EXPECT_EQ(Path::name(P::best_type_path(Path::dot(Path::ident(m), n)).first), "t_" + n);
    // Stepping through the map must reach as many entries as it says it holds; an entry cut off
    // from the structure would still be counted by size() but missed by the iterators.
    EXPECT_EQ(static_cast<size_t>(std::distance(P::short_path_map.begin(), P::short_path_map.end())),
              P::short_path_map.size());
  });
}

TEST_F(PrinttypEnv, PrintingEnvironmentPutBackAfterFailures) {
  const Ident::t* t1 = test::scoped("t", 11, 1);
  const Ident::t* t2 = test::scoped("t", 12, 1);
  const Env::t* env = with_type(t1, {}, std::nullopt, Env::empty());
  // Claims the name t outside the wrapper. If the wrapper kept this naming context, the other t
  // would come second and print with a suffix instead of as plain "t".
  P::ident_name_simple(P::Namespace::Type, t2);
  EXPECT_EQ(P::wrap_printing_env(true, env, [&] {
              EXPECT_EQ(P::printing_env, env);
              return P::Printed_name::print(P::ident_name_simple(P::Namespace::Type, t1));
            }),
            "t")
      << "the naming context starts empty";
  // The failure must reach the caller unchanged, and the environment must be restored on that way
  // out too, not only on a normal return.
  EXPECT_THROW(P::wrap_printing_env(false, env, []() -> int { throw Not_found(); }), Not_found);
  EXPECT_EQ(P::printing_env, Env::empty());
  const Path::t* p = Path::ident(t1);
  EXPECT_EQ(P::best_type_path(p).first, p);
}

}  // namespace
}  // namespace tavik::printtyp_env_test
