// The well-formedness checks: each violation on a minimal tree, with its message and where it
// is reported; the shapes that look alike but are accepted; the innermost violation first.
#include "tavik/parsing/ast_invariants.h"

#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "tavik/parsing/location.h"
#include "tavik/parsing/syntaxerr.h"
#include "tests/support/parsetree_builder.h"
#include "tavik/utils/format.h"

namespace tavik::Parsetree {
namespace {

// What the check of a structure says: "accepted", or the message and the label of the location
// it names (each test location names itself).
std::string verdict(const std::function<void()>& check) {
  // A check reports by throwing, so returning normally means acceptance. An exception of another
  // type isn't caught here and fails the test.
  try {
    check();
    return "accepted";
  } catch (const Syntaxerr::Error& e) {
    // `std::get` throws if the error holds another alternative, so a different syntax error fails
    // the test instead of passing for a verdict.
    const auto& b = std::get<Syntaxerr::Broken_invariant>(e.err());
    // Test locations carry their label as file name: the check of `etuple(1, "tuple")` gives the
    // message followed by " @tuple".
    return b.text + " @" + std::string(b.loc.start_pos().file_name.view());
  }
}

// The invariants' messages.
namespace message {
const char* const tuple = "Tuples must have at least 2 components.";
const char* const record = "Records cannot be empty.";
const char* const functor_app = "Functor application not allowed here.";
const char* const no_arg = "Function application with no argument.";
// Expected for a `let` expression and also for a value definition at structure level with no
// bindings.
const char* const let = "Let with no bindings.";
// Expected for type items of structures and of signatures, at the item's location, as there is no
// declaration to point at.
const char* const type = "Type declarations cannot be empty.";
}  // namespace message

// The helpers build a node with one property under test, and the `of_...` helpers wrap it into a
// small structure that can hold it, since the check starts from a whole structure. Labels given as
// `where` name the nodes at which a violation may be reported.
struct Invariants : testing::Test {
  test::tree_builder b;
  static Location::t at(std::string_view label) { return test::tree_builder::at(label); }

  attributes explicit_arity() { return b.a.make_list({b.attr("explicit_arity")}); }

  // Tuples of n components.
  const expression* etuple(int n, std::string_view where) {
    // One node stands in the list n times. With n = 0 or 1 the tuple breaks the rule of two
    // components; n = 2 is the smallest accepted.
    std::vector<const expression*> items(n, b.ident("x"));
    return b.exp(b.a.make(Pexp_tuple{.exps = b.a.make_list(items)}), at(where));
  }
  const pattern* ptuple(int n, std::string_view where) {
    std::vector<const pattern*> items(n, b.pvar("x"));
    return b.pat(b.a.make(Ppat_tuple{.pats = b.a.make_list(items)}), at(where));
  }
  const core_type* ttuple(int n, std::string_view where) {
    std::vector<const core_type*> items(n, b.tconstr("t"));
    return b.typ(b.a.make(Ptyp_tuple{.types = b.a.make_list(items)}), at(where));
  }
  // `C arg`
  const expression* econstruct(loc<const Longident::t*> c, std::optional<const expression*> arg,
                               attributes attrs = {}) {
    return b.exp(b.a.make(Pexp_construct{.lid = c, .arg = arg}), b.l, attrs);
  }
  const pattern* pconstruct(loc<const Longident::t*> c, const pattern* arg, attributes attrs = {}) {
    return b.pat(
        b.a.make(Ppat_construct{.lid = c, .arg = std::pair{arena_list<loc<arena_string>>{}, arg}}),
        b.l, attrs);
  }
  // `F(X).name`, reported at "path".
  loc<const Longident::t*> complex(std::string_view name = "x") {
    // The label goes to the path, not to the node around it, so an expected "@path" also shows
    // that the violation is reported at the path.
    return b.applied_lid(name, at("path"));
  }

