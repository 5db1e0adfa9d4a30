/*
 * Checks how nested scopes are named, how source locations become debug items and back, and how
 * lists of items are printed, compared, hashed and joined. Scopes are built from the outside in:
 * an enter call takes the enclosing chain and returns the extended one, which a location then
 * carries. Locations pass through of_location and from_location, or straight through
 * item_from_location. The text and comparison tests skip that path and build items by hand. The
 * tests share a fixture that keeps a typing arena in force while they run.
 */
#include "tavik/lambda/debuginfo.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/support/global_state.h"
#include "tests/typing/idents.h"
#include "tavik/typing/types/ident.h"
#include "tavik/typing/types/typing_arena.h"
#include "tavik/utils/exn.h"
#include "tavik/utils/format.h"

namespace tavik {
namespace {

namespace SL = Debuginfo::Scoped_location;

class ScopedLocations : public test::Fresh_state {
 protected:
  Arena arena_;
  // Must stay declared after arena_: members are initialized in declaration order and destroyed in
  // reverse, so the scope ends before the arena it refers to is gone.
  Typing_arena::scope in_arena_{arena_};
};

// Both bol and offset count from the start of the file, so a column is their difference: bol 10
// and offset 14 give column 4.
Lexing::position at_pos(const char* file, int line, int bol, int offset) {
  return {interned_string(file), line, bol, offset};
}

TEST_F(ScopedLocations, NamesOfEnclosingDefinitions) {
  const Debuginfo::scopes* top = SL::empty_scopes();
  // Entering a scope leaves the enclosing chain usable, so f, m, c and o can all branch from the
  // same top.
  const Debuginfo::scopes* f = SL::enter_value_definition(top, test::local("f", 1));
  const Debuginfo::scopes* anon = SL::enter_anonymous_function(f);
  const Debuginfo::scopes* m = SL::enter_module_definition(top, test::local("M", 2));
  const Debuginfo::scopes* c = SL::enter_class_definition(top, test::local("c", 3));
  const Debuginfo::scopes* o = SL::enter_value_definition(top, test::local("o", 4));
  struct row {
    const Debuginfo::scopes* s;
    const char* name;
  };
  // Names are joined with a dot, except that a method directly under a class takes "#". Operators
  // are wrapped in parentheses, while "_x" is not and an empty name leaves just the "M." prefix.
  // An anonymous function inside another adds no second "(fun)".
  const row rows[] = {
      {top, "<unknown>"},
      {f, "f"},
      {anon, "f.(fun)"},
      {SL::enter_anonymous_function(anon), "f.(fun)"},
      {SL::enter_anonymous_function(top), "(fun)"},
      {SL::enter_value_definition(m, test::local("g", 5)), "M.g"},
      {SL::enter_value_definition(m, test::local("+", 6)), "M.(+)"},
      {SL::enter_value_definition(m, test::local("", 7)), "M."},
      {SL::enter_value_definition(m, test::local("_x", 8)), "M._x"},
      {SL::enter_method_definition(c, "m"), "c#m"},
      {SL::enter_method_definition(o, "m"), "o.m"},
      {SL::enter_anonymous_function(SL::enter_method_definition(c, "m")), "c#m.(fun)"},
  };
  for (const row& r : rows) EXPECT_EQ(SL::string_of_scopes(r.s), r.name);
  EXPECT_EQ(SL::str_fun(top), "(fun)");
  // The node returned by an enter call describes the innermost scope, so its item is the function
  // and not f.
  EXPECT_EQ(as<Debuginfo::Scope>(anon)->item, Debuginfo::scope_item::Anonymous_function);
}

TEST_F(ScopedLocations, LocationsOfNothingAreUnknown) {
  const Location::t loc(at_pos("a.qx", 3, 10, 14), at_pos("a.qx", 3, 10, 19));
  const Debuginfo::scoped_location known = SL::of_location(SL::empty_scopes(), loc);
  EXPECT_TRUE(std::holds_alternative<Debuginfo::Known_location>(known));
  EXPECT_EQ(SL::string_of_scoped_location(known), "<unknown>");
  const Debuginfo::scoped_location unknown = SL::of_location(SL::empty_scopes(), Location::none);
  EXPECT_TRUE(std::holds_alternative<Debuginfo::Unknown_location>(unknown));
  EXPECT_EQ(SL::string_of_scoped_location(unknown), "??");
  EXPECT_TRUE(Location::is_none(SL::to_location(unknown)));
  EXPECT_TRUE(Debuginfo::is_none(Debuginfo::from_location(unknown)));
  EXPECT_EQ(Debuginfo::from_location(known).size(), 1u);
  // Only a location built by hand can hold nothing.
  const Debuginfo::scoped_location forged =
      Debuginfo::Known_location{.loc = Location::none, .scopes = SL::empty_scopes()};
  try {
    // Expected to throw, so the failure on the next line is reached only if the call returns
    // normally.
    Debuginfo::from_location(forged);
    ADD_FAILURE();
  } catch (const Assert_failure& e) {
    // Compares the whole text, so a change to either number in the exception fails the test too.
    EXPECT_EQ(e.to_string(), "Assert_failure(\"lambda/debuginfo\", 160, 4)");
  }
}

TEST_F(ScopedLocations, ItemsOfLocations) {
  const Location::t loc(at_pos("a.qx", 3, 10, 14), at_pos("a.qx", 4, 20, 29));
  const Debuginfo::item i = Debuginfo::item_from_location(SL::empty_scopes(), loc);
  EXPECT_EQ(i.file, "a.qx");
  EXPECT_EQ(i.line, 3);
  EXPECT_EQ(i.char_start, 4);
  // The end column is measured from the beginning of the start line, even when the end is on a
  // later line: 29 - 10 = 19, not 29 - 20 = 9.
  EXPECT_EQ(i.char_end, 19);
  EXPECT_EQ(i.start_bol, 10);
  EXPECT_EQ(i.end_bol, 20);
  EXPECT_EQ(i.end_line, 4);
  // Back to a location: the same positions, not a ghost.
  const Location::t back = Debuginfo::to_location({i});
  EXPECT_EQ(back.start_pos(), loc.start_pos());
  // The end offset survives because start_bol + char_end is 10 + 19 = 29; end_bol and end_line
  // supply the rest of the position.
  EXPECT_EQ(back.end_pos(), at_pos("a.qx", 4, 20, 29));
  EXPECT_FALSE(back.ghost());

  // An end in another file is not trusted: the item ends where it starts.
  const Debuginfo::item j = Debuginfo::item_from_location(
      SL::empty_scopes(), Location::t(at_pos("a.qx", 3, 10, 14), at_pos("b.qx", 9, 90, 95)));
  // Both columns are 4; using the foreign offset would have given 95 - 10 = 85.
  EXPECT_EQ(j.char_end, j.char_start);
  EXPECT_EQ(j.end_line, j.line);
  EXPECT_EQ(j.end_bol, j.start_bol);
}

// The fields left out get the same defaults in every item, so they can't decide a comparison
// between two items built here.
Debuginfo::item debug_item(const char* file, int line, int start, int end) {
  return {.file = file, .line = line, .char_start = start, .char_end = end, .scopes = nullptr};
}

TEST_F(ScopedLocations, TextForms) {
  EXPECT_EQ(Debuginfo::to_string({}), "");
  EXPECT_EQ(Debuginfo::to_string({debug_item("a.qx", 3, 4, 9)}), "{a.qx:3,4-9}");
  EXPECT_EQ(Debuginfo::to_string({debug_item("a.qx", 3, 4, 9), debug_item("b.qx", 1, 0, 2)}),
            "{a.qx:3,4-9;b.qx:1,0-2}");
  // The %a directive takes a printer followed by the value to hand to it.
  auto compact = [](const Debuginfo::t& d) { return Format::asprintf("%a", Debuginfo::print_compact, d); };
  EXPECT_EQ(compact({}), "");
  // The compact form has no braces and puts "--" between the columns. A negative start column
  // drops both columns, so the end column 2 of the second item isn't printed.
  EXPECT_EQ(compact({debug_item("a.qx", 3, 4, 9), debug_item("b.qx", 1, -1, 2)}), "a.qx:3,4--9;b.qx:1");
}

// The last item of a list is the outermost, so comparison walks from the back to the front.
TEST_F(ScopedLocations, ComparisonStartsFromTheOutermostItems) {
  const Debuginfo::item a = debug_item("a.qx", 1, 0, 5), b = debug_item("b.qx", 1, 0, 5),
                        c = debug_item("c.qx", 1, 0, 5);
  EXPECT_EQ(Debuginfo::compare({a, b}, {a, b}), 0);
  EXPECT_LT(Debuginfo::compare({a, b}, {c, b}), 0);  // b against b first, then a against c
  EXPECT_LT(Debuginfo::compare({c, a}, {a, b}), 0);  // a against b decides, not c against a
  // The outermost b items are equal and the first list has nothing left, so the shorter list sorts
  // first.
  EXPECT_EQ(Debuginfo::compare({b}, {a, b}), -1);     // the first runs out
  EXPECT_EQ(Debuginfo::compare({a, b}, {b}), 1);
  // Fields in order: line, then the end column before the start column.
  EXPECT_LT(Debuginfo::compare({debug_item("a.qx", 1, 9, 5)}, {debug_item("a.qx", 1, 0, 6)}), 0);
  EXPECT_LT(Debuginfo::compare({debug_item("a.qx", 1, 9, 9)}, {debug_item("a.qx", 2, 0, 0)}), 0);
  EXPECT_EQ(Debuginfo::hash({a, b}), Debuginfo::hash({a, b}));
  // The same items in another order are a different inlining chain, so the hash must depend on
  // position.
  EXPECT_NE(Debuginfo::hash({a, b}), Debuginfo::hash({b, a}));
  EXPECT_EQ(Debuginfo::inline_({a}, {b, c}).size(), 3u);
  // The first argument's items stay in front, which makes those of the second argument the outer
  // ones.
  EXPECT_EQ(Debuginfo::inline_({a}, {b, c})[0].file, "a.qx");
}

}  // namespace
}  // namespace tavik
