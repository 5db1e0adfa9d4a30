#include "tavik/typing/declarations/parmatch_useful.h"

#include <algorithm>
#include <cstdint>
#include <iterator>
#include <optional>
#include <unordered_map>
#include <utility>

#include "tavik/parsing/ast_helper.h"
#include "tavik/parsing/location.h"
#include "tavik/parsing/parsetree.h"
#include "tavik/typing/algebra/ctype_expand.h"
#include "tavik/typing/declarations/parmatch_compare.h"
#include "tavik/typing/env/env.h"
#include "tavik/typing/types/typing_arena.h"
#include "tavik/typing/types/typing_budget.h"
#include "tavik/utils/exn.h"
#include "tavik/utils/hashtbl.h"
#include "tavik/utils/stack_check.h"
#include "tavik/utils/warnings.h"

namespace tavik::Parmatch {

namespace T = Typedtree;
using Patterns::head;
using Patterns::head_kind;
using Patterns::view_kind;

namespace {

using Typing_arena::make;

Patterns::novar_view stripped(const pattern* p) {
  return Patterns::strip_vars(Patterns::view(p));
}

// The rest of v after its first pattern, with `front` before it.
row with_front(const pattern* front, const row& v) {
  row out;
  out.reserve(v.size());
  out.push_back(front);
  out.insert(out.end(), v.begin() + 1, v.end());
  return out;
}

bool coherent_with(const head& h, const simplified_matrix& s) {
  std::vector<const head*> column = first_column(s);
  column.insert(column.begin(), &h);
  return all_coherent(column);
}

bool has_instance(const pattern* p);

bool has_instances(pattern_list ps) {
  for (const pattern* p : ps)
    if (!has_instance(p)) return false;
  return true;
}

bool has_instance(const pattern* p) {
  check_stack();
  const T::pattern_desc* d = p->pat_desc;
  switch (d->kind) {
    case T::Tpat_variant::kind_v: {
      auto* v = as<T::Tpat_variant>(d);
      const Types::row_field* f = Types::get_row_field(interned_string(v->tag.view()), v->row->contents);
      if (std::holds_alternative<Types::Row_absent>(Types::row_field_repr(f))) return false;
      return !v->arg || has_instance(*v->arg);
    }
    case T::Tpat_any::kind_v:
    case T::Tpat_var::kind_v:
    case T::Tpat_constant::kind_v: return true;
    case T::Tpat_alias::kind_v: return has_instance(as<T::Tpat_alias>(d)->pat);
    case T::Tpat_lazy::kind_v: return has_instance(as<T::Tpat_lazy>(d)->pat);
    case T::Tpat_value::kind_v: return has_instance(as<T::Tpat_value>(d)->pat);
    case T::Tpat_exception::kind_v: return has_instance(as<T::Tpat_exception>(d)->pat);
    case T::Tpat_or::kind_v: {
      auto* o = as<T::Tpat_or>(d);
      return has_instance(o->left) || has_instance(o->right);
    }
    case T::Tpat_construct::kind_v: return has_instances(list_of(as<T::Tpat_construct>(d)->args));
    case T::Tpat_tuple::kind_v: return has_instances(list_of(as<T::Tpat_tuple>(d)->pats));
    case T::Tpat_array::kind_v: return has_instances(list_of(as<T::Tpat_array>(d)->pats));
    case T::Tpat_record::kind_v:
      for (const auto& field : as<T::Tpat_record>(d)->fields)
        if (!has_instance(std::get<2>(field))) return false;
      return true;
  }
  Layout::bad_kind();
}

// The search under way (satisfiable, list_satisfying_vectors), counted from its outermost
// call: `steps` are its calls; `cost` adds the values it has handed back, one per value and
// call, for each is rebuilt at every level it passes; `built` counts the patterns it has put
// in the rows it builds, those of each call's matrix and vector and those of each value it
// hands back one level up.
//
// A row of wildcards in the matrix covers every value down every branch below, whose search
// would find nothing; past kExactSteps calls such a branch ends at once. Not before: the
// branches a search walks make patterns and types of their own, whose numbers the typed tree
// keeps, and an ordinary search stays far below (it takes about a call per row and column).
// Cases that each test one component of a tuple, `| (_, (A | B), _) -> ...`, are the
// exception: below each constructor an earlier case tests, the rest of that case covers
// everything, but the later cases still branch there on their own components, so the search
// for the n-th case walks some 3^n branches (the seventh case over 8-tuples passes 4,096 calls).
constexpr size_t kExactSteps = size_t{1} << 12;
// Where its caller allows it (`search_limit`), a search is given up once it costs more than
// kGivenUpCost or has built more than kGivenUpBuilt patterns, never within kExactSteps calls
// (a search that short ends as it always did). Well past kExactSteps: until there a search
// pays for every covered branch, past it a branch covered by a row of wildcards costs one call,
// so what it costs then grows with the values it finds. A case that merely got past
// kExactSteps costs a few dozen more; one that leaves 2^n values over (n components that each
// leave two) about 2n more per value: 512 values stay below kGivenUpCost, 1,024 do not. The
// values' patterns stay in the unit's arena, case after case, the rows go when the search ends:
// kGivenUpBuilt bounds its time and the rows it holds. Every call builds its rows whole, so the
// n-th of n cases over n-tuples that each test one component builds some n^3/3 patterns (4
// million at 160 components), and a case after m components that no case tests carries them in
// each of its rows down m levels.
constexpr size_t kGivenUpCost = size_t{1} << 14;
constexpr size_t kGivenUpBuilt = size_t{1} << 23;
static_assert(kGivenUpCost >= 4 * kExactSteps,
              "a search is given up only well past the point where covered branches end at once");
struct search_state {
  size_t depth = 0, steps = 0, cost = 0, built = 0;
  bool may_give_up = false;
};
search_state search;
struct search_given_up {};

// The search of list_satisfying_vectors about to start may be given up.
class search_limit {
 public:
  search_limit() : saved_(std::exchange(search.may_give_up, true)) {
    TAVIK_ASSERT(search.depth == 0);
  }
  ~search_limit() { search.may_give_up = saved_; }
  search_limit(const search_limit&) = delete;
  search_limit& operator=(const search_limit&) = delete;

