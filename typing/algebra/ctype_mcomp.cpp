/*
 * Decides whether two types could still turn out equal, and builds on that with support for local
 * type equations and packages. The comparison starts in mcomp or mcomp_for, which make an empty
 * pair set; mcomp_rec compares the heads and hands components to mcomp_walk, which calls back into
 * mcomp_rec with the same set. Failures travel as returned values and become an exception or a
 * trace_failure only at those two entry points. The equation functions share one global pair set
 * and replace the caller's environment. The package functions first complete two constraint lists
 * from each other, then unify them and compare the paths.
 */
#include "tavik/typing/algebra/ctype_mcomp.h"

#include <algorithm>

#include "tavik/parsing/longident.h"
#include "tavik/typing/algebra/ctype_closed.h"
#include "tavik/typing/algebra/ctype_env.h"
#include "tavik/typing/algebra/ctype_expand.h"
#include "tavik/typing/algebra/ctype_generalize.h"
#include "tavik/typing/algebra/ctype_instance.h"
#include "tavik/typing/algebra/ctype_instance_poly.h"
#include "tavik/typing/algebra/ctype_occur.h"
#include "tavik/typing/algebra/ctype_rows.h"
#include "tavik/typing/algebra/ctype_trace.h"
#include "tavik/typing/types/btype.h"
#include "tavik/typing/types/ident.h"
#include "tavik/typing/types/path.h"
#include "tavik/typing/types/types_decls.h"
#include "tavik/typing/types/typing_arena.h"
#include "tavik/utils/exn.h"
#include "tavik/utils/stack_check.h"

namespace tavik::Ctype {

using namespace Types;

namespace {

// Pairs go in with the smaller id first, as order_type_pair gives them, so a lookup has to order
// its pair the same way.
Btype::Node_pairs::t the_unify_eq_set(11);

// The flag is unify_trace: false ends in Incompatible or the caller's chosen exception, true ends
// in a unification failure whatever the caller chose.
const mcomp_failure incompatible{false};
const mcomp_failure unify_failure{true};

// Kinds must agree before the casts below. Three kinds carry data that must agree too; for the
// others the kind alone decides.
bool same_representation(const record_representation* a, const record_representation* b) {
  if (a->kind != b->kind) return false;
  switch (a->kind) {
    case Record_unboxed::kind_v:
      return as<Record_unboxed>(a)->inlined == as<Record_unboxed>(b)->inlined;
    case Record_inlined::kind_v: return as<Record_inlined>(a)->tag == as<Record_inlined>(b)->tag;
    case Record_extension::kind_v:
      return Path::same(as<Record_extension>(a)->path, as<Record_extension>(b)->path);
    default: return true;
  }
}

// Borrows the pair set and the environment of one mcomp_rec call. Because the set is passed on by
// reference, a pair met deep inside one component is known to all later ones.
struct mcomp_walk {
  Btype::Node_pairs::t& pairs;
  const Env::t* env;

  mcomp_outcome rec(type_expr* t1, type_expr* t2) { return mcomp_rec(pairs, env, t1, t2); }

  // Compares position by position and stops at the first failure, which is returned unchanged so
  // that its flag survives. Lists of different length are incompatible before any element is
  // looked at.
  mcomp_outcome list(std::span<type_expr* const> tl1, std::span<type_expr* const> tl2) {
    if (tl1.size() != tl2.size()) return incompatible;
    for (size_t i = 0; i < tl1.size(); ++i)
      if (mcomp_outcome r = rec(tl1[i], tl2[i]); r.failed()) return r;
    return {};
  }

  // Only a public method against an absent one is a clash; every other combination, such as two
  // public kinds or an undecided one, is compatible.
  static mcomp_outcome kinds(const field_kind* k1, const field_kind* k2) {
    field_kind_view v1 = field_kind_repr(k1), v2 = field_kind_repr(k2);
    if ((v1 == field_kind_view::Fpublic && v2 == field_kind_view::Fabsent) ||
        (v1 == field_kind_view::Fabsent && v2 == field_kind_view::Fpublic))
      return incompatible;
    return {};
  }

