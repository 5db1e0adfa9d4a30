// Structured values: constant folding of tuples, constructors, variants, arrays and records;
// lazy values; field reads and writes by record representation; extension constructors.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tavik/lambda/translcore.h"
#include "tests/lambda/translcore_fixture.h"
#include "tavik/typing/env/env_core.h"
#include "tavik/typing/types/btype.h"
#include "tavik/typing/types/datarepr.h"
#include "tavik/typing/types/ident.h"
#include "tavik/typing/types/path.h"
#include "tavik/utils/clflags.h"

namespace tavik {
namespace {

namespace T = Typedtree;
using test::Translcore_fixture;

// Translates expressions that build, read or update structured values and compares the printed
// lambda terms, mostly through tables that pair a tree with its expected text. The helpers
// assemble typed nodes from short sources, and labels and constructors are looked up by name so
// that their descriptions supply positions, tags and representations. Record building passes
// through one routine, which turns a partial list of fields into a complete array in label order.
// The expected terms show where constants are folded into static data and where a block must be
// built at run time.
class StructuredValues : public Translcore_fixture {
 protected:
  // The node has the type int * int whatever the elements are. The shape in a term comes from the
  // elements' own types, as in (float,*,int) for z, s and 1.
  const T::expression* tuple(arena_list<const T::expression*> es) {
    return node(arena_.make(T::Texp_tuple{.exps = es}), ty("int * int"));
  }
  // The element type is given apart from the sources because it selects the array kind: integer
  // literals under 'a give a gen array.
  const T::expression* array(std::string_view elt_type, std::vector<std::string_view> sources) {
    std::vector<const T::expression*> es;
    for (std::string_view x : sources) es.push_back(src(x));
    return node(arena_.make(T::Texp_array{.exps = arena_.make_list(es)}),
                ty(std::string(elt_type) + " array"));
  }
  const T::expression* variant(std::string_view tag, std::optional<const T::expression*> arg) {
    return node(arena_.make(T::Texp_variant{.tag = arena_.make_string(tag), .arg = arg}),
                ty("[> `A of int]"));
  }
  // The type given to the node is fixed, so the choice between a direct value, a wrapped one and a
  // delayed one follows from the argument.
  const T::expression* lazy(const T::expression* arg) {
    return node(arena_.make(T::Texp_lazy{.exp = arg}), ty("int lazy_t"));
  }
  // The label's description gives the node its type as well as the position and representation
  // that the read depends on.
  const T::expression* field(const T::expression* r, std::string_view l) {
    const Types::label_description* d = label(l);
    return node(arena_.make(T::Texp_field{.record = r, .lid = {lid(l), Location::none}, .label = d}),
                d->ldesc_arg);
  }
  const T::expression* setfield(const T::expression* r, std::string_view l,
                                const T::expression* v) {
    const Types::label_description* d = label(l);
    return node(arena_.make(T::Texp_setfield{
                    .record = r, .lid = {lid(l), Location::none}, .label = d, .value = v}),
                ty("unit"));
  }
  // A record of the labels' type, each field given by its source or kept when it is empty.
  using field_sources = std::vector<std::pair<std::string_view, std::string_view>>;
  // The first given field identifies the record type, so the list must not be empty. An empty
  // source leaves the field as kept, to be read from the base.
  const T::expression* record(field_sources given,
                              std::optional<const T::expression*> base = std::nullopt) {
    return record_of(label(given[0].first), given, base);
  }
  // The inline record of a constructor.
  const T::expression* inline_record(std::string_view c, field_sources given) {
    const Types::constructor_description* d = constructor(c);
    // The record's type path: t.C for a variant's constructor, the constructor's own for an
    // extension.
    auto* ext = dyn_as<Types::Tag_extension>(d->cdesc_tag);
    // For D this is the type's path followed by D. An extension has its own path, which the
    // constructor's tag holds.
    const Path::t* path =
        ext ? ext->path : Path::dot(Btype::cstr_type_path(d), d->cdesc_name.view());
    // One label is enough to go on with, since each label's description leads to the full set of
    // its record.
    auto labels = Datarepr::labels_of_type(path, *d->cdesc_inlined);
    return record_of(labels[0].second, given, std::nullopt);
  }
  const T::expression* record_of(const Types::label_description* first, field_sources given,
                                 std::optional<const T::expression*> base) {
    // Walks the labels in declaration order and starts each as kept, replacing it when a given
    // field has the same name and a source. The order of the given fields therefore has no effect,
    // and the array has one entry for each label.
    std::vector<std::pair<const Types::label_description*, const T::record_label_definition*>> fs;
    for (const Types::label_description* l : *first->ldesc_all) {
      const T::record_label_definition* def = arena_.make(T::Kept{.type = l->ldesc_arg});
      for (auto& [name, source] : given)
        if (name == l->ldesc_name.view() && !source.empty())
          def = arena_.make(T::Overridden{.lid = {lid(name), Location::none}, .exp = src(source)});
      fs.emplace_back(l, def);
    }
    // The node keeps a pointer to the fields, so they are moved from the local vector to an array
    // in the arena, which outlives this call.
    auto* fields = arena_.make_array<T::record_fields::value_type>(fs.size());
    for (size_t i = 0; i < fs.size(); ++i) (*fields)[i] = fs[i];
    return node(arena_.make(T::Texp_record{
                    .fields = fields, .representation = first->ldesc_repres, .extended = base}),
                first->ldesc_res);
  }
};

TEST_F(StructuredValues, TuplesAndConstructorsFoldConstants) {
  // Folding works from the inside out: C (B 2, 3) becomes [1: [0: 2] 3], but a single variable
  // makes the outer block a makeblock. Constant constructors are numbers, so A is 0 while B is the
  // block tag 0. V is unboxed and is just its argument.
  const struct {
    const T::expression* e;
    const char* term;
  } cases[] = {
      {tuple(exps(src("1"), src("\"a\""))), "[0: 1 \"a\"]"},
      {tuple(exps(tuple(exps(src("1"), src("2"))), src("3"))), "[0: [0: 1 2] 3]"},
      {tuple(exps(src("1"), src("x"))), "(makeblock 0 (int,int) 1 x)"},
      {tuple(exps(src("z"), src("s"), src("1"))), "(makeblock 0 (float,*,int) z s 1)"},
      {construct("A"), "0"},
      {construct("B", exps(src("1"))), "[0: 1]"},
      {construct("C", exps(src("1"), src("x"))), "(makeblock 1 (int,int) 1 x)"},
      {construct("C", exps(construct("B", exps(src("2"))), src("3"))), "[1: [0: 2] 3]"},
      {construct("V", exps(src("s"))), "s"},
      {construct("true"), "1"},
  };
  for (const auto& c : cases) EXPECT_EQ(translated(c.e), c.term);
}

TEST_F(StructuredValues, InlineRecordConstructorIsItsRecord) {
  // The constructor adds no block of its own: the record carries tag 2. Although both fields are
  // constants, it is a makemutable, as a mutable block cannot be a shared constant.
  EXPECT_EQ(translated(construct("D", exps(inline_record("D", {{"x", "1"}, {"y", "2"}})))), "(makemutable 2 (int,int) 1 2)");
}

TEST_F(StructuredValues, ExtensionConstructors) {
  // An extension without arguments is its own slot. With arguments the slot comes first in the
  // block, and since the slot is a variable, even F 1 is not folded.
  EXPECT_EQ(translated(construct("E")), "E");
  EXPECT_EQ(translated(construct("F", exps(src("1")))), "(makeblock 0 (*,int) F 1)");
  EXPECT_EQ(translated(construct("F", exps(src("x")))), "(makeblock 0 (*,int) F x)");
  EXPECT_EQ(translated(construct("G", exps(inline_record("G", {{"g", "1"}, {"h", "x"}})))), "(makemutable 0 (*,int,int) G 1 x)");
  // The path is taken from the constructor's tag, so the node refers to the same slot that F uses
  // in the terms above.
  const Path::t* f = as<Types::Tag_extension>(constructor("F")->cdesc_tag)->path;
  EXPECT_EQ(translated(node(arena_.make(T::Texp_extension_constructor{
                                .lid = {lid("F"), Location::none}, .path = f}),
                            ty("int"))),
            "F");
}

TEST_F(StructuredValues, PolymorphicVariants) {
  // Fixes the hash used in the terms below. A tag alone is that number; with an argument it is the
  // first field of a block, constant when the argument is.
  EXPECT_EQ(Btype::hash_variant("A"), 65);
  EXPECT_EQ(translated(variant("A", std::nullopt)), "65");
  EXPECT_EQ(translated(variant("A", src("1"))), "[0: 65 1]");
  EXPECT_EQ(translated(variant("A", src("x"))), "(makeblock 0 65 x)");
}

TEST_F(StructuredValues, Arrays) {
  // Four integer constants are built in place, while five become a constant that is duplicated, so
  // that each evaluation yields a new array. With a variable among five, integers go back to
  // makearray, but floats are built as an immutable array and then duplicated. The gen kind is
  // built in place even with five constants.
  const struct {
    const char* elt;
    std::vector<std::string_view> elements;
    const char* term;
  } cases[] = {
      {"int", {"1", "2", "3", "4"}, "(makearray[int] 1 2 3 4)"},
      {"int", {"1", "2", "3", "4", "5"}, "(duparray[int] [0: 1 2 3 4 5])"},
      {"int", {"1", "2", "3", "4", "x"}, "(makearray[int] 1 2 3 4 x)"},
      {"string", {"\"a\"", "\"b\"", "\"c\"", "\"d\"", "\"e\""}, "(duparray[addr] [0: \"a\" \"b\" \"c\" \"d\" \"e\"])"},
      {"float", {"1.", "2.", "3.", "4.", "5e0"}, "(duparray[float] [|1. 2. 3. 4. 5e0|])"},
      {"float", {"1.", "2.", "3.", "4.", "z"}, "(duparray[float] (makearray_imm[float] 1. 2. 3. 4. z))"},
      {"float", {"1.", "z"}, "(makearray[float] 1. z)"},
      {"'a", {"1", "2", "3", "4", "5"}, "(makearray[gen] 1 2 3 4 5)"},
  };
  // Several rows differ by one element, so the expected term is added to the message to identify
  // the row that failed.
  for (const auto& c : cases) EXPECT_EQ(translated(array(c.elt, c.elements)), c.term) << c.term;
}

TEST_F(StructuredValues, LazyValues) {
  // Without stamps the fresh parameter prints as plain param, which the last row relies on.
  Clflags::unique_ids = false;
  // Constants, functions and integer variables need no delay and stand for themselves. Floats are
  // wrapped in a block even when they are at hand, and the variable z gets an opaque around it as
  // well. The tuple would have to be built, so it is delayed in a function.
  const struct {
    const T::expression* arg;
    const char* term;
  } cases[] = {
      {src("1"), "1"},
      {node(arena_.make(T::Texp_function{
                .label = constant_node<Asttypes::Nolabel>(),
                .param = Ident::create_local("y"),
                .cases = arena_.make_list({arena_.make(T::case_{.c_lhs = types_.pattern("y", "int"),
                                                                .c_guard = std::nullopt,
                                                                .c_rhs = src("x")})}),
                .partial = T::partial::Total}),
            ty("int -> int")),
       "(function y[int] : int (let (y =a y) x))"},
      {src("1.5"), "(makeblock 250 1.5)"},
      {src("z"), "(opaque (makeblock 250 z))"},
      {src("x"), "x"},
      {tuple(exps(src("1"), src("x"))), "(makemutable 246 (function param (makeblock 0 (int,int) 1 x)))"},
  };
  for (const auto& c : cases) EXPECT_EQ(translated(lazy(c.arg)), c.term);
}

TEST_F(StructuredValues, FieldReadsAndWrites) {
  // The representation picks the operation: an ordinary record uses field, a record of floats uses
  // floatfield and setfloatfield, and reading the one field of the unboxed uu gives uu itself. The
  // writes to c are immediate because the stored value is an int.
  const struct {
    const T::expression* e;
    const char* term;
  } cases[] = {
      {field(src("rr"), "b"), "(field 1 rr)"},
      {field(src("ff"), "f2"), "(floatfield 1 ff)"},
      {field(src("uu"), "u"), "uu"},
      {setfield(src("mm"), "c", src("x")), "(setfield_imm 0 mm x)"},
      {setfield(src("mm"), "c", src("1")), "(setfield_imm 0 mm 1)"},
      {setfield(src("ff"), "f1", src("z")), "(setfloatfield 0 ff z)"},
  };
  for (const auto& c : cases) EXPECT_EQ(translated(c.e), c.term);
}

TEST_F(StructuredValues, RecordsFromFields) {
  // Immutable constant fields fold, whereas the record with c and d stays a makemutable. A record
  // of floats folds to a float constant or is built as an immutable float array. In an update the
  // base is bound to init first, so it is evaluated once, and the kept fields are read from it.
  const struct {
    const T::expression* e;
    const char* term;
  } cases[] = {
      {record({{"a", "1"}, {"b", "\"s\""}}), "[0: 1 \"s\"]"},
      {record({{"a", "x"}, {"b", "s"}}), "(makeblock 0 (int,*) x s)"},
      {record({{"c", "1"}, {"d", "2"}}), "(makemutable 0 (int,int) 1 2)"},
      {record({{"f1", "1."}, {"f2", "2."}}), "[|1. 2.|]"},
      {record({{"f1", "z"}, {"f2", "2."}}), "(makearray_imm[float] z 2.)"},
      {record({{"u", "1"}}), "1"},
      {record({{"u", "x"}}), "x"},
      {record({{"a", "1"}, {"b", ""}}, src("rr")), "(let (init = rr) (makeblock 0 (int,*) 1 (field 1 init)))"},
      {record({{"f1", ""}, {"f2", "2."}}, src("ff")), "(let (init = ff) (makearray_imm[float] (floatfield 0 init) 2.))"},
  };
  for (const auto& c : cases) EXPECT_EQ(translated(c.e), c.term);
}


// A functional update rebuilds a record of fewer than 256 labels from its fields; a bigger one
// is copied and the given fields assigned, the last label first.
TEST_F(StructuredValues, FunctionalUpdateOfBigRecords) {
  // The two sizes lie on each side of the limit. The size is part of each label's name, as in
  // l255_1 and l256_1, so that looking up a label finds the record type intended.
  for (int size : {255, 256}) {
    std::string decl = "type big" + std::to_string(size) + " = {";
    for (int i = 0; i < size; ++i) decl += " l" + std::to_string(size) + "_" + std::to_string(i) + " : int;";
    env_ = test::declare(env_, decl + " }\nval base" + std::to_string(size) + " : big" +
                                   std::to_string(size));
  }
  // Fields 1 and 3 are given in that order, yet the expected term stores field 3 first. The stores
  // go to the copy, leaving base256 unchanged.
  const std::string big = translated(
      record({{"l256_1", "1"}, {"l256_3", "x"}}, src("base256")));
  EXPECT_EQ(big,
            "(let (newrecord = (duprecord regular 256 base256))\n"
            "  (seq (setfield_imm 3 newrecord x) (setfield_imm 1 newrecord 1) newrecord))");
  const std::string small = translated(record({{"l255_1", "x"}}, src("base255")));
  // The full term lists 255 shapes and fields, so parts are compared: the first 38 characters
  // reach the opening of the shape, and the search below finds x between the reads of fields 0 and
  // 2.
  EXPECT_EQ(small.substr(0, 38), "(let (init = base255)\n  (makeblock 0 (");
  EXPECT_NE(small.find(" (field 0 init) x (field 2 init) "), std::string::npos);
  // The name newrecord belongs to the copying form, so its absence shows that the record was
  // rebuilt.
  EXPECT_EQ(small.find("newrecord"), std::string::npos);
}

TEST_F(StructuredValues, ExceptionDefinitions) {
  const Ident::t* id = Ident::create_local("Exn");
  // The identifier is shared between definitions and the kind alone varies: a declaration creates
  // a new exception and a rebinding reuses an existing one.
  auto definition = [&](const T::extension_constructor_kind* kind) {
    return arena_.make(T::extension_constructor{.ext_id = id,
                                                .ext_name = {arena_.make_string("Exn"), Location::none},
                                                .ext_type = nullptr,
                                                .ext_kind = kind,
                                                .ext_loc = Location::none,
                                                .ext_attributes = {}});
  };
  const T::extension_constructor* fresh =
      definition(arena_.make(T::Text_decl{.vars = {}, .args = nullptr, .res = std::nullopt}));
  // Varies just the path, which decides the name stored in the block: Exn without one and M.Exn
  // with one.
  auto slot = [&](std::optional<const Path::t*> path) {
    return shown(Translcore::transl_extension_constructor(top(), env_, path, fresh));
  };
  const Path::t* in_module = Path::dot(Path::ident(Ident::create_persistent("M")), "Exn");
  EXPECT_EQ(slot(std::nullopt), "(makeblock 248 \"Exn\" (vesk_fresh_oo_id 0))");
  EXPECT_EQ(slot(in_module), "(makeblock 248 \"M.Exn\" (vesk_fresh_oo_id 0))");
  // An empty environment gives the same name, so M need not be known there for the path to be
  // printed.
  EXPECT_EQ(shown(Translcore::transl_extension_constructor(top(), Env::empty(), in_module, fresh)), "(makeblock 248 \"M.Exn\" (vesk_fresh_oo_id 0))");
  // The package name is put before a path, giving Pack.M.Exn, but an exception without a path
  // keeps its short name.
  Clflags::for_package = "Pack";
  EXPECT_EQ(slot(in_module), "(makeblock 248 \"Pack.M.Exn\" (vesk_fresh_oo_id 0))");
  EXPECT_EQ(slot(std::nullopt), "(makeblock 248 \"Exn\" (vesk_fresh_oo_id 0))");
  const Path::t* f = as<Types::Tag_extension>(constructor("F")->cdesc_tag)->path;
  // A rebinding makes no block and no new id; its term is the slot of F itself.
  EXPECT_EQ(shown(Translcore::transl_extension_constructor(
                top(), env_, std::nullopt, definition(arena_.make(T::Text_rebind{
                                               .path = f, .lid = {lid("F"), Location::none}})))),
            "F");
}

}  // namespace
}  // namespace tavik
