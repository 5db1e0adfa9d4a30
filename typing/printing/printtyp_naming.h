// The naming context of the type printer: every identifier an outcome tree shows gets a
// printed-name cell, and identifiers of one message that share a name are told apart as name/1,
// name/2 by renaming the cells after the fact. Where a suffix was needed, an explanation (where
// the identifier was defined) is collected for the end of the error report. Part of Printtyp
// (typing/printing/printtyp.h).
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <variant>
#include <vector>

#include "tavik/utils/location_t.h"

namespace tavik {
namespace Env {
struct t;
}
namespace Ident {
struct t;
}
namespace Path {
struct t;
}
namespace Format {
class formatter;
}
namespace Outcometree {
struct out_name;
}
}  // namespace tavik

namespace tavik::Printtyp {

// Something printed later on a formatter: a text of a report, a functor parameter.
using printer = std::function<void(Format::formatter&)>;

// ---- The printing environment ----

// The environment names are looked up in: the empty environment outside the printing functions
// (set by set_printing_env, typing/printing/printtyp_env.h).
extern const Env::t* printing_env;

namespace detail {
void without_zqis(const std::function<void()>& f);
}
// f(printing_env) with the loading of compiled interfaces forbidden, so that naming never loads
// a unit that is not loaded yet (a lookup that needs one fails).
template <class F>
auto in_printing_env(F&& f) {
  using R = std::invoke_result_t<F, const Env::t*>;
  std::optional<R> r;
  detail::without_zqis([&] { r.emplace(f(printing_env)); });
  return std::move(*r);
}

// ---- Namespaces of printed names ----

namespace Namespace {

enum t : uint8_t { Type, Module, Module_type, Class, Class_type, No_namespace };
inline constexpr int size = 6;

inline int id(t ns) { return static_cast<int>(ns); }
std::string_view show(t ns);
void pp(Format::formatter& ppf, t ns);

// The path the printing environment binds the name to; Not_found when unbound, and always for
// No_namespace. Loads no compiled interface.
const Path::t* lookup(t ns, std::string_view name);
// Where the identifier is declared in the printing environment; none when it is not found.
std::optional<Location::t> location(t ns, const Ident::t* id);
// Module for a dotted or applied class path; for an identifier, Class when a class declares it,
// else Class_type.
t best_class_namespace(const Path::t* p);

}  // namespace Namespace

// ---- Printed names ----

namespace Printed_name {
using t = std::shared_ptr<Outcometree::out_name>;
// A new cell each time.
t create(std::string text);
const std::string& print(const t& cell);
void set(const t& cell, std::string text);
}  // namespace Printed_name

// The state of one bare name in one namespace.
struct Numbered {
  // (identifier, number), numbers positive and distinct; keyed by Ident::same.
  std::vector<std::pair<const Ident::t*, int>> numbers;
};
struct Owned_by {
  const Ident::t* id;
  Printed_name::t cell;
};
struct Owned_by_pervasive {
  Printed_name::t cell;
};
using name_owner = std::variant<Numbered, Owned_by, Owned_by_pervasive>;

using name_table = std::map<std::string, name_owner, std::less<>>;
using name_tables_t = std::array<name_table, Namespace::size>;

extern name_tables_t name_tables;
extern bool naming_enabled;
using name_set = std::set<std::string, std::less<>>;
extern name_set hidden_names;  // names whose binding in the printing environment is ignored
extern name_set functor_arg_names;  // functor parameters whose scope is being printed

struct conflict_explanation {
  Namespace::t kind;
  std::string printed_name;  // with its suffix: t/2
  std::string bare_name;
  Location::t location;
};
extern std::map<std::string, conflict_explanation> collected_explanations;

void enable(bool b);
// Empties the six tables; the collected explanations stay.
void reset_naming_context();
// f() with the tables put back as they were afterwards, also when f raises.
template <class F>
auto with_ctx(F&& f) {
  struct restore {
    name_tables_t saved = name_tables;
    ~restore() { name_tables = std::move(saved); }
  } r;
  return f();
}

namespace detail {
// Holds `value` in `cell` for its lifetime, then puts the previous content back.
struct set_for_scope {
  set_for_scope(name_set& cell, name_set value) : cell_(cell), saved_(std::move(cell)) {
    cell_ = std::move(value);
  }
  ~set_for_scope() { cell_ = std::move(saved_); }
  set_for_scope(const set_for_scope&) = delete;
  set_for_scope& operator=(const set_for_scope&) = delete;

