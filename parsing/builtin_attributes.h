// The attributes and extension nodes the front end interprets itself. Each name has two written
// forms of the same meaning, bare and behind "tavik." ([@deprecated], [@tavik.deprecated]);
// names match by exact equality of the whole text.
//
// - Alerts: [@deprecated "msg"] and [@alert kind "msg"] on a declaration are collected into an
//   alert map and emitted when the declared item is used (check_alerts), or when an
//   implementation carries an alert its specification lacks (check_alerts_inclusion).
// - [@deprecated_mutable "msg"] on a record field: an alert when the field is assigned.
// - [@warning "..."], [@warnerror "..."], [@alert "..."] change the warning state for the
//   extent of one declaration or expression (warning_scope); [@ppwarning "msg"] emits
//   warning 22. Bad payloads become warning 47, never errors.
// - [%error "msg"] becomes an error report (error_of_extension).
// - Yes/no flags: explicit_arity, warn_on_literal_pattern, immediate, immediate64, unboxed,
//   boxed.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>

#include "tavik/parsing/location.h"
#include "tavik/parsing/parsetree.h"
#include "tavik/utils/map.h"

namespace tavik::Builtin_attributes {

// Alert kind to message, in increasing byte order of the kinds.
using alerts = Map::t<std::string, std::string>;

// Emits, at the use location, each alert the used item's attributes declare, its message
// prefixed by the item's name.
void check_alerts(const Location::t& loc, const Parsetree::attributes& attrs,
                  std::string_view name);
// Emits, at loc, each alert kind of the implementation that the specification does not
// declare; `def` and `use` are the implementation's and the specification's locations.
void check_alerts_inclusion(const Location::t& def, const Location::t& use, const Location::t& loc,
                            const Parsetree::attributes& impl, const Parsetree::attributes& spec,
                            std::string_view name);
// Messages of one kind are joined by newlines, in list order; an empty message adds nothing.
alerts alerts_of_attrs(const Parsetree::attributes& attrs);
// The alerts of the floating attributes that open a signature or a structure.
alerts alerts_of_sig(const Parsetree::signature& sg);
alerts alerts_of_str(const Parsetree::structure& str);

// The deprecation alert "mutating field <name>" when the field's declaration is
// [@deprecated_mutable]; the inclusion form only when the specification's field is not.
void check_deprecated_mutable(const Location::t& loc, const Parsetree::attributes& attrs,
                              std::string_view name);
void check_deprecated_mutable_inclusion(const Location::t& def, const Location::t& use,
                                        const Location::t& loc, const Parsetree::attributes& impl,
                                        const Parsetree::attributes& spec, std::string_view name);

// Warning 53 at each alert attribute of the list: none is allowed where it stands.
void check_no_alert(const Parsetree::attributes& attrs);

// The report of an [%error] extension node (an "uninterpreted extension" report for any other
// name). Raises Warnings::Errors, which reports as nothing, for an empty payload.
Location::report error_of_extension(const Parsetree::extension& ext);

struct warning_opts {
  bool ppwarning = true;  // whether [@ppwarning] emits its warning
};

// Applies one warning, warnerror or alert attribute to the current warning state, or emits
// the warning of a ppwarning attribute; other attributes do nothing.
void warning_attribute(warning_opts o, const Parsetree::attribute* attr);
inline void warning_attribute(const Parsetree::attribute* attr) { warning_attribute({}, attr); }

namespace detail {
// Runs `work` with the attributes applied, last first, then restores the state saved before
// them, also when anything raises.
void warning_scope(warning_opts o, const Parsetree::attributes& attrs, void (*work)(void*),
                   void* closure);
}  // namespace detail

// f() with the warning attributes of the list in force; the warning state is the same after
// as before, whether f returns or raises. The first attribute of the list is applied last, so
// it wins.
template <class F>
std::invoke_result_t<F&> warning_scope(warning_opts o, const Parsetree::attributes& attrs, F&& f) {
  using R = std::invoke_result_t<F&>;
  std::conditional_t<std::is_void_v<R>, bool, std::optional<R>> result{};
  auto run = [&] {
    if constexpr (std::is_void_v<R>)
      f();
    else
      result.emplace(f());
  };
  detail::warning_scope(
      o, attrs, [](void* c) { (*static_cast<decltype(run)*>(c))(); }, &run);
  if constexpr (!std::is_void_v<R>) return std::move(*result);
}
template <class F>
std::invoke_result_t<F&> warning_scope(const Parsetree::attributes& attrs, F&& f) {
  return warning_scope({}, attrs, std::forward<F>(f));
}

// Whether some attribute of the list has the flag's name; payloads are not looked at.
bool warn_on_literal_pattern(const Parsetree::attributes& attrs);
bool explicit_arity(const Parsetree::attributes& attrs);
bool immediate(const Parsetree::attributes& attrs);
bool immediate64(const Parsetree::attributes& attrs);
bool has_unboxed(const Parsetree::attributes& attrs);
bool has_boxed(const Parsetree::attributes& attrs);

}  // namespace tavik::Builtin_attributes
