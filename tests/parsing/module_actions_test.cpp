// The grammar's actions for module terms, module types, module bindings and declarations,
// substitutions and opens, and the forms of other areas that are built on them (package types,
// module patterns, packing, local modules and opens, module items): source snippets parsed
// through the entry points and compared through the raw dumps of their trees, and the syntax
// errors these rules raise.
#include <gtest/gtest.h>

#include "tavik/parsing/location.h"
#include "tavik/parsing/parse.h"
#include "tavik/parsing/parsetree.h"
#include "tests/parsing/parsed_dump.h"
#include "tests/support/global_state.h"
#include "tavik/utils/clflags.h"

namespace tavik {
namespace {

using test::entry;

// Fixture for the grammar tests below. It adds one helper to the shared fresh-state base, because
// the dumps depend on a global flag that has to be chosen before parsing results are compared.
class Module_actions_test : public test::Fresh_state {
 protected:
  // Each case pairs a source text with the exact text expected for it: the dump of its tree, or
  // the error report when the source is refused. Both kinds can stand in one list, as in
  // PackageTypes. The entry decides what is parsed, so the same source can be compared as a
  // structure and as a signature by two calls, as Opens does.
  static void check(entry e, bool locations, std::initializer_list<test::dump_case> cases) {
    // The flag is global and is not put back here, so it is assigned on each call, before the
    // dumps are made. Tests that switch between true and false, such as BindingsAndDeclarations,
    // rely on this: without the assignment the second group would be dumped with the setting of
    // the first.
    Clflags::locations = locations;
    test::check_dumps(e, cases);
  }
};

// ---- Module terms ----

// Functor folding: one node per parameter from its parenthesis, the keyword in none; `F ()`
// applies F to an empty structure located like the application; applications nest to the left;
// parentheses keep the inner term's location, a constraint takes them in.
TEST_F(Module_actions_test, ModuleTermLocations) {
  // In the first source the keyword takes 11 to 18, yet the outer functor starts at the
  // parenthesis at 19 and the inner one at 27; both end with the body at 39. In the second the
  // three applications all start at F, at 11, and end at 15, 19 and 23, and the empty structure
  // made for () has the span 11 to 15 of the innermost application. The last two sources differ in
  // their parentheses: (N) is located at 12 to 13, without them, while (N : S) is a constraint
  // from 11 to 18, with them.
  check(entry::implementation, true, {
    {"module F = functor (A : S) (B : T) -> M",
       "[\n"
       "  structure_item (a.qx[1,0+0]..[1,0+39])\n"
       "    Pstr_module\n"
       "    \"F\" (a.qx[1,0+7]..[1,0+8])\n"
       "      module_expr (a.qx[1,0+19]..[1,0+39])\n"
       "        Pmod_functor \"A\" (a.qx[1,0+20]..[1,0+21])\n"
       "        module_type (a.qx[1,0+24]..[1,0+25])\n"
       "          Pmty_ident \"S\" (a.qx[1,0+24]..[1,0+25])\n"
       "        module_expr (a.qx[1,0+27]..[1,0+39])\n"
       "          Pmod_functor \"B\" (a.qx[1,0+28]..[1,0+29])\n"
       "          module_type (a.qx[1,0+32]..[1,0+33])\n"
       "            Pmty_ident \"T\" (a.qx[1,0+32]..[1,0+33])\n"
       "          module_expr (a.qx[1,0+38]..[1,0+39])\n"
       "            Pmod_ident \"M\" (a.qx[1,0+38]..[1,0+39])\n"
       "]\n"
    },
    {"module M = F () (A) (B)",
       "[\n"
       "  structure_item (a.qx[1,0+0]..[1,0+23])\n"
       "    Pstr_module\n"
       "    \"M\" (a.qx[1,0+7]..[1,0+8])\n"
       "      module_expr (a.qx[1,0+11]..[1,0+23])\n"
       "        Pmod_apply\n"
       "        module_expr (a.qx[1,0+11]..[1,0+19])\n"
       "          Pmod_apply\n"
       "          module_expr (a.qx[1,0+11]..[1,0+15])\n"
       "            Pmod_apply\n"
       "            module_expr (a.qx[1,0+11]..[1,0+12])\n"
       "              Pmod_ident \"F\" (a.qx[1,0+11]..[1,0+12])\n"
       "            module_expr (a.qx[1,0+11]..[1,0+15])\n"
       "              Pmod_structure\n"
       "              []\n"
       "          module_expr (a.qx[1,0+17]..[1,0+18])\n"
       "            Pmod_ident \"A\" (a.qx[1,0+17]..[1,0+18])\n"
       "        module_expr (a.qx[1,0+21]..[1,0+22])\n"
       "          Pmod_ident \"B\" (a.qx[1,0+21]..[1,0+22])\n"
       "]\n"
    },
    {"module M = (N) [@a]",
       "[\n"
       "  structure_item (a.qx[1,0+0]..[1,0+19])\n"
       "    Pstr_module\n"
       "    \"M\" (a.qx[1,0+7]..[1,0+8])\n"
       "      module_expr (a.qx[1,0+12]..[1,0+13])\n"
       "        attribute \"a\"\n"
       "          []\n"
       "        Pmod_ident \"N\" (a.qx[1,0+12]..[1,0+13])\n"
       "]\n"
    },
    {"module M = (N : S)",
       "[\n"
       "  structure_item (a.qx[1,0+0]..[1,0+18])\n"
       "    Pstr_module\n"
       "    \"M\" (a.qx[1,0+7]..[1,0+8])\n"
       "      module_expr (a.qx[1,0+11]..[1,0+18])\n"
       "        Pmod_constraint\n"
       "        module_expr (a.qx[1,0+12]..[1,0+13])\n"
       "          Pmod_ident \"N\" (a.qx[1,0+12]..[1,0+13])\n"
       "        module_type (a.qx[1,0+16]..[1,0+17])\n"
       "          Pmty_ident \"S\" (a.qx[1,0+16]..[1,0+17])\n"
       "]\n"
    }
  });
}

// Attributes after `struct`, after `functor` (on the outermost functor) and after a term; unit
// and anonymous parameters; extensions.
TEST_F(Module_actions_test, ModuleTermForms) {
  // The two attributes of the last source show how far each form reaches. The one after the
  // keyword lands on the node of the first parameter, here the unit one, and not on the functor
  // for _ nested in it. The one at the end is taken in by the body, so it belongs to the
  // application F (X) and to neither functor. A unit parameter is dumped as () and has no module
  // type, whereas _ is a parameter with a type whose name is dumped as "_".
  check(entry::implementation, false, {
    {"module M = struct let x = 1 end [@a]",
       "[\n"
       "  structure_item \n"
       "    Pstr_module\n"
       "    \"M\" \n"
       "      module_expr \n"
       "        attribute \"a\"\n"
       "          []\n"
       "        Pmod_structure\n"
       "        [\n"
       "          structure_item \n"
       "            Pstr_value Nonrec\n"
       "            [\n"
       "              <def>\n"
       "                pattern \n"
       "                  Ppat_var \"x\" \n"
       "                expression \n"
       "                  Pexp_constant PConst_int (1,None)\n"
       "            ]\n"
       "        ]\n"
       "]\n"
    },
    {"module M = [%ext]",
       "[\n"
       "  structure_item \n"
       "    Pstr_module\n"
       "    \"M\" \n"
       "      module_expr \n"
       "        Pmod_extension \"ext\"\n"
       "        []\n"
       "]\n"
    },
    {"module M = functor [@a] () (_ : S) -> F (X) [@b]",
       "[\n"
       "  structure_item \n"
       "    Pstr_module\n"
       "    \"M\" \n"
       "      module_expr \n"
       "        attribute \"a\"\n"
       "          []\n"
       "        Pmod_functor ()\n"
       "        module_expr \n"
       "          Pmod_functor \"_\" \n"
       "          module_type \n"
       "            Pmty_ident \"S\" \n"
       "          module_expr \n"
       "            attribute \"b\"\n"
       "              []\n"
       "            Pmod_apply\n"
       "            module_expr \n"
       "              Pmod_ident \"F\" \n"
       "            module_expr \n"
       "              Pmod_ident \"X\" \n"
       "]\n"
    }
  });
}

// `(val e)` and its constrained forms: a ghost constraint or coercion spanning the expression
// and the last module type, each package type at its module type.
TEST_F(Module_actions_test, UnpackingWithPackageTypes) {
  // An attribute after val belongs to the unpacking and not to the expression, as the first dump
  // shows. In the second source the unpacking spans 11 to 40 with its parentheses, but the ghost
  // constraint runs only from x at 16 to the end of the module type at 39, and the package type
  // from 20 to 39. A coercion holds an optional source type and a target type: x : S :> T fills
  // both, and x :> T leaves the first as None. The ghost then ends with T in either form.
  check(entry::implementation, true, {
    {"module M = (val [@a] x)",
       "[\n"
       "  structure_item (a.qx[1,0+0]..[1,0+23])\n"
       "    Pstr_module\n"
       "    \"M\" (a.qx[1,0+7]..[1,0+8])\n"
       "      module_expr (a.qx[1,0+11]..[1,0+23])\n"
       "        attribute \"a\"\n"
       "          []\n"
       "        Pmod_unpack\n"
       "        expression (a.qx[1,0+21]..[1,0+22])\n"
       "          Pexp_ident \"x\" (a.qx[1,0+21]..[1,0+22])\n"
       "]\n"
    },
    {"module M = (val x : S with type t = int)",
       "[\n"
       "  structure_item (a.qx[1,0+0]..[1,0+40])\n"
       "    Pstr_module\n"
       "    \"M\" (a.qx[1,0+7]..[1,0+8])\n"
       "      module_expr (a.qx[1,0+11]..[1,0+40])\n"
       "        Pmod_unpack\n"
       "        expression (a.qx[1,0+16]..[1,0+39]) ghost\n"
       "          Pexp_constraint\n"
       "          expression (a.qx[1,0+16]..[1,0+17])\n"
       "            Pexp_ident \"x\" (a.qx[1,0+16]..[1,0+17])\n"
       "          core_type (a.qx[1,0+20]..[1,0+39])\n"
       "            Ptyp_package \"S\" (a.qx[1,0+20]..[1,0+21])\n"
       "            [\n"
       "              with type \"t\" (a.qx[1,0+32]..[1,0+33])\n"
       "              core_type (a.qx[1,0+36]..[1,0+39])\n"
       "                Ptyp_constr \"int\" (a.qx[1,0+36]..[1,0+39])\n"
       "                []\n"
       "            ]\n"
       "]\n"
    },
    {"module M = (val x : S :> T)",
       "[\n"
       "  structure_item (a.qx[1,0+0]..[1,0+27])\n"
       "    Pstr_module\n"
       "    \"M\" (a.qx[1,0+7]..[1,0+8])\n"
       "      module_expr (a.qx[1,0+11]..[1,0+27])\n"
       "        Pmod_unpack\n"
       "        expression (a.qx[1,0+16]..[1,0+26]) ghost\n"
       "          Pexp_coerce\n"
       "          expression (a.qx[1,0+16]..[1,0+17])\n"
       "            Pexp_ident \"x\" (a.qx[1,0+16]..[1,0+17])\n"
       "          Some\n"
       "            core_type (a.qx[1,0+20]..[1,0+21])\n"
       "              Ptyp_package \"S\" (a.qx[1,0+20]..[1,0+21])\n"
       "              []\n"
       "          core_type (a.qx[1,0+25]..[1,0+26])\n"
       "            Ptyp_package \"T\" (a.qx[1,0+25]..[1,0+26])\n"
       "            []\n"
       "]\n"
    },
    {"module M = (val x :> T)",
       "[\n"
       "  structure_item (a.qx[1,0+0]..[1,0+23])\n"
       "    Pstr_module\n"
       "    \"M\" (a.qx[1,0+7]..[1,0+8])\n"
       "      module_expr (a.qx[1,0+11]..[1,0+23])\n"
       "        Pmod_unpack\n"
       "        expression (a.qx[1,0+16]..[1,0+22]) ghost\n"
       "          Pexp_coerce\n"
       "          expression (a.qx[1,0+16]..[1,0+17])\n"
       "            Pexp_ident \"x\" (a.qx[1,0+16]..[1,0+17])\n"
       "          None\n"
       "          core_type (a.qx[1,0+21]..[1,0+22])\n"
       "            Ptyp_package \"T\" (a.qx[1,0+21]..[1,0+22])\n"
       "            []\n"
       "]\n"
    }
  });
}

// ---- Module types ----

// Functor types fold like functor terms; the parameter of an arrow has no name, located nowhere;
// a with-type declaration is named after the last component of its path, located at the path,
// and spans the clause.
TEST_F(Module_actions_test, ModuleTypeLocations) {
  check(entry::interface, true, {
    {"module type S = S -> T",
       "[\n"
       "  signature_item (a.qx[1,0+0]..[1,0+22])\n"
       "    Psig_modtype \"S\" (a.qx[1,0+12]..[1,0+13])\n"
       "      module_type (a.qx[1,0+16]..[1,0+22])\n"
       "        Pmty_functor \"_\" (_none_[0,0+-1]..[0,0+-1]) ghost\n"
       "        module_type (a.qx[1,0+16]..[1,0+17])\n"
       "          Pmty_ident \"S\" (a.qx[1,0+16]..[1,0+17])\n"
       "        module_type (a.qx[1,0+21]..[1,0+22])\n"
       "          Pmty_ident \"T\" (a.qx[1,0+21]..[1,0+22])\n"
       "]\n"
    },
    {"module type S = functor (A : S) (_ : T) -> sig end",
       "[\n"
       "  signature_item (a.qx[1,0+0]..[1,0+50])\n"
       "    Psig_modtype \"S\" (a.qx[1,0+12]..[1,0+13])\n"
       "      module_type (a.qx[1,0+24]..[1,0+50])\n"
       "        Pmty_functor \"A\" (a.qx[1,0+25]..[1,0+26])\n"
       "        module_type (a.qx[1,0+29]..[1,0+30])\n"
       "          Pmty_ident \"S\" (a.qx[1,0+29]..[1,0+30])\n"
       "        module_type (a.qx[1,0+32]..[1,0+50])\n"
       "          Pmty_functor \"_\" (a.qx[1,0+33]..[1,0+34])\n"
       "          module_type (a.qx[1,0+37]..[1,0+38])\n"
       "            Pmty_ident \"T\" (a.qx[1,0+37]..[1,0+38])\n"
       "          module_type (a.qx[1,0+43]..[1,0+50])\n"
       "            Pmty_signature\n"
       "            []\n"
       "]\n"
    },
    {"module type S = S with type 'a M.t = 'a list",
       "[\n"
       "  signature_item (a.qx[1,0+0]..[1,0+44])\n"
       "    Psig_modtype \"S\" (a.qx[1,0+12]..[1,0+13])\n"
       "      module_type (a.qx[1,0+16]..[1,0+44])\n"
       "        Pmty_with\n"
       "        module_type (a.qx[1,0+16]..[1,0+17])\n"
       "          Pmty_ident \"S\" (a.qx[1,0+16]..[1,0+17])\n"
       "        [\n"
       "          Pwith_type \"M.t\" (a.qx[1,0+31]..[1,0+34])\n"
       "            type_declaration \"t\" (a.qx[1,0+31]..[1,0+34]) (a.qx[1,0+23]..[1,0+44])\n"
       "              ptype_params =\n"
       "                [\n"
       "                  core_type (a.qx[1,0+28]..[1,0+30])\n"
       "                    Ptyp_var a\n"
       "                ]\n"
       "              ptype_cstrs =\n"
       "                []\n"
       "              ptype_kind =\n"
       "                Ptype_abstract\n"
       "              ptype_private = Public\n"
       "              ptype_manifest =\n"
       "                Some\n"
       "                  core_type (a.qx[1,0+37]..[1,0+44])\n"
       "                    Ptyp_constr \"list\" (a.qx[1,0+40]..[1,0+44])\n"
       "                    [\n"
       "                      core_type (a.qx[1,0+37]..[1,0+39])\n"
       "                        Ptyp_var a\n"
       "                    ]\n"
       "        ]\n"
       "]\n"
    }
  });
}

// Arrows nest to the right with anonymous parameters; clauses joined by `and` share one node in
// written order, a second `with` wraps the first; the `=` form of a module type clause ends
// before an arrow, the `:=` form takes it in; the attribute after `module type of M` goes to M;
// every kind of clause.
TEST_F(Module_actions_test, ModuleTypeForms) {
  // Two pairs of sources differ only in grouping. Clauses joined by and give one Pmty_with with a
  // list of two; a repeated with gives an outer node for u around an inner one for t. With the =
  // form, A -> B after the clause makes the whole constrained S the parameter of an arrow to B;
  // with := the arrow is the substituted type. In the source with four clauses, := changes the
  // node kind, private only changes ptype_private, and constraint adds to ptype_cstrs. Two blanks
  // after a declaration's name stand for two omitted locations.
  check(entry::interface, false, {
    {"module type S = functor [@a] () -> S [@b]",
       "[\n"
       "  signature_item \n"
       "    Psig_modtype \"S\" \n"
       "      module_type \n"
       "        attribute \"a\"\n"
       "          []\n"
       "        Pmty_functor ()\n"
       "        module_type \n"
       "          attribute \"b\"\n"
       "            []\n"
       "          Pmty_ident \"S\" \n"
       "]\n"
    },
    {"module type S = S -> T -> U",
       "[\n"
       "  signature_item \n"
       "    Psig_modtype \"S\" \n"
       "      module_type \n"
       "        Pmty_functor \"_\" \n"
       "        module_type \n"
       "          Pmty_ident \"S\" \n"
       "        module_type \n"
       "          Pmty_functor \"_\" \n"
       "          module_type \n"
       "            Pmty_ident \"T\" \n"
       "          module_type \n"
       "            Pmty_ident \"U\" \n"
       "]\n"
    },
    {"module type S = S with type t = int and module M = N",
       "[\n"
       "  signature_item \n"
       "    Psig_modtype \"S\" \n"
       "      module_type \n"
       "        Pmty_with\n"
       "        module_type \n"
       "          Pmty_ident \"S\" \n"
       "        [\n"
       "          Pwith_type \"t\" \n"
       "            type_declaration \"t\"  \n"
       "              ptype_params =\n"
       "                []\n"
       "              ptype_cstrs =\n"
       "                []\n"
       "              ptype_kind =\n"
       "                Ptype_abstract\n"
       "              ptype_private = Public\n"
       "              ptype_manifest =\n"
       "                Some\n"
       "                  core_type \n"
       "                    Ptyp_constr \"int\" \n"
       "                    []\n"
       "          Pwith_module \"M\"  = \"N\" \n"
       "        ]\n"
       "]\n"
    },
    {"module type S = S with type t = int with type u = int",
       "[\n"
       "  signature_item \n"
       "    Psig_modtype \"S\" \n"
       "      module_type \n"
       "        Pmty_with\n"
       "        module_type \n"
       "          Pmty_with\n"
       "          module_type \n"
       "            Pmty_ident \"S\" \n"
       "          [\n"
       "            Pwith_type \"t\" \n"
       "              type_declaration \"t\"  \n"
       "                ptype_params =\n"
       "                  []\n"
       "                ptype_cstrs =\n"
       "                  []\n"
       "                ptype_kind =\n"
       "                  Ptype_abstract\n"
       "                ptype_private = Public\n"
       "                ptype_manifest =\n"
       "                  Some\n"
       "                    core_type \n"
       "                      Ptyp_constr \"int\" \n"
       "                      []\n"
       "          ]\n"
       "        [\n"
       "          Pwith_type \"u\" \n"
       "            type_declaration \"u\"  \n"
       "              ptype_params =\n"
       "                []\n"
       "              ptype_cstrs =\n"
       "                []\n"
       "              ptype_kind =\n"
       "                Ptype_abstract\n"
       "              ptype_private = Public\n"
       "              ptype_manifest =\n"
       "                Some\n"
       "                  core_type \n"
       "                    Ptyp_constr \"int\" \n"
       "                    []\n"
       "        ]\n"
       "]\n"
    },
    {"module type S = S with module type M = A -> B",
       "[\n"
       "  signature_item \n"
       "    Psig_modtype \"S\" \n"
       "      module_type \n"
       "        Pmty_functor \"_\" \n"
       "        module_type \n"
       "          Pmty_with\n"
       "          module_type \n"
       "            Pmty_ident \"S\" \n"
       "          [\n"
       "            Pwith_modtype \"M\" \n"
       "              module_type \n"
       "                Pmty_ident \"A\" \n"
       "          ]\n"
       "        module_type \n"
       "          Pmty_ident \"B\" \n"
       "]\n"
    },
    {"module type S = S with module type M := A -> B",
       "[\n"
       "  signature_item \n"
       "    Psig_modtype \"S\" \n"
       "      module_type \n"
       "        Pmty_with\n"
       "        module_type \n"
       "          Pmty_ident \"S\" \n"
       "        [\n"
       "          Pwith_modtypesubst \"M\" \n"
       "            module_type \n"
       "              Pmty_functor \"_\" \n"
       "              module_type \n"
       "                Pmty_ident \"A\" \n"
       "              module_type \n"
       "                Pmty_ident \"B\" \n"
       "        ]\n"
       "]\n"
    },
    {"module type S = module type of M [@a]",
       "[\n"
       "  signature_item \n"
       "    Psig_modtype \"S\" \n"
       "      module_type \n"
       "        Pmty_typeof\n"
       "        module_expr \n"
       "          attribute \"a\"\n"
       "            []\n"
       "          Pmod_ident \"M\" \n"
       "]\n"
    },
    {"module type S = S with type ('a, 'b) t = 'a constraint 'b = int and type u := int and module M := N.P and type w = private int",
       "[\n"
       "  signature_item \n"
       "    Psig_modtype \"S\" \n"
       "      module_type \n"
       "        Pmty_with\n"
       "        module_type \n"
       "          Pmty_ident \"S\" \n"
       "        [\n"
       "          Pwith_type \"t\" \n"
       "            type_declaration \"t\"  \n"
       "              ptype_params =\n"
       "                [\n"
       "                  core_type \n"
       "                    Ptyp_var a\n"
       "                  core_type \n"
       "                    Ptyp_var b\n"
       "                ]\n"
       "              ptype_cstrs =\n"
       "                [\n"
       "                  <constraint> \n"
       "                    core_type \n"
       "                      Ptyp_var b\n"
       "                    core_type \n"
       "                      Ptyp_constr \"int\" \n"
       "                      []\n"
       "                ]\n"
       "              ptype_kind =\n"
       "                Ptype_abstract\n"
       "              ptype_private = Public\n"
       "              ptype_manifest =\n"
       "                Some\n"
       "                  core_type \n"
       "                    Ptyp_var a\n"
       "          Pwith_typesubst \"u\" \n"
       "            type_declaration \"u\"  \n"
       "              ptype_params =\n"
       "                []\n"
       "              ptype_cstrs =\n"
       "                []\n"
       "              ptype_kind =\n"
       "                Ptype_abstract\n"
       "              ptype_private = Public\n"
       "              ptype_manifest =\n"
       "                Some\n"
       "                  core_type \n"
       "                    Ptyp_constr \"int\" \n"
       "                    []\n"
       "          Pwith_modsubst \"M\"  = \"N.P\" \n"
       "          Pwith_type \"w\" \n"
       "            type_declaration \"w\"  \n"
       "              ptype_params =\n"
       "                []\n"
       "              ptype_cstrs =\n"
       "                []\n"
       "              ptype_kind =\n"
       "                Ptype_abstract\n"
       "              ptype_private = Private\n"
       "              ptype_manifest =\n"
       "                Some\n"
       "                  core_type \n"
       "                    Ptyp_constr \"int\" \n"
       "                    []\n"
       "        ]\n"
       "]\n"
    },
    {"module type S = [%ext] [@a]",
       "[\n"
       "  signature_item \n"
       "    Psig_modtype \"S\" \n"
       "      module_type \n"
       "        attribute \"a\"\n"
       "          []\n"
       "        Pmty_extension \"ext\"\n"
       "        []\n"
       "]\n"
    }
  });
}

// ---- Bindings, declarations, substitutions, opens ----

// Bodies with parameters and constraints; `and` continuations with the floating comment before
// them, their attributes and their span from `and`; substitutions and module type declarations
// with their extension marker, attributes and documentation.
TEST_F(Module_actions_test, BindingsAndDeclarations) {
  check(entry::implementation, true, {
    {"module M : sig end = struct end",
       "[\n"
       "  structure_item (a.qx[1,0+0]..[1,0+31])\n"
       "    Pstr_module\n"
       "    \"M\" (a.qx[1,0+7]..[1,0+8])\n"
       "      module_expr (a.qx[1,0+9]..[1,0+31])\n"
       "        Pmod_constraint\n"
       "        module_expr (a.qx[1,0+21]..[1,0+31])\n"
       "          Pmod_structure\n"
       "          []\n"
       "        module_type (a.qx[1,0+11]..[1,0+18])\n"
       "          Pmty_signature\n"
       "          []\n"
       "]\n"
    },
    {"module F (X : S) (Y : T) : R = M",
       "[\n"
       "  structure_item (a.qx[1,0+0]..[1,0+32])\n"
       "    Pstr_module\n"
       "    \"F\" (a.qx[1,0+7]..[1,0+8])\n"
       "      module_expr (a.qx[1,0+9]..[1,0+32])\n"
       "        Pmod_functor \"X\" (a.qx[1,0+10]..[1,0+11])\n"
       "        module_type (a.qx[1,0+14]..[1,0+15])\n"
       "          Pmty_ident \"S\" (a.qx[1,0+14]..[1,0+15])\n"
       "        module_expr (a.qx[1,0+17]..[1,0+32])\n"
       "          Pmod_functor \"Y\" (a.qx[1,0+18]..[1,0+19])\n"
       "          module_type (a.qx[1,0+22]..[1,0+23])\n"
       "            Pmty_ident \"T\" (a.qx[1,0+22]..[1,0+23])\n"
       "          module_expr (a.qx[1,0+25]..[1,0+32])\n"
       "            Pmod_constraint\n"
       "            module_expr (a.qx[1,0+31]..[1,0+32])\n"
       "              Pmod_ident \"M\" (a.qx[1,0+31]..[1,0+32])\n"
       "            module_type (a.qx[1,0+27]..[1,0+28])\n"
       "              Pmty_ident \"R\" (a.qx[1,0+27]..[1,0+28])\n"
       "]\n"
    },
    {"module rec A : S = M\n\n(** floating *)\n\nand [@a] B : T = N [@@b]",
       "[\n"
       "  structure_item (a.qx[1,0+0]..[5,39+24])\n"
       "    Pstr_recmodule\n"
       "    [\n"
       "      \"A\" (a.qx[1,0+11]..[1,0+12])\n"
       "        module_expr (a.qx[1,0+13]..[1,0+20])\n"
       "          Pmod_constraint\n"
       "          module_expr (a.qx[1,0+19]..[1,0+20])\n"
       "            Pmod_ident \"M\" (a.qx[1,0+19]..[1,0+20])\n"
       "          module_type (a.qx[1,0+15]..[1,0+16])\n"
       "            Pmty_ident \"S\" (a.qx[1,0+15]..[1,0+16])\n"
       "      \"B\" (a.qx[5,39+9]..[5,39+10])\n"
       "        attribute \"tavik.text\"\n"
       "          [\n"
       "            structure_item (a.qx[3,22+0]..[3,22+15])\n"
       "              Pstr_eval\n"
       "              expression (a.qx[3,22+0]..[3,22+15])\n"
       "                Pexp_constant PConst_string(\" floating \",(a.qx[3,22+0]..[3,22+15]),None)\n"
       "          ]\n"
       "        attribute \"a\"\n"
       "          []\n"
       "        attribute \"b\"\n"
       "          []\n"
       "        module_expr (a.qx[5,39+11]..[5,39+18])\n"
       "          Pmod_constraint\n"
       "          module_expr (a.qx[5,39+17]..[5,39+18])\n"
       "            Pmod_ident \"N\" (a.qx[5,39+17]..[5,39+18])\n"
       "          module_type (a.qx[5,39+13]..[5,39+14])\n"
       "            Pmty_ident \"T\" (a.qx[5,39+13]..[5,39+14])\n"
       "    ]\n"
       "]\n"
    }
  });
  check(entry::interface, true, {
    {"module rec A : S\n\n(** floating *)\n\nand [@a] B : T [@@b]",
       "[\n"
       "  signature_item (a.qx[1,0+0]..[5,35+20])\n"
       "    Psig_recmodule\n"
       "    [\n"
       "      \"A\" (a.qx[1,0+11]..[1,0+12])\n"
       "        module_type (a.qx[1,0+15]..[1,0+16])\n"
       "          Pmty_ident \"S\" (a.qx[1,0+15]..[1,0+16])\n"
       "      \"B\" (a.qx[5,35+9]..[5,35+10])\n"
       "        attribute \"tavik.text\"\n"
       "          [\n"
       "            structure_item (a.qx[3,18+0]..[3,18+15])\n"
       "              Pstr_eval\n"
       "              expression (a.qx[3,18+0]..[3,18+15])\n"
       "                Pexp_constant PConst_string(\" floating \",(a.qx[3,18+0]..[3,18+15]),None)\n"
       "          ]\n"
       "        attribute \"a\"\n"
       "          []\n"
       "        attribute \"b\"\n"
       "          []\n"
       "        module_type (a.qx[5,35+13]..[5,35+14])\n"
       "          Pmty_ident \"T\" (a.qx[5,35+13]..[5,35+14])\n"
       "    ]\n"
       "]\n"
    },
    {"module F (X : S) () : T",
       "[\n"
       "  signature_item (a.qx[1,0+0]..[1,0+23])\n"
       "    Psig_module \"F\" (a.qx[1,0+7]..[1,0+8])\n"
       "    module_type (a.qx[1,0+9]..[1,0+23])\n"
       "      Pmty_functor \"X\" (a.qx[1,0+10]..[1,0+11])\n"
       "      module_type (a.qx[1,0+14]..[1,0+15])\n"
       "        Pmty_ident \"S\" (a.qx[1,0+14]..[1,0+15])\n"
       "      module_type (a.qx[1,0+17]..[1,0+23])\n"
       "        Pmty_functor ()\n"
       "        module_type (a.qx[1,0+22]..[1,0+23])\n"
       "          Pmty_ident \"T\" (a.qx[1,0+22]..[1,0+23])\n"
       "]\n"
    },
    {"module%e [@a] M := F(X).N [@@b]",
       "[\n"
       "  signature_item (a.qx[1,0+0]..[1,0+31]) ghost\n"
       "    Psig_extension \"e\"\n"
       "    [\n"
       "      signature_item (a.qx[1,0+0]..[1,0+31])\n"
       "        Psig_modsubst \"M\" (a.qx[1,0+14]..[1,0+15]) = \"F(X).N\" (a.qx[1,0+19]..[1,0+25])\n"
       "          attribute \"a\"\n"
       "            []\n"
       "          attribute \"b\"\n"
       "            []\n"
       "    ]\n"
       "]\n"
    },
    {"(** doc *)\nmodule type%e [@a] S = sig end [@@b]",
       "[\n"
       "  signature_item (a.qx[2,11+0]..[2,11+36]) ghost\n"
       "    Psig_extension \"e\"\n"
       "    [\n"
       "      signature_item (a.qx[2,11+0]..[2,11+36])\n"
       "        Psig_modtype \"S\" (a.qx[2,11+19]..[2,11+20])\n"
       "          attribute \"tavik.doc\"\n"
       "            [\n"
       "              structure_item (a.qx[1,0+0]..[1,0+10])\n"
       "                Pstr_eval\n"
       "                expression (a.qx[1,0+0]..[1,0+10])\n"
       "                  Pexp_constant PConst_string(\" doc \",(a.qx[1,0+0]..[1,0+10]),None)\n"
       "            ]\n"
       "          attribute \"a\"\n"
       "            []\n"
       "          attribute \"b\"\n"
       "            []\n"
       "          module_type (a.qx[2,11+23]..[2,11+30])\n"
       "            Pmty_signature\n"
       "            []\n"
       "    ]\n"
       "]\n"
    }
  });
  // Without a result type no constraint node is made: the body hangs directly under the functor.
  // The module type shows that a structure uses its own item kind, Pstr_modtype, for the form that
  // a signature holds as Psig_modtype.
  check(entry::implementation, false, {
    {"module F () = struct end",
       "[\n"
       "  structure_item \n"
       "    Pstr_module\n"
       "    \"F\" \n"
       "      module_expr \n"
       "        Pmod_functor ()\n"
       "        module_expr \n"
       "          Pmod_structure\n"
       "          []\n"
       "]\n"
    },
    {"module type S = sig end",
       "[\n"
       "  structure_item \n"
       "    Pstr_modtype \"S\" \n"
       "      module_type \n"
       "        Pmty_signature\n"
       "        []\n"
       "]\n"
    }
  });
  // A declaration without a body is abstract, and := makes a substitution node in place of a
  // declaration. The dump writes no line end after #abstract, so the next signature_item follows
  // on the same line. The comparison is of exact text, and the expected string has to keep that
  // joined line.
  check(entry::interface, false, {
    {"module type S\nmodule type S := sig end [@@a]",
       "[\n"
       "  signature_item \n"
       "    Psig_modtype \"S\" \n"
       "    #abstract  signature_item \n"
       "    Psig_modtypesubst \"S\" \n"
       "      attribute \"a\"\n"
       "        []\n"
       "      module_type \n"
       "        Pmty_signature\n"
       "        []\n"
       "]\n"
    }
  });
}

// A structure opens a module term, a signature a path (applications included); `!` overrides;
// attributes after the keyword come before the item attributes.
TEST_F(Module_actions_test, Opens) {
  // The attribute is dumped after the module term because it belongs to the open. An attribute of
  // the term itself would stand inside the module_expr node, before its Pmod line, as in
  // ModuleTermForms. The term ends at 16 and the item at 22, so only the item covers the
  // attribute.
  check(entry::implementation, true, {
    {"open! struct end [@@a]",
       "[\n"
       "  structure_item (a.qx[1,0+0]..[1,0+22])\n"
       "    Pstr_open Override\n"
       "    module_expr (a.qx[1,0+6]..[1,0+16])\n"
       "      Pmod_structure\n"
       "      []\n"
       "      attribute \"a\"\n"
       "        []\n"
       "]\n"
    }
  });
  // The signature form stores a path with its own location, 6 to 9, in place of a module term, so
  // the dump has no module_expr node here.
  check(entry::interface, true, {
    {"open! M.N [@@a]",
       "[\n"
       "  signature_item (a.qx[1,0+0]..[1,0+15])\n"
       "    Psig_open Override \"M.N\" (a.qx[1,0+6]..[1,0+9])\n"
       "      attribute \"a\"\n"
       "        []\n"
       "]\n"
    }
  });
  // F(X) is read as an ordinary module term here and gives an application of two identifiers. The
  // attribute after the keyword and the one at the end are both kept on the open, in that order,
  // and the extension item wraps around it. A documentation comment before the item becomes an
  // attribute of the open too. Its string constant is dumped with two commas in a row, since the
  // location that would stand between them is switched off.
  check(entry::implementation, false, {
    {"open F(X)\nopen%e [@a] M [@@b]",
       "[\n"
       "  structure_item \n"
       "    Pstr_open Fresh\n"
       "    module_expr \n"
       "      Pmod_apply\n"
       "      module_expr \n"
       "        Pmod_ident \"F\" \n"
       "      module_expr \n"
       "        Pmod_ident \"X\" \n"
       "  structure_item \n"
       "    Pstr_extension \"e\"\n"
       "    [\n"
       "      structure_item \n"
       "        Pstr_open Fresh\n"
       "        module_expr \n"
       "          Pmod_ident \"M\" \n"
       "          attribute \"a\"\n"
       "            []\n"
       "          attribute \"b\"\n"
       "            []\n"
       "    ]\n"
       "]\n"
    },
    {"(** doc *)\nopen M",
       "[\n"
       "  structure_item \n"
       "    Pstr_open Fresh\n"
       "    module_expr \n"
       "      Pmod_ident \"M\" \n"
       "      attribute \"tavik.doc\"\n"
       "        [\n"
       "          structure_item \n"
       "            Pstr_eval\n"
       "            expression \n"
       "              Pexp_constant PConst_string(\" doc \",,None)\n"
       "        ]\n"
       "]\n"
    }
  });
  // This is the source used just above, now read as a signature. The application no longer yields
  // module terms: F(X) is one extended path, dumped as a single name. The handling of the
  // extension and of both attributes is the same.
  check(entry::interface, false, {
    {"open F(X)\nopen%e [@a] M [@@b]",
       "[\n"
       "  signature_item \n"
       "    Psig_open Fresh \"F(X)\" \n"
       "  signature_item \n"
       "    Psig_extension \"e\"\n"
       "    [\n"
       "      signature_item \n"
       "        Psig_open Fresh \"M\" \n"
       "          attribute \"a\"\n"
       "            []\n"
       "          attribute \"b\"\n"
       "            []\n"
       "    ]\n"
       "]\n"
    }
  });
}

// ---- Errors ----

// Unclosed `struct`, `sig` and parentheses, and a substitution without its path.
TEST_F(Module_actions_test, SyntaxErrors) {
  // Each report has two parts: where the closing token was expected, and which opening token is
  // left without it. When the text runs out, the first range is empty and sits at the end, such as
  // 27-27 for the unclosed struct opened at 11-17. In the two sources that end in a parenthesis
  // straight after : or :>, the module type is missing. The error is then placed on that
  // parenthesis, 20-21 or 21-22, and the report still asks for a closing one. In F (X the opening
  // token is the one of the argument, at 13.
  check(entry::implementation, false, {
    {"module M = struct let x = 1",
       "File \"a.qx\", line 1, characters 27-27:\n"
       "Error: Syntax error: 'end' expected\n"
       "File \"a.qx\", line 1, characters 11-17:\n"
       "  This 'struct' might be unmatched\n"
    },
    {"module M = (N : S",
       "File \"a.qx\", line 1, characters 17-17:\n"
       "Error: Syntax error: ')' expected\n"
       "File \"a.qx\", line 1, characters 11-12:\n"
       "  This '(' might be unmatched\n"
    },
    {"module M = (N",
       "File \"a.qx\", line 1, characters 13-13:\n"
       "Error: Syntax error: ')' expected\n"
       "File \"a.qx\", line 1, characters 11-12:\n"
       "  This '(' might be unmatched\n"
    },
    {"module M = (val x",
       "File \"a.qx\", line 1, characters 17-17:\n"
       "Error: Syntax error: ')' expected\n"
       "File \"a.qx\", line 1, characters 11-12:\n"
       "  This '(' might be unmatched\n"
    },
    {"module M = (val x : )",
       "File \"a.qx\", line 1, characters 20-21:\n"
       "Error: Syntax error: ')' expected\n"
       "File \"a.qx\", line 1, characters 11-12:\n"
       "  This '(' might be unmatched\n"
    },
    {"module M = (val x :> )",
       "File \"a.qx\", line 1, characters 21-22:\n"
       "Error: Syntax error: ')' expected\n"
       "File \"a.qx\", line 1, characters 11-12:\n"
       "  This '(' might be unmatched\n"
    },
    {"module M = F (X",
       "File \"a.qx\", line 1, characters 15-15:\n"
       "Error: Syntax error: ')' expected\n"
       "File \"a.qx\", line 1, characters 13-14:\n"
       "  This '(' might be unmatched\n"
    }
  });
  // The missing path has no opening token to pair with, so its report is a single part, with the
  // empty range 11-11 at the end of the text. The other two name the sig at 16-19 and the
  // parenthesis at 16-17, as their counterparts in structures do.
  check(entry::interface, false, {
    {"module M :=",
       "File \"a.qx\", line 1, characters 11-11:\n"
       "Error: Syntax error: module path expected.\n"
    },
    {"module type S = sig val x : int",
       "File \"a.qx\", line 1, characters 31-31:\n"
       "Error: Syntax error: 'end' expected\n"
       "File \"a.qx\", line 1, characters 16-19:\n"
       "  This 'sig' might be unmatched\n"
    },
    {"module type S = (S",
       "File \"a.qx\", line 1, characters 18-18:\n"
       "Error: Syntax error: ')' expected\n"
       "File \"a.qx\", line 1, characters 16-17:\n"
       "  This '(' might be unmatched\n"
    }
  });
}

// Module types that make no package type, reported at the module type or at the declaration;
// of `S :> T`, T is converted first. The attributes of the module type go to the package type.
TEST_F(Module_actions_test, PackageTypes) {
  // The range tells which check failed. A bad declaration, with parameters, private or a
  // constraint, is reported from its word type, at 27. A clause of the wrong kind is reported at
  // the whole module type, from 20. A functor is reported from its parenthesis at 28, because its
  // node leaves out the keyword. In (sig end) :> functor both types are unusable, and the range
  // 41-53 lies in the second, which proves the order of conversion. In the accepted source the
  // attribute follows int, but it belongs to the whole constrained module type.
  check(entry::implementation, false, {
    {"module M = (val e : S with type 'a t = 'a list)",
       "File \"a.qx\", line 1, characters 27-46:\n"
       "Error: invalid package type: parametrized types are not supported\n"
    },
    {"module M = (val e : S with type t := int)",
       "File \"a.qx\", line 1, characters 20-40:\n"
       "Error: invalid package type: only 'with type t =' constraints are supported\n"
    },
    {"module M = (val e : functor (X : S) -> T)",
       "File \"a.qx\", line 1, characters 28-40:\n"
       "Error: invalid package type: only module type identifier and 'with type' constraints are supported\n"
    },
    {"module M = (val e : S :> functor (X : S) -> T)",
       "File \"a.qx\", line 1, characters 33-45:\n"
       "Error: invalid package type: only module type identifier and 'with type' constraints are supported\n"
    },
    {"module M = (val e : (sig end) :> functor (X : S) -> T)",
       "File \"a.qx\", line 1, characters 41-53:\n"
       "Error: invalid package type: only module type identifier and 'with type' constraints are supported\n"
    },
    {"module M = (val e : S with type t = private int)",
       "File \"a.qx\", line 1, characters 27-47:\n"
       "Error: invalid package type: private types are not supported\n"
    },
    {"module M = (val e : S with type t = int constraint 'a = int)",
       "File \"a.qx\", line 1, characters 27-59:\n"
       "Error: invalid package type: constrained types are not supported\n"
    },
    {"module M = (val e : S with module M = N)",
       "File \"a.qx\", line 1, characters 20-39:\n"
       "Error: invalid package type: only 'with type t =' constraints are supported\n"
    },
    {"module M = (val e : S with type t = int [@a])",
       "[\n"
       "  structure_item \n"
       "    Pstr_module\n"
       "    \"M\" \n"
       "      module_expr \n"
       "        Pmod_unpack\n"
       "        expression \n"
       "          Pexp_constraint\n"
       "          expression \n"
       "            Pexp_ident \"e\" \n"
       "          core_type \n"
       "            attribute \"a\"\n"
       "              []\n"
       "            Ptyp_package \"S\" \n"
       "            [\n"
       "              with type \"t\" \n"
       "              core_type \n"
       "                Ptyp_constr \"int\" \n"
       "                []\n"
       "            ]\n"
       "]\n"
    }
  });
}

// ---- Forms of other areas built on modules ----

TEST_F(Module_actions_test, PackageTypesAndModulePatterns) {
  // Written as a type of its own, the package covers its parentheses and keyword, 0 to 10, and
  // only the path is located at S. After val x : the same package type is located at the module
  // type alone.
  check(entry::core_type, true, {
    {"(module S)",
       "core_type (a.qx[1,0+0]..[1,0+10])\n"
       "  Ptyp_package \"S\" (a.qx[1,0+8]..[1,0+9])\n"
       "  []\n"
    }
  });
  // The extension holds the package type directly as its payload, and the attribute goes to the
  // package and not to the extension node. Clauses joined by and become a list in written order,
  // and a path such as M.u is kept whole. The refused source is reported from S at 8 to the end of
  // the clause at 27, without the parentheses.
  check(entry::core_type, false, {
    {"(module%e [@a] S with type t = int and type M.u = string)",
       "core_type \n"
       "  Ptyp_extension \"e\"\n"
       "  core_type \n"
       "    attribute \"a\"\n"
       "      []\n"
       "    Ptyp_package \"S\" \n"
       "    [\n"
       "      with type \"t\" \n"
       "      core_type \n"
       "        Ptyp_constr \"int\" \n"
       "        []\n"
       "      with type \"M.u\" \n"
       "      core_type \n"
       "        Ptyp_constr \"string\" \n"
       "        []\n"
       "    ]\n"
    },
    {"(module S with module M = N)",
       "File \"a.qx\", line 1, characters 8-27:\n"
       "Error: invalid package type: only 'with type t =' constraints are supported\n"
    }
  });
  // The constraint takes the span of the whole form, 0 to 14, while the unpacking pattern inside
  // it is located at the name alone, 8 to 9.
  check(entry::pattern, true, {
    {"(module M : S)",
       "pattern (a.qx[1,0+0]..[1,0+14])\n"
       "  Ppat_constraint\n"
       "  pattern (a.qx[1,0+8]..[1,0+9])\n"
       "    Ppat_unpack \"M\" (a.qx[1,0+8]..[1,0+9])\n"
       "  core_type (a.qx[1,0+12]..[1,0+13])\n"
       "    Ptyp_package \"S\" (a.qx[1,0+12]..[1,0+13])\n"
       "    []\n"
    }
  });
  // Without a module type there is no constraint, and _ is kept as the name "_". With one, the
  // attribute goes to the constraint, the outermost node of the form, and not to the unpacking
  // inside it. The extension is then put around both, with the pattern itself as its payload.
  check(entry::pattern, false, {
    {"(module _)",
       "pattern \n"
       "  Ppat_unpack \"_\" \n"
    },
    {"(module%e [@a] M : S with type t = int)",
       "pattern \n"
       "  Ppat_extension \"e\"\n"
       "  pattern \n"
       "    attribute \"a\"\n"
       "      []\n"
       "    Ppat_constraint\n"
       "    pattern \n"
       "      Ppat_unpack \"M\" \n"
       "    core_type \n"
       "      Ptyp_package \"S\" \n"
       "      [\n"
       "        with type \"t\" \n"
       "        core_type \n"
       "          Ptyp_constr \"int\" \n"
       "          []\n"
       "      ]\n"
    }
  });
}

// Packing, with the pack ghost over the whole form; local modules, opens and exceptions.
TEST_F(Module_actions_test, ModuleExpressions) {
  // In (module M : S) the constraint and the ghost pack have the same span, so that source cannot
  // tell them apart. M.(module N : S) can: the constraint starts at its parenthesis, at 2, but the
  // ghost pack starts at 0 with the opened path, since it takes the span of the whole form. In
  // M.N.(x) the body is x alone at 5 to 6, without parentheses. A local module or open spans from
  // let to the end of its body, while the module term keeps its own range, 15 to 20 for F (X).
  check(entry::expression, true, {
    {"(module M)",
       "expression (a.qx[1,0+0]..[1,0+10])\n"
       "  Pexp_pack\n"
       "  module_expr (a.qx[1,0+8]..[1,0+9])\n"
       "    Pmod_ident \"M\" (a.qx[1,0+8]..[1,0+9])\n"
    },
    {"(module M : S)",
       "expression (a.qx[1,0+0]..[1,0+14])\n"
       "  Pexp_constraint\n"
       "  expression (a.qx[1,0+0]..[1,0+14]) ghost\n"
       "    Pexp_pack\n"
       "    module_expr (a.qx[1,0+8]..[1,0+9])\n"
       "      Pmod_ident \"M\" (a.qx[1,0+8]..[1,0+9])\n"
       "  core_type (a.qx[1,0+12]..[1,0+13])\n"
       "    Ptyp_package \"S\" (a.qx[1,0+12]..[1,0+13])\n"
       "    []\n"
    },
    {"M.(module N : S)",
       "expression (a.qx[1,0+0]..[1,0+16])\n"
       "  Pexp_open Fresh\n"
       "  module_expr (a.qx[1,0+0]..[1,0+1])\n"
       "    Pmod_ident \"M\" (a.qx[1,0+0]..[1,0+1])\n"
       "  expression (a.qx[1,0+2]..[1,0+16])\n"
       "    Pexp_constraint\n"
       "    expression (a.qx[1,0+0]..[1,0+16]) ghost\n"
       "      Pexp_pack\n"
       "      module_expr (a.qx[1,0+10]..[1,0+11])\n"
       "        Pmod_ident \"N\" (a.qx[1,0+10]..[1,0+11])\n"
       "    core_type (a.qx[1,0+14]..[1,0+15])\n"
       "      Ptyp_package \"S\" (a.qx[1,0+14]..[1,0+15])\n"
       "      []\n"
    },
    {"let module M = F (X) in M.x",
       "expression (a.qx[1,0+0]..[1,0+27])\n"
       "  Pexp_letmodule \"M\" (a.qx[1,0+11]..[1,0+12])\n"
       "  module_expr (a.qx[1,0+15]..[1,0+20])\n"
       "    Pmod_apply\n"
       "    module_expr (a.qx[1,0+15]..[1,0+16])\n"
       "      Pmod_ident \"F\" (a.qx[1,0+15]..[1,0+16])\n"
       "    module_expr (a.qx[1,0+18]..[1,0+19])\n"
       "      Pmod_ident \"X\" (a.qx[1,0+18]..[1,0+19])\n"
       "  expression (a.qx[1,0+24]..[1,0+27])\n"
       "    Pexp_ident \"M.x\" (a.qx[1,0+24]..[1,0+27])\n"
    },
    {"let open! M in x",
       "expression (a.qx[1,0+0]..[1,0+16])\n"
       "  Pexp_open Override\n"
       "  module_expr (a.qx[1,0+10]..[1,0+11])\n"
       "    Pmod_ident \"M\" (a.qx[1,0+10]..[1,0+11])\n"
       "  expression (a.qx[1,0+15]..[1,0+16])\n"
       "    Pexp_ident \"x\" (a.qx[1,0+15]..[1,0+16])\n"
    },
    {"M.N.(x)",
       "expression (a.qx[1,0+0]..[1,0+7])\n"
       "  Pexp_open Fresh\n"
       "  module_expr (a.qx[1,0+0]..[1,0+3])\n"
       "    Pmod_ident \"M.N\" (a.qx[1,0+0]..[1,0+3])\n"
       "  expression (a.qx[1,0+5]..[1,0+6])\n"
       "    Pexp_ident \"x\" (a.qx[1,0+5]..[1,0+6])\n"
    }
  });
  // The package type is checked under an extension marker too, and the error points at the module
  // type, 19-39. In the local functor the result type T constrains the structure and not the
  // functor, as in a module item. An extension on an expression holds a structure with one
  // evaluated item, unlike those on types and patterns, which hold the type or pattern itself; the
  // attribute stays on the inner open. The arguments of a local exception form a list, and the
  // None after it says that no result type was written.
  check(entry::expression, false, {
    {"(module%e [@a] M : S with type t := int)",
       "File \"a.qx\", line 1, characters 19-39:\n"
       "Error: invalid package type: only 'with type t =' constraints are supported\n"
    },
    {"let module _ (X : S) : T = struct end in ()",
       "expression \n"
       "  Pexp_letmodule \"_\" \n"
       "  module_expr \n"
       "    Pmod_functor \"X\" \n"
       "    module_type \n"
       "      Pmty_ident \"S\" \n"
       "    module_expr \n"
       "      Pmod_constraint\n"
       "      module_expr \n"
       "        Pmod_structure\n"
       "        []\n"
       "      module_type \n"
       "        Pmty_ident \"T\" \n"
       "  expression \n"
       "    Pexp_construct \"()\" \n"
       "    None\n"
    },
    {"let open%e [@a] struct end in x",
       "expression \n"
       "  Pexp_extension \"e\"\n"
       "  [\n"
       "    structure_item \n"
       "      Pstr_eval\n"
       "      expression \n"
       "        attribute \"a\"\n"
       "          []\n"
       "        Pexp_open Fresh\n"
       "        module_expr \n"
       "          Pmod_structure\n"
       "          []\n"
       "        expression \n"
       "          Pexp_ident \"x\" \n"
       "  ]\n"
    },
    {"let exception E of int in x",
       "expression \n"
       "  Pexp_letexception\n"
       "  extension_constructor \n"
       "    pext_name = \"E\"\n"
       "    pext_kind =\n"
       "      Pext_decl\n"
       "        [\n"
       "          core_type \n"
       "            Ptyp_constr \"int\" \n"
       "            []\n"
       "        ]\n"
       "        None\n"
       "  expression \n"
       "    Pexp_ident \"x\" \n"
    }
  });
}

// Module, module type, include and open items, also inside structures and signatures.
TEST_F(Module_actions_test, ModuleItems) {
  // In a signature, module M = N.P declares an alias: its type is a Pmty_alias node located at the
  // path, 11 to 14. In the include, the constrained module type ends at 27 and the item at 33, so
  // the attribute belongs to the include and not to the module type. The declaration of t starts
  // at 15, at the word type, as in other with clauses.
  check(entry::interface, true, {
    {"module M = N.P [@@a]",
       "[\n"
       "  signature_item (a.qx[1,0+0]..[1,0+20])\n"
       "    Psig_module \"M\" (a.qx[1,0+7]..[1,0+8])\n"
       "      attribute \"a\"\n"
       "        []\n"
       "    module_type (a.qx[1,0+11]..[1,0+14])\n"
       "      Pmty_alias \"N.P\" (a.qx[1,0+11]..[1,0+14])\n"
       "]\n"
    },
    {"include S with type t = int [@@a]",
       "[\n"
       "  signature_item (a.qx[1,0+0]..[1,0+33])\n"
       "    Psig_include\n"
       "    module_type (a.qx[1,0+8]..[1,0+27])\n"
       "      Pmty_with\n"
       "      module_type (a.qx[1,0+8]..[1,0+9])\n"
       "        Pmty_ident \"S\" (a.qx[1,0+8]..[1,0+9])\n"
       "      [\n"
       "        Pwith_type \"t\" (a.qx[1,0+20]..[1,0+21])\n"
       "          type_declaration \"t\" (a.qx[1,0+20]..[1,0+21]) (a.qx[1,0+15]..[1,0+27])\n"
       "            ptype_params =\n"
       "              []\n"
       "            ptype_cstrs =\n"
       "              []\n"
       "            ptype_kind =\n"
       "              Ptype_abstract\n"
       "            ptype_private = Public\n"
       "            ptype_manifest =\n"
       "              Some\n"
       "                core_type (a.qx[1,0+24]..[1,0+27])\n"
       "                  Ptyp_constr \"int\" (a.qx[1,0+24]..[1,0+27])\n"
       "                  []\n"
       "      ]\n"
       "      attribute \"a\"\n"
       "        []\n"
       "]\n"
    }
  });
  // The dump writes the attributes of a structure's include right after Pstr_include, with no line
  // end, and before the module term. For a signature's include they come on their own lines after
  // the module type. The long run of blanks is the indentation of the attribute and has to stay
  // for the texts to match.
  check(entry::implementation, true, {
    {"include%e [@a] struct end [@@b]",
       "[\n"
       "  structure_item (a.qx[1,0+0]..[1,0+31]) ghost\n"
       "    Pstr_extension \"e\"\n"
       "    [\n"
       "      structure_item (a.qx[1,0+0]..[1,0+31])\n"
       "        Pstr_include          attribute \"a\"\n"
       "            []\n"
       "          attribute \"b\"\n"
       "            []\n"
       "        module_expr (a.qx[1,0+15]..[1,0+25])\n"
       "          Pmod_structure\n"
       "          []\n"
       "    ]\n"
       "]\n"
    }
  });
  // Both attributes of the first source belong to the binding, and N has none, since [@@b]
  // attaches to the item and not to the term before it. The second source has no separators
  // between the items of the signature: the keyword that opens an item is enough to end the module
  // type before it.
  check(entry::implementation, false, {
    {"module%e [@a] M = N [@@b]",
       "[\n"
       "  structure_item \n"
       "    Pstr_extension \"e\"\n"
       "    [\n"
       "      structure_item \n"
       "        Pstr_module\n"
       "        \"M\" \n"
       "          attribute \"a\"\n"
       "            []\n"
       "          attribute \"b\"\n"
       "            []\n"
       "          module_expr \n"
       "            Pmod_ident \"N\" \n"
       "    ]\n"
       "]\n"
    },
    {"module type S = sig module M : S include S open M module type T = S end",
       "[\n"
       "  structure_item \n"
       "    Pstr_modtype \"S\" \n"
       "      module_type \n"
       "        Pmty_signature\n"
       "        [\n"
       "          signature_item \n"
       "            Psig_module \"M\" \n"
       "            module_type \n"
       "              Pmty_ident \"S\" \n"
       "          signature_item \n"
       "            Psig_include\n"
       "            module_type \n"
       "              Pmty_ident \"S\" \n"
       "          signature_item \n"
       "            Psig_open Fresh \"M\" \n"
       "          signature_item \n"
       "            Psig_modtype \"T\" \n"
       "              module_type \n"
       "                Pmty_ident \"S\" \n"
       "        ]\n"
       "]\n"
    }
  });
  // In the nested signature the abstract S is followed directly by another item. The keyword
  // module ends the declaration, and the dump joins the next signature_item to the #abstract line.
  // The same item kinds appear there as at the top level, including the alias for N = M.
  check(entry::interface, false, {
    {"module%e [@a] M : S [@@b]",
       "[\n"
       "  signature_item \n"
       "    Psig_extension \"e\"\n"
       "    [\n"
       "      signature_item \n"
       "        Psig_module \"M\" \n"
       "          attribute \"a\"\n"
       "            []\n"
       "          attribute \"b\"\n"
       "            []\n"
       "        module_type \n"
       "          Pmty_ident \"S\" \n"
       "    ]\n"
       "]\n"
    },
    {"module M : sig module type S module N = M end",
       "[\n"
       "  signature_item \n"
       "    Psig_module \"M\" \n"
       "    module_type \n"
       "      Pmty_signature\n"
       "      [\n"
       "        signature_item \n"
       "          Psig_modtype \"S\" \n"
       "          #abstract        signature_item \n"
       "          Psig_module \"N\" \n"
       "          module_type \n"
       "            Pmty_alias \"M\" \n"
       "      ]\n"
       "]\n"
    }
  });
}

// The entry points of module terms and module types.
TEST_F(Module_actions_test, EntryPoints) {
  // These two entry points are called directly, with no dump, so the test reads the fields of the
  // returned node. The text holds a bare term, without an item around it.
  Lexing::lexbuf lb = Lexing::from_string("F (X) [@a]");
  const Parsetree::module_expr* m = Parse::module_expr(lb);
  // The outermost node has to be the application; stopping after F would give an identifier.
  EXPECT_EQ(m->pmod_desc->kind, Parsetree::Pmod_apply::kind_v);
  EXPECT_EQ(m->pmod_attributes.size(), 1u);
  // The application ends after its parenthesis at offset 5, although the text goes on to 10. The
  // attribute is stored on the node but does not widen its location.
  EXPECT_EQ(m->pmod_loc.end_pos().char_offset, 5);
  // The second text gets a buffer of its own, as the first one has already been read by the call
  // above.
  Lexing::lexbuf lb2 = Lexing::from_string("S with type t = int");
  const Parsetree::module_type* t = Parse::module_type(lb2);
  EXPECT_EQ(t->pmty_desc->kind, Parsetree::Pmty_with::kind_v);
  // Offset 19 is the length of the whole text, so the clause was read to its end and counts in the
  // span of the node.
  EXPECT_EQ(t->pmty_loc.end_pos().char_offset, 19);
}

}  // namespace
}  // namespace tavik
