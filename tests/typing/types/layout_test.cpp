// The stored layout of the types layer's values: the blocks and tags the serialised form gives
// them, and round trips through bytes. The one file of these tests that instantiates the
// converter.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tavik/parsing/asttypes.h"
#include "tavik/parsing/longident.h"
#include "tavik/parsing/parsetree.h"
#include "tavik/runtime/extern.h"
#include "tavik/runtime/marshal.h"
#include "tests/support/type_builder.h"
#include "tests/support/typed_walks.h"
#include "tests/typing/idents.h"
#include "tavik/typing/env/env_core.h"
#include "tavik/typing/types/primitive.h"
#include "tavik/typing/types/shape.h"
#include "tavik/typing/types/type_immediacy.h"
#include "tavik/typing/types/types.h"
#include "tavik/typing/types/types_decls.h"
#include "tavik/utils/exn.h"

namespace tavik {
namespace {

using test::local;

// A value as text: immediates as numbers, strings quoted, blocks as "tag:(fields)", a block
// met again inside itself as "^".
std::string render(Obj::t v, std::vector<const Obj::object*>& open) {
  // The order of the tests matters: the integer check comes first because only a non-integer value
  // is asked for its block, and the string check below comes before the block is walked as fields.
  if (v.is_int()) return std::to_string(v.to_int());
  const Obj::object* o = v.obj();
  if (o->tag() == Obj::String_tag) return "\"" + std::string(o->str()) + "\"";
  // The list holds the blocks on the path from the root to here, not every block seen so far. A
  // block that two siblings share is therefore printed in full both times, and only a block nested
  // in itself becomes "^". Checks for sharing must compare the values themselves, not this text.
  for (const Obj::object* p : open)
    if (p == o) return "^";
  // Pushed before the fields are rendered, so that a cycle back to this block is found and the
  // recursion ends. The matching pop below must follow the last field, or a later sibling holding
  // the same block would wrongly print as "^".
  open.push_back(o);
  std::string s = std::to_string(o->tag()) + ":(";
  for (size_t i = 0; i < o->size(); ++i) s += (i ? ", " : "") + render(o->fields()[i], open);
  open.pop_back();
  return s + ")";
}
std::string render(Obj::t v) {
  // Each call starts from an empty path, so "^" in the text refers to a block within the value
  // passed here.
  std::vector<const Obj::object*> open;
  return render(v, open);
}

template <class T>
std::string stored(const T& x) {
  // The heap lives only for this call, so the value is turned into text before the function
  // returns. Two calls build two separate sets of blocks, which is why tests that compare blocks
  // by identity keep a heap of their own.
  Obj::heap h;
  return render(Marshal::to_value(h, x));
}

template <class T>
std::string round_trip_difference(const T& x) {
  // The arena is declared before the value read into it and lasts until the comparison is over.
  // Only text leaves the function, so a caller that wants to look at the value read back must do
  // its own read with its own arena.
  Arena a;
  T back = Marshal::from_bytes<T>(Marshal::to_bytes(x), a);
  test::layout_walk::comparer c;
  // The result of the comparison is not used here, because the comparer keeps a description of
  // what differed. Callers expect the empty string for equal values, and a failing test then
  // prints the difference rather than a bare false.
  c.equal(x, back);
  return c.difference();
}

TEST(TypingLayout, IdentifiersAndPaths) {
  // The name is set in a separate statement below, yet it comes first in the stored block: stamp
  // 4, scope 2 and name y give 1:("y", 4, 2). The identifier kinds are told apart by tags 0 to 3
  // in the rows below.
  auto* scoped = Typing_arena::current().make(Ident::Scoped{.stamp = 4, .scope = 2});
  scoped->name = interned_string("y");
  auto* predef = Typing_arena::current().make<Ident::Predef>();
  predef->name = interned_string("int");
  predef->stamp = 1;
  // An identifier path wraps the identifier in a block of its own, so this one is 0:(2:("M")),
  // with tag 0 from the path and tag 2 from the persistent identifier. It is used for both halves
  // of the application below and printed in full each time.
  const Path::t* m = Path::ident(Ident::create_persistent("M"));
  struct row {
    std::string stored, expected;
  };
  // The template takes its type from the argument, so the casts to the general identifier type
  // make the conversion go through the sum of all identifier kinds, the form in which an
  // identifier is held elsewhere.
  const row rows[] = {
      {stored(local("x", 5)), "0:(\"x\", 5)"},
      {stored(static_cast<const Ident::t*>(scoped)), "1:(\"y\", 4, 2)"},
      {stored(Ident::create_persistent("M")), "2:(\"M\")"},
      {stored(static_cast<const Ident::t*>(predef)), "3:(\"int\", 1)"},
      {stored(Path::dot(m, "t")), "1:(0:(2:(\"M\")), \"t\")"},
      {stored(Path::apply(m, m)), "2:(0:(2:(\"M\")), 0:(2:(\"M\")))"},
  };
  for (const row& r : rows) EXPECT_EQ(r.stored, r.expected);
  EXPECT_EQ(round_trip_difference(Path::apply(Path::dot(m, "F"), Path::ident(local("x", 5)))), "");
}

TEST(TypingLayout, UidsAndShapes) {
  namespace Uid = Shape::Uid;
  using kind = Shape::Sig_component_kind::t;
  const Ident::t* x = local("x", 5);
  struct row {
    std::string stored, expected;
  };
  // A map with one entry. Its text below is 0:(0, 0:("x", 0), 0:(0:(0), 0), 0, 1): no left branch,
  // the key made of the name and kind 0, a leaf carrying the internal uid, no right branch, height
  // 1. The stamp 5 of the identifier is not part of the key.
  Shape::Map::t items = Shape::add_value(Shape::Map::empty, x, Uid::internal);
  // An absent uid and the internal uid would both be 0 if the option added nothing. The option
  // gives a present value a block, so a leaf without a uid is 0:(0, 0) and a leaf with the
  // internal uid is 0:(0:(0), 0).
  const row rows[] = {
      {stored(Uid::t(Uid::Compilation_unit{interned_string("Foo")})), "0:(\"Foo\")"},
      {stored(Uid::t(Uid::Item{interned_string("Foo"), 3})), "1:(\"Foo\", 3)"},
      {stored(Uid::internal), "0"},
      {stored(Uid::t(Uid::Predef{interned_string("int")})), "2:(\"int\")"},
      // A shape is a record of an optional uid and its description; the leaf is the integer 0.
      {stored(Shape::uidless_leaf), "0:(0, 0)"},
      {stored(Shape::leaf(Uid::internal)), "0:(0:(0), 0)"},
      {stored(Shape::var(Uid::t(Uid::Predef{interned_string("int")}), x)),
       "0:(0:(2:(\"int\")), 0:(0:(\"x\", 5)))"},
      {stored(Shape::abs(std::nullopt, x, Shape::uidless_leaf)),
       "0:(0, 1:(0:(\"x\", 5), 0:(0, 0)))"},
      {stored(Shape::app(std::nullopt, Shape::uidless_leaf, Shape::uidless_leaf)),
       "0:(0, 2:(0:(0, 0), 0:(0, 0)))"},
      // A structure holds the language's balanced map: (left, key, value, right, height).
      {stored(Shape::str(std::nullopt, items)),
       "0:(0, 3:(0:(0, 0:(\"x\", 0), 0:(0:(0), 0), 0, 1)))"},
      {stored(Shape::proj(std::nullopt, Shape::var(Uid::internal, x),
                          Shape::Item::make("t", kind::Class_type))),
       "0:(0, 4:(0:(0:(0), 0:(0:(\"x\", 5))), 0:(\"t\", 6)))"},
      {stored(Shape::for_persistent_unit("M")), "0:(0:(0:(\"M\")), 5:(\"M\"))"},
  };
  for (const row& r : rows) EXPECT_EQ(r.stored, r.expected);

  // One shape node is stored under two keys, which gives the checks below something whose sharing
  // can be lost. The module key and the value key from the first map both carry the name x but
  // differ in kind, so neither replaces the other and three bindings remain.
  const Shape::t* shared = Shape::var(Uid::mk("Foo"), x);
  const Shape::t* s =
      Shape::str(Uid::internal, Shape::add(Shape::add(items, Shape::Item::module_(x), shared),
                                           Shape::Item::make("z", kind::Type), shared));
  EXPECT_EQ(round_trip_difference(s), "");
  // Read a second time here because the helper above returns only text, while the sharing check
  // needs the pointers. The arena has to outlive every use of the value read back.
  Arena a;
  auto back = Marshal::from_bytes<const Shape::t*>(Marshal::to_bytes(s), a);
  const auto& b = as<Shape::Struct>(back->desc)->items.bindings;
  // A fatal check, since the next line indexes the second and third bindings and must not run on a
  // shorter map.
  ASSERT_EQ(b.size(), 3u);
  EXPECT_EQ(b[1].second, b[2].second);  // sharing kept
}

// ---- Type nodes ----

using namespace Types;

// Every node gets level 1, scope 0 and id 7, so its text ends in ", 1, 0, 7)" and the expected
// strings stay predictable. Since the ids are all equal, nodes in these tests can be told apart
// only by address.
type_expr* stored_node(const type_desc* d) { return Writable_node::create(d, 1, 0, 7); }

TEST(TypingLayout, TypeNodes) {
  type_expr* v = stored_node(make_desc(Tvar{}));  // 0:(0:(0), 1, 0, 7)
  // The text of the variable node, spliced into the expected strings wherever that node appears.
  // The inner 0:(0) is the variable's description with no name; a variable named a has 0:(0:("a"))
  // there instead.
  const std::string V = "0:(0:(0), 1, 0, 7)";
  const Path::t* int_path = Path::ident(Ident::create_persistent("int"));
  auto* memo = Typing_arena::current().make<abbrev_memo_cell>(constant_node<Memo_empty>());
  auto* name = Typing_arena::current().make<object_name_cell>(std::nullopt);
  // This field has no argument and renders as 1:(1, 0, 0, 0:(1)). The next one is built from it
  // and takes over its extension cell while having its own argument list and flags, giving 1:(0,
  // 0:(V, 0), 1, 0:(1)) with V for the variable's text. The shared last cell is what the pair
  // check further down relies on.
  const row_field* e1 = rf_either_of(std::nullopt);
  const row_field* e2 = rf_either(e1, false, Typing_arena::current().make_list({v}), true);
  // In the stored row the arguments appear as the field list, the variable, 1 for true, 0:(1) for
  // the fixed explanation and 0 for the missing name. The explanation is optional, so the constant
  // 1 of the rigid case sits inside a block of its own.
  const row_desc* row = create_row(
      Typing_arena::current().make_list(std::vector<std::pair<interned_string, const row_field*>>{
          {interned_string("A"), e2}, {interned_string("B"), rf_present(std::nullopt)}}),
      v, true, constant_node<Rigid>(), std::nullopt);
  // The rows hold a description rather than finished text, because the loop below wraps each one
  // in a node of its own before storing it. The type is not called row, as that name already
  // belongs to the variable above.
  struct row_t {
    const char* what;
    const type_desc* desc;
    std::string expected;
  };
  const row_t rows[] = {
      // The node: (desc, level, scope, id); the one constant description is an immediate.
      {"Tnil", constant_node<Tnil>(), "0:(0, 1, 0, 7)"},
      {"Tvar", make_desc(Tvar{.name = interned_string("a")}), "0:(0:(0:(\"a\")), 1, 0, 7)"},
      // A commutation cell is a one-field block holding the commutation.
      {"Tarrow",
       make_desc(Tarrow{
           .label = constant_node<Asttypes::Nolabel>(), .arg = v, .res = v, .commu = commu_var()}),
       "0:(1:(0, " + V + ", " + V + ", 0:(1)), 1, 0, 7)"},
      {"Ttuple", make_desc(Ttuple{.types = Typing_arena::current().make_list({v})}),
       "0:(2:(0:(" + V + ", 0)), 1, 0, 7)"},
      // The memo is a cell of its own.
      {"Tconstr", make_desc(Tconstr{.path = int_path, .args = {}, .abbrev = memo}),
       "0:(3:(0:(2:(\"int\")), 0, 0:(0)), 1, 0, 7)"},
      {"Tobject", make_desc(Tobject{.fields = v, .name = name}),
       "0:(4:(" + V + ", 0:(0)), 1, 0, 7)"},
      // A field-kind cell holding the unresolved kind.
      {"Tfield",
       make_desc(
           Tfield{.name = interned_string("m"), .kind = field_private(), .type = v, .rest = v}),
       "0:(5:(\"m\", 0:(0), " + V + ", " + V + "), 1, 0, 7)"},
      {"Tlink", make_desc(Tlink{.type = v}), "0:(6:(" + V + "), 1, 0, 7)"},
      {"Tsubst", make_desc(Tsubst{.type = v, .other = v}),
       "0:(7:(" + V + ", 0:(" + V + ")), 1, 0, 7)"},
      // RFeither holds its record's four fields; the two either-fields share one extension cell.
      {"Tvariant", make_desc(Tvariant{.row = row}),
       "0:(8:(0:(0:(0:(\"A\", 1:(0, 0:(" + V + ", 0), 1, 0:(1))), 0:(0:(\"B\", 0:(0)), 0)), " + V +
           ", 1, 0:(1), 0)), 1, 0, 7)"},
      {"Tunivar", make_desc(Tunivar{}), "0:(9:(0), 1, 0, 7)"},
      {"Tpoly", make_desc(Tpoly{.body = v, .univars = {}}), "0:(10:(" + V + ", 0), 1, 0, 7)"},
      {"Tpackage", make_desc(Tpackage{.path = int_path, .constraints = {}}),
       "0:(11:(0:(2:(\"int\")), 0), 1, 0, 7)"},
  };
  for (const row_t& r : rows) EXPECT_EQ(stored(stored_node(r.desc)), r.expected) << r.what;

  // One shared block for a shared cell.
  Obj::heap h;
  // Both fields go through a single conversion as one pair. Two separate conversions would give
  // two copies of the cell, and the sharing could not be seen.
  Obj::t pair = Marshal::to_value(h, std::make_pair(e1, e2));
  EXPECT_EQ(render(pair), "0:(1:(1, 0, 0, 0:(1)), 1:(0, 0:(" + V + ", 0), 1, 0:(1)))");
  // The rendered text above would be the same for two equal but separate cells, so sharing is
  // shown by comparing the stored values. Index 3 is the extension cell, the last of the four
  // fields in each block.
  EXPECT_EQ(pair.obj()->fields()[0].obj()->fields()[3], pair.obj()->fields()[1].obj()->fields()[3]);

  // Memos, field kinds and fixed rows.
  const abbrev_memo* entry =
      Typing_arena::current().make(Memo_entry{.priv = Asttypes::private_flag::Public,
                                              .path = int_path,
                                              .abbrev = v,
                                              .expansion = v,
                                              .rest = constant_node<Memo_empty>()});
  // The leading 1 is the public flag, followed by the path, the two types and 0 for the empty rest
  // of the memo.
  EXPECT_EQ(stored(entry), "0:(1, 0:(2:(\"int\")), " + V + ", " + V + ", 0)");
  EXPECT_EQ(stored(static_cast<const abbrev_memo*>(
                Typing_arena::current().make(Memo_link{.cell = memo}))),
            "1:(0:(0))");
  // Public and absent kinds are plain constants, 1 and 2. A private kind, as in the object field
  // row above, is a cell instead and renders as 0:(0).
  EXPECT_EQ(stored(field_public), "1");
  EXPECT_EQ(stored(field_absent), "2");
  EXPECT_EQ(stored(static_cast<const fixed_explanation*>(constant_node<Fixed_private>())), "0");
  EXPECT_EQ(stored(static_cast<const fixed_explanation*>(
                Typing_arena::current().make(Univar{.type = v}))),
            "0:(" + V + ")");
  EXPECT_EQ(stored(static_cast<const fixed_explanation*>(
                Typing_arena::current().make(Reified{.path = int_path}))),
            "1:(0:(2:(\"int\")))");
}

TEST(TypingLayout, CyclicGraphsRoundTrip) {
  // t = t -> t, reached through an object whose field chain ends in itself.
  type_expr* t = stored_node(make_desc(Tvar{}));
  Writable_node::set_desc(
      t, make_desc(Tarrow{
             .label = constant_node<Asttypes::Nolabel>(), .arg = t, .res = t, .commu = commu_ok}));
  type_expr* obj = stored_node(constant_node<Tnil>());
  type_expr* f = stored_node(make_desc(
      Tfield{.name = interned_string("m"), .kind = field_public, .type = t, .rest = obj}));
  Writable_node::set_desc(
      obj, make_desc(Tobject{
               .fields = f, .name = Typing_arena::current().make<object_name_cell>(std::nullopt)}));
  // Both arrow sides meet the root node while it is still being rendered, so each prints as "^".
  // The 0 before them is the missing label and the 0 after them is the settled commutation, which
  // is a constant, unlike the cell 0:(1) of an open one.
  EXPECT_EQ(stored(t), "0:(1:(0, ^, ^, 0), 1, 0, 7)");
  EXPECT_EQ(round_trip_difference(obj), "");

  Arena a;
  type_expr* back = Marshal::from_bytes<type_expr*>(Marshal::to_bytes(obj), a);
  auto* fields = as<Tfield>(as<Tobject>(back->desc)->fields->desc);
  // Compared by pointer: the field chain must end in the very node that was read as the root. A
  // reader that unrolled the cycle by one step would yield an equal-looking graph but fail here.
  EXPECT_EQ(fields->rest, back);
  auto* arrow = as<Tarrow>(fields->type->desc);
  EXPECT_EQ(arrow->arg, fields->type);
  EXPECT_EQ(arrow->res, fields->type);

  // The comparer finds a difference inside a cycle.
  type_expr* u = stored_node(make_desc(Tvar{}));
  // Here u = u -> obj, while t = t -> t. The argument sides loop in the same way, so the comparer
  // has to go on to the results, where an arrow node meets an object node. Treating a revisited
  // pair as proof that the whole graphs are equal would miss this.
  Writable_node::set_desc(
      u,
      make_desc(Tarrow{
          .label = constant_node<Asttypes::Nolabel>(), .arg = u, .res = obj, .commu = commu_ok}));
  test::layout_walk::comparer c;
  EXPECT_FALSE(c.equal(t, u));
}

// ---- Declarations, signatures and descriptions ----

namespace declarations {

using test::types::list;
using test::types::make;
Arena& current() { return Typing_arena::current(); }

// The root of a stored value: an immediate, or "tag/size".
std::string head(Obj::t v) {
  // Does not look at the fields, so it gives a short answer for large values and ends on cyclic
  // ones, such as the label array below, whose head is "0/2".
  if (v.is_int()) return std::to_string(v.to_int());
  return std::to_string(v.obj()->tag()) + "/" + std::to_string(v.obj()->size());
}
template <class T>
std::string stored_head(const T& x) {
  Obj::heap h;
  return head(Marshal::to_value(h, x));
}

using Asttypes::mutable_flag;
using Asttypes::private_flag;
using Asttypes::virtual_flag;

// Small declarations of every kind around one variable node and one path.
struct decls {
  // Members are initialised in the order they are declared. The variable node and the path must
  // stay ahead of the members below, whose initialisers already use them.
  type_expr* v = stored_node(make_desc(Tvar{}));
  const Path::t* p = Path::ident(Ident::create_persistent("M"));
  // One instance variable and no methods. The map of variables renders as 0:(0, "x", 0:(1, 1, V),
  // 0, 1), where the two ones inside the entry stand for mutable and concrete, V is the variable's
  // text, and the final 1 is the height of the map.
  const class_signature* csig = make(class_signature{
      .csig_self = v,
      .csig_self_row = v,
      .csig_vars = {list<std::pair<interned_string, instance_variable>>(
          {{interned_string("x"), {mutable_flag::Mutable, virtual_flag::Concrete, v}}})},
      .csig_meths = {}});
  const label_declaration* ld = make(label_declaration{.ld_id = local("x", 5),
                                                       .ld_mutable = mutable_flag::Immutable,
                                                       .ld_type = v,
                                                       .ld_loc = Location::none,
                                                       .ld_attributes = {},
                                                       .ld_uid = Shape::Uid::internal});
  const constructor_declaration* cd =
      make(constructor_declaration{.cd_id = local("C", 6),
                                   .cd_args = make(Args_tuple{.types = list({v})}),
                                   .cd_res = std::nullopt,
                                   .cd_loc = Location::none,
                                   .cd_attributes = {},
                                   .cd_uid = Shape::Uid::internal});
  const module_type* mty = make(Mty_ident{.path = p});
  // A new description is made on each call, and only the kind varies. A row that differs from its
  // expected text therefore points at the kind or at the description's own fields.
  const value_description* value(const value_kind* k) const {
    return make(value_description{.val_type = v,
                                  .val_kind = k,
                                  .val_loc = Location::none,
                                  .val_attributes = {},
                                  .val_uid = Shape::Uid::internal});
  }
  // The fields that are neither 0 nor absent help to show a swapped order: the parameter list,
  // arity 1, public 1, the variance list 0:(25, 0) and the separability list 0:(2, 0). With the
  // open kind, constant 1, arity, kind and privacy give three ones in a row.
  const type_declaration* type(const type_kind* k) const {
    return make(type_declaration{.type_params = list({v}),
                                 .type_arity = 1,
                                 .type_kind = k,
                                 .type_private = private_flag::Public,
                                 .type_manifest = std::nullopt,
                                 .type_variance = list<Variance::t>({Variance::covariant}),
                                 .type_separability = list({Separability::t::Deepsep}),
                                 .type_is_newtype = false,
                                 .type_expansion_scope = 0,
                                 .type_loc = Location::none,
                                 .type_attributes = {},
                                 .type_immediate = Type_immediacy::t::Unknown,
                                 .type_unboxed_default = false,
                                 .type_uid = Shape::Uid::internal});
  }
  // Uses the record form of the arguments, stored under tag 1, while the constructor above uses
  // the tuple form under tag 0. The return type is optional and present, so it is stored as 0:(V),
  // with V for the variable's text.
  const extension_constructor* ext() const {
    return make(extension_constructor{.ext_type_path = p,
                                      .ext_type_params = {},
                                      .ext_args = make(Args_record{.labels = list({ld})}),
                                      .ext_ret_type = v,
                                      .ext_private = private_flag::Public,
                                      .ext_loc = Location::none,
                                      .ext_attributes = {},
                                      .ext_uid = Shape::Uid::internal});
  }
  const class_type* cty() const { return make(Cty_signature{.sign = csig}); }
  const class_declaration* class_decl() const {
    return make(class_declaration{.cty_params = {},
                                  .cty_type = cty(),
                                  .cty_path = p,
                                  .cty_new = v,
                                  .cty_variance = {},
                                  .cty_loc = Location::none,
                                  .cty_attributes = {},
                                  .cty_uid = Shape::Uid::internal});
  }
  const class_type_declaration* class_type_decl() const {
    return make(class_type_declaration{.clty_params = {},
                                       .clty_type = cty(),
                                       .clty_path = p,
                                       .clty_variance = {},
                                       .clty_loc = Location::none,
                                       .clty_attributes = {},
                                       .clty_uid = Shape::Uid::internal});
  }
  const module_declaration* module_decl() const {
    return make(module_declaration{.md_type = mty,
                                   .md_attributes = {},
                                   .md_loc = Location::none,
                                   .md_uid = Shape::Uid::internal});
  }
  // Passing no module type gives an abstract declaration whose first field is the constant 0.
  const modtype_declaration* modtype_decl(std::optional<const module_type*> m) const {
    return make(modtype_declaration{.mtd_type = m,
                                    .mtd_attributes = {},
                                    .mtd_loc = Location::none,
                                    .mtd_uid = Shape::Uid::internal});
  }
  // One item of every kind, in constructor order.
  signature every_item() const {
    // One identifier serves all the items. The order of the list is a contract with the tests:
    // they pick items by position, with 0 the value, 1 the type and 3 the module, and compare the
    // tags and last fields with arrays in the same order.
    const Ident::t* id = local("i", 9);
    return list<const signature_item*>({
        make(Sig_value{.id = id,
                       .decl = value(constant_node<Val_regular>()),
                       .vis = visibility::Vis_exported}),
        make(Sig_type{.id = id,
                      .decl = type(constant_node<Type_abstract>()),
                      .rec = rec_status::Rec_first,
                      .vis = visibility::Vis_hidden}),
        make(Sig_typext{.id = id,
                        .ext = ext(),
                        .status = ext_status::Ext_exception,
                        .vis = visibility::Vis_exported}),
        make(Sig_module{.id = id,
                        .presence = module_presence::Mod_absent,
                        .decl = module_decl(),
                        .rec = rec_status::Rec_next,
                        .vis = visibility::Vis_exported}),
        make(Sig_modtype{
            .id = id, .decl = modtype_decl(std::nullopt), .vis = visibility::Vis_exported}),
        make(Sig_class{.id = id,
                       .decl = class_decl(),
                       .rec = rec_status::Rec_not,
                       .vis = visibility::Vis_exported}),
        make(Sig_class_type{.id = id,
                            .decl = class_type_decl(),
                            .rec = rec_status::Rec_not,
                            .vis = visibility::Vis_exported}),
    });
  }
};

TEST(TypingLayout, DeclarationConstructorsAndFields) {
  decls d;
  // These pieces come from the converter itself, so the rows check how the declarations are put
  // together and not how a location is laid out. The layouts of the variable and of the path are
  // spelled out in the earlier tests.
  const std::string V = stored(d.v), P = stored(d.p), L = stored(Location::none);
  // The label's fields in order: identifier x with stamp 5, 0 for immutable, the type, the
  // location, no attributes, and the internal uid as 0.
  const std::string LD = "0:(0:(\"x\", 5), 0, " + V + ", " + L + ", 0, 0)";
  const std::string CSIG = "0:(" + V + ", " + V + ", 0:(0, \"x\", 0:(1, 1, " + V + "), 0, 1), 0)";
  const Primitive::description* prim = current().make(Primitive::simple("p", 1, true));
  const name_map x_to_i = {
      list<std::pair<interned_string, const Ident::t*>>({{interned_string("x"), local("i", 9)}})};
  struct row {
    const char* what;
    std::string stored, expected;
  };
  // Alternatives are stored through an explicit pointer to their sum type, so the conversion does
  // not depend on the pointer type that make returns. Within one sum, constants and blocks are
  // numbered separately: the abstract kind is the constant 0, while the record kind is a block of
  // tag 0.
  const row rows[] = {
      // Value kinds: the one constant, then blocks 0 to 3.
      {"Val_regular", stored(d.value(constant_node<Val_regular>())),
       "0:(" + V + ", 0, " + L + ", 0, 0)"},
      // The primitive's description is a record of its own.
      {"Val_primitive", stored<const value_kind*>(make(Val_primitive{.prim = prim})),
       "0:(0:(\"p\", 1, 1, \"\", 0:(0, 0), 0))"},
      {"Val_instance_var",
       stored<const value_kind*>(make(
           Val_instance_var{.mut = mutable_flag::Mutable, .class_name = interned_string("3")})),
       "1:(1, \"3\")"},
      // The methods of a virtual class are a cell: a one-field block.
      {"Val_self",
       stored<const value_kind*>(make(Val_self{.sign = d.csig,
                                               .meths = make(Self_virtual{.meths = {}}),
                                               .vars = x_to_i,
                                               .class_name = interned_string("3")})),
       "2:(" + CSIG + ", 1:(0), 0:(0, \"x\", 0:(\"i\", 9), 0, 1), \"3\")"},
      {"Self_concrete", stored<const self_meths*>(make(Self_concrete{.meths = x_to_i})),
       "0:(0:(0, \"x\", 0:(\"i\", 9), 0, 1))"},
      {"Val_ancestor",
       stored<const value_kind*>(
           make(Val_ancestor{.sign = d.csig, .meths = {}, .class_name = interned_string("3")})),
       "3:(" + CSIG + ", 0, \"3\")"},
      // Type kinds: record before variant.
      {"Type_abstract", stored<const type_kind*>(constant_node<Type_abstract>()), "0"},
      {"Type_open", stored<const type_kind*>(constant_node<Type_open>()), "1"},
      {"Type_record",
       stored<const type_kind*>(
           make(Type_record{.labels = list({d.ld}), .repr = constant_node<Record_regular>()})),
       "0:(0:(" + LD + ", 0), 0)"},
      {"Type_variant",
       stored<const type_kind*>(make(
           Type_variant{.cstrs = list({d.cd}), .repr = variant_representation::Variant_unboxed})),
       "1:(0:(0:(0:(\"C\", 6), 0:(0:(" + V + ", 0)), 0, " + L + ", 0, 0), 0), 1)"},
      {"Record_float", stored<const record_representation*>(constant_node<Record_float>()), "1"},
      {"Record_unboxed",
       stored<const record_representation*>(make(Record_unboxed{.inlined = true})), "0:(1)"},
      {"Record_inlined", stored<const record_representation*>(make(Record_inlined{.tag = 3})),
       "1:(3)"},
      {"Record_extension",
       stored<const record_representation*>(make(Record_extension{.path = d.p})), "2:(" + P + ")"},
      // A type declaration: 14 fields; variances are integers, separability modes constants.
      {"type_declaration", stored(d.type(constant_node<Type_open>())),
       "0:(0:(" + V + ", 0), 1, 1, 1, 0, 0:(25, 0), 0:(2, 0), 0, 0, " + L + ", 0, 0, 0, 0)"},
      {"extension_constructor", stored(d.ext()),
       "0:(" + P + ", 0, 1:(0:(" + LD + ", 0)), 0:(" + V + "), 1, " + L + ", 0, 0)"},
      {"Cty_constr",
       stored<const class_type*>(make(Cty_constr{.path = d.p, .args = {}, .abbrev = d.cty()})),
       "0:(" + P + ", 0, 1:(" + CSIG + "))"},
      {"Cty_arrow",
       stored<const class_type*>(make(
           Cty_arrow{.label = constant_node<Asttypes::Nolabel>(), .arg = d.v, .res = d.cty()})),
       "2:(0, " + V + ", 1:(" + CSIG + "))"},
      {"Meth_public", stored<const method_privacy*>(constant_node<Meth_public>()), "0"},
      {"Meth_private", stored<const method_privacy*>(make(Meth_private{.fkind = field_public})),
       "0:(1)"},
      {"class_declaration", stored(d.class_decl()),
       "0:(0, 1:(" + CSIG + "), " + P + ", 0:(" + V + "), 0, " + L + ", 0, 0)"},
      {"class_type_declaration", stored(d.class_type_decl()),
       "0:(0, 1:(" + CSIG + "), " + P + ", 0, " + L + ", 0, 0)"},
      {"Mty_signature", stored<const module_type*>(make(Mty_signature{.sig = {}})), "1:(0)"},
      {"Mty_functor",
       stored<const module_type*>(
           make(Mty_functor{.param = constant_node<Param_unit>(), .res = d.mty})),
       "2:(0, 0:(" + P + "))"},
      {"Mty_alias", stored<const module_type*>(make(Mty_alias{.path = d.p})), "3:(" + P + ")"},
      {"Param_named",
       stored<const functor_parameter*>(make(Param_named{.id = std::nullopt, .mty = d.mty})),
       "0:(0, 0:(" + P + "))"},
      {"module_declaration", stored(d.module_decl()), "0:(0:(" + P + "), 0, " + L + ", 0)"},
      {"modtype_declaration", stored(d.modtype_decl(std::nullopt)), "0:(0, 0, " + L + ", 0)"},
      // Constructor tags: the unboxed tag is the one constant.
      {"Tag_unboxed", stored<const constructor_tag*>(constant_node<Tag_unboxed>()), "0"},
      {"Tag_constant", stored<const constructor_tag*>(make(Tag_constant{.n = 2})), "0:(2)"},
      {"Tag_block", stored<const constructor_tag*>(make(Tag_block{.n = 1})), "1:(1)"},
      {"Tag_extension",
       stored<const constructor_tag*>(make(Tag_extension{.path = d.p, .constant = true})),
       "2:(" + P + ", 1)"},
  };
  // All the texts were computed while the array was being initialised, so a converter that throws
  // ends the test before the first comparison, and the names in the rows then say nothing about
  // which one it was.
  for (const row& r : rows) EXPECT_EQ(r.stored, r.expected) << r.what;

  // Signature items: tags 0 to 6, the identifier first and the visibility last.
  const std::string heads[] = {"0/3", "1/4", "2/4", "3/5", "4/3", "5/4", "6/4"};
  // Runs parallel to the heads above and to the list of items, so a new kind of item needs an
  // entry in each. The single 1 belongs to the type item, the only one built as hidden. A head
  // such as "3/5" is the module: tag 3 with identifier, presence, declaration, recursion status
  // and visibility.
  const int64_t last[] = {0, 1, 0, 0, 0, 0, 0};
  signature sg = d.every_item();
  Obj::heap h;
  for (size_t i = 0; i < sg.size(); ++i) {
    Obj::t item = Marshal::to_value(h, sg[i]);
    EXPECT_EQ(head(item), heads[i]) << i;
    EXPECT_EQ(render(item.obj()->fields()[0]), "0:(\"i\", 9)") << i;
    EXPECT_EQ(item.obj()->fields()[item.obj()->size() - 1].to_int(), last[i]) << i;
  }
  // The module's presence comes second, after its identifier.
  EXPECT_EQ(Marshal::to_value(h, sg[3]).obj()->fields()[1].to_int(), 1);
}

// A record type's labels as typing describes them: each holds the array of all of them.
std::vector<const label_description*> record_labels(type_expr* res, type_expr* arg) {
  // The array is allocated before any label because each label stores a pointer to it. The first
  // label is made while the second slot is still unfilled, which works because the label refers to
  // the array and does not take its contents. The loop makes the data cyclic: label to array and
  // back to label.
  auto* all = current().make_array<const label_description*>(2);
  for (int pos = 0; pos < 2; ++pos)
    (*all)[pos] = make(label_description{.ldesc_name = interned_string(pos == 0 ? "a" : "b"),
                                         .ldesc_res = res,
                                         .ldesc_arg = arg,
                                         .ldesc_mut = mutable_flag::Immutable,
                                         .ldesc_pos = pos,
                                         .ldesc_all = all,
                                         .ldesc_repres = constant_node<Record_regular>(),
                                         .ldesc_private = private_flag::Public,
                                         .ldesc_loc = Location::none,
                                         .ldesc_attributes = {},
                                         .ldesc_uid = Shape::Uid::internal});
  return {(*all)[0], (*all)[1]};
}

TEST(TypingLayout, LabelsShareTheirArrayAndCyclesSurvive) {
  // The record's type is cyclic: t = t list, through a constructor node and a link.
  const Path::t* list_path = Path::ident(Ident::create_persistent("list"));
  // Starts as a variable so that the constructor below can take it as its argument, and is turned
  // into a link to that constructor afterwards. The cycle thus has two nodes: t links to app, and
  // the first argument of app is t.
  type_expr* t = stored_node(make_desc(Tvar{}));
  type_expr* app = stored_node(
      make_desc(Tconstr{.path = list_path,
                        .args = list({t}),
                        .abbrev = current().make<abbrev_memo_cell>(constant_node<Memo_empty>())}));
  Writable_node::set_desc(t, make_desc(Tlink{.type = app}));
  std::vector<const label_description*> labels = record_labels(app, t);
  // Both labels are written as one value, because sharing between them can only be kept within a
  // single conversion.
  auto pair = std::make_pair(labels[0], labels[1]);

  // The array is written once: the second label refers to it.
  Obj::heap h;
  Obj::t v = Marshal::to_value(h, pair);
  // Index 5 is the array of all labels, after name, result, argument, mutability and position.
  Obj::t all0 = v.obj()->fields()[0].obj()->fields()[5];
  EXPECT_EQ(head(all0), "0/2");
  EXPECT_EQ(all0, v.obj()->fields()[1].obj()->fields()[5]);
  // The second slot of the array is the second label's own block, not a copy, so the cycle through
  // the array is present in the stored form as well.
  EXPECT_EQ(all0.obj()->fields()[1], v.obj()->fields()[1]);

  std::string bytes = Marshal::to_bytes(pair);
  // The bytes can be read in two ways, directly or by building stored values first. Both must
  // restore the same sharing and the same cycles, so the checks are identical for the two, and the
  // trace names the one that failed.
  for (bool through_values : {false, true}) {
    SCOPED_TRACE(through_values ? "through values" : "straight from bytes");
    Arena a;
    auto [a0, b0] = through_values
                        ? Marshal::detail::from_bytes_through_values<decltype(pair)>(bytes, a)
                        : Marshal::detail::from_bytes_direct<decltype(pair)>(bytes, a);
    // Fatal, as the checks after it read through this array on behalf of both labels.
    ASSERT_EQ(a0->ldesc_all, b0->ldesc_all);
    EXPECT_EQ((*a0->ldesc_all)[0], a0);
    EXPECT_EQ((*a0->ldesc_all)[1], b0);
    EXPECT_EQ(a0->ldesc_res, b0->ldesc_res);
    type_expr* back_t = a0->ldesc_arg;
    // Follows the type cycle in both directions: the argument type must link to the constructor
    // node, and that node's first argument must be the argument type again, by pointer.
    EXPECT_EQ(as<Tlink>(back_t->desc)->type, a0->ldesc_res);
    EXPECT_EQ(as<Tconstr>(a0->ldesc_res->desc)->args[0], back_t);
    test::layout_walk::comparer c;
    EXPECT_TRUE(c.equal(pair, std::make_pair(a0, b0))) << c.difference();
  }
}

TEST(TypingLayout, GeneratedDeclarationsOfEveryKindRoundTrip) {
  Arena a;
  // Attributes are the parse tree's, whose own tests cover them.
  test::layout_walk::basic_sampler<Parsetree::attribute> s(a);
  // The types registered here are the three that the loop below samples. A type registered but
  // never sampled could leave the sampler incomplete, so the two lists have to change together.
  s.reach<const signature_item*>();
  s.reach<const constructor_description*>();
  s.reach<const label_description*>();
  // The type is stripped of const and reference because it is also the result type of both
  // readers. Without that, the readers would be asked for a reference to a constant value.
  auto round_trip = [&](const auto& x) {
    using T = std::remove_cvref_t<decltype(x)>;
    std::string bytes = Marshal::to_bytes(x);
    Arena back_arena;
    T direct = Marshal::detail::from_bytes_direct<T>(bytes, back_arena);
    T through_values = Marshal::detail::from_bytes_through_values<T>(bytes, back_arena);
    test::layout_walk::comparer c1, c2;
    EXPECT_TRUE(c1.equal(x, direct)) << c1.difference();
    EXPECT_TRUE(c2.equal(x, through_values)) << c2.difference();
    // Writing the value read back must give the same bytes again. This is stricter than the
    // comparisons above, since it also fixes the exact stored form and not just equal contents.
    EXPECT_EQ(Marshal::to_bytes(direct), bytes);
  };
  while (!s.complete()) {
    size_t before = s.used();
    round_trip(s.sample<const signature_item*>());
    round_trip(s.sample<const constructor_description*>());
    round_trip(s.sample<const label_description*>());
    // Ends the loop when a whole round of samples has used nothing new, since the sampler might
    // never become complete. The check after the loop then fails and prints what was not reached,
    // instead of the test running forever.
    if (s.used() == before) break;
  }
  EXPECT_TRUE(s.complete()) << ::testing::PrintToString(s.missing());
}

TEST(TypingLayout, ValuesOfTheWrongShapeAreRefused) {
  decls d;
  signature sg = d.every_item();
  // Each case damages the stored form of a signature item one way.
  struct row {
    const char* what;
    size_t item;
    std::function<Obj::t(Obj::heap&, Obj::t)> damage;
    std::string message;
  };
  // Short access to a field of a stored block. The cases that use it start from a correct value
  // and build new blocks around the fields they keep, so each value has a single fault and the
  // message can be matched exactly.
  auto field = [](Obj::t v, size_t i) { return v.obj()->fields()[i]; };
  const row rows[] = {
      {"an item tag past the last kind", 0,
       [](Obj::heap& h, Obj::t item) {
         // The item's three fields are kept and only the tag changes. The item kinds use tags 0 to
         // 6, so 7 is the first one with no meaning.
         return h.block_of(
             7, {item.obj()->fields()[0], item.obj()->fields()[1], item.obj()->fields()[2]});
       },
       "input_value: expected a constructor block, found a block of tag 7 and size 3"},
      {"a value description missing its uid", 0,
       [&](Obj::heap& h, Obj::t item) {
         // A stored value description has five fields. Copying the first four leaves out the uid,
         // and the reader must notice the size 4 before it looks for a fifth field.
         Obj::t decl = field(item, 1);
         Obj::t short_decl =
             h.block_of(0, {field(decl, 0), field(decl, 1), field(decl, 2), field(decl, 3)});
         return h.block_of(0, {field(item, 0), short_decl, field(item, 2)});
       },
       "input_value: expected a record, found a block of tag 0 and size 4"},
      {"a visibility out of range", 0,
       [&](Obj::heap& h, Obj::t item) {
         // Visibility has two constants, 0 for exported and 1 for hidden, so 2 is the first value
         // out of range.
         return h.block_of(0, {field(item, 0), field(item, 1), Obj::t::of_int(2)});
       },
       "input_value: expected a constant constructor, found the integer 2"},
      {"a type kind block numbered past variant", 1,
       [&](Obj::heap& h, Obj::t item) {
         Obj::t decl = field(item, 1);
         // Copies all 14 fields of the declaration, so that index 2, the kind, can be replaced
         // without touching the original block.
         std::vector<Obj::t> f(decl.obj()->fields(), decl.obj()->fields() + 14);
         // The record and variant kinds are blocks of tag 0 and 1 with two fields each. This block
         // keeps the size of two and takes tag 2, so the tag is the only thing wrong with it.
         f[2] = h.block_of(2, {Obj::t::of_int(0), Obj::t::of_int(0)});
         Obj::object* o = h.block(0, 14);
         for (size_t i = 0; i < 14; ++i) o->fields()[i] = f[i];
         return h.block_of(1,
                           {field(item, 0), Obj::t::of_object(o), field(item, 2), field(item, 3)});
       },
       "input_value: expected a constructor block, found a block of tag 2 and size 2"},
  };
  for (const row& r : rows) {
    SCOPED_TRACE(r.what);
    Obj::heap h;
    // The damage is done in the heap that holds the correct value, because the new blocks point to
    // fields of the old ones. The heap stays in scope until the bytes have been written.
    Obj::t damaged = r.damage(h, Marshal::to_value(h, sg[r.item]));
    // The damaged value is written as a plain stored value, bypassing the typed writer, since no
    // typed signature item could produce such a shape.
    std::string bytes = Obj::vesk_output_value_to_bytes(damaged);
    Arena a;
    try {
      (void)Marshal::from_bytes<const signature_item*>(bytes, a);
      ADD_FAILURE() << "read";
    } catch (const Failure& e) {
      // The whole text is compared, so a value refused for another reason does not count. An
      // exception of another type is not caught here and ends the test as a failure.
      EXPECT_EQ(e.to_string(), "Failure(\"" + r.message + "\")");
    }
  }
}

}  // namespace declarations

// ---- Environments: written reduced to their summary ----

namespace environments {

const Env::t* reduced_sample() {
  // Each step of the summary holds the one before it, so the last step is outermost. The stored
  // text reads 8:(7:(0, ...), ...): the functor argument around the opened path, around the empty
  // summary 0.
  const Env::summary* s = Env::make_summary(
      Env::Summary_open{.previous = constant_node<Env::Summary_empty>(),
                        .path = Path::ident(Ident::create_persistent("M"))});
  s = Env::make_summary(Env::Summary_functor_arg{.previous = s, .id = local("X", 5)});
  // A copy in the arena is changed, not the environment that the call returned, so setting the
  // summary and the classes below affects this sample alone.
  Env::t* e = Typing_arena::current().make<Env::t>(*Env::in_signature(true, Env::empty()));
  e->summary = s;
  // A binding the stored form drops.
  Env::detail::own_rare(e)->classes = Env::Name_table::add(
      local("c", 6), static_cast<const Env::class_data*>(nullptr), e->rare->classes);
  return e;
}

TEST(TypingLayout, EnvironmentsAreWrittenReducedToTheirSummary) {
  const Env::t* e = reduced_sample();
  const std::string table = "0:(0, 0)";
  std::string tables;
  // The stored environment has 12 fields: eight empty tables at indexes 0 to 7, the
  // functor-argument table as the constant 0 at index 8, the summary at index 9, and two more
  // integers. The class binding added to the sample leaves no trace in any of them.
  for (int i = 0; i < 8; ++i) tables += table + ", ";
  EXPECT_EQ(stored(e), "0:(" + tables + "0, 8:(7:(0, 0:(2:(\"M\"))), 0:(\"X\", 5)), 0, 1)");

  std::string bytes = Marshal::to_bytes(e);
  Arena a;
  // Both readers work on the same bytes and the same arena, and each result goes through the same
  // checks.
  for (const Env::t* back : {Marshal::detail::from_bytes_direct<const Env::t*>(bytes, a),
                             Marshal::detail::from_bytes_through_values<const Env::t*>(bytes, a)}) {
    test::layout_walk::comparer c;
    // Only the summaries are compared. The sample still holds its class binding and the value read
    // back does not, so a comparison of the whole environments could not be expected to succeed.
    EXPECT_TRUE(c.equal(e->summary, back->summary)) << c.difference();
    EXPECT_TRUE(Env::is_in_signature(back));
    EXPECT_TRUE(back->rare->classes.current.is_empty());
    EXPECT_EQ(Marshal::to_bytes(back), bytes);
  }
}

TEST(TypingLayout, EnvironmentsWithTablesAreRefused) {
  const Env::t* e = reduced_sample();
  // A table field that is not the empty table, then a functor-argument table that is not empty.
  for (size_t field : {size_t{3}, size_t{8}}) {
    Obj::heap h;
    Obj::t v = Marshal::to_value(h, e);
    Obj::object* o = h.block(0, 12);
    // Starts from a correct reduced environment in a new block, so that every field except the one
    // replaced below is as the reader expects.
    for (size_t i = 0; i < 12; ++i) o->fields()[i] = v.obj()->fields()[i];
    // The two fields have different empty forms: the ordinary table is 0:(0, 0) and the
    // functor-argument table is the constant 0. Each is replaced by something close to it, 0:(0,
    // 1) for field 3 and 1 for field 8, so the reader has to check the contents and not just the
    // shape.
    o->fields()[field] = field == 8 ? Obj::t::of_int(1)
                                    : h.block_of(0, {Obj::t::of_int(0), Obj::t::of_int(1)});
    std::string bytes = Obj::vesk_output_value_to_bytes(Obj::t::of_object(o));
    Arena a;
    try {
      (void)Marshal::from_bytes<const Env::t*>(bytes, a);
      ADD_FAILURE() << "read field " << field;
    } catch (const Failure& err) {
      // Both kinds of table are refused with the same message, so the text does not tell which
      // field was wrong; the index appears only when the read wrongly succeeds.
      EXPECT_EQ(err.to_string(),
                "Failure(\"input_value: expected the empty tables of a reduced environment\")");
    }
  }
}

}  // namespace environments

}  // namespace
}  // namespace tavik
