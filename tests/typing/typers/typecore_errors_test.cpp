// The reports of the errors of pattern and expression typing, each kind built by hand over types
// read from source, with their hints; the literal constants and the small shared functions.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tavik/parsing/longident.h"
#include "tavik/parsing/parse.h"
#include "tavik/parsing/parsetree.h"
#include "tests/support/global_state.h"
#include "tests/support/typing_source.h"
#include "tavik/typing/algebra/ctype_expand.h"
#include "tavik/typing/algebra/ctype_failures.h"
#include "tavik/typing/algebra/ctype_instance.h"
#include "tavik/typing/algebra/ctype_levels.h"
#include "tavik/typing/algebra/ctype_subtype.h"
#include "tavik/typing/algebra/ctype_unify.h"
#include "tavik/typing/declarations/typetexp.h"
#include "tavik/typing/env/env.h"
#include "tavik/typing/typedtree/typedtree.h"
#include "tavik/typing/typedtree/zqt_format.h"
#include "tavik/typing/typers/typecore.h"
#include "tavik/typing/types/btype.h"
#include "tavik/typing/types/ident.h"
#include "tavik/typing/types/path.h"
#include "tavik/typing/types/predef.h"
#include "tavik/typing/types/typing_arena.h"
#include "tavik/utils/clflags.h"

namespace tavik {
namespace {

namespace TC = Typecore;
namespace TTree = Typedtree;
using test::parse_type;
using test::report_of;
using Types::type_expr;

// Declarations the whole suite draws its types from. The set covers the cases the extraction
// functions tell apart: a record, a variant, an open type and a type with no definition. The two
// abbreviations take a parameter, so int two shows whether a report expands a type and string
// maybe whether a lookup does. The names appear word for word in the expected reports, so renaming
// one means changing those texts too.
constexpr const char* typecore_declarations = R"(
type r = { alpha : int; mutable beta : string }
type v = Alpha | Beta of int
type e = ..
type abstract
type 'a maybe = 'a option
type 'a two = 'a * 'a
)";

// The arena is asked for at each call instead of being kept, so nodes are made in whichever arena
// is current at that moment.
Arena& tc_arena() { return Typing_arena::current(); }

// Characters from..to of line 1 of "a.qx".
Location::t tc_chars(int from, int to) {
  // The line starts at offset 0, so offsets and columns are the same number: tc_chars(0, 5) is
  // printed as "characters 0-5".
  interned_string file("a.qx");
  return Location::t(Lexing::position{file, 1, 0, from}, Lexing::position{file, 1, 0, to});
}

// A dotted text gives a nested name: "M.Beta" is Beta under the prefix M, and reports print it
// back whole.
const Longident::t* tc_lid(std::string_view dotted) { return Longident::parse(tc_arena(), dotted); }

// An empty name stands for the absence of a label. It is tested before the optional flag, so the
// flag has no effect without a name.
const Asttypes::arg_label* tc_label(std::string_view name, bool optional = false) {
  if (name.empty()) return constant_node<Asttypes::Nolabel>();
  if (optional) return tc_arena().make(Asttypes::Optional{.name = tc_arena().make_string(name)});
  return tc_arena().make(Asttypes::Labelled{.name = tc_arena().make_string(name)});
}

// Wraps a description into a whole pattern. The type is int whatever the description is, even for
// the tuple of the unrefuted case, and there is no environment. The result therefore suits code
// that prints or stores a pattern, not code that relies on its type.
const TTree::pattern* tc_pattern(const TTree::pattern_desc* d) {
  return tc_arena().make(TTree::pattern{.pat_desc = d,
                                 .pat_loc = Location::none,
                                 .pat_extra = {},
                                 .pat_type = Ctype::instance(Predef::type_int),
                                 .pat_env = nullptr,
                                 .pat_attributes = {}});
}

// The tests mostly skip the type checker: they fill in an error's fields by hand, throw it and
// compare the printed text. A report can thus depend only on those fields and on the environment,
// and a hand-built error may describe a situation that the declarations themselves would not
// produce.
class Typecore_errors : public test::Fresh_state {
 protected:
  // The base set-up has to come first, so that the declarations are typed in the state it leaves
  // and not in the one before it.
  void SetUp() override {
    Fresh_state::SetUp();
    env_ = test::declare(typecore_declarations);
  }

  // Reads a type in the test environment. Each call translates the text again and takes an
  // instance, so the variables of two calls are distinct: unifying one result does not bind the 'a
  // of another.
  type_expr* ty(std::string_view text) {
    return Ctype::instance(Typetexp::transl_type_scheme(env_, parse_type(text))->ctyp_type);
  }
  // Why the two types do not unify.
  Errortrace::unification_error clash(std::string_view got, std::string_view expected) {
    // The order of the arguments matters to the reports: the first type is the one printed as
    // found, the second as expected. clash("int", "bool") gives "has type int but an expression
    // was expected of type bool".
    try {
      Ctype::unify(env_, ty(got), ty(expected));
    } catch (const Ctype::Unify& e) {
      return e.error;
    }
    // Reached only when the types unify, which means the test is badly set up. ADD_FAILURE records
    // that without leaving the function, so an empty trace is returned to let the caller go on.
    ADD_FAILURE() << got << " unifies with " << expected;
    return {};
  }
  // Holds only for a type whose head is a named constructor, such as v or r. An arrow, a tuple or
  // a variable has no path to take.
  const Path::t* path_of(std::string_view type) {
    return as<Types::Tconstr>(Types::get_desc(ty(type)))->path;
  }
  // Goes through a real throw, so the registered conversion from exception to report is tested
  // along with the text. The fixed location 0-5 is the reason the expected heads all read
  // "characters 0-5". The error is moved into the exception, which is fine because report_of is
  // given a body that runs once.
  template <class K>
  std::string report(K err) {
    return report_of([&] { throw TC::Error(tc_chars(0, 5), env_, std::move(err)); });
  }