  // Structures around a node.
  structure str(std::vector<const structure_item*> items) { return b.a.make_list(items); }
  structure of_exp(const expression* e) { return str({b.eval(e)}); }
  structure of_pat(const pattern* p) {
    // A pattern can't be a structure item, so it stands as the left side of `let p = e`.
    const value_binding* vb =
        b.a.make(value_binding{.pvb_pat = p, .pvb_expr = b.ident("e"), .pvb_loc = b.l});
    return str({b.item(b.a.make(Pstr_value{.bindings = b.a.make_list({vb})}))});
  }
  // A type `t` with the given kind and manifest. The declaration has its own label, "decl" by
  // default, distinct from those of the nodes inside it, which lets a case tell whether the
  // declaration or its manifest was reported.
  const type_declaration* decl(const type_kind* kind, std::optional<const core_type*> manifest,
                               std::string_view where = "decl") {
    return b.a.make(type_declaration{.ptype_name = b.name("t"),
                                     .ptype_kind = kind,
                                     .ptype_private = Asttypes::private_flag::Public,
                                     .ptype_manifest = manifest,
                                     .ptype_loc = at(where)});
  }
  structure of_decl(const type_declaration* d) {
    return str({b.item(b.a.make(Pstr_type{.decls = b.a.make_list({d})}))});
  }
  // The type under test is the manifest of an abstract declaration, `type t = ...`, which breaks
  // no rule itself.
  structure of_type(const core_type* t) { return of_decl(decl(constant_node<Ptype_abstract>(), t)); }
  structure of_mod(const module_expr* m) {
    return str({b.item(b.a.make(Pstr_module{.binding = b.a.make(module_binding{
                                                .pmb_name = {b.s("M"), b.l}, .pmb_expr = m})}))});
  }
  // `module M = (struct end : mty)`
  structure of_mty(const module_type* mty) {
    // The constrained module is an empty structure, which is accepted, so a verdict other than
    // "accepted" comes from `mty`.
    return of_mod(b.mod(b.a.make(Pmod_constraint{
        .mod = b.mod(b.a.make(Pmod_structure{})), .mty = mty})));
  }
  const class_expr* cl(const class_expr_desc* d, std::string_view where = "cl") {
    return b.a.make(class_expr{.pcl_desc = d, .pcl_loc = at(where)});
  }
  structure of_class(const class_expr* c) {
    const class_declaration* cd = b.a.make(class_declaration{
        .pci_virt = Asttypes::virtual_flag::Concrete, .pci_name = b.name("c"), .pci_expr = c});
    return str({b.item(b.a.make(Pstr_class{.decls = b.a.make_list({cd})}))});
  }
  const module_type* sig(std::vector<const signature_item*> items) {
    return b.mty(b.a.make(Pmty_signature{.items = b.a.make_list(items)}));
  }
  // `attrs` goes on the field and not on the type in it; a violation is then expected at "field".
  const row_field* row(const row_field_desc* d, attributes attrs) {
    return b.a.make(row_field{.prf_desc = d, .prf_loc = at("field"), .prf_attributes = attrs});
  }
  const object_field* ofield(const object_field_desc* d, attributes attrs) {
    return b.a.make(object_field{.pof_desc = d, .pof_loc = at("field"), .pof_attributes = attrs});
  }

