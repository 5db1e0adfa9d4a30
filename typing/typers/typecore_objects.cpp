#include "tavik/typing/typers/typecore_objects.h"

#include <algorithm>
#include <string>
#include <vector>

#include "tavik/parsing/location.h"
#include "tavik/parsing/longident.h"
#include "tavik/parsing/parsetree.h"
#include "tavik/typing/algebra/ctype_expand.h"
#include "tavik/typing/algebra/ctype_failures.h"
#include "tavik/typing/algebra/ctype_filters.h"
#include "tavik/typing/algebra/ctype_generalize.h"
#include "tavik/typing/algebra/ctype_instance.h"
#include "tavik/typing/algebra/ctype_instance_poly.h"
#include "tavik/typing/algebra/ctype_levels.h"
#include "tavik/typing/algebra/ctype_rows.h"
#include "tavik/typing/algebra/ctype_unify.h"
#include "tavik/typing/env/env_lookup.h"
#include "tavik/typing/typers/typeclass_signature.h"
#include "tavik/typing/typers/typecore_forms.h"
#include "tavik/typing/typers/typecore_ident.h"
#include "tavik/typing/typers/typecore_shared.h"
#include "tavik/typing/types/btype.h"
#include "tavik/typing/types/ident.h"
#include "tavik/typing/types/predef.h"
#include "tavik/typing/types/typing_arena.h"
#include "tavik/utils/clflags.h"
#include "tavik/utils/exn.h"
#include "tavik/utils/misc_fatal.h"
#include "tavik/utils/warnings.h"

