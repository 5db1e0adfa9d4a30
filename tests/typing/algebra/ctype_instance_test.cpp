// Instantiation: copies of schemes keep sharing and cycles and share non-generic nodes, partial
// copies forget nodes without universal variables, declarations and class types are copied,
// type functions are applied.
#include "tavik/typing/algebra/ctype_instance.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/support/ctype_helpers.h"
#include "tests/support/global_state.h"
#include "tests/support/type_builder.h"
#include "tavik/typing/algebra/ctype_closed.h"
#include "tavik/typing/algebra/ctype_failures.h"
#include "tavik/typing/algebra/ctype_generalize.h"
#include "tavik/typing/algebra/ctype_levels.h"
#include "tavik/typing/types/btype.h"
#include "tavik/typing/types/path.h"
#include "tavik/typing/types/subst.h"
#include "tavik/typing/types/types_decls.h"

namespace tavik::ctype_instance_test {
namespace {

using namespace Ctype;
using Btype::generic_level;
using Types::type_expr;
using test::ctype::gen;
using test::types::arrow;
using test::types::constr;
using test::types::tuple;

// A variable already at generic_level stands for a quantified one, so instance copies it instead
// of sharing it. With no name given, the node is built with std::nullopt as its name.
type_expr* gvar(const char* name = nullptr) {
  return name ? test::types::var(name, generic_level) : test::types::var(std::nullopt, generic_level);
}
std::optional<interned_string> var_name(type_expr* t) {
  return as<Types::Tvar>(Types::get_desc(t))->name;
}
// The caller names the kind it expects. The tests dereference the result without a null check, so
// a wrong D is a mistake in the test, not a case to handle.
template <class D>
const D* desc_of(type_expr* t) {
  return as<D>(Types::get_desc(t));
}

// Each test starts at current level 3, above the level 1 or 2 of the non-generic nodes it builds.
// A fresh copy (level 3) can then be told from a shared node by its level alone.
class CtypeInstance : public test::Fresh_state {
 protected:
  // The base part runs first, so that init_def(3) acts on the fresh state. The hook is saved
  // before it is overwritten, since TearDown puts back whatever was saved here.
  void SetUp() override {
    Fresh_state::SetUp();
    init_def(3);
    saved_unify_ = unify_var_ref;
    // Enough unification for type functions: a variable takes the other side.
    unify_var_ref = test::ctype::unify_var_by_linking;
  }
  void TearDown() override { unify_var_ref = saved_unify_; }

