/*
 * Searches for a value that no row of a pattern matrix matches, and turns the outcome into
 * warnings about partial and fragile matches. The search takes the first column apart by head
 * constructor, recurses on the smaller matrices, and rebuilds each candidate on the way back
 * through nested yield callbacks. A callback that returns true stops the whole search, and one
 * that returns false sends it on to the next branch. For exhaustiveness the callback asks the
 * typing predicate whether the candidate can be typed. For fragility the same search runs again
 * with one type treated as having a further constructor.
 */
#include "tavik/typing/declarations/parmatch_exhaust.h"

#include <cmath>
#include <cstdio>
#include <string>
#include <unordered_set>
#include <utility>

#include "tavik/parsing/location.h"
#include "tavik/typing/algebra/ctype_levels.h"
#include "tavik/typing/declarations/parmatch_compare.h"
#include "tavik/typing/declarations/parmatch_useful.h"
#include "tavik/typing/declarations/printpat.h"
#include "tavik/typing/env/env_core.h"
#include "tavik/typing/typedtree/typedtree_patterns.h"
#include "tavik/typing/types/btype.h"
#include "tavik/typing/types/ident.h"
#include "tavik/typing/types/path.h"
#include "tavik/typing/types/predef.h"
#include "tavik/typing/types/typing_arena.h"
#include "tavik/typing/types/typing_budget.h"
#include "tavik/utils/exn.h"
#include "tavik/utils/format.h"
#include "tavik/utils/misc_fatal.h"
#include "tavik/utils/stack_check.h"
#include "tavik/utils/warnings.h"

