/*
 * Turns a clause matrix into a term and a jump summary by consuming its columns from the left.
 * `compile_match` handles rows with no pattern left, `compile_match_nonempty` names the first
 * argument and splits the matrix into groups, `combine_handlers` joins the groups, and
 * `do_compile_matching` divides a group by its head kind and sends the cells back to
 * `compile_match`. A step that changes the columns changes the context with them, and maps the
 * jumps back before it returns them. The later functions place the binding of the argument, decide
 * whether a match may be taken as total, and build the code run on failure.
 */
#include "tavik/lambda/matching_compile.h"

#include "tavik/parsing/location.h"
#include "tavik/typing/declarations/typeopt.h"
#include "tavik/typing/env/env_lookup.h"
#include "tavik/typing/typedtree/typedtree_patterns.h"
#include "tavik/typing/types/predef.h"
#include "tavik/typing/types/typing_arena.h"
#include "tavik/utils/misc_fatal.h"
#include "tavik/utils/stack_check.h"

namespace tavik::Matching {

namespace T = Typedtree;
using namespace Lambda;
using Patterns::head_kind;

// ---- The driver ----

compiled compile_match(const Debuginfo::scopes* scopes, representative repr, T::partial partial,
                       const Context::t& ctx, const clause_matrix<initial_clause>& m) {
  // The recursion goes as deep as the patterns are nested and wide, so the stack is checked at
  // each entry.
  check_stack();
  // An empty first row has nothing left to test, so its clause wins. Without a guard the clauses
  // after it are dropped and no jump can leave. With a guard the remaining clauses are compiled
  // too and patched in as what runs when the guard is false, and their jumps are the result's.
  if (!m.cases.empty() && m.cases.front().row.empty()) {
    const lambda* action = m.cases.front().action;
    if (is_guarded(action)) {
      clause_matrix<initial_clause> rest{{m.cases.begin() + 1, m.cases.end()}, m.args, m.default_};
      // `repr` is spent on the event of the guarded action, so the remaining clauses get none.
      auto [code, jumps] = compile_match(scopes, std::nullopt, partial, ctx, rest);
      return {event_branch(repr, patch_guarded(code, action)), jumps};
    }
    return {event_branch(repr, action), Jumps::empty()};
  }
  // From here each row has at least one pattern, or there is no row at all; the typed form splits
  // off that first pattern.
  clause_matrix<typed_clause> nonempty{{}, m.args, m.default_};
  nonempty.cases.reserve(m.cases.size());
  for (const initial_clause& c : m.cases) nonempty.cases.push_back({Patterns::of_initial(c.row), c.action});
  return compile_match_nonempty(scopes, repr, partial, ctx, nonempty);
}

compiled compile_match_nonempty(const Debuginfo::scopes* scopes, representative repr,
                                T::partial partial, const Context::t& ctx,
                                const clause_matrix<typed_clause>& m) {
  // With neither a column nor a clause left no row can match, so the code leaves through the
  // default environment.
  if (m.args.empty()) {
    TAVIK_ASSERT(m.cases.empty());
    return comp_exit(ctx, m);
  }
  const argument& first = m.args.front();
  auto [v, newarg] = arg_to_var(first.term, m.cases);
  // Inside the matrix the argument is now a plain variable, marked as an alias. Its original term
  // and binding kind go to `combine_handlers`, which adds the real binding around the finished
  // code.
  arguments args{{newarg, let_kind::Let_alias}};
  args.insert(args.end(), m.args.begin() + 1, m.args.end());
  clause_matrix<view_clause> hs{{}, std::move(args), m.default_};
  hs.cases.reserve(m.cases.size());
  for (const typed_clause& c : m.cases) hs.cases.push_back(half_simplify_nonempty(newarg, c));
  auto [g, following] = split_and_precompile_half_simplified(newarg, hs);
  return combine_handlers(scopes, repr, partial, ctx, {v, first.kind, first.term}, g, following);
}

// Entry for rows whose first column is already simplified, as in the body of an or-pattern group.
// The first argument must be a variable by now, because its name is reused and none is made here.
compiled compile_match_simplified(const Debuginfo::scopes* scopes, representative repr,
                                  T::partial partial, const Context::t& ctx,
                                  const clause_matrix<view_clause>& m) {
  if (m.cases.empty() && m.args.empty()) return comp_exit(ctx, m);
  TAVIK_ASSERT(!m.args.empty());
  auto* v = dyn_as<Lvar>(m.args.front().term);
  TAVIK_ASSERT(v);
  clause_matrix<view_clause> aliased = m;
  aliased.args.front().kind = let_kind::Let_alias;
  auto [g, following] = split_and_precompile_simplified(aliased);
  return combine_handlers(scopes, repr, partial, ctx, {v->id, m.args.front().kind, m.args.front().term}, g,
                          following);
}

compiled combine_handlers(const Debuginfo::scopes* scopes, representative repr, T::partial partial,
                          const Context::t& ctx, const named_arg& a, const half_compiled_ptr& first,
                          const following_groups& following) {
  // Each group is compiled under the partiality and context that `comp_match_handlers` hands to
  // the callback, not under those of the whole match.
  auto [term, jumps] = comp_match_handlers<half_compiled_ptr>(
      [&](T::partial p, const Context::t& c, const half_compiled_ptr& g) {
        return do_compile_matching(scopes, repr, p, c, *g);
      },
      partial, ctx, first, following);
  // The binding goes around the joined term, so that the first group and the groups tried after it
  // all see the same variable.
  return {bind_check(a.kind, a.v, a.arg, term), jumps};
}

// For heads with one possible shape: the division gives a single cell and no test is made. `up`
// must undo what `divide` did to the context, or the returned jumps would describe the wrong
// columns. That is `rshift` for a skipped column and `combine` for one opened into its parts.
compiled compile_no_test(const Debuginfo::scopes* scopes, const cell_divider& divide,
                         const std::function<Context::t(const Context::t&)>& up, representative repr,
                         T::partial partial, const Context::t& ctx, const clause_matrix<view_clause>& m) {
  cell c = divide(ctx, m);
  auto [term, jumps] = compile_match(scopes, repr, partial, c.ctx, c.pm);
  return {term, Jumps::map(up, jumps)};
}

compiled do_compile_matching(const Debuginfo::scopes* scopes, representative repr, T::partial partial,
                             const Context::t& ctx, const half_compiled& g) {
  check_stack();
  // Compiles one cell. It is the way back into `compile_match` for the or-handlers and for each
  // kind of head that needs a test.
  const cell_compiler comp = [=](const Context::t& c, const clause_matrix<initial_clause>& pm) {
    return compile_match(scopes, repr, partial, c, pm);
  };
  // The body comes first, since the handlers need the jumps that leave it.
  if (auto* o = std::get_if<Pm_or>(&g)) {
    auto [body, total] = compile_match_simplified(scopes, repr, partial, ctx, o->value.body);
    return compile_orhandlers(comp, body, total, ctx, o->value.handlers);
  }
  // The column is moved aside in the context while the inner group is compiled, then moved back in
  // its jumps.
  if (auto* var = std::get_if<Pm_var>(&g)) {
    auto [term, jumps] = do_compile_matching(scopes, repr, partial, Context::lshift(ctx), *var->inner);
    return {term, Jumps::map(Context::rshift, jumps)};
  }
  const clause_matrix<view_clause>& m = std::get<Pm_plain>(g).value;
  TAVIK_ASSERT(!m.args.empty());
  const lambda* arg = m.args.front().term;
  // One head stands for the whole group, so the arm chosen below must suit all its rows.
  const head h = what_is_cases_skip_any(m.cases);
  const pattern* omega = Patterns::to_omega_pattern(h);
  const Debuginfo::scoped_location ploc = Debuginfo::Scoped_location::of_location(scopes, h.pat_loc);
  switch (h.pat_desc.kind) {
    case head_kind::Any: return compile_no_test(scopes, divide_var, Context::rshift, repr, partial, ctx, m);
    case head_kind::Tuple:
      return compile_no_test(
          scopes, [&](const Context::t& c, const clause_matrix<view_clause>& pm) { return divide_tuple(scopes, h, c, pm); },
          Context::combine, repr, partial, ctx, m);
    case head_kind::Record: {
      TAVIK_ASSERT(!h.pat_desc.labels.empty());
      // The list of all the labels of the record type is reached through the first label of the
      // pattern, hence the assertion. The division uses this full list, so rows that name
      // different fields still get the same columns.
      const auto& labels = *h.pat_desc.labels[0]->ldesc_all;
      return compile_no_test(
          scopes,
          [&](const Context::t& c, const clause_matrix<view_clause>& pm) {
            return divide_record(labels, scopes, h, c, pm);
          },
          Context::combine, repr, partial, ctx, m);
    }
    case head_kind::Lazy:
      return compile_no_test(
          scopes, [&](const Context::t& c, const clause_matrix<view_clause>& pm) { return divide_lazy(scopes, h, c, pm); },
          Context::combine, repr, partial, ctx, m);
    case head_kind::Constant: {
      const Asttypes::constant& cst = *h.pat_desc.constant;
      return compile_test<constant_key>(
          comp, partial, divide_constant,
          [&](const Context::t& c, const Default_environment::t& d, const compiled_division<constant_key>& cd) {
            return combine_constant(ploc, arg, cst, partial, c, d, cd);
          },
          ctx, m);
    }
    case head_kind::Construct: {
      const Types::constructor_description* cstr = h.pat_desc.constructor;
      return compile_test<constructor_key>(
          comp, partial,
          [&](const Context::t& c, const clause_matrix<view_clause>& pm) { return divide_constructor(scopes, c, pm); },
          [&](const Context::t& c, const Default_environment::t& d, const compiled_division<constructor_key>& cd) {
            return combine_constructor(ploc, arg, h.pat_env, cstr, partial, c, d, cd);
          },
          ctx, m);
    }
    case head_kind::Variant: {
      const Types::row_desc* row = h.pat_desc.cstr_row->contents;
      return compile_test<variant_key>(
          comp, partial,
          [&](const Context::t& c, const clause_matrix<view_clause>& pm) { return divide_variant(scopes, row, c, pm); },
          [&](const Context::t& c, const Default_environment::t& d, const compiled_division<variant_key>& cd) {
            return combine_variant(ploc, row, arg, partial, c, d, cd);
          },
          ctx, m);
    }
    case head_kind::Array: {
      // The division and the length test must agree on the array kind, so it is worked out once
      // and given to both.
      const array_kind kind = Typeopt::array_type_kind(omega->pat_env, omega->pat_type);
      return compile_test<array_key>(
          comp, partial,
          [&](const Context::t& c, const clause_matrix<view_clause>& pm) { return divide_array(scopes, kind, c, pm); },
          [&](const Context::t& c, const Default_environment::t& d, const compiled_division<array_key>& cd) {
            return combine_array(ploc, arg, kind, partial, c, d, cd);
          },
          ctx, m);
    }
  }
  // Reached only for a kind outside the list, as every arm above returns.
  Layout::bad_kind();
}

// The first row that names its value lends its identifier to the argument. With first patterns
// `_`, `x` and `y` the result is `x`; if no row has a variable or alias on top, a fresh identifier
// is made from `default_`.
const Ident::t* name_pattern(std::string_view default_, const std::vector<typed_clause>& cases) {
  for (const typed_clause& c : cases) {
    const pattern* p = c.row.first;
    if (auto* v = dyn_as<T::Tpat_var>(p->pat_desc)) return v->id;
    if (auto* a = dyn_as<T::Tpat_alias>(p->pat_desc)) return a->id;
  }
  return Ident::create_local(default_);
}

// An argument that is already a variable keeps its name and term, so no second name is introduced
// for it.
std::pair<const Ident::t*, const lambda*> arg_to_var(const lambda* arg, const std::vector<typed_clause>& cases) {
  if (auto* v = dyn_as<Lvar>(arg)) return {v->id, arg};
  const Ident::t* v = name_pattern("*match*", cases);
  return {v, make(Lvar{.id = v})};
}

// Only an alias binding may move inwards, where it can end up in one branch and not run in the
// others. Any other kind stays around the whole body, so its argument is evaluated at this point.
const lambda* bind_check(let_kind kind, const Ident::t* v, const lambda* arg, const lambda* body) {
  if (arg->kind != Lvar::kind_v && kind == let_kind::Let_alias) return lower_bind(v, arg, body);
  return bind_with_value_kind(kind, {v, Generic_value{}}, arg, body);
}

// Tells whether `v` may occur in `l`. The answer may err towards true, which merely keeps a
// binding further out, but false has to be certain, or `lower_bind` would leave `v` unbound. So a
// node not listed here, such as a switch, and a let that is not an alias both count as using `v`.
bool approx_present(const Ident::t* v, const lambda* l) {
  check_stack();
  switch (l->kind) {
    case Lvar::kind_v: return Ident::same(v, as<Lvar>(l)->id);
    case Lconst::kind_v: return false;
    case Llet::kind_v: {
      auto* let = as<Llet>(l);
      if (let->lkind != let_kind::Let_alias) return true;
      return approx_present(v, let->arg) || approx_present(v, let->body);
    }
    case Lprim::kind_v:
      for (const lambda* a : as<Lprim>(l)->args)
        if (approx_present(v, a)) return true;
      return false;
    case Lexit::kind_v:
      for (const lambda* a : as<Lexit>(l)->args)
        if (approx_present(v, a)) return true;
      return false;
    default: return true;
  }
}

// Moves the binding of `v` down to the one branch that uses it. For a conditional where only the
// true branch uses `v`, the other branch then runs without evaluating `arg`. If the condition or
// both branches use it, the binding stays here; if nothing in the conditional does, it disappears.
const lambda* lower_bind(const Ident::t* v, const lambda* arg, const lambda* body) {
  check_stack();
  auto bind_here = [&](const lambda* t) {
    return bind_with_value_kind(let_kind::Let_alias, {v, Generic_value{}}, arg, t);
  };
  switch (body->kind) {
    case Lif::kind_v: {
      auto* i = as<Lif>(body);
      const bool pc = approx_present(v, i->cond), ps = approx_present(v, i->ifso), pn = approx_present(v, i->ifnot);
      if (!pc && !ps && !pn) return body;
      if (!pc && ps && !pn) return make(Lif{.cond = i->cond, .ifso = lower_bind(v, arg, i->ifso), .ifnot = i->ifnot});
      if (!pc && !ps && pn) return make(Lif{.cond = i->cond, .ifso = i->ifso, .ifnot = lower_bind(v, arg, i->ifnot)});
      return bind_here(body);
    }
    case Lswitch::kind_v: {
      auto* s = as<Lswitch>(body);
      // A switch is entered only when it has one case in all, so there is just one place to move
      // the binding to.
      const bool one_const = s->sw.consts.size() == 1 && s->sw.blocks.empty();
      const bool one_block = s->sw.consts.empty() && s->sw.blocks.size() == 1;
      // The failure action runs outside the single case: a binding pushed into the case would
      // leave it unbound there.
      const bool fail_uses = s->sw.fail_action && approx_present(v, *s->sw.fail_action);
      if ((one_const || one_block) && !approx_present(v, s->arg) && !fail_uses) {
        // The record is copied and given a new list; the switch passed in stays unchanged.
        switch_record sw = s->sw;
        Arena& a = Typing_arena::current();
        if (one_const)
          sw.consts = a.make_list({switch_case{sw.consts[0].first, lower_bind(v, arg, sw.consts[0].second)}});
        else
          sw.blocks = a.make_list({switch_case{sw.blocks[0].first, lower_bind(v, arg, sw.blocks[0].second)}});
        return make(Lswitch{.arg = s->arg, .sw = sw, .loc = s->loc});
      }
      return bind_here(body);
    }
    case Llet::kind_v: {
      auto* let = as<Llet>(body);
      // The binding may pass below another alias only if that alias does not itself need `v`.
      if (let->lkind == let_kind::Let_alias && !approx_present(v, let->arg))
        return make(Llet{.lkind = let->lkind,
                         .vkind = let->vkind,
                         .id = let->id,
                         .arg = let->arg,
                         .body = lower_bind(v, arg, let->body)});
      return bind_here(body);
    }
    default: return bind_here(body);
  }
}

// ---- Partiality and failure ----

bool is_lazy_pat(const pattern* p) { return p->pat_desc->kind == T::Tpat_lazy::kind_v; }

bool has_lazy(const pattern* p) { return T::exists_pattern(is_lazy_pat, p); }

// Looks at the fields written in this pattern alone. `has_mutable` extends the search to the
// patterns nested in it.
bool is_record_with_mutable_field(const pattern* p) {
  auto* r = dyn_as<T::Tpat_record>(p->pat_desc);
  if (!r) return false;
  for (const auto& [lid, label, q] : r->fields)
    if (label->ldesc_mut == Asttypes::mutable_flag::Mutable) return true;
  return false;
}

bool has_mutable(const pattern* p) { return T::exists_pattern(is_record_with_mutable_field, p); }

namespace {
// Lowers a total match to partial when its code might still fail. A guard or the forcing of a lazy
// value can run code that changes a mutable field in mid-match, so a value that fitted some clause
// at the start may fit none at the end. One clause that reads a mutable field and also has a guard
// or a lazy pattern is enough; an empty clause list is partial too. Partial is never raised to
// total.
template <class Clauses, class Mutable, class Lazy>
T::partial check_partial_generic(const Clauses& clauses, T::partial partial, Mutable&& is_mutable,
                                 Lazy&& is_lazy) {
  if (partial == T::partial::Partial) return partial;
  if (clauses.empty()) return T::partial::Partial;
  for (const auto& [ps, action] : clauses)
    if (is_mutable(ps) && (is_guarded(action) || is_lazy(ps))) return T::partial::Partial;
  return T::partial::Total;
}
}  // namespace

T::partial check_partial(const std::vector<std::pair<const pattern*, const lambda*>>& clauses,
                         T::partial partial) {
  return check_partial_generic(clauses, partial, has_mutable, has_lazy);
}

// The tests look over all the columns of a row together, so a mutable field in one column and a
// lazy pattern in another count as the same clause.
T::partial check_partial_list(const std::vector<std::pair<std::vector<const pattern*>, const lambda*>>& clauses,
                              T::partial partial) {
  auto some = [](bool (*test)(const pattern*)) {
    return [test](const std::vector<const pattern*>& ps) { return std::any_of(ps.begin(), ps.end(), test); };
  };
  return check_partial_generic(clauses, partial, some(has_mutable), some(has_lazy));
}

const lambda* failure_handler(const Debuginfo::scopes* scopes, const Location::t& loc,
                              const failure_mode& mode) {
  Arena& a = Typing_arena::current();
  // The caught exception is raised again as it is, with no location of its own.
  if (auto* r = std::get_if<Fail_by_reraise>(&mode))
    return make(Lprim{.prim = make(Praise{.mode = raise_mode::Reraise}),
                      .args = a.make_list({r->exn}),
                      .loc = Debuginfo::Unknown_location{}});
  const Debuginfo::scoped_location sloc = Debuginfo::Scoped_location::of_location(scopes, loc);
  const lambda* slot = transl_extension_path(sloc, Env::initial_safe_string(), Predef::path_match_failure);
  const Location::pos_info pos = Location::get_pos_info(loc.start_pos());
  const structured_constant* payload = make(Const_block{
      .tag = 0,
      .fields = {make(Const_base{.constant = Asttypes::Const_string{.text = std::string(pos.file_name),
                                                                     .loc = loc,
                                                                     .delimiter = std::nullopt}}),
                 make(Const_base{.constant = Asttypes::Const_int{pos.line_number}}),
                 make(Const_base{.constant = Asttypes::Const_int{pos.column}})}});
  // The exception is a block with the slot of its constructor in field 0 and the payload after it,
  // the layout that `combine_constructor` relies on when it compares field 0.
  const lambda* exn = make(Lprim{.prim = make(Pmakeblock{.tag = 0, .mut = Asttypes::mutable_flag::Immutable, .shape = std::nullopt}),
                                 .args = a.make_list({slot, make(Lconst{.constant = payload})}),
                                 .loc = sloc});
  return make(Lprim{.prim = make(Praise{.mode = raise_mode::Raise}), .args = a.make_list({exn}), .loc = sloc});
}

// An empty summary means that no exit leaves `body`, so no handler is built. Otherwise `i` must be
// the exit number that the failing paths of `body` use, and they must pass no values, as the
// handler takes no parameters.
const lambda* check_total(const Debuginfo::scopes* scopes, const Location::t& loc, const failure_mode& mode,
                          const Jumps::t& total, const lambda* body, int64_t i) {
  if (Jumps::is_empty(total)) return body;
  return make(Lcatch{.body = body, .exit = i, .params = {}, .handler = failure_handler(scopes, loc, mode)});
}

}  // namespace tavik::Matching
