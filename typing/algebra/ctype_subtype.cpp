/*
 * Builds a supertype of one type and checks that one type is a subtype of another. The builder
 * starts at enlarge_type; build_subtype recurses over the type and returns a node with the degree
 * of change, so untouched parts keep their original nodes. The check starts at subtype, which
 * walks both types together and appends an equality to a constraint list wherever structure alone
 * does not settle the matter. The function it returns unifies those constraints, so the check is
 * complete only once that function has run. The builder reports through enlarge_warning, while the
 * check shares visited_subtype_pairs and univar_pairs; the entry points reset them.
 */
#include "tavik/typing/algebra/ctype_subtype.h"

#include "tavik/parsing/asttypes.h"
#include "tavik/typing/algebra/ctype_env.h"
#include "tavik/typing/algebra/ctype_expand.h"
#include "tavik/typing/algebra/ctype_failures.h"
#include "tavik/typing/algebra/ctype_instance.h"
#include "tavik/typing/algebra/ctype_instance_poly.h"
#include "tavik/typing/algebra/ctype_levels.h"
#include "tavik/typing/algebra/ctype_mcomp.h"
#include "tavik/typing/algebra/ctype_rows.h"
#include "tavik/typing/algebra/ctype_trace.h"
#include "tavik/typing/algebra/ctype_unify.h"
#include "tavik/typing/env/env_modules.h"
#include "tavik/typing/types/path.h"
#include "tavik/typing/types/types_decls.h"
#include "tavik/typing/types/types_variance.h"
#include "tavik/utils/clflags.h"
#include "tavik/utils/exn.h"
#include "tavik/utils/stack_check.h"

namespace tavik::Ctype {

using namespace Types;

namespace {
using Typing_arena::arena;

// The kinds are compared as well as the names, so an optional and a labelled argument of the same
// name differ.
bool same_label(const Asttypes::arg_label* l1, const Asttypes::arg_label* l2) {
  return l1->kind == l2->kind && Btype::label_name(l1) == Btype::label_name(l2);
}

// A declaration's variances paired with the arguments given to it: a mismatch is refused
// rather than read past the shorter list.
void check_arity(const type_declaration* decl, size_t nargs) {
  if (decl->type_variance.size() != nargs) throw Invalid_argument("List.combine");
}
}  // namespace

// ---- The supertype builder ----

change max_change(change c1, change c2) { return std::max(c1, c2); }

// With pred_enlarge, counts the level down in alternating steps: expanding an abbreviation moves a
// positive even level to the odd one below, entering an object or variant moves an odd level to
// the even one below. From 4, expansion gives 3, an object 2, expansion 1, an object 0. Two
// expansions in a row cost one step (4, 3, 3), and so do two nested objects (3, 2, 2).
int pred_expand(int n) { return n % 2 == 0 && n > 0 ? n - 1 : n; }
int pred_enlarge(int n) { return n % 2 == 1 ? n - 1 : n; }

// Raised by the builder where it stops at a node already met, ties a loop, runs out of levels or
// keeps a closed end. The walk never lowers it, so it tells about the whole type, not the last
// part built.
bool enlarge_warning = false;

// Gives back the tail of the list from its nearest object or variant, sharing the nodes. For a
// tuple, an object, then an arrow, the result starts at the object and still holds the arrow; the
// tuple is forgotten and may be entered again.
const visited_list* filter_visited(const visited_list* l) {
  for (; l; l = l->next) {
    type_desc::kind_t k = get_desc(l->node)->kind;
    if (k == Tobject::kind_v || k == Tvariant::kind_v) return l;
  }
  return nullptr;
}

// Compares node addresses, so t must already have gone through repr. A hit is what ends the
// recursion on a cyclic type, and it raises the warning as a side effect of the test.
bool memq_warn(type_expr* t, const visited_list* l) {
  for (; l; l = l->next)
    if (l->node == t) {
      enlarge_warning = true;
      return true;
    }
  return false;
}

// Recognises a class abbreviation by its body: an object type whose recorded name is the very path
// looked up. An object with no name or another name gives none. The type must have a manifest,
// which the caller ensures by testing generic_abbrev first.
std::optional<std::pair<const type_declaration*, type_expr*>> find_cltype_for_path(
    const Env::t* env, const Path::t* p) {
  const type_declaration* decl = Env::find_hash_type(p, env);
  TAVIK_ASSERT(decl->type_manifest.has_value());
  type_expr* body = *decl->type_manifest;
  if (auto* o = dyn_as<Tobject>(get_desc(body)))
    if (std::optional<const abbrev_name*> n = o->name->contents; n && Path::same(p, (*n)->path))
      return std::pair{decl, body};
  return std::nullopt;
}

// Looks at the expansion of ty, which has to succeed; call it only after safe_abbrev has accepted
// the type.
bool has_constr_row_(const Env::t* env, type_expr* ty) {
  expand_outcome e = expand_abbrev(env, ty);
  TAVIK_ASSERT(e.ok());
  return Btype::has_constr_row(e.value());
}

namespace {
// The longer cases of build_subtype. It holds nothing but the environment; the visited nodes and
// loop variables travel as arguments, in lists linked through the callers' stack frames.
struct builder {
  const Env::t* env;

