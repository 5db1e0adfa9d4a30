// Parse trees for tests: structural comparison, and sample trees that use every constructor of
// every type of the tree.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "parsing/parsetree.h"
#include "utils/arena.h"

namespace tavik::test {

// "" when the trees are equal field by field (pointers are followed, not compared); otherwise
// where they first differ, as field numbers, list indexes and the constructors on the way.
std::string tree_difference(const Parsetree::structure& a, const Parsetree::structure& b);
std::string tree_difference(const Parsetree::signature& a, const Parsetree::signature& b);
std::string tree_difference(const Parsetree::toplevel_phrase* a,
                            const Parsetree::toplevel_phrase* b);
std::string tree_difference(const Parsetree::expression* a, const Parsetree::expression* b);
std::string tree_difference(const Parsetree::pattern* a, const Parsetree::pattern* b);
std::string tree_difference(const Parsetree::core_type* a, const Parsetree::core_type* b);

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

}  // namespace tavik::test
