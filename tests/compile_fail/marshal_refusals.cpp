// What the serialised mapping cannot write must not build: closures and lazy values have no
// stored form. CMake compiles this file once per case (-DCASE=n) and expects the compiler to fail
// with the text on the case's line; case 0, a record of plain fields, must build.
#include <cstdint>
#include <functional>
#include <string>

#include "tavik/runtime/marshal.h"
#include "tavik/utils/lazy_backtrack.h"

namespace tavik {

struct plain {
  int64_t n;
  std::string text;
  TAVIK_FIELDS(n, text)
};
struct with_closure {
  int64_t n;
  std::function<int64_t(int64_t)> f;
  TAVIK_FIELDS(n, f)
};
struct with_lazy {
  int64_t n;
  Lazy_backtrack::t<int64_t, int64_t> later;
  TAVIK_FIELDS(n, later)
};

std::string refused() {
#if CASE == 0
  return Marshal::to_bytes(plain{1, "x"});
#elif CASE == 1   // expect: no serialised layout for this type
  return Marshal::to_bytes(with_closure{1, {}});
#elif CASE == 2   // expect: no serialised layout for this type
  return Marshal::to_bytes(with_lazy{1, Lazy_backtrack::create<int64_t, int64_t>(0)});
#endif
}

}  // namespace tavik
