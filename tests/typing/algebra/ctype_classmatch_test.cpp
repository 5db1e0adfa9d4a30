// Class type matching: the reasons why one class type or declaration does not match another.
#include "tavik/typing/algebra/ctype_classmatch.h"

#include <gtest/gtest.h>

#include <string>
#include <tuple>
#include <vector>

#include "tests/support/ctype_helpers.h"
#include "tests/typing/unify_env.h"
#include "tavik/typing/algebra/ctype_generalize.h"
#include "tavik/typing/algebra/ctype_levels.h"
#include "tavik/typing/types/btype.h"
#include "tavik/typing/types/predef.h"

namespace tavik::ctype_classmatch_test {
namespace {

using namespace Ctype;
using Asttypes::mutable_flag;
using Asttypes::virtual_flag;
using Types::type_expr;
using namespace test::types;
using test::types::var;

// Builds small class types from compact lists of methods and instance variables and checks the
// exact reasons the two matchers return, an empty result meaning that they match. The cls helper
// turns the lists into a generalized signature, and types and decls run the matchers on a pair and
// check that the current level is 1 again afterwards. Reasons are compared whole where they hold
// only names, counts or the class types passed in, and by alternative through kinds and kind where
// they carry an error trace. The cases run through types let the first side be more general, while
// decls compares up to renaming.
struct meth {
  std::string_view name;
  bool is_public;
  virtual_flag virt;
  type_expr* ty;
};
// The tests fill this by position, so the field order is part of how they read: {"x", Mutable,
// Concrete, t} is a mutable, concrete x of type t.
struct ivar {
  std::string_view name;
  mutable_flag mut;
  virtual_flag virt;
  type_expr* ty;
};

// The helpers expect the test body to run at level 1: cls drops to 0 only while it generalizes,
// and the matcher wrappers check for 1 after each run.
class CtypeClassmatch : public test::unify_env::Unify_fixture {
 protected:
  type_expr* int_() { return constr(Predef::path_int); }
  type_expr* bool_() { return constr(Predef::path_bool); }
  // A class type scheme; the self row is open unless closed is set. Entries in name order.
  static const Types::class_type* cls(std::initializer_list<meth> meths,
                                      std::initializer_list<ivar> vars = {}, bool closed = false) {
    std::vector<meth_entry> ms;
    for (const meth& m : meths) {
      // The two branches have unrelated pointer types, so one is cast to the common base to give
      // the conditional a single type.
      const Types::method_privacy* p =
          m.is_public ? static_cast<const Types::method_privacy*>(
                            constant_node<Types::Meth_public>())
                      : make(Types::Meth_private{.fkind = Types::field_absent});
      ms.emplace_back(m.name, Types::method_info{p, m.virt, m.ty});
    }
    std::vector<var_entry> vs;
    for (const ivar& v : vars) vs.emplace_back(v.name, Types::instance_variable{v.mut, v.virt, v.ty});
    // The same row node ends the self type and is stored as csig_self_row, so both views of the
    // signature agree on whether it is open. The self object holds just this row; the listed
    // methods are not added to it as fields.
    type_expr* row = closed ? nil() : var();
    type_expr* self = object(row);
    // The signature keys its entries by interned name, so both lists are copied into pairs of that
    // type before the arena makes lists of them, in the order given.
    std::vector<std::pair<interned_string, Types::instance_variable>> vbs;
    for (auto& [n, v] : vs) vbs.emplace_back(interned_string(n), v);
    std::vector<std::pair<interned_string, Types::method_info>> mbs;
    for (auto& [n, m] : ms) mbs.emplace_back(interned_string(n), m);
    const Types::class_type* cty = make(Types::Cty_signature{.sign = make(Types::class_signature{
        .csig_self = self,
        .csig_self_row = row,
        .csig_vars = {arena().make_list(vbs)},
        .csig_meths = {arena().make_list(mbs)}})});
    // Generalization only affects nodes above the current level. A variable made by var() at level
    // 1 becomes generic only because the level is 0 here; otherwise pub("m", var()) would not be a
    // polymorphic method. The nodes passed in are changed in place, so a variable the caller still
    // holds becomes generic too.
    level_scope outer(0);
    generalize_class_type(cty);
    return cty;
  }
  static meth pub(std::string_view n, type_expr* t, virtual_flag v = virtual_flag::Concrete) {
    return {n, true, v, t};
  }
  static meth priv(std::string_view n, type_expr* t, virtual_flag v = virtual_flag::Concrete) {
    return {n, false, v, t};
  }
  // The alternative index of each reason.
  static std::vector<size_t> kinds(const std::vector<class_match_failure>& r) {
    // Indices leave the payload out of the comparison, which suits the type mismatches, whose
    // error traces the tests do not spell out.
    std::vector<size_t> out;
    for (auto& f : r) out.push_back(f.index());
    return out;
  }
  template <class R>
  static size_t kind() {
    // The empty R is built only to ask the variant for its index, so the expected numbers follow
    // along if the alternatives are reordered. R must be default constructible.
    return class_match_failure(R{}).index();
  }
  std::vector<class_match_failure> types(const Types::class_type* c1, const Types::class_type* c2) {
    std::vector<class_match_failure> r = match_class_types(env(), c1, c2);
    // Checked after every run, whether reasons were found or not, so a matcher that returns early
    // on a mismatch without restoring the level fails here.
    EXPECT_EQ(*current_level, 1);
    return r;
  }
  std::vector<class_match_failure> decls(std::initializer_list<type_expr*> p1,
                                         const Types::class_type* c1,
                                         std::initializer_list<type_expr*> p2,
                                         const Types::class_type* c2) {
    // p1 and p2 are the type parameters of the two declarations. They may differ in length, which
    // is itself one of the reasons tested.
    std::vector<class_match_failure> r = match_class_declarations(env(), list(p1), c1, list(p2), c2);
    EXPECT_EQ(*current_level, 1);
    return r;
  }
  static interned_string n(std::string_view s) { return interned_string(s); }
};

TEST_F(CtypeClassmatch, IdenticalAndMoreGeneral) {
  // Each call builds new nodes, so the match below has to come from comparing structure, not from
  // both sides being the same pointer.
  auto make = [this] { return cls({pub("m", int_())}, {{"x", mutable_flag::Mutable, virtual_flag::Concrete, bool_()}}); };
  EXPECT_TRUE(types(make(), make()).empty());
  EXPECT_TRUE(decls({}, make(), {}, make()).empty());
  // A polymorphic method type is more general than an instance, not the reverse.
  EXPECT_TRUE(types(cls({pub("m", var())}), cls({pub("m", int_())})).empty());
  // With the sides swapped, int would have to be more general than a generic variable. The class
  // types are reported as a pair first and the method that caused it second, hence r[1] below.
  std::vector<class_match_failure> r = types(cls({pub("m", int_())}), cls({pub("m", var())}));
  // An ASSERT, because the std::get below needs the second element to exist and to hold this
  // alternative.
  ASSERT_EQ(kinds(r), (std::vector<size_t>{kind<Class_type_mismatch>(), kind<Method_type_mismatch>()}));
  auto& mm = std::get<Method_type_mismatch>(r[1]);
  EXPECT_EQ(mm.name, "m");
  EXPECT_TRUE(std::holds_alternative<Errortrace::Moregen>(mm.error));
  // Declarations compare up to renaming: a variable against int is a mismatch there.
  std::vector<class_match_failure> d = decls({}, cls({pub("m", var())}), {}, cls({pub("m", int_())}));
  // No pair of class types comes first for declarations, so the method's reason is at index 0. Its
  // error is an Equality trace where the class type matcher gave a Moregen one, which shows which
  // comparison ran.
  ASSERT_EQ(kinds(d), (std::vector<size_t>{kind<Method_type_mismatch>()}));
  EXPECT_TRUE(std::holds_alternative<Errortrace::Equality>(std::get<Method_type_mismatch>(d[0]).error));
  // Instance variables too.
  auto with_x = [](type_expr* t) {
    return cls({}, {{"x", mutable_flag::Immutable, virtual_flag::Concrete, t}});
  };
  std::vector<class_match_failure> v = types(with_x(int_()), with_x(bool_()));
  ASSERT_EQ(kinds(v), (std::vector<size_t>{kind<Class_type_mismatch>(),
                                           kind<Instance_variable_type_mismatch>()}));
  EXPECT_EQ(std::get<Instance_variable_type_mismatch>(v[1]).name, "x");
}

TEST_F(CtypeClassmatch, MissingMethod) {
  // Both class types are kept in variables because the expected Class_type_mismatch must name the
  // very pair passed to the matcher.
  const Types::class_type* c1 = cls({pub("a", int_())});
  const Types::class_type* c2 = cls({pub("a", int_()), pub("m", int_())});
  EXPECT_EQ(types(c1, c2), (std::vector<class_match_failure>{Class_type_mismatch{env(), c1, c2},
                                                             Missing_method{n("m")}}));
  EXPECT_EQ(decls({}, c1, {}, c2), (std::vector<class_match_failure>{Missing_method{n("m")}}));
}

TEST_F(CtypeClassmatch, ShapeReasons) {
  using V = virtual_flag;
  using M = mutable_flag;
  struct shape_case {
    const char* what;
    const Types::class_type *c1, *c2;
    std::vector<class_match_failure> for_types;  // after the Class_type_mismatch
    // Compared as it stands, with no pair of class types put in front.
    std::vector<class_match_failure> for_decls;
  };
  // One int node serves all the methods and variables, so their types agree and only privacy,
  // virtuality, mutability or presence can give a reason.
  type_expr* t = int_();
  // Within one kind of reason later names come first: in "variables", b is made concrete and is
  // listed before a, made mutable. Hidden items precede missing ones, and those precede changed
  // flags. In the last case the virtual public c is absent on the right and gives two reasons,
  // then b gives Missing_method. Making a private method public is a reason for declarations only.
  std::vector<shape_case> cases = {
      {"public made private", cls({pub("m", t)}), cls({priv("m", t)}),
       {Public_method_made_private{n("m")}}, {Public_method_made_private{n("m")}}},
      {"private made public", cls({priv("m", t)}), cls({pub("m", t)}), {},
       {Private_method_made_public{n("m")}}},
      {"virtual made concrete", cls({pub("m", t, V::Virtual)}), cls({pub("m", t)}),
       {Virtual_method_made_concrete{n("m")}}, {Virtual_method_made_concrete{n("m")}}},
      {"virtual public hidden", cls({pub("m", t, V::Virtual)}), cls({}),
       {Virtual_item_hidden{"method", n("m")}, Public_method_hidden{n("m")}},
       {Virtual_item_hidden{"method", n("m")}, Public_method_hidden{n("m")}}},
      {"private hidden", cls({priv("m", t)}), cls({}), {}, {}},
      {"variables",
       cls({}, {{"a", M::Immutable, V::Concrete, t}, {"b", M::Mutable, V::Virtual, t},
                {"h", M::Mutable, V::Virtual, t}}),
       cls({}, {{"a", M::Mutable, V::Concrete, t}, {"b", M::Mutable, V::Concrete, t},
                {"z", M::Mutable, V::Concrete, t}}),
       {Virtual_item_hidden{"instance variable", n("h")}, Missing_instance_variable{n("z")},
        Virtual_variable_made_concrete{n("b")}, Immutable_variable_made_mutable{n("a")}},
       {Virtual_item_hidden{"instance variable", n("h")}, Missing_instance_variable{n("z")},
        Virtual_variable_made_concrete{n("b")}, Immutable_variable_made_mutable{n("a")}}},
      {"most recent first, all passes",
       cls({pub("a", t), pub("c", t, V::Virtual)}), cls({pub("a", t), pub("b", t)}),
       {Virtual_item_hidden{"method", n("c")}, Public_method_hidden{n("c")},
        Missing_method{n("b")}},
       {Virtual_item_hidden{"method", n("c")}, Public_method_hidden{n("c")},
        Missing_method{n("b")}}},
  };
  for (const shape_case& c : cases) {
    SCOPED_TRACE(c.what);
    std::vector<class_match_failure> expected;
    // The pair is expected only when some other reason follows it; an empty for_types means that
    // the class types match outright, as in "private hidden".
    if (!c.for_types.empty()) expected.push_back(Class_type_mismatch{env(), c.c1, c.c2});
    expected.insert(expected.end(), c.for_types.begin(), c.for_types.end());
    EXPECT_EQ(types(c.c1, c.c2), expected);
    EXPECT_EQ(decls({}, c.c1, {}, c.c2), c.for_decls);
  }
}

TEST_F(CtypeClassmatch, Parameters) {
  // The same class type goes on both sides, so the reasons in the parameter checks can come only
  // from the parameter lists.
  const Types::class_type* c = cls({pub("m", int_())});
  EXPECT_EQ(decls({var()}, c, {var(), var()}, c),
            (std::vector<class_match_failure>{Parameter_arity_mismatch{1, 2}}));
  // Renaming is shared between the parameters and the methods.
  type_expr* a = var();
  type_expr* b = var();
  // The parameters pair a with b, and method m then needs the same pair, so it is accepted. cls
  // has already made both variables generic in place.
  EXPECT_TRUE(decls({a}, cls({pub("m", a)}), {b}, cls({pub("m", b)})).empty());
  // The parameters pair a with b and b with a. Method m then compares a with a, which contradicts
  // the first pair, so the method fails although its two types are the same node.
  std::vector<class_match_failure> r = decls({a, b}, cls({pub("m", a)}), {b, a}, cls({pub("m", a)}));
  ASSERT_EQ(kinds(r), (std::vector<size_t>{kind<Method_type_mismatch>()}));
  std::vector<class_match_failure> p = decls({int_()}, c, {bool_()}, c);
  ASSERT_EQ(kinds(p), (std::vector<size_t>{kind<Type_parameter_mismatch>()}));

  // Class types as functions: parameters compare more generally, labels must agree.
  auto fn = [](const Asttypes::arg_label* l, type_expr* arg, const Types::class_type* res) {
    return make(Types::Cty_arrow{.label = l, .arg = arg, .res = res});
  };
  auto gen_fn = [&](const Asttypes::arg_label* l, type_expr* arg) {
    // The body comes out of cls already generalized, but the argument was made at level 1, so the
    // whole arrow is generalized again at level 0.
    const Types::class_type* f = fn(l, arg, cls({pub("m", int_())}));
    level_scope outer(0);
    generalize_class_type(f);
    return f;
  };
  EXPECT_TRUE(types(gen_fn(nolabel(), var()), gen_fn(nolabel(), int_())).empty());
  std::vector<class_match_failure> pm = types(gen_fn(nolabel(), int_()), gen_fn(nolabel(), bool_()));
  ASSERT_EQ(kinds(pm), (std::vector<size_t>{kind<Class_type_mismatch>(), kind<Parameter_mismatch>()}));
  const Types::class_type* l1 = gen_fn(labelled("x"), int_());
  // Both arguments are int and only the labels differ, so the pair is reported alone, without a
  // Parameter_mismatch.
  std::vector<class_match_failure> lm = types(l1, gen_fn(nolabel(), int_()));
  ASSERT_EQ(kinds(lm), (std::vector<size_t>{kind<Class_type_mismatch>()}));
}

TEST_F(CtypeClassmatch, Abbreviations) {
  // The unfolded constructor application reports its own pair in front.
  const Types::class_type* body = cls({pub("m", int_())});
  // The abbreviation carries its expansion in abbrev. Matching has to go through that body to find
  // method m.
  const Types::class_type* abbr =
      make(Types::Cty_constr{.path = path("c"), .args = {}, .abbrev = body});
  EXPECT_TRUE(types(abbr, cls({pub("m", int_())})).empty());
  // The first pair is for the abbreviation itself, the second for its body against the other
  // signature, and the last reason is m, int against bool.
  std::vector<class_match_failure> r = types(abbr, cls({pub("m", bool_())}));
  EXPECT_EQ(kinds(r), (std::vector<size_t>{kind<Class_type_mismatch>(), kind<Class_type_mismatch>(),
                                           kind<Method_type_mismatch>()}));
}

TEST_F(CtypeClassmatch, SelfRowsThatDoNotCompare) {
  // Same methods, but a closed self row against an open one: reported as the pair of class
  // types, with the level back.
  const Types::class_type* closed = cls({pub("m", int_())}, {}, true);
  const Types::class_type* open = cls({pub("m", int_())});
  std::vector<class_match_failure> r = types(closed, open);
  ASSERT_EQ(kinds(r), (std::vector<size_t>{kind<Class_type_mismatch>()}));
  // Here declarations do report the pair of class types: the methods agree, so there is no
  // narrower reason to give.
  EXPECT_EQ(decls({}, closed, {}, open),
            (std::vector<class_match_failure>{Class_type_mismatch{env(), closed, open}}));
}

}  // namespace
}  // namespace tavik::ctype_classmatch_test
