// What pattern-mode unification relies on: the compatibility test of two types (could they still
// become equal under some local type equations?), the local type equations themselves, the
// level and scope probes of unification, and the unification of package types by completing
// each side's constraints from the other side's module type.
#pragma once

#include <optional>
#include <utility>

#include "tavik/typing/algebra/ctype_failures.h"
#include "tavik/typing/algebra/ctype_levels.h"
#include "tavik/typing/types/types.h"
#include "tavik/utils/function_ref.h"

namespace tavik {
namespace Path {
struct t;
}
namespace Longident {
struct t;
}
namespace Ident {
struct t;
}
namespace Types {
struct module_type;
}
namespace Btype::Node_pairs {
struct t;
}
}  // namespace tavik

namespace tavik::Asttypes {
struct arg_label;
}

namespace tavik::Ctype {

namespace detail {
// Labels equal as values.
bool same_label(const Asttypes::arg_label* l1, const Asttypes::arg_label* l2);
}  // namespace detail

// ---- Compatibility ----

// Why two types are not compatible: Incompatible, or (universal variables in injective
// positions against a constant constructor) a unification failure with an empty trace.
struct mcomp_failure {
  bool unify_trace;
};
using mcomp_outcome = outcome<void, mcomp_failure>;

// The recursive test, with the table of pairs of expanded types already being compared.
mcomp_outcome mcomp_rec(Btype::Node_pairs::t& pairs, const Env::t* env, type_expr* t1,
                        type_expr* t2);
// Raises Incompatible, or Unify_trace with an empty trace. Never changes the graph.
void mcomp(const Env::t* env, type_expr* t1, type_expr* t2);
// Incompatibility fails as the comparison `exn` with an empty trace (the universal-variable case
// as unification).
outcome<void, trace_failure> mcomp_for(trace_exn exn, const Env::t* env, type_expr* t1,
                                       type_expr* t2);

// ---- Probes ----

// The lowest level of any node reachable from ty (the generic level when all are generic).
int find_lowest_level(type_expr* ty);
// The expansion scope of the path's declaration; none when the environment does not know it.
std::optional<int> find_expansion_scope(const Env::t* env, const Path::t* p);

// ---- Local type equations ----

// The pairs unification has decided to treat as equal in pattern mode, each ordered by id.
Btype::Node_pairs::t& unify_eq_set();
// The pair with the smaller id first (a tie keeps the order given).
std::pair<type_expr*, type_expr*> order_type_pair(type_expr* t1, type_expr* t2);
void add_type_equality(type_expr* t1, type_expr* t2);
// Makes the locally abstract type `source` an abbreviation of a copy of destination in the
// environment of the cell, unless destination has free universal variables (then the
// injective-only escape check runs, which may raise Escape) or the equation would be recursive.
void add_gadt_equation(const Env::t** env, const Path::t* source, type_expr* destination);

// ---- Packages ----

bool eq_package_path(const Env::t* env, const Path::t* p1, const Path::t* p2);
// lid with prefix put in front of its first component.
const Longident::t* concat_longident(const Longident::t* prefix, const Longident::t* lid);
// The structural order of long identifiers (the order of package constraints).
int compare_longident(const Longident::t* a, const Longident::t* b);
// ty without id (Nondep_cannot_erase passes), instantiated at level (copied when generic). The
// current level is back on every exit.
type_expr* nondep_instance(const Env::t* env, int level, const Ident::t* id, type_expr* ty);
// fl2 completed with the constraints of fl1 it lacks, looked up in mty2 at level lv2; none
// stands for Not_found.
std::optional<package_constraints> complete_type_list(const Env::t* env, package_constraints fl1,
                                                      int lv2, const Types::module_type* mty2,
                                                      package_constraints fl2,
                                                      bool allow_absent = false);
using list_unifier =
    function_ref<outcome<void, trace_failure>(arena_list<type_expr*>, arena_list<type_expr*>)>;
// Unifies two package types with unify_list; false stands for Not_found.
outcome<bool, trace_failure> unify_package(const Env::t* env, list_unifier unify_list, int lv1,
                                           const Path::t* p1, package_constraints fl1, int lv2,
                                           const Path::t* p2, package_constraints fl2);

}  // namespace tavik::Ctype
