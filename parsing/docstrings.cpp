#include "parsing/docstrings.h"

#include <cstddef>
#include <deque>
#include <functional>
#include <unordered_map>

namespace tavik::Docstrings {

struct docs_lazy::cell {
  Lexing::position start, end;
  std::optional<docs> value;
};

struct text_lazy::cell {
  Lexing::position start;
  std::optional<text> value;
};

namespace {

// Equal positions (all four fields) meet; file names are interned, so their address stands for
// the text.
struct position_hash {
  size_t operator()(const Lexing::position& p) const {
    size_t h = std::hash<const void*>()(p.file_name.identity());
    for (int64_t x : {p.line_number, p.line_start, p.char_offset})
      h = h * 0x9e3779b97f4a7c15u + static_cast<size_t>(x);
    return h;
  }
};

// Only the list filed last under a position is ever looked at, and nothing removes one, so a
// table keeps that list alone.
using position_table = std::unordered_map<Lexing::position, text, position_hash>;

constexpr size_t initial_table_size = 50;

// The records and suspensions of the current parse (deques: their addresses stay put).
std::deque<docstring> records;
std::deque<docs_lazy::cell> docs_cells;
std::deque<text_lazy::cell> text_cells;
// Registered comments, oldest first.
std::vector<docstring*> registered;

position_table pre_table, post_table, floating_table, pre_extra_table, post_extra_table;

void set(position_table& table, const Lexing::position& pos, const text& dsl) {
  if (!dsl.empty()) table.insert_or_assign(pos, dsl);
}

const text* find(const position_table& table, const Lexing::position& pos) {
  auto it = table.find(pos);
  return it == table.end() ? nullptr : &it->second;
}

void associate(docstring* ds) {
  ds->association = ds->association == association_t::Unassociated ? association_t::Associated_once
                                                                    : association_t::Associated_many;
}

// The first comment of the list not taken as info, now taken as `how`.
std::optional<docstring*> take_one(const text& dsl, attachment_t how) {
  for (docstring* ds : dsl) {
    if (ds->attachment == attachment_t::Attached_as_info) continue;
    ds->attachment = how;
    return ds;
  }
  return std::nullopt;
}

std::optional<docstring*> get_docs(const position_table& table, const Lexing::position& pos) {
  const text* dsl = find(table, pos);
  if (dsl == nullptr) return std::nullopt;
  for (docstring* ds : *dsl) associate(ds);
  return take_one(*dsl, attachment_t::Attached_as_docs);
}

void mark_docs(const position_table& table, const Lexing::position& pos) {
  if (const text* dsl = find(table, pos))
    for (docstring* ds : *dsl) associate(ds);
}

text get_texts(const position_table& table, const Lexing::position& pos) {
  text out;
  if (const text* dsl = find(table, pos)) {
    for (docstring* ds : *dsl) {
      if (ds->attachment == attachment_t::Attached_as_info) continue;
      ds->attachment = attachment_t::Attached_as_docs;
      out.push_back(ds);
    }
  }
  return out;
}

void clear(position_table& table) {
  table.clear();
  table.reserve(initial_table_size);
}

}  // namespace

docstring* docstring_of(std::string body, const Location::t& loc) {
  return &records.emplace_back(docstring{std::move(body), loc});
}

void register_(docstring* ds) { registered.push_back(ds); }

const std::string& docstring_body(const docstring& ds) { return ds.body; }

const Location::t& docstring_loc(const docstring& ds) { return ds.location; }

void set_pre_docstrings(const Lexing::position& pos, const text& dsl) { set(pre_table, pos, dsl); }
void set_post_docstrings(const Lexing::position& pos, const text& dsl) { set(post_table, pos, dsl); }
void set_floating_docstrings(const Lexing::position& pos, const text& dsl) { set(floating_table, pos, dsl); }
void set_pre_extra_docstrings(const Lexing::position& pos, const text& dsl) { set(pre_extra_table, pos, dsl); }
void set_post_extra_docstrings(const Lexing::position& pos, const text& dsl) { set(post_extra_table, pos, dsl); }

std::optional<docstring*> get_pre_docs(const Lexing::position& pos) { return get_docs(pre_table, pos); }
std::optional<docstring*> get_post_docs(const Lexing::position& pos) { return get_docs(post_table, pos); }
void mark_pre_docs(const Lexing::position& pos) { mark_docs(pre_table, pos); }
void mark_post_docs(const Lexing::position& pos) { mark_docs(post_table, pos); }

info get_info(const Lexing::position& pos) {
  const text* dsl = find(post_table, pos);
  return dsl == nullptr ? std::nullopt : take_one(*dsl, attachment_t::Attached_as_info);
}

text get_text(const Lexing::position& pos) { return get_texts(floating_table, pos); }
text get_post_text(const Lexing::position& pos) { return get_texts(post_table, pos); }
text get_pre_extra_text(const Lexing::position& pos) { return get_texts(pre_extra_table, pos); }
text get_post_extra_text(const Lexing::position& pos) { return get_texts(post_extra_table, pos); }

const docs& docs_lazy::force() const {
  if (!cell_->value) cell_->value = rhs_docs(cell_->start, cell_->end);
  return *cell_->value;
}

const text& text_lazy::force() const {
  static const text empty;
  if (cell_ == nullptr) return empty;
  if (!cell_->value) cell_->value = get_text(cell_->start);
  return *cell_->value;
}

docs symbol_docs(const span& loc) { return rhs_docs(loc.first, loc.second); }

docs rhs_docs(const Lexing::position& start, const Lexing::position& end) {
  docs d;
  d.after = get_post_docs(end);
  d.before = get_pre_docs(start);
  return d;
}

docs_lazy symbol_docs_lazy(const span& loc) { return rhs_docs_lazy(loc.first, loc.second); }

docs_lazy rhs_docs_lazy(const Lexing::position& start, const Lexing::position& end) {
  return docs_lazy(&docs_cells.emplace_back(docs_lazy::cell{start, end, std::nullopt}));
}

void mark_symbol_docs(const span& loc) { mark_rhs_docs(loc.first, loc.second); }

void mark_rhs_docs(const Lexing::position& start, const Lexing::position& end) {
  mark_pre_docs(start);
  mark_post_docs(end);
}

info symbol_info(const Lexing::position& end) { return get_info(end); }
info rhs_info(const Lexing::position& end) { return get_info(end); }
text symbol_text(const Lexing::position& start) { return get_text(start); }
text rhs_text(const Lexing::position& start) { return get_text(start); }
text_lazy symbol_text_lazy(const Lexing::position& start) { return rhs_text_lazy(start); }

text_lazy rhs_text_lazy(const Lexing::position& start) {
  return text_lazy(&text_cells.emplace_back(text_lazy::cell{start, std::nullopt}));
}

text rhs_post_text(const Lexing::position& end) { return get_post_text(end); }
text symbol_pre_extra_text(const Lexing::position& start) { return get_pre_extra_text(start); }
text rhs_pre_extra_text(const Lexing::position& start) { return get_pre_extra_text(start); }
text symbol_post_extra_text(const Lexing::position& end) { return get_post_extra_text(end); }
text rhs_post_extra_text(const Lexing::position& end) { return get_post_extra_text(end); }

void init() {
  registered.clear();
  for (position_table* t : {&pre_table, &post_table, &floating_table, &pre_extra_table, &post_extra_table})
    clear(*t);
  docs_cells.clear();
  text_cells.clear();
  records.clear();
}

void init_module() { init(); }

}  // namespace tavik::Docstrings
