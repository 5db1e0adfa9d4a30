/*
 * Checks how attributes written in source text are read, applied to functions, removed from call
 * sites and modules, and reported when misplaced, doubled or badly formed. Each test parses real
 * attribute text, gives the result to Translattribute and compares the returned value or term with
 * the expected one. The warnings raised on the way are gathered in the fixture and compared as a
 * list. Reading that list also empties it, so the order of the checks matters and each comparison
 * covers only what happened since the one before.
 */
#include "tavik/lambda/translattribute.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tavik/lambda/printlambda.h"
#include "tavik/parsing/ast_helper.h"
#include "tavik/parsing/location.h"
#include "tavik/parsing/parse.h"
#include "tests/lambda/terms.h"
#include "tests/support/global_state.h"
#include "tavik/typing/types/path.h"
#include "tavik/typing/types/predef.h"
#include "tavik/typing/types/typing_arena.h"
#include "tavik/utils/clflags.h"
#include "tavik/utils/format.h"
#include "tavik/utils/lexing.h"

namespace tavik {
namespace {

using namespace Lambda;
namespace TA = Translattribute;

class Attributes : public test::Fresh_state {
 protected:
  void SetUp() override {
    test::Fresh_state::SetUp();
    Clflags::unique_ids = false;
    Location::warning_formatter = &warnings_;
    Location::input_name = "a.qx";
  }
  // The global formatter pointer refers to a member of this fixture, so it must be set back before
  // the fixture is destroyed.
  void TearDown() override { Location::warning_formatter = &Format::err_formatter(); }

  // The attributes of `x` followed by the given attribute text, "[@inline never]".
  TA::attributes attrs(const std::string& text) {
    // The attributes need an expression to hang on, and the variable x is the smallest one. Empty
    // text parses as plain x and gives an empty list.
    Lexing::lexbuf lb = Lexing::from_string("x " + text);
    return Parse::expression(lb)->pexp_attributes;
  }
  // The warnings printed since the last call, one "<number> [<name>]: <text>" per warning.
  std::vector<std::string> warnings() {
    // Text still held in the formatter would be missed by the search below.
    Format::pp_print_flush(warnings_);
    std::vector<std::string> r;
    size_t at = 0;
    while ((at = warning_text_.find("Warning ", at)) != std::string::npos) {
      // A warning runs up to the next file heading, and the heading itself is dropped. For the
      // text Warning 53 [n]: t followed by a new heading, the entry is 53 [n]: t.
      size_t end = warning_text_.find("\nFile ", at);
      // No heading follows the last warning, so it runs to the end of the text, less the final
      // newline.
      if (end == std::string::npos) end = warning_text_.size() - 1;
      // The 8 skips the word Warning and the space after it, so that an entry begins with the
      // number.
      r.push_back(warning_text_.substr(at + 8, end - at - 8));
      // The search goes on from the end of this entry, which lies past its own match, so the loop
      // always advances.
      at = end;
    }
    warning_text_.clear();
    return r;
  }
  const lambda* fn(function_attribute a = default_function_attribute()) {
    return test::fun({Ident::create_local("p")}, test::cint(0), a);
  }
  // The term must be a function, as the cast to Lfunction is made without a test. The attributes
  // come back as a copy.
  static function_attribute attr_of(const lambda* l) { return as<Lfunction>(l)->fn.attr; }
  // The type is int whatever the description and the environment is null, so the node suits only
  // code that looks at the description and the attributes.
  const Typedtree::expression* typed(const Typedtree::expression_desc* d, TA::attributes a) {
    return arena_.make(Typedtree::expression{.exp_desc = d,
                                             .exp_loc = Location::none,
                                             .exp_extra = {},
                                             .exp_type = Predef::type_int,
                                             .exp_env = nullptr,
                                             .exp_attributes = a});
  }
  const Typedtree::expression* constant(TA::attributes a) {
    return typed(arena_.make(Typedtree::Texp_constant{.value = Asttypes::Const_int{1}}), a);
  }

