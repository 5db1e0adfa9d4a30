// Descriptions of external primitives: reading declarations, their errors and alerts, the
// printable declaration, the accessors, and the stored layout.
#include "tavik/typing/types/primitive.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tavik/parsing/location.h"
#include "tavik/runtime/marshal.h"
#include "tavik/runtime/obj.h"
#include "tests/support/global_state.h"
#include "tests/support/parsetree_builder.h"
#include "tests/typing/outcome_builders.h"
#include "tavik/typing/printing/oprint.h"
#include "tavik/utils/misc_fatal.h"

namespace tavik {
namespace {

using namespace Primitive;
using test::outcome::arrow;
using test::outcome::tconstr;

// Sample representations shared by the tables below. int32 and int64 are the same variant
// alternative and differ just in kind, so a comparison that stopped at the alternative would take
// them for equal.
const native_repr ordinary = Tavik_repr{};
const native_repr unboxed_float = Unboxed_float{};
const native_repr untagged = Untagged_int{};
const native_repr int32 = Unboxed_integer{boxed_integer::Boxed_int32};
const native_repr int64 = Unboxed_integer{boxed_integer::Boxed_int64};

// The order of the tests matters: std::get<Unboxed_integer> throws on another alternative, so the
// ordinary, float and untagged cases have to leave before the switch.
std::string repr_text(const native_repr& r) {
  if (is_tavik_repr(r)) return "value";
  if (std::holds_alternative<Unboxed_float>(r)) return "float";
  if (is_untagged(r)) return "untagged";
  switch (std::get<Unboxed_integer>(r).kind) {
    case boxed_integer::Boxed_nativeint: return "nativeint";
    case boxed_integer::Boxed_int32: return "int32";
    case boxed_integer::Boxed_int64: return "int64";
  }
  return "?";
}

// "name/native_name arity alloc|noalloc (args) -> res"
std::string description_text(const description& p) {
  // The native name goes in unchanged, with no fallback to the primitive's name, so a description
  // without one shows as "f/ 2 alloc (value value) -> value".
  std::string s = p.name + "/" + p.native_name + " " + std::to_string(p.arity) +
                  (p.alloc ? " alloc (" : " noalloc (");
  for (size_t i = 0; i < p.native_repr_args.size(); ++i)
    s += (i ? " " : "") + repr_text(p.native_repr_args[i]);
  return s + ") -> " + repr_text(p.native_repr_res);
}

// Fixture that sends alerts into a string. alert_text is declared before alerts because members
// are initialised in declaration order and the formatter is built on that string.
class Primitives : public test::Fresh_state {
 protected:
  void SetUp() override {
    test::Fresh_state::SetUp();
    Location::warning_formatter = &alerts;
  }

  // Both fields can be filled at once: a declaration may raise an alert and still fail, as with
  // names f, noalloc and an untagged argument.
  struct outcome {
    std::string result;  // the description, or the error report
    std::string alerts;
  };

  // Reads the declaration `external f : ... = names...` with the attributes named.
  outcome parse(std::vector<std::string_view> names, std::vector<std::string_view> attrs,
                std::vector<native_repr> args, native_repr res) {
    std::vector<arena_string> prims;
    for (auto n : names) prims.push_back(b.s(n));
    std::vector<const Parsetree::attribute*> attributes;
    for (auto a : attrs) attributes.push_back(b.attr(a));
    // The type is the constant t whatever the number of arguments, so the arity in the expected
    // texts comes from args: two representations give arity 2.
    Parsetree::value_description d{.pval_name = b.name("f"),
                                   .pval_type = b.tconstr("t"),
                                   .pval_prim = b.a.make_list(prims),
                                   .pval_attributes = b.a.make_list(attributes),
                                   .pval_loc = b.at("decl")};
    outcome o;
    try {
      o.result = description_text(parse_declaration(d, args, res));
    } catch (...) {
      // When parse_declaration throws, nothing has been assigned to o.result, so the report starts
      // in an empty string. The flush is needed for text still held by the formatter to reach that
      // string before it is compared.
      Format::formatter ppf(o.result);
      Location::report_exception(ppf, std::current_exception());
      Format::pp_print_flush(ppf);
    }
    Format::pp_print_flush(alerts);
    // A moved-from string has an unspecified value, so clear makes it empty again. The formatter
    // goes on writing to this same string object, and the next row of a table starts without the
    // previous row's alerts.
    o.alerts = std::move(alert_text);
    alert_text.clear();
    return o;
  }