 private:
  decltype(unify_var_ref) saved_unify_;
};

TEST_F(CtypeInstance, CopiesShareWhatIsNotGeneric) {
  // No node here is at generic_level, so there is nothing to copy and instance must return the
  // very same pointer.
  type_expr* t = arrow(test::types::var(), constr("int"));
  EXPECT_EQ(instance(t), t);

  type_expr* old = test::types::var("o", 2);
  type_expr* a = gvar("a");
  // The inner tuple is marked generic as well as the arrow. Copying goes on only through generic
  // nodes, so an unmarked tuple would be shared whole, with the variable a still inside it.
  type_expr* sch = gen(arrow(a, gen(tuple({a, old}))));
  type_expr* i = instance(sch);
  EXPECT_NE(i, sch);
  EXPECT_EQ(i->level, 3);
  type_expr* arg = desc_of<Types::Tarrow>(i)->arg;
  auto* res = desc_of<Types::Ttuple>(desc_of<Types::Tarrow>(i)->res);
  EXPECT_EQ(res->types[0], arg);  // one fresh variable for both occurrences
  EXPECT_EQ(res->types[1], old);  // shared
  EXPECT_EQ(arg->level, 3);
  EXPECT_EQ(var_name(arg), std::nullopt);
  // The source is as it was.
  EXPECT_EQ(Types::get_desc(a)->kind, Types::type_desc::kind_t::Tvar);
  // Had the level changed, a second instance of the scheme would no longer treat this variable as
  // generic and would share it.
  EXPECT_EQ(a->level, generic_level);

  // Names are kept on request, for the parameters only.
  type_expr* p = gvar("p");
  type_expr* b = gvar("b");
  // The leading true asks for names to be kept. Parameters and body are copied in one scope, so p
  // in the body becomes params[0] and keeps its name, while b occurs only in the body and loses
  // its own.
  auto [params, body] =
      instance_parameterized_type(true, test::types::list({p}), gen(arrow(p, b)));
  EXPECT_EQ(var_name(params[0]), interned_string("p"));
  EXPECT_EQ(desc_of<Types::Tarrow>(body)->arg, params[0]);
  EXPECT_EQ(var_name(desc_of<Types::Tarrow>(body)->res), std::nullopt);

  // One scope for a list: shared variables stay shared.
  arena_list<type_expr*> l = instance_list(test::types::list({a, gen(tuple({a}))}));
  // Two separate calls to instance would give two unrelated variables here. The list version must
  // give one, both as the first element and inside the tuple that is the second.
  EXPECT_EQ(desc_of<Types::Ttuple>(l[1])->types[0], l[0]);
}

TEST_F(CtypeInstance, CyclesAndSharedRows) {
  // < m : 'self -> int; .. > as 'self
  type_expr* row = gvar();
  // The self type starts as a plain variable because the object has to be built around it first.
  // Linking it to the finished object afterwards closes the cycle.
  type_expr* self = gvar();
  type_expr* obj =
      gen(test::types::object(gen(test::types::field("m", gen(arrow(self, constr("int"))), row))));
  Types::link_type(self, obj);
  type_expr* i = instance(obj);
  auto* f = desc_of<Types::Tfield>(desc_of<Types::Tobject>(i)->fields);
  // The copied argument may be a link, so it is resolved with repr before the comparison. It must
  // lead to the new object: reaching the source would mean that the copy had left its own cycle.
  EXPECT_EQ(Types::repr(desc_of<Types::Tarrow>(f->type)->arg), i);

  // Two variants with one generic row variable: one copy, and a link to it.
  type_expr* more = gvar();
  // v1 and v2 are separate nodes with equal fields, tied together only by the row variable they
  // have in common.
  type_expr* v1 = gen(test::types::variant(
      test::types::row({{"A", Types::rf_present(std::nullopt)}}, more, false)));
  type_expr* v2 = gen(test::types::variant(
      test::types::row({{"A", Types::rf_present(std::nullopt)}}, more, false)));
  type_expr* pair = instance(gen(tuple({v1, v2})));
  auto* ts = desc_of<Types::Ttuple>(pair);
  // The raw pointers differ while their representatives agree, which shows that the second element
  // is a link to the first copy and not a second row that could drift apart from it.
  EXPECT_NE(ts->types[0], ts->types[1]);
  EXPECT_EQ(Types::repr(ts->types[1]), Types::repr(ts->types[0]));
  EXPECT_NE(Types::row_more(desc_of<Types::Tvariant>(ts->types[0])->row), more);
}

TEST_F(CtypeInstance, PartialCopies) {
  // Non-generic nodes without universal variables are forgotten: a fresh variable each time.
  type_expr* x = test::types::var("x", 2);
  type_expr* u = test::types::univar("u");
  type_expr* list_u = constr("list", {u});
  // The tuple itself is not generic. It is copied only because list_u, its third element, has a
  // universal variable below it.
  type_expr* sch = tuple({x, x, list_u});
  // The flag picks the level of the variable that replaces a forgotten node. For x at level 2,
  // false gives the current level 3 and true keeps level 2.
  for (bool keep : {false, true}) {
    type_expr* i = instance(keep, sch);
    auto* ts = desc_of<Types::Ttuple>(i);
    EXPECT_NE(ts->types[0], x);
    // x occurs twice in the source, yet its two replacements are unrelated: forgetting a node
    // loses the sharing that an ordinary copy would keep.
    EXPECT_NE(ts->types[0], ts->types[1]);
    EXPECT_EQ(ts->types[0]->level, keep ? 2 : 3);
    // Nodes with universal variables below them are copied.
    EXPECT_NE(i, sch);
    EXPECT_NE(ts->types[2], list_u);
  }
  // A polymorphic type binds its variables: nothing free below it, so it is forgotten.
  EXPECT_EQ(Types::get_desc(instance(false, test::types::poly(list_u, {u})))->kind,
            Types::type_desc::kind_t::Tvar);

  // A closed, not fixed row with either-fields and no universal variable: opened, without
  // those fields and without its name.
  type_expr* more = test::types::var(std::nullopt, 2);
  // A is present and B is an either-field. The arguments after the row variable make the row
  // closed, leave it not fixed and name it M.t, so each property changed by the partial copy
  // starts out set.
  type_expr* v = test::types::variant(test::types::row(
      {{"A", Types::rf_present(std::nullopt)}, {"B", Types::rf_either_of(std::nullopt)}}, more,
      true, std::nullopt, test::types::abbrev(test::types::path("M.t"), {})));
  gen(v);  // generic: copied, never forgotten
  type_expr* holder = gen(tuple({v}));
  type_expr* i = instance(false, holder);
  type_expr* vc = desc_of<Types::Ttuple>(i)->types[0];
  const Types::row_desc* row = desc_of<Types::Tvariant>(vc)->row;
  EXPECT_FALSE(Types::row_closed(row));
  EXPECT_EQ(Types::row_name(row), std::nullopt);
  // Of the two source fields only A is left, because B was merely possible. The size is asserted
  // first, since the next line indexes the list.
  ASSERT_EQ(Types::row_fields(row).size(), 1u);
  EXPECT_EQ(Types::row_fields(row)[0].first, interned_string("A"));
  EXPECT_NE(Types::row_more(row), more);
}

TEST_F(CtypeInstance, GenericInstancesRestoreTheLevelOnEveryExit) {
  type_expr* a = gvar();
  // The copies are to be generic themselves, unlike those of instance, which would be at level 3
  // here. The current level must nevertheless be 3 again after the call.
  type_expr* i = generic_instance(gen(arrow(a, a)));
  EXPECT_EQ(i->level, generic_level);
  EXPECT_EQ(desc_of<Types::Tarrow>(i)->arg->level, generic_level);
  EXPECT_EQ(*current_level, 3);
  // A row variable of an impossible kind fails the copy: the level and the source come back.
  type_expr* bad_more = gen(arrow(gvar(), gvar()));
  type_expr* v = gen(test::types::variant(test::types::row({}, bad_more, false)));
  type_expr* sch = gen(tuple({v}));
  EXPECT_THROW(generic_instance(sch), Assert_failure);
  EXPECT_EQ(*current_level, 3);
  EXPECT_EQ(Types::get_desc(sch)->kind, Types::type_desc::kind_t::Ttuple);
  EXPECT_EQ(Types::get_desc(v)->kind, Types::type_desc::kind_t::Tvariant);
}

TEST_F(CtypeInstance, ConstructorCopiesAndMemos) {
  const Path::t* p = test::types::path("M.t");
  EXPECT_EQ(find_repr(p, constant_node<Types::Memo_empty>()), std::nullopt);
  Types::abbrev_memo_cell* cell = test::types::memo_cell();
  type_expr *abbrev = constr(p), *expansion = constr("int");
  // The private entry is recorded with a constructor node of its own. If the lookup wrongly used
  // it, the result would be that node and not abbrev, which is recorded next as public.
  Btype::memorize_abbrev(cell, Asttypes::private_flag::Private, p, constr(p), expansion);
  EXPECT_EQ(find_repr(p, cell->contents), std::nullopt);  // private entries are not used
  Btype::memorize_abbrev(cell, Asttypes::private_flag::Public, p, abbrev, expansion);
  Types::abbrev_memo_cell* linked = test::types::memo_cell();
  // This cell holds no entry itself, only a link to the first one. The lookup has to follow the
  // link, and it returns the abbreviated type, not its expansion.
  linked->contents = test::types::make(Types::Memo_link{.cell = cell});
  EXPECT_EQ(find_repr(p, linked->contents), abbrev);

  type_expr* sch = gen(constr(p, {gvar()}));
  type_expr* c1 = instance(sch);
  type_expr* c2 = instance(sch);
  // With a common cell, an expansion memorised for one copy would also be found through the other,
  // although their arguments are different variables that may become different types.
  EXPECT_NE(desc_of<Types::Tconstr>(c1)->abbrev, desc_of<Types::Tconstr>(c2)->abbrev);
  EXPECT_EQ(desc_of<Types::Tconstr>(c1)->abbrev->contents->kind,
            Types::abbrev_memo::kind_t::Memo_empty);
}

TEST_F(CtypeInstance, TypeFunctions) {
  // type 'a pair = 'a * 'a, applied to int.
  type_expr* a = gvar("a");
  type_expr* body = gen(tuple({a, a}));
  type_expr* int_t = constr("int");
  // The body is copied together with its parameter, and the parameter's copy is then unified with
  // the argument. Both tuple elements were that one variable, so after repr both are the int_t
  // node itself.
  type_expr* r = apply(nullptr, test::types::list({a}), body, test::types::list({int_t}));
  auto* ts = desc_of<Types::Ttuple>(r);
  EXPECT_EQ(Types::repr(ts->types[0]), int_t);
  EXPECT_EQ(Types::repr(ts->types[1]), int_t);
  EXPECT_EQ(r->level, generic_level);
  EXPECT_EQ(*current_level, 3);
  // One parameter against two arguments: the mismatch is reported as Cannot_apply and not by
  // ignoring the extra argument.
  EXPECT_THROW(apply(nullptr, test::types::list({a}), body, test::types::list({int_t, int_t})),
               Cannot_apply);

  // Expanding an application memorises it; copies of the path inside the body link to the
  // abbreviated type (a recursive abbreviation closes on itself).
  const Path::t* p = test::types::path("M.t");
  type_expr* b = gvar("b");
  // The body of M.t mentions M.t again, applied to the same variable. Expanding int M.t gives int
  // -> int M.t, whose result has to be the application being expanded.
  type_expr* rec_body = gen(arrow(b, gen(constr(p, {b}))));
  Types::abbrev_memo_cell* memo = test::types::memo_cell();
  type_expr* app = constr(p, {int_t});
  std::optional<type_expr*> e = subst(nullptr, 3, Asttypes::private_flag::Public, memo, app,
                                      test::types::list({b}), test::types::list({int_t}),
                                      rec_body);
  ASSERT_TRUE(e);
  std::optional<type_expr*> memorised =
      Btype::find_expans(Asttypes::private_flag::Public, p, memo->contents);
  ASSERT_TRUE(memorised);
  EXPECT_EQ(Types::repr(*memorised), *e);
  // The inner occurrence resolves to app itself and not to a new constructor node, so repeated
  // expansion goes round a finite graph instead of building ever more types.
  EXPECT_EQ(Types::repr(desc_of<Types::Tarrow>(*e)->res), app);
  EXPECT_EQ(Types::repr(desc_of<Types::Tarrow>(*e)->arg), int_t);
  // copy_abbrevs is shared state that outlives the call. An entry left in it could make a later,
  // unrelated copy of the path link to this application.
  EXPECT_EQ(copy_abbrevs->contents->kind, Types::abbrev_memo::kind_t::Memo_empty);

  // A failed unification: none, the entry removed, the level back.
  type_expr* fixed = gen(tuple({gvar(), constr("bool")}));
  Types::abbrev_memo_cell* memo3 = test::types::memo_cell();
  // The parameter here is bool, not a variable, and the argument is int, so linking has nothing to
  // bind and unification fails. The call asks for level 5, which makes a level that was not
  // restored visible against the expected 3.
  std::optional<type_expr*> clash2 =
      subst(nullptr, 5, Asttypes::private_flag::Public, memo3, constr(p, {int_t}),
            test::types::list({gen(constr("bool"))}), test::types::list({int_t}), fixed);
  EXPECT_FALSE(clash2);
  EXPECT_EQ(memo3->contents->kind, Types::abbrev_memo::kind_t::Memo_empty);
  EXPECT_EQ(*current_level, 3);
}

TEST_F(CtypeInstance, DuplicatesAreFreshGenericNodesSharingOnlyVariables) {
  type_expr* v = test::types::var("a");
  type_expr* int_t = constr("int");
  type_expr* t = arrow(v, tuple({int_t, v}));
  // Both functions must give the same guarantees, so they run through the same checks. The second
  // round also starts from the source the first one used, which has to be undamaged.
  for (type_expr* (*dup)(type_expr*) : {duplicate_type, correct_levels}) {
    type_expr* d = dup(t);
    ASSERT_NE(d, t);
    EXPECT_EQ(Types::get_level(d), generic_level);
    auto* a = desc_of<Types::Tarrow>(d);
    EXPECT_EQ(a->arg, v);  // variables are shared with the source
    auto* tu = desc_of<Types::Ttuple>(a->res);
    EXPECT_NE(a->res, desc_of<Types::Tarrow>(t)->res);
    EXPECT_EQ(Types::get_level(a->res), generic_level);
    // Unlike instance, which shares non-generic nodes, duplication makes a new node even for a
    // constructor without variables, and gives it a memo cell of its own.
    EXPECT_NE(tu->types[0], int_t);
    EXPECT_EQ(Types::get_level(tu->types[0]), generic_level);
    EXPECT_NE(desc_of<Types::Tconstr>(tu->types[0])->abbrev,
              desc_of<Types::Tconstr>(int_t)->abbrev);
    EXPECT_EQ(tu->types[1], v);
    // The source is back as it was.
    EXPECT_EQ(Types::get_level(t), 1);
    EXPECT_EQ(desc_of<Types::Tarrow>(t)->arg, v);
    EXPECT_EQ(Types::get_level(int_t), 1);
  }
}

TEST_F(CtypeInstance, SubstitutionsApplyTypeFunctions) {
  type_expr* a = gvar("a");
  // M.f stands for the function from 'a to 'a * 'a, so substituting in int M.f must give int *
  // int.
  const Subst::t* s = Subst::add_type_function(test::types::path("M.f"), test::types::list({a}),
                                               gen(tuple({a, a})), Subst::identity);
  type_expr* int_t = constr("int");
  type_expr* r = Types::repr(Subst::type_expr(s, constr("M.f", {int_t})));
  auto* tu = desc_of<Types::Ttuple>(r);
  ASSERT_EQ(tu->types.size(), 2u);
  // The elements are compared by path name and not with int_t itself. The check after the loop
  // adds that both lead to one node, as the two uses of a in the body did.
  for (type_expr* e : tu->types) EXPECT_EQ(Path::name(desc_of<Types::Tconstr>(e)->path), "int");
  EXPECT_EQ(Types::repr(tu->types[0]), Types::repr(tu->types[1]));
  // The body is copied, not rewritten.
  EXPECT_EQ(Types::get_desc(a)->kind, Types::type_desc::kind_t::Tvar);

  // A wrong number of arguments cannot be applied; the failure reaches the caller.
  type_expr* b = gvar("b");
  const Subst::t* s2 = Subst::add_type_function(test::types::path("M.g"), test::types::list({a, b}),
                                                gen(tuple({a, b})), Subst::identity);
  // M.g takes two parameters and is given one argument. Subst lets the exception through instead
  // of leaving the constructor as it was.
  EXPECT_THROW(Subst::type_expr(s2, constr("M.g", {int_t})), Cannot_apply);
}

TEST_F(CtypeInstance, DeclarationsAndClassTypes) {
  using namespace test::types;
  using test::types::var;
  type_expr* a = gvar("a");
  type_expr* b = gvar("b");
  // Variable a is the declared parameter. Variable b occurs only in constructor B, in the manifest
  // and in B's explicit result type, which lets the test follow sharing that does not pass through
  // the parameters.
  auto* kind = make(Types::Type_variant{
      .cstrs = list({constructor("A", args_tuple({a})),
                     constructor("B", args_record({label("x", b)}), gen(constr("t", {b})))}),
      .repr = Types::variant_representation::Variant_regular});
  const Types::type_declaration* decl = type_decl({a}, kind, gen(tuple({a, b})));
  const Types::type_declaration* i = instance_declaration(decl);
  type_expr* pa = i->type_params[0];
  EXPECT_NE(pa, a);
  EXPECT_EQ(pa->level, 3);
  EXPECT_EQ(desc_of<Types::Ttuple>(*i->type_manifest)->types[0], pa);
  auto* v = as<Types::Type_variant>(i->type_kind);
  EXPECT_EQ(as<Types::Args_tuple>(v->cstrs[0]->cd_args)->types[0], pa);
  // Only the types are renewed. The constructor keeps its identifier, so the copy still speaks of
  // the same constructor as the source.
  EXPECT_EQ(v->cstrs[0]->cd_id, as<Types::Type_variant>(kind)->cstrs[0]->cd_id);
  type_expr* pb = as<Types::Args_record>(v->cstrs[1]->cd_args)->labels[0]->ld_type;
  EXPECT_EQ(desc_of<Types::Tconstr>(*v->cstrs[1]->cd_res)->args[0], pb);
  EXPECT_EQ(generic_instance_declaration(decl)->type_params[0]->level, generic_level);
  EXPECT_EQ(*current_level, 3);
  // An open type carries no types to map, so the constant node must come back as the same pointer.
  EXPECT_EQ(map_kind([](type_expr* t) { return t; }, constant_node<Types::Type_open>()),
            constant_node<Types::Type_open>());

  // A class type: methods, instance variables, self row, then self are copied, in that order.
  type_expr *self = gvar(), *row = gvar(), *iv = gvar(), *m = gvar(), *arg = gvar(), *p = gvar();
  auto sign = class_sig(self, row, {{"v", {Asttypes::mutable_flag::Mutable,
                                           Asttypes::virtual_flag::Concrete, iv}}},
                        {{"m", {constant_node<Types::Meth_public>(),
                                Asttypes::virtual_flag::Virtual, m}}});
  const Types::class_type* cty = make(Types::Cty_constr{
      .path = path("M.c"),
      .args = list({p}),
      .abbrev = make(Types::Cty_arrow{.label = nolabel(),
                                      .arg = arg,
                                      .res = make(Types::Cty_signature{.sign = sign})})});
  auto [params, copied] = instance_class(list({p}), cty);
  auto* c = as<Types::Cty_constr>(copied);
  EXPECT_EQ(c->args[0], params[0]);
  auto* ar = as<Types::Cty_arrow>(c->abbrev);
  const Types::class_signature* s = as<Types::Cty_signature>(ar->res)->sign;
  // Methods and instance variables are stored as triples whose third part is the type. The first
  // two parts are flags, which the copy has to carry over unchanged.
  type_expr* m_copy = std::get<2>(s->csig_meths.bindings[0].second);
  type_expr* v_copy = std::get<2>(s->csig_vars.bindings[0].second);
  EXPECT_EQ(std::get<1>(s->csig_meths.bindings[0].second), Asttypes::virtual_flag::Virtual);
  EXPECT_EQ(std::get<0>(s->csig_vars.bindings[0].second), Asttypes::mutable_flag::Mutable);
  // Nodes are numbered as they are created, so increasing ids show the order of copying. The
  // arrow's argument comes last, after the whole signature on its right, and the parameters come
  // before everything else.
  std::vector<int64_t> ids{m_copy->id, v_copy->id, s->csig_self_row->id, s->csig_self->id,
                           ar->arg->id};
  for (size_t k = 1; k < ids.size(); ++k) EXPECT_LT(ids[k - 1], ids[k]) << k;
  EXPECT_LT(params[0]->id, m_copy->id);
}

}  // namespace
}  // namespace tavik::ctype_instance_test
