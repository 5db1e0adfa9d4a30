// The generic walks of layout_walk.h, instantiated once for the parse tree: comparison.
#include "tests/support/layout_walk.h"
#include "tests/support/parsetree_tools.h"

namespace tavik::test {

namespace {
template <class T>
std::string difference(const T& a, const T& b) {
  layout_walk::comparer c;
  c.equal(a, b);
  return c.difference();
}
}  // namespace

std::string tree_difference(const Parsetree::structure& a, const Parsetree::structure& b) {
  return difference(a, b);
}
std::string tree_difference(const Parsetree::signature& a, const Parsetree::signature& b) {
  return difference(a, b);
}
std::string tree_difference(const Parsetree::toplevel_phrase* a,
                            const Parsetree::toplevel_phrase* b) {
  return difference(a, b);
}
std::string tree_difference(const Parsetree::expression* a, const Parsetree::expression* b) {
  return difference(a, b);
}
std::string tree_difference(const Parsetree::pattern* a, const Parsetree::pattern* b) {
  return difference(a, b);
}
std::string tree_difference(const Parsetree::core_type* a, const Parsetree::core_type* b) {
  return difference(a, b);
}

}  // namespace tavik::test
