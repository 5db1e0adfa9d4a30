// Opens (layers, the unused-open and shadowing warnings, removal) and marking uses.
#include <string>
#include <utility>
#include <vector>

#include "tavik/parsing/asttypes.h"
#include "tavik/parsing/builtin_attributes.h"
#include "tavik/parsing/location.h"
#include "tavik/typing/env/env_modules.h"
#include "tavik/typing/env/env_open.h"
#include "tavik/typing/types/btype.h"
#include "tavik/typing/types/subst.h"
#include "tavik/utils/exn.h"
#include "tavik/utils/warnings.h"

namespace tavik::Env {

namespace {

// Wraps the shadowed pair, or its absence, in the report alternative named by Shadow. Callers fix
// only Shadow; T is deduced from the entry type of the table that the function is handed to, so
// one template serves tables of different entry types.
template <class Shadow, class T>
shadowing_report tagged(const std::optional<std::pair<T, T>>& pair) {
  return {Shadow{{pair}}};
}

}  // namespace

// ---- Opening ----

const t* add_components(const use_callback& on_use, const Path::t* root, const t* env,
                        const structure_components* comps) {
  // The new layers go into the copy e, and own_rare has to run before the assignments through r,
  // so that env keeps the tables it had.
  t* e = detail::copy_env(env);
  rare_tables* r = detail::own_rare(e);
  // Each add_open stacks the module's table on the environment's current one. The eight tables
  // layered here are the same eight that remove_last_open peels off, so a table added to one
  // function must be added to the other.
  r->constructors = Component_table::add_open(on_use, tagged<Shadow_constructor>, root,
                                              &comps->constructors, r->constructors);
  r->labels =
      Component_table::add_open(on_use, tagged<Shadow_label>, root, &comps->labels, r->labels);
  e->values = Name_table::add_open(on_use, tagged<Shadow_value>, root, &comps->values,
                                   env->values);
  e->types = Name_table::add_open(on_use, tagged<Shadow_type>, root, &comps->types, env->types);
  r->module_types = Name_table::add_open(on_use, tagged<Shadow_module_type>, root,
                                         &comps->module_types, r->module_types);
  r->classes =
      Name_table::add_open(on_use, tagged<Shadow_class>, root, &comps->classes, r->classes);
  r->class_types = Name_table::add_open(on_use, tagged<Shadow_class_type>, root,
                                        &comps->class_types, r->class_types);
  r->modules =
      Name_table::add_open(on_use, tagged<Shadow_module>, root, &comps->modules, r->modules);
  // The summary entry is what remove_last_open later searches for: it compares the path stored
  // here with its own root.
  e->summary = make_summary(Summary_open{.previous = env->summary, .path = root});
  return e;
}

// Opens without any warning logic of its own; the other overload and open_pers_signature both end
// here. Failures come back as a result: a missing module and components that cannot be computed
// both give Not_found, a functor gives Functor.
open_result open_signature(const use_callback& on_use, const Path::t* root, const t* env) {
  const module_components* mc;
  try {
    mc = find_module_components(root, env);
  } catch (const Not_found&) {
    return ::tavik::Error(open_failure::Not_found);
  }
  components_result r = get_components_res(mc);
  if (r.is_error()) return ::tavik::Error(open_failure::Not_found);
  if (const auto* s = std::get_if<Comps_structure>(&r.value()))
    return Ok(add_components(on_use, root, env, s->comps));
  return ::tavik::Error(open_failure::Functor);
}

// Opens with the unused-open and shadowing warnings attached. The caller may pass its own flag to
// share it between opens or to read it afterwards; with null, a private one is made.
open_result open_signature(Asttypes::override_flag ovf, const Path::t* root, const t* env,
                           std::shared_ptr<bool> used, const Location::t& loc, bool toplevel) {
  if (!used) used = std::make_shared<bool>(false);
  const bool bang = ovf == Asttypes::override_flag::Override;
  const std::string name = Path::name(root);
  Warnings::Unused_open fresh_w;
  fresh_w.name = name;
  Warnings::Unused_open_bang bang_w;
  bang_w.name = name;
  // An open with Override has its own unused warning, so only the matching one decides whether the
  // delayed check is worth registering.
  const bool unused_on = bang ? Warnings::is_active(bang_w) : Warnings::is_active(fresh_w);
  const bool w44 = Warnings::is_active(Warnings::Open_shadow_identifier{});
  const bool w45 = Warnings::is_active(Warnings::Open_shadow_label_constructor{});
  // With nothing to report, the open gets a null callback and no delayed check. On this route the
  // flag in used is left as the caller gave it, even if names are later found through the open.
  if (toplevel || loc.ghost() || !(unused_on || w44 || w45)) return open_signature(nullptr, root, env);

  // Whether the open served is known only after later code has been typed, so the test is delayed.
  // The closure shares ownership of the flag, which therefore outlives this call.
  if (unused_on)
    add_delayed_check_ref([used, loc, fresh_w, bang_w, bang] {
      if (*used) return;
      *used = true;
      if (bang) Location::prerr_warning(loc, bang_w);
      else Location::prerr_warning(loc, fresh_w);
    });
  // Held through a shared pointer because copies of the callback must all see the same list of
  // shadowings already reported.
  auto reported = std::make_shared<std::vector<std::pair<std::string, std::string>>>();
  // Runs when a name is found through this open. The captured env is the one before the open,
  // which check_shadowing needs to judge what the name hid. The flag is set at the end whether or
  // not anything was shadowed.
  use_callback on_use = [env, used, reported, bang, loc](interned_string n,
                                                         const shadowing_report& report) {
    std::optional<std::string> kind = check_shadowing(env, report);
    // An open with Override states that shadowing is intended, so it still counts as used but
    // reports no shadowing.
    if (kind && !bang) {
      // One warning per kind and name: a label x used twice warns the first time and finds its key
      // the second, while a constructor of the same name has a separate key and still warns.
      std::pair<std::string, std::string> key{*kind, std::string(n.view())};
      bool seen = false;
      for (const auto& k : *reported) seen = seen || k == key;
      if (!seen) {
        reported->push_back(key);
        if (*kind == "label" || *kind == "constructor") {
          Warnings::Open_shadow_label_constructor w;
          w.kind_name = key.first;
          w.name = key.second;
          Location::prerr_warning(loc, w);
        } else {
          Warnings::Open_shadow_identifier w;
          w.kind_name = key.first;
          w.name = key.second;
          Location::prerr_warning(loc, w);
        }
      }
    }
    *used = true;
  };
  return open_signature(on_use, root, env);
}

open_result open_pers_signature(std::string_view name, const t* env) {
  open_result r = open_signature(nullptr, Path::ident(Ident::create_persistent(name)), env);
  // Not_found is left to the caller, but a compilation unit that turns out to be a functor breaks
  // an internal assumption and raises.
  if (r.is_error() && r.error() == open_failure::Functor) throw Assert_failure("typing/env", 2459, 22);
  return r;
}

// Undoes the newest open while keeping whatever was added after it. Gives nullopt when the summary
// holds no open, or when the newest one is of another path, even if root was opened further down.
std::optional<const t*> remove_last_open(const Path::t* root, const t* env) {
  // The entries above the newest open, newest first; that open must be root's.
  std::vector<const summary*> above;
  const summary* s = env->summary;
  while (s->kind != Summary_open::kind_v) {
    if (s->kind == Summary_empty::kind_v) return std::nullopt;
    above.push_back(s);
    s = previous_summary(s);
  }
  if (!Path::same(as<Summary_open>(s)->path, root)) return std::nullopt;
  const summary* filtered = as<Summary_open>(s)->previous;
  // Replays the entries from oldest to newest. With open M, then x, then y, above is [y, x]: x is
  // rebuilt on the summary before the open, then y on the new x. The lambda ignores the old
  // predecessor, since that chain still contains the open.
  for (size_t i = above.size(); i-- > 0;)
    filtered = map_summary([filtered](const summary*) { return filtered; }, above[i]);
  t* e = detail::copy_env(env);
  e->summary = filtered;
  e->values = Name_table::remove_last_open(root, env->values);
  rare_tables* r = detail::own_rare(e);
  r->constructors = Component_table::remove_last_open(root, r->constructors);
  r->labels = Component_table::remove_last_open(root, r->labels);
  e->types = Name_table::remove_last_open(root, env->types);
  r->modules = Name_table::remove_last_open(root, r->modules);
  r->module_types = Name_table::remove_last_open(root, r->module_types);
  r->classes = Name_table::remove_last_open(root, r->classes);
  r->class_types = Name_table::remove_last_open(root, r->class_types);
  return e;
}

// ---- Marking ----

namespace {
// A uid with no registered callback is simply ignored, so callers may mark declarations that
// nobody watches.
void run(uid_table<std::function<void()>>& table, const Types::Uid& uid) {
  if (const std::function<void()>* f = table.find_opt(uid)) (*f)();
}
}  // namespace

void mark_value_used(const Types::Uid& uid) { run(*value_usage_table, uid); }
void mark_type_used(const Types::Uid& uid) { run(*type_usage_table, uid); }
void mark_module_used(const Types::Uid& uid) { run(*module_usage_table, uid); }
// Classes and class types have no table of their own: their callbacks are looked up among those of
// types.
void mark_class_used(const Types::Uid& uid) { run(*type_usage_table, uid); }
void mark_cltype_used(const Types::Uid& uid) { run(*type_usage_table, uid); }
// Uses of module types are not tracked.
void mark_modtype_used(const Types::Uid&) {}

namespace {
// Constructor callbacks also receive the kind of usage, so a watcher can tell one sort of use from
// another. Ordinary and extension constructors share this table.
void run_constructor(constructor_usage usage, const Types::Uid& uid) {
  if (const auto* f = constructor_usage_table->find_opt(uid)) (*f)(usage);
}
void run_label(label_usage usage, const Types::Uid& uid) {
  if (const auto* f = label_usage_table->find_opt(uid)) (*f)(usage);
}
}  // namespace

void mark_constructor_used(constructor_usage usage, const Types::constructor_declaration* cd) {
  run_constructor(usage, cd->cd_uid);
}
void mark_extension_used(constructor_usage usage, const Types::extension_constructor* ext) {
  run_constructor(usage, ext->ext_uid);
}
void mark_label_used(label_usage usage, const Types::label_declaration* ld) {
  run_label(usage, ld->ld_uid);
}

// A path that is no longer bound in env is not an error here: there is nothing to mark. Only the
// look-up sits inside the try, so a Not_found raised by a usage callback is not swallowed.
void mark_type_path_used(const t* env, const Path::t* path) {
  const Types::Uid* uid = nullptr;
  try {
    uid = &find_type_data(path, env)->declaration->type_uid;
  } catch (const Not_found&) {
    return;
  }
  mark_type_used(*uid);
}

// Using a constructor also counts as a use of the type it belongs to, found again through its path
// in env.
void mark_constructor_description_used(constructor_usage usage, const t* env,
                                       const Types::constructor_description* cstr) {
  mark_type_path_used(env, Btype::cstr_type_path(cstr));
  run_constructor(usage, cstr->cdesc_uid);
}

void mark_label_description_used(label_usage usage, const t* env,
                                 const Types::label_description* lbl) {
  // A label description does not carry its type's path directly; it is read off the result type,
  // which must be a type constructor.
  const auto* c = dyn_as<Types::Tconstr>(Types::get_desc(lbl->ldesc_res));
  TAVIK_ASSERT(c != nullptr);
  mark_type_path_used(env, c->path);
  run_label(usage, lbl->ldesc_uid);
}

// Registers the callback alone, without chaining to an earlier one as set_type_used_callback does.
void set_value_used_callback(const Types::value_description* vd, std::function<void()> callback) {
  value_usage_table->add(vd->val_uid, std::move(callback));
}

// Adds a watcher on top of the existing one. After registering w1 and then w2, marking the type
// calls w2 with a function that calls w1 with a no-op; each wrapper decides whether and when the
// older callback runs.
void set_type_used_callback(const Types::type_declaration* td,
                            std::function<void(std::function<void()>)> wrapper) {
  if (!Shape::Uid::for_actual_declaration(td->type_uid)) return;
  std::function<void()> old = [] {};
  // Copied out of the table because the entry is replaced just below while the new closure still
  // needs the old callback.
  if (const std::function<void()>* f = type_usage_table->find_opt(td->type_uid)) old = *f;
  type_usage_table->replace(td->type_uid,
                            [wrapper = std::move(wrapper), old] { wrapper(old); });
}

// ---- Uses ----

namespace {
// Alerts come from attributes only: without any, the path's name (a new text) is not built.
void check_alerts(const Location::t& loc, const Parsetree::attributes& attrs, const Path::t* path) {
  if (!attrs.empty()) Builtin_attributes::check_alerts(loc, attrs, Path::name(path));
}
}  // namespace

// In this and the following functions, a false use makes the call do nothing, so a look-up can
// probe without marking or alerting.
void use_value(bool use, const Location::t& loc, const Path::t* path, const value_data* vda) {
  if (!use) return;
  mark_value_used(vda->description->val_uid);
  check_alerts(loc, vda->description->val_attributes, path);
}

void use_type(bool use, const Location::t& loc, const Path::t* path, const type_data* tda) {
  if (!use) return;
  mark_type_used(tda->declaration->type_uid);
  check_alerts(loc, tda->declaration->type_attributes, path);
}

// Only alerts are checked, as module types have no usage to mark. The two overloads differ in the
// form of declaration they read the attributes from.
void use_modtype(bool use, const Location::t& loc, const Path::t* path,
                 const Types::modtype_declaration* mtd) {
  if (!use) return;
  check_alerts(loc, mtd->mtd_attributes, path);
}

void use_modtype(bool use, const Location::t& loc, const Path::t* path,
                 const Subst::lazy_modtype_declaration* mtd) {
  if (!use) return;
  check_alerts(loc, mtd->mtdl_attributes, path);
}

void use_class(bool use, const Location::t& loc, const Path::t* path, const class_data* clda) {
  if (!use) return;
  mark_class_used(clda->declaration->cty_uid);
  check_alerts(loc, clda->declaration->cty_attributes, path);
}

void use_cltype(bool use, const Location::t& loc, const Path::t* path,
                const Types::class_type_declaration* cltd) {
  if (!use) return;
  mark_cltype_used(cltd->clty_uid);
  check_alerts(loc, cltd->clty_attributes, path);
}

// Module alerts are read from the components rather than from attributes. An alert with text
// prints as "module M" followed by the text on a new line; one without text prints the first part
// only.
void use_module(bool use, const Location::t& loc, const Path::t* path, const module_data* mda) {
  if (!use) return;
  mark_module_used(mda->components->uid);
  for (const auto& [kind, message] : mda->components->alerts)
    Location::alert(kind.str(), loc,
                    "module " + Path::name(path) +
                        (message.empty() ? std::string() : "\n" + message.str()));
}

void use_label(bool use, const Location::t& loc, label_usage usage, const t* env,
               const Types::label_description* lbl) {
  if (!use) return;
  mark_label_description_used(usage, env, lbl);
  Builtin_attributes::check_alerts(loc, lbl->ldesc_attributes, lbl->ldesc_name.view());
  // A usage that mutates the field gets a further check on the same attributes, for fields whose
  // mutation is deprecated while reading them is not.
  if (is_mutating_label_usage(usage))
    Builtin_attributes::check_deprecated_mutable(loc, lbl->ldesc_attributes,
                                                 lbl->ldesc_name.view());
}

void use_constructor_desc(bool use, const Location::t& loc, constructor_usage usage,
                          const t* env, const Types::constructor_description* cstr) {
  if (!use) return;
  mark_constructor_description_used(usage, env, cstr);
  Builtin_attributes::check_alerts(loc, cstr->cdesc_attributes, cstr->cdesc_name.view());
}

void use_constructor(bool use, const Location::t& loc, constructor_usage usage, const t* env,
                     const constructor_data* cda) {
  use_constructor_desc(use, loc, usage, env, cda->description);
}

}  // namespace tavik::Env
