// Why a comparison of two types failed: error traces and the small operations over them.
//
// A trace lists the comparisons that led to the failure, outermost first; its last element is
// the most specific. Elements are parameterised by their payload P: inside the type algebra a
// plain node (a raw trace), in what leaves it a node paired with its expansion
// (`expanded_type`). Values here are built, read and dropped: small `std::variant`s of
// constructor structs, compared with `==`. An operation that changes nothing gives an equal
// value (a trace element is a value, not an object with identity).
#pragma once

#include <cstdint>
#include <optional>
#include <utility>
#include <variant>
#include <vector>

#include "tavik/utils/interned_string.h"

namespace tavik {
namespace Types {
struct type_expr;
struct row_field;
struct fixed_explanation;
}  // namespace Types
namespace Path {
struct t;
}
namespace Format {
class formatter;
}
}  // namespace tavik

namespace tavik::Errortrace {

using Types::type_expr;

// Which side of a comparison a fact is about.
enum class position : uint8_t { First, Second };

// A type as compared, with its abbreviations expanded (the type itself when nothing expanded).
struct expanded_type {
  type_expr* ty;
  type_expr* expanded;
  bool operator==(const expanded_type&) const = default;
};

// What was found against what was wanted.
template <class T>
struct diff {
  T got;
  T expected;
  bool operator==(const diff&) const = default;
};

// ---- Escapes ----

// The self type of a class.
struct Self {
  bool operator==(const Self&) const = default;
};
// A type that cannot be substituted while an abbreviation is expanded.
struct Constraint {
  bool operator==(const Constraint&) const = default;
};
struct Constructor {
  const Path::t* path;
  bool operator==(const Constructor&) const = default;
};
// A universal variable: a plain node whatever the payload.
struct Univ {
  type_expr* type;
  bool operator==(const Univ&) const = default;
};
struct Module_type {
  const Path::t* path;
  bool operator==(const Module_type&) const = default;
};
// The type whose local equation would escape.
template <class P>
struct Equation {
  P type;
  bool operator==(const Equation&) const = default;
};
template <class P>
using escape_kind = std::variant<Self, Constraint, Constructor, Univ, Module_type, Equation<P>>;

template <class P>
struct escape {
  escape_kind<P> kind;
  std::optional<type_expr*> context;  // the type inside which the escape was found
  bool operator==(const escape&) const = default;
};

// ---- Polymorphic variants and objects ----

struct Cannot_be_closed {
  bool operator==(const Cannot_be_closed&) const = default;
};
struct Cannot_add_tags {
  std::vector<interned_string> tags;
  bool operator==(const Cannot_add_tags&) const = default;
};
using fixed_row_case = std::variant<Cannot_be_closed, Cannot_add_tags>;

struct No_intersection {
  bool operator==(const No_intersection&) const = default;
};
struct Incompatible_types_for {
  interned_string tag;
  bool operator==(const Incompatible_types_for&) const = default;
};
struct Tags_not_allowed {
  position pos;
  std::vector<std::pair<interned_string, const Types::row_field*>> tags;
  bool operator==(const Tags_not_allowed&) const = default;
};
struct Fixed_row {
  position pos;
  fixed_row_case case_;
  const Types::fixed_explanation* why;
  bool operator==(const Fixed_row&) const = default;
};
// Only from the more-general and equality checks, like Openness.
struct Presence_not_guaranteed_for {
  position pos;
  interned_string tag;
  bool operator==(const Presence_not_guaranteed_for&) const = default;
};
struct Openness {
  position pos;
  bool operator==(const Openness&) const = default;
};
using variant = std::variant<No_intersection, Incompatible_types_for, Tags_not_allowed, Fixed_row,
                             Presence_not_guaranteed_for, Openness>;

struct Self_cannot_be_closed {
  bool operator==(const Self_cannot_be_closed&) const = default;
};
struct Missing_field {
  position pos;
  interned_string name;
  bool operator==(const Missing_field&) const = default;
};
struct Abstract_row {
  position pos;
  bool operator==(const Abstract_row&) const = default;
};
using obj = std::variant<Self_cannot_be_closed, Missing_field, Abstract_row>;

// ---- Trace elements ----

template <class P>
struct Diff {
  Errortrace::diff<P> diff;
  bool operator==(const Diff&) const = default;
};
struct Variant {
  Errortrace::variant variant;
  bool operator==(const Variant&) const = default;
};
struct Obj {
  Errortrace::obj obj;
  bool operator==(const Obj&) const = default;
};
template <class P>
struct Escape {
  Errortrace::escape<P> escape;
  bool operator==(const Escape&) const = default;
};
// Its types are never expanded.
struct Incompatible_fields {
  interned_string name;
  Errortrace::diff<type_expr*> diff;
  bool operator==(const Incompatible_fields&) const = default;
};
// The variable `var` occurs inside `type`.
struct Rec_occur {
  type_expr* var;
  type_expr* type;
  bool operator==(const Rec_occur&) const = default;
};
template <class P>
using elt = std::variant<Diff<P>, Variant, Obj, Escape<P>, Incompatible_fields, Rec_occur>;

// Outermost comparison first.
template <class P>
using trace = std::vector<elt<P>>;

// Non-empty expanded traces; they have no representation of their own.
using unification_error = trace<expanded_type>;
using moregen_error = trace<expanded_type>;

struct equality_error {
  Errortrace::trace<expanded_type> trace;  // not empty
  // The pairs the check had identified when it failed, in its order.
  std::vector<std::pair<type_expr*, type_expr*>> subst;
  bool operator==(const equality_error&) const = default;
};

struct Equality {
  equality_error error;
  bool operator==(const Equality&) const = default;
};
struct Moregen {
  moregen_error error;
  bool operator==(const Moregen&) const = default;
};
using comparison_error = std::variant<Equality, Moregen>;

// The comparison a trace comes from, for the printer.
enum class trace_kind : uint8_t { Unification, Equality, Moregen };

// ---- Operations ----

inline position swap_position(position p) {
  return p == position::First ? position::Second : position::First;
}
// "first" or "second".
void print_pos(Format::formatter& ppf, position p);

inline expanded_type trivial_expansion(type_expr* ty) { return {ty, ty}; }

// f(got), then f(expected): a function with effects meets the got side first.
template <class T, class F>
auto map_diff(F&& f, const diff<T>& d) {
  auto got = f(d.got);
  auto expected = f(d.expected);
  return diff<decltype(got)>{std::move(got), std::move(expected)};
}

// The kind with f applied to the type of an Equation; the context is not mapped.
template <class P, class F>
auto map_escape(F&& f, const escape<P>& e) {
  using Q = decltype(f(std::declval<const P&>()));
  escape<Q> out{.kind = Self{}, .context = e.context};
  if (auto* eq = std::get_if<Equation<P>>(&e.kind)) out.kind = Equation<Q>{f(eq->type)};
  else if (auto* c = std::get_if<Constraint>(&e.kind)) out.kind = *c;
  else if (auto* c = std::get_if<Constructor>(&e.kind)) out.kind = *c;
  else if (auto* u = std::get_if<Univ>(&e.kind)) out.kind = *u;
  else if (auto* m = std::get_if<Module_type>(&e.kind)) out.kind = *m;
  return out;
}

// The first answer f gives, visiting the trace from its last element backwards: f(previous
// element, element), the previous one being none for the first element of the trace, whose
// answer is returned whatever it is. An empty trace gives none without calling f.
template <class P, class F>
auto explain(const trace<P>& t, F&& f) -> decltype(f(std::optional<const elt<P>*>(), t[0])) {
  if (t.empty()) return {};
  for (size_t i = t.size() - 1; i > 0; --i)
    if (auto r = f(std::optional<const elt<P>*>(&t[i - 1]), t[i])) return r;
  return f(std::optional<const elt<P>*>(), t[0]);
}

namespace detail {
template <class T>
diff<T> swap_diff(const diff<T>& d) {
  return {d.expected, d.got};
}

// Only the payloads of Diff and of an Equation escape are mapped; the rest is copied.
template <class P, class F>
auto map_elt(F&& f, const elt<P>& e) -> elt<decltype(f(std::declval<const P&>()))> {
  if (auto* d = std::get_if<Diff<P>>(&e)) return Diff<decltype(f(d->diff.got))>{map_diff(f, d->diff)};
  if (auto* esc = std::get_if<Escape<P>>(&e)) {
    auto mapped = map_escape(f, esc->escape);
    return Escape<decltype(f(std::declval<const P&>()))>{std::move(mapped)};
  }
  if (auto* v = std::get_if<Variant>(&e)) return *v;
  if (auto* o = std::get_if<Obj>(&e)) return *o;
  if (auto* i = std::get_if<Incompatible_fields>(&e)) return *i;
  return std::get<Rec_occur>(e);
}

// The element seen from the other side: got and expected exchanged, positions swapped.
template <class P>
elt<P> swap_elt(const elt<P>& e) {
  if (auto* d = std::get_if<Diff<P>>(&e)) return Diff<P>{swap_diff(d->diff)};
  if (auto* v = std::get_if<Variant>(&e)) {
    if (auto* t = std::get_if<Tags_not_allowed>(&v->variant))
      return Variant{Tags_not_allowed{swap_position(t->pos), t->tags}};
    if (auto* f = std::get_if<Fixed_row>(&v->variant))
      return Variant{Fixed_row{swap_position(f->pos), f->case_, f->why}};
    return *v;  // the other kinds with a position occur only in traces never swapped
  }
  if (auto* o = std::get_if<Obj>(&e)) {
    if (auto* m = std::get_if<Missing_field>(&o->obj))
      return Obj{Missing_field{swap_position(m->pos), m->name}};
    if (auto* a = std::get_if<Abstract_row>(&o->obj)) return Obj{Abstract_row{swap_position(a->pos)}};
    return *o;
  }
  if (auto* i = std::get_if<Incompatible_fields>(&e))
    return Incompatible_fields{i->name, swap_diff(i->diff)};
  return e;  // Escape and Rec_occur have no sides
}
}  // namespace detail

// f over every payload, first element to last.
template <class P, class F>
auto map(F&& f, const trace<P>& t) {
  trace<decltype(f(std::declval<const P&>()))> out;
  out.reserve(t.size());
  for (const elt<P>& e : t) out.push_back(detail::map_elt(f, e));
  return out;
}

inline Incompatible_fields incompatible_fields(interned_string name, type_expr* got,
                                               type_expr* expected) {
  return {name, {got, expected}};
}

template <class P>
trace<P> swap_trace(const trace<P>& t) {
  trace<P> out;
  out.reserve(t.size());
  for (const elt<P>& e : t) out.push_back(detail::swap_elt(e));
  return out;
}

// The builders of errors fail an internal assertion on an empty trace.
unification_error unification_error_of(trace<expanded_type> t);
equality_error equality_error_of(trace<expanded_type> t,
                                 std::vector<std::pair<type_expr*, type_expr*>> subst);
moregen_error moregen_error_of(trace<expanded_type> t);
inline unification_error swap_unification_error(const unification_error& e) {
  return swap_trace(e);
}

namespace Subtype {

template <class P>
struct Diff {
  Errortrace::diff<P> diff;
  bool operator==(const Diff&) const = default;
};
// The one kind of element.
template <class P>
using elt = Diff<P>;
template <class P>
using trace = std::vector<elt<P>>;

struct error {
  Subtype::trace<expanded_type> trace;  // not empty
  // The failure of the unification the subtyping check fell back on; may be empty.
  Errortrace::trace<expanded_type> unification_trace;
  bool operator==(const error&) const = default;
};

// An internal assertion fails on an empty subtyping trace.
error error_of(trace<expanded_type> t, Errortrace::trace<expanded_type> unification_trace);

namespace detail {
template <class P, class F>
auto map_elt(F&& f, const elt<P>& e) {
  auto d = map_diff(f, e.diff);
  return Diff<decltype(d.got)>{std::move(d)};
}
}  // namespace detail

template <class P, class F>
auto map(F&& f, const trace<P>& t) {
  trace<decltype(f(std::declval<const P&>()))> out;
  out.reserve(t.size());
  for (const elt<P>& e : t) out.push_back(detail::map_elt(f, e));
  return out;
}

}  // namespace Subtype

}  // namespace tavik::Errortrace
