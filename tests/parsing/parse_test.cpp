// The parse entry points: failures of the parser as located syntax errors, the skipping of the
// rest of a toplevel phrase, lexer errors through them, and the reports of syntax errors.
#include "tavik/parsing/parse.h"

#include <gtest/gtest.h>

#include <string>

#include "tavik/parsing/lexer.h"
#include "tavik/parsing/location.h"
#include "tests/support/global_state.h"
#include "tavik/utils/format.h"

namespace tavik {
namespace {

class Parse_test : public test::Fresh_state {
 protected:
  // Where the buffer stands after the call, and what it raised ("ok" when nothing).
  struct outcome {
    std::string raised;
    int64_t stopped_at;
  };

  template <class Entry>
  static outcome run(Entry entry, Lexing::lexbuf& lb) {
    std::string raised = "ok";
    try {
      entry(lb);
    } catch (const Syntaxerr::Error& e) {
      raised = "syntax error";
      if (const auto* g = std::get_if<Syntaxerr::Generic_syntax_error>(&e.err()))
        raised += " at " + std::to_string(g->loc.start_pos().char_offset) + "-" +
                  std::to_string(g->loc.end_pos().char_offset);
    } catch (const Lexer::Error& e) {
      raised = "lexer error";
    }
    return {raised, lb.lex_curr_p.char_offset};
  }

