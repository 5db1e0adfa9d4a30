// The raw tree dump: whole outputs of small trees built here, the forms of locations and
// constants, the lines that run on into the next, the wrapping of deep indentation, and a dump of
// trees that use every constructor.
#include "tavik/parsing/printast.h"

#include <gtest/gtest.h>

#include <functional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "tavik/parsing/longident.h"
#include "tests/support/global_state.h"
#include "tests/support/parsetree_tools.h"
#include "tavik/utils/clflags.h"
#include "tavik/utils/format.h"

namespace tavik::Parsetree {
namespace {

using Asttypes::mutable_flag;
using Asttypes::private_flag;
using Asttypes::rec_flag;

// ---- building small trees ----

struct builder {
  // Owns the nodes that the methods below make, so a tree is valid only while its builder lives
  // and has to be dumped before the builder goes.
  Arena a;
  // The location put on each node when it is made. A test that changes it must do so before
  // building, since nodes already made keep the old value.
  Location::t l = Location::none;

  arena_string s(std::string_view x) { return a.make_string(x); }
  loc<arena_string> name(std::string_view x) { return {s(x), l}; }
  // The text is parsed into a path, so in "M.x" the dot separates two components and is not part
  // of a name.
  loc<const Longident::t*> lid(std::string_view x) { return {Longident::parse(a, x), l}; }

