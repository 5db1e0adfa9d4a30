/*
 * Turns types found by the type checker into the representation facts that Lambda uses: array and
 * bigarray kinds, value kinds, immediate or pointer, and how a lazy argument may be built. Nearly
 * every query first passes its type through scrape_ty, which removes abbreviations and unboxed
 * wrappers, then tests for immediacy or matches on the head constructor. classify gives the coarse
 * class that the array and lazy queries refine, while value_kind matches predefined paths itself.
 * Nothing is cached, so each answer depends on the environment passed in, and a type that can't be
 * resolved gets the most general answer.
 */
#include "tavik/typing/declarations/typeopt.h"

#include <string_view>

#include "tavik/typing/algebra/ctype_expand.h"
#include "tavik/typing/algebra/ctype_nondep.h"
#include "tavik/typing/declarations/typedecl_properties.h"
#include "tavik/typing/declarations/typedecl_unboxed.h"
#include "tavik/typing/env/env.h"
#include "tavik/typing/typedtree/typedtree.h"
#include "tavik/typing/types/ident.h"
#include "tavik/typing/types/path.h"
#include "tavik/typing/types/predef.h"
#include "tavik/typing/types/subst.h"
#include "tavik/typing/types/types_decls.h"
#include "tavik/utils/clflags.h"
#include "tavik/utils/misc_fatal.h"

