// The lexer: the token vocabulary and keywords, each lexical rule on source snippets (tokens,
// payloads, positions and errors), buffers refilled in small pieces, comments and the filing
// of documentation comments.
#include "tavik/parsing/lexer.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "tavik/parsing/docstrings.h"
#include "tavik/parsing/location.h"
#include "tests/support/global_state.h"
#include "tavik/utils/arena.h"
#include "tavik/utils/escape.h"
#include "tavik/utils/format.h"
#include "tavik/utils/warnings.h"

namespace tavik {
namespace {

using Parser::terminal;

// ---- The vocabulary ----

#define T(name) \
  { terminal::name, #name }
// Pairs an enumerator with its spelling. The T macro derives both from one word, so a name printed
// in a failure cannot drift from the token it stands for.
struct named_terminal {
  terminal kind;
  const char* name;
};
// The tokens without payload, in their fixed order.
const named_terminal constant_tokens[] = {
    T(KW_WITH),
    T(KW_WHILE),
    T(KW_WHEN),
    T(KW_VIRTUAL),
    T(KW_VAL),
    T(UNDERSCORE),
    T(KW_TYPE),
    T(KW_TRY),
    T(KW_TRUE),
    T(KW_TO),
    T(TILDE),
    T(KW_THEN),
    T(KW_STRUCT),
    T(STAR),
    T(KW_SIG),
    T(DOUBLE_SEMICOLON),
    T(SEMICOLON),
    T(RIGHT_PAREN),
    T(KW_REC),
    T(RIGHT_BRACKET),
    T(RIGHT_BRACE),
    T(QUOTE),
    T(QUESTION),
    T(KW_PRIVATE),
    T(PLUS_EQUAL),
    T(PLUS_DOT),
    T(PLUS),
    T(PERCENT),
    T(KW_OR),
    T(KW_OPEN),
    T(KW_OF),
    T(KW_OBJECT),
    T(KW_NONREC),
    T(KW_NEW),
    T(KW_MUTABLE),
    T(KW_MODULE),
    T(ARROW),
    T(MINUS_DOT),
    T(MINUS),
    T(KW_METHOD),
    T(KW_MATCH),
    T(LEFT_PAREN),
    T(KW_LET),
    T(LEFT_ARROW),
    T(LESS),
    T(LEFT_BRACKET_PERCENT_PERCENT),
    T(LEFT_BRACKET_PERCENT),
    T(LEFT_BRACKET_LESS),
    T(LEFT_BRACKET_GREATER),
    T(LEFT_BRACKET_BAR),
    T(LEFT_BRACKET_AT_AT_AT),
    T(LEFT_BRACKET_AT_AT),
    T(LEFT_BRACKET_AT),
    T(LEFT_BRACKET),
    T(LEFT_BRACE_LESS),
    T(LEFT_BRACE),
    T(KW_LAZY),
    T(KW_INITIALIZER),
    T(KW_INHERIT),
    T(KW_INCLUDE),
    T(KW_IN),
    T(KW_IF),
    T(HASH),
    T(GREATER_RIGHT_BRACKET),
    T(GREATER_RIGHT_BRACE),
    T(GREATER),
    T(KW_FUNCTOR),
    T(KW_FUNCTION),
    T(KW_FUN),
    T(KW_FOR),
    T(KW_FALSE),
    T(KW_EXTERNAL),
    T(KW_EXCEPTION),
    T(EQUAL),
    T(END_OF_LINE),
    T(END_OF_INPUT),
    T(KW_END),
    T(KW_ELSE),
    T(KW_DOWNTO),
    T(DOT_DOT),
    T(DOT),
    T(KW_DONE),
    T(KW_DO),
    T(KW_CONSTRAINT),
    T(COMMA),
    T(COLON_GREATER),
    T(COLON_EQUAL),
    T(COLON_COLON),
    T(COLON),
    T(KW_CLASS),
    T(KW_BEGIN),
    T(BAR_RIGHT_BRACKET),
    T(BAR_BAR),
    T(BAR),
    T(BANG),
    T(BACKQUOTE),
    T(KW_ASSERT),
    T(KW_AS),
    T(KW_AND),
    T(AMPERSAND),
    T(AMPERSAND_AMPERSAND),
};
// The tokens with a payload, in their fixed order.
const named_terminal payload_tokens[] = {
    T(UPPER_IDENT),     T(STRING_LITERAL), T(QUOTED_ITEM_EXTENSION), T(QUOTED_EXPR_EXTENSION),
    T(PREFIX_OPERATOR), T(OPTIONAL_LABEL), T(LOWER_IDENT),           T(LET_OPERATOR),
    T(TILDE_LABEL),     T(INT_LITERAL),    T(INFIX_POWER),           T(INFIX_MULTIPLICATIVE),
    T(INFIX_ADDITIVE),  T(INFIX_CONCAT),   T(INFIX_COMPARISON),      T(HASH_OPERATOR),
    T(FLOAT_LITERAL),   T(DOT_OPERATOR),   T(DOC_COMMENT),           T(COMMENT),
    T(CHAR_LITERAL),    T(AND_OPERATOR),
};
#undef T

// The payload tokens sit at fixed terminal numbers; the constant tokens take the others from 1
// upwards in their order. Both orders are the grammar's contract.
TEST(LexerTokens, TerminalNumbers) {
  // These sizes are asserted, not just expected, because the loop below indexes the payload tables
  // up to 22 and must not run if a table has another length. Together the two tables cover 123
  // terminals.
  ASSERT_EQ(std::size(constant_tokens), 101u);
  ASSERT_EQ(std::size(payload_tokens), 22u);
  // In ascending order and parallel to payload_tokens: the first entry, UPPER_IDENT, must be
  // terminal 7, the second, STRING_LITERAL, terminal 15, and so on.
  const int payload_terminals[] = {7,  15, 24, 25, 29, 35, 49, 50,  66,  67,  70,
                                   71, 72, 73, 74, 78, 87, 97, 101, 104, 111, 120};
  for (size_t k = 0; k < 22; ++k)
    EXPECT_EQ(static_cast<int>(payload_tokens[k].kind), payload_terminals[k])
        << payload_tokens[k].name;
  // Walks the numbers from 1, skipping those taken by payload tokens. The first six constant
  // tokens get 1 to 6, then 7 is skipped and KW_TYPE gets 8. Moving or inserting an entry in
  // either table therefore shifts the expected number of each constant token after it.
  int next = 1;
  for (const named_terminal& t : constant_tokens) {
    // A loop and not a single test, because taken numbers can be adjacent: 24 and 25 are skipped
    // together, and so are 70 to 74.
    while (std::find(std::begin(payload_terminals), std::end(payload_terminals), next) !=
           std::end(payload_terminals))
      ++next;
    EXPECT_EQ(static_cast<int>(t.kind), next++) << t.name;
  }
  // Two literal anchors that do not depend on the walk above. DOUBLE_SEMICOLON is the 16th
  // constant token and passes the taken numbers 7 and 15, so 16 + 2 = 18. END_OF_INPUT is the
  // 76th, with 17 taken numbers below it, so 93.
  EXPECT_EQ(static_cast<int>(terminal::DOUBLE_SEMICOLON), 18);
  EXPECT_EQ(static_cast<int>(terminal::END_OF_INPUT), 93);
}

// Linear search through both vocabulary tables. A kind found in neither comes back as "?", so a
// test prints something readable instead of failing inside the helper.
const char* name_of(terminal k) {
  for (const named_terminal* list : {std::begin(constant_tokens), std::begin(payload_tokens)}) {
    // The arrays have decayed to pointers in the list above, so the length is recovered by
    // checking which table the pointer starts.
    size_t n = list == std::begin(constant_tokens) ? std::size(constant_tokens)
                                                   : std::size(payload_tokens);
    for (size_t i = 0; i < n; ++i)
      if (list[i].kind == k) return list[i].name;
  }
  return "?";
}

// A token as text: its name, and its payload in parentheses.
std::string show(const Parser::token& t) {
  // The result is the notation used for expected tokens throughout these tests: the bare name for
  // a constant token, the name plus a parenthesised payload otherwise.
  std::string out = name_of(t.kind);
  auto text = [&](std::string_view s) { out += "(" + std::string(s) + ")"; };
  // Each case must ask the token's value for exactly the type the lexer stores for that kind. A
  // new payload token needs a case here, or it falls to the default and its payload silently drops
  // out of the comparisons.
  switch (t.kind) {
    case terminal::INT_LITERAL:
    case terminal::FLOAT_LITERAL: {
      auto* n = t.value.get<const Parser::number_literal*>();
      // The modifier is the single letter after a number and is kept apart from the digits: 12l
      // shows as INT_LITERAL(12,l), while 12 shows as INT_LITERAL(12).
      text(n->modifier ? n->text.str() + "," + *n->modifier : n->text.str());
      break;
    }
    case terminal::STRING_LITERAL: {
      auto* s = t.value.get<const Parser::string_literal*>();
      // The contents are escaped again, so control and high bytes are readable in expectations. A
      // present but empty delimiter differs from none: {|a|} shows as ("a",) with a trailing
      // comma, while "a" shows as ("a").
      text(string_literal(s->contents) + (s->delimiter ? "," + s->delimiter->str() : ""));
      break;
    }
    case terminal::QUOTED_EXPR_EXTENSION:
    case terminal::QUOTED_ITEM_EXTENSION: {
      auto* q = t.value.get<const Parser::quoted_extension*>();
      // value() throws when no delimiter is set, so a quoted extension is required to carry one,
      // even if it is the empty string.
      text(q->name.str() + "," + string_literal(q->contents) + "," + q->delimiter.value().str());
      break;
    }
    case terminal::CHAR_LITERAL: text(char_literal(t.value.get<char>())); break;
    case terminal::DOC_COMMENT:
      // The body of a documentation comment excludes its second star: (** doc *) shows " doc ",
      // whereas an ordinary comment's text is whatever follows the opening "(*".
      text(string_literal(t.value.get<Docstrings::docstring*>()->body));
      break;
    case terminal::COMMENT:
      text(string_literal(t.value.get<const Parser::comment*>()->text));
      break;
    // All these kinds store their text in the same type and so share one branch. For a label the
    // text is the bare name, without the tilde or question mark and the colon.
    case terminal::UPPER_IDENT:
    case terminal::PREFIX_OPERATOR:
    case terminal::OPTIONAL_LABEL:
    case terminal::LOWER_IDENT:
    case terminal::LET_OPERATOR:
    case terminal::TILDE_LABEL:
    case terminal::INFIX_POWER:
    case terminal::INFIX_MULTIPLICATIVE:
    case terminal::INFIX_ADDITIVE:
    case terminal::INFIX_CONCAT:
    case terminal::INFIX_COMPARISON:
    case terminal::HASH_OPERATOR:
    case terminal::DOT_OPERATOR:
    case terminal::AND_OPERATOR: text(t.value.get<arena_string>()); break;
    // Constant tokens have nothing to add to their name.
    default: break;
  }
  return out;
}

// The keyword table, whole: every keyword gives its token (operator keywords their own text),
// and nothing else is a keyword.
TEST(LexerTokens, Keywords) {
  struct {
    const char* text;
    terminal kind;
  } const keywords[] = {
      {"and", terminal::KW_AND},
      {"as", terminal::KW_AS},
      {"assert", terminal::KW_ASSERT},
      {"begin", terminal::KW_BEGIN},
      {"class", terminal::KW_CLASS},
      {"constraint", terminal::KW_CONSTRAINT},
      {"do", terminal::KW_DO},
      {"done", terminal::KW_DONE},
      {"downto", terminal::KW_DOWNTO},
      {"else", terminal::KW_ELSE},
      {"end", terminal::KW_END},
      {"exception", terminal::KW_EXCEPTION},
      {"external", terminal::KW_EXTERNAL},
      {"false", terminal::KW_FALSE},
      {"for", terminal::KW_FOR},
      {"fun", terminal::KW_FUN},
      {"function", terminal::KW_FUNCTION},
      {"functor", terminal::KW_FUNCTOR},
      {"if", terminal::KW_IF},
      {"in", terminal::KW_IN},
      {"include", terminal::KW_INCLUDE},
      {"inherit", terminal::KW_INHERIT},
      {"initializer", terminal::KW_INITIALIZER},
      {"lazy", terminal::KW_LAZY},
      {"let", terminal::KW_LET},
      {"match", terminal::KW_MATCH},
      {"method", terminal::KW_METHOD},
      {"module", terminal::KW_MODULE},
      {"mutable", terminal::KW_MUTABLE},
      {"new", terminal::KW_NEW},
      {"nonrec", terminal::KW_NONREC},
      {"object", terminal::KW_OBJECT},
      {"of", terminal::KW_OF},
      {"open", terminal::KW_OPEN},
      {"or", terminal::KW_OR},
      {"private", terminal::KW_PRIVATE},
      {"rec", terminal::KW_REC},
      {"sig", terminal::KW_SIG},
      {"struct", terminal::KW_STRUCT},
      {"then", terminal::KW_THEN},
      {"to", terminal::KW_TO},
      {"true", terminal::KW_TRUE},
      {"try", terminal::KW_TRY},
      {"type", terminal::KW_TYPE},
      {"val", terminal::KW_VAL},
      {"virtual", terminal::KW_VIRTUAL},
      {"when", terminal::KW_WHEN},
      {"while", terminal::KW_WHILE},
      {"with", terminal::KW_WITH},
      {"lor", terminal::INFIX_MULTIPLICATIVE},
      {"lxor", terminal::INFIX_MULTIPLICATIVE},
      {"mod", terminal::INFIX_MULTIPLICATIVE},
      {"land", terminal::INFIX_MULTIPLICATIVE},
      {"lsl", terminal::INFIX_POWER},
      {"lsr", terminal::INFIX_POWER},
      {"asr", terminal::INFIX_POWER},
  };
  // 49 reserved words with a token of their own plus 7 operator keywords. The count guards the
  // table against a lost or added row.
  ASSERT_EQ(std::size(keywords), 56u);
  for (const auto& k : keywords) {
    std::optional<Parser::token> t = Lexer::find_keyword(k.text);
    // Stops the test before the optional is dereferenced below when a keyword is missing.
    ASSERT_TRUE(t) << k.text;
    EXPECT_EQ(t->kind, k.kind) << k.text;
    EXPECT_TRUE(Lexer::is_keyword(k.text));
    // Several operator keywords share one kind, for example lsl, lsr and asr, so the kind alone
    // cannot tell them apart and the text has to be checked as well.
    if (k.kind == terminal::INFIX_POWER || k.kind == terminal::INFIX_MULTIPLICATIVE) {
      EXPECT_EQ(t->value.get<arena_string>(), k.text);
    }
  }
  // Near misses: the empty string, other letter case, a keyword cut short or extended, and words
  // such as "raise" and "not" that lex as plain identifiers.
  for (const char* other :
       {"", "a", "Let", "MOD", "lets", "le", "initializers", "_", "raise", "not", "method_"})
    EXPECT_FALSE(Lexer::is_keyword(other)) << other;
}

// ---- Lexing snippets ----

class Lexer_test : public test::Fresh_state {
 protected:
  // Warnings and alerts go to `output_`.
  void SetUp() override {
    // The base set-up runs first, so nothing it does can replace the formatter installed on the
    // next line.
    Fresh_state::SetUp();
    // A global pointer to a member of this fixture. It is valid only while the fixture lives,
    // which is why TearDown has to point it elsewhere.
    Location::warning_formatter = &warnings_;
  }
  // Runs before the fixture and its warnings_ member are destroyed; otherwise the global would
  // keep pointing at a dead formatter.
  void TearDown() override { Location::warning_formatter = &Format::err_formatter(); }

  // Every raw token of the source, as text, until the end of input; or the error it stops on.
  // `chunk` > 0 reads the source that many bytes at a time.
  std::string lex(std::string_view src, size_t chunk = 0) {
    Lexer::init();  // an error inside a comment leaves its nesting behind
    Lexing::lexbuf lb = buffer(src, chunk);
    std::string out;
    try {
      for (;;) {
        Parser::token t = Lexer::token_with_comments(lb);
        // The end of input is not shown, so a source that yields no token, such as a lone line
        // directive, gives the empty string.
        if (t.kind == terminal::END_OF_INPUT) return out;
        out += (out.empty() ? "" : " ") + show(t);
      }
    } catch (const Lexer::Error& e) {
      // The tokens read before the error stay in the result, so an expectation also fixes how far
      // lexing got: "a\xd7" gives LOWER_IDENT(a) and then the error. Nothing is read after the
      // first error.
      return out + (out.empty() ? "" : " ") + "error " + error_text(e.err());
    }
  }

  // Builds the input for a test: chunk 0 hands over the whole text at once, any other value
  // delivers it through a refill callback in pieces of at most that size.
  static Lexing::lexbuf buffer(std::string_view src, size_t chunk) {
    if (chunk == 0) return Lexing::from_string(std::string(src));
    // The callback owns its copy of the text and its read position, so it may outlive the view
    // passed in. It is mutable because the position advances from call to call.
    return Lexing::from_function(
        [text = std::string(src), at = size_t{0}, chunk](char* buf, size_t n) mutable {
          // Limited by the room offered, the chunk size and what is left. Five bytes with chunk 3
          // are delivered as 3, then 2, then 0, and the 0 tells the lexer that the input has
          // ended.
          size_t k = std::min({n, chunk, text.size() - at});
          text.copy(buf, k, at);
          at += k;
          return k;
        });
  }

  // The source is a string_view so that it can contain a zero byte; such snippets pass their
  // length explicitly, since a plain C string would be cut short at that byte.
  struct snippet {
    std::string_view source;
    const char* tokens;
  };

  // Each snippet lexes alike whether the buffer holds it whole or is refilled a byte, or three
  // bytes, at a time: a lexeme cut by the end of the buffer goes on after the refill.
  void check(std::initializer_list<snippet> snippets) {
    for (const snippet& s : snippets) {
      EXPECT_EQ(lex(s.source), s.tokens) << "source: " << s.source;
      EXPECT_EQ(lex(s.source, 1), s.tokens) << "source, a byte at a time: " << s.source;
      EXPECT_EQ(lex(s.source, 3), s.tokens) << "source, three bytes at a time: " << s.source;
    }
  }

  // Must be declared before warnings_, which binds to it in its initializer: members are
  // constructed in declaration order and destroyed in reverse.
  std::string output_;
  Format::formatter warnings_{output_};

  // Turns an error into its name and data for comparison with the expected text. Locations carried
  // by the comment errors are left out here; the ErrorLocations test checks them.
  static std::string error_text(const Lexer::error& e) {
    // Renders the optional explanation of an error: nothing when absent, otherwise a comma and the
    // quoted text.
    auto opt = [](const std::optional<std::string>& s) {
      return s ? ", " + string_literal(*s) : std::string();
    };
    // std::visit needs an overload for each alternative of the error variant, so adding a kind of
    // error stops this from compiling until it gets a text here.
    struct visitor {
      // A local struct cannot use the enclosing function's local variables, so the lambda is
      // handed in by reference.
      decltype(opt)& o;
      std::string operator()(const Lexer::Unclosed_string&) { return "Unclosed_string"; }
      std::string operator()(const Lexer::Empty_char_literal&) { return "Empty_char_literal"; }
      std::string operator()(const Lexer::Illegal_char& x) {
        // The byte is escaped in decimal, so 0xd7 appears as '\215'.
        return "Illegal_char(" + char_literal(x.c) + ")";
      }
      std::string operator()(const Lexer::Bad_escape& x) {
        return "Bad_escape(" + string_literal(x.text) + o(x.reason) + ")";
      }
      std::string operator()(const Lexer::Reserved_char_sequence& x) {
        return "Reserved_char_sequence(" + string_literal(x.text) + o(x.explanation) + ")";
      }
      std::string operator()(const Lexer::Unclosed_comment&) { return "Unclosed_comment"; }
      std::string operator()(const Lexer::String_in_unclosed_comment&) {
        return "String_in_unclosed_comment";
      }
      std::string operator()(const Lexer::Keyword_label& x) {
        return "Keyword_label(" + x.keyword + ")";
      }
      std::string operator()(const Lexer::Bad_literal& x) { return "Bad_literal(" + x.text + ")"; }
      std::string operator()(const Lexer::Bad_line_directive& x) {
        return "Bad_line_directive(" + string_literal(x.text) + o(x.explanation) + ")";
      }
    };
    return std::visit(visitor{opt}, e);
  }
};

TEST_F(Lexer_test, IdentifiersAndKeywords) {
  // The longest match decides. "let*" is one operator, but "letx" is an identifier, and "let*x"
  // splits after the star because a letter cannot continue an operator. In "and+." the dot is not
  // taken into the operator and becomes a DOT of its own.
  check({
      {"_ _a __ _1", "UNDERSCORE LOWER_IDENT(_a) LOWER_IDENT(__) LOWER_IDENT(_1)"},
      {"let let* letx let' let*x let*! let+$",
       "KW_LET LET_OPERATOR(let*) LOWER_IDENT(letx) LOWER_IDENT(let') LET_OPERATOR(let*) "
       "LOWER_IDENT(x) "
       "LET_OPERATOR(let*!) LET_OPERATOR(let+$)"},
      {"and and+ and+. andx", "KW_AND AND_OPERATOR(and+) AND_OPERATOR(and+) DOT LOWER_IDENT(andx)"},
      {"mod Mod land lsl asr lxor",
       "INFIX_MULTIPLICATIVE(mod) UPPER_IDENT(Mod) INFIX_MULTIPLICATIVE(land) "
       "INFIX_POWER(lsl) INFIX_POWER(asr) INFIX_MULTIPLICATIVE(lxor)"},
      {"Foo_bar' X1 x'y", "UPPER_IDENT(Foo_bar') UPPER_IDENT(X1) LOWER_IDENT(x'y)"},
      // Latin-1 letters make identifiers, never keywords; bytes 215 and 247 are no letters.
      {"caf\xe9 \xe9t\xe9 \xc9t\xe9 l\xe9t",
       "LOWER_IDENT(caf\xe9) LOWER_IDENT(\xe9t\xe9) UPPER_IDENT(\xc9t\xe9) "
       "LOWER_IDENT(l\xe9t)"},
      {"a\xd7", "LOWER_IDENT(a) error Illegal_char('\\215')"},
      {"\xf7", "error Illegal_char('\\247')"},
  });
}

TEST_F(Lexer_test, Labels) {
  // A label needs its colon directly after the name; without it "~x" falls apart into TILDE and an
  // identifier. An upper-case name never makes a label, so "~X:" gives three tokens. Keywords are
  // refused as names, operator keywords such as mod included, but "lets" merely starts like one
  // and is accepted.
  check({
      {"? ?x: ~x: ~_: ~x ?x",
       "QUESTION OPTIONAL_LABEL(x) TILDE_LABEL(x) TILDE_LABEL(_) TILDE LOWER_IDENT(x) "
       "QUESTION LOWER_IDENT(x)"},
      {"~caf\xe9: ?\xe9t\xe9:", "TILDE_LABEL(caf\xe9) OPTIONAL_LABEL(\xe9t\xe9)"},
      {"~X:", "TILDE UPPER_IDENT(X) COLON"},
      {"~match:", "error Keyword_label(match)"},
      {"?mod:", "error Keyword_label(mod)"},
      {"~lets:", "TILDE_LABEL(lets)"},
  });
}

TEST_F(Lexer_test, Operators) {
  check({
      {"! != !== !# ?? ~- ~+:",
       "BANG INFIX_COMPARISON(!=) PREFIX_OPERATOR(!==) PREFIX_OPERATOR(!#) "
       "PREFIX_OPERATOR(?"
       "?) PREFIX_OPERATOR(~-) PREFIX_OPERATOR(~+:)"},
      {"% %% * ** **+ *+ / //",
       "PERCENT INFIX_MULTIPLICATIVE(%%) STAR INFIX_POWER(**) INFIX_POWER(**+) "
       "INFIX_MULTIPLICATIVE(*+) INFIX_MULTIPLICATIVE(/) INFIX_MULTIPLICATIVE(//)"},
      {"& && &&& = == => < <- <= <-- > >] >} >>",
       "AMPERSAND AMPERSAND_AMPERSAND INFIX_COMPARISON(&&&) EQUAL INFIX_COMPARISON(==) "
       "INFIX_COMPARISON(=>) "
       "LESS LEFT_ARROW INFIX_COMPARISON(<=) INFIX_COMPARISON(<--) GREATER GREATER_RIGHT_BRACKET "
       "GREATER_RIGHT_BRACE INFIX_COMPARISON(>>)"},
      {"| || |] |> $ $$ @ @@ ^ ^^",
       "BAR BAR_BAR BAR_RIGHT_BRACKET INFIX_COMPARISON(|>) INFIX_COMPARISON($) "
       "INFIX_COMPARISON($$) INFIX_CONCAT(@) INFIX_CONCAT(@@) INFIX_CONCAT(^) "
       "INFIX_CONCAT(^^)"},
      {"+ +. += ++ - -. -> ->> -1 +#",
       "PLUS PLUS_DOT PLUS_EQUAL INFIX_ADDITIVE(++) MINUS MINUS_DOT ARROW "
       "INFIX_ADDITIVE(->>) MINUS INT_LITERAL(1) PLUS HASH"},
      {": :: := :> ::: ; ;; , ` ( ) [ ] { } {<",
       "COLON COLON_COLON COLON_EQUAL COLON_GREATER COLON_COLON COLON "
       "SEMICOLON DOUBLE_SEMICOLON COMMA BACKQUOTE LEFT_PAREN "
       "RIGHT_PAREN LEFT_BRACKET RIGHT_BRACKET LEFT_BRACE RIGHT_BRACE "
       "LEFT_BRACE_LESS"},
      {"[| [< [> [@ [@@ [@@@ [@@@@ [% [%% [%%%",
       "LEFT_BRACKET_BAR LEFT_BRACKET_LESS LEFT_BRACKET_GREATER LEFT_BRACKET_AT LEFT_BRACKET_AT_AT "
       "LEFT_BRACKET_AT_AT_AT LEFT_BRACKET_AT_AT_AT INFIX_CONCAT(@) LEFT_BRACKET_PERCENT "
       "LEFT_BRACKET_PERCENT_PERCENT LEFT_BRACKET_PERCENT_PERCENT PERCENT"},
      {"x # #= ## #", "LOWER_IDENT(x) HASH HASH_OPERATOR(#=) HASH_OPERATOR(##) HASH"},
      {". .. ... .+ .+. .< .!~",
       "DOT DOT_DOT DOT_DOT DOT DOT_OPERATOR(+) DOT_OPERATOR(+.) DOT LESS "
       "DOT_OPERATOR(!~)"},
      {"a.~b",
       "LOWER_IDENT(a) error Reserved_char_sequence(\".~\", \"is reserved for use in MetaTavik\")"},
  });
}

TEST_F(Lexer_test, Numbers) {
  // A single trailing letter can be a modifier, so "0x" is 0 with modifier x and "0x1p" is 0x1
  // with modifier p. The letters b, e and f are refused: "0b", "1e" and "1.5f" are bad literals.
  // Two trailing letters are an error that carries the whole run, as in "0b101xy". A dot directly
  // after digits belongs to the number, so "1..2" is the float "1.", DOT and 2. A leading zero
  // does not mean octal: 08 is accepted.
  check({
      {"0x", "INT_LITERAL(0,x)"},
      {"0o", "INT_LITERAL(0,o)"},
      {"0b", "error Bad_literal(0b)"},
      {"0x_1", "error Bad_literal(0x_1)"},
      {"1e", "error Bad_literal(1e)"},
      {"1.e", "error Bad_literal(1.e)"},
      {"1_ 1__2 08 0_1", "INT_LITERAL(1_) INT_LITERAL(1__2) INT_LITERAL(08) INT_LITERAL(0_1)"},
      {"1..2", "FLOAT_LITERAL(1.) DOT INT_LITERAL(2)"},
      {"0x1p4 0x1p", "FLOAT_LITERAL(0x1p4) INT_LITERAL(0x1,p)"},
      {"0o17 0b101 0xfF_0 0O7 0B1 0X1",
       "INT_LITERAL(0o17) INT_LITERAL(0b101) INT_LITERAL(0xfF_0) "
       "INT_LITERAL(0O7) INT_LITERAL(0B1) INT_LITERAL(0X1)"},
      {"12l 3L 0xffn 0b1z",
       "INT_LITERAL(12,l) INT_LITERAL(3,L) INT_LITERAL(0xff,n) INT_LITERAL(0b1,z)"},
      {"1.5 1.5e-3 2E+10 1e5_ 0x1.8p3 0x.5 3.",
       "FLOAT_LITERAL(1.5) FLOAT_LITERAL(1.5e-3) FLOAT_LITERAL(2E+10) "
       "FLOAT_LITERAL(1e5_) FLOAT_LITERAL(0x1.8p3) INT_LITERAL(0,x) DOT "
       "INT_LITERAL(5) FLOAT_LITERAL(3.)"},
      {"1.5g 1e5x 0x1.p", "FLOAT_LITERAL(1.5,g) FLOAT_LITERAL(1e5,x) FLOAT_LITERAL(0x1.,p)"},
      {"1e+", "error Bad_literal(1e)"},
      {"1.5f", "error Bad_literal(1.5f)"},
      {"0o8", "error Bad_literal(0o8)"},
      {"0b101xy", "error Bad_literal(0b101xy)"},
      {"12abc", "error Bad_literal(12abc)"},
      {"1'", "error Bad_literal(1')"},
      {"0x1.8p+", "FLOAT_LITERAL(0x1.8,p) PLUS"},
  });
}

TEST_F(Lexer_test, Strings) {
  check({
      {R"("abc" "")", R"(STRING_LITERAL("abc") STRING_LITERAL(""))"},
      {R"("\n\t\b\r\ \\\'\"")", R"(STRING_LITERAL("\n\t\b\r \\'\""))"},
      {R"("\065\o101\x41\u{41}\u{1F600}\255\u{10FFFF}")",
       R"(STRING_LITERAL("AAAA\240\159\152\128\255\244\143\191\191"))"},
      {R"("\u{7FF}\u{800}")", R"(STRING_LITERAL("\223\191\224\160\128"))"},
      {"\"a\\\n  \t b\"", R"(STRING_LITERAL("ab"))"},
      {"\"a\r\nb\"", R"(STRING_LITERAL("a\r\nb"))"},
      {R"("\q\u{41")", R"(STRING_LITERAL("\\q\\u{41"))"},
      {"\"abc", "error Unclosed_string"},
      {"\"abc\\", "error Unclosed_string"},
      {R"("\256")",
       R"(error Bad_escape("\\256", "256 is outside the range of legal characters (0-255)."))"},
      {R"("\o400")",
       R"(error Bad_escape("\\o400", "o400 (=256) is outside the range of legal characters (0-255)."))"},
      {R"("\u{D800}")", R"(error Bad_escape("\\u{D800}", "D800 is not a Unicode scalar value"))"},
      {R"("\u{110000}")",
       R"(error Bad_escape("\\u{110000}", "110000 is not a Unicode scalar value"))"},
      {R"("\u{0000041}")",
       R"(error Bad_escape("\\u{0000041}", "too many digits, expected 1 to 6 hexadecimal digits"))"},
      {"{|a|}", R"(STRING_LITERAL("a",))"},
      {"{x|a|y}|x}", R"(STRING_LITERAL("a|y}",x))"},
      {"{a|b|}||a}", R"(STRING_LITERAL("b|}|",a))"},
      {"{|\\n\n|}", R"(STRING_LITERAL("\\n\n",))"},
      {"{a|x", "error Unclosed_string"},
      {"{%foo.bar|x|}", R"(QUOTED_EXPR_EXTENSION(foo.bar,"x",))"},
      {"{%%ext.name|x|}", R"(QUOTED_ITEM_EXTENSION(ext.name,"x",))"},
      {"{%Foo'1 \t tag|x|}|tag}", R"(QUOTED_EXPR_EXTENSION(Foo'1,"x|}",tag))"},
      {"{%%a.b t|x|t}", R"(QUOTED_ITEM_EXTENSION(a.b,"x",t))"},
      {"{%foo.|", "LEFT_BRACE PERCENT LOWER_IDENT(foo) DOT_OPERATOR(|)"},
      {"{%foo", "LEFT_BRACE PERCENT LOWER_IDENT(foo)"},
      {"{%foo x", "LEFT_BRACE PERCENT LOWER_IDENT(foo) LOWER_IDENT(x)"},
  });
}

TEST_F(Lexer_test, Characters) {
  // An apostrophe starts a literal only if the closing one follows a single character or escape;
  // "'a " is therefore QUOTE and an identifier. A CR LF pair inside the quotes reads as '\n',
  // unlike in a string, which keeps both bytes. For an out-of-range code the reported text
  // includes the apostrophes, whereas an unrecognised escape reports just the backslash and the
  // character after it.
  check({
      {R"('a' ' ' '"' '\n' '\'' '\\' '\065' '\o101' '\x41' '\255' '\ ')",
       R"(CHAR_LITERAL('a') CHAR_LITERAL(' ') CHAR_LITERAL('"') CHAR_LITERAL('\n') CHAR_LITERAL('\'') )"
       R"(CHAR_LITERAL('\\') CHAR_LITERAL('A') CHAR_LITERAL('A') CHAR_LITERAL('A') CHAR_LITERAL('\255') )"
       R"(CHAR_LITERAL(' '))"},
      {"'\n' '\r\n'", R"(CHAR_LITERAL('\n') CHAR_LITERAL('\n'))"},
      {"''", "error Empty_char_literal"},
      {"'a 'ab'", "QUOTE LOWER_IDENT(a) QUOTE LOWER_IDENT(ab')"},
      {"'\n", "QUOTE END_OF_LINE"},
      {R"('\12x')", R"(error Bad_escape("\\1"))"},
      {R"('\u{41}')", R"(error Bad_escape("\\u"))"},
      {R"('\256')",
       R"(error Bad_escape("'\\256'", "256 is outside the range of legal characters (0-255)."))"},
      {R"('\o777')",
       R"(error Bad_escape("'\\o777'", "o777 (=511) is outside the range of legal characters (0-255)."))"},
      {"'\\", "QUOTE error Illegal_char('\\\\')"},
  });
}

