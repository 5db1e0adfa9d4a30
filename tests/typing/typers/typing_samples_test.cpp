// End to end: sample programs of our own (tests/data/typing/NAME.qx), each using many of the
// constructs the typers cover, typed with the initial environment to the signature "-i" prints
// (NAME.sig, written by hand); and wrong versions of them, to their exact reports.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "tavik/parsing/location.h"
#include "tavik/parsing/parse.h"
#include "tests/support/global_state.h"
#include "tests/support/typing_source.h"
#include "tavik/typing/env/env.h"
#include "tavik/typing/inclusion/includemod_check.h"
#include "tavik/typing/printing/printtyp_env.h"
#include "tavik/typing/printing/printtyp_modules.h"
#include "tavik/typing/typers/typecore_delayed.h"
#include "tavik/typing/typers/typemod.h"
#include "tavik/utils/format.h"
#include "tavik/utils/lexing.h"
#include "tavik/utils/program.h"
#include "tavik/utils/warnings.h"

namespace tavik::typing_samples_test {
namespace {

// Gives back the bytes of TAVIK_TEST_DATA/typing/NAME, or "" after recording a failure when the
// variable is unset or the file cannot be read. ADD_FAILURE only records and lets the test go on;
// gtest's fatal assertions could not be used here, since they need an enclosing function that
// returns void.
std::string read_sample(const std::string& name) {
  const char* dir = std::getenv("TAVIK_TEST_DATA");
  // getenv gives null for an unset variable, and building a std::string from a null pointer is
  // undefined, so the test must come before `dir` is used in the path.
  if (!dir) {
    ADD_FAILURE() << "TAVIK_TEST_DATA is not set: run the tests through ctest";
    return "";
  }
  // Binary mode keeps line endings as they are in the file. The expected texts are compared byte
  // for byte and the reports give character positions, so a translated line ending could change
  // either of them.
  std::ifstream in(std::string(dir) + "/typing/" + name, std::ios::binary);
  if (!in) ADD_FAILURE() << "cannot read the sample " << name;
  std::ostringstream text;
  // When the file did not open, its buffer yields no character: the insertion just marks `text` as
  // failed and str() still gives "". That is why the failure recorded above needs no early return.
  text << in.rdbuf();
  return text.str();
}

// The environment a program of no library starts from.
const Env::t* initial_env() { return Typemod::initial_env(Location::none, true, std::nullopt, {}); }

// The structure typed as the unit "sample.qx".
Typemod::structure_result type_implementation(const Env::t* env, const std::string& source) {
  // The name is set twice, in the global input_name and in the lexer's positions by
  // Location::init. It must stay "sample.qx" in both, since the expected reports below quote it.
  // The global keeps this value after the return, so each call that types a source sets it again
  // for itself.
  Location::input_name = "sample.qx";
  Lexing::lexbuf lb = Lexing::from_string(source);
  Location::init(lb, "sample.qx");
  // Parsing happens here, inside the function that the callers run under outcome_of or report_of.
  // A program the parser refuses is therefore handled in the same place as one the typer refuses.
  const Parsetree::structure str = Parse::implementation(lb);
  return Typemod::type_structure(false, false, std::nullopt, env, str);
}

// The signature typed as the interface "sample.qxi".
const Types::signature& type_interface(const Env::t* env, const std::string& source) {
  Location::input_name = "sample.qxi";
  Lexing::lexbuf lb = Lexing::from_string(source);
  Location::init(lb, "sample.qxi");
  // The result is a reference to the signature inside the typed interface, not a copy of it. A
  // caller can use it only as long as that typed interface stays alive.
  return Typemod::type_interface(env, Parse::interface(lb))->sig_type;
}

// What "-i" prints: the warnings (delayed checks included), then the simplified signature of the
// program; or the warnings and the report of its first error.
std::string typed(const std::string& source) {
  // Everything runs inside the lambda, from building the environment to printing, so that an error
  // at any of these steps becomes part of the string returned. On an error the lambda does not
  // reach its `return out`, and no signature is mixed with the report.
  return test::outcome_of([&] {
    const Env::t* env = initial_env();
    // The queue of delayed checks is global. A program that stops at an error leaves before
    // force_delayed_checks below, and one test types many programs in a row, so the queue is
    // emptied first: checks left by one source must not run, and warn, with the next.
    Typecore::reset_delayed_checks();
    Typemod::structure_result r = type_implementation(env, source);
    // Has to come after the whole program is typed and before anything is printed. A warning
    // raised by a delayed check then joins the others ahead of the signature, which is the order
    // the tests expect.
    Typecore::force_delayed_checks();
    std::string out;
    Format::formatter f(out);
    // Names are printed against the initial environment, not against r.env, the one the program
    // ends with. The simplification inside does use r.env and r.names, since it works on what the
    // program itself defined.
    Printtyp::wrap_printing_env(false, env, [&] {
      Printtyp::printed_signature("sample.qx", f, Typemod::simplify(r.env, r.names, r.sig));
    });
    // Ends the last line of the signature. The expected texts end with "\n" too, for example "val
    // f : int g * ... -> int\n", and the comparison is exact.
    Format::pp_print_newline(f);
    return out;
  });
}

// The sample's implementation with its first occurrence of `from` replaced by `to`.
std::string changed(const std::string& sample, const std::string& from, const std::string& to) {
  // The sample is read again on each call, so changes do not add up. Two cases may start from the
  // same line, as the two on `let order ~quantity name = { name; quantity }` do, and each sees the
  // file as it is on disk.
  std::string source = read_sample(sample + ".qx");
  // Only the first occurrence counts. A case whose text appears earlier in the sample as well
  // would change the wrong place, which is why some cases give several lines, down to the header
  // of the next class, to pin the spot.
  const size_t at = source.find(from);
  // A case that no longer fits its sample must fail loudly. Without this check, replace would be
  // called with npos as the position and throw std::out_of_range, and the message would not tell
  // which text was missing.
  if (at == std::string::npos) {
    ADD_FAILURE() << "not in " << sample << ": " << from;
    return "";
  }
  // Replacing a line by "" without its "\n" leaves an empty line, so the lines below keep their
  // numbers. When `from` ends with "\n" the line goes away and the later ones move up by one. The
  // line numbers in the expected reports are those of the changed text.
  return source.replace(at, from.size(), to);
}

// The changed sample, typed.
std::string typed_changed(const std::string& sample, const std::string& from,
                          const std::string& to) {
  // When `from` is not found, "" is typed here in place of the sample. The comparison in the
  // caller then fails as well, after the failure that names the missing text, and that first
  // message is the one to read.
  return typed(changed(sample, from, to));
}

// The interface as "-i" prints the signature of an interface, or the report of its first error.
std::string typed_interface(const std::string& source) {
  // Declared outside the lambda because report_of hands back the report only. The printed
  // signature has to outlive the call by another way.
  std::string out;
  // report_of gives "" when nothing was reported, which is what the choice at the end of the
  // function relies on.
  std::string report = test::report_of([&] {
    const Env::t* env = initial_env();
    const Types::signature& sg = type_interface(env, source);
    Format::formatter f(out);
    Printtyp::wrap_printing_env(false, env,
                                [&] { Printtyp::printed_signature("sample.qxi", f, sg); });
    Format::pp_print_newline(f);
  });
  // Any report wins over the printed text, so a failure part of the way through printing does not
  // give back half a signature.
  return report.empty() ? out : report;
}

// The implementation checked against the interface as a compilation unit is: "" when it
// matches, else the report of the first error.
std::string checked(const std::string& implementation, const std::string& interface) {
  // Differs from typed in three ways: nothing is printed on success, the signature is compared as
  // typed without being simplified, and delayed checks are neither reset nor forced. What comes
  // back is what typing the two sources and comparing them reports.
  return test::report_of([&] {
    const Env::t* env = initial_env();
    // The interface is typed first. An error in it is reported before the implementation is even
    // parsed, and input_name is left as "sample.qx", set by the implementation, when the
    // comparison starts.
    const Types::signature& intf = type_interface(env, interface);
    Typemod::structure_result r = type_implementation(env, implementation);
    // The order of the arguments gives the direction of the check: the implementation's signature
    // comes first and must be included in the interface's. Swapped, a value that only the
    // implementation has would count as missing, and the report would name the wrong side as
    // expected.
    Includemod::compunit(env, Includemod::mark::Positive, "sample.qx", r.sig, "sample.qxi", intf,
                         r.shape);
  });
}

// The tests below change global state, such as Location::input_name and the set of enabled
// warnings, and do not put it back themselves. This class adds nothing of its own: the handling of
// that state comes from test::Fresh_state, so a test here must use this fixture and not plain
// TEST.
class Typing_samples : public test::Fresh_state {};

TEST_F(Typing_samples, SamplesTypeToTheirSignatures) {
  // Each name stands for two files, NAME.qx and NAME.sig. The whole output is compared, warnings
  // included, so a sample that starts to give a warning fails here even when its signature is
  // unchanged. These are also the unchanged programs the tables below start from, so when this
  // test fails, look at it before the others.
  for (const char* name : {"shapes", "stock", "algebra", "modules", "objects", "plugins"})
    EXPECT_EQ(typed(read_sample(std::string(name) + ".qx")),
              read_sample(std::string(name) + ".sig"))
        << name;
}

TEST_F(Typing_samples, InterfacesTypeToTheirSignatures) {
  // A name added here needs NAME.qxi and NAME_qxi.sig. The second is apart from NAME.sig because
  // the interface shows less than the implementation: private methods and instance variables may
  // be left out of it.
  for (const char* name : {"objects"})
    EXPECT_EQ(typed_interface(read_sample(std::string(name) + ".qxi")),
              read_sample(std::string(name) + "_qxi.sig"))
        << name;
}

TEST_F(Typing_samples, ImplementationsMatchTheirInterfaces) {
  // The basis of the mismatch cases further down. They change one place in the implementation and
  // keep this interface, so their reports come from that change only as long as the unchanged pair
  // matches here.
  for (const char* name : {"objects"})
    EXPECT_EQ(
        checked(read_sample(std::string(name) + ".qx"), read_sample(std::string(name) + ".qxi")),
        "")
        << name;
}

// One line of a sample changed: the report of the first error, and nothing else.
TEST_F(Typing_samples, WrongSamplesGiveTheirReports) {
  // A case is a sample, the text to find, the text to put there and the full output. Positions in
  // a report count characters from 0 with the end left out. In `  | Pair (a, b) -> eval a` the
  // expression begins after 19 characters and is 6 long, hence "characters 19-25".
  struct {
    const char* sample;
    // Must be found in the sample exactly, leading spaces included, and the first place where it
    // occurs must be the one meant.
    const char* from;
    const char* to;
    // The complete output, not a part of it. It holds no signature, since typing stops at the
    // error, but a warning given before the error would have to be written here too.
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
  // The replacement text is printed on a failure to tell which case it was. For a case that
  // deletes a line that text is empty, and the report in the failure message has to identify it.
  for (const auto& c : cases) EXPECT_EQ(typed_changed(c.sample, c.from, c.to), c.report) << c.to;
}

// The core language: each change makes one kind of error of the expression, pattern,
// declaration or type-expression typers.
TEST_F(Typing_samples, WrongCoreSamplesGiveTheirReports) {
  // The position in a report is the narrowest construct the typer blames. For a wrong label it is
  // the argument and not the label: in `restock ~note:"late" ~amount:2 item` the 2 stands after 46
  // characters of the line, hence "characters 46-47". For an or-pattern it is the whole pattern:
  // `a, 0 | 0, b` is 11 long and gives "characters 4-15".
  struct {
    const char* sample;
    const char* from;
    // The new text has to be wrong in one way only, since typing stops at the first error. It must
    // also still parse, or the parser would refuse it before the typer reached the construct
    // meant.
    const char* to;
    // Types are quoted as the printer breaks them over lines, so the indentation and the spaces
    // before some line ends, as in "type bool \n", belong to the expected text. An editor that
    // strips trailing blanks inside these strings breaks the cases.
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
      // Private rows and object types, local opens in patterns, constrained parameters.
      {"plugins", "let as_row (l : Level.t) = (l :> [ `Low | `Mid | `High ])",
       "let as_row : Level.t = `Low",
       "File \"sample.qx\", line 94, characters 23-27:\n"
       "Error: This expression has type [> `Low ]\n"
       "       but an expression was expected of type Level.t\n"
       "       The second variant type is private, it may not allow the tag(s) `Low\n"},
      {"plugins", "let plugin_name = (Named.make \"x\")#name",
       "let plugin_name = (Named.make \"x\")#size",
       "File \"sample.qx\", line 104, characters 18-34:\n"
       "Error: This expression has type Named.t\n"
       "       It has no method size\n"},
      {"plugins", "let warm = function Colours.(Red | Green) -> true",
       "let warm = function Colours.(Red | Purple) -> true",
       "File \"sample.qx\", line 201, characters 35-41:\n"
       "Error: This variant pattern is expected to have type Colours.t\n"
       "       There is no constructor Purple within type Colours.t\n"},
      {"plugins", "let labelled o = { item = o; label = o#name }",
       "let labelled o = { item = o; label = \"\" }\nlet wrong = labelled 1",
       "File \"sample.qx\", line 109, characters 21-22:\n"
       "Error: This expression has type int but an expression was expected of type\n"
       "         < name : string; .. >\n"},
  };
  // The cases do not depend on one another: each call starts from a new initial environment and an
  // emptied queue of delayed checks, so the order of the table does not matter and a failing case
  // does not stop the rest.
  for (const auto& c : cases) EXPECT_EQ(typed_changed(c.sample, c.from, c.to), c.report) << c.to;
}

// Changes that leave the signature as it is but make the analyses of matches speak: the
// warnings come before the signature, with their counter-examples.
TEST_F(Typing_samples, ChangedSamplesGiveTheirWarnings) {
  // A change fits here only if the types of the program stay the same, because the expected
  // signature is read from the unchanged sample's .sig file. Removing a case or adding one with a
  // result of the same type does that. An example: in `Green -> true | Red | Blinking _ -> false |
  // Blinking 0 -> true` the last case is covered by `Blinking _`, so it is unused, and the type is
  // still a function to bool.
  struct {
    const char* sample;
    const char* from;
    const char* to;
    // Which warning a needless case gets depends on why it is needless. A case covered by earlier
    // ones gets 11. A `_` after `Tint` on a value of type `int ty` gets 56, because other
    // constructors remain but typing rules them out for that index.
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
  // The warnings are put directly before the signature with nothing in between, the order in which
  // typed builds its result. A warning raised after the signature was printed, or one too many,
  // makes the comparison fail.
  for (const auto& c : cases)
    EXPECT_EQ(typed_changed(c.sample, c.from, c.to),
              c.warnings + read_sample(std::string(c.sample) + ".sig"))
        << c.to;
}

// Modules and classes: each change makes one kind of error of the module and class typers, or
// of the expression typer on objects.
TEST_F(Typing_samples, WrongModuleAndClassSamplesGiveTheirReports) {
  // Many reports here end with places in the sample, an "Expected declaration" and at times an
  // "Actual declaration". Editing modules.qx, objects.qx or plugins.qx above such a declaration
  // therefore changes the expected text of cases that have nothing to do with the edit.
  struct {
    const char* sample;
    const char* from;
    // May add lines rather than replace one. The case for `Reverse` keeps `module Total` and puts
    // a new module below it, so its error is on the added line. The one for `val moves = 0` adds a
    // second field below the first in the same way.
    const char* to;
    // Can begin with a warning. Adding `val moves = 0` to a class that inherits a mutable `moves`
    // first gives warning 13 for the override and then the error for making it immutable; both are
    // expected, in that order.
    const char* report;
  } cases[] = {
      // Modules.
      {"modules", "module type INT_ORD = ORD with type t = int",
       "module type INT_ORD = ORD with type u = int",
       "File \"sample.qx\", line 107, characters 22-43:\n"
       "Error: The signature constrained by `with' has no component named u\n"},
      {"modules", "module type INT_KEYED = HAS_KEY with module Key = Int",
       "module type INT_KEYED = HAS_KEY with module Key = Counter",
       "File \"sample.qx\", line 109, characters 24-57:\n"
       "Error: In this `with' constraint, the new definition of Key\n"
       "       does not match its original definition in the constrained signature:\n"
       "       Modules do not match:\n"
       "         sig type t = Counter.t val zero : t val succ : t -> t end\n"
       "       is not included in\n"
       "         ORD\n"
       "       The value `equal' is required but not provided\n"
       "       File \"sample.qx\", line 18, characters 2-28: Expected declaration\n"
       "       The value `compare' is required but not provided\n"
       "       File \"sample.qx\", line 23, characters 2-29: Expected declaration\n"},
      {"modules", "module type SHOW = sig", "module type ORD = sig",
       "File \"sample.qx\", lines 26-29, characters 0-3:\n"
       "Error: Multiple definition of the module type name ORD.\n"
       "       Names must be unique in a given structure or signature.\n"},
      {"modules", "module Fresh_b = Fresh ()", "module Fresh_b = Fresh (Int)",
       "File \"sample.qx\", line 162, characters 17-22:\n"
       "Error: This is a generative functor. It can only be applied to ()\n"},
      {"modules", "module Int_table = Make_table (Int)", "module Int_table = Make_table (Counter)",
       "File \"sample.qx\", line 151, characters 19-39:\n"
       "Error: Modules do not match:\n"
       "       sig type t = Counter.t val zero : t val succ : t -> t end\n"
       "     is not included in ORD\n"
       "     The value `equal' is required but not provided\n"
       "     File \"sample.qx\", line 18, characters 2-28: Expected declaration\n"
       "     The value `compare' is required but not provided\n"
       "     File \"sample.qx\", line 23, characters 2-29: Expected declaration\n"},
      {"modules", "  let module S = (val name_show) in", "  let module S = (val two) in",
       "File \"sample.qx\", line 247, characters 17-26:\n"
       "Error: This expression is not a packed module. It has type int\n"},
      {"modules", "module Total = Sum_of (struct let n = 2 end) (struct end)\n",
       "module Total = Sum_of (struct let n = 2 end) (struct end)\n"
       "module Rev = Reverse (struct type t let equal _ _ = true let compare _ _ = 0 end)\n",
       "File \"sample.qx\", line 199, characters 13-81:\n"
       "Error: This functor has type\n"
       "       functor (X : ORD) ->\n"
       "         sig\n"
       "           type t = X.t\n"
       "           val equal : X.t -> X.t -> bool\n"
       "           val compare : X.t -> X.t -> int\n"
       "         end\n"
       "       The parameter cannot be eliminated in the result type.\n"
       "       Please bind the argument to a module identifier.\n"},
      {"modules", "let a_first = Fresh_a.first", "let a_first = Fresh.(first)",
       "File \"sample.qx\", line 163, characters 14-19:\n"
       "Error: This module is not a structure; it has type\n"
       "       functor () -> sig type t = A | B val first : t end\n"},
      {"modules", "  let succ n = n + 1", "  let succ n = n = 1",
       "File \"sample.qx\", lines 49-53, characters 6-3:\n"
       "Error: Signature mismatch:\n"
       "       ...\n"
       "       Values do not match:\n"
       "         val succ : int -> bool\n"
       "       is not included in\n"
       "         val succ : t -> t\n"
       "       The type int -> bool is not compatible with the type t -> t\n"
       "       Type bool is not compatible with type t = int \n"
       "       File \"sample.qx\", line 48, characters 2-19: Expected declaration\n"
       "       File \"sample.qx\", line 52, characters 6-10: Actual declaration\n"},
      {"modules", "  type t = info\n", "",
       "File \"sample.qx\", lines 63-68, characters 6-3:\n"
       "Error: Signature mismatch:\n"
       "       ...\n"
       "       The type `t' is required but not provided\n"
       "       File \"sample.qx\", line 58, characters 2-8: Expected declaration\n"},
      {"modules", "let int_table = table_of (module Int)",
       "let int_table = table_of (module Counter)",
       "File \"sample.qx\", line 231, characters 33-40:\n"
       "Error: Signature mismatch:\n"
       "       ...\n"
       "       The value `equal' is required but not provided\n"
       "       File \"sample.qx\", line 18, characters 2-28: Expected declaration\n"
       "       The value `compare' is required but not provided\n"
       "       File \"sample.qx\", line 23, characters 2-29: Expected declaration\n"},
      {"modules", "module Reversed_int = Lift (Reverse) (Int)",
       "module Reversed_int = Lift (Make_table) (Int)",
       "File \"sample.qx\", line 176, characters 22-45:\n"
       "Error: The functor application is ill-typed.\n"
       "       These arguments:\n"
       "         Make_table Int\n"
       "       do not match these parameters:\n"
       "         functor (F : $T1) (X : ORD) -> ...\n"
       "       1. Modules do not match:\n"
       "            Make_table :\n"
       "            functor (K : ORD) ->\n"
       "              sig\n"
       "                module Key :\n"
       "                  sig\n"
       "                    type t = K.t\n"
       "                    val equal : t -> t -> bool\n"
       "                    val compare : t -> t -> int\n"
       "                  end\n"
       "                type 'a table = 'a Make_table(K).table\n"
       "                val empty : 'a table\n"
       "                val find : Key.t -> 'a table -> 'a\n"
       "                val add : Key.t -> 'a -> 'a table -> 'a table\n"
       "              end\n"
       "          is not included in\n"
       "            $T1 = functor (X : ORD) -> ORD\n"
       "          ...\n"
       "          The type `t' is required but not provided\n"
       "          File \"sample.qx\", line 17, characters 2-8: Expected declaration\n"
       "          The value `equal' is required but not provided\n"
       "          File \"sample.qx\", line 18, characters 2-28: Expected declaration\n"
       "          The value `compare' is required but not provided\n"
       "          File \"sample.qx\", line 23, characters 2-29: Expected declaration\n"
       "       2. Module Int matches the expected module type ORD\n"},
      // Constraints on module types, substitutions in signatures, first-class modules.
      {"plugins",
       "module type COUNTING = PLUGIN with module type HOOK = sig val count : int -> int end",
       "module type COUNTING = PLUGIN with module type HOOK := sig val count : int -> int end",
       "File \"sample.qx\", line 29, characters 23-85:\n"
       "Error: This `with' constraint HOOK := sig val count : int -> int end\n"
       "       makes a packed module ill-formed.\n"},
      {"plugins", "module type LISTS = CONTAINER with type 'a t := 'a list",
       "module type LISTS = CONTAINER with type t := int list",
       "File \"sample.qx\", line 38, characters 20-53:\n"
       "Error: In this `with' constraint, the new definition of t\n"
       "       does not match its original definition in the constrained signature:\n"
       "       Type declarations do not match:\n"
       "         type t = int list\n"
       "       is not included in\n"
       "         type 'a t\n"
       "       They have different arities.\n"
       "       File \"sample.qx\", line 33, characters 2-11: Expected declaration\n"
       "       File \"sample.qx\", line 38, characters 35-53: Actual declaration\n"},
      {"plugins", "  let keys = [ Text.empty ]", "  let keys = [ 1 ]",
       "File \"sample.qx\", lines 60-69, characters 23-3:\n"
       "Error: Signature mismatch:\n"
       "       ...\n"
       "       Values do not match:\n"
       "         val keys : int list\n"
       "       is not included in\n"
       "         val keys : Text.t list\n"
       "       The type int list is not compatible with the type Text.t list\n"
       "       Type int is not compatible with type Text.t = string \n"
       "       File \"sample.qx\", line 50, characters 2-21: Expected declaration\n"
       "       File \"sample.qx\", line 62, characters 6-10: Actual declaration\n"},
      {"plugins", "let size_of (p : (module SIZE)) = let (module S : SIZE) = p in S.size",
       "let (module S : SIZE) = (module Double (struct let size = 1 end) : SIZE)",
       "File \"sample.qx\", line 217, characters 12-13:\n"
       "Error: Modules are not allowed in this pattern.\n"},
      // Classes and objects.
      {"objects", "    method pushes = pushes\n", "    method! pushes = pushes\n",
       "File \"sample.qx\", line 115, characters 4-27:\n"
       "Error: The method `pushes' has no previous definition\n"},
      {"objects", "    val mutable side = side\n",
       "    val mutable side = side\n    val moves = 0\n",
       "File \"sample.qx\", line 48, characters 8-13:\n"
       "Warning 13 [instance-variable-override]: the instance variable moves is overridden.\n"
       "File \"sample.qx\", line 48, characters 4-17:\n"
       "Error: The instance variable is mutable; it cannot be redefined as immutable\n"},
      {"objects", "    method! print = \"[\" ^ super#print ^ \"]\"", "    method! print : int = 3",
       "File \"sample.qx\", line 56, characters 4-27:\n"
       "Error: The method print has type int but is expected to have type string\n"
       "       Type int is not compatible with type string \n"},
      {"objects", "    inherit [int] stack [] as parent",
       "    inherit [int, int] stack [] as parent",
       "File \"sample.qx\", line 112, characters 12-28:\n"
       "Error: The class constructor stack expects 1 type argument(s),\n"
       "       but is here applied to 2 type argument(s)\n"},
      {"objects", "    inherit shape \"rectangle\" as super",
       "    inherit shape ~name:\"rectangle\" as super",
       "File \"sample.qx\", line 54, characters 24-35:\n"
       "Error: This argument cannot be applied with label ~name\n"},
      {"objects", "    inherit point x0 y0\n", "    inherit point x0 y0 label\n",
       "File \"sample.qx\", line 79, characters 12-17:\n"
       "Error: This class expression is not a class function, it cannot be applied\n"},
      {"objects",
       "    val mutable items = []\n    method items = items\n    method add x = items <- x :: "
       "items\n  end\n\nclass counter_stack",
       "    val mutable items = []\n    method add x = items <- x :: items\n  end\n\nclass "
       "counter_stack",
       "File \"sample.qx\", lines 104-107, characters 2-5:\n"
       "Error: The class type\n"
       "         object val mutable items : 'a list method add : 'a -> unit end\n"
       "       is not matched by the class type\n"
       "         object method add : 'a -> unit method items : 'a list end\n"
       "       The first class type has no method items\n"},
      {"objects", "let printables = [ (sq :> printable);",
       "let printables = [ (new point 1 2 :> printable);",
       "File \"sample.qx\", line 85, characters 19-47:\n"
       "Error: Type\n"
       "         point =\n"
       "           < equal : point -> bool; moved : int -> int -> point; x : \n"
       "             int; y : int >\n"
       "       is not a subtype of printable = < print : string > \n"
       "       The first object type has no method print\n"},
      {"objects", "let rect_print = rect#print", "let rect_print = rect#diameter",
       "File \"sample.qx\", line 63, characters 17-21:\n"
       "Error: This expression has type rectangle\n"
       "       It has no method diameter\n"},
      {"objects", "let shown = (new printer sq)#show", "let shown = (new shape \"x\")#print",
       "File \"sample.qx\", line 125, characters 13-22:\n"
       "Error: Cannot instantiate the virtual class shape\n"},
      {"objects", "let shown = (new printer sq)#show",
       "let shown = (new printer (new point 1 2))#show",
       "File \"sample.qx\", line 125, characters 25-40:\n"
       "Error: This expression has type point but an expression was expected of type\n"
       "         #printable\n"
       "       The first object type has no method print\n"},
      {"objects", "    method fold : 'b. ('b -> 'a -> 'b) -> 'b -> 'b =",
       "    method fold : 'b. ('b -> 'a -> 'b) -> int -> 'b =",
       "File \"sample.qx\", lines 95-97, characters 6-20:\n"
       "Error: This method has type (int -> 'a -> int) -> int -> int\n"
       "       which is less general than 'b. ('b -> 'a -> 'b) -> int -> 'b\n"},
      // Virtual instance variables, overridden ones, class constraints, #-types.
      {"plugins", "    val items = [ base; base + 1 ]\n", "",
       "File \"sample.qx\", lines 132-135, characters 2-5:\n"
       "Error: This non-virtual class has virtual variables.\n"
       "       The following variables are virtual : items\n"},
      {"plugins", "    val! mutable count = 10", "    val! mutable counted = 10",
       "File \"sample.qx\", line 167, characters 4-29:\n"
       "Error: The instance variable `counted' has no previous definition\n"},
      {"plugins",
       "class quiet = (object method say = \"\" method private hidden = 1 end : object method say "
       ": string end)",
       "class quiet = (object method say = \"\" end : object method say : string method hidden : "
       "int end)",
       "File \"sample.qx\", line 155, characters 15-41:\n"
       "Error: The class type object method say : string end\n"
       "       is not matched by the class type\n"
       "         object method hidden : int method say : string end\n"
       "       The first class type has no method hidden\n"},
      {"plugins", "let ticked = ticks (new double_counter)", "let ticked = ticks (new quiet)",
       "File \"sample.qx\", line 172, characters 19-30:\n"
       "Error: This expression has type quiet but an expression was expected of type\n"
       "         #counter\n"
       "       The first object type has no method count\n"},
  };
  // Run through typed and not through checked: signature mismatches in this table come from
  // constraints written inside the sample itself, such as `module M : S = struct ... end`, and not
  // from an interface file.
  for (const auto& c : cases) EXPECT_EQ(typed_changed(c.sample, c.from, c.to), c.report) << c.to;
}

// One line of an implementation changed, checked against its unchanged interface: the report
// of the inclusion check.
TEST_F(Typing_samples, WrongImplementationsGiveTheirMismatches) {
  // An implementation may have more than its interface shows and may be more general, but not
  // less. With `o : < x : int; .. >`, get_x works for int alone and cannot stand for the declared
  // `< x : 'a; .. > -> 'a`. Private methods and instance variables may be absent from the
  // interface; a public method may not, so the added `z` is refused.
  struct {
    const char* sample;
    const char* from;
    const char* to;
    const char* report;
  } cases[] = {
      {"objects", "let total = (new stack [ 1; 2; 3 ])#fold (fun acc x -> acc + x) 0",
       "let total = (new stack [ \"1\" ])#items",
       "File \"sample.qx\", line 1:\n"
       "Error: The implementation sample.qx does not match the interface sample.qxi: \n"
       "       Values do not match:\n"
       "         val total : string list\n"
       "       is not included in\n"
       "         val total : int\n"
       "       The type string list is not compatible with the type int\n"
       "       File \"sample.qxi\", line 84, characters 0-15: Expected declaration\n"
       "       File \"sample.qx\", line 100, characters 4-9: Actual declaration\n"},
      {"objects", "let get_x o = o#x\n", "",
       "File \"sample.qx\", line 1:\n"
       "Error: The implementation sample.qx does not match the interface sample.qxi: \n"
       "       The value `get_x' is required but not provided\n"
       "       File \"sample.qxi\", line 86, characters 0-32: Expected declaration\n"},
      {"objects", "let get_x o = o#x", "let get_x (o : < x : int; .. >) = o#x",
       "File \"sample.qx\", line 1:\n"
       "Error: The implementation sample.qx does not match the interface sample.qxi: \n"
       "       Values do not match:\n"
       "         val get_x : < x : int; .. > -> int\n"
       "       is not included in\n"
       "         val get_x : < x : 'a; .. > -> 'a\n"
       "       The type < x : int; .. > -> int is not compatible with the type\n"
       "         < x : 'a; .. > -> 'a\n"
       "       Types for method x are incompatible\n"
       "       File \"sample.qxi\", line 86, characters 0-32: Expected declaration\n"
       "       File \"sample.qx\", line 128, characters 4-9: Actual declaration\n"},
      {"objects", "    method y = y\n", "    method y = y\n    method z = x + y\n",
       "File \"sample.qx\", line 1:\n"
       "Error: The implementation sample.qx does not match the interface sample.qxi: \n"
       "       Class declarations do not match:\n"
       "         class point :\n"
       "           int ->\n"
       "           int ->\n"
       "           object ('a)\n"
       "             val x : int\n"
       "             val y : int\n"
       "             method equal : 'a -> bool\n"
       "             method moved : int -> int -> 'a\n"
       "             method x : int\n"
       "             method y : int\n"
       "             method z : int\n"
       "           end\n"
       "       does not match\n"
       "         class point :\n"
       "           int ->\n"
       "           int ->\n"
       "           object ('a)\n"
       "             method equal : 'a -> bool\n"
       "             method moved : int -> int -> 'a\n"
       "             method x : int\n"
       "             method y : int\n"
       "           end\n"
       "       The public method z cannot be hidden\n"},
      {"objects", "    method is_square = width = height\n", "",
       "File \"sample.qx\", line 1:\n"
       "Error: The implementation sample.qx does not match the interface sample.qxi: \n"
       "       Class declarations do not match:\n"
       "         class rectangle :\n"
       "           width:int ->\n"
       "           height:int ->\n"
       "           object\n"
       "             val colour : string\n"
       "             val mutable moves : int\n"
       "             val name : string\n"
       "             method area : int\n"
       "             method colour : string\n"
       "             method move : unit\n"
       "             method moves : int\n"
       "             method name : string\n"
       "             method perimeter : int\n"
       "             method print : string\n"
       "             method private tag : string -> string\n"
       "           end\n"
       "       does not match\n"
       "         class rectangle :\n"
       "           width:int ->\n"
       "           height:int ->\n"
       "           object\n"
       "             method area : int\n"
       "             method colour : string\n"
       "             method is_square : bool\n"
       "             method move : unit\n"
       "             method moves : int\n"
       "             method name : string\n"
       "             method perimeter : int\n"
       "             method print : string\n"
       "           end\n"
       "       The first class type has no method is_square\n"},
      {"objects", "class ['a] queue : ['a] container =", "class queue : [int] container =",
       "File \"sample.qx\", line 1:\n"
       "Error: The implementation sample.qx does not match the interface sample.qxi: \n"
       "       Class declarations do not match:\n"
       "         class queue :\n"
       "           object method add : int -> unit method items : int list end\n"
       "       does not match\n"
       "         class ['a] queue :\n"
       "           object method add : 'a -> unit method items : 'a list end\n"
       "       The classes do not have the same number of type parameters\n"},
      {"objects", "  inherit printable\n  method name : string\nend",
       "  inherit printable\n  method name : int\nend",
       "File \"sample.qx\", line 1:\n"
       "Error: The implementation sample.qx does not match the interface sample.qxi: \n"
       "       Class type declarations do not match:\n"
       "         class type named_printable =\n"
       "           object method name : int method print : string end\n"
       "       does not match\n"
       "         class type named_printable =\n"
       "           object method name : string method print : string end\n"
       "       The method name has type int but is expected to have type string\n"
       "       Type int is not equal to type string \n"},
      {"objects", "type colour = Black | White | Grey of int",
       "type colour = White | Black | Grey of int",
       "File \"sample.qx\", line 1:\n"
       "Error: The implementation sample.qx does not match the interface sample.qxi: \n"
       "       Type declarations do not match:\n"
       "         type colour = White | Black | Grey of int\n"
       "       is not included in\n"
       "         type colour = private Black | White | Grey of int\n"
       "       Constructors Black and White have been swapped.\n"
       "       File \"sample.qxi\", line 93, characters 0-49: Expected declaration\n"
       "       File \"sample.qx\", line 157, characters 0-41: Actual declaration\n"},
      {"objects",
       "module Tagged (N : NAMED) = struct\n"
       "  class tagged = object method tag = N.name end\n"
       "end\n\n"
       "module Tag_a = Tagged (struct let name = \"a\" end)",
       "module Tagged (N : sig val name : string val size : int end) = struct\n"
       "  class tagged = object method tag = N.name end\n"
       "end\n\n"
       "module Tag_a = Tagged (struct let name = \"a\" let size = 1 end)",
       "File \"sample.qx\", line 1:\n"
       "Error: The implementation sample.qx does not match the interface sample.qxi: \n"
       "       In module Tagged:\n"
       "       Modules do not match:\n"
       "         functor (N : $S1) -> ...\n"
       "       is not included in\n"
       "         functor (N : NAMED/2) -> ...\n"
       "       Module types do not match:\n"
       "         $S1 = sig val name : string val size : int end\n"
       "       does not include\n"
       "         NAMED/2\n"
       "       File \"sample.qx\", lines 182-184, characters 0-3:\n"
       "         Definition of module type NAMED/1\n"},
  };
  // Only the implementation goes through `changed`. The interface is read as it stands, so the
  // sample of a case must have a .qxi file as well.
  for (const auto& c : cases)
    EXPECT_EQ(checked(changed(c.sample, c.from, c.to), read_sample(std::string(c.sample) + ".qxi")),
              c.report)
        << c.to;
}

// A match over `width`-tuples of `component` after `declaration`: `tested` cases, the i-th
// testing the i-th of the last `tested` components with `test`, then `_`; with the warnings 56
// the cases after the first would get if every one of them were unreachable.
struct wide_match {
  // `source` is the program. `unreachable` holds the warnings one after another in the order of
  // the cases, ready to be put in front of the signature. Building both together keeps the
  // positions in step with the text.
  std::string source, unreachable;
};
// Needs `tested` from 1 to `width` and a declaration of one line. With width 3, tested 2 and the
// test `(A | B)`, the cases are `(_, (A | B), _) -> 0`, `(_, _, (A | B)) -> 1` and `_ -> 2`. The
// untested components come first, so the check goes through their constructors before it reaches a
// component that can fail.
wide_match one_component_per_case(const std::string& declaration, const std::string& component,
                                  const std::string& test, int width, int tested) {
  wide_match m;
  m.source = declaration + "\nlet f (x : ";
  for (int j = 0; j < width; ++j) m.source += (j ? " * " : "") + component;
  m.source += ") = match x with\n";
  // A case starts with "  | ", four characters, so a pattern runs from 4 to 4 plus its length. The
  // pattern `(_, _, (A | B))` is 15 long and gives "characters 4-19". The text is appended, so the
  // calls have to be made in the order of the cases.
  auto warning_at = [&](int line, size_t length) {
    m.unreachable += "File \"sample.qx\", line " + std::to_string(line) + ", characters 4-" +
                     std::to_string(4 + length) +
                     ":\nWarning 56 [unreachable-case]: this match case is unreachable.\n"
                     "Consider replacing it with a refutation case '<pat> -> .'\n";
  };
  for (int i = 0; i < tested; ++i) {
    std::string pattern = "(";
    // Component j gets the test when j is width - tested + i, and a wildcard otherwise. For width
    // 100 and tested 12, case 0 tests component 88 and case 11 tests component 99.
    for (int j = 0; j < width; ++j)
      pattern += (j ? ", " : "") + (j == width - tested + i ? test : std::string("_"));
    pattern += ")";
    m.source += "  | " + pattern + " -> " + std::to_string(i) + "\n";
    if (i > 0) warning_at(i + 3, pattern.size());
  }
  // The results are the numbers from 0 up to `tested`. Each case has type int, so the type of the
  // function does not depend on how many cases there are.
  m.source += "  | _ -> " + std::to_string(tested) + "\n";
  // The closing `_` is one character long and comes after `tested` cases, hence line tested + 3.
  // With one tested component it is the only case expected to be unreachable.
  warning_at(tested + 3, 1);
  return m;
}

// Warning 56 over wide tuples of a GADT: each case leaves over the values with a constructor of
// another index where an earlier case tests, and the check of that candidate splits each
// component that no case tests into the constructors of its type, ahead of the one that fails.
// Constructors of one index type alike, so a hundred components are checked as twelve are; those
// that do not (`K2 : 'a k` beside `K1 : int k`) make a check past its budget give up, and the
// case is taken as reachable, where a short one still gets its warning.
TEST_F(Typing_samples, WideMatchesGetTheirUnreachableCases) {
  // For `int g` the values are A and B, as C is of type `string g`. A test `(A | B)` therefore
  // covers its component completely, but only typing shows it: by constructors alone, C is still
  // left.
  const std::string g = "type _ g = A : int g | B : int g | C : string g";
  // K2 belongs to `int k` as much as K1, so `(K1 | K2)` covers that type too. The two differ in
  // their result types, though, and a failure found with one does not answer for the other.
  const std::string k = "type _ k = K1 : int k | K2 : 'a k | K3 : string k";
  struct {
    // A reference, so the cases share the two strings above instead of copying them; g and k have
    // to outlive the table.
    const std::string& declaration;
    const char* component;
    const char* test;
    int width, tested;
    // False means that no warning 56 is expected, although the same program with fewer components
    // gets one. With 8 components of `int k`, one of them tested, the other 7 leave at most 2^7 =
    // 128 combinations of K1 and K2; with 40, the other 39 leave 2^39, about 550 thousand million.
    bool unreachable;
  } cases[] = {
      {g, "int g", "(A | B)", 12, 12, true},
      {g, "int g", "(A | B)", 100, 12, true},
      {k, "int k", "(K1 | K2)", 8, 1, true},
      {k, "int k", "(K1 | K2)", 40, 1, false},
  };
  for (const auto& c : cases) {
    const wide_match m =
        one_component_per_case(c.declaration, c.component, c.test, c.width, c.tested);
    // The program is typed twice. The first run, with warning 56 off, gives the signature, which
    // would be tedious to write out for 100 components. The second, with 56 on, must give the same
    // text with just the expected warnings before it.
    Warnings::parse_options(false, "-56");
    const std::string signature = typed(m.source);
    Warnings::parse_options(false, "+56");
    // In the case where the check gives up, the expected prefix is empty: turning the warning on
    // must change nothing in the output.
    EXPECT_EQ(typed(m.source), (c.unreachable ? m.unreachable : "") + signature)
        << c.width << " components of " << c.component;
  }
}

// A match of two cases over a tuple of `columns` (type, first case's pattern, second case's), on
// lines 4 and 5 after two lines of declarations; and the warning 56 at the second case.
struct two_case_match {
  // `unreachable` is the warning for the second case only. A caller that expects something else
  // uses `source` alone.
  std::string source, unreachable;
};
// Columns {"int g", "_", "(A | B)"} and {"char e", "_", "_"} give a value of type `int g * char e`
// and the cases `(_, _)` and `((A | B), _)`. Each column needs all three strings, since the two
// patterns must have as many components as the type.
two_case_match two_cases(const std::vector<std::array<std::string, 3>>& columns) {
  std::string type, first, second;
  for (size_t j = 0; j < columns.size(); ++j) {
    // No separator before the first column, so that `second` has no extra characters: its size is
    // used for the position of the warning.
    const char* sep = j ? ", " : "";
    type += (j ? " * " : "") + columns[j][0];
    first += sep + columns[j][1];
    second += sep + columns[j][2];
  }
  two_case_match m;
  m.source = "type _ g = A : int g | B : int g | C : string g\n"
             "type _ e = E1 : int e | E2 : string e\n"
             "let f (v : " + type + ") = match v with\n"
             "  | (" + first + ") -> 1\n"
             "  | (" + second + ") -> 2\n";
  // The pattern begins after "  | " at 4 and is `second` with two parentheses, so it ends at 4 + 2
  // + its size. For `(A | B), _`, 10 characters, that is "characters 4-16".
  m.unreachable = "File \"sample.qx\", line 5, characters 4-" + std::to_string(6 + second.size()) +
                  ":\nWarning 56 [unreachable-case]: this match case is unreachable.\n"
                  "Consider replacing it with a refutation case '<pat> -> .'\n";
  return m;
}

// n columns of one kind, after a first one of its own, then a column of `char e`, which no value
// has: the second case is unreachable. Its candidate holds every combination of the
// alternatives, thousands, all failing at the last column; those that differ only by
// constructors, constants or tags that type alike fail as one did, without being typed again,
// so none of them is given up on its budget.
TEST_F(Typing_samples, OrPatternsInEveryColumnBeforeAnEmptyOneAreUnreachable) {
  using column = std::array<std::string, 3>;
  // E1 gives `int e` and E2 gives `string e`, so `char e` has no value. Both patterns are `_`,
  // which leaves it to typing to find this out. The column must come last: the check then meets
  // the alternatives of the other columns before the one that fails.
  const column empty{"char e", "_", "_"};
  // The head may have a first pattern different from the n columns after it. With `P, None or A
  // there, the first case does not take the whole type, and the second is not simply covered by
  // it.
  auto repeated = [](const column& head, const column& c, int n) {
    std::vector<column> out{head};
    out.insert(out.end(), n, c);
    return out;
  };
  const column ab{"int g", "_", "(A | B)"};
  // Five alternatives written, A, B, B, A and B, of which two are distinct. Copies nested at
  // different depths have to be recognised as the same as the plain ones.
  const column nested{"int g", "_", "((A | B) | (B | (A | B)))"};
  // Tags without arguments, so a choice between them brings no type equation, unlike the
  // constructors of `g`.
  const column tags{"[ `P | `Q | `R ]", "_", "(`Q | `R)"};
  const column options{"int g option", "_", "(Some A | Some B)"};
  const std::vector<std::vector<column>> cases = {
      [&] {
        // Ten columns of two alternatives and one of three constants make 2^10 * 3 = 3,072
        // combinations. The first case has 0 in the int column, which none of 1, 2 and 3 overlaps,
        // so it does not cover the second.
        std::vector<column> cs(10, ab);
        cs.push_back({"int", "0", "(1 | 2 | 3)"});
        cs.push_back(empty);
        return cs;
      }(),
      [&] {
        // Two alternatives in 8 columns and the 24 characters from 'c' to 'z' make 256 * 24 =
        // 6,144 combinations. The 'a' of the first case lies outside the interval.
        std::vector<column> cs(8, ab);
        cs.push_back({"char", "'a'", "('c' .. 'z')"});
        cs.push_back(empty);
        return cs;
      }(),
      [&] {
        // The head and 11 more columns, 12 in all with two tags each: 2^12 = 4,096 combinations.
        std::vector<column> cs = repeated({"[ `P | `Q | `R ]", "`P", "(`Q | `R)"}, tags, 11);
        cs.push_back(empty);
        return cs;
      }(),
      [&] {
        // As many combinations as with the tags, 4,096, but the alternatives differ one level
        // down, in the argument of Some, rather than at the head of the pattern.
        std::vector<column> cs = repeated({"int g option", "None", "(Some A | Some B)"}, options, 11);
        cs.push_back(empty);
        return cs;
      }(),
      [&] {
        // Seven columns of five written alternatives are 5^7 = 78,125 combinations, while the
        // distinct ones are only 2^7 = 128.
        std::vector<column> cs = repeated({"int g", "A", nested[2]}, nested, 6);
        cs.push_back(empty);
        return cs;
      }(),
  };
  // Without warning 56 the nested alternatives would be reported unused instead.
  Warnings::parse_options(false, "-8-12");
  // Warnings 8 and 12 stay off for the whole loop, and 56 is switched for each program. What
  // separates the two runs of a program is thus the one warning under test.
  for (const auto& columns : cases) {
    const two_case_match m = two_cases(columns);
    // Has to be repeated on each pass, because the pass before ended with 56 on. If it were set
    // once before the loop, the signature of the second program would already contain the warning
    // it is meant to be compared with.
    Warnings::parse_options(false, "-56");
    const std::string signature = typed(m.source);
    Warnings::parse_options(false, "+56");
    EXPECT_EQ(typed(m.source), m.unreachable + signature) << m.source;
  }
}

// Constructors over wildcards whose arguments have the same types fail alike even where the
// check may expand those wildcards: the 3^10 values of `(V1 _ | V2 _ | V3)` in ten columns
// before a column without values are all checked, and the case gets its warning 56. With
// arguments of different types they are not alike, and the check, past its budget, gives up.
TEST_F(Typing_samples, ConstructorsOverWildcardsOfTheSameTypesFailAlike) {
  // Builds the program with the argument type of V2 as its only variable part. The patterns are
  // the same in both calls, so a different result comes from whether V1 and V2 carry the same
  // type.
  auto match = [](const char* v2) {
    std::string types, p1 = "V1 _", p2;
    for (int j = 0; j < 10; ++j) {
      types += "v * ";
      // The first case tests V1 in the first column and has wildcards in the rest. The second case
      // is then not covered by it in full: V2 and V3 in the first column remain.
      if (j) p1 += ", _";
      p2 += "(V1 _ | V2 _ | V3), ";
    }
    return std::string("type v = V1 of int | V2 of ") + v2 + " | V3\n" +
           "type _ e = E1 : int e | E2 : string e\n"
           "let f (v : " + types + "char e) = match v with\n  | (" + p1 + ", _) -> 1\n  | (" + p2 +
           "_) -> 2\n";
  };
  // Typing `_` as an argument lets several alternatives of a column count as partly unused;
  // warning 12 is off so that such reports stay out of the result.
  Warnings::parse_options(false, "-12");
  // The place can be worked out: `(V1 _ | V2 _ | V3), ` has 20 characters, ten of them make 200,
  // and with the opening parenthesis and `_)` the pattern is 203 long, so it runs from 4 to 207.
  // Only this place and the warning are looked for; the rest of the output is left open.
  const std::string alike = typed(match("int"));
  EXPECT_NE(alike.find("line 5, characters 4-207:\nWarning 56 [unreachable-case]"),
            std::string::npos)
      << alike;
  // With `V2 of string` the arguments differ, and the 3^10 = 59,049 values are too many to go
  // through one by one. Giving up counts as reachable, so the warning must be absent although the
  // last column still has no value.
  EXPECT_EQ(typed(match("string")).find("Warning 56"), std::string::npos);
}

// A refutation is checked in full, skipping only what fails as an alternative before it did:
// 16 columns of tags that type alike, 65,536 values, are refuted; constructors of different
// result types are not alike, and the value that reaches the case, the last of 2,048, is found.
TEST_F(Typing_samples, RefutationsSkipOnlyAlternativesThatFailAlike) {
  auto match = [](const std::string& declarations, const std::string& type, int n,
                  const std::string& first, const std::string& test, const std::string& last) {
    std::string types, p1, p2;
    for (int j = 0; j < n; ++j) {
      types += type + " * ";
      p1 += (j ? "_" : first) + ", ";
      p2 += test + ", ";
    }
    // `(type a)` is there for the second use, whose columns have type `a h` and share one index.
    // In the first use nothing mentions it, and it does not show in the printed type.
    return declarations + "let f (type a) (v : " + types + last + ") = match v with\n  | (" + p1 +
           "_) -> 1\n  | (" + p2 + "_) -> .\n";
  };
  // The first case covers little of the type by itself, and the point here is the refutation.
  // Without warning 8 the result is either the plain signature or the error.
  Warnings::parse_options(false, "-8");
  // A refutation that holds leaves no trace, so the expected output is just the two items of the
  // signature. Unlike a warning, it may not give up when there are many values: 2^16 = 65,536
  // combinations end at `char e`, which has none.
  EXPECT_EQ(typed(match("type _ e = E1 : int e | E2 : string e\n", "[ `P | `Q | `R ]", 16, "`P",
                        "(`Q | `R)", "char e")),
            "type _ e = E1 : int e | E2 : string e\n"
            "val f :\n"
            "  [ `P | `Q | `R ] * [ `P | `Q | `R ] * [ `P | `Q | `R ] * [ `P | `Q | `R ] *\n"
            "  [ `P | `Q | `R ] * [ `P | `Q | `R ] * [ `P | `Q | `R ] * [ `P | `Q | `R ] *\n"
            "  [ `P | `Q | `R ] * [ `P | `Q | `R ] * [ `P | `Q | `R ] * [ `P | `Q | `R ] *\n"
            "  [ `P | `Q | `R ] * [ `P | `Q | `R ] * [ `P | `Q | `R ] * [ `P | `Q | `R ] *\n"
            "  char e -> int\n");
  // The last column, `a e`, has E1 alone and makes a equal to int. H2 would make it string, so one
  // H2 in any column rules a combination out. H2 is written before H1, hence eleven times H1 comes
  // last of the 2^11 = 2,048. Treating H1 as like H2 after a failure would skip it and accept a
  // wrong refutation.
  EXPECT_EQ(typed(match("type _ h = H1 : int h | H2 : string h | H3 : 'a h\ntype _ e = E1 : int e\n",
                        "a h", 11, "H3", "(H2 | H1)", "a e")),
            "File \"sample.qx\", line 5, characters 4-128:\n"
            "Error: This match case could not be refuted.\n"
            "       Here is an example of a value that would reach it:\n"
            "       (H1, H1, H1, H1, H1, H1, H1, H1, H1, H1, H1, E1)\n");
}

// An alternative written again at every depth of each column leaves its copies unused, and
// they are found as fast as the alternatives of `(A | B)` are: the first column's A, which the
// first case took, and each column's `(B | (A | B))`.
TEST_F(Typing_samples, RepeatedAlternativesInEveryColumnAreReportedUnused) {
  const int n = 7;
  // 25 characters long, with `(A | B)` from 1 and `(B | (A | B))`, 13 characters, from 11. The
  // offsets below are taken from this layout, so a change to the text needs new ones.
  const std::string alternatives = "((A | B) | (B | (A | B)))";
  std::vector<std::array<std::string, 3>> columns(n, {"int g", "_", alternatives});
  // The first case becomes `(A, _, ...)`. It takes the values with A in the first column, which
  // leaves the second case only those with B there. The other columns still need both A and B.
  columns[0][1] = "A";
  const two_case_match m = two_cases(columns);
  auto unused_at = [](size_t from, size_t length) {
    return "File \"sample.qx\", line 5, characters " + std::to_string(from) + "-" +
           std::to_string(from + length) +
           ":\nWarning 12 [redundant-subpat]: this sub-pattern is unused.\n";
  };
  // The first column starts after `  | (`, at 5, and two more parentheses come before its A, which
  // puts it at 7. This is the report for the alternative already taken by the first case.
  std::string expected = unused_at(7, 1);
  // Columns are 25 characters and a separator of 2 apart, 27 in all. The repeated part is thus at
  // 5 + 11 = 16 in the first column, "characters 16-29", at 43 in the second and at 178 in the
  // seventh. It is reported once as a whole, not once for each alternative in it.
  for (int j = 0; j < n; ++j) expected += unused_at(5 + j * (alternatives.size() + 2) + 11, 13);
  Warnings::parse_options(false, "-8");
  // The last column is `int g` and not an empty type, so the second case is reachable and only its
  // parts are reported. The reports are expected from left to right, before the signature.
  EXPECT_EQ(typed(m.source), expected + "type _ g = A : int g | B : int g | C : string g\n"
                                        "type _ e = E1 : int e | E2 : string e\n"
                                        "val f : int g * int g * int g * int g * int g * int g * "
                                        "int g -> int\n");
}

// The counter-example of a match, and the value a refutation lets through, are values of the
// matched type: after an alternative of one component whose rest failed, the next one replaces
// it rather than being added after it.
TEST_F(Typing_samples, CounterExamplesHaveTheShapeOfTheMatchedValue) {
  // Also the exact form in which the signature prints this declaration, newline included. The
  // comparison below finds it in the output by this text, so it must stay written as the printer
  // writes it.
  const std::string g = "type _ g = A : int g | B : int g | C : string g\n";
  const struct {
    // `result` leaves out the declaration of `g`, which each program starts with. In the first
    // case `(A, _)` is left with C on the right; A needs a to be int and C needs it to be string,
    // so the case is unreachable. The value missed is `(C, C)`: C on the right makes a string, and
    // then C is the only choice on the left.
    const char *match, *result;
  } cases[] = {
      {"let f (type a) (v : a g * a g) = match v with (_, (A | B)) -> () | (A, _) -> ()",
       "File \"sample.qx\", line 2, characters 33-79:\n"
       "Warning 8 [partial-match]: this pattern-matching is not exhaustive.\n"
       "Here is an example of a case that is not matched:\n(C, C)\n"
       "File \"sample.qx\", line 2, characters 67-73:\n"
       "Warning 56 [unreachable-case]: this match case is unreachable.\n"
       "Consider replacing it with a refutation case '<pat> -> .'\n"
       "val f : 'a g * 'a g -> unit\n"},
      {"let f (type a) (v : a g array) = match v with [| _; (A | B) |] -> () | [| A; _ |] -> () "
       "| [| |] | [| _ |] -> ()",
       "File \"sample.qx\", line 2, characters 33-111:\n"
       "Warning 8 [partial-match]: this pattern-matching is not exhaustive.\n"
       "Here is an example of a case that is not matched:\n[| C ; C |]\n"
       "File \"sample.qx\", line 2, characters 71-81:\n"
       "Warning 56 [unreachable-case]: this match case is unreachable.\n"
       "Consider replacing it with a refutation case '<pat> -> .'\n"
       "val f : 'a g array -> unit\n"},
      // A record of three fields for two was refused: the match was taken as exhaustive.
      {"type 'a r = { x : 'a g; y : 'a g }\n"
       "let f (type a) (v : a r) = match v with { x = _; y = (A | B) } -> () | { x = A; _ } -> ()",
       "File \"sample.qx\", line 3, characters 27-89:\n"
       "Warning 8 [partial-match]: this pattern-matching is not exhaustive.\n"
       "Here is an example of a case that is not matched:\n{x=C; y=C}\n"
       "File \"sample.qx\", line 3, characters 71-83:\n"
       "Warning 56 [unreachable-case]: this match case is unreachable.\n"
       "Consider replacing it with a refutation case '<pat> -> .'\n"
       "type 'a r = { x : 'a g; y : 'a g; }\nval f : 'a r -> unit\n"},
      {"type 'a p = P of 'a g * 'a g\n"
       "let f (type a) (v : a p) = match v with P (_, (A | B)) -> () | P (A, _) -> ()",
       "File \"sample.qx\", line 3, characters 27-77:\n"
       "Warning 8 [partial-match]: this pattern-matching is not exhaustive.\n"
       "Here is an example of a case that is not matched:\nP (C, C)\n"
       "File \"sample.qx\", line 3, characters 63-71:\n"
       "Warning 56 [unreachable-case]: this match case is unreachable.\n"
       "Consider replacing it with a refutation case '<pat> -> .'\n"
       "type 'a p = P of 'a g * 'a g\nval f : 'a p -> unit\n"},
      {"let f (type a) (v : a g * a g) = match v with (A, _) -> 1 | (_, C) -> . | _ -> 2",
       "File \"sample.qx\", line 2, characters 60-66:\n"
       "Error: This match case could not be refuted.\n"
       "       Here is an example of a value that would reach it: (C, C)\n"},
  };
  // No option is set here, so the expected texts count on warnings 8 and 56 being on in the state
  // the fixture gives. The partial match is reported before the unreachable case, as it belongs to
  // the whole match.
  for (const auto& c : cases) {
    const std::string out = typed(g + c.match);
    // Cuts the declaration of `g` out of the output and joins what stands around it: warnings
    // before, the rest of the signature after. When typing stops with an error there is no
    // signature and find gives npos; the minimum then keeps the whole output, and the second part
    // is "".
    EXPECT_EQ(out.substr(0, std::min(out.size(), out.find(g))) +
                  (out.find(g) == std::string::npos ? "" : out.substr(out.find(g) + g.size())),
              c.result)
        << c.match;
  }
}

}  // namespace
}  // namespace tavik::typing_samples_test

namespace tavik::typing_samples_test {
namespace {

// Nesting n deep: lets, matches and functions around one another.
std::string nested(int n) {
  // The initial environment comes without a library, so the program has to declare `+` itself. The
  // signature then starts with this declaration, which is how the test below recognises a program
  // that was typed.
  std::string s = "external ( + ) : int -> int -> int = \"%addint\"\nlet deep x =\n";
  // Collects what must follow the innermost `x`. Only the functions need closing; a `let ... in`
  // and the last case of a `match` reach as far to the right as they can.
  std::string close;
  // The three kinds take turns, each inside the one before. For n = 3 the body is `let y = x + 1
  // in`, `match y with 0 -> x | _ ->`, `(fun x ->` and then `x) 1`. For n = 3000 there are 1,000
  // of each, and the text is built in a loop, so building it does not itself need a deep stack.
  for (int i = 0; i < n; ++i) {
    switch (i % 3) {
      case 0: s += "let y = x + 1 in\n"; break;
      case 1: s += "match y with 0 -> x | _ ->\n"; break;
      default:
        s += "(fun x ->\n";
        // Applies the function to 1, so that each level has type int, as the other case of the
        // surrounding match does. The closers are equal to one another, so the order in which they
        // are collected does not matter.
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
  // Either outcome is accepted for both depths, since how deep the parser and the typer can go
  // depends on the stack the tests run with. What is ruled out is a crash, which would end the
  // whole test program, and an error without a place.
  for (int n : {3000, 30000}) {
    const std::string out = typed(nested(n));
    // The output of a deep program can be long, so a failure shows its first 200 characters only.
    // substr takes a shorter string as it is.
    EXPECT_TRUE(out.starts_with("external ( + )") || out.starts_with("File \"sample.qx\""))
        << n << ": " << out.substr(0, 200);
  }
  std::string small;
  // 2^18 bytes, a stack of 256 KiB, for a program 3,000 levels deep. The result is kept in
  // `small`, declared outside, because the function that runs on the other stack returns nothing;
  // it must have finished when run_with_stack returns, as `small` is read right after.
  run_with_stack(size_t{1} << 18, [&] { small = typed(nested(3000)); });
  // Here only the error is accepted, unlike above. It must come with a place in the sample, and
  // the next check wants the typer's own message, so a refusal by the parser does not count.
  EXPECT_TRUE(small.starts_with("File \"sample.qx\"")) << small.substr(0, 200);
  EXPECT_NE(small.find("Error: This construct is nested too deeply to be typed."),
            std::string::npos)
      << small.substr(0, 200);
}

}  // namespace
}  // namespace tavik::typing_samples_test
