// The public face of parsing: one entry point per kind of phrase, each reading a lexing buffer
// and returning the tree, with the lexer and the documentation comments reset first, misplaced
// documentation comments warned about after a successful parse, and every failure of the parser
// turned into a located syntax error.
//
// In the toplevel mode (Location::input_name is "//toplevel//") a failed phrase is read up to its
// ";;" before the error leaves, so that reading can go on with the next phrase.
//
// The tree's nodes are made in the builders' arena (Ast_helper::arena()) and its texts in the
// lexer's (Lexer::arena()): a caller that owns the tree points both at its arena.
#pragma once

#include <string_view>

#include "tavik/parsing/longident.h"
#include "tavik/parsing/parser_support.h"
#include "tavik/parsing/parser_tokens.h"
#include "tavik/parsing/parsetree.h"
#include "tavik/parsing/syntaxerr.h"
#include "tavik/utils/lexing.h"

namespace tavik::Location {
struct report;
}

namespace tavik::Parse {

// ---- Entry points ----

Parsetree::structure implementation(Lexing::lexbuf& lb);
Parsetree::signature interface(Lexing::lexbuf& lb);
const Parsetree::toplevel_phrase* toplevel_phrase(Lexing::lexbuf& lb);
arena_list<const Parsetree::toplevel_phrase*> use_file(Lexing::lexbuf& lb);
const Parsetree::core_type* core_type(Lexing::lexbuf& lb);
const Parsetree::expression* expression(Lexing::lexbuf& lb);
const Parsetree::pattern* pattern(Lexing::lexbuf& lb);
const Parsetree::module_type* module_type(Lexing::lexbuf& lb);
const Parsetree::module_expr* module_expr(Lexing::lexbuf& lb);
const Longident::t* longident(Lexing::lexbuf& lb);
const Longident::t* val_ident(Lexing::lexbuf& lb);
const Longident::t* constr_ident(Lexing::lexbuf& lb);
const Longident::t* simple_module_path(Lexing::lexbuf& lb);
const Longident::t* extended_module_path(Lexing::lexbuf& lb);
const Longident::t* type_ident(Lexing::lexbuf& lb);

// ---- The machinery under them ----

// The last token handed to the parser; END_OF_INPUT after a successful parse.
extern Parser::token last_token;

// The next token of the lexer, remembered in last_token: the parser's token function.
Parser::token token(Lexing::lexbuf& lb);
// Reads tokens up to and including the next ";;" or the end of input, passing over the lexer
// errors a phrase can be left behind with (unclosed strings and comments, illegal characters,
// reserved sequences).
void skip_phrase(Lexing::lexbuf& lb);
// skip_phrase, unless the last token already ended the phrase.
void maybe_skip_phrase(Lexing::lexbuf& lb);

using token_function = Parser::token (*)(Lexing::lexbuf&);

namespace detail {
void begin_parse();
void end_parse();
// Called inside a handler: rethrows the parse's exception, or the syntax error it stands for,
// after skipping the rest of a toplevel phrase where that is due.
[[noreturn]] void fail(Lexing::lexbuf& lb);
}  // namespace detail

// Runs a parser entry point (Parser::implementation, ...) on the buffer as described above.
template <class Entry>
auto wrap(Entry&& entry, Lexing::lexbuf& lb) {
  try {
    Parser::intermediates_scope intermediates;
    detail::begin_parse();
    auto ast = entry(&token, lb);
    detail::end_parse();
    return ast;
  } catch (...) {
    detail::fail(lb);
  }
}

// ---- Reports ----

// The report of a syntax error; also the converter registered at start-up.
Location::report prepare_error(const Syntaxerr::error& e);

// Start-up: last_token at END_OF_INPUT, the converter of Syntaxerr::Error registered.
void init();

}  // namespace tavik::Parse
