// The printing environment and short paths. Types print relative to the typing environment of
// the place a message is about. With short paths on (Clflags::full_paths cleared) a type path
// prints as the shortest path that names the same type unambiguously there, found by a walk over
// the environment that is extended only as far as a query needs and kept for later queries in
// the same environment. Part of Printtyp (typing/printing/printtyp.h).
#pragma once

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <utility>
#include <variant>
#include <vector>

#include "tavik/typing/printing/printtyp_naming.h"
#include "tavik/typing/types/path.h"
#include "tavik/utils/misc_text.h"

namespace tavik {
namespace Types {
struct type_expr;
struct row_desc;
}  // namespace Types
namespace Longident {
struct t;
}
}  // namespace tavik

namespace tavik::Printtyp {

// ---- How an abbreviation's parameters map onto the arguments of the type it stands for ----

struct Subst_id {};
struct Subst_nth {
  int n;  // the abbreviation stands for its own parameter n, from 0
};
struct Subst_map {
  std::vector<int> l;  // argument i of the named type is the abbreviation's parameter l[i]
};
using param_subst = std::variant<Subst_id, Subst_nth, Subst_map>;

// Position of the first element that is the type (by representative); Not_found when none.
int index(const std::vector<Types::type_expr*>& l, Types::type_expr* t);
// No element twice.
bool uniq(std::vector<int64_t> l);
param_subst compose(const std::vector<int>& l1, const param_subst& s2);
// Checked: an index out of the arguments raises Invalid_argument "Printtyp.apply_subst".
std::vector<Types::type_expr*> apply_subst(const param_subst& s,
                                           const std::vector<Types::type_expr*>& args);
bool is_nth(const param_subst& s);

// ---- Path sizes ----

// 10 for a name that starts with "_" or contains "__", else 1.
int penalty(std::string_view name);
// (weight, negated scope of the head identifier); smaller is better.
std::pair<int, int64_t> path_size(const Path::t* p);
const Longident::t* lid_of_path(const Path::t* p);

// ---- Short paths ----

struct Candidates {
  std::vector<const Path::t*> paths;  // not judged yet, most recently found first
};
struct Chosen {
  const Path::t* path;
};
using path_candidates = std::variant<Candidates, Chosen>;
// std::map needs a strict "less than": Path::compare_paths is three-way (for the persistent
// containers), and read as a bool it holds both ways for any two distinct paths, which breaks
// the tree (lookups miss, inserts unlink nodes).
struct path_less {
  bool operator()(const Path::t* a, const Path::t* b) const { return Path::compare(a, b) < 0; }
};
using short_path_map_t = std::map<const Path::t*, std::shared_ptr<path_candidates>, path_less>;

extern const Env::t* short_path_env;  // the environment the map was built for
extern Misc::Stdlib::String::Set short_path_units;  // the units loaded then
extern short_path_map_t short_path_map;
extern int short_path_depth;  // how many times the walk was extended
// The pending steps of the walk over the environment, one level of modules deeper each.
extern std::vector<std::function<void()>> short_path_conts;

// The cells back to their initial values (start-up).
void reset_short_paths();

// Sets the printing environment and, with short paths on, starts a new short-path map unless
// the current one fits env.
void set_printing_env(const Env::t* env);
// The short-path map was built for env's very type and module tables, with the same units
// loaded.
bool same_printing_env(const Env::t* env);
// f() in the printing environment env with a fresh naming context; the empty printing
// environment is back afterwards, also when f raises. With `error`, no compiled interface is
// loaded meanwhile.
void wrap_printing_env_erased(bool error, const Env::t* env, const std::function<void()>& f);
template <class F>
auto wrap_printing_env(bool error, const Env::t* env, F&& f) {
  using R = std::invoke_result_t<F>;
  if constexpr (std::is_void_v<R>) {
    wrap_printing_env_erased(error, env, f);
  } else {
    std::optional<R> r;
    wrap_printing_env_erased(error, env, [&] { r.emplace(f()); });
    return std::move(*r);
  }
}

// The path of the type p finally stands for through abbreviations that only rename or drop
// parameters, and how p's parameters map onto it. With `cache`, only renamings and
// single-parameter abbreviations are followed.
std::pair<const Path::t*, param_subst> normalize_type_path(bool cache, const Env::t* env,
                                                           const Path::t* p);
// No other type declaration takes the last name of path in env, or those that do are the same.
bool is_unambiguous(const Path::t* path, const Env::t* env);
// The best unambiguous candidate of the cell (judging it); Not_found when none qualifies.
const Path::t* get_best_path(path_candidates& cell);
// The path to print for the type path p and how the type's arguments map onto it.
std::pair<const Path::t*, param_subst> best_type_path(const Path::t* p);

// ---- Small predicates of the type-tree builders ----

// The representative of the node that stands for an object's or variant's row.
Types::type_expr* proxy(Types::type_expr* ty);
enum class print_mode : uint8_t { Type_mode, Scheme_mode };
// In scheme mode, a variable that is not generic.
bool is_non_gen(print_mode mode, Types::type_expr* ty);
// The row has a name and every field allows printing it by that name.
bool nameable_row(const Types::row_desc* row);

}  // namespace tavik::Printtyp
