#include "tavik/parsing/docstrings.h"

#include <algorithm>
#include <cstddef>
#include <deque>
#include <span>

#include "tavik/parsing/location.h"
#include "tavik/parsing/parsetree.h"
#include "tavik/utils/arena.h"
#include "tavik/utils/parsing.h"
#include "tavik/utils/warnings.h"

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

// A table from positions to lists of comments. The lexer files comments as it reads, so keys
// come in the order of their offsets: the table is an array of keys sorted by offset, which a
// new key joins at the end (a key out of order, from another caller, is inserted in place), and
// the lists are kept end to end in one array. Only the list filed last under a position is ever
// looked at, so filing under a key already there replaces its list. Lookups are mostly for
// positions just read, so they search from the end.
//
// Nearly every lookup misses (the grammar looks comments up for every item, field and
// constructor), and in a large file the keys are spread over megabytes, so each search would
// be a few cache misses. A bitmap of the stretches of source that hold a key answers most misses
// from a few kilobytes instead.
class position_table {
 public:
  void set(const Lexing::position& pos, const text& dsl) {
    if (dsl.empty()) return;
    mark_stretch(pos);
    const entry e{pos, static_cast<uint32_t>(items_.size()), static_cast<uint32_t>(dsl.size())};
    items_.insert(items_.end(), dsl.begin(), dsl.end());
    if (entries_.empty() || entries_.back().key.char_offset < pos.char_offset) {
      entries_.push_back(e);
      return;
    }
    size_t i = lower_bound(pos.char_offset);
    for (; i < entries_.size() && entries_[i].key.char_offset == pos.char_offset; ++i)
      if (entries_[i].key == pos) {
        entries_[i] = e;
        return;
      }
    entries_.insert(entries_.begin() + static_cast<ptrdiff_t>(i), e);
  }

  // The list under the position, or an empty span.
  std::span<docstring* const> find(const Lexing::position& pos) const {
    if (entries_.empty() || !may_hold(pos)) return {};
    for (size_t i = lower_bound(pos.char_offset);
         i < entries_.size() && entries_[i].key.char_offset == pos.char_offset; ++i)
      if (entries_[i].key == pos) return {items_.data() + entries_[i].first, entries_[i].size};
    return {};
  }

  void clear() {
    entries_.clear();
    items_.clear();
    std::fill(stretches_.begin(), stretches_.begin() + static_cast<ptrdiff_t>(stretch_words_), 0);
    stretch_words_ = 0;
  }

 private:
  struct entry {
    Lexing::position key;
    uint32_t first, size;  // the list: items_[first .. first + size)
  };

  // The index of the first key whose offset is not below `offset`: galloping back from the end,
  // then halving.
  size_t lower_bound(int64_t offset) const {
    size_t hi = entries_.size(), step = 1;
    while (hi > 0 && entries_[hi - 1].key.char_offset >= offset) {
      const size_t lo = hi > step ? hi - step : 0;
      if (entries_[lo].key.char_offset < offset) {
        // The answer is in (lo, hi - 1].
        size_t a = lo + 1, b = hi - 1;
        while (a < b) {
          const size_t m = a + (b - a) / 2;
          if (entries_[m].key.char_offset < offset) a = m + 1; else b = m;
        }
        return a;
      }
      hi = lo;
      step *= 2;
    }
    return hi;
  }

  // Stretches of 64 bytes of source, by char_offset, up to 256 MiB (a bitmap of 512 KiB at
  // most). Offsets beyond, and unknown (negative) ones, have no bit: positions there are always
  // searched for.
  static constexpr uint64_t kFiltered = uint64_t{1} << 28;

  void mark_stretch(const Lexing::position& pos) {
    const uint64_t offset = static_cast<uint64_t>(pos.char_offset);
    if (offset >= kFiltered) return;
    const size_t word = static_cast<size_t>(offset >> 12);
    if (word >= stretches_.size()) stretches_.resize(std::max(2 * stretches_.size(), word + 1));
    stretches_[word] |= uint64_t{1} << ((offset >> 6) & 63);
    stretch_words_ = std::max(stretch_words_, word + 1);
  }

  bool may_hold(const Lexing::position& pos) const {
    const uint64_t offset = static_cast<uint64_t>(pos.char_offset);
    if (offset >= kFiltered) return true;
    const size_t word = static_cast<size_t>(offset >> 12);
    return word < stretch_words_ && ((stretches_[word] >> ((offset >> 6) & 63)) & 1) != 0;
  }

  std::vector<entry> entries_;  // by offset
  std::vector<docstring*> items_;
  std::vector<uint64_t> stretches_;  // bit k of word w: a key in stretch 64 * w + k
  size_t stretch_words_ = 0;         // words that may have a bit set
};

// The records and suspensions of the current parse (deques: their addresses stay put).
std::deque<docstring> records;
std::deque<docs_lazy::cell> docs_cells;
std::deque<text_lazy::cell> text_cells;
// Registered comments, oldest first.
std::vector<docstring*> registered;

position_table pre_table, post_table, floating_table, pre_extra_table, post_extra_table;

void set(position_table& table, const Lexing::position& pos, const text& dsl) {
  table.set(pos, dsl);
}

