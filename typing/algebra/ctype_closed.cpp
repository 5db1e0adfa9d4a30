/*
 * Finds the free variables of a type by a walk that marks the nodes it visits, and builds the
 * closedness checks of declarations on that walk. A check marks the parameters first, so the walk
 * passes over them, then tests the component types one after another and stops at the first free
 * variable. The walk keeps its results in namespace-level state, so one collection must end before
 * the next begins. Marks outlive a successful collection, and the checks therefore set up their
 * unmarking before they mark anything.
 */
#include "tavik/typing/algebra/ctype_closed.h"

#include <algorithm>

#include "tavik/typing/algebra/ctype_env.h"
#include "tavik/typing/types/btype.h"
#include "tavik/typing/types/subst.h"
#include "tavik/typing/types/types_decls.h"
#include "tavik/utils/exn.h"
#include "tavik/utils/stack_check.h"

namespace tavik::Ctype {

using namespace Types;

std::vector<std::pair<type_expr*, bool>> free_variables_acc;
// Two cases lie in the optional: without a value, type constructors are walked like other nodes
// and no abbreviation is looked up, which is how closed_type runs.
std::optional<const Env::t*> really_closed;

// The real flag describes ty itself. Sub-types start again with true, and only the tail of an
// object or variant row is visited with false.
void free_vars_rec(bool real, type_expr* ty) {
  // A loop along the fields of an object: the rest of a field is the last sub-type visited.
  for (;;) {
    check_stack();
    // The mark ends the walk on cyclic types and keeps a shared variable from being recorded
    // twice. The first visit decides its flag.
    if (!Btype::try_mark_node(ty)) return;
    const type_desc* d = get_desc(ty);
    auto visit_real = [](type_expr* t) { free_vars_rec(true, t); };
    switch (d->kind) {
      case Tvar::kind_v: free_variables_acc.emplace_back(ty, real); return;
      case Tconstr::kind_v:
        if (really_closed) {
          auto* c = as<Tconstr>(d);
          // An abbreviation with a non-generic expansion is recorded as the constructor node
          // itself, so with an environment the results are not all variables. Its arguments are
          // visited in either case.
          if (auto e = env_needs::find_type_expansion(c->path, *really_closed))
            if (get_level(e->body) != Btype::generic_level)
              free_variables_acc.emplace_back(ty, real);
          for (type_expr* arg : c->args) free_vars_rec(true, arg);
          return;
        }
        break;
      case Tobject::kind_v:
        // In < m : 'a; .. > the loop records 'a as real, then reaches the end of the chain and
        // records the row variable as not real.
        real = false;
        ty = as<Tobject>(d)->fields;
        continue;
      case Tfield::kind_v: {
        auto* f = as<Tfield>(d);
        free_vars_rec(true, f->type);
        real = false;
        ty = f->rest;
        continue;
      }
      case Tvariant::kind_v: {
        const row_desc* row = as<Tvariant>(d)->row;
        Btype::iter_row(visit_real, row);
        // A static row ends the walk here, so its extension variable is not reported as free.
        if (Btype::static_row(row)) return;
        real = false;
        ty = row_more(row);
        continue;
      }
      case Tnil::kind_v:
      case Tarrow::kind_v:
      case Ttuple::kind_v:
      case Tlink::kind_v:
      case Tsubst::kind_v:
      case Tunivar::kind_v:
      case Tpoly::kind_v:
      case Tpackage::kind_v: break;
    }
    Btype::iter_type_expr(visit_real, ty);
    return;
  }
}

std::vector<std::pair<type_expr*, bool>> free_vars(std::optional<const Env::t*> env,
                                                   type_expr* ty) {
  // Also drops what an earlier collection left behind when it threw, since the handler below
  // resets only the environment.
  free_variables_acc.clear();
  really_closed = env;
  try {
    free_vars_rec(true, ty);
  } catch (...) {
    really_closed = std::nullopt;
    // The caller gets no result in this case, so the marks are removed here and not left to it.
    Btype::unmark_type(ty);
    throw;
  }
  std::vector<std::pair<type_expr*, bool>> found = std::move(free_variables_acc);
  free_variables_acc.clear();
  really_closed = std::nullopt;
  // Variables found in the order a, b come back as [b, a], so closed_type reports b.
  std::reverse(found.begin(), found.end());
  return found;
}

std::vector<type_expr*> free_variables(std::optional<const Env::t*> env, type_expr* ty) {
  std::vector<type_expr*> vars;
  for (auto& [v, real] : free_vars(env, ty)) vars.push_back(v);
  Btype::unmark_type(ty);
  return vars;
}

outcome<void, Non_closed> closed_type(type_expr* ty) {
  // Nodes marked by the caller, or by an earlier call on the same declaration, are skipped, so the
  // answer is relative to the marks in place.
  std::vector<std::pair<type_expr*, bool>> found = free_vars(std::nullopt, ty);
  if (found.empty()) return {};
  return Non_closed(found.front().first, found.front().second);
}

bool closed_parameterized_type(std::span<type_expr* const> params, type_expr* ty) {
  Btype::unmarking done{[&] {
    for (type_expr* p : params) Btype::unmark_type(p);
    Btype::unmark_type(ty);
  }};
  // With 'a as the parameter, 'a * 'b leaves 'b to be found and gives false, while 'a list gives
  // true.
  for (type_expr* p : params) Btype::mark_type(p);
  return closed_type(ty).ok();
}

namespace {
// The first free variable among the types of constructor arguments.
std::optional<type_expr*> closed_cstr_args(const constructor_arguments* args) {
  auto check = [](type_expr* t) -> std::optional<type_expr*> {
    if (auto r = closed_type(t); r.failed()) return r.failure().var;
    return std::nullopt;
  };
  switch (args->kind) {
    case Args_tuple::kind_v:
      for (type_expr* t : as<Args_tuple>(args)->types)
        if (auto v = check(t)) return v;
      break;
    case Args_record::kind_v:
      for (const label_declaration* l : as<Args_record>(args)->labels)
        if (auto v = check(l->ld_type)) return v;
      break;
  }
  return std::nullopt;
}

std::optional<type_expr*> first_free_of_decl(const type_declaration* decl) {
  switch (decl->type_kind->kind) {
    case Type_abstract::kind_v:
    case Type_open::kind_v: break;
    case Type_variant::kind_v:
      for (const constructor_declaration* cd : as<Type_variant>(decl->type_kind)->cstrs)
        if (!cd->cd_res)
          if (auto v = closed_cstr_args(cd->cd_args)) return v;
      break;
    case Type_record::kind_v:
      for (const label_declaration* l : as<Type_record>(decl->type_kind)->labels)
        if (auto r = closed_type(l->ld_type); r.failed()) return r.failure().var;
      break;
  }
  // The manifest comes last, so a free variable in the constructors or labels is reported before
  // one in the manifest. For abstract and open types it is the only part checked.
  if (decl->type_manifest)
    if (auto r = closed_type(*decl->type_manifest); r.failed()) return r.failure().var;
  return std::nullopt;
}
}  // namespace

std::optional<type_expr*> closed_type_decl(const type_declaration* decl) {
  Btype::unmarking done{[&] { Btype::unmark_type_decl(decl); }};
  for (type_expr* p : decl->type_params) Btype::mark_type(p);
  return first_free_of_decl(decl);
}

std::optional<type_expr*> closed_extension_constructor(const extension_constructor* ext) {
  Btype::unmarking done{[&] { Btype::unmark_extension_constructor(ext); }};
  for (type_expr* p : ext->ext_type_params) Btype::mark_type(p);
  if (ext->ext_ret_type) return std::nullopt;
  return closed_cstr_args(ext->ext_args);
}

std::optional<closed_class_failure> closed_class(std::span<type_expr* const> params,
                                                 const class_signature* sign) {
  Btype::unmarking done{[&] {
    for (type_expr* p : params) Btype::unmark_type(p);
    Btype::unmark_class_signature(sign);
  }};
  for (type_expr* p : params) Btype::mark_type(p);
  (void)Btype::try_mark_node(sign->csig_self_row);
  std::optional<closed_class_failure> failure;
  for (auto& [name, info] : sign->csig_meths.bindings) {
    auto& [priv, virt, ty] = info;
    // Methods of another privacy are skipped, so a free variable in them does not make the class
    // fail.
    if (priv->kind != Meth_public::kind_v) continue;
    if (auto r = closed_type(ty); r.failed()) {
      failure = closed_class_failure{.free_variable = r.failure().var,
                                     .is_real = r.failure().is_real,
                                     .meth = name,
                                     .meth_ty = ty};
      break;
    }
  }
  return failure;
}

type_expr* duplicate_type(type_expr* ty) { return Subst::type_expr(Subst::identity, ty); }

const class_type* duplicate_class_type(const class_type* cty) {
  return Subst::class_type(Subst::identity, cty);
}

namespace detail {
void reset_closedness() {
  // The pairs hold raw node pointers, so a reset must not keep them for a later run.
  free_variables_acc.clear();
  really_closed = std::nullopt;
}
}  // namespace detail

}  // namespace tavik::Ctype
