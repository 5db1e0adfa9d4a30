// The match compiler's driver (part of `Matching`): a clause matrix and its context become a
// term and a jump summary, one column at a time (the first value named, its column
// half-simplified, the clauses split into groups compiled one after the other, each group a
// test on the value or a decomposition of it); and the partiality of a whole match with the code
// run when no clause matches.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <tuple>
#include <utility>
#include <variant>
#include <vector>

#include "tavik/lambda/matching_combine.h"

namespace tavik::Matching {

// The shared counter of the debug events of a function's cases (none elsewhere).
using representative = std::optional<const Lambda::repr_cell*>;

// ---- The driver ----

compiled compile_match(const Debuginfo::scopes* scopes, representative repr,
                       Typedtree::partial partial, const Context::t& ctx,
                       const clause_matrix<initial_clause>& m);
compiled compile_match_nonempty(const Debuginfo::scopes* scopes, representative repr,
                                Typedtree::partial partial, const Context::t& ctx,
                                const clause_matrix<typed_clause>& m);
// The first argument must be a variable.
compiled compile_match_simplified(const Debuginfo::scopes* scopes, representative repr,
                                  Typedtree::partial partial, const Context::t& ctx,
                                  const clause_matrix<view_clause>& m);

// The first value: its identifier, how it is bound and its term.
struct named_arg {
  const Ident::t* v;
  Lambda::let_kind kind;
  const Lambda::lambda* arg;
};
compiled combine_handlers(const Debuginfo::scopes* scopes, representative repr,
                          Typedtree::partial partial, const Context::t& ctx, const named_arg& a,
                          const half_compiled_ptr& first, const following_groups& following);

// The groups chained: each group's failure goes to the handler of the next one that some code
// jumps to; a group nothing reaches is left out.
template <class G>
compiled comp_match_handlers(
    const std::function<compiled(Typedtree::partial, const Context::t&, const G&)>& comp,
    Typedtree::partial partial, const Context::t& ctx, G first,
    std::vector<std::pair<int64_t, G>> following) {
  using Typedtree::partial::Partial;
  for (;;) {
    if (following.empty()) return comp(partial, ctx, first);
    compiled r;
    try {
      r = comp(Partial, ctx, first);
    } catch (const Unused&) {
      first = following.front().second;
      following.erase(following.begin());
      continue;
    }
    auto [body, total] = r;
    for (size_t k = 0; k < following.size(); ++k) {
      const auto& [i, g] = following[k];
      auto [ctx_i, total_rest] = Jumps::extract(i, total);
      if (Context::is_empty(ctx_i)) continue;
      const Typedtree::partial p = k + 1 == following.size() ? partial : Partial;
      try {
        auto [handler, total_g] = comp(p, ctx_i, g);
        body = Lambda::make(Lambda::Lcatch{.body = body, .exit = i, .params = {}, .handler = handler});
        total = Jumps::union_(total_g, total_rest);
      } catch (const Unused&) {
        body = Lambda::make(
            Lambda::Lcatch{.body = body, .exit = i, .params = {}, .handler = Lambda::lambda_unit()});
        total = std::move(total_rest);
      }
    }
    return {body, total};
  }
}

compiled do_compile_matching(const Debuginfo::scopes* scopes, representative repr,
                             Typedtree::partial partial, const Context::t& ctx,
                             const half_compiled& g);

using cell_divider = std::function<cell(const Context::t&, const clause_matrix<view_clause>&)>;
compiled compile_no_test(const Debuginfo::scopes* scopes, const cell_divider& divide,
                         const std::function<Context::t(const Context::t&)>& up,
                         representative repr, Typedtree::partial partial, const Context::t& ctx,
                         const clause_matrix<view_clause>& m);

// A test on the value: the cells compiled and combined; Unused when no cell is reached and the
// test cannot fail.
template <class K>
compiled compile_test(
    const cell_compiler& comp, Typedtree::partial partial,
    const std::function<division<K>(const Context::t&, const clause_matrix<view_clause>&)>& divide,
    const std::function<compiled(const Context::t&, const Default_environment::t&,
                                 const compiled_division<K>&)>& combine,
    const Context::t& ctx, const clause_matrix<view_clause>& m) {
  division<K> d = divide(ctx, m);
  compiled_division<K> c = compile_list<K>(comp, d.cells);
  if (c.cases.empty()) {
    failaction_neg f = mk_failaction_neg(partial, ctx, m.default_);
    if (!f.fail) throw Unused();
    return {*f.fail, f.jumps};
  }
  return combine(ctx, m.default_, c);
}

// The jump to the innermost default; "Matching.comp_exit" when there is none.
template <class C>
compiled comp_exit(const Context::t& ctx, const clause_matrix<C>& m) {
  auto popped = Default_environment::pop(m.default_);
  if (!popped) Misc::fatal_error("Matching.comp_exit");
  const int64_t i = popped->first.exit;
  return {make_exit(i), Jumps::singleton(i, ctx)};
}

// The first clause's variable or alias, else a fresh identifier named `default_`.
const Ident::t* name_pattern(std::string_view default_, const std::vector<typed_clause>& cases);
std::pair<const Ident::t*, const Lambda::lambda*> arg_to_var(const Lambda::lambda* arg,
                                                             const std::vector<typed_clause>& cases);
const Lambda::lambda* bind_check(Lambda::let_kind kind, const Ident::t* v,
                                 const Lambda::lambda* arg, const Lambda::lambda* body);
// The alias binding pushed down to the only branch that needs it (not into a single-case switch
// whose failure action may use it).
const Lambda::lambda* lower_bind(const Ident::t* v, const Lambda::lambda* arg,
                                 const Lambda::lambda* body);
// False only when v cannot occur in the term.
bool approx_present(const Ident::t* v, const Lambda::lambda* l);

// ---- Partiality and failure ----

struct Fail_with_match_failure {};
struct Fail_by_reraise {
  const Lambda::lambda* exn;
};
using failure_mode = std::variant<Fail_with_match_failure, Fail_by_reraise>;

bool is_lazy_pat(const pattern* p);
bool has_lazy(const pattern* p);
bool is_record_with_mutable_field(const pattern* p);
bool has_mutable(const pattern* p);
// A total match is compiled as partial when it has no clause, or a clause reading mutable state
// that is guarded or forces a lazy value.
Typedtree::partial check_partial(const std::vector<std::pair<const pattern*, const Lambda::lambda*>>& clauses,
                                 Typedtree::partial partial);
Typedtree::partial check_partial_list(
    const std::vector<std::pair<std::vector<const pattern*>, const Lambda::lambda*>>& clauses,
    Typedtree::partial partial);
// Raises Match_failure with the match's position, or re-raises the handled exception.
const Lambda::lambda* failure_handler(const Debuginfo::scopes* scopes, const Location::t& loc,
                                      const failure_mode& mode);
const Lambda::lambda* check_total(const Debuginfo::scopes* scopes, const Location::t& loc,
                                  const failure_mode& mode, const Jumps::t& total,
                                  const Lambda::lambda* body, int64_t i);

// The outermost default of a match: for a partial match a fresh exit whose handler is the
// failure code.
template <class C>
const Lambda::lambda* toplevel_handler(
    const Debuginfo::scopes* scopes, const Location::t& loc, const failure_mode& mode,
    Typedtree::partial partial, const arguments& args, std::vector<C> clauses,
    const std::function<compiled(Typedtree::partial, const clause_matrix<C>&)>& compile) {
  if (partial == Typedtree::partial::Total) {
    auto [body, jumps] = compile(partial, {std::move(clauses), args, Default_environment::empty()});
    TAVIK_ASSERT(Jumps::is_empty(jumps));
    return body;
  }
  const int64_t i = Lambda::next_raise_count();
  Default_environment::t def = Default_environment::cons(
      {Patterns::vector_of(Patterns::omega_list(args))}, i, Default_environment::empty());
  compiled r;
  try {
    r = compile(partial, {std::move(clauses), args, std::move(def)});
  } catch (const Unused&) {
    TAVIK_ASSERT(false && "a whole match is unused");
  }
  return check_total(scopes, loc, mode, r.second, r.first, i);
}

}  // namespace tavik::Matching
