// The attributes the front end reads itself: no-payload attributes and their errors, the flags,
// alerts and their emission, deprecated mutation, warning attributes and scopes, and the
// "error" extension.
#include "tavik/parsing/builtin_attributes.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <vector>

#include "tavik/parsing/attr_helper.h"
#include "tests/support/global_state.h"
#include "tests/support/parsetree_builder.h"
#include "tavik/utils/format.h"
#include "tavik/utils/warnings.h"

namespace tavik::Parsetree {
namespace {

namespace B = Builtin_attributes;

// Sends the warnings and alerts of the code under test into `text`, from which `printed` takes
// them piece by piece. A test must call `printed` after each step it checks, or the output of one
// step runs into the expectation of the next.
class Attributes : public test::Fresh_state {
 protected:
  void SetUp() override {
    // Runs before the redirection so that nothing in the base set-up can replace the formatter
    // installed below.
    test::Fresh_state::SetUp();
    // A global pointer to a member of this fixture. The framework creates a new fixture for each
    // test, so it has to be set again every time.
    Location::warning_formatter = &ppf;
  }

  // What was printed on the warning formatter since the last call.
  std::string printed() {
    // Text may still be pending in the formatter; without the flush it would be missing here and
    // turn up in the next call.
    Format::pp_print_flush(ppf);
    std::string out = std::move(text);
    // A moved-from string has an unspecified value. `ppf` goes on writing to this same object, so
    // it must be emptied explicitly.
    text.clear();
    return out;
  }

  // The label serves as the file name of the location, so an expected output such as
  // `file("second")` shows which of several attributes a report points to.
  static Location::t at(std::string_view label) { return test::tree_builder::at(label); }
  // Definition and use locations are shown only when written in the source.
  static Location::t written(std::string_view label) {
    Location::t l = at(label);
    l.set_ghost(false);
    return l;
  }
  // How a location in the file `label` prints.
  static std::string file(std::string_view label) {
    return "File \"" + std::string(label) + "\", line 1:\n";
  }

  // Payloads.
  const payload* none() { return b.pstr(); }
  // The item gets a location of its own, apart from that of the attribute around it, so a test can
  // tell whether a message points at the payload or at the attribute.
  const payload* of(const expression* e, std::string_view where = "item") {
    return b.pstr({b.item(b.a.make(Pstr_eval{.exp = e}), at(where))});
  }
  const payload* string(std::string_view text) { return of(b.str(text)); }
  const payload* integer() { return of(b.int_("1")); }
  // `kind`, `kind "message"`
  const payload* alert(std::string_view kind) { return of(b.ident(kind)); }
  // In the syntax tree, `kind "message"` is the application of an identifier to a string.
  const payload* alert(std::string_view kind, std::string_view message) {
    return of(b.apply(b.ident(kind), {b.str(message)}, b.l));
  }

  // A null payload stands for the empty one. The default cannot be `none()` itself, because a
  // default argument may not call a non-static member function.
  const attribute* attr(std::string_view name, const payload* p = nullptr,
                        std::string_view where = "attr") {
    return b.attr(name, p ? p : none(), at(where));
  }
  attributes list(std::vector<const attribute*> attrs) { return b.a.make_list(attrs); }

