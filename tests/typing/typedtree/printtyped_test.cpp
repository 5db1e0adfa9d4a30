// The typed-tree dump: locations, the levels of lines and children, and that every node kind of
// generated trees prints its line.
#include "tavik/typing/typedtree/printtyped.h"

#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

#include "tavik/parsing/longident.h"
#include "tavik/parsing/parsetree.h"
#include "tests/support/global_state.h"
#include "tests/support/layout_walk.h"
#include "tests/typing/typed_nodes.h"
#include "tavik/typing/types/ident.h"
#include "tavik/typing/types/path.h"
#include "tavik/typing/types/typing_arena.h"
#include "tavik/utils/clflags.h"
#include "tavik/utils/format.h"

namespace tavik::printtyped_test {
namespace {

namespace T = Typedtree;
using test::typed::list;
using test::typed::make;

// Taken from the typing arena that also holds the nodes, so a name and the node that points to it
// share one lifetime.
arena_string text(const char* s) { return Typing_arena::current().make_string(s); }
// Builds a path of one local identifier. The t named in the expression's constraint and the t
// declared by the type item come from separate calls, which is enough here because the dump is
// compared by printed name and not by identity.
const Path::t* path(const char* name) { return Path::ident(Ident::create_local(name)); }

// Sets the description alone; the other members keep their defaults. With locations off, such a
// node prints as the header "core_type " followed by its description one level deeper.
const T::core_type* ctyp(const T::core_type_desc* d) { return make(T::core_type{.ctyp_desc = d}); }
// The extras are what was written around a pattern, such as a type constraint, each with its own
// location and attributes. They print under an "extra" line before the description. With the
// default empty list that line is absent, as for the inner Tpat_any in the whole dump below.
const T::pattern* pat(
    const T::pattern_desc* d,
    arena_list<std::tuple<const T::pat_extra*, Location::t, T::attributes>> extras = {}) {
  return make(T::pattern{.pat_desc = d, .pat_extra = extras});
}
// A caller has to build the tuple with a static_cast to the base pointer. make returns a pointer
// to the concrete type, so without the cast std::tuple would be deduced with T::Texp_constraint*
// inside, and list would then give a list of another element type than this parameter takes.
const T::expression* exp(
    const T::expression_desc* d,
    arena_list<std::tuple<const T::exp_extra*, Location::t, T::attributes>> extras = {}) {
  return make(T::expression{.exp_desc = d, .exp_extra = extras});
}
const T::module_expr* mod(const T::module_expr_desc* d) {
  return make(T::module_expr{.mod_desc = d});
}
const T::structure_item* item(const T::structure_item_desc* d) {
  return make(T::structure_item{.str_desc = d});
}

// "%a" consumes two arguments, the printer and the value it prints, and the text is collected in a
// string. Tests can therefore compare a dump whole or search it for one line.
std::string dump(const T::structure* str) {
  return Format::asprintf("%a", Printtyped::implementation, str);
}

// Fixes the two global flags that change the text of a dump, so that the expected strings do not
// depend on what an earlier test or a default left in them.
class PrinttypedTest : public test::Fresh_state {
 protected:
  void SetUp() override {
    // The base set-up goes first, so nothing it assigns can replace the flag values chosen after
    // it.
    Fresh_state::SetUp();
    // Identifiers are expected by bare name, as in Tpat_alias "y", with no number to tell apart
    // two of the same name.
    Clflags::unique_ids = false;
    // Without locations a header is the node's name and a blank, hence "pattern \n" in the
    // expected text. LocationsInHeaders turns the flag on for its own rows.
    Clflags::locations = false;
  }
};

// Dumps the same small tree with different pattern locations and looks for the pattern's header
// line in the result. The rows cover a plain range, a ghost one, a start without a line number,
// and locations switched off.
TEST_F(PrinttypedTest, LocationsInHeaders) {
  // The column is not stored but derived: offset 44 less line start 40 gives 4, printed as
  // a.qx[3,40+4]. The end position below has offset 49 and so prints as a.qx[3,40+9].
  const Lexing::position start{.file_name = interned_string("a.qx"),
                               .line_number = 3,
                               .line_start = 40,
                               .char_offset = 44};
  const Lexing::position end{.file_name = interned_string("a.qx"),
                             .line_number = 3,
                             .line_start = 40,
                             .char_offset = 49};
  const Location::t loc(start, end, false);
  // Wraps one pattern in the least structure that prints it. The expression is a constant node
  // without children, and the pattern alone receives the location under test. The nesting of item,
  // binding list and <def> puts the pattern header eight blanks in.
  auto one_pattern = [&](Location::t l) {
    const T::pattern* p = make(T::pattern{.pat_desc = constant_node<T::Tpat_any>(), .pat_loc = l});
    const T::value_binding* vb =
        make(T::value_binding{.vb_pat = p, .vb_expr = exp(constant_node<T::Texp_unreachable>())});
    return make(T::structure{.str_items = list({item(make(T::Tstr_value{
                                 .rec = Asttypes::rec_flag::Nonrec, .bindings = list({vb})}))})});
  };
  // Marking a location as ghost leaves its positions alone, so the row expects the same range with
  // the word ghost after it.
  const Location::t ghost = loc.with_ghost(true);
  Lexing::position unnumbered_start = start;
  unnumbered_start.line_number = -1;
  const Location::t unnumbered(unnumbered_start, end, false);
  struct row {
    bool locations;
    Location::t loc;
    // Holds the entire line, newline included. Without the newline the plain row would also accept
    // a header that goes on with " ghost", and the last row would accept one that goes on with a
    // location.
    std::string header;
  };
  const row rows[] = {
      {true, loc, "        pattern (a.qx[3,40+4]..a.qx[3,40+9])\n"},
      {true, ghost, "        pattern (a.qx[3,40+4]..a.qx[3,40+9]) ghost\n"},
      {true, unnumbered, "        pattern (a.qx[44]..a.qx[3,40+9])\n"},
      {false, loc, "        pattern \n"},
  };
  for (const row& r : rows) {
    // The flag must be set before dump is called, because the printer consults it while it writes
    // and not when the nodes are made.
    Clflags::locations = r.locations;
    std::string out = dump(one_pattern(r.loc));
    EXPECT_NE(out.find(r.header), std::string::npos) << out;
  }
}

// Builds five items from the leaves up, as a node takes pointers to finished children, and
// compares the complete text. A change in the order of children, in the indentation or in a header
// therefore fails here, where a search for single lines could miss it.
TEST_F(PrinttypedTest, AStructureDumpedWhole) {
  using rec_flag = Asttypes::rec_flag;
  // let (_ as y : a) = (f ~l:? "s" : t)
  const T::pattern* alias = pat(
      make(T::Tpat_alias{.pat = pat(constant_node<T::Tpat_any>()), .id = Ident::create_local("y")}),
      list({std::tuple{static_cast<const T::pat_extra*>(make(T::Tpat_extra_constraint{
                           .type = ctyp(make(T::Ttyp_var{.name = text("a")}))})),
                       Location::t{}, T::attributes{}}}));
  // The argument with std::nullopt is one left out of the application: its <arg> shows the label
  // and no expression. The type constraint is an extra of the application rather than an
  // expression around it, so Texp_constraint is printed first, under the same "expression" header
  // as Texp_apply.
  const T::expression* app =
      exp(make(T::Texp_apply{
              .fn = exp(make(T::Texp_ident{.path = path("f")})),
              .args = list<T::argument>(
                  {{make(Asttypes::Labelled{.name = text("l")}), std::nullopt},
                   {constant_node<Asttypes::Nolabel>(),
                    exp(make(T::Texp_constant{.value = Asttypes::Const_string{.text = "s"}}))}})}),
          list({std::tuple{static_cast<const T::exp_extra*>(make(T::Texp_constraint{
                               .type = ctyp(make(T::Ttyp_constr{.path = path("t")}))})),
                           Location::t{}, T::attributes{}}}));
  // The element type is spelled out because make returns a pointer to non-const, from which list
  // would deduce T::value_binding*. In one_pattern the binding already has a const pointer type,
  // so deduction works there.
  const T::structure_item* value =
      item(make(T::Tstr_value{.rec = rec_flag::Nonrec,
                              .bindings = list<const T::value_binding*>(
                                  {make(T::value_binding{.vb_pat = alias, .vb_expr = app})})}));
  // type 'a t = C of _
  const T::type_declaration* decl = make(T::type_declaration{
      .typ_id = Ident::create_local("t"),
      .typ_params = list<
          std::pair<const T::core_type*, std::pair<Asttypes::variance, Asttypes::injectivity>>>(
          {{ctyp(make(T::Ttyp_var{.name = text("a")})), {}}}),
      .typ_kind = make(T::Ttype_variant{
          .constructors = list<const T::constructor_declaration*>({make(T::constructor_declaration{
              .cd_id = Ident::create_local("C"),
              .cd_args =
                  make(T::Cstr_tuple{.types = list({ctyp(constant_node<T::Ttyp_any>())})})})})}),
      .typ_private = Asttypes::private_flag::Public});
  // No manifest and no constraints were given to the declaration. The dump still prints their
  // headings, with None and [] beneath, so an absent part stays visible.
  const T::structure_item* types =
      item(make(T::Tstr_type{.rec = rec_flag::Rec, .decls = list({decl})}));
  // module _ = functor () -> M, constrained by its signature
  const T::structure_item* module = item(make(T::Tstr_module{
      .binding =
          make(T::module_binding{.mb_expr = mod(make(T::Tmod_functor{
                                     .param = constant_node<T::Unit>(),
                                     .body = mod(make(T::Tmod_constraint{
                                         .mod = mod(make(T::Tmod_ident{.path = path("M")})),
                                         .constraint = constant_node<T::Tmodtype_implicit>(),
                                         .coercion = constant_node<T::Coerce_identity>()}))}))})}));
  // module type S
  const T::structure_item* modtype = item(make(T::Tstr_modtype{
      .decl = make(T::module_type_declaration{.mtd_id = Ident::create_local("S")})}));
  // { r with x = 1 }
  auto* fields =
      Typing_arena::current()
          .make_array<
              std::pair<const Types::label_description*, const T::record_label_definition*>>(2);
  (*fields)[0] = {nullptr, make(T::Kept{})};
  (*fields)[1] = {
      nullptr, make(T::Overridden{
                   .lid = {make(Longident::Lid_simple{.name = text("x")}), {}},
                   .exp = exp(make(T::Texp_constant{.value = Asttypes::Const_int{.value = 1}}))})};
  // Both label descriptions in the field array are null. The name "x" in the dump comes from the
  // identifier stored in Overridden, and a kept field has no name to show and prints as <kept>.
  // The record being copied appears under extended_expression.
  const T::structure_item* record = item(make(T::Tstr_eval{
      .exp = exp(make(T::Texp_record{.fields = fields,
                                     .representation = constant_node<Types::Record_regular>(),
                                     .extended = exp(make(T::Texp_ident{.path = path("r")}))}))}));

  // The order of this list is the order of the dump, so it has to agree with the expected text.
  const T::structure* str = make(T::structure{
      .str_items = list<const T::structure_item*>({value, types, module, modtype, record})});
  // Each level adds two blanks. The blanks at the ends of headers and the line of blanks above C
  // belong to the text, so an editor that trims trailing space would break the comparison. The
  // implicit module constraint has no line of its own: it shows as a second module_expr header
  // nested in the first.
  EXPECT_EQ(dump(str),
            "[\n"
            "  structure_item \n"
            "    Tstr_value Nonrec\n"
            "    [\n"
            "      <def>\n"
            "        pattern \n"
            "          extra\n"
            "            Tpat_extra_constraint\n"
            "            core_type \n"
            "              Ttyp_var a\n"
            "          Tpat_alias \"y\"\n"
            "          pattern \n"
            "            Tpat_any\n"
            "        expression \n"
            "          extra\n"
            "            Texp_constraint\n"
            "            core_type \n"
            "              Ttyp_constr \"t\"\n"
            "              []\n"
            "          Texp_apply\n"
            "          expression \n"
            "            Texp_ident \"f\"\n"
            "          [\n"
            "            <arg>\n"
            "              Labelled \"l\"\n"
            "            <arg>\n"
            "              Nolabel\n"
            "              expression \n"
            "                Texp_constant Const_string(\"s\",,None)\n"
            "          ]\n"
            "    ]\n"
            "  structure_item \n"
            "    Tstr_type Rec\n"
            "    [\n"
            "      type_declaration t \n"
            "        ptype_params =\n"
            "          [\n"
            "            core_type \n"
            "              Ttyp_var a\n"
            "          ]\n"
            "        ptype_cstrs =\n"
            "          []\n"
            "        ptype_kind =\n"
            "          Ttype_variant\n"
            "            [\n"
            "              \n"
            "                C\n"
            "                [\n"
            "                  core_type \n"
            "                    Ttyp_any\n"
            "                ]\n"
            "                None\n"
            "            ]\n"
            "        ptype_private = Public\n"
            "        ptype_manifest =\n"
            "          None\n"
            "    ]\n"
            "  structure_item \n"
            "    Tstr_module\n"
            "    _\n"
            "      module_expr \n"
            "        Tmod_functor ()\n"
            "        module_expr \n"
            "          module_expr \n"
            "            Tmod_ident \"M\"\n"
            "  structure_item \n"
            "    Tstr_modtype \"S\"\n"
            "    #abstract\n"
            "  structure_item \n"
            "    Tstr_eval\n"
            "    expression \n"
            "      Texp_record\n"
            "        fields =\n"
            "          [\n"
            "            <kept>\n"
            "            \"x\"\n"
            "              expression \n"
            "                Texp_constant Const_int 1\n"
            "          ]\n"
            "        representation =\n"
            "          Record_regular\n"
            "        extended_expression =\n"
            "          Some\n"
            "            expression \n"
            "              Texp_ident \"r\"\n"
            "]\n");
}

// Generated trees: every node kind prints its own line. The types layer's nodes and the
// environments, which the dump never reads, stay null.
#define PRINTTYPED_TEST_LEFT_OUT                                                              \
  Env::t, Types::type_expr, Types::value_description, Types::constructor_description,         \
      Types::label_description, Types::class_declaration, Types::class_type_declaration,      \
      Types::class_type, Types::class_signature, Types::module_type, Types::type_declaration, \
      Types::extension_constructor, Types::row_desc, Types::signature_item, Primitive::description

// Turns a constructor into its quoted name and a comma, so that the constructor lists, which apply
// a macro to their entries, expand straight into elements of the names array.
#define PRINTTYPED_TEST_NAME(C) #C,

// Samples structures and signatures until the sampler reports that it has covered everything,
// joins all their dumps, and then searches the joined text for the constructor names. The names
// come from the constructor lists themselves, so a constructor added to one of them is looked for
// here without editing the test.
TEST_F(PrinttypedTest, EveryNodeKindPrintsItsLine) {
  Arena a;
  test::layout_walk::basic_sampler<PRINTTYPED_TEST_LEFT_OUT> s(a);
  s.reach<const T::structure*>();
  s.reach<const T::signature*>();
  std::string out;
  // No single tree has to contain every kind, so the text grows over the rounds. The loop ends
  // when the sampler is complete, after 1000 rounds, or when a round makes no progress.
  for (int round = 0; round < 1000 && !s.complete(); ++round) {
    // Read before both samples and compared after both, so a round counts as stalled when neither
    // the structure nor the signature used anything new.
    size_t before = s.used();
    out += dump(s.sample<const T::structure*>());
    out += Format::asprintf("%a", Printtyped::interface, s.sample<const T::signature*>());
    if (s.used() == before) break;
  }
  // An assertion that stops the test: after an incomplete sampling, names absent from the text
  // would say nothing about the printer. The message lists what was not reached.
  ASSERT_TRUE(s.complete()) << ::testing::PrintToString(s.missing());
  // Constructors whose lines carry another word (or none) are looked for by that word below.
  // clang-format off
  const char* names[] = {
      TAVIK_TYPEDTREE_EXP_EXTRA_CONSTRUCTORS(PRINTTYPED_TEST_NAME)
      TAVIK_TYPEDTREE_EXPRESSION_DESC_CONSTRUCTORS(PRINTTYPED_TEST_NAME)
      TAVIK_TYPEDTREE_PAT_EXTRA_CONSTRUCTORS(PRINTTYPED_TEST_NAME)
      TAVIK_TYPEDTREE_PATTERN_DESC_CONSTRUCTORS(PRINTTYPED_TEST_NAME)
      TAVIK_TYPEDTREE_STRUCTURE_ITEM_DESC_CONSTRUCTORS(PRINTTYPED_TEST_NAME)
      TAVIK_TYPEDTREE_SIGNATURE_ITEM_DESC_CONSTRUCTORS(PRINTTYPED_TEST_NAME)
      TAVIK_TYPEDTREE_MODULE_EXPR_DESC_CONSTRUCTORS(PRINTTYPED_TEST_NAME)
      TAVIK_TYPEDTREE_MODULE_TYPE_DESC_CONSTRUCTORS(PRINTTYPED_TEST_NAME)
      TAVIK_TYPEDTREE_WITH_CONSTRAINT_CONSTRUCTORS(PRINTTYPED_TEST_NAME)
      TAVIK_TYPEDTREE_CORE_TYPE_DESC_CONSTRUCTORS(PRINTTYPED_TEST_NAME)
      TAVIK_TYPEDTREE_ROW_FIELD_DESC_CONSTRUCTORS(PRINTTYPED_TEST_NAME)
      TAVIK_TYPEDTREE_OBJECT_FIELD_DESC_CONSTRUCTORS(PRINTTYPED_TEST_NAME)
      TAVIK_TYPEDTREE_TYPE_KIND_CONSTRUCTORS(PRINTTYPED_TEST_NAME)
      TAVIK_TYPEDTREE_EXTENSION_CONSTRUCTOR_KIND_CONSTRUCTORS(PRINTTYPED_TEST_NAME)
      TAVIK_TYPEDTREE_CLASS_EXPR_DESC_CONSTRUCTORS(PRINTTYPED_TEST_NAME)
      TAVIK_TYPEDTREE_CLASS_FIELD_DESC_CONSTRUCTORS(PRINTTYPED_TEST_NAME)
      TAVIK_TYPEDTREE_CLASS_TYPE_DESC_CONSTRUCTORS(PRINTTYPED_TEST_NAME)
      TAVIK_TYPEDTREE_CLASS_TYPE_FIELD_DESC_CONSTRUCTORS(PRINTTYPED_TEST_NAME)
  };
  // clang-format on
  // A method field prints "method"; a class constraint without a class type prints no line.
  for (std::string_view n : names) {
    if (n != "OTtag" && n != "Tcl_constraint") {
      EXPECT_NE(out.find(n), std::string::npos) << n;
    }
  }
  // "method " stands in for OTtag, skipped above. <kept> covers a record label definition, a
  // family with no constructor list in names. The blanks, newlines and the quote are part of the
  // search: "Tmod_constraint\n" needs a constraint that prints its own line, which the implicit
  // one does not.
  for (const char* word :
       {"<kept>", "Virtual\n", "Concrete ", "method ", "Tmod_constraint\n", "Texp_send \""})
    EXPECT_NE(out.find(word), std::string::npos) << word;
}

#undef PRINTTYPED_TEST_NAME
#undef PRINTTYPED_TEST_LEFT_OUT

}  // namespace
}  // namespace tavik::printtyped_test
