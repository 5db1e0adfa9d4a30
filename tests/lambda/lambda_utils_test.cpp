/*
 * Checks the helpers that build, inspect and translate lambda terms: naming and binding, tail
 * positions, free variables, sharing keys, guards, module addresses, comparison tables and
 * inlining attributes. Many tests are tables whose rows pair a term with the expected answer and
 * report their index on failure. Fatal errors are provoked in a forked child, whose error output
 * is then compared. Some helpers depend on global state, such as the target flag, the load path
 * and the exit counter, which the tests set or reset themselves.
 */
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "tavik/lambda/lambda.h"
#include "tests/lambda/terms.h"
#include "tests/support/global_state.h"
#include "tests/support/process.h"
#include "tests/typing/idents.h"
#include "tests/typing/zqi_units.h"
#include "tavik/typing/env/env_core.h"
#include "tavik/typing/env/env_types.h"
#include "tavik/typing/types/path.h"
#include "tavik/typing/types/typing_arena.h"
#include "tavik/utils/clflags.h"
#include "tavik/utils/exn.h"
#include "tavik/utils/load_path.h"
#include "tavik/utils/misc_fatal.h"

namespace tavik {
namespace {

using namespace Lambda;
using test::cint;
using test::local;
using test::var;

class LambdaUtils : public test::Fresh_state {
 protected:
  Arena arena_;
  // Must follow arena_, so that the scope closes before the arena goes away.
  Typing_arena::scope in_arena_{arena_};
};

// Lists names as "name_stamp" in the set's own iteration order, which the expected vectors must
// match.
std::vector<std::string> free_names(const Ident::Set::t& s) {
  std::vector<std::string> r;
  s.iter([&](const Ident::t* id) { r.push_back(Ident::unique_name(id)); });
  return r;
}

TEST_F(LambdaUtils, FunctionArityFollowsTheTarget) {
  // Uses the index as stamp, so parameters sharing the name "p" are still different identifiers.
  auto params = [&](size_t n) {
    std::vector<param> ps;
    for (size_t i = 0; i < n; ++i) ps.push_back({local("p", static_cast<int64_t>(i)), Generic_value{}});
    return arena_.make_list(ps);
  };
  auto fn = [&](size_t n) {
    return lfunction(function_kind::Curried, params(n), Generic_value{}, cint(0),
                     default_function_attribute(), Debuginfo::Unknown_location{});
  };
  // Checked before native_code is set: 300 parameters are accepted here, while the native target
  // refuses 127.
  EXPECT_EQ(as<Lfunction>(fn(300))->fn.params.size(), 300u);
  Clflags::native_code = true;
  EXPECT_EQ(max_arity(), 126);
  EXPECT_EQ(as<Lfunction>(fn(126))->fn.params.size(), 126u);
  try {
    // One parameter above the limit of 126 must assert inside lfunction. Reaching the next line
    // means that no exception came.
    fn(127);
    ADD_FAILURE();
  } catch (const Assert_failure& e) {
    EXPECT_EQ(e.to_string(), "Assert_failure(\"lambda/lambda\", 358, 2)");
  }
}

TEST_F(LambdaUtils, NamingTerms) {
  const Ident::t* x = local("x", 1);
  const Ident::t* seen = nullptr;
  // A variable is passed as it is.
  const lambda* r = name_lambda(let_kind::Let_alias, var(x), [&](const Ident::t* id) {
    seen = id;
    return cint(1);
  });
  EXPECT_EQ(seen, x);
  EXPECT_EQ(compare(r, cint(1)), 0);
  // Anything else is bound to a fresh "let" around the continuation's term.
  const lambda* a = test::add(var(x), cint(1));
  r = name_lambda(let_kind::Let_alias, a, [&](const Ident::t* id) {
    seen = id;
    return var(id);
  });
  EXPECT_EQ(Ident::name(seen), "let");
  EXPECT_EQ(compare(r, test::let_(seen, a, var(seen), let_kind::Let_alias)), 0);

  // Even a constant gets a let of its own in the list version; variables alone are passed through.
  const lambda* b = cint(2);
  std::vector<const lambda*> passed;
  r = name_lambda_list(std::vector<const lambda*>{var(x), a, b},
                       [&](std::span<const lambda* const> ls) {
                         // Copies the pointers out, so the checks below do not depend on the span
                         // once the continuation has returned.
                         passed.assign(ls.begin(), ls.end());
                         return test::apply(var(x), {ls[0], ls[1], ls[2]});
                       });
  ASSERT_EQ(passed.size(), 3u);
  EXPECT_EQ(as<Lvar>(passed[0])->id, x);
  const Ident::t* a1 = as<Lvar>(passed[1])->id;
  const Ident::t* b1 = as<Lvar>(passed[2])->id;
  EXPECT_LT(Ident::stamp(a1), Ident::stamp(b1));  // made in argument order
  // The first bound argument has the outermost let, so a is evaluated before b. The variable x
  // needs no let and appears directly in the call.
  EXPECT_EQ(compare(r, test::let_(a1, a, test::let_(b1, b, test::apply(var(x), {var(x), var(a1), var(b1)})))), 0);
}

TEST_F(LambdaUtils, SequencesAndBindings) {
  std::vector<int> order;
  // Logs its calls, so the test sees both how often and in which order make_sequence asks for
  // terms.
  auto term = [&](int n) {
    order.push_back(n);
    return cint(n);
  };
  // An empty list gives the shared unit term without calling the function; the log checked below
  // has no entry for it.
  EXPECT_EQ(make_sequence(term, std::vector<int>{}), lambda_unit());
  EXPECT_EQ(compare(make_sequence(term, std::vector<int>{7}), cint(7)), 0);
  // Sequences nest to the right, and the last term ends the chain with no unit after it.
  EXPECT_EQ(compare(make_sequence(term, std::vector<int>{1, 2, 3}),
                    test::seq(cint(1), test::seq(cint(2), cint(3)))),
            0);
  EXPECT_EQ(order, (std::vector<int>{7, 1, 2, 3}));

  const Ident::t* x = local("x", 1);
  const lambda* body = cint(5);
  // Binding a variable to itself would be a useless let, so the same body pointer comes back.
  EXPECT_EQ(bind(let_kind::Let_strict, x, var(x), body), body);
  // Same name but another stamp, hence another variable: the let has to stay.
  const Ident::t* x2 = local("x", 2);
  EXPECT_EQ(compare(bind(let_kind::Let_strict, x, var(x2), body), test::let_(x, var(x2), body)), 0);
  const lambda* k = bind_with_value_kind(let_kind::Let_strict_optional, {x, Float_value{}}, cint(1), body);
  EXPECT_EQ(as<Llet>(k)->vkind, value_kind(Float_value{}));
  EXPECT_EQ(as<Llet>(k)->lkind, let_kind::Let_strict_optional);
}

// Which direct sub-terms are in tail position, in the order they are visited.
std::string tail_marks(const lambda* l) {
  std::string r;
  // Makes a callback that writes its letter and then the constant's value, so "N1T2" reads as 1
  // visited outside tail position, then 2 in it. The character is captured by value because the
  // parameter is gone by the time the callback runs.
  auto mark = [&](char c) {
    return [&r, c](const lambda* sub) {
      r += c;
      if (auto* k = dyn_as<Lconst>(sub))
        r += std::to_string(std::get<Asttypes::Const_int>(as<Const_base>(k->constant)->constant).value);
    };
  };
  shallow_iter(mark('T'), mark('N'), l);
  return r;
}

TEST_F(LambdaUtils, ShallowIterationKnowsTailPositions) {
  const Ident::t* x = local("x", 1);
  // One constant case and one block case, with an optional default, so the marks show that cases
  // come before the default.
  auto sw = [&](std::optional<const lambda*> fail) {
    return make(Lswitch{.arg = cint(1),
                        .sw = {.num_consts = 2,
                               .consts = arena_.make_list<switch_case>({{0, cint(2)}}),
                               .num_blocks = 1,
                               .blocks = arena_.make_list<switch_case>({{0, cint(3)}}),
                               .fail_action = fail},
                        .loc = Debuginfo::Unknown_location{}});
  };
  struct row {
    const lambda* l;
    const char* visits;
  };
  // The second of two arguments of a sequential "and" or "or" is in tail position, but with three
  // arguments none is. A letrec reports its body before its bindings. Both parts of a static catch
  // are tail positions, whereas the body of a try is not, since its handler must stay installed
  // until the body ends. Neither part of a while loop is one.
  const row rows[] = {
      {var(x), ""},
      {test::prim(test::cprim<Psequand>(), {cint(1), cint(2)}), "N1T2"},
      {test::prim(test::cprim<Psequand>(), {cint(1), cint(2), cint(3)}), "N1N2N3"},
      {test::prim(test::cprim<Psequor>(), {cint(1), cint(2)}), "N1T2"},
      {test::add(cint(1), cint(2)), "N1N2"},
      {make(Lletrec{.bindings = arena_.make_list<binding>({{x, cint(1)}, {x, cint(2)}}),
                    .body = cint(3)}),
       "T3N1N2"},
      {sw(std::nullopt), "N1T2T3"},
      {sw(cint(4)), "N1T2T3T4"},
      {test::catch_(cint(1), 1, {}, cint(2)), "T1T2"},
      {make(Ltry{.body = cint(1), .id = x, .handler = cint(2)}), "N1T2"},
      {test::if_(cint(1), cint(2), cint(3)), "N1T2T3"},
      {make(Lwhile{.cond = cint(1), .body = cint(2)}), "N1N2"},
      {make(Lsend{.mkind = meth_kind::Public_method,
                  .met = cint(1),
                  .obj = cint(2),
                  .args = arena_.make_list({cint(3)}),
                  .loc = Debuginfo::Unknown_location{}}),
       "N1N2N3"},
      {test::apply(cint(1), {cint(2), cint(3)}), "N1N2N3"},
      {test::let_(x, cint(1), cint(2)), "N1T2"},
  };
  for (const row& r : rows) EXPECT_EQ(tail_marks(r.l), r.visits) << &r - rows;
}

TEST_F(LambdaUtils, FreeVariables) {
  const Ident::t *x = local("x", 1), *y = local("y", 2), *z = local("z", 3);
  struct row {
    const lambda* l;
    std::vector<std::string> free;
  };
  // Scope decides the tricky rows. A let's definition lies outside the scope of its name, so `let
  // x = x` leaves x_1 free, while a letrec's names cover all its definitions. An assignment uses
  // its target, but the identifier of Lifused does not count by itself. Handler parameters do not
  // reach the protected body, nor a loop variable the loop's bounds.
  const row rows[] = {
      {test::assign(x, var(y)), {"x_1", "y_2"}},
      {make(Lifused{.id = x, .body = var(y)}), {"y_2"}},
      {make(Lifused{.id = x, .body = var(x)}), {"x_1"}},
      {test::let_(x, var(x), test::add(var(x), var(y))), {"x_1", "y_2"}},
      {test::let_(x, var(z), test::add(var(x), var(y))), {"y_2", "z_3"}},
      {test::mutlet(x, cint(0), test::mutvar(x)), {}},
      {make(Lletrec{.bindings = arena_.make_list<binding>({{x, var(y)}, {y, var(x)}}),
                    .body = var(z)}),
       {"z_3"}},
      {test::catch_(var(x), 1, {x, y}, test::add(var(y), var(z))), {"x_1", "z_3"}},
      {make(Ltry{.body = var(x), .id = x, .handler = var(x)}), {"x_1"}},
      {make(Ltry{.body = var(y), .id = x, .handler = var(x)}), {"y_2"}},
      {make(Lfor{.id = x, .start = var(x), .end = var(y), .body = var(x)}), {"x_1", "y_2"}},
      {lfunction(function_kind::Tupled, arena_.make_list<param>({{x, Generic_value{}}}),
                 Generic_value{}, test::add(var(x), var(z)), default_function_attribute(),
                 Debuginfo::Unknown_location{}),
       {"z_3"}},
  };
  for (const row& r : rows) EXPECT_EQ(free_names(free_variables(r.l)), r.free) << &r - rows;
  // Starts from the given set {z} and adds the variables of both terms to it.
  EXPECT_EQ(free_names(free_variables_list(Ident::Set::t::singleton(z),
                                      std::vector<const lambda*>{var(x), var(y)})),
            (std::vector<std::string>{"x_1", "y_2", "z_3"}));
}

// Chains of lets and sequences as long as a big program are walked without deep recursion, on
// an ordinary thread's stack.
TEST_F(LambdaUtils, LongChainsOfLetsAndSequences) {
  const Ident::t* y = local("y", 1);
  const lambda* l = var(y);
  for (int i = 0; i < 100000; ++i) {
    const Ident::t* x = local("x", 10 + i);
    // Every let-bound x is used right inside its let, so a walk that lost track of a binder would
    // report extra names besides y_1.
    l = i % 2 ? test::let_(x, cint(i), test::seq(var(x), l)) : test::seq(cint(i), l);
  }
  std::vector<std::string> free;
  std::thread t([&] {
    // The fixture's scope was opened on the main thread, so this thread opens one on the same
    // arena before walking the term.
    Typing_arena::scope in_arena(arena_);
    free = free_names(free_variables(l));
  });
  t.join();
  EXPECT_EQ(free, (std::vector<std::string>{"y_1"}));
}

// A term of n nodes: negations around a constant.
const lambda* negations(int n) {
  const lambda* l = cint(0);
  for (int i = 1; i < n; ++i) l = test::prim(test::cprim<Pnegint>(), {l});
  return l;
}

TEST_F(LambdaUtils, SharingKeys) {
  // The limit is inclusive: 32 nodes still give a key and 33 do not.
  EXPECT_TRUE(make_key(negations(32)).has_value());
  EXPECT_FALSE(make_key(negations(33)).has_value());
  // List elements count as nodes.
  EXPECT_TRUE(make_key(test::exit_(1, {negations(15), negations(16)})).has_value());
  EXPECT_FALSE(make_key(test::exit_(1, {negations(16), negations(16)})).has_value());

  // Let-bound names do not count; aliases disappear.
  const Ident::t *a = local("a", 1), *b = local("b", 2), *f = local("f", 3);
  // Binds v to f + 1 and applies f to it. Terms that differ just in the name v must have equal
  // keys.
  auto body = [&](const Ident::t* v) {
    return test::let_(v, test::add(var(f), cint(1)), test::apply(var(f), {var(v)}));
  };
  auto ka = make_key(body(a)), kb = make_key(body(b));
  ASSERT_TRUE(ka && kb);
  EXPECT_EQ(compare(*ka, *kb), 0);
  // The alias is replaced by what it stands for, so the key is the plain application of f.
  auto alias = make_key(test::let_(a, var(f), test::apply(var(a), {}), let_kind::Let_alias));
  ASSERT_TRUE(alias);
  EXPECT_EQ(compare(*alias, test::apply(var(f), {})), 0);
  // A strict let whose body is its own variable is its bound term.
  auto itself = make_key(test::let_(a, test::add(var(f), cint(1)), var(a)));
  ASSERT_TRUE(itself);
  EXPECT_EQ(compare(*itself, test::add(var(f), cint(1))), 0);

  // Identifiers of assignments, handlers and handler parameters are kept.
  auto k1 = make_key(test::assign(a, cint(1))), k2 = make_key(test::assign(b, cint(1)));
  ASSERT_TRUE(k1 && k2);
  EXPECT_NE(compare(*k1, *k2), 0);
  // The two catches differ in nothing but the parameter's name, yet their keys differ. Two such
  // terms are therefore not recognised as the same, which costs sharing but confuses nothing.
  auto c1 = make_key(test::catch_(cint(0), 1, {a}, var(a)));
  auto c2 = make_key(test::catch_(cint(0), 1, {b}, var(b)));
  ASSERT_TRUE(c1 && c2);
  EXPECT_NE(compare(*c1, *c2), 0);

  // String literals are never shared; strings inside blocks and immutable strings are.
  EXPECT_FALSE(make_key(test::seq(cint(1), test::cstring("s"))).has_value());
  auto block = make(Lconst{.constant = make(Const_block{
                               .tag = 0, .fields = {make(Const_immstring{.text = "s"})}})});
  EXPECT_TRUE(make_key(block).has_value());
  // Loops get no key, whether they are the term itself or, as in the next check, nested in a
  // sequence.
  EXPECT_FALSE(make_key(make(Lwhile{.cond = cint(1), .body = cint(2)})).has_value());
  EXPECT_FALSE(make_key(test::seq(cint(1), make(Lfor{.id = a,
                                                      .start = cint(0),
                                                      .end = cint(1),
                                                      .body = cint(2)})))
                   .has_value());
}

TEST_F(LambdaUtils, StaticExitsStartAtOne) {
  // Numbering starts at 1 because exit 0 without arguments is the term static_fail returns; a new
  // exit must not be taken for it.
  EXPECT_EQ(next_raise_count(), 1);
  EXPECT_EQ(next_raise_count(), 2);
  reset();
  EXPECT_EQ(next_raise_count(), 1);
}

TEST_F(LambdaUtils, Guards) {
  const Ident::t* x = local("x", 1);
  // A guard is a conditional whose else branch is static_fail. It is found through a let, but not
  // behind a sequence, and an exit with arguments or another number does not count.
  const lambda* guarded = test::if_(var(x), cint(1), static_fail());
  EXPECT_TRUE(is_guarded(guarded));
  EXPECT_TRUE(is_guarded(test::let_(x, cint(0), guarded)));
  EXPECT_FALSE(is_guarded(test::if_(var(x), cint(1), test::exit_(0, {var(x)}))));
  EXPECT_FALSE(is_guarded(test::if_(var(x), cint(1), test::exit_(1))));
  EXPECT_FALSE(is_guarded(test::seq(cint(0), guarded)));
  // The let is kept and just the static_fail inside it is replaced, here by 9.
  EXPECT_EQ(compare(patch_guarded(cint(9), test::let_(x, cint(0), guarded)),
                    test::let_(x, cint(0), test::if_(var(x), cint(1), cint(9)))),
            0);
  // A term that is not guarded has nothing to patch, so this is a fatal error. The child process
  // lets the message be read back from p.err.
  test::process_result p = test::run_forked(
      [&] { EXPECT_THROW(patch_guarded(cint(9), cint(0)), Misc::Fatal_error); });
  EXPECT_EQ(p.status, 0);
  EXPECT_EQ(p.err, ">> Fatal error: Lambda.patch_guarded\n");
}

TEST_F(LambdaUtils, AddressesAndPaths) {
  // A persistent identifier names a whole unit, so its address becomes a Pgetglobal; the local x
  // further down becomes a plain variable.
  const Ident::t* unit = Ident::create_persistent("Unit");
  const Ident::t* x = local("x", 1);
  const Env::address* top = arena_.make(Env::Address_ident{.id = unit});
  // Position 2 inside the unit must become a Pfield with index 2 applied to the unit's global.
  const Env::address* field = arena_.make(Env::Address_dot{.parent = top, .position = 2});
  const lambda* global = test::prim(make(Pgetglobal{.id = unit}), {});
  EXPECT_EQ(compare(transl_address(Debuginfo::Unknown_location{}, top), global), 0);
  EXPECT_EQ(compare(transl_address(Debuginfo::Unknown_location{}, field),
                    test::prim(make(Pfield{.index = 2}), {global})),
            0);
  EXPECT_EQ(compare(transl_address(Debuginfo::Unknown_location{},
                                   arena_.make(Env::Address_ident{.id = x})),
                    var(x)),
            0);

  test::temp_dir dir;
  // Writes the interface of Unit before the directory is put on the load path; transl_prim then
  // finds "idu" through it and gives field 0 of the global.
  test::zqi_units::write(dir.path() + "/unit.zqi",
                         test::zqi_units::infos("Unit", test::zqi_units::sample("u")));
  Load_path::init({dir.path()});
  EXPECT_EQ(compare(transl_prim("Unit", "idu"), test::prim(make(Pfield{.index = 0}), {global})), 0);

  // Both failures happen in one child, so their messages appear in p.err in the order of the
  // calls. The second path starts at x, which the empty environment does not know.
  test::process_result p = test::run_forked([&] {
    EXPECT_THROW(transl_prim("Unit", "nothing"), Misc::Fatal_error);
    EXPECT_THROW(transl_value_path(Debuginfo::Unknown_location{}, Env::empty(),
                                   Path::dot(Path::ident(x), "y")),
                 Misc::Fatal_error);
  });
  EXPECT_EQ(p.status, 0);
  EXPECT_EQ(p.err,
            ">> Fatal error: Primitive nothing not found.\n"
            ">> Fatal error: Cannot find address for: x.y\n");
}

TEST_F(LambdaUtils, Comparisons) {
  using enum integer_comparison;
  // The three arrays are read by the same index. Negation answers "not (a < b)", so Cmp_lt gives
  // Cmp_ge; swapping exchanges the operands, so Cmp_lt gives Cmp_gt, while equality and inequality
  // stay as they are.
  const integer_comparison ints[] = {Cmp_eq, Cmp_ne, Cmp_lt, Cmp_gt, Cmp_le, Cmp_ge};
  const integer_comparison int_negations[] = {Cmp_ne, Cmp_eq, Cmp_ge, Cmp_le, Cmp_gt, Cmp_lt};
  const integer_comparison int_swaps[] = {Cmp_eq, Cmp_ne, Cmp_gt, Cmp_lt, Cmp_ge, Cmp_le};
  for (int i = 0; i < 6; ++i) {
    EXPECT_EQ(negate_integer_comparison(ints[i]), int_negations[i]);
    EXPECT_EQ(swap_integer_comparison(ints[i]), int_swaps[i]);
  }
  using enum float_comparison;
  const float_comparison floats[] = {Fcmp_eq, Fcmp_neq, Fcmp_lt, Fcmp_nlt, Fcmp_gt,
                                     Fcmp_ngt, Fcmp_le, Fcmp_nle, Fcmp_ge, Fcmp_nge};
  // A float comparison cannot be negated to its opposite order: with a NaN operand both a < b and
  // a >= b are false. So Fcmp_lt goes to Fcmp_nlt, not to Fcmp_ge.
  const float_comparison float_negations[] = {Fcmp_neq, Fcmp_eq, Fcmp_nlt, Fcmp_lt, Fcmp_ngt,
                                              Fcmp_gt, Fcmp_nle, Fcmp_le, Fcmp_nge, Fcmp_ge};
  // Swapping keeps the negated form: Fcmp_nlt becomes Fcmp_ngt, not Fcmp_gt.
  const float_comparison float_swaps[] = {Fcmp_eq, Fcmp_neq, Fcmp_gt, Fcmp_ngt, Fcmp_lt,
                                          Fcmp_nlt, Fcmp_ge, Fcmp_nge, Fcmp_le, Fcmp_nle};
  for (int i = 0; i < 10; ++i) {
    EXPECT_EQ(negate_float_comparison(floats[i]), float_negations[i]);
    EXPECT_EQ(swap_float_comparison(floats[i]), float_swaps[i]);
  }
  EXPECT_EQ(raise_kind(raise_mode::Raise), "raise");
  EXPECT_EQ(raise_kind(raise_mode::Reraise), "reraise");
  EXPECT_EQ(raise_kind(raise_mode::Raise_notrace), "raise_notrace");
}

TEST_F(LambdaUtils, AttributesAndExactApplications) {
  // A default gives way to the other attribute and equal attributes merge into one. Two different
  // requests, such as unrolling 2 and 3 times, give an empty result, so callers must check it
  // before use.
  EXPECT_EQ(merge_inline_attributes(Default_inline{}, Unroll{2}), inline_attribute(Unroll{2}));
  EXPECT_EQ(merge_inline_attributes(Always_inline{}, Default_inline{}),
            inline_attribute(Always_inline{}));
  EXPECT_EQ(merge_inline_attributes(Unroll{2}, Unroll{2}), inline_attribute(Unroll{2}));
  EXPECT_FALSE(merge_inline_attributes(Unroll{2}, Unroll{3}).has_value());
  EXPECT_FALSE(merge_inline_attributes(Always_inline{}, Never_inline{}).has_value());

  const Ident::t* x = local("x", 1);
  const structured_constant* c1 = test::int_const(1);
  const structured_constant* c2 = test::int_const(2);
  const lambda* block = make(Lconst{.constant = make(Const_block{.tag = 0, .fields = {c1, c2}})});
  // A tupled function of arity 2 takes one argument that is a block of 2 fields. The constant
  // block is split into one constant term per field, and these hold the same c1 and c2 pointers.
  auto exact = find_exact_application(function_kind::Tupled, 2, std::vector{block});
  ASSERT_TRUE(exact);
  ASSERT_EQ(exact->size(), 2u);
  EXPECT_EQ(as<Lconst>((*exact)[0])->constant, c1);
  EXPECT_EQ(as<Lconst>((*exact)[1])->constant, c2);
  // Two separate arguments are not a tuple, so a tupled function gets no exact match even though
  // the count equals the arity.
  EXPECT_FALSE(find_exact_application(function_kind::Tupled, 2, std::vector{cint(1), cint(2)}));
  // A block built at run time can be split as well: its operands x and 1 become the two arguments.
  // With arity 3 the sizes disagree and the result is empty.
  const lambda* tuple = test::prim(make(Pmakeblock{.tag = 0, .mut = Asttypes::mutable_flag::Immutable,
                                                   .shape = {}}),
                                   {var(x), cint(1)});
  EXPECT_EQ(find_exact_application(function_kind::Tupled, 2, std::vector{tuple})->size(), 2u);
  EXPECT_FALSE(find_exact_application(function_kind::Tupled, 3, std::vector{tuple}));
  // For a curried function the number of arguments must equal the arity; two arguments for arity 1
  // are refused rather than split.
  EXPECT_EQ(find_exact_application(function_kind::Curried, 2, std::vector{cint(1), cint(2)})->size(),
            2u);
  EXPECT_FALSE(find_exact_application(function_kind::Curried, 1, std::vector{cint(1), cint(2)}));

  EXPECT_TRUE(equal_primitive(make(Pfield{.index = 1}), make(Pfield{.index = 1})));
  // A comparison of boxed integers is a different primitive from the one on plain ints, whatever
  // its kind field holds.
  EXPECT_FALSE(equal_primitive(make(Pcompare{.kind = boxed_integer::Boxed_int32}),
                               test::cprim<Pcompare_ints>()));
  EXPECT_TRUE(equal_value_kind(Boxed_integer_value{boxed_integer::Boxed_int32},
                               Boxed_integer_value{boxed_integer::Boxed_int32}));
  EXPECT_FALSE(equal_value_kind(Float_value{}, Int_value{}));
}

}  // namespace
}  // namespace tavik
