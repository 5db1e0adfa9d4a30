/*
 * Builds the error values for failed comparisons and turns a position into a word. Each builder
 * takes its trace by value and asserts that it has an element before handing it on, so a reader of
 * the result can take the last element without checking first.
 */
#include "tavik/typing/algebra/errortrace.h"

#include "tavik/utils/exn.h"
#include "tavik/utils/format.h"

namespace tavik::Errortrace {

void print_pos(Format::formatter& ppf, position p) {
  Format::pp_print_string(ppf, p == position::First ? "first" : "second");
}

// Callers never pass an empty trace: the type algebra raises at least one element.
unification_error unification_error_of(trace<expanded_type> t) {
  TAVIK_ASSERT(!t.empty());
  return t;
}

equality_error equality_error_of(trace<expanded_type> t,
                                 std::vector<std::pair<type_expr*, type_expr*>> subst) {
  TAVIK_ASSERT(!t.empty());
  // The assertion has to come before this move, which may leave t empty.
  return {std::move(t), std::move(subst)};
}

moregen_error moregen_error_of(trace<expanded_type> t) {
  TAVIK_ASSERT(!t.empty());
  return t;
}

namespace Subtype {
error error_of(trace<expanded_type> t, Errortrace::trace<expanded_type> unification_trace) {
  TAVIK_ASSERT(!t.empty());
  return {std::move(t), std::move(unification_trace)};
}
}  // namespace Subtype

}  // namespace tavik::Errortrace
