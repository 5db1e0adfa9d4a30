// The typing environment `Env`: for every name in scope, what it is bound to (values,
// constructors, labels, types, modules, module types, classes, class types).
//
// An environment is an immutable record of name tables held by `const Env::t*`: every binding
// makes a new one and leaves the old one usable. This header gathers the module's clusters;
// include the one you use:
// - env_types.h: the data (the record, the data bound per namespace, summaries, addresses,
//   module components, usage records);
// - env_tables.h: the name tables with their layers for opened modules;
// - env_errors.h: the failures ("Env.Error") and their messages;
// - env_core.h: operations on the data, usage tables, the unit being compiled, the forward
//   references to later modules, start-up;
// - env_modules.h: module components, compilation units, the finds by path;
// - env_add.h: the stores, the add and enter operations, usage registration;
// - env_open.h: opening modules, marking uses;
// - env_lookup.h: lookups by long identifier, the initial environments;
// - env_normalize.h: paths normalised through aliases, required globals, the copy of value
//   types, the iteration over reachable types;
// - env_fold.h: bound names, folds over namespaces, summaries and the reduced form;
// - env_signature.h: reading and saving the compiled interface of a signature.
#pragma once

#include "tavik/typing/env/env_add.h"
#include "tavik/typing/env/env_core.h"
#include "tavik/typing/env/env_errors.h"
#include "tavik/typing/env/env_fold.h"
#include "tavik/typing/env/env_lookup.h"
#include "tavik/typing/env/env_modules.h"
#include "tavik/typing/env/env_normalize.h"
#include "tavik/typing/env/env_open.h"
#include "tavik/typing/env/env_signature.h"
#include "tavik/typing/env/env_tables.h"
#include "tavik/typing/env/env_types.h"
