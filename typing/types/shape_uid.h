// Declaration uids (`Shape::Uid`, which declarations name `Types::Uid`): what identifies a
// declaration across compilation units. A uid is a small value, held by value and trivially
// copyable; its stored layout is that of its variant (typing/types/shape_uid_t.h; the internal uid
// is the integer 0).
#pragma once

#include <cstdint>
#include <string_view>
#include <variant>

#include "tavik/typing/types/ident.h"
#include "tavik/typing/types/shape_uid_t.h"

namespace tavik::Shape::Uid {

// The next item uid of the unit (the first of a run, or after `reinit`, carries 0).
t mk(interned_string current_unit);
t mk(std::string_view current_unit);
// The item counter back to its start.
void reinit();
// The item counter, for a unit started from another's continuation to give the outer unit's
// back when it ends.
int64_t item_counter();
void set_item_counter(int64_t counter);

// Internal errors for identifiers of another kind.
t of_compilation_unit_id(const Ident::t* id);
t of_predef_id(const Ident::t* id);

// True exactly for item uids.
bool for_actual_declaration(const t& u);

bool equal(const t& a, const t& b);
// Internal < compilation units < items < predefined; fields in order within a kind.
int compare(const t& a, const t& b);
int64_t hash(const t& u);
void print(Format::formatter& ppf, const t& u);
void output(out_channel& oc, const t& u);

namespace detail {
struct ops {
  using t = Uid::t;
  static bool equal(const t& a, const t& b) { return Uid::equal(a, b); }
  static int64_t hash(const t& a) { return Uid::hash(a); }
  static int compare(const t& a, const t& b) { return Uid::compare(a, b); }
  static void output(out_channel& oc, const t& a) { Uid::output(oc, a); }
  static void print(Format::formatter& ppf, const t& a) { Uid::print(ppf, a); }
};
}  // namespace detail
using Set = Identifiable::Make_set<detail::ops>;
using Map = Identifiable::Make_map<detail::ops>;
using Tbl = Identifiable::Make_tbl<detail::ops>;

}  // namespace tavik::Shape::Uid