  std::pair<type_expr*, change> build(const visited_list* visited, const loop_map* loops, bool posi,
                                      int level, type_expr* t) const {
    return build_subtype(env, visited, loops, posi, level, t);
  }

  // The order of the tests matters: has_constr_row_ asserts that the expansion succeeds, so it
  // comes last.
  bool expandable(const Path::t* p, type_expr* t) const {
    return generic_abbrev(env, p) && safe_abbrev(env, t) && !has_constr_row_(env, t);
  }

  // The class-abbreviation case: the object type of a class rebuilt under a loop variable;
  // none stands for Not_found.
  std::optional<std::pair<type_expr*, change>> class_abbrev(const loop_map* loops, bool posi,
                                                            int level, type_expr* t,
                                                            const Tconstr* c,
                                                            type_expr* expanded) const {
    auto found = find_cltype_for_path(env, c->path);
    if (!found) return std::nullopt;
    auto [decl, body] = *found;
    // Works on an instance of the class body, with the parameters replaced by the arguments of t,
    // because the object node is overwritten below.
    std::optional<type_expr*> sub =
        subst(env, get_current_level(), Asttypes::private_flag::Public, c->abbrev, std::nullopt,
              decl->type_params, c->args, body);
    TAVIK_ASSERT(sub.has_value());
    type_expr* ty = repr(*sub);
    auto* o = dyn_as<Tobject>(ty->desc);
    if (!o || !o->name->contents || !Path::same(c->path, (*o->name->contents)->path))
      return std::nullopt;
    // Taken before the node is overwritten, since the name goes with the old description. An
    // argument that contains the object itself would change along with it, so that case is left to
    // plain expansion.
    arena_list<type_expr*> targs = (*o->name->contents)->args;
    for (type_expr* a : targs)
      if (deep_occur(ty, a)) return std::nullopt;
    type_expr* fi = o->fields;
    // The object node becomes a variable, so each reference to self inside the fields now reads as
    // that variable. The Tvar case finds it by id in loops and answers with t2. For methods copy :
    // self and eq : self -> bool in a positive position, the result of copy becomes t2, while the
    // argument of eq is negative and stays ty.
    set_type_desc(ty, make_desc(Tvar{}));
    type_expr* t2 = newvar();
    loop_map inner{ty->id, t2, loops};
    // The walk of the fields starts with a new visited list holding just the expanded object, not
    // the nodes met on the way here.
    visited_list only{repr(expanded), nullptr};
    auto [fi2, ch] = build(&only, &inner, posi, pred_enlarge(level), fi);
    // t2 is a placeholder while the fields are built, and must still be unbound when it receives
    // its description.
    TAVIK_ASSERT(get_desc(t2)->kind == Tvar::kind_v);
    // The class name survives only if the fields are at most Equivalent and no reference to the
    // old self is left in them; otherwise the new object is no longer that class type.
    std::optional<const abbrev_name*> name;
    if (ch <= change::Equivalent && !deep_occur(ty, fi2))
      name = arena().make(abbrev_name{.path = c->path, .args = targs});
    // Closes the loop: the references to t2 inside fi2 now lead to the object that holds them.
    set_type_desc(t2,
                  make_desc(Tobject{.fields = fi2, .name = arena().make<object_name_cell>(name)}));
    try {
      // References to self left in negative positions still point at ty. Binding it to t makes
      // them mean the original type again.
      unify_var(env, ty, t);
    } catch (const Unify&) {
      TAVIK_ASSERT(false);
    }
    return std::pair{t2, change::Changed};
  }