namespace tavik::Typeopt {

using namespace Types;
using Lambda::bigarray_kind;
using Lambda::bigarray_layout;
using Lambda::boxed_integer;

namespace {

// Matched by exact spelling against the last component of a path, so an entry must keep the name
// of the type it stands for. A name absent from the table yields the caller's default.
constexpr std::pair<std::string_view, bigarray_kind> kind_table[] = {
    {"float32_elt", bigarray_kind::Bigarray_float32},
    {"float64_elt", bigarray_kind::Bigarray_float64},
    {"int8_signed_elt", bigarray_kind::Bigarray_sint8},
    {"int8_unsigned_elt", bigarray_kind::Bigarray_uint8},
    {"int16_signed_elt", bigarray_kind::Bigarray_sint16},
    {"int16_unsigned_elt", bigarray_kind::Bigarray_uint16},
    {"int32_elt", bigarray_kind::Bigarray_int32},
    {"int64_elt", bigarray_kind::Bigarray_int64},
    {"int_elt", bigarray_kind::Bigarray_int},
    {"nativeint_elt", bigarray_kind::Bigarray_nativeint},
    {"complex32_elt", bigarray_kind::Bigarray_complex32},
    {"complex64_elt", bigarray_kind::Bigarray_complex64},
};
constexpr std::pair<std::string_view, bigarray_layout> layout_table[] = {
    {"c_layout", bigarray_layout::Layout_c},
    {"fortran_layout", bigarray_layout::Layout_fortran},
};

// The table's entry for a type Stdlib__Bigarray.<name> without arguments, else the default.
template <class K, size_t N>
K bigarray_decode_type(const Env::t* env, type_expr* ty, const std::pair<std::string_view, K> (&tbl)[N],
                       K dfl) {
  // Scraping first lets an abbreviation of one of the table's types be recognised.
  const auto* c = dyn_as<Tconstr>(scrape(env, ty));
  if (!c || !c->args.empty()) return dfl;
  const auto* d = dyn_as<Path::Path_dot>(c->path);
  if (!d) return dfl;
  const auto* m = dyn_as<Path::Path_ident>(d->prefix);
  // The prefix must be a plain identifier: with a longer path in front of the module, it is a
  // Path_dot and the default is returned.
  if (!m || Ident::name(m->ident).view() != "Stdlib__Bigarray") return dfl;
  for (const auto& [name, k] : tbl)
    if (name == d->name.view()) return k;
  return dfl;
}

// Any is grouped with Lazy and Float because a type that isn't known here may still turn out to be
// either of them.
bool lazy_val_requires_forward(const Env::t* env, type_expr* ty) {
  switch (classify(env, ty)) {
    case classification::Any:
    case classification::Lazy:
    case classification::Float: return true;
    case classification::Addr:
    case classification::Int: return false;
  }
  return true;
}

}  // namespace

// A type whose head isn't a constructor comes back as the same node. Otherwise the head alone is
// expanded; arguments are left for callers to scrape, as bigarray_decode_type does.
type_expr* scrape_ty(const Env::t* env, type_expr* ty) {
  if (get_desc(ty)->kind != Tconstr::kind_v) return ty;
  type_expr* expanded = Ctype::expand_head_opt(env, Subst::type_expr(Subst::identity, ty));
  const auto* c = dyn_as<Tconstr>(get_desc(expanded));
  if (!c) return expanded;
  // Without a declaration there is no way to tell whether the type is unboxed, so the expanded
  // constructor is the answer.
  const Env::type_data* data = Typedecl_properties::find_type_data_opt(c->path, env);
  if (!data) return expanded;
  const type_kind* kind = data->declaration->type_kind;
  bool unboxed = false;
  if (const auto* v = dyn_as<Type_variant>(kind))
    unboxed = v->repr == variant_representation::Variant_unboxed;
  else if (const auto* r = dyn_as<Type_record>(kind))
    unboxed = r->repr->kind == Record_unboxed::kind_v;
  if (!unboxed) return expanded;
  // When no representation can be computed, the unboxed type itself is kept, so the result is
  // never empty.
  return Typedecl_unboxed::get_unboxed_type_representation(env, expanded).value_or(expanded);
}

const type_desc* scrape(const Env::t* env, type_expr* ty) { return get_desc(scrape_ty(env, ty)); }

// The body under a Tpoly is read as it stands, not scraped in turn.
const type_desc* scrape_poly(const Env::t* env, type_expr* ty) {
  const type_desc* d = scrape(env, ty);
  if (const auto* p = dyn_as<Tpoly>(d)) return get_desc(p->body);
  return d;
}

// Splits the outermost arrow only: a -> b -> c gives a and b -> c.
std::optional<std::pair<type_expr*, type_expr*>> is_function_type(const Env::t* env,
                                                                   type_expr* ty) {
  if (const auto* a = dyn_as<Tarrow>(scrape(env, ty))) return std::pair{a->arg, a->res};
  return std::nullopt;
}

bool is_base_type(const Env::t* env, type_expr* ty, const Path::t* base) {
  const auto* c = dyn_as<Tconstr>(scrape(env, ty));
  return c && Path::same(c->path, base);
}

// The 64-bit case depends on the compilation mode, so the same type can count as immediate in
// native code and as a pointer otherwise.
bool is_immediate(Type_immediacy::t imm) {
  switch (imm) {
    case Type_immediacy::t::Unknown: return false;
    case Type_immediacy::t::Always: return true;
    case Type_immediacy::t::Always_on_64bits: return Clflags::native_code;
  }
  return false;
}

// Pointer also covers unknown immediacy, so only Immediate is a definite statement about the
// values.
Lambda::immediate_or_pointer maybe_pointer_type(const Env::t* env, type_expr* ty) {
  type_expr* s = scrape_ty(env, ty);
  return is_immediate(Ctype::immediacy(env, s)) ? Lambda::immediate_or_pointer::Immediate
                                                : Lambda::immediate_or_pointer::Pointer;
}

Lambda::immediate_or_pointer maybe_pointer(const Typedtree::expression* exp) {
  return maybe_pointer_type(exp->exp_env, exp->exp_type);
}

classification classify(const Env::t* env, type_expr* ty) {
  type_expr* s = scrape_ty(env, ty);
  // Must come before the match on the head: a variant with only constant constructors is immediate
  // and gives Int here, whereas the Type_variant case below would give Addr.
  if (maybe_pointer_type(env, s) == Lambda::immediate_or_pointer::Immediate)
    return classification::Int;
  const type_desc* d = get_desc(s);
  switch (d->kind) {
    case Tvar::kind_v:
    case Tunivar::kind_v: return classification::Any;
    case Tconstr::kind_v: {
      const Path::t* p = as<Tconstr>(d)->path;
      // The predefined types are settled by path before their declarations are consulted, since a
      // declaration kind can't tell a float or a lazy value from other types.
      if (Path::same(p, Predef::path_float)) return classification::Float;
      if (Path::same(p, Predef::path_lazy_t)) return classification::Lazy;
      if (Path::same(p, Predef::path_string) || Path::same(p, Predef::path_bytes) ||
          Path::same(p, Predef::path_array) || Path::same(p, Predef::path_nativeint) ||
          Path::same(p, Predef::path_int32) || Path::same(p, Predef::path_int64))
        return classification::Addr;
      const Env::type_data* data = Typedecl_properties::find_type_data_opt(p, env);
      if (!data) return classification::Any;
      switch (data->declaration->type_kind->kind) {
        // An abstract type may hide a float or an immediate, so nothing can be promised.
        case Type_abstract::kind_v: return classification::Any;
        case Type_record::kind_v:
        case Type_variant::kind_v:
        case Type_open::kind_v: return classification::Addr;
      }
      return classification::Any;
    }
    case Tarrow::kind_v:
    case Ttuple::kind_v:
    case Tobject::kind_v:
    case Tnil::kind_v:
    case Tvariant::kind_v:
    case Tpackage::kind_v: return classification::Addr;
    case Tfield::kind_v:
    case Tlink::kind_v:
    case Tsubst::kind_v:
    // scrape_ty doesn't remove a Tpoly, so a caller holding one must strip it first or end in the
    // fatal error.
    case Tpoly::kind_v: break;
  }
  Misc::fatal_error("Typeopt.classify");
}

// For an array of int the element classifies as Int and the result is Int_array; for an array of a
// type variable it is Any, hence Generic_array.
Lambda::array_kind array_type_kind(const Env::t* env, type_expr* ty) {
  const auto* c = dyn_as<Tconstr>(scrape_poly(env, ty));
  if (!c) return Lambda::array_kind::Generic_array;
  if (Path::same(c->path, Predef::path_floatarray) && c->args.empty()) return Lambda::array_kind::Float_array;
  if (Path::same(c->path, Predef::path_array) && c->args.size() == 1) {
    switch (classify(env, c->args[0])) {
      case classification::Int: return Lambda::array_kind::Int_array;
      case classification::Float: return Lambda::array_kind::Float_array;
      case classification::Lazy:
      case classification::Addr: return Lambda::array_kind::Address_array;
      case classification::Any: return Lambda::array_kind::Generic_array;
    }
  }
  return Lambda::array_kind::Generic_array;
}

Lambda::array_kind array_kind(const Typedtree::expression* exp) {
  return array_type_kind(exp->exp_env, exp->exp_type);
}
Lambda::array_kind array_pattern_kind(const Typedtree::pattern* pat) {
  return array_type_kind(pat->pat_env, pat->pat_type);
}

// The constructor's path isn't tested, only its three arguments. The second and third are decoded
// independently, so a known kind can be paired with Layout_unknown when the layout is still a
// variable.
std::pair<bigarray_kind, bigarray_layout> bigarray_type_kind_and_layout(const Env::t* env,
                                                                        type_expr* ty) {
  const auto* c = dyn_as<Tconstr>(scrape(env, ty));
  if (!c || c->args.size() != 3)
    return {bigarray_kind::Bigarray_unknown, bigarray_layout::Layout_unknown};
  return {bigarray_decode_type(env, c->args[1], kind_table, bigarray_kind::Bigarray_unknown),
          bigarray_decode_type(env, c->args[2], layout_table, bigarray_layout::Layout_unknown)};
}

// Unlike classify, this tells the boxed integers apart; strings, tuples and type variables all end
// as Generic_value.
Lambda::value_kind value_kind(const Env::t* env, type_expr* ty) {
  type_expr* s = scrape_ty(env, ty);
  if (is_immediate(Ctype::immediacy(env, s))) return Lambda::Int_value{};
  if (const auto* c = dyn_as<Tconstr>(get_desc(s))) {
    if (Path::same(c->path, Predef::path_float)) return Lambda::Float_value{};
    if (Path::same(c->path, Predef::path_int32))
      return Lambda::Boxed_integer_value{boxed_integer::Boxed_int32};
    if (Path::same(c->path, Predef::path_int64))
      return Lambda::Boxed_integer_value{boxed_integer::Boxed_int64};
    if (Path::same(c->path, Predef::path_nativeint))
      return Lambda::Boxed_integer_value{boxed_integer::Boxed_nativeint};
  }
  return Lambda::Generic_value{};
}

// Looks through one arrow: int -> float gives Float_value, but int -> int -> float gives
// Generic_value because its result is itself a function.
Lambda::value_kind function_return_value_kind(const Env::t* env, type_expr* ty) {
  if (auto f = is_function_type(env, ty)) return value_kind(env, f->second);
  return Lambda::Generic_value{};
}

// Joins the kinds of two values that may reach the same place. Different kinds, even Boxed_int32
// and Boxed_int64, fall to Generic_value, which absorbs everything.
Lambda::value_kind value_kind_union(const Lambda::value_kind& k1, const Lambda::value_kind& k2) {
  if (k1 == k2) return k1;
  return Lambda::Generic_value{};
}

// Decides by the form of the expression; the type is consulted only for identifiers.
lazy_argument_class classify_lazy_argument(const Typedtree::expression* exp) {
  const Typedtree::expression_desc* d = exp->exp_desc;
  if (const auto* c = dyn_as<Typedtree::Texp_constant>(d)) {
    // Float constants are split from the other constants, matching lazy_val_requires_forward,
    // which also answers true for floats.
    if (std::holds_alternative<Asttypes::Const_float>(c->value))
      return Float_that_cannot_be_shortcut{};
    return Constant_or_function{};
  }
  if (d->kind == Typedtree::Texp_function::kind_v) return Constant_or_function{};
  // Arity 0 means a constructor without arguments, so nothing remains to be evaluated; one with
  // arguments falls through to Other.
  if (const auto* c = dyn_as<Typedtree::Texp_construct>(d); c && c->desc->cdesc_arity == 0)
    return Constant_or_function{};
  if (d->kind == Typedtree::Texp_ident::kind_v)
    return Identifier{lazy_val_requires_forward(exp->exp_env, exp->exp_type)
                          ? identifier_class::Forward_value
                          : identifier_class::Other};
  return Other{};
}

}  // namespace tavik::Typeopt
