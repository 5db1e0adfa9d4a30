// The generic walks of layout_walk.h, instantiated once for the parse tree: the locations a tree
// holds.
#include "tests/support/layout_walk.h"
#include "tests/support/parsetree_tools.h"

namespace tavik::test {

namespace {

template <class T>
struct is_located : std::false_type {};
template <class T>
struct is_located<Asttypes::loc<T>> : std::true_type {};

template <class T>
std::vector<held_location> locations(const T& tree) {
  layout_walk::leaf_finder<Location::t, is_located> finder;
  finder.walk(tree);
  std::vector<held_location> out;
  for (const auto& f : finder.leaves()) out.push_back({f.leaf, f.holder, f.field});
  return out;
}

}  // namespace

std::vector<held_location> locations_in(const Parsetree::structure& str) { return locations(str); }
std::vector<held_location> locations_in(const Parsetree::signature& sg) { return locations(sg); }

}  // namespace tavik::test
