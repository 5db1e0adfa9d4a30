/*
 * Inspects and rebuilds typed patterns by dispatching on the kind of a pattern's description. The
 * two shallow functions know the children of each form; deep iteration, search, variable
 * collection and renaming recurse through them and treat apart just the forms that need it. No
 * pattern is changed in place: a transformation copies a node, swaps its description and allocates
 * the copy in the typing arena, so old and new trees share what was not rebuilt. The collectors
 * all rest on iter_bound_idents, which alone fixes the order of variables.
 */
#include "tavik/typing/typedtree/typedtree_patterns.h"

#include <algorithm>

#include "tavik/typing/types/ident.h"
#include "tavik/typing/types/typing_arena.h"
#include "tavik/utils/exn.h"

namespace tavik::Typedtree {

namespace {

using Typing_arena::make;

// p with another description, every other field kept.
const pattern* with_desc(const pattern* p, const pattern_desc* d) {
  // The copy is shallow: type, environment, extras and attributes are the ones p holds, and p
  // itself stays valid for other trees that point to it.
  pattern n = *p;
  n.pat_desc = d;
  return make(std::move(n));
}

const Ident::t* find_renamed(renaming env, const Ident::t* id) {
  // A linear scan that stops at the first match: with x to a, then x to b, the result for x is a.
  // Null is the answer for "no binding", so a null target in env would read as not renamed.
  for (const auto& [from, to] : env)
    if (Ident::structurally_equal(from, id)) return to;
  return nullptr;
}

// The shallow iterator cannot be stopped from inside its callback. Once found is set, the
// remaining siblings are still handed over but no longer searched, so f is not called again after
// its first true.
bool exists_in(pattern_predicate f, const pattern* p) {
  if (f(p)) return true;
  bool found = false;
  shallow_iter_pattern_desc(
      [&](const pattern* q) {
        if (!found) found = exists_in(f, q);
      },
      p->pat_desc);
  return found;
}

}  // namespace

// ---- Categories ----

const pattern* as_computation_pattern(const pattern* p) {
  // Extras and attributes stay on the inner pattern alone; copying them to the wrapper would make
  // them appear twice in the tree.
  return make(pattern{.pat_desc = make(Tpat_value{.pat = p}),
                      .pat_loc = p->pat_loc,
                      .pat_extra = {},
                      .pat_type = p->pat_type,
                      .pat_env = p->pat_env,
                      .pat_attributes = {}});
}

pattern_category classify_pattern_desc(const pattern_desc* d) {
  switch (d->kind) {
    case Tpat_value::kind_v:
    case Tpat_exception::kind_v: return pattern_category::Computation;
    // Only or-patterns need recursion, since every other kind settles its category by itself. For
    // `A | exception E` under one or-pattern with unwrapped A, the sides give Value and
    // Computation and the assertion fails.
    case Tpat_or::kind_v: {
      auto* o = as<Tpat_or>(d);
      pattern_category left = classify_pattern(o->left);
      // A tree built by the typer never mixes the categories; a damaged one must not pass.
      TAVIK_ASSERT(classify_pattern(o->right) == left);
      return left;
    }
    case Tpat_any::kind_v:
    case Tpat_var::kind_v:
    case Tpat_alias::kind_v:
    case Tpat_constant::kind_v:
    case Tpat_tuple::kind_v:
    case Tpat_construct::kind_v:
    case Tpat_variant::kind_v:
    case Tpat_record::kind_v:
    case Tpat_array::kind_v:
    case Tpat_lazy::kind_v: return pattern_category::Value;
  }
  Layout::bad_kind();
}

pattern_category classify_pattern(const pattern* p) { return classify_pattern_desc(p->pat_desc); }

// ---- Immediate sub-patterns ----

void shallow_iter_pattern_desc(pattern_action f, const pattern_desc* d) {
  switch (d->kind) {
    case Tpat_any::kind_v:
    case Tpat_var::kind_v:
    case Tpat_constant::kind_v: return;
    case Tpat_alias::kind_v: return f(as<Tpat_alias>(d)->pat);
    case Tpat_tuple::kind_v:
      for (const pattern* p : as<Tpat_tuple>(d)->pats) f(p);
      return;
    case Tpat_array::kind_v:
      for (const pattern* p : as<Tpat_array>(d)->pats) f(p);
      return;
    case Tpat_construct::kind_v:
      for (const pattern* p : as<Tpat_construct>(d)->args) f(p);
      return;
    case Tpat_variant::kind_v:
      if (auto arg = as<Tpat_variant>(d)->arg) f(*arg);
      return;
    case Tpat_record::kind_v:
      for (const auto& field : as<Tpat_record>(d)->fields) f(std::get<2>(field));
      return;
    case Tpat_lazy::kind_v: return f(as<Tpat_lazy>(d)->pat);
    case Tpat_value::kind_v: return f(as<Tpat_value>(d)->pat);
    case Tpat_exception::kind_v: return f(as<Tpat_exception>(d)->pat);
    case Tpat_or::kind_v: {
      auto* o = as<Tpat_or>(d);
      f(o->left);
      f(o->right);
      return;
    }
  }
  Layout::bad_kind();
}

// A form with sub-patterns gets a new node even when f returns its argument unchanged, so
// comparing the result with d does not tell whether f changed anything.
const pattern_desc* shallow_map_pattern_desc(pattern_transformation f, const pattern_desc* d) {
  auto each = [&](const arena_list<const pattern*>& ps) {
    return Typing_arena::current().map_list(ps, f);
  };
  switch (d->kind) {
    case Tpat_any::kind_v:
    case Tpat_var::kind_v:
    case Tpat_constant::kind_v: return d;
    case Tpat_alias::kind_v: {
      Tpat_alias n = *as<Tpat_alias>(d);
      n.pat = f(n.pat);
      return make(std::move(n));
    }
    case Tpat_tuple::kind_v: {
      Tpat_tuple n = *as<Tpat_tuple>(d);
      n.pats = each(n.pats);
      return make(std::move(n));
    }
    case Tpat_array::kind_v: {
      Tpat_array n = *as<Tpat_array>(d);
      n.pats = each(n.pats);
      return make(std::move(n));
    }
    case Tpat_construct::kind_v: {
      Tpat_construct n = *as<Tpat_construct>(d);
      n.args = each(n.args);
      return make(std::move(n));
    }
    case Tpat_variant::kind_v: {
      // A variant without an argument counts as a leaf here. The test must come before the copy,
      // because `*n.arg` below needs a value.
      if (!as<Tpat_variant>(d)->arg) return d;
      // The row cell stays shared with the original.
      Tpat_variant n = *as<Tpat_variant>(d);
      n.arg = f(*n.arg);
      return make(std::move(n));
    }
    case Tpat_record::kind_v: {
      Tpat_record n = *as<Tpat_record>(d);
      n.fields = Typing_arena::current().map_list(n.fields, [&](const auto& field) {
        auto [lid, label, p] = field;
        return std::tuple{lid, label, f(p)};
      });
      return make(std::move(n));
    }
    case Tpat_lazy::kind_v: {
      Tpat_lazy n = *as<Tpat_lazy>(d);
      n.pat = f(n.pat);
      return make(std::move(n));
    }
    case Tpat_value::kind_v: {
      Tpat_value n = *as<Tpat_value>(d);
      n.pat = f(n.pat);
      return make(std::move(n));
    }
    case Tpat_exception::kind_v: {
      Tpat_exception n = *as<Tpat_exception>(d);
      n.pat = f(n.pat);
      return make(std::move(n));
    }
    case Tpat_or::kind_v: {
      Tpat_or n = *as<Tpat_or>(d);
      // The right side goes first, the opposite of shallow_iter_pattern_desc. The order shows
      // whenever f has side effects, such as drawing fresh names or reporting errors, so it must
      // not be swapped casually.
      n.right = f(n.right);
      n.left = f(n.left);
      return make(std::move(n));
    }
  }
  Layout::bad_kind();
}

// ---- Deep traversal ----

void iter_general_pattern(pattern_action f, const pattern* p) {
  f(p);
  shallow_iter_pattern_desc([&](const pattern* q) { iter_general_pattern(f, q); }, p->pat_desc);
}

void iter_pattern(pattern_action f, const pattern* p) {
  iter_general_pattern(
      [&](const pattern* q) {
        // The filter guards only the call of f. The walk itself is the general one, so value
        // patterns below `Tpat_value` or `exception` are still reached.
        if (classify_pattern(q) == pattern_category::Value) f(q);
      },
      p);
}

bool exists_general_pattern(pattern_predicate f, const pattern* p) { return exists_in(f, p); }

bool exists_pattern(pattern_predicate f, const pattern* p) {
  // A computation pattern answers false without calling f, and false makes exists_in go on to its
  // children.
  return exists_in(
      [&](const pattern* q) { return classify_pattern(q) == pattern_category::Value && f(q); }, p);
}

// ---- Bound variables ----

void iter_bound_idents(function_ref<void(const bound_ident&)> f, const pattern* p) {
  switch (p->pat_desc->kind) {
    case Tpat_var::kind_v: {
      auto* v = as<Tpat_var>(p->pat_desc);
      return f(bound_ident{v->id, v->name, p->pat_type});
    }
    case Tpat_alias::kind_v: {
      auto* a = as<Tpat_alias>(p->pat_desc);
      // The inner pattern comes first: `(x, y) as z` yields x, y, z. The alias is reported with
      // the type of the whole aliased pattern.
      iter_bound_idents(f, a->pat);
      return f(bound_ident{a->id, a->name, p->pat_type});
    }
    // Both sides bind the same variables.
    case Tpat_or::kind_v: return iter_bound_idents(f, as<Tpat_or>(p->pat_desc)->left);
    default:
      shallow_iter_pattern_desc([&](const pattern* q) { iter_bound_idents(f, q); }, p->pat_desc);
  }
}

std::vector<bound_ident> rev_pat_bound_idents_full(const pattern* p) {
  std::vector<bound_ident> l = pat_bound_idents_full(p);
  std::reverse(l.begin(), l.end());
  return l;
}

std::vector<bound_ident> pat_bound_idents_full(const pattern* p) {
  std::vector<bound_ident> l;
  iter_bound_idents([&](const bound_ident& b) { l.push_back(b); }, p);
  return l;
}

std::vector<const Ident::t*> rev_only_idents(const std::vector<bound_ident>& l) {
  std::vector<const Ident::t*> ids;
  ids.reserve(l.size());
  for (auto it = l.rbegin(); it != l.rend(); ++it) ids.push_back(it->id);
  return ids;
}

std::vector<const Ident::t*> pat_bound_idents(const pattern* p) {
  // The two reversals cancel out: variables a, b are collected as a, b, reversed to b, a, and read
  // last first into a, b again. let_bound_idents works the same way.
  return rev_only_idents(rev_pat_bound_idents_full(p));
}

std::vector<bound_ident> rev_let_bound_idents_full(const arena_list<const value_binding*>& vbs) {
  std::vector<bound_ident> l = let_bound_idents_full(vbs);
  std::reverse(l.begin(), l.end());
  return l;
}

std::vector<bound_ident> let_bound_idents_full(const arena_list<const value_binding*>& vbs) {
  std::vector<bound_ident> l;
  for (const value_binding* vb : vbs)
    iter_bound_idents([&](const bound_ident& b) { l.push_back(b); }, vb->vb_pat);
  return l;
}

std::vector<const Ident::t*> let_bound_idents(const arena_list<const value_binding*>& vbs) {
  return rev_only_idents(rev_let_bound_idents_full(vbs));
}

// ---- Renaming ----

const Ident::t* alpha_var(renaming env, const Ident::t* id) {
  // Unlike alpha_pat, which turns a missing binding into a wildcard, this lookup treats it as an
  // error, so callers must expect the exception.
  if (const Ident::t* to = find_renamed(env, id)) return to;
  throw Not_found();
}

const pattern* alpha_pat(renaming env, const pattern* p) {
  switch (p->pat_desc->kind) {
    case Tpat_var::kind_v: {
      auto* v = as<Tpat_var>(p->pat_desc);
      const Ident::t* to = find_renamed(env, v->id);
      if (!to) return with_desc(p, constant_node<Tpat_any>());
      return with_desc(p, make(Tpat_var{.id = to, .name = v->name}));
    }
    case Tpat_alias::kind_v: {
      auto* a = as<Tpat_alias>(p->pat_desc);
      // The inner pattern is renamed before the alias is looked up, because it is the result when
      // the alias goes. In that case the alias node's own location, extras and attributes go with
      // it.
      const pattern* inner = alpha_pat(env, a->pat);
      const Ident::t* to = find_renamed(env, a->id);
      if (!to) return inner;
      return with_desc(p, make(Tpat_alias{.pat = inner, .id = to, .name = a->name}));
    }
    default:
      // Leaves such as constants keep their description but still get a new pattern node. Both
      // sides of an or-pattern are renamed with the same env, so they go on binding the same
      // variables.
      return with_desc(p, shallow_map_pattern_desc(
                              [&](const pattern* q) { return alpha_pat(env, q); }, p->pat_desc));
  }
}

// ---- Splitting ----

std::pair<std::optional<const pattern*>, std::optional<const pattern*>> split_pattern(
    const pattern* cp) {
  switch (cp->pat_desc->kind) {
    case Tpat_value::kind_v: return {as<Tpat_value>(cp->pat_desc)->pat, std::nullopt};
    case Tpat_exception::kind_v: return {std::nullopt, as<Tpat_exception>(cp->pat_desc)->pat};
    case Tpat_or::kind_v: {
      auto* o = as<Tpat_or>(cp->pat_desc);
      // For `(A | exception E) | B` the left side gives A and E, the right side B and nothing.
      // Combining by column gives `A | B` for values and E for exceptions.
      auto [vals1, exns1] = split_pattern(o->left);
      auto [vals2, exns2] = split_pattern(o->right);
      auto combine = [&](std::optional<const pattern*> a,
                         std::optional<const pattern*> b) -> std::optional<const pattern*> {
        // A part present on one side only is passed on as it is, without a new or-pattern. If both
        // sides lack it, b is empty and so is the result.
        if (!a) return b;
        if (!b) return a;
        // The new or-pattern carries no row, whatever cp's description held; only the fields of
        // the pattern around it come from cp.
        return with_desc(cp, make(Tpat_or{.left = *a, .right = *b, .row = std::nullopt}));
      };
      return {combine(vals1, vals2), combine(exns1, exns2)};
    }
    default: break;
  }
  // Only computation patterns split; a value pattern here is a damaged tree.
  TAVIK_ASSERT(false);
  return {};
}

}  // namespace tavik::Typedtree
