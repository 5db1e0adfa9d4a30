#include "tavik/typing/declarations/parmatch_guards.h"

#include <optional>

#include "tavik/parsing/location.h"
#include "tavik/parsing/parsetree.h"
#include "tavik/typing/algebra/ctype_unify.h"
#include "tavik/typing/typedtree/tast_iterator.h"
#include "tavik/typing/typedtree/typedtree_patterns.h"
#include "tavik/typing/types/btype.h"
#include "tavik/typing/types/path.h"
#include "tavik/typing/types/typing_arena.h"
#include "tavik/utils/exn.h"
#include "tavik/utils/stack_check.h"
#include "tavik/utils/warnings.h"

namespace tavik::Parmatch {

namespace T = Typedtree;
using Patterns::head;
using Patterns::head_kind;
using Patterns::view_kind;

// ---- The variables a guard reads ----

namespace {

bool is_modulepat(const T::expression* e) {
  for (const Parsetree::attribute* a : e->exp_attributes)
    if (a->attr_name.txt == "#modulepat") return true;
  return false;
}

void rhs_expr(const Tast_iterator::iterator& self, const T::expression* e) {
  Ident::Set::t& ids = *static_cast<Ident::Set::t*>(self.data);
  if (auto* i = dyn_as<T::Texp_ident>(e->exp_desc)) {
    for (const Ident::t* id : Path::heads(i->path)) ids = ids.add(id);
  } else {
    Tast_iterator::expr(self, e);
  }
  if (!is_modulepat(e)) return;
  // `(module M)` in a pattern: `let module M = (val x) in ...` around what follows; x counts as
  // used only where M is.
  auto* binding = dyn_as<T::Texp_letmodule>(e->exp_desc);
  TAVIK_ASSERT(binding != nullptr);
  auto* unpack = dyn_as<T::Tmod_unpack>(binding->mod->mod_desc);
  TAVIK_ASSERT(unpack != nullptr);
  auto* source = dyn_as<T::Texp_ident>(unpack->exp->exp_desc);
  TAVIK_ASSERT(source != nullptr);
  auto* id = dyn_as<Path::Path_ident>(source->path);
  TAVIK_ASSERT(id != nullptr);
  TAVIK_ASSERT(ids.mem(id->ident));
  if (binding->id && !ids.mem(*binding->id)) ids = ids.remove(id->ident);
}

}  // namespace

Ident::Set::t all_rhs_idents(const T::expression* e) {
  Ident::Set::t ids;
  Tast_iterator::iterator it = Tast_iterator::default_iterator;
  it.expr = rhs_expr;
  it.data = &ids;
  it.expr(it, e);
  return ids;
}

// ---- Guard ambiguity ----

namespace {

// Every variable stable, or only those of the set.
struct stable_vars {
  bool every = true;
  Ident::Set::t vars;
};

stable_vars stable_inter(const stable_vars& a, const stable_vars& b) {
  if (a.every) return b;
  if (b.every) return a;
  return {false, a.vars.inter(b.vars)};
}

// A row of an earlier unguarded case (negative: its values are taken), or of the guarded case
// with the variables bound at the head of each column examined so far, newest first.
struct amb_row {
  bool positive;
  row columns;
  std::vector<Ident::Set::t> bound_sets;
};

// The simplified rows of a positive row's first pattern, its variables collected on the way to
// each head; the rests are added to `rests`.
void simplify_head_amb_pat(Ident::Set::t bound, const pattern* p, const amb_row& r,
                           simplified_matrix& out, std::vector<amb_row>& rests) {
  check_stack();
  const Patterns::general_view v = Patterns::view(p);
  switch (v.pat_desc.kind) {
    case view_kind::Alias: {
      auto* a = as<T::Tpat_alias>(v.pat_desc.node);
      return simplify_head_amb_pat(bound.add(a->id), a->pat, r, out, rests);
    }
    case view_kind::Var:
      return simplify_head_amb_pat(bound.add(as<T::Tpat_var>(v.pat_desc.node)->id),
                                   Patterns::omega, r, out, rests);
    case view_kind::Or: {
      auto* o = as<T::Tpat_or>(v.pat_desc.node);
      simplify_head_amb_pat(bound, o->left, r, out, rests);
      return simplify_head_amb_pat(bound, o->right, r, out, rests);
    }
    default: break;
  }
  auto [h, args] = Patterns::deconstruct(v);
  amb_row rest{true, row(r.columns.begin() + 1, r.columns.end()), {bound}};
  rest.bound_sets.insert(rest.bound_sets.end(), r.bound_sets.begin(), r.bound_sets.end());
  rests.push_back(std::move(rest));
  out.push_back({std::move(h), std::move(args), rests.size() - 1});
}

stable_vars matrix_stable_vars(const std::vector<amb_row>& m) {
  check_stack();
  if (m.empty()) return {};
  if (m.front().columns.empty()) {
    for (const amb_row& r : m)
      if (!r.positive) return {};  // the values are taken
    std::vector<Ident::Set::t> common = m.front().bound_sets;
    for (size_t i = 1; i < m.size(); ++i) {
      TAVIK_ASSERT(m[i].bound_sets.size() == common.size());
      for (size_t j = 0; j < common.size(); ++j) common[j] = common[j].inter(m[i].bound_sets[j]);
    }
    Ident::Set::t all;
    for (const Ident::Set::t& s : common) all = all.union_(s);
    return {false, all};
  }
  bool any_positive = false;
  for (const amb_row& r : m) any_positive = any_positive || r.positive;
  if (!any_positive) return {};
  simplified_matrix s;
  std::vector<amb_row> rests;
  for (const amb_row& r : m) {
    if (r.positive) {
      simplify_head_amb_pat({}, r.columns.front(), r, s, rests);
    } else {
      rests.push_back({false, row(r.columns.begin() + 1, r.columns.end()), {}});
      simplify_head_pat(r.columns.front(), rests.size() - 1, s);
    }
  }
  if (!all_coherent(first_column(s))) return {};
  const specialized_submatrices sub =
      build_specialized_submatrices(discr_pat(Patterns::simple_omega, s), s);
  stable_vars result;
  if (sub.groups.empty() || !full_match(false, sub.groups)) {
    std::vector<amb_row> defaults;
    for (size_t i : sub.default_rows) defaults.push_back(rests[i]);
    result = stable_inter(result, matrix_stable_vars(defaults));
  }
  for (const group& g : sub.groups) {
    std::vector<amb_row> rows;
    for (const specialized_row& x : g.rows) {
      amb_row r = rests[x.rest];
      r.columns = extend(x.args, r.columns, 0);
      rows.push_back(std::move(r));
    }
    result = stable_inter(result, matrix_stable_vars(rows));
  }
  return result;
}

stable_vars pattern_stable_vars(const std::vector<const pattern*>& earlier, const pattern* p) {
  std::vector<amb_row> m;
  for (const pattern* q : earlier) m.push_back({false, {q}, {}});
  m.push_back({true, {p}, {}});
  return matrix_stable_vars(m);
}

}  // namespace

void check_guard_ambiguity(const std::vector<const T::case_*>& cases) {
  if (!Warnings::is_active(Warnings::Ambiguous_var_in_pattern_guard{})) return;
  std::vector<const pattern*> earlier;  // the unguarded cases so far, in source order
  for (const T::case_* c : cases) {
    if (!c->c_guard) {
      earlier.push_back(c->c_lhs);
      continue;
    }
    Ident::Set::t bound;
    for (const T::bound_ident& b : T::rev_pat_bound_idents_full(c->c_lhs)) bound = bound.add(b.id);
    const Ident::Set::t used = bound.inter(all_rhs_idents(*c->c_guard));
    if (used.is_empty()) continue;
    const stable_vars stable = pattern_stable_vars(earlier, c->c_lhs);
    if (stable.every) continue;
    const Ident::Set::t ambiguous = used.diff(stable.vars);
    if (ambiguous.is_empty()) continue;
    std::vector<std::string> names;
    for (const Ident::t* id : ambiguous.elements()) names.push_back(Ident::name(id).str());
    Location::prerr_warning(c->c_lhs->pat_loc,
                            Warnings::Ambiguous_var_in_pattern_guard{.variables = std::move(names)});
  }
}

// ---- Variant pressure ----

namespace {

// The row's either-fields not matched become absent, and the row is closed.
void close_variant(T::environment env, const Types::row_desc* row) {
  const Types::row_desc* r = Types::row_repr(row);
  std::optional<const Types::abbrev_name*> name = r->row_name;
  bool is_static = true;
  for (const auto& [tag, field] : r->row_fields) {
    const Types::row_field_view f = Types::row_field_repr(field);
    if (auto* e = std::get_if<Types::Row_either>(&f)) {
      if (e->matched) {
        is_static = false;
      } else {
        Types::link_row_field_ext(field, Types::rf_absent);
        name = std::nullopt;
      }
    }
  }
  if (r->row_closed && name == r->row_name) return;
  // The row is closed for good: the search's memory that holds the new nodes stays.
  Typing_arena::current().pin();
  Types::type_expr* more = is_static ? Btype::newgenty(constant_node<Types::Tnil>())
                                     : Btype::newgenty(Types::make_desc(Types::Tvar{.name = std::nullopt}));
  const Types::row_desc* closed = Types::create_row({}, more, true, r->row_fixed, name);
  Ctype::unify(env, r->row_more, Btype::newgenty(Types::make_desc(Types::Tvariant{.row = closed})));
}

// Whether the matrix is exhaustive; with an environment, the variant types on the way that
// need not stay open are closed.
bool pressure(std::optional<T::environment> tdefs, const matrix& m) {
  check_stack();
  if (m.empty()) return false;
  if (m.front().empty()) return true;
  const simplified_matrix s = simplify_first_col(m);
  if (!all_coherent(first_column(s))) return true;
  const head q0 = discr_pat(Patterns::simple_omega, s);
  const specialized_submatrices sub = build_specialized_submatrices(q0, s);
  if (sub.groups.empty()) return pressure(tdefs, default_matrix(sub.default_rows, m));
  // Each group's search leaves its answer alone, unless it closed a row: what else it made
  // goes before the next group's, so that the search holds one path of groups at a time.
  auto try_non_omega = [&](const std::vector<group>& groups, const matrix& bases) {
    bool ok = true;
    Typing_arena::attempt each;
    for (const group& g : groups) {
      ok = pressure(tdefs, specialized(g.rows, bases)) && ok;
      each.give_back();
    }
    return ok;
  };
  if (full_match(!tdefs, sub.groups)) return try_non_omega(sub.groups, m);
  if (!tdefs) return pressure(std::nullopt, default_matrix(sub.default_rows, m));
  bool ok;
  if (full_match(true, sub.groups)) {
    ok = try_non_omega(sub.groups, m);
  } else {
    // Rows with a head of their own made incomplete: 0 in their last column, or as their head
    // when nothing follows it.
    simplified_matrix marked = s;
    matrix bases = m;
    const head zero = Patterns::deconstruct(zero_pat).first;
    for (simplified_row& r : marked) {
      if (r.head.pat_desc.kind == head_kind::Any) continue;
      row base = m[r.rest];
      if (base.size() > 1) {
        base.back() = Patterns::erase(zero_pat);
        bases.push_back(std::move(base));
        r.rest = bases.size() - 1;
      } else {
        r.head = zero;
      }
    }
    ok = try_non_omega(build_specialized_submatrices(q0, marked).groups, bases);
  }
  const head& first = sub.groups.front().head;
  if (first.pat_desc.kind == head_kind::Variant) {
    const Types::row_desc* row = Patterns::type_row(first);
    if (!Btype::has_fixed_explanation(row) &&
        !pressure(std::nullopt, default_matrix(sub.default_rows, m)))
      close_variant(*tdefs, row);
  }
  return ok;
}

}  // namespace

void pressure_variants(T::environment env, const std::vector<const pattern*>& patterns) {
  matrix m;
  m.reserve(patterns.size());
  for (const pattern* p : patterns) m.push_back({p, Patterns::omega});
  (void)pressure(env, m);
}

void pressure_variants_in_computation_pattern(T::environment env,
                                              const std::vector<const pattern*>& patterns) {
  std::vector<const pattern*> values, exceptions;
  for (const pattern* p : patterns) {
    auto [value, exception] = T::split_pattern(p);
    if (value) values.push_back(*value);
    if (exception) exceptions.push_back(*exception);
  }
  pressure_variants(env, values);
  pressure_variants(env, exceptions);
}

}  // namespace tavik::Parmatch
