/*
 * Computes how each parameter of a type declaration varies and checks this against the
 * annotations. compute_variance walks the types of a definition and collects, per node, the union
 * of the variances it is reached with; compute_variance_type reads the parameters back from that
 * table, checks them on request and completes them with the annotations. compute_variance_decl
 * chooses what is walked and sends constructors with explicit result types through
 * compute_variance_gadt one by one. For groups and classes, `property` hands these steps to
 * Typedecl_properties::compute_property, with the check kept apart from the computation.
 */
#include "tavik/typing/declarations/typedecl_variance.h"

#include <unordered_set>

#include "tavik/typing/algebra/ctype_closed.h"
#include "tavik/typing/algebra/ctype_equal.h"
#include "tavik/typing/algebra/ctype_expand.h"
#include "tavik/typing/env/env.h"
#include "tavik/typing/typedtree/typedtree.h"
#include "tavik/typing/types/ident.h"
#include "tavik/utils/format.h"
#include "tavik/utils/misc_text.h"
#include "tavik/utils/stack_check.h"

namespace tavik::Typedecl_variance {

using namespace Types;
using enum Variance::f;

namespace {

using Typing_arena::arena;

bool is_abstract(const type_declaration* d) { return d->type_kind->kind == Type_abstract::kind_v; }
bool is_open(const type_declaration* d) { return d->type_kind->kind == Type_open::kind_v; }

// The declaration is not changed in place: whoever holds the old pointer goes on seeing the old
// variances.
const type_declaration* with_variance(const type_declaration* d,
                                      const std::vector<Variance::t>& v) {
  type_declaration copy = *d;
  copy.type_variance = arena().make_list(v);
  return arena().make(std::move(copy));
}

// The set an argument of a type constructor is walked with: v reaches the application, d is
// the declared variance of the parameter.
Variance::t argument_variance(Variance::t v, Variance::t d) {
  using Variance::mem;
  // The precise cases come first: an invariant use of an injective parameter, or a use of definite
  // direction of an invariant one, is invariant whatever the signs are.
  bool strict = (mem(Flag_inv, v) && mem(Flag_inj, d)) ||
                ((mem(Flag_pos, v) || mem(Flag_neg, v)) && mem(Flag_inv, d));
  if (strict) return Variance::full;
  // The rule of signs. p holds what d and v share, so equal signs end in the covariant half; n
  // compares d with v turned round, so opposite signs end in the other half. For a contravariant v
  // and a covariant d, p has no direction, n is covariant, and its conjugate makes the result
  // contravariant.
  Variance::t p = Variance::inter(d, v);
  Variance::t n = Variance::inter(d, Variance::conjugate(v));
  Variance::t r = Variance::union_(
      Variance::inter(Variance::covariant, Variance::union_(p, Variance::conjugate(p))),
      Variance::inter(Variance::conjugate(Variance::covariant),
                      Variance::union_(n, Variance::conjugate(n))));
  bool weak = (mem(Flag_may_weak, v) && (mem(Flag_may_pos, d) || mem(Flag_may_neg, d))) ||
              ((mem(Flag_may_pos, v) || mem(Flag_may_neg, v)) && mem(Flag_may_weak, d));
  return Variance::set(Flag_may_weak, weak, r);
}

// (c, n, i) with i kept only for abstract declarations, and no annotation read as both.
variance_triple normalise(const type_declaration* decl, variance_triple t) {
  t.injective = t.injective && is_abstract(decl);
  // An unsigned parameter {false, false} becomes {true, true}: it permits both directions, so the
  // direction test in compute_variance_type cannot fail for it.
  if (!t.covariant && !t.contravariant) t.covariant = t.contravariant = true;
  return t;
}

// Expects a triple that went through normalise: {false, false} would reach the last line and count
// as contravariant.
Variance::t of_annotation(const variance_triple& t) {
  if (t.covariant && t.contravariant) return Variance::full;
  if (t.covariant) return Variance::covariant;
  return Variance::conjugate(Variance::covariant);
}

// Whether ty is determined by the injective parts of the occurrences: a depth-first walk that
// may expand abbreviations whose arguments are not all determined.
struct injectivity_test {
  const Env::t* env;
  const occurrences& m;
  // A persistent set: add yields a new one, so an earlier state can be kept and put back.
  Btype::Node_set::t visited;