  test::tree_builder b;
  std::string alert_text;
  Format::formatter alerts{alert_text};
};

// The rows show that position decides what a name means. "noalloc" counts as a flag in second
// place, and "float" counts directly after the native name: f, g, float makes the floats unboxed,
// while f, float takes "float" as the native name and f, g, h, float ignores it. When both flags
// are present, as in f, noalloc, g, float, just the float alert appears.
TEST_F(Primitives, Declarations) {
  const std::string float_alert =
      "File \"decl\", line 1:\nAlert deprecated: [@@unboxed] + [@@noalloc] should be used\n"
      "instead of \"float\"\n";
  const std::string noalloc_alert =
      "File \"decl\", line 1:\nAlert deprecated: [@@noalloc] should be used instead of "
      "\"noalloc\"\n";
  // Builds a report located at the declaration. The row with the repeated attribute spells its
  // text out instead, because that error carries the location t.tv.
  const auto error = [](std::string text) {
    return "File \"decl\", line 1:\nError: " + text + "\n";
  };
  struct {
    std::vector<std::string_view> names, attrs;
    std::vector<native_repr> args;
    native_repr res;
    outcome expected;
  } cases[] = {
      // The name lists.
      {{"f"}, {}, {ordinary, ordinary}, ordinary, {"f/ 2 alloc (value value) -> value", ""}},
      {{"f", "g"}, {}, {ordinary}, ordinary, {"f/g 1 alloc (value) -> value", ""}},
      {{"f", "noalloc"},
       {},
       {ordinary},
       ordinary,
       {"f/ 1 noalloc (value) -> value", noalloc_alert}},
      {{"f", "g", "float"},
       {},
       {ordinary, ordinary},
       ordinary,
       {"f/g 2 noalloc (float float) -> float", float_alert}},
      {{"f", "float"}, {}, {ordinary}, ordinary, {"f/float 1 alloc (value) -> value", ""}},
      {{"f", "noalloc", "g"},
       {},
       {ordinary},
       ordinary,
       {"f/g 1 noalloc (value) -> value", noalloc_alert}},
      {{"f", "noalloc", "g", "float"},
       {},
       {ordinary},
       ordinary,
       {"f/g 1 noalloc (float) -> float", float_alert}},
      {{"f", "noalloc", "g", "h"}, {}, {}, ordinary, {"f/g 0 noalloc () -> value", noalloc_alert}},
      {{"f", "g", "float", "h"}, {}, {}, ordinary, {"f/g 0 noalloc () -> float", float_alert}},
      {{"f", "g", "h", "float"}, {}, {}, ordinary, {"f/g 0 alloc () -> value", ""}},
      {{"f", "float", "float"}, {}, {}, ordinary, {"f/float 0 noalloc () -> float", float_alert}},
      // The attribute, and the representations the caller gives.
      {{"f", "g"}, {"noalloc"}, {ordinary}, ordinary, {"f/g 1 noalloc (value) -> value", ""}},
      {{"f", "g"}, {"tavik.noalloc"}, {ordinary}, ordinary, {"f/g 1 noalloc (value) -> value", ""}},
      {{"f", "g"}, {}, {untagged, int32}, int64, {"f/g 2 alloc (untagged int32) -> int64", ""}},
      // The three errors; an alert comes before the last.
      {{"f", "g", "float"},
       {},
       {unboxed_float},
       ordinary,
       {error("Cannot use \"float\" in conjunction with [@unboxed]/[@untagged]."), ""}},
      {{"f", "noalloc"},
       {"noalloc"},
       {ordinary},
       ordinary,
       {error("Cannot use \"noalloc\" in conjunction with [@@noalloc]."), ""}},
      {{"f", "noalloc", "g"},
       {"tavik.noalloc"},
       {ordinary},
       ordinary,
       {error("Cannot use \"noalloc\" in conjunction with [@@noalloc]."), ""}},
      {{"f"},
       {},
       {untagged},
       ordinary,
       {error("The native code version of the primitive is mandatory\n"
              "       when attributes [@untagged] or [@unboxed] are present."),
        ""}},
      {{"f"},
       {},
       {},
       unboxed_float,
       {error("The native code version of the primitive is mandatory\n"
              "       when attributes [@untagged] or [@unboxed] are present."),
        ""}},
      {{"f", "noalloc"},
       {},
       {untagged},
       ordinary,
       {error("The native code version of the primitive is mandatory\n"
              "       when attributes [@untagged] or [@unboxed] are present."),
        noalloc_alert}},
      // The first failing check wins.
      {{"f", "noalloc", "g", "float"},
       {"noalloc"},
       {untagged},
       ordinary,
       {error("Cannot use \"float\" in conjunction with [@unboxed]/[@untagged]."), ""}},
      // The attribute helper's own errors.
      {{"f", "g"},
       {"noalloc", "noalloc"},
       {},
       ordinary,
       {"File \"t.tv\", line 1:\nError: Too many `noalloc' attributes\n", ""}},
  };
  for (auto& c : cases) {
    outcome o = parse(c.names, c.attrs, c.args, c.res);
    EXPECT_EQ(o.result, c.expected.result) << c.expected.result;
    EXPECT_EQ(o.alerts, c.expected.alerts) << c.expected.result;
  }
}

// parse has a catch-all handler, so this holds just when Location::report_exception lets
// Misc::Fatal_error out of it instead of printing it as an ordinary report.
TEST_F(Primitives, AnEmptyNameListIsAnInternalError) {
  EXPECT_THROW(parse({}, {}, {}, ordinary), Misc::Fatal_error);
}

// ---- printing ----

TEST_F(Primitives, PrintableDeclarations) {
  using test::outcome::type;
  type i = tconstr("int"), f = tconstr("float");
  // When arguments and result are all unboxed, or all untagged, the declaration gets one attribute
  // and the type stays bare; int32 to int64 still counts, since the kind of integer plays no part.
  // In a mixed description the attributes move into the type at the positions concerned, so
  // {ordinary, untagged} with an ordinary result prints int -> (int [@untagged]) -> int.
  struct {
    description p;
    type t;
    std::string printed;  // primitive names; attributes; type
  } cases[] = {
      {simple("f", 1, true), arrow(i, i), "f; ; int -> int"},
      {make("f", false, "f_nat", {ordinary}, ordinary), arrow(i, i),
       "f f_nat; noalloc; int -> int"},
      {make("f", false, "f_nat", {unboxed_float, unboxed_float}, unboxed_float),
       arrow(f, arrow(f, f)), "f f_nat; unboxed noalloc; float -> float -> float"},
      {make("f", true, "f_nat", {int32}, int64), arrow(i, i), "f f_nat; unboxed; int -> int"},
      {make("f", true, "f_nat", {untagged, untagged}, untagged), arrow(i, arrow(i, i)),
       "f f_nat; untagged; int -> int -> int"},
      {make("f", true, "f_nat", {ordinary, untagged}, ordinary), arrow(i, arrow(i, i)),
       "f f_nat; ; int -> (int [@untagged]) -> int"},
      {make("f", true, "f_nat", {ordinary}, untagged), arrow(i, i),
       "f f_nat; ; int -> (int [@untagged])"},
      {make("f", false, "f_nat", {unboxed_float}, untagged), arrow(f, i),
       "f f_nat; noalloc; (float [@unboxed]) -> (int [@untagged])"},
      {make("f", true, "f_nat", {int32, ordinary}, ordinary), arrow(i, arrow(i, i), "x"),
       "f f_nat; ; x:(int [@unboxed]) -> int -> int"},
      // No argument: the result alone decides.
      {make("f", true, "f_nat", {}, unboxed_float), f, "f f_nat; unboxed; float"},
      {make("f", true, "f_nat", {}, ordinary), f, "f f_nat; ; float"},
  };
  for (auto& c : cases) {
    Outcometree::out_val_decl decl{.val_name = "v", .val_type = c.t};
    Outcometree::out_val_decl out = print(c.p, decl);
    EXPECT_EQ(out.val_name, "v");
    std::string text;
    for (auto& n : out.val_prims) text += (text.empty() ? "" : " ") + n;
    text += "; ";
    for (size_t k = 0; k < out.val_attributes.size(); ++k)
      text += (k ? " " : "") + out.val_attributes[k].attr_name;
    text += "; " + test::outcome::show(Oprint::out_type, *out.val_type);
    EXPECT_EQ(text, c.printed);
  }
}

// The number of argument representations must match the arrows in the type. Here one untagged
// argument meets the plain type int, which has no arrow to hold it.
TEST_F(Primitives, AnArityThatDoesNotMatchTheTypeIsAnInternalError) {
  Outcometree::out_val_decl decl{.val_name = "v", .val_type = tconstr("int")};
  EXPECT_THROW(print(make("f", true, "f_nat", {untagged}, ordinary), decl), Assert_failure);
}

// ---- accessors ----

TEST_F(Primitives, Names) {
  // An empty native means the description has none, and native_name then falls back to name.
  // Whether the primitive is external is judged on that effective name, by its leading %: "f" with
  // "%g" is not external, while "%f" with "g" is.
  struct {
    std::string name, native;
    std::string native_name;
    bool external;
  } cases[] = {
      {"%identity", "", "%identity", false},
      {"f", "", "f", true},
      {"f", "%g", "%g", false},
      {"%f", "g", "g", true},
  };
  for (auto& c : cases) {
    description p = make(c.name, true, c.native, {}, ordinary);
    EXPECT_EQ(native_name(p), c.native_name);
    EXPECT_EQ(byte_name(p), c.name);
    EXPECT_EQ(native_name_is_external(p), c.external) << c.name << " " << c.native;
  }
}

// The three predicates exclude one another: one of them holds in each row. An untagged integer
// does not count as unboxed, so code that tests is_unboxed alone misses it.
TEST_F(Primitives, Representations) {
  struct {
    native_repr r;
    bool tavik, unboxed, untagged;
  } cases[] = {
      {ordinary, true, false, false},
      {unboxed_float, false, true, false},
      {untagged, false, false, true},
      {Unboxed_integer{boxed_integer::Boxed_nativeint}, false, true, false},
      {int32, false, true, false},
  };
  for (auto& c : cases) {
    EXPECT_EQ(is_tavik_repr(c.r), c.tavik) << repr_text(c.r);
    EXPECT_EQ(is_unboxed(c.r), c.unboxed) << repr_text(c.r);
    EXPECT_EQ(is_untagged(c.r), c.untagged) << repr_text(c.r);
  }
  EXPECT_TRUE(equal_native_repr(int32, Unboxed_integer{boxed_integer::Boxed_int32}));
  EXPECT_FALSE(equal_native_repr(int32, int64));
  EXPECT_FALSE(equal_native_repr(unboxed_float, int64));
  EXPECT_FALSE(equal_native_repr(ordinary, untagged));
  EXPECT_TRUE(equal_boxed_integer(boxed_integer::Boxed_int64, boxed_integer::Boxed_int64));
  EXPECT_FALSE(equal_boxed_integer(boxed_integer::Boxed_int64, boxed_integer::Boxed_int32));

  // simple fills the arguments and the result with the ordinary representation and leaves the
  // native name empty, while make takes the arity from the length of the argument list.
  EXPECT_EQ(description_text(simple("f", 2, false)), "f/ 2 noalloc (value value) -> value");
  EXPECT_EQ(description_text(make("f", true, "g", {untagged}, int32)),
            "f/g 1 alloc (untagged) -> int32");
  EXPECT_EQ(make_native_repr_args(3, untagged),
            (std::vector<native_repr>{untagged, untagged, untagged}));
}

// The stored form: a record of six fields; representations 0, 1, 2, or a block of tag 0
// holding the boxed-integer kind.
TEST_F(Primitives, Layout) {
  description p = make("f", false, "g", {untagged, int32, ordinary}, unboxed_float);
  Obj::heap h;
  // Lists are built from the back: the empty list is the immediate 0, and a cell is a block of tag
  // 0 holding an item and the rest.
  auto list = [&](std::vector<Obj::t> items) {
    Obj::t l = Obj::t::of_int(0);
    for (size_t i = items.size(); i-- > 0;) l = h.block_of(0, {items[i], l});
    return l;
  };
  // The fields run name, arity 3, alloc as 0 for false, native name, argument list, result.
  // Untagged is 2, int32 is a block holding 1, ordinary is 0, and the unboxed float result is 1.
  Obj::t expected = h.block_of(
      0, {h.of_string("f"), Obj::t::of_int(3), Obj::t::of_int(0), h.of_string("g"),
          list({Obj::t::of_int(2), h.block_of(0, {Obj::t::of_int(1)}), Obj::t::of_int(0)}),
          Obj::t::of_int(1)});
  EXPECT_EQ(Marshal::to_bytes(p), Obj::vesk_output_value_to_bytes(expected));
  Arena a;
  description back = Marshal::from_bytes<description>(Marshal::to_bytes(p), a);
  EXPECT_EQ(description_text(back), description_text(p));
}

}  // namespace
}  // namespace tavik