  // Takes the field chains of two objects, or two Tfield nodes directly. Methods on both sides are
  // compared by kind and then type; methods on one side only matter when the other side can't
  // grow.
  mcomp_outcome fields(type_expr* t1, type_expr* t2) {
    // Open objects may still get any method: compatible.
    if (!concrete_object(t1) || !concrete_object(t2)) return {};
    auto [fields1, rest1] = flatten_fields(t1);
    auto [fields2, rest2] = flatten_fields(t2);
    auto [common, miss1, miss2] = associate_fields(fields1, fields2);
    // The rests go first: what follows the last method must itself be compatible, whatever the
    // methods are.
    if (mcomp_outcome r = rec(rest1, rest2); r.failed()) return r;
    auto has_public = [](const std::vector<field>& fs) {
      return std::any_of(fs.begin(), fs.end(), [](const field& f) {
        return field_kind_repr(std::get<1>(f)) == field_kind_view::Fpublic;
      });
    };
    // A public method missing on the other side is a clash only if that side's row ends in Tnil,
    // that is, has no room for more. A method that is not public may still turn out absent, so it
    // doesn't count.
    if (has_public(miss1) && get_desc(object_row(t2))->kind == Tnil::kind_v) return incompatible;
    if (has_public(miss2) && get_desc(object_row(t1))->kind == Tnil::kind_v) return incompatible;
    for (const field_pair& p : common) {
      if (mcomp_outcome r = kinds(std::get<1>(p), std::get<3>(p)); r.failed()) return r;
      if (mcomp_outcome r = rec(std::get<2>(p), std::get<4>(p)); r.failed()) return r;
    }
    return {};
  }

  // Tags found in only one row are checked against the closedness of the other, then shared tags
  // are compared pairwise. Two Row_either entries for a shared tag match no branch below and are
  // compatible.
  mcomp_outcome row(const row_desc* row1, const row_desc* row2) {
    arena_list<row_field_entry> f1 = row_fields(row1), f2 = row_fields(row2);
    auto [r1, r2, common] =
        merge_row_fields(std::span(f1.begin(), f1.size()), std::span(f2.begin(), f2.size()));
    auto has_present = [](const std::vector<row_field_entry>& fs) {
      return std::any_of(fs.begin(), fs.end(), [](const row_field_entry& e) {
        return std::holds_alternative<Row_present>(row_field_repr(e.second));
      });
    };
    // A closed row can't gain a tag. If row1 is closed and holds only A while row2 has B present,
    // B lands in r2 and the rows are incompatible; if B were merely Row_either it could still
    // disappear, and the rows would pass.
    if ((row_closed(row1) && has_present(r2)) || (row_closed(row2) && has_present(r1)))
      return incompatible;
    for (const row_field_pair& p : common) {
      row_field_view v1 = row_field_repr(std::get<1>(p)), v2 = row_field_repr(std::get<2>(p));
      auto* p1 = std::get_if<Row_present>(&v1);
      auto* p2 = std::get_if<Row_present>(&v2);
      auto* e1 = std::get_if<Row_either>(&v1);
      auto* e2 = std::get_if<Row_either>(&v2);
      bool a1 = std::holds_alternative<Row_absent>(v1), a2 = std::holds_alternative<Row_absent>(v2);
      // A present tag without argument needs the same on the other side: it clashes with a present
      // tag that has a type, with a Row_either that is not constant, and with an absent tag.
      if (p1 && !p1->type) {
        if ((p2 && p2->type) || (e2 && !e2->is_constant) || a2) return incompatible;
      } else if (p1 && p1->type) {
        if ((p2 && !p2->type) || (e2 && e2->is_constant) || a2) return incompatible;
        if (p2) {
          if (mcomp_outcome r = rec(*p1->type, *p2->type); r.failed()) return r;
        } else if (e2) {
          // Every argument type listed for the undecided tag has to be compatible with the present
          // one, not just one of them.
          for (type_expr* t : e2->arg_types)
            if (mcomp_outcome r = rec(*p1->type, t); r.failed()) return r;
        }
      } else if (p2 && !p2->type) {
        // Here p1 is null, since both of its cases were taken above, so only Row_either and
        // Row_absent are left to test on the first side.
        if ((e1 && !e1->is_constant) || a1) return incompatible;
      } else if (p2 && p2->type) {
        if ((e1 && e1->is_constant) || a1) return incompatible;
        if (e1)
          for (type_expr* t : e1->arg_types)
            if (mcomp_outcome r = rec(*p2->type, t); r.failed()) return r;
      }
    }
    return {};
  }

