// The printing environment and short paths.
#include <algorithm>

#include "parsing/longident.h"
#include "typing/btype.h"
#include "typing/env.h"
#include "typing/ident.h"
#include "typing/printtyp_env.h"
#include "typing/printtyp_paths.h"
#include "typing/types.h"
#include "typing/typing_arena.h"
#include "utils/clflags.h"
#include "utils/exn.h"
#include "utils/misc_cleanup.h"

namespace tavik::Printtyp {

using Types::type_expr;

// Supplies the calculations behind shortened type paths and some tests that the tree builders use
// to choose a form. A correspondence tells how the arguments of one path become those of another:
// unchanged, picked by index, or reduced to a single argument. The map and its depth are global
// state and are reset together.
short_path_map_t short_path_map;
int short_path_depth = 0;

void reset_short_paths() {
  short_path_map.clear();
  short_path_depth = 0;
}

// ---- Parameter correspondences ----

int index(const std::vector<type_expr*>& l, type_expr* t) {
  // Gives the first position whose type is equal under eq_type; a type that is not in the list
  // raises Not_found instead of returning a marker.
  for (size_t i = 0; i < l.size(); ++i)
    if (Types::eq_type(l[i], t)) return static_cast<int>(i);
  throw Not_found();
}

// Takes its list by value because it sorts it. The list 2, 0, 2 becomes 0, 2, 2 and fails; an
// empty list passes.
bool uniq(std::vector<int64_t> l) {
  std::sort(l.begin(), l.end());
  return std::adjacent_find(l.begin(), l.end()) == l.end();
}

namespace {

// The element of l at n; a correspondence that does not fit its list is an internal fault.
template <class T>
const T& nth(const std::vector<T>& l, int n) {
  if (n < 0 || static_cast<size_t>(n) >= l.size())
    throw Invalid_argument("Printtyp.apply_subst");
  return l[n];
}

}  // namespace

// Applying the result equals picking by l1 first and then applying s2. With l1 = 2, 0 and s2 = 1,
// 0 the result is 0, 2: arguments x, y, z give z, x and then x, z. With s2 taking element 0 alone,
// the result takes element 2.
param_subst compose(const std::vector<int>& l1, const param_subst& s2) {
  if (std::holds_alternative<Subst_id>(s2)) return Subst_map{l1};
  if (auto* m = std::get_if<Subst_map>(&s2)) {
    std::vector<int> l;
    l.reserve(m->l.size());
    for (int j : m->l) l.push_back(nth(l1, j));
    return Subst_map{std::move(l)};
  }
  return Subst_nth{nth(l1, std::get<Subst_nth>(s2).n)};
}

std::vector<type_expr*> apply_subst(const param_subst& s, const std::vector<type_expr*>& args) {
  // Tested before any index is used, so a constructor without arguments does not raise through
  // nth.
  if (args.empty()) return {};
  if (std::holds_alternative<Subst_id>(s)) return args;
  if (auto* m = std::get_if<Subst_map>(&s)) {
    std::vector<type_expr*> r;
    r.reserve(m->l.size());
    for (int j : m->l) r.push_back(nth(args, j));
    return r;
  }
  return {nth(args, std::get<Subst_nth>(s).n)};
}

bool is_nth(const param_subst& s) { return std::holds_alternative<Subst_nth>(s); }

// ---- Path sizes ----

int penalty(std::string_view name) {
  if (!name.empty() && name[0] == '_') return 10;
  return find_double_underscore(name) ? 10 : 1;
}

// Weight first, then the negated scope, so in pair order a lighter path comes first and, at equal
// weight, the one with the larger scope. A.B.t weighs 1 + 1 + 1 = 3, while _A.t weighs 10 + 1 =
// 11.
std::pair<int, int64_t> path_size(const Path::t* p) {
  switch (p->kind) {
    case Path::Path_ident::kind_v: {
      const Ident::t* id = as<Path::Path_ident>(p)->ident;
      return {penalty(Ident::name(id).view()), -Ident::scope(id)};
    }
    case Path::Path_dot::kind_v: {
      auto [w, s] = path_size(as<Path::Path_dot>(p)->prefix);
      // Only the head identifier can incur the penalty; a name after a dot costs 1 however it is
      // spelled.
      return {w + 1, s};
    }
    case Path::Path_apply::kind_v: {
      auto* a = as<Path::Path_apply>(p);
      auto [w1, s] = path_size(a->functor);
      // The argument adds its weight, but the scope is that of the functor alone.
      return {w1 + path_size(a->argument).first, s};
    }
  }
  Layout::bad_kind();
}

const Longident::t* lid_of_path(const Path::t* p) {
  Arena& a = Typing_arena::current();
  switch (p->kind) {
    case Path::Path_ident::kind_v:
      return a.make(Longident::Lid_simple{
          .name = a.make_string(Ident::name(as<Path::Path_ident>(p)->ident).view())});
    case Path::Path_dot::kind_v: {
      auto* d = as<Path::Path_dot>(p);
      return a.make(
          Longident::Lid_dot{.prefix = lid_of_path(d->prefix), .name = a.make_string(d->name.view())});
    }
    case Path::Path_apply::kind_v: {
      auto* ap = as<Path::Path_apply>(p);
      return a.make(Longident::Lid_apply{.functor = lid_of_path(ap->functor),
                                         .argument = lid_of_path(ap->argument)});
    }
  }
  Layout::bad_kind();
}

// ---- Small predicates ----

type_expr* proxy(type_expr* ty) { return Types::repr(Btype::proxy(ty)); }

// Outside Scheme_mode no variable is reported as weak, whatever its level.
bool is_non_gen(print_mode mode, type_expr* ty) {
  return mode == print_mode::Scheme_mode && Btype::is_Tvar(ty) &&
         Types::get_level(ty) != Btype::generic_level;
}

bool nameable_row(const Types::row_desc* row) {
  if (!Types::row_name(row)) return false;
  bool closed = Types::row_closed(row);
  for (const auto& [_, f] : Types::row_fields(row)) {
    Types::row_field_view v = Types::row_field_repr(f);
    if (auto* e = std::get_if<Types::Row_either>(&v)) {
      size_t n = e->arg_types.size();
      // An either field is accepted only in a closed row, and only as a constant without argument
      // types or a non-constant with exactly one. An open row without either fields still passes.
      if (!closed || (e->is_constant ? n != 0 : n != 1)) return false;
    }
  }
  return true;
}

}  // namespace tavik::Printtyp
