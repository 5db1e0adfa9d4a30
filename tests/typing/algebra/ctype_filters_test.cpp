// Arrow and method filters, and class signatures built method by method.
#include "tavik/typing/algebra/ctype_filters.h"

#include <gtest/gtest.h>

#include <string>
#include <type_traits>
#include <vector>

#include "tests/support/ctype_helpers.h"
#include "tests/support/type_show.h"
#include "tests/typing/unify_env.h"
#include "tavik/typing/algebra/ctype_levels.h"
#include "tavik/typing/algebra/ctype_rows.h"
#include "tavik/typing/algebra/ctype_unify.h"
#include "tavik/typing/types/btype.h"
#include "tavik/typing/types/predef.h"
#include "tavik/utils/clflags.h"

namespace tavik::ctype_filters_test {
namespace {

using namespace Ctype;
using Asttypes::mutable_flag;
using Asttypes::private_flag;
using Asttypes::virtual_flag;
using Types::type_expr;
using namespace test::types;
using test::types::var;
using test::types::field;

// Drives the arrow filter, the method filters and the operations that build class signatures.
// These operations change type nodes and signatures in place, so a test builds its input, keeps
// pointers to the nodes it cares about, makes the call and then looks at those same nodes again.
// Failures come as exceptions, which payload turns into plain values that can be compared, while
// method reads one entry back from a signature. The order of calls inside a test matters, since
// later steps work on the state left by earlier ones.
class CtypeFilters : public test::unify_env::Unify_fixture {
 protected:
  type_expr* int_() { return constr(Predef::path_int); }
  type_expr* bool_() { return constr(Predef::path_bool); }
  static interned_string name(std::string_view s) { return interned_string(s); }
  // The failure payload the call raises.
  template <class Exn, class F>
  static auto payload(F&& f) {
    // Only Exn is caught: an exception of another type leaves this function and fails the test by
    // itself.
    try {
      f();
    } catch (const Exn& e) {
      // The failure is returned by value, because the caught exception may be gone once the
      // handler ends.
      return *e.failure;
    }
    ADD_FAILURE() << "no failure";
    // A value is still returned after the recorded failure so that the caller's comparison can
    // run, which requires a default constructible failure type. remove_cvref_t yields the same
    // plain type that the return in the handler deduces; the two must agree or auto cannot be
    // deduced.
    return std::remove_cvref_t<decltype(*std::declval<Exn>().failure)>();
  }
  static std::vector<std::string> names(const std::vector<interned_string>& l) {
    std::vector<std::string> out;
    for (auto& n : l) out.emplace_back(n.view());
    return out;
  }
  // Scans the bindings for the name and returns a reference into the signature's own map. Later
  // additions change that map, so a test that needs the earlier state copies the entry, as auto
  // [p1, v1, t1] does.
  static const Types::method_info& method(const Types::class_signature* sign, std::string_view m) {
    for (auto& [n, info] : sign->csig_meths.bindings)
      if (n == m) return info;
    // Static, because the returned reference must outlive the call. ADD_FAILURE does not stop the
    // test, so something has to be returned.
    static Types::method_info none{};
    ADD_FAILURE() << "no method " << m;
    return none;
  }
};

TEST_F(CtypeFilters, FilterArrowShapes) {
  // A variable becomes an arrow at its own level, commutation ok.
  type_expr* v = var(std::nullopt, 3);
  // The call rewrites the node v itself into an arrow. The returned pair must be the very argument
  // and result nodes stored in that arrow, hence the pointer comparisons below.
  auto [a, r] = filter_arrow(env(), v, labelled("x"));
  auto* arr = dyn_as<Types::Tarrow>(Types::get_desc(v));
  ASSERT_TRUE(arr);
  EXPECT_EQ(arr->arg, a);
  EXPECT_EQ(arr->res, r);
  EXPECT_TRUE(Types::is_commu_ok(arr->commu));
  EXPECT_EQ(Types::get_level(v), 3);
  EXPECT_EQ(Types::get_level(a), 3);

  // Through an abbreviation.
  type_expr* i = int_();
  type_expr* b = bool_();
  declare(path("M.f"), type_decl({}, constant_node<Types::Type_abstract>(), arrow(i, b)));
  // M.f has no parameters and stands for i -> b, so the filter has to expand it before it finds an
  // arrow. The parts handed back are the nodes of the declared type, not copies.
  auto [a2, r2] = filter_arrow(env(), constr("M.f"), nolabel());
  EXPECT_EQ(a2, i);
  EXPECT_EQ(r2, b);

  using Filter_arrow::Arrow_label_mismatch;
  using Filter_arrow::Not_an_arrow;
  EXPECT_EQ(payload<Filter_arrow_failed>([&] { filter_arrow(env(), int_(), nolabel()); }),
            filter_arrow_failure(Not_an_arrow{}));
  const Asttypes::arg_label* lx = labelled("x");
  type_expr* labelled_arrow = arrow(int_(), int_(), lx);
  // The mismatch carries three things in this order: the label asked for, the label found, and the
  // whole arrow.
  EXPECT_EQ(payload<Filter_arrow_failed>([&] { filter_arrow(env(), labelled_arrow, nolabel()); }),
            filter_arrow_failure(Arrow_label_mismatch{nolabel(), lx, labelled_arrow}));
  // "-nolabels" lets the empty label take a labelled argument, never an optional one.
  Clflags::no_labels = true;
  EXPECT_NO_THROW(filter_arrow(env(), labelled_arrow, nolabel()));
  const Asttypes::arg_label* ox = optional("x");
  type_expr* optional_arrow = arrow(int_(), int_(), ox);
  auto f = payload<Filter_arrow_failed>([&] { filter_arrow(env(), optional_arrow, nolabel()); });
  // The flag is global, so it is put back before the last comparison. payload swallows the
  // expected exception, which is why this line is reached although filter_arrow throws.
  Clflags::no_labels = false;
  EXPECT_EQ(f, filter_arrow_failure(Arrow_label_mismatch{nolabel(), ox, optional_arrow}));
}

TEST_F(CtypeFilters, FilterMethod) {
  // A variable becomes an open object holding the method.
  type_expr* v = var(std::nullopt, 2);
  // As with filter_arrow, the variable is rewritten in place, and the new method type takes the
  // variable's level, here 2.
  type_expr* m = filter_method(env(), name("m"), v);
  auto* o = dyn_as<Types::Tobject>(Types::get_desc(v));
  ASSERT_TRUE(o);
  // flatten_fields splits a field chain into (name, kind, type) triples and the tail after the
  // last field. A variable as tail means that the object is still open.
  auto [fields, rest] = flatten_fields(o->fields);
  ASSERT_EQ(fields.size(), 1u);
  EXPECT_EQ(std::get<0>(fields[0]), "m");
  EXPECT_EQ(std::get<2>(fields[0]), m);
  EXPECT_TRUE(Btype::is_Tvar(rest));
  EXPECT_EQ(Types::get_level(m), 2);

  // A private method found is made public; a missing one opens the row.
  const Types::field_kind* k = Types::field_private();
  type_expr* t = int_();
  type_expr* row = var();
  type_expr* obj = object(field("a", bool_(), field("m", t, row, k)));
  EXPECT_EQ(filter_method(env(), name("m"), obj), t);
  EXPECT_EQ(Types::field_kind_repr(k), Types::field_kind_view::Fpublic);
  // The chain is a, m, row and has no n, so the variable row itself turns into the field n. The
  // fields in front of it stay where they are.
  type_expr* n = filter_method(env(), name("n"), obj);
  auto* added = dyn_as<Types::Tfield>(Types::get_desc(row));
  ASSERT_TRUE(added);
  EXPECT_EQ(added->name, "n");
  EXPECT_EQ(added->type, n);

  using Filter_method::Not_a_method;
  using Filter_method::Not_an_object;
  // This object ends in nil, so there is no variable left to turn into a field z.
  EXPECT_EQ(payload<Filter_method_failed>(
                [&] { filter_method(env(), name("z"), object(field("a", int_(), nil()))); }),
            filter_method_failure(Not_a_method{}));
  // The type passed in, not its expansion.
  declare(path("M.i"), type_decl({}, constant_node<Types::Type_abstract>(), int_()));
  type_expr* abbr = constr("M.i");
  EXPECT_EQ(payload<Filter_method_failed>([&] { filter_method(env(), name("m"), abbr); }),
            filter_method_failure(Not_an_object{abbr}));
}

TEST_F(CtypeFilters, FilterMethodRow) {
  using K = Types::field_kind_view;
  // Open rows get the method with the privacy asked for.
  for (private_flag priv : {private_flag::Public, private_flag::Private}) {
    // A new variable for each round, because the call turns it into a field.
    type_expr* v = var();
    auto [privacy, t, row] = filter_method_row(env(), name("m"), priv, v);
    auto* f = dyn_as<Types::Tfield>(Types::get_desc(v));
    ASSERT_TRUE(f);
    EXPECT_EQ(f->type, t);
    EXPECT_EQ(f->rest, row);
    if (priv == private_flag::Public) {
      EXPECT_EQ(privacy->kind, Types::Meth_public::kind_v);
      EXPECT_EQ(Types::field_kind_repr(f->kind), K::Fpublic);
    } else {
      auto* p = dyn_as<Types::Meth_private>(privacy);
      ASSERT_TRUE(p);
      // The privacy and the field share one kind node. Making the field public later is then
      // visible through the method's entry as well, without a search for it.
      EXPECT_EQ(p->fkind, f->kind);
      EXPECT_EQ(Types::field_kind_repr(f->kind), K::Fprivate);
    }
  }
  // A method further down the chain: the rest is rebuilt without it.
  type_expr* tm = int_();
  type_expr* end = var();
  type_expr* chain = field("a", bool_(), field("m", tm, end));
  // From a, m, end the call takes out m and returns its type tm with the row a, end. The tail
  // keeps its identity: the rebuilt field a points to the same end node.
  auto [privacy, t, rest] = filter_method_row(env(), name("m"), private_flag::Public, chain);
  EXPECT_EQ(t, tm);
  auto* a = dyn_as<Types::Tfield>(Types::get_desc(rest));
  ASSERT_TRUE(a);
  EXPECT_EQ(a->name, "a");
  EXPECT_EQ(a->rest, end);
  // A closed row takes only private methods, as absent ones, and never the placeholder.
  type_expr* closed = nil();
  // A private method that the row cannot hold is not an error: it is returned with an absent kind,
  // and the row comes back as the same nil node.
  auto [p2, t2, r2] = filter_method_row(env(), name("m"), private_flag::Private, closed);
  auto* absent = dyn_as<Types::Meth_private>(p2);
  ASSERT_TRUE(absent);
  EXPECT_EQ(Types::field_kind_repr(absent->fkind), K::Fabsent);
  EXPECT_EQ(r2, closed);
  EXPECT_THROW(filter_method_row(env(), name("m"), private_flag::Public, nil()),
               Filter_method_row_failed);
  EXPECT_THROW(
      filter_method_row(env(), interned_string(Btype::dummy_method), private_flag::Private, nil()),
      Filter_method_row_failed);
  // An int is neither a field, a variable nor nil, so it is no row at all and is refused with the
  // same exception.
  EXPECT_THROW(filter_method_row(env(), name("m"), private_flag::Public, int_()),
               Filter_method_row_failed);
}

TEST_F(CtypeFilters, AddMethodPrivacyAndVirtuality) {
  Types::class_signature* sign = new_class_signature();
  type_expr* tm = int_();
  add_method(env(), name("m"), private_flag::Private, virtual_flag::Concrete, tm, sign);
  // This copies the triple. p1 goes on describing the private entry after later calls have
  // replaced it in the signature.
  auto [p1, v1, t1] = method(sign, "m");
  ASSERT_EQ(p1->kind, Types::Meth_private::kind_v);
  // Kept to show below that the first field's kind node is changed itself, not swapped for another
  // one.
  const Types::field_kind* k = as<Types::Meth_private>(p1)->fkind;
  EXPECT_EQ(t1, tm);
  // Public over private makes it public (its field too); the concrete flag stays.
  add_method(env(), name("m"), private_flag::Public, virtual_flag::Virtual, var(), sign);
  auto [p2, v2, t2] = method(sign, "m");
  EXPECT_EQ(p2->kind, Types::Meth_public::kind_v);
  EXPECT_EQ(v2, virtual_flag::Concrete);
  EXPECT_EQ(Types::field_kind_repr(k), Types::field_kind_view::Fpublic);
  // Private over public keeps it public.
  add_method(env(), name("m"), private_flag::Private, virtual_flag::Concrete, int_(), sign);
  EXPECT_EQ(std::get<0>(method(sign, "m"))->kind, Types::Meth_public::kind_v);
  // A virtual one becomes concrete.
  add_method(env(), name("v"), private_flag::Public, virtual_flag::Virtual, bool_(), sign);
  add_method(env(), name("v"), private_flag::Public, virtual_flag::Concrete, bool_(), sign);
  EXPECT_EQ(std::get<1>(method(sign, "v")), virtual_flag::Concrete);
  // The self type holds both methods.
  auto [fields, rest] = flatten_fields(object_fields(sign->csig_self));
  // Five additions under two names leave two fields: adding a known name again reuses its field.
  ASSERT_EQ(fields.size(), 2u);
  // csig_self_row has to name the current tail of the self type after each addition, or the next
  // new method would be put in the wrong place.
  EXPECT_EQ(rest, sign->csig_self_row);

  // m is recorded as int, so asking for it as bool cannot be reconciled.
  auto mismatch = payload<Add_method_failed>(
      [&] { add_method(env(), name("m"), private_flag::Public, virtual_flag::Concrete, bool_(), sign); });
  EXPECT_TRUE(std::holds_alternative<Add_method::Method_type_mismatch>(mismatch));
  // Once the self row is closed, no public method can come in.
  EXPECT_TRUE(close_class_signature(env(), sign));
  // Closing has taken away the row variable, so there is no place for a new public field z. The
  // failure is about the method being unexpected, not about its type.
  EXPECT_EQ(payload<Add_method_failed>([&] {
              add_method(env(), name("z"), private_flag::Public, virtual_flag::Concrete, int_(),
                         sign);
            }),
            add_method_failure(Add_method::Unexpected_method{}));
}

TEST_F(CtypeFilters, AddInstanceVariable) {
  Types::class_signature* sign = new_class_signature();
  // Start state for the steps below: x is immutable, concrete and of type int.
  add_instance_variable(true, env(), name("x"), mutable_flag::Immutable, virtual_flag::Concrete,
                        int_(), sign);
  // Not strict: neither mutability nor type is checked; the concrete flag stays.
  type_expr* b = bool_();
  // The latest mutability and type replace the old ones, so x goes from immutable int to mutable
  // bool. Virtuality is merged instead, and concrete remains although virtual was passed.
  add_instance_variable(false, env(), name("x"), mutable_flag::Mutable, virtual_flag::Virtual, b,
                        sign);
  ASSERT_EQ(sign->csig_vars.bindings.size(), 1u);
  EXPECT_EQ(sign->csig_vars.bindings[0].second,
            (Types::instance_variable{mutable_flag::Mutable, virtual_flag::Concrete, b}));
  // Strict: the new variable's mutability is reported.
  EXPECT_EQ(payload<Add_instance_variable_failed>([&] {
              add_instance_variable(true, env(), name("x"), mutable_flag::Immutable,
                                    virtual_flag::Concrete, bool_(), sign);
            }),
            add_instance_variable_failure(
                Add_instance_variable::Mutability_mismatch{mutable_flag::Immutable}));
  // Here the mutability agrees and the type does not: int is asked for where bool is recorded.
  auto f = payload<Add_instance_variable_failed>([&] {
    add_instance_variable(true, env(), name("x"), mutable_flag::Mutable, virtual_flag::Concrete,
                          int_(), sign);
  });
  EXPECT_TRUE(std::holds_alternative<Add_instance_variable::Variable_type_mismatch>(f));
}

// Names added through one set of additions, bound when it ends, leave the signature as adding
// them one by one does: re-added names, privacy and virtuality merged with the latest binding,
// an inheritance in between, a failure part way (the additions made before it are kept).
TEST_F(CtypeFilters, AdditionsBindAsOneByOne) {
  // One step of a script. A method step does not use mut, a variable step does not use priv, and
  // an inherit step uses nothing but what. Left out members take their defaults, so {op::method,
  // "a"} is a public concrete method of type int.
  struct op {
    enum { method, variable, inherit } what;
    const char* label;
    private_flag priv = private_flag::Public;
    virtual_flag virt = virtual_flag::Concrete;
    mutable_flag mut = mutable_flag::Immutable;
    int type = 0;  // 0: int, 1: bool, 2: a fresh variable
  };
  // One row for each case. The first adds names out of order, the second adds names again with
  // other flags, the third inherits between additions, and the last fails at its third step, so
  // that the method named never is not reached.
  const std::vector<std::vector<op>> table = {
      {{op::method, "m2"}, {op::method, "m10"}, {op::method, "m1"}, {op::method, "a"}},
      {{op::method, "p", private_flag::Private},
       {op::method, "v", private_flag::Public, virtual_flag::Virtual, mutable_flag::Immutable, 2},
       {op::method, "p", private_flag::Public, virtual_flag::Virtual, mutable_flag::Immutable, 2},
       {op::method, "v"},
       {op::variable, "x", private_flag::Public, virtual_flag::Virtual, mutable_flag::Mutable},
       {op::variable, "x", private_flag::Public, virtual_flag::Concrete, mutable_flag::Mutable}},
      {{op::method, "z"}, {op::variable, "y"}, {op::inherit, ""}, {op::method, "b"},
       {op::method, "pm", private_flag::Public, virtual_flag::Virtual}, {op::variable, "px"}},
      // A method of another type: the additions before it stay.
      {{op::method, "k"}, {op::variable, "w"}, {op::method, "k", private_flag::Public,
                                                virtual_flag::Concrete, mutable_flag::Immutable, 1},
       {op::method, "never"}},
  };
  // Called again for each step of each run. The two runs then have their own variables, and
  // binding one cannot affect the other.
  auto type_of = [&](int t) { return t == 0 ? int_() : t == 1 ? bool_() : var(); };
  // The parent inherited: methods pm, q and variable px.
  auto parent = [&] {
    Types::class_signature* p = new_class_signature();
    add_method(env(), name("q"), private_flag::Public, virtual_flag::Concrete, int_(), p);
    add_method(env(), name("pm"), private_flag::Public, virtual_flag::Concrete, int_(), p);
    add_instance_variable(true, env(), name("px"), mutable_flag::Immutable,
                          virtual_flag::Virtual, int_(), p);
    return p;
  };
  // Renders a signature as text, because the two runs build different nodes and pointers cannot be
  // compared. The text follows the order of the bindings, so a map in the wrong order shows as a
  // difference, and so does a csig_self_row that is not the real tail.
  auto described = [&](const Types::class_signature* sign) {
    std::string s;
    for (auto& [n, m] : sign->csig_meths.bindings) {
      auto& [priv, virt, ty] = m;
      s += n.str() + (priv->kind == Types::Meth_public::kind_v ? " public" : " private") +
           (virt == virtual_flag::Virtual ? " virtual " : " concrete ") + show(ty) + "; ";
    }
    for (auto& [n, x] : sign->csig_vars.bindings) {
      auto& [mut, virt, ty] = x;
      s += n.str() + (mut == mutable_flag::Mutable ? " mutable" : " immutable") +
           (virt == virtual_flag::Virtual ? " virtual " : " concrete ") + show(ty) + "; ";
    }
    auto [fields, rest] = flatten_fields(object_fields(sign->csig_self));
    for (auto& [n, k, ty] : fields)
      s += n.str() + ":" + std::to_string(static_cast<int>(Types::field_kind_repr(k))) + " ";
    return s + (rest == sign->csig_self_row ? "row" : "other row");
  };
  for (size_t c = 0; c < table.size(); ++c) {
    // Plays the script of case c. With adds null each step changes sign directly; otherwise the
    // steps go through adds, and sign is not touched here.
    auto run = [&](Types::class_signature* sign, signature_additions* adds) {
      for (const op& o : table[c]) {
        type_expr* ty = type_of(o.type);
        switch (o.what) {
          case op::method:
            if (adds) add_method(env(), name(o.label), o.priv, o.virt, ty, *adds);
            else add_method(env(), name(o.label), o.priv, o.virt, ty, sign);
            break;
          case op::variable:
            if (adds) add_instance_variable(true, env(), name(o.label), o.mut, o.virt, ty, *adds);
            else add_instance_variable(true, env(), name(o.label), o.mut, o.virt, ty, sign);
            break;
          case op::inherit:
            if (adds) inherit_class_signature(true, env(), *adds, parent());
            else inherit_class_signature(true, env(), sign, parent());
            break;
        }
      }
    };
    Types::class_signature* one_by_one = new_class_signature();
    Types::class_signature* together = new_class_signature();
    // Both runs must agree on failing too. An Add_method_failed is expected in the last case,
    // where k is first int and then bool.
    bool failed_one = false, failed_together = false;
    try {
      run(one_by_one, nullptr);
    } catch (const Add_method_failed&) {
      failed_one = true;
    }
    try {
      // adds lives just as long as this try block. It ends on normal exit and also while an
      // exception unwinds, in both cases before described reads the signature.
      signature_additions adds(together);
      run(together, &adds);
    } catch (const Add_method_failed&) {
      failed_together = true;
    }
    EXPECT_EQ(failed_one, failed_together) << "case " << c;
    EXPECT_EQ(described(one_by_one), described(together)) << "case " << c;
  }
}

TEST_F(CtypeFilters, InheritClassSignature) {
  Types::class_signature* parent = new_class_signature();
  add_method(env(), name("m"), private_flag::Public, virtual_flag::Concrete, int_(), parent);
  add_instance_variable(true, env(), name("x"), mutable_flag::Mutable, virtual_flag::Virtual,
                        bool_(), parent);
  Types::class_signature* child = new_class_signature();
  // The child starts empty, so what it holds afterwards comes from the parent.
  inherit_class_signature(true, env(), child, parent);
  EXPECT_EQ(std::get<1>(method(child, "m")), virtual_flag::Concrete);
  ASSERT_EQ(child->csig_vars.bindings.size(), 1u);
  EXPECT_EQ(child->csig_vars.bindings[0].first, "x");

  // A method of another type in the two self types: the method is named.
  Types::class_signature* other = new_class_signature();
  add_method(env(), name("m"), private_flag::Public, virtual_flag::Concrete, bool_(), other);
  // Both signatures have an m, as bool in other and as int in parent. The outer failure names the
  // method and wraps the failure that add_method gives for such a clash.
  auto f = payload<Inherit_class_signature_failed>(
      [&] { inherit_class_signature(true, env(), other, parent); });
  auto* im = std::get_if<Inherit_class_signature::Inherited_method_failed>(&f);
  ASSERT_TRUE(im);
  EXPECT_EQ(im->label, "m");
  EXPECT_TRUE(std::holds_alternative<Add_method::Method_type_mismatch>(im->failure));

  // A variable of another mutability, strict.
  Types::class_signature* var_child = new_class_signature();
  add_instance_variable(true, env(), name("x"), mutable_flag::Immutable, virtual_flag::Concrete,
                        bool_(), var_child);
  // The types agree, and the mutability reported is the parent's, since the inherited variable is
  // the one being added.
  auto g = payload<Inherit_class_signature_failed>(
      [&] { inherit_class_signature(true, env(), var_child, parent); });
  EXPECT_EQ(g, inherit_class_signature_failure(Inherit_class_signature::Inherited_variable_failed{
                   name("x"), Add_instance_variable::Mutability_mismatch{mutable_flag::Mutable}}));

  // Self types that are not objects of one shape.
  Types::class_signature* closed = new_class_signature();
  EXPECT_TRUE(close_class_signature(env(), closed));
  // The closed self type has no row variable to take the parent's m. This is reported for the self
  // types as a whole, with no method named.
  auto h = payload<Inherit_class_signature_failed>(
      [&] { inherit_class_signature(true, env(), closed, parent); });
  EXPECT_TRUE(std::holds_alternative<Inherit_class_signature::Self_type_mismatch>(h));
}

TEST_F(CtypeFilters, InheritMergesIntoTheChildsOwnEntries) {
  // The parent's methods land between and over the child's own, the maps staying in key order.
  Types::class_signature* parent = new_class_signature();
  // The parent brings a, c, d, e and the child has b, d, f. Merged by key this gives a to f with a
  // single d; appending the inherited names would break the order.
  for (const char* m : {"a", "c", "d", "e"})
    add_method(env(), name(m), private_flag::Public, virtual_flag::Concrete, int_(), parent);
  add_instance_variable(true, env(), name("y"), mutable_flag::Mutable, virtual_flag::Concrete,
                        int_(), parent);
  Types::class_signature* child = new_class_signature();
  for (const char* m : {"b", "d", "f"})
    add_method(env(), name(m), private_flag::Public, virtual_flag::Virtual, int_(), child);
  for (const char* v : {"x", "y", "z"})
    add_instance_variable(true, env(), name(v), mutable_flag::Mutable, virtual_flag::Virtual,
                          int_(), child);
  inherit_class_signature(true, env(), child, parent);
  // Generic, because the method map and the variable map hold different kinds of entries.
  auto keys = [](const auto& map) {
    std::vector<std::string> out;
    for (const auto& [k, _] : map.bindings) out.emplace_back(k.view());
    return out;
  };
  EXPECT_EQ(keys(child->csig_meths), (std::vector<std::string>{"a", "b", "c", "d", "e", "f"}));
  EXPECT_EQ(keys(child->csig_vars), (std::vector<std::string>{"x", "y", "z"}));
  // d is virtual in the child and concrete in the parent, so inheriting supplies its
  // implementation. b is unknown to the parent and stays virtual.
  EXPECT_EQ(std::get<1>(method(child, "d")), virtual_flag::Concrete);
  EXPECT_EQ(std::get<1>(method(child, "b")), virtual_flag::Virtual);
  // With the keys in order, index 1 is y, which the parent made concrete, and index 2 is z, which
  // the parent does not have.
  EXPECT_EQ(std::get<1>(child->csig_vars.bindings[1].second), virtual_flag::Concrete);
  EXPECT_EQ(std::get<1>(child->csig_vars.bindings[2].second), virtual_flag::Virtual);
}

TEST_F(CtypeFilters, CloseAndHide) {
  // The placeholder keeps the row open.
  Types::class_signature* sign = new_class_signature();
  add_dummy_method(env(), 0, sign);
  add_method(env(), name("p"), private_flag::Private, virtual_flag::Concrete, int_(), sign);
  add_method(env(), name("q"), private_flag::Public, virtual_flag::Concrete, int_(), sign);
  // False tells the caller that the row was left open, as the checks on the tail confirm.
  EXPECT_FALSE(close_class_signature(env(), sign));
  // The triples are taken before the hiding but hold pointers to the kind nodes. Reading the kinds
  // afterwards therefore shows what hide_private_methods did.
  auto [fields, rest] = flatten_fields(object_fields(sign->csig_self));
  EXPECT_TRUE(Btype::is_Tvar(rest));
  ASSERT_EQ(fields.size(), 3u);
  // Private kinds become absent, and the public q is left as it is. The placeholder ends up absent
  // too.
  hide_private_methods(env(), sign);
  std::vector<std::pair<std::string, Types::field_kind_view>> kinds;
  for (auto& [n, k, t] : fields) kinds.emplace_back(n.view(), Types::field_kind_repr(k));
  using K = Types::field_kind_view;
  EXPECT_EQ(kinds, (std::vector<std::pair<std::string, K>>{
                       {std::string(Btype::dummy_method), K::Fabsent}, {"p", K::Fabsent}, {"q", K::Fpublic}}));

  // Without it the row ends in Tnil.
  Types::class_signature* plain = new_class_signature();
  add_method(env(), name("q"), private_flag::Public, virtual_flag::Concrete, int_(), plain);
  EXPECT_TRUE(close_class_signature(env(), plain));
  EXPECT_EQ(Types::get_desc(object_row(plain->csig_self))->kind, Types::Tnil::kind_v);
  // Closing a row that is already closed succeeds again.
  EXPECT_TRUE(close_class_signature(env(), plain));
}

TEST_F(CtypeFilters, UpdateClassSignature) {
  Types::class_signature* sign = new_class_signature();
  add_method(env(), name("a"), private_flag::Private, virtual_flag::Concrete, int_(), sign);
  add_method(env(), name("b"), private_flag::Private, virtual_flag::Concrete, int_(), sign);
  add_dummy_method(env(), 0, sign);
  // Through the self type: a made public, c and d declared (d privately), e absent.
  filter_method(env(), name("a"), sign->csig_self);
  filter_method(env(), name("c"), sign->csig_self);
  type_expr* rest = object_row(sign->csig_self);
  // Extends the tail by hand with a private d, an absent e and a new variable as the end.
  // csig_self_row does not follow this by itself.
  Types::link_type(rest, field("d", int_(), field("e", int_(), var(), Types::field_absent),
                               Types::field_private()));
  auto [made_public, declared] = update_class_signature(env(), sign);
  EXPECT_EQ(names(made_public), (std::vector<std::string>{"a"}));
  // The newly declared names come with d before c, which is not key order.
  EXPECT_EQ(names(declared), (std::vector<std::string>{"d", "c"}));
  EXPECT_EQ(std::get<0>(method(sign, "a"))->kind, Types::Meth_public::kind_v);
  EXPECT_EQ(std::get<0>(method(sign, "b"))->kind, Types::Meth_private::kind_v);
  // c is known just from its use through the self type, so it is entered without an
  // implementation.
  EXPECT_EQ(std::get<1>(method(sign, "c")), virtual_flag::Virtual);
  EXPECT_EQ(std::get<0>(method(sign, "d"))->kind, Types::Meth_private::kind_v);
  // The entries are a, b, c and d. The absent e and the placeholder are in the self type but get
  // no entry.
  EXPECT_EQ(sign->csig_meths.bindings.size(), 4u);
  // The update also moves csig_self_row to the new end of the chain. eq_type is used because the
  // two pointers may differ by links.
  EXPECT_TRUE(Types::eq_type(sign->csig_self_row, object_row(sign->csig_self)));
}

}  // namespace
}  // namespace tavik::ctype_filters_test
