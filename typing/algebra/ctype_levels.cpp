/*
 * Keeps the level counters of the typer and its global modes, and makes type nodes whose level is
 * mostly read from those counters. The begin and end operations treat saved_levels as a stack, and
 * definitions_guard cuts that stack back to a known depth when an end was skipped. The modes are
 * plain globals, and some of them decide whether proper_abbrevs may hand out the shared memo.
 * Operations of other modules are reached through function pointers that start as asserting
 * placeholders. The level cells must be set before make_dummy_type, which reads them.
 */
#include "tavik/typing/algebra/ctype_levels.h"

#include <exception>

#include "tavik/typing/algebra/ctype_env.h"
#include "tavik/typing/env/env_core.h"
#include "tavik/typing/types/btype.h"
#include "tavik/typing/types/path.h"
#include "tavik/typing/types/types_decls.h"
#include "tavik/utils/clflags.h"
#include "tavik/utils/exn.h"

namespace tavik::Ctype {

using namespace Types;

// ---- Levels ----

Local_store::cell<int> current_level;
Local_store::cell<int> nongen_level;
Local_store::cell<int> global_level;
// A pair holds the levels from before its push, so restoring an older pair also undoes the newer
// ones.
Local_store::cell<std::vector<std::pair<int, int>>> saved_levels;

// Leaves the saved pairs and the global level alone, so an end_def for an earlier begin_def still
// restores what that one pushed.
void init_def(int level) {
  *current_level = level;
  *nongen_level = level;
}

// From levels (0, 0) this pushes (0, 0) and gives (1, 1): nodes made from here on get level 1,
// above the 0 that end_def restores.
void begin_def() {
  saved_levels->emplace_back(*current_level, *nongen_level);
  ++*current_level;
  *nongen_level = *current_level;
}

// From (1, 1) this gives (2, 1): new nodes get level 2 while nongen_level stays outside, until
// raise_nongen_level brings it to 2. That call pushes a pair of its own, so the two together need
// two end_defs.
void begin_class_def() {
  saved_levels->emplace_back(*current_level, *nongen_level);
  ++*current_level;
}

void raise_nongen_level() {
  saved_levels->emplace_back(*current_level, *nongen_level);
  *nongen_level = *current_level;
}

void end_def() {
  std::vector<std::pair<int, int>>& stack = *saved_levels;
  // back() on an empty vector is undefined, so the check comes first; a failing call leaves the
  // levels unchanged.
  if (stack.empty()) throw tavik::Failure("hd");
  // The saved value is put back rather than one subtracted, so levels added by create_scope go
  // too: from 3, begin_def gives 4, two create_scope calls give 6, and this returns to 3.
  auto [cl, nl] = stack.back();
  stack.pop_back();
  *current_level = cl;
  *nongen_level = nl;
}

definitions_guard::definitions_guard()
    : depth_(saved_levels->size()),
      exceptions_(std::uncaught_exceptions()),
      tracing_(trace_gadt_instances) {}

definitions_guard::~definitions_guard() {
  // Compared with the count at construction rather than with zero, so a guard made while another
  // exception is already unwinding does not take a normal exit for a raise.
  if (std::uncaught_exceptions() > exceptions_) trace_gadt_instances = tracing_;
  std::vector<std::pair<int, int>>& stack = *saved_levels;
  // Balanced work stops here. Otherwise, with depth_ 1 and three pairs on the stack, stack[1] is
  // the first one pushed under the guard; its levels come back and the two newest pairs are
  // dropped.
  if (stack.size() <= depth_) return;
  // The oldest pair left open holds the levels from before all of them.
  const auto [cl, nl] = stack[depth_];
  // The pair was copied out first because resize destroys the element.
  stack.resize(depth_);
  *current_level = cl;
  *nongen_level = nl;
}

// Two calls from level 4 give scopes 5 and 6. As nothing is pushed, an end_def has no pair of this
// call to pop and takes the enclosing one.
int create_scope() {
  int level = ++*current_level;
  *nongen_level = level;
  return level;
}

int get_current_level() { return *current_level; }

// The stack is copied, so later pushes and pops do not alter the snapshot.
levels save_levels() { return {*current_level, *nongen_level, *global_level, *saved_levels}; }

// The stack is replaced as a whole: pairs pushed since the snapshot are dropped and pairs popped
// since come back.
void set_levels(const levels& l) {
  *current_level = l.current_level;
  *nongen_level = l.nongen_level;
  *global_level = l.global_level;
  *saved_levels = l.saved_level;
}

void reset_global_level() { *global_level = *current_level + 1; }

// The result is meant for restore_global_level. With current 5 and global 1, new_global_var makes
// variables at level 5 after this call, and handing back the returned 1 undoes it.
int increase_global_level() {
  int old = *global_level;
  *global_level = *current_level;
  return old;
}

void restore_global_level(int level) { *global_level = level; }

// ---- New nodes ----

type_expr* newty(const type_desc* desc) { return newty3(*current_level, 0, desc); }

type_expr* new_scoped_ty(int scope, const type_desc* desc) {
  return newty3(*current_level, scope, desc);
}

namespace {
// Descriptions are replaced, never changed: every unnamed variable may share one.
const type_desc* fresh_var_desc(std::optional<interned_string> name) {
  // A named variable gets a description of its own. Unnamed ones point at the same object, so the
  // address of a description does not identify a variable; the node does.
  return name ? make_desc(Tvar{.name = name}) : &Btype::unnamed_stub_var;
}
}  // namespace

type_expr* newvar(std::optional<interned_string> name) {
  return newty3(*current_level, 0, fresh_var_desc(name));
}

type_expr* newvar2(int level, std::optional<interned_string> name) {
  return newty3(level, 0, fresh_var_desc(name));
}

type_expr* new_global_var(std::optional<interned_string> name) {
  return newty3(*global_level, 0, fresh_var_desc(name));
}

type_expr* newstub(int scope) {
  return newty3(*current_level, scope, &Btype::unnamed_stub_var);
}

// The name cell is allocated per object, so a name stored in one does not show up in another.
type_expr* newobj(type_expr* fields) {
  auto* name = Typing_arena::current().make<object_name_cell>(std::nullopt);
  return newty3(*current_level, 0, make_desc(Tobject{.fields = fields, .name = name}));
}

type_expr* newconstr(const Path::t* path, arena_list<type_expr*> args) {
  auto* memo = Typing_arena::current().make<abbrev_memo_cell>(constant_node<Memo_empty>());
  return newty3(*current_level, 0, make_desc(Tconstr{.path = path, .args = args, .abbrev = memo}));
}

// Null until make_dummy_type has run.
type_expr* dummy_type = nullptr;

// ---- Modes and GADT tracing ----

bool trace_gadt_instances = false;
unification_mode_t unification_mode = unification_mode_t::Expression;
equation_generation_t equation_generation = Forbidden{};
bool assume_injective_flag = false;
bool allow_recursive_equations_flag = false;
abbrev_memo_cell* simple_abbrevs = nullptr;
const Env::t* abbrev_memo_env = nullptr;

// The answer is false when tracing was already on. In nested uses only the call that switched it
// on gets true, so passing the result to reset_trace_gadt_instances keeps an inner use from ending
// the outer one's tracing.
bool check_trace_gadt_instances(const Env::t* env) {
  if (trace_gadt_instances || !env_needs::has_local_constraints(env)) return false;
  trace_gadt_instances = true;
  // A memo filled while tracing was off would answer without expanding again, so memos are emptied
  // before traced work starts.
  Btype::cleanup_abbrev();
  return true;
}

void reset_trace_gadt_instances(bool b) {
  if (b) trace_gadt_instances = false;
}

bool can_generate_equations() { return std::holds_alternative<Allowed>(equation_generation); }

namespace detail {
// The initialisers save the old values before the body overwrites them, so nested scopes unwind to
// the outer settings. An Allowed value points to the caller's table, which has to outlive the
// scope.
pattern_mode::pattern_mode(equation_generation_t generate, bool injective, bool allow_recursive)
    : mode_(unification_mode),
      generate_(equation_generation),
      injective_(assume_injective_flag),
      allow_recursive_(allow_recursive_equations_flag) {
  unification_mode = unification_mode_t::Pattern;
  equation_generation = generate;
  assume_injective_flag = injective;
  allow_recursive_equations_flag = allow_recursive;
}

pattern_mode::~pattern_mode() {
  unification_mode = mode_;
  equation_generation = generate_;
  assume_injective_flag = injective_;
  allow_recursive_equations_flag = allow_recursive_;
}
}  // namespace detail

abbrev_memo_cell* proper_abbrevs(const Path::t* path, arena_list<type_expr*> args,
                                 abbrev_memo_cell* abbrev) {
  // is_object_type comes last because it asserts on a functor application, and the earlier tests
  // can settle the matter without it. A constant t outside tracing and principal mode gets
  // simple_abbrevs, while int list keeps its own memo.
  if (!args.empty() || trace_gadt_instances || Clflags::principal || is_object_type(path))
    return abbrev;
  return simple_abbrevs;
}

// ---- Small tests ----

bool is_object_type(const Path::t* path) {
  std::string_view name;
  switch (path->kind) {
    case Path::Path_ident::kind_v: name = as<Path::Path_ident>(path)->ident->name; break;
    // Only the last component counts, so M.#c is an object type path.
    case Path::Path_dot::kind_v: name = as<Path::Path_dot>(path)->name; break;
    case Path::Path_apply::kind_v: TAVIK_ASSERT(false);
  }
  // An empty name (never made by the parser) is not an object abbreviation.
  return !name.empty() && name[0] == '#';
}

bool in_current_module(const Path::t* path) { return path->kind == Path::Path_ident::kind_v; }

// A dotted path is turned down before the lookup, and a null declaration counts as no.
bool in_pervasives(const Path::t* path) {
  return in_current_module(path) &&
         env_needs::find_type(path, env_needs::initial_env()) != nullptr;
}

// The kind alone decides: an abbreviation with an abstract kind is not a datatype, whatever its
// manifest.
bool is_datatype(const type_declaration* decl) {
  return decl->type_kind->kind != Type_abstract::kind_v;
}

// ---- Forward references ----

namespace {
// These stand in until the real functions are assigned, so that a call made too early stops at the
// assertion; the returns after it only complete the signatures.
std::optional<type_expr*> try_expand_safe_placeholder(const Env::t*, type_expr*) {
  TAVIK_ASSERT(false);
  return std::nullopt;
}
type_expr* nondep_type_placeholder(const Env::t*, std::span<const Ident::t* const>, type_expr*) {
  TAVIK_ASSERT(false);
  return nullptr;
}
void unify_var_placeholder(const Env::t*, type_expr*, type_expr*) { TAVIK_ASSERT(false); }
bool package_subtype_placeholder(const Env::t*, const Path::t*, package_constraints,
                                 const Path::t*, package_constraints) {
  TAVIK_ASSERT(false);
  return false;
}
}  // namespace

// Initialised with constant addresses, so the placeholders are in place before any dynamic
// initialiser runs.
std::optional<type_expr*> (*try_expand_safe_ref)(const Env::t*, type_expr*) =
    try_expand_safe_placeholder;
type_expr* (*nondep_type_ref)(const Env::t*, std::span<const Ident::t* const>, type_expr*) =
    nondep_type_placeholder;
void (*unify_var_ref)(const Env::t*, type_expr*, type_expr*) = unify_var_placeholder;
bool (*package_subtype_ref)(const Env::t*, const Path::t*, package_constraints, const Path::t*,
                            package_constraints) = package_subtype_placeholder;

// ---- The environment's operations, until it exists ----

namespace env_needs {
namespace {
bool has_local_constraints_placeholder(const Env::t*) {
  TAVIK_ASSERT(false);
  return false;
}
const Env::t* initial_env_placeholder() {
  TAVIK_ASSERT(false);
  return nullptr;
}
const type_declaration* find_type_placeholder(const Path::t*, const Env::t*) {
  TAVIK_ASSERT(false);
  return nullptr;
}
std::optional<type_expansion> find_type_expansion_placeholder(const Path::t*, const Env::t*) {
  TAVIK_ASSERT(false);
  return std::nullopt;
}
const Path::t* normalize_type_path_placeholder(const Env::t*, const Path::t*) {
  TAVIK_ASSERT(false);
  return nullptr;
}
std::pair<const Ident::t*, const Env::t*> enter_type_placeholder(std::string_view,
                                                                 const type_declaration*,
                                                                 const Env::t*, int) {
  TAVIK_ASSERT(false);
  return {};
}
interned_string get_unit_name_placeholder() {
  TAVIK_ASSERT(false);
  return interned_string("");
}
const modtype_declaration* find_modtype_placeholder(const Path::t*, const Env::t*) {
  TAVIK_ASSERT(false);
  return nullptr;
}
const Path::t* normalize_module_path_placeholder(const Env::t*, const Path::t*) {
  TAVIK_ASSERT(false);
  return nullptr;
}
const Env::t* add_local_type_placeholder(const Path::t*, const type_declaration*, const Env::t*) {
  TAVIK_ASSERT(false);
  return nullptr;
}
const Env::t* add_module_placeholder(const Ident::t*, const module_type*, const Env::t*) {
  TAVIK_ASSERT(false);
  return nullptr;
}
const type_declaration* find_type_by_name_placeholder(const Longident::t*, const Env::t*) {
  TAVIK_ASSERT(false);
  return nullptr;
}
}  // namespace
// check_trace_gadt_instances and in_pervasives call through these, as do new_local_type and
// instance_constructor, so the pointers they use must be filled before those run.
bool (*has_local_constraints)(const Env::t*) = has_local_constraints_placeholder;
const Env::t* (*initial_env)() = initial_env_placeholder;
const type_declaration* (*find_type)(const Path::t*, const Env::t*) = find_type_placeholder;
std::optional<type_expansion> (*find_type_expansion)(const Path::t*, const Env::t*) =
    find_type_expansion_placeholder;
// Shares a placeholder with find_type_expansion because the signatures match; the two are separate
// pointers and have to be assigned separately.
std::optional<type_expansion> (*find_type_expansion_opt)(const Path::t*, const Env::t*) =
    find_type_expansion_placeholder;
const Path::t* (*normalize_type_path)(const Env::t*, const Path::t*) =
    normalize_type_path_placeholder;
const modtype_declaration* (*find_modtype)(const Path::t*, const Env::t*) =
    find_modtype_placeholder;
std::pair<const Ident::t*, const Env::t*> (*enter_type)(std::string_view, const type_declaration*,
                                                        const Env::t*, int) =
    enter_type_placeholder;
interned_string (*get_unit_name)() = get_unit_name_placeholder;
const Path::t* (*normalize_module_path)(const Env::t*, const Path::t*) =
    normalize_module_path_placeholder;
const Env::t* (*add_local_type)(const Path::t*, const type_declaration*, const Env::t*) =
    add_local_type_placeholder;
const Env::t* (*add_module)(const Ident::t*, const module_type*, const Env::t*) =
    add_module_placeholder;
const type_declaration* (*find_type_by_name)(const Longident::t*, const Env::t*) =
    find_type_by_name_placeholder;
}  // namespace env_needs

// ---- Start-up of this cluster ----

namespace detail {
// The starting values agree with reset_global_level: global is current + 1.
void init_levels() {
  Local_store::s_ref(current_level, 0);
  Local_store::s_ref(nongen_level, 0);
  Local_store::s_ref(global_level, 1);
  Local_store::s_ref(saved_levels, {});
}

void init_modes() {
  // Taken from the process arena because this one cell is kept and reused by later resets. It must
  // exist before reset_modes, which writes through the pointer.
  simple_abbrevs =
      Typing_arena::process().make<abbrev_memo_cell>(constant_node<Memo_empty>());
  reset_modes();
}

// newty reads current_level, so init_levels has to come first; its 0 is what gives this node level
// 0.
void make_dummy_type() { dummy_type = newty(make_desc(Ttuple{.types = {}})); }

void reset_modes() {
  trace_gadt_instances = false;
  // The cell is emptied in place and not replaced, so pointers to it from proper_abbrevs stay
  // valid. Memos owned by single nodes are not touched here.
  simple_abbrevs->contents = constant_node<Memo_empty>();
  abbrev_memo_env = Env::empty();
  unification_mode = unification_mode_t::Expression;
  equation_generation = Forbidden{};
  assume_injective_flag = false;
  allow_recursive_equations_flag = false;
}
}  // namespace detail

}  // namespace tavik::Ctype
