// The source printer's module language, items, toplevel phrases and entry points: whole printed
// texts.
#include <gtest/gtest.h>

#include <string>

#include "tavik/parsing/pprintast.h"
#include "tests/parsing/pprintast_tree.h"
#include "tavik/utils/exn.h"

namespace tavik::test {
namespace {

namespace P = Pprintast;
using Asttypes::override_flag;

// Compares the printer's whole output for hand-built module trees with exact strings, so doubled
// spaces and trailing blanks in the expected texts count. The fixture holds one arena-backed tree
// plus short builders that wrap a description into a finished node; the tests put these nodes into
// tables and run them through show with the printer function for that kind of node. The shared
// nodes int_t, s and n are built from t, so t has to stay declared before them. They reappear
// under many parents, which works because the builders only store pointers to them.
struct Modules : testing::Test {
  tree t;
  const core_type* int_t = t.tconstr("int");
  const module_type* s = t.mty_ident("S");
  const module_expr* n = t.mod_ident("N");

  template <class D>
  const structure_item* str(D desc) {
    return t.item(t.a.make(std::move(desc)));
  }
  template <class D>
  const signature_item* sig(D desc) {
    return t.sig_item(t.a.make(std::move(desc)));
  }
  // Without a name the parameter's text stays nullopt, which is not the same as the unit parameter
  // made by constant_node<Unit>(). The printed forms differ too: for a functor type the three
  // cases give "S -> S", "functor (X : S) -> S" and "functor () -> S".
  const functor_parameter* named(std::optional<std::string_view> name, const module_type* mty) {
    Named p{.name = {std::nullopt, t.l}, .mty = mty};
    if (name) p.name.txt = t.s(*name);
    return t.node(p);
  }
  const module_type* functor_type(const functor_parameter* p, const module_type* res) {
    return t.mty(t.a.make(Pmty_functor{.param = p, .result = res}));
  }
  // Puts the constraints of one call into a single node, in the order given, and these print
  // joined by "and". Nesting two calls makes two nodes instead, and the inner one is then printed
  // in parentheses.
  const module_type* with_(const module_type* m, std::initializer_list<const with_constraint*> cs) {
    return t.mty(t.a.make(Pmty_with{.mty = m, .constraints = t.list(cs)}));
  }
  const module_type* sig_of(std::initializer_list<const signature_item*> items) {
    return t.mty(t.a.make(Pmty_signature{.items = t.list(items)}));
  }
  const module_expr* struct_of(std::initializer_list<const structure_item*> items) {
    return t.mod(t.a.make(Pmod_structure{.items = t.list(items)}));
  }
  const module_expr* functor_(const functor_parameter* p, const module_expr* body) {
    return t.mod(t.a.make(Pmod_functor{.param = p, .body = body}));
  }
  const module_expr* constraint_(const module_expr* m, const module_type* mty) {
    return t.mod(t.a.make(Pmod_constraint{.mod = m, .mty = mty}));
  }
  // The list of primitive names decides the keyword: with the default empty list the item prints
  // as "val x : int", with names it prints as "external" followed by the quoted strings.
  const signature_item* val(std::string_view name, std::initializer_list<arena_string> prims = {}) {
    return sig(Psig_value{.decl = t.node(value_description{
                              .pval_name = t.name(name), .pval_type = int_t, .pval_prim = t.list(prims), .pval_loc = t.l})});
  }
  // Makes a fresh item on each call, so two calls in one list give two separate nodes with the
  // same text, "let x = 1".
  const structure_item* let_x() {
    return str(Pstr_value{.rec = Asttypes::rec_flag::Nonrec,
                          .bindings = t.list({t.vb(t.pvar("x"), t.int_("1"))})});
  }
  // Serves signatures, structures and substitutions alike. A nullopt type means a declaration with
  // no right-hand side, "module type T"; the substitution form rejects that with Invalid_argument.
  const module_type_declaration* mtd(std::string_view name, std::optional<const module_type*> mty) {
    return t.node(module_type_declaration{.pmtd_name = t.name(name), .pmtd_type = mty, .pmtd_loc = t.l});
  }
  const module_binding* mb(std::string_view name, const module_expr* me) {
    return t.node(module_binding{.pmb_name = {t.s(name), t.l}, .pmb_expr = me, .pmb_loc = t.l});
  }
  // Takes a plain string and so always sets a name. The row for "module _ : S" fills in
  // module_declaration itself to leave the name at nullopt.
  const module_declaration* md(std::string_view name, const module_type* mty) {
    return t.node(module_declaration{.pmd_name = {t.s(name), t.l}, .pmd_type = mty, .pmd_loc = t.l});
  }
  // Gives each variable a variance and an injectivity mark on purpose different from plain text:
  // the expected results read 'a and ('a,'b), so the rows also check that a with constraint prints
  // no such marks.
  type_parameters params(std::initializer_list<std::string_view> names) {
    std::vector<std::pair<const core_type*, std::pair<Asttypes::variance, Asttypes::injectivity>>> v;
    for (auto x : names)
      v.push_back({t.tvar(x), {Asttypes::variance::Covariant, Asttypes::injectivity::Injective}});
    return t.list(v);
  }
};

TEST_F(Modules, ModuleTypes) {
  auto* t_decl = t.type_decl("t", int_t);
  auto* p_decl = t.node(type_declaration(*t.type_decl("t", t.tconstr("list", {t.tvar("a")}))));
  const_cast<type_declaration*>(p_decl)->ptype_params = params({"a"});
  // Works on a copy, because t_decl itself is used by another row that expects no parameters.
  // Setting ptype_params on the shared node would turn "type  t =  int" into a text with ('a,'b)
  // in it.
  auto* pq_decl = t.node(type_declaration(*t_decl));
  const_cast<type_declaration*>(pq_decl)->ptype_params = params({"a", "b"});
  // Takes any of the constraint structs and returns the common with_constraint pointer, so
  // different kinds can stand side by side in one list.
  auto w = [&](auto c) -> const with_constraint* { return t.node(c); };
  struct row {
    const module_type* mty;
    const char* printed;
  };
  // Each element names row explicitly, since a loop over a bare braced list needs one element type
  // to deduce. The arrow rows pin down the parentheses: a functor type or a with type on the left
  // of an arrow gets them, a plain S does not. The attribute row reuses the description of s in a
  // new node, leaving s without attributes; its empty payload leaves the blank before the closing
  // bracket.
  for (auto [mty, printed] : {
           row{s, "S"},
           row{t.mty(t.a.make(Pmty_alias{.lid = t.lid("M")})), "(module M)"},
           row{sig_of({}), "sig  end"},
           row{sig_of({val("x"), val("y")}), "sig val x : int val y : int end"},
           row{t.mty(t.a.make(Pmty_typeof{.mod = n})), "module type of N"},
           row{t.mty(t.a.make(Pmty_extension{.ext = t.ext("e")})), "[%e ]"},
           row{t.mty(s->pmty_desc, {t.attr("a")}), "((S)[@a ])"},
           row{functor_type(constant_node<Unit>(), s), "functor () -> S"},
           row{functor_type(named(std::nullopt, s), s), "S -> S"},
           row{functor_type(named(std::nullopt, functor_type(named(std::nullopt, s), s)), s), "(S -> S) -> S"},
           row{functor_type(named(std::nullopt, with_(s, {w(Pwith_module{.lid = t.lid("M"), .target = t.lid("N")})})), s),
               "(S with module M = N) -> S"},
           row{functor_type(named("X", s), s), "functor (X : S) -> S"},
           row{with_(s, {}), "S"},
           row{with_(s, {w(Pwith_type{.lid = t.lid("t"), .decl = t_decl})}), "S with type  t =  int"},
           row{with_(s, {w(Pwith_type{.lid = t.lid("M.t"), .decl = p_decl})}), "S with type 'a M.t =  'a list"},
           row{with_(s, {w(Pwith_typesubst{.lid = t.lid("t"), .decl = pq_decl})}), "S with type ('a,'b) t :=  int"},
           row{with_(s, {w(Pwith_modsubst{.lid = t.lid("M"), .target = t.lid("N")}),
                         w(Pwith_modtype{.lid = t.lid("T"), .mty = s}),
                         w(Pwith_modtypesubst{.lid = t.lid("U"), .mty = s})}),
               "S with module M := N and module type T = S and module type U := S"},
           row{with_(with_(s, {w(Pwith_module{.lid = t.lid("M"), .target = t.lid("N")})}),
                     {w(Pwith_module{.lid = t.lid("P"), .target = t.lid("Q")})}),
               "(S with module M = N) with module P = Q"},
       })
    EXPECT_EQ(show(P::module_type, mty), printed);
}

TEST_F(Modules, ModuleExpressions) {
  struct row {
    const module_expr* me;
    const char* printed;
  };
  // Expressions have no arrow form, so a nameless parameter prints as "(_ : S)" here, where the
  // functor type drops it to "S -> S". An application puts parentheses around both sides, even
  // around simple names: "(N)(X)".
  for (auto [me, printed] : {
           row{n, "N"},
           row{struct_of({}), "struct  end"},
           row{struct_of({let_x()}), "struct let x = 1 end"},
           row{functor_(constant_node<Unit>(), n), "functor () -> N"},
           row{functor_(named("X", s), n), "functor (X : S) -> N"},
           row{functor_(named(std::nullopt, s), n), "functor (_ : S) -> N"},
           row{t.mod(t.a.make(Pmod_apply{.functor = n, .argument = t.mod_ident("X")})), "(N)(X)"},
           row{constraint_(n, s), "(N : S)"},
           row{t.mod(t.a.make(Pmod_unpack{.exp = t.ident("x")})), "(val x)"},
           row{t.mod(t.a.make(Pmod_extension{.ext = t.ext("e")})), "[%e ]"},
           row{t.mod(n->pmod_desc, {t.attr("a")}), "((N)[@a ])"},
       })
    EXPECT_EQ(show(P::module_expr, me), printed);
}

TEST_F(Modules, SignatureItems) {
  auto* alias = t.mty(t.a.make(Pmty_alias{.lid = t.lid("N")}));
  // Shares the description of alias but carries an attribute. That is enough to lose the short
  // form: "module M = N" becomes a colon followed by the parenthesized module type, as the "="
  // form has no place for the type's attribute.
  auto* alias_with_attr = t.mty(alias->pmty_desc, {t.attr("a")});
  auto open = [&](override_flag o) {
    return sig(Psig_open{.decl = t.node(open_description{.popen_expr = t.lid("M"), .popen_override = o, .popen_loc = t.l})});
  };
  struct row {
    const signature_item* item;
    const char* printed;
  };
  // The external row covers two conversions at once: the operator name + is put in parentheses,
  // and the quote inside a"b comes out escaped. In the recursive group a functor type is
  // parenthesized after the colon, while S stays bare. An empty group prints nothing at all.
  for (auto [item, printed] : {
           row{val("x"), "val x : int"},
           row{val("+", {t.s("add"), t.s("a\"b")}), "external (+) : int = \"add\" \"a\\\"b\""},
           row{sig(Psig_module{.decl = md("M", s)}), "module M : S"},
           row{sig(Psig_module{.decl = md("M", alias)}), "module M = N"},
           row{sig(Psig_module{.decl = md("M", alias_with_attr)}), "module M : (((module N))[@a ])"},
           row{sig(Psig_module{.decl = t.node(module_declaration{.pmd_name = {std::nullopt, t.l}, .pmd_type = s, .pmd_loc = t.l})}),
               "module _ : S"},
           row{sig(Psig_modsubst{.decl = t.node(module_substitution{.pms_name = t.name("M"), .pms_manifest = t.lid("N"), .pms_loc = t.l})}),
               "module M := N"},
           row{sig(Psig_recmodule{.decls = t.list({md("M", s), md("N", functor_type(named(std::nullopt, s), s))})}),
               "module rec M: S and N: (S -> S)"},
           row{sig(Psig_recmodule{.decls = {}}), ""},
           row{sig(Psig_modtype{.decl = mtd("T", std::nullopt)}), "module type T"},
           row{sig(Psig_modtype{.decl = mtd("T", sig_of({}))}), "module type T  = sig  end"},
           row{sig(Psig_modtypesubst{.decl = mtd("T", s)}), "module type T := S"},
           row{open(override_flag::Fresh), "open M"},
           row{open(override_flag::Override), "open! M"},
           row{sig(Psig_include{.decl = t.node(include_description{.pincl_mod = s, .pincl_loc = t.l, .pincl_attributes = t.list({t.attr("a")})})}),
               "include S[@@a ]"},
           row{sig(Psig_attribute{.attr = t.attr("a")}), "[@@@a ]"},
           row{sig(Psig_extension{.ext = t.ext("e"), .attrs = t.list({t.attr("a")})}), "[%%e ][@@a ]"},
       })
    EXPECT_EQ(show(P::signature_item, item), printed);

  // The same kind of type that needs parentheses on the left of an arrow stands bare after "module
  // M :".
  with_constraint* c = t.a.make(Pwith_type{.lid = t.lid("t"), .decl = t.type_decl("t", int_t)});
  EXPECT_EQ(show(P::signature_item, sig(Psig_module{.decl = md("M", with_(s, {c}))})),
            "module M : S with type  t =  int");
  // A substitution must have a type to put after ":=", so an absent one raises an exception that
  // passes out through show instead of yielding a partial text.
  EXPECT_THROW(show(P::signature_item, sig(Psig_modtypesubst{.decl = mtd("T", std::nullopt)})),
               Invalid_argument);
}

TEST_F(Modules, StructureItems) {
  // Two nested functors around a constrained body. Bound to a name, the parameters move to the
  // left of "=" and the constraint becomes the result type: "module F(X:S)(Y:S) : S = N ". An
  // attribute on the outer functor stops this, and the expression is then printed in full after
  // "=".
  auto* f_body = functor_(named("X", s), functor_(named("Y", s), constraint_(n, s)));
  auto open = [&](override_flag o) {
    return str(Pstr_open{.decl = t.node(open_declaration{.popen_expr = n, .popen_override = o, .popen_loc = t.l})});
  };
  auto* prim = t.node(value_description{.pval_name = t.name("f"), .pval_type = int_t, .pval_prim = t.list({t.s("p")}), .pval_loc = t.l});
  auto* val = t.node(value_description{.pval_name = t.name("f"), .pval_type = int_t, .pval_loc = t.l});
  struct row {
    const structure_item* item;
    const char* printed;
  };
  // The unit functor row shows a limit of moving the constraint: its type S -> S is not lifted
  // before "=", but stays in "(N : S -> S)". In the recursive group each binding is treated by
  // itself, so M and Q without a constraint can stand beside P, which prints as "P:S".
  for (auto [item, printed] : {
           row{t.eval(t.int_("42")), ";;42"},
           row{str(Pstr_eval{.exp = t.ident("x"), .attrs = t.list({t.attr("a")})}), ";;x[@@a ]"},
           row{let_x(), "let x = 1"},
           row{str(Pstr_primitive{.decl = prim}), "external f : int = \"p\""},
           // A `val` item of a structure: without names, "external" would not read back.
           row{str(Pstr_primitive{.decl = val}), "val f : int"},
           row{str(Pstr_module{.binding = mb("M", n)}), "module M = N"},
           row{str(Pstr_module{.binding = mb("F", f_body)}), "module F(X:S)(Y:S) : S = N "},
           row{str(Pstr_module{.binding = mb("F", functor_(constant_node<Unit>(), constraint_(n, functor_type(named(std::nullopt, s), s))))}),
               "module F() = (N : S -> S)"},
           row{str(Pstr_module{.binding = mb("M", t.mod(f_body->pmod_desc, {t.attr("a")}))}),
               "module M = ((functor (X : S) -> functor (Y : S) -> (N : S))[@a ])"},
           row{str(Pstr_recmodule{.bindings = t.list({mb("M", constraint_(n, s))})}), "module rec M:S = N "},
           row{str(Pstr_recmodule{.bindings = t.list({mb("M", n), mb("P", constraint_(n, s)), mb("Q", n)})}),
               "module rec M = N  and P:S = N and Q = N"},
           row{str(Pstr_recmodule{.bindings = {}}), ""},
           row{str(Pstr_modtype{.decl = mtd("S", sig_of({}))}), "module type S  = sig  end"},
           row{str(Pstr_modtype{.decl = mtd("S", std::nullopt)}), "module type S"},
           row{open(override_flag::Fresh), "open N"},
           row{open(override_flag::Override), "open! N"},
           row{str(Pstr_include{.decl = t.node(include_declaration{.pincl_mod = struct_of({let_x()}), .pincl_loc = t.l})}),
               "include struct let x = 1 end"},
       })
    EXPECT_EQ(show(P::structure_item, item), printed);
}

// The items of a structure inside a module stand one per line, aligned on the first: the forced
// newline breaks the items' own box, not the boxes around it.
TEST_F(Modules, StructuresBreakTheirItems) {
  // Two items are needed for a break to appear. "module M = struct " is 18 characters long, so the
  // second let is expected after 18 spaces, right below the first.
  auto* item = str(Pstr_module{.binding = mb("M", struct_of({let_x(), let_x()}))});
  EXPECT_EQ(show(P::structure_item, item), "module M = struct let x = 1\n                  let x = 1 end");
}

// ---- entry points ----

TEST_F(Modules, StructuresAndSignaturesSeparateItemsByNewlines) {
  // The wrappers give show a callable taking a formatter and a value, the shape in which "%a" uses
  // it.
  auto print_str = [](Format::formatter& ppf, const structure& x) { P::structure(ppf, x); };
  auto print_sig = [](Format::formatter& ppf, const signature& x) { P::signature(ppf, x); };
  // The newline stands between items and not after the last, so one item gives a single line and
  // an empty list gives an empty string.
  EXPECT_EQ(show(print_str, t.list({let_x(), t.eval(t.ident("x"))})), "let x = 1\n;;x");
  EXPECT_EQ(show(print_str, t.list({let_x()})), "let x = 1");
  EXPECT_EQ(show(print_str, structure{}), "");
  EXPECT_EQ(show(print_sig, t.list({val("x"), val("y")})), "val x : int\nval y : int");
}

TEST_F(Modules, ToplevelPhrases) {
  // With nullopt, pdir_arg is left unset and the phrase is just "#quit". With a value, the
  // description is wrapped in a directive_argument at the tree's location first.
  auto dir = [&](std::string_view name, std::optional<const directive_argument_desc*> arg) {
    toplevel_directive d{.pdir_name = t.name(name), .pdir_loc = t.l};
    if (arg) d.pdir_arg = t.node(directive_argument{.pdira_desc = *arg, .pdira_loc = t.l});
    return t.node(Ptop_dir{.dir = t.node(d)});
  };
  struct row {
    const toplevel_phrase* phrase;
    const char* printed;
  };
  // Items of a definition phrase are joined by a space in this box, "let x = 1 ;;x", while
  // P::structure puts a newline between the same two items. The integer rows differ only in the
  // suffix, which is appended directly to the literal: 3 and l give 3l.
  for (auto [phrase, printed] : {
           row{dir("load", t.node(Pdir_string{.text = t.s("a.qxo")})), "#load  \"a.qxo\""},
           row{dir("quit", std::nullopt), "#quit"},
           row{dir("x", t.node(Pdir_int{.literal = t.s("3"), .suffix = 'l'})), "#x  3l"},
           row{dir("x", t.node(Pdir_int{.literal = t.s("3")})), "#x  3"},
           row{dir("x", t.node(Pdir_ident{.lid = t.path("M.y")})), "#x  M.y"},
           row{dir("x", t.node(Pdir_bool{.value = false})), "#x  false"},
           row{t.node(Ptop_def{.items = t.list({let_x(), t.eval(t.ident("x"))})}), "let x = 1 ;;x"},
           row{t.node(Ptop_def{.items = {}}), ""},
       })
    EXPECT_EQ(show(P::toplevel_phrase, phrase), printed);

  // top_phrase adds its own framing, a newline before and ";;" with a newline after, so it is
  // called directly without the box show would add. The inner scope ends the formatter before out
  // is read.
  std::string out;
  {
    Format::formatter ppf(out);
    P::top_phrase(ppf, dir("quit", std::nullopt));
  }
  EXPECT_EQ(out, "\n#quit;;\n");
}

TEST_F(Modules, StringConversionsStartFromAnEmptySharedBuffer) {
  // Leaves text and an unclosed box in the shared formatter just before a conversion. The empty
  // structure makes any leak visible, since its whole result has to be "".
  Format::fprintf(Format::str_formatter(), "@[left over");
  EXPECT_EQ(P::string_of_structure({}), "");
  // This time a pending break hint is left behind as well. The last call below then follows
  // another conversion directly, checking that "x + y" does not reach the next result.
  Format::fprintf(Format::str_formatter(), "left over@ ");
  EXPECT_EQ(P::string_of_expression(t.infix("+", t.ident("x"), t.ident("y"))), "x + y");
  EXPECT_EQ(P::string_of_structure(t.list({let_x(), let_x()})), "let x = 1\nlet x = 1");
}

}  // namespace
}  // namespace tavik::test
