/*
 * Copies type graphs inside a copy scope, and builds on that the instances of schemes,
 * declarations and class types and the expansion of type functions. copy_start treats one node: it
 * returns early for a node that is already redirected or need not be copied, otherwise makes a
 * stub, redirects the source to it and fills it through copier, which calls copy again for the
 * children. The callers open the scope and pass it to every part that must share variables.
 * copy_abbrevs is null until detail::init_instance has run, and copying a constructor application
 * reads through it, so that call comes first.
 */
#include "tavik/typing/algebra/ctype_instance.h"

#include <vector>

#include "tavik/parsing/asttypes.h"
#include "tavik/typing/algebra/ctype_failures.h"
#include "tavik/typing/algebra/ctype_levels.h"
#include "tavik/typing/algebra/ctype_limited.h"
#include "tavik/typing/types/path.h"
#include "tavik/typing/types/types_decls.h"
#include "tavik/utils/exn.h"
#include "tavik/utils/stack_check.h"

namespace tavik::Ctype {

using namespace Types;
using Btype::generic_level;
using Btype::For_copy::copy_scope;

abbrev_memo_cell* copy_abbrevs = nullptr;

namespace {

// What copy_abbrevs names outside an expansion. Copies only read that cell (they link to it
// only when it holds entries), so one process-wide cell that stays empty serves for every
// "fresh empty cell": nothing of a unit's arena is left behind in copy_abbrevs.
abbrev_memo_cell* no_abbrevs = nullptr;

using Typing_arena::arena;

abbrev_memo_cell* empty_memo_cell() {
  return arena().make<abbrev_memo_cell>(constant_node<Memo_empty>());
}

template <class F>
arena_list<type_expr*> map_types(arena_list<type_expr*> ts, F&& f) {
  return arena().map_list(ts, f);
}

}  // namespace

std::optional<type_expr*> find_repr(const Path::t* p, const abbrev_memo* memo) {
  if (const Memo_entry* e = Btype::find_memo_entry(p, memo, true)) return e->abbrev;
  return std::nullopt;
}

// The test is made on the representative given by row_field_repr, so it judges what the field
// stands for now and not the raw node stored in the row.
bool not_reither(const std::pair<interned_string, const row_field*>& field) {
  return !std::holds_alternative<Row_either>(row_field_repr(field.second));
}

// ---- The copying engine ----

namespace {

// The arguments of one copy call, bundled as a function object so that the generic helpers
// (map_types, copy_type_desc, copy_row) can copy children in the same scope. Its methods return
// the description for a stub that the caller has already made.
struct copier {
  const partial_copy* partial;
  bool keep_names;
  copy_scope& scope;

  type_expr* operator()(type_expr* ty) { return copy(partial, keep_names, scope, ty); }

  // Inside an expansion, a path with a public memo entry becomes a link to the recorded type and
  // its arguments are not copied at all. When the recorded type is t itself the link would point a
  // node at itself, so that case falls through to an ordinary copy.
  const type_desc* constr_desc(type_expr* t, const Tconstr* c) {
    abbrev_memo_cell* m = proper_abbrevs(c->path, c->args, copy_abbrevs);
    if (std::optional<type_expr*> u = find_repr(c->path, m->contents); u && !eq_type(*u, t))
      return make_desc(Tlink{.type = *u});
    arena_list<type_expr*> args = map_types(c->args, *this);
    const abbrev_memo* contents = copy_abbrevs->contents;
    // A cell that holds an entry is linked to, not duplicated: the copy then looks through
    // copy_abbrevs itself. Any other contents (empty, or already a link) are placed in the new
    // cell as they are.
    if (contents->kind == Memo_entry::kind_v) contents = arena().make(Memo_link{.cell = copy_abbrevs});
    return make_desc(
        Tconstr{.path = c->path, .args = args, .abbrev = arena().make<abbrev_memo_cell>(contents)});
  }

