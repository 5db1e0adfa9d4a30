// Recursive-module inclusion and ungeneralisable types.
#include "tavik/typing/typers/typemod_recincl.h"

#include "tavik/typing/algebra/ctype.h"
#include "tavik/typing/env/env.h"
#include "tavik/typing/inclusion/includemod_check.h"
#include "tavik/typing/inclusion/mtype.h"
#include "tavik/typing/typers/typemod_errors.h"
#include "tavik/typing/types/ident.h"
#include "tavik/typing/types/path.h"
#include "tavik/typing/types/subst.h"
#include "tavik/utils/stack_check.h"

namespace tavik::Typemod {

using Typing_arena::arena;

// ---- Recursive modules ----

const Types::module_type* subst_and_strengthen(const Env::t* env, int scope, const Subst::t* s,
                                               std::optional<const Ident::t*> id,
                                               const Types::module_type* mty) {
  const Types::module_type* substituted = Subst::modtype(Subst::Scope_rescope{scope}, s, mty);
  if (!id) return substituted;
  // The path goes through s as well, so once s maps id to a fresh identifier the abstract types
  // are tied to that fresh module rather than to the original one. An unnamed binding has no path
  // to be tied to, hence the early return.
  return Mtype::strengthen(/*aliasable=*/false, env, substituted,
                           Subst::module_path(s, Path::ident(*id)));
}

namespace {

recmodule_checked check_recmodule_binding(const Env::t* env, const Subst::t* s, int scope,
                                          const recmodule_binding& b) {
  // Both sides of the inclusion go through the same s. If one were left out, a mention of a
  // sibling would be the original identifier on one side and a fresh one on the other, and equal
  // types could look different.
  const Types::module_type* declared =
      Subst::modtype(Subst::Scope_rescope{scope}, s, b.declared->mty_type);
  const Types::module_type* actual = subst_and_strengthen(env, scope, s, b.id, b.enriched);
  std::pair<Includemod::coercion, Includemod::shape> included;
  try {
    included = Includemod::modtypes_with_shape(b.shape, b.body->mod_loc, env,
                                               Includemod::mark::Both, actual, declared);
  } catch (const Includemod::Error& e) {
    throw Error(b.body->mod_loc, env, Signature_mismatch{.explanation = e.expl});
  }
  // The constraint node takes the declaration's own type, not the substituted copy used for the
  // check, so the rounds' fresh identifiers stay out of mod_type. The coercion comes from the
  // check and goes from the body to the declared type.
  const Typedtree::module_expr* constrained = arena().make(Typedtree::module_expr{
      .mod_desc = arena().make(Typedtree::Tmod_constraint{
          .mod = b.body,
          .mty = b.declared->mty_type,
          .constraint = arena().make(Typedtree::Tmodtype_explicit{.mty = b.declared}),
          .coercion = included.first}),
      .mod_loc = b.body->mod_loc,
      .mod_type = b.declared->mty_type,
      .mod_env = env,
      .mod_attributes = {}});
  // The shape handed on is the one the inclusion returned, not the b.shape given to it.
  return {.binding = arena().make(Typedtree::module_binding{.mb_id = b.id,
                                                            .mb_name = b.name,
                                                            .mb_presence =
                                                                Types::module_presence::Mod_present,
                                                            .mb_expr = constrained,
                                                            .mb_attributes = b.attrs,
                                                            .mb_loc = b.loc}),
          .shape = included.second,
          .uid = b.uid};
}

}  // namespace

// With A and B there are two rounds. Round one binds A1 and B1 to the enriched types, which still
// mention A and B, and s becomes A to A1, B to B1. Round two binds A2 to A's enriched type with A1
// and B1 substituted, strengthened by A1, and likewise B2; s becomes A to A2, B to B2. The bodies
// are then checked through A2 and B2. An empty group runs no round and gives an empty result.
std::vector<recmodule_checked> check_recmodule_inclusion(
    const Env::t* env, const std::vector<recmodule_binding>& bindings) {
  // One round per module: each rebinds every module, under a fresh identifier, to its body's
  // type seen through the previous round's identifiers and strengthened.
  const Subst::t* s = Subst::identity;
  bool first = true;
  for (size_t rounds = bindings.size(); rounds > 0; --rounds) {
    const int scope = Ctype::create_scope();
    std::vector<const Ident::t*> fresh(bindings.size(), nullptr);
    // A null entry stands for an unnamed member, which is neither bound nor substituted in the
    // rounds but is still checked at the end.
    for (size_t i = 0; i < bindings.size(); ++i)
      if (bindings[i].id) fresh[i] = Ident::create_scoped(scope, (*bindings[i].id)->name);
    const Env::t* next_env = env;
    for (size_t i = 0; i < bindings.size(); ++i) {
      if (!fresh[i]) continue;
      const recmodule_binding& b = bindings[i];
      // In the first round s is still the identity, so the enriched type is bound as it is. Later
      // rounds substitute with the previous round's s, whose targets are already in next_env, so
      // the order of the members within a round does not matter.
      const Types::module_type* mty =
          first ? b.enriched : subst_and_strengthen(next_env, scope, s, b.id, b.enriched);
      next_env = Env::add_module_declaration(/*check=*/false, fresh[i],
                                             Types::module_presence::Mod_present, Env::md(mty),
                                             next_env, /*arg=*/false, b.shape);
    }
    // The new substitution starts from the identity instead of extending s, because each round
    // substitutes in the original enriched types: it has to lead straight from the original
    // identifiers to the newest ones.
    const Subst::t* next_s = Subst::identity;
    for (size_t i = 0; i < bindings.size(); ++i)
      if (fresh[i])
        next_s = Subst::add_module_path(Path::ident(*bindings[i].id), Path::ident(fresh[i]), next_s);
    // These two advance together, since the identifiers s leads to must be bound in env.
    env = next_env;
    s = next_s;
    first = false;
  }
  const int scope = Ctype::create_scope();
  std::vector<recmodule_checked> checked;
  checked.reserve(bindings.size());
  for (const recmodule_binding& b : bindings) checked.push_back(check_recmodule_binding(env, s, scope, b));
  return checked;
}

// ---- Ungeneralisable types ----

bool nongen_signature_item(const Env::t* env, const Types::signature_item* item) {
  switch (item->kind) {
    case Types::Sig_value::kind_v:
      return Ctype::nongen_schema(env, as<Types::Sig_value>(item)->decl->val_type);
    case Types::Sig_module::kind_v:
      return nongen_modtype(env, as<Types::Sig_module>(item)->decl->md_type);
    // Type declarations, module types and the other kinds of item count as having no weak
    // variable; their contents are not looked at.
    default: return false;
  }
}

bool nongen_modtype(const Env::t* env, const Types::module_type* mty) {
  check_stack();
  switch (mty->kind) {
    case Types::Mty_signature::kind_v: {
      const Types::signature& sg = as<Types::Mty_signature>(mty)->sig;
      // The whole signature is in scope before the first item is tested, so the items' types can
      // mention types the signature declares.
      const Env::t* inner = Env::add_signature(sg, env);
      for (const Types::signature_item* item : sg)
        if (nongen_signature_item(inner, item)) return true;
      return false;
    }
    case Types::Mty_functor::kind_v: {
      const auto* f = as<Types::Mty_functor>(mty);
      // A unit or unnamed parameter binds nothing. The parameter's type serves the environment
      // alone: what is tested is the result.
      if (const auto* p = dyn_as<Types::Param_named>(f->param); p && p->id)
        env = Env::add_module_declaration(/*check=*/false, *p->id,
                                          Types::module_presence::Mod_present, Env::md(p->mty),
                                          env, /*arg=*/true);
      return nongen_modtype(env, f->res);
    }
    // Names and aliases are answered without being expanded, so a weak variable is looked for in
    // the signatures written out in mty itself.
    case Types::Mty_ident::kind_v:
    case Types::Mty_alias::kind_v: return false;
  }
  return false;
}

void check_nongen_signature_item(const Env::t* env, const Types::signature_item* item) {
  if (const auto* v = dyn_as<Types::Sig_value>(item)) {
    if (Ctype::nongen_schema(env, v->decl->val_type))
      throw Error(v->decl->val_loc, env, Ungeneralizable_expression{.type = v->decl->val_type});
  } else if (const auto* m = dyn_as<Types::Sig_module>(item)) {
    // A weak value nested in a submodule is reported at the outermost module enclosing it here,
    // with that module's whole type, because nongen_modtype answers yes or no without saying
    // where.
    if (nongen_modtype(env, m->decl->md_type))
      throw Error(m->decl->md_loc, env, Ungeneralizable_module{.mty = m->decl->md_type});
  }
}

void check_nongen_signature(const Env::t* env, const Types::signature& sg) {
  // Unlike nongen_modtype, this does not add sg to the environment: the items are tested in env as
  // given.
  for (const Types::signature_item* item : sg) check_nongen_signature_item(env, item);
}

}  // namespace tavik::Typemod