  std::pair<type_expr*, change> constr(const visited_list* visited, const loop_map* loops,
                                       bool posi, int level, type_expr* t, const Tconstr* c) const {
    type_expr* tt = repr(t);
    if (level > 0 && expandable(c->path, t)) {
      expand_outcome e = expand_abbrev(env, t);
      TAVIK_ASSERT(e.ok());
      type_expr* expanded = e.value();
      int level2 = pred_expand(level);
      std::optional<std::pair<type_expr*, change>> r;
      // The class treatment is for positive positions and closed objects; the rest takes the plain
      // expansion below.
      if (get_desc(expanded)->kind == Tobject::kind_v && posi && !opened_object(expanded)) {
        // A path with no class type behind it ends in Not_found, which means plain expansion, not
        // an error.
        try {
          r = class_abbrev(loops, posi, level2, t, c, expanded);
        } catch (const Not_found&) {
        }
      }
      if (r) return *r;
      auto [t2, ch] = build(visited, loops, posi, level2, expanded);
      // When the expansion comes back unchanged, t is returned instead, so the abbreviation is
      // kept in the result.
      if (ch > change::Unchanged) return {t2, ch};
      return {t, change::Unchanged};
    }
    if (memq_warn(tt, visited)) return {t, change::Unchanged};
    visited_list here{tt, visited};
    const type_declaration* decl = env_needs::find_type(c->path, env);
    if (!decl) return {t, change::Unchanged};
    // The abbreviation could have been expanded had levels been left, so a larger type may have
    // been missed.
    if (level == 0 && expandable(c->path, t)) enlarge_warning = true;
    check_arity(decl, c->args.size());
    std::vector<std::pair<type_expr*, change>> built;
    for (size_t i = 0; i < c->args.size(); ++i) {
      type_expr* a = c->args[i];
      // An argument usable both ways must stay equal and is kept. A contravariant one is built
      // with posi turned round, a covariant one with posi as it is. An argument with neither use
      // has no influence on subtyping, so a new variable replaces it, and that counts as a change.
      auto [pos, neg] = Variance::get_upper(decl->type_variance[i]);
      if (pos && neg)
        built.emplace_back(a, change::Unchanged);
      else if (neg)
        built.push_back(build(&here, loops, !posi, level, a));
      else if (pos)
        built.push_back(build(&here, loops, posi, level, a));
      else
        built.emplace_back(newvar(), change::Changed);
    }
    change ch = collect<type_expr*>(built);
    if (ch == change::Unchanged) return {t, ch};
    std::vector<type_expr*> args;
    for (auto& [a, ci] : built) args.push_back(a);
    return {newconstr(c->path, arena().make_list(args)), ch};
  }

