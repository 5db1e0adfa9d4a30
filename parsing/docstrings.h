// Documentation comments on their way from the lexer to the parse tree.
//
// The lexer makes a record of every documentation comment "(** ... *)" it reads, registers it
// here and files the comments around each token in five tables keyed by source position (which
// comment goes where is the lexer's decision). The grammar's actions look the comments up by the
// positions of the symbols they reduce and attach them as "tavik.doc" / "tavik.text" attributes.
// Every lookup records on the comment how it was taken, so that after a successful parse
// `warn_bad_docstrings` can name the comments attached nowhere, or to several items (warning 50).
//
// All state belongs to the parse in progress: `init()` empties it, and the records it owns stay
// valid until then. A tree never points to a record; its attributes share the record's text,
// which lives as long as the trees built from it (the lexer's texts do).
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "tavik/utils/arena.h"
#include "tavik/utils/lexing.h"
#include "tavik/utils/location_t.h"

namespace tavik::Parsetree {
struct attribute;
using attributes = arena_list<const attribute*>;
}  // namespace tavik::Parsetree

namespace tavik::Docstrings {

// How a comment was last taken.
enum class attachment_t : uint8_t {
  Not_attached,      // never taken
  Attached_as_info,  // as the information comment of an item (a constructor, a field)
  Attached_as_docs,  // as the documentation of an item, or as floating text
};

// How many items claimed the comment as their documentation.
enum class association_t : uint8_t { Unassociated, Associated_once, Associated_many };

struct docstring {
  arena_string body;
  Location::t location;
  attachment_t attachment = attachment_t::Not_attached;
  association_t association = association_t::Unassociated;
};

// The documentation standing before an item and the one standing after it.
struct docs {
  std::optional<docstring*> before;
  std::optional<docstring*> after;
};
inline const docs empty_docs{};
// The comment that follows an item and describes it.
using info = std::optional<docstring*>;
inline const info empty_info{};
// Floating documentation, belonging to no single item, in source order.
using text = std::vector<docstring*>;

// ---- Comments ----

// A new comment, Not_attached and Unassociated, owned here until the next init(). The text is
// kept as it is, and must live as long as the trees built from the comment: the lexer's texts
// (Lexer::arena()) do.
docstring* docstring_of(arena_string body, const Location::t& loc);
// The same with a copy of the text, kept for the run.
docstring* docstring_of(std::string_view body, const Location::t& loc);
// Adds the comment to those of the current parse (`register` is a C++ keyword).
void register_(docstring* ds);
arena_string docstring_body(const docstring& ds);
const Location::t& docstring_loc(const docstring& ds);

// ---- The position tables, filled by the lexer ----
//
// pre: comments directly before a token, at its start; post: directly after a token, at its
// end; floating: standing apart, at the next token's start; pre-extra and post-extra: further
// comments before or after a token that are not its pre or post comments. Each adds the list
// (in source order) under the position, unless it is empty; a lookup sees the list filed last.

void set_pre_docstrings(const Lexing::position& pos, const text& dsl);
void set_post_docstrings(const Lexing::position& pos, const text& dsl);
void set_floating_docstrings(const Lexing::position& pos, const text& dsl);
void set_pre_extra_docstrings(const Lexing::position& pos, const text& dsl);
void set_post_extra_docstrings(const Lexing::position& pos, const text& dsl);

// ---- Lookups ----
//
// The docs forms give every comment listed one more association, then take the first comment
// not taken as info, as docs. get_info takes the first comment not taken as info, as info. The
// text forms take every comment not taken as info, as docs. The mark forms only associate.

std::optional<docstring*> get_pre_docs(const Lexing::position& pos);
std::optional<docstring*> get_post_docs(const Lexing::position& pos);
void mark_pre_docs(const Lexing::position& pos);
void mark_post_docs(const Lexing::position& pos);
info get_info(const Lexing::position& pos);
text get_text(const Lexing::position& pos);             // floating
text get_post_text(const Lexing::position& pos);        // post
text get_pre_extra_text(const Lexing::position& pos);   // pre-extra
text get_post_extra_text(const Lexing::position& pos);  // post-extra

// ---- Suspended lookups ----
//
// A suspension performs its lookups, with their marking, when first forced, and only then;
// later forcings give the same value, and copies share it. Valid until the next init().

class docs_lazy {
 public:
  struct cell;  // owned by this module
  explicit docs_lazy(cell* c) : cell_(c) {}
  const docs& force() const;

