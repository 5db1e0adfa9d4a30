// The source printer's attributes and payloads, type declarations, value bindings and cases,
// and the class language: whole printed texts.
#include <gtest/gtest.h>

#include <string>
#include <variant>

#include "tavik/parsing/pprintast.h"
#include "tavik/parsing/syntaxerr.h"
#include "tests/parsing/pprintast_tree.h"

namespace tavik::test {
namespace {

namespace P = Pprintast;
using Asttypes::mutable_flag;
using Asttypes::override_flag;
using Asttypes::private_flag;
using Asttypes::rec_flag;
using Asttypes::virtual_flag;

// Googletest builds a new fixture for each TEST_F, so nodes made in one test are not shared with
// another. The tree must stay the first member: the four shared nodes below it are initialised by
// calls on it, in declaration order.
struct Decls : testing::Test {
  tree t;
  const expression* x = t.ident("x");
  const expression* e = t.ident("e");
  const core_type* int_t = t.tconstr("int");
  const core_type* bool_t = t.tconstr("bool");

  // Takes a description struct such as Pstr_eval by value, moves it into the tree's arena and
  // wraps it as a structure item. D is deduced, so one helper serves every kind of item built
  // here.
  template <class D>
  const structure_item* str(D desc) {
    return t.item(t.a.make(std::move(desc)));
  }
  // The signature counterpart of str: same arena step, but wrapped through sig_item.
  template <class D>
  const signature_item* sig(D desc) {
    return t.sig_item(t.a.make(std::move(desc)));
  }
  // Bindings are nonrecursive unless the caller says otherwise, matching a plain `let`. An empty
  // list is allowed and is expected to print as nothing.
  const structure_item* let_item(std::initializer_list<const value_binding*> bs,
                                 rec_flag rec = rec_flag::Nonrec) {
    return str(Pstr_value{.rec = rec, .bindings = t.list(bs)});
  }
  // The default is Rec, the opposite of let_item, because a plain `type t = ...` is recursive in
  // OCaml. Passing Nonrec is what makes the keyword `nonrec` appear.
  const structure_item* types(std::initializer_list<const type_declaration*> ds,
                              rec_flag rec = rec_flag::Rec) {
    return str(Pstr_type{.rec = rec, .decls = t.list(ds)});
  }
  // Builds a constructor whose arguments are a tuple. An empty args list gives a constant
  // constructor, and a res of nullopt means there is no result type, which selects the `A of int`
  // form over `A: int -> t`. The result is const, so tests that need record arguments or
  // attributes copy it first and change the copy.
  const constructor_declaration* ctor(std::string_view name,
                                      std::initializer_list<const core_type*> args = {},
                                      std::optional<const core_type*> res = std::nullopt,
                                      std::initializer_list<std::string_view> vars = {}) {
    // Names arrive as string views, but the node wants located arena strings, so they are
    // converted one by one before being made into an arena list.
    std::vector<loc<arena_string>> v;
    for (auto n : vars) v.push_back(t.name(n));
    return t.a.make(constructor_declaration{.pcd_name = t.name(name),
                                            .pcd_vars = t.list(v),
                                            .pcd_args = t.a.make(Pcstr_tuple{.types = t.list(args)}),
                                            .pcd_res = res,
                                            .pcd_loc = t.l});
  }
  // An empty list is meaningful here: it stands for the type with no constructors, printed as
  // `type t = |`.
  const type_kind* variant(std::initializer_list<const constructor_declaration*> cs) {
    return t.a.make(Ptype_variant{.constructors = t.list(cs)});
  }
  const label_declaration* label(std::string_view name, const core_type* type,
                                 mutable_flag m = mutable_flag::Immutable) {
    return t.a.make(label_declaration{
        .pld_name = t.name(name), .pld_mutable = m, .pld_type = type, .pld_loc = t.l});
  }
  // Returns the declaration by value instead of a pointer, so a test can set parameters, privacy
  // or constraints on its own copy and then pass it to keep. A null kind is passed through when
  // the test gives none.
  type_declaration decl(std::string_view name, std::optional<const core_type*> manifest,
                        const type_kind* kind = nullptr) {
    return *t.type_decl(name, manifest, kind);
  }
  // Copies a finished declaration into the arena, which turns a local value into a node that can
  // be listed in an item. Changes made to the local value after this call do not reach the stored
  // copy.
  const type_declaration* keep(const type_declaration& d) { return t.a.make(type_declaration(d)); }
  // Turns names into type variables for a parameter list, so "a" becomes 'a. The same helper feeds
  // type declarations, type extensions and classes.
  type_parameters params(std::initializer_list<std::string_view> names) {
    std::vector<std::pair<const core_type*, std::pair<Asttypes::variance, Asttypes::injectivity>>> v;
    // Neither variance nor injectivity is set, so no `+`, `-` or `!` mark is expected in the
    // printed parameters.
    for (auto n : names)
      v.push_back({t.tvar(n), {Asttypes::variance::NoVariance, Asttypes::injectivity::NoInjectivity}});
    return t.list(v);
  }
};

// ---- attributes, extensions and payloads ----

TEST_F(Decls, AttributesAndPayloads) {
  // Fixes the attribute name to foo, so the rows differ in their payload alone.
  auto attr = [&](const payload* p) { return t.attr("foo", p); };
  // The In_context printers take a context as well, while show wants a callable of formatter and
  // node. This lambda supplies the default context.
  auto print_attr = [](Format::formatter& ppf, const attribute* a) {
    P::In_context::attribute(P::default_ctxt, ppf, a);
  };
  // An expression item that carries its own attribute, used as a payload: the inner attribute must
  // come out with two at signs, inside the brackets of the outer one.
  auto* eval_with_attr = str(Pstr_eval{.exp = t.int_("42"), .attrs = t.list({t.attr("bar")})});
  auto* guarded = t.a.make(Payload_pattern{.pat = t.pvar("x"), .guard = e});
  struct row {
    const payload* p;
    const char* printed;
  };
  // The element type is spelled out as row in each entry, since a braced list in a range-for needs
  // one common type. An empty payload still leaves the space after the name. A single expression
  // is printed bare, but with two of them each gets a leading `;;`, and the second starts an
  // indented line. A signature payload is introduced by `:` like a type, and a pattern by `?`.
  for (auto [p, printed] : {
           row{t.payload_of({}), "[@foo ]"},
           row{t.payload_of({t.eval(t.int_("42"))}), "[@foo 42]"},
           row{t.payload_of({eval_with_attr}), "[@foo 42[@@bar ]]"},
           row{t.payload_of({t.eval(t.int_("1")), t.eval(t.int_("2"))}), "[@foo ;;1\n  ;;2]"},
           row{t.payload_of({types({t.type_decl("t", std::nullopt)})}), "[@foo type t]"},
           row{t.a.make(Payload_signature{.items = t.list({sig(Psig_value{.decl = t.a.make(value_description{
                   .pval_name = t.name("x"), .pval_type = int_t, .pval_loc = t.l})})})}),
               "[@foo : val x : int]"},
           row{t.a.make(Payload_type{.type = int_t}), "[@foo : int]"},
           row{t.a.make(Payload_pattern{.pat = t.pvar("x")}), "[@foo ? x]"},
           row{guarded, "[@foo ? x when e]"},
       })
    EXPECT_EQ(show(print_attr, attr(p)), printed);

  auto* a = t.attr("foo", t.int_("1"));
  // Wraps any of the context-taking printers for show. The inner lambda holds the printer by value
  // because it is returned and outlives this call, and its node parameter is generic because
  // attributes, extensions and attribute lists all pass through it.
  auto ctx = [](auto print) {
    return [print](Format::formatter& ppf, const auto& x) { print(P::default_ctxt, ppf, x); };
  };
  // The same attribute node is printed at its different levels: one at sign when attached to an
  // expression, two after an item, three when it stands alone.
  EXPECT_EQ(show(ctx(P::In_context::item_attribute), a), "[@@foo 1]");
  EXPECT_EQ(show(ctx(P::In_context::floating_attribute), a), "[@@@foo 1]");
  // Extensions follow the same scheme with percent signs: one inside an expression, two as an
  // item.
  EXPECT_EQ(show(ctx(P::In_context::extension), t.ext("foo")), "[%foo ]");
  EXPECT_EQ(show(ctx(P::In_context::item_extension), t.ext("foo")), "[%%foo ]");
  // Attributes in a list follow each other with no separator. The space in `[@b ]` belongs to the
  // empty payload.
  EXPECT_EQ(show(ctx(P::In_context::attributes), t.list({a, t.attr("b")})), "[@foo 1][@b ]");
  // Going through the item printer must choose the floating form by itself, with no hint from the
  // caller.
  EXPECT_EQ(show(P::structure_item, str(Pstr_attribute{.attr = t.attr("foo")})), "[@@@foo ]");
  // The attribute belongs to the item and not to the extension, so it follows the closing bracket
  // in the two-sign form.
  EXPECT_EQ(show(P::structure_item, str(Pstr_extension{.ext = t.ext("foo"), .attrs = t.list({a})})),
            "[%%foo ][@@foo 1]");
  auto* val = t.a.make(value_description{.pval_name = t.name("x"),
                                         .pval_type = int_t,
                                         .pval_attributes = t.list({t.attr("foo", t.int_("42"))}),
                                         .pval_loc = t.l});
  // An attribute of a value description uses two at signs, so that it reads as attached to the
  // whole `val` item and not to the type int.
  EXPECT_EQ(show(P::signature_item, sig(Psig_value{.decl = val})), "val x : int[@@foo 42]");
}

// ---- type declarations ----

TEST_F(Decls, TypeDeclarations) {
  // These three helpers take the declaration by value, change that copy and store it, so they can
  // be applied directly to the result of decl.
  auto with_params = [&](type_declaration d, type_parameters p) {
    d.ptype_params = p;
    return keep(d);
  };
  // The trailing underscore is needed because `private` is a C++ keyword.
  auto private_ = [&](type_declaration d) {
    d.ptype_private = private_flag::Private;
    return keep(d);
  };
  // A constraint is a tuple of left type, right type and location. This one gives `constraint 'a =
  // int`.
  auto constrained = [&](type_declaration d) {
    d.ptype_cstrs = t.list({std::tuple{t.tvar("a"), int_t, t.l}});
    return keep(d);
  };
  auto* a_list = t.tconstr("list", {t.tvar("a")});
  // Two labels, one mutable and one not, show both the keyword and the separator: ` ;` follows the
  // first label, and the last has none before the closing brace.
  auto* record = t.a.make(Ptype_record{
      .labels = t.list({label("a", int_t, mutable_flag::Mutable), label("b", bool_t)})});
  // Kept as a pointer to a non-const node so that the attribute can be set on it after allocation.
  // That must happen before the loop below prints it.
  auto* with_attr = t.a.make(type_declaration(decl("t", int_t)));
  with_attr->ptype_attributes = t.list({t.attr("deriving", t.ident("show"))});
  struct row {
    const structure_item* item;
    const char* printed;
  };
  // Private shows only where there is something after the `=`: with neither a manifest nor
  // constructors the text is plain `type t`. A manifest together with constructors yields two
  // equals signs, as in `type t = M.t =`. Constructors without attributes end in a space, which
  // the expected texts must keep. In a group, `nonrec` is printed once, on the first declaration,
  // and the next begins with `and`.
  for (auto [item, printed] : {
           row{types({t.type_decl("t", int_t)}), "type t = int"},
           row{types({t.type_decl("t", std::nullopt)}), "type t"},
           row{types({with_params(decl("t", a_list), params({"a"}))}), "type 'a t = 'a list"},
           row{types({with_params(decl("t", int_t), params({"a", "b"}))}), "type ('a, 'b) t = int"},
           row{types({private_(decl("t", int_t))}), "type t = private int"},
           row{types({private_(decl("t", std::nullopt))}), "type t"},
           row{types({private_(decl("t", std::nullopt, variant({ctor("A")})))}),
               "type t = private\n  | A "},
           row{types({t.type_decl("t", std::nullopt, variant({ctor("A"), ctor("B", {int_t, bool_t})}))}),
               "type t =\n  | A \n  | B of int * bool "},
           row{types({t.type_decl("t", t.tconstr("M.t"), variant({ctor("A")}))}), "type t = M.t =\n  | A "},
           row{types({t.type_decl("t", std::nullopt, variant({}))}), "type t = |"},
           row{types({t.type_decl("t", std::nullopt, constant_node<Ptype_open>())}), "type t = .."},
           row{types({t.type_decl("t", std::nullopt, record)}),
               "type t = {\n  mutable a: int ;\n  b: bool }"},
           row{types({constrained(decl("t", a_list))}), "type t = 'a list constraint 'a = int"},
           row{types({t.type_decl("t", int_t), t.type_decl("u", bool_t)}, rec_flag::Nonrec),
               "type nonrec t = int\nand u = bool"},
           row{types({with_attr}), "type t = int[@@deriving show]"},
           row{types({}), ""},
       })
    EXPECT_EQ(show(P::structure_item, item), printed);

  // A substitution uses `:=` in each declaration of the group, not just the first.
  EXPECT_EQ(show(P::signature_item,
                 sig(Psig_typesubst{.decls = t.list({t.type_decl("t", int_t), t.type_decl("u", bool_t)})})),
            "type t := int\nand u := bool");
  EXPECT_EQ(show(P::signature_item,
                 sig(Psig_type{.rec = rec_flag::Nonrec, .decls = t.list({t.type_decl("t", int_t)})})),
            "type nonrec t = int");
}

TEST_F(Decls, Constructors) {
  // One record argument node is shared by the two constructors below, which is fine because
  // printing only reads it.
  auto* record_args = t.a.make(Pcstr_record{.labels = t.list({label("a", int_t)})});
  auto* t_t = t.tconstr("t");
  // ctor returns a const node with tuple arguments, so it is copied into a mutable one and its
  // arguments are replaced by the record.
  auto* gadt_record = t.a.make(constructor_declaration(*ctor("R", {}, t_t)));
  gadt_record->pcd_args = record_args;
  auto* plain_record = t.a.make(constructor_declaration(*ctor("R")));
  plain_record->pcd_args = record_args;
  auto* with_attr = t.a.make(constructor_declaration(*ctor("A")));
  with_attr->pcd_attributes = t.list({t.attr("a")});
  struct row {
    const constructor_declaration* c;
    const char* printed;
  };
  // The result type decides the layout. Without it, arguments follow `of`; with it, they follow
  // `:` and end in `-> t`, or only `: t` is left when there are none. Quantified variables appear
  // only in the second form: the row with variable a and no result type prints just `| A of int`.
  // The name `::` needs parentheses, and so does an arrow used as an argument, because a bare
  // arrow would read differently there.
  for (auto [c, printed] : {
           row{ctor("::", {int_t}), "| (::) of int "},
           row{ctor("A", {t.tarrow(int_t, int_t)}), "| A of (int -> int) "},
           row{ctor("A", {}, t_t), "| A: t "},
           row{ctor("A", {int_t, bool_t}, t_t), "| A: int * bool -> t "},
           row{ctor("A", {t.tvar("a")}, t_t, {"a"}), "| A: 'a . 'a -> t "},
           row{ctor("A", {int_t}, std::nullopt, {"a"}), "| A of int "},
           row{plain_record, "| R of {\n  a: int } "},
           row{gadt_record, "| R: {\n  a: int } -> t "},
           row{with_attr, "| A [@a ]"},
       }) {
    // A constructor is tested inside a one-constructor type, so the rows hold only the part after
    // the common prefix `type t =` and its line break.
    auto* item = types({t.type_decl("t", std::nullopt, variant({c}))});
    EXPECT_EQ(show(P::structure_item, item), std::string("type t =\n  ") + printed);
  }
}

TEST_F(Decls, ExtensionsAndExceptions) {
  // Takes either kind of extension constructor: a declaration with arguments or a rebinding to an
  // existing path.
  auto ext_ctor = [&](std::string_view name, const extension_constructor_kind* k) {
    return t.a.make(extension_constructor{.pext_name = t.name(name), .pext_kind = k, .pext_loc = t.l});
  };
  const extension_constructor* decl_a = ext_ctor("A", t.a.make(Pext_decl{.args = t.a.make(Pcstr_tuple{.types = t.list({int_t})})}));
  const extension_constructor* rebind = ext_ctor("B", t.a.make(Pext_rebind{.lid = t.lid("M.C")}));
  // Checks that the parentheses around `::` also appear when the constructor is a rebinding.
  const extension_constructor* rebind_cons =
      ext_ctor("::", t.a.make(Pext_rebind{.lid = t.lid("M.C")}));
  // Combines parameters, privacy and the three constructors in one node. The parameters are
  // expected as `('a,'b)` without a space after the comma, unlike the `('a, 'b)` of a type
  // declaration, so the two texts must not be aligned by hand.
  auto* ext = t.a.make(type_extension{.ptyext_path = t.lid("M.t"),
                                      .ptyext_params = params({"a", "b"}),
                                      .ptyext_constructors = t.list({decl_a, rebind, rebind_cons}),
                                      .ptyext_private = private_flag::Private,
                                      .ptyext_loc = t.l});
  EXPECT_EQ(show(P::structure_item, str(Pstr_typext{.decl = ext})),
            "type ('a,'b) M.t += private  \n  | A of int \n  | B = M.C\n  | (::) = M.C");
  // The attribute sits on the exception, not on the constructor inside it, and so has two at
  // signs. The space before it comes from the end of the constructor's own text.
  auto* exn = t.a.make(type_exception{.ptyext_constructor = decl_a,
                                      .ptyexn_loc = t.l,
                                      .ptyexn_attributes = t.list({t.attr("a")})});
  EXPECT_EQ(show(P::structure_item, str(Pstr_exception{.decl = exn})), "exception A of int [@@a ]");
}

// ---- value bindings ----

TEST_F(Decls, ValueBindings) {
  auto f = t.pvar("f");
  // Nested one-parameter functions, which a binding is expected to fold into `f x y`.
  auto* ab = t.fun(t.pvar("x"), t.fun(t.pvar("y"), e));
  auto newtype = [&](std::string_view n, const expression* body) {
    return t.exp(t.a.make(Pexp_newtype{.name = t.name(n), .body = body}));
  };
  auto constraint_exp = [&](const expression* body, const core_type* type) {
    return t.exp(t.a.make(Pexp_constraint{.exp = body, .type = type}));
  };
  auto constraint_pat = [&](const pattern* p, const core_type* type) {
    return t.pat(t.a.make(Ppat_constraint{.pat = p, .type = type}));
  };
  // `let f : type a. a -> a = e`, as the parser expands it.
  auto a_to_a = t.tarrow(t.tconstr("a"), t.tconstr("a"));
  // The pattern carries `'a. 'a -> 'a` and the expression carries the newtype a with the
  // constraint a -> a. The printer has to see that both say the same thing and print one `type a.`
  // annotation.
  auto abstract = t.vb(constraint_pat(f, t.tpoly({"a"}, t.tarrow(t.tvar("a"), t.tvar("a")))),
                       newtype("a", constraint_exp(e, a_to_a)));
  // Same shapes, but the pattern quantifies b while the expression introduces a. The names do not
  // match, so both halves must be printed separately.
  auto other_names = t.vb(constraint_pat(f, t.tpoly({"b"}, t.tarrow(t.tvar("b"), t.tvar("b")))),
                          newtype("a", constraint_exp(e, a_to_a)));
  // A poly type with no variables, paired with the same type on the expression, folds to a single
  // `: int`. The row that constrains the pattern with a bare int and no poly node prints `(f :
  // int)` instead.
  auto typed_var = t.vb(constraint_pat(f, t.tpoly({}, int_t)), constraint_exp(e, int_t));
  // `let f :> t = e` and `let f : s :> t = e`, as the parser expands them.
  auto coerce = [&](std::optional<const core_type*> from, const core_type* to) {
    return t.exp(t.a.make(Pexp_coerce{.exp = e, .from = from, .to = to}));
  };
  auto coerced = t.vb(constraint_pat(f, t.tpoly({}, bool_t)), coerce(std::nullopt, bool_t));
  // The target type comes from a separate tconstr call instead of reusing bool_t, so the shorthand
  // is expected when the types agree in content.
  auto coerced_from =
      t.vb(constraint_pat(f, t.tpoly({}, bool_t)), coerce(int_t, t.tconstr("bool")));
  // Stands for `fun ~x -> fun ?(y = 1) -> fun (type t) -> fun z -> e`. All four parameters move to
  // the left of the equals sign, including the type parameter in the middle. Label x with variable
  // x shortens to `~x`.
  auto labelled = t.fun(t.pvar("x"),
                        t.fun(t.pvar("y"), newtype("t", t.fun(t.pvar("z"), e)), t.optional("y"), t.int_("1")),
                        t.labelled("x"));
  // Rebuilds the expression around the same description with an attribute added. Its parameter x
  // hides the fixture's x.
  auto with_attr = [&](const expression* x) { return t.exp(x->pexp_desc, {t.attr("a")}); };
  struct row {
    const structure_item* item;
    const char* printed;
  };
  // An attribute stops the folding of parameters, since moving them left of the equals sign would
  // leave it no function to attach to: with the attribute on the inner function, x is folded and
  // `fun y` stays. An attribute on the body likewise prevents the `type a.` shorthand. Attributes
  // of the binding itself come last, with two at signs.
  for (auto [item, printed] : {
           row{let_item({t.vb(f, ab)}), "let f x y = e"},
           row{let_item({t.vb(f, labelled)}), "let f ~x  ?(y= 1)  (type t) z = e"},
           row{let_item({t.vb(f, t.fun(t.pvar("x"), with_attr(t.fun(t.pvar("y"), e))))}),
               "let f x = ((fun y -> e)[@a ])"},
           row{let_item({t.vb(f, with_attr(ab))}), "let f = ((fun x -> fun y -> e)[@a ])"},
           row{let_item({t.vb(t.ptuple({t.pvar("a"), t.pvar("b")}), e)}), "let (a, b) = e"},
           row{let_item({abstract}), "let f : type a. a -> a = e"},
           row{let_item({other_names}), "let f : 'b . 'b -> 'b = fun (type a) -> (e : a -> a)"},
           row{let_item({typed_var}), "let f : int = e"},
           row{let_item({coerced}), "let f :> bool = e"},
           row{let_item({coerced_from}), "let f : int :> bool = e"},
           // A coercion to another type than the pattern's keeps both.
           row{let_item({t.vb(constraint_pat(f, t.tpoly({}, int_t)), coerce(std::nullopt, bool_t))}),
               "let f : int = (e :> bool)"},
           row{let_item({t.vb(constraint_pat(f, int_t), e)}), "let (f : int) = e"},
           row{let_item({t.vb(abstract->pvb_pat, with_attr(e))}), "let f : 'a . 'a -> 'a = ((e)[@a ])"},
           row{let_item({t.vb(f, e, {t.attr("a")})}), "let f = e[@@a ]"},
           row{let_item({t.vb(t.pvar("a"), x), t.vb(t.pvar("b"), x), t.vb(t.pvar("c"), x)}, rec_flag::Rec),
               "let rec a = x\nand b = x\nand c = x"},
           row{let_item({}), ""},
       })
    EXPECT_EQ(show(P::structure_item, item), printed);
}

// A type variable named like one of the locally abstract types stops the printing with the
// syntax error, leaving what was printed before it.
TEST_F(Decls, ReservedTypeVariableStopsPrinting) {
  auto a_to_a = t.tarrow(t.tvar("a"), t.tconstr("a"));
  auto* var_loc_type = t.tvar("a");
  // Both sides use the name a, so this has the shape of the `type a.` shorthand, but the
  // constraint on the body is a -> 'a, where the variable 'a collides with the abstract type a.
  auto bad = t.vb(t.pat(t.a.make(Ppat_constraint{.pat = t.pvar("f"), .type = t.tpoly({"a"}, a_to_a)})),
                  t.exp(t.a.make(Pexp_newtype{
                      .name = t.name("a"),
                      .body = t.exp(t.a.make(Pexp_constraint{
                          .exp = e, .type = t.tarrow(t.tconstr("a"), var_loc_type)}))})));
  // The formatter is built by hand here because the partial output must still be readable after
  // the exception. The string is declared before the formatter that writes to it, so it is
  // destroyed after it.
  std::string out;
  Format::formatter ppf(out);
  try {
    P::structure_item(ppf, let_item({bad}));
    FAIL() << "no error";
  } catch (const Syntaxerr::Error& err) {
    // The error holds one of several alternatives, and get_if gives null for a different one. The
    // ASSERT below ends the test in that case, before r is dereferenced.
    auto* r = std::get_if<Syntaxerr::Reserved_type_variable>(&err.err());
    ASSERT_NE(r, nullptr);
    EXPECT_EQ(r->name, "a");
  }
  // A formatter may hold text back while it decides on line breaks, so it is flushed before the
  // string is compared.
  Format::pp_print_flush(ppf);
  EXPECT_EQ(out, "let ");
}

TEST_F(Decls, CasesAndBindingOperators) {
  auto print_cases = [](Format::formatter& ppf, const arena_list<const case_*>& l) {
    P::In_context::case_list(P::default_ctxt, ppf, l);
  };
  // Each case starts with a space and a bar, the first included. The third argument of case_of is
  // the guard, printed before the arrow although it is passed after the body.
  EXPECT_EQ(show(print_cases, t.list({t.case_of(t.pconstr("A"), x), t.case_of(t.pany(), e, x)})),
            " | A -> x | _ when x -> e");
  EXPECT_EQ(show(print_cases, arena_list<const case_*>{}), "");
  auto print_op = [](Format::formatter& ppf, const binding_op* b) {
    P::In_context::binding_op(P::default_ctxt, ppf, b);
  };
  // The operator is always `and+`, so the rows differ in pattern and expression alone. The
  // parameter e hides the fixture's e.
  auto bop = [&](const pattern* p, const expression* e) {
    return t.a.make(binding_op{.pbop_op = t.name("and+"), .pbop_pat = p, .pbop_exp = e, .pbop_loc = t.l});
  };
  // A variable bound to the identifier of the same name is shortened to the name alone. The next
  // three checks each break one condition: a qualified path, a different name, and an attribute on
  // the expression, which would be lost in the short form.
  EXPECT_EQ(show(print_op, bop(t.pvar("x"), x)), "and+ x");
  EXPECT_EQ(show(print_op, bop(t.pvar("x"), t.ident(t.path("M.x")))), "and+ x = M.x");
  EXPECT_EQ(show(print_op, bop(t.pvar("y"), x)), "and+ y = x");
  EXPECT_EQ(show(print_op, bop(t.pvar("x"), t.exp(x->pexp_desc, {t.attr("a")}))), "and+ x = ((x)[@a ])");
  // A binding's pattern cannot start with an exception pattern.
  auto* exn = t.pat(t.a.make(Ppat_exception{.pat = t.pconstr("E")}));
  EXPECT_EQ(show(print_op, bop(exn, x)), "and+ (exception E) = x");
  // What counts is the leftmost branch of the or-pattern. With the exception first, the whole
  // pattern is parenthesised; in the next check the exception comes second and no parentheses are
  // added.
  EXPECT_EQ(show(print_op, bop(t.por(exn, t.pany()), x)), "and+ (exception E | _) = x");
  EXPECT_EQ(show(print_op, bop(t.por(t.pany(), exn), x)), "and+ _ | exception E = x");
  EXPECT_EQ(show(P::structure_item, let_item({t.vb(exn, x)})), "let (exception E) = x");
  // An alias also begins with the pattern it names, so the rule reaches through it.
  EXPECT_EQ(show(P::structure_item,
                 let_item({t.vb(t.pat(t.a.make(Ppat_alias{.pat = exn, .name = t.name("y")})), x)})),
            "let (exception E as y) = x");
  // In a case the exception pattern is allowed at the start, so it stays bare.
  EXPECT_EQ(show(print_cases, t.list({t.case_of(exn, x)})), " | exception E -> x");
}

// ---- the class language ----

struct Classes : Decls {
  // Shared by the class type helpers below. The attribute list defaults to empty, and rows that
  // need attributes pass a description and a list directly.
  const class_type* ctype(const class_type_desc* d, std::initializer_list<const attribute*> at = {}) {
    return t.a.make(class_type{.pcty_desc = d, .pcty_loc = t.l, .pcty_attributes = t.list(at)});
  }
  const class_type* cconstr(std::string_view name, std::initializer_list<const core_type*> args = {}) {
    return ctype(t.a.make(Pcty_constr{.lid = t.lid(name), .args = t.list(args)}));
  }
  const class_type_field* ctf(const class_type_field_desc* d) {
    return t.a.make(class_type_field{.pctf_desc = d, .pctf_loc = t.l});
  }
  // The self type is required: tests pass `_` to mean that none was written, and then no
  // parenthesised self type is printed.
  const class_type* csig(const core_type* self, std::initializer_list<const class_type_field*> fs) {
    return ctype(t.a.make(Pcty_signature{
        .body = t.a.make(class_signature{.pcsig_self = self, .pcsig_fields = t.list(fs)})}));
  }
  const class_expr* cexp(const class_expr_desc* d, std::initializer_list<const attribute*> at = {}) {
    return t.a.make(class_expr{.pcl_desc = d, .pcl_loc = t.l, .pcl_attributes = t.list(at)});
  }
  const class_expr* cident(std::string_view name) {
    return cexp(t.a.make(Pcl_constr{.lid = t.lid(name)}));
  }
  const class_expr* cfun(const pattern* p, const class_expr* body) {
    return cexp(t.a.make(Pcl_fun{.label = t.nolabel(), .pat = p, .body = body}));
  }
  const class_field* cf(const class_field_desc* d) {
    return t.a.make(class_field{.pcf_desc = d, .pcf_loc = t.l});
  }
  // Self is a pattern here, where a class signature takes a type. `_` again means that it was not
  // written.
  const class_expr* cstruct(const pattern* self, std::initializer_list<const class_field*> fs) {
    return cexp(t.a.make(Pcl_structure{
        .body = t.a.make(class_structure{.pcstr_self = self, .pcstr_fields = t.list(fs)})}));
  }
  // Builds a concrete, non-overriding method. Virtual ones are written out in the tests, since
  // they carry a type in place of a body.
  const class_field* method(std::string_view name, const expression* body,
                            private_flag p = private_flag::Public) {
    return cf(t.a.make(Pcf_method{
        .value = {t.name(name), p,
                  t.a.make(Field_concrete{.override = override_flag::Fresh, .exp = body})}}));
  }
  // Wraps a method body together with an optional type; nullopt means the method has no
  // annotation.
  const expression* poly(const expression* body, std::optional<const core_type*> type) {
    return t.exp(t.a.make(Pexp_poly{.exp = body, .type = type}));
  }
  // T is the pointer type of the body, so the same template describes classes and class types. It
  // is returned by value, which lets a test set the virtual flag or parameters before t.node takes
  // it.
  template <class T>
  class_infos<T> infos(std::string_view name, T expr) {
    return {.pci_virt = virtual_flag::Concrete, .pci_name = t.name(name), .pci_expr = expr, .pci_loc = t.l};
  }
  const open_description* open_m() {
    return t.a.make(open_description{
        .popen_expr = t.lid("M"), .popen_override = override_flag::Fresh, .popen_loc = t.l});
  }
};

TEST_F(Classes, ClassTypes) {
  // Two values and two methods, each once with its flags unset and once with them set, to cover
  // both ends of the flag combinations.
  auto* val = ctf(t.a.make(Pctf_val{.value = {t.name("v"), mutable_flag::Immutable, virtual_flag::Concrete, int_t}}));
  auto* mval = ctf(t.a.make(Pctf_val{.value = {t.name("v"), mutable_flag::Mutable, virtual_flag::Virtual, int_t}}));
  auto* meth = ctf(t.a.make(Pctf_method{.value = {t.name("m"), private_flag::Public, virtual_flag::Concrete, int_t}}));
  auto* pmeth = ctf(t.a.make(Pctf_method{.value = {t.name("m"), private_flag::Private, virtual_flag::Virtual, int_t}}));
  auto* inherit = ctf(t.a.make(Pctf_inherit{.type = cconstr("c")}));
  auto* cstr = ctf(t.a.make(Pctf_constraint{.value = {t.tvar("a"), int_t}}));
  auto* attr = ctf(t.a.make(Pctf_attribute{.attr = t.attr("a")}));
  struct row {
    const class_type* ct;
    const char* printed;
  };
  // An unset flag leaves its space behind, hence the double space in `val  v` and `method  m`. For
  // a value mutable comes before virtual, and for a method private comes before virtual. A self
  // type of `_` is left out, but the same type with an attribute is printed, as is a variable.
  for (auto [ct, printed] : {
           row{csig(t.tany(), {val}), "object val  v : int end"},
           row{csig(t.tany(), {mval}), "object val  mutable virtual v : int end"},
           row{csig(t.tany(), {meth}), "object method  m : int end"},
           row{csig(t.tany(), {pmeth}), "object method private  virtual m : int end"},
           row{csig(t.tvar("self"), {inherit, cstr}), "object ('self) inherit c constraint 'a = int end"},
           row{csig(t.typ(constant_node<Ptyp_any>(), {t.attr("a")}), {attr}),
               "object (((_)[@a ])) [@@@a ] end"},
           row{csig(t.tany(), {}), "object  end"},
           row{cconstr("c", {int_t, bool_t}), "[int,bool] c"},
           // "[<" is one token.
           row{cconstr("c", {t.typ(t.a.make(Ptyp_object{.closed = Asttypes::closed_flag::Open})), int_t}),
               "[ < .. > ,int] c"},
           row{ctype(cconstr("M.c")->pcty_desc, {t.attr("a")}), "M.c[@a ]"},
           row{ctype(t.a.make(Pcty_arrow{.label = t.labelled("l"), .arg = int_t, .res = cconstr("c")}),
                     {t.attr("a")}),
               "l:int -> c"},
           row{ctype(t.a.make(Pcty_open{.decl = open_m(), .body = cconstr("c")})), "let open M in c"},
           row{ctype(t.a.make(Pcty_extension{.ext = t.ext("e")}), {t.attr("a")}), "[%e ][@a ]"},
       })
    EXPECT_EQ(show(P::class_type, ct), printed);

  auto decls = t.list({t.node(infos("c", cconstr("d"))), t.node(infos("e", csig(t.tany(), {})))});
  EXPECT_EQ(show(P::signature_item, sig(Psig_class_type{.decls = decls})),
            "class type c = d\nand e = object  end");
  // A local copy that is changed before it is stored. In a signature a class puts its type after
  // `:`, while a class type uses `=`. Class parameters go in square brackets before the name, even
  // a single one.
  auto virt = infos("c", cconstr("d"));
  virt.pci_virt = virtual_flag::Virtual;
  virt.pci_params = params({"a"});
  EXPECT_EQ(show(P::signature_item, sig(Psig_class{.decls = t.list({t.node(virt)})})),
            "class virtual ['a] c : d");
}

TEST_F(Classes, ClassFields) {
  auto* fun_x = t.fun(t.pvar("x"), e);
  struct row {
    const class_field* f;
    const char* printed;
  };
  // A method body that is a function has its parameters moved left of the equals sign, whether or
  // not it sits in a poly node without a type. A poly node with a type supplies the annotation
  // after the name. Once the poly node has an attribute it is no longer unwrapped, and the printer
  // falls back to the `!poly!` notation. Here virtual comes first, before mutable or private, the
  // reverse of the order in class types.
  for (auto [f, printed] : {
           row{cf(t.a.make(Pcf_inherit{.override = override_flag::Fresh, .cl = cident("c"), .alias = t.name("s")})),
               "inherit  c as s"},
           row{cf(t.a.make(Pcf_inherit{.override = override_flag::Override, .cl = cident("c")})),
               "inherit ! c"},
           row{cf(t.a.make(Pcf_val{.value = {t.name("v"), mutable_flag::Mutable,
                                              t.a.make(Field_virtual{.type = int_t})}})),
               "val virtual mutable v : int"},
           row{cf(t.a.make(Pcf_val{.value = {t.name("v"), mutable_flag::Immutable,
                                              t.a.make(Field_concrete{.override = override_flag::Override, .exp = x})}})),
               "val! v = x"},
           row{cf(t.a.make(Pcf_method{.value = {t.name("m"), private_flag::Private,
                                                 t.a.make(Field_virtual{.type = int_t})}})),
               "method virtual private  m : int"},
           row{method("m", poly(e, t.tconstr("t"))), "method m : t= e"},
           row{method("m", poly(fun_x, std::nullopt)), "method m x = e"},
           row{method("m", fun_x), "method m x = e"},
           row{method("m", e, private_flag::Private), "method private m = e"},
           row{method("m", t.exp(poly(e, int_t)->pexp_desc, {t.attr("a")})),
               "method m = (((!poly! e : int))[@a ])"},
           row{cf(t.a.make(Pcf_constraint{.value = {t.tvar("a"), int_t}})), "constraint 'a = int"},
           row{cf(t.a.make(Pcf_initializer{.exp = e})), "initializer e"},
           row{cf(t.a.make(Pcf_attribute{.attr = t.attr("a")})), "[@@@a ]"},
           row{cf(t.a.make(Pcf_extension{.ext = t.ext("e")})), "[%%e ]"},
       })
    EXPECT_EQ(show(P::class_field, f), printed);
  // cf has no attribute argument and returns a const field, so the attribute is set on a copy.
  auto* with_attrs = t.a.make(class_field(*cf(t.a.make(Pcf_initializer{.exp = e}))));
  with_attrs->pcf_attributes = t.list({t.attr("a")});
  EXPECT_EQ(show(P::class_field, with_attrs), "initializer e[@@a ]");
}

TEST_F(Classes, ClassExpressions) {
  auto* m = method("m", e);
  auto self_constraint = t.pat(t.a.make(Ppat_constraint{.pat = t.pvar("s"), .type = t.tconstr("t")}));
  struct row {
    const class_expr* ce;
    const char* printed;
  };
  // A self pattern of `_` is left out, and in these rows an attribute on it makes no difference. A
  // constrained self pattern prints with one pair of parentheses, not two. An application
  // parenthesises both the applied class and the whole expression, giving `((c) x ~l:e)`.
  for (auto [ce, printed] : {
           row{cstruct(t.pany(), {m}), "object method m = e end"},
           row{cstruct(t.pat(constant_node<Ppat_any>(), {t.attr("a")}), {m}), "object method m = e end"},
           row{cstruct(t.pvar("s"), {m}), "object (s) method m = e end"},
           row{cstruct(self_constraint, {}), "object (s : t)  end"},
           row{cexp(t.a.make(Pcl_constr{.lid = t.lid("c"), .args = t.list({int_t})})), "[int] c"},
           row{cfun(t.pvar("x"), cident("c")), "fun x  -> c"},
           row{cexp(t.a.make(Pcl_apply{.fn = cident("c"),
                                       .args = t.list({std::pair{t.nolabel(), x}, std::pair{t.labelled("l"), e}})})),
               "((c) x ~l:e)"},
           row{cexp(t.a.make(Pcl_let{.rec = rec_flag::Nonrec, .bindings = t.list({t.vb(t.pvar("v"), x)}),
                                     .body = cident("c")})),
               "let v = x in c"},
           row{cexp(t.a.make(Pcl_constraint{.cl = cident("c"), .type = cconstr("ct")})), "(c : ct)"},
           row{cexp(t.a.make(Pcl_open{.decl = open_m(), .body = cident("c")})), "let open M in c"},
           row{cexp(t.a.make(Pcl_extension{.ext = t.ext("e")})), "[%e ]"},
           row{cexp(cident("c")->pcl_desc, {t.attr("a")}), "((c)[@a ])"},
       })
    EXPECT_EQ(show(P::class_expr, ce), printed);
  // An object expression holds a class structure directly, so the body is taken out of the class
  // expression built by cstruct. The text must match that of the first row above.
  EXPECT_EQ(show(P::expression, t.exp(t.a.make(Pexp_object{.body = as<Pcl_structure>(
                                                             cstruct(t.pany(), {m})->pcl_desc)->body}))),
            "object method m = e end");
}

TEST_F(Classes, ClassDeclarationsTakeTheirParametersAndConstraintOutOfTheBody) {
  auto constrained = cexp(t.a.make(Pcl_constraint{.cl = cident("b"), .type = cconstr("ct")}));
  // Stands for `fun x -> fun y -> (b : ct)`. In a declaration, both parameters move after the
  // class name and the constraint moves before the equals sign, which leaves b alone as the body.
  auto two_params = cfun(t.pvar("x"), cfun(t.pvar("y"), constrained));
  // An attribute on the function keeps its parameter in the body, so the declaration prints the
  // whole `fun` expression after the equals sign.
  auto attributed_fun = cexp(cfun(t.pvar("x"), cident("b"))->pcl_desc, {t.attr("a")});
  auto decl = [&](const class_expr* ce) {
    return str(Pstr_class{.decls = t.list({t.node(infos("c", ce))})});
  };
  EXPECT_EQ(show(P::structure_item, decl(two_params)), "class c x  y : ct = b");
  EXPECT_EQ(show(P::structure_item, decl(cident("b"))), "class c = b");
  EXPECT_EQ(show(P::structure_item, decl(attributed_fun)), "class c = ((fun x  -> b)[@a ])");
  // The second class of a group gets the same treatment as the first: its constraint is still
  // moved out of the body after `and`.
  EXPECT_EQ(show(P::structure_item,
                 str(Pstr_class{.decls = t.list({t.node(infos("c", cident("b"))),
                                                 t.node(infos("d", constrained))})})),
            "class c = b\nand d : ct = b");
}

}  // namespace
}  // namespace tavik::test
