// The part of a compiler driver between its command line and the compilation pipelines.
#pragma once

#include "tavik/driver/compenv_args.h"    // file actions, output and unit names, the command line
#include "tavik/driver/compenv_params.h"  // compiler parameters: TAVIKPARAM and the parameter file
#include "tavik/driver/compenv_state.h"   // the parameter lists, file actions and flags
