// The environment's own operations on its data and its global state (part of `Env`): usage
// records and tables, shadowing checks, flags, the unit being compiled, the seven forward
// references to later modules, and the module's constants.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "tavik/typing/env/env_errors.h"
#include "tavik/typing/env/env_types.h"
#include "tavik/typing/types/shape_uid.h"
#include "tavik/utils/local_store.h"
#include "tavik/utils/warnings.h"

namespace tavik {
namespace Longident {
struct t;
}
namespace Format {
class formatter;
}
}  // namespace tavik

namespace tavik::Env {

// ---- Building in the current arena (the environment's own sources) ----

namespace detail {
inline Arena& arena() { return Typing_arena::current(); }
template <class T>
const T* mk(T x) {
  return arena().make<T>(std::move(x));
}
// A copy of env, for the caller to change before it is shared.
inline t* copy_env(const t* env) { return arena().make<t>(*env); }
// e's rare tables made its own (a copy), for the caller to change before e is shared.
inline rare_tables* own_rare(t* e) {
  rare_tables* r = arena().make<rare_tables>(*e->rare);
  e->rare = r;
  return r;
}
// Gives e these constraints and flags, copying its rare tables only when that changes them (an
// environment without either keeps sharing the empty tables).
inline void set_constraints_and_flags(t* e, const constraints_map& constraints, int flags) {
  if (constraints.bindings.empty() && e->rare->local_constraints.bindings.empty() &&
      flags == e->rare->flags)
    return;
  rare_tables* r = own_rare(e);
  r->local_constraints = constraints;
  r->flags = flags;
}
}  // namespace detail

// ---- Constants ----

// No bindings, no layers, Summary_empty, no constraints, flags 0.
const t* empty();
// The structure with every map empty: the components of modules that have none.
const structure_components* empty_structure();

// ---- Summaries ----

// The entry with f applied to its previous summary; Summary_empty as it is.
const summary* map_summary(const std::function<const summary*(const summary*)>& f,
                           const summary* s);
// The entry of kind C on `previous`, in the current arena.
template <class C>
const summary* make_summary(C c) {
  return Typing_arena::current().make<C>(std::move(c));
}
// The summary an entry is built on; null for Summary_empty.
const summary* previous_summary(const summary* s);

// ---- Usage records ----

void add_constructor_usage(constructor_usage_flags& cu, constructor_usage usage);
void add_label_usage(label_usage_flags& lu, label_usage usage);
constructor_usage_flags constructor_usages();
label_usage_flags label_usages();
std::optional<Warnings::constructor_usage> constructor_usage_complaint(
    bool rebind, Asttypes::private_flag priv, const constructor_usage_flags& cu);
std::optional<Warnings::field_usage> label_usage_complaint(Asttypes::private_flag priv,
                                                           Asttypes::mutable_flag mut,
                                                           const label_usage_flags& lu);
bool is_mutating_label_usage(label_usage usage);

// ---- Usage tables: declaration uid to the callback its use runs ----

template <class V>
using uid_table = Shape::Uid::Tbl::t<V>;
extern Local_store::cell<uid_table<std::function<void()>>> value_usage_table;
// Types, classes and class types.
extern Local_store::cell<uid_table<std::function<void()>>> type_usage_table;
extern Local_store::cell<uid_table<std::function<void()>>> module_usage_table;

// Declaration uid to location, in registration order. A unit registers every declaration and
// is seldom asked, so registering only appends; the index that answers `find` is brought up to
// date by the first find after registrations. A later binding of a uid hides an earlier one, as
// in the language's hash table.
class uid_locations_table {
 public:
  explicit uid_locations_table(size_t size) : index_(size) { bindings_.reserve(size); }
  void add(const Types::Uid& uid, const Location::t& loc) { bindings_.emplace_back(uid, loc); }
  // The newest binding's location, or null.
  const Location::t* find_opt(const Types::Uid& uid) const;
  // The same; Not_found when unbound.
  const Location::t& find(const Types::Uid& uid) const;
  // The number of bindings, hidden ones included.
  size_t length() const { return bindings_.size(); }
  // Every binding, oldest first.
  const std::vector<std::pair<Types::Uid, Location::t>>& bindings() const { return bindings_; }
  // Keeps the memory for the next unit.
  void clear();

