// Finding by path: compilation units entered and loaded on demand, module components by path,
// declarations, descriptions, expansions, addresses and shapes, and the caches' resets.
#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "tavik/parsing/location.h"
#include "tavik/typing/env/env_modules.h"
#include "tavik/typing/env/env_normalize.h"
#include "tavik/typing/env/persistent_env.h"
#include "tavik/typing/types/btype.h"
#include "tavik/typing/types/datarepr.h"
#include "tavik/typing/types/shape.h"
#include "tavik/typing/types/typing_arena.h"
#include "tavik/utils/clflags.h"
#include "tavik/utils/exn.h"
#include "tavik/utils/load_path.h"

namespace tavik::Env {

namespace {

using detail::arena;
using detail::mk;

// The reference returned points into m, so it is valid only as long as the map is; a name that is
// absent raises Not_found instead of giving a default.
template <class R>
const R& in_map(const name_map<R>& m, std::string_view name) {
  if (const R* r = m.find_opt(name)) return *r;
  throw Not_found();
}

// The one shape of the finds: an identifier in the environment's table, p.s in the map of p's
// structure components, an application nowhere.
template <class R, class Ident_find, class Map_of>
R find_by_path(const Path::t* p, const t* env, Ident_find&& by_ident, Map_of&& map_of) {
  // For the path M.N.t, map_of receives the structure components of M.N, themselves found by
  // looking N up in those of M, and "t" is searched in the map it picks. The callers' map_of
  // lambdas declare `-> const auto&` so that the map is referred to in place; a plain return type
  // would copy it.
  switch (p->kind) {
    case Path::Path_ident::kind_v:
      return by_ident(as<Path::Path_ident>(p)->ident);
    case Path::Path_dot::kind_v: {
      const auto* d = as<Path::Path_dot>(p);
      return in_map(map_of(find_structure_components(d->prefix, env)), d->name.view());
    }
    case Path::Path_apply::kind_v:
      throw Not_found();
  }
  Layout::bad_kind();
}

// The form handed to the persistent store as its way to turn a loaded signature into module data;
// it asks for the freshened signature, so the components get the scope of the unit's path.
const module_data* val_of(const Persistent_env::loaded_signature& ps) {
  return sign_of_zqi(true, ps);
}

[[noreturn]] void internal_error() { assert_failure(__FILE__, __LINE__); }

int compare_paths(const Path::t* a, const Path::t* b) {
  // The comparison is 64 bits wide, and only its sign is kept: a plain conversion to int would
  // turn 4294967296 into 0 and make two different paths look equal.
  int64_t c = Path::compare(a, b);
  return c < 0 ? -1 : c > 0 ? 1 : 0;
}

}  // namespace

// ---- Compilation units ----

const t* add_persistent_structure(const Ident::t* id, const t* env) {
  // Only persistent identifiers are accepted. The environment passed in is not modified: the
  // result is either env itself or a copy with the new entry.
  if (!Ident::persistent(id)) throw Invalid_argument("Env.add_persistent_structure");
  if (Current_unit::is_ident(id)) return env;
  bool material = false;
  // The addition is material when the name currently stands for something other than a persistent
  // module, which the unit will then shadow. A name that is absent, or already persistent, leaves
  // material false.
  if (auto r =
          Name_table::find_name_opt(wrap_module, false, Ident::name(id).view(), env->rare->modules))
    material = !std::holds_alternative<Module_persistent>(r->second);
  // With transparent modules, an addition that shadows nothing returns the very same environment;
  // the unit is then noticed only when something looks it up.
  if (!material && Clflags::transparent_modules) return env;
  t* e = detail::copy_env(env);
  // The summary records the step only when it shadows something; otherwise the copy keeps the old
  // summary although its module table gains an entry.
  if (material) e->summary = make_summary(Summary_persistent{.previous = env->summary, .id = id});
  // The copy still shares its rare part with env, so own_rare must give it one of its own before
  // the table is replaced; writing through the shared part would change the older environment too.
  detail::own_rare(e)->modules =
      Name_table::add(id, module_entry{Module_persistent{}}, env->rare->modules);
  return e;
}

// Builds the module data of a unit from its loaded signature: declaration, components, address and
// shape, all under one persistent identifier made from the unit name. With freshen, the signature
// that the components are built from is rescoped to that identifier's path; the declaration is
// made from the signature under the identity substitution either way.
const module_data* sign_of_zqi(bool freshen, const Persistent_env::loaded_signature& ps) {
  const Ident::t* id = Ident::create_persistent(ps.interface.unit_name);
  const Path::t* path = Path::ident(id);
  std::vector<std::pair<arena_string, arena_string>> alerts;
  for (const Zqi_format::pers_flags& f : ps.interface.flags)
    if (const auto* a = std::get_if<Zqi_format::Flag_alerts>(&f)) {
      // Each alert flag replaces what an earlier one gave, so the last one counts: flags carrying
      // {a}, then {b, c} leave just b and c. The strings are copied into the arena because the
      // module data refers to them after this call.
      alerts.clear();
      for (const auto& [k, v] : a->alerts.bindings)
        alerts.emplace_back(arena().make_string(k), arena().make_string(v));
    }
  const Types::module_type* sig_mty = mk(Types::Mty_signature{.sig = ps.interface.signature});
  const Types::module_declaration* md = mk(Types::module_declaration{
      .md_type = sig_mty,
      .md_attributes = {},
      .md_loc = Location::none,
      .md_uid = Shape::Uid::of_compilation_unit_id(id)});
  const address_lazy* addr = forced_address(id);
  const Subst::lazy_module_declaration* declaration =
      Subst::subst_lazy_module_decl(Subst::Scope_local{}, Subst::identity, Subst::lazy_module_decl(md));
  const Shape::t* shape = Shape::for_persistent_unit(ps.interface.unit_name);
  const Subst::lazy_module_type* mty = Subst::lazy_modtype(sig_mty);
  if (freshen)
    mty = Subst::subst_lazy_modtype(Subst::Scope_rescope{Path::scope(path)}, Subst::identity, mty);
  // The components start from the empty environment and the identity substitution: the unit's
  // signature is read on its own, not in the environment of whoever asked for it.
  const module_components* comps = components_of_module(arena().make_list(alerts), md->md_uid,
                                                        empty(), Subst::identity, path, addr,
                                                        mty, shape);
  return mk(module_data{declaration, comps, addr, shape});
}

const module_data* read_pers_mod(const std::string& modname, const std::string& filename) {
  return Persistent_env::read(persistent_env(), val_of, modname, filename);
}
const module_data* find_pers_mod(const std::string& name) {
  return Persistent_env::find(persistent_env(), val_of, name);
}
void check_pers_mod(const Location::t& loc, const std::string& name) {
  Persistent_env::check(persistent_env(), val_of, loc, name);
}

// ---- The units kept units loaded ----

namespace {
// What a kept unit loaded, with what was made of it in the unit's memory, and its load path as
// it was read when the unit started.
struct kept_loads {
  // Identifies the kept unit: kept_loads_of compares this address with the arena that owns an
  // environment. The arena is not owned here, so the entry has to be dropped with
  // drop_loaded_units when the arena goes.
  Arena* memory;
  Persistent_env::t<const module_data*> loaded;
  std::vector<Load_path::Dir::t> load_path;

