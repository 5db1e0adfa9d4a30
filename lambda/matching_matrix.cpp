/*
 * Carries out the first steps on a clause matrix. half_simplify_clause strips variables and
 * aliases from a row's first pattern by wrapping lets around its action, and
 * Simple::explode_or_pat turns a remaining or-pattern into simple rows with fresh variables.
 * what_is_cases then finds a head to test on, and matcher_opt replaces the first column by that
 * head's arguments. Records get their missing labels on the way, so that column counts agree
 * between rows. Patterns are not changed in place: a changed one is a new arena node sharing the
 * unchanged parts.
 */
#include "tavik/lambda/matching_matrix.h"

#include <algorithm>

#include "tavik/lambda/printlambda.h"
#include "tavik/parsing/longident.h"
#include "tavik/typing/declarations/parmatch_compare.h"
#include "tavik/typing/declarations/parmatch_useful.h"
#include "tavik/typing/declarations/typeopt.h"
#include "tavik/typing/typedtree/typedtree_patterns.h"
#include "tavik/typing/types/types_decls.h"
#include "tavik/typing/types/typing_arena.h"
#include "tavik/utils/format.h"
#include "tavik/utils/misc_fatal.h"
#include "tavik/utils/stack_check.h"

namespace tavik::Matching {

namespace T = Typedtree;
using Patterns::head_kind;
using Patterns::view_kind;

namespace {

// Accepts temporaries only: for an lvalue, N would be a reference and the return type ill-formed.
// The node belongs to the arena current at the call.
template <class N>
const N* arena_node(N&& n) {
  return Typing_arena::current().make(std::move(n));
}

// p's other fields around another description.
const pattern* with_desc(const pattern* p, const T::pattern_desc* d) {
  return arena_node(pattern{.pat_desc = d,
                      .pat_loc = p->pat_loc,
                      .pat_extra = p->pat_extra,
                      .pat_type = p->pat_type,
                      .pat_env = p->pat_env,
                      .pat_attributes = p->pat_attributes});
}

// k must name the node type of d, because readers choose their cast from the kind.
general_view with_view(const general_view& v, view_kind k, const T::pattern_desc* d) {
  general_view out = v;
  out.pat_desc = {k, d};
  return out;
}

struct may_equal {
  static bool equal(const Types::constructor_description* a,
                    const Types::constructor_description* b) {
    return Types::may_equal_constr(a, b);
  }
};
using MayCompat = Parmatch::Compat<may_equal>;

// Made on first use. The scope switches to the process arena because the static pointer is kept
// across units, while the current arena may not be.
const Longident::t* temp_lid() {
  static const Longident::t* lid = nullptr;
  if (!lid) {
    Typing_arena::scope in_process(Typing_arena::process());
    lid = arena_node(Longident::Lid_simple{.name = arena_string("?temp?", 6)});
  }
  return lid;
}

}  // namespace

// ---- Compatibility ----

bool may_compat(const pattern* p, const pattern* q) { return MayCompat::compat(p, q); }

bool may_compats(std::span<const pattern* const> ps, std::span<const pattern* const> qs) {
  return MayCompat::compats(ps, qs);
}

// ---- Shared operations ----

std::string string_of_lam(const Lambda::lambda* l) {
  Format::formatter& ppf = Format::str_formatter();
  Printlambda::lam(ppf, l);
  return Format::flush_str_formatter();
}

// The label list comes from the first field, so an empty list is a fatal error. For labels x, y, z
// at positions 0, 1, 2 and the single field z = p, the result is x = _, y = _, z = p.
arena_list<record_field> all_record_args(const arena_list<record_field>& fields) {
  if (fields.empty()) Misc::fatal_error("Matching.all_record_args");
  const auto& all = *std::get<1>(fields[0])->ldesc_all;
  std::vector<record_field> t;
  t.reserve(all.size());
  for (const Types::label_description* l : all)
    t.emplace_back(Asttypes::loc<const Longident::t*>{temp_lid(), Location::none}, l,
                   Patterns::omega);
  for (const record_field& f : fields) {
    // The cast turns a negative position into a huge one, so the assert covers both ends of the
    // range.
    const size_t pos = static_cast<size_t>(std::get<1>(f)->ldesc_pos);
    TAVIK_ASSERT(pos < t.size());
    t[pos] = f;
  }
  return Typing_arena::current().make_list(t);
}

// Makes the head's arity the full label count, which matcher_opt relies on when it pads with
// wildcards or compares label counts.
head expand_record_head(const head& h) {
  if (h.pat_desc.kind != head_kind::Record) return h;
  if (h.pat_desc.labels.empty()) Misc::fatal_error("Matching.expand_record_head");
  const auto& all = *h.pat_desc.labels[0]->ldesc_all;
  head out = h;
  out.pat_desc.labels =
      Typing_arena::current().make_list(std::vector<const Types::label_description*>(all.begin(), all.end()));
  return out;
}

// p supplies only the type and environment for the value kind; its shape is not looked at.
const Lambda::lambda* bind_alias(const pattern* p, const Ident::t* id, const Lambda::lambda* arg,
                                 const Lambda::lambda* action) {
  return Lambda::bind_with_value_kind(Lambda::let_kind::Let_alias,
                                      {id, Typeopt::value_kind(p->pat_env, p->pat_type)}, arg,
                                      action);
}

Debuginfo::scoped_location head_loc(const Debuginfo::scopes* scopes, const head& h) {
  return Debuginfo::Scoped_location::of_location(scopes, h.pat_loc);
}

// ---- Half-simplification ----

namespace Half_simple {

// Goes down through aliases and or-patterns only; the sub-patterns of records, tuples and
// constructors are not entered.
const pattern* simpl_under_orpat(const pattern* p) {
  check_stack();
  switch (p->pat_desc->kind) {
    case T::Tpat_alias::kind_v: {
      auto* a = as<T::Tpat_alias>(p->pat_desc);
      return with_desc(p, arena_node(T::Tpat_alias{.pat = simpl_under_orpat(a->pat), .id = a->id,
                                             .name = a->name}));
    }
    case T::Tpat_record::kind_v: {
      auto* r = as<T::Tpat_record>(p->pat_desc);
      // all_record_args would stop with a fatal error on an empty field list.
      if (r->fields.empty()) return p;
      return with_desc(p, arena_node(T::Tpat_record{.fields = all_record_args(r->fields),
                                              .closed = r->closed}));
    }
    case T::Tpat_or::kind_v: {
      auto* o = as<T::Tpat_or>(p->pat_desc);
      const pattern* p2 = simpl_under_orpat(o->right);
      const pattern* p1 = simpl_under_orpat(o->left);
      // Only the left side, which has priority, can absorb the other: `_ | 3` becomes `_`, while
      // `3 | _` keeps both sides. The result may thus no longer be an or-pattern.
      if (Parmatch::le_pat(p1, p2)) return p1;
      return with_desc(p, arena_node(T::Tpat_or{.left = p1, .right = p2, .row = o->row}));
    }
    case T::Tpat_any::kind_v:
    case T::Tpat_var::kind_v:
    case T::Tpat_constant::kind_v:
    case T::Tpat_tuple::kind_v:
    case T::Tpat_construct::kind_v:
    case T::Tpat_variant::kind_v:
    case T::Tpat_array::kind_v:
    case T::Tpat_lazy::kind_v:
    case T::Tpat_value::kind_v:
    case T::Tpat_exception::kind_v: return p;
  }
  Layout::bad_kind();
}

// Loops until no variable or alias is left on top: `continue` examines the new pattern, while
// `break` leaves the switch and reaches the return. Pattern `x` with action e first becomes `_ as
// x`, then pattern `_` with action `let x = arg in e`.
view_clause of_clause(const Lambda::lambda* arg, const view_clause& c) {
  general_view p = c.row.first;
  const Lambda::lambda* action = c.action;
  for (;;) {
    switch (p.pat_desc.kind) {
      case view_kind::Var: {
        auto* v = as<T::Tpat_var>(p.pat_desc.node);
        p = with_view(p, view_kind::Alias,
                      arena_node(T::Tpat_alias{.pat = Patterns::omega, .id = v->id, .name = v->name}));
        continue;
      }
      case view_kind::Alias: {
        auto* a = as<T::Tpat_alias>(p.pat_desc.node);
        // Outer aliases are met first, so their lets end up innermost: `(p as a) as b` gives let a
        // around let b. Each binds arg itself, so the order changes no value.
        action = bind_alias(a->pat, a->id, arg, action);
        p = Patterns::view(a->pat);
        continue;
      }
      case view_kind::Record: {
        auto* r = as<T::Tpat_record>(p.pat_desc.node);
        if (!r->fields.empty())
          p = with_view(p, view_kind::Record,
                        arena_node(T::Tpat_record{.fields = all_record_args(r->fields), .closed = r->closed}));
        break;
      }
      case view_kind::Or: {
        // The view is erased because simpl_under_orpat takes typed patterns. `(_ as x) | (3 as x)`
        // can collapse to `_ as x`, and the loop must then still turn that alias into a let.
        general_view q = Patterns::view(simpl_under_orpat(Patterns::erase(p)));
        if (q.pat_desc.kind == view_kind::Or) {
          p = q;
          break;
        }
        p = q;
        continue;
      }
      case view_kind::Any:
      case view_kind::Constant:
      case view_kind::Tuple:
      case view_kind::Construct:
      case view_kind::Variant:
      case view_kind::Array:
      case view_kind::Lazy: break;
    }
    return {{p, c.row.rest}, action};
  }
}

}  // namespace Half_simple

view_clause half_simplify_nonempty(const Lambda::lambda* arg, const typed_clause& c) {
  return Half_simple::of_clause(arg, {Patterns::map_first(Patterns::view, c.row), c.action});
}

view_clause half_simplify_clause(const Lambda::lambda* arg, const initial_clause& c) {
  return half_simplify_nonempty(arg, {Patterns::of_initial(c.row), c.action});
}

// ---- Simple patterns ----

namespace Simple {

head head_of(const simple_view& p) { return Patterns::deconstruct(p).first; }

// p itself must bind no name: a variable, alias or or-pattern on top hits the assert, since only
// sub-patterns are renamed.
simple_view alpha(Typedtree::renaming r, const simple_view& p) {
  auto each = [&](const arena_list<const pattern*>& ps) {
    std::vector<const pattern*> out;
    out.reserve(ps.size());
    for (const pattern* q : ps) out.push_back(T::alpha_pat(r, q));
    return Typing_arena::current().make_list(out);
  };
  const T::pattern_desc* node = p.pat_desc.node;
  switch (p.pat_desc.kind) {
    case view_kind::Any:
    case view_kind::Constant: return p;
    case view_kind::Tuple:
      return with_view(p, view_kind::Tuple, arena_node(T::Tpat_tuple{.pats = each(as<T::Tpat_tuple>(node)->pats)}));
    case view_kind::Array:
      return with_view(p, view_kind::Array, arena_node(T::Tpat_array{.pats = each(as<T::Tpat_array>(node)->pats)}));
    case view_kind::Construct: {
      auto* c = as<T::Tpat_construct>(node);
      return with_view(p, view_kind::Construct,
                       arena_node(T::Tpat_construct{.lid = c->lid, .desc = c->desc, .args = each(c->args),
                                              .existentials = c->existentials}));
    }
    case view_kind::Variant: {
      auto* v = as<T::Tpat_variant>(node);
      if (!v->arg) return p;
      return with_view(p, view_kind::Variant,
                       arena_node(T::Tpat_variant{.tag = v->tag, .arg = T::alpha_pat(r, *v->arg), .row = v->row}));
    }
    case view_kind::Record: {
      auto* rec = as<T::Tpat_record>(node);
      std::vector<record_field> fields;
      fields.reserve(rec->fields.size());
      for (const auto& [lid, l, q] : rec->fields) fields.emplace_back(lid, l, T::alpha_pat(r, q));
      return with_view(p, view_kind::Record,
                       arena_node(T::Tpat_record{.fields = Typing_arena::current().make_list(fields),
                                           .closed = rec->closed}));
    }
    case view_kind::Lazy:
      return with_view(p, view_kind::Lazy,
                       arena_node(T::Tpat_lazy{.pat = T::alpha_pat(r, as<T::Tpat_lazy>(node)->pat)}));
    case view_kind::Var:
    case view_kind::Alias:
    case view_kind::Or: TAVIK_ASSERT(false && "Simple.alpha takes a simple view");
  }
  Layout::bad_kind();
}

namespace {

// Walks an or-pattern and emits one clause per leaf. mk_action and vars are held by reference and
// must outlive the walk.
struct exploder {
  const Lambda::lambda* arg;
  const std::function<const Lambda::lambda*(const std::vector<const Ident::t*>&)>& mk_action;
  const std::vector<const Ident::t*>& vars;
  std::vector<std::pair<simple_view, const Lambda::lambda*>> out;  // alternatives, last first