  // Two missing types agree, two given types are compared, and a type on one side only is
  // incompatible. Used for the result types of constructors.
  mcomp_outcome type_option(std::optional<type_expr*> t1, std::optional<type_expr*> t2) {
    if (!t1 && !t2) return {};
    if (t1 && t2) return rec(*t1, *t2);
    return incompatible;
  }

  // Labels are matched by position, so the same labels in another order are incompatible. The
  // types are compared before names and mutability, so a failure from the types is the one
  // reported when both differ.
  mcomp_outcome record_description(arena_list<const label_declaration*> l1,
                                   arena_list<const label_declaration*> l2) {
    if (l1.size() != l2.size()) return incompatible;
    for (size_t i = 0; i < l1.size(); ++i) {
      if (mcomp_outcome r = rec(l1[i]->ld_type, l2[i]->ld_type); r.failed()) return r;
      if (Ident::name(l1[i]->ld_id) != Ident::name(l2[i]->ld_id) ||
          l1[i]->ld_mutable != l2[i]->ld_mutable)
        return incompatible;
    }
    return {};
  }

  // Constructors are matched by position, like labels: result type first, then arguments, then
  // name.
  mcomp_outcome variant_description(arena_list<const constructor_declaration*> c1,
                                    arena_list<const constructor_declaration*> c2) {
    if (c1.size() != c2.size()) return incompatible;
    for (size_t i = 0; i < c1.size(); ++i) {
      if (mcomp_outcome r = type_option(c1[i]->cd_res, c2[i]->cd_res); r.failed()) return r;
      const constructor_arguments* a1 = c1[i]->cd_args;
      const constructor_arguments* a2 = c2[i]->cd_args;
      // Guards the casts below: past this point both sides are tuples or both are inline records.
      if (a1->kind != a2->kind) return incompatible;
      mcomp_outcome r =
          a1->kind == Args_tuple::kind_v
              ? list(as<Args_tuple>(a1)->types, as<Args_tuple>(a2)->types)
              : record_description(as<Args_record>(a1)->labels, as<Args_record>(a2)->labels);
      if (r.failed()) return r;
      if (Ident::name(c1[i]->cd_id) != Ident::name(c2[i]->cd_id)) return incompatible;
    }
    return {};
  }

