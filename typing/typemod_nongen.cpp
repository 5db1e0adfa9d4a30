/*
 * Looks for type variables that cannot be generalised in signatures, and normalises the types of
 * signatures in place. The check functions throw at the first offending value or module, while the
 * nongen functions answer with a bool and descend through nested signatures and functor results.
 * The normalising functions follow the same descent but need no environment. In both groups the
 * item and module type functions call each other, with a stack check at each module type.
 */
#include "typing/typemod_nongen.h"

#include "typing/ctype_normalize.h"
#include "typing/env_add.h"
#include "typing/typemod_errors.h"
#include "utils/stack_check.h"

namespace tavik::Typemod {

using Types::signature_item;

void check_nongen_signature_item(const Env::t* env, const signature_item* item) {
  switch (item->kind) {
    case Types::Sig_value::kind_v: {
      const auto* v = as<Types::Sig_value>(item);
      if (Ctype::nongen_schema(env, v->decl->val_type))
        throw Error(v->decl->val_loc, env, Ungeneralizable_expression{.type = v->decl->val_type});
      return;
    }
    case Types::Sig_module::kind_v: {
      const auto* m = as<Types::Sig_module>(item);
      // A nested module is tested as a whole, so the error carries the location of the outer
      // module and its full type, not the inner value at fault.
      if (nongen_modtype(env, m->decl->md_type))
        throw Error(m->decl->md_loc, env, Ungeneralizable_module{.mty = m->decl->md_type});
      return;
    }
    default: return;
  }
}

void check_nongen_signature(const Env::t* env, const Types::signature& sg) {
  for (const signature_item* item : sg) check_nongen_signature_item(env, item);
}

bool nongen_signature_item(const Env::t* env, const signature_item* item) {
  switch (item->kind) {
    case Types::Sig_value::kind_v:
      return Ctype::nongen_schema(env, as<Types::Sig_value>(item)->decl->val_type);
    case Types::Sig_module::kind_v:
      return nongen_modtype(env, as<Types::Sig_module>(item)->decl->md_type);
    default: return false;
  }
}

bool nongen_modtype(const Env::t* env, const Types::module_type* mty) {
  check_stack();
  switch (mty->kind) {
    case Types::Mty_signature::kind_v: {
      const Types::signature& sg = as<Types::Mty_signature>(mty)->sig;
      // Types in the signature may refer to its own items, so they are added before the scan
      // starts.
      const Env::t* inner = Env::add_signature(sg, env);
      for (const signature_item* item : sg)
        if (nongen_signature_item(inner, item)) return true;
      return false;
    }
    case Types::Mty_functor::kind_v: {
      const auto* f = as<Types::Mty_functor>(mty);
      if (f->param->kind == Types::Param_named::kind_v) {
        const auto* p = as<Types::Param_named>(f->param);
        // Only the local env pointer changes. A parameter without a name cannot be mentioned in
        // the result, so nothing is added for it.
        if (p->id)
          env = Env::add_module(*p->id, Types::module_presence::Mod_present, p->mty, env,
                                /*arg=*/true);
      }
      return nongen_modtype(env, f->res);
    }
    case Types::Mty_ident::kind_v:
    case Types::Mty_alias::kind_v: return false;
  }
  return false;
}

void normalize_signature_item(const signature_item* item) {
  switch (item->kind) {
    case Types::Sig_value::kind_v:
      Ctype::normalize_type(as<Types::Sig_value>(item)->decl->val_type);
      return;
    case Types::Sig_module::kind_v:
      normalize_modtype(as<Types::Sig_module>(item)->decl->md_type);
      return;
    default: return;
  }
}

void normalize_signature(const Types::signature& sg) {
  for (const signature_item* item : sg) normalize_signature_item(item);
}

void normalize_modtype(const Types::module_type* mty) {
  check_stack();
  switch (mty->kind) {
    case Types::Mty_signature::kind_v:
      normalize_signature(as<Types::Mty_signature>(mty)->sig);
      return;
    // The parameter is skipped here, as it is in nongen_modtype, which looks at the result alone.
    case Types::Mty_functor::kind_v: normalize_modtype(as<Types::Mty_functor>(mty)->res); return;
    case Types::Mty_ident::kind_v:
    case Types::Mty_alias::kind_v: return;
  }
}

}  // namespace tavik::Typemod
