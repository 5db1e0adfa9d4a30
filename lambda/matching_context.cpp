/*
 * Tracks what is known of the matched values while clauses are compiled, and where a failed match
 * goes. A context row keeps the columns already passed in left, nearest first, and those still to
 * test in right; specialize opens a pattern into its arguments, and the shifts and combine lead
 * back. A default environment lists failure exits, innermost first, with the rows each still
 * accepts, and is specialized in step with the clauses. Jump summaries pair exits with the
 * contexts that reach them, sorted by decreasing exit number, which add, union_ and extract rely
 * on. The rest builds exits and catches, decides when actions may be shared or clauses reordered,
 * and prints the debug trace.
 */
#include "tavik/lambda/matching_context.h"

#include <algorithm>

#include "tavik/typing/declarations/parmatch_compare.h"
#include "tavik/typing/declarations/parmatch_matrix.h"
#include "tavik/typing/declarations/parmatch_useful.h"
#include "tavik/typing/declarations/printpat.h"
#include "tavik/typing/types/typing_arena.h"
#include "tavik/utils/clflags.h"
#include "tavik/utils/format.h"
#include "tavik/utils/misc_fatal.h"
#include "tavik/utils/printf.h"
#include "tavik/utils/stack_check.h"

namespace tavik::Matching {

namespace T = Typedtree;
using Patterns::view_kind;

namespace {

template <class V>
std::vector<V> cons_vec(const V& x, const std::vector<V>& l) {
  std::vector<V> out;
  out.reserve(l.size() + 1);
  out.push_back(x);
  out.insert(out.end(), l.begin(), l.end());
  return out;
}

// Takes a by value, so a caller that moves its vector in pays no copy for it.
template <class V>
std::vector<V> append(std::vector<V> a, const std::vector<V>& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

}  // namespace

// ---- Match contexts ----

namespace Context {

namespace Row {

bool le(const row& r1, const row& r2) {
  return Parmatch::le_pats(r1.left, r2.left) && Parmatch::le_pats(r1.right, r2.right);
}

// Passes over one column and remembers its pattern; rshift is the exact inverse. Right must have a
// column left.
row lshift(const row& r) {
  TAVIK_ASSERT(!r.right.empty());
  return {cons_vec(r.right.front(), r.left), {r.right.begin() + 1, r.right.end()}};
}

// Like lshift but records the column as omega, which loses precision yet still covers whatever the
// pattern covered.
row lforget(const row& r) {
  TAVIK_ASSERT(!r.right.empty());
  return {cons_vec(Patterns::omega, r.left), {r.right.begin() + 1, r.right.end()}};
}

row rshift(const row& r) {
  TAVIK_ASSERT(!r.left.empty());
  return {{r.left.begin() + 1, r.left.end()}, cons_vec(r.left.front(), r.right)};
}

// Moves n columns back from left to right at once, in front of the columns already there.
row rshift_num(int64_t n, const row& r) {
  auto [shifted, left] = rev_split_at(n, r.left);
  return {std::move(left), append(std::move(shifted), r.right)};
}

// Undoes a specialization: the nearest pattern of left takes its arguments back from the front of
// right. For example left [Some _, x] and right [1, q] become left [x] and right [Some 1, q].
row combine(const row& r) {
  TAVIK_ASSERT(!r.left.empty());
  return {{r.left.begin() + 1, r.left.end()},
          Patterns::vector_of(Parmatch::do_set_args(
              true, r.left.front(), Parmatch::row(r.right.begin(), r.right.end())))};
}

void eprintf(const row& r) {
  Format::fprintf(Format::err_formatter(), "LEFT:%a RIGHT:%a\n", Printpat::pretty_line, r.left,
                  Printpat::pretty_line, r.right);
}

}  // namespace Row

// Nothing is known at the start: a single row with no column passed and n omegas to test. This
// differs from an empty context, which has no row and means that no value gets here.
t start(int64_t n) { return {row{{}, Patterns::vector_of(Patterns::omegas(static_cast<int>(n)))}}; }

void eprintf(const t& c) {
  for (const row& r : c) Row::eprintf(r);
}

namespace {
template <class F>
t map_rows(F&& f, const t& c) {
  t out;
  out.reserve(c.size());
  for (const row& r : c) out.push_back(f(r));
  return out;
}
t get_mins(const t& c) { return Parmatch::get_mins(Row::le, c); }
}  // namespace

// Bounds the growth of contexts. Below match_context_rows the patterns are kept; from that count
// on the column is forgotten, so rows that differed only there can be reduced by get_mins. With a
// limit of 3, a context of 2 rows keeps its patterns and one of 3 forgets them.
t lshift(const t& c) {
  if (static_cast<int64_t>(c.size()) < Clflags::match_context_rows) return map_rows(Row::lshift, c);
  return get_mins(map_rows(Row::lforget, c));
}

t rshift(const t& c) { return map_rows(Row::rshift, c); }

t rshift_num(int64_t n, const t& c) {
  return map_rows([n](const row& r) { return Row::rshift_num(n, r); }, c);
}

t combine(const t& c) { return map_rows(Row::combine, c); }

// Keeps the part of the context whose first value can have head h. Each surviving row gains h with
// omega arguments in left, and the arguments themselves go to the front of right, so right [Some
// 1, q] under the head Some becomes left [Some _, ...] and right [1, q].
t specialize(const head& h, const t& c) {
  struct triple {
    const std::vector<const pattern*>* left;
    const pattern* first;
    std::vector<const pattern*> rest;
  };
  t out;
  // The rows still to look at, innermost alternative on top.
  std::vector<std::pair<const std::vector<const pattern*>*, const pattern*>> work;
  // Every row is checked before any is expanded, because the loop below reads the first column and
  // the iterator after it without another test.
  for (auto it = c.rbegin(); it != c.rend(); ++it) {
    if (it->right.empty()) Misc::fatal_error("Matching.Context.specialize");
  }
  for (const row& r : c) {
    const initial_row rest(r.right.begin() + 1, r.right.end());
    // The work list points into the rows of c, which stay unchanged for the whole call; only the
    // pattern differs between the alternatives of one row.
    work.assign(1, {&r.left, r.right.front()});
    while (!work.empty()) {
      // The entry is copied out before the pop, so the pushes below cannot invalidate it.
      auto [left, p] = work.back();
      work.pop_back();
      general_view v = Patterns::view(p);
      switch (v.pat_desc.kind) {
        case view_kind::Or: {
          // The right alternative is pushed first so that the left one is popped first: a|b yields
          // the row of a before the row of b.
          auto* o = as<T::Tpat_or>(v.pat_desc.node);
          work.emplace_back(left, o->right);
          work.emplace_back(left, o->left);
          continue;
        }
        case view_kind::Alias: work.emplace_back(left, as<T::Tpat_alias>(v.pat_desc.node)->pat); continue;
        case view_kind::Var: work.emplace_back(left, Patterns::omega); continue;
        case view_kind::Any:
        case view_kind::Constant:
        case view_kind::Tuple:
        case view_kind::Construct:
        case view_kind::Variant:
        case view_kind::Record:
        case view_kind::Array:
        case view_kind::Lazy: {
          // No value means that this alternative cannot have head h, so it adds no row; a row
          // whose alternatives all fail disappears from the context.
          std::optional<initial_row> right = matcher_opt(h, v, rest);
          if (right) out.push_back({cons_vec(Patterns::to_omega_pattern(h), *left), std::move(*right)});
          continue;
        }
      }
    }
  }
  return out;
}

// Passes over as many columns as m has, narrowing them by the rows of m. Every matrix row is
// paired with every context row, so 2 matrix rows and 3 context rows give at most 6 rows.
t select_columns(const matrix& m, const t& c) {
  const int64_t n = ncols(m);
  t out;
  for (const initial_row& ps : m) {
    for (const row& r : c) {
      auto [transfer, rest] = rev_split_at(n, r.right);
      try {
        // Parmatch::Empty means the two rows have no value in common; the pair is then dropped,
        // which is a normal outcome and not an error.
        std::vector<const pattern*> lubs = Parmatch::lubs(transfer, ps);
        out.push_back({append(std::move(lubs), r.left), std::move(rest)});
      } catch (const Parmatch::Empty&) {
      }
    }
  }
  return out;
}

// Narrows the first column to the values that p also accepts, without passing over it. Rows
// incompatible with p vanish, so an empty result means that no known value can match p.
t lub(const pattern* p, const t& c) {
  t out;
  for (const row& r : c) {
    if (r.right.empty()) Misc::fatal_error("Matching.Context.lub");
    try {
      const pattern* q = Parmatch::lub(p, r.right.front());
      std::vector<const pattern*> right = r.right;
      right.front() = q;
      out.push_back({r.left, std::move(right)});
    } catch (const Parmatch::Empty&) {
    }
  }
  return out;
}

// True as soon as one context row and one matrix row may share a value; false when either side has
// no row.
bool matches(const t& c, const matrix& m) {
  for (const row& r : c)
    for (const initial_row& q : m)
      if (may_compats(r.right, q)) return true;
  return false;
}

// Concatenates, then reduces by Row::le, so that repeated unions do not pile up redundant rows.
t union_(const t& a, const t& b) { return get_mins(append(a, b)); }

}  // namespace Context

// ---- Default environments ----

namespace Default_environment {

t cons(const matrix& m, int64_t exit, const t& d) {
  // An exit with no row accepts nothing, so it is not recorded. Entries therefore have at least
  // one row, which specialize_ needs when it reads rows.front().
  if (m.empty()) return d;
  return cons_vec(entry{m, exit}, d);
}

namespace {

// The rows one row gives: its first pattern read through aliases, variables and or-patterns.
void specialize_row(int64_t arity, const row_matcher& match, const pattern* p,
                    const initial_row& rest, matrix& out) {
  // Aliases and variables are followed in the loop, but left alternatives recurse, and so do both
  // alternatives at arity 1; deeply nested or-patterns thus need the stack check.
  check_stack();
  for (;;) {
    general_view v = Patterns::view(p);
    switch (v.pat_desc.kind) {
      case view_kind::Alias: p = as<T::Tpat_alias>(v.pat_desc.node)->pat; continue;
      case view_kind::Var: p = Patterns::omega; continue;
      case view_kind::Or: {
        auto* o = as<T::Tpat_or>(v.pat_desc.node);
        // With no argument to keep, both alternatives would give the same remaining columns, so
        // one success is enough and the right one is tried only if the left gives nothing.
        if (arity == 0) {
          matrix first;
          specialize_row(arity, match, o->left, rest, first);
          if (!first.empty()) {
            out.insert(out.end(), first.begin(), first.end());
            return;
          }
          p = o->right;
          continue;
        }
        // With a single argument the two results can be folded back into one row with an
        // or-pattern in front: Some 1 | Some 2 followed by q becomes the single row [1|2, q]. This
        // keeps the matrix from growing.
        if (arity == 1) {
          matrix r1, r2;
          specialize_row(arity, match, o->left, rest, r1);
          specialize_row(arity, match, o->right, rest, r2);
          if (r1.empty()) {
            out.insert(out.end(), r2.begin(), r2.end());
          } else if (r2.empty()) {
            out.insert(out.end(), r1.begin(), r1.end());
          } else {
            // Holds by induction: at arity 1 each path through this function adds at most one row.
            TAVIK_ASSERT(r1.size() == 1 && r2.size() == 1);
            const pattern* x1 = r1[0].front();
            const pattern* x2 = r2[0].front();
            // The new or-pattern has no source position; its type, environment and other data come
            // from the left argument.
            const pattern* orp = Typing_arena::current().make(
                pattern{.pat_desc = Typing_arena::current().make(
                            T::Tpat_or{.left = x1, .right = x2, .row = std::nullopt}),
                        .pat_loc = Location::none,
                        .pat_extra = x1->pat_extra,
                        .pat_type = x1->pat_type,
                        .pat_env = x1->pat_env,
                        .pat_attributes = x1->pat_attributes});
            initial_row row = r1[0];
            row.front() = orp;
            out.push_back(std::move(row));
          }
          return;
        }
        // From two arguments on, alternatives cannot be merged column by column: (a, b)|(c, d) is
        // not (a|c, b|d), which also accepts (a, d). They become separate rows, left first.
        specialize_row(arity, match, o->left, rest, out);
        p = o->right;
        continue;
      }
      case view_kind::Any:
      case view_kind::Constant:
      case view_kind::Tuple:
      case view_kind::Construct:
      case view_kind::Variant:
      case view_kind::Record:
      case view_kind::Array:
      case view_kind::Lazy: {
        std::optional<initial_row> r = match(v, rest);
        if (!r) return;
        // The matcher must replace the first pattern by exactly arity arguments and keep the rest,
        // so that all rows of the result have the same width.
        TAVIK_ASSERT(static_cast<int64_t>(r->size()) == static_cast<int64_t>(rest.size()) + arity);
        out.push_back(std::move(*r));
        return;
      }
    }
  }
}

}  // namespace

// Row order is kept; a row may give none, one or, through or-patterns, several rows.
matrix specialize_matrix(int64_t arity, const row_matcher& match, const matrix& m) {
  matrix out;
  for (const initial_row& r : m) {
    TAVIK_ASSERT(!r.empty());
    specialize_row(arity, match, r.front(), initial_row(r.begin() + 1, r.end()), out);
  }
  return out;
}

// Specializes each entry in order, innermost first, and stops at the first one that accepts
// everything. If exits 5, 4 and 3 are listed and the matrix of 4 comes down to a row without
// columns, the result holds 5 and 4 only: a failure never gets past 4.
t specialize_(int64_t arity, const row_matcher& match, const t& d) {
  t out;
  for (const entry& e : d) {
    // This entry had no column left to begin with. It must be caught here, since specialize_matrix
    // asserts that each row has a first pattern.
    if (e.rows.front().empty()) {
      out.push_back({matrix{initial_row{}}, e.exit});
      return out;
    }
    matrix m = specialize_matrix(arity, match, e.rows);
    // No row is compatible with the value, so jumping to this exit would fail again; leaving it
    // out sends the failure straight to the next one.
    if (m.empty()) continue;
    // Looking at the first row is enough because the rows of one matrix have equal width. The
    // matrix is reduced to a single empty row, as more would add nothing.
    if (m.front().empty()) {
      out.push_back({matrix{initial_row{}}, e.exit});
      return out;
    }
    out.push_back({std::move(m), e.exit});
  }
  return out;
}

t specialize(const head& h, const t& d) {
  return specialize_(Patterns::arity(h),
                     [&h](const simple_view& p, const initial_row& rest) { return matcher_opt(h, p, rest); },
                     d);
}

// Drops the first column whatever it holds. At arity 0 an or-pattern stops at its first success,
// so each row gives exactly one row.
t pop_column(const t& d) {
  return specialize_(0, [](const simple_view&, const initial_row& rest) -> std::optional<initial_row> { return rest; },
                     d);
}

// Drops the first column but keeps only the rows whose pattern there may match a value that p
// matches; a variable is read as omega.
t pop_compat(const pattern* p, const t& d) {
  return specialize_(
      0,
      [p](const simple_view& q, const initial_row& rest) -> std::optional<initial_row> {
        if (may_compat(p, Patterns::erase(q))) return rest;
        return std::nullopt;
      },
      d);
}

// Separates the innermost default, the one tried first, from the outer ones; no value when there
// is none.
std::optional<std::pair<entry, t>> pop(const t& d) {
  if (d.empty()) return std::nullopt;
  return std::pair<entry, t>{d.front(), t(d.begin() + 1, d.end())};
}

// Turns one-column matrices on a tuple into matrices with a column per component; the exits and
// their order do not change.
t flatten(int64_t size, const t& d) {
  t out;
  out.reserve(d.size());
  for (const entry& e : d) out.push_back({flatten_matrix(size, e.rows), e.exit});
  return out;
}

void pp(const t& d) {
  Format::formatter& ppf = Format::err_formatter();
  Format::fprintf(ppf, "+++++ Defaults +++++\n");
  for (const entry& e : d) Format::fprintf(ppf, "Matrix for %d\n%a", e.exit, Printpat::pretty_matrix, e.rows);
  Format::fprintf(ppf, "+++++++++++++++++++++\n");
}

}  // namespace Default_environment

// Puts the rows for p in front of the given rows. A pattern that accepts anything becomes size
// omegas, and a tuple gives its components.
matrix flatten_pat_line(int64_t size, const pattern* p, matrix rows) {
  check_stack();
  switch (p->pat_desc->kind) {
    case T::Tpat_any::kind_v:
    case T::Tpat_var::kind_v:
      return cons_vec(Patterns::vector_of(Patterns::omegas(static_cast<int>(size))), rows);
    case T::Tpat_alias::kind_v: return flatten_pat_line(size, as<T::Tpat_alias>(p->pat_desc)->pat, std::move(rows));
    case T::Tpat_tuple::kind_v: {
      const auto& ps = as<T::Tpat_tuple>(p->pat_desc)->pats;
      return cons_vec(initial_row(ps.begin(), ps.end()), rows);
    }
    case T::Tpat_or::kind_v: {
      auto* o = as<T::Tpat_or>(p->pat_desc);
      // The right alternative goes on first and the left on top of it, which keeps source order:
      // with size 2, (a, b)|_ in front of R gives [a, b], [_, _], R.
      return flatten_pat_line(size, o->left, flatten_pat_line(size, o->right, std::move(rows)));
    }
    case T::Tpat_constant::kind_v:
    case T::Tpat_construct::kind_v:
    case T::Tpat_variant::kind_v:
    case T::Tpat_record::kind_v:
    case T::Tpat_array::kind_v:
    case T::Tpat_lazy::kind_v:
    case T::Tpat_value::kind_v:
    case T::Tpat_exception::kind_v: break;
  }
  Misc::fatal_error("Matching.flatten_pat_line");
}

matrix flatten_matrix(int64_t size, const matrix& m) {
  matrix out;
  // Walks backwards because each step adds at the front; the rows come out in their original
  // order.
  for (auto it = m.rbegin(); it != m.rend(); ++it) {
    if (it->size() != 1) Misc::fatal_error("Matching.flatten_matrix");
    out = flatten_pat_line(size, it->front(), std::move(out));
  }
  return out;
}

// ---- Jump summaries ----

namespace Jumps {

t singleton(int64_t i, const Context::t& c) {
  // A context without rows means that nothing jumps to i, so no entry is made; add follows the
  // same rule.
  if (c.empty()) return {};
  return {{i, c}};
}

// Inserts at the place that keeps exits in decreasing order, or joins the contexts if i is
// present. Adding 5 to the exits 7, 5, 2 widens the entry of 5; adding 4 puts it between 5 and 2.
t add(int64_t i, const Context::t& c, const t& s) {
  if (c.empty()) return s;
  t out;
  out.reserve(s.size() + 1);
  size_t k = 0;
  while (k < s.size() && s[k].first > i) out.push_back(s[k++]);
  if (k < s.size() && s[k].first == i) {
    out.emplace_back(i, Context::union_(c, s[k].second));
    ++k;
  } else {
    out.emplace_back(i, c);
  }
  out.insert(out.end(), s.begin() + static_cast<std::ptrdiff_t>(k), s.end());
  return out;
}

// A merge of two sorted lists: an exit found in both gets the union of its contexts. Both inputs
// must be in decreasing order, or the same exit could end up in two entries.
t union_(const t& a, const t& b) {
  t out;
  out.reserve(a.size() + b.size());
  size_t i = 0, j = 0;
  while (i < a.size() && j < b.size()) {
    if (a[i].first == b[j].first) {
      out.emplace_back(a[i].first, Context::union_(a[i].second, b[j].second));
      ++i;
      ++j;
    } else if (a[i].first > b[j].first) {
      out.push_back(a[i++]);
    } else {
      out.push_back(b[j++]);
    }
  }
  out.insert(out.end(), a.begin() + static_cast<std::ptrdiff_t>(i), a.end());
  out.insert(out.end(), b.begin() + static_cast<std::ptrdiff_t>(j), b.end());
  return out;
}

// Joins neighbours two by two; with an odd count the last summary passes through as it is.
std::vector<t> merge(const std::vector<t>& l) {
  std::vector<t> out;
  out.reserve((l.size() + 1) / 2);
  for (size_t k = 0; k < l.size(); k += 2)
    out.push_back(k + 1 < l.size() ? union_(l[k], l[k + 1]) : l[k]);
  return out;
}

// Halves the list until one summary remains, so 5 summaries take the steps 3, 2, 1 and none is
// merged again at every step.
t unions(const std::vector<t>& l) {
  if (l.empty()) return {};
  std::vector<t> cur = l;
  while (cur.size() > 1) cur = merge(cur);
  return cur.front();
}

// The exit numbers are untouched, so the order holds. An entry stays even if f leaves its context
// empty.
t map(const std::function<Context::t(const Context::t&)>& f, const t& s) {
  t out;
  out.reserve(s.size());
  for (const auto& [i, c] : s) out.emplace_back(i, f(c));
  return out;
}

t remove(int64_t i, const t& s) {
  t out = s;
  auto it = std::find_if(out.begin(), out.end(), [i](const auto& e) { return e.first == i; });
  if (it != out.end()) out.erase(it);
  return out;
}

// Splits off the context that reaches exit i. When i is absent the context is empty and the
// summary comes back whole; comp_match_handlers reads that as a group nobody jumps to.
std::pair<Context::t, t> extract(int64_t i, const t& s) {
  for (size_t k = 0; k < s.size(); ++k) {
    if (s[k].first == i) {
      t rest = s;
      rest.erase(rest.begin() + static_cast<std::ptrdiff_t>(k));
      return {s[k].second, std::move(rest)};
    }
    // In decreasing order, a smaller exit shows that i cannot follow.
    if (s[k].first < i) break;
  }
  return {Context::empty(), s};
}

void eprintf(const t& s) {
  for (const auto& [i, c] : s) {
    // The formatter has its own buffer; without the flush its earlier text could appear after what
    // Printf writes.
    Format::pp_print_flush(Format::err_formatter());
    Printf::eprintf("jump for %d\n", i);
    Context::eprintf(c);
  }
}

}  // namespace Jumps

// ---- Static exits and shared actions ----

const Lambda::lambda* make_exit(int64_t i) { return Lambda::make(Lambda::Lexit{.exit = i, .args = {}}); }

// Lets k use the action d in several places without copying it: k gets a jump, and d is placed
// once as the handler. If d is already a jump without arguments it is passed on directly, with no
// catch.
const Lambda::lambda* make_catch(
    const Lambda::lambda* d, const std::function<const Lambda::lambda*(const Lambda::lambda*)>& k) {
  if (auto* e = dyn_as<Lambda::Lexit>(d); e && e->args.empty()) return k(d);
  const int64_t e = Lambda::next_raise_count();
  return Lambda::make(Lambda::Lcatch{.body = k(make_exit(e)), .exit = e, .params = {}, .handler = d});
}

// Looks through alias bindings, since a jump without arguments cannot use the bound name: an alias
// around exit 4 gives 4. Any other kind of binding stops the search.
std::optional<int64_t> as_simple_exit(const Lambda::lambda* l) {
  for (;;) {
    if (auto* e = dyn_as<Lambda::Lexit>(l)) {
      if (e->args.empty()) return e->exit;
      return std::nullopt;
    }
    auto* let = dyn_as<Lambda::Llet>(l);
    if (!let || let->lkind != Lambda::let_kind::Let_alias) return std::nullopt;
    l = let->body;
  }
}

// For callers that need the exit number before the body exists: they build jumps to it, then apply
// the wrapper to the finished body. A handler that is itself a simple exit lends its number, and
// its wrapper adds nothing.
std::pair<int64_t, wrapper> make_catch_delayed(const Lambda::lambda* handler) {
  if (std::optional<int64_t> i = as_simple_exit(handler))
    return {*i, [](const Lambda::lambda* body) { return body; }};
  const int64_t i = Lambda::next_raise_count();
  return {i, [i, handler](const Lambda::lambda* body) -> const Lambda::lambda* {
            // A body that is only a jump needs no catch: if it goes to i the handler takes its
            // place, otherwise it is left alone.
            if (auto* e = dyn_as<Lambda::Lexit>(body)) return e->exit == i ? handler : body;
            return Lambda::make(Lambda::Lcatch{.body = body, .exit = i, .params = {}, .handler = handler});
          }};
}

// The normalized form of the action when it has a key, else the action itself.
const Lambda::lambda* raw_action(const Lambda::lambda* l) {
  if (std::optional<const Lambda::lambda*> k = Lambda::make_key(l)) return *k;
  return l;
}

// Gives the common action if all have equal keys. One action needs no key; among several, a single
// one without a key is enough to refuse sharing.
std::optional<const Lambda::lambda*> same_actions(std::span<const Lambda::lambda* const> actions) {
  if (actions.empty()) return std::nullopt;
  if (actions.size() == 1) return actions.front();
  std::optional<const Lambda::lambda*> key = Lambda::make_key(actions.front());
  if (!key) return std::nullopt;
  for (size_t i = 1; i < actions.size(); ++i) {
    std::optional<const Lambda::lambda*> k = Lambda::make_key(actions[i]);
    if (!k || !Lambda::equal(*key, *k)) return std::nullopt;
  }
  return actions.front();
}

namespace {
bool same_action(const Lambda::lambda* a, const Lambda::lambda* b) {
  std::optional<const Lambda::lambda*> ka = Lambda::make_key(a);
  // An action without a key counts as different, even from itself, which errs on the side of
  // keeping clauses in order.
  if (!ka) return false;
  std::optional<const Lambda::lambda*> kb = Lambda::make_key(b);
  return kb && Lambda::equal(*ka, *kb);
}
initial_row erased_row(const view_clause& c) {
  initial_row r;
  r.reserve(c.row.rest.size() + 1);
  r.push_back(Patterns::erase(c.row.first));
  r.insert(r.end(), c.row.rest.begin(), c.row.rest.end());
  return r;
}
}  // namespace

// Tells whether c may be moved ahead of the clauses in l: for each of them, either the action is
// the same or no value matches both rows. A row (1, _) may pass (2, _), but not (_, 3) with
// another action.
bool safe_before(const view_clause& c, std::span<const view_clause> l) {
  if (l.empty()) return true;
  const initial_row ps = erased_row(c);
  return std::all_of(l.begin(), l.end(), [&](const view_clause& d) {
    return same_action(c.action, d.action) || !may_compats(ps, erased_row(d));
  });
}

int StoreExp::compare_key(key a, key b) { return Lambda::compare(a, b); }

// ---- Debug trace ----

void pretty_cases(const std::vector<initial_clause>& cases) {
  Format::formatter& ppf = Format::err_formatter();
  for (const initial_clause& c : cases) {
    for (const pattern* p : c.row) Format::fprintf(ppf, " %a%!", Printpat::top_pretty, p);
    Format::fprintf(ppf, "\n");
  }
}

void pretty_pm(const clause_matrix<initial_clause>& pm) {
  pretty_cases(pm.cases);
  if (!Default_environment::is_empty(pm.default_)) Default_environment::pp(pm.default_);
}

namespace {
void print_plain(const std::string& text) {
  Format::pp_print_flush(Format::err_formatter());
  Printf::eprintf("%s", text);
}
}  // namespace

// Prints the tree of a half-compiled matrix: a variable group recurses into its inner matrix, and
// an or-group shows its body, its matrix and then each handler under its exit number.
void pretty_precompiled(const half_compiled& pm) {
  check_stack();
  Format::formatter& ppf = Format::err_formatter();
  if (auto* plain = std::get_if<Pm_plain>(&pm)) {
    Format::fprintf(ppf, "++++ PM ++++\n");
    pretty_pm(erase_pm(plain->value));
  } else if (auto* var = std::get_if<Pm_var>(&pm)) {
    Format::fprintf(ppf, "++++ VAR ++++\n");
    pretty_precompiled(*var->inner);
  } else {
    const or_compiled& x = std::get<Pm_or>(pm).value;
    Format::fprintf(ppf, "++++ OR ++++\n");
    pretty_pm(erase_pm(x.body));
    Printpat::pretty_matrix(ppf, x.group_matrix);
    for (const or_handler& h : x.handlers) {
      print_plain("++ Handler " + std::to_string(h.exit) + " ++\n");
      pretty_pm(h.pm);
    }
  }
}

// Prints the groups in the order they are tried, each later one under the exit that leads to it.
void pretty_precompiled_res(const half_compiled& first,
                            const std::vector<std::pair<int64_t, half_compiled_ptr>>& nexts) {
  pretty_precompiled(first);
  for (const auto& [e, pmh] : nexts) {
    print_plain("** DEFAULT " + std::to_string(e) + " **\n");
    pretty_precompiled(*pmh);
  }
}

}  // namespace tavik::Matching
