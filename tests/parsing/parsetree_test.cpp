// The parse tree's serialised layout: the exact values of the documented cases, a round trip of
// trees that use every constructor, and the refusal of values of the wrong shape.
#include "tavik/parsing/parsetree.h"

#include <gtest/gtest.h>

#include <functional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "tavik/runtime/extern.h"
#include "tavik/runtime/intern.h"
#include "tavik/runtime/marshal.h"
#include "tests/support/bytes.h"
#include "tests/support/parsetree_builder.h"
#include "tests/support/parsetree_tools.h"
#include "tests/support/process.h"
#include "tavik/utils/channels.h"

namespace tavik::Parsetree {
namespace {

using Asttypes::closed_flag;
using Asttypes::injectivity;
using Asttypes::private_flag;
using Asttypes::variance;

// ---- looking at serialised values ----

// A serialised value decoded into the value model, to look at its shape.
class value {
 public:
  // Wraps the handle without copying the block behind it, so a value made by `decode` can be used
  // only while the heap it was read into is alive.
  explicit value(Obj::t v) : v_(v) {}
  bool is_int() const { return v_.is_int(); }
  // A block is refused here, so an assertion on a field of the wrong kind ends in an exception
  // that gtest reports, not in a number made from a pointer.
  int64_t to_int() const {
    if (!v_.is_int()) throw std::logic_error("not an integer");
    return v_.to_int();
  }
  int tag() const { return Obj::tag_of(v_); }
  // An integer counts as having no fields. That is how a constant constructor looks, and it keeps
  // `operator[]` from following a pointer that is not there.
  size_t size() const { return v_.is_int() ? 0 : v_.obj()->size(); }
  value operator[](size_t i) const {
    // The integer test comes first because an integer has no block behind it. Tags from
    // Abstract_tag up belong to blocks whose contents are not values, such as strings, so they are
    // not indexed as fields either.
    if (v_.is_int() || tag() >= Obj::Abstract_tag || i >= size())
      throw std::logic_error("no field " + std::to_string(i));
    return value(v_.obj()->fields()[i]);
  }
  std::string str() const {
    // The text of a string is copied out, so the result does not depend on the heap.
    if (tag() != Obj::String_tag) throw std::logic_error("not a string");
    return std::string(v_.obj()->str());
  }
  // The elements of a list.
  std::vector<value> list() const {
    std::vector<value> out;
    // A list cell is a block with the head in field 0 and the tail in field 1, and an integer ends
    // the chain: [a; b] is (a, (b, 0)). The empty list is the integer 0 and gives an empty vector.
    // A cell without a second field makes `c[1]` throw.
    for (value c = *this; !c.is_int(); c = c[1]) out.push_back(c[0]);
    return out;
  }

 private:
  Obj::t v_;
};

// gtest builds a fresh fixture for each test, so trees and decoded values of one test never reach
// another. Within a test, decoded values share `heap_` and stay usable until its end.
class ParsetreeLayout : public testing::Test {
 protected:
  // Reads one serialised value that starts at offset 0 of the bytes and places its blocks in
  // `heap_`.
  value decode(const std::string& bytes) {
    return value(Obj::vesk_input_val_from_bytes(bytes, 0, heap_));
  }
  // The description of the first structure item.
  value first_item_desc(const structure& str) {
    // A structure is written as a list of items, and field 0 of an item is its description.
    // `at(0)` throws if the list is empty.
    return decode(structure_to_bytes(str)).list().at(0)[0];
  }
  value first_sig_item_desc(const signature& sg) {
    return decode(signature_to_bytes(sg)).list().at(0)[0];
  }
  // The serialised record of an expression, a pattern and a type: in `e;;`, in `let p = ()`
  // and in `val x : t`.
  value expression_value(const expression* e) {
    // Field 0 of Pstr_eval is the expression record. The record itself is returned, so a caller
    // takes `[0]` for its description and `[3]` for its attributes.
    return first_item_desc(b.a.make_list({b.item(b.a.make(Pstr_eval{.exp = e}))}))[0];
  }
  value pattern_value(const pattern* p) {
    // The expression bound is a placeholder, since a binding cannot be written without one. The
    // pattern is then reached through field 1 of Pstr_value (the bindings), the first binding, and
    // its field 0.
    const value_binding* vb = b.a.make(value_binding{.pvb_pat = p, .pvb_expr = b.ident("()")});
    return first_item_desc(
               b.a.make_list({b.item(b.a.make(Pstr_value{.bindings = b.a.make_list({vb})}))}))[1]
        .list()
        .at(0)[0];
  }
  value type_value(const core_type* t) {
    const value_description* vd =
        b.a.make(value_description{.pval_name = b.name("x"), .pval_type = t, .pval_loc = b.l});
    // Field 0 of Psig_value is the value description, whose field 0 is the name and field 1 the
    // type.
    return first_sig_item_desc(b.a.make_list({b.sig_item(b.a.make(Psig_value{.decl = vd}))}))[0][1];
  }

