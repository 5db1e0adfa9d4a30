// End to end: sample programs of our own (tests/data/typing/NAME.qx), each using many of the
// constructs the typers cover, typed with the initial environment to the signature "-i" prints
// (NAME.sig, written by hand); and wrong versions of them, to their exact reports.
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>

#include "parsing/location.h"
#include "parsing/parse.h"
#include "tests/support/global_state.h"
#include "tests/support/typing_source.h"
#include "typing/env.h"
#include "typing/printtyp_env.h"
#include "typing/printtyp_modules.h"
#include "typing/typecore_delayed.h"
#include "typing/typemod.h"
#include "utils/format.h"
#include "utils/lexing.h"
#include "utils/program.h"

namespace tavik::typing_samples_test {
namespace {

std::string read_sample(const std::string& name) {
  const char* dir = std::getenv("TAVIK_TEST_DATA");
  if (!dir) {
    ADD_FAILURE() << "TAVIK_TEST_DATA is not set: run the tests through ctest";
    return "";
  }
  std::ifstream in(std::string(dir) + "/typing/" + name, std::ios::binary);
  if (!in) ADD_FAILURE() << "cannot read the sample " << name;
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

// What "-i" prints: the warnings (delayed checks included), then the simplified signature of the
// program; or the warnings and the report of its first error.
std::string typed(const std::string& source) {
  return test::outcome_of([&] {
    Location::input_name = "sample.qx";
    Lexing::lexbuf lb = Lexing::from_string(source);
    Location::init(lb, "sample.qx");
    const Parsetree::structure str = Parse::implementation(lb);
    const Env::t* env = Typemod::initial_env(Location::none, true, std::nullopt, {});
    Typecore::reset_delayed_checks();
    Typemod::structure_result r = Typemod::type_structure(false, false, std::nullopt, env, str);
    Typecore::force_delayed_checks();
    std::string out;
    Format::formatter f(out);
    Printtyp::wrap_printing_env(false, env, [&] {
      Printtyp::printed_signature("sample.qx", f, Typemod::simplify(r.env, r.names, r.sig));
    });
    Format::pp_print_newline(f);
    return out;
  });
}

// The sample with its first occurrence of `from` replaced by `to`, typed.
std::string typed_changed(const std::string& sample, const std::string& from,
                          const std::string& to) {
  std::string source = read_sample(sample + ".qx");
  const size_t at = source.find(from);
  if (at == std::string::npos) {
    ADD_FAILURE() << "not in " << sample << ": " << from;
    return "";
  }
  return typed(source.replace(at, from.size(), to));
}

class Typing_samples : public test::Fresh_state {};

TEST_F(Typing_samples, SamplesTypeToTheirSignatures) {
  for (const char* name : {"shapes", "stock", "algebra"})
    EXPECT_EQ(typed(read_sample(std::string(name) + ".qx")),
              read_sample(std::string(name) + ".sig"))
        << name;
}

// One line of a sample changed: the report of the first error, and nothing else.
TEST_F(Typing_samples, WrongSamplesGiveTheirReports) {
  struct {
    const char* sample;
    const char* from;
    const char* to;
    const char* report;
  } cases[] = {
      {"shapes", "  | Pair (a, b) -> (eval a, eval b)", "  | Pair (a, b) -> eval a",
       "File \"sample.qx\", line 53, characters 19-25:\n"
       "Error: This expression has type $0 but an expression was expected of type\n"
       "         a = $0 * $1\n"},
      {"shapes", "let small = Extended.(mem 1 (singleton 1))",
       "let small = Extended.(mem true (singleton 1))",
       "File \"sample.qx\", line 90, characters 26-30:\n"
       "Error: This expression has type bool but an expression was expected of type\n"
       "         Extended.elt = int\n"},
      {"shapes", "  let add x s = if mem x s then s else x :: s", "",
       "File \"sample.qx\", lines 70-76, characters 54-3:\n"
       "Error: Signature mismatch:\n"
       "       ...\n"
       "       The value `add' is required but not provided\n"
       "       File \"sample.qx\", line 66, characters 2-25: Expected declaration\n"},
      {"shapes", "    method area = side * side", "",
       "File \"sample.qx\", lines 115-120, characters 2-5:\n"
       "Error: This non-virtual class has virtual methods.\n"
       "       The following methods are virtual : area\n"},
      {"shapes",
       "let first = match set_of (module Int_order) with (module S) -> S.mem 2 (S.add 2 S.empty)",
       "let first = match set_of (module Int_order) with (module S) -> S.mem true S.empty",
       "File \"sample.qx\", line 96, characters 69-73:\n"
       "Error: This expression has type bool but an expression was expected of type\n"
       "         S.elt = int\n"},
      {"shapes", "  let test n = (not (n = 0)) && Even.test (n - 1)", "  let test n = Even.test",
       "File \"sample.qx\", lines 102-104, characters 43-3:\n"
       "Error: Signature mismatch:\n"
       "       Modules do not match:\n"
       "         sig val test : 'a -> int -> bool end\n"
       "       is not included in\n"
       "         sig val test : int -> bool end\n"
       "       Values do not match:\n"
       "         val test : 'a -> int -> bool\n"
       "       is not included in\n"
       "         val test : int -> bool\n"
       "       The type int -> int -> bool is not compatible with the type\n"
       "         int -> bool\n"
       "       Type int -> bool is not compatible with type bool \n"
       "       File \"sample.qx\", line 102, characters 14-36: Expected declaration\n"
       "       File \"sample.qx\", line 103, characters 6-10: Actual declaration\n"},
  };
  for (const auto& c : cases) EXPECT_EQ(typed_changed(c.sample, c.from, c.to), c.report) << c.to;
}

// The core language: each change makes one kind of error of the expression, pattern,
// declaration or type-expression typers.
TEST_F(Typing_samples, WrongCoreSamplesGiveTheirReports) {
  struct {
    const char* sample;
    const char* from;
    const char* to;
    const char* report;
  } cases[] = {
      {"stock", "let untag (Tagged (_, x)) = x", "let untag (Tagged (_, x, _)) = x",
       "File \"sample.qx\", line 58, characters 10-28:\n"
       "Error: The constructor Tagged expects 2 argument(s),\n"
       "       but is applied here to 3 argument(s)\n"},
      {"stock", "let order ~quantity name = { name; quantity }",
       "let order ~quantity name = { name }",
       "File \"sample.qx\", line 92, characters 27-35:\n"
       "Error: Some record fields are undefined: quantity\n"},
      {"stock", "let more o = { o with quantity = o.quantity + 1 }",
       "let more o = o.quantity <- o.quantity + 1",
       "File \"sample.qx\", line 93, characters 13-41:\n"
       "Error: The record field quantity is not mutable\n"},
      {"stock", "let unwrap { value; _ } = value", "let unwrap value = { value; times = 0 }",
       "File \"sample.qx\", line 63, characters 19-39:\n"
       "Error: Cannot create values of the private type 'a counted\n"},
      {"stock", "let stop (l : light) = match l with Red -> true | Amber | Green -> false",
       "let stop (l : light) = match l with Red -> true | Blinking _ -> false",
       "File \"sample.qx\", line 212, characters 50-58:\n"
       "Error: This variant pattern is expected to have type light\n"
       "       There is no constructor Blinking within type light\n"},
      {"stock", "  | 0, _ | _, 0 -> \"empty\"", "  | a, 0 | 0, b -> \"empty\"",
       "File \"sample.qx\", line 156, characters 4-15:\n"
       "Error: Variable a must occur on both sides of this | pattern\n"},
      {"stock", "  | (a, b) as p when a = b -> ignore p; \"square\"",
       "  | (a, a) as p -> ignore p; \"square\"",
       "File \"sample.qx\", line 157, characters 8-9:\n"
       "Error: Variable a is bound several times in this matching\n"},
      {"stock", "  | exception Not_found -> 0", "  | Some (exception Not_found) -> 0",
       "File \"sample.qx\", line 105, characters 9-30:\n"
       "Error: Exception patterns are not allowed in this position.\n"},
      {"stock", "  | '0' .. '9' as c -> code c - code '0'",
       "  | '0' .. 9 as c -> code c - code '0'",
       "File \"sample.qx\", line 141, characters 4-12:\n"
       "Error: Only character intervals are supported in patterns.\n"},
      {"stock", "let noted item = restock ~note:\"late\" ~by:2 item",
       "let noted item = restock ~note:\"late\" ~amount:2 item",
       "File \"sample.qx\", line 186, characters 46-47:\n"
       "Error: The function applied to this argument has type ?by:int -> string\n"
       "This argument cannot be applied with label ~amount\n"},
      {"stock", "let half n = assert (even n); n / 2", "let half n = assert (even n); n / 2 3",
       "File \"sample.qx\", line 172, characters 34-35:\n"
       "Error: This expression has type int\n"
       "       This is not a function; it cannot be applied.\n"},
      {"stock", "let () = grid.(0) <- [| 1 |]",
       "let () = grid.(0) <- [| 1 |]; grid.(1) <- [| 'x' |]",
       "File \"sample.qx\", line 205, characters 45-48:\n"
       "Error: This expression has type char but an expression was expected of type\n"
       "         int\n"},
      {"stock", "let rec ones = 1 :: ones", "let rec ones = 1 + ones",
       "File \"sample.qx\", line 290, characters 15-23:\n"
       "Error: This kind of expression is not allowed as right-hand side of `let rec'\n"},
      {"stock", "let literals = (1l, 2L, 3n, 1.5, 'c', \"s\", ())",
       "let literals : int32 * int64 * nativeint * float = (1l, 2L, 3, 1.5)",
       "File \"sample.qx\", line 292, characters 60-61:\n"
       "Error: This expression has type int but an expression was expected of type\n"
       "         nativeint\n"
       "  Hint: Did you mean `3n'?\n"},
      {"stock", "type -'a consumer = { consume : 'a -> unit }",
       "type +'a consumer = { consume : 'a -> unit }",
       "File \"sample.qx\", line 47, characters 0-44:\n"
       "Error: In this definition, expected parameter variances are not satisfied.\n"
       "       The 1st type parameter was expected to be covariant,\n"
       "       but it is injective contravariant.\n"},
      {"stock", "let total_stock (items : item array) =", "let total_stock (items : itme array) =",
       "File \"sample.qx\", line 118, characters 25-29:\n"
       "Error: Unbound type constructor itme\n"
       "Hint: Did you mean item?\n"},
      {"stock", "  let* x = a and* y = b in", "  let* x = a and+ y = b in",
       "File \"sample.qx\", line 307, characters 13-17:\n"
       "Error: Unbound value and+\n"
       "Hint: Did you mean and*?\n"},
      {"stock", "let call_labelled f = f ~x:1 2", "let call_labelled f = (f ~x:1 2, f 2 ~x:1)",
       "File \"sample.qx\", line 314, characters 33-34:\n"
       "Error: This function is applied to arguments\n"
       "       in an order different from other calls.\n"
       "       This is only allowed when the real type is known.\n"},
      {"stock", "let to_signal : light -> signal = function Red | Amber -> Red | Green -> Green",
       "let to_signal : light -> signal = fun ~light -> Red",
       "File \"sample.qx\", line 214, characters 34-51:\n"
       "Error: This function should have type light -> signal\n"
       "       but its first argument is labeled ~light instead of being unlabeled\n"},
      {"stock", "let blink n : signal = if n > 0 then Blinking n else Red",
       "let blink n : signal = fun n -> Blinking n",
       "File \"sample.qx\", line 215, characters 23-42:\n"
       "Error: This expression should not be a function, the expected type is signal\n"},
      {"stock", "  | Adjust _ | Note _ -> items", "  | Adjust (n, _) | Note n -> ignore n; items",
       "File \"sample.qx\", line 240, characters 4-26:\n"
       "Error: The variable n on the left-hand side of this or-pattern has type \n"
       "       int but on the right-hand side it has type string\n"},
      {"stock", "let order ~quantity name = { name; quantity }",
       "let order ~quantity name = { name; quantity; stock = 0 }",
       "File \"sample.qx\", line 92, characters 45-50:\n"
       "Error: The record field stock belongs to the type item\n"
       "       but is mixed here with fields of type order\n"},
      {"algebra", "let as_expr (b : base) = (b : base :> expr)",
       "let as_expr (b : base) = (b : expr :> base)",
       "File \"sample.qx\", line 55, characters 25-43:\n"
       "Error: Type\n"
       "         expr =\n"
       "           [ `Add of expr * expr\n"
       "           | `Int of int\n"
       "           | `Neg of expr\n"
       "           | `One\n"
       "           | `Var of string\n"
       "           | `Zero ]\n"
       "       is not a subtype of base = [ `One | `Zero ] \n"
       "       The second variant type does not allow tag(s) `Add, `Int, `Neg, `Var\n"},
      {"algebra", "let strict : [ `Zero | `One ] -> bool = function `Zero -> true | `One -> false",
       "let strict : [ `Zero | `One ] -> bool = function `Zero -> true | `One -> false | `Int _ -> "
       "false",
       "File \"sample.qx\", line 46, characters 81-87:\n"
       "Error: This pattern matches values of type [? `Int of 'a ]\n"
       "       but a pattern was expected which matches values of type\n"
       "         [ `One | `Zero ]\n"
       "       The second variant type does not allow tag(s) `Int\n"},
      {"algebra", "let is_base = function #base -> true | `Int _ | `Var _ -> false",
       "let is_base = function #int -> true | `Int _ | `Var _ -> false",
       "File \"sample.qx\", line 47, characters 24-27:\n"
       "Error: The type int is not a variant type\n"},
      {"algebra", "let plain = render (`Int 1)", "let plain = conflict (`Tag 1)",
       "File \"sample.qx\", line 187, characters 21-29:\n"
       "Error: This expression has type [> `Tag of int ]\n"
       "       but an expression was expected of type [< `Tag of string & int ]\n"
       "       Types for tag `Tag are incompatible\n"},
      {"algebra", "type expr = [ expr arith | `Var of string ]",
       "type expr = [ expr arith | `Var of string | `Int of string ]",
       "File \"sample.qx\", line 19, characters 12-60:\n"
       "Error: This variant type contains a constructor [ `Int of string ]\n"
       "       which should be [ `Int of int ]\n"},
      {"algebra", "type _ ty =", "type +_ ty =",
       "File \"sample.qx\", lines 66-70, characters 0-31:\n"
       "Error: In this GADT definition, the variance of some parameter\n"
       "       cannot be checked\n"},
      {"algebra", "  | Tlist : 'a ty -> 'a list ty", "  | Tlist : 'a ty -> 'a list",
       "File \"sample.qx\", line 70, characters 21-28:\n"
       "Error: Constraints are not satisfied in this type.\n"
       "       Type 'a list should be an instance of '_ ty\n"},
      {"algebra", "let show_any (Any (t, x)) = to_string t x", "let show_any (Any (_, x)) = x",
       "File \"sample.qx\", line 112, characters 28-29:\n"
       "Error: This expression has type $Any_'a\n"
       "       but an expression was expected of type 'a\n"
       "       The type constructor $Any_'a would escape its scope\n"},
      {"algebra",
       "let as_int (Any (t, x)) = match equal_ty t Tint with Some Refl -> Some (x + 0) | None -> "
       "None",
       "let Any (t, x) = Any (Tint, 1)",
       "File \"sample.qx\", line 113, characters 4-14:\n"
       "Error: Existential types are not allowed in toplevel bindings,\n"
       "       but this pattern introduces the existential type $Any_'a.\n"},
      {"algebra",
       "let kind = function Any (type b) ((t, _) : b ty * b) -> (match t with Tint -> \"int\" | _ "
       "-> \"other\")",
       "let kind = function Any (type b) (t, _) -> (match t with Tint -> \"int\" | _ -> \"other\")",
       "File \"sample.qx\", line 114, characters 33-39:\n"
       "Error: Existential types introduced in a constructor pattern\n"
       "       must be bound by a type constraint on the argument.\n"},
      {"algebra", "let rec get : type a. a value -> a = function", "let rec get = function",
       "File \"sample.qx\", line 84, characters 4-9:\n"
       "Error: This pattern matches values of type string value\n"
       "       but a pattern was expected which matches values of type int value\n"
       "       Type string is not compatible with type int \n"},
      {"algebra", "let never (p : (int, string) eq option) = match p with None -> 0 | Some _ -> .",
       "let never (p : (int, int) eq option) = match p with None -> 0 | Some _ -> .",
       "File \"sample.qx\", line 240, characters 64-70:\n"
       "Error: This match case could not be refuted.\n"
       "       Here is an example of a value that would reach it: Some Refl\n"},
      {"algebra", "let rec depth : 'a. 'a nested -> int = function", "let rec depth = function",
       "File \"sample.qx\", line 128, characters 59-60:\n"
       "Error: This expression has type 'a list nested\n"
       "       but an expression was expected of type 'a nested\n"
       "       The type variable 'a occurs inside 'a list\n"},
      {"algebra", "let id_poly : 'a. 'a -> 'a = fun x -> x",
       "let id_poly : 'a. 'a -> 'a = fun x -> x + 0",
       "File \"sample.qx\", line 145, characters 29-43:\n"
       "Error: This definition has type int -> int which is less general than\n"
       "         'a. 'a -> 'a\n"},
      {"algebra", "type op += Plus | Times", "type expr += Plus | Times",
       "File \"sample.qx\", line 151, characters 0-25:\n"
       "Error: Type definition expr is not extensible\n"},
      {"algebra", "let secret_value = function Secret n -> n | _ -> 0",
       "let secret_value = Secret 1",
       "File \"sample.qx\", line 176, characters 19-27:\n"
       "Error: Cannot use private constructor Secret to create values of type op\n"},
  };
  for (const auto& c : cases) EXPECT_EQ(typed_changed(c.sample, c.from, c.to), c.report) << c.to;
}

// Changes that leave the signature as it is but make the analyses of matches speak: the
// warnings come before the signature, with their counter-examples.
TEST_F(Typing_samples, ChangedSamplesGiveTheirWarnings) {
  struct {
    const char* sample;
    const char* from;
    const char* to;
    const char* warnings;
  } cases[] = {
      {"stock",
       "let is_piece (m : unit_of_measure) = match m with Piece -> true | Weight _ | Volume _ -> "
       "false",
       "let is_piece (m : unit_of_measure) = match m with Piece -> true",
       "File \"sample.qx\", line 78, characters 37-63:\n"
       "Warning 8 [partial-match]: this pattern-matching is not exhaustive.\n"
       "Here is an example of a case that is not matched:\n"
       "(Weight _|Volume _)\n"},
      {"stock", "  | _ -> \"other\"", "",
       "File \"sample.qx\", lines 155-159, characters 15-38:\n"
       "Warning 8 [partial-match]: this pattern-matching is not exhaustive.\n"
       "Here is an example of a case that is not matched:\n"
       "(3, 1)\n"
       "(However, some guarded clause may match this value.)\n"},
      {"stock", "  | Volume { litres; _ } -> \"~\" ^ string_of_int litres ^ \"l\"", "",
       "File \"sample.qx\", lines 71-75, characters 15-65:\n"
       "Warning 8 [partial-match]: this pattern-matching is not exhaustive.\n"
       "Here is an example of a case that is not matched:\n"
       "Volume {exact=false; _ }\n"},
      {"stock", "let go = function Green -> true | Red | Blinking _ -> false",
       "let go = function Green -> true | Red | Blinking _ -> false | Blinking 0 -> true",
       "File \"sample.qx\", line 213, characters 62-72:\n"
       "Warning 11 [redundant-case]: this match case is unused.\n"},
      {"stock", "  | exception Out_of_stock (_, missing) when missing > 0 -> missing",
       "  | exception Out_of_stock (_, missing) when missing > 0 -> missing | _ -> 1",
       "File \"sample.qx\", line 106, characters 70-71:\n"
       "Warning 11 [redundant-case]: this match case is unused.\n"},
      {"algebra", "  | `Var x -> x", "",
       "File \"sample.qx\", lines 33-38, characters 32-26:\n"
       "Warning 8 [partial-match]: this pattern-matching is not exhaustive.\n"
       "Here is an example of a case that is not matched:\n"
       "`Var _\n"},
      {"algebra", "  | Tpair _ -> raise Not_found", "",
       "File \"sample.qx\", lines 119-122, characters 37-17:\n"
       "Warning 8 [partial-match]: this pattern-matching is not exhaustive.\n"
       "Here is an example of a case that is not matched:\n"
       "Tpair (_, _)\n"},
      {"algebra", "let int_only (t : int ty) = match t with Tint -> 0",
       "let int_only (t : int ty) = match t with Tint -> 0 | _ -> 1",
       "File \"sample.qx\", line 239, characters 53-54:\n"
       "Warning 56 [unreachable-case]: this match case is unreachable.\n"
       "Consider replacing it with a refutation case '<pat> -> .'\n"},
      {"algebra", "  | _ -> raise (Unsupported o)", "",
       "File \"sample.qx\", lines 160-163, characters 2-26:\n"
       "Warning 8 [partial-match]: this pattern-matching is not exhaustive.\n"
       "Here is an example of a case that is not matched:\n"
       "*extension*\n"
       "Matching over values of extensible variant types (the *extension* above)\n"
       "must include a wild card pattern in order to be exhaustive.\n"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(typed_changed(c.sample, c.from, c.to),
              c.warnings + read_sample(std::string(c.sample) + ".sig"))
        << c.to;
}

}  // namespace
}  // namespace tavik::typing_samples_test

namespace tavik::typing_samples_test {
namespace {

// Nesting n deep: lets, matches and functions around one another.
std::string nested(int n) {
  std::string s = "external ( + ) : int -> int -> int = \"%addint\"\nlet deep x =\n";
  std::string close;
  for (int i = 0; i < n; ++i) {
    switch (i % 3) {
      case 0: s += "let y = x + 1 in\n"; break;
      case 1: s += "match y with 0 -> x | _ ->\n"; break;
      default:
        s += "(fun x ->\n";
        close += ") 1";
        break;
    }
  }
  return s + "x" + close + "\n";
}

// On the programs' large stack deep programs type (or the parser refuses their depth with a
// located error); on a small stack typing stops with the located report of the construct too
// deep, never a signal.
TEST_F(Typing_samples, DeepProgramsTypeOrStopCleanly) {
  for (int n : {3000, 30000}) {
    const std::string out = typed(nested(n));
    EXPECT_TRUE(out.starts_with("external ( + )") || out.starts_with("File \"sample.qx\""))
        << n << ": " << out.substr(0, 200);
  }
  std::string small;
  run_with_stack(size_t{1} << 18, [&] { small = typed(nested(3000)); });
  EXPECT_TRUE(small.starts_with("File \"sample.qx\"")) << small.substr(0, 200);
  EXPECT_NE(small.find("Error: This construct is nested too deeply to be typed."),
            std::string::npos)
      << small.substr(0, 200);
}

}  // namespace
}  // namespace tavik::typing_samples_test
