// The value restriction over typed trees: which expressions and modules are non-expansive, and
// the level test of generalisation.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "tests/support/expression_source.h"
#include "tests/support/expression_typer.h"
#include "tests/support/global_state.h"
#include "tests/support/pattern_typer.h"
#include "tavik/typing/algebra/ctype_levels.h"
#include "tavik/typing/typers/typecore.h"
#include "tavik/typing/types/btype.h"

namespace tavik {
namespace expansive_test {
namespace {

// Each test gets its own pair of typers over one set of declarations. The expression typer is
// built from the pattern typer, so types_ must exist and hold its declarations before typer_ is
// made, and it is declared first so that it is destroyed last.
class Typecore_expansive : public test::Fresh_state {
 protected:
  void SetUp() override {
    Fresh_state::SetUp();
    types_ = std::make_unique<test::pattern_typer>();
    // Record r has one immutable and one mutable field, so the cases can tell a write to re from
    // one to rm. The externals are bound to their primitives by the strings on the right.
    types_->declare(
        "type r = { re : int; mutable rm : int }\n"
        "type o = N | S of int\n"
        "exception E\n"
        "external ref : 'a -> 'a = \"%makemutable\"\n"
        "external raise : exn -> 'a = \"%raise\"\n"
        "external raise_notrace : exn -> 'a = \"%raise_notrace\"");
    typer_ = std::make_unique<test::expression_typer>(*types_);
  }

  std::unique_ptr<test::pattern_typer> types_;
  std::unique_ptr<test::expression_typer> typer_;
};

TEST_F(Typecore_expansive, Expressions) {
  // The flag says whether the source is non-expansive. A sequence or the condition of an if may
  // run f without harm, since only the result counts, but the scrutinee of a match must be
  // non-expansive itself. { x with re = 1 } passes although r has a mutable field, because rm is
  // kept and not written. raise_notrace is judged by its argument: x passes, f x does not.
  const std::pair<const char*, bool> cases[] = {
      {"x", true},
      {"1", true},
      {"fun x -> ref x", true},
      {"ref []", false},
      {"f x", false},
      {"f [%omitted] ~y:1", true},  // the first parameter left out
      {"f [%omitted] ~y:(g 1)", false},
      {"raise E", true},
      {"raise_notrace (f x)", false},
      {"raise_notrace x", true},
      {"assert false", true},
      {"(x, [], S 1)", true},
      {"(x, f y)", false},
      {"`A (f x)", false},
      {"`A", true},
      {"[||]", true},
      {"[|1|]", false},
      {"{ re = 1; rm = 2 }", false},  // a mutable field
      {"{ x with re = 1 }", true},
      {"{ x with re = f 1 }", false},
      {"{ (f x) with re = 1 }", false},
      {"x.re", true},
      {"lazy (f x)", false},
      {"if f c then [] else []", true},
      {"if c then f x else []", false},
      {"f x; []", true},
      {"let y = f x in y", false},
      {"let y = x in fun z -> y", true},
      {"match x with S y -> y | N -> 0", true},
      {"match f x with S y -> y | N -> 0", false},
      {"match x with exception E -> [] | y -> y", false},
      {"match x with y when f y -> [] | _ -> []", false},
      {"try x with E -> x", false},
      {"while c do () done", false},
      {"x.rm <- 1", false},
      {"o#m", false},
      {"let module M = struct let r = ref 0 end in M.r", false},
      {"let module M = struct let r = 0 end in M.r", true},
      {"let module M = F (X) in 1", false},
      {"let module M = (val x) in 1", true},
      {"let open struct let r = ref 0 end in 1", false},
      {"let exception F in 1", false},
  };
  for (const auto& [source, nonexpansive] : cases) {
    const Typedtree::expression* e = typer_->expression(source);
    EXPECT_EQ(Typecore::is_nonexpansive(e), nonexpansive) << source;
    EXPECT_EQ(Typecore::maybe_expansive(e), !nonexpansive) << source;
  }
  // An absent expression counts as non-expansive.
  EXPECT_TRUE(Typecore::is_nonexpansive_opt(std::nullopt));
}

TEST_F(Typecore_expansive, Modules) {
  // A functor passes whatever its body does, since the body does not run until it is applied,
  // while applying one is expansive. A structure fails as soon as one item does, even an item of a
  // nested module.
  const std::pair<const char*, bool> cases[] = {
      {"M", true},
      {"functor (X : S) -> struct let r = ref 0 end", true},
      {"F (M)", false},
      {"(struct let x = 1 end : S)", true},
      {"struct let x = 1 let f y = y end", true},
      {"struct exception E end", false},
      {"struct let x = f 1 end", false},
      {"struct module N = struct let x = ref 1 end end", false},
      {"struct include F (M) end", false},
      {"struct class c = object end end", false},
  };
  // The typer is given a whole structure item, so each module expression is bound to M first.
  for (const auto& [source, nonexpansive] : cases)
    EXPECT_EQ(Typecore::is_nonexpansive_mod(typer_->module(std::string("module M = ") + source)),
              nonexpansive)
        << source;
}

TEST_F(Typecore_expansive, GeneralizableReadsEveryNodeOnce) {
  const Env::t* env = test::expression_source::env();
  // Between begin_def and end_def the level is one higher, so the variable of inner ends up at
  // outer + 1. It is above outer, hence generalizable there, but not above outer + 1.
  Ctype::begin_def();
  Types::type_expr* inner = test::expression_source::type(env, "'a -> 'a list");
  Ctype::end_def();
  const int outer = Ctype::get_current_level();
  EXPECT_TRUE(Typecore::generalizable(outer, inner));
  EXPECT_FALSE(Typecore::generalizable(outer + 1, inner));
  // Made after end_def, 'b sits at outer itself, and a variable must be strictly above the level
  // asked about to be generalizable.
  Types::type_expr* mixed = test::expression_source::type(env, "'b -> int");  // at the outer level
  EXPECT_FALSE(Typecore::generalizable(outer, mixed));
  // Marks are gone afterwards, whatever the answer.
  EXPECT_TRUE(Btype::not_marked_node(inner));
  // This node was walked by a call that answered false, so the marks must be cleared on that path
  // as well.
  EXPECT_TRUE(Btype::not_marked_node(mixed));
  // Asking again gives the first answer, so the earlier walks left nothing behind that changes the
  // result.
  EXPECT_TRUE(Typecore::generalizable(outer, inner));
}

}  // namespace
}  // namespace expansive_test
}  // namespace tavik