  static std::string printed(const Location::text_printer& p) {
    std::string out;
    Format::formatter f(out);
    p(f);
    Format::pp_print_flush(f);
    return out;
  }
};

// Outside the toplevel, a rejected token is a syntax error at that token and nothing more is
// read; in it, the rest of the phrase is read up to its ";;" first, unless the parser stopped on
// the ";;" itself. Lexer errors met while skipping are passed over.
TEST_F(Parse_test, FailuresAndTheRestOfAToplevelPhrase) {
  const struct {
    bool toplevel;
    const char* input;
    const char* raised;
    int64_t stopped_at;
  } cases[] = {
      {false, "x ) y ;; z ;;", "syntax error at 2-3", 3},
      {true, "x ) y ;; z ;;", "syntax error at 2-3", 8},
      {true, "x ) \"a\" \x01 y ;; z ;;", "syntax error at 2-3", 14},
      {true, "let ;; z ;;", "syntax error at 4-6", 6},
      {true, "x ) y", "syntax error at 2-3", 5},
      {false, "x \x01 y ;; z", "lexer error", 3},
      // an illegal character leaves only after the rest of its phrase was read
      {true, "x \x01 y ;; z", "lexer error", 8},
      {true, "x ;; z ;;", "ok", 4},
  };
  for (const auto& c : cases) {
    Location::input_name = c.toplevel ? "//toplevel//" : "a.qx";
    Lexing::lexbuf lb = Lexing::from_string(c.input);
    const outcome o = run(Parse::toplevel_phrase, lb);
    EXPECT_EQ(o.raised, c.raised) << c.input;
    EXPECT_EQ(o.stopped_at, c.stopped_at) << c.input;
  }
}

// After a failure the last token is the one the parser stopped at; after a success it is the
// end of input, even when the phrase ended with ";;". The next phrase parses after a skip.
TEST_F(Parse_test, TheLastToken) {
  Lexing::lexbuf other = Lexing::from_string("x )");
  run(Parse::expression, other);
  EXPECT_EQ(Parse::last_token.kind, Parser::terminal::RIGHT_PAREN);
  Location::input_name = "//toplevel//";
  Lexing::lexbuf lb = Lexing::from_string("x ) y ;; z ;;");
  EXPECT_EQ(run(Parse::toplevel_phrase, lb).raised, "syntax error at 2-3");
  EXPECT_EQ(Parse::last_token.kind, Parser::terminal::DOUBLE_SEMICOLON);  // read by the skip
  EXPECT_EQ(run(Parse::toplevel_phrase, lb).raised, "ok");
  EXPECT_EQ(lb.lex_curr_p.char_offset, 13);
  EXPECT_EQ(Parse::last_token.kind, Parser::terminal::END_OF_INPUT);
}

// Each entry point starts from its own kind of phrase.
TEST_F(Parse_test, EntryPoints) {
  const struct {
    const char* input;
    std::string (*run)(Lexing::lexbuf&);
    const char* raised;
  } cases[] = {
      {"let x = 1", [](Lexing::lexbuf& lb) { return run(Parse::implementation, lb).raised; }, "ok"},
      {"val x : t", [](Lexing::lexbuf& lb) { return run(Parse::interface, lb).raised; }, "ok"},
      {"x ;; y", [](Lexing::lexbuf& lb) { return run(Parse::use_file, lb).raised; }, "ok"},
      {"a -> b", [](Lexing::lexbuf& lb) { return run(Parse::core_type, lb).raised; }, "ok"},
      {"f x", [](Lexing::lexbuf& lb) { return run(Parse::expression, lb).raised; }, "ok"},
      {"Some _", [](Lexing::lexbuf& lb) { return run(Parse::pattern, lb).raised; }, "ok"},
      {"sig end", [](Lexing::lexbuf& lb) { return run(Parse::module_type, lb).raised; }, "ok"},
      {"struct end", [](Lexing::lexbuf& lb) { return run(Parse::module_expr, lb).raised; }, "ok"},
      {"M.x", [](Lexing::lexbuf& lb) { return run(Parse::longident, lb).raised; }, "ok"},
      {"M.x", [](Lexing::lexbuf& lb) { return run(Parse::val_ident, lb).raised; }, "ok"},
      {"M.C", [](Lexing::lexbuf& lb) { return run(Parse::constr_ident, lb).raised; }, "ok"},
      {"M.N", [](Lexing::lexbuf& lb) { return run(Parse::simple_module_path, lb).raised; }, "ok"},
      {"F(X)", [](Lexing::lexbuf& lb) { return run(Parse::simple_module_path, lb).raised; }, "syntax error at 1-2"},
      {"F(X).M", [](Lexing::lexbuf& lb) { return run(Parse::extended_module_path, lb).raised; }, "ok"},
      {"M.S", [](Lexing::lexbuf& lb) { return run(Parse::type_ident, lb).raised; }, "ok"},
      {"sig end", [](Lexing::lexbuf& lb) { return run(Parse::expression, lb).raised; }, "syntax error at 0-3"},
  };
  for (const auto& c : cases) {
    Lexing::lexbuf lb = Lexing::from_string(c.input);
    EXPECT_EQ(c.run(lb), c.raised) << c.input;
  }
}

// The reports of the syntax errors, through the registered converter: the main message at its
// location, then the sub-messages.
TEST_F(Parse_test, ErrorReports) {
  const Lexing::position a{interned_string("a.qx"), 1, 0, 2}, b{interned_string("a.qx"), 1, 0, 5};
  const Location::t loc{a, b, false}, other{b, b, false};
  const struct {
    Syntaxerr::error error;
    const char* text;
  } cases[] = {
      {Syntaxerr::Unclosed_delimiter{loc, "(", other, ")"},
       "5-5 Syntax error: ')' expected | 2-5 This '(' might be unmatched"},
      {Syntaxerr::Expected_item{loc, "pattern"}, "2-5 Syntax error: pattern expected."},
      {Syntaxerr::Unexpected_item{loc, "nonrec flag"}, "2-5 Syntax error: nonrec flag not expected."},
      {Syntaxerr::Unsupported_applicative_path{loc},
       "2-5 Syntax error: applicative paths of the form F(X).t are not supported when the option "
       "-no-app-func is set."},
      {Syntaxerr::Reserved_type_variable{loc, "a"},
       "2-5 In this scoped type, variable 'a is reserved for the local type a."},
      {Syntaxerr::Reserved_type_variable{loc, "a'b"},
       "2-5 In this scoped type, variable ' a'b is reserved for the local type a'b."},
      {Syntaxerr::Generic_syntax_error{loc}, "2-5 Syntax error"},
      {Syntaxerr::Broken_invariant{loc, "empty tuple"}, "2-5 broken invariant in parsetree: empty tuple"},
      {Syntaxerr::Bad_package_type{loc, "parametrized types are not supported"},
       "2-5 invalid package type: parametrized types are not supported"},
  };
  auto at = [](const Location::t& l) {
    return std::to_string(l.start_pos().char_offset) + "-" +
           std::to_string(l.end_pos().char_offset);
  };
  for (const auto& c : cases) {
    std::optional<Location::error_of_exn_result> r = Location::error_of_exn(Syntaxerr::Error(c.error));
    ASSERT_TRUE(r && std::holds_alternative<Location::report>(*r)) << c.text;
    const Location::report& report = std::get<Location::report>(*r);
    EXPECT_EQ(report.kind.tag, Location::report_kind::Report_error);
    std::string text = at(report.main.loc) + " " + printed(report.main.txt);
    for (const Location::msg& m : report.sub) text += " | " + at(m.loc) + " " + printed(m.txt);
    EXPECT_EQ(text, c.text);
  }
}

// A rejected token, end to end: the report printed at the token.
TEST_F(Parse_test, ARejectedTokenIsReported) {
  Location::input_name = "a.qx";
  Lexing::lexbuf lb = Lexing::from_string("let x = ) in x");
  Location::init(lb, "a.qx");
  try {
    Parse::expression(lb);
    ADD_FAILURE() << "accepted";
  } catch (const Syntaxerr::Error&) {
    std::string out;
    Format::formatter f(out);
    Location::report_exception(f, std::current_exception());
    Format::pp_print_flush(f);
    EXPECT_EQ(out, "File \"a.qx\", line 1, characters 8-9:\nError: Syntax error\n");
  }
}

}  // namespace
}  // namespace tavik