  // Compares two constructor applications by their declarations. Under compatible paths only
  // arguments matter; under different paths the outcome depends on whether either name could be an
  // alias and on the kinds of the two declarations.
  mcomp_outcome type_decl(const Path::t* p1, const Path::t* p2, arena_list<type_expr*> tl1,
                          arena_list<type_expr*> tl2) {
    const type_declaration* decl1 = env_needs::find_type(p1, env);
    const type_declaration* decl2 = env_needs::find_type(p2, env);
    if (compatible_paths(p1, p2)) {
      // Only injective parameters are compared, because different arguments in another position
      // can still give equal types. With two parameters of which just the first is injective,
      // tl1[0] and tl2[0] are compared and the second pair is ignored.
      for (size_t i = 0; i < tl1.size() && i < tl2.size(); ++i) {
        // Without a declaration or a variance entry the parameter counts as not injective, so
        // nothing is compared for it.
        bool inj = decl1 && i < decl1->type_variance.size() &&
                   Variance::mem(Variance::Flag_inj, decl1->type_variance[i]);
        if (inj)
          if (mcomp_outcome r = rec(tl1[i], tl2[i]); r.failed()) return r;
      }
      return {};
    }
    if (!decl1 || !decl2) return {};  // not found: compatible
    bool na1 = non_aliasable(p1, decl1), na2 = non_aliasable(p2, decl2);
    // Two different paths that can't be aliases name distinct types. Past this test at least one
    // of the two may still be an alias.
    if (na1 && na2) return incompatible;
    const type_kind* k1 = decl1->type_kind;
    const type_kind* k2 = decl2->type_kind;
    if (k1->kind == Type_record::kind_v && k2->kind == Type_record::kind_v) {
      auto* r1 = as<Type_record>(k1);
      auto* r2 = as<Type_record>(k2);
      // Under different paths, records are compatible only if representation, arguments and labels
      // all agree. The arguments go first, so their failure is the one returned.
      if (same_representation(r1->repr, r2->repr)) {
        if (mcomp_outcome r = list(tl1, tl2); r.failed()) return r;
        return record_description(r1->labels, r2->labels);
      }
      return incompatible;
    }
    if (k1->kind == Type_variant::kind_v && k2->kind == Type_variant::kind_v) {
      auto* v1 = as<Type_variant>(k1);
      auto* v2 = as<Type_variant>(k2);
      if (v1->repr == v2->repr) {
        if (mcomp_outcome r = list(tl1, tl2); r.failed()) return r;
        return variant_description(v1->cstrs, v2->cstrs);
      }
      return incompatible;
    }
    if (k1->kind == Type_open::kind_v && k2->kind == Type_open::kind_v) return list(tl1, tl2);
    if (k1->kind == Type_abstract::kind_v && k2->kind == Type_abstract::kind_v) return {};
    // An abstract type that may be an alias can stand for anything, so it is compatible with any
    // kind. An abstract type that can't be one, set against a record, variant or open type, falls
    // through to incompatible.
    if (k1->kind == Type_abstract::kind_v && !na1) return {};
    if (k2->kind == Type_abstract::kind_v && !na2) return {};
    return incompatible;
  }
};

bool is_datatype_kind(const type_declaration* decl) {
  type_kind::kind_t k = decl->type_kind->kind;
  return k == Type_record::kind_v || k == Type_variant::kind_v || k == Type_open::kind_v;
}

}  // namespace

namespace detail {
// The kind is compared as well as the name, so two labels that share a name but differ in kind are
// different.
bool same_label(const Asttypes::arg_label* l1, const Asttypes::arg_label* l2) {
  return l1->kind == l2->kind && Btype::label_name(l1) == Btype::label_name(l2);
}
}  // namespace detail

// ---- Compatibility ----

mcomp_outcome mcomp_rec(Btype::Node_pairs::t& pairs, const Env::t* env, type_expr* t1,
                        type_expr* t2) {
  // The recursion is as deep as the types are, so the stack is checked on each entry.
  check_stack();
  if (eq_type(t1, t2)) return {};
  const type_desc* d1 = get_desc(t1);
  const type_desc* d2 = get_desc(t2);
  // A variable can become anything. Testing it here, and equal constant constructors next, saves
  // expanding the heads.
  if (d1->kind == Tvar::kind_v || d2->kind == Tvar::kind_v) return {};
  if (auto* c1 = dyn_as<Tconstr>(d1))
    if (auto* c2 = dyn_as<Tconstr>(d2))
      if (c1->args.empty() && c2->args.empty() && Path::same(c1->path, c2->path)) return {};
  type_expr* t1x = expand_head_opt(env, t1);
  type_expr* t2x = expand_head_opt(env, t2);
  if (eq_type(t1x, t2x)) return {};
  // A pair already in the set is either being compared further up or has passed, since a failure
  // ends the whole walk. It has to be added before its components are visited, or a cyclic type
  // would recurse without end.
  if (Btype::mem(pairs, t1x, t2x)) return {};
  Btype::Node_pairs::add(pairs, t1x, t2x);
  mcomp_walk w{pairs, env};
  // The descriptions are read again because expansion may have replaced either head, even by a
  // variable, which is why Tvar is tested a second time.
  d1 = get_desc(t1x);
  d2 = get_desc(t2x);
  using K = type_desc::kind_t;
  K k1 = d1->kind, k2 = d2->kind;
  if (k1 == K::Tvar || k2 == K::Tvar) return {};
  if (k1 == K::Tarrow && k2 == K::Tarrow) {
    auto* a1 = as<Tarrow>(d1);
    auto* a2 = as<Tarrow>(d2);
    // Different labels are tolerated as long as neither is optional. If they differ and one is
    // optional, no later case applies to two arrows and the final return makes them incompatible.
    if (detail::same_label(a1->label, a2->label) ||
        (!Btype::is_optional(a1->label) && !Btype::is_optional(a2->label))) {
      if (mcomp_outcome r = w.rec(a1->arg, a2->arg); r.failed()) return r;
      return w.rec(a1->res, a2->res);
    }
  }
  if (k1 == K::Ttuple && k2 == K::Ttuple)
    return w.list(as<Ttuple>(d1)->types, as<Ttuple>(d2)->types);
  if (k1 == K::Tconstr && k2 == K::Tconstr) {
    auto* c1 = as<Tconstr>(d1);
    auto* c2 = as<Tconstr>(d2);
    return w.type_decl(c1->path, c2->path, c1->args, c2->args);
  }
  if (k1 == K::Tobject && k2 == K::Tobject)
    return w.fields(as<Tobject>(d1)->fields, as<Tobject>(d2)->fields);
  if (k1 == K::Tfield && k2 == K::Tfield) return w.fields(t1x, t2x);
  if (k1 == K::Tvariant && k2 == K::Tvariant)
    return w.row(as<Tvariant>(d1)->row, as<Tvariant>(d2)->row);
  if (k1 == K::Tnil && k2 == K::Tnil) return {};
  // Relies on univar_pairs holding the binders crossed so far, which the Tpoly case below passes
  // to enter_poly.
  if (k1 == K::Tunivar && k2 == K::Tunivar) {
    if (unify_univar(t1x, t2x, univar_pairs)) return {};
    return incompatible;
  }
  if (k1 == K::Tpoly && k2 == K::Tpoly) {
    auto* p1 = as<Tpoly>(d1);
    auto* p2 = as<Tpoly>(d2);
    if (p1->univars.empty() && p2->univars.empty()) return w.rec(p1->body, p2->body);
    // The outer result tells whether the two lists of variables could be paired; failing that, the
    // types are incompatible. Otherwise the result of the bodies is handed on as it is, with its
    // own flag.
    auto r = enter_poly(env, univar_pairs, p1->body, p1->univars, p2->body, p2->univars,
                        [&](type_expr* b1, type_expr* b2) { return w.rec(b1, b2); });
    if (r.failed()) return incompatible;
    return std::move(r.value());
  }
  // The contents of packages are not examined; any two are taken as compatible.
  if (k1 == K::Tpackage && k2 == K::Tpackage) return {};
  auto constant_constr = [](const type_desc* d) {
    auto* c = dyn_as<Tconstr>(d);
    return c && c->args.empty();
  };
  // Two constructors have returned above, so the other side has a different head here. This is the
  // case that reports a unification failure instead of plain incompatibility, and it must be
  // tested before the constructor case below, which could accept the pair.
  if (constant_constr(d1) && has_injective_univars(env, t2x)) return unify_failure;
  if (constant_constr(d2) && has_injective_univars(env, t1x)) return unify_failure;
  // Exactly one side is a constructor here. A record, variant or open type, or one that can't be
  // an alias, never equals a tuple or an arrow; an abstract type that may be an alias still can,
  // and so can a path with no declaration.
  if (k1 == K::Tconstr || k2 == K::Tconstr) {
    const Path::t* p = k1 == K::Tconstr ? as<Tconstr>(d1)->path : as<Tconstr>(d2)->path;
    const type_declaration* decl = env_needs::find_type(p, env);
    if (!decl) return {};
    if (non_aliasable(p, decl) || is_datatype_kind(decl)) return incompatible;
    return {};
  }
  return incompatible;
}

// Throws Unify_trace for a flagged failure and Incompatible for any other; returns normally when
// the types are compatible.
void mcomp(const Env::t* env, type_expr* t1, type_expr* t2) {
  Btype::Node_pairs::t pairs = Btype::create(4);
  mcomp_outcome r = mcomp_rec(pairs, env, t1, t2);
  if (r.ok()) return;
  if (r.failure().unify_trace) throw Unify_trace(raw_trace());
  throw Incompatible();
}

// The same comparison for callers that take failures as values. The given exn labels the failure
// unless it is flagged, in which case Unify_exn takes its place.
outcome<void, trace_failure> mcomp_for(trace_exn exn, const Env::t* env, type_expr* t1,
                                       type_expr* t2) {
  Btype::Node_pairs::t pairs = Btype::create(4);
  mcomp_outcome r = mcomp_rec(pairs, env, t1, t2);
  if (r.ok()) return {};
  return trace_failure{r.failure().unify_trace ? trace_exn::Unify_exn : exn, raw_trace()};
}

// ---- Probes ----

int find_lowest_level(type_expr* ty) {
  // Starting from generic_level, the result is generic_level when no node lies lower.
  int lowest = Btype::generic_level;
  std::vector<type_expr*> todo{ty};
  while (!todo.empty()) {
    // An explicit stack replaces recursion, so depth is no concern. Shared nodes may be pushed
    // several times; the mark makes all but the first visit a no-op.
    type_expr* t = repr(todo.back());
    todo.pop_back();
    if (!Btype::not_marked_node(t)) continue;
    // The level must be read before the node is marked, since marking is kept in the level field
    // and makes it negative.
    lowest = std::min(lowest, t->level);
    Btype::flip_mark_node(t);
    Btype::iter_type_expr([&](type_expr* s) { todo.push_back(s); }, t);
  }
  // Restores the levels of all nodes marked above; without it later walks would take them for
  // visited.
  Btype::unmark_type(ty);
  return lowest;
}

// An empty result means that the path has no declaration in env, which callers can tell apart from
// any scope value.
std::optional<int> find_expansion_scope(const Env::t* env, const Path::t* p) {
  const type_declaration* decl = env_needs::find_type(p, env);
  if (!decl) return std::nullopt;
  return decl->type_expansion_scope;
}

// ---- Local type equations ----

Btype::Node_pairs::t& unify_eq_set() { return the_unify_eq_set; }

// Gives both orders of a pair one key: nodes with ids 7 and 3 come back as 3, 7 whichever is
// passed first.
std::pair<type_expr*, type_expr*> order_type_pair(type_expr* t1, type_expr* t2) {
  if (get_id(t2) < get_id(t1)) return {t2, t1};
  return {t1, t2};
}

void add_type_equality(type_expr* t1, type_expr* t2) {
  auto [a, b] = order_type_pair(t1, t2);
  Btype::Node_pairs::add(the_unify_eq_set, a, b);
}

// Makes source an abbreviation of destination by replacing *env with an extended environment. In
// the two early returns *env stays as it was and no equation is added.
void add_gadt_equation(const Env::t** env, const Path::t* source, type_expr* destination) {
  if (has_free_univars(*env, destination)) {
    occur_univar(*env, destination, true);
    return;
  }
  if (!local_non_recursive_abbrev(*env, source, destination)) return;
  // The declaration gets a copy, so it doesn't share its nodes with the type being unified.
  type_expr* copy = duplicate_type(destination);
  // The equation gets the later of the two scopes: a path of scope 5 with the equations level at 8
  // gives 8.
  int scope = std::max<int>(static_cast<int>(Path::scope(source)), get_gadt_equations_level());
  const type_declaration* decl = new_local_type(Location::none, std::pair{copy, scope});
  *env = env_needs::add_local_type(source, decl, *env);
  // Expansions remembered from before the equation don't know about it, so they are dropped once
  // the environment has changed.
  Btype::cleanup_abbrev();
}

// ---- Packages ----

bool eq_package_path(const Env::t* env, const Path::t* p1, const Path::t* p2) {
  return Path::same(p1, p2) ||
         Path::same(normalize_package_path(env, p1), normalize_package_path(env, p2));
}

// Puts prefix in front of the leftmost name: t becomes Pkg.t and M.t becomes Pkg.M.t. In an
// application only the functor is prefixed, so F(X).t becomes Pkg.F(X).t with X untouched.
const Longident::t* concat_longident(const Longident::t* prefix, const Longident::t* lid) {
  Arena& a = Typing_arena::current();
  switch (lid->kind) {
    case Longident::Lid_simple::kind_v:
      return a.make(
          Longident::Lid_dot{.prefix = prefix, .name = as<Longident::Lid_simple>(lid)->name});
    case Longident::Lid_dot::kind_v: {
      auto* d = as<Longident::Lid_dot>(lid);
      return a.make(
          Longident::Lid_dot{.prefix = concat_longident(prefix, d->prefix), .name = d->name});
    }
    case Longident::Lid_apply::kind_v: {
      auto* ap = as<Longident::Lid_apply>(lid);
      return a.make(Longident::Lid_apply{.functor = concat_longident(prefix, ap->functor),
                                         .argument = ap->argument});
    }
  }
  Layout::bad_kind();
}

// A total order: by kind first, then by prefix, then by name, so A.z sorts before B.a. The merge
// in complete_type_list depends on its lists being sorted this way.
int compare_longident(const Longident::t* a, const Longident::t* b) {
  if (a->kind != b->kind) return a->kind < b->kind ? -1 : 1;
  switch (a->kind) {
    case Longident::Lid_simple::kind_v:
      return as<Longident::Lid_simple>(a)->name.view().compare(
          as<Longident::Lid_simple>(b)->name.view());
    case Longident::Lid_dot::kind_v: {
      auto* da = as<Longident::Lid_dot>(a);
      auto* db = as<Longident::Lid_dot>(b);
      if (int c = compare_longident(da->prefix, db->prefix)) return c;
      return da->name.view().compare(db->name.view());
    }
    case Longident::Lid_apply::kind_v: {
      auto* aa = as<Longident::Lid_apply>(a);
      auto* ab = as<Longident::Lid_apply>(b);
      if (int c = compare_longident(aa->functor, ab->functor)) return c;
      return compare_longident(aa->argument, ab->argument);
    }
  }
  Layout::bad_kind();
}

// Rewrites ty so that it no longer mentions id, then brings it to the wanted level.
// Nondep_cannot_erase passes through to the caller when id can't be removed.
type_expr* nondep_instance(const Env::t* env, int level, const Ident::t* id, type_expr* ty) {
  const Ident::t* ids[] = {id};
  type_expr* t = nondep_type_ref(env, std::span<const Ident::t* const>(ids, 1), ty);
  if (level == Btype::generic_level) return duplicate_type(t);
  level_scope at(level);
  return instance(t);
}

// Returns fl2 extended by the names that only fl1 has, with their types read from mty2. It is a
// merge of two sorted lists: for fl1 with a, c and fl2 with b, a is looked up, b is copied, c is
// looked up, and the result is a, b, c.
std::optional<package_constraints> complete_type_list(const Env::t* env, package_constraints fl1,
                                                      int lv2, const Types::module_type* mty2,
                                                      package_constraints fl2, bool allow_absent) {
  Arena& a = Typing_arena::current();
  const Ident::t* id2 = Ident::create_local(interned_string("Pkg"));
  // Binding mty2 to a temporary module lets its types be looked up by name as Pkg.n. The module
  // exists only in env2, so id2 must not remain in any type returned.
  const Env::t* env2 = env_needs::add_module(id2, mty2, env);
  const Longident::t* pkg = a.make(Longident::Lid_simple{.name = a.make_string("Pkg")});
  std::vector<std::pair<const Longident::t*, type_expr*>> out;
  size_t i = 0, j = 0;
  while (i < fl1.size()) {
    const Longident::t* n = fl1[i].first;
    // An entry of fl2 that sorts first is copied while n waits for the next round. On equal names
    // fl1 advances as well, so the name appears once, with the type from fl2.
    if (j < fl2.size() && compare_longident(n, fl2[j].first) >= 0) {
      if (compare_longident(n, fl2[j].first) == 0) ++i;
      out.push_back(fl2[j++]);
      continue;
    }
    const type_declaration* decl = env_needs::find_type_by_name(concat_longident(pkg, n), env2);
    if (!decl) {
      if (!allow_absent) return std::nullopt;
      ++i;
      continue;
    }
    bool plain = decl->type_arity == 0 && decl->type_kind->kind == Type_abstract::kind_v &&
                 decl->type_private == Asttypes::private_flag::Public;
    // A type with parameters, a datatype or a private type can't be a constraint; this fails even
    // with allow_absent, which only forgives missing declarations, missing manifests and types
    // that can't leave Pkg.
    if (!plain) return std::nullopt;
    if (!decl->type_manifest) {
      if (!allow_absent) return std::nullopt;
      ++i;
      continue;
    }
    try {
      out.emplace_back(n, nondep_instance(env2, lv2, id2, *decl->type_manifest));
    } catch (const Nondep_cannot_erase&) {
      if (!allow_absent) return std::nullopt;
    }
    ++i;
  }
  // Whatever is left of fl2 sorts after every name of fl1.
  out.insert(out.end(), fl2.begin() + j, fl2.end());
  return a.make_list(out);
}

// Returns false when the packages don't match and a failure when their constraint types don't
// unify. With fl1 naming a and fl2 naming b, each list is completed with the other's name, so that
// the two can be unified by position.
outcome<bool, trace_failure> unify_package(const Env::t* env, list_unifier unify_list, int lv1,
                                           const Path::t* p1, package_constraints fl1, int lv2,
                                           const Path::t* p2, package_constraints fl2) {
  Arena& a = Typing_arena::current();
  std::optional<package_constraints> ntl2 =
      complete_type_list(env, fl1, lv2, a.make(Mty_ident{.path = p2}), fl2);
  if (!ntl2) return false;
  std::optional<package_constraints> ntl1 =
      complete_type_list(env, fl2, lv1, a.make(Mty_ident{.path = p1}), fl1);
  if (!ntl1) return false;
  auto types = [&](package_constraints l) {
    std::vector<type_expr*> ts;
    for (const auto& c : l) ts.push_back(c.second);
    return a.make_list(ts);
  };
  // Unification comes before the comparison of paths, so the subtype checks below see the
  // constraint types as unification leaves them.
  if (outcome<void, trace_failure> r = unify_list(types(*ntl1), types(*ntl2)); r.failed())
    return std::move(r.failure());
  if (eq_package_path(env, p1, p2)) return true;
  // Different paths are accepted only if each package is a subtype of the other; one direction
  // would not make them equal.
  return package_subtype_ref(env, p1, fl1, p2, fl2) && package_subtype_ref(env, p2, fl2, p1, fl1);
}

}  // namespace tavik::Ctype
