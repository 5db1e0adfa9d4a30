// Type-variable names, loops and aliases. Before a type becomes an outcome tree its user-named
// variables are reserved and the nodes it passes through twice (cycles, open objects and rows
// met again) are marked for an alias; the tree builders then name variables on first meeting.
// Names stay attached until the next reset, so that the types of one message share them; weak
// names ("weak1", ...) survive resets. Part of Printtyp (typing/printing/printtyp.h).
#pragma once

#include <functional>
#include <set>
#include <unordered_map>
#include <string>
#include <unordered_set>
#include <utility>
#include <vector>

#include "tavik/typing/types/btype.h"
#include "tavik/utils/misc_fatal.h"

namespace tavik::Printtyp {

// ---- Naming state ----

// The names given so far: by node, and how many nodes hold each name. Tables, since a type
// may have thousands of variables and every one is looked up both ways when it is named.
struct var_name_table {
  std::unordered_map<Types::type_expr*, std::string> by_node;
  std::unordered_map<std::string, int> holders;

  const std::string* find(Types::type_expr* t) const;
  bool taken(const std::string& name) const { return holders.contains(name); }
  size_t size() const { return by_node.size(); }
  bool empty() const { return by_node.empty(); }
  void add(Types::type_expr* t, const std::string& name);
  void remove(Types::type_expr* t);
  void clear();
};
extern var_name_table var_names;
extern std::vector<std::pair<Types::type_expr*, Types::type_expr*>> name_subst;  // left named as right
extern int name_counter;
extern std::unordered_set<std::string> reserved_names;
extern std::unordered_set<Types::type_expr*> visited_for_named_vars;  // a set: types are large
extern int weak_counter;
extern Btype::Node_map::t<std::string> weak_var_map;
extern std::set<std::string> named_weak_vars;

// ---- Loop and alias marks ----

extern std::vector<Types::type_expr*> visited_objects;
extern std::vector<Types::type_expr*> aliased;
extern std::vector<Types::type_expr*> delayed;
extern std::vector<Types::type_expr*> printed_aliases;

// ---- Names ----

void reset_names();
void add_named_var(Types::type_expr* ty);
void add_named_vars(Types::type_expr* ty);
Types::type_expr* substitute(Types::type_expr* ty);
void add_subst(const std::vector<std::pair<Types::type_expr*, Types::type_expr*>>& subst);
bool name_is_already_used(const std::string& name);
std::string new_name();
std::string new_weak_name(Types::type_expr* ty);
std::string name_of_type(const std::function<std::string()>& name_generator, Types::type_expr* t);
void check_name_of_type(Types::type_expr* t);
void remove_names(const std::vector<Types::type_expr*>& tyl);
void refresh_weak();

// Runs f with no names given and no substitution; both are put back afterwards, also when f
// raises. The counter and the reserved names carry on.
template <class F>
auto with_local_names(F&& f) {
  auto old_names = std::exchange(var_names, {});
  auto old_subst = std::exchange(name_subst, {});
  struct restore {
    decltype(old_names)& n;
    decltype(old_subst)& s;
    ~restore() {
      var_names = std::move(n);
      name_subst = std::move(s);
    }
  } r{old_names, old_subst};
  return f();
}

// ---- Loops and aliases ----

// f on the sub-types the printer shows: the arguments a short path keeps, public methods only.
void printer_iter_type_expr(function_ref<void(Types::type_expr*)> f, Types::type_expr* ty);
// Normalises the type in place and reserves its user names.
void reserve_names(Types::type_expr* ty);
void add_delayed(Types::type_expr* t);
bool is_aliased_proxy(Types::type_expr* px);
void add_alias_proxy(Types::type_expr* px);
void add_alias(Types::type_expr* ty);
void add_printed_alias_proxy(Types::type_expr* px);
void add_printed_alias(Types::type_expr* ty);
bool aliasable(Types::type_expr* ty);
bool should_visit_object(Types::type_expr* ty);
void mark_loops_rec(const std::vector<Types::type_expr*>& visited, Types::type_expr* ty);
void mark_loops(Types::type_expr* ty);
void prepare_type(Types::type_expr* ty);
void reset_loop_marks();
void reset_except_context();
// Also the naming context of identifiers and its explanations.
void reset();
void prepare_for_printing(const std::vector<Types::type_expr*>& tyl);

// Every cell of this cluster to its initial value, weak names too (start-up).
void init_names();
// Drops the weak names attached to variables, which may belong to units whose memory is gone;
// the counter goes on, so a name is never given twice in a run.
void forget_weak_names();
// The same for the variables of the units whose memory goes when the next unit starts: those of
// kept units keep their names, so that they print the same every time they are shown.
void forget_weak_names_of_units();

// A type list in the form the naming functions take.
inline std::vector<Types::type_expr*> to_vector(const arena_list<Types::type_expr*>& l) {
  return {l.begin(), l.end()};
}
// Whether the node is in the list, by address.
inline bool memq(const std::vector<Types::type_expr*>& l, Types::type_expr* t) {
  for (Types::type_expr* x : l)
    if (x == t) return true;
  return false;
}

}  // namespace tavik::Printtyp
