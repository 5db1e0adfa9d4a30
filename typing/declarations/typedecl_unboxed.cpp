/*
 * Peels unboxed wrappers off a type, one per turn, until the head is something stored as it is. A
 * turn expands the head, finds its declaration, takes the wrapped type from wrapper_argument and
 * instantiates it with the actual arguments. The fuel bounds the turns.
 */
#include "tavik/typing/declarations/typedecl_unboxed.h"

#include "tavik/typing/algebra/ctype_expand.h"
#include "tavik/typing/algebra/ctype_instance.h"
#include "tavik/typing/declarations/typedecl_properties.h"
#include "tavik/typing/env/env.h"
#include "tavik/typing/types/types_decls.h"

namespace tavik::Typedecl_unboxed {

using namespace Types;

std::optional<type_expr*> wrapper_argument(const type_declaration* decl) {
  switch (decl->type_kind->kind) {
    case Type_record::kind_v: {
      const auto* r = as<Type_record>(decl->type_kind);
      // One label does not suffice: a boxed record of one field stays as it is, so the
      // representation is tested too.
      if (r->labels.size() == 1 && r->repr->kind == Record_unboxed::kind_v)
        return r->labels[0]->ld_type;
      return std::nullopt;
    }
    case Type_variant::kind_v: {
      const auto* v = as<Type_variant>(decl->type_kind);
      if (v->cstrs.size() != 1 || v->repr != variant_representation::Variant_unboxed)
        return std::nullopt;
      const constructor_arguments* args = v->cstrs[0]->cd_args;
      if (const auto* t = dyn_as<Args_tuple>(args); t && t->types.size() == 1) return t->types[0];
      if (const auto* r = dyn_as<Args_record>(args); r && r->labels.size() == 1)
        return r->labels[0]->ld_type;
      return std::nullopt;
    }
    case Type_abstract::kind_v:
    case Type_open::kind_v: return std::nullopt;
  }
  return std::nullopt;
}

std::optional<type_expr*> get_unboxed_type_representation(const Env::t* env, type_expr* ty,
                                                          int fuel) {
  for (;; --fuel) {
    // With fuel 0 a type that is no wrapper is still returned; a wrapper is peeled and the next
    // turn gives up.
    if (fuel < 0) return std::nullopt;
    type_expr* expanded = Ctype::expand_head_opt(env, ty);
    const auto* c = dyn_as<Tconstr>(get_desc(expanded));
    if (!c) return expanded;
    const Env::type_data* data = Typedecl_properties::find_type_data_opt(c->path, env);
    if (!data) return expanded;
    const type_declaration* decl = data->declaration;
    std::optional<type_expr*> arg = wrapper_argument(decl);
    if (!arg) return expanded;
    type_expr* body = *arg;
    if (const auto* p = dyn_as<Tpoly>(get_desc(body))) body = p->body;
    // The body is written in the declaration's parameters, so the arguments of this use replace
    // them before the next turn.
    ty = Ctype::apply(env, decl->type_params, body, c->args);
  }
}

std::optional<type_expr*> get_unboxed_type_representation(const Env::t* env, type_expr* ty) {
  return get_unboxed_type_representation(env, ty, default_fuel);
}

}  // namespace tavik::Typedecl_unboxed