  std::pair<type_expr*, change> variant(const visited_list* visited, const loop_map* loops,
                                        bool posi, int level, type_expr* tt,
                                        const row_desc* row) const {
    int level2 = pred_enlarge(level);
    // If the level dropped, the falling level bounds the recursion and the visited list starts
    // empty; level 3 gives 2 and no list. If it stayed, as 2 does, the list is needed to stop on
    // cycles and is kept from its nearest object or variant.
    visited_list here{tt, level2 < level ? nullptr : filter_visited(visited)};
    std::vector<std::pair<row_field_entry, change>> built;
    auto fields = row_fields(row);
    for (auto& [tag, f] :
         filter_row_fields(false, std::vector<row_field_entry>(fields.begin(), fields.end()))) {
      row_field_view v = row_field_repr(f);
      auto* p = std::get_if<Row_present>(&v);
      // Absent tags were filtered out, and build_subtype lets in static rows only, so the tags
      // left must be present ones.
      TAVIK_ASSERT(p);
      if (!p->type) {
        built.push_back({{tag, posi ? rf_either_of(std::nullopt) : f}, change::Unchanged});
        continue;
      }
      auto [a, ch] = build(&here, loops, posi, level2, *p->type);
      // The test uses the level before pred_enlarge: at level 1 the argument is built at level 0,
      // yet its tag may still be dropped from the result. At level 0 the tag stays present.
      // Constant tags above do not depend on the level.
      built.push_back({{tag, posi && level > 0 ? rf_either_of(a) : rf_present(a)}, ch});
    }
    change ch = collect<row_field_entry>(built);
    std::vector<row_field_entry> nfields;
    for (auto& [e, ci] : built) nfields.push_back(e);
    std::optional<const abbrev_name*> name;
    if (ch == change::Unchanged) name = row_name(row);
    // In a positive position the row is closed over tags that may be present; in a negative one it
    // is open. The row variable is new either way, so the result is Changed even if no argument
    // was.
    const row_desc* nrow =
        create_row(arena().make_list(nfields), newvar(), posi, std::nullopt, name);
    return {newty(make_desc(Tvariant{.row = nrow})), change::Changed};
  }
};
}  // namespace

// posi says whether the position is covariant: true asks for a larger type, false for a smaller
// one, and arrow arguments turn it round. An Unchanged result comes with t itself, which lets the
// callers reuse their own node when all the parts are unchanged.
std::pair<type_expr*, change> build_subtype(const Env::t* env, const visited_list* visited,
                                            const loop_map* loops, bool posi, int level,
                                            type_expr* t) {
  check_stack();
  builder b{env};
  type_expr* tt = repr(t);
  const type_desc* d = tt->desc;
  switch (d->kind) {
    case Tnil::kind_v:
      // The end of a closed object. In a positive position a new row variable takes its place,
      // leaving room for the methods of the smaller type; in a negative one nothing can be gained,
      // and the warning says so.
      if (posi) return {newvar(), change::Changed};
      enlarge_warning = true;
      return {t, change::Unchanged};
    case Tvar::kind_v:
      // A self variable is replaced in positive positions only; a negative one falls through and
      // is kept.
      if (posi)
        for (const loop_map* l = loops; l; l = l->next)
          if (l->id == tt->id) {
            enlarge_warning = true;
            return {l->node, change::Equivalent};
          }
      return {t, change::Unchanged};
    case Tarrow::kind_v: {
      if (memq_warn(tt, visited)) return {t, change::Unchanged};
      visited_list here{tt, visited};
      auto* a = as<Tarrow>(d);
      auto [arg, ca] = b.build(&here, loops, !posi, level, a->arg);
      auto [res, cr] = b.build(&here, loops, posi, level, a->res);
      change c = max_change(ca, cr);
      if (c == change::Unchanged) return {t, c};
      return {
          newty(make_desc(Tarrow{.label = a->label, .arg = arg, .res = res, .commu = commu_ok})),
          c};
    }
    case Ttuple::kind_v: {
      if (memq_warn(tt, visited)) return {t, change::Unchanged};
      visited_list here{tt, visited};
      std::vector<std::pair<type_expr*, change>> built;
      for (type_expr* s : as<Ttuple>(d)->types)
        built.push_back(b.build(&here, loops, posi, level, s));
      change c = collect<type_expr*>(built);
      if (c == change::Unchanged) return {t, c};
      std::vector<type_expr*> ts;
      for (auto& [s, ci] : built) ts.push_back(s);
      return {newty(make_desc(Ttuple{.types = arena().make_list(ts)})), c};
    }
    case Tconstr::kind_v: return b.constr(visited, loops, posi, level, t, as<Tconstr>(d));
    case Tobject::kind_v: {
      type_expr* fi = as<Tobject>(d)->fields;
      // The visited test comes first because of its side effect: a node met again raises the
      // warning even if its row is open.
      if (memq_warn(tt, visited) || opened_object(fi)) return {t, change::Unchanged};
      int level2 = pred_enlarge(level);
      visited_list here{tt, level2 < level ? nullptr : filter_visited(visited)};
      auto [fi2, c] = b.build(&here, loops, posi, level2, fi);
      if (c == change::Unchanged) return {t, c};
      // The recorded name described the old fields, so the new object has none.
      return {newty(make_desc(
                  Tobject{.fields = fi2, .name = arena().make<object_name_cell>(std::nullopt)})),
              c};
    }
    case Tfield::kind_v: {
      // A loop along the fields: the type of each, then the end of the chain, then the fields
      // rebuilt from the end back, as a recursion along the rest would.
      struct built_field {
        type_expr* node;
        const Tfield* field;
        type_expr* type;
        change c;
      };
      std::vector<built_field> fields;
      type_expr* node = t;
      for (auto* f = as<Tfield>(d); f; f = dyn_as<Tfield>(get_desc(node))) {
        check_stack();
        auto [ty, c1] = b.build(visited, loops, posi, level, f->type);
        fields.push_back({node, f, ty, c1});
        node = f->rest;
      }
      auto [rest, c] = b.build(visited, loops, posi, level, node);
      for (auto it = fields.rbegin(); it != fields.rend(); ++it) {
        // c gathers the changes from the end of the chain up to this field. With methods a, b, c
        // in chain order, an unchanged end and a change in b alone, the node of c is reused while
        // b and a get new nodes, because a must point to the new b.
        c = max_change(it->c, c);
        rest = c == change::Unchanged ? it->node
                                      : newty(make_desc(Tfield{.name = it->field->name,
                                                               .kind = field_public,
                                                               .type = it->type,
                                                               .rest = rest}));
      }
      return {rest, c};
    }
    case Tvariant::kind_v: {
      const row_desc* row = as<Tvariant>(d)->row;
      // A row that is not static may still gain or lose tags, so it is left as it is.
      if (memq_warn(tt, visited) || !Btype::static_row(row)) return {t, change::Unchanged};
      return b.variant(visited, loops, posi, level, tt, row);
    }
    case Tpoly::kind_v: {
      auto* p = as<Tpoly>(d);
      auto [body, c] = b.build(visited, loops, posi, level, p->body);
      if (c == change::Unchanged) return {t, c};
      return {newty(make_desc(Tpoly{.body = body, .univars = p->univars})), c};
    }
    case Tunivar::kind_v:
    case Tpackage::kind_v: return {t, change::Unchanged};
    // tt comes from repr, so neither kind is expected here; both go on to the assertion.
    case Tlink::kind_v:
    case Tsubst::kind_v: break;
  }
  TAVIK_ASSERT(false);
  return {t, change::Unchanged};
}

// Level 4 allows two rounds of expanding an abbreviation and enlarging the object or variant
// beneath it. The flag is cleared before the build and read after it, so the second component
// tells about this call alone.
std::pair<type_expr*, bool> enlarge_type(const Env::t* env, type_expr* ty) {
  enlarge_warning = false;
  auto [ty2, c] = build_subtype(env, nullptr, nullptr, true, 4, ty);
  return {ty2, enlarge_warning};
}

// ---- The subtype check ----

Btype::Node_pairs::t visited_subtype_pairs(17);

// The linked trace runs from the innermost pair outwards and lives in the stack frames of the
// walk. Constraints outlive those frames, so they take this copy, turned round to start with the
// outermost pair.
Errortrace::Subtype::trace<type_expr*> subtype_trace_of(const subtype_trace* trace) {
  Errortrace::Subtype::trace<type_expr*> out;
  for (; trace; trace = trace->next) out.push_back(trace->elt);
  std::reverse(out.begin(), out.end());
  return out;
}

// Does not return: it throws Subtype with the expanded trace followed by the unification's own.
void subtype_error(const Env::t* env, const Errortrace::Subtype::trace<type_expr*>& trace,
                   Errortrace::trace<Errortrace::expanded_type> utrace) {
  throw Subtype(Errortrace::Subtype::error_of(expand_subtype_trace(env, trace), std::move(utrace)));
}

namespace {
Errortrace::Subtype::elt<type_expr*> sdiff(type_expr* got, type_expr* expected) {
  return {{got, expected}};
}

// One step of the comparison. Walkers are made anew at every subtype_rec, but they refer to the
// same constraint list, so additions by nested steps are seen by the outer ones.
struct walker {
  const Env::t* env;
  subtype_constraints& cstrs;