  // The trees of the tests are built here: `b.a` is the arena that holds the nodes and `b.l` the
  // location given to them.
  test::tree_builder b;
  Obj::heap heap_;
};

// Covers the pieces that the other families are made of: labels, flags, constants, attributes and
// type parameters. The tests after it rely on the same encodings of options, lists and flags.
TEST_F(ParsetreeLayout, SharedParts) {
  // Constant and non-constant constructors are numbered apart.
  EXPECT_EQ(test::data_hex(Marshal::to_bytes(
                static_cast<const Asttypes::arg_label*>(constant_node<Asttypes::Nolabel>()))),
            "40");
  // 90 opens a block of tag 0 with one field, 21 a string of one byte, and 78 is the letter x.
  // Labelled has tag 0 although Nolabel comes before it, because Nolabel takes the integer 0 and
  // uses up no tag.
  EXPECT_EQ(test::data_hex(Marshal::to_bytes(b.a.make(Asttypes::Labelled{.name = b.s("x")}))),
            "90 21 78");
  // The second constructor with an argument differs from Labelled just in its tag: 91 where that
  // has 90.
  EXPECT_EQ(test::data_hex(Marshal::to_bytes(b.a.make(Asttypes::Optional{.name = b.s("x")}))),
            "91 21 78");
  // A flag is a plain integer, with n written as the byte 40 + n in hexadecimal: Private is 0,
  // Public 1, and NoVariance below is 2. Reordering an enum's serialised numbers would change the
  // meaning of existing trees.
  EXPECT_EQ(test::data_hex(Marshal::to_bytes(private_flag::Private)), "40");
  EXPECT_EQ(test::data_hex(Marshal::to_bytes(private_flag::Public)), "41");
  EXPECT_EQ(test::data_hex(Marshal::to_bytes(closed_flag::Closed)), "40");
  EXPECT_EQ(test::data_hex(Marshal::to_bytes(variance::NoVariance)), "42");

  // {x|a|x}: tag 2, the contents, the location, Some "x"; "a": the same ending in None.
  const constant* quoted =
      b.a.make(PConst_string{.text = b.s("a"), .loc = b.l, .delimiter = b.s("x")});
  // `quoted` is declared as a pointer to the family, `constant`. The casts further down give the
  // other constants that same static type before they are written.
  value q = decode(Marshal::to_bytes(quoted));
  EXPECT_EQ(q.tag(), 2);
  // ASSERT stops the test here if the size is wrong, before the indexing below would throw.
  ASSERT_EQ(q.size(), 3u);
  EXPECT_EQ(q[0].str(), "a");
  EXPECT_EQ(q[1].size(), 3u);  // start, end, ghost
  // The path is location, start position, file name.
  EXPECT_EQ(q[1][0][0].str(), "t.tv");
  // Some is a block of tag 0 with one field, so a further `[0]` takes its content.
  EXPECT_EQ(q[2].tag(), 0);
  EXPECT_EQ(q[2][0].str(), "x");
  value plain = decode(Marshal::to_bytes(
      static_cast<const constant*>(b.a.make(PConst_string{.text = b.s("a"), .loc = b.l}))));
  // None is the integer 0, so the field is still present when the delimiter is missing: the block
  // keeps three fields in both cases.
  EXPECT_EQ(plain[2].to_int(), 0);
  value i = decode(Marshal::to_bytes(
      static_cast<const constant*>(b.a.make(PConst_int{.literal = b.s("12"), .suffix = 'l'}))));
  EXPECT_EQ(i.tag(), 0);
  EXPECT_EQ(i[0].str(), "12");
  // A character is written as its integer code, here inside Some: 'l' is 108.
  EXPECT_EQ(i[1][0].to_int(), 'l');

  // Attributes keep source order, and a repeated name is kept.
  expression* e = b.a.make<expression>(*b.ident("f"));
  // `ident` gives a node that cannot be changed, so its contents are copied into a new one before
  // the attributes are set.
  e->pexp_attributes =
      b.a.make_list({b.attr("deprecated"), b.attr("inline"), b.attr("deprecated")});
  std::vector<std::string> names;
  // Field 0 of an attribute is its located name, and field 0 of that is the text.
  for (value a : expression_value(e)[3].list()) names.push_back(a[0][0].str());
  EXPECT_EQ(names, (std::vector<std::string>{"deprecated", "inline", "deprecated"}));

  // The parameter +'a: the variable and the pair (Covariant, NoInjectivity).
  type_declaration* t =
      b.a.make<type_declaration>(*b.type_decl("t", constant_node<Ptype_abstract>()));
  // Each parameter nests two pairs, (type, (variance, injectivity)), and so becomes a block of two
  // fields whose second field is again a block of two.
  t->ptype_params = b.a.make_list(
      {std::pair{b.tvar("a"), std::pair{variance::Covariant, injectivity::NoInjectivity}}});
  // The path is field 1 of Pstr_type (the declarations), the first declaration, its field 1 (the
  // parameters), the first parameter. The cast adds const so that the list has the element type
  // that `decls` takes.
  value param = first_item_desc(b.a.make_list(
      {b.item(b.a.make(Pstr_type{.decls = b.a.make_list({(const type_declaration*)t})}))}))[1]
                    .list()
                    .at(0)[1]
                    .list()
                    .at(0);
  EXPECT_EQ(param[0][0][0].str(), "a");
  // Covariant is 0 and NoInjectivity is 1, since Injective takes 0 in its enum.
  EXPECT_EQ(param[1][0].to_int(), 0);
  EXPECT_EQ(param[1][1].to_int(), 1);
}

// The tags checked here count only constructors with arguments. Ptyp_any and Ppat_any are
// integers, so Ptyp_var and Ppat_var are the ones that start at tag 0.
TEST_F(ParsetreeLayout, TypesAndPatterns) {
  // `_` is the integer 0; `'a` the block of tag 0 holding "a".
  EXPECT_EQ(type_value(b.typ(constant_node<Ptyp_any>()))[0].to_int(), 0);
  value var = type_value(b.tvar("a"))[0];
  EXPECT_EQ(var.tag(), 0);
  EXPECT_EQ(var[0].str(), "a");

  // 'a 'b . 'a -> 'b holds located names; T as 'a a bare string.
  const core_type* arrow = b.typ(b.a.make(Ptyp_arrow{
      .label = constant_node<Asttypes::Nolabel>(), .arg = b.tvar("a"), .res = b.tvar("b")}));
  value poly = type_value(b.typ(
      b.a.make(Ptyp_poly{.vars = b.a.make_list({b.name("a"), b.name("b")}), .type = arrow})))[0];
  EXPECT_EQ(poly.tag(), 8);
  ASSERT_EQ(poly[0].list().size(), 2u);
  // The size tells a located name from a bare string, which the alias below must be: there field 1
  // is read with `str()` directly.
  EXPECT_EQ(poly[0].list()[1].size(), 2u);  // txt, loc
  EXPECT_EQ(poly[0].list()[1][0].str(), "b");
  value alias = type_value(b.typ(b.a.make(Ptyp_alias{.type = arrow, .name = b.s("a")})))[0];
  EXPECT_EQ(alias.tag(), 6);
  EXPECT_EQ(alias[1].str(), "a");

  // [< `A | `B > `A ]: Closed, and Some of the list holding A.
  value variant = type_value(b.typ(b.a.make(
      Ptyp_variant{.closed = closed_flag::Closed, .labels = b.a.make_list({b.s("A")})})))[0];
  EXPECT_EQ(variant.tag(), 7);
  EXPECT_EQ(variant[1].to_int(), 0);
  // The first `[0]` opens the Some and `list()` then walks the labels. An absent `>` part would be
  // None, which is not the same as Some of an empty list.
  EXPECT_EQ(variant[2][0].list().at(0).str(), "A");
  EXPECT_EQ(type_value(b.typ(
                b.a.make(Ptyp_extension{.ext = {b.name("id"), b.a.make(Payload_structure{})}})))[0]
                .tag(),
            10);

  // (module _) is Ppat_unpack of a located None.
  value unpack = pattern_value(b.pat(b.a.make(Ppat_unpack{.name = {std::nullopt, b.l}})))[0];
  EXPECT_EQ(unpack.tag(), 13);
  // The None sits inside the located record, so `_` still has a location: the path is Ppat_unpack,
  // located name, text.
  EXPECT_EQ(unpack[0][0].to_int(), 0);
  // C (type a) x: Some of the pair (the located a, the pattern x).
  value construct = pattern_value(b.pat(b.a.make(Ppat_construct{
      .lid = b.lid("C"), .arg = std::pair{b.a.make_list({b.name("a")}), b.pvar("x")}})))[0];
  EXPECT_EQ(construct.tag(), 5);
  value arg = construct[1][0];
  // The pair is a block of its own inside the Some. Were it spread over the constructor,
  // `construct[1][0]` would already be the list of type names.
  EXPECT_EQ(arg.size(), 2u);
  EXPECT_EQ(arg[0].list().at(0)[0].str(), "a");
  EXPECT_EQ(arg[1][0][0][0].str(), "x");  // pattern -> Ppat_var -> located name -> text
  EXPECT_EQ(pattern_value(b.pvar("x"))[0].tag(), 0);
  EXPECT_EQ(
      pattern_value(b.pat(b.a.make(Ppat_open{.lid = b.lid("M"), .pat = b.pvar("x")})))[0].tag(),
      16);
  EXPECT_EQ(pattern_value(b.pat(constant_node<Ppat_any>()))[0].to_int(), 0);
}

// Chooses expressions that differ in how their arguments nest, together with the two highest tags
// tested, 34 and 35, which would shift if a constructor with arguments were added or removed
// before them.
TEST_F(ParsetreeLayout, Expressions) {
  // Pexp_unreachable is the integer 0 and Pexp_ident the block of tag 0. The same number appears
  // in both, and being an integer or a block is what tells them apart.
  EXPECT_EQ(expression_value(b.exp(constant_node<Pexp_unreachable>()))[0].to_int(), 0);
  EXPECT_EQ(expression_value(b.ident("x"))[0].tag(), 0);

  // f ~x y
  using arg = std::pair<const Asttypes::arg_label*, const expression*>;
  value apply = expression_value(b.exp(b.a.make(Pexp_apply{
      .fn = b.ident("f"),
      .args = b.a.make_list({arg{b.a.make(Asttypes::Labelled{.name = b.s("x")}), b.ident("x")},
                             arg{constant_node<Asttypes::Nolabel>(), b.ident("y")}})})))[0];
  EXPECT_EQ(apply.tag(), 5);
  // Arguments are pairs (label, expression) in the order of the call.
  std::vector<value> args = apply[1].list();
  ASSERT_EQ(args.size(), 2u);
  // Labelled is a block of tag 0 holding the name, while the unlabelled second argument has the
  // integer 0 in the same place. This is why one is checked with `tag()` and the other with
  // `to_int()`.
  EXPECT_EQ(args[0][0].tag(), 0);
  EXPECT_EQ(args[0][0][0].str(), "x");
  EXPECT_EQ(args[1][0].to_int(), 0);

  // fun ?(x = 1) -> x, and fun x -> x
  value optional = expression_value(
      b.exp(b.a.make(Pexp_fun{.label = b.a.make(Asttypes::Optional{.name = b.s("x")}),
                              .default_ = b.int_("1"),
                              .pat = b.pvar("x"),
                              .body = b.ident("x")})))[0];
  EXPECT_EQ(optional.tag(), 4);
  // The fields of Pexp_fun are the label, the default, the pattern and the body. Optional is tag 1
  // of the label family.
  EXPECT_EQ(optional[0].tag(), 1);
  EXPECT_EQ(optional[1][0][0][0][0].str(), "1");  // Some -> expression -> PConst_int -> text
  EXPECT_EQ(optional[2][0][0][0].str(), "x");
  value plain = expression_value(b.exp(b.a.make(Pexp_fun{
      .label = constant_node<Asttypes::Nolabel>(), .pat = b.pvar("x"), .body = b.ident("x")})))[0];
  EXPECT_EQ(plain[0].to_int(), 0);
  // With no default given the field is None, and the pattern and body keep their positions.
  EXPECT_EQ(plain[1].to_int(), 0);

  // let* a = e1 and* b = e2 in b
  auto bop = [&](std::string_view op, std::string_view v, std::string_view e) {
    return b.a.make(binding_op{
        .pbop_op = b.name(op), .pbop_pat = b.pvar(v), .pbop_exp = b.ident(e), .pbop_loc = b.l});
  };
  // The type is qualified because the variable being declared is also named `letop`, and its name
  // is already in scope in its own initialiser.
  value letop = expression_value(b.exp(
      b.a.make(Pexp_letop{.op = b.a.make(Parsetree::letop{
                              .let_ = bop("let*", "a", "e1"),
                              .ands = b.a.make_list({(const binding_op*)bop("and*", "b", "e2")}),
                              .body = b.ident("b")})})))[0];
  EXPECT_EQ(letop.tag(), 34);
  // The single field of Pexp_letop is a record of the first binding, the list of `and` bindings
  // and the body. Just `and*` is in the list; `let*` is held apart in field 0.
  ASSERT_EQ(letop[0][1].list().size(), 1u);
  EXPECT_EQ(letop[0][1].list()[0][0][0].str(), "and*");
  EXPECT_EQ(expression_value(b.exp(
                b.a.make(Pexp_extension{.ext = {b.name("id"), b.a.make(Payload_structure{})}})))[0]
                .tag(),
            35);
}

TEST_F(ParsetreeLayout, ModulesSignaturesAndStructures) {
  const module_type* s = b.mty(b.a.make(Pmty_ident{.lid = b.lid("S")}));
  // Wraps a module type in `module X : t`, so the callers find its description at `[0][1][0]`:
  // declaration, type, description.
  auto declare = [&](const module_type* t) {
    return b.sig_item(b.a.make(Psig_module{
        .decl = b.a.make(module_declaration{.pmd_name = {b.s("X"), b.l}, .pmd_type = t})}));
  };
  // functor () -> S, functor (_ : S) -> S
  value unit = first_sig_item_desc(b.a.make_list({declare(
      b.mty(b.a.make(Pmty_functor{.param = constant_node<Unit>(), .result = s})))}))[0][1][0];
  EXPECT_EQ(unit.tag(), 2);
  // The parameter `()` is the constant Unit, an integer. A parameter `(_ : S)` is instead the
  // block Named, whose missing name is a None inside the located record.
  EXPECT_EQ(unit[0].to_int(), 0);
  value named = first_sig_item_desc(b.a.make_list({declare(b.mty(b.a.make(Pmty_functor{
      .param = b.a.make(Named{.name = {std::nullopt, b.l}, .mty = s}), .result = s})))}))[0][1][0];
  EXPECT_EQ(named[0].tag(), 0);
  EXPECT_EQ(named[0][0][0].to_int(), 0);

  // module _ = struct end
  value binding = first_item_desc(b.a.make_list({b.item(b.a.make(Pstr_module{
      .binding = b.a.make(module_binding{.pmb_name = {std::nullopt, b.l},
                                         .pmb_expr = b.mod(b.a.make(Pmod_structure{}))})}))}));
  EXPECT_EQ(binding.tag(), 6);
  // The path is binding, located name, text, and the text is None for `_`.
  EXPECT_EQ(binding[0][0][0].to_int(), 0);

  // open! M in a signature
  value open = first_sig_item_desc(b.a.make_list({b.sig_item(b.a.make(Psig_open{
      .decl = b.a.make(open_description{.popen_expr = b.lid("M"),
                                        .popen_override = Asttypes::override_flag::Override,
                                        .popen_loc = b.l})}))}));
  EXPECT_EQ(open.tag(), 10);
  // Override is the integer 0 and Fresh is 1, so an `open!` is written with 0 and a plain `open`
  // with 1.
  EXPECT_EQ(open[0][1].to_int(), 0);

  // Floating attributes
  EXPECT_EQ(first_sig_item_desc(
                b.a.make_list({b.sig_item(b.a.make(Psig_attribute{.attr = b.attr("a")}))}))
                .tag(),
            14);
  // The same attribute has tag 13 in a structure and 14 in a signature. The two families are
  // numbered separately, so a tag means nothing without knowing which one is being read.
  EXPECT_EQ(
      first_item_desc(b.a.make_list({b.item(b.a.make(Pstr_attribute{.attr = b.attr("a")}))})).tag(),
      13);

  // A structure item has two fields; the attributes of `let x = 1 [@@a]` live in the binding.
  const value_binding* vb = b.a.make(value_binding{.pvb_pat = b.pvar("x"),
                                                   .pvb_expr = b.int_("1"),
                                                   .pvb_attributes = b.a.make_list({b.attr("a")}),
                                                   .pvb_loc = b.l});
  value item = decode(structure_to_bytes(b.a.make_list(
                          {b.item(b.a.make(Pstr_value{.bindings = b.a.make_list({vb})}))})))
                   .list()
                   .at(0);
  // The two fields are the description and the location. Attributes are therefore read from field
  // 2 of the binding, after its pattern and expression.
  EXPECT_EQ(item.size(), 2u);
  EXPECT_EQ(item[0].tag(), 1);
  EXPECT_EQ(item[0][1].list().at(0)[2].list().at(0)[0][0].str(), "a");
}

TEST_F(ParsetreeLayout, Declarations) {
  // Gives the Psig_type description: field 0 is the recursion flag, and field 1, which the callers
  // take, the list of declarations.
  auto type_item = [&](std::vector<const type_declaration*> decls) {
    return first_sig_item_desc(b.a.make_list({b.sig_item(
        b.a.make(Psig_type{.rec = Asttypes::rec_flag::Rec, .decls = b.a.make_list(decls)}))}));
  };
  // type t; type t = ..
  value abstract = type_item({b.type_decl("t", constant_node<Ptype_abstract>())})[1].list().at(0);
  // Field 3 is the kind, where Ptype_abstract is the constant 0 and Ptype_open, below, the
  // constant 1. Field 4 is the private flag, and its 1 stands for Public.
  EXPECT_EQ(abstract[3].to_int(), 0);
  EXPECT_EQ(abstract[4].to_int(), 1);
  EXPECT_EQ(abstract[5].to_int(), 0);
  EXPECT_EQ(type_item({b.type_decl("t", constant_node<Ptype_open>())})[1].list().at(0)[3].to_int(),
            1);

  // type t = A | B of int
  auto constructor = [&](std::string_view c,
                         std::vector<const core_type*> args) -> const constructor_declaration* {
    return b.a.make(
        constructor_declaration{.pcd_name = b.name(c),
                                .pcd_args = b.a.make(Pcstr_tuple{.types = b.a.make_list(args)}),
                                .pcd_loc = b.l});
  };
  value variant = type_item({b.type_decl(
      "t", b.a.make(Ptype_variant{.constructors =
                                      b.a.make_list({constructor("A", {}),
                                                     constructor("B", {b.tconstr("int")})})}))})[1]
                      .list()
                      .at(0)[3];
  EXPECT_EQ(variant.tag(), 0);
  std::vector<value> constructors = variant[0].list();
  ASSERT_EQ(constructors.size(), 2u);
  // A constructor without arguments still has the Pcstr_tuple block, of tag 0, and the empty list
  // is inside it. For A the path `[2][0]` ends in the integer 0, for B in a list of one type.
  EXPECT_EQ(constructors[0][2].tag(), 0);
  EXPECT_EQ(constructors[0][2][0].to_int(), 0);
  EXPECT_EQ(constructors[1][2][0].list().size(), 1u);

  // type +'a t; type !'a t
  auto annotated = [&](variance v, injectivity i) {
    // Copies the declaration to get one whose parameters can be set, as the builder's result is
    // const.
    type_declaration* t =
        b.a.make<type_declaration>(*b.type_decl("t", constant_node<Ptype_abstract>()));
    t->ptype_params = b.a.make_list({std::pair{b.tvar("a"), std::pair{v, i}}});
    // Goes from the first declaration to its parameters in field 1, takes the first, and then the
    // second half of the pair, which is (variance, injectivity).
    value p = type_item({t})[1].list().at(0)[1].list().at(0)[1];
    return std::pair{p[0].to_int(), p[1].to_int()};
  };
  // `+'a` gives (0, 1), Covariant and NoInjectivity; `!'a` gives (2, 0), NoVariance and Injective.
  // The pair is written in full even when one half has no mark in the source.
  EXPECT_EQ(annotated(variance::Covariant, injectivity::NoInjectivity),
            (std::pair<int64_t, int64_t>{0, 1}));
  EXPECT_EQ(annotated(variance::NoVariance, injectivity::Injective),
            (std::pair<int64_t, int64_t>{2, 0}));

  // exception E = F
  value exn = first_item_desc(b.a.make_list({b.item(b.a.make(Pstr_exception{
      .decl = b.a.make(type_exception{.ptyext_constructor = b.a.make(extension_constructor{
                                          .pext_name = b.name("E"),
                                          .pext_kind = b.a.make(Pext_rebind{.lid = b.lid("F")}),
                                          .pext_loc = b.l}),
                                      .ptyexn_loc = b.l})}))}));
  EXPECT_EQ(exn.tag(), 5);
  // The exception wraps an extension constructor, whose field 1 is its kind. Tag 1 there is
  // Pext_rebind, the `= F` form.
  EXPECT_EQ(exn[0][0][1].tag(), 1);

  // external f : t = "a" "b"
  value prims = first_sig_item_desc(b.a.make_list({b.sig_item(b.a.make(Psig_value{
      .decl = b.a.make(value_description{.pval_name = b.name("f"),
                                         .pval_type = b.tconstr("t"),
                                         .pval_prim = b.a.make_list({b.s("a"), b.s("b")}),
                                         .pval_loc = b.l})}))}))[0][2];
  // The primitive names are bare strings in field 2 of the value description, without locations
  // and in source order.
  ASSERT_EQ(prims.list().size(), 2u);
  EXPECT_EQ(prims.list()[0].str(), "a");
  EXPECT_EQ(prims.list()[1].str(), "b");
}

// The point of this test is the difference between a constructor with several fields and one with
// a single field that is a tuple. Mixing the two gives values that have the right tag but cannot
// be read.
TEST_F(ParsetreeLayout, Classes) {
  // Builds a virtual class `c` with one parameter around the given fields and gives the
  // description of its structure item. An empty vector makes `object end`.
  auto class_item = [&](std::vector<const class_field*> fields) {
    const class_expr* body = b.a.make(class_expr{
        .pcl_desc = b.a.make(Pcl_structure{
            .body = b.a.make(class_structure{.pcstr_self = b.pat(constant_node<Ppat_any>()),
                                             .pcstr_fields = b.a.make_list(fields)})}),
        .pcl_loc = b.l});
    return first_item_desc(b.a.make_list({b.item(b.a.make(Pstr_class{
        .decls = b.a.make_list({(const class_declaration*)b.a.make(class_declaration{
            .pci_virt = Asttypes::virtual_flag::Virtual,
            .pci_params = b.a.make_list({std::pair{
                b.tvar("a"), std::pair{variance::NoVariance, injectivity::NoInjectivity}}}),
            .pci_name = b.name("c"),
            .pci_expr = body,
            .pci_loc = b.l})})}))}));
  };
  // class virtual ['a] c = object end
  value decl = class_item({});
  EXPECT_EQ(decl.tag(), 10);
  value infos = decl[0].list().at(0);
  // Virtual is 0. The declaration has the flag in field 0, the parameters in field 1, the name in
  // field 2 and the class expression in field 3.
  EXPECT_EQ(infos[0].to_int(), 0);
  EXPECT_EQ(infos[1].list().size(), 1u);
  EXPECT_EQ(infos[3][0].tag(), 1);

  // val mutable x = 0: one field holding the triple.
  const class_field* val = b.cfield(
      b.a.make(Pcf_val{.value = {b.name("x"), Asttypes::mutable_flag::Mutable,
                                 b.a.make(Field_concrete{.override = Asttypes::override_flag::Fresh,
                                                         .exp = b.int_("0")})}}));
  // inherit c as super: three fields.
  const class_field* inherit = b.cfield(b.a.make(Pcf_inherit{
      .override = Asttypes::override_flag::Fresh,
      .cl =
          b.a.make(class_expr{.pcl_desc = b.a.make(Pcl_constr{.lid = b.lid("c")}), .pcl_loc = b.l}),
      .alias = b.name("super")}));
  // From the declaration the path is class expression `[3]`, its description Pcl_structure `[0]`,
  // the class structure `[0]`, and its fields `[1]`, since field 0 is the self pattern.
  std::vector<value> fields = class_item({val, inherit})[0].list().at(0)[3][0][0][1].list();
  ASSERT_EQ(fields.size(), 2u);
  value v = fields[0][0];
  EXPECT_EQ(v.tag(), 1);
  // Pcf_val has one field, a block of three. Pcf_inherit below has its three parts directly as
  // fields, so its size is 3 and no extra `[0]` is needed.
  ASSERT_EQ(v.size(), 1u);
  ASSERT_EQ(v[0].size(), 3u);
  EXPECT_EQ(v[0][0][0].str(), "x");
  // Mutable is 1. Next comes the kind: Field_concrete is tag 1, and its first field, also 1, is
  // Fresh.
  EXPECT_EQ(v[0][1].to_int(), 1);
  EXPECT_EQ(v[0][2].tag(), 1);
  EXPECT_EQ(v[0][2][0].to_int(), 1);
  value i = fields[1][0];
  EXPECT_EQ(i.tag(), 0);
  ASSERT_EQ(i.size(), 3u);
  EXPECT_EQ(i[0].to_int(), 1);
  // Unwraps Some, then the located name, to reach the text.
  EXPECT_EQ(i[2][0][0].str(), "super");

  // method virtual m : int, in a class type: one field holding the four-tuple.
  const class_type_field* m = b.a.make(class_type_field{
      .pctf_desc =
          b.a.make(Pctf_method{.value = {b.name("m"), private_flag::Public,
                                         Asttypes::virtual_flag::Virtual, b.tconstr("int")}}),
      .pctf_loc = b.l});
  const class_type* ct = b.a.make(class_type{
      .pcty_desc = b.a.make(Pcty_signature{
          .body = b.a.make(class_signature{.pcsig_self = b.typ(constant_node<Ptyp_any>()),
                                           .pcsig_fields = b.a.make_list({m})})}),
      .pcty_loc = b.l});
  // The path runs through the first declaration, its class type `[3]`, the description `[0]`, the
  // signature `[0]`, the field list `[1]` and the first field's description `[0]`.
  value method = first_sig_item_desc(b.a.make_list({b.sig_item(b.a.make(Psig_class_type{
      .decls = b.a.make_list({(const class_type_declaration*)b.a.make(class_type_declaration{
          .pci_name = b.name("ct"), .pci_expr = ct, .pci_loc = b.l})})}))}))[0]
                     .list()
                     .at(0)[3][0][0][1]
                     .list()
                     .at(0)[0];
  EXPECT_EQ(method.tag(), 2);
  ASSERT_EQ(method.size(), 1u);
  ASSERT_EQ(method[0].size(), 4u);
  EXPECT_EQ(method[0][0][0].str(), "m");
  // Public is 1 and Virtual is 0: each flag has its own numbering, so the two values do not both
  // mean "set".
  EXPECT_EQ(method[0][1].to_int(), 1);
  EXPECT_EQ(method[0][2].to_int(), 0);
}

TEST_F(ParsetreeLayout, ToplevelPhrases) {
  auto directive = [&](std::string_view name, std::optional<const directive_argument_desc*> arg) {
    std::optional<const directive_argument*> a;
    // The argument record is built only when an argument was given, so that its absence is written
    // as None and not as Some of a record.
    if (arg) a = b.a.make(directive_argument{.pdira_desc = *arg, .pdira_loc = b.l});
    const toplevel_phrase* p =
        b.a.make(Ptop_dir{.dir = b.a.make(toplevel_directive{
                              .pdir_name = b.name(name), .pdir_arg = a, .pdir_loc = b.l})});
    return decode(toplevel_phrase_to_bytes(p));
  };
  value quit = directive("quit", std::nullopt);
  EXPECT_EQ(quit.tag(), 1);
  EXPECT_EQ(quit[0][0][0].str(), "quit");
  EXPECT_EQ(quit[0][1].to_int(), 0);

  // The path is directive `[0]`, argument `[1]`, the content of Some `[0]`, and the description
  // `[0]`, which leaves the location out.
  value use = directive("use", b.a.make(Pdir_string{.text = b.s("file.tv")}))[0][1][0][0];
  EXPECT_EQ(use.tag(), 0);
  EXPECT_EQ(use[0].str(), "file.tv");

  // A bare long identifier: the Lid_dot block itself, not a located record.
  value printer = directive("install_printer",
                            b.a.make(Pdir_ident{.lid = Longident::parse(b.a, "M.pp")}))[0][1][0][0];
  EXPECT_EQ(printer.tag(), 2);
  // Tag 1 is Lid_dot, with the prefix in field 0 and the last component in field 1: for "M.pp"
  // that is "pp".
  EXPECT_EQ(printer[0].tag(), 1);
  EXPECT_EQ(printer[0][1].str(), "pp");

  value def = decode(toplevel_phrase_to_bytes(b.a.make(Ptop_def{})));
  EXPECT_EQ(def.tag(), 0);
  // A phrase with an empty structure is still a Ptop_def block; its field is the empty list, the
  // integer 0.
  EXPECT_EQ(def[0].to_int(), 0);
}

// ---- round trips ----

TEST(ParsetreeRoundTrip, EveryConstructor) {
  Arena a;
  test::tree_samples s = test::every_constructor(a);
  std::string missing;
  // The names are joined into one text so that a failure shows which constructors the samples
  // lack, not merely that some do.
  for (const std::string& m : s.missing) missing += m + "\n";
  EXPECT_EQ(missing, "");
  // The 23 families and 9 enums of the tree, with long identifiers and argument labels: 199
  // constructors in all.
  EXPECT_EQ(s.families, 25u);
  EXPECT_EQ(s.enums, 9u);
  EXPECT_EQ(s.constructors, 199u);

  // The trees read back go into a second arena while the samples stay in the first.
  // `tree_difference` walks both, so both must live through the comparisons.
  Arena b;
  EXPECT_EQ(test::tree_difference(s.str, structure_of_bytes(structure_to_bytes(s.str), b)), "");
  EXPECT_EQ(test::tree_difference(s.sg, signature_of_bytes(signature_to_bytes(s.sg), b)), "");
  // ASSERT ends the loop at the first phrase that differs.
  for (const toplevel_phrase* p : s.phrases)
    ASSERT_EQ(test::tree_difference(p, toplevel_phrase_of_bytes(toplevel_phrase_to_bytes(p), b)),
              "");

  // Through files, as tree files carry them: one value after another.
  test::temp_dir dir;
  {
    // The inner scope ends the output channel before the file is opened for reading, so that
    // nothing written is still waiting in it.
    auto oc = open_out_bin(dir.file("tree"));
    output_structure(*oc, s.str);
    output_signature(*oc, s.sg);
  }
  auto ic = open_in_bin(dir.file("tree"));
  // The values must be read in the order they were written. Reading the structure has to stop
  // exactly at its end, or the signature after it would start at the wrong byte.
  EXPECT_EQ(test::tree_difference(s.str, input_structure(*ic, b)), "");
  EXPECT_EQ(test::tree_difference(s.sg, input_signature(*ic, b)), "");
}

TEST(ParsetreeRoundTrip, ConstantNodesAndSharing) {
  test::tree_builder t;
  const expression* x = t.ident("x");
  // One expression reached twice, and a constant constructor.
  const expression* pair = t.exp(t.a.make(Pexp_tuple{.exps = t.a.make_list({x, x})}));
  const expression* any =
      t.exp(t.a.make(Pexp_constraint{.exp = pair, .type = t.typ(constant_node<Ptyp_any>())}));
  structure str = t.a.make_list({t.item(t.a.make(Pstr_eval{.exp = any}))});
  Arena b;
  structure back = structure_of_bytes(structure_to_bytes(str), b);
  const auto* c = as<Pexp_constraint>(as<Pstr_eval>(back[0]->pstr_desc)->exp->pexp_desc);
  // Compares pointers, not contents: the reader must give the one shared node of a constant
  // constructor, so that code can recognise it by its address.
  EXPECT_EQ(c->type->ptyp_desc, constant_node<Ptyp_any>());
  const auto* tuple = as<Pexp_tuple>(c->exp->pexp_desc);
  // The two elements were one node before writing and must be one node again. A reader that
  // rebuilt the expression at each use would give equal trees but different pointers.
  EXPECT_EQ(tuple->exps[0], tuple->exps[1]);
}

// The round trips above pass when `tree_difference` gives an empty text, so this test checks that
// it does report a difference where there is one.
TEST(ParsetreeRoundTrip, DifferencesAreFound) {
  test::tree_builder t;
  // Each call builds new nodes for `f name`, so the two trees compared as equal share no
  // expression nodes and have to be compared by content.
  auto tree = [&](std::string_view name) {
    return t.a.make_list({t.item(t.a.make(Pstr_eval{
        .exp = t.exp(t.a.make(Pexp_apply{
            .fn = t.ident("f"),
            .args = t.a.make_list({std::pair<const Asttypes::arg_label*, const expression*>{
                constant_node<Asttypes::Nolabel>(), t.ident(name)}})}))}))});
  };
  EXPECT_EQ(test::tree_difference(tree("x"), tree("x")), "");
  std::string d = test::tree_difference(tree("x"), tree("y"));
  // The report must hold the two texts that differ and also name the constructor on the way to
  // them.
  EXPECT_NE(d.find("texts \"x\" and \"y\""), std::string::npos) << d;
  EXPECT_NE(d.find("Pexp_apply"), std::string::npos) << d;
}

// ---- values of the wrong shape ----

TEST(ParsetreeRead, WrongShapesAreRefused) {
  test::tree_builder t;
  // [Pstr_eval (f x)] with the location L everywhere.
  const expression* e = t.exp(t.a.make(
      Pexp_apply{.fn = t.ident("f"),
                 .args = t.a.make_list({std::pair<const Asttypes::arg_label*, const expression*>{
                     constant_node<Asttypes::Nolabel>(), t.ident("x")}})}));
  const std::string good =
      structure_to_bytes(t.a.make_list({t.item(t.a.make(Pstr_eval{.exp = e}))}));
  // The good value changed in one place: `change` gets the heap and the root, and gives the new
  // root.
  auto read_changed = [&](const std::function<Obj::t(Obj::heap&, Obj::t)>& change) {
    // The good bytes are decoded into generic blocks, changed there and written out again. The
    // bytes are therefore well formed, and a failure comes from the check of the tree's shape, not
    // from the decoding. The heap has to last until `bad` is written.
    Obj::heap h;
    Obj::t root = change(h, Obj::vesk_input_val_from_bytes(good, 0, h));
    std::string bad = Obj::vesk_output_value_to_bytes(root);
    return test::failure_of([&] {
      Arena a;
      structure_of_bytes(bad, a);
    });
  };
  // Field 0 of the root's first list cell, which is the item's record.
  auto item = [](Obj::t root) { return root.obj()->fields()[0].obj(); };
  // Goes on from the item to its description, Pstr_eval, and to field 0 of that, the expression
  // record. Field 0 of the result is thus the Pexp_apply block.
  auto expr = [&](Obj::t root) { return item(root)->fields()[0].obj()->fields()[0].obj(); };
  struct {
    const char* what;
    std::function<Obj::t(Obj::heap&, Obj::t)> change;
    // The full text of the failure, compared exactly, so a change of wording in the reader has to
    // be repeated here.
    const char* failure;
  } cases[] = {
      {"a structure item description of tag 15",
       [&](Obj::heap&, Obj::t r) {
         Obj::object* d = item(r)->fields()[0].obj();
         // The header has the tag in its low 8 bits and the size above them. Here that gives (2 <<
         // 8) | 15 = 527: the size stays 2 and just the tag is changed.
         d->hd = (d->size() << 8) | 15;
         return r;
       },
       "input_value: expected a constructor block, found a block of tag 15 and size 2"},
      {"a second constant expression",
       [&](Obj::heap&, Obj::t r) {
         // Pexp_unreachable, the integer 0, is the one constant an expression description accepts,
         // so 1 is the first integer past the range.
         expr(r)->fields()[0] = Obj::t::of_int(1);
         return r;
       },
       "input_value: expected a constant constructor, found the integer 1"},
      {"an expression record of three fields",
       [&](Obj::heap& h, Obj::t r) {
         // The full record has its attributes in field 3. The block made here has the right tag
         // and valid contents but stops one field short, so the size alone must cause the refusal.
         Obj::object* x = expr(r);
         item(r)->fields()[0].obj()->fields()[0] =
             h.block_of(0, {x->fields()[0], x->fields()[1], x->fields()[2]});
         return r;
       },
       "input_value: expected a record, found a block of tag 0 and size 3"},
      {"a string for an item",
       [&](Obj::heap& h, Obj::t r) {
         r.obj()->fields()[0] = h.of_string("item");
         return r;
       },
       "input_value: expected a record, found a string"},
      {"an integer for the structure", [&](Obj::heap&, Obj::t) { return Obj::t::of_int(3); },
       "input_value: expected a list, found the integer 3"},
      {"a ghost flag of 2",
       [&](Obj::heap&, Obj::t r) {
         // Field 1 of the item is its location and field 2 of that the ghost flag, for which 0 and
         // 1 are the valid values.
         item(r)->fields()[1].obj()->fields()[2] = Obj::t::of_int(2);
         return r;
       },
       "input_value: expected a boolean, found the integer 2"},
      {"an argument label of tag 2",
       [&](Obj::heap& h, Obj::t r) {
         // From Pexp_apply, field 1 is the first cell of the argument list; field 0 of the cell is
         // the pair, and field 0 of the pair is the label. Labels have tags 0 and 1, so 2 is the
         // first one out of range.
         Obj::object* args = expr(r)->fields()[0].obj()->fields()[1].obj();
         args->fields()[0].obj()->fields()[0] = h.block_of(2, {h.of_string("x")});
         return r;
       },
       "input_value: expected a constructor block, found a block of tag 2 and size 1"},
      {"a string for a long identifier",
       [&](Obj::heap& h, Obj::t r) {
         Obj::object* ident = expr(r)->fields()[0].obj()->fields()[0].obj();  // f
         // Passes through Pexp_ident and the located record to the identifier. A simple name is
         // itself a constructor block around the string, so the bare string must not be taken for
         // it.
         ident->fields()[0].obj()->fields()[0].obj()->fields()[0] = h.of_string("f");
         return r;
       },
       "input_value: expected a constructor block, found a string"},
  };
  // The unchanged value must be read without failure. This shows that decoding and writing it
  // again is harmless, so the failures below are due to the changes.
  EXPECT_EQ(read_changed([](Obj::heap&, Obj::t r) { return r; }), "<no failure>");
  for (const auto& c : cases) EXPECT_EQ(read_changed(c.change), c.failure) << c.what;

  // Truncated bytes fail in the reader.
  for (size_t n : {size_t{0}, size_t{10}, size_t{20}, good.size() / 2, good.size() - 1}) {
    std::string failure = test::failure_of([&] {
      Arena a;
      structure_of_bytes(std::string_view(good).substr(0, n), a);
    });
    // Any failure will do here, as the message depends on where the cut falls.
    EXPECT_NE(failure, "<no failure>") << n;
  }
}

}  // namespace
}  // namespace tavik::Parsetree