 private:
  name_set& cell_;
  name_set saved_;
};
// Holds `name` in `cell` for its lifetime (when it was not there already), then takes it out:
// nested scopes, one per functor parameter, then cost no copy of the set each.
struct add_for_scope {
  add_for_scope(name_set& cell, std::string_view name) : cell_(cell), name_(name) {
    added_ = cell_.insert(name_).second;
  }
  ~add_for_scope() {
    if (added_) cell_.erase(name_);
  }
  add_for_scope(const add_for_scope&) = delete;
  add_for_scope& operator=(const add_for_scope&) = delete;

 private:
  name_set& cell_;
  std::string name_;
  bool added_;
};
}  // namespace detail

// A hidden identifier as the signature printer lists them; the flag plays no part here.
struct hide_record {
  bool flag;
  const Ident::t* id;
};
name_set update(name_set names, const hide_record& r);

// f() with the names of ids ignored in the printing environment.
template <class F>
auto with_hidden(const std::vector<hide_record>& ids, F&& f) {
  name_set names = hidden_names;
  for (const hide_record& r : ids) names = update(std::move(names), r);
  detail::set_for_scope scope(hidden_names, std::move(names));
  return f();
}
// f() with the name of the functor parameter id printed plainly in Namespace::Module.
std::string_view arg_name(const Ident::t* id);
template <class F>
auto with_arg(const Ident::t* id, F&& f) {
  detail::add_for_scope scope(functor_arg_names, arg_name(id));
  return f();
}

bool fuzzy_id(Namespace::t ns, const Ident::t* id);
std::string human_unique(int n, const Ident::t* id);
std::string pervasives(std::string_view name);

// The next number of the map (one more than the largest, 1 for an empty map), with id bound to it.
std::pair<int, Numbered> add_hid_id(const Ident::t* id, Numbered m);
// id's number when bound (the map unchanged), otherwise add_hid_id.
std::pair<int, Numbered> find_hid(const Ident::t* id, Numbered m);

Printed_name::t ident_name_simple(Namespace::t ns, const Ident::t* id);
// The identifier the printing environment binds the bare name to, when it is a lone identifier
// and the name is not hidden.
std::optional<const Ident::t*> env_ident(Namespace::t ns, std::string_view name);
// As ident_name_simple, after registering the identifier in scope under the same name.
Printed_name::t ident_name(Namespace::t ns, const Ident::t* id);
// A type of the standard library's root module printed by its bare name.
Printed_name::t pervasives_name(Namespace::t ns, std::string_view name);

// ---- Explanations of suffixed names ----

namespace Naming_conflicts {

void collect_explanation(Namespace::t ns, int n, const Ident::t* id);
// The collected explanations, sorted (namespace, printed name, bare name, location); the store
// is emptied.
std::vector<conflict_explanation> list_explanations();
void print_located_explanations(Format::formatter& ppf, const std::vector<conflict_explanation>& l);
// Prints and forgets the collected explanations: located ones first, then the hints about
// redefinitions in a toplevel session.
void print_explanations(Format::formatter& ppf);
bool exists();
void reset();

void pp_explanation(Format::formatter& ppf, const conflict_explanation& r);
void print_toplevel_hint(Format::formatter& ppf, const std::vector<conflict_explanation>& l);
void pp_namespace_plural(Format::formatter& ppf, const Namespace::t& ns);
void conj(Format::formatter& ppf);
bool from_toplevel(const conflict_explanation& r);

}  // namespace Naming_conflicts

}  // namespace tavik::Printtyp
