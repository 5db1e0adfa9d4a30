// Declarations and signatures: the identifiers and visibility of items, the identifiers with a
// run-time value, and the comparisons of constructor tags and descriptions.
#include "tavik/typing/types/types_decls.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/support/type_builder.h"
#include "tavik/typing/types/primitive.h"

namespace tavik::types_decls_test {
namespace {

using namespace Types;
// Builders by name: a using-directive would meet the helpers other test files of the folder
// declare.
using test::types::arena;
using test::types::make;
using test::types::list;
using test::types::path;
using test::types::var;
using test::types::value;
using test::types::type_decl;
using test::types::args_tuple;
using test::types::extension;
using test::types::module_decl;
using test::types::modtype_decl;
using test::types::class_sig;
using test::types::class_decl;
using test::types::class_type_decl;
using test::types::cstr_description;

// Turns identifiers into their names, in the same order, so that a result can be compared with a
// plain list of strings.
std::vector<std::string> names(const std::vector<const Ident::t*>& ids) {
  std::vector<std::string> out;
  for (const Ident::t* id : ids) out.emplace_back(Ident::name(id));
  return out;
}

// The value kind that makes the item "prim" below a primitive. That kind is what keeps it out of
// the expected list, since "regular" has the same type and visibility.
const value_kind* primitive() {
  return arena().make(Val_primitive{.prim = arena().make(Primitive::simple("%p", 1, false))});
}

// One signature holds items of every kind used here, and the filter must keep four of the ten in
// their original order. Type-level items (t, S, ct) drop out, and so do a primitive, an instance
// variable and an absent module.
TEST(TypesDecls, BoundValueIdentifiersKeepThoseWithARunTimeValue) {
  type_expr* t = var();
  const module_type* mty = make(Mty_ident{.path = path("S")});
  auto id = [](const char* n) { return Ident::create_local(n); };
  // The two modules built with this differ only in name and presence, so presence alone explains
  // why "Present" is kept and "Absent" is not.
  auto module_item = [&](const char* n, module_presence p) -> const signature_item* {
    return make(Sig_module{.id = id(n),
                           .presence = p,
                           .decl = module_decl(mty),
                           .rec = rec_status::Rec_not,
                           .vis = visibility::Vis_exported});
  };
  // The class and the class type share this one type, so the different outcome for "c" and "ct"
  // comes from the kind of item.
  const class_type* cty = make(Cty_signature{.sign = class_sig(t, t, {}, {})});
  // The order matters further down: the array of expected names and the index of the hidden item
  // both follow it. An item inserted here needs its name at the same place in that array, and
  // moves index 6 if it comes before "Exn".
  signature sg = list<const signature_item*>({
      make(Sig_value{
          .id = id("prim"), .decl = value(t, primitive()), .vis = visibility::Vis_exported}),
      make(Sig_value{.id = id("regular"), .decl = value(t), .vis = visibility::Vis_exported}),
      make(Sig_value{.id = id("instvar"),
                     .decl = value(t, make(Val_instance_var{.mut = Asttypes::mutable_flag::Mutable,
                                                            .class_name = interned_string("1")})),
                     .vis = visibility::Vis_exported}),
      make(Sig_type{.id = id("t"),
                    .decl = type_decl({}),
                    .rec = rec_status::Rec_not,
                    .vis = visibility::Vis_exported}),
      module_item("Absent", module_presence::Mod_absent),
      module_item("Present", module_presence::Mod_present),
      make(Sig_typext{.id = id("Exn"),
                      .ext = extension(path("exn"), {}, args_tuple({})),
                      .status = ext_status::Ext_exception,
                      .vis = visibility::Vis_hidden}),
      make(Sig_modtype{.id = id("S"), .decl = modtype_decl(mty), .vis = visibility::Vis_exported}),
      make(Sig_class{.id = id("c"),
                     .decl = class_decl({}, cty, path("c"), std::nullopt),
                     .rec = rec_status::Rec_first,
                     .vis = visibility::Vis_exported}),
      make(Sig_class_type{.id = id("ct"),
                          .decl = class_type_decl({}, cty, path("ct")),
                          .rec = rec_status::Rec_first,
                          .vis = visibility::Vis_exported}),
  });
  // "Exn" is hidden and still listed: the filter looks at whether an item has a run-time value,
  // not at its visibility.
  EXPECT_EQ(names(bound_value_identifiers(sg)),
            (std::vector<std::string>{"regular", "Present", "Exn", "c"}));
  EXPECT_TRUE(bound_value_identifiers({}).empty());

  // The identifier first and the visibility last, whatever the kind.
  const char* ids[] = {"prim",    "regular", "instvar", "t", "Absent",
                       "Present", "Exn",     "S",       "c", "ct"};
  // The bound is the size of the signature, so the array of names must have at least as many
  // entries.
  for (size_t i = 0; i < sg.size(); ++i) {
    EXPECT_EQ(Ident::name(signature_item_id(sg[i])), ids[i]);
    // Index 6 is "Exn", the one item built as hidden.
    EXPECT_EQ(item_visibility(sg[i]), i == 6 ? visibility::Vis_hidden : visibility::Vis_exported)
        << ids[i];
  }
}

// Path and flag are separate arguments so that a row can change one of them while the other stays
// the same.
const constructor_tag* extension_tag(const char* p, bool constant) {
  return make(Tag_extension{.path = path(p), .constant = constant});
}

// Equality needs the same kind of tag and the same payload. Block 0 and constant 0 carry the same
// number and still differ.
TEST(TypesDecls, ConstructorTagsAreEqualByKindAndPayload) {
  // This tag has no payload, so the first row simply compares the node with itself.
  const constructor_tag* unboxed = constant_node<Tag_unboxed>();
  struct row {
    const constructor_tag *a, *b;
    bool equal;
  };
  // For numbered tags the rows change first the number (constant 1 against 2), then the kind
  // (block 0 against constant 0). For extension tags they change first the flag, then the path.
  const row rows[] = {
      {unboxed, unboxed, true},
      {make(Tag_constant{.n = 1}), make(Tag_constant{.n = 1}), true},
      {make(Tag_constant{.n = 1}), make(Tag_constant{.n = 2}), false},
      {make(Tag_block{.n = 0}), make(Tag_block{.n = 0}), true},
      {make(Tag_block{.n = 0}), make(Tag_constant{.n = 0}), false},
      {make(Tag_constant{.n = 0}), unboxed, false},
      // Extension tags compare paths by their identifiers, then the flags.
      {extension_tag("M.E", true), extension_tag("M.E", true), true},
      {extension_tag("M.E", true), extension_tag("M.E", false), false},
      {extension_tag("M.E", false), extension_tag("M.F", false), false},
      {extension_tag("M.E", false), make(Tag_block{.n = 0}), false},
  };
  // Both argument orders are checked, because equality must be symmetric: in a row of mixed kinds,
  // each kind gets its turn as the first argument.
  for (const row& r : rows) {
    EXPECT_EQ(equal_tag(r.a, r.b), r.equal);
    EXPECT_EQ(equal_tag(r.b, r.a), r.equal);
  }
}

// An arity of 0 or 1 gives that many arguments and any other number gives two, so a row that needs
// three must extend this helper. The argument types come from separate calls of var(), as the rows
// are about tags and arity.
const constructor_description* description(const constructor_tag* tag, int arity) {
  return arity == 0   ? cstr_description(tag, var(), {})
         : arity == 1 ? cstr_description(tag, var(), {var()})
                      : cstr_description(tag, var(), {var(), var()});
}

// This relation is looser than equality of tags. M.E and N.F may be equal although their paths
// differ, while a different arity rules it out even for the same path, as with M.E at 1 and at 2.
// For block and constant tags the numbers decide: 0 and 0 may be equal, 0 and 1 may not. An
// extension tag never matches a block tag here.
TEST(TypesDecls, ConstructorsMayBeEqual) {
  struct row {
    const constructor_description *a, *b;
    bool may_equal;
  };
  const row rows[] = {
      // Two extension constructors of one arity may turn out to be the same constructor.
      {description(extension_tag("M.E", false), 1), description(extension_tag("N.F", false), 1),
       true},
      {description(extension_tag("M.E", false), 1), description(extension_tag("M.E", false), 2),
       false},
      {description(make(Tag_block{.n = 0}), 1), description(make(Tag_block{.n = 0}), 1), true},
      {description(make(Tag_block{.n = 0}), 1), description(make(Tag_block{.n = 1}), 1), false},
      {description(make(Tag_block{.n = 0}), 1), description(extension_tag("M.E", false), 1), false},
      {description(make(Tag_constant{.n = 0}), 0), description(make(Tag_constant{.n = 0}), 0),
       true},
  };
  // Unlike the tag test above, each row is checked in the written order only.
  for (const row& r : rows) EXPECT_EQ(may_equal_constr(r.a, r.b), r.may_equal);
}

}  // namespace
}  // namespace tavik::types_decls_test
