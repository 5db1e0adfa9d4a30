// Why one core declaration (value, type, extension constructor) may not stand where another is
// expected: plain values that the checks of includecore_decls.h and includecore_records.h build
// and the reporters of includecore_report.h print. Part of Includecore
// (typing/inclusion/includecore.h).
//
// The first declaration is the one offered (an implementation), the second the one required (an
// interface); a position names one of them. Nothing here is stored in artefacts.
#pragma once

#include <cstdint>
#include <string>
#include <variant>
#include <vector>

#include "tavik/typing/algebra/errortrace.h"
#include "tavik/typing/types/type_immediacy.h"
#include "tavik/utils/arena.h"
#include "tavik/utils/diffing_with_keys.h"
#include "tavik/utils/exn.h"

namespace tavik {
namespace Env {
struct t;
}
namespace Ident {
struct t;
}
namespace Types {
struct label_declaration;
struct constructor_declaration;
struct extension_constructor;
}  // namespace Types
}  // namespace tavik

namespace tavik::Includecore {

using Types::type_expr;

enum class position : uint8_t { At_first, At_second };

// ---- Values ----

struct Different_names {};
struct Different_arities {};
// The primitive at pos does not allocate and the other one does.
struct Noalloc_only_at {
  position pos;
};
struct Different_native_names {};
struct Different_result_repr {};
// The representations of the argument at that index (from 1) differ.
struct Different_argument_repr {
  int index;
};
using primitive_mismatch =
    std::variant<Different_names, Different_arities, Noalloc_only_at, Different_native_names,
                 Different_result_repr, Different_argument_repr>;

struct Primitive_differs {
  primitive_mismatch mismatch;
};
// The second value is a primitive and the first is not.
struct Implementation_not_primitive {};
// The first type is not more general than the second.
struct Value_type_differs {
  Errortrace::moregen_error error;
};
using value_mismatch = std::variant<Primitive_differs, Implementation_not_primitive, Value_type_differs>;

class Dont_match : public Exn {
 public:
  explicit Dont_match(value_mismatch m) : mismatch(std::move(m)) {}
  std::string to_string() const override;
  value_mismatch mismatch;
};

// ---- Private declarations ----

// What a private declaration offered for a public one would reveal.
enum class revealed_privacy : uint8_t {
  Reveals_abbreviation,
  Reveals_variant_constructors,
  Reveals_record_constructor,
  Reveals_extensible_variant,
  Reveals_row_type,
};

struct Only_second_closed {};
// The tag is present only in the row at pos.
struct Tag_only_at {
  position pos;
  std::string tag;
};
// Present in the second row, only possibly present in the first.
struct Tag_presence_differs {
  std::string tag;
};
struct Tag_types_differ {
  std::string tag;
};
struct Row_types_differ {
  Errortrace::equality_error error;
};
using private_variant_mismatch = std::variant<Only_second_closed, Tag_only_at, Tag_presence_differs,
                                              Tag_types_differ, Row_types_differ>;

struct Method_missing {
  std::string name;
};
struct Object_types_differ {
  Errortrace::equality_error error;
};
using private_object_mismatch = std::variant<Method_missing, Object_types_differ>;

// ---- Records and variants ----

struct Field_type_differs {
  Errortrace::equality_error error;
};
// The field at pos is mutable and the other is not.
struct Field_mutable_only_at {
  position pos;
};
using field_mismatch = std::variant<Field_type_differs, Field_mutable_only_at>;

// What a keyed diff threads from one change to the next: the environment, and the types compared
// so far on each side (newest first), starting with the declarations' parameters.
struct diff_state {
  const Env::t* env;
  cons_list<type_expr*> params1;
  cons_list<type_expr*> params2;
};

struct record_diff_defs {
  using left = const Types::label_declaration*;
  using right = const Types::label_declaration*;
  using eq = std::monostate;
  using diff = field_mismatch;
  using state = diff_state;
};
using Record_diff = Diffing_with_keys::Make<record_diff_defs>;
using record_change = Record_diff::change;
using record_patch = std::vector<record_change>;

struct Field_list_differs {
  record_patch patch;
};
// Only the record at pos uses the flat float representation.
struct Float_record_only_at {
  position pos;
};
using record_mismatch = std::variant<Field_list_differs, Float_record_only_at>;

struct Constructor_type_differs {
  Errortrace::equality_error error;
};
// Tuple arguments of different lengths.
struct Constructor_arity_differs {};
struct Inline_record_differs {
  record_patch patch;
};
// The constructor at pos has an inline record and the other tuple arguments.
struct Inline_record_only_at {
  position pos;
};
// The constructor at pos declares its result type and the other does not.
struct Return_type_only_at {
  position pos;
};
using constructor_mismatch =
    std::variant<Constructor_type_differs, Constructor_arity_differs, Inline_record_differs,
                 Inline_record_only_at, Return_type_only_at>;

struct variant_diff_defs {
  using left = const Types::constructor_declaration*;
  using right = const Types::constructor_declaration*;
  using eq = std::monostate;
  using diff = constructor_mismatch;
  using state = diff_state;
};
using Variant_diff = Diffing_with_keys::Make<variant_diff_defs>;
using variant_change = Variant_diff::change;
using variant_patch = std::vector<variant_change>;

// ---- Type declarations ----

struct Arity_differs {};
struct Privacy_revealed {
  revealed_privacy privacy;
};
struct Kind_differs {};
struct Parameters_differ {
  Errortrace::equality_error error;
};
struct Manifest_differs {
  Errortrace::equality_error error;
};
struct Private_variant_differs {
  type_expr* manifest1;
  type_expr* manifest2;
  private_variant_mismatch mismatch;
};
struct Private_object_differs {
  type_expr* manifest1;
  type_expr* manifest2;
  private_object_mismatch mismatch;
};
struct Variance_differs {};
struct Record_differs {
  record_mismatch mismatch;
};
struct Variant_differs {
  variant_patch patch;
};
// Only the declaration at pos uses the unboxed representation.
struct Unboxed_only_at {
  position pos;
};
struct Immediacy_violated {
  Type_immediacy::Violation::t violation;
};
using type_mismatch =
    std::variant<Arity_differs, Privacy_revealed, Kind_differs, Parameters_differ, Manifest_differs,
                 Private_variant_differs, Private_object_differs, Variance_differs, Record_differs,
                 Variant_differs, Unboxed_only_at, Immediacy_violated>;

// ---- Extension constructors ----

struct Extension_privacy_revealed {};
struct Extension_differs {
  const Ident::t* id;
  const Types::extension_constructor* ext1;
  const Types::extension_constructor* ext2;
  constructor_mismatch mismatch;
};
using extension_constructor_mismatch = std::variant<Extension_privacy_revealed, Extension_differs>;

}  // namespace tavik::Includecore