void associate(docstring* ds) {
  ds->association = ds->association == association_t::Unassociated ? association_t::Associated_once
                                                                   : association_t::Associated_many;
}

// The first comment of the list not taken as info, now taken as `how`.
std::optional<docstring*> take_one(std::span<docstring* const> dsl, attachment_t how) {
  for (docstring* ds : dsl) {
    if (ds->attachment == attachment_t::Attached_as_info) continue;
    ds->attachment = how;
    return ds;
  }
  return std::nullopt;
}

std::optional<docstring*> get_docs(const position_table& table, const Lexing::position& pos) {
  std::span<docstring* const> dsl = table.find(pos);
  for (docstring* ds : dsl) associate(ds);
  return take_one(dsl, attachment_t::Attached_as_docs);
}

void mark_docs(const position_table& table, const Lexing::position& pos) {
  for (docstring* ds : table.find(pos)) associate(ds);
}

text get_texts(const position_table& table, const Lexing::position& pos) {
  text out;
  for (docstring* ds : table.find(pos)) {
    if (ds->attachment == attachment_t::Attached_as_info) continue;
    ds->attachment = attachment_t::Attached_as_docs;
    out.push_back(ds);
  }
  return out;
}

}  // namespace

docstring* docstring_of(arena_string body, const Location::t& loc) {
  return &records.emplace_back(docstring{body, loc});
}

docstring* docstring_of(std::string_view body, const Location::t& loc) {
  static Arena* const texts = new Arena;  // kept for the run, as the lexer's own arena
  return docstring_of(texts->make_string(body), loc);
}

void register_(docstring* ds) { registered.push_back(ds); }

arena_string docstring_body(const docstring& ds) { return ds.body; }

const Location::t& docstring_loc(const docstring& ds) { return ds.location; }

void set_pre_docstrings(const Lexing::position& pos, const text& dsl) { set(pre_table, pos, dsl); }
void set_post_docstrings(const Lexing::position& pos, const text& dsl) {
  set(post_table, pos, dsl);
}
void set_floating_docstrings(const Lexing::position& pos, const text& dsl) {
  set(floating_table, pos, dsl);
}
void set_pre_extra_docstrings(const Lexing::position& pos, const text& dsl) {
  set(pre_extra_table, pos, dsl);
}
void set_post_extra_docstrings(const Lexing::position& pos, const text& dsl) {
  set(post_extra_table, pos, dsl);
}

std::optional<docstring*> get_pre_docs(const Lexing::position& pos) {
  return get_docs(pre_table, pos);
}
std::optional<docstring*> get_post_docs(const Lexing::position& pos) {
  return get_docs(post_table, pos);
}
void mark_pre_docs(const Lexing::position& pos) { mark_docs(pre_table, pos); }
void mark_post_docs(const Lexing::position& pos) { mark_docs(post_table, pos); }

