// The foundation of the type algebra: binding levels and scopes, new nodes at the current
// level, the unification modes and GADT tracing, small tests on paths and declarations, the
// module's forward references and its start-up.
//
// A definition is typed between begin_def and end_def: nodes made inside get the raised level,
// and those still above the restored level afterwards may be generalised. Scopes of type
// constructors come from the same counter (create_scope).
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <type_traits>
#include <utility>
#include <variant>
#include <vector>

#include "tavik/typing/algebra/ctype_failures.h"
#include "tavik/typing/types/types.h"
#include "tavik/utils/local_store.h"

namespace tavik {
namespace Path {
struct t;
}
namespace Longident {
struct t;
}
namespace Types {
struct type_declaration;
}
namespace Btype::Node_pairs {
struct t;
}
}  // namespace tavik

namespace tavik::Ctype {

// ---- Levels (registered with the resettable store) ----

// The level of new nodes.
extern Local_store::cell<int> current_level;
// The level to which variables that must stay non-generalisable are lowered.
extern Local_store::cell<int> nongen_level;
// The level of new_global_var.
extern Local_store::cell<int> global_level;
// (current, nongen) pairs pushed by the begin_ operations, newest last.
extern Local_store::cell<std::vector<std::pair<int, int>>> saved_levels;

// All of the level state.
struct levels {
  int current_level;
  int nongen_level;
  int global_level;
  std::vector<std::pair<int, int>> saved_level;
};

// current := nongen := level.
void init_def(int level);
// Push; current + 1; nongen := current.
void begin_def();
// Push; current + 1; nongen unchanged.
void begin_class_def();
// Push; nongen := current.
void raise_nongen_level();
// Pops the newest pair back into current and nongen; Failure "hd" on an empty stack.
void end_def();
// current + 1 and nongen := current, with nothing pushed; the new level, a fresh scope.
int create_scope();
int get_current_level();
levels save_levels();
void set_levels(const levels& l);
// global := current + 1.
void reset_global_level();
// global := current; the global level it had before.
int increase_global_level();
void restore_global_level(int level);

// The current level set for a while; back on every exit.
class level_scope {
 public:
  explicit level_scope(int level) : saved_(*current_level) { *current_level = level; }
  ~level_scope() { *current_level = saved_; }
  level_scope(const level_scope&) = delete;
  level_scope& operator=(const level_scope&) = delete;

 private:
  int saved_;
};

// Where a failure of the typers stops: the definition levels entered after it was made
// (begin_def, begin_class_def, raise_nongen_level) whose end_def a raise skipped are left when it
// goes, as those end_defs would have left them, so that the caller and the units after it start
// from the levels they had. Balanced work leaves nothing to do, and what create_scope moved stays.
// GADT tracing, which a raise also leaves switched on, is back as it was when the guard goes by
// an exception (on a normal exit it is left as the unit's own work left it).
class definitions_guard {
 public:
  definitions_guard();
  ~definitions_guard();
  definitions_guard(const definitions_guard&) = delete;
  definitions_guard& operator=(const definitions_guard&) = delete;

