// Recursive module types: the approximation of a declared module type from the parse tree alone,
// and the two translation passes of `module rec`.
#include "tavik/parsing/builtin_attributes.h"
#include "tavik/typing/algebra/ctype.h"
#include "tavik/typing/declarations/typedecl.h"
#include "tavik/typing/env/env.h"
#include "tavik/typing/inclusion/mtype.h"
#include "tavik/typing/typers/typemod_checks.h"
#include "tavik/typing/typers/typemod_errors.h"
#include "tavik/typing/typers/typemod_modtypes.h"
#include "tavik/typing/typers/typemod_services.h"
#include "tavik/typing/types/ident.h"
#include "tavik/typing/types/path.h"
#include "tavik/typing/types/shape.h"
#include "tavik/utils/stack_check.h"
#include "tavik/utils/warnings.h"

namespace tavik::Typemod {

namespace T = Typedtree;
namespace P = Parsetree;
using namespace Types;

namespace {

// The arena is asked for at each allocation and not kept, so a node goes to the arena that is
// current at that moment.
Arena& rm_arena() { return Typing_arena::current(); }
template <class X>
const X* rm_mk(X x) {
  return rm_arena().make<X>(std::move(x));
}

// Declared ahead because signatures, module declarations and module type declarations all recurse
// through it.
const module_type* approx_modtype_inner(const Env::t* env, const P::module_type* smty);

const module_declaration* approx_module_declaration(const Env::t* env,
                                                    const P::module_declaration* pmd) {
  // Declarations nested in an approximation share the internal uid; the members of the group
  // itself get a real one in transl_recmodule_modtypes.
  return rm_mk(module_declaration{.md_type = approx_modtype_inner(env, pmd->pmd_type),
                                  .md_attributes = pmd->pmd_attributes,
                                  .md_loc = pmd->pmd_loc,
                                  .md_uid = Shape::Uid::internal});
}

const modtype_declaration* approx_modtype_info(const Env::t* env,
                                               const P::module_type_declaration* pmtd) {
  // Stays empty for an abstract `module type S`, which is entered in the environment as abstract.
  std::optional<const module_type*> mty;
  if (pmtd->pmtd_type) mty = approx_modtype_inner(env, *pmtd->pmtd_type);
  return rm_mk(modtype_declaration{.mtd_type = mty,
                                   .mtd_attributes = pmtd->pmtd_attributes,
                                   .mtd_loc = pmtd->pmtd_loc,
                                   .mtd_uid = Shape::Uid::internal});
}

void class_type_items(const std::vector<Typeclass::class_type_info>& infos,
                      std::vector<const signature_item*>& out) {
  // A class type gives three consecutive signature items, the class type and two types, all under
  // the recursion status map_rec passes for it. Two class types thus give six items.
  map_rec(
      [](const Typeclass::class_type_info& ci, rec_status rs, std::vector<const signature_item*>& o) {
        const visibility v = visibility::Vis_exported;
        o.push_back(rm_mk(
            Sig_class_type{.id = ci.clsty_ty_id, .decl = ci.clsty_ty_decl, .rec = rs, .vis = v}));
        o.push_back(
            rm_mk(Sig_type{.id = ci.clsty_obj_id, .decl = ci.clsty_obj_abbr, .rec = rs, .vis = v}));
        o.push_back(rm_mk(
            Sig_type{.id = ci.clsty_typesharp_id, .decl = ci.clsty_abbr, .rec = rs, .vis = v}));
      },
      infos, out);
}

// Walks the items in order, with env growing so that later items see the modules, module types and
// opens before them. From `type t = M.u  val x : t  module N : S` it keeps t and N and drops x
// without looking at its type.
signature approx_sig(const Env::t* env, const P::signature& items) {
  std::vector<const signature_item*> out;
  for (const P::signature_item* it : items) {
    check_stack();
    const P::signature_item_desc* d = it->psig_desc;
    switch (d->kind) {
      case P::Psig_type::kind_v: {
        const auto* t = as<P::Psig_type>(d);
        // The declarations are approximated without an environment, so no path in them is resolved
        // here, and the types are not entered in env either.
        auto decls = Typedecl::approx_type_decl(
            std::vector<const P::type_declaration*>(t->decls.begin(), t->decls.end()));
        map_rec_type(
            t->rec,
            [](const std::pair<const Ident::t*, const type_declaration*>& p, rec_status rs,
               std::vector<const signature_item*>& o) {
              o.push_back(rm_mk(Sig_type{
                  .id = p.first, .decl = p.second, .rec = rs, .vis = visibility::Vis_exported}));
            },
            decls, out);
        break;
      }
      case P::Psig_module::kind_v: {
        const P::module_declaration* pmd = as<P::Psig_module>(d)->decl;
        // An unnamed module adds no item, and its type is not even approximated.
        if (!pmd->pmd_name.txt) break;
        const int scope = Ctype::create_scope();
        const module_declaration* md = approx_module_declaration(env, pmd);
        // Presence follows the approximated type: `module N = M` is an alias and therefore absent,
        // while `module N : S` is present.
        const module_presence pres = md->md_type->kind == Mty_alias::kind_v ? module_presence::Mod_absent : module_presence::Mod_present;
        auto [id, newenv] = Env::enter_module_declaration(scope, pmd->pmd_name.txt->view(), pres, md, env);
        env = newenv;
        out.push_back(rm_mk(Sig_module{.id = id,
                                       .presence = pres,
                                       .decl = md,
                                       .rec = rec_status::Rec_not,
                                       .vis = visibility::Vis_exported}));
        break;
      }
      case P::Psig_modsubst::kind_v: {
        const P::module_substitution* pms = as<P::Psig_modsubst>(d)->decl;
        const int scope = Ctype::create_scope();
        // A module substitution is a local name: it is bound to the declaration of its manifest
        // for the items that follow, but adds nothing to the resulting signature.
        auto [path, md] = Env::lookup_module(pms->pms_manifest.loc, pms->pms_manifest.txt, env,
                                             /*use=*/false);
        const module_presence pres = md->md_type->kind == Mty_alias::kind_v ? module_presence::Mod_absent : module_presence::Mod_present;
        env = Env::enter_module_declaration(scope, pms->pms_name.txt.view(), pres, md, env).second;
        break;
      }
      case P::Psig_recmodule::kind_v: {
        const int scope = Ctype::create_scope();
        std::vector<std::pair<const Ident::t*, const module_declaration*>> decls;
        // Members of a nested group are approximated in the environment that precedes the group,
        // and are bound together afterwards for the items that follow.
        for (const P::module_declaration* pmd : as<P::Psig_recmodule>(d)->decls) {
          if (!pmd->pmd_name.txt) continue;
          decls.emplace_back(Ident::create_scoped(scope, pmd->pmd_name.txt->view()),
                             approx_module_declaration(env, pmd));
        }
        for (const auto& [id, md] : decls)
          env = Env::add_module_declaration(false, id, module_presence::Mod_present, md, env);
        map_rec(
            [](const std::pair<const Ident::t*, const module_declaration*>& p, rec_status rs,
               std::vector<const signature_item*>& o) {
              o.push_back(rm_mk(Sig_module{.id = p.first,
                                           .presence = module_presence::Mod_present,
                                           .decl = p.second,
                                           .rec = rs,
                                           .vis = visibility::Vis_exported}));
            },
            decls, out);
        break;
      }
      // Both forms bind the name for later items, but a substitution `module type S := ...` is
      // left out of the result.
      case P::Psig_modtype::kind_v:
      case P::Psig_modtypesubst::kind_v: {
        const P::module_type_declaration* pmtd =
            d->kind == P::Psig_modtype::kind_v ? as<P::Psig_modtype>(d)->decl
                                               : as<P::Psig_modtypesubst>(d)->decl;
        const modtype_declaration* info = approx_modtype_info(env, pmtd);
        const int scope = Ctype::create_scope();
        auto [id, newenv] = Env::enter_modtype(scope, pmtd->pmtd_name.txt.view(), info, env);
        env = newenv;
        if (d->kind == P::Psig_modtype::kind_v)
          out.push_back(rm_mk(Sig_modtype{.id = id, .decl = info, .vis = visibility::Vis_exported}));
        break;
      }
      case P::Psig_open::kind_v:
        // An open matters for its effect on the environment alone; the typed description is
        // discarded.
        env = type_open_descr(nullptr, std::nullopt, env, as<P::Psig_open>(d)->decl).second;
        break;
      case P::Psig_include::kind_v: {
        const P::include_description* sincl = as<P::Psig_include>(d)->decl;
        const module_type* mty = approx_modtype_inner(env, sincl->pincl_mod);
        const int scope = Ctype::create_scope();
        signature sg = extract_sig(env, sincl->pincl_mod->pmty_loc, mty);
        // What goes to the output is the list returned on entering the signature, not sg, so the
        // items and the environment agree on identifiers.
        auto [entered, newenv] = Env::enter_signature(scope, sg, env);
        env = newenv;
        out.insert(out.end(), entered.begin(), entered.end());
        break;
      }
      case P::Psig_class::kind_v: {
        // A class's approximation is that of the class type it declares.
        arena_list<const P::class_type_declaration*> decls = as<P::Psig_class>(d)->decls;
        class_type_items(approx_class_declarations_service(env, decls), out);
        break;
      }
      case P::Psig_class_type::kind_v:
        class_type_items(approx_class_declarations_service(env, as<P::Psig_class_type>(d)->decls), out);
        break;
      // These items neither add to the approximation nor change env, so the types they mention are
      // not resolved here. This is what lets a value's type mention a sibling of the group while
      // the sibling is still unbound.
      case P::Psig_value::kind_v:
      case P::Psig_typesubst::kind_v:
      case P::Psig_typext::kind_v:
      case P::Psig_exception::kind_v:
      case P::Psig_attribute::kind_v:
      case P::Psig_extension::kind_v: break;
    }
  }
  return rm_arena().make_list(out);
}

// Names are resolved to paths without being marked as used and without being expanded, since this
// result is provisional and the same syntax is translated properly later.
const module_type* approx_modtype_inner(const Env::t* env, const P::module_type* smty) {
  check_stack();
  const P::module_type_desc* d = smty->pmty_desc;
  switch (d->kind) {
    case P::Pmty_ident::kind_v:
      return rm_mk(Mty_ident{.path = Env::lookup_modtype_path(smty->pmty_loc,
                                                              as<P::Pmty_ident>(d)->lid.txt, env,
                                                              /*use=*/false)});
    // With load off, the aliased module's compilation unit need not be loaded just to name it.
    case P::Pmty_alias::kind_v:
      return rm_mk(Mty_alias{.path = Env::lookup_module_path(smty->pmty_loc, /*load=*/false,
                                                             as<P::Pmty_alias>(d)->lid.txt, env,
                                                             /*use=*/false)});
    case P::Pmty_signature::kind_v:
      return rm_mk(Mty_signature{.sig = approx_sig(env, as<P::Pmty_signature>(d)->items)});
    case P::Pmty_functor::kind_v: {
      const auto* f = as<P::Pmty_functor>(d);
      // Three cases follow. `functor () -> S` keeps the unit parameter; `functor (_ : A) -> S`
      // gets a named parameter with no identifier and leaves body_env as env; `functor (X : A) ->
      // S` also enters X, so that the result may mention it.
      const functor_parameter* param = constant_node<Param_unit>();
      const Env::t* body_env = env;
      if (const auto* named = dyn_as<P::Named>(f->param)) {
        const module_type* arg = approx_modtype_inner(env, named->mty);
        std::optional<const Ident::t*> id;
        if (named->name.txt) {
          const int scope = Ctype::create_scope();
          // The environment gets the scraped argument type, whereas the functor type keeps arg as
          // approximated.
          auto [ident, newenv] = Env::enter_module_declaration(
              scope, named->name.txt->view(), module_presence::Mod_present,
              Env::md(Mtype::scrape_for_functor_arg(env, arg)), env, /*arg=*/true);
          id = ident;
          body_env = newenv;
        }
        param = rm_mk(Param_named{.id = id, .mty = arg});
      }
      return rm_mk(Mty_functor{.param = param, .res = approx_modtype_inner(body_env, f->result)});
    }
    case P::Pmty_with::kind_v: {
      const auto* w = as<P::Pmty_with>(d);
      // Constraints are not applied: `S with type t = int` is approximated by S alone. The
      // translation passes bring the equation in.
      const module_type* body = approx_modtype_inner(env, w->mty);
      for (const P::with_constraint* c : w->constraints) {
        const P::loc<const Longident::t*>* target = nullptr;
        if (const auto* m = dyn_as<P::Pwith_module>(c)) target = &m->target;
        if (const auto* m = dyn_as<P::Pwith_modsubst>(c)) target = &m->target;
        // The path found is ignored; the lookup is made so that it fails when the right-hand side
        // goes through a member of the group being defined, which is unbound at this stage.
        if (target) Env::lookup_module_path(target->loc, /*load=*/false, target->txt, env, /*use=*/false);
      }
      return body;
    }
    case P::Pmty_typeof::kind_v: return type_module_type_of_ref(env, as<P::Pmty_typeof>(d)->mod).second;
    case P::Pmty_extension::kind_v:
      throw Error_forward(Builtin_attributes::error_of_extension(as<P::Pmty_extension>(d)->ext));
  }
  Misc::fatal_error("Typemod.approx_modtype");
}

// One member of the group in a pass.
struct rec_entry {
  std::optional<const Ident::t*> id;
  const Shape::t* shape;  // null for an unnamed member
  // Its type is replaced at every pass, but the uid given at the start is carried along.
  const module_declaration* md;
  const T::module_type* tmty;  // null in the initial pass
};

}  // namespace

const module_type* approx_modtype(const Env::t* env, const P::module_type* smty) {
  // Warnings are silenced because the same parse tree is translated again by the caller's passes,
  // the last of which reports them.
  return Warnings::without_warnings([&] { return approx_modtype_inner(env, smty); });
}

// Types are refined in steps: approximations of the members make env0, a first translation in env0
// makes env1, and a second in env1 makes env2. The identifiers, uids and shapes are created once
// and shared by these steps, so results of different passes speak of the same modules.
std::pair<std::vector<recmodule_decl>, const Env::t*> transl_recmodule_modtypes(
    const Env::t* env, const std::vector<const P::module_declaration*>& sdecls) {
  const int scope = Ctype::create_scope();
  std::vector<std::optional<const Ident::t*>> ids;
  ids.reserve(sdecls.size());
  for (const P::module_declaration* pmd : sdecls)
    ids.push_back(pmd->pmd_name.txt ? std::optional(Ident::create_scoped(scope, pmd->pmd_name.txt->view()))
                                    : std::nullopt);
  const Env::t* approx_env = env;
  // While approximating, the members' names are bound as illegally recursive. In `module rec A :
  // B.S and B : ...`, finding B.S requires B itself, so the lookup fails with that reason. With
  // `module rec A : sig val x : B.t end`, the value is dropped by approx_sig and B is not looked
  // up.
  for (const auto& id : ids)
    if (id)
      approx_env = Env::enter_unbound_module(
          (*id)->name, Env::module_unbound_reason::Illegal_recursion, approx_env);
  std::vector<rec_entry> entries;
  entries.reserve(sdecls.size());
  for (size_t i = 0; i < sdecls.size(); ++i) {
    const Uid uid = Shape::Uid::mk(Env::Current_unit::name());
    const module_declaration* md =
        rm_mk(module_declaration{.md_type = approx_modtype(approx_env, sdecls[i]->pmd_type),
                                 .md_attributes = sdecls[i]->pmd_attributes,
                                 .md_loc = sdecls[i]->pmd_loc,
                                 .md_uid = uid});
    // An unnamed member still gets a uid and takes part in both passes, but has no shape variable
    // since there is no identifier to build it on.
    entries.push_back({ids[i], ids[i] ? Shape::var(uid, *ids[i]) : nullptr, md, nullptr});
  }
  auto make_env = [&](const std::vector<rec_entry>& es) {
    // Starts from the outer environment, not from the previous pass's, so the group's identifiers
    // are bound once, at the types in es.
    const Env::t* e = env;
    for (const rec_entry& r : es)
      if (r.id) e = Env::add_module_declaration(true, *r.id, module_presence::Mod_present, r.md, e, /*arg=*/true, r.shape);
    return e;
  };
  auto transition = [&](const Env::t* e, const std::vector<rec_entry>& es) {
    std::vector<rec_entry> next;
    next.reserve(es.size());
    for (size_t i = 0; i < es.size(); ++i) {
      // The member's own attributes set the warnings in force while its type is translated, inside
      // whatever setting the caller has established.
      const T::module_type* tmty = Builtin_attributes::warning_scope(
          sdecls[i]->pmd_attributes, [&] { return transl_modtype(e, sdecls[i]->pmd_type); });
      // Works on a copy, as the previous pass's declaration is still referenced by the environment
      // it was bound in. Just the type changes; uid, location and attributes carry over.
      module_declaration md = *es[i].md;
      md.md_type = tmty->mty_type;
      next.push_back({es[i].id, es[i].shape, rm_mk(md), tmty});
    }
    return next;
  };
  auto map_mtys = [](const std::vector<rec_entry>& es) {
    recmod_decls out;
    for (const rec_entry& r : es)
      if (r.id) out.emplace_back(*r.id, r.md);
    return out;
  };
  const Env::t* env0 = make_env(entries);
  // Silent, since the second pass goes over the same syntax and would otherwise report each
  // warning twice.
  std::vector<rec_entry> pass1 =
      Warnings::without_warnings([&] { return transition(env0, entries); });
  const Env::t* env1 = make_env(pass1);
  // The first pass's types are checked before env1 is used to translate anything. The second pass
  // builds new types, hence the second check below.
  check_recmod_typedecls(env1, map_mtys(pass1));
  // One pass is not enough, because the first saw approximated siblings. Take `A : sig type t =
  // B.u end` and `B : S with type u = int`, where u is abstract in S. B is approximated by S, so
  // in env0 B.u is abstract when A is translated. The first pass gives B its equation, and the
  // second translates A in env1, where B.u is known to be int.
  std::vector<rec_entry> pass2 = transition(env1, pass1);
  const Env::t* env2 = make_env(pass2);
  check_recmod_typedecls(env2, map_mtys(pass2));
  std::vector<recmodule_decl> result;
  result.reserve(sdecls.size());
  for (size_t i = 0; i < sdecls.size(); ++i) {
    const P::module_declaration* pmd = sdecls[i];
    const rec_entry& r = pass2[i];
    // The results keep the order of sdecls, unnamed members included. tmty is set here because the
    // entries come from a transition, and a null shape becomes an empty optional.
    result.push_back({rm_mk(T::module_declaration{.md_id = r.id,
                                                  .md_name = pmd->pmd_name,
                                                  .md_presence = module_presence::Mod_present,
                                                  .md_type = r.tmty,
                                                  .md_attributes = pmd->pmd_attributes,
                                                  .md_loc = pmd->pmd_loc}),
                      r.md->md_uid,
                      r.shape ? std::optional(r.shape) : std::nullopt});
  }
  // The environment returned binds the named members at their second-pass types, the same ones the
  // returned declarations carry.
  return {std::move(result), env2};
}

}  // namespace tavik::Typemod
