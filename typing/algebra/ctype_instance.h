// Instantiation: a type scheme (generic nodes at the generic level) becomes a fresh type at the
// current level. Each generic node is copied once per copy scope (the source node holds a
// Tsubst marker to its copy until the scope ends), sharing and cycles are kept, non-generic
// nodes are shared with the source. The same engine instantiates declarations, class types and
// type functions (`subst`, `apply`).
#pragma once

#include <functional>
#include <optional>
#include <tuple>
#include <utility>

#include "tavik/typing/types/btype.h"
#include "tavik/typing/types/types.h"

namespace tavik::Env {
struct t;
}

namespace tavik::Ctype {

using Types::type_expr;

// The memo cell that copies of constructor applications are attached to: the memo of the
// abbreviation being expanded while `subst` copies its body, an empty cell otherwise.
extern Types::abbrev_memo_cell* copy_abbrevs;

// A partial copy: non-generic nodes with universal variables below them are copied too, and
// those without are forgotten (a fresh variable each time, at their own level when `keep`,
// else at the current level).
struct partial_copy {
  std::function<Btype::Node_set::t(type_expr*)> univars;
  bool keep;
};

// The abbreviated type a memo records for the path, public entries only.
std::optional<type_expr*> find_repr(const Path::t* p, const Types::abbrev_memo* memo);
// False exactly for an either-field.
bool not_reither(const std::pair<interned_string, const Types::row_field*>& field);

// The copying engine. Variables keep their names only with keep_names.
type_expr* copy(const partial_copy* partial, bool keep_names,
                Btype::For_copy::copy_scope& scope, type_expr* ty);

// A copy of the scheme in a fresh scope; with `partial`, a partial copy keeping levels or not.
type_expr* instance(std::optional<bool> partial, type_expr* sch);
type_expr* instance(type_expr* sch);
// A generic copy: the current level is the generic level meanwhile.
type_expr* generic_instance(type_expr* sch);
// One scope for all: variables shared between the schemes stay shared.
arena_list<type_expr*> instance_list(arena_list<type_expr*> schemes);
// One scope; the parameters are copied with keep_names, the body without.
std::pair<arena_list<type_expr*>, type_expr*> instance_parameterized_type(
    bool keep_names, arena_list<type_expr*> params, type_expr* body);
std::tuple<arena_list<type_expr*>, arena_list<type_expr*>, type_expr*>
instance_parameterized_type_2(arena_list<type_expr*> params, arena_list<type_expr*> tys,
                              type_expr* body);

// The kind with f applied to the types of its constructors and labels.
const Types::type_kind* map_kind(function_ref<type_expr*(type_expr*)> f,
                                 const Types::type_kind* kind);
// Parameters, manifest and kind copied in one scope; the rest shared.
const Types::type_declaration* instance_declaration(const Types::type_declaration* decl);
const Types::type_declaration* generic_instance_declaration(const Types::type_declaration* decl);
std::pair<arena_list<type_expr*>, const Types::class_type*> instance_class(
    arena_list<type_expr*> params, const Types::class_type* cty);
// The signature with f applied to the types of its methods, then of its instance variables,
// then to the self row and the self type.
const Types::class_signature* map_class_signature(function_ref<type_expr*(type_expr*)> f,
                                                  const Types::class_signature* sign);
const Types::class_type* copy_class_type(Btype::For_copy::copy_scope& scope,
                                         const Types::class_type* cty);

// The body of a type function applied to args at `level`: instantiated, then its parameters
// unified with the arguments (through `unify_var_ref`). With `abbrev` (an application of the
// abbreviation), the expansion is memorised in the memo the path uses. None (Cannot_subst)
// when the counts differ or unification fails; then the memo entry is removed.
[[nodiscard]] std::optional<type_expr*> subst(const Env::t* env, int level,
                                              Asttypes::private_flag priv,
                                              Types::abbrev_memo_cell* abbrev_memo,
                                              std::optional<type_expr*> abbrev,
                                              arena_list<type_expr*> params,
                                              arena_list<type_expr*> args, type_expr* body);
// subst at the generic level, raising Cannot_apply.
type_expr* apply(const Env::t* env, arena_list<type_expr*> params, type_expr* body,
                 arena_list<type_expr*> args);

namespace detail {
void init_instance();   // the first copy_abbrevs cell
void reset_instance();  // copy_abbrevs empty again
}  // namespace detail

}  // namespace tavik::Ctype