  bool check(type_expr* ty) {
    // A loop through the rest of a field and an expansion.
    for (;;) {
      check_stack();
      ty = repr(ty);
      // A node met before counts as determined, which ends the walk on recursive types; the
      // verdict is left to the first visit.
      if (Btype::Node_set::mem(ty, visited)) return true;
      visited = Btype::Node_set::add(ty, visited);
      if (Variance::mem(Flag_inj, get_variance(ty, m))) return true;
      switch (ty->desc->kind) {
        case Tvar::kind_v: return false;
        case Tconstr::kind_v: {
          // Two tries: the arguments as they stand, then the expansion. The marks of a failed try
          // are taken back, because a marked node answers true and would let the second try
          // succeed without looking.
          Btype::Node_set::t after_this = visited;
          if (all_children(ty)) return true;
          visited = after_this;
          type_expr* expanded = Ctype::expand_head_opt(env, ty);
          // Nothing was left to expand, so the undetermined arguments decide.
          if (eq_type(ty, expanded)) return false;
          ty = expanded;
          continue;
        }
        case Tfield::kind_v:
          if (!check(as<Tfield>(ty->desc)->type)) return false;
          ty = as<Tfield>(ty->desc)->rest;
          continue;
        default: return all_children(ty);
      }
    }
  }
  bool all_children(type_expr* ty) {
    // The iteration has no early exit; after the first failure the other children are passed over
    // without a walk.
    bool ok = true;
    Btype::iter_type_expr([&](type_expr* t) { ok = ok && check(t); }, ty);
    return ok;
  }
};

bool memq(type_expr* ty, const std::vector<type_expr*>& l) {
  for (type_expr* t : l)
    if (eq_type(t, ty)) return true;
  return false;
}

// The check of parameters that are not variables: every variable they contain must occur in
// the definition no more variantly than the parameters show.
struct constrained_check {
  // m tells how the definition uses each node, m2 what the parameters that are not variables show
  // when walked with their annotations, and fvl lists the variables inside parameters that are not
  // parameters themselves. These are references, so the tables must outlive the walk.
  const Env::t* env;
  const occurrences& m;
  const occurrences& m2;
  const std::vector<type_expr*>& fvl;
  const Location::t& loc;
  // Shared by all calls on one walk, so a node that occurs in several parts of the definition is
  // checked once.
  Btype::Node_table::t<bool> visited{16};

  void check(type_expr* ty) {
    // A loop along the fields of an object.
    while (ty) ty = check_node(ty);
  }

