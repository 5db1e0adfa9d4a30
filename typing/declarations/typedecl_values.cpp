/*
 * Types value descriptions and externals and enters them in the environment. For an external,
 * transl_value_decl walks the written type, which carries the attributes, in step with the typed
 * one, and so gives the primitive a representation for each argument and for the result. An
 * attribute on the whole declaration becomes the global request, passed down to every position.
 * The representations must be known before the primitive is built, and the primitive before its
 * arity can be checked.
 */
#include "tavik/typing/declarations/typedecl_values.h"

#include <algorithm>
#include <string>

#include "tavik/parsing/ast_iterator.h"
#include "tavik/parsing/attr_helper.h"
#include "tavik/parsing/builtin_attributes.h"
#include "tavik/parsing/location.h"
#include "tavik/typing/algebra/ctype_expand.h"
#include "tavik/typing/declarations/typedecl_transl.h"
#include "tavik/typing/declarations/typetexp.h"
#include "tavik/typing/env/env.h"
#include "tavik/typing/types/btype.h"
#include "tavik/typing/types/ident.h"
#include "tavik/typing/types/path.h"
#include "tavik/typing/types/predef.h"
#include "tavik/utils/clflags.h"
#include "tavik/utils/warnings.h"

namespace tavik::Typedecl {

using namespace Types;
namespace P = Parsetree;
namespace T = Typedtree;

namespace {

using Typing_arena::arena;

std::optional<representation_request> present(const representation_attribute& a) {
  if (const auto* p = std::get_if<Attribute_present>(&a)) return p->request;
  return std::nullopt;
}

}  // namespace

representation_attribute get_native_repr_attribute(const P::attributes& attrs,
                                                   std::optional<representation_request> global) {
  std::optional<P::loc<arena_string>> u =
      Attr_helper::get_no_payload_attribute({"unboxed", "tavik.unboxed"}, attrs);
  std::optional<P::loc<arena_string>> t =
      Attr_helper::get_no_payload_attribute({"untagged", "tavik.untagged"}, attrs);
  int count = (u ? 1 : 0) + (t ? 1 : 0) + (global ? 1 : 0);
  if (count == 0) return Attribute_absent{};
  // The global request counts for one at most, so a count of two means that u or t is set and one
  // of the two locations can be read. A global request together with "untagged" is reported at t.
  if (count > 1) throw Error(u ? u->loc : t->loc, Repeated_representation_attributes{});
  if (u) return Attribute_present{representation_request::Request_unboxed};
  if (t) return Attribute_present{representation_request::Request_untagged};
  return Attribute_present{*global};
}

std::optional<Primitive::native_repr> native_repr_of_type(const Env::t* env,
                                                          representation_request request,
                                                          type_expr* ty) {
  // The head is expanded first, so an abbreviation of float is accepted like float itself.
  const auto* c = dyn_as<Tconstr>(get_desc(Ctype::expand_head_opt(env, ty)));
  if (!c) return std::nullopt;
  if (request == representation_request::Request_untagged) {
    // An untagged request fits int alone, and an unboxed one the four boxed number types below:
    // "unboxed" on int or "untagged" on float gives nullopt.
    if (Path::same(c->path, Predef::path_int)) return Primitive::Untagged_int{};
    return std::nullopt;
  }
  using Primitive::boxed_integer;
  if (Path::same(c->path, Predef::path_float)) return Primitive::Unboxed_float{};
  if (Path::same(c->path, Predef::path_int32))
    return Primitive::Unboxed_integer{boxed_integer::Boxed_int32};
  if (Path::same(c->path, Predef::path_int64))
    return Primitive::Unboxed_integer{boxed_integer::Boxed_int64};
  if (Path::same(c->path, Predef::path_nativeint))
    return Primitive::Unboxed_integer{boxed_integer::Boxed_nativeint};
  return std::nullopt;
}

void error_if_has_deep_native_repr_attributes(const P::core_type* ct) {
  Ast_iterator::iterator it = Ast_iterator::default_iterator;
  // Passing self on, and not the default iterator, keeps this hook in force at every depth.
  it.core_type = [](const Ast_iterator::iterator& self, const P::core_type* t) {
    if (std::optional<representation_request> r =
            present(get_native_repr_attribute(t->ptyp_attributes, std::nullopt)))
      throw Error(t->ptyp_loc, Nested_representation_attribute{.request = *r});
    Ast_iterator::default_iterator.core_type(self, t);
  };
  // Started through the default iterator and not through `it`, so the hook passes over ct itself,
  // whose own attribute is allowed, and begins with its parts.
  Ast_iterator::default_iterator.core_type(it, ct);
}

Primitive::native_repr make_native_repr(const Env::t* env, const P::core_type* ct, type_expr* ty,
                                        std::optional<representation_request> global) {
  error_if_has_deep_native_repr_attributes(ct);
  std::optional<representation_request> r =
      present(get_native_repr_attribute(ct->ptyp_attributes, global));
  if (!r) return Primitive::Tavik_repr{};
  std::optional<Primitive::native_repr> repr = native_repr_of_type(env, *r, ty);
  // This holds for a global request as well: "unboxed" on a declaration of type `float -> int`
  // fails at the int.
  if (!repr) throw Error(ct->ptyp_loc, Cannot_represent_natively{.request = *r});
  return *repr;
}

// Recurses along the result side of the arrows. For `(float [@unboxed]) -> int` the inner call
// returns no arguments and Tavik_repr for the int, then Unboxed_float is put in front, so the
// arguments end up in written order.
std::pair<std::vector<Primitive::native_repr>, Primitive::native_repr> parse_native_repr_attributes(
    const Env::t* env, const P::core_type* ct, type_expr* ty,
    std::optional<representation_request> global) {
  std::optional<representation_request> own =
      present(get_native_repr_attribute(ct->ptyp_attributes, std::nullopt));
  const P::core_type_desc* d = ct->ptyp_desc;
  const auto* ta = dyn_as<Tarrow>(get_desc(ty));
  if (const auto* pa = dyn_as<P::Ptyp_arrow>(d)) {
    TAVIK_ASSERT(ta);
    // An attribute on the arrow as a whole fits no position: a function has no unboxed form.
    if (own) throw Error(ct->ptyp_loc, Cannot_represent_natively{.request = *own});
    Primitive::native_repr arg = make_native_repr(env, pa->arg, ta->arg, global);
    auto [args, res] = parse_native_repr_attributes(env, pa->res, ta->res, global);
    args.insert(args.begin(), arg);
    return {std::move(args), std::move(res)};
  }
  if (const auto* p = dyn_as<P::Ptyp_poly>(d))
    return parse_native_repr_attributes(env, p->type, ty, global);
  if (const auto* a = dyn_as<P::Ptyp_alias>(d))
    return parse_native_repr_attributes(env, a->type, ty, global);
  // Both sides must run out of arrows together. The typed side is not expanded, so a type name
  // that abbreviates a function type counts as the result and adds no argument.
  TAVIK_ASSERT(!ta);
  return {{}, make_native_repr(env, ct, ty, global)};
}

void check_unboxable(const Env::t* env, const Location::t& loc, type_expr* ty) {
  std::vector<const Path::t*> paths;
  Btype::iter_type_expr(
      [&](type_expr* t) {
        const auto* c = dyn_as<Tconstr>(get_desc(Ctype::expand_head_opt(env, t)));
        if (!c) return;
        try {
          // A type without a declaration in env has no default to warn about and is passed over.
          if (Env::find_type(c->path, env)->type_unboxed_default) paths.push_back(c->path);
        } catch (const Not_found&) {
        }
      },
      ty);
  // Equal paths must be neighbours for unique to drop them; each type is then named once, in the
  // order of Path::compare.
  std::sort(paths.begin(), paths.end(),
            [](const Path::t* a, const Path::t* b) { return Path::compare(a, b) < 0; });
  paths.erase(std::unique(paths.begin(), paths.end(),
                          [](const Path::t* a, const Path::t* b) { return Path::compare(a, b) == 0; }),
              paths.end());
  for (const Path::t* p : paths)
    Location::prerr_warning(loc, Warnings::Unboxable_type_in_prim_decl{.type_name = Path::name(p)});
}

std::pair<const T::value_description*, const Env::t*> transl_value_decl(
    const Env::t* env, const Location::t& loc, const P::value_description* vd) {
  // The whole translation runs in the warning scope of the declaration's own attributes, the
  // warnings of check_unboxable included.
  return Builtin_attributes::warning_scope(vd->pval_attributes, [&] {
    const T::core_type* cty = Typetexp::transl_type_scheme(env, vd->pval_type);
    type_expr* ty = cty->ctyp_type;
    const value_kind* kind;
    if (vd->pval_prim.empty()) {
      if (!Env::is_in_signature(env)) throw Error(vd->pval_loc, Value_declaration_in_structure{});
      kind = constant_node<Val_regular>();
    } else {
      std::optional<representation_request> global =
          present(get_native_repr_attribute(vd->pval_attributes, std::nullopt));
      auto [args, res] = parse_native_repr_attributes(env, vd->pval_type, ty, global);
      const Primitive::description* prim =
          arena().make(Primitive::parse_declaration(*vd, args, res));
      // A constant is accepted just for names starting with '%'. The emptiness test comes first
      // because name[0] is read after it.
      if (prim->arity == 0 && (prim->name.empty() || prim->name[0] != '%'))
        throw Error(vd->pval_type->ptyp_loc, External_not_function{});
      // Five arguments still pass in native code; a sixth calls for a separate native name.
      if (Clflags::native_code && prim->arity > 5 && prim->native_name.empty())
        throw Error(vd->pval_type->ptyp_loc, Missing_native_stub{});
      check_unboxable(env, loc, ty);
      kind = arena().make(Val_primitive{.prim = prim});
    }
    const value_description* desc = arena().make(value_description{.val_type = ty,
                                                                    .val_kind = kind,
                                                                    .val_loc = loc,
                                                                    .val_attributes = vd->pval_attributes,
                                                                    .val_uid = fresh_uid()});
    // The caller has to go on with new_env, which holds the binding.
    auto [id, new_env] = Env::enter_value(vd->pval_name.txt.view(), desc, env,
                                          Env::unused_warning::Value_declaration);
    const T::value_description* tvd =
        arena().make(T::value_description{.val_id = id,
                                          .val_name = vd->pval_name,
                                          .val_desc = cty,
                                          .val_val = desc,
                                          .val_prim = vd->pval_prim,
                                          .val_loc = vd->pval_loc,
                                          .val_attributes = vd->pval_attributes});
    return std::pair{tvd, new_env};
  });
}

}  // namespace tavik::Typedecl
