// Annotations from a typed tree: walks the tree recording the type of every pattern and
// expression, the definition of every variable and module name with the range in which it is
// visible, and each use of a value identifier with where it was defined
// (typing/typedtree/stypes.h), then writes the annotation file. Used right after typing a unit, and
// on the typed tree of a typed-tree file, whose environments may be summaries only: those are
// rebuilt to resolve identifiers.
#pragma once

#include <optional>
#include <string>

#include "tavik/typing/typedtree/tast_iterator.h"
#include "tavik/typing/typedtree/zqt_format.h"
#include "tavik/utils/location_t.h"

namespace tavik::Zqt2annot {

namespace T = Typedtree;

// Writes the annotations of an implementation or of the saved parts of one to `target`
// (standard output when absent); interfaces and packed units give nothing, not even a file.
// With `use_summaries`, the environments of the tree are taken as summaries only, and the one
// of each identifier expression is rebuilt before the identifier is looked up.
void gen_annot(const std::optional<std::string>& target,
               const std::optional<std::string>& sourcefile, bool use_summaries,
               const Zqt_format::binary_annots& annots);

// What a collecting iterator is built for: the range whose end (and ghost flag) closes the
// visibility of the definitions found directly in the structures it walks, and whether
// environments are summaries only.
struct context {
  Location::t scope;
  bool rebuild_env;
};

// The collecting iterator of `c`. It reads `c` through its data pointer: keep `c` alive while
// the iterator is used.
Tast_iterator::iterator iterator(const context& c);
void binary_part(const Tast_iterator::iterator& it, const Zqt_format::binary_part& part);

// The iterator that records the definition, visible in `scope`, of every variable a pattern
// binds; it points to `scope`, which must outlive it.
Tast_iterator::iterator variables_iterator(const Location::t& scope);
void bind_variables(const Location::t& scope, const T::pattern* pat);
void bind_bindings(const Location::t& scope, arena_list<const T::value_binding*> bindings);
void bind_cases(arena_list<const T::case_*> cases);
void record_module_binding(const Location::t& scope, const T::module_binding* mb);
// One item of a structure, given the items that follow it.
void structure_item_rem(const Tast_iterator::iterator& self, const T::structure_item* item,
                        arena_list<const T::structure_item*> rem);

}  // namespace tavik::Zqt2annot
