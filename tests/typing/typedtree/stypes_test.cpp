// The annotation store and file: what is kept, the order of ranges (innermost first, stable), the
// written form of positions, location lines only where the range changes, type-variable names
// started afresh per outermost phrase, and the target file written whole or not at all.
#include "tavik/typing/typedtree/stypes.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "tests/support/global_state.h"
#include "tests/support/process.h"
#include "tests/support/type_builder.h"
#include "tavik/typing/env/env.h"
#include "tavik/typing/typedtree/typedtree.h"
#include "tavik/typing/types/btype.h"
#include "tavik/typing/types/predef.h"
#include "tavik/typing/types/typing_arena.h"
#include "tavik/utils/channels.h"
#include "tavik/utils/clflags.h"
#include "tavik/utils/exn.h"
#include "tavik/utils/misc_files.h"

namespace tavik {
namespace {

namespace TT = Typedtree;

class StypesTest : public test::Fresh_state {
 protected:
  void SetUp() override {
    Fresh_state::SetUp();
    Clflags::annotations = true;
  }

  // A range of line 1 (starting at offset 0) of `file`.
  static Location::t span(int start, int end, std::string_view file = "s.qx", bool ghost = false) {
    return {Lexing::position{interned_string(file), 1, 0, start},
            Lexing::position{interned_string(file), 1, 0, end}, ghost};
  }
  const TT::expression* exp(const Location::t& loc, Types::type_expr* ty = Predef::type_int) {
    return arena.make(TT::expression{.exp_desc = nullptr,
                                     .exp_loc = loc,
                                     .exp_extra = {},
                                     .exp_type = ty,
                                     .exp_env = env,
                                     .exp_attributes = {}});
  }
  const TT::pattern* pat(const Location::t& loc, Types::type_expr* ty = Predef::type_int) {
    return arena.make(TT::pattern{.pat_desc = nullptr,
                                  .pat_loc = loc,
                                  .pat_extra = {},
                                  .pat_type = ty,
                                  .pat_env = env,
                                  .pat_attributes = {}});
  }
  static Types::type_expr* generic_var() {
    return test::types::var(std::nullopt, Btype::generic_level);
  }
  // What dump writes into a file.
  std::string dumped() {
    const std::string target = dir.file("s.annot");
    Stypes::dump(target);
    return test::read_file(target);
  }

