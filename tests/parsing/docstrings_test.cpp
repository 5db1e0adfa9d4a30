// Documentation comments: how lookups change a comment's states, and what a suspension does.
#include "tavik/parsing/docstrings.h"

#include <algorithm>
#include <cstdint>
#include <vector>

#include <gtest/gtest.h>

#include "tavik/parsing/location.h"
#include "tavik/parsing/parsetree.h"
#include "tests/support/global_state.h"
#include "tavik/utils/arena.h"
#include "tavik/utils/format.h"
#include "tavik/utils/parsing.h"
#include "tavik/utils/warnings.h"

namespace tavik {
namespace {

using namespace Docstrings;

class Docstrings_test : public test::Fresh_state {
 protected:
  static Lexing::position pos(int32_t offset) { return {interned_string("a.qx"), 1, 0, offset}; }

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

// Every key is found whatever its offset: unknown ones, the edges of the stretches of source the
// tables track, far ones; keys near each other stay apart; a parse sees none of the last one's.
TEST_F(Docstrings_test, KeysAtAnyOffset) {
  const int64_t offsets[] = {-1, 0, 63, 64, 4095, 4096, 1 << 20, (1 << 28) - 1, 1 << 28,
                             int64_t{1} << 40};
  for (int round = 0; round < 2; ++round) {
    init();
    docstring* a = comment("a");
    for (int64_t o : offsets) EXPECT_EQ(get_text(pos(o)), text{}) << o;
    for (int64_t o : offsets) set_floating_docstrings(pos(o), {a});
    for (int64_t o : offsets) EXPECT_EQ(get_text(pos(o)), text{a}) << o;
    for (int64_t o : {1, 62, 65, 4094, 4097, (1 << 20) + 1})
      EXPECT_EQ(get_text(pos(o)), text{}) << o;
  }
}

// Keys filed in any order, several at one offset (other lines), some filed again: each lookup
// finds the list filed last under its key, and nothing in between keys.
TEST_F(Docstrings_test, KeysFiledInAnyOrder) {
  init();
  docstring* first = comment("first");
  docstring* again = comment("again");
  auto key = [](int32_t offset, int32_t line) {
    return Lexing::position{interned_string("a.qx"), line, 0, offset};
  };
  std::vector<int32_t> offsets;
  for (int32_t i = 0; i < 3000; ++i) offsets.push_back(7 * i);
  uint64_t state = 12345;  // a fixed shuffle
  for (size_t i = offsets.size(); i > 1; --i) {
    state = state * 6364136223846793005u + 1442695040888963407u;
    std::swap(offsets[i - 1], offsets[(state >> 33) % i]);
  }
  std::reverse(offsets.begin(), offsets.begin() + 1000);  // a stretch in order, as the lexer files
  std::sort(offsets.begin(), offsets.begin() + 1000);
  for (int32_t o : offsets) {
    set_floating_docstrings(key(o, 1), {first});
    if (o % 3 == 0) set_floating_docstrings(key(o, 2), {first, first});
  }
  for (int32_t o : offsets)
    if (o % 2 == 0) set_floating_docstrings(key(o, 1), {again});
  for (int32_t o : offsets) {
    EXPECT_EQ(get_text(key(o, 1)), o % 2 == 0 ? text{again} : text{first}) << o;
    EXPECT_EQ(get_text(key(o, 2)), o % 3 == 0 ? (text{first, first}) : text{}) << o;
    EXPECT_EQ(get_text(key(o, 3)), text{}) << o;
    EXPECT_EQ(get_text(key(o + 1, 1)), text{}) << o;
  }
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

// The accessors without positions read those of the reduction in progress.
TEST_F(Docstrings_test, AccessorsOfTheCurrentReduction) {
  docstring* before = comment("before");
  docstring* after = comment("after");
  docstring* floating = comment("floating");
  set_pre_docstrings(pos(1), {before});
  set_post_docstrings(pos(9), {after});
  set_floating_docstrings(pos(5), {floating});
  const Parsing::reduction r{pos(1), pos(9), {{pos(1), pos(4)}, {pos(5), pos(9)}}};
  Parsing::reducing during(r);
  docs d = symbol_docs();
  EXPECT_EQ(d.before, before);
  EXPECT_EQ(d.after, after);
  EXPECT_EQ(rhs_docs(1, 2).after, after);
  EXPECT_EQ(rhs_docs(2, 1).before, std::nullopt);
  EXPECT_EQ(rhs_text(2), text{floating});
  EXPECT_EQ(symbol_info(), after);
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

// ---- Attributes ----

// Attribute lists as the names and texts of their attributes.
std::string names(const Parsetree::attributes& attrs) {
  using namespace Parsetree;
  std::string out;
  for (const attribute* at : attrs) {
    out += (out.empty() ? "" : " ") + at->attr_name.txt.str();
    if (const auto* p = dyn_as<Payload_structure>(at->attr_payload); p && p->items.size() == 1)
      if (const auto* e = dyn_as<Pstr_eval>(p->items[0]->pstr_desc))
        if (const auto* c = dyn_as<Pexp_constant>(e->exp->pexp_desc))
          out += "(" + as<PConst_string>(c->value)->text.str() + ")";
  }
  return out;
}

TEST_F(Docstrings_test, AttributeForm) {
  using namespace Parsetree;
  Arena a;
  const Location::t l{pos(3), pos(12), false};
  docstring* d = docstring_of(" Some text. ", l);
  for (bool text_form : {false, true}) {
    const attribute* attr = text_form ? text_attr(a, *d) : docs_attr(a, *d);
    EXPECT_EQ(attr->attr_name.txt, text_form ? "tavik.text" : "tavik.doc");
    EXPECT_TRUE(Location::is_none(attr->attr_name.loc));
    EXPECT_EQ(attr->attr_loc, l);
    const auto& items = as<Payload_structure>(attr->attr_payload)->items;
    ASSERT_EQ(items.size(), 1u);
    EXPECT_EQ(items[0]->pstr_loc, l);
    const Pstr_eval* eval = as<Pstr_eval>(items[0]->pstr_desc);
    EXPECT_TRUE(eval->attrs.empty());
    EXPECT_EQ(eval->exp->pexp_loc, l);
    EXPECT_TRUE(eval->exp->pexp_loc_stack.empty());
    EXPECT_TRUE(eval->exp->pexp_attributes.empty());
    const PConst_string* c = as<PConst_string>(as<Pexp_constant>(eval->exp->pexp_desc)->value);
    EXPECT_EQ(c->text, " Some text. ");
    EXPECT_EQ(c->loc, l);
    EXPECT_EQ(c->delimiter, std::nullopt);
  }
  // The attribute keeps its own copy of the text: the comment goes at the next parse.
  const attributes kept = a.make_list({docs_attr(a, *d)});
  init();
  EXPECT_EQ(names(kept), "tavik.doc( Some text. )");
}

TEST_F(Docstrings_test, AddingAttributes) {
  using namespace Parsetree;
  Arena a;
  const attribute* given = a.make(attribute{.attr_name = {a.make_string("given"), Location::none},
                                            .attr_payload = a.make(Payload_structure{}),
                                            .attr_loc = Location::none});
  const attributes attrs = a.make_list({given});
  docstring* b = docstring_of("b", Location::none);
  docstring* f = docstring_of("f", Location::none);
  docstring* empty = docstring_of("", Location::none);
  struct {
    const char* what;
    attributes result;
    const char* names;
  } const cases[] = {
      {"docs both", add_docs_attrs(a, docs{b, f}, attrs), "tavik.doc(b) given tavik.doc(f)"},
      {"docs before", add_docs_attrs(a, docs{b, std::nullopt}, attrs), "tavik.doc(b) given"},
      {"docs empty bodies", add_docs_attrs(a, docs{empty, empty}, attrs), "given"},
      {"docs none", add_docs_attrs(a, empty_docs, attrs), "given"},
      {"info", add_info_attrs(a, info{f}, attrs), "given tavik.doc(f)"},
      {"info empty", add_info_attrs(a, info{empty}, attrs), "given"},
      {"info none", add_info_attrs(a, empty_info, attrs), "given"},
      {"text", add_text_attrs(a, text{b, empty, f}, attrs), "tavik.text(b) tavik.text(f) given"},
      {"text none", add_text_attrs(a, text{}, attrs), "given"},
  };
  for (const auto& c : cases) EXPECT_EQ(names(c.result), c.names) << c.what;
}

// ---- The unexpected-docstring warning ----

class Docstrings_warning_test : public Docstrings_test {
 protected:
  void SetUp() override {
    Docstrings_test::SetUp();
    Location::warning_formatter = &warnings_;
  }
  void TearDown() override { Location::warning_formatter = &Format::err_formatter(); }

  std::string output_;
  Format::formatter warnings_{output_};
};

TEST_F(Docstrings_warning_test, UnattachedAndAmbiguous) {
  auto at = [](int64_t offset) { return Location::t{pos(offset), pos(offset + 1), false}; };
  // Registered in this order: never taken; taken once; claimed by two items; taken as info;
  // marked only.
  docstring* unattached = docstring_of("u", at(1));
  docstring* once = docstring_of("o", at(2));
  docstring* ambiguous = docstring_of("a", at(3));
  docstring* info = docstring_of("i", at(4));
  docstring* marked = docstring_of("m", at(5));
  for (docstring* d : {unattached, once, ambiguous, info, marked}) register_(d);
  set_pre_docstrings(pos(10), {once});
  get_pre_docs(pos(10));
  set_pre_docstrings(pos(20), {ambiguous});
  set_post_docstrings(pos(21), {ambiguous});
  get_pre_docs(pos(20));
  get_post_docs(pos(21));
  set_post_docstrings(pos(30), {info});
  get_pre_docs(pos(30));  // nothing filed there
  get_info(pos(30));
  set_pre_docstrings(pos(40), {marked});
  mark_pre_docs(pos(40));

  warn_bad_docstrings();  // warning 50 is off by default
  Format::pp_print_flush(warnings_);
  EXPECT_EQ(output_, "");

  Warnings::parse_options(false, "+50");
  warn_bad_docstrings();
  Format::pp_print_flush(warnings_);
  EXPECT_EQ(output_,
            "File \"a.qx\", line 1, characters 1-2:\n"
            "Warning 50 [unexpected-docstring]: unattached documentation comment (ignored)\n"
            "File \"a.qx\", line 1, characters 3-4:\n"
            "Warning 50 [unexpected-docstring]: ambiguous documentation comment\n"
            "File \"a.qx\", line 1, characters 5-6:\n"
            "Warning 50 [unexpected-docstring]: unattached documentation comment (ignored)\n");
}

}  // namespace
}  // namespace tavik
