/*
 * Runs the match compiler's two set-up steps, `init_lazy` first, then `init_strings`.
 */
#include "tavik/lambda/matching.h"

namespace tavik::Matching {

void init() {
  init_lazy();
  init_strings();
}

}  // namespace tavik::Matching