TEST_F(Lexer_test, Comments) {
  // Exactly two stars open a documentation comment: "(**)" is an empty one, while "(***)" is an
  // ordinary comment holding one star. Strings, quoted strings and character literals are
  // recognised inside a comment, so a "*)" within them does not close it and '"' does not open a
  // string. The payload keeps the source bytes, escapes undecoded. Outside a comment "*)" is not
  // one token but STAR and RIGHT_PAREN.
  check({
      {"(* a *)", R"(COMMENT(" a "))"},
      {"(**)", R"(DOC_COMMENT(""))"},
      {"(***)", R"(COMMENT("*"))"},
      {"(****)", R"(COMMENT("**"))"},
      {"(*) x *)", R"(COMMENT(" x "))"},
      {"(** doc *)", R"(DOC_COMMENT(" doc "))"},
      {"(*** x *)", R"(COMMENT("** x "))"},
      {"(**/**)", R"(DOC_COMMENT("/*"))"},
      {"(* a (* b *) c *)", R"(COMMENT(" a (* b *) c "))"},
      {"(* \"*)\" *)", R"(COMMENT(" \"*)\" "))"},
      {"(* {|*)|} {x|*)|x} *)", R"(COMMENT(" {|*)|} {x|*)|x} "))"},
      {"(* {%foo|*)|} {%%a.b c|*)|c} *)", R"(COMMENT(" {%foo|*)|} {%%a.b c|*)|c} "))"},
      {"(* '\"' '\\\"' *)", R"(COMMENT(" '\"' '\\\"' "))"},
      {"(* don't \"x\" *)", R"(COMMENT(" don't \"x\" "))"},
      {"(* \"\\256\\u{41}\\q\" '\\256' *)", R"(COMMENT(" \"\\256\\u{41}\\q\" '\\256' "))"},
      // A Unicode escape is checked inside a comment too.
      {"(* \"\\u{D800}\" *)", R"(error Bad_escape("\\u{D800}", "D800 is not a Unicode scalar value"))"},
      {"(* ''\"\" '\n' *)", R"(COMMENT(" ''\"\" '\n' "))"},
      {"(*\r\n*)", R"(COMMENT("\r\n"))"},
      {"(* a", "error Unclosed_comment"},
      {"(* (* a *)", "error Unclosed_comment"},
      {"(* \"a *)", "error String_in_unclosed_comment"},
      {"(* {|a *)", "error String_in_unclosed_comment"},
      {"*) **)", "STAR RIGHT_PAREN INFIX_POWER(**) RIGHT_PAREN"},
  });
}

TEST_F(Lexer_test, LinesAndIllegalCharacters) {
  // Carriage returns count as part of a line end only when a line feed follows: "\r\r\n" is a
  // single END_OF_LINE, but "\rc" is an illegal character. A backslash before a newline is illegal
  // here and becomes a continuation only in the Preprocessor test. A zero byte is illegal between
  // tokens yet allowed inside a string.
  check({
      {"a\n\r\nb\r\r\nc",
       "LOWER_IDENT(a) END_OF_LINE END_OF_LINE LOWER_IDENT(b) END_OF_LINE LOWER_IDENT(c)"},
      {"a\t\f b\rc", "LOWER_IDENT(a) LOWER_IDENT(b) error Illegal_char('\\r')"},
      {"a\\\nb", "LOWER_IDENT(a) error Illegal_char('\\\\')"},
      {"\\x", "error Illegal_char('\\\\')"},
      {"\x80", "error Illegal_char('\\128')"},
      {"\x01", "error Illegal_char('\\001')"},
      {std::string_view("a\0b", 3), "LOWER_IDENT(a) error Illegal_char('\\000')"},
      {std::string_view("\"a\0b\"", 5), R"(STRING_LITERAL("a\000b"))"},
  });
}

TEST_F(Lexer_test, LineDirectives) {
  // A directive counts only at the start of a line and with a complete quoted name; otherwise "#"
  // is a plain HASH. It yields no token itself, and the rest of its line is dropped, so only the
  // newline shows. The limit is 2147483647, the largest signed 32-bit value; one more is an error
  // whose text ends at the closing quote.
  check({
      {"# 10 \"f.qx\"\nx", "END_OF_LINE LOWER_IDENT(x)"},
      {"#10\"f.qx\" rest of line\nx", "END_OF_LINE LOWER_IDENT(x)"},
      {"a # 1 \"f\"", R"(LOWER_IDENT(a) HASH INT_LITERAL(1) STRING_LITERAL("f"))"},
      {"# x", "HASH LOWER_IDENT(x)"},
      {"#1 \"f", R"(HASH INT_LITERAL(1) error Unclosed_string)"},
      // Positions keep line numbers in 32 bits.
      {"#2147483647 \"f\"", ""},
      {"# 99999999999999999999 \"f.qx\"",
       R"(error Bad_line_directive("# 99999999999999999999 \"f.qx\"", "line number out of range"))"},
      {"#2147483648 \"f\" x",
       R"(error Bad_line_directive("#2147483648 \"f\"", "line number out of range"))"},
  });
}

// ---- Positions ----

std::string where(const Lexing::position& p) {
  return (p.file_name.empty() ? "" : p.file_name.str() + ":") + std::to_string(p.line_number) +
         ":" + std::to_string(p.line_start) + ":" + std::to_string(p.char_offset);
}
std::string where(const Location::t& l) { return where(l.start_pos()) + "-" + where(l.end_pos()); }

TEST_F(Lexer_test, Positions) {
  // Each token's span as line:line start:offset, whole and refilled.
  struct {
    const char* source;
    // One entry for each token before the end of input, in order. Strings, comments and quoted
    // item extensions append the further locations held in their payload.
    std::vector<std::string> spans;
  } const cases[] = {
      // A string literal's token covers its quotes, its contents' location does not.
      {"\"ab\" x", {"1:0:0-1:0:4 contents 1:0:1-1:0:3", "1:0:5-1:0:6"}},
      {"a\n  b", {"1:0:0-1:0:1", "1:0:1-2:2:2", "2:2:4-2:2:5"}},
      // After "'\n'" the line starts at the closing apostrophe.
      {"'\n' x", {"1:0:0-2:2:3", "2:2:4-2:2:5"}},
      // A line continuation in a string starts the line after its indentation.
      {"\"a\\\n   b\" c", {"1:0:0-2:4:9 contents 1:0:1-2:4:8", "2:4:10-2:4:11"}},
      // The directive names the line before the next: the newline ends it.
      {"# 10 \"f.qx\"\nx", {"f.qx:9:11:11-f.qx:10:12:12", "f.qx:10:12:12-f.qx:10:12:13"}},
      {"*)", {"1:0:0-1:0:1", "1:0:1-1:0:2"}},
      // A raw comment token's span is its last lexeme; its payload holds the whole comment.
      {"(* a *) x", {"1:0:5-1:0:7 comment 1:0:0-1:0:7", "1:0:8-1:0:9"}},
      // The name of a quoted extension: 3 bytes after the brace, as long as the name.
      {"{%%ext.name|x|}", {"1:0:0-1:0:15 name 1:0:3-1:0:11 contents 1:0:12-1:0:13"}},
  };
  for (const auto& c : cases) {
    for (size_t chunk : {0, 1, 2}) {
      Lexing::lexbuf lb = buffer(c.source, chunk);
      std::vector<std::string> spans;
      for (Parser::token t = Lexer::token_with_comments(lb); t.kind != terminal::END_OF_INPUT;
           t = Lexer::token_with_comments(lb)) {
        // The buffer's two positions describe the latest token only and are overwritten by the
        // next call, so the span is taken before the loop advances.
        std::string span = where(Location::t{lb.lex_start_p, lb.lex_curr_p, false});
        if (t.kind == terminal::STRING_LITERAL)
          span += " contents " + where(t.value.get<const Parser::string_literal*>()->loc);
        if (t.kind == terminal::COMMENT)
          span += " comment " + where(t.value.get<const Parser::comment*>()->loc);
        // For {%%ext.name|x|} the name starts after the three bytes "{%%" and has 8 bytes, giving
        // 3 to 11. The bar is byte 11, so the contents are 12 to 13.
        if (t.kind == terminal::QUOTED_ITEM_EXTENSION) {
          auto* q = t.value.get<const Parser::quoted_extension*>();
          span += " name " + where(q->name_loc) + " contents " + where(q->loc);
        }
        spans.push_back(span);
      }
      EXPECT_EQ(spans, c.spans) << c.source << ", chunk " << chunk;
    }
  }
}

// Lexemes many times longer than one read give the same tokens and spans however the source is
// read, and the buffer drops what it has lexed: reading a long source keeps it near the size of
// its longest lexeme.
TEST_F(Lexer_test, LexemesLongerThanOneRead) {
  // Longer than the largest chunk used below, so a lexeme built from it spans several refills.
  const std::string n(20000, 'n');
  // One source for each way of scanning a long lexeme: identifier, string with an escape, nested
  // comment with a string, quoted string, number, documentation comment and line directive. The
  // short token at the end shows that lexing resumes at the right byte.
  const std::string sources[] = {
      "x" + n + " y",
      "\"" + n + "\\n" + n + "\" z",
      "(* " + n + " (* " + n + " *) \"" + n + "\" *) z",
      "{id|" + n + "|id} z",
      "1" + std::string(20000, '0') + "e1_0 z",
      "(** " + n + " *) z",
      "# 7 \"" + n + "\"\nz",
  };
  for (const std::string& source : sources) {
    std::string whole = lex(source);
    // The unchunked result serves as the reference, which avoids writing out expectations of many
    // thousand characters.
    for (size_t chunk : {1, 3, 4096, 5000}) EXPECT_EQ(lex(source, chunk), whole) << chunk;
  }
  // More than a mebibyte made of short lines, so there is no long lexeme that could justify a
  // large buffer.
  std::string many;
  while (many.size() < (1u << 20)) many += "let x" + std::to_string(many.size()) + " = \"s\" (* c *)\n";
  Lexer::init();
  Lexing::lexbuf lb = buffer(many, 4096);
  while (Lexer::token_with_comments(lb).kind != terminal::END_OF_INPUT) {
  }
  // The limit is 12288 bytes for over a mebibyte of input. It would be exceeded if refilling
  // appended new text without reusing the room of lexemes already consumed.
  EXPECT_LT(lb.lex_buffer.size(), 3 * 4096u);
}

// Where each error is reported, and the locations it carries.
TEST_F(Lexer_test, ErrorLocations) {
  // loc is where the error itself points; carried lists the locations stored inside the error, and
  // is empty for kinds that have none.
  struct {
    const char* source;
    const char* loc;
    const char* carried;
  } const cases[] = {
      {"x \"abc", "1:0:2-1:0:3", ""},  // at the opening quote
      {"x {ab|c", "1:0:2-1:0:6", ""},
      // At the innermost opening; carries the outermost.
      {"(* (* a", "1:0:3-1:0:5", "1:0:0-1:0:2"},
      {"(* (* \"a", "1:0:3-1:0:5", "1:0:0-1:0:2 1:0:6-1:0:7"},
      {"a 12xy", "1:0:2-1:0:6", ""},
      {"\n\"\\q\\999\"", "2:1:4-2:1:8", ""},
      {"# 99999999999999999999 \"f\"", "1:0:1-1:0:26", ""},
  };
  for (const auto& c : cases) {
    for (size_t chunk : {0, 1}) {
      Lexing::lexbuf lb = buffer(c.source, chunk);
      try {
        while (Lexer::token_with_comments(lb).kind != terminal::END_OF_INPUT) {
        }
        // Reached only when the input ends without an exception, which would otherwise let the
        // case pass unchecked.
        ADD_FAILURE() << c.source << ": no error";
      } catch (const Lexer::Error& e) {
        EXPECT_EQ(where(e.loc()), c.loc) << c.source;
        std::string carried;
        // get_if yields null for the other kinds of error, so carried stays empty and the
        // comparison below also holds for them.
        if (auto* u = std::get_if<Lexer::Unclosed_comment>(&e.err())) carried = where(u->start);
        if (auto* u = std::get_if<Lexer::String_in_unclosed_comment>(&e.err()))
          carried = where(u->comment_start) + " " + where(u->string_start);
        EXPECT_EQ(carried, c.carried) << c.source;
      }
    }
  }
}

TEST_F(Lexer_test, SkipHashBang) {
  struct {
    const char* source;
    const char* next;  // where the next token starts
  } const cases[] = {
      {"#!/bin/sh -e\nx", "2:13:13"},
      {"#!/bin/sh\nexec run \"$0\"\n!#\nx", "4:27:27"},
      {"#!/bin/sh\nexec run\n!#x\nx", "2:10:10"},  // "!#" must stand alone on its line
      {"#!/bin/sh", "1:0:0"},                      // no line feed: nothing skipped
      {"x", "1:0:0"},
  };
  for (const auto& c : cases) {
    // With one byte per read, the search for the closing "!#" runs over many refills, and the
    // position must still end up right after the first line when the search fails.
    for (size_t chunk : {0, 1}) {
      Lexing::lexbuf lb = buffer(c.source, chunk);
      Lexer::skip_hash_bang(lb);
      // Read straight from the buffer, before any token is lexed, so it shows exactly what the
      // skip consumed.
      EXPECT_EQ(where(lb.lex_curr_p), c.next) << c.source;
    }
  }
}

// A preprocessor's filter stands in for the token rule, its init runs at each init(), and
// installing it makes a backslash before a newline continue the line.
TEST_F(Lexer_test, Preprocessor) {
  int inits = 0;
  // The first callback counts initialisations. The second receives the real token rule, calls it
  // itself and may replace the result; here each lower-case identifier becomes UNDERSCORE, which
  // makes the filter's work visible in the token list.
  Lexer::set_preprocessor([&] { ++inits; },
                          [](Lexer::rule rule, Lexing::lexbuf& lb) {
                            Parser::token t = rule(lb);
                            return t.kind == terminal::LOWER_IDENT ? Parser::token::UNDERSCORE()
                                                                   : t;
                          });
  EXPECT_TRUE(Lexer::escaped_newlines);
  Lexer::init();
  // Checked before lex is called, because lex runs Lexer::init itself and would raise the count
  // again.
  EXPECT_EQ(inits, 1);
  // UNDERSCORE shows that the filter was applied to "a". The backslash and newline leave no token,
  // whereas without a preprocessor the same bytes are an illegal character.
  EXPECT_EQ(lex("a \\\n 1"), "UNDERSCORE INT_LITERAL(1)");
}

TEST(LexerErrors, PrintedForm) {
  // Error kinds without data print as a number, here 0 and 1; a kind that carries data prints as
  // an underscore, as does the location.
  EXPECT_EQ(Lexer::Error(Lexer::Unclosed_string{}, Location::none).to_string(),
            "Lexer.Error(0, _)");
  EXPECT_EQ(Lexer::Error(Lexer::Empty_char_literal{}, Location::none).to_string(),
            "Lexer.Error(1, _)");
  EXPECT_EQ(Lexer::Error(Lexer::Bad_literal{"0b"}, Location::none).to_string(),
            "Lexer.Error(_, _)");
}

// ---- Reports and warnings ----

std::string printed(const Location::text_printer& p) {
  std::string out;
  Format::formatter f(out);
  p(f);
  // The formatter can hold back pending text, so it is flushed before the string is returned;
  // otherwise the message could come out incomplete.
  Format::pp_print_flush(f);
  return out;
}

// The main message, then each sub-message with its location ("none" for Location::none).
std::string report_text(const Location::report& r) {
  // Flattens a report into one line, with " | " before each sub-message, so that one string
  // comparison covers texts, locations and order.
  std::string out = where(r.main.loc) + " " + printed(r.main.txt);
  for (const Location::msg& m : r.sub)
    out += " | " + (Location::is_none(m.loc) ? std::string("none") : where(m.loc)) + " " + printed(m.txt);
  return out;
}

// Every kind of error, as the registered converter reports it: main message at the error's
// location, sub-messages where they belong.
TEST_F(Lexer_test, ErrorReports) {
  const Lexing::position a{interned_string("a.qx"), 1, 0, 2}, b{interned_string("a.qx"), 1, 0, 5};
  // An empty span at offset 5, distinct from loc, so that a location carried by the error cannot
  // be mistaken for the error's own in the report text.
  const Location::t loc{a, b, false}, other{b, b, false};
  // The text is what follows the main location. Only the string error turns a carried location
  // into a sub-message, namely its second one; the location inside Unclosed_comment does not
  // appear in the report.
  struct {
    Lexer::error error;
    const char* text;
  } const cases[] = {
      {Lexer::Unclosed_string{}, "String literal not terminated"},
      {Lexer::Empty_char_literal{},
       "Illegal empty character literal '' | none Hint: Did you mean ' ' or a type variable 'a?"},
      {Lexer::Illegal_char{'\0'}, "Illegal character (\\000)"},
      {Lexer::Illegal_char{'\r'}, "Illegal character (\\r)"},
      {Lexer::Illegal_char{'\x80'}, "Illegal character (\\128)"},
      {Lexer::Illegal_char{'\''}, "Illegal character (\\')"},
      {Lexer::Illegal_char{'"'}, "Illegal character (\")"},
      {Lexer::Bad_escape{"\\256", "256 is outside the range of legal characters (0-255)."},
       "Illegal backslash escape in string or character (\\256): 256 is outside the range of legal "
       "characters (0-255)."},
      {Lexer::Bad_escape{"\\q", std::nullopt}, "Illegal backslash escape in string or character (\\q)"},
      {Lexer::Reserved_char_sequence{".~", "is reserved for use in MetaTavik"},
       "Reserved character sequence: .~ is reserved for use in MetaTavik"},
      {Lexer::Reserved_char_sequence{".~", std::nullopt}, "Reserved character sequence: .~"},
      {Lexer::Unclosed_comment{other}, "Comment not terminated"},
      {Lexer::String_in_unclosed_comment{Location::none, other},
       "This comment contains an unterminated string literal | a.qx:1:0:5-a.qx:1:0:5 String literal begins here"},
      {Lexer::Keyword_label{"match"}, "`match' is a keyword, it cannot be used as label name"},
      {Lexer::Bad_literal{"0b"}, "Invalid literal 0b"},
      {Lexer::Bad_line_directive{"# 99999999999999999999 \"f.qx\"", "line number out of range"},
       "Invalid lexer directive \"# 99999999999999999999 \\\"f.qx\\\"\": line number out of range"},
      {Lexer::Bad_line_directive{"#1", std::nullopt}, "Invalid lexer directive \"#1\""},
  };
  for (const auto& c : cases) {
    std::optional<Location::error_of_exn_result> r = Location::error_of_exn(Lexer::Error(c.error, loc));
    // Both conditions are needed before std::get: the result may be empty, or hold an alternative
    // other than a report.
    ASSERT_TRUE(r && std::holds_alternative<Location::report>(*r)) << c.text;
    const Location::report& report = std::get<Location::report>(*r);
    EXPECT_EQ(report.kind.tag, Location::report_kind::Report_error);
    // The location prefix is the same for all cases because each error is thrown together with
    // loc, whatever locations it carries itself.
    EXPECT_EQ(report_text(report), "a.qx:1:0:2-a.qx:1:0:5 " + std::string(c.text));
  }
  // Other exceptions are left to other converters.
  EXPECT_FALSE(Location::error_of_exn(Not_found()));
}

class Lexer_warnings_test : public Lexer_test {
 protected:
  // What lexing the source printed as warnings and alerts: the headings, in order.
  std::string warnings(std::string_view src) {
    // The formatter appends to the same string for the whole test, so headings from an earlier
    // source would otherwise be counted again.
    output_.clear();
    // Run only for the warnings it prints; the token text is ignored.
    lex(src);
    Format::pp_print_flush(warnings_);
    std::string out;
    // Cuts out each piece from "Warning " up to the colon, such as "Warning 1 [comment-start]",
    // and continues the search from there.
    for (size_t at = 0; (at = output_.find("Warning ", at)) != std::string::npos;) {
      size_t end = output_.find(':', at);
      out += (out.empty() ? "" : ", ") + output_.substr(at, end - at);
      at = end;
    }
    // Looked up once and added after the warnings, so several alerts show as one and their place
    // among the warnings is not recorded. The source with two Latin-1 names therefore expects a
    // single entry.
    if (output_.find("Alert deprecated: ISO-Latin1 characters in identifiers") != std::string::npos)
      out += (out.empty() ? "" : ", ") + std::string("Alert deprecated");
    return out;
  }
};

TEST_F(Lexer_warnings_test, WarningsAndAlerts) {
  // Switches on the warning for a line break in a string, which one of the cases expects; it is
  // switched off again at the end of the test.
  Warnings::parse_options(false, "+29");
  struct {
    const char* source;
    const char* warnings;
  } const cases[] = {
      {"(*) x *)", "Warning 1 [comment-start]"},
      {"x *) y", "Warning 2 [comment-not-end]"},
      {"\"\\q\"", "Warning 14 [illegal-backslash]"},
      {"\"a\nb\"", "Warning 29 [eol-in-string]"},
      // Strings inside comments draw none.
      {"(* \"\\q\na\" *)", ""},
      {"caf\xe9 ~\xe9t\xe9:", "Alert deprecated"},
      {"x (**) (***)", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(warnings(c.source), c.warnings) << c.source;

  // In "(*) *) *)" the first "*)" closes the comment opened by "(*)", whose warning is now
  // suppressed. The second stands outside a comment and still draws warning 2.
  Lexer::print_warnings = false;  // only the comment-start warning goes
  EXPECT_EQ(warnings("(*) *) *)"), "Warning 2 [comment-not-end]");
  Warnings::parse_options(false, "-29");
  // The same source gave warning 29 above, so the silence comes from the option just set.
  EXPECT_EQ(warnings("\"a\nb\""), "");
}

// ---- The token loop ----

std::string bodies(const Docstrings::text& dsl) {
  // Joins the bodies with spaces in the order given, so expectations such as "d1 d2" check the
  // order within a table too.
  std::string out;
  for (const Docstrings::docstring* d : dsl) out += (out.empty() ? "" : " ") + d->body.str();
  return out;
}

class Token_loop_test : public Lexer_test {
 protected:
  // The significant tokens of the source as Lexer::token gives them.
  std::string significant(std::string_view src, std::vector<Lexing::position>* starts = nullptr,
                          std::vector<Lexing::position>* ends = nullptr) {
    // Unlike lex, this does not call Lexer::init, and it reads through Lexer::token, which files
    // comments on the side instead of returning them. The tests inspect that record afterwards.
    Lexing::lexbuf lb = Lexing::from_string(std::string(src));
    std::string out;
    for (;;) {
      Parser::token t = Lexer::token(lb);
      // Recorded before the check for the end of input, so index k belongs to the k-th token and
      // the last entry is the end of input itself.
      if (starts) starts->push_back(lb.lex_start_p);
      if (ends) ends->push_back(lb.lex_curr_p);
      if (t.kind == terminal::END_OF_INPUT) return out;
      out += (out.empty() ? "" : " ") + show(t);
    }
  }

  static std::string comment_texts() {
    std::string out;
    // Reads the lexer's own list of the comments it dropped. Each location spans the whole
    // comment, delimiters included.
    for (const Parser::comment& c : Lexer::comments())
      out += "[" + c.text.str() + "]" + where(c.loc) + " ";
    return out;
  }
};

TEST_F(Token_loop_test, DropsCommentsAndNewlines) {
  // The blank line and the three comments leave no trace among the tokens, not even END_OF_LINE.
  EXPECT_EQ(significant("a (* c *)\n(** d *)\n\n b (*) x *)"), "LOWER_IDENT(a) LOWER_IDENT(b)");
  // In source order, documentation comments with a star before their text.
  EXPECT_EQ(comment_texts(), "[ c ]1:0:2-1:0:9 [* d ]2:10:10-2:10:18 [ x ]4:20:23-4:20:31 ");
  // Init empties the recorded list, so comments of one source do not carry over into the next.
  Lexer::init();
  EXPECT_EQ(comment_texts(), "");

  // Documentation comments switched off: a comment like any other, registered nowhere.
  Lexer::handle_docstrings = false;
  std::vector<Lexing::position> starts;
  EXPECT_EQ(significant("(** x *) y (**)", &starts), "LOWER_IDENT(y)");
  EXPECT_EQ(comment_texts(), "[* x ]1:0:0-1:0:8 []1:0:11-1:0:15 ");
  // Asks at the start of y, where a documentation comment standing directly before it would have
  // been registered.
  EXPECT_EQ(Docstrings::get_pre_docs(starts[0]), std::nullopt);
}

// Where the comments between two tokens a and b are filed: the tables at a's end (post,
// post-extra) and at b's start (floating, pre-extra, and the first of pre).
TEST_F(Token_loop_test, FilesDocumentationComments) {
  // One column for each table, with the bodies joined by spaces. In "a, d1, blank line, d2, b", d1
  // goes to post of a and d2 to pre of b, while each also appears in the extra table of the
  // opposite token.
  struct {
    const char* source;
    const char* post;
    const char* post_extra;
    const char* floating;
    const char* pre_extra;
    const char* pre;
  } const cases[] = {
      // Directly after a and before b: both.
      {"a\n(**d*)\nb", "d", "", "", "", "d"},
      {"a (**d*) b", "d", "", "", "", "d"},
      // pre lists the newest first.
      {"a\n(**d1*)\n(**d2*)\nb", "d1 d2", "", "", "", "d2"},
      // Blank lines on both sides: floating.
      {"a\n\n(**d*)\n\nb", "", "d", "d", "", ""},
      {"a\n(**d*)\n\nb", "d", "", "", "d", ""},
      {"a\n(**d1*)\n\n(**d2*)\nb", "d1", "d2", "", "d1", "d2"},
      {"a\n(**d1*)\n\n(**d2*)\n\nb", "d1", "d2", "d2", "d1", ""},
      // A blank line still counts across an ordinary comment.
      {"a\n\n(* c *)\n(**d*)\nb", "", "d", "", "", "d"},
      {"a\n(* c *)\n(**d*)\nb", "d", "", "", "", "d"},
      // A stop marker is never pre or post.
      {"a\n(**/**)\nb", "", "/*", "/*", "", ""},
      {"a\n\n(**d*)\n(**/**)\nb", "", "d /*", "d /*", "", ""},
      {"a (**d*)\n(**/**)\n(**e*) b", "d", "/* e", "/*", "d", "e"},
  };
  for (const auto& c : cases) {
    // The tables are keyed by position, and a ends at the same position in each case, so entries
    // left from the previous case would be found again.
    Docstrings::init();
    std::vector<Lexing::position> starts, ends;
    // Asserted because the indexes below rely on it: ends[0] is the end of a and starts[1] the
    // start of b only if exactly these tokens came out.
    ASSERT_EQ(significant(c.source, &starts, &ends), "LOWER_IDENT(a) LOWER_IDENT(b)") << c.source;
    const Lexing::position a_end = ends[0], b_start = starts[1];
    EXPECT_EQ(bodies(Docstrings::get_post_text(a_end)), c.post) << c.source;
    EXPECT_EQ(bodies(Docstrings::get_post_extra_text(a_end)), c.post_extra) << c.source;
    EXPECT_EQ(bodies(Docstrings::get_text(b_start)), c.floating) << c.source;
    EXPECT_EQ(bodies(Docstrings::get_pre_extra_text(b_start)), c.pre_extra) << c.source;
    // Gives a single docstring or nothing, unlike the text queries above. With d1 and d2 both
    // directly before b it returns d2, the nearer one.
    std::optional<Docstrings::docstring*> pre = Docstrings::get_pre_docs(b_start);
    EXPECT_EQ(pre ? (*pre)->body.str() : "", c.pre) << c.source;
  }
}

}  // namespace
}  // namespace tavik
