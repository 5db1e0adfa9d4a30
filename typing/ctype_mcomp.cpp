/*
 * Defines one table of node pairs and a set of functions over types, paths and packages.
 * unify_eq_set hands out the table; the other functions outside the unnamed namespace go straight
 * to unbuilt, which fails an internal assertion. Their arguments are not read, so null or empty
 * input takes the same path.
 */
#include "typing/ctype_mcomp.h"

#include "typing/btype.h"
#include "utils/exn.h"

namespace tavik::Ctype {

namespace {
// __LINE__ expands here, so the failure reports this line whichever function was called. The
// noreturn mark lets functions with a result type end without a return statement.
[[noreturn]] void unbuilt() { ::tavik::assert_failure(__FILE__, __LINE__); }
Btype::Node_pairs::t the_unify_eq_set(11);
}  // namespace

// Callers get the one table, not a copy: a pair added through this reference is still there at the
// next call until it is removed.
Btype::Node_pairs::t& unify_eq_set() { return the_unify_eq_set; }

mcomp_outcome mcomp_rec(Btype::Node_pairs::t&, const Env::t*, type_expr*, type_expr*) {
  unbuilt();
}
void mcomp(const Env::t*, type_expr*, type_expr*) { unbuilt(); }
outcome<void, trace_failure> mcomp_for(trace_exn, const Env::t*, type_expr*, type_expr*) {
  unbuilt();
}
int find_lowest_level(type_expr*) { unbuilt(); }
std::optional<int> find_expansion_scope(const Env::t*, const Path::t*) { unbuilt(); }
std::pair<type_expr*, type_expr*> order_type_pair(type_expr*, type_expr*) { unbuilt(); }
void add_type_equality(type_expr*, type_expr*) { unbuilt(); }
void add_gadt_equation(const Env::t**, const Path::t*, type_expr*) { unbuilt(); }
bool eq_package_path(const Env::t*, const Path::t*, const Path::t*) { unbuilt(); }
const Longident::t* concat_longident(const Longident::t*, const Longident::t*) { unbuilt(); }
int compare_longident(const Longident::t*, const Longident::t*) { unbuilt(); }
type_expr* nondep_instance(const Env::t*, int, const Ident::t*, type_expr*) { unbuilt(); }
std::optional<package_constraints> complete_type_list(const Env::t*, package_constraints, int,
                                                      const Types::module_type*,
                                                      package_constraints, bool) {
  unbuilt();
}
outcome<bool, trace_failure> unify_package(const Env::t*, list_unifier, int, const Path::t*,
                                           package_constraints, int, const Path::t*,
                                           package_constraints) {
  unbuilt();
}

}  // namespace tavik::Ctype