 private:
  size_t depth_;
  int exceptions_;
  bool tracing_;
};

// ---- New nodes ----

// At the current level, scope 0.
type_expr* newty(const Types::type_desc* desc);
type_expr* new_scoped_ty(int scope, const Types::type_desc* desc);
type_expr* newvar(std::optional<interned_string> name = std::nullopt);
type_expr* newvar2(int level, std::optional<interned_string> name = std::nullopt);
// At the global level.
type_expr* new_global_var(std::optional<interned_string> name = std::nullopt);
// An unnamed variable whose description is set later (Types::Writable_node::set_stub_desc).
type_expr* newstub(int scope);
// With a fresh empty name cell.
type_expr* newobj(type_expr* fields);
// With a fresh empty abbreviation memo.
type_expr* newconstr(const Path::t* path, arena_list<type_expr*> args);
// The empty tuple, level 0: a placeholder type made once at start-up.
extern type_expr* dummy_type;

// ---- Modes and GADT tracing (plain cells, not in the resettable store) ----

// Whether unification records the instances of local type equations.
extern bool trace_gadt_instances;

enum class unification_mode_t : uint8_t { Expression, Pattern };
extern unification_mode_t unification_mode;

struct Forbidden {};
// The unifier adds the pairs it equated to the caller's table.
struct Allowed {
  Btype::Node_pairs::t* equated_types;
};
using equation_generation_t = std::variant<Forbidden, Allowed>;
extern equation_generation_t equation_generation;

extern bool assume_injective_flag;
extern bool allow_recursive_equations_flag;

// The memo shared by the expansions of constant abbreviations (proper_abbrevs).
extern Types::abbrev_memo_cell* simple_abbrevs;
// The environment the memos are valid for; the empty one at start-up.
extern const Env::t* abbrev_memo_env;

// When tracing is off and env has local constraints: tracing on, every memo emptied, true.
bool check_trace_gadt_instances(const Env::t* env);
// Tracing off when b.
void reset_trace_gadt_instances(bool b);
// f() with tracing switched on for env if needed and back off after; when f raises, tracing
// stays as it was set.
template <class F>
decltype(auto) wrap_trace_gadt_instances(const Env::t* env, F&& f) {
  bool b = check_trace_gadt_instances(env);
  if constexpr (std::is_void_v<std::invoke_result_t<F>>) {
    f();
    reset_trace_gadt_instances(b);
  } else {
    auto r = f();
    reset_trace_gadt_instances(b);
    return r;
  }
}

bool can_generate_equations();

namespace detail {
// Sets the pattern mode and its three settings; puts the four cells back when it goes.
class pattern_mode {
 public:
  pattern_mode(equation_generation_t generate, bool injective, bool allow_recursive);
  ~pattern_mode();
  pattern_mode(const pattern_mode&) = delete;
  pattern_mode& operator=(const pattern_mode&) = delete;

 private:
  unification_mode_t mode_;
  equation_generation_t generate_;
  bool injective_, allow_recursive_;
};
}  // namespace detail

// f() in pattern mode with these settings; the previous ones come back when f returns or raises.
template <class F>
decltype(auto) set_mode_pattern(equation_generation_t generate, bool injective,
                                bool allow_recursive, F&& f) {
  detail::pattern_mode scope(generate, injective, allow_recursive);
  return f();
}

// The memo an expansion of path(args) uses: the node's own unless the application is constant
// and shared memos are allowed (no tracing, not principal, not an object abbreviation).
Types::abbrev_memo_cell* proper_abbrevs(const Path::t* path, arena_list<type_expr*> args,
                                        Types::abbrev_memo_cell* abbrev);

// ---- Small tests ----

// The last name begins with '#'; an assertion fails on a functor application.
bool is_object_type(const Path::t* path);
// A single identifier.
bool in_current_module(const Path::t* path);
// A single identifier the initial environment knows as a type.
bool in_pervasives(const Path::t* path);
// Not abstract.
bool is_datatype(const Types::type_declaration* decl);

// ---- Forward references (placeholders fail an internal assertion) ----

// Expansion of one abbreviation, undone on failure; none when it cannot expand. Filled by this
// module once expansion exists.
extern std::optional<type_expr*> (*try_expand_safe_ref)(const Env::t* env, type_expr* ty);
// The type without the identifiers; raises Nondep_cannot_erase. Filled by this module.
extern type_expr* (*nondep_type_ref)(const Env::t* env, std::span<const Ident::t* const> ids,
                                     type_expr* ty);
// Unification of a variable with a type; raises Unify. Filled by this module.
extern void (*unify_var_ref)(const Env::t* env, type_expr* t1, type_expr* t2);
// Whether the first package type is a subtype of the second with no coercion; filled by module
// typing.
using package_constraints = arena_list<std::pair<const Longident::t*, type_expr*>>;
extern bool (*package_subtype_ref)(const Env::t* env, const Path::t* p1,
                                   package_constraints constraints1, const Path::t* p2,
                                   package_constraints constraints2);

// ---- Start-up (typing/algebra/ctype.cpp runs every cluster's part in order) ----

// Registers the report of Tags and the level cells, makes the shared memo and dummy_type, sets
// the modes and the closedness cells.
void init();
// Back to the state after start-up: modes, tracing, memos, the closedness cells, the tables a
// raising check may leave filled, the levels, and the report of Tags again (the location module's
// reset drops every converter).
void reset();
// Between units: the same but the report, so that a unit starts as at start-up whatever the
// last one left (a raise past an end_def or a tracing wrapper, a table a raising check filled).
void between_units();

namespace detail {
void init_levels();
void init_modes();  // the shared memo, then reset_modes
void make_dummy_type();
void reset_modes();
}  // namespace detail

}  // namespace tavik::Ctype
