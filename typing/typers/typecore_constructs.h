// Constructor expressions (part of `Typecore`): a variant or extension constructor applied to
// its arguments.
#pragma once

#include <optional>

#include "tavik/parsing/parsetree.h"
#include "tavik/typing/typedtree/typedtree.h"
#include "tavik/typing/typers/typecore_errors.h"

namespace tavik::Typecore {

// The constructor chosen by name and by the expected type, its arity checked, its result type
// met with the expected type before the arguments are typed; a private type's constructor is
// refused once the arguments are typed. The node is saved before its arguments are typed.
const Typedtree::expression* type_construct(const Env::t* env, const Location::t& loc,
                                            const Asttypes::loc<const Longident::t*>& lid,
                                            std::optional<const Parsetree::expression*> sarg,
                                            const type_expected& expected,
                                            const Parsetree::attributes& attrs);

}  // namespace tavik::Typecore