  void constrain(const subtype_trace* trace, type_expr* t1, type_expr* t2) const {
    // The pairs of universal variables in force here are recorded too, as the unification runs
    // later, outside the enter_poly that set them up.
    cstrs.push_back({subtype_trace_of(trace), t1, t2, univar_pairs});
  }
  // t1 against t2 with Diff {got; expected} in front of the trace.
  void sub(const subtype_trace* trace, type_expr* t1, type_expr* t2) const {
    subtype_trace here{sdiff(t1, t2), trace};
    subtype_rec(env, &here, t1, t2, cstrs);
  }

  // False stands for Not_found.
  bool constrs(const subtype_trace* trace, const Tconstr* c1, const Tconstr* c2) const {
    const type_declaration* decl = env_needs::find_type(c1->path, env);
    if (!decl) return false;
    // Needed before the loop, which reads both argument lists and the variances at the same index.
    if (c1->args.size() != c2->args.size()) throw Invalid_argument("List.combine");
    check_arity(decl, c1->args.size());
    for (size_t i = 0; i < c1->args.size(); ++i) {
      type_expr *a1 = c1->args[i], *a2 = c2->args[i];
      auto [pos, neg] = Variance::get_upper(decl->type_variance[i]);
      if (pos && neg) {
        // An invariant argument must be equal on both sides, so it is left to unification. Each
        // side is wrapped in a one-element tuple: the function returned by subtype drops the first
        // element of a unification error, and the wrapper pair takes that place instead of the
        // arguments.
        type_expr* u1 =
            newty3(get_level(a1), 0, make_desc(Ttuple{.types = arena().make_list({a1})}));
        type_expr* u2 =
            newty3(get_level(a2), 0, make_desc(Ttuple{.types = arena().make_list({a2})}));
        cstrs.push_back({subtype_trace_of(trace), u1, u2, univar_pairs});
      } else if (pos) {
        sub(trace, a1, a2);
      } else if (neg) {
        // Contravariant, so the sides change places: with a contravariant t, a1 t is below a2 t if
        // a2 is below a1.
        sub(trace, a2, a1);
      }
    }
    return true;
  }

  // False stands for Not_found: the two package types are constrained whole.
  bool packages(const subtype_trace* trace, type_expr* t1, type_expr* t2, const Tpackage* k1,
                const Tpackage* k2) const {
    const module_type* mty1 = arena().make(Mty_ident{.path = k1->path});
    const module_type* mty2 = arena().make(Mty_ident{.path = k2->path});
    auto ntl1 = complete_type_list(env, k2->constraints, get_level(t1), mty1, k1->constraints);
    if (!ntl1) return false;
    auto ntl2 =
        complete_type_list(env, k1->constraints, get_level(t2), mty2, k2->constraints, true);
    if (!ntl2) return false;
    // Collected apart from cstrs, so that returning false leaves the shared list untouched and the
    // caller can constrain the whole types.
    subtype_constraints added;
    for (auto& [name, ty2] : *ntl2) {
      type_expr* ty1 = nullptr;
      for (auto& [n1, t] : *ntl1)
        if (compare_longident(n1, name) == 0) {
          ty1 = t;
          break;
        }
      if (!ty1) return false;
      added.push_back({subtype_trace_of(trace), ty1, ty2, univar_pairs});
    }
    if (!eq_package_path(env, k1->path, k2->path)) {
      // Packages of different paths need an inclusion check that holds under the added equalities.
      // They are unified on trial and undone whatever the outcome, which is why a failure is noted
      // in ok instead of returning before the backtrack. The lasting unification comes later, from
      // the constraints.
      Btype::snapshot snap = Btype::snapshot_now();
      bool ok = true;
      try {
        for (auto& c : added) unify(env, c.t1, c.t2);
      } catch (const Unify&) {
        ok = false;
      }
      ok = ok && package_subtype_ref(env, k1->path, k1->constraints, k2->path, k2->constraints);
      Btype::backtrack(snap);
      if (!ok) return false;
    }
    // The first constraint of the list is the newest.
    cstrs.insert(cstrs.end(), std::make_move_iterator(added.rbegin()),
                 std::make_move_iterator(added.rend()));
    return true;
  }

