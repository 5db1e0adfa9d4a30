/*
 * Turns parsed class types into typed ones, working mutually over class types, signatures and
 * fields. class_type is the full entry: it empties the list of pending method types, walks the
 * tree through class_type_aux, then forces the checks the walk left behind. A signature body makes
 * one mutable class signature, ties its self type to the written one, lets the fields add their
 * methods and variables to it, and then checks it for virtual members. Named class types are
 * instantiated from the environment and their arguments unified with the fresh parameters. The
 * typed nodes are allocated in the current typing arena.
 */
#include "tavik/typing/typers/typeclass_classtype.h"

#include <optional>

#include "tavik/parsing/ast_helper.h"
#include "tavik/parsing/builtin_attributes.h"
#include "tavik/typing/algebra/ctype_failures.h"
#include "tavik/typing/algebra/ctype_filters.h"
#include "tavik/typing/algebra/ctype_instance.h"
#include "tavik/typing/algebra/ctype_levels.h"
#include "tavik/typing/algebra/ctype_unify.h"
#include "tavik/typing/declarations/typetexp_scopes.h"
#include "tavik/typing/env/env_lookup.h"
#include "tavik/typing/typers/typeclass_signature.h"
#include "tavik/typing/types/btype.h"
#include "tavik/typing/types/ident.h"
#include "tavik/typing/types/path.h"
#include "tavik/typing/types/predef.h"
#include "tavik/typing/types/typing_arena.h"
#include "tavik/utils/stack_check.h"

