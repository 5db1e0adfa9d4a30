/*
 * Searches an attribute list for one attribute under several names and refuses a second match or a
 * payload by throwing Error. The yes/no query runs the same search, so it throws in the same
 * cases. init registers the handler that turns an Error into a located report through
 * report_error.
 */
#include "tavik/parsing/attr_helper.h"

#include "tavik/parsing/location.h"
#include "tavik/utils/format.h"

namespace tavik::Attr_helper {

using Parsetree::attribute;

std::string Error::to_string() const {
  return exn_form("Attr_helper.Error", {Exn_arg::opaque(), Exn_arg::opaque()});
}

std::optional<Parsetree::loc<arena_string>> get_no_payload_attribute(
    std::initializer_list<std::string_view> alt_names, const Parsetree::attributes& attrs) {
  const attribute* found = nullptr;
  for (const attribute* a : attrs) {
    bool named = false;
    for (std::string_view n : alt_names) named = named || a->attr_name.txt == n;
    if (!named) continue;
    // A repetition is reported before a payload, at the second occurrence.
    if (found) throw Error(a->attr_name.loc, Repeated_attribute{a->attr_name.txt.str()});
    // The scan goes on after a match so that a later one is still caught: with `unboxed` and
    // `tavik.unboxed` as names, one attribute of each spelling is a repetition.
    found = a;
  }
  if (!found) return std::nullopt;
  auto* str = dyn_as<Parsetree::Payload_structure>(found->attr_payload);
  // A payload that is not a structure fails the cast and is refused like a non-empty structure.
  if (!str || !str->items.empty())
    throw Error(found->attr_name.loc, Unexpected_payload{found->attr_name.txt.str()});
  return found->attr_name;
}

bool has_no_payload_attribute(std::initializer_list<std::string_view> alt_names,
                              const Parsetree::attributes& attrs) {
  return get_no_payload_attribute(alt_names, attrs).has_value();
}

void report_error(Format::formatter& ppf, const error& err) {
  if (auto* e = std::get_if<Repeated_attribute>(&err))
    Format::fprintf(ppf, "Too many `%s' attributes", e->name);
  else
    Format::fprintf(ppf, "Attribute `%s' does not accept a payload",
                    std::get<Unexpected_payload>(err).name);
}

void init() {
  Location::register_error_of_exn([](const Exn& e) -> std::optional<Location::report> {
    if (auto* err = dynamic_cast<const Error*>(&e))
      return Location::error_of_printer({.loc = err->loc()}, report_error, err->err());
    return std::nullopt;
  });
}

}  // namespace tavik::Attr_helper
