// Instantiation of what typing looks up by name: constructor descriptions (existentials as fresh
// variables or as new abstract types of the pattern environment), label descriptions, and
// polymorphic types whose universal variables become fresh variables while the parts of the
// body that cannot mention them stay shared. Also the local abstract declarations and their
// unique names.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <utility>
#include <variant>
#include <vector>

#include "tavik/typing/types/btype.h"
#include "tavik/typing/types/types.h"
#include "tavik/utils/location_t.h"

namespace tavik::Env {
struct t;
}

namespace tavik::Ctype {

using Types::type_expr;

// Empties the counters of get_new_abstract_name.
void reset_reified_var_counter();
// s itself the first time (unless s is empty or ends in '$'), then s followed by 1, 2, ...;
// an empty name or one ending in '$' is always numbered, from 0.
std::string get_new_abstract_name(std::string_view s);
// An abstract, public, newtype declaration without parameters, with an optional manifest and
// its expansion scope, and a new uid of the current unit.
const Types::type_declaration* new_local_type(
    Location::t loc = Location::none,
    std::optional<std::pair<type_expr*, int>> manifest_and_scope = std::nullopt);
// "$C" or "$C_'a" for the existential 'a of constructor C.
std::string existential_name(const Types::constructor_description* cstr, type_expr* ty);

// Existentials become ordinary fresh variables.
struct Keep_existentials_flexible {};
// Existentials become abstract types entered into *env at this scope.
struct Make_existentials_abstract {
  const Env::t** env;
  int scope;
};
using existential_treatment = std::variant<Keep_existentials_flexible, Make_existentials_abstract>;

// (argument copies, result copy, existential copies), in one copy scope.
std::tuple<std::vector<type_expr*>, type_expr*, std::vector<type_expr*>> instance_constructor(
    existential_treatment existentials, const Types::constructor_description* cstr);

// (fresh variables for the universal variables, instantiated body).
std::pair<std::vector<type_expr*>, type_expr*> instance_poly(bool keep_names, bool fixed,
                                                             arena_list<type_expr*> univars,
                                                             type_expr* body);
std::pair<std::vector<type_expr*>, type_expr*> instance_poly_(
    Btype::For_copy::copy_scope& scope, bool keep_names, bool fixed,
    arena_list<type_expr*> univars, type_expr* body);
// (variables of a polymorphic field, none otherwise; field type copy; record type copy).
std::tuple<std::vector<type_expr*>, type_expr*, type_expr*> instance_label(
    bool fixed, const Types::label_description* lbl);

// Suspended copies of shared generic subgraphs, run at the end of instance_poly_.
extern std::vector<std::function<void()>> delayed_copies;

namespace detail {
void reset_instance_poly();
}  // namespace detail

}  // namespace tavik::Ctype