  // Set anew for each test by SetUp. Types and paths from ty and path_of are resolved in it, and
  // it travels inside the errors so that their printing sees the same declarations.
  const Env::t* env_ = nullptr;
};

TEST_F(Typecore_errors, KindsWithoutArguments) {
  const std::string head = "File \"a.qx\", line 1, characters 0-5:\nError: ";
  EXPECT_EQ(report(TC::Duplication_outside_method{}),
            head + "This object duplication occurs outside a method definition\n");
  // Continuation lines are indented by seven columns, the width of "Error: ", so they align with
  // the first word of the message. The expected texts below count on this exactly.
  EXPECT_EQ(report(TC::Inconsistent_argument_order{}),
            head + "This function is applied to arguments\n"
                   "       in an order different from other calls.\n"
                   "       This is only allowed when the real type is known.\n");
  EXPECT_EQ(report(TC::Modules_not_allowed{}), head + "Modules are not allowed in this pattern.\n");
  EXPECT_EQ(report(TC::Cannot_infer_signature{}),
            head + "The signature for this packaged module couldn't be inferred.\n");
  EXPECT_EQ(report(TC::Invalid_interval{}),
            head + "Only character intervals are supported in patterns.\n");
  EXPECT_EQ(report(TC::Invalid_for_loop_index{}),
            head + "Invalid for-loop index: only variables and _ are allowed.\n");
  EXPECT_EQ(report(TC::No_value_clauses{}),
            head + "None of the patterns in this 'match' expression match values.\n");
  EXPECT_EQ(report(TC::Exception_pattern_disallowed{}),
            head + "Exception patterns are not allowed in this position.\n");
  EXPECT_EQ(report(TC::Mixed_value_and_exception_patterns_under_guard{}),
            head + "Mixing value and exception patterns under when-guards is not supported.\n");
  EXPECT_EQ(report(TC::Inlined_record_escape{}),
            head + "This form is not allowed as the type of the inlined record could escape.\n");
  EXPECT_EQ(report(TC::Inlined_record_expected{}),
            head + "This constructor expects an inlined record argument.\n");
  EXPECT_EQ(report(TC::Invalid_extension_constructor_payload{}),
            head + "Invalid [%extension_constructor] payload, a constructor is expected.\n");
  EXPECT_EQ(report(TC::Not_an_extension_constructor{}),
            head + "This constructor is not an extension constructor.\n");
  EXPECT_EQ(report(TC::Illegal_letrec_pattern{}),
            head + "Only variables are allowed as left-hand side of `let rec'\n");
  EXPECT_EQ(report(TC::Illegal_letrec_expression{}),
            head + "This kind of expression is not allowed as right-hand side of `let rec'\n");
  EXPECT_EQ(report(TC::Illegal_class_expression{}),
            head + "This kind of recursive class expression is not allowed\n");
  EXPECT_EQ(report(TC::Missing_type_constraint{}),
            head + "Existential types introduced in a constructor pattern\n"
                   "       must be bound by a type constraint on the argument.\n");
}

// These kinds carry a unification trace. Each is given a trace between two plain types, so the
// words around the types are what distinguishes one kind from another.
TEST_F(Typecore_errors, UnificationReports) {
  const std::string head = "File \"a.qx\", line 1, characters 0-5:\nError: ";
  EXPECT_EQ(report(TC::Label_mismatch{.lid = tc_lid("beta"), .trace = clash("string", "int")}),
            head + "The record field beta belongs to the type string\n"
                   "       but is mixed here with fields of type int\n");
  EXPECT_EQ(report(TC::Pattern_type_clash{.trace = clash("int", "bool"), .pattern = std::nullopt}),
            head + "This pattern matches values of type int\n"
                   "       but a pattern was expected which matches values of type bool\n");
  // The identifier is printed by its bare name. The space before the line break in "has type "
  // belongs to the expected text; trimming it would make the comparison fail.
  EXPECT_EQ(report(TC::Or_pattern_type_clash{.var = Ident::create_local("x"),
                                             .trace = clash("int", "string")}),
            head + "The variable x on the left-hand side of this or-pattern has type \n"
                   "       int but on the right-hand side it has type string\n");
  // The expected type sits on its own line two columns further in, at nine, while the explanation
  // returns to seven. With no explanation the text would stop after the type, as the literal tests
  // below show.
  EXPECT_EQ(report(TC::Expr_type_clash{
                .trace = clash("int", "bool"),
                .explanation = TC::type_expected_explanation::If_conditional,
                .expression = std::nullopt}),
            head + "This expression has type int but an expression was expected of type\n"
                   "         bool\n"
                   "       because it is in the condition of an if-statement\n");
  // The kind of thing is supplied as a plain word and placed after "This", so it has to be a
  // lower-case noun.
  EXPECT_EQ(report(TC::Less_general{.what = "method", .trace = clash("int", "bool")}),
            head + "This method has type int which is less general than bool\n");
  EXPECT_EQ(report(TC::Letop_type_clash{.op = "let*", .trace = clash("int", "bool")}),
            head + "The operator let* has type int but it was expected to have type bool\n");
  EXPECT_EQ(report(TC::Andop_type_clash{.op = "and*", .trace = clash("int", "bool")}),
            head + "The operator and* has type int but it was expected to have type bool\n");
  EXPECT_EQ(report(TC::Bindings_type_clash{.trace = clash("int", "bool")}),
            head + "These bindings have type int but bindings were expected of type bool\n");
  // The target is a pair: the type as written and its expansion. Here they differ, so both are
  // printed, as "int two = int * int". The trace is independent of the target, which is why string
  // and int appear in the next line. The last three lines come from not_fully_general.
  type_expr* two = ty("int two");
  EXPECT_EQ(report(TC::Coercion_failure{.target = {two, Ctype::expand_head(env_, two)},
                                        .trace = clash("string", "int"),
                                        .not_fully_general = true}),
            head + "This expression cannot be coerced to type int two = int * int;\n"
                   "       it has type string but is here used with type int.\n"
                   "This simple coercion was not fully general.\n"
                   "Hint: Consider using a fully explicit coercion\n"
                   "of the form: `(foo : ty1 :> ty2)'.\n");
  std::string subtype;
  try {
    // The first call returns a function and the second pair of parentheses runs it. Both stand
    // inside the try, so a failure from either stage is caught. If neither raised, the string
    // would stay empty and the comparison after the block would fail.
    Ctype::subtype(env_, ty("int"), ty("string"))();
  } catch (const Ctype::Subtype& e) {
    subtype = report(TC::Not_subtype{.error = e.error});
  }
  EXPECT_EQ(subtype, head + "Type int is not a subtype of string \n");
}

TEST_F(Typecore_errors, LiteralsGetASuffixHintWhenTheExpectedTypeTakesOne) {
  // The trace always says int, even when the literal is an int32, a float or a string. The hint
  // must therefore be worked out from the literal and the expected type, not from the type found.
  auto expr_clash = [&](Asttypes::constant c, const char* expected) {
    return report(TC::Expr_type_clash{
        .trace = clash("int", expected),
        .explanation = std::nullopt,
        .expression = tc_arena().make(TTree::Texp_constant{.value = std::move(c)})});
  };
  const std::string head =
      "File \"a.qx\", line 1, characters 0-5:\n"
      "Error: This expression has type int but an expression was expected of type\n";
  // The hint keeps the digits and swaps the suffix for that of the expected type: 3 becomes 3L for
  // int64 and 3. for float, and further down 12 becomes 12l for int32 and -7 becomes -7n for
  // nativeint.
  EXPECT_EQ(expr_clash(Asttypes::Const_int{3}, "int64"),
            head + "         int64\n  Hint: Did you mean `3L'?\n");
  EXPECT_EQ(expr_clash(Asttypes::Const_int{3}, "float"),
            head + "         float\n  Hint: Did you mean `3.'?\n");
  // A negative value keeps its sign, and a literal that already had a suffix loses it: an int32 -7
  // is suggested as -7n, not with both suffixes.
  EXPECT_EQ(expr_clash(Asttypes::Const_int32{{-7}}, "nativeint"),
            head + "         nativeint\n  Hint: Did you mean `-7n'?\n");
  EXPECT_EQ(expr_clash(Asttypes::Const_int64{{12}}, "int32"),
            head + "         int32\n  Hint: Did you mean `12l'?\n");
  // No hint for other literals, other types, or types with arguments.
  EXPECT_EQ(expr_clash(Asttypes::Const_float{"3."}, "int64"), head + "         int64\n");
  EXPECT_EQ(expr_clash(Asttypes::Const_string{.text = "3", .loc = Location::none}, "float"),
            head + "         float\n");
  EXPECT_EQ(expr_clash(Asttypes::Const_int{3}, "string"), head + "         string\n");
  EXPECT_EQ(expr_clash(Asttypes::Const_int{3}, "float list"), head + "         float list\n");
  // Patterns share the hint with expressions, though their message differs. It follows the
  // complete clash text on a line indented by two columns.
  EXPECT_EQ(report(TC::Pattern_type_clash{
                .trace = clash("int", "int64"),
                .pattern = tc_arena().make(TTree::Tpat_constant{.value = Asttypes::Const_int{3}})}),
            "File \"a.qx\", line 1, characters 0-5:\n"
            "Error: This pattern matches values of type int\n"
            "       but a pattern was expected which matches values of type int64\n"
            "  Hint: Did you mean `3L'?\n");
}

TEST_F(Typecore_errors, KindsWithArguments) {
  const std::string head = "File \"a.qx\", line 1, characters 0-5:\nError: ";
  const Ident::t* x = Ident::create_local("x");
  // The counts are printed as given, and the name keeps its module prefix.
  EXPECT_EQ(report(TC::Constructor_arity_mismatch{.lid = tc_lid("M.Beta"), .expected = 1, .given = 2}),
            head + "The constructor M.Beta expects 1 argument(s),\n"
                   "       but is applied here to 2 argument(s)\n");
  EXPECT_EQ(report(TC::Multiply_bound_variable{.name = "x"}),
            head + "Variable x is bound several times in this matching\n");
  // The hint is the nearest spelling among the variables of the other side. Turning valeu into
  // value takes two substitutions, while other needs four and x needs five edits, so only value is
  // offered.
  EXPECT_EQ(report(TC::Or_pattern_variable_missing{
                .var = Ident::create_local("valeu"),
                .other_side = {x, Ident::create_local("value"), Ident::create_local("other")}}),
            head + "Variable valeu must occur on both sides of this | pattern\n"
                   "Hint: Did you mean value?\n");
  // One error kind gives two messages, chosen by the type. An arrow means that the function ran
  // out of parameters, so a forgotten semicolon is suggested; with the variable of the next case,
  // the value is said not to be a function at all.
  EXPECT_EQ(report(TC::Apply_non_function{.type = ty("int -> int")}),
            head + "This function has type int -> int\n"
                   "       It is applied to too many arguments; maybe you forgot a `;'.\n");
  EXPECT_EQ(report(TC::Apply_non_function{.type = ty("'a")}),
            head + "This expression has type 'a\n"
                   "       This is not a function; it cannot be applied.\n");
  // An empty label is worded "without label", a real one "with label" followed by its sign and
  // name. The closing remark about commuting is expected only in the second case, where the flag
  // is set and the label is optional.
  EXPECT_EQ(report(TC::Apply_wrong_label{
                .function_type = ty("x:int -> int"), .label = tc_label(""), .nolabels_commute = false}),
            head + "The function applied to this argument has type x:int -> int\n"
                   "This argument cannot be applied without label\n");
  EXPECT_EQ(report(TC::Apply_wrong_label{.function_type = ty("int -> int"),
                                         .label = tc_label("y", true),
                                         .nolabels_commute = true}),
            head + "The function applied to this argument has type int -> int\n"
                   "This argument cannot be applied with label ?y\n"
                   "  Since Tavik 4.11, optional arguments do not commute when -nolabels is "
                   "given\n");
  EXPECT_EQ(report(TC::Label_multiply_defined{.label = "alpha"}),
            head + "The record field label alpha is defined several times\n");
  EXPECT_EQ(report(TC::Label_missing{.labels = {Ident::create_local("alpha"),
                                                Ident::create_local("beta")}}),
            head + "Some record fields are undefined: alpha beta\n");
  EXPECT_EQ(report(TC::Label_not_mutable{.lid = tc_lid("alpha")}),
            head + "The record field alpha is not mutable\n");
  EXPECT_EQ(report(TC::Invalid_format{.message = "bad format %y"}), head + "bad format %y\n");
  EXPECT_EQ(report(TC::Not_an_object{
                .type = ty("int"), .explanation = TC::type_expected_explanation::When_guard}),
            head + "This expression is not an object; it has type int\n"
                   "       because it is in a when-guard\n");
  // The list of methods is optional. When present it is searched for a close name, so adds leads
  // to add; when absent, as in the next case, the report ends after the missing method.
  EXPECT_EQ(report(TC::Undefined_method{
                .type = ty("< add : int; sub : int >"),
                .method = "adds",
                .valid_methods = std::vector<std::string>{"add", "sub"}}),
            head + "This expression has type < add : int; sub : int >\n"
                   "       It has no method adds\n"
                   "Hint: Did you mean add?\n");
  // An object type without methods prints with two spaces between its brackets, because nothing
  // stands between the opening and closing parts.
  EXPECT_EQ(report(TC::Undefined_method{
                .type = ty("< >"), .method = "m", .valid_methods = std::nullopt}),
            head + "This expression has type <  >\n       It has no method m\n");
  EXPECT_EQ(report(TC::Undefined_self_method{.method = "lenght", .valid_methods = {"length"}}),
            head + "This expression has no method lenght\nHint: Did you mean length?\n");
  EXPECT_EQ(report(TC::Virtual_class{.lid = tc_lid("M.c")}),
            head + "Cannot instantiate the virtual class M.c\n");
  // The report trusts the error and does not look at the declaration. The types abstract, r and v
  // are not declared private, yet these three messages call them so or speak of a private
  // constructor.
  EXPECT_EQ(report(TC::Private_type{.type = ty("abstract")}),
            head + "Cannot create values of the private type abstract\n");
  EXPECT_EQ(report(TC::Private_label{.lid = tc_lid("alpha"), .type = ty("r")}),
            head + "Cannot assign field alpha of the private type r\n");
  EXPECT_EQ(report(TC::Private_constructor{.constructor = "Beta", .type = ty("v")}),
            head + "Cannot use private constructor Beta to create values of type v\n");
  EXPECT_EQ(report(TC::Unbound_instance_variable{.name = "cont", .valid_names = {"count"}}),
            head + "Unbound instance variable cont\nHint: Did you mean count?\n");
  EXPECT_EQ(report(TC::Instance_variable_not_mutable{.name = "v"}),
            head + "The instance variable v is not mutable\n");
  EXPECT_EQ(report(TC::Instance_variable_multiply_overridden{.name = "v"}),
            head + "The instance variable v is overridden several times\n");
  // As with the or-pattern clash, the space before the line break is part of the text. The
  // explanation follows the type directly; the next case leaves it empty and the sentence ends at
  // the type.
  EXPECT_EQ(report(TC::Not_a_function{
                .expected = ty("int"),
                .explanation = TC::type_expected_explanation::Sequence_left_hand_side}),
            head + "This expression should not be a function, the expected type is \n"
                   "       int because it is in the left-hand side of a sequence\n");
  EXPECT_EQ(report(TC::Too_many_arguments{.expected = ty("int -> int"), .explanation = {}}),
            head + "This function expects too many arguments, it should have type\n"
                   "       int -> int\n");
  EXPECT_EQ(report(TC::Let_module_escape{.module = "M", .type = ty("abstract")}),
            head + "This `let module' expression has type abstract\n"
                   "       In this type, the locally bound module name M escapes its scope\n");
  EXPECT_EQ(report(TC::Not_a_variant_type{.lid = tc_lid("abstract")}),
            head + "The type abstract is not a variant type\n");
  EXPECT_EQ(report(TC::Not_a_packed_module{.expected = ty("int")}),
            head + "This expression is packed module, but the expected type is int\n");
  EXPECT_EQ(report(TC::Literal_overflow{.type_name = "int32"}),
            head + "Integer literal exceeds the range of representable integers of type int32\n");
  // The digits and the modifier are kept apart in the error and joined in the message: "1" and 'm'
  // are printed as 1m.
  EXPECT_EQ(report(TC::Unknown_literal{.literal = "1", .modifier = 'm'}),
            head + "Unknown modifier 'm' for literal 1m\n");
  // The existentials are written in front of the type as a binder, in the order given, so the two
  // names and int become "type a b. int".
  EXPECT_EQ(report(TC::Unbound_existential{
                .existentials = {Ident::create_local("a"), Ident::create_local("b")},
                .type = ty("int")}),
            head + "This type does not bind all existentials in the constructor:\n"
                   "         type a b. int\n");
  // The sort picks the noun with its article, and the context picks the subject: Expression gives
  // "This expression", Pattern gives "This pattern" in the next case. The context also carries the
  // explanation, so it has to be left empty there to get the short form.
  EXPECT_EQ(report(TC::Wrong_expected_kind{
                .sort = TC::wrong_kind_sort::Boolean_literal,
                .context = {.kind = TC::wrong_kind_context::kind_t::Expression,
                            .explanation = TC::type_expected_explanation::For_loop_start_index},
                .expected = ty("int")}),
            head + "This expression should not be a boolean literal, the expected type is\n"
                   "       int because it is in a for-loop start index\n");
  EXPECT_EQ(report(TC::Wrong_expected_kind{
                .sort = TC::wrong_kind_sort::Unit_literal,
                .context = {.kind = TC::wrong_kind_context::kind_t::Pattern, .explanation = {}},
                .expected = ty("v")}),
            head + "This pattern should not be a unit literal, the expected type is v\n");
  EXPECT_EQ(report(TC::Expr_not_a_record_type{.type = ty("v")}),
            head + "This expression has type v which is not a record type.\n");
  // The example is printed from the nested descriptions alone: a tuple of the constant 1 and a
  // wildcard becomes (1, _). The int type that tc_pattern puts on the tuple does not show.
  EXPECT_EQ(report(TC::Unrefuted_pattern{.pattern = tc_pattern(tc_arena().make(TTree::Tpat_tuple{
                .pats = tc_arena().make_list(
                    {tc_pattern(tc_arena().make(TTree::Tpat_constant{.value = Asttypes::Const_int{1}})),
                     tc_pattern(constant_node<TTree::Tpat_any>())})}))}),
            head + "This match case could not be refuted.\n"
                   "       Here is an example of a value that would reach it: (1, _)\n");
}

TEST_F(Typecore_errors, FirstArgumentLabels) {
  // Only the two labels vary. The type is fixed to int, and with no explanation the second line of
  // the message goes straight to the labels.
  auto mismatch = [&](const Asttypes::arg_label* found, const Asttypes::arg_label* expected) {
    return report(TC::First_argument_label_mismatch{
        .found = found, .expected_label = expected, .expected = ty("int"), .explanation = {}});
  };
  const std::string head =
      "File \"a.qx\", line 1, characters 0-5:\n"
      "Error: This function should have type int\n"
      "       but its first argument is ";
  // The wording depends on which side has a label. Found but not expected reads "instead of being
  // unlabeled"; both present gives just the two labels; expected but not found reads "unlabeled
  // instead of being labeled". The sign shows the sort of label, ~ for plain and ? for optional.
  EXPECT_EQ(mismatch(tc_label("x"), tc_label("")), head + "labeled ~x instead of being unlabeled\n");
  EXPECT_EQ(mismatch(tc_label("x"), tc_label("y")), head + "labeled ~x instead of ~y\n");
  EXPECT_EQ(mismatch(tc_label(""), tc_label("y", true)),
            head + "unlabeled instead of being labeled ?y\n");
}

TEST_F(Typecore_errors, ExistentialsNamedByThePatternOrByTheConstructor) {
  const std::string head = "File \"a.qx\", line 1, characters 0-5:\nError: ";
  // A name beginning with a dollar sign is passed over in favour of an ordinary one, even when it
  // comes first: of "$C" and "a", the report names a.
  EXPECT_EQ(report(TC::Unexpected_existential{.restriction = TC::existential_restriction::In_group,
                                              .constructor = "C",
                                              .existentials = {"$C", "a"}}),
            head + "Existential types are not allowed in \"let ... and ...\" bindings,\n"
                   "       but this pattern introduces the existential type a.\n");
  // With nothing but a dollar name left, no existential can be named, so the report falls back to
  // naming the constructor.
  EXPECT_EQ(report(TC::Unexpected_existential{
                .restriction = TC::existential_restriction::At_toplevel,
                .constructor = "C",
                .existentials = {"$C"}}),
            head + "Existential types are not allowed in toplevel bindings,\n"
                   "       but the constructor C introduces existential types.\n");
  const char* restrictions[] = {
      "Existential types are not allowed in recursive bindings",
      "Existential types are not allowed in presence of attributes",
      "Existential types are not allowed in class arguments",
      "Existential types are not allowed in bindings inside class definition",
      "Existential types are not allowed in self patterns"};
  // Runs parallel to the texts above: entry i here must yield text i there. A new restriction
  // needs an entry at the same position in both arrays, since the loop takes its bound from this
  // one and indexes the other with it.
  TC::existential_restriction kinds[] = {
      TC::existential_restriction::In_rec, TC::existential_restriction::With_attributes,
      TC::existential_restriction::In_class_args, TC::existential_restriction::In_class_def,
      TC::existential_restriction::In_self_pattern};
  // The list of existentials is empty here, which leads to the same wording by constructor as a
  // list holding only dollar names.
  for (size_t i = 0; i < std::size(kinds); ++i)
    EXPECT_EQ(report(TC::Unexpected_existential{
                  .restriction = kinds[i], .constructor = "D", .existentials = {}}),
              head + restrictions[i] +
                  ",\n       but the constructor D introduces existential types.\n");
}

TEST_F(Typecore_errors, NamesTheExpectedTypeDoesNotDefine) {
  const std::string head = "File \"a.qx\", line 1, characters 0-5:\nError: ";
  // The message is put together from the opening, the expected type, its explanation and the
  // missing name. The hint comes from valid_names: Bta is one inserted letter away from Beta.
  EXPECT_EQ(report(TC::Wrong_name{
                .opening = "This variant expression is expected to have",
                .expected = TC::mk_expected(TC::type_expected_explanation::If_conditional, ty("v")),
                .name = {.expected_type_path = path_of("v"),
                         .kind = TC::datatype_kind::Variant,
                         .name = {"Bta", Location::none},
                         .valid_names = {"Alpha", "Beta"}}}),
            head + "This variant expression is expected to have type v\n"
                   "         because it is in the condition of an if-statement\n"
                   "       There is no constructor Bta within type v\n"
                   "Hint: Did you mean Beta?\n");
  // The inline record of a constructor.
  const Path::t* inline_record = Path::dot(path_of("v"), "Beta");
  // Checks the premise of the next case. A type path followed by a constructor name has to be
  // recognised as the path of that constructor's inline record, since this selects another message
  // altogether: neither the opening nor the expected type int appears in it, only v.Beta.
  ASSERT_TRUE(Path::is_constructor_typath(inline_record));
  EXPECT_EQ(report(TC::Wrong_name{
                .opening = "This record expression is expected to have",
                .expected = TC::mk_expected(std::nullopt, ty("int")),
                .name = {.expected_type_path = inline_record,
                         .kind = TC::datatype_kind::Record,
                         .name = {"fiels", Location::none},
                         .valid_names = {"field"}}}),
            head + "The field fiels is not part of the record argument for the v.Beta "
                   "constructor\n"
                   "Hint: Did you mean field?\n");
  // The path is used twice in the expected pair, as written and as expanded. Because the two are
  // equal the report prints r once and no expansion.
  const Path::t* r = path_of("r");
  // This is the path of the variant v. The message nevertheless calls it a record type, as that
  // word follows the datatype given in the error and not the declaration behind the path.
  const Path::t* s = path_of("v");
  EXPECT_EQ(report(TC::Name_type_mismatch{.datatype = TC::datatype_kind::Record,
                                          .lid = tc_lid("alpha"),
                                          .expected = {r, r},
                                          .candidates = {{s, s}}}),
            head + "The field alpha belongs to the record type v\n"
                   "       but a field was expected belonging to the record type r\n");
  const Path::t* e = path_of("e");
  // Two candidates switch the wording from "belongs to the variant type" to "belongs to one of the
  // following", with the names on their own line separated by two spaces.
  EXPECT_EQ(report(TC::Name_type_mismatch{.datatype = TC::datatype_kind::Variant,
                                          .lid = tc_lid("Alpha"),
                                          .expected = {e, e},
                                          .candidates = {{s, s}, {r, r}}}),
            head + "The constructor Alpha belongs to one of the following variant types:\n"
                   "         v  r\n"
                   "       but a constructor was expected belonging to the variant type e\n");
}

TEST_F(Typecore_errors, ErrorOfExn) {
  // An exception of another kind gives no report instead of a wrong one, so the caller can tell
  // that it was not handled here.
  EXPECT_FALSE(TC::error_of_exn(Not_found()).has_value());
  // A forwarded error already holds a finished report. It has to come out with its own location,
  // 1-2, and its own text, with nothing added around it.
  Location::report forwarded = Location::errorf({.loc = tc_chars(1, 2)}, "made elsewhere");
  auto r = TC::error_of_exn(TC::Error_forward(forwarded));
  ASSERT_TRUE(r.has_value());
  EXPECT_EQ(report_of([&] { throw TC::Error_forward(forwarded); }),
            "File \"a.qx\", line 1, characters 1-2:\nError: made elsewhere\n");
}

// ---- Literal constants ----

const Parsetree::constant* tc_literal(std::string_view source) {
  // Reads the source with the real lexer and parser, so underscores, prefixes and suffixes are
  // treated as in a program. The source must be a single literal, because the description of the
  // parsed expression is taken directly as a constant.
  Lexing::lexbuf lb = Lexing::from_string(std::string(source));
  Location::init(lb, "a.qx");
  return as<Parsetree::Pexp_constant>(Parse::expression(lb)->pexp_desc)->value;
}

TEST_F(Typecore_errors, LiteralConstants) {
  // An integer is compared by its value and a float by its text: 0x7fff_ffff must equal 0x7fffffff
  // once its underscore is dropped, while 1.5e3 stays "1.5e3" and is not turned into a number.
  struct {
    const char* source;
    Asttypes::constant value;
    const char* type;
  } good[] = {
      {"42", Asttypes::Const_int{42}, "int"},
      {"0x7fff_ffff", Asttypes::Const_int{0x7fffffff}, "int"},
      {"'c'", Asttypes::Const_char{'c'}, "char"},
      {"1.5e3", Asttypes::Const_float{"1.5e3"}, "float"},
      {"3l", Asttypes::Const_int32{{3}}, "int32"},
      // The least value of the width, read without its sign (the sign is an operator).
      {"2147483648l", Asttypes::Const_int32{{INT32_MIN}}, "int32"},
      {"4611686018427387905L", Asttypes::Const_int64{{4611686018427387905}}, "int64"},
      {"3L", Asttypes::Const_int64{{3}}, "int64"},
      {"3n", Asttypes::Const_nativeint{{3}}, "nativeint"},
  };
  for (const auto& g : good) {
    SCOPED_TRACE(g.source);
    auto r = TC::constant(tc_literal(g.source));
    // An assertion that ends the test, since the value is taken from the result on the next lines
    // and exists only on success.
    ASSERT_TRUE(r.is_ok());
    EXPECT_EQ(r.value(), g.value);
    EXPECT_EQ(test::show_type(TC::type_constant(r.value())), g.type);
  }
  // Kept out of the table because a string constant also carries a location. Checking text and
  // delimiter separately avoids having to state where the literal stood.
  auto s = TC::constant(tc_literal("{id|text|id}"));
  ASSERT_TRUE(s.is_ok());
  auto* text = std::get_if<Asttypes::Const_string>(&s.value());
  ASSERT_NE(text, nullptr);
  EXPECT_EQ(text->text, "text");
  EXPECT_EQ(text->delimiter, "id");
  EXPECT_EQ(test::show_type(TC::type_constant(s.value())), "string");

  // The integer bounds are tried one step past the least value's magnitude, which is itself
  // accepted, as 2147483648l shows above. So 2147483649 is 2^31 + 1 for int32, 4611686018427387905
  // is 2^62 + 1 for int, and 9223372036854775809 is 2^63 + 1 for int64 and nativeint.
  struct {
    const char* source;
    const char* message;
  } bad[] = {
      {"99999999999999999999", "Integer literal exceeds the range of representable integers of type int"},
      // Out of range for int, though the 64-bit form would take it.
      {"4611686018427387905", "Integer literal exceeds the range of representable integers of type int"},
      {"2147483649l", "Integer literal exceeds the range of representable integers of type int32"},
      {"9223372036854775809L", "Integer literal exceeds the range of representable integers of type int64"},
      {"9223372036854775809n",
       "Integer literal exceeds the range of representable integers of type nativeint"},
      {"1m", "Unknown modifier 'm' for literal 1m"},
      // A suffix of integers is still unknown on a float.
      {"1.5l", "Unknown modifier 'l' for literal 1.5l"},
  };
  for (const auto& b : bad) {
    SCOPED_TRACE(b.source);
    // The same failure is seen in two forms: constant returns it as a value, and constant_or_raise
    // throws it at the location passed in. That is why the report says 0-3 whatever the length of
    // the literal.
    EXPECT_TRUE(TC::constant(tc_literal(b.source)).is_error());
    EXPECT_EQ(report_of([&] { TC::constant_or_raise(env_, tc_chars(0, 3), tc_literal(b.source)); }),
              std::string("File \"a.qx\", line 1, characters 0-3:\nError: ") + b.message + "\n");
  }
}

// ---- The shared functions ----

TEST_F(Typecore_errors, OptionTypesAndTheirConstructors) {
  type_expr* i = ty("int");
  EXPECT_EQ(test::show_type(TC::type_option(i)), "int option");
  // The new option type has to be made at the current level. At another level it would be
  // generalised at the wrong moment, or not at all.
  EXPECT_EQ(Types::get_level(TC::type_option(i)), *Ctype::current_level);
  // The type passed is that of the whole expression, int option, not that of the missing element.
  const TTree::expression* none = TC::option_none(env_, TC::type_option(i), tc_chars(2, 6));
  auto* c = as<TTree::Texp_construct>(none->exp_desc);
  EXPECT_EQ(Longident::last(c->lid.txt).view(), "None");
  EXPECT_EQ(c->desc->cdesc_name.view(), "None");
  EXPECT_TRUE(c->args.empty());
  EXPECT_EQ(none->exp_loc.start_pos().char_offset, 2);
  // Wrapping adds one option to the type of the argument, so int option becomes int option option.
  // The argument is used as it is, which the pointer comparison checks, and its location is taken
  // over, so the start is again 2.
  const TTree::expression* some = TC::option_some(env_, none);
  EXPECT_EQ(as<TTree::Texp_construct>(some->exp_desc)->desc->cdesc_name.view(), "Some");
  EXPECT_EQ(as<TTree::Texp_construct>(some->exp_desc)->args[0], none);
  EXPECT_EQ(test::show_type(some->exp_type), "int option option");
  EXPECT_EQ(some->exp_loc.start_pos().char_offset, 2);
  // Through an abbreviation.
  EXPECT_EQ(test::show_type(TC::extract_option_type(env_, ty("string maybe"))), "string");
  // A type that is not an option raises an assertion failure rather than returning an empty
  // result, so a caller must already know that it has one.
  EXPECT_THROW(TC::extract_option_type(env_, ty("string list")), Assert_failure);
}

TEST_F(Typecore_errors, DeclarationsBehindAType) {
  auto record = TC::extract_concrete_record(env_, ty("r"));
  // The pointer reaches into the local result, so that result is kept in a named variable for as
  // long as the labels are read.
  auto* r = std::get_if<TC::Concrete_record>(&record);
  ASSERT_NE(r, nullptr);
  EXPECT_EQ(r->labels.size(), 2u);
  std::vector<std::string> names;
  for (const Ident::t* id : TC::extract_label_names(env_, ty("r")))
    names.push_back(Ident::name(id).str());
  // The names come in the order of the declaration, which the comparison of the two vectors relies
  // on.
  EXPECT_EQ(names, (std::vector<std::string>{"alpha", "beta"}));
  // A definite no: the declaration of v is known and is not a record. This is a different answer
  // from Unknown_record, where the question stays open.
  EXPECT_TRUE(std::holds_alternative<TC::No_record>(TC::extract_concrete_record(env_, ty("v"))));
  EXPECT_TRUE(
      std::holds_alternative<TC::No_record>(TC::extract_concrete_record(env_, ty("int -> int"))));
  // A variable or an abstract type may still turn out to be a record.
  EXPECT_TRUE(
      std::holds_alternative<TC::Unknown_record>(TC::extract_concrete_record(env_, ty("'a"))));
  // Unlike the extraction above, asking for label names presupposes a record. A variant therefore
  // raises an assertion failure instead of giving an empty list.
  EXPECT_THROW(TC::extract_label_names(env_, ty("v")), Assert_failure);

  auto variant = TC::extract_concrete_variant(env_, ty("v"));
  auto* v = std::get_if<TC::Concrete_variant>(&variant);
  ASSERT_NE(v, nullptr);
  EXPECT_EQ(v->constructors.size(), 2u);
  // An open type counts as a concrete variant, but with an empty list, as its declaration fixes no
  // constructors. An empty list must therefore not be read as a type without values.
  auto open = TC::extract_concrete_variant(env_, ty("e"));
  ASSERT_TRUE(std::holds_alternative<TC::Concrete_variant>(open));
  EXPECT_TRUE(std::get<TC::Concrete_variant>(open).constructors.empty());
  // A record and a tuple are both settled: neither can turn out to be a variant later, so the
  // answer is No_variant and not the unknown one.
  for (const char* other : {"r", "int * int"})
    EXPECT_TRUE(std::holds_alternative<TC::No_variant>(TC::extract_concrete_variant(env_, ty(other))))
        << other;
  for (const char* other : {"abstract", "'a"})
    EXPECT_TRUE(
        std::holds_alternative<TC::Unknown_variant>(TC::extract_concrete_variant(env_, ty(other))))
        << other;
  // In an environment that does not know the type, its declaration may exist unseen.
  type_expr* unseen = ty("v");
  // The type was read in the test environment, while the initial one has no declaration of v. The
  // failed lookup must come back as unknown, not as an exception and not as a definite no.
  EXPECT_TRUE(std::holds_alternative<TC::Unknown_variant>(
      TC::extract_concrete_variant(Env::initial_safe_string(), unseen)));
  EXPECT_TRUE(std::holds_alternative<TC::Unknown_record>(
      TC::extract_concrete_record(Env::initial_safe_string(), unseen)));
}

TEST_F(Typecore_errors, PrincipalityAndUnification) {
  type_expr* var = ty("'a");
  EXPECT_TRUE(TC::is_principal(var));
  // The flag is global, so it is set back by hand below before the unification checks run. The
  // checks in between use EXPECT, which does not leave the test, so the reset is reached even if
  // one of them fails.
  Clflags::principal = true;
  EXPECT_FALSE(TC::is_principal(var));
  // With the flag on, the fresh variable is not principal but the predefined int still is. With it
  // off, the same variable passed, so the flag is what makes the difference.
  EXPECT_TRUE(TC::is_principal(Predef::type_int));
  Clflags::principal = false;

  // Types that agree raise nothing, and report_of then gives an empty string.
  EXPECT_EQ(report_of([&] { TC::unify_exp_types(tc_chars(0, 1), env_, ty("int"), ty("int")); }), "");
  EXPECT_EQ(report_of([&] { TC::unify_exp_types(tc_chars(0, 1), env_, ty("int"), ty("bool")); }),
            "File \"a.qx\", line 1, characters 0-1:\n"
            "Error: This expression has type int but an expression was expected of type\n"
            "         bool\n");
  EXPECT_EQ(report_of([&] {
              // The two tags are different names with the same hash value. Since tags are told
              // apart by their hashes, this has to be reported as an error of its own and not as
              // an ordinary type clash.
              TC::unify_exp_types(tc_chars(0, 1), env_, ty("[> `Aaazaa ]"), ty("[< `Cctakw ]"));
            }),
            "File \"a.qx\", line 1, characters 0-1:\n"
            "Error: Variant tags `Cctakw and `Aaazaa have the same hash value.\n"
            "       Change one of them.\n");
}

TEST_F(Typecore_errors, ConstructorNamesByTheirLastComponent) {
  // A functor application has no last name of its own. It serves both as a whole name, which must
  // count as an ordinary constructor, and as the prefix of a dotted one.
  const Longident::t* app =
      tc_arena().make(Longident::Lid_apply{.functor = tc_lid("F"), .argument = tc_lid("X")});
  // Only the last component decides. M.false is a boolean literal because it ends in false, true.M
  // is not one because it ends in M, and a dotted name ending in true is one even when its prefix
  // is an application.
  struct {
    const Longident::t* name;
    TC::wrong_kind_sort sort;
  } cases[] = {
      {tc_lid("true"), TC::wrong_kind_sort::Boolean_literal},
      {tc_lid("M.false"), TC::wrong_kind_sort::Boolean_literal},
      {tc_lid("[]"), TC::wrong_kind_sort::List_literal},
      {tc_lid("::"), TC::wrong_kind_sort::List_literal},
      {tc_lid("()"), TC::wrong_kind_sort::Unit_literal},
      {tc_lid("Some"), TC::wrong_kind_sort::Constructor},
      {tc_lid("true.M"), TC::wrong_kind_sort::Constructor},
      {tc_arena().make(Longident::Lid_dot{.prefix = app, .name = tc_arena().make_string("true")}),
       TC::wrong_kind_sort::Boolean_literal},
      {app, TC::wrong_kind_sort::Constructor},
  };
  for (const auto& c : cases)
    EXPECT_EQ(TC::wrong_kind_sort_of_constructor(c.name), c.sort) << Longident::flatten(c.name).back();
}

TEST_F(Typecore_errors, SavedPartsArePutInFront) {
  // The saved parts live in a global list. Emptying it first makes the size of three below exact.
  Zqt_format::set_saved_types({});
  const TTree::pattern* p = tc_pattern(constant_node<TTree::Tpat_any>());
  const TTree::expression* e = TC::mkexp(constant_node<TTree::Texp_unreachable>(), ty("int"),
                                     tc_chars(0, 1), env_);
  // The three helpers return the very pointer they are given and save it on the way, so they can
  // be wrapped around a result without changing it.
  EXPECT_EQ(TC::rp(p), p);
  EXPECT_EQ(TC::re(e), e);
  EXPECT_EQ(TC::rcp(p), p);
  const auto& saved = Zqt_format::get_saved_types();
  // Ends the test on a wrong size, because the checks after it index the list up to 2.
  ASSERT_EQ(saved.size(), 3u);
  // New parts go to the front, so the list reads backwards: rcp saved last and is at 0 as a
  // computation pattern, re is at 1, and rp saved first and is at 2 as a value pattern. The same
  // pattern p appears twice, told apart only by its category.
  auto* newest = std::get_if<Zqt_format::Partial_pattern>(&saved[0]);
  ASSERT_NE(newest, nullptr);
  EXPECT_EQ(newest->category, TTree::pattern_category::Computation);
  EXPECT_EQ(std::get<Zqt_format::Partial_expression>(saved[1]).exp, e);
  EXPECT_EQ(std::get<Zqt_format::Partial_pattern>(saved[2]).category, TTree::pattern_category::Value);
  // A case built from just a pattern and an expression has no guard.
  const TTree::case_* c = TC::case_(p, e);
  EXPECT_FALSE(c->c_guard.has_value());
  // Confirms that mkexp, which made e above, leaves the extras and attributes empty when it is not
  // given them.
  EXPECT_TRUE(e->exp_extra.empty() && e->exp_attributes.empty());
}

}  // namespace
}  // namespace tavik
