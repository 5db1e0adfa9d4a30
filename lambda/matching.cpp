#include "lambda/matching.h"

namespace tavik::Matching {

void init() { init_lazy(); }

}  // namespace tavik::Matching