namespace tavik::Parmatch {

namespace T = Typedtree;
using Patterns::head;
using Patterns::head_kind;
using Patterns::view_kind;

namespace {

using Typing_arena::make;

// `*extension*`, the placeholder of the constructors an extensible type may gain, at the
// location of the constructor it stands for.
const pattern* extension_placeholder(const Location::t& loc) {
  Arena& a = Typing_arena::current();
  // contains_extension recognises the placeholder by this name, so the two spellings must change
  // together.
  return make(T::pattern{
      .pat_desc = make(T::Tpat_var{.id = Ident::create_local("*extension*"),
                                   .name = {a.make_string("*extension*"), loc}}),
      .pat_loc = loc,
      .pat_extra = {},
      .pat_type = Ctype::dummy_type,
      .pat_env = Env::empty(),
      .pat_attributes = {}});
}

bool is_extension(const head& h) {
  // The kind is tested first because only a constructor head has a constructor to look at.
  return h.pat_desc.kind == head_kind::Construct &&
         h.pat_desc.constructor->cdesc_tag->kind == Types::Tag_extension::kind_v;
}

// The language's float-to-text conversion of a whole number: "2." for 2.0.
std::string string_of_float(double f) {
  // Twelve significant digits with sign, point and exponent stay well within 32 characters.
  char buffer[32];
  std::snprintf(buffer, sizeof buffer, "%.12g", f);
  std::string s = buffer;
  // Text made of digits and a minus sign alone would read as an integer, so 3 becomes "3."; text
  // with an exponent, such as "1e+12", is left as it is.
  if (s.find_first_not_of("-0123456789") == std::string::npos) s += '.';
  return s;
}

const pattern* constant_pat(Asttypes::constant c, const head& h) {
  return make_pat(make(T::Tpat_constant{.value = std::move(c)}), h.pat_type, h.pat_env);
}

// Builds a constant of the same kind as the used ones that equals none of them. The groups must
// not be empty and must all hold constants of one kind, since every std::get follows the index of
// the first.
const pattern* build_other_constant(const std::vector<group>& groups) {
  using namespace Asttypes;
  const head& first = groups.front().head;
  std::vector<const constant*> used;
  used.reserve(groups.size());
  for (const group& g : groups) used.push_back(g.head.pat_desc.constant);
  // The first of 0, 1, 2, ... not used.
  auto first_unused_int = [&](auto value_of) {
    // The loop ends after at most as many steps as there are used constants. With 0, 1 and 3 used
    // the answer is 2; negative constants never get in the way.
    std::unordered_set<int64_t> seen;
    for (const constant* c : used) seen.insert(value_of(*c));
    int64_t i = 0;
    while (seen.count(i)) ++i;
    return i;
  };
  switch (first.pat_desc.constant->index()) {
    case 0:
      return constant_pat(Const_int{first_unused_int([](auto& c) { return std::get<Const_int>(c).value; })},
                          first);
    case 1: {
      bool seen[256] = {};
      // The cast keeps the index within 0 to 255 where char is signed.
      for (const constant* c : used) seen[static_cast<unsigned char>(std::get<Const_char>(*c).value)] = true;
      // The ranges are tried in this order so that a letter is preferred to a digit, and a
      // printable character to a control code. With 'a' and 'b' used the answer is 'c'. The last
      // range covers every character, so nothing free is missed.
      const std::pair<int, int> ranges[] = {{'a', 'z'}, {'A', 'Z'}, {'0', '9'}, {' ', '~'}, {0, 255}};
      for (auto [from, to] : ranges)
        for (int ch = from; ch <= to; ++ch)
          if (!seen[ch]) return constant_pat(Const_char{static_cast<char>(ch)}, first);
      // All 256 characters are used.
      return Patterns::omega;
    }
    case 2: {
      // A string of a length that no used string has must differ from all of them, so the texts
      // need no comparison. With lengths 0 and 1 used the answer is "**".
      std::unordered_set<size_t> lengths;
      for (const constant* c : used) lengths.insert(std::get<Const_string>(*c).text.size());
      size_t k = 0;
      while (lengths.count(k)) ++k;
      return constant_pat(Const_string{std::string(k, '*'), Location::none, std::nullopt}, first);
    }
    case 3: {
      // Values rather than spellings are collected, so "0." and "0.0" count once; with 0. and 1.
      // used the answer is "2.".
      std::unordered_set<double> values;
      for (const constant* c : used) values.insert(float_of_literal(std::get<Const_float>(*c).literal));
      double f = 0.0;
      while (values.count(f)) f += 1.0;
      return constant_pat(Const_float{string_of_float(f)}, first);
    }
    case 4:
      // The unused integer is no larger than the number of used constants, so the narrowing keeps
      // its value.
      return constant_pat(
          Const_int32{{static_cast<int32_t>(first_unused_int(
              [](auto& c) { return int64_t{std::get<Const_int32>(c).value.value}; }))}},
          first);
    case 5:
      return constant_pat(
          Const_int64{{first_unused_int([](auto& c) { return std::get<Const_int64>(c).value.value; })}},
          first);
    case 6:
      return constant_pat(Const_nativeint{{first_unused_int(
                              [](auto& c) { return std::get<Const_nativeint>(c).value.value; })}},
                          first);
    default: break;
  }
  Layout::bad_kind();
}

// Prefers tags the row type itself lists and the match does not use, joined in one or-pattern.
// Only when there are none does it make up a tag for a row that may hold others.
const pattern* build_other_variant(const std::vector<group>& groups) {
  const head& first = groups.front().head;
  const Types::row_desc* row = Patterns::type_row(first);
  auto used = [&](std::string_view tag) {
    for (const group& g : groups)
      if (g.head.pat_desc.kind == head_kind::Variant && g.head.pat_desc.tag == tag) return true;
    return false;
  };
  Arena& a = Typing_arena::current();
  auto tag_pat = [&](std::string_view tag, bool with_arg) {
    std::optional<const pattern*> arg;
    if (with_arg) arg = Patterns::omega;
    return make_pat(make(T::Tpat_variant{.tag = a.make_string(tag), .arg = arg, .row = first.pat_desc.cstr_row}),
                    first.pat_type, first.pat_env);
  };
  std::vector<const pattern*> others;
  for (const auto& [tag, field] : Types::row_fields(row)) {
    if (used(tag.view())) continue;
    // A field that is neither present nor possibly present adds no pattern, since no value carries
    // its tag.
    const Types::row_field_view f = Types::row_field_repr(field);
    if (auto* p = std::get_if<Types::Row_present>(&f))
      others.push_back(tag_pat(tag.view(), p->type.has_value()));
    else if (auto* e = std::get_if<Types::Row_either>(&f))
      others.push_back(tag_pat(tag.view(), !e->is_constant));
  }
  if (!others.empty()) return orify_many(others);
  if (Btype::has_fixed_explanation(row)) return tag_pat(private_tag_name, false);
  // Primes are added until the name is free, so a match that already uses `AnyOtherTag gets
  // `AnyOtherTag' as its counter-example.
  std::string tag = "AnyOtherTag";
  while (used(tag)) tag += '\'';
  return tag_pat(tag, false);
}

// Arrays of different lengths share no value, so the smallest unused length, filled with
// wildcards, escapes every group. Lengths 0, 1 and 3 give an array of two wildcards.
const pattern* build_other_array(const std::vector<group>& groups) {
  std::unordered_set<int> lengths;
  for (const group& g : groups) lengths.insert(g.head.pat_desc.size);
  int k = 0;
  while (lengths.count(k)) ++k;
  const head& first = groups.front().head;
  return make_pat(make(T::Tpat_array{.pats = Typing_arena::current().make_list(Patterns::omegas(k))}),
                  first.pat_type, first.pat_env);
}

// Tells whether a column that lists all constructors of its type must still be treated as
// incomplete, because ext names that very type. The first group stands for the whole column, which
// the caller has found coherent.
bool should_extend(const Path::t* ext, const std::vector<group>& groups) {
  if (!ext) return false;
  const head& first = groups.front().head;
  switch (first.pat_desc.kind) {
    case head_kind::Any: TAVIK_ASSERT(false && "should_extend of a wildcard"); break;
    case head_kind::Construct:
      if (is_extension(first)) return false;
      return Path::same(get_constructor_type_path(first.pat_type, first.pat_env), ext);
    case head_kind::Constant:
    case head_kind::Tuple:
    case head_kind::Record:
    case head_kind::Variant:
    case head_kind::Array:
    case head_kind::Lazy: return false;
  }
  return false;
}

// Explores the first column of a matrix that has rows and n columns, n at least 1. For the rows
// Some true and None, the Some group leaves the single column true, whose missing value is false;
// set_args wraps it again and yield receives Some false. The None group leaves a row without
// columns and so no witness.
bool specialize_and_exhaust(const Path::t* ext, const matrix& m, int n,
                            function_ref<bool(const row&)> yield) {
  check_stack();
  const simplified_matrix s = simplify_first_col(m);
  // A column whose patterns do not fit together gives no witness rather than an error.
  if (!all_coherent(first_column(s))) return false;
  const head q0 = discr_pat(Patterns::simple_omega, s);
  const specialized_submatrices sub = build_specialized_submatrices(q0, s);
  // No row has a discriminating head in this column, so only the remaining columns can reject a
  // value.
  if (sub.groups.empty()) {
    const pattern* front = Patterns::to_omega_pattern(q0);
    return exhaust(ext, default_matrix(sub.default_rows, m), n - 1, [&](const row& w) {
      // The witness arrives without its first column and as a constant reference, so a copy is
      // extended.
      row v = w;
      v.insert(v.begin(), front);
      return yield(v);
    });
  }
  // Each branch is an attempt of the search: one that yields no witness the consumer accepts
  // leaves nothing the search needs, and what it made goes before the next branch, so that the
  // search holds the memory of one path at a time.
  Typing_arena::attempt branch;
  for (const group& g : sub.groups) {
    // No value has an absent tag, so a witness under it would be meaningless.
    if (is_absent_pat(g.head)) continue;
    // The head's k arguments replace the first column, giving k + n - 1 columns; set_args folds
    // the first k of a witness back into one pattern. A constructor with two arguments in a matrix
    // of three columns leads to a search over four.
    const int k = static_cast<int>(simple_match_args(g.head, Patterns::omega_head, {}).size());
    const pattern* shape = Patterns::to_omega_pattern(g.head);
    if (exhaust(ext, specialized(g.rows, m), k + n - 1,
                [&](const row& w) { return yield(set_args(shape, w)); }))
      return true;
    // Reached only after the branch has failed: an accepted witness returns above, before the
    // memory holding its patterns could be released.
    branch.give_back();
  }
  // When the groups cover every head of the type no other value is left to try, unless the type is
  // to be treated as having one more constructor.
  if (full_match(false, sub.groups) && !should_extend(ext, sub.groups)) return false;
  const pattern* other = nullptr;
  try {
    other = build_other(ext, sub.groups);
  } catch (const Empty&) {
    // The heads are known to be incomplete here, so failing to find another one is an internal
    // error and not an answer about the match.
    Misc::fatal_error("Parmatch.exhaust");
  }
  // Only rows whose first column accepts any head can match the other one, and the default matrix
  // holds just those, without that column.
  return exhaust(ext, default_matrix(sub.default_rows, m), n - 1, [&](const row& w) {
    row v = w;
    v.insert(v.begin(), other);
    return yield(v);
  });
}

// One row: its columns one at a time, each alone (the columns before it as they are, those after
// it wildcards). A loop over the columns rather than a recursion on the rest of the row, which
// would copy the row once per column.
bool exhaust_single_row(const Path::t* ext, const row& r, function_ref<bool(const row&)> yield) {
  const size_t n = r.size();
  Typing_arena::attempt column;  // as a branch of specialize_and_exhaust
  for (size_t i = 0; i < n; ++i) {
    if (specialize_and_exhaust(ext, {{r[i]}}, 1, [&](const row& w) {
          // The result has the full width again: i original patterns, the one-column witness, then
          // n - 1 - i wildcards. The row (1, 2) yields (0, _) from its first column and (1, 0)
          // from its second.
          row v(r.begin(), r.begin() + static_cast<std::ptrdiff_t>(i));
          v.insert(v.end(), w.begin(), w.end());
          const row wildcards = Patterns::omegas(static_cast<int>(n - 1 - i));
          v.insert(v.end(), wildcards.begin(), wildcards.end());
          return yield(v);
        }))
      return true;
    // The refused candidates of this column are released before the next column is tried.
    column.give_back();
  }
  return false;
}

}  // namespace

// Passes rows of n patterns that no row of m matches to yield, until one is accepted, and returns
// whether that happened. The order of the tests matters: m must have a row before its front is
// read, and columns before its first one is split.
bool exhaust(const Path::t* ext, const matrix& m, int n, function_ref<bool(const row&)> yield) {
  check_stack();
  if (m.empty()) {
    // A witness: the candidate built from it on the way up, and what its consumer does with it,
    // are one attempt, whose memory goes when the consumer refuses it.
    Typing_arena::attempt candidate;
    // No row is left to match anything, so n wildcards describe the missing values; the callers
    // add the heads chosen on the way down.
    if (yield(Patterns::omegas(n))) return true;
    candidate.give_back();
    return false;
  }
  // Rows remain but no columns do, so every value on this path is matched.
  if (m.front().empty()) return false;
  // A row of wildcards (most matches end with one) stays in every matrix the search reaches,
  // which therefore never runs out of rows: no value is missing.
  if (has_all_wildcards_row(m)) return false;
  if (m.size() == 1) return exhaust_single_row(ext, m[0], yield);
  return specialize_and_exhaust(ext, m, n, yield);
}

// Gives a pattern for values whose head is none of those in the groups. The kind of the first
// group decides for all of them.
const pattern* build_other(const Path::t* ext, const std::vector<group>& groups) {
  if (groups.empty()) return Patterns::omega;
  const head& first = groups.front().head;
  switch (first.pat_desc.kind) {
    // Tuples, records and lazy values have a single head, so there is no other to name and a
    // wildcard serves.
    case head_kind::Any:
    case head_kind::Lazy:
    case head_kind::Tuple:
    case head_kind::Record: return Patterns::omega;
    case head_kind::Construct:
      // Tested before the comparison with ext, so that an extensible type gets its placeholder
      // even during a fragility search.
      if (is_extension(first)) return extension_placeholder(first.pat_loc);
      if (ext && Path::same(ext, get_constructor_type_path(first.pat_type, first.pat_env)))
        return new_constructor_pat;
      return build_other_constrs(groups, first);
    case head_kind::Variant: return build_other_variant(groups);
    case head_kind::Constant: return build_other_constant(groups);
    case head_kind::Array: return build_other_array(groups);
  }
  Layout::bad_kind();
}

// Tells whether some row of m may match the pattern row v, by consuming v from the left and
// narrowing m to the rows that still fit. Rows left when v is used up are matches.
bool do_match(const matrix& m, const row& v) {
  check_stack();
  if (v.empty()) return !m.empty();
  const Patterns::novar_view q = Patterns::strip_vars(Patterns::view(v[0]));
  const row rest(v.begin() + 1, v.end());
  switch (q.pat_desc.kind) {
    case view_kind::Any: {
      matrix next;
      // A wildcard in v drops the first column whatever each row holds there, so it counts as
      // matching any pattern. The answer is therefore that a row may match, as the warning text
      // says.
      for (const row& r : m)
        if (!r.empty()) next.emplace_back(r.begin() + 1, r.end());
      return do_match(next, rest);
    }
    case view_kind::Or: {
      auto* o = as<T::Tpat_or>(q.pat_desc.node);
      row left = rest, right = rest;
      left.insert(left.begin(), o->left);
      right.insert(right.begin(), o->right);
      // Either alternative of v may be the value, so one success is enough.
      return do_match(m, left) || do_match(m, right);
    }
    default: break;
  }
  auto [q0, args] = Patterns::deconstruct(q);
  const simplified_matrix s = simplify_first_col(m);
  // The matrix is narrowed to the rows that fit this head, and the head's arguments take the place
  // of v's first column on both sides.
  return do_match(specialized(build_specialized_submatrix(q0, s), m), extend(args, v, 1));
}

// ---- The check ----

namespace {

bool contains_extension(const pattern* p) {
  return T::exists_general_pattern(
      [](const pattern* q) {
        auto* v = dyn_as<T::Tpat_var>(q->pat_desc);
        return v && v->name.txt == "*extension*";
      },
      p);
}

// What the search for a counter-example found: one the predicate accepts, as it typed it, or
// one whose check the predicate gave up, which may have values, as the search built it; none
// when the match is total; or nothing known, when the search itself ran out of the unit's
// memory: values may be missing.
struct witness_found {
  std::optional<const pattern*> example;
  // Set with no example present, so a missing example alone does not prove the match total.
  bool incomplete = false;
};
// The matrix must have at least one row, and each row a single column. The predicate returns
// nothing for a candidate that cannot be typed, which makes the search go on to the next one.
witness_found first_typed_witness(const partial_predicate& pred, const matrix& m) {
  witness_found found;
  Typing_arena::attempt search;
  // Noted before the search, so that only the refusals it causes are forgotten if it runs out of
  // memory.
  const size_t refused = Typing_budget::refusals();
  try {
    exhaust(nullptr, m, static_cast<int>(m.front().size()), [&](const row& w) {
      TAVIK_ASSERT(w.size() == 1);
      converted c = conv(w[0]);
      try {
        found.example = pred(c.constructors, c.labels, c.pat);
      } catch (const Candidate_given_up&) {
        // The candidate was not refuted, so it is kept in its untyped form and ends the search.
        found.example = w[0];
      }
      return found.example.has_value();
    });
  } catch (const Arena_limit_reached&) {
    // The example may lie in the memory given back on the next line, so it is dropped first.
    found.example.reset();
    search.give_back();
    Typing_budget::forget_refusals(refused);
    found.incomplete = true;
  }
  return found;
}

std::string counter_example_message(const pattern* v, const std::vector<const T::case_*>& cases) {
  std::string message;
  message.reserve(16);
  try {
    Format::formatter ppf(message);
    Printpat::top_pretty(ppf, v);
    matrix guarded;
    for (const T::case_* c : cases)
      if (c->c_guard) guarded.push_back({c->c_lhs});
    // Guarded cases took no part in the search, so one of them may still match the
    // counter-example; the reader is told when that is so.
    if (do_match(guarded, {v})) message += "\n(However, some guarded clause may match this value.)";
    if (contains_extension(v))
      message +=
          "\nMatching over values of extensible variant types (the *extension* above)\n"
          "must include a wild card pattern in order to be exhaustive.";
  } catch (const Stack_overflow&) {
    // A counter-example too deep to print on this stack: the warning goes without it.
    message.clear();
  }
  return message;
}

T::partial do_check_partial(const partial_predicate& pred, const Location::t& loc,
                            const std::vector<const T::case_*>& cases, const matrix& m) {
  // Without an unguarded row there is nothing to search, and first_typed_witness needs one. If
  // there are cases, all of them are guarded, which has its own warning; with no case at all the
  // result is Partial and silent.
  if (m.empty()) {
    if (!cases.empty() && Warnings::is_active(Warnings::Guarded_partial_match{}))
      Location::prerr_warning(loc, Warnings::Guarded_partial_match{});
    return T::partial::Partial;
  }
  const witness_found v = first_typed_witness(pred, m);
  // A search that ran out of memory counts as partial, because code that relies on Total must not
  // be told so without proof.
  if (!v.example && !v.incomplete) return T::partial::Total;
  if (Warnings::is_active(Warnings::Partial_match{}))
    Location::prerr_warning(
        loc, Warnings::Partial_match{.example = v.example ? counter_example_message(*v.example, cases)
                                                          : std::string()});
  return T::partial::Partial;
}

// ---- Fragility ----

bool extendable(const Path::t* p) {
  // These built-in types have a fixed set of constructors, so a match on them is not called
  // fragile.
  for (const Path::t* fixed : {Predef::path_bool, Predef::path_list, Predef::path_unit, Predef::path_option})
    if (Path::same(p, fixed)) return false;
  return true;
}

// Keeps the order of first appearance and one entry per type, so each type is searched and
// reported at most once.
void add_path(const Path::t* p, std::vector<const Path::t*>& paths) {
  for (const Path::t* q : paths)
    if (Path::same(p, q)) return;
  paths.push_back(p);
}

// Gathers the types of the constructors at every depth of the pattern, not just at its head.
void collect_paths_from_pat(const pattern* p, std::vector<const Path::t*>& paths) {
  check_stack();
  const T::pattern_desc* d = p->pat_desc;
  auto each = [&](const arena_list<const pattern*>& ps) {
    for (const pattern* q : ps) collect_paths_from_pat(q, paths);
  };
  switch (d->kind) {
    case T::Tpat_construct::kind_v: {
      auto* c = as<T::Tpat_construct>(d);
      // An extension constructor adds no path, in line with should_extend, which is false for such
      // a column; its arguments are still visited.
      if (c->desc->cdesc_tag->kind != Types::Tag_extension::kind_v) {
        const Path::t* path = get_constructor_type_path(p->pat_type, p->pat_env);
        if (extendable(path)) add_path(path, paths);
      }
      return each(c->args);
    }
    case T::Tpat_tuple::kind_v: return each(as<T::Tpat_tuple>(d)->pats);
    case T::Tpat_array::kind_v: return each(as<T::Tpat_array>(d)->pats);
    case T::Tpat_record::kind_v:
      for (const auto& field : as<T::Tpat_record>(d)->fields) collect_paths_from_pat(std::get<2>(field), paths);
      return;
    case T::Tpat_variant::kind_v:
      if (auto arg = as<T::Tpat_variant>(d)->arg) collect_paths_from_pat(*arg, paths);
      return;
    case T::Tpat_alias::kind_v: return collect_paths_from_pat(as<T::Tpat_alias>(d)->pat, paths);
    case T::Tpat_lazy::kind_v: return collect_paths_from_pat(as<T::Tpat_lazy>(d)->pat, paths);
    case T::Tpat_or::kind_v: {
      auto* o = as<T::Tpat_or>(d);
      collect_paths_from_pat(o->left, paths);
      return collect_paths_from_pat(o->right, paths);
    }
    case T::Tpat_value::kind_v: return collect_paths_from_pat(as<T::Tpat_value>(d)->pat, paths);
    case T::Tpat_exception::kind_v:
      return collect_paths_from_pat(as<T::Tpat_exception>(d)->pat, paths);
    case T::Tpat_any::kind_v:
    case T::Tpat_var::kind_v:
    case T::Tpat_constant::kind_v: return;
  }
  Layout::bad_kind();
}

void do_check_fragile(const Location::t& loc, const std::vector<const T::case_*>& cases,
                      const matrix& m) {
  std::vector<const Path::t*> paths;
  // Paths come from every case, guarded ones included, while the matrix holds only the minimal
  // unguarded rows.
  for (const T::case_* c : cases) collect_paths_from_pat(c->c_lhs, paths);
  if (paths.empty() || m.empty()) return;
  for (const Path::t* ext : paths) {
    // Any witness will do here. With A, B and C all listed, the added constructor is itself a
    // witness and nothing is reported; with A and a wildcard there is none, so the match would
    // silently absorb a new constructor and is reported.
    const bool any = exhaust(ext, m, static_cast<int>(m.front().size()), [](const row&) { return true; });
    if (!any) Location::prerr_warning(loc, Warnings::Fragile_match{.type_name = Path::name(ext)});
  }
}

}  // namespace

T::partial check_partial(const partial_predicate& pred, const Location::t& loc,
                         const std::vector<const T::case_*>& cases) {
  matrix initial;
  initial.reserve(cases.size());
  // A guard may fail, so a guarded case cannot be counted on to cover any value.
  for (const T::case_* c : cases)
    if (!c->c_guard) initial.push_back({c->c_lhs});
  // Rows made redundant by others are dropped, which leaves the search a smaller matrix that
  // covers the same values.
  const matrix m = row_mins(std::move(initial));
  const T::partial result = do_check_partial(pred, loc, cases, m);
  // Fragility is looked for only in a total match, and only when its warning is on, since it costs
  // one more search per type.
  if (result == T::partial::Total && Warnings::is_active(Warnings::Fragile_match{}))
    do_check_fragile(loc, cases, m);
  return result;
}

}  // namespace tavik::Parmatch
