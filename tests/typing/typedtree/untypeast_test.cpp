// Typed trees back to parse trees: small typed trees built by hand, converted, and compared as
// the source printer prints them (or field by field where printing would hide the difference).
#include "tavik/typing/typedtree/untypeast.h"

#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

#include "tavik/parsing/ast_helper.h"
#include "tavik/parsing/longident.h"
#include "tavik/parsing/pprintast.h"
#include "tests/support/global_state.h"
#include "tests/support/type_builder.h"
#include "tests/typing/typed_nodes.h"
#include "tavik/typing/env/env.h"
#include "tavik/typing/types/ident.h"
#include "tavik/typing/types/path.h"
#include "tavik/typing/types/typing_arena.h"
#include "tavik/utils/exn.h"
#include "tavik/utils/format.h"

namespace tavik::untypeast_test {
namespace {

namespace T = Typedtree;
namespace P = Parsetree;
namespace U = Untypeast;
using Asttypes::loc;
using test::typed::list;
using test::typed::make;

using pat_extras = arena_list<std::tuple<const T::pat_extra*, Location::t, T::attributes>>;
using exp_extras = arena_list<std::tuple<const T::exp_extra*, Location::t, T::attributes>>;

// The file name serves as a tag: two locations made from the same string compare equal, so a check
// such as `loc == at("str")` tells which typed node a parse node's location was taken from. These
// locations carry the ghost flag, which one of the pattern rows relies on.
Location::t at(std::string_view file) { return Location::in_file(file); }
// The string is copied into the current typing arena, so nodes may keep it after the caller's
// `std::string_view` has gone.
arena_string text(std::string_view s) { return Typing_arena::current().make_string(s); }
loc<arena_string> named(std::string_view s, Location::t l = {}) { return {text(s), l}; }
// The text is parsed, not stored whole: "M.E" becomes the qualified identifier E inside M, while
// "x" becomes a plain name.
loc<const Longident::t*> lid(std::string_view s, Location::t l = {}) {
  return {Longident::parse(Typing_arena::current(), s), l};
}
// Gives a one-element list, so that callers can use it directly as a node's attributes or take
// `front()` for a single attribute. The payload is an empty structure, which prints as nothing but
// a space, as in `[@a ]`.
const T::attributes one_attribute(std::string_view name) {
  return list<const P::attribute*>({make(P::attribute{
      .attr_name = named(name),
      .attr_payload = make(P::Payload_structure{}),
  })});
}
// Descriptions without fields come from `constant_node`, here and for wildcards, abstract kinds
// and the like; those with fields are built with `make`.
const Asttypes::arg_label* nolabel() { return constant_node<Asttypes::Nolabel>(); }
const Asttypes::arg_label* labelled(std::string_view s) {
  return make(Asttypes::Labelled{.name = text(s)});
}
const Asttypes::arg_label* optional(std::string_view s) {
  return make(Asttypes::Optional{.name = text(s)});
}

// Type expressions.
const T::core_type* tconstr(std::string_view name) {
  // The constructor gets a name and no arguments, which is enough for types such as `int` or `t`.
  return make(T::core_type{.ctyp_desc = make(T::Ttyp_constr{.lid = lid(name)})});
}

// Patterns.
const T::pattern* tpat(const T::pattern_desc* d, Location::t l = {}, pat_extras extras = {},
                       T::attributes attrs = {}) {
  // Extras are listed outermost first. Tests pass another pattern's `pat_desc` here to get the
  // same pattern under different extras.
  return make(
      T::pattern{.pat_desc = d, .pat_loc = l, .pat_extra = extras, .pat_attributes = attrs});
}
const T::pattern* pany(Location::t l = {}) { return tpat(constant_node<T::Tpat_any>(), l); }
// The variable's name gets the same location as the pattern. A test that must tell the two apart
// has to look at which node the location is read from.
const T::pattern* pvar(std::string_view name, Location::t l = {}) {
  return tpat(make(T::Tpat_var{.id = Ident::create_local(name), .name = named(name, l)}), l);
}
// The identifier and the written name are separate on purpose: recognising a self pattern depends
// on the identifier ("self-1", "selfpat-2"), while the printed alias is the name. The name keeps
// the default location even when `l` is given.
const T::pattern* palias(const T::pattern* p, std::string_view id_name, std::string_view name,
                         Location::t l = {}) {
  return tpat(
      make(T::Tpat_alias{.pat = p, .id = Ident::create_local(id_name), .name = named(name)}), l);
}
const T::pattern* pint(int64_t i) {
  return tpat(make(T::Tpat_constant{.value = Asttypes::Const_int{i}}));
}
const T::pattern* ptuple(std::initializer_list<const T::pattern*> ps) {
  return tpat(make(T::Tpat_tuple{.pats = list(ps)}));
}

// Expressions.
const T::expression* texp(const T::expression_desc* d, Location::t l = {}, exp_extras extras = {},
                          T::attributes attrs = {}, const Env::t* env = nullptr) {
  return make(T::expression{
      .exp_desc = d, .exp_loc = l, .exp_extra = extras, .exp_env = env, .exp_attributes = attrs});
}
// The path is a fresh local identifier holding the whole string, while the long identifier is
// parsed. For "X.z" the two differ in shape, and the expected output `X.z` follows the long
// identifier.
const T::expression* eident(std::string_view name, Location::t l = {}) {
  return texp(
      make(T::Texp_ident{.path = Path::ident(Ident::create_local(name)), .lid = lid(name, l)}), l);
}
const T::expression* eint(int64_t i) {
  return texp(make(T::Texp_constant{.value = Asttypes::Const_int{i}}));
}
// Without a guard `c_guard` stays empty. For functions this decides the converted form, since a
// single case with a guard is not turned into a plain `fun`.
const T::case_* tcase(const T::pattern* p, const T::expression* e,
                      std::optional<const T::expression*> guard = std::nullopt) {
  return make(T::case_{.c_lhs = p, .c_guard = guard, .c_rhs = e});
}
// `env` matters when a labelled or optional function has several cases or a guard, because a
// parameter name that is free in that environment must then be invented. Such callers pass a real
// environment; the others may leave it null.
const T::expression* efunction(const Asttypes::arg_label* label,
                               std::initializer_list<const T::case_*> cases,
                               const Env::t* env = nullptr, Location::t l = {}) {
  return texp(make(T::Texp_function{.label = label,
                                    .param = Ident::create_local("param"),
                                    .cases = list(cases),
                                    .partial = T::partial::Total}),
              l, {}, {}, env);
}

// Modules and items.
const T::module_expr* mident(std::string_view name, Location::t l = {}) {
  // `l` goes to the module expression and not to its long identifier, which keeps the default
  // location.
  return make(T::module_expr{.mod_desc = make(T::Tmod_ident{.lid = lid(name)}), .mod_loc = l});
}
const T::structure_item* sitem(const T::structure_item_desc* d, Location::t l = {}) {
  return make(T::structure_item{.str_desc = d, .str_loc = l});
}
const T::structure* tstructure(std::initializer_list<const T::structure_item*> items) {
  return make(T::structure{.str_items = list(items)});
}

std::string printed(const P::expression* e) { return Pprintast::string_of_expression(e); }
std::string printed(const P::pattern* p) {
  // The printer is run through a format inside a box, so that line breaks and indentation are laid
  // out relative to the pattern itself.
  return Format::asprintf("@[%a@]", Pprintast::pattern, p);
}
std::string printed(const P::structure& s) { return Pprintast::string_of_structure(s); }
std::string printed(const P::signature& s) {
  return Format::asprintf("%a", Pprintast::signature, s);
}

class UntypeastTest : public test::Fresh_state {};

TEST_F(UntypeastTest, ConstantsComeBackInDecimalWithTheirWidthsSuffix) {
  struct row {
    Asttypes::constant c;
    std::string printed;
  };
  // The typed constant holds a value, not the source text, so integers are written out in decimal
  // with a suffix for their width. Floats keep their text, hence `0x1p3` unchanged, and strings
  // keep their delimiter. The parentheses around negative numbers come from the printer.
  const row rows[] = {
      {Asttypes::Const_int{-7}, "(-7)"},
      {Asttypes::Const_int{255}, "255"},
      {Asttypes::Const_int32{boxed_int32{16}}, "16l"},  // written 0x10l
      {Asttypes::Const_int32{boxed_int32{-5}}, "(-5l)"},
      {Asttypes::Const_int64{boxed_int64{1}}, "1L"},
      {Asttypes::Const_nativeint{boxed_nativeint{-3}}, "(-3n)"},
      {Asttypes::Const_float{"0x1p3"}, "0x1p3"},
      {Asttypes::Const_char{'c'}, "'c'"},
      {Asttypes::Const_string{"s", at("str"), "id"}, "{id|s|id}"},
  };
  for (const row& r : rows) {
    // Each constant is wrapped in an expression so that the whole route through the expression
    // conversion is exercised, not just `U::constant`.
    const P::expression* e = U::untype_expression(texp(make(T::Texp_constant{.value = r.c})));
    EXPECT_EQ(printed(e), r.printed);
  }
  // Looks at the node itself because the printed form runs literal and suffix together: 0x10 must
  // give the literal "16" and, apart from it, the suffix 'l'.
  auto* hex = as<P::PConst_int>(U::constant(Asttypes::Const_int32{boxed_int32{0x10}}));
  EXPECT_EQ(std::string_view(hex->literal), "16");
  EXPECT_EQ(hex->suffix, 'l');
  // The minus sign belongs to the literal. It isn't a separate negation applied to 5.
  auto* neg = as<P::PConst_int>(U::constant(Asttypes::Const_int32{boxed_int32{-5}}));
  EXPECT_EQ(std::string_view(neg->literal), "-5");
  auto* str = as<P::PConst_string>(U::constant(Asttypes::Const_string{"s", at("str"), "id"}));
  // Printing does not show where a string stands, so its location has to be compared directly.
  EXPECT_EQ(str->loc, at("str"));
}

// The field array has one slot for each label of the type, in label order. Slots marked `Kept`
// come from the extended record and must not appear in the result. The label descriptions can be
// null because the field names are taken from the written long identifiers.
TEST_F(UntypeastTest, RecordListsItsGivenFieldsInReverseLabelOrder) {
  // { e with a = 1; c = 3 } for a record type with the labels a, b, c.
  auto* fields =
      Typing_arena::current()
          .make_array<
              std::pair<const Types::label_description*, const T::record_label_definition*>>(3);
  (*fields)[0] = {nullptr, make(T::Overridden{.lid = lid("a", at("a")), .exp = eint(1)})};
  (*fields)[1] = {nullptr, make(T::Kept{})};
  (*fields)[2] = {nullptr, make(T::Overridden{.lid = lid("c", at("c")), .exp = eint(3)})};
  const P::expression* e =
      U::untype_expression(texp(make(T::Texp_record{.fields = fields, .extended = eident("e")})));
  // Slots 0 and 2 are overridden and slot 1 is kept, so two fields remain, with the later label
  // first: c, then a.
  EXPECT_EQ(printed(e), "{ e with c = 3; a = 1 }");
  auto& r = *as<P::Pexp_record>(e->pexp_desc);
  // `ASSERT_EQ` stops the test here on a wrong count, since the next lines index the fields.
  ASSERT_EQ(r.fields.size(), 2u);
  // The locations show that each long identifier travels with its own field when the order is
  // reversed.
  EXPECT_EQ(r.fields[0].first.loc, at("c"));
  EXPECT_EQ(r.fields[1].first.loc, at("a"));
}

TEST_F(UntypeastTest, FunctionsByTheirCasesAndLabel) {
  // With x0 already bound, the invented parameter for label x must move on to x1. Reusing x0 would
  // capture the outer value inside the cases.
  const Env::t* binds_x0 = Env::add_value(Ident::create_local("x0"),
                                          test::types::value(test::types::var()), Env::empty());
  const T::expression* body = eident("y");
  struct row {
    const char* what;
    const T::expression* function;
    std::string printed;
  };
  // Three forms come out. One case without a guard becomes `fun` with the label on its pattern.
  // Unlabelled functions with a guard or several cases become `function`. Labelled ones cannot be
  // written that way, so they take an invented variable and match on it: label x in an empty
  // environment gives `fun ~x:x0 -> match x0 with`.
  const row rows[] = {
      {"one case, no guard", efunction(labelled("l"), {tcase(pvar("y"), body)}), "fun ~l:y -> y"},
      {"one case with a guard", efunction(nolabel(), {tcase(pvar("y"), body, eident("g"))}),
       "function | y when g -> y"},
      {"several cases", efunction(nolabel(), {tcase(pint(0), body), tcase(pany(), eint(2))}),
       "function | 0 -> y | _ -> 2"},
      {"labelled, several cases",
       efunction(labelled("x"), {tcase(pint(0), body), tcase(pany(), eint(2))}, Env::empty()),
       "fun ~x:x0 -> match x0 with | 0 -> y | _ -> 2"},
      {"optional with a guard, x0 bound",
       efunction(optional("x"), {tcase(pvar("y"), body, eident("g"))}, binds_x0),
       "fun ?x:x1 -> match x1 with | y when g -> y"},
  };
  for (const row& r : rows)
    EXPECT_EQ(printed(U::untype_expression(r.function)), r.printed) << r.what;

  // The variable, its use and the match are at the function's location, without attributes.
  const T::expression* f = efunction(labelled("x"), {tcase(pint(0), body), tcase(pany(), body)},
                                     Env::empty(), at("fun"));
  // The function is built at "fun" while its cases keep default locations, so finding "fun" on an
  // invented node shows that the location came from the function.
  auto& fun = *as<P::Pexp_fun>(U::untype_expression(f)->pexp_desc);
  EXPECT_EQ(fun.pat->ppat_loc, at("fun"));
  EXPECT_EQ(as<P::Ppat_var>(fun.pat->ppat_desc)->name.loc, at("fun"));
  EXPECT_EQ(fun.body->pexp_loc, at("fun"));
  // `as` goes straight to the expected node type, so this line also relies on the body being a
  // match and not a nested `function`.
  auto& match = *as<P::Pexp_match>(fun.body->pexp_desc);
  EXPECT_EQ(match.exp->pexp_loc, at("fun"));
  EXPECT_EQ(as<P::Pexp_ident>(match.exp->pexp_desc)->lid.loc, at("fun"));
}

// A fresh name is the base followed by the lowest number, counting from 0, that gives a name not
// bound as a value in the environment.
TEST_F(UntypeastTest, FreshNamesSkipBoundValues) {
  const Env::t* env = Env::empty();
  EXPECT_EQ(U::fresh_name("x", env), "x0");
  // The gap at x2 is deliberate: with x0, x1 and x3 bound, the search must stop at the first free
  // number and not go one past the highest.
  for (const char* bound : {"x0", "x1", "x3"})
    env = Env::add_value(Ident::create_local(bound), test::types::value(test::types::var()), env);
  EXPECT_EQ(U::fresh_name("x", env), "x2");
  // Numbers are tried per base name, so the bound x names do not affect y, which starts at y0.
  EXPECT_EQ(U::fresh_name("y", env), "y0");
}

// The order is visible in both the printed text and the locations. The expression is wrapped
// starting from the last extra, so that the first one ends up on the outside: newtype around `e`,
// then coercion to u, then constraint to t.
TEST_F(UntypeastTest, ExtrasWrapTheExpressionFirstOutermost) {
  // [constraint to t; coercion to u], outermost first, with their own locations.
  exp_extras extras = list<std::tuple<const T::exp_extra*, Location::t, T::attributes>>({
      {make(T::Texp_constraint{.type = tconstr("t")}), at("constraint"), {}},
      {make(T::Texp_coerce{.to = tconstr("u")}), at("coerce"), {}},
      {make(T::Texp_newtype{.name = text("a")}), at("newtype"), {}},
  });
  const P::expression* e = U::untype_expression(
      texp(make(T::Texp_ident{.path = Path::ident(Ident::create_local("e")), .lid = lid("e")}),
           at("e"), extras));
  EXPECT_EQ(printed(e), "((fun (type a) -> e :> u) : t)");
  // Each wrapper carries the location of its own extra, and the original expression keeps its
  // location at the centre. The checks go down one layer at a time: constraint, coerce, newtype,
  // then e.
  EXPECT_EQ(e->pexp_loc, at("constraint"));
  auto* coerce = as<P::Pexp_constraint>(e->pexp_desc)->exp;
  EXPECT_EQ(coerce->pexp_loc, at("coerce"));
  auto* newtype = as<P::Pexp_coerce>(coerce->pexp_desc)->exp;
  EXPECT_EQ(as<P::Pexp_newtype>(newtype->pexp_desc)->name.loc, at("newtype"));
  EXPECT_EQ(as<P::Pexp_newtype>(newtype->pexp_desc)->body->pexp_loc, at("e"));
}

// Covers forms where the typed node says more than the source did, or says it differently, so that
// the conversion has to drop, regroup or rebuild something.
TEST_F(UntypeastTest, ExpressionForms) {
  const T::expression* f = eident("f");
  struct row {
    const char* what;
    const T::expression_desc* desc;
    std::string printed;
  };
  // An argument of `std::nullopt` is an optional one left out of the call, so `~b` disappears from
  // the application. Several constructor arguments are regrouped into one tuple, while a single
  // argument stays bare. The instance variable is printed from its path, which is why `M.v`
  // appears although the name alone is `v`; the self path leaves no trace.
  const row rows[] = {
      {"omitted optional argument",
       make(T::Texp_apply{
           .fn = f,
           .args = list<T::argument>(
               {{labelled("a"), eint(1)}, {optional("b"), std::nullopt}, {nolabel(), eint(2)}})}),
       "f ~a:1 2"},
      {"constructor of several arguments",
       make(T::Texp_construct{.lid = lid("C"), .args = list({eint(1), eint(2)})}), "C (1, 2)"},
      {"constructor of one argument", make(T::Texp_construct{.lid = lid("C"), .args = list({f})}),
       "C f"},
      {"extension constructor",
       make(T::Texp_extension_constructor{.lid = lid("M.E"),
                                          .path = Path::ident(Ident::create_local("E"))}),
       "[%tavik.extension_constructor M.E]"},
      {"method by identifier",
       make(T::Texp_send{.obj = f, .method = make(T::Tmeth_val{.id = Ident::create_local("m")})}),
       "f#m"},
      {"instance variable",
       make(T::Texp_instvar{.self = Path::ident(Ident::create_local("self-1")),
                            .var = Path::dot(Path::ident(Ident::create_local("M")), "v"),
                            .name = named("v")}),
       "M.v"},
  };
  // The descriptions are wrapped only here, so each row runs with default locations, no extras and
  // no attributes.
  for (const row& r : rows)
    EXPECT_EQ(printed(U::untype_expression(texp(r.desc))), r.printed) << r.what;

  // The extension's name, its item and the constructor are at the expression's location.
  const P::expression* ext = U::untype_expression(
      texp(make(T::Texp_extension_constructor{.lid = lid("E", at("lid"))}), at("ext")));
  // The extension is a pair of name and payload. Its payload is a structure holding one evaluated
  // expression, and that expression is the constructor; the checks below follow this nesting.
  auto& [name, payload] = as<P::Pexp_extension>(ext->pexp_desc)->ext;
  EXPECT_EQ(name.loc, at("ext"));
  const P::structure_item* item = as<P::Payload_structure>(payload)->items.front();
  EXPECT_EQ(item->pstr_loc, at("ext"));
  const P::expression* c = as<P::Pstr_eval>(item->pstr_desc)->exp;
  EXPECT_EQ(c->pexp_loc, at("ext"));
  // The long identifier keeps its own location, unlike the nodes built around it, which have no
  // counterpart in the typed tree.
  EXPECT_EQ(as<P::Pexp_construct>(c->pexp_desc)->lid.loc, at("lid"));
}

// Typing joins the patterns of `let*` and its `and` operators into one pattern of nested pairs,
// growing to the left. Undoing this gives the last operator the right half of the outer pair, and
// continues in the left half until what is left belongs to `let*`.
TEST_F(UntypeastTest, LetOperatorsGetBackTheirPatterns) {
  // The operator's text doubles as its location tag, so a binding can be recognised by
  // `at("and+")` and the like.
  auto bop = [](std::string_view op, const T::expression* e) {
    return make(T::binding_op{.bop_op_name = named(op), .bop_exp = e, .bop_loc = at(op)});
  };
  // let* a = 0 and* b = 1 and+ c = 2 in body, the body over ((a, b), c)
  const T::expression* e = texp(make(T::Texp_letop{
      .let_ = bop("let*", eint(0)),
      .ands = list({bop("and*", eint(1)), bop("and+", eint(2))}),
      .body = tcase(ptuple({ptuple({pvar("a"), pvar("b")}), pvar("c")}), eident("body")),
  }));
  // With two `and` operators, ((a, b), c) is split into c for `and+`, then (a, b) into b for
  // `and*` and a for `let*`.
  const P::expression* r = U::untype_expression(e);
  EXPECT_EQ(printed(r), "let* a = 0\nand* b = 1\nand+ c = 2 in body");
  // Index 1 is the second `and` operator; its location shows that the operators keep their source
  // order although the patterns are peeled off from the right.
  EXPECT_EQ(as<P::Pexp_letop>(r->pexp_desc)->op->ands[1]->pbop_loc, at("and+"));

  // Another shape of pattern gives wildcards.
  const T::pattern* odd = pvar("all", at("all"));
  // The count is the number of `and` operators, so 2 asks for three patterns: one for the `let`
  // and two in the list. A variable cannot be split into pairs, so all three become wildcards.
  auto [first, rest] = U::extract_letop_patterns(2, odd);
  ASSERT_EQ(rest.size(), 2u);
  for (const T::pattern* p : {first, rest[0], rest[1]}) {
    EXPECT_EQ(p->pat_desc->kind, T::Tpat_any::kind_v);
    // The wildcards stand at the location of the pattern that could not be split.
    EXPECT_EQ(p->pat_loc, at("all"));
  }
  // Without `and` operators there is nothing to split, so the same pattern is returned by pointer,
  // whatever its shape.
  auto [only, none] = U::extract_letop_patterns(0, odd);
  EXPECT_EQ(only, odd);
  EXPECT_TRUE(none.empty());
}

// Extras are looked at before the description, because an extra can replace what the description
// would give: a variable under a type extra becomes `#t`, and under an unpack extra `(module x)`.
TEST_F(UntypeastTest, PatternsByExtrasThenDescription) {
  // Builds a list with a single extra; rows that need two extras write the list out.
  auto one = [](const T::pat_extra* x, Location::t l = {}) {
    return list<std::tuple<const T::pat_extra*, Location::t, T::attributes>>({{x, l, {}}});
  };
  const T::pat_extra* unpack = constant_node<T::Tpat_extra_unpack>();
  const T::pat_extra* constraint_t = make(T::Tpat_extra_constraint{.type = tconstr("t")});
  const T::pat_extra* constraint_u = make(T::Tpat_extra_constraint{.type = tconstr("u")});
  const T::pat_extra* hash_t = make(T::Tpat_extra_type{.lid = lid("t")});
  const T::pat_extra* open_m = make(T::Tpat_extra_open{.lid = lid("M")});
  // Shared by many rows, either as a whole or through its `pat_desc`, so that the differences
  // between those rows come from the extras alone.
  const T::pattern* x = pvar("x");
  struct row {
    const char* what;
    const T::pattern* pat;
    std::string printed;
  };
  // An aliased wildcard collapses to a plain variable only if both stand at equal locations, as
  // typing leaves them for an ordinary variable. The comparison includes the ghost flag: the third
  // row differs from the first in that flag alone and stays `_ as x`. A capitalised variable name
  // marks an unpacked module. Existential types are kept with constructor arguments and dropped
  // without them. An unpack extra behind an open extra has no effect.
  const row rows[] = {
      {"alias of a wildcard at its own location", palias(pany(at("p")), "x", "x", at("p")), "x"},
      {"alias of a wildcard elsewhere", palias(pany(at("q")), "x", "x", at("p")), "_ as x"},
      {"alias of a wildcard at its location made real",
       palias(pany(at("p").with_ghost(false)), "x", "x", at("p")), "_ as x"},
      {"capitalised variable", pvar("M"), "(module M) "},
      {"variable", x, "x"},
      {"unpack of a wildcard", tpat(constant_node<T::Tpat_any>(), {}, one(unpack)), "(module _) "},
      {"unpack of a variable", tpat(x->pat_desc, {}, one(unpack)), "(module x) "},
      {"type extra", tpat(x->pat_desc, {}, one(hash_t)), "#t"},
      {"constraints, outermost first",
       tpat(x->pat_desc, {},
            list<std::tuple<const T::pat_extra*, Location::t, T::attributes>>(
                {{constraint_t, {}, {}}, {constraint_u, {}, {}}})),
       "((x : u) : t)"},
      {"unpack with another extra",
       tpat(x->pat_desc, {},
            list<std::tuple<const T::pat_extra*, Location::t, T::attributes>>(
                {{open_m, {}, {}}, {unpack, {}, {}}})),
       "x"},
      {"value pattern", tpat(make(T::Tpat_value{.pat = x})), "x"},
      {"constructor of several arguments",
       tpat(make(T::Tpat_construct{.lid = lid("C"), .args = list({x, pany()})})), "C (x, _)"},
      {"constructor with an existential",
       tpat(make(T::Tpat_construct{
           .lid = lid("C"),
           .args = list({x}),
           .existentials = std::pair{list<loc<const Ident::t*>>({{Ident::create_local("a"), {}}}),
                                     tconstr("a")}})),
       "C (type a) (x : a)"},
      {"constant constructor, existential dropped",
       tpat(make(T::Tpat_construct{
           .lid = lid("D"),
           .existentials = std::pair{list<loc<const Ident::t*>>({{Ident::create_local("a"), {}}}),
                                     tconstr("a")}})),
       "D"},
  };
  for (const row& r : rows) EXPECT_EQ(printed(U::untype_pattern(r.pat)), r.printed) << r.what;

  // The value pattern's own location and attributes give way to the outer ones; a constraint's
  // inner pattern repeats them.
  const T::pattern* value = tpat(make(T::Tpat_value{.pat = pvar("v", at("inner"))}), at("outer"));
  // The inner variable is at "inner" and the value node around it at "outer", so a conversion that
  // just returned the inner result would fail here.
  EXPECT_EQ(U::untype_pattern(value)->ppat_loc, at("outer"));
  // Three distinct tags are possible here: "c" for the pattern, "extra" for the constraint, and
  // the default for the shared variable's own node.
  const P::pattern* constrained = U::untype_pattern(
      tpat(x->pat_desc, at("c"), one(constraint_t, at("extra")), one_attribute("a")));
  const P::pattern* inner = as<P::Ppat_constraint>(constrained->ppat_desc)->pat;
  // The inner pattern is the same typed pattern converted again without its first extra, so it
  // carries the pattern's location, not the extra's.
  EXPECT_EQ(inner->ppat_loc, at("c"));
  EXPECT_EQ(inner->ppat_attributes.size(), 1u);
  // An unpacked wildcard's name is at the extra's location.
  const P::pattern* unpacked =
      U::untype_pattern(tpat(constant_node<T::Tpat_any>(), at("p"), one(unpack, at("extra"))));
  // The pattern stands at "p" and the extra at "extra", so the check tells which of the two
  // supplied the name's location.
  EXPECT_EQ(as<P::Ppat_unpack>(unpacked->ppat_desc)->name.loc, at("extra"));
}

// An implicit constraint was added by typing and has no source text, so the conversion returns the
// module inside it. An explicit one was written and must come back.
TEST_F(UntypeastTest, ImplicitModuleConstraintsAreDropped) {
  // The constraint node has its own location and attribute, and the module inside has another
  // location, so the test can see which node the result was made from.
  auto constrained = [](const T::module_type_constraint* c) {
    return make(T::module_expr{
        .mod_desc = make(T::Tmod_constraint{.mod = mident("M", at("m")),
                                            .constraint = c,
                                            .coercion = constant_node<T::Coerce_identity>()}),
        .mod_loc = at("constraint"),
        .mod_attributes = one_attribute("a")});
  };
  const T::module_type* s = make(T::module_type{.mty_desc = make(T::Tmty_ident{.lid = lid("S")})});
  // An include is used as a small structure item that holds a module expression and prints it in
  // full.
  auto item = [](const T::module_expr* m) {
    return sitem(make(T::Tstr_include{.decl = make(T::include_declaration{.incl_mod = m})}));
  };
  const P::structure implicit =
      U::untype_structure(tstructure({item(constrained(constant_node<T::Tmodtype_implicit>()))}));
  // Printing alone shows that the constraint has gone; the two checks after it make sure its
  // location and attribute went with it.
  EXPECT_EQ(printed(implicit), "include M");
  auto* incl = as<P::Pstr_include>(implicit.front()->pstr_desc)->decl;
  EXPECT_EQ(incl->pincl_mod->pmod_loc, at("m"));
  EXPECT_TRUE(incl->pincl_mod->pmod_attributes.empty());
  const P::structure written =
      U::untype_structure(tstructure({item(constrained(make(T::Tmodtype_explicit{.mty = s})))}));
  // Here the attribute survives, attached to the constraint `(M : S)` and not to M.
  EXPECT_EQ(printed(written), "include (((M : S))[@a ])");
}

TEST_F(UntypeastTest, TypeExtensionsAndExceptionsAtTheDefaultLocation) {
  // One constructor serves both the extension and the exception, so the checks for the two items
  // expect the same constructor location, "E". Its name has a further tag, "name", to keep the two
  // apart.
  const T::extension_constructor* c = make(T::extension_constructor{
      .ext_name = named("E", at("name")),
      .ext_kind = make(T::Text_decl{.args = make(T::Cstr_tuple{.types = list({tconstr("int")})})}),
      .ext_loc = at("E")});
  // Item and declaration get different locations ("item1" and "typext", "item2" and "exn"), which
  // makes it possible to see which of them reaches the result.
  const T::structure* str = tstructure({
      sitem(make(T::Tstr_typext{
                .decl = make(T::type_extension{.tyext_txt = lid("t"),
                                               .tyext_constructors = list({c}),
                                               .tyext_private = Asttypes::private_flag::Public,
                                               .tyext_loc = at("typext")})}),
            at("item1")),
      sitem(make(T::Tstr_exception{
                .decl = make(T::type_exception{.tyexn_constructor = c, .tyexn_loc = at("exn")})}),
            at("item2")),
  });
  const Location::t dflt = at("default");
  // The conversion has to run inside the callback, as the default location applies only while
  // `with_default_loc` is active.
  const P::structure s =
      Ast_helper::with_default_loc(dflt, [&] { return U::untype_structure(str); });
  EXPECT_EQ(printed(s), "type t +=  \n  | E of int \nexception E of int ");
  auto* te = as<P::Pstr_typext>(s[0]->pstr_desc)->decl;
  EXPECT_EQ(s[0]->pstr_loc, at("item1"));
  // The declaration is created at the current default location, so "typext" does not appear; the
  // item around it and the constructors inside keep theirs.
  EXPECT_EQ(te->ptyext_loc, dflt);
  EXPECT_EQ(te->ptyext_constructors.front()->pext_loc, at("E"));
  auto* exn = as<P::Pstr_exception>(s[1]->pstr_desc)->decl;
  EXPECT_EQ(s[1]->pstr_loc, at("item2"));
  EXPECT_EQ(exn->ptyexn_loc, dflt);
  EXPECT_EQ(exn->ptyext_constructor->pext_loc, at("E"));
}

const T::class_expr* tclass(const T::class_expr_desc* d) {
  return make(T::class_expr{.cl_desc = d});
}
const T::class_field* tfield(const T::class_field_desc* d) {
  return make(T::class_field{.cf_desc = d});
}
// `fun self -> e`, the self parameter typing gives methods and initializers.
const T::expression* with_self(const T::expression* e, std::string_view self_id = "self-1") {
  // The parameter is a wildcard aliased to the name `self`, both at the default location, so it
  // prints as plain `self` where it is kept. Passing another `self_id` gives a function that looks
  // the same in print but is not taken for the added abstraction.
  return efunction(nolabel(), {tcase(palias(pany(), self_id, "self"), e)});
}

TEST_F(UntypeastTest, ClassesLoseTheSelfTypingAddedAndKeepTheRest) {
  // Two aliases of "selfpat-" identifiers around the written self pattern, then another alias.
  const T::pattern* self_pat =
      palias(palias(palias(pvar("this"), "other", "that"), "selfpat-2", "s2"), "selfpat-1", "s1");
  // The two "selfpat-" aliases are removed from the outside in, first "selfpat-1" and then
  // "selfpat-2". Stripping stops at "other", leaving `this as that`. Among the fields, m and the
  // initializer lose their self function, n keeps it because its identifier is "me", and v keeps
  // it because values get no self parameter.
  const T::class_structure* body = make(T::class_structure{
      .cstr_self = self_pat,
      .cstr_fields = list({
          tfield(make(T::Tcf_method{
              .name = named("m"),
              .priv = Asttypes::private_flag::Public,
              .kind_ = make(T::Tcfk_concrete{.override = Asttypes::override_flag::Fresh,
                                             .exp = with_self(eint(1))})})),
          // Not a self abstraction: the parameter is no "self-" alias.
          tfield(make(T::Tcf_method{
              .name = named("n"),
              .priv = Asttypes::private_flag::Public,
              .kind_ = make(T::Tcfk_concrete{.override = Asttypes::override_flag::Fresh,
                                             .exp = with_self(eint(2), "me")})})),
          tfield(make(T::Tcf_initializer{.exp = with_self(eident("init"))})),
          // A value's expression keeps its function.
          tfield(make(
              T::Tcf_val{.name = named("v"),
                         .mut = Asttypes::mutable_flag::Immutable,
                         .id = Ident::create_local("v"),
                         .kind_ = make(T::Tcfk_concrete{.override = Asttypes::override_flag::Fresh,
                                                        .exp = with_self(eint(3))})})),
      })});
  // Typing puts a constraint around a class identifier. Converting it gives the bare application
  // `[int] c`, with the type arguments taken from the identifier node and no constraint left.
  const T::class_expr* constrained = tclass(make(T::Tcl_constraint{
      .cl = tclass(make(T::Tcl_ident{.lid = lid("c"), .args = list({tconstr("int")})}))}));
  const T::class_declaration* decl = make(T::class_declaration{
      .ci_virt = Asttypes::virtual_flag::Concrete,
      .ci_id_name = named("d"),
      .ci_expr = tclass(make(T::Tcl_let{
          .rec = Asttypes::rec_flag::Nonrec,
          .bindings = list({make(T::value_binding{.vb_pat = pvar("k"), .vb_expr = eint(0)})}),
          .body = tclass(make(T::Tcl_structure{.body = body}))}))});
  const T::class_declaration* alias =
      make(T::class_declaration{.ci_virt = Asttypes::virtual_flag::Concrete,
                                .ci_id_name = named("e"),
                                .ci_expr = constrained});
  // Both declarations go into one class item, so the second is printed with `and`. The string
  // lists beside them stay empty, as the output does not depend on them here.
  const P::structure s = U::untype_structure(tstructure({sitem(make(T::Tstr_class{
      .decls = list<std::pair<const T::class_declaration*, arena_list<interned_string>>>(
          {{decl, {}}, {alias, {}}})}))}));
  // `method n self = 2` is the kept function printed with its parameter before the equals sign,
  // whereas the value shows the same kind of function as `fun self -> 3`.
  EXPECT_EQ(printed(s),
            "class d = let k = 0 in\n"
            "  object (this as that)\n"
            "    method m = 1\n"
            "    method n self = 2\n"
            "    initializer init\n"
            "    val v = fun self -> 3\n"
            "  end\n"
            "and e = [int] c");
  // The prefix must be exactly "self-" and sit on the identifier of an alias. "selfpat-3" begins
  // with "self" but not with "self-", and a plain variable is refused even if its name fits.
  EXPECT_TRUE(U::is_self_pat(palias(pany(), "self-3", "self")));
  EXPECT_FALSE(U::is_self_pat(palias(pany(), "selfpat-3", "self")));
  EXPECT_FALSE(U::is_self_pat(pvar("self-3")));
}

// A class identifier is accepted as the direct content of a constraint and nowhere else, and a
// constraint without a type is accepted around nothing but an identifier. The two bad expressions
// break one half of this rule each.
TEST_F(UntypeastTest, ClassIdentifiersOutsideAConstraintAreRefused) {
  const T::class_expr* ident = tclass(make(T::Tcl_ident{.lid = lid("c")}));
  const T::class_expr* structure =
      tclass(make(T::Tcl_structure{.body = make(T::class_structure{.cstr_self = pany()})}));
  for (const T::class_expr* bad : {ident, tclass(make(T::Tcl_constraint{.cl = structure}))}) {
    try {
      // The operation is called through the mapper table, with the mapper passed as its own first
      // argument so that nested nodes can be dispatched through it.
      U::default_mapper.class_expr(U::default_mapper, bad);
      // Reached when the conversion returns normally. Without it, a missing assertion would let
      // the test pass silently.
      ADD_FAILURE() << "no assertion failure";
    } catch (const Assert_failure& e) {
      // The message must name the conversion as its origin, so an assertion that fails in some
      // other part is not mistaken for the expected one.
      EXPECT_NE(e.to_string().find("\"typing/untypeast\""), std::string::npos) << e.to_string();
    }
  }
}

// A mapper whose locations all become one location, and whose integer constants become `k`.
Location::t mapped_location(const U::mapper&, Location::t) { return at("mapped"); }
// `data` must point to an `int` before this runs. Other expressions go on to `U::expression` with
// `self`, which keeps the replacements active for their children; passing the default mapper there
// would end them at the first level. The new `k` is converted with the default mapper, so it is
// not counted and its location is not remapped.
const P::expression* constants_to_k(const U::mapper& self, const T::expression* e) {
  if (e->exp_desc->kind == T::Texp_constant::kind_v) {
    ++*static_cast<int*>(self.data);
    return U::untype_expression(eident("k"));
  }
  return U::expression(self, e);
}

// The constants sit in different places, one as a labelled argument inside a function's tuple and
// one in a nested module's structure, so the replacement must be passed on through expressions,
// cases, modules and items.
TEST_F(UntypeastTest, ReplacedOperationsApplyAtEveryDepth) {
  int replaced = 0;
  // Starts from a copy of the default table; the operations not assigned below keep their usual
  // behaviour.
  U::mapper m = U::default_mapper;
  m.location = mapped_location;
  m.expression = constants_to_k;
  // The counter lives on the test's stack and the mapper holds just its address, so the mapper
  // must not be used after the test ends.
  m.data = &replaced;
  // let f = fun y -> (y, [%extension_constructor E], g ~l:1) in module M = struct 2 end
  const T::expression* body = texp(make(T::Texp_tuple{
      .exps = list({
          eident("y", at("y")),
          texp(make(T::Texp_extension_constructor{.lid = lid("E", at("E"))})),
          texp(make(T::Texp_apply{.fn = eident("g"),
                                  .args = list<T::argument>({{labelled("l"), eint(1)}})})),
      })}));
  const T::value_binding* vb =
      make(T::value_binding{.vb_pat = pvar("f", at("f")),
                            .vb_expr = efunction(nolabel(), {tcase(pvar("y", at("py")), body)})});
  const T::structure_item* module = sitem(make(T::Tstr_module{
      .binding = make(T::module_binding{
          .mb_name = loc<std::optional<arena_string>>{text("M"), at("M")},
          .mb_expr = make(T::module_expr{
              .mod_desc = make(T::Tmod_structure{
                  .str = tstructure({sitem(make(T::Tstr_eval{.exp = eint(2)}))})})})})}));
  // The mapper is an optional last argument; elsewhere in these tests it is left out and the
  // default one is used.
  const P::structure s = U::untype_structure(
      tstructure(
          {sitem(make(T::Tstr_value{.rec = Asttypes::rec_flag::Nonrec, .bindings = list({vb})})),
           module}),
      m);
  EXPECT_EQ(
      printed(s),
      "let f y = (y, ([%tavik.extension_constructor E]), (g ~l:k))\nmodule M = struct ;;k end");
  // The 1 in `g ~l:1` and the 2 in the module are counted once each. Another total would mean that
  // a constant was skipped or visited twice.
  EXPECT_EQ(replaced, 2);
  // Mapped: node locations, long identifiers and module names; copied: variables' names.
  auto* binding = as<P::Pstr_value>(s[0]->pstr_desc)->bindings.front();
  EXPECT_EQ(s[0]->pstr_loc, at("mapped"));
  EXPECT_EQ(binding->pvb_loc, at("mapped"));
  // Location tags on variables tell copying from mapping: a name that had gone through `location`
  // would read "mapped" here instead of "f".
  EXPECT_EQ(as<P::Ppat_var>(binding->pvb_pat->ppat_desc)->name.loc, at("f"));
  auto& fun = *as<P::Pexp_fun>(binding->pvb_expr->pexp_desc);
  EXPECT_EQ(as<P::Ppat_var>(fun.pat->ppat_desc)->name.loc, at("py"));
  auto& tuple = *as<P::Pexp_tuple>(fun.body->pexp_desc);
  EXPECT_EQ(as<P::Pexp_ident>(tuple.exps[0]->pexp_desc)->lid.loc, at("mapped"));
  const P::payload* payload = as<P::Pexp_extension>(tuple.exps[1]->pexp_desc)->ext.second;
  const P::expression* c =
      as<P::Pstr_eval>(as<P::Payload_structure>(payload)->items.front()->pstr_desc)->exp;
  // Goes down to the constructor inside the generated extension payload, showing that a long
  // identifier is mapped even where the nodes around it were built by the conversion.
  EXPECT_EQ(as<P::Pexp_construct>(c->pexp_desc)->lid.loc, at("mapped"));
  EXPECT_EQ(as<P::Pstr_module>(s[1]->pstr_desc)->binding->pmb_name.loc, at("mapped"));
}

const T::module_type* mty_ident(std::string_view name) {
  return make(T::module_type{.mty_desc = make(T::Tmty_ident{.lid = lid(name)})});
}
const T::signature* tsignature(std::initializer_list<const T::signature_item*> items) {
  return make(T::signature{.sig_items = list(items)});
}
const T::signature_item* gitem(const T::signature_item_desc* d) {
  return make(T::signature_item{.sig_desc = d});
}
// `prim` holds the names of external primitives. It stays empty for `val` items and has one entry
// for `external f ... = "f_prim"`.
const T::value_description* tval(std::string_view name, const T::core_type* type,
                                 arena_list<arena_string> prim = {}) {
  return make(T::value_description{.val_name = named(name), .val_desc = type, .val_prim = prim});
}
// `manifest` is the type after the equals sign. It is absent for the variant, while an abstract
// kind together with a manifest gives an abbreviation such as `type u := int`.
const T::type_declaration* tdecl(std::string_view name, const T::type_kind* kind,
                                 std::optional<const T::core_type*> manifest = std::nullopt,
                                 T::type_parameters params = {}) {
  return make(T::type_declaration{.typ_name = named(name),
                                  .typ_params = params,
                                  .typ_kind = kind,
                                  .typ_private = Asttypes::private_flag::Public,
                                  .typ_manifest = manifest});
}

TEST_F(UntypeastTest, StructureItems) {
  const T::core_type* int_t = tconstr("int");
  // Used both as the type parameter and as the type of field x, so both print as `'a`.
  const T::core_type* var_a = make(T::core_type{.ctyp_desc = make(T::Ttyp_var{.name = text("a")})});
  // Covers both argument styles of a constructor: a list of types for A, and for B an inline
  // record with a mutable label.
  const T::type_kind* variant =
      make(T::Ttype_variant{
          .constructors = list({
              make(T::constructor_declaration{
                  .cd_name = named("A"), .cd_args = make(T::Cstr_tuple{.types = list({int_t})})}),
              make(T::constructor_declaration{
                  .cd_name = named("B"),
                  .cd_args = make(T::Cstr_record{.labels = list({make(T::label_declaration{
                                                     .ld_name = named("x"),
                                                     .ld_mutable = Asttypes::mutable_flag::Mutable,
                                                     .ld_type = var_a})})})}),
          })});
  // Each parameter is paired with its variance and injectivity. Covariant prints as `+`, and the
  // absence of injectivity leaves no mark.
  const T::type_parameters params =
      list<std::pair<const T::core_type*, std::pair<Asttypes::variance, Asttypes::injectivity>>>(
          {{var_a, {Asttypes::variance::Covariant, Asttypes::injectivity::NoInjectivity}}});
  const T::core_type* arrow = make(T::core_type{
      .ctyp_desc = make(T::Ttyp_arrow{.label = nolabel(), .arg = int_t, .res = int_t})});
  // The parameter's name is optional in the tree, so it is wrapped in `std::optional`; here it is
  // X, and the body refers to it through the long identifier `X.z`.
  const T::module_expr* functor = make(T::module_expr{
      .mod_desc = make(T::Tmod_functor{
          .param = make(T::Named{.name = {std::optional{text("X")}, {}}, .mty = mty_ident("S")}),
          .body = make(T::module_expr{
              .mod_desc = make(T::Tmod_structure{
                  .str = tstructure({sitem(make(T::Tstr_value{
                      .rec = Asttypes::rec_flag::Nonrec,
                      .bindings = list({make(T::value_binding{
                          .vb_pat = pvar("y"), .vb_expr = eident("X.z")})})}))})})})})});
  // Each constraint is a path, a long identifier and the constraint itself. The path may be null
  // here because the printed names come from the other two.
  const T::module_type* with = make(T::module_type{
      .mty_desc = make(T::Tmty_with{
          .mty = mty_ident("S"),
          .constraints = list<U::with_constraint_item>(
              {{nullptr, lid("t"),
                make(T::Twith_type{.decl = tdecl("t", constant_node<T::Ttype_abstract>(), int_t)})},
               {nullptr, lid("N"), make(T::Twith_module{.lid = lid("M")})}})})});
  const T::structure* str = tstructure({
      sitem(make(T::Tstr_type{.rec = Asttypes::rec_flag::Rec,
                              .decls = list({tdecl("t", variant, {}, params)})})),
      sitem(make(T::Tstr_primitive{.decl = tval("f", arrow, list({text("f_prim")}))})),
      sitem(make(
          T::Tstr_module{.binding = make(T::module_binding{
                             .mb_name = {std::optional{text("F")}, {}}, .mb_expr = functor})})),
      sitem(make(T::Tstr_modtype{
          .decl = make(T::module_type_declaration{.mtd_name = named("W"), .mtd_type = with})})),
      sitem(make(T::Tstr_open{
          .decl = make(T::open_declaration{.open_expr = mident("M"),
                                           .open_override = Asttypes::override_flag::Override})})),
      sitem(make(T::Tstr_eval{.exp = eident("x"), .attrs = one_attribute("e")})),
      sitem(make(T::Tstr_attribute{.attr = one_attribute("floating").front()})),
  });
  // The expected text follows the printer's spacing exactly, double and trailing spaces included.
  // `Override` shows as the exclamation mark in `open!`, and the evaluated expression gets `;;` in
  // front and its attribute behind with two at signs.
  EXPECT_EQ(printed(U::untype_structure(str)),
            "type +'a t =\n"
            "  | A of int \n"
            "  | B of {\n"
            "  mutable x: 'a } \n"
            "external f : int -> int = \"f_prim\"\n"
            "module F(X:S) = struct let y = X.z end\n"
            "module type W  = S with type  t =  int and module N = M\n"
            "open! M\n"
            ";;x[@@e ]\n"
            "[@@@floating ]");
}

TEST_F(UntypeastTest, SignatureItems) {
  const T::core_type* var_a = make(T::core_type{.ctyp_desc = make(T::Ttyp_var{.name = text("a")})});
  // The quantified variable list holds bare names, whereas the arrow uses a type variable node;
  // they meet in print as `'a . 'a -> 'a`.
  const T::core_type* id_t = make(T::core_type{
      .ctyp_desc = make(T::Ttyp_poly{
          .vars = list({text("a")}),
          .type = make(T::core_type{.ctyp_desc = make(T::Ttyp_arrow{
                                        .label = nolabel(), .arg = var_a, .res = var_a})})})});
  // The self type is a wildcard, which the printer leaves out after `object`, so the method
  // follows directly.
  const T::class_type* object = make(T::class_type{
      .cltyp_desc = make(T::Tcty_signature{
          .sig = make(T::class_signature{
              .csig_self = make(T::core_type{.ctyp_desc = constant_node<T::Ttyp_any>()}),
              .csig_fields = list({make(T::class_type_field{
                  .ctf_desc = make(T::Tctf_method{.name = text("m"),
                                                  .priv = Asttypes::private_flag::Private,
                                                  .virt = Asttypes::virtual_flag::Virtual,
                                                  .type = tconstr("int")})})})})})});
  // Plain declarations and substitutions are mixed so that the two can be compared: module N uses
  // a colon, while type u, module O and module type T must print with `:=`. The open takes a long
  // identifier, unlike a structure's open, which holds a module expression.
  const T::signature* sg = tsignature({
      gitem(make(T::Tsig_value{.decl = tval("v", id_t)})),
      gitem(make(T::Tsig_typesubst{
          .decls = list({tdecl("u", constant_node<T::Ttype_abstract>(), tconstr("int"))})})),
      gitem(make(T::Tsig_module{
          .decl = make(T::module_declaration{.md_name = {std::optional{text("N")}, {}},
                                             .md_type = mty_ident("S")})})),
      gitem(make(T::Tsig_modsubst{
          .decl = make(T::module_substitution{.ms_name = named("O"), .ms_txt = lid("M")})})),
      gitem(make(T::Tsig_modtypesubst{.decl = make(T::module_type_declaration{
                                          .mtd_name = named("T"), .mtd_type = mty_ident("S")})})),
      gitem(make(T::Tsig_open{
          .decl = make(T::open_description{.open_expr = {nullptr, lid("M")},
                                           .open_override = Asttypes::override_flag::Fresh})})),
      gitem(
          make(T::Tsig_include{.decl = make(T::include_description{.incl_mod = mty_ident("S")})})),
      gitem(make(T::Tsig_class{
          .decls = list({make(T::class_description{.ci_virt = Asttypes::virtual_flag::Virtual,
                                                   .ci_id_name = named("c"),
                                                   .ci_expr = object})})})),
  });
  EXPECT_EQ(printed(U::untype_signature(sg)),
            "val v : 'a . 'a -> 'a\n"
            "type u := int\n"
            "module N : S\n"
            "module O := M\n"
            "module type T := S\n"
            "open M\n"
            "include S\n"
            "class virtual c : object method private  virtual m : int end");
}

// Logs what goes through `location` and `attribute`.
Location::t logged_location(const U::mapper& self, Location::t l) {
  // `data` must point to a vector of strings. The same vector receives the attribute entries, so
  // the log shows how the two kinds of call are interleaved.
  static_cast<std::vector<std::string>*>(self.data)->push_back("location");
  return l;
}
const P::attribute* logged_attribute(const U::mapper& self, const T::attribute* a) {
  // The entry is pushed before the default operation runs, so an attribute's own line comes ahead
  // of the locations met inside it.
  static_cast<std::vector<std::string>*>(self.data)->push_back("attribute " +
                                                               std::string(a->attr_name.txt));
  return U::attribute(self, a);
}

TEST_F(UntypeastTest, ANodesLocationGoesFirstThenItsAttributesThenItsParts) {
  std::vector<std::string> log;
  U::mapper m = U::default_mapper;
  m.location = logged_location;
  m.attribute = logged_attribute;
  m.data = &log;
  // Two attributes are needed to see that each is finished before the next begins, and that they
  // go in list order.
  T::attributes attrs = list({one_attribute("a").front(), one_attribute("b").front()});
  const T::expression* e =
      texp(make(T::Texp_ident{.path = Path::ident(Ident::create_local("x")), .lid = lid("x")}), {},
           {}, attrs);
  // The converted tree is discarded; this test is about the order of the calls, which the printed
  // result could not show.
  U::untype_expression(e, m);
  // Each attribute's name is mapped; the identifier's long identifier comes last.
  EXPECT_EQ(log, (std::vector<std::string>{"location", "attribute a", "location", "attribute b",
                                           "location", "location"}));
}

}  // namespace
}  // namespace tavik::untypeast_test