  test::tree_builder b;
  // Must stay declared before `ppf`: members are initialized in declaration order, and the
  // formatter is built on this string.
  std::string text;
  Format::formatter ppf{text};
};

// ---- attributes without payload ----

TEST_F(Attributes, NoPayloadLookup) {
  // The answer: "-" for none, the name found and where, or the error report.
  auto lookup = [&](attributes attrs) -> std::string {
    try {
      // The three outcomes, nothing found, a name found and an error thrown, are folded into one
      // string so that a single table can cover them.
      auto found = Attr_helper::get_no_payload_attribute({"unboxed", "tavik.unboxed"}, attrs);
      if (!found) return "-";
      return std::string(found->txt.view()) + " @" +
             std::string(found->loc.start_pos().file_name.view());
    } catch (const Attr_helper::Error&) {
      // The error goes to a formatter of its own and not to `ppf`, so it leaves nothing behind for
      // `printed`.
      std::string out;
      Format::formatter f(out);
      Location::report_exception(f, std::current_exception());
      Format::pp_print_flush(f);
      return out;
    }
  };
  // A signature without items still counts as a payload. The empty structure that `none()` makes
  // is the accepted form.
  const payload* sig = b.a.make(Payload_signature{});
  const payload* pat = b.a.make(Payload_pattern{.pat = b.pvar("x")});
  // Repetition is checked before payloads: with `unboxed` given twice and a payload on the first,
  // the report is "Too many" at the second, not a payload error at the first. The plain and the
  // prefixed name count together, and the message uses the spelling of the second.
  struct {
    const char* what;
    attributes attrs;
    std::string expected;
  } cases[] = {
      {"none", {}, "-"},
      {"another name", list({attr("boxed")}), "-"},
      {"names are case-sensitive", list({attr("Unboxed")}), "-"},
      {"bare", list({attr("unboxed", nullptr, "first")}), "unboxed @first"},
      {"prefixed", list({attr("other"), attr("tavik.unboxed", nullptr, "first")}),
       "tavik.unboxed @first"},
      {"twice", list({attr("unboxed", nullptr, "first"), attr("tavik.unboxed", nullptr, "second")}),
       file("second") + "Error: Too many `tavik.unboxed' attributes\n"},
      {"twice, the first with a payload",
       list({attr("unboxed", integer(), "first"), attr("unboxed", nullptr, "second")}),
       file("second") + "Error: Too many `unboxed' attributes\n"},
      {"an expression payload", list({attr("unboxed", integer(), "first")}),
       file("first") + "Error: Attribute `unboxed' does not accept a payload\n"},
      {"an empty signature payload", list({attr("tavik.unboxed", sig, "first")}),
       file("first") + "Error: Attribute `tavik.unboxed' does not accept a payload\n"},
      {"a pattern payload", list({attr("unboxed", pat, "first")}),
       file("first") + "Error: Attribute `unboxed' does not accept a payload\n"},
  };
  for (const auto& c : cases) EXPECT_EQ(lookup(c.attrs), c.expected) << c.what;

  EXPECT_TRUE(Attr_helper::has_no_payload_attribute({"boxed"}, list({attr("boxed")})));
  EXPECT_FALSE(Attr_helper::has_no_payload_attribute({"boxed"}, list({attr("unboxed")})));
  // The yes-or-no form is as strict as the lookup: a payload makes it throw rather than answer
  // true.
  EXPECT_THROW(Attr_helper::has_no_payload_attribute({"boxed"}, list({attr("boxed", integer())})),
               Attr_helper::Error);
}

TEST_F(Attributes, Flags) {
  struct {
    bool (*flag)(const attributes&);
    const char* name;
  } flags[] = {
      {B::warn_on_literal_pattern, "warn_on_literal_pattern"},
      {B::explicit_arity, "explicit_arity"},
      {B::immediate, "immediate"},
      {B::immediate64, "immediate64"},
      {B::has_unboxed, "unboxed"},
      {B::has_boxed, "boxed"},
  };
  for (const auto& f : flags) {
    // A `std::string`, so that prefixes and suffixes can be joined to it with `+`.
    const std::string name = f.name;
    EXPECT_TRUE(f.flag(list({attr("other"), attr(name)}))) << name;
    // Payloads are not looked at, and repetitions are allowed.
    EXPECT_TRUE(f.flag(list({attr("tavik." + name, integer()), attr(name)}))) << name;
    EXPECT_FALSE(f.flag({})) << name;
    // Near misses: the prefix with an underscore for the dot, the prefix given twice, and a
    // trailing character. One `tavik.` may be left off or written, and the rest must match
    // exactly.
    EXPECT_FALSE(f.flag(list({attr("tavik_" + name)}))) << name;
    EXPECT_FALSE(f.flag(list({attr("tavik.tavik." + name)}))) << name;
    EXPECT_FALSE(f.flag(list({attr(name + "_")}))) << name;
  }
  // These names contain one another, so a match on a prefix or a suffix would confuse them.
  EXPECT_FALSE(B::immediate(list({attr("immediate64")})));
  EXPECT_FALSE(B::immediate64(list({attr("immediate")})));
  EXPECT_FALSE(B::has_boxed(list({attr("unboxed")})));
}

// ---- alerts ----

std::string show(const B::alerts& m) {
  // Writes the map in its own iteration order, so the expected texts check the order of the kinds
  // as well: `b` declared before `a` still shows as `[a: ][b: x]`.
  std::string out;
  m.iter([&](const std::string& kind, const std::string& message) {
    out += "[" + kind + ": " + message + "]";
  });
  return out;
}

TEST_F(Attributes, AlertsOfAttributes) {
  // Messages of one kind are joined by a newline if both have text: `A` and `B` give `A\nB`. An
  // empty message adds neither text nor newline, whichever comes first. A payload that is not a
  // string counts as an empty message for `deprecated`, while a dotted kind in `alert` declares
  // nothing.
  struct {
    const char* what;
    attributes attrs;
    std::string expected;
  } cases[] = {
      {"deprecated without payload", list({attr("deprecated")}), "[deprecated: ]"},
      {"deprecated with an integer", list({attr("tavik.deprecated", integer())}),
       "[deprecated: ]"},
      {"two messages", list({attr("deprecated", string("A")), attr("tavik.deprecated", string("B"))}),
       "[deprecated: A\nB]"},
      {"empty then B", list({attr("deprecated"), attr("deprecated", string("B"))}),
       "[deprecated: B]"},
      {"A then empty", list({attr("deprecated", string("A")), attr("deprecated")}),
       "[deprecated: A]"},
      {"kinds in increasing order",
       list({attr("alert", alert("b", "x")), attr("tavik.alert", alert("a"))}), "[a: ][b: x]"},
      {"alert settings declare no alert", list({attr("alert", string("-all"))}), ""},
      {"a dotted kind", list({attr("alert", alert("A.b"))}), ""},
      {"other attributes", list({attr("deprecated_mutable", string("A")), attr("warning")}), ""},
  };
  for (const auto& c : cases) EXPECT_EQ(show(B::alerts_of_attrs(c.attrs)), c.expected) << c.what;
}

TEST_F(Attributes, AlertsAtTheHeadOfAUnit) {
  auto floating = [&](const attribute* a) { return b.item(b.a.make(Pstr_attribute{.attr = a})); };
  // The expression `e` ends the head of the unit, so the second `deprecated` with message `B` does
  // not belong to the unit's alerts.
  structure str = b.a.make_list({floating(attr("deprecated", string("A"))),
                                 floating(attr("alert", alert("x"))), b.eval(b.ident("e")),
                                 floating(attr("deprecated", string("B")))});
  EXPECT_EQ(show(B::alerts_of_str(str)), "[deprecated: A][x: ]");
  auto sig_floating = [&](const attribute* a) {
    return b.sig_item(b.a.make(Psig_attribute{.attr = a}));
  };
  // Here the type substitution ends the head although its list of declarations is empty, and the
  // alert `x` after it is left out.
  signature sg = b.a.make_list(
      {sig_floating(attr("deprecated", string("A"))),
       b.sig_item(b.a.make(Psig_typesubst{})), sig_floating(attr("alert", alert("x")))});
  EXPECT_EQ(show(B::alerts_of_sig(sg)), "[deprecated: A]");
  EXPECT_EQ(show(B::alerts_of_str({})), "");
}

TEST_F(Attributes, AlertsAreEmittedAtTheUse) {
  // The alerts come out by kind, not in attribute order: `deprecated` precedes `zz` although it is
  // listed last. Having no message, it prints the name `f` without a further line.
  B::check_alerts(at("use"), list({attr("alert", alert("zz", "x")), attr("deprecated")}), "f");
  EXPECT_EQ(printed(), file("use") + "Alert deprecated: f\n" + file("use") + "Alert zz: f\nx\n");

  // The inclusion form reports the kinds the specification lacks, whatever the messages.
  B::check_alerts_inclusion(written("def"), written("spec"), at("here"),
                            list({attr("deprecated", string("A")), attr("alert", alert("k", "m"))}),
                            list({attr("deprecated", string("other"))}), "v");
  // `deprecated` is on both sides and stays silent even though the messages differ; `k` is missing
  // from the specification and is reported. The definition and the specification follow because
  // `written` marks their locations as not ghost.
  EXPECT_EQ(printed(), file("here") + "Alert k: v\nm\n" + file("def") + "  Definition\n" +
                           file("spec") + "  Expected signature\n");
}

TEST_F(Attributes, DeprecatedMutation) {
  // The first attribute supplies the message and the second is ignored, so `A` is printed alone.
  // Plain `deprecated` would have joined the two.
  attributes twice = list({attr("deprecated_mutable", string("A")),
                           attr("tavik.deprecated_mutable", string("B"))});
  B::check_deprecated_mutable(at("use"), twice, "f");
  EXPECT_EQ(printed(), file("use") + "Alert deprecated: mutating field f\nA\n");
  // A payload that is not a string still marks the field as deprecated, just without a message
  // line.
  B::check_deprecated_mutable(at("use"), list({attr("deprecated_mutable", integer())}), "f");
  EXPECT_EQ(printed(), file("use") + "Alert deprecated: mutating field f\n");
  B::check_deprecated_mutable(at("use"), list({attr("deprecated")}), "f");
  EXPECT_EQ(printed(), "");

  // The specification has the attribute too, in its prefixed form and without a message. Its
  // presence is enough to silence the report.
  B::check_deprecated_mutable_inclusion(written("def"), written("spec"), at("here"), twice,
                                        list({attr("tavik.deprecated_mutable")}), "f");
  EXPECT_EQ(printed(), "");
  B::check_deprecated_mutable_inclusion(written("def"), written("spec"), at("here"), twice, {}, "f");
  EXPECT_EQ(printed(), file("here") + "Alert deprecated: mutating field f\nA\n" + file("def") +
                           "  Definition\n" + file("spec") + "  Expected signature\n");
}

TEST_F(Attributes, MisplacedAlerts) {
  // The warning quotes the name as it was written, prefix included. The alert with the dotted kind
  // declares no alert, so it is passed over here; its malformed payload is covered by the test of
  // warning attributes.
  B::check_no_alert(list({attr("tavik.deprecated", nullptr, "a1"), attr("other"),
                          attr("alert", alert("A.b")), attr("alert", alert("k"), "a2")}));
  EXPECT_EQ(printed(),
            file("a1") +
                "Warning 53 [misplaced-attribute]: the \"tavik.deprecated\" attribute cannot "
                "appear in this context\n" +
                file("a2") +
                "Warning 53 [misplaced-attribute]: the \"alert\" attribute cannot appear in this "
                "context\n");
}

// ---- warning attributes ----

TEST_F(Attributes, WarningAttributes) {
  // The report is expected at `attr`, the default location of the attributes in this test, and not
  // at the item inside the payload.
  auto illegal = [&](std::string_view name, std::string_view why) {
    return file("attr") + "Warning 47 [attribute-payload]: illegal payload for attribute '" +
           std::string(name) + "'.\n" + std::string(why) + "\n";
  };
  // The tree of `k ~l:"m"`, built by hand to attach a label. The cast gives the pair the base
  // pointer type that the argument list holds; otherwise it would be deduced as a pointer to
  // `Labelled`.
  const expression* labelled_arg = b.exp(b.a.make(Pexp_apply{
      .fn = b.ident("k"),
      .args = b.a.make_list({std::pair{
          static_cast<const Asttypes::arg_label*>(b.a.make(Asttypes::Labelled{.name = b.s("l")})),
          b.str("m")}})}));
  // Silence is a result too: `ppwarning` without a string and `deprecated` with an integer print
  // nothing, whereas `warning` and `warnerror` insist on a string. `ppwarning` is reported at its
  // payload, the other messages at the attribute. In the outdated form a lowercase letter switches
  // a warning off, so `ab` is rewritten as `-a-b`.
  struct {
    const char* what;
    const attribute* attr;
    std::string expected;
  } cases[] = {
      {"warning without a string", attr("warning", integer()),
       illegal("warning", "A single string literal is expected")},
      {"warnerror without payload", attr("tavik.warnerror"),
       illegal("tavik.warnerror", "A single string literal is expected")},
      {"an ill-formed specification", attr("warning", string("+z!")),
       illegal("warning", "Ill-formed list of warnings")},
      {"an outdated specification", attr("warning", string("ab")),
       file("attr") +
           "Alert tavik_deprecated_cli: Setting a warning with a sequence of lowercase or "
           "uppercase letters,\nlike 'ab', is deprecated.\nUse the equivalent signed form: "
           "-a-b.\nHint: Enabling or disabling a warning by its mnemonic name requires a + or - "
           "prefix.\n"},
      {"alert settings", attr("alert", string("-deprecated")), ""},
      {"ill-formed alert settings", attr("alert", string("+")),
       illegal("alert", "Ill-formed list of alert settings")},
      {"the reserved alert name", attr("tavik.alert", alert("all")),
       illegal("tavik.alert", "The alert name 'all' is reserved")},
      {"a dotted alert name", attr("alert", alert("A.b")), illegal("alert", "Invalid payload")},
      {"a labelled message", attr("alert", of(labelled_arg)), illegal("alert", "Invalid payload")},
      {"two messages",
       attr("alert", of(b.apply(b.ident("k"), {b.str("m"), b.str("n")}, b.l))),
       illegal("alert", "Invalid payload")},
      {"an alert declaration", attr("alert", alert("k", "m")), ""},
      {"ppwarning", attr("ppwarning", of(b.str("Careful"), "payload")),
       file("payload") + "Warning 22 [preprocessor]: Careful\n"},
      {"ppwarning without a string", attr("tavik.ppwarning", integer()), ""},
      {"deprecated", attr("deprecated", integer()), ""},
  };
  for (const auto& c : cases) {
    // Some rows change the global warning state, such as the one with `-deprecated`. Saving and
    // restoring it around each row keeps the table independent of its order.
    Warnings::state saved = Warnings::backup();
    B::warning_attribute(c.attr);
    EXPECT_EQ(printed(), c.expected) << c.what;
    Warnings::restore(saved);
  }
  B::warning_attribute({.ppwarning = false}, attr("ppwarning", string("Careful")));
  EXPECT_EQ(printed(), "");

  // The specifications change the warning state: the enabled set, the error set, the alerts.
  const Warnings::Unused_var unused{.name = "x"};
  // Number 26 is the warning that `Unused_var` belongs to, which is why a specification naming 26
  // changes the answers for `unused`.
  B::warning_attribute(attr("warning", string("-26")));
  EXPECT_FALSE(Warnings::is_active(unused));
  // Nothing is restored between these calls, so `is_error` is asked after `-26` has already been
  // applied.
  B::warning_attribute(attr("tavik.warnerror", string("+26")));
  EXPECT_TRUE(Warnings::is_error(unused));
  B::warning_attribute(attr("alert", string("-deprecated")));
  EXPECT_FALSE(Warnings::alert_is_active({.kind = "deprecated"}));
}

TEST_F(Attributes, WarningScopesRestoreTheState) {
  const Warnings::Unused_var unused{.name = "x"};
  // The checks after each scope expect the warning to be active again, which says something about
  // restoring only if it was active to begin with.
  ASSERT_TRUE(Warnings::is_active(unused));
  attributes off = list({attr("warning", string("-26")), attr("alert", string("-all"))});
  // Called inside the scope bodies to show that both attributes have taken effect by the time the
  // body runs.
  auto inside = [&] {
    EXPECT_FALSE(Warnings::is_active(unused));
    EXPECT_FALSE(Warnings::alert_is_active({.kind = "deprecated"}));
  };

  // The result of the body is passed through as the result of the scope.
  EXPECT_EQ(B::warning_scope(off, [&] {
              inside();
              return 42;
            }),
            42);
  EXPECT_TRUE(Warnings::is_active(unused));
  EXPECT_TRUE(Warnings::alert_is_active({.kind = "deprecated"}));

  // Leaving by an exception restores the state as a normal return does, and the exception still
  // reaches the caller.
  EXPECT_THROW(B::warning_scope(off,
                                [&] {
                                  inside();
                                  throw std::runtime_error("out");
                                }),
               std::runtime_error);
  EXPECT_TRUE(Warnings::is_active(unused));
  EXPECT_TRUE(Warnings::alert_is_active({.kind = "deprecated"}));

  // Changes made directly inside the scope end with it; scopes nest.
  B::warning_scope({}, [&] {
    // The list of the outer scope is empty, yet the scope saves the state all the same, so this
    // direct change ends with it.
    B::warning_attribute(attr("warning", string("-26")));
    B::warning_scope(list({attr("warning", string("+26"))}),
                     [&] { EXPECT_TRUE(Warnings::is_active(unused)); });
    // The inner scope had switched the warning on. Its end brings back the state at its start,
    // where `-26` was in force, and not the state before the outer scope.
    EXPECT_FALSE(Warnings::is_active(unused));
  });
  EXPECT_TRUE(Warnings::is_active(unused));

  // The attributes apply last first, so the first one wins.
  B::warning_scope(list({attr("warning", string("-26")), attr("tavik.warning", string("+26"))}),
                   [&] { EXPECT_FALSE(Warnings::is_active(unused)); });
  // With the list reversed the result is reversed as well. `+26` has the prefixed name in both
  // lists, so the position decides and not the spelling.
  B::warning_scope(list({attr("tavik.warning", string("+26")), attr("warning", string("-26"))}),
                   [&] { EXPECT_TRUE(Warnings::is_active(unused)); });

  // The ppwarning flag reaches the attributes.
  B::warning_scope({.ppwarning = false}, list({attr("ppwarning", string("Careful"))}), [] {});
  EXPECT_EQ(printed(), "");
}

// ---- the error extension ----

TEST_F(Attributes, ErrorExtension) {
  // The location goes on the name of the extension, and that is where the reports below point.
  auto ext = [&](std::string_view name, std::string_view where,
                 std::vector<const structure_item*> items) {
    return extension{b.name(name, written(where)), b.pstr(items)};
  };
  auto ext_item = [&](const extension& e) { return b.item(b.a.make(Pstr_extension{.ext = e})); };
  auto eval_string = [&](std::string_view text) { return b.eval(b.str(text)); };
  auto report = [&](const extension& e) {
    std::string out;
    Format::formatter f(out);
    // `error_of_extension` returns a report and prints nothing itself, so the text is rendered
    // here into a string of its own.
    Location::print_report(f, B::error_of_extension(e));
    Format::pp_print_flush(f);
    return out;
  };
  // Expected twice in the last row: for the inner `tavik.error` whose payload is not a string, at
  // its own location, and for the plain expression `x`, which is no extension and is reported at
  // the outer one.
  const std::string sub_syntax = "  Invalid syntax for sub-message of extension 'tavik.error'.\n";
  // A long message is broken between words, and the continuation is indented by seven columns, the
  // width of `Error: `. The first line has 70 characters; one more word, ` seventy-eight`, would
  // bring it to 84. Sub-messages keep their order, are indented by two, and may each be an error
  // of their own without spoiling the main message.
  struct {
    const char* what;
    extension e;
    std::string expected;
  } cases[] = {
      {"another extension", ext("foo", "ext", {}),
       file("ext") + "Error: Uninterpreted extension 'foo'.\n"},
      {"not a string", ext("error", "ext", {b.eval(b.int_("1"))}),
       file("ext") + "Error: Invalid syntax for extension 'error'.\n"},
      {"a string", ext("error", "ext", {eval_string("Broken here")}),
       file("ext") + "Error: Broken here\n"},
      {"a long string flows",
       ext("error", "ext",
           {eval_string("This message is long enough that it does not fit on one line of "
                        "seventy-eight characters")}),
       file("ext") +
           "Error: This message is long enough that it does not fit on one line of\n"
           "       seventy-eight characters\n"},
      {"sub-messages",
       ext("tavik.error", "ext",
           {eval_string("Main"), ext_item(ext("foo", "foo", {})),
            ext_item(ext("error", "inner", {eval_string("Inner")})),
            ext_item(ext("tavik.error", "inner", {b.eval(b.int_("1"))})), b.eval(b.ident("x"))}),
       file("ext") + "Error: Main\n" + file("foo") + "  Uninterpreted extension 'foo'.\n" +
           file("inner") + "  Inner\n" + file("inner") + sub_syntax + file("ext") + sub_syntax},
  };
  for (const auto& c : cases) EXPECT_EQ(report(c.e), c.expected) << c.what;
  // An empty payload gives no report at all but an exception, so this case cannot be a row of the
  // table.
  EXPECT_THROW(B::error_of_extension(ext("error", "ext", {})), Warnings::Errors);
  // The payload has one item, but a floating attribute rather than a string, and gets the same
  // syntax error as the integer above.
  EXPECT_EQ(report(ext("error", "ext", {b.item(b.a.make(Pstr_attribute{.attr = attr("a")}))})),
            file("ext") + "Error: Invalid syntax for extension 'error'.\n");
}

}  // namespace
}  // namespace tavik::Parsetree
