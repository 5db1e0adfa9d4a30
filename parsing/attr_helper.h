// Attributes that must carry no payload, looked up under any of their written names
// ([@unboxed] and [@tavik.unboxed] alike), with the error raised when one is repeated or has a
// payload.
#pragma once

#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "tavik/parsing/parsetree.h"
#include "tavik/utils/exn.h"
#include "tavik/utils/location_t.h"

namespace tavik::Format {
class formatter;
}  // namespace tavik::Format

namespace tavik::Attr_helper {

// Each carries the attribute's name as written.
struct Repeated_attribute {
  std::string name;
};
struct Unexpected_payload {
  std::string name;
};
using error = std::variant<Repeated_attribute, Unexpected_payload>;

// `Attr_helper.Error`, at the name of the offending attribute.
class Error : public Exn {
 public:
  Error(const Location::t& loc, Attr_helper::error e) : loc_(loc), error_(std::move(e)) {}
  const Location::t& loc() const { return loc_; }
  const Attr_helper::error& err() const { return error_; }
  std::string to_string() const override;

 private:
  Location::t loc_;
  Attr_helper::error error_;
};

// The name (as written, with its location) of the one attribute of `attrs` named by one of
// `alt_names`, when there is one. Raises Error at the second such attribute when there are
// several (whatever their payloads), and at the one found when its payload is not empty.
std::optional<Parsetree::loc<arena_string>> get_no_payload_attribute(
    std::initializer_list<std::string_view> alt_names, const Parsetree::attributes& attrs);
bool has_no_payload_attribute(std::initializer_list<std::string_view> alt_names,
                              const Parsetree::attributes& attrs);

void report_error(Format::formatter& ppf, const error& err);

// Registers the report of Error.
void init();

}  // namespace tavik::Attr_helper
