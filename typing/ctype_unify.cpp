/*
 * Defines one shared flag and a set of functions over types and rows, each of which fails an
 * internal assertion through unbuilt. They read no argument and leave the flag alone, so types and
 * environment cells are as the caller left them when the assertion fails.
 */
#include "typing/ctype_unify.h"

#include "utils/exn.h"

namespace tavik::Ctype {

// Shared by the files that declare it and kept between calls, so code that sets it for one check
// has to put the old value back.
bool rigid_variants = false;

namespace {
[[noreturn]] void unbuilt() { ::tavik::assert_failure(__FILE__, __LINE__); }
}  // namespace

bool unify_eq(type_expr*, type_expr*) { unbuilt(); }
unify_outcome unify_rec(const Env::t**, type_expr*, type_expr*) { unbuilt(); }
unify_outcome unify2(const Env::t**, type_expr*, type_expr*) { unbuilt(); }
unify_outcome unify3(const Env::t**, type_expr*, type_expr*, type_expr*, type_expr*) {
  unbuilt();
}
outcome<bool, trace_failure> unify1_var(const Env::t*, type_expr*, type_expr*) { unbuilt(); }
unify_outcome unify3_var(const Env::t**, type_expr*, type_expr*, type_expr*) { unbuilt(); }
void record_equation(type_expr*, type_expr*) { unbuilt(); }
unify_outcome unify_list(const Env::t**, std::span<type_expr* const>,
                         std::span<type_expr* const>) {
  unbuilt();
}
type_expr* make_rowvar(int, bool, type_expr*, bool, type_expr*) { unbuilt(); }
unify_outcome update_levels(const Env::t**, type_expr*, std::span<type_expr* const>) {
  unbuilt();
}
unify_outcome unify_fields(const Env::t**, type_expr*, type_expr*) { unbuilt(); }
void unify_kind(const Types::field_kind*, const Types::field_kind*) { unbuilt(); }
unify_outcome unify_row(const Env::t**, const Types::row_desc*, const Types::row_desc*) {
  unbuilt();
}
unify_outcome unify_row_field(const Env::t**, Btype::explanation, Btype::explanation, type_expr*,
                              type_expr*, interned_string, const Types::row_field*,
                              const Types::row_field*) {
  unbuilt();
}
void unify(const Env::t*, type_expr*, type_expr*) { unbuilt(); }
// Takes the address of the environment pointer where unify takes the pointer itself: this form
// lets a callee replace the caller's environment.
void unify_cell(const Env::t**, type_expr*, type_expr*) { unbuilt(); }
void unify_pairs(const Env::t**, type_expr*, type_expr*, univar_pairs_t) { unbuilt(); }
// Also reached through unify_var_ref once init has run, so a new signature has to suit that
// reference too.
void unify_var(const Env::t*, type_expr*, type_expr*) { unbuilt(); }
Btype::Node_pairs::t unify_gadt(int, bool, const Env::t**, type_expr*, type_expr*) { unbuilt(); }
type_expr* expand_head_trace(const Env::t*, type_expr*) { unbuilt(); }

}  // namespace tavik::Ctype
