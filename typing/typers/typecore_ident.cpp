/*
 * Types identifier and constant expressions and looks up the operators of binding forms. Value
 * names go through type_ident, which applies the inlined-record rule, and the object of a class is
 * reached through self_path, whichever name the source uses for it. Both form functions build a
 * node and finish with the form's record_and_check, except for a string expected to be a format6,
 * which is rewritten and typed again by type_expect. The frame can dispatch to them once
 * register_ident_forms has run.
 */
#include "tavik/typing/typers/typecore_ident.h"

#include <string>

#include "tavik/parsing/longident.h"
#include "tavik/typing/algebra/ctype_expand.h"
#include "tavik/typing/algebra/ctype_instance.h"
#include "tavik/typing/env/env_lookup.h"
#include "tavik/typing/typers/typecore_format.h"
#include "tavik/typing/typers/typecore_forms.h"
#include "tavik/typing/typers/typecore_shared.h"
#include "tavik/typing/types/btype.h"
#include "tavik/typing/types/ident.h"
#include "tavik/typing/types/path.h"
#include "tavik/typing/types/predef.h"
#include "tavik/typing/types/typing_arena.h"
#include "tavik/utils/clflags.h"
#include "tavik/utils/misc_fatal.h"
#include "tavik/utils/warnings.h"

