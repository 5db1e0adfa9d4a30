// Separability of declared types: one mode per parameter saying what the type demands of it for
// its values never to mix floats with other values, whatever the parameter stands for. A
// declaration that would mix them through an existential variable of an unboxed constructor is
// refused.
#pragma once

#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "tavik/typing/declarations/typedecl_properties.h"
#include "tavik/typing/types/btype.h"
#include "tavik/utils/exn.h"
#include "tavik/utils/location_t.h"
#include "tavik/utils/map.h"

namespace tavik::Format {
class formatter;
}

namespace tavik::Typedecl_separability {

using Types::type_expr;
namespace Separability = Types::Separability;
using mode = Separability::t;

// ---- Errors ----

struct Existential_not_separable {
  std::optional<interned_string> name;
  bool operator==(const Existential_not_separable&) const = default;
};
using error = std::variant<Existential_not_separable>;

class Error : public Typedecl_properties::located_error<error> {
 public:
  using located_error::located_error;
  std::string to_string() const override;
};

// The message of the error (the declaration typer's report of a separability violation).
void report_error(Format::formatter& ppf, const error& err);

// ---- Modes of variables ----

// The mode demanded of an argument when the application is demanded m and the parameter's
// entry of the constructor's signature is mp.
mode compose(mode m, mode mp);

// A type variable, ordered by the id of its node.
struct var_key {
  std::optional<interned_string> var_name;
  int64_t var_id;
};
struct var_key_order {
  int operator()(const var_key& a, const var_key& b) const {
    return (a.var_id > b.var_id) - (a.var_id < b.var_id);
  }
};
// What a type demands of its variables; absent means Ind.
using mode_context = Map::t<var_key, mode, var_key_order>;
// Both contexts' variables, with the higher mode of the two where both have one.
mode_context union_(const mode_context& a, const mode_context& b);

// ---- Definitions ----

struct Def_abstract {};
struct Def_open {};
struct Def_abbrev {
  type_expr* type;
};
// An unboxed wrapper: its argument type, and the types standing for the parameters (the
// arguments of the constructor's result type, or the parameters).
struct Def_unboxed {
  type_expr* arg;
  arena_list<type_expr*> instances;
};
struct Def_boxed {};
using definition_form = std::variant<Def_abstract, Def_open, Def_abbrev, Def_unboxed, Def_boxed>;

definition_form structure(const Types::type_declaration* decl);

// ---- Types ----

std::vector<type_expr*> immediate_subtypes(type_expr* ty);
std::vector<var_key> free_variables(type_expr* ty);
// Every free variable demanded Deepsep.
mode_context worst_case(type_expr* ty);
// What ty demands of its variables when it is demanded m. Not_found passes for an unbound type
// constructor.
mode_context check_type(const Env::t* env, type_expr* ty, mode m);

// ---- Declarations ----

Separability::signature best_msig(const Types::type_declaration* decl);
Separability::signature worst_msig(const Types::type_declaration* decl);
// Of an abstract type: Ind everywhere when declared immediate, Deepsep everywhere otherwise.
Separability::signature msig_of_external_type(const Types::type_declaration* decl);
// The modes of the instances, in order; raises Error at loc for a variable that is demanded
// something and stands for no parameter.
Separability::signature msig_of_context(const Location::t& loc,
                                        arena_list<type_expr*> instances,
                                        const mode_context& context);
Separability::signature check_def(const Env::t* env, const Types::type_declaration* decl);
Separability::signature compute_decl(const Env::t* env, const Types::type_declaration* decl);

extern const Typedecl_properties::property<Separability::signature, std::monostate> property;

std::vector<Typedecl_properties::decl> update_decls(
    const Env::t* env, const std::vector<Typedecl_properties::decl>& decls);

}  // namespace tavik::Typedecl_separability
