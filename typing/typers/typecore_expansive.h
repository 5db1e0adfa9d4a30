// The value restriction (part of `Typecore`): whether evaluating a typed expression or module
// may create mutable state or run arbitrary code, decided on the syntax of the typed tree; only
// the types of non-expansive bindings are generalised fully.
#pragma once

#include <optional>

#include "tavik/typing/typedtree/typedtree.h"

namespace tavik::Typecore {

bool is_nonexpansive(const Typedtree::expression* e);
bool is_nonexpansive_mod(const Typedtree::module_expr* m);
// True for none.
bool is_nonexpansive_opt(std::optional<const Typedtree::expression*> e);
bool maybe_expansive(const Typedtree::expression* e);
// Whether every node of ty has a level above `level`.
bool generalizable(int level, Types::type_expr* ty);

}  // namespace tavik::Typecore
