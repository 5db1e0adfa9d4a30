// The grammar's actions: source snippets parsed through the entry points and compared through
// the raw dump of their trees, and the syntax errors the grammar raises itself.
#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <utility>

#include "tavik/parsing/ast_helper.h"
#include "tavik/parsing/location.h"
#include "tavik/parsing/longident.h"
#include "tavik/parsing/parse.h"
#include "tavik/parsing/printast.h"
#include "tavik/parsing/syntaxerr.h"
#include "tests/parsing/parsed_dump.h"
#include "tests/support/global_state.h"
#include "tavik/utils/clflags.h"
#include "tavik/utils/exn.h"
#include "tavik/utils/format.h"

namespace tavik {
namespace {

using test::entry;
using test::parsed;

// The tests set Clflags and do not put them back. ExceptionItems expects locations in its dumps
// although the test before it switches them off, so each test relies on Fresh_state to start from
// the initial flags.
class Grammar_actions_test : public test::Fresh_state {
 protected:
  // Each case pairs a source with the full text expected for it: the dump of its tree or, for a
  // source the grammar refuses, the error report. The entry chooses which rule of the grammar
  // reads the source.
  static void check(entry e, std::initializer_list<test::dump_case> cases) { test::check_dumps(e, cases); }
};


// ---- Entry points, phrases and items ----

TEST_F(Grammar_actions_test, ImplementationsAndTheirItems) {
  // Must come before the checks it is meant for. With locations off the dump leaves out the
  // position but keeps the blanks around it, which explains `structure_item ` with a blank at its
  // end and the two blanks after the name of a value_description, which has two positions. In a
  // string constant the place of the position is empty between two commas.
  Clflags::locations = false;
  // An empty source and one of bare `;;` give the same empty list: separators leave no node. In
  // the exception, `[@a]` goes to the constructor and `[@@i]` to the exception around it, while
  // `[@@@f]` is an item of its own. An extension on the keyword, as in `external%e`, wraps a
  // structure that holds the one item. In the last case the comment touching the declaration
  // becomes its tavik.doc attribute, and the two set off by blank lines become tavik.text items in
  // the order written.
  check(entry::implementation, {
    {"",
       "[]\n"},
    {";; ;;",
       "[]\n"},
    {"x;; y [@@i] ;; [@@@f]",
       "[\n"
       "  structure_item \n"
       "    Pstr_eval\n"
       "    expression \n"
       "      Pexp_ident \"x\" \n"
       "  structure_item \n"
       "    Pstr_eval\n"
       "      attribute \"i\"\n"
       "        []\n"
       "    expression \n"
       "      Pexp_ident \"y\" \n"
       "  structure_item \n"
       "    Pstr_attribute \"f\"\n"
       "    []\n"
       "]\n"},
    {"external ( + ) : [%t] = \"add\" \"add_f\" [@@i]",
       "[\n"
       "  structure_item \n"
       "    Pstr_primitive\n"
       "    value_description \"+\"  \n"
       "      attribute \"i\"\n"
       "        []\n"
       "      core_type \n"
       "        Ptyp_extension \"t\"\n"
       "        []\n"
       "      [\n"
       "        \"add\"\n"
       "        \"add_f\"\n"
       "      ]\n"
       "]\n"},
    {"val x : [%t]",
       "[\n"
       "  structure_item \n"
       "    Pstr_primitive\n"
       "    value_description \"x\"  \n"
       "      core_type \n"
       "        Ptyp_extension \"t\"\n"
       "        []\n"
       "      []\n"
       "]\n"},
    {"exception E = M.F [@a] [@@i]",
       "[\n"
       "  structure_item \n"
       "    Pstr_exception\n"
       "    type_exception\n"
       "      attribute \"i\"\n"
       "        []\n"
       "      ptyext_constructor =\n"
       "        extension_constructor \n"
       "          attribute \"a\"\n"
       "            []\n"
       "          pext_name = \"E\"\n"
       "          pext_kind =\n"
       "            Pext_rebind\n"
       "              \"M.F\" \n"
       "]\n"},
    {"[%%e x] [@@i]",
       "[\n"
       "  structure_item \n"
       "    Pstr_extension \"e\"\n"
       "      attribute \"i\"\n"
       "        []\n"
       "    [\n"
       "      structure_item \n"
       "        Pstr_eval\n"
       "        expression \n"
       "          Pexp_ident \"x\" \n"
       "    ]\n"
       "]\n"},
    {"external%e f : [%t] = \"p\"",
       "[\n"
       "  structure_item \n"
       "    Pstr_extension \"e\"\n"
       "    [\n"
       "      structure_item \n"
       "        Pstr_primitive\n"
       "        value_description \"f\"  \n"
       "          core_type \n"
       "            Ptyp_extension \"t\"\n"
       "            []\n"
       "          [\n"
       "            \"p\"\n"
       "          ]\n"
       "    ]\n"
       "]\n"},
    // documentation of an item, and floating text before ";;" and at the end
    {"(** d *)\n"
       "external f : [%t] = \"p\"\n"
       "\n"
       "(** t *)\n"
       "\n"
       ";;\n"
       "\n"
       "(** u *)\n",
       "[\n"
       "  structure_item \n"
       "    Pstr_primitive\n"
       "    value_description \"f\"  \n"
       "      attribute \"tavik.doc\"\n"
       "        [\n"
       "          structure_item \n"
       "            Pstr_eval\n"
       "            expression \n"
       "              Pexp_constant PConst_string(\" d \",,None)\n"
       "        ]\n"
       "      core_type \n"
       "        Ptyp_extension \"t\"\n"
       "        []\n"
       "      [\n"
       "        \"p\"\n"
       "      ]\n"
       "  structure_item \n"
       "    Pstr_attribute \"tavik.text\"\n"
       "    [\n"
       "      structure_item \n"
       "        Pstr_eval\n"
       "        expression \n"
       "          Pexp_constant PConst_string(\" t \",,None)\n"
       "    ]\n"
       "  structure_item \n"
       "    Pstr_attribute \"tavik.text\"\n"
       "    [\n"
       "      structure_item \n"
       "        Pstr_eval\n"
       "        expression \n"
       "          Pexp_constant PConst_string(\" u \",,None)\n"
       "    ]\n"
       "]\n"},
  });
}

// An exception declared with its arguments (plain, generalised, inline record) is located from the
// keyword to its own attributes, the item attributes going on the exception; a rebinding is
// located over the whole item. Attributes after the keyword stay on the constructor inside an
// extension; documentation comments go around the constructor's attributes.
TEST_F(Grammar_actions_test, ExceptionItems) {
  // In the first source the arguments end at 27, `[@a]` at 32 and `[@@i]` at 38, so the
  // constructor is at 0 to 32 and the item at 0 to 38. In the rebinding both reach 28, the end of
  // `[@@i]`, though the attribute still goes to the exception. With `%e` the wrapping item is
  // ghost, while the item inside is real and has the same range from 0 to 18; the `[@a]` after the
  // keyword goes to the constructor.
  check(entry::implementation, {
    {"exception E of int * string [@a] [@@i]",
       "[\n"
       "  structure_item (a.qx[1,0+0]..[1,0+38])\n"
       "    Pstr_exception\n"
       "    type_exception\n"
       "      attribute \"i\"\n"
       "        []\n"
       "      ptyext_constructor =\n"
       "        extension_constructor (a.qx[1,0+0]..[1,0+32])\n"
       "          attribute \"a\"\n"
       "            []\n"
       "          pext_name = \"E\"\n"
       "          pext_kind =\n"
       "            Pext_decl\n"
       "              [\n"
       "                core_type (a.qx[1,0+15]..[1,0+18])\n"
       "                  Ptyp_constr \"int\" (a.qx[1,0+15]..[1,0+18])\n"
       "                  []\n"
       "                core_type (a.qx[1,0+21]..[1,0+27])\n"
       "                  Ptyp_constr \"string\" (a.qx[1,0+21]..[1,0+27])\n"
       "                  []\n"
       "              ]\n"
       "              None\n"
       "]\n"},
    {"exception E = M.F [@a] [@@i]",
       "[\n"
       "  structure_item (a.qx[1,0+0]..[1,0+28])\n"
       "    Pstr_exception\n"
       "    type_exception\n"
       "      attribute \"i\"\n"
       "        []\n"
       "      ptyext_constructor =\n"
       "        extension_constructor (a.qx[1,0+0]..[1,0+28])\n"
       "          attribute \"a\"\n"
       "            []\n"
       "          pext_name = \"E\"\n"
       "          pext_kind =\n"
       "            Pext_rebind\n"
       "              \"M.F\" (a.qx[1,0+14]..[1,0+17])\n"
       "]\n"},
    {"exception%e [@a] E",
       "[\n"
       "  structure_item (a.qx[1,0+0]..[1,0+18]) ghost\n"
       "    Pstr_extension \"e\"\n"
       "    [\n"
       "      structure_item (a.qx[1,0+0]..[1,0+18])\n"
       "        Pstr_exception\n"
       "        type_exception\n"
       "          ptyext_constructor =\n"
       "            extension_constructor (a.qx[1,0+0]..[1,0+18])\n"
       "              attribute \"a\"\n"
       "                []\n"
       "              pext_name = \"E\"\n"
       "              pext_kind =\n"
       "                Pext_decl\n"
       "                  []\n"
       "                  None\n"
       "    ]\n"
       "]\n"},
  });
  // The same rule in a signature: `exception E` ends at 11 and `[@@i]` at 17, so the constructor
  // stops at 11 and the item goes on to 17.
  check(entry::interface, {
    {"exception E [@@i]",
       "[\n"
       "  signature_item (a.qx[1,0+0]..[1,0+17])\n"
       "    Psig_exception\n"
       "    type_exception\n"
       "      attribute \"i\"\n"
       "        []\n"
       "      ptyext_constructor =\n"
       "        extension_constructor (a.qx[1,0+0]..[1,0+11])\n"
       "          pext_name = \"E\"\n"
       "          pext_kind =\n"
       "            Pext_decl\n"
       "              []\n"
       "              None\n"
       "]\n"},
  });
  // From here on only the shape of the trees is compared. The checks above depend on the positions
  // and have to stay before this line.
  Clflags::locations = false;
  // The arrow after the colon is taken apart: `'a` becomes the only argument, `t` the result under
  // `Some`, and the quantified names are listed under `vars`. For a constructor without a result
  // type that place holds `None`. In the second source the three attributes show the order kept on
  // the constructor: the comment before, the written attribute, the comment after.
  check(entry::interface, {
    {"exception%e E : 'a. 'a -> t",
       "[\n"
       "  signature_item \n"
       "    Psig_extension \"e\"\n"
       "    [\n"
       "      signature_item \n"
       "        Psig_exception\n"
       "        type_exception\n"
       "          ptyext_constructor =\n"
       "            extension_constructor \n"
       "              pext_name = \"E\"\n"
       "              pext_kind =\n"
       "                Pext_decl\n"
       "                  vars 'a\n"
       "                  [\n"
       "                    core_type \n"
       "                      Ptyp_var a\n"
       "                  ]\n"
       "                  Some\n"
       "                    core_type \n"
       "                      Ptyp_constr \"t\" \n"
       "                      []\n"
       "    ]\n"
       "]\n"},
    {"(** pre *)\nexception E [@a]\n(** post *)",
       "[\n"
       "  signature_item \n"
       "    Psig_exception\n"
       "    type_exception\n"
       "      ptyext_constructor =\n"
       "        extension_constructor \n"
       "          attribute \"tavik.doc\"\n"
       "            [\n"
       "              structure_item \n"
       "                Pstr_eval\n"
       "                expression \n"
       "                  Pexp_constant PConst_string(\" pre \",,None)\n"
       "            ]\n"
       "          attribute \"a\"\n"
       "            []\n"
       "          attribute \"tavik.doc\"\n"
       "            [\n"
       "              structure_item \n"
       "                Pstr_eval\n"
       "                expression \n"
       "                  Pexp_constant PConst_string(\" post \",,None)\n"
       "            ]\n"
       "          pext_name = \"E\"\n"
       "          pext_kind =\n"
       "            Pext_decl\n"
       "              []\n"
       "              None\n"
       "]\n"},
  });
  // An inline record takes the place of the argument list, each field with its mutability, name
  // and type; a field without `mutable` is dumped as Immutable. The second source shows that a
  // rebinding takes the comment after it in the same way as a declaration: on the constructor, not
  // on the exception.
  check(entry::implementation, {
    {"exception E of { x : int; mutable y : 'a }",
       "[\n"
       "  structure_item \n"
       "    Pstr_exception\n"
       "    type_exception\n"
       "      ptyext_constructor =\n"
       "        extension_constructor \n"
       "          pext_name = \"E\"\n"
       "          pext_kind =\n"
       "            Pext_decl\n"
       "              [\n"
       "                \n"
       "                  Immutable\n"
       "                  \"x\"                   core_type \n"
       "                    Ptyp_constr \"int\" \n"
       "                    []\n"
       "                \n"
       "                  Mutable\n"
       "                  \"y\"                   core_type \n"
       "                    Ptyp_var a\n"
       "              ]\n"
       "              None\n"
       "]\n"},
    {"exception E = F\n(** post *)",
       "[\n"
       "  structure_item \n"
       "    Pstr_exception\n"
       "    type_exception\n"
       "      ptyext_constructor =\n"
       "        extension_constructor \n"
       "          attribute \"tavik.doc\"\n"
       "            [\n"
       "              structure_item \n"
       "                Pstr_eval\n"
       "                expression \n"
       "                  Pexp_constant PConst_string(\" post \",,None)\n"
       "            ]\n"
       "          pext_name = \"E\"\n"
       "          pext_kind =\n"
       "            Pext_rebind\n"
       "              \"F\" \n"
       "]\n"},
  });
}

// The exception record itself is at the builders' default location, not at the item.
TEST_F(Grammar_actions_test, ExceptionRecordAtTheDefaultLocation) {
  // A place in another file, which nothing read from the sources below could have. A location
  // equal to it can only come from the default set around the parse.
  const Location::t mark = Location::in_file("mark.qx");
  // Declaring and rebinding are separate forms, so both are tried.
  for (const char* source : {"exception E [@@i]", "exception E = F [@@i]"}) {
    Lexing::lexbuf lb = Lexing::from_string(source);
    // The parse has to run inside the function passed, since the default location is set for the
    // length of that call.
    const Parsetree::structure str =
        Ast_helper::with_default_loc(mark, [&] { return Parse::implementation(lb); });
    // An ASSERT leaves the test here, so the next line does not read an item that does not exist.
    ASSERT_EQ(str.size(), 1u) << source;
    const auto* exn = as<Parsetree::Pstr_exception>(str[0]->pstr_desc)->decl;
    // The exception record differs from the constructor inside it, whose range ExceptionItems
    // checks against the source.
    EXPECT_EQ(exn->ptyexn_loc, mark) << source;
    // Shows that `[@@i]` landed on this same record in both forms, so the record with the default
    // location is the one that holds the item's attributes.
    EXPECT_EQ(exn->ptyexn_attributes.size(), 1u) << source;
  }
}

// Values and externals: attributes after the keyword, then the item's; polymorphic types; the
// primitive names in written order; the description spans the item, its name the name; comments
// before and after; a `val` in a structure is a primitive without names.
TEST_F(Grammar_actions_test, ValueAndExternalItems) {
  // The first position after the name is that of the name, 9 to 10, and the second that of the
  // whole item, 0 to 31. The polymorphic type starts at its quantifier, 13, and the arrow inside
  // it at 17; both end at 25, before `[@@b]`. The attribute after the keyword comes ahead of the
  // item's own. The empty list at the end is that of the primitive names, which a `val` does not
  // have.
  check(entry::interface, {
    {"val [@a] x : 'a. 'a -> 'a [@@b]",
       "[\n"
       "  signature_item (a.qx[1,0+0]..[1,0+31])\n"
       "    Psig_value\n"
       "    value_description \"x\" (a.qx[1,0+9]..[1,0+10]) (a.qx[1,0+0]..[1,0+31])\n"
       "      attribute \"a\"\n"
       "        []\n"
       "      attribute \"b\"\n"
       "        []\n"
       "      core_type (a.qx[1,0+13]..[1,0+25])\n"
       "        Ptyp_poly 'a\n"
       "        core_type (a.qx[1,0+17]..[1,0+25])\n"
       "          Ptyp_arrow\n"
       "          Nolabel\n"
       "          core_type (a.qx[1,0+17]..[1,0+19])\n"
       "            Ptyp_var a\n"
       "          core_type (a.qx[1,0+23]..[1,0+25])\n"
       "            Ptyp_var a\n"
       "      []\n"
       "]\n"},
  });
  // The wrapping item is ghost and shares the range 0 to 11 with the real one inside. The name is
  // at 6, after `val%e `, while the description still begins at the keyword.
  check(entry::implementation, {
    {"val%e x : t",
       "[\n"
       "  structure_item (a.qx[1,0+0]..[1,0+11]) ghost\n"
       "    Pstr_extension \"e\"\n"
       "    [\n"
       "      structure_item (a.qx[1,0+0]..[1,0+11])\n"
       "        Pstr_primitive\n"
       "        value_description \"x\" (a.qx[1,0+6]..[1,0+7]) (a.qx[1,0+0]..[1,0+11])\n"
       "          core_type (a.qx[1,0+10]..[1,0+11])\n"
       "            Ptyp_constr \"t\" (a.qx[1,0+10]..[1,0+11])\n"
       "            []\n"
       "          []\n"
       "    ]\n"
       "]\n"},
  });
  // The order of attributes, names and documentation is what matters below, so positions are left
  // out.
  Clflags::locations = false;
  // Three names show that the list is in written order, `p` first; a list built from the end and
  // not turned round would show here, as it would not with a single name. Two quantified variables
  // do the same for the polymorphic type.
  check(entry::implementation, {
    {"external [@a] f : 'a 'b. 'a -> 'b = \"p\" \"q\" \"r\" [@@b]",
       "[\n"
       "  structure_item \n"
       "    Pstr_primitive\n"
       "    value_description \"f\"  \n"
       "      attribute \"a\"\n"
       "        []\n"
       "      attribute \"b\"\n"
       "        []\n"
       "      core_type \n"
       "        Ptyp_poly 'a 'b\n"
       "        core_type \n"
       "          Ptyp_arrow\n"
       "          Nolabel\n"
       "          core_type \n"
       "            Ptyp_var a\n"
       "          core_type \n"
       "            Ptyp_var b\n"
       "      [\n"
       "        \"p\"\n"
       "        \"q\"\n"
       "        \"r\"\n"
       "      ]\n"
       "]\n"},
  });
  // The first description has its comments on either side of the written attribute: pre, `b`,
  // post. In a signature an `external` is a Psig_value like a `val`, told apart by its list of
  // primitive names, here holding `p`. The operator's name is stored as `let*`, without the
  // parentheses and blanks of the source.
  check(entry::interface, {
    {"(** pre *)\nval x : t [@@b]\n(** post *)",
       "[\n"
       "  signature_item \n"
       "    Psig_value\n"
       "    value_description \"x\"  \n"
       "      attribute \"tavik.doc\"\n"
       "        [\n"
       "          structure_item \n"
       "            Pstr_eval\n"
       "            expression \n"
       "              Pexp_constant PConst_string(\" pre \",,None)\n"
       "        ]\n"
       "      attribute \"b\"\n"
       "        []\n"
       "      attribute \"tavik.doc\"\n"
       "        [\n"
       "          structure_item \n"
       "            Pstr_eval\n"
       "            expression \n"
       "              Pexp_constant PConst_string(\" post \",,None)\n"
       "        ]\n"
       "      core_type \n"
       "        Ptyp_constr \"t\" \n"
       "        []\n"
       "      []\n"
       "]\n"},
    {"external%e ( let* ) : t = \"p\"",
       "[\n"
       "  signature_item \n"
       "    Psig_extension \"e\"\n"
       "    [\n"
       "      signature_item \n"
       "        Psig_value\n"
       "        value_description \"let*\"  \n"
       "          core_type \n"
       "            Ptyp_constr \"t\" \n"
       "            []\n"
       "          [\n"
       "            \"p\"\n"
       "          ]\n"
       "    ]\n"
       "]\n"},
  });
}

// A let item is the binding group of its rule, located over the whole item. Its bindings carry
// their documentation, the later ones also the floating text before them, and their attributes
// (those after `let` or `and` first); an extension wraps the whole item. A sequence as the body
// of a binding takes a following `let ... in`.
TEST_F(Grammar_actions_test, LetItems) {
  // The bindings' positions have a test of their own, BindingLocations.
  Clflags::locations = false;
  // `let ... and ...` is a single item with one `<def>` per binding, and `rec` is a property of
  // the whole group. In the third source the floating comment is set off by blank lines and goes
  // to `y` as tavik.text, ahead of its tavik.doc. In the fourth, `a` and `c` are on the binding of
  // `x` while `b`, written after the name, is on its pattern; the extension holds the group once
  // rather than each binding. In the last source the `;` does not end the item: the body becomes a
  // sequence whose second part is the inner `let`.
  check(entry::implementation, {
    {"let x = 1 and y = x",
       "[\n"
       "  structure_item \n"
       "    Pstr_value Nonrec\n"
       "    [\n"
       "      <def>\n"
       "        pattern \n"
       "          Ppat_var \"x\" \n"
       "        expression \n"
       "          Pexp_constant PConst_int (1,None)\n"
       "      <def>\n"
       "        pattern \n"
       "          Ppat_var \"y\" \n"
       "        expression \n"
       "          Pexp_ident \"x\" \n"
       "    ]\n"
       "]\n"},
    {"let rec f = f",
       "[\n"
       "  structure_item \n"
       "    Pstr_value Rec\n"
       "    [\n"
       "      <def>\n"
       "        pattern \n"
       "          Ppat_var \"f\" \n"
       "        expression \n"
       "          Pexp_ident \"f\" \n"
       "    ]\n"
       "]\n"},
    {"(** a *)\nlet x = 1\n\n(** floating *)\n\nand y = 2\n(** b *)",
       "[\n"
       "  structure_item \n"
       "    Pstr_value Nonrec\n"
       "    [\n"
       "      <def>\n"
       "          attribute \"tavik.doc\"\n"
       "            [\n"
       "              structure_item \n"
       "                Pstr_eval\n"
       "                expression \n"
       "                  Pexp_constant PConst_string(\" a \",,None)\n"
       "            ]\n"
       "        pattern \n"
       "          Ppat_var \"x\" \n"
       "        expression \n"
       "          Pexp_constant PConst_int (1,None)\n"
       "      <def>\n"
       "          attribute \"tavik.text\"\n"
       "            [\n"
       "              structure_item \n"
       "                Pstr_eval\n"
       "                expression \n"
       "                  Pexp_constant PConst_string(\" floating \",,None)\n"
       "            ]\n"
       "          attribute \"tavik.doc\"\n"
       "            [\n"
       "              structure_item \n"
       "                Pstr_eval\n"
       "                expression \n"
       "                  Pexp_constant PConst_string(\" b \",,None)\n"
       "            ]\n"
       "        pattern \n"
       "          Ppat_var \"y\" \n"
       "        expression \n"
       "          Pexp_constant PConst_int (2,None)\n"
       "    ]\n"
       "]\n"},
    {"let%e [@a] rec x [@b] = 1 [@@c] and [@d] y = 2 [@@e]",
       "[\n"
       "  structure_item \n"
       "    Pstr_extension \"e\"\n"
       "    [\n"
       "      structure_item \n"
       "        Pstr_value Rec\n"
       "        [\n"
       "          <def>\n"
       "              attribute \"a\"\n"
       "                []\n"
       "              attribute \"c\"\n"
       "                []\n"
       "            pattern \n"
       "              attribute \"b\"\n"
       "                []\n"
       "              Ppat_var \"x\" \n"
       "            expression \n"
       "              Pexp_constant PConst_int (1,None)\n"
       "          <def>\n"
       "              attribute \"d\"\n"
       "                []\n"
       "              attribute \"e\"\n"
       "                []\n"
       "            pattern \n"
       "              Ppat_var \"y\" \n"
       "            expression \n"
       "              Pexp_constant PConst_int (2,None)\n"
       "        ]\n"
       "    ]\n"
       "]\n"},
    {"let x = a; let y = b in y",
       "[\n"
       "  structure_item \n"
       "    Pstr_value Nonrec\n"
       "    [\n"
       "      <def>\n"
       "        pattern \n"
       "          Ppat_var \"x\" \n"
       "        expression \n"
       "          Pexp_sequence\n"
       "          expression \n"
       "            Pexp_ident \"a\" \n"
       "          expression \n"
       "            Pexp_let Nonrec\n"
       "            [\n"
       "              <def>\n"
       "                pattern \n"
       "                  Ppat_var \"y\" \n"
       "                expression \n"
       "                  Pexp_ident \"b\" \n"
       "            ]\n"
       "            expression \n"
       "              Pexp_ident \"y\" \n"
       "    ]\n"
       "]\n"},
  });
}

// Each binding is located from its `let` or `and` to the end of its item attributes.
TEST_F(Grammar_actions_test, BindingLocations) {
  // Three bindings: the first after `let` with attributes on both sides, one after `and` with an
  // attribute only at its end, and one that ends with its expression.
  Lexing::lexbuf lb = Lexing::from_string("let [@a] x = 1 [@@b] and y = 2 [@@c] and z = 3");
  const Parsetree::structure str = Parse::implementation(lb);
  // This check and the next one on the size guard the indexing that follows: on a mismatch the
  // test stops instead of reading past the end.
  ASSERT_EQ(str.size(), 1u);
  const auto& bindings = as<Parsetree::Pstr_value>(str[0]->pstr_desc)->bindings;
  ASSERT_EQ(bindings.size(), 3u);
  // Start and end offsets, the end being one past the last character. `let [@a] x = 1 [@@b]` has
  // 20 characters, so the first binding is 0 to 20; after a blank the first `and` stands at 21.
  // The pairs leave a gap of one at each blank, so no binding takes in its neighbour.
  const std::pair<int, int> expected[] = {{0, 20}, {21, 36}, {37, 46}};
  for (size_t i = 0; i < 3; ++i) {
    EXPECT_EQ(bindings[i]->pvb_loc.start_pos().char_offset, expected[i].first) << i;
    EXPECT_EQ(bindings[i]->pvb_loc.end_pos().char_offset, expected[i].second) << i;
    // The bindings stand in the source as written, so their locations must be real ones, even for
    // those that follow an `and`.
    EXPECT_FALSE(bindings[i]->pvb_loc.ghost()) << i;
  }
}

// Signature items with `;;` between them; floating text before a `;;` and at the end.
TEST_F(Grammar_actions_test, Interfaces) {
  // The two blanks after a value's name in these dumps are the places of its two missing
  // positions.
  Clflags::locations = false;
  // The `;;` between items leaves no trace, and `[@@i]` before it stays with the first value.
  // `val%e` wraps a signature, not a structure, in a Psig_extension. In the last source the
  // comment ` t ` is apart from the value by a blank line, so it does not document `x`: it becomes
  // an item after it, and ` u `, written after the `;;`, another. The payload of such an attribute
  // is a structure even inside a signature.
  check(entry::interface, {
    {"",
       "[]\n"},
    {"val x : [%t] [@@i] ;; val%e y : [%u]",
       "[\n"
       "  signature_item \n"
       "    Psig_value\n"
       "    value_description \"x\"  \n"
       "      attribute \"i\"\n"
       "        []\n"
       "      core_type \n"
       "        Ptyp_extension \"t\"\n"
       "        []\n"
       "      []\n"
       "  signature_item \n"
       "    Psig_extension \"e\"\n"
       "    [\n"
       "      signature_item \n"
       "        Psig_value\n"
       "        value_description \"y\"  \n"
       "          core_type \n"
       "            Ptyp_extension \"u\"\n"
       "            []\n"
       "          []\n"
       "    ]\n"
       "]\n"},
    {"external f : [%t] = \"a\" \"b\"",
       "[\n"
       "  signature_item \n"
       "    Psig_value\n"
       "    value_description \"f\"  \n"
       "      core_type \n"
       "        Ptyp_extension \"t\"\n"
       "        []\n"
       "      [\n"
       "        \"a\"\n"
       "        \"b\"\n"
       "      ]\n"
       "]\n"},
    {"val x : t\n\n(** t *)\n\n;;\n\n(** u *)",
       "[\n"
       "  signature_item \n"
       "    Psig_value\n"
       "    value_description \"x\"  \n"
       "      core_type \n"
       "        Ptyp_constr \"t\" \n"
       "        []\n"
       "      []\n"
       "  signature_item \n"
       "    Psig_attribute \"tavik.text\"\n"
       "    [\n"
       "      structure_item \n"
       "        Pstr_eval\n"
       "        expression \n"
       "          Pexp_constant PConst_string(\" t \",,None)\n"
       "    ]\n"
       "  signature_item \n"
       "    Psig_attribute \"tavik.text\"\n"
       "    [\n"
       "      structure_item \n"
       "        Pstr_eval\n"
       "        expression \n"
       "          Pexp_constant PConst_string(\" u \",,None)\n"
       "    ]\n"
       "]\n"},
  });
}

// Phrases and directives; a phrase of `;;` alone keeps the floating text before it, and a script
// keeps the floating text before each of its phrases as a phrase of its own.
TEST_F(Grammar_actions_test, ToplevelPhrasesAndScripts) {
  // Applies to both entries checked below, which share this setting.
  Clflags::locations = false;
  // A lone `;;` is a definition without items, not an error. A directive prints its name and then
  // its argument by kind: a string, an integer with its suffix kept (`3l`), a name, or a boolean.
  // `M` and `M.x` are both names, while `true` is a boolean, and `#quit` has no second line as it
  // has no argument. Floating text before a lone `;;` becomes the only item of the phrase.
  check(entry::toplevel_phrase, {
    {";;",
       "Ptop_def\n"
       "  []\n"},
    {"x [@@i];;",
       "Ptop_def\n"
       "  [\n"
       "    structure_item \n"
       "      Pstr_eval\n"
       "        attribute \"i\"\n"
       "          []\n"
       "      expression \n"
       "        Pexp_ident \"x\" \n"
       "  ]\n"},
    {"external f : [%t] = \"p\";;",
       "Ptop_def\n"
       "  [\n"
       "    structure_item \n"
       "      Pstr_primitive\n"
       "      value_description \"f\"  \n"
       "        core_type \n"
       "          Ptyp_extension \"t\"\n"
       "          []\n"
       "        [\n"
       "          \"p\"\n"
       "        ]\n"
       "  ]\n"},
    {"#use \"f.qx\";;",
       "Ptop_dir \"use\"\n"
       "Pdir_string \"f.qx\"\n"},
    {"#n 3l;;",
       "Ptop_dir \"n\"\n"
       "Pdir_int 3l\n"},
    {"#show M.x;;",
       "Ptop_dir \"show\"\n"
       "Pdir_ident \"M.x\"\n"},
    {"#cd M;;",
       "Ptop_dir \"cd\"\n"
       "Pdir_ident \"M\"\n"},
    {"#b true;;",
       "Ptop_dir \"b\"\n"
       "Pdir_bool true\n"},
    {"#quit;;",
       "Ptop_dir \"quit\"\n"},
    {"(** t *)\n\n;;",
       "Ptop_def\n"
       "  [\n"
       "    structure_item \n"
       "      Pstr_attribute \"tavik.text\"\n"
       "      [\n"
       "        structure_item \n"
       "          Pstr_eval\n"
       "          expression \n"
       "            Pexp_constant PConst_string(\" t \",,None)\n"
       "      ]\n"
       "  ]\n"},
  });
  // A script differs from a single phrase in how it treats `;;`: the extra one after `x;;` adds no
  // phrase, where the entry above gives an empty definition. An empty source therefore prints
  // nothing, and the last phrase needs no `;;`. In the third source each floating comment comes
  // out as a definition ahead of its phrase, even before the directive `#d`, which could not hold
  // an item itself.
  check(entry::use_file, {
    {"",
       ""},
    {"x;; ;; #d;; y;; external f : [%t] = \"p\"",
       "Ptop_def\n"
       "  [\n"
       "    structure_item \n"
       "      Pstr_eval\n"
       "      expression \n"
       "        Pexp_ident \"x\" \n"
       "  ]\n"
       "Ptop_dir \"d\"\n"
       "Ptop_def\n"
       "  [\n"
       "    structure_item \n"
       "      Pstr_eval\n"
       "      expression \n"
       "        Pexp_ident \"y\" \n"
       "  ]\n"
       "Ptop_def\n"
       "  [\n"
       "    structure_item \n"
       "      Pstr_primitive\n"
       "      value_description \"f\"  \n"
       "        core_type \n"
       "          Ptyp_extension \"t\"\n"
       "          []\n"
       "        [\n"
       "          \"p\"\n"
       "        ]\n"
       "  ]\n"},
    {"(** t *)\n\nx;;\n\n(** u *)\n\n#d;;",
       "Ptop_def\n"
       "  [\n"
       "    structure_item \n"
       "      Pstr_attribute \"tavik.text\"\n"
       "      [\n"
       "        structure_item \n"
       "          Pstr_eval\n"
       "          expression \n"
       "            Pexp_constant PConst_string(\" t \",,None)\n"
       "      ]\n"
       "  ]\n"
       "Ptop_def\n"
       "  [\n"
       "    structure_item \n"
       "      Pstr_eval\n"
       "      expression \n"
       "        Pexp_ident \"x\" \n"
       "  ]\n"
       "Ptop_def\n"
       "  [\n"
       "    structure_item \n"
       "      Pstr_attribute \"tavik.text\"\n"
       "      [\n"
       "        structure_item \n"
       "          Pstr_eval\n"
       "          expression \n"
       "            Pexp_constant PConst_string(\" u \",,None)\n"
       "      ]\n"
       "  ]\n"
       "Ptop_dir \"d\"\n"},
  });
}

// Reading one phrase where only blanks are left throws End_of_file instead of giving an empty
// phrase or a syntax error, so a caller that reads phrase after phrase can tell the end from a
// lone `;;`.
TEST_F(Grammar_actions_test, EndOfInputInAToplevelPhrase) {
  Lexing::lexbuf lb = Lexing::from_string("  ");
  EXPECT_THROW(Parse::toplevel_phrase(lb), End_of_file);
}

// Items located like their expressions; a list literal under one real node; a local open of a
// record or an array puts the inner node at its brackets, of an override over the whole.
TEST_F(Grammar_actions_test, Locations) {
  // The item for `x` ends at 1 with its expression and does not take in the `;;`; the floating
  // attribute runs from 4 to 10, brackets included.
  check(entry::implementation, {
    {"x;; [@@@f]",
       "[\n"
       "  structure_item (a.qx[1,0+0]..[1,0+1])\n"
       "    Pstr_eval\n"
       "    expression (a.qx[1,0+0]..[1,0+1])\n"
       "      Pexp_ident \"x\" (a.qx[1,0+0]..[1,0+1])\n"
       "  structure_item (a.qx[1,0+4]..[1,0+10])\n"
       "    Pstr_attribute \"f\"\n"
       "    []\n"
       "]\n"},
  });
  // In `((x))` the expression spans the parentheses, 0 to 5, while the identifier keeps its own 2
  // to 3. In `[1; 2]` each ghost cell runs from its element to the closing bracket: 1 to 6, then 4
  // to 6, with the empty list at the bracket itself, 5 to 6; only the outer node, 0 to 6, is real.
  // For the opens, the record in `M.{x = 1}` starts at its brace, 2 to 9, while the override in
  // `M.{< x = 1 >}` has the range of the whole, 0 to 13.
  check(entry::expression, {
    {"((x))",
       "expression (a.qx[1,0+0]..[1,0+5])\n"
       "  Pexp_ident \"x\" (a.qx[1,0+2]..[1,0+3])\n"},
    {"[1; 2]",
       "expression (a.qx[1,0+0]..[1,0+6])\n"
       "  Pexp_construct \"::\" (a.qx[1,0+1]..[1,0+6]) ghost\n"
       "  Some\n"
       "    expression (a.qx[1,0+1]..[1,0+6]) ghost\n"
       "      Pexp_tuple\n"
       "      [\n"
       "        expression (a.qx[1,0+1]..[1,0+2])\n"
       "          Pexp_constant PConst_int (1,None)\n"
       "        expression (a.qx[1,0+4]..[1,0+6]) ghost\n"
       "          Pexp_construct \"::\" (a.qx[1,0+4]..[1,0+6]) ghost\n"
       "          Some\n"
       "            expression (a.qx[1,0+4]..[1,0+6]) ghost\n"
       "              Pexp_tuple\n"
       "              [\n"
       "                expression (a.qx[1,0+4]..[1,0+5])\n"
       "                  Pexp_constant PConst_int (2,None)\n"
       "                expression (a.qx[1,0+5]..[1,0+6]) ghost\n"
       "                  Pexp_construct \"[]\" (a.qx[1,0+5]..[1,0+6]) ghost\n"
       "                  None\n"
       "              ]\n"
       "      ]\n"},
    {"M.{< x = 1 >}",
       "expression (a.qx[1,0+0]..[1,0+13])\n"
       "  Pexp_open Fresh\n"
       "  module_expr (a.qx[1,0+0]..[1,0+1])\n"
       "    Pmod_ident \"M\" (a.qx[1,0+0]..[1,0+1])\n"
       "  expression (a.qx[1,0+0]..[1,0+13])\n"
       "    Pexp_override\n"
       "    [\n"
       "      <override> \"x\" (a.qx[1,0+5]..[1,0+6])\n"
       "        expression (a.qx[1,0+9]..[1,0+10])\n"
       "          Pexp_constant PConst_int (1,None)\n"
       "    ]\n"},
    {"M.{x = 1}",
       "expression (a.qx[1,0+0]..[1,0+9])\n"
       "  Pexp_open Fresh\n"
       "  module_expr (a.qx[1,0+0]..[1,0+1])\n"
       "    Pmod_ident \"M\" (a.qx[1,0+0]..[1,0+1])\n"
       "  expression (a.qx[1,0+2]..[1,0+9])\n"
       "    Pexp_record\n"
       "    [\n"
       "      \"x\" (a.qx[1,0+3]..[1,0+4])\n"
       "        expression (a.qx[1,0+7]..[1,0+8])\n"
       "          Pexp_constant PConst_int (1,None)\n"
       "    ]\n"
       "    None\n"},
    {"M.[]",
       "expression (a.qx[1,0+0]..[1,0+4])\n"
       "  Pexp_open Fresh\n"
       "  module_expr (a.qx[1,0+0]..[1,0+1])\n"
       "    Pmod_ident \"M\" (a.qx[1,0+0]..[1,0+1])\n"
       "  expression (a.qx[1,0+2]..[1,0+4])\n"
       "    Pexp_construct \"[]\" (a.qx[1,0+2]..[1,0+4])\n"
       "    None\n"},
  });
}

// (e) moves e to the parentheses and keeps its earlier real locations, the latest first.
TEST_F(Grammar_actions_test, ParenthesesPushTheEarlierLocations) {
  // Two pairs of parentheses around a name at offset 2, so the same node is moved twice: from 2 to
  // 1 and then to 0.
  Lexing::lexbuf lb = Lexing::from_string("((x))");
  const Parsetree::expression* e = Parse::expression(lb);
  // The node is now at the outer parenthesis.
  EXPECT_EQ(e->pexp_loc.start_pos().char_offset, 0);
  // One entry for each pair of parentheses; the indexing below relies on it.
  ASSERT_EQ(e->pexp_loc_stack.size(), 2u);
  // The inner parenthesis, the last place left behind, comes first, and the bare name at offset 2
  // after it. The present location is not on the stack.
  EXPECT_EQ(e->pexp_loc_stack[0].start_pos().char_offset, 1);
  EXPECT_EQ(e->pexp_loc_stack[1].start_pos().char_offset, 2);
}

// ---- Attributes, identifiers, constants and atomic expressions ----

// Long identifiers through the entries that read them alone.
std::string name_of(const Longident::t* id) {
  // Rebuilds the text by recursion: a dotted name prints its prefix and then its last part, an
  // application prints both of its sides. `F(G(X)).M` is a dot over an application whose argument
  // is an application too. Names are written as stored, so `M.( + )` gives `M.+`, with the blanks
  // and parentheses gone.
  switch (id->kind) {
    case Longident::Lid_simple::kind_v: return as<Longident::Lid_simple>(id)->name.str();
    case Longident::Lid_dot::kind_v: {
      const auto* d = as<Longident::Lid_dot>(id);
      return name_of(d->prefix) + "." + d->name.str();
    }
    case Longident::Lid_apply::kind_v: {
      const auto* a = as<Longident::Lid_apply>(id);
      return name_of(a->functor) + "(" + name_of(a->argument) + ")";
    }
  }
  // Stands for a kind that is none of the three above; it equals no expected name, so such a node
  // would fail the comparison.
  return "?";
}

// Each entry reads a whole identifier of its own sort: values, constructors, types, module paths
// with or without applications, and the general one that takes several of these. The symbols `[]`,
// `()` and `(::)` count as names as well.
TEST_F(Grammar_actions_test, LongIdentifiers) {
  const struct {
    // The entries share one signature, so the loop below can call them through a plain function
    // pointer and a new case is one more row.
    const Longident::t* (*entry)(Lexing::lexbuf&);
    std::string_view source, expected;
  } cases[] = {
      {Parse::longident, "M.( + )", "M.+"},
      {Parse::longident, "M.(::)", "M.::"},
      {Parse::longident, "[]", "[]"},
      {Parse::longident, "F(X).y", "F(X).y"},
      {Parse::val_ident, "M.N.x", "M.N.x"},
      {Parse::constr_ident, "M.(::)", "M.::"},
      {Parse::constr_ident, "()", "()"},
      {Parse::simple_module_path, "M.N", "M.N"},
      {Parse::extended_module_path, "F(G(X)).M", "F(G(X)).M"},
      {Parse::type_ident, "F(X).s", "F(X).s"},
  };
  for (const auto& c : cases) {
    // Each case gets a buffer of its own, since reading moves through the buffer.
    Lexing::lexbuf lb = Lexing::from_string(std::string(c.source));
    // The source is added to the message because the cases share this one line, which alone would
    // not tell them apart.
    EXPECT_EQ(name_of(c.entry(lb)), c.expected) << c.source;
  }
}

// Without applicative functors an application in a path is refused, at the whole application.
TEST_F(Grammar_actions_test, ApplicativePathsSwitchedOff) {
  // Has to be set before the parse, which is where the application is refused.
  Clflags::applicative_functors = false;
  Lexing::lexbuf lb = Lexing::from_string("F(X).M");
  // Written out instead of using EXPECT_THROW, because the contents of the error are checked as
  // well as its type.
  try {
    Parse::extended_module_path(lb);
    // Reached only when the parse returns normally, which here is the failure.
    ADD_FAILURE() << "accepted";
  } catch (const Syntaxerr::Error& e) {
    // The error holds one of several alternatives, and get_if gives null when it is another one;
    // the ASSERT then ends the test before the pointer is used.
    const auto* u = std::get_if<Syntaxerr::Unsupported_applicative_path>(&e.err());
    ASSERT_NE(u, nullptr);
    // The range 0 to 4 is `F(X)`: the application with its argument, without the `.M` that follows
    // it.
    EXPECT_EQ(u->loc.start_pos().char_offset, 0);
    EXPECT_EQ(u->loc.end_pos().char_offset, 4);
  }
}

// Covers what may stand after the `@` or `%` signs: a name of several words, keywords among them,
// and then the kinds of payload other than patterns, which PatternSignatureAndQuotedPayloads takes
// up.
TEST_F(Grammar_actions_test, AttributeAndExtensionNames) {
  // The name's own position is checked on the tree in AttributeIdsTakeEveryKeyword, not here.
  Clflags::locations = false;
  // The name is one string with its dots, `and.type.Foo.x`, not a path of modules. After a colon a
  // type is dumped as a core_type by itself; a colon with nothing after it gives an empty list,
  // the same dump as a name without a payload. Without a colon the payload is a structure, so `x`
  // appears as an item that evaluates an expression.
  check(entry::implementation, {
    {"[@@@and.type.Foo.x] [@@@with] [%%let.in]",
       "[\n"
       "  structure_item \n"
       "    Pstr_attribute \"and.type.Foo.x\"\n"
       "    []\n"
       "  structure_item \n"
       "    Pstr_attribute \"with\"\n"
       "    []\n"
       "  structure_item \n"
       "    Pstr_extension \"let.in\"\n"
       "    []\n"
       "]\n"},
    {"[@@@a: [%t]] [@@@b:] [@@@c x]",
       "[\n"
       "  structure_item \n"
       "    Pstr_attribute \"a\"\n"
       "    core_type \n"
       "      Ptyp_extension \"t\"\n"
       "      []\n"
       "  structure_item \n"
       "    Pstr_attribute \"b\"\n"
       "    []\n"
       "  structure_item \n"
       "    Pstr_attribute \"c\"\n"
       "    [\n"
       "      structure_item \n"
       "        Pstr_eval\n"
       "        expression \n"
       "          Pexp_ident \"x\" \n"
       "    ]\n"
       "]\n"},
  });
}

// Checks which node each name or literal becomes, and which parts of its spelling survive into the
// tree.
TEST_F(Grammar_actions_test, IdentifiersAndConstants) {
  // None of these nodes needs its position to be told apart.
  Clflags::locations = false;
  // Operators in parentheses are identifiers without the blanks, including index operators such as
  // `.%{;..}<-`. `(::)` and `true` are constructors although they do not begin with a capital, and
  // `None` below them says they have no argument. A number keeps its text, so `1.5e3` is not
  // evaluated, and its suffix is split off: `1l` is `1` with `Some l`. The character is dumped by
  // its code in hexadecimal, 63 for `c`. A quoted string records its delimiter, `Some "x"`, where
  // an ordinary one has `None`.
  check(entry::expression, {
    {"M.N.x",
       "expression \n"
       "  Pexp_ident \"M.N.x\" \n"},
    {"M.( + )",
       "expression \n"
       "  Pexp_ident \"M.+\" \n"},
    {"( mod )",
       "expression \n"
       "  Pexp_ident \"mod\" \n"},
    {"( .%{;..}<- )",
       "expression \n"
       "  Pexp_ident \".%{;..}<-\" \n"},
    {"( let* )",
       "expression \n"
       "  Pexp_ident \"let*\" \n"},
    {"(::)",
       "expression \n"
       "  Pexp_construct \"::\" \n"
       "  None\n"},
    {"M.(::)",
       "expression \n"
       "  Pexp_construct \"M.::\" \n"
       "  None\n"},
    {"true",
       "expression \n"
       "  Pexp_construct \"true\" \n"
       "  None\n"},
    {"M.C",
       "expression \n"
       "  Pexp_construct \"M.C\" \n"
       "  None\n"},
    {"`A",
       "expression \n"
       "  Pexp_variant \"A\"\n"
       "  None\n"},
    {"1l",
       "expression \n"
       "  Pexp_constant PConst_int (1,Some l)\n"},
    {"'c'",
       "expression \n"
       "  Pexp_constant PConst_char 63\n"},
    {"\"s\"",
       "expression \n"
       "  Pexp_constant PConst_string(\"s\",,None)\n"},
    {"{x|q|x}",
       "expression \n"
       "  Pexp_constant PConst_string (\"q\",,Some \"x\")\n"},
    {"1.5e3",
       "expression \n"
       "  Pexp_constant PConst_float (1.5e3,None)\n"},
  });
}

// Many of these forms have no node of their own and are rewritten by the grammar: indexing and
// prefix or infix operators into applications, `begin ... end` into the expression it holds, and a
// field written alone into a field with a value of the same name.
TEST_F(Grammar_actions_test, AtomicExpressions) {
  // Indexing and Locations repeat some of these sources with positions; here it is the choice of
  // node that counts.
  Clflags::locations = false;
  // `a.%(i; j)` calls another operator than `a.%(i)`: its name gains `;..` and its indices go into
  // one array. With a module path the name is that path, a dot and the operator, hence the two
  // dots in `M..%{}`. In `{x; M.y : [%t]; z = 1}` the field `M.y` without a value stands for the
  // variable `y`, its last part, and the type is put on that value. `begin end` is the unit
  // constructor, while `begin [@a] x [@b] end` leaves both attributes on `x` itself, in that
  // order. For `begin%e` the attribute stays on the expression inside the extension.
  check(entry::expression, {
    {"a.(i)",
       "expression \n"
       "  Pexp_apply\n"
       "  expression \n"
       "    Pexp_ident \"Array.get\" \n"
       "  [\n"
       "    <arg>\n"
       "    Nolabel\n"
       "      expression \n"
       "        Pexp_ident \"a\" \n"
       "    <arg>\n"
       "    Nolabel\n"
       "      expression \n"
       "        Pexp_ident \"i\" \n"
       "  ]\n"},
    {"s.[i]",
       "expression \n"
       "  Pexp_apply\n"
       "  expression \n"
       "    Pexp_ident \"String.get\" \n"
       "  [\n"
       "    <arg>\n"
       "    Nolabel\n"
       "      expression \n"
       "        Pexp_ident \"s\" \n"
       "    <arg>\n"
       "    Nolabel\n"
       "      expression \n"
       "        Pexp_ident \"i\" \n"
       "  ]\n"},
    {"a.{i}",
       "expression \n"
       "  Pexp_apply\n"
       "  expression \n"
       "    Pexp_ident \"Bigarray.Array1.get\" \n"
       "  [\n"
       "    <arg>\n"
       "    Nolabel\n"
       "      expression \n"
       "        Pexp_ident \"a\" \n"
       "    <arg>\n"
       "    Nolabel\n"
       "      expression \n"
       "        Pexp_ident \"i\" \n"
       "  ]\n"},
    {"a.%(i)",
       "expression \n"
       "  Pexp_apply\n"
       "  expression \n"
       "    Pexp_ident \".%()\" \n"
       "  [\n"
       "    <arg>\n"
       "    Nolabel\n"
       "      expression \n"
       "        Pexp_ident \"a\" \n"
       "    <arg>\n"
       "    Nolabel\n"
       "      expression \n"
       "        Pexp_ident \"i\" \n"
       "  ]\n"},
    {"a.%(i; j)",
       "expression \n"
       "  Pexp_apply\n"
       "  expression \n"
       "    Pexp_ident \".%(;..)\" \n"
       "  [\n"
       "    <arg>\n"
       "    Nolabel\n"
       "      expression \n"
       "        Pexp_ident \"a\" \n"
       "    <arg>\n"
       "    Nolabel\n"
       "      expression \n"
       "        Pexp_array\n"
       "        [\n"
       "          expression \n"
       "            Pexp_ident \"i\" \n"
       "          expression \n"
       "            Pexp_ident \"j\" \n"
       "        ]\n"
       "  ]\n"},
    {"a.M.%{i}",
       "expression \n"
       "  Pexp_apply\n"
       "  expression \n"
       "    Pexp_ident \"M..%{}\" \n"
       "  [\n"
       "    <arg>\n"
       "    Nolabel\n"
       "      expression \n"
       "        Pexp_ident \"a\" \n"
       "    <arg>\n"
       "    Nolabel\n"
       "      expression \n"
       "        Pexp_ident \"i\" \n"
       "  ]\n"},
    {"[||]",
       "expression \n"
       "  Pexp_array\n"
       "  []\n"},
    {"[|1; 2|]",
       "expression \n"
       "  Pexp_array\n"
       "  [\n"
       "    expression \n"
       "      Pexp_constant PConst_int (1,None)\n"
       "    expression \n"
       "      Pexp_constant PConst_int (2,None)\n"
       "  ]\n"},
    {"{x; M.y : [%t]; z = 1}",
       "expression \n"
       "  Pexp_record\n"
       "  [\n"
       "    \"x\" \n"
       "      expression \n"
       "        Pexp_ident \"x\" \n"
       "    \"M.y\" \n"
       "      expression \n"
       "        Pexp_constraint\n"
       "        expression \n"
       "          Pexp_ident \"y\" \n"
       "        core_type \n"
       "          Ptyp_extension \"t\"\n"
       "          []\n"
       "    \"z\" \n"
       "      expression \n"
       "        Pexp_constant PConst_int (1,None)\n"
       "  ]\n"
       "  None\n"},
    {"{r with x = 1}",
       "expression \n"
       "  Pexp_record\n"
       "  [\n"
       "    \"x\" \n"
       "      expression \n"
       "        Pexp_constant PConst_int (1,None)\n"
       "  ]\n"
       "  Some\n"
       "    expression \n"
       "      Pexp_ident \"r\" \n"},
    {"{< x; y = 1 >}",
       "expression \n"
       "  Pexp_override\n"
       "  [\n"
       "    <override> \"x\" \n"
       "      expression \n"
       "        Pexp_ident \"x\" \n"
       "    <override> \"y\" \n"
       "      expression \n"
       "        Pexp_constant PConst_int (1,None)\n"
       "  ]\n"},
    {"M.(x)",
       "expression \n"
       "  Pexp_open Fresh\n"
       "  module_expr \n"
       "    Pmod_ident \"M\" \n"
       "  expression \n"
       "    Pexp_ident \"x\" \n"},
    {"M.()",
       "expression \n"
       "  Pexp_open Fresh\n"
       "  module_expr \n"
       "    Pmod_ident \"M\" \n"
       "  expression \n"
       "    Pexp_construct \"()\" \n"
       "    None\n"},
    {"M.[]",
       "expression \n"
       "  Pexp_open Fresh\n"
       "  module_expr \n"
       "    Pmod_ident \"M\" \n"
       "  expression \n"
       "    Pexp_construct \"[]\" \n"
       "    None\n"},
    {"M.{< x >}",
       "expression \n"
       "  Pexp_open Fresh\n"
       "  module_expr \n"
       "    Pmod_ident \"M\" \n"
       "  expression \n"
       "    Pexp_override\n"
       "    [\n"
       "      <override> \"x\" \n"
       "        expression \n"
       "          Pexp_ident \"x\" \n"
       "    ]\n"},
    {"M.{x = 1}",
       "expression \n"
       "  Pexp_open Fresh\n"
       "  module_expr \n"
       "    Pmod_ident \"M\" \n"
       "  expression \n"
       "    Pexp_record\n"
       "    [\n"
       "      \"x\" \n"
       "        expression \n"
       "          Pexp_constant PConst_int (1,None)\n"
       "    ]\n"
       "    None\n"},
    {"M.[|1|]",
       "expression \n"
       "  Pexp_open Fresh\n"
       "  module_expr \n"
       "    Pmod_ident \"M\" \n"
       "  expression \n"
       "    Pexp_array\n"
       "    [\n"
       "      expression \n"
       "        Pexp_constant PConst_int (1,None)\n"
       "    ]\n"},
    {"begin x end",
       "expression \n"
       "  Pexp_ident \"x\" \n"},
    {"begin [@a] x [@b] end",
       "expression \n"
       "  attribute \"a\"\n"
       "    []\n"
       "  attribute \"b\"\n"
       "    []\n"
       "  Pexp_ident \"x\" \n"},
    {"begin end",
       "expression \n"
       "  Pexp_construct \"()\" \n"
       "  None\n"},
    {"begin%e [@a] x end",
       "expression \n"
       "  Pexp_extension \"e\"\n"
       "  [\n"
       "    structure_item \n"
       "      Pstr_eval\n"
       "      expression \n"
       "        attribute \"a\"\n"
       "          []\n"
       "        Pexp_ident \"x\" \n"
       "  ]\n"},
    {"(x : [%t])",
       "expression \n"
       "  Pexp_constraint\n"
       "  expression \n"
       "    Pexp_ident \"x\" \n"
       "  core_type \n"
       "    Ptyp_extension \"t\"\n"
       "    []\n"},
    {"!x",
       "expression \n"
       "  Pexp_apply\n"
       "  expression \n"
       "    Pexp_ident \"!\" \n"
       "  [\n"
       "    <arg>\n"
       "    Nolabel\n"
       "      expression \n"
       "        Pexp_ident \"x\" \n"
       "  ]\n"},
    {"x#m",
       "expression \n"
       "  Pexp_send \"m\"\n"
       "  expression \n"
       "    Pexp_ident \"x\" \n"},
    {"x ## y",
       "expression \n"
       "  Pexp_apply\n"
       "  expression \n"
       "    Pexp_ident \"##\" \n"
       "  [\n"
       "    <arg>\n"
       "    Nolabel\n"
       "      expression \n"
       "        Pexp_ident \"x\" \n"
       "    <arg>\n"
       "    Nolabel\n"
       "      expression \n"
       "        Pexp_ident \"y\" \n"
       "  ]\n"},
    {"r.M.f",
       "expression \n"
       "  Pexp_field\n"
       "  expression \n"
       "    Pexp_ident \"r\" \n"
       "  \"M.f\" \n"},
    {"new%e M.c",
       "expression \n"
       "  Pexp_extension \"e\"\n"
       "  [\n"
       "    structure_item \n"
       "      Pstr_eval\n"
       "      expression \n"
       "        Pexp_new \"M.c\" \n"
       "  ]\n"},
    {"[%e]",
       "expression \n"
       "  Pexp_extension \"e\"\n"
       "  []\n"},
    {"{%q|s|}",
       "expression \n"
       "  Pexp_extension \"q\"\n"
       "  [\n"
       "    structure_item \n"
       "      Pstr_eval\n"
       "      expression \n"
       "        Pexp_constant PConst_string (\"s\",,Some \"\")\n"
       "  ]\n"},
  });
}

// A sign glues "-" to the literal's text, keeping the modifier, or is dropped; the constant spans
// the sign.
TEST_F(Grammar_actions_test, SignedConstantsInPatterns) {
  // Both sources give a range from 0 to 2, although the text of the second constant is just `1`:
  // the `+` is lost from the value but not from the position.
  check(entry::pattern, {
    {"-1",
       "pattern (a.qx[1,0+0]..[1,0+2])\n"
       "  Ppat_constant PConst_int (-1,None)\n"},
    {"+1",
       "pattern (a.qx[1,0+0]..[1,0+2])\n"
       "  Ppat_constant PConst_int (1,None)\n"},
  });
  // The span has been settled by the two sources above; what follows varies the literal.
  Clflags::locations = false;
  // The sign is added to the text and nothing is computed: `-0x1L` stays hexadecimal as `-0x1`,
  // with `L` kept apart as its suffix, and `-1.5e3` keeps its exponent. In an interval each end
  // has its own sign, so `-1 .. +2` runs from `-1` to `2`.
  check(entry::pattern, {
    {"+1.5",
       "pattern \n"
       "  Ppat_constant PConst_float (1.5,None)\n"},
    {"-1.5e3",
       "pattern \n"
       "  Ppat_constant PConst_float (-1.5e3,None)\n"},
    {"-1l",
       "pattern \n"
       "  Ppat_constant PConst_int (-1,Some l)\n"},
    {"-1n",
       "pattern \n"
       "  Ppat_constant PConst_int (-1,Some n)\n"},
    {"-0x1L",
       "pattern \n"
       "  Ppat_constant PConst_int (-0x1,Some L)\n"},
    {"-1 .. +2",
       "pattern \n"
       "  Ppat_interval PConst_int (-1,None)..PConst_int (2,None)\n"},
  });
}

// `?` takes a pattern with an optional guard, `:` a signature; a quoted extension item holds its
// contents as a ghost string constant over the whole token.
TEST_F(Grammar_actions_test, PatternSignatureAndQuotedPayloads) {
  // The pattern is at 5 to 6 and the guard at 12 to 13, each at its own place in the source. The
  // guard is printed under `<when>`, beside the pattern and not inside it.
  check(entry::expression, {
    {"[%x? p when e]",
       "expression (a.qx[1,0+0]..[1,0+14])\n"
       "  Pexp_extension \"x\"\n"
       "  pattern (a.qx[1,0+5]..[1,0+6])\n"
       "    Ppat_var \"p\" (a.qx[1,0+5]..[1,0+6])\n"
       "  <when>\n"
       "    expression (a.qx[1,0+12]..[1,0+13])\n"
       "      Pexp_ident \"e\" (a.qx[1,0+12]..[1,0+13])\n"},
  });
  // The token has 11 characters, and the item, the evaluation inside it and the constant all span
  // 0 to 11; the last two are ghost because nobody wrote them as such. The string also records
  // where its contents stand, 7 to 8, between the two bars. That inner position is separate from
  // the one of the expression.
  check(entry::implementation, {
    {"{%%q x|s|x}",
       "[\n"
       "  structure_item (a.qx[1,0+0]..[1,0+11])\n"
       "    Pstr_extension \"q\"\n"
       "    [\n"
       "      structure_item (a.qx[1,0+0]..[1,0+11]) ghost\n"
       "        Pstr_eval\n"
       "        expression (a.qx[1,0+0]..[1,0+11]) ghost\n"
       "          Pexp_constant PConst_string (\"s\",(a.qx[1,0+7]..[1,0+8]),Some \"x\")\n"
       "    ]\n"
       "]\n"},
  });
  // The remaining payloads are compared by shape alone.
  Clflags::locations = false;
  // The same payloads at the level of items, with `%%` and `@@@`. A pattern without a guard has no
  // `<when>` part. The tuple shows that a whole pattern is read, not just a name. In the last
  // source the colon is followed by `val`, so the payload is a signature with one item, whereas
  // `[@@@a: [%t]]` in AttributeAndExtensionNames has a type after its colon.
  check(entry::implementation, {
    {"[%%x? p] [%%x? p when e] [@@@x? (a, _)] [%%x: val y : t]",
       "[\n"
       "  structure_item \n"
       "    Pstr_extension \"x\"\n"
       "    pattern \n"
       "      Ppat_var \"p\" \n"
       "  structure_item \n"
       "    Pstr_extension \"x\"\n"
       "    pattern \n"
       "      Ppat_var \"p\" \n"
       "    <when>\n"
       "      expression \n"
       "        Pexp_ident \"e\" \n"
       "  structure_item \n"
       "    Pstr_attribute \"x\"\n"
       "    pattern \n"
       "      Ppat_tuple\n"
       "      [\n"
       "        pattern \n"
       "          Ppat_var \"a\" \n"
       "        pattern \n"
       "          Ppat_any\n"
       "      ]\n"
       "  structure_item \n"
       "    Pstr_extension \"x\"\n"
       "    [\n"
       "      signature_item \n"
       "        Psig_value\n"
       "        value_description \"y\"  \n"
       "          core_type \n"
       "            Ptyp_constr \"t\" \n"
       "            []\n"
       "          []\n"
       "    ]\n"
       "]\n"},
  });
}

// Every keyword is a word of an attribute identifier; the operator keywords are not. The name is
// located over all its words.
TEST_F(Grammar_actions_test, AttributeIdsTakeEveryKeyword) {
  // Words such as `mod` and `lor` are left out: they are operators, and the errors further down
  // show them refused. `or` is in the list although OperatorNames also reads it as an operator. A
  // keyword added to the language is covered only once it is added here.
  static constexpr std::string_view keywords[] = {
      "and", "as", "assert", "begin", "class", "constraint", "do", "done", "downto", "else", "end",
      "exception", "external", "false", "for", "fun", "function", "functor", "if", "in", "include",
      "inherit", "initializer", "lazy", "let", "match", "method", "module", "mutable", "new",
      "nonrec", "object", "of", "open", "or", "private", "rec", "sig", "struct", "then", "to",
      "true", "try", "type", "val", "virtual", "when", "while", "with"};
  // Joins the words into one long identifier, `and.as.assert` and so on, so a single parse covers
  // the whole list and also shows that a keyword may stand both first and after a dot.
  std::string id;
  for (std::string_view k : keywords) {
    // Puts the dot before each word but the first, so the identifier neither begins nor ends with
    // one.
    if (!id.empty()) id += '.';
    id += k;
  }
  Clflags::locations = false;
  // The expected dump is built from the same string, so the list above is the only place to
  // change. The second attribute mixes capitals and small letters, showing that the case of a word
  // does not matter to its place in the name.
  EXPECT_EQ(parsed(entry::implementation, "[@@@" + id + "] [@@@A.b.C]"),
            "[\n"
            "  structure_item \n"
            "    Pstr_attribute \"" + id + "\"\n"
            "    []\n"
            "  structure_item \n"
            "    Pstr_attribute \"A.b.C\"\n"
            "    []\n"
            "]\n");
  // The error covers the refused word alone: 4 to 7 for `mod` after `[@@@`, and 6 to 9 for `lor`,
  // which is refused after a dot as well. Reports keep their positions although Clflags::locations
  // is off here; that flag concerns the dump.
  check(entry::implementation, {
    {"[@@@mod]",
       "File \"a.qx\", line 1, characters 4-7:\n"
       "Error: Syntax error\n"},
    {"[@@@x.lor]",
       "File \"a.qx\", line 1, characters 6-9:\n"
       "Error: Syntax error\n"},
  });
  // The two blanks before the last dot are deliberate input: they separate the length of the
  // stored name from the length of its source range.
  Lexing::lexbuf lb = Lexing::from_string("x [@foo.when  .Bar]");
  const Parsetree::expression* e = Parse::expression(lb);
  // The attribute is read by index below, so the test must stop here if there is none.
  ASSERT_EQ(e->pexp_attributes.size(), 1u);
  const auto& name = e->pexp_attributes[0]->attr_name;
  // The name is joined from its words without the blanks, 12 characters, while its range covers
  // 14: from `foo` at 4 to the end of `Bar` at 18. The range cannot be worked out from the length
  // of the name.
  EXPECT_EQ(name.txt, "foo.when.Bar");
  EXPECT_EQ(name.loc.start_pos().char_offset, 4);
  EXPECT_EQ(name.loc.end_pos().char_offset, 18);
}

// Every form of operator name, in parentheses.
TEST_F(Grammar_actions_test, OperatorNames) {
  // One row or more for each class of operator token: prefix, binding, the infix levels, the words
  // and the index operators with their `;..` and `<-` variants. The blanks inside the parentheses
  // matter for `*` and `**`, because `(*` opens a comment.
  const struct {
    std::string_view source, name;
  } cases[] = {
      {"( ~- )", "~-"},   {"( !~ )", "!~"}, {"( let* )", "let*"}, {"( and+ )", "and+"},
      {"( ## )", "##"},   {"( <> )", "<>"}, {"( @@ )", "@@"},     {"( +! )", "+!"},
      {"( mod )", "mod"}, {"( / )", "/"},   {"( ** )", "**"},     {"( lsl )", "lsl"},
      {"( ! )", "!"},     {"( + )", "+"},   {"( +. )", "+."},     {"( += )", "+="},
      {"( - )", "-"},     {"( -. )", "-."}, {"( * )", "*"},       {"( % )", "%"},
      {"( = )", "="},     {"( < )", "<"},   {"( > )", ">"},       {"( or )", "or"},
      {"( || )", "||"},   {"( & )", "&"},   {"( && )", "&&"},     {"( := )", ":="},
      {"( .%() )", ".%()"},       {"( .%(;..)<- )", ".%(;..)<-"}, {"( .%[] )", ".%[]"},
      {"( .%[;..] )", ".%[;..]"}, {"( .%[]<- )", ".%[]<-"},       {"( .%{} )", ".%{}"},
      {"( .%{;..} )", ".%{;..}"}, {"( .+{}<- )", ".+{}<-"},
  };
  // The expected text below is put together for dumps without positions.
  Clflags::locations = false;
  // Each name must come out as a plain identifier, as stored, without its parentheses. The source
  // is shown on failure since all rows share the same check.
  for (const auto& c : cases)
    EXPECT_EQ(parsed(entry::expression, c.source), "expression \n  Pexp_ident \"" + std::string(c.name) + "\" \n")
        << c.source;
}

// Braces choose the bigarray module by the number of indices (a tuple in parentheses counts as
// its components; four or more go in one ghost array); a sequence is one index; assignments call
// the setters with the value last; user operators of a module path; a user operator with several
// indices takes them in one array over the whole expression.
TEST_F(Grammar_actions_test, Indexing) {
  // The function is not written in the source, so its identifier is ghost and takes the range of
  // the whole expression, while the array and the indices keep their own places. With four indices
  // in braces the array that gathers them is ghost as well, 0 to 14. The array made for a user
  // operator such as `a.%[i; j]` also spans the whole, 0 to 9, but is a real node: the two forms
  // differ on purpose in these expectations.
  check(entry::expression, {
    {"a.(i)",
       "expression (a.qx[1,0+0]..[1,0+5])\n"
       "  Pexp_apply\n"
       "  expression (a.qx[1,0+0]..[1,0+5]) ghost\n"
       "    Pexp_ident \"Array.get\" (a.qx[1,0+0]..[1,0+5]) ghost\n"
       "  [\n"
       "    <arg>\n"
       "    Nolabel\n"
       "      expression (a.qx[1,0+0]..[1,0+1])\n"
       "        Pexp_ident \"a\" (a.qx[1,0+0]..[1,0+1])\n"
       "    <arg>\n"
       "    Nolabel\n"
       "      expression (a.qx[1,0+3]..[1,0+4])\n"
       "        Pexp_ident \"i\" (a.qx[1,0+3]..[1,0+4])\n"
       "  ]\n"},
    {"a.{i, j, k, l}",
       "expression (a.qx[1,0+0]..[1,0+14])\n"
       "  Pexp_apply\n"
       "  expression (a.qx[1,0+0]..[1,0+14]) ghost\n"
       "    Pexp_ident \"Bigarray.Genarray.get\" (a.qx[1,0+0]..[1,0+14]) ghost\n"
       "  [\n"
       "    <arg>\n"
       "    Nolabel\n"
       "      expression (a.qx[1,0+0]..[1,0+1])\n"
       "        Pexp_ident \"a\" (a.qx[1,0+0]..[1,0+1])\n"
       "    <arg>\n"
       "    Nolabel\n"
       "      expression (a.qx[1,0+0]..[1,0+14]) ghost\n"
       "        Pexp_array\n"
       "        [\n"
       "          expression (a.qx[1,0+3]..[1,0+4])\n"
       "            Pexp_ident \"i\" (a.qx[1,0+3]..[1,0+4])\n"
       "          expression (a.qx[1,0+6]..[1,0+7])\n"
       "            Pexp_ident \"j\" (a.qx[1,0+6]..[1,0+7])\n"
       "          expression (a.qx[1,0+9]..[1,0+10])\n"
       "            Pexp_ident \"k\" (a.qx[1,0+9]..[1,0+10])\n"
       "          expression (a.qx[1,0+12]..[1,0+13])\n"
       "            Pexp_ident \"l\" (a.qx[1,0+12]..[1,0+13])\n"
       "        ]\n"
       "  ]\n"},
    {"a.%[i; j]",
       "expression (a.qx[1,0+0]..[1,0+9])\n"
       "  Pexp_apply\n"
       "  expression (a.qx[1,0+0]..[1,0+9]) ghost\n"
       "    Pexp_ident \".%[;..]\" (a.qx[1,0+0]..[1,0+9]) ghost\n"
       "  [\n"
       "    <arg>\n"
       "    Nolabel\n"
       "      expression (a.qx[1,0+0]..[1,0+1])\n"
       "        Pexp_ident \"a\" (a.qx[1,0+0]..[1,0+1])\n"
       "    <arg>\n"
       "    Nolabel\n"
       "      expression (a.qx[1,0+0]..[1,0+9])\n"
       "        Pexp_array\n"
       "        [\n"
       "          expression (a.qx[1,0+4]..[1,0+5])\n"
       "            Pexp_ident \"i\" (a.qx[1,0+4]..[1,0+5])\n"
       "          expression (a.qx[1,0+7]..[1,0+8])\n"
       "            Pexp_ident \"j\" (a.qx[1,0+7]..[1,0+8])\n"
       "        ]\n"
       "  ]\n"},
  });
  // The sources below vary the function chosen and the order of its arguments, which the dump
  // shows without positions.
  Clflags::locations = false;
  // Two indices choose Array2 and three choose Array3, each index being an argument of its own,
  // and `(i, j)` gives the same tree as `i, j`. In `a.(i; j)` the `;` builds a sequence, so
  // Array.get still has two arguments. An assignment changes `get` to `set`, or adds `<-` to the
  // name of a user operator, and puts the value after the indices: `a.{i, j} <- v` has four
  // arguments. A longer path goes in front of the operator whole, as in `M.N..%[]`.
  check(entry::expression, {
    {"a.{i, j}",
       "expression \n"
       "  Pexp_apply\n"
       "  expression \n"
       "    Pexp_ident \"Bigarray.Array2.get\" \n"
       "  [\n"
       "    <arg>\n"
       "    Nolabel\n"
       "      expression \n"
       "        Pexp_ident \"a\" \n"
       "    <arg>\n"
       "    Nolabel\n"
       "      expression \n"
       "        Pexp_ident \"i\" \n"
       "    <arg>\n"
       "    Nolabel\n"
       "      expression \n"
       "        Pexp_ident \"j\" \n"
       "  ]\n"},
    {"a.{(i, j)}",
       "expression \n"
       "  Pexp_apply\n"
       "  expression \n"
       "    Pexp_ident \"Bigarray.Array2.get\" \n"
       "  [\n"
       "    <arg>\n"
       "    Nolabel\n"
       "      expression \n"
       "        Pexp_ident \"a\" \n"
       "    <arg>\n"
       "    Nolabel\n"
       "      expression \n"
       "        Pexp_ident \"i\" \n"
       "    <arg>\n"
       "    Nolabel\n"
       "      expression \n"
       "        Pexp_ident \"j\" \n"
       "  ]\n"},
    {"a.{i, j, k}",
       "expression \n"
       "  Pexp_apply\n"
       "  expression \n"
       "    Pexp_ident \"Bigarray.Array3.get\" \n"
       "  [\n"
       "    <arg>\n"
       "    Nolabel\n"
       "      expression \n"
       "        Pexp_ident \"a\" \n"
       "    <arg>\n"
       "    Nolabel\n"
       "      expression \n"
       "        Pexp_ident \"i\" \n"
       "    <arg>\n"
       "    Nolabel\n"
       "      expression \n"
       "        Pexp_ident \"j\" \n"
       "    <arg>\n"
       "    Nolabel\n"
       "      expression \n"
       "        Pexp_ident \"k\" \n"
       "  ]\n"},
    {"a.(i; j)",
       "expression \n"
       "  Pexp_apply\n"
       "  expression \n"
       "    Pexp_ident \"Array.get\" \n"
       "  [\n"
       "    <arg>\n"
       "    Nolabel\n"
       "      expression \n"
       "        Pexp_ident \"a\" \n"
       "    <arg>\n"
       "    Nolabel\n"
       "      expression \n"
       "        Pexp_sequence\n"
       "        expression \n"
       "          Pexp_ident \"i\" \n"
       "        expression \n"
       "          Pexp_ident \"j\" \n"
       "  ]\n"},
    {"s.[i] <- c",
       "expression \n"
       "  Pexp_apply\n"
       "  expression \n"
       "    Pexp_ident \"String.set\" \n"
       "  [\n"
       "    <arg>\n"
       "    Nolabel\n"
       "      expression \n"
       "        Pexp_ident \"s\" \n"
       "    <arg>\n"
       "    Nolabel\n"
       "      expression \n"
       "        Pexp_ident \"i\" \n"
       "    <arg>\n"
       "    Nolabel\n"
       "      expression \n"
       "        Pexp_ident \"c\" \n"
       "  ]\n"},
    {"a.{i, j} <- v",
       "expression \n"
       "  Pexp_apply\n"
       "  expression \n"
       "    Pexp_ident \"Bigarray.Array2.set\" \n"
       "  [\n"
       "    <arg>\n"
       "    Nolabel\n"
       "      expression \n"
       "        Pexp_ident \"a\" \n"
       "    <arg>\n"
       "    Nolabel\n"
       "      expression \n"
       "        Pexp_ident \"i\" \n"
       "    <arg>\n"
       "    Nolabel\n"
       "      expression \n"
       "        Pexp_ident \"j\" \n"
       "    <arg>\n"
       "    Nolabel\n"
       "      expression \n"
       "        Pexp_ident \"v\" \n"
       "  ]\n"},
    {"a.M.%(i) <- v",
       "expression \n"
       "  Pexp_apply\n"
       "  expression \n"
       "    Pexp_ident \"M..%()<-\" \n"
       "  [\n"
       "    <arg>\n"
       "    Nolabel\n"
       "      expression \n"
       "        Pexp_ident \"a\" \n"
       "    <arg>\n"
       "    Nolabel\n"
       "      expression \n"
       "        Pexp_ident \"i\" \n"
       "    <arg>\n"
       "    Nolabel\n"
       "      expression \n"
       "        Pexp_ident \"v\" \n"
       "  ]\n"},
    {"a.M.N.%[i]",
       "expression \n"
       "  Pexp_apply\n"
       "  expression \n"
       "    Pexp_ident \"M.N..%[]\" \n"
       "  [\n"
       "    <arg>\n"
       "    Nolabel\n"
       "      expression \n"
       "        Pexp_ident \"a\" \n"
       "    <arg>\n"
       "    Nolabel\n"
       "      expression \n"
       "        Pexp_ident \"i\" \n"
       "  ]\n"},
  });
}

// With the unsafe flag the grammar calls other functions for the same sources; the arguments and
// their order are as in the tests above.
TEST_F(Grammar_actions_test, UnsafeIndexing) {
  Clflags::locations = false;
  // Must be set before the parse, since the name of the function is part of the tree the parser
  // builds.
  Clflags::unsafe = true;
  // One source for each built-in family, arrays, strings and bigarrays, with an assignment among
  // them: `get` becomes `unsafe_get` and `set` becomes `unsafe_set`, in the same module. The count
  // of indices still decides the module, so four go to Genarray in one array.
  check(entry::expression, {
    {"a.(i)",
       "expression \n"
       "  Pexp_apply\n"
       "  expression \n"
       "    Pexp_ident \"Array.unsafe_get\" \n"
       "  [\n"
       "    <arg>\n"
       "    Nolabel\n"
       "      expression \n"
       "        Pexp_ident \"a\" \n"
       "    <arg>\n"
       "    Nolabel\n"
       "      expression \n"
       "        Pexp_ident \"i\" \n"
       "  ]\n"},
    {"s.[i] <- c",
       "expression \n"
       "  Pexp_apply\n"
       "  expression \n"
       "    Pexp_ident \"String.unsafe_set\" \n"
       "  [\n"
       "    <arg>\n"
       "    Nolabel\n"
       "      expression \n"
       "        Pexp_ident \"s\" \n"
       "    <arg>\n"
       "    Nolabel\n"
       "      expression \n"
       "        Pexp_ident \"i\" \n"
       "    <arg>\n"
       "    Nolabel\n"
       "      expression \n"
       "        Pexp_ident \"c\" \n"
       "  ]\n"},
    {"a.{i, j, k, l}",
       "expression \n"
       "  Pexp_apply\n"
       "  expression \n"
       "    Pexp_ident \"Bigarray.Genarray.unsafe_get\" \n"
       "  [\n"
       "    <arg>\n"
       "    Nolabel\n"
       "      expression \n"
       "        Pexp_ident \"a\" \n"
       "    <arg>\n"
       "    Nolabel\n"
       "      expression \n"
       "        Pexp_array\n"
       "        [\n"
       "          expression \n"
       "            Pexp_ident \"i\" \n"
       "          expression \n"
       "            Pexp_ident \"j\" \n"
       "          expression \n"
       "            Pexp_ident \"k\" \n"
       "          expression \n"
       "            Pexp_ident \"l\" \n"
       "        ]\n"
       "  ]\n"},
  });
}

// The reports are compared as printed, positions and wording included, so a change of either shows
// up here.
TEST_F(Grammar_actions_test, SyntaxErrorsOfTheGrammar) {
  // Each source ends before its bracket is closed, and the report has two places: an empty range
  // at the end of the input, where the closing token was expected, and the opening token. For
  // `begin x` these are 7-7 and 0-5. The opening token is the bracket alone, without what precedes
  // it: in `a.%{i` it is the `{` at 3, not the operator, and in `M.[|x` it is `[|` at 2 to 4. `( +
  // x` begins like an operator name, but `x` makes it an expression with a sign, so the missing
  // parenthesis is reported at 5.
  check(entry::expression, {
    {"(x",
       "File \"a.qx\", line 1, characters 2-2:\n"
       "Error: Syntax error: ')' expected\n"
       "File \"a.qx\", line 1, characters 0-1:\n"
       "  This '(' might be unmatched\n"},
    {"[1",
       "File \"a.qx\", line 1, characters 2-2:\n"
       "Error: Syntax error: ']' expected\n"
       "File \"a.qx\", line 1, characters 0-1:\n"
       "  This '[' might be unmatched\n"},
    {"[|1",
       "File \"a.qx\", line 1, characters 3-3:\n"
       "Error: Syntax error: '|]' expected\n"
       "File \"a.qx\", line 1, characters 0-2:\n"
       "  This '[|' might be unmatched\n"},
    {"{x",
       "File \"a.qx\", line 1, characters 2-2:\n"
       "Error: Syntax error: '}' expected\n"
       "File \"a.qx\", line 1, characters 0-1:\n"
       "  This '{' might be unmatched\n"},
    {"{<x",
       "File \"a.qx\", line 1, characters 3-3:\n"
       "Error: Syntax error: '>}' expected\n"
       "File \"a.qx\", line 1, characters 0-2:\n"
       "  This '{<' might be unmatched\n"},
    {"begin x",
       "File \"a.qx\", line 1, characters 7-7:\n"
       "Error: Syntax error: 'end' expected\n"
       "File \"a.qx\", line 1, characters 0-5:\n"
       "  This 'begin' might be unmatched\n"},
    {"a.(i",
       "File \"a.qx\", line 1, characters 4-4:\n"
       "Error: Syntax error: ')' expected\n"
       "File \"a.qx\", line 1, characters 2-3:\n"
       "  This '(' might be unmatched\n"},
    {"a.%{i",
       "File \"a.qx\", line 1, characters 5-5:\n"
       "Error: Syntax error: '}' expected\n"
       "File \"a.qx\", line 1, characters 3-4:\n"
       "  This '{' might be unmatched\n"},
    {"M.(x",
       "File \"a.qx\", line 1, characters 4-4:\n"
       "Error: Syntax error: ')' expected\n"
       "File \"a.qx\", line 1, characters 2-3:\n"
       "  This '(' might be unmatched\n"},
    {"M.[1",
       "File \"a.qx\", line 1, characters 4-4:\n"
       "Error: Syntax error: ']' expected\n"
       "File \"a.qx\", line 1, characters 2-3:\n"
       "  This '[' might be unmatched\n"},
    {"a.[i",
       "File \"a.qx\", line 1, characters 4-4:\n"
       "Error: Syntax error: ']' expected\n"
       "File \"a.qx\", line 1, characters 2-3:\n"
       "  This '[' might be unmatched\n"},
    {"a.{i",
       "File \"a.qx\", line 1, characters 4-4:\n"
       "Error: Syntax error: '}' expected\n"
       "File \"a.qx\", line 1, characters 2-3:\n"
       "  This '{' might be unmatched\n"},
    {"a.M.%[i",
       "File \"a.qx\", line 1, characters 7-7:\n"
       "Error: Syntax error: ']' expected\n"
       "File \"a.qx\", line 1, characters 5-6:\n"
       "  This '[' might be unmatched\n"},
    {"M.{x",
       "File \"a.qx\", line 1, characters 4-4:\n"
       "Error: Syntax error: '}' expected\n"
       "File \"a.qx\", line 1, characters 2-3:\n"
       "  This '{' might be unmatched\n"},
    {"M.[|x",
       "File \"a.qx\", line 1, characters 5-5:\n"
       "Error: Syntax error: '|]' expected\n"
       "File \"a.qx\", line 1, characters 2-4:\n"
       "  This '[|' might be unmatched\n"},
    {"M.{<x",
       "File \"a.qx\", line 1, characters 5-5:\n"
       "Error: Syntax error: '>}' expected\n"
       "File \"a.qx\", line 1, characters 2-4:\n"
       "  This '{<' might be unmatched\n"},
    {"( + x",
       "File \"a.qx\", line 1, characters 5-5:\n"
       "Error: Syntax error: ')' expected\n"
       "File \"a.qx\", line 1, characters 0-1:\n"
       "  This '(' might be unmatched\n"},
  });
  // These name what was expected and have a single place. In the first, `1` at 6 to 7 stands where
  // an operator should follow the parenthesis. In the second, `module` is accepted after the
  // parenthesis, and the error is at the `)` at 11, where a module expression should begin.
  check(entry::interface, {
    {"val ( 1 ) : [%t]",
       "File \"a.qx\", line 1, characters 6-7:\n"
       "Error: Syntax error: operator expected.\n"},
    {"val (module) : [%t]",
       "File \"a.qx\", line 1, characters 11-12:\n"
       "Error: Syntax error: module-expr expected.\n"},
  });
  // Whether `nonrec` is allowed is known only once `+=` has been read, since `type nonrec t = ...`
  // would begin the same way. The error still points back at the flag, 5 to 11, and not at the
  // `+=`.
  check(entry::implementation, {
    {"type nonrec t += A",
       "File \"a.qx\", line 1, characters 5-11:\n"
       "Error: Syntax error: nonrec flag not expected.\n"},
  });
}

}  // namespace
}  // namespace tavik