namespace tavik::Typecore {

using namespace Types;
namespace P = Parsetree;
namespace T = Typedtree;

namespace {

using Typing_arena::arena;

// Looks at the head of the type as it stands, without expanding abbreviations; a type variable or
// an arrow gives false.
bool is_inlined_record(type_expr* ty) {
  auto* c = dyn_as<Tconstr>(get_desc(ty));
  return c != nullptr && Path::is_constructor_typath(c->path);
}

// `VeskinternalFormatBasics.format6`: the path of the unit's type, compared as Path.same would
// (a persistent identifier is the same as any other of its name).
bool is_format6(const Path::t* p) {
  auto* d = dyn_as<Path::Path_dot>(p);
  if (d == nullptr || d->name.view() != "format6") return false;
  // The unit must be the immediate prefix: in A.B.format6 the prefix is itself a dotted path, so
  // the cast gives null. A local module of the same name is not persistent and does not count
  // either.
  auto* unit = dyn_as<Path::Path_ident>(d->prefix);
  return unit != nullptr && Ident::persistent(unit->ident) &&
         Ident::name(unit->ident).view() == "VeskinternalFormatBasics";
}

const T::expression* type_ident_form(const expression_form& f) {
  const auto& lid = as<P::Pexp_ident>(f.sexp->pexp_desc)->lid;
  auto [path, desc] = type_ident(f.env, f.recarg, lid);
  const T::expression_desc* d = nullptr;
  switch (desc->val_kind->kind) {
    case value_kind::kind_t::Val_instance_var: {
      // Only a simple name can denote an instance variable, so a dotted one is an internal error
      // and not a user's.
      auto* simple = dyn_as<Longident::Lid_simple>(lid.txt);
      if (simple == nullptr) Misc::fatal_error("Typecore.type_expect: dotted instance variable");
      d = arena().make(T::Texp_instvar{
          .self = self_path(f.env, as<Val_instance_var>(desc->val_kind)->class_name),
          .var = path,
          .name = {.txt = simple->name, .loc = lid.loc}});
      break;
    }
    case value_kind::kind_t::Val_self:
      // Only the path is replaced by that of the "self-" binding; the description stays the one
      // found under the name in the source.
      d = arena().make(T::Texp_ident{.path = self_path(f.env, as<Val_self>(desc->val_kind)->class_name),
                                     .lid = lid,
                                     .desc = desc});
      break;
    case value_kind::kind_t::Val_regular:
    case value_kind::kind_t::Val_primitive:
    case value_kind::kind_t::Val_ancestor:
      d = arena().make(T::Texp_ident{.path = path, .lid = lid, .desc = desc});
      break;
  }
  // Each occurrence takes its own instance, so that unifying one use does not constrain the
  // generic type held by the shared description.
  return f.record_and_check(f.node(d, Ctype::instance(desc->val_type)));
}

const T::expression* type_constant_form(const expression_form& f) {
  const P::constant* c = as<P::Pexp_constant>(f.sexp->pexp_desc)->value;
  // A literal that cannot be converted raises here, before the expected type is looked at.
  Asttypes::constant value = constant_or_raise(f.env, f.sexp->pexp_loc, c);
  type_expr* ty;
  if (auto* s = dyn_as<P::PConst_string>(c)) {
    // The head is expanded so that an abbreviation standing for format6 is recognised as well.
    type_expr* expected = Ctype::expand_head(f.env, f.ty_expected);
    auto* head = dyn_as<Tconstr>(get_desc(expected));
    if (head != nullptr && is_format6(head->path)) {
      // Below the generic level the expected type may owe its shape to the order of inference.
      // This only warns; the string is still read as a format.
      if (Clflags::principal && get_level(expected) != Btype::generic_level)
        Location::prerr_warning(f.sexp->pexp_loc,
                                Warnings::Not_principal{.what = "this coercion to format6"});
      const P::expression* format = type_format(f.sexp->pexp_loc, s->text.view(), f.env);
      // The copy carries the literal's location, so that errors in the rewritten expression point
      // at the string in the source.
      P::expression* init = arena().make<P::expression>(*format);
      init->pexp_loc = f.sexp->pexp_loc;
      return type_expect(f.env, init, f.expected, f.in_function);
    }
    ty = Ctype::instance(Predef::type_string);
  } else {
    ty = type_constant(value);
  }
  return f.record_and_check(
      f.node(arena().make(T::Texp_constant{.value = std::move(value)}), ty));
}

}  // namespace

const Path::t* self_path(const Env::t* env, interned_string class_name) {
  std::string name = "self-";
  name += class_name.view();
  // For class_name "3" the name looked up is "self-3". It is put in the arena because the
  // identifier node must not refer to the local string.
  auto* lid = arena().make(Longident::Lid_simple{.name = arena().make_string(name)});
  return Env::find_value_by_name(lid, env).first;
}

std::pair<const Path::t*, const value_description*> type_ident(
    const Env::t* env, std::optional<inlined_record_use> recarg,
    const Asttypes::loc<const Longident::t*>& lid) {
  auto found = Env::lookup_value(lid.loc, lid.txt, env);
  type_expr* ty = found.second->val_type;
  // Without a mode the strict rule applies; type_binding_op_ident relies on this.
  switch (recarg.value_or(inlined_record_use::Inlined_rejected)) {
    case inlined_record_use::Inlined_allowed: break;
    case inlined_record_use::Inlined_rejected:
      if (is_inlined_record(ty)) throw Error(lid.loc, env, Inlined_record_escape{});
      break;
    case inlined_record_use::Inlined_required:
      // Any other type is left to the unification that follows.
      if (!is_inlined_record(ty) && (dyn_as<Tvar>(get_desc(ty)) || dyn_as<Tconstr>(get_desc(ty))))
        throw Error(lid.loc, env, Inlined_record_escape{});
      break;
  }
  return found;
}

std::pair<const Path::t*, const value_description*> type_binding_op_ident(
    const Env::t* env, const Asttypes::loc<arena_string>& name) {
  const Longident::t* lid = arena().make(Longident::Lid_simple{.name = name.txt});
  auto [path, desc] = type_ident(env, std::nullopt, {.txt = lid, .loc = name.loc});
  switch (desc->val_kind->kind) {
    case value_kind::kind_t::Val_instance_var:
      Misc::fatal_error("Illegal name for instance variable");
    case value_kind::kind_t::Val_self:
      // The description's type is returned uninstantiated; type_andops_upto takes the instance
      // itself.
      return {self_path(env, as<Val_self>(desc->val_kind)->class_name), desc};
    case value_kind::kind_t::Val_regular:
    case value_kind::kind_t::Val_primitive:
    case value_kind::kind_t::Val_ancestor:
      break;
  }
  return {path, desc};
}

void register_ident_forms() {
  register_form(P::Pexp_ident::kind_v, type_ident_form);
  register_form(P::Pexp_constant::kind_v, type_constant_form);
}

}  // namespace tavik::Typecore
