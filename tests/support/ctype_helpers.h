// Helpers of the type algebra's tests: nodes put at a level, and stand-ins for what the algebra
// calls through forward cells while the operations behind them are not in the library.
#pragma once

#include "tavik/typing/algebra/ctype_failures.h"
#include "tavik/typing/types/btype.h"
#include "tavik/typing/types/types.h"

namespace tavik::test::ctype {

// t, now at this level (logged).
inline Types::type_expr* at_level(Types::type_expr* t, int level) {
  Types::set_level(t, level);
  return t;
}
// t, now generic.
inline Types::type_expr* gen(Types::type_expr* t) { return at_level(t, Btype::generic_level); }

// Enough unification for type functions.
// A variable takes the other side; anything else must already be the same node.
inline void unify_var_by_linking(const Env::t*, Types::type_expr* a, Types::type_expr* b) {
  if (Types::eq_type(a, b)) return;
  if (Btype::is_Tvar(a)) return Types::link_type(a, b);
  if (Btype::is_Tvar(b)) return Types::link_type(b, a);
  throw Ctype::Unify({Errortrace::Diff<Errortrace::expanded_type>{
      {Errortrace::trivial_expansion(a), Errortrace::trivial_expansion(b)}}});
}

}  // namespace tavik::test::ctype