  void rec(const subtype_trace* trace, type_expr* t1, type_expr* t2) const {
    check_stack();
    if (eq_type(t1, t2) || Btype::mem(visited_subtype_pairs, t1, t2)) return;
    // Recorded before the parts are compared: a recursive type that leads back to the same pair
    // finds it here and stops, the pair being taken as holding while its first comparison is still
    // under way.
    Btype::Node_pairs::add(visited_subtype_pairs, t1, t2);
    const type_desc* d1 = get_desc(t1);
    const type_desc* d2 = get_desc(t2);
    // Nothing is known about a variable yet, so the pair is left to unification instead of being
    // guessed at.
    if (d1->kind == Tvar::kind_v || d2->kind == Tvar::kind_v) return constrain(trace, t1, t2);
    auto* a1 = dyn_as<Tarrow>(d1);
    auto* a2 = dyn_as<Tarrow>(d2);
    if (a1 && a2 &&
        (same_label(a1->label, a2->label) ||
         (Clflags::no_labels && !Btype::is_optional(a1->label) &&
          !Btype::is_optional(a2->label)))) {
      // Arguments are compared the other way round, results in order: a function that accepts more
      // and returns less is the smaller one.
      sub(trace, a2->arg, a1->arg);
      sub(trace, a1->res, a2->res);
      return;
    }
    auto* u1 = dyn_as<Ttuple>(d1);
    auto* u2 = dyn_as<Ttuple>(d2);
    if (u1 && u2) return subtype_list(env, trace, u1->types, u2->types, cstrs);
    auto* c1 = dyn_as<Tconstr>(d1);
    auto* c2 = dyn_as<Tconstr>(d2);
    // A shortcut ahead of the expansions: the same constructor without arguments needs no look at
    // its declaration.
    if (c1 && c2 && c1->args.empty() && c2->args.empty() && Path::same(c1->path, c2->path)) return;
    if (c1 && generic_abbrev(env, c1->path) && safe_abbrev(env, t1)) {
      expand_outcome e = expand_abbrev(env, t1);
      TAVIK_ASSERT(e.ok());
      // Expansion goes on with the same trace, so it adds no step of its own to an error.
      return rec(trace, e.value(), t2);
    }
    if (c2 && generic_abbrev(env, c2->path) && safe_abbrev(env, t2)) {
      expand_outcome e = expand_abbrev(env, t2);
      TAVIK_ASSERT(e.ok());
      return rec(trace, t1, e.value());
    }
    // Reached when neither side could be expanded publicly, so the arguments are compared by
    // variance.
    if (c1 && c2 && Path::same(c1->path, c2->path)) {
      if (!constrs(trace, c1, c2)) constrain(trace, t1, t2);
      return;
    }
    // Private abbreviations are opened on the left only. With t = private int, t against int
    // becomes int against int, while int against t reaches the final constraint and is not
    // accepted through the expansion.
    if (c1 && generic_private_abbrev(env, c1->path) && safe_abbrev_opt(env, t1)) {
      expand_outcome e = expand_abbrev_opt(env, t1);
      TAVIK_ASSERT(e.ok());
      return rec(trace, e.value(), t2);
    }
    auto* o1 = dyn_as<Tobject>(d1);
    auto* o2 = dyn_as<Tobject>(d2);
    if (o1 && o2) {
      // With both rows open, the two objects are made equal as a whole.
      if (Btype::is_Tvar(object_row(t1)) && Btype::is_Tvar(object_row(t2)))
        return constrain(trace, t1, t2);
      return subtype_fields(env, trace, o1->fields, o2->fields, cstrs);
    }
    auto* v1 = dyn_as<Tvariant>(d1);
    auto* v2 = dyn_as<Tvariant>(d2);
    if (v1 && v2) {
      size_t before = cstrs.size();
      if (!subtype_row(env, trace, v1->row, v2->row, cstrs)) {
        // subtype_row may have added constraints for some tags before it gave up; they are taken
        // back, and the equality of the whole types replaces them.
        cstrs.resize(before);
        constrain(trace, t1, t2);
      }
      return;
    }
    auto* p1 = dyn_as<Tpoly>(d1);
    auto* p2 = dyn_as<Tpoly>(d2);
    if (p1 && p2) {
      if (p1->univars.empty() && p2->univars.empty()) return rec(trace, p1->body, p2->body);
      // A polymorphic left side against a monomorphic right one: an instance of the left is
      // enough.
      if (p2->univars.empty()) {
        auto [vars, body] = instance_poly(false, false, p1->univars, p1->body);
        return rec(trace, body, p2->body);
      }
      // The bodies are walked with their universal variables paired. The callback reports success
      // in any case, since its findings go to cstrs; a failure here comes from the pairing.
      auto r = enter_poly(env, univar_pairs, p1->body, p1->univars, p2->body, p2->univars,
                          [this, trace](type_expr* b1, type_expr* b2) {
                            rec(trace, b1, b2);
                            return true;
                          });
      if (r.failed()) constrain(trace, t1, t2);
      return;
    }
    auto* k1 = dyn_as<Tpackage>(d1);
    auto* k2 = dyn_as<Tpackage>(d2);
    if (k1 && k2) {
      if (!packages(trace, t1, t2, k1, k2)) constrain(trace, t1, t2);
      return;
    }
    // Pairs no rule covers, such as int and string, also become constraints, so their mismatch
    // shows only when the returned function runs.
    constrain(trace, t1, t2);
  }
};

// A comparison of two tag arguments, or Exit (false).
struct tag_rules {
  const walker& w;
  const subtype_trace* trace;

