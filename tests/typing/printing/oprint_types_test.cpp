// The outcome-tree printer: types, class types, type declarations and extensions.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/support/global_state.h"
#include "tests/typing/outcome_builders.h"
#include "tavik/typing/printing/oprint.h"

namespace tavik {
namespace {

using namespace test::outcome;
using Asttypes::injectivity;
using Asttypes::private_flag;
using Asttypes::variance;
using Format::formatter;

class Oprint_types : public test::Fresh_state {};

// Names here and in poly are given without a quote, which the printer adds: alias(int_t(), "x")
// prints as "int as 'x", and poly({"a", "b"}, t) starts with "'a 'b. ".
type alias(type t, std::string name) {
  return O::make(O::Otype_alias{.type = std::move(t), .name = std::move(name)});
}
type poly(std::vector<std::string> vars, type body) {
  return O::make(O::Otype_poly{.vars = std::move(vars), .body = std::move(body)});
}
// rest has three states: std::nullopt prints the fields alone, false adds ".." and true adds
// "_..". Passing false is therefore not the same as leaving the row out: with one field a it gives
// "< a : int; .. >" instead of "< a : int >".
type object(std::vector<std::pair<std::string, type>> fields, std::optional<bool> rest) {
  return O::make(O::Otype_object{.fields = std::move(fields), .rest = rest});
}
// The parameters do not follow the field order of out_row_field, where conjunctive comes second,
// so the braces reorder them. A conjunctive tag prints "&" before its first argument, as in "`A of
// & int"; further arguments are joined by "&" in either case.
O::out_row_field tag(std::string name, std::vector<type> args = {}, bool conjunctive = false) {
  return {std::move(name), conjunctive, std::move(args)};
}
// closed and present together select the opening bracket: closed without a list prints "[ ",
// closed with one "[< ", open without a list "[> ", and open with one "[? ". An empty list differs
// from none: a closed row still opens with "[< " but gets no ">" part, whereas {"A"} adds "> `A"
// before the closing bracket.
type variant(std::vector<O::out_row_field> fields, bool closed,
             std::optional<std::vector<std::string>> present = std::nullopt, bool non_gen = false) {
  return O::make(O::Otype_variant{.non_gen = non_gen,
                                  .row = O::make(O::Ovariant_fields{.fields = std::move(fields)}),
                                  .closed = closed,
                                  .tags = std::move(present)});
}
type record_type(std::vector<O::out_label> labels) {
  return O::make(O::Otype_record{.labels = std::move(labels)});
}

// In a box, as callers print types: a break left in the outermost box at the end of the output
// is always taken.
std::string type_text(const type& t, int margin = 78) {
  // The box matters for output that ends in a break, such as the tuple of int and an abstract type
  // below, whose text is "int * " with the blank kept.
  auto boxed = [](formatter& ppf, const O::out_type& t) {
    Format::fprintf(ppf, "@[%a@]", Oprint::out_type, t);
  };
  return show(boxed, *t, margin);
}

TEST_F(Oprint_types, Types) {
  type a = tvar("a"), b = tvar("b");
  // Parentheses depend on where a type stands. An arrow gets them as the argument of another
  // arrow, inside a tuple and as the sole argument of a constructor, but not as a result or among
  // several arguments, where commas separate: "('a -> 'b, 'a * 'b) t". The variable a' prints as
  // "' a'" with a blank, because "'a'" would read as a character literal in OCaml.
  struct {
    type t;
    std::string printed;
  } cases[] = {
      // Arrows group to the right; labels.
      {arrow(arrow(a, b), tconstr("list", {a})), "('a -> 'b) -> 'a list"},
      {arrow(a, arrow(b, a)), "'a -> 'b -> 'a"},
      {arrow(int_t(), tconstr("unit"), "?x"), "?x:int -> unit"},
      {arrow(int_t(), tconstr("unit"), "x"), "x:int -> unit"},
      {arrow(tuple({a, b}), a), "'a * 'b -> 'a"},
      // Tuples parenthesise tuples, arrows, aliases and polymorphic types.
      {tuple({int_t(), tuple({a, b})}), "int * ('a * 'b)"},
      {tuple({arrow(a, b), int_t()}), "('a -> 'b) * int"},
      {tuple({alias(int_t(), "x"), int_t()}), "(int as 'x) * int"},
      {tuple({poly({"a"}, a), int_t()}), "('a. 'a) * int"},
      // Constructors and their arguments.
      {int_t(), "int"},
      {tconstr("list", {int_t()}), "int list"},
      {tconstr("t", {int_t(), tconstr("string")}), "(int, string) t"},
      {tconstr("list", {arrow(a, b)}), "('a -> 'b) list"},
      {tconstr("list", {alias(a, "x")}), "('a as 'x) list"},
      {tconstr("list", {tconstr("list", {a})}), "'a list list"},
      {tconstr("t", {arrow(a, b), tuple({a, b})}), "('a -> 'b, 'a * 'b) t"},
      {O::make(O::Otype_constr{.id = dot(ident("M"), "t")}), "M.t"},
      // Aliases and polymorphic types at the top.
      {alias(arrow(a, a), "r"), "'a -> 'a as 'r"},
      {poly({"a", "b"}, arrow(a, b)), "'a 'b. 'a -> 'b"},
      {arrow(poly({"a"}, a), int_t()), "('a. 'a) -> int"},
      // Variables.
      {tvar("a", true), "'_a"},
      {tvar("a'"), "' a'"},
      // Objects.
      {object({}, std::nullopt), "<  >"},
      {object({}, false), "< .. >"},
      {object({}, true), "< _.. >"},
      {object({{"a", int_t()}, {"b", a}}, std::nullopt), "< a : int; b : 'a >"},
      {object({{"a", int_t()}}, false), "< a : int; .. >"},
      {object({{"a", int_t()}, {"b", a}}, true), "< a : int; b : 'a; _.. >"},
      // Classes.
      {O::make(O::Otype_class{.id = ident("c")}), "#c"},
      {O::make(O::Otype_class{.non_gen = true, .id = ident("c"), .args = {int_t()}}), "int _#c"},
      // Polymorphic variants.
      {variant({tag("A"), tag("B", {int_t()})}, true), "[ `A | `B of int ]"},
      {variant({tag("A"), tag("B")}, true, std::vector<std::string>{"A"}), "[< `A | `B > `A ]"},
      {variant({tag("A"), tag("B")}, true, std::vector<std::string>{}), "[< `A | `B ]"},
      {variant({tag("A")}, false), "[> `A ]"},
      {variant({tag("A")}, false, std::nullopt, true), "_[> `A ]"},
      {variant({tag("A"), tag("B")}, false, std::vector<std::string>{"A", "B"}),
       "[? `A | `B > `A `B ]"},
      {variant({tag("A", {int_t()}, true)}, true, std::vector<std::string>{}), "[< `A of & int ]"},
      {variant({tag("A", {int_t(), a})}, true, std::vector<std::string>{}), "[< `A of int & 'a ]"},
      {variant({tag("A", {tuple({a, b})})}, true), "[ `A of 'a * 'b ]"},
      {O::make(O::Otype_variant{.row = O::make(O::Ovariant_type{.type = tconstr("t")})}), "[> t ]"},
      // Records, first-class modules, attributes and text.
      {record_type({{"a", false, int_t()}, {"b", true, tconstr("string")}}),
       "{ a : int; mutable b : string; }"},
      {O::make(O::Otype_module{.id = ident("S")}), "(module S)"},
      {O::make(O::Otype_module{.id = dot(ident("M"), "S"),
                               .constraints = {{"t", int_t()}, {"u.v", tconstr("list", {a})}}}),
       "(module M.S with type t = int and type u.v = 'a list)"},
      {with_attribute(int_t(), "untagged"), "(int [@untagged])"},
      {arrow(with_attribute(tconstr("float"), "unboxed"), int_t()), "(float [@unboxed]) -> int"},
      {O::make(O::Otype_text{.text = "<hidden>"}), "<hidden>"},
      // Definitions print nothing as types.
      {O::make(O::Otype_abstract{}), ""},
      {O::make(O::Otype_open{}), ""},
      {O::make(O::Otype_sum{}), ""},
      {O::make(O::Otype_manifest{.abbrev = int_t(), .repr = O::make(O::Otype_open{})}), ""},
      {tuple({int_t(), O::make(O::Otype_abstract{})}), "int * "},
  };
  for (auto& c : cases) EXPECT_EQ(type_text(c.t), c.printed) << c.printed;
}

TEST_F(Oprint_types, ASharedSubtreePrintsTheSameAtBothPlaces) {
  // Copying the pointer puts the same node into the tuple twice. The second visit has to print the
  // whole type again, parentheses included, so the output may not depend on whether a node has
  // been met before.
  type shared = arrow(tvar("a"), tconstr("list", {tvar("a")}));
  EXPECT_EQ(type_text(tuple({shared, shared})), "('a -> 'a list) * ('a -> 'a list)");
}

TEST_F(Oprint_types, LongTypesBreak) {
  type t = arrow(tconstr("first_argument_type"),
                 arrow(tconstr("second_argument_type"), tconstr("result_type")));
  // On one line the type takes 58 columns. After the break behind the first arrow the rest takes
  // 35, which fits in 40, so the second arrow stays on its line.
  EXPECT_EQ(type_text(t, 40),
            "first_argument_type ->\n"
            "second_argument_type -> result_type");
  type v =
      variant({tag("Alpha", {int_t()}), tag("Beta", {tconstr("string")}), tag("Gamma")}, false);
  // "[> `Alpha of int" takes 16 columns and " | `Beta of string" another 18, so the two cannot
  // share a line of 20; neither can the second tag and the 11 columns of " | `Gamma ]". The bar
  // starts each continued line, set in by one column under the bracket.
  EXPECT_EQ(type_text(v, 20),
            "[> `Alpha of int\n"
            " | `Beta of string\n"
            " | `Gamma ]");
}

TEST_F(Oprint_types, Parameters) {
  // The marks come in a fixed order: the sign of the variance, then "!" for an injective
  // parameter, then the quoted name. The name "_" is printed without a quote.
  struct {
    O::out_type_param p;
    std::string printed;
  } cases[] = {
      {{"a", {variance::NoVariance, injectivity::NoInjectivity}}, "'a"},
      {{"a", {variance::Covariant, injectivity::Injective}}, "+!'a"},
      {{"a", {variance::Contravariant, injectivity::NoInjectivity}}, "-'a"},
      {{"a", {variance::NoVariance, injectivity::Injective}}, "!'a"},
      {{"_", {variance::Covariant, injectivity::NoInjectivity}}, "+_"},
  };
  for (auto& c : cases) EXPECT_EQ(show(Oprint::type_parameter, c.p), c.printed);

  // The "c" straight after %a shows what the parameters leave behind them: a blank after the
  // closing bracket when there are some, and nothing at all for an empty list. The caller can
  // therefore print the class name next without a separator of its own.
  auto class_params = [](formatter& ppf, const std::vector<O::out_type_param>& l) {
    Format::fprintf(ppf, "@[%ac@]", Oprint::print_out_class_params, l);
  };
  EXPECT_EQ(show(class_params, std::vector<O::out_type_param>{}), "c");
  EXPECT_EQ(show(class_params,
                 std::vector<O::out_type_param>{
                     {"a", {variance::NoVariance, injectivity::NoInjectivity}},
                     {"b", {variance::Covariant, injectivity::NoInjectivity}}}),
            "['a, +'b] c");
}

// ---- class types ----

O::ptr<O::out_class_sig_item> method(std::string name, type t, bool priv = false,
                                     bool virt = false) {
  // The flags print between "method" and the name, private before virtual, so setting both gives
  // "method private virtual m : int".
  return O::make(
      O::Oclassitem_method{.name = std::move(name), .private_ = priv, .virtual_ = virt, .type = t});
}

TEST_F(Oprint_types, ClassTypes) {
  type a = tvar("a");
  // An arrow as the argument of a class function gets parentheses, while a tuple does not. The
  // last signature would take 99 columns on one line, more than the default margin of 78, so each
  // item goes on its own line, indented by two. The one with a self type is short enough to stay
  // on one line. A signature without items keeps two blanks in "object  end".
  struct {
    O::ptr<O::out_class_type> t;
    std::string printed;
  } cases[] = {
      {O::make(O::Oclass_constr{.id = ident("c")}), "c"},
      {O::make(O::Oclass_constr{.id = dot(ident("M"), "c"), .args = {a, int_t()}}),
       "['a, int] M.c"},
      {O::make(O::Oclass_arrow{
           .label = "x", .arg = int_t(), .res = O::make(O::Oclass_constr{.id = ident("c")})}),
       "x:int -> c"},
      {O::make(
           O::Oclass_arrow{.arg = arrow(a, a), .res = O::make(O::Oclass_constr{.id = ident("c")})}),
       "('a -> 'a) -> c"},
      {O::make(O::Oclass_arrow{.arg = tuple({a, a}),
                               .res = O::make(O::Oclass_constr{.id = ident("c")})}),
       "'a * 'a -> c"},
      {O::make(O::Oclass_signature{}), "object  end"},
      {O::make(O::Oclass_signature{.self = a, .items = {method("m", int_t())}}),
       "object ('a) method m : int end"},
      {O::make(O::Oclass_signature{
           .items = {method("m", int_t(), true, true),
                     O::make(O::Oclassitem_value{
                         .name = "x", .mutable_ = true, .virtual_ = true, .type = a}),
                     O::make(O::Oclassitem_value{.name = "y", .type = a}),
                     O::make(O::Oclassitem_constraint{.lhs = a, .rhs = int_t()})}}),
       "object\n"
       "  method private virtual m : int\n"
       "  val mutable virtual x : 'a\n"
       "  val y : 'a\n"
       "  constraint 'a = int\n"
       "end"},
  };
  for (auto& c : cases) EXPECT_EQ(show(Oprint::out_class_type, *c.t), c.printed) << c.printed;
}

// A replacement of the type printer applies to the types inside class types and declarations.
TEST_F(Oprint_types, NestedTypesGoThroughTheReference) {
  // The replacement ignores its argument, so a "T" in the texts below marks a type that went
  // through the reference, and a type printed in full marks one that did not.
  Oprint::out_type = [](formatter& ppf, const O::out_type&) { Format::pp_print_string(ppf, "T"); };
  auto sig = O::make(O::Oclass_signature{.self = tvar("s"), .items = {method("m", int_t())}});
  EXPECT_EQ(show(Oprint::out_class_type, *sig), "object (T) method m : T end");
  auto constr = O::make(O::Oclass_constr{.id = ident("c"), .args = {int_t()}});
  EXPECT_EQ(show(Oprint::out_class_type, *constr), "[T] c");
  // The argument of a class function is printed directly.
  auto fn = O::make(O::Oclass_arrow{.arg = int_t(), .res = constr});
  EXPECT_EQ(show(Oprint::out_class_type, *fn), "int -> [T] c");
  // The body and both sides of the constraint are types and turn into "T"; the declared name is
  // plain text and stays "t".
  O::out_type_decl d{.decl_name = "t",
                     .decl_type = tconstr("list", {int_t()}),
                     .decl_constraints = {{tvar("a"), int_t()}}};
  // print_out_type_decl takes the keyword ahead of the formatter, so the lambda fits it to the
  // call with a formatter and a tree that show makes.
  EXPECT_EQ(show([](formatter& ppf,
                    const O::out_type_decl& d) { Oprint::print_out_type_decl("type", ppf, d); },
                 d),
            "type t = T constraint T = T");
}

TEST_F(Oprint_types, ReferencesHoldThePrinters) {
  // The semicolon is part of the label's own text, which is why a record prints one after its last
  // field too, as in "{ a : int; }".
  EXPECT_EQ(show(Oprint::out_label, O::out_label{"a", true, int_t()}), "mutable a : int;");
  EXPECT_EQ(show(Oprint::out_constr, O::out_constr{.constr_name = "A", .constr_args = {int_t()}}),
            "A of int");
  // The constructors hold no type name of their own: the extension keeps it once, in tyext_name,
  // for the whole list.
  O::out_type_extension ext{.tyext_name = "t", .tyext_constructors = {{.constr_name = "A"}}};
  EXPECT_EQ(show(Oprint::out_type_extension, ext), "type t += A");
}

// ---- declarations ----

O::out_type_param param(std::string name, variance v = variance::NoVariance,
                        injectivity i = injectivity::NoInjectivity) {
  return {std::move(name), {v, i}};
}
// Leaving ret empty gives the "of" form, "B of int * 'a". A return type switches to the colon
// form, "B : int * 'a -> t", or "A : t" when there are no arguments.
O::out_constr constructor(std::string name, std::vector<type> args = {},
                          std::optional<type> ret = std::nullopt) {
  return {std::move(name), std::move(args), std::move(ret)};
}
// An empty list stands for a type without constructors and prints as a lone bar, "type t = |".
type sum(std::vector<O::out_constr> cs) { return O::make(O::Otype_sum{.constrs = std::move(cs)}); }

// Takes the same steps as show but passes the keyword first. No box is opened around the call, so
// the layout comes from the declaration printer alone.
std::string decl_text(const O::out_type_decl& d, std::string_view keyword = "type",
                      int margin = 78) {
  std::string out;
  {
    formatter ppf(out);
    Format::pp_set_margin(ppf, margin);
    Oprint::print_out_type_decl(keyword, ppf, d);
    Format::pp_print_flush(ppf);
  }
  return out;
}

TEST_F(Oprint_types, TypeDeclarations) {
  type abstract = O::make(O::Otype_abstract{});
  type a = tvar("a");
  // "private" stands directly before the definition, so with an abbreviation it follows the second
  // "=": "type t = u = private { a : int; }". The constructor "::" is put in parentheses, and so
  // is an arrow as a constructor's argument. The last row would take 84 columns on one line, over
  // the margin of 78, so its second constraint and the attributes move to an indented line.
  struct {
    O::out_type_decl d;
    std::string printed;
  } cases[] = {
      {{.decl_name = "t", .decl_type = abstract}, "type t"},
      {{.decl_name = "t",
        .decl_params = {param("a", variance::Covariant, injectivity::Injective)},
        .decl_type = abstract},
       "type +!'a t"},
      {{.decl_name = "t",
        .decl_params = {param("a"), param("b", variance::Contravariant)},
        .decl_type = abstract},
       "type ('a, -'b) t"},
      {{.decl_name = "t", .decl_params = {param("_")}, .decl_type = abstract}, "type _ t"},
      {{.decl_name = "t", .decl_type = int_t()}, "type t = int"},
      {{.decl_name = "t", .decl_type = int_t(), .decl_private = private_flag::Private},
       "type t = private int"},
      {{.decl_name = "t", .decl_type = sum({})}, "type t = |"},
      {{.decl_name = "t", .decl_type = sum({constructor("A"), constructor("B", {int_t(), a})})},
       "type t = A | B of int * 'a"},
      {{.decl_name = "t", .decl_type = sum({constructor("A", {arrow(a, a)})})},
       "type t = A of ('a -> 'a)"},
      {{.decl_name = "t",
        .decl_type = sum(
            {constructor("A", {}, tconstr("t")), constructor("B", {int_t(), a}, tconstr("t"))})},
       "type t = A : t | B : int * 'a -> t"},
      {{.decl_name = "l", .decl_type = sum({constructor("::", {int_t(), tconstr("l")})})},
       "type l = (::) of int * l"},
      {{.decl_name = "t", .decl_type = O::make(O::Otype_open{})}, "type t = .."},
      {{.decl_name = "t",
        .decl_type = O::make(O::Otype_open{}),
        .decl_private = private_flag::Private},
       "type t = private .."},
      {{.decl_name = "t",
        .decl_type = record_type({{"a", false, int_t()}, {"b", true, tconstr("string")}})},
       "type t = { a : int; mutable b : string; }"},
      {{.decl_name = "t",
        .decl_type = record_type({{"a", false, int_t()}}),
        .decl_private = private_flag::Private},
       "type t = private { a : int; }"},
      {{.decl_name = "t",
        .decl_type = O::make(O::Otype_manifest{.abbrev = tconstr("u"),
                                               .repr = sum({constructor("A"), constructor("B")})})},
       "type t = u = A | B"},
      {{.decl_name = "t",
        .decl_type = O::make(O::Otype_manifest{.abbrev = tconstr("u"),
                                               .repr = record_type({{"a", false, int_t()}})}),
        .decl_private = private_flag::Private},
       "type t = u = private { a : int; }"},
      {{.decl_name = "t", .decl_immediate = Type_immediacy::t::Always}, "type t [@@immediate]"},
      {{.decl_name = "t", .decl_immediate = Type_immediacy::t::Always_on_64bits},
       "type t [@@immediate64]"},
      {{.decl_name = "t", .decl_type = record_type({{"a", false, int_t()}}), .decl_unboxed = true},
       "type t = { a : int; } [@@unboxed]"},
      {{.decl_name = "t",
        .decl_params = {param("a")},
        .decl_type = tconstr("list", {a}),
        .decl_immediate = Type_immediacy::t::Always,
        .decl_unboxed = true,
        .decl_constraints = {{a, int_t()}, {tvar("b"), a}}},
       "type 'a t = 'a list constraint 'a = int\n"
       "  constraint 'b = 'a [@@immediate] [@@unboxed]"},
  };
  // The rows are taken by non-const reference because the body may fill in a missing type.
  for (auto& c : cases) {
    // The rows for [@@immediate] on a bare type and for [@@immediate64] leave decl_type empty.
    // They get the abstract type before printing, which prints no "=", so the attribute follows
    // "type t" directly.
    if (!c.d.decl_type) c.d.decl_type = abstract;
    EXPECT_EQ(decl_text(c.d), c.printed) << c.printed;
  }
  // The declaration does not hold its place in a group: the caller passes the keyword, and the
  // same tree prints after "and" or "type nonrec" with the rest of the text unchanged.
  O::out_type_decl d{.decl_name = "t", .decl_type = int_t()};
  EXPECT_EQ(decl_text(d, "and"), "and t = int");
  EXPECT_EQ(decl_text(d, "type nonrec"), "type nonrec t = int");
}

TEST_F(Oprint_types, LongDeclarationsBreak) {
  O::out_type_decl d{.decl_name = "t",
                     .decl_type = sum({constructor("First_constructor", {int_t()}),
                                       constructor("Second_constructor", {tconstr("string")}),
                                       constructor("Third")})};
  // On one line the declaration takes 72 columns, over the margin of 40, so each constructor gets
  // its own line. The first has no bar and is indented by 4, which lines its name up with the
  // names after "  | ".
  EXPECT_EQ(decl_text(d, "type", 40),
            "type t =\n"
            "    First_constructor of int\n"
            "  | Second_constructor of string\n"
            "  | Third");
  O::out_type_decl r{.decl_name = "t",
                     .decl_type = record_type({{"first_field", false, int_t()},
                                          {"second_field", true, tconstr("string")}})};
  // The record takes 62 columns on one line, over the margin of 34. The opening brace stays on the
  // first line and the closing one returns to column 0. The longer field takes 32 columns with its
  // indentation of 2, so it needs no further break.
  EXPECT_EQ(decl_text(r, "type", 34),
            "type t = {\n"
            "  first_field : int;\n"
            "  mutable second_field : string;\n"
            "}");
}

TEST_F(Oprint_types, Extensions) {
  type a = tvar("a");
  // Each of these constructors carries the type's name and parameters itself, as plain strings:
  // "M.t" is printed as given, "a" gains its quote and "_" does not. "private" comes after "+=",
  // before the constructor. With ext_return the constructor takes the colon form, so the argument
  // 'a and the return type int t give "A : 'a -> int t".
  struct {
    O::out_extension_constructor e;
    std::string printed;
  } single[] = {
      {{.ext_name = "A", .ext_type_name = "t"}, "type t += A"},
      {{.ext_name = "A",
        .ext_type_name = "t",
        .ext_args = {int_t()},
        .ext_private = private_flag::Private},
       "type t += private A of int"},
      {{.ext_name = "A",
        .ext_type_name = "t",
        .ext_type_params = {"a"},
        .ext_args = {a},
        .ext_return = tconstr("t", {int_t()})},
       "type 'a t += A : 'a -> int t"},
      {{.ext_name = "A", .ext_type_name = "M.t", .ext_type_params = {"a", "_"}},
       "type ('a, _) M.t += A"},
  };
  for (auto& c : single) {
    EXPECT_EQ(show(Oprint::print_out_extension_constructor, c.e), c.printed) << c.printed;
  }
  // Here the name, the parameters and the private flag are held once for the whole extension and
  // printed once, ahead of the constructors. Two parameters are put in parentheses and a single
  // one is not: "type ('a, 'b) t" against "type 'a t".
  struct {
    O::out_type_extension x;
    std::string printed;
  } whole[] = {
      {{.tyext_name = "t",
        .tyext_params = {"a"},
        .tyext_constructors = {constructor("A"), constructor("B", {a})}},
       "type 'a t += A | B of 'a"},
      {{.tyext_name = "t",
        .tyext_params = {"a", "b"},
        .tyext_constructors = {constructor("A")},
        .tyext_private = private_flag::Private},
       "type ('a, 'b) t += private A"},
  };
  for (auto& c : whole) EXPECT_EQ(show(Oprint::out_type_extension, c.x), c.printed) << c.printed;
}

}  // namespace
}  // namespace tavik
