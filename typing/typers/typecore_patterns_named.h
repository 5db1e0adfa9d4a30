// The pattern forms that name declared things (part of `Typecore`): constructor patterns (with
// the refinement of generalised algebraic types and named existentials), polymorphic-variant
// patterns and record patterns, and the fixing of variant rows once a whole pattern is typed.
// Their typers register with the pattern typer (typecore_patterns.h) at start-up.
#pragma once

#include <optional>
#include <tuple>
#include <utility>
#include <vector>

#include "tavik/typing/typers/typecore_patterns.h"

namespace tavik::Typecore {

// The typed annotation of a constructor pattern's argument: the names it gives the existential
// types, and the typed constraint.
using constructor_annotation =
    std::pair<arena_list<Asttypes::loc<const Ident::t*>>, const Typedtree::core_type*>;
// Written: the existential names and the constraint's type expression.
using written_constructor_annotation =
    std::pair<arena_list<Asttypes::loc<arena_string>>, const Parsetree::core_type*>;

// The argument types of the constructor at the expected type (refining it for a generalised
// constructor), and the typed annotation when one is written.
std::pair<std::vector<type_expr*>, std::optional<constructor_annotation>> solve_Ppat_construct(
    refine_t refine, const Env::t*& env, const Location::t& loc,
    const Types::constructor_description* constr,
    std::optional<existential_restriction> no_existentials,
    const std::optional<written_constructor_annotation>& annotation, type_expr* expected);

// The names entered as local types, the constraint unified with the arguments; every name must
// be one existential of the constructor (Unbound_existential).
std::pair<std::vector<type_expr*>, constructor_annotation> solve_constructor_annotation(
    const Env::t*& env, const arena_list<Asttypes::loc<arena_string>>& names,
    const Parsetree::core_type* sty, std::vector<type_expr*> ty_args,
    const std::vector<type_expr*>& existentials);

// (argument types, row, pattern type) of the tag at the expected type.
std::tuple<std::vector<type_expr*>, const Types::row_desc*, type_expr*> solve_Ppat_variant(
    refine_t refine, const Location::t& loc, const Env::t*& env, Asttypes::label tag,
    bool no_arg, type_expr* expected);

// The field's type; the label's record type unified with the record type (Label_mismatch).
type_expr* solve_Ppat_record_field(refine_t refine, const Location::t& loc, const Env::t*& env,
                                   const Types::label_description* label,
                                   const Asttypes::loc<const Longident::t*>& lid,
                                   type_expr* record_ty);

// Fixes the row of one variant pattern: the tag present when the row is open, undecided but
// unmatched otherwise.
void finalize_variant(const Typedtree::pattern* pat, Asttypes::label tag,
                      std::optional<const Typedtree::pattern*> arg, Typedtree::row_cell* row);

// The type of the variable an alias pattern binds: as general as the aliased pattern q allows
// (an open row for a variant tag), generalised.
type_expr* solve_Ppat_alias(refine_t refine, const Env::t*& env, const Typedtree::pattern* p);
// That type before generalisation, the type constraints among p's extras applied.
type_expr* build_as_type(refine_t refine, const Env::t*& env, const Typedtree::pattern* p);
// `#lid`: the or-pattern of every tag of the closed variant type lid names, saved
// (Not_a_variant_type when lid is no such type or has no tag).
std::pair<const Path::t*, const Typedtree::pattern*> build_or_pat(
    const Env::t* env, const Location::t& loc, const Asttypes::loc<const Longident::t*>& lid);

// Start-up: registers Ppat_construct, Ppat_variant, Ppat_record, Ppat_alias and Ppat_type.
void register_named_pattern_forms();

}  // namespace tavik::Typecore
