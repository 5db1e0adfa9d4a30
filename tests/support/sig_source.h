// Signatures and module types from interface text, for the tests of what consumes them (the
// inclusion checks, the printers of their errors) while the typers of declarations and modules
// are not there: a small translator from the parse tree to the types layer, not a type checker.
//
// What it reads: `val` and `external` (argument and result representations from [@unboxed] and
// [@untagged] on the types, [@@noalloc]); `type` groups, recursive, with parameters and their
// written variances and injectivity, manifests, private flags, variants (tuple, inline-record and
// GADT constructors), records (mutable fields; all-float records flat, [@@unboxed] ones
// unboxed), open types, [@@immediate] and [@@immediate64], and private rows (`private [> ...]`,
// `private < ..; ... >`), which get their "#row" type before them; `type ... +=` and
// `exception`; `module` with signatures, named module types, aliases and functors (`()` and
// named or `_` parameters); `module type`, abstract or defined. Core types: variables, `_`,
// arrows (labels and optional labels), tuples, constructors, objects, polymorphic variants
// (`[ ]`, `[> ]`, `[< ... > ...]`) and polymorphic types.
//
// Types are built at the generic level, variances are those written (`unknown` when none,
// nothing is computed), and identifiers are scoped identifiers of fresh stamps. Each item is
// added to the environment for the items after it. Anything else throws std::logic_error.
#pragma once

#include <string_view>
#include <utility>

#include "tavik/typing/env/env.h"
#include "tavik/typing/types/types_decls.h"

namespace tavik::test::sig_source {

// The file name the locations carry.
inline constexpr std::string_view default_file = "test.qxi";

// The items of the interface text, read in env.
Types::signature signature(std::string_view text, const Env::t* env,
                           std::string_view file = default_file);
// The text as a module type: "sig ... end", "functor (X : S) -> ...", a name or an alias.
const Types::module_type* modtype(std::string_view text, const Env::t* env,
                                  std::string_view file = default_file);
// The signature and env extended with its items.
std::pair<Types::signature, const Env::t*> enter(std::string_view text, const Env::t* env,
                                                 std::string_view file = default_file);
// The first item named `name` (any kind).
const Types::signature_item* item(Types::signature sg, std::string_view name);

}  // namespace tavik::test::sig_source