  std::string check(const structure& s) {
    return verdict([&] { Ast_invariants::structure(s); });
  }
};

// `[@explicit_arity]` on a constructor exempts its argument tuple from the minimum of two
// components and nothing else. When `C` is applied to a tuple labelled "tuple" that holds a
// one-component tuple labelled "inner", the outer one passes and the verdict names "inner". A
// constructor path through a functor application is still refused, at "path". Patterns follow the
// same exemption and the same refusal.
TEST_F(Invariants, ExpressionsAndPatterns) {
  const expression* x = b.ident("x");
  struct {
    const char* what;
    structure tree;
    // The message, then " @" and the label of the location; for a tree without violations just
    // "accepted".
    std::string expected;
  } cases[] = {
      {"one-component tuple", of_exp(etuple(1, "tuple")), std::string(message::tuple) + " @tuple"},
      {"empty tuple", of_exp(etuple(0, "tuple")), std::string(message::tuple) + " @tuple"},
      {"pair", of_exp(etuple(2, "tuple")), "accepted"},
      {"one-component tuple as a constructor's argument",
       of_exp(econstruct(b.lid("C"), etuple(1, "tuple"))), std::string(message::tuple) + " @tuple"},
      {"the same under [@explicit_arity]",
       of_exp(econstruct(b.lid("C"), etuple(1, "tuple"), explicit_arity())), "accepted"},
      {"[@explicit_arity] still tests the components",
       of_exp(econstruct(
           b.lid("C"),
           b.exp(b.a.make(Pexp_tuple{.exps = b.a.make_list({etuple(1, "inner")})}), at("tuple")),
           explicit_arity())),
       std::string(message::tuple) + " @inner"},
      {"[@explicit_arity] still tests the constructor",
       of_exp(econstruct(complex("C"), etuple(1, "tuple"), explicit_arity())),
       std::string(message::functor_app) + " @path"},
      {"application without arguments", of_exp(b.apply(x, {}, at("app"))),
       std::string(message::no_arg) + " @app"},
      {"let without bindings", of_exp(b.exp(b.a.make(Pexp_let{.body = x}), at("let"))),
       std::string(message::let) + " @let"},
      {"empty record", of_exp(b.exp(b.a.make(Pexp_record{}), at("record"))),
       std::string(message::record) + " @record"},
      {"record field through a functor application",
       of_exp(b.exp(b.a.make(Pexp_record{.fields = b.a.make_list({std::pair{complex("l"), x}})}))),
       std::string(message::functor_app) + " @path"},
      {"dotted identifier", of_exp(b.ident("A.B.x")), "accepted"},
      {"identifier through a functor application",
       of_exp(b.exp(b.a.make(Pexp_ident{.lid = complex()}))),
       std::string(message::functor_app) + " @path"},
      {"constructor through a functor application", of_exp(econstruct(complex("C"), std::nullopt)),
       std::string(message::functor_app) + " @path"},
      {"field access", of_exp(b.exp(b.a.make(Pexp_field{.exp = x, .field = complex("l")}))),
       std::string(message::functor_app) + " @path"},
      {"field assignment",
       of_exp(b.exp(b.a.make(Pexp_setfield{.record = x, .field = complex("l"), .value = x}))),
       std::string(message::functor_app) + " @path"},
      {"object creation", of_exp(b.exp(b.a.make(Pexp_new{.lid = complex("c")}))),
       std::string(message::functor_app) + " @path"},
      {"one-component tuple pattern", of_pat(ptuple(1, "tuple")),
       std::string(message::tuple) + " @tuple"},
      {"the same under [@explicit_arity]",
       of_pat(pconstruct(b.lid("C"), ptuple(1, "tuple"), explicit_arity())), "accepted"},
      {"constructor pattern through a functor application, [@explicit_arity] or not",
       of_pat(pconstruct(complex("C"), ptuple(2, "tuple"), explicit_arity())),
       std::string(message::functor_app) + " @path"},
      {"empty record pattern", of_pat(b.pat(b.a.make(Ppat_record{}), at("record"))),
       std::string(message::record) + " @record"},
      {"record pattern field through a functor application",
       of_pat(b.pat(
           b.a.make(Ppat_record{.fields = b.a.make_list({std::pair{complex("l"), b.pvar("y")}})}))),
       std::string(message::functor_app) + " @path"},
  };
  // A failed EXPECT doesn't stop the loop, and `c.what` tells which tree gave the wrong verdict.
  for (const auto& c : cases) EXPECT_EQ(check(c.tree), c.expected) << c.what;
}

// Similar shapes are paired to fix the limits of a rule: an attribute on an inherited row or
// object field is refused, one on a tag or method is accepted; a functor application is refused in
// the name of a package constraint but accepted as the path of the package type.
TEST_F(Invariants, TypesAndDeclarations) {
  auto attributed = [&] { return b.a.make_list({b.attr("a")}); };
  const core_type* t = b.tconstr("t");
  struct {
    const char* what;
    // The empty record with a bad manifest breaks two rules at once: `Ptype_record{}` at "decl"
    // and the one-component tuple at "tuple". The inner one is expected, since the walk goes
    // through the sub-nodes before it tests the declaration.
    structure tree;
    std::string expected;
  } cases[] = {
      {"one-component tuple type", of_type(ttuple(1, "tuple")),
       std::string(message::tuple) + " @tuple"},
      {"empty record type", of_decl(decl(b.a.make(Ptype_record{}), std::nullopt)),
       std::string(message::record) + " @decl"},
      // Sub-nodes first: the manifest is inside the declaration.
      {"empty record type with a one-component tuple as manifest",
       of_decl(decl(b.a.make(Ptype_record{}), ttuple(1, "tuple"))),
       std::string(message::tuple) + " @tuple"},
      {"type definition without declarations", str({b.item(b.a.make(Pstr_type{}), at("item"))}),
       std::string(message::type) + " @item"},
      {"value definition without bindings", str({b.item(b.a.make(Pstr_value{}), at("item"))}),
       std::string(message::let) + " @item"},
      {"package constraint through a functor application",
       of_type(b.typ(b.a.make(
           Ptyp_package{.package = {b.lid("S"), b.a.make_list({std::pair{complex("t"), t}})}}))),
       std::string(message::functor_app) + " @path"},
      {"package type itself through a functor application",
       of_type(b.typ(b.a.make(Ptyp_package{.package = {complex("S"), {}}}))), "accepted"},
      {"attribute on an inherited row",
       of_type(b.typ(b.a.make(Ptyp_variant{
           .fields = b.a.make_list({row(b.a.make(Rinherit{.type = t}), attributed())})}))),
       "In variant types, attaching attributes to inherited subtypes is not allowed. @field"},
      {"attribute on a tag",
       of_type(b.typ(b.a.make(Ptyp_variant{
           .fields = b.a.make_list({row(b.a.make(Rtag{.label = b.name("A")}), attributed())})}))),
       "accepted"},
      {"attribute on an inherited object field",
       of_type(b.typ(b.a.make(Ptyp_object{
           .fields = b.a.make_list({ofield(b.a.make(Oinherit{.type = t}), attributed())})}))),
       "In object types, attaching attributes to inherited subtypes is not allowed. @field"},
      {"attribute on a method",
       of_type(b.typ(b.a.make(Ptyp_object{
           .fields = b.a.make_list(
               {ofield(b.a.make(Omethod{.label = b.name("m"), .type = t}), attributed())})}))),
       "accepted"},
      {"rebinding through a functor application",
       str({b.item(b.a.make(
           Pstr_exception{.decl = b.a.make(type_exception{
                              .ptyext_constructor = b.a.make(extension_constructor{
                                  .pext_name = b.name("E"),
                                  .pext_kind = b.a.make(Pext_rebind{.lid = complex("E")})})})}))}),
       std::string(message::functor_app) + " @path"},
  };
  for (const auto& c : cases) EXPECT_EQ(check(c.tree), c.expected) << c.what;
}

// Which paths may go through a functor application depends on the position. A module type path,
// the replacement in `with module` and the name in a `with type` substitution are accepted; a
// module path, a module alias, the constrained name in `with type` and `with module`, and a class
// path are refused.
TEST_F(Invariants, ModulesAndClasses) {
  const module_type* s = b.mty(b.a.make(Pmty_ident{.lid = b.lid("S")}));
  // Wraps one constraint as `S with ...`; `S` is a plain path, so the verdict depends on the
  // constraint.
  auto with = [&](const with_constraint* w) {
    return of_mty(b.mty(b.a.make(Pmty_with{.mty = s, .constraints = b.a.make_list({w})})));
  };
  // Abstract and without manifest, so valid in itself: the verdicts of the two cases that use it
  // come from the constraint around it.
  const type_declaration* td = decl(constant_node<Ptype_abstract>(), std::nullopt);
  // The item is put in the module type of a constrained module, so the check of a structure also
  // has to reach signature items.
  auto in_sig = [&](const signature_item_desc* d) { return of_mty(sig({b.sig_item(d, at("item"))})); };
  struct {
    const char* what;
    structure tree;
    // The substitution items have limits of their own: an empty `Psig_typesubst` passes though an
    // empty `Psig_type` doesn't, while `Psig_modtypesubst` needs a module type, unlike the
    // abstract `Psig_modtype`.
    std::string expected;
  } cases[] = {
      {"module path through a functor application",
       of_mod(b.mod(b.a.make(Pmod_ident{.lid = complex("M")}))),
       std::string(message::functor_app) + " @path"},
      {"module type path through a functor application",
       of_mty(b.mty(b.a.make(Pmty_ident{.lid = complex("S")}))), "accepted"},
      {"module alias through a functor application",
       of_mty(b.mty(b.a.make(Pmty_alias{.lid = complex("M")}))),
       std::string(message::functor_app) + " @path"},
      {"with type", with(b.a.make(Pwith_type{.lid = complex("t"), .decl = td})),
       std::string(message::functor_app) + " @path"},
      {"with module", with(b.a.make(Pwith_module{.lid = complex("M"), .target = b.lid("N")})),
       std::string(message::functor_app) + " @path"},
      {"with module, the replacement through a functor application",
       with(b.a.make(Pwith_module{.lid = b.lid("M"), .target = complex("N")})), "accepted"},
      {"with type substitution", with(b.a.make(Pwith_typesubst{.lid = complex("t"), .decl = td})),
       "accepted"},
      {"signature type item without declarations", in_sig(b.a.make(Psig_type{})),
       std::string(message::type) + " @item"},
      {"empty type substitution", in_sig(b.a.make(Psig_typesubst{})), "accepted"},
      {"module type substitution without a module type",
       in_sig(b.a.make(
           Psig_modtypesubst{.decl = b.a.make(module_type_declaration{.pmtd_name = b.name("S")})})),
       "Module type substitution with no right hand side @item"},
      {"abstract module type",
       in_sig(b.a.make(
           Psig_modtype{.decl = b.a.make(module_type_declaration{.pmtd_name = b.name("S")})})),
       "accepted"},
      {"class path through a functor application",
       of_class(cl(b.a.make(Pcl_constr{.lid = complex("c")}))),
       std::string(message::functor_app) + " @path"},
      {"class application without arguments",
       of_class(
           cl(b.a.make(Pcl_apply{.fn = cl(b.a.make(Pcl_constr{.lid = b.lid("c")}), "fn")}), "app")),
       std::string(message::no_arg) + " @app"},
      {"empty class structure",
       of_class(cl(b.a.make(Pcl_structure{
           .body = b.a.make(class_structure{.pcstr_self = b.pat(constant_node<Ppat_any>())})}))),
       "accepted"},
  };
  for (const auto& c : cases) EXPECT_EQ(check(c.tree), c.expected) << c.what;
}

// Empty input has nothing in it to break a rule and is accepted, as a structure and as a
// signature.
TEST_F(Invariants, SignaturesAndEmptyTrees) {
  EXPECT_EQ(check({}), "accepted");
  EXPECT_EQ(verdict([] { Ast_invariants::signature({}); }), "accepted");
  // Here the signature is passed to its own entry point; in the cases above signatures are reached
  // through a module type.
  signature sg = b.a.make_list({b.sig_item(b.a.make(Psig_type{}), at("item"))});
  EXPECT_EQ(verdict([&] { Ast_invariants::signature(sg); }), std::string(message::type) + " @item");
  // The first violation in visiting order ends the walk.
  EXPECT_EQ(check(str({b.eval(etuple(1, "first")), b.eval(etuple(0, "second"))})),
            std::string(message::tuple) + " @first");
}

TEST_F(Invariants, ViolationsReportAsBrokenInvariants) {
  structure s = of_exp(etuple(1, "tuple"));
  try {
    Ast_invariants::structure(s);
    // Reached when the check returns normally; without it the test would pass with nothing
    // compared.
    ADD_FAILURE() << "accepted";
  } catch (const Syntaxerr::Error&) {
    std::string out;
    Format::formatter f(out);
    // `std::current_exception` gives the error only while it is being handled, so the report has
    // to be made inside the `catch` block.
    Location::report_exception(f, std::current_exception());
    Format::pp_print_flush(f);
    EXPECT_EQ(out,
              "File \"tuple\", line 1:\n"
              "Error: broken invariant in parsetree: Tuples must have at least 2 components.\n");
  }
}

}  // namespace
}  // namespace tavik::Parsetree
