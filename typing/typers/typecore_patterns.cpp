/*
 * Turns parsed patterns into typed ones, in ordinary typing and in the checking of counter-example
 * candidates. An entry point resets the shared cells, then type_pat goes through type_pat_cont and
 * type_pat_aux to the typer registered for the form. Typers work in continuation style: a form
 * types its parts, builds its node and hands it to `k`, which types the rest of the enclosing
 * pattern, so a failure further on can return into an or-pattern and try its next alternative.
 * Variables, modules and pending bindings gather in file-level cells that the entry point reads
 * once typing has succeeded. Start-up has to run register_pattern_forms before patterns are typed.
 */
#include "tavik/typing/typers/typecore_patterns.h"

#include <algorithm>
#include <array>
#include <exception>
#include <string>
#include <string_view>
#include <unordered_set>

#include "tavik/parsing/ast_helper.h"
#include "tavik/parsing/builtin_attributes.h"
#include "tavik/parsing/longident.h"
#include "tavik/typing/algebra/ctype_expand.h"
#include "tavik/typing/algebra/ctype_failures.h"
#include "tavik/typing/algebra/ctype_generalize.h"
#include "tavik/typing/algebra/ctype_instance.h"
#include "tavik/typing/algebra/ctype_instance_poly.h"
#include "tavik/typing/algebra/ctype_levels.h"
#include "tavik/typing/algebra/ctype_unify.h"
#include "tavik/typing/declarations/parmatch_exhaust.h"
#include "tavik/typing/declarations/parmatch_guards.h"
#include "tavik/typing/declarations/parmatch_useful.h"
#include "tavik/typing/declarations/typetexp_errors.h"
#include "tavik/typing/env/env_fold.h"
#include "tavik/typing/env/env_modules.h"
#include "tavik/typing/env/env_open.h"
#include "tavik/typing/typers/typecore_case_checks.h"
#include "tavik/typing/typers/typecore_shared.h"
#include "tavik/typing/types/predef.h"
#include "tavik/typing/types/typing_arena.h"
#include "tavik/utils/exn.h"
#include "tavik/utils/misc_cleanup.h"
#include "tavik/utils/misc_fatal.h"
#include "tavik/utils/misc_lists.h"
#include "tavik/utils/stack_check.h"