 private:
  std::vector<std::pair<Types::Uid, Location::t>> bindings_;
  mutable uid_table<size_t> index_;  // the position in bindings_ of each uid's newest binding
  mutable size_t indexed_ = 0;       // bindings_ below this are in index_
};
extern Local_store::cell<uid_locations_table> uid_locations;
// Constructors and extension constructors.
extern Local_store::cell<uid_table<std::function<void(constructor_usage)>>>
    constructor_usage_table;
extern Local_store::cell<uid_table<std::function<void(label_usage)>>> label_usage_table;

// The compilation units the code being compiled needs at run time, newest first.
extern Local_store::cell<std::vector<const Ident::t*>> required_globals;
// The last environment given to `keep_only_summary`, and its reduced form.
extern Local_store::cell<const t*> last_env;
extern Local_store::cell<const t*> last_reduced_env;

void register_uid(const Types::Uid& uid, const Location::t& loc);
const uid_locations_table& get_uid_to_loc_tbl();

// ---- Small questions ----

// The kind of component an open shadows ("value", "type", "module", ...), when it matters.
std::optional<std::string> check_shadowing(const t* env, const shadowing_report& report);
const t* in_signature(bool b, const t* env);
bool is_in_signature(const t* env);
bool has_local_constraints(const t* env);
bool is_ident(const Path::t* p);
// An extension constructor (its tag is an extension tag).
bool is_ext(const constructor_data* cda);
// An extension constructor whose extension path is a single identifier.
bool is_local_ext(const constructor_data* cda);
// The identifiers bound locally in env2 and not in env1: values, local extension constructors,
// modules, classes.
std::vector<const Ident::t*> diff(const t* env1, const t* env2);
// A module declaration of type mty: no attributes, no location, the internal uid.
const Types::module_declaration* md(const Types::module_type* mty);
void print_address(Format::formatter& ppf, const address* a);

// ---- Modules by name, with compilation units not loaded yet ----

using module_table = Name_table::t<module_entry, const module_data*>;
// Not_found when nothing is bound; a unit other than the current one is Module_persistent.
module_entry find_same_module(const Ident::t* id, const module_table& tbl);
std::optional<module_entry> find_same_module_opt(const Ident::t* id, const module_table& tbl);
// An unbound name other than the current unit's is the unit of that name, not loaded yet.
Name_table::found<module_entry> find_name_module(bool mark, std::string_view name,
                                                 const module_table& tbl);
std::optional<Name_table::found<module_entry>> find_name_module_opt(bool mark,
                                                                    std::string_view name,
                                                                    const module_table& tbl);

// ---- The unit being compiled ----

namespace Current_unit {
const std::string& get();
void set(std::string_view name);
// The name, interned (the empty text when none).
interned_string name();
bool is(std::string_view name);
// A global identifier of the current unit's name.
bool is_ident(const Ident::t* id);
// A single identifier for which is_ident holds.
bool is_path(const Path::t* p);
}  // namespace Current_unit

namespace detail {
inline interned_string current_unit_name() { return Current_unit::name(); }
}  // namespace detail

// What the environment keeps for the unit being typed: the units it loaded (with what was made
// of them), the tables of uses and locations of its declarations, the globals it requires, its
// name and the reduced form's cache. A unit started from another's continuation sets up its own:
// the outer unit's are put aside meanwhile, and back once it ends.
struct unit_state;
struct unit_state_deleter {
  void operator()(unit_state* s) const;
};
using saved_unit_state = std::unique_ptr<unit_state, unit_state_deleter>;
// Moves the current unit's state out, leaving that of no unit.
saved_unit_state set_aside_unit_state();
// Puts a state set aside back in place of the current one, which is dropped.
void restore_unit_state(saved_unit_state s);

// ---- Forward references, filled by later modules' start-up ----

extern std::function<void(bool errors, const Location::t& loc, const Longident::t* lid,
                          const Path::t* f_path,
                          const std::vector<std::pair<const Path::t*, const Types::module_type*>>&
                              args,
                          const Path::t* arg_path, const Types::module_type* arg_mty,
                          const Types::module_type* param_mty, const t* env)>
    check_functor_application_ref;
extern std::function<void(const t* env, const Location::t& loc, const std::string& context,
                          const Types::module_type* mty)>
    check_well_formed_module_ref;
extern std::function<void(std::function<void()> check)> add_delayed_check_ref;
extern std::function<const Subst::lazy_module_type*(bool aliasable, const t* env,
                                                    const Subst::lazy_module_type* mty,
                                                    const Path::t* p)>
    strengthen_ref;
extern std::function<bool(const t* env, Types::type_expr* t1, Types::type_expr* t2)>
    same_constr_ref;
extern std::function<void(Format::formatter& ppf, const Longident::t* lid)> print_longident_ref;
extern std::function<void(Format::formatter& ppf, const Path::t* p)> print_path_ref;

// The component builders, reached through these cells by the lookups and lazy components.
extern components_result (*components_of_module_maker_ref)(const components_maker* cm);
extern const module_components* (*components_of_functor_appl_ref)(
    const Location::t& loc, const Path::t* f_path, const functor_components* f_comp,
    const Path::t* arg, const t* env);

// ---- Start-up ----

// Start-up: the cells, placeholders and constants, the error converter.
void init();
// What the resettable store does not hold: the current unit's name, the pending iterations.
void reset();

}  // namespace tavik::Env
