/*
 * The functions outside the unnamed namespace all end in unbuilt, which fails an internal
 * assertion, so control does not come back to their callers. Arguments are not read: an empty span
 * or a null environment changes nothing.
 */
#include "typing/ctype_moregen.h"

#include "utils/exn.h"

namespace tavik::Ctype {

namespace {
// Local to this file so that __FILE__ names the file of the function called; a helper shared
// between files would report its own.
[[noreturn]] void unbuilt() { ::tavik::assert_failure(__FILE__, __LINE__); }
}  // namespace

bool may_instantiate(bool, type_expr*) { unbuilt(); }
moregen_outcome moregen_occur(const Env::t*, int, type_expr*) { unbuilt(); }
moregen_outcome moregen(bool, Btype::Node_pairs::t&, const Env::t*, type_expr*, type_expr*) {
  unbuilt();
}
moregen_outcome moregen_list(bool, Btype::Node_pairs::t&, const Env::t*,
                             std::span<type_expr* const>, std::span<type_expr* const>) {
  unbuilt();
}
moregen_outcome moregen_fields(bool, Btype::Node_pairs::t&, const Env::t*, type_expr*,
                               type_expr*) {
  unbuilt();
}
void moregen_kind(const Types::field_kind*, const Types::field_kind*) { unbuilt(); }
moregen_outcome moregen_row(bool, Btype::Node_pairs::t&, const Env::t*, const Types::row_desc*,
                            const Types::row_desc*) {
  unbuilt();
}
void moregeneral(const Env::t*, bool, type_expr*, type_expr*) { unbuilt(); }
// A false result never stands for a failed comparison here: the call ends in the assertion, as
// moregeneral does.
bool is_moregeneral(const Env::t*, bool, type_expr*, type_expr*) { unbuilt(); }
void rigidify_rec(Btype::Node_set::t&, type_expr*) { unbuilt(); }
std::vector<type_expr*> rigidify(type_expr*) { unbuilt(); }
bool all_distinct_vars(const Env::t*, std::span<type_expr* const>) { unbuilt(); }
void matches(bool, const Env::t*, type_expr*, type_expr*) { unbuilt(); }
bool does_match(const Env::t*, type_expr*, type_expr*) { unbuilt(); }

}  // namespace tavik::Ctype
