/*
 * Collects annotations and phrase locations in two process-wide lists and writes them out as text.
 * Recording pushes to the front; `dump` then takes the annotations sorted by `get_info`, reduces
 * the phrases with `sort_filter_phrases`, and hands the annotations one by one to `print_info`.
 * Printing a type consumes phrases through `printtyp_reset_maybe`, so the phrases must be sorted
 * before the first annotation is printed.
 */
#include "tavik/typing/typedtree/stypes.h"

#include <algorithm>

#include "tavik/typing/printing/printtyp_env.h"
#include "tavik/typing/printing/printtyp_names.h"
#include "tavik/typing/printing/printtyp_types.h"
#include "tavik/typing/typedtree/typedtree.h"
#include "tavik/utils/channels.h"
#include "tavik/utils/clflags.h"
#include "tavik/utils/escape.h"
#include "tavik/utils/format.h"
#include "tavik/utils/misc_files.h"

namespace tavik::Stypes {

namespace {

// The pattern, expression, class and module entries hold plain pointers, so their nodes must stay
// alive until the list has been dumped or reset.
std::deque<annotation> annotations_;
std::deque<Location::t> phrases_;

}  // namespace

const std::deque<annotation>& annotations() { return annotations_; }
const std::deque<Location::t>& phrases() { return phrases_; }

void reset() {
  annotations_.clear();
  phrases_.clear();
}

Location::t get_location(const annotation& ti) {
  // The numbers are the positions of the alternatives in `annotation`. Reordering the variant
  // without this switch makes std::get throw.
  switch (ti.index()) {
    case 0: return std::get<Ann_pattern>(ti).pat->pat_loc;
    case 1: return std::get<Ann_expression>(ti).exp->exp_loc;
    case 2: return std::get<Ann_class>(ti).cl->cl_loc;
    case 3: return std::get<Ann_module>(ti).mod->mod_loc;
    case 4: return std::get<Ann_call>(ti).loc;
    default: return std::get<Ann_ident>(ti).loc;
  }
}

void record(annotation ti) {
  if (Clflags::annotations && !get_location(ti).ghost()) annotations_.push_front(std::move(ti));
}

void record_phrase(const Location::t& loc) {
  if (Clflags::annotations) phrases_.push_front(loc);
}

int cmp_loc_inner_first(const Location::t& loc1, const Location::t& loc2) {
  auto cmp = [](int32_t a, int32_t b) { return a < b ? -1 : a > b ? 1 : 0; };
  // With 4..9 and 0..9 the ends tie, and the swapped starts compare 0 with 4, giving -1: the
  // narrower 4..9 comes first.
  if (int c = cmp(loc1.end_offset(), loc2.end_offset())) return c;
  return cmp(loc2.start_offset(), loc1.start_offset());
}

int cmp_ti_inner_first(const annotation& ti1, const annotation& ti2) {
  return cmp_loc_inner_first(get_location(ti1), get_location(ti2));
}

void sort_filter_phrases() {
  // The swapped arguments put outer ranges first: descending ends, and ascending starts among
  // equal ends.
  std::stable_sort(
      phrases_.begin(), phrases_.end(),
      [](const Location::t& a, const Location::t& b) { return cmp_loc_inner_first(b, a) < 0; });
  std::deque<Location::t> kept;
  Location::t last = Location::none;
  for (const Location::t& l : phrases_) {
    // A phrase is dropped when it lies within the last one kept. Sorted, 12..20, 0..10 and 2..5
    // follow each other: after 12..20 is kept, 0..10 is kept because 12 > 0, and 2..5 falls within
    // it. Pushing to the front leaves 0..10 before 12..20.
    if (last.start_offset() > l.start_offset() || last.end_offset() < l.end_offset()) {
      kept.push_front(l);
      last = l;
    }
  }
  phrases_ = std::move(kept);
}

void printtyp_reset_maybe(const Location::t& loc) {
  // Phrases are popped as they are passed, so one phrase causes one reset. With phrases starting
  // at 0 and 12, a type at 3 resets once, a later one at 8 keeps the names, and one at 14 resets
  // again.
  while (!phrases_.empty() && phrases_.front().start_offset() <= loc.start_offset()) {
    Printtyp::reset();
    phrases_.pop_front();
  }
}

void output_int(out_channel& oc, int64_t i) { oc.output_string(std::to_string(i)); }

void print_position(out_channel& oc, const Lexing::position& pos) {
  if (pos == Lexing::dummy_pos) {
    oc.output_string("--");
    return;
  }
  std::string s = string_literal(pos.file_name.view());
  s += ' ';
  s += std::to_string(pos.line_number);
  s += ' ';
  s += std::to_string(pos.line_start);
  s += ' ';
  s += std::to_string(pos.char_offset);
  oc.output_string(s);
}

void print_location(out_channel& oc, const Location::t& loc) {
  print_position(oc, loc.start_pos());
  oc.output_char(' ');
  print_position(oc, loc.end_pos());
}

void print_ident_annot(out_channel& oc, const std::string& name, const Annot::ident& kind) {
  if (std::holds_alternative<Annot::External_ref>(kind)) {
    oc.output_string("ext_ref ");
    oc.output_string(name);
    oc.output_char('\n');
  } else if (const auto* d = std::get_if<Annot::Definition>(&kind)) {
    oc.output_string("def ");
    oc.output_string(name);
    oc.output_char(' ');
    print_location(oc, d->scope);
    oc.output_char('\n');
  } else {
    oc.output_string("int_ref ");
    oc.output_string(name);
    oc.output_char(' ');
    print_location(oc, std::get<Annot::Internal_ref>(kind).def);
    oc.output_char('\n');
  }
}

const char* call_kind_string(Annot::call k) {
  switch (k) {
    case Annot::call::Tail: return "tail";
    case Annot::call::Stack: return "stack";
    case Annot::call::Inline: return "inline";
  }
  return "";
}

namespace {

void print_type_block(out_channel& oc, const Location::t& loc, Types::type_expr* ty,
                      const Env::t* env) {
  oc.output_string("type(\n");
  // This comes before the type is printed, since the reset decides which names its variables get.
  printtyp_reset_maybe(loc);
  std::string text;
  {
    Format::formatter ff(text);
    Format::pp_print_string(ff, "  ");
    Printtyp::wrap_printing_env(false, env, [&] { Printtyp::shared_type_scheme(ff, ty); });
    Format::pp_print_newline(ff);
  }
  oc.output_string(text);
  oc.output_string(")\n");
}

}  // namespace

Location::t print_info(out_channel& oc, const Location::t& prev_loc, const annotation& ti) {
  // Nothing is written for these two, and the previous location is handed back unchanged, so a run
  // of blocks sharing a range is not broken by them.
  if (std::holds_alternative<Ann_class>(ti) || std::holds_alternative<Ann_module>(ti))
    return prev_loc;
  const Location::t loc = get_location(ti);
  if (!(loc == prev_loc)) {
    print_location(oc, loc);
    oc.output_char('\n');
  }
  if (const auto* p = std::get_if<Ann_pattern>(&ti)) {
    print_type_block(oc, loc, p->pat->pat_type, p->pat->pat_env);
  } else if (const auto* e = std::get_if<Ann_expression>(&ti)) {
    print_type_block(oc, loc, e->exp->exp_type, e->exp->exp_env);
  } else if (const auto* c = std::get_if<Ann_call>(&ti)) {
    oc.output_string("call(\n  ");
    oc.output_string(call_kind_string(c->kind));
    oc.output_string("\n)\n");
  } else {
    const auto& id = std::get<Ann_ident>(ti);
    oc.output_string("ident(\n  ");
    print_ident_annot(oc, id.name, id.kind);
    oc.output_string(")\n");
  }
  return loc;
}

std::deque<annotation> get_info() {
  std::deque<annotation> info = std::move(annotations_);
  // A moved-from deque has an unspecified content; clearing it makes the list certainly empty for
  // the next recordings.
  annotations_.clear();
  std::stable_sort(info.begin(), info.end(), [](const annotation& a, const annotation& b) {
    return cmp_ti_inner_first(a, b) < 0;
  });
  return info;
}

void dump(const std::optional<std::string>& target) {
  if (!Clflags::annotations) {
    annotations_.clear();
    return;
  }
  auto writer = [](out_channel& oc) {
    std::deque<annotation> info = get_info();
    sort_filter_phrases();
    Location::t prev = Location::none;
    for (const annotation& ti : info) prev = print_info(oc, prev, ti);
  };
  if (target) {
    Misc::output_to_file_via_temporary(
        *target, [&](const std::string&, out_channel& oc) { writer(oc); }, Open_text);
  } else {
    // Flushed here, not only at exit: a program that ends on another path must not lose it.
    writer(std_out());
    std_out().flush();
  }
  // Phrases that start after the last printed type were not popped and would otherwise reach the
  // next dump.
  phrases_.clear();
}

}  // namespace tavik::Stypes
