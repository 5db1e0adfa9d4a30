/*
 * Rewrites module types and answers questions about them: strengthening gives types the path of
 * their module, alias removal expands what an alias points to, dependency removal erases
 * identifiers, and enrichment adds equations to a known path. Strengthening works on the lazy
 * form, and the eager entry points convert to it and force the result. Walks that look names up in
 * a signature extend the environment as they go, so the order of items matters. Rewrites build new
 * arena nodes and often return the input pointer when nothing changed, while lower_nongen lowers
 * levels in place. Env reaches strengthening through the hook that init sets.
 */
#include "tavik/typing/inclusion/mtype.h"

#include <algorithm>
#include <optional>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

#include "tavik/parsing/asttypes.h"
#include "tavik/typing/algebra/ctype_closed.h"
#include "tavik/typing/algebra/ctype_failures.h"
#include "tavik/typing/algebra/ctype_levels.h"
#include "tavik/typing/algebra/ctype_mcomp.h"
#include "tavik/typing/algebra/ctype_nondep.h"
#include "tavik/typing/algebra/ctype_occur.h"
#include "tavik/typing/env/env_add.h"
#include "tavik/typing/env/env_modules.h"
#include "tavik/typing/types/btype.h"
#include "tavik/typing/types/subst.h"
#include "tavik/typing/types/types.h"
#include "tavik/utils/clflags.h"
#include "tavik/utils/exn.h"
#include "tavik/utils/small_vector.h"
#include "tavik/utils/stack_check.h"

namespace tavik::Mtype {

using namespace Types;
using Subst::lazy_module_type;
using Subst::lazy_sig_item;
using module_presence::Mod_absent;
using module_presence::Mod_present;

namespace {

using Typing_arena::arena;
template <class T>
const T* mk(T x) {
  return arena().make<T>(std::move(x));
}
template <class T>
arena_list<T> to_list(const std::vector<T>& v) {
  return arena().make_list(v);
}

// p.name for the identifier of a signature item.
const Path::t* dot(const Path::t* p, const Ident::t* id) { return Path::dot(p, id->name); }

// A generic node applying path to params, with an empty abbreviation memo.
type_expr* generic_constr(const Path::t* path, arena_list<type_expr*> params) {
  // Each application gets a memo cell of its own, so an expansion remembered for one is not seen
  // by another.
  return Btype::newgenty(make_desc(Tconstr{
      .path = path,
      .args = params,
      .abbrev = arena().make<abbrev_memo_cell>(constant_node<Memo_empty>())}));
}

// Pointer equality decides whether a copy is made. An unchanged type gives back the same
// declaration, which lets module_item share it when only the presence differs.
const module_declaration* with_type(const module_declaration* md, const module_type* mty) {
  if (md->md_type == mty) return md;
  module_declaration c = *md;
  c.md_type = mty;
  return mk(c);
}

const signature_item* module_item(const Sig_module* m, module_presence pres,
                                  const module_type* mty) {
  if (pres == m->presence && mty == m->decl->md_type) return m;
  return mk(Sig_module{.id = m->id,
                       .presence = pres,
                       .decl = with_type(m->decl, mty),
                       .rec = m->rec,
                       .vis = m->vis});
}

}  // namespace

// ---- Expansion ----

const lazy_module_type* scrape_lazy(const Env::t* env, const lazy_module_type* mty) {
  // Follows names until something else turns up: with S defined as T and T as a signature, two
  // lookups give the signature. A name without an expansion ends the loop, and the result is then
  // the last name reached, not the first. Aliases are left as they are.
  while (const auto* id = dyn_as<Subst::Lmty_ident>(mty)) {
    try {
      mty = Env::find_modtype_expansion_lazy(id->path, env);
    } catch (const Not_found&) {
      return mty;
    }
  }
  return mty;
}

// Anything but a name comes back as the same pointer, without a trip through the lazy form.
const module_type* scrape(const Env::t* env, const module_type* mty) {
  if (mty->kind != Mty_ident::kind_v) return mty;
  return Subst::force_modtype(scrape_lazy(env, Subst::lazy_modtype(mty)));
}

// The identity replaces nothing; the copy is made for its rescoping alone.
const module_type* freshen(int64_t scope, const module_type* mty) {
  return Subst::modtype(Subst::Scope_rescope{scope}, Subst::identity, mty);
}

// ---- Strengthening ----

namespace {

// The environment a strengthening walks in, extended with a functor's parameter and with the
// modules and module types of the signatures walked only once something looks into it: only a
// named module type is ever looked up there, and each addition costs a copy of the
// environment's record and a path through one of its tables. Additions do nothing else, so
// making them late or never gives the same results.
class lazy_env {
 public:
  explicit lazy_env(const Env::t* env) : env_(env) {}
  // outer with a functor's parameter, a signature's module or a signature's module type.
  static const lazy_env* with_param(const lazy_env* outer, const Ident::t* id,
                                    const lazy_module_type* mty) {
    return arena().make<lazy_env>(outer, pending::Param, id, mty);
  }
  static const lazy_env* with_module(const lazy_env* outer, const Subst::Lsig_module* m) {
    const lazy_env* e = arena().make<lazy_env>(outer, pending::Module, m->id, m);
    // A module made absent must be an alias: the addition checks that at once, as it did.
    if (m->presence == Mod_absent && m->decl->mdl_type->kind != Subst::Lmty_alias::kind_v) e->get();
    return e;
  }
  static const lazy_env* with_modtype(const lazy_env* outer, const Subst::Lsig_modtype* m) {
    return arena().make<lazy_env>(outer, pending::Modtype, m->id, m);
  }

  // Iterative: a signature's chain of pending additions is as long as the signature is wide.
  const Env::t* get() const {
    // An environment made once is kept, so later calls on this node, or on nodes built on it, stop
    // here.
    if (env_) return env_;
    small_vector<const lazy_env*, 8> waiting;
    const lazy_env* e = this;
    // Ends at the root, which is constructed with its environment; a root holding null would run
    // off the chain.
    for (; !e->env_; e = e->outer_) waiting.push_back(e);
    const Env::t* env = e->env_;
    // The outermost addition goes first, because each one needs the environment of the one outside
    // it. With A added and then B, waiting holds B, A: index 1 adds A to the root, then index 0
    // adds B to that. Each node passed keeps its own result.
    for (size_t i = waiting.size(); i-- > 0;) env = waiting[i]->add_to(env);
    return env;
  }

