// The environment's global state: usage tables, the unit being compiled, the forward references
// to later modules with their placeholders, and start-up.
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "tavik/typing/env/env_core.h"
#include "tavik/typing/env/env_lookup.h"
#include "tavik/typing/env/env_modules.h"
#include "tavik/typing/env/env_normalize.h"
#include "tavik/typing/env/persistent_env.h"
#include "tavik/typing/types/typing_arena.h"
#include "tavik/utils/exn.h"

namespace tavik::Env {

// Holds the mutable state that the rest of the environment code shares: usage tables and loaded
// units in Local_store cells, the current unit's name, and function references through which
// earlier modules call later ones. init() fills the cells and puts asserting placeholders in the
// references, so it comes before any use and before other modules install their functions. Work on
// another unit can be bracketed by set_aside_unit_state(), which leaves fresh state behind, and
// restore_unit_state(), which puts the old state back.
Local_store::cell<uid_table<std::function<void()>>> value_usage_table;
Local_store::cell<uid_table<std::function<void()>>> type_usage_table;
Local_store::cell<uid_table<std::function<void()>>> module_usage_table;
Local_store::cell<uid_locations_table> uid_locations;
Local_store::cell<uid_table<std::function<void(constructor_usage)>>> constructor_usage_table;
Local_store::cell<uid_table<std::function<void(label_usage)>>> label_usage_table;
Local_store::cell<std::vector<const Ident::t*>> required_globals;
Local_store::cell<const t*> last_env;
Local_store::cell<const t*> last_reduced_env;

namespace {
Local_store::cell<Persistent_env::t<const module_data*>> persistent_store;
}  // namespace

// Gives the store itself, not a copy: set_aside_unit_state() exchanges the contents in place, so a
// reference obtained earlier then sees the empty store.
Persistent_env::t<const module_data*>& persistent_env() { return *persistent_store; }

namespace {

std::string current_unit;
interned_string current_unit_interned;  // the same, interned once: every uid holds it

// The placeholders: a call before the filler's start-up is a programming error.
template <class R, class... A>
std::function<R(A...)> placeholder(std::function<R(A...)>*) {
  return [](A...) -> R { assert_failure(__FILE__, __LINE__); };
}
template <class F>
void put_placeholder(F& cell) {
  cell = placeholder(&cell);
}

// The two component references are raw function pointers, not std::function cells, so each needs a
// plain function of exactly its signature.
components_result maker_placeholder(const components_maker*) {
  assert_failure(__FILE__, __LINE__);
}
const module_components* functor_appl_placeholder(const Location::t&, const Path::t*,
                                                  const functor_components*, const Path::t*,
                                                  const t*) {
  assert_failure(__FILE__, __LINE__);
}

// A named function of the size, so that init() can hand it to Local_store::s_table as the maker of
// a table.
template <class V>
uid_table<V> new_uid_table(size_t size) {
  return uid_table<V>(size);
}

}  // namespace

decltype(check_functor_application_ref) check_functor_application_ref;
decltype(check_well_formed_module_ref) check_well_formed_module_ref;
decltype(add_delayed_check_ref) add_delayed_check_ref;
decltype(strengthen_ref) strengthen_ref;
decltype(same_constr_ref) same_constr_ref;
decltype(print_longident_ref) print_longident_ref;
decltype(print_path_ref) print_path_ref;
// These two point at their placeholders from static initialization on, so even a call before
// init() reaches an assertion and not a null pointer. The std::function references above are empty
// until init() runs.
components_result (*components_of_module_maker_ref)(const components_maker*) = maker_placeholder;
const module_components* (*components_of_functor_appl_ref)(const Location::t&, const Path::t*,
                                                           const functor_components*,
                                                           const Path::t*, const t*) =
    functor_appl_placeholder;

namespace Current_unit {
const std::string& get() { return current_unit; }
// Both forms change together; assigning only one would make name() disagree with get() and is().
void set(std::string_view name) {
  current_unit = name;
  current_unit_interned = interned_string(name);
}
interned_string name() { return current_unit_interned; }
bool is(std::string_view name) { return current_unit == name; }
// The name alone does not decide: while Foo is being compiled, a local module also called Foo is
// not persistent and gives false.
bool is_ident(const Ident::t* id) { return Ident::persistent(id) && is(Ident::name(id).view()); }
// Only a bare identifier can be the unit. A path such as Foo.Bar gives false even when Foo is
// current.
bool is_path(const Path::t* p) {
  const auto* i = dyn_as<Path::Path_ident>(p);
  return i && is_ident(i->ident);
}
}  // namespace Current_unit

// What set_aside_unit_state() takes out of the globals. Fields stay in the order of its designated
// initializers, as the language requires. The two environments are plain pointers that deleting
// this record does not free. The function references and pending iterations are not part of it.
struct unit_state {
  Persistent_env::t<const module_data*> loaded;
  uid_table<std::function<void()>> values, types, modules;
  uid_locations_table locations;
  uid_table<std::function<void(constructor_usage)>> constructors;
  uid_table<std::function<void(label_usage)>> labels;
  std::vector<const Ident::t*> required;
  const t* last;
  const t* last_reduced;
  std::string name;
};

// Defined where unit_state is complete, so holders of a saved state need only its declaration.
void unit_state_deleter::operator()(unit_state* s) const { delete s; }

// Each exchange moves the old value out and leaves what init() would have put there, such as a new
// table of size 16. The cells must therefore have been set up already.
saved_unit_state set_aside_unit_state() {
  saved_unit_state s(new unit_state{
      .loaded = std::exchange(*persistent_store, Persistent_env::empty<const module_data*>()),
      .values = std::exchange(*value_usage_table, new_uid_table<std::function<void()>>(16)),
      .types = std::exchange(*type_usage_table, new_uid_table<std::function<void()>>(16)),
      .modules = std::exchange(*module_usage_table, new_uid_table<std::function<void()>>(16)),
      .locations = std::exchange(*uid_locations, uid_locations_table(16)),
      .constructors = std::exchange(*constructor_usage_table,
                                    new_uid_table<std::function<void(constructor_usage)>>(16)),
      .labels =
          std::exchange(*label_usage_table, new_uid_table<std::function<void(label_usage)>>(16)),
      .required = std::exchange(*required_globals, {}),
      .last = std::exchange(*last_env, empty()),
      .last_reduced = std::exchange(*last_reduced_env, empty()),
      .name = current_unit});
  // Comes after the record is built, since .name copies current_unit; clearing it first would save
  // an empty name.
  Current_unit::set("");
  return s;
}

// Takes the saved state by value, so it is used up by the call. Whatever the globals held for the
// unit in between is overwritten, not merged.
void restore_unit_state(saved_unit_state s) {
  *persistent_store = std::move(s->loaded);
  *value_usage_table = std::move(s->values);
  *type_usage_table = std::move(s->types);
  *module_usage_table = std::move(s->modules);
  *uid_locations = std::move(s->locations);
  *constructor_usage_table = std::move(s->constructors);
  *label_usage_table = std::move(s->labels);
  *required_globals = std::move(s->required);
  *last_env = s->last;
  *last_reduced_env = s->last_reduced;
  // Goes through set() so that the interned form, which the record does not keep, is made again
  // from the name.
  Current_unit::set(s->name);
}

// Overwrites the function references, so modules that fill them must do so after this call.
void init() {
  put_placeholder(add_delayed_check_ref);
  Local_store::s_table(value_usage_table, new_uid_table<std::function<void()>>, 16);
  Local_store::s_table(type_usage_table, new_uid_table<std::function<void()>>, 16);
  Local_store::s_table(module_usage_table, new_uid_table<std::function<void()>>, 16);
  Local_store::s_table(
      uid_locations, [](size_t size) { return uid_locations_table(size); }, 16);
  Local_store::s_table(constructor_usage_table,
                       new_uid_table<std::function<void(constructor_usage)>>, 16);
  Local_store::s_table(label_usage_table, new_uid_table<std::function<void(label_usage)>>, 16);
  put_placeholder(same_constr_ref);
  put_placeholder(check_well_formed_module_ref);
  components_of_module_maker_ref = maker_placeholder;
  components_of_functor_appl_ref = functor_appl_placeholder;
  put_placeholder(check_functor_application_ref);
  put_placeholder(strengthen_ref);
  current_unit.clear();
  current_unit_interned = interned_string();
  Local_store::s_table(
      persistent_store,
      [](size_t) { return Persistent_env::empty<const module_data*>(); }, 0);
  Local_store::s_ref(required_globals, {});
  reset_pending_iterations();
  // The real functions replace the placeholders set above before the initial environments are
  // built.
  components_of_functor_appl_ref = components_of_functor_appl;
  components_of_module_maker_ref = components_of_module_maker;
  build_initial_environments();
  // Both cells start from empty(), read only after build_initial_environments() has run.
  Local_store::s_ref(last_env, empty());
  Local_store::s_ref(last_reduced_env, empty());
  // The reduced form's cache compares addresses, and the attempts of a search reuse theirs.
  Typing_arena::watch_attempts({.mark = [] { return uint64_t{0}; },
                                .forget = [](uint64_t, const Arena::region& r) {
                                  // The two are dropped as a pair even if only one lies in the
                                  // region: with last_env outside it and last_reduced_env inside,
                                  // keeping last_env would let a later address match lead to a
                                  // reduced form whose memory was given back.
                                  if (r.holds(*last_env) || r.holds(*last_reduced_env)) {
                                    *last_env = empty();
                                    *last_reduced_env = empty();
                                  }
                                }});
  put_placeholder(print_longident_ref);
  put_placeholder(print_path_ref);
  register_error_report();
}

// The registry of error reports is emptied by the location module's reset: register again.
void reset() {
  // Clears both forms of the name, as set() changes both. The cells and the function references
  // are left as they are here.
  current_unit.clear();
  current_unit_interned = interned_string();
  reset_pending_iterations();
  register_error_report();
}

}  // namespace tavik::Env