 private:
  cell* cell_;
};

class text_lazy {
 public:
  struct cell;                      // owned by this module
  constexpr text_lazy() = default;  // the empty text, already evaluated
  explicit text_lazy(cell* c) : cell_(c) {}
  const text& force() const;

 private:
  cell* cell_ = nullptr;
};

// The empty text, already evaluated.
inline constexpr text_lazy empty_text_lazy{};

// ---- Accessors for grammar symbols ----
//
// `symbol` forms take the span of the symbol being reduced; `rhs` forms the positions of items
// of the rule (the docs and mark forms the start of one item and the end of another).

// The parser's spans: the two positions in a location, whose ghost flag says nothing.
using span = Location::t;

// `after` (get_post_docs at the end) is taken first, then `before` (get_pre_docs at the start).
docs symbol_docs(const span& loc);
docs rhs_docs(const Lexing::position& start, const Lexing::position& end);
docs_lazy symbol_docs_lazy(const span& loc);
docs_lazy rhs_docs_lazy(const Lexing::position& start, const Lexing::position& end);
// mark_pre_docs at the start, then mark_post_docs at the end.
void mark_symbol_docs(const span& loc);
void mark_rhs_docs(const Lexing::position& start, const Lexing::position& end);
info symbol_info(const Lexing::position& end);
info rhs_info(const Lexing::position& end);
text symbol_text(const Lexing::position& start);
text rhs_text(const Lexing::position& start);
text_lazy symbol_text_lazy(const Lexing::position& start);
text_lazy rhs_text_lazy(const Lexing::position& start);
text rhs_post_text(const Lexing::position& end);
text symbol_pre_extra_text(const Lexing::position& start);
text rhs_pre_extra_text(const Lexing::position& start);
text symbol_post_extra_text(const Lexing::position& end);
text rhs_post_extra_text(const Lexing::position& end);

// The same accessors for a table-driven parser with one global state (utils/parsing.h): the
// positions are those of the reduction in progress, `symbol` forms the whole rule's, `rhs` forms
// those of the items numbered from 1 (the docs and mark forms: the start of the first item
// given and the end of the second).
docs symbol_docs();
docs rhs_docs(int item1, int item2);
docs_lazy symbol_docs_lazy();
docs_lazy rhs_docs_lazy(int item1, int item2);
void mark_symbol_docs();
void mark_rhs_docs(int item1, int item2);
info symbol_info();
info rhs_info(int item);
text symbol_text();
text rhs_text(int item);
text_lazy symbol_text_lazy();
text_lazy rhs_text_lazy(int item);
text rhs_post_text(int item);
text symbol_pre_extra_text();
text rhs_pre_extra_text(int item);
text symbol_post_extra_text();
text rhs_post_extra_text(int item);

// ---- Attributes ----
//
// A comment becomes the attribute "tavik.doc" (documentation) or "tavik.text" (floating text)
// whose payload is one structure item evaluating the string constant of its body, all at the
// comment's location. The nodes and the copy of the body go to the given arena, the tree's.

const Parsetree::attribute* docs_attr(Arena& a, const docstring& ds);
const Parsetree::attribute* text_attr(Arena& a, const docstring& ds);
// The doc attribute of `before` first, the attributes, then the one of `after`. Missing
// comments, and those with an empty body, add nothing; so in the two below.
Parsetree::attributes add_docs_attrs(Arena& a, const docs& d, Parsetree::attributes attrs);
// The attributes, then the doc attribute of the comment.
Parsetree::attributes add_info_attrs(Arena& a, const info& i, Parsetree::attributes attrs);
// The text attributes of the comments, in order, then the attributes.
Parsetree::attributes add_text_attrs(Arena& a, const text& t, Parsetree::attributes attrs);

// ---- Per parse ----

// After a successful parse, when warning 50 is active: warns at each comment attached nowhere
// (unattached) and at each one claimed as documentation by several items (ambiguous), in the
// order they were registered.
void warn_bad_docstrings();

// Empties the registered comments and the five tables, and frees the records and suspensions.
void init();
// Between units: the same, the tables' memory freed too (the records hold texts of the last
// unit's memory).
void between_units();

// Start-up (the module's own; `init` is the per-parse reset above).
void init_module();

}  // namespace tavik::Docstrings
