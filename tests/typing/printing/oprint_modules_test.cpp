// The outcome-tree printer: module types, functors, signatures, toplevel phrases and escaped
// exceptions.
#include <gtest/gtest.h>

#include <exception>
#include <string>
#include <vector>

#include "tests/support/global_state.h"
#include "tests/typing/outcome_builders.h"
#include "tavik/typing/printing/oprint.h"
#include "tavik/utils/printexc.h"
#include "tavik/utils/sys.h"

namespace tavik {
namespace {

using namespace test::outcome;
using Format::formatter;
using O::out_ext_status;
using O::out_rec_status;

class Oprint_modules : public test::Fresh_state {};

using mty = O::ptr<O::out_module_type>;
using item = O::ptr<O::out_sig_item>;

mty mident(std::string name) { return O::make(O::Omodule_ident{.id = ident(std::move(name))}); }
mty sig(std::vector<item> items) {
  return O::make(O::Omodule_signature{.items = std::move(items)});
}
// One node holds one parameter, so a functor of several is built by nesting: functor(named("X",
// s), functor(named("Y", t), s)) prints as "functor (X : S) (Y : T) -> S".
mty functor(O::out_functor_param p, mty result) {
  return O::make(O::Omodule_functor{.param = std::move(p), .result = std::move(result)});
}
// A parameter is an optional pair of an optional name and a module type. The inner braces build
// the pair and the outer ones the optional around it. An empty optional is the unit parameter
// "()", which differs from a pair without a name.
O::out_functor_param named(std::string name, mty m) { return {{std::move(name), std::move(m)}}; }
O::out_functor_param anon(mty m) { return {{std::nullopt, std::move(m)}}; }
const O::out_functor_param unit = std::nullopt;

item val(std::string name, type t, std::vector<std::string> prims = {},
         std::vector<std::string> attrs = {}) {
  // A non-empty list of primitives turns the printed item from a "val" into an "external": {"g"}
  // gives external g : int = "g".
  O::out_val_decl d{.val_name = std::move(name), .val_type = std::move(t), .val_prims = prims};
  for (auto& a : attrs) d.val_attributes.push_back({a});
  return O::make(O::Oitem_value{.decl = std::move(d)});
}
// With Oextension_next the item can be folded into the extension before it in a signature, and its
// own type name is then not printed.
item ext(std::string name, out_ext_status status, std::string type_name = "t",
         std::vector<type> args = {}) {
  return O::make(O::Oitem_type_extension{.ext = {.ext_name = std::move(name),
                                                 .ext_type_name = std::move(type_name),
                                                 .ext_args = std::move(args)},
                                         .status = status});
}
item module(std::string name, mty m, out_rec_status rec = out_rec_status::Ogroup_single) {
  return O::make(O::Oitem_module{.name = std::move(name), .type = std::move(m), .rec = rec});
}
// The body is int for every item built here, so the keyword is the part of the text that varies
// with rec.
item type_item(std::string name, out_rec_status rec) {
  return O::make(
      O::Oitem_type{.decl = {.decl_name = std::move(name), .decl_type = int_t()}, .rec = rec});
}

TEST_F(Oprint_modules, ModuleTypes) {
  mty s = mident("S"), t = mident("T");
  // How a functor parameter prints depends on its neighbours. Anonymous ones become arrows at the
  // start of the chain or in a run that reaches its end. One that stands between a named parameter
  // and a later named or unit one stays in the list as "(_ : T)": X, an anonymous T and Y give
  // "functor (X : S) (_ : T) (Y : S) -> T".
  struct {
    mty m;
    std::string printed;
  } cases[] = {
      {s, "S"},
      {O::make(O::Omodule_ident{.id = dot(ident("M"), "S")}), "M.S"},
      {O::make(O::Omodule_abstract{}), ""},
      {O::make(O::Omodule_alias{.id = dot(ident("A"), "B")}), "(module A.B)"},
      {sig({}), "sig end"},
      {sig({val("x", int_t())}), "sig val x : int end"},
      // Functors: named and unit parameters after "functor", anonymous ones as arrows.
      {functor(named("X", s), t), "functor (X : S) -> T"},
      {functor(named("X", s), functor(named("Y", t), s)), "functor (X : S) (Y : T) -> S"},
      {functor(unit, t), "functor () -> T"},
      {functor(unit, functor(named("X", s), t)), "functor () (X : S) -> T"},
      {functor(anon(s), t), "S -> T"},
      {functor(anon(s), functor(anon(t), s)), "S -> T -> S"},
      {functor(named("X", s), functor(anon(t), s)), "functor (X : S) -> T -> S"},
      {functor(anon(s), functor(named("X", t), s)), "S -> functor (X : T) -> S"},
      {functor(named("X", s), functor(anon(t), functor(named("Y", s), t))),
       "functor (X : S) (_ : T) (Y : S) -> T"},
      {functor(named("X", s), functor(unit, functor(anon(t), s))), "functor (X : S) () -> T -> S"},
      // A functor as a parameter's type: bare after a name, in parentheses when anonymous.
      {functor(named("X", functor(named("Y", s), s)), t),
       "functor (X : functor (Y : S) -> S) -> T"},
      {functor(anon(functor(named("Y", s), s)), t), "(functor (Y : S) -> S) -> T"},
      {functor(named("X", s), sig({val("x", int_t())})), "functor (X : S) -> sig val x : int end"},
  };
  // The expected text is also streamed as the failure message, which tells which row of the table
  // failed.
  for (auto& c : cases) EXPECT_EQ(show(Oprint::out_module_type, *c.m), c.printed) << c.printed;
}

// Each parameter as "()", its name, or "_" and its module type.
std::string params_text(const Oprint::functor_params& l) {
  std::string out;
  for (auto& p : l) {
    if (!out.empty()) out += " ";
    // The order of the tests matters: p is dereferenced once it is known to hold a pair, and its
    // name once there is one. A named parameter leaves its module type out, so named("X", s) gives
    // "X" while anon(t) gives "_T".
    out += !p         ? "()"
           : p->first ? *p->first
                      : "_" + show(Oprint::print_simple_out_module_type, *p->second);
  }
  return out;
}

TEST_F(Oprint_modules, FunctorParameterLists) {
  mty s = mident("S"), t = mident("T");
  // The suffix is the longest run of anonymous parameters that reaches the end of the list, and
  // the prefix is what stands before it, in order. A unit or named parameter at the end leaves the
  // suffix empty, so X, T, () stays whole in the prefix. A leading anonymous parameter also stays
  // there when a named one follows.
  struct {
    Oprint::functor_params params;
    std::string prefix, suffix;
  } splits[] = {
      {{}, "", ""},
      {{named("X", s), anon(t), anon(s)}, "X", "_T _S"},
      {{anon(s), named("X", t)}, "_S X", ""},
      {{anon(s), anon(t)}, "", "_S _T"},
      {{named("X", s), anon(t), unit}, "X _T ()", ""},
  };
  for (auto& c : splits) {
    auto [prefix, suffix] = Oprint::split_anon_functor_arguments(c.params);
    EXPECT_EQ(params_text(prefix), c.prefix);
    EXPECT_EQ(params_text(suffix), c.suffix);
  }
  // Collecting walks down the results while they are functors: X, then the unit parameter, then T,
  // which is no functor and so becomes the result. The parameters come out outermost first.
  auto [params, result] = Oprint::collect_functor_args(*functor(named("X", s), functor(unit, t)));
  EXPECT_EQ(params_text(params), "X ()");
  EXPECT_EQ(show(Oprint::print_simple_out_module_type, *result), "T");

  // The parameter printer ends with a break after its last arrow, ready for the result. Inside the
  // box that break becomes the trailing blank of the expected text. Without parameters nothing is
  // printed, not even "functor".
  auto boxed = [](formatter& ppf, const Oprint::functor_params& l) {
    Format::fprintf(ppf, "@[%a@]", Oprint::out_functor_parameters, l);
  };
  EXPECT_EQ(show(boxed, Oprint::functor_params{named("X", s), anon(t)}),
            "functor (X : S) -> T -> ");
  EXPECT_EQ(show(boxed, Oprint::functor_params{}), "");
}

TEST_F(Oprint_modules, SignatureItems) {
  // One class type serves both kinds of item: a class prints it after ":" and a class type after
  // "=".
  auto cls = O::make(O::Oclass_constr{.id = ident("ct")});
  auto class_item = [&](bool virt, std::vector<O::out_type_param> params, out_rec_status rec) {
    return O::make(O::Oitem_class{
        .virtual_ = virt, .name = "c", .params = std::move(params), .type = cls, .rec = rec});
  };
  auto class_type_item = [&](bool virt, out_rec_status rec) {
    return O::make(O::Oitem_class_type{.virtual_ = virt, .name = "c", .type = cls, .rec = rec});
  };
  O::out_type_param a{"a", {Asttypes::variance::NoVariance, Asttypes::injectivity::NoInjectivity}};
  // An exception is an extension constructor with a status of its own. The status selects the
  // keyword "exception", and the type name "exn" does not appear in the text.
  item exn = O::make(O::Oitem_type_extension{
      .ext = {.ext_name = "E", .ext_type_name = "exn", .ext_args = {int_t(), tconstr("string")}},
      .status = out_ext_status::Oextension_exception});
  // The place in a recursive group selects the keyword, and it does so differently by kind. For
  // types Ogroup_single prints "type nonrec" and Ogroup_first plain "type"; for modules
  // Ogroup_single prints plain "module" and Ogroup_first "module rec". Ogroup_next prints "and"
  // for classes, types and modules, aliases apart. An extension printed alone has no run to join,
  // so Oextension_next still gives a full "type t += B".
  struct {
    item i;
    std::string printed;
  } cases[] = {
      {O::make(O::Oitem_ellipsis{}), "..."},
      {class_item(false, {}, out_rec_status::Ogroup_single), "class c : ct"},
      {class_item(true, {a}, out_rec_status::Ogroup_first), "class virtual ['a] c : ct"},
      {class_item(false, {}, out_rec_status::Ogroup_next), "and c : ct"},
      {class_type_item(false, out_rec_status::Ogroup_single), "class type c = ct"},
      {class_type_item(true, out_rec_status::Ogroup_next), "and virtual c = ct"},
      {ext("A", out_ext_status::Oextension_first, "t", {int_t()}), "type t += A of int"},
      {ext("B", out_ext_status::Oextension_next), "type t += B"},
      {exn, "exception E of int * string"},
      {O::make(O::Oitem_module_type{.name = "S", .type = O::make(O::Omodule_abstract{})}),
       "module type S"},
      {O::make(O::Oitem_module_type{.name = "S", .type = sig({})}), "module type S = sig end"},
      {O::make(O::Oitem_module_type{.name = "F",
                                    .type = functor(named("X", mident("S")), mident("S"))}),
       "module type F = functor (X : S) -> S"},
      // An alias prints as one whatever its place in a recursive group.
      {module("M", O::make(O::Omodule_alias{.id = dot(ident("A"), "B")})), "module M = A.B"},
      {module("M", O::make(O::Omodule_alias{.id = ident("N")}), out_rec_status::Ogroup_next),
       "module M = N"},
      {module("M", mident("S")), "module M : S"},
      {module("M", mident("S"), out_rec_status::Ogroup_first), "module rec M : S"},
      {module("M", mident("S"), out_rec_status::Ogroup_next), "and M : S"},
      {module("M", functor(anon(mident("S")), mident("T"))), "module M : S -> T"},
      {type_item("t", out_rec_status::Ogroup_single), "type nonrec t = int"},
      {type_item("t", out_rec_status::Ogroup_first), "type t = int"},
      {type_item("t", out_rec_status::Ogroup_next), "and t = int"},
      {val("x", int_t()), "val x : int"},
      {val("+", arrow(int_t(), arrow(int_t(), int_t()))), "val ( + ) : int -> int -> int"},
      {val("f", arrow(int_t(), int_t()), {"f_byte", "f_native"}, {"noalloc"}),
       "external f : int -> int = \"f_byte\" \"f_native\" [@@noalloc]"},
      {val("g", int_t(), {"g"}), "external g : int = \"g\""},
      {val("x", int_t(), {}, {"a", "b"}), "val x : int [@@a] [@@b]"},
  };
  for (auto& c : cases) EXPECT_EQ(show(Oprint::out_sig_item, *c.i), c.printed) << c.printed;
}

TEST_F(Oprint_modules, Signatures) {
  auto first = out_ext_status::Oextension_first, next = out_ext_status::Oextension_next;
  item x = val("x", int_t());
  // A run has to start with Oextension_first and takes in the Oextension_next items right behind
  // it. Two next items without a first therefore print as two extensions, and a value in between
  // ends the run. Where a run is the last thing in the signature, its own break and the one before
  // "end" give two blanks.
  struct {
    std::vector<item> items;
    std::string printed;
  } cases[] = {
      {{x, val("y", tconstr("string"))}, "sig val x : int val y : string end"},
      // Following items continue an extension: one extension, then the break before the rest.
      {{ext("A", first), ext("B", next), ext("C", next)}, "sig type t += A | B | C  end"},
      {{ext("A", first), ext("B", next), x}, "sig type t += A | B val x : int end"},
      // Their type names are not consulted.
      {{ext("A", first), ext("B", next, "u")}, "sig type t += A | B  end"},
      {{x, ext("A", first)}, "sig val x : int type t += A end"},
      {{ext("A", first), x, ext("B", next)}, "sig type t += A val x : int type t += B end"},
      {{ext("A", next), ext("B", next)}, "sig type t += A type t += B end"},
      {{module("M", mident("S"), out_rec_status::Ogroup_first),
        module("N", mident("T"), out_rec_status::Ogroup_next)},
       "sig module rec M : S and N : T end"},
      {{O::make(O::Oitem_ellipsis{})}, "sig ... end"},
  };
  // The tree that sig builds is a temporary that lives until the end of the full expression, so it
  // may be dereferenced for the call to show.
  for (auto& c : cases) EXPECT_EQ(show(Oprint::out_module_type, *sig(c.items)), c.printed);

  // out_signature prints the items without the surrounding "sig" and "end", so an empty list gives
  // an empty text where sig({}) gives "sig end".
  EXPECT_EQ(show(Oprint::out_signature, Oprint::sig_items{}), "");
  EXPECT_EQ(show(Oprint::out_signature, Oprint::sig_items{x}), "val x : int");

  // The first argument holds the constructors found so far. Gathering adds each Oextension_next
  // item to them and stops at the first other item: B and C are taken, and x opens the rest.
  auto [constrs, rest] =
      Oprint::gather_extensions({}, Oprint::sig_items{ext("B", next), ext("C", next), x});
  // ASSERT ends the test on a wrong size, which keeps constrs[1] below from reading past the end.
  ASSERT_EQ(constrs.size(), 2u);
  EXPECT_EQ(constrs[1].constr_name, "C");
  EXPECT_EQ(rest, Oprint::sig_items{x});
}

TEST_F(Oprint_modules, LongSignaturesBreak) {
  auto long_sig = sig({val("first_value", int_t()), val("second_value", tconstr("string")),
                       module("M", sig({val("x", int_t())}))});
  // At a margin of 30 the outer signature puts each item on its own line. "  module M : sig val x
  // : int end" would take 32 columns, so the break after the colon is taken too, and the inner
  // signature then fits on a line of 23.
  EXPECT_EQ(show(Oprint::out_module_type, *long_sig, 30),
            "sig\n"
            "  val first_value : int\n"
            "  val second_value : string\n"
            "  module M :\n"
            "    sig val x : int end\n"
            "end");
  auto f = functor(named("Argument", long_sig), mident("Result"));
  // The items are indented by 2 from the column of "sig", which is 14. From column 16 "val
  // first_value : int" ends at 37 and fits in 40, while "val second_value : string" would end at
  // 41, so its type moves to the next line.
  EXPECT_EQ(show(Oprint::out_module_type, *f, 40),
            "functor\n"
            "  (Argument : sig\n"
            "                val first_value : int\n"
            "                val second_value :\n"
            "                  string\n"
            "                module M :\n"
            "                  sig val x : int end\n"
            "              end)\n"
            "  -> Result");
}

TEST_F(Oprint_modules, Phrases) {
  auto first = out_ext_status::Oextension_first, next = out_ext_status::Oextension_next;
  using defs = std::vector<Oprint::phrase_item>;
  // Each entry of a signature phrase ends with a newline, a gathered extension counting as one
  // entry, and a phrase without entries prints nothing. The second part of an entry is the value
  // shown after " = ", or std::nullopt when there is none to show. In the last row C has status
  // next but follows a value, so it starts a "type t +=" of its own.
  struct {
    O::ptr<O::out_phrase> p;
    std::string printed;
  } cases[] = {
      {O::make(O::Ophrase_eval{.value = int_(3), .type = int_t()}), "- : int = 3\n"},
      {O::make(
           O::Ophrase_eval{.value = list({int_(1), int_(2)}), .type = tconstr("list", {int_t()})}),
       "- : int list = [1; 2]\n"},
      {O::make(O::Ophrase_signature{}), ""},
      {O::make(O::Ophrase_signature{.items = defs{{val("x", int_t()), int_(3)}}}),
       "val x : int = 3\n"},
      {O::make(O::Ophrase_signature{
           .items = defs{{type_item("t", out_rec_status::Ogroup_single), std::nullopt},
                         {val("x", int_t()), int_(3)}}}),
       "type nonrec t = int\nval x : int = 3\n"},
      // Extensions gather as in signatures, without a break at the end.
      {O::make(O::Ophrase_signature{
           .items = defs{{ext("A", first), std::nullopt}, {ext("B", next), std::nullopt}}}),
       "type t += A | B\n"},
      {O::make(O::Ophrase_signature{.items = defs{{ext("A", first), std::nullopt},
                                                  {ext("B", next), std::nullopt},
                                                  {val("x", int_t()), int_(1)},
                                                  {ext("C", next), std::nullopt}}}),
       "type t += A | B\nval x : int = 1\ntype t += C\n"},
  };
  for (auto& c : cases) EXPECT_EQ(show(Oprint::out_phrase, *c.p), c.printed) << c.printed;

  // Among phrase entries the status alone is not enough to join a run: the entry must also carry
  // no value. B is gathered, while C has the value 1 and stays in the rest although its status is
  // next.
  auto [constrs, rest] = Oprint::gather_extensions(
      {}, defs{{ext("B", next), std::nullopt}, {ext("C", next), int_(1)}});
  ASSERT_EQ(constrs.size(), 1u);
  EXPECT_EQ(rest.size(), 1u);
}

TEST_F(Oprint_modules, EscapedExceptions) {
  // The tree's value is Not_found in each call, so a text without that name was chosen from the
  // exception held in exn. The interrupt, memory and stack cases are recognised by their type and
  // do not print the value; std::bad_alloc gives the same text as Out_of_memory.
  auto phrase = [](std::exception_ptr e) {
    return show(Oprint::out_phrase,
                *O::make(O::Ophrase_exception{.exn = std::move(e), .value = constr("Not_found")}));
  };
  EXPECT_EQ(phrase(std::make_exception_ptr(Sys::Break())), "Interrupted.\n");
  EXPECT_EQ(phrase(std::make_exception_ptr(Out_of_memory())), "Out of memory during evaluation.\n");
  EXPECT_EQ(phrase(std::make_exception_ptr(std::bad_alloc())),
            "Out of memory during evaluation.\n");
  EXPECT_EQ(phrase(std::make_exception_ptr(Stack_overflow())),
            "Stack overflow during evaluation (looping recursion?).\n");
  EXPECT_EQ(phrase(std::make_exception_ptr(Not_found())), "Exception: Not_found.\n");

  // The newest printer that gives a text wins; one that raises gives none.
  Printexc::register_printer([](const std::exception_ptr& e) -> std::optional<std::string> {
    // A printer receives just the pointer, so it rethrows the exception to learn its type. The
    // last handler answers "no text" for the types it does not know, which leaves them to other
    // printers or to the tree's value.
    try {
      std::rethrow_exception(e);
    } catch (const Failure& f) {
      return "failed: " + f.text();
    } catch (...) {
      return std::nullopt;
    }
  });
  // Registered last, so it is asked first, and it throws for each exception. Failure("x") still
  // gets "failed: x" from the older printer, in place of the tree's value. Not_found gets no text
  // from either, so the value is printed, followed by a period.
  Printexc::register_printer(
      [](const std::exception_ptr&) -> std::optional<std::string> { throw Not_found(); });
  EXPECT_EQ(phrase(std::make_exception_ptr(Failure("x"))), "Exception: failed: x\n");
  EXPECT_EQ(phrase(std::make_exception_ptr(Not_found())), "Exception: Not_found.\n");
}

// Every reference holds its printer after start-up, and the printers reach nested trees
// through the references, so a replacement applies inside signatures and phrases.
TEST_F(Oprint_modules, NestedTreesGoThroughTheReferences) {
  // The text is captured by value because the parameter is gone by the time the printer runs. The
  // generic second parameter lets one lambda fit references that take different tree types.
  auto p = [](std::string text) {
    return [text](formatter& ppf, const auto&) { Format::pp_print_string(ppf, text); };
  };
  Oprint::out_type = p("T");
  Oprint::out_value = p("V");
  Oprint::out_module_type = p("M");
  Oprint::out_class_type = p("C");
  auto cls = O::make(O::Oclass_constr{.id = ident("ct")});
  // out_sig_item still holds its own printer here, so keywords and names come out as usual, and a
  // capital T, M or C marks a part that went through a replaced reference.
  EXPECT_EQ(show(Oprint::out_sig_item, *val("x", int_t())), "val x : T");
  EXPECT_EQ(show(Oprint::out_sig_item, *module("X", mident("S"))), "module X : M");
  EXPECT_EQ(
      show(Oprint::out_sig_item, *O::make(O::Oitem_module_type{.name = "S", .type = sig({})})),
      "module type S = M");
  EXPECT_EQ(show(Oprint::out_sig_item, *O::make(O::Oitem_class{.name = "c", .type = cls})),
            "class c : C");
  EXPECT_EQ(show(Oprint::out_phrase, *O::make(O::Ophrase_eval{.value = int_(3), .type = int_t()})),
            "- : T = V\n");
  // A functor's own parts are printed directly.
  EXPECT_EQ(show(Oprint::print_out_module_type, *functor(named("X", mident("S")), sig({}))),
            "functor (X : S) -> sig end");

  Oprint::out_sig_item = p("I");
  Oprint::out_type_extension = p("E");
  auto first = out_ext_status::Oextension_first, next = out_ext_status::Oextension_next;
  // print_out_module_type is called directly because the reference out_module_type now prints "M".
  // The run of A and B reaches out_type_extension once, as a single "E", and x goes through
  // out_sig_item as "I".
  EXPECT_EQ(show(Oprint::print_out_module_type,
                 *sig({ext("A", first), ext("B", next), val("x", int_t())})),
            "sig E I end");
  using defs = std::vector<Oprint::phrase_item>;
  EXPECT_EQ(show(Oprint::out_phrase,
                 *O::make(O::Ophrase_signature{.items = defs{{ext("A", first), std::nullopt},
                                                             {val("x", int_t()), int_(1)}}})),
            "E\nI = V\n");
  // The value goes through out_value, while "Exception: " and the closing period come from the
  // phrase printer.
  EXPECT_EQ(
      show(Oprint::out_phrase, *O::make(O::Ophrase_exception{
                                   .exn = std::make_exception_ptr(Not_found()), .value = int_(1)})),
      "Exception: V.\n");

  // Puts the printers back into the references. The first check below needs both out_sig_item and
  // out_type restored, since a replacement left in place would show as "I" or "T".
  Oprint::init();
  EXPECT_EQ(show(Oprint::out_sig_item, *val("x", int_t())), "val x : int");
  EXPECT_EQ(show(Oprint::out_signature, Oprint::sig_items{val("x", int_t())}), "val x : int");
  EXPECT_EQ(show(Oprint::out_module_type, *mident("S")), "S");
}

}  // namespace
}  // namespace tavik
