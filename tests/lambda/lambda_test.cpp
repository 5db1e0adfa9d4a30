/*
 * Checks how value kinds, primitives and whole terms are ordered, compared for equality and
 * hashed. Lists written in the expected order are compared pair by pair, so an element's index
 * serves as its rank. Terms are instead set against an equal one built apart and one with a single
 * change. Events get their own check because part of what they hold is compared by pointer, and
 * the last test pins a few constants that other code relies on.
 */
#include "tavik/lambda/lambda.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tavik/lambda/debuginfo.h"
#include "tests/lambda/terms.h"
#include "tests/support/global_state.h"
#include "tests/typing/idents.h"
#include "tavik/typing/env/env_core.h"
#include "tavik/typing/env/env_lookup.h"
#include "tavik/typing/types/btype.h"
#include "tavik/typing/types/typing_arena.h"

namespace tavik {
namespace {

using namespace Lambda;
using test::cint;
using test::cprim;
using test::local;
using test::var;

class LambdaTerms : public test::Fresh_state {
 protected:
  Arena arena_;
  // Opened after arena_ is constructed and closed before it is destroyed, because members are
  // destroyed in reverse order.
  Typing_arena::scope in_arena_{arena_};
};

// Every list must be ordered strictly by `compare`, each element equal to itself only.
template <class T>
void expect_strictly_ordered(const std::vector<T>& ordered) {
  // Both loops run over the whole list, so a pair is compared in both directions and an element
  // also with itself. For indexes 0 and 2 the result must be negative, and for 2 and 0 positive.
  for (size_t i = 0; i < ordered.size(); ++i)
    for (size_t j = 0; j < ordered.size(); ++j) {
      const int c = compare(ordered[i], ordered[j]);
      EXPECT_EQ(c < 0, i < j) << i << " " << j;
      EXPECT_EQ(c == 0, i == j) << i << " " << j;
    }
}

TEST(LambdaKinds, ValueKindsOrderAsPlainValues) {
  // The last three share one alternative and differ in payload alone, so they check that the
  // payload breaks the tie.
  std::vector<value_kind> ordered = {
      Generic_value{},
      Float_value{},
      Int_value{},
      Boxed_integer_value{boxed_integer::Boxed_nativeint},
      Boxed_integer_value{boxed_integer::Boxed_int32},
      Boxed_integer_value{boxed_integer::Boxed_int64},
  };
  for (size_t i = 0; i < ordered.size(); ++i)
    for (size_t j = 0; j < ordered.size(); ++j) {
      EXPECT_EQ(ordered[i] < ordered[j], i < j) << i << " " << j;
      EXPECT_EQ(ordered[i] == ordered[j], i == j) << i << " " << j;
    }
}

// Constants before constructors with arguments, whatever their payloads; then by tag, then
// field by field, an absent option first and a list's proper prefix first.
TEST_F(LambdaTerms, PrimitivesOrderAsPlainValues) {
  // Gives a shape that is present, even for an empty list. This differs from `.shape = {}`, which
  // leaves the option absent and sorts first.
  auto shape = [&](std::vector<value_kind> ks) -> block_shape { return arena_.make_list(ks); };
  const Ident::t* a = local("a", 1);
  const Ident::t* b = local("b", 1);
  // Neighbours are chosen so that an earlier field outweighs a later one. Pgetglobal of b precedes
  // Psetglobal of a, since the constructor decides first. A two-element shape with Immutable
  // precedes an absent shape with Mutable, and unsafe = false with 3 dims precedes unsafe = true
  // with 1.
  expect_strictly_ordered<const primitive*>({
      cprim<Pbytes_to_string>(),
      cprim<Pcompare_ints>(),
      cprim<Pcompare_floats>(),
      cprim<Popaque>(),
      make(Pgetglobal{.id = a}),
      make(Pgetglobal{.id = b}),
      make(Psetglobal{.id = a}),
      make(Pmakeblock{.tag = 0, .mut = Asttypes::mutable_flag::Immutable, .shape = {}}),
      make(Pmakeblock{.tag = 0, .mut = Asttypes::mutable_flag::Immutable, .shape = shape({})}),
      make(Pmakeblock{
          .tag = 0, .mut = Asttypes::mutable_flag::Immutable, .shape = shape({Int_value{}})}),
      make(Pmakeblock{.tag = 0,
                      .mut = Asttypes::mutable_flag::Immutable,
                      .shape = shape({Int_value{}, Generic_value{}})}),
      make(Pmakeblock{.tag = 0, .mut = Asttypes::mutable_flag::Mutable, .shape = {}}),
      make(Pmakeblock{.tag = 1, .mut = Asttypes::mutable_flag::Immutable, .shape = {}}),
      make(Pfield{.index = -1}),
      make(Pfield{.index = 0}),
      make(Pcompare{.kind = boxed_integer::Boxed_nativeint}),
      make(Pcompare{.kind = boxed_integer::Boxed_int64}),
      make(Pbigarrayref{.unsafe = false, .dims = 3}),
      make(Pbigarrayref{.unsafe = true, .dims = 1}),
      make(Pbbswap{.kind = boxed_integer::Boxed_int32}),
  });
  // Holds as long as the primitives without arguments are numbered first, from 0: the first one
  // with arguments then has their count as its number. Adding or moving an enumerator breaks one
  // of these two checks.
  EXPECT_EQ(static_cast<int>(primitive::kind_t::Pgetglobal), constant_primitive_count);
  EXPECT_EQ(static_cast<int>(primitive::kind_t::Pbbswap), 100);
}

TEST_F(LambdaTerms, PrimitiveDescriptionsCompareAsValues) {
  // Allocates a new description on every call, so a result of 0 below shows that compare looks
  // through the pointer at name and arity.
  auto ccall = [&](const char* name, int64_t arity) {
    return make(Pccall{.prim = arena_.make(Primitive::simple(name, arity, true))});
  };
  EXPECT_EQ(compare(ccall("vesk_equal", 2), ccall("vesk_equal", 2)), 0);
  EXPECT_EQ(hash(ccall("vesk_equal", 2)), hash(ccall("vesk_equal", 2)));
  EXPECT_LT(compare(ccall("vesk_equal", 2), ccall("vesk_equal", 3)), 0);
  // The names differ first at "g" against "e", so the name decides before the equal arity is
  // looked at.
  EXPECT_GT(compare(ccall("vesk_greaterthan", 2), ccall("vesk_equal", 2)), 0);
}

// Terms built apart from the same parts are equal and hash alike; a change in any one field
// makes them differ, in one direction and its opposite.
TEST_F(LambdaTerms, TermsCompareFieldByField) {
  const Ident::t* x = local("x", 7);
  // Same name and stamp as x from a separate call, to stand in for x in the terms that must be
  // equal.
  const Ident::t* x_again = local("x", 7);
  const Ident::t* y = local("y", 8);
  // Start and end are the same position, so two results can differ just in line number or ghost
  // flag.
  auto location = [](int line, bool ghost) {
    Lexing::position p{interned_string("m.qx"), line, 0, 3};
    Location::t loc(p, p, ghost);
    return Debuginfo::Known_location{.loc = loc, .scopes = constant_node<Debuginfo::Empty_scopes>()};
  };
  auto at = [&](const lambda* arg, Debuginfo::scoped_location loc) {
    return make(Lprim{.prim = cprim<Pnegint>(), .args = arena_.make_list({arg}), .loc = loc});
  };
  // The flag selects the attribute and nothing else, so the two variants differ in attr alone.
  auto fn = [&](const lambda* body, bool stub) {
    function_attribute attr = stub ? default_stub_attribute() : default_function_attribute();
    return make(Lfunction{.fn = {.kind = function_kind::Curried,
                                 .params = arena_.make_list({param{x, Int_value{}}}),
                                 .return_kind = Generic_value{},
                                 .body = body,
                                 .attr = attr,
                                 .loc = Debuginfo::Unknown_location{}}});
  };
  struct row {
    const lambda* a;
    const lambda* same;   // built apart, equal
    const lambda* other;  // one field changed
  };
  // The changed part is in turn an identifier, the node kind, a constant, the argument order, the
  // let kind, the ghost flag, the line, the kind of location, the function attribute, the length
  // of an argument list and a handler parameter.
  const row rows[] = {
      {var(x), var(x_again), var(y)},
      {var(x), var(x), test::mutvar(x)},
      {cint(1), cint(1), cint(2)},
      {test::add(var(x), cint(1)), test::add(var(x_again), cint(1)),
       test::add(cint(1), var(x))},
      {test::let_(x, cint(1), var(x)), test::let_(x_again, cint(1), var(x)),
       test::let_(x, cint(1), var(x), let_kind::Let_alias)},
      {at(var(x), location(3, false)), at(var(x), location(3, false)),
       at(var(x), location(3, true))},
      {at(var(x), location(3, false)), at(var(x), location(3, false)),
       at(var(x), location(4, false))},
      {at(var(x), Debuginfo::Unknown_location{}), at(var(x), Debuginfo::Unknown_location{}),
       at(var(x), location(1, false))},
      {fn(var(x), false), fn(var(x), false), fn(var(x), true)},
      {test::exit_(1, {var(x)}), test::exit_(1, {var(x)}), test::exit_(1, {var(x), var(x)})},
      {test::catch_(var(x), 1, {x}, var(x)), test::catch_(var(x), 1, {x_again}, var(x)),
       test::catch_(var(x), 1, {y}, var(x))},
  };
  for (const row& r : rows) {
    // Reports the row's index on failure; this needs r to be a reference into the array, not a
    // copy.
    SCOPED_TRACE(testing::Message() << &r - rows);
    EXPECT_EQ(compare(r.a, r.same), 0);
    EXPECT_TRUE(equal(r.a, r.same));
    EXPECT_EQ(hash(r.a), hash(r.same));
    const int c = compare(r.a, r.other);
    EXPECT_NE(c, 0);
    // Asks for the exact opposite, not just the opposite sign, so compare must return results of
    // the same size both ways.
    EXPECT_EQ(compare(r.other, r.a), -c);
  }
}

// Environments and type nodes are compared by identity, never by what they hold.
TEST_F(LambdaTerms, EventsCompareEnvironmentsAndTypesByIdentity) {
  Env::build_initial_environments();
  const Env::t* env1 = Env::initial_safe_string();
  const Env::t* env2 = Env::initial_unsafe_string();
  // Two separate type variables that differ in nothing but identity, which must be enough to tell
  // their events apart.
  Types::type_expr* t1 = Btype::newgenvar();
  Types::type_expr* t2 = Btype::newgenvar();
  auto event = [&](const Env::t* env, event_kind kind) {
    return make(Levent{.body = cint(0),
                       .ev = {.loc = Debuginfo::Unknown_location{},
                              .kind = kind,
                              .repr = std::nullopt,
                              .env = env}});
  };
  // The events are separate nodes that hold the same env1 and t1 pointers, so they are equal and
  // hash alike. The next checks change one pointer at a time.
  EXPECT_EQ(compare(event(env1, Event_after{t1}), event(env1, Event_after{t1})), 0);
  EXPECT_EQ(hash(event(env1, Event_after{t1})), hash(event(env1, Event_after{t1})));
  EXPECT_NE(compare(event(env1, Event_after{t1}), event(env2, Event_after{t1})), 0);
  EXPECT_NE(compare(event(env1, Event_after{t1}), event(env1, Event_after{t2})), 0);
  // An event kind without arguments sorts before one with an argument, as for primitives.
  EXPECT_LT(compare(event(env1, Event_pseudo{}), event(env1, Event_after{t1})), 0);
}

TEST_F(LambdaTerms, ConstantsOfTheModule) {
  EXPECT_EQ(compare(lambda_unit(), cint(0)), 0);
  // Compares pointers: the unit term holds the shared unit constant itself, whereas the line above
  // asks for equal structure.
  EXPECT_EQ(as<Lconst>(lambda_unit())->constant, const_unit());
  EXPECT_EQ(compare(static_fail(), test::exit_(0)), 0);
  // A local copy, so clearing its flag changes no shared attribute. Equality afterwards shows that
  // the two defaults differ in stub alone.
  function_attribute stub = default_stub_attribute();
  EXPECT_TRUE(stub.stub);
  stub.stub = false;
  EXPECT_EQ(stub, default_function_attribute());
  EXPECT_EQ(max_key_size, 32);
}

}  // namespace
}  // namespace tavik
