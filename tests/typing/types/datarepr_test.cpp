// Constructor and label descriptions: tags, existentials, inline records, extension
// constructors, labels sharing their array, free variables and the look-up by tag.
#include "tavik/typing/types/datarepr.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "tests/support/global_state.h"
#include "tests/support/type_builder.h"
#include "tavik/typing/types/ident.h"
#include "tavik/typing/types/path.h"
#include "tavik/typing/types/predef.h"
#include "tavik/typing/types/shape_uid.h"
#include "tavik/utils/format.h"

namespace tavik::datarepr_test {
namespace {

using namespace Types;
using test::types::args_record;
using test::types::args_tuple;
using test::types::constr;
using test::types::constructor;
using test::types::extension;
using test::types::label;
using test::types::list;
using test::types::make;
using test::types::path;
using test::types::row;
using test::types::tuple;
using test::types::type_decl;
using test::types::var;
using test::types::variant;

// These tests build type, constructor, label and extension declarations with the test builders,
// run them through the `Datarepr` functions and compare the descriptions that come back. The
// helpers below turn tags and uids into short strings, so that a table row can hold the expected
// value as text. Type nodes are compared by pointer: an expected list names the very nodes the
// test made. Tests that check the number of an inline record's uid first call
// `Shape::Uid::reinit`, because those numbers come from a counter shared by successive calls.
class DatareprTest : public test::Fresh_state {};

// Passed wherever a unit name is needed. It becomes the first part of the uids drawn for inline
// records, as in "Unit.0".
const interned_string unit_name("Unit");

// Uids are compared in printed form, which also makes a failed comparison readable.
std::string uid_text(const Uid& u) { return Format::asprintf("%a", Shape::Uid::print, u); }

// Gives a tag a short text form: constant number 1 is "C1", block number 0 is "B0", and an
// extension constructor at M.E without arguments is "E M.E constant". The numbers of constants and
// blocks stay apart through their letter.
std::string tag_text(const constructor_tag* tag) {
  switch (tag->kind) {
    case Tag_constant::kind_v: return "C" + std::to_string(as<Tag_constant>(tag)->n);
    case Tag_block::kind_v: return "B" + std::to_string(as<Tag_block>(tag)->n);
    case Tag_unboxed::kind_v: return "U";
    case Tag_extension::kind_v:
      return std::string("E ") + Path::name(as<Tag_extension>(tag)->path) +
             (as<Tag_extension>(tag)->constant ? " constant" : "");
  }
  // Reached only for a kind outside the four cases. No expected value is "?", so such a tag fails
  // the comparison.
  return "?";
}

// Copies the pointers, not the nodes, so comparing two of these vectors checks node identity and
// order.
std::vector<type_expr*> to_vector(arena_list<type_expr*> l) { return {l.begin(), l.end()}; }

// Takes its vector by value and sorts the copy by node id. Expected lists can then be written in
// reading order and still be compared with a result that is ordered by id.
std::vector<type_expr*> by_id(std::vector<type_expr*> ts) {
  std::sort(ts.begin(), ts.end(), [](type_expr* a, type_expr* b) { return a->id < b->id; });
  return ts;
}

// Declares a variant with the given parameters and constructors. The representation is regular
// unless a test asks for the unboxed one.
const type_declaration* variant_decl(
    std::initializer_list<type_expr*> params,
    std::initializer_list<const constructor_declaration*> cstrs,
    variant_representation rep = variant_representation::Variant_regular) {
  return type_decl(params, make(Type_variant{.cstrs = list(cstrs), .repr = rep}));
}

// The declaration must be a variant, since its kind is cast without a test. The constructors come
// back in declaration order, so index i matches entry i of `constructors_of_type`.
arena_list<const constructor_declaration*> cstrs_of(const type_declaration* d) {
  return as<Type_variant>(d->type_kind)->cstrs;
}

// A generic constructor node of the path and arguments, with its own empty memo.
void expect_new_constr(type_expr* t, const Path::t* p, const std::vector<type_expr*>& args) {
  // A new node is expected at the generic level, whatever the level of the variables it is applied
  // to.
  EXPECT_EQ(t->level, Btype::generic_level);
  EXPECT_EQ(t->scope, 0);
  auto* c = dyn_as<Tconstr>(t->desc);
  // A fatal assertion ends only this helper, not the test that called it. It has to come before
  // the lines that read through `c`.
  ASSERT_NE(c, nullptr);
  EXPECT_TRUE(Path::same(c->path, p)) << Path::name(c->path);
  // The arguments must be the same nodes in the same order; equal-looking copies would fail.
  EXPECT_EQ(to_vector(c->args), args);
  EXPECT_EQ(c->abbrev->contents->kind, abbrev_memo::kind_t::Memo_empty);
}

// ---- Variants ----

TEST_F(DatareprTest, ConstantAndBlockConstructorsAreNumberedApart) {
  const Path::t* t = path("M.t");
  const type_declaration* d = variant_decl(
      {}, {constructor("A", args_tuple({})), constructor("B", args_tuple({Predef::type_int})),
           constructor("C", args_tuple({})), constructor("D", args_tuple({Predef::type_string}))});
  Datarepr::constructor_list cs = Datarepr::constructors_of_type(unit_name, t, d);
  struct row {
    const char* name;
    const char* tag;
    std::vector<type_expr*> args;
  };
  // Constants and blocks have separate counters that both start at 0. A and C take constants 0 and
  // 1, while B and D take blocks 0 and 1, even though they alternate in the declaration.
  const row rows[] = {{"A", "C0", {}},
                      {"B", "B0", {Predef::type_int}},
                      {"C", "C1", {}},
                      {"D", "B1", {Predef::type_string}}};
  // Fatal, because `cs[0]` and the lookups by index below rely on both lists having the same
  // length.
  ASSERT_EQ(cs.size(), std::size(rows));
  // The result node is examined in full once, on the first constructor. The loop then only has to
  // check that the others point to the same node.
  type_expr* res = cs[0].second->cdesc_res;
  expect_new_constr(res, t, {});
  for (size_t i = 0; i < cs.size(); ++i) {
    SCOPED_TRACE(rows[i].name);
    auto [id, c] = cs[i];
    const constructor_declaration* cd = cstrs_of(d)[i];
    EXPECT_EQ(id, cd->cd_id);
    EXPECT_EQ(c->cdesc_name, rows[i].name);
    EXPECT_EQ(tag_text(c->cdesc_tag), rows[i].tag);
    // Both counts are totals for the whole type, so each of the four descriptions carries 2 and 2,
    // whatever its own tag.
    EXPECT_EQ(c->cdesc_consts, 2);
    EXPECT_EQ(c->cdesc_nonconsts, 2);
    EXPECT_EQ(c->cdesc_res, res);  // one node for the whole type
    EXPECT_EQ(to_vector(c->cdesc_args), rows[i].args);
    EXPECT_EQ(c->cdesc_arity, static_cast<int>(rows[i].args.size()));
    EXPECT_TRUE(c->cdesc_existentials.empty());
    EXPECT_FALSE(c->cdesc_generalized);
    EXPECT_EQ(c->cdesc_private, d->type_private);
    EXPECT_FALSE(c->cdesc_inlined.has_value());
    EXPECT_EQ(uid_text(c->cdesc_uid), uid_text(cd->cd_uid));
  }
}

TEST_F(DatareprTest, TagsOfMixedConstructorLists) {
  // c: no arguments; t: one argument; r: an inline record of one field; e: an inline record
  // of no fields (a block all the same).
  struct row {
    const char* shape;
    const char* tags;
    int consts, nonconsts;
  };
  // In "ecrt", e takes block 0, c takes constant 0, r takes block 1 and t takes block 2. That
  // makes one constant and three blocks.
  const row rows[] = {
      {"cc", "C0 C1", 2, 0},         {"tt", "B0 B1", 0, 2}, {"ecrt", "B0 C0 B1 B2", 1, 3},
      {"tcct", "B0 C0 C1 B1", 2, 2}, {"r", "B0", 0, 1},     {"", "", 0, 0},
  };
  for (const row& r : rows) {
    SCOPED_TRACE(r.shape);
    std::vector<const constructor_declaration*> cds;
    for (char k : std::string(r.shape)) {
      const constructor_arguments* args = k == 'c'   ? args_tuple({})
                                          : k == 't' ? args_tuple({Predef::type_int})
                                          : k == 'r' ? args_record({label("x", Predef::type_int)})
                                                     : args_record({});
      // The letter also serves as the constructor's name, so "cc" declares two constructors called
      // c. Tags follow from position and arguments, so the repeated name does not disturb them.
      cds.push_back(constructor(std::string(1, k), args));
    }
    const type_declaration* d =
        type_decl({}, make(Type_variant{.cstrs = Typing_arena::current().make_list(cds),
                                        .repr = variant_representation::Variant_regular}));
    std::string tags;
    for (auto& [id, c] : Datarepr::constructors_of_type(unit_name, path("M.t"), d)) {
      tags += (tags.empty() ? "" : " ") + tag_text(c->cdesc_tag);
      EXPECT_EQ(c->cdesc_consts, r.consts);
      EXPECT_EQ(c->cdesc_nonconsts, r.nonconsts);
    }
    EXPECT_EQ(tags, r.tags);
  }
}

TEST_F(DatareprTest, InlineRecordsHaveATypeOfTheirOwn) {
  struct row {
    variant_representation rep;
    bool with_constant;  // a constant constructor first (regular variants only)
    const char* tag;
    const char* record_repr;
  };
  // The second row puts a constant before the record constructor. The constant uses up C0 and
  // leaves the block counter alone, so the record keeps the number 0 both in its tag and in its
  // representation.
  const row rows[] = {
      {variant_representation::Variant_regular, false, "B0", "inlined 0"},
      {variant_representation::Variant_regular, true, "B0", "inlined 0"},
      {variant_representation::Variant_unboxed, false, "U", "unboxed"},
  };
  for (const row& r : rows) {
    SCOPED_TRACE(r.record_repr);
    // Restarted for each row, since each row expects its inline record to have the uid "Unit.0".
    // Without this, later rows would draw higher numbers.
    Shape::Uid::reinit();
    const Path::t* t = path("M.t");
    const label_declaration* x = label("x", Predef::type_int);
    const constructor_declaration* b = constructor("B", args_record({x}));
    const type_declaration* d = r.with_constant
                                    ? variant_decl({}, {constructor("A", args_tuple({})), b}, r.rep)
                                    : variant_decl({}, {b}, r.rep);
    // B is declared last in each row, with or without the constant before it, so `back()` picks
    // the record constructor.
    const constructor_description* c =
        Datarepr::constructors_of_type(unit_name, t, d).back().second;
    EXPECT_EQ(tag_text(c->cdesc_tag), r.tag);
    ASSERT_EQ(c->cdesc_args.size(), 1u);
    // An inline record counts as one argument: a value of the record's own type, however many
    // fields it has.
    EXPECT_EQ(c->cdesc_arity, 1);
    // The record type is named by the variant's path followed by the constructor's name, here
    // M.t.B. It has no arguments because its only field is an int, which holds no variables.
    expect_new_constr(c->cdesc_args[0], Path::dot(t, "B"), {});
    ASSERT_TRUE(c->cdesc_inlined.has_value());
    const type_declaration* inl = *c->cdesc_inlined;
    EXPECT_TRUE(inl->type_params.empty());
    EXPECT_EQ(inl->type_arity, 0);
    auto* rec = dyn_as<Type_record>(inl->type_kind);
    ASSERT_NE(rec, nullptr);
    ASSERT_EQ(rec->labels.size(), 1u);
    // The generated record declaration reuses the label node of the constructor's declaration
    // rather than making another.
    EXPECT_EQ(rec->labels[0], x);
    // The text "unboxed" also requires the `inlined` flag, so a plain unboxed record would show as
    // "other" and fail.
    std::string repr = rec->repr->kind == record_representation::kind_t::Record_inlined
                           ? "inlined " + std::to_string(as<Record_inlined>(rec->repr)->tag)
                       : rec->repr->kind == record_representation::kind_t::Record_unboxed &&
                               as<Record_unboxed>(rec->repr)->inlined
                           ? "unboxed"
                           : "other";
    EXPECT_EQ(repr, r.record_repr);
    EXPECT_EQ(inl->type_private, d->type_private);
    EXPECT_FALSE(inl->type_manifest.has_value());
    EXPECT_FALSE(inl->type_is_newtype);
    EXPECT_EQ(inl->type_expansion_scope, 0);
    EXPECT_EQ(inl->type_loc, Location::none);
    EXPECT_EQ(inl->type_immediate, Type_immediacy::t::Unknown);
    EXPECT_FALSE(inl->type_unboxed_default);
    EXPECT_EQ(uid_text(inl->type_uid), "Unit.0");
  }
}

TEST_F(DatareprTest, InlineRecordParametersAreItsFreeVariablesByIdInjectiveAndDeepsep) {
  // b is made before a and so has the lower id. The declaration lists its parameters as a, b and
  // the first field mentions a, so the expected order b, a can come only from the ids.
  type_expr* b = var("b");
  type_expr* a = var("a");
  const type_declaration* d = variant_decl(
      {a, b}, {constructor("A", args_tuple({})), constructor("B", args_tuple({})),
               constructor("R", args_record({label("x", a), label("y", constr("M.u", {b, a}))}))});
  const Path::t* t = path("M.t");
  const constructor_description* c = Datarepr::constructors_of_type(unit_name, t, d)[2].second;
  const type_declaration* inl = *c->cdesc_inlined;
  EXPECT_EQ(to_vector(inl->type_params), (std::vector<type_expr*>{b, a}));
  EXPECT_EQ(inl->type_arity, 2);
  EXPECT_EQ(std::vector<Variance::t>(inl->type_variance.begin(), inl->type_variance.end()),
            (std::vector<Variance::t>{15, 15}));
  EXPECT_EQ(
      std::vector<Separability::t>(inl->type_separability.begin(), inl->type_separability.end()),
      (std::vector<Separability::t>{Separability::t::Deepsep, Separability::t::Deepsep}));
  // The argument's type is applied to the same variables in the same order as the record's
  // parameters, so the two match position by position.
  expect_new_constr(c->cdesc_args[0], Path::dot(t, "R"), {b, a});
  // The two constants ahead of R do not count, so R is block 0.
  EXPECT_EQ(as<Record_inlined>(as<Type_record>(inl->type_kind)->repr)->tag, 0);
}

TEST_F(DatareprTest, AnOpenPolymorphicVariantIsOneInlineRecordParameter) {
  type_expr* a = var("a");
  type_expr* rho = var("rho");
  type_expr* plain = variant(row({{"A", rf_present(std::nullopt)}}, rho, false));
  type_expr* rho2 = var("rho2");
  type_expr* carrying = variant(row({{"A", rf_present(a)}}, rho2, false));
  struct row_case {
    const char* what;
    type_expr* field;
    std::vector<type_expr*> params;
  };
  // For an open row the parameter is the variant node itself, not the row variable inside it. In
  // the second row a is listed as well, and comes first because it was made before the variant.
  const row_case rows[] = {
      {"[> `A ]", plain, {plain}},
      {"[> `A of a ]", carrying, {a, carrying}},
  };
  for (const row_case& r : rows) {
    SCOPED_TRACE(r.what);
    // Called directly, with no result type, which is why no existentials are expected even though
    // the field holds variables.
    auto [existentials, args, inlined] = Datarepr::constructor_args(
        unit_name, Asttypes::private_flag::Public, args_record({label("x", r.field)}), std::nullopt,
        path("M.t.B"), make(Record_inlined{.tag = 0}));
    EXPECT_TRUE(existentials.empty());
    ASSERT_TRUE(inlined.has_value());
    EXPECT_EQ(to_vector((*inlined)->type_params), r.params);
  }
}

TEST_F(DatareprTest, UnboxedVariantsHoldOneConstructor) {
  const type_declaration* d = variant_decl({},
                                           {constructor("A", args_tuple({Predef::type_int})),
                                            constructor("B", args_tuple({Predef::type_int}))},
                                           variant_representation::Variant_unboxed);
  // Two constructors in an unboxed variant break the function's precondition and raise
  // `Assert_failure` instead of giving a list.
  EXPECT_THROW(Datarepr::constructors_of_type(unit_name, path("M.t"), d), Assert_failure);
  const type_declaration* one = variant_decl({}, {constructor("A", args_tuple({Predef::type_int}))},
                                             variant_representation::Variant_unboxed);
  EXPECT_EQ(
      tag_text(Datarepr::constructors_of_type(unit_name, path("M.t"), one)[0].second->cdesc_tag),
      "U");
}

TEST_F(DatareprTest, InlineRecordUidsAreDrawnFromTheLastConstructor) {
  Shape::Uid::reinit();
  const type_declaration* d =
      variant_decl({}, {constructor("A", args_record({label("x", Predef::type_int)})),
                        constructor("B", args_tuple({})),
                        constructor("C", args_record({label("y", Predef::type_int)}))});
  Datarepr::constructor_list cs = Datarepr::constructors_of_type(unit_name, path("M.t"), d);
  // The returned list keeps declaration order, but uids are drawn from the back: C takes 0, B has
  // no record and draws none, then A takes 1. Building the records from the front would swap the
  // two numbers.
  EXPECT_EQ(uid_text((*cs[0].second->cdesc_inlined)->type_uid), "Unit.1");
  EXPECT_EQ(uid_text((*cs[2].second->cdesc_inlined)->type_uid), "Unit.0");
  // Block tags are still counted from the front: A is block 0 and C is block 1, the reverse of
  // their uids.
  EXPECT_EQ(
      as<Record_inlined>(as<Type_record>((*cs[2].second->cdesc_inlined)->type_kind)->repr)->tag, 1);
}

// ---- Existentials and free variables ----

TEST_F(DatareprTest, ExistentialsAreTheArgumentVariablesTheResultLacks) {
  type_expr* a = var("a");
  type_expr* b = var("b");
  const Path::t* t = path("M.t");
  struct row {
    const char* what;
    const constructor_arguments* args;
    // Left empty where an argument type is built in place and has no variable to compare with. The
    // loop then skips that check.
    std::vector<type_expr*> arg_types;
    std::optional<type_expr*> res;
    std::vector<type_expr*> existentials;
  };
  // In the first row the result mentions a but not b, so only b is existential. Without a result
  // type nothing is. In the third row the result mentions neither, and the answer is a, b by id
  // although the arguments read b, a.
  const row rows[] = {
      {"a * b : a t", args_tuple({a, b}), {a, b}, constr(t, {a}), {b}},
      {"a * b", args_tuple({a, b}), {a, b}, std::nullopt, {}},
      {"b * a : int t", args_tuple({b, a}), {b, a}, constr(t, {Predef::type_int}), {a, b}},
      {"a list * a : a t", args_tuple({constr("M.list", {a}), a}), {}, constr(t, {a}), {}},
      {"{x : a; y : b} : b t",
       args_record({label("x", a), label("y", b)}),
       {a, b},
       constr(t, {b}),
       {a}},
      {"(a -> b) : (b, a) t", args_tuple({test::types::arrow(a, b)}), {}, constr(t, {b, a}), {}},
  };
  for (const row& r : rows) {
    SCOPED_TRACE(r.what);
    auto [types, existentials] = Datarepr::constructor_existentials(r.args, r.res);
    if (!r.arg_types.empty()) {
      EXPECT_EQ(to_vector(types), r.arg_types);
    }
    EXPECT_EQ(to_vector(existentials), r.existentials);
  }
  // The description of a constructor with a result type is generalized.
  const type_declaration* d = variant_decl(
      {a},
      {constructor("C", args_tuple({a, b}), constr(t, {a})), constructor("D", args_tuple({a, b}))});
  Datarepr::constructor_list cs = Datarepr::constructors_of_type(unit_name, t, d);
  EXPECT_EQ(to_vector(cs[0].second->cdesc_existentials), std::vector<type_expr*>{b});
  EXPECT_TRUE(cs[0].second->cdesc_generalized);
  // A declared result type is used as it is, the same node. D, which has none, gets a new node
  // applied to the type's parameters.
  EXPECT_EQ(cs[0].second->cdesc_res, *cstrs_of(d)[0]->cd_res);
  // D also holds b, which is not a parameter of the type, yet reports no existentials: they are
  // worked out only against a declared result type.
  EXPECT_TRUE(cs[1].second->cdesc_existentials.empty());
  EXPECT_FALSE(cs[1].second->cdesc_generalized);
  expect_new_constr(cs[1].second->cdesc_res, t, {a});
}

TEST_F(DatareprTest, FreeVariables) {
  type_expr* a = var("a");
  type_expr* b = var("b");
  type_expr* rho = var("rho");
  type_expr* open = variant(row({{"A", rf_present(a)}}, rho, false));
  type_expr* closed = variant(row({{"A", rf_present(a)}}, var("fixed"), true));
  type_expr* private_row = variant(row({{"A", rf_present(a)}}, constr("M.p", {b}), false));
  // A cycle: c = a * c.
  type_expr* back = var();
  // The tuple needs `back` before the cycle can exist, so `back` starts as a variable and is then
  // turned into a link to the tuple. A walk that did not remember visited nodes would never end
  // here.
  type_expr* cyclic = tuple({a, back});
  Writable_node::set_desc(back, make_desc(Tlink{.type = cyclic}));
  struct row_case {
    const char* what;
    type_expr* ty;
    bool param;
    std::vector<type_expr*> vars;
  };
  // The flag matters for open rows: without it the row variable is reported, with it the variant
  // node stands in for that variable. A row that ends in a constructor has no row variable, so the
  // walk goes on into the constructor's arguments and finds b.
  const row_case rows[] = {
      {"a", a, false, {a}},
      {"a * b * a", tuple({a, b, a}), false, {a, b}},
      {"(a -> int) t", constr("M.t", {test::types::arrow(a, Predef::type_int)}), false, {a}},
      {"int", Predef::type_int, false, {}},
      {"open row", open, false, {a, rho}},
      {"open row, as a parameter", open, true, {a, open}},
      {"closed row: not its variable", closed, true, {a}},
      {"row ending in a constructor", private_row, true, {a, b}},
      {"cycle", cyclic, false, {a}},
      {"through a link", test::types::link(b), false, {b}},
  };
  for (const row_case& r : rows) {
    SCOPED_TRACE(r.what);
    // The result is a set ordered by node id, so a variable met twice, as in a * b * a, is listed
    // once.
    EXPECT_EQ(Btype::elements(Datarepr::free_vars(r.ty, r.param)), by_id(r.vars));
    // The marks are gone.
    for (type_expr* t : {a, b, rho, open, cyclic}) EXPECT_EQ(t->level, 1);
    // The int node is shared by everything that uses the type. A mark left on it would affect
    // later walks over unrelated types.
    EXPECT_EQ(Predef::type_int->level, Btype::generic_level);
  }
}

// ---- Extension constructors ----

TEST_F(DatareprTest, ExtensionConstructors) {
  type_expr* p = var("p");
  type_expr* q = var("q");
  const Path::t* ty = path("M.ext");
  const Path::t* e = path("M.E");
  struct row {
    const char* what;
    const extension_constructor* ext;
    const char* tag;
    std::vector<type_expr*> existentials;
  };
  // Having no arguments makes an extension constructor constant. Only the last row has a result
  // type; it mentions p, which leaves q existential.
  const row rows[] = {
      {"E", extension(ty, {p}, args_tuple({})), "E M.E constant", {}},
      {"E of p", extension(ty, {p}, args_tuple({p})), "E M.E", {}},
      {"E of p * q : p ext", extension(ty, {p}, args_tuple({p, q}), constr(ty, {p})), "E M.E", {q}},
  };
  for (const row& r : rows) {
    SCOPED_TRACE(r.what);
    const constructor_description* c = Datarepr::extension_descr(unit_name, e, r.ext);
    // The name is the last part of the path: M.E gives "E".
    EXPECT_EQ(c->cdesc_name, "E");
    EXPECT_EQ(tag_text(c->cdesc_tag), r.tag);
    EXPECT_EQ(as<Tag_extension>(c->cdesc_tag)->path, e);
    // An extension constructor gets -1 for both counts in place of totals.
    EXPECT_EQ(c->cdesc_consts, -1);
    EXPECT_EQ(c->cdesc_nonconsts, -1);
    EXPECT_EQ(to_vector(c->cdesc_args), to_vector(as<Args_tuple>(r.ext->ext_args)->types));
    EXPECT_EQ(c->cdesc_arity, static_cast<int>(c->cdesc_args.size()));
    EXPECT_EQ(to_vector(c->cdesc_existentials), r.existentials);
    EXPECT_EQ(c->cdesc_generalized, r.ext->ext_ret_type.has_value());
    // As for variants, a declared result node is used directly. Otherwise a new node is made from
    // the extended type's path and the extension's parameters.
    if (r.ext->ext_ret_type)
      EXPECT_EQ(c->cdesc_res, *r.ext->ext_ret_type);
    else
      expect_new_constr(c->cdesc_res, ty, {p});
    EXPECT_EQ(c->cdesc_private, r.ext->ext_private);
    EXPECT_FALSE(c->cdesc_inlined.has_value());
  }
}

TEST_F(DatareprTest, AnExtensionsInlineRecordIsNamedByItsPath) {
  Shape::Uid::reinit();
  type_expr* p = var("p");
  const Path::t* e = path("M.E");
  const constructor_description* c = Datarepr::extension_descr(
      unit_name, e, extension(path("M.ext"), {p}, args_record({label("x", p)})));
  EXPECT_EQ(tag_text(c->cdesc_tag), "E M.E");
  ASSERT_EQ(c->cdesc_args.size(), 1u);
  // The record type has the extension's own path, M.E, with nothing added, whereas a variant's
  // record is named by the type's path plus the constructor. Its one argument is p, the only
  // variable among the fields.
  expect_new_constr(c->cdesc_args[0], e, {p});
  ASSERT_TRUE(c->cdesc_inlined.has_value());
  auto* repr = dyn_as<Record_extension>(as<Type_record>((*c->cdesc_inlined)->type_kind)->repr);
  ASSERT_NE(repr, nullptr);
  EXPECT_EQ(repr->path, e);
  EXPECT_EQ(uid_text((*c->cdesc_inlined)->type_uid), "Unit.0");
}

// ---- Labels ----

TEST_F(DatareprTest, LabelsShareOneArrayOfThemAll) {
  type_expr* a = var("a");
  // Spelled out in full to give this label its own mutability and location, which the loop
  // compares with its description.
  const label_declaration* y = make(label_declaration{.ld_id = Ident::create_local("y"),
                                                      .ld_mutable = Asttypes::mutable_flag::Mutable,
                                                      .ld_type = a,
                                                      .ld_loc = Location::in_file("r.qx"),
                                                      .ld_attributes = {},
                                                      .ld_uid = Shape::Uid::mk("Unit")});
  const label_declaration* x = label("x", Predef::type_int);
  const record_representation* rep = constant_node<Record_regular>();
  const type_declaration* d =
      type_decl({a}, make(Type_record{.labels = list({x, y, label("z", a)}), .repr = rep}));
  const Path::t* r = path("M.r");
  Datarepr::label_list ls = Datarepr::labels_of_type(r, d);
  ASSERT_EQ(ls.size(), 3u);
  type_expr* res = ls[0].second->ldesc_res;
  expect_new_constr(res, r, {a});
  // Each description points to this array and the array points back to each description, so from
  // any one label the whole record can be reached.
  const arena_array<const label_description*>* all = ls[0].second->ldesc_all;
  ASSERT_EQ(all->size(), 3u);
  // z was built inside the declaration and has no variable here, so it is fetched from there by
  // position.
  const label_declaration* decls[] = {x, y, as<Type_record>(d->type_kind)->labels[2]};
  for (size_t i = 0; i < ls.size(); ++i) {
    auto [id, l] = ls[i];
    const label_declaration* ld = decls[i];
    SCOPED_TRACE(Ident::name(ld->ld_id).str());
    EXPECT_EQ(id, ld->ld_id);
    EXPECT_EQ(l->ldesc_name, Ident::name(ld->ld_id));
    EXPECT_EQ(l->ldesc_res, res);
    EXPECT_EQ(l->ldesc_arg, ld->ld_type);
    EXPECT_EQ(l->ldesc_mut, ld->ld_mutable);
    // Positions count from 0 in declaration order and are also the index into the shared array, so
    // `(*all)[i]` must be this same description.
    EXPECT_EQ(l->ldesc_pos, static_cast<int>(i));
    EXPECT_EQ(l->ldesc_all, all);
    EXPECT_EQ((*all)[i], l);
    EXPECT_EQ(l->ldesc_repres, rep);
    EXPECT_EQ(l->ldesc_private, d->type_private);
    EXPECT_EQ(l->ldesc_loc, ld->ld_loc);
    EXPECT_EQ(uid_text(l->ldesc_uid), uid_text(ld->ld_uid));
  }
  // With no labels the result is an empty list, not a failure.
  EXPECT_TRUE(Datarepr::label_descrs(res, {}, rep, Asttypes::private_flag::Private).empty());
}

// Both functions accept a declaration of any of these kinds and answer with an empty list where it
// has no constructors or no labels, so callers need not test the kind first.
TEST_F(DatareprTest, OnlyVariantsHaveConstructorsAndOnlyRecordsLabels) {
  struct row {
    const char* what;
    const type_kind* kind;
    size_t constructors, labels;
  };
  const row rows[] = {
      {"abstract", constant_node<Type_abstract>(), 0, 0},
      {"open", constant_node<Type_open>(), 0, 0},
      {"record",
       make(Type_record{.labels = list({label("x", Predef::type_int)}),
                        .repr = constant_node<Record_regular>()}),
       0, 1},
      {"variant",
       make(Type_variant{.cstrs = list({constructor("A", args_tuple({}))}),
                         .repr = variant_representation::Variant_regular}),
       1, 0},
  };
  for (const row& r : rows) {
    SCOPED_TRACE(r.what);
    const type_declaration* d = type_decl({}, r.kind);
    EXPECT_EQ(Datarepr::constructors_of_type(unit_name, path("M.t"), d).size(), r.constructors);
    EXPECT_EQ(Datarepr::labels_of_type(path("M.t"), d).size(), r.labels);
  }
}

// ---- Look-up by tag ----

TEST_F(DatareprTest, FindConstructorByTag) {
  const type_declaration* d = variant_decl(
      {}, {constructor("A", args_tuple({})), constructor("B", args_tuple({Predef::type_int})),
           constructor("C", args_tuple({})), constructor("D", args_tuple({Predef::type_string}))});
  const type_declaration* constants =
      variant_decl({}, {constructor("A", args_tuple({})), constructor("B", args_tuple({}))});
  struct row {
    const type_declaration* decl;
    const constructor_tag* tag;
    const char* found;  // null: not found
  };
  // The search uses the same separate numbering as the descriptions: block 1 is D, the second
  // constructor with arguments. Constant 2 and block 2 lie just past the end. The unboxed tag
  // finds B, the first constructor with arguments, and finds nothing in a type that has only
  // constants.
  const row rows[] = {
      {d, make(Tag_constant{.n = 0}), "A"},
      {d, make(Tag_block{.n = 0}), "B"},
      {d, make(Tag_constant{.n = 1}), "C"},
      {d, make(Tag_block{.n = 1}), "D"},
      {d, constant_node<Tag_unboxed>(), "B"},
      {d, make(Tag_constant{.n = 2}), nullptr},
      {d, make(Tag_block{.n = 2}), nullptr},
      {d, make(Tag_extension{.path = path("M.E"), .constant = true}), nullptr},
      {constants, constant_node<Tag_unboxed>(), nullptr},
      {constants, make(Tag_constant{.n = 1}), "B"},
  };
  for (const row& r : rows) {
    SCOPED_TRACE(tag_text(r.tag));
    if (r.found) {
      EXPECT_EQ(Ident::name(Datarepr::find_constr_by_tag(r.tag, cstrs_of(r.decl))->cd_id), r.found);
    } else {
      // Caught by hand so that the exception's text can be checked too. `ADD_FAILURE` covers the
      // case where the call returns normally.
      try {
        Datarepr::find_constr_by_tag(r.tag, cstrs_of(r.decl));
        ADD_FAILURE() << "found";
      } catch (const Datarepr::Constr_not_found& e) {
        EXPECT_EQ(e.to_string(), "Datarepr.Constr_not_found");
      }
    }
  }
}

// ---- Placeholders ----

TEST(Datarepr, Placeholders) {
  type_expr* none = Datarepr::none;
  auto* t = dyn_as<Ttuple>(none->desc);
  // Fatal, because the next line reads through `t`.
  ASSERT_NE(t, nullptr);
  EXPECT_TRUE(t->types.empty());
  EXPECT_EQ(none->level, -1);
  EXPECT_EQ(none->scope, 100000000);
  EXPECT_EQ(none->id, -1);
  const label_description* l = Datarepr::dummy_label;
  EXPECT_EQ(l->ldesc_name, "");
  // The placeholder label uses the one placeholder node both as its record type and as its field
  // type.
  EXPECT_EQ(l->ldesc_res, none);
  EXPECT_EQ(l->ldesc_arg, none);
  EXPECT_EQ(l->ldesc_mut, Asttypes::mutable_flag::Immutable);
  // Real positions start at 0, so -1 cannot be taken for one. The label array is empty as well,
  // and must not be indexed with this position.
  EXPECT_EQ(l->ldesc_pos, -1);
  EXPECT_TRUE(l->ldesc_all->empty());
  EXPECT_EQ(l->ldesc_repres->kind, record_representation::kind_t::Record_regular);
  EXPECT_EQ(l->ldesc_private, Asttypes::private_flag::Public);
  EXPECT_EQ(l->ldesc_loc, Location::none);
  EXPECT_TRUE(l->ldesc_attributes.empty());
  EXPECT_EQ(uid_text(l->ldesc_uid), uid_text(Shape::Uid::internal));
}

}  // namespace
}  // namespace tavik::datarepr_test