  Arena arena_;
  // Typed terms and parsed attributes share one arena, each layer through its own scope. Members
  // are destroyed in reverse order, so both scopes end before the arena does.
  Typing_arena::scope in_arena_{arena_};
  Ast_helper::arena_scope in_parse_arena_{arena_};
  std::string warning_text_;
  // Writes into warning_text_, which therefore has to be declared before it.
  Format::formatter warnings_{warning_text_};
  const Location::t loc_ = Location::in_file("a.qx");
};

TEST_F(Attributes, Values) {
  // One row holds the source text and the value that each of three getters must give for it.
  struct row {
    const char* text;
    inline_attribute inl;
    local_attribute local;
    poll_attribute poll;
  };
  using enum local_attribute;
  using enum poll_attribute;
  // The rows cover names with and without the tavik prefix and payloads left empty. An empty
  // payload means always for inline and local, but leaves poll at its default. The maybe of local
  // is accepted and gives the default value.
  const row rows[] = {
      {"", Default_inline{}, Default_local, Default_poll},
      {"[@inline] [@local] [@poll]", Always_inline{}, Always_local, Default_poll},
      {"[@inline never] [@local never] [@poll error]", Never_inline{}, Never_local, Error_poll},
      {"[@tavik.inline always] [@tavik.local always]", Always_inline{}, Always_local, Default_poll},
      {"[@inline hint] [@local maybe] [@tavik.poll error]", Hint_inline{}, Default_local, Default_poll},
  };
  // Every getter sees the whole list, so it must pick out its own attribute and pass over the
  // others.
  for (const row& r : rows) {
    TA::attributes a = attrs(r.text);
    EXPECT_EQ(TA::get_inline_attribute(a), r.inl) << r.text;
    EXPECT_EQ(TA::get_local_attribute(a), r.local) << r.text;
    EXPECT_EQ(TA::get_poll_attribute(a), r.poll) << r.text;
    EXPECT_EQ(TA::get_specialise_attribute(a), specialise_attribute::Default_specialise);
  }
  // All payloads in the table are legal, so none of them may warn, not even the empty poll.
  EXPECT_EQ(warnings(), std::vector<std::string>{});
  // Unreadable payloads and other identifiers.
  EXPECT_EQ(TA::get_inline_attribute(attrs("[@inline sometimes]")), inline_attribute(Default_inline{}));
  EXPECT_EQ(TA::get_local_attribute(attrs("[@local 3]")), Default_local);
  // Capitals count: Error is refused where error is accepted.
  EXPECT_EQ(TA::get_poll_attribute(attrs("[@poll Error]")), Default_poll);
  // A refused payload does not stop the reading. The getter warns and falls back to its default,
  // and the three warnings come in the order of the three calls.
  EXPECT_EQ(warnings(),
            (std::vector<std::string>{
                "47 [attribute-payload]: illegal payload for attribute 'inline'.\n"
                "It must be either 'never', 'always', 'hint' or empty",
                "47 [attribute-payload]: illegal payload for attribute 'local'.\n"
                "It must be either 'never', 'always', 'maybe' or empty",
                "47 [attribute-payload]: illegal payload for attribute 'poll'.\n"
                "It must be either 'error' or empty"}));
  // Two of a kind: warning 54 at the second, and none counts.
  EXPECT_EQ(TA::get_inline_attribute(attrs("[@inline never] [@tavik.inline]")),
            inline_attribute(Default_inline{}));
  // The name is printed as it was written on the second attribute, prefix included.
  EXPECT_EQ(warnings(), (std::vector<std::string>{
                            "54 [duplicated-attribute]: the \"tavik.inline\" attribute is used more "
                            "than once on this expression"}));
}

TEST_F(Attributes, FunctionAttributes) {
  // Set, replacing a value with warning 54; on other terms and stubs, warning 53.
  function_attribute hinted = default_function_attribute();
  // Giving the function a value beforehand makes the parsed attribute the second one, although the
  // text holds only one.
  hinted.inline_ = Hint_inline{};
  EXPECT_EQ(attr_of(TA::add_function_attributes(fn(hinted), loc_, attrs("[@inline never]"))).inline_,
            inline_attribute(Never_inline{}));
  EXPECT_EQ(warnings(), (std::vector<std::string>{
                            "54 [duplicated-attribute]: the \"inline\" attribute is used more than "
                            "once on this expression"}));
  const lambda* not_fn = test::cint(1);
  // Comparing pointers shows that the very same term comes back, not a rebuilt copy.
  EXPECT_EQ(TA::add_function_attributes(not_fn, loc_, attrs("[@inline]")), not_fn);
  // A stub is a function term too, so it is its attribute record that makes local misplaced here.
  const lambda* stub = fn(default_stub_attribute());
  EXPECT_EQ(TA::add_function_attributes(stub, loc_, attrs("[@local]")), stub);
  EXPECT_EQ(warnings(),
            (std::vector<std::string>{"53 [misplaced-attribute]: the \"inline\" attribute cannot appear in this context",
                                      "53 [misplaced-attribute]: the \"local\" attribute cannot appear in this context"}));
  // Local always with inline always.
  function_attribute a = attr_of(TA::add_function_attributes(fn(), loc_, attrs("[@inline] [@local]")));
  EXPECT_EQ(a.inline_, inline_attribute(Always_inline{}));
  EXPECT_EQ(a.local, local_attribute::Always_local);
  // The two settings overlap, so the pair is reported under the joint name local/inline. The
  // values checked above show that both are stored all the same.
  EXPECT_EQ(warnings(), (std::vector<std::string>{
                            "54 [duplicated-attribute]: the \"local/inline\" attribute is used more "
                            "than once on this expression"}));
  // Poll error comes last: its checks see the values set before, then it forces never.
  a = attr_of(TA::add_function_attributes(fn(), loc_, attrs("[@inline] [@poll error]")));
  // The inline value goes from default to always, draws warning 55 from the poll check and ends as
  // never. Local ends as never too, though the text did not mention it.
  EXPECT_EQ(a.poll, poll_attribute::Error_poll);
  EXPECT_EQ(a.inline_, inline_attribute(Never_inline{}));
  EXPECT_EQ(a.local, local_attribute::Never_local);
  EXPECT_EQ(warnings(), (std::vector<std::string>{
                            "55 [inlining-impossible]: Cannot inline: [@poll error] is incompatible "
                            "with inlining"}));
  // The same check from the side of local: the message now speaks of local function optimization,
  // and inline causes none because it was still at its default.
  a = attr_of(TA::add_function_attributes(fn(), loc_, attrs("[@local always] [@poll error]")));
  EXPECT_EQ(warnings(), (std::vector<std::string>{
                            "55 [inlining-impossible]: Cannot inline: [@poll error] is incompatible "
                            "with local function optimization"}));
  // An empty poll payload has no effect.
  EXPECT_EQ(attr_of(TA::add_function_attributes(fn(), loc_, attrs("[@poll]"))), default_function_attribute());
  // tail_mod_cons, whatever its payload, on stubs too; twice counts as one.
  EXPECT_TRUE(attr_of(TA::add_function_attributes(stub, loc_, attrs("[@tail_mod_cons 42] [@tail_mod_cons]")))
                  .tail_mod_cons);
  // The prefixed spelling is recognised, and a term that is not a function comes back unchanged
  // with a warning.
  EXPECT_EQ(TA::add_tmc_attribute(not_fn, loc_, attrs("[@tavik.tail_mod_cons]")), not_fn);
  function_attribute tmc = default_function_attribute();
  tmc.tail_mod_cons = true;
  // Only the warning matters here, so the result is dropped. The mark was already on the function,
  // which counts as a duplicate, unlike two marks in one attribute text.
  TA::add_tmc_attribute(fn(tmc), loc_, attrs("[@tail_mod_cons]"));
  // Two entries in all: the first from the constant, the second from the function already marked.
  // The stub with the doubled attribute added none.
  EXPECT_EQ(warnings(),
            (std::vector<std::string>{
                "53 [misplaced-attribute]: the \"tail_mod_cons\" attribute cannot appear in this context",
                "54 [duplicated-attribute]: the \"tail_mod_cons\" attribute is used more than once on this expression"}));
}

TEST_F(Attributes, CallSites) {
  // The getter takes an expression and gives back a pair, the value read and the expression
  // without the attribute. A constant is enough to carry the text.
  auto tailcall = [&](const char* text) { return TA::get_tailcall_attribute(constant(attrs(text))); };
  struct row {
    const char* text;
    tailcall_attribute value;
  };
  const row rows[] = {
      {"", Default_tailcall{}},
      {"[@tailcall]", Tailcall_expected{true}},
      {"[@tavik.tailcall true]", Tailcall_expected{true}},
      {"[@tailcall false]", Tailcall_expected{false}},
      {"[@tailcall 3]", Default_tailcall{}},
  };
  for (const row& r : rows) {
    auto [v, e] = tailcall(r.text);
    EXPECT_EQ(v, r.value) << r.text;
    // The attribute is taken off in every row, even where its payload 3 was refused and the
    // default was used.
    EXPECT_TRUE(e->exp_attributes.empty());
  }
  // One warning for five rows: only the integer payload is illegal.
  EXPECT_EQ(warnings(), (std::vector<std::string>{
                            "47 [attribute-payload]: illegal payload for attribute 'tailcall'.\n"
                            "Only an optional boolean literal is supported."}));
  // Two: warning 54, the first one's value, both removed, the others kept.
  auto [v, e] = tailcall("[@tailcall false] [@inline] [@tailcall]");
  // The two marks disagree, false against an empty payload that means true, so the result shows
  // which one was used.
  EXPECT_EQ(v, tailcall_attribute(Tailcall_expected{false}));
  ASSERT_EQ(e->exp_attributes.size(), 1u);
  EXPECT_EQ(e->exp_attributes[0]->attr_name.txt, "inline");
  // This also empties the gathered text, so the list compared at the end of the test starts after
  // this point.
  EXPECT_EQ(warnings().size(), 1u);

  auto [inl, e2] = TA::get_and_remove_inlined_attribute(constant(attrs("[@inlined hint] [@specialised]")));
  // Removing inlined must leave specialised in place, which is why one attribute remains.
  EXPECT_EQ(inl, inline_attribute(Hint_inline{}));
  ASSERT_EQ(e2->exp_attributes.size(), 1u);
  auto [spec, e3] = TA::get_and_remove_specialised_attribute(e2);
  EXPECT_EQ(spec, specialise_attribute::Default_specialise);
  // Nothing was removed, so the same node comes back instead of a copy.
  EXPECT_EQ(e3, e2);
  // The specialisation attribute stays, and is misplaced on a call.
  TA::check_attribute(e3, e3->exp_attributes[0]);
  // The node has no cases and is there for its form: a function expression is a place where
  // inline, poll and local may stand.
  const Typedtree::expression* function = typed(
      arena_.make(Typedtree::Texp_function{.label = constant_node<Asttypes::Nolabel>(),
                                           .param = Ident::create_local("p"),
                                           .cases = {},
                                           .partial = Typedtree::partial::Total}),
      attrs("[@inline] [@poll error] [@local]"));
  for (auto* a : function->exp_attributes) TA::check_attribute(function, a);
  // The attribute is passed apart from the expression. The constant itself carries none, and its
  // form is what makes poll misplaced.
  TA::check_attribute(constant({}), attrs("[@poll error]")[0]);
  // The three attributes on the function do not show up, so they were accepted. The two entries
  // come from the specialised mark and from poll on the constant.
  EXPECT_EQ(warnings(),
            (std::vector<std::string>{"53 [misplaced-attribute]: the \"specialised\" attribute cannot appear in this context",
                                      "53 [misplaced-attribute]: the \"poll\" attribute cannot appear in this context"}));
}

TEST_F(Attributes, ModuleExpressions) {
  // Types and environment are null, so the node suits only code that reads the description, the
  // attributes and the location.
  auto module = [&](const Typedtree::module_expr_desc* d, TA::attributes a) {
    return arena_.make(Typedtree::module_expr{
        .mod_desc = d, .mod_loc = Location::none, .mod_type = nullptr, .mod_env = nullptr, .mod_attributes = a});
  };
  auto ident = [&](TA::attributes a) {
    return module(arena_.make(Typedtree::Tmod_ident{.path = Path::ident(Ident::create_local("M")), .lid = {}}), a);
  };
  // Wraps a module in a constraint, so that an attribute can stand on the outer expression, on the
  // inner one or on both.
  auto constraint = [&](const Typedtree::module_expr* inner, TA::attributes a) {
    return module(arena_.make(Typedtree::Tmod_constraint{.mod = inner, .mty = nullptr, .constraint = nullptr,
                                                         .coercion = nullptr}),
                  a);
  };
  // The inner expression's attribute when the outer one is absent; both removed.
  auto [v, m] = TA::get_and_remove_inlined_attribute_on_module(constraint(ident(attrs("[@inlined never]")), {}));
  EXPECT_EQ(v, inline_attribute(Never_inline{}));
  // Taking the attribute off the inner module means that the constraint around it is rebuilt, so
  // the check goes through the returned expression.
  EXPECT_TRUE(as<Typedtree::Tmod_constraint>(m->mod_desc)->mod->mod_attributes.empty());
  auto [w, m2] = TA::get_and_remove_inlined_attribute_on_module(
      constraint(ident(attrs("[@inlined never]")), attrs("[@inlined hint]")));
  // The outer hint wins over the inner never.
  EXPECT_EQ(w, inline_attribute(Hint_inline{}));
  EXPECT_TRUE(m2->mod_attributes.empty());
  // The inner attribute lost the choice but is removed as well, so it cannot be found again later.
  EXPECT_TRUE(as<Typedtree::Tmod_constraint>(m2->mod_desc)->mod->mod_attributes.empty());
  // inline on a module that is not a functor, inlined anywhere: misplaced.
  const Typedtree::module_expr* plain = ident(attrs("[@inline] [@tavik.inlined]"));
  // A module path is not a functor, which is what makes inline misplaced on it.
  for (auto* a : plain->mod_attributes) TA::check_attribute_on_module(plain, a);
  // Each name is printed as written, so the prefix shows only in the second entry.
  EXPECT_EQ(warnings(),
            (std::vector<std::string>{"53 [misplaced-attribute]: the \"inline\" attribute cannot appear in this context",
                                      "53 [misplaced-attribute]: the \"tavik.inlined\" attribute cannot appear in this context"}));
}

}  // namespace
}  // namespace tavik
