// Type-variable names, loops and aliases.
#include "tavik/typing/printing/printtyp_names.h"

#include <algorithm>
#include <unordered_map>

#include "tavik/typing/algebra/ctype_normalize.h"
#include "tavik/typing/algebra/ctype_rows.h"
#include "tavik/typing/printing/printtyp_env.h"
#include "tavik/typing/printing/printtyp_naming.h"
#include "tavik/typing/types/types.h"
#include "tavik/typing/types/typing_arena.h"
#include "tavik/utils/misc_lists.h"
#include "tavik/utils/stack_check.h"

namespace tavik::Printtyp {

var_name_table var_names;
// Pairs of node and replacement, searched from the front, so the pairs added last win.
std::vector<std::pair<Types::type_expr*, Types::type_expr*>> name_subst;
int name_counter = 0;
std::unordered_set<std::string> reserved_names;
std::unordered_set<Types::type_expr*> visited_for_named_vars;
// Starts at 1, so the first name is weak1. The ordinary resets leave it alone, so numbers handed
// out earlier do not come back under another variable.
int weak_counter = 1;
// Kept in step with named_weak_vars, which holds exactly the names stored here so that a name can
// be tested without a walk over the map.
Btype::Node_map::t<std::string> weak_var_map;
std::set<std::string> named_weak_vars;

// Proxies of open objects and variants met anywhere since the last reset_loop_marks, not just
// above the current node.
std::vector<Types::type_expr*> visited_objects;
std::vector<Types::type_expr*> aliased;
std::vector<Types::type_expr*> delayed;
std::vector<Types::type_expr*> printed_aliases;

namespace {

void push_front(std::vector<Types::type_expr*>& l, Types::type_expr* t) { l.insert(l.begin(), t); }

// The user's name of a variable or universal variable.
std::optional<interned_string> var_name(Types::type_expr* t) {
  const Types::type_desc* d = t->desc;
  if (auto* v = dyn_as<Types::Tvar>(d)) return v->name;
  if (auto* u = dyn_as<Types::Tunivar>(d)) return u->name;
  return std::nullopt;
}

bool is_var(Types::type_expr* t) {
  auto k = t->desc->kind;
  return k == Types::Tvar::kind_v || k == Types::Tunivar::kind_v;
}

bool is_public(const Types::field_kind* k) {
  return Types::field_kind_repr(k) == Types::field_kind_view::Fpublic;
}

}  // namespace

// ---- Names ----

const std::string* var_name_table::find(Types::type_expr* t) const {
  auto it = by_node.find(t);
  return it == by_node.end() ? nullptr : &it->second;
}

// Expects a node that has no name yet: emplace keeps an existing entry, while the count of the new
// name would still go up. name_of_type looks the node up first.
void var_name_table::add(Types::type_expr* t, const std::string& name) {
  by_node.emplace(t, name);
  ++holders[name];
}

void var_name_table::remove(Types::type_expr* t) {
  auto it = by_node.find(t);
  if (it == by_node.end()) return;
  auto h = holders.find(it->second);
  // A name stays taken until the last node that holds it is removed.
  if (--h->second == 0) holders.erase(h);
  by_node.erase(it);
}

void var_name_table::clear() {
  Misc::clear_unordered(by_node);
  Misc::clear_unordered(holders);
}

// The weak names are not touched: they must survive from one printed type to the next.
void reset_names() {
  var_names.clear();
  name_subst.clear();
  name_counter = 0;
  Misc::clear_unordered(reserved_names);
  // Emptied before every type printed, after a type of thousands of nodes too.
  Misc::clear_unordered(visited_for_named_vars);
}

void add_named_var(Types::type_expr* ty) {
  if (!is_var(ty)) return;
  auto n = var_name(ty);
  if (!n) return;
  // Reserved before any name is generated: if the user wrote 'a somewhere in the type, new_name
  // passes over "a" and gives an unnamed variable "b".
  reserved_names.emplace(n->view());
}

void add_named_vars(Types::type_expr* ty) {
  check_stack();
  Types::type_expr* tty = Types::repr(ty);
  Types::type_expr* px = proxy(ty);
  // Marking the proxy before going down ends the walk on cyclic types, and nodes that share a row
  // proxy are walked once.
  if (!visited_for_named_vars.insert(px).second) return;
  if (is_var(tty))
    add_named_var(tty);
  else
    printer_iter_type_expr(add_named_vars, ty);
}

Types::type_expr* substitute(Types::type_expr* ty) {
  // Compares addresses, and add_subst stores representatives, so a node that is not its own
  // representative finds no match. The result is not looked up again: replacements do not chain.
  for (auto& [l, r] : name_subst)
    if (l == ty) return r;
  return ty;
}

void add_subst(const std::vector<std::pair<Types::type_expr*, Types::type_expr*>>& subst) {
  std::vector<std::pair<Types::type_expr*, Types::type_expr*>> added;
  added.reserve(subst.size() + name_subst.size());
  for (auto& [l, r] : subst) added.emplace_back(Types::repr(l), Types::repr(r));
  added.insert(added.end(), name_subst.begin(), name_subst.end());
  name_subst = std::move(added);
}

bool name_is_already_used(const std::string& name) {
  if (reserved_names.contains(name) || var_names.taken(name)) return true;
  return named_weak_vars.count(name) != 0;
}

std::string new_name() {
  for (;;) {
    // The counter advances for refused names too, so the loop moves on to a free one. Values 0 to
    // 25 give "a" to "z", 26 gives "a1", 27 "b1" and 52 "a2".
    int c = name_counter++;
    std::string name(1, static_cast<char>('a' + c % 26));
    if (c >= 26) name += std::to_string(c / 26);
    if (!name_is_already_used(name)) return name;
  }
}

std::string new_weak_name(Types::type_expr* ty) {
  for (;;) {
    std::string name = "weak" + std::to_string(weak_counter++);
    if (name_is_already_used(name)) continue;
    named_weak_vars.insert(name);
    weak_var_map = Btype::Node_map::add(ty, name, weak_var_map);
    return name;
  }
}

std::string name_of_type(const std::function<std::string()>& name_generator, Types::type_expr* t) {
  // The table is keyed by the node after substitution, which is why remove_names substitutes as
  // well.
  t = substitute(t);
  if (const std::string* n = var_names.find(t)) return *n;
  if (const std::string* w = weak_var_map.find_opt(Types::repr(t))) return *w;
  std::string name;
  std::optional<interned_string> user = is_var(Types::repr(t)) ? var_name(Types::repr(t))
                                                                : std::nullopt;
  if (user) {
    std::string base(user->view());
    name = base;
    // Tested against the names in use only, not reserved_names: add_named_vars puts the user's own
    // name there, so that test would refuse it every time. When "a" is held by another node, the
    // second one becomes "a0" and the third "a1".
    for (int i = 0; var_names.taken(name); ++i) name = base + std::to_string(i);
  } else {
    name = name_generator();
  }
  // "_" is never recorded, so it is never taken and several variables can print as "_".
  if (name != "_") var_names.add(t, name);
  return name;
}

// Called for its effect: the name is settled now, and later lookups of the node return the same
// one.
void check_name_of_type(Types::type_expr* t) { name_of_type(new_name, t); }

void remove_names(const std::vector<Types::type_expr*>& tyl) {
  for (Types::type_expr* t : tyl) var_names.remove(substitute(t));
}

namespace {
// The weak names of the variables for which `keep` holds, and no others.
void keep_weak_names(bool (*keep)(Types::type_expr*)) {
  using map_t = Btype::Node_map::t<std::string>;
  // The map and the set are rebuilt in the same pass, so a dropped variable also gives up its
  // name.
  auto kept = weak_var_map.fold(
      [keep](Types::type_expr* ty, const std::string& name,
             std::pair<map_t, std::set<std::string>> acc) {
        if (keep(ty)) {
          acc.first = Btype::Node_map::add(ty, name, acc.first);
          acc.second.insert(name);
        }
        return acc;
      },
      std::pair<map_t, std::set<std::string>>{});
  weak_var_map = std::move(kept.first);
  named_weak_vars = std::move(kept.second);
}
}  // namespace

void refresh_weak() {
  keep_weak_names([](Types::type_expr* ty) { return is_non_gen(print_mode::Scheme_mode, ty); });
}

// ---- Loops and aliases ----

void printer_iter_type_expr(function_ref<void(Types::type_expr*)> f, Types::type_expr* ty) {
  const Types::type_desc* d = Types::get_desc(ty);
  switch (d->kind) {
    case Types::Tconstr::kind_v: {
      auto* c = as<Types::Tconstr>(d);
      // The walk must reach the arguments that get printed and no others. If the chosen path maps
      // with l = {1}, arguments [int, string] print as one argument, and only string is visited;
      // an alias found in int would be one that never shows.
      auto [p, s] = best_type_path(c->path);
      std::vector<Types::type_expr*> args(c->args.begin(), c->args.end());
      for (Types::type_expr* t : apply_subst(s, args)) f(t);
      return;
    }
    case Types::Tobject::kind_v: {
      auto* o = as<Types::Tobject>(d);
      if (!o->name->contents) {
        for (auto& [_, kind, t] : Ctype::flatten_fields(o->fields).first)
          if (is_public(kind)) f(t);
      } else {
        const auto& args = (*o->name->contents)->args;
        // A named object is walked through its arguments, but the first one is passed over, so
        // this walk neither reserves a name nor marks a loop below it.
        bool first = true;
        for (Types::type_expr* t : args) {
          if (!first) f(t);
          first = false;
        }
      }
      return;
    }
    case Types::Tfield::kind_v: {
      auto* fl = as<Types::Tfield>(d);
      if (is_public(fl->kind)) f(fl->type);
      // Followed whatever the field's kind, since public fields may come after one that is
      // skipped.
      f(fl->rest);
      return;
    }
    case Types::Tvariant::kind_v: {
      const Types::row_desc* row = as<Types::Tvariant>(d)->row;
      auto name = Types::row_name(row);
      // A row that prints by its name shows just the arguments of that name; otherwise its fields
      // are walked.
      if (name && nameable_row(row)) {
        for (Types::type_expr* t : (*name)->args) f(t);
      } else {
        Btype::iter_row(f, row);
      }
      return;
    }
    default: Btype::iter_type_expr(f, ty);
  }
}

void reserve_names(Types::type_expr* ty) {
  // Normalizing comes first, so names are gathered from the form of the type that is printed.
  Ctype::normalize_type(ty);
  add_named_vars(ty);
}

void add_delayed(Types::type_expr* t) {
  if (!memq(delayed, t)) push_front(delayed, t);
}

bool is_aliased_proxy(Types::type_expr* px) { return memq(aliased, px); }

void add_alias_proxy(Types::type_expr* px) {
  if (!is_aliased_proxy(px)) push_front(aliased, px);
}

void add_alias(Types::type_expr* ty) { add_alias_proxy(proxy(ty)); }

void add_printed_alias_proxy(Types::type_expr* px) {
  // The alias gets its name before it is listed as printed, so every later mention of the proxy
  // finds that name.
  check_name_of_type(px);
  push_front(printed_aliases, px);
}

void add_printed_alias(Types::type_expr* ty) { add_printed_alias_proxy(proxy(ty)); }

bool aliasable(Types::type_expr* ty) {
  const Types::type_desc* d = Types::get_desc(ty);
  switch (d->kind) {
    case Types::Tvar::kind_v:
    case Types::Tunivar::kind_v:
    case Types::Tpoly::kind_v: return false;
    // When the abbreviation stands for one of its own parameters, that parameter prints in its
    // place, and there is no constructor left to carry an alias.
    case Types::Tconstr::kind_v: return !is_nth(best_type_path(as<Types::Tconstr>(d)->path).second);
    default: return true;
  }
}

bool should_visit_object(Types::type_expr* ty) {
  const Types::type_desc* d = Types::get_desc(ty);
  switch (d->kind) {
    case Types::Tvariant::kind_v: return !Btype::static_row(as<Types::Tvariant>(d)->row);
    case Types::Tobject::kind_v: return Ctype::opened_object(ty);
    default: return false;
  }
}

namespace {

// The proxies of the nodes above the current one, with their counts (a node that is not
// aliasable may be met again below itself). One set for the whole walk rather than a copy of
// the path at each level: a type as deep as a long arrow would take memory in the square of its
// depth.
using visited_path = std::unordered_map<Types::type_expr*, int>;

void mark_loops_below(visited_path& visited, Types::type_expr* ty) {
  check_stack();
  Types::type_expr* px = proxy(ty);
  // Meeting a proxy again below itself is a loop. For an arrow whose argument is the arrow itself,
  // the first visit counts it and the second marks the alias and goes no deeper.
  if (visited.contains(px) && aliasable(ty)) return add_alias_proxy(px);
  ++visited[px];
  // The destructor takes the node off the path on every way out, including the early returns below
  // and an exception from a deeper level. Siblings thus do not see each other as ancestors.
  struct leave {
    visited_path& visited;
    Types::type_expr* px;
    ~leave() {
      if (--visited[px] == 0) visited.erase(px);
    }
  } left{visited, px};
  auto rec = [&](Types::type_expr* t) { mark_loops_below(visited, t); };
  const Types::type_desc* d = Types::get_desc(ty);
  switch (d->kind) {
    case Types::Tobject::kind_v:
    case Types::Tvariant::kind_v:
      // An open object or variant is aliased at its second meeting even when the two places are
      // side by side, so that both print as the same row and not as two unrelated open ones.
      if (memq(visited_objects, px)) return add_alias_proxy(px);
      if (should_visit_object(ty)) push_front(visited_objects, px);
      return printer_iter_type_expr(rec, ty);
    case Types::Tpoly::kind_v: {
      auto* p = as<Types::Tpoly>(d);
      // Quantified variables are aliased without waiting for a second meeting.
      for (Types::type_expr* v : p->univars) add_alias(v);
      return mark_loops_below(visited, p->body);
    }
    default: return printer_iter_type_expr(rec, ty);
  }
}

}  // namespace

void mark_loops_rec(const std::vector<Types::type_expr*>& visited, Types::type_expr* ty) {
  visited_path path;
  // The given nodes are counted as they are, so they must already be proxies.
  for (Types::type_expr* px : visited) ++path[px];
  mark_loops_below(path, ty);
}

void mark_loops(Types::type_expr* ty) { mark_loops_rec({}, ty); }

void prepare_type(Types::type_expr* ty) {
  // Reserving also normalizes the type, so the loops are then searched in its final form.
  reserve_names(ty);
  mark_loops(ty);
}

void reset_loop_marks() {
  visited_objects.clear();
  aliased.clear();
  delayed.clear();
  printed_aliases.clear();
}

void reset_except_context() {
  reset_names();
  reset_loop_marks();
}

void reset() {
  reset_naming_context();
  collected_explanations.clear();
  reset_names();
  reset_loop_marks();
}

void prepare_for_printing(const std::vector<Types::type_expr*>& tyl) {
  reset_names();
  reset_loop_marks();
  // One reset serves the whole list: a variable that occurs in two of the types keeps one name,
  // and an open object shared by them is found as shared.
  for (Types::type_expr* t : tyl) prepare_type(t);
}

void forget_weak_names() {
  weak_var_map = {};
  named_weak_vars.clear();
}

void forget_weak_names_of_units() {
  // The map is keyed by node, so an entry must not outlast the memory of its node. The counter
  // goes on from where it was.
  keep_weak_names([](Types::type_expr* ty) { return Typing_arena::outlives_units(ty); });
}

void init_names() {
  reset_except_context();
  weak_counter = 1;
  forget_weak_names();
}

}  // namespace tavik::Printtyp