  // `produced` gets one identifier per entry of vars, in the same order. A variable bound inside s
  // gets a fresh copy, which alpha also puts in the pattern; an alias of the whole value stands
  // for arg. With vars x, y, alias x, s = `C y` and an arg that is no variable, the pattern
  // becomes `C y'` and the action for x', y' is wrapped in a let binding x' to arg.
  void fresh_clause(const simple_view& s, const std::vector<const Ident::t*>& aliases) {
    const Ident::t* arg_id = nullptr;
    bool made_arg_id = false;
    std::vector<const Ident::t*> produced;
    std::vector<std::pair<const Ident::t*, const Ident::t*>> renaming;
    for (const Ident::t* v : vars) {
      const bool aliased =
          std::any_of(aliases.begin(), aliases.end(), [&](const Ident::t* a) { return Ident::same(a, v); });
      if (!aliased) {
        const Ident::t* nv = Ident::rename(v);
        renaming.emplace_back(v, nv);
        produced.push_back(nv);
      } else if (arg_id) {
        // Further aliases reuse the identifier, so arg is bound once however many names the whole
        // value has.
        produced.push_back(arg_id);
      } else if (auto* x = dyn_as<Lambda::Lvar>(arg)) {
        // arg already has a name, so no let is needed.
        produced.push_back(x->id);
      } else {
        arg_id = Ident::rename(v);
        made_arg_id = true;
        produced.push_back(arg_id);
      }
    }
    simple_view pat = alpha(renaming, s);
    const Lambda::lambda* action = mk_action(produced);
    if (made_arg_id) action = bind_alias(Patterns::erase(pat), arg_id, arg, action);
    out.emplace_back(std::move(pat), action);
  }

