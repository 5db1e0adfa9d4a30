// Records in expressions (part of `Typecore`): `{l1 = e1; ...}`, `{r with ...}`, `r.l` and
// `r.l <- e` (their forms register in typecore_records.cpp), with the two steps they share: the
// typing of the record operand of an access with the choice of its label, and the typing of one
// field definition once its label is chosen.
#pragma once

#include <optional>

#include "tavik/parsing/parsetree.h"
#include "tavik/typing/typedtree/typedtree.h"
#include "tavik/typing/typers/typecore_disambiguate.h"

namespace tavik::Typecore {

// The record operand typed, its label chosen, and what its type told of the record type (none
// when it is not known yet).
struct label_access {
  const Typedtree::expression* record;
  const Types::label_description* label;
  std::optional<choice_expected> expected_type;
};
// `r.l`, `r.l <- v`: r typed (inlined records allowed), then l chosen by r's type for the usage.
// A type of r that is no record raises Expr_not_a_record_type at r.
label_access type_label_access(const Env::t* env, const Parsetree::expression* srecord,
                               Env::label_usage usage, const located_lid& lid);

// A field definition typed against the field type of its label, the label's record type
// unified with ty_expected (Label_mismatch at the label). create: a new record is built (a
// private record type is Private_type at loc), else one is updated (Private_label at the
// label). An explicitly polymorphic field checks that the value is polymorphic enough
// (Less_general).
labelled<const Typedtree::expression*> type_label_exp(
    bool create, const Env::t* env, const Location::t& loc, Types::type_expr* ty_expected,
    const labelled<const Parsetree::expression*>& field);

}  // namespace tavik::Typecore