info get_info(const Lexing::position& pos) {
  return take_one(post_table.find(pos), attachment_t::Attached_as_info);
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

docs symbol_docs(const span& loc) { return rhs_docs(loc.start_pos(), loc.end_pos()); }

docs rhs_docs(const Lexing::position& start, const Lexing::position& end) {
  docs d;
  d.after = get_post_docs(end);
  d.before = get_pre_docs(start);
  return d;
}

docs_lazy symbol_docs_lazy(const span& loc) {
  return rhs_docs_lazy(loc.start_pos(), loc.end_pos());
}

docs_lazy rhs_docs_lazy(const Lexing::position& start, const Lexing::position& end) {
  return docs_lazy(&docs_cells.emplace_back(docs_lazy::cell{start, end, std::nullopt}));
}

void mark_symbol_docs(const span& loc) { mark_rhs_docs(loc.start_pos(), loc.end_pos()); }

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

using Parsing::rhs_end_pos;
using Parsing::rhs_start_pos;
using Parsing::symbol_end_pos;
using Parsing::symbol_start_pos;

docs symbol_docs() { return rhs_docs(symbol_start_pos(), symbol_end_pos()); }
docs rhs_docs(int item1, int item2) { return rhs_docs(rhs_start_pos(item1), rhs_end_pos(item2)); }
docs_lazy symbol_docs_lazy() { return rhs_docs_lazy(symbol_start_pos(), symbol_end_pos()); }
docs_lazy rhs_docs_lazy(int item1, int item2) {
  return rhs_docs_lazy(rhs_start_pos(item1), rhs_end_pos(item2));
}
void mark_symbol_docs() { mark_rhs_docs(symbol_start_pos(), symbol_end_pos()); }
void mark_rhs_docs(int item1, int item2) {
  mark_rhs_docs(rhs_start_pos(item1), rhs_end_pos(item2));
}
info symbol_info() { return get_info(symbol_end_pos()); }
info rhs_info(int item) { return get_info(rhs_end_pos(item)); }
text symbol_text() { return get_text(symbol_start_pos()); }
text rhs_text(int item) { return get_text(rhs_start_pos(item)); }
text_lazy symbol_text_lazy() { return rhs_text_lazy(symbol_start_pos()); }
text_lazy rhs_text_lazy(int item) { return rhs_text_lazy(rhs_start_pos(item)); }
text rhs_post_text(int item) { return get_post_text(rhs_end_pos(item)); }
text symbol_pre_extra_text() { return get_pre_extra_text(symbol_start_pos()); }
text rhs_pre_extra_text(int item) { return get_pre_extra_text(rhs_start_pos(item)); }
text symbol_post_extra_text() { return get_post_extra_text(symbol_end_pos()); }
text rhs_post_extra_text(int item) { return get_post_extra_text(rhs_end_pos(item)); }

// ---- Attributes ----

namespace {

// Built once at start-up; their texts are literals, which live for the run.
Parsetree::loc<arena_string> doc_name, text_name;

const Parsetree::attribute* attribute_of(Arena& a, const Parsetree::loc<arena_string>& name,
                                         const docstring& ds) {
  using namespace Parsetree;
  const Location::t& l = ds.location;
  const constant* body =
      a.make(PConst_string{.text = ds.body, .loc = l, .delimiter = std::nullopt});
  const expression* exp = a.make(expression{.pexp_desc = a.make(Pexp_constant{.value = body}),
                                            .pexp_loc = l,
                                            .pexp_loc_stack = {},
                                            .pexp_attributes = {}});
  const structure_item* item = a.make(
      structure_item{.pstr_desc = a.make(Pstr_eval{.exp = exp, .attrs = {}}), .pstr_loc = l});
  return a.make(attribute{.attr_name = name,
                          .attr_payload = a.make(Payload_structure{.items = a.make_list({item})}),
                          .attr_loc = l});
}

bool has_body(const std::optional<docstring*>& ds) { return ds && !(*ds)->body.empty(); }

}  // namespace

const Parsetree::attribute* docs_attr(Arena& a, const docstring& ds) {
  return attribute_of(a, doc_name, ds);
}

const Parsetree::attribute* text_attr(Arena& a, const docstring& ds) {
  return attribute_of(a, text_name, ds);
}

namespace {

// The list of `n` attributes that `fill` writes, in the arena: no list on the way.
template <class Fill>
Parsetree::attributes attributes_of(Arena& a, size_t n, Fill fill) {
  auto* out = a.list_storage<const Parsetree::attribute*>(n);
  fill(out);
  return Parsetree::attributes::of_storage(out);
}

}  // namespace

Parsetree::attributes add_docs_attrs(Arena& a, const docs& d, Parsetree::attributes attrs) {
  const bool before = has_body(d.before), after = has_body(d.after);
  if (!before && !after) return attrs;
  return attributes_of(a, attrs.size() + before + after, [&](const Parsetree::attribute** out) {
    if (before) *out++ = docs_attr(a, **d.before);
    out = std::copy(attrs.begin(), attrs.end(), out);
    if (after) *out = docs_attr(a, **d.after);
  });
}

Parsetree::attributes add_info_attrs(Arena& a, const info& i, Parsetree::attributes attrs) {
  if (!has_body(i)) return attrs;
  return attributes_of(a, attrs.size() + 1, [&](const Parsetree::attribute** out) {
    std::copy(attrs.begin(), attrs.end(), out)[0] = docs_attr(a, **i);
  });
}

Parsetree::attributes add_text_attrs(Arena& a, const text& t, Parsetree::attributes attrs) {
  size_t n = 0;
  for (const docstring* ds : t) n += !ds->body.empty();
  if (n == 0) return attrs;
  return attributes_of(a, n + attrs.size(), [&](const Parsetree::attribute** out) {
    for (const docstring* ds : t)
      if (!ds->body.empty()) *out++ = text_attr(a, *ds);
    std::copy(attrs.begin(), attrs.end(), out);
  });
}

// ---- Per parse ----

void warn_bad_docstrings() {
  if (!Warnings::is_active(Warnings::Unexpected_docstring{})) return;
  for (const docstring* ds : registered) {
    switch (ds->attachment) {
      case attachment_t::Not_attached:
        Location::print_warning(ds->location, *Location::warning_formatter,
                                Warnings::Unexpected_docstring{.unattached = true});
        break;
      case attachment_t::Attached_as_info: break;
      case attachment_t::Attached_as_docs:
        if (ds->association == association_t::Associated_many)
          Location::print_warning(ds->location, *Location::warning_formatter,
                                  Warnings::Unexpected_docstring{.unattached = false});
        break;
    }
  }
}

void init() {
  registered.clear();
  for (position_table* t :
       {&pre_table, &post_table, &floating_table, &pre_extra_table, &post_extra_table})
    t->clear();
  docs_cells.clear();
  text_cells.clear();
  records.clear();
}

void between_units() {
  init();
  // What a very long source made the tables grow to goes back too.
  for (position_table* t :
       {&pre_table, &post_table, &floating_table, &pre_extra_table, &post_extra_table})
    *t = position_table();
  std::vector<docstring*>().swap(registered);
}

void init_module() {
  doc_name = {arena_string("tavik.doc", 9), Location::none};
  text_name = {arena_string("tavik.text", 10), Location::none};
  init();
}

}  // namespace tavik::Docstrings
