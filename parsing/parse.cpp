/*
 * Runs the generated parser's entry points over a lexing buffer and turns their failures into
 * located errors. Every entry point goes through wrap, which resets the lexer and docstrings,
 * hands the parser the function token, and passes any exception to detail::fail. The shared
 * last_token records what the parser has read, and fail uses it to decide whether the rest of a
 * toplevel phrase still has to be skipped. init registers the converter that turns a
 * Syntaxerr::Error into a report.
 */
#include "tavik/parsing/parse.h"

#include <variant>

#include "tavik/parsing/docstrings.h"
#include "tavik/parsing/lexer.h"
#include "tavik/parsing/location.h"
#include "tavik/parsing/parser.h"
#include "tavik/parsing/pprintast.h"
#include "tavik/utils/exn.h"
#include "tavik/utils/format.h"

namespace tavik::Parse {

// Global state shared by all parses: token writes it, end_parse and init reset it, and
// maybe_skip_phrase reads it. It keeps its old value when the lexer throws, because token assigns
// it only after Lexer::token has returned.
Parser::token last_token = Parser::token::END_OF_INPUT();

namespace {

// END_OF_INPUT counts as an end too, so that skipping stops on a buffer that has no further ";;".
bool ends_phrase(const Parser::token& t) {
  return t.kind == Parser::terminal::DOUBLE_SEMICOLON || t.kind == Parser::terminal::END_OF_INPUT;
}

// Looked up at each call, so what counts is the value of Location::input_name at the moment the
// parse fails.
bool in_toplevel() { return Location::input_name == "//toplevel//"; }

// The lexer errors after which the rest of a phrase can still be read.
bool recoverable(const Lexer::error& e) {
  return std::holds_alternative<Lexer::Unclosed_string>(e) || std::holds_alternative<Lexer::Illegal_char>(e) ||
         std::holds_alternative<Lexer::Reserved_char_sequence>(e) ||
         std::holds_alternative<Lexer::Unclosed_comment>(e) ||
         std::holds_alternative<Lexer::String_in_unclosed_comment>(e);
}

}  // namespace

Parser::token token(Lexing::lexbuf& lb) {
  // The lexer writes the token straight into the caller's; it is remembered field by field. A
  // copy as one block would read across the lexer's separate writes of the kind and the value
  // and wait for them to reach the cache, on every token.
  Parser::token t = Lexer::token(lb);
  last_token.kind = t.kind;
  last_token.value = t.value;
  return t;
}

// The try block is inside the loop, so a recoverable lexer error abandons only the current token
// and reading goes on with the next. On a normal return last_token is the token that ended the
// phrase.
void skip_phrase(Lexing::lexbuf& lb) {
  for (;;) {
    try {
      if (ends_phrase(token(lb))) return;
    } catch (const Lexer::Error& e) {
      // When called from fail, an error rethrown here replaces the one that fail was handling.
      if (!recoverable(e.err())) throw;
    }
  }
}

// If the parser failed on the ";;" itself, as in `let x = ;;`, that token is already consumed.
// Skipping again would swallow the whole next phrase.
void maybe_skip_phrase(Lexing::lexbuf& lb) {
  if (!ends_phrase(last_token)) skip_phrase(lb);
}

namespace detail {

// Has to run before the first token is read. Resetting at the start also covers the state left by
// a failed parse, for which end_parse does not run.
void begin_parse() {
  Docstrings::init();
  Lexer::init();
}

// Reached only when the parser has returned a tree. After a failure last_token must keep the token
// where parsing stopped, since maybe_skip_phrase relies on it.
void end_parse() {
  Docstrings::warn_bad_docstrings();
  last_token = Parser::token::END_OF_INPUT();
}

// Needs an exception in flight: the bare `throw` below raises it again so that the handlers can
// sort it by type, and with none active it would end the program. Exceptions that match no handler
// leave unchanged. The two empty handlers fall through to the generic syntax error at the end.
void fail(Lexing::lexbuf& lb) {
  try {
    throw;
  } catch (const Lexer::Error& e) {
    // This is skip_phrase and not maybe_skip_phrase because last_token is stale after a lexer
    // error. If the illegal character comes first in a phrase, last_token may still be the
    // END_OF_INPUT set by the previous parse, and nothing would be skipped. Other lexer errors are
    // rethrown without skipping.
    if (std::holds_alternative<Lexer::Illegal_char>(e.err()) && in_toplevel()) skip_phrase(lb);
    throw;
  } catch (const Syntaxerr::Error&) {
    if (in_toplevel()) maybe_skip_phrase(lb);
    throw;
  } catch (const Parse_error&) {
  } catch (const Syntaxerr::Escape_error&) {
  } catch (const VeskinternalTolvarLib::Too_deep& e) {
    // Nesting deeper than the walks over trees get through: the construct too deep.
    if (in_toplevel()) maybe_skip_phrase(lb);
    throw Syntaxerr::Error(Syntaxerr::Unexpected_item{e.span(), "nesting this deep"});
  } catch (const Stack_overflow&) {
    // The parser's stack is full, or an action's recursion ran out of stack: nesting deeper
    // than the walks over trees get through.
    const Location::t loc = Location::curr(lb);
    // The location is taken before the skip, which moves the buffer on; taken afterwards, it would
    // point at the end of the phrase instead of the failure. The generic case below keeps the same
    // order.
    if (in_toplevel()) maybe_skip_phrase(lb);
    throw Syntaxerr::Error(Syntaxerr::Unexpected_item{loc, "nesting this deep"});
  }
  // The parser gave up at the current lexeme.
  const Location::t loc = Location::curr(lb);
  if (in_toplevel()) maybe_skip_phrase(lb);
  throw Syntaxerr::Error(Syntaxerr::Generic_syntax_error{loc});
}

}  // namespace detail

// ---- Entry points ----

Parsetree::structure implementation(Lexing::lexbuf& lb) {
  // wrap supplies &token as `t`, so every token the parser asks for is also recorded in
  // last_token. The entry points below differ only in the parser function they call and the tree
  // they return.
  return wrap([](token_function t, Lexing::lexbuf& b) { return Parser::implementation(t, b); }, lb);
}
Parsetree::signature interface(Lexing::lexbuf& lb) {
  return wrap([](token_function t, Lexing::lexbuf& b) { return Parser::interface(t, b); }, lb);
}
const Parsetree::toplevel_phrase* toplevel_phrase(Lexing::lexbuf& lb) {
  return wrap([](token_function t, Lexing::lexbuf& b) { return Parser::toplevel_phrase(t, b); }, lb);
}
arena_list<const Parsetree::toplevel_phrase*> use_file(Lexing::lexbuf& lb) {
  return wrap([](token_function t, Lexing::lexbuf& b) { return Parser::use_file(t, b); }, lb);
}
const Parsetree::core_type* core_type(Lexing::lexbuf& lb) {
  return wrap([](token_function t, Lexing::lexbuf& b) { return Parser::parse_core_type(t, b); }, lb);
}
const Parsetree::expression* expression(Lexing::lexbuf& lb) {
  return wrap([](token_function t, Lexing::lexbuf& b) { return Parser::parse_expression(t, b); }, lb);
}
const Parsetree::pattern* pattern(Lexing::lexbuf& lb) {
  return wrap([](token_function t, Lexing::lexbuf& b) { return Parser::parse_pattern(t, b); }, lb);
}
const Parsetree::module_type* module_type(Lexing::lexbuf& lb) {
  return wrap([](token_function t, Lexing::lexbuf& b) { return Parser::parse_module_type(t, b); }, lb);
}
const Parsetree::module_expr* module_expr(Lexing::lexbuf& lb) {
  return wrap([](token_function t, Lexing::lexbuf& b) { return Parser::parse_module_expr(t, b); }, lb);
}
const Longident::t* longident(Lexing::lexbuf& lb) {
  return wrap([](token_function t, Lexing::lexbuf& b) { return Parser::parse_any_longident(t, b); }, lb);
}
const Longident::t* val_ident(Lexing::lexbuf& lb) {
  return wrap([](token_function t, Lexing::lexbuf& b) { return Parser::parse_val_longident(t, b); }, lb);
}
const Longident::t* constr_ident(Lexing::lexbuf& lb) {
  return wrap([](token_function t, Lexing::lexbuf& b) { return Parser::parse_constr_longident(t, b); }, lb);
}
const Longident::t* simple_module_path(Lexing::lexbuf& lb) {
  return wrap([](token_function t, Lexing::lexbuf& b) { return Parser::parse_mod_longident(t, b); }, lb);
}
const Longident::t* extended_module_path(Lexing::lexbuf& lb) {
  return wrap([](token_function t, Lexing::lexbuf& b) { return Parser::parse_mod_ext_longident(t, b); }, lb);
}
const Longident::t* type_ident(Lexing::lexbuf& lb) {
  return wrap([](token_function t, Lexing::lexbuf& b) { return Parser::parse_mty_longident(t, b); }, lb);
}

// ---- Reports ----

namespace {

// Visitor with one overload for each kind of syntax error. std::visit must be able to call it for
// every alternative, so adding a kind without an overload here stops the build.
struct report_of {
  Location::report operator()(const Syntaxerr::Unclosed_delimiter& e) const {
    // The main message sits where the closing delimiter was expected, and the sub-message points
    // back to the opening one. For "(" and ")" it reads "')' expected", with "This '(' might be
    // unmatched" below.
    return Location::errorf(
        {.loc = e.closing_loc, .sub = {Location::msgf(e.loc, "This '%s' might be unmatched", e.opening)}},
        "Syntax error: '%s' expected", e.closing);
  }
  Location::report operator()(const Syntaxerr::Expected_item& e) const {
    return Location::errorf({.loc = e.loc}, "Syntax error: %s expected.", e.what);
  }
  Location::report operator()(const Syntaxerr::Unexpected_item& e) const {
    return Location::errorf({.loc = e.loc}, "Syntax error: %s not expected.", e.what);
  }
  Location::report operator()(const Syntaxerr::Unsupported_applicative_path& e) const {
    return Location::errorf({.loc = e.loc},
                            "Syntax error: applicative paths of the form F(X).t are not supported when "
                            "the option -no-app-func is set.");
  }
  Location::report operator()(const Syntaxerr::Reserved_type_variable& e) const {
    // The name is passed twice: %a consumes the printer and the first one, %s the second.
    return Location::errorf({.loc = e.loc}, "In this scoped type, variable %a is reserved for the local type %s.",
                            Pprintast::tyvar, e.name, e.name);
  }
  Location::report operator()(const Syntaxerr::Generic_syntax_error& e) const {
    return Location::errorf({.loc = e.loc}, "Syntax error");
  }
  Location::report operator()(const Syntaxerr::Broken_invariant& e) const {
    return Location::errorf({.loc = e.loc}, "broken invariant in parsetree: %s", e.text);
  }
  Location::report operator()(const Syntaxerr::Bad_package_type& e) const {
    return Location::errorf({.loc = e.loc}, "invalid package type: %s", e.reason);
  }
};

}  // namespace

Location::report prepare_error(const Syntaxerr::error& e) { return std::visit(report_of{}, e); }

// The converter sees exceptions of any type. The pointer form of dynamic_cast gives null for a
// foreign one, and nullopt then says that there is no report for it here.
void init() {
  last_token = Parser::token::END_OF_INPUT();
  Location::register_error_of_exn([](const Exn& e) -> std::optional<Location::report> {
    if (const auto* err = dynamic_cast<const Syntaxerr::Error*>(&e)) return prepare_error(err->err());
    return std::nullopt;
  });
}

}  // namespace tavik::Parse
