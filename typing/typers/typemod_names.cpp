/*
 * Tracks the names bound while a signature or structure is typed, then rewrites the final
 * signature so that hidden or substituted items leave no trace. Each item passes through check,
 * which either binds its name in the table of its kind, hides an earlier shadowable item, or
 * throws on a duplicate. What must disappear gathers in to_remove as hidden identifiers, a
 * substitution and unpackable module types. simplify is the last step: it reads that record and
 * drops, substitutes or erases item by item, so it has to run after all the checks.
 */
#include "tavik/typing/typers/typemod_names.h"

#include <algorithm>

#include "tavik/typing/algebra/ctype_failures.h"
#include "tavik/typing/env/env.h"
#include "tavik/typing/inclusion/mtype.h"
#include "tavik/typing/typers/typemod_checks.h"
#include "tavik/typing/types/ident.h"
#include "tavik/typing/types/path.h"
#include "tavik/typing/types/subst.h"

namespace tavik::Typemod {

using namespace Types;
using K = component_kind;

bool ident_less::operator()(const Ident::t* a, const Ident::t* b) const {
  return Ident::compare(a, b) < 0;
}

// The mask needs a power-of-two slot count, which grow keeps by starting at 16 and doubling. The
// table must not be empty here: find returns early and insert grows first.
size_t bound_table::home(const void* name) const {
  // Fibonacci hashing: the multiply spreads the address's middle bits into the top ones.
  const uint64_t h = static_cast<uint64_t>(reinterpret_cast<uintptr_t>(name)) * 0x9E3779B97F4A7C15ULL;
  return static_cast<size_t>(h >> 32) & (slots_.size() - 1);
}

// Linear probing that ends at the key or at the first empty slot; insert keeps at least half the
// slots empty, so the loop terminates. The result points into infos_, so do not keep it across an
// insert.
bound_info* bound_table::find(interned_string name) {
  if (slots_.empty()) return nullptr;
  const void* key = name.identity();
  for (size_t i = home(key);; i = (i + 1) & (slots_.size() - 1)) {
    if (slots_[i].name == key) return &infos_[slots_[i].index];
    if (slots_[i].name == nullptr) return nullptr;
  }
}

// Does not look for an existing entry, so call it only after find returned null.
void bound_table::insert(interned_string name, bound_info info) {
  // Keeps the table at most half full: 16 slots take 8 names (2 * 8 is not above 16), and the
  // ninth makes 18 and doubles them to 32. The first insert compares 2 with 0 and so creates the
  // table.
  if (2 * (infos_.size() + 1) > slots_.size()) grow();
  const void* key = name.identity();
  size_t i = home(key);
  while (slots_[i].name != nullptr) i = (i + 1) & (slots_.size() - 1);
  slots_[i] = {key, infos_.size()};
  infos_.push_back(std::move(info));
}

void bound_table::grow() {
  std::vector<slot> old = std::move(slots_);
  // Resized before the loop because home masks with the current size, so each key gets a new
  // place. Slots carry indexes into infos_, which therefore stays untouched.
  slots_.assign(old.empty() ? 16 : 2 * old.size(), slot{});
  for (const slot& s : old) {
    if (s.name == nullptr) continue;
    size_t i = home(s.name);
    while (slots_[i].name != nullptr) i = (i + 1) & (slots_.size() - 1);
    slots_[i] = s;
  }
}

bound_names new_names() { return bound_names{}; }

repeated_names create() {
  return repeated_names{.bound = new_names(), .to_remove = {.subst = Subst::identity}};
}

bound_table& table_for(component_kind kind, bound_names& names) {
  // One table per kind, so a value and a type of the same name do not clash. The enum value is the
  // index.
  return names[static_cast<size_t>(kind)];
}

// Example: an included `type t` arrives as Shadowable and is bound; a declared `type t` then
// arrives as Exported, takes over the entry and sends the first to hide. A third t finds Exported
// and throws, whatever its own info is. The first three cases return early and bind no name, so
// the same name can still be bound afterwards.
void check(component_kind kind, repeated_names& tbl, const Location::t& loc, const Ident::t* id,
           info inf) {
  to_be_removed& rm = tbl.to_remove;
  if (const auto* s = std::get_if<Substituted_away>(&inf)) {
    rm.subst = Subst::compose(s->subst, rm.subst);
    return;
  }
  if (const auto* u = std::get_if<Unpackable_modtype_substituted_away>(&inf)) {
    rm.subst = Subst::compose(u->subst, rm.subst);
    // The vector stays sorted by ident_less and free of duplicates; the search relies on both.
    auto pos = std::lower_bound(rm.unpackable_modtypes.begin(), rm.unpackable_modtypes.end(),
                                u->id, ident_less{});
    if (pos == rm.unpackable_modtypes.end() || !Ident::same(*pos, u->id))
      rm.unpackable_modtypes.insert(pos, u->id);
    return;
  }
  if (std::holds_alternative<Opened>(inf)) {
    rm.hide.insert_or_assign(id, hide_reason_entry{kind, loc, Hidden_opened{}});
    return;
  }
  // Moves the payload out of inf, so it may run only once per call; the insert path and the
  // shadowing path each call it once.
  auto binf = [&]() -> bound_info {
    if (auto* s = std::get_if<Shadowable>(&inf)) return std::move(*s);
    return Exported{};
  };
  bound_table& table = table_for(kind, tbl.bound);
  bound_info* bound = table.find(id->name);
  if (!bound) {
    table.insert(id->name, binf());
    return;
  }
  if (auto* old = std::get_if<Shadowable>(bound)) {
    // Copied before the entry is overwritten, since old points into it. The whole group is hidden,
    // so the items that came along with a shadowed one go too.
    Shadowable hidden = *old;
    *bound = binf();
    for (const Ident::t* h : hidden.group)
      rm.hide.insert_or_assign(h, hide_reason_entry{kind, hidden.loc, Hidden_shadowed_by{id, loc}});
    return;
  }
  throw Error(loc, Env::empty(), Multiple_definition{.kind = kind, .name = id->name.str()});
}

namespace {

info shadowable_default(const Location::t& loc, const Ident::t* id) {
  return Shadowable{.id = id, .group = Typing_arena::current().make_list({id}), .loc = loc};
}

}  // namespace

void check_value(std::optional<info> inf, repeated_names& tbl, const Location::t& loc,
                 const Ident::t* id) {
  // Values default to shadowable and the other kinds below to Exported: a second `val x` hides the
  // first, while a second `type t` is an error.
  check(K::Value, tbl, loc, id, inf ? *inf : shadowable_default(loc, id));
}
void check_type(std::optional<info> inf, repeated_names& tbl, const Location::t& loc,
                const Ident::t* id) {
  check(K::Type, tbl, loc, id, inf ? *inf : info{Exported{}});
}
void check_typext(std::optional<info> inf, repeated_names& tbl, const Location::t& loc,
                  const Ident::t* id) {
  check(K::Extension_constructor, tbl, loc, id, inf ? *inf : info{Exported{}});
}
void check_module(std::optional<info> inf, repeated_names& tbl, const Location::t& loc,
                  const Ident::t* id) {
  check(K::Module, tbl, loc, id, inf ? *inf : info{Exported{}});
}
void check_modtype(std::optional<info> inf, repeated_names& tbl, const Location::t& loc,
                   const Ident::t* id) {
  check(K::Module_type, tbl, loc, id, inf ? *inf : info{Exported{}});
}
void check_class(std::optional<info> inf, repeated_names& tbl, const Location::t& loc,
                 const Ident::t* id) {
  check(K::Class, tbl, loc, id, inf ? *inf : info{Exported{}});
}
void check_class_type(std::optional<info> inf, repeated_names& tbl, const Location::t& loc,
                      const Ident::t* id) {
  check(K::Class_type, tbl, loc, id, inf ? *inf : info{Exported{}});
}

std::pair<component_kind, const Ident::t*> classify(const signature_item* item) {
  switch (item->kind) {
    case Sig_value::kind_v: return {K::Value, as<Sig_value>(item)->id};
    case Sig_type::kind_v: return {K::Type, as<Sig_type>(item)->id};
    case Sig_typext::kind_v: return {K::Extension_constructor, as<Sig_typext>(item)->id};
    case Sig_module::kind_v: return {K::Module, as<Sig_module>(item)->id};
    case Sig_modtype::kind_v: return {K::Module_type, as<Sig_modtype>(item)->id};
    case Sig_class::kind_v: return {K::Class, as<Sig_class>(item)->id};
    case Sig_class_type::kind_v: return {K::Class_type, as<Sig_class_type>(item)->id};
  }
  return {K::Value, nullptr};
}

// Unlike the check_ functions for single kinds, a missing info means Shadowable for every kind
// here, with the group supplied by the caller.
void check_item(std::optional<info> inf, repeated_names& tbl, const Location::t& loc,
                component_kind kind, const Ident::t* id, arena_list<const Ident::t*> group) {
  check(kind, tbl, loc, id, inf ? *inf : info{Shadowable{.id = id, .group = group, .loc = loc}});
}

void check_sig_item(std::optional<info> inf, repeated_names& tbl, const Location::t& loc,
                    const Signature_group::group& g) {
  // Members of a recursive group are handled one at a time, so shadowing one hides it and what
  // flatten lists with it, not its recursive siblings. With an explicit info the group list is
  // never read and stays empty.
  for (const Signature_group::sig_item& src : Signature_group::rec_items(g.body)) {
    const std::vector<Signature_group::item> all = Signature_group::flatten(src);
    std::vector<const Ident::t*> ids;
    ids.reserve(all.size());
    for (const signature_item* it : all) ids.push_back(classify(it).second);
    // One list shared by the group's members, when they are shadowable.
    const arena_list<const Ident::t*> group =
        inf ? arena_list<const Ident::t*>{} : Typing_arena::current().make_list(ids);
    for (const signature_item* it : all) {
      auto [kind, id] = classify(it);
      check_item(inf, tbl, loc, kind, id, group);
    }
  }
}

void check_unpackable_modtypes(const Location::t& loc, const Env::t* env,
                               const to_be_removed& to_remove, const signature_item* item) {
  if (to_remove.unpackable_modtypes.empty()) return;
  std::vector<const Path::t*> paths;
  paths.reserve(to_remove.unpackable_modtypes.size());
  for (const Ident::t* id : to_remove.unpackable_modtypes) paths.push_back(Path::ident(id));
  check_package_paths_in_item(loc, env, paths, item);
}

namespace {

Location::t item_loc(const signature_item* item) {
  switch (item->kind) {
    case Sig_value::kind_v: return as<Sig_value>(item)->decl->val_loc;
    case Sig_type::kind_v: return as<Sig_type>(item)->decl->type_loc;
    case Sig_typext::kind_v: return as<Sig_typext>(item)->ext->ext_loc;
    case Sig_module::kind_v: return as<Sig_module>(item)->decl->md_loc;
    case Sig_modtype::kind_v: return as<Sig_modtype>(item)->decl->mtd_loc;
    case Sig_class::kind_v: return as<Sig_class>(item)->decl->cty_loc;
    case Sig_class_type::kind_v: return as<Sig_class_type>(item)->decl->clty_loc;
  }
  return Location::none;
}

}  // namespace

// With nothing hidden or substituted the list comes back as it is. Otherwise hidden items are
// skipped first, so their own mentions of hidden types raise no error.
signature simplify(const Env::t* env, const repeated_names& tbl, signature sg) {
  const to_be_removed& rm = tbl.to_remove;
  std::vector<const Ident::t*> ids_to_remove;
  // Items whose kind cannot appear in types, such as values, are dropped from the output but need
  // no erasing from the others.
  for (const auto& [id, entry] : rm.hide)
    if (Shape::Sig_component_kind::can_appear_in_types(entry.kind)) ids_to_remove.push_back(id);
  const bool substituted = rm.subst != Subst::identity;
  if (rm.hide.empty() && !substituted) return sg;
  std::vector<const signature_item*> out;
  out.reserve(sg.size());
  for (const signature_item* item : sg) {
    auto [kind, id] = classify(item);
    const Location::t loc = item_loc(item);
    if (rm.hide.count(id)) continue;
    const signature_item* cur = item;
    if (substituted) {
      // Must come before the substitution, which replaces the very identifiers being looked for.
      check_unpackable_modtypes(loc, env, rm, cur);
      cur = Subst::signature_item(Subst::Scope_keep{}, rm.subst, cur);
    }
    if (!ids_to_remove.empty()) {
      try {
        // Rewrites the item so that it no longer mentions hidden identifiers. With a hidden `type
        // t = int`, `val x : t` becomes `val x : int`; if t is abstract there is nothing to expand
        // to and the exception is raised.
        cur = Mtype::nondep_sig_item(env, ids_to_remove, cur);
      } catch (const Ctype::Nondep_cannot_erase& e) {
        // The identifier that cannot be erased comes from ids_to_remove, itself drawn from hide,
        // so the lookup succeeds. The error is placed at the open or at the shadowing item, and
        // the item still using the identifier goes in the details.
        const hide_reason_entry& h = rm.hide.at(e.id);
        if (std::holds_alternative<Hidden_opened>(h.reason))
          throw Error(h.loc, env,
                      Unhideable_identifier{.hiding = Open_hiding{.hidden_item_id = e.id,
                                                                  .hidden_item_kind = h.kind,
                                                                  .user_id = id,
                                                                  .user_kind = kind,
                                                                  .user_loc = loc}});
        const auto& by = std::get<Hidden_shadowed_by>(h.reason);
        throw Error(by.loc, env,
                    Unhideable_identifier{.hiding = Include_shadowing{.shadowed_item_id = e.id,
                                                                      .shadowed_item_kind = h.kind,
                                                                      .shadowed_item_loc = h.loc,
                                                                      .shadower_id = by.id,
                                                                      .user_id = id,
                                                                      .user_kind = kind,
                                                                      .user_loc = loc}});
      }
    }
    out.push_back(cur);
  }
  return Typing_arena::current().make_list(out);
}

}  // namespace tavik::Typemod