 private:
  bool saved_;
};

class search_step {
 public:
  // The call's matrix and vector, unless `in_place`, are rows its caller built for it.
  search_step(const matrix& m, const row& v, bool in_place) {
    if (search.depth++ == 0) search.steps = search.cost = search.built = 0;
    ++search.steps;
    ++search.cost;
    if (!in_place) search.built += (m.size() + 1) * v.size();
  }
  ~search_step() { --search.depth; }
  search_step(const search_step&) = delete;
  search_step& operator=(const search_step&) = delete;
};

// The values a call hands back, charged before it returns: its search_step is still there to
// undo the depth when the search is given up.
void charge(const matrix& values) {
  search.cost += values.size();
  for (const row& w : values) search.built += w.size();
  if (search.may_give_up && search.steps > kExactSteps &&
      (search.cost > kGivenUpCost || search.built > kGivenUpBuilt))
    throw search_given_up();
}

bool covered_down_every_branch(const matrix& m) {
  return search.steps > kExactSteps && has_all_wildcards_row(m);
}

}  // namespace

// ---- Satisfiability ----

namespace {

// Two patterns written alike: the same heads in the same places, wildcards in the same places,
// variables and aliases only where the very same pattern is.
bool same_pattern(const pattern* p, const pattern* q) {
  check_stack();
  if (p == q) return true;
  const T::pattern_desc* dp = p->pat_desc;
  const T::pattern_desc* dq = q->pat_desc;
  if (dp->kind != dq->kind) return false;
  auto same_list = [](pattern_list ps, pattern_list qs) {
    return std::equal(ps.begin(), ps.end(), qs.begin(), qs.end(), same_pattern);
  };
  switch (dp->kind) {
    case T::Tpat_any::kind_v: return true;
    case T::Tpat_constant::kind_v:
      return const_compare(as<T::Tpat_constant>(dp)->value, as<T::Tpat_constant>(dq)->value) == 0;
    case T::Tpat_construct::kind_v: {
      auto* c1 = as<T::Tpat_construct>(dp);
      auto* c2 = as<T::Tpat_construct>(dq);
      return Types::equal_tag(c1->desc->cdesc_tag, c2->desc->cdesc_tag) &&
             same_list(list_of(c1->args), list_of(c2->args));
    }
    case T::Tpat_variant::kind_v: {
      auto* v1 = as<T::Tpat_variant>(dp);
      auto* v2 = as<T::Tpat_variant>(dq);
      if (v1->tag != v2->tag || v1->arg.has_value() != v2->arg.has_value()) return false;
      return !v1->arg || same_pattern(*v1->arg, *v2->arg);
    }
    case T::Tpat_tuple::kind_v:
      return same_list(list_of(as<T::Tpat_tuple>(dp)->pats), list_of(as<T::Tpat_tuple>(dq)->pats));
    case T::Tpat_array::kind_v:
      return same_list(list_of(as<T::Tpat_array>(dp)->pats), list_of(as<T::Tpat_array>(dq)->pats));
    case T::Tpat_record::kind_v: {
      auto* r1 = as<T::Tpat_record>(dp);
      auto* r2 = as<T::Tpat_record>(dq);
      return r1->closed == r2->closed &&
             std::equal(r1->fields.begin(), r1->fields.end(), r2->fields.begin(),
                        r2->fields.end(), [](const auto& f1, const auto& f2) {
                          return std::get<1>(f1) == std::get<1>(f2) &&
                                 same_pattern(std::get<2>(f1), std::get<2>(f2));
                        });
    }
    case T::Tpat_lazy::kind_v:
      return same_pattern(as<T::Tpat_lazy>(dp)->pat, as<T::Tpat_lazy>(dq)->pat);
    case T::Tpat_or::kind_v: {
      auto* o1 = as<T::Tpat_or>(dp);
      auto* o2 = as<T::Tpat_or>(dq);
      return same_pattern(o1->left, o2->left) && same_pattern(o1->right, o2->right);
    }
    case T::Tpat_var::kind_v:
    case T::Tpat_alias::kind_v:
    case T::Tpat_value::kind_v:
    case T::Tpat_exception::kind_v: return false;
  }
  Layout::bad_kind();
}

// A hash that patterns written alike share.
uint64_t shape_hash(const pattern* p) {
  check_stack();
  const T::pattern_desc* d = p->pat_desc;
  uint64_t h = static_cast<uint64_t>(d->kind) + 1;
  auto add = [&](uint64_t x) { h = Hashtbl::mix(h * 31 + x); };
  if (std::optional<head_key> k = d->kind == T::Tpat_alias::kind_v ? std::nullopt : pattern_key(p))
    add(head_key_hash{}(*k));
  auto add_all = [&](pattern_list ps) {
    add(ps.size());
    for (const pattern* q : ps) add(shape_hash(q));
  };
  switch (d->kind) {
    case T::Tpat_construct::kind_v: add_all(list_of(as<T::Tpat_construct>(d)->args)); break;
    case T::Tpat_variant::kind_v:
      if (const auto& arg = as<T::Tpat_variant>(d)->arg) add(shape_hash(*arg));
      break;
    case T::Tpat_tuple::kind_v: add_all(list_of(as<T::Tpat_tuple>(d)->pats)); break;
    case T::Tpat_array::kind_v: add_all(list_of(as<T::Tpat_array>(d)->pats)); break;
    case T::Tpat_record::kind_v:
      for (const auto& field : as<T::Tpat_record>(d)->fields) add(shape_hash(std::get<2>(field)));
      break;
    case T::Tpat_lazy::kind_v: add(shape_hash(as<T::Tpat_lazy>(d)->pat)); break;
    case T::Tpat_or::kind_v:
      add(shape_hash(as<T::Tpat_or>(d)->left));
      add(shape_hash(as<T::Tpat_or>(d)->right));
      break;
    default: break;
  }
  return h;
}

// The alternatives of an or-pattern, from left to right, without those written as one before
// them: whatever value such a one leaves over, the first left over too, so both searches skip
// it. An alternative written again at every depth, `(A | B) | (B | (A | B))`, would otherwise
// multiply the branches of every search by the number of times it is written, column after
// column.
row distinct_alternatives(const pattern* p) {
  row all;
  auto collect = [&](auto& self, const pattern* q) -> void {
    check_stack();
    for (;;) {
      Patterns::novar_view v = stripped(q);
      if (v.pat_desc.kind != view_kind::Or) {
        all.push_back(q);
        return;
      }
      auto* o = as<T::Tpat_or>(v.pat_desc.node);
      self(self, o->left);
      q = o->right;
    }
  };
  collect(collect, p);
  row out;
  out.reserve(all.size());
  // Few alternatives are compared pairwise; more by their hashes first.
  constexpr size_t few = 8;
  if (all.size() <= few) {
    for (const pattern* q : all)
      if (std::none_of(out.begin(), out.end(), [&](const pattern* e) { return same_pattern(e, q); }))
        out.push_back(q);
    return out;
  }
  std::unordered_multimap<uint64_t, const pattern*> seen;
  seen.reserve(all.size());
  for (const pattern* q : all) {
    const uint64_t h = shape_hash(q);
    auto [from, to] = seen.equal_range(h);
    if (std::any_of(from, to, [&](const auto& e) { return same_pattern(e.second, q); })) continue;
    seen.emplace(h, q);
    out.push_back(q);
  }
  return out;
}

// simplify_head_pat with the alternatives written as one before them left out: the rows they
// make would repeat rows already there.
void simplify_head_distinct(const pattern* p, size_t rest, simplified_matrix& out) {
  Patterns::novar_view v = stripped(p);
  if (v.pat_desc.kind != view_kind::Or) {
    auto [h, args] = Patterns::deconstruct(v);
    out.push_back({std::move(h), std::move(args), rest});
    return;
  }
  for (const pattern* q : distinct_alternatives(p)) simplify_head_pat(q, rest, out);
}

// Whether the default matrix of these rows is every row of m: that of a column with a wildcard
// in every row.
bool every_row(const std::vector<size_t>& rows, const matrix& m) {
  if (rows.size() != m.size()) return false;
  for (size_t i = 0; i < rows.size(); ++i)
    if (rows[i] != i) return false;
  return true;
}

// m and v become the default matrix of those rows and the rest of v; whether in place. A call
// of the search owns its matrix and vector, and goes below with these as its last use of them:
// a column with a wildcard in every row is dropped in place, where copying the rest of every
// row at every level would hold some n^2 patterns per row down a run of n such columns.
bool to_default(const std::vector<size_t>& rows, matrix& m, row& v) {
  const bool in_place = every_row(rows, m);
  if (in_place)
    for (row& r : m) r.erase(r.begin());
  else
    m = default_matrix(rows, m);
  v.erase(v.begin());
  return in_place;
}

bool satisfiable_owned(matrix m, row v, bool in_place = false) {
  check_stack();
  const search_step step(m, v, in_place);
  if (m.empty()) return has_instances(v);
  if (v.empty() || covered_down_every_branch(m)) return false;
  Patterns::novar_view q = stripped(v[0]);
  if (q.pat_desc.kind == view_kind::Or) {
    const row alternatives = distinct_alternatives(v[0]);
    for (size_t i = 0; i + 1 < alternatives.size(); ++i)
      if (satisfiable_owned(m, with_front(alternatives[i], v))) return true;
    return satisfiable_owned(std::move(m), with_front(alternatives.back(), v));
  }
  const simplified_matrix s = simplify_first_col(m, simplify_head_distinct);
  if (q.pat_desc.kind == view_kind::Any) {
    if (!all_coherent(first_column(s))) return false;
    const specialized_submatrices sub =
        build_specialized_submatrices(discr_pat(Patterns::simple_omega, s), s);
    if (sub.groups.empty() || !full_match(false, sub.groups)) {
      const bool dropped = to_default(sub.default_rows, m, v);
      return satisfiable_owned(std::move(m), std::move(v), dropped);
    }
    for (const group& g : sub.groups) {
      if (is_absent_pat(g.head)) continue;
      if (satisfiable_owned(specialized(g.rows, m),
                            extend(simple_match_args(g.head, Patterns::omega_head, {}), v, 1)))
        return true;
    }
    return false;
  }
  auto [h, args] = Patterns::deconstruct(q);
  if (is_absent_pat(h)) return false;
  if (!coherent_with(h, s)) return false;
  const head q0 = discr_pat(q, s);
  return satisfiable_owned(specialized(build_specialized_submatrix(q0, s), m),
                           extend(simple_match_args(q0, h, args), v, 1));
}

}  // namespace

bool satisfiable(const matrix& m, const row& v) { return satisfiable_owned(m, v); }

// ---- The values left over ----

namespace {

// The values found below a head, each rebuilt in a pattern of its shape, which is made only
// when there are some: most branches of a long search find none.
void rebuild_under(const head& h, const matrix& found, matrix& out) {
  if (found.empty()) return;
  const pattern* shape = Patterns::to_omega_pattern(h);
  for (const row& w : found) out.push_back(set_args(shape, w));
}

matrix list_owned(matrix m, row v, bool in_place = false);

// list_satisfying_vectors less its bookkeeping.
matrix satisfying_vectors(matrix& m, row& v) {
  if (m.empty()) return has_instances(v) ? matrix{v} : matrix{};
  if (v.empty() || covered_down_every_branch(m)) return {};
  Patterns::novar_view q = stripped(v[0]);
  if (q.pat_desc.kind == view_kind::Or) {
    const row alternatives = distinct_alternatives(v[0]);
    matrix out;
    for (size_t i = 0; i < alternatives.size(); ++i) {
      const bool last = i + 1 == alternatives.size();
      matrix more = list_owned(last ? std::move(m) : m, with_front(alternatives[i], v));
      out.insert(out.end(), std::make_move_iterator(more.begin()),
                 std::make_move_iterator(more.end()));
    }
    return out;
  }
  const simplified_matrix s = simplify_first_col(m, simplify_head_distinct);
  if (q.pat_desc.kind == view_kind::Any) {
    if (!all_coherent(first_column(s))) return {};
    const specialized_submatrices sub =
        build_specialized_submatrices(discr_pat(Patterns::simple_omega, s), s);
    // `last`: the groups need m and v no more.
    auto wild = [&](const pattern* p, matrix& out, bool last) {
      matrix d;
      row rest;
      bool dropped = false;
      if (last) {
        dropped = to_default(sub.default_rows, m, v);
        d = std::move(m);
        rest = std::move(v);
      } else {
        d = default_matrix(sub.default_rows, m);
        rest = row(v.begin() + 1, v.end());
      }
      for (row& w : list_owned(std::move(d), std::move(rest), dropped)) {
        w.insert(w.begin(), p);
        out.push_back(std::move(w));
      }
    };
    matrix out;
    if (sub.groups.empty()) {
      wild(Patterns::omega, out, true);
      return out;
    }
    auto group_results = [&](matrix& out) {
      for (const group& g : sub.groups) {
        if (is_absent_pat(g.head)) continue;
        rebuild_under(g.head,
                      list_owned(specialized(g.rows, m),
                                 extend(simple_match_args(g.head, Patterns::omega_head, {}), v, 1)),
                      out);
      }
    };
    if (full_match(false, sub.groups)) {
      group_results(out);
    } else if (sub.groups.front().head.pat_desc.kind == head_kind::Construct) {
      wild(build_other_constrs(sub.groups, sub.groups.front().head), out, false);
      group_results(out);
    } else {
      wild(Patterns::omega, out, true);
    }
    return out;
  }
  auto [h, args] = Patterns::deconstruct(q);
  if (is_absent_pat(h)) return {};
  if (!coherent_with(h, s)) return {};
  const head q0 = discr_pat(q, s);
  matrix out;
  rebuild_under(q0,
                list_owned(specialized(build_specialized_submatrix(q0, s), m),
                           extend(simple_match_args(q0, h, args), v, 1)),
                out);
  return out;
}

// list_satisfying_vectors on a matrix and a vector of its own.
matrix list_owned(matrix m, row v, bool in_place) {
  check_stack();
  const search_step step(m, v, in_place);
  matrix out = satisfying_vectors(m, v);
  charge(out);
  return out;
}

}  // namespace

matrix list_satisfying_vectors(const matrix& m, const row& v) { return list_owned(m, v); }

// ---- Precision ----

bool le_pat(const pattern* p, const pattern* q) {
  check_stack();
  const T::pattern_desc* dp = p->pat_desc;
  if (dp->kind == T::Tpat_any::kind_v || dp->kind == T::Tpat_var::kind_v) return true;
  if (dp->kind == T::Tpat_alias::kind_v) return le_pat(unalias(p), q);
  if (q->pat_desc->kind == T::Tpat_alias::kind_v) return le_pat(p, unalias(q));
  const T::pattern_desc* dq = q->pat_desc;
  if (dp->kind == dq->kind) {
    switch (dp->kind) {
      case T::Tpat_constant::kind_v:
        return const_compare(as<T::Tpat_constant>(dp)->value, as<T::Tpat_constant>(dq)->value) == 0;
      case T::Tpat_construct::kind_v: {
        auto* c1 = as<T::Tpat_construct>(dp);
        auto* c2 = as<T::Tpat_construct>(dq);
        return Types::equal_tag(c1->desc->cdesc_tag, c2->desc->cdesc_tag) &&
               le_pats(list_of(c1->args), list_of(c2->args));
      }
      case T::Tpat_variant::kind_v: {
        auto* v1 = as<T::Tpat_variant>(dp);
        auto* v2 = as<T::Tpat_variant>(dq);
        if (v1->tag != v2->tag || v1->arg.has_value() != v2->arg.has_value()) return false;
        return !v1->arg || le_pat(*v1->arg, *v2->arg);
      }
      case T::Tpat_tuple::kind_v:
        return le_pats(list_of(as<T::Tpat_tuple>(dp)->pats), list_of(as<T::Tpat_tuple>(dq)->pats));
      case T::Tpat_record::kind_v: {
        row r1, r2;
        records_args(p, q, r1, r2);
        return le_pats(r1, r2);
      }
      case T::Tpat_array::kind_v: {
        auto& ps = as<T::Tpat_array>(dp)->pats;
        auto& qs = as<T::Tpat_array>(dq)->pats;
        if (ps.size() == qs.size()) return le_pats(list_of(ps), list_of(qs));
        break;
      }
      case T::Tpat_lazy::kind_v:
        return le_pat(as<T::Tpat_lazy>(dp)->pat, as<T::Tpat_lazy>(dq)->pat);
      case T::Tpat_any::kind_v:
      case T::Tpat_var::kind_v:
      case T::Tpat_alias::kind_v:
      case T::Tpat_or::kind_v:
      case T::Tpat_value::kind_v:
      case T::Tpat_exception::kind_v: break;
    }
  }
  return !satisfiable(matrix{row{p}}, row{q});
}

bool le_pats(pattern_list ps, pattern_list qs) {
  const size_t n = std::min(ps.size(), qs.size());
  for (size_t i = 0; i < n; ++i)
    if (!le_pat(ps[i], qs[i])) return false;
  return true;
}

bool irrefutable(const pattern* p) { return le_pat(p, Patterns::omega); }

// ---- Rows by the key of their first pattern ----

void first_column_index::add(const row& r) {
  const size_t i = size_++;
  const std::optional<head_key> k = r.empty() ? std::nullopt : pattern_key(r[0]);
  if (!k) {
    unkeyed_.push_back(i);
    return;
  }
  if (auto [it, added] = latest_of_key_.try_emplace(*k, i); !added) {
    earlier_of_key_.resize(i + 1, none);
    earlier_of_key_[i] = std::exchange(it->second, i);
  }
  by_kind_[static_cast<size_t>(k->kind)].push_back(i);
}

std::vector<size_t> first_column_index::near(const row& r, size_t from) const {
  std::vector<size_t> out;
  const std::optional<head_key> k = r.empty() ? std::nullopt : pattern_key(r[0]);
  if (!k) {
    for (size_t i = from; i < size_; ++i) out.push_back(i);
    return out;
  }
  auto tail = [&](const std::vector<size_t>& xs) {
    out.insert(out.end(), std::lower_bound(xs.begin(), xs.end(), from), xs.end());
  };
  tail(unkeyed_);
  if (auto it = latest_of_key_.find(*k); it != latest_of_key_.end())
    for (size_t i = it->second; i != none && i >= from;
         i = i < earlier_of_key_.size() ? earlier_of_key_[i] : none)
      out.push_back(i);
  for (size_t kind = 0; kind < by_kind_.size(); ++kind)
    if (kind != static_cast<size_t>(k->kind)) tail(by_kind_[kind]);
  std::sort(out.begin(), out.end());
  return out;
}

matrix row_mins(matrix m) {
  // get_mins's two passes, each row compared only with the later rows it may be below.
  // A row is moved out once judged: later rows are compared only with rows after them.
  // The index only spares comparisons of rows apart by their first patterns, which le_pats
  // rejects anyway: the few rows of most matches are compared pairwise, without building it.
  constexpr size_t few_rows = 16;
  auto select = [](matrix ps) {
    matrix kept;
    if (ps.size() <= few_rows) {
      for (size_t i = 0; i < ps.size(); ++i) {
        bool dominated = false;
        for (size_t j = i + 1; j < ps.size() && !dominated; ++j) dominated = le_pats(ps[j], ps[i]);
        if (!dominated) kept.push_back(std::move(ps[i]));
      }
    } else {
      first_column_index index;
      for (const row& r : ps) index.add(r);
      auto key = [](const row& r) { return r.empty() ? std::nullopt : pattern_key(r[0]); };
      for (size_t i = 0; i < ps.size(); ++i) {
        // The next row first, when near gives it: rows that repeat each other are then judged
        // at once, without listing the rows after them.
        bool dominated = i + 1 < ps.size() && !keys_apart(key(ps[i]), key(ps[i + 1])) &&
                         le_pats(ps[i + 1], ps[i]);
        if (!dominated)
          for (size_t j : index.near(ps[i], i + 2))
            if ((dominated = le_pats(ps[j], ps[i]))) break;
        if (!dominated) kept.push_back(std::move(ps[i]));
      }
    }
    std::reverse(kept.begin(), kept.end());
    return kept;
  };
  return select(select(std::move(m)));
}

// ---- Usefulness ----

namespace {

// The columns of a case examined so far and those left: `expanded` (no or-pattern to expand)
// and `pending_ors` newest first, `remaining` in order.
struct usefulness_row {
  row expanded;
  row pending_ors;
  row remaining;
};

usefulness_row make_row(const row& v) { return {{}, {}, v}; }
std::vector<usefulness_row> make_rows(const matrix& m) {
  std::vector<usefulness_row> out;
  out.reserve(m.size());
  for (const row& r : m) out.push_back(make_row(r));
  return out;
}
row make_vector(const usefulness_row& r) { return row(r.expanded.rbegin(), r.expanded.rend()); }
matrix make_matrix(const std::vector<usefulness_row>& rs) {
  matrix out;
  out.reserve(rs.size());
  for (const usefulness_row& r : rs) out.push_back(make_vector(r));
  return out;
}

void push_front(row& r, const pattern* p) { r.insert(r.begin(), p); }

// The first remaining column dropped, or moved to `expanded` or `pending_ors`.
void remove(usefulness_row& r) { r.remaining.erase(r.remaining.begin()); }
void push_no_or(usefulness_row& r) {
  push_front(r.expanded, r.remaining.front());
  remove(r);
}
void push_or(usefulness_row& r) {
  push_front(r.pending_ors, r.remaining.front());
  remove(r);
}

bool is_var_column(const std::vector<usefulness_row>& rs) {
  for (const usefulness_row& r : rs)
    if (stripped(r.remaining.front()).pat_desc.kind != view_kind::Any) return false;
  return true;
}

// One row per pending or-pattern (newest first): that pattern alone remaining, the other
// pending ones and the row's expanded columns as expanded.
std::vector<usefulness_row> extract_elements(const usefulness_row& r) {
  std::vector<usefulness_row> out;
  for (size_t i = 0; i < r.pending_ors.size(); ++i) {
    usefulness_row e;
    for (size_t j = 0; j < r.pending_ors.size(); ++j)
      if (j != i) e.expanded.push_back(r.pending_ors[j]);
    e.expanded.insert(e.expanded.end(), r.expanded.begin(), r.expanded.end());
    e.remaining = {r.pending_ors[i]};
    out.push_back(std::move(e));
  }
  return out;
}

// For each pending column of `r`, every row of `rs` restricted to it.
std::vector<std::vector<usefulness_row>> extract_columns(const std::vector<usefulness_row>& rs,
                                                         const usefulness_row& r) {
  std::vector<std::vector<usefulness_row>> columns(r.pending_ors.size());
  for (const usefulness_row& x : rs) {
    std::vector<usefulness_row> elements = extract_elements(x);
    TAVIK_ASSERT(elements.size() == columns.size());
    for (size_t i = 0; i < elements.size(); ++i) columns[i].push_back(std::move(elements[i]));
  }
  return columns;
}

std::pair<const pattern*, const pattern*> or_args(const pattern* p) {
  p = unalias(p);
  auto* o = dyn_as<T::Tpat_or>(p->pat_desc);
  TAVIK_ASSERT(o != nullptr);
  return {o->left, o->right};
}

struct usefulness {
  enum kind_t : uint8_t { Case_used, Case_unused, Case_partially_used } kind;
  row unused;  // Case_partially_used: the alternatives never selected
};

usefulness used() { return {usefulness::Case_used, {}}; }
usefulness unused() { return {usefulness::Case_unused, {}}; }
usefulness partially(row ps) { return {usefulness::Case_partially_used, std::move(ps)}; }
row concat(row a, const row& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

usefulness union_res(const usefulness& r1, const usefulness& r2) {
  if (r1.kind == usefulness::Case_unused || r2.kind == usefulness::Case_unused) return unused();
  if (r1.kind == usefulness::Case_used) return r2;
  if (r2.kind == usefulness::Case_used) return r1;
  return partially(concat(r1.unused, r2.unused));
}

usefulness every_satisfiables(std::vector<usefulness_row> rows, usefulness_row r);

usefulness every_both(const std::vector<usefulness_row>& rows, const usefulness_row& r,
                      const pattern* q1, const pattern* q2) {
  usefulness_row r1 = r, r2 = r;
  r1.remaining = {q1};
  r2.remaining = {q2};
  const usefulness u1 = every_satisfiables(rows, r1);
  std::vector<usefulness_row> rows2 = rows;
  if (compat(q1, q2)) rows2.insert(rows2.begin(), r1);
  const usefulness u2 = every_satisfiables(std::move(rows2), r2);
  using K = usefulness::kind_t;
  switch (u1.kind) {
    case K::Case_unused:
      switch (u2.kind) {
        case K::Case_unused: return unused();
        case K::Case_used: return partially({q1});
        case K::Case_partially_used: return partially(concat({q1}, u2.unused));
      }
      break;
    case K::Case_used:
      if (u2.kind == K::Case_unused) return partially({q2});
      return u2;
    case K::Case_partially_used:
      switch (u2.kind) {
        case K::Case_unused: return partially(concat(u1.unused, {q2}));
        case K::Case_used: return u1;
        case K::Case_partially_used: return partially(concat(u1.unused, u2.unused));
      }
      break;
  }
  Layout::bad_kind();
}

usefulness every_satisfiables(std::vector<usefulness_row> rows, usefulness_row r) {
  check_stack();
  for (;;) {
    if (r.remaining.empty()) {
      if (r.pending_ors.empty())
        return satisfiable(make_matrix(rows), make_vector(r)) ? used() : unused();
      const std::vector<usefulness_row> elements = extract_elements(r);
      const std::vector<std::vector<usefulness_row>> columns = extract_columns(rows, r);
      usefulness result = used();
      for (size_t i = elements.size(); i > 0; --i) {
        if (result.kind == usefulness::Case_unused) break;
        const usefulness_row& e = elements[i - 1];
        TAVIK_ASSERT(e.remaining.size() == 1);
        auto [q1, q2] = or_args(e.remaining[0]);
        result = union_res(result, every_both(columns[i - 1], e, q1, q2));
      }
      return result;
    }
    Patterns::novar_view q = stripped(r.remaining.front());
    switch (q.pat_desc.kind) {
      case view_kind::Any:
        if (is_var_column(rows)) {
          for (usefulness_row& x : rows) remove(x);
          remove(r);
        } else {
          for (usefulness_row& x : rows) push_no_or(x);
          push_no_or(r);
        }
        continue;
      case view_kind::Or: {
        auto* o = as<T::Tpat_or>(q.pat_desc.node);
        if (o->left->pat_loc.ghost() && o->right->pat_loc.ghost()) {
          for (usefulness_row& x : rows) push_no_or(x);
          push_no_or(r);
        } else {
          for (usefulness_row& x : rows) push_or(x);
          push_or(r);
        }
        continue;
      }
      default: break;
    }
    auto [h, args] = Patterns::deconstruct(q);
    if (is_absent_pat(h)) return unused();
    simplified_matrix s;
    for (size_t i = 0; i < rows.size(); ++i) simplify_head_distinct(rows[i].remaining.front(), i, s);
    if (!coherent_with(h, s)) return unused();
    const head q0 = discr_pat(q, s);
    std::vector<usefulness_row> next;
    for (const specialized_row& x : build_specialized_submatrix(q0, s)) {
      usefulness_row n = rows[x.rest];
      n.remaining = extend(x.args, n.remaining, 1);
      next.push_back(std::move(n));
    }
    rows = std::move(next);
    r.remaining = extend(simple_match_args(q0, h, args), r.remaining, 1);
  }
}

bool is_refutation(const T::case_* c) {
  return c->c_rhs->exp_desc->kind == T::Texp_unreachable::kind_v;
}

}  // namespace

void check_unused(const unused_predicate& pred, const std::vector<const T::case_*>& cases) {
  if (!Warnings::is_active(Warnings::Redundant_case{}) &&
      std::none_of(cases.begin(), cases.end(), is_refutation))
    return;
  matrix earlier;  // one row per earlier case without a guard
  first_column_index earlier_index;
  for (const T::case_* c : cases) {
    const pattern* q = c->c_lhs;
    const row qs{q};
    try {
      matrix candidates;
      for (size_t i : earlier_index.near(qs, 0))
        if (compats(earlier[i], qs)) candidates.push_back(earlier[i]);
      const matrix m = row_mins(std::move(candidates));
      usefulness r = every_satisfiables(make_rows(m), make_row(qs));
      const bool refute = is_refutation(c);
      if (!(r.kind == usefulness::Case_unused && refute)) {
        const bool refine =
            r.kind != usefulness::Case_unused &&
            (refute || (!earlier.empty() && Warnings::is_active(Warnings::Unreachable_case{})));
        // The values the case leaves over are looked for to see whether the types make it
        // unreachable (warning 56). For a case that is no refutation, a search that costs more
        // than kGivenUpCost is given up: the case is then taken as reachable, as it may be. A
        // refutation is always checked in full, since accepting a wrong one is unsound.
        std::optional<matrix> left_over;
        if (refine) {
          // A search that the unit's memory cannot hold ends as one given up, its memory back.
          Typing_arena::attempt search;
          const size_t refused = Typing_budget::refusals();
          try {
            std::optional<search_limit> limit;
            if (!refute) limit.emplace();
            left_over = list_satisfying_vectors(m, qs);
          } catch (const search_given_up&) {
            // Given up: the case stays as used as the check above found it.
          } catch (const Arena_limit_reached&) {
            search.give_back();
            Typing_budget::forget_refusals(refused);
            if (refute) throw Refutation_unchecked{.example = q, .loc = q->pat_loc};
          }
        }
        if (left_over) {
          const matrix& sfs = *left_over;
          if (sfs.empty()) {
            r = unused();
          } else {
            row alternatives;
            for (const row& v : sfs) {
              TAVIK_ASSERT(v.size() == 1);
              alternatives.push_back(v[0]);
            }
            converted cv = conv(orify_many(alternatives));
            const Parsetree::pattern* candidate =
                Ast_helper::Pattern::mk(cv.pat->ppat_desc, {.loc = q->pat_loc});
            bool exists = true;
            try {
              exists = pred(refute, cv.constructors, cv.labels, candidate).has_value();
            } catch (const Candidate_given_up&) {
              if (refute)
                throw Refutation_unchecked{.example = alternatives.front(), .loc = q->pat_loc};
            }
            if (!exists && !refute) {
              Location::prerr_warning(q->pat_loc, Warnings::Unreachable_case{});
              r = used();
            }
          }
        }
        switch (r.kind) {
          case usefulness::Case_unused:
            Location::prerr_warning(q->pat_loc, Warnings::Redundant_case{});
            break;
          case usefulness::Case_partially_used:
            for (const pattern* p : r.unused)
              Location::prerr_warning(p->pat_loc, Warnings::Redundant_subpat{});
            break;
          case usefulness::Case_used: break;
        }
      }
    } catch (const Empty&) {
      TAVIK_ASSERT(false && "Parmatch.Empty escaping the check of a case");
    } catch (const Not_found&) {
      TAVIK_ASSERT(false && "Not_found escaping the check of a case");
    }
    if (!c->c_guard) {
      earlier.push_back(qs);
      earlier_index.add(qs);
    }
  }
}

// ---- Patterns covering a type ----

std::vector<const pattern*> pats_of_type(bool force, T::environment env, Types::type_expr* ty) {
  Types::type_expr* t = Types::repr(Ctype::expand_head(env, ty));
  const Types::type_desc* d = Types::get_desc(t);
  if (auto* tuple = dyn_as<Types::Ttuple>(d)) {
    Arena& a = Typing_arena::current();
    return {make_pat(make(T::Tpat_tuple{.pats = a.make_list(Patterns::omegas(
                                             static_cast<int>(tuple->types.size())))}),
                     ty, env)};
  }
  auto* c = dyn_as<Types::Tconstr>(d);
  if (!c) return {Patterns::omega};
  const Env::type_data* data = nullptr;
  try {
    data = Env::find_type_data(c->path, env);
  } catch (const Not_found&) {
    return {Patterns::omega};
  }
  if (auto* v = dyn_as<Env::Type_variant>(data->descriptions)) {
    const auto& cs = v->cstrs;
    const bool all_generalized = std::all_of(cs.begin(), cs.end(), [](auto* x) {
      return x->cdesc_generalized;
    });
    if (!(force || cs.size() <= 1 || all_generalized)) return {Patterns::omega};
    const pattern* example = make_pat(constant_node<T::Tpat_any>(), ty, env);
    std::vector<const pattern*> out;
    for (const Types::constructor_description* x : cs) out.push_back(pat_of_constr(example, x));
    return out;
  }
  if (auto* r = dyn_as<Env::Type_record>(data->descriptions)) {
    Arena& a = Typing_arena::current();
    std::vector<std::tuple<Asttypes::loc<const Longident::t*>, const Types::label_description*,
                           const pattern*>>
        fields;
    for (const Types::label_description* l : r->labels) {
      const Longident::t* lid =
          a.make(Longident::Lid_simple{.name = arena_string(l->ldesc_name.c_str(), l->ldesc_name.size())});
      fields.emplace_back(Asttypes::loc<const Longident::t*>{lid, Location::none}, l, Patterns::omega);
    }
    return {make_pat(make(T::Tpat_record{.fields = a.make_list(fields),
                                         .closed = Asttypes::closed_flag::Closed}),
                     ty, env)};
  }
  return {Patterns::omega};
}

pattern_of_type ppat_of_type(T::environment env, Types::type_expr* ty) {
  const std::vector<const pattern*> ps = pats_of_type(false, env, ty);
  if (ps.empty()) return Empty_type{};
  if (ps.size() == 1) {
    if (ps[0]->pat_desc->kind == T::Tpat_any::kind_v) return Any_type{};
    return Pattern_cover{pattern_cover_split::single, conv(ps[0])};
  }
  return Pattern_cover{pattern_cover_split::several_cases, conv(orify_many(ps))};
}

}  // namespace tavik::Parmatch