namespace tavik::Typecore {

namespace P = Parsetree;
namespace T = Typedtree;

namespace {

std::pair<const T::class_structure*, arena_list<interned_string>> type_object_placeholder(
    const Env::t*, const Location::t&, const P::class_structure*) {
  TAVIK_ASSERT(!"Typecore.type_object_ref is not filled");
  return {nullptr, {}};
}

}  // namespace

type_object_fn type_object_ref = type_object_placeholder;

namespace {

using Types::type_expr;
using Typing_arena::arena;

std::vector<std::string> bound_names(const Types::name_map& meths) {
  std::vector<std::string> names;
  names.reserve(meths.bindings.size());
  for (const auto& [name, id] : meths.bindings) names.push_back(name.str());
  return names;
}

const Ident::t* find_bound(const Types::name_map& meths, interned_string name) {
  const Ident::t* const* id = meths.find_opt(name, compare_text);
  return id != nullptr ? *id : nullptr;
}

const Longident::t* simple_lid(std::string_view name) {
  return arena().make(Longident::Lid_simple{.name = arena().make_string(name)});
}

// ---- e#m ----

struct found_method {
  const T::meth* method;
  type_expr* type;
};

[[noreturn]] void raise_undefined_self_method(const T::expression* obj, interned_string name,
                                              const Types::name_map& meths) {
  throw Error(obj->exp_loc, obj->exp_env,
              Undefined_self_method{.method = name.str(), .valid_methods = bound_names(meths)});
}

// A method of the object itself: a class still being typed with open methods learns an
// undeclared one (private and virtual, warning 17).
found_method self_method(const expression_form& f, const T::expression* obj,
                         const Types::Val_self& self, interned_string name) {
  if (auto* concrete = dyn_as<Types::Self_concrete>(self.meths)) {
    const Ident::t* id = find_bound(concrete->meths, name);
    if (id == nullptr) raise_undefined_self_method(obj, name, concrete->meths);
    return {arena().make(T::Tmeth_val{.id = id}), Btype::method_type(name, self.sign)};
  }
  auto* open = as<Types::Self_virtual>(self.meths);
  if (const Ident::t* id = find_bound(open->meths, name))
    return {arena().make(T::Tmeth_val{.id = id}), Btype::method_type(name, self.sign)};
  const Ident::t* id = Ident::create_local(name);
  type_expr* ty = Ctype::newvar();
  open->meths = Ctype::name_map_add(open->meths, name, id);
  Ctype::add_method(f.env, name, Asttypes::private_flag::Private, Asttypes::virtual_flag::Virtual,
                    ty, Typeclass::signature_in_place(self.sign));
  Location::prerr_warning(f.sexp->pexp_loc, Warnings::Undeclared_virtual_method{.name = name.str()});
  return {arena().make(T::Tmeth_val{.id = id}), ty};
}

// The public methods of an object type, for the spelling hint; none for any other type.
std::optional<std::vector<std::string>> public_method_names(const Env::t* env, type_expr* ty) {
  auto* obj = dyn_as<Types::Tobject>(Types::get_desc(Ctype::expand_head(env, ty)));
  if (obj == nullptr) return std::nullopt;
  std::vector<std::string> names;
  auto fields = Ctype::flatten_fields(obj->fields).first;
  for (auto it = fields.rbegin(); it != fields.rend(); ++it)
    if (Types::field_kind_repr(std::get<1>(*it)) == Types::field_kind_view::Fpublic)
      names.push_back(std::get<0>(*it).str());
  return names;
}

found_method method_of_type(const expression_form& f, const T::expression* obj,
                            interned_string name) {
  const Env::t* env = f.env;
  try {
    return {arena().make(T::Tmeth_name{.name = arena().make_string(name.view())}),
            Ctype::filter_method(env, name, obj->exp_type)};
  } catch (const Ctype::Filter_method_failed& failure) {
    namespace F = Ctype::Filter_method;
    if (auto* u = std::get_if<F::Method_unification_failed>(failure.failure.get()))
      throw Error(obj->exp_loc, env,
                  Expr_type_clash{.trace = u->error,
                                  .explanation = f.explanation,
                                  .expression = std::nullopt});
    if (auto* n = std::get_if<F::Not_an_object>(failure.failure.get()))
      throw Error(obj->exp_loc, env, Not_an_object{.type = n->ty, .explanation = f.explanation});
    throw Error(obj->exp_loc, env,
                Undefined_method{.type = obj->exp_type,
                                 .method = name.str(),
                                 .valid_methods = public_method_names(env, obj->exp_type)});
  }
}

const T::expression* type_send_object(const expression_form& f) {
  const auto* d = as<P::Pexp_send>(f.sexp->pexp_desc);
  const interned_string name(d->method.txt.view());
  if (Clflags::principal) Ctype::begin_def();
  const T::expression* obj = type_exp(f.env, d->exp);
  std::optional<found_method> found;
  if (auto* id = dyn_as<T::Texp_ident>(obj->exp_desc)) {
    if (auto* self = dyn_as<Types::Val_self>(id->desc->val_kind)) {
      found = self_method(f, obj, *self, name);
    } else if (auto* anc = dyn_as<Types::Val_ancestor>(id->desc->val_kind)) {
      const Ident::t* mid = find_bound(anc->meths, name);
      if (mid == nullptr) raise_undefined_self_method(obj, name, anc->meths);
      found = found_method{
          arena().make(T::Tmeth_ancestor{.id = mid, .self = self_path(f.env, anc->class_name)}),
          Btype::method_type(name, anc->sign)};
    }
  }
  if (!found) found = method_of_type(f, obj, name);
  type_expr* method_ty = found->type;
  if (Clflags::principal) {
    Ctype::end_def();
    Ctype::generalize_structure(method_ty);
  }
  type_expr* ty;
  const Types::type_desc* desc = Types::get_desc(method_ty);
  if (auto* poly = dyn_as<Types::Tpoly>(desc); poly != nullptr && poly->univars.empty()) {
    ty = Ctype::instance(poly->body);
  } else if (poly != nullptr) {
    if (Clflags::principal && Types::get_level(method_ty) != Btype::generic_level)
      Location::prerr_warning(f.sexp->pexp_loc,
                              Warnings::Not_principal{.what = "this use of a polymorphic method"});
    ty = Ctype::instance_poly(false, false, poly->univars, poly->body).second;
  } else if (desc->kind == Types::type_desc::kind_t::Tvar) {
    ty = Ctype::newvar();
    Ctype::unify(f.env, Ctype::instance(method_ty),
                 Ctype::newty(Types::make_desc(Types::Tpoly{.body = ty, .univars = {}})));
  } else {
    Misc::fatal_error("Typecore.type_expect: the type of a method is not polymorphic");
  }
  return f.record_and_check(
      f.node(arena().make(T::Texp_send{.obj = obj, .method = found->method}), ty));
}

// ---- new c ----

const T::expression* type_new_object(const expression_form& f) {
  const auto& lid = as<P::Pexp_new>(f.sexp->pexp_desc)->lid;
  auto [path, decl] = Env::lookup_class(lid.loc, lid.txt, f.env);
  if (!decl->cty_new) throw Error(f.sexp->pexp_loc, f.env, Virtual_class{.lid = lid.txt});
  return f.record_and_check(
      f.node(arena().make(T::Texp_new{.path = path, .lid = lid, .decl = decl}),
             Ctype::instance(*decl->cty_new)));
}

// ---- x <- v ----

const T::expression* type_setinstvar_object(const expression_form& f) {
  const auto* d = as<P::Pexp_setinstvar>(f.sexp->pexp_desc);
  Env::instance_variable var = Env::lookup_instance_variable(f.sexp->pexp_loc, d->name.txt, f.env);
  if (var.mut != Asttypes::mutable_flag::Mutable)
    throw Error(f.sexp->pexp_loc, f.env,
                Instance_variable_not_mutable{.name = std::string(d->name.txt.view())});
  const T::expression* value =
      type_expect(f.env, d->value, mk_expected(std::nullopt, Ctype::instance(var.type)));
  return f.record_and_check(f.node(arena().make(T::Texp_setinstvar{
                                       .self = self_path(f.env, var.class_name),
                                       .var = var.path,
                                       .name = d->name,
                                       .value = value}),
                                   Ctype::instance(Predef::type_unit)));
}

// ---- {< x = v; ... >} ----

// The first name, from the end of the list, that a later field already overrides.
std::optional<std::string_view> overridden_twice(
    const arena_list<std::pair<Asttypes::loc<Asttypes::label>, const P::expression*>>& fields) {
  std::vector<std::string_view> seen;
  for (auto it = fields.end(); it != fields.begin();) {
    std::string_view name = (--it)->first.txt.view();
    if (std::find(seen.begin(), seen.end(), name) != seen.end()) return name;
    seen.push_back(name);
  }
  return std::nullopt;
}

const T::expression* type_override_object(const expression_form& f) {
  const auto& fields = as<P::Pexp_override>(f.sexp->pexp_desc)->fields;
  const Env::t* env = f.env;
  const Location::t& loc = f.sexp->pexp_loc;
  if (auto name = overridden_twice(fields))
    throw Error(loc, env, Instance_variable_multiply_overridden{.name = std::string(*name)});
  std::pair<const Path::t*, const Types::value_description*> self, selfpat;
  try {
    self = Env::find_value_by_name(simple_lid("self-*"), env);
    selfpat = Env::find_value_by_name(simple_lid("selfpat-*"), env);
  } catch (const Not_found&) {
    throw Error(loc, env, Duplication_outside_method{});
  }
  auto* object = dyn_as<Types::Val_self>(selfpat.second->val_kind);
  if (object == nullptr) Misc::fatal_error("Typecore.type_expect: \"selfpat-*\" is not the object");
  std::vector<std::tuple<const Ident::t*, Asttypes::loc<arena_string>, const T::expression*>> typed;
  typed.reserve(fields.size());
  for (const auto& [name, value] : fields) {
    const interned_string var(name.txt.view());
    const Ident::t* id = find_bound(object->vars, var);
    if (id == nullptr)
      throw Error(loc, env,
                  Unbound_instance_variable{.name = var.str(),
                                            .valid_names = bound_names(object->vars)});
    type_expr* ty = Ctype::instance(Btype::instance_variable_type(var, object->sign));
    typed.emplace_back(id, name, type_expect(env, value, mk_expected(std::nullopt, ty)));
  }
  return f.record_and_check(f.node(
      arena().make(T::Texp_override{.self = self.first, .fields = arena().make_list(typed)}),
      selfpat.second->val_type));
}

// ---- object ... end ----

const T::expression* type_immediate_object(const expression_form& f) {
  const auto* d = as<P::Pexp_object>(f.sexp->pexp_desc);
  auto [structure, meths] = type_object_ref(f.env, f.sexp->pexp_loc, d->body);
  return f.record_and_check(
      f.node(arena().make(T::Texp_object{.body = structure, .methods = meths}),
             structure->cstr_type->csig_self));
}

}  // namespace

void register_object_forms() {
  register_form(P::Pexp_send::kind_v, type_send_object);
  register_form(P::Pexp_new::kind_v, type_new_object);
  register_form(P::Pexp_setinstvar::kind_v, type_setinstvar_object);
  register_form(P::Pexp_override::kind_v, type_override_object);
  register_form(P::Pexp_object::kind_v, type_immediate_object);
}

}  // namespace tavik::Typecore
