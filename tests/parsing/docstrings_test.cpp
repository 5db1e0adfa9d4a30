// Documentation comments: how lookups change a comment's states, and what a suspension does.
#include "parsing/docstrings.h"

#include <gtest/gtest.h>

#include "tests/support/global_state.h"

namespace tavik {
namespace {

using namespace Docstrings;

class Docstrings_test : public test::Fresh_state {
 protected:
  static Lexing::position pos(int64_t offset) { return {interned_string("a.qx"), 1, 0, offset}; }

  static docstring* comment(const char* body) {
    docstring* d = docstring_of(body, Location::none);
    register_(d);
    return d;
  }

  static std::string states(const docstring* d) {
    static const char* const attachments[] = {"Not_attached", "Attached_as_info",
                                              "Attached_as_docs"};
    static const char* const associations[] = {"Unassociated", "Associated_once",
                                               "Associated_many"};
    return std::string(attachments[static_cast<int>(d->attachment)]) + " " +
           associations[static_cast<int>(d->association)];
  }
};

// One comment filed after one token and before the next, looked up in several ways: the states
// it ends in.
TEST_F(Docstrings_test, LookupsAndStates) {
  struct {
    const char* what;
    void (*lookups)(const Lexing::position& end, const Lexing::position& start);
    const char* states;
  } const cases[] = {
      {"nothing", [](const Lexing::position&, const Lexing::position&) {},
       "Not_attached Unassociated"},
      {"post docs", [](const Lexing::position& e, const Lexing::position&) { get_post_docs(e); },
       "Attached_as_docs Associated_once"},
      {"post and pre docs",
       [](const Lexing::position& e, const Lexing::position& s) {
         get_post_docs(e);
         get_pre_docs(s);
       },
       "Attached_as_docs Associated_many"},
      {"marked only", [](const Lexing::position&, const Lexing::position& s) { mark_pre_docs(s); },
       "Not_attached Associated_once"},
      {"docs, then info",
       [](const Lexing::position& e, const Lexing::position& s) {
         get_pre_docs(s);
         get_pre_docs(s);
         get_info(e);
       },
       "Attached_as_info Associated_many"},
      {"info", [](const Lexing::position& e, const Lexing::position&) { get_info(e); },
       "Attached_as_info Unassociated"},
      {"text", [](const Lexing::position& e, const Lexing::position&) { get_post_text(e); },
       "Attached_as_docs Unassociated"},
      {"a lookup elsewhere",
       [](const Lexing::position&, const Lexing::position&) { get_post_docs(pos(99)); },
       "Not_attached Unassociated"},
  };
  for (const auto& c : cases) {
    init();
    docstring* d = comment("");  // an empty body is looked up like any other
    set_post_docstrings(pos(1), {d});
    set_pre_docstrings(pos(2), {d});
    c.lookups(pos(1), pos(2));
    EXPECT_EQ(states(d), c.states) << c.what;
  }
}

TEST_F(Docstrings_test, TakingSkipsInfoComments) {
  docstring* info = comment("info");
  docstring* docs = comment("docs");
  set_post_docstrings(pos(1), {info, docs});
  EXPECT_EQ(get_info(pos(1)), info);
  // The docs forms and the text forms pass over a comment taken as info.
  EXPECT_EQ(get_post_docs(pos(1)), docs);
  EXPECT_EQ(get_post_text(pos(1)), text{docs});
  EXPECT_EQ(states(info), "Attached_as_info Associated_once");
  // A list of information comments only gives nothing.
  set_pre_docstrings(pos(2), {info});
  EXPECT_EQ(get_pre_docs(pos(2)), std::nullopt);
  EXPECT_EQ(get_info(pos(2)), std::nullopt);  // info reads the post table only
}

TEST_F(Docstrings_test, TablesKeepTheLastListFiled) {
  docstring* a = comment("a");
  docstring* b = comment("b");
  set_floating_docstrings(pos(1), {a});
  set_floating_docstrings(pos(1), {});  // an empty list is not filed
  EXPECT_EQ(get_text(pos(1)), text{a});
  set_floating_docstrings(pos(1), {b, a});
  EXPECT_EQ(get_text(pos(1)), (text{b, a}));
  // Keys are whole positions: another file, line or line start is another key.
  for (Lexing::position other : {Lexing::position{interned_string("b.qx"), 1, 0, 1},
                                 Lexing::position{interned_string("a.qx"), 2, 0, 1},
                                 Lexing::position{interned_string("a.qx"), 1, 1, 1}})
    EXPECT_EQ(get_text(other), text{});
  // Each table is its own.
  set_pre_extra_docstrings(pos(3), {a});
  set_post_extra_docstrings(pos(4), {b});
  EXPECT_EQ(get_pre_extra_text(pos(3)), text{a});
  EXPECT_EQ(get_post_extra_text(pos(4)), text{b});
  EXPECT_EQ(get_text(pos(3)), text{});
  init();
  EXPECT_EQ(get_text(pos(1)), text{});
}

TEST_F(Docstrings_test, SymbolAccessors) {
  docstring* before = comment("before");
  docstring* after = comment("after");
  set_pre_docstrings(pos(1), {before});
  set_post_docstrings(pos(9), {after});
  docs d = symbol_docs({pos(1), pos(9)});
  EXPECT_EQ(d.before, before);
  EXPECT_EQ(d.after, after);
  EXPECT_EQ(rhs_info(pos(9)), after);
  EXPECT_EQ(states(after), "Attached_as_info Associated_once");
}

TEST_F(Docstrings_test, SuspensionsLookUpOnceWhenForced) {
  docstring* d = comment("d");
  set_pre_docstrings(pos(1), {d});
  docs_lazy never = symbol_docs_lazy({pos(1), pos(9)});
  EXPECT_EQ(states(d), "Not_attached Unassociated");  // not forced: nothing marked
  docs_lazy lazy = rhs_docs_lazy(pos(1), pos(9));
  docs_lazy copy = lazy;
  EXPECT_EQ(lazy.force().before, d);
  EXPECT_EQ(copy.force().before, d);  // the same value; the lookup ran once
  EXPECT_EQ(states(d), "Attached_as_docs Associated_once");

  // The lookup happens when forced, not when suspended.
  text_lazy t = symbol_text_lazy(pos(5));
  set_floating_docstrings(pos(5), {d});
  EXPECT_EQ(t.force(), text{d});
  EXPECT_EQ(empty_text_lazy.force(), text{});
  (void)never;
}

}  // namespace
}  // namespace tavik