  // The rest of a field, to check next; nullptr for the other nodes.
  type_expr* check_node(type_expr* ty) {
    check_stack();
    ty = repr(ty);
    if (visited.mem(ty)) return nullptr;
    visited.add(ty, true);
    Variance::t b = get_variance(ty, m);
    Variance::t q = Variance::null;
    {
      // The comparison may touch the types; backtracking afterwards leaves them as they were
      // found.
      Btype::snapshot snap = Btype::snapshot_now();
      m2.iter([&](type_expr* u, Variance::t s) {
        // Nodes are matched by type equality and not by identity, so a `'b list` in the definition
        // is matched by another `'b list` within a parameter. Several matches add up in q.
        fixed_list<type_expr*, 1> l1(ty), l2(u);
        if (Ctype::is_equal(env, false, l1, l2)) q = Variance::union_(q, s);
      });
      Btype::backtrack(snap);
    }
    bool bp = Variance::mem(Flag_may_pos, b), bn = Variance::mem(Flag_may_neg, b);
    bool qp = Variance::mem(Flag_pos, q), qn = Variance::mem(Flag_neg, q);
    bool qi = Variance::mem(Flag_inj, q);
    // Covered as a whole, so its parts need no look. In `type 'a t = 'a constraint 'a = 'b list`
    // the unsigned parameter shows `'b list` in both directions, and the walk stops there without
    // reaching 'b.
    if (!((bp && !qp) || (bn && !qn))) return nullptr;
    if (memq(ty, fvl)) {
      // Without Flag_inj in q the parameters do not determine the variable at all. With it, a
      // direction in q means that the wrong one is shown, and no direction means that none can be
      // deduced.
      variance_error kind = !qi                ? variance_error(Unbound_in_parameters{})
                            : (qp || qn)       ? variance_error(Unreflected_variance{})
                                               : variance_error(Undeducible_variance{});
      throw Error(loc, Variance_mismatch{.kind = kind,
                                         .actual = {bp, bn, false},
                                         .expected = {qp, qn, false}});
    }
    // A node that is not covered may still consist of covered parts: `'b * int` passes if 'b does.
    return Btype::iter_type_expr_but_rest([&](type_expr* t) { check(t); }, ty);
  }
};

}  // namespace

// ---- Errors ----

std::string Error::to_string() const {
  return exn_form("Typedecl_variance.Error", {Exn_arg::opaque(), Exn_arg::opaque()});
}

std::string variance_wording(const variance_triple& v) {
  std::string inj = v.injective ? "injective " : "";
  if (v.covariant && v.contravariant) return inj + "invariant";
  if (v.covariant) return inj + "covariant";
  if (v.contravariant) return inj + "contravariant";
  return inj.empty() ? "unrestricted" : inj;
}

void report_error(Format::formatter& ppf, const error& err) {
  if (std::holds_alternative<Gadt_parameter_unchecked>(err)) {
    Format::fprintf(ppf, "@[%s@ %s@ %s@]", "In this GADT definition,",
                    "the variance of some parameter", "cannot be checked");
    return;
  }
  const auto& m = std::get<Variance_mismatch>(err);
  if (std::holds_alternative<Unbound_in_parameters>(m.kind)) {
    Format::fprintf(ppf, "@[%s@ %s@]", "In this definition, a type variable cannot be deduced",
                    "from the type parameters.");
    return;
  }
  // These three openings leave the box `@[` open and the sentence unfinished; the shared ending
  // below completes both. For position 2 it reads "The 2nd type parameter was expected to be
  // covariant, but it is invariant."
  if (std::holds_alternative<Unreflected_variance>(m.kind)) {
    Format::fprintf(ppf, "@[%s@ %s@ It", "In this definition, a type variable has a variance that",
                    "is not reflected by its occurrence in type parameters.");
  } else if (std::holds_alternative<Undeducible_variance>(m.kind)) {
    Format::fprintf(ppf, "@[%s@ %s@ It", "In this definition, a type variable has a variance that",
                    "cannot be deduced from the type parameters.");
  } else {
    int n = std::get<Unsatisfied_parameter>(m.kind).position;
    Format::fprintf(ppf, "@[%s@ %s@ The %d%s type parameter",
                    "In this definition, expected parameter", "variances are not satisfied.", n,
                    Misc::ordinal_suffix(n));
  }
  Format::fprintf(ppf, " was expected to be %s,@ but it is %s.@]", variance_wording(m.expected),
                  variance_wording(m.actual));
}

// ---- Requirements ----

variance_triple transl_variance(Asttypes::variance v, Asttypes::injectivity i) {
  bool inj = i == Asttypes::injectivity::Injective;
  switch (v) {
    case Asttypes::variance::Covariant: return {true, false, inj};
    case Asttypes::variance::Contravariant: return {false, true, inj};
    // Kept as {false, false} here, not yet read as both: compute_variance_gadt skips unsigned
    // parameters by it, and for a type without a definition compute_variance_decl negates the
    // flags, which would turn {true, true} into no direction.
    case Asttypes::variance::NoVariance: return {false, false, inj};
  }
  Misc::fatal_error("Typedecl_variance.transl_variance");
}

req variance_of_params(const Parsetree::type_parameters& params) {
  req r;
  r.reserve(params.size());
  for (const auto& [ty, annot] : params) r.push_back(transl_variance(annot.first, annot.second));
  return r;
}

req variance_of_sdecl(const Parsetree::type_declaration* sdecl) {
  return variance_of_params(sdecl->ptype_params);
}

// ---- Occurrences ----

Variance::t get_variance(type_expr* ty, const occurrences& m) {
  // The table is keyed by representatives, so the lookup has to go through repr as well. A node
  // that was not reached has the null variance.
  const Variance::t* v = m.find_opt(repr(ty));
  return v ? *v : Variance::null;
}

// Sets the "may" flags and injectivity, but neither Flag_pos nor Flag_neg: an annotation permits a
// direction without proving that it occurs. Flag_may_weak goes with the negative side.
Variance::t make(bool p, bool n, bool i) {
  Variance::t v = Variance::set(Flag_may_pos, p, Variance::null);
  v = Variance::set(Flag_may_neg, n, v);
  v = Variance::set(Flag_may_weak, n, v);
  return Variance::set(Flag_inj, i, v);
}

void compute_variance(const Env::t* env, occurrences& m, Variance::t vari, type_expr* ty) {
  // A loop through the last sub-type of a node: the rest of a field, the fields of an object,
  // the more of a row, the body of a polymorphic type.
  for (;;) {
    check_stack();
    ty = repr(ty);
    Variance::t known = get_variance(ty, m);
    // The parts have already been walked with all of vari. This ends the walk on cyclic types:
    // each further visit must add a flag, and the flags are finite in number.
    if (Variance::subset(vari, known)) return;
    // The parts get the union and not just the new flags, since argument_variance judges
    // combinations of flags.
    vari = Variance::union_(vari, known);
    m.replace(ty, vari);
    auto walk = [&](Variance::t v, type_expr* t) { compute_variance(env, m, v, t); };
    const type_desc* d = ty->desc;
    switch (d->kind) {
      case Tvar::kind_v:
      case Tnil::kind_v:
      case Tunivar::kind_v: return;
      case Tarrow::kind_v: {
        const auto* a = as<Tarrow>(d);
        // The argument side turns the direction round: in `('a -> 'b) -> 'c`, walked covariantly,
        // 'b becomes contravariant and 'a, turned twice, covariant again. Left of an arrow a
        // direction also brings Flag_may_weak.
        Variance::t v1 = Variance::conjugate(vari);
        if (Variance::mem(Flag_may_pos, v1) || Variance::mem(Flag_may_neg, v1))
          v1 = Variance::set(Flag_may_weak, true, v1);
        walk(v1, a->arg);
        walk(vari, a->res);
        return;
      }
      case Ttuple::kind_v:
        for (type_expr* t : as<Ttuple>(d)->types) walk(vari, t);
        return;
      case Tconstr::kind_v: {
        const auto* c = as<Tconstr>(d);
        if (c->args.empty()) return;
        const Env::type_data* data = Typedecl_properties::find_type_data_opt(c->path, env);
        if (!data) {
          // With no declaration to ask, nothing definite is claimed about the arguments.
          for (type_expr* t : c->args) walk(Variance::unknown, t);
          return;
        }
        // A recursive type finds its own declaration here, so the result depends on the variances
        // that env holds for it at this moment.
        const arena_list<Variance::t>& decl_variance = data->declaration->type_variance;
        if (decl_variance.size() != c->args.size()) throw Invalid_argument("List.iter2");
        for (size_t i = 0; i < c->args.size(); ++i)
          walk(argument_variance(vari, decl_variance[i]), c->args[i]);
        return;
      }
      case Tobject::kind_v: ty = as<Tobject>(d)->fields; continue;
      case Tfield::kind_v: {
        const auto* f = as<Tfield>(d);
        walk(vari, f->type);
        ty = f->rest;
        continue;
      }
      case Tvariant::kind_v: {
        const row_desc* row = as<Tvariant>(d)->row;
        for (const auto& [label, f] : row_fields(row)) {
          row_field_view v = row_field_repr(f);
          if (const auto* p = std::get_if<Row_present>(&v)) {
            if (p->type) walk(vari, *p->type);
          } else if (const auto* e = std::get_if<Row_either>(&v)) {
            // The tag is not settled as present, so its argument types keep just those flags of
            // vari that `unknown` contains.
            for (type_expr* t : e->arg_types) walk(Variance::inter(vari, Variance::unknown), t);
          }
        }
        ty = row_more(row);
        continue;
      }
      case Tpoly::kind_v: ty = as<Tpoly>(d)->body; continue;
      case Tpackage::kind_v: {
        // The constrained types of a package have no direction of their own: any definite
        // direction makes them invariant.
        Variance::t v = Variance::mem(Flag_pos, vari) || Variance::mem(Flag_neg, vari)
                            ? Variance::full
                            : Variance::unknown;
        for (const auto& [lid, t] : as<Tpackage>(d)->constraints) walk(v, t);
        return;
      }
      // repr has followed the links already, so one that turns up here is an internal error.
      case Tlink::kind_v:
      case Tsubst::kind_v: break;
    }
    break;
  }
  Misc::fatal_error("Typedecl_variance.compute_variance");
}

// ---- Declarations ----

std::vector<Variance::t> compute_variance_type(const Env::t* env, bool check,
                                               const located_req& rloc,
                                               const type_declaration* decl, const body& tl) {
  const arena_list<type_expr*>& params = decl->type_params;
  if (rloc.required.size() != params.size()) throw Invalid_argument("List.combine");
  std::vector<variance_triple> required;
  required.reserve(params.size());
  for (const variance_triple& t : rloc.required) required.push_back(normalise(decl, t));

  occurrences m;
  // A mutable field is both read and written, so its type is walked as invariant: `{ mutable x :
  // 'a }` makes 'a invariant, while `{ x : 'a }` leaves it covariant.
  for (const auto& [invariant, ty] : tl)
    compute_variance(env, m, invariant ? Variance::full : Variance::covariant, ty);

  if (is_abstract(decl)) {
    for (type_expr* ty : params) {
      // A variable has no parts that could determine it, and an injective entry needs no proof.
      // What remains are constrained parameters such as `'b list`, which gain Flag_inj if their
      // contents are determined.
      if (Btype::is_Tvar(ty) || Variance::mem(Flag_inj, get_variance(ty, m))) continue;
      injectivity_test test{env, m, {}};
      if (test.check(ty)) compute_variance(env, m, Variance::single(Flag_inj), ty);
    }
  }

  if (check) {
    for (size_t i = 0; i < params.size(); ++i) {
      type_expr* ty = params[i];
      const variance_triple& want = required[i];
      Variance::t s = get_variance(ty, m);
      variance_triple got{Variance::mem(Flag_may_pos, s), Variance::mem(Flag_may_neg, s),
                          Variance::mem(Flag_inj, s)};
      // Directions are compared here for variables alone; the contents of other parameters are
      // left to constrained_check. For `type +'a t = 'a -> int`, got has the negative direction
      // and want does not, which is reported as parameter 1.
      bool bad_variance = Btype::is_Tvar(ty) && ((got.covariant && !want.covariant) ||
                                                 (got.contravariant && !want.contravariant));
      // The demand for injectivity survives normalise for abstract declarations alone, so no other
      // kind can fail on it.
      if (bad_variance || (want.injective && !got.injective))
        throw Error(rloc.loc,
                    Variance_mismatch{.kind = Unsatisfied_parameter{static_cast<int>(i) + 1},
                                      .actual = got,
                                      .expected = want});
    }
    // One tuple of all the parameters lets a single search find their variables.
    type_expr* all_params = Btype::newgenty(make_desc(Ttuple{.types = params}));
    // The variables that are not parameters themselves, found in a set of the parameters'
    // representatives (a search of the list per variable costs the square of the parameters).
    std::unordered_set<type_expr*> param_reprs;
    for (type_expr* p : params) param_reprs.insert(Types::repr(p));
    std::vector<type_expr*> fvl;
    for (type_expr* v : Ctype::free_variables(std::nullopt, all_params))
      if (!param_reprs.contains(Types::repr(v))) fvl.push_back(v);
    if (!fvl.empty()) {
      // Parameters that are plain variables are left out: they are not in fvl and were compared
      // above.
      occurrences m2;
      for (size_t i = 0; i < params.size(); ++i)
        if (!Btype::is_Tvar(params[i]))
          compute_variance(env, m2, of_annotation(required[i]), params[i]);
      constrained_check walk{env, m, m2, fvl, rloc.loc};
      for (const auto& [invariant, ty] : tl) walk.check(ty);
    }
  }

  std::vector<Variance::t> result;
  result.reserve(params.size());
  bool concrete = !is_abstract(decl);
  bool is_private = decl->type_private == Asttypes::private_flag::Private;
  for (size_t i = 0; i < params.size(); ++i) {
    type_expr* ty = params[i];
    const variance_triple& want = required[i];
    bool tvar = Btype::is_Tvar(ty);
    Variance::t v = get_variance(ty, m);
    // A private type or a constrained parameter keeps the annotated directions even where the
    // definition does not use them. `type +'a t = private int` stays covariant in 'a; `type +'a t
    // = int` shows no direction for it. A type that is not abstract is injective in any case.
    bool keep = is_private || !tvar;
    v = Variance::union_(v, make(keep && want.covariant, keep && want.contravariant, concrete));
    if (concrete) {
      if (Variance::mem(Flag_pos, v) && Variance::mem(Flag_neg, v))
        v = Variance::full;
      else if (!tvar)
        v = Variance::union_(v, of_annotation(want));
    }
    if (concrete || is_private) v = Variance::set(Flag_may_weak, Variance::mem(Flag_may_neg, v), v);
    result.push_back(v);
  }
  return result;
}

// True if the variance of ty cannot be judged by itself: it is no variable, or one that another
// parameter mentions too.
bool constrained(const std::vector<std::vector<type_expr*>>& tls, type_expr* ty) {
  if (!Btype::is_Tvar(ty)) return true;
  for (const auto& l : tls)
    if (memq(ty, l)) return true;
  return false;
}

body for_constr(const constructor_arguments* args) {
  body out;
  switch (args->kind) {
    case Args_tuple::kind_v:
      for (type_expr* t : as<Args_tuple>(args)->types) out.emplace_back(false, t);
      break;
    case Args_record::kind_v:
      for (const label_declaration* l : as<Args_record>(args)->labels)
        out.emplace_back(l->ld_mutable == Asttypes::mutable_flag::Mutable, l->ld_type);
      break;
  }
  return out;
}

std::vector<Variance::t> compute_variance_gadt(const Env::t* env, bool check,
                                               const located_req& rloc,
                                               const type_declaration* decl,
                                               const constructor_arguments* args,
                                               std::optional<type_expr*> res) {
  type_declaration d = *decl;
  // Marked private in the copy alone, so that compute_variance_type keeps the annotated directions
  // for a constructor that does not use them.
  d.type_private = Asttypes::private_flag::Private;
  if (!res) return compute_variance_type(env, check, rloc, &d, for_constr(args));
  const auto* c = dyn_as<Tconstr>(get_desc(*res));
  if (!c) Misc::fatal_error("Typedecl_variance.compute_variance_gadt");
  const arena_list<type_expr*>& tyl = c->args;
  if (tyl.size() != rloc.required.size()) throw Invalid_argument("List.iter2");
  std::vector<std::vector<type_expr*>> fvl;
  fvl.reserve(tyl.size());
  for (type_expr* t : tyl) fvl.push_back(Ctype::free_variables(std::nullopt, t));
  for (size_t j = 0; j < tyl.size(); ++j) {
    const variance_triple& r = rloc.required[j];
    // An unsigned parameter demands no direction, so its argument may have any shape. With `+'a
    // t`, a constructor returning `int t` is refused, since int is no variable; with `'a t` it
    // passes.
    if (!r.covariant && !r.contravariant) continue;
    std::vector<std::vector<type_expr*>> others;
    for (size_t k = 0; k < fvl.size(); ++k)
      if (k != j) others.push_back(fvl[k]);
    if (constrained(others, tyl[j])) throw Error(rloc.loc, Gadt_parameter_unchecked{});
  }
  // The arguments of the result type serve as the parameters for this constructor, because its own
  // types are written in their variables.
  d.type_params = tyl;
  return compute_variance_type(env, check, rloc, &d, for_constr(args));
}

std::vector<Variance::t> compute_variance_extension(const Env::t* env, bool check,
                                                    const type_declaration* decl,
                                                    const extension_constructor* ext,
                                                    const located_req& rloc) {
  type_declaration d = *decl;
  // An extension constructor is written in its own parameters, so these replace the declaration's
  // in the copy.
  d.type_params = ext->ext_type_params;
  return compute_variance_gadt(env, check, rloc, &d, ext->ext_args, ext->ext_ret_type);
}

std::vector<Variance::t> compute_variance_decl(const Env::t* env, bool check,
                                               const type_declaration* decl,
                                               const located_req& rloc) {
  bool abstract = is_abstract(decl), open = is_open(decl);
  // There is nothing to walk, so the annotations are the answer. A `+` {true, false} gives
  // make(true, false, ...), an unsigned parameter make(true, true, ...). Open types count as
  // injective without being asked.
  if ((abstract || open) && !decl->type_manifest) {
    std::vector<Variance::t> out;
    out.reserve(rloc.required.size());
    for (const variance_triple& t : rloc.required)
      out.push_back(make(!t.contravariant, !t.covariant, t.injective || open));
    return out;
  }
  body mn;
  // A manifest belongs to the definition along with the labels or constructors, so the directions
  // of both add up.
  if (decl->type_manifest) mn.emplace_back(false, *decl->type_manifest);
  switch (decl->type_kind->kind) {
    case Type_abstract::kind_v:
    case Type_open::kind_v: return compute_variance_type(env, check, rloc, decl, mn);
    case Type_record::kind_v:
      for (const label_declaration* l : as<Type_record>(decl->type_kind)->labels)
        mn.emplace_back(l->ld_mutable == Asttypes::mutable_flag::Mutable, l->ld_type);
      return compute_variance_type(env, check, rloc, decl, mn);
    case Type_variant::kind_v: {
      const auto& cstrs = as<Type_variant>(decl->type_kind)->cstrs;
      // A single explicit result type sends all the constructors through the case-by-case path,
      // since such a constructor has variables of its own and shares no parameter list with the
      // others.
      bool gadt = false;
      for (const constructor_declaration* c : cstrs) gadt = gadt || c->cd_res.has_value();
      if (!gadt) {
        for (const constructor_declaration* c : cstrs) {
          body b = for_constr(c->cd_args);
          mn.insert(mn.end(), b.begin(), b.end());
        }
        return compute_variance_type(env, check, rloc, decl, mn);
      }
      std::vector<std::pair<const constructor_arguments*, std::optional<type_expr*>>> cases;
      if (decl->type_manifest)
        cases.emplace_back(arena().make(Args_tuple{.types = arena().make_list({*decl->type_manifest})}),
                           std::nullopt);
      for (const constructor_declaration* c : cstrs) cases.emplace_back(c->cd_args, c->cd_res);
      std::vector<Variance::t> acc;
      for (size_t k = 0; k < cases.size(); ++k) {
        std::vector<Variance::t> v =
            compute_variance_gadt(env, check, rloc, decl, cases[k].first, cases[k].second);
        if (k == 0) {
          acc = std::move(v);
          continue;
        }
        if (v.size() != acc.size()) throw Invalid_argument("List.map2");
        // Cases are joined by position: a direction used by one constructor holds for the type.
        for (size_t i = 0; i < acc.size(); ++i) acc[i] = Variance::union_(acc[i], v[i]);
      }
      // Repeated after the join: one case may bring Flag_pos and another Flag_neg, although
      // neither was invariant alone.
      for (Variance::t& v : acc)
        if (Variance::mem(Flag_pos, v) && Variance::mem(Flag_neg, v)) v = Variance::full;
      return acc;
    }
  }
  Misc::fatal_error("Typedecl_variance.compute_variance_decl");
}

std::vector<Variance::t> compute_decl(const Env::t* env, bool check, const type_declaration* decl,
                                      const req& required) {
  return compute_variance_decl(env, check, decl, {required, decl->type_loc});
}

// Called for its errors; the computed variances are dropped.
void check_decl(const Env::t* env, const type_declaration* decl, const req& required) {
  (void)compute_variance_decl(env, true, decl, {required, decl->type_loc});
}

void check_variance_extension(const Env::t* env, const type_declaration* decl,
                              const Typedtree::extension_constructor* ext,
                              const located_req& rloc) {
  (void)compute_variance_extension(env, true, decl, ext->ext_type, rloc);
}

bool is_hash(const Ident::t* id) {
  std::string_view name = Ident::name(id).view();
  return !name.empty() && name[0] == '#';
}

// ---- Groups ----

namespace {
using variances = std::vector<Variance::t>;

bool prop_eq(const variances& a, const variances& b) { return a == b; }
// A union can add flags but not remove them, so repeated merging settles.
variances prop_merge(const variances& prev, const variances& next) {
  if (prev.size() != next.size()) throw Invalid_argument("List.map2");
  variances out(prev.size());
  for (size_t i = 0; i < prev.size(); ++i) out[i] = Variance::union_(prev[i], next[i]);
  return out;
}
variances prop_default(const type_declaration* decl) {
  // Starts from no occurrence at all, which lets the merges build the variances up from below.
  return variances(decl->type_params.size(), Variance::null);
}
variances prop_compute(const Env::t* env, const type_declaration* decl, const req& required) {
  // Computed without the check: the variances of the group may not be final yet, so a mismatch is
  // left to prop_check.
  return compute_variance_decl(env, false, decl, {required, decl->type_loc});
}
const type_declaration* prop_update(const type_declaration* decl, const variances& v) {
  return with_variance(decl, v);
}
void prop_check(const Env::t* env, const Ident::t* id, const type_declaration* decl,
                const req& required) {
  // Names starting with '#' get their variances computed and stored but are not held to the
  // annotations.
  if (is_hash(id)) return;
  (void)compute_variance_decl(env, true, decl, {required, decl->type_loc});
}
}  // namespace

const Typedecl_properties::property<std::vector<Variance::t>, req> property{
    .eq = prop_eq,
    .merge = prop_merge,
    .default_ = prop_default,
    .compute = prop_compute,
    .update_decl = prop_update,
    .check = prop_check,
};

// The two lists must describe the same declarations in the same order, since each requirement is
// matched to its declaration by position.
std::vector<Typedecl_properties::decl> update_decls(
    const Env::t* env, const std::vector<const Parsetree::type_declaration*>& sdecls,
    const std::vector<Typedecl_properties::decl>& decls) {
  std::vector<req> reqs;
  reqs.reserve(sdecls.size());
  for (const Parsetree::type_declaration* sd : sdecls) reqs.push_back(variance_of_sdecl(sd));
  return Typedecl_properties::compute_property(property, env, decls, reqs);
}

std::vector<class_entry> update_class_decls(const Env::t* env,
                                            const std::vector<class_entry>& entries) {
  std::vector<Typedecl_properties::decl> decls;
  std::vector<req> reqs;
  for (const class_entry& e : entries) {
    // The object abbreviation stands for the whole class in the computation, with the requirements
    // taken from the class's own parameters.
    decls.emplace_back(e.id, e.obj_abbr);
    reqs.push_back(variance_of_params(e.params));
  }
  std::vector<Typedecl_properties::decl> done =
      Typedecl_properties::compute_property(property, env, decls, reqs);
  std::vector<class_entry> out;
  out.reserve(entries.size());
  for (size_t i = 0; i < entries.size(); ++i) {
    const class_entry& e = entries[i];
    // Result i belongs to entry i. The same list goes into the class abbreviation, the class and
    // the class type, so that all agree with the object abbreviation; each is changed in a copy.
    arena_list<Variance::t> v = done[i].second->type_variance;
    type_declaration cl_abbr = *e.cl_abbr;
    cl_abbr.type_variance = v;
    class_declaration cl_decl = *e.cl_decl;
    cl_decl.cty_variance = v;
    class_type_declaration clty_decl = *e.clty_decl;
    clty_decl.clty_variance = v;
    out.push_back(class_entry{.id = e.id,
                              .obj_abbr = done[i].second,
                              .cl_abbr = arena().make(std::move(cl_abbr)),
                              .cl_decl = arena().make(std::move(cl_decl)),
                              .clty_decl = arena().make(std::move(clty_decl)),
                              .params = e.params});
  }
  return out;
}

}  // namespace tavik::Typedecl_variance
