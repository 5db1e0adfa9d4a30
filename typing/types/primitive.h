// Descriptions of external primitives: what an `external` declaration binds a value name to
// (a run-time function, or a built-in operation named with "%"), with the native
// representations of its arguments and result. Descriptions are stored in value declarations,
// hence in compiled interfaces: the field and constructor orders are file format.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "tavik/utils/exn.h"
#include "tavik/utils/layout.h"
#include "tavik/utils/location_t.h"

namespace tavik::Format {
class formatter;
}  // namespace tavik::Format
namespace tavik::Parsetree {
struct value_description;
}  // namespace tavik::Parsetree
namespace tavik::Outcometree {
struct out_type;
struct out_attribute;
struct out_val_decl;
}  // namespace tavik::Outcometree

namespace tavik::Primitive {

enum class boxed_integer : uint8_t { Boxed_nativeint, Boxed_int32, Boxed_int64 };
TAVIK_ENUM_SIZE(boxed_integer, 3)

// The native representation of an argument or a result: the language's own value, an
// unboxed float, an unboxed integer of a kind, or an untagged integer.
struct Tavik_repr {
  bool operator==(const Tavik_repr&) const = default;
};
struct Unboxed_float {
  bool operator==(const Unboxed_float&) const = default;
};
struct Unboxed_integer {
  boxed_integer kind = boxed_integer::Boxed_nativeint;
  TAVIK_FIELDS(kind)
  bool operator==(const Unboxed_integer&) const = default;
};
struct Untagged_int {
  bool operator==(const Untagged_int&) const = default;
};
// Constants 0, 1, 2 as listed here without Unboxed_integer, which is the block of tag 0.
using native_repr = std::variant<Tavik_repr, Unboxed_float, Unboxed_integer, Untagged_int>;

struct description {
  std::string name;         // also the bytecode name
  int64_t arity = 0;        // the length of native_repr_args
  bool alloc = true;        // false when declared not to allocate
  std::string native_name;  // "" when none was given
  std::vector<native_repr> native_repr_args;
  native_repr native_repr_res;
  TAVIK_FIELDS(name, arity, alloc, native_name, native_repr_args, native_repr_res)
  bool operator==(const description&) const = default;
};

// No native name; every argument and the result the language's own values.
description simple(std::string name, int64_t arity, bool alloc);
description make(std::string name, bool alloc, std::string native_name,
                 std::vector<native_repr> native_repr_args, native_repr native_repr_res);
std::vector<native_repr> make_native_repr_args(int64_t n, native_repr r);

// The description of an external declaration whose argument and result representations the
// caller derived from its attributes. Checks the old-style flags ("noalloc", "float" after
// the names) against the attributes, raising Error, and emits their deprecation alerts.
description parse_declaration(const Parsetree::value_description& d,
                              const std::vector<native_repr>& native_repr_args,
                              const native_repr& native_repr_res);

bool is_tavik_repr(const native_repr& r);
bool is_unboxed(const native_repr& r);  // a float or an integer
bool is_untagged(const native_repr& r);
// The native name, or the name when there is none.
const std::string& native_name(const description& p);
const std::string& byte_name(const description& p);
// A native name that is not a built-in operation ("%...").
bool native_name_is_external(const description& p);
bool equal_boxed_integer(boxed_integer a, boxed_integer b);
bool equal_native_repr(const native_repr& a, const native_repr& b);

// The printable declaration of the external `decl` describes: its primitive names, its
// attributes ("unboxed" or "untagged" when they hold for every argument and the result, then
// "noalloc"), and its type with the other representations as attributes of the types they
// concern.
Outcometree::out_val_decl print(const description& p, const Outcometree::out_val_decl& decl);
// Wraps each arrow argument in its attribute, in order; a last attribute left wraps the rest.
std::shared_ptr<const Outcometree::out_type> add_native_repr_attributes(
    std::shared_ptr<const Outcometree::out_type> ty,
    const std::vector<std::optional<Outcometree::out_attribute>>& attrs);

enum class error : uint8_t {
  Old_style_float_with_native_repr_attribute,
  Old_style_noalloc_with_noalloc_attribute,
  No_native_primitive_with_repr_attribute,
};

// `Primitive.Error`, at the declaration.
class Error : public Exn {
 public:
  Error(const Location::t& loc, Primitive::error e) : loc_(loc), error_(e) {}
  const Location::t& loc() const { return loc_; }
  Primitive::error err() const { return error_; }
  std::string to_string() const override;

 private:
  Location::t loc_;
  Primitive::error error_;
};

void report_error(Format::formatter& ppf, error e);

// Registers the report of Error.
void init();

}  // namespace tavik::Primitive
