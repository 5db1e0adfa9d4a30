/*
 * Rewrites types, and the declarations and class types built from them, so that they no longer
 * name certain identifiers; a few smaller operations on types follow. nondep_type_rec copies the
 * graph, replacing a constructor that names such an identifier by its expansion, and
 * Nondep_cannot_erase is thrown if there is none. Two global tables map nodes to their copies
 * during one rewriting, which keeps sharing and cycles intact. They must be empty before the next
 * rewriting, so the entry points for types and declarations clear them on success and on that
 * exception.
 */
#include "tavik/typing/algebra/ctype_nondep.h"

#include <algorithm>
#include <vector>

#include "tavik/typing/algebra/ctype_env.h"
#include "tavik/typing/algebra/ctype_expand.h"
#include "tavik/typing/algebra/ctype_failures.h"
#include "tavik/typing/algebra/ctype_generalize.h"
#include "tavik/typing/algebra/ctype_instance.h"
#include "tavik/typing/algebra/ctype_unify.h"
#include "tavik/typing/types/path.h"
#include "tavik/typing/types/types_decls.h"
#include "tavik/utils/exn.h"
#include "tavik/utils/stack_check.h"

namespace tavik::Ctype {

using namespace Types;

namespace {
using Typing_arena::arena;
// A rebuilt constructor gets an empty memo of its own, because expansions remembered for the old
// one may still name an erased identifier.
abbrev_memo_cell* new_memo() { return arena().make<abbrev_memo_cell>(constant_node<Memo_empty>()); }

[[noreturn]] void cannot_erase(const Ident::t* id) { throw Nondep_cannot_erase(id); }
void check_free(ident_list ids, const Path::t* p) {
  if (std::optional<const Ident::t*> id = Path::find_free_opt(ids, p)) cannot_erase(*id);
}

// Runs f; when it raises Nondep_cannot_erase, empties the tables and raises it again.
template <class F>
decltype(auto) clearing_on_failure(F&& f) {
  // The copies in the tables hold for one env and one list of ids only, and a rewriting that
  // stopped midway leaves stubs without a description. The next call would be handed both. The
  // wrapper clears only on failure, so f has to clear the tables itself when it succeeds.
  try {
    return f();
  } catch (const Nondep_cannot_erase&) {
    clear_hash();
    throw;
  }
}

// Rewriting without expand_private, as every sub-type gets.
struct rewrite {
  const Env::t* env;
  ident_list ids;
  type_expr* operator()(type_expr* t) const { return nondep_type_rec(false, env, ids, t); }
  arena_list<type_expr*> list(arena_list<type_expr*> ts) const {
    std::vector<type_expr*> out;
    out.reserve(ts.size());
    for (type_expr* t : ts) out.push_back((*this)(t));
    return arena().make_list(out);
  }
};

// The dependency may go with the abbreviation: the whole application expanded once, or none.
std::optional<type_expr*> nondep_expansion(bool expand_private, const Env::t* env, type_expr* ty) {
  // An empty result means that the type cannot be expanded. The flag selects the other expansion
  // function, which nondep_type_decl asks for in its second attempt at a manifest.
  type_expr* copy = newty3(get_level(ty), 0, get_desc(ty));
  return expand_private ? try_expand_safe_opt(env, copy) : try_expand_safe(env, copy);
}

const type_desc* nondep_constr(bool expand_private, const Env::t* env, ident_list ids,
                               type_expr* ty, const Tconstr* c) {
  // A path that names an erased identifier is the usual case: it is expanded without a throw.
  if (std::optional<const Ident::t*> id = Path::find_free_opt(ids, c->path)) {
    std::optional<type_expr*> e = nondep_expansion(expand_private, env, ty);
    if (!e) cannot_erase(*id);
    // A link is used rather than the description of the result, which may be a variable, or a stub
    // not yet described when the type is recursive.
    return make_desc(Tlink{.type = nondep_type_rec(expand_private, env, ids, *e)});
  }
  rewrite rw{env, ids};
  try {
    return make_desc(Tconstr{.path = c->path, .args = rw.list(c->args), .abbrev = new_memo()});
  } catch (const Nondep_cannot_erase&) {
    // An argument could not be rewritten, but the expansion may not need it. Given type 'a k = int
    // and an abstract M.u with M erased, M.u k fails on its argument and still becomes int.
    // Without an expansion the argument's own exception goes on, with the identifier it named.
    std::optional<type_expr*> e = nondep_expansion(expand_private, env, ty);
    if (!e) throw;
    return make_desc(Tlink{.type = nondep_type_rec(expand_private, env, ids, *e)});
  }
}

const type_desc* nondep_object(const Env::t* env, ident_list ids, const Tobject* o) {
  rewrite rw{env, ids};
  type_expr* fields = rw(o->fields);
  // The fields alone describe the object, so a name whose path has an erased identifier is dropped
  // without a failure. A name that is kept has its arguments rewritten, and those may still throw.
  std::optional<const abbrev_name*> name;
  if (std::optional<const abbrev_name*> old = o->name->contents;
      old && !Path::find_free_opt(ids, (*old)->path))
    name = arena().make(abbrev_name{.path = (*old)->path, .args = rw.list((*old)->args)});
  return make_desc(Tobject{.fields = fields, .name = arena().make<object_name_cell>(name)});
}
}  // namespace

// ---- Tables ----

Btype::Node_table::t<type_expr*> nondep_hash(47);
// Maps a row variable to the copy of the variant type it was first met in. nondep_hash is not
// enough for this, since two different nodes can have the same row variable and their copies must
// stay one type.
Btype::Node_table::t<type_expr*> nondep_variants(17);

void clear_hash() {
  nondep_hash.clear();
  nondep_variants.clear();
}

// ---- Types ----

namespace {
// nondep_type_rec, but for a field, whose stub it makes and leaves to Btype::copy_field_chain.
Btype::field_copy_start nondep_start(bool expand_private, const Env::t* env, ident_list ids,
                                     type_expr* ty) {
  check_stack();
  type_expr* r = repr(ty);
  // Variables are returned as they are and never enter the tables. That is why the parameters and
  // the body of a declaration still share them, even when the tables are cleared in between.
  if (r->desc->kind == Tvar::kind_v || r->desc->kind == Tunivar::kind_v) return {ty, nullptr};
  if (type_expr* const* found = nondep_hash.find_opt(r)) return {*found, nullptr};
  // The stub is in the table before any part is rewritten, so a recursive type that meets itself
  // gets the stub, which receives its description at the end.
  type_expr* stub = Btype::newgenstub(r->scope);
  nondep_hash.add(r, stub);
  // A field is returned with its stub still undescribed; the field pointer in the result tells
  // nondep_type_rec to complete the chain.
  if (auto* f = dyn_as<Tfield>(r->desc)) return {stub, f};
  rewrite rw{env, ids};
  const type_desc* d = r->desc;
  const type_desc* nd = nullptr;
  switch (d->kind) {
    case Tconstr::kind_v: nd = nondep_constr(expand_private, env, ids, r, as<Tconstr>(d)); break;
    case Tobject::kind_v: nd = nondep_object(env, ids, as<Tobject>(d)); break;
    case Tvariant::kind_v: {
      const row_desc* row = as<Tvariant>(d)->row;
      type_expr* more = repr(row_more(row));
      if (type_expr* const* other = nondep_variants.find_opt(more)) {
        // Another type with this row variable was rewritten already: share its result.
        nondep_hash.replace(r, *other);
        // The stub of this call is still what gets returned, so it is linked to the shared copy.
        nd = make_desc(Tlink{.type = *other});
        break;
      }
      // Entered before the contents of the row are rewritten, because the argument of a tag can
      // lead back to a type with the same row variable.
      nondep_variants.add(more, stub);
      // A static row has no variable worth sharing, so its copy ends in a fresh Tnil.
      type_expr* more2 = Btype::static_row(row) ? Btype::newgenty(constant_node<Tnil>()) : rw(more);
      const row_desc* copy = Btype::copy_row(rw, true, row, true, more2);
      // As with objects, a name that mentions an erased identifier is dropped and the tags are
      // kept.
      if (std::optional<const abbrev_name*> n = row_name(copy);
          n && Path::find_free_opt(ids, (*n)->path))
        copy = set_row_name(copy, std::nullopt);
      nd = make_desc(Tvariant{.row = copy});
      break;
    }
    case Tpackage::kind_v: {
      auto* p = as<Tpackage>(d);
      // A package path is not expanded like a constructor. Its normalized form is the one other
      // chance to lose the identifier, and check_free throws if that still names one. The
      // constraints keep their names and only their types are rewritten.
      if (Path::find_free_opt(ids, p->path)) {
        const Path::t* normal = normalize_package_path(env, p->path);
        check_free(ids, normal);
        std::vector<std::pair<const Longident::t*, type_expr*>> fields;
        for (auto& [lid, t] : p->constraints) fields.emplace_back(lid, rw(t));
        nd = make_desc(Tpackage{.path = normal, .constraints = arena().make_list(fields)});
        break;
      }
      nd = Btype::copy_type_desc(rw, d);
      break;
    }
    default: nd = Btype::copy_type_desc(rw, d); break;
  }
  Writable_node::set_stub_desc(Writable_node::coerce(stub), nd);
  return {stub, nullptr};
}
}  // namespace

// Object fields are copied along the chain: each gets its stub from nondep_start, and the last
// function describes the stub once the copy of the rest is known. expand_private holds for the
// head of ty and what it expands to; the parts and the rest of a chain are rewritten without it.
type_expr* nondep_type_rec(bool expand_private, const Env::t* env, ident_list ids, type_expr* ty) {
  Btype::field_copy_start s = nondep_start(expand_private, env, ids, ty);
  if (!s.field) return s.copy;
  return Btype::copy_field_chain(
      // The rest is rewritten as every sub-type is, by `rewrite`.
      s, [&](type_expr* t) { return nondep_start(false, env, ids, t); },
      [&](type_expr* stub, const Tfield* f, type_expr* rest) {
        Writable_node::set_stub_desc(Writable_node::coerce(stub),
                                     Btype::copy_field_desc(rewrite{env, ids}, f, rest));
      });
}

type_expr* nondep_type(const Env::t* env, ident_list ids, type_expr* ty) {
  return clearing_on_failure([&] {
    type_expr* t = nondep_type_rec(false, env, ids, ty);
    clear_hash();
    return t;
  });
}

// ---- Declarations ----

const type_declaration* nondep_type_decl(const Env::t* env, ident_list ids, bool is_covariant,
                                         const type_declaration* decl) {
  return clearing_on_failure([&] {
    rewrite rw{env, ids};
    arena_list<type_expr*> params = rw.list(decl->type_params);
    const type_kind* kind;
    try {
      kind = map_kind(rw, decl->type_kind);
    } catch (const Nondep_cannot_erase&) {
      // Only in a covariant position may the result say less than the original. A kind that cannot
      // be rewritten then becomes abstract; elsewhere the whole declaration fails.
      if (!is_covariant) throw;
      kind = constant_node<Type_abstract>();
    }
    std::optional<type_expr*> manifest;
    Asttypes::private_flag priv = decl->type_private;
    if (decl->type_manifest) {
      try {
        manifest = rw(*decl->type_manifest);
      } catch (const Nondep_cannot_erase&) {
        if (!is_covariant) throw;
        // The failed attempt left stubs without a description in the tables, and the second
        // attempt would take them for finished copies.
        clear_hash();
        try {
          manifest = nondep_type_rec(true, env, ids, *decl->type_manifest);
          // The manifest was reached by the expansion that expand_private allows, so it must be
          // exposed as private. The flag is set only after the rewriting succeeds: if that throws
          // too, the manifest is dropped and the privacy of decl remains.
          priv = Asttypes::private_flag::Private;
        } catch (const Nondep_cannot_erase&) {
          manifest = std::nullopt;
        }
      }
    }
    clear_hash();
    // This comes last because it overrides the privacy chosen above, even for a manifest rewritten
    // at the first attempt.
    if (manifest && Btype::has_constr_row(*manifest)) priv = Asttypes::private_flag::Private;
    return arena().make(type_declaration{.type_params = params,
                                         .type_arity = decl->type_arity,
                                         .type_kind = kind,
                                         .type_private = priv,
                                         .type_manifest = manifest,
                                         .type_variance = decl->type_variance,
                                         .type_separability = decl->type_separability,
                                         .type_is_newtype = false,
                                         .type_expansion_scope = 0,
                                         .type_loc = decl->type_loc,
                                         .type_attributes = decl->type_attributes,
                                         .type_immediate = decl->type_immediate,
                                         .type_unboxed_default = decl->type_unboxed_default,
                                         .type_uid = decl->type_uid});
  });
}

const extension_constructor* nondep_extension_constructor(const Env::t* env, ident_list ids,
                                                          const extension_constructor* ext) {
  return clearing_on_failure([&] {
    rewrite rw{env, ids};
    const Path::t* path = ext->ext_type_path;
    arena_list<type_expr*> params;
    // The path and the parameters have to change together, so the extended type is built as a
    // constructor applied to its parameters and rewritten as a whole. If M.t stands for N.u and M
    // is erased, the path read back is N.u. A result that is not a constructor cannot be extended,
    // hence the failure.
    if (std::optional<const Ident::t*> id = Path::find_free_opt(ids, path)) {
      type_expr* ty = Btype::newgenty(
          make_desc(Tconstr{.path = path, .args = ext->ext_type_params, .abbrev = new_memo()}));
      auto* c = dyn_as<Tconstr>(get_desc(rw(ty)));
      if (!c) cannot_erase(*id);
      path = c->path;
      params = c->args;
    } else {
      params = rw.list(ext->ext_type_params);
    }
    const constructor_arguments* args = Btype::map_type_expr_cstr_args(rw, ext->ext_args);
    std::optional<type_expr*> ret;
    if (ext->ext_ret_type) ret = rw(*ext->ext_ret_type);
    clear_hash();
    return arena().make(extension_constructor{.ext_type_path = path,
                                              .ext_type_params = params,
                                              .ext_args = args,
                                              .ext_ret_type = ret,
                                              .ext_private = ext->ext_private,
                                              .ext_loc = ext->ext_loc,
                                              .ext_attributes = ext->ext_attributes,
                                              .ext_uid = ext->ext_uid});
  });
}

// ---- Classes ----

const class_signature* nondep_class_signature(const Env::t* env, ident_list ids,
                                              const class_signature* sign) {
  // Neither this nor nondep_class_type clears the tables, as both run as parts of a larger
  // rewriting; the two declaration functions below clear them at their end.
  return map_class_signature(rewrite{env, ids}, sign);
}

const class_type* nondep_class_type(const Env::t* env, ident_list ids, const class_type* cty) {
  rewrite rw{env, ids};
  switch (cty->kind) {
    case Cty_constr::kind_v: {
      auto* c = as<Cty_constr>(cty);
      // A class path that names an erased identifier gives way to the class type it abbreviates,
      // so the path itself never causes a failure. Otherwise the path is kept and the abbreviated
      // type is rewritten beside it.
      if (Path::find_free_opt(ids, c->path)) return nondep_class_type(env, ids, c->abbrev);
      const class_type* body = nondep_class_type(env, ids, c->abbrev);
      return arena().make(Cty_constr{.path = c->path, .args = rw.list(c->args), .abbrev = body});
    }
    case Cty_signature::kind_v:
      return arena().make(
          Cty_signature{.sign = nondep_class_signature(env, ids, as<Cty_signature>(cty)->sign)});
    case Cty_arrow::kind_v: {
      auto* a = as<Cty_arrow>(cty);
      const class_type* res = nondep_class_type(env, ids, a->res);
      return arena().make(Cty_arrow{.label = a->label, .arg = rw(a->arg), .res = res});
    }
  }
  Layout::bad_kind();
}

const class_declaration* nondep_class_declaration(const Env::t* env, ident_list ids,
                                                  const class_declaration* decl) {
  // The declaration's own path is copied unchanged into the result, so it must not name an erased
  // identifier to begin with.
  TAVIK_ASSERT(!Path::exists_free(ids, decl->cty_path));
  return clearing_on_failure([&] {
    rewrite rw{env, ids};
    std::optional<type_expr*> new_type;
    if (decl->cty_new) new_type = rw(*decl->cty_new);
    const class_type* cty = nondep_class_type(env, ids, decl->cty_type);
    arena_list<type_expr*> params = rw.list(decl->cty_params);
    clear_hash();
    return arena().make(class_declaration{.cty_params = params,
                                          .cty_type = cty,
                                          .cty_path = decl->cty_path,
                                          .cty_new = new_type,
                                          .cty_variance = decl->cty_variance,
                                          .cty_loc = decl->cty_loc,
                                          .cty_attributes = decl->cty_attributes,
                                          .cty_uid = decl->cty_uid});
  });
}

const class_type_declaration* nondep_cltype_declaration(const Env::t* env, ident_list ids,
                                                        const class_type_declaration* decl) {
  // The same precondition as for classes, since clty_path is kept as it is.
  TAVIK_ASSERT(!Path::exists_free(ids, decl->clty_path));
  return clearing_on_failure([&] {
    rewrite rw{env, ids};
    const class_type* cty = nondep_class_type(env, ids, decl->clty_type);
    arena_list<type_expr*> params = rw.list(decl->clty_params);
    clear_hash();
    return arena().make(class_type_declaration{.clty_params = params,
                                               .clty_type = cty,
                                               .clty_path = decl->clty_path,
                                               .clty_variance = decl->clty_variance,
                                               .clty_loc = decl->clty_loc,
                                               .clty_attributes = decl->clty_attributes,
                                               .clty_uid = decl->clty_uid});
  });
}

// ---- Conjunctive parameters ----

void collapse_conj(const Env::t* env, std::vector<int64_t>& visited, type_expr* ty) {
  // The id stays on the list for the sub-types of this node only. A loop along the fields of an
  // object, whose ids stay on the list until the end of the chain.
  const size_t depth = visited.size();
  while (ty) {
    check_stack();
    type_expr* t = repr(ty);
    // The node is already being walked further up, so the type is cyclic and this branch ends.
    if (std::ranges::find(visited, t->id) != visited.end()) break;
    visited.push_back(t->id);
    auto walk = [&](type_expr* s) { collapse_conj(env, visited, s); };
    ty = nullptr;
    if (auto* v = dyn_as<Tvariant>(t->desc)) {
      const row_desc* row = v->row;
      for (auto& [label, f] : row_fields(row)) {
        row_field_view fv = row_field_repr(f);
        auto* e = std::get_if<Row_either>(&fv);
        // With fewer than two argument types there is nothing to merge. For t1 & t2 & t3, the loop
        // unifies t1 with t2 and then t1 with t3, which makes all three equal; a conflict leaves
        // as the exception of unify.
        if (!e || e->arg_types.size() < 2) continue;
        for (size_t i = 1; i < e->arg_types.size(); ++i)
          unify(env, e->arg_types[0], e->arg_types[i]);
      }
      Btype::iter_row(walk, row);
    } else {
      // The rest of a field chain comes back as the next ty, so an object with many methods does
      // not deepen the recursion. A variant leaves ty null and ends the loop.
      ty = Btype::iter_type_expr_but_rest(walk, t);
    }
  }
  // Takes off all the ids this call added. A node shared by two branches may thus be walked twice;
  // only cycles are cut.
  visited.resize(depth);
}

void collapse_conj_params(const Env::t* env, arena_list<type_expr*> params) {
  for (type_expr* p : params) {
    std::vector<int64_t> visited;
    collapse_conj(env, visited, p);
  }
}

// ---- Head constructors and immediacy ----

bool same_constr(const Env::t* env, type_expr* t1, type_expr* t2) {
  // Heads are expanded first, so an abbreviation agrees with the constructor it stands for.
  // Arguments are not compared: int list and bool list give true, while two types that are not
  // constructors give false.
  type_expr* e1 = expand_head(env, t1);
  type_expr* e2 = expand_head(env, t2);
  auto* c1 = dyn_as<Tconstr>(get_desc(e1));
  auto* c2 = dyn_as<Tconstr>(get_desc(e2));
  return c1 && c2 && Path::same(c1->path, c2->path);
}

// Judges the head of ty as it stands, without expanding it. Unknown is the cautious answer
// wherever nothing better is established, including a constructor the environment does not find.
Type_immediacy::t immediacy(const Env::t* env, type_expr* ty) {
  const type_desc* d = get_desc(ty);
  switch (d->kind) {
    case Tconstr::kind_v: {
      const type_declaration* decl = env_needs::find_type(as<Tconstr>(d)->path, env);
      return decl ? decl->type_immediate : Type_immediacy::t::Unknown;
    }
    case Tvariant::kind_v: {
      const row_desc* row = as<Tvariant>(d)->row;
      // An open row could still gain a tag with an argument, so nothing can be promised about its
      // values.
      if (!row_closed(row)) return Type_immediacy::t::Unknown;
      for (auto& [label, f] : row_fields(row)) {
        // One tag that may carry an argument is enough for Unknown: [ `A | `B ] gives Always, [ `A
        // | `B of int ] does not.
        if (auto* p = dyn_as<RFpresent>(f); p && p->type) return Type_immediacy::t::Unknown;
        if (auto* e = dyn_as<RFeither>(f); e && !e->is_constant) return Type_immediacy::t::Unknown;
      }
      return Type_immediacy::t::Always;
    }
    default: return Type_immediacy::t::Unknown;
  }
}

}  // namespace tavik::Ctype
