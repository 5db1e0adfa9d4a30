/*
 * Cuts a matrix of match clauses into a first group that is compiled as one step and a chain of
 * following groups reached by numbered exits. split_or takes rows that may begin with an
 * or-pattern and passes groups without one to split_no_or. Both split the leftover rows first,
 * because the first group needs them on top of its default environment. precompile_var may call
 * split_or again on a matrix with one column less. Clause order decides which clause wins, so
 * moving a row past others depends on safe_before and the checks in Or_matrix.
 */
#include "tavik/lambda/matching_split.h"

#include <algorithm>

#include "tavik/typing/declarations/parmatch_useful.h"
#include "tavik/typing/declarations/typeopt.h"
#include "tavik/typing/typedtree/typedtree_patterns.h"
#include "tavik/typing/types/types_decls.h"
#include "tavik/utils/misc_fatal.h"
#include "tavik/utils/stack_check.h"

namespace tavik::Matching {

namespace T = Typedtree;
using Patterns::head_kind;
using Patterns::view_kind;

namespace {

const pattern* first_erased(const view_clause& c) { return Patterns::erase(c.row.first); }

bool binds_no_variable(const pattern* p) { return T::pat_bound_idents(p).empty(); }

// Extension constructors are told apart by their tags, so can_group and split_no_or treat them
// more strictly than ordinary constructors.
bool is_extension_head(const head& h) {
  return h.pat_desc.kind == head_kind::Construct &&
         h.pat_desc.constructor->cdesc_tag->kind == Types::Tag_extension::kind_v;
}

}  // namespace

// ---- Grouping ----

bool can_group(const head& h, const simple_view& p) {
  const head ph = Simple::head_of(p);
  const Patterns::head_desc& d = h.pat_desc;
  const Patterns::head_desc& e = ph.pat_desc;
  // The test is not symmetric: a group led by a tuple accepts a wildcard row, while a group led by
  // a wildcard refuses a tuple row.
  switch (d.kind) {
    case head_kind::Any: return e.kind == head_kind::Any;
    case head_kind::Lazy: return e.kind == head_kind::Lazy;
    case head_kind::Construct:
      if (e.kind != head_kind::Construct) return false;
      if (is_extension_head(h)) return Types::equal_tag(d.constructor->cdesc_tag, e.constructor->cdesc_tag);
      return true;
    // The kind of constant has to agree, not its value: index() is the variant alternative held,
    // so the integers 1 and 2 share a group.
    case head_kind::Constant: return e.kind == head_kind::Constant && d.constant->index() == e.constant->index();
    // Matching a tuple or a record head cannot fail, so a wildcard row can join as if it were a
    // tuple or record of wildcards.
    case head_kind::Tuple: return e.kind == head_kind::Tuple || e.kind == head_kind::Any;
    case head_kind::Record: return e.kind == head_kind::Record || e.kind == head_kind::Any;
    case head_kind::Variant: return e.kind == head_kind::Variant;
    case head_kind::Array: return e.kind == head_kind::Array;
  }
  return false;
}

bool is_or(const pattern* p) { return p->pat_desc->kind == T::Tpat_or::kind_v; }

bool omega_like(const pattern* p) {
  // The loop follows aliases and the right side of or-patterns, and recursion is kept for the left
  // side, so a long chain nested to the right uses no extra stack.
  for (;;) {
    switch (p->pat_desc->kind) {
      case T::Tpat_any::kind_v:
      case T::Tpat_var::kind_v: return true;
      case T::Tpat_alias::kind_v: p = as<T::Tpat_alias>(p->pat_desc)->pat; continue;
      case T::Tpat_or::kind_v: {
        check_stack();
        auto* o = as<T::Tpat_or>(p->pat_desc);
        if (omega_like(o->left)) return true;
        p = o->right;
        continue;
      }
      default: return false;
    }
  }
}

bool simple_omega_like(const simple_view& p) {
  return Simple::head_of(p).pat_desc.kind == head_kind::Any;
}

// One direction is not enough: a wildcard covers the constant 1, but 1 does not cover the
// wildcard.
bool equiv_pat(const pattern* p, const pattern* q) {
  return Parmatch::le_pat(p, q) && Parmatch::le_pat(q, p);
}

std::pair<std::vector<view_clause>, std::vector<view_clause>> extract_equiv_head(
    const pattern* p, std::span<const view_clause> cases) {
  // Counting stops at the first clause that differs. If the first patterns are equivalent,
  // equivalent, different, equivalent, the result is two clauses and two clauses, and the last one
  // stays in the rest.
  size_t n = 0;
  while (n < cases.size() && equiv_pat(p, first_erased(cases[n]))) ++n;
  return {std::vector<view_clause>(cases.begin(), cases.begin() + static_cast<std::ptrdiff_t>(n)),
          std::vector<view_clause>(cases.begin() + static_cast<std::ptrdiff_t>(n), cases.end())};
}

namespace Or_matrix {

bool disjoint(const pattern* p, const pattern* q) { return !may_compat(p, q); }

// Row qs may sit below row ps when whatever matches qs also matches ps, so that a failure of ps
// implies a failure of qs. A guard breaks this, since ps could match and still be refused.
bool safe_below(std::span<const pattern* const> ps, const Lambda::lambda* action,
                std::span<const pattern* const> qs) {
  return !Lambda::is_guarded(action) && Parmatch::le_pats(ps, qs);
}

bool safe_below_or_matrix(std::span<const view_clause> l, const pattern* q,
                          std::span<const pattern* const> qs) {
  return std::all_of(l.begin(), l.end(), [&](const view_clause& c) {
    const pattern* p = first_erased(c);
    // A row without an or-pattern stays an ordinary row of the body, so its failure can still fall
    // through to the rows below it.
    if (!is_or(p)) return true;
    return disjoint(p, q) || safe_below(c.row.rest, c.action, qs);
  });
}

// An or-clause later becomes a jump to a handler, and from there control cannot return to lower
// rows of the same body. So c may follow an overlapping or-clause if the two share a handler, or
// if the upper one covers the remaining columns of c.
void insert_or_append(const view_clause& c, std::vector<view_clause>& ors,
                      std::vector<view_clause>& no) {
  const pattern* p = first_erased(c);
  for (size_t k = ors.size(); k-- > 0;) {
    const view_clause& ck = ors[k];
    const pattern* q = first_erased(ck);
    if (!is_or(q) || disjoint(p, q)) continue;
    // Equivalent patterns with variables would bind different identifiers, while a shared handler
    // takes its parameters from its first pattern alone.
    if (binds_no_variable(p) && binds_no_variable(q) && equiv_pat(p, q)) {
      // The clauses above ck, nearest first, past those of the same or-pattern.
      std::vector<view_clause> above(ors.rbegin() + static_cast<std::ptrdiff_t>(ors.size() - k),
                                     ors.rend());
      // With five clauses in ors and k = 3, above runs from index 2 down to 0. Neighbours
      // equivalent to p are skipped because they share the handler with c.
      std::vector<view_clause> r = extract_equiv_head(p, above).second;
      // Inserting after ck lifts c over the clauses below it, which keeps the outcome if their
      // first patterns are disjoint from p.
      const bool below_passed =
          std::all_of(ors.begin() + static_cast<std::ptrdiff_t>(k + 1), ors.end(),
                      [&](const view_clause& passed) { return disjoint(p, first_erased(passed)); });
      if (safe_below_or_matrix(r, p, c.row.rest) && below_passed)
        ors.insert(ors.begin() + static_cast<std::ptrdiff_t>(k + 1), c);
      else
        no.push_back(c);
      return;
    }
    if (!safe_below(ck.row.rest, ck.action, c.row.rest)) {
      no.push_back(c);
      return;
    }
  }
  // No or-clause in the group can cut c off. This is also where a plain clause lands when it could
  // not move above ors.
  ors.push_back(c);
}

}  // namespace Or_matrix

// ---- Splitting ----

split_result split_or(const Lambda::lambda* arg, const std::vector<view_clause>& cases,
                      const arguments& args, const Default_environment::t& def) {
  check_stack();
  std::vector<view_clause> before, ors, no;
  // The three lists are tried in the order before, ors, no. A clause in no therefore holds back
  // later clauses that may not be moved above it.
  for (const view_clause& c : cases) {
    if (!safe_before(c, no))
      no.push_back(c);
    else if (c.row.first.pat_desc.kind != view_kind::Or && safe_before(c, ors))
      before.push_back(c);
    else
      Or_matrix::insert_or_append(c, ors, no);
  }
  Default_environment::t env = def;
  following_groups following;
  if (!no.empty()) {
    // For groups G1, G2 and G3, the split of the rest returns G2 with an outer default that
    // already holds G3, so G1 fails to G2, then G3, then def.
    split_result rest = split_or(arg, no, args, def);
    const int64_t e = Lambda::next_raise_count();
    env = Default_environment::cons(rest.first.rows, e, rest.first.outer_default);
    following.emplace_back(e, rest.first.compiled);
    following.insert(following.end(), rest.following.begin(), rest.following.end());
  }
  // Without or-clauses the group may still be cut by head; split_no_or puts its own groups ahead
  // of following.
  if (ors.empty()) return split_no_or(before, args, env, following);
  return precompile_or(arg, before, ors, args, env, following);
}

split_result split_no_or(const std::vector<view_clause>& cases, const arguments& args,
                         const Default_environment::t& def, const following_groups& k) {
  check_stack();
  const head h = what_is_first_case(cases);
  std::vector<view_clause> group, no;
  for (size_t i = 0; i < cases.size(); ++i) {
    const view_clause& c = cases[i];
    const bool last = i + 1 == cases.size();
    // Once a group has started, a last row of wildcards gets its own group, even where can_group
    // would accept it, as under a tuple head. Failures then reach it through an exit.
    if (last && !group.empty() && simple_omega_like(c.row.first) &&
        std::all_of(c.row.rest.begin(), c.row.rest.end(), omega_like)) {
      no.push_back(c);
      break;
    }
    // Joining the group lifts c above the clauses already in no, hence the second check.
    if (can_group(h, c.row.first) && safe_before(c, no)) {
      group.push_back(c);
    } else if (is_extension_head(h)) {
      // An extension group ends at the first clause that does not join, and later clauses go to no
      // in their old order, even those that fit the head. This branch leaves the loop, so no is
      // still empty here.
      TAVIK_ASSERT(no.empty());
      no.assign(cases.begin() + static_cast<std::ptrdiff_t>(i), cases.end());
      break;
    } else {
      no.push_back(c);
    }
  }
  // A group led by a wildcard tests nothing in its first column, so precompile_var can look for a
  // split behind it.
  auto builder = h.pat_desc.kind == head_kind::Any ? precompile_var : do_not_precompile;
  if (no.empty()) return builder(args, group, def, k);
  // k travels down the recursion and comes back at the end of rest.following, so it is not
  // appended again below.
  split_result rest = split_no_or(no, args, def, k);
  const int64_t e = Lambda::next_raise_count();
  following_groups following{{e, rest.first.compiled}};
  following.insert(following.end(), rest.following.begin(), rest.following.end());
  return builder(args, group, Default_environment::cons(rest.first.rows, e, rest.first.outer_default),
                 following);
}

// ---- Precompilation ----

Ident::Set::t pm_free_variables(const clause_matrix<initial_clause>& pm) {
  Ident::Set::t s;
  for (const initial_clause& c : pm.cases) s = s.union_(Lambda::free_variables(c.action));
  return s;
}

split_result do_not_precompile(const arguments& args, const std::vector<view_clause>& cases,
                               const Default_environment::t& def, const following_groups& k) {
  return {{std::make_shared<half_compiled>(Pm_plain{{cases, args, def}}), as_matrix(cases), def}, k};
}

// Gives back the rows as they were before precompilation. An or-group stores them because its body
// holds exploded rows, and a var-group regains the wildcard column it dropped.
matrix rebuild_matrix(const half_compiled& pm) {
  check_stack();
  if (auto* plain = std::get_if<Pm_plain>(&pm)) return as_matrix(plain->value.cases);
  if (auto* o = std::get_if<Pm_or>(&pm)) return o->value.group_matrix;
  return add_omega_column(rebuild_matrix(*std::get<Pm_var>(pm).inner));
}

split_result precompile_var(const arguments& args, const std::vector<view_clause>& cases,
                            const Default_environment::t& def, const following_groups& k) {
  TAVIK_ASSERT(!args.empty());
  if (args.size() < 2) return do_not_precompile(args, cases, def, k);
  auto* v = dyn_as<Lambda::Lvar>(args[1].term);
  // split_or is given a variable term built from this id, so the second argument has to be a
  // variable. A lone clause cannot be split.
  if (!v || cases.size() == 1) return do_not_precompile(args, cases, def, k);
  std::vector<view_clause> var_cases;
  var_cases.reserve(cases.size());
  for (const view_clause& c : cases) {
    TAVIK_ASSERT(simple_omega_like(c.row.first));
    var_cases.push_back(half_simplify_clause(args[1].term, {c.row.rest, c.action}));
  }
  const arguments var_args(args.begin() + 1, args.end());
  const Default_environment::t var_def = Default_environment::pop_column(def);
  split_result inner =
      split_or(Lambda::make(Lambda::Lvar{.id = v->id}), var_cases, var_args, var_def);
  // If the shorter matrix did not split, dropping the column gained nothing, and the original rows
  // are kept as a plain group.
  if (inner.following.empty()) return do_not_precompile(args, cases, def, k);
  // The inner environments lack the first column, so the outer one is rebuilt from def with
  // wildcards put back. Going backwards leaves the nearest group on top: following exits 5 and 6
  // give 5, 6, then def.
  Default_environment::t outer = def;
  for (auto it = inner.following.rbegin(); it != inner.following.rend(); ++it)
    outer = Default_environment::cons(add_omega_column(rebuild_matrix(*it->second)), it->first, outer);
  following_groups following;
  for (const auto& [e, g] : inner.following)
    following.emplace_back(e, std::make_shared<half_compiled>(Pm_var{g}));
  following.insert(following.end(), k.begin(), k.end());
  return {{std::make_shared<half_compiled>(Pm_var{inner.first.compiled}),
           add_omega_column(inner.first.rows), outer},
          following};
}

split_result precompile_or(const Lambda::lambda* arg, const std::vector<view_clause>& plain,
                           const std::vector<view_clause>& ors, const arguments& args,
                           const Default_environment::t& def, const following_groups& k) {
  std::vector<view_clause> body_cases = plain;
  std::vector<or_handler> handlers;
  for (size_t i = 0; i < ors.size();) {
    const view_clause& c = ors[i];
    if (c.row.first.pat_desc.kind != view_kind::Or) {
      body_cases.push_back(c);
      ++i;
      continue;
    }
    const pattern* q = Patterns::erase(c.row.first);
    // Equivalent clauses right after this one become further rows of its handler, in order, and
    // the loop step skips them.
    auto [equiv, others] = extract_equiv_head(q, std::span<const view_clause>(ors).subspan(i + 1));
    TAVIK_ASSERT(!args.empty());
    // The first column was matched before the jump, so the handler works on the remaining
    // arguments, with defaults cut to fit.
    clause_matrix<initial_clause> pm{{}, arguments(args.begin() + 1, args.end()),
                                     Default_environment::pop_compat(q, def)};
    pm.cases.push_back({c.row.rest, c.action});
    for (const view_clause& e : equiv) pm.cases.push_back({e.row.rest, e.action});
    const Ident::Set::t free = pm_free_variables(pm);
    std::vector<Lambda::param> vars;
    std::vector<const Ident::t*> var_ids;
    for (const T::bound_ident& b : T::pat_bound_idents_full(q)) {
      // Variables that the actions do not use are not passed. The exits are built from var_ids,
      // filled in step with vars, so arguments and parameters line up.
      if (!free.mem(b.id)) continue;
      vars.emplace_back(b.id, Typeopt::value_kind(q->pat_env, b.type));
      var_ids.push_back(b.id);
    }
    const int64_t x = Lambda::next_raise_count();
    auto mk_action = [x](const std::vector<const Ident::t*>& ids) {
      std::vector<const Lambda::lambda*> xs;
      xs.reserve(ids.size());
      for (const Ident::t* id : ids) xs.push_back(Lambda::make(Lambda::Lvar{.id = id}));
      return Lambda::make(Lambda::Lexit{.exit = x, .args = Typing_arena::current().make_list(xs)});
    };
    // The exploded rows have wildcards in the other columns, because matching those is left to the
    // handler.
    for (auto& [alt, act] : Simple::explode_or_pat(arg, c.row.first, mk_action, var_ids))
      body_cases.push_back({{alt, Patterns::vector_of(Patterns::omega_list(c.row.rest))}, act});
    handlers.push_back({matrix{initial_row{q}}, x, std::move(vars), std::move(pm)});
    i += 1 + equiv.size();
  }
  // group_matrix keeps the unexploded rows, plain ones first, for use as a default of earlier
  // groups.
  std::vector<view_clause> all = plain;
  all.insert(all.end(), ors.begin(), ors.end());
  matrix group_matrix = as_matrix(all);
  or_compiled compiled{{std::move(body_cases), args, def}, std::move(handlers), group_matrix};
  return {{std::make_shared<half_compiled>(Pm_or{std::move(compiled)}), std::move(group_matrix), def}, k};
}

void dbg_split_and_precompile(const clause_matrix<view_clause>&, const half_compiled& first,
                              const following_groups& nexts) {
  if (debug) pretty_precompiled_res(first, nexts);
}

std::pair<half_compiled_ptr, following_groups> split_and_precompile_half_simplified(
    const Lambda::lambda* arg, const clause_matrix<view_clause>& pm) {
  split_result r = split_or(arg, pm.cases, pm.args, pm.default_);
  dbg_split_and_precompile(pm, *r.first.compiled, r.following);
  return {r.first.compiled, std::move(r.following)};
}

std::pair<half_compiled_ptr, following_groups> split_and_precompile_simplified(
    const clause_matrix<view_clause>& pm) {
  // The rows are already simple, so there is no or-pattern to explode and no group waiting behind.
  split_result r = split_no_or(pm.cases, pm.args, pm.default_, {});
  dbg_split_and_precompile(pm, *r.first.compiled, r.following);
  return {r.first.compiled, std::move(r.following)};
}

// ---- Cells ----

cell make_matching(const arg_builder& get_expr_args, const head& h,
                   const Default_environment::t& def, const Context::t& ctx,
                   const arguments& args) {
  if (args.empty()) Misc::fatal_error("Matching.make_matching");
  Default_environment::t d = Default_environment::specialize(h, def);
  arguments new_args = get_expr_args(h, args.front(), arguments(args.begin() + 1, args.end()));
  Context::t c = Context::specialize(h, ctx);
  // The matrix starts without clauses, while its arguments, defaults and context are already
  // narrowed to h. Rows added later have to be specialised by the same head.
  return {{{}, std::move(new_args), std::move(d)}, std::move(c), h};
}

clause_matrix<initial_clause> make_line_matching(const arg_builder& get_expr_args, const head& h,
                                                 const Default_environment::t& def,
                                                 const arguments& args) {
  if (args.empty()) Misc::fatal_error("Matching.make_line_matching");
  Default_environment::t d = Default_environment::specialize(h, def);
  // The same narrowing as in make_matching, for callers that need neither context nor head.
  return {{}, get_expr_args(h, args.front(), arguments(args.begin() + 1, args.end())), std::move(d)};
}

}  // namespace tavik::Matching