  // Public because the arena constructs these objects from outside the class. The tag must match
  // the real type behind item, since add_to casts by it: a lazy module type for Param, an
  // Lsig_module for Module, an Lsig_modtype for Modtype.
  enum class pending : uint8_t { Param, Module, Modtype };
  lazy_env(const lazy_env* outer, pending what, const Ident::t* id, const void* item)
      : outer_(outer), what_(what), id_(id), item_(item) {}

 private:
  // Makes this addition to outer, the environment of outer_.
  const Env::t* add_to(const Env::t* outer) const {
    switch (what_) {
      case pending::Param:
        env_ = Env::add_module_lazy(false, id_, Mod_present,
                                    static_cast<const lazy_module_type*>(item_), outer);
        break;
      case pending::Module: {
        const auto* m = static_cast<const Subst::Lsig_module*>(item_);
        env_ = Env::add_module_declaration_lazy(false, m->id, m->presence, m->decl, outer);
        break;
      }
      case pending::Modtype:
        env_ = Env::add_modtype_lazy(false, id_,
                                     static_cast<const Subst::Lsig_modtype*>(item_)->decl, outer);
        break;
    }
    return env_;
  }

  // Null until the addition is made; mutable because get fills it in on a constant object.
  mutable const Env::t* env_ = nullptr;
  const lazy_env* outer_ = nullptr;
  pending what_ = pending::Param;
  const Ident::t* id_ = nullptr;
  const void* item_ = nullptr;
};
// Most of these objects live in the arena and are never destroyed one by one, so a member that
// owns memory, such as a vector, must not be added.
static_assert(std::is_trivially_destructible_v<lazy_env>);

const lazy_module_type* strengthen_lazy_in(bool aliasable, const lazy_env* env,
                                           const lazy_module_type* mty, const Path::t* p);

const Subst::lazy_module_declaration* strengthen_lazy_decl_in(
    bool aliasable, const lazy_env* env, const Subst::lazy_module_declaration* md,
    const Path::t* p) {
  // An alias already names the module it stands for, so giving it the path p would lose that. For
  // other types, aliasable decides how deep the work goes: the whole type becomes an alias to p,
  // or its contents are strengthened under p.
  if (md->mdl_type->kind == Subst::Lmty_alias::kind_v) return md;
  Subst::lazy_module_declaration c = *md;
  c.mdl_type = aliasable ? mk(Subst::Lmty_alias{.path = p})
                         : strengthen_lazy_in(false, env, md->mdl_type, p);
  return mk(c);
}

// The path p is that of the module whose items these are. A type t without a manifest becomes
// equal to p.t, and a submodule M is treated under p.M. Values, extensions and classes pass
// through unchanged.
arena_list<const lazy_sig_item*> strengthen_lazy_sig_in(bool aliasable, const lazy_env* env,
                                                        arena_list<const lazy_sig_item*> items,
                                                        const Path::t* p) {
  // The items are copied from the first that changes (or is dropped) on: a signature whose
  // types are all manifest already comes back as it was, without a copy.
  const size_t n = items.size();
  // While out is null nothing has changed or been dropped, and kept is also the index of the
  // current item; emit relies on this to compare with items[kept]. For items a, b, c where b
  // becomes b2, a only counts kept up to 1, b2 makes the array and copies a into it, and c is
  // stored at index 2.
  const lazy_sig_item** out = nullptr;
  size_t kept = 0;
  auto copy_from_here = [&] {
    if (out) return;
    // Room for n is enough, since an item is emitted at most once.
    out = arena().list_storage<const lazy_sig_item*>(n);
    std::copy(items.begin(), items.begin() + static_cast<std::ptrdiff_t>(kept), out);
  };
  auto emit = [&](const lazy_sig_item* r) {
    if (!out && r == items[kept]) {
      ++kept;
      return;
    }
    copy_from_here();
    out[kept++] = r;
  };
  for (const lazy_sig_item* item : items) {
    switch (item->kind) {
      case Subst::Lsig_value::kind_v:
      case Subst::Lsig_typext::kind_v:
      case Subst::Lsig_class::kind_v:
      case Subst::Lsig_class_type::kind_v: emit(item); break;
      case Subst::Lsig_type::kind_v: {
        const auto* ty = as<Subst::Lsig_type>(item);
        const type_declaration* decl = ty->decl;
        const bool abstract = decl->type_kind->kind == Type_abstract::kind_v;
        if (abstract && Btype::is_row_name(ty->id->name.view())) {
          // Nothing is emitted for an abstract row type, but the array must exist from here on:
          // kept now lags behind the walk, and comparing with items[kept] would look at the wrong
          // item.
          copy_from_here();
          break;
        }
        const bool is_private = decl->type_private == Asttypes::private_flag::Private;
        const bool concrete = decl->type_kind->kind == Type_record::kind_v ||
                              decl->type_kind->kind == Type_variant::kind_v;
        // A manifest that is public, or that belongs to a record or variant, already says what the
        // type equals. What remains is a type without a manifest, or a private abbreviation, whose
        // manifest is replaced by the path.
        if (decl->type_manifest && (!is_private || concrete)) {
          emit(item);
          break;
        }
        type_declaration c = *decl;
        c.type_manifest = generic_constr(dot(p, ty->id), decl->type_params);
        // Under a path M, "type t = private int" becomes the public "type t = M.t": equality with
        // M.t may be known, and M.t itself still hides int. A private record or variant keeps its
        // flag, which protects its constructors or fields.
        if (abstract) c.type_private = Asttypes::private_flag::Public;
        emit(mk(Subst::Lsig_type{.id = ty->id, .decl = mk(c), .rec = ty->rec, .vis = ty->vis}));
        break;
      }
      case Subst::Lsig_module::kind_v: {
        const auto* m = as<Subst::Lsig_module>(item);
        const Subst::lazy_module_declaration* str =
            strengthen_lazy_decl_in(aliasable, env, m->decl, dot(p, m->id));
        emit(str == m->decl ? item
                            : mk(Subst::Lsig_module{.id = m->id,
                                                    .presence = m->presence,
                                                    .decl = str,
                                                    .rec = m->rec,
                                                    .vis = m->vis}));
        // Added only after the item itself was strengthened, so the module is in scope for later
        // items and not for its own type. The original item goes in, not the strengthened one.
        env = lazy_env::with_module(env, m);
        break;
      }
      case Subst::Lsig_modtype::kind_v: {
        const auto* mt = as<Subst::Lsig_modtype>(item);
        const Subst::lazy_modtype_declaration* d = mt->decl;
        // A module type with a definition stays as it is unless aliasable holds; an abstract one
        // has to be named by its path, or its identity would be lost. So an abstract S becomes p.S
        // in both modes, and a defined S only in the aliasable one.
        if (d->mtdl_type && !aliasable) {
          emit(item);
        } else {
          Subst::lazy_modtype_declaration c = *d;
          c.mtdl_type = mk(Subst::Lmty_ident{.path = dot(p, mt->id)});
          emit(mk(Subst::Lsig_modtype{.id = mt->id, .decl = mk(c), .vis = mt->vis}));
        }
        env = lazy_env::with_modtype(env, mt);
        break;
      }
    }
  }
  if (!out) return items;
  // With nothing dropped the array is full and becomes the list directly. Otherwise only its first
  // kept slots have been written.
  if (kept == n) return arena_list<const lazy_sig_item*>::of_storage(out);
  return arena().make_list(out, kept);  // row types dropped
}

const lazy_module_type* strengthen_lazy_in(bool aliasable, const lazy_env* env,
                                           const lazy_module_type* mty, const Path::t* p) {
  // Only a named module type needs the environment, so this is where pending additions get made. A
  // signature without named module types can go through without a single one.
  if (mty->kind == Subst::Lmty_ident::kind_v) mty = scrape_lazy(env->get(), mty);
  switch (mty->kind) {
    case Subst::Lmty_signature::kind_v: {
      Subst::lazy_items items = Subst::force_signature_once(as<Subst::Lmty_signature>(mty)->sig);
      return mk(Subst::Lmty_signature{
          .sig = Subst::of_signature_items(strengthen_lazy_sig_in(aliasable, env, items, p))});
    }
    case Subst::Lmty_functor::kind_v: {
      const auto* f = as<Subst::Lmty_functor>(mty);
      const auto* named = dyn_as<Subst::Lparam_named>(f->param);
      // With a unit parameter, or when applicative functors are switched off, two applications do
      // not share their types, so there is no path p(X) under which the result could be
      // strengthened.
      if (!named || !Clflags::applicative_functors) return mty;
      if (named->id) {
        const Ident::t* x = *named->id;
        const lazy_env* env1 = lazy_env::with_param(env, x, named->mty);
        // The result is strengthened under the application: a type t in the result of F with
        // parameter X becomes F(X).t. Passing false keeps the application from being used as the
        // target of an alias.
        return mk(Subst::Lmty_functor{
            .param = f->param,
            .res = strengthen_lazy_in(false, env1, f->res, Path::apply(p, Path::ident(x)))});
      }
      // An unnamed parameter needs a name before the path p(Arg) can be written. The environment
      // is not extended, because the result was built before this identifier existed and cannot
      // mention it.
      const Ident::t* a = Ident::create_scoped(Path::scope(p), std::string_view("Arg"));
      return mk(Subst::Lmty_functor{
          .param = mk(Subst::Lparam_named{.id = a, .mty = named->mty}),
          .res = strengthen_lazy_in(false, env, f->res, Path::apply(p, Path::ident(a)))});
    }
    // A name seen here is one that scrape_lazy could not expand; without its contents there is
    // nothing to strengthen.
    case Subst::Lmty_ident::kind_v:
    case Subst::Lmty_alias::kind_v: return mty;
  }
  Layout::bad_kind();
}

}  // namespace

const lazy_module_type* strengthen_lazy(bool aliasable, const Env::t* env,
                                        const lazy_module_type* mty, const Path::t* p) {
  // The root may live on the stack: arena nodes made during the walk point to it, but the returned
  // module type holds none of them.
  const lazy_env e(env);
  return strengthen_lazy_in(aliasable, &e, mty, p);
}

arena_list<const lazy_sig_item*> strengthen_lazy_sig_(bool aliasable, const Env::t* env,
                                                      arena_list<const lazy_sig_item*> items,
                                                      const Path::t* p) {
  const lazy_env e(env);
  return strengthen_lazy_sig_in(aliasable, &e, items, p);
}

const Subst::lazy_module_declaration* strengthen_lazy_decl(bool aliasable, const Env::t* env,
                                                           const Subst::lazy_module_declaration* md,
                                                           const Path::t* p) {
  const lazy_env e(env);
  return strengthen_lazy_decl_in(aliasable, &e, md, p);
}

const module_type* strengthen(bool aliasable, const Env::t* env, const module_type* mty,
                              const Path::t* p) {
  // Forcing expands the result all the way, so callers that look at only a part of it do less work
  // with strengthen_lazy.
  return Subst::force_modtype(strengthen_lazy(aliasable, env, Subst::lazy_modtype(mty), p));
}

const module_declaration* strengthen_decl(bool aliasable, const Env::t* env,
                                          const module_declaration* md, const Path::t* p) {
  return Subst::force_module_decl(
      strengthen_lazy_decl(aliasable, env, Subst::lazy_module_decl(md), p));
}

// ---- Aliases ----

presence_mty make_aliases_absent(module_presence pres, const module_type* mty) {
  switch (mty->kind) {
    case Mty_alias::kind_v:
      // The presence passed in is overridden here, and only here; the other cases hand it back,
      // with the work done inside the type.
      return {Mod_absent, mty};
    case Mty_signature::kind_v:
      return {pres,
              mk(Mty_signature{.sig = make_aliases_absent_sig(as<Mty_signature>(mty)->sig)})};
    case Mty_functor::kind_v: {
      const auto* f = as<Mty_functor>(mty);
      // The result of a functor has no presence to record, so the one computed for it is dropped.
      return {pres, mk(Mty_functor{.param = f->param,
                                   .res = make_aliases_absent(Mod_present, f->res).second})};
    }
    case Mty_ident::kind_v:
      return {pres, mty};
  }
  Layout::bad_kind();
}

// Presence is stored on the item, so a submodule that is an alias changes its item even though its
// module type stays the same pointer.
signature make_aliases_absent_sig(signature sg) {
  std::vector<const signature_item*> out;
  out.reserve(sg.size());
  for (const signature_item* item : sg) {
    if (const auto* m = dyn_as<Sig_module>(item)) {
      auto [pres, mty] = make_aliases_absent(m->presence, m->decl->md_type);
      out.push_back(module_item(m, pres, mty));
    } else {
      out.push_back(item);
    }
  }
  return to_list(out);
}

const module_type* scrape_for_type_of(bool remove_aliases, const Env::t* env,
                                      const module_type* mty) {
  // Both modes deal with aliases in opposite ways. Here they are expanded, except those bound to
  // identifiers that functor arguments in the type depend on: expanding one would leave a path
  // such as F(X).t with an X that is no longer the same module. The scrape hook returns its input,
  // so named module types stay names.
  if (remove_aliases) {
    Ident::Set::t excluded = collect_arg_paths(mty);
    remove_aliases_args args{
        .changed = false,
        .exclude = [&excluded](const Ident::t* id, const Path::t*) { return excluded.mem(id); },
        .scrape = [](const Env::t*, const module_type* m) { return m; }};
    return remove_aliases_mty(env, args, Mod_present, mty).second;
  }
  // Here only the aliases at the head are followed. If A is an alias of B, and B has a signature
  // with a type t, then last ends as B and the result has t equal to B.t.
  const Path::t* last = nullptr;
  const module_type* cur = mty;
  while (const auto* alias = dyn_as<Mty_alias>(cur)) {
    const module_declaration* md;
    try {
      md = Env::find_module(alias->path, env);
    } catch (const Not_found&) {
      break;
    }
    last = alias->path;
    cur = md->md_type;
  }
  // If the chain breaks at a path that is not found, cur is still an alias and needs no
  // strengthening; if there was no alias, there is no path to strengthen with.
  if (last && cur->kind != Mty_alias::kind_v) cur = strengthen(false, env, cur, last);
  return make_aliases_absent(Mod_present, cur).second;
}

const module_type* scrape_for_functor_arg(const Env::t* env, const module_type* mty) {
  remove_aliases_args args{.changed = false,
                           .exclude =
                               [env](const Ident::t*, const Path::t* q) {
                                 // The lookup uses the environment captured at the start, not the
                                 // one that grows during the walk. An alias to a module visible
                                 // from outside is kept, while an alias to a module found only
                                 // inside the signature is expanded.
                                 try {
                                   Env::find_module(q, env);
                                   return true;
                                 } catch (const Not_found&) {
                                   return false;
                                 }
                               },
                           .scrape = scrape};
  return remove_aliases_mty(env, args, Mod_present, mty).second;
}

namespace {
// Structural equality of the two module types, for what scraping an alias can give: the alias
// itself (or one equal to it), or a form of another kind.
bool same_scraped(const module_type* a, const module_type* b) {
  if (a == b) return true;
  const auto* x = dyn_as<Mty_alias>(a);
  const auto* y = dyn_as<Mty_alias>(b);
  // Two signatures built apart count as different even if their contents agree, which is enough
  // here: the comparison only has to tell whether an alias was expanded.
  return x && y && Path::same(x->path, y->path);
}
}  // namespace

presence_mty remove_aliases_mty(const Env::t* env, remove_aliases_args& args,
                                module_presence pres, const module_type* mty) {
  // Each level gets a flag of its own, to tell a change inside this type from one already seen in
  // a sibling. It is passed up to args only when set.
  remove_aliases_args inner{.changed = false, .exclude = args.exclude, .scrape = args.scrape};
  const module_type* head = args.scrape(env, mty);
  presence_mty candidate;
  switch (head->kind) {
    case Mty_signature::kind_v:
      candidate = {Mod_present, mk(Mty_signature{.sig = remove_aliases_sig(
                                                     env, inner, as<Mty_signature>(head)->sig)})};
      break;
    case Mty_alias::kind_v: {
      const module_type* expanded = Env::scrape_alias(env, mty);
      // Scraping gives the alias back when it cannot be followed; it then keeps its presence. An
      // expanded one becomes present, since it no longer refers to another module.
      if (same_scraped(expanded, mty)) {
        candidate = {pres, mty};
      } else {
        // Set before the recursion, so the expansion is kept even when nothing inside it changes.
        inner.changed = true;
        candidate = remove_aliases_mty(env, inner, Mod_present, expanded);
      }
      break;
    }
    case Mty_ident::kind_v:
    case Mty_functor::kind_v:
      // This candidate is never returned, because nothing in this case sets the flag: a functor
      // comes back as it was, with the aliases inside it untouched.
      candidate = {Mod_present, head};
      break;
  }
  // Without a change the original is returned, not what scraping made of it. A name S whose
  // signature has no alias to expand thus stays S.
  if (!inner.changed) return {pres, mty};
  args.changed = true;
  return candidate;
}

// One flag serves all the items, so a single expanded submodule is enough for the caller to use
// the rebuilt signature.
signature remove_aliases_sig(const Env::t* env, remove_aliases_args& args, signature sg) {
  std::vector<const signature_item*> out;
  out.reserve(sg.size());
  for (const signature_item* item : sg) {
    switch (item->kind) {
      case Sig_module::kind_v: {
        const auto* m = as<Sig_module>(item);
        presence_mty pm{m->presence, m->decl->md_type};
        const auto* alias = dyn_as<Mty_alias>(m->decl->md_type);
        // The exclusion looks only at an item that is directly an alias. Such an item keeps both
        // its alias and its presence.
        if (!(alias && args.exclude(m->id, alias->path)))
          pm = remove_aliases_mty(env, args, m->presence, m->decl->md_type);
        out.push_back(module_item(m, pm.first, pm.second));
        // The rewritten type is what later items see, so an alias to this module resolves to its
        // expanded form.
        env = Env::add_module(m->id, pm.first, pm.second, env);
        break;
      }
      case Sig_modtype::kind_v: {
        const auto* mt = as<Sig_modtype>(item);
        out.push_back(item);
        env = Env::add_modtype(mt->id, mt->decl, env);
        break;
      }
      default:
        out.push_back(item);
        break;
    }
  }
  return to_list(out);
}

// ---- Functor-argument paths ----

Path::Set::t get_prefixes(const Path::t* p) {
  // Collects proper prefixes only, since p moves one step before it is added: A.B.C gives A.B and
  // A. An application steps to its functor, so F(X).M gives F(X) and F but not X.
  Path::Set::t acc;
  for (;;) {
    switch (p->kind) {
      case Path::Path_ident::kind_v:
        return acc;
      case Path::Path_dot::kind_v:
        p = as<Path::Path_dot>(p)->prefix;
        break;
      case Path::Path_apply::kind_v:
        p = as<Path::Path_apply>(p)->functor;
        break;
    }
    acc = acc.add(p);
  }
}

// Gathers each functor argument in the path with its prefixes. F(A.B).t gives A.B and A, while a
// path without an application gives the empty set. Arguments are searched in turn, so in F(G(X))
// both G(X) and X are found.
Path::Set::t get_arg_paths(const Path::t* p) {
  switch (p->kind) {
    case Path::Path_ident::kind_v:
      return {};
    case Path::Path_dot::kind_v:
      return get_arg_paths(as<Path::Path_dot>(p)->prefix);
    case Path::Path_apply::kind_v: {
      const auto* a = as<Path::Path_apply>(p);
      return get_prefixes(a->argument)
          .union_(get_arg_paths(a->functor).union_(get_arg_paths(a->argument)))
          .add(a->argument);
    }
  }
  Layout::bad_kind();
}

const Path::t* rollback_path(const Path::Map::t<const Ident::t*>& subst, const Path::t* p) {
  // The map leads from the path of a submodule to its own identifier. With M.N mapped to N and N.O
  // mapped to O, the path M.N.O is not found as a whole; its prefix becomes N, and the second try
  // with N.O gives O.
  if (const Ident::t* const* id = subst.find_opt(p)) return Path::ident(*id);
  const auto* d = dyn_as<Path::Path_dot>(p);
  if (!d) return p;
  const Path::t* q = rollback_path(subst, d->prefix);
  // An unchanged prefix means another try would look up the same path again, so the recursion ends
  // here.
  if (Path::same(q, d->prefix)) return p;
  return rollback_path(subst, Path::dot(q, d->name));
}

Ident::Set::t collect_ids(const Path::Map::t<const Ident::t*>& subst,
                          const Ident::tbl<const Path::t*>& bindings, const Path::t* p) {
  // A path that does not come down to a single identifier contributes nothing.
  const auto* head = dyn_as<Path::Path_ident>(rollback_path(subst, p));
  if (!head) return {};
  Ident::Set::t ids;
  // An alias is followed to its target: if X is bound to Y and Y has no binding, the path X gives
  // both X and Y. All the identifiers on the way are needed, as each may be an alias that removal
  // would expand.
  if (const Path::t* const* q = Ident::find_same_opt(head->ident, bindings))
    ids = collect_ids(subst, bindings, *q);
  return ids.add(head->ident);
}

namespace {
// What the callbacks below collect, reached through the iterator's data pointer: the argument
// paths met, the map that rollback_path reads, and the alias that each module identifier is bound
// to.
struct arg_paths_walk {
  Path::Set::t paths;
  Path::Map::t<const Ident::t*> subst;
  Ident::tbl<const Path::t*> bindings;
};

void collect_path(const Btype::iterators& it, const Path::t* p) {
  auto* w = static_cast<arg_paths_walk*>(it.data);
  w->paths = w->paths.union_(get_arg_paths(p));
}

void collect_item(const Btype::iterators& it, const signature_item* item) {
  // Goes through the contents of the item first. Passing it on, rather than the default iterators,
  // keeps these callbacks in use for nested items.
  Btype::mark_iterators.it_signature_item(it, item);
  const auto* m = dyn_as<Sig_module>(item);
  if (!m) return;
  auto* w = static_cast<arg_paths_walk*>(it.data);
  if (const auto* alias = dyn_as<Mty_alias>(m->decl->md_type)) {
    w->bindings = Ident::add(m->id, alias->path, w->bindings);
  } else if (const auto* sg = dyn_as<Mty_signature>(m->decl->md_type)) {
    // Records one level: for a module M containing N, the path M.N leads to N. A module O inside N
    // is recorded when the walk visits the item N, and rollback_path joins the two steps.
    const Path::t* mp = Path::ident(m->id);
    for (const signature_item* inner : sg->sig)
      if (const auto* n = dyn_as<Sig_module>(inner))
        w->subst = w->subst.add(Path::dot(mp, n->id->name), n->id);
  }
}
}  // namespace

Ident::Set::t collect_arg_paths(const module_type* mty) {
  arg_paths_walk w;
  Btype::iterators it = Btype::mark_iterators;
  it.data = &w;
  it.it_path = collect_path;
  it.it_signature_item = collect_item;
  {
    // The guard stands before the walk, so the marks left on type nodes are cleared even when the
    // walk throws.
    Btype::unmarking done{
        [&] { Btype::unmark_iterators.it_module_type(Btype::unmark_iterators, mty); }};
    it.it_module_type(it, mty);
  }
  Ident::Set::t ids;
  // Resolved only after the walk, because a path may depend on an alias or a submodule recorded
  // later than the path itself.
  w.paths.iter([&](const Path::t* r) { ids = ids.union_(collect_ids(w.subst, w.bindings, r)); });
  return ids;
}

// ---- Removal of dependencies ----

position invert(position pos) {
  // Indexed by the numeric value of the position, so the entries must follow the order of the
  // enumeration. Inverting twice gives back the start, and Strict is its own inverse.
  static constexpr position inverse[] = {position::Contravariant, position::Covariant,
                                         position::Strict};
  return inverse[static_cast<int>(pos)];
}

// Rewrites a module type so that it mentions none of ids. A name or an alias that mentions one is
// replaced by its definition, and the loop starts over, since the definition may mention one as
// well. With X to erase, X.S defined as Y.T ends as Y.T. Names without any of ids stay names.
presence_mty nondep_mty_with_presence(const Env::t* env, position pos, ident_list ids,
                                      module_presence pres, const module_type* mty) {
  for (;;) {
    switch (mty->kind) {
      case Mty_ident::kind_v: {
        const Path::t* p = as<Mty_ident>(mty)->path;
        std::optional<const Ident::t*> i = Path::find_free_opt(ids, p);
        if (!i) return {pres, mty};
        try {
          mty = Env::find_modtype_expansion(p, env);
        } catch (const Not_found&) {
          // A name that cannot be expanded cannot be rid of the identifier either; the exception
          // carries the one found in its path.
          throw Ctype::Nondep_cannot_erase(*i);
        }
        break;
      }
      case Mty_alias::kind_v: {
        const Path::t* q = as<Mty_alias>(mty)->path;
        std::optional<const Ident::t*> i = Path::find_free_opt(ids, q);
        if (!i) return {pres, mty};
        try {
          mty = Env::find_module(q, env)->md_type;
        } catch (const Not_found&) {
          throw Ctype::Nondep_cannot_erase(*i);
        }
        // What replaces the alias is the module's own type, so the component can no longer be
        // absent. If that type is an alias too, the next round starts from present.
        pres = Mod_present;
        break;
      }
      case Mty_signature::kind_v:
        return {pres,
                mk(Mty_signature{.sig = nondep_sig(env, pos, ids, as<Mty_signature>(mty)->sig)})};
      case Mty_functor::kind_v: {
        const auto* f = as<Mty_functor>(mty);
        const auto* named = dyn_as<Param_named>(f->param);
        if (!named)
          return {pres, mk(Mty_functor{.param = f->param, .res = nondep_mty(env, pos, ids, f->res)})};
        // The result first: its failure is the one reported when both fail.
        const Env::t* env1 =
            named->id ? Env::add_module(*named->id, Mod_present, named->mty, env, true) : env;
        const module_type* res = nondep_mty(env1, pos, ids, f->res);
        // The parameter's type is read in the outer environment, where its own name is not bound.
        // The position turns round here: a looser parameter type would make the functor's type
        // smaller, not larger, so what is allowed for the result is not allowed here.
        const module_type* arg = nondep_mty(env, invert(pos), ids, named->mty);
        return {pres, mk(Mty_functor{.param = mk(Param_named{.id = named->id, .mty = arg}),
                                     .res = res})};
      }
    }
  }
}

const module_type* nondep_mty(const Env::t* env, position pos, ident_list ids,
                              const module_type* mty) {
  return nondep_mty_with_presence(env, pos, ids, Mod_present, mty).second;
}

signature nondep_sig(const Env::t* env, position pos, ident_list ids, signature sg) {
  int scope = Ctype::create_scope();
  // All the items are entered under a fresh scope before the first is treated, so they can refer
  // to each other in both directions. The renamed items are the ones to walk, since env1 knows
  // those identifiers.
  auto [fresh, shapes, env1] = Env::enter_signature_and_shape(scope, {}, nullptr, sg, env);
  std::vector<const signature_item*> out;
  out.reserve(fresh.size());
  for (const signature_item* item : fresh) out.push_back(nondep_sig_item(env1, pos, ids, item));
  return to_list(out);
}

const modtype_declaration* nondep_modtype_decl(const Env::t* env, ident_list ids,
                                               const modtype_declaration* mtd) {
  if (!mtd->mtd_type) return mtd;
  modtype_declaration c = *mtd;
  // A module type's definition must stay equivalent, not merely become larger or smaller, hence
  // Strict whatever the position of the declaration.
  c.mtd_type = nondep_mty(env, position::Strict, ids, *mtd->mtd_type);
  return mk(c);
}

const signature_item* nondep_sig_item(const Env::t* env, position pos, ident_list ids,
                                      const signature_item* item) {
  switch (item->kind) {
    case Sig_value::kind_v: {
      const auto* v = as<Sig_value>(item);
      value_description d = *v->decl;
      d.val_type = Ctype::nondep_type(env, ids, d.val_type);
      return mk(Sig_value{.id = v->id, .decl = mk(d), .vis = v->vis});
    }
    case Sig_type::kind_v: {
      const auto* t = as<Sig_type>(item);
      return mk(Sig_type{
          .id = t->id,
          .decl = Ctype::nondep_type_decl(env, ids, pos == position::Covariant, t->decl),
          .rec = t->rec,
          .vis = t->vis});
    }
    case Sig_typext::kind_v: {
      const auto* e = as<Sig_typext>(item);
      return mk(Sig_typext{.id = e->id,
                           .ext = Ctype::nondep_extension_constructor(env, ids, e->ext),
                           .status = e->status,
                           .vis = e->vis});
    }
    case Sig_module::kind_v: {
      const auto* m = as<Sig_module>(item);
      // The presence is taken from the result because an erased alias turns the module into a
      // present one.
      auto [pres, mty] = nondep_mty_with_presence(env, pos, ids, m->presence, m->decl->md_type);
      module_declaration d = *m->decl;
      d.md_type = mty;
      return mk(
          Sig_module{.id = m->id, .presence = pres, .decl = mk(d), .rec = m->rec, .vis = m->vis});
    }
    case Sig_modtype::kind_v: {
      const auto* mt = as<Sig_modtype>(item);
      const modtype_declaration* d;
      try {
        d = nondep_modtype_decl(env, ids, mt->decl);
      } catch (const Ctype::Nondep_cannot_erase&) {
        // Hiding the definition gives a larger signature, so it is a way out only in covariant
        // position: a module type S defined through an X that cannot be erased becomes an abstract
        // S. Elsewhere the failure goes on to the caller. The uid is kept, so the new declaration
        // still stands for the same one.
        if (pos != position::Covariant) throw;
        d = mk(modtype_declaration{.mtd_type = std::nullopt,
                                   .mtd_attributes = {},
                                   .mtd_loc = Location::none,
                                   .mtd_uid = mt->decl->mtd_uid});
      }
      return mk(Sig_modtype{.id = mt->id, .decl = d, .vis = mt->vis});
    }
    case Sig_class::kind_v: {
      const auto* c = as<Sig_class>(item);
      return mk(Sig_class{.id = c->id,
                          .decl = Ctype::nondep_class_declaration(env, ids, c->decl),
                          .rec = c->rec,
                          .vis = c->vis});
    }
    case Sig_class_type::kind_v: {
      const auto* c = as<Sig_class_type>(item);
      return mk(Sig_class_type{.id = c->id,
                               .decl = Ctype::nondep_cltype_declaration(env, ids, c->decl),
                               .rec = c->rec,
                               .vis = c->vis});
    }
  }
  Layout::bad_kind();
}

// Starting as covariant lets definitions be hidden on the way. Nondep_cannot_erase still reaches
// the caller when an identifier sits where nothing can be hidden, such as in the path of an
// abstract module type.
const module_type* nondep_supertype(const Env::t* env, ident_list ids, const module_type* mty) {
  return nondep_mty(env, position::Covariant, ids, mty);
}

const signature_item* nondep_sig_item(const Env::t* env, ident_list ids,
                                      const signature_item* item) {
  return nondep_sig_item(env, position::Covariant, ids, item);
}

// ---- Enrichment ----

const type_declaration* enrich_typedecl(const Env::t* env, const Path::t* p, const Ident::t* id,
                                        const type_declaration* decl) {
  // An existing equation is never replaced; only a declaration without one can gain an equation to
  // p.
  if (decl->type_manifest) return decl;
  const type_declaration* orig;
  try {
    orig = Env::find_type_data(p, env)->declaration;
  } catch (const Not_found&) {
    return decl;
  }
  // Checked before the types are built, because an equation needs as many parameters on both
  // sides.
  if (orig->type_arity != decl->type_arity) return decl;
  auto polyfied = [env](type_expr* t) {
    std::vector<type_expr*> vars = Ctype::free_variables(std::nullopt, t);
    return Ctype::polyfy(env, t, vars).first;
  };
  type_expr* t1 = polyfied(generic_constr(p, orig->type_params));
  type_expr* t2 = polyfied(generic_constr(Path::ident(id), decl->type_params));
  try {
    // The declaration is added under id first, so that the comparison can look up the type on the
    // right. Incompatible types leave the declaration alone rather than give it an equation that
    // cannot hold.
    Ctype::mcomp(Env::add_type(false, id, decl, env), t1, t2);
  } catch (const Ctype::Incompatible&) {
    return decl;
  }
  type_declaration c = *decl;
  // The arguments are the declaration's own parameters, not those of the original, since the
  // equation is read in its terms: 'a t under P.t becomes 'a t = 'a P.t.
  c.type_manifest = generic_constr(p, decl->type_params);
  return mk(c);
}

// Only a signature written out is enriched; a name, an alias or a functor comes back as the same
// pointer.
const module_type* enrich_modtype(const Env::t* env, const Path::t* p, const module_type* mty) {
  const auto* sg = dyn_as<Mty_signature>(mty);
  if (!sg) return mty;
  std::vector<const signature_item*> out;
  out.reserve(sg->sig.size());
  for (const signature_item* item : sg->sig) out.push_back(enrich_item(env, p, item));
  return mk(Mty_signature{.sig = to_list(out)});
}

// The environment is the same for all items: what gets looked up is a path starting from p, not a
// name local to the signature.
const signature_item* enrich_item(const Env::t* env, const Path::t* p,
                                  const signature_item* item) {
  if (const auto* t = dyn_as<Sig_type>(item))
    return mk(Sig_type{.id = t->id,
                       .decl = enrich_typedecl(env, dot(p, t->id), t->id, t->decl),
                       .rec = t->rec,
                       .vis = t->vis});
  if (const auto* m = dyn_as<Sig_module>(item)) {
    module_declaration d = *m->decl;
    d.md_type = enrich_modtype(env, dot(p, m->id), d.md_type);
    return mk(Sig_module{
        .id = m->id, .presence = m->presence, .decl = mk(d), .rec = m->rec, .vis = m->vis});
  }
  return item;
}

// ---- Questions ----

namespace {
void add_type_paths(const Env::t* env, const Path::t* p, const module_type* mty,
                    std::vector<const Path::t*>& out);

// Paths come out in declaration order, those of a submodule at its place: under P, a type t
// followed by a module M with a type u gives P.t, P.M.u.
void add_type_paths_sig(const Env::t* env, const Path::t* p, signature sg,
                        std::vector<const Path::t*>& out) {
  for (const signature_item* item : sg) {
    switch (item->kind) {
      case Sig_type::kind_v:
        out.push_back(dot(p, as<Sig_type>(item)->id));
        break;
      case Sig_module::kind_v: {
        const auto* m = as<Sig_module>(item);
        add_type_paths(env, dot(p, m->id), m->decl->md_type, out);
        // Later items may name a module type through this module, and scraping them needs it in
        // the environment.
        env = Env::add_module_declaration(false, m->id, m->presence, m->decl, env);
        break;
      }
      case Sig_modtype::kind_v: {
        const auto* mt = as<Sig_modtype>(item);
        env = Env::add_modtype(mt->id, mt->decl, env);
        break;
      }
      default:
        break;
    }
  }
}

void add_type_paths(const Env::t* env, const Path::t* p, const module_type* mty,
                    std::vector<const Path::t*>& out) {
  // Scraping expands names but not aliases, so a functor, an alias or an abstract module type adds
  // no path.
  if (const auto* sg = dyn_as<Mty_signature>(scrape(env, mty)))
    add_type_paths_sig(env, p, sg->sig, out);
}
}  // namespace

std::vector<const Path::t*> type_paths(const Env::t* env, const Path::t* p,
                                       const module_type* mty) {
  std::vector<const Path::t*> out;
  add_type_paths(env, p, mty, out);
  return out;
}

std::vector<const Path::t*> type_paths_sig(const Env::t* env, const Path::t* p, signature sg) {
  std::vector<const Path::t*> out;
  add_type_paths_sig(env, p, sg, out);
  return out;
}

bool no_code_needed_mod(const Env::t* env, module_presence pres, const module_type* mty) {
  if (pres == Mod_absent) return true;
  // Whatever does not scrape to a signature is taken to need code: a functor, an abstract module
  // type, or an alias that is present.
  const auto* sg = dyn_as<Mty_signature>(scrape(env, mty));
  return sg && no_code_needed_sig(env, sg->sig);
}

bool no_code_needed_sig(const Env::t* env, signature sg) {
  for (const signature_item* item : sg) {
    switch (item->kind) {
      case Sig_value::kind_v:
        // A primitive is known from its declaration and needs no field at run time; a single
        // regular value decides the answer.
        if (as<Sig_value>(item)->decl->val_kind->kind != Val_primitive::kind_v) return false;
        break;
      case Sig_module::kind_v: {
        const auto* m = as<Sig_module>(item);
        if (!no_code_needed_mod(env, m->presence, m->decl->md_type)) return false;
        env = Env::add_module_declaration(false, m->id, m->presence, m->decl, env);
        break;
      }
      case Sig_type::kind_v:
      case Sig_modtype::kind_v:
      case Sig_class_type::kind_v:
        break;
      case Sig_typext::kind_v:
      // Extension constructors and classes exist as run-time values, whatever they contain.
      case Sig_class::kind_v:
        return false;
    }
  }
  return true;
}

bool no_code_needed(const Env::t* env, const module_type* mty) {
  return no_code_needed_mod(env, Mod_present, mty);
}

// Tells whether a module type declares a type or module type of its own, rather than only
// equations to others. Doubtful cases count as yes: a name that is not found, and an abstract
// module type. For a functor only the result counts.
bool contains_type(const Env::t* env, const module_type* mty) {
  switch (mty->kind) {
    case Mty_ident::kind_v: {
      const modtype_declaration* mtd;
      try {
        mtd = Subst::force_modtype_decl(Env::find_modtype_lazy(as<Mty_ident>(mty)->path, env));
      } catch (const Not_found&) {
        return true;
      }
      return !mtd->mtd_type || contains_type(env, *mtd->mtd_type);
    }
    case Mty_signature::kind_v:
      return contains_type_sig(env, as<Mty_signature>(mty)->sig);
    case Mty_functor::kind_v:
      return contains_type(env, as<Mty_functor>(mty)->res);
    case Mty_alias::kind_v:
      // An alias refers to the types of another module and declares none.
      return false;
  }
  Layout::bad_kind();
}

bool contains_type_sig(const Env::t* env, signature sg) {
  for (const signature_item* item : sg)
    if (contains_type_item(env, item)) return true;
  return false;
}

bool contains_type_item(const Env::t* env, const signature_item* item) {
  switch (item->kind) {
    case Sig_type::kind_v: {
      const type_declaration* d = as<Sig_type>(item)->decl;
      // No for "type t = int", yes for "type t", "type t = private int" and "type t = A | B". A
      // variant that also has a manifest, as in "type t = M.t = A | B", gives no, because its
      // identity is that of M.t.
      return !d->type_manifest || (d->type_kind->kind == Type_abstract::kind_v &&
                                   d->type_private == Asttypes::private_flag::Private);
    }
    case Sig_modtype::kind_v:
      return true;
    case Sig_typext::kind_v:
      // An inline record among the arguments of an extension constructor is a type of its own.
      return as<Sig_typext>(item)->ext->ext_args->kind == Args_record::kind_v;
    case Sig_module::kind_v:
      return contains_type(env, as<Sig_module>(item)->decl->md_type);
    case Sig_value::kind_v:
    case Sig_class::kind_v:
    case Sig_class_type::kind_v:
      return false;
  }
  Layout::bad_kind();
}

// ---- Levels ----

namespace {
// The level to lower to, and the nodes the walk marked, in a list kept from one walk to the next:
// they are unmarked from it, not by a second walk over the module type. A variable is never
// marked, so the marked nodes are exactly those a walk unmarking from the roots would reach.
struct lowering {
  int level;
  std::vector<type_expr*>& marked;
};

void lower_type(const Btype::iterators& it, type_expr* ty) {
  lowering& l = *static_cast<lowering*>(it.data);
  // A loop along the fields of an object.
  while (ty) {
    // Only the last sub-type is taken by the loop; the others recurse, so deeply nested types can
    // use up the stack.
    check_stack();
    ty = repr(ty);
    if (ty->desc->kind == Tvar::kind_v) {
      // Levels only go down, and generic variables are left alone. Lowering to 3 takes a variable
      // from 5 to 3 and leaves one at 2 where it is.
      if (ty->level < Btype::generic_level && ty->level > l.level) set_level(ty, l.level);
      return;
    }
    // A marked node was reached before; stopping here also ends the walk on cyclic types.
    if (!Btype::try_mark_node(ty)) return;
    // Recorded right after marking, before any sub-type is visited, so a walk that throws further
    // down still finds this node in the list. A node goes in once, which matters because unmarking
    // flips the mark.
    l.marked.push_back(ty);
    // The sub-types directly: the iterators' walk of a node would only add calls to paths,
    // which lowering ignores.
    ty = Btype::iter_type_expr_but_rest([&](type_expr* s) { lower_type(it, s); }, ty);
  }
}
}  // namespace

void lower_nongen(int level, const module_type* mty) {
  // Kept per thread to reuse its storage. One walk must finish before the next starts on the same
  // thread, as clearing the list would lose the nodes still marked.
  thread_local std::vector<type_expr*> marked;
  marked.clear();
  lowering l{.level = level, .marked = marked};
  Btype::iterators it = Btype::mark_iterators;
  it.data = &l;
  it.it_type_expr = lower_type;
  // In place before the walk starts, so the marks are removed on a normal end and on an exception
  // alike.
  Btype::unmarking done{[&] {
    for (type_expr* t : marked) Btype::flip_mark_node(t);
    marked.clear();
  }};
  it.it_module_type(it, mty);
}

// ---- Start-up ----

void init() { Env::strengthen_ref = strengthen_lazy; }

}  // namespace tavik::Mtype
