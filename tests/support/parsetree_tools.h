// Parse trees for tests: structural comparison, and sample trees that use every constructor of
// every type of the tree.
#pragma once

#include <cstddef>
#include <string>
#include <type_traits>
#include <vector>

#include "tavik/parsing/parsetree.h"
#include "tavik/utils/arena.h"

namespace tavik::test {

// Whether tree_difference looks at source locations (`Location::t` fields and location stacks);
// a tree read back from printed text has its own.
enum class location_check { compared, ignored };

// "" when the trees are equal field by field (pointers are followed, not compared); otherwise
// where they first differ, as field numbers, list indexes and the constructors on the way.
std::string tree_difference(const Parsetree::structure& a, const Parsetree::structure& b,
                            location_check l = location_check::compared);
std::string tree_difference(const Parsetree::signature& a, const Parsetree::signature& b,
                            location_check l = location_check::compared);
// The same for one record of the tree (a node, a declaration, an attribute, a constant, a
// phrase): instantiated in parsetree_compare.cpp for each of them. The second may be a
// constructor struct of the first's family (`a.make(Ptyp_var{...})` against a built
// `const core_type_desc*`).
template <class T>
std::string tree_difference(const T* a, const std::type_identity_t<T>* b,
                            location_check l = location_check::compared);

// Trees that, together, use every constructor of every family and enum of the parse tree (long
// identifiers and argument labels included), built by walking the declared layouts.
struct tree_samples {
  Parsetree::structure str;
  Parsetree::signature sg;
  std::vector<const Parsetree::toplevel_phrase*> phrases;
  // What the walk met: families, enums, and their constructors in all; and the constructors it
  // could not use (empty when the samples are complete).
  size_t families = 0, enums = 0, constructors = 0;
  std::vector<std::string> missing;
};
tree_samples every_constructor(Arena& a);

// A location held in a tree, with where it is held: the record or constructor around it (a
// located name counts as part of its holder) and the number of the holder's field.
struct held_location {
  const Location::t* loc;
  std::string holder;  // "Rtag", "core_type", ...
  size_t field;
};
// Every location of the tree, in field order.
std::vector<held_location> locations_in(const Parsetree::structure& str);
std::vector<held_location> locations_in(const Parsetree::signature& sg);

}  // namespace tavik::test
