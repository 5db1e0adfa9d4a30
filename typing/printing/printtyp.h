// The type printer: outcome trees of types, declarations and paths named consistently within
// one message, printed through the printer references of Oprint (typing/printing/oprint.h).
// Umbrella of its clusters; include the cluster you use:
// - printtyp_naming.h: the printing environment's lookups, the naming context (name/1, name/2)
//   and the explanations of suffixed names;
// - printtyp_paths.h: long identifiers, identifiers and paths in print;
// - printtyp_raw.h: the raw type dump and small conversions;
// - printtyp_env.h: the printing environment and short paths;
// - printtyp_names.h: type-variable names, loops and aliases;
// - printtyp_types.h: outcome trees of types and the type printers of messages;
// - printtyp_decls.h: outcome trees of type, extension and value declarations;
// - printtyp_classes.h: outcome trees of class types and class declarations;
// - printtyp_modules.h: outcome trees of module types and signatures;
// - printtyp_trace.h: error traces made ready for a report, and their lines;
// - printtyp_report.h: reports of failed type comparisons and their explanations.
// Other modules use the 56 exports that tests/typing/printing/printtyp_exports_test.cpp lists in
// the module's order (a compile-time check), and read no state but `collected_explanations`,
// which expression typing and the inclusion-error printer test and clear.
#pragma once

#include "tavik/typing/printing/printtyp_classes.h"
#include "tavik/typing/printing/printtyp_decls.h"
#include "tavik/typing/printing/printtyp_env.h"
#include "tavik/typing/printing/printtyp_modules.h"
#include "tavik/typing/printing/printtyp_names.h"
#include "tavik/typing/printing/printtyp_naming.h"
#include "tavik/typing/printing/printtyp_paths.h"
#include "tavik/typing/printing/printtyp_raw.h"
#include "tavik/typing/printing/printtyp_report.h"
#include "tavik/typing/printing/printtyp_trace.h"
#include "tavik/typing/printing/printtyp_types.h"

namespace tavik::Printtyp {

// Start-up: fills the environment's long-identifier and path printers and the type graph's raw
// printer, and puts every state cell of the module to its initial value (also the test reset).
void init();
// Between units: what the printer keeps of the units typed so far (the printing environment, its
// short paths and naming context, weak names, the raw printer's marks), whose memory may go.
// Run-wide counters stay.
void between_units();

}  // namespace tavik::Printtyp
