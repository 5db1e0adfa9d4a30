// Questions asked of a parse-tree pattern before it is typed (part of `Typecore`).
#pragma once

#include "tavik/parsing/parsetree.h"
#include "tavik/utils/function_ref.h"

namespace tavik::Typecore {

// f on each direct sub-pattern of p, in source order (both sides of an or-pattern, left first).
void shallow_iter_ppat(function_ref<void(const Parsetree::pattern*)> f, const Parsetree::pattern* p);
// Whether pred holds for p or one of its sub-patterns, outer patterns first; stops at the first.
bool exists_ppat(function_ref<bool(const Parsetree::pattern*)> pred, const Parsetree::pattern* p);
// Whether some sub-pattern is a constructor pattern (which may bring type equations).
bool may_contain_gadts(const Parsetree::pattern* p);

}  // namespace tavik::Typecore