  // Copies a variant whose source is r and whose stub is t. The identity of a variant goes with
  // its row variable, so two variant nodes over one row variable must end up as one copy; the
  // marker left on the row variable carries that copy in its other field.
  const type_desc* variant_desc(type_expr* r, type_expr* t, const row_desc* row) {
    type_expr* v = row_more(row);
    const type_desc* dv = get_desc(v);
    if (auto* s = dyn_as<Tsubst>(dv); s && s->other) {
      // The same variant, already copied through its row variable.
      Btype::redirect_to_copy(scope, r, *s->other);
      return make_desc(Tlink{.type = *s->other});
    }
    // In a full copy, a row variable below the generic level is shared with the source. In a
    // partial copy it is never kept, and a variable is replaced by one at the current level.
    bool keep = get_level(v) != generic_level && !partial;
    type_expr* n;
    switch (dv->kind) {
      case Tsubst::kind_v: n = as<Tsubst>(dv)->type; break;
      case Tconstr::kind_v:
      case Tnil::kind_v: n = (*this)(v); break;
      case Tvar::kind_v:
      case Tunivar::kind_v: n = keep ? v : newty3(*current_level, 0, dv); break;
      default: TAVIK_ASSERT(false); n = v;
    }
    // A row variable whose copy is a constructor application can no longer be extended like a
    // variable, so the row is marked as fixed by that constructor's path, unless it was already
    // fixed.
    if (auto* c = dyn_as<Tconstr>(get_desc(n)); c && !row_fixed(row)) {
      const row_desc* gathered = row_repr(row);
      row = create_row(gathered->row_fields, gathered->row_more, gathered->row_closed,
                       arena().make(Reified{.path = c->path}), gathered->row_name);
    }
    if (partial && !partial->keep) {
      if (eq_type(v, n)) n = newvar();
      // Forgetting levels also loosens a closed row that is neither fixed nor over universal
      // variables: its either-fields are dropped, and the row is reopened over n without its name.
      // For example, a closed row with A present and B either becomes an open row with A alone.
      // Without an either-field the row stays closed.
      if (row_closed(row) && !row_fixed(row) && partial->univars(r).is_empty()) {
        arena_list<std::pair<interned_string, const row_field*>> fields = row_fields(row);
        bool has_either = false;
        for (auto& f : fields) has_either = has_either || !not_reither(f);
        if (has_either) {
          std::vector<std::pair<interned_string, const row_field*>> kept;
          for (auto& f : fields)
            if (not_reither(f)) kept.push_back(f);
          row = create_row(arena().make_list(kept), n, false, std::nullopt, std::nullopt);
        }
      }
    }
    // Has to come before copy_row: a field type that leads back to v then finds n, and another
    // variant over v finds t.
    Btype::redirect_to_copy(scope, v, n, t);
    return make_desc(Tvariant{.row = Btype::copy_row(*this, true, row, keep, n)});
  }
};

// copy, but for a field, whose stub it makes and leaves to Btype::copy_field_chain.
Btype::field_copy_start copy_start(const partial_copy* partial, bool keep_names, copy_scope& scope,
                                   type_expr* ty) {
  check_stack();
  type_expr* r = repr(ty);
  // Read before the redirection below, which replaces r's description by the Tsubst marker; from
  // there on d is the one way left to the original contents.
  const type_desc* d = r->desc;
  if (auto* s = dyn_as<Tsubst>(d)) return {s->type, nullptr};
  if (r->level != generic_level) {
    if (!partial) return {ty, nullptr};
    // No redirection is recorded here, so two occurrences of the same node give two unrelated
    // variables. With a node at level 3 and a current level of 5, the variable is at level 3 when
    // keep is set and at level 5 otherwise.
    if (partial->univars(r).is_empty())
      return {newty3(partial->keep ? r->level : *current_level, 0, make_desc(Tvar{})), nullptr};
  }
  type_expr* t = newstub(r->scope);
  // Done before any child is copied: a cycle back to r then finds the marker and yields t, where
  // the recursion would otherwise not end.
  Btype::redirect_to_copy(scope, r, t);
  if (auto* f = dyn_as<Tfield>(d)) return {t, f};
  copier c{partial, keep_names, scope};
  const type_desc* nd;
  switch (d->kind) {
    case Tconstr::kind_v: nd = c.constr_desc(t, as<Tconstr>(d)); break;
    case Tvariant::kind_v: nd = c.variant_desc(r, t, as<Tvariant>(d)->row); break;
    case Tobject::kind_v:
      // A partial copy takes only the fields and starts with an empty name cell; a full copy goes
      // on to the general case.
      if (partial) {
        type_expr* fields = c(as<Tobject>(d)->fields);
        nd = make_desc(Tobject{.fields = fields,
                               .name = arena().make<object_name_cell>(std::nullopt)});
        break;
      }
      [[fallthrough]];
    default: nd = Btype::copy_type_desc(c, d, keep_names);
  }
  Writable_node::set_stub_desc(t, nd);
  return {t, nullptr};
}

}  // namespace

// A node that is not a field is complete when copy_start returns. For a field the stub is still
// without a description, and the last callback gives it one once the rest of the chain has its
// copy.
type_expr* copy(const partial_copy* partial, bool keep_names, copy_scope& scope, type_expr* ty) {
  Btype::field_copy_start s = copy_start(partial, keep_names, scope, ty);
  if (!s.field) return s.copy;
  return Btype::copy_field_chain(
      s, [&](type_expr* t) { return copy_start(partial, keep_names, scope, t); },
      [&](type_expr* stub, const Tfield* f, type_expr* rest) {
        Writable_node::set_stub_desc(
            stub, Btype::copy_field_desc(copier{partial, keep_names, scope}, f, rest));
      });
}

// ---- Instances ----

type_expr* instance(std::optional<bool> partial, type_expr* sch) {
  if (!partial) return instance(sch);
  // The universal variables are computed before the scope opens, while no node of sch has yet been
  // replaced by a marker. The request is passed by address and outlives the copy.
  const partial_copy request{compute_univars(sch), *partial};
  return Btype::with_scope(
      [&](copy_scope& scope) { return copy(&request, false, scope, sch); });
}

type_expr* instance(type_expr* sch) {
  // A type that is not generic is its own instance (as copy says, unless an outer copy has
  // redirected it), and a copy scope over it would undo nothing: most instances asked for are
  // of the expected types of expressions.
  if (type_expr* r = repr(sch); r->level != generic_level && r->desc->kind != Tsubst::kind_v)
    return sch;
  return Btype::with_scope([&](copy_scope& scope) { return copy(nullptr, false, scope, sch); });
}

type_expr* generic_instance(type_expr* sch) {
  level_scope generic(generic_level);
  return instance(sch);
}

arena_list<type_expr*> instance_list(arena_list<type_expr*> schemes) {
  return Btype::with_scope([&](copy_scope& scope) {
    return map_types(schemes, [&](type_expr* t) { return copy(nullptr, false, scope, t); });
  });
}

std::pair<arena_list<type_expr*>, type_expr*> instance_parameterized_type(
    bool keep_names, arena_list<type_expr*> params, type_expr* body) {
  return Btype::with_scope([&](copy_scope& scope) {
    // The parameters go first because the first visit decides whether a variable keeps its name.
    // The body then meets the markers and reuses those variables, names included.
    arena_list<type_expr*> ps =
        map_types(params, [&](type_expr* t) { return copy(nullptr, keep_names, scope, t); });
    type_expr* b = copy(nullptr, false, scope, body);
    return std::pair{ps, b};
  });
}

std::tuple<arena_list<type_expr*>, arena_list<type_expr*>, type_expr*>
instance_parameterized_type_2(arena_list<type_expr*> params, arena_list<type_expr*> tys,
                              type_expr* body) {
  return Btype::with_scope([&](copy_scope& scope) {
    auto cp = [&](type_expr* t) { return copy(nullptr, false, scope, t); };
    arena_list<type_expr*> ps = map_types(params, cp);
    arena_list<type_expr*> ts = map_types(tys, cp);
    type_expr* b = cp(body);
    return std::tuple{ps, ts, b};
  });
}

// Abstract and open kinds hold no types to map and come back as the same pointer. For the others,
// each constructor or label is duplicated shallowly and only its types are replaced, so the source
// declaration is left unchanged.
const type_kind* map_kind(function_ref<type_expr*(type_expr*)> f, const type_kind* kind) {
  switch (kind->kind) {
    case Type_abstract::kind_v:
    case Type_open::kind_v: return kind;
    case Type_variant::kind_v: {
      auto* v = as<Type_variant>(kind);
      std::vector<const constructor_declaration*> cstrs;
      for (const constructor_declaration* cd : v->cstrs) {
        constructor_declaration c = *cd;
        c.cd_args = Btype::map_type_expr_cstr_args(f, cd->cd_args);
        if (cd->cd_res) c.cd_res = f(*cd->cd_res);
        cstrs.push_back(arena().make(std::move(c)));
      }
      return arena().make(Type_variant{.cstrs = arena().make_list(cstrs), .repr = v->repr});
    }
    case Type_record::kind_v: {
      auto* r = as<Type_record>(kind);
      std::vector<const label_declaration*> labels;
      for (const label_declaration* ld : r->labels) {
        label_declaration l = *ld;
        l.ld_type = f(ld->ld_type);
        labels.push_back(arena().make(std::move(l)));
      }
      return arena().make(Type_record{.labels = arena().make_list(labels), .repr = r->repr});
    }
  }
  return kind;
}

const type_declaration* instance_declaration(const type_declaration* decl) {
  // One scope ties the parts together: in a declaration with parameter 'a and a constructor A of
  // 'a, the copied parameter and the copied argument are the same new variable.
  return Btype::with_scope([&](copy_scope& scope) {
    auto cp = [&](type_expr* t) { return copy(nullptr, false, scope, t); };
    type_declaration d = *decl;
    d.type_params = map_types(decl->type_params, cp);
    if (decl->type_manifest) d.type_manifest = cp(*decl->type_manifest);
    d.type_kind = map_kind(cp, decl->type_kind);
    return static_cast<const type_declaration*>(arena().make(std::move(d)));
  });
}

const type_declaration* generic_instance_declaration(const type_declaration* decl) {
  level_scope generic(generic_level);
  return instance_declaration(decl);
}

// Names are carried over in the order of the source bindings, so the new lists need no sorting.
const class_signature* map_class_signature(function_ref<type_expr*(type_expr*)> f,
                                           const class_signature* sign) {
  std::vector<std::pair<interned_string, method_info>> meths;
  for (auto& [name, m] : sign->csig_meths.bindings) {
    auto& [priv, virt, ty] = m;
    meths.emplace_back(name, method_info{priv, virt, f(ty)});
  }
  std::vector<std::pair<interned_string, instance_variable>> vars;
  for (auto& [name, v] : sign->csig_vars.bindings) {
    auto& [mut, virt, ty] = v;
    vars.emplace_back(name, instance_variable{mut, virt, f(ty)});
  }
  type_expr* row = f(sign->csig_self_row);
  type_expr* self = f(sign->csig_self);
  return arena().make(class_signature{.csig_self = self,
                                      .csig_self_row = row,
                                      .csig_vars = {arena().make_list(vars)},
                                      .csig_meths = {arena().make_list(meths)}});
}

// The scope belongs to the caller and is passed down the recursion, so a variable met in an
// argument, an abbreviation's expansion and a signature gets one copy. instance_class relies on
// this to keep its parameters tied to the class type.
const class_type* copy_class_type(copy_scope& scope, const class_type* cty) {
  auto cp = [&](type_expr* t) { return copy(nullptr, false, scope, t); };
  switch (cty->kind) {
    case Cty_constr::kind_v: {
      auto* c = as<Cty_constr>(cty);
      arena_list<type_expr*> args = map_types(c->args, cp);
      const class_type* abbrev = copy_class_type(scope, c->abbrev);
      return arena().make(Cty_constr{.path = c->path, .args = args, .abbrev = abbrev});
    }
    case Cty_arrow::kind_v: {
      auto* a = as<Cty_arrow>(cty);
      const class_type* res = copy_class_type(scope, a->res);
      type_expr* arg = cp(a->arg);
      return arena().make(Cty_arrow{.label = a->label, .arg = arg, .res = res});
    }
    case Cty_signature::kind_v:
      return arena().make(
          Cty_signature{.sign = map_class_signature(cp, as<Cty_signature>(cty)->sign)});
  }
  return cty;
}

std::pair<arena_list<type_expr*>, const class_type*> instance_class(arena_list<type_expr*> params,
                                                                     const class_type* cty) {
  return Btype::with_scope([&](copy_scope& scope) {
    arena_list<type_expr*> ps =
        map_types(params, [&](type_expr* t) { return copy(nullptr, false, scope, t); });
    const class_type* c = copy_class_type(scope, cty);
    return std::pair{ps, c};
  });
}

// ---- Type functions ----

std::optional<type_expr*> subst(const Env::t* env, int level, Asttypes::private_flag priv,
                                abbrev_memo_cell* abbrev_memo, std::optional<type_expr*> abbrev,
                                arena_list<type_expr*> params, arena_list<type_expr*> args,
                                type_expr* body) {
  // Checked before anything is memorised, so a mismatch leaves the memo untouched; it also lets
  // the loop below index args by the size of params_copy.
  if (params.size() != args.size()) return std::nullopt;
  level_scope at(level);
  // Stands for the expansion while it is being built. The memo entry must exist before the body is
  // copied, and the body's copy does not exist yet, so the entry names r and r is unified with the
  // copy afterwards.
  type_expr* r = newvar();
  abbrev_memo_cell* memorized = nullptr;
  const Path::t* path = nullptr;
  if (abbrev) {
    auto* c = dyn_as<Tconstr>(get_desc(*abbrev));
    TAVIK_ASSERT(c);
    path = c->path;
    memorized = proper_abbrevs(c->path, c->args, abbrev_memo);
    Btype::memorize_abbrev(memorized, priv, c->path, *abbrev, r);
  }
  std::pair<arena_list<type_expr*>, type_expr*> copied;
  {
    // Copies of the path inside the body find the entry just made and link to the abbreviated
    // type; afterwards (whatever happens) copies get an empty cell again.
    struct copy_abbrevs_scope {
      explicit copy_abbrevs_scope(abbrev_memo_cell* m) { copy_abbrevs = m; }
      ~copy_abbrevs_scope() { copy_abbrevs = no_abbrevs; }
    } memo_scope(abbrev_memo);
    copied = instance_parameterized_type(false, params, body);
  }
  auto& [params_copy, body_copy] = copied;
  try {
    unify_var_ref(env, r, body_copy);
    // With parameter 'a, body 'a * 'a and argument int, the copies are 'b and 'b * 'b; unifying 'b
    // with int turns the body into int * int.
    for (size_t i = 0; i < params_copy.size(); ++i) unify_var_ref(env, params_copy[i], args[i]);
  } catch (const Unify&) {
    if (memorized) Btype::forget_abbrev(memorized, path);
    return std::nullopt;
  }
  return body_copy;
}

type_expr* apply(const Env::t* env, arena_list<type_expr*> params, type_expr* body,
                 arena_list<type_expr*> args) {
  // No abbreviation is given, so nothing is memorised, and the new empty cell means that no path
  // in the body is replaced by a link.
  std::optional<type_expr*> t = subst(env, generic_level, Asttypes::private_flag::Public,
                                      empty_memo_cell(), std::nullopt, params, args, body);
  if (!t) throw Cannot_apply();
  return *t;
}

namespace detail {
void init_instance() {
  no_abbrevs = Typing_arena::process().make<abbrev_memo_cell>(constant_node<Memo_empty>());
  copy_abbrevs = no_abbrevs;
}
void reset_instance() {
  no_abbrevs->contents = constant_node<Memo_empty>();
  copy_abbrevs = no_abbrevs;
}
}  // namespace detail

}  // namespace tavik::Ctype
