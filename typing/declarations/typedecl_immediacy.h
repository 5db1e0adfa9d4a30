// The immediacy of a declared type (whether its values are never pointers, on every platform or
// on 64-bit ones only), and its check against the "immediate" and "immediate64" attributes.
#pragma once

#include <string>
#include <variant>
#include <vector>

#include "tavik/typing/declarations/typedecl_properties.h"
#include "tavik/typing/types/type_immediacy.h"
#include "tavik/utils/exn.h"
#include "tavik/utils/location_t.h"

namespace tavik::Format {
class formatter;
}

namespace tavik::Typedecl_immediacy {

// The attribute demanded more than the definition gives.
struct Immediacy_attribute_violated {
  Type_immediacy::Violation::t violation;
  bool operator==(const Immediacy_attribute_violated&) const = default;
};
using error = std::variant<Immediacy_attribute_violated>;

class Error : public Typedecl_properties::located_error<error> {
 public:
  using located_error::located_error;
  std::string to_string() const override;
};

// The message of the error (the declaration typer's report of an immediacy violation).
void report_error(Format::formatter& ppf, const error& err);

Type_immediacy::t compute_decl(const Env::t* env, const Types::type_declaration* decl);

extern const Typedecl_properties::property<Type_immediacy::t, std::monostate> property;

std::vector<Typedecl_properties::decl> update_decls(
    const Env::t* env, const std::vector<Typedecl_properties::decl>& decls);

}  // namespace tavik::Typedecl_immediacy
