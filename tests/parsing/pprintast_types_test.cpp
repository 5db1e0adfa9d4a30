// The source printer's smallest pieces, type expressions and patterns: whole printed texts.
#include <gtest/gtest.h>

#include <string>

#include "tavik/parsing/pprintast.h"
#include "tests/parsing/pprintast_tree.h"

namespace tavik::test {
namespace {

using Asttypes::closed_flag;
namespace P = Pprintast;

// ---- operator names ----

TEST(PprintastNames, OperatorNamesAreProtected) {
  // Each row pairs a name with the exact text expected for it, so a missing or extra blank fails
  // the test just as a missing parenthesis does.
  struct row {
    const char* name;
    const char* printed;
  };
  // A name that starts or ends with a star needs blanks inside its parentheses, since "(*" opens a
  // comment and "*)" closes one: "*" gives "( * )" and "let*" gives "( let* )", while "and+" has
  // no star and gives "(and+)". The word operator "mod" is wrapped like a symbol. "letx" only
  // begins like a binding operator and stays bare, and an empty name yields empty text rather than
  // "()".
  for (auto [name, printed] : {row{"+", "(+)"}, row{"mod", "(mod)"}, row{"::", "(::)"},
                               row{"!", "(!)"}, row{"~-", "(~-)"}, row{".%()", "(.%())"},
                               row{"let*", "( let* )"}, row{"*", "( * )"}, row{"**", "( ** )"},
                               row{"and+", "(and+)"}, row{"x", "x"}, row{"letx", "letx"},
                               row{"", ""}})
    EXPECT_EQ(show(P::protect_ident, std::string_view(name)), printed) << name;
}

TEST(PprintastNames, FixityOfNames) {
  using F = P::fixity;
  struct row {
    const char* name;
    F::kind_t kind;
  };
  // Only the kind is compared, not the text stored beside it. Names that share a beginning must
  // come apart: "let" and "letx" are Normal but "let+" is Letop, and "!" is Prefix but "!=" is
  // Infix. The empty name is Normal, so the classifier has to cope with a name that has no first
  // character.
  for (auto [name, kind] :
       {row{"letx", F::Normal}, row{"let", F::Normal}, row{"", F::Normal}, row{"and*", F::Andop},
        row{"let+", F::Letop}, row{"or", F::Infix}, row{"::", F::Infix}, row{"+.", F::Infix},
        row{"!=", F::Infix}, row{"!", F::Prefix}, row{"~-", F::Prefix}, row{".()", F::Mixfix},
        row{"f", F::Normal}})
    EXPECT_EQ(P::fixity_of_string(name).kind, kind) << name;
}

TEST(PprintastNames, ViewFixityNeedsAPlainUndottedIdentifier) {
  tree t;
  // The whole fixity is compared here, so the stored operator text "+" is checked along with the
  // kind. The two checks below look at the kind alone: a module path or an attribute turns the
  // same operator into a Normal expression.
  EXPECT_EQ(P::view_fixity_of_exp(t.ident("+")), (P::fixity{P::fixity::Infix, "+"}));
  EXPECT_EQ(P::view_fixity_of_exp(t.ident(t.dot(t.path("M"), "+"))).kind, P::fixity::Normal);
  // Takes the description out of a plain "+" and wraps it in a new expression with one attribute,
  // so that the attribute alone explains the change from Infix to Normal.
  auto* with_attr = t.exp(t.ident("+")->pexp_desc, {t.attr("a")});
  EXPECT_EQ(P::view_fixity_of_exp(with_attr).kind, P::fixity::Normal);
}

TEST(PprintastNames, LongIdentifiersProtectOnlyTheirLastComponent) {
  tree t;
  // The functor application F(X) as a path. In front of ".t" below, it checks that a prefix which
  // is not a plain dotted path is printed in full, as "F(X).t".
  auto* apply = t.a.make(Longident::Lid_apply{.functor = t.path("F"), .argument = t.path("X")});
  struct row {
    const Longident::t* lid;
    const char* printed;
  };
  // The last component follows the same rules as a lone name: "*" keeps its blanks in "A.B.( * )",
  // and "mod" without a path becomes "(mod)". The parentheses go round the operator, not round the
  // path.
  for (auto [lid, printed] : {row{t.dot(t.path("M"), "+"), "M.(+)"},
                              row{t.dot(t.path("A.B"), "*"), "A.B.( * )"},
                              row{t.path("A.B.c"), "A.B.c"}, row{t.dot(apply, "t"), "F(X).t"},
                              row{t.id("mod"), "(mod)"}})
    EXPECT_EQ(show(P::longident, lid), printed);
}

// ---- literals ----

TEST(PprintastNames, Constants) {
  tree t;
  // The literal is kept as source text, sign and base included, so "0x1F" must come back as
  // written and not as 31. The suffix is a separate character that the printer appends, as in
  // "42L".
  auto integer = [&](const char* text, std::optional<char> suffix = std::nullopt) -> const constant* {
    return t.a.make(PConst_int{.literal = t.s(text), .suffix = suffix});
  };
  auto string = [&](std::string_view text, std::optional<std::string_view> delim = std::nullopt)
      -> const constant* {
    PConst_string s{.text = t.s(text), .loc = t.l};
    // An empty delimiter is not the same as none. With "" the text a"b prints as {|a"b|}, its
    // quote untouched; with no delimiter the string goes in double quotes and the quote inside it
    // is escaped.
    if (delim) s.delimiter = t.s(*delim);
    return t.a.make(std::move(s));
  };
  auto character = [&](char c) -> const constant* { return t.a.make(PConst_char{.value = c}); };
  struct row {
    const constant* c;
    std::string printed;
  };
  // Bound by reference because printed is a std::string here. The elements of the braced list are
  // const and live until the loop ends.
  for (auto& [c, printed] : {
           // A literal that starts with a minus gets parentheses, and its suffix goes inside them:
           // "-3" with 'l' gives "(-3l)". Each kind of quote is escaped only within its own kind
           // of literal, the single one in a character and the double one in a string. The byte
           // 200 prints as a backslash and its decimal digits, not octal ones.
           row{integer("-1"), "(-1)"},
           row{integer("-3", 'l'), "(-3l)"},
           row{integer("42", 'L'), "42L"},
           row{integer("0x1F"), "0x1F"},
           row{t.a.make(PConst_float{.literal = t.s("-1.5e3")}), "(-1.5e3)"},
           row{t.a.make(PConst_float{.literal = t.s("2."), .suffix = 'g'}), "2.g"},
           row{character('\n'), "'\\n'"},
           row{character(char(200)), "'\\200'"},
           row{character('\''), "'\\''"},
           row{character('"'), "'\"'"},
           row{string("a\"b\\\t"), "\"a\\\"b\\\\\\t\""},
           row{string("it's"), "\"it's\""},
           row{string("a\"b", ""), "{|a\"b|}"},
           row{string("x", "id"), "{id|x|id}"},
       })
    EXPECT_EQ(show(P::constant, c), printed);
}

TEST(PprintastNames, TypeVariables) {
  EXPECT_EQ(show(P::tyvar, std::string_view("a")), "'a");
  // Without the blank this name would print as 'a', which reads as a character literal. The blank
  // is needed when the second character of the name is a quote.
  EXPECT_EQ(show(P::tyvar, std::string_view("a'")), "' a'");
  // A name of one character has no second one to look at and gets no blank. In "ab'" the quote
  // comes third, too late to form a character literal.
  EXPECT_EQ(show(P::tyvar, std::string_view("'")), "''");
  EXPECT_EQ(show(P::tyvar, std::string_view("ab'")), "'ab'");
}

// ---- type expressions ----

TEST(PprintastTypes, Forms) {
  tree t;
  auto* i = t.tconstr("int");
  auto* b = t.tconstr("bool");
  // Shared by many rows, to show one type in different places: bare under a polymorphic type
  // without variables, but in parentheses as the argument of an arrow, as a tuple member, under an
  // alias or as a type argument.
  auto* arrow = t.tarrow(i, b);
  // The closed flag and the labels together choose the opening bracket: Open gives "[>", Closed
  // without labels gives "[", and Closed with a label list, even an empty one, gives "[<". A list
  // that is not empty also adds its tags after a ">" at the end.
  auto variant = [&](closed_flag closed, std::initializer_list<const row_field*> rows,
                      std::optional<arena_list<Asttypes::label>> labels = std::nullopt) {
    return t.typ(t.a.make(Ptyp_variant{.fields = t.list(rows), .closed = closed, .labels = labels}));
  };
  // The constant mark follows from the arguments: no types means a constant tag. So tag("A")
  // prints "`A" and tag("B", {i}) prints "`B of int".
  auto tag = [&](std::string_view x, std::initializer_list<const core_type*> args = {}) {
    return t.a.make(row_field{
        .prf_desc = t.a.make(Rtag{.label = t.name(x), .constant = args.size() == 0, .types = t.list(args)}),
        .prf_loc = t.l});
  };
  // Forces the constant mark on a tag that also has types, a mix that tag above cannot build.
  auto maybe_constant = [&](std::string_view x, std::initializer_list<const core_type*> args) {
    return t.a.make(row_field{
        .prf_desc = t.a.make(Rtag{.label = t.name(x), .constant = true, .types = t.list(args)}),
        .prf_loc = t.l});
  };
  auto inherit = t.a.make(row_field{.prf_desc = t.a.make(Rinherit{.type = t.tconstr("u")}), .prf_loc = t.l});
  // The ".." of an open object needs a ";" only when a field stands before it: compare "< .. > "
  // with "< m: int   ;.. > ".
  auto object = [&](closed_flag closed, std::initializer_list<const object_field*> fields) {
    return t.typ(t.a.make(Ptyp_object{.fields = t.list(fields), .closed = closed}));
  };
  auto method = t.a.make(object_field{
      .pof_desc = t.a.make(Omethod{.label = t.name("m"), .type = i}), .pof_loc = t.l});
  // The first constraint is introduced by "with type" and the next by "and type"; without
  // constraints only "(module S)" remains.
  auto package = [&](std::initializer_list<std::pair<loc<const Longident::t*>, const core_type*>> cs) {
    return t.typ(t.a.make(Ptyp_package{.package = {t.lid("S"), t.list(cs)}}));
  };
  auto class_ = [&](std::initializer_list<const core_type*> args) {
    return t.typ(t.a.make(Ptyp_class{.lid = t.lid("c"), .args = t.list(args)}));
  };
  struct row {
    const core_type* type;
    const char* printed;
  };
  // The blanks count too, such as the doubled one in "[ `A  | `B of int ]" and the one that ends
  // "<  > ". Arrows nest to the right, so only an arrow on the left gets parentheses. A type with
  // an attribute gets two pairs, one round the type and one round type and attribute together:
  // "((int)[@foo ])".
  for (auto [type, printed] : {
           row{t.tany(), "_"},
           row{t.tvar("a"), "'a"},
           row{t.tconstr("list", {i}), "int list"},
           row{t.tconstr("t", {i, b}), "(int, bool) t"},
           row{t.tconstr("M.t", {t.tconstr("list", {i})}), "int list M.t"},
           row{t.tarrow(i, t.tarrow(b, i)), "int -> bool -> int"},
           row{t.tarrow(arrow, i), "(int -> bool) -> int"},
           row{t.tarrow(i, b, t.labelled("x")), "x:int -> bool"},
           row{t.tarrow(i, b, t.optional("x")), "?x:int -> bool"},
           row{t.ttuple({i, arrow}), "(int * (int -> bool))"},
           row{t.tconstr("list", {arrow}), "(int -> bool) list"},
           row{t.typ(t.a.make(Ptyp_alias{.type = i, .name = t.s("a")})), "int as 'a"},
           row{t.typ(t.a.make(Ptyp_alias{.type = arrow, .name = t.s("a")})), "(int -> bool) as 'a"},
           row{t.tpoly({}, arrow), "int -> bool"},
           row{t.tpoly({"a", "b"}, t.tarrow(t.tvar("a"), t.tvar("b"))), "'a 'b . 'a -> 'b"},
           row{t.tarrow(t.tpoly({"a"}, t.tvar("a")), i), "('a . 'a) -> int"},
           row{object(closed_flag::Closed, {}), "<  > "},
           row{object(closed_flag::Open, {}), "< .. > "},
           row{object(closed_flag::Open, {method}), "< m: int   ;.. > "},
           row{class_({i}), "int#c"},
           row{class_({i, b}), "(int,bool)#c"},
           row{variant(closed_flag::Closed, {tag("A"), tag("B", {i})}), "[ `A  | `B of int ]"},
           row{variant(closed_flag::Open, {tag("A")}), "[> `A ]"},
           row{variant(closed_flag::Open, {}), "[>]"},
           row{variant(closed_flag::Closed, {tag("A"), tag("B")}, t.list({t.s("A")})),
               "[< `A  | `B > `A]"},
           row{variant(closed_flag::Closed, {tag("A")}, t.list<Asttypes::label>({})), "[< `A ]"},
           row{variant(closed_flag::Closed, {inherit, tag("A")}), "[ | u | `A ]"},
           row{variant(closed_flag::Closed, {tag("A", {i, b})}), "[ `A of int&bool ]"},
           // A tag that may also be constant keeps its "&".
           row{variant(closed_flag::Closed, {maybe_constant("A", {i, b})}, t.list({t.s("A")})),
               "[< `A of & int&bool > `A]"},
           row{package({}), "(module S)"},
           row{package({{t.lid("t"), i}, {t.lid("u"), b}}), "(module S with type t = int and type u = bool)"},
           row{t.typ(t.a.make(Ptyp_extension{.ext = t.ext("e")})), "[%e ]"},
           row{t.typ(i->ptyp_desc, {t.attr("foo")}), "((int)[@foo ])"},
           row{t.tconstr("list", {t.typ(arrow->ptyp_desc, {t.attr("a")})}), "((int -> bool)[@a ]) list"},
       })
    EXPECT_EQ(show(P::core_type, type), printed);
}

// Where the grammar wants an atom, or a token would run into the next, a form that would read
// back as another tree is put in parentheses, or gets a blank; elsewhere it prints bare.
TEST(PprintastTypes, LooseFormsWhereTheyWouldReadBackAsAnotherTree) {
  tree t;
  auto* i = t.tconstr("int");
  auto* a = t.tvar("a");
  auto alias = [&](const core_type* x, std::string_view name) {
    return t.typ(t.a.make(Ptyp_alias{.type = x, .name = t.s(name)}));
  };
  auto object = [&](std::initializer_list<const core_type*> inherited) {
    // A vector, because the number of fields is known only from the argument. It just collects the
    // pointers until t.list makes the list the node needs.
    std::vector<const object_field*> fields;
    for (auto* x : inherited)
      fields.push_back(t.a.make(object_field{.pof_desc = t.a.make(Oinherit{.type = x}), .pof_loc = t.l}));
    return t.typ(t.a.make(Ptyp_object{.fields = t.list(fields), .closed = closed_flag::Closed}));
  };
  auto class_ = [&](std::initializer_list<const core_type*> args) {
    return t.typ(t.a.make(Ptyp_class{.lid = t.lid("c"), .args = t.list(args)}));
  };
  // The constant mark is false whatever args holds. The rows pass at least two types, since what
  // is tested is the text on either side of the "&" that joins them.
  auto tag = [&](std::initializer_list<const core_type*> args) {
    auto* row = t.a.make(row_field{
        .prf_desc = t.a.make(Rtag{.label = t.name("A"), .constant = false, .types = t.list(args)}),
        .prf_loc = t.l});
    return t.typ(t.a.make(Ptyp_variant{.fields = t.list({row}), .closed = closed_flag::Closed}));
  };
  // `Node refers to 'b, the name that the first row gives to this whole variant through an alias,
  // so the type is recursive. `Nil is marked constant and has no types; `Node has one, a tuple,
  // which brings its own parentheses.
  auto nil_or_node = t.typ(t.a.make(Ptyp_variant{
      .fields = t.list({t.a.make(row_field{.prf_desc = t.a.make(Rtag{.label = t.name("Nil"), .constant = true}),
                                           .prf_loc = t.l}),
                        t.a.make(row_field{.prf_desc = t.a.make(Rtag{.label = t.name("Node"),
                                                                     .types = t.list({t.ttuple({a, t.tconstr("list", {t.tvar("b")})})})}),
                                           .prf_loc = t.l})}),
      .closed = closed_flag::Closed}));
  // Its printed form starts with "?", so it gets a blank after the "&". The labelled arrow in the
  // last row starts with a letter and follows the "&" directly.
  auto* optional_arrow = t.tarrow(i, i, t.optional("o"));
  struct row {
    const core_type* type;
    const char* printed;
  };
  // In the row with two objects, "<  > " brings a trailing blank of its own, and the blank after
  // "&" is the one that keeps the tokens apart. The third type there is a list, yet its text also
  // starts with "<", so the outermost form alone does not tell whether a blank is needed. An alias
  // with an attribute is already enclosed and gets no further pair as the result of an arrow.
  for (auto [type, printed] : {
           // An alias as the result of an arrow would read back as an alias of the arrow.
           row{t.tarrow(t.tconstr("t", {a}), alias(nil_or_node, "b")),
               "'a t -> ([ `Nil  | `Node of ('a * 'b list) ] as 'b)"},
           row{alias(t.tarrow(i, i), "b"), "(int -> int) as 'b"},
           row{t.tarrow(i, t.typ(alias(i, "b")->ptyp_desc, {t.attr("x")})), "int -> ((int as 'b)[@x ])"},
           row{t.tarrow(i, t.tarrow(i, i)), "int -> int -> int"},
           // An inherited object field is an atom.
           row{object({t.tarrow(i, i)}), "< (int -> int)  > "},
           row{object({alias(i, "b"), t.tconstr("list", {i})}), "< (int as 'b) ;int list  > "},
           // So is the one argument of a class type.
           row{class_({t.tarrow(i, i)}), "(int -> int)#c"},
           row{class_({alias(i, "b")}), "(int as 'b)#c"},
           row{class_({t.ttuple({i, i})}), "(int * int)#c"},
           row{class_({i}), "int#c"},
           // "&?" and "&<" would lex as operators.
           row{tag({i, optional_arrow}), "[ `A of int& ?o:int -> int ]"},
           row{tag({i, object({}), t.tconstr("list", {object({})}), i}),
               "[ `A of int& <  > & <  >  list&int ]"},
           row{tag({i, t.tarrow(i, i, t.labelled("l"))}), "[ `A of int&l:int -> int ]"},
       })
    EXPECT_EQ(show(P::core_type, type), printed);
}

TEST(PprintastTypes, ClassParameters) {
  tree t;
  using Asttypes::injectivity;
  using Asttypes::variance;
  // Each entry is a type variable with its variance and injectivity. NoVariance and NoInjectivity
  // print nothing, so the first entry gives "+'a" and the second "!'b".
  auto params = t.list<std::pair<const core_type*, std::pair<variance, injectivity>>>(
      {{t.tvar("a"), {variance::Covariant, injectivity::NoInjectivity}},
       {t.tvar("b"), {variance::NoVariance, injectivity::Injective}}});
  // class_params_def takes a context first; the lambda fixes it to the default one, which leaves
  // the formatter and the value as parameters.
  auto print = [](Format::formatter& ppf, const type_parameters& p) {
    P::In_context::class_params_def(P::default_ctxt, ppf, p);
  };
  // The bracketed list ends in a blank of its own. Without parameters nothing at all is printed,
  // neither brackets nor blank.
  EXPECT_EQ(show(print, params), "[+'a,!'b] ");
  EXPECT_EQ(show(print, type_parameters{}), "");
}

// ---- patterns ----

TEST(PprintastPatterns, Forms) {
  tree t;
  auto* x = t.pvar("x");
  auto* y = t.pvar("y");
  auto alias = [&](const pattern* p, std::string_view n) {
    return t.pat(t.a.make(Ppat_alias{.pat = p, .name = t.name(n)}));
  };
  // A field whose undotted name equals its variable prints once: x = x gives "x". With the
  // variable y it prints "x = y", and the dotted M.x keeps "M.x = x". An Open record adds ";_"
  // after its fields.
  auto record = [&](closed_flag closed, std::initializer_list<std::pair<loc<const Longident::t*>, const pattern*>> fs) {
    return t.pat(t.a.make(Ppat_record{.fields = t.list(fs), .closed = closed}));
  };
  // The opened pattern goes in parentheses after "M.", so a tuple, which brings its own, ends up
  // with two pairs: "M.((x, y)) ". An array and "[]" are already delimited by brackets and get
  // none.
  auto open = [&](const pattern* p) {
    return t.pat(t.a.make(Ppat_open{.lid = t.lid("M"), .pat = p}));
  };
  auto existential = t.pat(t.a.make(Ppat_construct{
      .lid = t.lid("C"), .arg = std::pair{t.list({t.name("a"), t.name("b")}), x}}));
  auto character = [&](char c) -> const constant* { return t.a.make(PConst_char{.value = c}); };
  auto integer = [&](std::string_view text, std::optional<char> suffix = std::nullopt) -> const constant* {
    return t.a.make(PConst_int{.literal = t.s(text), .suffix = suffix});
  };
  auto real = [&](std::string_view text, std::optional<char> suffix = std::nullopt) -> const constant* {
    return t.a.make(PConst_float{.literal = t.s(text), .suffix = suffix});
  };
  // The bounds are constants, not patterns, so a negative one prints without the parentheses a
  // constant pattern gets: t.pint("-2") gives "(-2)", but here -1 stays "-1". Character bounds
  // need no blanks round the dots.
  auto interval = [&](const constant* low, const constant* high) {
    return t.pat(t.a.make(Ppat_interval{.low = low, .high = high}));
  };
  struct row {
    const pattern* pat;
    const char* printed;
  };
  // Trees that differ only in nesting must print differently. "|" nests to the left, so (x | y) |
  // _ is bare while x | (y | _) keeps its parentheses. "::" nests to the right, so x::y::z is bare
  // and (x::y)::[] is not.
  for (auto [pat, printed] : {
           row{t.pany(), "_"},
           row{t.pvar("+"), "(+)"},
           row{t.por(t.por(x, y), t.pany()), "x | y | _"},
           row{t.por(x, t.por(y, t.pany())), "x | (y | _)"},
           row{t.pat(t.por(x, y)->ppat_desc, {t.attr("a")}), "((x | y)[@a ])"},
           row{t.por(t.pat(t.por(x, y)->ppat_desc, {t.attr("a")}), x), "((x | y)[@a ]) | x"},
           row{t.pcons(x, t.pcons(y, t.pvar("z"))), "x::y::z"},
           row{t.pcons(x, alias(y, "z")), "x::(y as z)"},
           row{t.pcons(x, t.por(y, t.pany())), "x::(y | _)"},
           row{t.pcons(t.pcons(x, y), t.pconstr("[]")), "(x::y)::[]"},
           row{alias(x, "y"), "x as y"},
           row{alias(t.por(x, y), "z"), "x | y as z"},
           row{t.pconstr("()"), "()"},
           row{t.pconstr("[]"), "[]"},
           row{t.pconstr("None"), "None"},
           row{t.pconstr("Some", t.ptuple({x, y})), "Some (x, y)"},
           row{t.pconstr("Some", t.pconstr("None")), "Some (None)"},
           row{t.pconstr("Some", t.pconstr("()")), "Some ()"},
           row{t.pconstr("Some", t.pconstr("Some", x)), "Some (Some x)"},
           row{existential, "C (type a b) x"},
           row{t.pat(t.a.make(Ppat_variant{.tag = t.s("A"), .arg = x})), "`A x"},
           row{t.pat(t.a.make(Ppat_variant{.tag = t.s("A")})), "`A"},
           row{t.ptuple({x, t.pconstr("Some", y)}), "(x, Some y)"},
           row{t.pat(t.a.make(Ppat_array{.pats = t.list({x, y})})), "[|x;y|]"},
           row{record(closed_flag::Closed, {{t.lid("x"), x}}), "{ x }"},
           row{record(closed_flag::Open, {{t.lid("x"), y}}), "{ x = y;_}"},
           row{record(closed_flag::Closed, {{t.lid("M.x"), x}, {t.lid("y"), y}}), "{ M.x = x; y }"},
           row{t.pat(t.a.make(Ppat_unpack{.name = {t.s("M"), t.l}})), "(module M) "},
           row{t.pat(t.a.make(Ppat_unpack{.name = {std::nullopt, t.l}})), "(module _) "},
           row{t.pat(t.a.make(Ppat_type{.lid = t.lid("M.t")})), "#M.t"},
           row{t.pint("-2"), "(-2)"},
           row{t.pat(t.a.make(Ppat_interval{.low = character('a'), .high = character('z')})), "'a'..'z'"},
           // "1..9" would lex as "1." and ".9"; a bound is a signed literal, never parenthesised.
           row{interval(integer("1"), integer("9")), "1 .. 9"},
           row{interval(integer("-1"), integer("-0x1f")), "-1 .. -0x1f"},
           row{interval(real("-1.5"), real("2.", 'z')), "-1.5 .. 2.z"},
           row{interval(integer("1", 'l'), integer("2")), "1l .. 2"},
           row{t.pat(t.a.make(Ppat_constraint{.pat = x, .type = t.tconstr("int")})), "(x : int)"},
           row{t.pat(t.a.make(Ppat_lazy{.pat = x})), "(lazy x)"},
           row{t.pat(t.a.make(Ppat_exception{.pat = t.pconstr("E", x)})), "exception E x"},
           row{t.pat(t.a.make(Ppat_extension{.ext = t.ext("p")})), "[%p ]"},
           row{open(t.ptuple({x, y})), "M.((x, y)) "},
           row{open(t.pat(t.a.make(Ppat_array{.pats = t.list({x})}))), "M.[|x|] "},
           row{open(t.pconstr("[]")), "M.[] "},
           row{open(x), "M.(x) "},
           row{t.pat(x->ppat_desc, {t.attr("a"), t.attr("b")}), "((x)[@a ][@b ])"},
       })
    EXPECT_EQ(show(P::pattern, pat), printed);
}

// "::", "()" and "[]" in shapes the sugar cannot write print as plain constructors, and the
// printer ends.
TEST(PprintastPatterns, ConstructorsWithoutSugarPrintPlain) {
  tree t;
  auto* x = t.pvar("x");
  struct row {
    const pattern* pat;
    const char* printed;
  };
  // The infix form needs two operands, so "::" with one pattern or a tuple of three falls back to
  // "(::)" before its argument. The choice is made for each node: in "x::(::) x" the outer one has
  // its pair and the inner one has not. Under Some, the plain form counts as an application and
  // gets parentheses.
  for (auto [pat, printed] : {
           row{t.pconstr("::", x), "(::) x"},
           row{t.pconstr("::", t.ptuple({x, x, x})), "(::) (x, x, x)"},
           row{t.pcons(x, t.pconstr("::", x)), "x::(::) x"},
           row{t.pconstr("()", x), "() x"},
           row{t.pconstr("[]", t.ptuple({x, x})), "[] (x, x)"},
           row{t.pconstr("Some", t.pconstr("::", x)), "Some ((::) x)"},
       })
    EXPECT_EQ(show(P::pattern, pat), printed);
}

// "exception" binds tighter than "|", ",", "::" and "as", looser than a constructor's argument:
// it prints bare where an application does, and in parentheses where an atom is wanted.
TEST(PprintastPatterns, ExceptionPatterns) {
  tree t;
  auto* x = t.pvar("x");
  auto exception = [&](const pattern* p) { return t.pat(t.a.make(Ppat_exception{.pat = p})); };
  auto alias = [&](const pattern* p) { return t.pat(t.a.make(Ppat_alias{.pat = p, .name = t.name("y")})); };
  auto* e = exception(t.pconstr("E", x));
  struct row {
    const pattern* pat;
    const char* printed;
  };
  // The two sides of "::" differ: an exception is bare on the right and in parentheses on the
  // left. What stands inside the exception follows the same order: a cons or an alternative gets
  // parentheses, a nested exception does not.
  for (auto [pat, printed] : {
           row{e, "exception E x"},
           row{t.por(e, t.pany()), "exception E x | _"},
           row{t.por(t.pany(), e), "_ | exception E x"},
           row{t.ptuple({e, x}), "(exception E x, x)"},
           row{alias(e), "exception E x as y"},
           row{t.pcons(x, e), "x::exception E x"},
           row{t.pcons(e, x), "(exception E x)::x"},
           row{t.pconstr("Some", e), "Some (exception E x)"},
           row{exception(t.pcons(x, x)), "exception (x::x)"},
           row{exception(t.por(x, x)), "exception (x | x)"},
           row{exception(e), "exception exception E x"},
           row{t.pat(e->ppat_desc, {t.attr("a")}), "((exception E x)[@a ])"},
       })
    EXPECT_EQ(show(P::pattern, pat), printed);
}

TEST(PprintastPatterns, LongAlternativesFillLines) {
  tree t;
  const pattern* p = t.pvar("alternative0");
  // The chain grows on the left, the nesting that needs no parentheses. The name is a temporary
  // string that ends with the statement, so the tree must hold its own copy of the text.
  for (int i = 1; i < 6; ++i) p = t.por(p, t.pvar("alternative" + std::to_string(i)));
  // Each name has 12 characters. Two of them with " | " take 27 columns, and a third would need
  // 42, more than the 40 allowed, so the line breaks. Later lines start with "| " and take 29,
  // again with no room for another 15.
  EXPECT_EQ(show_at(40, P::pattern, p),
            "alternative0 | alternative1\n| alternative2 | alternative3\n| alternative4 | alternative5");
}

}  // namespace
}  // namespace tavik::test
