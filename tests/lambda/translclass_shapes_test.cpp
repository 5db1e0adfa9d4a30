/*
 * Checks which method bodies Translclass::M::builtin_meths reduces to a numbered shape with
 * operands. MethodShapes builds small lambda terms from a fixed set of identifiers, and shape_of
 * prints the result as text, or "none" when nothing matches. One table holds bodies with their
 * expected text, the other near misses. The expected strings contain the names and literals chosen
 * here, so changing one changes them.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tavik/lambda/translclass.h"
#include "tests/lambda/term_fixture.h"
#include "tests/lambda/terms.h"
#include "tavik/typing/types/typing_arena.h"
#include "tavik/utils/exn.h"

namespace tavik {
namespace {

using namespace Lambda;
using test::cint;
using test::var;

class MethodShapes : public test::Term_fixture {
 protected:
  // The shape's number and operands, or "none".
  std::string shape_of(const lambda* body) {
    // An unmatched body is reported by throwing Not_found; turning that into text lets both tables
    // compare plain strings.
    try {
      std::string out;
      for (const lambda* l : Translclass::M::builtin_meths({self}, env, envslot, body))
        out += (out.empty() ? "" : " ") + shown(l);
      return out;
    } catch (const Not_found&) {
      return "none";
    }
  }
  // Counts as an instance variable read only when obj is self or an alias of it: on id("other")
  // the same term gives "none".
  const lambda* inst(const Ident::t* obj) {
    return test::prim(make(Parrayrefu{.kind = array_kind::Generic_array}), {var(obj), var(n)});
  }
  const lambda* from_env(int64_t k) { return test::prim(make(Pfield{.index = k}), {var(env)}); }
  const lambda* send(meth_kind k, const lambda* met, const lambda* obj,
                     std::vector<const lambda*> args = {}) {
    return make(Lsend{.mkind = k, .met = met, .obj = obj, .args = arena_.make_list(args),
                      .loc = Debuginfo::Unknown_location{}});
  }
  // Without arguments the label is label, with arguments m, so nested sends can be told apart: in
  // "19 m label" m is the outer send.
  const lambda* self_send(std::vector<const lambda*> args = {}) {
    return send(meth_kind::Self_method, args.empty() ? var(label) : var(m), var(self), args);
  }

  // Members are initialised in declaration order: arena_ must exist before in_arena_ takes it, and
  // is destroyed after it.
  Arena arena_;
  Typing_arena::scope in_arena_{arena_};
  const Ident::t* self = id("self");
  const Ident::t* env = id("env");
  const Ident::t* envslot = id("envslot");
  const Ident::t* n = id("n");
  const Ident::t* m = id("m");
  const Ident::t* label = id("label");
  const Ident::t* f = id("f");
};

TEST_F(MethodShapes, Recognised) {
  const lambda* p = cint(3);
  const lambda* q = cint(4);
  const lambda* fv = var(f);
  const Ident::t* x = id("x");
  const Ident::t* alias = id("s");
  struct row {
    const lambda* body;
    const char* expected;
  };
  // Shape number first, then the operands. In "11 f 3 envslot 1", f is applied to the constant 3
  // and to field 1 of the environment, written as its slot and a field index. The cached send
  // gives the same text as the public one: its two extra arguments are left out.
  const row rows[] = {
      {p, "0 3"},
      {fv, "0 f"},
      {inst(self), "1 n"},
      {from_env(2), "2 envslot 2"},
      {self_send(), "3 label"},
      {test::fun({x}, test::prim(make(Parraysetu{.kind = array_kind::Generic_array}), {var(self), var(n), var(x)})),
       "4 n"},
      {test::apply(fv, {p}), "5 f 3"},
      {test::apply(fv, {inst(self)}), "6 f n"},
      {test::apply(fv, {from_env(1)}), "7 f envslot 1"},
      {test::apply(fv, {self_send()}), "8 f label"},
      {test::apply(fv, {p, q}), "9 f 3 4"},
      {test::apply(fv, {p, inst(self)}), "10 f 3 n"},
      {test::apply(fv, {p, from_env(1)}), "11 f 3 envslot 1"},
      {test::apply(fv, {p, self_send()}), "12 f 3 label"},
      {test::apply(fv, {inst(self), p}), "13 f n 3"},
      {test::apply(fv, {from_env(1), p}), "14 f envslot 1 3"},
      {test::apply(fv, {self_send(), p}), "15 f label 3"},
      {self_send({p}), "16 m 3"},
      {self_send({inst(self)}), "17 m n"},
      {self_send({from_env(5)}), "18 m envslot 5"},
      {self_send({self_send()}), "19 m label"},
      {send(meth_kind::Public_method, var(label), p), "20 label 3"},
      {send(meth_kind::Public_method, var(label), inst(self)), "21 label n"},
      {send(meth_kind::Cached_method, var(label), inst(self), {var(id("cache")), cint(0)}), "21 label n"},
      {send(meth_kind::Public_method, var(label), from_env(0)), "22 label envslot 0"},
      {send(meth_kind::Public_method, var(label), self_send()), "23 label label"},
      // Through an alias of self.
      {test::let_(alias, var(self), inst(alias)), "1 n"},
      {test::fun({x}, test::let_(alias, var(self),
                                 test::prim(make(Parraysetu{.kind = array_kind::Generic_array}),
                                            {var(alias), var(n), var(x)}))),
       "4 n"},
      // A function that mentions neither self nor the environment is a constant.
      {test::apply(test::fun({x}, var(x)), {inst(self)}), "6 (function x x) n"},
  };
  for (const row& r : rows) EXPECT_EQ(shape_of(r.body), r.expected) << shown(r.body);
}

TEST_F(MethodShapes, NotRecognised) {
  const Ident::t* x = id("x");
  const Ident::t* y = id("y");
  // Stores the constant 1 rather than its parameter x, the one difference from the setter accepted
  // as shape 4.
  const lambda* setter_of_other = test::fun(
      {x}, test::prim(make(Parraysetu{.kind = array_kind::Generic_array}), {var(self), var(n), cint(1)}));
  // Shapes 9 to 15 have at least one constant argument, so f applied to two instance variable
  // reads matches none of them. A public send with an argument is refused, unlike the cached send
  // above.
  const lambda* rows[] = {
      setter_of_other,
      test::fun({x, y}, inst(self)),
      // A function closing over self is no constant.
      test::apply(test::fun({x}, var(self)), {inst(self)}),
      test::apply(var(f), {test::apply(var(f), {cint(1)})}),
      test::apply(var(f), {inst(self), inst(self)}),
      test::apply(inst(self), {cint(1)}),
      send(meth_kind::Public_method, var(label), inst(self), {cint(1)}),
      test::add(inst(self), cint(1)),
      inst(id("other")),
      test::prim(make(Pfield{.index = 0}), {var(id("other_env"))}),
  };
  for (const lambda* body : rows) EXPECT_EQ(shape_of(body), "none") << shown(body);
  // A Tupled function is not taken as a constant, although its body is the literal 1 and mentions
  // neither self nor the environment.
  EXPECT_FALSE(Translclass::const_path({self}, lfunction(function_kind::Tupled,
                                                          arena_.make_list({param{x, Generic_value{}}, param{y, Generic_value{}}}),
                                                          Generic_value{}, cint(1),
                                                          default_function_attribute(),
                                                          Debuginfo::Unknown_location{})));
  // The outer builtin_meths gives a pair that starts with a name: get_var for the body numbered 1
  // above.
  EXPECT_EQ(Translclass::builtin_meths({self}, env, envslot, inst(self)).first, "get_var");
}

}  // namespace
}  // namespace tavik
