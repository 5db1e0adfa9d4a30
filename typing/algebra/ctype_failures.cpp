/*
 * Carries the failures of type comparisons from the level where they arise to whoever catches or
 * prints them. A raw trace grows at its end, innermost element first, as a failure climbs, and
 * trace() turns it round for the reader. The raising functions wrap such a trace, or an escape, in
 * the exception of the comparison at hand. The printed forms give the exception's name with opaque
 * arguments, apart from the two tag names and the number of a flag. Until register_error_printer
 * has run, a clash of tags has no message of its own.
 */
#include "tavik/typing/algebra/ctype_failures.h"

#include <algorithm>

#include "tavik/parsing/location.h"
#include "tavik/utils/misc_fatal.h"

namespace tavik::Ctype {

// ---- Raw traces ----

raw_trace raw_trace::of_trace(const Errortrace::trace<type_expr*>& t) {
  raw_trace r;
  r.inner_first_.assign(t.rbegin(), t.rend());
  return r;
}

raw_trace& raw_trace::add_front(const Errortrace::trace<type_expr*>& outer) & {
  // Read backwards so that the first element of outer ends up last, hence outermost: inner_first_
  // {c} with outer {a, b} becomes {c, b, a}, which trace() gives as a, b, c.
  inner_first_.insert(inner_first_.end(), outer.rbegin(), outer.rend());
  return *this;
}

void raw_trace::swap_sides() {
  // Each element is swapped where it stands, so the order of the levels is kept.
  for (raw_elt& e : inner_first_) e = Errortrace::detail::swap_elt(e);
}

Errortrace::trace<type_expr*> raw_trace::trace() const& {
  return Errortrace::trace<type_expr*>(inner_first_.rbegin(), inner_first_.rend());
}

Errortrace::trace<type_expr*> raw_trace::trace() && {
  // Reverses in place and hands the vector over without copying an element, so the object no
  // longer holds its trace and must not be read for it afterwards.
  std::reverse(inner_first_.begin(), inner_first_.end());
  return std::move(inner_first_);
}

// ---- Printed forms ----

std::string Unify_trace::to_string() const {
  return exn_form("Ctype.Unify_trace", {Exn_arg::opaque()});
}
std::string Equality_trace::to_string() const {
  return exn_form("Ctype.Equality_trace", {Exn_arg::opaque()});
}
std::string Moregen_trace::to_string() const {
  return exn_form("Ctype.Moregen_trace", {Exn_arg::opaque()});
}
std::string Unify::to_string() const { return exn_form("Ctype.Unify", {Exn_arg::opaque()}); }
std::string Equality::to_string() const {
  return exn_form("Ctype.Equality", {Exn_arg::opaque()});
}
std::string Moregen::to_string() const { return exn_form("Ctype.Moregen", {Exn_arg::opaque()}); }
std::string Subtype::to_string() const { return exn_form("Ctype.Subtype", {Exn_arg::opaque()}); }
std::string Escape::to_string() const { return exn_form("Ctype.Escape", {Exn_arg::opaque()}); }
std::string Tags::to_string() const { return exn_form("Ctype.Tags", {l1, l2}); }
std::string Matches_failure::to_string() const {
  return exn_form("Ctype.Matches_failure", {Exn_arg::opaque(), Exn_arg::opaque()});
}
// The flag is an immediate value: the run time prints it as a number.
std::string Non_closed::to_string() const {
  return exn_form("Ctype.Non_closed", {Exn_arg::opaque(), is_real ? 1 : 0});
}
std::string CCFailure::to_string() const {
  return exn_form("Ctype.CCFailure", {Exn_arg::opaque()});
}
std::string Nondep_cannot_erase::to_string() const {
  return exn_form("Ctype.Nondep_cannot_erase", {Exn_arg::opaque()});
}
std::string Filter_arrow_failed::to_string() const {
  return exn_form("Ctype.Filter_arrow_failed", {Exn_arg::opaque()});
}
std::string Filter_method_failed::to_string() const {
  return exn_form("Ctype.Filter_method_failed", {Exn_arg::opaque()});
}
std::string Add_method_failed::to_string() const {
  return exn_form("Ctype.Add_method_failed", {Exn_arg::opaque()});
}
std::string Add_instance_variable_failed::to_string() const {
  return exn_form("Ctype.Add_instance_variable_failed", {Exn_arg::opaque()});
}
std::string Inherit_class_signature_failed::to_string() const {
  return exn_form("Ctype.Inherit_class_signature_failed", {Exn_arg::opaque()});
}
std::string Failure::to_string() const { return exn_form("Ctype.Failure", {Exn_arg::opaque()}); }

// ---- Raising ----

void raise_trace_for(trace_exn exn, raw_trace trace) {
  switch (exn) {
    case trace_exn::Unify_exn: throw Unify_trace(std::move(trace));
    case trace_exn::Moregen_exn: throw Moregen_trace(std::move(trace));
    case trace_exn::Equality_exn: throw Equality_trace(std::move(trace));
  }
  // Each enumerator has thrown by now; a value outside the enumeration ends here, since a noreturn
  // function must not fall off its end.
  Misc::fatal_error("Ctype.raise_trace_for");
}

void raise_unexplained_for(trace_exn exn) { raise_trace_for(exn, raw_trace()); }

void raise_for(trace_exn exn, raw_elt e) { raise_trace_for(exn, raw_trace(std::move(e))); }

Errortrace::escape<type_expr*> escape(Errortrace::escape_kind<type_expr*> kind) {
  return {.kind = std::move(kind), .context = std::nullopt};
}

Escape escape_exn(Errortrace::escape_kind<type_expr*> kind) {
  return Escape(escape(std::move(kind)));
}

Escape scope_escape_exn(type_expr* ty) { return escape_exn(Errortrace::Equation<type_expr*>{ty}); }

void raise_escape_exn(Errortrace::escape_kind<type_expr*> kind) {
  throw escape_exn(std::move(kind));
}

void raise_scope_escape_exn(type_expr* ty) { throw scope_escape_exn(ty); }

void register_error_printer() {
  Location::register_error_of_exn([](const Exn& e) -> std::optional<Location::report> {
    auto* tags = dynamic_cast<const Tags*>(&e);
    // None for any other exception, so this printer answers for Tags alone.
    if (!tags) return std::nullopt;
    // The input name is read when the report is made, not when the printer is registered.
    return Location::errorf({.loc = Location::in_file(Location::input_name)},
                            "In this program,@ variant constructors@ `%s and `%s@ have the same "
                            "hash value.@ Change one of them.",
                            tags->l1, tags->l2);
  });
}

}  // namespace tavik::Ctype