namespace tavik::Typeclass {

namespace P = Parsetree;
namespace T = Typedtree;
using Asttypes::virtual_flag;

// Null until make_unbound_class has run. class_type_desc compares the path of each class type it
// looks up with this one, so start-up has to make it before class types are typed.
const Path::t* unbound_class = nullptr;

namespace {

std::pair<const T::open_description*, const Env::t*> type_open_descr_placeholder(
    std::shared_ptr<bool>, const Env::t*, const P::open_description*) {
  throw Assert_failure("typing/typeclass", 119, 29);
}

Arena& arena() { return Typing_arena::current(); }

template <class D>
const T::class_type_field* mkctf(D desc, const P::class_type_field* field) {
  return arena().make(T::class_type_field{.ctf_desc = arena().make(std::move(desc)),
                                          .ctf_loc = field->pctf_loc,
                                          .ctf_attributes = field->pctf_attributes});
}

// env is recorded as given. For a local open the caller passes the outer environment, not the one
// the open produced.
template <class D>
const T::class_type* mkcty(D desc, const Types::class_type* cty, const Env::t* env,
                           const P::class_type* scty) {
  return arena().make(T::class_type{.cltyp_desc = arena().make(std::move(desc)),
                                    .cltyp_type = cty,
                                    .cltyp_env = env,
                                    .cltyp_loc = scty->pcty_loc,
                                    .cltyp_attributes = scty->pcty_attributes});
}

// Written types are translated here at once, except the bodies of delayed methods, which go
// through transl_simple_type_univars when their check is forced.
const T::core_type* transl(const Env::t* env, const P::core_type* sty) {
  return Typetexp::transl_simple_type(env, std::nullopt, false, sty);
}

// Declared ahead because the typing is mutually recursive: an inherit field holds a class type,
// and a class type may be a signature full of fields.
const T::class_type* class_type_aux(const Env::t* env, virtual_flag virt, int self_scope,
                                    const P::class_type* scty);

// `method m : t` of a public method whose written type binds no variables: a fresh variable now,
// the written type checked against it once the class type is typed.
const T::core_type* delayed_method_type(const Env::t* env, Ctype::signature_additions& adds,
                                        const P::class_type_field* field, interned_string name,
                                        Asttypes::private_flag priv, virtual_flag virt,
                                        const P::core_type* inner) {
  const Location::t loc = field->pctf_loc;
  type_expr* ty = Ctype::newvar();
  add_method(loc, env, name, priv, virt, ty, adds);
  // The typed field points to this node before its type is known, so the check below fills the
  // same node in place. Until then it describes `_` with the type Tnil, and nothing may rely on
  // either. If the check raises, these values stay.
  T::core_type* placeholder =
      arena().make(T::core_type{.ctyp_desc = constant_node<T::Ttyp_any>(),
                                .ctyp_type = Ctype::newty(constant_node<Types::Tnil>()),
                                .ctyp_env = env,
                                .ctyp_loc = loc,
                                .ctyp_attributes = {}});
  // The closure captures by value because it runs after this call has returned. It shares ty with
  // the signature's method entry, so whatever later fields or parents did to ty is compared with
  // the written type here.
  pending_method_types.push_back(Warnings::mk_lazy([=] {
    const T::core_type* cty = Typetexp::transl_simple_type_univars(env, inner);
    unify_delayed_method_type(loc, env, name, cty->ctyp_type, ty);
    // The caller took the type out of a Ptyp_poly without variables; the wrapper is put back here
    // so that the typed method has the same shape as one translated directly.
    placeholder->ctyp_desc = arena().make(T::Ttyp_poly{.vars = {}, .type = cty});
    placeholder->ctyp_type = cty->ctyp_type;
  }));
  return placeholder;
}

// Takes the four kinds of field that change or constrain the signature. Attributes and extensions
// are dealt with in class_type_field_in; if one came this far it would end in bad_kind.
const T::class_type_field* class_type_field_aux(const Env::t* env,
                                                Ctype::signature_additions& adds, int self_scope,
                                                const P::class_type_field* field) {
  const Location::t& loc = field->pctf_loc;
  switch (field->pctf_desc->kind) {
    case P::Pctf_inherit::kind_v: {
      // The parent is typed as virtual even inside a concrete class type, so members it leaves
      // undefined raise nothing here. The check at the end of class_signature, made with the real
      // flag, judges the combined signature instead.
      const T::class_type* parent =
          class_type_aux(env, virtual_flag::Virtual, self_scope, as<P::Pctf_inherit>(field->pctf_desc)->type);
      complete_class_type(parent->cltyp_loc, env, virtual_flag::Virtual, kind::Class_type,
                          parent->cltyp_type);
      inherit_class_type(false, loc, env, adds, parent->cltyp_type);
      return mkctf(T::Tctf_inherit{.type = parent}, field);
    }
    case P::Pctf_val::kind_v: {
      const auto& [name, mut, virt, sty] = as<P::Pctf_val>(field->pctf_desc)->value;
      const T::core_type* cty = transl(env, sty);
      add_instance_variable(false, loc, env, interned_string(name.txt.view()), mut, virt,
                            cty->ctyp_type, adds);
      return mkctf(T::Tctf_val{.name = name.txt, .mut = mut, .virt = virt, .type = cty}, field);
    }
    case P::Pctf_method::kind_v: {
      const auto& [name, priv, virt, sty] = as<P::Pctf_method>(field->pctf_desc)->value;
      interned_string label(name.txt.view());
      // force_poly gives every method type a Ptyp_poly node. A public `method m : int` gets one
      // with no variables and is delayed; `method m : 'a. 'a -> 'a` has one variable and is
      // translated at once, as is any private method.
      const P::core_type* poly = Ast_helper::Core_type::force_poly(sty);
      const auto* p = dyn_as<P::Ptyp_poly>(poly->ptyp_desc);
      const T::core_type* cty;
      if (p && p->vars.empty() && priv == Asttypes::private_flag::Public) {
        cty = delayed_method_type(env, adds, field, label, priv, virt, p->type);
      } else {
        cty = transl(env, poly);
        add_method(loc, env, label, priv, virt, cty->ctyp_type, adds);
      }
      return mkctf(T::Tctf_method{.name = name.txt, .priv = priv, .virt = virt, .type = cty},
                   field);
    }
    case P::Pctf_constraint::kind_v: {
      const auto& [sty1, sty2] = as<P::Pctf_constraint>(field->pctf_desc)->value;
      return mkctf(T::Tctf_constraint{.value = type_constraint(env, sty1, sty2, loc)}, field);
    }
    case P::Pctf_attribute::kind_v:
    case P::Pctf_extension::kind_v: break;
  }
  Layout::bad_kind();
}

const T::class_type* class_type_desc(const Env::t* env, virtual_flag virt, int self_scope,
                                     const P::class_type* scty) {
  const Location::t& loc = scty->pcty_loc;
  switch (scty->pcty_desc->kind) {
    case P::Pcty_constr::kind_v: {
      const auto* c = as<P::Pcty_constr>(scty->pcty_desc);
      auto [path, decl] = Env::lookup_cltype(loc, c->lid.txt, env);
      // A class type of the group whose body is still to be typed carries the placeholder path.
      // With `class type a = b and b = object end`, typing a finds b's placeholder and raises; in
      // the other order b has already been entered under its own path and is accepted.
      if (Path::same(decl->clty_path, unbound_class))
        throw Error(loc, env, Class_type_not_yet_defined{.lid = c->lid.txt});
      // Parameters and body are copied together, so unifying the arguments below constrains this
      // use and leaves the declaration as it was.
      auto [params, clty] = Ctype::instance_class(decl->clty_params, decl->clty_type);
      Ctype::add_dummy_method(env, self_scope,
                              signature_in_place(Btype::signature_of_class_type(clty)));
      // Must come before the loop, which indexes params and args in step.
      if (params.size() != c->args.size())
        throw Error(loc, env,
                    Class_arity_mismatch{.lid = c->lid.txt,
                                         .expected = static_cast<int>(params.size()),
                                         .given = static_cast<int>(c->args.size())});
      std::vector<const T::core_type*> ctys;
      ctys.reserve(c->args.size());
      for (size_t i = 0; i < params.size(); ++i) {
        const T::core_type* cty = transl(env, c->args[i]);
        // Arguments are translated and unified one at a time, so a clash with a parameter's
        // constraint is reported at that argument and not at the whole class type.
        try {
          Ctype::unify(env, cty->ctyp_type, params[i]);
        } catch (const Ctype::Unify& e) {
          throw Error(c->args[i]->ptyp_loc, env, Parameter_constraint_clash{.trace = e.error});
        }
        ctys.push_back(cty);
      }
      // Keeps both the name with its parameters and the expanded body, now specialised by the
      // arguments. The virtual check that follows needs the body.
      const Types::class_type* typ =
          arena().make(Types::Cty_constr{.path = path, .args = params, .abbrev = clty});
      check_virtual_clty(loc, env, virt, kind::Class_type, typ);
      return mkcty(T::Tcty_constr{.path = path, .lid = c->lid, .args = arena().make_list(ctys)},
                   typ, env, scty);
    }
    case P::Pcty_signature::kind_v: {
      const T::class_signature* clsig =
          class_signature(virt, env, as<P::Pcty_signature>(scty->pcty_desc)->body, self_scope, loc);
      const Types::class_type* typ = arena().make(Types::Cty_signature{.sign = clsig->csig_type});
      return mkcty(T::Tcty_signature{.sig = clsig}, typ, env, scty);
    }
    case P::Pcty_arrow::kind_v: {
      const auto* a = as<P::Pcty_arrow>(scty->pcty_desc);
      const T::core_type* cty = transl(env, a->arg);
      type_expr* ty = cty->ctyp_type;
      // The typed arrow takes the option while the tree keeps the type as written: for `?x:int ->
      // ct`, .arg of the Cty_arrow is `int option` and .arg of the Tcty_arrow is `int`.
      if (a->label->kind == Asttypes::Optional::kind_v)
        ty = Ctype::newconstr(Predef::path_option, arena().make_list(std::vector{ty}));
      const T::class_type* clty = class_type_aux(env, virt, self_scope, a->res);
      const Types::class_type* typ = arena().make(
          Types::Cty_arrow{.label = a->label, .arg = ty, .res = clty->cltyp_type});
      return mkcty(T::Tcty_arrow{.label = a->label, .arg = cty, .res = clty}, typ, env, scty);
    }
    case P::Pcty_open::kind_v: {
      const auto* o = as<P::Pcty_open>(scty->pcty_desc);
      // The body is typed in the opened environment. The open leaves no trace in the resulting
      // type, which is the body's own; it is kept in the typed tree alone.
      auto [od, newenv] = type_open_descr_ref(nullptr, env, o->decl);
      const T::class_type* clty = class_type_aux(newenv, virt, self_scope, o->body);
      return mkcty(T::Tcty_open{.decl = od, .body = clty}, clty->cltyp_type, env, scty);
    }
    case P::Pcty_extension::kind_v:
      throw Error_forward(
          Builtin_attributes::error_of_extension(as<P::Pcty_extension>(scty->pcty_desc)->ext));
  }
  Layout::bad_kind();
}

const T::class_type* class_type_aux(const Env::t* env, virtual_flag virt, int self_scope,
                                    const P::class_type* scty) {
  // Nested class types recurse through this function, so the stack is checked once per level
  // before going deeper.
  check_stack();
  return Builtin_attributes::warning_scope(
      scty->pcty_attributes, [&] { return class_type_desc(env, virt, self_scope, scty); });
}

}  // namespace

type_open_descr_fn type_open_descr_ref = type_open_descr_placeholder;
// delayed_method_type appends here and class_type runs the checks. class_signature and
// class_type_field add to the list without forcing it, so a caller that enters through them
// directly is left with unforced checks and placeholder method types.
std::vector<Warnings::lazy<void>> pending_method_types;

void detail::unfill_forward_references() { type_open_descr_ref = type_open_descr_placeholder; }

void detail::make_unbound_class() {
  unbound_class = Path::ident(Ident::create_local("*undef*"));
}

namespace {
// Attributes and extensions are taken first, as they add nothing to the signature: an attribute is
// kept in the tree, an extension becomes an error. Other fields are typed under the warning
// settings of their own attributes.
const T::class_type_field* class_type_field_in(const Env::t* env, Ctype::signature_additions& adds,
                                               int self_scope, const P::class_type_field* field) {
  switch (field->pctf_desc->kind) {
    case P::Pctf_attribute::kind_v: {
      const P::attribute* attr = as<P::Pctf_attribute>(field->pctf_desc)->attr;
      Builtin_attributes::warning_attribute({.ppwarning = true}, attr);
      return mkctf(T::Tctf_attribute{.attr = attr}, field);
    }
    case P::Pctf_extension::kind_v:
      throw Error_forward(
          Builtin_attributes::error_of_extension(as<P::Pctf_extension>(field->pctf_desc)->ext));
    default:
      return Builtin_attributes::warning_scope(field->pctf_attributes, [&] {
        return class_type_field_aux(env, adds, self_scope, field);
      });
  }
}
}  // namespace

// Uses a signature_additions of its own for the single field, whereas class_signature shares one
// among all its fields.
const T::class_type_field* class_type_field(const Env::t* env, Types::class_signature* sign,
                                            int self_scope, const P::class_type_field* field) {
  Ctype::signature_additions adds(sign);
  return class_type_field_in(env, adds, self_scope, field);
}

const T::class_signature* class_signature(virtual_flag virt, const Env::t* env,
                                          const P::class_signature* sig, int self_scope,
                                          const Location::t& loc) {
  Types::class_signature* sign = Ctype::new_class_signature();
  Ctype::add_dummy_method(env, self_scope, sign);
  // The self type is translated and unified before the fields, so a variable named in `object ('a)
  // ... end` already stands for self when a field mentions it. A type that cannot be an object,
  // such as `object (int) ... end`, fails here.
  const T::core_type* self = transl(env, sig->pcsig_self);
  try {
    Ctype::unify(env, self->ctyp_type, sign->csig_self);
  } catch (const Ctype::Unify&) {
    throw Error(sig->pcsig_self->ptyp_loc, env, Self_pattern_clash{.type = self->ctyp_type});
  }
  std::vector<const T::class_type_field*> fields = Builtin_attributes::warning_scope({}, [&] {
    // The fields' methods and variables are bound in the signature's tables at the end.
    Ctype::signature_additions adds(sign);
    std::vector<const T::class_type_field*> r;
    r.reserve(sig->pcsig_fields.size());
    for (const P::class_type_field* f : sig->pcsig_fields)
      r.push_back(class_type_field_in(env, adds, self_scope, f));
    return r;
  });
  // adds is local to the closure above, so it is finished by now and the check sees the complete
  // tables of sign. Moving the check inside would run it too early.
  check_virtual(loc, env, virt, kind::Class_type, sign);
  return arena().make(T::class_signature{
      .csig_self = self, .csig_fields = arena().make_list(fields), .csig_type = sign});
}

const T::class_type* class_type(const Env::t* env, virtual_flag virt, int self_scope,
                                const P::class_type* scty) {
  // Drops what an earlier, failed use may have left. The checks are forced below while the vector
  // is being walked, so no check may append to it.
  pending_method_types.clear();
  const T::class_type* r = class_type_aux(env, virt, self_scope, scty);
  // A check may fail: the list then stays until the next use empties it.
  for (const Warnings::lazy<void>& check : pending_method_types) check.force();
  pending_method_types.clear();
  return r;
}

}  // namespace tavik::Typeclass