  // f on the store, for the unit `name`: one looked up before is there (found or missing), one
  // never looked up is loaded with the kept unit's load path, into its memory.
  template <class F>
  decltype(auto) find(const std::string& name, F&& f) {
    if (Persistent_env::looked_up(loaded, name)) return f(loaded);
    // Puts the caller's load path back on every way out, including when the load raises, so a
    // failed lookup for a kept unit does not leave its directories in force for the current one.
    struct load_path_back {
      std::vector<Load_path::Dir::t> saved;
      ~load_path_back() { Load_path::restore(std::move(saved)); }
    } back{Load_path::get()};
    Load_path::restore(load_path);
    // The load runs inside the kept unit's arena because the store that remembers the result
    // belongs to that unit; data made in the current arena could be freed while the kept store
    // still points to it.
    return Typing_arena::within(*memory, [&]() -> decltype(auto) { return f(loaded); });
  }
};
// Never destroyed: a kept unit may go at the end of the run, after the statics of this file.
std::vector<std::unique_ptr<kept_loads>>& kept_loaded() {
  static auto* kept = new std::vector<std::unique_ptr<kept_loads>>;
  return *kept;
}
// Those of the kept unit whose memory holds env, if any.
kept_loads* kept_loads_of(const t* env) {
  std::vector<std::unique_ptr<kept_loads>>& kept = kept_loaded();
  // With no kept unit the owner of env need not be searched for, which keeps the usual lookup
  // cheap.
  if (kept.empty()) return nullptr;
  const Arena& owner = Typing_arena::owner_of(env);
  for (const std::unique_ptr<kept_loads>& k : kept)
    if (k->memory == &owner) return k.get();
  return nullptr;
}
}  // namespace

// Moves the current persistent store into a new entry for memory and leaves an empty store in its
// place, so units loaded afterwards are not mixed with the kept ones. An older entry for the same
// arena is dropped first, which keeps at most one entry per arena. The load path is saved as it
// stands at this call.
void keep_loaded_units(Arena& memory) {
  drop_loaded_units(memory);
  kept_loaded().push_back(std::make_unique<kept_loads>(kept_loads{
      .memory = &memory,
      .loaded = std::exchange(persistent_env(), Persistent_env::empty<const module_data*>()),
      .load_path = Load_path::get()}));
}

// Forgets the entry of this arena, if there is one; calling it for an arena that was never kept
// does nothing.
void drop_loaded_units(const Arena& memory) {
  std::erase_if(kept_loaded(),
                [&](const std::unique_ptr<kept_loads>& k) { return k->memory == &memory; });
}

// The store that goes with env: the kept unit's when env lives in its arena, otherwise the current
// one. The reference to a kept store ends with drop_loaded_units for that arena.
Persistent_env::t<const module_data*>& loaded_units_of(const t* env) {
  kept_loads* k = kept_loads_of(env);
  return k ? k->loaded : persistent_env();
}

// Environments of a kept unit must see the units that were loaded with it, not those of the
// current store, where the same name may give other module data; hence the choice by env before
// the lookup.
const module_data* find_pers_mod(const std::string& name, const t* env) {
  kept_loads* k = kept_loads_of(env);
  if (!k) return find_pers_mod(name);
  return k->find(name, [&](Persistent_env::t<const module_data*>& loaded) {
    return Persistent_env::find(loaded, val_of, name);
  });
}

void check_pers_mod(const Location::t& loc, const std::string& name, const t* env) {
  kept_loads* k = kept_loads_of(env);
  if (!k) return check_pers_mod(loc, name);
  Persistent_env::check(k->loaded, val_of, loc, name);
}
bool is_imported_opaque(const std::string& name) {
  return Persistent_env::is_imported_opaque(persistent_env(), name);
}
void register_import_as_opaque(const std::string& name) {
  Persistent_env::register_import_as_opaque(persistent_env(), name);
}

Digest::t crc_of_unit(const std::string& name) {
  return Persistent_env::crc_of_unit(persistent_env(), val_of, name);
}
std::vector<std::pair<std::string, std::optional<Digest::t>>> imports() {
  return Persistent_env::imports(persistent_env());
}
void import_crcs(const std::string& source,
                 const std::vector<std::pair<std::string, std::optional<Digest::t>>>& crcs) {
  Persistent_env::import_crcs(persistent_env(), source, crcs);
}
// The store's method passes an argument to its callback; f takes none, so the lambda ignores it
// and 0 merely fills the place.
void without_zqis(const std::function<void()>& f) {
  Persistent_env::without_zqis(persistent_env(), [&f](int) { f(); }, 0);
}

// ---- Caches ----

void reset_declaration_caches() {
  // The tables are emptied in place and not replaced, so what refers to the table objects stays
  // valid and their memory can serve again.
  value_usage_table->clear();
  type_usage_table->clear();
  module_usage_table->clear();
  constructor_usage_table->clear();
  label_usage_table->clear();
  uid_locations->clear();
}

void reset_cache() {
  Current_unit::set("");
  Persistent_env::clear(persistent_env());
  reset_declaration_caches();
  // The reduced form's cache compares addresses: an environment of a unit whose arena is
  // dropped after this reset must not be taken for a new one at the same address.
  *last_env = empty();
  *last_reduced_env = empty();
}

void between_units() {
  // Tables keep their memory for the next unit, but not what a very large unit made them grow to.
  constexpr size_t kKeptBindings = size_t{1} << 16;
  // Must run before reset_cache, which clears the same tables: after that the lengths would no
  // longer tell which ones had grown. A table with 70000 bindings is over the limit of 65536 and
  // is reset; one with 65536 or fewer is only cleared later.
  const auto shrink = [](auto& table) {
    if (table.length() > kKeptBindings) table.reset();
  };
  shrink(*value_usage_table);
  shrink(*type_usage_table);
  shrink(*module_usage_table);
  shrink(*constructor_usage_table);
  shrink(*label_usage_table);
  if (uid_locations->length() > kKeptBindings) *uid_locations = uid_locations_table(16);
  reset_cache();
  reset_required_globals();
}

void reset_cache_toplevel() {
  // Lighter than reset_cache: the current unit's name and the last reduced environment stay as
  // they are, and the store gets clear_missing in place of a full clear.
  Persistent_env::clear_missing(persistent_env());
  reset_declaration_caches();
}

// ---- Module components by path ----

const module_data* find_ident_module(const Ident::t* id, const t* env) {
  // A local entry carries its data; an unbound one counts as not found; what remains is persistent
  // and is looked up by name in the store that goes with env, which may load the unit.
  module_entry e = find_same_module(id, env->rare->modules);
  if (const auto* l = std::get_if<Module_local>(&e)) return l->data;
  if (std::holds_alternative<Module_unbound>(e)) throw Not_found();
  return find_pers_mod(std::string(Ident::name(id).view()), env);
}

const module_components* find_module_components(const Path::t* p, const t* env) {
  switch (p->kind) {
    case Path::Path_ident::kind_v:
      return find_ident_module(as<Path::Path_ident>(p)->ident, env)->components;
    case Path::Path_dot::kind_v: {
      const auto* d = as<Path::Path_dot>(p);
      return in_map(find_structure_components(d->prefix, env)->modules, d->name.view())
          ->components;
    }
    case Path::Path_apply::kind_v: {
      const auto* a = as<Path::Path_apply>(p);
      const functor_components* fc = find_functor_components(a->functor, env);
      // An application has components only once the functor has been applied to the argument. A
      // path carries no source position, so the input file as a whole serves as the location.
      return components_of_functor_appl_ref(Location::in_file(Location::input_name), a->functor,
                                            fc, a->argument, env);
    }
  }
  Layout::bad_kind();
}

const structure_components* find_structure_components(const Path::t* p, const t* env) {
  // The components may be those of a structure or of a functor; a functor has no named members to
  // select from, so asking for them is the same miss as an unknown name.
  components_repr r = get_components(find_module_components(p, env));
  if (const auto* s = std::get_if<Comps_structure>(&r)) return s->comps;
  throw Not_found();
}

// Same answers as find_ident_module, with null in place of Not_found. The callers that probe many
// paths use this family so that an ordinary miss costs no exception.
const module_data* find_ident_module_opt(const Ident::t* id, const t* env) {
  std::optional<module_entry> e = find_same_module_opt(id, env->rare->modules);
  if (!e || std::holds_alternative<Module_unbound>(*e)) return nullptr;
  if (const auto* l = std::get_if<Module_local>(&*e)) return l->data;
  const std::string name(Ident::name(id).view());
  // One lambda serves both stores. For a kept unit it goes through kept_loads::find, so that a
  // first lookup uses that unit's load path and arena; otherwise it runs directly on the current
  // store.
  const auto find = [&](Persistent_env::t<const module_data*>& loaded) -> const module_data* {
    auto found = Persistent_env::find_pers_struct_opt(loaded, val_of, true, name);
    return found ? found->second : nullptr;
  };
  if (kept_loads* k = kept_loads_of(env)) return k->find(name, find);
  return find(persistent_env());
}

namespace {
// The module data of an identifier or a dotted path, null when unknown.
const module_data* find_named_module_opt(const Path::t* p, const t* env) {
  // The path must not be an application: whatever is not an identifier is cast to a dotted path.
  // Both callers deal with applications before they come here.
  if (const auto* i = dyn_as<Path::Path_ident>(p)) return find_ident_module_opt(i->ident, env);
  const auto* d = as<Path::Path_dot>(p);
  const structure_components* sc = find_structure_components_opt(d->prefix, env);
  if (!sc) return nullptr;
  const module_data* const* m = sc->modules.find_opt(d->name.view());
  return m ? *m : nullptr;
}
}  // namespace

// Null stands both for an unknown module and for one that is a functor. For F(X).M only the inner
// step on F(X) takes the raising form; M is then looked up without exceptions.
const structure_components* find_structure_components_opt(const Path::t* p, const t* env) {
  if (p->kind == Path::Path_apply::kind_v) {
    // Rare in types: the raising form, whose miss is caught.
    try {
      return find_structure_components(p, env);
    } catch (const Not_found&) {
      return nullptr;
    }
  }
  const module_data* m = find_named_module_opt(p, env);
  if (!m) return nullptr;
  components_repr r = get_components(m->components);
  if (const auto* s = std::get_if<Comps_structure>(&r)) return s->comps;
  return nullptr;
}

const functor_components* find_functor_components(const Path::t* p, const t* env) {
  components_repr r = get_components(find_module_components(p, env));
  if (const auto* f = std::get_if<Comps_functor>(&r)) return f->comps;
  throw Not_found();
}

// The type of p1(p2): the functor's result type with the parameter replaced by p2, remembered
// under p2 in the functor's components. Later calls with an equal argument path return the same
// node without substituting again.
const Types::module_type* modtype_of_functor_appl(const functor_components* fc, const Path::t* p1,
                                                  const Path::t* p2) {
  // An alias result is given back as it is, neither substituted nor cached.
  if (fc->res->kind == Types::Mty_alias::kind_v) return fc->res;
  if (const Types::module_type* const* m = fc->subst_cache.find_opt(p2)) return *m;
  // Remembered by the functor's components: made in their arena (a kept unit's outlives the unit
  // that looked it up).
  return Typing_arena::made_for(fc, [&] {
    // The path becomes a key of a cache that may outlive the caller's path, so a lasting copy is
    // made and used for the key, the substitution and the scope alike.
    const Path::t* arg = Path::lasting_copy(p2);
    const Subst::t* sub = Subst::identity;
    // A parameter without a name cannot be mentioned in the result type, so the identity
    // substitution is enough; the type is still rescoped below.
    if (const auto* named = dyn_as<Types::Param_named>(fc->param); named && named->id)
      sub = Subst::add_module_path(Path::ident(*named->id), arg, Subst::identity);
    const Types::module_type* mty = Subst::modtype(
        Subst::Scope_rescope{Path::scope(Path::apply(Path::lasting_copy(p1), arg))}, sub, fc->res);
    fc->subst_cache.add(arg, mty);
    return mty;
  });
}

void check_functor_appl(
    bool errors, const Location::t& loc, const Longident::t* lid, const Path::t* f_path,
    const std::vector<std::pair<const Path::t*, const Types::module_type*>>& args,
    const functor_components* f_comp, const Path::t* arg_path, const Types::module_type* arg_mty,
    const Types::module_type* param_mty, const t* env) {
  // An argument already in the functor's cache is not checked a second time. Nothing is added to
  // the cache here, so a check alone does not spare the next one.
  if (f_comp->cache.find_opt(arg_path)) return;
  check_functor_application_ref(errors, loc, lid, f_path, args, arg_path, arg_mty, param_mty, env);
}

// ---- Declarations by path ----

const value_data* find_value_full(const Path::t* p, const t* env) {
  return find_by_path<const value_data*>(
      p, env,
      [env](const Ident::t* id) {
        // The table can also hold entries for values that are known but not bound; these have no
        // data and count as not found.
        value_entry e = Name_table::find_same(id, env->values);
        if (const auto* b = std::get_if<Value_bound>(&e)) return b->data;
        throw Not_found();
      },
      [](const structure_components* sc) -> const auto& { return sc->values; });
}
const Types::value_description* find_value(const Path::t* p, const t* env) {
  return find_value_full(p, env)->description;
}

const type_data* find_type_full(const Path::t* p, const t* env) {
  return find_by_path<const type_data*>(
      p, env, [env](const Ident::t* id) { return Name_table::find_same(id, env->types); },
      [](const structure_components* sc) -> const auto& { return sc->types; });
}

// Makes type data for the inline record of a constructor, as if it were a type declared at path.
// The constructor must have an inlined declaration and that declaration must be a record; anything
// else is an internal error, not a miss. A new node is made at each call.
const type_data* type_of_cstr(const Path::t* path, const Types::constructor_description* cstr) {
  if (!cstr->cdesc_inlined) internal_error();
  const Types::type_declaration* decl = *cstr->cdesc_inlined;
  const auto* rec = dyn_as<Types::Type_record>(decl->type_kind);
  if (!rec) internal_error();
  small_vector<const Types::label_description*, 8> labels;
  for (const auto& [id, desc] : Datarepr::labels_of_type(path, decl)) labels.push_back(desc);
  return mk(type_data{decl, mk(Type_record{.labels = arena().make_list(labels), .repr = rec->repr}),
                      Shape::leaf(decl->type_uid)});
}

// A path may name an ordinary type or the inline record of a constructor, and constructor_typath
// tells which. An ordinary type that is missing raises Not_found, while a missing constructor is
// an internal error.
const type_data* find_type_data(const Path::t* p, const t* env) {
  Path::typath tp = Path::constructor_typath(p);
  if (const auto* r = std::get_if<Path::Regular>(&tp)) {
    // Local constraints come first, so they hide the declaration in the type table for the same
    // path. Their descriptions are abstract: no constructors or labels can be reached through such
    // a type, whatever the hidden declaration had.
    const Types::type_declaration* const* local =
        env->rare->local_constraints.find_opt(r->path, compare_paths);
    if (local)
      return mk(type_data{*local, constant_node<Type_abstract>(), Shape::leaf((*local)->type_uid)});
    return find_type_full(r->path, env);
  }
  // The other paths are made only for constructors that exist.
  try {
    if (const auto* c = std::get_if<Path::Constructor>(&tp)) {
      const auto* variant = dyn_as<Type_variant>(find_type_full(c->type_path, env)->descriptions);
      if (!variant) internal_error();
      // The constructor is found by name among those of its type. Reaching the end of the list
      // without a match breaks the rule that such paths name existing constructors.
      for (const Types::constructor_description* d : variant->cstrs)
        if (d->cdesc_name == c->name) return type_of_cstr(p, d);
      internal_error();
    }
    if (const auto* l = std::get_if<Path::Local_extension>(&tp))
      return type_of_cstr(
          p, Component_table::find_same(l->ident, env->rare->constructors)->description);
    const auto& e = std::get<Path::Extension>(tp);
    const arena_list<const constructor_data*>* cstrs =
        find_structure_components(e.module_path, env)->constructors.find_opt(e.name.view());
    if (!cstrs) internal_error();
    const constructor_data* ext = nullptr;
    // The same name may cover ordinary constructors too, so those are skipped. Exactly one
    // extension must remain: for the list [ordinary, extension] the second is taken, while two
    // extensions, or none, are an internal error.
    for (const constructor_data* c : *cstrs) {
      if (!is_ext(c)) continue;
      if (ext) internal_error();
      ext = c;
    }
    if (!ext) internal_error();
    return type_of_cstr(p, ext->description);
  } catch (const Not_found&) {
    // Turns a miss anywhere in these lookups into an internal error, so callers that catch
    // Not_found do not take a broken constructor path for an unknown type.
    internal_error();
  }
}

namespace {
// Types are searched by identifier again and again in the very same table: an environment's types
// change far less often than its values, which every binding copies the table past. The last
// answers are kept, keyed by the table's words and the identifier; the types table has no
// mapping layer, so an answer depends on nothing else. Keys are addresses, so the memo is
// dropped whenever an arena scope begins or ends (what was in the arena may be freed).
struct type_memo_slot {
  uintptr_t current = 0;
  const void* layer = nullptr;
  const Ident::t* id = nullptr;  // null: free
  const type_data* found = nullptr;
};
std::array<type_memo_slot, 64> type_memo;
unsigned long type_memo_generation = 0;

// Gives null for an unknown identifier instead of raising. The table is searched only when the
// slot does not hold this very question.
const type_data* find_type_by_ident(const Ident::t* id, const t* env) {
  // Has to come before any slot is read: after an arena scope has changed, a new table or
  // identifier may sit at an old address and would match a stale key.
  if (type_memo_generation != Typing_arena::generation()) {
    type_memo.fill({});
    type_memo_generation = Typing_arena::generation();
  }
  const uintptr_t current = env->types.current.identity();
  const void* layer = env->types.layer;
  // The low four bits are shifted out since aligned addresses hardly differ there. The second fold
  // brings higher bits into the index: h = 0x1240 gives 0x1240 ^ 0x49 = 0x1209, hence slot 9 of
  // 64, where h alone would give slot 0.
  const uintptr_t h = (reinterpret_cast<uintptr_t>(id) >> 4) ^ (current >> 4) ^
                      (reinterpret_cast<uintptr_t>(layer) >> 4);
  type_memo_slot& slot = type_memo[(h ^ (h >> 6)) % type_memo.size()];
  // Different keys can share a slot, so all three parts are compared in full. A match may hold a
  // null answer: misses are remembered as well, and a newer question simply overwrites the slot.
  if (slot.id == id && slot.current == current && slot.layer == layer) return slot.found;
  std::optional<const type_data*> d = Name_table::find_same_opt(id, env->types);
  slot = {current, layer, id, d ? *d : nullptr};
  return slot.found;
}
}  // namespace

// Null is returned only for ordinary type paths. Inline records go through find_type_data, where a
// missing constructor is an internal error, and so do types with a local constraint, which are
// certain to be found there.
const type_data* find_type_data_opt(const Path::t* p, const t* env) {
  Path::typath tp = Path::constructor_typath(p);
  const auto* r = std::get_if<Path::Regular>(&tp);
  if (!r) return find_type_data(p, env);
  if (env->rare->local_constraints.find_opt(r->path, compare_paths)) return find_type_data(p, env);
  switch (r->path->kind) {
    case Path::Path_ident::kind_v:
      return find_type_by_ident(as<Path::Path_ident>(r->path)->ident, env);
    case Path::Path_dot::kind_v: {
      const auto* d = as<Path::Path_dot>(r->path);
      const structure_components* sc = find_structure_components_opt(d->prefix, env);
      if (!sc) return nullptr;
      const type_data* const* td = sc->types.find_opt(d->name.view());
      return td ? *td : nullptr;
    }
    case Path::Path_apply::kind_v:
      // A type is never a functor application itself; one can only occur in the prefix, as in
      // F(X).t, which the dotted case handles.
      return nullptr;
  }
  Layout::bad_kind();
}

const Types::type_declaration* find_type(const Path::t* p, const t* env) {
  return find_type_data(p, env)->declaration;
}
const Types::type_declaration* find_type_opt(const Path::t* p, const t* env) {
  const type_data* d = find_type_data_opt(p, env);
  return d ? d->declaration : nullptr;
}
const type_descriptions* find_type_descrs(const Path::t* p, const t* env) {
  return find_type_data(p, env)->descriptions;
}

// The declaration is left unforced. The alias flag matters only for an application: when set, the
// functor's result type is returned without replacing the parameter by the argument, which saves
// the substitution; when clear, the substituted and cached type is used.
const Subst::lazy_module_declaration* find_module_lazy(const Path::t* p, const t* env,
                                                       bool alias) {
  switch (p->kind) {
    case Path::Path_ident::kind_v:
      return find_ident_module(as<Path::Path_ident>(p)->ident, env)->declaration;
    case Path::Path_dot::kind_v: {
      const auto* d = as<Path::Path_dot>(p);
      return in_map(find_structure_components(d->prefix, env)->modules, d->name.view())
          ->declaration;
    }
    case Path::Path_apply::kind_v: {
      const auto* a = as<Path::Path_apply>(p);
      const functor_components* fc = find_functor_components(a->functor, env);
      const Types::module_type* mty =
          alias ? fc->res : modtype_of_functor_appl(fc, a->functor, a->argument);
      return Subst::lazy_module_decl(md(mty));
    }
  }
  Layout::bad_kind();
}

const Subst::lazy_module_declaration* find_module_lazy_opt(const Path::t* p, const t* env,
                                                           bool alias) {
  if (p->kind == Path::Path_apply::kind_v) {
    // Applications use the raising form, with Not_found turned into null; other exceptions still
    // pass through.
    try {
      return find_module_lazy(p, env, alias);
    } catch (const Not_found&) {
      return nullptr;
    }
  }
  const module_data* m = find_named_module_opt(p, env);
  return m ? m->declaration : nullptr;
}

const Types::module_declaration* find_module(const Path::t* p, const t* env) {
  return Subst::force_module_decl(find_module_lazy(p, env, false));
}

// The module type is forced only after strengthening, which works on the lazy form. For an
// application the functor's result type goes in unsubstituted, as alias is true.
const Types::module_type* find_strengthened_module(bool aliasable, const Path::t* p,
                                                   const t* env) {
  const Subst::lazy_module_declaration* m = find_module_lazy(p, env, true);
  return Subst::force_modtype(strengthen_ref(aliasable, env, m->mdl_type, p));
}

const Subst::lazy_modtype_declaration* find_modtype_lazy(const Path::t* p, const t* env) {
  return find_by_path<const modtype_data*>(
             p, env,
             [env](const Ident::t* id) {
               return Name_table::find_same(id, env->rare->module_types);
             },
             [](const structure_components* sc) -> const auto& { return sc->module_types; })
      ->declaration;
}
const Types::modtype_declaration* find_modtype(const Path::t* p, const t* env) {
  return Subst::force_modtype_decl(find_modtype_lazy(p, env));
}

const class_data* find_class_full(const Path::t* p, const t* env) {
  return find_by_path<const class_data*>(
      p, env, [env](const Ident::t* id) { return Name_table::find_same(id, env->rare->classes); },
      [](const structure_components* sc) -> const auto& { return sc->classes; });
}
const Types::class_declaration* find_class(const Path::t* p, const t* env) {
  return find_class_full(p, env)->declaration;
}
const Types::class_type_declaration* find_cltype(const Path::t* p, const t* env) {
  return find_by_path<const cltype_data*>(
             p, env,
             [env](const Ident::t* id) {
               return Name_table::find_same(id, env->rare->class_types);
             },
             [](const structure_components* sc) -> const auto& { return sc->class_types; })
      ->declaration;
}

const Types::constructor_description* find_ident_constructor(const Ident::t* id, const t* env) {
  return Component_table::find_same(id, env->rare->constructors)->description;
}
const Types::label_description* find_ident_label(const Ident::t* id, const t* env) {
  return Component_table::find_same(id, env->rare->labels);
}

// The companion type is stored in the ordinary type tables under the class's name with "#" in
// front: for M.c it looks up "#c" among the types of M. An identifier is searched by name and not
// by stamp, so the binding of "#c" visible in env is the one found.
const Types::type_declaration* find_hash_type(const Path::t* p, const t* env) {
  switch (p->kind) {
    case Path::Path_ident::kind_v: {
      std::string name = "#" + std::string(Ident::name(as<Path::Path_ident>(p)->ident).view());
      return Name_table::find_name(wrap_identity<const type_data*>, false, name, env->types)
          .second->declaration;
    }
    case Path::Path_dot::kind_v: {
      const auto* d = as<Path::Path_dot>(p);
      std::string name = "#" + std::string(d->name.view());
      return in_map(find_structure_components(d->prefix, env)->types, name)->declaration;
    }
    case Path::Path_apply::kind_v:
      throw Not_found();
  }
  Layout::bad_kind();
}

namespace {
std::optional<type_expansion> public_expansion(const Types::type_declaration* decl) {
  // A manifest is given out when one of three conditions holds: the type is public, its kind is
  // not abstract, or the manifest has a constructor row. A private abstract type whose manifest
  // has no such row yields nothing, so outside code keeps seeing the type as opaque.
  if (decl->type_manifest &&
      (decl->type_private == Asttypes::private_flag::Public ||
       decl->type_kind->kind != Types::Type_abstract::kind_v ||
       Btype::has_constr_row(*decl->type_manifest)))
    return type_expansion{decl->type_params, *decl->type_manifest, decl->type_expansion_scope};
  return std::nullopt;
}
// Ignores privacy: a private abbreviation is expanded too, so its result must not be used where
// privacy has to hold.
std::optional<type_expansion> any_expansion(const Types::type_declaration* decl) {
  if (decl->type_manifest)
    return type_expansion{decl->type_params, *decl->type_manifest, decl->type_expansion_scope};
  return std::nullopt;
}
}  // namespace

// Not_found covers both an unknown type and a type whose manifest is missing or hidden;
// find_type_expansion_if_any answers the same question without raising for ordinary paths.
type_expansion find_type_expansion(const Path::t* p, const t* env) {
  if (std::optional<type_expansion> e = public_expansion(find_type(p, env))) return *e;
  throw Not_found();
}

// Despite the suffix this raises on a miss like find_type_expansion; the difference is that
// private manifests are included.
type_expansion find_type_expansion_opt(const Path::t* p, const t* env) {
  if (std::optional<type_expansion> e = any_expansion(find_type(p, env))) return *e;
  throw Not_found();
}

std::optional<type_expansion> find_type_expansion_if_any(const Path::t* p, const t* env) {
  const Types::type_declaration* decl = find_type_opt(p, env);
  return decl ? public_expansion(decl) : std::nullopt;
}

// The result is empty both for an unknown type and for one without a manifest; a caller that must
// tell them apart should ask find_type_opt.
std::optional<type_expansion> find_type_expansion_opt_if_any(const Path::t* p, const t* env) {
  const Types::type_declaration* decl = find_type_opt(p, env);
  return decl ? any_expansion(decl) : std::nullopt;
}

const Subst::lazy_module_type* find_modtype_expansion_lazy(const Path::t* p, const t* env) {
  const Subst::lazy_modtype_declaration* mtd = find_modtype_lazy(p, env);
  // An abstract module type is declared but has no definition, so there is nothing to expand and
  // the caller sees the same Not_found as for an unknown name.
  if (!mtd->mtdl_type) throw Not_found();
  return *mtd->mtdl_type;
}
const Types::module_type* find_modtype_expansion(const Path::t* p, const t* env) {
  return Subst::force_modtype(find_modtype_expansion_lazy(p, env));
}

// Only the root of a dotted path decides: for X.Y.Z the test is whether X is a functor argument.
// Any application met on the way answers true at once, without looking at the functor or its
// argument.
bool is_functor_arg(const Path::t* p, const t* env) {
  switch (p->kind) {
    case Path::Path_ident::kind_v:
      return Ident::find_same_opt(as<Path::Path_ident>(p)->ident, env->rare->functor_args) !=
             nullptr;
    case Path::Path_dot::kind_v:
      return is_functor_arg(as<Path::Path_dot>(p)->prefix, env);
    case Path::Path_apply::kind_v:
      return true;
  }
  Layout::bad_kind();
}

// ---- Addresses ----

const address* find_module_address(const Path::t* p, const t* env) {
  switch (p->kind) {
    case Path::Path_ident::kind_v:
      return get_address(find_ident_module(as<Path::Path_ident>(p)->ident, env)->address);
    case Path::Path_dot::kind_v: {
      const auto* d = as<Path::Path_dot>(p);
      return get_address(
          in_map(find_structure_components(d->prefix, env)->modules, d->name.view())->address);
    }
    case Path::Path_apply::kind_v:
      // An application in a path does not designate a module that was evaluated to a place at run
      // time, so it has no address.
      throw Not_found();
  }
  Layout::bad_kind();
}

const address* find_value_address(const Path::t* p, const t* env) {
  const value_data* vd = find_value_full(p, env);
  // A value without a stored address is addressed by its own identifier. The cast relies on such
  // values being reached by a plain identifier: values in structure components need an address of
  // their own.
  if (!vd->address) return mk(Address_ident{.id = as<Path::Path_ident>(p)->ident});
  return get_address(vd->address);
}
const address* find_class_address(const Path::t* p, const t* env) {
  return get_address(find_class_full(p, env)->address);
}

const address* find_constructor_address(const Path::t* p, const t* env) {
  switch (p->kind) {
    case Path::Path_ident::kind_v: {
      const constructor_data* c =
          Component_table::find_same(as<Path::Path_ident>(p)->ident, env->rare->constructors);
      // Constructors that have no address are found but still raise Not_found, so the exception
      // does not mean that the name is unbound.
      if (!c->address) throw Not_found();
      return get_address(*c->address);
    }
    case Path::Path_dot::kind_v: {
      const auto* d = as<Path::Path_dot>(p);
      // Several constructors can share a name; the first that has an address is used, so ordinary
      // ones listed before an extension do not hide it.
      for (const constructor_data* c :
           in_map(find_structure_components(d->prefix, env)->constructors, d->name.view()))
        if (c->address) return get_address(*c->address);
      throw Not_found();
    }
    case Path::Path_apply::kind_v:
      throw Not_found();
  }
  Layout::bad_kind();
}

// ---- Shapes ----

const Shape::t* find_shape(const t* env, Shape::Sig_component_kind::t ns, const Ident::t* id) {
  using K = Shape::Sig_component_kind::t;
  // Value and module entries need a closer look because they may be unbound or hold no shape; the
  // other kinds take the shape stored in their table.
  switch (ns) {
    case K::Value: {
      value_entry e = Name_table::find_same(id, env->values);
      if (const auto* b = std::get_if<Value_bound>(&e))
        return b->data->shape ? b->data->shape : Shape::leaf(b->data->description->val_uid);
      throw Not_found();
    }
    case K::Type:
      return Name_table::find_same(id, env->types)->shape;
    case K::Module_type: return Name_table::find_same(id, env->rare->module_types)->shape;
    case K::Class: return Name_table::find_same(id, env->rare->classes)->shape;
    case K::Class_type: return Name_table::find_same(id, env->rare->class_types)->shape;
    case K::Extension_constructor:
      return Component_table::find_same(id, env->rare->constructors)->shape;
    case K::Module: {
      std::optional<module_entry> e = Name_table::find_same_opt(id, env->rare->modules);
      if (!e) {
        // A persistent unit need not be entered in the table: its shape follows from its name,
        // with no lookup in the persistent store. The unit being compiled is left out, so its own
        // name raises Not_found.
        if (Ident::persistent(id) && !Current_unit::is_ident(id))
          return Shape::for_persistent_unit(Ident::name(id).view());
        throw Not_found();
      }
      if (const auto* l = std::get_if<Module_local>(&*e)) return l->data->shape;
      if (std::holds_alternative<Module_persistent>(*e))
        return Shape::for_persistent_unit(Ident::name(id).view());
      // An unbound module entry here is an internal error, whereas find_ident_module treats it as
      // a miss; shapes must therefore be asked for only once the modules concerned have their
      // data.
      internal_error();
    }
  }
  Layout::bad_kind();
}

const Shape::t* shape_of_path(Shape::Sig_component_kind::t ns, const t* env, const Path::t* p) {
  return Shape::of_path(
      [env](Shape::Sig_component_kind::t k, const Ident::t* id) { return find_shape(env, k, id); },
      ns, p);
}

std::function<const Shape::t*(const Path::t*)> shape_of_path(Shape::Sig_component_kind::t ns,
                                                             const t* env) {
  // The returned function keeps the pointer env and reads it at each call, so it must not be used
  // after the arena holding that environment is gone.
  return Shape::of_path(
      [env](Shape::Sig_component_kind::t k, const Ident::t* id) { return find_shape(env, k, id); },
      ns);
}

const Shape::t* shape_or_leaf(const Types::Uid& uid, const Shape::t* shape) {
  return shape ? shape : Shape::leaf(uid);
}

}  // namespace tavik::Env
