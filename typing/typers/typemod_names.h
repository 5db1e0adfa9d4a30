// The names bound by one signature or structure (part of `Typemod`): every bound name is
// recorded with what may happen to it (an exported definition may not be repeated, a value or an
// included item may be shadowed, an opened item is hidden, a substituted item goes away), and
// `simplify` then drops the shadowed, hidden and substituted-away items from the signature,
// applies the substitutions, and rewrites or rejects the items that still mention them.
#pragma once

#include <array>
#include <map>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "tavik/typing/typers/typemod_errors.h"
#include "tavik/typing/types/signature_group.h"
#include "tavik/typing/types/types_decls.h"

namespace tavik {
namespace Env {
struct t;
}
namespace Subst {
struct t;
}
}  // namespace tavik

namespace tavik::Typemod {

// ---- What a bound name may become ----

struct Exported {};
// A later definition of the name hides the identifiers of the group (the item and its ghosts).
struct Shadowable {
  const Ident::t* id;
  arena_list<const Ident::t*> group;  // in the current arena
  Location::t loc;
};
// Hidden at the end of the structure: it came from an open.
struct Opened {};
struct Substituted_away {
  const Subst::t* subst;
};
// A module type replaced by a module type that is not a path.
struct Unpackable_modtype_substituted_away {
  const Ident::t* id;
  const Subst::t* subst;
};
using info = std::variant<Exported, Shadowable, Opened, Substituted_away,
                          Unpackable_modtype_substituted_away>;
// What the name tables hold.
using bound_info = std::variant<Exported, Shadowable>;

// ---- The table ----

struct ident_less {
  bool operator()(const Ident::t* a, const Ident::t* b) const;
};

struct Hidden_opened {};
struct Hidden_shadowed_by {
  const Ident::t* id;
  Location::t loc;
};
struct hide_reason_entry {
  component_kind kind;
  Location::t loc;
  std::variant<Hidden_opened, Hidden_shadowed_by> reason;
};

// The names bound so far of one component kind. Names are interned, so a name is hashed and
// compared by its address: open addressing over (address, index) slots, the data in a vector in
// binding order. The table is only searched, never walked, so the order of addresses shows
// nowhere; a binding costs no allocation of its own.
class bound_table {
 public:
  bound_info* find(interned_string name);
  // Binds a name that `find` does not find.
  void insert(interned_string name, bound_info info);
  size_t size() const { return infos_.size(); }

 private:
  struct slot {
    const void* name = nullptr;  // null: free
    size_t index = 0;            // in infos_
  };
  size_t home(const void* name) const;
  void grow();

  std::vector<slot> slots_;  // a power of two in size, at most half full; empty until used
  std::vector<bound_info> infos_;
};
// One table per component kind.
using bound_names = std::array<bound_table, 7>;

struct to_be_removed {
  const Subst::t* subst;  // the accumulated substitution; Subst::identity when none
  std::map<const Ident::t*, hide_reason_entry, ident_less> hide;
  std::vector<const Ident::t*> unpackable_modtypes;  // kept in identifier order, no repeats
};

// `Typemod.repeated_names`.
struct repeated_names {
  bound_names bound;
  to_be_removed to_remove;
};

repeated_names create();
bound_names new_names();
bound_table& table_for(component_kind kind, bound_names& names);

// Raises Multiple_definition for an exported name bound a second time.
void check(component_kind kind, repeated_names& tbl, const Location::t& loc, const Ident::t* id,
           info inf);
// Values are shadowable by default, every other kind exported.
void check_value(std::optional<info> inf, repeated_names& tbl, const Location::t& loc,
                 const Ident::t* id);
void check_type(std::optional<info> inf, repeated_names& tbl, const Location::t& loc,
                const Ident::t* id);
void check_typext(std::optional<info> inf, repeated_names& tbl, const Location::t& loc,
                  const Ident::t* id);
void check_module(std::optional<info> inf, repeated_names& tbl, const Location::t& loc,
                  const Ident::t* id);
void check_modtype(std::optional<info> inf, repeated_names& tbl, const Location::t& loc,
                   const Ident::t* id);
void check_class(std::optional<info> inf, repeated_names& tbl, const Location::t& loc,
                 const Ident::t* id);
void check_class_type(std::optional<info> inf, repeated_names& tbl, const Location::t& loc,
                      const Ident::t* id);

std::pair<component_kind, const Ident::t*> classify(const Types::signature_item* item);
// Shadowable with the group by default.
void check_item(std::optional<info> inf, repeated_names& tbl, const Location::t& loc,
                component_kind kind, const Ident::t* id, arena_list<const Ident::t*> group);
// Each item of the group with its ghosts, which go away together.
void check_sig_item(std::optional<info> inf, repeated_names& tbl, const Location::t& loc,
                    const Signature_group::group& g);

// Package types of the item naming a module type substituted away by a non-path one raise
// Package_type_is_local_subst.
void check_unpackable_modtypes(const Location::t& loc, const Env::t* env,
                               const to_be_removed& to_remove, const Types::signature_item* item);

// The final signature: hidden items dropped, substitutions applied, dependencies on removed
// identifiers erased (Unhideable_identifier when one cannot be).
Types::signature simplify(const Env::t* env, const repeated_names& tbl, Types::signature sg);

}  // namespace tavik::Typemod
