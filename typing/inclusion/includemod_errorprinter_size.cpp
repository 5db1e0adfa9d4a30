// The elision test of inclusion reports: the one place that serialises module types for it.
// Converter instances: one unit with the others (docs/architecture.md, "Build time").
#include <cstring>
#include <string>
#include <utility>

#include "tavik/parsing/parsetree.h"
#include "tavik/runtime/marshal.h"
#include "tavik/typing/inclusion/includemod_errorprinter.h"
#include "tavik/typing/types/ident.h"
#include "tavik/typing/types/path.h"
#include "tavik/typing/types/primitive.h"
#include "tavik/typing/types/shape.h"
#include "tavik/typing/types/type_immediacy.h"
#include "tavik/typing/types/types.h"
#include "tavik/utils/clflags.h"

namespace tavik::Includemod_errorprinter {

std::string& buffer() {
  static std::string b;
  return b;
}

namespace {

// The ids count on from unit to unit, and an id takes more bytes as it grows: measured with the
// run's own ids, a report elided in a unit typed after others would be printed whole alone.
// The nodes are measured with the ids they would have in the run's first unit instead.
struct as_in_first_unit {
  template <class P>
  auto operator()(const P& x) const {
    auto stored = P::tavik_store(x);
    if constexpr (std::is_same_v<P, Types::type_expr>)
      stored.id = Types::id_as_in_first_unit(stored.id);
    return stored;
  }
};

template <class T>
bool does_not_fit(const T* got, const T* expected) {
  const int n = Clflags::error_size;
  if (n <= 0) return false;
  std::string& buf = buffer();
  if (buf.size() < static_cast<size_t>(n)) buf.assign(static_cast<size_t>(n), '\0');
  try {
    const std::string bytes =
        Marshal::to_bytes_with(as_in_first_unit{}, std::make_pair(got, expected));
    if (bytes.size() > static_cast<size_t>(n)) return true;
    std::memcpy(buf.data(), bytes.data(), bytes.size());
    return false;
  } catch (...) {
    // Whatever stops the writing counts as a big item; it is never reported.
    return true;
  }
}

}  // namespace

bool is_big(const Types::module_type* got, const Types::module_type* expected) {
  return does_not_fit(got, expected);
}
bool is_big(const Types::modtype_declaration* got, const Types::modtype_declaration* expected) {
  return does_not_fit(got, expected);
}

}  // namespace tavik::Includemod_errorprinter