  const core_type* typ(const core_type_desc* d) {
    return a.make(core_type{.ptyp_desc = d, .ptyp_loc = l});
  }
  const core_type* tconstr(std::string_view x) { return typ(a.make(Ptyp_constr{.lid = lid(x)})); }
  const pattern* pvar(std::string_view x) {
    return a.make(pattern{.ppat_desc = a.make(Ppat_var{.name = name(x)}), .ppat_loc = l});
  }
  // The attributes default to an empty list, for which the dump prints no line at all.
  const expression* exp(const expression_desc* d, attributes attrs = {}) {
    return a.make(expression{.pexp_desc = d, .pexp_loc = l, .pexp_attributes = attrs});
  }
  const expression* ident(std::string_view x) { return exp(a.make(Pexp_ident{.lid = lid(x)})); }
  // The parameter type is qualified because inside this struct the plain name constant means this
  // method.
  const expression* constant(const Parsetree::constant* c) {
    return exp(a.make(Pexp_constant{.value = c}));
  }
  // Takes the literal as text and sets no suffix, which is why dumps show "None" as the second
  // part of the pair, as in "PConst_int (42,None)".
  const expression* int_(std::string_view x) {
    return constant(a.make(PConst_int{.literal = s(x)}));
  }
  const module_type* mty(const module_type_desc* d) {
    return a.make(module_type{.pmty_desc = d, .pmty_loc = l});
  }
  const module_expr* mod(std::string_view x) {
    return a.make(module_expr{.pmod_desc = a.make(Pmod_ident{.lid = lid(x)}), .pmod_loc = l});
  }
  const structure_item* item(const structure_item_desc* d) {
    return a.make(structure_item{.pstr_desc = d, .pstr_loc = l});
  }
  const signature_item* sig_item(const signature_item_desc* d) {
    return a.make(signature_item{.psig_desc = d, .psig_loc = l});
  }
  const structure_item* eval(const expression* e) { return item(a.make(Pstr_eval{.exp = e})); }
  // A structure without items, which dumps as "[]" below the line of the attribute that carries
  // it.
  const payload* empty_payload() { return a.make(Payload_structure{}); }
  // A null payload argument stands for the empty payload, so the attribute node itself never holds
  // a null one.
  const attribute* attr(std::string_view x, const payload* p = nullptr) {
    return a.make(
        attribute{.attr_name = name(x), .attr_payload = p ? p : empty_payload(), .attr_loc = l});
  }
  // Sets no parameters, constraints or manifest. The dump lists them all the same, the first two
  // as "[]" and the manifest as "None".
  const type_declaration* type_decl(std::string_view x, const type_kind* kind) {
    return a.make(type_declaration{.ptype_name = name(x),
                                   .ptype_kind = kind,
                                   .ptype_private = private_flag::Public,
                                   .ptype_loc = l});
  }
  // A constructor without arguments still has an argument node, a tuple with no types, and that
  // dumps as "[]".
  const constructor_arguments* no_args() { return a.make(Pcstr_tuple{}); }
};

// What a printer writes, through a formatter over a string as the dump options use one.
std::string dump(const std::function<void(Format::formatter&)>& print) {
  // Declared outside the block so that it outlives the formatter writing to it. The formatter is
  // gone before the string is returned.
  std::string out;
  {
    Format::formatter f(out);
    print(f);
    // Text may still be waiting in the formatter, so it is pushed into the string here, before
    // anyone compares the result.
    Format::pp_print_flush(f);
  }
  return out;
}

std::string implementation(const structure& str) {
  return dump([&](Format::formatter& f) { Printast::implementation(f, str); });
}

// Every test starts with the locations flag on, as a run does.
class Printast_test : public test::Fresh_state {};

// ---- whole outputs ----

struct whole_case {
  std::string_view what;
  // Builds the tree with the caller's builder. Nodes made by a builder local to the function would
  // die on its return, before the dump reads them.
  std::function<structure(builder&)> tree;
  std::string_view expected;
};

TEST_F(Printast_test, WholeDumpsWithoutLocations) {
  // With the flag off the location text is left out but the blank before it stays, so a header
  // reads "structure_item " with a blank at its end. Lines that have no place for a location, such
  // as "Pstr_eval", end without one.
  Clflags::locations = false;
  const whole_case cases[] = {
      {"an integer", [](builder& b) { return b.a.make_list({b.eval(b.int_("42"))}); },
       "[\n"
       "  structure_item \n"
       "    Pstr_eval\n"
       "    expression \n"
       "      Pexp_constant PConst_int (42,None)\n"
       "]\n"},
      {"nothing", [](builder&) { return structure{}; }, "[]\n"},
      {"attributes of an item and of an expression, and a floating one",
       [](builder& b) {
         // Attributes appear at three levels: the item's below "Pstr_eval", the expression's
         // between its header and its "Pexp_ident" line, and the floating one as an item itself.
         // The payload of the floating one is not indented further than its name, while the other
         // two payloads go one level deeper.
         auto* e = b.exp(b.a.make(Pexp_ident{.lid = b.lid("M.x")}), b.a.make_list({b.attr("e")}));
         return b.a.make_list(
             {b.item(b.a.make(Pstr_eval{.exp = e, .attrs = b.a.make_list({b.attr("i")})})),
              b.item(b.a.make(Pstr_attribute{.attr = b.attr("f")}))});
       },
       "[\n"
       "  structure_item \n"
       "    Pstr_eval\n"
       "      attribute \"i\"\n"
       "        []\n"
       "    expression \n"
       "      attribute \"e\"\n"
       "        []\n"
       "      Pexp_ident \"M.x\" \n"
       "  structure_item \n"
       "    Pstr_attribute \"f\"\n"
       "    []\n"
       "]\n"},
      // "Pstr_include" and the attribute line after it share an output line.
      {"an include with an attribute",
       [](builder& b) {
         // The attribute line keeps its own indentation although it does not start a line, which
         // accounts for the six blanks after "Pstr_include".
         auto* incl = b.a.make(include_declaration{
             .pincl_mod = b.mod("M"), .pincl_loc = b.l, .pincl_attributes = b.a.make_list({b.attr("a")})});
         return b.a.make_list({b.item(b.a.make(Pstr_include{.decl = incl}))});
       },
       "[\n"
       "  structure_item \n"
       "    Pstr_include      attribute \"a\"\n"
       "        []\n"
       "    module_expr \n"
       "      Pmod_ident \"M\" \n"
       "]\n"},
      {"an abstract module type, then the next item",
       [](builder& b) {
         // No type is set, so the declaration dumps as "#abstract", which does not end its line.
         // The header of the next item, with its two blanks of indentation, continues it; the
         // second item is there to make this visible.
         auto* decl = b.a.make(module_type_declaration{.pmtd_name = b.name("S"), .pmtd_loc = b.l});
         return b.a.make_list({b.item(b.a.make(Pstr_modtype{.decl = decl})), b.eval(b.ident("x"))});
       },
       "[\n"
       "  structure_item \n"
       "    Pstr_modtype \"S\" \n"
       "    #abstract  structure_item \n"
       "    Pstr_eval\n"
       "    expression \n"
       "      Pexp_ident \"x\" \n"
       "]\n"},
      {"an unreachable case and the next item",
       [](builder& b) {
         // "Pexp_unreachable" does not end its line either, so here too a second item is needed to
         // show what follows it. The node comes from constant_node and not from the builder's
         // arena.
         return b.a.make_list({b.eval(b.exp(constant_node<Pexp_unreachable>())),
                               b.eval(b.ident("x"))});
       },
       "[\n"
       "  structure_item \n"
       "    Pstr_eval\n"
       "    expression \n"
       "      Pexp_unreachable  structure_item \n"
       "    Pstr_eval\n"
       "    expression \n"
       "      Pexp_ident \"x\" \n"
       "]\n"},
      {"a binding operator runs into its pattern",
       [](builder& b) {
         auto* op = b.a.make(binding_op{.pbop_op = b.name("let*"),
                                        .pbop_pat = b.pvar("x"),
                                        .pbop_exp = b.ident("y"),
                                        .pbop_loc = b.l});
         auto* body = b.ident("x");
         // The operator has no further bindings beside it, so the list for them dumps as "[]"
         // between the operator and this body.
         return b.a.make_list({b.eval(
             b.exp(b.a.make(Pexp_letop{.op = b.a.make(letop{.let_ = op, .body = body})})))});
       },
       "[\n"
       "  structure_item \n"
       "    Pstr_eval\n"
       "    expression \n"
       "      Pexp_letop\n"
       "      <binding_op> \"let*\"          pattern \n"
       "          Ppat_var \"x\" \n"
       "        expression \n"
       "          Pexp_ident \"y\" \n"
       "      []\n"
       "      expression \n"
       "        Pexp_ident \"x\" \n"
       "]\n"},
      // A label's name runs into its type's header; a constructor without type variables has no
      // "pcd_vars" line, one with variables lists them after blanks.
      {"a record and a variant",
       [](builder& b) {
         const label_declaration* field = b.a.make(label_declaration{.pld_name = b.name("f"),
                                                  .pld_mutable = mutable_flag::Mutable,
                                                  .pld_type = b.tconstr("int"),
                                                  .pld_loc = b.l});
         // Has neither type variables nor a result type. The empty argument list dumps as "[]" and
         // the absent result as "None".
         const constructor_declaration* plain = b.a.make(constructor_declaration{
             .pcd_name = b.name("A"), .pcd_args = b.no_args(), .pcd_loc = b.l});
         // Sets every part the plain constructor leaves out. The variable b' prints as "' b'",
         // with a blank, because without it the text would read as a character literal; a has no
         // quote and prints as "'a". The result type goes below a "Some" line, one level deeper.
         const constructor_declaration* gadt = b.a.make(constructor_declaration{
             .pcd_name = b.name("B"),
             .pcd_vars = b.a.make_list({b.name("a"), b.name("b'")}),
             .pcd_args = b.a.make(Pcstr_tuple{.types = b.a.make_list({b.tconstr("t")})}),
             .pcd_res = b.tconstr("u"),
             .pcd_loc = b.l});
         // Both declarations belong to one item, so they share a single bracketed list below
         // "Pstr_type Rec".
         return b.a.make_list({b.item(b.a.make(Pstr_type{
             .rec = rec_flag::Rec,
             .decls = b.a.make_list(
                 {b.type_decl("r", b.a.make(Ptype_record{.labels = b.a.make_list({field})})),
                  b.type_decl("v", b.a.make(Ptype_variant{
                                       .constructors = b.a.make_list({plain, gadt})}))})}))});
       },
       "[\n"
       "  structure_item \n"
       "    Pstr_type Rec\n"
       "    [\n"
       "      type_declaration \"r\"  \n"
       "        ptype_params =\n"
       "          []\n"
       "        ptype_cstrs =\n"
       "          []\n"
       "        ptype_kind =\n"
       "          Ptype_record\n"
       "            [\n"
       "              \n"
       "                Mutable\n"
       "                \"f\"                 core_type \n"
       "                  Ptyp_constr \"int\" \n"
       "                  []\n"
       "            ]\n"
       "        ptype_private = Public\n"
       "        ptype_manifest =\n"
       "          None\n"
       "      type_declaration \"v\"  \n"
       "        ptype_params =\n"
       "          []\n"
       "        ptype_cstrs =\n"
       "          []\n"
       "        ptype_kind =\n"
       "          Ptype_variant\n"
       "            [\n"
       "              \n"
       "                \"A\" \n"
       "                []\n"
       "                None\n"
       "              \n"
       "                \"B\" \n"
       "                pcd_vars = 'a ' b'\n"
       "                [\n"
       "                  core_type \n"
       "                    Ptyp_constr \"t\" \n"
       "                    []\n"
       "                ]\n"
       "                Some\n"
       "                  core_type \n"
       "                    Ptyp_constr \"u\" \n"
       "                    []\n"
       "            ]\n"
       "        ptype_private = Public\n"
       "        ptype_manifest =\n"
       "          None\n"
       "    ]\n"
       "]\n"},
      // The extension's payload is a pattern with a guard: "<when>" at the payload's level.
      {"a module type extension",
       [](builder& b) {
         auto* guard = b.ident("g");
         auto* p = b.a.make(Payload_pattern{.pat = b.pvar("p"), .guard = guard});
         auto* ext = b.mty(b.a.make(Pmty_extension{.ext = {b.name("e"), p}}));
         // The type is set this time, so a module_type node stands where an abstract declaration
         // has "#abstract", and the name line ends before it.
         auto* decl = b.a.make(
             module_type_declaration{.pmtd_name = b.name("S"), .pmtd_type = ext, .pmtd_loc = b.l});
         return b.a.make_list({b.item(b.a.make(Pstr_modtype{.decl = decl}))});
       },
       "[\n"
       "  structure_item \n"
       "    Pstr_modtype \"S\" \n"
       "      module_type \n"
       "        Pmty_extension \"e\"\n"
       "        pattern \n"
       "          Ppat_var \"p\" \n"
       "        <when>\n"
       "          expression \n"
       "            Pexp_ident \"g\" \n"
       "]\n"},
      // Class fields print their attributes one level deeper than other nodes.
      {"a class field with an attribute",
       [](builder& b) {
         const class_field* field = b.a.make(class_field{.pcf_desc = b.a.make(Pcf_initializer{.exp = b.int_("1")}),
                                            .pcf_loc = b.l,
                                            .pcf_attributes = b.a.make_list({b.attr("a")})});
         // The self pattern is dumped before the list of fields. A wildcard keeps that part to two
         // lines.
         auto* self = b.a.make(pattern{.ppat_desc = constant_node<Ppat_any>(), .ppat_loc = b.l});
         auto* body = b.a.make(class_structure{.pcstr_self = self,
                                               .pcstr_fields = b.a.make_list({field})});
         auto* cl = b.a.make(class_expr{.pcl_desc = b.a.make(Pcl_structure{.body = body}),
                                        .pcl_loc = b.l});
         // The virtual flag dumps by its name, "Concrete". No type parameters are given, yet
         // "pci_params" is still listed, with "[]" below it.
         const class_declaration* decl = b.a.make(class_declaration{.pci_virt = Asttypes::virtual_flag::Concrete,
                                                 .pci_name = b.name("c"),
                                                 .pci_expr = cl,
                                                 .pci_loc = b.l});
         return b.a.make_list({b.item(b.a.make(Pstr_class{.decls = b.a.make_list({decl})}))});
       },
       "[\n"
       "  structure_item \n"
       "    Pstr_class\n"
       "    [\n"
       "      class_declaration \n"
       "        pci_virt = Concrete\n"
       "        pci_params =\n"
       "          []\n"
       "        pci_name = \"c\" \n"
       "        pci_expr =\n"
       "          class_expr \n"
       "            Pcl_structure\n"
       "            class_structure\n"
       "              pattern \n"
       "                Ppat_any\n"
       "              [\n"
       "                class_field \n"
       "                    attribute \"a\"\n"
       "                      []\n"
       "                  Pcf_initializer\n"
       "                    expression \n"
       "                      Pexp_constant PConst_int (1,None)\n"
       "              ]\n"
       "    ]\n"
       "]\n"},
  };
  // Each case gets a fresh builder, which stays alive across the dump that reads its nodes. The
  // description is added to a failure to tell which tree was dumped.
  for (const whole_case& c : cases) {
    builder b;
    EXPECT_EQ(implementation(c.tree(b)), c.expected) << c.what;
  }
}

TEST_F(Printast_test, InterfaceIncludePrintsModuleTypeBeforeAttributes) {
  Clflags::locations = false;
  builder b;
  // In a structure the attribute of an include comes first and shares the "Pstr_include" line.
  // Here "Psig_include" ends its line, the module type follows, and the attribute comes last, one
  // level deeper than the module type's header.
  auto* incl = b.a.make(include_description{
      .pincl_mod = b.mty(b.a.make(Pmty_ident{.lid = b.lid("S")})),
      .pincl_loc = b.l,
      .pincl_attributes = b.a.make_list({b.attr("a")})});
  signature sg = b.a.make_list({b.sig_item(b.a.make(Psig_include{.decl = incl}))});
  EXPECT_EQ(dump([&](Format::formatter& f) { Printast::interface(f, sg); }),
            "[\n"
            "  signature_item \n"
            "    Psig_include\n"
            "    module_type \n"
            "      Pmty_ident \"S\" \n"
            "      attribute \"a\"\n"
            "        []\n"
            "]\n");
  // An empty signature has the same short form as an empty structure, both brackets on one line.
  EXPECT_EQ(dump([&](Format::formatter& f) { Printast::interface(f, signature{}); }), "[]\n");
}

// ---- locations ----

Lexing::position pos(std::string_view file, int32_t line, int32_t bol, int32_t cnum) {
  return {interned_string(file), line, bol, cnum};
}

TEST_F(Printast_test, Locations) {
  // The end names its file only if it differs from that of the start, as in the second case. With
  // a line of -1 just the offset is printed, "[7]". The distance from the line's start may be
  // negative: Location::none gives "0+-1". A ghost location adds the word after the closing
  // parenthesis.
  struct {
    Location::t loc;
    std::string_view expected;
  } const cases[] = {
      {{pos("a.qx", 1, 0, 0), pos("a.qx", 1, 0, 5), false}, "(a.qx[1,0+0]..[1,0+5])"},
      {{pos("a.qx", 3, 20, 24), pos("b.qx", 4, 30, 31), false}, "(a.qx[3,20+4]..b.qx[4,30+1])"},
      {{pos("a.qx", -1, 0, 7), pos("a.qx", -1, 0, 9), false}, "(a.qx[7]..[9])"},
      {{pos("a.qx", 1, 0, 0), pos("a.qx", 1, 0, 5), true}, "(a.qx[1,0+0]..[1,0+5]) ghost"},
      {Location::none, "(_none_[0,0+-1]..[0,0+-1]) ghost"},
  };
  for (const auto& c : cases) {
    builder b;
    // Set before ident runs, so that the expression and the path inside it both get this location.
    // That is why the expected text contains it twice, once on each line.
    b.l = c.loc;
    const expression* e = b.ident("x");
    // Copied into a std::string so that + can join it to the literals round it.
    std::string loc(c.expected);
    EXPECT_EQ(dump([&](Format::formatter& f) { Printast::expression(0, f, e); }),
              "expression " + loc + "\n  Pexp_ident \"x\" " + loc + "\n");
  }
}

TEST_F(Printast_test, NoLocationsLeavesTheBlankBeforeTheLineEnd) {
  builder b;
  // A location with a file, a line and the ghost mark, so that both the parenthesised part and the
  // word "ghost" have something to lose when the flag is off.
  b.l = {pos("a.qx", 1, 0, 0), pos("a.qx", 1, 0, 1), true};
  const expression* e = b.exp(b.a.make(Pexp_setinstvar{.name = b.name("v"), .value = b.ident("y")}));
  // Clearing the flag after the tree is built is enough, because it acts while the dump is printed
  // and not when locations are stored.
  Clflags::locations = false;
  EXPECT_EQ(dump([&](Format::formatter& f) { Printast::expression(0, f, e); }),
            "expression \n"
            "  Pexp_setinstvar \"v\" \n"
            "  expression \n"
            "    Pexp_ident \"y\" \n");
}

// ---- constants ----

TEST_F(Printast_test, Constants) {
  Clflags::locations = false;
  builder b;
  // The string's own location, different from the builder's, so that the last check can tell it
  // from the location of the expression.
  Location::t at = {pos("s.qx", 2, 10, 13), pos("s.qx", 2, 10, 20), false};
  // A character dumps as two hex digits: 'A' is 41 and '\n' is 0a. '\xff' must stay ff even where
  // char is signed and its value is -1. Strings use decimal escapes instead, so the byte 0xe9
  // becomes \233. The gap between the two commas is the place of the string's location, empty
  // while the flag is off.
  struct {
    const constant* c;
    std::string_view expected;
  } const cases[] = {
      {b.a.make(PConst_int{.literal = b.s("0x1F")}), "PConst_int (0x1F,None)"},
      {b.a.make(PConst_int{.literal = b.s("3"), .suffix = 'L'}), "PConst_int (3,Some L)"},
      {b.a.make(PConst_char{.value = 'A'}), "PConst_char 41"},
      {b.a.make(PConst_char{.value = '\n'}), "PConst_char 0a"},
      {b.a.make(PConst_char{.value = '\xff'}), "PConst_char ff"},
      {b.a.make(PConst_float{.literal = b.s("1.5e3")}), "PConst_float (1.5e3,None)"},
      {b.a.make(PConst_float{.literal = b.s("2."), .suffix = 'g'}), "PConst_float (2.,Some g)"},
      // Without a delimiter no blank before the parenthesis, with one a blank.
      {b.a.make(PConst_string{.text = b.s("ab"), .loc = at}), "PConst_string(\"ab\",,None)"},
      {b.a.make(PConst_string{.text = b.s("ab"), .loc = at, .delimiter = b.s("id")}),
       "PConst_string (\"ab\",,Some \"id\")"},
      {b.a.make(PConst_string{.text = b.s("q\"b\\n\nt\tr\rb\b\x01\xe9"),
                              .loc = at,
                              .delimiter = b.s("x\"")}),
       "PConst_string (\"q\\\"b\\\\n\\nt\\tr\\rb\\b\\001\\233\",,Some \"x\\\"\")"},
  };
  for (const auto& c : cases) {
    const expression* e = b.constant(c.c);
    EXPECT_EQ(dump([&](Format::formatter& f) { Printast::expression(0, f, e); }),
              "expression \n  Pexp_constant " + std::string(c.expected) + "\n");
  }
  // A string's own location is printed when locations are on.
  Clflags::locations = true;
  const expression* e = b.constant(b.a.make(PConst_string{.text = b.s("ab"), .loc = at}));
  // Only the constant's part is searched for, since with the flag on the expression header carries
  // a location too.
  EXPECT_NE(dump([&](Format::formatter& f) { Printast::expression(0, f, e); })
                .find("PConst_string(\"ab\",(s.qx[2,10+3]..[2,10+10]),None)\n"),
            std::string::npos);
}

// ---- indentation ----

TEST_F(Printast_test, IndentationWrapsEvery36Levels) {
  Clflags::locations = false;
  builder b;
  // Deep enough to pass the wrap twice, at levels 36 and 72. The innermost expression, at level
  // 80, lands at 2 * (80 % 36) = 16 blanks.
  constexpr int depth = 80;
  const expression* e = b.int_("0");
  // Each turn puts one more lazy round the expression, so the loop adds 80 headers to the one of
  // the integer.
  for (int i = 0; i < depth; ++i) e = b.exp(b.a.make(Pexp_lazy{.exp = e}));
  std::string out = dump([&](Format::formatter& f) { Printast::expression(0, f, e); });
  // The k-th expression header (from 0) stands at level k.
  std::vector<size_t> columns;
  // Walks the dump line by line. It relies on each line, the last one included, having a line end:
  // start moves one past it, and the loop stops when that is the end of the text.
  for (size_t start = 0; start < out.size();) {
    size_t end = out.find('\n', start);
    std::string_view line(out.data() + start, end - start);
    // The blank after the word is part of the search, and it is there even without locations. The
    // "Pexp_lazy" lines between the headers do not match.
    if (size_t at = line.find("expression "); at != std::string_view::npos) {
      // The word has to be the first thing on its line, or its position would not measure the
      // indentation.
      EXPECT_EQ(line.find_first_not_of(' '), at);
      columns.push_back(at);
    }
    start = end + 1;
  }
  // An assertion rather than an expectation, because the fixed indexes below need that many
  // entries to exist.
  ASSERT_EQ(columns.size(), size_t{depth + 1});
  for (size_t k = 0; k < columns.size(); ++k) EXPECT_EQ(columns[k], 2 * (k % 36)) << "level " << k;
  // The edge again in plain numbers, apart from the formula: level 35 has the widest indentation,
  // level 36 starts over at 0, and level 37 goes on from there.
  EXPECT_EQ(columns[35], 70u);
  EXPECT_EQ(columns[36], 0u);
  EXPECT_EQ(columns[37], 2u);
}

// ---- toplevel phrases ----

TEST_F(Printast_test, ToplevelPhrases) {
  Clflags::locations = false;
  builder b;
  auto directive = [&](const directive_argument_desc* d) {
    // Stays empty when no description is passed, and the dump then ends after the name line. A
    // missing argument is an empty optional, not an optional that holds a null pointer.
    std::optional<const directive_argument*> arg;
    if (d) arg = b.a.make(directive_argument{.pdira_desc = d, .pdira_loc = b.l});
    return b.a.make(Ptop_dir{.dir = b.a.make(toplevel_directive{
                                 .pdir_name = b.name("dir"), .pdir_arg = arg, .pdir_loc = b.l})});
  };
  // An argument goes on a line of its own, indented no further than the phrase. The suffix of an
  // integer is joined to its digits, "12l", unlike the pair that a constant in an expression
  // prints. A definition without items still prints "[]", one level in.
  struct {
    const toplevel_phrase* phrase;
    std::string_view expected;
  } const cases[] = {
      {directive(nullptr), "Ptop_dir \"dir\"\n"},
      {directive(b.a.make(Pdir_string{.text = b.s("a b")})),
       "Ptop_dir \"dir\"\nPdir_string \"a b\"\n"},
      {directive(b.a.make(Pdir_int{.literal = b.s("12")})), "Ptop_dir \"dir\"\nPdir_int 12\n"},
      {directive(b.a.make(Pdir_int{.literal = b.s("12"), .suffix = 'l'})),
       "Ptop_dir \"dir\"\nPdir_int 12l\n"},
      {directive(b.a.make(Pdir_ident{.lid = Longident::parse(b.a, "M.N.x")})),
       "Ptop_dir \"dir\"\nPdir_ident \"M.N.x\"\n"},
      {directive(b.a.make(Pdir_bool{.value = false})), "Ptop_dir \"dir\"\nPdir_bool false\n"},
      {b.a.make(Ptop_def{}), "Ptop_def\n  []\n"},
      {b.a.make(Ptop_def{.items = b.a.make_list({b.eval(b.ident("x"))})}),
       "Ptop_def\n"
       "  [\n"
       "    structure_item \n"
       "      Pstr_eval\n"
       "      expression \n"
       "        Pexp_ident \"x\" \n"
       "  ]\n"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(dump([&](Format::formatter& f) { Printast::top_phrase(f, c.phrase); }), c.expected);
}

// ---- every constructor ----

// The constructors whose names the dump prints as they are.
#define TAVIK_NAME(c) #c,
// Each list macro applies TAVIK_NAME to its constructors, which turns a name into a string literal
// and a comma, so the lists join into one initializer. A constructor added to one of these lists
// is checked without a change here; the names written out at the end have to be kept up by hand.
constexpr std::string_view printed_constructors[] = {
    TAVIK_CONSTANT_CONSTRUCTORS(TAVIK_NAME) TAVIK_CORE_TYPE_DESC_CONSTRUCTORS(TAVIK_NAME)
    TAVIK_ROW_FIELD_DESC_CONSTRUCTORS(TAVIK_NAME) TAVIK_PATTERN_DESC_CONSTRUCTORS(TAVIK_NAME)
    TAVIK_EXPRESSION_DESC_CONSTRUCTORS(TAVIK_NAME) TAVIK_MODULE_TYPE_DESC_CONSTRUCTORS(TAVIK_NAME)
    TAVIK_WITH_CONSTRAINT_CONSTRUCTORS(TAVIK_NAME) TAVIK_MODULE_EXPR_DESC_CONSTRUCTORS(TAVIK_NAME)
    TAVIK_SIGNATURE_ITEM_DESC_CONSTRUCTORS(TAVIK_NAME)
    TAVIK_STRUCTURE_ITEM_DESC_CONSTRUCTORS(TAVIK_NAME) TAVIK_TYPE_KIND_CONSTRUCTORS(TAVIK_NAME)
    TAVIK_EXTENSION_CONSTRUCTOR_KIND_CONSTRUCTORS(TAVIK_NAME)
    TAVIK_CLASS_TYPE_DESC_CONSTRUCTORS(TAVIK_NAME) TAVIK_CLASS_TYPE_FIELD_DESC_CONSTRUCTORS(
        TAVIK_NAME) TAVIK_CLASS_EXPR_DESC_CONSTRUCTORS(TAVIK_NAME)
    TAVIK_CLASS_FIELD_DESC_CONSTRUCTORS(TAVIK_NAME) TAVIK_TOPLEVEL_PHRASE_CONSTRUCTORS(TAVIK_NAME)
    TAVIK_DIRECTIVE_ARGUMENT_DESC_CONSTRUCTORS(TAVIK_NAME) "Oinherit", "Nolabel", "Labelled",
    "Optional"};
#undef TAVIK_NAME

TEST_F(Printast_test, EveryConstructorIsDumpedByItsName) {
  // Passed to every_constructor for building the samples, and declared before them so that it is
  // still alive while they are dumped.
  Arena a;
  test::tree_samples samples = test::every_constructor(a);
  // Structure, signature and phrases go into one text, because some constructors belong to only
  // one of them: a "Psig_" name needs a signature and a "Ptop_" name a phrase.
  std::string out = dump([&](Format::formatter& f) {
    Printast::implementation(f, samples.str);
    Printast::interface(f, samples.sg);
    for (const toplevel_phrase* p : samples.phrases) Printast::top_phrase(f, p);
  });
  // The transparent std::less<> lets count below take a string_view without making a std::string
  // of it first.
  std::set<std::string, std::less<>> words;
  // Cuts the text into whole words, so that "Pexp_letop" cannot pass for "Pexp_let". The
  // parenthesis is a separator because a string constant without a delimiter runs straight into
  // one: "PConst_string(" must yield "PConst_string".
  for (size_t i = 0; i < out.size();) {
    size_t end = out.find_first_of(" \n(", i);
    // The last word may reach the end of the text with no separator after it.
    if (end == std::string::npos) end = out.size();
    // Neighbouring separators, as in the indentation, leave an empty piece between them, which is
    // skipped.
    if (end > i) words.emplace(out, i, end - i);
    i = end + 1;
  }
  // An expectation, so that one run names every constructor that is absent from the dump and not
  // just the first.
  for (std::string_view c : printed_constructors) EXPECT_TRUE(words.count(c)) << c;
}

}  // namespace
}  // namespace tavik::Parsetree