namespace tavik::Typecore {

namespace P = Parsetree;
namespace T = Typedtree;

namespace {

using Typing_arena::arena;

// ---- State (reset by every entry point; see reset_pattern) ----
// The vectors hold the oldest first; the interface speaks newest first.

// A cell keeps its storage from one pattern to the next.
std::vector<pattern_variable> pattern_variables_;
// The names of pattern_variables_ once there are more than a few, so that a pattern of n
// variables checks its repeated names in n steps, not n^2: empty, or every name of the cell.
std::unordered_set<std::string_view> pattern_variable_names_;
// With up to 8 variables entered, a repeated name is found by a plain scan; the lookup made when 9
// are entered is the first to build the set.
constexpr size_t few_variables = 8;

// Whether a variable of the pattern being typed has this name.
bool variable_entered(std::string_view name) {
  // The set is not consulted here even when it is filled, so it need not exist for a small
  // pattern.
  if (pattern_variables_.size() <= few_variables)
    return std::any_of(pattern_variables_.begin(), pattern_variables_.end(),
                       [&](const pattern_variable& v) { return Ident::name(v.var_id).view() == name; });
  // Built on the first lookup past the limit. More than 8 variables are in the cell at this point,
  // so a built set is never empty, which lets emptiness stand for "not built".
  if (pattern_variable_names_.empty())
    for (const pattern_variable& v : pattern_variables_)
      pattern_variable_names_.insert(Ident::name(v.var_id).view());
  // The set holds views and owns no characters: its entries come from the identifiers' names,
  // which have to outlive them.
  return pattern_variable_names_.count(name) != 0;
}
// Empties the names, in time proportional to their number: the set may have held those of a
// `let rec` of thousands of bindings before, and is emptied at every pattern.
void forget_variable_names() { Misc::clear_unordered(pattern_variable_names_); }
// Callbacks queued by type constraints. Nothing in the typing of a pattern runs them: the entry
// point either runs them after the whole pattern is typed or returns them to its caller.
pending_bindings_t pending_variable_bindings_;
// Names and locations of the `(module M)` patterns, each of which has also been entered in
// pattern_variables_.
pattern_modules_t pattern_modules_;
// Read when a module variable is entered; set by reset_pattern, so it holds for the whole of one
// entry point's work.
bool modules_allowed_ = false;
// The level handed to unify_gadt. It has a value while type_pat runs, is replaced by a deeper
// level inside the sides of an ordinary or-pattern, and goes back to its former content
// afterwards.
std::optional<int> gadt_equations_level_;

// Reverses the order, so applying it twice gives the first order back: [a, b, c] becomes [c, b,
// a]. set_pattern_modules relies on this to turn the interface's order into the cell's.
template <class Out, class V>
Out newest_first(const V& oldest_first) {
  return Out(oldest_first.rbegin(), oldest_first.rend());
}
// Copies and then clears, rather than moving the cell out, so that a vector keeps its capacity for
// the next pattern.
template <class Out, class V>
Out take_newest_first(V& cell) {
  // The copy must come before the clear, since it reads from the cell.
  Out out = newest_first<Out>(cell);
  cell.clear();
  return out;
}

}  // namespace

// Typing that ends in an exception leaves its variables, modules and callbacks in the cells, so
// the next entry point must call this first or it would see them. The equations level is not
// touched here, as type_pat restores it by itself.
void reset_pattern(bool allow_modules) {
  pattern_variables_.clear();
  // Must go with the clearing of the variables: a set left filled would report names of the
  // previous pattern as repeated once a pattern passes 8 variables.
  forget_variable_names();
  pending_variable_bindings_.clear();
  pattern_modules_.clear();
  modules_allowed_ = allow_modules;
}

// A copy; the cell stays as it is, so type_or can take a snapshot and go on from it.
pattern_variables_t get_pattern_variables() {
  return newest_first<pattern_variables_t>(pattern_variables_);
}
// Takes the newest first and stores the oldest first, the inverse of get_pattern_variables, so
// setting what was got restores the cell exactly.
void set_pattern_variables(pattern_variables_t vars) {
  pattern_variables_.assign(vars.rbegin(), vars.rend());
  // The set would describe the replaced variables. It is dropped rather than rebuilt, and
  // variable_entered fills it again if the restored cell has more than 8.
  forget_variable_names();
}
pattern_modules_t get_pattern_modules() {
  return newest_first<pattern_modules_t>(pattern_modules_);
}
void set_pattern_modules(pattern_modules_t mods) {
  pattern_modules_ = newest_first<pattern_modules_t>(mods);
}
pattern_variables_t take_pattern_variables() {
  forget_variable_names();
  return take_newest_first<pattern_variables_t>(pattern_variables_);
}
pattern_modules_t take_pattern_modules() {
  return take_newest_first<pattern_modules_t>(pattern_modules_);
}
// The latest callback comes first, so a caller that runs the list in order runs them in the
// reverse of the order in which the constraints were met.
pending_bindings_t take_pending_variable_bindings() {
  return take_newest_first<pending_bindings_t>(pending_variable_bindings_);
}
void push_pending_variable_binding(pending_binding b) {
  pending_variable_bindings_.push_back(std::move(b));
}
bool modules_allowed() { return modules_allowed_; }

// A reference to the cell itself, so that code outside can read it or replace it for a while;
// whoever replaces it has to put the old value back.
std::optional<int>& gadt_equations_level() { return gadt_equations_level_; }

int get_gadt_equations_level() {
  // Reached when unification may add equations, which needs a level: such unification has to
  // happen under type_pat or with the cell set by the caller.
  TAVIK_ASSERT(gadt_equations_level_.has_value());
  return *gadt_equations_level_;
}

// ---- Pattern variables ----

const Ident::t* enter_variable(const Location::t& loc, const Asttypes::loc<arena_string>& name,
                               type_expr* ty, const P::attributes& attrs, bool is_module,
                               bool is_alias) {
  // Shared by every form that binds a name. The position of the variable in the cell records the
  // order of the source, which add_pattern_variables later follows.
  const std::string_view text = name.txt.view();
  // Checked before anything is created, so in `(x, x)` the second x raises and leaves one x in the
  // cell. Both sides of an or-pattern may bind x because type_or resets the cell between them.
  if (variable_entered(text))
    throw Error(loc, Env::empty(), Multiply_bound_variable{.name = std::string(text)});
  const Ident::t* id = Ident::create_local(text);
  // An empty set means it was not built, and adding one name to it would make it look complete
  // while the others were missing. The name is taken from the identifier, since `text` is a view
  // of characters owned by the parse tree.
  if (!pattern_variable_names_.empty()) pattern_variable_names_.insert(Ident::name(id).view());
  pattern_variables_.push_back({.var_id = id,
                                .var_type = ty,
                                .var_loc = loc,
                                .var_is_alias = is_alias,
                                .var_attributes = attrs});
  if (is_module) {
    // Raised after the variable was entered; the cells are then left for the next reset_pattern to
    // empty.
    if (!modules_allowed_) throw Error(loc, Env::empty(), Modules_not_allowed{});
    pattern_modules_.emplace_back(name, loc);
  }
  return id;
}

// Takes its argument by value and sorts that copy, so the caller's list keeps its order. Names
// within one pattern are distinct, hence the result does not depend on the order in which they
// were bound.
pattern_variables_t sort_pattern_variables(pattern_variables_t vars) {
  std::stable_sort(vars.begin(), vars.end(), [](const pattern_variable& a, const pattern_variable& b) {
    return Ident::name(a.var_id).view() < Ident::name(b.var_id).view();
  });
  return vars;
}

// Walks both lists in name order, as a merge does. The pairs are (right identifier, left
// identifier), the renaming that T::alpha_pat applies to the right side. For `(x, y) | (y, x)`
// both lists sort to x, y and the result is (x of the right, x of the left), (y of the right, y of
// the left).
std::vector<std::pair<const Ident::t*, const Ident::t*>> enter_orpat_variables(
    const Location::t& loc, const Env::t* env, const pattern_variables_t& left,
    const pattern_variables_t& right) {
  const pattern_variables_t l = sort_pattern_variables(left);
  const pattern_variables_t r = sort_pattern_variables(right);
  auto ids = [](const pattern_variables_t& vs, size_t from) {
    std::vector<const Ident::t*> out;
    for (size_t i = from; i < vs.size(); ++i) out.push_back(vs[i].var_id);
    return out;
  };
  std::vector<std::pair<const Ident::t*, const Ident::t*>> pairs;
  size_t i = 0, j = 0;
  while (i < l.size() || j < r.size()) {
    // One list has run out, so the next name of the other has no partner; there are no names left
    // to offer as `other_side`.
    if (i == l.size() || j == r.size()) {
      const Ident::t* x = i < l.size() ? l[i].var_id : r[j].var_id;
      throw Error(loc, env, Or_pattern_variable_missing{.var = x, .other_side = {}});
    }
    const pattern_variable& x1 = l[i];
    const pattern_variable& x2 = r[j];
    const std::string_view n1 = Ident::name(x1.var_id).view();
    const std::string_view n2 = Ident::name(x2.var_id).view();
    if (n1 == n2) {
      // The same identifier on both sides was bound before the or-pattern and inherited by both
      // through type_or's snapshot. It needs neither unification nor renaming.
      if (x1.var_id != x2.var_id) {
        try {
          // Both calls are under one handler, so a failure of either is reported as a clash on
          // this variable, under the left side's identifier.
          Ctype::unify_fresh_var(env, x1.var_type);
          Ctype::unify(env, x1.var_type, x2.var_type);
        } catch (const Ctype::Unify& e) {
          throw Error(loc, env, Or_pattern_type_clash{.var = x1.var_id, .trace = e.error});
        }
        pairs.emplace_back(x2.var_id, x1.var_id);
      }
      ++i, ++j;
    } else if (n1 < n2) {
      // With sorted lists, a smaller n1 cannot turn up later in `r`, so it is missing there. For
      // `a | b` the error names a and gives [b] as the names of the other side, counted from the
      // current position.
      throw Error(loc, env, Or_pattern_variable_missing{.var = x1.var_id, .other_side = ids(r, j)});
    } else {
      throw Error(loc, env, Or_pattern_variable_missing{.var = x2.var_id, .other_side = ids(l, i)});
    }
  }
  return pairs;
}

// `vars` comes newest first, so the walk from its end adds the oldest variable first and the
// newest last. The environment is not changed in place: each step yields a new one, returned at
// the end.
const Env::t* add_pattern_variables(const Env::t* env, const pattern_variables_t& vars,
                                    std::optional<Env::unused_warning> check,
                                    std::optional<Env::unused_warning> check_as) {
  for (auto it = vars.rbegin(); it != vars.rend(); ++it) {
    const pattern_variable& v = *it;
    const Types::value_description* desc = arena().make(Types::value_description{
        .val_type = v.var_type,
        .val_kind = constant_node<Types::Val_regular>(),
        .val_loc = v.var_loc,
        .val_attributes = v.var_attributes,
        .val_uid = Shape::Uid::mk(Env::Current_unit::name())});
    // A variable bound by `as` gets its own unused-variable warning; without either option the
    // variable is added with no check.
    env = Env::add_value(v.var_id, desc, env, v.var_is_alias ? check_as : check);
  }
  return env;
}

// Adds a marker for the names of a `let` that are not bound as values in `env`, so that a use of
// one can be reported against `let_loc`. A name that is already bound is left alone, since the
// marker would hide a real value.
const Env::t* maybe_add_pattern_variables_ghost(const Location::t& let_loc, const Env::t* env,
                                                const pattern_variables_t& vars) {
  for (auto it = vars.rbegin(); it != vars.rend(); ++it) {
    const interned_string name = Ident::name(it->var_id);
    if (!Env::bound_value(name, env))
      env = Env::enter_unbound_value(
          name, arena().make(Env::Ghost_recursive_value{.loc = let_loc}), env);
  }
  return env;
}

void iter_pattern_variables_type(function_ref<void(type_expr*)> f,
                                 const pattern_variables_t& vars) {
  for (const pattern_variable& v : vars) f(v.var_type);
}

// ---- Unification in patterns ----

namespace {
// One table for the whole program, made once; ordinary unification equates no pairs and hands out
// this one.
const Btype::Node_pairs::t empty_pairs = Btype::create(0);
}  // namespace

const Btype::Node_pairs::t& no_equated_pairs() { return empty_pairs; }

namespace {
// The unification of both entry points; the pairs equated only when `equated` is given.
void unify_pat_types_into(std::optional<Btype::Node_pairs::t>* equated, refine_t refine,
                          const Location::t& loc, const Env::t*& env, type_expr* ty,
                          type_expr* expected) {
  // Both exceptions of unification leave here as located errors. `env` is a reference that
  // unify_gadt may replace, so the error carries the environment as it was when the failure
  // arrived, equations added so far included.
  try {
    // An empty `refine` asks for ordinary unification, which leaves the caller's environment
    // pointer alone and needs no equations level.
    if (!refine) {
      Ctype::unify(env, ty, expected);
      // Filled on this path as well, so that a return without exception always leaves a value for
      // unify_pat_types_return_equated_pairs to read.
      if (equated) equated->emplace(no_equated_pairs());
      return;
    }
    Btype::Node_pairs::t pairs =
        Ctype::unify_gadt(get_gadt_equations_level(), *refine, &env, ty, expected);
    if (equated) equated->emplace(std::move(pairs));
  } catch (const Ctype::Unify& e) {
    // The pattern is not known at this depth; unify_pat catches this clash and adds it.
    throw Error(loc, env, Pattern_type_clash{.trace = e.error, .pattern = std::nullopt});
  } catch (const Ctype::Tags& e) {
    throw Typetexp::Error(loc, env, Typetexp::Tag_hash_collision{.label1 = e.l1, .label2 = e.l2});
  }
}
}  // namespace

// The dereference needs no test: unify_pat_types_into either fills `equated` or throws.
Btype::Node_pairs::t unify_pat_types_return_equated_pairs(refine_t refine, const Location::t& loc,
                                                          const Env::t*& env, type_expr* ty,
                                                          type_expr* expected) {
  std::optional<Btype::Node_pairs::t> equated;
  unify_pat_types_into(&equated, refine, loc, env, ty, expected);
  return std::move(*equated);
}

// Without the pairs: ordinary unification copies no empty table.
void unify_pat_types(refine_t refine, const Location::t& loc, const Env::t*& env, type_expr* ty,
                     type_expr* expected) {
  unify_pat_types_into(nullptr, refine, loc, env, ty, expected);
}

// Like unify_pat_types with the type and location of `p`, but a clash also shows the pattern it is
// about.
void unify_pat(refine_t refine, const Env::t*& env, const T::pattern* p, type_expr* expected) {
  try {
    unify_pat_types(refine, p->pat_loc, env, p->pat_type, expected);
  } catch (const Error& e) {
    // The kind is compared before the cast, which is static and would not notice another error
    // type.
    auto* clash = e.err->kind == error::kind_t::Pattern_type_clash
                      ? static_cast<const Pattern_type_clash*>(e.err.get())
                      : nullptr;
    // A different error, or a clash that already names a pattern, is passed on unchanged, so the
    // innermost pattern is the one reported.
    if (clash == nullptr || clash->pattern.has_value()) throw;
    throw Error(e.loc, e.env, Pattern_type_clash{.trace = clash->trace, .pattern = p->pat_desc});
  }
}

// Constrains `ty` to the type constructor that `cstr` belongs to and nothing more: the parameters
// are fresh instances. For a constructor of `'a list`, `ty` is unified with `'b list` for a new
// 'b, whatever result type the constructor itself declares.
void unify_head_only(refine_t refine, const Location::t& loc, const Env::t*& env, type_expr* ty,
                     const Types::constructor_description* cstr) {
  const Path::t* path = Btype::cstr_type_path(cstr);
  const Types::type_declaration* decl = Env::find_type_data(path, env)->declaration;
  type_expr* head = Ctype::newconstr(path, Ctype::instance_list(decl->type_params));
  unify_pat_types(refine, loc, env, ty, head);
}

// Presents an escape as an ordinary pattern type clash whose trace has one element, so callers
// have one kind of error to handle.
void check_scope_escape(const Location::t& loc, const Env::t* env, int level, type_expr* ty) {
  try {
    Ctype::check_scope_escape(env, level, ty);
  } catch (const Ctype::Escape& e) {
    Errortrace::trace<Errortrace::expanded_type> trace{Errortrace::Escape<Errortrace::expanded_type>{
        Errortrace::map_escape(Errortrace::trivial_expansion, e.escape)}};
    throw Error(loc, env,
                Pattern_type_clash{.trace = Errortrace::unification_error_of(std::move(trace)),
                                   .pattern = std::nullopt});
  }
}

// ---- Modes ----

pattern_mode no_explosion(const pattern_mode& mode) {
  // With the fuel at 0, type_any stops replacing wildcards by the patterns of their type. The
  // change is made on a copy, so the parts typed with the caller's mode keep their fuel.
  if (auto* c = std::get_if<Counter_example_check>(&mode)) {
    Counter_example_check out = *c;
    out.info.explosion_fuel = 0;
    return out;
  }
  return mode;
}

// For a form that yields a value pattern: where a computation pattern is expected it must be
// wrapped, and in the value category it is already right.
const T::pattern* pure(pattern_category category, const T::pattern* p) {
  return category == pattern_category::Computation ? T::as_computation_pattern(p) : p;
}

// For a form that exists as a computation pattern alone, such as `exception`: in a value position
// it is an error, located at the pattern.
const T::pattern* only_impure(pattern_category category, const T::pattern* p) {
  if (category == pattern_category::Value)
    throw Error(p->pat_loc, p->pat_env, Exception_pattern_disallowed{});
  return p;
}

// Wraps in the opposite case to `pure`: here `category` says what `p` already is, and the result
// is a computation pattern either way.
const T::pattern* as_comp_pattern(pattern_category category, const T::pattern* p) {
  return category == pattern_category::Value ? T::as_computation_pattern(p) : p;
}

// Ordinary typing has no splitting mode, hence the empty result.
std::optional<splitting_mode> get_splitting_mode(const pattern_mode& mode) {
  if (const auto* c = std::get_if<Counter_example_check>(&mode)) return c->info.splitting;
  return std::nullopt;
}

// Marks what is typed below as being inside an or-pattern whose two sides are kept together.
// There, a wildcard that would split into several cases throws Need_backtrack, which
// type_or_refined catches. Ordinary mode passes through unchanged.
pattern_mode enter_nonsplit_or(const pattern_mode& mode) {
  const auto* c = std::get_if<Counter_example_check>(&mode);
  if (c == nullptr) return mode;
  // Backtracking splits every or-pattern.
  TAVIK_ASSERT(c->info.splitting.kind == splitting_mode::kind_t::Refine_alternatives);
  Counter_example_check out = *c;
  out.info.splitting.inside_nonsplit_or = true;
  return out;
}

namespace {

// find_valid_alternative, telling `failed` of each alternative but the last that fails, in the
// handler of its failure.
const T::pattern* find_alternative(function_ref<const T::pattern*(const P::pattern*)> f,
                                   const P::pattern* sp, function_ref<void()> failed) {
  // The recursion follows the nesting of or-patterns, and an interval of characters alone expands
  // into up to 255 of them.
  check_stack();
  const auto* o = dyn_as<P::Ppat_or>(sp->ppat_desc);
  // A leaf is typed outside the handlers of this frame, so its failure goes to the nearest
  // enclosing or-pattern of which it lies in the left side.
  if (o == nullptr) return f(sp);
  try {
    // In `((a | b) | c)` the failure of a is caught in the inner frame, that of b in the outer
    // one, and that of c by neither, so it becomes the failure of the whole search. Only
    // Empty_branch and Error move on to the next alternative; another exception, such as a
    // candidate being given up, ends the search.
    return find_alternative(f, o->left, failed);
  } catch (const Empty_branch&) {
    failed();
  } catch (const Error&) {
    failed();
  }
  // Outside the handlers, so the caught exception has ended before the right side is typed and a
  // failure there is not caught here.
  return find_alternative(f, o->right, failed);
}

void no_failure_noted() {}

}  // namespace

const T::pattern* find_valid_alternative(function_ref<const T::pattern*(const P::pattern*)> f,
                                         const P::pattern* sp) {
  return find_alternative(f, sp, no_failure_noted);
}

// ---- The frame ----

refine_t pattern_form::refine() const {
  // Counter-examples are unified with a refinement, which may add equations to the environment; in
  // ordinary mode these steps use plain unification.
  return ordinary() ? refine_t{} : refine_t{true};
}

// Records `env` as it stands at the call. A form therefore builds its node after typing its parts,
// if the node is to carry the equations they added.
const T::pattern* pattern_form::node(const T::pattern_desc* desc, type_expr* ty) const {
  return arena().make(T::pattern{.pat_desc = desc,
                                 .pat_loc = sp->ppat_loc,
                                 .pat_extra = {},
                                 .pat_type = ty,
                                 .pat_env = env,
                                 .pat_attributes = sp->ppat_attributes});
}

// Unifies with an instance of the expected type, so `expected` itself, which may be generic and
// shared with other parts, is not the object being constrained.
const T::pattern* pattern_form::solve_expected(const T::pattern* x) const {
  unify_pat(refine(), env, x, Ctype::instance(expected));
  return x;
}

// Nodes are recorded in ordinary typing alone. The category picks the recorder, so `x` must
// already be of that category, which is why finish applies `pure` first.
const T::pattern* pattern_form::save(const T::pattern* x) const {
  if (!ordinary()) return x;
  return category == pattern_category::Value ? rp(x) : rcp(x);
}

// The usual ending of a form. The order matters: wrap for the category, record, then call `k`,
// which types everything that follows in the enclosing pattern and may throw back through this
// call.
const T::pattern* pattern_form::finish(const T::pattern* x) const { return k(save(pure(category, x))); }

namespace {

// The check of the candidate under way (alternatives_scope): the alternatives it has tried, the
// arena's bytes when it began, its budget, and whether it may skip alternatives.
struct alternatives_state {
  // `tried` counts alternatives over the whole candidate, across its or-patterns, not over one of
  // them.
  size_t tried = 0, start = 0;
  // Empty means no limit on the bytes of work.
  std::optional<size_t> budget;
  bool may_skip = false;
};
// One cell for the candidate under way; nested or-patterns reach it through type_or_alternatives,
// and alternatives_scope swaps its content.
alternatives_state alternatives_;

}  // namespace

// The members save the state of an enclosing check before the body starts a new one, so checks can
// nest.
alternatives_scope::alternatives_scope(const P::pattern* candidate, std::optional<size_t> budget)
    : tried_(alternatives_.tried),
      start_(alternatives_.start),
      budget_(alternatives_.budget),
      may_skip_(alternatives_.may_skip) {
  // `start` is read from the arena now, so the budget measures work done since this candidate
  // began and not since the arena was created. A candidate with a literal inside a constructor's
  // argument has each of its alternatives typed, none skipped.
  alternatives_ = {.tried = 0,
                   .start = arena().work_bytes(),
                   .budget = budget,
                   .may_skip = !has_literal_argument(candidate)};
}

// Runs when the check ends by exception too, so a failed candidate does not leave its counts to
// the next.
alternatives_scope::~alternatives_scope() {
  alternatives_ = {.tried = tried_, .start = start_, .budget = budget_, .may_skip = may_skip_};
}

namespace {

using pattern_kind_t = P::pattern_desc::kind_t;

// The names are generated from the same constructor list as the kinds, so a name is found by using
// the kind as the index.
#define TAVIK_TYPECORE_PATTERN_FORM_NAME(C) #C,
constexpr const char* pattern_form_names[] = {TAVIK_PATTERN_DESC_CONSTRUCTORS(TAVIK_TYPECORE_PATTERN_FORM_NAME)};
#undef TAVIK_TYPECORE_PATTERN_FORM_NAME
constexpr size_t pattern_form_count = std::size(pattern_form_names);

// Stands in the table for a form without a typer, so such a pattern ends with a message naming the
// form instead of a call through a null pointer.
const T::pattern* pattern_form_not_typed(const pattern_form& f) {
  Misc::fatal_errorf("Typecore: no typer is registered for the pattern form %s",
                     pattern_form_names[static_cast<size_t>(f.sp->ppat_desc->kind)]);
}

// constinit has the table filled before any start-up code runs, so a registration made during
// start-up cannot be overwritten by a later initialization.
constinit std::array<pattern_form_typer, pattern_form_count> pattern_form_typers = [] {
  std::array<pattern_form_typer, pattern_form_count> a;
  a.fill(pattern_form_not_typed);
  return a;
}();

// The continuation to give when nothing is left to type, or when the caller wants the typed part
// back before going on.
const T::pattern* identity(const T::pattern* p) { return p; }

// Forms that the counter-example patterns never contain.
void require_ordinary(const pattern_form& f) { TAVIK_ASSERT(f.ordinary()); }

}  // namespace

// The latest registration for a kind wins.
void register_pattern_form(pattern_kind_t kind, pattern_form_typer typer) {
  pattern_form_typers[static_cast<size_t>(kind)] = typer;
}

// The entry for a sub-pattern. `k` is called from inside `run`, so with attributes on the pattern
// the warning settings stay in force while the rest is typed as well.
const T::pattern* type_pat_cont(pattern_category category,
                                std::optional<existential_restriction> no_existentials,
                                const pattern_mode& mode, const Env::t*& env,
                                const P::pattern* sp, type_expr* expected, pattern_k k) {
  check_stack();
  auto run = [&] { return type_pat_aux(category, no_existentials, mode, env, sp, expected, k); };
  if (sp->ppat_attributes.empty()) return run();
  return Builtin_attributes::warning_scope(sp->ppat_attributes, run);
}

// Packs the arguments for the registered typer. `env` travels as a reference, so an environment
// that the typer replaces is the one the caller and the following sub-patterns see.
const T::pattern* type_pat_aux(pattern_category category,
                               std::optional<existential_restriction> no_existentials,
                               const pattern_mode& mode, const Env::t*& env,
                               const P::pattern* sp, type_expr* expected, pattern_k k) {
  const pattern_form f{.category = category,
                       .no_existentials = no_existentials,
                       .mode = mode,
                       .env = env,
                       .sp = sp,
                       .expected = expected,
                       .k = k};
  // The kind is the index; register_pattern_form writes with the same index.
  return pattern_form_typers[static_cast<size_t>(sp->ppat_desc->kind)](f);
}

// ---- Solving steps ----

std::vector<type_expr*> solve_Ppat_tuple(refine_t refine, const Location::t& loc,
                                         const Env::t*& env,
                                         const arena_list<const P::pattern*>& args,
                                         type_expr* expected) {
  // One fresh variable per component, unified as a tuple with the expected type, gives the type to
  // expect of each component. For two sub-patterns against `int * bool` the result is two
  // variables now equal to int and bool. A tuple of another length fails as a type clash.
  std::vector<type_expr*> vars;
  vars.reserve(args.size());
  for (size_t i = 0; i < args.size(); ++i) vars.push_back(Btype::newgenvar());
  type_expr* ty = Btype::newgenty(Types::make_desc(Types::Ttuple{.types = arena().make_list(vars)}));
  // The variables and the instance are both made at the generic level, so the caller may take
  // instances of the resulting component types.
  unify_pat_types(refine, loc, env, ty, Ctype::generic_instance(expected));
  return vars;
}

namespace {
// `make` builds the type around one new variable; after unification that variable stands for the
// argument. With Predef::type_array and an expected `int array`, the result is equal to int.
type_expr* solve_constructed(refine_t refine, const Location::t& loc, const Env::t*& env,
                             type_expr* expected, type_expr* (*make)(type_expr*)) {
  type_expr* v = Btype::newgenvar();
  unify_pat_types(refine, loc, env, make(v), Ctype::generic_instance(expected));
  return v;
}
}  // namespace

type_expr* solve_Ppat_array(refine_t refine, const Location::t& loc, const Env::t*& env,
                            type_expr* expected) {
  return solve_constructed(refine, loc, env, expected, Predef::type_array);
}

type_expr* solve_Ppat_lazy(refine_t refine, const Location::t& loc, const Env::t*& env,
                           type_expr* expected) {
  return solve_constructed(refine, loc, env, expected, Predef::type_lazy_t);
}

// Returns the translated constraint, the instance that was unified with the expected type, and the
// generalized type. The node gets the instance, while the inner pattern is typed against the
// generalized one.
std::tuple<const T::core_type*, type_expr*, type_expr*> solve_Ppat_constraint(
    refine_t refine, const Location::t& loc, const Env::t*& env, const P::core_type* sty,
    type_expr* expected) {
  // Opens a level for the translation, so that generalize_structure below can tell the
  // constraint's own nodes from older ones. The handler closes it when the translation throws, as
  // an unmatched begin_def would shift every later level.
  Ctype::begin_def();
  auto [cty, ty, force] = [&] {
    try {
      return Typetexp::transl_simple_type_delayed(env, sty);
    } catch (...) {
      Ctype::end_def();
      throw;
    }
  }();
  Ctype::end_def();
  // Queued only after a successful translation, and before the unification, which may throw; the
  // callback then stays in the cell until the next reset.
  push_pending_variable_binding(std::move(force));
  Ctype::generalize_structure(ty);
  // The instance takes the effect of unification with `expected`, and `ty` keeps the type as it
  // was written.
  type_expr* ty_inst = Ctype::instance(ty);
  unify_pat_types(refine, loc, env, ty_inst, Ctype::instance(expected));
  return {cty, ty_inst, ty};
}

// For `x : 'a. 'a -> 'a`: the node keeps the polymorphic type as a whole, and the variable gets an
// instance of the body. Returns the translated type, the polymorphic type and that body.
std::tuple<const T::core_type*, type_expr*, type_expr*> solve_Ppat_poly_constraint(
    refine_t refine, const Env::t*& env, const Location::t& loc, const P::core_type* sty,
    type_expr* expected) {
  auto [cty, ty, force] = Typetexp::transl_simple_type_delayed(env, sty);
  unify_pat_types(refine, loc, env, ty, Ctype::instance(expected));
  push_pending_variable_binding(std::move(force));
  // The caller comes here for a Ptyp_poly constraint only, whose translation is a Tpoly.
  const auto* poly = dyn_as<Types::Tpoly>(get_desc(ty));
  TAVIK_ASSERT(poly != nullptr);
  Ctype::begin_def();
  // The current level is set to the generic one, so the instance of the body is made there.
  // try_finally closes the level even if instance_poly throws.
  Ctype::init_def(Btype::generic_level);
  auto [vars, body] = Misc::try_finally({.always = Ctype::end_def}, [&] {
    return Ctype::instance_poly(true, false, poly->univars, poly->body);
  });
  (void)vars;
  return {cty, ty, body};
}

// Puts the new annotation in front of `rest`, so the outermost annotation of the source comes
// first in the list.
extras_t with_extra(const T::pat_extra* extra, const Location::t& loc, const P::attributes& attrs,
                    const extras_t& rest) {
  std::vector<std::tuple<const T::pat_extra*, Location::t, T::attributes>> out;
  out.emplace_back(extra, loc, attrs);
  for (const auto& e : rest) out.push_back(e);
  return arena().make_list(out);
}

// ---- The forms ----

namespace {

// In a counter-example, while the budget lasts, a wildcard stands for the values of its type:
// none, any, or the patterns covering them (a split into cases of constructors with result
// types of their own costs more).
const T::pattern* type_any(const pattern_form& f) {
  // Without fuel, or in ordinary typing, a wildcard remains a wildcard and its type is not
  // examined.
  if (auto* c = std::get_if<Counter_example_check>(&f.mode); c && c->info.explosion_fuel > 0) {
    Parmatch::pattern_of_type cover = Parmatch::ppat_of_type(f.env, f.expected);
    // A type without values makes this branch impossible, which an enclosing or-pattern treats as
    // a failed alternative.
    if (std::holds_alternative<Parmatch::Empty_type>(cover)) throw Empty_branch();
    if (auto* p = std::get_if<Parmatch::Pattern_cover>(&cover)) {
      counter_example_info info = c->info;
      if (p->split == Parmatch::pattern_cover_split::several_cases) {
        // Splitting here would need the enclosing or-pattern to try its sides separately, a
        // decision that belongs to type_or_refined further up.
        const splitting_mode& s = info.splitting;
        if (s.kind == splitting_mode::kind_t::Refine_alternatives && s.inside_nonsplit_or)
          throw Need_backtrack();
        // Starting from a fuel of 6, one split into several cases leaves 1, and a further cover in
        // one case leaves 0, after which wildcards stay as they are. The fuel may go below 0: 3
        // becomes -2, and the test above still stops there.
        info.explosion_fuel -= 5;
      } else {
        info.explosion_fuel -= 1;
      }
      // These point into the local `cover`. They remain valid because the pattern and its
      // continuation are both typed inside the call below, before this function returns.
      info.constructor_table = &p->cover.constructors;
      info.label_table = &p->cover.labels;
      // The cover is typed in place of the wildcard, with the same expected type and continuation,
      // so what follows sees no difference.
      return f.sub(f.category, Counter_example_check{.info = info}, p->cover.pat, f.expected, f.k);
    }
  }
  return f.finish(f.node(constant_node<T::Tpat_any>(), Ctype::instance(f.expected)));
}

const T::pattern* type_var(const pattern_form& f) {
  const auto* d = as<P::Ppat_var>(f.sp->ppat_desc);
  type_expr* ty = Ctype::instance(f.expected);
  // The placeholder gets an identifier but is not entered in the cell, so it may occur several
  // times in one pattern without being reported as bound twice.
  const Ident::t* id = d->name.txt.view() == "*extension*"
                           ? Ident::create_local("*extension*")
                           : enter_variable(f.sp->ppat_loc, d->name, ty, f.sp->ppat_attributes);
  return f.finish(f.node(arena().make(T::Tpat_var{.id = id, .name = d->name}), ty));
}

const T::pattern* type_constant_pat(const pattern_form& f) {
  const auto* d = as<P::Ppat_constant>(f.sp->ppat_desc);
  Asttypes::constant c = constant_or_raise(f.env, f.sp->ppat_loc, d->value);
  // Computed before the next statement, which moves `c` into the node.
  type_expr* ty = type_constant(c);
  return f.finish(
      f.solve_expected(f.node(arena().make(T::Tpat_constant{.value = std::move(c)}), ty)));
}

// The character of a constant, when it is one.
std::optional<unsigned char> char_of(const P::constant* c) {
  // Through unsigned char, since a plain char may be signed and codes above 127 would then compare
  // as negative in type_interval.
  if (const auto* ch = dyn_as<P::PConst_char>(c)) return static_cast<unsigned char>(ch->value);
  return std::nullopt;
}

const T::pattern* type_interval(const pattern_form& f) {
  const auto* d = as<P::Ppat_interval>(f.sp->ppat_desc);
  const std::optional<unsigned char> c1 = char_of(d->low), c2 = char_of(d->high);
  // A bound that is not a character, as in `1..5`, is refused here.
  if (!c1 || !c2) throw Error(f.sp->ppat_loc, f.env, Invalid_interval{});
  // The bounds may come in either order: 'z'..'a' covers the same characters as 'a'..'z'.
  const unsigned char lo = std::min(*c1, *c2), hi = std::max(*c1, *c2);
  // The patterns made up here get a ghost location, as they do not occur in the source.
  const Location::t gloc = f.sp->ppat_loc.with_ghost(true);
  const Ast_helper::opts at{.loc = gloc, .attrs = {}};
  auto cst = [&](unsigned char c) {
    return Ast_helper::Pattern::constant(Ast_helper::Constant::char_(static_cast<char>(c)), at);
  };
  // Built from the right: hi, then (hi-1 | hi), ... ; the first pattern is the outermost.
  const P::pattern* p = cst(hi);
  // For 'a'..'c' this goes from c to (b | c) to (a | (b | c)). With equal bounds the loop does not
  // run and the single constant remains. The counter is an int because an unsigned char would wrap
  // from 0 to 255 and never end when `lo` is 0.
  for (int c = hi - 1; c >= lo; --c)
    p = Ast_helper::Pattern::or_(cst(static_cast<unsigned char>(c)), p, at);
  // The outermost node is copied to carry the real location of the interval, which is where an
  // error about the whole pattern should point.
  p = arena().make(P::pattern{.ppat_desc = p->ppat_desc,
                              .ppat_loc = f.sp->ppat_loc,
                              .ppat_loc_stack = p->ppat_loc_stack,
                              .ppat_attributes = p->ppat_attributes});
  // The expansion is typed like an or-pattern from the source, with the fuel taken away.
  return f.sub(f.category, no_explosion(f.mode), p, f.expected, f.k);
}

// The sub-patterns typed left to right as value patterns against their types, the typed list
// handed to k.
const T::pattern* map_fold_cont(const pattern_form& f, const pattern_mode& mode,
                                const arena_list<const P::pattern*>& ps,
                                const std::vector<type_expr*>& tys, size_t i,
                                std::vector<const T::pattern*>& done,
                                function_ref<const T::pattern*(std::vector<const T::pattern*>&)> k) {
  // Reached at once for an empty list, as for `[||]`.
  if (i == ps.size()) return k(done);
  // Element i + 1 is typed inside the continuation of element i. In `((A | B), C)`, a failure of C
  // after A thus returns into the or-pattern, which tries B and then types C again.
  return f.sub(pattern_category::Value, mode, ps[i], tys[i], [&](const T::pattern* p) {
    // An earlier alternative of this one whose rest failed left its result behind.
    while (done.size() > i) done.pop_back();
    // `done` now has exactly i + 1 entries, one for each element typed on the current path.
    done.push_back(p);
    return map_fold_cont(f, mode, ps, tys, i + 1, done, k);
  });
}

const T::pattern* type_tuple(const pattern_form& f) {
  const auto& ps = as<P::Ppat_tuple>(f.sp->ppat_desc)->pats;
  TAVIK_ASSERT(ps.size() >= 2);
  // The vector has to outlive the nested continuations, which all index it by reference.
  const std::vector<type_expr*> tys =
      solve_Ppat_tuple(f.refine(), f.sp->ppat_loc, f.env, ps, f.expected);
  std::vector<const T::pattern*> done;
  return map_fold_cont(f, f.mode, ps, tys, 0, done, [&](std::vector<const T::pattern*>& pl) {
    // The type is rebuilt from the typed components, because typing them may have made it more
    // precise than the expected type.
    std::vector<type_expr*> types;
    for (const T::pattern* p : pl) types.push_back(p->pat_type);
    type_expr* ty = Ctype::newty(Types::make_desc(Types::Ttuple{.types = arena().make_list(types)}));
    return f.finish(f.node(arena().make(T::Tpat_tuple{.pats = arena().make_list(pl)}), ty));
  });
}

const T::pattern* type_array(const pattern_form& f) {
  const auto& ps = as<P::Ppat_array>(f.sp->ppat_desc)->pats;
  type_expr* elt = solve_Ppat_array(f.refine(), f.sp->ppat_loc, f.env, f.expected);
  // The elements share one variable, so what the first one fixes constrains those after it. An
  // empty array gives an empty vector.
  const std::vector<type_expr*> tys(ps.size(), elt);
  std::vector<const T::pattern*> done;
  return map_fold_cont(f, f.mode, ps, tys, 0, done, [&](std::vector<const T::pattern*>& pl) {
    return f.finish(f.node(arena().make(T::Tpat_array{.pats = arena().make_list(pl)}),
                           Ctype::instance(f.expected)));
  });
}

const T::pattern* type_lazy(const pattern_form& f) {
  const auto* d = as<P::Ppat_lazy>(f.sp->ppat_desc);
  type_expr* arg = solve_Ppat_lazy(f.refine(), f.sp->ppat_loc, f.env, f.expected);
  // Wildcards below `lazy` are not expanded, whatever fuel remains outside.
  return f.sub(pattern_category::Value, no_explosion(f.mode), d->pat, arg,
               [&](const T::pattern* p) {
                 return f.finish(f.node(arena().make(T::Tpat_lazy{.pat = p}),
                                        Ctype::instance(f.expected)));
               });
}

const T::pattern* type_constraint(const pattern_form& f) {
  require_ordinary(f);
  const auto* d = as<P::Ppat_constraint>(f.sp->ppat_desc);
  const Location::t& loc = f.sp->ppat_loc;
  const P::pattern* inner = d->pat;
  // A variable with an explicitly polymorphic type is handled by itself: the variable is entered
  // with the instantiated body, while the node has the whole polymorphic type.
  if (inner->ppat_desc->kind == P::Ppat_var::kind_v &&
      d->type->ptyp_desc->kind == P::Ptyp_poly::kind_v) {
    const auto* v = as<P::Ppat_var>(inner->ppat_desc);
    auto [cty, ty, ty_body] =
        solve_Ppat_poly_constraint(f.refine(), f.env, inner->ppat_loc, d->type, f.expected);
    const Ident::t* id = enter_variable(inner->ppat_loc, v->name, ty_body, inner->ppat_attributes);
    const T::pattern* p = arena().make(T::pattern{
        .pat_desc = arena().make(T::Tpat_var{.id = id, .name = v->name}),
        .pat_loc = inner->ppat_loc,
        .pat_extra = with_extra(arena().make(T::Tpat_extra_constraint{.type = cty}), loc,
                                f.sp->ppat_attributes, {}),
        .pat_type = ty,
        .pat_env = f.env,
        .pat_attributes = {}});
    return f.finish(p);
  }
  auto [cty, ty, ty_gen] = solve_Ppat_constraint(f.refine(), loc, f.env, d->type, f.expected);
  // `cty` and `ty` are captured by value through initializers, since they come from a structured
  // binding.
  return f.sub(f.category, f.mode, inner, ty_gen, [&, cty = cty, ty = ty](const T::pattern* p) {
    const T::pat_extra* extra = arena().make(T::Tpat_extra_constraint{.type = cty});
    // `(x : t)` becomes `_ as x`: the wildcard keeps the type and annotations of the inner
    // pattern, and the alias around it has the constraint's type. In the computation category the
    // variable is already wrapped, so this test does not match it.
    if (f.category == pattern_category::Value && p->pat_desc->kind == T::Tpat_var::kind_v) {
      const auto* v = as<T::Tpat_var>(p->pat_desc);
      T::pattern any = *p;
      any.pat_desc = constant_node<T::Tpat_any>();
      any.pat_attributes = {};
      T::pattern alias = *p;
      alias.pat_desc = arena().make(
          T::Tpat_alias{.pat = arena().make(std::move(any)), .id = v->id, .name = v->name});
      alias.pat_type = ty;
      alias.pat_extra = with_extra(extra, loc, inner->ppat_attributes, {});
      // f.k rather than f.finish: the inner pattern was typed in f.category already, and `pure`
      // would wrap it a second time.
      return f.k(arena().make(std::move(alias)));
    }
    T::pattern out = *p;
    out.pat_type = ty;
    // The constraint goes in front of the annotations that the inner pattern already has, since it
    // encloses them.
    out.pat_extra = with_extra(extra, loc, inner->ppat_attributes, p->pat_extra);
    return f.k(arena().make(std::move(out)));
  });
}

const T::pattern* type_unpack(const pattern_form& f) {
  require_ordinary(f);
  const auto* d = as<P::Ppat_unpack>(f.sp->ppat_desc);
  type_expr* t = Ctype::instance(f.expected);
  const T::pattern_desc* desc;
  extras_t extra;
  // `(module _)` binds nothing, so it is a wildcard, and its annotation is placed at the
  // underscore.
  if (!d->name.txt) {
    desc = constant_node<T::Tpat_any>();
    extra = with_extra(constant_node<T::Tpat_extra_unpack>(), d->name.loc, f.sp->ppat_attributes, {});
  } else {
    const Asttypes::loc<arena_string> s{.txt = *d->name.txt, .loc = d->name.loc};
    // Passing true for the module flag also records the name among the modules, and raises
    // Modules_not_allowed where the entry point forbids them.
    const Ident::t* id = enter_variable(f.sp->ppat_loc, s, t, f.sp->ppat_attributes, true);
    desc = arena().make(T::Tpat_var{.id = id, .name = s});
    extra = with_extra(constant_node<T::Tpat_extra_unpack>(), f.sp->ppat_loc,
                       f.sp->ppat_attributes, {});
  }
  return f.finish(arena().make(T::pattern{.pat_desc = desc,
                                          .pat_loc = f.sp->ppat_loc,
                                          .pat_extra = extra,
                                          .pat_type = t,
                                          .pat_env = f.env,
                                          .pat_attributes = {}}));
}

const T::pattern* type_exception(const pattern_form& f) {
  const auto* d = as<P::Ppat_exception>(f.sp->ppat_desc);
  // The argument is typed completely, with identity as its continuation, before the rest. It is a
  // value pattern of type exn, whatever type the surrounding computation has.
  const T::pattern* arg = f.sub(pattern_category::Value, f.mode, d->pat, Predef::type_exn, identity);
  const T::pattern* p = f.node(arena().make(T::Tpat_exception{.pat = arg}), f.expected);
  // The category is checked after the argument was typed, so an error inside the argument is
  // reported before the misplaced `exception`.
  return f.k(f.save(only_impure(f.category, p)));
}

const T::pattern* type_extension(const pattern_form& f) {
  // An extension that is still in the tree here was not expanded, so it ends in its error.
  throw Error_forward(
      Builtin_attributes::error_of_extension(as<P::Ppat_extension>(f.sp->ppat_desc)->ext));
}

const T::pattern* type_open(const pattern_form& f) {
  require_ordinary(f);
  const auto* d = as<P::Ppat_open>(f.sp->ppat_desc);
  // The module is opened through a hook, since opening belongs to a typer that is set up
  // separately; until it is stored, the placeholder fails an assertion.
  auto [path, new_env] = type_open_ref(nullptr, Asttypes::override_flag::Fresh, f.env,
                                       f.sp->ppat_loc, d->lid);
  // Replaces the shared environment, so the inner pattern finds the names of the opened module.
  f.env = new_env;
  return f.sub(f.category, f.mode, d->pat, f.expected, [&, path = path](const T::pattern* p) {
    const Env::t* e = f.env;
    const std::optional<const Env::t*> closed = Env::remove_last_open(path, e);
    TAVIK_ASSERT(closed.has_value());
    // Must precede f.k: the continuation types the rest of the enclosing pattern, where the opened
    // names are not in scope. In `(M.(A), B)`, B is looked up without M open. The annotation keeps
    // `e`, the environment with the open.
    f.env = *closed;
    T::pattern out = *p;
    out.pat_extra = with_extra(arena().make(T::Tpat_extra_open{.path = path, .lid = d->lid, .env = e}),
                               f.sp->ppat_loc, f.sp->ppat_attributes, p->pat_extra);
    return f.k(arena().make(std::move(out)));
  });
}

// A node of both sides, without variable agreement (counter-examples bind none).
const T::pattern* or_node(const pattern_form& f, const T::pattern* p1, const T::pattern* p2) {
  // `row` stays empty here; the type is an instance of the expected one.
  return f.node(arena().make(T::Tpat_or{.left = p1, .right = p2, .row = std::nullopt}),
                Ctype::instance(f.expected));
}

// Only wildcards, as the arguments of a constructor of that arity take them.
bool wildcard_arguments(const P::pattern* q, int arity) {
  auto wildcard = [](const P::pattern* p) {
    return p->ppat_desc->kind == P::Ppat_any::kind_v && p->ppat_attributes.empty();
  };
  // `C _` is accepted for an arity of 1 or more, one wildcard standing for all the arguments.
  if (wildcard(q)) return arity >= 1;
  const auto* t = dyn_as<P::Ppat_tuple>(q->ppat_desc);
  // With an arity of 2, `(_, _)` qualifies and `(_, A)` does not. With an arity of 1, `(_, _)` is
  // a single tuple argument and does not qualify either.
  return t && arity > 1 && q->ppat_attributes.empty() &&
         static_cast<int>(t->pats.size()) == arity &&
         std::all_of(t->pats.begin(), t->pats.end(), wildcard);
}

// Two generic types of one shape, their variables paired one to one.
bool same_scheme(type_expr* a, type_expr* b, std::vector<std::pair<type_expr*, type_expr*>>& vars) {
  // `vars` grows during the walk and is shared by successive calls, which is how a caller compares
  // several types as one. A false result may leave pairs in it, so it should then be discarded.
  check_stack();
  a = Types::repr(a);
  b = Types::repr(b);
  // A node that is not generic can be constrained by what was typed before, so its shape proves
  // nothing. Answering false only costs the typing of one more alternative.
  if (a->level != Btype::generic_level || b->level != Btype::generic_level) return false;
  const Types::type_desc* da = Types::get_desc(a);
  const Types::type_desc* db = Types::get_desc(b);
  if (da->kind != db->kind) return false;
  auto same_list = [&](const arena_list<type_expr*>& xs, const arena_list<type_expr*>& ys) {
    if (xs.size() != ys.size()) return false;
    for (size_t i = 0; i < xs.size(); ++i)
      if (!same_scheme(xs[i], ys[i], vars)) return false;
    return true;
  };
  switch (da->kind) {
    case Types::type_desc::kind_t::Tvar:
      // Pairing must be one to one in both directions. Comparing `'a * 'a` with `'b * 'c`, the
      // first components pair 'a with 'b; the second meets 'a with 'c and fails.
      for (const auto& [x, y] : vars)
        if (x == a || y == b) return x == a && y == b;
      vars.emplace_back(a, b);
      return true;
    case Types::type_desc::kind_t::Tconstr: {
      const auto* ca = as<Types::Tconstr>(da);
      const auto* cb = as<Types::Tconstr>(db);
      return Path::same(ca->path, cb->path) && same_list(ca->args, cb->args);
    }
    case Types::type_desc::kind_t::Ttuple:
      return same_list(as<Types::Ttuple>(da)->types, as<Types::Ttuple>(db)->types);
    // Other kinds of type count as different without a look inside, which again only prevents a
    // skip.
    default: return false;
  }
}

// Constructors that leave the same state: one result type, up to its variables.
bool type_alike(const Types::constructor_description* c1,
                const Types::constructor_description* c2) {
  if (c1 == c2) return true;
  // A fresh pairing: the variables of two constructor descriptions have nothing to do with those
  // of an earlier comparison.
  std::vector<std::pair<type_expr*, type_expr*>> vars;
  return c1->cdesc_generalized == c2->cdesc_generalized &&
         same_scheme(c1->cdesc_res, c2->cdesc_res, vars);
}

// Constructors that leave the same state and whose arguments have the same types: one type of
// the result and the arguments together, up to its variables. A wildcard argument of the one
// is expanded as that of the other is (the expansion reads only the argument's type).
bool arguments_alike(const Types::constructor_description* c1,
                     const Types::constructor_description* c2) {
  if (c1 == c2) return true;
  if (c1->cdesc_generalized != c2->cdesc_generalized || c1->cdesc_args.size() != c2->cdesc_args.size())
    return false;
  // One pairing for the result and the arguments. `'a -> 'a t` and `'b -> 'b t` match; `'a -> 'a
  // t` and `int -> 'b t` have matching results but differ in the argument.
  std::vector<std::pair<type_expr*, type_expr*>> vars;
  if (!same_scheme(c1->cdesc_res, c2->cdesc_res, vars)) return false;
  for (size_t i = 0; i < c1->cdesc_args.size(); ++i)
    if (!same_scheme(c1->cdesc_args[i], c2->cdesc_args[i], vars)) return false;
  return true;
}

// The constructor a candidate names, when it types as a constructor whose typing makes nothing
// of its own (no existential, no inline record); null otherwise.
const Types::constructor_description* plain_constructor(const P::Ppat_construct* d,
                                                        const Counter_example_check& c) {
  // A qualified name gets null, so its candidate is typed rather than skipped. The table read
  // below comes from the counter-example's info and has to be set.
  const auto* name = dyn_as<Longident::Lid_simple>(d->lid.txt);
  if (!name) return nullptr;
  const auto* found = c.info.constructor_table->find_opt(std::string(name->name.view()));
  if (!found) return nullptr;
  const Types::constructor_description* constr = *found;
  if (!constr->cdesc_existentials.empty() || constr->cdesc_inlined) return nullptr;
  // The pattern names type variables of its own, which typing would have to bind.
  if (d->arg && !d->arg->first.empty()) return nullptr;
  return constr;
}

// Whether two tags without argument, matched against `expected`, leave the same state: the
// type is a closed variant where both are present without argument, whose fields a tag
// pattern only meets and leaves as they are.
bool tags_alike(std::string_view t1, std::string_view t2, type_expr* expected, const Env::t* env) {
  // The reserved private tag is never treated as one of the ordinary tags of the type.
  if (t1 == Parmatch::private_tag_name || t2 == Parmatch::private_tag_name) return false;
  const auto* v = dyn_as<Types::Tvariant>(Types::get_desc(Ctype::expand_head(env, expected)));
  if (!v) return false;
  const Types::row_desc* row = Types::row_repr(v->row);
  // In an open row, matching a tag could add it to the type, and then two tags would leave
  // different states.
  if (!row->row_closed) return false;
  auto present_without_argument = [&](std::string_view tag) {
    const Types::row_field_view f =
        Types::row_field_repr(Types::get_row_field(interned_string(tag), row));
    const auto* p = std::get_if<Types::Row_present>(&f);
    return p && !p->type;
  };
  return present_without_argument(t1) && present_without_argument(t2);
}

// The component types of `expected` when it is a tuple of n; none when not known.
std::vector<type_expr*> component_types(type_expr* expected, size_t n, const Env::t* env) {
  // The result always has n entries, null where the type is unknown, so the caller can index it
  // beside its sub-patterns without checking.
  if (expected)
    if (const auto* t = dyn_as<Types::Ttuple>(Types::get_desc(Ctype::expand_head(env, expected)));
        t && t->types.size() == n)
      return std::vector<type_expr*>(t->types.begin(), t->types.end());
  return std::vector<type_expr*>(n, nullptr);
}

// Whether the alternatives a and b of one or-pattern, typed from the same state against
// `expected` (null when it is not known), go through the same states with the rest of the
// pattern: a pattern of the same shape whose every part types as the other's does, whatever
// the part is. Constants and tags there type as their type does, constructors as their result
// type, or as their arguments when they are the same constructor.
bool alike(const P::pattern* a, const P::pattern* b, type_expr* expected, const Env::t* env,
           const Counter_example_check& c) {
  check_stack();
  // The same node, which is shared, needs no comparison.
  if (a == b) return true;
  const P::pattern_desc* da = a->ppat_desc;
  const P::pattern_desc* db = b->ppat_desc;
  // Attributes may change settings while the pattern is typed, so a pattern that carries them is
  // never taken to be like another.
  if (da->kind != db->kind || !a->ppat_attributes.empty() || !b->ppat_attributes.empty())
    return false;
  auto alike_lists = [&](const arena_list<const P::pattern*>& xs,
                         const arena_list<const P::pattern*>& ys,
                         const std::vector<type_expr*>& types) {
    // Must come before the loop, which indexes both lists and `types` with the same counter.
    if (xs.size() != ys.size()) return false;
    for (size_t i = 0; i < xs.size(); ++i)
      if (!alike(xs[i], ys[i], types[i], env, c)) return false;
    return true;
  };
  switch (da->kind) {
    case pattern_kind_t::Ppat_any: return true;
    case pattern_kind_t::Ppat_var:
      // Only the placeholder of an extension constructor binds no variable.
      return as<P::Ppat_var>(da)->name.txt.view() == "*extension*" &&
             as<P::Ppat_var>(db)->name.txt.view() == "*extension*";
    case pattern_kind_t::Ppat_constant: {
      const P::constant* k1 = as<P::Ppat_constant>(da)->value;
      const P::constant* k2 = as<P::Ppat_constant>(db)->value;
      if (k1->kind != k2->kind) return false;
      // The suffix decides the type of an integer, so 1 and 2 are alike while 1 and 2L are not. A
      // literal that does not convert raises an error of its own, so it is like no other.
      if (const auto* i1 = dyn_as<P::PConst_int>(k1))
        return i1->suffix == as<P::PConst_int>(k2)->suffix && !constant(k1).is_error() &&
               !constant(k2).is_error();
      // A float with a suffix is left out, even when both have the same one.
      if (const auto* f1 = dyn_as<P::PConst_float>(k1))
        return !f1->suffix && !as<P::PConst_float>(k2)->suffix;
      // For the remaining kinds the kind alone fixes the type.
      return true;
    }
    case pattern_kind_t::Ppat_tuple: {
      const auto& xs = as<P::Ppat_tuple>(da)->pats;
      const auto& ys = as<P::Ppat_tuple>(db)->pats;
      // For an expected `t * u` the components are compared against t and u, which tags_alike
      // needs in order to look at their rows.
      return xs.size() == ys.size() && alike_lists(xs, ys, component_types(expected, xs.size(), env));
    }
    case pattern_kind_t::Ppat_construct: {
      const auto* d1 = as<P::Ppat_construct>(da);
      const auto* d2 = as<P::Ppat_construct>(db);
      const Types::constructor_description* c1 = plain_constructor(d1, c);
      const Types::constructor_description* c2 = plain_constructor(d2, c);
      if (!c1 || !c2 || d1->arg.has_value() != d2->arg.has_value()) return false;
      // Without arguments, the result type is all that typing a plain constructor can affect.
      if (!d1->arg) return type_alike(c1, c2);
      const P::pattern* q1 = d1->arg->second;
      const P::pattern* q2 = d2->arg->second;
      // The same constructor types its arguments against the same types; two of one result
      // type when those are wildcards that stay wildcards, or that the check may expand but
      // meet arguments of the same types, which expand alike.
      if (c1 == c2) return alike(q1, q2, nullptr, env, c);
      // Without fuel the wildcards stay wildcards and the result types decide; with fuel left they
      // may be expanded, and then the argument types have to agree as well.
      return (c.info.explosion_fuel <= 0 ? type_alike(c1, c2) : arguments_alike(c1, c2)) &&
             wildcard_arguments(q1, c1->cdesc_arity) && wildcard_arguments(q2, c2->cdesc_arity);
    }
    case pattern_kind_t::Ppat_variant: {
      const auto* v1 = as<P::Ppat_variant>(da);
      const auto* v2 = as<P::Ppat_variant>(db);
      if (v1->arg.has_value() != v2->arg.has_value()) return false;
      if (v1->tag.view() == v2->tag.view())
        return !v1->arg || alike(*v1->arg, *v2->arg, nullptr, env, c);
      // Different tags need the expected type, since only its row tells whether matching them
      // changes anything; where it is unknown they count as different.
      return !v1->arg && expected && tags_alike(v1->tag.view(), v2->tag.view(), expected, env);
    }
    case pattern_kind_t::Ppat_array: {
      const auto& xs = as<P::Ppat_array>(da)->pats;
      const auto& ys = as<P::Ppat_array>(db)->pats;
      // The element type is not worked out here, so different tags inside an array are never found
      // alike.
      return alike_lists(xs, ys, std::vector<type_expr*>(xs.size(), nullptr));
    }
    case pattern_kind_t::Ppat_lazy:
      return alike(as<P::Ppat_lazy>(da)->pat, as<P::Ppat_lazy>(db)->pat, nullptr, env, c);
    case pattern_kind_t::Ppat_or:
      // Compared side by side: `A | B` and `B | A` match only if A and B are themselves alike.
      return alike(as<P::Ppat_or>(da)->left, as<P::Ppat_or>(db)->left, expected, env, c) &&
             alike(as<P::Ppat_or>(da)->right, as<P::Ppat_or>(db)->right, expected, env, c);
    default: return false;
  }
}

// How many of the alternatives that failed one check of an or-pattern remembers, the latest.
constexpr size_t kRememberedFailures = 4;

// Each alternative typed from the saved state with the rest of the enclosing pattern, until one
// types (find_valid_alternative); when backtracking, past kExactAlternatives, those alike to one
// that failed fail as it did, untried.
const T::pattern* type_or_alternatives(const pattern_form& f, const typing_state& state,
                                       const pattern_mode& mode) {
  const auto* c = std::get_if<Counter_example_check>(&mode);
  // Skipping needs a counter-example, a candidate for which the scope allows it, and the
  // backtracking mode. In the refining mode a failure may depend on how the or-pattern is being
  // split.
  const bool may_skip = c && alternatives_.may_skip &&
                        c->info.splitting.kind == splitting_mode::kind_t::Backtrack_alternatives;
  // Used as a ring once full: the fifth failure overwrites slot 0 and moves `oldest` to 1, the
  // next one slot 1, and after slot 3 it starts again at 0.
  small_vector<std::pair<const P::pattern*, std::exception_ptr>, kRememberedFailures> failed;
  size_t oldest = 0;
  auto remember = [&](const P::pattern* alt) {
    if (failed.size() < kRememberedFailures) {
      // current_exception is valid here because find_alternative calls `failed` from within its
      // handlers.
      failed.emplace_back(alt, std::current_exception());
    } else {
      failed[oldest] = {alt, std::current_exception()};
      oldest = (oldest + 1) % kRememberedFailures;
    }
  };
  // The alternative being typed, whose failure the handler notes; none while one is skipped.
  // Noted there, a failure is raised once, as it would be without the skipping.
  const P::pattern* typing = nullptr;
  // Each alternative is an attempt of its own: once the state is back, what one that failed
  // made goes, and so the memory of the whole search is that of the alternatives under way.
  // `state` was saved before the mark (type_or), so no node the mark leaves out is changed
  // unlogged.
  Typing_arena::attempt attempt;
  bool first = true;
  return find_alternative(
      [&](const P::pattern* alt) {
        // The count includes skipped alternatives and those of other or-patterns of the same
        // candidate. The first kExactAlternatives are typed whatever came before them.
        const bool past_exact = ++alternatives_.tried > kExactAlternatives;
        // The failed attempt may have unified types and replaced the environment; each alternative
        // has to start from the same state or its result would depend on those tried before it.
        set_state(state, f.env);
        // After set_state, so that restoring still finds the nodes it has to undo. The first
        // alternative has no predecessor whose nodes could go.
        if (!std::exchange(first, false)) attempt.give_back();
        // If an earlier failure is raised again below, the callback sees null and does not store
        // the same failure a second time.
        typing = nullptr;
        if (may_skip && past_exact)
          for (const auto& [earlier, failure] : failed)
            if (alike(alt, earlier, f.expected, f.env, *c)) std::rethrow_exception(failure);
        // Only what is typed counts against the budget: an alternative skipped costs nothing.
        if (past_exact && alternatives_.budget &&
            arena().work_bytes() - alternatives_.start > *alternatives_.budget)
          throw Parmatch::Candidate_given_up();
        // Set immediately before typing, so only a failure of real typing gets remembered. f.k is
        // part of that typing: an alternative fails when the rest of the pattern fails after it.
        typing = alt;
        return type_pat_cont(f.category, f.no_existentials, mode, f.env, alt, f.expected, f.k);
      },
      f.sp, [&] {
        if (may_skip && typing) remember(typing);
      });
}

// Refinement: both sides typed inside a non-split or-pattern; an empty side drops out, and a
// side that needs backtracking sends the whole or-pattern back to trying its alternatives.
const T::pattern* type_or_refined(const pattern_form& f, const Counter_example_check& c) {
  const auto* d = as<P::Ppat_or>(f.sp->ppat_desc);
  // Saved before the mark of `sides`, the order that type_or_alternatives also depends on.
  const typing_state state = save_state(f.env);
  Typing_arena::attempt sides;
  enum class outcome : uint8_t { typed, needs_backtracking, empty };
  auto side = [&](const P::pattern* sp, const T::pattern*& out) {
    // A separate cell for each side, so equations found in one side reach neither the other side
    // nor the rest of the pattern through the environment.
    const Env::t* cell = f.env;
    try {
      // The side is typed alone, with identity, so an outcome here says nothing yet about the
      // rest. An Error is not turned into an outcome and leaves the function.
      out = type_pat_cont(f.category, f.no_existentials, enter_nonsplit_or(f.mode), cell, sp,
                          f.expected, identity);
      return outcome::typed;
    } catch (const Need_backtrack&) {
      return outcome::needs_backtracking;
    } catch (const Empty_branch&) {
      return outcome::empty;
    }
  };
  const T::pattern *p1 = nullptr, *p2 = nullptr;
  const outcome o1 = side(d->left, p1);
  const outcome o2 = side(d->right, p2);
  if (o1 == outcome::typed && o2 == outcome::typed) return f.k(f.save(or_node(f, p1, p2)));
  // One typed side is enough, whether the other was empty or asked for backtracking; the node is
  // then that side itself, without an or-pattern around it.
  if (o1 == outcome::typed) return f.k(f.save(p1));
  if (o2 == outcome::typed) return f.k(f.save(p2));
  if (o1 == outcome::empty && o2 == outcome::empty) throw Empty_branch();
  // An enclosing or-pattern is being kept together too, so the request goes up to the outermost
  // one, which has the mark unset and does the backtracking.
  if (c.info.splitting.inside_nonsplit_or) throw Need_backtrack();
  // What the sides made goes before the alternatives are tried one by one.
  set_state(state, f.env);
  sides.give_back();
  return type_or_alternatives(f, state, f.mode);
}

// In ordinary typing the sides are typed one level deeper, each in a cell of its own from the
// same variables, and the right side's variables renamed into the left side's.
const T::pattern* type_or(const pattern_form& f) {
  if (const auto* c = std::get_if<Counter_example_check>(&f.mode)) {
    // Chooses between keeping the two sides in one node and trying them in turn with the rest of
    // the pattern; ordinary typing continues below.
    if (c->info.splitting.kind == splitting_mode::kind_t::Refine_alternatives)
      return type_or_refined(f, *c);
    return type_or_alternatives(f, save_state(f.env), f.mode);
  }
  const auto* d = as<P::Ppat_or>(f.sp->ppat_desc);
  // Both sides start from the variables bound before the or-pattern, which therefore turn up in v1
  // and v2 with the same identifiers.
  const pattern_variables_t v0 = get_pattern_variables();
  const pattern_modules_t m0 = get_pattern_modules();
  // The level outside the or-pattern, against which the variables' types are checked once both
  // sides are typed.
  const int l0 = Ctype::get_current_level();
  const Env::t* env1 = f.env;
  const Env::t* env2 = f.env;
  const T::pattern *p1 = nullptr, *p2 = nullptr;
  pattern_variables_t v1, v2;
  pattern_modules_t m1;
  Ctype::begin_def();
  // Two restorations, each made on failure as well: the type level by try_finally and the
  // equations level by with_temporary_refs. Equations found in a side thus belong to the deeper
  // level.
  Misc::try_finally({.always = Ctype::end_def}, [&] {
    Misc::with_temporary_refs(
        {{gadt_equations_level_, std::optional<int>(Ctype::get_current_level())}}, [&] {
          p1 = type_pat_cont(f.category, f.no_existentials, f.mode, env1, d->left, f.expected,
                             identity);
          v1 = get_pattern_variables();
          m1 = get_pattern_modules();
          // Without going back to v0, the x of the right side in `A x | B x` would be reported as
          // bound twice.
          set_pattern_variables(v0);
          set_pattern_modules(m0);
          p2 = type_pat_cont(f.category, f.no_existentials, f.mode, env2, d->right, f.expected,
                             identity);
        });
  });
  v2 = get_pattern_variables();
  // Done after the deeper level has ended. A variable is used outside its side, so its type must
  // not depend on what exists at the inner level alone; each side is checked in its own
  // environment, where its equations are known.
  for (const pattern_variable& v : v1) check_scope_escape(v.var_loc, env1, l0, v.var_type);
  for (const pattern_variable& v : v2) check_scope_escape(v.var_loc, env2, l0, v.var_type);
  // Uses the outer environment, without the equations of either side, so the types of a shared
  // variable have to agree without their help.
  const auto renaming = enter_orpat_variables(f.sp->ppat_loc, f.env, v1, v2);
  // Without a renaming neither side binds a variable: renaming would copy the right side
  // unchanged, once per level of or-patterns nested in it.
  if (!renaming.empty()) p2 = T::alpha_pat(renaming, p2);
  // The left side's identifiers are the ones that survive; the right side was renamed to them
  // above, so one set of variables serves the whole node.
  set_pattern_variables(std::move(v1));
  set_pattern_modules(std::move(m1));
  return f.k(f.save(or_node(f, p1, p2)));
}

std::pair<const Path::t*, const Env::t*> type_open_placeholder(
    std::shared_ptr<bool>, Asttypes::override_flag, const Env::t*, const Location::t&,
    const Asttypes::loc<const Longident::t*>&) {
  TAVIK_ASSERT(false);
  __builtin_unreachable();
}

}  // namespace

// The hook used by type_open. register_pattern_forms puts the placeholder back, so the real
// function has to be stored after that call.
decltype(type_open_ref) type_open_ref = type_open_placeholder;

void register_pattern_forms() {
  // Clears the registrations of every form, those made elsewhere included, so the typers of the
  // remaining forms must be registered after this function has run. Calling it again works as a
  // reset.
  pattern_form_typers.fill(pattern_form_not_typed);
  type_open_ref = type_open_placeholder;
  gadt_equations_level_.reset();
  reset_pattern(false);
  register_pattern_form(P::Ppat_any::kind_v, type_any);
  register_pattern_form(P::Ppat_var::kind_v, type_var);
  register_pattern_form(P::Ppat_constant::kind_v, type_constant_pat);
  register_pattern_form(P::Ppat_interval::kind_v, type_interval);
  register_pattern_form(P::Ppat_tuple::kind_v, type_tuple);
  register_pattern_form(P::Ppat_array::kind_v, type_array);
  register_pattern_form(P::Ppat_lazy::kind_v, type_lazy);
  register_pattern_form(P::Ppat_constraint::kind_v, type_constraint);
  register_pattern_form(P::Ppat_unpack::kind_v, type_unpack);
  register_pattern_form(P::Ppat_exception::kind_v, type_exception);
  register_pattern_form(P::Ppat_extension::kind_v, type_extension);
  register_pattern_form(P::Ppat_open::kind_v, type_open);
  register_pattern_form(P::Ppat_or::kind_v, type_or);
  // Ppat_construct, Ppat_variant, Ppat_record, Ppat_alias and Ppat_type: by
  // typecore_patterns_named.cpp.
}

namespace {

// Literals anywhere, or only in the arguments of constructors.
bool has_literal(const P::pattern* p, bool anywhere) {
  // Recursion is as deep as the pattern.
  check_stack();
  const P::pattern_desc* d = p->ppat_desc;
  auto in = [&](const P::pattern* q) { return has_literal(q, anywhere); };
  switch (d->kind) {
    case pattern_kind_t::Ppat_constant:
    // A literal counts only once the walk is allowed to count it, which is from the start for
    // has_literal_pattern and below a constructor for has_literal_argument.
    case pattern_kind_t::Ppat_interval: return anywhere;
    case pattern_kind_t::Ppat_any:
    case pattern_kind_t::Ppat_var:
    case pattern_kind_t::Ppat_unpack:
    case pattern_kind_t::Ppat_extension:
    case pattern_kind_t::Ppat_type: return false;
    case pattern_kind_t::Ppat_alias: return in(as<P::Ppat_alias>(d)->pat);
    case pattern_kind_t::Ppat_constraint: return in(as<P::Ppat_constraint>(d)->pat);
    case pattern_kind_t::Ppat_lazy: return in(as<P::Ppat_lazy>(d)->pat);
    case pattern_kind_t::Ppat_exception: return in(as<P::Ppat_exception>(d)->pat);
    case pattern_kind_t::Ppat_open: return in(as<P::Ppat_open>(d)->pat);
    case pattern_kind_t::Ppat_tuple: return std::ranges::any_of(as<P::Ppat_tuple>(d)->pats, in);
    case pattern_kind_t::Ppat_array: return std::ranges::any_of(as<P::Ppat_array>(d)->pats, in);
    case pattern_kind_t::Ppat_construct: {
      const auto& arg = as<P::Ppat_construct>(d)->arg;
      // From here down literals count. For `(1, Some _)` has_literal_argument is false, and for
      // `(_, Some 1)` it is true.
      return arg && has_literal(arg->second, true);
    }
    case pattern_kind_t::Ppat_variant: {
      const auto& arg = as<P::Ppat_variant>(d)->arg;
      // The argument of a tag keeps the mode it was reached with, unlike that of a constructor.
      return arg && in(*arg);
    }
    case pattern_kind_t::Ppat_record:
      return std::ranges::any_of(as<P::Ppat_record>(d)->fields,
                                 [&](const auto& fp) { return in(fp.second); });
    case pattern_kind_t::Ppat_or: {
      const auto* o = as<P::Ppat_or>(d);
      return in(o->left) || in(o->right);
    }
  }
  return false;
}

}  // namespace

bool has_literal_pattern(const P::pattern* p) { return has_literal(p, true); }
bool has_literal_argument(const P::pattern* p) { return has_literal(p, false); }

// ---- Entry points ----

const T::pattern* type_pat(pattern_category category, const Env::t*& env, const P::pattern* sp,
                           type_expr* expected, std::optional<existential_restriction> no_existentials,
                           const pattern_mode& mode, std::optional<int> level) {
  // The level in force for this pattern only, the previous one back on every exit.
  struct equations_level_scope {
    // Read before the assignment below. The destructor puts it back, so a pattern typed while
    // another is under way leaves the outer level intact.
    std::optional<int> saved = gadt_equations_level_;
    ~equations_level_scope() { gadt_equations_level_ = saved; }
  } scope;
  // Without an explicit level, equations belong to the level current at the call.
  gadt_equations_level_ = level.value_or(Ctype::get_current_level());
  return type_pat_cont(category, no_existentials, mode, env, sp, expected, identity);
}

// Types one pattern that may bind modules. The returned environment holds the equations found but
// not the variables, which come separately in `vars` for the caller to add, and the pending
// callbacks have not been run.
typed_pattern type_pattern(pattern_category category, int level, const Env::t* env,
                           const P::pattern* sp, type_expr* expected) {
  reset_pattern(true);
  const Env::t* cell = env;
  const T::pattern* pat = type_pat(category, cell, sp, expected, std::nullopt, Ordinary{}, level);
  // The cells are emptied only here, after success, and their content is handed over whole, newest
  // first.
  pattern_variables_t vars = take_pattern_variables();
  pattern_modules_t mods = take_pattern_modules();
  pending_bindings_t pending = take_pending_variable_bindings();
  return {.pat = pat,
          .env = cell,
          .pending = std::move(pending),
          .vars = std::move(vars),
          .modules = std::move(mods)};
}

// Types the patterns of one group, such as the bindings of a `let ... and ...`. They share one
// reset, so a name bound by two of them is reported as bound twice. Here the returned environment
// does include the variables.
typed_pattern_list type_pattern_list(
    pattern_category category, std::optional<existential_restriction> no_existentials,
    const Env::t* env, std::span<const std::pair<P::attributes, const P::pattern*>> spatl,
    std::span<type_expr* const> expected_tys, bool allow_modules) {
  reset_pattern(allow_modules);
  TAVIK_ASSERT(spatl.size() == expected_tys.size());
  // One cell for the whole list: what a pattern adds to the environment is seen by those after it.
  const Env::t* cell = env;
  typed_pattern_list out;
  for (size_t i = 0; i < spatl.size(); ++i) {
    const auto& [attrs, sp] = spatl[i];
    auto type_one = [&, sp = sp] {
      return type_pat(category, cell, sp, expected_tys[i], no_existentials);
    };
    // Without attributes the scope would only save and restore the same settings.
    out.pats.push_back(attrs.empty() ? type_one()
                                     : Builtin_attributes::warning_scope({.ppwarning = false},
                                                                         attrs, type_one));
  }
  out.vars = take_pattern_variables();
  for (auto& [name, loc] : take_pattern_modules())
    out.modules.emplace_back(name, loc, Shape::Uid::mk(Env::Current_unit::name()));
  // Added once all patterns are typed, so none of them sees the variables of another. No check is
  // passed, so no unused-variable warning is asked for here.
  out.env = add_pattern_variables(cell, out.vars);
  out.pending = take_pending_variable_bindings();
  return out;
}

namespace {
// Runs them in list order, the latest constraint first as take_pending_variable_bindings returns
// them.
void run_pending(const pending_bindings_t& pending) {
  for (const pending_binding& b : pending) b();
}
}  // namespace

// Types one parameter of a class. Each variable ends up twice: under its own identifier in the
// value environment and, renamed, as an immutable instance variable in the environment of the
// methods.
typed_class_arg type_class_arg_pattern(std::string_view cl_num, const Env::t* val_env,
                                       const Env::t* met_env, const Asttypes::arg_label* label,
                                       const P::pattern* sp) {
  reset_pattern(false);
  const Env::t* cell = val_env;
  const T::pattern* pat = type_pat(pattern_category::Value, cell, sp, Ctype::newvar(),
                                   existential_restriction::In_class_args);
  if (has_variants(pat)) {
    // Variant types met by the pattern are settled before its callbacks run and before its
    // variables are published with their types.
    Parmatch::pressure_variants(val_env, {pat});
    finalize_variants(pat);
  }
  run_pending(take_pending_variable_bindings());
  // The pattern of an optional parameter must have an option type. The unification works on a copy
  // of the environment pointer, which is dropped afterwards.
  if (label->kind == Asttypes::arg_label::kind_t::Optional) {
    const Env::t* env_cell = val_env;
    unify_pat(std::nullopt, env_cell, pat, type_option(Ctype::newvar()));
  }
  typed_class_arg out{.pat = pat, .ivars = {}, .val_env = val_env, .met_env = met_env};
  const pattern_variables_t vars = get_pattern_variables();
  const interned_string class_name(cl_num);
  // `vars` is newest first, so this goes through them in the order of the source, and both
  // environments are extended in that order.
  for (auto it = vars.rbegin(); it != vars.rend(); ++it) {
    const pattern_variable& v = *it;
    // One identity for both descriptions, so that uses in methods and in the rest of the class
    // lead to the same definition.
    const Types::Uid uid = Shape::Uid::mk(Env::Current_unit::name());
    // A second identifier of the same name keeps the instance variable apart from the plain value;
    // `ivars` records the pairing.
    const Ident::t* renamed = Ident::rename(v.var_id);
    out.val_env = Env::add_value(v.var_id,
                                 arena().make(Types::value_description{
                                     .val_type = v.var_type,
                                     .val_kind = constant_node<Types::Val_regular>(),
                                     .val_loc = v.var_loc,
                                     .val_attributes = v.var_attributes,
                                     .val_uid = uid}),
                                 out.val_env);
    out.met_env = Env::add_value(
        renamed,
        arena().make(Types::value_description{
            .val_type = v.var_type,
            .val_kind = arena().make(Types::Val_instance_var{
                .mut = Asttypes::mutable_flag::Immutable, .class_name = class_name}),
            .val_loc = v.var_loc,
            .val_attributes = v.var_attributes,
            .val_uid = uid}),
        out.met_env,
        v.var_is_alias ? Env::unused_warning::Unused_var : Env::unused_warning::Unused_var_strict);
    // Inserted at the front, so `ivars` ends up newest first, as `vars` is: for a parameter
    // binding a and then b it is [b, a].
    out.ivars.insert(out.ivars.begin(), {renamed, v.var_id, v.var_type});
  }
  return out;
}

std::pair<const T::pattern*, pattern_variables_t> type_self_pattern(const Env::t* env,
                                                                   const P::pattern* sp) {
  // The self pattern is wrapped in an alias with a reserved name that no source identifier can
  // spell, so the object can be found whatever pattern the user wrote.
  const P::pattern* wrapped = Ast_helper::Pattern::alias(
      sp, Ast_helper::str{.txt = arena().make_string("selfpat-*"), .loc = Location::none});
  reset_pattern(false);
  const Env::t* cell = env;
  const T::pattern* pat = type_pat(pattern_category::Value, cell, wrapped, Ctype::newvar(),
                                   existential_restriction::In_self_pattern);
  // Run here, before the variables are taken, so the caller receives a pattern with no callbacks
  // outstanding.
  run_pending(take_pending_variable_bindings());
  return {pat, take_pattern_variables()};
}

bool has_variants(const T::pattern* p) {
  return T::exists_general_pattern(
      [](const T::pattern* q) { return q->pat_desc->kind == T::Tpat_variant::kind_v; }, p);
}

}  // namespace tavik::Typecore