  // The left tag must fit a right tag that is surely present, unless the left one is absent. Both
  // must be constant or both carry an argument: a constant tag against one carrying int gives
  // false, and two arguments are compared covariantly.
  bool ordinary(const row_field* f1, const row_field* f2) const {
    row_field_view v1 = row_field_repr(f1);
    row_field_view v2 = row_field_repr(f2);
    if (std::holds_alternative<Row_absent>(v1)) return true;
    auto* p2 = std::get_if<Row_present>(&v2);
    if (!p2) return false;
    if (auto* p1 = std::get_if<Row_present>(&v1)) {
      if (!p1->type) return !p2->type;
      if (!p2->type) return false;
      w.sub(trace, *p1->type, *p2->type);
      return true;
    }
    auto& e1 = std::get<Row_either>(v1);
    if (e1.is_constant) return !p2->type;
    if (e1.arg_types.empty() || !p2->type) return false;
    // Further conjunctive types are not looked at.
    w.sub(trace, e1.arg_types[0], *p2->type);
    return true;
  }

  // Stricter than ordinary: both tags must be in the same state, so a present tag does not fit one
  // that may be present. Either-tags with several argument types are refused too.
  bool universal(const row_field* f1, const row_field* f2) const {
    row_field_view v1 = row_field_repr(f1);
    row_field_view v2 = row_field_repr(f2);
    if (std::holds_alternative<Row_absent>(v1) && std::holds_alternative<Row_absent>(v2))
      return true;
    auto* e1 = std::get_if<Row_either>(&v1);
    auto* e2 = std::get_if<Row_either>(&v2);
    if (e1 && e2) {
      if (e1->is_constant && e2->is_constant && e1->arg_types.empty() && e2->arg_types.empty())
        return true;
      if (!e1->is_constant && !e2->is_constant && e1->arg_types.size() == 1 &&
          e2->arg_types.size() == 1) {
        w.sub(trace, e1->arg_types[0], e2->arg_types[0]);
        return true;
      }
      return false;
    }
    auto* p1 = std::get_if<Row_present>(&v1);
    auto* p2 = std::get_if<Row_present>(&v2);
    if (!p1 || !p2) return false;
    if (!p1->type && !p2->type) return true;
    if (p1->type && p2->type) {
      w.sub(trace, *p1->type, *p2->type);
      return true;
    }
    return false;
  }
};
}  // namespace

void subtype_rec(const Env::t* env, const subtype_trace* trace, type_expr* t1, type_expr* t2,
                 subtype_constraints& cstrs) {
  walker{env, cstrs}.rec(trace, t1, t2);
}

void subtype_list(const Env::t* env, const subtype_trace* trace, arena_list<type_expr*> tl1,
                  arena_list<type_expr*> tl2, subtype_constraints& cstrs) {
  // A difference in length is reported at once, during the walk, not left to the constraints.
  if (tl1.size() != tl2.size()) subtype_error(env, subtype_trace_of(trace), {});
  walker w{env, cstrs};
  for (size_t i = 0; i < tl1.size(); ++i) w.sub(trace, tl1[i], tl2[i]);
}

void subtype_fields(const Env::t* env, const subtype_trace* trace, type_expr* ty1, type_expr* ty2,
                    subtype_constraints& cstrs) {
  walker w{env, cstrs};
  auto [fields1, rest1] = flatten_fields(ty1);
  auto [fields2, rest2] = flatten_fields(ty2);
  auto [common, miss1, miss2] = associate_fields(fields1, fields2);
  // If the right object is closed, methods found only on the left are simply forgotten. If it is
  // open, its row has to take them: the end of the left chain is compared alone when nothing is
  // extra, otherwise a chain of the extra methods is made equal to the right row.
  if (get_desc(rest2)->kind != Tnil::kind_v) {
    if (miss1.empty())
      w.sub(trace, rest1, rest2);
    else
      cstrs.push_back({subtype_trace_of(trace), build_fields(get_level(ty1), miss1, rest1), rest2,
                       univar_pairs});
  }
  // Methods the left object lacks must come from its row. For < a; .. > against < a; b >, the left
  // row is constrained to hold b and a new row variable; a closed left end makes that unification
  // fail later.
  if (!miss2.empty())
    cstrs.push_back({subtype_trace_of(trace), rest1, build_fields(get_level(ty2), miss2, newvar()),
                     univar_pairs});
  for (auto& [name, k1, m1, k2, m2] : common) w.sub(trace, m1, m2);
}

bool subtype_row(const Env::t* env, const subtype_trace* trace, const row_desc* row1,
                 const row_desc* row2, subtype_constraints& cstrs) {
  walker w{env, cstrs};
  tag_rules rules{w, trace};
  const row_desc* r1 = row_repr(row1);
  const row_desc* r2 = row_repr(row2);
  auto [only1, only2, common] = merge_row_fields(r1->row_fields, r2->row_fields);
  bool closed1 = r1->row_closed, closed2 = r2->row_closed;
  // Absent tags no longer count as extra once the other row is closed. Erase is false, so no field
  // is altered by this check.
  if (closed2) only1 = filter_row_fields(false, only1);
  if (closed1) only2 = filter_row_fields(false, only2);
  type_expr *more1 = r1->row_more, *more2 = r2->row_more;
  const type_desc* m1 = get_desc(more1);
  const type_desc* m2 = get_desc(more2);
  auto* c1 = dyn_as<Tconstr>(m1);
  auto* c2 = dyn_as<Tconstr>(m2);
  // Rows ending in the same constructor are decided by comparing those constructors; the tags are
  // not looked at.
  if (c1 && c2 && Path::same(c1->path, c2->path)) {
    w.sub(trace, more1, more2);
    return true;
  }
  if (m1->kind == Tunivar::kind_v && m2->kind == Tunivar::kind_v && closed1 == closed2 &&
      only1.empty() && only2.empty()) {
    w.sub(trace, more1, more2);
    for (auto& [tag, f1, f2] : common)
      if (!rules.universal(f1, f2)) return false;
    return true;
  }
  auto plain = [](const type_desc* m) {
    return m->kind == Tvar::kind_v || m->kind == Tconstr::kind_v || m->kind == Tnil::kind_v;
  };
  // The left row must be closed and have no tags of its own, while the right one may have more:
  // closed `A fits `A | `B, but not the reverse. Tags in only2 therefore need no test.
  if (plain(m1) && plain(m2) && closed1 && only1.empty()) {
    for (auto& [tag, f1, f2] : common)
      if (!rules.ordinary(f1, f2)) return false;
    return true;
  }
  return false;
}

// Returns the second half of the check, which the caller must run. It keeps env as a bare pointer,
// so the environment has to outlive the function.
std::function<void()> subtype(const Env::t* env, type_expr* t1, type_expr* t2) {
  // Also cleared at the start, because an exception from the walk skips the clearing at its end
  // and would leave pairs that were never settled.
  Btype::Node_pairs::clear(visited_subtype_pairs);
  univar_pairs = {};
  subtype_trace top{sdiff(t1, t2), nullptr};
  subtype_constraints cstrs;
  subtype_rec(env, &top, t1, t2, cstrs);
  Btype::Node_pairs::clear(visited_subtype_pairs);
  return [env, cstrs = std::move(cstrs)] {
    for (const subtype_constraint& c : cstrs) {
      // unify_pairs takes the address of an environment pointer, so each constraint gets its own
      // cell, starting from env.
      const Env::t* cell = env;
      try {
        unify_pairs(&cell, c.t1, c.t2, c.univars);
      } catch (const Unify& u) {
        Errortrace::trace<Errortrace::expanded_type> rest;
        // The first element of the unification error is left out and the rest follows the
        // constraint's own trace; the test keeps an empty error from being stepped past.
        if (!u.error.empty()) rest.assign(u.error.begin() + 1, u.error.end());
        subtype_error(env, c.trace, std::move(rest));
      }
    }
  };
}

}  // namespace tavik::Ctype