  void explode(const general_view& p, const std::vector<const Ident::t*>& aliases) {
    check_stack();
    switch (p.pat_desc.kind) {
      case view_kind::Or: {
        auto* o = as<T::Tpat_or>(p.pat_desc.node);
        explode(Patterns::view(o->right), aliases);
        explode(Patterns::view(o->left), aliases);
        return;
      }
      case view_kind::Alias: {
        auto* a = as<T::Tpat_alias>(p.pat_desc.node);
        // A new list for each alias: a name found on one side of an or-pattern must not be seen by
        // the other.
        std::vector<const Ident::t*> more;
        more.reserve(aliases.size() + 1);
        more.push_back(a->id);
        more.insert(more.end(), aliases.begin(), aliases.end());
        explode(Patterns::view(a->pat), more);
        return;
      }
      case view_kind::Var: {
        auto* v = as<T::Tpat_var>(p.pat_desc.node);
        explode(with_view(p, view_kind::Alias,
                          arena_node(T::Tpat_alias{.pat = Patterns::omega, .id = v->id, .name = v->name})),
                aliases);
        return;
      }
      case view_kind::Any:
      case view_kind::Constant:
      case view_kind::Tuple:
      case view_kind::Construct:
      case view_kind::Variant:
      case view_kind::Record:
      case view_kind::Array:
      case view_kind::Lazy: fresh_clause(p, aliases); return;
    }
  }
};

}  // namespace

std::vector<std::pair<simple_view, const Lambda::lambda*>> explode_or_pat(
    const Lambda::lambda* arg, const general_view& p,
    const std::function<const Lambda::lambda*(const std::vector<const Ident::t*>&)>& mk_action,
    const std::vector<const Ident::t*>& vars) {
  exploder e{arg, mk_action, vars, {}};
  e.explode(p, {});
  // Alternatives were made right to left, each put in front of those made before it.
  std::reverse(e.out.begin(), e.out.end());
  return std::move(e.out);
}

}  // namespace Simple

// For first patterns `_`, 3, 4 this gives the any head without skip_any and the head of 3 with it.
head what_is_cases(bool skip_any, const std::vector<view_clause>& cases) {
  for (const view_clause& c : cases) {
    head h = Simple::head_of(c.row.first);
    if (!skip_any || h.pat_desc.kind != head_kind::Any) return h;
  }
  return Patterns::omega_head;
}

head what_is_first_case(const std::vector<view_clause>& cases) { return what_is_cases(false, cases); }

head what_is_cases_skip_any(const std::vector<view_clause>& cases) { return what_is_cases(true, cases); }

clause_matrix<initial_clause> erase_pm(const clause_matrix<view_clause>& pm) {
  return {erase_cases(Patterns::erase, pm.cases), pm.args, pm.default_};
}

// Without actions the rows only stand for the values they match, so a row covered by a more
// general one adds nothing: rows [1] and [_] leave [_].
matrix as_matrix(const std::vector<view_clause>& cases) {
  matrix rows;
  rows.reserve(cases.size());
  for (initial_clause& c : erase_cases(Patterns::erase, cases)) rows.push_back(std::move(c.row));
  return Parmatch::get_mins(
      [](const initial_row& a, const initial_row& b) { return Parmatch::le_pats(a, b); }, rows);
}

// ---- Head matching ----

simple_view expand_record_simple(const simple_view& p) {
  if (p.pat_desc.kind != view_kind::Record) return p;
  auto* r = as<T::Tpat_record>(p.pat_desc.node);
  // Needs at least one field, as all_record_args does. The record becomes closed because no label
  // is left out any more.
  return with_view(p, view_kind::Record,
                   arena_node(T::Tpat_record{.fields = all_record_args(r->fields),
                                       .closed = Asttypes::closed_flag::Closed}));
}

// Row [p, q] becomes [_, p, q]. An empty row becomes [_] and still matches everything; a matrix
// without rows stays so.
matrix add_omega_column(const matrix& m) {
  matrix out;
  out.reserve(m.size());
  for (const initial_row& r : m) {
    initial_row row;
    row.reserve(r.size() + 1);
    row.push_back(Patterns::omega);
    row.insert(row.end(), r.begin(), r.end());
    out.push_back(std::move(row));
  }
  return out;
}

// For a pair head and rest [q], p = `(a, b)` gives [a, b, q] and p = `_` gives [_, _, q]. For the
// constant head 3, p = 3 gives [q] and p = 4 gives none.
std::optional<initial_row> matcher_opt(const head& h0, const simple_view& p0,
                                       const initial_row& rest) {
  // Without all labels on both sides, `{x = a}` and `{y = b}` would each count one label, and
  // arguments of different fields would line up.
  const head h = expand_record_head(h0);
  // An any head tests nothing and has no arguments, so the column is dropped whatever p is.
  if (h.pat_desc.kind == head_kind::Any) return rest;
  const simple_view p = expand_record_simple(p0);
  auto [ph, args] = Patterns::deconstruct(p);
  auto yes = [&](const Patterns::pattern_list& front) {
    std::vector<const pattern*> out(front.begin(), front.end());
    out.insert(out.end(), rest.begin(), rest.end());
    return out;
  };
  const Patterns::head_desc& d = h.pat_desc;
  const Patterns::head_desc& e = ph.pat_desc;
  // A wildcard has no arguments of its own, so it is padded to the head's arity to keep the row as
  // long as the others.
  if (e.kind == head_kind::Any) return yes(Patterns::omegas(Patterns::arity(h)));
  if (d.kind != e.kind) return std::nullopt;
  bool ok = false;
  switch (d.kind) {
    case head_kind::Any: ok = true; break;
    // Different extension constructors of equal arity can pass, since they may be equal at run
    // time; success means that p may match, not that it does.
    case head_kind::Construct: ok = Types::may_equal_constr(d.constructor, e.constructor); break;
    case head_kind::Constant: ok = Parmatch::const_compare(*d.constant, *e.constant) == 0; break;
    case head_kind::Tuple:
    case head_kind::Array: ok = d.size == e.size; break;
    case head_kind::Record: ok = d.labels.size() == e.labels.size(); break;
    // The tag is compared as text. has_arg must agree too, or the resulting rows would differ in
    // length.
    case head_kind::Variant: ok = std::string_view(d.tag) == std::string_view(e.tag) && d.has_arg == e.has_arg; break;
    case head_kind::Lazy: ok = true; break;
  }
  if (!ok) return std::nullopt;
  return yes(args);
}

initial_row matcher(const head& h, const simple_view& p, const initial_row& rest) {
  std::optional<initial_row> r = matcher_opt(h, p, rest);
  if (!r) throw NoMatch();
  return std::move(*r);
}

// Reads the first row only, relying on all rows having one length. 0 means either no rows or rows
// without columns.
int64_t ncols(const matrix& m) { return m.empty() ? 0 : static_cast<int64_t>(m.front().size()); }

}  // namespace tavik::Matching
