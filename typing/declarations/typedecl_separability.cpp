/*
 * Works out, for a type declaration, which mode each of its parameters must meet. structure sorts
 * the declaration into a form; abbreviations and unboxed wrappers send their underlying type
 * through check, which walks it and collects the demands on its variables in a mode_context, and
 * msig_of_context matches those demands to the parameters or throws Error. The other forms get one
 * uniform signature without a walk. check reads the signatures of the constructors it meets from
 * env, so a result depends on what env holds at that moment. The property table packages this
 * computation, starting from all Ind, for update_decls to run over a group.
 */
#include "tavik/typing/declarations/typedecl_separability.h"

#include "tavik/parsing/pprintast.h"
#include "tavik/typing/algebra/ctype_closed.h"
#include "tavik/typing/env/env.h"
#include "tavik/typing/types/type_immediacy.h"
#include "tavik/typing/types/types_decls.h"
#include "tavik/utils/format.h"
#include "tavik/utils/misc_fatal.h"
#include "tavik/utils/stack_check.h"

namespace tavik::Typedecl_separability {

using namespace Types;
using Separability::rank;

// ---- Errors ----

std::string Error::to_string() const {
  return exn_form("Typedecl_separability.Error", {Exn_arg::opaque(), Exn_arg::opaque()});
}

void report_error(Format::formatter& ppf, const error& err) {
  // error has a single alternative, so std::get finds it; with a second alternative in the variant
  // this line would throw std::bad_variant_access for that one.
  const std::optional<interned_string>& name = std::get<Existential_not_separable>(err).name;
  auto pp_evar = [](Format::formatter& f, const std::optional<interned_string>& n) {
    if (!n)
      Format::fprintf(f, "an unnamed existential variable");
    else
      Format::fprintf(f, "the existential variable %a", Pprintast::tyvar, n->view());
  };
  Format::fprintf(ppf,
                  "@[This type cannot be unboxed because@ it might contain both float and "
                  "non-float values,@ depending on the instantiation of %a.@ You should annotate "
                  "it with [%@%@tavik.boxed].@]",
                  pp_evar, name);
}

// ---- Modes of variables ----

mode compose(mode m, mode mp) {
  // Under Sep the parameter's own mode decides: a parameter marked Ind passes on no demand, so Sep
  // on the application becomes Ind on the argument. Deepsep ignores the signature, and even an
  // argument whose parameter is Ind is then demanded Deepsep.
  switch (m) {
    case mode::Ind: return mode::Ind;
    case mode::Sep: return mp;
    case mode::Deepsep: return mode::Deepsep;
  }
  return mode::Deepsep;
}

mode_context union_(const mode_context& a, const mode_context& b) {
  return a.union_(
      [](const var_key&, mode m1, mode m2) { return std::optional<mode>(Separability::max(m1, m2)); },
      b);
}

namespace {

// Goes through repr first because the id that orders the keys must be the representative node's.
// Two variables with the same name but different nodes therefore stay separate keys.
var_key key_of(type_expr* v) {
  type_expr* r = repr(v);
  const auto* tv = dyn_as<Tvar>(r->desc);
  if (!tv) Misc::fatal_error("Typedecl_separability: a free variable that is not a variable");
  return var_key{tv->name, r->id};
}

mode mode_in(const mode_context& c, const var_key& k) {
  const mode* m = c.find_opt(k);
  return m ? *m : mode::Ind;
}

// The modes each node was met with, as bits by rank.
using mode_set = uint8_t;
// A set is kept rather than one mode because the two lookups differ: safe needs the highest mode
// recorded, while unsafe needs to know whether one exact mode was recorded.
constexpr mode_set bit(mode m) { return static_cast<mode_set>(1u << rank(m)); }
using node_modes = Btype::Node_map::t<mode_set>;

node_modes union_modes(const node_modes& a, const node_modes& b) {
  return a.union_([](type_expr*, mode_set x, mode_set y) { return std::optional<mode_set>(x | y); },
                  b);
}

// The nodes passed on the way down to the current one, sorted by what lies between. An entry
// starts in unguarded_seen, moves to guarded_seen once the walk goes below a constructor that
// guards its contents, and to poisoned_seen once it goes through a Deepsep parameter. The helpers
// return new values and leave their input alone, so the arguments of one constructor do not see
// each other's entries.
struct hypotheses {
  node_modes guarded_seen;
  node_modes unguarded_seen;
  node_modes poisoned_seen;
};

mode_set modes_of(const node_modes& m, type_expr* t) {
  const mode_set* s = m.find_opt(repr(t));
  return s ? *s : 0;
}
// t must already be its own representative, as it is in check: modes_of looks nodes up through
// repr, but the key stored here is t as given.
hypotheses add(type_expr* t, mode m, const hypotheses& h) {
  return {h.guarded_seen,
          Btype::Node_map::add(t, static_cast<mode_set>(modes_of(h.unguarded_seen, t) | bit(m)),
                               h.unguarded_seen),
          h.poisoned_seen};
}
hypotheses guard(const hypotheses& h) {
  return {union_modes(h.guarded_seen, h.unguarded_seen), {}, h.poisoned_seen};
}
hypotheses poison(const hypotheses& h) {
  return {h.guarded_seen, {}, union_modes(h.poisoned_seen, h.unguarded_seen)};
}
// Meeting a guarded node again adds no demand if it was met at the same or a higher mode. A node
// guarded at Deepsep covers a new demand of Sep, but one guarded at Sep does not cover Deepsep,
// and the walk goes on.
bool safe(type_expr* t, mode m, const hypotheses& h) {
  mode_set s = modes_of(h.guarded_seen, t);
  for (int r = 2; r >= 0; --r)
    if (s & (1u << r)) return r >= rank(m);
  return false;
}
// Compares the exact mode, so a node met at Sep and now demanded Deepsep is still explored. A
// repeat at the same mode without a guard means the type loops back on itself, and check then
// falls back to worst_case.
bool unsafe(type_expr* t, mode m, const hypotheses& h) {
  return ((modes_of(h.unguarded_seen, t) | modes_of(h.poisoned_seen, t)) & bit(m)) != 0;
}

// The types of an object's field chain starting at ty: each field's type, then the tail unless
// it is the empty row.
void object_row_subtypes(type_expr* ty, std::vector<type_expr*>& out) {
  for (;;) {
    ty = repr(ty);
    if (ty->desc->kind == Tnil::kind_v) return;
    const auto* f = dyn_as<Tfield>(ty->desc);
    if (!f) {
      out.push_back(ty);
      return;
    }
    out.push_back(f->type);
    ty = f->rest;
  }
}

// Collects argument types across a chain of nested rows and ends with the final row variable or
// tail. A tag that is present without an argument adds nothing, and a tag that may or may not be
// present adds all its candidate argument types.
void variant_row_subtypes(const row_desc* row, std::vector<type_expr*>& out) {
  for (;;) {
    for (const auto& [label, f] : row_fields(row)) {
      row_field_view v = row_field_repr(f);
      if (const auto* p = std::get_if<Row_present>(&v)) {
        if (p->type) out.push_back(*p->type);
      } else if (const auto* e = std::get_if<Row_either>(&v)) {
        out.insert(out.end(), e->arg_types.begin(), e->arg_types.end());
      }
    }
    type_expr* more = repr(row_more(row));
    const auto* next = dyn_as<Tvariant>(more->desc);
    if (!next) {
      out.push_back(more);
      return;
    }
    row = next->row;
  }
}

// Recursion ends even on cyclic types: a node is recorded with its mode before its parts are
// visited, guard and poison keep that record, and a second visit at the same mode stops in safe or
// unsafe. For the cyclic type ('a * int) as 'a at Deepsep, the tuple is recorded, guarded, met
// again and accepted as safe with no demands.
mode_context check(const Env::t* env, const hypotheses& h0, type_expr* ty, mode m) {
  check_stack();
  ty = repr(ty);
  if (safe(ty, m, h0)) return {};
  if (unsafe(ty, m, h0)) return worst_case(ty);
  hypotheses h = add(ty, m, h0);
  const type_desc* d = ty->desc;
  if (d->kind == Tlink::kind_v || d->kind == Tsubst::kind_v)
    Misc::fatal_error("Typedecl_separability.check_type");
  if (d->kind == Tunivar::kind_v || m == mode::Ind) return {};
  switch (d->kind) {
    case Tvar::kind_v: return mode_context::singleton(key_of(ty), m);
    case Tarrow::kind_v:
    case Ttuple::kind_v:
    case Tvariant::kind_v:
    case Tobject::kind_v:
    case Tnil::kind_v:
    case Tfield::kind_v:
    case Tpackage::kind_v: {
      // Values of these types are never floats themselves, so Sep asks nothing of the components.
      // Only Deepsep reaches inside, and it passes Deepsep on to each component.
      if (m == mode::Sep) return {};
      hypotheses g = guard(h);
      mode_context acc;
      for (type_expr* t : immediate_subtypes(ty)) acc = union_(acc, check(env, g, t, mode::Deepsep));
      return acc;
    }
    // The quantifier adds no layer to the value, so the hypotheses go on unguarded and the mode is
    // unchanged.
    case Tpoly::kind_v: return check(env, h, as<Tpoly>(d)->body, m);
    case Tconstr::kind_v: {
      const auto* c = as<Tconstr>(d);
      const arena_list<Separability::t>& msig =
          Env::find_type_data(c->path, env)->declaration->type_separability;
      if (msig.size() != c->args.size()) throw Invalid_argument("List.combine");
      mode_context acc;
      for (size_t i = 0; i < c->args.size(); ++i) {
        mode mp = msig[i];
        // The parameter's mode tells how the argument shows in the value: Ind guards, Sep leaves
        // it exposed, Deepsep poisons. For a signature [Ind, Sep] applied to ('a, 'b) at Sep, 'a
        // is checked at Ind and yields nothing, while 'b yields Sep.
        hypotheses hi = mp == mode::Ind ? guard(h) : mp == mode::Sep ? h : poison(h);
        acc = union_(acc, check(env, hi, c->args[i], compose(m, mp)));
      }
      return acc;
    }
    case Tlink::kind_v:
    case Tsubst::kind_v:
    case Tunivar::kind_v: break;
  }
  Misc::fatal_error("Typedecl_separability.check_type");
}

}  // namespace

// ---- Definitions ----

definition_form structure(const type_declaration* decl) {
  switch (decl->type_kind->kind) {
    case Type_abstract::kind_v:
      if (decl->type_manifest) return Def_abbrev{*decl->type_manifest};
      return Def_abstract{};
    case Type_open::kind_v: return Def_open{};
    case Type_record::kind_v: {
      const auto* r = as<Type_record>(decl->type_kind);
      if (r->labels.size() == 1 && r->repr->kind == Record_unboxed::kind_v)
        return Def_unboxed{r->labels[0]->ld_type, decl->type_params};
      return Def_boxed{};
    }
    case Type_variant::kind_v: {
      const auto* v = as<Type_variant>(decl->type_kind);
      // Both tests are needed: a single constructor with the regular representation still has its
      // own block and counts as boxed.
      if (v->cstrs.size() != 1 || v->repr != variant_representation::Variant_unboxed)
        return Def_boxed{};
      const constructor_declaration* cd = v->cstrs[0];
      std::optional<type_expr*> arg;
      if (const auto* t = dyn_as<Args_tuple>(cd->cd_args); t && t->types.size() == 1)
        arg = t->types[0];
      if (const auto* r = dyn_as<Args_record>(cd->cd_args); r && r->labels.size() == 1)
        arg = r->labels[0]->ld_type;
      if (!arg) return Def_boxed{};
      // Without a written result type the parameters stand for themselves. With one, its arguments
      // do: A : 'a -> 'a list t gives the argument 'a and the one instance 'a list.
      if (!cd->cd_res) return Def_unboxed{*arg, decl->type_params};
      const auto* c = dyn_as<Tconstr>(get_desc(*cd->cd_res));
      if (!c) Misc::fatal_error("Typedecl_separability.structure");
      return Def_unboxed{*arg, c->args};
    }
  }
  Misc::fatal_error("Typedecl_separability.structure");
}

// ---- Types ----

std::vector<type_expr*> immediate_subtypes(type_expr* ty) {
  ty = repr(ty);
  const type_desc* d = ty->desc;
  std::vector<type_expr*> out;
  switch (d->kind) {
    case Tarrow::kind_v:
      out = {as<Tarrow>(d)->arg, as<Tarrow>(d)->res};
      return out;
    case Ttuple::kind_v: {
      const auto& ts = as<Ttuple>(d)->types;
      return {ts.begin(), ts.end()};
    }
    case Tpackage::kind_v:
      for (const auto& [lid, t] : as<Tpackage>(d)->constraints) out.push_back(t);
      return out;
    case Tconstr::kind_v: {
      const auto& ts = as<Tconstr>(d)->args;
      return {ts.begin(), ts.end()};
    }
    case Tpoly::kind_v: return {as<Tpoly>(d)->body};
    case Tobject::kind_v: {
      const auto* o = as<Tobject>(d);
      object_row_subtypes(o->fields, out);
      if (const std::optional<const abbrev_name*>& name = o->name->contents; name)
        out.insert(out.end(), (*name)->args.begin(), (*name)->args.end());
      return out;
    }
    case Tvariant::kind_v: variant_row_subtypes(as<Tvariant>(d)->row, out); return out;
    case Tnil::kind_v:
    case Tfield::kind_v: object_row_subtypes(ty, out); return out;
    case Tvar::kind_v:
    case Tunivar::kind_v: return out;
    case Tlink::kind_v:
    case Tsubst::kind_v: break;
  }
  Misc::fatal_error("Typedecl_separability.immediate_subtypes");
}

std::vector<var_key> free_variables(type_expr* ty) {
  std::vector<var_key> out;
  for (type_expr* v : Ctype::free_variables(std::nullopt, ty)) out.push_back(key_of(v));
  return out;
}

mode_context worst_case(type_expr* ty) {
  mode_context c;
  for (const var_key& k : free_variables(ty)) c = c.add(k, mode::Deepsep);
  return c;
}

mode_context check_type(const Env::t* env, type_expr* ty, mode m) {
  return check(env, hypotheses{}, ty, m);
}

// ---- Declarations ----

Separability::signature best_msig(const type_declaration* decl) {
  return Separability::signature(decl->type_params.size(), mode::Ind);
}
Separability::signature worst_msig(const type_declaration* decl) {
  return Separability::signature(decl->type_params.size(), mode::Deepsep);
}

Separability::signature msig_of_external_type(const type_declaration* decl) {
  switch (decl->type_immediate) {
    case Type_immediacy::t::Always:
    // Immediate values are not floats whatever the parameters are, so nothing is demanded of them.
    // Always_on_64bits is treated exactly like Always.
    case Type_immediacy::t::Always_on_64bits: return best_msig(decl);
    case Type_immediacy::t::Unknown: return worst_msig(decl);
  }
  return worst_msig(decl);
}

Separability::signature msig_of_context(const Location::t& loc, arena_list<type_expr*> instances,
                                        const mode_context& context) {
  mode_context c = context;
  Separability::signature out;
  out.reserve(instances.size());
  for (type_expr* p : instances) {
    if (Btype::is_Tvar(p)) {
      var_key k = key_of(p);
      out.push_back(mode_in(c, k));
      // Marks the variable as accounted for, so that whatever is still above Ind after the loop
      // belongs to no parameter. It also means a repeated variable is charged once: for instances
      // 'a, 'a with 'a at Sep the result is [Sep, Ind].
      c = c.add(k, mode::Ind);
      continue;
    }
    // An instance that is not a variable hides its variables inside a larger type, so a demand on
    // one of them can only be met by asking Deepsep of the whole. With the instance 'a list and 'a
    // at Sep, the parameter gets Deepsep.
    std::vector<var_key> fv = free_variables(p);
    bool all_ind = true;
    for (const var_key& k : fv) all_ind = all_ind && mode_in(c, k) == mode::Ind;
    if (all_ind) {
      out.push_back(mode::Ind);
      continue;
    }
    out.push_back(mode::Deepsep);
    for (const var_key& k : fv) c = c.add(k, mode::Ind);
  }
  std::optional<var_key> existential;
  // For an unboxed A : 'a -> t there are no instances, so the Sep on 'a is still here and is
  // reported. With several such variables, only the first in the map's order is named.
  c.iter([&](const var_key& k, mode m) {
    if (!existential && m != mode::Ind) existential = k;
  });
  if (existential) throw Error(loc, Existential_not_separable{existential->var_name});
  return out;
}

Separability::signature check_def(const Env::t* env, const type_declaration* decl) {
  definition_form form = structure(decl);
  if (std::holds_alternative<Def_abstract>(form)) return msig_of_external_type(decl);
  // The type is checked at Sep, since its values are the declared type's values. So type 'a t = 'a
  // gives [Sep], and type 'a t = 'a * int gives [Ind].
  if (const auto* a = std::get_if<Def_abbrev>(&form))
    return msig_of_context(decl->type_loc, decl->type_params, check_type(env, a->type, mode::Sep));
  if (const auto* u = std::get_if<Def_unboxed>(&form))
    return msig_of_context(decl->type_loc, u->instances, check_type(env, u->arg, mode::Sep));
  return best_msig(decl);  // open or boxed
}

Separability::signature compute_decl(const Env::t* env, const type_declaration* decl) {
  return check_def(env, decl);
}

namespace {
using msig = Separability::signature;
bool prop_eq(const msig& a, const msig& b) { return a == b; }
// The newer result replaces the earlier one outright; no maximum is taken between them.
msig prop_merge(const msig&, const msig& next) { return next; }
msig prop_default(const type_declaration* decl) { return best_msig(decl); }
msig prop_compute(const Env::t* env, const type_declaration* decl, const std::monostate&) {
  return check_def(env, decl);
}
// Works on a shallow copy, so holders of the earlier declaration keep its old signature and must
// take the returned pointer to see the new one.
const type_declaration* prop_update(const type_declaration* decl, const msig& m) {
  type_declaration copy = *decl;
  copy.type_separability = Typing_arena::current().make_list(m);
  return Typing_arena::current().make(std::move(copy));
}
// Nothing is left to verify at this stage, because a violation is already thrown from
// msig_of_context while computing.
void prop_check(const Env::t*, const Ident::t*, const type_declaration*, const std::monostate&) {}
}  // namespace

const Typedecl_properties::property<Separability::signature, std::monostate> property{
    .eq = prop_eq,
    .merge = prop_merge,
    .default_ = prop_default,
    .compute = prop_compute,
    .update_decl = prop_update,
    .check = prop_check,
};

std::vector<Typedecl_properties::decl> update_decls(
    const Env::t* env, const std::vector<Typedecl_properties::decl>& decls) {
  return Typedecl_properties::compute_property_noreq(property, env, decls);
}

}  // namespace tavik::Typedecl_separability