  Arena arena;
  Typing_arena::scope in_arena{arena};
  test::temp_dir dir;
  const Env::t* env = Env::initial_safe_string();
};

TEST_F(StypesTest, NothingIsKeptOrWrittenWithTheFlagOff) {
  Clflags::annotations = false;
  Stypes::record(Stypes::Ann_expression{exp(span(0, 1))});
  Stypes::record_phrase(span(0, 1));
  EXPECT_TRUE(Stypes::annotations().empty());
  EXPECT_TRUE(Stypes::phrases().empty());
  Stypes::dump(dir.file("s.annot"));
  EXPECT_TRUE(dir.entries().empty());
}

TEST_F(StypesTest, GhostAnnotationsAreDroppedButGhostPhrasesKept) {
  Stypes::record(Stypes::Ann_expression{exp(span(0, 1, "s.qx", true))});
  Stypes::record(Stypes::Ann_call{span(0, 1, "s.qx", true), Annot::call::Tail});
  Stypes::record_phrase(span(0, 1, "s.qx", true));
  EXPECT_TRUE(Stypes::annotations().empty());
  EXPECT_EQ(Stypes::phrases().size(), 1u);
}

TEST_F(StypesTest, EmptyCollectionWritesAnEmptyFile) {
  EXPECT_EQ(dumped(), "");
  EXPECT_EQ(dir.entries(), std::vector<std::string>{"s.annot"});
}

TEST_F(StypesTest, PositionsAreWrittenWithEscapedFileNames) {
  struct position_case {
    Lexing::position pos;
    std::string written;
  };
  const std::vector<position_case> cases = {
      {Lexing::dummy_pos, "--"},
      {{interned_string("a.qx"), 3, 40, 45}, "\"a.qx\" 3 40 45"},
      // The ghost position of a whole file is not the dummy position.
      {{interned_string("a.qx"), 0, 0, -1}, "\"a.qx\" 0 0 -1"},
      {{interned_string(""), 1, 0, 0}, "\"\" 1 0 0"},
      {{interned_string("d\"q\\b.qx"), 1, 0, 2}, "\"d\\\"q\\\\b.qx\" 1 0 2"},
      {{interned_string("n\nt\tr\rb\b"), 1, 0, 0}, "\"n\\nt\\tr\\rb\\b\" 1 0 0"},
      {{interned_string("c\x01\x7f\xc3\xa9'"), 1, 0, 0}, "\"c\\001\\127\\195\\169'\" 1 0 0"},
  };
  for (const auto& c : cases) {
    const std::string file = dir.file("pos");
    Misc::output_to_file_via_temporary(
        file, [&](const std::string&, out_channel& oc) { Stypes::print_position(oc, c.pos); });
    EXPECT_EQ(test::read_file(file), c.written) << c.written;
  }
}

TEST_F(StypesTest, InnerRangesComeFirstAndEqualRangesLatestFirst) {
  struct order_case {
    int s1, e1, s2, e2, expected;
  };
  for (const auto& c : std::vector<order_case>{
           {0, 5, 1, 6, -1}, {2, 6, 0, 6, -1}, {0, 6, 2, 6, 1}, {1, 4, 1, 4, 0}}) {
    EXPECT_EQ(Stypes::cmp_loc_inner_first(span(c.s1, c.e1), span(c.s2, c.e2)), c.expected);
  }
  // Only offsets count.
  EXPECT_EQ(Stypes::cmp_loc_inner_first(span(1, 4, "x.qx"), span(1, 4, "y.qx", true)), 0);

  // Recorded: outer range, then two blocks on one range, then one that ends at the same place as
  // the outer one and starts later.
  Stypes::record(Stypes::Ann_call{span(0, 10), Annot::call::Stack});
  Stypes::record(Stypes::Ann_call{span(2, 4), Annot::call::Tail});
  Stypes::record(Stypes::Ann_ident{span(2, 4), "x", Annot::External_ref{}});
  Stypes::record(Stypes::Ann_call{span(6, 10), Annot::call::Inline});
  EXPECT_EQ(dumped(),
            "\"s.qx\" 1 0 2 \"s.qx\" 1 0 4\n"
            "ident(\n  ext_ref x\n)\n"
            "call(\n  tail\n)\n"
            "\"s.qx\" 1 0 6 \"s.qx\" 1 0 10\n"
            "call(\n  inline\n)\n"
            "\"s.qx\" 1 0 0 \"s.qx\" 1 0 10\n"
            "call(\n  stack\n)\n");
  EXPECT_TRUE(Stypes::annotations().empty());
  EXPECT_TRUE(Stypes::phrases().empty());
}

// A location line is written when any part of the range differs from the previous one written;
// class and module annotations write nothing and leave the previous range as it was.
TEST_F(StypesTest, LocationLinesOnlyWhereTheRangeChanges) {
  const Location::t here = span(0, 3);
  const Location::t other_line{Lexing::position{interned_string("s.qx"), 2, 0, 0},
                               Lexing::position{interned_string("s.qx"), 2, 0, 3}};
  const Location::t shown_ghost = span(0, 3).with_ghost(true);
  // Each of these two shares its range with the block after it, which still gets its line.
  const auto* cl = arena.make(TT::class_expr{.cl_desc = nullptr,
                                             .cl_loc = span(0, 3, "f.qx"),
                                             .cl_type = nullptr,
                                             .cl_env = env,
                                             .cl_attributes = {}});
  const auto* mod = arena.make(TT::module_expr{.mod_desc = nullptr,
                                               .mod_loc = other_line,
                                               .mod_type = nullptr,
                                               .mod_env = env,
                                               .mod_attributes = {}});
  const std::vector<Stypes::annotation> written = {
      Stypes::Ann_ident{here, "a", Annot::Definition{Location::in_file("s.qx")}},
      Stypes::Ann_ident{here, "b", Annot::Internal_ref{span(7, 8)}},
      Stypes::Ann_class{cl},
      Stypes::Ann_ident{span(0, 3, "f.qx"), "f", Annot::External_ref{}},
      Stypes::Ann_module{mod},
      Stypes::Ann_ident{other_line, "l", Annot::External_ref{}},
      Stypes::Ann_ident{shown_ghost, "g", Annot::External_ref{}},
  };
  // print_info straight, as a ghost range is never recorded.
  const std::string file = dir.file("info");
  Misc::output_to_file_via_temporary(file, [&](const std::string&, out_channel& oc) {
    Location::t prev = Location::none;
    for (const Stypes::annotation& ti : written) prev = Stypes::print_info(oc, prev, ti);
  });
  const std::string out = test::read_file(file);
  EXPECT_EQ(out,
            "\"s.qx\" 1 0 0 \"s.qx\" 1 0 3\n"
            "ident(\n  def a \"s.qx\" 0 0 -1 \"s.qx\" 0 0 -1\n)\n"
            "ident(\n  int_ref b \"s.qx\" 1 0 7 \"s.qx\" 1 0 8\n)\n"
            "\"f.qx\" 1 0 0 \"f.qx\" 1 0 3\n"
            "ident(\n  ext_ref f\n)\n"
            "\"s.qx\" 2 0 0 \"s.qx\" 2 0 3\n"
            "ident(\n  ext_ref l\n)\n"
            "\"s.qx\" 1 0 0 \"s.qx\" 1 0 3\n"
            "ident(\n  ext_ref g\n)\n");
}

TEST_F(StypesTest, DummyPositionsPrintAsDashes) {
  const Location::t dummy{Lexing::dummy_pos, Lexing::dummy_pos};
  Stypes::record(Stypes::Ann_ident{span(0, 1), "x", Annot::Definition{dummy}});
  Stypes::record(Stypes::Ann_call{dummy, Annot::call::Tail});
  EXPECT_EQ(dumped(),
            "-- --\ncall(\n  tail\n)\n"
            "\"s.qx\" 1 0 0 \"s.qx\" 1 0 1\nident(\n  def x -- --\n)\n");
}

TEST_F(StypesTest, OutermostPhrasesAreKeptInOrderOfTheirEnds) {
  for (auto [s, e] : std::vector<std::pair<int, int>>{
           {20, 30}, {0, 10}, {2, 5}, {12, 18}, {0, 10}, {25, 30}, {11, 19}})
    Stypes::record_phrase(span(s, e));
  Stypes::sort_filter_phrases();
  std::vector<std::pair<int, int>> kept;
  for (const Location::t& l : Stypes::phrases())
    kept.emplace_back(l.start_offset(), l.end_offset());
  EXPECT_EQ(kept, (std::vector<std::pair<int, int>>{{0, 10}, {11, 19}, {20, 30}}));
}

// Names run on through the types of one phrase (also past a phrase nested in it) and start again
// at the next one.
TEST_F(StypesTest, TypeVariableNamesStartAgainAtEachOutermostPhrase) {
  Stypes::record_phrase(span(0, 20));
  Stypes::record_phrase(span(6, 8));
  Stypes::record_phrase(span(21, 30));
  Types::type_expr* a = generic_var();
  Stypes::record(Stypes::Ann_expression{exp(span(0, 5), test::types::arrow(a, a))});
  Stypes::record(Stypes::Ann_pattern{TT::pattern_category::Value, pat(span(6, 10), generic_var())});
  Stypes::record(Stypes::Ann_expression{exp(span(22, 25), generic_var())});
  Stypes::record(Stypes::Ann_expression{exp(span(26, 28))});
  EXPECT_EQ(dumped(),
            "\"s.qx\" 1 0 0 \"s.qx\" 1 0 5\ntype(\n  'a -> 'a\n)\n"
            "\"s.qx\" 1 0 6 \"s.qx\" 1 0 10\ntype(\n  'b\n)\n"
            "\"s.qx\" 1 0 22 \"s.qx\" 1 0 25\ntype(\n  'a\n)\n"
            "\"s.qx\" 1 0 26 \"s.qx\" 1 0 28\ntype(\n  int\n)\n");
}

TEST_F(StypesTest, StandardOutputIsFlushedAfterWriting) {
  Stypes::record(Stypes::Ann_call{span(0, 1), Annot::call::Tail});
  // The child ends without the usual flush of its channels at exit.
  const test::process_result r = test::run_forked([] {
    Stypes::dump(std::nullopt);
    std::_Exit(0);
  });
  EXPECT_EQ(r.out, "\"s.qx\" 1 0 0 \"s.qx\" 1 0 1\ncall(\n  tail\n)\n");
}

TEST_F(StypesTest, AFailedWriteLeavesNoFileAndKeepsThePhrases) {
  Stypes::record(Stypes::Ann_call{span(0, 1), Annot::call::Tail});
  Stypes::record_phrase(span(0, 1));
  EXPECT_THROW(Stypes::dump(dir.file("missing/s.annot")), Sys_error);
  EXPECT_TRUE(dir.entries().empty());
  EXPECT_EQ(Stypes::phrases().size(), 1u);
}

}  // namespace
}  // namespace tavik
