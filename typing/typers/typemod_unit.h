// Compilation units (part of `Typemod`): an implementation typed, checked against its interface
// (the compiled interface of its interface source, or else its own inferred signature) and
// written out as a compiled interface, a typed-tree file and annotations; an interface typed and
// its typed tree saved; several compiled units packed into one. The compiler drivers call these.
#pragma once

#include <string>
#include <utility>
#include <vector>

#include "tavik/parsing/parsetree.h"
#include "tavik/typing/typedtree/typedtree.h"
#include "tavik/typing/typedtree/zqt_format.h"

namespace tavik::Typemod {

// Types the unit `modulename` read from `sourcefile`; the files written are named by
// `outputprefix` (".zqi", ".zqt", ".annot"). With "-i" the inferred signature is printed on
// standard output, nothing but the annotations is written and the coercion is null. Whatever
// escapes is raised again after the typed parts saved so far were written as a partial
// typed-tree file (a failure of that writing is dropped: the original error wins). Typing takes
// no more memory than the unit's budget (typing/types/typing_budget.h); past it, the unit fails
// with a located error.
Typedtree::implementation type_implementation(const std::string& sourcefile,
                                              const std::string& outputprefix,
                                              const std::string& modulename,
                                              const Env::t* initial_env,
                                              const Parsetree::structure& ast);

// The annotation file outputprefix.annot, when annotations are asked for.
void gen_annot(const std::string& outputprefix, const std::string& sourcefile,
               const Zqt_format::binary_annots& annots);

// The typed-tree file outputprefix.zqti of an interface.
void save_signature(const std::string& modname, const Typedtree::signature* tsg,
                    const std::string& outputprefix, const std::string& sourcefile,
                    const Env::t* initial_env, const Zqi_format::zqi_infos& zqi);

// An interface typed within the unit's memory budget, as an implementation is.
const Typedtree::signature* type_interface(const Env::t* env, const Parsetree::signature& ssg);

// ---- Packing ("-pack") ----

// One module item per (unit name, signature), in order; references between the units lead to
// the pack's own local modules.
Types::signature package_signatures(
    const std::vector<std::pair<std::string, Types::signature>>& units);
// Packs the units of `objfiles` as the unit `modulename` whose compiled interface is `zqifile`:
// checked against the pack's interface source when there is one, otherwise its compiled
// interface written. The coercion of the pack to its interface.
const Typedtree::module_coercion* package_units(const Env::t* initial_env,
                                                const std::vector<std::string>& objfiles,
                                                const std::string& zqifile,
                                                const std::string& modulename);

}  // namespace tavik::Typemod
