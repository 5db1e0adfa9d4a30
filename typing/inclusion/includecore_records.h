// The comparison of the bodies of record and variant declarations (also inline records and the
// arguments of extension constructors). A quick pairwise pass decides; only when it fails is the
// keyed diff computed, which explains the difference as changes, insertions, deletions, swaps and
// moves. Part of Includecore (typing/inclusion/includecore.h).
//
// Each later field or constructor is compared together with everything compared before it: the
// types already paired are kept in two lists, newest first, after the declarations' parameters,
// so that variables keep one renaming across the whole declaration.
#pragma once

#include <optional>

#include "tavik/typing/inclusion/includecore_types.h"
#include "tavik/typing/types/types_decls.h"
#include "tavik/utils/location_t.h"

namespace tavik::Includecore {

using type_list = cons_list<type_expr*>;
// The parameters of a declaration as the lists of the comparisons start from.
type_list to_type_list(arena_list<type_expr*> params);

namespace Record_diffing {

using labels = arena_list<const Types::label_declaration*>;

std::optional<field_mismatch> compare_labels(const Env::t* env, type_list params1,
                                             type_list params2,
                                             const Types::label_declaration* ld1,
                                             const Types::label_declaration* ld2);
// The quick check; emits the deprecated-mutable alerts of the leading pairs whose names agree.
bool equal(const Location::t& loc, const Env::t* env, type_list params1, type_list params2,
           labels labels1, labels labels2);
// Emits no alert.
record_patch diffing(const Env::t* env, type_list params1, type_list params2, labels labels1,
                     labels labels2);
// None when the quick check succeeds.
std::optional<record_patch> compare(const Location::t& loc, const Env::t* env, type_list params1,
                                    type_list params2, labels labels1, labels labels2);
std::optional<type_mismatch> compare_with_representation(
    const Location::t& loc, const Env::t* env, type_list params1, type_list params2,
    labels labels1, labels labels2, const Types::record_representation* rep1,
    const Types::record_representation* rep2);

}  // namespace Record_diffing

namespace Variant_diffing {

using constructors = arena_list<const Types::constructor_declaration*>;

std::optional<constructor_mismatch> compare_constructor_arguments(
    const Location::t& loc, const Env::t* env, type_list params1, type_list params2,
    const Types::constructor_arguments* args1, const Types::constructor_arguments* args2);
// Constructors with result types compare their arguments with the two result types as the only
// parameters.
std::optional<constructor_mismatch> compare_constructors(
    const Location::t& loc, const Env::t* env, type_list params1, type_list params2,
    std::optional<type_expr*> res1, std::optional<type_expr*> res2,
    const Types::constructor_arguments* args1, const Types::constructor_arguments* args2);
// The quick check; emits the alerts of the leading pairs whose names agree, none when the lists
// differ in length.
bool equal(const Location::t& loc, const Env::t* env, type_list params1, type_list params2,
           constructors cstrs1, constructors cstrs2);
// Emits no alert.
variant_patch diffing(const Env::t* env, type_list params1, type_list params2,
                      constructors cstrs1, constructors cstrs2);
std::optional<variant_patch> compare(const Location::t& loc, const Env::t* env,
                                     type_list params1, type_list params2, constructors cstrs1,
                                     constructors cstrs2);
std::optional<type_mismatch> compare_with_representation(
    const Location::t& loc, const Env::t* env, type_list params1, type_list params2,
    constructors cstrs1, constructors cstrs2, Types::variant_representation rep1,
    Types::variant_representation rep2);

}  // namespace Variant_diffing

}  // namespace tavik::Includecore
