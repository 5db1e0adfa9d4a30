#include "tavik/typing/typers/typecore_case_checks.h"

#include <span>
#include <variant>

#include "tavik/typing/algebra/ctype_generalize.h"
#include "tavik/typing/algebra/ctype_levels.h"
#include "tavik/typing/declarations/parmatch_exhaust.h"
#include "tavik/typing/declarations/parmatch_useful.h"
#include "tavik/typing/typedtree/typedtree_patterns.h"
#include "tavik/typing/typers/typecore_scans.h"
#include "tavik/typing/types/btype.h"
#include "tavik/typing/types/typing_arena.h"
#include "tavik/typing/types/typing_budget.h"

namespace tavik::Typecore {

using namespace Types;
namespace P = Parsetree;
namespace T = Typedtree;

bool contains_polymorphic_variant(const P::pattern* p) {
  return exists_ppat(
      [](const P::pattern* q) {
        return q->ppat_desc->kind == P::Ppat_variant::kind_v ||
               q->ppat_desc->kind == P::Ppat_type::kind_v;
      },
      p);
}

bool contains_gadt(const T::pattern* p) {
  return T::exists_general_pattern(
      [](const T::pattern* q) {
        const auto* c = dyn_as<T::Tpat_construct>(q->pat_desc);
        return c != nullptr && c->desc->cdesc_generalized;
      },
      p);
}

bool contains_variant_either(type_expr* ty) {
  bool found = false;
  std::vector<type_expr*> todo{ty};
  while (!todo.empty() && !found) {
    type_expr* t = Types::repr(todo.back());
    todo.pop_back();
    if (!Btype::try_mark_node(t)) continue;
    auto push = [&todo](type_expr* s) { todo.push_back(s); };
    if (const auto* v = dyn_as<Tvariant>(get_desc(t))) {
      const row_desc* row = row_repr(v->row);
      if (!Btype::is_fixed(row))
        for (const auto& [label, field] : row->row_fields)
          if (std::holds_alternative<Row_either>(row_field_repr(field))) found = true;
      Btype::iter_row(push, row);
      push(row_more(row));
    } else {
      Btype::iter_type_expr(push, t);
    }
  }
  Btype::unmark_type(ty);
  return found;
}

void check_absent_variant(const Env::t* env, const T::pattern* pat) {
  T::iter_general_pattern(
      [env](const T::pattern* p) {
        const auto* v = dyn_as<T::Tpat_variant>(p->pat_desc);
        if (v == nullptr) return;
        const row_desc* row = v->row->contents;
        const interned_string tag(v->tag.view());
        if (!std::holds_alternative<Row_absent>(row_field_repr(get_row_field(tag, row))) ||
            (!Btype::is_fixed(row) && !Btype::static_row(row)))
          return;
        arena_list<type_expr*> args;
        if (v->arg) args = Typing_arena::arena().make_list({Ctype::correct_levels((*v->arg)->pat_type)});
        const row_field* field = rf_either(std::nullopt, !v->arg.has_value(), args, true);
        const row_desc* row1 = create_row(Typing_arena::arena().make_list({std::pair{tag, field}}),
                                          Ctype::newvar(), false, std::nullopt, std::nullopt);
        T::pattern* with_row = Typing_arena::arena().make<T::pattern>(*p);
        with_row->pat_type = Ctype::newty(make_desc(Tvariant{.row = row1}));
        const Env::t* cell = env;
        unify_pat(std::nullopt, cell, with_row, Ctype::correct_levels(p->pat_type));
      },
      pat);
}

typing_state save_state(const Env::t*& env) {
  Ctype::levels levels = Ctype::save_levels();
  Types::snapshot snap = Btype::snapshot_now();
  return {.levels = std::move(levels), .snapshot = std::move(snap), .env = env};
}

void set_state(const typing_state& state, const Env::t*& env) {
  Btype::backtrack(state.snapshot);
  Ctype::set_levels(state.levels);
  env = state.env;
}

std::optional<const T::pattern*> partial_pred(int level, splitting_mode splitting, int explode,
                                              const Env::t* env, type_expr* expected,
                                              const Parmatch::constructor_table& constructors,
                                              const Parmatch::label_table& labels,
                                              const P::pattern* candidate,
                                              std::optional<size_t> budget) {
  const Env::t* cell = env;
  // Before the snapshot: a node made after the mark is one the backtrack leaves unrestored.
  Typing_arena::attempt attempt;
  const size_t refused = Typing_budget::refusals();
  const typing_state state = save_state(cell);
  const alternatives_scope alternatives(candidate, budget);
  const pattern_mode mode = Counter_example_check{.info = {.explosion_fuel = explode,
                                                           .splitting = splitting,
                                                           .constructor_table = &constructors,
                                                           .label_table = &labels}};
  reset_pattern(true);
  // A candidate that does not type leaves nothing the check needs: its memory goes back.
  auto failed = [&] {
    set_state(state, cell);
    attempt.give_back();
  };
  try {
    const T::pattern* typed = type_pat(pattern_category::Value, cell, candidate, expected,
                                       std::nullopt, mode, level);
    set_state(state, cell);
    return typed;
  } catch (const Error&) {
    failed();
    return std::nullopt;
  } catch (const Empty_branch&) {
    failed();
    return std::nullopt;
  } catch (const Parmatch::Candidate_given_up&) {
    failed();
    throw;
  } catch (const Arena_limit_reached&) {
    // Too large for what the unit has left, even alone: the check is given up, as one past its
    // budget is, and the unit goes on with the memory it had before it.
    failed();
    Typing_budget::forget_refusals(refused);
    throw Parmatch::Candidate_given_up();
  }
}

namespace {

// One case without a guard whose pattern is a variable or `_`, under aliases: it matches every
// value, so the analysis could find neither a missing value nor a fragile constructor.
bool matches_every_value(std::span<const T::case_* const> cases) {
  if (cases.size() != 1 || cases[0]->c_guard) return false;
  const T::pattern* p = cases[0]->c_lhs;
  while (const auto* a = dyn_as<T::Tpat_alias>(p->pat_desc)) p = a->pat;
  const auto k = p->pat_desc->kind;
  return k == T::Tpat_var::kind_v || k == T::Tpat_any::kind_v;
}

}  // namespace

Typedtree::partial check_partial(std::optional<int> level, const Env::t* env, type_expr* expected,
                                 const Location::t& loc, const std::vector<const T::case_*>& cases) {
  // Most lets and functions bind a variable: no matrix to build for them.
  if (matches_every_value(cases)) return T::partial::Total;
  const int lev = level.value_or(Ctype::get_current_level());
  const int explode = cases.size() == 1 ? 5 : 0;
  return Parmatch::check_partial(
      [=](const Parmatch::constructor_table& constructors, const Parmatch::label_table& labels,
          const P::pattern* candidate) {
        return partial_pred(lev,
                            {.kind = splitting_mode::kind_t::Refine_alternatives,
                             .inside_nonsplit_or = false},
                            explode, env, expected, constructors, labels, candidate);
      },
      loc, cases);
}

Typedtree::partial check_partial(std::optional<int> level, const Env::t* env, type_expr* expected,
                                 const Location::t& loc, const T::case_* single) {
  // The list of one case is made only for the matrix.
  if (matches_every_value(std::span(&single, 1))) return T::partial::Total;
  return check_partial(level, env, expected, loc, std::vector<const T::case_*>{single});
}

namespace {

// The arena a case that is no refutation may take to check that its candidate has values
// (warning 56), once past kExactAlternatives alternatives.
constexpr size_t kCandidateBudget = size_t{8} << 20;

}  // namespace

void check_unused(std::optional<int> level, const Env::t* env, type_expr* expected,
                  const std::vector<const T::case_*>& cases) {
  const int lev = level.value_or(Ctype::get_current_level());
  try {
    Parmatch::check_unused(
        [=](bool refute, const Parmatch::constructor_table& constructors,
            const Parmatch::label_table& labels,
            const P::pattern* candidate) -> std::optional<const T::pattern*> {
          std::optional<const T::pattern*> typed =
              partial_pred(lev, {.kind = splitting_mode::kind_t::Backtrack_alternatives}, 5, env,
                           expected, constructors, labels, candidate,
                           refute ? std::nullopt : std::optional(kCandidateBudget));
          if (typed && refute)
            throw Error(candidate->ppat_loc, env, Unrefuted_pattern{.pattern = *typed});
          return typed;
        },
        cases);
  } catch (const Parmatch::Refutation_unchecked& r) {
    // Values that could not be shown absent may reach the case, as far as the check knows.
    throw Error(r.loc, env, Unrefuted_pattern{.pattern = r.example});
  }
}

}  // namespace tavik::Typecore
