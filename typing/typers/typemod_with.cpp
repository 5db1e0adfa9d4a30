// With-constraints: one constraint resolved, then merged into the signature it constrains.
#include "tavik/parsing/longident.h"
#include "tavik/typing/algebra/ctype.h"
#include "tavik/typing/declarations/typedecl.h"
#include "tavik/typing/env/env.h"
#include "tavik/typing/inclusion/includemod_check.h"
#include "tavik/typing/inclusion/mtype.h"
#include "tavik/typing/typers/typemod_checks.h"
#include "tavik/typing/typers/typemod_errors.h"
#include "tavik/typing/typers/typemod_modtypes.h"
#include "tavik/typing/types/btype.h"
#include "tavik/typing/types/ident.h"
#include "tavik/typing/types/path.h"
#include "tavik/typing/types/signature_group.h"
#include "tavik/typing/types/subst.h"
#include "tavik/utils/misc_fatal.h"

namespace tavik::Typemod {

namespace T = Typedtree;
namespace P = Parsetree;
using namespace Types;

namespace {

// Nodes built in this file live in the typing arena current at the time of the call; nobody here
// owns or frees the pointers that are passed around.
Arena& wc_arena() { return Typing_arena::current(); }
template <class X>
const X* wc_mk(X x) {
  return wc_arena().make<X>(std::move(x));
}
// For declarations made up during a merge, which have no identity of their own from the source.
Uid wc_fresh_uid() { return Shape::Uid::mk(Env::Current_unit::name()); }

// `Typemod.resolved_constraint`.
enum class resolved_kind : uint8_t {
  Rwith_type,
  Rwith_typesubst,
  Rwith_module,
  Rwith_modsubst,
  Rwith_modtype,
  Rwith_modtypesubst
};
// A constraint after its right-hand side was looked up. The kind decides which fields are set:
// decl for the two type forms, lid, path and md for the two module forms, mty for the two
// module-type forms. The others keep their defaults and must not be read.
struct resolved_constraint {
  resolved_kind kind;
  const P::type_declaration* decl = nullptr;  // the type forms
  // Names the module on the right of the constraint; the constrained component on the left travels
  // separately, in merge_state.
  P::loc<const Longident::t*> lid{};          // the module forms
  const Path::t* path = nullptr;
  const module_declaration* md = nullptr;
  bool remove_aliases = false;
  const T::module_type* mty = nullptr;  // the module-type forms
};

// The destructive forms, written ":=", take the component out of the signature, so uses of it must
// be substituted afterwards.
bool is_destructive(resolved_kind k) {
  return k == resolved_kind::Rwith_typesubst || k == resolved_kind::Rwith_modsubst ||
         k == resolved_kind::Rwith_modtypesubst;
}

// The weak flag follows may_neg. Callers pass the negation of the opposite annotation: a covariant
// parameter gives may_pos true and may_neg false, and one without annotation gives true for both.
Variance::t make_variance(bool may_pos, bool may_neg, bool injective) {
  using namespace Variance;
  t v = null;
  v = set(Flag_inj, injective, v);
  v = set(Flag_may_weak, may_neg, v);
  v = set(Flag_may_neg, may_neg, v);
  return set(Flag_may_pos, may_pos, v);
}

// Puts head in front of the root of a path: M and N.t give M.N.t, by descending through the dots
// until the bare identifier N becomes M.N.
const Path::t* path_concat(const Ident::t* head, const Path::t* p) {
  switch (p->kind) {
    case Path::Path_ident::kind_v:
      return Path::dot(Path::ident(head), as<Path::Path_ident>(p)->ident->name);
    case Path::Path_dot::kind_v: {
      const auto* d = as<Path::Path_dot>(p);
      return Path::dot(path_concat(head, d->prefix), d->name);
    }
    case Path::Path_apply::kind_v: break;
  }
  // Paths built while merging consist of identifiers and dots only, so a functor application here
  // is an internal error and not a user's mistake.
  Misc::fatal_error("Typemod.path_concat");
}

// The long identifier of a manifest that renames the declared type with the same parameters.
std::optional<const Longident::t*> type_decl_is_alias(const P::type_declaration* sdecl) {
  // For "type ('a, 'b) t := ('a, 'b) u" the result is u. Swapped arguments, a non-variable
  // argument as in "int u", or an unnamed parameter give no alias. Without parameters both lists
  // are empty, so "type t := int" counts as an alias of int.
  if (!sdecl->ptype_manifest) return std::nullopt;
  const auto* c = dyn_as<P::Ptyp_constr>((*sdecl->ptype_manifest)->ptyp_desc);
  if (!c || c->args.size() != sdecl->ptype_params.size()) return std::nullopt;
  for (size_t i = 0; i < c->args.size(); ++i) {
    const auto* a = dyn_as<P::Ptyp_var>(c->args[i]->ptyp_desc);
    const auto* p = dyn_as<P::Ptyp_var>(sdecl->ptype_params[i].first->ptyp_desc);
    if (!a || !p || !(a->name == p->name)) return std::nullopt;
  }
  return c->lid.txt;
}

// (ghosts before, the row item's identifier, ghosts after).
struct row_split {
  std::vector<const signature_item*> before;
  std::optional<const Ident::t*> row_id;
  std::vector<const signature_item*> after;
};
// Searches the ghost items that accompany a type for its row type, "t#row" when the name is "t".
// If there is none, every ghost ends up in before and after is empty, so joining the two always
// gives the ghosts without the row.
row_split split_row_id(std::string_view name, const std::vector<const signature_item*>& ghosts) {
  const std::string row_name = std::string(name) + "#row";
  row_split r;
  for (size_t i = 0; i < ghosts.size(); ++i) {
    const auto* t = dyn_as<Sig_type>(ghosts[i]);
    if (t && t->id->name.view() == row_name) {
      r.before.assign(ghosts.begin(), ghosts.begin() + static_cast<std::ptrdiff_t>(i));
      r.row_id = t->id;
      r.after.assign(ghosts.begin() + static_cast<std::ptrdiff_t>(i) + 1, ghosts.end());
      return r;
    }
  }
  r.before = ghosts;
  return r;
}

// Checks that newdecl may replace decl in sg. Both are compared under a fresh identifier in an
// environment where the type already has its new declaration, so that the other items of the
// signature are seen as they will be after the merge.
void check_type_decl(const Env::t* env, signature sg, const Location::t& loc, const Ident::t* id,
                     std::optional<const Ident::t*> row_id, const type_declaration* newdecl,
                     const type_declaration* decl) {
  const Ident::t* fresh_id = Ident::rename(id);
  const Path::t* fresh_path = Path::ident(fresh_id);
  // Sends the old name to the fresh one, both in the two declarations and in the sibling items
  // added below. Without it, a sibling mentioning the type would still mean the old declaration.
  const Subst::t* s = Subst::add_type(id, fresh_path, Subst::identity);
  std::optional<const Ident::t*> fresh_row;
  if (row_id) {
    fresh_row = Ident::rename(*row_id);
    s = Subst::add_type(*row_id, fresh_path, s);
  }
  const type_declaration* newdecl_s = Subst::type_declaration(s, newdecl);
  const type_declaration* decl_s = Subst::type_declaration(s, decl);
  const Env::t* e = Env::add_type(false, fresh_id, newdecl_s, env);
  if (fresh_row) e = Env::add_type(false, *fresh_row, newdecl_s, e);
  for (const signature_item* item : sg)
    e = Env::add_signature(fixed_list<const signature_item*, 1>(
                               Subst::signature_item(Subst::Scope_keep{}, s, item)),
                           e);
  // Inclusion is tested first, then coherence, which looks at the new declaration by itself.
  Includemod::type_declarations(loc, e, Includemod::mark::Both, fresh_id, newdecl_s, decl_s);
  Typedecl::check_coherence(e, loc, fresh_path, newdecl_s);
}

// What the merge of one constraint found, and the removals it leaves.
struct merge_state {
  // Stays the environment around the whole constraint, in which its right-hand side is typed; the
  // environment passed to patch_item grows at each submodule entered.
  const Env::t* env;  // the merge environment
  Location::t loc;
  P::loc<const Longident::t*> lid;
  const resolved_constraint& constr;
  bool destructive;
  // Holds the component's path as seen from each level. For M.N.t it ends as M.N.t, N.t, t: the
  // innermost level sets t, and each enclosing module puts its longer path in front.
  std::vector<const Path::t*> removed;  // outermost first
  // Set only when a module type is substituted by something other than a plain identifier;
  // check_usage_after_substitution receives it.
  std::optional<const module_type*> unpackable;
};

using merged = std::pair<const Path::t*, const T::with_constraint*>;

std::pair<merged, signature> merge_signature(merge_state& st, const Env::t* env, signature sg,
                                             const std::vector<std::string>& names,
                                             size_t from);

using patch_result = std::optional<std::pair<merged, Signature_group::in_place_patch>>;

// Decides whether item is the component that names[from] designates. No result means it is not;
// otherwise the result has the path and typed constraint, and a patch with the new ghosts and the
// replacement, which is absent if the item is to disappear.
patch_result patch_item(merge_state& st, const std::vector<std::string>& names, size_t from,
                        const Env::t* outer_env, signature sg,
                        const std::vector<const signature_item*>& ghosts,
                        const signature_item* item) {
  // Happens when the constraint names a module with a form meant for something else: "with type M
  // = int" enters M with no name left, accepts nothing there, and merge_signature reports the
  // missing component.
  if (from >= names.size()) return std::nullopt;
  const resolved_constraint& c = st.constr;
  const std::string& s = names[from];
  const bool last = from + 1 == names.size();
  // A function and not a value, so that the signature is added to the environment only for an item
  // that matches, not for each one passed over.
  auto item_env = [&] { return Env::add_signature(sg, outer_env); };
  if (const auto* ty = dyn_as<Sig_type>(item); ty && last && ty->id->name.view() == s) {
    // A fixed type needs a row type of its own, called t#row for t, which stands among the ghost
    // items in front of it. It is declared first because the constraint's declaration is typed
    // with its path.
    if (c.kind == resolved_kind::Rwith_type &&
        c.decl->ptype_kind->kind == P::Ptype_abstract::kind_v && Typedecl::is_fixed_type(c.decl)) {
      const P::type_declaration* d = c.decl;
      std::vector<type_expr*> params;
      std::vector<Variance::t> variance;
      std::vector<Separability::t> sep;
      for (const auto& [ct, vi] : d->ptype_params) {
        params.push_back(Btype::newgenvar());
        const bool co = vi.first == Asttypes::variance::Covariant;
        const bool cn = vi.first == Asttypes::variance::Contravariant;
        variance.push_back(make_variance(!cn, !co, vi.second == Asttypes::injectivity::Injective));
        sep.push_back(Separability::t::Deepsep);
      }
      // Provisional: the row gets variables of its own here only so that it can be entered in the
      // environment. Its parameters are replaced once the declaration is typed.
      type_declaration row{.type_params = wc_arena().make_list(params),
                           .type_arity = static_cast<int>(params.size()),
                           .type_kind = constant_node<Type_abstract>(),
                           .type_private = Asttypes::private_flag::Private,
                           .type_manifest = std::nullopt,
                           .type_variance = wc_arena().make_list(variance),
                           .type_separability = wc_arena().make_list(sep),
                           .type_is_newtype = false,
                           .type_expansion_scope = 0,
                           .type_loc = d->ptype_loc,
                           .type_attributes = {},
                           .type_immediate = Type_immediacy::t::Unknown,
                           .type_unboxed_default = false,
                           .type_uid = wc_fresh_uid()};
      const Ident::t* id_row = Ident::create_local(s + "#row");
      // The row is added to the environment around the constraint, while item_env() supplies the
      // one that knows the signature's items; the call below needs both.
      const Env::t* outer_row = Env::add_type(false, id_row, wc_mk(row), st.env);
      const T::type_declaration* tdecl = Typedecl::transl_with_constraint(
          ty->id, Path::ident(id_row), item_env(), ty->decl, outer_row, d);
      const type_declaration* newdecl = tdecl->typ_type;
      // A row left by the earlier declaration is taken out here, and the new one goes into the
      // same position between the remaining ghosts.
      row_split split = split_row_id(s, ghosts);
      check_type_decl(outer_env, sg, d->ptype_loc, ty->id, split.row_id, newdecl, ty->decl);
      // Makes the row share the parameters of the finished declaration. The copy entered in the
      // environment above is a separate node and does not change.
      row.type_params = newdecl->type_params;
      // The row precedes the type, which keeps its own status. If both were marked Rec_first, one
      // recursive group would appear to start twice, so the row gets Rec_not.
      const rec_status rs = ty->rec == rec_status::Rec_first ? rec_status::Rec_not : ty->rec;
      std::vector<const signature_item*> new_ghosts = split.before;
      new_ghosts.push_back(wc_mk(Sig_type{.id = id_row, .decl = wc_mk(row), .rec = rs, .vis = ty->vis}));
      new_ghosts.insert(new_ghosts.end(), split.after.begin(), split.after.end());
      return std::pair{merged{Path::ident(ty->id), wc_mk(T::Twith_type{.decl = tdecl})},
                       Signature_group::in_place_patch{
                           new_ghosts, wc_mk(Sig_type{.id = ty->id, .decl = newdecl,
                                                      .rec = ty->rec, .vis = ty->vis})}};
    }
    // Covers "=" and ":=" alike: the new declaration is typed and checked in the same way, and
    // only the patch differs.
    if (c.kind == resolved_kind::Rwith_type || c.kind == resolved_kind::Rwith_typesubst) {
      const T::type_declaration* tdecl = Typedecl::transl_with_constraint(
          ty->id, std::nullopt, item_env(), ty->decl, st.env, c.decl);
      const type_declaration* newdecl = tdecl->typ_type;
      row_split split = split_row_id(s, ghosts);
      // The old row belonged to the declaration being replaced, so it is dropped and no new one
      // takes its place.
      std::vector<const signature_item*> new_ghosts = split.before;
      new_ghosts.insert(new_ghosts.end(), split.after.begin(), split.after.end());
      check_type_decl(outer_env, sg, c.decl->ptype_loc, ty->id, split.row_id, newdecl, ty->decl);
      const Path::t* path = Path::ident(ty->id);
      if (c.kind == resolved_kind::Rwith_type)
        return std::pair{merged{path, wc_mk(T::Twith_type{.decl = tdecl})},
                         Signature_group::in_place_patch{
                             new_ghosts, wc_mk(Sig_type{.id = ty->id, .decl = newdecl,
                                                        .rec = ty->rec, .vis = ty->vis})}};
      // Starts the list at the innermost level; enclosing modules only add in front of it.
      st.removed = {path};
      return std::pair{merged{path, wc_mk(T::Twith_typesubst{.decl = tdecl})},
                       Signature_group::in_place_patch{new_ghosts, std::nullopt}};
    }
  }
  if (const auto* mt = dyn_as<Sig_modtype>(item); mt && last && mt->id->name.view() == s &&
                                                  (c.kind == resolved_kind::Rwith_modtype ||
                                                   c.kind == resolved_kind::Rwith_modtypesubst)) {
    // An abstract module type has nothing to compare with and accepts whatever it is given; a
    // defined one must be equivalent to the new definition.
    if (mt->decl->mtd_type)
      Includemod::check_modtype_equiv(st.loc, item_env(), mt->id, *mt->decl->mtd_type,
                                      c.mty->mty_type);
    const Path::t* path = Path::ident(mt->id);
    if (!st.destructive) {
      const modtype_declaration* decl = wc_mk(modtype_declaration{.mtd_type = c.mty->mty_type,
                                                                  .mtd_attributes = {},
                                                                  .mtd_loc = st.loc,
                                                                  .mtd_uid = wc_fresh_uid()});
      return std::pair{merged{path, wc_mk(T::Twith_modtype{.mty = c.mty})},
                       Signature_group::in_place_patch{
                           ghosts, wc_mk(Sig_modtype{.id = mt->id, .decl = decl, .vis = mt->vis})}};
    }
    st.removed = {path};
    // A substituted identifier can still be named wherever the old one was, but a written-out
    // signature cannot, so it is remembered for the usage check.
    if (c.mty->mty_type->kind != Mty_ident::kind_v) st.unpackable = c.mty->mty_type;
    return std::pair{merged{path, wc_mk(T::Twith_modtypesubst{.mty = c.mty})},
                     Signature_group::in_place_patch{ghosts, std::nullopt}};
  }
  // A module is a match even when names remain after it, unlike the types and module types above,
  // which must be the last name.
  const auto* m = dyn_as<Sig_module>(item);
  if (!m || m->id->name.view() != s) return std::nullopt;
  if (last && c.kind == resolved_kind::Rwith_module) {
    const Env::t* ienv = item_env();
    const module_type* mty = Mtype::scrape_for_type_of(c.remove_aliases, ienv, c.md->md_type);
    // The declaration came from the environment lookup, so a copy is changed and the original
    // stays as it was.
    module_declaration md = *c.md;
    md.md_type = mty;
    // Strengthened by the target's path before the inclusion test, and it is this strengthened
    // declaration that enters the signature.
    const module_declaration* newmd = Mtype::strengthen_decl(false, ienv, wc_mk(md), c.path);
    Includemod::modtypes(st.loc, ienv, Includemod::mark::Both, newmd->md_type,
                         m->decl->md_type);
    return std::pair{merged{Path::ident(m->id), wc_mk(T::Twith_module{.path = c.path, .lid = c.lid})},
                     Signature_group::in_place_patch{
                         ghosts, wc_mk(Sig_module{.id = m->id, .presence = m->presence,
                                                  .decl = newmd, .rec = m->rec, .vis = m->vis})}};
  }
  if (last && c.kind == resolved_kind::Rwith_modsubst) {
    const Env::t* ienv = item_env();
    // A functor argument must not be aliased, so the comparison is told whether the target may be.
    const bool aliasable = !Env::is_functor_arg(c.path, ienv);
    Includemod::strengthened_module_decl(st.loc, aliasable, ienv, Includemod::mark::Both,
                                         c.md, c.path, m->decl);
    const Path::t* path = Path::ident(m->id);
    st.removed = {path};
    return std::pair{merged{path, wc_mk(T::Twith_modsubst{.path = c.path, .lid = c.lid})},
                     Signature_group::in_place_patch{ghosts, std::nullopt}};
  }
  // Inside the submodule; with no name left, no item there is accepted.
  const Env::t* ienv = item_env();
  // The component lies deeper, or the form does not suit a module. The submodule's signature is
  // merged recursively with the next name, in an environment that already has the items of this
  // level.
  signature inner = extract_sig(ienv, st.loc, m->decl->md_type);
  auto [res, newsg] = merge_signature(st, ienv, inner, names, from + 1);
  const Path::t* path = path_concat(m->id, res.first);
  // The path seen from this level goes in front of the inner ones, which keeps the list ordered
  // from outermost to innermost.
  st.removed.insert(st.removed.begin(), path);
  const merged out{path, res.second};
  // A module that is an alias keeps its item untouched for these two forms: the constraint was
  // checked on the signature behind the alias, and storing newsg would turn the alias into a
  // separate module.
  if (m->decl->md_type->kind == Mty_alias::kind_v &&
      (c.kind == resolved_kind::Rwith_module || c.kind == resolved_kind::Rwith_type))
    return std::pair{out, Signature_group::in_place_patch{ghosts, item}};
  module_declaration md = *m->decl;
  // The type is now an explicit signature, so the module is also marked present below, whatever
  // its presence was before.
  md.md_type = wc_mk(Mty_signature{.sig = newsg});
  return std::pair{out, Signature_group::in_place_patch{
                            ghosts, wc_mk(Sig_module{.id = m->id, .presence = module_presence::Mod_present,
                                                     .decl = wc_mk(md), .rec = m->rec,
                                                     .vis = m->vis})}};
}

std::pair<merged, signature> merge_signature(merge_state& st, const Env::t* env, signature sg,
                                             const std::vector<std::string>& names,
                                             size_t from) {
  auto r = Signature_group::replace_in_place(
      [&](const std::vector<const signature_item*>& ghosts, const signature_item* item) {
        return patch_item(st, names, from, env, sg, ghosts, item);
      },
      sg);
  // No item at this level accepted the name. The error quotes the whole constrained identifier,
  // not just the part that failed.
  if (!r) throw Error(st.loc, env, With_constraint_no_component{.lid = st.lid.txt});
  return std::move(*r);
}

// Merges one resolved constraint into sg, and for a destructive form then rewrites what still
// mentions the removed component. Returns the typed constraint and the new signature, which is
// checked for well-formedness in every case.
std::pair<typed_constraint, signature> merge_constraint(const Env::t* env, const Location::t& loc,
                                                        signature sg,
                                                        const P::loc<const Longident::t*>& lid,
                                                        const resolved_constraint& constr) {
  merge_state st{.env = env,
                 .loc = loc,
                 .lid = lid,
                 .constr = constr,
                 .destructive = is_destructive(constr.kind),
                 .removed = {},
                 .unpackable = std::nullopt};
  try {
    const std::vector<std::string> names = Longident::flatten(lid.txt);
    auto [res, newsg] = merge_signature(st, env, sg, names, 0);
    // Has to see newsg before the substitution below, while uses of the removed component still
    // carry its old paths.
    if (st.destructive)
      check_usage_after_substitution(env, loc, lid.txt, st.removed, st.unpackable, newsg);
    const T::with_constraint* tc = res.second;
    const T::with_constraint* inner = tc;
    // The inner constraint of a nested one decides the substitution.
    std::optional<const Subst::t*> subst;
    const Subst::t* base = Subst::change_locs(Subst::identity, loc);
    if (inner->kind == T::Twith_typesubst::kind_v) {
      const P::type_declaration* sdecl = constr.decl;
      const Subst::t* s = base;
      if (auto alias = type_decl_is_alias(sdecl)) {
        // A pure renaming is substituted path for path, with the new name resolved in the
        // environment around the constraint and not inside the signature.
        const Path::t* p = Env::find_type_by_name(*alias, env).first;
        // Every level's path needs an entry. After removing M.t, items inside M still say t, while
        // items following M say M.t.
        for (const Path::t* r : st.removed) s = Subst::add_type_path(r, p, s);
      } else {
        const type_declaration* tdecl = as<T::Twith_typesubst>(inner)->decl->typ_type;
        // A substitution without a right-hand side gives nothing to put in place of the type;
        // reaching this is an internal error.
        if (!tdecl->type_manifest) Misc::fatal_error("Typemod.merge_constraint: no manifest");
        // The parameters become those of a type function, as in "type 'a t := 'a list * int",
        // where each use of t is expanded with its arguments. Constrained parameters cannot play
        // that role and are refused.
        if (has_constrained_params(tdecl->type_params))
          throw Error(loc, env, Destructive_subst_of_constrained_type{});
        for (const Path::t* r : st.removed)
          s = Subst::add_type_function(r, tdecl->type_params, *tdecl->type_manifest, s);
      }
      subst = s;
    } else if (inner->kind == T::Twith_modsubst::kind_v) {
      const Subst::t* s = base;
      for (const Path::t* r : st.removed) s = Subst::add_module_path(r, as<T::Twith_modsubst>(inner)->path, s);
      subst = s;
    } else if (inner->kind == T::Twith_modtypesubst::kind_v) {
      const Subst::t* s = base;
      for (const Path::t* r : st.removed)
        s = Subst::add_modtype_path(r, as<T::Twith_modtypesubst>(inner)->mty->mty_type, s);
      subst = s;
    }
    // Only the destructive forms set a substitution; for the others the component is still in the
    // signature and references to it remain valid.
    if (subst) newsg = Subst::signature(Subst::Scope_local{}, *subst, newsg);
    check_well_formed_module(env, loc, "this instantiated signature",
                             wc_mk(Mty_signature{.sig = newsg}));
    return {typed_constraint{res.first, lid, tc}, newsg};
  } catch (const Includemod::Error& e) {
    // An inclusion failure from any of the checks above is raised again with the constraint's
    // location and identifier; errors of other kinds pass through unchanged.
    throw Error(loc, env, With_constraint_mismatch{.lid = lid.txt, .explanation = e.expl});
  }
}

}  // namespace

// Resolves the right-hand side of one constraint in env, merges it into sg and returns the
// resulting signature, which can serve as input for the next constraint.
signature transl_with(const Location::t& loc, const Env::t* env, bool remove_aliases,
                      std::vector<typed_constraint>& constraints, signature sg,
                      const P::with_constraint* constr) {
  resolved_constraint rc{};
  P::loc<const Longident::t*> lid{};
  // Shared by the two module forms. It records the target on the right, while lid, set in each
  // case, is the component on the left.
  auto lookup = [&](const P::loc<const Longident::t*>& target) {
    auto [path, md] = Env::lookup_module(loc, target.txt, env);
    rc.lid = target;
    rc.path = path;
    rc.md = md;
  };
  switch (constr->kind) {
    case P::Pwith_type::kind_v: {
      const auto* c = as<P::Pwith_type>(constr);
      rc.kind = resolved_kind::Rwith_type;
      rc.decl = c->decl;
      lid = c->lid;
      break;
    }
    case P::Pwith_typesubst::kind_v: {
      const auto* c = as<P::Pwith_typesubst>(constr);
      rc.kind = resolved_kind::Rwith_typesubst;
      rc.decl = c->decl;
      lid = c->lid;
      break;
    }
    case P::Pwith_module::kind_v: {
      const auto* c = as<P::Pwith_module>(constr);
      rc.kind = resolved_kind::Rwith_module;
      lookup(c->target);
      // Set for this form alone, since only the Rwith_module merge reads it, when computing the
      // module type to store.
      rc.remove_aliases = remove_aliases;
      lid = c->lid;
      break;
    }
    case P::Pwith_modsubst::kind_v: {
      const auto* c = as<P::Pwith_modsubst>(constr);
      rc.kind = resolved_kind::Rwith_modsubst;
      lookup(c->target);
      lid = c->lid;
      break;
    }
    case P::Pwith_modtype::kind_v: {
      const auto* c = as<P::Pwith_modtype>(constr);
      rc.kind = resolved_kind::Rwith_modtype;
      rc.mty = transl_modtype(env, c->mty);
      lid = c->lid;
      break;
    }
    case P::Pwith_modtypesubst::kind_v: {
      const auto* c = as<P::Pwith_modtypesubst>(constr);
      rc.kind = resolved_kind::Rwith_modtypesubst;
      rc.mty = transl_modtype(env, c->mty);
      lid = c->lid;
      break;
    }
  }
  auto [tc, newsg] = merge_constraint(env, loc, sg, lid, rc);
  // Reached only after a successful merge; if an error is thrown, the list has no entry for the
  // failed constraint.
  constraints.push_back(tc);
  return newsg;
}

}  // namespace tavik::Typemod
