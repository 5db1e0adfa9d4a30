// The declaration typer (`Typedecl`): one namespace over clusters of its own. Include the
// cluster you use:
// - typedecl_errors.h: the error kinds, the exception and their messages, start-up;
// - typedecl_transl.h: the translation of one type declaration and of constructors;
// - typedecl_checks.h: the well-formedness checks of declarations;
// - typedecl_groups.h: the typing of one group of type declarations;
// - typedecl_extensions.h: type extensions and exceptions;
// - typedecl_values.h: value descriptions and externals;
// - typedecl_constraints.h: type constraints on signatures and recursive modules.
// The properties of declarations are modules of their own: typedecl_properties.h and the
// variance, immediacy, separability and unboxed-representation modules.
#pragma once

#include "tavik/typing/declarations/typedecl_checks.h"
#include "tavik/typing/declarations/typedecl_constraints.h"
#include "tavik/typing/declarations/typedecl_errors.h"
#include "tavik/typing/declarations/typedecl_extensions.h"
#include "tavik/typing/declarations/typedecl_groups.h"
#include "tavik/typing/declarations/typedecl_transl.h"
#include "tavik/typing/declarations/typedecl_values.h"
